// The game's client of the account server.
//
// With GET requests whose queries are signed by an MD5 digest (of the fields and the signing
// key) it registers accounts, logs players in, asks for a free user name, confirms the logins
// of the distribution channels, exchanges the 360 token and, once an account login has been
// accepted, logs the account into the chosen game server. Every outcome reaches the scripts
// through global Lua functions called by name; the texts shown come from the scripts too.
//
// A layer only to be a reference-counted target: each request in flight holds a reference to
// the client, so a client released by the scripts (ReleaseLARObj) lives until the replies it
// is waiting for have been handled. Main thread only; replies come back on the main thread.
#pragma once

#include "2d/Layer.h"
#include "network/HttpRequest.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace lyra::network {
class HttpClient;
class HttpResponse;
} // namespace lyra::network

class CHttpLoginAndRegist : public lyra::Layer
{
public:
    enum ActionType
    {
        ACTION_REGIST = 0,
        ACTION_LOGIN = 1,
    };

    // Query templates: the end of a URL from "?" on.
    static const char* const logon_par_format;
    static const char* const logon_91_par_format;
    static const char* const logon_jy_par_format;
    static const char* const logon_yd_par_format;
    static const char* const logon_pp_par_format;
    static const char* const logon_tbt_par_format;
    static const char* const logon_server_par_format;
    static const char* const logon_get_default_name;

    // The process-wide client, made on the first call.
    static CHttpLoginAndRegist* GetLARObj();
    // Drops the process-wide client; the next GetLARObj makes a new one. Requests still in
    // flight keep the old one until their replies have been handled.
    static void ReleaseLARObj();

    // A client of the scripts' own: shares nothing with the process-wide one and has no
    // templates until its own initAddress.
    CHttpLoginAndRegist();
    ~CHttpLoginAndRegist() override;

    // Builds exactly one login template, chosen by the channel the scripts report, and the
    // game-server template, each prefixed with its server address from G_GetConfig.
    void initAddress();

    // Own-account requests.
    void Regist(const std::string& user, const std::string& password);
    void Login(const std::string& user, const std::string& password, bool startGame = false);
    void LoginMD5(const std::string& user, const std::string& hashedPassword, bool startGame = false);
    void ProAction(ActionType type, const std::string& user, const std::string& password, bool hashed);
    void GetAvailableUserName();
    void LoginGameServer(const std::string& server);

    // Channel logins: the channel's user id, user name, token or session, and the game server
    // (the provisional user name for LoginCommon).
    void Login91(const std::string& a1, const std::string& a2, const std::string& a3, const std::string& a4);
    void LoginPP(const std::string& a1, const std::string& a2, const std::string& a3, const std::string& a4);
    void LoginTBT(const std::string& a1, const std::string& a2, const std::string& a3, const std::string& a4);
    void LoginYD(const std::string& a1, const std::string& a2, const std::string& a3, const std::string& a4);
    void Loginjy(const std::string& a1, const std::string& a2, const std::string& a3, const std::string& a4);
    void LoginCommon(const std::string& a1, const std::string& a2, const std::string& a3, const std::string& a4);
    void LoginCommonEx(std::vector<std::string> list);

    // The 360 token exchange.
    void Get360AccessToken(const std::string& code);
    void Get360AccessToken();
    bool Logined360();
    void Get360UserInfo(const std::string& token);
    void Change360AToken();
    std::string Get360AccessTokenByLua(const std::string& name);
    bool Is360TokenOverdue();

    std::string GetStringMD5(std::string text);

    // Senders: httpGet picks the reply handler by the active channel and shows the loading
    // overlay; httpGetEx always answers to RequestCommonLoginCompleted and shows none.
    void httpGet(std::string url);
    void httpGetEx(std::string url);

    // Reply readers. False, with the outputs unchanged, for a body that is not one JSON object
    // or whose "errorcode" is not an integer, or that holds an array or object where a text is
    // read.
    bool ParseResponse(std::string body, std::string& hashcode, int& errorcode, std::string& platform,
                       std::string& uid);
    bool ParseResponse(std::string body, std::string& hashcode, int& errorcode, std::string& platform);
    bool ParseResponse(std::string body, int count, const char* const* keys, std::string* values);

    std::string GetHashCode() { return m_hashcode; }
    std::string GetUID() { return m_uid; }
    std::string GetUserName() { return m_username; }
    std::string GetPassword() { return m_password; }
    std::string GetPlatform() { return m_platform; }
    void SetUserAndPwd(const std::string& user, const std::string& password);
    // Empties the user name and password; nothing else changes and nothing is sent.
    void ResetUserAndPwd();
    bool GetStartGameBtnClick() { return m_startGameBtnClick; }
    void SetStartGameBtnClick(bool flag) { m_startGameBtnClick = flag; }

    // Reply handlers (main thread).
    void RequestLoginRegCompleted(lyra::network::HttpClient* client, lyra::network::HttpResponse* response);
    void RequestAvaiableUserNameCompleted(lyra::network::HttpClient* client, lyra::network::HttpResponse* response);
    void RequestLoginGameCompleted(lyra::network::HttpClient* client, lyra::network::HttpResponse* response);
    void Request91LoginCompleted(lyra::network::HttpClient* client, lyra::network::HttpResponse* response);
    void RequestYDLoginCompleted(lyra::network::HttpClient* client, lyra::network::HttpResponse* response);
    void RequestjyLoginCompleted(lyra::network::HttpClient* client, lyra::network::HttpResponse* response);
    void RequestPPLoginCompleted(lyra::network::HttpClient* client, lyra::network::HttpResponse* response);
    void RequestTBTLoginCompleted(lyra::network::HttpClient* client, lyra::network::HttpResponse* response);
    void RequestCommonLoginCompleted(lyra::network::HttpClient* client, lyra::network::HttpResponse* response);
    void Request360AccessTokenCompleted(lyra::network::HttpClient* client, lyra::network::HttpResponse* response);
    void Request360UserInfoComplete(lyra::network::HttpClient* client, lyra::network::HttpResponse* response);
    void RequestChange360Token(lyra::network::HttpClient* client, lyra::network::HttpResponse* response);

    const std::string& GetLoginUrl() const { return m_loginUrl; }
    const std::string& Get91LoginUrl() const { return m_91LoginUrl; }
    const std::string& GetYDLoginUrl() const { return m_ydLoginUrl; }
    const std::string& GetJYLoginUrl() const { return m_jyLoginUrl; }
    const std::string& GetPPLoginUrl() const { return m_ppLoginUrl; }
    const std::string& GetTBTLoginUrl() const { return m_tbtLoginUrl; }
    const std::string& GetGameServerUrl() const { return m_gameServerUrl; }
    const std::string& GetServer() const { return m_server; }
    const std::string& GetAvailableName() const { return m_availableName; }
    const std::string& Get360Token() const { return m_360token; }
    std::int32_t GetTokenExpire() const { return m_tokenExpire; }

    // The clock of the signatures and the 360 expiry times (Unix seconds); tests pin it.
    static std::time_t now();
    static void setClockForTesting(std::time_t (*clock)());

private:
    enum class ChannelReply
    {
        ND91,
        YD,
        JY,
        PP,
        TBT,
        COMMON,
    };
    void sendGet(const std::string& url, lyra::network::SEL_HttpResponse handler, const char* tag);
    void handleChannelReply(ChannelReply kind, lyra::network::HttpResponse* response);
    void handleTokenReply(bool refresh, lyra::network::HttpResponse* response);
    // The three template-based channel logins after their stores.
    std::string channelHashcode();
    // What a channel login stores before it asks: the account, its display name and the
    // server, with the password every channel account shares.
    void rememberChannelAccount(const std::string& uid, const std::string& name, const std::string& server);

    std::string m_hashcode;
    std::string m_uid;
    std::string m_username;
    std::string m_password;
    std::string m_platform;
    std::string m_server;
    std::string m_availableName;
    std::string m_360token;
    bool m_startGameBtnClick = false;
    std::string m_tokenCallback;
    std::string m_360code;
    std::int32_t m_tokenExpire = 0;
    std::int32_t m_codeExpire = 0;
    std::string m_loginUrl;
    std::string m_91LoginUrl;
    std::string m_ydLoginUrl;
    std::string m_jyLoginUrl;
    std::string m_ppLoginUrl;
    std::string m_tbtLoginUrl;
    std::string m_gameServerUrl;
    std::string m_quickRegUrl;
    ActionType m_actionType = ACTION_REGIST;
};
