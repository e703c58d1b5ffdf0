// The distribution channels' glue between the facade and their platform kits: one shared
// instance per channel, made on first use and never destroyed. Only the PP channel reaches a
// kit (our stand-in, PPKit.h); the other channels have no kit on this system, and their
// operations keep their names for the facade and do only what touches the game's own state
// (the 91 glue is in C91Interface.h). Kit callbacks become calls of global Lua functions.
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
    // Logs out at the kit and forgets the token.
    void OpenLoginDlg();
    bool IsLogin() const { return !tokeyStr.empty(); }
    void ResetUser();
    void SetIsInit(bool value) { IsInit = value; }
    bool GetIsInit() const { return IsInit; }
    void AlixPayResult(const std::string& url);
    void SetPushLoginView(bool) {}
    // The low byte in lower-case hexadecimal ("%x"); two digits per byte ("0" before a single
    // one), the empty text for a count below 1.
    static std::string IntToHexStr(int value);
    static std::string CharAryToHexStr(const unsigned char* bytes, int count);

    // The kit's callbacks (this instance is its delegate).
    void ppLoginStrCallBack(const std::string& token);
    void ppLogOffCallBack();
    void ppClosePageViewCallBack(int page);
    void ppCloseWebViewCallBack(int page);
    // Payment results are logged only: two lines by the code (an unknown code logs "(null)"
    // twice and the code itself).
    void ppPayResultCallBack(int code);
    void payResultCallBack(int code);
    void ppVerifyingUpdatePassCallBack() {}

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
    void AccountMan() { LuaBtnClick = false; }
    bool GetLoginState() const { return IsLogin; }
    void SetLoginState(bool state) { IsLogin = state; }
    void ResetSession();
    // The hardware address of "en0" as twelve upper-case hexadecimal digits; null (and a line
    // on standard output) when it cannot be read. The caller frees the text with delete[].
    static char* macaddress();
    // Reads the notification's "result"; nothing further.
    void kIDSPayResultNotificationResult(bool result) { (void)result; }
    void Init(const std::string&) {}
    void LogOut() {}
    void EnterCenter() {}
    void TopUp(const std::string&) {}
    void SetServerInfo(const std::string&, const std::string&) {}
    void SetRoleInfo(const std::string&, const std::string&) {}
    void ShowWinAD() {}
    void ShowBannerAD(const std::string&) {}
    void SetReceiveRemote(bool) {}
    void SetDeviceToken(const std::string&) {}
    void RemoveObserver() {}
    void ParseURL(const std::string&, const std::string&) {}
    void TrackByOpenURL(const std::string&, const std::string&) {}
    void kIDSLoginNotificationResult(bool) {}
    void GetIdfa() {}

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
    void ResetSession();
    void Init() {}
    void AccountMan() {}
    void logOut() {}
    void EnterCenter() {}
    void ShowHello() {}
    void TopUp(const std::string&, const std::string&, const std::string&, int, int, int, const std::string&) {}
    void jyUniPayResult(int) {}
    void jyComPlatFormLoginResult(int) {}

    bool LuaBtnClick = false;
    std::string uin;
    std::string nickname;
    std::string session;
};

class CKAKAOInterface
{
public:
    static CKAKAOInterface* GetSharedKAKAOInterface();
    // The tokens kept in the user defaults ("accessToken", "refreshToken").
    std::string accessToken() const;
    void setAccessToken(const std::string& token);
    std::string refreshToken() const;
    void setRefreshToken(const std::string& token);
    void Init(const std::string&) {}
    void Login() {}
    void LogOut() {}
    void AccountMan() {}
    void TopUp(const std::string&) {}
    void ParseURL(const std::string&, const std::string&) {}
    void TrackByOpenURL(const std::string&, const std::string&) {}
    void kakaoAuthenticationDidChangeWithNotification() {}
    void AlixPayResult(const std::string&) {}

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
    // The payment services' results, logged for their known codes only.
    void asAlixPayResultCallBack(int code);
    void asUPPayPluginResultCallBack(const std::string& result);
    void asClosedCenterViewCallBack();

    std::string nickname;
    std::string session;
    std::string uin;
};

class CTBTInterface
{
public:
    static CTBTInterface* GetSharedTBTInterface();
    void SetIsInit(bool value) { IsInit = value; }
    bool GetIsInit() const { return IsInit; }
    void SetIsBtnClick(bool value) { LuaBtnClick = value; }
    void SetIsInTBTCenter(bool value) { InTBTCenterWin = value; }
    bool GetIsInTBTCenter() const { return InTBTCenterWin; }
    void Init() {}
    void LeavePlatform(int) {}
    void LoginResult(int) {}
    void CheckUpdate() {}
    void TopUpTBT(const std::string&, int, const std::string&) {}

    bool IsInit = false;
    bool LuaBtnClick = false;
    bool InTBTCenterWin = false;
    std::string nickname;
    std::string session;
    std::string uin;
};
