// The 91 channel's glue. No 91 kit exists on this system: its operations keep their names
// for the facade and do nothing.
#pragma once

#include <string>

class C91Interface
{
public:
    // The shared instance, made on the first call and never destroyed.
    static C91Interface* GetShared91Interface();

    // What the facade asks of the kit; there is no kit.
    void Init91() {}
    void Login91() {}
    void Logout91() {}
    void AccountMan91() {}
    void Enter91Center() {}
    void EnterUserFeedBack() {}
    void Enter91BBS() {}
    void ShowToolBar(bool) {}
    void TopUp91(const std::string&, const std::string&, const std::string&, int, int, int, const std::string&) {}

    bool IsInit = false;
    std::string uin;
    std::string nickname;
    std::string session;
};
