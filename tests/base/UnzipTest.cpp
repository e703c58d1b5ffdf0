/*
 * Builds ZIP archives in memory, writes them to files in the working directory and checks what the
 * unz functions report about them. A test describes its archive with Entry and Archive, and
 * buildZip turns that into bytes plus a Built record of where each part landed. Tests for damage
 * then overwrite single fields at those offsets before the fixture writes the file and unzOpen
 * reads it. The fixture class remembers the files it hands out and removes them after each test.
 * Because the expected data comes from the same Entry objects, the reader is compared with the
 * input and not with itself.
 */
#include <gtest/gtest.h>

#include "ZipTestSupport.h"
#include "base/unzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lyra {
namespace {

using test::Bytes;

// 2021-03-14 15:26:54 in DOS form.
constexpr uint32_t kDosDate =
    ((2021u - 1980u) << 25) | (3u << 21) | (14u << 16) | (15u << 11) | (26u << 5) | 27u;

Bytes makePayload(size_t size, uint32_t seed)
{
    return test::lettersPayload(size, seed, 20);
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// What ZIP entries hold: raw deflate, at zlib's default level.
Bytes rawDeflate(const Bytes& data)
{
    // Some tests call this again on an entry's data and compare the result with what the archive
    // holds, so buildZip and those checks have to share these settings.
    return test::deflateStream(data, 6, -15);
}

// Empty data gives 0, the start value, which is also the CRC-32 a ZIP records for an empty entry.
uint32_t crcOf(const Bytes& data)
{
    return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// Appends the lowest byte first, as ZIP stores its numbers: 0x04034b50 with width 4 becomes 50 4b
// 03 04. Bytes of the value above the width are dropped without notice.
void le(Bytes& b, uint64_t v, int width)
{
    for (int i = 0; i < width; ++i) {
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

// Overwrites in place, so the archive keeps its length and the offsets in Built stay valid for
// further patches. The range from at to at + width must already exist in the buffer.
void patchLe(Bytes& b, size_t at, uint64_t v, int width)
{
    for (int i = 0; i < width; ++i) {
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

// One entry of an archive written by the test's own ZIP writer, which follows the
// published format record by record.
struct Entry
{
    // Having a constructor means that braces set just the name and the data; tests assign the
    // other fields afterwards, and what they leave alone keeps the defaults below.
    Entry(std::string entryName, Bytes entryData) : name(std::move(entryName)), data(std::move(entryData)) {}

    std::string name;
    Bytes data;
    uint16_t method = 8; // 8: deflated here; anything else: data written as given
    uint16_t flags = 0;
    bool descriptor = false; // zeros in the local header, a data descriptor after the data
    bool zip64 = false;      // 32-bit sizes and offset all ones, real values in Zip64 extras
    std::string comment;
    Bytes extra; // further extra fields, in both headers
    // Unset, the CRC-32 is computed from data. A set value goes into the local header or
    // descriptor and into the central record alike, so the two agree and the lie is noticed only
    // when the data is read.
    std::optional<uint32_t> recordedCrc;
    // Replaces just the uncompressed size. The compressed size is taken from the bytes really
    // written, whatever stands here.
    std::optional<uint64_t> recordedSize;
    std::optional<Bytes> compressed; // written in place of the deflated data when set
};

// Entries are written in the order of the vector, and the central directory keeps that order,
// which the tests that step through an archive rely on.
struct Archive
{
    std::vector<Entry> entries;
    std::string comment;
    bool zip64End = false; // Zip64 end record and locator, saturated classic end record
    Bytes prefix;          // bytes before the archive, as in self-extracting files
};

// Positions here count from the start of the file, while the offsets stored inside the archive
// count from the end of the prefix. The two are equal when there is no prefix, and the tests that
// write one of these positions into a central record depend on that.
struct Built
{
    Bytes bytes;
    std::vector<size_t> localOffsets; // in the file (prefix included)
    std::vector<size_t> dataOffsets;
    std::vector<Bytes> stored; // each entry's bytes as written
    size_t centralOffset = 0;
    size_t endOffset = 0; // the classic end record
};

// Local headers and data go straight into the output, while the central records collect in a
// second buffer that is appended after the last entry. The prefix is put in front at the very end,
// so during the build z.size() is the offset to store and the positions in Built add the prefix
// length. With a 5000-byte prefix, the first entry stores offset 0 and reports localOffsets[0] as
// 5000.
Built buildZip(const Archive& archive)
{
    Built built;
    Bytes& z = built.bytes;
    Bytes central;
    for (const Entry& e : archive.entries) {
        // Ready-made compressed bytes win, then method 8 deflates, and other methods copy data
        // unchanged. An entry marked with method 12 therefore carries its data as it was given,
        // without being compressed.
        const Bytes payload = e.compressed ? *e.compressed : e.method == 8 ? rawDeflate(e.data) : e.data;
        const uint32_t crc = e.recordedCrc.value_or(crcOf(e.data));
        const uint64_t usize = e.recordedSize.value_or(e.data.size());
        const uint64_t csize = payload.size();
        const uint64_t offset = z.size();
        // Bit 3 tells a reader that the CRC-32 and sizes follow the data.
        const uint16_t flags = static_cast<uint16_t>(e.flags | (e.descriptor ? 0x8 : 0));
        // The format version a reader needs, times ten: 4.5 for Zip64 and 2.0 otherwise.
        const uint16_t needed = e.zip64 ? 45 : 20;
        built.stored.push_back(payload);
        built.localOffsets.push_back(archive.prefix.size() + z.size());

        // Zip64 extra field: id 1, then a length of 16 for two 8-byte sizes. The uncompressed size
        // comes first here, the reverse of the order in the header's own 32-bit fields.
        Bytes localExtra;
        if (e.zip64) {
            le(localExtra, 1, 2);
            le(localExtra, 16, 2);
            le(localExtra, e.descriptor ? 0 : usize, 8);
            le(localExtra, e.descriptor ? 0 : csize, 8);
        }
        localExtra.insert(localExtra.end(), e.extra.begin(), e.extra.end());
        // The fixed part of a local header is 30 bytes. Tests patch it by position: method at 8,
        // CRC-32 at 14, compressed size at 18, uncompressed size at 22, name length at 26.
        le(z, 0x04034b50, 4);
        le(z, needed, 2);
        le(z, flags, 2);
        le(z, e.method, 2);
        le(z, kDosDate, 4);
        le(z, e.descriptor ? 0 : crc, 4);
        // All ones send the reader to the Zip64 extra field. With a descriptor as well, these
        // fields stay all ones and the zeros stand in the extra field instead.
        le(z, e.zip64 ? 0xffffffffu : (e.descriptor ? 0 : csize), 4);
        le(z, e.zip64 ? 0xffffffffu : (e.descriptor ? 0 : usize), 4);
        le(z, e.name.size(), 2);
        le(z, localExtra.size(), 2);
        z.insert(z.end(), e.name.begin(), e.name.end());
        z.insert(z.end(), localExtra.begin(), localExtra.end());
        built.dataOffsets.push_back(archive.prefix.size() + z.size());
        z.insert(z.end(), payload.begin(), payload.end());
        // The descriptor starts with its optional signature. Its sizes are 8 bytes wide for a
        // Zip64 entry and 4 otherwise, with the compressed size first.
        if (e.descriptor) {
            le(z, 0x08074b50, 4);
            le(z, crc, 4);
            le(z, csize, e.zip64 ? 8 : 4);
            le(z, usize, e.zip64 ? 8 : 4);
        }

        // The central version holds 24 bytes, as the local header's offset joins the two sizes.
        // Real values are written here even for entries with a descriptor, because the directory
        // is built when they are known.
        Bytes centralExtra;
        if (e.zip64) {
            le(centralExtra, 1, 2);
            le(centralExtra, 24, 2);
            le(centralExtra, usize, 8);
            le(centralExtra, csize, 8);
            le(centralExtra, offset, 8);
        }
        centralExtra.insert(centralExtra.end(), e.extra.begin(), e.extra.end());
        // A central record has 46 fixed bytes, followed by the name, the extra fields and the
        // comment. Tests use these positions: compressed size at 20, uncompressed size at 24,
        // local header offset at 42. Adding the lengths of the variable parts to 46 leads to the
        // next record.
        le(central, 0x02014b50, 4);
        le(central, 0x031e, 2);
        le(central, needed, 2);
        le(central, flags, 2);
        le(central, e.method, 2);
        le(central, kDosDate, 4);
        le(central, crc, 4);
        le(central, e.zip64 ? 0xffffffffu : csize, 4);
        le(central, e.zip64 ? 0xffffffffu : usize, 4);
        le(central, e.name.size(), 2);
        le(central, centralExtra.size(), 2);
        le(central, e.comment.size(), 2);
        le(central, 0, 2);
        // This value and the next are constants that the directory walk reads back as internal_fa
        // and external_fa.
        le(central, 1, 2);
        le(central, 0x81a40000u, 4);
        le(central, e.zip64 ? 0xffffffffu : offset, 4);
        central.insert(central.end(), e.name.begin(), e.name.end());
        central.insert(central.end(), centralExtra.begin(), centralExtra.end());
        central.insert(central.end(), e.comment.begin(), e.comment.end());
    }
    const uint64_t centralOffset = z.size();
    built.centralOffset = archive.prefix.size() + z.size();
    z.insert(z.end(), central.begin(), central.end());
    const uint64_t count = archive.entries.size();
    // The Zip64 end record takes 56 bytes and its locator 20. The record's length field says 44
    // because it leaves out the signature and itself, 12 bytes together. Tests find both parts by
    // counting back from the classic end record, so nothing may come between the three.
    if (archive.zip64End) {
        const uint64_t recordOffset = z.size();
        le(z, 0x06064b50, 4);
        le(z, 44, 8);
        le(z, 45, 2);
        le(z, 45, 2);
        le(z, 0, 4);
        le(z, 0, 4);
        le(z, count, 8);
        le(z, count, 8);
        le(z, central.size(), 8);
        le(z, centralOffset, 8);
        le(z, 0x07064b50, 4);
        le(z, 0, 4);
        le(z, recordOffset, 8);
        le(z, 1, 4);
    }
    built.endOffset = archive.prefix.size() + z.size();
    // The classic end record has 22 bytes before its comment: entry counts at 8 and 10, directory
    // size at 12, directory offset at 16, comment length at 20. In a Zip64 archive the counts,
    // size and offset are saturated, which makes the reader take them from the Zip64 record.
    le(z, 0x06054b50, 4);
    le(z, 0, 2);
    le(z, 0, 2);
    le(z, archive.zip64End ? 0xffff : count, 2);
    le(z, archive.zip64End ? 0xffff : count, 2);
    le(z, archive.zip64End ? 0xffffffffu : central.size(), 4);
    le(z, archive.zip64End ? 0xffffffffu : centralOffset, 4);
    le(z, archive.comment.size(), 2);
    z.insert(z.end(), archive.comment.begin(), archive.comment.end());
    // Inserting the prefix any earlier would add its length to the stored offsets, and the archive
    // would no longer look like one with foreign bytes placed in front.
    z.insert(z.begin(), archive.prefix.begin(), archive.prefix.end());
    return built;
}

// Returns the name so that a call can be nested inside unzOpen. The stream closes when the
// function returns, so the bytes are in the file before a reader opens it.
std::string writeFile(const std::string& name, const Bytes& bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return name;
}

Bytes readFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string currentName(unzFile file)
{
    // The size passed is one less than the buffer, because a name that fills the given size gets
    // no terminator. The last zero byte then still ends the string.
    char name[300] = {};
    EXPECT_EQ(unzGetCurrentFileInfo64(file, nullptr, name, sizeof(name) - 1, nullptr, 0, nullptr, 0), UNZ_OK);
    return name;
}

// Reads the open entry to its end in chunks; returns the bytes, or the first negative code
// in *error.
Bytes readAll(unzFile file, unsigned chunk, int* error = nullptr)
{
    // Bytes read before an error are kept and returned, so a caller can check both the delivered
    // data and the code.
    Bytes result;
    Bytes buffer(chunk);
    for (;;) {
        // A positive result is the number of bytes delivered, zero is the end of the entry and a
        // negative value is an error. Zero and negative results end the loop.
        int n = unzReadCurrentFile(file, buffer.data(), chunk);
        if (n < 0) {
            if (error) {
                *error = n;
            }
            return result;
        }
        if (n == 0) {
            if (error) {
                *error = 0;
            }
            return result;
        }
        EXPECT_LE(static_cast<unsigned>(n), chunk);
        result.insert(result.end(), buffer.begin(), buffer.begin() + n);
    }
}

// Locates, opens, reads and closes one entry; returns the close result.
int extract(unzFile file, const std::string& name, Bytes* data, unsigned chunk = 1000)
{
    // The checks here don't stop the function: the fatal kind from Google Test works only in
    // functions returning void, and this one has to return the close result.
    EXPECT_EQ(unzLocateFile(file, name.c_str(), 1), UNZ_OK) << name;
    EXPECT_EQ(unzOpenCurrentFile(file), UNZ_OK) << name;
    int error = 0;
    *data = readAll(file, chunk, &error);
    EXPECT_EQ(error, 0) << name;
    // The CRC-32 verdict is given on closing, which is why this result is returned to the caller
    // and not checked here.
    return unzCloseCurrentFile(file);
}

// Gives each test its own archive files and cleans them up. Files that a test creates by other
// means must be added to _files by hand to be removed too.
class UnzipTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Also runs when a fatal check ended the test early. Removing a file that was never
        // created just fails, and the result is ignored.
        for (const std::string& path : _files) {
            std::remove(path.c_str());
        }
    }

    // The name joins the test's name and the number of files so far, as in
    // unzip-MalformedArchivesDoNotOpen-3.zip. Each call adds to the list, so archives of one test
    // don't overwrite each other even while several are open.
    std::string fixture(const Bytes& bytes)
    {
        const std::string name = std::string("unzip-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                 std::to_string(_files.size()) + ".zip";
        _files.push_back(name);
        return writeFile(name, bytes);
    }

    std::vector<std::string> _files;
};

// One entry of each common kind: stored, deflated with a comment and an extra field, deflated with
// a descriptor, and empty. Tests address them by index and rely on the order, for example on
// "empty" following "c.dat", so new entries belong at the end and added in the test itself.
Archive mixedArchive()
{
    Archive a;
    a.comment = "hello";
    Entry stored{"a.txt", bytesOf("stored text, copied as it is")};
    stored.method = 0;
    Entry deflated{"dir/b.bin", makePayload(100000, 1)};
    deflated.comment = "entry comment";
    // Two bytes of id, a two-byte length of 5 and five bytes of content: 9 bytes together, the
    // size the file info must report.
    deflated.extra = {0x55, 0x54, 0x05, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44}; // a timestamp field, skipped
    Entry described{"c.dat", makePayload(40000, 2)};
    described.descriptor = true;
    Entry empty{"empty", Bytes()};
    empty.method = 0;
    a.entries = {stored, deflated, described, empty};
    return a;
}

// Walks the directory first and compares each record with its Entry, then reads the data of every
// entry by name with several chunk sizes.
TEST_F(UnzipTest, WalksTheDirectoryAndReadsStoredDeflatedAndDescribedEntries)
{
    const Archive archive = mixedArchive();
    unzFile file = unzOpen(fixture(buildZip(archive).bytes).c_str());
    ASSERT_NE(file, nullptr);

    unz_global_info global{};
    ASSERT_EQ(unzGetGlobalInfo(file, &global), UNZ_OK);
    EXPECT_EQ(global.number_entry, 4u);
    EXPECT_EQ(global.size_comment, 5u);

    // Opening made the first entry current.
    EXPECT_EQ(currentName(file), "a.txt");

    unz_file_info64 info{};
    char name[64];
    ASSERT_EQ(unzGoToFirstFile64(file, &info, name, sizeof(name)), UNZ_OK);
    for (size_t i = 0; i < archive.entries.size(); ++i) {
        const Entry& e = archive.entries[i];
        EXPECT_EQ(std::string(name), e.name);
        EXPECT_EQ(info.compression_method, e.method);
        EXPECT_EQ(info.uncompressed_size, e.data.size());
        EXPECT_EQ(info.crc, crcOf(e.data));
        EXPECT_EQ(info.size_filename, e.name.size());
        EXPECT_EQ(info.size_file_comment, e.comment.size());
        EXPECT_EQ(info.dosDate, kDosDate);
        // DOS time counts seconds in steps of two, so the stored 27 comes back as 54. The stored
        // month 3 is reported as 2, counted from zero, and the stored year 41 as 1980 + 41 = 2021.
        EXPECT_EQ(info.tmu_date.tm_sec, 54u);
        EXPECT_EQ(info.tmu_date.tm_min, 26u);
        EXPECT_EQ(info.tmu_date.tm_hour, 15u);
        EXPECT_EQ(info.tmu_date.tm_mday, 14u);
        EXPECT_EQ(info.tmu_date.tm_mon, 2u);
        EXPECT_EQ(info.tmu_date.tm_year, 2021u);
        EXPECT_EQ(info.internal_fa, 1u);
        EXPECT_EQ(info.external_fa, 0x81a40000u);
        // Fills info and name for the next round of the loop. On the last of the four entries it
        // must report the end of the list instead.
        const int next = unzGoToNextFile64(file, &info, name, sizeof(name));
        EXPECT_EQ(next, i + 1 < archive.entries.size() ? UNZ_OK : UNZ_END_OF_LIST_OF_FILE);
    }
    // Passing the end leaves the last entry current.
    EXPECT_EQ(unzGoToNextFile(file), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(currentName(file), "empty");

    for (const Entry& e : archive.entries) {
        // The sizes cover single bytes, a chunk that doesn't divide the reader's 16 KB blocks,
        // exactly one such block, and a buffer larger than any entry here.
        for (unsigned chunk : {1u, 777u, 16384u, 1u << 20}) {
            // Leaves out just the 100,000-byte entry in single-byte reads; the 40,000-byte one
            // still goes through them.
            if (chunk == 1 && e.data.size() > 50000) {
                continue;
            }
            Bytes data;
            EXPECT_EQ(extract(file, e.name, &data, chunk), UNZ_OK) << e.name;
            EXPECT_EQ(data, e.data) << e.name << " in chunks of " << chunk;
        }
    }
    EXPECT_EQ(unzClose(file), UNZ_OK);
}

TEST_F(UnzipTest, CurrentFileInfoFillsBuffersUpToTheirSize)
{
    const Archive archive = mixedArchive();
    unzFile file = unzOpen(fixture(buildZip(archive).bytes).c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(unzLocateFile(file, "dir/b.bin", 1), UNZ_OK);

    unz_file_info info{};
    char name[16];
    unsigned char extra[16];
    char comment[32];
    // Marker bytes show where the call stopped writing: whatever it didn't touch still holds '#'
    // or 0xee.
    std::memset(name, '#', sizeof(name));
    std::memset(extra, 0xee, sizeof(extra));
    std::memset(comment, '#', sizeof(comment));
    ASSERT_EQ(unzGetCurrentFileInfo(file, &info, name, sizeof(name), extra, sizeof(extra), comment,
                                    sizeof(comment)),
              UNZ_OK);
    EXPECT_STREQ(name, "dir/b.bin");
    EXPECT_EQ(std::memcmp(extra, archive.entries[1].extra.data(), 9), 0);
    // The extra field is binary and gets no terminator, so the first byte after its nine must be
    // unchanged.
    EXPECT_EQ(extra[9], 0xee);
    EXPECT_STREQ(comment, "entry comment");
    EXPECT_EQ(info.uncompressed_size, 100000u);
    EXPECT_EQ(info.compressed_size, rawDeflate(archive.entries[1].data).size());
    EXPECT_EQ(info.size_file_extra, 9u);

    // A buffer exactly as long as the name, or shorter, gets no terminator.
    std::memset(name, '#', sizeof(name));
    // The name has exactly nine characters. With size 9 they all fit, and the tenth byte must keep
    // its marker.
    ASSERT_EQ(unzGetCurrentFileInfo(file, nullptr, name, 9, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(std::string(name, 10), "dir/b.bin#");
    std::memset(name, '#', sizeof(name));
    ASSERT_EQ(unzGetCurrentFileInfo(file, nullptr, name, 4, nullptr, 0, comment, 5), UNZ_OK);
    EXPECT_EQ(std::string(name, 5), "dir/#");
    EXPECT_EQ(std::string(comment, 5), "entry");
    // Null buffers are fine.
    EXPECT_EQ(unzGetCurrentFileInfo(file, nullptr, nullptr, 100, nullptr, 100, nullptr, 100), UNZ_OK);
    unzClose(file);
}

// A search moves through the directory, so one that fails has to put the previous entry back. Each
// failing call is followed by a check that "c.dat" is still current.
TEST_F(UnzipTest, LocateFileValidatesNamesAndRestoresTheCurrentEntry)
{
    Archive archive = mixedArchive();
    Entry longName{std::string(300, 'x'), bytesOf("long")};
    archive.entries.push_back(longName);
    unzFile file = unzOpen(fixture(buildZip(archive).bytes).c_str());
    ASSERT_NE(file, nullptr);

    ASSERT_EQ(unzLocateFile(file, "c.dat", 1), UNZ_OK);
    EXPECT_EQ(unzLocateFile(file, std::string(256, 'x').c_str(), 1), UNZ_PARAMERROR);
    EXPECT_EQ(currentName(file), "c.dat");
    // 255 characters are allowed; the 300-character entry does not match its prefix.
    EXPECT_EQ(unzLocateFile(file, std::string(255, 'x').c_str(), 1), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(currentName(file), "c.dat");
    EXPECT_EQ(unzLocateFile(file, "missing.txt", 1), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(currentName(file), "c.dat");
    // The restored entry is fully usable, and so is the walk from it.
    Bytes data;
    // Opening after a failed search shows that the whole record was restored, and not just its
    // name; the step to "empty" shows the same for the position in the directory.
    ASSERT_EQ(unzOpenCurrentFile(file), UNZ_OK);
    EXPECT_EQ(readAll(file, 4096), archive.entries[2].data);
    EXPECT_EQ(unzCloseCurrentFile(file), UNZ_OK);
    ASSERT_EQ(unzGoToNextFile(file), UNZ_OK);
    EXPECT_EQ(currentName(file), "empty");

    // Sensitivity 1 compares case exactly, while 0 and 2 both ignore it.
    EXPECT_EQ(unzLocateFile(file, "DIR/B.BIN", 1), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(unzLocateFile(file, "DIR/B.BIN", 0), UNZ_OK);
    EXPECT_EQ(currentName(file), "dir/b.bin");
    EXPECT_EQ(unzLocateFile(file, "A.txt", 2), UNZ_OK);
    EXPECT_EQ(currentName(file), "a.txt");

    EXPECT_EQ(unzLocateFile(nullptr, "a.txt", 1), UNZ_PARAMERROR);
    EXPECT_EQ(unzLocateFile(file, nullptr, 1), UNZ_PARAMERROR);
    unzClose(file);
}

TEST(UnzipNames, StringFileNameCompareFoldsOnlyWhenNotCaseSensitive)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sensitivity;
        int expected;
    };
    // The result is exactly -1, 0 or 1, and a name that is a prefix of the other sorts first.
    // Folding touches ASCII letters alone: '[' and '{' differ by the same 0x20 as 'A' and 'a' but
    // must stay different, and so must the bytes 0xe9 and 0xc9.
    const Case cases[] = {
        {"abc", "abc", 1, 0}, {"abc", "ABC", 1, 1}, {"ABC", "abc", 1, -1}, {"abc", "ABC", 0, 0},
        {"abc", "ABC", 2, 0}, {"abd", "abc", 0, 1}, {"ab", "abc", 1, -1},  {"abc", "ab", 0, 1},
        {"a[", "A{", 0, -1},  {"", "", 1, 0},       {"a/B", "A/b", 0, 0},  {"\xe9", "\xc9", 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unzStringFileNameCompare(c.a, c.b, c.sensitivity), c.expected)
            << c.a << " vs " << c.b << " (" << c.sensitivity << ")";
    }
}

// Combines Zip64 end records with Zip64 extra fields for a deflated, a described and a stored
// entry. The entries are small, so it is the saturated fields and not real sizes that send the
// reader to the 64-bit values.
TEST_F(UnzipTest, Zip64RecordsAndExtraFieldsAreFollowed)
{
    Archive archive;
    archive.zip64End = true;
    archive.comment = "zip64";
    Entry deflated{"big/deflated.bin", makePayload(70000, 3)};
    deflated.zip64 = true;
    Entry described{"big/described.bin", makePayload(30000, 4)};
    described.zip64 = true;
    described.descriptor = true;
    Entry stored{"stored.txt", bytesOf("plain stored entry")};
    stored.method = 0;
    stored.zip64 = true;
    archive.entries = {deflated, described, stored};
    const Built built = buildZip(archive);
    unzFile file = unzOpen(fixture(built.bytes).c_str());
    ASSERT_NE(file, nullptr);

    unz_global_info global{};
    ASSERT_EQ(unzGetGlobalInfo(file, &global), UNZ_OK);
    EXPECT_EQ(global.number_entry, 3u); // from the Zip64 record, not the saturated 0xffff
    EXPECT_EQ(global.size_comment, 5u);
    for (size_t i = 0; i < archive.entries.size(); ++i) {
        const Entry& e = archive.entries[i];
        // The local header offset is saturated as well, so reading any of these entries works only
        // if the offset is taken from the extra field.
        ASSERT_EQ(unzLocateFile(file, e.name.c_str(), 1), UNZ_OK);
        unz_file_info64 info{};
        ASSERT_EQ(unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
        EXPECT_EQ(info.uncompressed_size, e.data.size());
        EXPECT_EQ(info.compressed_size, built.stored[i].size());
        Bytes data;
        EXPECT_EQ(extract(file, e.name, &data), UNZ_OK);
        EXPECT_EQ(data, e.data) << e.name;
    }
    unzClose(file);
}

// An archive written by another producer (Python's zipfile, limits lowered so that every
// size, offset and count goes through the Zip64 records, written to a stream that cannot
// seek so that every entry has a data descriptor).
TEST_F(UnzipTest, ReadsAnArchiveFromAnotherWriter)
{
    // Without an interpreter the test is skipped instead of failed, since the archive can't be
    // produced.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 not available";
    }
    // The limits of -1 make every size and count exceed them. Sink offers just write and flush, so
    // zipfile can't go back to fill in a local header and writes descriptors. Beside the archive,
    // the script saves each entry's plain bytes under the archive's name plus a dot and the
    // entry's name, which the test later reads as the expected data.
    const char* script = R"PY(
import sys, zipfile
zipfile.ZIP64_LIMIT = -1
zipfile.ZIP_FILECOUNT_LIMIT = -1
class Sink:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
entries = (('deflated.txt', zipfile.ZIP_DEFLATED, b''.join(b'line %d\n' % i for i in range(5000))),
           ('stored.bin', zipfile.ZIP_STORED, bytes(range(256)) * 40))
with open(sys.argv[1], 'wb') as raw:
    with zipfile.ZipFile(Sink(raw), 'w') as z:
        z.comment = b'made elsewhere'
        for name, method, data in entries:
            info = zipfile.ZipInfo(name, (2020, 5, 17, 10, 20, 30))
            info.compress_type = method
            with z.open(info, 'w', force_zip64=True) as f:
                f.write(data)
for name, method, data in entries:
    with open(sys.argv[1] + '.' + name, 'wb') as f:
        f.write(data)
)PY";
    writeFile("unzip-writer.py", bytesOf(script));
    // These files don't come from fixture(), so they are listed here for removal, before the
    // script runs and possibly fails.
    _files.push_back("unzip-writer.py");
    const std::string zip = "unzip-python.zip";
    _files.push_back(zip);
    _files.push_back(zip + ".deflated.txt");
    _files.push_back(zip + ".stored.bin");
    ASSERT_EQ(std::system(("python3 unzip-writer.py " + zip).c_str()), 0);
    const Bytes bytes = readFile(zip);
    ASSERT_NE(std::search(bytes.begin(), bytes.end(), "PK\x06\x06", "PK\x06\x06" + 4), bytes.end());

    unzFile file = unzOpen(zip.c_str());
    ASSERT_NE(file, nullptr);
    unz_global_info global{};
    ASSERT_EQ(unzGetGlobalInfo(file, &global), UNZ_OK);
    EXPECT_EQ(global.number_entry, 2u);
    EXPECT_EQ(global.size_comment, 14u);
    for (const char* name : {"deflated.txt", "stored.bin"}) {
        Bytes data;
        EXPECT_EQ(extract(file, name, &data, 3000), UNZ_OK) << name;
        EXPECT_EQ(data, readFile(zip + "." + name)) << name;
        unz_file_info64 info{};
        ASSERT_EQ(unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
        // Bit 3 proves that the writer really used a descriptor. The month May comes back as 4,
        // and 30 seconds survive the two-second steps unchanged.
        EXPECT_EQ(info.flag & 0x8, 0x8u);
        EXPECT_EQ(info.tmu_date.tm_year, 2020u);
        EXPECT_EQ(info.tmu_date.tm_mon, 4u);
        EXPECT_EQ(info.tmu_date.tm_sec, 30u);
    }
    unzClose(file);
}

TEST_F(UnzipTest, LongCommentsAndLeadingBytesAreHandled)
{
    Archive archive = mixedArchive();
    // The end record is searched for in the last 65,535 bytes: with its 22 bytes, a
    // comment of 65,513 bytes is the longest whose record still lies inside.
    archive.comment = std::string(65513, 'c');
    // Replaces four bytes by four, so the comment keeps the exact length that puts the end record
    // at the edge of the searched range: 65,513 + 22 = 65,535.
    archive.comment.replace(100, 4, "PK\x01\x02"); // signatures of other records do not confuse it
    unzFile file = unzOpen(fixture(buildZip(archive).bytes).c_str());
    ASSERT_NE(file, nullptr);
    unz_global_info global{};
    ASSERT_EQ(unzGetGlobalInfo(file, &global), UNZ_OK);
    EXPECT_EQ(global.size_comment, 65513u);
    Bytes data;
    EXPECT_EQ(extract(file, "dir/b.bin", &data), UNZ_OK);
    EXPECT_EQ(data, archive.entries[1].data);
    unzClose(file);

    // A self-extracting stub before the archive shifts every offset.
    archive.comment = "sfx";
    // The stored offsets still count from the archive's own start, so the reader has to add 5000
    // to each of them to find the local headers.
    archive.prefix = makePayload(5000, 9);
    file = unzOpen(fixture(buildZip(archive).bytes).c_str());
    ASSERT_NE(file, nullptr);
    for (const Entry& e : archive.entries) {
        EXPECT_EQ(extract(file, e.name, &data), UNZ_OK) << e.name;
        EXPECT_EQ(data, e.data) << e.name;
    }
    unzClose(file);
}

// The Zip64 locator sits right before the end record; the same four bytes met anywhere
// else (stored data, a comment) are not one, and must not make a plain archive unreadable.
TEST_F(UnzipTest, LocatorBytesOutsideTheirPlaceDoNotMakeAnArchiveZip64)
{
    // Round 0 hides the bytes in stored data, round 1 in the archive comment.
    for (int where = 0; where < 2; ++where) {
        Archive archive = mixedArchive();
        Bytes tricky = bytesOf("data before ");
        // A complete 20-byte locator: signature, disk 1, an offset made of eight 9s and a disk
        // count of 7. A reader that followed it would look far beyond the end of the file.
        const unsigned char fakeLocator[] = {0x50, 0x4b, 0x06, 0x07, 1, 0, 0, 0, 9, 9,
                                             9,    9,    9,    9,    9, 9, 7, 0, 0, 0};
        if (where == 0) {
            tricky.insert(tricky.end(), std::begin(fakeLocator), std::end(fakeLocator));
            tricky.insert(tricky.end(), 30, 'z');
            Entry stored{"tricky.bin", tricky};
            // Stored, so that the signature appears in the file byte for byte; deflating could
            // hide it.
            stored.method = 0;
            archive.entries.push_back(stored);
        } else {
            archive.comment = std::string(reinterpret_cast<const char*>(fakeLocator), sizeof(fakeLocator));
        }
        unzFile file = unzOpen(fixture(buildZip(archive).bytes).c_str());
        ASSERT_NE(file, nullptr) << where;
        unz_global_info global{};
        ASSERT_EQ(unzGetGlobalInfo(file, &global), UNZ_OK);
        EXPECT_EQ(global.number_entry, archive.entries.size());
        Bytes data;
        EXPECT_EQ(extract(file, "dir/b.bin", &data), UNZ_OK);
        EXPECT_EQ(data, archive.entries[1].data);
        if (where == 0) {
            EXPECT_EQ(extract(file, "tricky.bin", &data), UNZ_OK);
            EXPECT_EQ(data, tricky);
        }
        unzClose(file);
    }

    // A Zip64 archive whose comment holds the locator's bytes still finds the real one.
    Archive archive64 = mixedArchive();
    // The real locator comes directly before the end record and the comment after it, so the copy
    // in the comment is the one nearer to the end of the file.
    archive64.zip64End = true;
    archive64.comment = std::string("\x50\x4b\x06\x07") + " not a locator";
    unzFile file = unzOpen(fixture(buildZip(archive64).bytes).c_str());
    ASSERT_NE(file, nullptr);
    unz_global_info global{};
    ASSERT_EQ(unzGetGlobalInfo(file, &global), UNZ_OK);
    EXPECT_EQ(global.number_entry, archive64.entries.size());
    unzClose(file);
}

// The CRC-32 is judged on closing, and only if the entry was read to its end. The two files fail
// in opposite ways: in one the data is changed under a correct CRC-32, in the other correct data
// has a wrong one recorded.
TEST_F(UnzipTest, AlteredDataIsACrcErrorOnlyWhenReadToTheEnd)
{
    const Archive archive = mixedArchive();
    Built built = buildZip(archive);
    // In a stored entry, flipping one bit changes one byte of output and nothing else, so the size
    // stays right and only the checksum can reveal it.
    built.bytes[built.dataOffsets[0] + 3] ^= 0x20; // stored entry "a.txt"
    Archive wrongCrc = mixedArchive();
    // Local header and central record both carry the wrong value, so opening succeeds and the
    // mismatch appears after reading.
    wrongCrc.entries[1].recordedCrc = crcOf(wrongCrc.entries[1].data) ^ 0x1000;
    wrongCrc.entries[2].recordedCrc = 0x12345678; // described: the central record is authoritative
    unzFile file = unzOpen(fixture(built.bytes).c_str());
    unzFile file2 = unzOpen(fixture(buildZip(wrongCrc).bytes).c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file2, nullptr);

    Bytes data;
    EXPECT_EQ(extract(file, "a.txt", &data), UNZ_CRCERROR);
    // The altered bytes are still delivered in full. A caller that ignores the result of closing
    // wouldn't learn of the damage.
    EXPECT_EQ(data.size(), archive.entries[0].data.size());
    EXPECT_EQ(extract(file2, "dir/b.bin", &data), UNZ_CRCERROR);
    EXPECT_EQ(data, wrongCrc.entries[1].data);
    EXPECT_EQ(extract(file2, "c.dat", &data), UNZ_CRCERROR);

    // Not read to the end: no verdict.
    ASSERT_EQ(unzLocateFile(file, "a.txt", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(file), UNZ_OK);
    char buffer[4];
    // Reads 4 of the entry's 28 bytes.
    EXPECT_EQ(unzReadCurrentFile(file, buffer, 4), 4);
    EXPECT_EQ(unzCloseCurrentFile(file), UNZ_OK);
    // A stored entry's raw bytes are the entry: they get the same verdict.
    ASSERT_EQ(unzOpenCurrentFile3(file, nullptr, nullptr, 1, nullptr), UNZ_OK);
    EXPECT_EQ(readAll(file, 100).size(), archive.entries[0].data.size());
    EXPECT_EQ(unzCloseCurrentFile(file), UNZ_CRCERROR);
    // The raw bytes of a deflated entry are not the entry: no verdict.
    ASSERT_EQ(unzLocateFile(file2, "dir/b.bin", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile3(file2, nullptr, nullptr, 1, nullptr), UNZ_OK);
    // The recorded CRC-32 covers the unpacked data, so it can't be compared with the deflate
    // stream returned here.
    EXPECT_EQ(readAll(file2, 1000), rawDeflate(wrongCrc.entries[1].data));
    EXPECT_EQ(unzCloseCurrentFile(file2), UNZ_OK);
    // The untouched entries of the same archive still read cleanly.
    EXPECT_EQ(extract(file, "dir/b.bin", &data), UNZ_OK);
    EXPECT_EQ(data, archive.entries[1].data);
    unzClose(file);
    unzClose(file2);
}

// Four entries whose stream or recorded size is wrong. Bytes that could be produced are delivered
// first with an exact count, and the error comes with the next call. Closing then returns UNZ_OK,
// as an entry that didn't reach its recorded size gets no CRC-32 verdict.
TEST_F(UnzipTest, DamagedOrShortStreamsReportErrorsWithExactCounts)
{
    Archive archive;
    Entry badBlock{"bad-block", makePayload(50000, 5)};
    Entry claimsMore{"claims-more", makePayload(50000, 6)}; // stream ends before the recorded size
    claimsMore.recordedSize = 60000;
    Entry claimsLess{"claims-less", makePayload(50000, 7)}; // never more than the recorded size
    claimsLess.recordedSize = 20000;
    // The checksum covers just the first 20,000 bytes, those the reader will deliver, so that
    // closing this entry succeeds.
    claimsLess.recordedCrc = crcOf(Bytes(claimsLess.data.begin(), claimsLess.data.begin() + 20000));
    Entry storedShort{"stored-short", makePayload(3000, 8)};
    storedShort.method = 0;
    // One byte more than is stored: the read gives the 3000 bytes that exist, and the next call
    // reports the missing one.
    storedShort.recordedSize = 3001;
    archive.entries = {badBlock, claimsMore, claimsLess, storedShort};
    Built built = buildZip(archive);
    // In a deflate block header, bit 0 marks the last block and bits 1 and 2 hold the type.
    // Setting both gives type 3, whatever type the compressor chose.
    built.bytes[built.dataOffsets[0]] |= 0x06; // block type 3 does not exist
    unzFile file = unzOpen(fixture(built.bytes).c_str());
    ASSERT_NE(file, nullptr);

    ASSERT_EQ(unzLocateFile(file, "bad-block", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(file), UNZ_OK);
    Bytes buffer(100000);
    EXPECT_EQ(unzReadCurrentFile(file, buffer.data(), 1000), Z_DATA_ERROR);
    EXPECT_EQ(unzReadCurrentFile(file, buffer.data(), 1000), Z_DATA_ERROR); // and it stays failed
    EXPECT_EQ(unzCloseCurrentFile(file), UNZ_OK);

    ASSERT_EQ(unzLocateFile(file, "claims-more", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(file), UNZ_OK);
    // The buffer could take the claimed 60,000 bytes, but the stream holds 50,000. These are
    // returned as a success, and the early end becomes an error on the following call.
    EXPECT_EQ(unzReadCurrentFile(file, buffer.data(), 100000), 50000);
    EXPECT_EQ(std::memcmp(buffer.data(), archive.entries[1].data.data(), 50000), 0);
    EXPECT_EQ(unzReadCurrentFile(file, buffer.data(), 100000), Z_DATA_ERROR);
    EXPECT_EQ(unzCloseCurrentFile(file), UNZ_OK);

    ASSERT_EQ(unzLocateFile(file, "claims-less", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(file), UNZ_OK);
    // The buffer has room for all 50,000 bytes, yet the recorded size caps the entry at 20,000,
    // and the next read reports a normal end.
    EXPECT_EQ(unzReadCurrentFile(file, buffer.data(), 100000), 20000);
    EXPECT_EQ(unzReadCurrentFile(file, buffer.data(), 100000), 0);
    EXPECT_EQ(unzCloseCurrentFile(file), UNZ_OK);

    ASSERT_EQ(unzLocateFile(file, "stored-short", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(file), UNZ_OK);
    EXPECT_EQ(unzReadCurrentFile(file, buffer.data(), 100000), 3000);
    EXPECT_EQ(unzReadCurrentFile(file, buffer.data(), 100000), Z_DATA_ERROR);
    EXPECT_EQ(unzCloseCurrentFile(file), UNZ_OK);
    unzClose(file);
}

// The recorded size is reached by the very inflate call that then meets damaged data: the
// bytes delivered are not the entry (their CRC-32 differs), and closing must say so.
TEST_F(UnzipTest, AStreamErrorRightAfterTheRecordedSizeStillGetsTheCrcVerdict)
{
    const Bytes text = bytesOf("zip64 records");
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes flushed(256);
    stream.next_in = const_cast<unsigned char*>(text.data());
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = flushed.data();
    stream.avail_out = static_cast<uInt>(flushed.size());
    // A sync flush writes out the pending data and ends on a byte boundary without marking a last
    // block, so whatever is appended gets read as the next block.
    ASSERT_EQ(deflate(&stream, Z_SYNC_FLUSH), Z_OK);
    flushed.resize(flushed.size() - stream.avail_out);
    deflateEnd(&stream);
    // After the flush the stream is byte aligned: a block of the reserved type 3 follows.
    flushed.push_back(0x06);
    flushed.insert(flushed.end(), 16, 0xAA);

    struct Case
    {
        const char* what;
        bool crcMatches;
        int expected;
    };
    const Case cases[] = {{"recorded CRC-32 of other bytes", false, UNZ_CRCERROR},
                          {"recorded CRC-32 of the bytes delivered", true, UNZ_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Archive archive;
        Entry entry{"small.txt", text};
        // Replaces the compressed bytes, while the recorded size still comes from the 13 bytes of
        // text.
        entry.compressed = flushed;
        entry.recordedCrc = c.crcMatches ? crcOf(text) : crcOf(text) ^ 0x04000000u;
        archive.entries = {entry};
        unzFile file = unzOpen(fixture(buildZip(archive).bytes).c_str());
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(unzLocateFile(file, "small.txt", 1), UNZ_OK);
        ASSERT_EQ(unzOpenCurrentFile(file), UNZ_OK);
        // Exactly as large as the recorded size, so a single read delivers the whole entry and
        // returns its count in spite of the damage that follows.
        Bytes buffer(text.size());
        EXPECT_EQ(unzReadCurrentFile(file, buffer.data(), static_cast<unsigned>(buffer.size())),
                  static_cast<int>(text.size()));
        EXPECT_EQ(buffer, text);
        EXPECT_EQ(unzCloseCurrentFile(file), c.expected);
        unzClose(file);
    }
}

TEST_F(UnzipTest, AnEntryRunningPastTheEndOfTheFileIsAnIOErrorAfterWhatWasThere)
{
    // A stored entry whose recorded sizes reach beyond the file: the reads return exactly
    // the whole blocks that exist, then the I/O error.
    Archive archive;
    Entry stored{"huge", makePayload(40000, 10)};
    stored.method = 0;
    archive.entries = {stored};
    Built built = buildZip(archive);
    const size_t local = built.localOffsets[0];
    const size_t central = built.centralOffset;
    // The sizes are changed in the local header (18 and 22) and in the central record (20 and 24)
    // alike. If they disagreed, the entry would be refused on opening and no read would happen.
    patchLe(built.bytes, local + 18, 1000000, 4);
    patchLe(built.bytes, local + 22, 1000000, 4);
    patchLe(built.bytes, central + 20, 1000000, 4);
    patchLe(built.bytes, central + 24, 1000000, 4);
    unzFile file = unzOpen(fixture(built.bytes).c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(unzOpenCurrentFile(file), UNZ_OK);
    Bytes buffer(100000);
    // Two whole 16 KB blocks lie inside the file; the third does not.
    EXPECT_EQ(unzReadCurrentFile(file, buffer.data(), 100000), 32768);
    EXPECT_EQ(std::memcmp(buffer.data(), stored.data.data(), 32768), 0);
    // The third block would begin within the data, but the file ends before the block does. The
    // 40,000 - 32,768 = 7,232 data bytes left in it are not delivered.
    EXPECT_EQ(unzReadCurrentFile(file, buffer.data(), 100000), UNZ_ERRNO);
    EXPECT_EQ(unzCloseCurrentFile(file), UNZ_OK);
    unzClose(file);
}

// Covers three things in turn: the method and level reported on opening, entries that can't be
// unpacked, and local headers that contradict the central directory.
TEST_F(UnzipTest, OpenCurrentFileChecksTheLocalHeaderAndReportsMethodAndLevel)
{
    Archive archive;
    for (uint16_t levelBits = 0; levelBits < 4; ++levelBits) {
        Entry e{"level" + std::to_string(levelBits), makePayload(5000, levelBits)};
        // Bits 1 and 2 of the flags hold a hint about the compression level. The values 0 to 3
        // must be reported as levels 6, 9, 2 and 1; the data is deflated the same way each time,
        // so the level can only come from the flags.
        e.flags = static_cast<uint16_t>(levelBits << 1);
        archive.entries.push_back(e);
    }
    Entry bzip2{"packed.bz2", bytesOf("BZh91AY&SY not really bzip2 data")};
    bzip2.method = 12;
    // Differs from the length of the stored bytes, so the raw read below shows that it stops at
    // the compressed size and not at this one.
    bzip2.recordedSize = 1000;
    Entry lzma{"packed.lzma", bytesOf("lzma")};
    lzma.method = 14;
    archive.entries.push_back(bzip2);
    archive.entries.push_back(lzma);
    const Built built = buildZip(archive);
    unzFile file = unzOpen(fixture(built.bytes).c_str());
    ASSERT_NE(file, nullptr);

    const int expectedLevels[4] = {6, 9, 2, 1};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(unzLocateFile(file, ("level" + std::to_string(i)).c_str(), 1), UNZ_OK);
        int method = -1;
        int level = -1;
        ASSERT_EQ(unzOpenCurrentFile3(file, &method, &level, 0, nullptr), UNZ_OK);
        EXPECT_EQ(method, 8);
        EXPECT_EQ(level, expectedLevels[i]);
        // Reopening closes the open entry first and starts over.
        ASSERT_EQ(unzOpenCurrentFile3(file, nullptr, nullptr, 1, nullptr), UNZ_OK);
        EXPECT_EQ(readAll(file, 512), built.stored[static_cast<size_t>(i)]); // raw: the deflate bytes
        EXPECT_EQ(unzCloseCurrentFile(file), UNZ_OK);
    }
    ASSERT_EQ(unzLocateFile(file, "level0", 1), UNZ_OK);
    EXPECT_EQ(unzOpenCurrentFile3(file, nullptr, nullptr, 0, "secret"), UNZ_PARAMERROR);
    EXPECT_EQ(unzOpenCurrentFile3(file, nullptr, nullptr, 0, ""), UNZ_PARAMERROR);
    EXPECT_EQ(unzReadCurrentFile(file, nullptr, 0), UNZ_PARAMERROR); // nothing was opened

    // Nothing decodes bzip2: its compressed bytes are never handed out as the entry, only
    // raw, up to their compressed size.
    ASSERT_EQ(unzLocateFile(file, "packed.bz2", 1), UNZ_OK);
    EXPECT_EQ(unzOpenCurrentFile(file), UNZ_BADZIPFILE);
    // The refused open left nothing open, so there is nothing to close.
    EXPECT_EQ(unzCloseCurrentFile(file), UNZ_PARAMERROR);
    int method = -1;
    ASSERT_EQ(unzOpenCurrentFile3(file, &method, nullptr, 1, nullptr), UNZ_OK);
    EXPECT_EQ(method, 12);
    EXPECT_EQ(readAll(file, 7), archive.entries[4].data);
    EXPECT_EQ(unzCloseCurrentFile(file), UNZ_OK);

    ASSERT_EQ(unzLocateFile(file, "packed.lzma", 1), UNZ_OK);
    EXPECT_EQ(unzOpenCurrentFile(file), UNZ_BADZIPFILE);
    EXPECT_EQ(unzCloseCurrentFile(file), UNZ_PARAMERROR);
    unzClose(file);

    // Local headers that disagree with the central directory.
    struct Damage
    {
        const char* what;
        size_t offset; // within the local header
        int width;
        uint64_t value;
    };
    // Each row changes one field of the local header of "level0" to a value that differs from the
    // central record, such as 4999 for 5000 or a name length of 5 for 6.
    const Damage damages[] = {
        {"signature", 0, 4, 0x04034b51},
        {"method", 8, 2, 0},
        {"crc", 14, 4, crcOf(archive.entries[0].data) ^ 1},
        {"compressed size", 18, 4, 12},
        {"uncompressed size", 22, 4, 4999},
        {"name length", 26, 2, 5},
    };
    for (const Damage& d : damages) {
        // Starts from a fresh copy each time, so a refusal can be put down to one field. The
        // central directory is untouched, which is why the archive itself still opens.
        Built damaged = built;
        patchLe(damaged.bytes, damaged.localOffsets[0] + d.offset, d.value, d.width);
        unzFile f = unzOpen(fixture(damaged.bytes).c_str());
        ASSERT_NE(f, nullptr) << d.what;
        EXPECT_EQ(unzOpenCurrentFile(f), UNZ_BADZIPFILE) << d.what;
        // The other entries are unaffected.
        ASSERT_EQ(unzGoToNextFile(f), UNZ_OK);
        EXPECT_EQ(unzOpenCurrentFile(f), UNZ_OK) << d.what;
        unzClose(f); // closes the open entry too
    }
}

// Several central records pointing at the same bytes would let a small archive unpack to any
// size, whatever each record declares: no record whose data another record's reaches into is
// read, raw or not, and the entries that stand alone in the same archive still read.
TEST_F(UnzipTest, RecordsSharingDataAreNeverRead)
{
    struct Case
    {
        const char* what;
        uint16_t method;
        bool descriptor;
        std::optional<uint64_t> recordedSize;
    };
    const Case cases[] = {
        {"bzip2 declaring nothing, sizes in a descriptor", 12, true, 0},
        {"stored", 0, false, std::nullopt},
        {"deflated, sizes in a descriptor", 8, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Archive archive;
        for (int i = 0; i < 4; ++i) {
            // The copies have the same data and names of equal length, so their checksums and
            // sizes agree with the first local header. That leaves the shared data as the
            // difference the reader has to notice.
            Entry e{"copy" + std::to_string(i), makePayload(3000, 20)};
            e.method = c.method;
            e.descriptor = c.descriptor;
            e.recordedSize = c.recordedSize;
            archive.entries.push_back(e);
        }
        Entry alone{"alone", makePayload(2000, 21)};
        archive.entries.push_back(alone);
        Built built = buildZip(archive);
        // Every copy's record points at the first copy's local header.
        size_t record = built.centralOffset;
        for (size_t i = 0; i < 4; ++i) {
            // Position 42 of a central record holds the local header offset. These entries have no
            // extra fields or comments, so the next record starts after 46 bytes plus the name.
            patchLe(built.bytes, record + 42, built.localOffsets[0], 4);
            record += 46 + archive.entries[i].name.size();
        }
        unzFile file = unzOpen(fixture(built.bytes).c_str());
        ASSERT_NE(file, nullptr);
        for (int i = 0; i < 4; ++i) {
            const std::string name = "copy" + std::to_string(i);
            ASSERT_EQ(unzLocateFile(file, name.c_str(), 1), UNZ_OK);
            EXPECT_EQ(unzOpenCurrentFile(file), UNZ_BADZIPFILE) << name;
            // Raw reading is refused as well, so the overlap can't be reached by asking for the
            // compressed bytes.
            EXPECT_EQ(unzOpenCurrentFile3(file, nullptr, nullptr, 1, nullptr), UNZ_BADZIPFILE) << name;
        }
        Bytes data;
        EXPECT_EQ(extract(file, "alone", &data), UNZ_OK);
        EXPECT_EQ(data, alone.data);
        unzClose(file);
    }

    // A record whose local header lies inside another entry's stored data: both are refused.
    Archive inner;
    inner.entries = {Entry{"inner", makePayload(500, 22)}};
    const Built innerBuilt = buildZip(inner);
    Bytes outerData = makePayload(100, 23);
    // Copies the inner archive up to its central directory, that is, one complete local header
    // with its data, to position 100 of the outer entry's data.
    outerData.insert(outerData.end(), innerBuilt.bytes.begin(),
                     innerBuilt.bytes.begin() + static_cast<long>(innerBuilt.centralOffset));
    outerData.insert(outerData.end(), 100, 'z');
    Archive nested;
    Entry outer{"outer", outerData};
    outer.method = 0;
    nested.entries = {outer, inner.entries[0]};
    Built nestedBuilt = buildZip(nested);
    // Skips the first central record, 46 bytes plus the 5 of "outer", to reach the offset field of
    // the second. It then points at the header inside the outer entry's data, which is valid in
    // itself, so the overlap is the reason for the refusal.
    patchLe(nestedBuilt.bytes, nestedBuilt.centralOffset + 46 + 5 + 42, nestedBuilt.dataOffsets[0] + 100, 4);
    unzFile file = unzOpen(fixture(nestedBuilt.bytes).c_str());
    ASSERT_NE(file, nullptr);
    for (const char* name : {"outer", "inner"}) {
        ASSERT_EQ(unzLocateFile(file, name, 1), UNZ_OK);
        EXPECT_EQ(unzOpenCurrentFile(file), UNZ_BADZIPFILE) << name;
    }
    unzClose(file);

    // A local extra field is not in the central record: a record starting inside one still
    // keeps the entry whose data follows that field from being read.
    Archive hiding;
    Entry first{"first", bytesOf("tiny")};
    first.method = 0;
    // Id and length of a field with 200 bytes of content, 204 bytes in total. buildZip writes it
    // to both headers, which is why its size also counts in finding the second central record.
    first.extra = {0x99, 0x99, 200, 0};
    first.extra.insert(first.extra.end(), 200, 'e');
    Entry second{"secnd", makePayload(300, 24)};
    second.method = 0;
    hiding.entries = {first, second};
    Built hidingBuilt = buildZip(hiding);
    // The second record now starts 100 bytes into the first entry's local extra field, so
    // its 330 bytes from there run over the first entry's data.
    const size_t secondRecord = hidingBuilt.centralOffset + 46 + 5 + first.extra.size();
    // From the first local header, the second record now starts at 30 + 5 + 100 = 135 and reaches
    // at least to 465. The first entry's four data bytes lie at 30 + 5 + 204 = 239, inside that
    // range.
    patchLe(hidingBuilt.bytes, secondRecord + 42, hidingBuilt.localOffsets[0] + 30 + 5 + 100, 4);
    file = unzOpen(fixture(hidingBuilt.bytes).c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(unzLocateFile(file, "first", 1), UNZ_OK);
    EXPECT_EQ(unzOpenCurrentFile(file), UNZ_BADZIPFILE);
    unzClose(file);
}

// With the data-descriptor flag a local header may leave its CRC-32 and sizes as zeros, but a
// value it does carry must agree with the central record like any other.
TEST_F(UnzipTest, DescribedEntriesStillHaveTheirLocalValuesChecked)
{
    Archive archive;
    Entry described{"described", makePayload(4000, 25)};
    described.descriptor = true;
    archive.entries = {described};
    const Built built = buildZip(archive);
    const uint64_t csize = built.stored[0].size();
    struct Case
    {
        const char* what;
        size_t offset; // within the local header
        uint64_t value;
        int expected;
    };
    // The fields start as zeros, and each row fills in one of them while the others stay zero. A
    // right value beside zeros must be accepted, a wrong one refused.
    const Case cases[] = {
        {"zeros", 14, 0, UNZ_OK},
        {"the right CRC-32", 14, crcOf(described.data), UNZ_OK},
        {"the right sizes", 18, csize, UNZ_OK},
        {"another CRC-32", 14, crcOf(described.data) ^ 1, UNZ_BADZIPFILE},
        {"another compressed size", 18, csize + 1000, UNZ_BADZIPFILE},
        {"another uncompressed size", 22, 1, UNZ_BADZIPFILE},
    };
    for (const Case& c : cases) {
        Built changed = built;
        patchLe(changed.bytes, changed.localOffsets[0] + c.offset, c.value, 4);
        unzFile file = unzOpen(fixture(changed.bytes).c_str());
        ASSERT_NE(file, nullptr) << c.what;
        EXPECT_EQ(unzOpenCurrentFile(file), c.expected) << c.what;
        unzClose(file);
    }
}

// An open entry keeps its own place in the file, apart from the current entry of the directory.
// The read stops after 30,000 bytes, the directory moves on, and the remaining 70,000 must
// continue where the first part ended.
TEST_F(UnzipTest, ReadingSurvivesDirectoryWalksBetweenReads)
{
    const Archive archive = mixedArchive();
    unzFile file = unzOpen(fixture(buildZip(archive).bytes).c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(unzLocateFile(file, "dir/b.bin", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(file), UNZ_OK);
    Bytes data(100000);
    ASSERT_EQ(unzReadCurrentFile(file, data.data(), 30000), 30000);
    // Moving the current entry reads other parts of the file in between.
    ASSERT_EQ(unzGoToNextFile(file), UNZ_OK);
    EXPECT_EQ(currentName(file), "c.dat");
    EXPECT_EQ(unzLocateFile(file, "missing", 1), UNZ_END_OF_LIST_OF_FILE);
    ASSERT_EQ(unzReadCurrentFile(file, data.data() + 30000, 70000), 70000);
    EXPECT_EQ(data, archive.entries[1].data);
    EXPECT_EQ(unzReadCurrentFile(file, data.data(), 10), 0);
    // Closing without an error shows that the running CRC-32 also survived the moves in between.
    EXPECT_EQ(unzCloseCurrentFile(file), UNZ_OK);
    unzClose(file);
}

TEST_F(UnzipTest, MalformedArchivesDoNotOpen)
{
    const Built good = buildZip(mixedArchive());
    const size_t end = good.endOffset;

    std::vector<std::pair<std::string, Bytes>> cases;
    cases.emplace_back("truncated",
                       Bytes(good.bytes.begin(), good.bytes.begin() + static_cast<long>(end / 2)));
    // Cuts the 22-byte end record after 20 bytes, before its comment length.
    cases.emplace_back("end record cut",
                       Bytes(good.bytes.begin(), good.bytes.begin() + static_cast<long>(end + 20)));
    cases.emplace_back("not a zip", makePayload(5000, 12));
    cases.emplace_back("empty file", Bytes());
    // Works on its own copy of the good archive, so each case has exactly one damaged field. The
    // positions count from the start of the end record.
    auto patched = [&](const char* what, size_t at, uint64_t value, int width) {
        Bytes bytes = good.bytes;
        patchLe(bytes, at, value, width);
        cases.emplace_back(what, bytes);
    };
    patched("second disk", end + 4, 1, 2);
    patched("directory on another disk", end + 6, 1, 2);
    // The archive has four entries, and the total still says so; a count of 3 for this disk
    // contradicts it.
    patched("entries on this disk differ", end + 8, 3, 2);
    // The directory would have to be as long as everything before the end record, but it starts
    // later than byte 0 and so would run past it.
    patched("directory runs past the end record", end + 12, end, 4);
    patched("directory offset past the end record", end + 16, end + 1, 4);
    patched("first record damaged", good.centralOffset, 0x02014b51, 4);

    for (const auto& [what, bytes] : cases) {
        EXPECT_EQ(unzOpen(fixture(bytes).c_str()), nullptr) << what;
    }
    EXPECT_EQ(unzOpen("no-such-archive.zip"), nullptr);

    // Zip64 end records are checked the same way.
    Archive archive64 = mixedArchive();
    archive64.zip64End = true;
    const Built good64 = buildZip(archive64);
    // Counting back from the classic end record: 20 bytes of locator, and before that 56 bytes of
    // Zip64 end record.
    const size_t record = good64.endOffset - 20 - 56;
    const size_t locator = good64.endOffset - 20;
    struct Damage
    {
        const char* what;
        size_t at;
        uint64_t value;
        int width;
    };
    const Damage damages[] = {
        {"record signature", record, 0x06064b51, 4}, {"record disk", record + 16, 1, 4},
        {"record entries", record + 24, 2, 8},       {"record offset", record + 48, record, 8},
        {"locator disk", locator + 4, 1, 4},         {"locator disks", locator + 16, 2, 4},
        {"locator offset", locator + 8, locator, 8},
    };
    for (const Damage& d : damages) {
        Bytes bytes = good64.bytes;
        patchLe(bytes, d.at, d.value, d.width);
        EXPECT_EQ(unzOpen(fixture(bytes).c_str()), nullptr) << d.what;
    }
    // The same archive without damage must open. Otherwise the refusals above could come from a
    // mistake in the Zip64 records that buildZip writes.
    unzFile file = unzOpen(fixture(good64.bytes).c_str());
    EXPECT_NE(file, nullptr);
    unzClose(file);
}

TEST_F(UnzipTest, EmptyArchivesAndMissingHandles)
{
    // An archive without entries is a bare end record. It opens, but has no current entry, so
    // functions that need one report the end of the list.
    unzFile file = unzOpen(fixture(buildZip(Archive()).bytes).c_str());
    ASSERT_NE(file, nullptr);
    // Starts with ones, so the zeros checked below must have been written by the call.
    unz_global_info global{1, 1};
    EXPECT_EQ(unzGetGlobalInfo(file, &global), UNZ_OK);
    EXPECT_EQ(global.number_entry, 0u);
    EXPECT_EQ(global.size_comment, 0u);
    EXPECT_EQ(unzGoToFirstFile(file), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(unzGoToNextFile(file), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(unzGetCurrentFileInfo(file, nullptr, nullptr, 0, nullptr, 0, nullptr, 0),
              UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(unzOpenCurrentFile(file), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(unzLocateFile(file, "a", 1), UNZ_END_OF_LIST_OF_FILE);
    char buffer[4];
    EXPECT_EQ(unzReadCurrentFile(file, buffer, 4), UNZ_PARAMERROR);
    EXPECT_EQ(unzCloseCurrentFile(file), UNZ_PARAMERROR);
    EXPECT_EQ(unzGetGlobalInfo(file, nullptr), UNZ_PARAMERROR);
    EXPECT_EQ(unzClose(file), UNZ_OK);

    EXPECT_EQ(unzClose(nullptr), UNZ_PARAMERROR);
    EXPECT_EQ(unzGetGlobalInfo(nullptr, &global), UNZ_PARAMERROR);
    EXPECT_EQ(unzGetCurrentFileInfo(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_PARAMERROR);
    EXPECT_EQ(unzGoToFirstFile(nullptr), UNZ_PARAMERROR);
    EXPECT_EQ(unzGoToNextFile(nullptr), UNZ_PARAMERROR);
    EXPECT_EQ(unzOpenCurrentFile(nullptr), UNZ_PARAMERROR);
    EXPECT_EQ(unzReadCurrentFile(nullptr, buffer, 4), UNZ_PARAMERROR);
    EXPECT_EQ(unzCloseCurrentFile(nullptr), UNZ_PARAMERROR);
}

// An I/O table that counts what the reader asks of it.
struct CountingIO
{
    // The standard functions that the counting ones forward to.
    zlib_filefunc64_def inner;
    uLong largestRead = 0;
    int opens = 0;
    int closes = 0;
};

// The table's opaque pointer leads to the counter; the wrapped function gets the opaque value from
// its own table instead.
voidpf countingOpen(voidpf opaque, const void* name, int mode)
{
    auto* io = static_cast<CountingIO*>(opaque);
    io->opens++;
    return io->inner.zopen64_file(io->inner.opaque, name, mode);
}

uLong countingRead(voidpf opaque, voidpf stream, void* buf, uLong size)
{
    auto* io = static_cast<CountingIO*>(opaque);
    // Counts the size asked for and not the size delivered, so a short read at the end of the file
    // can't hide an oversized request.
    io->largestRead = std::max(io->largestRead, size);
    return io->inner.zread_file(io->inner.opaque, stream, buf, size);
}

int countingClose(voidpf opaque, voidpf stream)
{
    auto* io = static_cast<CountingIO*>(opaque);
    io->closes++;
    return io->inner.zclose_file(io->inner.opaque, stream);
}

TEST_F(UnzipTest, CompressedInputIsReadThroughTheTableInBlocksOf16KB)
{
    Archive archive;
    Entry stored{"stored", makePayload(200000, 14)};
    stored.method = 0;
    Entry deflated{"deflated", makePayload(200000, 15)};
    archive.entries = {stored, deflated};
    const std::string path = fixture(buildZip(archive).bytes);

    // The standard functions are filled in twice: once as the target for forwarding and once as
    // the table to modify. With a single table, the counting functions would end up calling
    // themselves.
    CountingIO counting;
    fill_fopen64_filefunc(&counting.inner);
    zlib_filefunc64_def table;
    fill_fopen64_filefunc(&table);
    table.zopen64_file = countingOpen;
    table.zread_file = countingRead;
    table.zclose_file = countingClose;
    // The reader uses this pointer until the file is closed, so the counter must live longer than
    // the handle.
    table.opaque = &counting;

    unzFile file = unzOpen2_64(path.c_str(), &table);
    ASSERT_NE(file, nullptr);
    for (const Entry& e : archive.entries) {
        Bytes data;
        EXPECT_EQ(extract(file, e.name, &data, 1u << 20), UNZ_OK);
        EXPECT_EQ(data, e.data);
    }
    unzClose(file);
    EXPECT_EQ(counting.opens, 1);
    EXPECT_EQ(counting.closes, 1);
    // Although a megabyte was requested for each entry of 200,000 bytes, no single read of the
    // file may ask for more than the buffer size, and at least one must ask for all of it.
    EXPECT_EQ(counting.largestRead, UNZ_BUFSIZE);
}

TEST_F(UnzipTest, StandardFileFunctionsOpenSeekAndRefuseUnknownOrigins)
{
    zlib_filefunc64_def io;
    fill_fopen64_filefunc(&io);
    const std::string path = "unzip-io.bin";
    _files.push_back(path);
    // A file left by an interrupted run would make the two opens below succeed, although they must
    // fail for a missing file.
    std::remove(path.c_str());

    // Updating needs an existing file; creating makes one.
    EXPECT_EQ(
        io.zopen64_file(io.opaque, path.c_str(), ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_EXISTING),
        nullptr);
    EXPECT_EQ(io.zopen64_file(io.opaque, path.c_str(), ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING),
              nullptr);
    voidpf created =
        io.zopen64_file(io.opaque, path.c_str(), ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_CREATE);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(io.zwrite_file(io.opaque, created, "0123456789", 10), 10u);
    EXPECT_EQ(io.zclose_file(io.opaque, created), 0);

    voidpf update =
        io.zopen64_file(io.opaque, path.c_str(), ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_EXISTING);
    ASSERT_NE(update, nullptr);
    // Opening an existing file for writing must keep its content: after writing two bytes at
    // position 2, the digits around them are still there.
    EXPECT_EQ(io.zseek64_file(io.opaque, update, 2, ZLIB_FILEFUNC_SEEK_SET), 0);
    EXPECT_EQ(io.zwrite_file(io.opaque, update, "ab", 2), 2u);
    EXPECT_EQ(io.zclose_file(io.opaque, update), 0);

    voidpf reader = io.zopen64_file(io.opaque, path.c_str(), ZLIB_FILEFUNC_MODE_READ);
    ASSERT_NE(reader, nullptr);
    char buffer[16] = {};
    // Asks for 16 bytes and gets the 10 there are. The buffer was zeroed, so the text compared
    // next is terminated.
    EXPECT_EQ(io.zread_file(io.opaque, reader, buffer, 16), 10u);
    EXPECT_STREQ(buffer, "01ab456789");
    EXPECT_EQ(io.zerror_file(io.opaque, reader), 0);
    // An origin outside the three known ones must be refused, not treated as one of them.
    EXPECT_EQ(io.zseek64_file(io.opaque, reader, 3, ZLIB_FILEFUNC_SEEK_END + 5), -1);
    EXPECT_EQ(io.zseek64_file(io.opaque, reader, 0, ZLIB_FILEFUNC_SEEK_END), 0);
    EXPECT_EQ(io.ztell64_file(io.opaque, reader), 10u);
    EXPECT_EQ(io.zseek64_file(io.opaque, reader, 4, ZLIB_FILEFUNC_SEEK_SET), 0);
    // Relative to the current position: 4 + 3 = 7.
    EXPECT_EQ(io.zseek64_file(io.opaque, reader, 3, ZLIB_FILEFUNC_SEEK_CUR), 0);
    EXPECT_EQ(io.ztell64_file(io.opaque, reader), 7u);
    EXPECT_EQ(io.zclose_file(io.opaque, reader), 0);
}

} // namespace
} // namespace lyra
