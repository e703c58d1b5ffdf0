// A game script run through the runner calls device classes by name through
// LuaObjcBridge, opens the account list that way, and the scripted input picks an account
// and taps login on the native login view: the signed login reaches the local server.
#include "AccountTestSupport.h"

#include <cstdlib>

using namespace game::test;

namespace {

// The bridge calls stand outside any function, so they run while the file loads, before launch
// opens the account list. Each call returns a success flag and a value; passed last to show, both
// reach it. The echoed table shows the conversions: 0.1 comes back in single precision as
// 0.1000000015, key 7 comes back as "7", and one function passed twice comes back as the same
// number. The port must be in the environment, or joining it to the address raises an error and
// nothing after it is defined.
const char* const kBridgeScript = R"LUA(
local function say(text) io.write("bridge: ", text, "\n") io.flush() end
local port = os.getenv("LYRA_ACCOUNT_SERVER_PORT")
local base = "http://127.0.0.1:" .. port
local cfg = {loginsvraddres = base .. "/login", gamesvraddres = base .. "/game", appkey = "AK"}
function G_GetConfig(key) return cfg[key] end
function G_Is91Platform() return false end
function G_IsPPPlatform() return false end
function G_IsTBTPlatform() return false end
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
function LoginFrame_LoginGameFailed_WithErrorStr(text) say("refused: " .. tostring(text)) end
LoginFrame_LoginFailed_WithErrorStr = LoginFrame_LoginGameFailed_WithErrorStr
function UDK_Set_Hashcode(hashcode, uid) say("accepted uid " .. uid) end
function LoginFrame_LoginSuccess() say("login success") end

local accounts = {{"alpha", "d1"}, {"beta", "d2"}, {"gamma", "d3"}, {"delta", "d4"}, {"eps", "d5"}}
function UDK_GetLastUserPwdsCount() return #accounts end
function UDK_GetLastUserPwdByPos(pos, field) return accounts[pos] and accounts[pos][field] end
function UDK_DelUserPwd(name) say("deleted " .. name) end

local call = LuaObjcBridge.callStaticMethod
local function show(label, ok, value) say(label .. " " .. tostring(ok) .. " " .. tostring(value)) end
show("two arguments", call("Util", "GetDevVersion"))
show("unknown class", call("NoSuchClass", "GetDevVersion", nil))
show("unknown method", call("Util", "NoSuchMethod", nil))
show("int", call("UserSelViewController", "GetSavedCount", nil))
show("void", call("TermsOfServiceController", "CreateTermsOfServiceDlg", nil))
local f = function() end
local ok, echoed = call("DeviceLog", "log", {n = 0.1, f = f, g = f, [7] = "seven"})
say("colon appended " .. tostring(ok))
say(string.format("single precision %.10f", echoed.n))
say("same id " .. tostring(echoed.f == echoed.g and type(echoed.f) == "number"))
say("number key " .. tostring(echoed["7"]))
local ok2, info = call("Util", "GetDeviceInfo", nil)
say("dictionary " .. tostring(ok2) .. " " .. type(info) .. " " .. tostring(info.system_version))

function launch()
  CHttpLoginAndRegist:GetLARObj():initAddress()
  show("open list", call("UserSelViewControllerEx", "CreateUserSelDlg", nil))
end
)LUA";

// The account getters in the script feed the native list, so the row picked there decides which
// name and password the login request carries. The test checks both ends: the script's printed
// lines and the requests the local server received.
TEST(RunnerNativeDialogs, BridgeCasesThenTheAccountListLogsInThroughScriptedInput)
{
    lyra::test::ScratchDir scratch;
    AccountServer server;
    lyra::test::writeFile(scratch / "bundle/publicscript/gameconfig.lua", kBridgeScript);
    // Rows count from zero, so row 1 is beta with password d2. The row is picked on frame 3 and
    // login tapped on frame 5, so the login uses the chosen account.
    lyra::test::writeFile(scratch / "input.txt", "# the second account, then login untouched\n"
                                                 "3 native row 1\n"
                                                 "5 native tap 立即登录\n");
    lyra::test::makeDirs(scratch / "writable/device");
    // Must be written before the run starts. The script prints system_version from GetDeviceInfo,
    // and the 6.1 expected below shows that this file was read.
    lyra::test::writeFile(scratch / "writable/device/device.conf", "system_version = 6.1\n");
    const std::string port = server.base().substr(server.base().rfind(':') + 1);
    const std::string outFile = scratch / "stdout.txt";
    // The account server's port goes in through the environment, where the script reads it, and
    // LYRA_GAME_SERVER_PORT is removed so that a value set around the test cannot leak in.
    // Standard error joins standard output in one file, so a failed check shows both.
    const std::string command = "env -u DISPLAY -u LYRA_GAME_SERVER_PORT LYRA_ACCOUNT_SERVER_PORT=" + port + " '" +
                                LYRA_RUNNER + "' --bundle '" + (scratch / "bundle") + "' --writable '" +
                                (scratch / "writable") + "' --out '" + (scratch / "out") + "' --input '" +
                                (scratch / "input.txt") + "' --frames 60 > '" + outFile + "' 2>&1 < /dev/null";
    // system returns a wait status, which is zero only when the command exited with 0. The test
    // goes on after a failure here, so the checks below still show how far the run got.
    EXPECT_EQ(0, std::system(command.c_str()));
    const std::string out = lyra::test::readFile(outFile);
    const char* expected[] = {
        "bridge: two arguments false -1",
        "bridge: unknown class false -2",
        "bridge: unknown method false -3",
        "bridge: int true 5",
        "bridge: void true nil",
        "bridge: colon appended true",
        "bridge: single precision 0.1000000015",
        "bridge: same id true",
        "bridge: number key seven",
        "bridge: dictionary true table 6.1",
        "bridge: open list true nil",
    };
    // Each search starts where the last match began, so the lines must appear in the order of the
    // script's calls.
    size_t from = 0;
    for (const char* line : expected) {
        const size_t at = out.find(line, from);
        EXPECT_NE(std::string::npos, at) << line << "\nin:\n" << out;
        // A missing line leaves the position alone, so the later lines are still looked for and
        // only the missing one is reported.
        if (at != std::string::npos) {
            from = at;
        }
    }
    bool found = false;
    for (const auto& request : server.requests()) {
        auto fields = request.fields();
        // Other requests to the server are passed over; only a login sent to the login address is
        // checked.
        if (request.path == "/login" && fields["a"] == "login") {
            found = true;
            EXPECT_EQ(fields["user"], "beta");
            EXPECT_EQ(fields["pwd"], "d2");
            // Only the length of the key is checked, not its content.
            EXPECT_EQ(fields["key"].size(), 32u);
        }
    }
    // Without this a run that sent no login would pass, since the checks inside the loop would
    // never be reached.
    EXPECT_TRUE(found) << out;
}

} // namespace
