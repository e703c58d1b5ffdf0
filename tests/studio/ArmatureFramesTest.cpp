// Armatures stepped frame by frame through a script of changes (nested armatures, bones moved to
// other parents, displays switched by hand and by key frames, movements blended into each other
// and played in lists, speed changes, pauses, jumps, a bone removed, the armature itself moved),
// every bone's transform and every shown skin's quad compared with the record the runtime made
// of the same script when it updated every bone and every display at every frame.
//
// The record is tests/studio/data/armature_frames.txt; a run with LYRA_ARMATURE_FRAMES_OUT set
// writes what this build produces to that path instead of comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include "editor-support/armature/Skin.h"
#include "studio/ArmatureRecord.h"
#include "studio/ArmatureTestSupport.h"

namespace lyra::test {

using namespace lystudio;

namespace {

// One row of the key tables below. The rows are brace lists, so values go to the fields in order
// and the rest keep their defaults: {5, 0, 0, 0.3f, 1, 1} is key 5 at (0, 0) with skew 0.3, scale
// 1 and display 1. A field added anywhere but at the end would shift the rows that reach past it.
struct Key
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
    // Names a movement of the armature the bone shows, not of the one that owns the track: hero's
    // hand names walk and wave, which are movements of inner.
    const char* movement = "";
};

struct BoneTrack
{
    std::string bone;
    std::vector<Key> keys;
};

// Turns the short tables into the records a movement is made of. In the tables below the last
// key's index is one less than the duration, as in run with 19 and 20, except for still, which has
// a duration of 0 and a single key at 0.
MovementData* movementOf(const std::string& name, int duration, bool loop, int durationTo, int easing,
                         const std::vector<BoneTrack>& tracks)
{
    auto* data = MovementData::create();
    data->name = name;
    data->duration = duration;
    data->loop = loop;
    data->durationTo = durationTo;
    data->easing = easing;
    for (const BoneTrack& track : tracks) {
        auto* boneTrack = MovementBoneData::create();
        boneTrack->name = track.bone;
        boneTrack->duration = static_cast<float>(duration);
        for (const Key& key : track.keys) {
            auto* frame = FrameData::create();
            frame->frameIndex = key.index;
            frame->x = key.x;
            frame->y = key.y;
            frame->skewX = key.skew;
            // The two axes get different values, so an exchange of X and Y would show in the
            // recorded numbers: a skew of 0.4 gives 0.4 and -0.2, which is no pure rotation, and a
            // scale of 1.1 gives 1.1 and 0.9.
            frame->skewY = -key.skew * 0.5f;
            frame->scaleX = key.scale;
            frame->scaleY = 2.0f - key.scale;
            frame->displayIndex = key.display;
            frame->zOrder = key.z;
            frame->easing = key.easing;
            frame->eventName = key.event;
            frame->movementName = key.movement;
            boneTrack->addFrameData(frame);
        }
        data->addMovementBoneData(boneTrack);
    }
    return data;
}

std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

class ArmatureFramesTest : public ArmatureTest
{
protected:
    std::vector<std::string> lines;

    // Registers the armatures by name, so it has to run before Armature::create() asks for them.
    // inner and old describe much the same walk in two notations: inner's keys are offsets from
    // the bone, while old's include the bone's own position, so the last x of body is 18 in one
    // and 3 + 18 = 21 in the other.
    static void defineAll()
    {
        // The nested skeleton: a body and an arm, walking and waving.
        define("inner",
               {bone("body", "", 0, {"red.png"}), bone("arm", "body", 1, {"green.png", "blue.png"}, 30, 0)},
               {movementOf("walk", 10, true, 0, tweenfunc::Linear,
                           {{"body", {{0, 0, 0, 0.1f}, {9, 18, 4, -0.2f, 1.2f}}},
                            {"arm", {{0, 0, 0}, {5, 0, 0, 0.3f, 1, 1}, {9, 0, 6, 0, 1, 1}}}}),
                movementOf("wave", 6, false, 2, tweenfunc::Sine_EaseInOut,
                           {{"arm", {{0, 0, 0, 0.5f}, {5, 0, 12, -0.5f, 0.8f, 1}}}})});

        // This bone is given only an image at first; the nested armature is added by hand and
        // becomes display 1, after white.png at 0. Keys of hand with display 1 therefore show
        // inner, and the key at 15 goes back to the image.
        auto* handWithInner = bone("hand", "torso", 3, {"white.png"}, 14, 6);
        auto* inner = ArmatureDisplayData::create();
        inner->displayName = "inner";
        handWithInner->addDisplayData(inner);
        define("hero",
               {bone("hip", "", 0, {"red.png", "white.png"}), bone("torso", "hip", 1, {"green.png"}, 0, 10),
                bone("head", "torso", 2, {"blue.png", "red.png"}, 0, 12), handWithInner,
                bone("tail", "hip", -1, {"red.png"}, -8, 0), bone("tip", "tail", -2, {"green.png"}, -6, 2)},
               {movementOf("run", 20, true, 0, tweenfunc::Linear,
                           {{"hip", {{0, 0, 0, 0, 1, 0}, {8, 10, 3, 0.4f, 1.1f, 1, 0, tweenfunc::Quad_EaseIn, "step"},
                                     {19, 0, 0, -0.2f, 1, 0}}},
                            {"torso", {{0, 0, 0, 0.1f}, {10, 2, 1, -0.1f, 0.9f}}},
                            {"head", {{0, 0, 0, 0, 1, 0, 2}, {6, 1, 1, 0.2f, 1, 1, 5}, {12, 0, 2, 0, 1, 0, 2, 0, "nod"}}},
                            {"hand",
                             {{0, 0, 0, 0, 1, 1, 3, 0, "", "walk"}, {10, 4, -2, 0.6f, 1, 1, 3, 0, "", "wave"},
                              {15, 0, 0, 0, 1, 0}}}}),
                movementOf("jump", 12, false, 6, tweenfunc::Cubic_EaseOut,
                           {{"hip", {{0, 0, 0}, {6, 0, 30, 0.3f, 1.3f, 1}, {11, 0, 0}}},
                            {"head", {{0, 0, 0, 0, 1, 1}, {11, 0, 4, 0.8f}}}}),
                movementOf("still", 0, false, 0, tweenfunc::Linear, {{"hip", {{0, 5, 5, 0.25f, 1.5f}}}})});

        // The same rig as an old file: key frames in absolute terms.
        define("old",
               {bone("body", "", 0, {"red.png"}, 3, 4), bone("arm", "body", 1, {"green.png", "blue.png"}, 30, 0)},
               {movementOf("walk", 10, true, 0, tweenfunc::Linear,
                           {{"body", {{0, 3, 4, 0.1f}, {9, 21, 8, -0.2f}}},
                            {"arm", {{0, 30, 0}, {5, 30, 0, 0.3f, 1, 1}, {9, 30, 6, 0, 1, 1}}}})},
               0.2f);
    }

    // Writes one line per bone: frame, path, display index, z-order, six matrix values and, for a
    // sprite, the corners of its quad. A nested armature follows right after the bone that shows
    // it, with that bone in its path, as in hero/hand/arm. Line order and layout are part of the
    // stored record, so a change to either needs a new one.
    void recordArmature(int frame, const std::string& path, Armature* armature)
    {
        std::vector<std::string> names;
        for (auto& entry : armature->getBoneDic()) {
            names.push_back(entry.first);
        }
        // Sorted so that the lines do not depend on the order in which the dictionary walks its
        // entries.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            Bone* bone = armature->getBone(name);
            const Mat4& m = bone->getNodeToArmatureTransform();
            std::ostringstream line;
            line << frame << ' ' << path << '/' << name << " d" << bone->getDisplayManager()->getCurrentDisplayIndex()
                 << " z" << bone->getLocalZOrder();
            // These are the parts a 2D transform uses: 0, 1, 4 and 5 hold scale and skew, 12 and
            // 13 the position.
            for (int i : {0, 1, 4, 5, 12, 13}) {
                line << ' ' << format("%.8g", m.m[i]);
            }
            Node* display = bone->getDisplayRenderNode();
            if (bone->getDisplayRenderNodeType() == DISPLAY_SPRITE) {
                auto* skin = static_cast<Skin*>(display);
                // The test's loop draws nothing, so the quad is brought up to date here; read
                // without this call it could still hold the corners of an earlier pose.
                skin->updateTransform();
                const V3F_C4B_T2F_Quad& quad = skin->getQuad();
                line << " q";
                for (const V3F_C4B_T2F* corner : {&quad.bl, &quad.br, &quad.tl, &quad.tr}) {
                    line << ' ' << format("%.8g", corner->vertices.x) << ' ' << format("%.8g", corner->vertices.y);
                }
            }
            lines.push_back(line.str());
            if (bone->getDisplayRenderNodeType() == DISPLAY_ARMATURE) {
                recordArmature(frame, path + "/" + name, static_cast<Armature*>(display));
            }
        }
    }

    // The callbacks outlive this call. The label is captured by value but frame by reference, so a
    // line gets the number current when the event fires, and the caller's variable has to live as
    // long as the armatures can raise events.
    void listen(Armature* armature, const std::string& label, int& frame)
    {
        armature->getAnimation()->setMovementEventCallFunc(
            [this, label, &frame](Armature*, MovementEventType type, const std::string& id) {
                lines.push_back(std::to_string(frame) + ' ' + label + " movement " + std::to_string(type) + ' ' + id);
            });
        armature->getAnimation()->setFrameEventCallFunc(
            [this, label, &frame](Bone* bone, const std::string& name, int origin, int current) {
                lines.push_back(std::to_string(frame) + ' ' + label + " frame " + bone->getName() + ' ' + name + ' '
                                + std::to_string(origin) + ' ' + std::to_string(current));
            });
    }
};

TEST_F(ArmatureFramesTest, EveryBoneAndSkinMatchesTheFullUpdateRecord)
{
    defineAll();
    int frame = 0;
    Armature* hero = Armature::create("hero");
    Armature* hero2 = Armature::create("hero");
    Armature* walker = Armature::create("inner");
    Armature* old = Armature::create("old");
    // Never played: after their first update nothing of theirs changes unless moved.
    Armature* statue = Armature::create("hero");
    Armature* doll = Armature::create("inner");
    const std::vector<std::pair<std::string, Armature*>> armatures = {
        {"hero", hero}, {"hero2", hero2}, {"walker", walker}, {"old", old}, {"statue", statue}, {"doll", doll}};
    for (auto& [label, armature] : armatures) {
        // A failed create() has to stop the test here, since listen() would go on to use the null
        // pointer.
        ASSERT_NE(armature, nullptr);
        scene->addChild(armature);
        listen(armature, label, frame);
    }
    hero2->setPosition(100, 50);
    hero2->setScale(1.5f);
    hero2->setRotation(20);

    // What happens before the update of a frame.
    const std::vector<std::pair<int, std::function<void()>>> script = {
        {0,
         [&] {
             // Bones the movement leaves alone, still shown.
             for (const char* name : {"tail", "tip"}) {
                 // No movement of hero has a track for tail or tip. This entry stands before the
                 // one that plays run, so the flag is already set when that movement starts.
                 hero->getBone(name)->setIgnoreMovementBoneData(true);
                 hero->getBone(name)->changeDisplayWithIndex(0, true);
             }
         }},
        {0, [&] { hero->getAnimation()->play("run"); }},
        {0, [&] { hero2->getAnimation()->play("run"); }},
        {0, [&] { hero2->getAnimation()->setSpeedScale(1.5f); }},
        {0, [&] { walker->getAnimation()->play("walk"); }},
        {0, [&] { old->getAnimation()->play("walk"); }},
        {10, [&] { hero->getAnimation()->setSpeedScale(0.5f); }},
        {14, [&] { walker->getAnimation()->play("wave", 3, 0); }},
        {20, [&] { hero->getAnimation()->play("jump"); }},
        {25, [&] { walker->changeBoneParent(walker->getBone("arm"), ""); }},
        {28, [&] { walker->getAnimation()->play("walk", 4); }},
        {30, [&] { hero->getBone("head")->changeDisplayWithIndex(1, true); }},
        {33, [&] { hero2->setPosition(140, 60); }},
        {34, [&] { statue->setPosition(-20, 30); }},
        {35, [&] { statue->getBone("hand")->changeDisplayWithIndex(1, true); }},
        {41, [&] { statue->setRotation(45); }},
        {43, [&] { doll->getBone("arm")->changeDisplayWithIndex(1, true); }},
        {47, [&] { doll->changeBoneParent(doll->getBone("arm"), ""); }},
        {58, [&] { statue->getBone("head")->setPosition(3, -2); }},
        {59, [&] { statue->getBone("hip")->setRotation(10); }},
        {64, [&] { statue->getBone("hip")->setTransformDirty(true); }},
        {36, [&] { hero->getBone("tail")->setPosition(5, 5); }},
        {38, [&] { hero->getBone("hand")->changeDisplayWithIndex(1, true); }},
        {40, [&] { hero->getAnimation()->playWithNames({"run", "jump"}, 4, true); }},
        {44, [&] { walker->changeBoneParent(walker->getBone("arm"), "body"); }},
        {46, [&] { old->getBone("arm")->changeDisplayWithIndex(-1, true); }},
        {48, [&] { hero->getBone("hand")->changeDisplayWithIndex(0, false); }},
        {50, [&] { walker->getBone("body")->setScale(1.25f); }},
        {52, [&] { hero->getBone("head")->changeDisplayWithIndex(0, false); }},
        {54, [&] { old->getBone("arm")->changeDisplayWithIndex(1, false); }},
        {56, [&] { hero->getAnimation()->gotoAndPlay(3); }},
        {60, [&] { walker->getAnimation()->pause(); }},
        {62, [&] { hero2->setRotation(-30); }},
        {66, [&] { hero->getAnimation()->setSpeedScale(2.0f); }},
        {68, [&] { walker->getAnimation()->resume(); }},
        {70, [&] { hero2->getAnimation()->play("jump", -1, 0); }},
        {74, [&] { hero->removeBone(hero->getBone("tip"), false); }},
        {78, [&] { hero2->getAnimation()->play("still"); }},
        {80, [&] { hero->getAnimation()->gotoAndPause(5); }},
        {84, [&] { old->getBone("body")->setRotation(15); }},
        {86, [&] { hero->getAnimation()->play("run", 5); }},
    };
    // Together with the fixed step of 1/60 second this covers 1.6 seconds and keeps the run
    // independent of the clock.
    constexpr int kFrames = 96;
    size_t next = 0;
    // The loop counts with the very variable the listeners refer to. A new one declared here would
    // hide it, and event lines would go on saying frame 0.
    for (frame = 0; frame < kFrames; ++frame) {
        while (next < script.size() && script[next].first == frame) {
            script[next].second();
            ++next;
        }
        for (auto& [label, armature] : armatures) {
            armature->update(1.0f / 60.0f);
        }
        // Recording waits until all armatures are updated, so within a frame the events raised by
        // the updates come before the bone lines.
        for (auto& [label, armature] : armatures) {
            recordArmature(frame, label, armature);
        }
    }

    compareWithRecord(lines, LYRA_ARMATURE_FRAMES, "LYRA_ARMATURE_FRAMES_OUT", 1e-5);
}

} // namespace lyra::test
