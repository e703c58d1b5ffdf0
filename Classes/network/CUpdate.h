// The scripts' own downloader: single files or lists of files fetched with libcurl on
// detached threads, results posted to the main thread and handed to global Lua functions by
// the delegate; plus the file and version chores of a script-run update.
//
// One transfer at a time per downloader: a transfer started, or Init, ClearCurl or
// DownloadFilelist called, while one runs is refused (logged; a refused transfer reports
// one error). A transfer's last report (its error, or the success of its last file) is
// posted once the downloader is free again, so the scripts may start the next one from it. Each failed transfer reports exactly one error. A file is only replaced when
// its transfer ends with status 200 (the bytes go beside it and are renamed in), and only
// when it is no larger than kMaxTransferBytes. Nothing is written through a symbolic link
// below the writable directory. Destroying a downloader stops its running transfer and waits
// for its thread; reports still on their way to the main thread are dropped. Reports reach
// the director running when they are posted, not the one that ran at the start.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lyra {
class Scheduler;
}

// Turns the downloader's reports into calls of the global Lua functions "update_re_check",
// "update_set_filepercent" and "update_file_download_suc". Main thread only.
class UpdateEngineDelegate
{
public:
    void onError(int code);
    void onProgress(int percent, int n);
    void onSuccess(const std::string& name, int size);
};

namespace cupdate_detail {
struct Shared;
}

class CUpdate
{
public:
    CUpdate();
    virtual ~CUpdate();
    CUpdate(const CUpdate&) = delete;
    CUpdate& operator=(const CUpdate&) = delete;

    static CUpdate* GetInstance();

    // Nothing announces the size of the scripts' files: a transfer stops past this many bytes,
    // reports its error and leaves nothing behind.
    static constexpr long long kMaxTransferBytes = 64ll * 1024 * 1024;

    // Replaces (and deletes) the owned delegate; null silences the three reports.
    void setDelegate(UpdateEngineDelegate* delegate);
    void Init();
    void ClearCurl();
    // One transfer on the calling thread; true when it ended with status 200.
    bool download(std::string localPath, std::string url);
    void DownLoadFile_thread(std::string localPath, std::string url, std::string callback);
    void DownLoadFile_thread_pro(std::string localPath, std::string url, std::string callback);
    void DownloadFilelist(std::vector<std::string> names, std::string serverRoot, std::string localRoot);
    void DownLoadFilelist_thred();

    static int GetFileSize(std::string path);
    static bool CreateDirectory(std::string path);
    static bool CreateDirByPath(std::string path);
    static bool CopyFiles(std::string source, std::string destination);
    static bool CopyFolder(std::string source, std::string destination);
    static bool DeleteFolder(std::string path);
    static void UpdateLocalVersion(std::string path, std::string version);
    static void UpdateHadDownloadFiles(std::string path, std::vector<std::string> names);
    static std::string GetLocalRootFolder();
    static std::string GetLoadFilePath(std::string name);
    static std::string GetCurVersionString();
    static std::string GetPackageVersion();
    // 1 no network, 2 Wi-Fi, 3 another network.
    static int GetNetType();

    // The last whole-number percentage reported (shared by every transfer).
    static int LastPercent();

private:
    // Claims the one transfer slot; false (logged) when a transfer runs.
    bool Claim(const char* what);
    void Release();
    bool Transfer(const std::string& localPath, const std::string& url);
    // Queues the job's error report, posted when the job ends (Finish).
    void PostError();
    // Posts the error of a refused call at once (the slot belongs to another job).
    void RefuseWithError();
    // Ends a job: frees the slot, then posts its last reports.
    void Finish();
    void RunFile(const std::string& localPath, const std::string& url, const std::string& callback);
    void RunList();

    std::shared_ptr<cupdate_detail::Shared> m_shared;
    // The running job's last reports (the slot owner's only).
    std::vector<std::function<void(cupdate_detail::Shared&)>> m_finals;
    std::vector<std::string> m_fileList;
    std::string m_serverRoot;
    std::string m_localRoot;
    std::string m_url;
    std::string m_localPath;
    // The writable directory, taken on the main thread when the slot is claimed.
    std::string m_root;
};
