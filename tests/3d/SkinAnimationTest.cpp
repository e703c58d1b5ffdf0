// Skins, bone blending and the matrix palette, animation curves, animations and the
// Animate3D action's own arithmetic (the action on sprites is in Sprite3DTest).
#include "3d/Animate3D.h"
#include "3d/Animation3D.h"
#include "3d/AnimationCurve.h"
#include "3d/MeshSkin.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lyra::test {
namespace {

// Can be constructed directly and filled from data built in the test, so no model file is
// involved. Each test that creates one with new holds that reference and releases it itself.
class OpenSkin : public MeshSkin
{
public:
    OpenSkin() = default;
};

Mat4 translation(float x, float y, float z)
{
    Mat4 m;
    Mat4::createTranslation(x, y, z, &m);
    return m;
}

// The tolerance is needed because a quarter turn computed in floats leaves tiny residues where the
// exact matrix has zeros. The label tells which row failed.
void expectRow(const Vec4& row, float x, float y, float z, float w, const std::string& what)
{
    EXPECT_NEAR(row.x, x, 1e-5f) << what;
    EXPECT_NEAR(row.y, y, 1e-5f) << what;
    EXPECT_NEAR(row.z, z, 1e-5f) << what;
    EXPECT_NEAR(row.w, w, 1e-5f) << what;
}

class SkinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pool has to exist before a test calls a create function, since the tests never
        // release what those return. Skins made with new are the exception.
        _pool = new AutoreleasePool("skin tests");
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_log));
    }
    void TearDown() override
    {
        // The engine writes to _log, a member of this fixture, so it is detached before the
        // fixture goes away.
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        delete _pool;
    }

    // Bone "a" (root, at 1, 2, 3) with skin child "b" turned a quarter about z, and a node
    // bone "n" under "b".
    SkinData twoBoneSkin() const
    {
        // Bones share one numbering, skin bones first and node bones after them: "a" is 0, "b" is
        // 1 and "n" is 2. The keys and values of childrenOf and the root index all use it. Only
        // skin bones have an inverse bind pose.
        SkinData data;
        data.skinBones = {"a", "b"};
        data.inverseBindPoses = {Mat4::IDENTITY, translation(-1, 0, 0)};
        Mat4 turn;
        Mat4::createRotationZ(static_cast<float>(M_PI / 2), &turn);
        data.skinBoneOrigins = {translation(1, 2, 3), turn};
        data.nodeBones = {"n"};
        data.nodeBoneOrigins = {translation(0, 5, 0)};
        data.childrenOf[0] = {1};
        data.childrenOf[1] = {2};
        data.rootIndex = 0;
        return data;
    }

    AutoreleasePool* _pool = nullptr;
    FakeScriptLog _log;
};

TEST_F(SkinTest, PaletteRowsAreWorldTimesInverseBindPose)
{
    auto* skin = new OpenSkin();
    ASSERT_TRUE(skin->initFromSkinData(twoBoneSkin()));
    EXPECT_EQ(skin->getBoneCount(), 3);
    // Three rows for each of the two skin bones. "n" counts as a bone but adds nothing to the
    // palette.
    EXPECT_EQ(skin->getMatrixPaletteSize(), 6);
    EXPECT_EQ(skin->getBoneByIndex(2)->getName(), "n");
    EXPECT_EQ(skin->getBoneByIndex(3), nullptr);
    EXPECT_EQ(skin->getRootBone(), skin->getBoneByIndex(0));
    EXPECT_EQ(skin->getBoneByIndex(2)->getParentBone(), skin->getBoneByIndex(1));

    // Each bone takes three consecutive entries, the upper rows of its matrix, with the
    // translation in w. The fourth row of an affine matrix is constant and isn't stored.
    const Vec4* palette = skin->getMatrixPalette();
    expectRow(palette[0], 1, 0, 0, 1, "a row 0");
    expectRow(palette[1], 0, 1, 0, 2, "a row 1");
    expectRow(palette[2], 0, 0, 1, 3, "a row 2");
    // T(1,2,3) · Rz(90°) · T(-1,0,0).
    expectRow(palette[3], 0, -1, 0, 1, "b row 0");
    // The w column is where the origin lands: moved to (-1, 0, 0), turned to (0, -1, 0), then
    // shifted by (1, 2, 3) to (1, 1, 3).
    expectRow(palette[4], 1, 0, 0, 1, "b row 1");
    expectRow(palette[5], 0, 0, 1, 3, "b row 2");
    skin->release();
}

TEST_F(SkinTest, BadHierarchiesAndTooManyBones)
{
    SkinData data = twoBoneSkin();
    // Only indices 0 to 2 exist, so this link has an unknown parent and the next an unknown child.
    // Both are ignored and the skin still initialises.
    data.childrenOf[7] = {0};
    data.childrenOf[1].push_back(9);
    // "a" under its own descendant, and "b" given a second parent, are skipped.
    data.childrenOf[2] = {0, 1};
    data.rootIndex = 12;
    auto* skin = new OpenSkin();
    ASSERT_TRUE(skin->initFromSkinData(data));
    EXPECT_EQ(skin->getRootBone(), nullptr);
    EXPECT_EQ(skin->getBoneByIndex(0)->getParentBone(), nullptr);
    EXPECT_EQ(skin->getBoneByIndex(1)->getParentBone(), skin->getBoneByIndex(0));
    EXPECT_EQ(skin->getBoneByIndex(2)->getChildBoneCount(), 0);
    // No root: the bones keep identity world matrices.
    const Vec4* palette = skin->getMatrixPalette();
    // With its own origin applied, "a" would have 1 in w here, as in the palette test above.
    expectRow(palette[0], 1, 0, 0, 0, "unrooted a");
    skin->release();

    SkinData many;
    // The inclusive bound makes one bone more than the limit. The matrix lists are then sized to
    // match, so the count is the only reason to refuse.
    for (int i = 0; i <= MeshSkin::kMaxSkinBones; ++i) {
        many.skinBones.push_back("bone" + std::to_string(i));
    }
    many.inverseBindPoses.resize(many.skinBones.size());
    many.skinBoneOrigins.resize(many.skinBones.size());
    many.rootIndex = 0;
    auto* big = new OpenSkin();
    EXPECT_FALSE(big->initFromSkinData(many));
    EXPECT_EQ(big->getBoneCount(), 0);
    big->release();
    EXPECT_EQ(MeshSkin::create(casePath("many_bones.l3b"), ""), nullptr);
}

TEST_F(SkinTest, BlendStatesWeighTranslationsAndRotations)
{
    Bone3D* bone = Bone3D::create("b");
    // Only the addresses of these ints matter: they identify who handed in a state.
    int tagA = 0;
    int tagB = 0;
    int tagC = 0;

    float moveA[3] = {4, 0, 0};
    float moveB[3] = {8, 0, 0};
    bone->setAnimationValue(moveA, nullptr, nullptr, &tagA, 1.0f);
    bone->setAnimationValue(moveB, nullptr, nullptr, &tagB, 3.0f);
    ASSERT_EQ(bone->getBlendStates().size(), 2u);
    // Weights are divided by their sum, so 1 and 3 become 0.25 and 0.75 and x is 7. The update
    // also uses up the states, which is why the next block starts from an empty list.
    bone->updateLocalMat();
    EXPECT_FLOAT_EQ(bone->getLocalMat().m[12], 4 * 0.25f + 8 * 0.75f);
    EXPECT_TRUE(bone->getBlendStates().empty());

    // A state handed again under its tag is replaced, not added.
    float moveC[3] = {2, 0, 0};
    bone->setAnimationValue(moveA, nullptr, nullptr, &tagA, 0.5f);
    bone->setAnimationValue(moveC, nullptr, nullptr, &tagA, 0.5f);
    // Had the second call added a state, the blend would give 3 instead of 2.
    ASSERT_EQ(bone->getBlendStates().size(), 1u);
    bone->updateLocalMat();
    EXPECT_FLOAT_EQ(bone->getLocalMat().m[12], 2.0f);

    // Without states the last pose stays.
    bone->updateLocalMat();
    EXPECT_FLOAT_EQ(bone->getLocalMat().m[12], 2.0f);

    // After two states the sum points away from the first rotation: the third is subtracted.
    float still[4] = {0, 0, 0, 1};
    float away[4] = {0, 0, 0.6f, -0.8f};
    bone->setAnimationValue(nullptr, still, nullptr, &tagA, 1.0f);
    bone->setAnimationValue(nullptr, away, nullptr, &tagB, 2.0f);
    bone->setAnimationValue(nullptr, still, nullptr, &tagC, 1.0f);
    bone->updateLocalMat();
    // The weights 1, 2, 1 become 0.25, 0.5, 0.25. After two states z is 0.3 and w is 0.25 - 0.4 =
    // -0.15, opposed to the first rotation, so the third takes w to -0.4. Adding it would give
    // 0.1. The order of the states therefore affects the result.
    Mat4 expected;
    Mat4::createRotation(Quaternion(0, 0, 0.3f, -0.4f), &expected);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(bone->getLocalMat().m[i], expected.m[i], 1e-5f) << i;
    }
}

TEST(AnimationCurve, EvaluatesLinearNearestAndOutside)
{
    AutoreleasePool pool("curve tests");
    const float times[3] = {0.0f, 0.5f, 1.0f};
    const float values[9] = {0, 0, 0, 10, 10, 10, 20, 20, 20};
    auto* curve = AnimationCurve<3>::create(times, values, 3);
    // At 0.25, exactly between two keys, nearest takes the earlier one; 0.8 is closer to the key
    // at 1.0. Times outside the keys give the first or last value.
    const struct
    {
        float time;
        EvaluateType type;
        float expected;
    } cases[] = {
        {0.25f, EvaluateType::INT_LINEAR, 5.0f}, {0.25f, EvaluateType::INT_NEAR, 0.0f},
        {0.8f, EvaluateType::INT_NEAR, 20.0f},   {-1.0f, EvaluateType::INT_LINEAR, 0.0f},
        {2.0f, EvaluateType::INT_LINEAR, 20.0f}, {0.75f, EvaluateType::INT_LINEAR, 15.0f},
    };
    for (const auto& c : cases) {
        // All three components of a key are equal, so checking one is enough; the -1 shows up if
        // nothing is written.
        float out[3] = {-1, -1, -1};
        curve->evaluate(c.time, out, c.type);
        EXPECT_FLOAT_EQ(out[1], c.expected) << c.time;
    }
    // The index is that of the key starting the interval: 0.7 lies between keys 1 and 2. A time
    // past the last key has no interval and gives -1.
    EXPECT_EQ(curve->determineIndex(0.7f), 1);
    EXPECT_EQ(curve->determineIndex(3.0f), -1);

    float out[3] = {7, 7, 7};
    // No function is set yet, so the output must keep its 7.
    curve->evaluate(0.3f, out, EvaluateType::INT_USER_FUNCTION);
    EXPECT_FLOAT_EQ(out[0], 7.0f);
    curve->setEvaluateFun([](float time, float* dst) { dst[0] = time * 2; });
    curve->evaluate(0.3f, out, EvaluateType::INT_USER_FUNCTION);
    EXPECT_FLOAT_EQ(out[0], 0.6f);

    const float quatTimes[2] = {0.0f, 1.0f};
    const float quats[8] = {0, 0, 0, 1, 0, 0, 1, 0};
    auto* rotation = AnimationCurve<4>::create(quatTimes, quats, 2);
    float q[4];
    // Halfway between no turn and a half turn about z is a quarter turn, whose z and w are both
    // the square root of 0.5.
    rotation->evaluate(0.5f, q, EvaluateType::INT_QUAT_SLERP);
    EXPECT_NEAR(q[2], std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(q[3], std::sqrt(0.5f), 1e-5f);
}

TEST_F(SkinTest, AnimationsAreCachedAndSliced)
{
    for (const char* name : {"bar.l3b", "bar.l3t"}) {
        Animation3D* animation = Animation3D::create(modelPath(name));
        ASSERT_NE(animation, nullptr) << name;
        // The same path and name return the same object, while another name under that path is a
        // separate entry.
        EXPECT_EQ(Animation3D::create(modelPath(name)), animation) << name;
        EXPECT_NE(Animation3D::create(modelPath(name), "other"), animation) << name;
        EXPECT_FLOAT_EQ(animation->getDuration(), 2.0f);
        const Animation3D::Curve* curve = animation->getBoneCurveByName("bone1");
        ASSERT_NE(curve, nullptr);
        EXPECT_TRUE(curve->translateCurve && curve->rotCurve && curve->scaleCurve);
        EXPECT_EQ(animation->getBoneCurveByName("nobody"), nullptr);
    }
    EXPECT_EQ(Animation3D::create(modelPath("cube.l3b")), nullptr);
    EXPECT_EQ(Animation3D::create(modelPath("missing.l3b")), nullptr);

    Animation3D* animation = Animation3D::create(modelPath("bar.l3b"));
    // The slice asks for 1.5 to 2.5 seconds of a 2 second animation. Start and length are stored
    // as fractions of the whole: 1.5 / 2 = 0.75, and the length is cut from 0.5 to the 0.25 that
    // remains, which lasts 0.5 seconds.
    Animate3D* slice = Animate3D::create(animation, 1.5f, 1.0f);
    EXPECT_FLOAT_EQ(slice->getStart(), 0.75f);
    EXPECT_FLOAT_EQ(slice->getLast(), 0.25f);
    EXPECT_FLOAT_EQ(slice->getDuration(), 0.5f);

    Animate3D* whole = Animate3D::create(animation);
    EXPECT_FLOAT_EQ(whole->getDuration(), 2.0f);
    // The sign of the speed carries the direction, so reversing only flips it and -2 becomes 2.
    whole->setSpeed(-2);
    EXPECT_FLOAT_EQ(whole->getSpeed(), -2.0f);
    EXPECT_TRUE(whole->isPlayingBackwards());
    Animate3D* reversed = whole->reverse();
    EXPECT_FLOAT_EQ(reversed->getSpeed(), 2.0f);
    whole->setWeight(-3);
    EXPECT_FLOAT_EQ(whole->getWeight(), 1.0f) << "refused: the weight is kept";
    // Exactly one entry also shows that the failed loads above raised no assertion.
    ASSERT_EQ(_log.offeredAsserts.size(), 1u);
    EXPECT_EQ(_log.offeredAsserts[0], "invalid weight");
    // A clone carries over weight and speed but shares the animation instead of copying it.
    Animate3D* copy = whole->clone();
    EXPECT_FLOAT_EQ(copy->getWeight(), 1.0f);
    EXPECT_FLOAT_EQ(copy->getSpeed(), -2.0f);
    EXPECT_EQ(copy->getAnimation(), animation);
}

} // namespace
} // namespace lyra::test
