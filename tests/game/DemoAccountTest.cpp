// The sample game through the runner against the local account server: the first run
// registers and logs in, a later run finds the account known and logs in, and in both the
// game-server login is accepted before the game connection starts.
#include "AccountTestSupport.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace game::test;

namespace {

std::string demoBundle()
{
    return LYRA_DEMO_BUNDLE;
}

struct DemoRun
{
    int status = -1;
    std::string out;
};

// The demo's own login (no input script) against the server, in the writable directory given.
DemoRun runDemoAgainst(const lyra::test::ScratchDir& scratch, const AccountServer& server, const std::string& writable,
                int frames = 200)
{
    const std::string outFile = scratch / "demo-stdout.txt";
    const std::string port = server.base().substr(server.base().rfind(':') + 1);
    const std::string command = "env -u DISPLAY -u LYRA_GAME_SERVER_PORT LYRA_ACCOUNT_SERVER_PORT=" + port + " '" +
                                LYRA_RUNNER + "' --bundle '" + demoBundle() + "' --writable '" + (scratch / writable) +
                                "' --out '" + (scratch / "out") + "' --frames " + std::to_string(frames) + " > '" + outFile + "' 2>&1 < /dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, lyra::test::readFile(outFile)};
}

std::string runDemoWithAccounts(const lyra::test::ScratchDir& scratch, const AccountServer& server,
                                const std::string& writable = "writable")
{
    const DemoRun run = runDemoAgainst(scratch, server, writable);
    EXPECT_EQ(0, run.status) << run.out;
    return run.out;
}

void expectInOrder(const std::string& out, const std::vector<std::string>& lines)
{
    size_t from = 0;
    for (const std::string& line : lines) {
        const size_t at = out.find(line, from);
        EXPECT_NE(std::string::npos, at) << line << "\nin:\n" << out;
        if (at != std::string::npos) {
            from = at;
        }
    }
}

TEST(DemoAccount, FirstRunRegistersLaterRunsLogInAndTheGameServerLoginComesFirst)
{
    lyra::test::ScratchDir scratch;
    AccountServer server(scratch / "server-state");
    const std::string first = runDemoWithAccounts(scratch, server);
    expectInOrder(first, {"demo: first run: registering account demo", "[account] GET Regist",
                          "a=reg&hashcode=&user=demo&pwd=***&time=",
                          "demo: account server accepted the registration: uid 1000",
                          "a=login&hashcode=&user=demo&pwd=***&time=",
                          "demo: account server accepted the login: uid 1000",
                          "a=loginserver&platform=lyra&server=demo-1&user=1000&hash=",
                          "demo: game server demo-1 accepted the login", "demo: no local game server"});
    const std::string second = runDemoWithAccounts(scratch, server);
    expectInOrder(second, {"demo: registering account demo again unless the account server knows it",
                           "demo: the account server knows account demo already", "demo: logging in as demo",
                           "demo: account server accepted the login: uid 1000",
                           "demo: game server demo-1 accepted the login", "demo: no local game server"});
    // The name being taken is what the demo hoped to hear: no dialog says it.
    EXPECT_EQ(std::string::npos, second.find("dialog:")) << second;

    // The server's accounts are gone (scripts/run keeps them in out/, which a user may clear)
    // while the writable directory still says it registered: the demo registers again.
    AccountServer cleared(scratch / "cleared-server-state");
    const std::string third = runDemoWithAccounts(scratch, cleared);
    expectInOrder(third, {"a=reg&hashcode=&user=demo", "demo: the account server did not know account demo any more",
                          "demo: logging in as demo", "demo: account server accepted the login: uid 1000",
                          "demo: game server demo-1 accepted the login"});
    EXPECT_EQ(std::string::npos, third.find("用户不存在")) << third;
}

// Against the servers the runner named, a login that fails is an error of the run: the runner
// counts it and the exit status says so.
TEST(DemoAccount, ALoginTheLocalServerRefusesFailsTheRun)
{
    const std::string accepted = R"(reply:{"errorcode":1,"guid":"g","platform":"lyra","uid":"1000"})";
    const struct
    {
        std::vector<std::string> replies;
        std::string said;
        int frames;
    } cases[] = {
        {{R"(reply:{"errorcode":7})"}, "account login failed (错误 7)", 20},
        {{accepted, accepted, R"(reply:{"errorcode":5})"}, "game server refused the login (错误 5)", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        lyra::test::ScratchDir scratch;
        AccountServer server(scratch / "server-state");
        for (const std::string& reply : c.replies) {
            server.next(reply);
        }
        const DemoRun run = runDemoAgainst(scratch, server, "writable", c.frames);
        EXPECT_EQ(4, run.status) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("demo: " + c.said)) << run.out;
        EXPECT_NE(std::string::npos,
                  run.out.find("lyra: Lua error: the demo's login against the local account server failed: " + c.said))
            << run.out;
        EXPECT_NE(std::string::npos, run.out.find("lyra: 1 script error(s) in this run")) << run.out;
    }
}

} // namespace
