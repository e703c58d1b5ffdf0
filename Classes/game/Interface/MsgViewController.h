// The message dialog: one text under the title "提示" with the button "确定", whose press
// calls back a class method named by the caller (a two-text class method of the class
// bridge's registry, called with two empty texts).
#pragma once

#include <string>

class MsgViewController
{
public:
    // The process-wide controller, made on first use and kept for the run.
    static MsgViewController* GetMsgViewController();

    // Shows the message. Only the newest caller's class and method are kept: a second
    // message opened before the first is closed makes both call the second's method.
    static void CreateMsgDlg(const std::string& message, const std::string& className, const std::string& selector);

    // The alert is about to close with its button.
    void willDismissWithButtonIndex(int index);

    std::string m_callback;
    std::string m_classname;
};
