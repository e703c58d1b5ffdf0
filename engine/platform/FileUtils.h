// The one place where a resource name becomes a file and a file becomes bytes.
//
// Every loader (images, fonts, shaders, property lists, particle and editor files, the
// script host's module loader) asks FileUtils for a full path or a file's contents. It
// keeps the ordered search paths and resolution directories, tried in combination to find
// a relative name; a cache from the name asked for to the full path found; a lookup
// dictionary that renames resources before they are searched; the whole-file readers,
// including the reader of scrambled resources; and a reader of one entry of a ZIP archive.
//
// A process-wide singleton, created by getInstance as the device subclass
// (FileUtilsLinux), which supplies the writable directory, the existence test, the bundle
// lookup and the property-list reader and writer. The search lists and the cache belong to
// the main thread; a worker thread may read files through getDataFromFile with absolute
// paths, which touch neither.
//
// A missing file is not an error of the path functions: fullPathForFilename hands the name
// back unchanged, and the read that follows fails (null Data, empty string, null buffer).
#pragma once

#include "base/Data.h"
#include "base/Value.h"

#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace lyra {

// The size hint that readers pass to getDataFromFile.
constexpr ssize_t kFileSizeHint = 4 * 1024 * 1024;

class FileUtils
{
public:
    // The singleton; created (and initialised) on first use. Null only if init failed.
    static FileUtils* getInstance();
    static void destroyInstance();
    // Buffers from getFileDataFromZip belong to the caller; this exists for the scripts.
    static void releaseFileDataFromZip(const std::string& zipFilePath, const std::string& filename);

    virtual ~FileUtils();

    FileUtils(const FileUtils&) = delete;
    FileUtils& operator=(const FileUtils&) = delete;

    // Empties the full-path cache, so the next lookups probe the file system again.
    virtual void purgeCachedEntries();

    // The file's text up to its first NUL; "" when it cannot be read or is empty.
    virtual std::string getStringFromFile(const std::string& filename);

    // The file's bytes; a null Data when the file cannot be read or is empty. With decode
    // set, a file starting with the marker "~" is unscrambled and inflated (sizeHint is the
    // inflater's first buffer size); a damaged one gives a null Data.
    virtual Data getDataFromFile(const std::string& filename, bool decode, ssize_t sizeHint);

    // The file's bytes in a buffer the caller releases with delete[], with *size set to the
    // byte count. Null (and *size 0) when the file does not open; null with the assertion
    // "Invalid parameters." when size or mode is null or the name empty.
    virtual unsigned char* getFileData(const std::string& filename, const char* mode, ssize_t* size);

    // One entry of a ZIP archive, uncompressed, in a buffer the caller releases with
    // delete[], with *size set to its length. Null with *size 0 when the archive or the
    // entry cannot be opened, or when the entry does not read back whole and intact.
    virtual unsigned char* getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                              ssize_t* size);

    // The full path of a resource: an absolute name as it is, else the first match in the
    // search paths × resolution directories (cached under the name asked for). A name found
    // nowhere comes back unchanged and is not cached; "" gives "".
    virtual std::string fullPathForFilename(const std::string& filename);

    // Loads a lookup dictionary file (root "metadata" with "version" 1 and "filenames").
    // Any other content leaves the current dictionary as it is.
    virtual void loadFilenameLookupDictionaryFromFile(const std::string& filename);
    // Empties the full-path cache and replaces the lookup dictionary.
    virtual void setFilenameLookupDictionary(const ValueMap& filenameLookupDict);

    // The relative file's directory (up to its last "/") followed by the looked-up name; no
    // existence test.
    virtual std::string fullPathFromRelativeFile(const std::string& filename,
                                                 const std::string& relativeFile);

    // Replaces the resolution directories (each ends with "/"; "" is appended when the list
    // has no empty entry) and empties the full-path cache.
    virtual void setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder);
    // Adds one resolution directory; the cache is kept.
    virtual void addSearchResolutionsOrder(const std::string& order, bool front = false);
    virtual const std::vector<std::string>& getSearchResolutionsOrder() const;

    // Replaces the search paths (relative ones under the default resource root, each ending
    // with "/", the root appended when no entry is the root) and empties the cache.
    virtual void setSearchPaths(const std::vector<std::string>& searchPaths);
    // Adds one search path; the cache is kept, so names resolved before keep their paths
    // until purgeCachedEntries.
    void addSearchPath(const std::string& path, bool front = false);
    virtual const std::vector<std::string>& getSearchPaths() const;
    // The full paths found so far: asked name → full path (the debug console prints them).
    const std::unordered_map<std::string, std::string>& getFullPathCache() const { return _fullPathCache; }

    // The directory the application may write to, ending with "/".
    virtual std::string getWritablePath() const = 0;

    // Whether a resource can be found; a relative name that is found is cached.
    virtual bool isFileExist(const std::string& filename);
    // True when the path starts with "/".
    virtual bool isAbsolutePath(const std::string& path) const;

    // For readers whose failure value says nothing of why (pictures, fonts, property lists):
    // when no file of that name can be found, logs "file not found: <name>", once per name
    // for the whole run, and answers true. Full paths on any thread; relative names go
    // through the path cache and so belong to the main thread.
    bool noteIfMissing(const std::string& filename);
    // For readers of a file that is there but that they refuse (the call answers its failure)
    // or read only in part (the rest is made): logs "file not read: <name> (<what>)" or
    // "file read in part: <name> (<what>)", naming the file as the caller was given it and
    // what was wrong with it, once per line for the whole run, as a missing file is said.
    // Any thread; the instance is not needed.
    static void noteFileNotRead(const std::string& filename, const std::string& what);
    static void noteFileReadInPart(const std::string& filename, const std::string& what);

    virtual void setPopupNotify(bool notify);
    virtual bool isPopupNotify();

    // A property-list dictionary as Values; empty when the file is missing or unreadable.
    virtual ValueMap getValueMapFromFile(const std::string& filename);
    // Writes a dictionary as a property list to fullPath exactly as given. Returns whether
    // the file was written.
    virtual bool writeToFile(ValueMap& dict, const std::string& fullPath);
    // A property-list array as Values; empty when the file is missing or unreadable.
    virtual ValueVector getValueVectorFromFile(const std::string& filename);

    // The lookup dictionary's replacement for a name, or the name itself.
    virtual std::string getNewFilename(const std::string& filename);

    // The full path of one candidate (search path + the name's directory + resolution
    // directory + base name), or "" when nothing is there.
    virtual std::string getPathForFilename(const std::string& filename,
                                           const std::string& resolutionDirectory,
                                           const std::string& searchPath);
    // directory + filename when that file exists, else "".
    virtual std::string getFullPathForDirectoryAndFilename(const std::string& directory,
                                                           const std::string& filename);

protected:
    FileUtils();

    // Puts the writable "Resources/" before the bundle and "ly/" before the plain
    // directory. Returns true.
    virtual bool init();

    virtual bool isFileExistInternal(const std::string& filePath) const = 0;

    ValueMap _filenameLookupDict;
    std::vector<std::string> _searchResolutionsOrderArray;
    std::vector<std::string> _searchPathArray;
    // Empty on the device, where it stands for the application bundle.
    std::string _defaultResRootPath;
    std::unordered_map<std::string, std::string> _fullPathCache;

    static FileUtils* s_sharedFileUtils;

private:
    // A relative name's full path: the cached one, else the first match in the search paths
    // × resolution directories (then cached); "" when the name is nowhere.
    std::string lookUpFullPath(const std::string& filename);
};

} // namespace lyra
