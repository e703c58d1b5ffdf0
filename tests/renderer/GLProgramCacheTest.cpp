// The program cache and the eighteen built-in programs: each compiles and links on Mesa
// with the attributes, uniforms and built-ins its stages use, draws what its stages say,
// and survives a reload in place.
#include "GLCallCounter.h"
#include "RendererTestSupport.h"

#include "base/AutoreleasePool.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"

#include <set>

namespace lyra::test {
namespace {

class GLProgramCacheTest : public RendererGLTest
{
protected:
    void SetUp() override
    {
        RendererGLTest::SetUp();
        GL::blendFunc(GL_ONE, GL_ZERO);
    }

    void TearDown() override
    {
        GL::enableVertexAttribs(0);
        PoolManager::getInstance()->getCurrentPool()->clear();
        purgeDirectorIfAny();
        RendererGLTest::TearDown();
    }

    static GLProgram* program(const char* key) { return GLProgramCache::getInstance()->getGLProgram(key); }

    // Draws a triangle strip of four vertices with position, colour and texture coordinates
    // on the fixed slots (and texture coordinates also on extraTexCoordSlot when given).
    static void drawQuad(GLProgram* glProgram, const std::vector<QuadVertex>& quad, const Mat4& modelView,
                         GLint extraTexCoordSlot = -1)
    {
        glProgram->use();
        glProgram->setUniformsForBuiltins(modelView);
        uint32_t flags = GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX;
        if (extraTexCoordSlot >= 0) {
            flags |= 1u << extraTexCoordSlot;
            glVertexAttribPointer(static_cast<GLuint>(extraTexCoordSlot), 2, GL_FLOAT, GL_FALSE,
                                  sizeof(QuadVertex), &quad[0].u);
        }
        GL::enableVertexAttribs(flags);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                              &quad[0].x);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                              &quad[0].r);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                              &quad[0].u);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // 2 × 2: bottom row red, green; top row blue, white (all opaque).
    static GLuint quadrantTexture()
    {
        return makeTexture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    }
};

struct BuiltinExpectation
{
    const char* key;
    std::set<std::string> attributes;
    std::set<std::string> userUniforms;
    std::set<int> builtins;
};

TEST_F(GLProgramCacheTest, EveryBuiltinProgramLinksWithWhatItsStagesUse)
{
    const std::set<std::string> vp = {"a_position", "a_texCoord", "a_color"};
    const int mvp = GLProgram::UNIFORM_MVP_MATRIX;
    const int p = GLProgram::UNIFORM_P_MATRIX;
    const int s0 = GLProgram::UNIFORM_SAMPLER0;
    const BuiltinExpectation table[] = {
        {"ShaderPositionTextureColor", vp, {}, {mvp, s0}},
        {"ShaderPositionTextureColor_noMVP", vp, {}, {p, s0}},
        {"ShaderPositionTextureColorAlphaTest", vp, {}, {mvp, s0}},
        {"ShaderPositionTextureColorAlphaTest_NoMV", vp, {}, {p, s0}},
        {"ShaderPositionColor", {"a_position", "a_color"}, {}, {mvp}},
        {"ShaderPositionColor_noMVP", {"a_position", "a_color"}, {}, {p}},
        {"ShaderPositionTexture", {"a_position", "a_texCoord"}, {}, {mvp, s0}},
        {"ShaderPositionTexture_uColor", {"a_position", "a_texCoord"}, {"u_color"}, {mvp, s0}},
        {"ShaderPositionTextureA8Color", vp, {}, {mvp, s0}},
        {"ShaderPosition_uColor", {"a_position"}, {"u_color", "u_pointSize"}, {mvp}},
        {"ShaderPositionLengthTextureColor", {"a_position", "a_texcoord", "a_color"}, {}, {mvp}},
        {"ShaderLabelDFNormal", vp, {"u_textColor"}, {mvp, s0}},
        {"ShaderLabelDFGlow", vp, {"u_effectColor", "u_textColor"}, {mvp, s0}},
        {"ShaderLabelNormal", vp, {"u_textColor"}, {mvp, s0}},
        {"ShaderLabelOutline", vp, {"u_effectColor", "u_textColor"}, {mvp, s0}},
        {"Shader3DPosition", {"a_position"}, {"u_color"}, {mvp}},
        {"Shader3DPositionTexture", {"a_position", "a_texCoord"}, {"u_color"}, {mvp, s0}},
        {"Shader3DSkinPositionTexture",
         {"a_position", "a_blendWeight", "a_blendIndex", "a_texCoord"},
         {"u_matrixPalette", "u_color"},
         {mvp, s0}},
    };
    static_assert(sizeof(table) / sizeof(table[0]) == GLProgramCache::kShaderType_MAX);

    GLProgramCache* cache = GLProgramCache::getInstance();
    for (int type = 0; type < GLProgramCache::kShaderType_MAX; ++type) {
        const BuiltinExpectation& row = table[type];
        SCOPED_TRACE(row.key);
        EXPECT_STREQ(GLProgramCache::getDefaultKey(type), row.key);
        GLProgram* glProgram = cache->getGLProgram(row.key);
        ASSERT_NE(glProgram, nullptr);
        EXPECT_TRUE(glProgram->isLinked());

        for (const std::string& name : row.attributes) {
            VertexAttrib* attribute = glProgram->getVertexAttrib(name);
            ASSERT_NE(attribute, nullptr) << name;
            const GLint slot = name == "a_position"   ? 0
                               : name == "a_color"    ? 1
                               : name == "a_texCoord" ? 2
                                                      : -1;
            if (slot >= 0) {
                EXPECT_EQ(attribute->index, static_cast<GLuint>(slot)) << name;
            } else {
                // Left to the linker: never one of the fixed slots the program does not use.
                EXPECT_EQ(static_cast<GLint>(attribute->index), glProgram->getAttribLocation(name));
            }
        }

        std::set<std::string> uniforms;
        for (const auto& entry : glProgram->getUserUniforms()) {
            uniforms.insert(entry.first);
            EXPECT_EQ(entry.second.location, glProgram->getUniformLocation(entry.first)) << entry.first;
        }
        EXPECT_EQ(uniforms, row.userUniforms);

        for (int builtin = 0; builtin < GLProgram::UNIFORM_MAX; ++builtin) {
            if (row.builtins.count(builtin)) {
                EXPECT_GE(glProgram->getBuiltinUniformLocation(builtin), 0) << builtin;
            } else {
                EXPECT_EQ(glProgram->getBuiltinUniformLocation(builtin), -1) << builtin;
            }
        }
    }

    Uniform* palette = program("Shader3DSkinPositionTexture")->getUniform("u_matrixPalette");
    EXPECT_EQ(palette->size, 180);
    EXPECT_EQ(palette->type, static_cast<GLenum>(GL_FLOAT_VEC4));
    EXPECT_EQ(program("ShaderPosition_uColor")->getUniform("u_pointSize")->type,
              static_cast<GLenum>(GL_FLOAT));
    // The alpha-test value is there, but for callers to find themselves.
    EXPECT_GE(program("ShaderPositionTextureColorAlphaTest_NoMV")->getUniformLocation("LY_alpha_value"), 0);
    EXPECT_EQ(GLProgramCache::getDefaultKey(GLProgramCache::kShaderType_MAX), nullptr);
    EXPECT_EQ(GLProgramCache::getDefaultKey(-1), nullptr);
}

TEST_F(GLProgramCacheTest, LookupsAndRepeatedLoadsKeepTheStoredPrograms)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    EXPECT_EQ(cache, GLProgramCache::getInstance());
    EXPECT_EQ(cache->getGLProgram("ShaderNeverStored"), nullptr);
    EXPECT_EQ(cache->getGLProgram("ShaderPositionTextureColorAlphaTest_noMV"), nullptr);

    std::vector<std::pair<GLProgram*, GLuint>> before;
    for (int type = 0; type < GLProgramCache::kShaderType_MAX; ++type) {
        GLProgram* glProgram = cache->getGLProgram(GLProgramCache::getDefaultKey(type));
        before.emplace_back(glProgram, glProgram->getProgram());
    }
    cache->loadDefaultGLPrograms();
    for (int type = 0; type < GLProgramCache::kShaderType_MAX; ++type) {
        GLProgram* glProgram = cache->getGLProgram(GLProgramCache::getDefaultKey(type));
        EXPECT_EQ(glProgram, before[type].first);
        EXPECT_EQ(glProgram->getProgram(), before[type].second);
        EXPECT_EQ(glProgram->getReferenceCount(), 1u);
    }

    // An unknown type builds nothing.
    auto* blank = new GLProgram();
    cache->loadDefaultGLProgram(blank, GLProgramCache::kShaderType_MAX);
    cache->loadDefaultGLProgram(blank, -1);
    cache->loadDefaultGLProgram(nullptr, 0);
    EXPECT_EQ(blank->getProgram(), 0u);
    blank->release();
}

TEST_F(GLProgramCacheTest, AddedProgramsAreHeldOnceAndReplacedProgramsReleased)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    auto* first = new GLProgram();
    auto* second = new GLProgram();

    cache->addGLProgram(first, "custom");
    EXPECT_EQ(cache->getGLProgram("custom"), first);
    EXPECT_EQ(first->getReferenceCount(), 2u);

    cache->addGLProgram(first, "custom");
    EXPECT_EQ(first->getReferenceCount(), 2u);

    cache->addGLProgram(second, "custom");
    EXPECT_EQ(cache->getGLProgram("custom"), second);
    EXPECT_EQ(first->getReferenceCount(), 1u);
    EXPECT_EQ(second->getReferenceCount(), 2u);

    cache->addGLProgram(nullptr, "custom");
    EXPECT_EQ(cache->getGLProgram("custom"), nullptr);
    EXPECT_EQ(second->getReferenceCount(), 1u);

    // The cache's reference is the one it gives up when destroyed.
    cache->addGLProgram(first, "custom");
    GLProgramCache::destroyInstance();
    EXPECT_EQ(first->getReferenceCount(), 1u);
    first->release();
    second->release();

    // A new cache loads the built-ins again.
    EXPECT_NE(GLProgramCache::getInstance()->getGLProgram("ShaderPositionColor"), nullptr);
    EXPECT_EQ(GLProgramCache::getInstance()->getGLProgram("custom"), nullptr);
}

TEST_F(GLProgramCacheTest, ReloadBuildsEveryProgramAgainInPlace)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* colorNoMVP = cache->getGLProgram("ShaderPositionColor_noMVP");
    Mat4 projection;
    Mat4::createOrthographicOffCenter(0, 64, 0, 48, -1, 1, &projection);
    Director::getInstance()->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    colorNoMVP->use();
    colorNoMVP->setUniformsForBuiltins(Mat4::IDENTITY);

    // A shared state pointing at a program's uniform records keeps working across the reload.
    GLProgramState* state = GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTexture_uColor");
    state->setUniformVec4("u_color", Vec4(0.25f, 0.5f, 0.75f, 1.0f));

    std::vector<std::pair<GLProgram*, GLuint>> before;
    for (int type = 0; type < GLProgramCache::kShaderType_MAX; ++type) {
        GLProgram* glProgram = cache->getGLProgram(GLProgramCache::getDefaultKey(type));
        before.emplace_back(glProgram, glProgram->getProgram());
    }

    cache->reloadDefaultGLPrograms();

    for (int type = 0; type < GLProgramCache::kShaderType_MAX; ++type) {
        SCOPED_TRACE(GLProgramCache::getDefaultKey(type));
        GLProgram* glProgram = cache->getGLProgram(GLProgramCache::getDefaultKey(type));
        EXPECT_EQ(glProgram, before[type].first);
        EXPECT_NE(glProgram->getProgram(), before[type].second);
        EXPECT_TRUE(glProgram->isLinked());
        // The context is still alive here, so the old programs are ours to delete.
        GL::deleteProgram(before[type].second);
    }
    EXPECT_GE(colorNoMVP->getBuiltinUniformLocation(GLProgram::UNIFORM_P_MATRIX), 0);

    // The world-space colour program starts with an empty value cache too: the projection is
    // sent to the new program although it did not change.
    GLCallRecorder calls;
    colorNoMVP->use();
    colorNoMVP->setUniformsForBuiltins(Mat4::IDENTITY);
    EXPECT_EQ(calls.count("glUniformMatrix4fv"), 1) << calls.describe();
    std::vector<float> uploaded(16);
    glGetUniformfv(colorNoMVP->getProgram(),
                   colorNoMVP->getBuiltinUniformLocation(GLProgram::UNIFORM_P_MATRIX), uploaded.data());
    EXPECT_EQ(uploaded, std::vector<float>(projection.m, projection.m + 16));

    state->apply(Mat4::IDENTITY);
    GLProgram* uColor = state->getGLProgram();
    std::vector<float> color(4);
    glGetUniformfv(uColor->getProgram(), uColor->getUniformLocation("u_color"), color.data());
    EXPECT_EQ(color, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST_F(GLProgramCacheTest, PositionColorDrawsTheVertexColourThroughTheModelViewProjection)
{
    // The quad covers the left half; the model-view moves it to the right half.
    std::vector<QuadVertex> quad = fullViewQuad(0.2f, 0.4f, 0.6f, 1.0f);
    quad[1].x = quad[3].x = 0;
    Mat4 moveRight;
    Mat4::createTranslation(1, 0, 0, &moveRight);
    drawQuad(program("ShaderPositionColor"), quad, moveRight);

    expectPixelNear(pixel(8, 24), {0, 0, 0, 0});
    expectPixelNear(pixel(56, 24), {51, 102, 153, 255});
    expectPixelNear(pixel(33, 2), {51, 102, 153, 255});
}

TEST_F(GLProgramCacheTest, PositionTextureColorMultipliesTexelsByTheColour)
{
    const GLuint texture = quadrantTexture();
    GL::bindTexture2D(texture);

    drawQuad(program("ShaderPositionTextureColor"), fullViewQuad(1, 1, 1, 1), Mat4::IDENTITY);
    expectPixelNear(pixel(8, 8), {0, 0, 255, 255});
    expectPixelNear(pixel(56, 8), {255, 255, 255, 255});
    expectPixelNear(pixel(8, 40), {255, 0, 0, 255});
    expectPixelNear(pixel(56, 40), {0, 255, 0, 255});

    drawQuad(program("ShaderPositionTextureColor"), fullViewQuad(0.5f, 1.0f, 0.25f, 1.0f), Mat4::IDENTITY);
    expectPixelNear(pixel(56, 8), {128, 255, 64, 255});
    expectPixelNear(pixel(8, 40), {128, 0, 0, 255});

    GL::deleteTexture(texture);
}

TEST_F(GLProgramCacheTest, WorldSpaceProgramAppliesOnlyTheProjection)
{
    Mat4 projection;
    Mat4::createOrthographicOffCenter(0, 64, 0, 48, -1, 1, &projection);
    Director::getInstance()->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    const GLuint texture = makeTexture(1, 1, {255, 255, 255, 255});
    GL::bindTexture2D(texture);

    // Vertices in view pixels: the left half. A model-view that would move it is ignored.
    std::vector<QuadVertex> quad = fullViewQuad(0, 1, 0, 1);
    for (QuadVertex& v : quad) {
        v.x = v.x < 0 ? 0 : 32;
        v.y = v.y < 0 ? 0 : 48;
    }
    Mat4 away;
    Mat4::createTranslation(1000, 0, 0, &away);
    drawQuad(program("ShaderPositionTextureColor_noMVP"), quad, away);
    expectPixelNear(pixel(4, 24), {0, 255, 0, 255});
    expectPixelNear(pixel(60, 24), {0, 0, 0, 0});
    GL::deleteTexture(texture);
}

TEST_F(GLProgramCacheTest, AlphaTestDiscardsTexelsAtOrBelowTheThreshold)
{
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Left texel: alpha 0.4 (discarded at 0.5); right texel: opaque green.
    const GLuint texture = makeTexture(2, 1, {255, 0, 0, 102, 0, 255, 0, 255});
    GL::bindTexture2D(texture);

    GLProgram* alphaTest = program("ShaderPositionTextureColorAlphaTest");
    alphaTest->use();
    alphaTest->setUniformLocationWith1f(
        alphaTest->getUniformLocation(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE), 0.5f);
    drawQuad(alphaTest, fullViewQuad(1, 1, 1, 1), Mat4::IDENTITY);

    expectPixelNear(pixel(8, 24), {0, 0, 255, 255});
    expectPixelNear(pixel(56, 24), {0, 255, 0, 255});

    // Below the texel's alpha it is kept.
    alphaTest->setUniformLocationWith1f(
        alphaTest->getUniformLocation(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE), 0.3f);
    drawQuad(alphaTest, fullViewQuad(1, 1, 1, 1), Mat4::IDENTITY);
    expectPixelNear(pixel(8, 24), {255, 0, 0, 102});
    GL::deleteTexture(texture);
}

TEST_F(GLProgramCacheTest, LengthTextureColorDrawsPremultipliedInsideTheUnitCircleOnly)
{
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    GLProgram* dots = program("ShaderPositionLengthTextureColor");
    std::vector<QuadVertex> quad = fullViewQuad(1, 0, 0, 0.5f);
    for (QuadVertex& v : quad) {
        v.u = v.u * 3 - 1.5f;
        v.v = v.v * 3 - 1.5f;
    }
    drawQuad(dots, quad, Mat4::IDENTITY, dots->getAttribLocation("a_texcoord"));

    expectPixelNear(pixel(32, 24), {128, 0, 0, 128});
    expectPixelNear(pixel(1, 1), {0, 0, 0, 0});
    expectPixelNear(pixel(62, 46), {0, 0, 0, 0});
}

TEST_F(GLProgramCacheTest, AlphaOnlyTexturesTintWithTheVertexColour)
{
    const GLuint texture = makeTexture(2, 1, {0, 0, 0, 64, 0, 0, 0, 255});
    GL::bindTexture2D(texture);
    drawQuad(program("ShaderPositionTextureA8Color"), fullViewQuad(1, 0.5f, 0, 1), Mat4::IDENTITY);
    expectPixelNear(pixel(8, 24), {255, 128, 0, 64});
    expectPixelNear(pixel(56, 24), {255, 128, 0, 255});
    GL::deleteTexture(texture);
}

} // namespace
} // namespace lyra::test
