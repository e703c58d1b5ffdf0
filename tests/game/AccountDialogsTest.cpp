// The account screens in custom views, played by tapping and typing as the player would;
// the remembered accounts are Lua stand-ins and every request is captured by the local
// account server.
#include "AccountTestSupport.h"

#include "game/Interface/AccountDialogsEx.h"
#include "scripting/lua-bindings/manual/LuaObjcBridge.h"
#include "services/DeviceStandIns.h"

#include <cstdlib>

using namespace game::test;

namespace {

namespace tree = device_view_tree;

// Plays the native account screens by button title, field placeholder or table row and follows the
// result through the account client to the server. The screens read the remembered accounts from
// Lua functions that SetUp replaces with a table, so a test chooses the list with setAccounts.
// Open screens are found by tag, and since the login and registration views share one tag and the
// account list and the terms another, the cast to the concrete type tells which is showing. Views
// and alerts live outside the fixture and are cleared around each test.
class AccountDialogsTest : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        device_services::ClearAlerts();
        // Makes the screens' class methods known to the bridge; the calls by class and method name
        // in these tests depend on it.
        account_dialogs::RegisterClassMethods();
        // With false the password is remembered and the login view shows the box ticked, which is
        // the state the tests start from.
        lyra::UserDefault::getInstance()->setBoolForKey("login_save_password_flag", false);
        // Each account is a pair of name and digest. Positions count from 1 in Lua while table
        // rows count from 0 in the tests, so row 1 is accounts[2], {'user2', 'digest2'}. A
        // position past the end gives nil.
        runLua(R"LUA(
accounts = {}
function setAccounts(n)
  accounts = {}
  for i = 1, n do accounts[i] = {'user' .. i, 'digest' .. i} end
end
function UDK_GetLastUserPwdsCount() return #accounts end
function UDK_GetLastUserPwdByPos(pos, field) return accounts[pos] and accounts[pos][field] end
function UDK_DelUserPwd(name)
  record('del:' .. name)
  for i, a in ipairs(accounts) do if a[1] == name then table.remove(accounts, i) break end end
end
function modal_dialog_forget_password_dialog() record('forget') end
client = CHttpLoginAndRegist:GetLARObj()
client:initAddress()
)LUA");
    }
    void TearDown() override
    {
        device_services::ClearAlerts();
        // The GL view would otherwise hand this test's screens to the next one. The views go
        // before the base class takes down what they work with.
        tree::reset();
        AccountTest::TearDown();
    }
    // The fields of the last request, after its reply was handled.
    std::map<std::string, std::string> lastFields()
    {
        drain();
        auto all = server->requests();
        // An empty map turns a missing request into failed comparisons, because operator[] then
        // yields empty texts.
        return all.empty() ? std::map<std::string, std::string>() : all.back().fields();
    }
    // The newest screen on the GL view with the tag.
    static std::shared_ptr<DeviceView> screen(int tag)
    {
        const auto& views = tree::glView().subviews();
        // Later views stand at the end of the list, so searching backwards finds the newest one if
        // several carry the tag.
        for (auto it = views.rbegin(); it != views.rend(); ++it) {
            if ((*it)->tag == tag) {
                return *it;
            }
        }
        return nullptr;
    }
};

// A login from the list sends the stored digest without the player ever seeing it, while a typed
// password is hashed first. The test moves between the two by touching a field, then goes through
// the messages for a missing name and a missing password.
TEST_F(AccountDialogsTest, LoginFromTheAccountListSendsTheStoredDigestUntilAFieldIsTouched)
{
    runLua("setAccounts(2)");
    ASSERT_EQ(lyra::LuaObjcBridge::callTwoTextMethod("LoginViewControllerEx", "CreateLoginDlg::", "", ""), 0);
    // The button has no title, so it is found by the name of its image.
    EXPECT_TRUE(tree::tapButton("ioslogin/select"));
    auto list = screen(account_dialogs::kSelectTag);
    ASSERT_TRUE(list);
    EXPECT_FALSE(screen(account_dialogs::kLoginTag));
    EXPECT_TRUE(tree::selectRow(1));
    auto login = std::dynamic_pointer_cast<LoginDlgEx>(screen(account_dialogs::kLoginTag));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->plainTextField->text, "user2");
    // The field shows a fixed marker in place of the digest; the digest is kept apart from the
    // visible text.
    EXPECT_EQ(login->secretTextField->text, account_dialogs::kPasswordMarker);
    EXPECT_TRUE(tree::tapButton("立即登录"));
    auto fields = lastFields();
    EXPECT_EQ(fields["a"], "login");
    EXPECT_EQ(fields["user"], "user2");
    // The stored value is already a digest and goes out as it is. Hashing it again would give
    // md5("digest2"), which the server could not match.
    EXPECT_EQ(fields["pwd"], "digest2");
    EXPECT_FALSE(screen(account_dialogs::kLoginTag));

    // Touching a field first empties both and asks for a typed password.
    UserSelViewControllerEx::CreateUserSelDlg();
    EXPECT_TRUE(tree::selectRow(0));
    EXPECT_TRUE(tree::typeText("请输入密码", "pw"));
    login = std::dynamic_pointer_cast<LoginDlgEx>(screen(account_dialogs::kLoginTag));
    ASSERT_TRUE(login);
    // The list had filled in "user1". Starting to type the password removed the name as well, so
    // the missing name is reported first.
    EXPECT_EQ(login->plainTextField->text, "");
    EXPECT_EQ(login->secretTextField->text, "pw");
    EXPECT_TRUE(tree::tapButton("立即登录"));
    ASSERT_FALSE(device_services::Alerts().empty());
    EXPECT_EQ(device_services::Alerts().back()->message, "请输入用户名");
    server->clear();
    // The message's button reopens an empty login view.
    EXPECT_TRUE(tree::tapButton("确定"));
    login = std::dynamic_pointer_cast<LoginDlgEx>(screen(account_dialogs::kLoginTag));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->plainTextField->text, "");
    EXPECT_TRUE(tree::typeText("请输入用户名", "neo"));
    EXPECT_TRUE(tree::tapButton("立即登录"));
    EXPECT_EQ(device_services::Alerts().back()->message, "请输入密码");
    EXPECT_TRUE(tree::tapButton("确定"));
    // The message reopens an empty view, so the name typed before it is gone and has to be entered
    // again.
    EXPECT_TRUE(tree::typeText("请输入用户名", "neo"));
    EXPECT_TRUE(tree::typeText("请输入密码", "abc"));
    EXPECT_TRUE(tree::tapButton("立即登录"));
    fields = lastFields();
    EXPECT_EQ(fields["user"], "neo");
    EXPECT_EQ(fields["pwd"], md5("abc"));
    // The controller keeps the password as typed, while the request carried its digest.
    EXPECT_EQ(LoginViewControllerEx::GetLoginViewControllerEx()->m_savedPassword, "abc");
}

// Fingers reach the native views first: a row picked and login tapped by touches, which the
// game never sees; a touch beside the views goes to the game.
TEST_F(AccountDialogsTest, TouchesOnTheViewsPickAndTap)
{
    runLua("setAccounts(2)");
    UserSelViewControllerEx::CreateUserSelDlg();
    auto list = screen(account_dialogs::kSelectTag);
    ASSERT_TRUE(list);
    // The second row: the table sits 50 points into the view, rows are 36 high. Touches come
    // in the screen's points, the views' points presented on it.
    const float scale = tree::presentationScale(tree::screenSize());
    const float x = (list->frame.origin.x + 30) * scale;
    // The first row covers 50 to 86 and the second 86 to 122, so 50 + 36 + 10 = 96 lies ten points
    // inside the second row. The sum is scaled afterwards, since touches arrive in screen points.
    const float y = (list->frame.origin.y + 50 + 36 + 10) * scale;
    // A touch that meets no view returns false, which leaves it to the game; those on the row and
    // the button below return true.
    EXPECT_FALSE(tree::touch(0, 5, 5));
    EXPECT_FALSE(tree::touch(2, 5, 5));
    EXPECT_TRUE(tree::touch(0, x, y));
    EXPECT_TRUE(tree::touch(2, x, y));
    auto login = std::dynamic_pointer_cast<LoginDlgEx>(screen(account_dialogs::kLoginTag));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->plainTextField->text, "user2");
    // The login button at 77.5, 90 in the login view, which stands centred on the screen.
    const lyra::Vec2 centre(tree::viewBounds().width / 2, tree::viewBounds().height / 2);
    EXPECT_FLOAT_EQ(centre.x, login->frame.origin.x + login->frame.size.width / 2);
    EXPECT_FLOAT_EQ(centre.y, login->frame.origin.y + login->frame.size.height / 2);
    // 80 and 95 are 2.5 and 5 points inside the button's corner at 77.5, 90.
    const float bx = (login->frame.origin.x + 80) * scale;
    const float by = (login->frame.origin.y + 95) * scale;
    EXPECT_TRUE(tree::touch(0, bx, by));
    EXPECT_TRUE(tree::touch(2, bx, by));
    auto fields = lastFields();
    EXPECT_EQ(fields["user"], "user2");
    EXPECT_EQ(fields["pwd"], "digest2");
}

// A name without a password is not half filled in: both fields stay empty, so the login stops at
// the message for the name and no request leaves.
TEST_F(AccountDialogsTest, ASavedNameWithoutPasswordShowsNothingAndSendsNothing)
{
    LoginViewControllerEx::CreateLoginDlg("user1", "");
    auto login = std::dynamic_pointer_cast<LoginDlgEx>(screen(account_dialogs::kLoginTag));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->plainTextField->text, "");
    EXPECT_EQ(login->secretTextField->text, "");
    EXPECT_TRUE(tree::tapButton("立即登录"));
    EXPECT_EQ(device_services::Alerts().back()->message, "请输入用户名");
    drain();
    EXPECT_TRUE(server->requests().empty());
}

// The view is 110 points high plus 39 for each account: 5 give 305, 1 gives 149. The count comes
// from a script, so it is limited to 0 to 100: -3 or a missing function give no rows, and 1e9
// gives 100 rows and 4010 points.
TEST_F(AccountDialogsTest, SelectionViewSizeEditModeAndDeletion)
{
    struct Case
    {
        const char* accounts;
        float height;
        size_t rows;
    } cases[] = {
        {"setAccounts(5)", 305, 5},
        {"setAccounts(0)", 110, 0},
        {"setAccounts(1)", 149, 1},
        {"UDK_GetLastUserPwdsCount = function() return -3 end", 110, 0},
        {"UDK_GetLastUserPwdsCount = function() return 1e9 end", 110 + 39 * 100, 100},
        {"UDK_GetLastUserPwdsCount = nil", 110, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accounts);
        // Returns to an empty list first, so a row that replaces the count function finds no
        // accounts left from the row before.
        runLua(std::string("setAccounts(0)\n") + c.accounts);
        // A class name the bridge does not know is answered with an error code and leaves the list
        // code untouched.
        ASSERT_EQ(lyra::LuaObjcBridge::callTwoTextMethod("Nobody", "x::", "", ""), lyra::LuaObjcBridge::kClassNotFound);
        UserSelViewControllerEx::CreateUserSelDlg();
        auto list = std::dynamic_pointer_cast<UserSelDlgEx>(screen(account_dialogs::kSelectTag));
        ASSERT_TRUE(list);
        EXPECT_EQ(list->frame.size.height, c.height);
        EXPECT_EQ(list->frame.size.width, 300);
        EXPECT_EQ(list->tableView->rows.size(), c.rows);
        // The table grows by 36 a row and the view by 39, so the two heights have to be checked
        // separately.
        EXPECT_EQ(list->tableView->frame.size.height, 36.0f * c.rows);
        // Some rows replace or remove the count function; the next ones need the version that
        // counts accounts.
        runLua("UDK_GetLastUserPwdsCount = function() return #accounts end");
    }
    runLua("setAccounts(5)\ncalls = {}");
    UserSelViewControllerEx::CreateUserSelDlg();
    // Deletion is tied to edit mode. The edit button "编辑" switches to it and gives way to "选择",
    // which leads back to selection.
    EXPECT_FALSE(tree::deleteRow(0)) << "selection mode offers no deletion";
    EXPECT_TRUE(tree::tapButton("编辑"));
    EXPECT_FALSE(tree::find("button", "编辑"));
    EXPECT_TRUE(tree::deleteRow(2));
    EXPECT_EQ(recorded(), "del:user3");
    auto list = std::dynamic_pointer_cast<UserSelDlgEx>(screen(account_dialogs::kSelectTag));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->tableView->rows, (std::vector<std::string>{"user1", "user2", "user4", "user5"}));
    // The open list loses its row but keeps the height for five accounts; the size is worked out
    // when a list is created.
    EXPECT_EQ(list->frame.size.height, 305);
    EXPECT_TRUE(tree::tapButton("选择"));
    EXPECT_FALSE(UserSelViewControllerEx::GetUserSelViewController()->m_bEdit);
    // A script that reopens the list from inside the deletion: the new list stands alone.
    runLua("local del = UDK_DelUserPwd\n"
           "UDK_DelUserPwd = function(name) del(name); "
           "LuaObjcBridge.callStaticMethod('UserSelViewControllerEx', 'CreateUserSelDlg', nil) end");
    // The previous step went back to selection mode, so edit mode has to be entered again before a
    // row can be deleted.
    EXPECT_TRUE(tree::tapButton("编辑"));
    EXPECT_TRUE(tree::deleteRow(0));
    list = std::dynamic_pointer_cast<UserSelDlgEx>(screen(account_dialogs::kSelectTag));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->tableView->rows, (std::vector<std::string>{"user2", "user4", "user5"}));
    // The script reopened the list during the deletion, so three accounts give a freshly computed
    // 110 + 3 * 39 = 227, and the single subview below shows that the old list was taken down.
    EXPECT_EQ(list->frame.size.height, 227);
    EXPECT_EQ(tree::glView().subviews().size(), 1u);
    // Cancelling opens an empty login view.
    EXPECT_TRUE(tree::tapButton("取消"));
    EXPECT_FALSE(screen(account_dialogs::kSelectTag));
    auto login = std::dynamic_pointer_cast<LoginDlgEx>(screen(account_dialogs::kLoginTag));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->plainTextField->text, "");
}

// The typed texts have to survive the way to the terms and back, although the registration view is
// replaced in between. The back button "返回" is what discards them, so a registration opened
// afterwards starts empty.
TEST_F(AccountDialogsTest, RegistrationThroughTheTermsKeepsTheTypedTextsAndBackForgetsThem)
{
    LoginViewControllerEx::CreateLoginDlg("", "");
    EXPECT_TRUE(tree::tapButton("快速注册"));
    EXPECT_FALSE(screen(account_dialogs::kLoginTag));
    // Quick registration sent a request of its own. Its reply is handled and its record cleared,
    // so that lastFields() below can speak for the registration.
    drain();
    server->clear();
    RegistViewControllerEx::CreateRegistDlg("", "");
    EXPECT_TRUE(tree::typeText("请输入用户名", "newbie"));
    EXPECT_TRUE(tree::typeText("请输入密码", "secret"));
    EXPECT_TRUE(tree::tapButton("墨珑游戏服务条款"));
    // The terms use the same tag as the account list; the width of 150 against the list's 300
    // tells them apart here.
    auto terms = screen(account_dialogs::kSelectTag);
    ASSERT_TRUE(terms);
    EXPECT_EQ(terms->frame.size.width, 150);
    EXPECT_TRUE(tree::tapButton("确定"));
    auto regist = std::dynamic_pointer_cast<RegistDlgEx>(screen(account_dialogs::kLoginTag));
    ASSERT_TRUE(regist);
    EXPECT_EQ(regist->plainTextField->text, "newbie");
    EXPECT_EQ(regist->secretTextField->text, "secret");
    EXPECT_TRUE(tree::tapButton("注册完成"));
    auto fields = lastFields();
    EXPECT_EQ(fields["a"], "reg");
    EXPECT_EQ(fields["user"], "newbie");
    EXPECT_EQ(fields["pwd"], md5("secret"));

    RegistViewControllerEx::CreateRegistDlg("", "");
    EXPECT_TRUE(tree::typeText("请输入用户名", "other"));
    EXPECT_TRUE(tree::tapButton("墨珑游戏服务条款"));
    EXPECT_TRUE(tree::tapButton("确定"));
    EXPECT_TRUE(tree::tapButton("返回"));
    ASSERT_TRUE(std::dynamic_pointer_cast<LoginDlgEx>(screen(account_dialogs::kLoginTag)));
    RegistViewControllerEx::CreateRegistDlg("", "");
    regist = std::dynamic_pointer_cast<RegistDlgEx>(screen(account_dialogs::kLoginTag));
    ASSERT_TRUE(regist);
    EXPECT_EQ(regist->plainTextField->text, "");
    // An empty password: the message, and its button reopens the registration.
    EXPECT_TRUE(tree::typeText("请输入用户名", "x"));
    // Clears the registration sent earlier in this test, so the empty list expected at the end
    // means that the refused attempt sent nothing.
    server->clear();
    EXPECT_TRUE(tree::tapButton("注册完成"));
    EXPECT_EQ(device_services::Alerts().back()->message, "请输入密码");
    EXPECT_TRUE(tree::tapButton("确定"));
    EXPECT_TRUE(std::dynamic_pointer_cast<RegistDlgEx>(screen(account_dialogs::kLoginTag)));
    drain();
    EXPECT_TRUE(server->requests().empty());
}

// A ticked box goes with a stored flag of false: the first tap writes true and changes the image
// to "ioslogin/login_saveaccount", the second writes false and restores "ioslogin/okflag".
TEST_F(AccountDialogsTest, RememberBoxTwiceRestoresTheFlagAndForgotPasswordCallsTheScripts)
{
    LoginViewControllerEx::CreateLoginDlg("", "");
    auto login = std::dynamic_pointer_cast<LoginDlgEx>(screen(account_dialogs::kLoginTag));
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->m_savePassword);
    EXPECT_EQ(login->m_savePswBtn->imageName, "ioslogin/okflag");
    EXPECT_TRUE(tree::tapButton("ioslogin/okflag"));
    // The default passed is the opposite of the expected value, here and in the check for false
    // below, so a flag that was not written fails the test.
    EXPECT_TRUE(lyra::UserDefault::getInstance()->getBoolForKey("login_save_password_flag", false));
    EXPECT_EQ(login->m_savePswBtn->imageName, "ioslogin/login_saveaccount");
    EXPECT_TRUE(tree::tapButton("ioslogin/login_saveaccount"));
    EXPECT_FALSE(lyra::UserDefault::getInstance()->getBoolForKey("login_save_password_flag", true));
    EXPECT_EQ(login->m_savePswBtn->imageName, "ioslogin/okflag");
    runLua("calls = {}");
    EXPECT_TRUE(tree::tapButton("忘记密码"));
    EXPECT_EQ(recorded(), "forget");
    EXPECT_FALSE(screen(account_dialogs::kLoginTag));
}

TEST_F(AccountDialogsTest, ScriptsOpenTheScreensThroughTheBridge)
{
    // The first call succeeds without a value. The second names "CreateLoginDlg:" with one colon
    // where the two-text method has two, and the third names a class that is not offered to
    // scripts; both return false and a negative code.
    runLua("setAccounts(3)\n"
           "ok1, r1 = LuaObjcBridge.callStaticMethod('UserSelViewControllerEx', 'CreateUserSelDlg', nil)\n"
           "ok2, r2 = LuaObjcBridge.callStaticMethod('LoginViewControllerEx', 'CreateLoginDlg:', {})\n"
           "ok3, r3 = LuaObjcBridge.callStaticMethod('TermsOfServiceController', 'CreateTermsOfServiceDlg')");
    EXPECT_EQ(evalLua("tostring(ok1) .. tostring(r1)"), "truenil");
    EXPECT_EQ(evalLua("tostring(ok2) .. tostring(r2)"), "false-5");
    EXPECT_EQ(evalLua("tostring(ok3) .. tostring(r3)"), "false-1");
    // The refused calls leave the list from the first call on the screen.
    auto list = std::dynamic_pointer_cast<UserSelDlgEx>(screen(account_dialogs::kSelectTag));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->tableView->rows.size(), 3u);
}

// The demo's answer to the login dialog's quick registration (samples/demo/script/nativelogin):
// the account client hands the name the account server proposed to Create_Login_Layer, which
// registers it; without a proposed name the account list opens again.
TEST_F(AccountDialogsTest, TheDemosQuickRegistrationRegistersTheProposedName)
{
    // The demo opens its account screens only with the runner's account server named.
    const std::string port = server->base().substr(server->base().rfind(':') + 1);
    // setenv may invalidate the pointer getenv returned, so the value is copied into a string
    // before the variable is changed.
    const char* named = std::getenv("LYRA_ACCOUNT_SERVER_PORT");
    const std::string before = named ? named : "";
    ASSERT_EQ(0, setenv("LYRA_ACCOUNT_SERVER_PORT", port.c_str(), 1));
    // Removes the recording Create_Login_Layer, so that the demo's own version answers the
    // proposed name.
    runLua("Create_Login_Layer = nil\n"
           "dofile('" LYRA_DEMO_BUNDLE "/script/nativelogin.lua').start(function(text) record('demo: ' .. text) end)");
    // The variable is needed while start() runs and is put back right after. An unset variable is
    // removed again and not left as an empty text, which a reader could take for a value.
    if (named) {
        setenv("LYRA_ACCOUNT_SERVER_PORT", before.c_str(), 1);
    } else {
        unsetenv("LYRA_ACCOUNT_SERVER_PORT");
    }
    const struct
    {
        const char* what;
        const char* reply; // the quick registration's, empty for the server's own
        std::string said;
        const char* registered; // the name registered, none when null
    } cases[] = {
        {"a proposed name", "", "demo: quick registration: registering the proposed account player0001", "player0001"},
        {"no name", R"(reply:{"uname":[1]})",
         "demo: quick registration: the account server proposed no name,demo: account list opened through LuaObjcBridge",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replies still open from the case before are handled first; otherwise their script calls
        // would land in the recording that is about to be emptied.
        drain();
        server->clear();
        device_services::ClearAlerts();
        tree::reset();
        runLua("calls = {}");
        // An empty reply leaves the server to answer by itself, which proposes player0001.
        if (*c.reply != '\0') {
            server->next(c.reply);
        }
        LoginViewControllerEx::CreateLoginDlg("", "");
        ASSERT_TRUE(tree::tapButton("快速注册"));
        drain();
        const auto requests = server->requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ("quickreg", requests.front().fields()["a"]);
        if (c.registered) {
            // The proposed name is registered without another tap: quickreg first, then reg with
            // the demo's fixed password.
            ASSERT_EQ(2u, requests.size());
            auto fields = requests.back().fields();
            EXPECT_EQ("reg", fields["a"]);
            EXPECT_EQ(c.registered, fields["user"]);
            EXPECT_EQ(md5("demo-password"), fields["pwd"]);
            // The message must come first in the trace, with the calls of the registration after
            // it. The case without a name is compared whole, because nothing follows the reopened
            // list.
            EXPECT_EQ(0u, recorded().find(c.said)) << recorded();
            EXPECT_NE(std::string::npos, recorded().find("LoginFrame_LoginSuccess()")) << recorded();
            EXPECT_FALSE(screen(account_dialogs::kSelectTag));
        } else {
            EXPECT_EQ(1u, requests.size());
            EXPECT_EQ(c.said, recorded());
            EXPECT_TRUE(std::dynamic_pointer_cast<UserSelDlgEx>(screen(account_dialogs::kSelectTag)));
        }
    }
}

} // namespace
