/*
 * Records what the game asks of the kit and plays back answers scripted in a configuration file. A
 * call is noted first; those that can answer then look up their entry and hand a callback to
 * later(), which posts it to the main thread for the delegate set at delivery time. The login
 * state lives in a file, not in a member, so each query reads it again. A login token waits in a
 * file-level variable between the call and its answer.
 */
#include "game/Interface/PPKit.h"

#include "base/Log.h"
#include "base/RegularFile.h"
#include "base/Scheduler.h"
#include "game/Interface/ChannelInterfaces.h"
#include "game/Interface/KitConfig.h"
#include "platform/AppendLog.h"
#include "platform/FileReplace.h"
#include "platform/FileUtils.h"
#include "platform/KeptFileChanges.h"

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

namespace pp_kit_detail {

using kit_config::trim;

// The token the next login hands over (the kit holds one answer at a time).
std::string g_token;

} // namespace pp_kit_detail

PPKit& PPKit::shared()
{
    static PPKit* kit = new PPKit();
    return *kit;
}

std::string PPKit::folder()
{
    // The separator is added only where it is missing, so "/data" and "/data/" both give
    // "/data/ppkit/". Creating the directory on each call lets callers open files in it at once;
    // if it already exists, mkdir just fails and the path still holds.
    std::string dir = lyra::FileUtils::getInstance()->getWritablePath();
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    dir += "ppkit/";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

void PPKit::note(const std::string& line)
{
    m_calls.push_back(line);
    lyra::log("[pp kit] %s", line.c_str());
    lyra::append_log::appendBounded(folder() + "ppkit.log", line);
}

std::string PPKit::config(const std::string& key) const
{
    return kit_config::value(folder() + "ppkit.conf", key);
}

// The answer is a plain function pointer, so the lambdas passed here cannot capture: one int
// travels with them, and anything more, such as the token, has to be kept elsewhere. With no
// delegate at delivery the answer is skipped whole, including any login state change inside it.
void PPKit::later(void (*answer)(CPPInterface*, int), int value)
{
    const unsigned generation = m_generation;
    // On whichever director then runs: an answer posted in a director's last frame is the
    // next one's to deliver. The kit and its delegate are looked up when the answer is due
    // (the game may have set another delegate), never held.
    lyra::Scheduler::performFunctionInMainThread([generation, answer, value] {
        PPKit& kit = PPKit::shared();
        if (generation == kit.m_generation && kit.m_delegate) {
            answer(kit.m_delegate, value);
        }
    });
}

void PPKit::dropPendingAnswers()
{
    // Posted answers stay in the scheduler but no longer match: one posted at generation 0 finds 1
    // here and does nothing.
    ++m_generation;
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
    if (config("update") == "pass") {
        later([](CPPInterface* d, int) { d->ppVerifyingUpdatePassCallBack(); }, 0);
    }
}

int PPKit::loginState() const
{
    std::string text;
    bool exists = false;
    lyra::readChangedFile(folder() + "state.txt", text, exists);
    std::istringstream in(text);
    std::string word;
    int state = 0;
    // A missing or empty file, another first word or an unreadable number all count as logged out;
    // "login_state 1" gives 1.
    if (in >> word >> state && word == "login_state") {
        return state;
    }
    return 0;
}

void PPKit::setLoginState(int state)
{
    // Replaced whole under its lock, through a temporary of its own that a later write removes
    // if this process is killed: a failed write leaves the state as it was. Set while another
    // process holds the lock, it is kept and written later (KeptFileChanges.h).
    std::string why;
    bool kept = false;
    const std::string text = "login_state " + std::to_string(state) + "\n";
    // The edit owns a copy of the text because a kept change can run after this function has
    // returned. It overwrites the bytes whatever they were, hence EditReads::NOTHING.
    if (!lyra::changeFile(
            folder() + "state.txt",
            [text](std::string& bytes, bool& exists) {
                bytes = text;
                exists = true;
            },
            lyra::EditReads::NOTHING, lyra::FileLock::kKeepMode, &why, &kept)) {
        lyra::log("[pp kit] state.txt could not be written%s: %s", kept ? ", the state is kept for a later write" : "",
                  why.c_str());
    }
}

void PPKit::showLoginView()
{
    note("show login view");
    std::istringstream words(config("login"));
    std::string outcome;
    words >> outcome;
    // The rest of the line is the token, inner spaces included: "token ab cd" stores "ab cd".
    if (outcome == "token") {
        std::getline(words, pp_kit_detail::g_token);
        pp_kit_detail::g_token = pp_kit_detail::trim(pp_kit_detail::g_token);
        later(
            [](CPPInterface* d, int) {
                // The state is written at delivery and before the callback, so a delegate that
                // asks loginState() from inside it already sees the login.
                PPKit::shared().setLoginState(1);
                PPKit::shared().note("logged in");
                // A copy, since the callback may open the login view again and rewrite the shared
                // token.
                const std::string token = pp_kit_detail::g_token;
                d->ppLoginStrCallBack(token);
            },
            0);
    } else if (outcome == "close") {
        // "close 3" delivers 3; without a number the code stays 0.
        int code = 0;
        words >> code;
        later([](CPPInterface* d, int page) { d->ppClosePageViewCallBack(page); }, code);
    }
}

void PPKit::showCenter()
{
    note("show center");
    std::istringstream words(config("center"));
    std::string outcome;
    words >> outcome;
    if (outcome == "close") {
        int code = 0;
        words >> code;
        later([](CPPInterface* d, int page) { d->ppCloseWebViewCallBack(page); }, code);
    } else if (outcome == "logout") {
        later(
            [](CPPInterface* d, int) {
                // As with login, the state changes before the delegate hears of it.
                PPKit::shared().setLoginState(0);
                PPKit::shared().note("logged out");
                d->ppLogOffCallBack();
            },
            0);
    }
}

// Takes effect at once and calls no delegate method, unlike a logout from the centre.
void PPKit::logout()
{
    setLoginState(0);
    note("logout");
}

void PPKit::exchangeGoods(int amount, const std::string& billNo, const std::string& billTitle,
                          const std::string& roleId, int zone)
{
    note("exchange goods " + std::to_string(amount) + " " + billNo + " " + billTitle + " " + roleId + " zone " +
         std::to_string(zone));
    const std::string answer = config("exchange");
    // The test is on the text, not the number: an entry of "0" is still an answer and delivers
    // code 0, as does text that atoi cannot read.
    if (!answer.empty()) {
        later(
            [](CPPInterface* d, int code) {
                d->ppPayResultCallBack(code);
                d->payResultCallBack(code);
            },
            std::atoi(answer.c_str()));
    }
}

void PPKit::alixPayResult(const std::string& url)
{
    note("payment result " + url);
}
