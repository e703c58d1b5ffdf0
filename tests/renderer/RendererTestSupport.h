// What the renderer tests share: a headless GL fixture whose state cache matches the
// fresh context, log capture for the engine's assertion messages, and small drawing helpers
// (textures from raw pixels, full-view quads from client-side arrays).
#pragma once

#include <gtest/gtest.h>

#include "platform/GLTestSupport.h"

#include "base/Configuration.h"
#include "base/Director.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GLStateCache.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lyra::test {

// The log lines a call writes (each "lyra: ..." line of stdout).
inline std::string captureLog(const std::function<void()>& call)
{
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}

// Ends a director left by a test (its purge runs on the next main-loop pass).
inline void purgeDirectorIfAny()
{
    if (Director* director = Director::peekInstance()) {
        director->end();
        director->mainLoop();
    }
}

class RendererGLTest : public HeadlessGLTest
{
protected:
    static void TearDownTestSuite()
    {
        // Programs and states belong to this suite's context, which goes with the view.
        GLProgramStateCache::destroyInstance();
        GLProgramCache::destroyInstance();
        purgeDirectorIfAny();
        Configuration::destroyInstance();
        HeadlessGLTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        HeadlessGLTest::SetUp();
        Configuration::getInstance()->gatherGPUInfo();
        // Each suite has a fresh context: forget what the cache knew of the previous one. The
        // cache keeps its active unit across invalidation, so line that up with GL as well.
        GL::invalidateStateCache();
        glActiveTexture(GL_TEXTURE0);
        GL::bindTexture2DN(0, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    // A texture of w × h RGBA pixels (rows bottom up), nearest filtering, clamped.
    static GLuint makeTexture(int width, int height, const std::vector<uint8_t>& rgba)
    {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        GL::bindTexture2D(texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return texture;
    }

    // The view's pixel at (x, y) from the top left, after the GPU finished.
    static Pixel pixel(int x, int y)
    {
        glFinish();
        return readPixel(x, y);
    }
};

// Corners of a quad covering the whole view in clip space (a triangle strip), with texture
// coordinates 0 to 1 (v = 0 at the bottom).
struct QuadVertex
{
    float x, y;
    float u, v;
    float r, g, b, a;
};

inline std::vector<QuadVertex> fullViewQuad(float r, float g, float b, float a)
{
    return {
        {-1, -1, 0, 0, r, g, b, a},
        {1, -1, 1, 0, r, g, b, a},
        {-1, 1, 0, 1, r, g, b, a},
        {1, 1, 1, 1, r, g, b, a},
    };
}

// Tolerance of one step where the GPU rounds a product of colours.
inline void expectPixelNear(const Pixel& actual, const Pixel& expected, int tolerance = 1)
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance)
            << "channel " << i << " of (" << int(actual[0]) << ", " << int(actual[1]) << ", "
            << int(actual[2]) << ", " << int(actual[3]) << ")";
    }
}

} // namespace lyra::test
