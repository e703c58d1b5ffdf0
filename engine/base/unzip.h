// Reading entries out of ZIP archives on disk: the file utilities fetch single files from
// an archive with it, and the package updater unpacks downloaded packages.
//
// The reader follows the published ZIP format, Zip64 records included. It decodes entries
// that are stored or deflated; bzip2 entries are handed out only raw, as their compressed
// bytes. Archives spanning several disks and encrypted entries are not supported, and an
// entry whose data shares bytes with another entry's is never read: each entry gives at
// most its own declared size, so the declared sizes bound what an archive unpacks to. An archive
// handle owns its open file, the I/O table, the current entry and, while an entry is open,
// its read state; unzClose releases all of them. A handle is not thread-safe.
#pragma once

#include "base/ioapi.h"

namespace lyra {

struct unz64_s;
// The archive handle; null when opening fails.
using unzFile = unz64_s*;

// Return codes. Reads also return 0 at the end of an entry, and pass on zlib's negative
// status (Z_DATA_ERROR) when an entry's deflate stream is damaged or ends early.
constexpr int UNZ_OK = 0;
constexpr int UNZ_END_OF_LIST_OF_FILE = -100;
constexpr int UNZ_ERRNO = Z_ERRNO;
constexpr int UNZ_EOF = 0;
constexpr int UNZ_PARAMERROR = -102;
constexpr int UNZ_BADZIPFILE = -103;
constexpr int UNZ_INTERNALERROR = -104;
constexpr int UNZ_CRCERROR = -105;

// Compressed input is read in blocks of this many bytes.
constexpr unsigned UNZ_BUFSIZE = 16384;
// Names of this length or longer are refused by unzLocateFile.
constexpr unsigned UNZ_MAXFILENAMEINZIP = 256;

// A DOS date-time broken down: seconds are always even, months run 0 to 11, years are
// full years from 1980.
struct tm_unz_s
{
    uInt tm_sec;
    uInt tm_min;
    uInt tm_hour;
    uInt tm_mday;
    uInt tm_mon;
    uInt tm_year;
};
using tm_unz = tm_unz_s;

struct unz_global_info_s
{
    uLong number_entry; // entries in the central directory
    uLong size_comment; // length of the archive comment
};
using unz_global_info = unz_global_info_s;

// What the central directory records about an entry; sizes are 64-bit, with the Zip64
// extra field applied.
struct unz_file_info64_s
{
    uLong version;
    uLong version_needed;
    uLong flag;
    uLong compression_method;
    uLong dosDate;
    uLong crc;
    ZPOS64_T compressed_size;
    ZPOS64_T uncompressed_size;
    uLong size_filename;
    uLong size_file_extra;
    uLong size_file_comment;
    uLong disk_num_start;
    uLong internal_fa;
    uLong external_fa;
    tm_unz tmu_date;
};
using unz_file_info64 = unz_file_info64_s;

struct unz_file_info_s
{
    uLong version;
    uLong version_needed;
    uLong flag;
    uLong compression_method;
    uLong dosDate;
    uLong crc;
    uLong compressed_size;
    uLong uncompressed_size;
    uLong size_filename;
    uLong size_file_extra;
    uLong size_file_comment;
    uLong disk_num_start;
    uLong internal_fa;
    uLong external_fa;
    tm_unz tmu_date;
};
using unz_file_info = unz_file_info_s;

// 1: byte comparison; any other value: ASCII letters compared without case. Returns -1, 0
// or 1.
int unzStringFileNameCompare(const char* fileName1, const char* fileName2, int iCaseSensitivity);

// Opens an archive for reading and makes its first entry current. Null when the file
// cannot be opened, is not a well-formed archive (no end record, spanning several disks, a
// directory that does not fit, an unreadable first entry) or memory runs out.
unzFile unzOpen(const char* path);
// The same over the given I/O table (the standard file functions when null).
unzFile unzOpen2_64(const void* path, const zlib_filefunc64_def* pzlib_filefunc_def);

// Closes an open entry, the archive and frees the handle. UNZ_PARAMERROR for null.
int unzClose(unzFile file);

int unzGetGlobalInfo(unzFile file, unz_global_info* pglobal_info);

// Information about the current entry. Any buffer may be null; each receives up to its
// size in bytes, and the name and comment get a terminating zero when they are shorter
// than their buffer (a longer name is cut without one). UNZ_END_OF_LIST_OF_FILE when no
// entry is current, UNZ_BADZIPFILE for a damaged record, UNZ_ERRNO when reading fails.
int unzGetCurrentFileInfo(unzFile file, unz_file_info* pfile_info, char* szFileName, uLong fileNameBufferSize,
                          void* extraField, uLong extraFieldBufferSize, char* szComment,
                          uLong commentBufferSize);
int unzGetCurrentFileInfo64(unzFile file, unz_file_info64* pfile_info, char* szFileName,
                            uLong fileNameBufferSize, void* extraField, uLong extraFieldBufferSize,
                            char* szComment, uLong commentBufferSize);

// Makes the first / next entry current, optionally returning its information and name.
// UNZ_END_OF_LIST_OF_FILE for an empty archive or after the last entry (which then stays
// current).
int unzGoToFirstFile(unzFile file);
int unzGoToFirstFile64(unzFile file, unz_file_info64* pfile_info, char* szFileName, uLong fileNameBufferSize);
int unzGoToNextFile(unzFile file);
int unzGoToNextFile64(unzFile file, unz_file_info64* pfile_info, char* szFileName, uLong fileNameBufferSize);

// Makes the entry with that name current. UNZ_PARAMERROR for a null handle or name or a
// name of UNZ_MAXFILENAMEINZIP characters or more (nothing moves); on any other failure
// (UNZ_END_OF_LIST_OF_FILE when absent) the previous current entry is restored.
int unzLocateFile(unzFile file, const char* szFileName, int iCaseSensitivity);

// Opens the current entry for reading, closing one already open. method and level (may be
// null) receive the compression method and the level its flags announce. With raw set the
// bytes of a deflate or bzip2 entry are returned as stored in the archive, up to its
// compressed size (a stored entry reads the same either way). UNZ_PARAMERROR for a null
// handle or any password (encryption is not supported), UNZ_END_OF_LIST_OF_FILE when no
// entry is current, UNZ_BADZIPFILE when the local header disagrees with the central
// directory (a value the data-descriptor flag leaves as zero excepted), when the entry's
// data overlaps another entry's, or when the method is neither stored nor deflate (bzip2
// too, unless raw), UNZ_INTERNALERROR when memory runs out.
int unzOpenCurrentFile(unzFile file);
int unzOpenCurrentFile3(unzFile file, int* method, int* level, int raw, const char* password);

// Copies up to len bytes of the open entry into buf. Returns the exact number of bytes
// copied, 0 at the end of the entry, or a negative code: UNZ_PARAMERROR without an open
// entry, UNZ_ERRNO when the archive cannot be read (it ends early), Z_DATA_ERROR for a
// damaged stream. A failure after some bytes were copied is returned by the next call.
int unzReadCurrentFile(unzFile file, voidp buf, unsigned len);

// Frees the read state. UNZ_CRCERROR when the whole entry was read (not a raw read of a
// compressed entry, whose bytes are not the entry's) and its CRC-32 differs from the
// recorded one; UNZ_PARAMERROR when no entry is open.
int unzCloseCurrentFile(unzFile file);

} // namespace lyra
