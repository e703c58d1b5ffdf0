// The demo's login scene through the runner against the local account server: the player
// types into the login dialog instead of the demo logging in by itself, the login goes on to
// the game server, and the written pictures show the dialog.
#include "AccountTestSupport.h"

#include "platform/GLTestSupport.h"

#include <cstdlib>

using namespace game::test;

namespace {

// The demo's login scene, played by samples/demo/input/login.txt: the account list cancelled
// for the login dialog, an account and a password typed into it, the login button touched.
TEST(RunnerDemoLogin, TheDemoLogsInByTypingIntoItsLoginDialogAndItsPicturesShowIt)
{
    lyra::test::ScratchDir scratch;
    AccountServer server(scratch / "server-state");
    const std::string port = server.base().substr(server.base().rfind(':') + 1);
    const std::string outFile = scratch / "demo-stdout.txt";
    const std::string demo = LYRA_DEMO_BUNDLE;
    const std::string command = "env -u DISPLAY -u LYRA_GAME_SERVER_PORT LYRA_ACCOUNT_SERVER_PORT=" + port + " '" +
                                LYRA_RUNNER + "' --bundle '" + demo + "' --writable '" + (scratch / "writable") +
                                "' --out '" + (scratch / "out") + "' --input '" + demo +
                                "/input/login.txt' --every 10 --frames 150 > '" + outFile + "' 2>&1 < /dev/null";
    EXPECT_EQ(0, std::system(command.c_str()));
    const std::string out = lyra::test::readFile(outFile);
    size_t from = 0;
    for (const char* line : {"demo: waiting 90 frames for a login through the account screens",
                             "a=login&hashcode=&user=demo&pwd=***",
                             "demo: logged in through the account screens; logging into game server demo-1",
                             "a=loginserver&platform=lyra&server=demo-1&user=1000",
                             "demo: game server demo-1 accepted the login"}) {
        const size_t at = out.find(line, from);
        EXPECT_NE(std::string::npos, at) << line << "\nin:\n" << out;
        from = at == std::string::npos ? from : at;
    }
    EXPECT_EQ(std::string::npos, out.find("demo: logging in as demo")) << out;
    EXPECT_EQ(std::string::npos, out.find("demo-password")) << out;
    // Frame 30: the dialog at the screen's top left, both fields filled, before the login.
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(lyra::test::readPNG(scratch / "out/frame_000030.png", &width, &height, &rgba));
    const lyra::test::Pixel field = lyra::test::pixelAt(rgba, width, 115, 42);
    EXPECT_GT(field[0], 200);
    EXPECT_GT(field[1], 200);
    EXPECT_GT(field[2], 200);
    // The login button's green picture, left of its title.
    const lyra::test::Pixel button = lyra::test::pixelAt(rgba, width, 80, 100);
    EXPECT_GT(button[1], button[0] + 40);
    EXPECT_GT(button[1], button[2] + 30);
}

} // namespace
