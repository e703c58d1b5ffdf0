// One entry of a ZIP archive on disk, as the file utilities hand it out
// (FileUtils::getFileDataFromZip), for archives made from untrusted bytes.
//
// What must hold: an entry comes back either whole and intact (its recorded size, its
// recorded CRC-32) or not at all, with the size 0; a name that is not in the archive gives
// nothing.
#include "FuzzSupport.h"
#include "MemoryArchive.h"

#include "base/unzip.h"
#include "platform/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace lyra;

namespace {

// Each lookup opens the archive and walks its directory; the first few entries suffice.
constexpr size_t kMaxEntries = 8;

struct Entry
{
    std::string name;
    uint64_t size;
    uLong crc;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The singleton puts its writable directory first in the search paths; keep it out of
    // the user's home.
    FileUtilsLinux::setWritableDirectory(fuzz::scratchDirectory() + "writable");
    FUZZ_CHECK(FileUtils::getInstance() != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The names to ask for come from the archive itself, listed through memory.
    std::vector<Entry> entries;
    std::set<std::string> seen;
    bool listedAll = false;
    fuzz::MemoryArchive archive{data, size};
    const zlib_filefunc64_def table = fuzz::memoryTable(&archive);
    if (unzFile zip = unzOpen2_64("archive", &table)) {
        int err = unzGoToFirstFile(zip);
        while (err == UNZ_OK) {
            unz_file_info64 info{};
            char name[UNZ_MAXFILENAMEINZIP + 1] = {};
            if (unzGetCurrentFileInfo64(zip, &info, name, UNZ_MAXFILENAMEINZIP, nullptr, 0, nullptr, 0) !=
                UNZ_OK) {
                break;
            }
            // A lookup compares names up to a zero byte and finds the first entry of a name;
            // later ones are not reachable by name.
            const bool first = seen.insert(name).second;
            if (first && info.size_filename < UNZ_MAXFILENAMEINZIP &&
                std::strlen(name) == info.size_filename && entries.size() < kMaxEntries) {
                entries.push_back({name, info.uncompressed_size, info.crc});
            }
            err = unzGoToNextFile(zip);
        }
        listedAll = err == UNZ_END_OF_LIST_OF_FILE;
        unzClose(zip);
    }

    const std::string path = fuzz::scratchDirectory() + "archive.zip";
    fuzz::writeFile(path, data, size);
    FileUtils* files = FileUtils::getInstance();
    for (const Entry& entry : entries) {
        ssize_t length = -1;
        unsigned char* bytes = files->getFileDataFromZip(path, entry.name, &length);
        if (bytes) {
            FUZZ_CHECK(static_cast<uint64_t>(length) == entry.size);
            const uLong crc = crc32(0L, bytes, static_cast<uInt>(length));
            FUZZ_CHECK(crc == entry.crc);
        } else {
            FUZZ_CHECK(length == 0);
        }
        delete[] bytes;
    }
    const std::string absent = "no such entry";
    if (listedAll && seen.count(absent) == 0) {
        ssize_t length = -1;
        unsigned char* missing = files->getFileDataFromZip(path, absent, &length);
        FUZZ_CHECK(missing == nullptr && length == 0);
    }
    return 0;
}
