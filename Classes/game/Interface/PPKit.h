// Our stand-in for the PP channel's platform kit: it keeps what the game configures and the
// player's login state, logs every call, and answers through its delegate's callbacks.
//
// What it answers is set by "ppkit/ppkit.conf" in the writable directory, read at every call
// ("key = value" lines, '#' starts a comment); without an entry the kit does not answer, as a
// player who leaves the kit's view open:
//     login = token TOKEN | close CODE     the login view logs in (ppLoginStrCallBack with
//                                          the token) or is closed (ppClosePageViewCallBack)
//     center = close CODE | logout         the user centre is closed (ppCloseWebViewCallBack)
//                                          or the player logs out there (ppLogOffCallBack)
//     exchange = CODE                      a goods exchange ends with that result code
//                                          (ppPayResultCallBack, then payResultCallBack)
//     update = pass                        the game-update check passes
//                                          (ppVerifyingUpdatePassCallBack)
// The login state outlives the run in "ppkit/state.txt". Every call is logged ("[pp kit] ...",
// calls() for tests, and one line each in "ppkit/ppkit.log").
//
// Answers come from the scheduler, on a later main-loop tick than the call. Main thread only.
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
    int loginState() const;
    void setLoginState(int state);
    void showLoginView();
    void showCenter();
    void logout();
    void exchangeGoods(int amount, const std::string& billNo, const std::string& billTitle, const std::string& roleId,
                       int zone);
    void alixPayResult(const std::string& url);

    int appId() const { return m_appId; }
    const std::string& appKey() const { return m_appKey; }
    CPPInterface* delegate() const { return m_delegate; }
    const std::vector<std::string>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    // Drops the answers not delivered yet (tests).
    void dropPendingAnswers();

    // "<writable>/ppkit/".
    static std::string folder();

private:
    void note(const std::string& line);
    std::string config(const std::string& key) const;
    void later(void (*answer)(CPPInterface*, int), int value);

    int m_appId = 0;
    std::string m_appKey;
    CPPInterface* m_delegate = nullptr;
    std::vector<std::string> m_calls;
    unsigned m_generation = 0;
};
