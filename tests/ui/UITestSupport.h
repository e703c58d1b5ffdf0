// Shared fixture of the widget tests: a director showing a headless RGBA8 view with a
// stencil buffer, a recording script engine (the engine's assertions land in its log),
// touches injected through the GL view as a finger would give them, and pixels read back.
#pragma once

#include <gtest/gtest.h>

#include "2d/LayerTestSupport.h"
#include "base/FakeScriptEngine.h"
#include "common/ImageFixtures.h"
#include "platform/GLTestSupport.h"

#include "base/ScriptSupport.h"
#include "platform/GLView.h"
#include "ui/UIWidget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace lyra::test {

// A widget journaling its look hooks and running a function when it dies.
class ProbeWidget : public ui::Widget
{
public:
    static ProbeWidget* create()
    {
        auto* widget = new ProbeWidget();
        if (!widget->init()) {
            delete widget;
            return nullptr;
        }
        widget->autorelease();
        return widget;
    }
    ~ProbeWidget() override
    {
        if (onDestroy) {
            onDestroy();
        }
    }
    std::vector<std::string> hooks;
    std::function<void()> onDestroy;
    // A renderer size of its own (a plain widget's is its content size).
    Size rendererSize = Size(-1, -1);

    Size getVirtualRendererSize() const override
    {
        return rendererSize.width < 0 ? ui::Widget::getVirtualRendererSize() : rendererSize;
    }

protected:
    void onPressStateChangedToNormal() override { hooks.push_back("normal"); }
    void onPressStateChangedToPressed() override { hooks.push_back("pressed"); }
    void onPressStateChangedToDisabled() override { hooks.push_back("disabled"); }
    ui::Widget* createCloneInstance() override { return ProbeWidget::create(); }
};

class UITest : public ClockedDirectorTest
{
public:
    static constexpr int kViewW = 200;
    static constexpr int kViewH = 160;

protected:
    UITest() : ClockedDirectorTest("ui tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_scriptLog));
        glview = startHeadlessScene(kViewW, kViewH, 2);
        ASSERT_NE(glview, nullptr);
        char cwd[4096];
        const std::string work = testWorkDir();
        dir = (work[0] == '/' ? work : std::string(getcwd(cwd, sizeof(cwd))) + "/" + work) + "/ui";
        mkdir(dir.c_str(), 0755);
    }

    void TearDown() override
    {
        ui::Widget::enableDpadNavigation(false);
        ClockedDirectorTest::TearDown();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }

    const std::vector<std::string>& asserts() const { return _scriptLog.offeredAsserts; }
    const FakeScriptLog& scriptLog() const { return _scriptLog; }

    // A finger at (x, y) in design points, origin bottom left as the scene sees it; the view
    // takes frame pixels from the top left.
    void touch(int phase, float x, float y)
    {
        intptr_t ids[1] = {7};
        float xs[1] = {x};
        float ys[1] = {kViewH - y};
        switch (phase) {
        case 0:
            // A frame first: touch listeners are ordered by the last visit.
            director->mainLoop();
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
    void tap(float x, float y)
    {
        touch(0, x, y);
        touch(2, x, y);
    }

    std::string writePNG(const std::string& name, int w, int h, const Bytes& rgba)
    {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(writeFileBytes(path, makeRGBAPNG(w, h, rgba)));
        return path;
    }

    std::vector<uint8_t> drawFrame()
    {
        director->mainLoop();
        std::vector<uint8_t> pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        EXPECT_EQ(pixels.size(), size_t(kViewW) * kViewH * 4);
        return pixels;
    }

    // The pixel at (x, y) counted from the bottom left, as GL coordinates run.
    static Pixel at(const std::vector<uint8_t>& pixels, int x, int y)
    {
        return pixelAt(pixels, kViewW, x, kViewH - 1 - y);
    }

    GLView* glview = nullptr;
    std::string dir;

private:
    FakeScriptLog _scriptLog;
};

// Records the touch events a widget reports, as "began", "moved", "ended", "canceled".
struct TouchJournal
{
    std::vector<std::string> events;
    ui::Widget::ccWidgetTouchCallback callback()
    {
        return [this](Ref*, ui::Widget::TouchEventType type) {
            static const char* const names[] = {"began", "moved", "ended", "canceled"};
            events.push_back(names[static_cast<int>(type)]);
        };
    }
};

} // namespace lyra::test
