// The process-wide HTTP account client. Start-up builds its server addresses from the
// configuration script (initAddress); the logins, registrations and replies that use them
// belong to the HTTP account client and are added with it.
#pragma once

#include "base/Ref.h"

#include <string>

class CHttpLoginAndRegist : public lyra::Ref
{
public:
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
    // Destroys the process-wide client; the next GetLARObj makes a new one.
    static void ReleaseLARObj();

    CHttpLoginAndRegist() = default;
    ~CHttpLoginAndRegist() override = default;

    // Builds exactly one login template, chosen by the channel the scripts report, and the
    // game-server template, each prefixed with its server address from G_GetConfig.
    void initAddress();

    const std::string& GetLoginUrl() const { return m_loginUrl; }
    const std::string& Get91LoginUrl() const { return m_91LoginUrl; }
    const std::string& GetYDLoginUrl() const { return m_ydLoginUrl; }
    const std::string& GetJYLoginUrl() const { return m_jyLoginUrl; }
    const std::string& GetPPLoginUrl() const { return m_ppLoginUrl; }
    const std::string& GetTBTLoginUrl() const { return m_tbtLoginUrl; }
    const std::string& GetGameServerUrl() const { return m_gameServerUrl; }

private:
    std::string m_loginUrl;
    std::string m_91LoginUrl;
    std::string m_ydLoginUrl;
    std::string m_jyLoginUrl;
    std::string m_ppLoginUrl;
    std::string m_tbtLoginUrl;
    std::string m_gameServerUrl;
};
