/*
 * Builds the update's one-button alerts and acts on their press. Show puts a fresh controller into
 * the dialog's slot and ties the alert's click to it; clickedButtonAtIndex then chooses by title
 * between leaving for the full package and starting the check again. The titles are therefore keys
 * as well as captions and must stay distinct.
 */
#include "update/ViewController.h"

#include "update/CUpdateManager.h"

#include "network/ScriptText.h"
#include "services/DeviceStandIns.h"
#include "util/CallLuaFun.h"

#include "base/Log.h"

namespace view_controller_detail {

std::shared_ptr<ViewController> s_fullPackage;
std::shared_ptr<ViewController> s_noNet;
std::shared_ptr<ViewController> s_connectFailed;
std::shared_ptr<ViewController> s_downloadFailed;

} // namespace view_controller_detail

void ViewController::Show(std::shared_ptr<ViewController>& slot, const std::string& title, const std::string& message,
                          const std::string& button)
{
    slot = std::make_shared<ViewController>();
    auto alert = std::make_shared<device_services::Alert>();
    alert->title = title;
    alert->message = message;
    alert->buttons.push_back(button);
    // The alert holds its delegate while it is on screen, whatever the slot holds later.
    std::shared_ptr<ViewController> delegate = slot;
    // The lambda captures the shared pointer by value, which is what keeps the controller alive
    // after a later Show replaces the slot.
    alert->clicked = [delegate, title](int index) { delegate->clickedButtonAtIndex(title, index); };
    delegate->willPresentAlertView(title);
    device_services::ShowAlert(alert);
}

void ViewController::CreateDlg(const std::string& message)
{
    Show(view_controller_detail::s_fullPackage, kFullPackageTitle, message, "前去更新");
}

void ViewController::CreateNoNetDlg()
{
    Show(view_controller_detail::s_noNet, kNoNetTitle, "检测到您没有网络连\n接，将无法进行游戏", "确定");
}

void ViewController::CreateConnectFailedDlg()
{
    Show(view_controller_detail::s_connectFailed, kConnectFailedTitle, "连接更新服务器失败", "确定");
}

void ViewController::CreateDownloadFailedDlg()
{
    Show(view_controller_detail::s_downloadFailed, kDownloadFailedTitle, "", "确定");
}

void ViewController::willPresentAlertView(const std::string& title)
{
    lyra::log("title:%s", title.c_str());
}

void ViewController::clickedButtonAtIndex(const std::string& title, int index)
{
    // Show adds a single button, so 0 is the only index that stands for a press of it.
    if (index != 0) {
        return;
    }
    CUpdateManager* manager = CUpdateManager::GetSharedUpdateMan();
    if (title == kFullPackageTitle) {
        manager->DeleteResourceDir();
        const std::string address = script_text::callOrEmpty("G_GetConfig", "wholeipaadr");
        if (address.empty()) {
            lyra::log("no address of the full package (wholeipaadr)");
            return;
        }
        device_services::OpenURL(address);
        return;
    }
    if (title == kNoNetTitle || title == kConnectFailedTitle || title == kDownloadFailedTitle) {
        // Each retry flips the flag: a check made with true is followed by one with false, then
        // true again.
        manager->setBConnectByIP(!manager->getBConnectByIP());
        manager->setBOpenUpdateServerFailedDlg(false);
        // Handing back the stored start flag lets the repeated check run as the same kind as the
        // one that failed.
        CallLuaFun("login_1_checkupdate", LUA_RETURN_NONE, manager->GetCheckByStartGame(), "");
    }
}
