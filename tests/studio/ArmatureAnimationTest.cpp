// The armature player and the bone tweens stepped frame by frame: blend-in, loops and their
// events, frame events before movement events, lists, speed, jumps, easing holds and jumps,
// and listeners that stop, replay or drop the armature while events are delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "studio/ArmatureTestSupport.h"

namespace lyra::test {

using namespace lystudio;

class ArmatureAnimationTest : public ArmatureTest
{
protected:
    // Records "START walk", "COMPLETE walk", "LOOP_COMPLETE walk" and "frame name @origin".
    void listen(Armature* armature)
    {
        // The callbacks capture the fixture and write to its events list, so several armatures
        // listened to at once would share one list.
        armature->getAnimation()->setMovementEventCallFunc(
            [this](Armature*, MovementEventType type, const std::string& id) {
                // Indexed by the enum's value, so the names must stand in the order of
                // MovementEventType.
                static const char* const names[] = {"START", "COMPLETE", "LOOP_COMPLETE"};
                events.push_back(std::string(names[type]) + " " + id);
            });
        armature->getAnimation()->setFrameEventCallFunc([this](Bone* bone, const std::string& name, int origin, int) {
            events.push_back("frame " + bone->getName() + " " + name + " @" + std::to_string(origin));
        });
    }

    // Updates `frames` times and gives the events of each update that had any, as "n: event".
    std::vector<std::string> run(Armature* armature, int frames)
    {
        // Updates are counted from 1 in each call, so "3: START ten" is the third update of this
        // run and not of the whole playback. Events recorded before the call, such as those play
        // delivers itself, are dropped; a test that wants them must read events first.
        std::vector<std::string> timeline;
        for (int i = 1; i <= frames; ++i) {
            events.clear();
            armature->update(kFrame);
            for (const std::string& event : events) {
                timeline.push_back(std::to_string(i) + ": " + event);
            }
        }
        events.clear();
        return timeline;
    }

    // Gives the key frame in the animation data itself, so a change made through it affects
    // playback. The index counts key frames and not frames: with keys at 0, 2 and 3, index 1 is
    // the key at frame 2. Nothing is checked for null, so the movement and bone must exist.
    static FrameData* key(Armature* armature, const std::string& movementName, const std::string& boneName, int i)
    {
        return armature->getAnimation()->getAnimationData()->getMovement(movementName)->getMovementBoneData(boneName)
            ->getFrameData(i);
    }

    // Events in the order they arrived, filled by the callbacks of listen and emptied by run.
    std::vector<std::string> events;
};

TEST_F(ArmatureAnimationTest, LoopingMovementBlendsInThenLoops)
{
    // Ten frames, looping, with a blend-in of four frames.
    define("l", {bone("body", "", 0, {"red.png"})}, {movement("ten", 10, true, 4, {{"body", {{0}, {9, 9}}}})});
    Armature* armature = Armature::create("l");
    listen(armature);
    ArmatureAnimation* animation = armature->getAnimation();
    animation->play("ten");
    EXPECT_EQ(animation->getCurrentMovementID(), "ten");

    // A stalled frame changes nothing.
    armature->update(1.5f);
    EXPECT_EQ(animation->getCurrentPercent(), 0.0f);
    armature->update(kFrame);
    // One of the four blend-in frames has passed: 1 / 4.
    EXPECT_FLOAT_EQ(animation->getCurrentPercent(), 0.25f);

    // One blend-in step was taken above, so the fourth and last is update 3 of this run. START
    // comes when the blend-in is over, and laps of ten frames then end at 13 and 23.
    EXPECT_EQ(run(armature, 23),
              (std::vector<std::string>{"3: START ten", "13: LOOP_COMPLETE ten", "23: LOOP_COMPLETE ten"}));
}

TEST_F(ArmatureAnimationTest, SingleMovementStartsAndCompletes)
{
    define("s", {bone("body", "", 0, {"red.png"})}, {movement("once", 5, false, 0, {{"body", {{0}, {4, 8}}}})});
    Armature* armature = Armature::create("s");
    listen(armature);
    // Without a blend-in the pass of length 0 ends in the update that play itself runs.
    armature->getAnimation()->play("once");
    // Read before run, which would clear it.
    EXPECT_EQ(events, (std::vector<std::string>{"START once"}));
    EXPECT_EQ(run(armature, 8), (std::vector<std::string>{"5: COMPLETE once"}));
    // The name is given up when a single movement completes, but the bone stays on the last key
    // frame, where x is 8.
    EXPECT_EQ(armature->getAnimation()->getCurrentMovementID(), "");
    EXPECT_TRUE(armature->getAnimation()->isComplete());
    EXPECT_FLOAT_EQ(armature->getBone("body")->getTweenData()->x, 8);
}

TEST_F(ArmatureAnimationTest, FrameEventsComeFirstAndNotDuringJumps)
{
    define("e", {bone("body", "", 0, {"red.png"})}, {movement("ev", 4, false, 0, {{"body", {{0}, {2}, {3}}}})});
    Armature* armature = Armature::create("e");
    // Index 1 is the key at frame 2 and index 2 the key at frame 3.
    key(armature, "ev", "body", 1)->eventName = "step";
    key(armature, "ev", "body", 2)->eventName = "land";
    listen(armature);
    armature->getAnimation()->play("ev");
    // A key's event arrives with the update that follows its frame: frame 2 in update 3, frame 3
    // in update 4. The movement also ends in update 4, and its COMPLETE must come behind the frame
    // event.
    EXPECT_EQ(run(armature, 6), (std::vector<std::string>{"3: frame body step @2", "4: frame body land @3",
                                                           "4: COMPLETE ev"}));

    armature->getAnimation()->play("ev");
    // Drops what play delivered itself, leaving only the events of the two jumps.
    events.clear();
    armature->getAnimation()->gotoAndPlay(2);
    armature->getAnimation()->gotoAndPlay(3);
    // Jumping onto the last frame ends the single pass; no frame event is raised.
    EXPECT_EQ(events, (std::vector<std::string>{"COMPLETE ev"}));
}

TEST_F(ArmatureAnimationTest, BlendInFollowsAQuarterSine)
{
    // "at10" is a movement of length 0 with a single key, used to put the bone at x 10 as the
    // start of the blend.
    define("b", {bone("body", "", 0, {"red.png"})},
           {movement("at10", 0, false, 0, {{"body", {{0, 10}}}}), movement("to0", 8, true, 4, {{"body", {{0}, {7}}}})});
    Armature* armature = Armature::create("b");
    armature->getAnimation()->play("at10");
    // The tween data is updated in place, so this pointer is read again after later updates.
    FrameData* pose = armature->getBone("body")->getTweenData();
    EXPECT_FLOAT_EQ(pose->x, 10);
    armature->getAnimation()->play("to0");
    armature->update(kFrame);
    armature->update(kFrame);
    // Two of four blend-in frames give sin(0.5 * pi / 2), about 0.707, so x has gone from 10 to
    // about 2.93. A straight blend would give 5.
    EXPECT_NEAR(pose->x, 10 - 10 * std::sin(M_PI / 4), 1e-4);
    // The set-up pose (bone data) is added by the bone, not written into the tween data.
    EXPECT_NEAR(armature->getBone("body")->getWorldInfo()->x, pose->x, 1e-4);
}

TEST_F(ArmatureAnimationTest, EasingHoldsAndUntweenedKeyFramesJump)
{
    define("h", {bone("hold", "", 0, {"red.png"}), bone("jump", "", 0, {"green.png"})},
           {movement("m", 9, false, 0, {{"hold", {{0, 0}, {4, 8}, {8, 16}}}, {"jump", {{0, 0}, {4, 8}, {8, 16}}}})});
    Armature* armature = Armature::create("h");
    // The first bone keeps its tween but gets an easing that holds the start value; the second has
    // its tween switched off. Both are set on the first key only.
    key(armature, "m", "hold", 0)->easing = 10000;
    key(armature, "m", "jump", 0)->tweened = false;
    ArmatureAnimation* animation = armature->getAnimation();
    animation->play("m");
    // Frame 2 lies halfway between the keys at 0 and 4. A plain tween would give 4, while both
    // bones must still show 0.
    animation->gotoAndPause(2);
    EXPECT_FLOAT_EQ(armature->getBone("hold")->getTweenData()->x, 0);
    EXPECT_FLOAT_EQ(armature->getBone("jump")->getTweenData()->x, 0);
    // Frame 6 lies halfway between x 8 at frame 4 and x 16 at frame 8, which gives 12. The setting
    // of the first key must not reach into this stretch.
    animation->gotoAndPause(6);
    EXPECT_FLOAT_EQ(armature->getBone("hold")->getTweenData()->x, 12);
    EXPECT_FLOAT_EQ(armature->getBone("jump")->getTweenData()->x, 12);
}

TEST_F(ArmatureAnimationTest, ListsPlayInTurnAndSkipMissingEntries)
{
    define("list", {bone("body", "", 0, {"red.png"})},
           {movement("a", 3, true, 0, {{"body", {{0}, {2}}}}), movement("b", 3, true, 0, {{"body", {{0}, {2}}}})});
    Armature* armature = Armature::create("list");
    listen(armature);
    ArmatureAnimation* animation = armature->getAnimation();
    // Both movements loop in their own data, yet the list plays each once and reports COMPLETE,
    // not LOOP_COMPLETE. The START of "a" is delivered before run begins, so it is missing from
    // the timeline.
    animation->playWithNames({"a", "missing", "b"}, -1, false);
    const std::vector<std::string> once = run(armature, 12);
    EXPECT_EQ(once, (std::vector<std::string>{"3: COMPLETE a", "3: START b", "6: COMPLETE b"}));
    EXPECT_TRUE(animation->isComplete());

    // Index 1 is "b" and index 0 is "a", in the order they were defined. The next entry starts in
    // the update that completes the one before, so no frame is lost and a change comes every three
    // updates.
    animation->playWithIndexes({1, 0}, -1, true);
    const std::vector<std::string> looped = run(armature, 12);
    EXPECT_EQ(looped, (std::vector<std::string>{"3: COMPLETE b", "3: START a", "6: COMPLETE a", "6: START b",
                                                 "9: COMPLETE b", "9: START a", "12: COMPLETE a", "12: START b"}));

    // A list of nothing but missing names plays nothing and does not spin.
    animation->stop();
    animation->playWithNames({"x", "y"}, -1, true);
    EXPECT_TRUE(run(armature, 3).empty());
}

TEST_F(ArmatureAnimationTest, SpeedJumpsAndBadInput)
{
    define("sp", {bone("body", "", 0, {"red.png"})},
           {movement("eleven", 11, true, 0, {{"body", {{0}, {10, 20}}}}), movement("one", 1, true, 0, {{"body", {{0}}}})});
    Armature* armature = Armature::create("sp");
    ArmatureAnimation* animation = armature->getAnimation();
    armature->getArmatureData();
    // Changed before play. The movement's 0.5 times the animation's speed of 2 gives the process
    // scale of 1 expected below, in the player and in the bone's tween alike.
    ArmatureDataManager::getInstance()->getAnimationData("sp")->getMovement("eleven")->scale = 0.5f;
    animation->play("eleven");
    animation->setSpeedScale(2);
    EXPECT_FLOAT_EQ(animation->getProcessScale(), 1);
    EXPECT_FLOAT_EQ(armature->getBone("body")->getTween()->getProcessScale(), 1);

    animation->gotoAndPause(5);
    // Eleven frames have ten steps between them, so frame 5 is 5 / 10, and x is half of 20.
    EXPECT_FLOAT_EQ(animation->getCurrentPercent(), 0.5f);
    EXPECT_FLOAT_EQ(armature->getBone("body")->getTweenData()->x, 10);
    armature->update(kFrame);
    EXPECT_FLOAT_EQ(armature->getBone("body")->getTweenData()->x, 10) << "paused";
    // Frames run from 0 to 10, so 11 and -1 are both out of range and must leave the position at
    // one half.
    animation->gotoAndPlay(11);
    animation->gotoAndPlay(-1);
    EXPECT_FLOAT_EQ(animation->getCurrentPercent(), 0.5f);

    // One frame: nothing to divide by, the jump sits at the start.
    animation->play("one");
    animation->gotoAndPlay(0);
    EXPECT_EQ(animation->getCurrentPercent(), 0.0f);
    // A division of zero by zero would show up as NaN in the pose.
    EXPECT_FALSE(std::isnan(armature->getBone("body")->getTweenData()->x));

    // An unknown name raises the engine assertion and leaves the current movement in place, as
    // does an index beyond the two movements.
    animation->play("nothing");
    EXPECT_EQ(asserts().back(), "_movementData can not be null");
    EXPECT_EQ(animation->getCurrentMovementID(), "one");
    animation->playWithIndex(7);
    EXPECT_EQ(animation->getCurrentMovementID(), "one");
    EXPECT_EQ(animation->getMovementCount(), 2);

    // Without an armature there is no animation data: play raises its assertion, and an update
    // afterwards must still be harmless.
    ArmatureAnimation* bare = ArmatureAnimation::create(nullptr);
    bare->play("eleven");
    EXPECT_EQ(asserts().back(), "_animationData can not be null");
    bare->update(kFrame);
}

TEST_F(ArmatureAnimationTest, ListenersMayReplayStopOrDropTheArmature)
{
    define("r", {bone("body", "", 0, {"red.png"}), bone("arm", "body", 0, {"green.png"})},
           {movement("go", 3, false, 0, {{"body", {{0}, {1}, {2}}}, {"arm", {{0}, {1}, {2}}}})});
    Armature* armature = Armature::create("r");
    // The scene's reference is the one the movement listener gives up later through
    // removeFromParent.
    scene->addChild(armature);
    ArmatureAnimation* animation = armature->getAnimation();
    for (const char* bone : {"body", "arm"}) {
        armature->getBone(bone)->getTween()->getMovementBoneData();
    }
    key(armature, "go", "body", 1)->eventName = "hit";
    key(armature, "go", "arm", 1)->eventName = "hit";
    animation->play("go");

    // The first frame event removes the other bone, whose own event is still queued; the
    // movement's end replays it once, then stops it.
    int completes = 0;
    std::vector<std::string> frames;
    // The callbacks capture locals by reference, so they may only run while this test body does.
    animation->setFrameEventCallFunc([&](Bone* bone, const std::string&, int, int) {
        frames.push_back(bone->getName());
        Bone* other = armature->getBone(bone->getName() == "body" ? "arm" : "body");
        // The other bone is null once it has been removed, as when a later event arrives.
        if (other && other != bone) {
            armature->removeBone(other, false);
        }
    });
    // Replaying makes START events as well, so anything but COMPLETE is passed over to keep the
    // count to finished passes.
    animation->setMovementEventCallFunc([&](Armature* a, MovementEventType type, const std::string&) {
        if (type != MOVEMENT_COMPLETE) {
            return;
        }
        if (++completes == 1) {
            a->getAnimation()->play("go");
        } else {
            a->getAnimation()->stop();
            // Dropped while its player is still delivering.
            a->removeFromParent();
        }
    });
    for (int i = 0; i < 12; ++i) {
        // This reference keeps the armature alive when its listener removes it from the scene in
        // the middle of update, and lets the count be read afterwards.
        armature->retain();
        armature->update(kFrame);
        // True if the loop holds the last reference. The release below then destroys the armature,
        // so the loop must end without touching it again.
        const bool last = armature->getReferenceCount() == 1;
        armature->release();
        if (last) {
            break;
        }
    }
    EXPECT_EQ(completes, 2);
    // Counted over both passes of the movement, the original and the replay.
    EXPECT_EQ(frames.size(), 2u);
}

TEST_F(ArmatureAnimationTest, ReadsTheToolsRobot)
{
    const std::string out = dir + "/armature";
    // The output path is quoted for the shell, so a directory with spaces in its name works.
    const std::string command = std::string(LYRA_PYTHON3) + " " + LYRA_ARMATURE_TOOL + " '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string file = out + "/robot.ExportJson";
    // Takes each announced sheet's buffer as the game's resource manager does.
    auto* listener = EventListenerCustom::create("addResourceAsset", [](EventCustom* event) {
        // The buffer is a char array and needs delete[]. Clearing the user data leaves no pointer
        // to freed memory on the event.
        delete[] static_cast<char*>(event->getUserData());
        event->setUserData(nullptr);
    });
    // Must be in place before the file is added, because the sheets are announced during that
    // call. It is removed straight afterwards so that it can't take buffers announced later.
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    ArmatureDataManager::getInstance()->addArmatureFileInfo(file);
    director->getEventDispatcher()->removeEventListener(listener);
    Armature* robot = Armature::create("robot");
    ASSERT_NE(robot, nullptr);
    // Without bones or movements the loops below would have nothing to check and the test would
    // pass empty.
    ASSERT_FALSE(robot->getBoneDic().empty());
    ArmatureAnimation* animation = robot->getAnimation();
    ASSERT_GT(animation->getMovementCount(), 0);
    listen(robot);
    for (ssize_t i = 0; i < animation->getMovementCount(); ++i) {
        animation->playWithIndex(static_cast<int>(i));
        // Plays each movement for 90 updates, then looks for a bone whose world position has
        // become NaN.
        run(robot, 90);
        for (auto& entry : robot->getBoneDic()) {
            EXPECT_FALSE(std::isnan(entry.second->getWorldInfo()->x)) << entry.first;
        }
    }
    robot->setPosition(100, 60);
    scene->addChild(robot);
    // Draws the robot once from the scene, in the pose the last movement left.
    drawFrame();
}

TEST_F(ArmatureAnimationTest, DelayedTrackBlendsTowardsItsLaterStart)
{
    define("d", {bone("body", "", 0, {"red.png"})}, {movement("m", 9, true, 4, {{"body", {{0, 0}, {8, 8}}}})});
    Armature* armature = Armature::create("d");
    // Set before play, so that the blend-in already aims at the shifted start.
    armature->getAnimation()->getAnimationData()->getMovement("m")->getMovementBoneData("body")->delay = 0.25f;
    armature->getAnimation()->play("m");
    FrameData* pose = armature->getBone("body")->getTweenData();
    armature->update(kFrame);
    armature->update(kFrame);
    // With a delay of a quarter the track starts at 0.75, where x is 0.75 * 8 = 6. Halfway through
    // the four blend-in frames the quarter sine gives 6 * 0.707, about 4.24.
    EXPECT_NEAR(pose->x, 6 * std::sin(M_PI / 4), 1e-4);
    armature->update(kFrame);
    armature->update(kFrame);
    EXPECT_NEAR(pose->x, 6, 1e-4) << "the first pass starts three quarters in";
    // Three more steps take the track from three quarters past its end and round to the beginning,
    // where x is small again.
    for (int i = 0; i < 3; ++i) {
        armature->update(kFrame);
    }
    EXPECT_LT(pose->x, 2) << "later passes start at the track's start";
}

TEST_F(ArmatureAnimationTest, KeyFramesStartMovementsOfNestedArmatures)
{
    defineRig("inner");
    BoneData* holder = bone("holder", "", 0, {});
    auto* nested = ArmatureDisplayData::create();
    nested->displayName = "inner";
    // The bone shows no image but another armature, named by its definition, so "inner" must be
    // defined before "outer" is created.
    holder->addDisplayData(nested);
    define("outer", {holder}, {movement("idle", 20, true, 0, {{"holder", {{0}, {19}}}})});
    Armature* outer = Armature::create("outer");
    // A key frame that carries a movement name starts that movement in the nested armature when
    // playback enters it.
    key(outer, "idle", "holder", 0)->movementName = "wave";
    outer->getAnimation()->play("idle");
    Armature* inner = outer->getBone("holder")->getChildArmature();
    ASSERT_NE(inner, nullptr);
    // The first key is entered by play itself, so the nested movement runs before any update.
    EXPECT_EQ(inner->getAnimation()->getCurrentMovementID(), "wave");
    // A speed set on the outer animation is passed down to the nested one.
    outer->getAnimation()->setSpeedScale(3);
    EXPECT_FLOAT_EQ(inner->getAnimation()->getSpeedScale(), 3);
    for (int i = 0; i < 10; ++i) {
        outer->update(kFrame);
    }
    // Only the outer armature is updated, so the arm can move only if the update reaches the
    // nested armature and the key does not keep restarting its movement.
    EXPECT_NEAR(inner->getBone("arm")->getTweenData()->y, 12, 1e-4) << "the nested movement plays on";
}

TEST_F(ArmatureAnimationTest, AKeyFrameHeldPastTheEndStartsItsNestedMovementOnce)
{
    defineRig("inner");
    BoneData* holder = bone("holder", "", 0, {});
    auto* nested = ArmatureDisplayData::create();
    nested->displayName = "inner";
    holder->addDisplayData(nested);
    // One key frame at 0 in a movement of 20 frames; another track holds one key frame at 5.
    define("outer", {holder, bone("late", "", 0, {"red.png"})},
           {movement("idle", 20, true, 0, {{"holder", {{0}}}, {"late", {{5}}}})});
    Armature* outer = Armature::create("outer");
    key(outer, "idle", "holder", 0)->movementName = "wave";
    Armature* inner = outer->getBone("holder")->getChildArmature();
    ASSERT_NE(inner, nullptr);
    // Listens to the inner armature, before the outer one plays, so that the first START is
    // caught.
    listen(inner);
    outer->getAnimation()->play("idle");
    // Ten updates stay within the lap of 20 frames, so the key at 0 is entered once although it
    // remains the current key throughout.
    for (int i = 0; i < 10; ++i) {
        outer->update(kFrame);
    }
    EXPECT_EQ(std::count(events.begin(), events.end(), "START wave"), 1) << "entered once within the lap";
    EXPECT_NEAR(inner->getBone("arm")->getTweenData()->y, 12, 1e-4) << "the nested movement plays on";
    // A movement chosen by hand must win over the key's "wave" while the outer playback is still
    // held on that same key.
    inner->getAnimation()->play("walk");
    outer->update(kFrame);
    EXPECT_EQ(inner->getAnimation()->getCurrentMovementID(), "walk") << "not restarted at the next step";
}

TEST_F(ArmatureAnimationTest, ACustomEasingWithoutEightParametersIsLinear)
{
    defineRig();
    Armature* armature = Armature::create("rig");
    FrameData* first = key(armature, "walk", "body", 0);
    first->easing = tweenfunc::CUSTOM_EASING;
    // The key frame owns its parameter array, so the old one is freed before a new one is put in,
    // and the count must be changed along with it.
    delete[] first->easingParams;
    first->easingParams = new float[1]{0.5f};
    first->easingParamCount = 1;
    armature->getAnimation()->play("walk");
    for (int i = 0; i < 6; ++i) {
        armature->update(kFrame);
    }
    // Copied as a value, because the second playback overwrites the tween data.
    const float x = armature->getBone("body")->getTweenData()->x;
    // Linear from 0 to 18 over frames 0 to 9, as without any easing.
    FrameData* plain = key(armature, "walk", "body", 0);
    // The same key frame as before, switched to linear. The same number of updates from a fresh
    // play makes the two positions comparable.
    plain->easing = tweenfunc::Linear;
    armature->getAnimation()->play("walk");
    for (int i = 0; i < 6; ++i) {
        armature->update(kFrame);
    }
    EXPECT_NEAR(x, armature->getBone("body")->getTweenData()->x, 1e-4);
}

} // namespace lyra::test
