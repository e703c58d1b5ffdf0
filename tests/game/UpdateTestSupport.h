// The update tests' pieces: the local update server (tools/updateserver) on its two
// addresses, a tree of server files made by the test, the device's configuration, and a
// pump that runs the scheduler (which polls the downloads) until a condition holds.
#pragma once

#include "AccountTestSupport.h"

#include "game/Interface/CCrossPlatform.h"
#include "game/Interface/DeviceViewTree.h"
#include "services/DeviceStandIns.h"
#include "update/CDownloadFun.h"
#include "update/CUpdateManager.h"

#include "crypto/MD5.h"

#include <csignal>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace game::test {

// Whether a copy on its way to the file (beside it, named with update_rules::kPartSuffix and
// its writer's own ending) is left in its directory.
inline bool copyBesideLeft(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + update_rules::kPartSuffix;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// One run of the local update server over a tree under the scratch directory.
class UpdateServer
{
public:
    // demoTree: the server writes the demo's update into the root first.
    explicit UpdateServer(const std::string& root, bool demoTree = false) : m_root(root)
    {
        lyra::test::makeDirs(root);
        int out[2];
        if (pipe(out) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        const std::string python = python3Path();
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            const long limit = sysconf(_SC_OPEN_MAX);
            for (int fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) {
                close(fd);
            }
            execl(python.c_str(), python.c_str(), LYRA_UPDATE_SERVER, demoTree ? "--demo-tree" : "--root",
                  root.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        m_out = fdopen(out[0], "r");
        char line[128] = {};
        if (!(m_out && std::fgets(line, sizeof line, m_out) &&
              std::sscanf(line, "port %d %d", &m_ports[0], &m_ports[1]) == 2)) {
            ADD_FAILURE() << "the update server did not start";
        }
    }
    ~UpdateServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out) {
            std::fclose(m_out);
        }
    }
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // The address prefix of the first (0) or reserve (1) address, ending in "/".
    std::string base(int which = 0) const { return "http://127.0.0.1:" + std::to_string(m_ports[which]) + "/"; }
    int port(int which = 0) const { return m_ports[which]; }

    void put(const std::string& path, const std::string& bytes) const
    {
        const std::string full = m_root + "/" + path;
        lyra::test::makeDirs(full.substr(0, full.rfind('/')));
        lyra::test::writeFile(full, bytes);
    }
    // The four configuration files: server version, file list entries (path, version, bytes).
    struct File
    {
        std::string path, version, bytes;
        int listedSize = -1; // -1: the real size
        // The listed checksum: the bytes' own when empty, none at all when "-".
        std::string listedMd5 = std::string();
    };
    void publish(const std::string& version, const std::vector<File>& files, const std::string& wifi = "wifi text",
                 const std::string& noWifi = "no wifi text") const
    {
        put("version.xml", "<?xml version=\"1.0\"?>\n<version><curversion>" + version +
                               "</curversion><lastapkpath>game.ipa</lastapkpath><dlgmsg_wifi>" + wifi +
                               "</dlgmsg_wifi><dlgmsg_nowifi>" + noWifi + "</dlgmsg_nowifi></version>\n");
        std::string list = "<?xml version=\"1.0\"?>\n<files>\n";
        for (const File& file : files) {
            const int size = file.listedSize >= 0 ? file.listedSize : static_cast<int>(file.bytes.size());
            const std::string md5 = file.listedMd5.empty() ? MD5(file.bytes).md5() : file.listedMd5;
            list += "<file path=\"" + file.path + "\" version=\"" + file.version + "\" size=\"" +
                    std::to_string(size) + (md5 == "-" ? std::string() : "\" md5=\"" + md5) + "\"/>\n";
            put("Resources/" + file.path, file.bytes);
        }
        put("versionlist.xml", list + "</files>\n");
        put("serverinfo.lua", "return 'serverinfo " + version + "'\n");
        put("brodcastDB.lua", "return 'brodcast " + version + "'\n");
    }

    std::string get(int which, const std::string& pathAndQuery) const
    {
        std::string body;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, (base(which) + pathAndQuery).c_str());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* d) {
                static_cast<std::string*>(d)->append(p, s * n);
                return s * n;
            });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        return body;
    }
    // A behaviour for the next request (or every one) of a path, on one address.
    void next(const std::string& behaviour, const std::string& path = "", int which = 0) const
    {
        get(which, "control?next=" + behaviour + (path.empty() ? "" : "&path=" + path));
    }
    void always(const std::string& behaviour, const std::string& path = "", int which = 0) const
    {
        get(which, "control?always=" + behaviour + (path.empty() ? "" : "&path=" + path));
    }
    // How many answers for the path (behaviour trickle:RATE) are still trickling; with release
    // set they then send the rest of their file at once.
    int trickling(const std::string& path, bool release = false, int which = 0) const
    {
        int held = -1;
        std::sscanf(get(which, std::string("control?") + (release ? "release" : "held") + "=" + path).c_str(),
                    "held %d", &held);
        return held;
    }
    // Paths requested from an address, in order.
    std::vector<std::string> requests(int which = 0) const
    {
        std::vector<std::string> paths;
        std::istringstream lines(get(which, "requests"));
        std::string line;
        while (std::getline(lines, line)) {
            const size_t space = line.find(' ');
            if (space != std::string::npos) {
                paths.push_back(line.substr(space + 1));
            }
        }
        return paths;
    }
    // Requests under /Resources/, in order.
    std::vector<std::string> resourceRequests(int which = 0) const
    {
        std::vector<std::string> out;
        for (const std::string& path : requests(which)) {
            if (path.rfind("/Resources/", 0) == 0) {
                out.push_back(path.substr(11));
            }
        }
        return out;
    }

private:
    std::string m_root;
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    int m_ports[2] = {0, 0};
};

// The update manager at its start state, the device's answers, a bundle version, and the
// scripts' side of the update flow with a recorder.
class UpdateTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        CUpdateManager::GetSharedUpdateMan()->ResetForTest();
        CDownloadFun::SetTimeoutSeconds(2);
        CDownloadFun::SetConfigurationSeconds(CDownloadFun::kConfigurationSeconds);
        device_services::ClearAlerts();
        device_view_tree::reset();
        CCrossPlatform::bLoading = false;
        setBundleVersion("1.2.5");
        setDevice("network = wifi\n");
        runLua("config = {}\n"
               "function G_GetConfig(key) return config[key] or '' end\n"
               "function G_Is91Platform() return false end\n"
               "function G_IsPPPlatform() return false end\n"
               "function login_1_checkupdate(flag, text) record('checkupdate:' .. tostring(flag) .. ':' .. text) end\n"
               "function LoginFrame_StartGame() record('startgame') end\n"
               "function login_1_updatecomplet() record('updatecomplet') end\n"
               "function G_log_out() record('log_out') end\n"
               "function G_Reload_Ex(name) record('reload:' .. name) end\n"
               "function showmasklayer() end\n"
               "function _G_GET_CALLSTACK() return '' end\n"
               "function removemasklayer() end\n");
    }
    void TearDown() override
    {
        CUpdateManager::GetSharedUpdateMan()->ResetForTest();
        device_services::ClearAlerts();
        device_view_tree::reset();
        CCrossPlatform::bLoading = false;
    }

    void setBundleVersion(const std::string& version)
    {
        lyra::test::writeFile(dirs.bundle + "/Info.plist",
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                              "<key>CFBundleVersion</key><string>" +
                                  version + "</string></dict></plist>\n");
    }
    void setDevice(const std::string& conf)
    {
        lyra::test::makeDirs(dirs.writable + "/device");
        lyra::test::writeFile(dirs.writable + "/device/device.conf", conf);
    }
    void useServer(const UpdateServer& server)
    {
        runLua("config.resaddress = '" + server.base(0) + "'\nconfig.reserveresadr = '" + server.base(1) +
               "'\nconfig.wholeipaadr = 'http://example.invalid/game.ipa'");
    }
    std::string doc(const std::string& path) const { return dirs.writable + "/" + path; }
    bool exists(const std::string& path) const { return lyra::test::fileExists(doc(path)); }
    std::string read(const std::string& path) const { return lyra::test::readFile(doc(path)); }

    // Runs the loop until the condition holds, keeping every text the overlay's label showed.
    bool pump(const std::function<bool()>& done, double seconds = 15.0)
    {
        return pumpUntil(
            [&]() {
                if (auto label = device_view_tree::glView().viewWithTag(100)) {
                    if (labels.empty() || labels.back() != label->text) {
                        labels.push_back(label->text);
                    }
                }
                return done();
            },
            seconds);
    }
    bool recordedHas(const std::string& text) { return ("," + recorded() + ",").find("," + text + ",") != std::string::npos; }
    static std::string alertTitle()
    {
        const auto alerts = device_services::Alerts();
        return alerts.empty() ? std::string() : alerts.back()->title;
    }

    std::vector<std::string> labels;
};

} // namespace game::test
