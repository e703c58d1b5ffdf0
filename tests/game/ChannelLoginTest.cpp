// Channel logins and the 360 token exchange against the local account server: the signed
// TBT, YD and JY queries, the URLs the scripts build for 91, PP and the common form, the
// fields each login stores, the shared reply handling with its per-channel differences, and
// the token's freshness rules under a pinned clock.
#include "AccountTestSupport.h"

#include "network/SigningKey.h"

using namespace game::test;

namespace {

// Runs channel logins through Lua snippets and compares two records of the outcome: the script
// calls the Lua stubs log and the query fields the local server receives. use() selects a channel
// and empties both records, so it comes first in a test; a canned reply is queued with next()
// before the request that is to receive it. Where one reply triggers a further request, the test
// drains again before reading the result. The client's clock reads g_now, so tests age a token or
// code by adding seconds to it.
std::time_t g_now = 1700000000;
// A plain function pointer carries no state, so the time lives in a global, and a change to g_now
// shows at the next call without installing the clock again.
std::time_t movableClock()
{
    return g_now;
}

class ChannelLoginTest : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        // The global outlives a test, and the token test leaves it 7131 seconds ahead; expiry sums
        // that start from 1700000000 need it put back.
        g_now = 1700000000;
        CHttpLoginAndRegist::setClockForTesting(&movableClock);
        // The scripts build the 91, PP and common URLs themselves, signed like the others.
        runLua(R"LUA(
noUrl = nil
function G_GetLoginURL(uid, token, key)
  record('G_GetLoginURL(' .. uid .. ';' .. token .. ')')
  if noUrl then return nil end
  return BASE .. '/login?a=login&channel=' .. platform .. '&user=' .. uid .. '&token=' .. token ..
    '&key=' .. CHttpLoginAndRegist:GetLARObj():GetStringMD5(uid .. token .. key)
end
function G_GetLoginURL_EX(list)
  return nil
end
)LUA");
    }
    // The order matters: platform is set before initAddress() runs, and calls is emptied after
    // both that and StopLoading(), so nothing they record leaks into the next comparison. Clearing
    // the server log makes request(0) the first request of the new channel. It also sets the Lua
    // global client that later snippets use.
    void use(const std::string& platform)
    {
        CCrossPlatform::StopLoading();
        runLua("platform = '" + platform + "'\nclient = CHttpLoginAndRegist:GetLARObj()\nclient:initAddress()\ncalls = {}");
        server->clear();
    }
    // EXPECT_GT is used because the ASSERT macros cannot return from a function with a result. A
    // missing request therefore yields an empty Request after the failure is noted, instead of an
    // index past the end.
    AccountServer::Request request(size_t index)
    {
        const auto all = server->requests();
        EXPECT_GT(all.size(), index);
        return all.size() > index ? all[index] : AccountServer::Request();
    }
};

TEST_F(ChannelLoginTest, TbtLoginIsSignedOverUserAndTimeAndGoesOnToTheGameServer)
{
    use("tbt");
    runLua("hashcodes.u1 = 'HC'\nclient:LoginTBT('u1', 'Name', 'tok', 'S1')");
    EXPECT_EQ("u1", evalLua("client:GetUID()"));
    EXPECT_EQ("Name", evalLua("client:GetUserName()"));
    EXPECT_EQ("default", evalLua("client:GetPassword()"));
    // The first drain handles the account server's reply, which starts the game-server login; the
    // second lets that request arrive as request(1).
    drain();
    drain();
    const auto fields = request(0).fields();
    EXPECT_EQ("login", fields.at("a"));
    EXPECT_EQ("HC", fields.at("hashcode"));
    EXPECT_EQ("u1", fields.at("user"));
    EXPECT_EQ("tok", fields.at("token"));
    EXPECT_EQ(kTime, fields.at("time"));
    // The parts are joined without separators in the order user, time, signing key; the token and
    // hash code are sent but not signed.
    EXPECT_EQ(md5("u1" + kTime + account_signing::kSigningKey), fields.at("key"));
    // Accepted: success, hash code, then the game-server login for S1.
    const std::string guid = evalLua("client:GetHashCode()");
    EXPECT_EQ("tbt", evalLua("client:GetPlatform()"));
    EXPECT_EQ("showmasklayer(),LoginFrame_LoginSuccess(),UDK_Set_Hashcode(" + guid +
                  ";u1),LoginFrame_OpenLoginSuc_Brodcast_Dlg()",
              recorded());
    const auto game = request(1).fields();
    EXPECT_EQ("S1", game.at("server"));
    // The TBT reply does not replace the user id.
    EXPECT_EQ("u1", game.at("user"));
}

TEST_F(ChannelLoginTest, YdAndJyQueries)
{
    use("yd");
    runLua("client:LoginYD('y1', 'YName', 'ytok', 'S2')");
    drain();
    auto fields = request(0).fields();
    // Without "ydappid" the app id is 0, and the signature starts with it.
    EXPECT_EQ("0", fields.at("appid"));
    EXPECT_EQ("ytok", fields.at("usertoken"));
    // App id, user and token are joined before the signing key: "0" + "y1" + "ytok". Unlike TBT,
    // no time is signed or sent.
    EXPECT_EQ(md5("0y1ytok" + std::string(account_signing::kSigningKey)), fields.at("key"));
    EXPECT_EQ(0u, fields.count("time"));
    EXPECT_NE(std::string::npos, recorded().find("LoginFrame_LoginSuccess()")) << recorded();
    // Lets the game-server login that follows the success finish now, so that it cannot turn up as
    // request(0) after the next use() has cleared the log.
    drain();

    runLua("cfg.ydappid = '77'");
    use("ydapp");
    runLua("client:LoginYD('y1', 'YName', 'ytok', 'S2')");
    drain();
    fields = request(0).fields();
    EXPECT_EQ("77", fields.at("appid"));
    EXPECT_EQ(md5("77y1ytok" + std::string(account_signing::kSigningKey)), fields.at("key"));
    drain();

    use("jy");
    runLua("client:Loginjy('j1', 'JName', 'sess', 'S3')");
    drain();
    fields = request(0).fields();
    EXPECT_EQ("j1", fields.at("user"));
    EXPECT_EQ("sess", fields.at("sessionid"));
    // JY signs just the user and session id, with neither an app id in front nor a time behind.
    EXPECT_EQ(md5("j1sess" + std::string(account_signing::kSigningKey)), fields.at("key"));
    EXPECT_NE(std::string::npos, recorded().find("LoginFrame_LoginSuccess()")) << recorded();
    drain();
}

TEST_F(ChannelLoginTest, ScriptBuiltUrlsForPpAnd91)
{
    use("pp");
    // The password is set beforehand to show that LoginPP leaves it alone, where LoginTBT writes
    // "default". The second argument becomes both user id and name.
    runLua("client:SetUserAndPwd('x', 'keep')\nclient:LoginPP('ignored', 'p1', 'ptok', 'S4')");
    EXPECT_EQ("p1", evalLua("client:GetUID()"));
    EXPECT_EQ("p1", evalLua("client:GetUserName()"));
    EXPECT_EQ("keep", evalLua("client:GetPassword()"));
    drain();
    drain();
    // A PP reply carries "uid", which replaces the one LoginPP stored.
    EXPECT_NE("p1", evalLua("client:GetUID()"));
    EXPECT_EQ("S4", request(1).fields().at("server"));
    EXPECT_EQ(evalLua("client:GetUID()"), request(1).fields().at("user"));

    use("91");
    runLua("client:Login91('n1', 'NName', 'expired-session', 'S5')");
    drain();
    // 100104 goes to the 91 glue and nothing else.
    EXPECT_EQ("G_GetLoginURL(n1;expired-session),showmasklayer()", recorded());
    EXPECT_EQ(1u, server->requests().size());
    // The server log still holds the expired attempt, so a total of one means nothing new was
    // sent. With a nil URL the login stops before the overlay is shown.
    runLua("calls = {}\nnoUrl = true\nclient:Login91('n1', 'NName', 'sess', 'S5')");
    drain();
    EXPECT_EQ(0u, server->requests().size() - 1);
    EXPECT_EQ("G_GetLoginURL(n1;sess)", recorded());
}

TEST_F(ChannelLoginTest, CommonLoginsNeedAServerName)
{
    use("common");
    // With curServer nil the fourth argument is stored as the user name and nothing is sent; once
    // curServer is set below, the same call stores 'CName' instead.
    runLua("curServer = nil\nclient:LoginCommon('c1', 'CName', 'ctok', 'Prov')");
    EXPECT_EQ("Prov", evalLua("client:GetUserName()"));
    EXPECT_EQ("default", evalLua("client:GetPassword()"));
    drain();
    EXPECT_EQ(0u, server->requests().size());
    // A list of three entries is too short and leaves the stored name and password as they were;
    // with four, the fourth becomes the name.
    runLua("client:SetUserAndPwd('a', 'b')\nclient:LoginCommonEx({'1', '2', '3'})");
    EXPECT_EQ("a", evalLua("client:GetUserName()"));
    EXPECT_EQ("b", evalLua("client:GetPassword()"));
    runLua("client:LoginCommonEx({'e1', 'EName', 'x', 'EProv'})");
    EXPECT_EQ("EProv", evalLua("client:GetUserName()"));

    runLua("calls = {}\ncurServer = 'S6'\nclient:LoginCommon('c1', 'CName', 'expired', 'Prov')");
    EXPECT_EQ("CName", evalLua("client:GetUserName()"));
    drain();
    // No overlay for the common form; 100104 asks the scripts to log in again.
    EXPECT_EQ("G_GetLoginURL(c1;expired),G_Platform_Re_Login()", recorded());
    runLua("calls = {}\nclient:LoginCommon('c1', 'CName', 'ctok', 'Prov')");
    drain();
    drain();
    EXPECT_NE(std::string::npos, recorded().find("LoginFrame_LoginSuccess()")) << recorded();
    // The log was not cleared after the expired attempt, so the game-server login is the third
    // request here, and back() finds it where request(1) would not.
    EXPECT_EQ("S6", server->requests().back().fields().at("server"));
}

TEST_F(ChannelLoginTest, ChannelRepliesThatFail)
{
    struct Case
    {
        const char* platform;
        const char* behaviour;
        // The message expected in the failure call; null means the overlay is the sole recorded
        // call, as for YD's error 9. TBT has separate texts for its failures, while JY and YD
        // share one.
        const char* text;
    } cases[] = {
        {"tbt", "empty", "账号服务器返回参数为空"},
        {"tbt", "close", "无法连接账号服务器"},
        {"tbt", "notjson", "账号服务器返回参数错误"},
        {"tbt", "reply:{\"errorcode\":\"x\"}", "账号服务器返回参数错误"},
        {"tbt", "reply:{\"errorcode\":77}", "账号服务器出错了"},
        {"tbt", "reply:{\"errorcode\":3}", "wrong password"},
        {"jy", "empty", "S:ConnectLoginServerFailed"},
        {"jy", "reply:{\"errorcode\":77}", "S:ConnectLoginServerFailed"},
        {"yd", "reply:{\"errorcode\":[1]}", "S:ConnectLoginServerFailed"},
        {"yd", "reply:{\"errorcode\":9}", nullptr},
    };
    for (const Case& c : cases) {
        use(c.platform);
        server->next(c.behaviour);
        runLua(std::string(c.platform) == "tbt" ? "client:LoginTBT('a', 'b', 'c', 'S')"
               : std::string(c.platform) == "jy" ? "client:Loginjy('a', 'b', 'c', 'S')"
                                                  : "client:LoginYD('a', 'b', 'c', 'S')");
        drain();
        EXPECT_EQ(std::string("showmasklayer()") + (c.text ? std::string(",LoginFrame_LoginFailed_WithErrorStr(") + c.text + ")" : ""),
                  recorded())
            << c.platform << " " << c.behaviour;
        // use() stops the loading of the previous case, but the last case has no use() after it.
        CCrossPlatform::StopLoading();
    }
}

TEST_F(ChannelLoginTest, TokenExchangeFreshnessAndRefresh)
{
    use("own");
    runLua("client:Get360AccessToken('code1')");
    // True as soon as the code is handed over, before the token reply has been handled.
    EXPECT_EQ("true", evalLua("client:Logined360()"));
    drain();
    drain();
    auto requests = server->requests();
    // Fatal, because the lines below index both entries: the token request and the user query that
    // its reply sets off.
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("get_token", requests[0].fields().at("a"));
    EXPECT_EQ("AK", requests[0].fields().at("appkey"));
    EXPECT_EQ("code1", requests[0].fields().at("code"));
    const std::string token = CHttpLoginAndRegist::GetLARObj()->Get360Token();
    EXPECT_EQ(token, requests[1].fields().at("token"));
    EXPECT_EQ("get_user", requests[1].fields().at("a"));
    EXPECT_EQ(1700000000 + 7200, CHttpLoginAndRegist::GetLARObj()->GetTokenExpire());
    // In the login window with the start flag clear: only the name goes to the scripts.
    EXPECT_EQ("Login_2_Set_User_Name(qcode1)", recorded());
    EXPECT_EQ("false", evalLua("client:Is360TokenOverdue()"));
    EXPECT_EQ(token, evalLua("client:Get360AccessTokenByLua('cb')"));
    // 7100 of the 7200 seconds have passed. The token counts as overdue although 100 seconds
    // remain, so it is renewed ahead of its real expiry.
    g_now += 7200 - 100;
    EXPECT_EQ("true", evalLua("client:Is360TokenOverdue()"));
    // A stale token is not returned: the caller gets an empty string at once, and the named
    // function is called without arguments after the refresh reply.
    runLua("calls = {}\nresult = client:Get360AccessTokenByLua('cb')");
    EXPECT_EQ("", evalLua("result"));
    drain();
    EXPECT_EQ("cb()", recorded());
    requests = server->requests();
    EXPECT_EQ("refresh_token", requests.back().fields().at("a"));
    EXPECT_EQ(token, requests.back().fields().at("token"));
    EXPECT_NE(token, CHttpLoginAndRegist::GetLARObj()->Get360Token());
    // With the start flag set, the common login follows with the 360 user.
    runLua("calls = {}\nclient:SetStartGameBtnClick(true)\nclient:Get360AccessToken('code2')");
    drain();
    drain();
    drain();
    const std::string token2 = CHttpLoginAndRegist::GetLARObj()->Get360Token();
    const std::string calls = recorded();
    // Position 0 pins the start of the record. The next check joins the URL call directly to the
    // success call, so an overlay call between them would fail it.
    EXPECT_EQ(0u, calls.find("Login_2_Set_User_Name(qcode2),G_GetLoginURL(360")) << calls;
    EXPECT_NE(std::string::npos, calls.find(";" + token2 + "),LoginFrame_LoginSuccess(),UDK_Set_Hashcode(" +
                                            evalLua("client:GetHashCode()") + ";" + evalLua("client:GetUID()") +
                                            "),LoginFrame_OpenLoginSuc_Brodcast_Dlg()"))
        << calls;
    EXPECT_EQ("qcode2", evalLua("client:GetUserName()"));
    // The code is good for 30 seconds.
    g_now += 31;
    // Without an argument the call falls back on the stored code, now 31 seconds old, so no
    // request may reach the emptied log.
    server->clear();
    runLua("client:Get360AccessToken()");
    drain();
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ("false", evalLua("client:Logined360()"));
}

TEST_F(ChannelLoginTest, TokenRepliesThatFailAndUserInfoOutsideTheLoginWindow)
{
    use("own");
    // Here errorcode is a string and "1" means success. The third row fails on its code although
    // the token is complete, the fourth on a token that is an array.
    struct Case
    {
        const char* behaviour;
        const char* text;
    } cases[] = {
        {"empty", "S:Login360Failed"},
        {"notjson", "S:Login360Failed"},
        {"reply:{\"errorcode\":\"x1\",\"access_token\":\"T\",\"expires_in\":\"50\"}", "S:Login360Failed"},
        {"reply:{\"errorcode\":\"1\",\"access_token\":[\"T\"]}", "S:Login360Failed"},
    };
    for (const Case& c : cases) {
        runLua("calls = {}");
        server->next(c.behaviour);
        runLua("client:Get360AccessToken('c')");
        drain();
        EXPECT_EQ(std::string("LoginFrame_LoginFailed_WithErrorStr(") + c.text + ")", recorded()) << c.behaviour;
    }
    // The refused token is stored all the same.
    runLua("calls = {}");
    // Code "0" is a refusal, and "99x" is read up to its first non-digit, giving an expiry of
    // 1700000000 + 99.
    server->next("reply:{\"errorcode\":\"0\",\"access_token\":\"T0\",\"expires_in\":\"99x\"}");
    runLua("client:Get360AccessToken('c')");
    drain();
    EXPECT_EQ("T0", CHttpLoginAndRegist::GetLARObj()->Get360Token());
    EXPECT_EQ(1700000000 + 99, CHttpLoginAndRegist::GetLARObj()->GetTokenExpire());

    runLua("calls = {}\ninLoginWin = false");
    // The two replies are used in the order queued: the first answers the token request, the
    // second the user query that follows it.
    server->next("reply:{\"errorcode\":\"1\",\"access_token\":\"T\",\"expires_in\":\"7200\"}");
    server->next("reply:{\"id\":42,\"name\":\"N\"}");
    runLua("client:Get360AccessToken('c')");
    drain();
    drain();
    EXPECT_EQ("LoginFrame_SetLastNamePwd(N;),G_log_out()", recorded());
    // The reply holds the id as a JSON number, and the client keeps it as text.
    EXPECT_EQ("42", evalLua("client:GetUID()"));
    server->next("empty");
    runLua("calls = {}\nclient:Get360UserInfo('T')");
    drain();
    EXPECT_EQ("LoginFrame_LoginFailed_WithErrorStr(S:GetUserinfoFailed)", recorded());
    server->next("empty");
    runLua("calls = {}\nclient:Change360AToken()");
    drain();
    EXPECT_EQ("LoginFrame_LoginFailed_WithErrorStr(S:ChangeTokenFailed)", recorded());
}

} // namespace
