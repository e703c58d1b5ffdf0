/*
 * Turns static calls into calls on shared service objects, named Lua functions, device views and
 * analytics reports. LoadGameConfig registers the script bindings before it runs the configuration
 * script, whose answers the platform checks later ask for. Little is kept between calls: five
 * identity texts that GetDevicesSoleID hashes, the overlay flag with the last loading id, and the
 * analytics account pointer. The overlay and the web page are not held here; they are added to the
 * GL view and found again by tag. The cipher and the analytics methods share the small helpers in
 * cross_platform_detail.
 */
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
#include "platform/linux/PlatformTextRenderer.h"

#include "base/Director.h"
#include "crypto/CDes.h"
#include "crypto/MD5.h"
#include "game/Interface/CShareInterface.h"
#include "platform/GLView.h"
#include "platform/LYFileLog.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/LYEAGLView.h"
#include "renderer/TextureCache.h"
#include "services/AnalyticsClients.h"
#include "services/DeviceStandIns.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

// These five start empty and are filled by the setters below. GetDevicesSoleID reads them at call
// time, so an identity asked for before a setter has run differs from one asked for afterwards.
std::string CCrossPlatform::G_deviceName;
std::string CCrossPlatform::G_mac;
std::string CCrossPlatform::G_idfa;
std::string CCrossPlatform::G_idfv;
std::string CCrossPlatform::G_notitoken;

void CCrossPlatform::LoadGameConfig()
{
    lyra::LuaEngine* engine = lyra::LuaEngine::getInstance();
    lua_State* L = engine->getStack()->getState();
    // Both sets of bindings go into the engine's Lua state before a script runs in it, so that the
    // configuration script already finds the native classes and functions.
    register_all_qorlin(L);
    luaopen_lua_qorlin_manual(L);
    // The native classes the scripts reach by name through LuaObjcBridge.
    bridge_classes::RegisterAll();
    // Registration leaves its module tables behind; the scripts start from an empty stack.
    engine->getStack()->clean();
    // An update installation cut short by the end of the last run is finished before the
    // configuration script reads any installed file.
    CUpdateManager::GetSharedUpdateMan()->FinishInterruptedInstall();
    // Comes after the bindings, the stack clean-up and the unfinished installation, because the
    // script starts from all three. The server addresses are set up after it, so keep initAddress
    // behind this call.
    sGlobal()->RunLua("publicscript/gameconfig");
    CHttpLoginAndRegist::GetLARObj()->initAddress();
}

void CCrossPlatform::SetGDeviceName(std::string text)
{
    // The parameter is already the setter's own copy, so it can be moved from without touching the
    // caller's string. The other identity setters do the same.
    G_deviceName = std::move(text);
}

void CCrossPlatform::SetGMac(std::string text)
{
    G_mac = std::move(text);
}

void CCrossPlatform::SetGIDFA(std::string text)
{
    G_idfa = std::move(text);
}

void CCrossPlatform::SetGIDFV(std::string text)
{
    G_idfv = std::move(text);
}

void CCrossPlatform::SetGNotitoken(std::string text)
{
    G_notitoken = std::move(text);
}

// Guards both directions: StartLoading returns early while this is true, StopLoading while it is
// false. That keeps the mask view and the showmasklayer and removemasklayer script calls in pairs.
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
    // Must name the same font and size as the label built in StartLoading, otherwise the box is
    // sized for different text than the one it shows.
    std::shared_ptr<lyra::PlatformFont> font = lyra::PlatformTextRenderer::fontWithName("TimesNewRomanPSMT", 18);
    if (!font) {
        font = lyra::PlatformTextRenderer::systemFont(18);
    }
    lyra::PlatformTextLayout layout;
    // The two zeros are the width and height limits, meaning none, so a long message stays on one
    // line. Without a font or a layout the size is 0 by 0, and StartLoading still builds a box
    // from it.
    if (!font || !lyra::PlatformTextRenderer::layout(text, *font, 0, 0, &layout)) {
        return lyra::Size(0, 0);
    }
    return lyra::Size(static_cast<float>(layout.width), static_cast<float>(layout.height));
}

} // namespace cross_platform_detail

// Builds the overlay as a tree: the mask holds a dimming view and a centred box, and the box holds
// the indicator and, for a message, a background and a label. The GL view takes the mask, and the
// script side is told last, when the mask is already in place.
void CCrossPlatform::StartLoading(std::string message)
{
    namespace cpd = cross_platform_detail;
    lyra::log("%s", "[vqe] start loading");
    // Starts are not counted. A second start while the overlay is up keeps the first message and
    // makes no script call, and a single StopLoading then closes the overlay for both.
    if (bLoading) {
        return;
    }
    bLoading = true;
    // Laid out in the screen's own orientation, over all of it.
    const lyra::Size screen = device_view_tree::viewBounds();
    const float W = screen.width;
    const float H = screen.height;
    float tw = 0.0f;
    float th = 0.0f;
    // The width without a message: a 36-point indicator with 10 points on either side.
    int BW = 56;
    if (!message.empty()) {
        const lyra::Size size = cpd::measureOverlayText(message);
        tw = size.width;
        th = size.height;
        // The 66 points added to the text are the 56 in front of the label (10, the indicator's
        // 36, 10) and 10 behind it. A text 100 wide gives 166: the label runs from 56 to 156 and
        // leaves 10 at the right.
        BW = static_cast<int>(tw + 36 + 30);
    }
    // The box is never lower than the indicator plus 10. A text 21 high gives 36 + 10 = 46, and
    // one 50 high gives 60.
    const int BH = static_cast<int>(std::max(th, 36.0f)) + 10;

    // Centred vertically with integer division, so an odd remainder is rounded down to a whole
    // point: a height of 46 puts the indicator at 5, and 51 puts it at 7.
    auto indicator = std::make_shared<DeviceView>("indicator", lyra::Rect(10, static_cast<float>((BH - 36) / 2), 36, 36));
    indicator->animating = true;
    indicator->whiteText = true;

    auto mask = std::make_shared<DeviceView>("mask", lyra::Rect(0, 0, W, H));
    auto dimming = std::make_shared<DeviceView>("view", lyra::Rect(0, 0, W, H));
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
        // The left edge of 56 matches the 56 counted into BW, so change the two together.
        // Vertically the label is centred in floating point: a text 21 high in a box 46 high
        // starts at 12.5.
        auto label = std::make_shared<DeviceView>("label", lyra::Rect(56, (BH - th) * 0.5f, tw, th));
        label->text = message;
        label->fontName = "TimesNewRomanPSMT";
        label->fontSize = 18.0f;
        label->whiteText = true;
        label->tag = cpd::kLabelTag;
        box->addSubview(background);
        box->addSubview(label);
    }
    // The box was made at the origin just to give it a size; this moves it to the middle. On a
    // 1024 by 768 screen a box of 166 by 46 ends up with its corner at (429, 361).
    box->setCenter(mask->frame.size.width / 2, mask->frame.size.height / 2);
    box->tag = cpd::kBoxTag;
    mask->addSubview(box);
    mask->userInteractionEnabled = false;
    mask->setCenter(W / 2, H / 2);
    // This tag is the link to StopLoading, which has no pointer to the mask and looks it up on the
    // GL view by the same constant.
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
    // The mask may already be gone from the GL view. The flag has been cleared by then and the
    // script call below is still made, so the next StartLoading works as usual.
    if (std::shared_ptr<DeviceView> mask = device_view_tree::glView().viewWithTag(cross_platform_detail::kMaskTag)) {
        mask->removeFromSuperview();
    }
    CallLuaFun("removemasklayer", LUA_RETURN_NONE);
}

void CCrossPlatform::OpenRegistDialog(const char* first, const char* second)
{
    // The same Lua function as OpenLoginDialog; the third argument is what asks for registration.
    // It is the text "true", not a Lua boolean.
    CallLuaFun("Create_Login_Layer", LUA_RETURN_NONE, first, second, "true");
}

void CCrossPlatform::OpenLoginMsgDlg(std::string message)
{
    // The script's process flag is finished before the dialog is asked for; OpenRegistMsgDlg keeps
    // the same order and differs in the dialog function it calls.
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
    // Null names and titles become empty texts before they are passed on, so the dialog is not
    // handed a null pointer for either.
    InputViewController::CreateInputDlg(luaFunctionName ? luaFunctionName : "", limit, title ? title : "");
}

// The shared object is fetched at each call rather than kept here. For the 91 channel the methods
// called have empty bodies, so these forwards compile and run but change nothing.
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
// The answer is the boolean member of the Lua call's result, asked for anew each time. It depends
// on the script having defined the function, so ask after LoadGameConfig.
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
    // The purchase begins as a request for the product's information; this method answers nothing,
    // so the caller learns no outcome from it.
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
    // The name is resolved through the engine's file lookup first, and the update manager is then
    // asked about the resolved path, not about the name as given.
    const std::string path = lyra::FileUtils::getInstance()->fullPathForFilename(name);
    return CUpdateManager::GetSharedUpdateMan()->IsFileExist(path);
}

void CCrossPlatform::WriteLuaLog(const char* text)
{
    // Null skips the message but not the call stack, so a script can log just where it is.
    if (text) {
        sGlobal()->WriteErrorLog(text);
    }
    sGlobal()->WriteLuaCallStack(nullptr);
}

void CCrossPlatform::SetNotifications(int id, std::string message, std::string timeText)
{
    // The id is the handle for CancelNotifications. The time goes on as text and is not checked
    // here.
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

// Fifteen letters and the terminating zero fill the array exactly. desRun passes a length of 15,
// so the terminator is not part of the key; a key of another length needs the array size and that
// number changed with it.
const char CCrossPlatform::keyStr[16] = "LYRAQORLINDESKY";

namespace cross_platform_detail {

// The id given to the last StartIdxLoading.
std::string g_loadingId;
// The game-analytics account, once TDGA_setAccount has set one.
analytics::TDGAccount* gTDGAaccount = nullptr;

// Shared by OpenWebPage, which sets it, and CloaseWebPage, which looks the view up by it. It has
// to differ from the overlay's tags, as both live under the same GL view.
constexpr int kWebViewTag = 1001;
constexpr int kEngineVersion = 30;

// Building a std::string from a null pointer is undefined, and the scripts may leave arguments
// out. The analytics methods therefore pass their C strings through here, and null becomes the
// empty text.
std::string text(const char* value)
{
    return value ? std::string(value) : std::string();
}

// False for null and for the empty text alike. Used where an empty value should be left out or
// stop the report, whereas text() would let it through as an empty word.
bool present(const char* value)
{
    return value != nullptr && value[0] != '\0';
}

// The usage-analytics attributes: (value, key) pairs, all three when the third is whole,
// else the first two when the second is, else the first; none otherwise.
bool attributes(const char* s1, const char* s2, const char* s3, const char* s4, const char* s5, const char* s6,
                analytics::Attributes* out)
{
    int pairs = 0;
    // The last pair is tested first, and the earlier ones are then taken without a test of their
    // own. With pairs one and three given and two null, the count is 3 and the middle pair enters
    // as an empty key with an empty value.
    if (s5 && s6) {
        pairs = 3;
    } else if (s3 && s4) {
        pairs = 2;
    } else if (s1 && s2) {
        pairs = 1;
    }
    // Values sit at the odd positions and keys at the even ones, so the arguments "5", "level"
    // become level=5. A key given twice keeps the later value.
    const char* values[] = {s1, s3, s5};
    const char* keys[] = {s2, s4, s6};
    for (int i = 0; i < pairs; ++i) {
        (*out)[text(keys[i])] = text(values[i]);
    }
    // False tells the caller that no complete pair was given; the event methods then send no
    // report at all.
    return pairs > 0;
}

std::string describe(const analytics::Attributes& attributes)
{
    std::string out;
    for (const auto& entry : attributes) {
        // The comma is put in front of each entry except the first, so two entries read {a=1,b=2}
        // and an empty set reads {}.
        out += (out.empty() ? "" : ",") + entry.first + "=" + entry.second;
    }
    return "{" + out + "}";
}

std::string number(double value)
{
    char buffer[64];
    // The %g format keeps six significant digits and drops trailing zeros: 100.0 gives 100, 9.99
    // stays 9.99, and 1234567 gives 1.23457e+06. Amounts in the reports are therefore for reading,
    // not for exact sums.
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Runs the cipher in either direction for DESEncrypt and DESDecipher. For 10 input bytes the
// buffers take (10 + 7) / 8 * 8 + 8 = 24 bytes, two blocks and one spare; for an empty input they
// take 8.
std::string desRun(const std::string& input, bool decipher)
{
    // Sized from the input: whole blocks and at least one zero byte behind them.
    std::vector<char> output((input.size() + 7) / 8 * 8 + 8, '\0');
    // The input is copied into a zero-filled buffer as long as the output, so a last block that is
    // not full is completed with zeros and reading up to the block's end stays inside the buffer.
    std::vector<char> padded(output.size(), '\0');
    std::copy(input.begin(), input.end(), padded.begin());
    // The length passed is that of the real input, not of the padded buffer.
    CDes::DES_Act(output.data(), padded.data(), static_cast<long>(input.size()), CCrossPlatform::keyStr, 15,
                  decipher);
    // Read as a C string, which relies on the spare zero block at the end of the output to stop.
    return std::string(output.data());
}

} // namespace cross_platform_detail

// The order of the parts is fixed: changing it, or setting one of the five texts to something
// else, gives the device a different identity. Texts not yet set count as empty.
std::string CCrossPlatform::GetDevicesSoleID()
{
    // Joined whole: identifiers longer than the device's 511-byte buffer still count in full.
    return MD5(G_deviceName + G_mac + G_idfa + G_idfv + G_notitoken).hexdigest();
}

std::string CCrossPlatform::GetDeviceInfo()
{
    struct utsname name;
    if (::uname(&name) != 0) {
        // When uname fails the structure is left undefined; zeroing it turns its fields into empty
        // texts, so the four lines are still built, with nothing behind their labels.
        std::memset(&name, 0, sizeof name);
    }
    return std::string("localized model: ") + name.machine + " \nsystem version: " + name.release +
           " \nsystem name: " + name.sysname + " \nmodel: " + name.machine;
}

// Falls back to the fixed name in three cases: the bundle has no Info.plist, the file has no
// identifier entry, or the entry is empty. The file is tested with stat before the engine is asked
// to parse it.
std::string CCrossPlatform::GetPackageName()
{
    const std::string plist = lyra::FileUtilsLinux::getBundleDirectory() + "/Info.plist";
    struct stat info;
    if (::stat(plist.c_str(), &info) == 0) {
        const lyra::ValueMap values = lyra::FileUtils::getInstance()->getValueMapFromFile(plist);
        const auto it = values.find("CFBundleIdentifier");
        if (it != values.end() && !it->second.asString().empty()) {
            return it->second.asString();
        }
    }
    return "org.lyra.game";
}

int CCrossPlatform::GetEngineVersion()
{
    return cross_platform_detail::kEngineVersion;
}

double CCrossPlatform::GetUseableMemory()
{
    return LYGetUseableMemory();
}

double CCrossPlatform::GetUsedMemory()
{
    return LYGetUsedMemory();
}

double CCrossPlatform::GetUsedTextureMemory()
{
    lyra::TextureCache* cache = lyra::Director::getInstance()->getTextureCache();
    // Zero when the director has no texture cache.
    return cache ? cache->getTextureMemory() : 0.0;
}

std::string CCrossPlatform::GetMemoryInfo()
{
    std::ifstream in("/proc/vmstat");
    if (!in) {
        return std::string();
    }
    std::map<std::string, unsigned long long> counters;
    std::string name;
    unsigned long long value = 0;
    // Each line of the file is a name and a number. Reading stops at the end or at the first line
    // that does not fit, and what was read up to there is used.
    while (in >> name >> value) {
        counters[name] = value;
    }
    if (counters.empty()) {
        return std::string();
    }
    // The counters are in pages, so the table multiplies by the page size to show bytes: 1000 free
    // pages of 4096 bytes are printed as 4096000. Faults are events and stay a plain count.
    const unsigned long long page = static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
    // Sums the named counters and takes a missing one as 0. This lets the reactivations line cover
    // kernels with a single workingset_activate counter as well as those that split it into anon
    // and file.
    auto count = [&counters](std::initializer_list<const char*> names) {
        unsigned long long sum = 0;
        for (const char* n : names) {
            const auto it = counters.find(n);
            if (it != counters.end()) {
                sum += it->second;
            }
        }
        return sum;
    };
    // Linux has no zero-fill, copy-on-write, lookup or hit counters of this kind: 0.
    const std::pair<const char*, unsigned long long> lines[] = {
        {"free: ", count({"nr_free_pages"}) * page},
        {"active: ", count({"nr_active_anon", "nr_active_file"}) * page},
        {"inactive: ", count({"nr_inactive_anon", "nr_inactive_file"}) * page},
        {"wire: ", count({"nr_unevictable", "nr_mlock"}) * page},
        {"zero fill: ", 0},
        {"reactivations: ", count({"workingset_activate", "workingset_activate_anon", "workingset_activate_file"}) * page},
        {"pageins: ", count({"pswpin"}) * page},
        {"pageouts: ", count({"pswpout"}) * page},
        {"faults: ", count({"pgfault"})},
        {"cow_faults: ", 0},
        {"lookups: ", 0},
        {"hits: ", 0},
    };
    std::string entry;
    for (const auto& line : lines) {
        entry += (entry.empty() ? "" : "\n") + std::string(line.first) + std::to_string(line.second);
    }
    lyra::log("%s", entry.c_str());
    return std::string();
}

void CCrossPlatform::StartIdxLoading(std::string id, std::string message)
{
    // The id is replaced before StartLoading decides whether to show anything. After a start with
    // "a" and one with "b", the message of "a" stays up, a stop with "a" is ignored and a stop
    // with "b" closes the overlay.
    cross_platform_detail::g_loadingId = std::move(id);
    StartLoading(std::move(message));
}

void CCrossPlatform::StopIdxLoading(std::string id)
{
    if (id != cross_platform_detail::g_loadingId) {
        return;
    }
    StopLoading();
    // Forgotten after the stop, so a late second stop with the same id no longer matches and
    // cannot close an overlay that someone else has opened since.
    cross_platform_detail::g_loadingId.clear();
}

void CCrossPlatform::OpenLoginDialog(const char* first, const char* second)
{
    CallLuaFun("Create_Login_Layer", LUA_RETURN_NONE, first, second);
}

std::string CCrossPlatform::DESEncrypt(std::string text)
{
    return cross_platform_detail::desRun(text, false);
}

std::string CCrossPlatform::DESDecipher(std::string text)
{
    return cross_platform_detail::desRun(text, true);
}

void CCrossPlatform::SetSinaWeiBoUser()
{
    CShareInterface::GetSharedInterface()->SetSinaWeiBoUser();
}

void CCrossPlatform::AuthSinaWeibo()
{
    CShareInterface::GetSharedInterface()->AuthSinaWeiboUser();
}

void CCrossPlatform::CancelAuthSinaWeiBo()
{
    CShareInterface::GetSharedInterface()->CancelAuthSinaWeiBo();
}

void CCrossPlatform::Share_Content_To_Platform(int platform, const char* message, const char* imagePath,
                                               const char* successFunction, const char* failureFunction)
{
    CShareInterface::GetSharedInterface()->ShareContentToPlatform(platform, message, imagePath, successFunction,
                                                                  failureFunction);
}

std::string CCrossPlatform::Cut_Screen_To_File(std::string fileName)
{
    return CShareInterface::CutScreenToFile(fileName);
}

std::string CCrossPlatform::Cut_Node_To_File(lyra::Node* node, std::string fileName, int width, int height)
{
    // Answers the empty text, so the caller can tell that no capture was asked for. Note that the
    // sharing interface takes the file name before the node.
    if (!node) {
        return std::string();
    }
    return CShareInterface::CutImageToFileByNode(fileName, node, width, height);
}

void CCrossPlatform::OpenUrl(std::string url)
{
    device_services::OpenURL(url);
}

void CCrossPlatform::OpenWebPage(std::string url, float a, float b, float c, float d)
{
    float width = 0.0f;
    float height = 0.0f;
    lyra::GLView* glview = lyra::Director::getInstance()->getOpenGLView();
    // Width and height stay 0 unless both the engine's view and the native view under it exist;
    // getEAGLView gives an untyped pointer, hence the cast.
    if (glview && glview->getEAGLView()) {
        // The page is a device view: the view's bounds in the views' points.
        const lyra::Size bounds = device_view_tree::viewBounds(
            static_cast<lyra::LYEAGLView*>(glview->getEAGLView())->getBounds().size);
        width = bounds.width;
        height = bounds.height;
    }
    // The last two arguments are taken off the size and are not the right and bottom margins. In a
    // view of 1024 by 768, the values 10, 20, 20, 40 give a page 1004 by 728 at (10, 20), which
    // leaves margins of 10 and 20 on both sides.
    auto web = std::make_shared<DeviceView>("webview", lyra::Rect(a, b, width - c, height - d));
    web->text = url;
    web->tag = cross_platform_detail::kWebViewTag;
    lyra::log("[views] web page %s", url.c_str());
    device_view_tree::glView().addSubview(web);
}

void CCrossPlatform::CloaseWebPage()
{
    // Nothing happens when no page is open, so closing twice does no harm.
    if (std::shared_ptr<DeviceView> web = device_view_tree::glView().viewWithTag(cross_platform_detail::kWebViewTag)) {
        web->removeFromSuperview();
    }
}

void CCrossPlatform::TDGA_OnStart(const char* appId, const char* channelId)
{
    using cross_platform_detail::text;
    analytics::Report("tdga start app " + text(appId) + " channel " + text(channelId));
}

void CCrossPlatform::TDGA_setAccount(const char* accountId)
{
    // Each call replaces the pointer, and the setters below then apply to the new account. This
    // code does not delete the account it points to.
    cross_platform_detail::gTDGAaccount = analytics::TDGAccount::setAccount(cross_platform_detail::text(accountId));
}

void CCrossPlatform::TDGA_setAccountType(int type)
{
    // Before an account is set the pointer is null and the value is dropped, not kept for later;
    // the scripts have to set the account first and its details afterwards. The same holds for the
    // setters that follow.
    if (analytics::TDGAccount* account = cross_platform_detail::gTDGAaccount) {
        account->setAccountType(type);
    }
}

void CCrossPlatform::TDGA_setAccountName(const char* name)
{
    if (analytics::TDGAccount* account = cross_platform_detail::gTDGAaccount) {
        account->setAccountName(cross_platform_detail::text(name));
    }
}

void CCrossPlatform::TDGA_setLevel(int level)
{
    if (analytics::TDGAccount* account = cross_platform_detail::gTDGAaccount) {
        account->setLevel(level);
    }
}

void CCrossPlatform::TDGA_setGender(int gender)
{
    if (analytics::TDGAccount* account = cross_platform_detail::gTDGAaccount) {
        // Shifts the scripts' numbering to the client's: 0 becomes 1, and every other value
        // becomes 2.
        account->setGender(gender == 0 ? 1 : 2);
    }
}

void CCrossPlatform::TDGA_setAge(int age)
{
    if (analytics::TDGAccount* account = cross_platform_detail::gTDGAaccount) {
        account->setAge(age);
    }
}

void CCrossPlatform::TDGA_setGameServer(const char* server)
{
    if (analytics::TDGAccount* account = cross_platform_detail::gTDGAaccount) {
        account->setGameServer(cross_platform_detail::text(server));
    }
}

void CCrossPlatform::TDGA_onChargeRequest(const char* orderId, const char* iapId, double currencyAmount,
                                          const char* currencyType, double virtualCurrencyAmount,
                                          const char* paymentType)
{
    using namespace cross_platform_detail;
    analytics::Report("tdga charge request " + text(orderId) + " product " + text(iapId) + " amount " +
                      number(currencyAmount) + " " + text(currencyType) + " virtual " +
                      number(virtualCurrencyAmount) + " payment " + text(paymentType));
}

void CCrossPlatform::TDGA_OnChargeSuccess(const char* orderId)
{
    analytics::Report("tdga charge success " + cross_platform_detail::text(orderId));
}

void CCrossPlatform::TDGA_onReward(double virtualCurrencyAmount, const char* reason)
{
    using namespace cross_platform_detail;
    analytics::Report("tdga reward " + number(virtualCurrencyAmount) + " " + text(reason));
}

void CCrossPlatform::TDGA_onPurchase(const char* item, int number, double price)
{
    using namespace cross_platform_detail;
    // The parameter called number hides the helper of the same name, so the price needs the
    // qualified call; the count is an integer and goes through std::to_string.
    analytics::Report("tdga purchase " + text(item) + " " + std::to_string(number) + " price " +
                      cross_platform_detail::number(price));
}

void CCrossPlatform::TDGA_onUse(const char* item, int number)
{
    analytics::Report("tdga use " + cross_platform_detail::text(item) + " " + std::to_string(number));
}

void CCrossPlatform::TDGA_onBegin(const char* mission)
{
    analytics::Report("tdga mission begin " + cross_platform_detail::text(mission));
}

void CCrossPlatform::TDGA_onCompleted(const char* mission)
{
    analytics::Report("tdga mission completed " + cross_platform_detail::text(mission));
}

void CCrossPlatform::TDGA_onFailed(const char* mission, const char* cause)
{
    using cross_platform_detail::text;
    analytics::Report("tdga mission failed " + text(mission) + " " + text(cause));
}

void CCrossPlatform::YM_OnStart(const char* appKey, const char* channelId)
{
    using cross_platform_detail::text;
    analytics::Report("ym start appkey " + text(appKey) + " policy 1 channel " + text(channelId));
}

void CCrossPlatform::YM_startSession()
{
    analytics::Report("ym start session");
}

void CCrossPlatform::YM_setLogSendInterval(double seconds)
{
    analytics::Report("ym log send interval " + cross_platform_detail::number(seconds));
}

void CCrossPlatform::YM_logPageView(const char* page, int seconds)
{
    analytics::Report("ym page view " + cross_platform_detail::text(page) + " " + std::to_string(seconds));
}

void CCrossPlatform::YM_beginLogPageView(const char* page)
{
    analytics::Report("ym begin page view " + cross_platform_detail::text(page));
}

void CCrossPlatform::YM_endLogPageView(const char* page)
{
    analytics::Report("ym end page view " + cross_platform_detail::text(page));
}

void CCrossPlatform::YM_event(const char* eventId, const char* label)
{
    using namespace cross_platform_detail;
    // The label part is left out entirely for a null or empty label: "ym event e1" without one,
    // "ym event e1 label x" with one. The begin and end events follow the same rule.
    analytics::Report("ym event " + text(eventId) + (present(label) ? " label " + text(label) : std::string()));
}

void CCrossPlatform::YM_beginEvent(const char* eventId, const char* label)
{
    using namespace cross_platform_detail;
    analytics::Report("ym begin event " + text(eventId) + (present(label) ? " label " + text(label) : std::string()));
}

void CCrossPlatform::YM_endEvent(const char* eventId, const char* label)
{
    using namespace cross_platform_detail;
    analytics::Report("ym end event " + text(eventId) + (present(label) ? " label " + text(label) : std::string()));
}

void CCrossPlatform::YM_event_dectionary(const char* eventId, const char* s1, const char* s2, const char* s3,
                                         const char* s4, const char* s5, const char* s6)
{
    using namespace cross_platform_detail;
    analytics::Attributes dictionary;
    // An event without a complete pair is dropped, not reported bare; YM_event is the way to
    // report one without attributes.
    if (!attributes(s1, s2, s3, s4, s5, s6, &dictionary)) {
        return;
    }
    analytics::Report("ym event " + text(eventId) + " attributes " + describe(dictionary));
}

void CCrossPlatform::YM_beginEvent_dectionary(const char* eventId, const char* primaryKey, const char* s1,
                                              const char* s2, const char* s3, const char* s4, const char* s5,
                                              const char* s6)
{
    using namespace cross_platform_detail;
    // A timed event with attributes needs a primary key, and without one nothing is reported, even
    // when the attributes are complete. YM_endEvent_dectionary makes the same test, so a begin
    // skipped for this reason has its end skipped too.
    if (!present(primaryKey)) {
        return;
    }
    analytics::Attributes dictionary;
    if (!attributes(s1, s2, s3, s4, s5, s6, &dictionary)) {
        return;
    }
    analytics::Report("ym begin event " + text(eventId) + " primary key " + text(primaryKey) + " attributes " +
                      describe(dictionary));
}

void CCrossPlatform::YM_endEvent_dectionary(const char* eventId, const char* primaryKey)
{
    using namespace cross_platform_detail;
    if (!present(primaryKey)) {
        return;
    }
    // The end carries the event id and the primary key but no attributes, so the two calls must
    // use the same pair of texts for their reports to be matched.
    analytics::Report("ym end event " + text(eventId) + " primary key " + text(primaryKey));
}
