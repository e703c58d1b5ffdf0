// Our stand-in for the social-sharing kit and its WeChat connector: it keeps what the game
// registers, shows no views (the share views and the authorisation are logged), and answers
// through the callbacks the sharing interface gives it.
//
// What it answers is set by "sharekit/sharekit.conf" in the writable directory, read at every
// call ("key = value" lines, '#' starts a comment):
//     share = succeed | cancel | fail CODE DESCRIPTION
//                                      how the next shares end (default succeed)
//     authorize = succeed NICKNAME | fail | cancel
//                                      how an authorisation ends (default: succeed as "lyra")
//     userinfo = ok | fail             the user-information query (default ok)
// The platforms the player authorised (code and nickname) are kept in "sharekit/auth.txt",
// so an authorisation outlives the run as on the device. Every call is logged ("[share] ...",
// and one line each in "sharekit/sharekit.log").
//
// Results come from the scheduler, on a later main-loop tick than the call. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace share_kit {

// The kit's share states.
enum ShareState
{
    SSResponseStateBegan = 0,
    SSResponseStateSuccess = 1,
    SSResponseStateFail = 2,
    SSResponseStateCancel = 3,
};

// The kit's platform codes the game uses.
constexpr int ShareTypeSinaWeibo = 1;
constexpr int ShareTypeWeixiSession = 22;
constexpr int ShareTypeWeixiTimeline = 23;

struct Content
{
    std::string message;
    std::string defaultText;
    std::string imagePath;
    std::string title;
    std::string url;
    std::string description;
    // "picture" or "text".
    std::string mediaKind;
};

struct ShareResult
{
    int state = SSResponseStateBegan;
    int errorCode = 0;
    std::string errorDescription;
};

using ShareHandler = std::function<void(int shareType, const ShareResult& result)>;
// An authorisation's end (true: authorised) and a user-information query's (with the
// nickname).
using AuthHandler = std::function<void(bool authorised)>;
using UserInfoHandler = std::function<void(bool ok, const std::string& nickname)>;
// The user-information-update notification: platform code and the user's nickname.
using UserInfoObserver = std::function<void(int shareType, const std::string& nickname)>;

void registerApp(const std::string& appKey);
void convertUrlEnabled(bool on);
void connectSinaWeibo(const std::string& appKey, const std::string& appSecret, const std::string& redirectUri);
void connectWeChat(const std::string& appId);
void addUserInfoUpdateObserver(const UserInfoObserver& observer);
void setInterfaceOrientationMask(int mask);

// The share view for one platform code; the handler hears the result.
void showShareView(int shareType, const Content& content, const ShareHandler& handler);
// The choice sheet over several codes; the player's pick is the first code.
void showShareActionSheet(const std::vector<int>& shareTypes, const Content& content, const ShareHandler& handler);

bool hasAuthorized(int shareType);
void authorize(int shareType, const AuthHandler& handler);
void getUserInfo(int shareType, const UserInfoHandler& handler);
void cancelAuth(int shareType);

// "<writable>/sharekit/".
std::string Folder();
// The calls of this process, oldest first (tests).
const std::vector<std::string>& Calls();
void ClearCalls();
// Forgets the observers and the registration of this process (tests); the files stay.
void ResetForTesting();

} // namespace share_kit
