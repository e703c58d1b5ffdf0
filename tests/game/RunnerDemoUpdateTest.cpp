// The demo bundle starts with the platform facade's update check against the local server:
// the first run fetches the green badge into the staging, installs it with the progress in
// the loading overlay and draws it; the next run finds the version current, fetches nothing
// and still draws the installed badge; without a server the bundle's grey one shows.
#include "RunnerSupport.h"
#include "UpdateTestSupport.h"

#include "platform/Image.h"

#include <cstdlib>

using namespace game::test;

namespace {

std::vector<int> demoBadgePixel(const std::string& png)
{
    lyra::Image frame;
    if (!frame.initWithImageFileThreadSafe(png)) {
        return {};
    }
    const int width = frame.getWidth();
    const size_t bytes = static_cast<size_t>(frame.getDataLen()) / (static_cast<size_t>(width) * frame.getHeight());
    // Design point (32, 608), origin bottom left.
    const unsigned char* p = frame.getData() + (static_cast<size_t>(frame.getHeight() - 1 - 608) * width + 32) * bytes;
    return {p[0], p[1], p[2]};
}

TEST(RunnerDemoUpdate, TheDemoInstallsTheOfferedUpdateOnceAndDrawsIt)
{
    lyra::test::ScratchDir scratch;
    UpdateServer server(scratch / "server", true);
    const std::string port = std::to_string(server.port());
    const RunResult first = runRunner(scratch, LYRA_DEMO_BUNDLE, 2, "");
    ASSERT_EQ(0, first.status) << first.err;
    EXPECT_NE(std::string::npos, first.out.find("demo: update: no update server")) << first.out;
    std::vector<int> pixel = demoBadgePixel(scratch / "out/frame.png");
    ASSERT_EQ(3u, pixel.size());
    EXPECT_TRUE(std::abs(pixel[0] - 150) < 10 && std::abs(pixel[1] - 150) < 10) << pixel[0] << "," << pixel[1];

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run with the server" : "next run");
        const std::string outFile = scratch / "stdout.txt";
        const std::string command = "env -u DISPLAY -u LYRA_GAME_SERVER_PORT -u LYRA_ACCOUNT_SERVER_PORT "
                                    "LYRA_UPDATE_SERVER_PORT=" + port + " '" + LYRA_RUNNER + "' --bundle '" +
                                    LYRA_DEMO_BUNDLE + "' --writable '" + (scratch / "writable") + "' --out '" +
                                    (scratch / "out") + "' --frames 90 > '" + outFile + "' 2>&1 < /dev/null";
        EXPECT_EQ(0, std::system(command.c_str()));
        const std::string out = lyra::test::readFile(outFile);
        if (run == 0) {
            size_t at = 0;
            for (const char* line : {"demo: update: CCrossPlatform:CheckUpdate(true) over resources at 1.0.0",
                                     "lyra: need down:1", "demo: loading overlay shown", "lyra: download success",
                                     "demo: update: installed the update, resources at 1.0.1",
                                     "demo: loading overlay removed"}) {
                at = out.find(line, at);
                ASSERT_NE(std::string::npos, at) << "missing, in order: " << line << "\n" << out;
            }
        } else {
            EXPECT_NE(std::string::npos, out.find("demo: update: resources current, resources at 1.0.1")) << out;
        }
        EXPECT_EQ("1.0.1", lyra::test::readFile(scratch / "writable/localversion.txt"));
        EXPECT_FALSE(lyra::test::fileExists(scratch / "writable/Resources_tmp"));
        pixel = demoBadgePixel(scratch / "out/frame.png");
        ASSERT_EQ(3u, pixel.size());
        EXPECT_TRUE(pixel[1] > 180 && pixel[0] < 70) << pixel[0] << "," << pixel[1] << "," << pixel[2];
    }
    const std::vector<std::string> fetched = server.resourceRequests();
    EXPECT_EQ((std::vector<std::string>{"res/update_badge.png"}), fetched);
}

} // namespace
