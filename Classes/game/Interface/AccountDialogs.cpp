/*
 * Builds the native dialogs for logging in, registering and picking a saved account, and acts on
 * the buttons pressed in them. Each dialog has one lasting controller; its static Create method
 * stores the values to show or resets the mode, and alertAction then builds a fresh dialog and
 * shows its alert. The dialogs lead to one another: login opens the account selection, picking an
 * account reopens login filled in, and going back from registration opens an empty login. Entered
 * names and passwords go on to CHttpLoginAndRegist, while the saved accounts are read by position
 * through SavedField. RegisterClassMethods makes the Create methods callable through the Lua
 * bridge.
 */
#include "game/Interface/AccountDialogs.h"

#include "game/Interface/AccountDialogsEx.h"
#include "game/Interface/MsgViewController.h"
#include "network/CHttpLoginAndRegist.h"
#include "services/Util.h"
#include "util/CallLuaFun.h"

#include "base/Log.h"
#include "scripting/lua-bindings/manual/LuaObjcBridge.h"

#include <algorithm>

namespace account_alerts_detail {

// The table sits lower under a portrait status bar; the game runs in landscape only.
constexpr float kTableY = 35;

// Scrolling is off, so the height has to cover all rows: the login and registration forms pass 56
// for two rows of 28, the account selection 36 for each account.
std::shared_ptr<DeviceView> table(float height, float rowHeight)
{
    auto view = std::make_shared<DeviceView>("table", lyra::Rect(12, kTableY, 260, height));
    view->rowHeight = rowHeight;
    view->scrollEnabled = false;
    view->cornerRadius = 3;
    return view;
}

// Places the field at the top of the table, over the first row. A caller that wants it in the
// second row moves it down by one row height, 28.
std::shared_ptr<DeviceView> field(const std::string& placeholder, float width, bool secure)
{
    auto view = std::make_shared<DeviceView>("textfield", lyra::Rect(5, 0, width, 28));
    view->placeholder = placeholder;
    view->secure = secure;
    view->autocapitalization = false;
    return view;
}

} // namespace account_alerts_detail

// Makes room for the account table with blank lines: 1.8 line breaks for each account, rounded up
// in integer arithmetic. One account gives (18 + 9) / 10 = 2 breaks, three give 63 / 10 = 6, five
// give 99 / 10 = 9. Zero or a negative count gives an empty text, which also keeps the cast to
// size_t from wrapping.
std::string account_alerts::SelectionMessage(int accounts)
{
    const int breaks = accounts > 0 ? (accounts * 18 + 9) / 10 : 0;
    return std::string(static_cast<size_t>(breaks), '\n');
}

// ------------------------------------------------------------------------------ login

LoginViewController* LoginViewController::GetLoginViewController()
{
    // Made on the first call and never deleted, so the raw controller pointer captured by an
    // alert's click handler stays valid however long the alert is open.
    static LoginViewController* shared = new LoginViewController();
    return shared;
}

// Overwrites both remembered values, so passing empty texts makes the dialog forget the previous
// account. The second text is the stored digest, not a password as typed; it is later sent through
// LoginMD5.
void LoginViewController::CreateLoginDlg(const std::string& userName, const std::string& passwordDigest)
{
    LoginViewController* controller = GetLoginViewController();
    controller->m_savedUserName = userName;
    controller->m_savedPassword = passwordDigest;
    controller->alertAction();
}

// Ownership runs one way: the alert's click handler holds the dialog, and the dialog refers back
// to its alert only weakly. The dialog and its fields thus live as long as that handler does,
// without a cycle.
void LoginViewController::alertAction()
{
    namespace d = account_alerts_detail;
    auto dialog = std::make_shared<LoginDlg>();
    auto alert = std::make_shared<device_services::Alert>();
    alert->title = "立即登录";
    alert->message = "\n\n\n";
    alert->buttons = {"一秒注册", "立即登录"};
    dialog->alert = alert;
    // True while the fields still show what was filled in here. The first edit turns it false, and
    // the login button uses it to choose between the saved digest and the typed password.
    dialog->loginDlgStateInit = true;
    dialog->tableView = d::table(56, 28);
    dialog->tableView->rows = {"", ""};
    dialog->plainTextField = d::field("请输入用户名", 225, false);
    dialog->secretTextField = d::field("请输入密码", 255, true);
    dialog->secretTextField->frame.origin.y = 28;
    // The name is filled in only together with a saved password; a name alone leaves the field
    // blank.
    if (!m_savedUserName.empty() && !m_savedPassword.empty()) {
        dialog->plainTextField->text = m_savedUserName;
    }
    if (!m_savedPassword.empty()) {
        // The digest itself is never shown. The marker stands in its place, which also lets the
        // field pass the check for an empty password.
        dialog->secretTextField->text = account_dialogs::kPasswordMarker;
    }
    // The dialog owns the table and fields that keep these handlers, so a strong capture would
    // make a cycle and the dialog would never be freed.
    std::weak_ptr<LoginDlg> weak = dialog;
    for (const auto& f : {dialog->plainTextField, dialog->secretTextField}) {
        f->clearsOnBeginEditing = true;
        f->didBeginEditing = [weak] {
            if (std::shared_ptr<LoginDlg> dlg = weak.lock()) {
                // The first edit of either field empties both, so the marker cannot be sent as
                // part of a typed password, nor the saved digest with another name. Later edits
                // skip this and leave the other field's text alone.
                if (dlg->loginDlgStateInit) {
                    dlg->plainTextField->text.clear();
                    dlg->secretTextField->text.clear();
                    dlg->loginDlgStateInit = false;
                }
            }
        };
        dialog->tableView->addSubview(f);
    }
    // The disclosure button of the first row shows only with two accounts or more: the
    // table starts editing, which hides it.
    dialog->tableView->disclosureButton = true;
    dialog->tableView->editing = UserSelViewController::GetSavedCount() < 2;
    dialog->tableView->onDisclosure = [weak] {
        std::shared_ptr<LoginDlg> dlg = weak.lock();
        if (!dlg) {
            return;
        }
        // Index 2 belongs to neither button, and willDismissWithButtonIndex ignores it, so leaving
        // for the account selection starts no login and no registration.
        device_services::DismissAlert(dlg->alert.lock(), 2);
        UserSelViewController::CreateUserSelDlg();
    };
    alert->accessory = dialog->tableView;
    LoginViewController* self = this;
    alert->clicked = [self, dialog](int index) { self->willDismissWithButtonIndex(*dialog, index); };
    device_services::ShowAlert(alert);
}

// Button 0 asks the server side for a free user name, button 1 logs in, and other indexes do
// nothing. The name is checked before the password, so with both empty only the name is reported.
void LoginViewController::willDismissWithButtonIndex(LoginDlg& dialog, int index)
{
    if (index == 0) {
        CHttpLoginAndRegist::GetLARObj()->GetAvailableUserName();
        return;
    }
    if (index != 1) {
        return;
    }
    const std::string name = dialog.plainTextField->text;
    const std::string password = dialog.secretTextField->text;
    if (name.empty()) {
        // The class and method texts match the pair under which RegisterClassMethods registers the
        // login dialog, so they have to change together.
        MsgViewController::CreateMsgDlg("请输入用户名", "LoginViewController", "CreateLoginDlg::");
        return;
    }
    if (password.empty()) {
        MsgViewController::CreateMsgDlg("请输入密码", "LoginViewController", "CreateLoginDlg::");
        return;
    }
    m_savedUserName = name;
    if (dialog.loginDlgStateInit) {
        // The fields were not edited, so the password field holds only the marker; the saved
        // digest is sent instead of its text.
        CHttpLoginAndRegist::GetLARObj()->LoginMD5(name, m_savedPassword, false);
    } else {
        m_savedPassword = password;
        CHttpLoginAndRegist::GetLARObj()->Login(name, password, false);
    }
}

// ----------------------------------------------------------------------- registration

RegistViewController* RegistViewController::GetRegistViewController()
{
    static RegistViewController* shared = new RegistViewController();
    return shared;
}

// The second text is ignored. It is accepted because the bridge registers this method with two
// texts, as it does the login dialog.
void RegistViewController::CreateRegistDlg(const std::string& userName, const std::string&)
{
    RegistViewController* controller = GetRegistViewController();
    controller->m_savedUserName = userName;
    controller->alertAction();
}

// Built like the login dialog, with the same ownership, but nothing here is cleared when editing
// starts: a suggested user name stays in its field and can be changed. The password field always
// starts empty.
void RegistViewController::alertAction()
{
    namespace d = account_alerts_detail;
    auto dialog = std::make_shared<RegistDlg>();
    auto alert = std::make_shared<device_services::Alert>();
    alert->title = "账号注册";
    alert->message = "\n\n\n";
    alert->buttons = {"返回", "注册完成"};
    dialog->alert = alert;
    dialog->tableView = d::table(56, 28);
    dialog->tableView->rows = {"", ""};
    dialog->plainTextField = d::field("请输入用户名", 255, false);
    dialog->secretTextField = d::field("请输入密码", 255, true);
    dialog->secretTextField->frame.origin.y = 28;
    for (const auto& f : {dialog->plainTextField, dialog->secretTextField}) {
        f->clearButtonWhileEditing = true;
        dialog->tableView->addSubview(f);
    }
    lyra::log("username:%s", m_savedUserName.c_str());
    if (!m_savedUserName.empty()) {
        dialog->plainTextField->text = m_savedUserName;
    }
    alert->accessory = dialog->tableView;
    RegistViewController* self = this;
    alert->clicked = [self, dialog](int index) { self->didDismissWithButtonIndex(*dialog, index); };
    device_services::ShowAlert(alert);
    // Presented: the user name takes the keyboard.
    dialog->plainTextField->firstResponder = true;
}

void RegistViewController::didDismissWithButtonIndex(RegistDlg& dialog, int index)
{
    if (index == 0) {
        // Empty texts also wipe the name and digest the login controller remembered, so the login
        // dialog opens blank.
        LoginViewController::CreateLoginDlg("", "");
        return;
    }
    if (index != 1) {
        return;
    }
    const std::string name = dialog.plainTextField->text;
    const std::string password = dialog.secretTextField->text;
    m_savedUserName = name;
    if (name.empty()) {
        MsgViewController::CreateMsgDlg("请输入用户名", "RegistViewController", "CreateRegistDlg::");
        return;
    }
    if (password.empty()) {
        MsgViewController::CreateMsgDlg("请输入密码", "RegistViewController", "CreateRegistDlg::");
        return;
    }
    CHttpLoginAndRegist::GetLARObj()->Regist(name, password);
}

// ---------------------------------------------------------------- account selection

UserSelViewController* UserSelViewController::GetUserSelViewController()
{
    static UserSelViewController* shared = new UserSelViewController();
    return shared;
}

void UserSelViewController::CreateUserSelDlg()
{
    UserSelViewController* controller = GetUserSelViewController();
    // The controller outlives its dialogs, so a mode left on by an earlier one has to be reset;
    // the new table starts outside editing mode.
    controller->m_bEdit = false;
    controller->alertAction();
}

int UserSelViewController::GetSavedCount()
{
    const int count = UserSelViewControllerEx::GetSavedCount();
    lyra::log("Count is:%d", count);
    return count;
}

// The rows are a snapshot of the saved names taken now. Row i shows saved account i + 1, because
// SavedField counts from 1, and the handlers below use the same shift to find the account behind a
// row.
void UserSelViewController::alertAction()
{
    namespace d = account_alerts_detail;
    const int n = GetSavedCount();
    auto dialog = std::make_shared<UserSelDlg>();
    auto alert = std::make_shared<device_services::Alert>();
    alert->title = "请选择登录账号";
    alert->message = account_alerts::SelectionMessage(n);
    // From system version 5.0 on, the button names the mode it switches to and toggleMode changes
    // its text. Below that, one text covers both modes and stays.
    alert->buttons = {"取消", Util::GetDevVersion() >= 5.0f ? "编辑" : "选择 / 编辑"};
    dialog->alert = alert;
    dialog->tableView = d::table(36.0f * static_cast<float>(n), 36);
    for (int i = 0; i < n; ++i) {
        dialog->tableView->rows.push_back(account_dialogs::SavedField(i + 1, 1));
    }
    std::weak_ptr<UserSelDlg> weak = dialog;
    dialog->tableView->onSelectRow = [weak](int row) {
        std::shared_ptr<UserSelDlg> dlg = weak.lock();
        if (!dlg) {
            return;
        }
        // Field 1 is the user name, field 2 the password digest. Both are copied before the alert
        // goes, then handed to the login dialog, which shows the name and the marker.
        const std::string name = account_dialogs::SavedField(row + 1, 1);
        const std::string digest = account_dialogs::SavedField(row + 1, 2);
        // Closes with the index of the cancel button, which the click handler below ignores.
        device_services::DismissAlert(dlg->alert.lock(), 0);
        LoginViewController::CreateLoginDlg(name, digest);
    };
    dialog->tableView->onDeleteRow = [weak](int row) {
        std::shared_ptr<UserSelDlg> dlg = weak.lock();
        if (!dlg) {
            return;
        }
        // The name has to be read before the script deletes the account, since the position is the
        // only link between the row and the saved entry.
        const std::string name = account_dialogs::SavedField(row + 1, 1);
        CallLuaFun("UDK_DelUserPwd", LUA_RETURN_NONE, name.c_str());
        // The shown rows must shrink along with the saved accounts. With three accounts, deleting
        // row 0 moves the second one to row 0, and a later tap there reads saved entry 1.
        auto& rows = dlg->tableView->rows;
        if (row >= 0 && row < static_cast<int>(rows.size())) {
            rows.erase(rows.begin() + row);
        }
    };
    alert->accessory = dialog->tableView;
    // Button 1 only switches the mode, so the alert has to stay on screen; any other button closes
    // it.
    alert->keepOpen = [](int index) { return index == 1; };
    UserSelViewController* self = this;
    alert->clicked = [self, dialog](int index) {
        if (index == 1) {
            self->toggleMode(*dialog);
        }
    };
    device_services::ShowAlert(alert);
}

// Switches between picking and deleting accounts while the alert stays open. The table's editing
// flag and m_bEdit change together, so the next press goes the other way. Nothing changes when the
// alert is already gone or has no second button to relabel.
void UserSelViewController::toggleMode(UserSelDlg& dialog)
{
    std::shared_ptr<device_services::Alert> alert = dialog.alert.lock();
    if (!alert || alert->buttons.size() < 2) {
        return;
    }
    const bool newer = Util::GetDevVersion() >= 5.0f;
    if (m_bEdit) {
        if (newer) {
            alert->buttons[1] = "编辑";
        }
        dialog.tableView->editing = false;
        alert->title = "请选择登录账号";
        m_bEdit = false;
    } else {
        if (newer) {
            alert->buttons[1] = "选择";
        }
        dialog.tableView->editing = true;
        m_bEdit = true;
    }
}

// Has to run before a script calls these dialogs by name. The colons belong to the method names:
// two for the methods taking two texts, none for the one without arguments. Each handler returns
// an empty result, so the caller learns nothing about what the user chose.
void account_alerts::RegisterClassMethods()
{
    using Bridge = lyra::LuaObjcBridge;
    Bridge::registerClassMethod("UserSelViewController", "CreateUserSelDlg", Bridge::ArgumentKind::None,
                                [](const Bridge::Arguments&) {
                                    UserSelViewController::CreateUserSelDlg();
                                    return Bridge::Result{};
                                });
    Bridge::registerClassMethod("LoginViewController", "CreateLoginDlg::", Bridge::ArgumentKind::TwoTexts,
                                [](const Bridge::Arguments& arguments) {
                                    LoginViewController::CreateLoginDlg(arguments.first, arguments.second);
                                    return Bridge::Result{};
                                });
    Bridge::registerClassMethod("RegistViewController", "CreateRegistDlg::", Bridge::ArgumentKind::TwoTexts,
                                [](const Bridge::Arguments& arguments) {
                                    RegistViewController::CreateRegistDlg(arguments.first, arguments.second);
                                    return Bridge::Result{};
                                });
}
