// The touch procedure: claiming, swallowing, split mode between one-by-one and all-at-once
// listeners, stopping, invalid phases, the claims a clone inherits and how long a claim lasts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "2d/Node.h"

#include "EventTestSupport.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/EventTouch.h"
#include "base/Touch.h"

namespace lyra::test {
namespace {

using Code = EventTouch::EventCode;

// Fixture for sending hand-built touch events through the dispatcher. The listeners made by its
// helpers append to the inherited `calls`, and a test drains that log with takeCalls() after each
// event, so every expectation covers only what was logged since the last drain.
class TouchDispatchTest : public EventDispatcherFixture
{
protected:
    // The touches get ids 0, 1 and 2 at x = 0, 10 and 20. The tests tell them apart by id alone.
    void SetUp() override
    {
        EventDispatcherFixture::SetUp();
        for (int i = 0; i < 3; ++i) {
            _touches[i].setTouchInfo(i, 10.0f * i, 5.0f);
        }
    }

    // Valid for ids 0 to 2 only, with no range check. The same id gives the same address
    // throughout a test, so its began, moved and ended phases all concern one Touch object.
    Touch* touch(int id) { return &_touches[id]; }

    // Builds a fresh event for one phase and dispatches it at once. The event lives on the stack,
    // so a listener must not hold on to it after its callback returns.
    void send(Code code, const std::vector<Touch*>& touches)
    {
        EventTouch event;
        event.setEventCode(code);
        event.setTouches(touches);
        dispatcher()->dispatchEvent(&event);
    }

    // A one-by-one listener that logs "<tag> <phase> <id>" and claims the touches whose id is
    // in `claims`.
    EventListenerTouchOneByOne* addOneByOne(const std::string& tag, int priority, std::vector<int> claims,
                                            bool swallow)
    {
        auto* listener = EventListenerTouchOneByOne::create();
        // `tag` and `claims` are captured by value because the callback outlives this helper call.
        // With an empty `claims` the search finds nothing, so every touch is refused.
        listener->onTouchBegan = [this, tag, claims](Touch* t, Event*) {
            calls.push_back(tag + " began " + std::to_string(t->getID()));
            return std::find(claims.begin(), claims.end(), t->getID()) != claims.end();
        };
        listener->onTouchMoved = [this, tag](Touch* t, Event*) {
            calls.push_back(tag + " moved " + std::to_string(t->getID()));
        };
        listener->onTouchEnded = [this, tag](Touch* t, Event*) {
            calls.push_back(tag + " ended " + std::to_string(t->getID()));
        };
        listener->onTouchCancelled = [this, tag](Touch* t, Event*) {
            calls.push_back(tag + " cancelled " + std::to_string(t->getID()));
        };
        listener->setSwallowTouches(swallow);
        dispatcher()->addEventListenerWithFixedPriority(listener, priority);
        return listener;
    }

    // An all-at-once listener that logs "<tag> <phase> <ids…>".
    EventListenerTouchAllAtOnce* addAllAtOnce(const std::string& tag, int priority)
    {
        auto* listener = EventListenerTouchAllAtOnce::create();
        // Makes one callback per phase from a single body. The inner lambda copies only the
        // `phase` pointer, which stays valid because the callers pass string literals.
        auto logger = [this, tag](const char* phase) {
            return [this, tag, phase](const std::vector<Touch*>& touches, Event*) {
                std::string line = tag + " " + phase;
                // The ids are joined in the order the event delivers them, so a single log line
                // shows which touches were left for this listener, and no line at all means it was
                // not called.
                for (Touch* t : touches) {
                    line += " " + std::to_string(t->getID());
                }
                calls.push_back(line);
            };
        };
        listener->onTouchesBegan = logger("began");
        listener->onTouchesMoved = logger("moved");
        listener->onTouchesEnded = logger("ended");
        listener->onTouchesCancelled = logger("cancelled");
        dispatcher()->addEventListenerWithFixedPriority(listener, priority);
        return listener;
    }

private:
    // Owned by the fixture, so the touches outlive each event that points at them, and a claim
    // made in one send() still refers to a live object in the next.
    Touch _touches[3];
};

// Split mode means both listener kinds are present and each touch must be routed by itself. Touch
// 0 is claimed and swallowed by "one"; touch 1 is refused there and so stays in the list that
// "all" receives.
TEST_F(TouchDispatchTest, SwallowedTouchIsHiddenFromAllAtOnceListenersInSplitMode)
{
    addOneByOne("one", 1, {0}, true);
    addAllAtOnce("all", 2);

    send(Code::BEGAN, {touch(0), touch(1)});
    EXPECT_EQ(takeCalls(), (Calls{"one began 0", "one began 1", "all began 1"}));
    // Only claimed touches go on to "one", so touch 1 is now missing from its lines although it
    // was offered at the beginning.
    send(Code::MOVED, {touch(0), touch(1)});
    EXPECT_EQ(takeCalls(), (Calls{"one moved 0", "all moved 1"}));
    send(Code::ENDED, {touch(0), touch(1)});
    EXPECT_EQ(takeCalls(), (Calls{"one ended 0", "all ended 1"}));

    // The end released the claim: the same touch now goes past the one-by-one listener.
    send(Code::MOVED, {touch(0)});
    EXPECT_EQ(takeCalls(), (Calls{"all moved 0"}));

    // Everything swallowed: the all-at-once listeners are not called at all.
    send(Code::BEGAN, {touch(0)});
    EXPECT_EQ(takeCalls(), (Calls{"one began 0"}));
    send(Code::CANCELLED, {touch(0)});
    EXPECT_EQ(takeCalls(), (Calls{"one cancelled 0"}));
    EXPECT_TRUE(asserts().empty());
}

// Here both listeners are one-by-one. "low" would claim touch 0 as well, but it is never offered
// it, since "top" comes first and swallows it. Touch 1 is refused by "top" and then claimed by
// "low".
TEST_F(TouchDispatchTest, SwallowingWithoutAllAtOnceListenersHidesTheTouchFromLowerOnes)
{
    addOneByOne("top", 1, {0}, true);
    addOneByOne("low", 2, {0, 1}, false);

    send(Code::BEGAN, {touch(0), touch(1)});
    EXPECT_EQ(takeCalls(), (Calls{"top began 0", "top began 1", "low began 1"}));
    send(Code::MOVED, {touch(0), touch(1)});
    EXPECT_EQ(takeCalls(), (Calls{"top moved 0", "low moved 1"}));
    send(Code::ENDED, {touch(0), touch(1)});
    EXPECT_EQ(takeCalls(), (Calls{"top ended 0", "low ended 1"}));
}

// Claiming and swallowing are separate: both one-by-one listeners claim touch 0, and the
// all-at-once listener still gets it in each phase sent.
TEST_F(TouchDispatchTest, NonSwallowingClaimLetsLowerListenersHearTheTouch)
{
    addOneByOne("top", 1, {0}, false);
    addOneByOne("low", 2, {0}, false);
    addAllAtOnce("all", 3);

    send(Code::BEGAN, {touch(0)});
    EXPECT_EQ(takeCalls(), (Calls{"top began 0", "low began 0", "all began 0"}));
    send(Code::ENDED, {touch(0)});
    EXPECT_EQ(takeCalls(), (Calls{"top ended 0", "low ended 0", "all ended 0"}));
}

// The swallow flag is on, but it has no bearing on the later phases here: a refused touch is
// dropped for that listener, so three of the four sends log nothing.
TEST_F(TouchDispatchTest, UnclaimedTouchDeliversNothingMoreToThatListener)
{
    addOneByOne("shy", 1, {}, true);
    send(Code::BEGAN, {touch(2)});
    send(Code::MOVED, {touch(2)});
    send(Code::ENDED, {touch(2)});
    send(Code::CANCELLED, {touch(2)});
    EXPECT_EQ(takeCalls(), (Calls{"shy began 2"}));
}

TEST_F(TouchDispatchTest, StoppingInATouchCallbackEndsTheWholeEvent)
{
    auto* stopper = EventListenerTouchOneByOne::create();
    stopper->onTouchBegan = [this](Touch* t, Event* event) {
        calls.push_back("stopper " + std::to_string(t->getID()));
        event->stopPropagation();
        // The touch is refused, so the silence below the stopper comes from stopPropagation() and
        // not from a claim.
        return false;
    };
    dispatcher()->addEventListenerWithFixedPriority(stopper, 1);
    addOneByOne("low", 2, {0, 1}, false);
    addAllAtOnce("all", 3);

    send(Code::BEGAN, {touch(0), touch(1)});
    // Stopping also ends the walk over the remaining touches: touch 1 is not even offered to the
    // stopper itself, otherwise "stopper 1" would follow.
    EXPECT_EQ(takeCalls(), (Calls{"stopper 0"}));

    // The first stopper has to go before the second half, or it would end the event before the
    // all-at-once listeners get their turn.
    dispatcher()->removeEventListener(stopper);
    auto* allStopper = EventListenerTouchAllAtOnce::create();
    allStopper->onTouchesBegan = [this](const std::vector<Touch*>&, Event* event) {
        calls.push_back("all-stopper");
        event->stopPropagation();
    };
    // Priority 2 places it ahead of "all" at 3, which therefore stays silent. "low" is still heard
    // because the one-by-one listeners had their turn first.
    dispatcher()->addEventListenerWithFixedPriority(allStopper, 2);
    send(Code::BEGAN, {touch(2)});
    EXPECT_EQ(takeCalls(), (Calls{"low began 2", "all-stopper"}));
}

TEST_F(TouchDispatchTest, InvalidPhaseIsReportedAndCallsNothing)
{
    addOneByOne("one", 1, {0}, false);
    addAllAtOnce("all", 2);
    // This gives "one" a claim on touch 0 and none on touch 1. The log and the messages are then
    // emptied, so what is checked next comes from the bad phase alone.
    send(Code::BEGAN, {touch(0), touch(1)});
    takeCalls();
    clearAsserts();

    // The one-by-one listener reports only for the touch it claimed; the all-at-once one once.
    send(static_cast<Code>(7), {touch(0), touch(1)});
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(asserts(),
              (std::vector<std::string>{"The eventcode is invalid.", "The eventcode is invalid."}));

    // The claim survives the bad phase.
    send(Code::ENDED, {touch(0)});
    EXPECT_EQ(takeCalls(), (Calls{"one ended 0", "all ended 0"}));
}

TEST_F(TouchDispatchTest, CloneInheritsClaimsAndSwallowFlag)
{
    auto* original = addOneByOne("orig", 1, {0}, true);
    addAllAtOnce("all", 5);
    send(Code::BEGAN, {touch(0), touch(1)});
    takeCalls();

    // The copy is taken while touch 0 is still claimed, between its began and its end, so there is
    // a claim to inherit.
    EventListenerTouchOneByOne* copy = original->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isSwallowTouches());
    // The copied callbacks carry the same "orig" tag, so the original must be out of the
    // dispatcher before the next event; only then does an "orig" line prove that the clone was
    // called.
    dispatcher()->removeEventListener(original);
    clearAsserts();
    dispatcher()->addEventListenerWithFixedPriority(copy, 1);
    EXPECT_TRUE(asserts().empty());

    // The clone hears the moves of the touch the original claimed, and still swallows it.
    send(Code::MOVED, {touch(0), touch(1)});
    EXPECT_EQ(takeCalls(), (Calls{"orig moved 0", "all moved 1"}));
}

// The callback returns true with swallowing on, yet the removal wins: touch 0 goes on to "all",
// and its end is not delivered to the removed listener.
TEST_F(TouchDispatchTest, ListenerRemovedInItsBeganCallbackNeitherClaimsNorSwallows)
{
    auto* quitter = EventListenerTouchOneByOne::create();
    quitter->setSwallowTouches(true);
    quitter->onTouchBegan = [this, &quitter](Touch*, Event*) {
        calls.push_back("quitter");
        dispatcher()->removeEventListener(quitter);
        return true;
    };
    quitter->onTouchEnded = [this](Touch*, Event*) { calls.push_back("quitter ended"); };
    dispatcher()->addEventListenerWithFixedPriority(quitter, 1);
    addAllAtOnce("all", 2);

    send(Code::BEGAN, {touch(0)});
    send(Code::ENDED, {touch(0)});
    EXPECT_EQ(takeCalls(), (Calls{"quitter", "all began 0", "all ended 0"}));
}

TEST_F(TouchDispatchTest, TouchListenerAddedDuringATouchHearsOnlyLaterTouches)
{
    auto* adder = EventListenerTouchOneByOne::create();
    bool added = false;
    adder->onTouchBegan = [this, &added](Touch*, Event*) {
        // The flag keeps the second began event from adding another "late" listener, which would
        // blur the count of calls.
        if (!added) {
            added = true;
            addOneByOne("late", 2, {0}, false);
        }
        return false;
    };
    dispatcher()->addEventListenerWithFixedPriority(adder, 1);
    send(Code::BEGAN, {touch(0)});
    // "late" would have claimed touch 0 and logged it, so the empty log shows that it was not
    // called for the event during which it was added.
    EXPECT_TRUE(takeCalls().empty());
    send(Code::BEGAN, {touch(1)});
    EXPECT_EQ(takeCalls(), (Calls{"late began 1"}));
}

// The listener hears a touch begin and claims it; its end goes unheard by it in one of several
// ways; then a new touch is made in the very memory the first one lay in (as an allocator
// does), with the same slot id, and the listener refuses it: it must hear nothing more of it.
TEST_F(TouchDispatchTest, ClaimsGoWithTheTouchHeardOrNotAndNeverPassToATouchMadeWhereItLay)
{
    using Hook = std::function<void(EventListenerTouchOneByOne*, Node*)>;
    const Hook none = [](EventListenerTouchOneByOne*, Node*) {};
    // One way of losing the end of a touch. The loop runs `before`, sends began, runs `muffle`,
    // sends the end if `sendEnd` is set, then runs `restore` so that the listener can hear the
    // second touch.
    struct Case
    {
        const char* name;
        // Before the touch begins; then, around its end, what keeps the end from the listener.
        Hook before, muffle, restore;
        bool sendEnd;
    };
    // Declared outside the table because two hooks of one case share it by reference: `before`
    // creates the listener and `restore` removes it.
    EventListenerTouchOneByOne* stopper = nullptr;
    const std::vector<Case> cases = {
        {"dispatcher off", none, [this](auto*, Node*) { dispatcher()->setEnabled(false); },
         [this](auto*, Node*) { dispatcher()->setEnabled(true); }, true},
        {"listener disabled", none, [](auto* l, Node*) { l->setEnabled(false); },
         [](auto* l, Node*) { l->setEnabled(true); }, true},
        {"node's listeners paused", none,
         [this](auto*, Node* n) { dispatcher()->pauseEventListenersForTarget(n); },
         [this](auto*, Node* n) { dispatcher()->resumeEventListenersForTarget(n); }, true},
        {"event stopped before it",
         [this, &stopper](auto*, Node*) {
             // It claims the touch too, without swallowing it, and stops its end.
             stopper = EventListenerTouchOneByOne::create();
             // It has to claim the touch to be sent the end, which is where it stops the event.
             // Priority -1 puts it ahead of the listener tied to the node.
             stopper->onTouchBegan = [](Touch*, Event*) { return true; };
             stopper->onTouchEnded = [](Touch*, Event* e) { e->stopPropagation(); };
             dispatcher()->addEventListenerWithFixedPriority(stopper, -1);
         },
         none, [this, &stopper](auto*, Node*) { dispatcher()->removeEventListener(stopper); }, true},
        {"never ended", none, none, none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = Node::create();
        // Read by reference in the callback, so flipping it later makes the same listener refuse
        // the second touch.
        bool claim = true;
        auto* listener = EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [this, &claim](Touch* t, Event*) {
            calls.push_back("began " + std::to_string(t->getID()));
            return claim;
        };
        listener->onTouchMoved = [this](Touch* t, Event*) { calls.push_back("moved " + std::to_string(t->getID())); };
        listener->onTouchEnded = [this](Touch* t, Event*) { calls.push_back("ended " + std::to_string(t->getID())); };
        // Running, as a node is while it can hear; no scene holds it here.
        node->onEnter();
        dispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
        dispatcher()->resumeEventListenersForTarget(node);

        // Raw aligned storage lets two Touch objects be built one after the other at the same
        // address. Their destructors must then be called by hand, and nothing is freed.
        alignas(Touch) unsigned char storage[sizeof(Touch)];
        Touch* first = new (storage) Touch();
        first->setTouchInfo(4, 1.0f, 1.0f);
        c.before(listener, node);
        send(Code::BEGAN, {first});
        c.muffle(listener, node);
        if (c.sendEnd) {
            send(Code::ENDED, {first});
        }
        c.restore(listener, node);
        // No "ended 4" appears, which confirms that the end was really kept from the listener
        // before the first touch is destroyed.
        EXPECT_EQ(takeCalls(), (Calls{"began 4"}));
        first->~Touch();

        Touch* second = new (storage) Touch();
        second->setTouchInfo(4, 2.0f, 2.0f);
        claim = false;
        // The began is offered as for any new touch and refused. A claim left over from the first
        // touch at this address would show up as "moved 4" and "ended 4".
        send(Code::BEGAN, {second});
        send(Code::MOVED, {second});
        send(Code::ENDED, {second});
        EXPECT_EQ(takeCalls(), (Calls{"began 4"}));
        second->~Touch();

        node->onExit();
        // The listener's callback refers to `claim`, a local of this loop body, so it must leave
        // the dispatcher before the iteration ends. It would also be heard in the next case.
        dispatcher()->removeEventListenersForTarget(node);
    }
}

// The one listener present is filed under another id. The second event carries an empty touch
// list, which must be accepted without a message as well.
TEST_F(TouchDispatchTest, NoTouchListenersMeansNothingHappens)
{
    addLogging("__ly_other", "x", 1);
    send(Code::BEGAN, {touch(0)});
    send(Code::ENDED, {});
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_TRUE(asserts().empty());
}

} // namespace
} // namespace lyra::test
