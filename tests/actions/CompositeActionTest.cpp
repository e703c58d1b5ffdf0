// Sequences, spawns, repeats, endless repeats, reversed time and targeted actions: how they
// split time among their members, what they answer for missing members, and that members
// replaced or released while others still look at them are never reached after their death.
#include "ActionLibrarySupport.h"
#include "TestActions.h"

#include <algorithm>
#include <functional>

#include "actions/ActionComposite.h"
#include "actions/ActionEase.h"
#include "actions/ActionInstants.h"
#include "actions/ActionManager.h"
#include "actions/ActionProperty.h"
#include "actions/Speed.h"

namespace lyra::test {
namespace {

// An interval action that runs a hook from its destructor, to re-enter whatever held it.
class DyingInterval : public ActionInterval
{
public:
    static DyingInterval* create(float d, std::function<void()> onDeath)
    {
        auto* action = new DyingInterval();
        action->initWithDuration(d);
        action->_onDeath = std::move(onDeath);
        action->autorelease();
        return action;
    }
    ~DyingInterval() override
    {
        if (_onDeath) {
            _onDeath();
        }
    }
    DyingInterval* clone() const override { return create(_duration, nullptr); }
    DyingInterval* reverse() const override { return create(_duration, nullptr); }

private:
    std::function<void()> _onDeath;
};

// An interval action whose copies, clones and reverses alike, count the updates they are
// given at their end into one counter, so that a round is counted whatever copy runs it.
class CountingInterval : public ActionInterval
{
public:
    static CountingInterval* create(float d, int* ends)
    {
        auto* action = new CountingInterval();
        action->initWithDuration(d);
        action->_ends = ends;
        action->autorelease();
        return action;
    }
    CountingInterval* clone() const override { return create(_duration, _ends); }
    CountingInterval* reverse() const override { return create(_duration, _ends); }
    void update(float time) override
    {
        if (time == 1.0f) {
            ++*_ends;
        }
    }

private:
    int* _ends = nullptr;
};

class CompositeActionTest : public ActionLibraryTest
{
protected:
    // Outlives the actions that write into it (they die when TearDown drops the pool).
    EventLog log;
};

Vector<FiniteTimeAction*> vectorOf(std::initializer_list<FiniteTimeAction*> actions)
{
    Vector<FiniteTimeAction*> result;
    for (FiniteTimeAction* action : actions) {
        result.pushBack(action);
    }
    return result;
}

TEST_F(CompositeActionTest, SequenceSplitsTimeAndFinishesTheFirstMemberBeforeTheSecond)
{
    ProbeInterval* first = ProbeInterval::create(1, &log, "a");
    ProbeInterval* second = ProbeInterval::create(2, &log, "b");
    Sequence* sequence = Sequence::createWithTwoActions(first, second);
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->getDuration(), 3.0f);

    Node* node = makeNode();
    sequence->startWithTarget(node);
    sequence->step(0);
    sequence->step(0.5f);
    EXPECT_EQ(first->updates, (std::vector<float>{0.0f, 0.5f}));
    EXPECT_TRUE(second->updates.empty());

    sequence->step(1.0f); // 1.5 s
    EXPECT_EQ(first->updates, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(first->stops, 1);
    ASSERT_EQ(second->updates.size(), 1u);
    EXPECT_FLOAT_EQ(second->updates[0], 0.25f);
    EXPECT_EQ(second->getTarget(), node);

    EXPECT_TRUE(frame(sequence, 10.0f));
    EXPECT_EQ(second->updates.back(), 1.0f);
    EXPECT_EQ(first->stops, 1);
    EXPECT_EQ(second->stops, 1);
}

TEST_F(CompositeActionTest, SequenceJumpingPastTheSplitStillRunsTheFirstMemberToItsEnd)
{
    ProbeInterval* first = ProbeInterval::create(1, &log, "a");
    ProbeInterval* second = ProbeInterval::create(1, &log, "b");
    Sequence* sequence = Sequence::createWithTwoActions(first, second);
    Node* node = makeNode();
    sequence->startWithTarget(node);
    sequence->update(0.75f);
    EXPECT_EQ(first->updates, std::vector<float>{1.0f});
    EXPECT_EQ(first->stops, 1);
    EXPECT_EQ(first->startedOn, node);
    EXPECT_EQ(second->updates, std::vector<float>{0.5f});

    // Time running backwards leaves the second member with progress 0 and restarts the first.
    sequence->update(0.25f);
    EXPECT_EQ(second->updates.back(), 0.0f);
    EXPECT_EQ(second->stops, 1);
    EXPECT_EQ(first->updates.back(), 0.5f);
}

TEST_F(CompositeActionTest, SequenceRunsAnInstantFirstMemberOnceOnItsFirstStep)
{
    int calls = 0;
    Node* node = makeNode();
    ProbeInterval* second = ProbeInterval::create(1);
    Sequence* sequence = Sequence::create(CallFunc::create([&] { ++calls; }), second, nullptr);
    EXPECT_EQ(sequence->getDuration(), 1.0f);
    sequence->startWithTarget(node);
    sequence->step(0.1f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(second->updates, std::vector<float>{0.0f});
    sequence->step(0.5f);
    sequence->step(0.5f);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(sequence->isDone());

    // An instant last member runs once, in the step in which the move before it ends.
    Node* other = makeNode();
    Sequence* moveThenCall =
        Sequence::create(MoveBy::create(1, Vec2(100, 0)), CallFunc::create([&] { ++calls; }), nullptr);
    moveThenCall->startWithTarget(other);
    moveThenCall->step(0);
    moveThenCall->step(0.5f);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(frame(moveThenCall, 0.25f));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(frame(moveThenCall, 0.25f));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(other->getPosition(), Vec2(100, 0));
}

TEST_F(CompositeActionTest, ListAndVectorFactoriesFoldToTheLeftAndRefuseMissingActions)
{
    // One action still makes a sequence of its own length.
    Sequence* single = Sequence::create(MoveBy::create(1.5f, Vec2(1, 0)), nullptr);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->getDuration(), 1.5f);
    Spawn* singleSpawn = Spawn::create(vectorOf({MoveBy::create(2, Vec2(1, 0))}));
    ASSERT_NE(singleSpawn, nullptr);
    EXPECT_EQ(singleSpawn->getDuration(), 2.0f);

    Vector<FiniteTimeAction*> four =
        vectorOf({DelayTime::create(1), DelayTime::create(2), DelayTime::create(3), DelayTime::create(4)});
    EXPECT_EQ(Sequence::create(four)->getDuration(), 10.0f);
    EXPECT_EQ(Spawn::create(four)->getDuration(), 4.0f);

    // A null inside the list ends it.
    Sequence* cut = Sequence::create(DelayTime::create(1), DelayTime::create(2), nullptr, DelayTime::create(4));
    EXPECT_EQ(cut->getDuration(), 3.0f);

    scriptLog.offeredAsserts.clear();
    EXPECT_EQ(Sequence::create(Vector<FiniteTimeAction*>()), nullptr);
    EXPECT_EQ(Spawn::create(Vector<FiniteTimeAction*>()), nullptr);
    EXPECT_EQ(Sequence::create(nullptr), nullptr);
    EXPECT_EQ(Spawn::create(nullptr), nullptr);
    EXPECT_EQ(Sequence::createWithTwoActions(DelayTime::create(1), nullptr), nullptr);
    EXPECT_EQ(Spawn::createWithTwoActions(nullptr, DelayTime::create(1)), nullptr);
    EXPECT_EQ(Repeat::create(nullptr, 3), nullptr);
    EXPECT_EQ(RepeatForever::create(nullptr), nullptr);
    EXPECT_EQ(ReverseTime::create(nullptr), nullptr);
    EXPECT_EQ(TargetedAction::create(makeNode(), nullptr), nullptr);
    EXPECT_EQ(Speed::create(nullptr, 2), nullptr);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"a Sequence or Spawn refused a list whose first action is null",
                                                    "a Sequence or Spawn refused a list whose first action is null",
                                                    "Sequence: refused a null action", "Spawn: refused a null action",
                                                    "Repeat: refused a null inner action",
                                                    "RepeatForever: refused a null inner action",
                                                    "ReverseTime: refused a null action",
                                                    "TargetedAction: refused a null action",
                                                    "Speed: refused a null inner action"}));

    // A reverse that is refused makes the composite's reverse null too.
    Sequence* withRotateTo = Sequence::create(RotateTo::create(1, 10), DelayTime::create(1), nullptr);
    EXPECT_EQ(withRotateTo->reverse(), nullptr);
}

TEST_F(CompositeActionTest, SpawnPadsTheShorterMemberAndItsReversePlaysThePaddingFirst)
{
    ProbeInterval* shortOne = ProbeInterval::create(1, &log, "short");
    ProbeInterval* longOne = ProbeInterval::create(3, &log, "long");
    Spawn* spawn = Spawn::createWithTwoActions(shortOne, longOne);
    EXPECT_EQ(spawn->getDuration(), 3.0f);

    Node* node = makeNode();
    ASSERT_TRUE(drive(spawn, node, {0, 1, 1, 1}));
    EXPECT_EQ(shortOne->updates.back(), 1.0f);
    EXPECT_EQ(shortOne->stops, 1);
    EXPECT_EQ(longOne->updates, (std::vector<float>{0.0f, 1.0f / 3, 2.0f / 3, 1.0f}));

    Spawn* reversed = spawn->reverse();
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(reversed->getDuration(), 3.0f);
    // The reversed short member ("short'") waits out the two seconds of padding first.
    log.clear();
    reversed->startWithTarget(node);
    reversed->step(0);
    reversed->step(1.5f);
    EXPECT_EQ(std::count(log.begin(), log.end(), "short'.stop"), 0);
    EXPECT_TRUE(frame(reversed, 1.5f));
    EXPECT_EQ(std::count(log.begin(), log.end(), "short'.stop"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "long'.stop"), 1);
}

TEST_F(CompositeActionTest, RepeatRestartsItsInnerActionAtEachRound)
{
    ProbeInterval* inner = ProbeInterval::create(1, &log, "m");
    Repeat* repeat = Repeat::create(inner, 3);
    EXPECT_EQ(repeat->getDuration(), 3.0f);
    Node* node = makeNode();
    ASSERT_TRUE(drive(repeat, node, {0, 0.5f, 0.75f, 0.75f, 0.5f, 0.5f}));
    EXPECT_EQ(inner->stops, 4);
    EXPECT_EQ(inner->updates.back(), 1.0f);
    // Crossing a round boundary hands the inner action progress within the new round.
    ASSERT_GE(inner->updates.size(), 5u);
    EXPECT_FLOAT_EQ(inner->updates[2], 1.0f);  // the end of round one at 1.25 s...
    EXPECT_FLOAT_EQ(inner->updates[3], 0.25f); // ...and a quarter into round two
}

TEST_F(CompositeActionTest, RepeatOfASequenceEndingInACallBackCallsItOncePerRound)
{
    // Float rounding can put the last round's boundary just below the final time; the last
    // round must still end once, not be restarted and run through again.
    struct Case
    {
        unsigned int times;
        float delay;
        float frameDt;
    };
    const Case cases[] = {{1, 0.05f, 1.0f / 60.0f}, {2, 0.05f, 1.0f / 60.0f}, {3, 0.05f, 1.0f / 60.0f},
                          {3, 0.05f, 0.2f},         {5, 0.1f, 1.0f / 30.0f},  {6, 0.05f, 1.0f / 60.0f},
                          {7, 0.03f, 0.01f},        {10, 0.1f, 0.35f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.times << " rounds of " << c.delay << " s, frames of " << c.frameDt);
        int calls = 0;
        Repeat* repeat = Repeat::create(
            Sequence::create(DelayTime::create(c.delay), CallFunc::create([&calls] { ++calls; }), nullptr), c.times);
        Node* node = makeNode();
        repeat->startWithTarget(node);
        bool done = false;
        int frames = 0;
        while (!done && frames < 1000) {
            done = frame(repeat, c.frameDt);
            ++frames;
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(calls, static_cast<int>(c.times));
    }
}

// A repeat placed at a round of its own choosing, to look at rounds past 2^24 without
// running sixteen million of them first.
class RepeatAtRound : public Repeat
{
public:
    static RepeatAtRound* create(FiniteTimeAction* action, unsigned int times)
    {
        auto* repeat = new RepeatAtRound();
        repeat->initWithAction(action, times);
        repeat->autorelease();
        return repeat;
    }
    void placeAt(unsigned int rounds) { _total = rounds; }
    unsigned int roundsRun() const { return _total; }
};

TEST_F(CompositeActionTest, RepeatTellsRoundsApartPastTwoToTheTwentyFour)
{
    // Round k of n ends at k / n: at 1 - 2^-24, with n = 2^25 + 1, the time has passed the
    // ends of all rounds but the last three (k < n - 2 - 2^-24).
    ProbeInterval* inner = ProbeInterval::create(1);
    RepeatAtRound* repeat = RepeatAtRound::create(inner, (1u << 25) + 1);
    repeat->startWithTarget(makeNode());
    repeat->placeAt((1u << 25) - 10);
    repeat->update(1.0f - 0x1p-24f);
    EXPECT_EQ(repeat->roundsRun(), (1u << 25) - 2);
    EXPECT_EQ(inner->stops, 8);
    EXPECT_FALSE(repeat->isDone());
    repeat->update(1.0f);
    EXPECT_TRUE(repeat->isDone());
    EXPECT_EQ(inner->stops, 11);
}

TEST_F(CompositeActionTest, OneStepRunsABoundedNumberOfRoundsAndCarriesTheRestOver)
{
    // However it is wrapped, a repeat of rounds far shorter than a frame runs at most
    // kMaxRoundsPerStep of them a step, and every round still runs, each ending once.
    struct Case
    {
        const char* name;
        std::function<Action*(Repeat*)> wrap;
    };
    const Case cases[] = {
        {"alone", [](Repeat* r) { return r; }},
        {"under Speed", [](Repeat* r) { return Speed::create(r, 2); }},
        {"under an ease", [](Repeat* r) { return EaseIn::create(r, 2); }},
        {"inside another repeat", [](Repeat* r) { return Repeat::create(r, 1); }},
    };
    const unsigned int bound = RoundBudget::kMaxRoundsPerStep;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeInterval* inner = ProbeInterval::create(1e-6f);
        const unsigned int times = 3 * bound + 5; // about 3 ms of rounds
        Repeat* repeat = Repeat::create(inner, times);
        Action* action = c.wrap(repeat);
        action->startWithTarget(makeNode());
        action->step(0); // the first tick: time 0
        int steps = 0;
        bool done = false;
        while (!done && steps < 10) {
            const size_t before = inner->updates.size();
            done = frame(action, 1.0f / 60.0f);
            ++steps;
            EXPECT_LE(inner->updates.size() - before, bound + 1);
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(steps, 4);
        // Each round's end, once (the stop of the whole action stops the inner one again).
        EXPECT_EQ(static_cast<unsigned int>(std::count(inner->updates.begin(), inner->updates.end(), 1.0f)), times);
    }

    // The count a script can give: a step costs a bounded number of rounds.
    ProbeInterval* inner = ProbeInterval::create(1e-9f);
    RepeatForever* forever = RepeatForever::create(Repeat::create(inner, 2147483647u));
    forever->startWithTarget(makeNode());
    forever->step(0);
    forever->step(1.0f / 60.0f);
    EXPECT_LE(inner->updates.size(), bound + 2);
    EXPECT_GE(inner->stops, static_cast<int>(bound));
}

TEST_F(CompositeActionTest, OneStepRunsABoundedNumberOfRoundsInAllHoweverTheRepeatsNestAndEveryRoundRuns)
{
    // Every round a repeat starts counts against one bound a step, whatever holds the repeats;
    // the rounds left over run in the following steps, and the whole action is done only once
    // every round asked for has run. The rounds are counted at the leaf, one end each.
    int ends = 0;
    auto rounds = [&ends](unsigned int n) { return Repeat::create(CountingInterval::create(1e-12f, &ends), n); };
    struct Case
    {
        const char* name;
        std::function<Action*()> make;
        int asked;
    };
    const Case cases[] = {
        {"three repeats nested", [&] { return Repeat::create(Repeat::create(rounds(20), 20), 20); }, 8000},
        {"an ease between two repeats", [&] { return Repeat::create(EaseIn::create(rounds(3000), 2), 3); }, 9000},
        {"Speed over repeats nested", [&] { return Speed::create(Repeat::create(rounds(50), 60), 3); }, 3000},
        {"a targeted repeat in a repeat",
         [&] { return Repeat::create(TargetedAction::create(makeNode(), rounds(1500)), 2); }, 3000},
        {"a reversed repeat of repeats", [&] { return ReverseTime::create(Repeat::create(rounds(50), 50)); }, 2500},
        {"a reversed repeat in a sequence",
         [&] { return Sequence::createWithTwoActions(ReverseTime::create(rounds(2500)), DelayTime::create(0)); }, 2500},
        {"a spawn of two repeats under an ease",
         [&] { return EaseInOut::create(Spawn::createWithTwoActions(rounds(2000), Repeat::create(rounds(30), 30)), 2); },
         2900},
        {"a repeat in a sequence in a repeat",
         [&] { return Repeat::create(Sequence::createWithTwoActions(rounds(1500), DelayTime::create(1e-12f)), 2); },
         3000},
    };
    const unsigned int bound = RoundBudget::kMaxRoundsPerStep;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ends = 0;
        Action* action = c.make();
        action->startWithTarget(makeNode());
        bool done = false;
        int steps = 0;
        while (!done && steps < 100) {
            const int before = ends;
            done = frame(action, 1.0f / 60.0f);
            ++steps;
            EXPECT_LE(static_cast<unsigned int>(ends - before), bound);
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(ends, c.asked);
        // More than one step: the rounds asked for are more than one step's bound.
        EXPECT_GT(steps, 2);
    }

    // A sequence moves on from a repeat only once its rounds have run.
    ends = 0;
    ProbeInterval* after = ProbeInterval::create(1);
    Sequence* sequence = Sequence::createWithTwoActions(rounds(3000), after);
    sequence->startWithTarget(makeNode());
    sequence->step(0);
    sequence->step(2); // the whole sequence's time at once
    EXPECT_EQ(ends, static_cast<int>(bound));
    EXPECT_TRUE(after->updates.empty());
    EXPECT_FALSE(sequence->isDone());
    sequence->step(0);
    sequence->step(0);
    EXPECT_EQ(ends, 3000);
    EXPECT_EQ(after->updates, (std::vector<float>{1.0f}));
    EXPECT_TRUE(sequence->isDone());
}

TEST_F(CompositeActionTest, AnInstantMemberActsOncePerRunOfItsComposite)
{
    // A composite of no length is updated at 0 and again at 1, and an ease or a reversal walks
    // a sequence back and forth over an instant's place: the instant acts once each run.
    int calls = 0;
    auto call = [&calls] { return CallFunc::create([&calls] { ++calls; }); };
    auto move = [] { return MoveBy::create(0.2f, Vec2(1, 0)); };
    struct Case
    {
        const char* name;
        std::function<Action*(Node*)> make;
        int calls;
    };
    const Case cases[] = {
        {"a spawn of two calls", [&](Node*) { return Spawn::createWithTwoActions(call(), call()); }, 2},
        {"a spawn of a call and nothing", [&](Node*) { return Spawn::createWithTwoActions(call(), ExtraAction::create()); }, 1},
        {"a spawn of calls repeated three times",
         [&](Node*) { return Repeat::create(Spawn::createWithTwoActions(call(), call()), 3); }, 6},
        {"a targeted call", [&](Node* node) { return TargetedAction::create(node, call()); }, 1},
        {"a reversed call", [&](Node*) { return ReverseTime::create(call()); }, 1},
        {"a reversed call repeated three times", [&](Node*) { return Repeat::create(ReverseTime::create(call()), 3); }, 3},
        {"a reversed targeted spawn of calls",
         [&](Node* node) { return ReverseTime::create(TargetedAction::create(node, Spawn::createWithTwoActions(call(), call()))); },
         2},
        {"a reversed sequence ending in a call",
         [&](Node*) { return ReverseTime::create(Sequence::createWithTwoActions(move(), call())); }, 1},
        {"a sequence ending in a call under an ease swinging about its end",
         [&](Node*) { return EaseElasticOut::create(Sequence::createWithTwoActions(move(), call()), 0.3f); }, 1},
        {"a sequence starting with a call under an ease starting backwards",
         [&](Node*) { return EaseBackIn::create(Sequence::createWithTwoActions(call(), move())); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls = 0;
        Node* node = makeNode();
        Action* action = c.make(node);
        ASSERT_NE(action, nullptr);
        action->startWithTarget(node);
        bool done = false;
        for (int frames = 0; !done && frames < 100; ++frames) {
            done = frame(action, 1.0f / 60.0f);
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(calls, c.calls);
    }

    // Each run of the composite is a new run for its instants.
    ProbeInstant* one = ProbeInstant::create();
    ProbeInstant* two = ProbeInstant::create();
    Spawn* spawn = Spawn::createWithTwoActions(one, two);
    Node* node = makeNode();
    for (int run = 0; run < 2; ++run) {
        spawn->startWithTarget(node);
        spawn->update(0);
        spawn->update(1);
        spawn->stop();
    }
    EXPECT_EQ(one->updates.size(), 2u);
    EXPECT_EQ(two->updates.size(), 2u);
}

TEST_F(CompositeActionTest, RepeatOfAnInstantActionRunsItOneTimeLessAndCopiesKeepTheCount)
{
    struct Case
    {
        const char* name;
        unsigned int times;
        bool cloneFirst;
        int calls;
    };
    const Case cases[] = {
        {"three rounds call twice", 3, false, 2},
        {"one round never calls", 1, false, 0},
        {"no round never calls and is done at once", 0, false, 0},
        {"a copy of three rounds calls twice", 3, true, 2},
        {"a copy of one round never calls", 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        Repeat* repeat = Repeat::create(CallFunc::create([&calls] { ++calls; }), c.times);
        if (c.cloneFirst) {
            Repeat* copy = repeat->clone();
            Repeat* reversed = repeat->reverse();
            ASSERT_NE(copy, nullptr);
            ASSERT_NE(reversed, nullptr);
            EXPECT_EQ(reversed->getDuration(), repeat->getDuration());
            repeat = copy;
        }
        Node* node = makeNode();
        int frames = 0;
        repeat->startWithTarget(node);
        bool done = false;
        while (!done && frames < 100) {
            done = frame(repeat, 1.0f / 60.0f);
            ++frames;
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(calls, c.calls);
        if (c.times == 0) {
            EXPECT_EQ(frames, 1);
        }
    }
}

// Whether the manager stops an action it lets go early follows what the action holds, however
// deep and whenever it was set.
TEST_F(CompositeActionTest, StoppingWhenRemovedFollowsTheActionsHeld)
{
    auto move = [] { return MoveBy::create(1, Vec2(1, 0)); };
    EXPECT_TRUE(Blink::create(1, 2)->stopsWhenRemoved());
    EXPECT_FALSE(move()->stopsWhenRemoved());
    EXPECT_FALSE(Sequence::createWithTwoActions(move(), DelayTime::create(1))->stopsWhenRemoved());
    EXPECT_TRUE(Sequence::createWithTwoActions(move(), Blink::create(1, 2))->stopsWhenRemoved());
    EXPECT_TRUE(Spawn::createWithTwoActions(Blink::create(1, 2), move())->stopsWhenRemoved());

    Repeat* inner = Repeat::create(move(), 2);
    ActionInterval* middle = EaseIn::create(Sequence::createWithTwoActions(DelayTime::create(1), inner), 2);
    Speed* outer = Speed::create(RepeatForever::create(middle), 1);
    EXPECT_FALSE(outer->stopsWhenRemoved());
    inner->setInnerAction(Blink::create(1, 2));
    EXPECT_TRUE(middle->stopsWhenRemoved());
    EXPECT_TRUE(outer->stopsWhenRemoved());
    inner->setInnerAction(move());
    EXPECT_FALSE(middle->stopsWhenRemoved());
    EXPECT_FALSE(outer->stopsWhenRemoved());
    EXPECT_TRUE(outer->clone()->stopsWhenRemoved() == outer->stopsWhenRemoved());
}

TEST_F(CompositeActionTest, RepeatForeverCarriesTheOvershootIntoTheNextRound)
{
    ProbeInterval* inner = ProbeInterval::create(1);
    RepeatForever* forever = RepeatForever::create(inner);
    Node* node = makeNode();
    forever->startWithTarget(node);
    forever->step(0);
    forever->step(1.25f);
    EXPECT_EQ(inner->updates.back(), 0.25f);
    forever->step(2.25f); // 3.5 s in all
    EXPECT_EQ(inner->updates.back(), 0.5f);
    EXPECT_FALSE(forever->isDone());
    // Stopping (only ever before its end) stops the round under way, once.
    forever->stop();
    EXPECT_EQ(inner->stops, 1);
    EXPECT_EQ(inner->getTarget(), nullptr);
    forever->stop();
    EXPECT_EQ(inner->stops, 1);

    EXPECT_NE(forever->clone()->getInnerAction(), inner);
    EXPECT_NE(forever->reverse(), nullptr);
}

TEST_F(CompositeActionTest, ReverseTimePlaysAClonedActionBackwards)
{
    Node* node = makeNode();
    MoveBy* move = MoveBy::create(1, Vec2(100, 0));
    ReverseTime* backwards = ReverseTime::create(move);
    backwards->startWithTarget(node);
    backwards->step(0);
    EXPECT_EQ(node->getPosition(), Vec2(100, 0));
    backwards->step(1);
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));
    EXPECT_EQ(move->getTarget(), nullptr) << "the given action itself never runs";

    // Its reverse runs the action forwards again; taking the held action again is refused.
    FiniteTimeAction* forwards = backwards->reverse();
    ASSERT_TRUE(drive(forwards, node, {0, 1}));
    EXPECT_EQ(node->getPosition(), Vec2(100, 0));
    scriptLog.offeredAsserts.clear();
    EXPECT_FALSE(backwards->initWithAction(nullptr));
    EXPECT_EQ(asserts().size(), 1u);
}

TEST_F(CompositeActionTest, TargetedActionRunsOnItsForcedTargetAndToleratesNone)
{
    Node* node = makeNode();
    Node* forced = makeNode();
    TargetedAction* targeted = TargetedAction::create(forced, MoveBy::create(1, Vec2(0, 10)));
    EXPECT_EQ(targeted->getForcedTarget(), forced);
    ASSERT_TRUE(drive(targeted, node, {0, 1}));
    EXPECT_EQ(forced->getPosition(), Vec2(0, 10));
    EXPECT_EQ(node->getPosition(), Vec2::ZERO);

    // Without a forced target the inner actions have nothing to write to.
    TargetedAction* toNothing = TargetedAction::create(nullptr, Sequence::create(MoveBy::create(1, Vec2(5, 5)),
                                                                                   FadeOut::create(1), nullptr));
    ASSERT_NE(toNothing, nullptr);
    EXPECT_TRUE(drive(toNothing, node, {0, 1, 1}));
    EXPECT_EQ(node->getPosition(), Vec2::ZERO);
    EXPECT_EQ(node->getOpacity(), 255);
}

// A member that is replaced or released runs its destructor after the holder already points
// elsewhere, so a destructor that looks back at the holder finds the new member alive.
TEST_F(CompositeActionTest, ReplacedMembersDieAfterTheHolderLetGoOfThem)
{
    Node* node = makeNode();
    Repeat* repeat = Repeat::create(DelayTime::create(1), 2);
    repeat->retain();
    FiniteTimeAction* seenByDying = nullptr;
    repeat->setInnerAction(DyingInterval::create(1, [&] { seenByDying = repeat->getInnerAction(); }));
    endFrame();
    DelayTime* replacement = DelayTime::create(2);
    repeat->setInnerAction(replacement);
    // The replaced member waits for the frame's end: the setter may have been called from
    // inside its own step.
    EXPECT_EQ(seenByDying, nullptr);
    endFrame();
    EXPECT_EQ(seenByDying, replacement);

    Speed* speed = Speed::create(DelayTime::create(1), 1);
    speed->retain();
    ActionInterval* speedSaw = nullptr;
    speed->setInnerAction(DyingInterval::create(1, [&] { speedSaw = speed->getInnerAction(); }));
    endFrame();
    speed->setInnerAction(replacement);
    EXPECT_EQ(speedSaw, nullptr);
    endFrame();
    EXPECT_EQ(speedSaw, replacement);

    TargetedAction* targeted = TargetedAction::create(node, DelayTime::create(1));
    targeted->retain();
    endFrame();
    targeted->setForcedTarget(nullptr);
    EXPECT_EQ(targeted->getForcedTarget(), nullptr);

    // Taking a null member is refused: the holders keep what they have.
    scriptLog.offeredAsserts.clear();
    repeat->setInnerAction(nullptr);
    EXPECT_EQ(repeat->getInnerAction(), replacement);
    RepeatForever* forever = RepeatForever::create(replacement);
    forever->setInnerAction(nullptr);
    EXPECT_EQ(forever->getInnerAction(), replacement);
    EXPECT_EQ(asserts(),
              (std::vector<std::string>{"Repeat::setInnerAction: refused a null action; the inner action is kept",
                                        "RepeatForever::setInnerAction: refused a null action; the inner action is kept"}));
    ASSERT_NE(forever->clone(), nullptr);
    ASSERT_NE(repeat->clone(), nullptr);

    repeat->release();
    speed->release();
    targeted->release();
}

// A finished sequence is released by the action manager; its member's destructor re-enters
// the manager to remove and add actions of the same node.
TEST_F(CompositeActionTest, MemberDestructorMayReenterTheActionManager)
{
    auto* manager = new ActionManager();
    Node* node = makeNode();
    ProbeInterval* late = ProbeInterval::create(1);
    late->retain();
    bool died = false;
    Sequence* sequence = Sequence::create(DyingInterval::create(0.5f,
                                                                [&] {
                                                                    died = true;
                                                                    manager->removeAllActionsFromTarget(node);
                                                                    manager->addAction(late, node, false);
                                                                }),
                                          DelayTime::create(0.5f), nullptr);
    manager->addAction(sequence, node, false);
    manager->addAction(DelayTime::create(5), node, false);
    endFrame();
    manager->update(0);
    manager->update(0.5f);
    manager->update(0.5f);
    EXPECT_TRUE(died);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    manager->update(0.1f);
    ASSERT_FALSE(late->updates.empty());
    EXPECT_EQ(late->updates.front(), 0.0f);
    manager->release();
    late->release();
}

// Wraps the action in eases, which keep its duration, to the given levels in all.
ActionInterval* easedTo(ActionInterval* action, int levels)
{
    while (action->getNestingLevels() < levels) {
        action = EaseIn::create(action, 2);
    }
    return action;
}

const std::string kTooDeep = "An action cannot span more than 512 levels of actions";

// Every way native code gives an action that already sits inside others a new inner action
// is measured with all the actions above it: one that would make any of them span more than
// the bound is refused, and one taken changes the levels counted all the way up, both ways.
// A composite made again with a pair it refuses keeps its duration and members as they were.
TEST_F(CompositeActionTest, SpawnMadeAgainWithARefusedPairKeepsItsDuration)
{
    Node* node = makeNode();
    DelayTime* one = DelayTime::create(1);
    DelayTime* two = DelayTime::create(1);
    Spawn* spawn = Spawn::createWithTwoActions(one, two);
    // Pairs of another length, each holding the spawn itself: the longer padded, or the shorter.
    const std::vector<std::pair<FiniteTimeAction*, FiniteTimeAction*>> refused = {
        {spawn, DelayTime::create(5)},
        {DelayTime::create(0.25f), Sequence::createWithTwoActions(DelayTime::create(3), spawn)},
        {Sequence::createWithTwoActions(spawn, spawn), DelayTime::create(4)},
    };
    scriptLog.offeredAsserts.clear();
    for (const auto& pair : refused) {
        EXPECT_FALSE(spawn->initWithTwoActions(pair.first, pair.second));
        EXPECT_EQ(spawn->getDuration(), 1.0f);
    }
    EXPECT_EQ(asserts(), std::vector<std::string>(refused.size(), "An action cannot hold itself or an action that holds it"));
    // Still a second long: done after its first step and a second more.
    EXPECT_TRUE(drive(spawn, node, {0, 0.5f, 0.5f}));
}

// One action held by many sequences, some through both members, its holders let go in any
// order: each holder left still counts for the cycle and level checks, and one gone no longer
// does (a stale holder would refuse what now fits, or answer a freed address).
TEST_F(CompositeActionTest, HoldersComeAndGoInAnyOrder)
{
    auto deep = [](int levels) {
        FiniteTimeAction* action = DelayTime::create(1);
        for (int level = 1; level < levels; ++level) {
            action = Sequence::createWithTwoActions(action, DelayTime::create(0));
        }
        return action;
    };
    Repeat* shared = Repeat::create(DelayTime::create(1), 1);
    shared->retain();
    std::vector<Sequence*> holders;
    for (int index = 0; index < 300; ++index) {
        Sequence* holder = index % 3 == 0 ? Sequence::createWithTwoActions(shared, shared)
                                          : Sequence::createWithTwoActions(DelayTime::create(1), shared);
        holder->retain();
        holders.push_back(holder);
    }
    // The last holder sits under 200 more levels: an inner action of 312 levels is refused
    // while it holds the repeat.
    Sequence* top = holders.back();
    for (int level = 0; level < 200; ++level) {
        top = Sequence::createWithTwoActions(top, DelayTime::create(0));
    }
    top->retain();
    scriptLog.offeredAsserts.clear();
    // Let go of from the middle outwards, the first holder first.
    const std::vector<size_t> order = [] {
        std::vector<size_t> indices;
        for (size_t index = 0; index < 299; ++index) {
            indices.push_back(index % 2 == 0 ? index / 2 : 298 - index / 2);
        }
        return indices;
    }();
    for (size_t index : order) {
        holders[index]->release();
        holders[index] = nullptr;
        endFrame();
        // A cycle through any holder left is still seen.
        FiniteTimeAction* kept = shared->getInnerAction();
        shared->setInnerAction(holders.back());
        EXPECT_EQ(shared->getInnerAction(), kept);
    }
    EXPECT_EQ(asserts(), std::vector<std::string>(order.size(), "An action cannot hold itself or an action that holds it"));
    shared->setInnerAction(deep(312));
    EXPECT_EQ(asserts().size(), order.size() + 1);
    EXPECT_NE(shared->getNestingLevels(), 313);
    // Without the last holder, the repeat may span the whole bound.
    top->release();
    holders.back()->release();
    endFrame();
    FiniteTimeAction* deepest = deep(511);
    shared->setInnerAction(deepest);
    EXPECT_EQ(shared->getInnerAction(), deepest);
    EXPECT_EQ(shared->getNestingLevels(), 512);
    EXPECT_EQ(asserts().size(), order.size() + 1);
    shared->release();
}

TEST_F(CompositeActionTest, AnInnerActionTakenLaterCountsForEveryActionHoldingIt)
{
    Node* node = makeNode();
    auto move = [] { return MoveBy::create(0.5f, Vec2(1, 0)); };
    struct Case
    {
        const char* name;
        std::function<ActionInterval*()> make;
        std::function<bool(ActionInterval*, ActionInterval*)> take;
    };
    const std::vector<Case> cases = {
        {"an ease", [&] { return EaseIn::create(move(), 2); },
         [](ActionInterval* holder, ActionInterval* inner) {
             return static_cast<ActionEase*>(holder)->initWithAction(inner);
         }},
        {"a repeat made again", [&] { return Repeat::create(move(), 2); },
         [](ActionInterval* holder, ActionInterval* inner) {
             return static_cast<Repeat*>(holder)->initWithAction(inner, 2);
         }},
        {"a repeat's setter", [&] { return Repeat::create(move(), 2); },
         [](ActionInterval* holder, ActionInterval* inner) {
             static_cast<Repeat*>(holder)->setInnerAction(inner);
             return static_cast<Repeat*>(holder)->getInnerAction() == inner;
         }},
        {"an endless repeat's setter", [&] { return RepeatForever::create(move()); },
         [](ActionInterval* holder, ActionInterval* inner) {
             static_cast<RepeatForever*>(holder)->setInnerAction(inner);
             return static_cast<RepeatForever*>(holder)->getInnerAction() == inner;
         }},
        {"a reversed time", [&] { return ReverseTime::create(move()); },
         [](ActionInterval* holder, ActionInterval* inner) {
             return static_cast<ReverseTime*>(holder)->initWithAction(inner);
         }},
        {"a targeted action", [&] { return TargetedAction::create(node, move()); },
         [node](ActionInterval* holder, ActionInterval* inner) {
             return static_cast<TargetedAction*>(holder)->initWithTarget(node, inner);
         }},
        {"a sequence made again", [&] { return Sequence::createWithTwoActions(move(), move()); },
         [](ActionInterval* holder, ActionInterval* inner) {
             return static_cast<Sequence*>(holder)->initWithTwoActions(inner, MoveBy::create(0.5f, Vec2(1, 0)));
         }},
        {"a spawn made again", [&] { return Spawn::createWithTwoActions(move(), move()); },
         [](ActionInterval* holder, ActionInterval* inner) {
             return static_cast<Spawn*>(holder)->initWithTwoActions(MoveBy::create(0.5f, Vec2(1, 0)), inner);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionInterval* holder = c.make();
        ASSERT_EQ(holder->getNestingLevels(), 2);
        ActionInterval* middle = easedTo(holder, 200);
        Speed* top = Speed::create(easedTo(middle, 300), 1);
        ASSERT_EQ(top->getNestingLevels(), 301);
        scriptLog.offeredAsserts.clear();

        EXPECT_FALSE(c.take(holder, easedTo(move(), 300)));
        EXPECT_EQ(asserts(), std::vector<std::string>{kTooDeep});
        EXPECT_EQ(holder->getNestingLevels(), 2);
        EXPECT_EQ(top->getNestingLevels(), 301);

        scriptLog.offeredAsserts.clear();
        EXPECT_TRUE(c.take(holder, easedTo(move(), 100)));
        EXPECT_EQ(holder->getNestingLevels(), 101);
        EXPECT_EQ(middle->getNestingLevels(), 299);
        EXPECT_EQ(top->getNestingLevels(), 400);
        EXPECT_TRUE(c.take(holder, move()));
        EXPECT_EQ(top->getNestingLevels(), 301);
        EXPECT_TRUE(asserts().empty());

        // The bound holds as the action runs, and copies keep to it.
        EXPECT_TRUE(c.take(holder, easedTo(move(), 212)));
        EXPECT_EQ(top->getNestingLevels(), Action::kMaxNestingLevels);
        EXPECT_EQ(top->clone()->getNestingLevels(), Action::kMaxNestingLevels);
        drive(top, node, {0.0f, 0.25f});
        top->stop();
        EXPECT_TRUE(asserts().empty());
        endFrame();
    }
}

// Lists fold to the left as long as the left fold stays within the bound, the variadic and
// the vector forms alike; a longer one folds into a balanced tree.
TEST_F(CompositeActionTest, ListsFoldToTheLeftWithinTheLevelBoundAndIntoABalancedTreeBeyond)
{
    auto delays = [](size_t count, float first, float others) {
        Vector<FiniteTimeAction*> list;
        for (size_t i = 0; i < count; ++i) {
            list.pushBack(DelayTime::create(i == 0 ? first : others));
        }
        return list;
    };
    struct Case
    {
        const char* name;
        size_t count;
        float first;
        float others;
        bool spawn;
        int levels;
    };
    const std::vector<Case> cases = {
        {"four", 4, 1, 1, false, 4},
        {"as many as the bound", 512, 1, 1, false, 512},
        {"one more", 513, 1, 1, false, 11},
        {"a spawn as many as the bound", 512, 1, 1, true, 512},
        // Each later member is padded to the first one's length, one level more.
        {"a padded spawn at the bound", 511, 2, 1, true, 512},
        {"a padded spawn past it", 512, 2, 1, true, 11},
    };
    scriptLog.offeredAsserts.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector<FiniteTimeAction*> list = delays(c.count, c.first, c.others);
        FiniteTimeAction* folded = c.spawn ? static_cast<FiniteTimeAction*>(Spawn::create(list))
                                           : static_cast<FiniteTimeAction*>(Sequence::create(list));
        ASSERT_NE(folded, nullptr);
        EXPECT_EQ(folded->getNestingLevels(), c.levels);
        endFrame();
    }
    DelayTime* a = DelayTime::create(0.1f);
    DelayTime* b = DelayTime::create(0.2f);
    DelayTime* c = DelayTime::create(0.3f);
    DelayTime* d = DelayTime::create(0.4f);
    Sequence* left = Sequence::createWithTwoActions(
        Sequence::createWithTwoActions(Sequence::createWithTwoActions(a, b), c), d);
    Sequence* listed = Sequence::create(a, b, c, d, nullptr);
    EXPECT_EQ(listed->getNestingLevels(), 4);
    EXPECT_EQ(listed->getDuration(), left->getDuration());
    // Each pair pads the shorter side, here the pair made before: one level more per step.
    EXPECT_EQ(Spawn::create(a, b, c, d, nullptr)->getNestingLevels(), 7);
    EXPECT_TRUE(asserts().empty());
}

} // namespace
} // namespace lyra::test
