// ZIP archives from untrusted bytes, read through an in-memory I/O table: open, walk every
// entry of the central directory, read each one both inflated and raw, then look entries up
// by name.
//
// What must hold: a read that ends cleanly (0) has delivered exactly the recorded size (the
// uncompressed one, or the compressed one in raw mode for a compressed entry); only stored
// and deflated entries open other than raw; closing after such a read reports a CRC error
// exactly when the delivered bytes' CRC-32 differs from the recorded one (raw reads of
// compressed entries aside); an error stays reported; and every name met while walking is
// found again by unzLocateFile.
#include "FuzzSupport.h"
#include "MemoryArchive.h"

#include "base/unzip.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace lyra;

namespace {

// A deflate stream of a few kilobytes may declare and unpack to megabytes; past this many
// bytes in one input the reads stop (without the end-of-entry checks).
constexpr uint64_t kMaxDeliveredPerInput = 64u << 20;
// Names looked up again after the walk (each lookup walks the directory).
constexpr size_t kMaxLookups = 16;

void readEntry(unzFile zip, const unz_file_info64& info, bool raw, std::vector<unsigned char>& buffer,
               uint64_t& budget, unsigned chunk)
{
    int method = -1;
    int level = -1;
    if (unzOpenCurrentFile3(zip, &method, &level, raw ? 1 : 0, nullptr) != UNZ_OK) {
        FUZZ_CHECK(unzCloseCurrentFile(zip) == UNZ_PARAMERROR);
        return;
    }
    FUZZ_CHECK(method == static_cast<int>(info.compression_method));
    uint64_t total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    int result = 0;
    bool ended = false;
    while (budget > 0) {
        const unsigned len = static_cast<unsigned>(std::min<uint64_t>(chunk, budget));
        result = unzReadCurrentFile(zip, buffer.data(), len);
        FUZZ_CHECK(result <= static_cast<int>(len));
        if (result <= 0) {
            ended = true;
            break;
        }
        crc = crc32(crc, buffer.data(), static_cast<uInt>(result));
        total += static_cast<uint64_t>(result);
        budget -= static_cast<uint64_t>(result);
    }
    if (ended && result < 0) {
        // Once reported, a failure is what every later read answers.
        FUZZ_CHECK(unzReadCurrentFile(zip, buffer.data(), chunk) == result);
    }
    const bool whole = ended && result == 0;
    // Only stored and deflated entries are decoded; a raw read of a compressed entry hands
    // out its compressed bytes, which the recorded CRC-32 does not cover.
    FUZZ_CHECK(raw || info.compression_method == 0 || info.compression_method == 8);
    const bool asStored = raw && info.compression_method != 0;
    if (whole) {
        FUZZ_CHECK(total == (asStored ? info.compressed_size : info.uncompressed_size));
    }
    const int closed = unzCloseCurrentFile(zip);
    if (whole && !asStored) {
        FUZZ_CHECK((closed == UNZ_CRCERROR) == (crc != info.crc));
    } else if (ended) {
        // A failed read leaves nothing to verify.
        FUZZ_CHECK(closed == UNZ_OK);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryArchive archive{data, size};
    const zlib_filefunc64_def table = fuzz::memoryTable(&archive);
    unzFile zip = unzOpen2_64("archive", &table);
    if (!zip) {
        return 0;
    }
    unz_global_info global{};
    FUZZ_CHECK(unzGetGlobalInfo(zip, &global) == UNZ_OK);

    // Reads in chunks of a size the input picks, so that entry and buffer boundaries fall
    // in different places.
    const unsigned chunk = 1u + (size > 0 ? data[size - 1] : 0u) * 257u;
    std::vector<unsigned char> buffer(chunk);
    uint64_t budget = kMaxDeliveredPerInput;
    std::vector<std::string> names;

    int err = unzGoToFirstFile(zip);
    while (err == UNZ_OK) {
        unz_file_info64 info{};
        char name[UNZ_MAXFILENAMEINZIP + 1] = {};
        unsigned char extra[32];
        char comment[8];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name) - 1, extra, sizeof(extra), comment,
                                    sizeof(comment)) != UNZ_OK) {
            break;
        }
        unz_file_info narrow{};
        char shortName[4];
        FUZZ_CHECK(unzGetCurrentFileInfo(zip, &narrow, shortName, sizeof(shortName), nullptr, 0, nullptr,
                                         0) == UNZ_OK);
        FUZZ_CHECK(narrow.crc == info.crc && narrow.size_filename == info.size_filename);

        if (names.size() < kMaxLookups && info.size_filename < UNZ_MAXFILENAMEINZIP &&
            std::strlen(name) == info.size_filename) {
            names.emplace_back(name);
        }
        readEntry(zip, info, false, buffer, budget, chunk);
        readEntry(zip, info, true, buffer, budget, chunk);
        err = unzGoToNextFile(zip);
    }
    FUZZ_CHECK(err == UNZ_OK || err == UNZ_END_OF_LIST_OF_FILE || err == UNZ_BADZIPFILE || err == UNZ_ERRNO);

    // Every name met on the walk is found again, the entry it finds bearing that name.
    for (const std::string& name : names) {
        FUZZ_CHECK(unzLocateFile(zip, name.c_str(), 1) == UNZ_OK);
        char found[UNZ_MAXFILENAMEINZIP + 1] = {};
        FUZZ_CHECK(unzGetCurrentFileInfo64(zip, nullptr, found, sizeof(found) - 1, nullptr, 0, nullptr, 0) ==
                   UNZ_OK);
        FUZZ_CHECK(name == found);
        FUZZ_CHECK(unzLocateFile(zip, name.c_str(), 2) == UNZ_OK);
    }
    FUZZ_CHECK(unzClose(zip) == UNZ_OK);
    return 0;
}
