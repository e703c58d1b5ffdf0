// The facade's channel and purchase members, called natively as the scripts' class table will
// call them: each reaches its channel's glue, the PP glue configures and drives our kit
// stand-in, the YD and JY glue keep their login state, and the members without a kit on this
// system do nothing the scripts could see.
#include "GameTestSupport.h"

#include "game/Interface/CCrossPlatform.h"
#include "game/Interface/ChannelInterfaces.h"
#include "game/Interface/DeviceViewTree.h"
#include "game/Interface/PPKit.h"

using namespace game::test;

namespace {

// Calls CCrossPlatform's static members and checks their effect on two sides: the log kept by the
// shared PPKit and the calls recorded by the Lua stubs. The PP, YD and JY interfaces are shared
// objects that outlive a test, so SetUp() overwrites them with fresh values and resets the kit's
// log and login state. Tests then set fields such as tokeyStr directly to create the state they
// need. Members without a kit are checked by both records staying empty and the flags staying
// false.
class ChannelServicesTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        device_view_tree::reset();
        // Written directly instead of through StopLoading(), which could call into the scripts
        // before their stubs are defined.
        CCrossPlatform::bLoading = false;
        PPKit::shared().clearCalls();
        PPKit::shared().setLoginState(0);
        *CPPInterface::GetSharedPPInterface() = CPPInterface();
        *CYDInterface::GetSharedYDInterface() = CYDInterface();
        *CJYInterface::GetSharedJYInterface() = CJYInterface();
        runLua("ppcfg = {}\nfunction G_GetConfig(key) return ppcfg[key] end\n"
               "function LoginFrame_PP_login(a, b, c) record('PP(' .. a .. ';' .. b .. ';' .. c .. ')') end\n"
               "function LoginFrame_YD_login(a, b, c) record('YD(' .. a .. ';' .. b .. ';' .. c .. ')') end\n"
               "function showmasklayer() record('show') end\nfunction removemasklayer() record('remove') end");
    }
    // Joins the kit's log with "|", so one string comparison covers the content, number and order
    // of the calls. An empty result means the kit was not used.
    std::string kitCalls()
    {
        std::string text;
        for (const std::string& line : PPKit::shared().calls()) {
            text += (text.empty() ? "" : "|") + line;
        }
        return text;
    }
};

TEST_F(ChannelServicesTest, PpInitialisationReadsTheConfigurationWithItsDefaults)
{
    struct Case
    {
        // Null leaves the key out of the Lua table, while "" stores an empty string; both lead to
        // the defaults. Text that is present but not numeric does not: "12ab" gives 12 and "x9"
        // gives 0, not 4853.
        const char* appid;
        const char* appkey;
        int expectedId;
        std::string expectedKey;
    } cases[] = {
        {"12ab", "K1", 12, "K1"},
        {"", "", 4853, CPPInterface::kDefaultAppKey},
        {nullptr, nullptr, 4853, CPPInterface::kDefaultAppKey},
        {"x9", "K2", 0, "K2"},
    };
    for (const Case& c : cases) {
        runLua(std::string("ppcfg = {appid = ") + (c.appid ? "'" + std::string(c.appid) + "'" : "nil") +
               ", appkey = " + (c.appkey ? "'" + std::string(c.appkey) + "'" : "nil") + "}");
        PPKit::shared().clearCalls();
        // Planted so that the check below proves initialisation drops a token left from an earlier
        // session.
        CPPInterface::GetSharedPPInterface()->tokeyStr = "stale";
        CCrossPlatform::SDKinitPP();
        EXPECT_EQ(c.expectedId, PPKit::shared().appId()) << (c.appid ? c.appid : "nil");
        EXPECT_EQ(c.expectedKey, PPKit::shared().appKey());
        // The full sequence is compared, so the delegate must be set before the update check
        // starts.
        EXPECT_EQ("app " + std::to_string(c.expectedId) + " key " + c.expectedKey +
                      "|log data off|recharge amount 10|long polling on|logout goes to login on|recharge open on"
                      "|delegate set|check game update",
                  kitCalls());
        EXPECT_TRUE(CPPInterface::GetSharedPPInterface()->GetIsInit());
        EXPECT_EQ("", CPPInterface::GetSharedPPInterface()->tokeyStr);
        // The kit must report to the shared object itself, since that is where the login flag and
        // token are kept.
        EXPECT_EQ(CPPInterface::GetSharedPPInterface(), PPKit::shared().delegate());
    }
}

TEST_F(ChannelServicesTest, PpLoginTokenReachesTheScriptsOnce)
{
    CPPInterface* pp = CPPInterface::GetSharedPPInterface();
    // Logged in at the kit but no token held: the kit's login view.
    PPKit::shared().setLoginState(1);
    CCrossPlatform::AccountLoginPP();
    EXPECT_EQ("show login view", kitCalls());
    // The flag marks a login the scripts asked for and are waiting on; the callback below delivers
    // the token and clears it.
    EXPECT_TRUE(pp->LuaBtnClick);
    pp->ppLoginStrCallBack("T");
    EXPECT_EQ("PP(;;T)", recorded());
    EXPECT_FALSE(pp->LuaBtnClick);
    // The token is passed on and not kept, so a later login cannot deliver it a second time.
    EXPECT_EQ("", pp->tokeyStr);
    // A token still held goes to the scripts without the login view.
    pp->tokeyStr = "T2";
    PPKit::shared().clearCalls();
    CCrossPlatform::AccountLoginPP();
    // recorded() still contains the first delivery because calls was not emptied; the second entry
    // is the new one.
    EXPECT_EQ("PP(;;T),PP(;;T2)", recorded());
    EXPECT_EQ("", kitCalls());
    EXPECT_EQ("", pp->tokeyStr);
    CCrossPlatform::OpenPPCenter();
    EXPECT_EQ("show center", kitCalls());
}

TEST_F(ChannelServicesTest, PpTopUpClosesTheOverlayAndPaysTheWholePrice)
{
    CCrossPlatform::StartLoading();
    // 6.9 becomes 6: the fraction is cut off, not rounded. The "show" in the record comes from
    // StartLoading(), the "remove" from the top-up.
    CCrossPlatform::TopUpPP("B1", "Gold", 6.9f, "R1");
    EXPECT_EQ("exchange goods 6 B1 Gold R1 zone 0", kitCalls());
    EXPECT_EQ("show,remove", recorded());
    PPKit::shared().clearCalls();
    // 1e20 does not fit an int, and converting it directly would be undefined behaviour in C++, so
    // the amount is capped at 2147483647.
    CCrossPlatform::TopUpPP("B2", "Huge", 1e20f, "R1");
    EXPECT_EQ("exchange goods 2147483647 B2 Huge R1 zone 0", kitCalls());
}

TEST_F(ChannelServicesTest, YdAndJyGlueKeepTheirLoginState)
{
    EXPECT_FALSE(CCrossPlatform::IsYDLogin());
    CCrossPlatform::AccountLoginYD();
    // With no kit view to wait for, the scripts are called at once with three empty strings, and
    // the flag stays set afterwards.
    EXPECT_EQ("YD(;;)", recorded());
    EXPECT_TRUE(CYDInterface::GetSharedYDInterface()->LuaBtnClick);
    CYDInterface::GetSharedYDInterface()->SetLoginState(true);
    EXPECT_TRUE(CCrossPlatform::IsYDLogin());
    for (void (*login)() : {&CCrossPlatform::AccountLoginJY, &CCrossPlatform::AccountManJY, &CCrossPlatform::OpenJYCenter}) {
        // Cleared before each call, so that each of the three members has to set the flag itself
        // and cannot pass on its predecessor's result.
        CJYInterface::GetSharedJYInterface()->LuaBtnClick = false;
        login();
        EXPECT_TRUE(CJYInterface::GetSharedJYInterface()->LuaBtnClick);
    }
}

TEST_F(ChannelServicesTest, PlatformQuestionsAreTheConfigurationScriptsAnswers)
{
    runLua("function G_Is91Platform() return true end\nfunction G_IsAPPStorePlatform() return false end");
    EXPECT_TRUE(CCrossPlatform::Is91OpenPlatform());
    EXPECT_FALSE(CCrossPlatform::IsAppStoreOpenPlatform());
    // The number 1 counts as yes, as it does in a Lua condition; the answer need not be a boolean.
    runLua("G_Is91Platform = nil\nfunction G_IsAPPStorePlatform() return 1 end");
    // A missing function is a failed call, which answers false: its error message is no
    // answer of the scripts.
    EXPECT_FALSE(CCrossPlatform::Is91OpenPlatform());
    EXPECT_TRUE(CCrossPlatform::IsAppStoreOpenPlatform());
}

TEST_F(ChannelServicesTest, MembersWithoutAKitChangeNothingTheScriptsSee)
{
    CCrossPlatform::SDKinit91();
    CCrossPlatform::AccountLogin91();
    CCrossPlatform::AccountLogin91Nd();
    CCrossPlatform::AccountMan91();
    CCrossPlatform::Open91Center();
    CCrossPlatform::Open91BBS();
    CCrossPlatform::OpenUserFeedBack();
    CCrossPlatform::ShowToolBar(true);
    // The arguments are arbitrary, since these members are expected to ignore them.
    CCrossPlatform::TopUp91("a", "b", "c", 1, 2, 3, "d");
    CCrossPlatform::AccountLoginTBT();
    CCrossPlatform::AccountManTBT();
    CCrossPlatform::OpenTBTUserCenter();
    CCrossPlatform::OpenTBTBBS();
    CCrossPlatform::OpenTBTAppCenter();
    CCrossPlatform::TopUpTBT("a", 1, "b");
    CCrossPlatform::SDKinitAS();
    CCrossPlatform::LoginAS();
    CCrossPlatform::LogoutAS();
    CCrossPlatform::UserCenterAS();
    CCrossPlatform::AccountLoginKAKAO();
    CCrossPlatform::LogoutKAKAO();
    CCrossPlatform::TopUpKAKAO("p");
    CCrossPlatform::ShowHello();
    CCrossPlatform::TopUpJY("a", "b", "c", 1, 2, 3, "d");
    CCrossPlatform::OpenYDCenter();
    CCrossPlatform::SetServerInfo("s", "n");
    CCrossPlatform::SetRoleInfo("r", "n");
    CCrossPlatform::TopUpYD("p");
    CCrossPlatform::ShowWinAD();
    CCrossPlatform::ShowBannerAD();
    CCrossPlatform::TopUpZFB(1, "a", "b", 2, "c", "d", "e", "f");
    CCrossPlatform::ResetPlatformLoginInfo();
    // An empty record also rules out overlay calls, as showmasklayer and removemasklayer are among
    // the recording stubs.
    EXPECT_EQ("", recorded());
    EXPECT_EQ("", kitCalls());
    EXPECT_FALSE(CCrossPlatform::bLoading);
    // YD and JY have glue that sets these flags on login, so their top-up, centre and role members
    // are checked for leaving them alone.
    EXPECT_FALSE(CYDInterface::GetSharedYDInterface()->LuaBtnClick);
    EXPECT_FALSE(CJYInterface::GetSharedJYInterface()->LuaBtnClick);
}

} // namespace
