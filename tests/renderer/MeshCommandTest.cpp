// Mesh commands: the material id, the three drawing steps the renderer drives (with a
// vertex-array object where VAOs are shareable, plain buffer binds otherwise), sharing of
// the pre-draw state between equal materials, and the skin palette uniform.
#include "BatchTestSupport.h"

#include "renderer/CustomCommand.h"
#include "renderer/MeshCommand.h"
#include "renderer/QuadCommand.h"

#include <xxhash.h>

namespace lyra::test {
namespace {

// A square mesh of two triangles in its own buffers.
class SquareMesh
{
public:
    // Corners run top left, bottom left, top right, bottom right, three tightly packed floats
    // each. With x 32, y 0 and size 16 they are (32,16), (32,0), (48,16), (48,0). Both triangles,
    // 0 1 2 and 3 2 1, wind counter-clockwise, GL's default front face, so they survive the
    // back-face culling that one test turns on.
    SquareMesh(float x, float y, float size)
    {
        const float vertices[] = {x, y + size, 0, x, y, 0, x + size, y + size, 0, x + size, y, 0};
        const GLushort indices[] = {0, 1, 2, 3, 2, 1};
        glGenBuffers(1, &vertexBuffer);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // The element buffer binding is part of the vertex array object, unlike the
        // GL_ARRAY_BUFFER binding. With an object still bound, the next lines would replace and
        // then clear its index buffer, so object 0 is bound first.
        GL::bindVAO(0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    ~SquareMesh()
    {
        glDeleteBuffers(1, &vertexBuffer);
        glDeleteBuffers(1, &indexBuffer);
    }
    // A copy would hold the same buffer names and delete them a second time.
    SquareMesh(const SquareMesh&) = delete;
    SquareMesh& operator=(const SquareMesh&) = delete;

    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
};

// Runs its tests twice, with GetParam() true where a command is expected to build a vertex array
// object and false where it binds plain buffers. A test fills a command with init, may give it a
// material id with genMaterialID, then hands it to the renderer or drives the drawing steps
// itself. Results are checked by GL call counts, the renderer's statistics and pixels read back
// from the view.
class MeshCommandTest : public BatchGLTest
{
protected:
    void SetUp() override
    {
        BatchGLTest::SetUp();
        program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_3D_POSITION);
        ASSERT_NE(program, nullptr);
        meshState = GLProgramState::create(program);
        ASSERT_NE(meshState, nullptr);
        // The null pointer is an offset of 0 into the vertex buffer bound at draw time, and the
        // stride of three floats matches SquareMesh's layout.
        meshState->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 3, GL_FLOAT, GL_FALSE,
                                          3 * sizeof(float), nullptr);
        // This shader reads positions alone; another active attribute would need data that
        // SquareMesh doesn't have.
        ASSERT_EQ(meshState->getVertexAttribsFlags(), static_cast<uint32_t>(GL::VERTEX_ATTRIB_FLAG_POSITION));
    }

    // Sets no material id, so a fresh command keeps id 0 and shares nothing until the test calls
    // genMaterialID. The 6 is the index count of SquareMesh's two triangles.
    void initMesh(MeshCommand* command, const SquareMesh& mesh, float order = 0,
                  const Mat4& mv = Mat4::IDENTITY)
    {
        command->init(order, white->getName(), meshState, BlendFunc::DISABLE, mesh.vertexBuffer,
                      mesh.indexBuffer, GL_TRIANGLES, GL_UNSIGNED_SHORT, 6, mv);
    }

    // The three steps as the renderer drives them for a lone mesh.
    static void drawAlone(MeshCommand* command)
    {
        // The order matters: the first step sets up the state that the draw relies on, and the
        // last one ends it.
        command->preBatchDraw();
        command->batchDraw();
        command->postBatchDraw();
    }

    GLProgram* program = nullptr;
    GLProgramState* meshState = nullptr;
};

TEST_P(MeshCommandTest, TheMaterialHashesTextureStateMeshAndBlend)
{
    MeshCommand command;
    EXPECT_EQ(command.getType(), RenderCommand::Type::MESH_COMMAND);
    EXPECT_EQ(command.getMaterialID(), 0u);
    EXPECT_EQ(command.getDisplayColor(), Vec4(1, 1, 1, 1));
    EXPECT_FALSE(command.isCullFaceEnabled());
    EXPECT_FALSE(command.isDepthTestEnabled());

    // Only the addresses of these two go into the hash, so plain ints can stand for meshes.
    int meshA = 0;
    int meshB = 0;
    command.genMaterialID(9, meshState, &meshA, BlendFunc::ALPHA_PREMULTIPLIED);
    // The hash input is seven 32-bit words, 28 bytes: texture name, state pointer, zero, mesh
    // pointer, zero, and the two blend factors. Pointers are cut to their low 32 bits. The order
    // and the zero words are part of the id; changing either gives other values.
    const uint32_t words[7] = {9,
                               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(meshState)),
                               0,
                               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&meshA)),
                               0,
                               BlendFunc::ALPHA_PREMULTIPLIED.src,
                               BlendFunc::ALPHA_PREMULTIPLIED.dst};
    EXPECT_EQ(command.getMaterialID(), XXH32(words, sizeof(words), 0));

    MeshCommand same;
    same.genMaterialID(9, meshState, &meshA, BlendFunc::ALPHA_PREMULTIPLIED);
    EXPECT_EQ(same.getMaterialID(), command.getMaterialID());
    // Texture, state and blending stay the same, so the difference comes from the mesh address
    // alone.
    same.genMaterialID(9, meshState, &meshB, BlendFunc::ALPHA_PREMULTIPLIED);
    EXPECT_NE(same.getMaterialID(), command.getMaterialID());

    // init leaves the id alone.
    SquareMesh mesh(0, 0, 8);
    // The texture, buffers and blending passed here differ from those hashed above, yet the id
    // stays: whoever changes a command's material must call genMaterialID again.
    initMesh(&command, mesh);
    EXPECT_EQ(command.getMaterialID(), XXH32(words, sizeof(words), 0));
    EXPECT_EQ(command.getVAO(), 0u);
    EXPECT_EQ(command.getIndexCount(), 6);
    EXPECT_EQ(command.getIndexFormat(), static_cast<GLenum>(GL_UNSIGNED_SHORT));
    EXPECT_EQ(command.getPrimitive(), static_cast<GLenum>(GL_TRIANGLES));
}

TEST_P(MeshCommandTest, MeshesDrawInTheirColourAndEqualMaterialsShareOnePreDraw)
{
    SquareMesh left(0, 0, 16);
    SquareMesh right(32, 0, 16);
    MeshCommand first;
    MeshCommand second;
    initMesh(&first, left);
    initMesh(&second, right);
    first.setDisplayColor(Vec4(0, 1, 0, 1));
    second.setDisplayColor(Vec4(0, 0, 1, 1));
    for (MeshCommand* command : {&first, &second}) {
        command->setCullFaceEnabled(true);
        // Both commands pass the address of left, though second draws from right's buffers. The
        // equal ids make the renderer treat them as one material, which makes the sharing visible
        // in the pixels.
        command->genMaterialID(white->getName(), meshState, &left, BlendFunc::DISABLE);
    }

    {
        GLCallRecorder calls;
        renderer->addCommand(&first);
        renderer->addCommand(&second);
        renderer->render();
        // One pre-draw (culling on once), two draws, one post-draw at the final flush.
        EXPECT_EQ(calls.count("glEnable", GL_CULL_FACE), 1) << calls.describe();
        EXPECT_EQ(calls.count("glDisable", GL_CULL_FACE), 1);
        EXPECT_EQ(calls.count("glDrawElements"), 2);
        EXPECT_EQ(renderer->getDrawnBatches(), 2);
        // Statistics count indices drawn, 6 for each of the two squares.
        EXPECT_EQ(renderer->getDrawnVertices(), 12);
    }
    // The second shares the first's buffers, so both squares land on the left one; the
    // second's colour wins there.
    expectPixelNear(viewPixel(8, 8), {0, 0, 255, 255});
    expectPixelNear(viewPixel(40, 8), {0, 0, 0, 0});
    // An object is built on the vertex array path only; on the other path the name stays 0.
    EXPECT_EQ(first.getVAO() != 0, GetParam());

    // Different materials: each binds its own buffers.
    glClear(GL_COLOR_BUFFER_BIT);
    // Hashing right's address instead gives second its own id, so the run of equal materials
    // breaks and the culling state is set and ended twice.
    second.genMaterialID(white->getName(), meshState, &right, BlendFunc::DISABLE);
    {
        GLCallRecorder calls;
        renderer->addCommand(&first);
        renderer->addCommand(&second);
        renderer->render();
        EXPECT_EQ(calls.count("glEnable", GL_CULL_FACE), 2) << calls.describe();
        EXPECT_EQ(calls.count("glDisable", GL_CULL_FACE), 2);
    }
    expectPixelNear(viewPixel(8, 8), {0, 255, 0, 255});
    expectPixelNear(viewPixel(40, 8), {0, 0, 255, 255});
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(asserts().empty());
}

TEST_P(MeshCommandTest, MeshesWithoutAMaterialNeverShareBuffers)
{
    SquareMesh left(0, 0, 16);
    SquareMesh right(32, 0, 16);
    MeshCommand first;
    MeshCommand second;
    initMesh(&first, left);
    initMesh(&second, right);
    // Both ids are 0 here. Equal ids would normally share the pre-draw, but 0 counts as no
    // material, so the second square lands in its own place. It keeps the default display colour,
    // hence white at (40, 8).
    first.setDisplayColor(Vec4(1, 0, 0, 1));
    renderer->addCommand(&first);
    renderer->addCommand(&second);
    renderer->render();
    expectPixelNear(viewPixel(8, 8), {255, 0, 0, 255});
    expectPixelNear(viewPixel(40, 8), {255, 255, 255, 255});
}

TEST_P(MeshCommandTest, OtherCommandsEndTheMeshStateAndQuadsBetweenMeshesKeepTheirPlace)
{
    SquareMesh mesh(0, 0, 16);
    MeshCommand before;
    MeshCommand after;
    Mat4 moved;
    // The same buffers serve both meshes; this matrix moves the second one to x 32 to 48.
    Mat4::createTranslation(32, 0, 0, &moved);
    initMesh(&before, mesh, -1);
    initMesh(&after, mesh, 1, moved);
    for (MeshCommand* command : {&before, &after}) {
        command->setDepthTestEnabled(true);
        command->genMaterialID(white->getName(), meshState, &mesh, BlendFunc::DISABLE);
    }
    before.setDisplayColor(Vec4(1, 0, 0, 1));
    after.setDisplayColor(Vec4(0, 0, 1, 1));
    glClearDepthf(1.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
    // With GL_ALWAYS depth never rejects a fragment, so the pixels below depend on drawing order
    // alone.
    glDepthFunc(GL_ALWAYS);

    // A quad between the two meshes: the first mesh's state ends before it, and the second
    // mesh (same material) still pre-draws afresh.
    V3F_C4B_T2F_Quad quad = makeQuad(0, 0, 8, 8, Color4B(0, 255, 0, 255));
    QuadCommand middle;
    middle.init(0, white->getName(), state, BlendFunc::DISABLE, &quad, 1, Mat4::IDENTITY);
    {
        GLCallRecorder calls;
        // Added in reverse. The global orders -1, 0 and 1 have to put them right, or the red mesh
        // would cover the green quad.
        renderer->addCommand(&after);
        renderer->addCommand(&middle);
        renderer->addCommand(&before);
        renderer->render();
        EXPECT_EQ(calls.count("glEnable", GL_DEPTH_TEST), 2) << calls.describe();
        EXPECT_EQ(calls.count("glDisable", GL_DEPTH_TEST), 2);
        EXPECT_EQ(renderer->getDrawnBatches(), 3);
        // Three draws of 6 indices each, the quad included.
        EXPECT_EQ(renderer->getDrawnVertices(), 18);
    }
    // The quad covers 0 to 8 and the first mesh 0 to 16: (4, 4) lies in both and shows the later
    // quad, (12, 12) lies in the mesh only.
    expectPixelNear(viewPixel(4, 4), {0, 255, 0, 255});
    expectPixelNear(viewPixel(12, 12), {255, 0, 0, 255});
    expectPixelNear(viewPixel(40, 8), {0, 0, 255, 255});
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    // GL_LESS is GL's default, put back for whatever runs next in this context.
    glDepthFunc(GL_LESS);
}

TEST_P(MeshCommandTest, ACommandGivenOtherBuffersDrawsThem)
{
    SquareMesh left(0, 0, 16);
    SquareMesh right(32, 0, 16);
    MeshCommand command;
    initMesh(&command, left);
    command.setDisplayColor(Vec4(0, 1, 0, 1));
    renderer->addCommand(&command);
    renderer->render();
    expectPixelNear(viewPixel(8, 8), {0, 255, 0, 255});
    const GLuint first = command.getVAO();

    // As a sprite switched to another model: the same command, the other mesh's buffers.
    glClear(GL_COLOR_BUFFER_BIT);
    // A vertex array object records the buffers it was built with, so one kept from the first init
    // would go on drawing the left square. The empty pixel at (8, 8) rules that out.
    initMesh(&command, right);
    renderer->addCommand(&command);
    renderer->render();
    expectPixelNear(viewPixel(40, 8), {0, 255, 0, 255});
    expectPixelNear(viewPixel(8, 8), {0, 0, 0, 0});
    EXPECT_EQ(command.getVAO() != 0, GetParam());

    // Unchanged buffers keep the object they were built into.
    const GLuint second = command.getVAO();
    renderer->addCommand(&command);
    renderer->render();
    // Drawing again with the same buffers must not build another object. The names first and
    // second aren't compared, because GL may give a new object the name of a deleted one; the
    // pixels prove the rebuild.
    EXPECT_EQ(command.getVAO(), second);
    if (GetParam()) {
        EXPECT_NE(first, 0u);
    }
}

TEST_P(MeshCommandTest, ThePaletteUniformIsSetOnlyWithAPalette)
{
    GLProgram* skin = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_3D_SKINPOSITION_TEXTURE);
    ASSERT_NE(skin, nullptr);
    GLProgramState* skinState = GLProgramState::create(skin);
    // The checks below read this uniform's value object, so the test can't go on without it.
    ASSERT_NE(skinState->getUniformValue("u_matrixPalette"), nullptr);

    SquareMesh mesh(0, 0, 8);
    MeshCommand command;
    command.init(0, white->getName(), skinState, BlendFunc::DISABLE, mesh.vertexBuffer, mesh.indexBuffer,
                 GL_TRIANGLES, GL_UNSIGNED_SHORT, 6, Mat4::IDENTITY);
    // A palette pointer with size 0, then a size without a pointer: no callback either way.
    const std::vector<Vec4> palette = {Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0)};
    command.setMatrixPalette(palette.data());
    // A palette is used only when it has both a pointer and a size above zero; these two draws
    // leave out one at a time.
    command.setMatrixPaletteSize(0);
    drawAlone(&command);
    EXPECT_FALSE(skinState->getUniformValue("u_matrixPalette")->usesCallback());
    command.setMatrixPalette(nullptr);
    command.setMatrixPaletteSize(3);
    drawAlone(&command);
    EXPECT_FALSE(skinState->getUniformValue("u_matrixPalette")->usesCallback());

    // The size of 3 set above still holds, so adding the pointer completes the palette.
    command.setMatrixPalette(palette.data());
    GLCallRecorder calls;
    drawAlone(&command);
    EXPECT_TRUE(skinState->getUniformValue("u_matrixPalette")->usesCallback());
    ASSERT_EQ(calls.count("glUniform4fv"), 1) << calls.describe();
    for (const GLCall& call : calls.calls()) {
        if (call.name == "glUniform4fv") {
            EXPECT_EQ(call.args[0], skinState->getUniformValue("u_matrixPalette")->getUniform()->location);
            // For glUniform4fv the second argument counts vec4 elements, not floats: three palette
            // rows, twelve floats.
            EXPECT_EQ(call.args[1], 3);
        }
    }
    // Reading a uniform array at its base location returns the first element only, so four floats
    // suffice and must equal palette[0].
    std::vector<float> uploaded(4);
    glGetUniformfv(skin->getProgram(), skinState->getUniformValue("u_matrixPalette")->getUniform()->location,
                   uploaded.data());
    EXPECT_EQ(uploaded, (std::vector<float>{1, 0, 0, 0}));
}

TEST_P(MeshCommandTest, ANullProgramStateIsReportedAndDrawsNothing)
{
    SquareMesh mesh(0, 0, 8);
    MeshCommand command;
    command.init(0, white->getName(), nullptr, BlendFunc::DISABLE, mesh.vertexBuffer, mesh.indexBuffer,
                 GL_TRIANGLES, GL_UNSIGNED_SHORT, 6, Mat4::IDENTITY);
    // The assertion is reported and init returns, leaving a command that can still be queued.
    // Rendering it issues no draw and builds no vertex array object.
    EXPECT_EQ(asserts(), std::vector<std::string>{"GLProgramState cannot be nill"});
    GLCallRecorder calls;
    renderer->addCommand(&command);
    renderer->render();
    EXPECT_EQ(calls.count("glDrawElements"), 0);
    EXPECT_EQ(command.getVAO(), 0u);
}

// Bool() supplies false and true, so the suite covers both buffer paths.
INSTANTIATE_TEST_SUITE_P(BothPaths, MeshCommandTest, ::testing::Bool(), vaoPathName);

} // namespace
} // namespace lyra::test
