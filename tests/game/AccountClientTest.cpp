// The account client against the local account server: signed own-account requests, the
// replies the scripts hear (acceptance, refusals, broken and missing replies), the
// game-server login, quick registration and a client released with requests in flight,
// driven through the scripts' own class table where the scripts would drive it.
#include "AccountTestSupport.h"

#include "base/Log.h"
#include "network/SigningKey.h"

#include <tolua++.h>

#include <cstring>
#include <mutex>
#include <vector>

using namespace game::test;

namespace {


// Drives the account client from Lua and compares two records: the script functions it calls, read
// with recorded() from the Lua table calls, and the requests the server receives. A test issues a
// call with runLua, lets requests and replies be handled with drain(), then checks both. Expected
// traces join calls with commas and the arguments of one call with semicolons. SetUp puts the
// shared client in the Lua global client and runs initAddress, which builds the URL templates from
// cfg, so a test that changes cfg or platform must run initAddress again before its next request.
class AccountClientTest : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        runLua("client = CHttpLoginAndRegist:GetLARObj()\nclient:initAddress()");
    }
    // Registers u/abc on the server (through the client) and forgets the recording.
    void registerUser(const std::string& user = "u")
    {
        // The plain password makes the server store md5("abc"), the same digest a later Login('u',
        // 'abc') sends. The two clears below drop the recordings but not the account, so a test
        // can count requests from zero and still log in.
        runLua("client:Regist('" + user + "', 'abc')");
        drain();
        runLua("calls = {}");
        server->clear();
    }
    AccountServer::Request lastRequest()
    {
        std::vector<AccountServer::Request> all = server->requests();
        EXPECT_FALSE(all.empty());
        // EXPECT_FALSE records the failure but does not leave the function, and an ASSERT cannot
        // be used in a function that returns a value. The default Request keeps back() from
        // running on an empty vector.
        return all.empty() ? AccountServer::Request() : all.back();
    }
};

// Checks the signature by computing it again: key is md5 of user, pwd, time and the signing key
// joined without separators. The hashcode travels in the query but is not part of the signed text.
TEST_F(AccountClientTest, OwnAccountRequestsAreSignedOverUserPasswordDigestAndOneTime)
{
    struct Case
    {
        const char* call;
        const char* action;
        // The pwd parameter expected on the wire. Login and Regist hash the password they are
        // given, while LoginMD5 takes a finished digest, so its 'abc' has to arrive unchanged and
        // not as md5("abc").
        std::string pwd;
    } cases[] = {
        {"client:Login('u', 'abc')", "login", md5("abc")},
        {"client:LoginMD5('u', 'abc')", "login", "abc"},
        {"client:Regist('u', 'abc')", "reg", md5("abc")},
    };
    runLua("hashcodes.u = 'H7'");
    for (const Case& c : cases) {
        // Without this, a call that sends nothing would be checked against the previous row's
        // request and could pass.
        server->clear();
        runLua(c.call);
        drain();
        const auto fields = lastRequest().fields();
        EXPECT_EQ("/login", lastRequest().path);
        EXPECT_EQ(c.action, fields.at("a")) << c.call;
        EXPECT_EQ("H7", fields.at("hashcode"));
        EXPECT_EQ("u", fields.at("user"));
        EXPECT_EQ(c.pwd, fields.at("pwd")) << c.call;
        EXPECT_EQ(kTime, fields.at("time"));
        EXPECT_EQ(md5("u" + c.pwd + kTime + account_signing::kSigningKey), fields.at("key")) << c.call;
        // The parameters in the order the server reads them.
        EXPECT_EQ(0u, lastRequest().query.find("a=")) << lastRequest().query;
        // A missing "&pwd=" gives npos, the largest value, and fails here. A missing "&time="
        // would slip through this comparison, but fields.at("time") above has already thrown in
        // that case.
        EXPECT_LT(lastRequest().query.find("&pwd="), lastRequest().query.find("&time="));
    }
}

// The flag works opposite to what its name suggests: true leaves the client's password empty,
// false keeps the digest. The fields are read without drain(), so they must be set by the Login
// call itself and not by the reply.
TEST_F(AccountClientTest, StoredPasswordFollowsTheSavePasswordFlag)
{
    lyra::UserDefault::getInstance()->setBoolForKey("login_save_password_flag", true);
    runLua("client:Login('u', 'abc')");
    EXPECT_EQ("", evalLua("client:GetPassword()"));
    EXPECT_EQ("u", evalLua("client:GetUserName()"));
    lyra::UserDefault::getInstance()->setBoolForKey("login_save_password_flag", false);
    runLua("client:Login('u', 'abc')");
    EXPECT_EQ(md5("abc"), evalLua("client:GetPassword()"));
}

// The third argument of Login is the start flag. With it, an accepted login goes on by itself to a
// second request, the game-server login, built from the guid, uid and platform of the first reply
// and the server name the scripts return.
TEST_F(AccountClientTest, AcceptedLoginWithStartFlagLogsIntoTheNamedGameServer)
{
    registerUser();
    runLua("client:Login('u', 'abc', true)");
    EXPECT_EQ("true", evalLua("client:GetStartGameBtnClick()"));
    drain();
    drain();
    const std::string guid = evalLua("client:GetHashCode()");
    const std::string uid = evalLua("client:GetUID()");
    EXPECT_EQ(32u, guid.size());
    EXPECT_EQ("lyra", evalLua("client:GetPlatform()"));
    // The order matters to the scripts: the hash code and uid are handed over before
    // LoginFrame_LoginSuccess runs, and the last call comes from the game server's acceptance.
    EXPECT_EQ("showmasklayer(),UDK_Set_Hashcode(" + guid + ";" + uid +
                  "),LoginFrame_LoginSuccess(),LoginFrame_OpenLoginSuc_Brodcast_Dlg()",
              recorded());
    const auto requests = server->requests();
    // ASSERT, because requests[1] is indexed below. The count is two since registerUser emptied
    // the list: the login first, the game-server login second.
    ASSERT_EQ(2u, requests.size());
    const auto game = requests[1].fields();
    EXPECT_EQ("/game", requests[1].path);
    EXPECT_EQ("loginserver", game.at("a"));
    EXPECT_EQ("S1", game.at("server"));
    // The game server is given the uid from the login reply, not the typed name "u".
    EXPECT_EQ(uid, game.at("user"));
    EXPECT_EQ(guid, game.at("hash"));
    // The game-server key covers platform, server, uid, guid and the signing key in that order.
    // One operand has to be a std::string, as two string literals cannot be added.
    EXPECT_EQ(md5("lyra" + std::string("S1") + uid + guid + account_signing::kSigningKey), game.at("key"));
    EXPECT_EQ("S1", CHttpLoginAndRegist::GetLARObj()->GetServer());
    // The overlay stays for the scripts to remove.
    EXPECT_TRUE(CCrossPlatform::bLoading);
    EXPECT_NE(nullptr, device_view_tree::glView().viewWithTag(9999));
}

// Without the flag the flow ends at the login reply: one request, and the client takes the overlay
// down itself after telling the scripts of the success.
TEST_F(AccountClientTest, AcceptedLoginWithoutStartFlagOnlyRemovesTheOverlay)
{
    registerUser();
    runLua("client:Login('u', 'abc')");
    EXPECT_EQ("false", evalLua("client:GetStartGameBtnClick()"));
    drain();
    // Searched for and not compared whole, because the trace also holds the guid and uid, which
    // this test does not read.
    EXPECT_NE(std::string::npos, recorded().find("LoginFrame_LoginSuccess(),removemasklayer()")) << recorded();
    EXPECT_EQ(1u, server->requests().size());
    EXPECT_FALSE(CCrossPlatform::bLoading);
    EXPECT_EQ(nullptr, device_view_tree::glView().viewWithTag(9999));
}

// Tells nil from an empty string. A nil server name ends the flow after the account login with the
// overlay still up, while '' counts as a name and goes out as an empty server parameter.
TEST_F(AccountClientTest, ServerNameMissingStopsTheFlowButAnEmptyNameIsSent)
{
    registerUser();
    runLua("curServer = nil\nclient:Login('u', 'abc', true)");
    drain();
    drain();
    EXPECT_EQ(1u, server->requests().size());
    EXPECT_TRUE(CCrossPlatform::bLoading);
    // The nil case left one request in the list; cleared, the second login can be counted as
    // exactly two.
    server->clear();
    runLua("curServer = ''\nclient:Login('u', 'abc', true)");
    drain();
    drain();
    const auto requests = server->requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("", requests[1].fields().at("server"));
}

// The error code is turned into a text by the scripts, and the text decides how far the handling
// goes: code 3 has one and reaches the dialog, 9 has an empty one and skips dialog and
// g_set_process_finish, 77 has none and stops after the loading calls. Login and Regist differ
// just in which dialog function shows the text.
TEST_F(AccountClientTest, RefusalsReachTheDialogOfTheRequestKind)
{
    struct Case
    {
        const char* call;
        int errorcode;
        const char* expected;
    } cases[] = {
        {"client:Login('u', 'abc')", 3,
         "removemasklayer(),LoginFrame_stop_loading(),g_set_process_finish(),"
         "msg_confirm_dialog_regist_and_login(wrong password),LoginFrame_LoginGameFailed_WithErrorStr(wrong password)"},
        {"client:Regist('u', 'abc')", 3,
         "removemasklayer(),LoginFrame_stop_loading(),g_set_process_finish(),"
         "msg_confirm_dialog(wrong password),LoginFrame_LoginGameFailed_WithErrorStr(wrong password)"},
        // An empty text shows no dialog; no text at all ends the handling.
        {"client:Login('u', 'abc')", 9,
         "removemasklayer(),LoginFrame_stop_loading(),LoginFrame_LoginGameFailed_WithErrorStr()"},
        {"client:Login('u', 'abc')", 77, "removemasklayer(),LoginFrame_stop_loading()"},
    };
    for (const Case& c : cases) {
        runLua("calls = {}");
        // Sets the answer to the following request, so the outcome does not depend on accounts the
        // server knows. The first row sends {"errorcode":3,"guid":"G2","uid":5}, which has no
        // platform member, hence the empty platform expected below.
        server->next("reply:{\"errorcode\":" + std::to_string(c.errorcode) + ",\"guid\":\"G2\",\"uid\":5}");
        runLua(c.call);
        drain();
        // The leading showmasklayer() comes from sending the request, so it is the same in each
        // row and is added here and not in the table.
        EXPECT_EQ(std::string("showmasklayer(),") + c.expected, recorded()) << c.call << " " << c.errorcode;
        // A refusal still overwrites the fields; a missing member empties its field, a number
        // reads as its decimal text.
        EXPECT_EQ("G2", evalLua("client:GetHashCode()"));
        EXPECT_EQ("", evalLua("client:GetPlatform()"));
        EXPECT_EQ("5", evalLua("client:GetUID()"));
    }
}

TEST_F(AccountClientTest, MissingTextFunctionsTakeTheBranchForNoText)
{
    // Without GetErrorString the refusal ends as for a nil text (its call's error message is
    // not shown as a text); without G_Get_CurServerName no game-server login is sent.
    registerUser();
    // The original function is kept in saved so that the second half of the test can put it back.
    runLua("saved = GetErrorString\nGetErrorString = nil");
    server->next("reply:{\"errorcode\":3}");
    runLua("client:Login('u', 'abc')");
    drain();
    // Code 3 would normally give "wrong password". With GetErrorString gone the trace equals the
    // one for code 77, the code without a text.
    EXPECT_EQ("showmasklayer(),removemasklayer(),LoginFrame_stop_loading()", recorded());
    runLua("GetErrorString = saved\nG_Get_CurServerName = nil\ncalls = {}");
    server->clear();
    runLua("client:Login('u', 'abc', true)");
    drain();
    // The login itself was accepted and had its start flag set, so a second request here would
    // mean that the missing function was taken for an empty name.
    EXPECT_EQ(1u, server->requests().size());
    runLua("function G_Get_CurServerName() return curServer end");
}

// Separates two kinds of failure. When no usable HTTP answer arrives, the scripts hear the failure
// and the overlay goes. When a body arrives but does not have the expected shape, the same happens
// with an additional G_brimoak_log_Error call before the overlay is removed.
TEST_F(AccountClientTest, BrokenRepliesAreConnectionFailuresNeverCrashes)
{
    // Ends with a comma because each expectation appends its remaining calls to it.
    const std::string failed =
        "showmasklayer(),LoginFrame_stop_loading(),LoginFrame_LoginGameFailed_WithErrorStr(S:ConnectLoginServerFailed),";
    // Also covers valid JSON of the wrong shape: an error code that is a string, an array, an
    // object or, like 1e40, beyond an int, a guid that is an array, and a root that is no object.
    const std::string notJson = failed + "G_brimoak_log_Error(S:ConnectLoginServerFailed),removemasklayer()";
    struct Case
    {
        const char* behaviour;
        std::string expected;
    } cases[] = {
        {"empty", failed + "removemasklayer()"},
        {"cut", failed + "removemasklayer()"},
        {"close", failed + "removemasklayer()"},
        {"status:500", failed + "removemasklayer()"},
        {"notjson", notJson},
        {"reply:{\"errorcode\":\"1\",\"guid\":\"G\"}", notJson},
        {"reply:{\"errorcode\":[1]}", notJson},
        {"reply:{\"errorcode\":{\"a\":1}}", notJson},
        {"reply:{\"errorcode\":1e40}", notJson},
        {"reply:{\"errorcode\":1,\"guid\":[\"G\"]}", notJson},
        {"reply:[1,2,3]", notJson},
        {"reply:17", notJson},
    };
    runLua("client:SetUserAndPwd('keep', 'this')");
    for (const Case& c : cases) {
        runLua("calls = {}");
        // Takes effect for one request, so it has to be set again in each round before the call
        // that consumes it.
        server->next(c.behaviour);
        runLua("client:LoginMD5('x', 'y')");
        drain();
        EXPECT_EQ(c.expected, recorded()) << c.behaviour;
        // Not JSON: nothing of the reply is stored.
        EXPECT_EQ("", evalLua("client:GetHashCode()")) << c.behaviour;
    }
}

// A reply that comes too late and a refused connection must end in the same failure call, so the
// scripts need no separate branch for either.
TEST_F(AccountClientTest, SilentAndUnreachableServersFailTheLogin)
{
    runLua("calls = {}");
    server->next("slow:6");
    runLua("client:LoginMD5('x', 'y')");
    // The failure appears once the client stops waiting for the slow reply, so this drain is given
    // its own limit instead of the default.
    drain(20.0);
    EXPECT_NE(std::string::npos, recorded().find("LoginFrame_LoginGameFailed_WithErrorStr(S:ConnectLoginServerFailed)"))
        << recorded();
    // Port 1 on the local machine normally has no listener, so connecting fails at once.
    // initAddress has to run again, since the client otherwise keeps the URL built from the old
    // address.
    runLua("calls = {}\ncfg.loginsvraddres = 'http://127.0.0.1:1/login'\nclient:initAddress()\n"
           "client:LoginMD5('x', 'y')");
    drain();
    EXPECT_NE(std::string::npos, recorded().find("LoginFrame_LoginGameFailed_WithErrorStr(S:ConnectLoginServerFailed)"))
        << recorded();
}

// Calls LoginGameServer directly, without an account login before it. The order of calls shows
// which path ran: an answered refusal removes the overlay first and then reports, while a failed
// transfer reports first and then removes it.
TEST_F(AccountClientTest, GameServerRepliesAndTheirTexts)
{
    struct Case
    {
        const char* behaviour;
        std::string expected;
    } cases[] = {
        {"reply:{\"errorcode\":1}", "LoginFrame_OpenLoginSuc_Brodcast_Dlg()"},
        {"reply:{\"errorcode\":3}", "removemasklayer(),msg_brodcast_login_failed_dialg(wrong password)"},
        {"reply:{\"errorcode\":9}", "removemasklayer()"},
        {"reply:{\"errorcode\":77}", "removemasklayer(),LoginFrame_LoginGameFailed_WithErrorStr(S:LoginGameServerFailed)"},
        // Not JSON counts as error code -1, which has no text here.
        {"notjson", "removemasklayer(),LoginFrame_LoginGameFailed_WithErrorStr(S:LoginGameServerFailed)"},
        {"reply:{\"errorcode\":\"1\"}", "removemasklayer(),LoginFrame_LoginGameFailed_WithErrorStr(S:LoginGameServerFailed)"},
        {"empty", "LoginFrame_LoginGameFailed_WithErrorStr(S:LoginGameServerFailed),removemasklayer()"},
        {"close", "LoginFrame_LoginGameFailed_WithErrorStr(S:LoginGameServerFailed),removemasklayer()"},
    };
    for (const Case& c : cases) {
        // Stands in for the overlay that a preceding account login would have left up. It is
        // raised before calls is emptied, so whatever it records stays out of the comparison.
        CCrossPlatform::StartLoading();
        runLua("calls = {}");
        server->next(c.behaviour);
        runLua("client:LoginGameServer('S9')");
        drain();
        EXPECT_EQ(c.expected, recorded()) << c.behaviour;
        // An accepted login leaves the overlay in place, as the first row shows, so it is lowered
        // here to give the next row the same start.
        CCrossPlatform::StopLoading();
    }
    // A handler without a response (the scripts cannot make one, native code can).
    CCrossPlatform::StartLoading();
    runLua("calls = {}");
    CHttpLoginAndRegist::GetLARObj()->RequestLoginGameCompleted(nullptr, nullptr);
    // This path calls LoginFrame_LoginFailed_WithErrorStr, while the failed transfers above call
    // LoginFrame_LoginGameFailed_WithErrorStr. They are two different script functions.
    EXPECT_EQ("LoginFrame_LoginFailed_WithErrorStr(S:LoginGameServerFailed),removemasklayer()", recorded());
}

// The proposal ends in one script call, Create_Login_Layer, whose first argument is the name, or
// nil if the reply gave none. A failed request takes the same way as an unusable reply, with no
// separate error call.
TEST_F(AccountClientTest, QuickRegistrationProposesANameOrNone)
{
    runLua("client:GetAvailableUserName()");
    drain();
    EXPECT_EQ("Create_Login_Layer(player0001;nil;true)", recorded());
    const auto fields = lastRequest().fields();
    EXPECT_EQ("quickreg", fields.at("a"));
    EXPECT_EQ(kTime, fields.at("time"));
    // No user is known yet, so the signed text is just the time followed by the signing key.
    EXPECT_EQ(md5(kTime + account_signing::kSigningKey), fields.at("key"));
    EXPECT_EQ("player0001", CHttpLoginAndRegist::GetLARObj()->GetAvailableName());
    // The successful request above left "player0001" in the client, so the empty name expected
    // below shows that a failure clears the old proposal. The last behaviour is valid JSON whose
    // uname is an array and not a text.
    for (const char* behaviour : {"empty", "notjson", "close", "reply:{\"uname\":[1]}"}) {
        runLua("calls = {}");
        server->next(behaviour);
        runLua("client:GetAvailableUserName()");
        drain();
        EXPECT_EQ("Create_Login_Layer(nil;nil;true)", recorded()) << behaviour;
        EXPECT_EQ("", CHttpLoginAndRegist::GetLARObj()->GetAvailableName());
    }
}

TEST_F(AccountClientTest, ABundleWithoutTheChannelQuestionsUsesTheGamesOwnAccountsSilently)
{
    // The channel questions are optional start-up functions: left out, each counts as false
    // and nothing is printed for it.
    testing::internal::CaptureStdout();
    // The questions are asked by initAddress and not by the constructor, so the functions are
    // removed first and a new client is made to start without templates.
    runLua("for _, name in ipairs({'G_Is91Platform', 'G_IsPPPlatform', 'G_IsTBTPlatform', 'G_IsJYPlatform',\n"
           "    'G_IsYDPlatform', 'G_IsYDAPPPlatform'}) do _G[name] = nil end\n"
           "fresh = CHttpLoginAndRegist:new()\nfresh:initAddress()\n");
    const std::string printed = testing::internal::GetCapturedStdout();
    lua_State* L = luaState();
    lua_getglobal(L, "fresh");
    // Fetches the native object behind the Lua value. Popping the stack does not endanger the
    // pointer, because the global fresh still refers to the object.
    auto* fresh = static_cast<CHttpLoginAndRegist*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    ASSERT_NE(nullptr, fresh);
    // With each channel question counting as false, the game's own template is chosen: the
    // configured address followed by logon_par_format.
    EXPECT_EQ(server->base() + "/login" + CHttpLoginAndRegist::logon_par_format, fresh->GetLoginUrl());
    EXPECT_EQ("", fresh->Get91LoginUrl());
    EXPECT_EQ(std::string::npos, printed.find("error running function")) << printed;
}

// Pins the order of the channels by rows with two of them active: 91 before jy, jy before pp, pp
// before tbt, tbt before yd. With none active the own-account template is used. The checks on six
// getters show that one template is filled and the other five stay empty.
TEST_F(AccountClientTest, TemplatesFollowTheFirstActiveChannel)
{
    struct Case
    {
        const char* platforms;
        const char* field;
    } cases[] = {
        {"{['91'] = true, jy = true}", "91"},
        {"{jy = true, pp = true}", "jy"},
        {"{pp = true, tbt = true}", "pp"},
        {"{tbt = true, yd = true}", "tbt"},
        {"{}", "own"},
        {"{ydapp = true}", "yd"},
    };
    for (const Case& c : cases) {
        // The functions read the global active when they are called, so assigning it before new()
        // and initAddress() is enough to switch channel for the row.
        runLua(std::string("active = ") + c.platforms + "\n" + R"LUA(
function G_Is91Platform() return active['91'] == true end
function G_IsPPPlatform() return active.pp == true end
function G_IsTBTPlatform() return active.tbt == true end
function G_IsJYPlatform() return active.jy == true end
function G_IsYDPlatform() return active.yd == true end
function G_IsYDAPPPlatform() return active.ydapp == true end
cfg['91loginsvraddres'] = 'A91'
cfg.pploginsvraddres = 'APP'
fresh = CHttpLoginAndRegist:new()
fresh:initAddress()
)LUA");
        lua_State* L = luaState();
        lua_getglobal(L, "fresh");
        auto* fresh = static_cast<CHttpLoginAndRegist*>(tolua_tousertype(L, -1, nullptr));
        lua_pop(L, 1);
        ASSERT_NE(nullptr, fresh);
        const std::string f = c.field;
        // Channels 91 and pp have login addresses of their own in cfg, here 'A91' and 'APP'. The
        // others expect the common loginsvraddres with their own query format.
        EXPECT_EQ(f == "91" ? std::string("A91") + CHttpLoginAndRegist::logon_91_par_format : "", fresh->Get91LoginUrl());
        EXPECT_EQ(f == "jy" ? server->base() + "/login" + CHttpLoginAndRegist::logon_jy_par_format : "",
                  fresh->GetJYLoginUrl());
        EXPECT_EQ(f == "pp" ? std::string("APP") + CHttpLoginAndRegist::logon_pp_par_format : "", fresh->GetPPLoginUrl());
        EXPECT_EQ(f == "tbt" ? server->base() + "/login" + CHttpLoginAndRegist::logon_tbt_par_format : "",
                  fresh->GetTBTLoginUrl());
        EXPECT_EQ(f == "own" ? server->base() + "/login" + CHttpLoginAndRegist::logon_par_format : "",
                  fresh->GetLoginUrl());
        EXPECT_EQ(f == "yd" ? server->base() + "/login" + CHttpLoginAndRegist::logon_yd_par_format : "",
                  fresh->GetYDLoginUrl());
        // The game-server template does not depend on the channel, so it is expected in each row.
        EXPECT_EQ(server->base() + "/game" + CHttpLoginAndRegist::logon_server_par_format, fresh->GetGameServerUrl());
    }
}

// The configured addresses are text: a '%' in one is sent as it is and never takes one of
// the query's values (or a value nobody passed).
TEST_F(AccountClientTest, ConfiguredAddressesAreTextNeverFormats)
{
    // If an address were used as a format, "%s" would swallow the first query value and shift the
    // rest, "%n" would write to memory, and "%99999999s" would pad to a huge width. "%20" and
    // "%2F" check that escapes are not decoded or encoded again.
    const char* const prefixes[] = {"/my%20server", "/a%2Fb", "/%s%s%s%s%n", "/%99999999s%d"};
    for (const char* prefix : prefixes) {
        SCOPED_TRACE(prefix);
        const std::string p = prefix;
        // Both addresses get the prefix, because the login and the game-server URL are separate
        // templates.
        runLua("cfg.loginsvraddres = BASE .. '" + p + "/login'\ncfg.gamesvraddres = BASE .. '" + p +
               "/game'\nclient:initAddress()");
        registerUser();
        runLua("client:Login('u', 'abc', true)");
        drain();
        const std::string guid = evalLua("client:GetHashCode()");
        const std::string uid = evalLua("client:GetUID()");
        const auto requests = server->requests();
        ASSERT_EQ(2u, requests.size());
        EXPECT_EQ(p + "/login", requests[0].path);
        EXPECT_EQ("login", requests[0].fields().at("a"));
        // A value taken by the address would shift the later ones, so finding pwd, user and key in
        // their places shows that the query was filled correctly.
        EXPECT_EQ(md5("abc"), requests[0].fields().at("pwd"));
        EXPECT_EQ(p + "/game", requests[1].path);
        const auto game = requests[1].fields();
        EXPECT_EQ(uid, game.at("user"));
        EXPECT_EQ(md5("lyra" + std::string("S1") + uid + guid + account_signing::kSigningKey), game.at("key"));
        runLua("calls = {}");
        server->clear();
        // Quick registration has a query of its own, so it is sent through the same prefixed
        // address as well.
        runLua("client:GetAvailableUserName()");
        drain();
        ASSERT_EQ(1u, server->requests().size());
        EXPECT_EQ(p + "/login", server->requests()[0].path);
        EXPECT_EQ(kTime, server->requests()[0].fields().at("time"));
        server->clear();
    }
}

// The log shows each request's address and parameters in order, never a value that would
// let its reader act as the player.
TEST_F(AccountClientTest, LoggedRequestsShowNoCredential)
{
    // The sink may be called from a thread other than the test's, so the lock covers each append
    // to lines.
    std::mutex mutex;
    std::vector<std::string> lines;
    lyra::setLogSink([&](const char* line) {
        std::lock_guard<std::mutex> lock(mutex);
        if (std::strstr(line, "[account]")) {
            lines.emplace_back(line);
        }
    });
    registerUser();
    runLua("client:Login('u', 'abc')");
    // Two logins on purpose: the first has no hashcode and is expected to log "hashcode=", the
    // second has one and is expected to log "hashcode=***". The mask therefore stands for a value
    // that exists.
    runLua("hashcodes.u = 'H7SECRET'\nclient:Login('u', 'abc', true)");
    drain();
    runLua("client:Get360AccessToken('AUTHCODE7')");
    drain();
    runLua("client:Get360UserInfo('TOKEN7')");
    runLua("client:Change360AToken()");
    drain();
    // LoginYD needs the yd template, which initAddress builds after platform has changed.
    runLua("platform = 'yd'\nclient:initAddress()\nclient:LoginYD('yduser', 'x', 'YDTOKEN7', 'S1')");
    drain();
    // The sink refers to the local mutex and vector, so it has to be removed before they go out of
    // scope. Afterwards lines is read without the lock.
    lyra::setLogSink(nullptr);
    const std::string guid = evalLua("client:GetHashCode()");
    // An empty guid would be found in any text at position 0 and make the search below fail for
    // the wrong reason.
    ASSERT_EQ(32u, guid.size());
    ASSERT_GE(lines.size(), 6u);
    const std::string all = [&] {
        std::string joined;
        for (const std::string& line : lines) {
            joined += line;
        }
        return joined;
    }();
    // "TOKEN7" is also part of "YDTOKEN7", so that search covers the yd token too.
    for (const std::string& secret : {md5("abc"), guid, std::string("AUTHCODE7"), std::string("TOKEN7"),
                                      std::string("YDTOKEN7"), std::string("=AK"), std::string("H7SECRET")}) {
        EXPECT_EQ(std::string::npos, all.find(secret)) << secret << " in\n" << all;
    }
    EXPECT_NE(std::string::npos, all.find("?a=login&hashcode=&user=u&pwd=***&time=" + kTime + "&key=***")) << all;
    EXPECT_NE(std::string::npos, all.find("?a=login&hashcode=***&user=u&pwd=***&time=" + kTime + "&key=***"))
        << all;
    EXPECT_NE(std::string::npos, all.find("?a=get_token&appkey=***&code=***")) << all;
    EXPECT_NE(std::string::npos, all.find("&user=yduser&usertoken=***&key=***")) << all;
}

// An account server over HTTPS is trusted only with a certificate that verifies: one of its
// own is refused (the login fails as an unreachable server would) until the environment names
// it.
TEST_F(AccountClientTest, AccountServersOverTlsAreVerified)
{
    const std::string certificate = dirs.writable + "/account-cert.pem";
    const std::string key = dirs.writable + "/account-key.pem";
    const std::string makeCert = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                 "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                 key + "' -out '" + certificate + "' >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(makeCert.c_str()));
    // Replaces the plain server of the fixture, so the login address has to be set again and the
    // templates rebuilt.
    server = std::make_unique<AccountServer>("", certificate, key);
    runLua("cfg.loginsvraddres = '" + server->tlsBase() + "/login'\nclient:initAddress()");

    // A value inherited from the surrounding environment could make the first attempt succeed.
    unsetenv("LYRA_TRUSTED_CERTIFICATES");
    runLua("client:Regist('u', 'abc')");
    drain();
    // The connection ends at the certificate, before the query with the signed fields is sent.
    EXPECT_TRUE(server->requests().empty());
    EXPECT_NE(std::string::npos, recorded().find("LoginFrame_LoginGameFailed_WithErrorStr(S:ConnectLoginServerFailed)"))
        << recorded();

    runLua("calls = {}");
    // Set while the same client is in use: the second attempt succeeds without another
    // initAddress, so the variable is not fixed at the first request.
    setenv("LYRA_TRUSTED_CERTIFICATES", certificate.c_str(), 1);
    runLua("client:Regist('u', 'abc')");
    drain();
    // The environment belongs to the whole process and would otherwise carry over into later
    // tests.
    unsetenv("LYRA_TRUSTED_CERTIFICATES");
    ASSERT_EQ(1u, server->requests().size());
    EXPECT_EQ("reg", server->requests()[0].fields().at("a"));
    EXPECT_NE(std::string::npos, recorded().find("LoginFrame_LoginSuccess()")) << recorded();
}

// Both ends are checked: the server receives all 700 characters of the name, and the key matches a
// digest over the full name, so neither the query nor the signed text was shortened.
TEST_F(AccountClientTest, LongFieldsMakeLongerQueriesNotCutOnes)
{
    const std::string user(700, 'n');
    runLua("client:LoginMD5('" + user + "', 'h')");
    drain();
    const auto fields = lastRequest().fields();
    EXPECT_EQ(user, fields.at("user"));
    EXPECT_EQ(md5(user + "h" + kTime + account_signing::kSigningKey), fields.at("key"));
}

// Releases the client twice during one login: straight after the request is sent, with the Lua
// reference dropped and collected, and again inside LoginFrame_LoginSuccess. The object must
// outlive both, since the game-server login that follows still reads its fields.
TEST_F(AccountClientTest, ReleasedClientLivesUntilItsRepliesAreHandled)
{
    registerUser();
    // The scripts release the client from inside its own reply, before it goes on to the
    // game-server login with its fields.
    runLua("function LoginFrame_LoginSuccess() record('success') CHttpLoginAndRegist:ReleaseLARObj() end\n"
           "server_slow = true\nclient:Login('u', 'abc', true)\nCHttpLoginAndRegist:ReleaseLARObj()\n"
           "client = nil\ncollectgarbage()");
    drain();
    drain();
    EXPECT_NE(std::string::npos, recorded().find("success,LoginFrame_OpenLoginSuc_Brodcast_Dlg()")) << recorded();
    const auto requests = server->requests();
    ASSERT_EQ(2u, requests.size());
    // The server name reached the second request, which was built after both releases.
    EXPECT_EQ("S1", requests[1].fields().at("server"));
    // The next client is a new one that knows nothing of the old one's replies.
    EXPECT_EQ("", CHttpLoginAndRegist::GetLARObj()->GetHashCode());
}

// Goes through the bindings and not the native methods, so it covers argument counts, default
// arguments and object identity as the scripts see them.
TEST_F(AccountClientTest, ScriptInterfaceReadsAndWritesTheFields)
{
    runLua("client:SetUserAndPwd('a', 'b')\nfirst = client:GetUserName()\nclient:ResetUserAndPwd()");
    EXPECT_EQ("a", evalLua("first"));
    EXPECT_EQ("", evalLua("client:GetUserName()"));
    EXPECT_EQ("", evalLua("client:GetPassword()"));
    runLua("client:Login('a', 'b', true)");
    EXPECT_EQ("true", evalLua("client:GetStartGameBtnClick()"));
    runLua("client:Login('a', 'b')");
    // The flag was true after the login before, so leaving the argument out resets it to false and
    // does not keep the old value.
    EXPECT_EQ("false", evalLua("client:GetStartGameBtnClick()"));
    runLua("client:SetStartGameBtnClick(true)");
    EXPECT_EQ("true", evalLua("client:GetStartGameBtnClick()"));
    EXPECT_EQ(md5("abc"), evalLua("client:GetStringMD5('abc')"));
    EXPECT_EQ(md5(""), evalLua("client:GetStringMD5('')"));
    // The reply handlers take only nil from the scripts and do nothing with it.
    runLua("calls = {}\nclient:Request360AccessTokenCompleted(nil, nil)\n"
           "client:Request360UserInfoComplete(nil, nil)\nclient:RequestChange360Token(nil, nil)");
    EXPECT_EQ("", recorded());
    // A wrong argument count calls nothing.
    runLua("client:ResetUserAndPwd()\nclient:SetUserAndPwd('only')\nclient:Login()");
    EXPECT_EQ("", evalLua("client:GetUserName()"));
    // "new" makes a separate client without templates.
    runLua("other = CHttpLoginAndRegist:new()\nother:SetUserAndPwd('o', 'p')");
    EXPECT_EQ("o", evalLua("other:GetUserName()"));
    EXPECT_EQ("", evalLua("client:GetUserName()"));
    // GetLARObj returns one shared object, and its Lua value compares equal on repeated calls,
    // whereas new() gives an object with separate fields.
    EXPECT_EQ("true", evalLua("CHttpLoginAndRegist:GetLARObj() == client"));
    EXPECT_EQ("false", evalLua("other == client"));
    // The two logins above are still open; their replies are handled before the fixture is torn
    // down.
    drain();
}

} // namespace
