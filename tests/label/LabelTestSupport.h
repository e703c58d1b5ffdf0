// What the label tests share: the director on a headless RGBA8 GL view (240 × 120, design
// resolution the same) running a scene, frames clocked at 1/60 s, engine assertions recorded
// per test, the fonts the setup script installs, frame readback, and an object whose
// destructor calls back into a label.
#pragma once

#include "2d/LayerTestSupport.h"
#include "base/FakeScriptEngine.h"
#include "platform/GLTestSupport.h"

#include "2d/text/FontAtlasCache.h"
#include "2d/text/Label.h"
#include "base/ScriptSupport.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace lyra::test {

inline std::string dejaVuPath()
{
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

inline std::string wqyPath()
{
    return "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
}

// Runs its callback when destroyed: a stand-in for whatever a released child's destructor
// does to the label (remove listeners, read the label, ask for letters).
class ReentrantRef : public Ref
{
public:
    explicit ReentrantRef(std::function<void()> onDestroy) : _onDestroy(std::move(onDestroy)) {}
    ~ReentrantRef() override
    {
        if (_onDestroy) {
            _onDestroy();
        }
    }

private:
    std::function<void()> _onDestroy;
};

class LabelTest : public ClockedDirectorTest
{
protected:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 120;

    LabelTest() : ClockedDirectorTest("label tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_scriptLog));
        glview = startHeadlessScene(kWidth, kHeight, 2);
        ASSERT_NE(glview, nullptr);
        ASSERT_TRUE(scene->isRunning());
        struct stat st;
        ASSERT_EQ(stat(dejaVuPath().c_str(), &st), 0) << "fonts-dejavu-core is missing (scripts/setup)";
        ASSERT_EQ(stat(wqyPath().c_str(), &st), 0) << "fonts-wqy-microhei is missing (scripts/setup)";
    }

    void TearDown() override
    {
        if (director) {
            director->setContentScaleFactor(1.0f);
        }
        ClockedDirectorTest::TearDown();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    const std::vector<std::string>& asserts() const { return _scriptLog.offeredAsserts; }
    bool asserted(const std::string& message) const
    {
        for (const auto& offered : asserts()) {
            if (offered == message) {
                return true;
            }
        }
        return false;
    }

    // Draws one frame and keeps the view's pixels.
    void drawFrame()
    {
        director->mainLoop();
        _pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        ASSERT_EQ(_pixels.size(), size_t(kWidth) * kHeight * 4);
    }

    // The pixel at (x, y) counted from the bottom left, as GL and node coordinates run.
    Pixel at(int x, int y) const { return pixelAt(_pixels, kWidth, x, kHeight - 1 - y); }

    // The pixels of a rectangle (GL coordinates, clipped to the view) that satisfy the test.
    int countPixels(int x0, int y0, int x1, int y1, const std::function<bool(const Pixel&)>& test) const
    {
        int count = 0;
        for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y) {
            for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x) {
                if (test(at(x, y))) {
                    ++count;
                }
            }
        }
        return count;
    }

    GLView* glview = nullptr;

private:
    FakeScriptLog _scriptLog;
    std::vector<uint8_t> _pixels;
};

} // namespace lyra::test
