// The resource update: on the scripts' request it fetches the update server's four
// configuration files, applies the version rule, and goes on, offers the full package, or
// fetches the changed files into Resources_tmp/ and installs them into the writable
// Resources/ that the file lookup searches first. Main thread only; the downloads are polled
// by the scheduler.
//
// Installation is all or nothing: every file is copied beside its place first, then the
// installed copies are kept aside and the new ones renamed in, and localversion.txt is written
// last. A write that fails (a full disk) rolls back to the old files and shows the download-
// failed dialog, whose retry installs from the staging again. It is recorded in
// "update_install.txt" while it runs, so that an installation cut short (the process killed,
// or a roll-back that could not be done) is finished, or else rolled back, by
// FinishInterruptedInstall at the next start, before the configuration script runs. The
// journal and localversion.txt are written durably (synced, then their directory). Another
// client may run on the same writable directory (the game started twice): installing,
// finishing or rolling back an installation and deleting the resources each hold the lock
// "update_install.lock" (flock, released by the kernel when a client dies), and are refused
// with a message, without waiting and changing nothing, while another live client holds it.
#pragma once

#include "update/UpdateRules.h"
#include "update/XMLParser.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDownloadFun;

class CVersionInfo
{
public:
    std::string m_curVersion;
    std::string m_lastIPAPath;
    std::string m_ipaDlgMsgWifi;
    std::string m_ipaDlgMsgNoWifi;
};

class CUpdateManager
{
public:
    static CUpdateManager* GetSharedUpdateMan();

    // The check (see the class comment); flag: made at game start.
    void DownLoadConfigFiles(bool checkByStartGame);
    void DownVersionFiles();
    // Each configuration download reports its end here; the fetch ends once all four have.
    void CheckUpdateVersionFile(CDownloadFun* reporter = nullptr);
    // Moves the fetched configuration files into their places under the update's lock; false,
    // moving nothing, while another client installs.
    bool ChangeTmpFilesName();
    void CheckUpdate();
    int isUpdate();
    std::string getVersionCode();

    // 0 no network, 1 Wi-Fi, 2 another network.
    int GetCurrentNet();
    bool IsConnectNet();
    bool GetHadUpdated() const { return m_bHadUpdate; }
    CVersionInfo& GetVersionInfo() { return m_ci; }
    bool GetCheckByStartGame() const { return m_bCheckByStartGame; }
    bool getBConnectByIP() const { return bConnectByIP; }
    void setBConnectByIP(bool value) { bConnectByIP = value; }
    void setBOpenUpdateServerFailedDlg(bool value) { bOpenUpdateServerFailedDlg = value; }
    bool getBOpenUpdateServerFailedDlg() const { return bOpenUpdateServerFailedDlg; }

    std::string GetLoadFilePath(const std::string& name);
    bool IsFileExist(const std::string& name);
    std::string GetCurVersionString();
    std::string GetPackageVersionString();
    // The bundle's CFBundleVersion (Info.plist at the bundle's root; "1.0.0" without one).
    static std::string GetBundleVersion();
    // The writable directory, without a trailing "/".
    static std::string GetDocDir();
    void DeleteResourceDir();
    // Removes the file or directory at the path; a link there or inside goes as a link, never
    // what it points to, and none among its directories below the writable directory is
    // followed. True when nothing of it is left (nothing there included).
    static bool DelFile(const std::string& path);
    static bool CopyFiles(const std::string& source, const std::string& destination);

    // Download and installation.
    int GetUpdateZipList();
    int GetUpdateZipListCount() const { return static_cast<int>(m_downloadList.size()); }
    void DownloadUpdatePack();
    void DownFilesInList(int index);
    void SaveInfoToLoadedLog(int index);
    void InitLoadedFilesList();
    bool IsDownloaded(const CUpdatePackInfo& entry);
    bool IsFileDownloadSuc(const CUpdatePackInfo& entry);
    bool CheckDownloadedFiles();
    // Installs the fetched files and the version, then removes the staging and the loaded-files
    // log; false when it failed, the old files then in place (or, when even they could not be
    // put back, the journal left to the next start), or when another client is installing.
    bool CopyDownloadedFiles();
    void updateLocalVersionFile();
    void ReleseDownloadList();
    // A pack file has arrived (step: the pack step it ended as) or failed.
    void PackStepDone(CDownloadFun* download, int step);
    void PackFileFailed(CDownloadFun* download);
    // Finishes an installation that was cut short, or rolls it back when it cannot be finished;
    // true when there was one. False, touching nothing, while another client installs.
    bool FinishInterruptedInstall();

    // Dialogs (shown through ViewController).
    void OpenUpdateDlg(int netStatus, int outcome);
    void OpenNoNetDlg();
    void OpenConnectFailedDlg();
    void OpenDownLoadFailedDlg();

    const std::vector<CUpdatePackInfo>& DownloadList() const { return m_downloadList; }
    const std::vector<CUpdatePackInfo>& DownloadedList() const { return m_downloadedList; }
    // Forgets every state of this run (tests): a new manager as at start.
    void ResetForTest();
    // Runs the function before each file of an installation is put in (tests; empty: none).
    static void SetCommitStepHookForTest(std::function<void(const std::string& path)> hook);

private:
    CUpdateManager();
    void InstallDownloaded();
    void UpdateLoadingLabel(const std::string& text);
    void FailConfigFetch();

    bool m_bCheckByStartGame = false;
    bool m_bHadUpdate = false;
    CVersionInfo m_ci;
    std::shared_ptr<CDownloadFun> m_serverInfoDF;
    std::shared_ptr<CDownloadFun> m_versionTxtDF;
    std::shared_ptr<CDownloadFun> m_versionXMLDF;
    std::shared_ptr<CDownloadFun> m_brdInfoDF;
    bool bOpenUpdateServerFailedDlg = false;
    bool bConnectByIP = true;
    // One entry per path in each: a file is fetched and installed once.
    std::vector<CUpdatePackInfo> m_downloadList;
    std::vector<CUpdatePackInfo> m_downloadedList;
    XMLParser m_xml;
    // The configuration fetch of this check has been acted on.
    bool m_fetchEnded = true;
    std::shared_ptr<CDownloadFun> m_packDF;
    bool m_installing = false;
};
