// The account dialogs built on alerts, played through the alert stand-in with the
// remembered accounts as Lua stand-ins and the local account server capturing requests.
#include "AccountTestSupport.h"

#include "game/Interface/AccountDialogs.h"
#include "game/Interface/AccountDialogsEx.h"
#include "services/DeviceStandIns.h"

using namespace game::test;

namespace {

namespace tree = device_view_tree;

// The tests steer the dialogs through two inputs, the Lua table accounts and the version in
// device.conf, and judge them by two outputs, the stack of open alerts and the requests the server
// captured.
class AccountAlertsTest : public AccountTest
{
protected:
    void SetUp() override
    {
        // The base comes first because the steps below use what it provides: dirs for setVersion
        // and the Lua state for runLua.
        AccountTest::SetUp();
        device_services::ClearAlerts();
        account_alerts::RegisterClassMethods();
        setVersion("7.1.2");
        // Each account is a pair, field 1 the name and field 2 the digest, at positions counted
        // from 1; a position out of range gives nil. The functions look up the global accounts
        // when called, so setAccounts may replace the table in mid-test. Deletion is recorded
        // before the table changes and removes the first match only.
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
client = CHttpLoginAndRegist:GetLARObj()
client:initAddress()
)LUA");
    }
    void TearDown() override
    {
        device_services::ClearAlerts();
        AccountTest::TearDown();
    }
    // Overwrites the whole file, so a test can change versions midway; dialogs created afterwards
    // are expected to follow the new one.
    void setVersion(const std::string& version)
    {
        lyra::test::makeDirs(dirs.writable + "/device");
        lyra::test::writeFile(dirs.writable + "/device/device.conf", "system_version = " + version + "\n");
    }
    // The alert opened last, or null when none is open, which is why tests assert on it before
    // reading its members.
    static std::shared_ptr<device_services::Alert> top()
    {
        auto alerts = device_services::Alerts();
        return alerts.empty() ? nullptr : alerts.back();
    }
    // Drains before looking, so that a request still under way is counted. With no request the map
    // is empty, and a missing field then compares as an empty string instead of crashing the test.
    std::map<std::string, std::string> lastFields()
    {
        drain();
        auto all = server->requests();
        return all.empty() ? std::map<std::string, std::string>() : all.back().fields();
    }
};

TEST_F(AccountAlertsTest, DisclosureButtonNeedsTwoAccountsAndOpensTheList)
{
    for (int n : {0, 1, 2}) {
        SCOPED_TRACE(n);
        // Drops the alert left by the previous turn. The last turn, with two accounts, is not
        // cleared: its tap opens the list that the checks after the loop examine.
        device_services::ClearAlerts();
        runLua("setAccounts(" + std::to_string(n) + ")");
        LoginViewController::CreateLoginDlg("", "");
        ASSERT_TRUE(top());
        EXPECT_EQ(top()->title, "立即登录");
        EXPECT_EQ(top()->message, "\n\n\n");
        EXPECT_EQ(top()->buttons, (std::vector<std::string>{"一秒注册", "立即登录"}));
        EXPECT_EQ(top()->accessory->frame.size.height, 56);
        EXPECT_EQ(tree::tapDisclosure(), n >= 2);
    }
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->title, "请选择登录账号");
    EXPECT_EQ(device_services::Alerts().size(), 1u) << "the login alert closed";
}

TEST_F(AccountAlertsTest, SelectionLineBreaksTableAndModeButton)
{
    runLua("setAccounts(3)");
    UserSelViewController::CreateUserSelDlg();
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->message, std::string(6, '\n'));
    EXPECT_EQ(top()->accessory->frame.size.height, 108);
    EXPECT_EQ(top()->buttons[1], "编辑");
    EXPECT_TRUE(tree::tapButton("编辑"));
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->buttons[1], "选择");
    EXPECT_TRUE(UserSelViewController::GetUserSelViewController()->GetEditType());
    // Forgets earlier calls so that the deletion is the only one recorded.
    runLua("calls = {}");
    // Rows count from 0 while the Lua positions count from 1, so row 1 is user2.
    EXPECT_TRUE(tree::deleteRow(1));
    EXPECT_EQ(recorded(), "del:user2");
    EXPECT_EQ(top()->accessory->rows, (std::vector<std::string>{"user1", "user3"}));
    EXPECT_TRUE(tree::tapButton("选择"));
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->buttons[1], "编辑");
    EXPECT_FALSE(UserSelViewController::GetUserSelViewController()->GetEditType());
    // Cancelling leaves nothing on screen.
    EXPECT_TRUE(tree::tapButton("取消"));
    EXPECT_FALSE(top());

    // Two line breaks per account at first, but not without limit: five accounts give 9, not 10.
    struct Case
    {
        int accounts;
        size_t breaks;
    } cases[] = {{0, 0}, {1, 2}, {2, 4}, {5, 9}};
    for (const Case& c : cases) {
        EXPECT_EQ(account_alerts::SelectionMessage(c.accounts).size(), c.breaks) << c.accounts;
    }
    // With this version the button bears the same label in both modes, so only GetEditType tells
    // whether the tap switched.
    setVersion("4.3");
    UserSelViewController::CreateUserSelDlg();
    EXPECT_EQ(top()->buttons[1], "选择 / 编辑");
    EXPECT_TRUE(tree::tapButton("选择 / 编辑"));
    EXPECT_EQ(top()->buttons[1], "选择 / 编辑");
    EXPECT_TRUE(UserSelViewController::GetUserSelViewController()->GetEditType());
}

TEST_F(AccountAlertsTest, PickedAccountLogsInWithItsDigest)
{
    runLua("setAccounts(2)");
    UserSelViewController::CreateUserSelDlg();
    EXPECT_TRUE(tree::selectRow(0));
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->title, "立即登录");
    EXPECT_EQ(device_services::Alerts().size(), 1u);
    EXPECT_TRUE(tree::tapButton("立即登录"));
    auto fields = lastFields();
    EXPECT_EQ(fields["user"], "user1");
    // The remembered digest goes out unchanged, whereas the typed password further down is sent as
    // its MD5.
    EXPECT_EQ(fields["pwd"], "digest1");

    // A touched field empties both; an empty name gets the message, whose button reopens.
    LoginViewController::CreateLoginDlg("user2", "digest2");
    EXPECT_TRUE(tree::typeText("请输入密码", "pw"));
    // Without this, the request for user1 could still answer lastFields if the later login sent
    // nothing.
    server->clear();
    EXPECT_TRUE(tree::tapButton("立即登录"));
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->message, "请输入用户名");
    EXPECT_TRUE(tree::tapButton("确定"));
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->title, "立即登录");
    EXPECT_TRUE(tree::typeText("请输入用户名", "neo"));
    EXPECT_TRUE(tree::typeText("请输入密码", "pw"));
    EXPECT_TRUE(tree::tapButton("立即登录"));
    fields = lastFields();
    EXPECT_EQ(fields["user"], "neo");
    EXPECT_EQ(fields["pwd"], md5("pw"));
}

TEST_F(AccountAlertsTest, RegistrationBackAndEmptyFields)
{
    // The name is filled in and the password is not, so the first tap must complain about the
    // password.
    RegistViewController::CreateRegistDlg("pre", "");
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->title, "账号注册");
    auto name = tree::find("textfield", "请输入用户名");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text, "pre");
    EXPECT_TRUE(name->firstResponder);
    EXPECT_TRUE(name->clearButtonWhileEditing);
    EXPECT_TRUE(tree::tapButton("注册完成"));
    EXPECT_EQ(top()->message, "请输入密码");
    EXPECT_TRUE(tree::tapButton("确定"));
    EXPECT_EQ(top()->title, "账号注册");
    EXPECT_TRUE(tree::typeText("请输入用户名", "reg1"));
    EXPECT_TRUE(tree::typeText("请输入密码", "pw"));
    EXPECT_TRUE(tree::tapButton("注册完成"));
    auto fields = lastFields();
    EXPECT_EQ(fields["a"], "reg");
    EXPECT_EQ(fields["user"], "reg1");
    RegistViewController::CreateRegistDlg("", "");
    EXPECT_TRUE(tree::tapButton("返回"));
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->title, "立即登录");
}

} // namespace
