// Frame animations on sprites: split times, which frames each update shows, loops, the
// frame-displayed notification and listeners that stop the action from inside it, restoring
// the original frame, reverse and clone, and what bad animations and targets get. Also the
// target class checks of the flips and the progress actions. All on a headless view.
#include "ActionLibrarySupport.h"

#include <map>

#include "2d/sprites/Animation.h"
#include "2d/sprites/AnimationFrame.h"
#include "2d/drawing/ProgressTimer.h"
#include "2d/Scene.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrame.h"
#include "actions/ActionInstants.h"
#include "actions/ActionManager.h"
#include "actions/ActionProgressTimer.h"
#include "actions/Animate.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"

namespace lyra::test {
namespace {

class AnimateTest : public ActionLibraryTest
{
protected:
    void SetUp() override
    {
        ActionLibraryTest::SetUp();
        useHeadlessView();
        target = hold(Sprite::create());
    }

    void TearDown() override
    {
        for (EventListener* listener : listeners) {
            director->getEventDispatcher()->removeEventListener(listener);
        }
        listeners.clear();
        ActionLibraryTest::TearDown();
    }

    // A frame at x = index, one pixel wide, on the sprite's texture.
    SpriteFrame* frameAt(float x) { return SpriteFrame::createWithTexture(target->getTexture(), Rect(x, 0, 1, 1)); }

    // Frames at x = 0, 1, …, with the given delay units; each carries {"index": i} when
    // tagged is set.
    Animation* animation(const std::vector<float>& units, float delayPerUnit, unsigned int loops, bool tagged = true)
    {
        Vector<AnimationFrame*> frames;
        for (size_t i = 0; i < units.size(); ++i) {
            ValueMap info;
            if (tagged) {
                info["index"] = Value(static_cast<int>(i));
            }
            frames.pushBack(AnimationFrame::create(frameAt(static_cast<float>(i)), units[i], info));
        }
        return Animation::create(frames, delayPerUnit, loops);
    }

    float shown() const { return target->getTextureRect().origin.x; }

    // Records the "index" of every announced frame, and what the record pointed at.
    void listen(std::function<void(EventCustom*)> also = {})
    {
        listeners.push_back(director->getEventDispatcher()->addCustomEventListener(
            "LYAnimationFrameDisplayedNotification", [this, also](EventCustom* event) {
                const auto* record = static_cast<Animate::FrameDisplayedRecord*>(event->getUserData());
                announced.push_back(record->userInfo->at("index").asInt());
                announcedTargets.push_back(record->target);
                if (also) {
                    also(event);
                }
            }));
    }

    Sprite* target = nullptr;
    std::vector<int> announced;
    std::vector<Node*> announcedTargets;
    std::vector<EventListener*> listeners;
};

TEST_F(AnimateTest, SplitTimesAndTheFramesEachUpdateShows)
{
    listen();
    Animate* animate = Animate::create(animation({1, 1, 1, 1}, 0.25f, 1));
    ASSERT_NE(animate, nullptr);
    EXPECT_EQ(animate->getSplitTimes(), (std::vector<float>{0, 0.25f, 0.5f, 0.75f}));
    EXPECT_FLOAT_EQ(animate->getDuration(), 1.0f);

    animate->startWithTarget(target);
    animate->update(0);
    EXPECT_EQ(announced, std::vector<int>{0});
    EXPECT_EQ(shown(), 0);
    animate->update(0.6f);
    EXPECT_EQ(announced, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(shown(), 2);
    // The same time again shows nothing new.
    animate->update(0.6f);
    EXPECT_EQ(announced.size(), 3u);
    animate->update(1);
    EXPECT_EQ(announced, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(announcedTargets, std::vector<Node*>(4, target));
    EXPECT_EQ(shown(), 3);
}

TEST_F(AnimateTest, UnequalDelaysLoopsAndUntaggedFrames)
{
    listen();
    // Delays 1, 2, 1: frames begin at 0, 1/4 and 3/4 of a loop.
    Animate* animate = Animate::create(animation({1, 2, 1}, 0.5f, 2));
    EXPECT_EQ(animate->getSplitTimes(), (std::vector<float>{0, 0.25f, 0.75f}));
    EXPECT_FLOAT_EQ(animate->getDuration(), 4.0f);
    animate->startWithTarget(target);
    animate->update(0.4f);
    EXPECT_EQ(announced, (std::vector<int>{0, 1, 2}));
    // The second loop starts again at frame 0.
    animate->update(0.5f);
    EXPECT_EQ(announced, (std::vector<int>{0, 1, 2, 0}));
    animate->update(0.65f);
    EXPECT_EQ(announced, (std::vector<int>{0, 1, 2, 0, 1}));
    animate->update(1);
    EXPECT_EQ(announced, (std::vector<int>{0, 1, 2, 0, 1, 2}));

    // Frames without user information are shown but never announced.
    announced.clear();
    Animate* quiet = Animate::create(animation({1, 1}, 0.5f, 1, false));
    quiet->startWithTarget(target);
    quiet->update(0);
    quiet->update(1);
    EXPECT_EQ(shown(), 1);
    EXPECT_TRUE(announced.empty());
}

TEST_F(AnimateTest, ReverseAndClone)
{
    listen();
    Animation* source = animation({1, 2, 3}, 0.1f, 1);
    source->setRestoreOriginalFrame(true);
    Animate* animate = Animate::create(source);
    Animate* reversed = animate->reverse();
    ASSERT_NE(reversed, nullptr);
    EXPECT_NE(reversed->getAnimation(), source);
    EXPECT_TRUE(reversed->getAnimation()->getRestoreOriginalFrame());
    EXPECT_FLOAT_EQ(reversed->getDuration(), animate->getDuration());
    // Each frame keeps its own length: 3, 2, 1 units out of 6.
    const std::vector<float>& splits = reversed->getSplitTimes();
    ASSERT_EQ(splits.size(), 3u);
    EXPECT_FLOAT_EQ(splits[1], 0.5f);
    EXPECT_FLOAT_EQ(splits[2], 5.0f / 6.0f);
    reversed->startWithTarget(target);
    reversed->update(0);
    reversed->update(0.6f);
    reversed->update(1);
    EXPECT_EQ(announced, (std::vector<int>{2, 1, 0}));

    Animate* copy = animate->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getAnimation(), source);
    EXPECT_EQ(copy->getSplitTimes(), animate->getSplitTimes());
    EXPECT_EQ(copy->getAnimation()->getFrames().size(), 3);
}

TEST_F(AnimateTest, RestoringTheOriginalFrame)
{
    // The director's frame drains the pool: everything the test makes comes after it.
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    scene->addChild(target);
    // The first frame has no time step; the second puts the scene on.
    director->mainLoop();
    director->mainLoop();
    ASSERT_TRUE(target->isRunning());
    target->setSpriteFrame(frameAt(9));
    Animation* restoring = animation({1, 1}, 0.5f, 1);
    restoring->setRestoreOriginalFrame(true);

    // Run to its end by the action manager, which stops it: the frame comes back.
    target->runAction(Animate::create(restoring));
    for (int i = 0; i < 120 && target->getNumberOfRunningActions() > 0; ++i) {
        director->getActionManager()->update(1.0f / 60.0f);
    }
    EXPECT_EQ(target->getNumberOfRunningActions(), 0);
    EXPECT_EQ(shown(), 9);

    // Removed early through the node's own stop: stopped all the same, the frame comes back.
    target->runAction(Animate::create(restoring));
    director->getActionManager()->update(1.0f / 60.0f);
    director->getActionManager()->update(0.6f);
    EXPECT_EQ(shown(), 1);
    target->stopAllActions();
    EXPECT_EQ(shown(), 9);

    // Without the restore flag the last frame stays, however the action ends.
    restoring->setRestoreOriginalFrame(false);
    target->runAction(Animate::create(restoring));
    director->getActionManager()->update(1.0f / 60.0f);
    director->getActionManager()->update(0.6f);
    target->stopAllActions();
    EXPECT_EQ(shown(), 1);
    target->removeFromParent();
}

TEST_F(AnimateTest, ListenersMayStopAndReleaseTheActionFromInsideTheUpdate)
{
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    scene->addChild(target);
    // The first frame has no time step; the second puts the scene on.
    director->mainLoop();
    director->mainLoop();
    ASSERT_TRUE(target->isRunning());

    // The listener stops every action of the node while the manager steps the animation: the
    // manager releases the action, which releases its animation and frames; the update must
    // not touch any of them afterwards, nor show the frames still due.
    int calls = 0;
    listen([&](EventCustom*) {
        ++calls;
        target->stopAllActions();
    });
    target->runAction(Animate::create(animation({1, 1, 1}, 0.1f, 1)));
    endFrame();
    director->getActionManager()->update(1.0f / 60.0f);
    director->getActionManager()->update(1.0f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(target->getNumberOfRunningActions(), 0);
    EXPECT_EQ(shown(), 0);

    // Outside a manager, a listener that drops the last reference to the action: the action
    // lives until its update returns.
    director->getEventDispatcher()->removeEventListener(listeners.back());
    listeners.pop_back();
    announced.clear();
    Animate* animate = Animate::create(animation({1, 1}, 0.5f, 1));
    animate->retain();
    endFrame();
    listen([&](EventCustom*) {
        if (animate) {
            Animate* last = animate;
            animate = nullptr;
            last->release();
        }
    });
    Sprite* loose = hold(Sprite::create());
    Animate* running = animate;
    running->startWithTarget(loose);
    running->update(1);
    EXPECT_EQ(animate, nullptr);
    EXPECT_EQ(announced, (std::vector<int>{0, 1}));
    target->removeFromParent();
}

TEST_F(AnimateTest, BadAnimationsAndTargets)
{
    EXPECT_EQ(Animate::create(nullptr), nullptr);
    EXPECT_EQ(asserts(), std::vector<std::string>{"Animate: argument Animation must be non-nullptr"});

    // Frames appended after the action was made have no split time: never shown, no read
    // past the list. Frames taken away are not read either.
    Animation* growing = animation({1, 1}, 0.5f, 1, false);
    Animate* animate = Animate::create(growing);
    growing->addSpriteFrame(frameAt(5));
    growing->addSpriteFrame(frameAt(6));
    animate->startWithTarget(target);
    animate->update(0);
    animate->update(1);
    EXPECT_EQ(shown(), 1);
    growing->setFrames(Vector<AnimationFrame*>());
    animate->startWithTarget(target);
    animate->update(1);
    EXPECT_EQ(shown(), 1);

    // An animation without time: the split times stay numbers and keep the frames' order.
    Animate* timeless = Animate::create(animation({1, 1}, 0.0f, 1));
    EXPECT_EQ(timeless->getSplitTimes(), (std::vector<float>{0, 0.5f}));
    Animate* empty = Animate::create(Animation::create());
    ASSERT_NE(empty, nullptr);
    empty->startWithTarget(target);
    empty->update(0);
    empty->update(1);
    EXPECT_EQ(shown(), 1);

    // Not a sprite: the time runs, nothing is touched.
    Node* plain = makeNode();
    Animation* restoring = animation({1}, 1, 1);
    restoring->setRestoreOriginalFrame(true);
    for (Action* action : std::vector<Action*>{Animate::create(restoring), FlipX::create(true), FlipY::create(true),
                                               ProgressTo::create(1, 50), ProgressFromTo::create(1, 10, 90)}) {
        EXPECT_TRUE(drive(action, plain, {0, 0.5f, 0.6f}));
    }
    EXPECT_EQ(plain->getPosition(), Vec2::ZERO);
}

TEST_F(AnimateTest, FlipsMirrorSprites)
{
    struct Flip
    {
        const char* name;
        std::function<ActionInstant*(bool)> make;
        std::function<bool(Sprite*)> read;
    };
    const Flip flips[] = {
        {"FlipX", [](bool b) { return FlipX::create(b); }, [](Sprite* s) { return s->isFlippedX(); }},
        {"FlipY", [](bool b) { return FlipY::create(b); }, [](Sprite* s) { return s->isFlippedY(); }},
    };
    for (const Flip& flip : flips) {
        SCOPED_TRACE(flip.name);
        Sprite* sprite = hold(Sprite::create());
        ActionInstant* on = flip.make(true);
        EXPECT_TRUE(drive(on, sprite, {0}));
        EXPECT_TRUE(flip.read(sprite));
        // Reversed: the negated flag; cloned: the same flag.
        ActionInstant* off = on->reverse();
        EXPECT_TRUE(drive(off, sprite, {0}));
        EXPECT_FALSE(flip.read(sprite));
        EXPECT_TRUE(drive(off->reverse(), sprite, {0}));
        EXPECT_TRUE(flip.read(sprite));
        EXPECT_TRUE(drive(off->clone(), sprite, {0}));
        EXPECT_FALSE(flip.read(sprite));
    }
}

TEST_F(AnimateTest, ProgressActionsDriveTheTimer)
{
    ProgressTimer* timer = hold(ProgressTimer::create(Sprite::create()));
    timer->setPercentage(30);
    ActionInterval* to = ProgressTo::create(2, 130);
    to->startWithTarget(timer);
    to->update(0.5f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 80);
    to->update(1);
    // Beyond 100 the timer clamps.
    EXPECT_FLOAT_EQ(timer->getPercentage(), 100);
    EXPECT_GT(timer->getVertexCount(), 0);

    // Not started: nothing written.
    ActionInterval* fromTo = ProgressFromTo::create(1, 20, 80);
    fromTo->update(0.5f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 100);
    ActionInterval* back = fromTo->reverse();
    ASSERT_NE(back, nullptr);
    back->startWithTarget(timer);
    back->update(0);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 80);
    back->update(1);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 20);
}

} // namespace
} // namespace lyra::test
