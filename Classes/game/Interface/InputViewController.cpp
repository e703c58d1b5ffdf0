#include "game/Interface/InputViewController.h"

#include "game/Interface/DeviceViewTree.h"
#include "services/DeviceStandIns.h"
#include "services/Util.h"
#include "util/CallLuaFun.h"

#include "base/Log.h"

namespace input_view_controller_detail {
std::shared_ptr<InputViewController>& current()
{
    static std::shared_ptr<InputViewController> controller;
    return controller;
}
} // namespace input_view_controller_detail

InputViewController* InputViewController::GetInputViewController()
{
    return input_view_controller_detail::current().get();
}

void InputViewController::CreateInputDlg(const std::string& luaFunctionName, int charLimit, const std::string& title)
{
    auto controller = std::make_shared<InputViewController>();
    controller->m_callback = luaFunctionName;
    controller->m_hasCallback = true;
    // The old controller goes after the slot holds the new one (its release may run code).
    std::shared_ptr<InputViewController> previous = input_view_controller_detail::current();
    input_view_controller_detail::current() = controller;
    previous.reset();
    controller->alertAction(charLimit, title);
}

void InputViewController::alertAction(int charLimit, const std::string& title)
{
    m_dialog = std::make_shared<InputDlg>(Util::GetDevVersion());
    m_dialog->SetCharLimit(charLimit);
    m_dialog->SetPlaceHolder(InputDlg::PlaceHolderFor(charLimit));
    std::shared_ptr<DeviceView> field = m_dialog->textField();
    std::weak_ptr<InputDlg> weakDialog = m_dialog;
    std::weak_ptr<DeviceView> weakField = field;
    field->shouldChange = [weakDialog, weakField](size_t location, size_t length, const std::string& replacement) {
        std::shared_ptr<InputDlg> dialog = weakDialog.lock();
        std::shared_ptr<DeviceView> self = weakField.lock();
        return dialog && self && dialog->AcceptsTypedEdit(self->text, location, length, replacement);
    };
    // The dialog's field takes the keyboard once the alert is up (the plain-text-input style
    // focuses its own field, below version 5 the dialog does it).
    field->firstResponder = true;
    std::shared_ptr<device_services::Alert> alert = m_dialog->alert();
    alert->title = title;
    // The alert holds its delegate while it is shown, even after a newer dialog replaced it
    // as the current controller.
    std::shared_ptr<InputViewController> self = shared_from_this();
    alert->clicked = [self](int index) { self->willDismissWithButtonIndex(index); };
    alert.reset();
    m_dialog->show();
}

void InputViewController::willDismissWithButtonIndex(int index)
{
    // Taken out first: the Lua function may open a new input dialog.
    const std::string function = m_callback;
    const bool hasCallback = m_hasCallback;
    m_callback.clear();
    m_hasCallback = false;
    std::shared_ptr<InputDlg> dialog = m_dialog;
    if (index != 1 || !hasCallback || !dialog) {
        return;
    }
    std::shared_ptr<DeviceView> field = dialog->textField();
    const std::string text = field ? field->text : std::string();
    if (function.empty()) {
        lyra::log("input dialog: no Lua function for the text");
        return;
    }
    CallLuaFun(function, LUA_RETURN_NONE, text.c_str());
}
