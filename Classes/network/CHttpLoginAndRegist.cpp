#include "network/CHttpLoginAndRegist.h"

#include "util/CallLuaFun.h"

#include <memory>

namespace {
CHttpLoginAndRegist* g_client = nullptr;

bool askChannel(const char* function)
{
    return CallLuaFun(function, LUA_RETURN_BOOL).b;
}

// G_GetConfig(key) as text; a missing text counts as empty.
std::string config(const char* key)
{
    std::unique_ptr<std::string> text(CallLuaFun("G_GetConfig", LUA_RETURN_STRING, key).s);
    return text ? *text : std::string();
}
} // namespace

const char* const CHttpLoginAndRegist::logon_par_format = "?a=%s&hashcode=%s&user=%s&pwd=%s&time=%d&key=%s";
const char* const CHttpLoginAndRegist::logon_91_par_format = "?a=login&hashcode=%s&appid=%s&user=%s&sessionid=%s&key=%s";
const char* const CHttpLoginAndRegist::logon_jy_par_format = "?a=login&hashcode=%s&user=%s&sessionid=%s&key=%s";
const char* const CHttpLoginAndRegist::logon_yd_par_format = "?a=login&hashcode=%s&appid=%s&user=%s&usertoken=%s&key=%s";
const char* const CHttpLoginAndRegist::logon_pp_par_format = "?a=login&hashcode=%s&appid=%s&user=%s&token_key=%s&key=%s";
const char* const CHttpLoginAndRegist::logon_tbt_par_format = "?a=login&hashcode=%s&user=%s&token=%s&time=%d&key=%s";
const char* const CHttpLoginAndRegist::logon_server_par_format = "?a=loginserver&platform=%s&server=%s&user=%s&hash=%s&key=%s";
const char* const CHttpLoginAndRegist::logon_get_default_name = "?a=quickreg&time=%d&key=%s";

CHttpLoginAndRegist* CHttpLoginAndRegist::GetLARObj()
{
    if (!g_client) {
        g_client = new CHttpLoginAndRegist();
    }
    return g_client;
}

void CHttpLoginAndRegist::ReleaseLARObj()
{
    CHttpLoginAndRegist* client = g_client;
    g_client = nullptr;
    if (client) {
        client->release();
    }
}

void CHttpLoginAndRegist::initAddress()
{
    const bool is91 = askChannel("G_Is91Platform");
    const bool isPP = askChannel("G_IsPPPlatform");
    const bool isTBT = askChannel("G_IsTBTPlatform");
    const bool isJY = askChannel("G_IsJYPlatform");
    const bool isYD = askChannel("G_IsYDPlatform");
    const bool isYDApp = askChannel("G_IsYDAPPPlatform");

    if (is91) {
        m_91LoginUrl = config("91loginsvraddres") + logon_91_par_format;
    } else if (isJY) {
        m_jyLoginUrl = config("loginsvraddres") + logon_jy_par_format;
    } else if (isPP) {
        m_ppLoginUrl = config("pploginsvraddres") + logon_pp_par_format;
    } else if (isTBT) {
        m_tbtLoginUrl = config("loginsvraddres") + logon_tbt_par_format;
    } else if (!isYD && !isYDApp) {
        m_loginUrl = config("loginsvraddres") + logon_par_format;
    } else {
        m_ydLoginUrl = config("loginsvraddres") + logon_yd_par_format;
    }
    m_gameServerUrl = config("gamesvraddres") + logon_server_par_format;
}
