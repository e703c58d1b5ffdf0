// Meshes, the 3D sprite and Animate3D on it, drawn on the headless context and read back:
// the tool's cube from all three formats, depth testing, the skinned bar posed halfway,
// sharing through the caches, programs, and the failures creation must report.
#include "3d/Animate3D.h"
#include "3d/Animation3D.h"
#include "3d/Mesh.h"
#include "3d/MeshSkin.h"
#include "3d/Sprite3D.h"
#include "ModelTestSupport.h"

#include "actions/ActionManager.h"
#include "base/Configuration.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lyra::test {
namespace {

class Sprite3DTest : public ModelDrawTest
{
protected:
    const char* programName(Sprite3D* sprite) const
    {
        GLProgram* program = sprite->getGLProgramState()->getGLProgram();
        for (const char* name : {GLProgram::SHADER_3D_POSITION, GLProgram::SHADER_3D_POSITION_TEXTURE,
                                 GLProgram::SHADER_3D_SKINPOSITION_TEXTURE}) {
            if (GLProgramCache::getInstance()->getGLProgram(name) == program) {
                return name;
            }
        }
        return "other";
    }
};

TEST_F(Sprite3DTest, MeshesFromListsAndInterleavedArrays)
{
    Mesh* seven = Mesh::create({0, 0, 0, 1, 0, 0, 9}, {}, {}, {0, 1, 0});
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->getRenderData()._vertexNum, 2);
    EXPECT_EQ(seven->getVertexSizeInBytes(), 12);
    EXPECT_EQ(seven->getRenderData()._vertexs.size(), 6u);
    EXPECT_EQ(seven->getMeshVertexAttribCount(), 1);
    EXPECT_FALSE(seven->hasVertexAttrib(2));

    EXPECT_EQ(Mesh::create({0, 0, 0, 1, 0, 0}, {0, 0, 1}, {}, {0, 1, 0}), nullptr);
    EXPECT_EQ(Mesh::create({0, 0, 0, 1, 0, 0}, {}, {0, 0, 1}, {0, 1, 0}), nullptr);
    EXPECT_EQ(Mesh::create(std::vector<float>{0, 0}, std::vector<float>{}, std::vector<float>{}, std::vector<unsigned short>{}), nullptr);

    Mesh* full = Mesh::create({0, 0, 0, 1, 0, 0}, {0, 0, 1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0});
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->getVertexSizeInBytes(), 32);
    EXPECT_EQ(full->getRenderData()._vertexs,
              (std::vector<float>{0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(full->getMeshVertexAttribute(2).vertexAttrib, 2);
    EXPECT_EQ(full->getPrimitiveType(), GLenum(GL_TRIANGLES));
    EXPECT_EQ(full->getIndexFormat(), GLenum(GL_UNSIGNED_SHORT));
    EXPECT_EQ(full->getIndexCount(), 3);
    const GLuint vertexBuffer = full->getVertexBuffer();
    const GLuint indexBuffer = full->getIndexBuffer();
    EXPECT_TRUE(glIsBuffer(vertexBuffer) && glIsBuffer(indexBuffer));
    // The old names stay with the lost context; restore makes new ones (the old ones are
    // deleted here by hand, as the lost context would have).
    full->restore();
    EXPECT_NE(full->getVertexBuffer(), 0u);
    EXPECT_NE(full->getVertexBuffer(), vertexBuffer);
    EXPECT_NE(full->getIndexBuffer(), indexBuffer);
    EXPECT_EQ(full->getIndexCount(), 3);
    glDeleteBuffers(1, &vertexBuffer);
    glDeleteBuffers(1, &indexBuffer);

    MeshVertexAttrib odd;
    odd.size = 2;
    odd.type = GL_UNSIGNED_BYTE;
    odd.vertexAttrib = 1;
    Mesh* interleaved = Mesh::create({1, 2, 3, 4}, 4, {0}, {odd});
    EXPECT_EQ(interleaved->getVertexSizeInBytes(), 8);
    EXPECT_TRUE(asserted("use float"));

    EXPECT_TRUE(MeshCache::getInstance()->addMesh("mesh test key", seven));
    EXPECT_FALSE(MeshCache::getInstance()->addMesh("mesh test key", full));
    EXPECT_EQ(MeshCache::getInstance()->getMesh("mesh test key"), seven);
    EXPECT_EQ(MeshCache::getInstance()->getMesh("no such key"), nullptr);
}

// The cube turned about two axes shows three faces, in their texture colours, and never the
// face turned away; alike from every format.
TEST_F(Sprite3DTest, TheTurnedCubeShowsThreeFacesFromEveryFormat)
{
    for (const char* name : {"cube.l3b", "cube_v1.l3b", "cube.l3t", "cube.obj"}) {
        SCOPED_TRACE(name);
        Sprite3D* cube = Sprite3D::create(model(name));
        ASSERT_NE(cube, nullptr);
        ASSERT_NE(cube->getTexture(), nullptr);
        EXPECT_STREQ(programName(cube), GLProgram::SHADER_3D_POSITION_TEXTURE);
        cube->setPosition(Vec2(80, 64));
        cube->setScale(50);
        cube->setRotation3D(Vec3(25, 35, 0));
        scene->addChild(cube);
        drawFrame();
        int visible = 0;
        for (int face = 0; face < 6; ++face) {
            const int count = countNear(kFaceColours[face]);
            if (count > 50) {
                ++visible;
            }
            if (face == 5) {
                EXPECT_EQ(count, 0) << "the back face shows";
            }
        }
        EXPECT_EQ(visible, 3);
        EXPECT_TRUE(near(at(80, 64), kFaceColours[4])) << showPixel(at(80, 64));
        EXPECT_TRUE(near(at(2, 2), Pixel{0, 0, 0, 255})) << showPixel(at(2, 2));
        cube->removeFromParent();
    }
}

TEST_F(Sprite3DTest, ACubeBehindAnotherIsHiddenWhereTheyOverlap)
{
    Sprite3D* front = Sprite3D::create(model("cube.l3b"));
    Sprite3D* back = Sprite3D::create(model("cube.l3b"));
    ASSERT_TRUE(front && back);
    front->setPosition(Vec2(70, 64));
    front->setScale(40);
    back->setPosition3D(Vec3(90, 64, -60));
    back->setScale(40);
    back->setColor(Color3B(128, 128, 128));
    // Drawn after the front cube: only the depth test keeps it behind.
    scene->addChild(front);
    scene->addChild(back);
    drawFrame();
    const Pixel blue = kFaceColours[4];
    const Pixel dimBlue{uint8_t(blue[0] * 128 / 255), uint8_t(blue[1] * 128 / 255), uint8_t(blue[2] * 128 / 255), 255};
    EXPECT_TRUE(near(at(82, 64), blue)) << showPixel(at(82, 64));
    EXPECT_TRUE(near(at(98, 64), dimBlue, 4)) << showPixel(at(98, 64));
    EXPECT_TRUE(near(at(60, 64), blue)) << showPixel(at(60, 64));
}

// Halfway through its two seconds the middle bone is turned 45° about z: the palette is the
// hand-computed one and the bar's outer two segments rise along that line.
TEST_F(Sprite3DTest, TheSkinnedBarPosedHalfwayBendsWhereThePaletteSays)
{
    for (const char* name : {"bar.l3b", "bar.l3t"}) {
        SCOPED_TRACE(name);
        Sprite3D* bar = Sprite3D::create(model(name));
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(bar->getSkin(), nullptr);
        EXPECT_STREQ(programName(bar), GLProgram::SHADER_3D_SKINPOSITION_TEXTURE);
        bar->setPosition(Vec2(40, 40));
        bar->setScale(30);
        scene->addChild(bar);

        Animation3D* animation = Animation3D::create(model(name));
        ASSERT_NE(animation, nullptr);
        Animate3D* animate = Animate3D::create(animation);
        animate->startWithTarget(bar);
        ASSERT_EQ(animate->getBoundCurves().size(), 3u);
        animate->update(0.5f);
        drawFrame();

        const Vec4* palette = bar->getSkin()->getMatrixPalette();
        const float c = std::sqrt(0.5f);
        // T(1,0,0) · Rz(45°) · T(-1,0,0) for bones 1 and 2; bone 0 stays.
        const float expected[9][4] = {
            {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
            {c, -c, 0, 1 - c}, {c, c, 0, -c}, {0, 0, 1, 0},
            {c, -c, 0, 1 - c}, {c, c, 0, -c}, {0, 0, 1, 0},
        };
        for (int row = 0; row < 9; ++row) {
            EXPECT_NEAR(palette[row].x, expected[row][0], 1e-5f) << row;
            EXPECT_NEAR(palette[row].y, expected[row][1], 1e-5f) << row;
            EXPECT_NEAR(palette[row].z, expected[row][2], 1e-5f) << row;
            EXPECT_NEAR(palette[row].w, expected[row][3], 1e-5f) << row;
        }

        EXPECT_TRUE(near(at(55, 40), kBarColour)) << showPixel(at(55, 40));
        // 1.5 units out along 45° from the joint at (1, 0).
        const int bentX = 40 + int(std::lround(30 * (1 + 1.5 * c)));
        const int bentY = 40 + int(std::lround(30 * 1.5 * c));
        EXPECT_TRUE(near(at(bentX, bentY), kBarColour)) << showPixel(at(bentX, bentY));
        // Where the unbent bar would be.
        EXPECT_FALSE(near(at(40 + 75, 40), kBarColour)) << showPixel(at(115, 40));
        bar->removeFromParent();
    }
}

// One sprite switched from model to model (other buffers, another vertex layout, with and
// without a skin) draws the model it holds now, through a vertex-array object or without.
TEST_F(Sprite3DTest, ASpriteSwitchedToAnotherModelDrawsTheModelItHoldsNow)
{
    struct Overrides
    {
        ~Overrides() { Configuration::getInstance()->clearCapabilityOverrides(); }
    } restore;
    for (const bool vao : {true, false}) {
        SCOPED_TRACE(vao ? "with VAO" : "without VAO");
        Configuration::getInstance()->setCapabilityOverride(Configuration::Capability::SHAREABLE_VAO, vao);
        Sprite3D* sprite = Sprite3D::create(model("cube.obj"));
        ASSERT_NE(sprite, nullptr);
        sprite->setPosition(Vec2(40, 64));
        sprite->setScale(30);
        scene->addChild(sprite);
        // The cube's front face covers its centre; a bar runs from the centre 75 points right.
        const struct
        {
            std::string path;
            bool cube;
        } steps[] = {
            {model("cube.obj"), true},          {modelCase("bar_no_skin.l3b"), false},
            {model("cube.l3b"), true},          {model("bar.l3b"), false},
            {model("cube.obj"), true},
        };
        bool first = true;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.path);
            if (!first) {
                ASSERT_TRUE(sprite->initWithFile(step.path));
            }
            first = false;
            drawFrame();
            if (step.cube) {
                EXPECT_TRUE(near(at(40, 64), kFaceColours[4])) << showPixel(at(40, 64));
                EXPECT_FALSE(near(at(85, 64), kBarColour)) << showPixel(at(85, 64));
                EXPECT_EQ(countNear(kBarColour), 0);
            } else {
                EXPECT_TRUE(near(at(85, 64), kBarColour)) << showPixel(at(85, 64));
                EXPECT_EQ(countNear(kFaceColours[4]), 0);
            }
        }
        sprite->removeFromParent();
    }
}

TEST_F(Sprite3DTest, SpritesOfOneModelShareMeshAndTextureButNotBones)
{
    Sprite3D* one = Sprite3D::create(model("bar.l3b"));
    Sprite3D* two = Sprite3D::create(model("bar.l3b"));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->getMesh(), two->getMesh());
    EXPECT_EQ(one->getMesh()->getVertexBuffer(), two->getMesh()->getVertexBuffer());
    EXPECT_EQ(one->getTexture(), two->getTexture());
    ASSERT_TRUE(one->getSkin() && two->getSkin());
    EXPECT_NE(one->getSkin(), two->getSkin());
    EXPECT_NE(one->getSkin()->getBoneByIndex(1), two->getSkin()->getBoneByIndex(1));

    // Blend attributes and texture coordinates without a skin section: no skinning.
    Sprite3D* unskinned = Sprite3D::create(modelCase("bar_no_skin.l3b"));
    ASSERT_NE(unskinned, nullptr);
    EXPECT_EQ(unskinned->getSkin(), nullptr);
    EXPECT_STREQ(programName(unskinned), GLProgram::SHADER_3D_POSITION_TEXTURE);
    unskinned->setPosition(Vec2(40, 40));
    unskinned->setScale(30);
    scene->addChild(unskinned);
    drawFrame();
    EXPECT_TRUE(near(at(100, 40), kBarColour)) << showPixel(at(100, 40));

    // The given texture shows; the cache keeps the model's own for later sprites.
    Sprite3D* given = Sprite3D::create(model("cube.l3b"), model("bar.png"));
    ASSERT_NE(given, nullptr);
    Texture2D* barTexture = director->getTextureCache()->addImage(model("bar.png"));
    EXPECT_EQ(given->getTexture(), barTexture);
    Sprite3D* later = Sprite3D::create(model("cube.l3b"));
    EXPECT_EQ(later->getTexture(), director->getTextureCache()->addImage(model("cube.png")));

    // Setting the current texture again changes nothing.
    const uint32_t material = given->getMeshCommand().getMaterialID();
    given->setTexture(barTexture);
    EXPECT_EQ(given->getMeshCommand().getMaterialID(), material);
    given->setTexture(static_cast<Texture2D*>(nullptr));
    EXPECT_NE(given->getMeshCommand().getMaterialID(), material);

    BlendFunc additive{GL_ONE, GL_ONE};
    given->setBlendFunc(additive);
    EXPECT_EQ(given->getBlendFunc().dst, GLenum(GL_ONE));
}

// Two models of different vertex layouts drawn by one program in one frame: each keeps its
// own layout, and sprites of one model share their program state.
TEST_F(Sprite3DTest, ModelsOfDifferentLayoutsShareAProgramButNotTheirLayout)
{
    Sprite3D* cube = Sprite3D::create(model("cube.obj"));
    Sprite3D* bar = Sprite3D::create(modelCase("bar_no_skin.l3b"));
    Sprite3D* secondCube = Sprite3D::create(model("cube.obj"));
    ASSERT_TRUE(cube && bar && secondCube);
    EXPECT_EQ(cube->getGLProgramState()->getGLProgram(), bar->getGLProgramState()->getGLProgram());
    EXPECT_NE(cube->getGLProgramState(), bar->getGLProgramState());
    EXPECT_EQ(cube->getGLProgramState(), secondCube->getGLProgramState());
    cube->setPosition(Vec2(120, 90));
    cube->setScale(40);
    bar->setPosition(Vec2(10, 30));
    bar->setScale(30);
    scene->addChild(cube);
    scene->addChild(bar);
    drawFrame();
    EXPECT_TRUE(near(at(120, 90), kFaceColours[4])) << showPixel(at(120, 90));
    EXPECT_TRUE(near(at(50, 30), kBarColour)) << showPixel(at(50, 30));
}

TEST_F(Sprite3DTest, CreationFailuresAndCaseOfExtensions)
{
    ScratchDir scratch;
    ASSERT_TRUE(writeModelBytes(scratch / "CUBE.L3T", readModelBytes(model("cube.l3t"))));
    ASSERT_TRUE(writeModelBytes(scratch / "cube.png", readModelBytes(model("cube.png"))));
    ASSERT_TRUE(writeModelBytes(scratch / "plain.obj", readModelBytes(model("cube.obj"))));
    ASSERT_TRUE(writeModelBytes(scratch / "cube.fbx", readModelBytes(model("cube.l3b"))));
    Sprite3D* upper = Sprite3D::create(scratch / "CUBE.L3T");
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(upper->getTexture(), nullptr);

    // Texture coordinates without a texture that loads: the textured program and texture 0.
    Sprite3D* plain = Sprite3D::create(scratch / "plain.obj");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getTexture(), nullptr);
    EXPECT_STREQ(programName(plain), GLProgram::SHADER_3D_POSITION_TEXTURE);
    scene->addChild(plain);
    drawFrame();
    EXPECT_EQ(plain->getMeshCommand().getTextureID(), 0u);

    EXPECT_EQ(Sprite3D::create(scratch / "cube.fbx"), nullptr);
    EXPECT_FALSE(asserted("improper name"));
    EXPECT_EQ(Sprite3D::create("a.b"), nullptr);
    EXPECT_TRUE(asserted("improper name specified when creating Sprite3D"));
    for (const char* bad : {"no_mesh.l3t", "wrong_kinds.l3t", "bad_corner.obj", "too_many.obj",
                            "partial_normals.obj", "version_0_3.l3b", "missing.l3b"}) {
        EXPECT_EQ(Sprite3D::create(modelCase(bad)), nullptr) << bad;
    }
    // A slot outside the six the programs know is skipped; the others keep their offsets.
    Sprite3D* odd = Sprite3D::create(modelCase("odd_slot.l3b"));
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->getMesh()->getVertexSizeInBytes(), 28);
    EXPECT_STREQ(programName(odd), GLProgram::SHADER_3D_POSITION_TEXTURE);
    VertexAttribValue* texCoord = odd->getGLProgramState()->getVertexAttribValue(GLProgram::ATTRIBUTE_NAME_TEX_COORD);
    ASSERT_NE(texCoord, nullptr);
    scene->addChild(odd);
    drawFrame();

    // A bundle whose indices name vertices it doesn't have is refused.
    std::string bytes = readModelBytes(modelCase("version_0_2.l3b"));
    bytes[bytes.size() - 2] = 9;
    ASSERT_TRUE(writeModelBytes(scratch / "far_index.l3b", bytes));
    EXPECT_EQ(Sprite3D::create(scratch / "far_index.l3b"), nullptr);
}

TEST_F(Sprite3DTest, Animate3DOnANodeThatIsNotASkinnedSpriteDoesNothing)
{
    Animation3D* animation = Animation3D::create(model("bar.l3b"));
    ASSERT_NE(animation, nullptr);
    Node* node = Node::create();
    Sprite3D* cube = Sprite3D::create(model("cube.l3b"));
    for (Node* target : {node, static_cast<Node*>(cube)}) {
        _log.offeredAsserts.clear();
        Animate3D* animate = Animate3D::create(animation);
        animate->startWithTarget(target);
        EXPECT_TRUE(asserted("Animate3D apply to Sprite3D only"));
        EXPECT_TRUE(animate->getBoundCurves().empty());
        animate->update(0.5f);
    }

    // A skin whose bones the animation does not name binds nothing.
    Sprite3D* stranger = Sprite3D::create(modelCase("outside_root.l3b"));
    ASSERT_TRUE(stranger && stranger->getSkin());
    Animate3D* unnamed = Animate3D::create(animation);
    unnamed->startWithTarget(stranger);
    unnamed->update(0.5f);
    EXPECT_TRUE(unnamed->getBoundCurves().empty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(stranger->getSkin()->getBoneByIndex(i)->getBlendStates().empty());
    }

    // Weight 0 hands no state.
    Sprite3D* bar = Sprite3D::create(model("bar.l3b"));
    Animate3D* animate = Animate3D::create(animation);
    animate->setWeight(0);
    animate->startWithTarget(bar);
    animate->update(0.5f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(bar->getSkin()->getBoneByIndex(i)->getBlendStates().empty());
    }
}

// Actions run by the manager: the bar bends over frames, keeps its last pose when the action
// ends, and a sprite that loses its skin or leaves the scene mid-animation frees nothing the
// action still uses.
TEST_F(Sprite3DTest, AnimateRunsOnTheSpriteAndSurvivesItsRemoval)
{
    Animation3D* animation = Animation3D::create(model("bar.l3b"));
    Sprite3D* bar = Sprite3D::create(model("bar.l3b"));
    ASSERT_TRUE(animation && bar);
    bar->setPosition(Vec2(40, 40));
    bar->setScale(30);
    scene->addChild(bar);
    Animate3D* animate = Animate3D::create(animation, 0.0f, 0.25f);
    animate->setSpeed(-2);
    // The frames drain the autorelease pool: the test holds its own reference.
    animate->retain();
    bar->runAction(animate);
    for (int i = 0; i < 20; ++i) {
        drawFrame();
    }
    EXPECT_TRUE(animate->isDone());
    EXPECT_EQ(director->getActionManager()->getNumberOfRunningActionsInTarget(bar), 0);
    animate->release();
    // Played backwards over the first eighth: it ends at the rest pose, straight.
    EXPECT_TRUE(near(at(40 + 75, 40), kBarColour)) << showPixel(at(115, 40));

    Animate3D* forever = Animate3D::create(animation);
    bar->runAction(forever);
    drawFrame();
    drawFrame();
    bar->retain();
    // The skin and its bones go; the action keeps the bones it drives.
    ASSERT_TRUE(bar->initWithFile(model("cube.l3b")));
    drawFrame();
    drawFrame();
    bar->removeFromParent();
    drawFrame();
    bar->release();
}

} // namespace
} // namespace lyra::test
