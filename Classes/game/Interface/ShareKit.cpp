/*
 * Logs each request and answers it from a configuration file. A share, authorisation or
 * user-information request is noted at once, then its answer is posted through later(); the posted
 * function reads the configured outcome, notes it and calls the handler. authorize() records the
 * platform in auth.txt, which hasAuthorized() and getUserInfo() read back and cancelAuth() takes
 * it out of. The noted lines and the observers are process-wide lists used without a lock, while
 * the authorisations are held only in the file.
 */
#include "game/Interface/ShareKit.h"

#include "game/Interface/KitConfig.h"
#include "base/Log.h"
#include "base/RegularFile.h"
#include "base/Scheduler.h"
#include "platform/AppendLog.h"
#include "platform/FileReplace.h"
#include "platform/FileUtils.h"
#include "platform/KeptFileChanges.h"

#include <functional>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace share_kit {

namespace {

// Results scheduled before a reset are dropped.
unsigned g_generation = 0;

std::vector<std::string>& calls()
{
    static std::vector<std::string> lines;
    return lines;
}

std::vector<UserInfoObserver>& observers()
{
    static std::vector<UserInfoObserver> list;
    return list;
}

using kit_config::trim;

// The fallback stands in for a key that has no configured value. Callers ask when an answer is
// due, so an edit made between a request and its answer still counts.
std::string config(const std::string& key, const std::string& fallback)
{
    return kit_config::value(Folder() + "sharekit.conf", key, fallback);
}

void note(const std::string& line)
{
    calls().push_back(line);
    lyra::log("[share] %s", line.c_str());
    lyra::append_log::appendBounded(Folder() + "sharekit.log", line);
}

// The kit answers on the main thread a frame later, on whichever director then runs: an
// answer posted in a director's last frame is the next one's to deliver.
void later(const std::function<void()>& function)
{
    // The generation is captured at posting time and compared when the function runs, so
    // ResetForTesting() drops pending answers just by raising the counter.
    const unsigned generation = g_generation;
    lyra::Scheduler::performFunctionInMainThread([generation, function] {
        if (generation == g_generation) {
            function();
        }
    });
}

// Authorised platforms: code to nickname.
std::map<int, std::string> parseAuthorised(const std::string& text)
{
    // A line "22 Ann Lee" gives code 22 and nickname "Ann Lee". A line that does not start with a
    // number is skipped, a code alone is authorised with an empty nickname, and the last of two
    // lines with one code wins.
    std::map<int, std::string> authorised;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int code = 0;
        if (words >> code) {
            std::string nickname;
            std::getline(words, nickname);
            authorised[code] = trim(nickname);
        }
    }
    return authorised;
}

std::map<int, std::string> readAuthorised()
{
    std::string text;
    bool exists = false;
    lyra::readChangedFile(Folder() + "auth.txt", text, exists);
    return parseAuthorised(text);
}

// Read afresh, changed and replaced whole under the file's lock: another process of the client
// authorising or cancelling at the same time keeps its change, and a kill leaves the old list
// or the new. A change made while another process holds the lock is kept and written later, in
// order (KeptFileChanges.h).
void changeAuthorised(const std::function<void(std::map<int, std::string>&)>& change)
{
    // Nothing is returned to the caller: a failed or postponed write shows only as a noted line,
    // with the reason.
    std::string why;
    bool kept = false;
    if (!lyra::changeFile(
            Folder() + "auth.txt",
            [change](std::string& text, bool& exists) {
                // Parsed from the text handed in, not from an earlier read, so the change applies
                // to what the file holds when the edit runs. Lines parseAuthorised() skips are
                // lost in the rewrite.
                std::map<int, std::string> authorised = parseAuthorised(text);
                change(authorised);
                std::ostringstream out;
                for (const auto& entry : authorised) {
                    out << entry.first << ' ' << entry.second << '\n';
                }
                text = out.str();
                // Set even when the last platform was removed: the list is then an empty file, not
                // a missing one.
                exists = true;
            },
            lyra::EditReads::CONTENTS_OR_NONE, lyra::FileLock::kKeepMode, &why, &kept)) {
        note(std::string("auth.txt could not be written") + (kept ? ", the change is kept for a later write: " : ": ") +
             why);
    }
}

// "fail 7 no network" gives state fail, code 7 and description "no network"; without a number
// after "fail" the code stays 0 and the description empty. Any word other than "fail" or "cancel"
// counts as success.
ShareResult configuredShareResult()
{
    std::istringstream words(config("share", "succeed"));
    std::string outcome;
    words >> outcome;
    ShareResult result;
    if (outcome == "fail") {
        words >> result.errorCode;
        std::getline(words, result.errorDescription);
        result.errorDescription = trim(result.errorDescription);
        result.state = SSResponseStateFail;
    } else if (outcome == "cancel") {
        result.state = SSResponseStateCancel;
    } else {
        result.state = SSResponseStateSuccess;
    }
    return result;
}

std::string describe(const Content& content)
{
    return "message \"" + content.message + "\" image \"" + content.imagePath + "\" media " + content.mediaKind;
}

void deliverShare(int shareType, const ShareHandler& handler)
{
    const ShareResult result = configuredShareResult();
    // Indexed by the share state, so the order must follow the values of ShareState, 0 to 3.
    static const char* const names[] = {"began", "succeeded", "failed", "cancelled"};
    note("share to " + std::to_string(shareType) + " " + names[result.state] +
         (result.state == SSResponseStateFail
              ? " " + std::to_string(result.errorCode) + " " + result.errorDescription
              : std::string()));
    // The result is noted before the handler runs, so calls the handler makes are logged after it.
    // An empty handler is allowed.
    if (handler) {
        handler(shareType, result);
    }
}

} // namespace

// Creates the directory on the way, so callers can append a file name and open it directly. The
// mkdir result is ignored because the directory usually exists already.
std::string Folder()
{
    std::string dir = lyra::FileUtils::getInstance()->getWritablePath();
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    dir += "sharekit/";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

// Hands out the live list, not a copy: later calls add to it and ClearCalls() empties it under the
// holder.
const std::vector<std::string>& Calls()
{
    return calls();
}

void ClearCalls()
{
    calls().clear();
}

void ResetForTesting()
{
    // Raised so that answers already posted find another generation and do nothing; clearing the
    // lists alone would let them note lines and call handlers in the next test.
    ++g_generation;
    observers().clear();
    calls().clear();
}

void registerApp(const std::string& appKey)
{
    note("register app \"" + appKey + "\"");
}

void convertUrlEnabled(bool on)
{
    note(std::string("convert url ") + (on ? "on" : "off"));
}

void connectSinaWeibo(const std::string& appKey, const std::string& appSecret, const std::string& redirectUri)
{
    note("connect sina weibo \"" + appKey + "\" \"" + appSecret + "\" " + redirectUri);
}

void connectWeChat(const std::string& appId)
{
    note("connect wechat \"" + appId + "\"");
}

void addUserInfoUpdateObserver(const UserInfoObserver& observer)
{
    // Duplicates are not looked for: an observer added twice is told twice.
    observers().push_back(observer);
    note("observe user info updates");
}

void setInterfaceOrientationMask(int mask)
{
    note("orientation mask " + std::to_string(mask));
}

void showShareView(int shareType, const Content& content, const ShareHandler& handler)
{
    note("show share view " + std::to_string(shareType) + " " + describe(content));
    // The handler is copied into the posted function, so the caller's own may be gone by then. The
    // content is only logged and plays no part in the answer.
    later([shareType, handler] { deliverShare(shareType, handler); });
}

void showShareActionSheet(const std::vector<int>& shareTypes, const Content& content, const ShareHandler& handler)
{
    std::string list;
    for (int type : shareTypes) {
        list += (list.empty() ? "" : ",") + std::to_string(type);
    }
    note("show share sheet " + list + " " + describe(content));
    // The codes 22, 23, 1 are logged as "22,23,1" and the answer is for 22. An empty list still
    // gets an answer, for code 0.
    const int picked = shareTypes.empty() ? 0 : shareTypes.front();
    later([picked, handler] { deliverShare(picked, handler); });
}

// Answers at once rather than through later(), reading the file at each call so that a change by
// another process is seen.
bool hasAuthorized(int shareType)
{
    const bool authorised = readAuthorised().count(shareType) != 0;
    note("has authorized " + std::to_string(shareType) + (authorised ? " yes" : " no"));
    return authorised;
}

void authorize(int shareType, const AuthHandler& handler)
{
    note("authorize " + std::to_string(shareType));
    later([shareType, handler] {
        // "succeed Ann Lee" is split into the outcome and the nickname "Ann Lee". Only the exact
        // word "succeed" authorises; any other outcome leaves the file and the observers alone.
        std::istringstream words(config("authorize", "succeed lyra"));
        std::string outcome, nickname;
        words >> outcome;
        std::getline(words, nickname);
        nickname = trim(nickname);
        const bool ok = outcome == "succeed";
        note("authorize " + std::to_string(shareType) + (ok ? " succeeded as " + nickname : " " + outcome));
        if (ok) {
            // Recorded before anyone is told, and the observers are told before the handler hears
            // the result.
            changeAuthorised([&](std::map<int, std::string>& authorised) { authorised[shareType] = nickname; });
            // Copied first: an observer may add observers.
            const std::vector<UserInfoObserver> list = observers();
            for (const UserInfoObserver& observer : list) {
                observer(shareType, nickname);
            }
        }
        if (handler) {
            handler(ok);
        }
    });
}

void getUserInfo(int shareType, const UserInfoHandler& handler)
{
    note("get user info " + std::to_string(shareType));
    later([shareType, handler] {
        const std::map<int, std::string> authorised = readAuthorised();
        const auto it = authorised.find(shareType);
        // Both conditions must hold: the query is configured as exactly "ok" and the platform is
        // in the list when the answer is due, so a cancelAuth() made after the request makes it
        // fail.
        const bool ok = config("userinfo", "ok") == "ok" && it != authorised.end();
        note("user info " + std::to_string(shareType) + (ok ? " " + it->second : std::string(" failed")));
        if (handler) {
            handler(ok, ok ? it->second : std::string());
        }
    });
}

void cancelAuth(int shareType)
{
    // Takes effect at once, so an authorize() still waiting for its answer can add the platform
    // again afterwards. The code is captured by value because a kept change may run after this
    // call returns. Cancelling a platform that is not listed removes nothing.
    changeAuthorised([shareType](std::map<int, std::string>& authorised) { authorised.erase(shareType); });
    note("cancel auth " + std::to_string(shareType));
}

} // namespace share_kit
