/*
 * Builds four screens from small view helpers and moves the player between them. A controller
 * keeps its open view in a shared_ptr slot; replaceView fills that slot and closeIfCurrent empties
 * it. Neither touches another controller's slot, so a handler closes its own screen as well as
 * opening the next one. Text that must outlive a view goes through the controllers' saved strings
 * or the static pending pair, because the typed fields die with the view. Remembered accounts are
 * read through script calls that count positions from 1, while table rows count from 0.
 */
#include "game/Interface/AccountDialogsEx.h"

#include "game/Interface/MsgViewController.h"
#include "network/CHttpLoginAndRegist.h"
#include "util/CallLuaFun.h"

#include "base/Log.h"
#include "base/UserDefault.h"
#include "platform/FileUtils.h"
#include "scripting/lua-bindings/manual/LuaObjcBridge.h"

#include <algorithm>

namespace account_dialogs_detail {

// Colours are packed as 0xRRGGBB, the layout that present() takes apart.
constexpr unsigned kWhite = 0xFFFFFF;
constexpr unsigned kBlack = 0x000000;
// Light enough to read on the dialogs' dark blue.
constexpr unsigned kPurple = 0xD9A6FF;
// Stored inverted: true means the box is unticked. A missing key reads as false, so the box starts
// ticked on a device that has never stored a choice.
constexpr const char* kSavePasswordFlag = "login_save_password_flag";

// whiteText is derived from the colour here, so code that sets textColor by hand, as the terms'
// text view does, has to set whiteText as well.
std::shared_ptr<DeviceView> label(const std::string& text, const lyra::Rect& frame, unsigned colour, float size)
{
    auto view = std::make_shared<DeviceView>("label", frame);
    view->text = text;
    view->textColor = colour;
    view->whiteText = colour == kWhite;
    view->fontSize = size;
    return view;
}

// The tap handler is stored in the button and lives as long as it does. The handlers in this file
// capture only a controller pointer, so a button never owns the view that owns it.
std::shared_ptr<DeviceView> button(const std::string& title, const lyra::Rect& frame, unsigned colour, float size,
                                   const std::string& image, std::function<void()> tap)
{
    auto view = std::make_shared<DeviceView>("button", frame);
    view->text = title;
    view->textColor = colour;
    view->whiteText = colour == kWhite;
    view->fontSize = size;
    view->imageName = image;
    view->cornerRadius = 3;
    view->onTap = std::move(tap);
    return view;
}

// Automatic capitals are turned off because names and passwords are taken exactly as they stand in
// the field.
std::shared_ptr<DeviceView> field(const std::string& placeholder, const lyra::Rect& frame, bool secure)
{
    auto view = std::make_shared<DeviceView>("textfield", frame);
    view->placeholder = placeholder;
    view->secure = secure;
    view->autocapitalization = false;
    return view;
}

std::shared_ptr<DeviceView> image(const std::string& name, const lyra::Rect& frame)
{
    auto view = std::make_shared<DeviceView>("image", frame);
    view->imageName = name;
    return view;
}

// The centre of the game's view in the views' points.
lyra::Vec2 gameViewCentre()
{
    // Read afresh on each call, so a screen is centred on the bounds in force when it opens:
    // bounds of 480 by 320 give (240, 160).
    const lyra::Size bounds = device_view_tree::viewBounds();
    return lyra::Vec2(bounds.width / 2, bounds.height / 2);
}

// A screen stands centred on the game, opaque: its picture's own colour lies under the
// picture, whose slight transparency would otherwise let the game show through.
void present(DeviceView& view, const std::string& picture, unsigned backing)
{
    // The backing is split into bytes and scaled to 0..1: 0x283C5A gives 40, 60 and 90, so about
    // 0.157, 0.235 and 0.353. The callers assign the frame first, so the centring comes after the
    // placing and the origin written in their frames is not the final position.
    view.imageName = picture;
    view.red = ((backing >> 16) & 0xFF) / 255.0f;
    view.green = ((backing >> 8) & 0xFF) / 255.0f;
    view.blue = (backing & 0xFF) / 255.0f;
    view.alpha = 1.0f;
    const lyra::Vec2 centre = gameViewCentre();
    view.setCenter(centre.x, centre.y);
}

// The pictures' colours under their slight transparency.
constexpr unsigned kLoginBacking = 0x283C5A;
constexpr unsigned kListBacking = 0xEBE4D2;

// Takes the controller's view out of its slot and off the screen; released by the caller's
// copy going out of scope, after the slot and the tree no longer hold it.
template <typename View>
void closeIfCurrent(std::shared_ptr<View>& slot, const std::shared_ptr<View>& view)
{
    // view must be a separate shared_ptr, never the slot itself: it is a reference, so resetting
    // the slot would also empty it and the removal below would go through null. That is why
    // callers pass a local or a temporary copy.
    if (!view) {
        return;
    }
    // The slot may already hold a newer view, opened by a script call made in between. In that
    // case it is left alone and only the old view leaves the screen.
    if (slot == view) {
        slot.reset();
    }
    view->removeFromSuperview();
}

// Puts view, which must not be null, into the slot and on the screen in place of the slot's former
// view. Only this slot is looked at: the login and registration views share a tag, yet opening one
// does not remove the other.
template <typename View>
void replaceView(std::shared_ptr<View>& slot, const std::shared_ptr<View>& view, int tag)
{
    // The old view is held locally and the slot emptied before the removal, so the slot never
    // points to a view that is being taken down.
    std::shared_ptr<View> old = std::move(slot);
    slot.reset();
    if (old) {
        old->removeFromSuperview();
    }
    slot = view;
    view->tag = tag;
    device_view_tree::glView().addSubview(view);
}

} // namespace account_dialogs_detail

namespace account_dialogs {

std::string SavedField(int position, int field)
{
    // The returned string is owned by the caller: it is copied and then deleted here. With no
    // string the pointer is null, the result is "" and the delete does nothing.
    LuaFunReturnValue value = CallLuaFun("UDK_GetLastUserPwdByPos", LUA_RETURN_STRING, position, field);
    std::string text = value.s ? *value.s : std::string();
    delete value.s;
    return text;
}

} // namespace account_dialogs

// ------------------------------------------------------------------------------ login

LoginViewControllerEx* LoginViewControllerEx::GetLoginViewControllerEx()
{
    // Created on first use and never deleted, so the raw self pointers captured by the button
    // handlers stay valid however long a view lives.
    static LoginViewControllerEx* shared = new LoginViewControllerEx();
    return shared;
}

// Both values are overwritten on every opening, so two empty texts give a blank form and forget
// the account shown before. The digest has to be stored before the view is built, because
// createLoginView decides from it whether to prefill the fields.
void LoginViewControllerEx::CreateLoginDlg(const std::string& userName, const std::string& passwordDigest)
{
    LoginViewControllerEx* controller = GetLoginViewControllerEx();
    controller->m_savedUserName = userName;
    controller->m_savedPassword = passwordDigest;
    controller->createLoginView();
}

void LoginViewControllerEx::OpenMsgDlg(const std::string& message)
{
    // The class and method are passed as text and have to match the names registered in
    // RegisterClassMethods, both colons included.
    MsgViewController::CreateMsgDlg(message, "LoginViewControllerEx", "CreateLoginDlg::");
}

// Builds the whole form off screen and hands it to replaceView last, so the former login view
// stays in place until the new one is complete.
void LoginViewControllerEx::createLoginView()
{
    namespace d = account_dialogs_detail;
    auto view = std::make_shared<LoginDlgEx>();
    view->frame = lyra::Rect(0, 0, 150, 120);
    d::present(*view, "ioslogin/login_bg", d::kLoginBacking);
    // True means that the fields still show what the controller put there. LoginBtnClick then
    // sends the stored digest instead of the field's text.
    view->loginDlgStateInit = true;
    LoginViewControllerEx* self = this;

    // Every control lies inside the 150-point dialog: the fields end before its border (the
    // name field before the saved-accounts button), each beside its label.
    view->addSubview(d::label("账号登录", lyra::Rect(55, 7.5f, 62.5f, 20), d::kWhite, 10));
    view->addSubview(d::label("账号", lyra::Rect(12, 35, 26, 14), d::kWhite, 9));
    view->addSubview(d::label("密码", lyra::Rect(12, 54.5f, 26, 14), d::kWhite, 9));
    view->plainTextField = d::field("请输入用户名", lyra::Rect(40.5f, 35, 80, 14), false);
    view->secretTextField = d::field("请输入密码", lyra::Rect(40.5f, 54.5f, 97.5f, 14), true);
    view->secretTextField->returnKeyDone = true;
    // The digest decides for both fields: a name that comes without one is not shown, since the
    // marker would stand for nothing.
    if (!m_savedPassword.empty()) {
        view->plainTextField->text = m_savedUserName;
        view->secretTextField->text = account_dialogs::kPasswordMarker;
    }
    // A weak pointer, because the view owns the fields and the fields own these handlers. A shared
    // pointer would close the circle and the view would never be freed.
    std::weak_ptr<LoginDlgEx> weak = view;
    for (const auto& f : {view->plainTextField, view->secretTextField}) {
        f->clearsOnBeginEditing = true;
        // Touching either field while it shows the stored account empties both: the marker
        // never becomes a typed password.
        f->didBeginEditing = [weak] {
            if (std::shared_ptr<LoginDlgEx> dlg = weak.lock()) {
                if (dlg->loginDlgStateInit) {
                    dlg->plainTextField->text.clear();
                    dlg->secretTextField->text.clear();
                    dlg->loginDlgStateInit = false;
                }
            }
        };
    }
    view->addSubview(view->plainTextField);
    view->addSubview(d::button("", lyra::Rect(124, 35, 14, 14), d::kWhite, 0, "ioslogin/select",
                               [self] { self->SelectSavedAccountBtnClick(); }));
    view->addSubview(view->secretTextField);

    // The stored flag is the opposite of the tick, hence the negation. SavePasswordBtnClike
    // negates again when it writes.
    view->m_savePassword = !lyra::UserDefault::getInstance()->getBoolForKey(d::kSavePasswordFlag, false);
    // The tick box with its label beside it, not under it.
    view->m_savepswimgbg = d::image("ioslogin/login_saveaccount", lyra::Rect(12, 73.5f, 12.5f, 12.5f));
    view->m_savePswBtn = d::button("", lyra::Rect(12, 73.5f, 12.5f, 12.5f), d::kWhite, 0,
                                   view->m_savePassword ? "ioslogin/okflag" : "ioslogin/login_saveaccount",
                                   [self] { self->SavePasswordBtnClike(); });
    // The same object as the button: the tick is the button's own picture, lying over the empty
    // box added before it.
    view->m_savepswimgokflag = view->m_savePswBtn;
    view->addSubview(view->m_savepswimgbg);
    view->addSubview(view->m_savePswBtn);
    view->addSubview(d::label("记住密码", lyra::Rect(28, 72.25f, 45, 15), d::kWhite, 9));
    view->addSubview(d::button("忘记密码", lyra::Rect(99, 72.5f, 45, 15), d::kPurple, 9, "",
                               [self] { self->ForgetPasswordBtnClick(); }));
    view->addSubview(d::button("快速注册", lyra::Rect(10, 90, 62.5f, 20), d::kWhite, 12, "ioslogin/login_regist",
                               [self] { self->RegBtnClick(); }));
    view->addSubview(d::button("立即登录", lyra::Rect(77.5f, 90, 62.5f, 20), d::kWhite, 12, "ioslogin/login_login",
                               [self] { self->LoginBtnClick(); }));
    d::replaceView(m_loginDlgFrame, view, account_dialogs::kLoginTag);
}

// Checks the fields, sends the login and closes the view. An account chosen from the list as
// "user1" shows "user1" and "******"; pressed at once, this sends LoginMD5 with the stored digest.
// If a field was touched first, both were emptied and the typed name and password go through
// Login.
void LoginViewControllerEx::LoginBtnClick()
{
    std::shared_ptr<LoginDlgEx> view = m_loginDlgFrame;
    if (!view) {
        return;
    }
    const std::string name = view->plainTextField->text;
    const std::string password = view->secretTextField->text;
    // On an empty field only the message is opened. The view stays in its slot until the next
    // login view replaces it.
    if (name.empty()) {
        OpenMsgDlg("请输入用户名");
        return;
    }
    if (password.empty()) {
        OpenMsgDlg("请输入密码");
        return;
    }
    m_savedUserName = name;
    // The marker also counts as a non-empty password above, so this flag is what keeps it from
    // being sent as one.
    if (view->loginDlgStateInit) {
        CHttpLoginAndRegist::GetLARObj()->LoginMD5(name, m_savedPassword, false);
    } else {
        m_savedPassword = password;
        CHttpLoginAndRegist::GetLARObj()->Login(name, password, false);
    }
    account_dialogs_detail::closeIfCurrent(m_loginDlgFrame, view);
}

// The registration screen is not opened here; the account client is asked for a free user name
// instead. The temporary copy keeps the view alive while the slot is emptied.
void LoginViewControllerEx::RegBtnClick()
{
    account_dialogs_detail::closeIfCurrent(m_loginDlgFrame, std::shared_ptr<LoginDlgEx>(m_loginDlgFrame));
    CHttpLoginAndRegist::GetLARObj()->GetAvailableUserName();
}

void LoginViewControllerEx::ForgetPasswordBtnClick()
{
    // Copied before the script runs: should the script open another login view, the closing below
    // removes this one and leaves the new one in the slot.
    std::shared_ptr<LoginDlgEx> view = m_loginDlgFrame;
    CallLuaFun("modal_dialog_forget_password_dialog", LUA_RETURN_NONE);
    account_dialogs_detail::closeIfCurrent(m_loginDlgFrame, view);
}

void LoginViewControllerEx::SelectSavedAccountBtnClick()
{
    account_dialogs_detail::closeIfCurrent(m_loginDlgFrame, std::shared_ptr<LoginDlgEx>(m_loginDlgFrame));
    UserSelViewControllerEx::CreateUserSelDlg();
}

// Flips the tick, stores its opposite and changes the picture. From a ticked box, m_savePassword
// becomes false, true is stored, and the next login view reads !true and opens unticked.
void LoginViewControllerEx::SavePasswordBtnClike()
{
    std::shared_ptr<LoginDlgEx> view = m_loginDlgFrame;
    if (!view) {
        return;
    }
    view->m_savePassword = !view->m_savePassword;
    lyra::UserDefault* defaults = lyra::UserDefault::getInstance();
    defaults->setBoolForKey(account_dialogs_detail::kSavePasswordFlag, !view->m_savePassword);
    // Written out at once, so the choice does not depend on a later flush.
    defaults->flush();
    view->m_savePswBtn->imageName = view->m_savePassword ? "ioslogin/okflag" : "ioslogin/login_saveaccount";
}

// ----------------------------------------------------------------------- registration

std::string RegistViewControllerEx::s_pendingUserName;
// Both are kept in memory only, and an empty string means that nothing is pending. They are
// static, so they outlast the registration view that is closed while the terms are shown.
std::string RegistViewControllerEx::s_pendingPassword;

RegistViewControllerEx* RegistViewControllerEx::GetRegistViewControllerEx()
{
    static RegistViewControllerEx* shared = new RegistViewControllerEx();
    return shared;
}

// The second text is ignored; it is there to fit the two-text form in which the method is
// registered.
void RegistViewControllerEx::CreateRegistDlg(const std::string& userName, const std::string&)
{
    RegistViewControllerEx* controller = GetRegistViewControllerEx();
    controller->m_savedUserName = userName;
    controller->createRegistView();
}

void RegistViewControllerEx::OpenMsgDlg(const std::string& message)
{
    MsgViewController::CreateMsgDlg(message, "RegistViewControllerEx", "CreateRegistDlg::");
}

void RegistViewControllerEx::createRegistView()
{
    namespace d = account_dialogs_detail;
    auto view = std::make_shared<RegistDlgEx>();
    view->frame = lyra::Rect(10, 0, 150, 120);
    d::present(*view, "ioslogin/login_bg", d::kLoginBacking);
    RegistViewControllerEx* self = this;
    view->addSubview(d::label("账号注册", lyra::Rect(55, 7, 62, 20), d::kWhite, 10));
    view->addSubview(d::label("账号", lyra::Rect(12, 35, 26, 14), d::kWhite, 9));
    view->addSubview(d::label("密码", lyra::Rect(12, 54.5f, 26, 14), d::kWhite, 9));
    view->plainTextField = d::field("请输入用户名", lyra::Rect(40.5f, 35, 97.5f, 14), false);
    view->secretTextField = d::field("请输入密码", lyra::Rect(40.5f, 54.5f, 97.5f, 14), true);
    // The pending texts are put in first and a name given by the caller then overrides the pending
    // one. Coming back from the terms passes an empty name, so what the player typed reappears.
    if (!s_pendingUserName.empty()) {
        view->plainTextField->text = s_pendingUserName;
    }
    if (!s_pendingPassword.empty()) {
        view->secretTextField->text = s_pendingPassword;
    }
    if (!m_savedUserName.empty()) {
        view->plainTextField->text = m_savedUserName;
    }
    view->addSubview(view->plainTextField);
    view->addSubview(view->secretTextField);
    view->addSubview(d::button("墨珑游戏服务条款", lyra::Rect(61, 72, 80, 15), d::kPurple, 9, "",
                               [self] { self->TermsOfServiceBtnClick(); }));
    view->addSubview(d::button("返回", lyra::Rect(10, 90, 62, 20), d::kWhite, 12, "ioslogin/login_login",
                               [self] { self->BackBtnClick(); }));
    view->addSubview(d::button("注册完成", lyra::Rect(77, 90, 62, 20), d::kWhite, 12, "ioslogin/login_login",
                               [self] { self->RegOKBtnClick(); }));
    d::replaceView(m_RegistDlgFrame, view, account_dialogs::kLoginTag);
}

// Submits the typed name and password and closes the view, or opens a message and leaves the view
// in its slot when one of them is empty.
void RegistViewControllerEx::RegOKBtnClick()
{
    std::shared_ptr<RegistDlgEx> view = m_RegistDlgFrame;
    if (!view) {
        return;
    }
    // Dropped before the checks, so texts put aside for an earlier visit to the terms cannot fill
    // a later form.
    s_pendingUserName.clear();
    s_pendingPassword.clear();
    const std::string name = view->plainTextField->text;
    const std::string password = view->secretTextField->text;
    m_savedUserName = name;
    if (name.empty()) {
        OpenMsgDlg("请输入用户名");
        return;
    }
    if (password.empty()) {
        OpenMsgDlg("请输入密码");
        return;
    }
    CHttpLoginAndRegist::GetLARObj()->Regist(name, password);
    account_dialogs_detail::closeIfCurrent(m_RegistDlgFrame, view);
}

// Going back abandons the registration: the pending texts are cleared so that the next
// registration form does not show them, and the login form opens blank.
void RegistViewControllerEx::BackBtnClick()
{
    account_dialogs_detail::closeIfCurrent(m_RegistDlgFrame, std::shared_ptr<RegistDlgEx>(m_RegistDlgFrame));
    s_pendingUserName.clear();
    s_pendingPassword.clear();
    LoginViewControllerEx::CreateLoginDlg("", "");
}

void RegistViewControllerEx::TermsOfServiceBtnClick()
{
    std::shared_ptr<RegistDlgEx> view = m_RegistDlgFrame;
    if (view) {
        // Copied out before the view is closed, since the fields are the only place that holds the
        // typed text. Empty fields overwrite older pending texts too.
        s_pendingUserName = view->plainTextField->text;
        s_pendingPassword = view->secretTextField->text;
    }
    account_dialogs_detail::closeIfCurrent(m_RegistDlgFrame, view);
    TermsOfServiceController::CreateTermsOfServiceDlg();
}

// ------------------------------------------------------------------ terms of service

TermsOfServiceController* TermsOfServiceController::GetTermsOfServiceController()
{
    static TermsOfServiceController* shared = new TermsOfServiceController();
    return shared;
}

void TermsOfServiceController::CreateTermsOfServiceDlg()
{
    GetTermsOfServiceController()->CreateTermsOfServiceView();
}

// Shows the terms from a bundled text file. The view has no state of its own: what was typed into
// the registration form waits in the static pending texts.
void TermsOfServiceController::CreateTermsOfServiceView()
{
    namespace d = account_dialogs_detail;
    auto view = std::make_shared<TermsOfServiceView>();
    view->frame = lyra::Rect(5, 20, 150, 200);
    d::present(*view, "ioslogin/loing_bg_blank", d::kLoginBacking);
    TermsOfServiceController* self = this;
    view->addSubview(d::label("墨珑游戏服务条款", lyra::Rect((150 - 100) / 2.0f, 15, 100, 26.5f), d::kWhite, 12));
    auto text = std::make_shared<DeviceView>("textview", lyra::Rect(5, 43.5f, 140, 124));
    const std::string path = lyra::FileUtils::getInstance()->fullPathForFilename("termsofservice.txt");
    // If the file is not found the screen still opens, with an empty text and the button that
    // leads back.
    text->text = path.empty() ? std::string() : lyra::FileUtils::getInstance()->getStringFromFile(path);
    // Light on the terms' dark picture.
    text->textColor = d::kWhite;
    text->whiteText = true;
    text->fontSize = 7;
    view->addSubview(text);
    view->addSubview(d::button("确定", lyra::Rect((150 - 50) / 2.0f, 200 - 30 - 20, 50, 20), d::kWhite, 12,
                               "ioslogin/login_login", [self] { self->OkBtnClick(); }));
    d::replaceView(m_termsOfServiceDlg, view, account_dialogs::kSelectTag);
}

void TermsOfServiceController::OkBtnClick()
{
    account_dialogs_detail::closeIfCurrent(m_termsOfServiceDlg,
                                           std::shared_ptr<TermsOfServiceView>(m_termsOfServiceDlg));
    // The empty name matters: a non-empty one would override the pending name in createRegistView.
    RegistViewControllerEx::CreateRegistDlg("", "");
}

// ---------------------------------------------------------------- account selection

UserSelViewControllerEx* UserSelViewControllerEx::GetUserSelViewController()
{
    static UserSelViewControllerEx* shared = new UserSelViewControllerEx();
    return shared;
}

void UserSelViewControllerEx::CreateUserSelDlg()
{
    UserSelViewControllerEx* controller = GetUserSelViewController();
    // A new view starts with the edit button and a table that is not in editing, so the mode is
    // reset to match. Left at true from an earlier view, it would make EditBtnClick return at
    // once.
    controller->m_bEdit = false;
    controller->CreatSelDlgView();
}

int UserSelViewControllerEx::GetSavedCount()
{
    const int count = CallLuaFun("UDK_GetLastUserPwdsCount", LUA_RETURN_INT).i;
    // Whatever the script answers, the count stays usable for the layout and the loop: -1 becomes
    // 0 and 250 becomes 100.
    return std::clamp(count, 0, kMaxSavedAccounts);
}

void UserSelViewControllerEx::CreatSelDlgView()
{
    namespace d = account_dialogs_detail;
    const int n = GetSavedCount();
    auto view = std::make_shared<UserSelDlgEx>();
    // The dialog grows by 39 points per account and the table by 36. With three accounts the
    // height is 227, the table covers 50 to 158, and the buttons start at 167 and end at 207, 20
    // points above the edge. With none, the height is 110 and the table has no height.
    const float height = 110.0f + 39.0f * static_cast<float>(n);
    view->frame = lyra::Rect(10, 40, 300, height);
    d::present(*view, "ioslogin/selaccountbg", d::kListBacking);
    UserSelViewControllerEx* self = this;
    // Wide enough for its seven characters on one line, centred.
    view->addSubview(d::label("请选择登录账号", lyra::Rect((300 - 140) / 2.0f, 10, 150, 40), d::kBlack, 20));

    auto table = std::make_shared<DeviceView>("table", lyra::Rect(20, 50, 260, 36.0f * static_cast<float>(n)));
    table->rowHeight = 36;
    table->scrollEnabled = false;
    table->cornerRadius = 3;
    for (int i = 0; i < n; ++i) {
        // Row i shows the name at script position i + 1, and the row handlers convert the same
        // way. The table's order therefore has to stay the script's order.
        table->rows.push_back(account_dialogs::SavedField(i + 1, 1));
    }
    table->onSelectRow = [self](int row) { self->selectRow(row); };
    table->onDeleteRow = [self](int row) { self->deleteRow(row); };
    view->tableView = table;
    view->addSubview(table);
    view->addSubview(d::button("取消", lyra::Rect(20, height - 60, 125, 40), d::kWhite, 12, "ioslogin/login_login",
                               [self] { self->CancelBtnClick(); }));
    // Both buttons are built with the same frame, but only the edit button is added. EditBtnClick
    // and SelectBtnClick swap them, so one of the two is in the view at a time.
    view->m_editBtn = d::button("编辑", lyra::Rect(155, height - 60, 125, 40), d::kWhite, 12, "ioslogin/login_login",
                                [self] { self->EditBtnClick(); });
    view->m_selectBtn = d::button("选择", lyra::Rect(155, height - 60, 125, 40), d::kWhite, 12,
                                  "ioslogin/login_login", [self] { self->SelectBtnClick(); });
    view->addSubview(view->m_editBtn);
    d::replaceView(m_UserSelDlgFrame, view, account_dialogs::kSelectTag);
}

void UserSelViewControllerEx::EditBtnClick()
{
    std::shared_ptr<UserSelDlgEx> view = m_UserSelDlgFrame;
    // The mode check makes a repeated tap harmless, as the buttons have already been swapped.
    // SelectBtnClick has the opposite check.
    if (!view || m_bEdit) {
        return;
    }
    view->m_editBtn->removeFromSuperview();
    view->addSubview(view->m_selectBtn);
    view->tableView->editing = true;
    m_bEdit = true;
}

void UserSelViewControllerEx::SelectBtnClick()
{
    std::shared_ptr<UserSelDlgEx> view = m_UserSelDlgFrame;
    if (!view || !m_bEdit) {
        return;
    }
    view->m_selectBtn->removeFromSuperview();
    view->addSubview(view->m_editBtn);
    view->tableView->editing = false;
    m_bEdit = false;
}

// Opens the login form for the chosen account. Row 0 reads position 1, field 1 for the name and
// field 2 for the digest; the digest becomes the controller's m_savedPassword and is not shown.
void UserSelViewControllerEx::selectRow(int row)
{
    std::shared_ptr<UserSelDlgEx> view = m_UserSelDlgFrame;
    const std::string name = account_dialogs::SavedField(row + 1, 1);
    const std::string digest = account_dialogs::SavedField(row + 1, 2);
    account_dialogs_detail::closeIfCurrent(m_UserSelDlgFrame, view);
    LoginViewControllerEx::CreateLoginDlg(name, digest);
}

// Deletes by name, not by position: the row is turned into a name through the script, and that
// name is passed to UDK_DelUserPwd. Rows outside the table are ignored before any script call.
void UserSelViewControllerEx::deleteRow(int row)
{
    std::shared_ptr<UserSelDlgEx> view = m_UserSelDlgFrame;
    if (!view || row < 0 || row >= static_cast<int>(view->tableView->rows.size())) {
        return;
    }
    const std::string name = account_dialogs::SavedField(row + 1, 1);
    CallLuaFun("UDK_DelUserPwd", LUA_RETURN_NONE, name.c_str());
    // The script's call may have replaced the view; the row goes from the table it was on.
    auto& rows = view->tableView->rows;
    // The range is checked again because the script ran in between and the table may have become
    // shorter. Erasing moves later rows up by one, in step with the script's positions once it has
    // dropped the account.
    if (row < static_cast<int>(rows.size())) {
        rows.erase(rows.begin() + row);
    }
    lyra::log("[views] row %d deleted (fade)", row);
}

// Leaves the list without a choice. The two empty texts clear the login controller's saved name
// and digest, so the form opens blank.
void UserSelViewControllerEx::CancelBtnClick()
{
    account_dialogs_detail::closeIfCurrent(m_UserSelDlgFrame, std::shared_ptr<UserSelDlgEx>(m_UserSelDlgFrame));
    LoginViewControllerEx::CreateLoginDlg("", "");
}

// -------------------------------------------------------------- class registrations

void account_dialogs::RegisterClassMethods()
{
    using Bridge = lyra::LuaObjcBridge;
    // Wraps a method without arguments in the bridge's handler form. The function pointer is
    // captured by value, because the handler is called long after this helper has returned.
    auto none = [](void (*method)()) {
        return [method](const Bridge::Arguments&) {
            method();
            return Bridge::Result{};
        };
    };
    // The same for methods that take two texts, which are passed on in the order in which the
    // bridge delivers them.
    auto texts = [](void (*method)(const std::string&, const std::string&)) {
        return [method](const Bridge::Arguments& arguments) {
            method(arguments.first, arguments.second);
            return Bridge::Result{};
        };
    };
    // Names are matched as text. Following the Objective-C selector style, a method has one colon
    // per argument, so the two-text methods end in "::" and the others have none.
    Bridge::registerClassMethod("UserSelViewControllerEx", "CreateUserSelDlg", Bridge::ArgumentKind::None,
                                none(&UserSelViewControllerEx::CreateUserSelDlg));
    Bridge::registerClassMethod("TermsOfServiceController", "CreateTermsOfServiceDlg", Bridge::ArgumentKind::None,
                                none(&TermsOfServiceController::CreateTermsOfServiceDlg));
    Bridge::registerClassMethod("LoginViewControllerEx", "CreateLoginDlg::", Bridge::ArgumentKind::TwoTexts,
                                texts(&LoginViewControllerEx::CreateLoginDlg));
    Bridge::registerClassMethod("RegistViewControllerEx", "CreateRegistDlg::", Bridge::ArgumentKind::TwoTexts,
                                texts(&RegistViewControllerEx::CreateRegistDlg));
}
