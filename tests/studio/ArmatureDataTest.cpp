// The armature records' defaults, subtraction rules and deep copies, and the pose/matrix
// conversions the reader and the bones rely on.
#include <gtest/gtest.h>

#include <cmath>

#include "base/AutoreleasePool.h"
#include "editor-support/armature/ArmatureDatas.h"
#include "editor-support/armature/TransformHelp.h"

namespace {

using namespace lystudio;

class ArmatureDataTest : public ::testing::Test
{
protected:
    // Nothing in these tests releases what the create() factories return, so the pool is emptied
    // after each test and no records pile up. Records made with new are released by the test
    // itself.
    void TearDown() override { lyra::PoolManager::getInstance()->getCurrentPool()->clear(); }
};

TEST_F(ArmatureDataTest, FactoriesGiveTheDefaults)
{
    FrameData* frame = FrameData::create();
    EXPECT_EQ(frame->duration, 1);
    EXPECT_TRUE(frame->tweened);
    EXPECT_EQ(frame->displayIndex, 0);
    EXPECT_EQ(frame->blendFunc.src, 770u);
    EXPECT_EQ(frame->blendFunc.dst, 771u);
    EXPECT_EQ(frame->scaleX, 1.0f);
    EXPECT_EQ(frame->a, 255);
    EXPECT_FALSE(frame->useColor);
    EXPECT_TRUE(MovementData::create()->loop);
    EXPECT_EQ(TextureData::create()->pivotX, 0.5f);
    EXPECT_EQ(TextureData::create()->pivotY, 0.5f);
    EXPECT_EQ(ArmatureData::create()->dataVersion, 0.1f);
    EXPECT_EQ(DisplayData::create()->displayType, DISPLAY_NONE);
    EXPECT_EQ(SpriteDisplayData::create()->displayType, DISPLAY_SPRITE);
    EXPECT_EQ(ArmatureDisplayData::create()->displayType, DISPLAY_ARMATURE);
    EXPECT_EQ(ParticleDisplayData::create()->displayType, DISPLAY_PARTICLE);
    EXPECT_EQ(MovementBoneData::create()->scale, 1.0f);
    ASSERT_NE(BoneData::create(), nullptr);
    ASSERT_NE(ContourData::create(), nullptr);
    ASSERT_NE(BaseData::create(), nullptr);
    EXPECT_EQ(BoneData::create()->getReferenceCount(), 1u);
}

// With the limit on, a difference beyond half a turn is brought back by one full turn: 4.0 -
// 6.2831855 = -2.2831855, and -4.0 gives the mirrored value. Exactly half a turn, 3.1415927, stays
// as it is, so the bound belongs to the range. No case here needs more than one turn taken off.
TEST_F(ArmatureDataTest, SubtractWrapsSkewsOnceWhenLimited)
{
    struct Case
    {
        float difference;
        float expected;
    };
    for (const Case& c : {Case{4.0f, -2.2831855f}, Case{-4.0f, 2.2831855f}, Case{3.1415927f, 3.1415927f},
                          Case{1.0f, 1.0f}}) {
        BaseData from;
        BaseData to;
        to.skewX = c.difference;
        to.skewY = c.difference;
        BaseData result;
        result.subtract(&from, &to, true);
        EXPECT_FLOAT_EQ(result.skewX, c.expected) << c.difference;
        EXPECT_FLOAT_EQ(result.skewY, c.expected) << c.difference;
        BaseData unlimited;
        unlimited.subtract(&from, &to, false);
        EXPECT_EQ(unlimited.skewX, c.difference);
    }
}

// subtract() stores the second record minus the first: x is 4 - 1 = 3, y is -3 - 2 = -5, and
// scaleY is 0.5 - 1 = -0.5, because the first record keeps the default scale of 1. The result is a
// set of differences, not a pose.
TEST_F(ArmatureDataTest, SubtractPositionScaleTurnsAndColour)
{
    BaseData from;
    from.x = 1;
    from.y = 2;
    from.scaleX = 2;
    from.zOrder = 7;
    BaseData to;
    to.x = 4;
    to.y = -3;
    to.scaleX = 3;
    to.scaleY = 0.5f;
    to.extraTurns = 1;
    BaseData result;
    // The result starts with values of its own in these two fields, to show that subtract() leaves
    // them alone: neither 0 - 7 nor the second record's single turn ends up there.
    result.zOrder = 9;
    result.extraTurns = 3;
    result.subtract(&from, &to, false);
    EXPECT_EQ(result.x, 3);
    EXPECT_EQ(result.y, -5);
    EXPECT_EQ(result.scaleX, 1);
    EXPECT_EQ(result.scaleY, -0.5f);
    EXPECT_EQ(result.zOrder, 9);
    EXPECT_EQ(result.extraTurns, 3);
    // The skews of both records are equal, so all of this comes from the second record's one extra
    // turn: two pi added to skewX and taken from skewY. The signs are opposite because a pure
    // rotation has skewX = -skewY.
    EXPECT_FLOAT_EQ(result.skewX, 3.1415927f * 2);
    EXPECT_FLOAT_EQ(result.skewY, -3.1415927f * 2);
    // Two colourless frames: no colour difference.
    EXPECT_FALSE(result.useColor);
    // The channels must be written and not just skipped, since a fresh record starts at 255 and
    // would otherwise pass for a difference of 255.
    EXPECT_EQ(result.a, 0);
    EXPECT_EQ(result.r, 0);

    // Colour on either frame, or on the result alone, gives the signed difference.
    BaseData coloured;
    coloured.useColor = true;
    coloured.setColor(lyra::Color4B(10, 20, 30, 40));
    BaseData plain;
    BaseData d1;
    // The uncoloured record still takes part with its default channels of 255: r is 255 - 10 = 245
    // and a is 255 - 40 = 215. The reversed call below gives 10 - 255 = -245, so the channels have
    // to be signed and wider than a byte.
    d1.subtract(&coloured, &plain, false);
    EXPECT_TRUE(d1.useColor);
    EXPECT_EQ(d1.r, 245);
    EXPECT_EQ(d1.a, 215);
    BaseData d2;
    d2.subtract(&plain, &coloured, false);
    EXPECT_EQ(d2.r, -245);
    EXPECT_EQ(d2.b, -225);
    BaseData d3;
    d3.useColor = true;
    d3.subtract(&plain, &plain, false);
    EXPECT_TRUE(d3.useColor);
    EXPECT_EQ(d3.g, 0);
    const lyra::Color4B back = coloured.getColor();
    EXPECT_EQ(back.r, 10);
    EXPECT_EQ(back.a, 40);
}

TEST_F(ArmatureDataTest, FrameCopyIsDeepAndKeepsItsOwnIndexAndNames)
{
    auto* source = new FrameData();
    source->x = 5;
    source->duration = 4;
    source->displayIndex = -1;
    source->easing = lyra::tweenfunc::Sine_EaseIn;
    source->easingParamCount = 3;
    source->easingParams = new float[3]{0.25f, 0.5f, 0.75f};
    source->blendFunc = {1, 771};
    source->tweened = false;
    source->frameIndex = 12;
    source->eventName = "hit";
    auto* copy = new FrameData();
    copy->frameIndex = 2;
    copy->easingParamCount = 1;
    copy->easingParams = new float[1]{9.0f};
    copy->copy(source);
    EXPECT_EQ(copy->x, 5);
    EXPECT_EQ(copy->duration, 4);
    EXPECT_EQ(copy->displayIndex, -1);
    EXPECT_EQ(copy->easing, lyra::tweenfunc::Sine_EaseIn);
    EXPECT_EQ(copy->blendFunc, (lyra::BlendFunc{1, 771}));
    EXPECT_FALSE(copy->tweened);
    EXPECT_EQ(copy->frameIndex, 2);
    EXPECT_EQ(copy->eventName, "");
    ASSERT_EQ(copy->easingParamCount, 3);
    ASSERT_NE(copy->easingParams, source->easingParams);
    // This drops the only reference, so the source is gone before the copy is read. Had copy()
    // taken the pointer instead of the three values, the reads below would depend on an array
    // owned by a destroyed frame.
    source->release();
    EXPECT_EQ(copy->easingParams[0], 0.25f);
    EXPECT_EQ(copy->easingParams[2], 0.75f);
    copy->release();

    // A plain record copies into a frame without touching the frame's own fields.
    BaseData pose;
    pose.skewX = 1;
    FrameData frame;
    frame.duration = 6;
    // A plain BaseData has only the shared pose fields to give, so code that reuses a frame this
    // way has to set duration and the like itself.
    frame.copy(&pose);
    EXPECT_EQ(frame.skewX, 1);
    EXPECT_EQ(frame.duration, 6);
}

TEST_F(ArmatureDataTest, DisplaysAndContainers)
{
    struct Case
    {
        const char* name;
        const char* texture;
    };
    // Only the last ending goes, so a name with an earlier dot keeps it, and a name without an
    // ending comes back unchanged.
    for (const Case& c : {Case{"arm.png", "arm"}, Case{"a.b.png", "a.b"}, Case{"plain", "plain"}, Case{"", ""}}) {
        EXPECT_EQ(DisplayData::changeDisplayToTexture(c.name), c.texture);
    }

    SpriteDisplayData* sprite = SpriteDisplayData::create();
    sprite->displayName = "arm.png";
    sprite->skinData.x = 3;
    SpriteDisplayData* spriteCopy = SpriteDisplayData::create();
    spriteCopy->copy(sprite);
    EXPECT_EQ(spriteCopy->displayName, "arm.png");
    EXPECT_EQ(spriteCopy->skinData.x, 3);
    ArmatureDisplayData* nested = ArmatureDisplayData::create();
    nested->displayName = "inner";
    // copy() also accepts a display of another kind: the target takes over its displayType but
    // keeps its own skinData. The object is still a SpriteDisplayData, so displayType alone does
    // not tell which class a record can be cast to.
    SpriteDisplayData* fromNested = SpriteDisplayData::create();
    fromNested->skinData.x = 8;
    fromNested->copy(nested);
    EXPECT_EQ(fromNested->displayType, DISPLAY_ARMATURE);
    EXPECT_EQ(fromNested->skinData.x, 8);

    ArmatureData* armature = ArmatureData::create();
    BoneData* first = BoneData::create();
    first->name = "body";
    first->addDisplayData(sprite);
    armature->addBoneData(first);
    EXPECT_EQ(armature->getBoneData("body"), first);
    EXPECT_EQ(armature->getBoneData("never"), nullptr);
    EXPECT_EQ(first->getDisplayData(0), sprite);
    EXPECT_EQ(first->getDisplayData(1), nullptr);
    BoneData* second = BoneData::create();
    second->name = "body";
    armature->addBoneData(second);
    EXPECT_EQ(armature->getBoneData("body"), second);
    EXPECT_EQ(armature->bones.size(), 1u);

    AnimationData* animation = AnimationData::create();
    // Movements are kept by name, so the repeated walk adds no third movement and the count is 2,
    // while the name list keeps all three entries in the order added. An index into movementNames
    // can therefore reach past getMovementCount().
    for (const char* name : {"walk", "run", "walk"}) {
        MovementData* movement = MovementData::create();
        movement->name = name;
        animation->addMovement(movement);
    }
    EXPECT_EQ(animation->getMovementCount(), 2);
    EXPECT_EQ(animation->movementNames, (std::vector<std::string>{"walk", "run", "walk"}));
    EXPECT_EQ(animation->getMovement("jump"), nullptr);
    MovementData* movement = animation->getMovement("run");
    MovementBoneData* track = MovementBoneData::create();
    track->name = "body";
    movement->addMovementBoneData(track);
    EXPECT_EQ(movement->getMovementBoneData("body"), track);
    EXPECT_EQ(movement->getMovementBoneData("arm"), nullptr);
    track->addFrameData(FrameData::create());
    EXPECT_NE(track->getFrameData(0), nullptr);
    EXPECT_EQ(track->getFrameData(1), nullptr);

    TextureData* texture = TextureData::create();
    ContourData* contour = ContourData::create();
    contour->addVertex({1, 2});
    contour->addVertex({3, 4});
    texture->addContourData(contour);
    EXPECT_EQ(texture->getContourData(0)->vertices[1], lyra::Vec2(3, 4));
    EXPECT_EQ(texture->getContourData(-1), nullptr);
}

TEST_F(ArmatureDataTest, RotationRoundTripsThroughBothMatrixForms)
{
    BaseData node;
    node.skewX = 0.5f;
    node.skewY = -0.5f;
    node.scaleX = 2;
    node.scaleY = 2;
    node.x = 7;
    node.y = -3;
    lyra::Mat4 m;
    // The matrix is stored by columns: m[0] = scaleX * cos(skewY), m[1] = scaleX * sin(skewY),
    // m[4] = scaleY * sin(skewX), m[5] = scaleY * cos(skewX), with the position in m[12] and
    // m[13]. Opposite skews of 0.5 make this a plain rotation, here scaled by 2.
    TransformHelp::nodeToMatrix(node, m);
    EXPECT_FLOAT_EQ(m.m[0], 2 * std::cos(0.5f));
    EXPECT_FLOAT_EQ(m.m[1], -2 * std::sin(0.5f));
    EXPECT_FLOAT_EQ(m.m[4], 2 * std::sin(0.5f));
    EXPECT_FLOAT_EQ(m.m[5], 2 * std::cos(0.5f));
    EXPECT_EQ(m.m[12], 7);
    EXPECT_EQ(m.m[13], -3);
    EXPECT_EQ(m.m[15], 1);
    lyra::AffineTransform t;
    TransformHelp::nodeToMatrix(node, t);
    EXPECT_EQ(t.a, m.m[0]);
    EXPECT_EQ(t.b, m.m[1]);
    EXPECT_EQ(t.c, m.m[4]);
    EXPECT_EQ(t.d, m.m[5]);

    BaseData back;
    // A matrix carries no draw order, so matrixToNode() has to leave zOrder as it found it.
    back.zOrder = 4;
    TransformHelp::matrixToNode(m, back);
    EXPECT_NEAR(back.skewX, 0.5f, 1e-6);
    EXPECT_NEAR(back.skewY, -0.5f, 1e-6);
    EXPECT_NEAR(back.scaleX, 2, 1e-6);
    EXPECT_NEAR(back.scaleY, 2, 1e-6);
    EXPECT_EQ(back.x, 7);
    EXPECT_EQ(back.zOrder, 4);
    BaseData fromAffine;
    TransformHelp::matrixToNode(t, fromAffine);
    EXPECT_EQ(fromAffine.skewX, back.skewX);
    EXPECT_EQ(fromAffine.scaleY, back.scaleY);

    // A skewed pose (not a rotation) uses each skew for its own axis.
    BaseData skewed;
    skewed.skewX = 0.3f;
    skewed.skewY = 0.1f;
    skewed.scaleY = 3;
    TransformHelp::nodeToMatrix(skewed, m);
    EXPECT_FLOAT_EQ(m.m[1], std::sin(0.1f));
    EXPECT_FLOAT_EQ(m.m[4], 3 * std::sin(0.3f));
    TransformHelp::matrixToNode(m, back);
    EXPECT_NEAR(back.skewX, 0.3f, 1e-6);
    EXPECT_NEAR(back.skewY, 0.1f, 1e-6);
    EXPECT_NEAR(back.scaleY, 3, 1e-6);
}

TEST_F(ArmatureDataTest, TransformFromParentIsRelativeToTheParent)
{
    BaseData node;
    node.x = 10;
    node.y = 5;
    node.skewX = 0.4f;
    node.skewY = -0.4f;
    node.scaleX = 1.5f;
    BaseData identity;
    BaseData unchanged;
    unchanged.copy(&node);
    TransformHelp::transformFromParent(unchanged, identity);
    EXPECT_NEAR(unchanged.x, 10, 1e-5);
    EXPECT_NEAR(unchanged.y, 5, 1e-5);
    EXPECT_NEAR(unchanged.skewX, 0.4f, 1e-6);
    EXPECT_NEAR(unchanged.skewY, -0.4f, 1e-6);
    EXPECT_NEAR(unchanged.scaleX, 1.5f, 1e-6);

    // Relative to a parent moved by (4, 1) and turned by 0.4, the child sits at the parent's
    // origin direction rotated back and carries no rotation of its own.
    BaseData parent;
    parent.x = 4;
    parent.y = 1;
    parent.skewX = 0.4f;
    parent.skewY = -0.4f;
    BaseData child;
    child.copy(&node);
    // The offset from the parent is (10 - 4, 5 - 1) = (6, 4); turned back by 0.4 it puts the child
    // at about (3.97, 6.02). The child's skews become 0.4 - 0.4 = 0, and its scaleX stays 1.5
    // because the parent's scale is 1.
    TransformHelp::transformFromParent(child, parent);
    EXPECT_NEAR(child.skewX, 0, 1e-6);
    EXPECT_NEAR(child.skewY, 0, 1e-6);
    EXPECT_NEAR(child.scaleX, 1.5f, 1e-6);
    // Putting it back under the parent restores the armature-space position.
    lyra::AffineTransform c;
    lyra::AffineTransform p;
    TransformHelp::nodeToMatrix(child, c);
    TransformHelp::nodeToMatrix(parent, p);
    // The child's transform has to come first and the parent's second. Swapped, the child's scale
    // of 1.5 would also stretch the parent's position, and the result would be about (9.97, 7.02)
    // instead of (10, 5).
    const lyra::AffineTransform world = lyra::AffineTransformConcat(c, p);
    EXPECT_NEAR(world.tx, 10, 1e-4);
    EXPECT_NEAR(world.ty, 5, 1e-4);

    BaseData target;
    BaseData source;
    source.x = 2;
    source.scaleX = 0.5f;
    source.zOrder = 3;
    // Scales are added and not multiplied, 1 + 0.5 = 1.5, which fits the differences that
    // subtract() makes. zOrder stays out of the sum, and nodeSub() below takes the same amounts
    // off again.
    TransformHelp::nodeConcat(target, source);
    EXPECT_EQ(target.x, 2);
    EXPECT_EQ(target.scaleX, 1.5f);
    EXPECT_EQ(target.zOrder, 0);
    TransformHelp::nodeSub(target, source);
    EXPECT_EQ(target.x, 0);
    EXPECT_EQ(target.scaleX, 1);
}

} // namespace
