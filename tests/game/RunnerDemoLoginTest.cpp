// The demo's login scene through the runner against the local account server: the player
// types into the login dialog instead of the demo logging in by itself, the login goes on to
// the game server, and the written pictures show the dialog as the phone did (centred,
// opaque, its controls inside it) and the login's result.
#include "AccountTestSupport.h"

#include "platform/GLTestSupport.h"

#include <cstdlib>
#include <vector>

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
    // Frame 30, both fields filled, before the login. The dialog's 150 x 120 points are the
    // phone's, presented on the 960 x 640 screen as the game's design is (two pixels a point):
    // 300 x 240 pixels centred, from (330, 200) to (630, 440).
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(lyra::test::readPNG(scratch / "out/frame_000030.png", &width, &height, &rgba));
    ASSERT_EQ(960, width);
    auto near = [&](int x, int y, int r, int g, int b) {
        const lyra::test::Pixel p = lyra::test::pixelAt(rgba, width, x, y);
        return std::abs(p[0] - r) <= 8 && std::abs(p[1] - g) <= 8 && std::abs(p[2] - b) <= 8;
    };
    struct Spot
    {
        const char* what;
        int x, y;
        int r, g, b;
    };
    const int border[3] = {200, 170, 90};
    const int backing[3] = {40, 60, 90};
    const Spot spots[] = {
        // Its picture's golden border on all four sides.
        {"left border", 331, 320, border[0], border[1], border[2]},
        {"right border", 628, 300, border[0], border[1], border[2]},
        {"top border", 480, 201, border[0], border[1], border[2]},
        {"bottom border", 420, 438, border[0], border[1], border[2]},
        // Opaque: where no control is, the dialog's own colour whatever the scene behind.
        {"inside, top left", 340, 250, backing[0], backing[1], backing[2]},
        {"inside, top right", 610, 260, backing[0], backing[1], backing[2]},
        {"inside, bottom left", 340, 432, backing[0], backing[1], backing[2]},
        {"inside, bottom right", 620, 400, backing[0], backing[1], backing[2]},
        // The password field ends inside the border (it used to run past it).
        {"right of the password field", 618, 323, backing[0], backing[1], backing[2]},
        {"border beside the password field", 628, 323, border[0], border[1], border[2]},
        // The remember-password tick box, its label beside it rather than over it.
        {"tick box", 366, 359, 90, 180, 90},
        {"between the tick box and its label", 382, 359, backing[0], backing[1], backing[2]},
        // The filled name field and the login button's green picture.
        {"name field", 470, 276, 238, 239, 241},
    };
    for (const Spot& s : spots) {
        const lyra::test::Pixel p = lyra::test::pixelAt(rgba, width, s.x, s.y);
        EXPECT_TRUE(near(s.x, s.y, s.r, s.g, s.b)) << s.what << " at " << s.x << "," << s.y << ": " << int(p[0]) << ","
                                                 << int(p[1]) << "," << int(p[2]);
    }
    const lyra::test::Pixel button = lyra::test::pixelAt(rgba, width, 500, 400);
    EXPECT_GT(button[1], button[0] + 40);
    EXPECT_GT(button[1], button[2] + 30);

    // The last frame shows the login's result on the scene: the account strip along the top
    // edge, its line in green for an accepted login.
    ASSERT_TRUE(lyra::test::readPNG(scratch / "out/frame.png", &width, &height, &rgba));
    int strip = 0;
    int green = 0;
    for (int y = 2; y < 26; ++y) {
        for (int x = 0; x < width; ++x) {
            const lyra::test::Pixel p = lyra::test::pixelAt(rgba, width, x, y);
            strip += near(x, y, 20, 20, 20);
            green += p[1] > 150 && p[1] > p[0] + 60 && p[1] > p[2] + 60;
        }
    }
    EXPECT_GT(strip, width * 24 * 6 / 10) << "the account strip along the top edge";
    EXPECT_GT(green, 100) << "green text of an accepted login on the strip";
}

} // namespace
