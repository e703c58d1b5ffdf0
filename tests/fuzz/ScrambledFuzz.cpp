// Scrambled resources from untrusted bytes: FileUtils::getDataFromFile with decoding on, for
// a file holding the input, plus the plain whole-file readers on the same file.
//
// The file is always named "script.lua", whose unscrambling value tools/scramble also
// derives (tests/fuzz/make-corpus scrambles its seeds for that name), so seeds decode into
// real streams and mutations reach the inflater.
//
// What must hold: without the marker, or with decoding off, the bytes come back as they
// are; a decoded result carries the NUL after its last byte that script loaders rely on;
// the text reader stops at the first NUL.
#include "FuzzSupport.h"

#include "platform/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace lyra;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FileUtilsLinux::setWritableDirectory(fuzz::scratchDirectory() + "writable");
    FUZZ_CHECK(FileUtils::getInstance() != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::scratchDirectory() + "script.lua";
    fuzz::writeFile(path, data, size);
    FileUtils* files = FileUtils::getInstance();

    Data plain = files->getDataFromFile(path, false, kFileSizeHint);
    if (size == 0) {
        FUZZ_CHECK(plain.isNull());
    } else {
        FUZZ_CHECK(plain.getSize() == static_cast<ssize_t>(size));
        FUZZ_CHECK(std::memcmp(plain.getBytes(), data, size) == 0);
    }

    // A small first buffer, so that the inflater has to grow it.
    const ssize_t hint = 1 + static_cast<ssize_t>(size % 61);
    Data decoded = files->getDataFromFile(path, true, hint);
    if (size == 0 || data[0] != '~') {
        FUZZ_CHECK(decoded.getSize() == plain.getSize());
        FUZZ_CHECK(size == 0 || std::memcmp(decoded.getBytes(), data, size) == 0);
    } else if (!decoded.isNull()) {
        FUZZ_CHECK(decoded.getBytes()[decoded.getSize()] == '\0');
    }

    const std::string text = files->getStringFromFile(path);
    FUZZ_CHECK(text.size() == ::strnlen(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(text.empty() || std::memcmp(text.data(), data, text.size()) == 0);

    ssize_t length = -1;
    unsigned char* bytes = files->getFileData(path, "rb", &length);
    FUZZ_CHECK(bytes != nullptr && length == static_cast<ssize_t>(size));
    FUZZ_CHECK(size == 0 || std::memcmp(bytes, data, size) == 0);
    delete[] bytes;
    return 0;
}
