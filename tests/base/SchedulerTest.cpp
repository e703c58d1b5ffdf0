#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FakeScriptEngine.h"
#include "base/AutoreleasePool.h"
#include "base/Scheduler.h"
#include "base/ScriptSupport.h"

namespace lyra {
namespace {

using test::FakeScriptEngine;
using test::FakeScriptLog;

// A scheduling target whose selectors and update record what they were handed and can run
// a hook that re-enters the scheduler.
class FakeTarget : public Ref
{
public:
    std::vector<float> ticks;
    std::vector<float> tocks;
    std::vector<float> updates;
    std::function<void(float)> onTick;
    std::function<void(float)> onTock;
    std::function<void(float)> onUpdate;

    void tick(float elapsed)
    {
        ticks.push_back(elapsed);
        if (onTick) {
            onTick(elapsed);
        }
    }
    void tock(float elapsed)
    {
        tocks.push_back(elapsed);
        if (onTock) {
            onTock(elapsed);
        }
    }
    void update(float dt)
    {
        updates.push_back(dt);
        if (onUpdate) {
            onUpdate(dt);
        }
    }
};

const SEL_SCHEDULE kTick = LY_SCHEDULE_SELECTOR(FakeTarget::tick);
const SEL_SCHEDULE kTock = LY_SCHEDULE_SELECTOR(FakeTarget::tock);

// A script engine whose event delivery can call back into the scheduler.
class HookedScriptEngine : public FakeScriptEngine
{
public:
    using FakeScriptEngine::FakeScriptEngine;
    std::function<void(int handler)> onSchedule;

    int sendEvent(ScriptEvent* event) override
    {
        int result = FakeScriptEngine::sendEvent(event);
        if (event->type == SCHEDULE_EVENT && onSchedule) {
            onSchedule(static_cast<ScheduleScriptRecord*>(event->data)->handler);
        }
        return result;
    }
};

class SchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = new HookedScriptEngine(&scriptLog);
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
    }
    void TearDown() override
    {
        scheduler.reset();
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }

    // Script entries come autoreleased; the director's loop drops that reference at the end
    // of the frame, after which the scheduler holds the only one.
    static void endFrame() { PoolManager::getInstance()->getCurrentPool()->clear(); }

    void run(int frames, float dt)
    {
        for (int i = 0; i < frames; ++i) {
            scheduler->update(dt);
        }
    }

    // Script handlers whose SCHEDULE_EVENTs were sent, in order.
    std::vector<int> scheduleEvents() const
    {
        std::vector<int> handlers;
        for (const auto& event : scriptLog.events) {
            if (event.type == SCHEDULE_EVENT) {
                handlers.push_back(event.handler);
            }
        }
        return handlers;
    }

    struct Releaser
    {
        void operator()(Scheduler* s) const { s->release(); }
    };

    FakeScriptLog scriptLog;
    HookedScriptEngine* engine = nullptr;
    std::unique_ptr<Scheduler, Releaser> scheduler{new Scheduler()};
    FakeTarget target;
    FakeTarget other;
};

TEST_F(SchedulerTest, TimerAtSixtyHertzGetsAccumulatedElapsedAndDropsTheRemainder)
{
    const float dt = 1.0f / 60.0f;
    std::vector<int> firedAt;
    int frame = 0;
    target.onTick = [&](float) { firedAt.push_back(frame); };
    scheduler->schedule(kTick, &target, 0.1f, false);

    for (frame = 1; frame <= 40; ++frame) {
        scheduler->update(dt);
    }

    // Frame 1 only starts the clock. Six steps of 1/60 add up to the float nearest 0.1, so the
    // timer fires every sixth frame, and whatever passed the interval is dropped each time.
    ASSERT_EQ(firedAt.size(), 6u);
    for (size_t i = 0; i < firedAt.size(); ++i) {
        EXPECT_EQ(firedAt[i], 7 + 6 * static_cast<int>(i));
        EXPECT_GE(target.ticks[i], 0.1f);
        EXPECT_LT(target.ticks[i], 0.1f + dt / 2);
    }
}

struct TimerTrace
{
    const char* name;
    float interval;
    unsigned int repeat;
    float delay;
    float dt;
    int frames;
    std::vector<int> firedAt;   // 1-based update numbers
    std::vector<float> elapsed; // what the selector received
};

TEST_F(SchedulerTest, TimerRepeatsAndDelays)
{
    const std::vector<TimerTrace> traces = {
        {"repeat 0 fires once", 0.25f, 0, 0.0f, 0.25f, 10, {2}, {0.25f}},
        {"repeat 2 fires three times", 0.25f, 2, 0.0f, 0.25f, 12, {2, 3, 4}, {0.25f, 0.25f, 0.25f}},
        {"interval 0 fires every update after the first",
         0.0f,
         kRepeatForever,
         0.0f,
         0.5f,
         4,
         {2, 3, 4},
         {0.5f, 0.5f, 0.5f}},
        {"delay 1.0 then every 0.5",
         0.5f,
         kRepeatForever,
         1.0f,
         0.25f,
         11,
         {5, 7, 9, 11},
         {1.0f, 0.5f, 0.5f, 0.5f}},
        // 1.125 passes the delay by 0.125, which is carried: 0.125 + 0.375 reaches 0.5 at once.
        {"time beyond the delay is carried",
         0.5f,
         kRepeatForever,
         1.0f,
         0.375f,
         7,
         {4, 5, 7},
         {1.125f, 0.5f, 0.75f}},
        {"delay counts as the first of repeat + 1 firings", 0.25f, 1, 0.5f, 0.25f, 10, {3, 4}, {0.5f, 0.25f}},
        {"overshoot is dropped", 0.25f, 2, 0.0f, 0.375f, 10, {2, 3, 4}, {0.375f, 0.375f, 0.375f}},
    };

    for (const auto& trace : traces) {
        SCOPED_TRACE(trace.name);
        FakeTarget t;
        std::vector<int> firedAt;
        int frame = 0;
        t.onTick = [&](float) { firedAt.push_back(frame); };
        scheduler->schedule(kTick, &t, trace.interval, trace.repeat, trace.delay, false);
        for (frame = 1; frame <= trace.frames; ++frame) {
            scheduler->update(trace.dt);
        }
        EXPECT_EQ(firedAt, trace.firedAt);
        EXPECT_EQ(t.ticks, trace.elapsed);
        scheduler->unscheduleAllForTarget(&t);
    }
}

TEST_F(SchedulerTest, FinishedTimerIsRemovedSoTheSameSelectorCanStartAfresh)
{
    scheduler->schedule(kTick, &target, 0.0f, 0, 0.0f, false);
    run(5, 0.1f);
    ASSERT_EQ(target.ticks.size(), 1u);

    // Had the finished timer stayed, this would only change its interval.
    scheduler->schedule(kTick, &target, 0.0f, 0, 0.0f, false);
    run(5, 0.1f);
    EXPECT_EQ(target.ticks.size(), 2u);
}

TEST_F(SchedulerTest, SchedulingTheSameSelectorAgainOnlyChangesTheInterval)
{
    scheduler->schedule(kTick, &target, 1.0f, kRepeatForever, 0.0f, false);
    run(2, 0.25f); // clock started, 0.25 accumulated
    // Repeat 0 and delay 5 are ignored: the timer keeps repeating forever without delay.
    scheduler->schedule(kTick, &target, 0.5f, 0, 5.0f, false);
    run(8, 0.25f);
    EXPECT_EQ(target.ticks, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST_F(SchedulerTest, TimeScaleMultipliesEveryStep)
{
    FakeTarget everyUpdate;
    scheduler->scheduleUpdate(&target, 0, false);
    scheduler->schedule(kTick, &target, 0.1f, false);
    scheduler->schedule(kTick, &everyUpdate, 0.0f, false);

    scheduler->setTimeScale(0.0f);
    EXPECT_EQ(scheduler->getTimeScale(), 0.0f);
    run(10, 1.0f / 60.0f);
    EXPECT_EQ(target.updates, std::vector<float>(10, 0.0f));
    EXPECT_TRUE(target.ticks.empty());
    EXPECT_EQ(everyUpdate.ticks, std::vector<float>(9, 0.0f));

    scheduler->setTimeScale(2.0f);
    scheduler->update(0.25f);
    EXPECT_EQ(target.updates.back(), 0.5f);
    EXPECT_EQ(everyUpdate.ticks.back(), 0.5f);
    scheduler->unscheduleAllForTarget(&everyUpdate);
}

TEST_F(SchedulerTest, PerFrameUpdatesRunByPriorityThenSchedulingOrder)
{
    std::vector<std::string> order;
    int keys[7];
    auto add = [&](int i, int priority, const char* name) {
        scheduler->schedulePerFrame([&order, name](float) { order.push_back(name); }, &keys[i], priority,
                                    false);
    };
    add(0, 5, "p5");
    add(1, 0, "zeroA");
    add(2, -3, "m3a");
    add(3, Scheduler::PRIORITY_SYSTEM, "system");
    add(4, 0, "zeroB");
    add(5, 1, "p1");
    add(6, -3, "m3b");

    scheduler->update(0.1f);
    EXPECT_EQ(order, (std::vector<std::string>{"system", "m3a", "m3b", "zeroA", "zeroB", "p1", "p5"}));

    // One entry per target: a new priority moves it, the same priority only changes paused.
    order.clear();
    add(1, 7, "zeroA-moved");
    add(6, -3, "m3b-ignored");
    scheduler->update(0.1f);
    EXPECT_EQ(order, (std::vector<std::string>{"system", "m3a", "m3b", "zeroB", "p1", "p5", "zeroA-moved"}));
}

// The per-frame lists as the scheduler is documented to keep them, for comparison: three
// lists (negative, zero, positive priorities), an entry going in after every entry of its
// priority or a lower one, found by walking the list; removals during a walk only mark; the
// walk reads each entry's successor before calling it.
class PerFrameModel
{
public:
    void schedule(int key, int priority, bool walking)
    {
        if (Place place = find(key); place.list) {
            Entry& entry = (*place.list)[place.index];
            if (entry.priority == priority || walking) {
                entry.marked = false;
                // A new priority asked for during the walk is applied once it is over.
                entry.pending = priority;
                return;
            }
            place.list->erase(place.list->begin() + static_cast<std::ptrdiff_t>(place.index));
        }
        std::vector<Entry>& list = listOf(priority);
        size_t at = list.size();
        if (priority != 0) {
            for (size_t i = 0; i < list.size(); ++i) {
                if (priority < list[i].priority) {
                    at = i;
                    break;
                }
            }
        }
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), Entry{key, priority, false, priority});
    }

    void unschedule(int key, bool walking)
    {
        if (Place place = find(key); place.list) {
            if (walking) {
                (*place.list)[place.index].marked = true;
            } else {
                place.list->erase(place.list->begin() + static_cast<std::ptrdiff_t>(place.index));
            }
        }
    }

    // Calls `call` with each key the update would call, in its order.
    void update(const std::function<void(int)>& call)
    {
        for (std::vector<Entry>* list : {&_negative, &_zero, &_positive}) {
            if (list->empty()) {
                continue;
            }
            int current = list->front().key;
            for (;;) {
                const size_t index = find(current).index;
                const bool last = index + 1 >= list->size();
                const int successor = last ? -1 : (*list)[index + 1].key;
                if (!(*list)[index].marked) {
                    call(current);
                }
                if (last) {
                    break;
                }
                current = successor;
            }
        }
        for (std::vector<Entry>* list : {&_negative, &_zero, &_positive}) {
            list->erase(std::remove_if(list->begin(), list->end(), [](const Entry& e) { return e.marked; }), list->end());
        }
        std::vector<Entry> moved;
        for (std::vector<Entry>* list : {&_negative, &_zero, &_positive}) {
            for (const Entry& e : *list) {
                if (e.pending != e.priority) {
                    moved.push_back(e);
                }
            }
        }
        for (const Entry& e : moved) {
            unschedule(e.key, false);
            schedule(e.key, e.pending, false);
        }
    }

private:
    struct Entry
    {
        int key;
        int priority;
        bool marked;
        int pending;
    };
    struct Place
    {
        std::vector<Entry>* list = nullptr;
        size_t index = 0;
    };
    std::vector<Entry>& listOf(int priority) { return priority < 0 ? _negative : priority == 0 ? _zero : _positive; }
    Place find(int key)
    {
        for (std::vector<Entry>* list : {&_negative, &_zero, &_positive}) {
            for (size_t i = 0; i < list->size(); ++i) {
                if ((*list)[i].key == key) {
                    return {list, i};
                }
            }
        }
        return {};
    }
    std::vector<Entry> _negative;
    std::vector<Entry> _zero;
    std::vector<Entry> _positive;
};

// Many updates at few priorities (most of them equal), scheduled, moved and unscheduled
// between frames and from inside the callbacks of a frame: every frame calls them in the
// order of the model (by priority, then in scheduling order).
TEST_F(SchedulerTest, ManyUpdatesAtEqualAndMixedPrioritiesKeepTheirOrder)
{
    constexpr int kKeys = 400;
    constexpr int kFrames = 8;
    const int priorities[] = {1, 1, 1, -1, -1, 0, 2, -4, 7, Scheduler::PRIORITY_SYSTEM, 1, -1};
    struct Step
    {
        bool schedule;
        int key;
        int priority;
    };
    std::mt19937 random(2024);
    const auto pick = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
    const auto anyStep = [&] {
        return Step{pick(3) != 0, pick(kKeys), priorities[pick(static_cast<int>(std::size(priorities)))]};
    };
    // What each key's callback does in each frame, and what happens before each frame.
    std::vector<std::vector<std::vector<Step>>> during(kFrames, std::vector<std::vector<Step>>(kKeys));
    std::vector<std::vector<Step>> before(kFrames);
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < (frame == 0 ? 300 : 40); ++i) {
            before[static_cast<size_t>(frame)].push_back(anyStep());
        }
        for (int i = 0; i < 60; ++i) {
            during[static_cast<size_t>(frame)][static_cast<size_t>(pick(kKeys))].push_back(anyStep());
        }
    }

    int keys[kKeys];
    int frame = 0;
    std::vector<int> calls;
    std::function<void(const Step&)> apply = [&](const Step& step) {
        void* target = &keys[step.key];
        if (!step.schedule) {
            scheduler->unscheduleUpdate(target);
            return;
        }
        const int key = step.key;
        scheduler->schedulePerFrame(
            [&, key](float) {
                calls.push_back(key);
                for (const Step& inner : during[static_cast<size_t>(frame)][static_cast<size_t>(key)]) {
                    apply(inner);
                }
            },
            target, step.priority, false);
    };

    PerFrameModel model;
    std::vector<int> expected;
    bool walking = false;
    std::function<void(const Step&)> applyToModel = [&](const Step& step) {
        if (step.schedule) {
            model.schedule(step.key, step.priority, walking);
        } else {
            model.unschedule(step.key, walking);
        }
    };

    for (frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        for (const Step& step : before[static_cast<size_t>(frame)]) {
            apply(step);
            applyToModel(step);
        }
        calls.clear();
        scheduler->update(0.1f);
        expected.clear();
        walking = true;
        model.update([&](int key) {
            expected.push_back(key);
            for (const Step& inner : during[static_cast<size_t>(frame)][static_cast<size_t>(key)]) {
                applyToModel(inner);
            }
        });
        walking = false;
        ASSERT_GT(expected.size(), 100u);
        ASSERT_EQ(calls, expected);
    }
}

TEST_F(SchedulerTest, SchedulingAnUpdateAgainAtTheSamePrioritySetsItsPausedFlag)
{
    // Nodes re-schedule their update with paused = !running; that flag must reach the entry
    // whether or not the lists are being walked.
    int key;
    int calls = 0;
    scheduler->schedulePerFrame([&](float) { ++calls; }, &key, 2, false);
    scheduler->schedulePerFrame([&](float) { ++calls; }, &key, 2, true);
    run(2, 0.1f);
    EXPECT_EQ(calls, 0);
    scheduler->schedulePerFrame([&](float) { ++calls; }, &key, 2, false);
    run(2, 0.1f);
    EXPECT_EQ(calls, 2);

    // While update() walks the lists a new priority is ignored, but the paused flag is not.
    int pauser;
    scheduler->schedulePerFrame(
        [&](float) { scheduler->schedulePerFrame([&](float) { ++calls; }, &key, 9, true); }, &pauser, 1,
        false);
    calls = 0;
    run(3, 0.1f);
    EXPECT_EQ(calls, 0);
}

TEST_F(SchedulerTest, SystemPriorityIsTheLowestInteger)
{
    EXPECT_EQ(Scheduler::PRIORITY_SYSTEM, INT_MIN);
    EXPECT_EQ(kRepeatForever, 4294967294u);
}

TEST_F(SchedulerTest, UnscheduleUpdateInsideACallbackIsDeferredSafely)
{
    std::vector<std::string> order;
    int a, b, c;
    scheduler->schedulePerFrame(
        [&](float) {
            order.push_back("a");
            scheduler->unscheduleUpdate(&a); // itself
            scheduler->unscheduleUpdate(&c); // one not yet reached
        },
        &a, 0, false);
    scheduler->schedulePerFrame([&](float) { order.push_back("b"); }, &b, 0, false);
    scheduler->schedulePerFrame([&](float) { order.push_back("c"); }, &c, 0, false);

    scheduler->update(0.1f);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    order.clear();
    scheduler->update(0.1f);
    EXPECT_EQ(order, (std::vector<std::string>{"b"}));

    // The entries are gone: a new priority is honoured instead of being ignored as a
    // re-schedule of a marked entry.
    scheduler->schedulePerFrame([&](float) { order.push_back("a2"); }, &a, -1, false);
    order.clear();
    scheduler->update(0.1f);
    EXPECT_EQ(order, (std::vector<std::string>{"a2", "b"}));
}

TEST_F(SchedulerTest, ReschedulingAMarkedTargetInTheSameUpdateUnmarksIt)
{
    std::vector<std::string> order;
    int a, b;
    scheduler->schedulePerFrame([&](float) { order.push_back("a"); }, &a, 0, false);
    scheduler->schedulePerFrame(
        [&](float) {
            order.push_back("b");
            scheduler->unscheduleUpdate(&a);
            // A priority change while the lists are walked waits for the walk's end: a keeps
            // its callback and moves behind b.
            scheduler->schedulePerFrame([&](float) { order.push_back("never"); }, &a, 9, false);
        },
        &b, 0, false);
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "b", "a"}));
}

TEST_F(SchedulerTest, UpdatesScheduledDuringTheWalkRunWhenTheyLieAhead)
{
    std::vector<std::string> order;
    int a, ahead, behind;
    scheduler->schedulePerFrame(
        [&](float) {
            order.push_back("a");
            if (order.size() == 1) {
                // The positive list is still to be walked; the zero list's successor of a
                // was already read (none), so a new zero entry waits.
                scheduler->schedulePerFrame([&](float) { order.push_back("ahead"); }, &ahead, 4, false);
                scheduler->schedulePerFrame([&](float) { order.push_back("behind"); }, &behind, 0, false);
            }
        },
        &a, 0, false);
    scheduler->update(0.1f);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "ahead"}));
    order.clear();
    scheduler->update(0.1f);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "behind", "ahead"}));
}

TEST_F(SchedulerTest, SelectorThatUnschedulesItselfFinishesAndTheNextTimerStillRuns)
{
    target.onTick = [&](float) { scheduler->unschedule(kTick, &target); };
    scheduler->schedule(kTick, &target, 0.0f, false);
    scheduler->schedule(kTock, &target, 0.0f, false);

    run(4, 0.1f);
    EXPECT_EQ(target.ticks.size(), 1u);
    EXPECT_EQ(target.tocks.size(), 3u);
}

TEST_F(SchedulerTest, TimerRemovingAllOfItsTargetIsDeferredUntilTheTargetsTurnEnds)
{
    target.onTick = [&](float) { scheduler->unscheduleAllForTarget(&target); };
    scheduler->schedule(kTick, &target, 0.0f, false);
    scheduler->schedule(kTock, &target, 0.0f, false);
    scheduler->scheduleUpdate(&target, 0, false);
    scheduler->schedule(kTick, &other, 0.0f, false);

    run(4, 0.1f);
    EXPECT_EQ(target.ticks.size(), 1u);
    // Only the clock-starting update reached tock; the removal came before its firing turn.
    EXPECT_TRUE(target.tocks.empty());
    EXPECT_EQ(target.updates.size(), 2u);
    EXPECT_EQ(other.ticks.size(), 3u);

    // The entry is gone for good, so the target can be scheduled again with another flag.
    target.onTick = nullptr;
    scheduler->schedule(kTick, &target, 0.0f, 0, 0.0f, true);
    run(3, 0.1f);
    EXPECT_EQ(target.ticks.size(), 1u);
    scheduler->resumeTarget(&target);
    run(2, 0.1f);
    EXPECT_EQ(target.ticks.size(), 2u);
}

TEST_F(SchedulerTest, TimersAddedDuringTheWalkRunInTheSameUpdate)
{
    FakeTarget late;
    std::vector<std::string> order;
    int frame = 0;
    target.onTick = [&](float) {
        order.push_back("target.tick@" + std::to_string(frame));
        if (frame == 2) {
            // Same target: appended behind the running timer; a new target: appended to
            // the index. Both get their clock-starting update in this same update.
            scheduler->schedule(kTock, &target, 0.0f, false);
            scheduler->schedule(kTick, &late, 0.0f, false);
        }
    };
    target.onTock = [&](float) { order.push_back("target.tock@" + std::to_string(frame)); };
    late.onTick = [&](float) { order.push_back("late.tick@" + std::to_string(frame)); };
    scheduler->schedule(kTick, &target, 0.0f, false);

    for (frame = 1; frame <= 3; ++frame) {
        scheduler->update(0.1f);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"target.tick@2", "target.tick@3", "target.tock@3", "late.tick@3"}));
    scheduler->unscheduleAllForTarget(&late);
}

TEST_F(SchedulerTest, TimerRemovingOtherTargetsDuringTheWalk)
{
    FakeTarget third;
    target.onTick = [&](float) {
        // other is the successor of target in the index; third comes later.
        scheduler->unscheduleAllForTarget(&other);
        scheduler->unschedule(kTick, &third);
    };
    scheduler->schedule(kTick, &target, 0.0f, false);
    scheduler->schedule(kTick, &other, 0.0f, false);
    scheduler->schedule(kTick, &third, 0.0f, false);
    scheduler->schedule(kTock, &third, 0.0f, false);

    run(3, 0.1f);
    EXPECT_EQ(target.ticks.size(), 2u);
    EXPECT_TRUE(other.ticks.empty());
    EXPECT_TRUE(third.ticks.empty());
    EXPECT_EQ(third.tocks.size(), 2u);
    scheduler->unscheduleAllForTarget(&third);
}

TEST_F(SchedulerTest, UnscheduleAllFromInsideATimer)
{
    target.onTick = [&](float) { scheduler->unscheduleAll(); };
    scheduler->schedule(kTick, &target, 0.0f, false);
    scheduler->schedule(kTock, &target, 0.0f, false);
    scheduler->schedule(kTick, &other, 0.0f, false);
    scheduler->scheduleUpdate(&other, 0, false);
    scheduler->scheduleScriptFunc(5, 0.0f, false);
    endFrame();

    run(4, 0.1f);
    EXPECT_EQ(target.ticks.size(), 1u);
    EXPECT_TRUE(target.tocks.empty());
    EXPECT_TRUE(other.ticks.empty());
    EXPECT_EQ(other.updates.size(), 2u);
    EXPECT_TRUE(scheduleEvents().empty());
    EXPECT_EQ(scriptLog.removedHandlers, std::vector<int>{5});
}

TEST_F(SchedulerTest, PauseAndResumeCoverTimersAndTheUpdate)
{
    scheduler->schedule(kTick, &target, 0.0f, false);
    scheduler->scheduleUpdate(&target, 0, false);
    run(2, 0.1f);
    scheduler->pauseTarget(&target);
    run(3, 0.1f);
    EXPECT_EQ(target.ticks.size(), 1u);
    EXPECT_EQ(target.updates.size(), 2u);
    scheduler->resumeTarget(&target);
    run(1, 0.1f);
    EXPECT_EQ(target.ticks.size(), 2u);
    EXPECT_EQ(target.updates.size(), 3u);

    // Registered paused: nothing runs until resumed.
    scheduler->schedule(kTick, &other, 0.0f, true);
    scheduler->scheduleUpdate(&other, 3, true);
    run(3, 0.1f);
    EXPECT_TRUE(other.ticks.empty());
    EXPECT_TRUE(other.updates.empty());
    scheduler->resumeTarget(&other);
    run(2, 0.1f);
    EXPECT_EQ(other.ticks.size(), 1u);
    EXPECT_EQ(other.updates.size(), 2u);
}

TEST_F(SchedulerTest, BadTargetsAreReportedOrIgnoredWithoutCrashing)
{
    testing::internal::CaptureStdout();
    scheduler->schedule(kTick, nullptr, 0.0f, false);
    scheduler->schedule(kTick, nullptr, 0.0f, 0, 0.0f, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "lyra: Assert failed: Argument target must be non-nullptr\n"
              "lyra: Assert failed: Argument target must be non-nullptr\n");
    scriptLog.offeredAsserts.clear();

    scheduler->unschedule(kTick, nullptr);
    scheduler->unschedule(nullptr, &target);
    scheduler->unschedule(kTick, &target); // not scheduled
    scheduler->unscheduleUpdate(nullptr);
    scheduler->unscheduleUpdate(&target);
    scheduler->unscheduleAllForTarget(nullptr);
    scheduler->unscheduleScriptEntry(12345);
    EXPECT_TRUE(scriptLog.offeredAsserts.empty());

    // Pausing null, and a paused flag that contradicts the target's entry, are reported:
    // offered to the scripts, and logged when they decline.
    testing::internal::CaptureStdout();
    scheduler->pauseTarget(nullptr);
    scheduler->resumeTarget(nullptr);
    scheduler->schedule(kTick, &target, 0.0f, false);
    scheduler->schedule(kTock, &target, 0.0f, true);
    const std::vector<std::string> refused = {
        "Scheduler: refused to pause or resume a null target", "Scheduler: refused to pause or resume a null target",
        "Scheduler::schedule: a timer asked to start paused (or running) joins a target whose timers are the other "
        "way, and takes their state"};
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lyra: Assert failed: " + refused[0] + "\nlyra: Assert failed: " +
                                                          refused[1] + "\nlyra: Assert failed: " + refused[2] + "\n");
    EXPECT_EQ(scriptLog.offeredAsserts, refused);

    // The entry kept its running flag: both timers fire.
    run(2, 0.1f);
    EXPECT_EQ(target.ticks.size(), 1u);
    EXPECT_EQ(target.tocks.size(), 1u);
}

TEST_F(SchedulerTest, UnscheduleAllWithMinPriorityKeepsLowerUpdates)
{
    std::vector<std::string> order;
    int keys[4];
    const std::pair<int, const char*> entries[] = {
        {Scheduler::PRIORITY_SYSTEM, "system"}, {-2, "m2"}, {0, "zero"}, {3, "p3"}};
    for (int i = 0; i < 4; ++i) {
        const char* name = entries[i].second;
        scheduler->schedulePerFrame([&order, name](float) { order.push_back(name); }, &keys[i],
                                    entries[i].first, false);
    }
    scheduler->schedule(kTick, &target, 0.0f, false);
    scheduler->scheduleScriptFunc(3, 0.0f, false);

    scheduler->unscheduleAllWithMinPriority(-2);
    run(2, 0.1f);
    // Timers and script entries go whatever the priority.
    EXPECT_EQ(order, (std::vector<std::string>{"system", "system"}));
    EXPECT_TRUE(target.ticks.empty());
    EXPECT_TRUE(scheduleEvents().empty());

    scheduler->unscheduleAll();
    order.clear();
    run(1, 0.1f);
    EXPECT_TRUE(order.empty());
}

TEST_F(SchedulerTest, ScriptEntriesFireUntilUnscheduled)
{
    const unsigned int first = scheduler->scheduleScriptFunc(11, 0.0f, false);
    const unsigned int paused = scheduler->scheduleScriptFunc(12, 0.0f, true);
    const unsigned int second = scheduler->scheduleScriptFunc(13, 0.25f, false);
    endFrame();
    EXPECT_NE(first, second);
    EXPECT_NE(first, paused);

    run(3, 0.25f);
    // Walked from the last entry to the first; a paused entry never fires; a script timer
    // with repeat 0 keeps firing because its cancel does nothing.
    EXPECT_EQ(scheduleEvents(), (std::vector<int>{13, 11, 13, 11}));
    ASSERT_FALSE(scriptLog.events.empty());
    EXPECT_FLOAT_EQ(scriptLog.events.back().elapse, 0.25f);

    scheduler->unscheduleScriptEntry(first);
    EXPECT_TRUE(scriptLog.removedHandlers.empty()); // only marked
    scriptLog.events.clear();
    run(1, 0.25f);
    EXPECT_EQ(scheduleEvents(), std::vector<int>{13});
    EXPECT_EQ(scriptLog.removedHandlers, std::vector<int>{11});
}

TEST_F(SchedulerTest, ScriptTimerSendsTheTimeSinceItsLastFiringAndNoNode)
{
    scheduler->scheduleScriptFunc(21, 0.5f, false);
    endFrame();
    run(5, 0.2f); // the clock starts, then 0.2, 0.4, 0.6 fires, 0.2
    ASSERT_EQ(scheduleEvents(), std::vector<int>{21});
    // The accumulated time, not the frame's step.
    EXPECT_FLOAT_EQ(scriptLog.events.back().elapse, 0.6f);
    EXPECT_EQ(scriptLog.events.back().nativeObject, nullptr);
}

TEST_F(SchedulerTest, ScriptEntryUnscheduledDuringTheWalk)
{
    unsigned int a = scheduler->scheduleScriptFunc(1, 0.0f, false);
    scheduler->scheduleScriptFunc(2, 0.0f, false);
    endFrame();
    scheduler->update(0.1f); // clocks start

    // b runs first (last index); unscheduling a, which the walk has not reached, removes it
    // in this same update.
    engine->onSchedule = [&](int handler) {
        if (handler == 2) {
            scheduler->unscheduleScriptEntry(a);
        }
    };
    scheduler->update(0.1f);
    EXPECT_EQ(scheduleEvents(), std::vector<int>{2});
    EXPECT_EQ(scriptLog.removedHandlers, std::vector<int>{1});

    // An entry the walk has passed goes in the next update, without firing again.
    unsigned int c = scheduler->scheduleScriptFunc(3, 0.0f, false); // now b, c
    endFrame();
    scheduler->update(0.1f); // c's clock starts
    engine->onSchedule = [&](int handler) {
        if (handler == 2) {
            scheduler->unscheduleScriptEntry(c);
        }
    };
    scriptLog.events.clear();
    scheduler->update(0.1f);
    EXPECT_EQ(scheduleEvents(), (std::vector<int>{3, 2}));
    EXPECT_EQ(scriptLog.removedHandlers, std::vector<int>{1});
    engine->onSchedule = nullptr;
    scriptLog.events.clear();
    scheduler->update(0.1f);
    EXPECT_EQ(scheduleEvents(), std::vector<int>{2});
    EXPECT_EQ(scriptLog.removedHandlers, (std::vector<int>{1, 3}));
}

// Many entries unscheduled out of order, from outside and from a callback: the walk meets
// them in its own order, those it meets leave in that order, one it passed leaves next time.
TEST_F(SchedulerTest, ManyScriptEntriesUnscheduledInAnyOrder)
{
    const int count = 30;
    std::vector<unsigned int> ids;
    for (int handler = 1; handler <= count; ++handler) {
        ids.push_back(scheduler->scheduleScriptFunc(static_cast<unsigned int>(handler), 0.0f, false));
    }
    endFrame();
    scheduler->update(0.1f); // clocks start
    for (int handler : {5, 17, 2, 29, 11}) {
        scheduler->unscheduleScriptEntry(ids[static_cast<size_t>(handler - 1)]);
    }
    // 20 unschedules 8, which the walk has yet to reach, and 25, which it has passed.
    engine->onSchedule = [&](int handler) {
        if (handler == 20) {
            scheduler->unscheduleScriptEntry(ids[7]);
            scheduler->unscheduleScriptEntry(ids[24]);
        }
    };
    scriptLog.events.clear();
    scheduler->update(0.1f);
    auto firing = [&](std::vector<int> gone) {
        std::vector<int> fired;
        for (int handler = count; handler >= 1; --handler) {
            if (std::find(gone.begin(), gone.end(), handler) == gone.end()) {
                fired.push_back(handler);
            }
        }
        return fired;
    };
    EXPECT_EQ(scheduleEvents(), firing({29, 17, 11, 8, 5, 2}));
    EXPECT_EQ(scriptLog.removedHandlers, (std::vector<int>{29, 17, 11, 8, 5, 2}));

    engine->onSchedule = nullptr;
    scriptLog.events.clear();
    scheduler->update(0.1f);
    EXPECT_EQ(scheduleEvents(), firing({29, 25, 17, 11, 8, 5, 2}));
    EXPECT_EQ(scriptLog.removedHandlers, (std::vector<int>{29, 17, 11, 8, 5, 2, 25}));
    // An id already gone unschedules nothing.
    scheduler->unscheduleScriptEntry(ids[4]);
    scriptLog.events.clear();
    scheduler->update(0.1f);
    EXPECT_EQ(scheduleEvents(), firing({29, 25, 17, 11, 8, 5, 2}));
}

TEST_F(SchedulerTest, ScriptCallbackRemovingEveryEntryStopsTheWalk)
{
    for (int handler = 1; handler <= 4; ++handler) {
        scheduler->scheduleScriptFunc(handler, 0.0f, false);
    }
    endFrame();
    scheduler->update(0.1f);
    unsigned int added = 0;
    engine->onSchedule = [&](int handler) {
        if (handler == 3) {
            scheduler->unscheduleAll();
            added = scheduler->scheduleScriptFunc(9, 0.0f, false);
        }
    };
    scheduler->update(0.1f);
    EXPECT_EQ(scheduleEvents(), (std::vector<int>{4, 3}));
    // The entry whose callback ran is kept alive until its timer returns, so it dies last.
    EXPECT_EQ(scriptLog.removedHandlers, (std::vector<int>{1, 2, 4, 3}));

    // The entry made inside the callback starts with the next update.
    engine->onSchedule = nullptr;
    endFrame();
    scriptLog.events.clear();
    run(2, 0.1f);
    EXPECT_EQ(scheduleEvents(), std::vector<int>{9});
    EXPECT_NE(added, 0u);
}

TEST_F(SchedulerTest, FunctionsPostedFromThreadsRunOnceInOrderAtTheEndOfTheNextUpdate)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 1000;
    std::vector<std::pair<int, int>> ran; // touched only by the main thread
    std::vector<std::string> phases;

    scheduler->scheduleUpdate(&target, 0, false);
    target.onUpdate = [&](float) { phases.push_back("update"); };
    scheduler->schedule(kTick, &other, 0.0f, false);
    other.onTick = [&](float) { phases.push_back("timer"); };
    scheduler->update(0.1f); // timer clock starts
    phases.clear();

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                scheduler->performFunctionInLyraThread([&ran, &phases, t, i] {
                    if (ran.empty()) {
                        phases.push_back("posted");
                    }
                    ran.emplace_back(t, i);
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(ran.empty());

    scheduler->update(0.1f);
    EXPECT_EQ(phases, (std::vector<std::string>{"update", "timer", "posted"}));
    ASSERT_EQ(ran.size(), static_cast<size_t>(kThreads * kPerThread));
    std::vector<int> next(kThreads, 0);
    for (const auto& [thread, seq] : ran) {
        EXPECT_EQ(seq, next[thread]) << "thread " << thread;
        next[thread] = seq + 1;
    }

    scheduler->update(0.1f);
    EXPECT_EQ(ran.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST_F(SchedulerTest, FunctionPostedByAPostedFunctionWaitsForTheNextUpdate)
{
    std::vector<int> ran;
    scheduler->performFunctionInLyraThread([&] {
        ran.push_back(1);
        scheduler->performFunctionInLyraThread([&] { ran.push_back(2); });
    });
    scheduler->update(0.1f);
    EXPECT_EQ(ran, std::vector<int>{1});
    scheduler->update(0.1f);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(SchedulerTest, PostingWhileTheMainThreadUpdatesLosesNothing)
{
    std::atomic<int> posted{0};
    int ran = 0;
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            scheduler->performFunctionInLyraThread([&ran] { ++ran; });
            posted.fetch_add(1);
        }
    });
    while (posted.load() < 2000) {
        scheduler->update(0.016f);
    }
    worker.join();
    scheduler->update(0.016f);
    EXPECT_EQ(ran, 2000);
}

TEST_F(SchedulerTest, DestroyingTheSchedulerDropsEverything)
{
    std::vector<std::string> deaths;
    struct Probe : Ref
    {
        std::vector<std::string>* deaths;
        ~Probe() override { deaths->push_back("callback state"); }
    };
    auto* probe = new Probe();
    probe->deaths = &deaths;
    int key;
    // The callback owns the probe's only reference.
    auto holder = std::shared_ptr<Probe>(probe, [](Probe* p) { p->release(); });
    scheduler->schedulePerFrame([holder](float) {}, &key, 4, false);
    holder.reset();
    scheduler->schedule(kTick, &target, 0.5f, false);
    scheduler->scheduleScriptFunc(8, 0.5f, false);
    endFrame();
    EXPECT_TRUE(deaths.empty());

    scheduler.reset();
    EXPECT_EQ(deaths, std::vector<std::string>{"callback state"});
    EXPECT_EQ(scriptLog.removedHandlers, std::vector<int>{8});
}

// A timer that pauses its own target ends the target's turn: its later timers wait for the
// resume, as its per-frame update does.
TEST_F(SchedulerTest, ATimerPausingItsTargetEndsTheTargetsTurnInThatFrame)
{
    scheduler->schedule(kTick, &target, 0.0f, false);
    scheduler->schedule(kTock, &target, 0.0f, false);
    target.onTick = [this](float) { scheduler->pauseTarget(&target); };
    run(3, 0.1f);
    EXPECT_EQ(target.ticks.size(), 1u);
    EXPECT_TRUE(target.tocks.empty());
    target.onTick = nullptr;
    scheduler->resumeTarget(&target);
    run(1, 0.1f);
    EXPECT_EQ(target.ticks.size(), 2u);
    EXPECT_EQ(target.tocks.size(), 1u);
}

} // namespace
} // namespace lyra
