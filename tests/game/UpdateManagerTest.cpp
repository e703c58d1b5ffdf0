// The resource update end to end against the local update server: the configuration fetch,
// the version rule's roads, the pack download with its progress, the installation into the
// writable Resources/, every failure road with its dialog and retry, and the resumption of an
// update that a killed process left behind.
#include "UpdateTestSupport.h"

#include "common/HangWatchdog.h"

#include "auto/lua_qorlin_auto.hpp"
#include "network/CUpdate.h"
#include "network/CurlTlsTrust.h"
#include "network/UpdateFiles.h"
#include "platform/FileUtils.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace game::test;

namespace {

class UpdateManagerTest : public UpdateTest
{
protected:
    CUpdateManager* manager() { return CUpdateManager::GetSharedUpdateMan(); }
    // Bundle 1.2.5: files newer than resource number 5 are fetched.
    void publishThreeNewer(const UpdateServer& server)
    {
        server.publish("1.0.2.0.7", {{"img/a.png", "5", "old a"},
                                     {"img/b.png", "7", "bytes of b"},
                                     {"script/c.lua", "6", "return 'c'"},
                                     {"d.txt", "7", "d"}});
    }
    void startCheck(bool atStart)
    {
        CCrossPlatform::CheckUpdate(atStart);
    }
};

TEST_F(UpdateManagerTest, OnlyNewerFilesAreFetchedInstalledAndResolvedAtOnce)
{
    UpdateServer server(dirs.writable + "/../server");
    // Resource number 5 of package 2: 1.2.5 is the bundle's version.
    server.publish("1.0.2.0.7", {{"img/a.png", "5", "old a"},
                                 {"img/b.png", "7", "bytes of b"},
                                 {"script/c.lua", "6", "return 'c'"},
                                 {"d.txt", "7", "d"}});
    server.put("Resources/img/a.png", "new a");
    useServer(server);
    setBundleVersion("1.2.5");
    lyra::test::makeDirs(dirs.bundle + "/img");
    lyra::test::writeFile(dirs.bundle + "/img/b.png", "bundle b");
    // The lookup has the bundle's copy cached before the update.
    EXPECT_EQ(dirs.bundle + "/img/b.png", lyra::FileUtils::getInstance()->fullPathForFilename("img/b.png"));
    startCheck(true);
    ASSERT_TRUE(pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); })) << recorded();
    EXPECT_EQ("log_out", recorded());
    EXPECT_EQ((std::vector<std::string>{"img/b.png", "script/c.lua", "d.txt"}), server.resourceRequests());
    EXPECT_EQ((std::vector<std::string>{"正在更新", "正在更新中，请稍等 33%", "正在更新中，请稍等 66%"}), labels);
    EXPECT_EQ("bytes of b", read("Resources/img/b.png"));
    EXPECT_EQ("return 'c'", read("Resources/script/c.lua"));
    EXPECT_FALSE(exists("Resources/img/a.png"));
    EXPECT_EQ(doc("Resources/img/b.png"), lyra::FileUtils::getInstance()->fullPathForFilename("img/b.png"));
    EXPECT_EQ("1.2.7", read("localversion.txt"));
    EXPECT_EQ("1.2.7", manager()->GetCurVersionString());
    EXPECT_FALSE(exists("Resources_tmp"));
    EXPECT_FALSE(exists("versionlist_last.xml"));
    EXPECT_FALSE(exists("update_install.txt"));
    EXPECT_EQ("return 'serverinfo 1.0.2.0.7'\n", read("Resources/publicscript/serverinfo.lua"));
    EXPECT_FALSE(exists("Resources/publicscript/serverinfo_t.lua"));
    EXPECT_EQ(nullptr, device_view_tree::glView().viewWithTag(9999));
    EXPECT_TRUE(CCrossPlatform::HadUpdated());
    EXPECT_TRUE(device_services::Alerts().empty());
}

TEST_F(UpdateManagerTest, InsideTheGameTheConfigurationReloadsAndTheNextCheckFindsNothing)
{
    UpdateServer server(dirs.writable + "/../server");
    publishThreeNewer(server);
    useServer(server);
    startCheck(false);
    ASSERT_TRUE(pump([&] { return recordedHas("updatecomplet") || !device_services::Alerts().empty(); }))
        << recorded();
    EXPECT_EQ("reload:publicscript/gameconfig,updatecomplet", recorded());
    EXPECT_EQ("1.2.7", read("localversion.txt"));
    EXPECT_FALSE(manager()->GetCheckByStartGame());
}

TEST_F(UpdateManagerTest, VersionRuleRoads)
{
    struct Case
    {
        const char* bundle;
        const char* server;
        const char* network;
        const char* expected; // recorded, or the dialog's title and message
    };
    const Case cases[] = {
        {"1.2.5", "1.0.2.0.5", "wifi", "startgame"},
        {"1.2.0", "1.0.5.0.0", "wifi", "startgame"},           // optional package: no dialog
        {"1.2.0", "1.0.1.0.9", "wifi", "startgame"},           // older package: nothing to fetch
        {"1.9.9", "2.0.0.0.0", "wifi", "完整客户端更新|wifi text"}, // forced package
        {"1.2.0", "1.3.2.0.0", "cellular", "完整客户端更新|no wifi text"},
        {"1.2.5", "1.0.2.6.6", "wifi", "startgame"},           // due, but no file is newer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bundle) + " / " + c.server);
        manager()->ResetForTest();
        device_services::ClearAlerts();
        runLua("calls = {}");
        UpdateServer server(dirs.writable + "/../server-" + c.server);
        server.publish(c.server, {{"x.txt", "5", "x"}});
        useServer(server);
        setBundleVersion(c.bundle);
        setDevice(std::string("network = ") + c.network + "\n");
        startCheck(true);
        ASSERT_TRUE(pump([&] { return !recorded().empty() || !device_services::Alerts().empty(); }));
        const auto alerts = device_services::Alerts();
        const std::string seen = alerts.empty() ? recorded() : alerts.back()->title + "|" + alerts.back()->message;
        EXPECT_EQ(c.expected, seen);
    }
}

TEST_F(UpdateManagerTest, FullPackageButtonRemovesTheInstalledResourcesAndOpensTheAddress)
{
    UpdateServer server(dirs.writable + "/../server");
    server.publish("2.0.0.0.0", {});
    useServer(server);
    setBundleVersion("1.2.0");
    lyra::test::makeDirs(doc("Resources/img"));
    lyra::test::writeFile(doc("Resources/img/old.png"), "old");
    lyra::test::writeFile(doc("localversion.txt"), "1.2.3");
    startCheck(true);
    ASSERT_TRUE(pump([&] { return !device_services::Alerts().empty(); }));
    ASSERT_TRUE(device_services::PressAlert(0));
    EXPECT_FALSE(exists("Resources/img/old.png"));
    EXPECT_FALSE(exists("localversion.txt"));
    ASSERT_FALSE(device_services::OpenedURLs().empty());
    EXPECT_EQ("http://example.invalid/game.ipa", device_services::OpenedURLs().back());
}

// Each road of a failed pack: the download-failed dialog, the overlay closed, no version
// written, and the retry starting a check through the scripts with the other address first.
TEST_F(UpdateManagerTest, FailedPackFilesEndInTheDownloadFailedDialog)
{
    struct Case
    {
        const char* name;
        const char* behaviour; // for /Resources/script/c.lua
        int listedSize;        // -1: true size
        const char* fileInTheWay;
    };
    const Case cases[] = {
        {"404", "status:404", -1, ""},
        {"cut short", "cut", -1, ""},
        {"longer than listed", "long:10", -1, ""},
        {"size lies", "", 3, ""},
        {"endless", "endless", -1, ""},
        {"far larger than listed", "huge:30000000", -1, ""},
        {"stalls", "stall", -1, ""},
        {"staging directory is a file", "", -1, "Resources_tmp/script"},
        {"installed directory is a file", "", -1, "Resources/script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager()->ResetForTest();
        device_services::ClearAlerts();
        device_view_tree::reset();
        CCrossPlatform::bLoading = false;
        runLua("calls = {}");
        CUpdateManager::DelFile(doc("Resources"));
        CUpdateManager::DelFile(doc("Resources_tmp"));
        CUpdateManager::DelFile(doc("versionlist_last.xml"));
        CDownloadFun::SetTimeoutSeconds(1);
        UpdateServer server(dirs.writable + "/../server-" + std::to_string(&c - cases));
        server.publish("1.0.2.0.7", {{"img/b.png", "7", "bytes of b"},
                                     {"script/c.lua", "6", "return 'c'", c.listedSize},
                                     {"d.txt", "7", "d"}});
        if (*c.behaviour) {
            server.always(c.behaviour, "/Resources/script/c.lua");
        }
        if (*c.fileInTheWay) {
            const std::string way = doc(c.fileInTheWay);
            lyra::test::makeDirs(way.substr(0, way.rfind('/')));
            lyra::test::writeFile(way, "in the way");
        }
        useServer(server);
        startCheck(true);
        ASSERT_TRUE(pump([&] { return !device_services::Alerts().empty() || recordedHas("log_out"); }, 20));
        EXPECT_EQ("下载更新包失败", alertTitle());
        EXPECT_EQ(nullptr, device_view_tree::glView().viewWithTag(9999));
        EXPECT_FALSE(CCrossPlatform::bLoading);
        EXPECT_FALSE(exists("localversion.txt"));
        EXPECT_FALSE(copyBesideLeft(doc("Resources/script/c.lua")));
        EXPECT_FALSE(manager()->GetHadUpdated());
        // The file before the failing one is logged as complete.
        EXPECT_EQ("img/b.png 10 7\n", read("versionlist_last.xml").substr(0, 15));
        EXPECT_TRUE(manager()->getBConnectByIP());
        ASSERT_TRUE(device_services::PressAlert(0));
        EXPECT_FALSE(manager()->getBConnectByIP());
        EXPECT_EQ("checkupdate:true:", recorded());
        if (std::string(c.fileInTheWay).empty()) {
            EXPECT_EQ(std::string(), read("Resources/script/c.lua"));
            // Nothing of the failed transfer stays behind.
            EXPECT_FALSE(exists("Resources_tmp/script/c.lua"));
        }
    }
}

// Writes that fail part way (the process's file-size limit): the download-failed dialog, no
// version, and nothing half written in Resources/. Run in a child process, whose exit status
// tells what it saw.
TEST_F(UpdateManagerTest, AFileSizeLimitEndsInTheDownloadFailedDialog)
{
    UpdateServer server(dirs.writable + "/../server");
    server.publish("1.0.2.0.7", {{"small.txt", "7", "small"}, {"big.bin", "7", std::string(5000, 'b')}});
    useServer(server);
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {2000, 2000};
        setrlimit(RLIMIT_FSIZE, &limit);
        CCrossPlatform::CheckUpdate(true);
        const bool ended = pumpUntil([] { return !device_services::Alerts().empty(); }, 15);
        int status = ended ? 0 : 1;
        if (alertTitle() != "下载更新包失败") {
            status |= 2;
        }
        if (lyra::test::fileExists(doc("localversion.txt")) || lyra::test::fileExists(doc("Resources/big.bin"))) {
            status |= 4;
        }
        const std::string staged = doc("Resources_tmp/big.bin");
        if (lyra::test::fileExists(staged) || copyBesideLeft(staged)) {
            status |= 8;
        }
        if (CCrossPlatform::bLoading) {
            status |= 16;
        }
        _exit(status);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("small.txt 5 7\n", read("versionlist_last.xml"));
}

TEST_F(UpdateManagerTest, ConfigurationFailuresRetryThroughTheScriptsThenShowTheDialogOnce)
{
    UpdateServer server(dirs.writable + "/../server");
    publishThreeNewer(server);
    useServer(server);
    server.always("status:500", "/version.xml", 0);
    server.always("status:500", "/version.xml", 1);
    lyra::test::makeDirs(doc("Resources/publicscript"));
    lyra::test::writeFile(doc("Resources/publicscript/serverinfo.lua"), "kept");
    startCheck(true);
    ASSERT_TRUE(pump([&] { return !recorded().empty(); }));
    EXPECT_EQ("checkupdate:true:", recorded());
    EXPECT_NE(std::string::npos, read("error.log").find("Download version files failed:3 4 3 3"));
    EXPECT_EQ("kept", read("Resources/publicscript/serverinfo.lua"));
    EXPECT_FALSE(manager()->getBConnectByIP());
    // The scripts try again: the reserve address first, which fails too.
    startCheck(true);
    ASSERT_TRUE(pump([&] { return !device_services::Alerts().empty(); }));
    EXPECT_EQ("更新失败", alertTitle());
    EXPECT_EQ("连接更新服务器失败", device_services::Alerts().back()->message);
    const size_t reserveRequests = server.requests(1).size();
    EXPECT_EQ(4u, reserveRequests);
    // While the dialog stands, a further failure shows nothing more.
    startCheck(true);
    ASSERT_TRUE(pump([&] { return server.requests(1).size() >= reserveRequests + 4 && CDownloadFun::Running() == 0; }));
    EXPECT_EQ(1u, device_services::Alerts().size());
    EXPECT_EQ("checkupdate:true:", recorded());
    // Its button swaps the address back and hands the retry to the scripts.
    ASSERT_TRUE(device_services::PressAlert(0));
    EXPECT_TRUE(manager()->getBConnectByIP());
    EXPECT_EQ("checkupdate:true:,checkupdate:true:", recorded());
}

TEST_F(UpdateManagerTest, TheRetryUsesTheReserveAddress)
{
    UpdateServer server(dirs.writable + "/../server");
    publishThreeNewer(server);
    useServer(server);
    server.always("close", "", 0);
    startCheck(true);
    ASSERT_TRUE(pump([&] { return !recorded().empty(); }));
    EXPECT_EQ("checkupdate:true:", recorded());
    startCheck(true);
    ASSERT_TRUE(pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); }));
    EXPECT_EQ("checkupdate:true:,log_out", recorded());
    EXPECT_EQ(3u, server.resourceRequests(1).size());
    EXPECT_EQ("1.2.7", read("localversion.txt"));
}

TEST_F(UpdateManagerTest, BadConfigurationsAreFailedFetches)
{
    struct Case
    {
        const char* name;
        std::function<void(UpdateServer&)> arrange;
    };
    const Case cases[] = {
        {"server version of three parts", [](UpdateServer& s) { s.put("version.xml", "<v><curversion>1.2.3</curversion></v>"); }},
        {"version.xml not XML", [](UpdateServer& s) { s.put("version.xml", "\x01\x02garbage"); }},
        {"serverinfo.lua missing", [](UpdateServer& s) { s.always("status:404", "/serverinfo.lua"); }},
        {"brodcastDB.lua cut short", [](UpdateServer& s) { s.always("cut", "/brodcastDB.lua"); }},
        {"no address", [this](UpdateServer&) { runLua("config.resaddress = ''\nconfig.reserveresadr = ''"); }},
        // Files without a listed size stop at the cap.
        {"version.xml endless", [](UpdateServer& s) { s.always("endless", "/version.xml"); }},
        {"versionlist.xml past the cap", [](UpdateServer& s) {
             s.always("huge:" + std::to_string(CDownloadFun::kMaxUnlistedBytes + 1), "/versionlist.xml");
         }},
        // Fast enough for the low-speed limit, and minutes long: the bound in all ends it.
        {"version.xml trickling", [](UpdateServer& s) {
             s.put("version.xml", "<version><curversion>1.0.2.0.7</curversion></version>" + std::string(2000, ' '));
             s.always("trickle:4", "/version.xml");
             CDownloadFun::SetConfigurationSeconds(2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager()->ResetForTest();
        runLua("calls = {}");
        lyra::test::makeDirs(doc("Resources/publicscript"));
        lyra::test::writeFile(doc("Resources/publicscript/serverinfo.lua"), "kept");
        UpdateServer server(dirs.writable + "/../server-" + std::to_string(&c - cases));
        publishThreeNewer(server);
        useServer(server);
        c.arrange(server);
        startCheck(false);
        ASSERT_TRUE(pump([&] { return !recorded().empty(); }));
        EXPECT_EQ("checkupdate:false:", recorded());
        EXPECT_EQ("kept", read("Resources/publicscript/serverinfo.lua"));
        EXPECT_FALSE(exists("localversion.txt"));
        // Whatever an earlier case left stays as it was; nothing is left beside it.
        for (const char* written : {"version.txt", "versionlist_t.xml", "versionlist.xml"}) {
            EXPECT_LT(read(written).size(), 1000u) << written;
            EXPECT_FALSE(copyBesideLeft(doc(written))) << written;
        }
        CDownloadFun::SetConfigurationSeconds(CDownloadFun::kConfigurationSeconds);
    }
}

// Another local user may have replaced a directory of the update with a link: nothing is
// written through it, and the update fails as any failed write does.
TEST_F(UpdateManagerTest, SymbolicLinksUnderTheWritableDirectoryAreNeverFollowed)
{
    const std::string outside = dirs.writable + "/../outside";
    struct Case
    {
        const char* planted;
        const char* expected; // the dialog's title, or what the scripts were called with
    };
    const Case cases[] = {
        {"Resources_tmp/img", "下载更新包失败"},
        {"Resources/img", "下载更新包失败"},
        // The configuration scripts are fetched into Resources/ too: the check itself fails.
        {"Resources", "checkupdate:true:"},
    };
    for (const Case& c : cases) {
        const char* planted = c.planted;
        SCOPED_TRACE(planted);
        manager()->ResetForTest();
        device_services::ClearAlerts();
        runLua("calls = {}");
        CUpdateManager::DelFile(doc("Resources"));
        CUpdateManager::DelFile(doc("Resources_tmp"));
        CUpdateManager::DelFile(doc("versionlist_last.xml"));
        CUpdateManager::DelFile(outside);
        lyra::test::makeDirs(outside);
        lyra::test::writeFile(outside + "/mine.txt", "mine");
        const std::string link = doc(planted);
        lyra::test::makeDirs(link.substr(0, link.rfind('/')));
        ASSERT_EQ(0, symlink(outside.c_str(), link.c_str()));
        UpdateServer server(dirs.writable + "/../server-" + std::string(planted).substr(0, 9));
        server.publish("1.0.2.0.7", {{"img/b.png", "7", "bytes of b"}, {"d.txt", "7", "d"}});
        useServer(server);
        startCheck(true);
        ASSERT_TRUE(pump([&] { return !device_services::Alerts().empty() || !recorded().empty(); }, 20));
        EXPECT_EQ(c.expected, device_services::Alerts().empty() ? recorded() : alertTitle());
        EXPECT_FALSE(exists("localversion.txt"));
        std::error_code error;
        std::vector<std::string> seen;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(outside, error)) {
            seen.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(std::vector<std::string>{"mine.txt"}, seen);
        std::filesystem::remove(link, error);
    }
}

// A FIFO planted where the update reads or writes one of its own files would hold the main
// thread in open for ever (a waiting open has no reader or writer to meet). Each is refused at
// once: the update goes on, or fails as for a file it cannot write, the main loop keeps
// running, and nothing is left half installed. The watchdog ends the process if an open waits.
TEST_F(UpdateManagerTest, FifosWhereTheUpdatesFilesGoAreRefusedWithoutWaiting)
{
    struct Case
    {
        const char* planted;
        const char* expected; // the dialog's title, or what the scripts were called with
        const char* version;  // localversion.txt afterwards ("" none)
    };
    const Case cases[] = {
        // Read at start-up, before the bundle's script: no installation to finish.
        {"update_install.txt", "", ""},
        // Read as absent: the bundle's version applies and the update installs.
        {"localversion.txt", "log_out", "1.2.7"},
        // Not a name the transfers write (each copy has a name of its own): the update installs.
        {"version.txt .part", "log_out", "1.2.7"},
        // The loaded-files log is neither read nor appended to; the update still installs.
        {"versionlist_last.xml", "log_out", "1.2.7"},
        {"Resources_tmp/a.txt .part", "log_out", "1.2.7"},
        // An installed file cannot be copied beside its place: the download-failed dialog.
        {"Resources/a.txt .part", "下载更新包失败", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        manager()->ResetForTest();
        device_services::ClearAlerts();
        device_view_tree::reset();
        CCrossPlatform::bLoading = false;
        runLua("calls = {}");
        for (const char* gone : {"Resources", "Resources_tmp", "versionlist_last.xml", "localversion.txt",
                                 "update_install.txt", "version.txt", "version.txt .part"}) {
            CUpdateManager::DelFile(doc(gone));
        }
        const std::string fifo = doc(c.planted);
        lyra::test::makeDirs(fifo.substr(0, fifo.rfind('/')));
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
        UpdateServer server(dirs.writable + "/../server-fifo-" + std::to_string(&c - cases));
        server.publish("1.0.2.0.7", {{"a.txt", "7", "new a"}});
        useServer(server);
        lyra::test::HangWatchdog watchdog(60);
        if (std::string(c.planted) == "update_install.txt") {
            EXPECT_FALSE(manager()->FinishInterruptedInstall());
        } else {
            startCheck(true);
            ASSERT_TRUE(pump([&] { return !device_services::Alerts().empty() || !recorded().empty(); }, 20));
        }
        EXPECT_EQ(c.expected, device_services::Alerts().empty() ? recorded() : alertTitle());
        // The frames go on after it.
        int frames = 0;
        lyra::MainThreadUpdate ticking([&frames](float) { ++frames; });
        ticking.start();
        EXPECT_TRUE(pump([&] { return frames >= 3; }, 5));
        ticking.stop();
        EXPECT_EQ(c.version, read("localversion.txt"));
        EXPECT_FALSE(exists("update_install.txt .part"));
        CUpdateManager::DelFile(fifo);
    }
}

// A download that began over TLS follows redirects only to TLS addresses: one to a plain
// address fails with nothing asked of the plain server and nothing written.
TEST_F(UpdateManagerTest, DownloadsFromTlsAreNotRedirectedToPlainHttp)
{
    const std::string certificate = dirs.writable + "/../update-cert.pem";
    const std::string key = dirs.writable + "/../update-key.pem";
    const std::string makeCert = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                 "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                 key + "' -out '" + certificate + "' >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(makeCert.c_str()));
    AccountServer server("", certificate, key);
    struct Case
    {
        const char* name;
        std::string target;
        bool written;
    };
    const Case cases[] = {
        {"to plain HTTP", server.base() + "/moved?a=login&pwd=x", false},
        {"to HTTPS", server.tlsBase() + "/moved?a=login&pwd=x", true},
    };
    const std::string prefix = CDownloadFun::DownloadAddress();
    CDownloadFun::SetDownloadAddress(server.tlsBase() + "/");
    setenv("LYRA_TRUSTED_CERTIFICATES", certificate.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        server.next("redirect:" + c.target);
        CUpdateManager::DelFile(doc("moved.txt"));
        auto download = std::make_shared<CDownloadFun>();
        download->init();
        download->Download(doc("moved.txt"), "start", 0);
        ASSERT_TRUE(pump([] { return CDownloadFun::Running() == 0; }));
        EXPECT_EQ(c.written ? CDownloadFun::kFinished : CDownloadFun::kFailed, download->GetDownloadStep());
        EXPECT_EQ(c.written, exists("moved.txt"));
        std::vector<std::string> paths;
        for (const AccountServer::Request& request : server.requests()) {
            paths.push_back(request.path);
        }
        const std::vector<std::string> asked = c.written ? std::vector<std::string>{"/start", "/moved"}
                                                         : std::vector<std::string>{"/start"};
        EXPECT_EQ(asked, paths);
    }
    unsetenv("LYRA_TRUSTED_CERTIFICATES");
    CDownloadFun::SetDownloadAddress(prefix);
}

// A server that keeps redirecting: the download gives up after a few hops with nothing
// written, instead of asking again for as long as the server answers.
TEST_F(UpdateManagerTest, DownloadsGiveUpOnEndlessRedirects)
{
    AccountServer server("");
    server.clear();
    std::string queue = "/control?";
    for (int i = 0; i < 3 * lyra::network::detail::kMaxRedirects; ++i) {
        char* escaped = curl_easy_escape(nullptr, ("redirect:" + server.base() + "/again").c_str(), 0);
        queue += std::string(i ? "&" : "") + "next=" + escaped;
        curl_free(escaped);
    }
    server.get(queue);
    const std::string prefix = CDownloadFun::DownloadAddress();
    CDownloadFun::SetDownloadAddress(server.base() + "/");
    CUpdateManager::DelFile(doc("moved.txt"));
    auto download = std::make_shared<CDownloadFun>();
    download->init();
    download->Download(doc("moved.txt"), "start", 0);
    ASSERT_TRUE(pump([] { return CDownloadFun::Running() == 0; }));
    EXPECT_EQ(CDownloadFun::kFailed, download->GetDownloadStep());
    EXPECT_FALSE(exists("moved.txt"));
    EXPECT_LE(server.requests().size(), static_cast<size_t>(lyra::network::detail::kMaxRedirects + 1));
    CDownloadFun::SetDownloadAddress(prefix);
}

// The scripts' copies and directories follow no link below the writable directory either: a
// link among the destination's directories or inside a copied tree fails the call with nothing
// written where it points; a link standing at the destination itself is replaced.
TEST_F(UpdateManagerTest, ScriptCopiesAndDirectoriesFollowNoLink)
{
    const std::string outside = dirs.writable + "/../outside-copies";
    struct Case
    {
        const char* name;
        const char* link;   // planted pointing outside, below the writable directory
        const char* call;   // Lua, with src, dst and doc set; answers true or false
        const char* answer;
        const char* made;   // a file the call leaves below the writable directory, if any
    };
    const Case cases[] = {
        {"a tree copied over a link inside the destination", "dst/sub", "u:CopyFiles(src, dst)", "false",
         nullptr},
        {"a tree copied below a linked directory", "via", "u:CopyFiles(src, doc .. '/via/dst')", "false",
         nullptr},
        {"a tree copied onto a link", "dst", "u:CopyFiles(src, dst)", "true", "dst/sub/b.txt"},
        {"a file copied below a linked directory", "via", "u:CopyFiles(src .. '/a.txt', doc .. '/via/a.txt')",
         "false", nullptr},
        {"directories made through a link", "via", "u:CreateDirByPath(doc .. '/via/d1/d2/f.txt')", "false",
         nullptr},
        {"a directory made through a link", "via", "u:CreateDirectory(doc .. '/via/d1')", "false", nullptr},
        {"a directory made where a link stands", "via", "u:CreateDirectory(doc .. '/via')", "false", nullptr},
        {"a linked folder deleted by a name ending in a slash", "via", "u:DeleteFolder(doc .. '/via/')",
         "true", nullptr},
        {"a tree copied where nothing stands", nullptr, "u:CopyFiles(src, dst)", "true", "dst/sub/b.txt"},
        {"directories made where nothing stands", nullptr, "u:CreateDirByPath(doc .. '/d1/d2/f.txt')", "true",
         nullptr},
    };
    lyra::test::makeDirs(doc("src/sub"));
    lyra::test::writeFile(doc("src/a.txt"), "a");
    lyra::test::writeFile(doc("src/sub/b.txt"), "b");
    register_all_qorlin(luaState());
    runLua("u = CUpdate:GetInstance()\ndoc = '" + dirs.writable + "'\nsrc = doc .. '/src'\ndst = doc .. '/dst'");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* path : {"dst", "via", "d1"}) {
            CUpdateManager::DelFile(doc(path));
        }
        CUpdateManager::DelFile(outside);
        lyra::test::makeDirs(outside);
        lyra::test::writeFile(outside + "/mine.txt", "mine");
        if (c.link) {
            const std::string link = doc(c.link);
            lyra::test::makeDirs(link.substr(0, link.rfind('/')));
            ASSERT_EQ(0, symlink(outside.c_str(), link.c_str()));
        }
        EXPECT_EQ(c.answer, evalLua(c.call));
        std::error_code error;
        std::vector<std::string> seen;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(outside, error)) {
            seen.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(std::vector<std::string>{"mine.txt"}, seen);
        if (c.made) {
            EXPECT_EQ("b", read(c.made));
            EXPECT_EQ("a", read("dst/a.txt"));
            EXPECT_FALSE(std::filesystem::is_symlink(doc("dst"), error));
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(doc("d1/d2")));
    EXPECT_FALSE(exists("d1/d2/f.txt"));
}

namespace {

// Whether something stands at the path itself (a link counts, whatever it points to).
bool standsAt(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Marks a file immutable for the life of the object, so that not even root can remove it; as
// another user, a directory that cannot be written does the same. `pinned` is false when
// neither is available here.
class Unremovable
{
public:
    explicit Unremovable(const std::string& file) : m_file(file)
    {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        m_directory = file.substr(0, file.rfind('/'));
        if (!m_immutable && ::geteuid() != 0) {
            m_readOnly = ::chmod(m_directory.c_str(), 0555) == 0;
        }
    }
    ~Unremovable()
    {
        if (m_immutable) {
            const int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) {
                ::close(fd);
            }
        }
        if (m_readOnly) {
            ::chmod(m_directory.c_str(), 0755);
        }
    }
    bool pinned() const { return m_immutable || m_readOnly; }

private:
    std::string m_file;
    std::string m_directory;
    bool m_immutable = false;
    bool m_readOnly = false;
};

} // namespace

// The scripts' DeleteFolder and the updaters' removeTree are one recursive delete: a link met
// anywhere is removed as a link and what it points to is left whole; below the writable
// directory a link among the named path's directories refuses the call. DeleteFolder answers
// true only when what it named was there and is gone; removeTree counts a path with nothing
// there as removed, as the updaters expect of their own leftovers.
TEST_F(UpdateManagerTest, RecursiveDeletesRemoveLinksAsLinksAndSayWhatRemains)
{
    const std::string outside = dirs.writable + "/../outside-deletes";
    struct Case
    {
        const char* name;
        const char* path;                    // below the writable directory; "" names nothing
        std::vector<const char*> links;      // name=target: "out" the directory outside, "out/x" inside it
        const char* deleteFolder;            // DeleteFolder's answer
        bool removeTree;                     // removeTree's answer
        std::vector<const char*> remain;     // left below the writable directory
        std::vector<const char*> gone;
        bool unremovable = false;            // tree/stuck/pinned.txt cannot be removed
    };
    const Case cases[] = {
        {"a plain tree", "tree", {}, "true", true, {}, {"tree"}},
        {"a link inside the tree to a directory outside", "tree", {"tree/in=out"}, "true", true, {}, {"tree"}},
        {"links nested at several depths", "tree",
         {"tree/d1/l1=out", "tree/d1/d2/l2=out/sub", "tree/d1/d2/l3=out/mine.txt"}, "true", true, {}, {"tree"}},
        {"a link named itself", "via", {"via=out"}, "true", true, {"tree"}, {"via"}},
        {"a link named with a trailing slash", "via/", {"via=out"}, "true", true, {"tree"}, {"via"}},
        {"a path below a linked directory", "via/sub", {"via=out"}, "false", false, {"via", "tree"}, {}},
        {"an empty path", "", {}, "false", false, {"tree"}, {}},
        {"a missing path", "nothing", {}, "false", true, {"tree"}, {}},
        {"a path through a file", "tree/a.txt/x", {}, "false", false, {"tree/a.txt"}, {}},
        {"a name ending in ..", "tree/..", {}, "false", false, {"tree/a.txt"}, {}},
        {"a tree holding a file that cannot be removed", "tree", {"tree/in=out"}, "false", false,
         {"tree/stuck/pinned.txt"}, {"tree/a.txt", "tree/in"}, true},
    };
    register_all_qorlin(luaState());
    runLua("u = CUpdate:GetInstance()\ndoc = '" + dirs.writable + "'");
    for (const Case& c : cases) {
        for (const bool native : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (native ? " (removeTree)" : " (DeleteFolder)"));
            for (const char* path : {"tree", "via", "nothing"}) {
                CUpdateManager::DelFile(doc(path));
            }
            CUpdateManager::DelFile(outside);
            lyra::test::makeDirs(outside + "/sub");
            lyra::test::writeFile(outside + "/mine.txt", "mine");
            lyra::test::writeFile(outside + "/sub/deep.txt", "deep");
            lyra::test::makeDirs(doc("tree/stuck"));
            lyra::test::writeFile(doc("tree/a.txt"), "a");
            lyra::test::writeFile(doc("tree/stuck/pinned.txt"), "pinned");
            for (const std::string link : c.links) {
                const std::string name = doc(link.substr(0, link.find('=')));
                const std::string target = outside + link.substr(link.find('=') + 4);
                lyra::test::makeDirs(name.substr(0, name.rfind('/')));
                ASSERT_EQ(0, ::symlink(target.c_str(), name.c_str()));
            }
            std::unique_ptr<Unremovable> pin;
            if (c.unremovable) {
                pin = std::make_unique<Unremovable>(doc("tree/stuck/pinned.txt"));
                if (!pin->pinned()) {
                    ADD_FAILURE() << "no way to make a file that cannot be removed here";
                    continue;
                }
            }
            const std::string path = *c.path ? doc(c.path) : std::string();
            if (native) {
                EXPECT_EQ(c.removeTree, lyra::network::update_files::removeTree(dirs.writable, path));
            } else {
                EXPECT_EQ(c.deleteFolder, evalLua("u:DeleteFolder('" + path + "')"));
            }
            pin.reset();
            std::error_code error;
            std::vector<std::string> seen;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(outside, error)) {
                seen.push_back(entry.path().lexically_relative(outside).string());
            }
            std::sort(seen.begin(), seen.end());
            EXPECT_EQ((std::vector<std::string>{"mine.txt", "sub", "sub/deep.txt"}), seen);
            EXPECT_EQ("deep", lyra::test::readFile(outside + "/sub/deep.txt"));
            for (const char* left : c.remain) {
                EXPECT_TRUE(standsAt(doc(left))) << left;
            }
            for (const char* removed : c.gone) {
                EXPECT_FALSE(standsAt(doc(removed))) << removed;
            }
        }
    }
    std::error_code error;
    std::filesystem::remove_all(outside, error);
}

// A director ended and another started while downloads run: the next director polls them
// to their end, each ending with its report, and so does the one after it.
TEST_F(UpdateManagerTest, DownloadsGoOnAcrossADirectorRestart)
{
    UpdateServer server(dirs.writable + "/../server");
    server.put("Resources/late.txt", "late");
    server.always("slow:0.5", "/Resources/late.txt");
    server.always("status:404", "/Resources/gone.txt");
    const std::string prefix = CDownloadFun::DownloadAddress();
    CDownloadFun::SetDownloadAddress(server.base(0));
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart);
        CUpdateManager::DelFile(doc("late.txt"));
        auto arriving = std::make_shared<CDownloadFun>();
        auto failing = std::make_shared<CDownloadFun>();
        arriving->init();
        failing->init();
        arriving->Download(doc("late.txt"), "Resources/late.txt", 0);
        failing->Download(doc("gone.txt"), "Resources/gone.txt", 0);
        lyra::Director::getInstance()->end();
        lyra::Director::getInstance()->mainLoop();
        ASSERT_EQ(nullptr, lyra::Director::peekInstance());
        // The pump runs the next director's scheduler.
        ASSERT_TRUE(pump([] { return CDownloadFun::Running() == 0; }, 10));
        EXPECT_EQ(CDownloadFun::kFinished, arriving->GetDownloadStep());
        EXPECT_EQ(CDownloadFun::kFailed, failing->GetDownloadStep());
        EXPECT_EQ("late", read("late.txt"));
        EXPECT_FALSE(exists("gone.txt"));
    }
    CDownloadFun::SetDownloadAddress(prefix);
}

TEST_F(UpdateManagerTest, UpdateDirectoriesAreWritableByTheOwnerOnly)
{
    UpdateServer server(dirs.writable + "/../server");
    server.publish("1.0.2.0.7", {{"img/deep/b.png", "7", "bytes of b"}});
    useServer(server);
    const mode_t mask = umask(0);
    startCheck(true);
    const bool ended = pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); });
    umask(mask);
    ASSERT_TRUE(ended);
    EXPECT_EQ("log_out", recorded());
    for (const char* directory : {"Resources/img", "Resources/img/deep"}) {
        struct stat info;
        ASSERT_EQ(0, ::stat(doc(directory).c_str(), &info)) << directory;
        EXPECT_EQ(0755u, info.st_mode & 0777) << directory;
    }
}

// A listed file may end like another's unfinished copy used to: neither gets in the other's way.
TEST_F(UpdateManagerTest, ListedNamesNeverMeetUnfinishedCopies)
{
    UpdateServer server(dirs.writable + "/../server");
    server.publish("1.0.2.0.7", {{"svc/a.part", "7", "the listed part file"}, {"svc/a", "7", "a"}});
    useServer(server);
    startCheck(true);
    ASSERT_TRUE(pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); }));
    EXPECT_EQ("log_out", recorded());
    EXPECT_TRUE(device_services::Alerts().empty());
    EXPECT_EQ("the listed part file", read("Resources/svc/a.part"));
    EXPECT_EQ("a", read("Resources/svc/a"));
    EXPECT_EQ("1.2.7", read("localversion.txt"));
}

// Whether this process has a file open beside the named one (its copy on the way) holding at
// least the given bytes on disk.
bool writingBesides(const std::string& name, off_t bytes)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        struct stat info;
        if (!error && target.find(name + update_rules::kPartSuffix) != std::string::npos &&
            ::stat(entry.path().c_str(), &info) == 0 && info.st_size >= bytes) {
            return true;
        }
    }
    return false;
}

// The game started twice: a second client begins the same update while the first is half way
// through a configuration file, and is killed. The first's copy is its own: what it installs is
// the server's file, not one whose first bytes the second emptied.
TEST_F(UpdateManagerTest, ASecondClientFetchingTheSameFilesNeverEmptiesTheFirstsCopy)
{
    UpdateServer server(dirs.writable + "/../server");
    server.publish("1.0.2.0.7", {{"a.txt", "7", "new a"}});
    // Longer than a write buffer: the first's bytes reach its file before the second begins.
    const std::string serverInfo = "-- " + std::string(20000, 's') + "\nreturn 'serverinfo'\n";
    server.put("serverinfo.lua", serverInfo);
    useServer(server);
    // Held by the server until released: the first client's after most of the file, the
    // second's after a few bytes, which stay in its buffer when it is killed.
    server.next("hold:16000", "/serverinfo.lua");
    server.next("hold:10", "/serverinfo.lua");
    CDownloadFun::SetTimeoutSeconds(60);
    int go[2];
    int started[2];
    ASSERT_EQ(0, pipe(go));
    ASSERT_EQ(0, pipe(started));
    const pid_t child = fork();
    if (child == 0) {
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1) {
            _exit(97);
        }
        startCheck(true);
        pumpUntil([] { return writingBesides("serverinfo_t.lua", 0); }, 30);
        if (::write(started[1], "s", 1) != 1) {
            _exit(98);
        }
        ::read(go[0], &byte, 1);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    startCheck(true);
    ASSERT_TRUE(pump([] { return writingBesides("serverinfo_t.lua", 4096); }, 30));
    ASSERT_EQ(1, ::write(go[1], "g", 1));
    pollfd second = {started[0], POLLIN, 0};
    char byte = 0;
    ASSERT_TRUE(::poll(&second, 1, 40000) == 1 && ::read(started[0], &byte, 1) == 1);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    for (int fd : {go[0], go[1], started[0], started[1]}) {
        ::close(fd);
    }
    server.trickling("/serverinfo.lua", true);
    ASSERT_TRUE(pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); }));
    EXPECT_EQ("log_out", recorded()) << alertTitle();
    const std::string installed = read("Resources/publicscript/serverinfo.lua");
    EXPECT_TRUE(installed == serverInfo) << installed.size() << " bytes, the first zero byte at "
                                         << static_cast<long long>(installed.find('\0'));
    EXPECT_EQ("new a", read("Resources/a.txt"));
    EXPECT_EQ("1.2.7", read("localversion.txt"));
    // The killed client's copy is a dead writer's: the next fetch of the same file removes it.
    EXPECT_TRUE(copyBesideLeft(doc("Resources/publicscript/serverinfo_t.lua")));
    manager()->ResetForTest();
    runLua("calls = {}");
    startCheck(true);
    ASSERT_TRUE(pump([&] { return !recorded().empty() || !device_services::Alerts().empty(); }, 30));
    EXPECT_EQ("startgame", recorded()) << alertTitle();
    EXPECT_FALSE(copyBesideLeft(doc("Resources/publicscript/serverinfo_t.lua")));
}

// What stands in the staging is installed only when its bytes are what the file list says of
// them, checked on the copy that goes in: a file of the listed size with other bytes (another
// client's, an earlier list's) is refused and fetched again by the retry.
TEST_F(UpdateManagerTest, OnlyBytesTheListDescribesAreInstalled)
{
    UpdateServer server(dirs.writable + "/../server");
    server.publish("1.0.2.0.7", {{"a.txt", "7", "new a"}, {"b.txt", "7", "new b"}});
    useServer(server);
    lyra::test::makeDirs(doc("Resources_tmp"));
    lyra::test::writeFile(doc("Resources_tmp/a.txt"), "old a");
    lyra::test::writeFile(doc("versionlist_last.xml"), "a.txt 5 7\n");
    startCheck(true);
    ASSERT_TRUE(pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); }));
    EXPECT_EQ("下载更新包失败", alertTitle());
    EXPECT_FALSE(exists("Resources/a.txt"));
    EXPECT_FALSE(exists("Resources/b.txt"));
    EXPECT_FALSE(exists("localversion.txt"));
    // The retry fetches it again.
    device_services::ClearAlerts();
    manager()->ResetForTest();
    startCheck(true);
    ASSERT_TRUE(pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); }));
    EXPECT_EQ("log_out", recorded()) << alertTitle();
    EXPECT_EQ("new a", read("Resources/a.txt"));
    EXPECT_EQ("new b", read("Resources/b.txt"));
    EXPECT_EQ("1.2.7", read("localversion.txt"));
}

TEST_F(UpdateManagerTest, NoNetworkShowsTheDialogAndFetchesNothing)
{
    UpdateServer server(dirs.writable + "/../server");
    publishThreeNewer(server);
    useServer(server);
    for (const char* network : {"none", "unreadable"}) {
        SCOPED_TRACE(network);
        device_services::ClearAlerts();
        setDevice(std::string("network = ") + network + "\n");
        startCheck(true);
        EXPECT_EQ("没有网络", alertTitle());
        EXPECT_EQ("检测到您没有网络连\n接，将无法进行游戏", device_services::Alerts().back()->message);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateManagerTest, UnsafeListPathsAreRefusedAndNothingIsWrittenOutside)
{
    UpdateServer server(dirs.writable + "/../server");
    server.publish("1.0.2.0.7", {{"ok.txt", "7", "ok"}});
    server.put("versionlist.xml",
               "<files><file path=\"../escape.txt\" version=\"7\" size=\"1\"/>"
               "<file path=\"/abs.txt\" version=\"7\" size=\"1\"/>"
               "<file path=\"a\\b.txt\" version=\"7\" size=\"1\"/>"
               "<file path=\"sp ace.txt\" version=\"7\" size=\"1\"/>"
               "<file path=\"line&#10;feed.txt\" version=\"7\" size=\"1\"/>"
               "<file path=\"\" version=\"7\" size=\"1\"/>"
               "<file path=\"a/./b.txt\" version=\"7\" size=\"1\"/>"
               "<file path=\"ver.txt\" version=\"7 7\" size=\"1\"/>"
               "<file path=\"ok.txt\" version=\"7\" size=\"2\"/></files>");
    server.put("escape.txt", "x");
    useServer(server);
    startCheck(true);
    ASSERT_TRUE(pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); }));
    EXPECT_EQ((std::vector<std::string>{"ok.txt"}), server.resourceRequests());
    EXPECT_EQ("ok", read("Resources/ok.txt"));
    EXPECT_FALSE(lyra::test::fileExists(dirs.writable + "/escape.txt"));
    EXPECT_FALSE(lyra::test::fileExists(dirs.writable + "/../escape.txt"));
}

TEST_F(UpdateManagerTest, LoggedCompleteFilesAreNotFetchedAgain)
{
    UpdateServer server(dirs.writable + "/../server");
    publishThreeNewer(server);
    useServer(server);
    // b complete with the same version; c logged with an older version; a bad line is
    // skipped, and d after it read.
    lyra::test::makeDirs(doc("Resources_tmp/img"));
    lyra::test::makeDirs(doc("Resources_tmp/script"));
    lyra::test::writeFile(doc("Resources_tmp/img/b.png"), "bytes of b");
    lyra::test::writeFile(doc("Resources_tmp/script/c.lua"), "return 'c'");
    lyra::test::writeFile(doc("Resources_tmp/d.txt"), "d");
    lyra::test::writeFile(doc("versionlist_last.xml"), "img/b.png 10 7\nscript/c.lua 10 6\nbad line\nd.txt 1 7\n");
    // c's list version becomes 8, so the logged 6 is out of date.
    server.publish("1.0.2.0.8", {{"img/b.png", "7", "bytes of b"}, {"script/c.lua", "8", "return 'c'"}, {"d.txt", "7", "d"}});
    startCheck(true);
    ASSERT_TRUE(pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); }));
    EXPECT_EQ((std::vector<std::string>{"script/c.lua"}), server.resourceRequests());
    EXPECT_EQ("bytes of b", read("Resources/img/b.png"));
    EXPECT_EQ("d", read("Resources/d.txt"));
    EXPECT_EQ("1.2.8", read("localversion.txt"));
}

// A loaded-files log whose last line a killed writer cut: the whole lines before it are read,
// the cut one is skipped, and the next line logged starts on a line of its own, so that the
// start after reads it too.
TEST_F(UpdateManagerTest, ALoggedLineCutByAKillIsSkippedAndTheNextOneStartsALineOfItsOwn)
{
    UpdateServer server(dirs.writable + "/../server");
    server.publish(
        "1.0.2.0.7",
        {{"img/b.png", "7", "bytes of b"}, {"script/c.lua", "6", "return 'c'"}, {"d.txt", "7", "d"}});
    server.always("status:404", "/Resources/d.txt");
    useServer(server);
    lyra::test::makeDirs(doc("Resources_tmp/img"));
    lyra::test::writeFile(doc("Resources_tmp/img/b.png"), "bytes of b");
    lyra::test::writeFile(doc("versionlist_last.xml"), "img/b.png 10 7\nscript/c.l");
    startCheck(true);
    ASSERT_TRUE(pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); }));
    EXPECT_EQ("下载更新包失败", alertTitle());
    EXPECT_EQ((std::vector<std::string>{"script/c.lua", "d.txt"}), server.resourceRequests());
    EXPECT_EQ("img/b.png 10 7\nscript/c.l\nscript/c.lua 10 6\n", read("versionlist_last.xml"));

    server.get(0, "control?clear=1");
    manager()->ResetForTest();
    device_services::ClearAlerts();
    runLua("calls = {}");
    startCheck(true);
    ASSERT_TRUE(pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); }));
    EXPECT_EQ("log_out", recorded()) << alertTitle();
    EXPECT_EQ((std::vector<std::string>{"d.txt"}), server.resourceRequests());
    EXPECT_EQ("return 'c'", read("Resources/script/c.lua"));
    EXPECT_EQ("d", read("Resources/d.txt"));
}

// A path the file list names twice is fetched and installed once, as its last entry says; so is
// one that the loaded-files log names twice.
TEST_F(UpdateManagerTest, APathNamedTwiceIsInstalledOnce)
{
    struct Case
    {
        const char* name;
        std::vector<UpdateServer::File> files;
        const char* log;
        std::vector<std::string> fetched;
    };
    const Case cases[] = {
        {"in the file list",
         {{"d.txt", "6", "first"}, {"img/b.png", "7", "bytes of b"}, {"d.txt", "7", "second"}},
         "",
         {"img/b.png", "d.txt"}},
        {"in the loaded-files log", {{"d.txt", "7", "second"}}, "d.txt 6 7\nd.txt 6 7\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager()->ResetForTest();
        device_services::ClearAlerts();
        runLua("calls = {}");
        for (const char* path : {"Resources", "Resources_tmp", "versionlist_last.xml", "localversion.txt"}) {
            CUpdateManager::DelFile(doc(path));
        }
        if (*c.log) {
            lyra::test::makeDirs(doc("Resources_tmp"));
            lyra::test::writeFile(doc("Resources_tmp/d.txt"), "second");
            lyra::test::writeFile(doc("versionlist_last.xml"), c.log);
        }
        UpdateServer server(dirs.writable + "/../server-" + std::to_string(&c - cases));
        server.publish("1.0.2.0.7", c.files);
        useServer(server);
        startCheck(true);
        ASSERT_TRUE(pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); }));
        EXPECT_TRUE(device_services::Alerts().empty()) << alertTitle();
        EXPECT_EQ(c.fetched, server.resourceRequests());
        EXPECT_EQ("second", read("Resources/d.txt"));
        EXPECT_EQ("1.2.7", read("localversion.txt"));
    }
}

TEST_F(UpdateManagerTest, ADueUpdateWhoseFilesAreAllFetchedInstallsThem)
{
    UpdateServer server(dirs.writable + "/../server");
    server.publish("1.0.2.0.7", {{"img/b.png", "7", "bytes of b"}});
    useServer(server);
    lyra::test::makeDirs(doc("Resources_tmp/img"));
    lyra::test::writeFile(doc("Resources_tmp/img/b.png"), "bytes of b");
    lyra::test::writeFile(doc("versionlist_last.xml"), "img/b.png 10 7\n");
    startCheck(true);
    ASSERT_TRUE(pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); }));
    EXPECT_TRUE(server.resourceRequests().empty());
    EXPECT_EQ("bytes of b", read("Resources/img/b.png"));
    EXPECT_EQ("1.2.7", read("localversion.txt"));
    EXPECT_FALSE(exists("Resources_tmp"));
}

TEST_F(UpdateManagerTest, ASizeZeroEntryRemovesTheInstalledCopy)
{
    UpdateServer server(dirs.writable + "/../server");
    server.publish("1.0.2.0.7", {{"gone.png", "7", ""}});
    useServer(server);
    lyra::test::makeDirs(doc("Resources"));
    lyra::test::writeFile(doc("Resources/gone.png"), "patched");
    startCheck(true);
    ASSERT_TRUE(pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); }));
    EXPECT_FALSE(exists("Resources/gone.png"));
    EXPECT_EQ("1.2.7", read("localversion.txt"));
}

// What a process killed in the middle of an installation leaves: the journal, some files
// already renamed in, the staging and the log. The next start finishes it before anything
// reads the installed files.
TEST_F(UpdateManagerTest, AnInterruptedInstallationIsFinishedAtTheNextStart)
{
    lyra::test::makeDirs(doc("Resources_tmp/img"));
    lyra::test::makeDirs(doc("Resources/img"));
    lyra::test::writeFile(doc("Resources_tmp/img/b.png"), "new b");
    lyra::test::writeFile(doc("Resources_tmp/c.txt"), "new c");
    lyra::test::writeFile(doc("Resources/img/b.png"), "new b");
    lyra::test::writeFile(doc("Resources/c.txt"), "old c");
    lyra::test::writeFile(doc("Resources/c.txt.part"), "ne");
    lyra::test::writeFile(doc("Resources/gone.txt"), "old");
    lyra::test::writeFile(doc("versionlist_last.xml"), "img/b.png 5 7\nc.txt 5 7\n");
    lyra::test::writeFile(doc("localversion.txt"), "1.2.5");
    lyra::test::writeFile(doc("update_install.txt"), "1.2.7\n+ img/b.png\n+ c.txt\n- gone.txt\n");
    EXPECT_TRUE(manager()->FinishInterruptedInstall());
    EXPECT_EQ("new b", read("Resources/img/b.png"));
    EXPECT_EQ("new c", read("Resources/c.txt"));
    EXPECT_FALSE(exists("Resources/gone.txt"));
    EXPECT_EQ("1.2.7", read("localversion.txt"));
    EXPECT_FALSE(exists("Resources_tmp"));
    EXPECT_FALSE(exists("versionlist_last.xml"));
    EXPECT_FALSE(exists("update_install.txt"));
    EXPECT_FALSE(manager()->FinishInterruptedInstall());
    // A journal naming a path outside is not followed.
    lyra::test::writeFile(doc("update_install.txt"), "1.2.9\n+ ../../x\n");
    EXPECT_TRUE(manager()->FinishInterruptedInstall());
    EXPECT_EQ("1.2.7", read("localversion.txt"));
    // Nor is a link put where the journal goes: it is removed as a link, nothing read through it.
    const std::string outside = dirs.writable + "/../outside-journal.txt";
    lyra::test::writeFile(outside, "1.2.9\n- c.txt\n");
    ASSERT_EQ(0, symlink(outside.c_str(), doc("update_install.txt").c_str()));
    EXPECT_FALSE(manager()->FinishInterruptedInstall());
    EXPECT_EQ("new c", read("Resources/c.txt"));
    EXPECT_EQ("1.2.7", read("localversion.txt"));
    struct stat planted;
    EXPECT_NE(0, lstat(doc("update_install.txt").c_str(), &planted));
    EXPECT_EQ("1.2.9\n- c.txt\n", lyra::test::readFile(outside));
}

// A process killed while a file downloads, and one killed between two downloads: the next
// run fetches only what is missing and ends fully updated.
// An installation whose writes fail leaves the old resources whole, in this run and after a
// restart, and says so with the download-failed dialog; once the writes can be done the retry
// installs every new file from the staging. A run killed in the middle is finished at the next
// start, or rolled back when that start cannot finish it either.
TEST_F(UpdateManagerTest, AnInstallationIsAllOldOrAllNewWhenAWriteFails)
{
    const std::string big(8192, 'b');
    struct Case
    {
        const char* name;
        long sizeLimit;        // RLIMIT_FSIZE of the installing run, 0 for none
        bool killedByLimit;    // the limit's signal ends that run
        const char* obstacle;  // a directory standing where the installation writes a file
    };
    const Case cases[] = {
        {"a copy runs out of room", 4096, false, nullptr},
        {"a directory stands where a copy goes", 0, false, "Resources/ui/c.txt .part"},
        {"the version cannot be written", 0, false, "localversion.txt .part"},
        {"killed while copying, the version cannot be written at the next start", 4096, true,
         "localversion.txt .part"},
    };
    const auto allOld = [&] {
        EXPECT_EQ("a v1", read("Resources/ui/a.txt"));
        EXPECT_TRUE(read("Resources/ui/b.bin") == "b v1") << read("Resources/ui/b.bin").size() << " bytes";
        EXPECT_FALSE(exists("Resources/ui/c.txt"));
        EXPECT_EQ("1.2.6", read("localversion.txt"));
        EXPECT_FALSE(exists("update_install.txt"));
        EXPECT_FALSE(exists(std::string("Resources/ui/a.txt") + update_rules::kPartSuffix));
        EXPECT_EQ(doc("Resources/ui/a.txt"), lyra::FileUtils::getInstance()->fullPathForFilename("ui/a.txt"));
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager()->ResetForTest();
        device_services::ClearAlerts();
        runLua("calls = {}");
        for (const char* path : {"Resources", "Resources_tmp", "versionlist_last.xml", "localversion.txt",
                                 "localversion.txt .part", "update_install.txt"}) {
            CUpdateManager::DelFile(doc(path));
        }
        lyra::test::makeDirs(doc("Resources/ui"));
        lyra::test::writeFile(doc("Resources/ui/a.txt"), "a v1");
        lyra::test::writeFile(doc("Resources/ui/b.bin"), "b v1");
        lyra::test::writeFile(doc("localversion.txt"), "1.2.6");
        UpdateServer server(dirs.writable + "/../server-install-" + std::to_string(++serial));
        server.publish("1.0.2.0.7", {{"ui/a.txt", "7", "a v2"}, {"ui/b.bin", "7", big}, {"ui/c.txt", "7", "c v2"}});
        useServer(server);
        // Every file is fetched already: the check goes straight to the installation.
        lyra::test::makeDirs(doc("Resources_tmp/ui"));
        lyra::test::writeFile(doc("Resources_tmp/ui/a.txt"), "a v2");
        lyra::test::writeFile(doc("Resources_tmp/ui/b.bin"), big);
        lyra::test::writeFile(doc("Resources_tmp/ui/c.txt"), "c v2");
        lyra::test::writeFile(doc("versionlist_last.xml"), "ui/a.txt 4 7\nui/b.bin 8192 7\nui/c.txt 4 7\n");
        // The version is written beside its place under a name of the writer's own: it is made
        // to fail where it is synced, as on a full disk.
        const bool versionFails = c.obstacle && std::string(c.obstacle) == "localversion.txt .part";
        const auto plant = [&] {
            if (!versionFails) {
                lyra::test::makeDirs(doc(c.obstacle) + "/in-the-way");
                return;
            }
            lyra::network::update_files::setSyncForTesting([](int fd) {
                char path[PATH_MAX] = {};
                const ssize_t length =
                    ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
                const std::string name = length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
                if (name.find("/localversion.txt .part") != std::string::npos) {
                    errno = ENOSPC;
                    return -1;
                }
                return ::fsync(fd);
            });
        };
        if (c.obstacle && !c.killedByLimit) {
            plant();
        }

        // The installing run, in a child so that its file size limit is its own. Exit 0: the
        // download-failed dialog was shown.
        const pid_t child = fork();
        if (child == 0) {
            if (c.sizeLimit > 0) {
                // The limit counts every file the run writes: the log lines go nowhere, not to
                // a standard output the test's runner may have sent to a long file.
                const int null = ::open("/dev/null", O_WRONLY);
                if (null >= 0) {
                    ::dup2(null, STDOUT_FILENO);
                    ::dup2(null, STDERR_FILENO);
                    ::close(null);
                }
                struct rlimit noCore = {0, 0};
                setrlimit(RLIMIT_CORE, &noCore);
                std::signal(SIGXFSZ, c.killedByLimit ? SIG_DFL : SIG_IGN);
                struct rlimit limit = {static_cast<rlim_t>(c.sizeLimit), static_cast<rlim_t>(c.sizeLimit)};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            CCrossPlatform::CheckUpdate(true);
            pumpUntil([&] { return !device_services::Alerts().empty() || recordedHas("log_out"); }, 15);
            _exit(alertTitle() == "下载更新包失败" ? 0 : recordedHas("log_out") ? 2 : 1);
        }
        ASSERT_GT(child, 0);
        int status = -1;
        waitpid(child, &status, 0);
        if (c.killedByLimit) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(SIGXFSZ, WTERMSIG(status));
            EXPECT_TRUE(exists("update_install.txt"));
            plant();
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(0, WEXITSTATUS(status));
            lyra::FileUtils::getInstance()->purgeCachedEntries();
            allOld();
        }

        // The next start: what the failed run left is resolved, to the old files while the
        // write still fails.
        manager()->ResetForTest();
        EXPECT_EQ(c.killedByLimit, manager()->FinishInterruptedInstall());
        allOld();
        EXPECT_FALSE(manager()->FinishInterruptedInstall());
        allOld();

        // The write can be done again: the retry installs everything without fetching anything.
        CUpdateManager::DelFile(doc(c.obstacle ? c.obstacle : "nothing"));
        lyra::network::update_files::setSyncForTesting(nullptr);
        manager()->ResetForTest();
        runLua("calls = {}");
        startCheck(true);
        ASSERT_TRUE(pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); }));
        EXPECT_EQ("log_out", recorded()) << alertTitle();
        EXPECT_TRUE(server.resourceRequests().empty());
        EXPECT_EQ("a v2", read("Resources/ui/a.txt"));
        EXPECT_TRUE(read("Resources/ui/b.bin") == big) << read("Resources/ui/b.bin").size() << " bytes";
        EXPECT_EQ("c v2", read("Resources/ui/c.txt"));
        EXPECT_EQ("1.2.7", read("localversion.txt"));
        EXPECT_FALSE(exists("update_install.txt"));
        EXPECT_FALSE(exists("Resources_tmp"));
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(doc("Resources/ui"))) {
            left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ((std::vector<std::string>{"a.txt", "b.bin", "c.txt"}), left);
    }
}

TEST_F(UpdateManagerTest, AKilledProcessResumesAtTheNextStart)
{
    for (const bool duringDownload : {true, false}) {
        SCOPED_TRACE(duringDownload ? "killed during a download" : "killed between downloads");
        manager()->ResetForTest();
        runLua("calls = {}");
        for (const char* path : {"Resources", "Resources_tmp", "versionlist_last.xml", "localversion.txt"}) {
            CUpdateManager::DelFile(doc(path));
        }
        UpdateServer server(dirs.writable + "/../server-" + std::to_string(duringDownload));
        publishThreeNewer(server);
        useServer(server);
        // The second file never comes in the first run.
        server.next("stall", "/Resources/script/c.lua");
        const pid_t child = fork();
        if (child == 0) {
            CCrossPlatform::CheckUpdate(true);
            pumpUntil([] { return false; }, 30);
            _exit(0);
        }
        ASSERT_GT(child, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> fetched = server.resourceRequests();
            const bool stalled = fetched.size() >= 2;
            const bool logged = read("versionlist_last.xml") == "img/b.png 10 7\n";
            if (duringDownload ? stalled : logged) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        EXPECT_EQ("img/b.png 10 7\n", read("versionlist_last.xml"));
        EXPECT_FALSE(exists("localversion.txt"));
        EXPECT_FALSE(exists("Resources/img/b.png"));
        // The next start, on a server that answers everything.
        server.get(0, "control?clear=1");
        manager()->ResetForTest();
        manager()->FinishInterruptedInstall();
        startCheck(true);
        ASSERT_TRUE(pump([&] { return recordedHas("log_out") || !device_services::Alerts().empty(); }));
        EXPECT_EQ("log_out", recorded()) << alertTitle();
        EXPECT_EQ((std::vector<std::string>{"script/c.lua", "d.txt"}), server.resourceRequests());
        EXPECT_EQ("bytes of b", read("Resources/img/b.png"));
        EXPECT_EQ("return 'c'", read("Resources/script/c.lua"));
        EXPECT_EQ("1.2.7", read("localversion.txt"));
        EXPECT_FALSE(exists("Resources_tmp"));
    }
}

// Every file of the installation in the two-client and durability cases: six installed at 1.2.6,
// two new, all fetched into the staging already.
class UpdateInstallTest : public UpdateManagerTest
{
protected:
    void stageInstall()
    {
        for (const char* path : {"Resources", "Resources_tmp", "versionlist_last.xml", "localversion.txt",
                                 "update_install.txt"}) {
            CUpdateManager::DelFile(doc(path));
        }
        names.clear();
        std::string log;
        for (int i = 0; i < 8; ++i) {
            names.push_back(std::string("ui/") + (i < 6 ? "f" : "n") + std::to_string(i) + ".txt");
            if (i < 6) {
                lyra::test::makeDirs(doc("Resources/ui"));
                lyra::test::writeFile(doc("Resources/" + names.back()), "v1");
            }
            lyra::test::makeDirs(doc("Resources_tmp/ui"));
            lyra::test::writeFile(doc("Resources_tmp/" + names.back()), "v2");
            log += names.back() + " 2 7\n";
        }
        lyra::test::writeFile(doc("versionlist_last.xml"), log);
        lyra::test::writeFile(doc("localversion.txt"), "1.2.6");
    }
    // The installation of what stageInstall fetched, as InstallDownloaded runs it.
    bool install()
    {
        manager()->ResetForTest();
        manager()->InitLoadedFilesList();
        manager()->GetVersionInfo().m_curVersion = "1.0.2.0.7";
        return manager()->CopyDownloadedFiles();
    }
    // How many installed files hold each text ("missing" for those that are not there).
    std::map<std::string, int> census()
    {
        std::map<std::string, int> counts;
        for (const std::string& name : names) {
            ++counts[exists("Resources/" + name) ? read("Resources/" + name) : "missing"];
        }
        return counts;
    }
    std::vector<std::string> names;
};

// A second client on the same writable directory (the game started twice) while the first
// installs, held before its fourth file in another process: its start, its own installation and
// its deleting of the resources each leave the running installation alone, which then ends all
// new. Killed there, the first leaves no lock behind: the next start finishes its installation.
TEST_F(UpdateInstallTest, ASecondClientNeverTouchesARunningInstall)
{
    struct Case
    {
        const char* name;
        std::function<bool()> second; // what the second client does; false: refused
        bool killed;                  // the first is killed, then the second starts
    };
    const Case cases[] = {
        {"the second client starts", [this] { return manager()->FinishInterruptedInstall(); }, false},
        {"the second client installs", [this] { return install(); }, false},
        {"the second client deletes the resources",
         [this] {
             manager()->DeleteResourceDir();
             return !exists("localversion.txt");
         },
         false},
        {"the first client is killed", [this] { return manager()->FinishInterruptedInstall(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stageInstall();
        int up[2];
        int down[2];
        ASSERT_EQ(0, pipe(up));
        ASSERT_EQ(0, pipe(down));
        const pid_t child = fork();
        if (child == 0) {
            int steps = 0;
            CUpdateManager::SetCommitStepHookForTest([&](const std::string&) {
                char byte = 'h';
                if (++steps == 4 && (::write(up[1], &byte, 1) != 1 || ::read(down[0], &byte, 1) != 1)) {
                    _exit(98);
                }
            });
            _exit(install() ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        ::close(up[1]);
        ::close(down[0]);
        pollfd held = {up[0], POLLIN, 0};
        char byte = 0;
        ASSERT_TRUE(::poll(&held, 1, 20000) == 1 && ::read(up[0], &byte, 1) == 1);

        int status = -1;
        if (c.killed) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            manager()->ResetForTest();
            EXPECT_TRUE(c.second());
        } else {
            EXPECT_FALSE(c.second());
            EXPECT_EQ((std::map<std::string, int>{{"v1", 3}, {"v2", 3}, {"missing", 2}}), census());
            EXPECT_EQ("1.2.6", read("localversion.txt"));
            EXPECT_TRUE(exists("update_install.txt"));
            EXPECT_EQ(1, ::write(down[1], "g", 1));
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        ::close(up[0]);
        ::close(down[1]);
        EXPECT_EQ((std::map<std::string, int>{{"v2", 8}}), census());
        EXPECT_EQ("1.2.7", read("localversion.txt"));
        EXPECT_FALSE(exists("update_install.txt"));
        EXPECT_FALSE(exists("Resources_tmp"));
    }
}

// The journal and localversion.txt, which the next start goes by, are written durably: each is
// synced before it is renamed in, and the directory holding it after, so that a power loss
// never leaves either empty. So are the scripts' records of their own update.
TEST_F(UpdateInstallTest, TheJournalAndTheVersionAreWrittenDurably)
{
    stageInstall();
    std::vector<std::string> synced;
    lyra::network::update_files::setSyncForTesting([&synced](int fd) {
        char path[PATH_MAX] = {};
        const ssize_t length =
            ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
        synced.push_back(length > 0 ? std::string(path, static_cast<size_t>(length)) : "?");
        return ::fsync(fd);
    });
    const bool installed = install();
    // The scripts' own records of their update go the same way.
    CUpdate::UpdateLocalVersion(doc("scripts/v.txt"), "1.0.1");
    CUpdate::UpdateHadDownloadFiles(doc("scripts/had.txt"), {"a", "b"});
    lyra::network::update_files::setSyncForTesting(nullptr);
    EXPECT_TRUE(installed);
    const std::string writable = std::filesystem::canonical(dirs.writable).string();
    // Each copy beside its place has a name of this writer's own.
    const std::string part = update_rules::kPartSuffix + std::string(".") + std::to_string(::getpid()) + ".";
    for (std::string& path : synced) {
        const size_t own = path.find(part);
        if (own != std::string::npos && path.find_first_not_of("0123456789", own + part.size()) == std::string::npos) {
            path.resize(own + part.size());
        }
    }
    EXPECT_EQ((std::vector<std::string>{writable + "/update_install.txt" + part, writable,
                                        writable + "/localversion.txt" + part, writable,
                                        writable + "/scripts/v.txt" + part, writable + "/scripts",
                                        writable + "/scripts/had.txt" + part, writable + "/scripts"}),
              synced);
    EXPECT_EQ("1.2.7", read("localversion.txt"));
    EXPECT_EQ("1.0.1", read("scripts/v.txt"));
    EXPECT_EQ("ab", read("scripts/had.txt"));
}

TEST_F(UpdateManagerTest, PathLookupAndVersionStrings)
{
    EXPECT_EQ("1_0_0", manager()->GetCurVersionString());
    setBundleVersion("1.4.2");
    EXPECT_EQ("1,4,2", manager()->GetPackageVersionString());
    EXPECT_EQ("x/y.png", manager()->GetLoadFilePath("x/y.png"));
    EXPECT_FALSE(manager()->IsFileExist("x/y.png"));
    lyra::test::makeDirs(doc("Resources/x"));
    lyra::test::writeFile(doc("Resources/x/y.png"), "y");
    EXPECT_EQ(doc("Resources/x/y.png"), manager()->GetLoadFilePath("x/y.png"));
    EXPECT_TRUE(manager()->IsFileExist("x/y.png"));
    EXPECT_EQ(doc("Resources/x/y.png"), manager()->GetLoadFilePath(doc("Resources/x/y.png")));
    EXPECT_EQ(dirs.writable, CUpdateManager::GetDocDir());
}

TEST_F(UpdateManagerTest, LocalVersionRuleDeletesResourcesOfAnOlderBuild)
{
    struct Case
    {
        const char* bundle;
        const char* file; // nullptr: no localversion.txt
        const char* local;
        bool deleted;
    };
    const Case cases[] = {
        {"1.2.3", "1.2.5", "1.2.5", false}, {"1.3.0", "1.2.9", "1.3.0", true}, {"1.2.0", "2.0.0", "1.2.0", false},
        {"1.2.3", nullptr, "1.2.3", false}, {"1.2.3", "", "1.2.3", true},       {"1.2.3", "1.2.1", "1.2.3", false},
        {"1.2.3", "garbage", "1.2.3", true}, {"1.2.3", "1", "1.2.3", true},     {"1.2.3", "1.2", "1.2.3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bundle) + " / " + (c.file ? c.file : "none"));
        setBundleVersion(c.bundle);
        lyra::test::makeDirs(doc("Resources"));
        lyra::test::writeFile(doc("Resources/kept.txt"), "k");
        CUpdateManager::DelFile(doc("localversion.txt"));
        if (c.file) {
            lyra::test::writeFile(doc("localversion.txt"), c.file);
        }
        EXPECT_EQ(c.local, manager()->getVersionCode());
        EXPECT_EQ(c.deleted, !exists("Resources/kept.txt"));
    }
}

} // namespace
