#include "network/AssetsManager.h"

#include "network/CurlCloseOnExec.h"
#include "network/CurlTlsTrust.h"
#include "network/WorkerThreadState.h"
#include "network/UpdateFiles.h"

#include "base/ConvertUTF.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "base/UserDefault.h"
#include "base/unzip.h"
#include "platform/FileUtils.h"

#include <curl/curl.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

namespace lyra::extension {

namespace {

constexpr const char* KEY_OF_VERSION = "current-version-code";
constexpr const char* KEY_OF_DOWNLOADED_VERSION = "downloaded-version-code";
constexpr unsigned int BUFFER_SIZE = 8192;
constexpr unsigned int MAX_FILENAME = 512;
constexpr long LOW_SPEED_LIMIT = 1;
constexpr long LOW_SPEED_TIME = 5;

// One value for the whole process: the percentage reported last by any manager.
std::atomic<int> s_lastPercent{0};

uint32_t murmurHash2(const unsigned char* data, size_t len, uint32_t seed)
{
    const uint32_t m = 0x5bd1e995;
    const int r = 24;
    uint32_t h = seed ^ static_cast<uint32_t>(len);
    while (len >= 4) {
        uint32_t k = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                     static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        len -= 4;
    }
    switch (len) {
    case 3:
        h ^= static_cast<uint32_t>(data[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= static_cast<uint32_t>(data[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= data[0];
        h *= m;
        break;
    default:
        break;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

size_t getVersionCode(void* ptr, size_t size, size_t nmemb, void* userdata)
{
    auto* version = static_cast<std::string*>(userdata);
    const size_t length = size * nmemb;
    if (length > AssetsManager::kMaxVersionFileSize - version->size()) {
        return 0; // past the cap: the transfer fails
    }
    version->append(static_cast<char*>(ptr), length);
    return length;
}

// The package file and the bytes it took so far.
struct PackageSink
{
    int fd = -1;
    uint64_t received = 0;
    uint64_t limit = 0;
};

size_t downLoadPackage(void* ptr, size_t size, size_t nmemb, void* userdata)
{
    auto* sink = static_cast<PackageSink*>(userdata);
    const size_t length = size * nmemb;
    if (length > sink->limit - sink->received) {
        return 0; // past the cap: the transfer fails
    }
    size_t written = 0;
    while (written < length) {
        const ssize_t now = ::write(sink->fd, static_cast<const char*>(ptr) + written, length - written);
        if (now < 0 && errno == EINTR) {
            continue;
        }
        if (now <= 0) {
            break; // a short write aborts the transfer
        }
        written += static_cast<size_t>(now);
    }
    sink->received += written;
    return written;
}

// The updater's own files lie beside the storage directory, never in it, so that no entry of
// a package (always a name inside the storage directory) can be one of them: unpacking goes
// to a staging directory whose contents are moved in only once the whole package checked
// out, and the package is downloaded to a file next to it. Without a storage path (or with
// one naming no directory of its own, as "." does) the package unpacks into the directory
// that holds them too: entries naming them are refused (collidesWithOwnFiles).
//
// They, and the storage directory itself, are reached below the directory holding the
// storage directory (the writable directory, as a game names its storage), which is taken as
// the platform's: every name below it is entered without following a link, so a link
// planted where the storage directory, the staging directory or the package goes is never
// written, emptied or entered through.
struct OwnPlaces
{
    std::string root;
    // The storage directory as a name below root (root itself when it has no name of its own).
    std::string storage;
    std::string staging;
    std::string package;
    // The installed files an installation replaces, kept until its last move succeeded, and
    // its journal.
    std::string kept;
    std::string journal;
    // The lock file every client of the storage directory takes before touching any of it.
    std::string lock;

    // Where an entry of a package is installed.
    std::string installed(const std::string& name) const
    {
        return (storage == "/" ? storage : storage + "/") + name;
    }
};

OwnPlaces ownPlacesFor(const std::string& storagePath)
{
    std::string storage = std::filesystem::path(storagePath).lexically_normal().string();
    while (storage.size() > 1 && storage.back() == '/') {
        storage.pop_back();
    }
    const std::string leaf = std::filesystem::path(storage).filename().string();
    if (storage.empty() || storage == "/" || leaf == "." || leaf == "..") {
        const std::string inside = storage.empty() ? "." : storage;
        const std::string prefix = inside == "/" ? "/" : inside + "/";
        return {inside,
                inside,
                prefix + "lyra-update-unpacking",
                prefix + "lyra-update-package.zip",
                prefix + "lyra-update-kept",
                prefix + "lyra-update-install.txt",
                prefix + "lyra-update-lock"};
    }
    const size_t slash = storage.rfind('/');
    std::string root = slash == std::string::npos ? "." : slash == 0 ? "/" : storage.substr(0, slash);
    if (slash == std::string::npos) {
        storage = "./" + storage;
    }
    return {root,
            storage,
            storage + "-unpacking",
            storage + "-package.zip",
            storage + "-kept",
            storage + "-install.txt",
            storage + "-lock"};
}

std::string packagePathFor(const std::string& storagePath)
{
    return ownPlacesFor(storagePath).package;
}

// A path as the file system resolves it, lexically: no "." component, no repeated or trailing
// slash. Entries never hold "..", so nothing else changes where a name leads.
std::string resolvedName(const std::string& path)
{
    std::string resolved = std::filesystem::path(path).lexically_normal().string();
    while (resolved.size() > 1 && resolved.back() == '/') {
        resolved.pop_back();
    }
    return resolved == "." ? std::string() : resolved;
}

// Whether the entry, unpacked into the storage directory, would be one of the updater's own
// files or lie beneath them, compared as the file system resolves both names.
bool collidesWithOwnFiles(const std::string& storagePath, const std::string& name)
{
    const OwnPlaces own = ownPlacesFor(storagePath);
    const std::string path = resolvedName((storagePath.empty() ? "./" : storagePath) + name);
    auto within = [&path](const std::string& ownPath) {
        const std::string resolved = resolvedName(ownPath);
        return path == resolved || (path.size() > resolved.size() && path.compare(0, resolved.size(), resolved) == 0 &&
                                    path[resolved.size()] == '/');
    };
    return within(own.staging) || within(own.package) || within(own.kept) || within(own.journal) ||
           within(own.lock);
}

// An entry may only name a place inside the storage directory: no absolute name, no ".."
// component, no backslash separators that another reader might take as directories. Nor
// any control character: the journal holds one name a line, and a name with a line break
// in it would read back as other names, so that an installation cut short could be neither
// finished nor rolled back.
bool holdsControlCharacter(const char* name)
{
    for (const char* c = name; *c; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) {
            return true;
        }
    }
    return false;
}

bool isSafeEntryName(const char* name)
{
    if (!name[0] || name[0] == '/' || std::strchr(name, '\\') || holdsControlCharacter(name)) {
        return false;
    }
    const char* component = name;
    for (;;) {
        const char* end = std::strchr(component, '/');
        const size_t len = end ? static_cast<size_t>(end - component) : std::strlen(component);
        if (len == 2 && component[0] == '.' && component[1] == '.') {
            return false;
        }
        if (!end) {
            return true;
        }
        component = end + 1;
    }
}

bool keptWholeByTheStore(const std::string& text)
{
    const auto* start = reinterpret_cast<const llvm::UTF8*>(text.data());
    return text.find('\0') == std::string::npos && llvm::isLegalUTF8String(start, start + text.size());
}

// A status outside 2xx is a failed transfer; transfers without HTTP (status 0) are not judged.
bool statusAccepted(CURL* curl)
{
    long code = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) {
        return false;
    }
    return code == 0 || (code >= 200 && code < 300);
}

class ForwardingDelegate : public AssetsManagerDelegateProtocol
{
public:
    ForwardingDelegate(AssetsManager::ErrorCallback error, AssetsManager::ProgressCallback progress,
                       AssetsManager::SuccessCallback success)
        : _error(std::move(error)), _progress(std::move(progress)), _success(std::move(success))
    {
    }
    void onError(AssetsManager::ErrorCode code) override
    {
        if (_error) {
            _error(static_cast<int>(code));
        }
    }
    void onProgress(int percent) override
    {
        if (_progress) {
            _progress(percent);
        }
    }
    void onSuccess() override
    {
        if (_success) {
            _success();
        }
    }

private:
    AssetsManager::ErrorCallback _error;
    AssetsManager::ProgressCallback _progress;
    AssetsManager::SuccessCallback _success;
};

// An installation is all or nothing, across a kill at any point. The unpacked package waits
// in the staging directory; the journal is written (atomically) before the first move and
// names every file: "+ name" replaces an installed file, "* name" is new. Each installed file
// is renamed aside into the kept directory, then the staged one into its place. Once the last
// move succeeded the journal's first line becomes "installed", the commit point; then the
// kept files and the journal go. A failure before it puts every kept file back and takes out
// what was added; a journal found at the next start is finished when committed and rolled
// back otherwise. Renames alone, so nothing needs room once the staging is complete.
constexpr const char* kJournalInstalling = "installing";
constexpr const char* kJournalInstalled = "installed";

struct JournalStep
{
    char kind;
    std::string name;
};

std::string journalText(const char* state, const std::vector<JournalStep>& steps)
{
    std::string text = std::string(state) + "\n";
    for (const JournalStep& step : steps) {
        text += std::string(1, step.kind) + " " + step.name + "\n";
    }
    return text;
}

// Written beside its place, synced and renamed in: a reader, even after a power loss, sees
// the old text or the new one.
bool writeJournal(const OwnPlaces& own, const std::string& text)
{
    return network::update_files::replaceDurably(own.root, own.journal + ".part", own.journal, text);
}

// False when the text is not a journal this updater wrote: nothing in it is acted on.
bool parseJournal(const std::string& text, std::string* state, std::vector<JournalStep>* steps)
{
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            return false; // cut short: never renamed in
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            *state = line;
            first = false;
            if (line != kJournalInstalling && line != kJournalInstalled) {
                return false;
            }
            continue;
        }
        if (line.size() < 3 || (line[0] != '+' && line[0] != '*') || line[1] != ' ' ||
            !isSafeEntryName(line.substr(2).c_str()) || resolvedName(line.substr(2)) != line.substr(2)) {
            return false;
        }
        steps->push_back({line[0], line.substr(2)});
    }
    return !first;
}

std::string readJournal(const OwnPlaces& own, bool* found)
{
    const int fd = network::update_files::openForReading(own.root, own.journal);
    *found = fd >= 0;
    std::string text;
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (16u << 20);) {
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

bool presentAt(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Puts the installed files back as they were before the installation: what was added goes,
// what was kept aside returns. True when nothing of the installation is left in storage.
bool rollBackSteps(const OwnPlaces& own, const std::vector<JournalStep>& steps)
{
    namespace files = network::update_files;
    bool restored = true;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const std::string installed = own.installed(step->name);
        const std::string staged = own.staging + "/" + step->name;
        const std::string kept = own.kept + "/" + step->name;
        // Moved in when the staging no longer holds it.
        const bool movedIn = !presentAt(staged);
        if (step->kind == '*') {
            if (movedIn) {
                restored = files::remove(own.root, installed) && restored;
            }
        } else if (presentAt(kept)) {
            restored = files::rename(own.root, kept, own.root, installed) && restored;
        }
    }
    return restored;
}

void finishJournal(const OwnPlaces& own)
{
    namespace files = network::update_files;
    files::removeTree(own.root, own.kept);
    files::remove(own.root, own.journal);
}

// The storage directory is entered below root without following a link; one standing there
// is named in the log, and nothing of it is touched.
bool storageIsNoLink(const OwnPlaces& own)
{
    struct stat info;
    if (own.storage == own.root || ::lstat(own.storage.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return true;
    }
    lyra::log("AssetsManager: refused the storage directory %s: a link stands there", own.storage.c_str());
    return false;
}

// Every client of a storage directory takes its lock before it touches an installation: one
// that finds it held leaves the storage to the live client that holds it.
network::update_files::InstallLock lockStorage(const OwnPlaces& own)
{
    network::update_files::InstallLock lock = network::update_files::InstallLock::take(own.root, own.lock);
    if (lock.busy()) {
        lyra::log("AssetsManager: another client is updating %s: it is left to that client",
                  own.storage.c_str());
    }
    return lock;
}

} // namespace

AssetsManager::AssetsManager(const char* packageUrl, const char* versionFileUrl, const char* storagePath)
    : _storagePath(storagePath ? storagePath : ""),
      _packageUrl(packageUrl ? packageUrl : ""),
      _versionFileUrl(versionFileUrl ? versionFileUrl : "")
{
    checkStoragePath();
    takeJob();
    // A start after a kill mid-installation: the storage directory is made whole first (unless
    // another live client is installing into it: that installation is its own).
    finishInterruptedInstall();
}

AssetsManager::~AssetsManager()
{
    releaseHandle();
    closePackage();
    if (_shouldDeleteDelegateWhenExit) {
        AssetsManagerDelegateProtocol* delegate = _delegate;
        _delegate = nullptr;
        delete delegate;
    }
}

AssetsManager* AssetsManager::create(const char* packageUrl, const char* versionFileUrl, const char* storagePath,
                                     ErrorCallback errorCallback, ProgressCallback progressCallback,
                                     SuccessCallback successCallback)
{
    auto* manager = new AssetsManager(packageUrl, versionFileUrl, storagePath);
    manager->setDelegate(new ForwardingDelegate(std::move(errorCallback), std::move(progressCallback),
                                                std::move(successCallback)));
    manager->_shouldDeleteDelegateWhenExit = true;
    manager->autorelease();
    return manager;
}

void AssetsManager::checkStoragePath()
{
    if (!_storagePath.empty() && _storagePath.back() != '/') {
        _storagePath += '/';
    }
}

void AssetsManager::takeJob()
{
    _job.packageUrl = _packageUrl;
    _job.storagePath = _storagePath;
}

void AssetsManager::setStoragePath(const char* storagePath)
{
    _storagePath = storagePath ? storagePath : "";
    checkStoragePath();
}

void AssetsManager::setDelegate(AssetsManagerDelegateProtocol* delegate)
{
    if (_shouldDeleteDelegateWhenExit && _delegate != delegate) {
        AssetsManagerDelegateProtocol* owned = _delegate;
        _delegate = nullptr;
        _shouldDeleteDelegateWhenExit = false;
        delete owned;
    }
    _delegate = delegate;
}

std::string AssetsManager::keyWithHash(const char* prefix, const std::string& url)
{
    const auto hash = static_cast<int32_t>(
        murmurHash2(reinterpret_cast<const unsigned char*>(url.data()), url.size(), 0));
    char buf[256];
    std::snprintf(buf, sizeof(buf), "%s%zd", prefix, static_cast<ssize_t>(hash));
    return buf;
}

std::string AssetsManager::getVersion()
{
    return UserDefault::getInstance()->getStringForKey(keyWithHash(KEY_OF_VERSION, _packageUrl).c_str());
}

void AssetsManager::deleteVersion()
{
    UserDefault::getInstance()->setStringForKey(keyWithHash(KEY_OF_VERSION, _packageUrl).c_str(), "");
}

void AssetsManager::releaseHandle()
{
    if (_curl) {
        curl_easy_cleanup(static_cast<CURL*>(_curl));
        _curl = nullptr;
    }
}

void AssetsManager::postError(ErrorCode code, bool lastPost)
{
    if (!lastPost) {
        // From the main thread (checkUpdate): the call keeps the manager alive on its own.
        retain();
    }
    Scheduler::performFunctionInMainThread([this, code, lastPost] {
        if (lastPost) {
            _isDownloading = false;
        }
        if (_delegate) {
            _delegate->onError(code);
        }
        release();
    });
}

bool AssetsManager::checkUpdate()
{
    // While a worker runs it owns the transfer handle, which a check would replace under it.
    if (_isDownloading) {
        lyra::log("AssetsManager: an update is running, no check now");
        return false;
    }
    return checkVersion();
}

bool AssetsManager::fetchVersion(const std::string& url, unsigned int connectionTimeout)
{
    releaseHandle();
    CURL* curl = curl_easy_init();
    if (!curl) {
        lyra::log("AssetsManager: can not init curl");
        return false;
    }
    _curl = curl;

    _version.clear();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    network::detail::verifyTlsPeers(curl);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, getVersionCode);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &_version);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxVersionFileSize));
    if (connectionTimeout) {
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectionTimeout));
    }
    // A server trickling its answer passes the speed limit below: the whole transfer is
    // bounded too, so that checkUpdate's wait has an end. A longer connection time-out the
    // script asked for is kept.
    const uint64_t limitMs = std::max<uint64_t>(_versionCheckLimitMs, uint64_t{connectionTimeout} * 1000u);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limitMs));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_LIMIT);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, LOW_SPEED_TIME);
    // The package download goes on with this handle and keeps the setting.
    network::detail::openSocketsCloseOnExec(curl);
    const CURLcode res = curl_easy_perform(curl);
    network::detail::releaseWorkerCryptoState();
    // The store keeps only well-formed UTF-8, and that only up to a zero byte: another version
    // would be recorded than the next check compares, and installed again at every start.
    const bool malformed = res == CURLE_OK && !keptWholeByTheStore(_version);
    if (res != CURLE_OK || !statusAccepted(curl) || malformed) {
        _version.clear();
        _version.shrink_to_fit();
        if (malformed) {
            lyra::log("AssetsManager: refused the version file: its text is no UTF-8 or holds a zero byte");
        } else {
            lyra::log("AssetsManager: can not get version file content, error code is %d", static_cast<int>(res));
        }
        releaseHandle();
        return false;
    }
    // The version is not needed again until the transfer that follows, if any.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 0L);
    return true;
}

bool AssetsManager::checkVersion()
{
    if (_versionFileUrl.empty()) {
        return false;
    }
    if (!fetchVersion(_versionFileUrl, _connectionTimeout)) {
        postError(ErrorCode::NETWORK, false);
        return false;
    }
    const std::string recordedVersion =
        UserDefault::getInstance()->getStringForKey(keyWithHash(KEY_OF_VERSION, _packageUrl).c_str());
    if (recordedVersion == _version) {
        postError(ErrorCode::NO_NEW_VERSION, false);
        lyra::log("AssetsManager: there is not new version");
        releaseHandle();
        setSearchPath();
        return false;
    }
    lyra::log("AssetsManager: there is a new version: %s", _version.c_str());
    return true;
}

void AssetsManager::update()
{
    if (_isDownloading) {
        return;
    }
    if (_versionFileUrl.empty() || _packageUrl.empty() || _packageUrl.find(".zip") == std::string::npos) {
        lyra::log("AssetsManager: no version file url, or no package url, or the package is not a zip file");
        return;
    }
    _isDownloading = true;
    // What the worker needs of the main thread's state is taken now: the settings may change
    // while it runs, and the user defaults are the main thread's.
    takeJob();
    UserDefault* defaults = UserDefault::getInstance();
    const std::string recordedVersion =
        defaults->getStringForKey(keyWithHash(KEY_OF_VERSION, _job.packageUrl).c_str());
    _downloadedVersion =
        defaults->getStringForKey(keyWithHash(KEY_OF_DOWNLOADED_VERSION, _job.packageUrl).c_str());

    // The worker's reference: dropped by its last posted call, so neither the worker nor its
    // calls ever reach a destroyed manager.
    retain();
    std::thread(&AssetsManager::checkThenDownload, this, _versionFileUrl, _connectionTimeout, recordedVersion)
        .detach();
}

void AssetsManager::checkThenDownload(std::string versionFileUrl, unsigned int connectionTimeout,
                                      std::string recordedVersion)
{
    // The version file is fetched here, not on the main thread: a slow server would stop
    // every frame for as long as it liked.
    if (!fetchVersion(versionFileUrl, connectionTimeout)) {
        postError(ErrorCode::NETWORK, true);
        return;
    }
    if (recordedVersion == _version) {
        lyra::log("AssetsManager: there is not new version");
        releaseHandle();
        Scheduler::performFunctionInMainThread([this] {
            putFirstInSearchPaths(_job.storagePath);
            _isDownloading = false;
            if (_delegate) {
                _delegate->onError(ErrorCode::NO_NEW_VERSION);
            }
            release();
        });
        return;
    }
    lyra::log("AssetsManager: there is a new version: %s", _version.c_str());
    downloadAndUncompress();
}

void AssetsManager::downloadAndUncompress()
{
    // A package recorded as downloaded but gone (or kept where an earlier version of the
    // updater put it) is fetched again; so is one whose place holds a link, which is never read.
    // The package is unpacked from the file it was downloaded into, or, when it was kept from
    // an earlier run, from the file opened here and checked on its descriptor: never from what
    // its name leads to later, which another program may have changed meanwhile.
    // Another client of the same storage directory (the game started twice, another process's
    // manager) may be downloading or installing: nothing of the storage is touched while it
    // does. Refused rather than waited for, so that the outcome comes at once.
    const OwnPlaces own = ownPlacesFor(_job.storagePath);
    network::update_files::InstallLock lock = lockStorage(own);
    if (!lock.held()) {
        lyra::log("AssetsManager: the update of %s is refused: its lock cannot be taken",
                  own.storage.c_str());
        releaseHandle();
        postError(ErrorCode::CREATE_FILE, true);
        return;
    }
    finishInterruptedInstallLocked();
    closePackage();
    if (_downloadedVersion == _version) {
        _packageFd = network::update_files::openForReading(own.root, own.package);
    }
    if (_packageFd < 0) {
        if (!downLoad()) {
            return; // the failure was posted as the last call
        }
        const std::string version = _version;
        // Every post goes to whichever director runs when it is made (or waits for the next):
        // the one that ran at the start may have ended meanwhile.
        Scheduler::performFunctionInMainThread([this, version] {
            UserDefault* defaults = UserDefault::getInstance();
            defaults->setStringForKey(keyWithHash(KEY_OF_DOWNLOADED_VERSION, _job.packageUrl).c_str(), version);
            defaults->flush();
        });
    } else {
        releaseHandle();
    }

    const bool unpacked = uncompress();
    closePackage();
    lock.release();
    if (!unpacked) {
        // A package that cannot be unpacked is not kept: the record goes and the next check
        // downloads it again instead of failing on the same file forever.
        Scheduler::performFunctionInMainThread([this] {
            UserDefault* defaults = UserDefault::getInstance();
            defaults->setStringForKey(keyWithHash(KEY_OF_DOWNLOADED_VERSION, _job.packageUrl).c_str(), "");
            defaults->flush();
            removePackage();
            _isDownloading = false;
            if (_delegate) {
                _delegate->onError(ErrorCode::UNCOMPRESS);
            }
            release();
        });
        return;
    }

    Scheduler::performFunctionInMainThread([this] {
        UserDefault* defaults = UserDefault::getInstance();
        defaults->setStringForKey(keyWithHash(KEY_OF_VERSION, _job.packageUrl).c_str(), _version);
        defaults->setStringForKey(keyWithHash(KEY_OF_DOWNLOADED_VERSION, _job.packageUrl).c_str(), "");
        defaults->flush();
        putFirstInSearchPaths(_job.storagePath);
        removePackage();
        _isDownloading = false;
        if (_delegate) {
            _delegate->onSuccess();
        }
        release();
    });
}

namespace {

int assetsManagerProgressFunc(void* ptr, curl_off_t totalToDownload, curl_off_t nowDownloaded, curl_off_t,
                              curl_off_t)
{
    auto* manager = static_cast<AssetsManager*>(ptr);
    int percent = 0;
    if (totalToDownload > 0) {
        percent = static_cast<int>(static_cast<double>(nowDownloaded) / static_cast<double>(totalToDownload) * 100);
        percent = std::clamp(percent, 0, 100);
    }
    if (s_lastPercent.exchange(percent) != percent) {
        Scheduler::performFunctionInMainThread([manager, percent] {
            if (AssetsManagerDelegateProtocol* delegate = manager->getDelegate()) {
                delegate->onProgress(percent);
            }
        });
    }
    return 0;
}

} // namespace

bool AssetsManager::createStorageDirectory()
{
    // Every missing directory on the way, so a fresh writable directory works; the storage
    // directory itself is made below the directory holding it, through no link.
    const OwnPlaces own = ownPlacesFor(_job.storagePath);
    if (own.storage != own.root) {
        return storageIsNoLink(own) && network::update_files::makeDirectories(own.root, own.storage);
    }
    for (size_t slash = _job.storagePath.find('/', 1); slash != std::string::npos;
         slash = _job.storagePath.find('/', slash + 1)) {
        if (!createDirectory(_job.storagePath.substr(0, slash).c_str())) {
            return false;
        }
    }
    return true;
}

void AssetsManager::removePackage()
{
    // Posted after the worker let go of the storage: another client that took it since may be
    // downloading into the same place.
    const OwnPlaces own = ownPlacesFor(_job.storagePath);
    const network::update_files::InstallLock lock = lockStorage(own);
    if (lock.held()) {
        network::update_files::remove(own.root, own.package);
    }
}

void AssetsManager::closePackage()
{
    if (_packageFd >= 0) {
        ::close(_packageFd);
        _packageFd = -1;
    }
}

bool AssetsManager::downLoad()
{
    namespace files = network::update_files;
    const OwnPlaces own = ownPlacesFor(_job.storagePath);
    // Downloaded beside the package's place, under a name of this process's own, and renamed
    // in only once whole and synced: a kill mid-transfer never leaves a cut package at the
    // name a later start unpacks from. What killed transfers left there goes first.
    // Something else than a file standing at the package's place (a link, a FIFO) is not
    // the updater's, and is refused rather than replaced.
    struct stat standing;
    if (::lstat(own.package.c_str(), &standing) == 0 && !S_ISREG(standing.st_mode)) {
        lyra::log("AssetsManager: refused the package's place %s: something else than a file stands there",
                  own.package.c_str());
        releaseHandle();
        postError(ErrorCode::CREATE_FILE, true);
        return false;
    }
    files::removeDeadAsides(own.root, own.package, ".part");
    const std::string outFileName = files::ownAside(own.package, ".part");
    // Opened for reading too: unpacking reads back this very file.
    const int fd = createStorageDirectory() ? files::openForUpdate(own.root, outFileName) : -1;
    if (fd < 0) {
        lyra::log("AssetsManager: can not create file %s", outFileName.c_str());
        releaseHandle();
        postError(ErrorCode::CREATE_FILE, true);
        return false;
    }

    auto* curl = static_cast<CURL*>(_curl);
    PackageSink sink;
    sink.fd = fd;
    sink.limit = _maxPackageSize;
    curl_easy_setopt(curl, CURLOPT_URL, _job.packageUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, downLoadPackage);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // An announced length past the cap is refused before a byte is written.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(_maxPackageSize));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, assetsManagerProgressFunc);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_LIMIT);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, LOW_SPEED_TIME);
    const CURLcode res = curl_easy_perform(curl);
    network::detail::releaseWorkerCryptoState();
    const bool accepted = res == CURLE_OK && statusAccepted(curl);
    releaseHandle();
    if (!accepted) {
        ::close(fd);
        lyra::log("AssetsManager: error when download package%s",
                  sink.received >= _maxPackageSize || res == CURLE_FILESIZE_EXCEEDED ? ": larger than the cap" : "");
        // Nothing of a failed transfer is kept.
        files::remove(own.root, outFileName);
        postError(ErrorCode::NETWORK, true);
        return false;
    }
    const bool synced = files::syncFile(fd);
    if (!synced || !files::rename(own.root, outFileName, own.package)) {
        ::close(fd);
        lyra::log("AssetsManager: can not put the package in place at %s", own.package.c_str());
        files::remove(own.root, outFileName);
        postError(ErrorCode::CREATE_FILE, true);
        return false;
    }
    files::syncDirectoryOf(own.root, own.package);
    _packageFd = fd;
    return true;
}

bool AssetsManager::uncompress()
{
    const std::string outFileName = packagePathFor(_job.storagePath);
    zlib_filefunc64_def fromDescriptor;
    fill_descriptor64_filefunc(&fromDescriptor, _packageFd);
    unzFile zipfile = _packageFd < 0 ? nullptr : unzOpen2_64(outFileName.c_str(), &fromDescriptor);
    if (!zipfile) {
        lyra::log("AssetsManager: can not open downloaded zip file %s", outFileName.c_str());
        return false;
    }
    unz_global_info globalInfo;
    if (unzGetGlobalInfo(zipfile, &globalInfo) != UNZ_OK) {
        lyra::log("AssetsManager: can not read file global info of %s", outFileName.c_str());
        unzClose(zipfile);
        return false;
    }

    char fileName[MAX_FILENAME];
    unz_file_info fileInfo;
    // Every name and size is checked before anything is written, so a refused package leaves
    // nothing behind, inside the storage directory or outside it. The reader gives no more of
    // an entry than its declared size and refuses entries sharing data, so the declared sizes
    // bound what unpacking writes; the bytes written are counted all the same.
    uint64_t unpackedSize = 0;
    for (uLong i = 0; i < globalInfo.number_entry; ++i) {
        if (unzGetCurrentFileInfo(zipfile, &fileInfo, fileName, MAX_FILENAME, nullptr, 0, nullptr, 0) != UNZ_OK ||
            fileInfo.size_filename >= MAX_FILENAME) {
            lyra::log("AssetsManager: can not read file info");
            unzClose(zipfile);
            return false;
        }
        if (holdsControlCharacter(fileName)) {
            lyra::log("AssetsManager: refused the package: an entry's name holds a control character");
            unzClose(zipfile);
            return false;
        }
        if (!isSafeEntryName(fileName) || resolvedName(fileName).empty()) {
            lyra::log("AssetsManager: refused entry %s: it leaves the storage path", fileName);
            unzClose(zipfile);
            return false;
        }
        if (collidesWithOwnFiles(_job.storagePath, fileName)) {
            lyra::log("AssetsManager: refused entry %s: the updater's own files are there", fileName);
            unzClose(zipfile);
            return false;
        }
        unpackedSize += static_cast<uint64_t>(fileInfo.uncompressed_size);
        if (unpackedSize > _maxUnpackedSize) {
            lyra::log("AssetsManager: refused package: it unpacks to more than %llu bytes",
                      static_cast<unsigned long long>(_maxUnpackedSize));
            unzClose(zipfile);
            return false;
        }
        if (i + 1 < globalInfo.number_entry && unzGoToNextFile(zipfile) != UNZ_OK) {
            lyra::log("AssetsManager: can not read next file");
            unzClose(zipfile);
            return false;
        }
    }
    if (globalInfo.number_entry > 0 && unzGoToFirstFile(zipfile) != UNZ_OK) {
        unzClose(zipfile);
        return false;
    }

    // Unpacked into a fresh staging directory first: a damaged entry shows only once it was
    // read whole, and by then nothing of the package may be in the storage directory yet.
    // Whatever stands in its place goes first, a link as a link: nothing of another directory
    // is emptied, and the package is never unpacked into one.
    namespace files = network::update_files;
    const OwnPlaces own = ownPlacesFor(_job.storagePath);
    const std::string staging = own.staging + "/";
    if (!files::removeTree(own.root, own.staging) || !files::makeDirectories(own.root, own.staging)) {
        lyra::log("AssetsManager: can not make the staging directory %s", own.staging.c_str());
        unzClose(zipfile);
        files::removeTree(own.root, own.staging);
        return false;
    }
    std::vector<std::string> names;
    std::vector<char> readBuffer(BUFFER_SIZE);
    uint64_t written = 0;
    bool unpacked = true;
    for (uLong i = 0; unpacked && i < globalInfo.number_entry; ++i) {
        if (unzGetCurrentFileInfo(zipfile, &fileInfo, fileName, MAX_FILENAME, nullptr, 0, nullptr, 0) != UNZ_OK) {
            lyra::log("AssetsManager: can not read file info");
            unpacked = false;
            break;
        }
        // Named as the file system resolves the name, so that two spellings of one file are one.
        const bool directory = fileName[0] && fileName[std::strlen(fileName) - 1] == '/';
        const std::string name = resolvedName(fileName) + (directory ? "/" : "");
        const std::string fullPath = staging + name;
        names.push_back(name);
        if (directory) {
            if (!files::makeDirectories(own.root, fullPath)) {
                lyra::log("AssetsManager: can not create directory %s", fullPath.c_str());
                unpacked = false;
                break;
            }
        } else {
            if (unzOpenCurrentFile(zipfile) != UNZ_OK) {
                lyra::log("AssetsManager: can not open file %s", fileName);
                unpacked = false;
                break;
            }
            // Directories the archive does not list are made on the way.
            FILE* out = files::openForWriting(own.root, fullPath);
            if (!out) {
                lyra::log("AssetsManager: can not open destination file %s", fullPath.c_str());
                unzCloseCurrentFile(zipfile);
                unpacked = false;
                break;
            }
            bool wrote = true;
            bool pastCap = false;
            int error;
            uint64_t entryBytes = 0;
            do {
                error = unzReadCurrentFile(zipfile, readBuffer.data(), BUFFER_SIZE);
                if (error > 0) {
                    written += static_cast<uint64_t>(error);
                    entryBytes += static_cast<uint64_t>(error);
                    pastCap = written > _maxUnpackedSize;
                    wrote = !pastCap && std::fwrite(readBuffer.data(), static_cast<size_t>(error), 1, out) == 1;
                    entryUnpacking(name, entryBytes);
                }
            } while (error > 0 && wrote);
            // On the disk before it is renamed into place: after a power loss past the
            // installation's commit, the new file is there whole, never empty or cut.
            if (error == 0 && wrote && !files::syncFile(out)) {
                lyra::log("AssetsManager: can not sync %s", fullPath.c_str());
                wrote = false;
            }
            wrote = std::fclose(out) == 0 && wrote;
            if (pastCap) {
                lyra::log("AssetsManager: refused package: it unpacks to more than %llu bytes",
                          static_cast<unsigned long long>(_maxUnpackedSize));
            } else if (error < 0 || !wrote) {
                lyra::log("AssetsManager: can not read zip file %s, error code is %d", fileName, error);
            }
            if (pastCap || error < 0 || !wrote) {
                unzCloseCurrentFile(zipfile);
                unpacked = false;
                break;
            }
        }
        if (unzCloseCurrentFile(zipfile) == UNZ_CRCERROR) {
            lyra::log("AssetsManager: the checksum of %s does not match", fileName);
            unpacked = false;
            break;
        }
        if (i + 1 < globalInfo.number_entry && unzGoToNextFile(zipfile) != UNZ_OK) {
            lyra::log("AssetsManager: can not read next file");
            unpacked = false;
            break;
        }
    }
    unzClose(zipfile);
    unpacked = unpacked && moveIn(staging, names);
    files::removeTree(own.root, own.staging);
    return unpacked;
}

bool AssetsManager::moveIn(const std::string& staging, const std::vector<std::string>& names)
{
    namespace files = network::update_files;
    const OwnPlaces own = ownPlacesFor(_job.storagePath);
    if (!storageIsNoLink(own)) {
        return false;
    }
    // Checked whole before the first move, so that a refused package changes nothing.
    for (const std::string& name : names) {
        const bool directory = name.back() == '/';
        const std::string destination = own.installed(name);
        if (!files::hasNoLinkAbove(own.root, directory ? destination + "x" : destination)) {
            lyra::log("AssetsManager: refused package: a link stands on the way to %s", name.c_str());
            return false;
        }
        struct stat st;
        if (!directory && lstat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            lyra::log("AssetsManager: refused package: %s is a directory", name.c_str());
            return false;
        }
    }
    // A name the archive lists twice was unpacked once, the later entry over the earlier.
    std::set<std::string> done;
    std::vector<JournalStep> steps;
    for (const std::string& name : names) {
        if (!done.insert(name).second) {
            continue;
        }
        if (name.back() == '/') {
            if (!files::makeDirectories(own.root, own.installed(name))) {
                lyra::log("AssetsManager: can not make the directory %s in the storage directory", name.c_str());
                return false;
            }
            continue;
        }
        steps.push_back({presentAt(own.installed(name)) ? '+' : '*', name});
    }
    // Nothing may pass for this installation's kept files but its own.
    if (!files::removeTree(own.root, own.kept) || !writeJournal(own, journalText(kJournalInstalling, steps))) {
        lyra::log("AssetsManager: can not start the installation: its journal cannot be written");
        files::remove(own.root, own.journal);
        return false;
    }
    bool moved = true;
    for (const JournalStep& step : steps) {
        const std::string installed = own.installed(step.name);
        if (step.kind == '+' && !moveFile(own.root, installed, own.root, own.kept + "/" + step.name)) {
            lyra::log("AssetsManager: can not set %s aside", step.name.c_str());
            moved = false;
            break;
        }
        if (!moveFile(own.root, staging + step.name, own.root, installed)) {
            lyra::log("AssetsManager: can not move %s into the storage directory", step.name.c_str());
            moved = false;
            break;
        }
    }
    // The renames are durable once the directories holding their new names are: synced
    // before the commit, so that a committed journal never stands for files a power loss took.
    if (moved) {
        std::set<std::string> directories;
        for (const JournalStep& step : steps) {
            const std::string installed = own.installed(step.name);
            if (directories.insert(installed.substr(0, installed.rfind('/'))).second &&
                !files::syncDirectoryOf(own.root, installed)) {
                lyra::log("AssetsManager: the directory of %s could not be synced", step.name.c_str());
            }
            const std::string kept = own.kept + "/" + step.name;
            if (step.kind == '+' && directories.insert(kept.substr(0, kept.rfind('/'))).second &&
                !files::syncDirectoryOf(own.root, kept)) {
                lyra::log("AssetsManager: the directory kept for %s could not be synced", step.name.c_str());
            }
        }
    }
    if (moved && writeJournal(own, journalText(kJournalInstalled, steps))) {
        finishJournal(own);
        return true;
    }
    if (rollBackSteps(own, steps)) {
        lyra::log("AssetsManager: the installation is rolled back: every installed file is as it was");
        finishJournal(own);
    } else {
        // The journal stays: the next start rolls back what this one could not.
        lyra::log("AssetsManager: the installation could not be rolled back; left to the next start");
    }
    return false;
}

bool AssetsManager::moveFile(const std::string& fromRoot, const std::string& from, const std::string& toRoot,
                             const std::string& to)
{
    return network::update_files::rename(fromRoot, from, toRoot, to);
}

bool AssetsManager::finishInterruptedInstall()
{
    const OwnPlaces own = ownPlacesFor(_job.storagePath);
    // Where no installation ever began nothing is made, not even the lock file.
    if (!presentAt(own.journal)) {
        return false;
    }
    const network::update_files::InstallLock lock = lockStorage(own);
    return lock.held() && finishInterruptedInstallLocked();
}

bool AssetsManager::finishInterruptedInstallLocked()
{
    const OwnPlaces own = ownPlacesFor(_job.storagePath);
    bool found = false;
    const std::string text = readJournal(own, &found);
    if (!found) {
        return false;
    }
    std::string state;
    std::vector<JournalStep> steps;
    if (!parseJournal(text, &state, &steps)) {
        lyra::log("AssetsManager: the installation journal %s is not the updater's: it is removed", own.journal.c_str());
        network::update_files::remove(own.root, own.journal);
        return true;
    }
    if (!storageIsNoLink(own)) {
        lyra::log("AssetsManager: the interrupted installation in %s is left as it is", own.storage.c_str());
    } else if (state == kJournalInstalled) {
        lyra::log("AssetsManager: finishing an interrupted installation");
        finishJournal(own);
    } else if (rollBackSteps(own, steps)) {
        lyra::log("AssetsManager: an interrupted installation is rolled back");
        finishJournal(own);
    } else {
        lyra::log("AssetsManager: an interrupted installation could not be rolled back yet");
    }
    return true;
}

bool AssetsManager::createDirectory(const char* path)
{
    if (!path || !path[0]) {
        return false;
    }
    // Writable by the owner only: the user's file-mode mask applies, and is never changed
    // (it is the whole process's).
    if (mkdir(path, 0755) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        struct stat st;
        return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

void AssetsManager::setSearchPath()
{
    putFirstInSearchPaths(_storagePath);
}

void AssetsManager::putFirstInSearchPaths(const std::string& path)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    std::vector<std::string> searchPaths = fileUtils->getSearchPaths();
    searchPaths.insert(searchPaths.begin(), path);
    fileUtils->setSearchPaths(searchPaths);
    // The list keeps paths resolved, so the same directory is recognised only after setting:
    // drop any later copy of the first entry so repeated updates leave it there once.
    searchPaths = fileUtils->getSearchPaths();
    const std::string first = searchPaths.front();
    const auto end = std::remove(searchPaths.begin() + 1, searchPaths.end(), first);
    if (end != searchPaths.end()) {
        searchPaths.erase(end, searchPaths.end());
        fileUtils->setSearchPaths(searchPaths);
    }
}

} // namespace lyra::extension
