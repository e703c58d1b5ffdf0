// The touch procedure: claiming, swallowing, split mode between one-by-one and all-at-once
// listeners, stopping, invalid phases and the claims a clone inherits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EventTestSupport.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/EventTouch.h"
#include "base/Touch.h"

namespace lyra::test {
namespace {

using Code = EventTouch::EventCode;

class TouchDispatchTest : public EventDispatcherFixture
{
protected:
    void SetUp() override
    {
        EventDispatcherFixture::SetUp();
        for (int i = 0; i < 3; ++i) {
            _touches[i].setTouchInfo(i, 10.0f * i, 5.0f);
        }
    }

    Touch* touch(int id) { return &_touches[id]; }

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
        auto logger = [this, tag](const char* phase) {
            return [this, tag, phase](const std::vector<Touch*>& touches, Event*) {
                std::string line = tag + " " + phase;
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
    Touch _touches[3];
};

TEST_F(TouchDispatchTest, SwallowedTouchIsHiddenFromAllAtOnceListenersInSplitMode)
{
    addOneByOne("one", 1, {0}, true);
    addAllAtOnce("all", 2);

    send(Code::BEGAN, {touch(0), touch(1)});
    EXPECT_EQ(takeCalls(), (Calls{"one began 0", "one began 1", "all began 1"}));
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
        return false;
    };
    dispatcher()->addEventListenerWithFixedPriority(stopper, 1);
    addOneByOne("low", 2, {0, 1}, false);
    addAllAtOnce("all", 3);

    send(Code::BEGAN, {touch(0), touch(1)});
    EXPECT_EQ(takeCalls(), (Calls{"stopper 0"}));

    dispatcher()->removeEventListener(stopper);
    auto* allStopper = EventListenerTouchAllAtOnce::create();
    allStopper->onTouchesBegan = [this](const std::vector<Touch*>&, Event* event) {
        calls.push_back("all-stopper");
        event->stopPropagation();
    };
    dispatcher()->addEventListenerWithFixedPriority(allStopper, 2);
    send(Code::BEGAN, {touch(2)});
    EXPECT_EQ(takeCalls(), (Calls{"low began 2", "all-stopper"}));
}

TEST_F(TouchDispatchTest, InvalidPhaseIsReportedAndCallsNothing)
{
    addOneByOne("one", 1, {0}, false);
    addAllAtOnce("all", 2);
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

    EventListenerTouchOneByOne* copy = original->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isSwallowTouches());
    dispatcher()->removeEventListener(original);
    clearAsserts();
    dispatcher()->addEventListenerWithFixedPriority(copy, 1);
    EXPECT_TRUE(asserts().empty());

    // The clone hears the moves of the touch the original claimed, and still swallows it.
    send(Code::MOVED, {touch(0), touch(1)});
    EXPECT_EQ(takeCalls(), (Calls{"orig moved 0", "all moved 1"}));
}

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
        if (!added) {
            added = true;
            addOneByOne("late", 2, {0}, false);
        }
        return false;
    };
    dispatcher()->addEventListenerWithFixedPriority(adder, 1);
    send(Code::BEGAN, {touch(0)});
    EXPECT_TRUE(takeCalls().empty());
    send(Code::BEGAN, {touch(1)});
    EXPECT_EQ(takeCalls(), (Calls{"late began 1"}));
}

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
