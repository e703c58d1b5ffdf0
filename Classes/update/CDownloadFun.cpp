/*
 * Runs HTTP transfers on the main thread through one shared libcurl multi handle. Download sets up
 * a transfer and files it in the loop; each Poll lets libcurl work, which hands body bytes to
 * Receive, and then passes ended transfers to Ended. That leads to Finish or Fail, which report to
 * the update manager by the transfer's number and close with StopReceiveWithStatus. The address
 * prefix, time-outs and pack counter are shared by all transfers, so the prefix must be set before
 * Download. Objects must be owned by a shared_ptr, because the loop takes its own reference to
 * them.
 */
#include "update/CDownloadFun.h"

#include "update/CUpdateManager.h"
#include "update/UpdateRules.h"

#include "base/Log.h"
#include "base/Scheduler.h"
#include "network/CurlCloseOnExec.h"
#include "network/CurlTlsTrust.h"
#include "network/UpdateFiles.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <sys/stat.h>
#include <vector>

namespace download_fun_detail {

std::string s_prefix;
// Number of the pack file being fetched, counted from 1. Finish advances it for configuration
// files too, so InitStep has to set it before a pack begins.
int s_packStep = 0;
int s_packStepCount = 0;
long s_timeoutSeconds = 10;
long s_configurationSeconds = CDownloadFun::kConfigurationSeconds;

struct Loop
{
    CURLM* multi = nullptr;
    // A running transfer keeps its downloader alive until it has reported.
    std::map<CURL*, std::shared_ptr<CDownloadFun>> running;
    // Transfers that could not start; they fail on the next poll, as a connection does.
    std::vector<std::shared_ptr<CDownloadFun>> refused;
    // A director that ends lets go of its scheduler's entries: transfers still running are
    // then polled from the next director (what is posted while none runs waits for it), and
    // not only from the next Download.
    lyra::MainThreadUpdate poll{[](float) { CDownloadFun::Poll(); }};

    Loop()
    {
        // The poll may stop once nothing is running or refused; the next Download starts it again.
        poll.setStillNeeded([] { return CDownloadFun::Running() > 0; });
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;
};

Loop& loop()
{
    static Loop instance;
    return instance;
}

// libcurl's write callback. Returning fewer bytes than were offered makes libcurl end the transfer
// with an error, which is how Receive stops one.
size_t writeBody(char* bytes, size_t size, size_t count, void* self)
{
    return static_cast<CDownloadFun*>(self)->Receive(bytes, size * count);
}

void schedulePoll()
{
    loop().poll.start();
}

} // namespace download_fun_detail

CDownloadFun::CDownloadFun() = default;

// Closes the stream only. A transfer in progress is also held by the loop's map, so libcurl does
// not lose the object it calls back.
CDownloadFun::~CDownloadFun()
{
    CloseFile();
}

void CDownloadFun::init()
{
    m_step = kCreated;
}

void CDownloadFun::InitStep(int first, int count)
{
    download_fun_detail::s_packStep = first;
    download_fun_detail::s_packStepCount = count;
}

int CDownloadFun::PackStep()
{
    return download_fun_detail::s_packStep;
}

int CDownloadFun::PackStepCount()
{
    return download_fun_detail::s_packStepCount;
}

void CDownloadFun::SetDownloadAddress(const std::string& prefix)
{
    download_fun_detail::s_prefix = prefix;
}

const std::string& CDownloadFun::DownloadAddress()
{
    return download_fun_detail::s_prefix;
}

void CDownloadFun::SetTimeoutSeconds(long seconds)
{
    // At least 1, because libcurl reads 0 as its own default connect time-out and as no low-speed
    // check at all.
    download_fun_detail::s_timeoutSeconds = seconds > 0 ? seconds : 1;
}

void CDownloadFun::SetConfigurationSeconds(long seconds)
{
    // Zero would mean no total limit to libcurl, so it selects the default of 60 instead.
    download_fun_detail::s_configurationSeconds = seconds > 0 ? seconds : kConfigurationSeconds;
}

// "a/b/c.lua" gives "a/b"; a bare name, or a file directly under "/", gives an empty string.
std::string CDownloadFun::RemoveFilename(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool CDownloadFun::CreateFolderByPath(const std::string& path)
{
    if (path.empty()) {
        return true;
    }
    // Below the writable directory through real directories only: a link on the way is refused.
    if (!lyra::network::update_files::makeDirectories(CUpdateManager::GetDocDir(), path)) {
        lyra::log("craete directory failed");
        return false;
    }
    return true;
}

// No failure is reported from inside this call: a transfer that cannot start goes to the refused
// list and fails on the next poll. The caller can therefore start several downloads in a row
// without the manager being called back halfway.
void CDownloadFun::Download(const std::string& localPath, const std::string& serverPath, int number,
                            long long maxBytes)
{
    download_fun_detail::Loop& loop = download_fun_detail::loop();
    m_url = download_fun_detail::s_prefix + serverPath;
    m_localFileName = localPath;
    // What a killed transfer of the same file left beside it goes now.
    lyra::network::update_files::removeDeadAsides(CUpdateManager::GetDocDir(), localPath, update_rules::kPartSuffix);
    m_partFileName = lyra::network::update_files::ownAside(localPath, update_rules::kPartSuffix);
    m_root = CUpdateManager::GetDocDir();
    m_id = number;
    // Tells Receive that no byte has been stored yet, and tells the manager that this file is
    // still awaited.
    m_step = kRequested;
    m_writeFailed = false;
    m_badStatus = false;
    m_tooLarge = false;
    m_received = 0;
    // A limit of 0 is not unlimited: Receive then refuses the first byte that comes.
    m_maxBytes = maxBytes > 0 ? maxBytes : 0;
    // Started before the early returns below, since refused transfers need a poll to report them
    // as well.
    download_fun_detail::schedulePoll();
    // No address at all: nothing to connect to, which ends as a failed connection.
    if (download_fun_detail::s_prefix.empty()) {
        loop.refused.push_back(shared_from_this());
        return;
    }
    if (!loop.multi) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        loop.multi = curl_multi_init();
    }
    CURL* curl = curl_easy_init();
    if (!loop.multi || !curl) {
        if (curl) {
            curl_easy_cleanup(curl);
        }
        loop.refused.push_back(shared_from_this());
        return;
    }
    curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lyra::network::detail::verifyTlsPeers(curl);
    // The asterisk matches every host, so proxy settings from the environment are not used.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // The request ignores cached data and gives up after the time-out without a byte.
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, download_fun_detail::s_timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, download_fun_detail::s_timeoutSeconds);
    // Pack files get no total limit: a large one may take as long as it needs while its bytes keep
    // coming.
    if (number >= 1 && number <= 4) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, download_fun_detail::s_configurationSeconds);
    }
    lyra::network::detail::followRedirectsKeepingTls(curl, m_url.c_str());
    // An announced length past the limit is refused before a byte is written; the bytes
    // themselves are counted as they come (Receive), announced or not.
    if (m_maxBytes > 0) {
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxBytes));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, download_fun_detail::writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_PRIVATE, this);
    lyra::network::detail::openSocketsCloseOnExec(curl);
    // A handle that was not added belongs to nobody else, so it is freed here and the transfer
    // fails on the next poll.
    if (curl_multi_add_handle(loop.multi, curl) != CURLM_OK) {
        curl_easy_cleanup(curl);
        loop.refused.push_back(shared_from_this());
        return;
    }
    // A non-null connection marks the transfer as live; Poll skips an ended transfer whose
    // connection has been cleared.
    m_connection = curl;
    loop.running[curl] = shared_from_this();
}

// Stores one chunk in the part file. Returning 0 aborts the transfer, and libcurl then knows only
// that writing failed, so a flag is set first for Ended to name the real cause.
size_t CDownloadFun::Receive(const char* bytes, size_t length)
{
    if (m_step == kRequested) {
        // An error page is not the file: only a status of 200 to 299 is stored.
        long status = 0;
        curl_easy_getinfo(static_cast<CURL*>(m_connection), CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            m_badStatus = true;
            return 0;
        }
        // Opened with the first body bytes, so a reply without a body creates no part file.
        m_fileStream = lyra::network::update_files::openNewForWriting(m_root, m_partFileName);
        if (!m_fileStream) {
            m_writeFailed = true;
            return 0;
        }
    }
    if (!m_fileStream) {
        m_writeFailed = true;
        return 0;
    }
    // The received count never passes the limit, so the subtraction cannot go negative. With a
    // limit of 1000 and 900 received, a chunk of 100 is taken and one of 101 is refused whole.
    if (static_cast<unsigned long long>(length) > static_cast<unsigned long long>(m_maxBytes - m_received)) {
        m_tooLarge = true;
        return 0;
    }
    m_received += static_cast<long long>(length);
    size_t written = 0;
    while (written < length) {
        const size_t now = std::fwrite(bytes + written, 1, length - written, m_fileStream);
        if (now == 0) {
            m_writeFailed = true;
            return 0;
        }
        written += now;
    }
    // Later chunks skip the status check and the opening of the file.
    m_step = kReceiving;
    return length;
}

// Succeeds when no file is open. The pointer is cleared, so Finish, Fail and StopReceiveWithStatus
// can each call this in turn without closing the stream twice.
bool CDownloadFun::CloseFile()
{
    if (!m_fileStream) {
        return true;
    }
    // Buffered bytes that cannot be written (a full disk, a size limit) show up here.
    const bool written = std::ferror(m_fileStream) == 0;
    const bool closed = std::fclose(m_fileStream) == 0;
    m_fileStream = nullptr;
    return written && closed;
}

// Serves both to cancel a transfer and as the last step of Finish and Fail. The step is left as it
// was, because the manager still reads it from ended downloads while it waits for the others.
void CDownloadFun::StopReceiveWithStatus(const std::string&)
{
    download_fun_detail::Loop& loop = download_fun_detail::loop();
    // The loop may hold the last reference to this object. Moving it here delays the destruction
    // until the function returns.
    std::shared_ptr<CDownloadFun> keep;
    if (m_connection) {
        CURL* curl = static_cast<CURL*>(m_connection);
        m_connection = nullptr;
        // libcurl requires a handle to leave the multi handle before it is cleaned up.
        curl_multi_remove_handle(loop.multi, curl);
        curl_easy_cleanup(curl);
        auto it = loop.running.find(curl);
        if (it != loop.running.end()) {
            // Released after this object is done with itself.
            keep = std::move(it->second);
            loop.running.erase(it);
        }
    }
    for (auto it = loop.refused.begin(); it != loop.refused.end(); ++it) {
        if (it->get() == this) {
            keep = std::move(*it);
            loop.refused.erase(it);
            break;
        }
    }
    const bool hadFile = m_fileStream != nullptr;
    CloseFile();
    // After a successful Finish the part file has already been renamed into place, so there is
    // nothing to remove. In other cases whatever was written goes.
    if (hadFile || m_step != kFinished) {
        lyra::network::update_files::remove(m_root, m_partFileName);
    }
    m_localFileName.clear();
    m_partFileName.clear();
}

// The flags outrank libcurl's text, which would only speak of a write error. The size flag needs
// no test in the condition, because Receive returned 0 when setting it and the result is already a
// failure. A length refused from its announcement never reaches Receive, so libcurl's own reason
// is logged.
void CDownloadFun::Ended(bool ok, const std::string& why)
{
    if (ok && !m_writeFailed && !m_badStatus) {
        Finish();
    } else {
        Fail(m_badStatus ? "status" : m_writeFailed ? "write" : m_tooLarge ? "larger than listed" : why);
    }
}

void CDownloadFun::Fail(const std::string& why)
{
    // The manager may replace its pointer to this download during the report, so a reference is
    // held to the end.
    std::shared_ptr<CDownloadFun> self = shared_from_this();
    lyra::log("download failed (%s): %s", why.c_str(), m_url.c_str());
    // Set before the report, because CheckUpdateVersionFile reads the step to see whether all four
    // files have ended and whether one failed.
    m_step = kFailed;
    CloseFile();
    lyra::network::update_files::remove(m_root, m_partFileName);
    const int id = m_id;
    CUpdateManager* manager = CUpdateManager::GetSharedUpdateMan();
    if (id >= 1 && id <= 4) {
        manager->CheckUpdateVersionFile(this);
    } else if (id == kPackFile) {
        manager->PackFileFailed(this);
    }
    StopReceiveWithStatus("");
}

void CDownloadFun::Finish()
{
    std::shared_ptr<CDownloadFun> self = shared_from_this();
    // Read before CloseFile, which clears the pointer. The file must be closed before the rename,
    // so that its buffered bytes are on their way to disk and a failed write is noticed.
    const bool hadFile = m_fileStream != nullptr;
    if (!CloseFile()) {
        lyra::log("download could not be written: %s", m_localFileName.c_str());
        Fail("write");
        return;
    }
    // The lock lives only in this block. The report below may start the installation or move the
    // configuration files in, and both take the same lock themselves.
    if (hadFile) {
        namespace files = lyra::network::update_files;
        // Never while another client installs: what it checks and puts in stays as it checked it.
        files::InstallLock lock = files::InstallLock::take(m_root, m_root + "/" + update_rules::kInstallLockName);
        if (!lock.held()) {
            lyra::log("download could not be put in place: %s", lock.busy() ? "another client is installing the update"
                                                                            : "the installation lock cannot be taken");
            files::remove(m_root, m_partFileName);
            Fail("locked");
            return;
        }
        if (!files::rename(m_root, m_partFileName, m_localFileName)) {
            lyra::log("download could not be renamed in: %s", m_localFileName.c_str());
            files::remove(m_root, m_partFileName);
            Fail("rename");
            return;
        }
    }
    lyra::log("cur:%i,max:%i:%s", download_fun_detail::s_packStep, download_fun_detail::s_packStepCount,
              m_localFileName.c_str());
    CUpdateManager* manager = CUpdateManager::GetSharedUpdateMan();
    const int id = m_id;
    // The number is copied and the counter advanced before the report, which may start the next
    // file. With three files the first reports 1: the manager shows 33%, logs index 0 and fetches
    // index 1. The third reports 3, which is not below the count, so installation begins.
    const int step = download_fun_detail::s_packStep;
    ++download_fun_detail::s_packStep;
    m_step = kFinished;
    if (id == kPackFile) {
        manager->PackStepDone(this, step);
    } else if (id >= 1 && id <= 4) {
        manager->CheckUpdateVersionFile(this);
    }
    StopReceiveWithStatus("");
}

void CDownloadFun::Poll()
{
    download_fun_detail::Loop& loop = download_fun_detail::loop();
    std::vector<std::shared_ptr<CDownloadFun>> refused;
    // Taken out of the loop first: a report can start downloads that are refused in turn, and
    // those wait for the next poll instead of changing the list being walked.
    refused.swap(loop.refused);
    for (const std::shared_ptr<CDownloadFun>& download : refused) {
        download->Ended(false, "no address");
    }
    if (!loop.multi || loop.running.empty()) {
        return;
    }
    int still = 0;
    // Does what can be done without waiting; Receive is called from inside this call.
    curl_multi_perform(loop.multi, &still);
    // The ended transfers are gathered first: reporting them starts new ones.
    std::vector<std::pair<std::shared_ptr<CDownloadFun>, CURLcode>> ended;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(loop.multi, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        auto it = loop.running.find(message->easy_handle);
        if (it != loop.running.end()) {
            // The result is copied because libcurl's message does not outlive the removal of its
            // handle, and the shared pointer keeps the download alive until its turn.
            ended.emplace_back(it->second, message->data.result);
        }
    }
    for (auto& item : ended) {
        // A report may have stopped a later one already.
        if (!item.first->m_connection) {
            continue;
        }
        item.first->Ended(item.second == CURLE_OK, curl_easy_strerror(item.second));
    }
}

// Refused transfers count too; otherwise the poll could stop before their failure is reported.
size_t CDownloadFun::Running()
{
    download_fun_detail::Loop& loop = download_fun_detail::loop();
    return loop.running.size() + loop.refused.size();
}
