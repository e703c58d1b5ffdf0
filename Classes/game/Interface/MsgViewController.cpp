/*
 * Shows a one-button alert and, on its press, calls back into Lua through the class bridge.
 * CreateMsgDlg stores the target class and method in the shared controller before the alert is
 * shown, and the alert's clicked handler leads to willDismissWithButtonIndex, which reads them
 * back.
 */
#include "game/Interface/MsgViewController.h"

#include "services/DeviceStandIns.h"

#include "base/Log.h"
#include "scripting/lua-bindings/manual/LuaObjcBridge.h"

#include <memory>

MsgViewController* MsgViewController::GetMsgViewController()
{
    // Never deleted, so the raw pointer captured by an alert's clicked handler stays valid however
    // long the alert is up.
    static MsgViewController* shared = new MsgViewController();
    return shared;
}

void MsgViewController::CreateMsgDlg(const std::string& message, const std::string& className,
                                     const std::string& selector)
{
    MsgViewController* controller = GetMsgViewController();
    controller->m_callback = selector;
    controller->m_classname = className;
    auto alert = std::make_shared<device_services::Alert>();
    alert->title = "提示";
    alert->message = message;
    alert->buttons.push_back("确定");
    alert->clicked = [controller](int index) { controller->willDismissWithButtonIndex(index); };
    device_services::ShowAlert(alert);
}

void MsgViewController::willDismissWithButtonIndex(int index)
{
    // Index 0 is the alert's single button; any other index closes it without a call.
    if (index != 0) {
        return;
    }
    // Copies: the method called may open another message, which rewrites both fields.
    const std::string className = m_classname;
    const std::string selector = m_callback;
    const int code = lyra::LuaObjcBridge::callTwoTextMethod(className, selector, "", "");
    if (code != 0) {
        lyra::log("message dialog: no class method %s of %s (%d)", selector.c_str(), className.c_str(), code);
    }
}
