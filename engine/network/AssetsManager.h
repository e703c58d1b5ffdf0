// Keeps one downloadable resource package up to date.
//
// checkUpdate fetches a small version file and compares its text with the version recorded
// for the package; update then downloads the package (a zip archive) on a worker thread into
// a file beside the storage directory ("<storage>-package.zip"), unpacks it into a staging
// directory beside it too ("<storage>-unpacking"), moves it into the storage directory once
// every entry checked out, records the new version and puts the storage directory first in
// the file search paths. Every name inside the storage directory is the package's own
// (without a storage path the current directory holds the updater's files too, and a
// package naming them, however the name is spelled, is refused). A package refused for any
// reason changes nothing in the storage directory, and an installation is all or nothing,
// across a kill at any point: the files it replaces are kept aside ("<storage>-kept") until
// its last move succeeded, with a journal ("<storage>-install.txt") that the next start (the
// next manager of the storage directory, or its next update) finishes or rolls back. Every
// client of the storage directory (another process started on the same writable directory,
// another manager) takes its lock ("<storage>-lock", flock) first: a manager built while
// another holds it leaves that client's installation alone, and an update refused the lock
// reports CREATE_FILE at once, changing nothing. Nothing is written through a symbolic link
// at the storage directory or below it, and the directories made are writable by the owner
// only. What
// the updater keeps beside the storage directory (the package, the staging directory) is its
// own: a link found where the staging directory goes is removed as a link, one where the
// package goes is neither read nor written, and nothing is entered or emptied through one.
//
// The version file's text is recorded as it came; one the store could not keep whole (not
// UTF-8, or holding a zero byte) is refused (error NETWORK) rather than installed at every
// start.
// Errors, progress and success reach the delegate on the main thread of whichever director
// runs when they are posted, in the order they happened.
#pragma once

#include "2d/Node.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lyra {
class Scheduler;
}

namespace lyra::extension {

class AssetsManagerDelegateProtocol;

class AssetsManager : public Node
{
public:
    enum class ErrorCode
    {
        CREATE_FILE = 0,
        NETWORK = 1,
        NO_NEW_VERSION = 2,
        UNCOMPRESS = 3,
    };

    // The most a package may unpack to, all entries together: one whose entries declare more
    // is refused whole (error UNCOMPRESS) before anything is written, and the bytes actually
    // written are counted against it too, so that a small download cannot fill the disk.
    static constexpr uint64_t kMaxUnpackedSize = 1024ull * 1024ull * 1024ull;
    // Nothing announces the size of the version file or of the package, so each transfer
    // stops past a cap (error NETWORK) and what it wrote is deleted. The version file is a
    // short text; a package never needs more than it may unpack to, plus the archive's own
    // records.
    static constexpr uint64_t kMaxVersionFileSize = 64ull * 1024ull;
    static constexpr uint64_t kMaxPackageSize = kMaxUnpackedSize + 16ull * 1024ull * 1024ull;

    using ErrorCallback = std::function<void(int errorCode)>;
    using ProgressCallback = std::function<void(int percent)>;
    using SuccessCallback = std::function<void()>;

    // Null strings are taken as "". The storage path gains a trailing "/".
    AssetsManager(const char* packageUrl = nullptr, const char* versionFileUrl = nullptr,
                  const char* storagePath = nullptr);
    // Deletes the delegate when the manager owns it.
    ~AssetsManager() override;

    // A manager whose owned delegate forwards to the callbacks (empty ones are skipped);
    // autoreleased.
    static AssetsManager* create(const char* packageUrl, const char* versionFileUrl, const char* storagePath,
                                 ErrorCallback errorCallback, ProgressCallback progressCallback,
                                 SuccessCallback successCallback);

    // The version file's transfer, connecting included, stops after this many seconds (error
    // NETWORK), or after the connection time-out when that is longer.
    static constexpr unsigned kVersionCheckSeconds = 10;

    // True when the version file's text differs from the recorded version. Blocks the
    // calling thread for the transfer, at most kVersionCheckSeconds (or the connection
    // time-out). False at once, with nothing fetched and nothing reported, while an update's
    // worker runs.
    virtual bool checkUpdate();
    // Checks, then downloads and installs, all on a worker thread: returns at once, and the
    // results (NETWORK or NO_NEW_VERSION when the check fails, then those of the download)
    // reach the delegate as for checkUpdate. Does nothing while a worker runs.
    virtual void update();

    // The settings; those changed while an update runs apply from the next one.
    const char* getPackageUrl() const { return _packageUrl.c_str(); }
    void setPackageUrl(const char* packageUrl) { _packageUrl = packageUrl ? packageUrl : ""; }
    const char* getStoragePath() const { return _storagePath.c_str(); }
    void setStoragePath(const char* storagePath);
    const char* getVersionFileUrl() const { return _versionFileUrl.c_str(); }
    void setVersionFileUrl(const char* versionFileUrl) { _versionFileUrl = versionFileUrl ? versionFileUrl : ""; }

    // The version installed last ("" when none).
    std::string getVersion();
    // Forgets the installed version (without flushing the store).
    void deleteVersion();

    // A delegate the manager owns is deleted when another one is set.
    void setDelegate(AssetsManagerDelegateProtocol* delegate);
    AssetsManagerDelegateProtocol* getDelegate() const { return _delegate; }

    // Seconds for connecting; 0 keeps libcurl's default.
    void setConnectionTimeout(unsigned int timeout) { _connectionTimeout = timeout; }
    unsigned int getConnectionTimeout() const { return _connectionTimeout; }

    // Puts the storage path first in the file search paths (once: an earlier entry of the
    // same path is moved, not repeated).
    void setSearchPath();
    // Makes the directory (mode 0755 under the user's file-mode mask); true when it was made
    // or already existed.
    bool createDirectory(const char* path);

    // The user-default key: the prefix followed by the MurmurHash2 (seed 0) of the package
    // URL as a signed decimal number.
    static std::string keyWithHash(const char* prefix, const std::string& url);

protected:
    // The package and unpacking caps in force (kMaxPackageSize, kMaxUnpackedSize; a test may
    // lower them).
    uint64_t _maxPackageSize = kMaxPackageSize;
    uint64_t _maxUnpackedSize = kMaxUnpackedSize;
    // The version check's limit in milliseconds (kVersionCheckSeconds; a test may lower it).
    uint64_t _versionCheckLimitMs = kVersionCheckSeconds * 1000ull;

    // What an update works with: the settings as update() found them. A script may change
    // the settings while the worker runs; they apply from the next update. Written on the
    // main thread only while no worker runs (and at construction); read by the worker and by
    // the calls it posts.
    struct Job
    {
        std::string packageUrl;
        std::string storagePath;
    };
    Job _job;

    void checkStoragePath();
    // The check itself, on the calling thread, reporting its failures.
    bool checkVersion();
    // The version file's transfer into _version over a fresh handle kept for the package
    // download; false (logged) when it failed. Touches no engine state, so a worker may run it.
    bool fetchVersion(const std::string& url, unsigned int connectionTimeout);
    // Worker side: update's check with what it took from the main thread, then the rest.
    void checkThenDownload(std::string versionFileUrl, unsigned int connectionTimeout,
                           std::string recordedVersion);
    // The worker's steps, on _job.
    void downloadAndUncompress();
    bool downLoad();
    bool uncompress();
    bool createStorageDirectory();
    void removePackage();
    // Closes the worker's descriptor of the package, if open.
    void closePackage();
    // Moves the unpacked entries (names as the file system resolves the archive's) from the
    // staging directory into the job's storage directory, after checking that none would go
    // through a link.
    // All or nothing, across a kill at any point: see the journal in the source. False with
    // every installed file as it was (or, when even that failed, the journal left for the
    // next start).
    bool moveIn(const std::string& staging, const std::vector<std::string>& names);
    // Finishes an installation of the job's storage directory that was cut short once it was
    // committed, or rolls it back; true when there was one. Run at construction and before
    // each update, under the storage directory's lock: false, touching nothing, while another
    // client (another process, or another manager of this one) holds it.
    bool finishInterruptedInstall();
    // The same, with the lock already held.
    bool finishInterruptedInstallLocked();
    // Called as each entry is unpacked into the staging, after every piece written to it
    // (bytes: how many so far); nothing is done here. A test stops or kills the process there.
    virtual void entryUnpacking(const std::string& name, uint64_t bytes) {}
    // One rename of an installation (from below fromRoot to below toRoot, through no link).
    virtual bool moveFile(const std::string& fromRoot, const std::string& from, const std::string& toRoot,
                          const std::string& to);

private:
    friend struct AssetsManagerWorker;
    void postError(ErrorCode code, bool lastPost);
    void takeJob();
    static void putFirstInSearchPaths(const std::string& path);
    void releaseHandle();

    std::string _storagePath;
    std::string _version;
    std::string _packageUrl;
    std::string _versionFileUrl;
    std::string _downloadedVersion;
    void* _curl = nullptr;
    // The package as the worker downloaded or found it (-1 none): what is checked and
    // unpacked. The worker's alone.
    int _packageFd = -1;
    unsigned int _connectionTimeout = 0;
    AssetsManagerDelegateProtocol* _delegate = nullptr;
    std::atomic<bool> _isDownloading{false};
    bool _shouldDeleteDelegateWhenExit = false;
};

class AssetsManagerDelegateProtocol
{
public:
    virtual ~AssetsManagerDelegateProtocol() {}
    virtual void onError(AssetsManager::ErrorCode errorCode) {}
    virtual void onProgress(int percent) {}
    virtual void onSuccess() {}
};

} // namespace lyra::extension
