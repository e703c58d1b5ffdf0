// What the skeleton tests share: the tool's character written once per run into a scratch
// directory, its region colours, and a director on a headless RGBA8 view whose frames can be
// read back with the engine assertions recorded.
#pragma once

#include "2d/LayerTestSupport.h"
#include "base/FakeScriptEngine.h"
#include "platform/GLTestSupport.h"

#include "base/ScriptSupport.h"
#include "platform/linux/LYEAGLView.h"
#include "renderer/Renderer.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lyra::test {

// The tool's region colours (tools/skeleton/make_skeleton.py).
inline const Pixel kBodyColour{220, 40, 40, 255};
inline const Pixel kHeadColour{230, 200, 30, 255};
inline const Pixel kArmColour{40, 70, 220, 255};
inline const Pixel kLegColour{30, 170, 60, 255};

// Gives a colour as "220,40,40,255" for failure messages.
inline std::string show(const Pixel& p)
{
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
}

// The directory holding hero.atlas, hero.json and the two pages (absolute), and a copy in its
// subdirectory "images".
inline const std::string& skeletonFilesDir()
{
    // The path is stored before the tool runs, so the tool is started at most once in a process,
    // and a failed run is reported once.
    static std::string dir;
    if (dir.empty()) {
        char cwd[4096];
        const std::string work = testWorkDir();
        // A relative work directory is put behind the current one, so "out" under "/home/u"
        // becomes "/home/u/out/skeleton" and stays valid if the current directory changes.
        dir = (work[0] == '/' ? work : std::string(getcwd(cwd, sizeof(cwd))) + "/" + work) + "/skeleton";
        const std::string command = std::string(LYRA_PYTHON3) + " " + LYRA_SKELETON_TOOL + " " + dir + " && " +
                                    LYRA_PYTHON3 + " " + LYRA_SKELETON_TOOL + " " + dir + "/images";
        // The two runs are joined by "&&", so a failure in the first skips the copy in "images"
        // and still gives a non-zero status.
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "the skeleton tool failed: " << command;
        }
    }
    return dir;
}

// A file that can't be opened gives an empty string, with no failure reported.
inline std::string readFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. Binary mode keeps line ends as they are in the string.
inline bool writeFileText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

class SkeletonDrawTest : public ClockedDirectorTest
{
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 128;

    SkeletonDrawTest() : ClockedDirectorTest("skeleton draw tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        // The fake engine writes to _log, a member of this fixture, so TearDown has to take the
        // engine out before the fixture is destroyed.
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_log));
        glview = startHeadlessScene(kWidth, kHeight, 1);
        ASSERT_NE(glview, nullptr);
    }

    void TearDown() override
    {
        // The base class tears down first, while the fake engine is still installed.
        ClockedDirectorTest::TearDown();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        // The surface mode is static state and outlasts the fixture, so it is put to Auto for the
        // tests that follow.
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    void drawFrame()
    {
        director->mainLoop();
        pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        // 160 * 128 * 4 = 81920 bytes. A failure here leaves only drawFrame, so the caller goes on
        // and batches keeps its earlier count.
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
        batches = director->getRenderer()->getDrawnBatches();
    }

    // Flips y before the lookup: y 0 asks for row 127 and y 127 for row 0.
    Pixel at(int x, int y) const { return pixelAt(pixels, kWidth, x, kHeight - 1 - y); }

    // Compares red, green and blue and ignores alpha. With the default tolerance a difference of 3
    // in a channel passes and 4 fails.
    static bool near(const Pixel& a, const Pixel& b, int tolerance = 3)
    {
        for (int i = 0; i < 3; ++i) {
            if (std::abs(int(a[i]) - int(b[i])) > tolerance) {
                return false;
            }
        }
        return true;
    }

    bool asserted(const std::string& message) const { return _log.offered(message); }

    GLView* glview = nullptr;
    std::vector<uint8_t> pixels;
    int batches = 0;

private:
    FakeScriptLog _log;
};

} // namespace lyra::test
