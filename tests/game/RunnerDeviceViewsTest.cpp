// The device's dialogs in the runner answer a player's hand as the phone's did: the input
// script's touches press the alert button they land on, typed text goes to the focused
// field, and what is typed into a password field never reaches the log.
#include "AccountTestSupport.h"
#include "RunnerSupport.h"

#include "game/Interface/DeviceViewDrawing.h"
#include "services/DeviceStandIns.h"

#include <cstdio>
#include <cstdlib>

using namespace game::test;

namespace {

// These sizes must stay equal to the "480x320" given to the runner in LYRA_SCREEN, because button
// positions worked out in this process are touched in the runner's.
constexpr float kScreenWidth = 480;
constexpr float kScreenHeight = 320;

// The dialog gets its callback by name, so "got" has to be a global function. It prints what it is
// handed, which is how the test sees from outside whether the dialog was confirmed.
const char* const kInputDialogScript = R"LUA(
function G_GetConfig(key) return "" end
function got(text) io.write("script got: ", tostring(text), "\n") io.flush() end
function launch()
  CCrossPlatform:OpenInputDialog(0, 10, "got")
end
)LUA";

// Gives one tap as two lines of the input script, the release one frame after the press:
// touchAt(5, 240, 160) yields "5 touch began 1 240 160" and "6 touch ended 1 240 160". Whatever is
// scripted next should come after frame + 1.
std::string touchAt(int frame, float x, float y)
{
    char text[96];
    std::snprintf(text, sizeof text, "%d touch began 1 %g %g\n%d touch ended 1 %g %g\n", frame, x, y, frame + 1, x, y);
    return text;
}

TEST(RunnerDeviceViews, TouchingAnAlertButtonHandsItsIndexToTheDialog)
{
    // The input dialog as the runner shows it: no title, its own field, two buttons.
    device_services::Alert shape;
    // The order matters: index 0 cancels and index 1 confirms, and the same strings are looked up
    // again for the expected "alert pressed" line.
    shape.buttons = {"取消", "确定"};
    shape.textField = std::make_shared<DeviceView>("textfield");
    const device_view_drawing::AlertLayout layout =
        device_view_drawing::layoutAlert(shape, lyra::Size(kScreenWidth, kScreenHeight));
    // Stops the test here, since the cases below index this vector with 0 and 1.
    ASSERT_EQ(2u, layout.buttons.size());
    struct Case
    {
        int button;
        bool confirmed;
    };
    for (const Case& c : {Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(c.button);
        lyra::test::ScratchDir scratch;
        lyra::test::writeFile(scratch / "bundle/publicscript/gameconfig.lua", kInputDialogScript);
        const lyra::Rect& b = layout.buttons[static_cast<size_t>(c.button)];
        // The text comes at frame 3, before the button is pressed at frame 5 and released at frame
        // 6, so the field already holds "hi" when the dialog closes. The button is hit at its
        // centre, and the 12 frames leave a few for the callback.
        lyra::test::writeFile(scratch / "input.txt",
                              "3 text hi\n" + touchAt(5, b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2));
        // The runner inherits this from the test's own environment. It is removed right after the
        // run so that later tests in this process do not inherit the size.
        setenv("LYRA_SCREEN", "480x320", 1);
        const RunResult run = runRunner(scratch, scratch / "bundle", 12,
                                        "--input '" + (scratch / "input.txt") + "'");
        unsetenv("LYRA_SCREEN");
        const std::string all = run.out + run.err;
        EXPECT_EQ(0, run.status) << all;
        EXPECT_NE(std::string::npos, all.find(std::string("alert pressed  [") + shape.buttons[c.button] + "]")) << all;
        // Checks both directions: confirming must hand "hi" to the script, and cancelling must
        // not.
        EXPECT_EQ(c.confirmed, all.find("script got: hi") != std::string::npos) << all;
    }
}

// One stored account gives the account list a row to pick, and the input scripts start from that
// row. The "login:" lines are not checked by the test; they show up in its failure messages to
// tell how far the login got.
const char* const kLoginScript = R"LUA(
local function say(text) io.write("login: ", text, "\n") io.flush() end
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
local accounts = {{"old", "d1"}}
function UDK_GetLastUserPwdsCount() return #accounts end
function UDK_GetLastUserPwdByPos(pos, field) return accounts[pos] and accounts[pos][field] end
function UDK_DelUserPwd(name) end
function launch()
  CHttpLoginAndRegist:GetLARObj():initAddress()
  LuaObjcBridge.callStaticMethod("UserSelViewControllerEx", "CreateUserSelDlg", nil)
end
)LUA";

TEST(RunnerDeviceViews, TypingIntoTheLoginViewSendsTheLoginAndLogsNoPassword)
{
    const std::string password = "Zq7-secret-Wx";
    // The login view as the account list opens it (150 x 120 points centred on the 480 x 320
    // screen, its top left at 165, 100): the name field, the password field and the login
    // button.
    const std::string touchName = touchAt(6, 245, 142);
    // Relative to the dialog's corner at (165, 100), the three touches land at (80, 42), (89, 61)
    // and (108, 100). Their frames leave room for the typing: the name field is released at 7 and
    // typed into at 8, the password field at 11 and 12, and the login button is pressed at 14.
    const std::string touchPassword = touchAt(10, 254, 161);
    const std::string touchLogin = touchAt(14, 273, 200);
    struct Case
    {
        const char* how;
        std::string input;
    };
    // Both cases send the same login but enter the password by different routes: as keyboard text
    // into the field focused by a touch, or by a native command that picks the field by its
    // prompt, with no touch on it.
    const std::vector<Case> cases = {
        {"keyboard", "3 native row 0\n" + touchName + "8 text typer\n" + touchPassword + "12 text " + password +
                         "\n" + touchLogin},
        {"native line", "3 native row 0\n" + touchName + "8 text typer\n9 native type 请输入密码 " + password + "\n" +
                            touchLogin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        lyra::test::ScratchDir scratch;
        // A new server for each case, so that requests() cannot return the login sent by the
        // previous one.
        AccountServer server;
        lyra::test::writeFile(scratch / "bundle/publicscript/gameconfig.lua", kLoginScript);
        lyra::test::writeFile(scratch / "input.txt", c.input);
        const std::string port = server.base().substr(server.base().rfind(':') + 1);
        const std::string outFile = scratch / "stdout.txt";
        const std::string command = "env -u DISPLAY -u LYRA_GAME_SERVER_PORT LYRA_SCREEN=480x320 LYRA_ACCOUNT_SERVER_PORT=" +
                                    port + " '" + LYRA_RUNNER + "' --bundle '" + (scratch / "bundle") + "' --writable '" +
                                    (scratch / "writable") + "' --out '" + (scratch / "out") + "' --input '" +
                                    (scratch / "input.txt") + "' --frames 60 > '" + outFile + "' 2>&1 < /dev/null";
        EXPECT_EQ(0, std::system(command.c_str()));
        const std::string out = lyra::test::readFile(outFile);
        EXPECT_EQ(std::string::npos, out.find(password)) << out;
        bool sent = false;
        for (const auto& request : server.requests()) {
            auto fields = request.fields();
            if (request.path == "/login" && fields["a"] == "login") {
                sent = true;
                EXPECT_EQ("typer", fields["user"]);
                EXPECT_FALSE(fields["pwd"].empty());
                // The password has to be sent, but not in the form it was typed.
                EXPECT_EQ(std::string::npos, fields["pwd"].find(password));
            }
        }
        // Without this the loop would pass when no login request arrived at all.
        EXPECT_TRUE(sent) << out;
    }
}

} // namespace
