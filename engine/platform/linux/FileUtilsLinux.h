// The device's file utilities on Linux: where the application bundle and the writable
// directory are, whether a file exists, and property lists as Values.
//
// The bundle is a directory standing in for the application bundle (default
// "samples/demo" under the working directory); the writable directory defaults to one of
// the bundle's own, $XDG_DATA_HOME/lyra/<bundle directory's name>-<8 hex digits of a digest
// of its absolute path>/ (~/.local/share when XDG_DATA_HOME is not set), and is created
// when first asked for. Both
// are process-wide settings taken from the command line (--bundle DIR, --writable DIR) or
// set from code; they are read on every call, so set them before FileUtils::getInstance
// builds its search paths. Every path the device resolves to is absolute.
//
// Property lists are XML (see PlistObject); the four conversion functions below apply the
// engine's type tables between those objects and Values.
#pragma once

#include "platform/FileUtils.h"
#include "platform/linux/PlistObject.h"

#include <string>

namespace lyra {

class FileUtilsLinux : public FileUtils
{
public:
    FileUtilsLinux();
    ~FileUtilsLinux() override;

    // The bundle directory; a relative one is taken from the current working directory.
    // An empty one restores the default.
    static void setBundleDirectory(const std::string& directory);
    // Absolute, ending with "/".
    static std::string getBundleDirectory();
    // The writable directory; a relative one is taken from the current working directory.
    // An empty one restores the default.
    static void setWritableDirectory(const std::string& directory);
    // The writable directory as set, or the bundle's default; absolute, ending with "/".
    // Not created.
    static std::string getWritableDirectory();
    // Takes "--bundle DIR", "--writable DIR" (or "--bundle=DIR", "--writable=DIR") from the
    // arguments and ignores the others. Returns false, changing nothing for that option,
    // when an option has no value.
    static bool applyCommandLine(int argc, const char* const* argv);

    // The writable directory with a trailing "/"; created (with its parents) when missing.
    std::string getWritablePath() const override;
    ValueMap getValueMapFromFile(const std::string& filename) override;
    // Entries whose value cannot be represented (NONE, BYTE, INT_KEY_MAP, text that is not
    // UTF-8) are left out. Returns whether the file was written; on failure an existing
    // file is left untouched.
    bool writeToFile(ValueMap& dict, const std::string& fullPath) override;
    ValueVector getValueVectorFromFile(const std::string& filename) override;
    // An absolute directory: directory + filename when that exists; a relative one: the
    // bundle's file in that directory (empty: the bundle's root); else "".
    std::string getFullPathForDirectoryAndFilename(const std::string& directory,
                                                   const std::string& filename) override;

protected:
    // Absolute paths are tested on the file system, relative ones inside the bundle.
    bool isFileExistInternal(const std::string& filePath) const override;
};

// Reading direction: stores the converted value under the key's text, replacing an earlier
// entry. A key that is not a string reports "The key should be a string!" and its text is
// used all the same. Dates, data blocks and unknown elements are left out.
void addValueToDict(const PlistObject& key, const PlistObject& value, ValueMap& dict);
// Reading direction: appends the converted value; objects without a Value form are skipped.
void addItemToArray(const PlistObject& item, ValueVector& array);
// Writing direction: sets the converted object under the key. NONE, BYTE and INT_KEY_MAP
// values, and keys or strings that are not UTF-8, are left out.
void addObjectToNSDict(const std::string& key, const Value& value, PlistObject& dict);
// Writing direction: appends the converted object, with the same omissions.
void addObjectToNSArray(const Value& value, PlistObject& array);

} // namespace lyra
