#include "game/Interface/ChannelInterfaces.h"

#include "game/Interface/CCrossPlatform.h"
#include "game/Interface/PPKit.h"
#include "network/ScriptText.h"

// Deployment data of our own: 32 hexadecimal digits.
const char* const CPPInterface::kDefaultAppKey = "5f0c2a9e71b84d36a0e9c4b7d2f1386e";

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
    ResetUser();
    kit.setDelegate(this);
    kit.checkGameUpdate();
    IsInit = true;
}

void CPPInterface::LoginPP()
{
    PPKit& kit = PPKit::shared();
    if (kit.loginState() == 1 && !tokeyStr.empty()) {
        const std::string token = tokeyStr;
        script_text::callNoResult("LoginFrame_PP_login", "", "", token.c_str());
        tokeyStr.clear();
        LuaBtnClick = false;
        return;
    }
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
    if (price >= 2147483647.0f) {
        amount = 2147483647;
    } else if (price <= -2147483648.0f) {
        amount = -2147483647 - 1;
    } else if (price == price) {
        amount = static_cast<int>(price);
    }
    PPKit::shared().exchangeGoods(amount, billNo, billTitle, roleId, 0);
}

void CPPInterface::ResetUser()
{
    userName.clear();
    tokeyStr.clear();
    userID = 0;
    sessionId = 0;
}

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
    const std::string u = uin, n = nickname, s = session;
    script_text::callNoResult("LoginFrame_YD_login", u.c_str(), n.c_str(), s.c_str());
    LuaBtnClick = true;
}

CJYInterface* CJYInterface::GetSharedJYInterface()
{
    static CJYInterface* shared = new CJYInterface();
    return shared;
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
