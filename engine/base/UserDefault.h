// The engine's small persistent key-value store: booleans, integers, floats, doubles and
// strings under string keys, kept for the game host, the purchase code, the package
// updater and the scripts.
//
// Values live in the device's defaults store: an in-memory table, loaded from
// "UserDefault.plist" in the writable directory (FileUtils::getWritablePath) on first use,
// that serves every read at once and is written back by flush(). When the writable
// directory changes, pending values are first written to the old location and the table
// is reloaded from the new one.
//
// An older release kept the values in an XML file, "UserDefault.xml" in the caches
// directory. The first get or set while that file exists reads it once and moves all its
// entries into the store (the first element of each name decides; one without text moves
// nothing), writes the store, and only then removes the file; a file whose root holds no
// entries is just removed. A moved key keeps the file's text until it is first read, which
// converts it as the file's reader did (booleans: "true"; numbers: their leading decimal
// part) and stores the result; a set replaces it. New values are never written to the file.
// A broken or unreadable legacy file is logged and ignored.
//
// The singleton has no state of its own; the store is process-wide. Main thread only.
#pragma once

#include <string>

namespace lyra {

class UserDefault
{
public:
    // The getters answer the default (false, 0, 0.0 or "" when not given) for a missing or
    // null key; a stored value of another kind is converted.
    bool getBoolForKey(const char* pKey);
    bool getBoolForKey(const char* pKey, bool defaultValue);
    int getIntegerForKey(const char* pKey);
    int getIntegerForKey(const char* pKey, int defaultValue);
    float getFloatForKey(const char* pKey);
    float getFloatForKey(const char* pKey, float defaultValue);
    double getDoubleForKey(const char* pKey);
    double getDoubleForKey(const char* pKey, double defaultValue);
    std::string getStringForKey(const char* pKey);
    std::string getStringForKey(const char* pKey, const std::string& defaultValue);

    // Remove the key's legacy entry (if any), then store the value; it is visible to reads
    // at once and reaches the disk with the next flush. A null key is ignored.
    void setBoolForKey(const char* pKey, bool value);
    void setIntegerForKey(const char* pKey, int value);
    void setFloatForKey(const char* pKey, float value);
    void setDoubleForKey(const char* pKey, double value);
    void setStringForKey(const char* pKey, const std::string& value);

    // Writes the store to the writable directory. Failures are not reported to callers.
    void flush();

    // Fixes the legacy file path if not yet done; creates the singleton on first use.
    static UserDefault* getInstance();
    static UserDefault* sharedUserDefault();
    static void destroyInstance();

    // True when the legacy file can be opened for reading.
    static bool isXMLFileExist();
    // The legacy file: the caches directory followed by "/UserDefault.xml".
    static const std::string& getXMLFilePath();

    // Called with "store written" once the store holding the legacy file's entries is on the
    // disk, just before the file is removed, and with "legacy file removed" after (tests stop
    // a process there). Null: none.
    static void setLegacyMoveHookForTesting(void (*hook)(const char* step));

    // The directory the legacy file is looked for in; the default is $XDG_CACHE_HOME/lyra
    // or ~/.cache/lyra. Setting it (empty restores the default) makes the next getInstance
    // fix the legacy path anew.
    static void setCachesDirectory(const std::string& directory);

private:
    UserDefault();
    ~UserDefault();

    static UserDefault* s_userDefault;
    static std::string s_filePath;
    static bool s_isFilePathInitialized;
};

} // namespace lyra
