// The device view in a real X11 window. Needs a display: ctest runs these under xvfb-run; a
// plain run without DISPLAY skips them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "GLTestSupport.h"
#include "platform/linux/GLViewImpl.h"
#include "platform/linux/WindowGLContext.h"

namespace lyra::test {
namespace {

// Shows device views in real X11 windows and checks what is drawn, captured and resized there. The
// fixture makes one view per test with the surface mode set to Window, and tears it down together
// with the director caller. The surface mode, the frame clock mode and the main loop callback are
// static state that outlives a test, so TearDown puts them back. The test for a format without
// alpha stands outside the fixture, because it makes one headless and one window view itself.
class GLViewWindow : public ::testing::Test
{
protected:
    // The skip returns from here and the test body does not run, but GoogleTest still calls
    // TearDown, with view null.
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !display[0]) {
            GTEST_SKIP() << "no DISPLAY (run under xvfb-run -a)";
        }
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Window);
        view = new LYEAGLView();
        // A failed view is released and nulled here so that TearDown does not release it again;
        // the fatal assertion below then keeps the test body from running.
        if (!view->initWithFrame(Rect(0, 0, 160, 120), LYEAGLView::kEAGLColorFormatRGBA8,
                                 GL_DEPTH24_STENCIL8_OES, false, nullptr, false, 0)) {
            view->release();
            view = nullptr;
        }
        ASSERT_NE(view, nullptr) << "no window with an OpenGL ES 2.0 context";
    }

    void TearDown() override
    {
        // The frame test's callback captures its locals by reference, and they are gone by now, so
        // it is dropped first.
        LYDirectorCaller::setMainLoopCallback(nullptr);
        LYDirectorCaller::destroy();
        if (view) {
            view->release();
        }
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
        FrameClock::setMode(FrameClock::Mode::Auto);
    }

    // Window events arrive on the server's time; give them a bounded chance to come in.
    bool pollUntil(const std::function<bool()>& done)
    {
        // At most 400 rounds of 5 ms, about two seconds of sleep. The final done() lets an event
        // taken in by the last round still count.
        for (int i = 0; i < 400 && !done(); ++i) {
            view->pollEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    LYEAGLView* view = nullptr;
};

TEST_F(GLViewWindow, OpensAWindowAndClearsIt)
{
    DeviceGLContext* context = view->context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->getKind(), DeviceGLContext::Kind::Window);
    EXPECT_NE(static_cast<WindowGLContext*>(context)->getWindow(), nullptr);
    EXPECT_EQ(view->getRenderer()->defaultFramebuffer(), 0u) << "the window's own framebuffer";
    EXPECT_EQ(view->surfaceSize(), Size(160, 120));
    ASSERT_TRUE(view->makeContextCurrent());

    GLint depthBits = 0;
    GLint stencilBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    // Lower bounds, since a window configuration may give more bits than the 24 and 8 asked for.
    EXPECT_GE(depthBits, 24);
    EXPECT_GE(stencilBits, 8);

    glViewport(0, 0, 160, 120);
    glClearColor(1.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const std::vector<uint8_t> pixels = view->readPixels();
    ASSERT_EQ(pixels.size(), 160u * 120u * 4u);
    EXPECT_EQ(pixelAt(pixels, 160, 0, 0), Pixel({255, 255, 0, 255}));
    EXPECT_EQ(pixelAt(pixels, 160, 159, 119), Pixel({255, 255, 0, 255}));

    const std::string path = testWorkDir() + "/window-frame.png";
    // A picture left by an earlier run would otherwise satisfy the read below.
    std::remove(path.c_str());
    // The capture is only requested here; swapBuffers carries it out, so the result and the file
    // are looked at after the swap.
    view->captureNextFrame(path);
    view->swapBuffers();
    EXPECT_TRUE(view->lastCaptureSucceeded());
    int w = 0;
    int h = 0;
    std::vector<uint8_t> png;
    ASSERT_TRUE(readPNG(path, &w, &h, &png));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(pixelAt(png, w, 80, 60), Pixel({255, 255, 0, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A view of a pixel format without alpha (the runner's RGB565) shows in a window what it shows
// headless: translucent drawing leaves the picture opaque, where a window framebuffer with an
// alpha channel would keep the blend's alpha and write a partly transparent picture.
TEST(GLViewWindowFormat, AViewWithoutAlphaReadsBackOpaqueAsHeadless)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !display[0]) {
        GTEST_SKIP() << "no DISPLAY (run under xvfb-run -a)";
    }
    const struct
    {
        DeviceGLContext::SurfaceMode mode;
        const char* name;
    } cases[] = {{DeviceGLContext::SurfaceMode::Headless, "headless"}, {DeviceGLContext::SurfaceMode::Window, "window"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode matters while the view is initialised. It goes back to Auto before the result
        // is looked at, so a failed case does not leave its mode behind.
        DeviceGLContext::setSurfaceMode(c.mode);
        LYEAGLView* view = new LYEAGLView();
        const bool made = view->initWithFrame(Rect(0, 0, 64, 48), LYEAGLView::kEAGLColorFormatRGB565, 0, false,
                                              nullptr, false, 0);
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
        if (!made) {
            view->release();
            ADD_FAILURE() << "no view";
            continue;
        }
        ASSERT_TRUE(view->makeContextCurrent());
        glBindFramebuffer(GL_FRAMEBUFFER, view->getRenderer()->defaultFramebuffer());
        glViewport(0, 0, 64, 48);
        // With a stored alpha channel this clear would read back as about 128; the format has
        // none, so 255 is expected.
        glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
        glClear(GL_COLOR_BUFFER_BIT);
        const std::vector<uint8_t> pixels = view->readPixels();
        ASSERT_EQ(pixels.size(), 64u * 48u * 4u);
        EXPECT_EQ(pixelAt(pixels, 64, 32, 24)[3], 255) << "the picture's alpha";
        view->release();
    }
}

TEST_F(GLViewWindow, FramesRunInRealTimeAndResizeReachesTheGLView)
{
    GLView* glview = GLView::createWithEAGLView(view);
    ASSERT_NE(glview, nullptr);
    glview->setDesignResolutionSize(160, 120, ResolutionPolicy::SHOW_ALL);
    EXPECT_EQ(FrameClock::getEffectiveMode(), FrameClock::Mode::RealTime);

    int frames = 0;
    LYDirectorCaller::setMainLoopCallback([&] {
        ++frames;
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glview->swapBuffers();
    });
    LYDirectorCaller::sharedDirectorCaller()->setAnimationInterval(1.0 / 60);
    EXPECT_EQ(LYDirectorCaller::runFrames(3), 3);
    EXPECT_EQ(frames, 3);

    // Growing the view grows the window; its size event refits the design resolution.
    view->setFrame(Rect(0, 0, 240, 120));
    // The new size comes in as a window event, so it has to be polled for.
    ASSERT_TRUE(pollUntil([&] { return glview->getFrameSize() == Size(240, 120); }));
    EXPECT_EQ(view->surfaceSize(), Size(240, 120));
    // SHOW_ALL takes the smaller scale, min(240/160, 120/120) = 1, so the picture stays 160 wide
    // and is centred: (240 - 160) / 2 = 40.
    EXPECT_EQ(glview->getViewPortRect(), Rect(40, 0, 160, 120));

    glview->end();
    // Draining the pool here carries out pending releases while the view still exists; TearDown
    // releases it afterwards.
    PoolManager::getInstance()->getCurrentPool()->clear();
}

} // namespace
} // namespace lyra::test
