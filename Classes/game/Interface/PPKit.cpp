#include "game/Interface/PPKit.h"

#include "base/Log.h"

PPKit& PPKit::shared()
{
    static PPKit* kit = new PPKit();
    return *kit;
}

void PPKit::note(const std::string& line)
{
    m_calls.push_back(line);
    lyra::log("[pp kit] %s", line.c_str());
}

void PPKit::setAppIdAndKey(int appId, const std::string& appKey)
{
    m_appId = appId;
    m_appKey = appKey;
    note("app " + std::to_string(appId) + " key " + appKey);
}

void PPKit::setLogData(bool on)
{
    note(std::string("log data ") + (on ? "on" : "off"));
}

void PPKit::setRechargeAmount(int amount)
{
    note("recharge amount " + std::to_string(amount));
}

void PPKit::setLongComet(bool on)
{
    note(std::string("long polling ") + (on ? "on" : "off"));
}

void PPKit::setLogoutGoesToLogin(bool on)
{
    note(std::string("logout goes to login ") + (on ? "on" : "off"));
}

void PPKit::setIsOpenRecharge(bool on)
{
    note(std::string("recharge open ") + (on ? "on" : "off"));
}

void PPKit::setDelegate(CPPInterface* delegate)
{
    m_delegate = delegate;
    note("delegate set");
}

void PPKit::checkGameUpdate()
{
    note("check game update");
}

void PPKit::setLoginState(int state)
{
    m_loginState = state;
}

void PPKit::showLoginView()
{
    note("show login view");
}

void PPKit::showCenter()
{
    note("show center");
}

void PPKit::exchangeGoods(int amount, const std::string& billNo, const std::string& billTitle,
                          const std::string& roleId, int zone)
{
    note("exchange goods " + std::to_string(amount) + " " + billNo + " " + billTitle + " " + roleId + " zone " +
         std::to_string(zone));
}
