// The program cache and the eighteen built-in programs: each compiles and links on Mesa
// with the attributes, uniforms and built-ins its stages use, draws what its stages say,
// and survives a reload in place.
#include "GLCallCounter.h"
#include "RendererTestSupport.h"

#include "base/AutoreleasePool.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/ShaderSources.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace lyra::test {
namespace {

// The tests draw into a view of 64 × 48 pixels and read results back with pixel(x, y), where y
// counts from the top row. Texture rows and clip space run upwards, so a texture's first uploaded
// row shows up at high y values such as 40 or 44.
class GLProgramCacheTest : public RendererGLTest
{
protected:
    void SetUp() override
    {
        RendererGLTest::SetUp();
        // Source colour replaces the destination, alpha included, so a pixel read back is exactly
        // what the fragment stage wrote. With blending, the expected alpha values below 255 could
        // not be compared directly.
        GL::blendFunc(GL_ONE, GL_ZERO);
    }

    void TearDown() override
    {
        // The draws hand GL the addresses of local arrays that are gone once the test body ends.
        // With no attribute left enabled, a later draw cannot read through those stale pointers.
        GL::enableVertexAttribs(0);
        // Draining the pool before the base TearDown runs lets the objects it releases go while
        // the things the base SetUp prepared are still there.
        PoolManager::getInstance()->getCurrentPool()->clear();
        purgeDirectorIfAny();
        RendererGLTest::TearDown();
    }

    // The result is borrowed: no reference is taken for the caller, so the pointer is good only as
    // long as the cache or someone else holds the program. An unknown key gives nullptr.
    static GLProgram* program(const char* key) { return GLProgramCache::getInstance()->getGLProgram(key); }

    // Draws a triangle strip of four vertices with position, colour and texture coordinates
    // on the fixed slots (and texture coordinates also on extraTexCoordSlot when given).
    static void drawQuad(GLProgram* glProgram, const std::vector<QuadVertex>& quad, const Mat4& modelView,
                         GLint extraTexCoordSlot = -1)
    {
        // The program has to be current before uniforms are set, because GL writes them to the
        // program in use. Values a test set on it earlier, such as a threshold or a text colour,
        // belong to the program and still apply here.
        glProgram->use();
        glProgram->setUniformsForBuiltins(modelView);
        uint32_t flags = GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX;
        if (extraTexCoordSlot >= 0) {
            // Each attribute slot is one bit in the flags, so slot 5 would add 1 << 5 = 32. The
            // extra slot reads the same u, v pair as the fixed texture coordinate slot.
            flags |= 1u << extraTexCoordSlot;
            glVertexAttribPointer(static_cast<GLuint>(extraTexCoordSlot), 2, GL_FLOAT, GL_FALSE,
                                  sizeof(QuadVertex), &quad[0].u);
        }
        GL::enableVertexAttribs(flags);
        // The pointers are plain memory addresses, which GL accepts only while no array buffer is
        // bound. It reads them at the draw call, so the quad must stay unchanged until then.
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                              &quad[0].x);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                              &quad[0].r);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                              &quad[0].u);
        // A strip of four vertices gives the triangles 0-1-2 and 1-2-3, so the quad must be
        // ordered bottom left, bottom right, top left, top right.
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // 2 × 2: bottom row red, green; top row blue, white (all opaque).
    static GLuint quadrantTexture()
    {
        // GL takes the first row as the bottom one, t = 0. Over the full view, red therefore lands
        // around pixel (8, 40) and blue around pixel (8, 8).
        return makeTexture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    }
};

// One row of the link test. The user uniforms and built-ins are compared as exact sets, so an
// extra one fails as well as a missing one; the attributes listed are only required to be present.
struct BuiltinExpectation
{
    const char* key;
    std::set<std::string> attributes;
    std::set<std::string> userUniforms;
    // Indices of built-in uniforms that must have a location of 0 or above. For an index not
    // listed here the test demands −1.
    std::set<int> builtins;
};

TEST_F(GLProgramCacheTest, EveryBuiltinProgramLinksWithWhatItsStagesUse)
{
    const std::set<std::string> vp = {"a_position", "a_texCoord", "a_color"};
    const int mvp = GLProgram::UNIFORM_MVP_MATRIX;
    const int p = GLProgram::UNIFORM_P_MATRIX;
    const int s0 = GLProgram::UNIFORM_SAMPLER0;
    // A row's position is its program type: row 0 is checked against getDefaultKey(0), and so on.
    // Rows must stay in the order of the type constants.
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
    // Adding a program type without a row here stops the build, so the loop below cannot run past
    // the end of the table.
    static_assert(sizeof(table) / sizeof(table[0]) == GLProgramCache::kShaderType_MAX);

    GLProgramCache* cache = GLProgramCache::getInstance();
    for (int type = 0; type < GLProgramCache::kShaderType_MAX; ++type) {
        const BuiltinExpectation& row = table[type];
        SCOPED_TRACE(row.key);
        EXPECT_STREQ(GLProgramCache::getDefaultKey(type), row.key);
        GLProgram* glProgram = cache->getGLProgram(row.key);
        // A fatal check, because the lines after it dereference the program. The non-fatal ones
        // let the remaining properties of the same row be reported too.
        ASSERT_NE(glProgram, nullptr);
        EXPECT_TRUE(glProgram->isLinked());

        for (const std::string& name : row.attributes) {
            VertexAttrib* attribute = glProgram->getVertexAttrib(name);
            ASSERT_NE(attribute, nullptr) << name;
            // Names are compared with case, so a_texcoord of the length program is not a_texCoord.
            // It gets −1 here, like the blend attributes, and is then checked against the location
            // the linker chose.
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
        // The alpha-test programs expect an empty set although they do have LY_alpha_value: that
        // uniform is not listed among the user uniforms and is looked up by name after the loop.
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
    // The size counts vec4 elements, not bytes or joints. With three rows per joint, as the
    // skinning test uploads them, 180 elements hold 60 joints.
    EXPECT_EQ(palette->size, 180);
    EXPECT_EQ(palette->type, static_cast<GLenum>(GL_FLOAT_VEC4));
    EXPECT_EQ(program("ShaderPosition_uColor")->getUniform("u_pointSize")->type,
              static_cast<GLenum>(GL_FLOAT));
    // The alpha-test value is there, but for callers to find themselves.
    EXPECT_GE(program("ShaderPositionTextureColorAlphaTest_NoMV")->getUniformLocation("LY_alpha_value"), 0);
    EXPECT_EQ(GLProgramCache::getDefaultKey(GLProgramCache::kShaderType_MAX), nullptr);
    // Both ends of the range are tried: the first value past the last type, and one below zero.
    EXPECT_EQ(GLProgramCache::getDefaultKey(-1), nullptr);
}

TEST_F(GLProgramCacheTest, LookupsAndRepeatedLoadsKeepTheStoredPrograms)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    EXPECT_EQ(cache, GLProgramCache::getInstance());
    EXPECT_EQ(cache->getGLProgram("ShaderNeverStored"), nullptr);
    // Keys are matched with case. The stored key ends in _NoMV, so this spelling finds nothing.
    EXPECT_EQ(cache->getGLProgram("ShaderPositionTextureColorAlphaTest_noMV"), nullptr);

    // Both the object and its GL name are kept, since a repeated load could go wrong in either
    // way: by storing a new object, or by building a new GL program inside the old one.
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
        // The cache's reference is the only one. A second load that retained a program again
        // without releasing it would show 2 here.
        EXPECT_EQ(glProgram->getReferenceCount(), 1u);
    }

    // An unknown type builds nothing.
    auto* blank = new GLProgram();
    cache->loadDefaultGLProgram(blank, GLProgramCache::kShaderType_MAX);
    cache->loadDefaultGLProgram(blank, -1);
    // A null program with a valid type must be tolerated as well. There is nothing to check
    // afterwards except that the call returns.
    cache->loadDefaultGLProgram(nullptr, 0);
    // A GL name of 0 means that no GL program was created for the object by the calls with unknown
    // types.
    EXPECT_EQ(blank->getProgram(), 0u);
    blank->release();
}

TEST_F(GLProgramCacheTest, AddedProgramsAreHeldOnceAndReplacedProgramsReleased)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    // new gives each program a count of 1, owned by the test. In the checks below a count of 2
    // therefore means that the cache holds it, and 1 that it does not.
    auto* first = new GLProgram();
    auto* second = new GLProgram();

    cache->addGLProgram(first, "custom");
    EXPECT_EQ(cache->getGLProgram("custom"), first);
    EXPECT_EQ(first->getReferenceCount(), 2u);

    // Storing the program that is already under the key must leave the count balanced: neither a
    // second reference for the cache nor a release of the one it has.
    cache->addGLProgram(first, "custom");
    EXPECT_EQ(first->getReferenceCount(), 2u);

    // Replacing moves the cache's reference: first falls from 2 to 1 while second rises from 1 to
    // 2.
    cache->addGLProgram(second, "custom");
    EXPECT_EQ(cache->getGLProgram("custom"), second);
    EXPECT_EQ(first->getReferenceCount(), 1u);
    EXPECT_EQ(second->getReferenceCount(), 2u);

    // Storing null empties the key and gives up the reference to the program that was there.
    cache->addGLProgram(nullptr, "custom");
    EXPECT_EQ(cache->getGLProgram("custom"), nullptr);
    EXPECT_EQ(second->getReferenceCount(), 1u);

    // The cache's reference is the one it gives up when destroyed.
    cache->addGLProgram(first, "custom");
    GLProgramCache::destroyInstance();
    EXPECT_EQ(first->getReferenceCount(), 1u);
    // These drop the test's own references, which are the last ones by now: second left the cache
    // with the null entry and first with the cache itself.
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
    // Maps x from 0 to 64 and y from 0 to 48 onto clip space. Using this matrix once before the
    // reload fills the program's record of sent values, which the check after the reload depends
    // on.
    Mat4::createOrthographicOffCenter(0, 64, 0, 48, -1, 1, &projection);
    Director::getInstance()->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    colorNoMVP->use();
    colorNoMVP->setUniformsForBuiltins(Mat4::IDENTITY);

    // A shared state pointing at a program's uniform records keeps working across the reload.
    GLProgramState* state = GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTexture_uColor");
    // The value is set before the reload and not again, so finding it in the new GL program later
    // proves that the state sent it there by itself.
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
        // The new names are sure to differ because the old GL programs still exist while the
        // reload runs, and GL does not hand out a name that is in use. Deleting them has to wait
        // until the reload is over.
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
    // Exactly one matrix is expected: the projection. None would mean that the unchanged value was
    // skipped, and two that a matrix the program does not use was sent too.
    EXPECT_EQ(calls.count("glUniformMatrix4fv"), 1) << calls.describe();
    std::vector<float> uploaded(16);
    // Reading the matrix back from GL checks the value that arrived, not just that a call was
    // made. The floats are passed on without arithmetic, so they are compared for equality.
    glGetUniformfv(colorNoMVP->getProgram(),
                   colorNoMVP->getBuiltinUniformLocation(GLProgram::UNIFORM_P_MATRIX), uploaded.data());
    EXPECT_EQ(uploaded, std::vector<float>(projection.m, projection.m + 16));

    // apply must find u_color at its location in the rebuilt program. Holding on to the old GL
    // program or an outdated location would leave the colour read back below wrong.
    state->apply(Mat4::IDENTITY);
    GLProgram* uColor = state->getGLProgram();
    std::vector<float> color(4);
    glGetUniformfv(uColor->getProgram(), uColor->getUniformLocation("u_color"), color.data());
    EXPECT_EQ(color, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST_F(GLProgramCacheTest, OnlyTheStoredWorldSpaceSpriteProgramHasAWhiteQuadStandIn)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* sprite = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    GLProgram* standIn = cache->getProgramForWhiteQuads(sprite);
    ASSERT_NE(standIn, nullptr);
    EXPECT_TRUE(standIn->isLinked());
    // Projection only, like the sprite program; no colour to fetch.
    EXPECT_GE(standIn->getBuiltinUniformLocation(GLProgram::UNIFORM_P_MATRIX), 0);
    // −1 means that the linked program has no such active input, here neither the combined matrix
    // nor, on the next line, the colour attribute.
    EXPECT_EQ(standIn->getBuiltinUniformLocation(GLProgram::UNIFORM_MVP_MATRIX), -1);
    EXPECT_EQ(glGetAttribLocation(standIn->getProgram(), GLProgram::ATTRIBUTE_NAME_COLOR), -1);
    // Position and texture coordinates sit on the same fixed slots as in the sprite program, so
    // vertex data set up for one can be drawn with the other without new attribute pointers.
    EXPECT_EQ(glGetAttribLocation(standIn->getProgram(), GLProgram::ATTRIBUTE_NAME_POSITION),
              static_cast<GLint>(GLProgram::VERTEX_ATTRIB_POSITION));
    EXPECT_EQ(glGetAttribLocation(standIn->getProgram(), GLProgram::ATTRIBUTE_NAME_TEX_COORD),
              static_cast<GLint>(GLProgram::VERTEX_ATTRIB_TEX_COORD));
    // Built once, and kept under no key.
    EXPECT_EQ(cache->getProgramForWhiteQuads(sprite), standIn);
    for (int type = 0; type < GLProgramCache::kShaderType_MAX; ++type) {
        EXPECT_NE(cache->getGLProgram(GLProgramCache::getDefaultKey(type)), standIn);
    }

    // Any other program, the same sources built elsewhere included, has none.
    EXPECT_EQ(cache->getProgramForWhiteQuads(nullptr), nullptr);
    EXPECT_EQ(cache->getProgramForWhiteQuads(program("ShaderPositionTextureColor")), nullptr);
    EXPECT_EQ(cache->getProgramForWhiteQuads(standIn), nullptr);
    // Built from the same two sources but a different object, which shows that the match is by
    // identity and not by content.
    GLProgram* copy = GLProgram::createWithByteArrays(lyPositionTextureColor_noMVP_vert, lyPositionTextureColor_noMVP_frag);
    EXPECT_EQ(cache->getProgramForWhiteQuads(copy), nullptr);

    // A reload builds it again in place with the built-ins.
    const GLuint name = standIn->getProgram();
    cache->reloadDefaultGLPrograms();
    EXPECT_EQ(cache->getProgramForWhiteQuads(sprite), standIn);
    EXPECT_NE(standIn->getProgram(), name);
    EXPECT_TRUE(standIn->isLinked());
    GL::deleteProgram(name);

    // Another program under the sprite program's key is not the one the stand-in copies.
    sprite->retain();
    // Replacing the entry makes the cache release sprite. The reference taken just above keeps it
    // alive, so it can still be asked about and stored again.
    cache->addGLProgram(copy, GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    EXPECT_EQ(cache->getProgramForWhiteQuads(sprite), nullptr);
    EXPECT_EQ(cache->getProgramForWhiteQuads(copy), nullptr);
    cache->addGLProgram(sprite, GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    EXPECT_EQ(cache->getProgramForWhiteQuads(sprite), nullptr);
    sprite->release();
    // The next cache has one again.
    GLProgramCache::destroyInstance();
    // sprite must not be used from here on: the old cache held its last reference. The program is
    // looked up again by key in the new cache.
    cache = GLProgramCache::getInstance();
    EXPECT_NE(cache->getProgramForWhiteQuads(
                  cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP)),
              nullptr);
}

TEST_F(GLProgramCacheTest, PositionColorDrawsTheVertexColourThroughTheModelViewProjection)
{
    // The quad covers the left half; the model-view moves it to the right half.
    std::vector<QuadVertex> quad = fullViewQuad(0.2f, 0.4f, 0.6f, 1.0f);
    // Vertices 1 and 3 are the right edge. Pulling them from x = 1 to x = 0 leaves a quad from −1
    // to 0, and a move by +1 in clip space, 32 pixels, puts it on the other half.
    quad[1].x = quad[3].x = 0;
    Mat4 moveRight;
    Mat4::createTranslation(1, 0, 0, &moveRight);
    drawQuad(program("ShaderPositionColor"), quad, moveRight);

    expectPixelNear(pixel(8, 24), {0, 0, 0, 0});
    // The channels are 0.2, 0.4 and 0.6 times 255, giving 51, 102 and 153. The next check samples
    // close to the middle edge and the top, so a quad that is too small is noticed.
    expectPixelNear(pixel(56, 24), {51, 102, 153, 255});
    expectPixelNear(pixel(33, 2), {51, 102, 153, 255});
}

TEST_F(GLProgramCacheTest, PositionTextureColorMultipliesTexelsByTheColour)
{
    const GLuint texture = quadrantTexture();
    GL::bindTexture2D(texture);

    // A white vertex colour leaves the texels as they are, so the four samples show the texture's
    // orientation before the second draw checks the multiplication.
    drawQuad(program("ShaderPositionTextureColor"), fullViewQuad(1, 1, 1, 1), Mat4::IDENTITY);
    expectPixelNear(pixel(8, 8), {0, 0, 255, 255});
    expectPixelNear(pixel(56, 8), {255, 255, 255, 255});
    expectPixelNear(pixel(8, 40), {255, 0, 0, 255});
    expectPixelNear(pixel(56, 40), {0, 255, 0, 255});

    drawQuad(program("ShaderPositionTextureColor"), fullViewQuad(0.5f, 1.0f, 0.25f, 1.0f), Mat4::IDENTITY);
    // White times (0.5, 1, 0.25) gives 127.5, 255 and 63.75, hence 128, 255 and 64. The red texel
    // keeps only its red channel.
    expectPixelNear(pixel(56, 8), {128, 255, 64, 255});
    expectPixelNear(pixel(8, 40), {128, 0, 0, 255});

    GL::deleteTexture(texture);
}

TEST_F(GLProgramCacheTest, WorldSpaceProgramAppliesOnlyTheProjection)
{
    Mat4 projection;
    // Without this projection the pixel coordinates used as vertices below would lie far outside
    // clip space.
    Mat4::createOrthographicOffCenter(0, 64, 0, 48, -1, 1, &projection);
    Director::getInstance()->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    const GLuint texture = makeTexture(1, 1, {255, 255, 255, 255});
    GL::bindTexture2D(texture);

    // Vertices in view pixels: the left half. A model-view that would move it is ignored.
    std::vector<QuadVertex> quad = fullViewQuad(0, 1, 0, 1);
    // Turns clip coordinates into view pixels: a left or bottom −1 becomes 0, a right 1 becomes 32
    // and a top 1 becomes 48.
    for (QuadVertex& v : quad) {
        v.x = v.x < 0 ? 0 : 32;
        v.y = v.y < 0 ? 0 : 48;
    }
    Mat4 away;
    // A shift of 1000 pixels would move the quad right out of the 64-pixel view, so any use of the
    // model-view leaves pixel (4, 24) empty.
    Mat4::createTranslation(1000, 0, 0, &away);
    drawQuad(program("ShaderPositionTextureColor_noMVP"), quad, away);
    expectPixelNear(pixel(4, 24), {0, 255, 0, 255});
    expectPixelNear(pixel(60, 24), {0, 0, 0, 0});
    GL::deleteTexture(texture);
}

TEST_F(GLProgramCacheTest, AlphaTestDiscardsTexelsAtOrBelowTheThreshold)
{
    // With a blue background, a discarded fragment shows as blue and cannot be mistaken for one
    // drawn as transparent black.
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

    // The left texel's alpha is 102 / 255 = 0.4, below the threshold of 0.5, so its fragments are
    // dropped and the clear colour remains.
    expectPixelNear(pixel(8, 24), {0, 0, 255, 255});
    expectPixelNear(pixel(56, 24), {0, 255, 0, 255});

    // Below the texel's alpha it is kept.
    alphaTest->setUniformLocationWith1f(
        alphaTest->getUniformLocation(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE), 0.3f);
    // The view is not cleared in between: the left half goes from the blue background to red
    // because the fragments are now written, with the texel's alpha of 102 unchanged.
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
        // Stretches 0 to 1 into −1.5 to 1.5, so the unit circle fits inside the quad. The centre
        // of the view has a length near 0, while the corner pixels sampled below have a length of
        // about 2.
        v.u = v.u * 3 - 1.5f;
        v.v = v.v * 3 - 1.5f;
    }
    // This program names its attribute a_texcoord, which has no fixed slot, so the coordinates
    // must also go to the slot the linker picked.
    drawQuad(dots, quad, Mat4::IDENTITY, dots->getAttribLocation("a_texcoord"));

    // Red 1 times alpha 0.5 gives 128 in both channels: the colour is multiplied by its alpha.
    // Outside the circle the blue background is overwritten with zeros, so those fragments are
    // drawn, not discarded.
    expectPixelNear(pixel(32, 24), {128, 0, 0, 128});
    expectPixelNear(pixel(1, 1), {0, 0, 0, 0});
    expectPixelNear(pixel(62, 46), {0, 0, 0, 0});
}

TEST_F(GLProgramCacheTest, AlphaOnlyTexturesTintWithTheVertexColour)
{
    const GLuint texture = makeTexture(2, 1, {0, 0, 0, 64, 0, 0, 0, 255});
    GL::bindTexture2D(texture);
    drawQuad(program("ShaderPositionTextureA8Color"), fullViewQuad(1, 0.5f, 0, 1), Mat4::IDENTITY);
    // The texel's colour is black but the result is not, so only its alpha counts: 64 / 255 times
    // the vertex alpha of 1 stays 64, and the colour channels come from the vertex.
    expectPixelNear(pixel(8, 24), {255, 128, 0, 64});
    expectPixelNear(pixel(56, 24), {255, 128, 0, 255});
    GL::deleteTexture(texture);
}

// Reference formulas of the label fragment stages, in double precision.
double smoothStep(double edge0, double edge1, double x)
{
    // Clamping makes the result 0 at or below edge0 and 1 at or above edge1; in between the curve
    // rises smoothly, with 0.5 at the midpoint. The edges must differ, or this divides by zero.
    const double t = std::min(1.0, std::max(0.0, (x - edge0) / (edge1 - edge0)));
    return t * t * (3 - 2 * t);
}

struct Rgba
{
    double r, g, b, a;
};

Rgba times(const Rgba& x, const Rgba& y)
{
    // Alpha is multiplied like the other channels; nothing is premultiplied.
    return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
}

Pixel programToPixel(const Rgba& c)
{
    auto channel = [](double v) {
        // Clamps to the range an 8-bit channel can hold before rounding. lround takes halves away
        // from zero, so 0.5 becomes 127.5 and then 128.
        return static_cast<uint8_t>(std::lround(std::min(1.0, std::max(0.0, v)) * 255));
    };
    return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

// One draw of a label program over a one-texel texture: what the fragment stage should give,
// or nothing when it discards.
struct LabelCase
{
    const char* key;
    // Four bytes, RGBA. The formulas read just red and alpha; green and blue are 0 in all but one
    // case.
    std::vector<uint8_t> texel;
    Rgba vertexColor;
    Rgba textColor;
    Rgba effectColor;
};

// Returns false for a discarded fragment and leaves *out untouched, so the caller must look at the
// result before using the colour.
bool labelExpectation(const LabelCase& c, Rgba* out)
{
    const Rgba& T = c.textColor;
    const Rgba& E = c.effectColor;
    const double red = c.texel[0] / 255.0;
    const double alpha = c.texel[3] / 255.0;
    const std::string key = c.key;
    if (key == "ShaderLabelDFNormal") {
        // The edge runs from 0.46 to 0.54. A texel alpha of 120 is 0.471, which gives a coverage
        // of about 0.048; times the text alpha of 0.8 that is about 0.038, or 10 of 255.
        const double a = smoothStep(0.5 - 0.04, 0.5 + 0.04, alpha) * T.a;
        *out = times(c.vertexColor, {T.r, T.g, T.b, a});
        return true;
    }
    if (key == "ShaderLabelDFGlow") {
        const double a = smoothStep(0.46, 0.54, alpha);
        // The glow begins where the square root passes 0.5, at a field value of 0.25. For 77 the
        // value is 0.302 and its root 0.55, so mu is about 0.027 while a is still 0: only a faint
        // effect colour shows.
        const double mu = smoothStep(0.5, 1.0, std::sqrt(alpha));
        const Rgba mixed{E.r * (1 - a) + T.r * a, E.g * (1 - a) + T.g * a, E.b * (1 - a) + T.b * a,
                         E.a * (1 - a) + T.a * a};
        *out = times(c.vertexColor, {mixed.r, mixed.g, mixed.b, std::max(a, mu) * mixed.a});
        return true;
    }
    if (key == "ShaderLabelNormal") {
        *out = times(c.vertexColor, {T.r, T.g, T.b, T.a * alpha});
        return true;
    }
    // Outline: glyph coverage in alpha, outline coverage in red.
    if (red <= 0) {
        // With no outline coverage the fragment is dropped even where the glyph coverage is full,
        // as in the case with texel red 0 and alpha 255.
        return false;
    }
    // Reached for any key not handled above. Texel red 200 and alpha 100 with the vertex colour
    // (1, 1, 0.5, 1) give a mix of (0.39, 0.20, 0.71, 0.62); times coverage 0.78 and vertex colour
    // that is the pixel (100, 50, 90, 124).
    const Rgba mixed{T.r * alpha + E.r * (1 - alpha), T.g * alpha + E.g * (1 - alpha),
                     T.b * alpha + E.b * (1 - alpha), T.a * alpha + E.a * (1 - alpha)};
    *out = times(c.vertexColor, {mixed.r, mixed.g, mixed.b, std::max(alpha, red) * mixed.a});
    return true;
}

TEST_F(GLProgramCacheTest, LabelFragmentStagesFollowTheirFormulas)
{
    // An identity projection keeps the quad's clip coordinates as they are, whatever matrix was
    // loaded before.
    Director::getInstance()->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, Mat4::IDENTITY);
    const Rgba white{1, 1, 1, 1};
    const Rgba text{1, 0.5, 0.25, 0.8};
    const Rgba red{1, 0, 0, 1};
    const Rgba effect{0, 0, 1, 0.5};
    // An empty effect colour means all zeros. It is used for the two programs that have no
    // u_effectColor.
    const std::vector<LabelCase> cases = {
        // Distance field: a narrow edge around the middle of the field, times the text alpha.
        {"ShaderLabelDFNormal", {0, 0, 0, 255}, white, text, {}},
        {"ShaderLabelDFNormal", {0, 0, 0, 0}, white, text, {}},
        {"ShaderLabelDFNormal", {0, 0, 0, 128}, white, text, {}},
        {"ShaderLabelDFNormal", {0, 0, 0, 120}, {0.5, 1, 1, 1}, text, {}},
        // Glow: the effect colour outside the edge, fading with the square root of the field.
        {"ShaderLabelDFGlow", {0, 0, 0, 0}, white, red, effect},
        {"ShaderLabelDFGlow", {0, 0, 0, 77}, white, red, effect},
        {"ShaderLabelDFGlow", {0, 0, 0, 128}, white, red, effect},
        {"ShaderLabelDFGlow", {0, 0, 0, 204}, white, red, effect},
        {"ShaderLabelDFGlow", {0, 0, 0, 160}, {1, 1, 1, 0.5}, text, effect},
        // Plain glyphs: the text colour, its alpha scaled by the glyph coverage.
        {"ShaderLabelNormal", {0, 0, 0, 128}, white, {0, 1, 1, 0.5}, {}},
        {"ShaderLabelNormal", {255, 255, 255, 255}, {1, 0.5, 1, 1}, text, {}},
        // Outline: nothing without outline coverage; the effect colour where the glyph is not.
        {"ShaderLabelOutline", {0, 0, 0, 255}, white, text, effect},
        {"ShaderLabelOutline", {255, 0, 0, 0}, white, text, effect},
        {"ShaderLabelOutline", {128, 0, 0, 255}, white, text, effect},
        {"ShaderLabelOutline", {200, 0, 0, 100}, {1, 1, 0.5, 1}, text, effect},
    };

    // Grey: a value none of the stages gives for these cases, so a discard shows.
    const Pixel background{51, 51, 51, 51};
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " texel " + std::to_string(c.texel[0]) + "/" +
                     std::to_string(c.texel[3]));
        // 0.2 times 255 is 51, the value of background. The two must be changed together, since
        // the discard check compares them without tolerance.
        glClearColor(0.2f, 0.2f, 0.2f, 0.2f);
        glClear(GL_COLOR_BUFFER_BIT);
        // A texture of one texel makes the sampled value the same across the quad, so one pixel in
        // the middle is enough to judge the case.
        const GLuint texture = makeTexture(1, 1, c.texel);
        GL::bindTexture2D(texture);

        GLProgram* label = program(c.key);
        ASSERT_NE(label, nullptr);
        label->use();
        label->setUniformLocationWith4f(label->getUniformLocation("u_textColor"), float(c.textColor.r),
                                        float(c.textColor.g), float(c.textColor.b), float(c.textColor.a));
        // The distance-field normal and plain label programs have no such uniform, so for them
        // this call must simply have no effect.
        label->setUniformLocationWith4f(label->getUniformLocation("u_effectColor"), float(c.effectColor.r),
                                        float(c.effectColor.g), float(c.effectColor.b),
                                        float(c.effectColor.a));
        drawQuad(label,
                 fullViewQuad(float(c.vertexColor.r), float(c.vertexColor.g), float(c.vertexColor.b),
                              float(c.vertexColor.a)),
                 Mat4::IDENTITY);

        Rgba expected{};
        if (labelExpectation(c, &expected)) {
            // Two steps of tolerance cover the rounding between the double formula and the
            // shader's own precision. A discarded fragment leaves the cleared pixel as it was, so
            // that check allows none.
            expectPixelNear(pixel(32, 24), programToPixel(expected), 2);
        } else {
            expectPixelNear(pixel(32, 24), background, 0);
        }
        GL::deleteTexture(texture);
    }
}

TEST_F(GLProgramCacheTest, TextureOnlyAndAlphaTestedStagesUseTheirInputs)
{
    Director::getInstance()->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, Mat4::IDENTITY);
    const GLuint texture = quadrantTexture();
    GL::bindTexture2D(texture);

    // Texture only: the vertex colour plays no part; the model-view-projection moves the
    // texture from the left half to the right one.
    std::vector<QuadVertex> leftHalf = fullViewQuad(0, 0, 0, 0);
    // Narrows the quad to the left half while its texture coordinates still run from 0 to 1, so
    // the whole texture is squeezed into 32 pixels.
    leftHalf[1].x = leftHalf[3].x = 0;
    Mat4 moveRight;
    Mat4::createTranslation(1, 0, 0, &moveRight);
    drawQuad(program("ShaderPositionTexture"), leftHalf, moveRight);
    expectPixelNear(pixel(8, 24), {0, 0, 0, 0});
    // The quad now covers x from 32 to 64. Pixel (36, 8) is near its upper left corner and shows
    // blue; (60, 40) is near the lower right and shows green. The zero vertex colour would have
    // made both black.
    expectPixelNear(pixel(36, 8), {0, 0, 255, 255});
    expectPixelNear(pixel(60, 40), {0, 255, 0, 255});

    // Alpha test keeps a texel above the threshold as texel times colour.
    GLProgram* alphaTest = program("ShaderPositionTextureColorAlphaTest_NoMV");
    alphaTest->use();
    alphaTest->setUniformLocationWith1f(
        alphaTest->getUniformLocation(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE), 0.5f);
    // The vertex alpha of 0.5 equals the threshold, so texel times colour is not above it. That
    // the quad is drawn at all shows that the texel's own alpha of 1 is what gets compared.
    drawQuad(alphaTest, fullViewQuad(0.5f, 1, 1, 0.5f), Mat4::IDENTITY);
    expectPixelNear(pixel(8, 40), {128, 0, 0, 128});
    expectPixelNear(pixel(56, 8), {128, 255, 255, 128});
    GL::deleteTexture(texture);
}

TEST_F(GLProgramCacheTest, UniformColourPointsTakeTheUniformSize)
{
    Director::getInstance()->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, Mat4::IDENTITY);
    GLProgram* points = program("ShaderPosition_uColor");
    points->use();
    points->setUniformsForBuiltins(Mat4::IDENTITY);
    points->setUniformLocationWith4f(points->getUniformLocation("u_color"), 1, 0.5f, 0, 1);
    static const float centre[2] = {0, 0};
    // Only positions are enabled, since this draw does not go through drawQuad and supplies no
    // colours or texture coordinates.
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, centre);

    points->setUniformLocationWith1f(points->getUniformLocation("u_pointSize"), 9);
    glDrawArrays(GL_POINTS, 0, 1);
    expectPixelNear(pixel(32, 24), {255, 128, 0, 255});
    // The point is centred at x = 32 and 9 pixels wide, so it spans 27.5 to 36.5. Pixel 35 has its
    // centre at 35.5 and is covered; pixel 38, at 38.5, is not.
    expectPixelNear(pixel(35, 24), {255, 128, 0, 255});
    expectPixelNear(pixel(38, 24), {0, 0, 0, 0});

    // Without clearing, the larger point would still be visible at pixel 35 and hide whether the
    // size of 1 was used.
    glClear(GL_COLOR_BUFFER_BIT);
    points->setUniformLocationWith1f(points->getUniformLocation("u_pointSize"), 1);
    glDrawArrays(GL_POINTS, 0, 1);
    expectPixelNear(pixel(35, 24), {0, 0, 0, 0});
}

TEST_F(GLProgramCacheTest, MeshProgramsFlipTheTextureAndTintWithTheUniformColour)
{
    Director::getInstance()->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, Mat4::IDENTITY);
    // Two rows: red at t = 0 (uploaded first), green at t = 1.
    const GLuint texture = makeTexture(1, 2, {255, 0, 0, 255, 0, 255, 0, 255});
    GL::bindTexture2D(texture);

    GLProgram* textured = program("Shader3DPositionTexture");
    textured->use();
    textured->setUniformLocationWith4f(textured->getUniformLocation("u_color"), 1, 0.5f, 1, 1);
    // v runs 0 at the bottom to 1 at the top; the stage samples 1 − v, so the bottom of the
    // view (row 44 from the top) shows the texture's last row.
    drawQuad(textured, fullViewQuad(0, 0, 0, 0), Mat4::IDENTITY);
    // The uniform's green of 0.5 halves the green row to 128. The red row at the top keeps 255, as
    // the uniform's red is 1.
    expectPixelNear(pixel(32, 44), {0, 128, 0, 255});
    expectPixelNear(pixel(32, 4), {255, 0, 0, 255});

    GLProgram* plain = program("Shader3DPosition");
    plain->use();
    plain->setUniformLocationWith4f(plain->getUniformLocation("u_color"), 0.25f, 0.5f, 0.75f, 1);
    // The vertex colour is white and the two-colour texture is still bound, yet both samples must
    // show the uniform colour alone: 0.25, 0.5 and 0.75 become 64, 128 and 191.
    drawQuad(plain, fullViewQuad(1, 1, 1, 1), Mat4::IDENTITY);
    expectPixelNear(pixel(32, 44), {64, 128, 191, 255});
    expectPixelNear(pixel(32, 4), {64, 128, 191, 255});
    GL::deleteTexture(texture);
}

TEST_F(GLProgramCacheTest, SkinnedPositionsBlendTheJointsWithPositiveWeights)
{
    Director::getInstance()->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, Mat4::IDENTITY);
    const GLuint texture = makeTexture(1, 1, {255, 255, 255, 255});
    GL::bindTexture2D(texture);
    GLProgram* skin = program("Shader3DSkinPositionTexture");
    skin->use();
    skin->setUniformsForBuiltins(Mat4::IDENTITY);
    skin->setUniformLocationWith4f(skin->getUniformLocation("u_color"), 0, 1, 0, 1);
    // Three rows of an affine matrix per joint: 0 stays, 1 moves x by +2, 2 moves x by −8.
    const GLfloat palette[] = {
        1, 0, 0, 0,  0, 1, 0, 0, 0, 0, 1, 0, //
        1, 0, 0, 2,  0, 1, 0, 0, 0, 0, 1, 0, //
        1, 0, 0, -8, 0, 1, 0, 0, 0, 0, 1, 0, //
    };
    // The count is in vec4 elements: three joints of three rows each make 9. The fourth number in
    // a row is the translation, so the row (1, 0, 0, 2) computes x + 2.
    skin->setUniformLocationWith4fv(skin->getUniform("u_matrixPalette")->location, palette, 9);

    // One interleaved vertex, which is why its size is the stride of the four attribute pointers
    // below. Joint numbers are floats because they are sent as a float attribute.
    struct SkinVertex
    {
        float x, y, z;
        float weight[4];
        float index[4];
        float u, v;
    };
    const GLint weightSlot = skin->getAttribLocation(GLProgram::ATTRIBUTE_NAME_BLEND_WEIGHT);
    const GLint indexSlot = skin->getAttribLocation(GLProgram::ATTRIBUTE_NAME_BLEND_INDEX);
    // The slots are used as shift counts and array indices below, so a missing attribute has to
    // end the test here.
    ASSERT_GE(weightSlot, 0);
    ASSERT_GE(indexSlot, 0);

    // The left half of the view, skinned with the given weights and joints.
    auto draw = [&](std::array<float, 4> weight, std::array<float, 4> index) {
        std::vector<SkinVertex> quad;
        // Bottom left, bottom right, top left, top right: the order the triangle strip needs. All
        // four vertices get the same weights and joints, so the quad moves as a whole.
        for (auto [x, y] : {std::pair{-1.0f, -1.0f}, {0.0f, -1.0f}, {-1.0f, 1.0f}, {0.0f, 1.0f}}) {
            SkinVertex vertex{x, y, 0, {}, {}, 0.5f, 0.5f};
            std::copy(weight.begin(), weight.end(), vertex.weight);
            std::copy(index.begin(), index.end(), vertex.index);
            quad.push_back(vertex);
        }
        // Each call starts from an empty view, so a quad left by the previous weights cannot
        // satisfy the next checks.
        glClear(GL_COLOR_BUFFER_BIT);
        // The linked slots are added as bits next to the fixed ones. The colour slot stays off, as
        // the program takes its tint from u_color.
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_TEX_COORD |
                                (1u << weightSlot) | (1u << indexSlot));
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(SkinVertex),
                              &quad[0].x);
        glVertexAttribPointer(static_cast<GLuint>(weightSlot), 4, GL_FLOAT, GL_FALSE, sizeof(SkinVertex),
                              quad[0].weight);
        glVertexAttribPointer(static_cast<GLuint>(indexSlot), 4, GL_FLOAT, GL_FALSE, sizeof(SkinVertex),
                              quad[0].index);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, sizeof(SkinVertex),
                              &quad[0].u);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    };
    // The white texel times the u_color set above, (0, 1, 0, 1).
    const Pixel green{0, 255, 0, 255};
    const Pixel none{0, 0, 0, 0};

    // One joint at full weight.
    draw({1, 0, 0, 0}, {0, 0, 0, 0});
    expectPixelNear(pixel(16, 24), green);
    expectPixelNear(pixel(48, 24), none);

    // Half of joint 0 and half of joint 1: moved by +1, onto the right half.
    draw({0.5f, 0.5f, 0, 0}, {0, 1, 0, 0});
    // Half of x plus half of x + 2 is x + 1, so the quad from −1 to 0 lands on 0 to 1.
    expectPixelNear(pixel(16, 24), none);
    expectPixelNear(pixel(48, 24), green);

    // The fourth influence counts too when its weight is positive.
    draw({0.5f, 0, 0, 0.5f}, {0, 2, 2, 1});
    // The second and third influences name joint 2 with a weight of 0, and the fourth gives joint
    // 1 the other half. Only with that fourth part does the quad reach the right half.
    expectPixelNear(pixel(48, 24), green);

    // Influences after the first with a weight of 0 or below are left out: joint 2 would
    // push the quad out of the view.
    draw({1, 0, -0.5f, 0}, {0, 2, 2, 2});
    // Counting the weight of −0.5 would give x − 0.5 (x − 8) = 0.5x + 4, that is 3.5 to 4, far
    // past the right edge at 1. The quad staying put shows that it was left out.
    expectPixelNear(pixel(16, 24), green);
    expectPixelNear(pixel(48, 24), none);
    GL::deleteTexture(texture);
}

} // namespace
} // namespace lyra::test
