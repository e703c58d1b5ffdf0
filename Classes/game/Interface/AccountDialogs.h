// The account dialogs built on alerts: login, registration and the list of remembered
// accounts, each an alert whose message of line breaks leaves room for a small table of
// fields or rows. The controllers are the alerts' delegates and keep no reference to them.
// Main thread only.
#pragma once

#include "game/Interface/DeviceViewTree.h"
#include "services/DeviceStandIns.h"

#include <memory>
#include <string>

// The alert-based dialogs: the alert (watched: the alert holds the dialog through its
// handler), its table and fields.
struct LoginDlg
{
    std::weak_ptr<device_services::Alert> alert;
    std::shared_ptr<DeviceView> tableView;
    std::shared_ptr<DeviceView> plainTextField;
    std::shared_ptr<DeviceView> secretTextField;
    bool loginDlgStateInit = false;
};

struct RegistDlg
{
    std::weak_ptr<device_services::Alert> alert;
    std::shared_ptr<DeviceView> tableView;
    std::shared_ptr<DeviceView> plainTextField;
    std::shared_ptr<DeviceView> secretTextField;
};

struct UserSelDlg
{
    std::weak_ptr<device_services::Alert> alert;
    std::shared_ptr<DeviceView> tableView;
};

class LoginViewController
{
public:
    static LoginViewController* GetLoginViewController();
    static void CreateLoginDlg(const std::string& userName, const std::string& passwordDigest);
    void alertAction();
    void willDismissWithButtonIndex(LoginDlg& dialog, int index);

    std::string m_savedUserName;
    std::string m_savedPassword;
};

class RegistViewController
{
public:
    static RegistViewController* GetRegistViewController();
    static void CreateRegistDlg(const std::string& userName, const std::string& unused);
    void alertAction();
    void didDismissWithButtonIndex(RegistDlg& dialog, int index);

    std::string m_savedUserName;
};

class UserSelViewController
{
public:
    static UserSelViewController* GetUserSelViewController();
    static void CreateUserSelDlg();
    // The scripts' count of remembered accounts (logged), bounded like the custom views'.
    static int GetSavedCount();
    void alertAction();
    void SetEditType(int value) { m_bEdit = value != 0; }
    bool GetEditType() const { return m_bEdit; }
    // The mode button (index 1), which does not close the alert.
    void toggleMode(UserSelDlg& dialog);

    bool m_bEdit = false;
};

namespace account_alerts {
// ⌈1.8 × n⌉ line breaks (none for 0).
std::string SelectionMessage(int accounts);
// Registers the alert dialogs' class methods with the class bridge.
void RegisterClassMethods();
} // namespace account_alerts
