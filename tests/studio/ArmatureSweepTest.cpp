// The armature's frame walk keeps its tweens' clocks side by side and takes the common steps
// there, builds world transforms and skin transforms from their 2D terms only, reuses the sines
// of unchanged skews and looks for collision detectors only when one exists. These cases step
// armatures through a script of changes that leave or re-enter those paths (key frames with
// events, curves, colours and display switches, bones added, removed and moved to another
// armature mid-play, listeners changing the list being walked, movements that stop or finish
// and frames where nothing moves, then a change) and compare every bone's transforms, pose
// records and clock, every skin's transform, quad and collider, and every event, bit for bit
// (only the sign of a zero may differ), with the record the runtime made of the same script
// before those paths existed: tests/studio/data/armature_sweep.txt. A run with
// LYRA_ARMATURE_SWEEP_OUT set writes what this build produces to that path instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>

#include "base/AutoreleasePool.h"
#include "editor-support/armature/ColliderDetector.h"
#include "editor-support/armature/Skin.h"
#include "studio/ArmatureRecord.h"
#include "studio/ArmatureTestSupport.h"

namespace lyra::test {

using namespace lystudio;

namespace {

struct SweepKey
{
    int index;
    float x = 0;
    float y = 0;
    float skew = 0;
    float scale = 1;
    int display = 0;
    int z = 0;
    int easing = tweenfunc::Linear;
    const char* event = "";
    int alpha = -1;
    bool tweened = true;
};

MovementData* sweepMovement(const std::string& name, int duration, bool loop, int durationTo,
                         const std::vector<std::pair<std::string, std::vector<SweepKey>>>& tracks)
{
    auto* data = MovementData::create();
    data->name = name;
    data->duration = duration;
    data->loop = loop;
    data->durationTo = durationTo;
    for (const auto& [bone, keys] : tracks) {
        auto* track = MovementBoneData::create();
        track->name = bone;
        track->duration = static_cast<float>(duration);
        for (const SweepKey& key : keys) {
            auto* frame = FrameData::create();
            frame->frameIndex = key.index;
            frame->x = key.x;
            frame->y = key.y;
            frame->skewX = key.skew;
            frame->skewY = key.index % 2 == 0 ? -key.skew : key.skew * 0.5f;
            frame->scaleX = key.scale;
            frame->scaleY = 2.0f - key.scale;
            frame->displayIndex = key.display;
            frame->zOrder = key.z;
            frame->easing = key.easing;
            frame->eventName = key.event;
            frame->tweened = key.tweened;
            if (key.alpha >= 0) {
                frame->useColor = true;
                frame->a = key.alpha;
                frame->r = 255 - key.alpha / 2;
            }
            track->addFrameData(frame);
        }
        data->addMovementBoneData(track);
    }
    return data;
}

std::string hex(float value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}

} // namespace

class ArmatureSweepTest : public ArmatureTest
{
protected:
    std::vector<std::string> lines;

    static void defineAll()
    {
        // "white" has a collision contour: its skins carry a detector.
        auto* white = TextureData::create();
        white->name = "white";
        white->pivotX = 0.25f;
        white->pivotY = 0.75f;
        auto* contour = ContourData::create();
        for (const Vec2& vertex : {Vec2(-4, -4), Vec2(6, -3), Vec2(5, 7)}) {
            contour->addVertex(vertex);
        }
        white->addContourData(contour);
        ArmatureDataManager::getInstance()->addTextureData("white", white);

        auto* rootBone = bone("root", "", 0, {"red.png"});
        rootBone->skewX = 0.1f;
        rootBone->skewY = 0.1f;
        define("sweep",
               {rootBone, bone("a", "root", 1, {"green.png", "white.png"}, 10, 2),
                bone("b", "a", 2, {"blue.png"}, 8, -3), bone("c", "root", -1, {"white.png", "red.png"}, -9, 4),
                bone("d", "c", 3, {"green.png"}, -5, 5), bone("e", "b", 4, {"red.png"}, 3, 3)},
               {sweepMovement("cycle", 24, true, 0,
                           {{"root", {{0}, {8, 3, 1, 0.2f, 1.1f}, {16, -2, 2, -0.1f}, {23, 0, 0}}},
                            {"a", {{0, 0, 0, 0.3f}, {6, 2, 2, 0.5f, 1, 1}, {12, 0, 4, -0.3f, 0.9f, 1, 5}, {23}}},
                            {"b",
                             {{0, 0, 0, 0, 1, 0, 0, tweenfunc::Quad_EaseIn}, {10, 5, 0, 0.4f, 1, 0, 0, 0, "ping"},
                              {20, 0, 5, 0}}},
                            {"c", {{0, 1, 1, 0, 1, 0, 0, 0, "", 255}, {12, 4, 0, 0.2f, 1, 0, 0, 0, "", 40}, {23}}},
                            {"d", {{0, 0, 0, 0}, {4, 1, 1, 0.1f, 1, 0, 0, 0, "", -1, false}, {15, 2, 2, 0.3f}, {23}}},
                            {"e", {{0, 0, 0, 0.7f}, {11, 0, 0, 0.7f}, {23, 0, 0, 0.7f}}}}),
                sweepMovement("once", 8, false, 2,
                           {{"root", {{0, 0, 0, 0}, {7, 6, -2, 0.6f, 1.2f}}},
                            {"a", {{0, 0, 0, 0, 1, 1}, {7, -3, 3, 0.2f, 1, 1}}},
                            {"b", {{0, 0, 0, 0.1f}, {4, 0, 0, 0.1f, 1, 0, 0, tweenfunc::Sine_EaseInOut}, {7}}}}),
                sweepMovement("hold", 0, false, 0, {{"root", {{0, 2, 2, 0.5f, 1.5f}}}})});

        auto* holderBone = bone("slot", "", 0, {"red.png"}, 4, 4);
        auto* nested = ArmatureDisplayData::create();
        nested->displayName = "sweep";
        holderBone->addDisplayData(nested);
        define("holder", {bone("base", "", 0, {"blue.png"}), holderBone},
               {sweepMovement("show", 12, true, 0,
                           {{"base", {{0, 0, 0, 0.1f}, {11, 4, 4, 0.4f}}},
                            {"slot", {{0, 0, 0, 0, 1, 1}, {6, 3, 3, 0.2f, 1, 1}, {11, 0, 0, 0, 1, 1}}}})});
        // Starts the nested armature's cycle when the slot's key frame is reached.
        ArmatureDataManager::getInstance()
            ->getAnimationData("holder")
            ->getMovement("show")
            ->getMovementBoneData("slot")
            ->getFrameData(0)
            ->movementName = "cycle";
    }

    void recordArmature(int frame, const std::string& path, Armature* armature)
    {
        std::vector<std::string> names;
        for (auto& entry : armature->getBoneDic()) {
            names.push_back(entry.first);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            Bone* bone = armature->getBone(name);
            std::ostringstream line;
            line << frame << ' ' << path << '/' << name << " d" << bone->getDisplayManager()->getCurrentDisplayIndex()
                 << " z" << bone->getLocalZOrder() << " w";
            for (float v : bone->getNodeToArmatureTransform().m) {
                line << ' ' << hex(v);
            }
            for (const char* label : {" i", " t"}) {
                const BaseData* pose = label[1] == 'i' ? bone->getWorldInfo() : bone->getTweenData();
                line << label;
                for (float v : {pose->x, pose->y, pose->scaleX, pose->scaleY, pose->skewX, pose->skewY}) {
                    line << ' ' << hex(v);
                }
            }
            Tween* tween = bone->getTween();
            line << " c " << hex(tween->getCurrentPercent()) << ' ' << tween->isPlaying() << tween->isComplete()
                 << tween->isPause() << ' ' << tween->getRawDuration();
            if (bone->getDisplayRenderNodeType() == DISPLAY_SPRITE) {
                auto* skin = static_cast<Skin*>(bone->getDisplayRenderNode());
                skin->updateTransform();
                line << " s";
                for (float v : skin->getNodeToParentTransform().m) {
                    line << ' ' << hex(v);
                }
                const V3F_C4B_T2F_Quad& quad = skin->getQuad();
                line << " q";
                for (const V3F_C4B_T2F* corner : {&quad.bl, &quad.br, &quad.tl, &quad.tr}) {
                    line << ' ' << hex(corner->vertices.x) << ' ' << hex(corner->vertices.y) << ' '
                         << hex(corner->vertices.z);
                }
                line << " o" << static_cast<int>(skin->getDisplayedOpacity());
            }
            if (ColliderDetector* detector = bone->getColliderDetector()) {
                line << " k";
                for (ColliderBody* body : detector->getColliderBodyList()) {
                    for (const Vec2& vertex : body->getCalculatedVertexList()) {
                        line << ' ' << hex(vertex.x) << ' ' << hex(vertex.y);
                    }
                }
            }
            lines.push_back(line.str());
            if (bone->getDisplayRenderNodeType() == DISPLAY_ARMATURE) {
                recordArmature(frame, path + "/" + name, static_cast<Armature*>(bone->getDisplayRenderNode()));
            }
        }
    }
};

TEST_F(ArmatureSweepTest, EveryBoneSkinColliderAndClockMatchesTheRecordBitForBit)
{
    defineAll();
    int frame = 0;
    Armature* runner = Armature::create("sweep");
    Armature* quick = Armature::create("sweep");
    Armature* finisher = Armature::create("sweep");
    Armature* idle = Armature::create("sweep");
    Armature* holder = Armature::create("holder");
    const std::vector<std::pair<std::string, Armature*>> armatures = {
        {"runner", runner}, {"quick", quick}, {"finisher", finisher}, {"idle", idle}, {"holder", holder}};
    for (auto& [label, armature] : armatures) {
        ASSERT_NE(armature, nullptr);
        scene->addChild(armature);
        armature->getAnimation()->setMovementEventCallFunc(
            [this, label = label, &frame](Armature*, MovementEventType type, const std::string& id) {
                lines.push_back(std::to_string(frame) + ' ' + label + " movement " + std::to_string(type) + ' ' + id);
            });
    }
    // The runner's listener changes the tween list it is called from: at the first "ping" from
    // frame 40 it takes a bone out of the armature, at the next it starts the movement again.
    int pings = 0;
    runner->getAnimation()->setFrameEventCallFunc([&](Bone* bone, const std::string& name, int origin, int current) {
        lines.push_back(std::to_string(frame) + " runner frame " + bone->getName() + ' ' + name + ' '
                        + std::to_string(origin) + ' ' + std::to_string(current));
        if (frame < 40) {
            return;
        }
        ++pings;
        if (pings == 1 && runner->getBone("c")) {
            runner->removeBone(runner->getBone("c"), false);
        } else if (pings == 2) {
            runner->getAnimation()->play("cycle");
        }
    });
    auto extraBone = [](const std::string& name) {
        Bone* bone = Bone::create(name);
        auto* display = SpriteDisplayData::create();
        display->displayName = "white.png";
        bone->addDisplay(display, 0);
        bone->changeDisplayWithIndex(0, true);
        return bone;
    };
    Bone* travelling = nullptr;

    const std::vector<std::pair<int, std::function<void()>>> script = {
        {0, [&] { runner->getAnimation()->play("cycle"); }},
        {0, [&] { quick->getAnimation()->play("cycle"); }},
        {0, [&] { quick->getAnimation()->setSpeedScale(1.5f); }},
        {0, [&] { finisher->getAnimation()->play("once"); }},
        {0, [&] { holder->getAnimation()->play("show"); }},
        {5, [&] { runner->getBone("c")->changeDisplayWithIndex(1, true); }},
        {7, [&] { idle->getBone("a")->changeDisplayWithIndex(1, true); }},
        {9, [&] { runner->addBone(extraBone("extra"), "a"); }},
        {9, [&] { quick->addBone(extraBone("rover"), "c"); }},
        {11, [&] { runner->getBone("c")->changeDisplayWithIndex(0, false); }},
        {12, [&] { runner->removeBone(runner->getBone("d"), false); }},
        {14, [&] { quick->getAnimation()->pause(); }},
        {18, [&] { quick->getAnimation()->resume(); }},
        {20, [&] { runner->getAnimation()->play("once"); }},
        {22, [&] { finisher->setPosition(4, 5); }},
        {24, [&] { finisher->getBone("a")->setTransformDirty(true); }},
        {26, [&] { finisher->getBone("root")->setRotation(20); }},
        {27, [&] { finisher->getBone("root")->setTransformDirty(true); }},
        {28, [&] { runner->getAnimation()->play("cycle", 4); }},
        {30, [&] { quick->getAnimation()->gotoAndPlay(7); }},
        // A skew that turns about one axis only, the other standing.
        {30, [&] { finisher->getBone("root")->setSkewY(12); }},
        {31, [&] { finisher->getBone("root")->setTransformDirty(true); }},
        {32, [&] { idle->setRotation(30); }},
        // A moved bone's collider finds the turned armature midway: the clean bones after it
        // follow the armature.
        {34, [&] { idle->getBone("a")->setTransformDirty(true); }},
        {34, [&] { quick->getAnimation()->setSpeedScale(0.5f); }},
        {36,
         [&] {
             travelling = quick->getBone("rover");
             travelling->retain();
             quick->removeBone(travelling, false);
             idle->addBone(travelling, "b");
             travelling->release();
         }},
        {38, [&] { idle->getAnimation()->play("cycle"); }},
        {44, [&] { quick->getAnimation()->stop(); }},
        {46, [&] { finisher->getAnimation()->play("hold"); }},
        {50, [&] { quick->getAnimation()->play("cycle", 3); }},
        {52, [&] { idle->getBone("e")->setScale(1.5f); }},
        {53, [&] { idle->getBone("e")->setTransformDirty(true); }},
        {56, [&] { holder->getAnimation()->gotoAndPause(4); }},
        {60, [&] { holder->getAnimation()->resume(); }},
        // The nested armature stands while the bone showing it moves: its bones follow.
        {62,
         [&] {
             static_cast<Armature*>(holder->getBone("slot")->getDisplayRenderNode())->getAnimation()->pause();
         }},
        // A finished armature's top bone is made a child of another armature's bone as well: both
        // walks take it, the later one keeping its flags.
        {64, [&] { runner->getBone("a")->addChildBone(finisher->getBone("root")); }},
    };
    constexpr int kFrames = 72;
    size_t next = 0;
    for (frame = 0; frame < kFrames; ++frame) {
        while (next < script.size() && script[next].first == frame) {
            script[next].second();
            ++next;
        }
        for (auto& [label, armature] : armatures) {
            armature->update(kFrame);
        }
        for (auto& [label, armature] : armatures) {
            recordArmature(frame, label, armature);
        }
    }
    ASSERT_EQ(next, script.size());
    compareWithRecord(lines, LYRA_ARMATURE_SWEEP, "LYRA_ARMATURE_SWEEP_OUT", 0.0);
}

// A tween whose state lay in its player's slots keeps it when the player goes or lets it go, and
// a bone keeps the transform and flag it had in its armature's frames when it leaves the tree or
// the armature goes.
TEST_F(ArmatureSweepTest, ATweenAndABoneKeepTheirStateWhenTheArmatureLetsThemGo)
{
    defineAll();
    Armature* armature = Armature::create("sweep");
    ASSERT_NE(armature, nullptr);
    armature->retain();
    armature->getAnimation()->play("cycle");
    for (int i = 0; i < 5; ++i) {
        armature->update(kFrame);
    }
    Bone* kept = armature->getBone("a");
    kept->retain();
    Tween* tween = kept->getTween();
    const float percent = tween->getCurrentPercent();
    EXPECT_GT(percent, 0.0f);
    EXPECT_TRUE(tween->isPlaying());

    // Taken out of the list: its clock is its own again, and still where it was.
    armature->getAnimation()->removeTween(tween);
    armature->update(kFrame);
    EXPECT_EQ(tween->getCurrentPercent(), percent);
    tween->update(kFrame);
    EXPECT_GT(tween->getCurrentPercent(), percent);

    // Listed again by the next play, then the armature and its player go first.
    armature->getAnimation()->play("cycle");
    armature->update(kFrame);

    // A bone taken out of the tree (its children with it) is walked no more; what it and its
    // child had stays theirs while the armature walks the rest.
    Bone* child = armature->getBone("b");
    child->retain();
    const Mat4 keptWorld = kept->getNodeToArmatureTransform();
    const Mat4 childWorld = child->getNodeToArmatureTransform();
    armature->getBone("root")->removeChildBone(kept, false);
    for (int i = 0; i < 3; ++i) {
        armature->update(kFrame);
    }
    EXPECT_EQ(kept->getNodeToArmatureTransform(), keptWorld);
    EXPECT_EQ(child->getNodeToArmatureTransform(), childWorld);
    child->setTransformDirty(true);
    EXPECT_TRUE(child->isTransformDirty());

    const float replayed = tween->getCurrentPercent();
    armature->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(tween->getCurrentPercent(), replayed);
    tween->setProcessScale(2.0f);
    EXPECT_EQ(tween->getProcessScale(), 2.0f);
    EXPECT_EQ(kept->getNodeToArmatureTransform(), keptWorld);
    kept->setTransformDirty(false);
    EXPECT_FALSE(kept->isTransformDirty());
    child->release();
    kept->release();
}

} // namespace lyra::test

namespace lyra::test {

// Bones walked by another armature's tree while they still belong to their own (a bone taken
// out of its armature keeps its children, then joins another armature's bone): when their own
// armature moves, their colliders follow it as the full update has them, though they stand still.
TEST_F(ArmatureSweepTest, ABoneWalkedByAnotherArmatureFollowsItsOwnArmatureMoving)
{
    defineAll();
    Armature* own = Armature::create("sweep");
    Armature* host = Armature::create("sweep");
    ASSERT_NE(own, nullptr);
    ASSERT_NE(host, nullptr);
    Bone* root = own->getBone("root");
    root->retain();
    own->removeBone(root, false);
    host->getBone("a")->addChildBone(root);
    root->release();
    Bone* walked = own->getBone("c");
    ASSERT_NE(walked, nullptr);
    ASSERT_EQ(walked->getArmature(), own);
    ASSERT_NE(walked->getColliderDetector(), nullptr);
    auto vertices = [&] {
        std::vector<Vec2> out;
        for (ColliderBody* body : walked->getColliderDetector()->getColliderBodyList()) {
            for (const Vec2& vertex : body->getCalculatedVertexList()) {
                out.push_back(vertex);
            }
        }
        return out;
    };
    for (int i = 0; i < 3; ++i) {
        host->update(kFrame);
        own->update(kFrame);
    }
    // Moved, then drawn (which reads the armature's transform), then updated with every bone
    // still, the host first (its walk sees the move before the own armature's update is over): what the collider holds is compared with what a forced update of the bone gives.
    const std::vector<std::pair<const char*, std::function<void()>>> moves = {
        {"position", [&] { own->setPosition(30, -12); }},
        {"rotation", [&] { own->setRotation(35); }},
        {"scale", [&] { own->setScale(1.5f); }},
    };
    for (const auto& [what, move] : moves) {
        move();
        own->getNodeToParentTransform();
        host->update(kFrame);
        own->update(kFrame);
        const std::vector<Vec2> followed = vertices();
        walked->setTransformDirty(true);
        host->update(kFrame);
        own->update(kFrame);
        const std::vector<Vec2> forced = vertices();
        ASSERT_EQ(followed.size(), forced.size()) << what;
        ASSERT_FALSE(forced.empty()) << what;
        for (size_t i = 0; i < forced.size(); ++i) {
            EXPECT_EQ(followed[i], forced[i]) << what << " vertex " << i;
        }
    }
}

} // namespace lyra::test
