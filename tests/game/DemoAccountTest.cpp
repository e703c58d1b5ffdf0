// The sample game through the runner against the local account server: the first run
// registers and logs in, a later run (same writable directory) only logs in, and in both the
// game-server login is accepted before the game connection starts.
#include "AccountTestSupport.h"

#include <cstdlib>

using namespace game::test;

namespace {

std::string demoBundle()
{
    return LYRA_DEMO_BUNDLE;
}

std::string runDemoWithAccounts(const lyra::test::ScratchDir& scratch, const AccountServer& server)
{
    const std::string outFile = scratch / "demo-stdout.txt";
    const std::string port = server.base().substr(server.base().rfind(':') + 1);
    const std::string command = "env -u DISPLAY -u LYRA_GAME_SERVER_PORT LYRA_ACCOUNT_SERVER_PORT=" + port + " '" +
                                LYRA_RUNNER + "' --bundle '" + demoBundle() + "' --writable '" + (scratch / "writable") +
                                "' --out '" + (scratch / "out") + "' --frames 200 > '" + outFile + "' 2>&1 < /dev/null";
    EXPECT_EQ(0, std::system(command.c_str()));
    return lyra::test::readFile(outFile);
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
    EXPECT_EQ(std::string::npos, second.find("a=reg&")) << second;
    expectInOrder(second, {"demo: logging in as demo", "demo: account server accepted the login: uid 1000",
                           "demo: game server demo-1 accepted the login", "demo: no local game server"});
}

} // namespace
