/*
 * Connects several platform kits with the game's Lua scripts through one shared object for each.
 * CPPInterface configures its kit from script settings, makes itself the kit's delegate and turns
 * the callbacks into script calls or log lines. InitPP has to run first, since it sets the
 * delegate. The login token is that class's main shared state: it is stored, handed to the login
 * script and cleared again. The other classes pass on or clear session texts, read a hardware
 * address, keep tokens in the user defaults or log payment results.
 */
#include "game/Interface/ChannelInterfaces.h"

#include "game/Interface/CCrossPlatform.h"
#include "game/Interface/PPKit.h"
#include "network/ScriptText.h"

#include "base/Log.h"
#include "base/UserDefault.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>

// Deployment data of our own: 32 hexadecimal digits.
const char* const CPPInterface::kDefaultAppKey = "5f9dab2e0ac4d48640645e978d9b6d4f";

// Never deleted, which matters because InitPP gives the kit a raw pointer to this object.
CPPInterface* CPPInterface::GetSharedPPInterface()
{
    static CPPInterface* shared = new CPPInterface();
    return shared;
}

void CPPInterface::InitPP()
{
    const std::string appIdText = script_text::callOrEmpty("G_GetConfig", "appid");
    int appId = kDefaultAppId;
    if (!appIdText.empty()) {
        // Reads the leading digits and stops at the first other character: "12ab" gives 12 and
        // "abc" gives 0. The default id serves only when the setting is empty.
        long long value = 0;
        for (char c : appIdText) {
            if (c < '0' || c > '9' || value > 214748364) {
                break;
            }
            value = value * 10 + (c - '0');
        }
        appId = static_cast<int>(value);
    }
    const std::string appKeyText = script_text::callOrEmpty("G_GetConfig", "appkey");
    const std::string appKey = appKeyText.empty() ? std::string(kDefaultAppKey) : appKeyText;
    PPKit& kit = PPKit::shared();
    kit.setAppIdAndKey(appId, appKey);
    kit.setLogData(false);
    kit.setRechargeAmount(10);
    kit.setLongComet(true);
    kit.setLogoutGoesToLogin(true);
    kit.setIsOpenRecharge(true);
    // The old user is cleared before the delegate is set, so nothing a callback delivers is wiped
    // here. The delegate in turn precedes the update check, so that callbacks caused by the check
    // have a receiver.
    ResetUser();
    kit.setDelegate(this);
    kit.checkGameUpdate();
    IsInit = true;
}

// A token still waiting while the kit is logged in is sent to the scripts once and then cleared,
// with no view shown. In any other case the login view opens, and the token arrives through
// ppLoginStrCallBack.
void CPPInterface::LoginPP()
{
    PPKit& kit = PPKit::shared();
    if (kit.loginState() == 1 && !tokeyStr.empty()) {
        // A copy, so the script's argument stays valid if the script itself calls something that
        // clears tokeyStr, such as OpenLoginDlg.
        const std::string token = tokeyStr;
        script_text::callNoResult("LoginFrame_PP_login", "", "", token.c_str());
        tokeyStr.clear();
        LuaBtnClick = false;
        return;
    }
    // Set before the view opens because ppLoginStrCallBack resets it; in the other order an
    // immediate callback would leave it true.
    LuaBtnClick = true;
    kit.showLoginView();
}

void CPPInterface::OpenPPCenter()
{
    PPKit::shared().showCenter();
}

void CPPInterface::TopUpPP(const std::string& billNo, const std::string& billTitle, float price,
                           const std::string& roleId)
{
    CCrossPlatform::StopLoading();
    // The fraction is dropped; prices beyond the integers are held at their ends.
    int amount = 0;
    // The range is tested before the cast, since converting a float that does not fit into an int
    // is undefined. As a float this limit rounds up to 2147483648, so the test catches exactly the
    // values that are too large; the next lower float, 2147483520, still fits.
    if (price >= 2147483647.0f) {
        amount = 2147483647;
    } else if (price <= -2147483648.0f) {
        // Written as a difference because 2147483648 is too large for an int literal.
        amount = -2147483647 - 1;
    } else if (price == price) {
        // NaN does not equal itself and so never gets here; its amount stays 0. The cast rounds
        // towards zero: 12.99 gives 12 and -3.7 gives -3.
        amount = static_cast<int>(price);
    }
    PPKit::shared().exchangeGoods(amount, billNo, billTitle, roleId, 0);
}

// Clears the token together with the logout, so that LoginPP cannot send the one from the ended
// session.
void CPPInterface::OpenLoginDlg()
{
    PPKit::shared().logout();
    tokeyStr.clear();
}

void CPPInterface::AlixPayResult(const std::string& url)
{
    PPKit::shared().alixPayResult(url);
}

// Uses the low byte only, without a leading zero: 10 gives "a", 255 and -1 give "ff", 256 gives
// "0". The mask also keeps the text to two digits, which the buffer holds easily.
std::string CPPInterface::IntToHexStr(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value) & 0xffu);
    return text;
}

// Gives two digits for each byte, leading zero included, so the bytes 10 and 255 become "0aff". A
// null pointer or a count of zero or less gives an empty text.
std::string CPPInterface::CharAryToHexStr(const unsigned char* bytes, int count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; bytes && i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xf];
    }
    return text;
}

void CPPInterface::ppLogOffCallBack()
{
    lyra::log("%s", "注销的回调");
    script_text::callNoResult("G_log_out");
}

// The page number is only logged: whichever page view closes, the scripts are told that the login
// failed.
void CPPInterface::ppClosePageViewCallBack(int page)
{
    lyra::log("当前关闭的VIEW页面回调是%d", page);
    script_text::callNoResult("LoginFrame_LoginFailed");
}

void CPPInterface::ppCloseWebViewCallBack(int page)
{
    lyra::log("当前关闭的WEB页面回调是%d", page);
    script_text::callNoResult("LoginFrame_LoginFailed");
}

void CPPInterface::ppPayResultCallBack(int code)
{
    // The index is the result code, and slot 0 is null because 0 means success and is handled
    // earlier. A text added at the end also needs the upper bound of 12 below raised.
    static const char* const failures[] = {
        nullptr,
        "该用户禁止访问",
        "该用户不存在",
        "必选参数丢失",
        "PP币余额不足",
        "该游戏数据不存在",
        "开发者数据不存在",
        "该区数据不存在",
        "系统错误",
        "购买失败",
        "连接开发商服务器失败，请联系PP助手客服：support@lyra.local",
        "开发商服务器未处理该订单，请联系PP助手客服：support@lyra.local",
        "用户中途取消",
    };
    if (code == 0) {
        lyra::log("%s", "购买成功回调");
        lyra::log("%s", "发放道具吧");
    } else if (code >= 1 && code <= 12) {
        lyra::log("%s", "购买失败回调");
        lyra::log("%s", failures[code]);
    } else if (code == 88) {
        lyra::log("%s", "购买失败回调");
        lyra::log("%s", "非法访问，可能用户已经下线");
    } else {
        // Both lines showed a null text; the code is what tells such a result apart.
        lyra::log("%s", "(null)");
        lyra::log("(null) %d", code);
    }
}

// StopLoading runs whatever the code is, so a failed exchange ends the loading state too.
void CPPInterface::payResultCallBack(int code)
{
    lyra::log("兑换的回调%d", code);
    CCrossPlatform::StopLoading();
}

// LuaBtnClick is not part of the user data and keeps its value.
void CPPInterface::ResetUser()
{
    userName.clear();
    tokeyStr.clear();
    userID = 0;
    sessionId = 0;
}

// The token is stored only for the length of the script call. A LoginPP made from inside that
// script can still find it, while a later one finds it empty and opens the login view.
void CPPInterface::ppLoginStrCallBack(const std::string& token)
{
    tokeyStr = token;
    const std::string copy = token;
    script_text::callNoResult("LoginFrame_PP_login", "", "", copy.c_str());
    userName.clear();
    tokeyStr.clear();
    LuaBtnClick = false;
}

CYDInterface* CYDInterface::GetSharedYDInterface()
{
    static CYDInterface* shared = new CYDInterface();
    return shared;
}

void CYDInterface::Login()
{
    // Copies, so that a ResetSession made from inside the script cannot change the arguments
    // during the call.
    const std::string u = uin, n = nickname, s = session;
    script_text::callNoResult("LoginFrame_YD_login", u.c_str(), n.c_str(), s.c_str());
    LuaBtnClick = true;
}

void CYDInterface::ResetSession()
{
    uin.clear();
    nickname.clear();
    session.clear();
}

// Gives the address of "en0" as twelve upper-case hexadecimal digits without separators, for
// example "02005E100001". The caller owns the array and must release it with delete[]. Each
// failure prints a message and returns null.
char* CYDInterface::macaddress()
{
    if (if_nametoindex("en0") == 0) {
        std::printf("Error: if_nametoindex error\n");
        std::fflush(stdout);
        return nullptr;
    }
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        std::printf("Error: sysctl, take 1\n");
        std::fflush(stdout);
        return nullptr;
    }
    const unsigned char* address = nullptr;
    for (struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface can be listed once for each address family, and only the AF_PACKET entry
        // carries the hardware address. An entry may have no address at all, so that is tested
        // before the family is read.
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_PACKET && std::strcmp(entry->ifa_name, "en0") == 0) {
            const auto* link = reinterpret_cast<const struct sockaddr_ll*>(entry->ifa_addr);
            if (link->sll_halen == 6) {
                // Points into the list, which is why the list is freed only after the text has
                // been formatted.
                address = link->sll_addr;
            }
            break;
        }
    }
    char* text = nullptr;
    if (!address) {
        std::printf("Error: sysctl, take 2\n");
        std::fflush(stdout);
    } else {
        // Twelve digits and the terminator. The nothrow form returns null instead of throwing, so
        // the list is still freed when memory runs out.
        text = new (std::nothrow) char[13];
        if (!text) {
            std::printf("Could not allocate memory. error!\n");
            std::fflush(stdout);
        } else {
            std::snprintf(text, 13, "%02X%02X%02X%02X%02X%02X", address[0], address[1], address[2], address[3],
                          address[4], address[5]);
        }
    }
    freeifaddrs(list);
    return text;
}

CJYInterface* CJYInterface::GetSharedJYInterface()
{
    static CJYInterface* shared = new CJYInterface();
    return shared;
}

void CJYInterface::ResetSession()
{
    uin.clear();
    nickname.clear();
    session.clear();
}

CKAKAOInterface* CKAKAOInterface::GetSharedKAKAOInterface()
{
    static CKAKAOInterface* shared = new CKAKAOInterface();
    return shared;
}

CASInterface* CASInterface::GetSharedASInterface()
{
    static CASInterface* shared = new CASInterface();
    return shared;
}

// Read from the user defaults on each call and not held in the object, so the key here must stay
// the same as in setAccessToken.
std::string CKAKAOInterface::accessToken() const
{
    return lyra::UserDefault::getInstance()->getStringForKey("accessToken");
}

void CKAKAOInterface::setAccessToken(const std::string& token)
{
    lyra::UserDefault::getInstance()->setStringForKey("accessToken", token);
}

std::string CKAKAOInterface::refreshToken() const
{
    return lyra::UserDefault::getInstance()->getStringForKey("refreshToken");
}

// Kept under a key of its own, so replacing one token leaves the other alone.
void CKAKAOInterface::setRefreshToken(const std::string& token)
{
    lyra::UserDefault::getInstance()->setStringForKey("refreshToken", token);
}

// Only logs the result. An unlisted code returns early, because the text would still be null when
// it reached the %s.
void CASInterface::asAlixPayResultCallBack(int code)
{
    const char* what = nullptr;
    switch (code) {
    case 9000: what = "订单支付成功"; break;
    case 8000: what = "正在处理"; break;
    case 4000: what = "订单支付失败"; break;
    case 6001: what = "用户中途取消"; break;
    case 6002: what = "网络连接出错"; break;
    default: return;
    }
    lyra::log("支付宝的回调 - %s : %d", what, code);
}

// The match is exact and case-sensitive; any other result leaves no log line.
void CASInterface::asUPPayPluginResultCallBack(const std::string& result)
{
    if (result == "success") {
        lyra::log("银联支付的回调 - 支付成功 : %s", result.c_str());
    } else if (result == "fail") {
        lyra::log("银联支付的回调 - 支付失败 : %s", result.c_str());
    } else if (result == "cancel") {
        lyra::log("银联支付的回调 - 用户取消支付 : %s", result.c_str());
    }
}

void CASInterface::asClosedCenterViewCallBack()
{
    lyra::log("%s", "关闭用户中心的回调");
}

CTBTInterface* CTBTInterface::GetSharedTBTInterface()
{
    static CTBTInterface* shared = new CTBTInterface();
    return shared;
}
