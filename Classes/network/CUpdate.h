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

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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
    // download, DownLoadFile_thread_pro and DownLoadFilelist_thred transfer on the calling
    // thread, which for the scripts is the main thread: a slow server would stop every frame
    // for as long as it kept sending (the low-speed limit alone lets a trickle through). Such
    // a call stops after this many seconds in all, connecting included, and fails as any
    // failed transfer does (one error report; a list's files already fetched stay reported).
    // Files that may take longer belong to the threaded forms, which have no such bound.
    static constexpr unsigned kMainThreadTransferSeconds = 10;

    // One transfer on the calling thread; true when it ended with status 200.
    bool download(std::string localPath, std::string url);
    void DownLoadFile_thread(std::string localPath, std::string url, std::string callback);
    // DownLoadFile_thread's transfer and reports, on the calling thread.
    void DownLoadFile_thread_pro(std::string localPath, std::string url, std::string callback);
    void DownloadFilelist(std::vector<std::string> names, std::string serverRoot, std::string localRoot);
    // The last list given to DownloadFilelist, fetched again on the calling thread.
    void DownLoadFilelist_thred();

    static int GetFileSize(std::string path);
    static bool CreateDirectory(std::string path);
    static bool CreateDirByPath(std::string path);
    static bool CopyFiles(std::string source, std::string destination);
    static bool CopyFolder(std::string source, std::string destination);
    // Removes the file, link (as a link) or folder with everything in it, following no link
    // inside it nor among its directories below the writable directory. True when it was there
    // and nothing of it is left; false for an empty or missing path, a refused one, or a folder
    // of which something could not be removed (the rest is removed).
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

protected:
    // The bound of a call transferring on the calling thread, in milliseconds
    // (kMainThreadTransferSeconds; a test may lower it). Read on the main thread.
    unsigned m_callingThreadLimitMs = kMainThreadTransferSeconds * 1000u;

private:
    // Claims the one transfer slot; false (logged) when a transfer runs.
    bool Claim(const char* what);
    void Release();
    // A call's end on the calling thread, or none for a transfer on its own thread.
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;
    // The deadline of a call transferring on the calling thread, starting now.
    Deadline CallingThreadDeadline() const;
    bool Transfer(const std::string& localPath, const std::string& url, const Deadline& deadline);
    // Queues the job's error report, posted when the job ends (Finish).
    void PostError();
    // Posts the error of a refused call at once (the slot belongs to another job).
    void RefuseWithError();
    // Ends a job: frees the slot, then posts its last reports.
    void Finish();
    void RunFile(const std::string& localPath, const std::string& url, const std::string& callback,
                 const Deadline& deadline);
    void RunList(const Deadline& deadline);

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
