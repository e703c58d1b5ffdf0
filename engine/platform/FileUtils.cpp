#include "platform/FileUtils.h"

#include "base/Log.h"
#include "base/Macros.h"
#include "base/RegularFile.h"
#include "base/ScriptSupport.h"
#include "base/ZipUtils.h"
#include "base/unzip.h"
#include "platform/linux/FileUtilsLinux.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace lyra {

namespace {

// Scrambled resources start with this byte, stored plain.
constexpr unsigned char kScrambleMarker = '~';
// The unscrambling value is derived from the resource name with these three constants;
// tools/scramble uses the same ones and must change with them.
constexpr unsigned char kScrambleXorStep = 0xA7;
constexpr unsigned char kScrambleAddStep = 0x3D;
constexpr unsigned char kScrambleDefaultSeed = 0x5F;
// Names of at most this many characters get the value 0: their files are only compressed.
constexpr size_t kMaxUnkeyedNameLength = 4;

// The entry name buffer handed to the unzip reader.
constexpr size_t kZipEntryNameBufferSize = 260;
// unzReadCurrentFile takes an unsigned length and answers with an int.
constexpr size_t kZipReadChunk = 1u << 30;
constexpr uLong kZipMethodDeflate = 8;
bool s_popupNotify = true;

void unscramblingValue(const std::string& name, unsigned char value[4])
{
    if (name.size() <= kMaxUnkeyedNameLength) {
        std::memset(value, 0, 4);
        return;
    }
    unsigned char seed = kScrambleDefaultSeed;
    for (size_t i = name.size() - 1; i >= 1; --i) {
        if (name[i] == '.') {
            seed = static_cast<unsigned char>(name[i - 1]);
            break;
        }
    }
    unsigned char byte = seed;
    for (int k = 0; k < 4; ++k) {
        byte = static_cast<unsigned char>((byte ^ kScrambleXorStep) + kScrambleAddStep);
        value[k] = byte;
    }
}

// The length of an open regular file, or -1 (directories and devices are not files to
// read whole: their lengths mean nothing).
long regularFileLength(FILE* file)
{
    struct stat info;
    if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return -1;
    }
    long length = std::ftell(file);
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return -1;
    }
    return length;
}

// Whether an entry could read back at the size its record gives: its compressed bytes fit
// in the archive, and they can produce that many bytes (stored and bzip2 entries are read
// as they are stored). A record failing this can only be damaged or forged.
bool zipEntrySizeIsPossible(const unz_file_info& info, const std::string& zipFilePath)
{
    struct stat archive;
    if (::stat(zipFilePath.c_str(), &archive) != 0 ||
        static_cast<uint64_t>(info.compressed_size) > static_cast<uint64_t>(archive.st_size)) {
        return false;
    }
    const uint64_t expansion = info.compression_method == kZipMethodDeflate ? kMaxDeflateExpansion : 1;
    const uint64_t compressed = info.compressed_size;
    return static_cast<uint64_t>(info.uncompressed_size) <= compressed * expansion;
}

// Whole-file read shared by getStringFromFile and getDataFromFile. Text reads put a NUL
// after the bytes read (not counted in the size).
Data readWholeFile(FileUtils* utils, const std::string& filename, bool forString)
{
    if (filename.empty()) {
        return Data();
    }
    const std::string fullPath = utils->fullPathForFilename(filename);
    // A FIFO or a device in a searched directory (the writable one is searched too) is refused
    // rather than waited on.
    FILE* file = regular_file::fopen(fullPath.c_str(), forString ? "rt" : "rb");
    if (!file) {
        return Data();
    }
    long length = regularFileLength(file);
    // Data counts bytes in a signed 32-bit size.
    if (length <= 0 || length > INT_MAX - 1) {
        std::fclose(file);
        return Data();
    }
    size_t capacity = static_cast<size_t>(length) + (forString ? 1 : 0);
    auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    if (!buffer) {
        std::fclose(file);
        return Data();
    }
    size_t readSize = std::fread(buffer, 1, static_cast<size_t>(length), file);
    std::fclose(file);
    if (forString) {
        buffer[readSize] = '\0';
    }
    if (readSize == 0) {
        std::free(buffer);
        return Data();
    }
    Data data;
    data.fastSet(buffer, static_cast<ssize_t>(readSize));
    return data;
}

// Directories are kept with a trailing slash so that names can be appended directly; the
// empty directory (the search path itself) stays empty.
std::string withTrailingSlash(std::string directory)
{
    if (!directory.empty() && directory.back() != '/') {
        directory += '/';
    }
    return directory;
}

void addDirectory(std::vector<std::string>& directories, std::string directory, bool front)
{
    if (front) {
        directories.insert(directories.begin(), std::move(directory));
    } else {
        directories.push_back(std::move(directory));
    }
}

} // namespace

FileUtils* FileUtils::s_sharedFileUtils = nullptr;

FileUtils* FileUtils::getInstance()
{
    if (!s_sharedFileUtils) {
        s_sharedFileUtils = new FileUtilsLinux();
        if (!s_sharedFileUtils->init()) {
            delete s_sharedFileUtils;
            s_sharedFileUtils = nullptr;
        }
    }
    return s_sharedFileUtils;
}

void FileUtils::destroyInstance()
{
    // A script may have kept the instance (the director's end deletes it, and a new one can
    // be made at the same address).
    forgetScriptValueOf(s_sharedFileUtils, "ly.FileUtils");
    delete s_sharedFileUtils;
    s_sharedFileUtils = nullptr;
}

void FileUtils::releaseFileDataFromZip(const std::string&, const std::string&) {}

FileUtils::FileUtils() = default;

FileUtils::~FileUtils() = default;

bool FileUtils::init()
{
    _searchPathArray.push_back(getWritablePath() + "Resources/");
    _searchResolutionsOrderArray.push_back("ly/");
    _searchPathArray.push_back(_defaultResRootPath);
    _searchResolutionsOrderArray.push_back("");
    return true;
}

void FileUtils::purgeCachedEntries()
{
    _fullPathCache.clear();
}

std::string FileUtils::getStringFromFile(const std::string& filename)
{
    Data data = readWholeFile(this, filename, true);
    if (data.isNull()) {
        return std::string();
    }
    const char* text = reinterpret_cast<const char*>(data.getBytes());
    return std::string(text, ::strnlen(text, static_cast<size_t>(data.getSize())));
}

Data FileUtils::getDataFromFile(const std::string& filename, bool decode, ssize_t sizeHint)
{
    Data data = readWholeFile(this, filename, false);
    if (!decode || data.isNull() || data.getBytes()[0] != kScrambleMarker) {
        return data;
    }

    // The value comes from the name as the caller gave it, so a file keeps working
    // wherever the search paths find it.
    unsigned char value[4];
    unscramblingValue(filename, value);
    unsigned char* bytes = data.getBytes();
    const ssize_t size = data.getSize();
    for (ssize_t i = 0; i < size; ++i) {
        bytes[i] ^= value[i & 3];
    }

    unsigned char* inflated = nullptr;
    ssize_t length = ZipUtils::inflateMemoryWithHint(bytes + 1, size - 1, &inflated, sizeHint);
    if (length <= 0 || !inflated || length > INT_MAX - 1) {
        std::free(inflated);
        return Data();
    }
    // Script loaders treat the result as text, so it carries a NUL that is not counted.
    auto* terminated = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!terminated) {
        std::free(inflated);
        return Data();
    }
    std::memcpy(terminated, inflated, static_cast<size_t>(length));
    terminated[length] = '\0';
    std::free(inflated);
    Data result;
    result.fastSet(terminated, length);
    return result;
}

unsigned char* FileUtils::getFileData(const std::string& filename, const char* mode, ssize_t* size)
{
    if (filename.empty() || !size || !mode) {
        LYASSERT(false, "Invalid parameters.");
        return nullptr;
    }
    *size = 0;
    const std::string fullPath = fullPathForFilename(filename);
    FILE* file = regular_file::fopen(fullPath.c_str(), mode);
    if (!file) {
        return nullptr;
    }
    long length = regularFileLength(file);
    if (length < 0) {
        std::fclose(file);
        return nullptr;
    }
    auto* buffer = new (std::nothrow) unsigned char[static_cast<size_t>(length)];
    if (!buffer) {
        std::fclose(file);
        return nullptr;
    }
    *size = static_cast<ssize_t>(std::fread(buffer, 1, static_cast<size_t>(length), file));
    std::fclose(file);
    return buffer;
}

unsigned char* FileUtils::getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                             ssize_t* size)
{
    ssize_t ignored = 0;
    if (!size) {
        size = &ignored;
    }
    *size = 0;
    if (zipFilePath.empty()) {
        return nullptr;
    }
    unzFile file = unzOpen(zipFilePath.c_str());
    if (!file) {
        return nullptr;
    }

    unsigned char* buffer = nullptr;
    unz_file_info fileInfo;
    char entryName[kZipEntryNameBufferSize];
    if (unzLocateFile(file, filename.c_str(), 1) == UNZ_OK &&
        unzGetCurrentFileInfo(file, &fileInfo, entryName, sizeof(entryName), nullptr, 0, nullptr, 0) ==
            UNZ_OK &&
        unzOpenCurrentFile(file) == UNZ_OK) {
        const size_t expected = static_cast<size_t>(fileInfo.uncompressed_size);
        // The size comes from the archive: allocating it unchecked would let a few forged
        // bytes reserve gigabytes before the read finds the data missing.
        const bool possible = zipEntrySizeIsPossible(fileInfo, zipFilePath);
        LYASSERT(possible, "the file size is wrong");
        buffer = possible ? new (std::nothrow) unsigned char[expected] : nullptr;
        // The count read: the bytes delivered, or the reader's error code.
        long long count = buffer ? 0 : -1;
        while (count >= 0 && static_cast<size_t>(count) < expected) {
            size_t chunk = std::min(expected - static_cast<size_t>(count), kZipReadChunk);
            int read = unzReadCurrentFile(file, buffer + count, static_cast<unsigned>(chunk));
            if (read <= 0) {
                count = read < 0 ? read : count;
                break;
            }
            count += read;
        }
        LYASSERT(!buffer || count == 0 || count == static_cast<long long>(expected),
                 "the file size is wrong");
        // Closing reports a CRC mismatch once the whole entry was read. A short, failed or
        // damaged read is refused instead of being handed out as the entry.
        int closed = unzCloseCurrentFile(file);
        if (!buffer || count != static_cast<long long>(expected) || closed != UNZ_OK) {
            delete[] buffer;
            buffer = nullptr;
        } else {
            *size = static_cast<ssize_t>(expected);
        }
    }
    unzClose(file);
    return buffer;
}

std::string FileUtils::fullPathForFilename(const std::string& filename)
{
    if (filename.empty()) {
        return std::string();
    }
    if (isAbsolutePath(filename)) {
        return filename;
    }
    std::string fullPath = lookUpFullPath(filename);
    // Callers find out from the read that follows.
    return fullPath.empty() ? filename : fullPath;
}

std::string FileUtils::lookUpFullPath(const std::string& filename)
{
    auto cached = _fullPathCache.find(filename);
    if (cached != _fullPathCache.end()) {
        return cached->second;
    }
    const std::string newFilename = getNewFilename(filename);
    for (const auto& searchPath : _searchPathArray) {
        for (const auto& resolution : _searchResolutionsOrderArray) {
            std::string fullPath = getPathForFilename(newFilename, resolution, searchPath);
            if (!fullPath.empty()) {
                _fullPathCache.emplace(filename, fullPath);
                return fullPath;
            }
        }
    }
    // Nothing is cached, so that a file that appears later (an update download) is found.
    return std::string();
}

std::string FileUtils::getNewFilename(const std::string& filename)
{
    auto entry = _filenameLookupDict.find(filename);
    if (entry == _filenameLookupDict.end()) {
        return filename;
    }
    return entry->second.asString();
}

std::string FileUtils::getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                          const std::string& searchPath)
{
    std::string file = filename;
    std::string filePath;
    size_t slash = filename.find_last_of('/');
    if (slash != std::string::npos) {
        filePath = filename.substr(0, slash + 1);
        file = filename.substr(slash + 1);
    }
    return getFullPathForDirectoryAndFilename(searchPath + filePath + resolutionDirectory, file);
}

std::string FileUtils::getFullPathForDirectoryAndFilename(const std::string& directory,
                                                          const std::string& filename)
{
    const std::string path = withTrailingSlash(directory) + filename;
    return isFileExistInternal(path) ? path : std::string();
}

void FileUtils::loadFilenameLookupDictionaryFromFile(const std::string& filename)
{
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty()) {
        return;
    }
    ValueMap dict = getValueMapFromFile(fullPath);
    if (dict.empty()) {
        return;
    }
    auto metadata = dict.find("metadata");
    auto filenames = dict.find("filenames");
    if (metadata == dict.end() || metadata->second.getType() != Value::Type::MAP || filenames == dict.end() ||
        filenames->second.getType() != Value::Type::MAP) {
        return;
    }
    const ValueMap& meta = metadata->second.asValueMap();
    auto version = meta.find("version");
    if (version == meta.end()) {
        return;
    }
    const Value::Type versionType = version->second.getType();
    if (versionType == Value::Type::VECTOR || versionType == Value::Type::MAP ||
        versionType == Value::Type::INT_KEY_MAP || version->second.asInt() != 1) {
        return;
    }
    setFilenameLookupDictionary(filenames->second.asValueMap());
}

void FileUtils::setFilenameLookupDictionary(const ValueMap& filenameLookupDict)
{
    _fullPathCache.clear();
    _filenameLookupDict = filenameLookupDict;
}

std::string FileUtils::fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile)
{
    size_t slash = relativeFile.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : relativeFile.substr(0, slash + 1);
    return directory + getNewFilename(filename);
}

void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder)
{
    bool hasPlainDirectory = false;
    _fullPathCache.clear();
    _searchResolutionsOrderArray.clear();
    for (const auto& entry : searchResolutionsOrder) {
        if (entry.empty()) {
            hasPlainDirectory = true;
        }
        _searchResolutionsOrderArray.push_back(withTrailingSlash(entry));
    }
    if (!hasPlainDirectory) {
        _searchResolutionsOrderArray.push_back("");
    }
}

void FileUtils::addSearchResolutionsOrder(const std::string& order, bool front)
{
    addDirectory(_searchResolutionsOrderArray, withTrailingSlash(order), front);
}

const std::vector<std::string>& FileUtils::getSearchResolutionsOrder() const
{
    return _searchResolutionsOrderArray;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths)
{
    bool hasRoot = false;
    _fullPathCache.clear();
    _searchPathArray.clear();
    for (const auto& entry : searchPaths) {
        std::string path = withTrailingSlash(isAbsolutePath(entry) ? entry : _defaultResRootPath + entry);
        if (path == _defaultResRootPath) {
            hasRoot = true;
        }
        _searchPathArray.push_back(path);
    }
    if (!hasRoot) {
        _searchPathArray.push_back(_defaultResRootPath);
    }
}

void FileUtils::addSearchPath(const std::string& searchpath, bool front)
{
    std::string path = isAbsolutePath(searchpath) ? searchpath : _defaultResRootPath + searchpath;
    addDirectory(_searchPathArray, withTrailingSlash(std::move(path)), front);
}

const std::vector<std::string>& FileUtils::getSearchPaths() const
{
    return _searchPathArray;
}

bool FileUtils::isFileExist(const std::string& filename)
{
    if (isAbsolutePath(filename)) {
        return isFileExistInternal(filename);
    }
    return !lookUpFullPath(filename).empty();
}

namespace {

// Logs a line the first time it comes in the run (any thread): the lines naming a file that is
// missing or that a reader could not read whole.
void sayOnce(const std::string& line)
{
    static std::mutex lock;
    static std::set<std::string> said;
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        first = said.insert(line).second;
    }
    if (first) {
        log("%s", line.c_str());
    }
}

} // namespace

bool FileUtils::noteIfMissing(const std::string& filename)
{
    if (filename.empty()) {
        return true;
    }
    // Loader threads read with full paths, which are checked without the main thread's cache.
    const bool missing = isAbsolutePath(filename) ? !isFileExistInternal(filename) : !isFileExist(filename);
    if (!missing) {
        return false;
    }
    sayOnce("file not found: " + filename);
    return true;
}

namespace {

void noteFileOnce(const char* kind, const std::string& filename, const std::string& what)
{
    sayOnce(std::string(kind) + filename + " (" + what + ")");
}

} // namespace

void FileUtils::noteFileNotRead(const std::string& filename, const std::string& what)
{
    noteFileOnce("file not read: ", filename, what);
}

void FileUtils::noteFileReadInPart(const std::string& filename, const std::string& what)
{
    noteFileOnce("file read in part: ", filename, what);
}

bool FileUtils::isAbsolutePath(const std::string& path) const
{
    return !path.empty() && path[0] == '/';
}

void FileUtils::setPopupNotify(bool notify)
{
    s_popupNotify = notify;
}

bool FileUtils::isPopupNotify()
{
    return s_popupNotify;
}

ValueMap FileUtils::getValueMapFromFile(const std::string&)
{
    return ValueMap();
}

bool FileUtils::writeToFile(ValueMap&, const std::string&)
{
    return false;
}

ValueVector FileUtils::getValueVectorFromFile(const std::string&)
{
    return ValueVector();
}

} // namespace lyra
