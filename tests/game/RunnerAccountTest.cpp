// A game script run through the runner drives the account client against the local account
// server from start to end: the script-interface cases, quick registration, registration,
// login into the game server, the 360 token exchange ending in the common login, and a TBT
// channel login. Each step starts on the frame after the reply that ends the previous one.
//
// Headless frames run back to back on the fixed step, as fast as the machine draws them,
// while the replies come from another process in wall time: how many frames pass while one
// reply is on its way depends on the load alone. Until the flow ends, every frame of the
// script therefore lasts at least 20 ms, so that the run's 400 frames give the ten replies
// at least 8 s of wall time rather than whatever 400 unpaced frames take (under 2 s here).
#include "AccountTestSupport.h"

#include "RunnerSupport.h"

#include <cstdlib>

using namespace game::test;

namespace {

const char* const kScript = R"LUA(
local function say(text) io.write("acct: ", text, "\n") io.flush() end
local sleep = require("socket.core").sleep
local finished = false
local function finish(text) finished = true say(text) end
local port = os.getenv("LYRA_ACCOUNT_SERVER_PORT")
local base = "http://127.0.0.1:" .. port
local cfg = {loginsvraddres = base .. "/login", gamesvraddres = base .. "/game", appkey = "AK"}
function G_GetConfig(key) return cfg[key] end
channel = "own"
function G_Is91Platform() return false end
function G_IsPPPlatform() return false end
function G_IsTBTPlatform() return channel == "tbt" end
function G_IsJYPlatform() return false end
function G_IsYDPlatform() return false end
function G_IsYDAPPPlatform() return false end
function G_Get_CurServerName() return "S1" end
function UDK_Get_HashCode(user) return nil end
function G_Get_Is_In_Login_Win() return true end
function GetString(key) return key end
function GetErrorString(code) return "error " .. code end
function showmasklayer() end
function removemasklayer() end
function LoginFrame_stop_loading() end
function g_set_process_finish() end
function G_GetLoginURL(uid, token, key)
  return base .. "/login?a=login&channel=common&user=" .. uid .. "&token=" .. token ..
    "&key=" .. CHttpLoginAndRegist:GetLARObj():GetStringMD5(uid .. token .. key)
end

local client
local steps = {}
local function nextFrame(fn)
  local scheduler = ly.Director:getInstance():getScheduler()
  local entry
  entry = scheduler:scheduleScriptFunc(function() scheduler:unscheduleScriptEntry(entry) fn() end, 0, false)
end
local function step(name) nextFrame(steps[name]) end
local name

function LoginFrame_LoginGameFailed_WithErrorStr(text) finish("failed: " .. tostring(text)) end
LoginFrame_LoginFailed_WithErrorStr = LoginFrame_LoginGameFailed_WithErrorStr
function msg_confirm_dialog(text) say("dialog: " .. tostring(text)) end
function msg_brodcast_login_failed_dialg(text) say("game server refused: " .. tostring(text)) end
function UDK_Set_Hashcode(hashcode, uid) say("hash code for " .. uid .. ": " .. #hashcode .. " digits") end

function steps.interface()
  client:SetUserAndPwd("a", "b")
  local before = client:GetUserName()
  client:ResetUserAndPwd()
  say("interface: " .. before .. "/[" .. client:GetUserName() .. "]/[" .. client:GetPassword() .. "]")
  say("md5: " .. client:GetStringMD5("abc"))
  client:Request360AccessTokenCompleted(nil, nil)
  step("quick")
end
function steps.quick()
  function Create_Login_Layer(proposed, second, flag)
    name = proposed
    say("proposed " .. tostring(proposed) .. " " .. tostring(second) .. " " .. tostring(flag))
    step("register")
  end
  client:GetAvailableUserName()
end
function steps.register()
  function LoginFrame_LoginSuccess() say("registered " .. client:GetUserName()) step("login") end
  client:Regist(name, "pw")
end
function steps.login()
  function LoginFrame_LoginSuccess() say("logged in, start flag " .. tostring(client:GetStartGameBtnClick())) end
  function LoginFrame_OpenLoginSuc_Brodcast_Dlg() say("game server accepted " .. name) step("token") end
  client:Login(name, "pw", true)
end
function steps.token()
  function Login_2_Set_User_Name(user) say("360 user " .. user) end
  function LoginFrame_LoginSuccess() say("common login accepted for " .. client:GetUserName()) end
  function LoginFrame_OpenLoginSuc_Brodcast_Dlg() say("game server accepted the 360 user") step("tbt") end
  client:Get360AccessToken("code7")
end
function steps.tbt()
  channel = "tbt"
  client:initAddress()
  function LoginFrame_LoginSuccess() say("tbt accepted, password " .. client:GetPassword()) end
  function LoginFrame_OpenLoginSuc_Brodcast_Dlg() say("game server accepted " .. client:GetUID()) finish("done") end
  client:LoginTBT("t1", "TName", "tok", "S1")
end

function launch()
  client = CHttpLoginAndRegist:GetLARObj()
  local scheduler = ly.Director:getInstance():getScheduler()
  local pacer
  pacer = scheduler:scheduleScriptFunc(function()
    if finished then scheduler:unscheduleScriptEntry(pacer) else sleep(0.02) end
  end, 0, false)
  step("interface")
end
)LUA";

// Runs the script against the server and checks that every flow ended as it should.
void expectEveryFlowEnds(const AccountServer& server)
{
    lyra::test::ScratchDir scratch;
    lyra::test::writeFile(scratch / "bundle/publicscript/gameconfig.lua", kScript);
    const std::string port = server.base().substr(server.base().rfind(':') + 1);
    const std::string outFile = scratch / "stdout.txt";
    const std::string command = "env -u DISPLAY -u LYRA_GAME_SERVER_PORT LYRA_ACCOUNT_SERVER_PORT=" + port + " '" +
                                LYRA_RUNNER + "' --bundle '" + (scratch / "bundle") + "' --writable '" +
                                (scratch / "writable") + "' --out '" + (scratch / "out") + "' --frames 400 > '" +
                                outFile + "' 2>&1 < /dev/null";
    const int status = std::system(command.c_str());
    const std::string out = lyra::test::readFile(outFile);
    // It passes nil objects on purpose, where the functions take none.
    game::test::expectNoScriptErrorsCounted(status == -1 ? -1 : WEXITSTATUS(status), out);
    const char* expected[] = {
        "acct: interface: a/[]/[]",
        "acct: md5: 900150983cd24fb0d6963f7d28e17f72",
        "acct: proposed player0001 nil true",
        "acct: hash code for 1000: 32 digits",
        "acct: registered player0001",
        "acct: hash code for 1000: 32 digits",
        "acct: logged in, start flag true",
        "acct: game server accepted player0001",
        "acct: 360 user qcode7",
        "acct: common login accepted for qcode7",
        "acct: game server accepted the 360 user",
        "acct: tbt accepted, password default",
        "acct: game server accepted t1",
        "acct: done",
    };
    size_t from = 0;
    for (const char* line : expected) {
        const size_t at = out.find(line, from);
        EXPECT_NE(std::string::npos, at) << line << "\nin:\n" << out;
        if (at != std::string::npos) {
            from = at;
        }
    }
    EXPECT_EQ(std::string::npos, out.find("acct: failed")) << out;
}

TEST(RunnerAccount, ScriptDrivesEveryAccountFlowAgainstTheLocalServer)
{
    AccountServer server;
    expectEveryFlowEnds(server);
}

// What a loaded machine does to the run: one reply (the quick registration's) takes three
// seconds of wall time, longer than the run's 400 frames take when nothing paces them.
TEST(RunnerAccount, EveryFlowStillEndsWhenAReplyTakesSeconds)
{
    AccountServer server;
    server.next("slow:3");
    expectEveryFlowEnds(server);
}

} // namespace
