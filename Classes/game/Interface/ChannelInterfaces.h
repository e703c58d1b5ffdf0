// The distribution channels' glue between the facade and their platform kits: one shared
// instance per channel, made on first use and never destroyed. Only the PP channel reaches a
// kit (our stand-in, PPKit.h); the other channels have no kit on this system, and their
// operations keep their names for the facade and do only what touches the game's own state.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

class CPPInterface
{
public:
    static CPPInterface* GetSharedPPInterface();

    // Configures the kit from G_GetConfig("appid") and ("appkey"), with the defaults when the
    // scripts give nothing, and asks it for a game update.
    void InitPP();
    // A token the kit still holds goes to the scripts at once; otherwise the kit's login view.
    void LoginPP();
    void OpenPPCenter();
    // Closes the loading overlay, then asks the kit to exchange goods for the whole price.
    void TopUpPP(const std::string& billNo, const std::string& billTitle, float price, const std::string& roleId);
    void ResetUser();
    bool GetIsInit() const { return IsInit; }
    // The kit's callback with a login token.
    void ppLoginStrCallBack(const std::string& token);

    // The app key used when the configuration names none.
    static const char* const kDefaultAppKey;
    static constexpr int kDefaultAppId = 4853;

    std::string userName;
    std::int64_t userID = 0;
    std::int64_t sessionId = 0;
    std::string tokeyStr;
    bool LuaBtnClick = false;
    bool IsInit = false;
    std::string nsUserID;
};

class CYDInterface
{
public:
    static CYDInterface* GetSharedYDInterface();
    // Reports the stored session to the scripts (LoginFrame_YD_login) and waits for the kit.
    void Login();
    bool GetLoginState() const { return IsLogin; }
    void SetLoginState(bool state) { IsLogin = state; }
    void EnterCenter() {}
    void SetServerInfo(const std::string&, const std::string&) {}
    void SetRoleInfo(const std::string&, const std::string&) {}
    void TopUp(const std::string&) {}
    void ShowWinAD() {}

    bool LuaBtnClick = false;
    std::string uin;
    std::string nickname;
    std::string session;
    bool IsLogin = false;
};

class CJYInterface
{
public:
    static CJYInterface* GetSharedJYInterface();
    // Marks that the scripts started a login and wait for the kit.
    void Login() { LuaBtnClick = true; }
    void ShowHello() {}
    void TopUp(const std::string&, const std::string&, const std::string&, int, int, int, const std::string&) {}

    bool LuaBtnClick = false;
    std::string uin;
    std::string nickname;
    std::string session;
};

class CKAKAOInterface
{
public:
    static CKAKAOInterface* GetSharedKAKAOInterface();
    void Login() {}
    void LogOut() {}
    void TopUp(const std::string&) {}

    std::string nickname;
    std::string session;
    std::string uin;
};

class CASInterface
{
public:
    static CASInterface* GetSharedASInterface();
    void InitSdk() {}
    void Login() {}
    void Logout() {}
    void UserCenter() {}

    std::string nickname;
    std::string session;
    std::string uin;
};
