// What the extension tests share: the director on a headless RGBA8 view (depth and stencil)
// running a scene at 1/60 s per frame, a recording script engine, a scratch directory for
// generated pictures, touches injected through the GL view, and pixels read back.
#pragma once

#include <gtest/gtest.h>

#include "2d/LayerTestSupport.h"
#include "base/FakeScriptEngine.h"
#include "common/ImageFixtures.h"
#include "platform/GLTestSupport.h"

#include "base/Director.h"
#include "base/ScriptSupport.h"
#include "platform/GLView.h"
#include "platform/linux/LYEAGLView.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lyra::test {

class ExtensionDirectorTest : public ClockedDirectorTest
{
protected:
    static constexpr int kViewW = 160;
    static constexpr int kViewH = 120;

    ExtensionDirectorTest() : ClockedDirectorTest("extension tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&scriptLog));
        glview = startHeadlessScene(kViewW, kViewH, 2);
        ASSERT_NE(glview, nullptr);
        char cwd[4096];
        const std::string work = testWorkDir();
        dir = (work[0] == '/' ? work : std::string(getcwd(cwd, sizeof(cwd))) + "/" + work) + "/extensions";
        mkdir(dir.c_str(), 0755);
    }

    void TearDown() override
    {
        ClockedDirectorTest::TearDown();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }

    const std::vector<std::string>& asserts() const { return scriptLog.offeredAsserts; }

    std::string writePNG(const std::string& name, int w, int h, const Bytes& rgba)
    {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(writeFileBytes(path, makeRGBAPNG(w, h, rgba)));
        return path;
    }

    // A w × h picture of one colour.
    std::string writeSolidPNG(const std::string& name, int w, int h, Pixel colour)
    {
        Bytes rgba;
        for (int i = 0; i < w * h; ++i) {
            rgba.insert(rgba.end(), colour.begin(), colour.end());
        }
        return writePNG(name, w, h, rgba);
    }

    std::vector<uint8_t> drawFrame()
    {
        director->mainLoop();
        std::vector<uint8_t> pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        EXPECT_EQ(pixels.size(), size_t(kViewW) * kViewH * 4);
        return pixels;
    }

    // Runs frames without reading pixels (the scheduler and actions move on 1/60 s each).
    void runFrames(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            director->mainLoop();
        }
    }

    // The pixel at (x, y) counted from the bottom left, as GL coordinates run.
    static Pixel at(const std::vector<uint8_t>& pixels, int x, int y)
    {
        return pixelAt(pixels, kViewW, x, kViewH - 1 - y);
    }

    // Touches by id at points in design space (origin bottom left), through the GL view.
    void touchDown(int id, float x, float y) { touch(id, x, y, 0); }
    void touchMove(int id, float x, float y) { touch(id, x, y, 1); }
    void touchUp(int id, float x, float y) { touch(id, x, y, 2); }
    void touchCancel(int id, float x, float y) { touch(id, x, y, 3); }

    GLView* glview = nullptr;
    std::string dir;
    FakeScriptLog scriptLog;

private:
    void touch(int id, float x, float y, int phase)
    {
        intptr_t ids[1] = {id};
        float xs[1] = {x};
        float ys[1] = {static_cast<float>(kViewH) - y};
        switch (phase) {
        case 0:
            glview->handleTouchesBegin(1, ids, xs, ys);
            break;
        case 1:
            glview->handleTouchesMove(1, ids, xs, ys);
            break;
        case 2:
            glview->handleTouchesEnd(1, ids, xs, ys);
            break;
        default:
            glview->handleTouchesCancel(1, ids, xs, ys);
            break;
        }
    }
};

} // namespace lyra::test
