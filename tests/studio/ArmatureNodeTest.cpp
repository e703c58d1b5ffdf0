// The armature node drawn on the headless context: skins where the bone transforms put them,
// the display switches and tints of key frames, one draw call for many armatures of one sheet,
// batch-node groups; and the bone tree, offset and anchor, hit tests, colliders and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "2d/particles/ParticleSystemQuad.h"
#include "2d/sprites/Sprite.h"
#include "base/AutoreleasePool.h"
#include "base/Log.h"
#include "editor-support/armature/BatchNode.h"
#include "editor-support/armature/ColliderDetector.h"
#include "editor-support/armature/DecorativeDisplay.h"
#include "editor-support/armature/Skin.h"
#include "renderer/Renderer.h"
#include "studio/ArmatureTestSupport.h"

namespace lyra::test {

using namespace lystudio;

// Builds armatures from data made in memory and checks them by the pixels of headless frames, by
// the state of their bones and displays, and by logged messages. A test makes BoneData and
// movements with the base fixture's helpers, registers them with define() under a name, and then
// creates an armature by that name, so the data must be in the manager before the armature is
// built. Pixel tests also put the armature into the scene before drawFrame(). Tests without a
// scene mark a bone with setTransformDirty(true) and call update(), which recomputes its pose.
class ArmatureNodeTest : public ArmatureTest
{
protected:
    // The returned pointer is borrowed: the scene keeps the armature alive until it is removed. A
    // bone at offset (0, 0) is drawn exactly at (x, y), whatever anchor the armature works out for
    // itself, so tests can read pixels at the coordinates they pass here.
    Armature* place(const std::string& name, float x, float y)
    {
        Armature* armature = Armature::create(name);
        EXPECT_NE(armature, nullptr);
        armature->setPosition(x, y);
        scene->addChild(armature);
        return armature;
    }
};

TEST_F(ArmatureNodeTest, EmptyArmatureRegistersItsOwnData)
{
    Armature* armature = Armature::create();
    ASSERT_NE(armature, nullptr);
    EXPECT_EQ(armature->getName(), "new_armature");
    auto* manager = ArmatureDataManager::getInstance();
    // The pointers are compared, so the armature and the manager must share one data object; an
    // equal copy would fail.
    EXPECT_EQ(manager->getArmatureData("new_armature"), armature->getArmatureData());
    ASSERT_NE(manager->getAnimationData("new_armature"), nullptr);
    EXPECT_EQ(armature->getAnimation()->getAnimationData(), manager->getAnimationData("new_armature"));
    EXPECT_TRUE(armature->getBoneDic().empty());
    // Both cascades have to be on from the start, because a colour or opacity set on the armature
    // reaches its skins through them.
    EXPECT_TRUE(armature->isCascadeOpacityEnabled());
    EXPECT_TRUE(armature->isCascadeColorEnabled());
}

TEST_F(ArmatureNodeTest, ParentsAreBuiltFirstAndBonesShowTheirFirstKeyFrame)
{
    // The child is listed first; "tail" has no track in the first movement.
    define("order", {bone("hand", "body", 1, {"green.png"}), bone("body", "", 0, {"red.png"}),
                     bone("tail", "body", 2, {"blue.png"})},
           {movement("idle", 5, true, 0, {{"body", {{0}}}, {"hand", {{0, 0, 0, 0}}}})});
    Armature* armature = Armature::create("order");
    ASSERT_NE(armature, nullptr);
    ASSERT_EQ(armature->getBoneDic().size(), 3);
    ASSERT_EQ(armature->getTopBones().size(), 1);
    EXPECT_EQ(armature->getTopBones().at(0)->getName(), "body");
    Bone* hand = armature->getBone("hand");
    EXPECT_EQ(hand->getParentBone(), armature->getBone("body"));
    EXPECT_EQ(hand->getDisplayManager()->getCurrentDisplayIndex(), 0);
    EXPECT_NE(hand->getDisplayRenderNode(), nullptr);
    // With no key frame to choose a display, the bone starts at index -1, which stands for nothing
    // shown, and has no render node.
    EXPECT_EQ(armature->getBone("tail")->getDisplayManager()->getCurrentDisplayIndex(), -1);
    EXPECT_EQ(armature->getBone("tail")->getDisplayRenderNode(), nullptr);
    // The list counts the skins that were built, not those on show: the hidden "tail" has one too.
    EXPECT_EQ(armature->getSkinList().size(), 3);
}

TEST_F(ArmatureNodeTest, SkinsAreDrawnWhereTheBonesPutThem)
{
    defineRig();
    Armature* armature = place("rig", 100, 80);
    std::vector<uint8_t> pixels = drawFrame();
    EXPECT_TRUE(near(at(pixels, 100, 80), 255, 0, 0));
    EXPECT_TRUE(near(at(pixels, 130, 80), 0, 255, 0));
    // This point lies in the gap between the body around x = 100 and the arm around x = 130, so a
    // skin stretched or drawn too far to one side is noticed.
    EXPECT_TRUE(near(at(pixels, 115, 80), 0, 0, 0));

    // Frame 5 of "walk": the body 10 points right, the arm following it and now blue.
    armature->getAnimation()->play("walk");
    armature->getAnimation()->gotoAndPause(5);
    pixels = drawFrame();
    EXPECT_TRUE(near(at(pixels, 110, 80), 255, 0, 0));
    EXPECT_TRUE(near(at(pixels, 104, 80), 255, 0, 0));
    // At x = 96 the body was visible while it stood at 100. Moved to 110 it no longer reaches that
    // far, so red here would mean the old pose was drawn.
    EXPECT_TRUE(near(at(pixels, 96, 80), 0, 0, 0)) << "the body did not leave its set-up place";
    EXPECT_TRUE(near(at(pixels, 140, 80), 0, 0, 255));
    EXPECT_TRUE(near(at(pixels, 125, 80), 0, 0, 0));

    // Frame 2: the body 4 points right, the arm still green.
    armature->getAnimation()->gotoAndPause(2);
    pixels = drawFrame();
    EXPECT_TRUE(near(at(pixels, 97, 80), 255, 0, 0));
    EXPECT_TRUE(near(at(pixels, 134, 80), 0, 255, 0));

    // Moving the armature moves every skin.
    armature->setPosition(60, 40);
    pixels = drawFrame();
    EXPECT_TRUE(near(at(pixels, 64, 40), 255, 0, 0));
    EXPECT_TRUE(near(at(pixels, 94, 40), 0, 255, 0));
}

TEST_F(ArmatureNodeTest, TweenedColourAndOpacityReachTheSkin)
{
    define("tint", {bone("body", "", 0, {"white.png"})}, {movement("fade", 3, false, 0, {{"body", {{0}, {2}}}})});
    MovementBoneData* track = ArmatureDataManager::getInstance()->getAnimationData("tint")->getMovement("fade")
                                  ->getMovementBoneData("body");
    // Both key frames get the same tint, so the tween gives one constant value and the checks
    // don't depend on how far the movement has run. The frames are changed before the armature is
    // created from them.
    for (FrameData* frame : track->frames) {
        frame->useColor = true;
        frame->a = 128;
        frame->r = 255;
        frame->g = 0;
        frame->b = 255;
    }
    Armature* armature = place("tint", 100, 80);
    armature->getAnimation()->play("fade");
    armature->getAnimation()->pause();
    Node* skin = armature->getBone("body")->getDisplayRenderNode();
    ASSERT_NE(skin, nullptr);
    // Neither update() nor a draw has been called yet: building the armature and starting the
    // movement must be enough to tint the skin.
    EXPECT_EQ(skin->getColor(), Color3B(255, 0, 255));
    EXPECT_EQ(skin->getOpacity(), 128);
    const std::vector<uint8_t> pixels = drawFrame();
    // White tinted (255, 0, 255) at opacity 128 over black gives 255 * 128 / 255 = 128 in red and
    // blue and 0 in green.
    EXPECT_TRUE(near(at(pixels, 100, 80), 128, 0, 128)) << int(at(pixels, 100, 80)[0]);

    // The armature's own colour multiplies in through the cascade.
    armature->setColor(Color3B(0, 255, 255));
    // Channel by channel, the tint (255, 0, 255) times the armature's (0, 255, 255) leaves red 0,
    // green 0 and blue 255.
    EXPECT_EQ(skin->getColor(), Color3B(0, 0, 255));
}

TEST_F(ArmatureNodeTest, ArmaturesOfOneSheetDrawInOneCall)
{
    defineRig();
    for (int i = 0; i < 5; ++i) {
        Armature* armature = place("rig", 20.0f + 30 * i, 20.0f + 25 * i);
        armature->getAnimation()->playWithIndex(0);
    }
    std::vector<uint8_t> pixels = drawFrame();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    for (int i = 0; i < 5; ++i) {
        // The batch count would also be 1 if some armatures drew nothing, so the body of each of
        // the five is looked for as well.
        EXPECT_FALSE(near(at(pixels, 20 + 30 * i + 1, 20 + 25 * i), 0, 0, 0)) << i;
    }

    // A plain sprite of another texture between them splits the run.
    Sprite* other = Sprite::create(writeSquare("yellow.png", 8, 255, 255, 0));
    other->setPosition(5, 150);
    scene->addChild(other);
    // Explicit orders: an armature's visit restarts the arrival counter.
    other->setLocalZOrder(1);
    auto* late = place("rig", 180, 140);
    late->setLocalZOrder(2);
    pixels = drawFrame();
    EXPECT_TRUE(near(at(pixels, 5, 150), 255, 255, 0));
    EXPECT_TRUE(near(at(pixels, 180, 140), 255, 0, 0));
    // The three batches are the five armatures at order 0, the yellow sprite at order 1 and the
    // late armature at order 2. The late one uses the same sheet as the first five, but joining
    // their batch would draw it before the sprite and break the order.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 3);
}

TEST_F(ArmatureNodeTest, BatchNodeGroupsRunsOfArmatures)
{
    defineRig();
    BatchNode* batch = BatchNode::create();
    scene->addChild(batch);
    Armature* a = Armature::create("rig");
    Armature* b = Armature::create("rig");
    Armature* c = Armature::create("rig");
    // The batch node holds the child, and the test still reads c after removeChild(), so it needs
    // a reference of its own. The release at the end pairs with this.
    c->retain();
    a->setPosition(20, 20);
    b->setPosition(20, 60);
    c->setPosition(20, 140);
    Sprite* sprite = Sprite::create(writeSquare("yellow.png", 8, 255, 255, 0));
    sprite->setPosition(20, 100);
    batch->addChild(a);
    batch->addChild(b);
    // The sprite is not an armature, so it ends the run of a and b, and c starts a second group
    // after it.
    batch->addChild(sprite);
    batch->addChild(c);
    EXPECT_EQ(a->getBatchNode(), batch);
    // Both groups draw: a second run must not take over the first one's queue.
    const std::vector<uint8_t> pixels = drawFrame();
    EXPECT_TRUE(near(at(pixels, 20, 20), 255, 0, 0));
    EXPECT_TRUE(near(at(pixels, 20, 60), 255, 0, 0));
    EXPECT_TRUE(near(at(pixels, 20, 100), 255, 255, 0));
    EXPECT_TRUE(near(at(pixels, 20, 140), 255, 0, 0));
    EXPECT_TRUE(near(at(pixels, 50, 140), 0, 255, 0));
    batch->removeChild(c, true);
    // The armature must drop its link to the batch node when it leaves; otherwise it would go on
    // naming a node it no longer belongs to.
    EXPECT_EQ(c->getBatchNode(), nullptr);
    const std::vector<uint8_t> after = drawFrame();
    EXPECT_TRUE(near(at(after, 20, 140), 0, 0, 0));
    EXPECT_TRUE(near(at(after, 20, 20), 255, 0, 0));
    c->release();
}

TEST_F(ArmatureNodeTest, OffsetAndAnchorFollowTheDisplays)
{
    // A 16-point skin scaled to 100 × 100 and lifted 30 points spans (-50, -20) to (50, 80).
    BoneData* body = bone("body", "", 0, {"white.png"});
    auto* display = static_cast<SpriteDisplayData*>(body->getDisplayData(0));
    display->skinData.y = 30;
    // 16 points times 100 / 16 = 6.25 gives 100. Centred on y = 30, the skin runs from 30 - 50 =
    // -20 to 30 + 50 = 80.
    display->skinData.scaleX = display->skinData.scaleY = 100.0f / 16.0f;
    define("box", {body}, {movement("idle", 2, true, 0, {{"body", {{0}}}})});
    Armature* armature = Armature::create("box");
    EXPECT_NEAR(armature->getContentSize().width, 100, 1e-3);
    EXPECT_NEAR(armature->getContentSize().height, 100, 1e-3);
    // The offset is the distance from the lower left corner of the bounds to the armature's
    // origin: 0 - (-50) = 50 across and 0 - (-20) = 20 up. Divided by the size of 100 it gives the
    // anchor (0.5, 0.2), which keeps the origin at the node's position.
    EXPECT_NEAR(armature->getOffsetPoint().x, 50, 1e-3);
    EXPECT_NEAR(armature->getOffsetPoint().y, 20, 1e-3);
    EXPECT_NEAR(armature->getAnchorPoint().x, 0.5, 1e-5);
    EXPECT_NEAR(armature->getAnchorPoint().y, 0.2, 1e-5);
    EXPECT_NEAR(armature->getAnchorPointInPoints().x, 50, 1e-3);
    EXPECT_NEAR(armature->getAnchorPointInPoints().y, 20, 1e-3);

    // Computing the transform and then updating settles the dirty flag, so if it is set later, the
    // anchor change is the cause. The transform is asked for again after each setAnchorPoint() and
    // before the flag is read.
    armature->getNodeToParentTransform();
    armature->update(0);
    EXPECT_FALSE(armature->getArmatureTransformDirty());
    armature->setAnchorPoint(armature->getAnchorPoint());
    armature->getNodeToParentTransform();
    EXPECT_FALSE(armature->getArmatureTransformDirty()) << "the same anchor dirtied the transform";
    armature->setAnchorPoint(Vec2(0, 0));
    armature->getNodeToParentTransform();
    EXPECT_TRUE(armature->getArmatureTransformDirty());
}

TEST_F(ArmatureNodeTest, PoseByDataVersionAndNoDriftWhenDirtiedWithoutATween)
{
    for (float version : {0.2f, 0.3f}) {
        define("v", {bone("body", "", 0, {"red.png"}, 10, 0), bone("arm", "body", 0, {"green.png"}, 4, 0)}, {},
               version);
        Armature* armature = Armature::create("v");
        Bone* body = armature->getBone("body");
        body->getTweenData()->x = 5;
        body->setPosition(1, 0);
        body->setTransformDirty(true);
        armature->update(0);
        // From version 0.3 on, the bone data's own x is added to the pose: 10 from the data + 5
        // from the tween + 1 from the bone's position = 16. Below 0.3 the data's 10 is left out,
        // which gives 5 + 1 = 6.
        EXPECT_FLOAT_EQ(body->getWorldInfo()->x, version >= 0.3f ? 16 : 6) << version;

        // The arm is dirtied by its parent every frame while no tween writes its pose.
        Bone* arm = armature->getBone("arm");
        const float first = arm->getWorldInfo()->x;
        // If the world pose were built on top of the previous result, the arm would move further
        // at each of these passes. It has to be worked out afresh from values that the update
        // leaves alone.
        for (int i = 0; i < 3; ++i) {
            body->setTransformDirty(true);
            armature->update(0);
        }
        EXPECT_FLOAT_EQ(arm->getWorldInfo()->x, first) << version;
    }
}

TEST_F(ArmatureNodeTest, BoneTreeEditing)
{
    define("tree", {bone("a", "", 0, {"red.png"}), bone("b", "a", 0, {"green.png"}), bone("c", "b", 0, {"blue.png"})},
           {});
    Armature* armature = Armature::create("tree");
    Bone* a = armature->getBone("a");
    Bone* b = armature->getBone("b");
    Bone* c = armature->getBone("c");

    // Taken from its parent without a new one, a bone becomes a top bone and keeps updating.
    armature->changeBoneParent(c, "");
    EXPECT_EQ(c->getParentBone(), nullptr);
    EXPECT_TRUE(armature->getTopBones().contains(c));
    armature->changeBoneParent(c, "a");
    EXPECT_EQ(c->getParentBone(), a);
    EXPECT_FALSE(armature->getTopBones().contains(c));

    // Adopting a child of another parent is refused; of the same parent changes nothing.
    b->addChildBone(c);
    EXPECT_EQ(c->getParentBone(), a);
    a->addChildBone(c);
    // The two children are b and c. A third entry would mean that c had been added twice.
    EXPECT_EQ(a->getChildrenBone().size(), 2);

    Bone* extra = Bone::create("extra");
    armature->addBone(extra, "b");
    EXPECT_EQ(extra->getParentBone(), b);
    armature->addBone(extra, "");
    armature->removeBone(b, true);
    EXPECT_EQ(armature->getBone("b"), nullptr);
    EXPECT_EQ(extra->getParentBone(), nullptr);
    // Four bones were added and b alone has left. The recursive removal cuts the link between b
    // and "extra", but "extra" stays in the armature, now without a parent.
    EXPECT_EQ(armature->getChildrenCount(), 3);

    armature->addBone(nullptr, "");
    armature->removeBone(nullptr, false);
    armature->changeBoneParent(nullptr, "a");
    // In order, these answer the second addBone() of "extra", then addBone(), removeBone() and
    // changeBoneParent() with a null bone. Each of these calls must report the problem and return
    // without touching the tree.
    const std::vector<std::string> expected = {"bone already added. It can't be added again",
                                               "Argument must be non-nil",
                                               "bone must be added to the bone dictionary!",
                                               "bone must be added to the bone dictionary!"};
    std::vector<std::string> seen;
    // Other messages may be in the list too, so it is narrowed to the wording of the bone tree
    // before the order is compared.
    for (const std::string& message : asserts()) {
        if (message.find("bone") != std::string::npos || message.find("Argument") != std::string::npos
            || message.find("added") != std::string::npos) {
            seen.push_back(message);
        }
    }
    // This stops the test when nothing was logged, since front() and begin() + 1 below need at
    // least one element.
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen.front(), "child already added. It can't be added again");
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.end()), expected);

    Bone* loose = Bone::create();
    EXPECT_EQ(loose->getName(), "");
    loose->setBoneData(nullptr);
    EXPECT_EQ(asserts().back(), "_boneData must not be nullptr");
}

TEST_F(ArmatureNodeTest, BadDataBuildsNothing)
{
    // An unknown name still gives an armature, one without bones. Callers can't tell a missing
    // name from a null result; the log carries that news.
    Armature* missing = Armature::create("nothing");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->getBoneDic().empty());
    const std::vector<std::string>& log = asserts();
    // The size is checked first because size() - 2 would wrap around on a shorter list.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "AnimationData not exist! ");
    EXPECT_EQ(log.back(), "Armature::init: no armature data is loaded under that name");

    // An uncached frame shows nothing; a nested armature naming its own outer armature is
    // not built.
    BoneData* ghost = bone("ghost", "", 0, {"nowhere.png"});
    BoneData* self = bone("self", "", 0, {});
    auto* nested = ArmatureDisplayData::create();
    // The slot names the armature it is part of. Building it would need another "loop" inside, and
    // so on without end.
    nested->displayName = "loop";
    self->addDisplayData(nested);
    define("loop", {ghost, self}, {movement("idle", 2, true, 0, {{"ghost", {{0}}}, {"self", {{0}}}})});
    Armature* armature = Armature::create("loop");
    ASSERT_NE(armature, nullptr);
    EXPECT_EQ(armature->getBone("ghost")->getDisplayRenderNode(), nullptr);
    EXPECT_EQ(armature->getBone("self")->getDisplayRenderNode(), nullptr);
    // Both bones have tracks but no render node, so playing and updating must get past a null
    // display. No check follows; reaching the end is the result.
    armature->getAnimation()->play("idle");
    armature->update(kFrame);
}

TEST_F(ArmatureNodeTest, NestedArmatureFollowsItsBoneAndIsDrawn)
{
    defineRig("inner");
    BoneData* holder = bone("holder", "", 0, {}, 20, 0);
    auto* nested = ArmatureDisplayData::create();
    nested->displayName = "inner";
    holder->addDisplayData(nested);
    define("outer", {holder}, {movement("idle", 2, true, 0, {{"holder", {{0}}}})});
    Armature* outer = place("outer", 60, 80);
    Bone* bone = outer->getBone("holder");
    ASSERT_EQ(bone->getDisplayRenderNodeType(), DISPLAY_ARMATURE);
    auto* inner = static_cast<Armature*>(bone->getDisplayRenderNode());
    EXPECT_EQ(bone->getChildArmature(), inner);
    EXPECT_EQ(inner->getParentBone(), bone);
    const std::vector<uint8_t> pixels = drawFrame();
    // The holder sits at 60 + 20 = 80, where the inner body is drawn. The inner arm is 30 points
    // further on, at 110.
    EXPECT_TRUE(near(at(pixels, 80, 80), 255, 0, 0));
    EXPECT_TRUE(near(at(pixels, 110, 80), 0, 255, 0));

    // Index -1 hides the nested armature without removing it from its slot. The links in both
    // directions must be cleared, and "inner" is still there to be asked.
    bone->changeDisplayWithIndex(-1, false);
    EXPECT_EQ(bone->getChildArmature(), nullptr);
    EXPECT_EQ(inner->getParentBone(), nullptr);
}

TEST_F(ArmatureNodeTest, HitTestsTestTheSkins)
{
    define("hit", {bone("under", "", 0, {"red.png"}), bone("over", "", 1, {"green.png"}, 8, 0)},
           {movement("idle", 2, true, 0, {{"under", {{0}}}, {"over", {{0}}}})});
    Armature* armature = place("hit", 100, 80);
    // Drawing first brings the skins' transforms up to date with the placed armature, and the hit
    // tests depend on those.
    drawFrame();
    EXPECT_EQ(armature->getBoneAtPoint(94, 80), armature->getBone("under"));
    // The 16-point squares are centred on 100 and 108, so they cover 92 to 108 and 100 to 116.
    // Both contain 104, and the one on top wins; 94 lies in "under" alone and 114 in "over" alone.
    EXPECT_EQ(armature->getBoneAtPoint(104, 80), armature->getBone("over"));
    EXPECT_EQ(armature->getBoneAtPoint(114, 80), armature->getBone("over"));
    EXPECT_EQ(armature->getBoneAtPoint(140, 80), nullptr);
}

TEST_F(ArmatureNodeTest, CollidersFollowTheirSlot)
{
    auto* texture = TextureData::create();
    texture->name = "white";
    auto* contour = ContourData::create();
    for (const Vec2& v : {Vec2(0, 0), Vec2(16, 0), Vec2(16, 16), Vec2(0, 16)}) {
        contour->addVertex(v);
    }
    texture->addContourData(contour);
    // The entry is named after the picture without its extension, and it must be registered before
    // the armature is created, since the detector is made from these contours. A picture without
    // an entry gets no detector.
    ArmatureDataManager::getInstance()->addTextureData("white", texture);
    define("col", {bone("body", "", 0, {"white.png", "red.png"}, 10, 5)},
           {movement("idle", 2, true, 0, {{"body", {{0}}}})});
    Armature* armature = Armature::create("col");
    Bone* body = armature->getBone("body");
    ColliderDetector* detector = body->getColliderDetector();
    ASSERT_NE(detector, nullptr);
    ASSERT_EQ(detector->getColliderBodyList().size(), 1);
    const std::vector<Vec2>& vertices = detector->getColliderBodyList().at(0)->getCalculatedVertexList();
    ASSERT_EQ(vertices.size(), 4u);
    // Contours are given about the skin's anchor, which sits on the bone.
    EXPECT_NEAR(vertices[0].x, 10, 1e-3);
    EXPECT_NEAR(vertices[0].y, 5, 1e-3);
    EXPECT_NEAR(vertices[2].x, 26, 1e-3);
    EXPECT_NEAR(vertices[2].y, 21, 1e-3);

    // Another slot switches the detector off: it keeps its last vertices.
    body->changeDisplayWithIndex(1, false);
    EXPECT_EQ(body->getColliderDetector(), nullptr);
    EXPECT_FALSE(detector->getActive());
    // Had the detector still been following the bone, this move would carry its vertices along.
    body->setPosition(100, 0);
    body->setTransformDirty(true);
    armature->update(0);
    EXPECT_NEAR(vertices[0].x, 10, 1e-3);

    ColliderDetector* fresh = ColliderDetector::create();
    fresh->addContourData(contour);
    // Vertex 3 of the contour is (0, 16), so (0, 0) shows that it hasn't been calculated yet. The
    // detector was not activated, and updateTransform() must therefore leave it as it is, even
    // with the identity matrix.
    EXPECT_EQ(fresh->getColliderBodyList().at(0)->getCalculatedVertexList()[3], Vec2(0, 0));
    fresh->updateTransform(Mat4::IDENTITY);
    EXPECT_EQ(fresh->getColliderBodyList().at(0)->getCalculatedVertexList()[3], Vec2(0, 0));
}

// A detector held past its bone (kept by a caller and handed to a display of its own) names
// the bone while it lives and nothing once it is gone, removed from its armature or gone
// with the armature.
TEST_F(ArmatureNodeTest, ADetectorHeldPastItsBoneForgetsIt)
{
    auto* texture = TextureData::create();
    texture->name = "white";
    auto* contour = ContourData::create();
    for (const Vec2& v : {Vec2(0, 0), Vec2(16, 0), Vec2(16, 16)}) {
        contour->addVertex(v);
    }
    texture->addContourData(contour);
    ArmatureDataManager::getInstance()->addTextureData("white", texture);
    define("held", {bone("body", "", 0, {"white.png"}), bone("arm", "", 1, {"red.png"})},
           {movement("idle", 2, true, 0, {{"body", {{0}}}, {"arm", {{0}}}})});

    for (const bool removedAlone : {true, false}) {
        SCOPED_TRACE(removedAlone ? "removed from its armature" : "gone with its armature");
        Armature* armature = Armature::create("held");
        ASSERT_NE(armature, nullptr);
        // The pool is emptied below, which would otherwise destroy the armature before the test is
        // done with it.
        armature->retain();
        Bone* body = armature->getBone("body");
        ColliderDetector* detector = body->getColliderDetector();
        ASSERT_NE(detector, nullptr);
        EXPECT_EQ(detector->getBone(), body);
        detector->retain();
        DecorativeDisplay* other = DecorativeDisplay::create();
        other->retain();
        // The detector now belongs to a second display as well, which has no bone, so its link to
        // the body can't be cleared just by its own destruction.
        other->setColliderDetector(detector);
        // Only the armature and the caller hold anything from here on.
        PoolManager::getInstance()->getCurrentPool()->clear();

        if (removedAlone) {
            armature->removeBone(body, true);
        } else {
            armature->release();
            // The null pointer also tells the end of the loop that there is no armature left to
            // look at or release.
            armature = nullptr;
        }
        Bone* named = detector->getBone();
        EXPECT_EQ(named, nullptr);
        // A stale pointer has already failed the check above; reading the name through it also
        // makes a memory checker report the access.
        if (named) {
            EXPECT_EQ(named->getName(), "body");
        }
        // Still a detector: it follows whatever transform it is given.
        detector->setActive(true);
        detector->updateTransform(Mat4::IDENTITY);
        EXPECT_EQ(detector->getColliderBodyList().at(0)->getCalculatedVertexList()[1], Vec2(16, 0));

        other->release();
        detector->release();
        if (armature) {
            EXPECT_EQ(armature->getBone("arm")->getColliderDetector(), nullptr);
            armature->release();
        }
    }
}

TEST_F(ArmatureNodeTest, DisplaySlots)
{
    define("slots", {bone("body", "", 0, {"red.png", "green.png", "blue.png"})}, {});
    Armature* armature = Armature::create("slots");
    Bone* body = armature->getBone("body");
    DisplayManager* manager = body->getDisplayManager();
    EXPECT_EQ(manager->getDecorativeDisplayList().size(), 3);
    EXPECT_EQ(manager->getCurrentDisplayIndex(), -1);
    EXPECT_EQ(manager->getDisplayRenderNode(), nullptr);
    manager->setVisible(false);
    // With no node on show there is nothing to hide, so the call is ignored and the flag stays
    // true.
    EXPECT_TRUE(manager->isVisible());

    body->changeDisplayWithName("green.png", true);
    EXPECT_EQ(manager->getCurrentDisplayIndex(), 1);
    EXPECT_TRUE(manager->isForceChangeDisplay());
    body->changeDisplayWithIndex(1, false);
    // The index was already 1, yet the force flag has to follow the latest call.
    EXPECT_FALSE(manager->isForceChangeDisplay());
    body->changeDisplayWithName("nothing", false);
    EXPECT_EQ(manager->getCurrentDisplayIndex(), 1);

    // Replacing the shown slot shows the new node at once; a skin added to an empty slot
    // takes the nearest earlier sprite slot's offset.
    auto* sprite = static_cast<SpriteDisplayData*>(manager->getDecorativeDisplayByIndex(2)->getDisplayData());
    sprite->skinData.x = 7;
    sprite->skinData.skewX = 0.5f;
    Skin* skin = Skin::createWithSpriteFrameName("white.png");
    // Slot 3 is one past the last, so the list grows to four. The nearest earlier sprite slot is
    // 2, the one changed just above.
    body->addDisplay(skin, 3);
    EXPECT_FLOAT_EQ(skin->getSkinData().x, 7);
    // Skew is kept in radians in the data and in degrees on the node: 0.5 * 180 / pi = 28.64789.
    EXPECT_NEAR(skin->getRotationSkewX(), 28.64789, 1e-4);
    Skin* replacement = Skin::createWithSpriteFrameName("blue.png");
    body->addDisplay(replacement, 1);
    EXPECT_EQ(body->getDisplayRenderNode(), replacement);
    body->removeDisplay(1);
    EXPECT_EQ(body->getDisplayRenderNode(), nullptr);
    EXPECT_EQ(manager->getCurrentDisplayIndex(), -1);
    // Three slots, plus the one added at index 3, minus the one removed. Since the removed slot
    // was on show, the index went back to -1 instead of sliding on to the next slot.
    EXPECT_EQ(manager->getDecorativeDisplayList().size(), 3);

    auto* kind = DisplayData::create();
    // The value matches none of the display kinds, so a slot is appended but its node stays null.
    kind->displayType = 7;
    body->addDisplay(kind, -1);
    EXPECT_EQ(manager->getDecorativeDisplayList().back()->getDisplay(), nullptr);
}

TEST_F(ArmatureNodeTest, ParticleAndPlainNodeDisplays)
{
    define("fx", {bone("body", "", 0, {"red.png"}, 30, 10)}, {});
    Armature* armature = place("fx", 100, 80);
    Bone* body = armature->getBone("body");
    ParticleSystemQuad* particle = ParticleSystemQuad::createWithTotalParticles(5);
    // The test looks at the particle system after the armature is gone, so it holds its own
    // reference until the end.
    particle->retain();
    body->addDisplay(particle, 1);
    body->changeDisplayWithIndex(1, false);
    EXPECT_EQ(body->getDisplayRenderNodeType(), DISPLAY_PARTICLE);
    EXPECT_EQ(particle->getParent(), armature);
    // The armature names itself the particle system's parent without listing it as a child. Code
    // that walks the children won't find it, and the armature must undo the link itself.
    EXPECT_FALSE(armature->getChildren().contains(particle));
    body->setTransformDirty(true);
    armature->update(kFrame);
    EXPECT_FLOAT_EQ(particle->getPositionX(), 30);
    EXPECT_FLOAT_EQ(particle->getPositionY(), 10);

    Node* plain = Node::create();
    body->addDisplay(plain, 2);
    body->changeDisplayWithIndex(2, false);
    EXPECT_EQ(body->getDisplayRenderNodeType(), DISPLAY_NONE);
    body->setTransformDirty(true);
    armature->update(kFrame);
    // Element 12 of the column-major matrix is the x translation. A plain node is reported as
    // DISPLAY_NONE but still gets the bone's transform.
    EXPECT_FLOAT_EQ(plain->getNodeToParentTransform().m[12], 30);
    std::vector<uint8_t> pixels = drawFrame();
    // The bone is at (100 + 30, 80 + 10). Neither the red skin of slot 0 nor the particles of slot
    // 1 may still be drawn there once slot 2 is selected.
    EXPECT_TRUE(near(at(pixels, 130, 90), 0, 0, 0));
    armature->drawContour();

    // The particle system outlives the armature that named itself its parent.
    armature->removeFromParent();
    drawFrame();
    // The parent link doesn't keep the armature alive, so it has to be cleared when the armature
    // goes, or it would point at freed memory.
    EXPECT_EQ(particle->getParent(), nullptr);
    particle->release();
}

TEST_F(ArmatureNodeTest, ArmatureOutlivesItsDataEntry)
{
    defineRig("inner");
    BoneData* holder = bone("holder", "", 0, {});
    auto* nested = ArmatureDisplayData::create();
    nested->displayName = "inner";
    holder->addDisplayData(nested);
    define("outer", {holder}, {movement("idle", 20, true, 0, {{"holder", {{0}, {19}}}})});
    Armature* outer = place("outer", 60, 80);
    outer->getAnimation()->play("idle");
    // The file is unloaded while the armature still shows it.
    ArmatureDataManager::destroyInstance();
    drawFrame();
    drawFrame();
    outer->removeFromParent();
    drawFrame();
}

TEST_F(ArmatureNodeTest, NestedArmaturesAreBuiltWhenShownAndBoundedPerArmature)
{
    // Levels L0 .. L6, each with six bones whose first key frame shows the next level: the
    // 6 + 36 + ... + 6^6 armatures asked for stop at the bound, logged once.
    constexpr int kDepth = 6;
    for (int level = 0; level <= kDepth; ++level) {
        const std::string name = "L" + std::to_string(level);
        auto* armature = ArmatureData::create();
        armature->name = name;
        armature->dataVersion = 0.3f;
        std::vector<Track> tracks;
        for (int i = 0; i < 6; ++i) {
            BoneData* data = bone("b" + std::to_string(i), "", 0, {});
            // Levels 0 to 5 point one level down; level 6 shows a plain sprite, which ends the
            // chain. Unbounded, that would be 6 + 36 + 216 + 1296 + 7776 + 46656 = 55986 nested
            // armatures.
            if (level < kDepth) {
                auto* nested = ArmatureDisplayData::create();
                nested->displayName = "L" + std::to_string(level + 1);
                data->addDisplayData(nested);
            } else {
                auto* sprite = SpriteDisplayData::create();
                sprite->displayName = "red.png";
                data->addDisplayData(sprite);
            }
            armature->addBoneData(data);
            tracks.push_back({"b" + std::to_string(i), {{0}}});
        }
        auto* animation = AnimationData::create();
        animation->name = name;
        animation->addMovement(movement("show", 2, true, 0, tracks));
        ArmatureDataManager::getInstance()->addArmatureData(name, armature);
        ArmatureDataManager::getInstance()->addAnimationData(name, animation);
    }
    std::vector<std::string> lines;
    // The sink writes into a local vector, so it is taken off again right after create(). What it
    // caught therefore comes from building the armature, not from later calls.
    setLogSink([&lines](const char* line) { lines.emplace_back(line); });
    Armature* top = Armature::create("L0");
    setLogSink(nullptr);
    std::function<int(Armature*)> built = [&](Armature* armature) {
        int count = 0;
        for (auto& entry : armature->getBoneDic()) {
            for (DecorativeDisplay* slot : entry.second->getDisplayManager()->getDecorativeDisplayList()) {
                // A slot that was refused holds no armature and a sprite slot fails the cast, so
                // neither is counted. Each one found adds itself and whatever was built inside it.
                if (auto* nested = dynamic_cast<Armature*>(slot->getDisplay())) {
                    count += 1 + built(nested);
                }
            }
        }
        return count;
    };
    // The limit covers the whole tree under the top armature. If each nested armature had an
    // allowance of its own, the total would go past it.
    EXPECT_EQ(built(top), Armature::kMaxNestedArmatures);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Armature L0: more than 1024 nested armatures; the others are not built\n"),
              1);
}

} // namespace lyra::test
