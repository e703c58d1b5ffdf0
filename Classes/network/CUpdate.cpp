#include "network/CUpdate.h"

#include "update/CUpdateManager.h"
#include "update/UpdateRules.h"
#include "util/CallLuaFun.h"

#include "base/Director.h"
#include "base/Log.h"
#include "base/RegularFile.h"
#include "base/Scheduler.h"
#include "network/CurlCloseOnExec.h"
#include "network/CurlTlsTrust.h"
#include "network/UpdateFiles.h"
#include "network/WorkerThreadState.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace cupdate_detail {

struct Shared
{
    std::mutex mutex;
    std::condition_variable idle;
    bool busy = false;
    std::atomic<bool> abort{false};
    // The transfer handle: made and released on the main thread while no transfer runs, used
    // by the one running transfer.
    CURL* curl = nullptr;
    // Main thread only: the posted reports look at them when they run.
    UpdateEngineDelegate* delegate = nullptr;
    bool alive = true;
};

std::atomic<int> s_lastPercent{0};

// One transfer's file and the bytes it took so far.
struct Sink
{
    std::FILE* file = nullptr;
    long long received = 0;
    bool tooLarge = false;
};

size_t appendToFile(char* bytes, size_t size, size_t count, void* data)
{
    Sink& sink = *static_cast<Sink*>(data);
    const size_t length = size * count;
    if (static_cast<unsigned long long>(length) >
        static_cast<unsigned long long>(CUpdate::kMaxTransferBytes - sink.received)) {
        sink.tooLarge = true;
        return 0;
    }
    sink.received += static_cast<long long>(length);
    return std::fwrite(bytes, 1, length, sink.file);
}

// Reports go to whichever director runs when they are posted (or wait for the next one): the
// director that ran when the transfer started may have ended meanwhile.
void post(const std::shared_ptr<Shared>& shared, std::function<void(Shared&)> report)
{
    lyra::Scheduler::performFunctionInMainThread([shared, report]() { report(*shared); });
}

// data: the transfer's std::shared_ptr<Shared>.
int reportProgress(void* data, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t)
{
    const std::shared_ptr<Shared>& shared = *static_cast<std::shared_ptr<Shared>*>(data);
    if (shared->abort.load()) {
        return 1;
    }
    // Nothing is known while the total has not been announced.
    const int percent = expected > 0 ? static_cast<int>(static_cast<double>(received) / expected * 100.0) : 0;
    if (percent != s_lastPercent.load()) {
        s_lastPercent.store(percent);
        // The report shows the newest percentage when it runs.
        post(shared, [](Shared& owner) {
            if (owner.alive && owner.delegate) {
                owner.delegate->onProgress(s_lastPercent.load(), 1);
            }
        });
    }
    return 0;
}

} // namespace cupdate_detail

void UpdateEngineDelegate::onError(int)
{
    CallLuaFun("update_re_check", LUA_RETURN_NONE);
}

void UpdateEngineDelegate::onProgress(int percent, int n)
{
    CallLuaFun("update_set_filepercent", LUA_RETURN_NONE, percent, n);
}

void UpdateEngineDelegate::onSuccess(const std::string& name, int size)
{
    CallLuaFun("update_file_download_suc", LUA_RETURN_NONE, name.c_str(), std::to_string(size).c_str());
}

CUpdate::CUpdate() : m_shared(std::make_shared<cupdate_detail::Shared>())
{
}

CUpdate::~CUpdate()
{
    m_shared->alive = false;
    m_shared->abort.store(true);
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->idle.wait(lock, [this]() { return !m_shared->busy; });
    if (m_shared->curl) {
        curl_easy_cleanup(m_shared->curl);
        m_shared->curl = nullptr;
    }
    delete m_shared->delegate;
    m_shared->delegate = nullptr;
}

CUpdate* CUpdate::GetInstance()
{
    static CUpdate* instance = [] {
        CUpdate* update = new CUpdate();
        update->setDelegate(new UpdateEngineDelegate());
        return update;
    }();
    return instance;
}

int CUpdate::LastPercent()
{
    return cupdate_detail::s_lastPercent.load();
}

void CUpdate::setDelegate(UpdateEngineDelegate* delegate)
{
    if (delegate == m_shared->delegate) {
        return;
    }
    UpdateEngineDelegate* old = m_shared->delegate;
    m_shared->delegate = delegate;
    delete old;
}

bool CUpdate::Claim(const char* what)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (m_shared->busy) {
        lyra::log("CUpdate: %s refused, a transfer is running", what);
        return false;
    }
    m_shared->busy = true;
    // Set only by the slot's new owner, on the main thread: the running transfer's thread
    // reads it unlocked.
    m_root = GetLocalRootFolder();
    return true;
}

void CUpdate::Release()
{
    // Nothing of this object is touched once the slot is free: its destructor may be waiting.
    std::shared_ptr<cupdate_detail::Shared> shared = m_shared;
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->busy = false;
    shared->idle.notify_all();
}

void CUpdate::Init()
{
    if (!Claim("Init")) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_shared->curl) {
            curl_easy_cleanup(m_shared->curl);
        }
        m_shared->curl = curl_easy_init();
    }
    Release();
}

void CUpdate::ClearCurl()
{
    if (!Claim("ClearCurl")) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_shared->curl) {
            curl_easy_cleanup(m_shared->curl);
            m_shared->curl = nullptr;
        }
    }
    Release();
}

void CUpdate::PostError()
{
    m_finals.push_back([](cupdate_detail::Shared& shared) {
        if (shared.alive && shared.delegate) {
            shared.delegate->onError(0);
        }
    });
}

void CUpdate::RefuseWithError()
{
    // Through the same main-thread post as the running transfer's reports.
    std::shared_ptr<cupdate_detail::Shared> shared = m_shared;
    lyra::Scheduler::performFunctionInMainThread([shared]() {
        if (shared->alive && shared->delegate) {
            shared->delegate->onError(0);
        }
    });
}

void CUpdate::Finish()
{
    // The slot is free before the last reports are posted, so that a script may start the
    // next transfer from them. Nothing of this object is touched after Release.
    std::vector<std::function<void(cupdate_detail::Shared&)>> finals;
    finals.swap(m_finals);
    std::shared_ptr<cupdate_detail::Shared> shared = m_shared;
    Release();
    for (auto& report : finals) {
        cupdate_detail::post(shared, std::move(report));
    }
}

CUpdate::Deadline CUpdate::CallingThreadDeadline() const
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(m_callingThreadLimitMs);
}

bool CUpdate::Transfer(const std::string& localPath, const std::string& url, const Deadline& deadline)
{
    CURL* curl = m_shared->curl;
    if (!curl) {
        lyra::log("CUpdate: no transfer handle (Init first): %s", url.c_str());
        PostError();
        return false;
    }
    long limitMs = 0;
    if (deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            lyra::log("CUpdate: no time left on the calling thread for %s", url.c_str());
            PostError();
            return false;
        }
        limitMs = static_cast<long>(left.count());
    }
    // A name of this transfer's own: another client fetching the same file (the game started
    // twice) never empties this one's copy under it.
    lyra::network::update_files::removeDeadAsides(m_root, localPath, update_rules::kPartSuffix);
    const std::string aside = lyra::network::update_files::ownAside(localPath, update_rules::kPartSuffix);
    std::FILE* file = lyra::network::update_files::openNewForWriting(m_root, aside);
    if (!file) {
        lyra::log("CUpdate: cannot write %s", localPath.c_str());
        PostError();
        return false;
    }
    m_shared->abort.store(false);
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    cupdate_detail::Sink sink;
    sink.file = file;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, cupdate_detail::appendToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // An announced length past the cap is refused at once; unannounced bytes are counted.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxTransferBytes));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, cupdate_detail::reportProgress);
    std::shared_ptr<cupdate_detail::Shared> progressOwner = m_shared;
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progressOwner);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lyra::network::detail::verifyTlsPeers(curl);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    // A server trickling its answer passes the speed limit: on the calling thread the whole
    // transfer is bounded too, so that the frames go on.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limitMs);
    lyra::network::detail::openSocketsCloseOnExec(curl);
    const CURLcode result = curl_easy_perform(curl);
    lyra::network::detail::releaseWorkerCryptoState();
    long status = 0;
    const bool statusRead = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
    const bool closed = std::fclose(file) == 0;
    // A body cut short is no file, whatever the status said.
    if (result == CURLE_OK && statusRead && status == 200 && closed &&
        lyra::network::update_files::rename(m_root, aside, localPath)) {
        return true;
    }
    lyra::log("CUpdate: download failed (%s, status %ld%s): %s", curl_easy_strerror(result), status,
              sink.tooLarge ? ", past the size cap" : "", url.c_str());
    lyra::network::update_files::remove(m_root, aside);
    PostError();
    return false;
}

bool CUpdate::download(std::string localPath, std::string url)
{
    if (!Claim("download")) {
        RefuseWithError();
        return false;
    }
    const bool ok = Transfer(localPath, url, CallingThreadDeadline());
    Finish();
    return ok;
}

void CUpdate::RunFile(const std::string& localPath, const std::string& url, const std::string& callback,
                      const Deadline& deadline)
{
    if (!Transfer(localPath, url, deadline)) {
        return;
    }
    const int size = GetFileSize(localPath);
    m_finals.push_back([localPath, size, callback](cupdate_detail::Shared& shared) {
        if (shared.alive && shared.delegate) {
            shared.delegate->onSuccess(localPath, size);
        }
        if (!callback.empty()) {
            CallLuaFun(callback, LUA_RETURN_NONE, localPath.c_str(), "1");
        }
    });
}

void CUpdate::DownLoadFile_thread(std::string localPath, std::string url, std::string callback)
{
    if (!Claim("DownLoadFile_thread")) {
        RefuseWithError();
        return;
    }
    m_localPath = localPath;
    m_url = url;
    std::thread([this, localPath, url, callback]() {
        RunFile(localPath, url, callback, std::nullopt);
        Finish();
    }).detach();
}

void CUpdate::DownLoadFile_thread_pro(std::string localPath, std::string url, std::string callback)
{
    if (!Claim("DownLoadFile_thread_pro")) {
        RefuseWithError();
        return;
    }
    RunFile(localPath, url, callback, CallingThreadDeadline());
    Finish();
}

void CUpdate::RunList(const Deadline& deadline)
{
    for (size_t index = 0; index < m_fileList.size(); ++index) {
        const std::string& name = m_fileList[index];
        // The names come from the server: they stay under the local root.
        if (!update_rules::IsSafeListPath(name)) {
            lyra::log("CUpdate: file name refused: \"%s\"", name.c_str());
            PostError();
            break;
        }
        const std::string url = m_serverRoot + "Resources/" + name;
        const std::string localPath = m_localRoot + name;
        // Transfer makes the directories, through no link.
        if (!Transfer(localPath, url, deadline)) {
            break;
        }
        const int size = GetFileSize(localPath);
        auto report = [name, size](cupdate_detail::Shared& shared) {
            if (shared.alive && shared.delegate) {
                shared.delegate->onSuccess(name, size);
            }
        };
        if (index + 1 == m_fileList.size()) {
            m_finals.push_back(report);
        } else {
            cupdate_detail::post(m_shared, report);
        }
        std::this_thread::yield();
    }
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (m_shared->curl) {
        curl_easy_cleanup(m_shared->curl);
        m_shared->curl = nullptr;
    }
}

void CUpdate::DownloadFilelist(std::vector<std::string> names, std::string serverRoot, std::string localRoot)
{
    if (!Claim("DownloadFilelist")) {
        RefuseWithError();
        return;
    }
    m_fileList = std::move(names);
    m_serverRoot = std::move(serverRoot);
    m_localRoot = std::move(localRoot);
    std::thread([this]() {
        RunList(std::nullopt);
        Finish();
    }).detach();
}

void CUpdate::DownLoadFilelist_thred()
{
    if (!Claim("DownLoadFilelist_thred")) {
        RefuseWithError();
        return;
    }
    // One bound for the whole list: the frames wait for all of it.
    RunList(CallingThreadDeadline());
    Finish();
}

int CUpdate::GetFileSize(std::string path)
{
    // Nothing but a regular file has a size here: a FIFO is refused without waiting on it.
    const int fd = lyra::regular_file::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    struct stat info;
    const bool sized = ::fstat(fd, &info) == 0;
    ::close(fd);
    return sized ? static_cast<int>(info.st_size) : -1;
}

bool CUpdate::CreateDirectory(std::string path)
{
    // Writable by the owner only; the user's file-mode mask applies. Made below the writable
    // directory through real directories only, as every update write: a link standing there,
    // or on the way, is no directory made.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    // Only the last directory is made, as mkdir makes it: the one holding it must be there.
    const size_t slash = path.rfind('/');
    struct stat info;
    if (path.empty() || (slash != std::string::npos && slash > 0 &&
                         (::stat(path.substr(0, slash).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))) {
        return false;
    }
    return lyra::network::update_files::makeDirectories(GetLocalRootFolder(), path);
}

bool CUpdate::CreateDirByPath(std::string path)
{
    // The directories up to the last '/'; what follows it names a file and is not made.
    const size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) {
        return true;
    }
    // Made below the writable directory through real directories only, as every update write.
    return lyra::network::update_files::makeDirectories(GetLocalRootFolder(), path.substr(0, last));
}

bool CUpdate::CopyFiles(std::string source, std::string destination)
{
    return CUpdateManager::CopyFiles(source, destination);
}

bool CUpdate::CopyFolder(std::string, std::string)
{
    return true;
}

bool CUpdate::DeleteFolder(std::string path)
{
    // The update manager's removal, telling the script whether what it named is gone: a path
    // that names nothing, or a tree of which anything is left, answers false.
    namespace files = lyra::network::update_files;
    return files::removeTreeReporting(CUpdateManager::GetDocDir(), path) == files::Removal::Removed;
}

// The scripts' records of their own update (the version they installed, the files they
// fetched) are what their next start goes by: each is replaced whole and durably, so that a
// kill or a power loss leaves the old record or the new, never an empty or cut one.
void CUpdate::UpdateLocalVersion(std::string path, std::string version)
{
    if (version.empty()) {
        return;
    }
    if (version.size() > 127) {
        version.resize(127);
    }
    lyra::network::update_files::replaceDurably(GetLocalRootFolder(), path + update_rules::kPartSuffix, path,
                                                version);
}

void CUpdate::UpdateHadDownloadFiles(std::string path, std::vector<std::string> names)
{
    if (path.empty()) {
        return;
    }
    std::string text;
    for (const std::string& name : names) {
        text += name;
    }
    lyra::network::update_files::replaceDurably(GetLocalRootFolder(), path + update_rules::kPartSuffix, path,
                                                text);
}

std::string CUpdate::GetLocalRootFolder()
{
    return CUpdateManager::GetDocDir();
}

std::string CUpdate::GetLoadFilePath(std::string name)
{
    return CUpdateManager::GetSharedUpdateMan()->GetLoadFilePath(name);
}

std::string CUpdate::GetCurVersionString()
{
    std::string version = CUpdateManager::GetSharedUpdateMan()->GetCurVersionString();
    for (char& c : version) {
        if (c == '_') {
            c = '.';
        }
    }
    return version;
}

std::string CUpdate::GetPackageVersion()
{
    return CUpdateManager::GetSharedUpdateMan()->GetPackageVersionString();
}

int CUpdate::GetNetType()
{
    switch (CUpdateManager::GetSharedUpdateMan()->GetCurrentNet()) {
    case 0:
        return 1;
    case 1:
        return 2;
    default:
        return 3;
    }
}
