// What the batching tests share (renderer, quad commands, texture atlas): a headless GL
// fixture with a director whose renderer draws into the view under a pixel projection,
// taking either the vertex-array-object path or the plain one, plus quad and texture
// builders and the engine assertions recorded per test.
#pragma once

#include "GLCallCounter.h"
#include "RendererTestSupport.h"
#include "base/FakeScriptEngine.h"

#include "base/AutoreleasePool.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "base/ScriptSupport.h"
#include "base/Types.h"
#include "platform/linux/FileUtilsLinux.h"
#include "renderer/GLExtensions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lyra::test {

// A w × h quad with its bottom-left corner at (x, y), one colour, sampling the whole
// texture upright (the texture's first row at the top).
inline V3F_C4B_T2F_Quad makeQuad(float x, float y, float w, float h, Color4B color)
{
    V3F_C4B_T2F_Quad quad;
    quad.tl = {Vec3(x, y + h, 0), color, Tex2F(0, 0)};
    quad.bl = {Vec3(x, y, 0), color, Tex2F(0, 1)};
    quad.tr = {Vec3(x + w, y + h, 0), color, Tex2F(1, 0)};
    quad.br = {Vec3(x + w, y, 0), color, Tex2F(1, 1)};
    return quad;
}

inline bool sameQuad(const V3F_C4B_T2F_Quad& a, const V3F_C4B_T2F_Quad& b)
{
    const V3F_C4B_T2F* va = &a.tl;
    const V3F_C4B_T2F* vb = &b.tl;
    for (int i = 0; i < 4; ++i) {
        if (va[i].vertices != vb[i].vertices || va[i].colors != vb[i].colors ||
            va[i].texCoords != vb[i].texCoords) {
            return false;
        }
    }
    return true;
}

// A texture from RGBA8888 rows (first row at the top of the image); null on failure.
// Autoreleased.
inline Texture2D* makeTexture2D(int width, int height, const std::vector<uint8_t>& rgba)
{
    auto* texture = new Texture2D();
    texture->autorelease();
    if (!texture->initWithData(rgba.data(), static_cast<ssize_t>(rgba.size()),
                               Texture2D::PixelFormat::RGBA8888, width, height,
                               Size(static_cast<float>(width), static_cast<float>(height)))) {
        return nullptr;
    }
    return texture;
}

// Test-name suffix of the two paths.
inline std::string vaoPathName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "WithVAO" : "WithoutVAO";
}

// The parameter: whether the GPU is taken to offer shareable vertex-array objects.
class BatchGLTest : public RendererGLTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        RendererGLTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_scriptLog));
        FileUtilsLinux::setWritableDirectory(testWorkDir() + "/batch-writable");

        Configuration::getInstance()->setCapabilityOverride(Configuration::Capability::SHAREABLE_VAO,
                                                            GetParam());
        ASSERT_EQ(Configuration::getInstance()->supportsShareableVAO(), GetParam());

        director = Director::getInstance();
        renderer = director->getRenderer();
        renderer->initGLView();
        // One unit per pixel of the view, origin at the bottom left.
        Mat4 projection;
        Mat4::createOrthographicOffCenter(0, kViewWidth, 0, kViewHeight, -1024, 1024, &projection);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);

        white = makeTexture2D(2, 2, std::vector<uint8_t>(16, 255));
        ASSERT_NE(white, nullptr);
        white->retain();
        state = GLProgramState::getOrCreateWithGLProgramName(
            GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        ASSERT_NE(state, nullptr);
    }

    void TearDown() override
    {
        LY_SAFE_RELEASE_NULL(white);
        GLProgramStateCache::destroyInstance();
        PoolManager::getInstance()->getCurrentPool()->clear();
        // The director takes its renderer (and its GL buffers) and the configuration along.
        purgeDirectorIfAny();
        GL::enableVertexAttribs(0);
        glext::bindVertexArray(0);
        FileUtilsLinux::setWritableDirectory("");
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        RendererGLTest::TearDown();
    }

    const std::vector<std::string>& asserts() const { return _scriptLog.offeredAsserts; }

    // The view's pixel at (x, y) counted from the bottom left, as the projection counts.
    static Pixel viewPixel(int x, int y) { return pixel(x, static_cast<int>(kViewHeight) - 1 - y); }

    Director* director = nullptr;
    Renderer* renderer = nullptr;
    Texture2D* white = nullptr;
    GLProgramState* state = nullptr;

private:
    FakeScriptLog _scriptLog;
};

} // namespace lyra::test
