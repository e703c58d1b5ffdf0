// Shared helpers for tests that need real OpenGL ES: a headless device view to draw into and
// read back from, and a PNG reader to check saved frames.
//
// HeadlessGLTest makes one headless device view per test suite (making a context costs tens
// of milliseconds) and makes its context current before each test. Later GL tests (textures,
// programs, the renderer) derive from it and draw into view()'s default framebuffer.
#pragma once

#include <gtest/gtest.h>

#include <png.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/AutoreleasePool.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"
#include "platform/linux/LYES2Renderer.h"

namespace lyra::test {

using Pixel = std::array<uint8_t, 4>;

// A directory of the test's own, emptied of earlier runs' files by the caller's choice of name.
inline std::string testWorkDir()
{
    const char* work = std::getenv("LYRA_TEST_WORK");
    return (work && work[0]) ? work : ".";
}

// Decodes a PNG file to RGBA rows top down; false when it cannot be read.
inline bool readPNG(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgba)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    rgba->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return true;
}

// The pixel at (x, y) of RGBA rows top down.
inline Pixel pixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y)
{
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// A headless device view with its own reference (not autoreleased); null on failure.
inline LYEAGLView* makeHeadlessView(float width, float height, const std::string& format, unsigned int depth,
                                    bool multisampling = false, unsigned int samples = 0)
{
    DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
    LYEAGLView* view = new LYEAGLView();
    if (!view->initWithFrame(Rect(0, 0, width, height), format, depth, false, nullptr, multisampling,
                             samples)) {
        view->release();
        return nullptr;
    }
    return view;
}

class HeadlessGLTest : public ::testing::Test
{
protected:
    static constexpr float kViewWidth = 64;
    static constexpr float kViewHeight = 48;

    static void SetUpTestSuite()
    {
        s_view = makeHeadlessView(kViewWidth, kViewHeight, LYEAGLView::kEAGLColorFormatRGBA8,
                                  GL_DEPTH24_STENCIL8_OES);
    }

    static void TearDownTestSuite()
    {
        if (s_view) {
            s_view->release();
            s_view = nullptr;
        }
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    void SetUp() override
    {
        ASSERT_NE(s_view, nullptr) << "no headless OpenGL ES context";
        ASSERT_TRUE(s_view->makeContextCurrent());
        glBindFramebuffer(GL_FRAMEBUFFER, s_view->getRenderer()->defaultFramebuffer());
        glViewport(0, 0, s_view->getWidth(), s_view->getHeight());
        glDisable(GL_SCISSOR_TEST);
    }

    static LYEAGLView* view() { return s_view; }

    // The default framebuffer's pixel at (x, y), counted from the top left.
    static Pixel readPixel(int x, int y)
    {
        const std::vector<uint8_t> pixels = s_view->readPixels();
        if (pixels.empty()) {
            return {0, 0, 0, 0};
        }
        return pixelAt(pixels, s_view->getWidth(), x, y);
    }

    inline static LYEAGLView* s_view = nullptr;
};

} // namespace lyra::test
