// One HTTP download of one file into the documents directory, polled on the main thread
// (the stand-in for the platform's asynchronous URL connection on the main run loop).
//
// Bytes go beside the local path, into a name of this transfer's own (its name with
// update_rules::kPartSuffix, the process's id and a number), and are renamed onto it when the
// transfer ends well, so a file is never seen half written, and another client fetching the
// same file (the game started twice) never writes into this one's copy. The rename is made
// under the update's lock (update_rules::kInstallLockName): while another client installs,
// the transfer fails rather than change what it installs. A transfer that fails, is cut
// short, answers a status outside 200-299, brings more bytes than its limit or cannot be
// written leaves the old file as it was and nothing beside it. Nothing is written through a
// symbolic link below the writable directory.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class CDownloadFun : public std::enable_shared_from_this<CDownloadFun>
{
public:
    enum Step
    {
        kCreated = 0,
        kRequested = 1,
        kReceiving = 2,
        kFinished = 3,
        kFailed = 4
    };
    // Numbers 1 to 4: the configuration files; 999: a file of the pack.
    static constexpr int kPackFile = 999;
    // The configuration files have no listed size: their transfers stop past this many bytes
    // (versionlist.xml, the largest, holds one short line per resource file).
    static constexpr long long kMaxUnlistedBytes = 4ll * 1024 * 1024;

    CDownloadFun();
    ~CDownloadFun();
    CDownloadFun(const CDownloadFun&) = delete;
    CDownloadFun& operator=(const CDownloadFun&) = delete;

    void init();
    // Starts the transfer of prefix + server path; its end is reported on a later poll. A
    // transfer that brings more than maxBytes (a pack file's listed size; otherwise the cap)
    // is stopped and fails.
    void Download(const std::string& localPath, const std::string& serverPath, int number,
                  long long maxBytes = kMaxUnlistedBytes);
    int GetDownloadStep() const { return m_step; }
    int GetId() const { return m_id; }
    const std::string& GetLocalFileName() const { return m_localFileName; }
    // Cancels the transfer (nothing more is reported), closes and forgets the file.
    void StopReceiveWithStatus(const std::string& status);

    static void InitStep(int first, int count);
    static int PackStep();
    static int PackStepCount();
    static std::string RemoveFilename(const std::string& path);
    static bool CreateFolderByPath(const std::string& path);

    // The address prefix every URL starts with (chosen by the update check).
    static void SetDownloadAddress(const std::string& prefix);
    static const std::string& DownloadAddress();
    // Seconds without a byte (and to connect) before a transfer is given up; 10 by default.
    static void SetTimeoutSeconds(long seconds);
    // Seconds in all, connecting included, before the transfer of a configuration file is
    // given up; kConfigurationSeconds by default. A server trickling its answer passes the
    // low-speed limit, and the update check waits for every configuration file.
    static constexpr long kConfigurationSeconds = 60;
    static void SetConfigurationSeconds(long seconds);

    // Runs the transfers and reports the ended ones; the scheduler calls it every frame
    // while a transfer is running.
    static void Poll();
    // Transfers still running.
    static size_t Running();

    // Called by the poll.
    size_t Receive(const char* bytes, size_t length);
    void Ended(bool ok, const std::string& why);

private:
    void Fail(const std::string& why);
    void Finish();
    // False when the file's bytes could not all be written.
    bool CloseFile();

    void* m_connection = nullptr;
    std::string m_localFileName;
    std::string m_partFileName;
    // The writable directory, below which no link is followed.
    std::string m_root;
    std::FILE* m_fileStream = nullptr;
    long long m_maxBytes = 0;
    long long m_received = 0;
    bool m_tooLarge = false;
    int m_id = 0;
    int m_step = kCreated;
    std::string m_url;
    bool m_writeFailed = false;
    bool m_badStatus = false;
};
