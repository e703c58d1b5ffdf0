// The engine's small persistent key-value store: booleans, integers, floats, doubles and
// strings under string keys, kept for the game host, the purchase code, the package
// updater and the scripts.
//
// Values live in the device's defaults store: an in-memory table, loaded from
// "UserDefault.plist" in the writable directory (FileUtils::getWritablePath) on first use,
// that serves every read at once. A value set reaches the disk without any call: a second
// of frames after the first change not yet written (the director's frames count it; changes
// made in the meantime go in the same write), and at the end of the run (the director's end,
// which the closed window and the runner's last frame come to, calls destroyInstance and then
// writeAtTheEnd). flush() writes at once. When the writable directory changes, pending values
// are first written to the old location and the table is reloaded from the new one.
//
// The scheduled write costs the frame only a copy of the values changed: it is done on a
// thread of its own (a write at a time), which takes the lock, reads the file afresh, merges
// and replaces it; its outcome is taken in at a later frame's end. A flush, a change of
// writable directory and the end write on the calling thread, after any write under way.
// No write waits for another process: while one holds the store's lock, the values stay
// pending (said once) and are written by a later turn of the schedule, a flush or the end.
//
// Other processes of the game (a second window, a relaunch while the old process runs) share
// the file. A write changes on the disk only the keys this process set since it last read the
// file: under a lock between processes ("UserDefault.plist.lock") it reads the file afresh,
// puts this process's values in, and replaces the file durably (a temporary beside it,
// synced and renamed; those of killed writers are removed). A key both processes set holds
// the value of the later write. At that write this process also takes the other processes'
// values of every key it did not set into its own table; between writes it sees the file as
// it last read it.
//
// Strings keep any bytes: text that the file's XML cannot give back byte for byte (not UTF-8,
// or holding a zero byte) is written as a <data> entry, which reads back as the same string.
// A key that is not UTF-8 text is refused with a line. A store file that does not parse is
// said in a line, kept beside the store as "UserDefault.plist.damaged-<time>" (a name no
// other copy has had), and its whole entries are read; the store is made again from them.
//
// An older release kept the values in an XML file, "UserDefault.xml" in the caches
// directory. The first get or set while that file exists reads it once and moves all its
// entries into the store (the first element of each name decides; one without text moves
// nothing), writes the store, and only then removes the file; a file whose root holds no
// entries is just removed. A move is not a set: a moved value only fills a key the store does
// not hold when it is written (under the store's lock), and a copy of the game whose move
// waited for another copy's lock, and finds the file gone by then (the other copy moved it),
// drops its moved values. A moved key keeps the file's text until it is first read, which
// converts it as the file's reader did (booleans: "true"; numbers: their leading decimal
// part) and stores the result where the store still holds that text; a set replaces it. New
// values are never written to the file. Moved values not written at the end are no loss: the
// file stays until a store holding them is on the disk. A broken or unreadable legacy file is
// logged once and ignored: it is left as it is and not read again until it changes (a
// get or set only looks whether it did, which costs a stat).
//
// The singleton has no state of its own; the store is process-wide. Main thread only (the
// writer's thread is the store's own). A forked copy of the process (a script that forks)
// neither waits for its parent's write under way nor holds its parent's lock of the store: its
// changes are its own, written by its own flush or end.
#pragma once

#include <string>

namespace lyra {

struct UnwrittenChanges;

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
    // at once and reaches the disk on the store's schedule, at the end of the run, or with
    // the next flush. A null key is ignored; a key that is not UTF-8 is refused with a line.
    void setBoolForKey(const char* pKey, bool value);
    void setIntegerForKey(const char* pKey, int value);
    void setFloatForKey(const char* pKey, float value);
    void setDoubleForKey(const char* pKey, double value);
    void setStringForKey(const char* pKey, const std::string& value);

    // Writes this process's changes to the store in the writable directory now. True once every
    // value set is on the disk (the file and its directory's entry synced); false when they
    // could not be written (another process holds the store's lock, the disk is full...): said
    // in a line, and the changes stay to be written by the schedule, a later flush or the end.
    bool flush();

    // Fixes the legacy file path if not yet done; creates the singleton on first use.
    static UserDefault* getInstance();
    static UserDefault* sharedUserDefault();
    // Writes the changes not yet on the disk (never waiting for another process's lock: what
    // cannot be written stays pending), then deletes the singleton.
    static void destroyInstance();

    // The end of the run's writer of the store (KeptFileChanges.h, writeKeptChangesAtTheEnd):
    // true once nothing set is left that the store file does not hold (a value not written that
    // the file holds already, as read now, is no loss), or false with the store, how many values
    // the file does not hold and why in `left`. Needs no file utilities.
    static bool writeAtTheEnd(UnwrittenChanges& left);

    // Called by the director after each frame with its time step: counts toward the write of
    // pending changes. Costs nothing when there are none.
    static void directorFrameEnded(float seconds);

    // True when the store file exists.
    static bool isXMLFileExist();
    // The store file: the writable directory's "UserDefault.plist".
    static const std::string& getXMLFilePath();

    // Called with "store written" once the store holding the legacy file's entries is on the
    // disk, just before the file is removed, and with "legacy file removed" after (tests stop
    // a process there). Null: none.
    static void setLegacyMoveHookForTesting(void (*hook)(const char* step));

    // Called on the thread that writes the store, at the start of each write (the scheduled
    // ones on the writer's thread, a flush on its caller's). Null: none.
    static void setWriteHookForTesting(void (*hook)());
    // Called on the thread that writes the store once it holds the store's lock, before it reads
    // the file. Null: none.
    static void setLockedWriteHookForTesting(void (*hook)());

    // The directory the legacy file is looked for in; the default is $XDG_CACHE_HOME/lyra
    // or ~/.cache/lyra. Setting it (empty restores the default) makes the next getInstance
    // fix the legacy path anew.
    static void setCachesDirectory(const std::string& directory);

private:
    UserDefault();
    ~UserDefault();

    static UserDefault* s_userDefault;
};

} // namespace lyra
