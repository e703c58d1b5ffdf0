// A game script run through the runner plays the platform facade's script interface against
// our stand-ins and the local servers: the mismatch rules, the update check's three forms, the
// loading mask, a PP login handed over once and taken to the account and game servers, a
// store purchase to an accepted verification, analytics reports, and shares that succeed and
// fail. Each step starts once the previous one has ended.
#include "UpdateTestSupport.h"

#include <cstdlib>

using namespace game::test;

namespace {

// The @...@ marks are filled in by the test before the script is written out. A step scheduled
// with step() unschedules its entry before it runs, so it fires once; when() checks its condition
// on each frame and does the same once it holds. The steps form one chain from "interface" to
// "done", so a reply that never comes stops the chain and the later lines are missing from the
// output. The table "finished" collects the update callbacks and is emptied before the checks with
// nil and true, so those report only their own endings.
const char* const kFacadeScript = R"LUA(
local function say(text) io.write("facade: ", text, "\n") io.flush() end
configRuns = (configRuns or 0) + 1
local base = "http://127.0.0.1:@ACCOUNT@"
local cfg = {loginsvraddres = base .. "/login", gamesvraddres = base .. "/game", payaddres = base .. "/pay",
             resaddress = "@UPDATE0@", reserveresadr = "@UPDATE1@"}
function G_GetConfig(key) return cfg[key] end
function G_Is91Platform() return false end
function G_IsPPPlatform() return true end
function G_IsTBTPlatform() return false end
function G_IsJYPlatform() return false end
function G_IsYDPlatform() return false end
function G_IsYDAPPPlatform() return false end
function G_Get_CurServerName() return "S1" end
function G_Get_AppID() return "APP1" end
function UDK_Get_HashCode(user) return nil end
function UDK_Set_Hashcode(hashcode, uid) end
function GetString(key) return key end
function GetErrorString(code) return "error " .. code end
function LoginFrame_stop_loading() end
function g_set_process_finish() end
function msg_confirm_dialog(text) say("dialog: " .. tostring(text)) end
function LoginFrame_LoginGameFailed_WithErrorStr(text) say("login failed: " .. tostring(text)) end
LoginFrame_LoginFailed_WithErrorStr = LoginFrame_LoginGameFailed_WithErrorStr
function G_GetLoginURL(uid, token, key)
  return base .. "/login?a=login&channel=pp&user=" .. uid .. "&token=" .. token ..
    "&key=" .. CHttpLoginAndRegist:GetLARObj():GetStringMD5(uid .. token .. key)
end
local masks = {show = 0, remove = 0}
function showmasklayer() masks.show = masks.show + 1 end
function removemasklayer() masks.remove = masks.remove + 1 end

local steps = {}
local function step(name, delay)
  local scheduler = ly.Director:getInstance():getScheduler()
  local entry
  entry = scheduler:scheduleScriptFunc(function() scheduler:unscheduleScriptEntry(entry) steps[name]() end,
    delay or 0, false)
end
-- Polls until check() holds, then runs the step.
local function when(check, name)
  local scheduler = ly.Director:getInstance():getScheduler()
  local entry
  entry = scheduler:scheduleScriptFunc(function()
    if check() then scheduler:unscheduleScriptEntry(entry) steps[name]() end
  end, 0, false)
end

function steps.interface()
  say("version " .. CCrossPlatform:GetEngineVersion() .. ", dot call " .. select('#', CCrossPlatform.GetEngineVersion())
    .. ", extra argument " .. select('#', CCrossPlatform:GetPackageName(1)))
  for _, setter in ipairs({"SetGDeviceName", "SetGMac", "SetGIDFA", "SetGIDFV", "SetGNotitoken"}) do
    CCrossPlatform[setter](CCrossPlatform, nil)
  end
  local first = CCrossPlatform:GetDevicesSoleID()
  CCrossPlatform:SetGNotitoken("token")
  say("sole id " .. first .. ", after the token " .. tostring(CCrossPlatform:GetDevicesSoleID() ~= first))
  say("memory info [" .. CCrossPlatform:GetMemoryInfo() .. "], cipher of nothing [" .. CCrossPlatform:DESEncrypt("") .. "]")
  CCrossPlatform:StartLoading()
  CCrossPlatform:StartLoading("second")
  CCrossPlatform:StopLoading()
  say("mask shown " .. masks.show .. ", removed " .. masks.remove)
  -- Registers the game's classes again; the configuration script is loaded already.
  CCrossPlatform:LoadGameConfig()
  say("after LoadGameConfig: configuration ran " .. configRuns .. " time(s), version " .. CCrossPlatform:GetEngineVersion())
  CCrossPlatform:SDKinitPP()
  step("checkNumber")
end

local finished = {}
function login_1_updatecomplet() finished[#finished + 1] = "complete" end
function LoginFrame_StartGame() finished[#finished + 1] = "start game" end
function G_Reload_Ex(name) finished[#finished + 1] = "reload" end
function G_log_out() finished[#finished + 1] = "log out" end

function steps.checkNumber()
  CCrossPlatform:CheckUpdate(1)
  step("checkNone", 0.5)
end
function steps.checkNone()
  say("CheckUpdate(1): " .. #finished .. " ends")
  CCrossPlatform:CheckUpdate()
  when(function() return finished[#finished] == "complete" end, "checkNil")
end
function steps.checkNil()
  say("CheckUpdate(): " .. table.concat(finished, ", ") .. ", had updated " .. tostring(CCrossPlatform:HadUpdated()))
  finished = {}
  CCrossPlatform:CheckUpdate(nil)
  when(function() return #finished > 0 end, "checkTrue")
end
function steps.checkTrue()
  say("CheckUpdate(nil): " .. table.concat(finished, ", "))
  finished = {}
  CCrossPlatform:CheckUpdate(true)
  when(function() return #finished > 0 end, "pp")
end

local tokens = 0
function steps.pp()
  say("CheckUpdate(true): " .. table.concat(finished, ", "))
  function LoginFrame_PP_login(a, b, token)
    tokens = tokens + 1
    say("PP token " .. tostring(token) .. " (" .. tokens .. ")")
    CHttpLoginAndRegist:GetLARObj():LoginPP("", "ppuser", token, "S1")
  end
  function LoginFrame_LoginSuccess() say("account server accepted the PP login") end
  function LoginFrame_OpenLoginSuc_Brodcast_Dlg() say("game server accepted " .. CHttpLoginAndRegist:GetLARObj():GetUID()) step("store") end
  CCrossPlatform:AccountLoginPP()
end

function steps.store()
  local defaults = ly.UserDefault:getInstance()
  local seen = false
  CCrossPlatform:TopUpAppStore("A1", "lyra.gold.60") -- one argument short: nothing
  CCrossPlatform:TopUpAppStore("A1", "lyra.gold.60", "S1")
  when(function()
    local receipt = defaults:getStringForKey("iap_last_receipt")
    if receipt ~= "" then seen = true end
    return seen and receipt == ""
  end, "analytics")
end

function steps.analytics()
  say("purchase verified, receipt cleared, serial " .. ly.UserDefault:getInstance():getStringForKey("iap_last_serial"))
  CCrossPlatform:TDGA_setGender(0)
  CCrossPlatform:TDGA_setAccount("player")
  CCrossPlatform:TDGA_setGender(0)
  CCrossPlatform:TDGA_setGender(5)
  CCrossPlatform:YM_event_dectionary("buy", "gold", "item", "60", "count", "S1")
  CCrossPlatform:YM_event_dectionary("buy", "gold")
  CCrossPlatform:YM_beginEvent_dectionary("level", "", "1", "n")
  step("shareOk")
end

function onShareOk(...) say("shared, " .. select('#', ...) .. " arguments") step("shareFail") end
function onShareFail(text) say("share failed: " .. tostring(text)) step("done") end
function steps.shareOk()
  CCrossPlatform:Share_Content_To_Platform(2, "hello", "shot.png", "onShareOk", "onShareFail")
end
function steps.shareFail()
  local conf = io.open(ly.FileUtils:getInstance():getWritablePath() .. "sharekit/sharekit.conf", "w")
  conf:write("share = fail 9 网络断开\n")
  conf:close()
  CCrossPlatform:Share_Content_To_Platform(1, "hello", nil, "onShareOk", "onShareFail")
end
function steps.done() say("done") end

function launch() step("interface") end
)LUA";

// Replaces in place from left to right and goes on after the inserted text, so a replacement that
// contains the mark is not searched again. With "a@X@b" and "81" for "@X@", the match at 1 gives
// "a81b" and the next search starts at 3. The mark must not be empty, as an empty one matches
// everywhere and the loop would not end.
void replaceAll(std::string* text, const std::string& from, const std::string& to)
{
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
        text->replace(at, from.size(), to);
    }
}

// Two waits in the script need care. CheckUpdate(1) must have no effect, which no callback can
// signal, so the script waits half a second and then counts the endings. The purchase counts as
// verified only when the stored receipt has been seen filled and then empty; testing for empty
// alone could end the wait before the purchase had begun.
TEST(RunnerFacade, ScriptPlaysTheFacadeAgainstTheStandInsAndTheLocalServers)
{
    // Declared before the servers so that it is destroyed after them, as the update server works
    // in a directory inside it.
    lyra::test::ScratchDir scratch;
    AccountServer accounts;
    UpdateServer updates(scratch / "updates", true);
    std::string script = kFacadeScript;
    replaceAll(&script, "@ACCOUNT@", accounts.base().substr(accounts.base().rfind(':') + 1));
    replaceAll(&script, "@UPDATE0@", updates.base(0));
    replaceAll(&script, "@UPDATE1@", updates.base(1));
    lyra::test::writeFile(scratch / "bundle/publicscript/gameconfig.lua", script);
    lyra::test::makeDirs(scratch / "writable/ppkit");
    // Has to be in place before the script logs in: PPT1 is the token that must come back through
    // LoginFrame_PP_login. The share settings, by contrast, are written by the script itself
    // between its two shares, so that the first succeeds and the second fails.
    lyra::test::writeFile(scratch / "writable/ppkit/ppkit.conf", "login = token PPT1\n");
    const std::string outFile = scratch / "stdout.txt";
    // No server port is passed in the environment, since the script text already carries them.
    // LYRA_RUNNER is made a std::string because two character pointers cannot be added.
    const std::string command = "env -u DISPLAY -u LYRA_GAME_SERVER_PORT '" + std::string(LYRA_RUNNER) +
                                "' --bundle '" + (scratch / "bundle") + "' --writable '" + (scratch / "writable") +
                                "' --out '" + (scratch / "out") + "' --frames 900 > '" + outFile + "' 2>&1 < /dev/null";
    // This is a wait status and not the exit code, so it is taken apart below; a runner ended by a
    // signal then counts as -1 and cannot pass for an error count.
    const int status = std::system(command.c_str());
    const std::string out = lyra::test::readFile(outFile);
    // The script's four wrong calls (a dot call, an extra argument, a number for a flag, an
    // argument short) answer nothing and are told at their line; the run counts them and
    // nothing else.
    EXPECT_EQ(4, WIFEXITED(status) ? WEXITSTATUS(status) : -1) << out;
    // Searched for in the whole output, in no particular order. The nil arguments to the setters
    // and to CheckUpdate, and the event call with only two arguments, are not among the four
    // errors, so they must be accepted without a report.
    for (const char* refused :
         {"CCrossPlatform:GetEngineVersion is called with a colon (CCrossPlatform:GetEngineVersion(...)), not with a dot",
          "CCrossPlatform:GetPackageName takes (), not (number)", "CCrossPlatform:CheckUpdate takes () or (bool), not (number)",
          "CCrossPlatform:TopUpAppStore takes (string, string, string), not (string, string)"}) {
        EXPECT_NE(std::string::npos, out.find(refused)) << refused << "\n" << out;
    }
    EXPECT_NE(std::string::npos, out.find("lyra: 4 script error(s) in this run, 4 distinct:")) << out;
    // Some of the numbers prove a rule. The mask is shown once although StartLoading is called
    // twice. The configuration would count 2 if LoadGameConfig ran the script again. The first
    // full update reloads and completes; the check with nil after it only completes, and the one
    // with true starts the game. The success callback of a share gets no arguments at all, which
    // select('#') tells apart from a nil.
    const char* expected[] = {
        "facade: version 30, dot call 0, extra argument 0",
        "facade: sole id d41d8cd98f00b204e9800998ecf8427e, after the token true",
        "facade: memory info [], cipher of nothing []",
        "facade: mask shown 1, removed 1",
        "facade: after LoadGameConfig: configuration ran 1 time(s), version 30",
        "facade: CheckUpdate(1): 0 ends",
        "facade: CheckUpdate(): reload, complete, had updated true",
        "facade: CheckUpdate(nil): complete",
        "facade: CheckUpdate(true): start game",
        "facade: PP token PPT1 (1)",
        "facade: account server accepted the PP login",
        "facade: game server accepted ",
        "facade: purchase verified, receipt cleared, serial A1",
        "facade: shared, 0 arguments",
        "facade: share failed: 分享失败:网络断开",
        "facade: done",
    };
    size_t at = 0;
    for (const char* line : expected) {
        // Each search starts at the previous match, so the lines must come in this order, with
        // other output allowed between them. The first missing one ends the test, as those after
        // it depend on the same chain of steps.
        const size_t found = out.find(line, at);
        ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << out;
        at = found;
    }
    // The script numbers each token it is handed, so a second delivery would show as "(2)".
    EXPECT_EQ(std::string::npos, out.find("PP token PPT1 (2)"));
    EXPECT_EQ(std::string::npos, out.find("Lua error"));
    // Compared as a whole, so a call that should leave no line fails the test if it does. The
    // gender set before any account is absent; after the account, 0 is written as 1 and 5 as 2.
    // Event arguments come as value, then key: "gold", "item" becomes item=gold, and the final
    // "S1" is not written. The event with two arguments and the begun "level" event leave nothing.
    const std::string reports = lyra::test::readFile(scratch / "writable/analytics/analytics.log");
    EXPECT_EQ("tdga account player\ntdga account player gender 1\ntdga account player gender 2\n"
              "ym event buy attributes {count=60,item=gold}\n",
              reports);
    const std::string shares = lyra::test::readFile(scratch / "writable/sharekit/sharekit.log");
    // Platform 2 of the first call appears here as share view 22.
    EXPECT_NE(std::string::npos, shares.find("show share view 22 message \"hello\" image \"shot.png\" media picture"));
    // The log keeps the code 9 from the settings line, while the script's callback gets only the
    // message behind a prefix.
    EXPECT_NE(std::string::npos, shares.find("share to 1 failed 9 网络断开"));
}

} // namespace
