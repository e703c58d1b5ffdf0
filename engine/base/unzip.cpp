#include "base/unzip.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace lyra {

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr uint32_t kZip64EndRecordSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;

constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndRecordSize = 56;

// The end record sits in the last 64 KB of the file (it is followed only by the comment).
constexpr ZPOS64_T kMaxBackSearch = 0xffff;
constexpr size_t kSearchStep = 1024;
constexpr size_t kSearchBlock = kSearchStep + 4;

constexpr uint16_t kZip64ExtraTag = 1;
constexpr uint32_t kAllOnes32 = 0xffffffffu;
constexpr uint16_t kAllOnes16 = 0xffff;

constexpr int kMethodStored = 0;
constexpr int kMethodDeflate = 8;
constexpr int kMethodBzip2 = 12;
constexpr uLong kFlagDataDescriptor = 0x8;
constexpr int kDefaultLevel = 6;

uint16_t le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t le64(const unsigned char* p)
{
    return static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}

} // namespace

// The state of an entry opened for reading.
struct UnzReadState
{
    unsigned char input[UNZ_BUFSIZE];
    z_stream stream;
    bool inflating = false;
    ZPOS64_T nextInputPos = 0; // absolute file position of the next compressed byte
    ZPOS64_T restCompressed = 0;
    ZPOS64_T restUncompressed = 0;
    uLong crc = 0;
    uLong expectedCrc = 0;
    int method = 0;
    bool raw = false;
    int pendingError = 0; // a failure met after bytes were already handed out
};

// Where an entry lies in the archive as its central record tells it, before its local
// header is read: the header, the name and the compressed data (the local extra field's
// length is known only from the header itself).
struct UnzEntrySpan
{
    ZPOS64_T start = 0;
    ZPOS64_T end = 0;
    ZPOS64_T entry = 0; // its number in the central directory
    bool overlaps = false;
};

struct unz64_s
{
    zlib_filefunc64_def io;
    voidpf stream = nullptr;
    ZPOS64_T numberEntry = 0;
    uLong commentSize = 0;
    ZPOS64_T bytesBefore = 0; // data prepended to the archive (self-extractors)
    ZPOS64_T centralDirOffset = 0;
    ZPOS64_T centralDirSize = 0;

    ZPOS64_T numFile = 0;
    ZPOS64_T posInCentralDir = 0;
    bool currentFileOk = false;
    unz_file_info64 curInfo{};
    ZPOS64_T curLocalHeaderOffset = 0;

    UnzReadState* read = nullptr;

    // Every entry's span, in the order of their starts; made when an entry is first opened.
    bool spansKnown = false;
    std::vector<UnzEntrySpan> spans;
    std::vector<size_t> spanOfEntry; // entry number -> index in spans
};

namespace {

bool seekTo(unz64_s* s, ZPOS64_T pos)
{
    return s->io.zseek64_file(s->io.opaque, s->stream, pos, ZLIB_FILEFUNC_SEEK_SET) == 0;
}

bool readExact(unz64_s* s, void* buf, uLong size)
{
    return size == 0 || s->io.zread_file(s->io.opaque, s->stream, buf, size) == size;
}

bool readAt(unz64_s* s, ZPOS64_T pos, void* buf, uLong size)
{
    return seekTo(s, pos) && readExact(s, buf, size);
}

// Scans the last kMaxBackSearch bytes backwards for a signature, in overlapping blocks so
// that a signature straddling two blocks is still seen. Returns whether it was found.
bool searchBackwards(unz64_s* s, uint32_t signature, ZPOS64_T fileSize, ZPOS64_T* found)
{
    const unsigned char sig[4] = {
        static_cast<unsigned char>(signature), static_cast<unsigned char>(signature >> 8),
        static_cast<unsigned char>(signature >> 16), static_cast<unsigned char>(signature >> 24)};
    const ZPOS64_T maxBack = std::min(kMaxBackSearch, fileSize);
    unsigned char block[kSearchBlock];
    ZPOS64_T backRead = 4;
    while (backRead < maxBack) {
        backRead = std::min(backRead + kSearchStep, maxBack);
        const ZPOS64_T readPos = fileSize - backRead;
        const size_t readSize = static_cast<size_t>(std::min<ZPOS64_T>(kSearchBlock, fileSize - readPos));
        if (!readAt(s, readPos, block, readSize)) {
            return false;
        }
        for (size_t i = readSize - 3; i-- > 0;) {
            if (std::memcmp(block + i, sig, 4) == 0) {
                *found = readPos + i;
                return true;
            }
        }
    }
    return false;
}

// Finds the end records and fills in the directory's place and size.
int readEndOfCentralDir(unz64_s* s)
{
    if (s->io.zseek64_file(s->io.opaque, s->stream, 0, ZLIB_FILEFUNC_SEEK_END) != 0) {
        return UNZ_ERRNO;
    }
    const ZPOS64_T fileSize = s->io.ztell64_file(s->io.opaque, s->stream);
    if (fileSize == static_cast<ZPOS64_T>(-1)) {
        return UNZ_ERRNO;
    }

    ZPOS64_T endPos = 0;
    if (!searchBackwards(s, kEndRecordSignature, fileSize, &endPos)) {
        return UNZ_BADZIPFILE;
    }
    // The Zip64 locator always sits right before the end record, so it is looked for
    // there only: the same four bytes in stored data or in the comment (which a backward
    // search would meet first) would otherwise make a plain archive unreadable, or hide the
    // real locator of a Zip64 one.
    bool zip64 = false;
    ZPOS64_T locatorPos = 0;
    if (endPos >= kZip64LocatorSize) {
        unsigned char head[4];
        locatorPos = endPos - kZip64LocatorSize;
        zip64 = readAt(s, locatorPos, head, sizeof(head)) && le32(head) == kZip64LocatorSignature;
    }

    unsigned char end[kEndRecordSize];
    if (!readAt(s, endPos, end, kEndRecordSize) || le32(end) != kEndRecordSignature) {
        return UNZ_BADZIPFILE;
    }
    s->commentSize = le16(end + 20);

    ZPOS64_T diskNumber = le16(end + 4);
    ZPOS64_T centralDirDisk = le16(end + 6);
    ZPOS64_T entriesOnDisk = le16(end + 8);
    ZPOS64_T entries = le16(end + 10);
    ZPOS64_T size = le32(end + 12);
    ZPOS64_T offset = le32(end + 16);
    ZPOS64_T directoryEnd = endPos;

    if (zip64) {
        unsigned char locator[kZip64LocatorSize];
        if (!readAt(s, locatorPos, locator, kZip64LocatorSize)) {
            return UNZ_ERRNO;
        }
        const uint32_t recordDisk = le32(locator + 4);
        const ZPOS64_T recordPos = le64(locator + 8);
        const uint32_t totalDisks = le32(locator + 16);
        if (recordDisk != 0 || totalDisks > 1) {
            return UNZ_BADZIPFILE;
        }
        unsigned char record[kZip64EndRecordSize];
        if (recordPos + kZip64EndRecordSize > locatorPos ||
            !readAt(s, recordPos, record, kZip64EndRecordSize) || le32(record) != kZip64EndRecordSignature) {
            return UNZ_BADZIPFILE;
        }
        diskNumber = le32(record + 16);
        centralDirDisk = le32(record + 20);
        entriesOnDisk = le64(record + 24);
        entries = le64(record + 32);
        size = le64(record + 40);
        offset = le64(record + 48);
        directoryEnd = recordPos;
    }

    if (diskNumber != 0 || centralDirDisk != 0 || entriesOnDisk != entries) {
        return UNZ_BADZIPFILE;
    }
    if (offset > directoryEnd || size > directoryEnd - offset) {
        return UNZ_BADZIPFILE;
    }
    s->numberEntry = entries;
    s->centralDirOffset = offset;
    s->centralDirSize = size;
    s->bytesBefore = directoryEnd - (offset + size);
    return UNZ_OK;
}

void dosDateToTm(uLong dosDate, tm_unz* tm)
{
    const uLong date = dosDate >> 16;
    const uInt month = static_cast<uInt>((date >> 5) & 0x0f);
    tm->tm_mday = static_cast<uInt>(date & 0x1f);
    tm->tm_mon = month > 0 ? month - 1 : 0;
    tm->tm_year = static_cast<uInt>(((date >> 9) & 0x7f) + 1980);
    tm->tm_hour = static_cast<uInt>((dosDate >> 11) & 0x1f);
    tm->tm_min = static_cast<uInt>((dosDate >> 5) & 0x3f);
    tm->tm_sec = static_cast<uInt>(2 * (dosDate & 0x1f));
}

// Applies the Zip64 extra field: 64-bit values follow one another for exactly those fields
// whose 32-bit slot holds all ones, in the order uncompressed size, compressed size,
// local header offset, starting disk.
void applyZip64Extra(const unsigned char* extra, size_t length, unz_file_info64* info, ZPOS64_T* localOffset)
{
    size_t pos = 0;
    while (pos + 4 <= length) {
        const uint16_t tag = le16(extra + pos);
        const uint16_t dataSize = le16(extra + pos + 2);
        const unsigned char* data = extra + pos + 4;
        if (pos + 4 + dataSize > length) {
            return;
        }
        if (tag == kZip64ExtraTag) {
            size_t used = 0;
            auto take64 = [&](ZPOS64_T* field) {
                if (*field == kAllOnes32 && used + 8 <= dataSize) {
                    *field = le64(data + used);
                    used += 8;
                }
            };
            take64(&info->uncompressed_size);
            take64(&info->compressed_size);
            take64(localOffset);
            if (info->disk_num_start == kAllOnes16 && used + 4 <= dataSize) {
                info->disk_num_start = le32(data + used);
            }
        }
        pos += 4 + dataSize;
    }
}

void unzipCopyText(const std::vector<unsigned char>& from, size_t start, size_t length, char* buffer,
              uLong bufferSize)
{
    if (!buffer || bufferSize == 0) {
        return;
    }
    const size_t copied = std::min<size_t>(length, bufferSize);
    if (copied > 0) {
        std::memcpy(buffer, from.data() + start, copied);
    }
    if (length < bufferSize) {
        buffer[length] = '\0';
    }
}

// Reads the central directory record at pos (relative to the directory's place).
int readRecordAt(unz64_s* s, ZPOS64_T pos, unz_file_info64* info, ZPOS64_T* localOffset, char* fileName,
                 uLong fileNameSize, void* extraField, uLong extraFieldSize, char* comment, uLong commentSize)
{
    unsigned char h[kCentralHeaderSize];
    if (!readAt(s, s->bytesBefore + pos, h, kCentralHeaderSize)) {
        return UNZ_ERRNO;
    }
    if (le32(h) != kCentralHeaderSignature) {
        return UNZ_BADZIPFILE;
    }
    unz_file_info64 fi{};
    fi.version = le16(h + 4);
    fi.version_needed = le16(h + 6);
    fi.flag = le16(h + 8);
    fi.compression_method = le16(h + 10);
    fi.dosDate = le32(h + 12);
    fi.crc = le32(h + 16);
    fi.compressed_size = le32(h + 20);
    fi.uncompressed_size = le32(h + 24);
    fi.size_filename = le16(h + 28);
    fi.size_file_extra = le16(h + 30);
    fi.size_file_comment = le16(h + 32);
    fi.disk_num_start = le16(h + 34);
    fi.internal_fa = le16(h + 36);
    fi.external_fa = le32(h + 38);
    ZPOS64_T offset = le32(h + 42);
    dosDateToTm(fi.dosDate, &fi.tmu_date);

    const size_t variable = fi.size_filename + fi.size_file_extra + fi.size_file_comment;
    std::vector<unsigned char> rest(variable);
    if (!readExact(s, rest.data(), static_cast<uLong>(variable))) {
        return UNZ_ERRNO;
    }
    const size_t extraStart = fi.size_filename;
    const size_t commentStart = extraStart + fi.size_file_extra;
    applyZip64Extra(rest.data() + extraStart, fi.size_file_extra, &fi, &offset);

    unzipCopyText(rest, 0, fi.size_filename, fileName, fileNameSize);
    if (extraField && extraFieldSize > 0 && fi.size_file_extra > 0) {
        std::memcpy(extraField, rest.data() + extraStart,
                    std::min<size_t>(fi.size_file_extra, extraFieldSize));
    }
    unzipCopyText(rest, commentStart, fi.size_file_comment, comment, commentSize);

    if (info) {
        *info = fi;
    }
    if (localOffset) {
        *localOffset = offset;
    }
    return UNZ_OK;
}

// Reads the central directory record at the current position.
int readCurrentRecord(unz64_s* s, unz_file_info64* info, ZPOS64_T* localOffset, char* fileName,
                      uLong fileNameSize, void* extraField, uLong extraFieldSize, char* comment,
                      uLong commentSize)
{
    return readRecordAt(s, s->posInCentralDir, info, localOffset, fileName, fileNameSize, extraField,
                        extraFieldSize, comment, commentSize);
}

ZPOS64_T addSaturated(ZPOS64_T a, ZPOS64_T b)
{
    return a > ~static_cast<ZPOS64_T>(0) - b ? ~static_cast<ZPOS64_T>(0) : a + b;
}

// Walks the whole directory once and marks every entry whose span shares bytes with
// another's. Several records pointing at the same data would let a small archive unpack to
// any size, so such entries are never read. Records past a damaged one cannot be reached
// by walking either, and get no span.
void findSpans(unz64_s* s)
{
    s->spansKnown = true;
    s->spans.clear();
    s->spanOfEntry.clear();
    ZPOS64_T pos = s->centralDirOffset;
    for (ZPOS64_T n = 0; n < s->numberEntry; ++n) {
        unz_file_info64 info{};
        ZPOS64_T offset = 0;
        if (readRecordAt(s, pos, &info, &offset, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            break;
        }
        UnzEntrySpan span;
        span.start = offset;
        span.end = addSaturated(addSaturated(offset, kLocalHeaderSize + info.size_filename), info.compressed_size);
        span.entry = n;
        s->spans.push_back(span);
        pos += kCentralHeaderSize + info.size_filename + info.size_file_extra + info.size_file_comment;
    }
    std::sort(s->spans.begin(), s->spans.end(), [](const UnzEntrySpan& a, const UnzEntrySpan& b) {
        return a.start != b.start ? a.start < b.start : a.entry < b.entry;
    });
    // Sweeping in the order of the starts, a span overlaps an earlier one exactly when it
    // starts before the furthest end so far; the span reaching that end overlaps it too.
    size_t furthest = 0;
    for (size_t i = 0; i < s->spans.size(); ++i) {
        if (i > 0 && s->spans[i].start < s->spans[furthest].end) {
            s->spans[i].overlaps = true;
            s->spans[furthest].overlaps = true;
        }
        if (i == 0 || s->spans[i].end > s->spans[furthest].end) {
            furthest = i;
        }
    }
    s->spanOfEntry.assign(s->spans.size(), 0);
    for (size_t i = 0; i < s->spans.size(); ++i) {
        s->spanOfEntry[static_cast<size_t>(s->spans[i].entry)] = i;
    }
}

// Whether the current entry's data, whose local header says it ends at dataEnd (relative
// to the archive's start), is its own: no other entry's span reaches into it.
bool currentEntryStandsAlone(unz64_s* s, ZPOS64_T dataEnd)
{
    if (!s->spansKnown) {
        findSpans(s);
    }
    if (s->numFile >= s->spanOfEntry.size()) {
        return false;
    }
    const size_t i = s->spanOfEntry[static_cast<size_t>(s->numFile)];
    if (s->spans[i].overlaps) {
        return false;
    }
    // The local extra field may push the data past the span read from the central record:
    // the next span must still start after it. Spans before this one end before it starts.
    return i + 1 >= s->spans.size() || s->spans[i + 1].start >= dataEnd;
}

void toNarrowInfo(const unz_file_info64& from, unz_file_info* to)
{
    to->version = from.version;
    to->version_needed = from.version_needed;
    to->flag = from.flag;
    to->compression_method = from.compression_method;
    to->dosDate = from.dosDate;
    to->crc = from.crc;
    to->compressed_size = static_cast<uLong>(from.compressed_size);
    to->uncompressed_size = static_cast<uLong>(from.uncompressed_size);
    to->size_filename = from.size_filename;
    to->size_file_extra = from.size_file_extra;
    to->size_file_comment = from.size_file_comment;
    to->disk_num_start = from.disk_num_start;
    to->internal_fa = from.internal_fa;
    to->external_fa = from.external_fa;
    to->tmu_date = from.tmu_date;
}

// Loads the record at posInCentralDir as the current entry and hands out what was asked.
int loadCurrent(unz64_s* s, unz_file_info64* info, char* fileName, uLong fileNameSize)
{
    int err = readCurrentRecord(s, &s->curInfo, &s->curLocalHeaderOffset, fileName, fileNameSize, nullptr, 0,
                                nullptr, 0);
    s->currentFileOk = err == UNZ_OK;
    if (err == UNZ_OK && info) {
        *info = s->curInfo;
    }
    return err;
}

// Checks the local header of the current entry against its central record and returns
// where the entry's data starts.
int checkLocalHeader(unz64_s* s, ZPOS64_T* dataPos)
{
    unsigned char h[kLocalHeaderSize];
    const ZPOS64_T headerPos = s->bytesBefore + s->curLocalHeaderOffset;
    if (!readAt(s, headerPos, h, kLocalHeaderSize)) {
        return UNZ_ERRNO;
    }
    const unz_file_info64& fi = s->curInfo;
    if (le32(h) != kLocalHeaderSignature) {
        return UNZ_BADZIPFILE;
    }
    const uLong flag = le16(h + 6);
    const uLong method = le16(h + 8);
    if (method != fi.compression_method) {
        return UNZ_BADZIPFILE;
    }
    if (method != kMethodStored && method != kMethodDeflate && method != kMethodBzip2) {
        return UNZ_BADZIPFILE;
    }
    // With a data descriptor the local header may carry zeros in place of the values, and
    // the central record is right; any value it does carry must still agree.
    const bool deferred = (flag & kFlagDataDescriptor) != 0;
    const uint32_t crc = le32(h + 14);
    const uint32_t compressed = le32(h + 18);
    const uint32_t uncompressed = le32(h + 22);
    if (crc != fi.crc && !(deferred && crc == 0)) {
        return UNZ_BADZIPFILE;
    }
    // All ones means the size is in the local Zip64 extra field.
    if (compressed != kAllOnes32 && compressed != fi.compressed_size && !(deferred && compressed == 0)) {
        return UNZ_BADZIPFILE;
    }
    if (uncompressed != kAllOnes32 && uncompressed != fi.uncompressed_size && !(deferred && uncompressed == 0)) {
        return UNZ_BADZIPFILE;
    }
    const uint16_t nameLength = le16(h + 26);
    const uint16_t extraLength = le16(h + 28);
    if (nameLength != fi.size_filename) {
        return UNZ_BADZIPFILE;
    }
    *dataPos = headerPos + kLocalHeaderSize + nameLength + extraLength;
    const ZPOS64_T dataEnd = addSaturated(
        addSaturated(s->curLocalHeaderOffset, kLocalHeaderSize + nameLength + extraLength), fi.compressed_size);
    if (!currentEntryStandsAlone(s, dataEnd)) {
        return UNZ_BADZIPFILE;
    }
    return UNZ_OK;
}

void freeReadState(unz64_s* s)
{
    if (s->read->inflating) {
        inflateEnd(&s->read->stream);
    }
    delete s->read;
    s->read = nullptr;
}

} // namespace

int unzStringFileNameCompare(const char* fileName1, const char* fileName2, int iCaseSensitivity)
{
    const auto* a = reinterpret_cast<const unsigned char*>(fileName1 ? fileName1 : "");
    const auto* b = reinterpret_cast<const unsigned char*>(fileName2 ? fileName2 : "");
    auto fold = [iCaseSensitivity](unsigned char c) -> unsigned char {
        if (iCaseSensitivity != 1 && c >= 'a' && c <= 'z') {
            return static_cast<unsigned char>(c - 'a' + 'A');
        }
        return c;
    };
    for (;; ++a, ++b) {
        const unsigned char ca = fold(*a);
        const unsigned char cb = fold(*b);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        if (ca == '\0') {
            return 0;
        }
    }
}

unzFile unzOpen(const char* path)
{
    return unzOpen2_64(path, nullptr);
}

unzFile unzOpen2_64(const void* path, const zlib_filefunc64_def* pzlib_filefunc_def)
{
    zlib_filefunc64_def io;
    if (pzlib_filefunc_def) {
        io = *pzlib_filefunc_def;
    } else {
        fill_fopen64_filefunc(&io);
    }
    voidpf stream = io.zopen64_file(io.opaque, path, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
    if (!stream) {
        return nullptr;
    }
    auto* s = new (std::nothrow) unz64_s;
    if (!s) {
        io.zclose_file(io.opaque, stream);
        return nullptr;
    }
    s->io = io;
    s->stream = stream;
    int err = readEndOfCentralDir(s);
    if (err == UNZ_OK) {
        err = unzGoToFirstFile(s);
        if (err == UNZ_END_OF_LIST_OF_FILE && s->numberEntry == 0) {
            err = UNZ_OK;
        }
    }
    if (err != UNZ_OK) {
        io.zclose_file(io.opaque, stream);
        delete s;
        return nullptr;
    }
    return s;
}

int unzClose(unzFile file)
{
    if (!file) {
        return UNZ_PARAMERROR;
    }
    if (file->read) {
        unzCloseCurrentFile(file);
    }
    file->io.zclose_file(file->io.opaque, file->stream);
    delete file;
    return UNZ_OK;
}

int unzGetGlobalInfo(unzFile file, unz_global_info* pglobal_info)
{
    if (!file || !pglobal_info) {
        return UNZ_PARAMERROR;
    }
    pglobal_info->number_entry = static_cast<uLong>(file->numberEntry);
    pglobal_info->size_comment = file->commentSize;
    return UNZ_OK;
}

int unzGetCurrentFileInfo64(unzFile file, unz_file_info64* pfile_info, char* szFileName,
                            uLong fileNameBufferSize, void* extraField, uLong extraFieldBufferSize,
                            char* szComment, uLong commentBufferSize)
{
    if (!file) {
        return UNZ_PARAMERROR;
    }
    if (!file->currentFileOk) {
        return UNZ_END_OF_LIST_OF_FILE;
    }
    return readCurrentRecord(file, pfile_info, nullptr, szFileName, fileNameBufferSize, extraField,
                             extraFieldBufferSize, szComment, commentBufferSize);
}

int unzGetCurrentFileInfo(unzFile file, unz_file_info* pfile_info, char* szFileName, uLong fileNameBufferSize,
                          void* extraField, uLong extraFieldBufferSize, char* szComment,
                          uLong commentBufferSize)
{
    unz_file_info64 wide{};
    int err = unzGetCurrentFileInfo64(file, &wide, szFileName, fileNameBufferSize, extraField,
                                      extraFieldBufferSize, szComment, commentBufferSize);
    if (err == UNZ_OK && pfile_info) {
        toNarrowInfo(wide, pfile_info);
    }
    return err;
}

int unzGoToFirstFile64(unzFile file, unz_file_info64* pfile_info, char* szFileName, uLong fileNameBufferSize)
{
    if (!file) {
        return UNZ_PARAMERROR;
    }
    file->numFile = 0;
    file->posInCentralDir = file->centralDirOffset;
    if (file->numberEntry == 0) {
        file->currentFileOk = false;
        return UNZ_END_OF_LIST_OF_FILE;
    }
    return loadCurrent(file, pfile_info, szFileName, fileNameBufferSize);
}

int unzGoToFirstFile(unzFile file)
{
    return unzGoToFirstFile64(file, nullptr, nullptr, 0);
}

int unzGoToNextFile64(unzFile file, unz_file_info64* pfile_info, char* szFileName, uLong fileNameBufferSize)
{
    if (!file) {
        return UNZ_PARAMERROR;
    }
    if (!file->currentFileOk || file->numFile + 1 >= file->numberEntry) {
        return UNZ_END_OF_LIST_OF_FILE;
    }
    file->posInCentralDir += kCentralHeaderSize + file->curInfo.size_filename +
                             file->curInfo.size_file_extra + file->curInfo.size_file_comment;
    file->numFile++;
    return loadCurrent(file, pfile_info, szFileName, fileNameBufferSize);
}

int unzGoToNextFile(unzFile file)
{
    return unzGoToNextFile64(file, nullptr, nullptr, 0);
}

int unzLocateFile(unzFile file, const char* szFileName, int iCaseSensitivity)
{
    if (!file || !szFileName || std::strlen(szFileName) >= UNZ_MAXFILENAMEINZIP) {
        return UNZ_PARAMERROR;
    }
    const ZPOS64_T savedNumFile = file->numFile;
    const ZPOS64_T savedPos = file->posInCentralDir;
    const bool savedOk = file->currentFileOk;
    const unz_file_info64 savedInfo = file->curInfo;
    const ZPOS64_T savedOffset = file->curLocalHeaderOffset;

    // One byte more than any name we may match, so a cut name is still terminated.
    char current[UNZ_MAXFILENAMEINZIP + 1];
    current[UNZ_MAXFILENAMEINZIP] = '\0';
    int err = unzGoToFirstFile64(file, nullptr, current, UNZ_MAXFILENAMEINZIP);
    while (err == UNZ_OK) {
        if (unzStringFileNameCompare(current, szFileName, iCaseSensitivity) == 0) {
            return UNZ_OK;
        }
        err = unzGoToNextFile64(file, nullptr, current, UNZ_MAXFILENAMEINZIP);
    }

    file->numFile = savedNumFile;
    file->posInCentralDir = savedPos;
    file->currentFileOk = savedOk;
    file->curInfo = savedInfo;
    file->curLocalHeaderOffset = savedOffset;
    return err;
}

int unzOpenCurrentFile(unzFile file)
{
    return unzOpenCurrentFile3(file, nullptr, nullptr, 0, nullptr);
}

int unzOpenCurrentFile3(unzFile file, int* method, int* level, int raw, const char* password)
{
    if (!file || password) {
        return UNZ_PARAMERROR;
    }
    if (!file->currentFileOk) {
        return UNZ_END_OF_LIST_OF_FILE;
    }
    if (file->read) {
        unzCloseCurrentFile(file);
    }

    ZPOS64_T dataPos = 0;
    int err = checkLocalHeader(file, &dataPos);
    if (err != UNZ_OK) {
        return err;
    }

    const unz_file_info64& fi = file->curInfo;
    const int entryMethod = static_cast<int>(fi.compression_method);
    // Nothing here decodes bzip2: its bytes are only handed out raw, never as the entry.
    if (!raw && entryMethod != kMethodStored && entryMethod != kMethodDeflate) {
        return UNZ_BADZIPFILE;
    }
    if (method) {
        *method = entryMethod;
    }
    if (level) {
        switch ((fi.flag >> 1) & 3) {
        case 1:
            *level = 9;
            break;
        case 2:
            *level = 2;
            break;
        case 3:
            *level = 1;
            break;
        default:
            *level = kDefaultLevel;
            break;
        }
    }

    auto* rs = new (std::nothrow) UnzReadState;
    if (!rs) {
        return UNZ_INTERNALERROR;
    }
    std::memset(&rs->stream, 0, sizeof(rs->stream));
    rs->method = entryMethod;
    // A stored entry's bytes are the entry itself: read raw or not, it is read up to its
    // size and its CRC-32 checked.
    rs->raw = raw != 0 && entryMethod != kMethodStored;
    if (entryMethod == kMethodDeflate && !rs->raw) {
        if (inflateInit2(&rs->stream, -MAX_WBITS) != Z_OK) {
            delete rs;
            return UNZ_INTERNALERROR;
        }
        rs->inflating = true;
    }
    rs->nextInputPos = dataPos;
    rs->restCompressed = fi.compressed_size;
    rs->restUncompressed = fi.uncompressed_size;
    rs->expectedCrc = fi.crc;
    rs->crc = crc32(0L, Z_NULL, 0);
    file->read = rs;
    return UNZ_OK;
}

int unzReadCurrentFile(unzFile file, voidp buf, unsigned len)
{
    if (!file || !file->read) {
        return UNZ_PARAMERROR;
    }
    UnzReadState* rs = file->read;
    if (rs->pendingError != 0) {
        return rs->pendingError;
    }
    if (len == 0) {
        return 0;
    }
    if (!buf) {
        return UNZ_PARAMERROR;
    }
    // The count must fit the int result.
    const size_t wanted = std::min<size_t>(len, INT_MAX);
    auto* out = static_cast<unsigned char*>(buf);
    size_t delivered = 0;

    auto fail = [&](int code) -> int {
        rs->pendingError = code;
        return delivered > 0 ? static_cast<int>(delivered) : code;
    };

    while (delivered < wanted) {
        size_t room = wanted - delivered;
        if (!rs->raw) {
            if (rs->restUncompressed == 0) {
                break;
            }
            room = static_cast<size_t>(std::min<ZPOS64_T>(room, rs->restUncompressed));
        }

        if (rs->stream.avail_in == 0 && rs->restCompressed > 0) {
            const uLong chunk = static_cast<uLong>(std::min<ZPOS64_T>(UNZ_BUFSIZE, rs->restCompressed));
            // Seek every time: walking the directory moves the shared file position.
            if (!readAt(file, rs->nextInputPos, rs->input, chunk)) {
                return fail(UNZ_ERRNO);
            }
            rs->nextInputPos += chunk;
            rs->restCompressed -= chunk;
            rs->stream.next_in = rs->input;
            rs->stream.avail_in = static_cast<uInt>(chunk);
        }

        if (!rs->inflating) {
            if (rs->stream.avail_in == 0) {
                if (rs->raw) {
                    break;
                }
                // A stored entry whose data is shorter than its recorded size.
                return fail(Z_DATA_ERROR);
            }
            const size_t n = std::min<size_t>(room, rs->stream.avail_in);
            std::memcpy(out + delivered, rs->stream.next_in, n);
            rs->stream.next_in += n;
            rs->stream.avail_in -= static_cast<uInt>(n);
            if (!rs->raw) {
                rs->crc = crc32(rs->crc, out + delivered, static_cast<uInt>(n));
                rs->restUncompressed -= n;
            }
            delivered += n;
            continue;
        }

        rs->stream.next_out = out + delivered;
        rs->stream.avail_out = static_cast<uInt>(room);
        const uInt inBefore = rs->stream.avail_in;
        int err = inflate(&rs->stream, Z_SYNC_FLUSH);
        const size_t produced = room - rs->stream.avail_out;
        if (produced > 0) {
            rs->crc = crc32(rs->crc, out + delivered, static_cast<uInt>(produced));
            rs->restUncompressed -= produced;
            delivered += produced;
        }
        if (err == Z_STREAM_END) {
            if (rs->restUncompressed > 0) {
                return fail(Z_DATA_ERROR);
            }
            break;
        }
        if (err == Z_NEED_DICT) {
            return fail(Z_DATA_ERROR);
        }
        if (err != Z_OK && err != Z_BUF_ERROR) {
            return fail(err);
        }
        if (produced == 0 && rs->stream.avail_in == inBefore) {
            // No progress: the compressed data ran out before the stream ended.
            return fail(Z_DATA_ERROR);
        }
    }
    return static_cast<int>(delivered);
}

int unzCloseCurrentFile(unzFile file)
{
    if (!file || !file->read) {
        return UNZ_PARAMERROR;
    }
    UnzReadState* rs = file->read;
    int err = UNZ_OK;
    // The verdict covers every entry delivered whole, even when the stream went wrong right
    // after its last byte (the same inflate call that completed it met damaged data).
    if (!rs->raw && rs->restUncompressed == 0 && rs->crc != rs->expectedCrc) {
        err = UNZ_CRCERROR;
    }
    freeReadState(file);
    return err;
}

} // namespace lyra
