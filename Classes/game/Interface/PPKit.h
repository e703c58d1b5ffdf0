// Our stand-in for the PP channel's platform kit: it keeps what the game configures, a login
// state, and logs every call (engine log, and calls() for tests). The login view, user centre
// and goods exchange have no screens here; a login completes when something playing the kit
// calls the delegate's ppLoginStrCallBack with a token. Main thread only.
#pragma once

#include <string>
#include <vector>

class CPPInterface;

class PPKit
{
public:
    static PPKit& shared();

    // Configuration, in the order the game sets it.
    void setAppIdAndKey(int appId, const std::string& appKey);
    void setLogData(bool on);
    void setRechargeAmount(int amount);
    void setLongComet(bool on);
    void setLogoutGoesToLogin(bool on);
    void setIsOpenRecharge(bool on);
    void setDelegate(CPPInterface* delegate);
    void checkGameUpdate();

    // 1 when a player is logged in.
    int loginState() const { return m_loginState; }
    void setLoginState(int state);
    void showLoginView();
    void showCenter();
    void exchangeGoods(int amount, const std::string& billNo, const std::string& billTitle, const std::string& roleId,
                       int zone);

    int appId() const { return m_appId; }
    const std::string& appKey() const { return m_appKey; }
    CPPInterface* delegate() const { return m_delegate; }
    const std::vector<std::string>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

private:
    void note(const std::string& line);

    int m_appId = 0;
    std::string m_appKey;
    int m_loginState = 0;
    CPPInterface* m_delegate = nullptr;
    std::vector<std::string> m_calls;
};
