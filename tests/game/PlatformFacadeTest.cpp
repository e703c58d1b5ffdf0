// The platform facade's own behaviour and its stand-ins: the device sole id and the cipher
// beyond the device's buffers, the analytics reports (account calls before an account,
// gender codes, attribute pairs, primary keys) through the script interface, the owned
// loading overlay, the web page views, the PP kit's configured answers and callbacks, sharing
// by target with its results and the authorisation list, and node captures read back.
#include "GameTestSupport.h"
#include "ServicesGLSupport.h"

#include "auto/lua_qorlin_auto.hpp"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/Scheduler.h"
#include "crypto/MD5.h"
#include "base/Log.h"
#include "base/UserDefault.h"
#include "common/HangWatchdog.h"
#include "game/Interface/BridgeClasses.h"
#include "game/Interface/C91Interface.h"
#include "game/Interface/CCrossPlatform.h"
#include "game/Interface/CShareInterface.h"
#include "game/Interface/ChannelInterfaces.h"
#include "game/Interface/DeviceViewTree.h"
#include "game/Interface/PPKit.h"
#include "game/Interface/ShareKit.h"
#include "game/Interface/StoreKit.h"
#include "network/InAppPurchaseManager.h"
#include "platform/FileUtils.h"
#include "platform/GLTestSupport.h"
#include "scripting/lua-bindings/manual/LuaObjcBridge.h"
#include "services/AnalyticsClients.h"
#include "services/CDeviceLocation.h"
#include "services/CLocalNotifications.h"
#include "services/CUDID.h"
#include "services/DeviceStandIns.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>

using namespace game::test;

namespace {

std::string joined(const std::vector<std::string>& lines, size_t from = 0)
{
    std::string text;
    for (size_t i = from; i < lines.size(); ++i) {
        text += (text.empty() ? "" : "|") + lines[i];
    }
    return text;
}

// Runs the scheduler a few ticks: the kits answer on a later tick.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        lyra::Director::getInstance()->getScheduler()->update(1.0f / 60);
    }
}

class PlatformFacadeTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        register_all_qorlin(luaState());
        device_view_tree::reset();
        analytics::ClearReports();
        share_kit::ResetForTesting();
        PPKit::shared().dropPendingAnswers();
        PPKit::shared().clearCalls();
        *CPPInterface::GetSharedPPInterface() = CPPInterface();
        CShareInterface::GetSharedInterface()->initialised = false;
        CCrossPlatform::bLoading = false;
        CCrossPlatform::StopIdxLoading("");
        for (auto setter : {&CCrossPlatform::SetGDeviceName, &CCrossPlatform::SetGMac, &CCrossPlatform::SetGIDFA,
                            &CCrossPlatform::SetGIDFV, &CCrossPlatform::SetGNotitoken}) {
            setter("");
        }
        runLua("cfg = {}\nfunction G_GetConfig(key) return cfg[key] end\n"
               "function showmasklayer() record('show') end\nfunction removemasklayer() record('remove') end\n"
               "function SetBindSinaWeibo(bound, name) record('bind ' .. tostring(bound) .. ' ' .. tostring(name)) end\n"
               "function onShared(...) record('shared ' .. select('#', ...)) end\n"
               "function onFailed(text) record(text) end\n"
               "function LoginFrame_PP_login(a, b, c) record('PP(' .. a .. ';' .. b .. ';' .. c .. ')') end\n"
               "function LoginFrame_LoginFailed() record('login failed') end\n"
               "function G_log_out() record('log out') end");
    }
    void TearDown() override
    {
        share_kit::ResetForTesting();
        PPKit::shared().dropPendingAnswers();
        device_view_tree::reset();
    }
    static void writeConf(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
};

TEST_F(PlatformFacadeTest, SoleIdDigestsTheFiveTextsWhole)
{
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", CCrossPlatform::GetDevicesSoleID());
    CCrossPlatform::SetGNotitoken("token");
    EXPECT_EQ(MD5("token").hexdigest(), CCrossPlatform::GetDevicesSoleID());
    // Past the device's 511 bytes every byte still counts.
    const std::string name(400, 'n');
    const std::string mac(200, 'm');
    CCrossPlatform::SetGDeviceName(name);
    CCrossPlatform::SetGMac(mac);
    EXPECT_EQ(MD5(name + mac + "token").hexdigest(), CCrossPlatform::GetDevicesSoleID());
    CCrossPlatform::SetGNotitoken("token2");
    EXPECT_NE(MD5(name + mac + "token").hexdigest(), CCrossPlatform::GetDevicesSoleID());
}

TEST_F(PlatformFacadeTest, CipherFitsLongTextsAndEndsAtTheFirstZeroByte)
{
    EXPECT_EQ("", CCrossPlatform::DESEncrypt(""));
    int roundTrips = 0;
    for (size_t length : {1u, 7u, 8u, 9u, 100u, 248u, 249u, 300u, 2000u}) {
        std::string plain;
        for (size_t i = 0; i < length; ++i) {
            plain += static_cast<char>('a' + (i * 7 + length) % 26);
        }
        const std::string cipher = CCrossPlatform::DESEncrypt(plain);
        EXPECT_LE(cipher.size(), (length + 7) / 8 * 8) << length;
        EXPECT_EQ(std::string::npos, cipher.find('\0'));
        // A cipher without a zero byte comes back whole and deciphers to the text.
        if (cipher.size() == (length + 7) / 8 * 8) {
            EXPECT_EQ(plain, CCrossPlatform::DESDecipher(cipher)) << length;
            ++roundTrips;
        }
    }
    EXPECT_GT(roundTrips, 0);
}

TEST_F(PlatformFacadeTest, AnalyticsReportsFollowTheScriptInterface)
{
    runLua("CCrossPlatform:TDGA_setLevel(3)\n"          // no account yet: nothing
           "CCrossPlatform:TDGA_setGender(0)\n"
           "CCrossPlatform:TDGA_OnStart('app', nil)\n"
           "CCrossPlatform:TDGA_setAccount('acc')\n"
           "CCrossPlatform:TDGA_setGender(0)\n"
           "CCrossPlatform:TDGA_setGender(7)\n"
           "CCrossPlatform:TDGA_setLevel('4')\n"         // a numeric string is an integer
           "CCrossPlatform:TDGA_setLevel('four')\n"      // not a number: nothing
           "CCrossPlatform:TDGA_onEvent('a', 'b')\n"
           "CCrossPlatform:LZ_setGender(0)\n"
           "CCrossPlatform:YM_event('e', '')\n"
           "CCrossPlatform:YM_event('e', 'L')\n"
           "CCrossPlatform:YM_event_dectionary('e', 'v1')\n"
           "CCrossPlatform:YM_event_dectionary('e', 'v1', 'k1')\n"
           "CCrossPlatform:YM_event_dectionary('e', 'v1', 'k1', 'v2', 'k2', 'v3')\n"
           "CCrossPlatform:YM_event_dectionary('e', 'v1', 'k1', 'v2', 'k2', 'v3', nil)\n"
           "CCrossPlatform:YM_event_dectionary('e', '1', '2', '3', '4', '5', '6', '7')\n"  // one too many
           "CCrossPlatform:YM_event_dectionary('e')\n"                                       // too few
           "CCrossPlatform:YM_beginEvent_dectionary('e', '', 'v1', 'k1')\n"
           "CCrossPlatform:YM_beginEvent_dectionary('e', 'pk', 'v1', 'k1')\n"
           "CCrossPlatform:YM_endEvent_dectionary('e', '')\n"
           "CCrossPlatform:YM_endEvent_dectionary('e', 'pk')\n"
           "CCrossPlatform:YM_OnStart('key', 'ch')\n"
           "CCrossPlatform.YM_startSession()\n");       // a dot call: nothing
    EXPECT_EQ("tdga start app app channel |tdga account acc|tdga account acc gender 1|tdga account acc gender 2|"
              "tdga account acc level 4|ym event e|ym event e label L|ym event e attributes {k1=v1}|"
              "ym event e attributes {k1=v1,k2=v2}|ym event e attributes {=v3,k1=v1,k2=v2}|"
              "ym begin event e primary key pk attributes {k1=v1}|ym end event e primary key pk|"
              "ym start appkey key policy 1 channel ch",
              joined(analytics::Reports()));
    std::ifstream log(analytics::LogPath());
    std::string first;
    std::getline(log, first);
    EXPECT_EQ("tdga start app app channel ", first);
}

TEST_F(PlatformFacadeTest, OwnedOverlayStopsOnlyForItsOwner)
{
    struct Case
    {
        const char* script;
        bool shown;
        const char* calls;
    } cases[] = {
        {"CCrossPlatform:StartIdxLoading('a', '')\nCCrossPlatform:StopIdxLoading('b')", true, "show"},
        {"CCrossPlatform:StartIdxLoading('a', '')\nCCrossPlatform:StopIdxLoading('a')", false, "show,remove"},
        {"CCrossPlatform:StartLoading()\nCCrossPlatform:StartLoading('B')\nCCrossPlatform:StopLoading()\n"
         "CCrossPlatform:StopLoading()", false, "show,remove"},
        // The owner is replaced over a shown overlay.
        {"CCrossPlatform:StartIdxLoading('a', 'A')\nCCrossPlatform:StartIdxLoading('b', 'B')\n"
         "CCrossPlatform:StopIdxLoading('a')\nCCrossPlatform:StopIdxLoading('b')", false, "show,remove"},
        {"CCrossPlatform:StartIdxLoading('a', '')\nCCrossPlatform:StopLoading()\nCCrossPlatform:StopIdxLoading('a')",
         false, "show,remove"},
        // Nothing remembered: the empty owner matches an overlay of StartLoading.
        {"CCrossPlatform:StartLoading()\nCCrossPlatform:StopIdxLoading('')", false, "show,remove"},
        {"CCrossPlatform:StartLoading(1, 2)", false, ""},
    };
    for (const Case& c : cases) {
        runLua("calls = {}");
        runLua(c.script);
        EXPECT_EQ(c.shown, device_view_tree::glView().viewWithTag(9999) != nullptr) << c.script;
        EXPECT_EQ(c.calls, recorded()) << c.script;
        CCrossPlatform::StopLoading();
        CCrossPlatform::StopIdxLoading("");
    }
}

TEST_F(PlatformFacadeTest, WebPagesAreTaggedViewsRemovedOneByOne)
{
    runLua("CCrossPlatform:OpenWebPage('http://a/', 10, 20, 30, 40)\n"
           "CCrossPlatform:OpenWebPage('http://b/', 0, 0, 0, 0)\n"
           "CCrossPlatform:OpenWebPage('http://c/', 'x', 0, 0, 0)");
    std::vector<std::shared_ptr<DeviceView>> pages;
    for (const auto& view : device_view_tree::glView().subviews()) {
        if (view->tag == 1001) {
            pages.push_back(view);
        }
    }
    ASSERT_EQ(2u, pages.size());
    EXPECT_EQ("webview", pages[0]->kind);
    EXPECT_EQ("http://a/", pages[0]->text);
    EXPECT_FLOAT_EQ(10, pages[0]->frame.origin.x);
    EXPECT_FLOAT_EQ(20, pages[0]->frame.origin.y);
    for (int i = 2; i > 0; --i) {
        CCrossPlatform::CloaseWebPage();
        EXPECT_EQ(i == 1, device_view_tree::glView().viewWithTag(1001) == nullptr);
    }
    CCrossPlatform::CloaseWebPage();
}

TEST_F(PlatformFacadeTest, PpKitAnswersAsConfiguredAndTheTokenGoesOnce)
{
    CCrossPlatform::SDKinitPP();
    writeConf(PPKit::folder() + "ppkit.conf", "login = token T1\ncenter = logout\nexchange = 4\n");
    PPKit::shared().setLoginState(0);
    CCrossPlatform::AccountLoginPP();
    settle();
    EXPECT_EQ("PP(;;T1)", recorded());
    EXPECT_EQ(1, PPKit::shared().loginState());
    EXPECT_FALSE(CPPInterface::GetSharedPPInterface()->IsLogin());
    CCrossPlatform::OpenPPCenter();
    settle();
    EXPECT_EQ("PP(;;T1),log out", recorded());
    EXPECT_EQ(0, PPKit::shared().loginState());
    CCrossPlatform::StartLoading();
    CCrossPlatform::TopUpPP("B", "T", 6, "R");
    settle();
    // The top-up closes the overlay itself; the exchange's result closes nothing more.
    EXPECT_EQ("PP(;;T1),log out,show,remove", recorded());
    writeConf(PPKit::folder() + "ppkit.conf", "login = close 3\ncenter = close 5\n");
    CCrossPlatform::AccountLoginPP();
    CCrossPlatform::OpenPPCenter();
    settle();
    EXPECT_EQ("PP(;;T1),log out,show,remove,login failed,login failed", recorded());
    // Every pay code logs; unknown ones too.
    for (int code : {0, 5, 10, 12, 13, 88, -1}) {
        CPPInterface::GetSharedPPInterface()->ppPayResultCallBack(code);
    }
}

// The kits answer a frame later. An answer posted as a director ends (a purchase's product
// or payment, a share result, a login, a location fix) reaches the game once, on the next
// director, instead of going with the ended director's scheduler.
TEST_F(PlatformFacadeTest, KitAnswersPostedAsADirectorEndsReachTheGameOnceOnTheNext)
{
    // A store of its own for each case: the purchase code observes the queue once made.
    auto resetStore = [] {
        InAppPurchaseManager::resetForTesting();
        store_kit::SKPaymentQueue::resetForTesting();
    };
    // The payment queue's own observer, for the answers the purchase code would go on to send.
    struct Observer : store_kit::SKPaymentTransactionObserver
    {
        void paymentQueueUpdatedTransactions(store_kit::SKPaymentQueue* queue,
                                             const store_kit::TransactionList& transactions) override
        {
            for (const auto& transaction : transactions) {
                const bool purchasing = transaction->transactionState == store_kit::SKPaymentTransactionState::Purchasing;
                runLua(std::string("record('") + (purchasing ? "purchasing" : "purchased") + "')");
                if (!purchasing) {
                    queue->finishTransaction(transaction);
                }
            }
        }
    } observer;
    struct Case
    {
        const char* kit;
        std::function<void()> ask;
        const char* heard;
    };
    const Case cases[] = {
        {"store: products",
         [] {
             CCrossPlatform::bLoading = true;
             CCrossPlatform::TopUpAppStore("C1", "no.such.product", "S3");
         },
         "remove"},
        {"store: payment",
         [&observer] {
             store_kit::SKPaymentQueue::defaultQueue()->addTransactionObserver(&observer);
             store_kit::SKPaymentQueue::defaultQueue()->addPayment({"lyra.gold.60", 1});
         },
         "purchasing,purchased"},
        {"share", [] { runLua("CCrossPlatform:Share_Content_To_Platform(1, 'm', 'p.png', 'onShared', 'onFailed')"); },
         "shared 0"},
        {"pp login",
         [] {
             writeConf(PPKit::folder() + "ppkit.conf", "login = token T1\n");
             CCrossPlatform::SDKinitPP();
             CCrossPlatform::AccountLoginPP();
         },
         "PP(;;T1)"},
        {"location",
         [] {
             writeConf(device_services::Folder() + "device.conf", "fix = 39.9 116.4\nplace.City = 北京\n");
             CDeviceLocation::GetInstance()->Init();
             CCrossPlatform::RequestLocation("located");
         },
         "located 北京"},
    };
    runLua("function located() record('located ' .. CCrossPlatform:GetLocation_city()) end");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kit);
        resetStore();
        c.ask();
        runLua("calls = {}");
        lyra::Director::getInstance()->end();
        lyra::Director::getInstance()->mainLoop();
        ASSERT_EQ(nullptr, lyra::Director::peekInstance());
        lyra::PoolManager::getInstance()->getCurrentPool()->clear();
        settle();
        EXPECT_EQ(c.heard, recorded());
        // Once: neither this director nor a later one hears it again.
        runLua("calls = {}");
        settle();
        lyra::Director::getInstance()->end();
        lyra::Director::getInstance()->mainLoop();
        settle();
        EXPECT_EQ("", recorded());
        CCrossPlatform::bLoading = false;
    }
    resetStore();
}

TEST_F(PlatformFacadeTest, PpHexHelpers)
{
    const unsigned char bytes[] = {0x0A, 0xFF};
    EXPECT_EQ("0aff", CPPInterface::CharAryToHexStr(bytes, 2));
    EXPECT_EQ("", CPPInterface::CharAryToHexStr(bytes, 0));
    EXPECT_EQ("", CPPInterface::CharAryToHexStr(bytes, -3));
    EXPECT_EQ("ff", CPPInterface::IntToHexStr(0x1ff));
    EXPECT_EQ("5", CPPInterface::IntToHexStr(5));
}

TEST_F(PlatformFacadeTest, ChannelsWithoutAKitKeepTheirOwnState)
{
    CKAKAOInterface* kakao = CKAKAOInterface::GetSharedKAKAOInterface();
    kakao->setAccessToken("A");
    kakao->setRefreshToken("R");
    EXPECT_EQ("A", lyra::UserDefault::getInstance()->getStringForKey("accessToken"));
    EXPECT_EQ("R", kakao->refreshToken());
    CYDInterface* yd = CYDInterface::GetSharedYDInterface();
    yd->uin = "u";
    yd->LuaBtnClick = true;
    yd->AccountMan();
    yd->ResetSession();
    EXPECT_FALSE(yd->LuaBtnClick);
    EXPECT_EQ("", yd->uin);
    // No "en0" here: null, as on a device without that interface.
    char* mac = CYDInterface::macaddress();
    if (mac) {
        EXPECT_EQ(12u, std::strlen(mac));
        delete[] mac;
    }
    CTBTInterface* tbt = CTBTInterface::GetSharedTBTInterface();
    tbt->SetIsInTBTCenter(true);
    EXPECT_TRUE(tbt->GetIsInTBTCenter());
    EXPECT_FALSE(tbt->GetIsInit());
    // The 91 glue's update offer goes through the message dialog to its class method.
    bridge_classes::RegisterAll();
    device_services::ClearAlerts();
    C91Interface::CheckVersionInfo("新版本");
    ASSERT_EQ(1u, device_services::Alerts().size());
    EXPECT_EQ("新版本", device_services::Alerts()[0]->message);
    EXPECT_TRUE(device_services::PressAlert(0));
    EXPECT_TRUE(device_services::Alerts().empty());
    EXPECT_EQ(0, lyra::LuaObjcBridge::callTwoTextMethod("C91Interface", "Share91Update", "", ""));
    // The AS payment results log their known codes only.
    for (int code : {9000, 8000, 4000, 6001, 6002, 1}) {
        CASInterface::GetSharedASInterface()->asAlixPayResultCallBack(code);
    }
    for (const char* result : {"success", "fail", "cancel", "other"}) {
        CASInterface::GetSharedASInterface()->asUPPayPluginResultCallBack(result);
    }
}

TEST_F(PlatformFacadeTest, SharesGoToTheTargetsCodeAndReportTheirResult)
{
    const std::string conf = share_kit::Folder() + "sharekit.conf";
    struct Case
    {
        int target;
        const char* outcome;
        const char* image;
        const char* expectedCall;
        const char* expectedLua;
    } cases[] = {
        {1, "succeed", "'p.png'", "show share view 1 message \"m\" image \"p.png\" media picture", "shared 0"},
        {2, "succeed", "nil", "show share view 22 message \"m\" image \"\" media picture", "shared 0"},
        {0, "cancel", "'p.png'", "show share view 23", ""},
        {3, "fail 7 网络错误", "'p.png'", "show share view 23", "分享失败:网络错误"},
        {99, "succeed", "'p.png'", "show share view 23", "shared 0"},
    };
    std::vector<std::string> calls;
    for (const Case& c : cases) {
        writeConf(conf, std::string("share = ") + c.outcome + "\n");
        calls.insert(calls.end(), share_kit::Calls().begin(), share_kit::Calls().end());
        share_kit::ClearCalls();
        runLua("calls = {}");
        runLua("CCrossPlatform:Share_Content_To_Platform(" + std::to_string(c.target) + ", 'm', " + c.image +
               ", 'onShared', 'onFailed')");
        settle();
        const std::string made = joined(share_kit::Calls());
        EXPECT_NE(std::string::npos, made.find(c.expectedCall)) << made;
        EXPECT_EQ(c.expectedLua, recorded()) << c.target;
    }
    // The kit was set up once, on the first share.
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), std::string("register app \"\"")));
    // Callbacks the scripts do not define are reported by the Lua call and nothing more.
    writeConf(conf, "share = succeed\n");
    runLua("calls = {}\nCCrossPlatform:Share_Content_To_Platform(1, 'm', 'p.png', 'noSuchOk', 'noSuchFail')");
    settle();
    EXPECT_EQ("", recorded());
    // Without callbacks a failure is only logged (natively, a null name is none).
    writeConf(conf, "share = fail 1 x\n");
    runLua("calls = {}");
    CCrossPlatform::Share_Content_To_Platform(2, "m", nullptr, nullptr, nullptr);
    settle();
    EXPECT_EQ("", recorded());
}

TEST_F(PlatformFacadeTest, SinaWeiboBindingAndTheAuthorisationList)
{
    const std::string list = CShareInterface::AuthListPath();
    // A damaged list is read as empty and rewritten.
    writeConf(list, "<plist><array><dict><key>title</key>");
    writeConf(share_kit::Folder() + "sharekit.conf", "authorize = succeed first\n");
    runLua("CCrossPlatform:SetSinaWeiBoUser()");
    settle();
    runLua("CCrossPlatform:AuthSinaWeibo()");
    settle();
    writeConf(share_kit::Folder() + "sharekit.conf", "authorize = succeed second\n");
    runLua("CCrossPlatform:AuthSinaWeibo()");
    settle();
    writeConf(share_kit::Folder() + "sharekit.conf", "authorize = fail\n");
    runLua("CCrossPlatform:AuthSinaWeibo()");
    settle();
    runLua("CCrossPlatform:CancelAuthSinaWeiBo()\nCCrossPlatform:SetSinaWeiBoUser()");
    settle();
    EXPECT_EQ("bind false ,bind true first,bind true second,bind false ,bind false ", recorded());
    lyra::FileUtils::getInstance()->purgeCachedEntries();
    const lyra::ValueVector entries = lyra::FileUtils::getInstance()->getValueVectorFromFile(list);
    ASSERT_EQ(1u, entries.size());
    const lyra::ValueMap& entry = entries[0].asValueMap();
    EXPECT_EQ("新浪微博", entry.at("title").asString());
    EXPECT_EQ(1, entry.at("type").asInt());
    EXPECT_EQ("second", entry.at("username").asString());
    CShareInterface::GetSharedInterface()->userInfoUpdateHandler(42, "<&>");
    lyra::FileUtils::getInstance()->purgeCachedEntries();
    const lyra::ValueVector after = lyra::FileUtils::getInstance()->getValueVectorFromFile(list);
    ASSERT_EQ(2u, after.size());
    EXPECT_EQ("未知", after[1].asValueMap().at("title").asString());
    EXPECT_EQ("<&>", after[1].asValueMap().at("username").asString());
}

// The stand-ins keep their state and logs in the writable directory, where another program
// may put a FIFO at one of their names: an open would wait on it for ever (from a script's
// call, or at start-up, on the main thread). Each is refused at once and named in the log; the
// call goes on as for a file it cannot read or write, and a file written beside its place is
// never renamed over it unless it was written whole. The watchdog ends the process if an open
// waits.
TEST_F(PlatformFacadeTest, FifosWhereTheStandInsFilesGoAreRefusedWithoutWaiting)
{
    using lyra::test::readFile;
    using lyra::test::writeFile;
    const std::string device = device_services::Folder();
    const std::string share = share_kit::Folder();
    const std::string pp = PPKit::folder();
    const std::string store = store_kit::storeDirectory();
    const std::string authList = CShareInterface::AuthListPath();
    struct Case
    {
        std::string planted;
        std::function<void()> call;
        std::function<void()> check;
        bool stays; // false: the call put its own file there in one rename, as it always does
    };
    const auto shareOnce = [] {
        runLua("CCrossPlatform:Share_Content_To_Platform(1, 'm', 'p.png', 'onShared', 'onFailed')");
        settle();
    };
    const auto sharedOnce = [] { EXPECT_EQ("shared 0", recorded()); };
    const auto authorise = [&] {
        writeConf(share + "sharekit.conf", "authorize = succeed first\n");
        runLua("CCrossPlatform:AuthSinaWeibo()");
        settle();
    };
    const auto logIn = [&] {
        CCrossPlatform::SDKinitPP();
        writeConf(pp + "ppkit.conf", "login = token T1\n");
        runLua("CCrossPlatform:AccountLoginPP()");
        settle();
    };
    const auto canPay = [] { EXPECT_TRUE(store_kit::SKPaymentQueue::canMakePayments()); };
    const std::vector<Case> cases = {
        {analytics::LogPath(), [] { runLua("CCrossPlatform:TDGA_setAccount('acc')"); },
         [] { EXPECT_EQ("tdga account acc", joined(analytics::Reports())); }, true},
        {device + "device.conf", [] {},
         [] { EXPECT_EQ("wifi", device_services::ConfigValue("network", "wifi")); }, true},
        {device + "device.log", [] { runLua("CCrossPlatform:OpenUrl('http://a.example/')"); },
         [] { EXPECT_EQ("http://a.example/", device_services::OpenedURLs().back()); }, true},
        {device + "openedurls.txt", [] { runLua("CCrossPlatform:OpenUrl('http://b.example/')"); },
         [] { EXPECT_EQ("http://b.example/", device_services::OpenedURLs().back()); }, true},
        {device + "notifications.txt",
         [] { runLua("CCrossPlatform:SetNotifications(150, 'm', '60')\nCCrossPlatform:CancelNotifications(150)"); },
         [] { EXPECT_TRUE(CLocalNotifications::ScheduledNotifications().empty()); }, true},
        // Read as no badge; cleared, the badge is replaced whole in its place.
        {device + "badge.txt",
         [] {
             EXPECT_EQ(0, CLocalNotifications::BadgeNumber());
             runLua("CCrossPlatform:ClearIconBadegNumber()");
         },
         [] { EXPECT_EQ(0, CLocalNotifications::BadgeNumber()); }, false},
        // Read as no item: a new identifier is made and kept in the item's place.
        {device + "keychain/" + CUDID::kKey, [] {},
         [] {
             const std::string made = CUDID::GetUDID();
             EXPECT_EQ(36u, made.size());
             EXPECT_EQ(made, CUDID::GetUDID());
         },
         false},
        {share + "sharekit.conf", shareOnce, sharedOnce, true},
        {share + "sharekit.log", shareOnce, sharedOnce, true},
        // Read as none authorised; the new list goes in its place.
        {share + "auth.txt", authorise,
         [&] { EXPECT_EQ("1 first\n", readFile(share + "auth.txt")); }, false},
        // Not written: the list as it was. (Rewritten files are replaced under a lock beside
        // them: the lock file is what a rewrite opens first.)
        {share + "auth.txt.lock", [&] { writeFile(share + "auth.txt", "1 before\n"); authorise(); },
         [&] { EXPECT_EQ("1 before\n", readFile(share + "auth.txt")); }, true},
        {authList + ".lock", [&] { writeFile(authList, "<plist version=\"1.0\"><array/></plist>\n"); authorise(); },
         [&] { EXPECT_EQ("<plist version=\"1.0\"><array/></plist>\n", readFile(authList)); }, true},
        // Read as no configuration: the login view shows and answers nothing.
        {pp + "ppkit.conf",
         [] {
             CCrossPlatform::SDKinitPP();
             runLua("CCrossPlatform:AccountLoginPP()");
             settle();
         },
         [] {
             EXPECT_EQ("show login view", PPKit::shared().calls().back());
             EXPECT_EQ("", recorded());
         },
         true},
        {pp + "ppkit.log", logIn, [] { EXPECT_EQ("PP(;;T1)", recorded()); }, true},
        // Read as logged out; the new state goes in its place.
        {pp + "state.txt", logIn, [] { EXPECT_EQ(1, PPKit::shared().loginState()); }, false},
        {pp + "state.txt.lock", [&] { writeFile(pp + "state.txt", "login_state 0\n"); logIn(); },
         [&] { EXPECT_EQ("login_state 0\n", readFile(pp + "state.txt")); }, true},
        {store + "storekit.conf", [] {}, canPay, true},
        {store + "storekit.log", [] {}, canPay, true},
        // Read at start-up as no transaction left unfinished.
        {store + "transactions.json", [] { store_kit::SKPaymentQueue::resetForTesting(); },
         [] { EXPECT_TRUE(store_kit::SKPaymentQueue::defaultQueue()->transactions().empty()); }, true},
        {store + "transactions.json.lock",
         [&] {
             writeFile(store + "transactions.json", "{}\n");
             store_kit::SKPaymentQueue::defaultQueue()->addPayment(store_kit::SKPayment{"lyra.gold.60", 1});
             settle();
         },
         [&] { EXPECT_EQ("{}\n", readFile(store + "transactions.json")); }, true},
    };
    // Made first: a director made later connects the log to its console instead.
    lyra::Director::getInstance();
    std::mutex logMutex;
    std::string logged;
    lyra::setLogSink([&](const char* line) {
        std::lock_guard<std::mutex> lock(logMutex);
        logged += line;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        analytics::ClearReports();
        lyra::test::makeDirs(c.planted.substr(0, c.planted.rfind('/')));
        ::unlink(c.planted.c_str()); // an earlier row's call may have written it
        ASSERT_EQ(0, mkfifo(c.planted.c_str(), 0600));
        runLua("calls = {}");
        {
            lyra::test::HangWatchdog watchdog(30);
            c.call();
            c.check();
        }
        {
            std::lock_guard<std::mutex> lock(logMutex);
            EXPECT_NE(std::string::npos, logged.find("refused " + c.planted + ": a FIFO stands there")) << logged;
            logged.clear();
        }
        struct stat info;
        ASSERT_EQ(0, lstat(c.planted.c_str(), &info));
        EXPECT_EQ(c.stays, S_ISFIFO(info.st_mode));
        ::unlink(c.planted.c_str());
    }
    lyra::setLogSink(nullptr);
    store_kit::SKPaymentQueue::resetForTesting();
}

TEST_F(PlatformFacadeTest, ScriptMismatchesCallNothing)
{
    runLua("record(select('#', CCrossPlatform:GetEngineVersion()))\n"
           "record(CCrossPlatform:GetEngineVersion())\n"
           "record(select('#', CCrossPlatform.GetEngineVersion()))\n"
           "record(select('#', CCrossPlatform:GetPackageName(1)))\n"
           "record(CCrossPlatform:GetMemoryInfo() == '')\n"
           "CCrossPlatform:SetGMac(12)\n"
           "record(CCrossPlatform:GetDevicesSoleID() == CCrossPlatform:DESEncrypt('') .. '" +
           MD5("12").hexdigest() + "')\n"
           "CCrossPlatform:SetGMac(nil)\n"
           "record(CCrossPlatform:GetDevicesSoleID())\n"
           "record(select('#', CCrossPlatform:Cut_Node_To_File(nil, 'n.png', 4, 4)))\n"
           "record(CCrossPlatform:Cut_Node_To_File(nil, 'n.png', 4, 4) == '')\n"
           "record(select('#', CCrossPlatform:Cut_Node_To_File(5, 'n.png', 4, 4)))\n"
           "record(select('#', CCrossPlatform:IsYDLogin()))\n"
           "record(CCrossPlatform:GetUsedMemory() > 0)");
    EXPECT_EQ("1,30,0,0,true,true,d41d8cd98f00b204e9800998ecf8427e,1,true,0,1,true", recorded());
    EXPECT_FALSE(lyra::test::fileExists(lyra::FileUtils::getInstance()->getWritablePath() + "n.png"));
}

class FacadeCaptureTest : public ServicesGLTest
{
};

TEST_F(FacadeCaptureTest, NodeCaptureWritesTheNodesPixelsAndKeepsARemovedNode)
{
    runLua("local node = ly.LayerColor:create({r = 0, g = 0, b = 255, a = 255}, 32, 32)\n"
           "ly.Director:getInstance():getRunningScene():addChild(node)\n"
           "path = CCrossPlatform:Cut_Node_To_File(node, 'x.png', 64, 32)\n"
           // The node leaves the scene before the frame draws the capture.
           "node:removeFromParent()\n"
           "screen = CCrossPlatform:Cut_Screen_To_File('screen.png')");
    drainPool();
    for (int i = 0; i < 3; ++i) {
        director->mainLoop();
    }
    const std::string writable = lyra::FileUtils::getInstance()->getWritablePath();
    std::string doc = writable;
    while (doc.size() > 1 && doc.back() == '/') {
        doc.pop_back();
    }
    EXPECT_EQ(doc + "/x.png", evalLua("path"));
    EXPECT_EQ(doc + "/screen.png", evalLua("screen"));
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(lyra::test::readPNG(writable + "x.png", &width, &height, &rgba));
    EXPECT_EQ(64, width);
    EXPECT_EQ(32, height);
    EXPECT_EQ((lyra::test::Pixel{0, 0, 255, 255}), lyra::test::pixelAt(rgba, width, 5, 5));
    EXPECT_EQ((lyra::test::Pixel{0, 0, 255, 255}), lyra::test::pixelAt(rgba, width, 31, 31));
    // The rest of the capture is the opaque white it was cleared with.
    EXPECT_EQ((lyra::test::Pixel{255, 255, 255, 255}), lyra::test::pixelAt(rgba, width, 40, 16));
    ASSERT_TRUE(lyra::test::readPNG(writable + "screen.png", &width, &height, &rgba));
    EXPECT_EQ(kViewWidth, width);
    // A second capture under the same name replaces the file.
    const long long before = static_cast<long long>(rgba.size());
    runLua("CCrossPlatform:Cut_Screen_To_File('screen.png')");
    EXPECT_FALSE(lyra::test::fileExists(writable + "screen.png"));
    for (int i = 0; i < 3; ++i) {
        director->mainLoop();
    }
    ASSERT_TRUE(lyra::test::readPNG(writable + "screen.png", &width, &height, &rgba));
    EXPECT_EQ(before, static_cast<long long>(rgba.size()));
}

} // namespace
