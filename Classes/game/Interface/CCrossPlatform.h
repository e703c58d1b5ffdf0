// The static facade through which the scripts reach the device and the outside services:
// identity, memory, the cipher, the error log, updates, notifications, location, the
// distribution channels, the store, sharing and captures, the two analytics clients, the
// dialogs, the loading overlay and a web page. Nothing creates an instance; every member is
// static and runs on the main thread. No operation reports a failure to its caller: a
// missing service is a no-op.
#pragma once

#include <string>

namespace lyra {
class Node;
}

class CCrossPlatform
{
public:
    // Registers the game's script interface, makes Global, runs
    // publicscript/gameconfig.lua and builds the account-server addresses. Called once by
    // the application delegate; a second call registers again but does not run the
    // configuration script again (it is already loaded).
    static void LoadGameConfig();

    // Device identity. The five texts feed GetDevicesSoleID.
    static void SetGDeviceName(std::string text);
    static void SetGMac(std::string text);
    static void SetGIDFA(std::string text);
    static void SetGIDFV(std::string text);
    static void SetGNotitoken(std::string text);
    // The MD5 digest (32 lower-case hexadecimal digits) of the five texts joined in order.
    static std::string GetDevicesSoleID();
    // Four lines: localized model, system version, system name, model.
    static std::string GetDeviceInfo();
    // The bundle identifier (CFBundleIdentifier of the bundle's Info.plist).
    static std::string GetPackageName();
    static int GetEngineVersion();
    static bool HadUpdated();

    // Memory figures in megabytes (2147483647 when the system cannot be asked).
    static double GetUseableMemory();
    static double GetUsedMemory();
    static double GetUsedTextureMemory();
    // Logs the virtual-memory statistics; always the empty text.
    static std::string GetMemoryInfo();
    static void CheckMemory(std::string text) {}

    // Local notifications and location.
    static void SetNotifications(int id, std::string message, std::string timeText);
    static void CancelNotifications(int id);
    static void ClearIconBadegNumber();
    static void ClearAllNotifi();
    static void RequestLocation(std::string functionName);
    static std::string GetLocation_city();

    // The loading overlay over the GL view: an activity indicator, with the message in a
    // dark rounded box when there is one. One overlay at a time.
    static void StartLoading(std::string message);
    static void StartLoading();
    // Remembers the id (even over a shown overlay), then StartLoading.
    static void StartIdxLoading(std::string id, std::string message);
    // Stops only when the id equals the remembered one, which is then forgotten.
    static void StopIdxLoading(std::string id);
    static void StopLoading();

    // The login and registration screens are the scripts'; these call them. Null texts reach
    // Lua as nil.
    static void OpenLoginDialog(const char* first, const char* second);
    static void OpenRegistDialog(const char* first, const char* second);
    static void OpenLoginMsgDlg(std::string message);
    static void OpenRegistMsgDlg(std::string message);
    // The one-line input dialog; its first argument is not used, a null title is the empty
    // one, and the confirmed text goes to the global Lua function named.
    static void OpenInputDialog(int unused, int limit, const char* luaFunctionName, const char* title = nullptr);

    // The cipher with the facade's fixed key; the result ends at its first zero byte.
    static std::string DESEncrypt(std::string text);
    static std::string DESDecipher(std::string text);
    // The file lookup's full path of the name exists (installed copy or anywhere else).
    static bool IsFileExist(std::string name);
    // The text (when not null) to the error log, then the scripts' call stack.
    static void WriteLuaLog(const char* text);

    // Resource updates: the check (flag: made at game start). The package calls have no
    // package to release on this system.
    static void CheckUpdate(bool checkByStartGame = false);
    static void CheckReleaseApk() {}
    static void ReleaseApk(const char* path) {}
    static void SetReleasePercent() {}

    // A purchase through the device's store, and the re-sending of a stored receipt to the
    // payment server (the texts pass on unchanged).
    static void TopUpAppStore(std::string serial, std::string productId, std::string serverName);
    static void RestorAppPayRequest(std::string serial, std::string server, std::string user, std::string verify,
                                    std::string receipt);
    static void TopUpZFB(int a, std::string b, std::string c, int d, std::string e, std::string f, std::string g,
                         std::string h)
    {
    }

    // The distribution channels: each forwards to its channel's glue (texts unchanged).
    static void SDKinit91();
    static void AccountLogin91();
    static void AccountLogin91Nd();
    static void AccountMan91();
    static void Open91Center();
    static void Open91BBS();
    static void OpenUserFeedBack();
    static void ShowToolBar(bool show);
    static void TopUp91(std::string a, std::string b, std::string c, int d, int e, int f, std::string g);
    // The configuration script's answers (G_Is91Platform, G_IsAPPStorePlatform).
    static bool Is91OpenPlatform();
    static bool IsAppStoreOpenPlatform();
    static void SDKinitPP();
    static void AccountLoginPP();
    static void OpenPPCenter();
    static void TopUpPP(std::string billNo, std::string billTitle, float price, std::string roleId);
    // No TBT kit: these keep their names and do nothing.
    static void AccountLoginTBT() {}
    static void AccountManTBT() {}
    static void OpenTBTUserCenter() {}
    static void OpenTBTBBS() {}
    static void OpenTBTAppCenter() {}
    static void TopUpTBT(std::string a, int b, std::string c) {}
    static void SDKinitAS();
    static void LoginAS();
    static void LogoutAS();
    static void UserCenterAS();
    static void AccountLoginKAKAO();
    static void LogoutKAKAO();
    static void TopUpKAKAO(std::string product);
    // All three start the JY login.
    static void AccountLoginJY();
    static void AccountManJY();
    static void OpenJYCenter();
    static void ShowHello();
    static void TopUpJY(std::string a, std::string b, std::string c, int d, int e, int f, std::string g);
    static void AccountLoginYD();
    static bool IsYDLogin();
    static void OpenYDCenter();
    static void SetServerInfo(std::string a, std::string b);
    static void SetRoleInfo(std::string a, std::string b);
    static void TopUpYD(std::string product);
    static void ShowWinAD();
    static void ShowBannerAD() {}
    static void ResetPlatformLoginInfo() {}
    static void ScoreWp8(std::string text) {}
    static void CloseApp() {}

    // Sharing (CShareInterface). The sharing interface sets its kit up itself, so the start
    // and stop of the kit have nothing to do.
    static void InitShareSDK() {}
    static void StopShareSDK() {}
    static void SetSinaWeiBoUser();
    static void AuthSinaWeibo();
    static void CancelAuthSinaWeiBo();
    static void AuthorizeSinaWeibo() {}
    static void UpdateWeiboString(const char* text) {}
    static void UpdateWeiboStrAndPic(const char* text, const char* imagePath) {}
    // Null texts are passed on as none.
    static void Share_Content_To_Platform(int platform, const char* message, const char* imagePath,
                                          const char* successFunction, const char* failureFunction);
    // The file's full path in the documents directory; the file is written when the engine
    // next draws. The empty text (and no file) for a null node.
    static std::string Cut_Screen_To_File(std::string fileName);
    static std::string Cut_Node_To_File(lyra::Node* node, std::string fileName, int width, int height);

    // Web and URLs: the system opens the URL; the embedded page is a view tagged 1001 on the
    // GL view at (a, b), as large as the view less c and d.
    static void OpenUrl(std::string url);
    static void OpenWebPage(std::string url, float a, float b, float c, float d);
    static void CloaseWebPage();

    // The game-analytics client. The account calls do nothing before TDGA_setAccount.
    static void TDGA_OnStart(const char* appId, const char* channelId);
    static void TDGA_setAccount(const char* accountId);
    static void TDGA_setAccountType(int type);
    static void TDGA_setAccountName(const char* name);
    static void TDGA_setLevel(int level);
    static void TDGA_setGender(int gender);
    static void TDGA_setAge(int age);
    static void TDGA_setGameServer(const char* server);
    static void TDGA_onChargeRequest(const char* orderId, const char* iapId, double currencyAmount,
                                     const char* currencyType, double virtualCurrencyAmount, const char* paymentType);
    static void TDGA_OnChargeSuccess(const char* orderId);
    static void TDGA_onReward(double virtualCurrencyAmount, const char* reason);
    static void TDGA_onPurchase(const char* item, int number, double price);
    static void TDGA_onUse(const char* item, int number);
    static void TDGA_onBegin(const char* mission);
    static void TDGA_onCompleted(const char* mission);
    static void TDGA_onFailed(const char* mission, const char* cause);
    static void TDGA_onEvent(const char* eventId, const char* s1, const char* s2 = nullptr, const char* s3 = nullptr,
                             const char* s4 = nullptr, const char* s5 = nullptr, const char* s6 = nullptr)
    {
    }

    // The usage-analytics client. Labels are used only when not empty; attribute pairs are
    // (value, key), and only complete pairs count.
    static void YM_OnStart(const char* appKey, const char* channelId);
    static void YM_startSession();
    static void YM_setLogSendInterval(double seconds);
    static void YM_logPageView(const char* page, int seconds);
    static void YM_beginLogPageView(const char* page);
    static void YM_endLogPageView(const char* page);
    static void YM_event(const char* eventId, const char* label);
    static void YM_beginEvent(const char* eventId, const char* label);
    static void YM_endEvent(const char* eventId, const char* label);
    static void YM_event_dectionary(const char* eventId, const char* s1, const char* s2 = nullptr,
                                    const char* s3 = nullptr, const char* s4 = nullptr, const char* s5 = nullptr,
                                    const char* s6 = nullptr);
    static void YM_beginEvent_dectionary(const char* eventId, const char* primaryKey, const char* s1,
                                         const char* s2 = nullptr, const char* s3 = nullptr,
                                         const char* s4 = nullptr, const char* s5 = nullptr,
                                         const char* s6 = nullptr);
    static void YM_endEvent_dectionary(const char* eventId, const char* primaryKey);

    // The second game-analytics channel has no client on this system.
    static void LZ_OnStart(const char* appId, const char* channelId) {}
    static void LZ_setAccount(const char* accountId) {}
    static void LZ_setAccountType(int type) {}
    static void LZ_setAccountName(const char* name) {}
    static void LZ_setLevel(int level) {}
    static void LZ_setGender(int gender) {}
    static void LZ_setAge(int age) {}
    static void LZ_setGameServer(const char* server) {}
    static void LZ_onChargeRequest(const char* orderId, const char* iapId, double currencyAmount,
                                   const char* currencyType, double virtualCurrencyAmount, const char* paymentType)
    {
    }
    static void LZ_OnChargeSuccess(const char* orderId) {}
    static void LZ_onReward(double virtualCurrencyAmount, const char* reason) {}
    static void LZ_onPurchase(const char* item, int number, double price) {}
    static void LZ_onUse(const char* item, int number) {}
    static void LZ_onBegin(const char* mission) {}
    static void LZ_onCompleted(const char* mission) {}
    static void LZ_onFailed(const char* mission, const char* cause) {}
    static void LZ_onEvent(const char* eventId, const char* s1, const char* s2 = nullptr, const char* s3 = nullptr,
                           const char* s4 = nullptr, const char* s5 = nullptr, const char* s6 = nullptr)
    {
    }

    static std::string G_deviceName;
    static std::string G_mac;
    static std::string G_idfa;
    static std::string G_idfv;
    static std::string G_notitoken;
    // The loading overlay is on screen.
    static bool bLoading;
    // The cipher's key: 15 upper-case letters shared with whatever deciphers the texts.
    static const char keyStr[16];
};
