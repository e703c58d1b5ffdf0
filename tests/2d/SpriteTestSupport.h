// What the sprite tests share: the director on a headless RGBA8 GL view running a scene,
// with frames clocked at 1/60 s, the engine assertions recorded per test, a scratch
// directory (absolute, as search paths and full paths are) for generated pictures and
// sprite sheets, and a property-list writer for the sheets.
#pragma once

#include "LayerTestSupport.h"
#include "base/FakeScriptEngine.h"
#include "common/ImageFixtures.h"
#include "platform/GLTestSupport.h"

#include "base/ScriptSupport.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace lyra::test {

class SpriteDirectorTest : public ClockedDirectorTest
{
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    SpriteDirectorTest() : ClockedDirectorTest("sprite tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_scriptLog));
        glview = startHeadlessScene(kWidth, kHeight, 1);
        ASSERT_NE(glview, nullptr);

        char cwd[4096];
        const std::string work = testWorkDir();
        dir = (work[0] == '/' ? work : std::string(getcwd(cwd, sizeof(cwd))) + "/" + work) + "/sprites";
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/ui").c_str(), 0755);
    }

    void TearDown() override
    {
        ClockedDirectorTest::TearDown();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    const std::vector<std::string>& asserts() const { return _scriptLog.offeredAsserts; }

    // A w × h RGBA PNG of one colour, written under the scratch directory; its full path.
    std::string writePNG(const std::string& name, int width, int height, std::vector<unsigned char> rgba = {})
    {
        if (rgba.empty()) {
            for (int i = 0; i < width * height; ++i) {
                rgba.insert(rgba.end(), {255, 255, 255, 255});
            }
        }
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(writeFileBytes(path, makeRGBAPNG(width, height, rgba)));
        return path;
    }

    // A property list whose root dictionary holds the given body; its full path.
    std::string writePlist(const std::string& name, const std::string& body)
    {
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" +
                                 body + "\n</dict>\n</plist>\n";
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(writeFileBytes(path, Bytes(text.begin(), text.end())));
        return path;
    }

    GLView* glview = nullptr;
    std::string dir;

private:
    FakeScriptLog _scriptLog;
};

} // namespace lyra::test
