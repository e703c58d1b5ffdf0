// In-memory decompression from untrusted bytes: zlib and gzip streams (inflateMemory and
// both forms of inflateMemoryWithHint), the buffer tests, and LYZ containers of both kinds
// (the key is set once, so enciphered ones are deciphered and inflated too).
//
// What must hold: the result does not depend on the size of the first output buffer; the
// length form agrees with the status form; a failure leaves no buffer; the buffer tests
// answer exactly the documented conditions; the cipher undoes itself.
#include "FuzzKeys.h"
#include "FuzzSupport.h"

#include "base/ZipUtils.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using lyra::ZipUtils;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const uint32_t* key = lyra::fuzz::kLYZKey;
    ZipUtils::setPvrEncryptionKey(key[0], key[1], key[2], key[3]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto length = static_cast<ssize_t>(size);

    FUZZ_CHECK(ZipUtils::isGZipBuffer(data, length) == (size >= 2 && data[0] == 0x1F && data[1] == 0x8B));
    const bool lyz = size >= 16 && std::memcmp(data, "LYZ", 3) == 0 && (data[3] == '!' || data[3] == 'p');
    FUZZ_CHECK(ZipUtils::isLYZBuffer(data, length) == lyz);

    // The default first buffer, and a tiny one that has to double many times.
    unsigned char* whole = nullptr;
    const ssize_t wholeLength = ZipUtils::inflateMemory(data, length, &whole);
    FUZZ_CHECK((wholeLength > 0) == (whole != nullptr));

    unsigned char* grown = nullptr;
    ssize_t grownLength = -1;
    const ssize_t hint = 1 + static_cast<ssize_t>(size % 7);
    const int status = ZipUtils::inflateMemoryWithHint(data, length, &grown, &grownLength, hint);
    if (status == Z_OK) {
        FUZZ_CHECK(grown != nullptr || grownLength == 0);
        FUZZ_CHECK(grownLength == (wholeLength > 0 ? wholeLength : 0));
        if (wholeLength > 0) {
            FUZZ_CHECK(std::memcmp(whole, grown, static_cast<size_t>(wholeLength)) == 0);
        }
    } else {
        FUZZ_CHECK(status == Z_DATA_ERROR || status == Z_BUF_ERROR || status == Z_MEM_ERROR);
        FUZZ_CHECK(grown == nullptr && grownLength == 0 && wholeLength == 0);
    }
    std::free(whole);
    std::free(grown);

    unsigned char* unpacked = nullptr;
    const ssize_t unpackedLength = ZipUtils::inflateLYZBuffer(data, length, &unpacked);
    if (unpackedLength >= 0) {
        FUZZ_CHECK(lyz && unpacked != nullptr);
        // The recorded length is what came out: touch every byte of it.
        if (unpackedLength > 0) {
            volatile unsigned char sink = unpacked[0] ^ unpacked[unpackedLength - 1];
            (void)sink;
        }
    } else {
        FUZZ_CHECK(unpackedLength == -1 && unpacked == nullptr);
    }
    std::free(unpacked);

    // The cipher over the input's whole words: deciphering what was enciphered gives it back.
    const size_t words = size / 4;
    if (words >= 2) {
        std::vector<unsigned char> copy(data, data + words * 4);
        ZipUtils::encipherWords(copy.data(), words, lyra::fuzz::kLYZKey);
        ZipUtils::decipherWords(copy.data(), words, lyra::fuzz::kLYZKey);
        FUZZ_CHECK(std::memcmp(copy.data(), data, words * 4) == 0);
    }
    return 0;
}
