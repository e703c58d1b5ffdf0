// The Linux device layer: the headless device view and its framebuffers, saved frames, the
// GL view wrapper, touch forwarding and the frame clock.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "GLTestSupport.h"
#include "base/Touch.h"
#include "platform/GLView.h"
#include "platform/linux/FrameCapture.h"
#include "platform/linux/GLViewImpl.h"

namespace lyra::test {
namespace {

// Only the last directory level is made here, so the work directory itself must already exist.
// mkdir's result goes unchecked because a directory left by an earlier run is just as good. Files
// from that run stay in it, which is why the tests delete or rename what they look for.
std::string scratchDir(const std::string& name)
{
    const std::string dir = testWorkDir() + "/" + name;
    mkdir(dir.c_str(), 0755);
    return dir;
}

// ---------------------------------------------------------------------------------------
// Drawing surface

class GLViewHeadless : public HeadlessGLTest
{
};

TEST_F(GLViewHeadless, ClearedFrameReadsBackAndSavesTheSamePixels)
{
    const int w = view()->getWidth();
    const int h = view()->getHeight();
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    EXPECT_EQ(view()->surfaceSize(), Size(64, 48));

    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // A marker in the top-left corner shows which way up the saved rows are.
    glEnable(GL_SCISSOR_TEST);
    // OpenGL counts scissor rows from the bottom, so y = h - 8 = 40 covers rows 40 to 47, which
    // are rows 0 to 7 once the picture is read top down.
    glScissor(0, h - 8, 16, 8);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    unsigned char raw[4] = {};
    // This reads straight from OpenGL, without the view's own reader. The point (10, 10) counts
    // from the bottom left and so lies outside the marker. The colours come from 0.2, 0.4 and 0.6
    // times 255: 51, 102 and 153.
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, raw);
    EXPECT_EQ(Pixel({raw[0], raw[1], raw[2], raw[3]}), Pixel({51, 102, 153, 255}));

    const std::string path = scratchDir("headless") + "/cleared.png";
    // A file left by an earlier run would let the checks below pass without anything being saved
    // now.
    std::remove(path.c_str());
    view()->captureNextFrame(path);
    // The suite shares one view and its frame count keeps growing across tests, so the check
    // compares against the count just before the swap.
    const unsigned long before = view()->getPresentedFrameCount();
    view()->swapBuffers();
    EXPECT_EQ(view()->getPresentedFrameCount(), before + 1);
    EXPECT_TRUE(view()->lastCaptureSucceeded());

    int pw = 0;
    int ph = 0;
    std::vector<uint8_t> png;
    ASSERT_TRUE(readPNG(path, &pw, &ph, &png));
    ASSERT_EQ(pw, w);
    ASSERT_EQ(ph, h);
    // The marker spans x 0 to 15 and y 0 to 7. (15, 7) is its last pixel, while (16, 0) and (0, 8)
    // are the first ones past its edges. A picture saved upside down would have the background at
    // (0, 0) and red near the bottom.
    EXPECT_EQ(pixelAt(png, pw, 0, 0), Pixel({255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(png, pw, 15, 7), Pixel({255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(png, pw, 16, 0), Pixel({51, 102, 153, 255}));
    EXPECT_EQ(pixelAt(png, pw, 0, 8), Pixel({51, 102, 153, 255}));
    EXPECT_EQ(pixelAt(png, pw, w - 1, h - 1), Pixel({51, 102, 153, 255}));
    // The saved file and the framebuffer agree pixel for pixel.
    EXPECT_EQ(png, view()->readPixels());

    // Only that frame was saved.
    std::remove(path.c_str());
    // A capture request lasts for one frame. With the file deleted and no new request, this swap
    // must not bring it back.
    view()->swapBuffers();
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

// With a period of 2, the frames whose number divides by 2 are saved, whatever number the shared
// view has reached when the test starts.
TEST_F(GLViewHeadless, PeriodicCaptureNamesFramesByTheirNumber)
{
    const std::string dir = scratchDir("periodic");
    // The count is of frames already presented, so the next swap produces frame count + 1.
    const unsigned long first = view()->getPresentedFrameCount() + 1;
    view()->setFrameCapture(dir, 2);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < 4; ++i) {
        view()->swapBuffers();
    }
    // A period of 0 turns periodic saving off. The view outlives this test, so leaving it on would
    // make later tests write files too.
    view()->setFrameCapture(dir, 0);

    int saved = 0;
    // Four numbers in a row always hold two even ones: starting at 3, frames 4 and 6 are saved and
    // 3 and 5 are not. Each file is removed after its check so that the next run starts without
    // it.
    for (unsigned long n = first; n < first + 4; ++n) {
        char name[64];
        std::snprintf(name, sizeof(name), "/frame_%06lu.png", n);
        struct stat st;
        const bool exists = stat((dir + name).c_str(), &st) == 0;
        EXPECT_EQ(exists, n % 2 == 0) << name;
        saved += exists ? 1 : 0;
        std::remove((dir + name).c_str());
    }
    EXPECT_EQ(saved, 2);

    // A directory that cannot take the file makes the save fail, not the frame.
    view()->captureNextFrame(dir + "/missing/sub/frame.png");
    view()->swapBuffers();
    EXPECT_FALSE(view()->lastCaptureSucceeded());
}

// One frame is asked for a periodic picture and four single ones, with a path that cannot be
// written in the middle and one path given twice. The bad path must neither stop those after it
// nor hide which one failed.
TEST_F(GLViewHeadless, EveryPictureAskedForOneFrameIsWrittenAndEachFailureNamed)
{
    const std::string dir = scratchDir("many");
    const std::string first = dir + "/first.png";
    const std::string second = dir + "/second.png";
    const std::string unwritable = dir + "/missing/sub/third.png";
    // The periodic picture falls on the same frame.
    const unsigned long next = view()->getPresentedFrameCount() + 1;
    char periodic[64];
    std::snprintf(periodic, sizeof(periodic), "/frame_%06lu.png", next);
    // Using the coming frame's number as the period makes that frame match: if next is 7, then 7 %
    // 7 is 0. The number is at least 1, so it never turns into the 0 that means off.
    view()->setFrameCapture(dir, static_cast<unsigned int>(next));

    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    view()->captureNextFrame(first);
    view()->captureNextFrame(unwritable);
    view()->captureNextFrame(second);
    // The same path again, after others have been queued. It must still give one readable file and
    // add nothing to the list of failures.
    view()->captureNextFrame(first);
    view()->swapBuffers();
    // Switched off before the further swap below, so that the rest of the test deals with single
    // captures alone.
    view()->setFrameCapture(dir, 0);

    EXPECT_FALSE(view()->lastCaptureSucceeded());
    EXPECT_EQ(view()->lastFailedCaptures(), std::vector<std::string>{unwritable});
    // Read before anything else is drawn, so this is the frame that was just presented, and each
    // saved picture must equal it byte for byte.
    const std::vector<uint8_t> shown = view()->readPixels();
    for (const std::string& path : {first, second, dir + periodic}) {
        int pw = 0;
        int ph = 0;
        std::vector<uint8_t> png;
        ASSERT_TRUE(readPNG(path, &pw, &ph, &png)) << path;
        EXPECT_EQ(png, shown) << path;
        std::remove(path.c_str());
    }

    // Nothing waits for the frame after; a frame with pictures that all go through succeeds.
    EXPECT_TRUE(view()->takePendingCaptures().empty());
    // Taking the pending list also empties it. Only the second path is queued again before the
    // swap, and the loop above deleted both files, so whichever exists afterwards was written by
    // this swap.
    view()->captureNextFrame(first);
    EXPECT_EQ(view()->takePendingCaptures(), std::vector<std::string>{first});
    view()->captureNextFrame(second);
    view()->swapBuffers();
    EXPECT_TRUE(view()->lastCaptureSucceeded());
    struct stat st;
    EXPECT_NE(stat(first.c_str(), &st), 0) << "a taken capture is not written";
    EXPECT_EQ(stat(second.c_str(), &st), 0);
}

// LeakSanitizer's tracer crashes at exit now and then while Mesa's rasteriser threads are
// alive: a sanitized test process draws without them, however it was started (by scripts/test,
// a bare ctest or by hand) and whatever its environment says.
TEST_F(GLViewHeadless, SanitizedTestProcessesDrawWithoutTheRasterisersThreads)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Drawing, presenting and reading back a frame puts the rasteriser to work before the threads
    // are listed.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    view()->swapBuffers();
    ASSERT_FALSE(view()->readPixels().empty());
    std::vector<std::string> rasterisers;
    // Linux shows each thread of the process as a directory under /proc/self/task, with the
    // thread's name in its comm file.
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            // Entries starting with a dot are the directory links, not threads. rfind with
            // position 0 can match only at the start, which makes it a prefix test that also
            // accepts names with a number after "llvmpipe".
            if (entry->d_name[0] != '.' && std::getline(comm, name) && name.rfind("llvmpipe", 0) == 0) {
                rasterisers.push_back(name);
            }
        }
        closedir(tasks);
    }
    // GoogleTest evaluates the streamed message only when the expectation fails, so front() is
    // never called on an empty list.
    EXPECT_TRUE(rasterisers.empty()) << rasterisers.size() << " threads, the first " << rasterisers.front();
#else
    GTEST_SKIP() << "only the sanitizer builds need the rasteriser on the calling thread";
#endif
}

TEST_F(GLViewHeadless, DepthStencilFormatAttachesBothToTheDefaultFramebuffer)
{
    // The suite's view was made with the packed depth and stencil format, and SetUp has bound its
    // default framebuffer, so the queries below describe that framebuffer.
    LYES2Renderer* renderer = view()->getRenderer();
    EXPECT_EQ(renderer->getDepthFormat(), static_cast<unsigned>(GL_DEPTH24_STENCIL8_OES));
    EXPECT_EQ(renderer->getPixelFormat(), static_cast<unsigned>(GL_RGBA8_OES));
    EXPECT_NE(renderer->depthBuffer(), 0u);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    GLint type = 0;
    GLint name = 0;
    // Asking OpenGL what is attached checks the real state, not just what the renderer reports.
    // The attachment must be a renderbuffer, and the same one that depthBuffer() names.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    EXPECT_EQ(type, GL_RENDERBUFFER);
    EXPECT_EQ(static_cast<unsigned>(name), renderer->depthBuffer());
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    EXPECT_EQ(type, GL_RENDERBUFFER);
    GLint depthBits = 0;
    GLint stencilBits = 0;
    // These bit counts describe the framebuffer bound now: the packed format gives 24 bits to
    // depth and 8 to stencil.
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    EXPECT_EQ(depthBits, 24);
    EXPECT_EQ(stencilBits, 8);

    // The stencil buffer really works: only the stencilled half takes the colour.
    glClearStencil(0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 32, 48);
    glClearStencil(1);
    glClear(GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The first 17 characters are exactly the fixed opening of the text. What stands between it
    // and the size is left unchecked.
    EXPECT_EQ(renderer->description().substr(0, 17), "<LYES2Renderer = ");
    EXPECT_NE(renderer->description().find(" | size = 64x48>"), std::string::npos);
}

// A depth format of 0 must leave both attachment points empty. The test makes its own view, since
// the suite's shared one has depth and stencil, and therefore has to release it itself.
TEST(GLViewSurface, NoDepthFormatMeansNoDepthOrStencil)
{
    LYEAGLView* view = makeHeadlessView(32, 16, LYEAGLView::kEAGLColorFormatRGB565, 0);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->makeContextCurrent());
    LYES2Renderer* renderer = view->getRenderer();
    EXPECT_EQ(renderer->depthBuffer(), 0u);
    EXPECT_EQ(renderer->getPixelFormat(), static_cast<unsigned>(GL_RGB565));
    // There is no fixture here to bind the framebuffer, and the attachment queries and the clear
    // act on whichever one is bound.
    glBindFramebuffer(GL_FRAMEBUFFER, renderer->defaultFramebuffer());
    // GL_NONE is 0, so starting from -1 keeps a query that writes nothing from looking like an
    // empty attachment.
    GLint type = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    EXPECT_EQ(type, GL_NONE);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    EXPECT_EQ(type, GL_NONE);

    // RGB565 keeps 5, 6 and 5 bits: (0.2, 0.4, 0.6) comes back as (49, 101, 156).
    glClearColor(0.2f, 0.4f, 0.6f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    const std::vector<uint8_t> pixels = view->readPixels();
    ASSERT_EQ(pixels.size(), 32u * 16u * 4u);
    // Red 0.2 × 31 rounds to 6, and 6 × 255 / 31 is about 49. Green 0.4 × 63 rounds to 25 and
    // gives 101, blue 0.6 × 31 rounds to 19 and gives 156. The format has no alpha, so the 0.5 is
    // lost and 255 comes back.
    EXPECT_EQ(pixelAt(pixels, 32, 5, 5), Pixel({49, 101, 156, 255}));
    view->swapBuffers();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    view->release();
}

TEST(GLViewSurface, ColourFormatNamesMapToGLFormats)
{
    EXPECT_EQ(LYEAGLView::convertPixelFormat(LYEAGLView::kEAGLColorFormatRGB565),
              static_cast<unsigned>(GL_RGB565));
    EXPECT_EQ(LYEAGLView::convertPixelFormat(LYEAGLView::kEAGLColorFormatRGBA8),
              static_cast<unsigned>(GL_RGBA8_OES));
    // An unknown name is no error: it falls back to RGBA8.
    EXPECT_EQ(LYEAGLView::convertPixelFormat("anything else"), static_cast<unsigned>(GL_RGBA8_OES));
}

TEST(GLViewSurface, MultisampledFrameIsResolvedOnPresent)
{
    LYEAGLView* view =
        makeHeadlessView(40, 30, LYEAGLView::kEAGLColorFormatRGBA8, GL_DEPTH24_STENCIL8_OES, true, 4);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->makeContextCurrent());
    LYES2Renderer* renderer = view->getRenderer();
    // Multisampling depends on the context, so its absence skips the test. The view must be
    // released first because GTEST_SKIP returns from the function at once.
    if (!renderer->isMultiSampling()) {
        view->release();
        GTEST_SKIP() << "this OpenGL ES context cannot multisample";
    }
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES_APPLE, &maxSamples);
    // The four samples asked for are capped by the context's limit: a limit of 8 gives 4, a limit
    // of 2 gives 2.
    EXPECT_EQ(renderer->getSamplesToUse(), std::min(4u, static_cast<unsigned>(maxSamples)));
    EXPECT_NE(renderer->msaaFramebuffer(), 0u);
    EXPECT_NE(renderer->msaaColorbuffer(), 0u);

    // Drawing goes to the multisample framebuffer, which stays bound after setup.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<unsigned>(bound), renderer->msaaFramebuffer());
    GLint type = 0;
    // The multisample framebuffer is still bound, so this shows that it has a stencil buffer of
    // its own and does not rely on the default framebuffer's.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    EXPECT_EQ(type, GL_RENDERBUFFER);

    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Before presenting, the default framebuffer has not seen the frame.
    std::vector<uint8_t> pixels = view->readPixels();
    ASSERT_FALSE(pixels.empty());
    EXPECT_NE(pixelAt(pixels, 40, 20, 15), Pixel({0, 255, 0, 255}));

    // Presenting resolves the samples into the default framebuffer, which is the one readPixels()
    // reads. That is why the green appears only now, and why the multisample framebuffer has to be
    // bound again afterwards.
    view->swapBuffers();
    pixels = view->readPixels();
    EXPECT_EQ(pixelAt(pixels, 40, 20, 15), Pixel({0, 255, 0, 255}));
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<unsigned>(bound), renderer->msaaFramebuffer()) << "bound again for the next frame";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    view->release();
}

// Points are cut to whole numbers before they are scaled: 100.7 becomes 100 and then 150 at a
// scale of 1.5. Scaling first would give 151.05 and a width of 151.
TEST(GLViewSurface, SizeIsWholePointsTimesScaleAndFollowsTheFrame)
{
    const float oldScale = MainScreen::getScale();
    ASSERT_TRUE(MainScreen::setScale(1.5f));
    LYEAGLView* view = makeHeadlessView(100.7f, 50.2f, LYEAGLView::kEAGLColorFormatRGBA8, 0);
    // The view took its scale when it was made, so the shared setting can go back now. Doing this
    // before the assertion keeps a failure from leaving 1.5 behind for other tests.
    MainScreen::setScale(oldScale);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getContentScaleFactor(), 1.5f);
    EXPECT_EQ(view->getWidth(), 150);
    EXPECT_EQ(view->getHeight(), 75);
    EXPECT_EQ(view->surfaceSize(), Size(150, 75));
    EXPECT_EQ(view->getOriginalRect(), Rect(0, 0, 100.7f, 50.2f));

    // View points map onto the surface's pixels.
    const Vec2 p = view->convertPointFromViewToSurface(Vec2(50.35f, 25.1f));
    EXPECT_NEAR(p.x, 75, 1e-3f);
    EXPECT_NEAR(p.y, 37.5f, 1e-3f);
    const Rect r = view->convertRectFromViewToSurface(Rect(0, 0, 100.7f, 50.2f));
    EXPECT_NEAR(r.size.width, 150, 1e-3f);
    EXPECT_NEAR(r.size.height, 75, 1e-3f);

    // A later layout resizes the buffers and draws one frame at once.
    int draws = 0;
    // The hook is static and holds a reference to a local counter, so it has to be cleared before
    // the test returns.
    LYEAGLView::setDrawSceneHook([&] { ++draws; });
    view->setFrame(Rect(0, 0, 20, 10));
    EXPECT_EQ(view->surfaceSize(), Size(30, 15));
    EXPECT_EQ(draws, 1);
    // The new scale applies to the current 20 × 10 frame and gives 40 × 20, with one more draw.
    // The negative scale after it is refused and the view keeps 2.
    view->setContentScaleFactor(2.0f);
    EXPECT_EQ(view->surfaceSize(), Size(40, 20));
    EXPECT_EQ(draws, 2);
    view->setContentScaleFactor(-1.0f);
    EXPECT_EQ(view->getContentScaleFactor(), 2.0f);
    LYEAGLView::setDrawSceneHook(nullptr);
    view->release();
}

TEST(GLViewSurface, MainScreenSettingsAreCheckedBeforeUse)
{
    const Rect oldBounds = MainScreen::getBounds();
    const float oldScale = MainScreen::getScale();

    EXPECT_TRUE(MainScreen::configure("480x320@2"));
    EXPECT_EQ(MainScreen::getBounds(), Rect(0, 0, 480, 320));
    EXPECT_EQ(MainScreen::getScale(), 2.0f);
    EXPECT_TRUE(MainScreen::configure("1136x640"));
    // Without an "@" part the scale goes back to 1; the 2 from the setting before does not carry
    // over.
    EXPECT_EQ(MainScreen::getScale(), 1.0f);
    // The bad settings cover empty text, a missing height, a zero width, a zero or missing scale,
    // trailing text and a negative size. Each must be refused, and the bounds from the last good
    // setting must still stand afterwards.
    for (const char* bad :
         {"", "1136", "1136x", "0x640", "1136x640@0", "1136x640@", "1136x640junk", "-5x5"}) {
        EXPECT_FALSE(MainScreen::configure(bad)) << bad;
    }
    EXPECT_EQ(MainScreen::getBounds(), Rect(0, 0, 1136, 640));
    EXPECT_FALSE(MainScreen::setBounds(0, 10));
    EXPECT_FALSE(MainScreen::setScale(-2));

    // The screen settings are shared by the whole process, so they are put back for the tests that
    // follow.
    MainScreen::setBounds(oldBounds.size.width, oldBounds.size.height);
    MainScreen::setScale(oldScale);
}

// ---------------------------------------------------------------------------------------
// The GL view around the device view

class GLViewWrapper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Some of these tests let GLView make its own device view without going through
        // makeHeadlessView, so headless mode has to be chosen before the test body runs.
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        oldBounds = MainScreen::getBounds();
        oldScale = MainScreen::getScale();
    }
    void TearDown() override
    {
        // Clearing the pool lets go of the autoreleased GL views first, while the frame driver,
        // the hooks and the headless mode they were used with are still in place.
        PoolManager::getInstance()->getCurrentPool()->clear();
        MainScreen::setBounds(oldBounds.size.width, oldBounds.size.height);
        MainScreen::setScale(oldScale);
        // The dispatcher and the listener are static and often capture a test's local variables by
        // reference. Left in place, they would point at a finished test's stack.
        GLViewProtocol::setTouchesDispatcher(nullptr);
        GLViewProtocol::setDesignResolutionListener(nullptr);
        LYDirectorCaller::destroy();
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }
    Rect oldBounds;
    float oldScale = 1;
};

// A full-screen view covers the screen's points times its scale: 480 × 320 at 2 gives 960 × 640.
// The frame size and the starting design size are both in pixels.
TEST_F(GLViewWrapper, FullScreenViewTakesTheScreenInPixels)
{
    MainScreen::setBounds(480, 320);
    MainScreen::setScale(2);
    GLView* glview = GLView::create("Lyra");
    ASSERT_NE(glview, nullptr);
    EXPECT_TRUE(glview->isOpenGLReady());
    EXPECT_EQ(glview->getFrameSize(), Size(960, 640));
    EXPECT_EQ(glview->getDesignResolutionSize(), Size(960, 640));
    EXPECT_EQ(glview->getContentScaleFactor(), 2.0f);
    auto* native = static_cast<LYEAGLView*>(glview->getEAGLView());
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(native->isMultipleTouchEnabled());
    EXPECT_EQ(native->pixelFormat(), LYEAGLView::kEAGLColorFormatRGB565);
    EXPECT_EQ(native->depthFormat(), static_cast<unsigned>(GL_DEPTH24_STENCIL8_OES));
    EXPECT_EQ(native->getGLView(), glview);
    EXPECT_EQ(LYDirectorCaller::getView(), native);

    // The rectangle is in points as well, so 100 × 60 at the screen scale of 2 becomes 200 × 120.
    GLView* rect = GLView::createWithRect("Lyra", Rect(0, 0, 100, 60), 1.0f);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->getFrameSize(), Size(200, 120));
    // Without a native view there is nothing to wrap, and the result is null, not a half-made GL
    // view.
    EXPECT_EQ(GLView::createWithEAGLView(nullptr), nullptr);
}

TEST_F(GLViewWrapper, EndStopsTheClockAndDropsTheNativeView)
{
    LYEAGLView* native =
        makeHeadlessView(64, 32, LYEAGLView::kEAGLColorFormatRGB565, GL_DEPTH24_STENCIL8_OES);
    ASSERT_NE(native, nullptr);
    GLView* glview = GLView::createWithEAGLView(native);
    ASSERT_NE(glview, nullptr);
    // This reference keeps the wrapper alive so that it can be examined after end(). It is given
    // back by release() below, and clearing the pool then drops the last one.
    glview->retain();
    // One reference is the test's own from makeHeadlessView, the other belongs to the wrapper.
    // After end() only the first may remain.
    EXPECT_EQ(native->getReferenceCount(), 2u);
    EXPECT_EQ(glview->getFrameSize(), Size(64, 32));

    // The loop is started so that the failing stepFrame() below shows that end() removed the
    // driver, and not merely that no loop ever ran.
    LYDirectorCaller::sharedDirectorCaller()->startMainLoop();
    glview->end();
    EXPECT_FALSE(glview->isOpenGLReady());
    EXPECT_EQ(glview->getEAGLView(), nullptr);
    EXPECT_EQ(native->getReferenceCount(), 1u);
    EXPECT_EQ(native->getGLView(), nullptr);
    EXPECT_EQ(LYDirectorCaller::getView(), nullptr);
    EXPECT_FALSE(LYDirectorCaller::stepFrame()) << "the frame driver is gone";
    // With the native view gone these two calls have nothing to act on. Getting past them without
    // a crash is the check.
    glview->swapBuffers();
    glview->setIMEKeyboardState(true);

    // The destructor does not drop the reference a second time.
    glview->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(native->getReferenceCount(), 1u);
    native->release();
}

TEST_F(GLViewWrapper, KeyboardStateMovesTheFirstResponder)
{
    GLView* glview = GLView::createWithRect("Lyra", Rect(0, 0, 32, 32), 1.0f);
    ASSERT_NE(glview, nullptr);
    auto* native = static_cast<LYEAGLView*>(glview->getEAGLView());
    EXPECT_TRUE(native->isUseUITextField());
    EXPECT_FALSE(native->canBecomeFirstResponder());
    // Opening the keyboard turns the text field flag off, which lets the view become first
    // responder. Closing it gives the responder role up and sets the flag again.
    glview->setIMEKeyboardState(true);
    EXPECT_TRUE(native->isFirstResponder());
    EXPECT_FALSE(native->isUseUITextField());
    glview->setIMEKeyboardState(false);
    EXPECT_FALSE(native->isFirstResponder());
    EXPECT_TRUE(native->isUseUITextField());
}

TEST_F(GLViewWrapper, ResizedSurfaceRefitsTheRequestedDesign)
{
    LYEAGLView* native = makeHeadlessView(960, 640, LYEAGLView::kEAGLColorFormatRGBA8, 0);
    ASSERT_NE(native, nullptr);
    GLView* glview = GLView::createWithEAGLView(native);
    // The wrapper holds its own reference, so the native pointer stays usable for as long as the
    // wrapper lives, which is until the pool is cleared in TearDown.
    native->release();
    std::vector<Size> heard;
    GLViewProtocol::setDesignResolutionListener([&](GLViewProtocol*, const Size& s) { heard.push_back(s); });
    // FIXED_HEIGHT keeps the height of 640 and takes the width from the frame's shape: 960 for a
    // 960 × 640 frame and 1136 for a 1136 × 640 one.
    glview->setDesignResolutionSize(960, 640, ResolutionPolicy::FIXED_HEIGHT);
    EXPECT_EQ(glview->getDesignResolutionSize(), Size(960, 640));

    // The window grew to 1136 × 640: the design is widened again from the requested size.
    native->onFramebufferSize(1136, 640);
    EXPECT_EQ(glview->getFrameSize(), Size(1136, 640));
    EXPECT_EQ(glview->getDesignResolutionSize(), Size(1136, 640));
    EXPECT_EQ(native->surfaceSize(), Size(1136, 640));
    native->onFramebufferSize(960, 640);
    EXPECT_EQ(glview->getDesignResolutionSize(), Size(960, 640));
    // The listener heard the first setting, the growth and the return to 960, once each.
    ASSERT_EQ(heard.size(), 3u);
    // A minimised window changes nothing.
    native->onFramebufferSize(0, 0);
    EXPECT_EQ(glview->getFrameSize(), Size(960, 640));
}

// Records what the device view hands to its GL view.
class RecordingGLView : public GLView
{
public:
    // The caller gets an autoreleased wrapper, so it and its recorded calls last until the pool is
    // cleared in TearDown. The caller may drop its own reference to the native view after wrapping
    // it.
    static RecordingGLView* wrap(LYEAGLView* native)
    {
        auto* v = new RecordingGLView();
        v->initWithEAGLView(native);
        v->autorelease();
        return v;
    }
    struct Call
    {
        char phase;
        std::vector<intptr_t> ids;
        std::vector<float> xs;
        std::vector<float> ys;
    };
    // Each override notes the raw call and then passes it on to GLView. The base class still gives
    // out touch IDs and calls the dispatcher, so a test can compare what came in with what went
    // out.
    void handleTouchesBegin(int n, intptr_t ids[], float xs[], float ys[]) override
    {
        record('b', n, ids, xs, ys);
        GLView::handleTouchesBegin(n, ids, xs, ys);
    }
    void handleTouchesMove(int n, intptr_t ids[], float xs[], float ys[]) override
    {
        record('m', n, ids, xs, ys);
        GLView::handleTouchesMove(n, ids, xs, ys);
    }
    void handleTouchesEnd(int n, intptr_t ids[], float xs[], float ys[]) override
    {
        record('e', n, ids, xs, ys);
        GLView::handleTouchesEnd(n, ids, xs, ys);
    }
    void handleTouchesCancel(int n, intptr_t ids[], float xs[], float ys[]) override
    {
        record('c', n, ids, xs, ys);
        GLView::handleTouchesCancel(n, ids, xs, ys);
    }
    std::vector<Call> calls;

private:
    void record(char phase, int n, intptr_t ids[], float xs[], float ys[])
    {
        EXPECT_LE(n, kMaxTouches);
        // The ids and positions are copied because the arrays belong to the caller and need not
        // outlive the call.
        calls.push_back({phase, std::vector<intptr_t>(ids, ids + n), std::vector<float>(xs, xs + n),
                         std::vector<float>(ys, ys + n)});
    }
};

// Ids count up from firstId, and each finger sits one point further right and down than the one
// before, so finger 3 of the default set is at (13, 23). This makes it easy to tell which finger a
// recorded value belongs to.
std::vector<DeviceTouch> fingers(intptr_t firstId, int count, float x = 10, float y = 20)
{
    std::vector<DeviceTouch> touches;
    for (int i = 0; i < count; ++i) {
        DeviceTouch t;
        t.nativeId = firstId + i;
        t.location = Vec2(x + i, y + i);
        touches.push_back(t);
    }
    return touches;
}

// Two limits meet here: a native call carries at most ten fingers, and only five fingers at a time
// get a touch. Twelve fingers exceed both.
TEST_F(GLViewWrapper, TouchSetsGoInCallsOfAtMostTenInPixels)
{
    MainScreen::setScale(2);
    LYEAGLView* native = makeHeadlessView(100, 80, LYEAGLView::kEAGLColorFormatRGB565, 0);
    ASSERT_NE(native, nullptr);
    // Multiple touch is off by default, and without this the view would pass on a single finger.
    native->setMultipleTouchEnabled(true);
    RecordingGLView* glview = RecordingGLView::wrap(native);
    native->release();
    glview->setDesignResolutionSize(100, 80, ResolutionPolicy::EXACT_FIT);

    std::vector<std::vector<int>> dispatched;
    std::vector<EventTouch::EventCode> codes;
    // Only the ids are kept, not the Touch pointers, because the test does not own those objects.
    GLViewProtocol::setTouchesDispatcher([&](EventTouch::EventCode code, const std::vector<Touch*>& touches) {
        codes.push_back(code);
        std::vector<int> ids;
        for (Touch* t : touches) {
            ids.push_back(t->getID());
        }
        dispatched.push_back(ids);
    });

    // Ids 1000 to 1009 go in the first call, 1010 and 1011 in the second.
    native->touchesBegan(fingers(1000, 12));
    ASSERT_EQ(glview->calls.size(), 2u);
    EXPECT_EQ(glview->calls[0].ids.size(), 10u);
    EXPECT_EQ(glview->calls[1].ids.size(), 2u);
    EXPECT_EQ(glview->calls[1].ids[1], 1011);
    // Points times the content scale factor: pixels.
    EXPECT_EQ(glview->calls[0].xs[3], 26.0f);
    EXPECT_EQ(glview->calls[0].ys[3], 46.0f);
    // Only five fingers get a touch, all in the first call.
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0], (std::vector<int>{0, 1, 2, 3, 4}));

    native->touchesMoved(fingers(1000, 12, 30, 30));
    native->touchesEnded(fingers(1000, 12));
    // Began, moved and ended made two calls each, so index 5 is the second half of the end. The
    // dispatcher ran just once per phase, for the call with the five known fingers.
    ASSERT_EQ(glview->calls.size(), 6u);
    EXPECT_EQ(glview->calls[5].phase, 'e');
    EXPECT_EQ(glview->calls[5].ids.size(), 2u);
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[1], EventTouch::EventCode::MOVED);
    EXPECT_EQ(codes[2], EventTouch::EventCode::ENDED);
    EXPECT_EQ(GLViewProtocol::getLiveTouchCount(), 0);

    // Eleven fingers end in two calls, so the eleventh's end is not lost.
    native->touchesBegan(fingers(2000, 11));
    native->touchesCancelled(fingers(2000, 11));
    EXPECT_EQ(glview->calls.back().phase, 'c');
    EXPECT_EQ(glview->calls.back().ids, std::vector<intptr_t>{2010});
    EXPECT_EQ(GLViewProtocol::getLiveTouchCount(), 0);
}

TEST_F(GLViewWrapper, SingleTouchViewPassesOnlyTheFirstFinger)
{
    LYEAGLView* native = makeHeadlessView(100, 80, LYEAGLView::kEAGLColorFormatRGB565, 0);
    ASSERT_NE(native, nullptr);
    EXPECT_FALSE(native->isMultipleTouchEnabled());
    RecordingGLView* glview = RecordingGLView::wrap(native);
    native->release();

    // Of three fingers landing together only id 10 is followed. Id 20 comes down while 10 is still
    // held and is ignored, and the end of 11 and 12 passes nothing on, since neither was followed.
    // That leaves one begin and one move.
    native->touchesBegan(fingers(10, 3));
    native->touchesBegan(fingers(20, 1));
    native->touchesMoved(fingers(10, 3));
    native->touchesEnded(fingers(11, 2));
    ASSERT_EQ(glview->calls.size(), 2u);
    EXPECT_EQ(glview->calls[0].ids, std::vector<intptr_t>{10});
    EXPECT_EQ(glview->calls[1].phase, 'm');
    EXPECT_EQ(glview->calls[1].ids, std::vector<intptr_t>{10});
    // Lifting finger 10 frees the view for a new one. The calls are now begin, move, end and
    // begin, so index 3 is finger 30.
    native->touchesEnded(fingers(10, 1));
    native->touchesBegan(fingers(30, 1));
    ASSERT_EQ(glview->calls.size(), 4u);
    EXPECT_EQ(glview->calls[3].ids, std::vector<intptr_t>{30});
    native->touchesCancelled(fingers(30, 1));
    EXPECT_EQ(GLViewProtocol::getLiveTouchCount(), 0);
}

TEST_F(GLViewWrapper, MouseIsOneFingerAndKeyboardTakesTheTouchFirst)
{
    LYEAGLView* native = makeHeadlessView(100, 80, LYEAGLView::kEAGLColorFormatRGB565, 0);
    ASSERT_NE(native, nullptr);
    RecordingGLView* glview = RecordingGLView::wrap(native);
    native->release();

    std::vector<std::string> order;
    native->setKeyboardTouchHandler([&] { order.push_back("keyboard"); });
    native->setKeyboardShown(true);
    GLViewProtocol::setTouchesDispatcher(
        [&](EventTouch::EventCode, const std::vector<Touch*>&) { order.push_back("touch"); });

    native->onMouseButton(0, true, 12, 14);
    native->onCursorMove(20, 24);
    native->onMouseButton(1, true, 20, 24); // other buttons are no fingers
    native->onMouseButton(0, false, 22, 26);
    native->onCursorMove(40, 40); // no button: no touch
    ASSERT_EQ(glview->calls.size(), 3u);
    EXPECT_EQ(glview->calls[0].phase, 'b');
    EXPECT_EQ(glview->calls[1].phase, 'm');
    EXPECT_EQ(glview->calls[2].phase, 'e');
    // A press keeps one id from button down to button up, so the GL view can match the end with
    // its begin.
    EXPECT_EQ(glview->calls[0].ids, glview->calls[2].ids);
    EXPECT_EQ(glview->calls[1].xs[0], 20.0f);
    EXPECT_EQ(glview->calls[2].ys[0], 26.0f);
    // The keyboard handler runs before the touch is dispatched, and only when the press begins;
    // the move and the release do not call it again.
    EXPECT_EQ(order, (std::vector<std::string>{"keyboard", "touch", "touch", "touch"}));

    // A window closing under a pressed button cancels the finger.
    bool closed = false;
    native->setCloseHandler([&] { closed = true; });
    // The button is still down when the close request arrives. Without the cancel the finger would
    // stay live, which the count of 0 below rules out.
    native->onMouseButton(0, true, 5, 5);
    native->onCloseRequest();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(native->isCloseRequested());
    EXPECT_EQ(glview->calls.back().phase, 'c');
    EXPECT_EQ(GLViewProtocol::getLiveTouchCount(), 0);

    std::string typed;
    native->setTextHandler([&](const std::string& s) { typed += s; });
    native->onCharacter('a');
    // Code points are handed on as UTF-8: 0x4E2D becomes the three bytes E4 B8 AD.
    native->onCharacter(0x4E2D);
    native->onCharacter(0xD800); // a lone surrogate is no text
    EXPECT_EQ(typed, "a\xE4\xB8\xAD");
    int key = 0;
    native->setKeyHandler([&](int k, int, int, int) { key = k; });
    native->onKey(259, 22, 1, 0);
    EXPECT_EQ(key, 259);
}

// ---------------------------------------------------------------------------------------
// Frame clock

class GLViewFrameClock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        native = makeHeadlessView(16, 16, LYEAGLView::kEAGLColorFormatRGB565, 0);
        ASSERT_NE(native, nullptr);
        // No GL view wraps the device view here, so it is given to the frame driver by hand.
        LYDirectorCaller::setView(native);
        FrameClock::setMode(FrameClock::Mode::Auto);
        // Starting at exactly 100 seconds gives the fixed-step clock a known origin from which
        // frame times can be worked out.
        FrameClock::setFixedStepTime(100.0);
    }
    void TearDown() override
    {
        // The callback goes first because it refers to the finished test's local variables. The
        // view is released last, so the check after it can show that its end also clears the
        // driver's pointer.
        LYDirectorCaller::setMainLoopCallback(nullptr);
        LYDirectorCaller::destroy();
        if (native) {
            native->release();
        }
        EXPECT_EQ(LYDirectorCaller::getView(), nullptr) << "a dying view leaves the frame driver";
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }
    // Stays null if SetUp could not make the view, and TearDown then has nothing to release.
    LYEAGLView* native = nullptr;
};

TEST_F(GLViewFrameClock, IntervalIsWholeRefreshesTruncated)
{
    LYDirectorCaller* caller = LYDirectorCaller::sharedDirectorCaller();
    EXPECT_EQ(caller, LYDirectorCaller::sharedDirectorCaller());
    EXPECT_EQ(caller->getInterval(), 1);
    EXPECT_FALSE(caller->isMainLoopRunning());

    const struct
    {
        double seconds;
        int interval;
    } cases[] = {{1.0 / 60, 1}, {1.0 / 30, 2}, {0.25, 15}, {1.0 / 15, 4}, {0.02, 1}, {0.01, 0}, {0.5, 30}};
    // The interval is the seconds times 60 with the fraction cut off: 0.02 gives 1.2 and so 1,
    // while 0.01 gives 0.6 and so 0, where rounding would give 1.
    for (const auto& c : cases) {
        caller->setAnimationInterval(c.seconds);
        EXPECT_EQ(caller->getInterval(), c.interval) << c.seconds;
        // Setting an interval also starts the loop, which was stopped until then.
        EXPECT_TRUE(caller->isMainLoopRunning());
    }
    caller->stopMainLoop();
    EXPECT_FALSE(caller->isMainLoopRunning());
}

TEST_F(GLViewFrameClock, HeadlessFramesStepTheClockByTheInterval)
{
    EXPECT_EQ(FrameClock::getEffectiveMode(), FrameClock::Mode::FixedStep);
    std::vector<double> times;
    bool currentInFrame = false;
    LYDirectorCaller::setMainLoopCallback([&] {
        times.push_back(FrameClock::now());
        currentInFrame = native->context()->isCurrent();
    });

    EXPECT_FALSE(LYDirectorCaller::stepFrame()) << "no link runs yet";
    EXPECT_TRUE(times.empty());

    LYDirectorCaller* caller = LYDirectorCaller::sharedDirectorCaller();
    caller->setAnimationInterval(1.0 / 30);
    // With the context let go first, finding it current inside the callback can only be the work
    // of stepFrame().
    native->context()->clearCurrent();
    EXPECT_TRUE(LYDirectorCaller::stepFrame());
    EXPECT_TRUE(currentInFrame) << "each frame makes the view's context current";
    EXPECT_EQ(LYDirectorCaller::runFrames(3), 3);
    caller->setAnimationInterval(0.25);
    EXPECT_EQ(LYDirectorCaller::runFrames(1), 1);
    // An interval of 0 refreshes still fires once per refresh.
    caller->setAnimationInterval(0.001);
    EXPECT_TRUE(LYDirectorCaller::stepFrame());

    // One single step, three frames, one slow frame and one at interval 0 make six.
    ASSERT_EQ(times.size(), 6u);
    // In refreshes of 1/60 second, four frames of 2 reach 8, the 0.25 second interval adds 15 to
    // reach 23, and the interval of 0 still adds 1 to reach 24.
    const double expected[] = {100 + 2 / 60.0, 100 + 4 / 60.0,  100 + 6 / 60.0,
                               100 + 8 / 60.0, 100 + 23 / 60.0, 100 + 24 / 60.0};
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i], expected[i], 1e-9) << i;
    }

    struct timeval tv;
    FrameClock::getTimeOfDay(&tv);
    // 24 refreshes are 0.4 seconds, so the time of day reads 100 seconds and 400000 microseconds.
    EXPECT_EQ(tv.tv_sec, 100);
    EXPECT_EQ(tv.tv_usec, 400000);
    FrameClock::getTimeOfDay(nullptr);
}

// A callback may destroy the driver that is calling it. The loop has to notice this once the
// callback returns, and it still counts that frame, so run() gives 4.
TEST_F(GLViewFrameClock, RunLoopEndsWhenTheDriverIsDestroyedInsideAFrame)
{
    int frames = 0;
    LYDirectorCaller::setMainLoopCallback([&] {
        if (++frames == 4) {
            LYDirectorCaller::destroy();
        }
    });
    LYDirectorCaller::sharedDirectorCaller()->startMainLoop();
    EXPECT_EQ(LYDirectorCaller::run(), 4);
    EXPECT_EQ(frames, 4);

    // Stopping the link ends the loop too; a new driver starts stopped.
    LYDirectorCaller::setMainLoopCallback([&] {
        ++frames;
        LYDirectorCaller::sharedDirectorCaller()->stopMainLoop();
    });
    // The earlier driver was destroyed, so this one is new and its loop has not been started:
    // run() returns at once without a frame.
    EXPECT_EQ(LYDirectorCaller::run(), 0);
    LYDirectorCaller::sharedDirectorCaller()->startMainLoop();
    EXPECT_EQ(LYDirectorCaller::run(), 1);
    EXPECT_EQ(frames, 5);

    // A callback that replaces itself during its frame finishes that frame safely.
    LYDirectorCaller::setMainLoopCallback([&] {
        // This replaces the callback while it is still running, yet the next line uses its
        // captured reference. The function object therefore has to stay alive until the call
        // returns.
        LYDirectorCaller::setMainLoopCallback(nullptr);
        ++frames;
    });
    LYDirectorCaller::sharedDirectorCaller()->startMainLoop();
    // The second frame has no callback but still counts as a frame, so two frames run while the
    // counter goes up by only one, from 5 to 6.
    EXPECT_EQ(LYDirectorCaller::runFrames(2), 2);
    EXPECT_EQ(frames, 6);
}

TEST_F(GLViewFrameClock, ClosedWindowEndsTheRunLoop)
{
    int frames = 0;
    LYDirectorCaller::setMainLoopCallback([&] {
        if (++frames == 2) {
            native->onCloseRequest();
        }
    });
    LYDirectorCaller::sharedDirectorCaller()->startMainLoop();
    // Ten frames are allowed, but the close request in the second ends the loop. The frame that
    // made the request is counted.
    EXPECT_EQ(LYDirectorCaller::runFrames(10), 2);
}

TEST_F(GLViewFrameClock, ModeCanBeForced)
{
    // A forced mode wins over the automatic choice, which would be the fixed step for this
    // headless view.
    FrameClock::setMode(FrameClock::Mode::RealTime);
    EXPECT_EQ(FrameClock::getEffectiveMode(), FrameClock::Mode::RealTime);
    struct timeval tv;
    FrameClock::getTimeOfDay(&tv);
    // Real time counts seconds since 1970, far beyond a billion by now, while the fixed-step clock
    // would still read about 100.
    EXPECT_GT(tv.tv_sec, 1000000000);
    // The mode is static, so Auto is put back, and the check after it shows that the automatic
    // choice works again once a mode has been forced.
    FrameClock::setMode(FrameClock::Mode::Auto);
    EXPECT_EQ(FrameClock::getEffectiveMode(), FrameClock::Mode::FixedStep);
}

} // namespace
} // namespace lyra::test
