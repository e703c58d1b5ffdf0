// The static facade through which the scripts reach the device. The start-up operations
// live here: LoadGameConfig hands control to the scripts, and the device identifiers are
// kept for the device sole id.
#pragma once

#include <string>

class CCrossPlatform
{
public:
    // Registers the game's script interface, makes Global, runs
    // publicscript/gameconfig.lua and builds the account-server addresses. Called once by
    // the application delegate; a second call registers again but does not run the
    // configuration script again (it is already loaded).
    static void LoadGameConfig();

    static void SetGDeviceName(const char* text);
    static void SetGMac(const char* text);
    static void SetGIDFA(const char* text);
    static void SetGIDFV(const char* text);
    static void SetGNotitoken(const char* text);

    // Nothing to do in this system.
    static void SetReleasePercent() {}

    // The loading overlay over the GL view: an activity indicator, with the message in a
    // dark rounded box when there is one. One overlay at a time.
    static void StartLoading(std::string message);
    static void StartLoading();
    static void StopLoading();

    // The login and registration screens are the scripts'; these call them.
    static void OpenRegistDialog(const char* first, const char* second);
    static void OpenLoginMsgDlg(std::string message);
    static void OpenRegistMsgDlg(std::string message);
    // The one-line input dialog; its first argument is not used, a null title is the empty
    // one, and the confirmed text goes to the global Lua function named.
    static void OpenInputDialog(int unused, int limit, const char* luaFunctionName, const char* title = nullptr);

    // A purchase through the device's store, and the re-sending of a stored receipt to the
    // payment server (the texts pass on unchanged).
    static void TopUpAppStore(std::string serial, std::string productId, std::string serverName);
    static void RestorAppPayRequest(std::string serial, std::string server, std::string user, std::string verify,
                                    std::string receipt);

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
    static void TopUpTBT(std::string, int, std::string) {}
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
    static void TopUpZFB(int, std::string, std::string, int, std::string, std::string, std::string, std::string) {}
    static void ResetPlatformLoginInfo() {}

    // Resource updates: the check (flag: made at game start), and whether an update was
    // installed in this run.
    static void CheckUpdate(bool checkByStartGame = false);
    static bool HadUpdated();
    // The file lookup's full path of the name exists (installed copy or anywhere else).
    static bool IsFileExist(std::string name);
    // The text (when not null) to the error log, then the scripts' call stack.
    static void WriteLuaLog(const char* text);

    // Device services: local notifications by id and the location's city.
    static void SetNotifications(int id, std::string message, std::string timeText);
    static void CancelNotifications(int id);
    static void ClearIconBadegNumber();
    static void ClearAllNotifi();
    static void RequestLocation(std::string functionName);
    static std::string GetLocation_city();

    static std::string G_deviceName;
    static std::string G_mac;
    static std::string G_idfa;
    static std::string G_idfv;
    static std::string G_notitoken;
    // The loading overlay is on screen.
    static bool bLoading;
};
