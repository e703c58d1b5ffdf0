// Quad commands: the material id that decides merging, re-initialisation without
// rehashing, and the states a quad command refuses.
#include "BatchTestSupport.h"

#include "renderer/QuadCommand.h"

#include <xxhash.h>

namespace lyra::test {
namespace {

using QuadCommandTest = BatchGLTest;

// The four words are hashed in this order with seed 0, so the tests pin the exact value of the id
// and not just that ids differ. An array of 32-bit words has no padding that could leak into the
// hash.
uint32_t expectedMaterial(GLuint program, GLuint texture, const BlendFunc& blend)
{
    const uint32_t words[4] = {program, texture, blend.src, blend.dst};
    return XXH32(words, sizeof(words), 0);
}

TEST_P(QuadCommandTest, ANewCommandIsEmpty)
{
    QuadCommand command;
    EXPECT_EQ(command.getType(), RenderCommand::Type::QUAD_COMMAND);
    EXPECT_EQ(command.getGlobalOrder(), 0.0f);
    // 0 is also the id of a command that must not be merged, so a command that was never
    // initialised cannot pass for part of a run.
    EXPECT_EQ(command.getMaterialID(), 0u);
    EXPECT_EQ(command.getTextureID(), 0u);
    EXPECT_EQ(command.getGLProgramState(), nullptr);
    EXPECT_EQ(command.getBlendType(), BlendFunc::DISABLE);
    EXPECT_EQ(command.getQuads(), nullptr);
    EXPECT_EQ(command.getQuadCount(), 0);
    EXPECT_EQ(command.getModelView(), Mat4::IDENTITY);
}

TEST_P(QuadCommandTest, TheMaterialHashesProgramTextureAndBlendFunction)
{
    V3F_C4B_T2F_Quad quad = makeQuad(0, 0, 1, 1, Color4B(255, 255, 255, 255));
    const GLuint program = state->getGLProgram()->getProgram();
    Mat4 mv;
    Mat4::createTranslation(3, 4, 5, &mv);

    QuadCommand command;
    command.init(7, white->getName(), state, BlendFunc::ALPHA_PREMULTIPLIED, &quad, 1, mv);
    EXPECT_EQ(command.getMaterialID(),
              expectedMaterial(program, white->getName(), BlendFunc::ALPHA_PREMULTIPLIED));
    EXPECT_EQ(command.getGlobalOrder(), 7.0f);
    // The command keeps the caller's pointer and makes no copy, so the array has to stay where it
    // is until the render is over.
    EXPECT_EQ(command.getQuads(), &quad);
    EXPECT_EQ(command.getQuadCount(), 1);
    EXPECT_EQ(command.getModelView(), mv);

    // Another state of the same program merges: the program, not the state, is hashed.
    GLProgramState* twin = GLProgramState::create(state->getGLProgram());
    QuadCommand other;
    // Order 0 and the identity matrix differ from the first command's 7 and translation, so equal
    // ids also show that neither of them is hashed.
    other.init(0, white->getName(), twin, BlendFunc::ALPHA_PREMULTIPLIED, &quad, 1, Mat4::IDENTITY);
    EXPECT_EQ(other.getMaterialID(), command.getMaterialID());

    // Any one of the four changing gives another id.
    GLProgramState* otherProgram =
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP);
    ASSERT_NE(otherProgram, nullptr);
    struct Change
    {
        const char* what;
        GLuint texture;
        GLProgramState* state;
        BlendFunc blend;
    };
    const BlendFunc premultiplied = BlendFunc::ALPHA_PREMULTIPLIED;
    // Each row differs from the first command's material in one input. The texture name plus 100
    // need not belong to a real texture, since nothing is drawn here and the number is just stored
    // and hashed.
    for (const Change& change : std::vector<Change>{
             {"texture", white->getName() + 100, twin, premultiplied},
             {"program", white->getName(), otherProgram, premultiplied},
             {"blend source", white->getName(), twin, BlendFunc{GL_SRC_ALPHA, premultiplied.dst}},
             {"blend destination", white->getName(), twin, BlendFunc{premultiplied.src, GL_ONE}},
         }) {
        other.init(0, change.texture, change.state, change.blend, &quad, 1, Mat4::IDENTITY);
        EXPECT_NE(other.getMaterialID(), command.getMaterialID()) << change.what;
        EXPECT_EQ(other.getMaterialID(),
                  expectedMaterial(change.state->getGLProgram()->getProgram(), change.texture, change.blend))
            << change.what;
        EXPECT_EQ(other.getTextureID(), change.texture);
        EXPECT_EQ(other.getGLProgramState(), change.state);
        EXPECT_EQ(other.getBlendType(), change.blend);
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_P(QuadCommandTest, ReinitialisingWithTheSameMaterialKeepsTheIdWithoutRehashing)
{
    V3F_C4B_T2F_Quad quads[2] = {makeQuad(0, 0, 1, 1, Color4B(255, 255, 255, 255)),
                                 makeQuad(1, 1, 1, 1, Color4B(255, 255, 255, 255))};
    GLProgramState* own = GLProgramState::create(state->getGLProgram());
    QuadCommand command;
    command.init(0, white->getName(), own, BlendFunc::DISABLE, quads, 1, Mat4::IDENTITY);
    const uint32_t id = command.getMaterialID();
    // The id has to start out nonzero, or keeping it could not be told from a rehash that gives 0.
    ASSERT_NE(id, 0u);

    // The state now holds a user uniform, which would hash to 0, but nothing the command
    // compares changed: the old id stays while order, quads and matrix follow.
    GLProgram* uniformProgram =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR);
    // The program changes inside the same state object. The command still sees the state pointer
    // it already holds, which is why the next init finds no difference.
    own->setGLProgram(uniformProgram);
    ASSERT_GT(own->getUniformCount(), 0);
    Mat4 mv;
    Mat4::createScale(2, 2, 1, &mv);
    command.init(-4, white->getName(), own, BlendFunc::DISABLE, quads, 2, mv);
    EXPECT_EQ(command.getMaterialID(), id);
    EXPECT_EQ(command.getGlobalOrder(), -4.0f);
    EXPECT_EQ(command.getQuadCount(), 2);
    EXPECT_EQ(command.getModelView(), mv);

    // A real change rehashes, and a state with user uniforms is never merged.
    command.init(0, white->getName(), own, BlendFunc::ADDITIVE, quads, 2, mv);
    // ADDITIVE differs from the stored DISABLE, so this time the hash is redone and the uniforms
    // that arrived with the new program are noticed.
    EXPECT_EQ(command.getMaterialID(), 0u);
}

TEST_P(QuadCommandTest, CustomVertexAttributesAreReportedAndTheQuadsStillDraw)
{
    GLProgramState* custom = GLProgramState::create(state->getGLProgram());
    // All components are zero, so a draw that read this array would give transparent black instead
    // of the quad's green.
    static const float kUnused[4] = {};
    custom->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_COLOR, 4, GL_FLOAT, GL_FALSE, 0,
                                   const_cast<float*>(kUnused));
    ASSERT_NE(custom->getVertexAttribsFlags(), 0u);

    V3F_C4B_T2F_Quad quad = makeQuad(0, 0, 16, 16, Color4B(0, 255, 0, 255));
    QuadCommand command;
    command.init(0, white->getName(), custom, BlendFunc::DISABLE, &quad, 1, Mat4::IDENTITY);
    EXPECT_EQ(asserts(), std::vector<std::string>{"No custom attributes are supported in QuadCommand"});
    renderer->addCommand(&command);
    renderer->render();
    // The batch's own vertex layout is used, not the state's array.
    expectPixelNear(viewPixel(8, 8), {0, 255, 0, 255});
}

TEST_P(QuadCommandTest, UseMaterialBindsTextureBlendAndProgram)
{
    V3F_C4B_T2F_Quad quad = makeQuad(0, 0, 1, 1, Color4B(255, 255, 255, 255));
    QuadCommand command;
    command.init(0, white->getName(), state, BlendFunc::ADDITIVE, &quad, 1, Mat4::IDENTITY);
    // Moves program, blend function and texture away from the material's values through the state
    // cache, so useMaterial() has to issue real calls. The recorder is created afterwards and does
    // not count these three.
    GL::useProgram(0);
    GL::blendFunc(GL_ONE, GL_ZERO);
    GL::bindTexture2D(0);

    GLCallRecorder calls;
    command.useMaterial();
    EXPECT_EQ(calls.count("glBindTexture", GL_TEXTURE_2D), 1);
    EXPECT_EQ(calls.count("glBlendFunc"), 1);
    EXPECT_EQ(calls.count("glUseProgram", state->getGLProgram()->getProgram()), 1);
    GLint bound = 0;
    // The recorded call was matched on its target alone, so the bound name is read back from GL.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), white->getName());
    GLint source = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    EXPECT_EQ(static_cast<GLenum>(source), static_cast<GLenum>(GL_SRC_ALPHA));

    // Without a program state there is nothing to use.
    QuadCommand empty;
    calls.clear();
    empty.useMaterial();
    EXPECT_EQ(calls.total(), 0u);
}

// A material's uniform callback runs while the batch is drawn. One that destroys a quad
// command whose quads wait in that batch must not have it read: its quads are left out, the
// others still draw in their places.
TEST_P(QuadCommandTest, ACommandDestroyedWhileItsQuadsWaitInTheBatchIsNotRead)
{
    // `u_gain` scales the vertex colour. It is a user uniform, which gives the material a callback
    // to run during the draw and keeps its command out of any merged run.
    const char* const vertex = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
uniform float u_gain;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main()
{
    gl_Position = LY_PMatrix * a_position;
    v_fragmentColor = a_color * u_gain;
    v_texCoord = a_texCoord;
}
)";
    const char* const fragment = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main()
{
    gl_FragColor = v_fragmentColor * texture2D(LY_Texture0, v_texCoord);
}
)";
    GLProgram* program = GLProgram::createWithByteArrays(vertex, fragment);
    ASSERT_NE(program, nullptr);
    GLProgramState* gained = GLProgramState::create(program);
    ASSERT_NE(gained, nullptr);
    auto* doomed = new QuadCommand();
    // `doomed` is captured by reference and set to null after the delete, so a further run of the
    // callback deletes null, which does nothing, and the test can check at the end that it ran.
    // The callback has to set the uniform itself: 1.0 leaves the colours unscaled.
    gained->setUniformCallback("u_gain", [&doomed](GLProgram* used, Uniform* uniform) {
        used->setUniformLocationWith1f(uniform->location, 1.0f);
        delete doomed;
        doomed = nullptr;
    });

    V3F_C4B_T2F_Quad first = makeQuad(0, 0, 4, 4, Color4B(255, 0, 0, 255));
    V3F_C4B_T2F_Quad middle = makeQuad(4, 0, 4, 4, Color4B(0, 255, 0, 255));
    V3F_C4B_T2F_Quad last = makeQuad(8, 0, 4, 4, Color4B(0, 0, 255, 255));
    QuadCommand firstCommand;
    // The command with the callback is queued first, so its material is applied while the quads of
    // the two commands behind it already wait in the batch.
    firstCommand.init(0, white->getName(), gained, BlendFunc::DISABLE, &first, 1, Mat4::IDENTITY);
    doomed->init(0, white->getName(), state, BlendFunc::DISABLE, &middle, 1, Mat4::IDENTITY);
    QuadCommand lastCommand;
    lastCommand.init(0, white->getName(), state, BlendFunc::DISABLE, &last, 1, Mat4::IDENTITY);
    renderer->addCommand(&firstCommand);
    renderer->addCommand(doomed);
    renderer->addCommand(&lastCommand);
    // The background is opaque black, so the place of the quad left out reads {0, 0, 0, 255}
    // below.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer->render();

    EXPECT_EQ(doomed, nullptr);
    EXPECT_EQ(viewPixel(2, 2), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(viewPixel(6, 2), (Pixel{0, 0, 0, 255})) << "the destroyed command's quad left out";
    // x = 10 lies inside the last quad, which spans 8 to 12. Skipping the middle quad must not
    // shift the vertices or indices of those after it.
    EXPECT_EQ(viewPixel(10, 2), (Pixel{0, 0, 255, 255}));
    EXPECT_TRUE(asserts().empty());
}

INSTANTIATE_TEST_SUITE_P(BothPaths, QuadCommandTest, ::testing::Bool(), vaoPathName);

} // namespace
} // namespace lyra::test
