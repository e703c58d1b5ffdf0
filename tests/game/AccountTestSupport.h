// The account and payment tests: the local account server (tools/accountserver) in a child
// process, steered and read back over HTTP, Lua stand-ins for the scripts that record every
// report the clients make, and a pump that runs the scheduler until the replies are in.
#pragma once

#include "GameTestSupport.h"
#include "NetTestSupport.h"

#include "auto/lua_qorlin_auto.hpp"
#include "base/Director.h"
#include "base/Scheduler.h"
#include "base/UserDefault.h"
#include "crypto/MD5.h"
#include "game/Interface/CCrossPlatform.h"
#include "game/Interface/DeviceViewTree.h"
#include "network/CHttpLoginAndRegist.h"
#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"

#include <curl/curl.h>
#include <json/json.h>

#include <map>
#include <sstream>
#include <vector>
#include <memory>

namespace game::test {

// The Unix time the tests pin the clients' clock to, as it appears in queries.
inline const std::string kTime = "1700000000";

// The digest the client signs with, as the tests compute it to check a query.
inline std::string md5(const std::string& text)
{
    return MD5(text).md5();
}

// One run of the local account server; the constructor waits for its "port N" line.
class AccountServer
{
public:
    // With certificate and key files the server answers over HTTPS too, at tlsBase().
    explicit AccountServer(const std::string& stateDir = "", const std::string& certificate = "",
                           const std::string& key = "")
    {
        int out[2];
        if (pipe(out) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        const std::string python = python3Path();
        std::vector<std::string> args = {python, LYRA_ACCOUNT_SERVER};
        if (!stateDir.empty()) {
            args.insert(args.end(), {"--state", stateDir});
        }
        if (!certificate.empty()) {
            args.insert(args.end(), {"--tls", certificate, key});
        }
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(&arg[0]);
        }
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            const long limit = sysconf(_SC_OPEN_MAX);
            for (int fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) {
                close(fd);
            }
            execv(python.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        m_out = fdopen(out[0], "r");
        char line[128] = {};
        if (!(m_out && std::fgets(line, sizeof line, m_out) &&
              std::sscanf(line, "port %d tls %d", &m_port, &m_tlsPort) >= 1)) {
            ADD_FAILURE() << "the account server did not start";
        }
    }
    ~AccountServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out) {
            std::fclose(m_out);
        }
    }
    AccountServer(const AccountServer&) = delete;
    AccountServer& operator=(const AccountServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string tlsBase() const { return "https://127.0.0.1:" + std::to_string(m_tlsPort); }

    // A plain GET on the test thread (not through the clients under test).
    std::string get(const std::string& pathAndQuery) const
    {
        std::string body;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, (base() + pathAndQuery).c_str());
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
    // Queues a behaviour for the next request (empty, notjson, cut, close, slow:S, reply:TEXT).
    void next(const std::string& behaviour) const
    {
        char* escaped = curl_easy_escape(nullptr, behaviour.c_str(), static_cast<int>(behaviour.size()));
        get(std::string("/control?next=") + escaped);
        curl_free(escaped);
    }
    void clear() const { get("/control?clear=1"); }

    struct Request
    {
        std::string method, path, query, body;
        // The fields as sent, split at '&' and the first '='.
        std::map<std::string, std::string> fields() const
        {
            std::map<std::string, std::string> out;
            const std::string& text = method == "POST" ? body : query;
            size_t start = 0;
            while (start <= text.size() && !text.empty()) {
                size_t end = text.find('&', start);
                if (end == std::string::npos) {
                    end = text.size();
                }
                const std::string part = text.substr(start, end - start);
                const size_t eq = part.find('=');
                out[part.substr(0, eq)] = eq == std::string::npos ? "" : part.substr(eq + 1);
                start = end + 1;
            }
            return out;
        }
    };
    std::vector<Request> requests() const
    {
        std::vector<Request> out;
        std::istringstream lines(get("/requests"));
        std::string line;
        while (std::getline(lines, line)) {
            Json::Value value;
            Json::Reader reader;
            if (reader.parse(line, value) && value.isObject()) {
                out.push_back({value["method"].asString(), value["path"].asString(), value["query"].asString(),
                               value["body"].asString()});
            }
        }
        return out;
    }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    int m_port = 0;
    int m_tlsPort = 0;
};

// Runs the scheduler (which delivers the HTTP replies) until the condition holds.
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 10.0)
{
    lyra::Scheduler* scheduler = lyra::Director::getInstance()->getScheduler();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        scheduler->update(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline std::time_t fixedClock()
{
    return 1700000000;
}

// The scripts' side of the account flows: channel questions, configuration, texts, and a
// recorder for every function the clients report to.
class AccountTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        register_all_qorlin(luaState());
        lyra::network::HttpClient::setTimeoutsForTesting(2, 3);
        CHttpLoginAndRegist::setClockForTesting(&fixedClock);
        ASSERT_TRUE(lyra::test::fileExists(LYRA_ACCOUNT_SERVER));
        server = std::make_unique<AccountServer>();
        device_view_tree::reset();
        CCrossPlatform::bLoading = false;
        runLua("BASE = '" + server->base() + "'\n" + R"LUA(
local reports = {'UDK_Set_Hashcode', 'LoginFrame_LoginSuccess', 'LoginFrame_stop_loading',
  'LoginFrame_LoginGameFailed_WithErrorStr', 'LoginFrame_LoginFailed_WithErrorStr',
  'LoginFrame_OpenLoginSuc_Brodcast_Dlg', 'msg_brodcast_login_failed_dialg', 'G_brimoak_log_Error',
  'Create_Login_Layer', 'g_set_process_finish', 'msg_confirm_dialog',
  'msg_confirm_dialog_regist_and_login', 'showmasklayer', 'removemasklayer', 'G_Platform_Re_Login',
  'Login_2_Set_User_Name', 'LoginFrame_SetLastNamePwd', 'G_log_out', 'cb'}
for _, name in ipairs(reports) do
  _G[name] = function(...)
    local n = select('#', ...)
    local args = {...}
    for i = 1, n do args[i] = tostring(args[i]) end
    record(name .. '(' .. table.concat(args, ';', 1, n) .. ')')
  end
end
platform = 'own'
function G_Is91Platform() return platform == '91' end
function G_IsPPPlatform() return platform == 'pp' end
function G_IsTBTPlatform() return platform == 'tbt' end
function G_IsJYPlatform() return platform == 'jy' end
function G_IsYDPlatform() return platform == 'yd' end
function G_IsYDAPPPlatform() return platform == 'ydapp' end
cfg = {loginsvraddres = BASE .. '/login', gamesvraddres = BASE .. '/game', payaddres = BASE .. '/pay',
       appkey = 'AK'}
function G_GetConfig(key) return cfg[key] end
function GetString(key) return 'S:' .. key end
errtexts = {[2] = 'user exists', [3] = 'wrong password', [9] = ''}
function GetErrorString(code) return errtexts[code] end
curServer = 'S1'
function G_Get_CurServerName() return curServer end
hashcodes = {}
function UDK_Get_HashCode(user) return hashcodes[user] end
inLoginWin = true
function G_Get_Is_In_Login_Win() return inLoginWin end
)LUA");
        CHttpLoginAndRegist::ReleaseLARObj();
    }
    void TearDown() override
    {
        // Every reply still on its way is handled before the next test's scripts exist.
        drain();
        CHttpLoginAndRegist::ReleaseLARObj();
        CHttpLoginAndRegist::setClockForTesting(nullptr);
        server.reset();
    }

    // Runs the scheduler until every request sent so far has been answered and handled, and
    // the requests those replies sent in turn (a login going on to the game server), until the
    // server hears nothing new.
    void drain(double seconds = 10.0)
    {
        for (int round = 0; round < 8; ++round) {
            const size_t before = server->requests().size();
            drainOnce(seconds);
            if (server->requests().size() == before) {
                return;
            }
        }
    }
    // A marker request sent now comes back after every request sent before it (the client
    // answers in send order).
    void drainOnce(double seconds = 10.0)
    {
        auto done = std::make_shared<bool>(false);
        auto* request = new lyra::network::HttpRequest();
        request->setUrl(server->base() + "/control");
        request->setRequestType(lyra::network::HttpRequest::Type::GET);
        request->setResponseCallback([done](lyra::network::HttpClient*, lyra::network::HttpResponse*) { *done = true; });
        lyra::network::HttpClient::getInstance()->send(request);
        request->release();
        EXPECT_TRUE(pumpUntil([done] { return *done; }, seconds));
    }

    std::unique_ptr<AccountServer> server;
};

} // namespace game::test
