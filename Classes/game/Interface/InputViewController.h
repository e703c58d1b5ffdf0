// The input dialog's controller: one at a time; it owns the name of the global Lua function
// that gets the confirmed text.
#pragma once

#include "game/Interface/InputDlg.h"

#include <memory>
#include <string>

class InputViewController : public std::enable_shared_from_this<InputViewController>
{
public:
    // The controller of the newest input dialog (null before the first).
    static InputViewController* GetInputViewController();

    // Releases the previous controller (its alert, if still shown, keeps it alive until it
    // closes), makes a new one that owns the function name and shows the dialog.
    static void CreateInputDlg(const std::string& luaFunctionName, int charLimit, const std::string& title);

    // Shows the dialog with the limit and the caller's title.
    void alertAction(int charLimit, const std::string& title);
    // The alert is about to close: "确定" (1) hands the text to the Lua function.
    void willDismissWithButtonIndex(int index);

    const std::shared_ptr<InputDlg>& dialog() const { return m_dialog; }

    std::string m_callback;
    bool m_hasCallback = false;

private:
    std::shared_ptr<InputDlg> m_dialog;
};
