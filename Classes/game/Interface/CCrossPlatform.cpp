#include "game/Interface/CCrossPlatform.h"

#include "auto/lua_qorlin_auto.hpp"
#include "auto/lua_qorlin_manual.h"
#include "game/Global.h"
#include "network/CHttpLoginAndRegist.h"
#include "game/Interface/C91Interface.h"
#include "game/Interface/ChannelInterfaces.h"
#include "network/CHttpAppPay.h"
#include "network/InAppPurchaseManager.h"
#include "game/Interface/BridgeClasses.h"
#include "game/Interface/DeviceViewTree.h"
#include "game/Interface/InputViewController.h"
#include "util/CallLuaFun.h"
#include "services/CDeviceLocation.h"
#include "services/CLocalNotifications.h"
#include "update/CUpdateManager.h"
#include "platform/FileUtils.h"

#include "base/Log.h"
#include "platform/linux/MainScreen.h"
#include "platform/linux/PlatformTextRenderer.h"

#include <algorithm>
#include <memory>

#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

std::string CCrossPlatform::G_deviceName;
std::string CCrossPlatform::G_mac;
std::string CCrossPlatform::G_idfa;
std::string CCrossPlatform::G_idfv;
std::string CCrossPlatform::G_notitoken;

void CCrossPlatform::LoadGameConfig()
{
    lyra::LuaEngine* engine = lyra::LuaEngine::getInstance();
    lua_State* L = engine->getStack()->getState();
    register_all_qorlin(L);
    luaopen_lua_qorlin_manual(L);
    // The native classes the scripts reach by name through LuaObjcBridge.
    bridge_classes::RegisterAll();
    // Registration leaves its module tables behind; the scripts start from an empty stack.
    engine->getStack()->clean();
    // An update installation cut short by the end of the last run is finished before the
    // configuration script reads any installed file.
    CUpdateManager::GetSharedUpdateMan()->FinishInterruptedInstall();
    sGlobal()->RunLua("publicscript/gameconfig");
    CHttpLoginAndRegist::GetLARObj()->initAddress();
}

void CCrossPlatform::SetGDeviceName(const char* text)
{
    G_deviceName = text ? text : "";
}

void CCrossPlatform::SetGMac(const char* text)
{
    G_mac = text ? text : "";
}

void CCrossPlatform::SetGIDFA(const char* text)
{
    G_idfa = text ? text : "";
}

void CCrossPlatform::SetGIDFV(const char* text)
{
    G_idfv = text ? text : "";
}

void CCrossPlatform::SetGNotitoken(const char* text)
{
    G_notitoken = text ? text : "";
}

bool CCrossPlatform::bLoading = false;

namespace cross_platform_detail {

// The overlay's tags on the GL view.
constexpr int kMaskTag = 9999;
constexpr int kBoxTag = 102;
constexpr int kBackgroundTag = 101;
constexpr int kLabelTag = 100;

// The message's size in the overlay's font, unwrapped; the system font stands in when that
// font is not installed.
lyra::Size measureOverlayText(const std::string& text)
{
    std::shared_ptr<lyra::PlatformFont> font = lyra::PlatformTextRenderer::fontWithName("TimesNewRomanPSMT", 18);
    if (!font) {
        font = lyra::PlatformTextRenderer::systemFont(18);
    }
    lyra::PlatformTextLayout layout;
    if (!font || !lyra::PlatformTextRenderer::layout(text, *font, 0, 0, &layout)) {
        return lyra::Size(0, 0);
    }
    return lyra::Size(static_cast<float>(layout.width), static_cast<float>(layout.height));
}

} // namespace cross_platform_detail

void CCrossPlatform::StartLoading(std::string message)
{
    namespace cpd = cross_platform_detail;
    lyra::log("%s", "[vqe] start loading");
    if (bLoading) {
        return;
    }
    bLoading = true;
    const lyra::Rect screen = lyra::MainScreen::getBounds();
    const float W = screen.size.width;
    const float H = screen.size.height;
    float tw = 0.0f;
    float th = 0.0f;
    int BW = 56;
    if (!message.empty()) {
        const lyra::Size size = cpd::measureOverlayText(message);
        tw = size.width;
        th = size.height;
        BW = static_cast<int>(tw + 36 + 30);
    }
    const int BH = static_cast<int>(std::max(th, 36.0f)) + 10;

    auto indicator = std::make_shared<DeviceView>("indicator", lyra::Rect(10, static_cast<float>((BH - 36) / 2), 36, 36));
    indicator->animating = true;
    indicator->whiteText = true;

    auto mask = std::make_shared<DeviceView>("mask", lyra::Rect(0, 0, H, W));
    auto dimming = std::make_shared<DeviceView>("view", lyra::Rect(0, 0, H, W));
    dimming->alpha = 0.1f;
    mask->addSubview(dimming);

    auto box = std::make_shared<DeviceView>("view", lyra::Rect(0, 0, static_cast<float>(BW), static_cast<float>(BH)));
    box->addSubview(indicator);
    if (!message.empty()) {
        auto background = std::make_shared<DeviceView>("view", lyra::Rect(0, 0, static_cast<float>(BW), static_cast<float>(BH)));
        background->alpha = 0.3f;
        background->cornerRadius = 6.0f;
        background->clipsToBounds = true;
        background->tag = cpd::kBackgroundTag;
        auto label = std::make_shared<DeviceView>("label", lyra::Rect(56, (BH - th) * 0.5f, tw, th));
        label->text = message;
        label->fontName = "TimesNewRomanPSMT";
        label->fontSize = 18.0f;
        label->whiteText = true;
        label->tag = cpd::kLabelTag;
        box->addSubview(background);
        box->addSubview(label);
    }
    box->setCenter(mask->frame.size.width / 2, mask->frame.size.height / 2);
    box->tag = cpd::kBoxTag;
    mask->addSubview(box);
    mask->userInteractionEnabled = false;
    mask->setCenter(H / 2, W / 2);
    mask->tag = cpd::kMaskTag;
    device_view_tree::glView().addSubview(mask);
    CallLuaFun("showmasklayer", LUA_RETURN_NONE);
}

void CCrossPlatform::StartLoading()
{
    StartLoading(std::string());
}

void CCrossPlatform::StopLoading()
{
    lyra::log("%s", "[vqe] stop loading");
    if (!bLoading) {
        return;
    }
    bLoading = false;
    if (std::shared_ptr<DeviceView> mask = device_view_tree::glView().viewWithTag(cross_platform_detail::kMaskTag)) {
        mask->removeFromSuperview();
    }
    CallLuaFun("removemasklayer", LUA_RETURN_NONE);
}

void CCrossPlatform::OpenRegistDialog(const char* first, const char* second)
{
    CallLuaFun("Create_Login_Layer", LUA_RETURN_NONE, first, second, "true");
}

void CCrossPlatform::OpenLoginMsgDlg(std::string message)
{
    CallLuaFun("g_set_process_finish", LUA_RETURN_NONE);
    CallLuaFun("msg_confirm_dialog_regist_and_login", LUA_RETURN_NONE, message.c_str());
}

void CCrossPlatform::OpenRegistMsgDlg(std::string message)
{
    CallLuaFun("g_set_process_finish", LUA_RETURN_NONE);
    CallLuaFun("msg_confirm_dialog", LUA_RETURN_NONE, message.c_str());
}

void CCrossPlatform::OpenInputDialog(int, int limit, const char* luaFunctionName, const char* title)
{
    InputViewController::CreateInputDlg(luaFunctionName ? luaFunctionName : "", limit, title ? title : "");
}

void CCrossPlatform::SDKinit91() { C91Interface::GetShared91Interface()->Init91(); }
void CCrossPlatform::AccountLogin91() { C91Interface::GetShared91Interface()->Login91(); }
void CCrossPlatform::AccountLogin91Nd() { C91Interface::GetShared91Interface()->Logout91(); }
void CCrossPlatform::AccountMan91() { C91Interface::GetShared91Interface()->AccountMan91(); }
void CCrossPlatform::Open91Center() { C91Interface::GetShared91Interface()->Enter91Center(); }
void CCrossPlatform::Open91BBS() { C91Interface::GetShared91Interface()->Enter91BBS(); }
void CCrossPlatform::OpenUserFeedBack() { C91Interface::GetShared91Interface()->EnterUserFeedBack(); }
void CCrossPlatform::ShowToolBar(bool show) { C91Interface::GetShared91Interface()->ShowToolBar(show); }
void CCrossPlatform::TopUp91(std::string a, std::string b, std::string c, int d, int e, int f, std::string g)
{
    C91Interface::GetShared91Interface()->TopUp91(a, b, c, d, e, f, g);
}
bool CCrossPlatform::Is91OpenPlatform() { return CallLuaFun("G_Is91Platform", LUA_RETURN_BOOL).b; }
bool CCrossPlatform::IsAppStoreOpenPlatform() { return CallLuaFun("G_IsAPPStorePlatform", LUA_RETURN_BOOL).b; }
void CCrossPlatform::SDKinitPP() { CPPInterface::GetSharedPPInterface()->InitPP(); }
void CCrossPlatform::AccountLoginPP() { CPPInterface::GetSharedPPInterface()->LoginPP(); }
void CCrossPlatform::OpenPPCenter() { CPPInterface::GetSharedPPInterface()->OpenPPCenter(); }
void CCrossPlatform::TopUpPP(std::string billNo, std::string billTitle, float price, std::string roleId)
{
    CPPInterface::GetSharedPPInterface()->TopUpPP(billNo, billTitle, price, roleId);
}
void CCrossPlatform::SDKinitAS() { CASInterface::GetSharedASInterface()->InitSdk(); }
void CCrossPlatform::LoginAS() { CASInterface::GetSharedASInterface()->Login(); }
void CCrossPlatform::LogoutAS() { CASInterface::GetSharedASInterface()->Logout(); }
void CCrossPlatform::UserCenterAS() { CASInterface::GetSharedASInterface()->UserCenter(); }
void CCrossPlatform::AccountLoginKAKAO() { CKAKAOInterface::GetSharedKAKAOInterface()->Login(); }
void CCrossPlatform::LogoutKAKAO() { CKAKAOInterface::GetSharedKAKAOInterface()->LogOut(); }
void CCrossPlatform::TopUpKAKAO(std::string product) { CKAKAOInterface::GetSharedKAKAOInterface()->TopUp(product); }
void CCrossPlatform::AccountLoginJY() { CJYInterface::GetSharedJYInterface()->Login(); }
void CCrossPlatform::AccountManJY() { CJYInterface::GetSharedJYInterface()->Login(); }
void CCrossPlatform::OpenJYCenter() { CJYInterface::GetSharedJYInterface()->Login(); }
void CCrossPlatform::ShowHello() { CJYInterface::GetSharedJYInterface()->ShowHello(); }
void CCrossPlatform::TopUpJY(std::string a, std::string b, std::string c, int d, int e, int f, std::string g)
{
    CJYInterface::GetSharedJYInterface()->TopUp(a, b, c, d, e, f, g);
}
void CCrossPlatform::AccountLoginYD() { CYDInterface::GetSharedYDInterface()->Login(); }
bool CCrossPlatform::IsYDLogin() { return CYDInterface::GetSharedYDInterface()->GetLoginState(); }
void CCrossPlatform::OpenYDCenter() { CYDInterface::GetSharedYDInterface()->EnterCenter(); }
void CCrossPlatform::SetServerInfo(std::string a, std::string b) { CYDInterface::GetSharedYDInterface()->SetServerInfo(a, b); }
void CCrossPlatform::SetRoleInfo(std::string a, std::string b) { CYDInterface::GetSharedYDInterface()->SetRoleInfo(a, b); }
void CCrossPlatform::TopUpYD(std::string product) { CYDInterface::GetSharedYDInterface()->TopUp(product); }
void CCrossPlatform::ShowWinAD() { CYDInterface::GetSharedYDInterface()->ShowWinAD(); }

void CCrossPlatform::TopUpAppStore(std::string serial, std::string productId, std::string serverName)
{
    InAppPurchaseManager::GetPurchaseMan()->getProductInfo(serial, productId, serverName);
}

void CCrossPlatform::RestorAppPayRequest(std::string serial, std::string server, std::string user, std::string verify,
                                         std::string receipt)
{
    CHttpAppPay::GetHttpAppPay()->sendAppPayRequest(serial, server, user, verify, receipt);
}

void CCrossPlatform::CheckUpdate(bool checkByStartGame)
{
    CUpdateManager::GetSharedUpdateMan()->DownLoadConfigFiles(checkByStartGame);
}

bool CCrossPlatform::HadUpdated()
{
    return CUpdateManager::GetSharedUpdateMan()->GetHadUpdated();
}

bool CCrossPlatform::IsFileExist(std::string name)
{
    const std::string path = lyra::FileUtils::getInstance()->fullPathForFilename(name);
    return CUpdateManager::GetSharedUpdateMan()->IsFileExist(path);
}

void CCrossPlatform::WriteLuaLog(const char* text)
{
    if (text) {
        sGlobal()->WriteErrorLog(text);
    }
    sGlobal()->WriteLuaCallStack(nullptr);
}

void CCrossPlatform::SetNotifications(int id, std::string message, std::string timeText)
{
    CLocalNotifications::GetSharedLocalNotifi()->SetNotifications(id, message, timeText);
}

void CCrossPlatform::CancelNotifications(int id)
{
    CLocalNotifications::GetSharedLocalNotifi()->CancelNotiifications(id);
}

void CCrossPlatform::ClearIconBadegNumber()
{
    CLocalNotifications::GetSharedLocalNotifi()->ClearIconBadegNmber();
}

void CCrossPlatform::ClearAllNotifi()
{
    CLocalNotifications::GetSharedLocalNotifi()->ClearAllNotifi();
}

void CCrossPlatform::RequestLocation(std::string functionName)
{
    CDeviceLocation::GetInstance()->LocationRequest(functionName);
}

std::string CCrossPlatform::GetLocation_city()
{
    return CDeviceLocation::GetInstance()->GetCityName();
}
