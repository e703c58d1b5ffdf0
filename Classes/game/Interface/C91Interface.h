// The 91 channel's glue. No 91 kit exists on this system: its kit operations keep their names
// for the facade and do nothing; the glue keeps its own state and can still ask the player,
// through the native message dialog, to update the game.
#pragma once

#include <string>

class C91Interface
{
public:
    // The shared instance, made on the first call and never destroyed.
    static C91Interface* GetShared91Interface();

    void SetIsInit(bool value) { IsInit = value; }
    bool GetIsInit() const { return IsInit; }
    void ResetSession();
    // Runs Update91 on the shared instance (the message dialog's confirmation).
    static void Share91Update();
    // The message dialog with the text; its button runs Share91Update.
    static void CheckVersionInfo(const std::string& message);

    // What the facade asks of the kit; there is no kit.
    void Init91() {}
    void Login91() {}
    void NdLogin91() {}
    void Logout91() {}
    void AccountMan91() {}
    void Enter91Center() {}
    void EnterUserFeedBack() {}
    void Enter91BBS() {}
    void Enter91Pause() {}
    void ShowToolBar(bool) {}
    void TopUp91(const std::string&, const std::string&, const std::string&, int, int, int, const std::string&) {}
    void Update91() {}
    // The kit's callbacks.
    void SNSInitResult(int) {}
    void SNSLoginResult(int) {}
    void SNSSessionInvalid(int) {}
    void SNSleavePlatform(int) {}
    void SNSPauseExist(int) {}
    void NdUnPayResult(int) {}

    bool IsInit = false;
    std::string uin;
    std::string nickname;
    std::string session;
};
