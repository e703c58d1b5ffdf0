#include "update/CUpdateManager.h"

#include "update/CDownloadFun.h"
#include "update/ViewController.h"

#include "game/Interface/C91Interface.h"
#include "game/Interface/CCrossPlatform.h"
#include "game/Interface/ChannelInterfaces.h"
#include "game/Interface/DeviceViewTree.h"
#include "network/ScriptText.h"
#include "network/UpdateFiles.h"
#include "services/DeviceStandIns.h"
#include "services/Util.h"
#include "util/CallLuaFun.h"

#include "base/Log.h"
#include "base/RegularFile.h"
#include "base/Value.h"
#include "platform/AppendLog.h"
#include "platform/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/PlatformTextRenderer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace update_manager_detail {

// The local version in force (empty until the first check or query).
std::string s_curVersion;

// The public host whose reachability tells Wi-Fi from the cellular network.
constexpr char kReachabilityHost[] = "www.baidu.com";
constexpr char kInstallJournal[] = "update_install.txt";

bool pathExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The update's own files are read as they stand in the writable directory: one that is a
// link reads as absent, so nothing outside is read through it, and so does anything but a
// regular file (a FIFO there would hold the start for ever).
std::string readWholeFile(const std::string& path, bool* found = nullptr)
{
    const int fd = lyra::regular_file::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (found) {
        *found = fd >= 0;
    }
    std::string bytes;
    if (fd < 0) {
        return bytes;
    }
    char buffer[16384];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return bytes;
}

namespace files = lyra::network::update_files;

// Writes beside the file and renames it in, durably, so readers see the old or the new
// content even after a power loss: the journal and localversion.txt (the installation's
// commit point) are what the next start goes by.
bool replaceFileContent(const std::string& path, const std::string& bytes)
{
    return files::replaceDurably(CUpdateManager::GetDocDir(), path + update_rules::kPartSuffix, path, bytes);
}

// Every client of the writable directory's resources (the game started twice on it) takes this
// lock before it installs, finishes, rolls back or deletes them; one that finds it held leaves
// them to the live client that holds it. Taken without waiting: the main thread runs it.
files::InstallLock lockInstall(const char* what)
{
    const std::string doc = CUpdateManager::GetDocDir();
    files::InstallLock lock = files::InstallLock::take(doc, doc + "/" + update_rules::kInstallLockName);
    if (!lock.held()) {
        lyra::log("update: %s is refused: %s", what,
                  lock.busy() ? "another client is installing the update"
                              : "the installation lock cannot be taken");
    }
    return lock;
}

// What the file list says of a file's bytes; a size below 0 is not checked (a tree the
// scripts copy), nor an empty checksum.
struct ListedBytes
{
    long long size = -1;
    std::string md5;
};

// Copies one staged file beside its place (its name with kPartSuffix), not yet in it.
// Neither side is reached through a link below the writable directory. The bytes copied are
// the ones checked against the list: whatever stood in the staging before, only what the list
// says is put in.
bool copyAside(const std::string& source, const std::string& destination, const ListedBytes& listed = {})
{
    const std::string root = CUpdateManager::GetDocDir();
    const int in = files::hasNoLinkAbove(root, source) ? lyra::regular_file::open(source.c_str(), O_RDONLY | O_NOFOLLOW) : -1;
    if (in < 0) {
        lyra::log("copy failed %s: the staged file cannot be read", destination.c_str());
        return false;
    }
    const std::string aside = destination + update_rules::kPartSuffix;
    std::FILE* out = files::openForWriting(root, aside);
    bool copied = out != nullptr;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    copied = copied && digest && EVP_DigestInit_ex(digest.get(), EVP_md5(), nullptr) == 1;
    long long size = 0;
    char buffer[16384];
    while (copied) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        copied = got > 0 && std::fwrite(buffer, 1, static_cast<size_t>(got), out) == static_cast<size_t>(got) &&
                 EVP_DigestUpdate(digest.get(), buffer, static_cast<size_t>(got)) == 1;
        size += got > 0 ? got : 0;
    }
    ::close(in);
    if (out && std::fclose(out) != 0) {
        copied = false;
    }
    if (!copied) {
        lyra::log("copy failed %s: cannot be written", destination.c_str());
        files::remove(root, aside);
        return false;
    }
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int sumLength = 0;
    std::string md5;
    if (EVP_DigestFinal_ex(digest.get(), sum, &sumLength) == 1) {
        static const char kHex[] = "0123456789abcdef";
        for (unsigned int i = 0; i < sumLength; ++i) {
            md5 += kHex[sum[i] >> 4];
            md5 += kHex[sum[i] & 15];
        }
    }
    const bool sizeWrong = listed.size >= 0 && size != listed.size;
    const bool sumWrong = !listed.md5.empty() && md5 != listed.md5;
    if (sizeWrong || sumWrong) {
        lyra::log("install refused %s: its bytes are not what the file list says (%lld bytes for %lld%s)",
                  destination.c_str(), size, listed.size, sumWrong ? ", another checksum" : "");
        files::remove(root, aside);
        // Fetched again by the retry rather than refused at every installation.
        files::remove(root, source);
        return false;
    }
    return true;
}

// Copies one staged file into place: aside first, then renamed over the installed copy.
bool installOneFile(const std::string& source, const std::string& destination)
{
    if (!copyAside(source, destination)) {
        return false;
    }
    const std::string root = CUpdateManager::GetDocDir();
    const std::string aside = destination + update_rules::kPartSuffix;
    if (!files::rename(root, aside, destination)) {
        lyra::log("copy failed %s: cannot rename in", destination.c_str());
        files::remove(root, aside);
        return false;
    }
    return true;
}

// Removes an installed file or directory, never through a link below the writable directory.
bool removeInstalled(const std::string& path)
{
    if (!files::hasNoLinkAbove(CUpdateManager::GetDocDir(), path)) {
        lyra::log("remove refused %s: a link stands on the way", path.c_str());
        return false;
    }
    return CUpdateManager::DelFile(path);
}

// One file of an installation, as its journal names it: '+' a staged file replaces the
// installed copy, '*' a staged file where no copy was installed, '-' the installed copy goes.
// A staged file's line also says what the list says of its bytes (size, and checksum or "-"),
// so that a start finishing the installation checks them as the first run did.
struct InstallStep
{
    char kind;
    std::string path;
    ListedBytes listed;
};

std::string journalText(const std::string& version, const std::vector<InstallStep>& steps)
{
    std::string text = version + "\n";
    for (const InstallStep& step : steps) {
        text += std::string(1, step.kind) + " " + step.path;
        if (step.kind != '-' && step.listed.size >= 0) {
            text += " " + std::to_string(step.listed.size) + " " + (step.listed.md5.empty() ? "-" : step.listed.md5);
        }
        text += "\n";
    }
    return text;
}

// False when the journal is not one an installation wrote (nothing in it is then acted on).
bool parseJournal(const std::string& text, std::string* version, std::vector<InstallStep>* steps)
{
    std::istringstream lines(text);
    std::getline(lines, *version);
    if (update_rules::VersionComponents(*version).size() != 3) {
        return false;
    }
    std::string line;
    while (std::getline(lines, line)) {
        const char kind = line.empty() ? '\0' : line[0];
        if (line.size() < 3 || (kind != '+' && kind != '*' && kind != '-') || line[1] != ' ') {
            return false;
        }
        // List paths hold no space: what follows one is the listed size and checksum (journals
        // of earlier clients have neither).
        std::vector<std::string> fields;
        std::istringstream split(line.substr(2));
        for (std::string field; std::getline(split, field, ' ');) {
            fields.push_back(field);
        }
        InstallStep step{kind, fields.empty() ? std::string() : fields[0], ListedBytes()};
        if (!update_rules::IsSafeListPath(step.path) || (fields.size() != 1 && fields.size() != 3)) {
            return false;
        }
        if (fields.size() == 3) {
            const std::string& size = fields[1];
            if (size.empty() || size.size() > 11 || size.find_first_not_of("0123456789") != std::string::npos ||
                (fields[2] != "-" && !update_rules::ReadListChecksum(fields[2], &step.listed.md5))) {
                return false;
            }
            step.listed.size = std::stoll(size);
        }
        steps->push_back(step);
    }
    return true;
}

// An installation is all or nothing, whatever fails on the way (a full disk, something standing
// where a file goes, the process killed). Everything that needs room comes first: each staged
// file is copied beside its place. Then, by renames alone, each installed copy is kept aside and
// the new one put in, and localversion.txt is written last. Until the journal is removed, the
// kept copies can be put back; a failure at any point rolls back what this run did, and what a
// killed run left is finished, or rolled back, at the next start.
enum class InstallOutcome
{
    Installed,
    RolledBack,
    // Neither could be done: the journal stays for the next start.
    Unresolved
};

struct InstallPlaces
{
    std::string installed, aside, kept;
};

InstallPlaces placesOf(const std::string& doc, const std::string& path)
{
    const std::string installed = doc + "/Resources/" + path;
    return {installed, installed + update_rules::kPartSuffix, installed + update_rules::kKeptSuffix};
}

// Copies every staged file aside. A fresh installation first clears what an earlier one may
// have left kept aside (it must not pass for this one's); a resumed one keeps it.
bool prepareInstall(const std::string& doc, const std::vector<InstallStep>& steps, bool resumed)
{
    for (const InstallStep& step : steps) {
        const InstallPlaces places = placesOf(doc, step.path);
        if (!resumed && pathExists(places.kept) && !removeInstalled(places.kept)) {
            return false;
        }
        if (step.kind == '-') {
            continue;
        }
        const std::string staged = doc + "/Resources_tmp/" + step.path;
        if (!pathExists(staged)) {
            lyra::log("copy failed %s: nothing staged", step.path.c_str());
            return false;
        }
        if (!copyAside(staged, places.installed, step.listed)) {
            return false;
        }
    }
    return true;
}

// Run before each file of an installation is put in (tests hold an installation there).
std::function<void(const std::string& path)> s_commitStepHook;

// Puts every file in by renames, keeping each installed copy aside.
bool commitInstall(const std::string& doc, const std::vector<InstallStep>& steps)
{
    for (const InstallStep& step : steps) {
        if (s_commitStepHook) {
            s_commitStepHook(step.path);
        }
        const InstallPlaces places = placesOf(doc, step.path);
        // Kept already when a killed run got this far: what stands there now is the new copy.
        if (step.kind != '*' && !pathExists(places.kept) && pathExists(places.installed) &&
            !files::rename(CUpdateManager::GetDocDir(), places.installed, places.kept)) {
            lyra::log("install failed %s: the installed copy cannot be kept aside", step.path.c_str());
            return false;
        }
        if (step.kind != '-' && !files::rename(CUpdateManager::GetDocDir(), places.aside, places.installed)) {
            lyra::log("install failed %s: cannot rename in", step.path.c_str());
            return false;
        }
    }
    return true;
}

// Puts every kept copy back and takes out what the installation added; true when the installed
// files are the old ones again.
bool rollBackInstall(const std::string& doc, const std::vector<InstallStep>& steps)
{
    const std::string root = CUpdateManager::GetDocDir();
    bool restored = true;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const InstallPlaces places = placesOf(doc, step->path);
        files::remove(root, places.aside);
        if (step->kind == '*') {
            restored = files::remove(root, places.installed) && restored;
        } else if (pathExists(places.kept)) {
            restored = files::rename(root, places.kept, places.installed) && restored;
        }
    }
    return restored;
}

// The installation is complete: the kept copies, then the journal go.
void completeInstall(const std::string& doc, const std::vector<InstallStep>& steps, const std::string& version)
{
    s_curVersion = version;
    for (const InstallStep& step : steps) {
        const InstallPlaces places = placesOf(doc, step.path);
        if (pathExists(places.kept)) {
            removeInstalled(places.kept);
        }
    }
    std::remove((doc + "/" + kInstallJournal).c_str());
}

InstallOutcome runInstall(const std::string& doc, const std::string& version, const std::vector<InstallStep>& steps,
                          bool resumed)
{
    InstallOutcome outcome = InstallOutcome::Installed;
    if (prepareInstall(doc, steps, resumed) && commitInstall(doc, steps) &&
        replaceFileContent(doc + "/localversion.txt", version)) {
        completeInstall(doc, steps, version);
    } else if (rollBackInstall(doc, steps)) {
        lyra::log("find some error when copy resources: the installation is rolled back");
        std::remove((doc + "/" + kInstallJournal).c_str());
        outcome = InstallOutcome::RolledBack;
    } else {
        lyra::log("find some error when copy resources: the installation is left to the next start");
        outcome = InstallOutcome::Unresolved;
    }
    lyra::FileUtils::getInstance()->purgeCachedEntries();
    return outcome;
}

// Adds the entry as the list's only one of its path: an installation puts each file in once,
// so a path named again (by the file list or the loaded-files log) stands for the later entry.
void putLast(std::vector<CUpdatePackInfo>* list, const CUpdatePackInfo& entry)
{
    list->erase(std::remove_if(list->begin(), list->end(),
                               [&entry](const CUpdatePackInfo& listed) {
                                   return listed.m_updateFilePath == entry.m_updateFilePath;
                               }),
                list->end());
    list->push_back(entry);
}

std::string scriptConfig(const char* key)
{
    return script_text::callOrEmpty("G_GetConfig", key);
}

} // namespace update_manager_detail

CUpdateManager::CUpdateManager() = default;

CUpdateManager* CUpdateManager::GetSharedUpdateMan()
{
    static CUpdateManager* manager = new CUpdateManager();
    return manager;
}

void CUpdateManager::SetCommitStepHookForTest(std::function<void(const std::string& path)> hook)
{
    update_manager_detail::s_commitStepHook = std::move(hook);
}

void CUpdateManager::ResetForTest()
{
    for (auto* download : {&m_serverInfoDF, &m_versionTxtDF, &m_versionXMLDF, &m_brdInfoDF, &m_packDF}) {
        std::shared_ptr<CDownloadFun> gone = std::move(*download);
        if (gone) {
            gone->StopReceiveWithStatus("");
        }
    }
    m_bCheckByStartGame = false;
    m_bHadUpdate = false;
    m_ci = CVersionInfo();
    bOpenUpdateServerFailedDlg = false;
    bConnectByIP = true;
    m_downloadList.clear();
    m_downloadedList.clear();
    m_fetchEnded = true;
    m_installing = false;
    update_manager_detail::s_curVersion.clear();
    CDownloadFun::SetDownloadAddress("");
}

void CUpdateManager::DownLoadConfigFiles(bool checkByStartGame)
{
    m_bCheckByStartGame = checkByStartGame;
    const int net = GetCurrentNet();
    lyra::log("a:%i", net);
    if (net == 0) {
        OpenNoNetDlg();
        return;
    }
    if (CCrossPlatform::Is91OpenPlatform() && !C91Interface::GetShared91Interface()->IsInit) {
        C91Interface::GetShared91Interface()->Init91();
        return;
    }
    if (CallLuaFun("G_IsPPPlatform", LUA_RETURN_BOOL).b && !CPPInterface::GetSharedPPInterface()->GetIsInit()) {
        CPPInterface::GetSharedPPInterface()->InitPP();
        return;
    }
    DownVersionFiles();
}

void CUpdateManager::DownVersionFiles()
{
    const std::string first = update_manager_detail::scriptConfig("resaddress");
    const std::string second = update_manager_detail::scriptConfig("reserveresadr");
    const std::string& preferred = bConnectByIP ? first : second;
    const std::string& other = bConnectByIP ? second : first;
    if (!preferred.empty()) {
        CDownloadFun::SetDownloadAddress(preferred);
    } else if (!other.empty()) {
        CDownloadFun::SetDownloadAddress(other);
    }
    // A new check replaces the last one's downloads; those still running report nothing.
    for (auto* download : {&m_serverInfoDF, &m_brdInfoDF, &m_versionTxtDF, &m_versionXMLDF}) {
        std::shared_ptr<CDownloadFun> old = std::move(*download);
        if (old) {
            old->StopReceiveWithStatus("");
        }
    }
    m_fetchEnded = false;
    const std::string doc = GetDocDir();
    m_serverInfoDF = std::make_shared<CDownloadFun>();
    m_brdInfoDF = std::make_shared<CDownloadFun>();
    m_versionTxtDF = std::make_shared<CDownloadFun>();
    m_versionXMLDF = std::make_shared<CDownloadFun>();
    // Held here: a download's report may start the next check, which replaces the fields.
    std::shared_ptr<CDownloadFun> serverInfo = m_serverInfoDF;
    std::shared_ptr<CDownloadFun> brdInfo = m_brdInfoDF;
    std::shared_ptr<CDownloadFun> versionTxt = m_versionTxtDF;
    std::shared_ptr<CDownloadFun> versionXML = m_versionXMLDF;
    serverInfo->Download(doc + "/Resources/publicscript/serverinfo_t.lua", "serverinfo.lua", 1);
    brdInfo->Download(doc + "/Resources/publicscript/brodcastDB_t.lua", "brodcastDB.lua", 4);
    versionTxt->Download(doc + "/version.txt", "version.xml", 2);
    versionXML->Download(doc + "/versionlist_t.xml", "versionlist.xml", 3);
}

void CUpdateManager::CheckUpdateVersionFile(CDownloadFun* reporter)
{
    const std::shared_ptr<CDownloadFun> downloads[] = {m_serverInfoDF, m_versionTxtDF, m_versionXMLDF, m_brdInfoDF};
    if (reporter) {
        bool current = false;
        for (const auto& download : downloads) {
            current = current || download.get() == reporter;
        }
        if (!current) {
            return;
        }
    }
    if (m_fetchEnded) {
        return;
    }
    bool failed = false;
    for (const auto& download : downloads) {
        if (!download) {
            return;
        }
        const int step = download->GetDownloadStep();
        if (step != CDownloadFun::kFinished && step != CDownloadFun::kFailed) {
            return;
        }
        failed = failed || step == CDownloadFun::kFailed;
    }
    m_fetchEnded = true;
    if (!failed) {
        // A version.xml without a five-part version is as good as none: the game's scripts
        // fetched with it are not taken either.
        CVersionInfo fetched;
        m_xml.ParseFile(GetDocDir() + "/version.txt", &fetched);
        if (update_rules::VersionComponents(fetched.m_curVersion).size() < 5) {
            lyra::log("version.xml holds no five-part version: \"%s\"", fetched.m_curVersion.c_str());
            failed = true;
        }
    }
    if (failed) {
        char line[128];
        std::snprintf(line, sizeof line, "Download version files failed:%d %d %d %d\n",
                      downloads[0]->GetDownloadStep(), downloads[1]->GetDownloadStep(),
                      downloads[2]->GetDownloadStep(), downloads[3]->GetDownloadStep());
        CCrossPlatform::WriteLuaLog(line);
        FailConfigFetch();
        return;
    }
    if (!ChangeTmpFilesName()) {
        FailConfigFetch();
        return;
    }
    CheckUpdate();
}

void CUpdateManager::FailConfigFetch()
{
    if (bOpenUpdateServerFailedDlg) {
        return;
    }
    if (bConnectByIP) {
        bConnectByIP = false;
        CallLuaFun("login_1_checkupdate", LUA_RETURN_NONE, m_bCheckByStartGame, "");
    } else {
        bOpenUpdateServerFailedDlg = true;
        OpenConnectFailedDlg();
    }
}

bool CUpdateManager::ChangeTmpFilesName()
{
    const lyra::network::update_files::InstallLock lock =
        update_manager_detail::lockInstall("moving the configuration files in");
    if (!lock.held()) {
        return false;
    }
    const std::string doc = GetDocDir();
    const std::pair<std::string, std::string> moves[] = {
        {doc + "/versionlist_t.xml", doc + "/versionlist.xml"},
        {doc + "/Resources/publicscript/serverinfo_t.lua", doc + "/Resources/publicscript/serverinfo.lua"},
        {doc + "/Resources/publicscript/brodcastDB_t.lua", doc + "/Resources/publicscript/brodcastDB.lua"},
    };
    for (const auto& move : moves) {
        if (!update_manager_detail::pathExists(move.first)) {
            continue;
        }
        if (!update_manager_detail::files::hasNoLinkAbove(doc, move.second) ||
            !update_manager_detail::files::removeTree(doc, move.second)) {
            lyra::log("Unable to move file:%s", move.first.c_str());
            continue;
        }
        if (!update_manager_detail::files::rename(doc, move.first, move.second)) {
            lyra::log("Unable to move file:%s", move.first.c_str());
        }
    }
    // The scripts' copies changed under the file lookup's cache.
    lyra::FileUtils::getInstance()->purgeCachedEntries();
    return true;
}

std::string CUpdateManager::getVersionCode()
{
    const std::string path = GetDocDir() + "/localversion.txt";
    bool found = false;
    const std::string file = update_manager_detail::readWholeFile(path, &found);
    bool deleteInstalled = false;
    const std::string local = update_rules::LocalVersion(GetBundleVersion(), found, file, &deleteInstalled);
    if (deleteInstalled) {
        DeleteResourceDir();
    }
    return local;
}

int CUpdateManager::isUpdate()
{
    const std::string local = getVersionCode();
    update_manager_detail::s_curVersion = local;
    const std::string path = GetDocDir() + "/version.txt";
    if (!update_manager_detail::pathExists(path)) {
        lyra::log("Download version.xml failed");
        return 0;
    }
    m_xml.ParseFile(path, &m_ci);
    const int outcome = update_rules::VersionRule(m_ci.m_curVersion, local);
    switch (outcome) {
    case 2:
        lyra::log("需要强制更新完整包");
        break;
    case 1:
        lyra::log("需要选择更新完整包");
        break;
    case 4:
        lyra::log("需要强制更新资源包");
        break;
    case 3:
        lyra::log("可选更新资源包");
        break;
    case 0:
        lyra::log("Don't need update!");
        break;
    default:
        lyra::log("version.xml holds no five-part version");
        return 0;
    }
    return outcome;
}

void CUpdateManager::CheckUpdate()
{
    const int outcome = isUpdate();
    lyra::log("updateType:%i", outcome);
    const int net = GetCurrentNet();
    if (outcome == 2) {
        OpenUpdateDlg(net, outcome);
        return;
    }
    if (outcome == 3 || outcome == 4) {
        const int count = GetUpdateZipList();
        lyra::log("need down:%d", count);
        if (count > 0) {
            DownloadUpdatePack();
            CCrossPlatform::StopLoading();
            CCrossPlatform::StartLoading("正在更新");
            return;
        }
        // Every newer file was fetched by an earlier attempt: install them now.
        if (!m_downloadedList.empty()) {
            CCrossPlatform::StopLoading();
            CCrossPlatform::StartLoading("正在更新");
            InstallDownloaded();
            return;
        }
        // Nothing to fetch or install: the game goes on as when no update is due.
    }
    if (m_bCheckByStartGame) {
        CallLuaFun("LoginFrame_StartGame", LUA_RETURN_NONE);
    } else {
        CallLuaFun("login_1_updatecomplet", LUA_RETURN_NONE);
    }
}

bool CUpdateManager::IsConnectNet()
{
    int flags = 0;
    if (!device_services::ReachabilityFlags(&flags)) {
        std::printf("Error. Could not recover network reachability flags\n");
        std::fflush(stdout);
        return false;
    }
    return (flags & 2) != 0 && (flags & 4) == 0;
}

int CUpdateManager::GetCurrentNet()
{
    if (!IsConnectNet()) {
        return 0;
    }
    const int status = device_services::HostReachability(update_manager_detail::kReachabilityHost);
    return status == 1 ? 1 : 2;
}

std::string CUpdateManager::GetLoadFilePath(const std::string& name)
{
    const std::string candidate =
        (!name.empty() && name[0] == '/') ? name : GetDocDir() + "/Resources/" + name;
    return update_manager_detail::pathExists(candidate) ? candidate : name;
}

bool CUpdateManager::IsFileExist(const std::string& name)
{
    const std::string candidate =
        (!name.empty() && name[0] == '/') ? name : GetDocDir() + "/Resources/" + name;
    return update_manager_detail::pathExists(candidate) || (!name.empty() && update_manager_detail::pathExists(name));
}

std::string CUpdateManager::GetCurVersionString()
{
    if (!update_manager_detail::s_curVersion.empty()) {
        return update_manager_detail::s_curVersion;
    }
    bool found = false;
    const std::string file = update_manager_detail::readWholeFile(GetDocDir() + "/localversion.txt", &found);
    update_manager_detail::s_curVersion = found ? file : "1_0_0";
    return update_manager_detail::s_curVersion;
}

std::string CUpdateManager::GetBundleVersion()
{
    const std::string plist = lyra::FileUtilsLinux::getBundleDirectory() + "/Info.plist";
    if (!update_manager_detail::pathExists(plist)) {
        return "1.0.0";
    }
    const lyra::ValueMap info = lyra::FileUtils::getInstance()->getValueMapFromFile(plist);
    const auto it = info.find("CFBundleVersion");
    return it == info.end() ? "1.0.0" : it->second.asString();
}

std::string CUpdateManager::GetPackageVersionString()
{
    std::string version = GetBundleVersion();
    for (char& c : version) {
        if (c == '.') {
            c = ',';
        }
    }
    return version;
}

std::string CUpdateManager::GetDocDir()
{
    std::string path = lyra::FileUtils::getInstance()->getWritablePath();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

void CUpdateManager::DeleteResourceDir()
{
    const lyra::network::update_files::InstallLock lock =
        update_manager_detail::lockInstall("deleting the resources");
    if (!lock.held()) {
        return;
    }
    const std::string doc = GetDocDir();
    DelFile(doc + "/Resources");
    DelFile(doc + "/localversion.txt");
    lyra::FileUtils::getInstance()->purgeCachedEntries();
}

bool CUpdateManager::DelFile(const std::string& path)
{
    // A link met on the way is removed as a link, and none is followed below the writable
    // directory; what is not there counts as removed.
    return update_manager_detail::files::removeTree(GetDocDir(), path);
}

bool CUpdateManager::CopyFiles(const std::string& source, const std::string& destination)
{
    if (source.empty() || destination.empty() || !update_manager_detail::pathExists(source)) {
        return false;
    }
    namespace files = lyra::network::update_files;
    const std::string root = GetDocDir();
    // What stands at the destination goes first: a file or a link (never what it points to), a
    // directory only when empty; a tree is copied into a non-empty one.
    if (files::hasNoLinkAbove(root, destination)) {
        files::remove(root, destination);
        ::rmdir(destination.c_str());
    }
    struct stat info;
    if (::lstat(source.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return update_manager_detail::installOneFile(source, destination);
    }
    // A tree is copied entry by entry through the same writes as an installation, so a link
    // among the destination's directories or inside the copied tree fails the copy rather
    // than being written through.
    if (!files::hasNoLinkAbove(root, source) || !files::makeDirectories(root, destination)) {
        lyra::log("copy failed %s: a link stands on the way", destination.c_str());
        return false;
    }
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(source, error);
    for (const std::filesystem::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string from = it->path().string();
        const std::string to = destination + "/" + it->path().lexically_relative(source).string();
        // A link inside the tree is not entered: copied as a file, it is refused.
        const bool directory = it->symlink_status(error).type() == std::filesystem::file_type::directory;
        const bool copied = directory ? files::makeDirectories(root, to) : update_manager_detail::installOneFile(from, to);
        if (!copied) {
            lyra::log("copy failed %s", to.c_str());
            return false;
        }
    }
    if (error) {
        lyra::log("copy failed %s: %s", destination.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

int CUpdateManager::GetUpdateZipList()
{
    const std::string doc = GetDocDir();
    if (!m_xml.ParseFile(doc + "/versionlist.xml", nullptr)) {
        return 0;
    }
    for (const std::string& refused : m_xml.m_refused) {
        lyra::log("file list entry refused: \"%s\"", refused.c_str());
    }
    std::vector<CUpdatePackInfo> parsed;
    for (const CUpdatePackInfo& entry : m_xml.m_downloadList) {
        if (std::any_of(parsed.begin(), parsed.end(), [&entry](const CUpdatePackInfo& listed) {
                return listed.m_updateFilePath == entry.m_updateFilePath;
            })) {
            lyra::log("file list names \"%s\" again: its last entry is taken", entry.m_updateFilePath.c_str());
        }
        update_manager_detail::putLast(&parsed, entry);
    }
    m_downloadList.clear();
    m_downloadedList.clear();
    if (update_manager_detail::pathExists(doc + "/versionlist_last.xml")) {
        InitLoadedFilesList();
    }
    const int l2 = update_rules::VersionComponent(update_rules::VersionComponents(GetCurVersionString()), 2);
    int appended = 0;
    for (const CUpdatePackInfo& entry : parsed) {
        if (l2 < update_rules::LeadingInt(entry.m_version) && !IsDownloaded(entry)) {
            m_downloadList.push_back(entry);
            ++appended;
        }
    }
    return appended;
}

void CUpdateManager::InitLoadedFilesList()
{
    const std::string text = update_manager_detail::readWholeFile(GetDocDir() + "/versionlist_last.xml");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lyra::log("%s", text.substr(start, end - start).c_str());
        start = end + 1;
    }
    std::vector<std::string> skipped;
    for (const CUpdatePackInfo& entry : update_rules::ParseLoadedLog(text, &skipped)) {
        update_manager_detail::putLast(&m_downloadedList, entry);
    }
    // Its file is fetched again, as if the line were not there.
    for (const std::string& line : skipped) {
        lyra::log("versionlist_last.xml: a line that is not whole is skipped: \"%s\"", line.c_str());
    }
}

bool CUpdateManager::IsDownloaded(const CUpdatePackInfo& entry)
{
    for (auto it = m_downloadedList.begin(); it != m_downloadedList.end(); ++it) {
        if (it->m_updateFilePath != entry.m_updateFilePath) {
            continue;
        }
        if (it->m_version == entry.m_version) {
            // The log keeps no checksum: the installation checks the list's.
            it->m_md5 = entry.m_md5;
            it->m_size = entry.m_size;
            return IsFileDownloadSuc(entry);
        }
        m_downloadedList.erase(it);
        return false;
    }
    return false;
}

bool CUpdateManager::IsFileDownloadSuc(const CUpdatePackInfo& entry)
{
    return Util::fileSizeAtPath2(GetDocDir() + "/Resources_tmp/" + entry.m_updateFilePath) ==
           static_cast<long long>(entry.m_size);
}

void CUpdateManager::DownloadUpdatePack()
{
    CDownloadFun::InitStep(1, static_cast<int>(m_downloadList.size()));
    DownFilesInList(0);
}

void CUpdateManager::DownFilesInList(int index)
{
    if (index < 0 || index >= static_cast<int>(m_downloadList.size())) {
        return;
    }
    const CUpdatePackInfo& entry = m_downloadList[static_cast<size_t>(index)];
    std::shared_ptr<CDownloadFun> download = std::make_shared<CDownloadFun>();
    m_packDF = download;
    // No more than the list announces is taken.
    download->Download(GetDocDir() + "/Resources_tmp/" + entry.m_updateFilePath, "/Resources/" + entry.m_updateFilePath,
                       CDownloadFun::kPackFile, entry.m_size);
}

void CUpdateManager::SaveInfoToLoadedLog(int index)
{
    if (index < 0 || index >= static_cast<int>(m_downloadList.size())) {
        return;
    }
    const CUpdatePackInfo entry = m_downloadList[static_cast<size_t>(index)];
    update_manager_detail::putLast(&m_downloadedList, entry);
    if (!IsFileDownloadSuc(entry)) {
        return;
    }
    // One write of the whole line, on a line of its own after one a killed writer left cut;
    // never through a link put in its place.
    if (!lyra::append_log::append(GetDocDir() + "/versionlist_last.xml", update_rules::LoadedLogLine(entry),
                                  lyra::append_log::kMaxEntryBytes, lyra::append_log::kNoLink)) {
        lyra::log("versionlist_last.xml could not be written");
    }
}

bool CUpdateManager::CheckDownloadedFiles()
{
    bool ok = true;
    for (const CUpdatePackInfo& entry : m_downloadedList) {
        const long long size = Util::fileSizeAtPath2(GetDocDir() + "/Resources_tmp/" + entry.m_updateFilePath);
        if (size != entry.m_size) {
            lyra::log("FileSize ERROR:%s %lld-%d", entry.m_updateFilePath.c_str(), size, entry.m_size);
            ok = false;
        }
    }
    return ok;
}

bool CUpdateManager::CopyDownloadedFiles()
{
    namespace detail = update_manager_detail;
    const lyra::network::update_files::InstallLock lock = detail::lockInstall("the installation");
    if (!lock.held()) {
        return false;
    }
    const std::string doc = GetDocDir();
    const std::string journal = doc + "/" + detail::kInstallJournal;
    // The journal names the version and every file, and whether an installed copy stood in its
    // place, so that a later start knows what to put back.
    std::vector<detail::InstallStep> steps;
    for (const CUpdatePackInfo& entry : m_downloadedList) {
        const bool staged = detail::pathExists(doc + "/Resources_tmp/" + entry.m_updateFilePath);
        const bool installed = detail::pathExists(doc + "/Resources/" + entry.m_updateFilePath);
        steps.push_back({staged ? (installed ? '+' : '*') : '-', entry.m_updateFilePath,
                         detail::ListedBytes{entry.m_size, entry.m_md5}});
    }
    const std::string version = update_rules::InstalledVersionText(m_ci.m_curVersion);
    if (!detail::replaceFileContent(journal, detail::journalText(version, steps))) {
        lyra::log("find some error when copy resources");
        return false;
    }
    if (detail::runInstall(doc, version, steps, false) != detail::InstallOutcome::Installed) {
        return false;
    }
    // The staging goes while the lock is held: another client may stage its own there next.
    DelFile(doc + "/Resources_tmp");
    DelFile(doc + "/versionlist_last.xml");
    return true;
}

void CUpdateManager::updateLocalVersionFile()
{
    const std::string text = update_rules::InstalledVersionText(m_ci.m_curVersion);
    if (!update_manager_detail::replaceFileContent(GetDocDir() + "/localversion.txt", text)) {
        lyra::log("localversion.txt could not be written");
    }
    update_manager_detail::s_curVersion = text;
}

void CUpdateManager::ReleseDownloadList()
{
    m_downloadList.clear();
}

void CUpdateManager::PackStepDone(CDownloadFun*, int step)
{
    const int count = CDownloadFun::PackStepCount();
    if (step < count) {
        UpdateLoadingLabel("正在更新中，请稍等 " + std::to_string(count > 0 ? step * 100 / count : 0) + "%");
        SaveInfoToLoadedLog(step - 1);
        DownFilesInList(step);
        return;
    }
    SaveInfoToLoadedLog(step - 1);
    InstallDownloaded();
}

void CUpdateManager::PackFileFailed(CDownloadFun*)
{
    // The fetch ends here: tell the player and take the overlay away, as a failed size check
    // does; the retry starts a new check that skips the files already fetched.
    OpenDownLoadFailedDlg();
    CCrossPlatform::StopLoading();
}

void CUpdateManager::InstallDownloaded()
{
    // The installation writes the version and removes its journal; a failed one leaves the old
    // files in place and the staging for the retry the dialog offers.
    if (CheckDownloadedFiles() && CopyDownloadedFiles()) {
        lyra::log("download success");
        ReleseDownloadList();
        m_bHadUpdate = true;
        lyra::FileUtils::getInstance()->purgeCachedEntries();
        if (m_bCheckByStartGame) {
            CallLuaFun("G_log_out", LUA_RETURN_NONE);
        } else {
            CallLuaFun("G_Reload_Ex", LUA_RETURN_NONE, "publicscript/gameconfig");
            CCrossPlatform::CheckUpdate(false);
        }
    } else {
        OpenDownLoadFailedDlg();
    }
    CCrossPlatform::StopLoading();
}

bool CUpdateManager::FinishInterruptedInstall()
{
    // A journal beside a live client's running installation is that client's, not one cut short.
    const lyra::network::update_files::InstallLock lock =
        update_manager_detail::lockInstall("finishing an interrupted installation");
    if (!lock.held()) {
        return false;
    }
    const std::string doc = GetDocDir();
    const std::string journal = doc + "/" + update_manager_detail::kInstallJournal;
    bool found = false;
    const std::string text = update_manager_detail::readWholeFile(journal, &found);
    if (!found) {
        // A link where the journal goes is none of an installation's: it goes, as a link.
        struct stat planted;
        if (::lstat(journal.c_str(), &planted) == 0 && S_ISLNK(planted.st_mode)) {
            lyra::log("update: removed a link standing where the installation journal goes");
            std::remove(journal.c_str());
        }
        return false;
    }
    namespace detail = update_manager_detail;
    lyra::log("finishing an interrupted update installation");
    std::string version;
    std::vector<detail::InstallStep> steps;
    if (!detail::parseJournal(text, &version, &steps)) {
        lyra::log("find some error when copy resources: the installation journal is not ours");
        std::remove(journal.c_str());
        lyra::FileUtils::getInstance()->purgeCachedEntries();
        return true;
    }
    // The version is written after every file is in: only what is kept aside is left to clear.
    const bool installed = detail::readWholeFile(doc + "/localversion.txt") == version;
    if (installed) {
        detail::completeInstall(doc, steps, version);
        lyra::FileUtils::getInstance()->purgeCachedEntries();
    }
    if (installed || detail::runInstall(doc, version, steps, true) == detail::InstallOutcome::Installed) {
        DelFile(doc + "/Resources_tmp");
        DelFile(doc + "/versionlist_last.xml");
        lyra::log("update installation finished: %s", version.c_str());
    }
    return true;
}

void CUpdateManager::UpdateLoadingLabel(const std::string& text)
{
    std::shared_ptr<DeviceView> mask = device_view_tree::glView().viewWithTag(9999);
    std::shared_ptr<DeviceView> box = mask ? mask->viewWithTag(102) : nullptr;
    if (!box) {
        return;
    }
    std::shared_ptr<DeviceView> label = box->viewWithTag(100);
    std::shared_ptr<DeviceView> background = box->viewWithTag(101);
    float w = 0.0f;
    if (!text.empty()) {
        std::shared_ptr<lyra::PlatformFont> font = lyra::PlatformTextRenderer::fontWithName("TimesNewRomanPSMT", 18);
        if (!font) {
            font = lyra::PlatformTextRenderer::systemFont(18);
        }
        lyra::PlatformTextLayout layout;
        if (font && lyra::PlatformTextRenderer::layout(text, *font, 0, 0, &layout)) {
            w = static_cast<float>(layout.width);
        }
    }
    const float W = static_cast<float>(static_cast<int>(w + 36 + 30));
    if (background) {
        background->frame.size.width = W;
    }
    if (label) {
        label->frame.size.width = w;
    }
    box->frame.size.width = W;
    // Centred on the overlay it belongs to, whatever the screen's orientation.
    box->setCenter(mask->frame.size.width / 2, mask->frame.size.height / 2);
    if (label) {
        label->text = text;
    }
    lyra::log("[vqe] loading %s", text.c_str());
}

void CUpdateManager::OpenUpdateDlg(int netStatus, int)
{
    ViewController::CreateDlg(netStatus == 1 ? m_ci.m_ipaDlgMsgWifi : m_ci.m_ipaDlgMsgNoWifi);
}

void CUpdateManager::OpenNoNetDlg()
{
    ViewController::CreateNoNetDlg();
}

void CUpdateManager::OpenConnectFailedDlg()
{
    ViewController::CreateConnectFailedDlg();
}

void CUpdateManager::OpenDownLoadFailedDlg()
{
    ViewController::CreateDownloadFailedDlg();
}
