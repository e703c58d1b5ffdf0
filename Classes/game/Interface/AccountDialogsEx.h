// The account screens drawn as plain views over the game: login, registration, the list of
// accounts remembered on the device and the terms of service. Each controller is a
// process-wide singleton whose class methods open its screen (replacing the one it had
// open); the screens open one another and hand logins and registrations to the account
// client. The remembered accounts belong to the scripts (UDK_GetLastUserPwdsCount,
// UDK_GetLastUserPwdByPos, UDK_DelUserPwd). Main thread only.
#pragma once

#include "game/Interface/DeviceViewTree.h"

#include <memory>
#include <string>

class LoginDlgEx : public DeviceView
{
public:
    LoginDlgEx() : DeviceView("view") {}
    std::shared_ptr<DeviceView> plainTextField;
    std::shared_ptr<DeviceView> secretTextField;
    bool loginDlgStateInit = false;
    bool m_savePassword = false;
    std::shared_ptr<DeviceView> m_savePswBtn;
    std::shared_ptr<DeviceView> m_savepswimgbg;
    std::shared_ptr<DeviceView> m_savepswimgokflag;
};

class RegistDlgEx : public DeviceView
{
public:
    RegistDlgEx() : DeviceView("view") {}
    std::shared_ptr<DeviceView> plainTextField;
    std::shared_ptr<DeviceView> secretTextField;
};

class UserSelDlgEx : public DeviceView
{
public:
    UserSelDlgEx() : DeviceView("view") {}
    std::shared_ptr<DeviceView> tableView;
    std::shared_ptr<DeviceView> m_selectBtn;
    std::shared_ptr<DeviceView> m_editBtn;
};

class TermsOfServiceView : public DeviceView
{
public:
    TermsOfServiceView() : DeviceView("view") {}
};

class LoginViewControllerEx
{
public:
    static LoginViewControllerEx* GetLoginViewControllerEx();
    static void CreateLoginDlg(const std::string& userName, const std::string& passwordDigest);
    static void OpenMsgDlg(const std::string& message);

    void createLoginView();
    void LoginBtnClick();
    void RegBtnClick();
    void ForgetPasswordBtnClick();
    void SelectSavedAccountBtnClick();
    void SavePasswordBtnClike();

    std::string m_savedUserName;
    std::string m_savedPassword;
    std::shared_ptr<LoginDlgEx> m_loginDlgFrame;
};

class RegistViewControllerEx
{
public:
    static RegistViewControllerEx* GetRegistViewControllerEx();
    static void CreateRegistDlg(const std::string& userName, const std::string& unused);
    static void OpenMsgDlg(const std::string& message);

    void createRegistView();
    void RegOKBtnClick();
    void BackBtnClick();
    void TermsOfServiceBtnClick();

    std::string m_savedUserName;
    std::shared_ptr<RegistDlgEx> m_RegistDlgFrame;

    // The name and password typed into the registration view while the terms are shown.
    static std::string s_pendingUserName;
    static std::string s_pendingPassword;
};

class UserSelViewControllerEx
{
public:
    static UserSelViewControllerEx* GetUserSelViewController();
    static void CreateUserSelDlg();
    // The scripts' count of remembered accounts, bounded to 0..kMaxSavedAccounts.
    static int GetSavedCount();
    static constexpr int kMaxSavedAccounts = 100;

    void CreatSelDlgView();
    void EditBtnClick();
    void SelectBtnClick();
    void CancelBtnClick();
    void selectRow(int row);
    void deleteRow(int row);

    std::shared_ptr<UserSelDlgEx> m_UserSelDlgFrame;
    bool m_bEdit = false;
};

class TermsOfServiceController
{
public:
    static TermsOfServiceController* GetTermsOfServiceController();
    static void CreateTermsOfServiceDlg();

    void CreateTermsOfServiceView();
    void OkBtnClick();

    std::shared_ptr<TermsOfServiceView> m_termsOfServiceDlg;
};

namespace account_dialogs {

// Tags of the screens.
constexpr int kLoginTag = 10001;
constexpr int kSelectTag = 10003;
// What the password field shows for a stored digest (never sent).
inline const std::string kPasswordMarker = "******";

// The remembered accounts through the scripts: position from 1, field 1 the name, 2 the
// digest; a missing function or a non-text answer reads as "".
std::string SavedField(int position, int field);

// Registers the account screens' class methods (and the message dialog's call-backs) with
// the class bridge, for the scripts and the message dialog.
void RegisterClassMethods();

} // namespace account_dialogs
