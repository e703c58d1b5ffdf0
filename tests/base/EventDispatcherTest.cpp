// The dispatcher with fixed-priority listeners: registration checks, call order, stopping,
// removal, re-entrancy from callbacks and nested dispatches.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "EventTestSupport.h"
#include "base/EventAcceleration.h"
#include "base/EventFocus.h"
#include "base/EventKeyboard.h"
#include "base/EventListenerAcceleration.h"
#include "base/EventListenerFocus.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerMouse.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/EventMouse.h"

namespace lyra::test {
namespace {

// Each test registers listeners with the fixture's dispatcher, dispatches events by name or type,
// and compares the tags the callbacks pushed into calls with the expected order. takeCalls() hands
// over the tags and empties the log, so each comparison covers only what was dispatched since the
// previous one. asserts() gathers refused operations until clearAsserts(). Reference counts are
// the second witness: they show when the dispatcher takes its reference to a listener and when it
// gives it back, which for removals inside a callback is later than the call.
class EventDispatcherTest : public EventDispatcherFixture
{
};

// Listeners are registered out of order, so the result can only come from sorting by priority. The
// one under "other" has priority 2, between 1 and 5, and would show up there if ids were mixed.
TEST_F(EventDispatcherTest, FixedPrioritiesAreCalledInAscendingOrder)
{
    addLogging("e", "5", 5);
    addLogging("e", "-3", -3);
    addLogging("e", "1", 1);
    addLogging("e", "-10", -10);
    addLogging("other", "other", 2);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Calls{"-10", "-3", "1", "5"}));
    EXPECT_TRUE(asserts().empty());
}

TEST_F(EventDispatcherTest, RegistrationRefusalsReportAndKeepNothing)
{
    auto* listener = logging("e", "a");
    // Baseline before any registration: a refused call must leave the count here, an accepted one
    // raises it by exactly one.
    const unsigned int refs = listener->getReferenceCount();

    dispatcher()->addEventListenerWithFixedPriority(nullptr, 1);
    dispatcher()->addEventListenerWithSceneGraphPriority(nullptr, nullptr);
    dispatcher()->addEventListenerWithSceneGraphPriority(listener, nullptr);
    dispatcher()->addEventListenerWithFixedPriority(listener, 0);
    // One message per refused call, in call order: three for null arguments, then one for priority
    // 0. That last check applies to registration only; setPriority accepts 0.
    EXPECT_EQ(
        asserts(),
        (std::vector<std::string>{
            "Invalid parameters.", "Invalid parameters.", "Invalid parameters.",
            "0 priority is forbidden for fixed priority since it's used for scene graph based priority."}));
    EXPECT_EQ(listener->getReferenceCount(), refs);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_TRUE(takeCalls().empty());

    clearAsserts();
    dispatcher()->addEventListenerWithFixedPriority(listener, 2);
    // The second registration is refused although the priority differs. The count of refs + 1 and
    // the single "a" below show that only the first one took hold.
    dispatcher()->addEventListenerWithFixedPriority(listener, 3);
    EXPECT_EQ(asserts(), std::vector<std::string>{"The listener has been registered."});
    EXPECT_EQ(listener->getReferenceCount(), refs + 1);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), Calls{"a"});

    // Removed, it may be registered again.
    dispatcher()->removeEventListener(listener);
    EXPECT_EQ(listener->getReferenceCount(), refs);
    clearAsserts();
    dispatcher()->addEventListenerWithFixedPriority(listener, 4);
    EXPECT_TRUE(asserts().empty());
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), Calls{"a"});

    // Removing null must simply return; nothing is checked after it.
    dispatcher()->removeEventListener(nullptr);
}

// Priority 1 runs, priority 2 stops the event, and priority 3 is not reached. Stopping affects
// only listeners later in the order.
TEST_F(EventDispatcherTest, StoppingTheEventEndsTheWalk)
{
    addLogging("e", "1", 1);
    auto* stopper = EventListenerCustom::create("e", [this](EventCustom* event) {
        calls.push_back("stop");
        event->stopPropagation();
    });
    dispatcher()->addEventListenerWithFixedPriority(stopper, 2);
    addLogging("e", "3", 3);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Calls{"1", "stop"}));
}

TEST_F(EventDispatcherTest, CustomEventCarriesUserDataAndAddCustomListenerUsesPriorityOne)
{
    void* seen = nullptr;
    // No priority is passed here. The neighbours at -1 and 2 bracket the result, which puts this
    // listener between them.
    EventListenerCustom* listener = dispatcher()->addCustomEventListener("data", [&](EventCustom* event) {
        seen = event->getUserData();
        calls.push_back("custom");
    });
    ASSERT_NE(listener, nullptr);
    addLogging("data", "2", 2);
    addLogging("data", "-1", -1);
    int payload = 42;
    dispatcher()->dispatchCustomEvent("data", &payload);
    // Comparing addresses, not values, shows that the user data pointer is passed through as
    // given.
    EXPECT_EQ(seen, &payload);
    EXPECT_EQ(takeCalls(), (Calls{"-1", "custom", "2"}));

    // An empty callback is refused; the listener is still handed back, unregistered.
    clearAsserts();
    EventListenerCustom* refused = dispatcher()->addCustomEventListener("data", nullptr);
    ASSERT_NE(refused, nullptr);
    // A count of 1 means that the dispatcher took no reference of its own to the refused listener.
    EXPECT_EQ(refused->getReferenceCount(), 1u);
    EXPECT_TRUE(asserts().empty());
}

// Starts with a at 1 and b at 2. Moving a to 3 puts it behind b; moving it to 0 later puts it
// between neg at -1 and b.
TEST_F(EventDispatcherTest, SetPriorityReordersAtTheNextDispatch)
{
    auto* a = addLogging("e", "a", 1);
    addLogging("e", "b", 2);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Calls{"a", "b"}));

    dispatcher()->setPriority(a, 3);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Calls{"b", "a"}));

    // Priority 0 is accepted here and files the listener after the negative ones.
    dispatcher()->setPriority(a, 0);
    addLogging("e", "neg", -1);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Calls{"neg", "a", "b"}));

    // A listener registered during a dispatch is pending: changing its priority does nothing.
    bool added = false;
    // The flag limits this to one registration, since the adder runs again in the second dispatch.
    // It logs nothing itself, so it does not appear in the expected calls.
    auto* adder = EventListenerCustom::create("e", [&](EventCustom*) {
        if (!added) {
            added = true;
            auto* late = addLogging("e", "late", 10);
            dispatcher()->setPriority(late, -10);
        }
    });
    // Priority 100 puts the adder after the others, so the rest of the list has already been
    // called when it registers late.
    dispatcher()->addEventListenerWithFixedPriority(adder, 100);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Calls{"neg", "a", "b"}));
    dispatcher()->dispatchCustomEvent("e");
    // Late comes after b, at its original 10. Had the change to -10 been taken while it was
    // pending, it would be first, ahead of neg.
    EXPECT_EQ(takeCalls(), (Calls{"neg", "a", "b", "late"}));
    dispatcher()->removeEventListener(adder);

    // Neither a null nor an unregistered listener changes anything.
    dispatcher()->setPriority(nullptr, 5);
    // This listener was created but not registered, so setPriority has no entry to move. It must
    // neither add the listener nor report an assertion.
    auto* stranger = logging("e", "stranger");
    dispatcher()->setPriority(stranger, 5);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Calls{"neg", "a", "b", "late"}));
    EXPECT_TRUE(asserts().empty());
}

// Being disabled stops delivery and the purge that goes with a dispatch, but not changes to the
// registrations. The second half follows one removed listener by its reference count to tell these
// apart.
TEST_F(EventDispatcherTest, DisabledDispatcherDeliversNothingAndPurgesNothing)
{
    auto* a = addLogging("e", "a", 1);
    dispatcher()->setEnabled(false);
    EXPECT_FALSE(dispatcher()->isEnabled());
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_TRUE(asserts().empty());

    // Registration and removal still work while disabled.
    addLogging("e", "b", 2);
    dispatcher()->removeEventListener(a);
    dispatcher()->setEnabled(true);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), Calls{"b"});

    EventDispatcher fresh;
    // A new dispatcher starts disabled, so its owner has to enable it before any event is
    // delivered.
    EXPECT_FALSE(fresh.isEnabled());

    // Y, removed during a dispatch of another id, waits unregistered in its array for the
    // purge of its own id, holding the array's reference. A disabled dispatcher's dispatch of
    // that id purges nothing; the first enabled one does.
    auto* y = addLogging("f", "y", 1);
    // The test's own reference keeps y alive, so its count can still be read after the dispatcher
    // has let go.
    y->retain();
    const unsigned int held = y->getReferenceCount();
    // The removal has to happen inside a dispatch; outside one, y would be released at once and
    // nothing would be left to purge. Disabling in the same callback means the dispatcher is
    // already off when "f" is dispatched next.
    auto* x = EventListenerCustom::create("e", [this, y](EventCustom*) {
        dispatcher()->removeEventListener(y);
        dispatcher()->setEnabled(false);
    });
    dispatcher()->addEventListenerWithFixedPriority(x, 5);
    dispatcher()->dispatchCustomEvent("e");
    // Discards the call from b, which is still registered for "e" at priority 2 and runs before x
    // at 5.
    takeCalls();
    ASSERT_FALSE(dispatcher()->isEnabled());
    EXPECT_EQ(y->getReferenceCount(), held) << "the array still holds the removed listener";
    dispatcher()->dispatchCustomEvent("f");
    EXPECT_EQ(y->getReferenceCount(), held) << "a disabled dispatch purged it";
    EXPECT_TRUE(takeCalls().empty());
    dispatcher()->setEnabled(true);
    dispatcher()->dispatchCustomEvent("f");
    EXPECT_EQ(y->getReferenceCount(), held - 1) << "the enabled dispatch purges it";
    EXPECT_TRUE(takeCalls().empty());
    y->release();
}

// The adder has priority 1 and the new listener 2, so the walk has yet to pass the place where
// late belongs. It must still be left out, both by the running dispatch and by the nested one.
TEST_F(EventDispatcherTest, ListenerAddedDuringDispatchHearsOnlyLaterEvents)
{
    bool added = false;
    auto* adder = EventListenerCustom::create("e", [&](EventCustom*) {
        calls.push_back("adder");
        if (!added) {
            // Set before the nested dispatch, which calls this same callback again. Otherwise each
            // level would register and dispatch once more without end.
            added = true;
            addLogging("e", "late", 2);
            // A nested dispatch does not reach it either: it is filed when the outer one ends.
            dispatcher()->dispatchCustomEvent("e");
        }
    });
    dispatcher()->addEventListenerWithFixedPriority(adder, 1);
    dispatcher()->dispatchCustomEvent("e");
    // The two entries are the outer and the nested call of the adder; late appears in neither
    // walk.
    EXPECT_EQ(takeCalls(), (Calls{"adder", "adder"}));
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Calls{"adder", "late"}));
}

TEST_F(EventDispatcherTest, ListenerRemovedDuringDispatchIsNotCalledAgain)
{
    // Captured by reference because the remover is built first; the pointer is filled in before
    // the first dispatch.
    EventListenerCustom* victim = nullptr;
    auto* remover = EventListenerCustom::create("e", [&](EventCustom*) {
        calls.push_back("remover");
        dispatcher()->removeEventListener(victim);
    });
    dispatcher()->addEventListenerWithFixedPriority(remover, 1);
    victim = addLogging("e", "victim", 2);
    const unsigned int victimRefs = victim->getReferenceCount();

    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), Calls{"remover"});
    // The dispatcher's reference went with the purge at the end of the dispatch.
    EXPECT_EQ(victim->getReferenceCount(), victimRefs - 1);
    // The remover runs again and removes a listener that is no longer registered, which must be
    // harmless.
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), Calls{"remover"});
}

TEST_F(EventDispatcherTest, ListenerRemovingItselfKeepsItsReferenceUntilThePurge)
{
    EventListenerCustom* self = nullptr;
    unsigned int refsInside = 0;
    // The callback refers to the listener that holds it, so it captures the variable, which
    // receives its value once create returns.
    self = EventListenerCustom::create("e", [&](EventCustom*) {
        calls.push_back("self");
        dispatcher()->removeEventListener(self);
        // Removing again during the same dispatch must not drop a second reference.
        dispatcher()->removeEventListener(self);
        refsInside = self->getReferenceCount();
    });
    // Keeps the object valid for the count checks after the dispatcher has released it.
    self->retain();
    dispatcher()->addEventListenerWithFixedPriority(self, 1);
    const unsigned int registeredRefs = self->getReferenceCount();
    dispatcher()->dispatchCustomEvent("e");
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), Calls{"self"});
    // Inside the callback both removals leave the count unchanged. The dispatcher's reference
    // keeps the listener, and the callback being run, alive until the walk is over.
    EXPECT_EQ(refsInside, registeredRefs);
    EXPECT_EQ(self->getReferenceCount(), registeredRefs - 1);
    self->release();
}

// For a while the target has both a dead entry in the array and a new pending one. The dead entry
// must not be called, and the pending one must survive the purge that clears the dead one.
TEST_F(EventDispatcherTest, RemovedAndRegisteredAgainDuringDispatchIsCalledOnceLater)
{
    EventListenerCustom* target = nullptr;
    auto* juggler = EventListenerCustom::create("e", [&](EventCustom*) {
        calls.push_back("juggler");
        dispatcher()->removeEventListener(target);
        dispatcher()->addEventListenerWithFixedPriority(target, 5);
    });
    dispatcher()->addEventListenerWithFixedPriority(juggler, 1);
    target = addLogging("e", "target", 2);
    const unsigned int refs = target->getReferenceCount();

    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), Calls{"juggler"});
    // The purge drops the old registration's reference while the new registration holds its own,
    // so the total is what it was before.
    EXPECT_EQ(target->getReferenceCount(), refs);
    // Without the juggler the next dispatch leaves the target's registration alone. A single
    // "target" shows that it was filed once, not twice.
    dispatcher()->removeEventListener(juggler);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), Calls{"target"});
    dispatcher()->removeEventListener(target);
    EXPECT_EQ(target->getReferenceCount(), refs - 1);
}

// Many listeners of one kind through removals in any order outside and inside dispatches,
// registrations again and a priority change: the others keep their order (priority, then
// registration), a listener removed outside a dispatch is released at once, one removed
// inside when the dispatch ends, and each is called once at most.
TEST_F(EventDispatcherTest, ManyListenersKeepTheirOrderThroughRemovalsInAnyOrder)
{
    const int count = 48;
    std::vector<EventListenerCustom*> listeners;
    std::vector<int> priorities;
    for (int i = 0; i < count; ++i) {
        // Multiples of 4 get -1 to -3 and the others 1 to 3: 4 gets -2, 5 gets 3. Many listeners
        // share a priority, so the order among equals is tested too.
        priorities.push_back(i % 4 == 0 ? -1 - i % 3 : 1 + i % 3);
        listeners.push_back(addLogging("e", std::to_string(i), priorities.back()));
        listeners.back()->retain();
    }
    // Includes the test's own reference and the dispatcher's, so a fully removed listener reads
    // one less. It is taken from listener 0 but stands for all, as they were set up alike.
    const unsigned int registeredRefs = listeners[0]->getReferenceCount();
    std::vector<bool> present(count, true);
    // Stable order of the listeners still present.
    auto expected = [&](const std::vector<int>& order) {
        Calls out;
        // The input is in registration order and the sort is stable, so equal priorities keep that
        // order. Priorities and presence are read at the time of the call, so later changes are
        // picked up.
        std::vector<int> sorted = order;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](int a, int b) { return priorities[static_cast<size_t>(a)] < priorities[static_cast<size_t>(b)]; });
        for (int i : sorted) {
            if (present[static_cast<size_t>(i)]) {
                out.push_back(std::to_string(i));
            }
        }
        return out;
    };
    // Holds registration order. An index registered again must be moved to the end here, or the
    // expected order among equal priorities would be wrong.
    std::vector<int> order;
    for (int i = 0; i < count; ++i) {
        order.push_back(i);
    }

    // Outside a dispatch, out of order, past the point where dead entries outnumber live ones.
    for (int step = 0; step < 30; ++step) {
        // 29 and 48 share no factor, so the 30 steps hit 30 different indices: 7, 36, 17, 46 and
        // so on. That leaves 18 live listeners.
        const int i = (step * 29 + 7) % count;
        if (!present[static_cast<size_t>(i)]) {
            continue;
        }
        dispatcher()->removeEventListener(listeners[static_cast<size_t>(i)]);
        present[static_cast<size_t>(i)] = false;
        // No dispatch is running, so the reference is given back within the call itself.
        EXPECT_EQ(listeners[static_cast<size_t>(i)]->getReferenceCount(), registeredRefs - 1) << i;
        // Removing again does nothing.
        dispatcher()->removeEventListener(listeners[static_cast<size_t>(i)]);
        EXPECT_EQ(listeners[static_cast<size_t>(i)]->getReferenceCount(), registeredRefs - 1) << i;
    }
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), expected(order));

    // Two registered again go after the others of their priority; one changes priority.
    for (int i : {7, 36}) {
        if (!present[static_cast<size_t>(i)]) {
            dispatcher()->addEventListenerWithFixedPriority(listeners[static_cast<size_t>(i)], priorities[static_cast<size_t>(i)]);
            present[static_cast<size_t>(i)] = true;
            order.erase(std::find(order.begin(), order.end(), i));
            order.push_back(i);
        }
    }
    // Finds the highest index that is present and has a positive priority. Here that is 45, with
    // priority 1, which then moves to -9 and so to the front.
    int moved = -1;
    for (int i = count - 1; i >= 0; --i) {
        if (present[static_cast<size_t>(i)] && priorities[static_cast<size_t>(i)] > 0) {
            moved = i;
            break;
        }
    }
    ASSERT_GE(moved, 0);
    dispatcher()->setPriority(listeners[static_cast<size_t>(moved)], -9);
    priorities[static_cast<size_t>(moved)] = -9;
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), expected(order));

    // Inside a dispatch: the first listener called removes itself and every third one after
    // it, and registers one of those again (it waits for the next dispatch).
    const Calls before = expected(order);
    // Twenty listeners are present now, and 45 leads them at -9.
    const int first = std::stoi(before.front());
    std::vector<int> removedInside;
    // Takes positions 1, 4, 7 and so on up to 19, which gives seven listeners: 44, 24, 15, 13, 43,
    // 14 and 35. The last, 35, is the one registered again.
    for (size_t k = 1; k < before.size(); k += 3) {
        removedInside.push_back(std::stoi(before[k]));
    }
    const int again = removedInside.back();
    // The original listener for this tag is taken out before the dispatch, and the remover stands
    // in for it under the same tag. The extra reference guards the object across the removal and
    // is dropped below.
    listeners[static_cast<size_t>(first)]->retain();
    dispatcher()->removeEventListener(listeners[static_cast<size_t>(first)]);
    auto* remover = EventListenerCustom::create("e", [&](EventCustom*) {
        calls.push_back(std::to_string(first));
        dispatcher()->removeEventListener(listeners[static_cast<size_t>(first)]);
        for (int i : removedInside) {
            dispatcher()->removeEventListener(listeners[static_cast<size_t>(i)]);
            // Still the full count, as a walk is running and the array keeps its reference until
            // the end.
            EXPECT_EQ(listeners[static_cast<size_t>(i)]->getReferenceCount(), registeredRefs) << i;
        }
        dispatcher()->addEventListenerWithFixedPriority(listeners[static_cast<size_t>(again)], priorities[static_cast<size_t>(again)]);
    });
    listeners[static_cast<size_t>(first)]->release();
    // Lower than -9, so the remover runs ahead of the listeners it is about to remove.
    dispatcher()->addEventListenerWithFixedPriority(remover, -100);
    takeCalls();
    present[static_cast<size_t>(first)] = false;
    dispatcher()->dispatchCustomEvent("e");
    Calls heard{std::to_string(first)};
    for (const std::string& tag : before) {
        const int i = std::stoi(tag);
        if (i != first && std::find(removedInside.begin(), removedInside.end(), i) == removedInside.end()) {
            heard.push_back(tag);
        }
    }
    EXPECT_EQ(takeCalls(), heard);
    for (int i : removedInside) {
        present[static_cast<size_t>(i)] = i == again;
        // After the purge the removed listeners have lost the dispatcher's reference. The one
        // registered again lost the old one but holds a new one, so it is back at the full count.
        EXPECT_EQ(listeners[static_cast<size_t>(i)]->getReferenceCount(), i == again ? registeredRefs : registeredRefs - 1)
            << i;
    }
    dispatcher()->removeEventListener(remover);
    // Its new registration counts as the latest, so it now follows the others of its priority.
    order.erase(std::find(order.begin(), order.end(), again));
    order.push_back(again);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), expected(order));

    dispatcher()->removeCustomEventListeners("e");
    for (EventListenerCustom* listener : listeners) {
        // Holds for all 48: those still registered lose their reference in this removal, and those
        // removed earlier had already lost it and must not lose another.
        EXPECT_EQ(listener->getReferenceCount(), registeredRefs - 1);
        listener->release();
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_F(EventDispatcherTest, RemovedWhilePendingIsNeverFiled)
{
    auto* remover = EventListenerCustom::create("e", [this](EventCustom*) {
        auto* pending = addLogging("e", "pending", 2);
        pending->retain();
        const unsigned int refs = pending->getReferenceCount();
        dispatcher()->removeEventListener(pending);
        // Drops at once, even inside a dispatch: a pending listener is not in the array being
        // walked, so its release need not wait for the purge.
        EXPECT_EQ(pending->getReferenceCount(), refs - 1);
        pending->release();
    });
    dispatcher()->addEventListenerWithFixedPriority(remover, 1);
    dispatcher()->dispatchCustomEvent("e");
    // Without the remover no new pending listener is made, so any call in the next dispatch could
    // only come from the one removed before it was filed.
    dispatcher()->removeEventListener(remover);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(EventDispatcherTest, NestedPurgeWaitsForTheOuterWalk)
{
    // The second listener removes the first and dispatches the same event again: the nested
    // dispatch must not compact the array the outer walk is still reading, or the outer walk
    // would step past the third listener.
    int depth = 0;
    // The depth limits the nesting to one level and marks each call with the dispatch it belongs
    // to.
    EventListenerCustom* first = addLogging("e", "first", 1);
    first->retain();
    auto* second = EventListenerCustom::create("e", [&](EventCustom*) {
        calls.push_back("second@" + std::to_string(depth));
        if (depth == 0) {
            ++depth;
            dispatcher()->removeEventListener(first);
            dispatcher()->dispatchCustomEvent("e");
            --depth;
        }
    });
    dispatcher()->addEventListenerWithFixedPriority(second, 2);
    auto* third = EventListenerCustom::create(
        "e", [&](EventCustom*) { calls.push_back("third@" + std::to_string(depth)); });
    dispatcher()->addEventListenerWithFixedPriority(third, 3);
    const unsigned int firstRefs = first->getReferenceCount();

    dispatcher()->dispatchCustomEvent("e");
    // The nested walk already skips first and runs to the end, then the outer walk resumes with
    // third@0. That last entry would be lost if the array had been compacted in between.
    EXPECT_EQ(takeCalls(), (Calls{"first", "second@0", "second@1", "third@1", "third@0"}));
    // The removal's reference went with the outer dispatch's purge.
    EXPECT_EQ(first->getReferenceCount(), firstRefs - 1);
    first->release();

    dispatcher()->dispatchCustomEvent("e");
    // The second listener removes first again here, which changes nothing as it is no longer
    // registered.
    EXPECT_EQ(takeCalls(), (Calls{"second@0", "second@1", "third@1", "third@0"}));
    EXPECT_TRUE(asserts().empty());
}

TEST_F(EventDispatcherTest, NestedDispatchDoesNotReorderTheOuterWalk)
{
    // A priority change inside a callback followed by a nested dispatch of the same id: the
    // outer walk still calls everyone exactly once, and the new order holds afterwards.
    EventListenerCustom* last = nullptr;
    bool nested = false;
    auto* first = EventListenerCustom::create("e", [&](EventCustom*) {
        calls.push_back("first");
        if (!nested) {
            nested = true;
            dispatcher()->setPriority(last, -5);
            dispatcher()->dispatchCustomEvent("e");
        }
    });
    dispatcher()->addEventListenerWithFixedPriority(first, 1);
    addLogging("e", "middle", 2);
    last = addLogging("e", "last", 3);

    dispatcher()->dispatchCustomEvent("e");
    // The nested walk still uses the old order, with last at the end despite its new priority of
    // -5. Sorting there could shift entries under the outer walk, which would then repeat first
    // and miss last.
    EXPECT_EQ(takeCalls(), (Calls{"first", "first", "middle", "last", "middle", "last"}));
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Calls{"last", "first", "middle"}));
}

// While "outer" is being walked, no walk of "inner" is open once its own dispatch returns, so that
// array can be compacted without waiting for the outer event.
TEST_F(EventDispatcherTest, NestedDispatchOfAnotherIdPurgesItAtOnce)
{
    EventListenerCustom* inner = nullptr;
    auto* outer = EventListenerCustom::create("outer", [&](EventCustom*) {
        calls.push_back("outer");
        dispatcher()->dispatchCustomEvent("inner");
        dispatcher()->dispatchCustomEvent("inner");
    });
    dispatcher()->addEventListenerWithFixedPriority(outer, 1);
    inner = EventListenerCustom::create("inner", [&](EventCustom*) {
        calls.push_back("inner");
        dispatcher()->removeEventListener(inner);
    });
    inner->retain();
    dispatcher()->addEventListenerWithFixedPriority(inner, 1);
    const unsigned int refs = inner->getReferenceCount();
    dispatcher()->dispatchCustomEvent("outer");
    // The second "inner" dispatch finds nobody, as the listener removed itself in the first.
    EXPECT_EQ(takeCalls(), (Calls{"outer", "inner"}));
    EXPECT_EQ(inner->getReferenceCount(), refs - 1);
    inner->release();
}

// Removing all listeners spares three event names and drops the rest, both custom names such as
// "plain" and typed listeners such as the keyboard one.
TEST_F(EventDispatcherTest, RemoveAllKeepsTheInternalIds)
{
    addLogging("event_come_to_background", "background", 1);
    addLogging("event_come_to_foreground", "foreground", 1);
    addLogging("event_renderer_recreated", "recreated", 1);
    auto* plain = addLogging("plain", "plain", 1);
    auto* keyboard = EventListenerKeyboard::create();
    keyboard->onKeyPressed = [this](EventKeyboard::KeyCode, Event*) { calls.push_back("key"); };
    dispatcher()->addEventListenerWithFixedPriority(keyboard, -1);
    const unsigned int plainRefs = plain->getReferenceCount();

    dispatcher()->removeAllEventListeners();
    EXPECT_EQ(plain->getReferenceCount(), plainRefs - 1);

    for (const char* name :
         {"event_come_to_background", "event_come_to_foreground", "event_renderer_recreated", "plain"}) {
        dispatcher()->dispatchCustomEvent(name);
    }
    EventKeyboard key(EventKeyboard::KeyCode::KEY_BACK, true);
    dispatcher()->dispatchEvent(&key);
    EXPECT_EQ(takeCalls(), (Calls{"background", "foreground", "recreated"}));

    // Destroying the dispatcher removes even those.
    auto* own = new EventDispatcher();
    auto* survivor = logging("event_come_to_background", "x");
    own->addEventListenerWithFixedPriority(survivor, 1);
    // One reference from creation and one from the dispatcher. Releasing the dispatcher must give
    // back the second, even for a name that removeAllEventListeners spares.
    EXPECT_EQ(survivor->getReferenceCount(), 2u);
    own->release();
    EXPECT_EQ(survivor->getReferenceCount(), 1u);
}

TEST_F(EventDispatcherTest, RemoveAllDuringDispatchWaitsForThePurge)
{
    auto* keep = addLogging("event_come_to_background", "keep", 1);
    (void)keep;
    auto* wiper = EventListenerCustom::create("e", [this](EventCustom*) {
        calls.push_back("wiper");
        dispatcher()->removeAllEventListeners();
    });
    dispatcher()->addEventListenerWithFixedPriority(wiper, 1);
    addLogging("e", "after", 2);
    dispatcher()->dispatchCustomEvent("e");
    dispatcher()->dispatchCustomEvent("e");
    dispatcher()->dispatchCustomEvent("event_come_to_background");
    // The wiper removes itself along with the rest, so the second "e" is silent, and after is
    // skipped although the first walk had yet to reach it. Only the spared name is still heard.
    EXPECT_EQ(takeCalls(), (Calls{"wiper", "keep"}));
}

TEST_F(EventDispatcherTest, RemoveForTypeAndCustomNameRemoveTheirIdsOnly)
{
    std::vector<std::string> heard;
    auto makeKeyboard = [&] {
        auto* l = EventListenerKeyboard::create();
        l->onKeyPressed = [&](EventKeyboard::KeyCode, Event*) { heard.push_back("key"); };
        return l;
    };
    auto makeMouse = [&] {
        auto* l = EventListenerMouse::create();
        l->onMouseDown = [&](Event*) { heard.push_back("mouse"); };
        return l;
    };
    auto makeAcc = [&] {
        return EventListenerAcceleration::create([&](Acceleration*, Event*) { heard.push_back("acc"); });
    };
    auto makeFocus = [&] {
        auto* l = EventListenerFocus::create();
        l->onFocusChanged = [&](ui::Widget*, ui::Widget*) { heard.push_back("focus"); };
        return l;
    };
    // Sends one event of each kind in a fixed order, so the contents of heard show which kinds
    // still have listeners.
    auto fire = [&] {
        EventKeyboard key(EventKeyboard::KeyCode::KEY_BACK, true);
        EventMouse mouse(EventMouse::MouseEventType::MOUSE_DOWN);
        // The braces matter: with round ones this line would declare a function instead of an
        // object.
        EventAcceleration acc{Acceleration()};
        EventFocus focus(nullptr, nullptr);
        for (Event* event : std::vector<Event*>{&key, &mouse, &acc, &focus}) {
            dispatcher()->dispatchEvent(event);
        }
        dispatcher()->dispatchCustomEvent("c");
    };
    // Two listeners of one kind, so that removing by type is seen to clear the whole kind and not
    // just one entry.
    dispatcher()->addEventListenerWithFixedPriority(makeKeyboard(), 1);
    dispatcher()->addEventListenerWithFixedPriority(makeKeyboard(), 2);
    dispatcher()->addEventListenerWithFixedPriority(makeMouse(), 1);
    dispatcher()->addEventListenerWithFixedPriority(makeAcc(), 1);
    dispatcher()->addEventListenerWithFixedPriority(makeFocus(), 1);
    dispatcher()->addCustomEventListener("c", [&](EventCustom*) { heard.push_back("c"); });

    fire();
    EXPECT_EQ(heard, (std::vector<std::string>{"key", "key", "mouse", "acc", "focus", "c"}));

    // A number outside the enumeration is refused; none (0) and controller (7) remove what
    // they hold of their kind: nothing here.
    for (int type : {42, 0, 7}) {
        clearAsserts();
        dispatcher()->removeEventListenersForType(static_cast<EventListener::Type>(type));
        EXPECT_EQ(asserts(), type == 42 ? std::vector<std::string>{"Invalid listener type!"}
                                        : std::vector<std::string>{})
            << type;
    }
    heard.clear();
    fire();
    // Six calls, as before: neither the refused number nor the two empty kinds removed anything.
    EXPECT_EQ(heard.size(), 6u);

    dispatcher()->removeEventListenersForType(EventListener::Type::KEYBOARD);
    dispatcher()->removeEventListenersForType(EventListener::Type::ACCELERATION);
    dispatcher()->removeCustomEventListeners("c");
    heard.clear();
    fire();
    // Both keyboard listeners, the acceleration one and "c" are gone, while mouse and focus are
    // untouched.
    EXPECT_EQ(heard, (std::vector<std::string>{"mouse", "focus"}));
    dispatcher()->removeEventListenersForType(EventListener::Type::MOUSE);
    heard.clear();
    fire();
    EXPECT_EQ(heard, std::vector<std::string>{"focus"});
    // Focus listeners by their kind, and custom ones of every name (the engine's own aside).
    dispatcher()->addCustomEventListener("c", [&](EventCustom*) { heard.push_back("c"); });
    dispatcher()->addCustomEventListener("d", [&](EventCustom*) { heard.push_back("d"); });
    dispatcher()->removeEventListenersForType(EventListener::Type::FOCUS);
    dispatcher()->removeEventListenersForType(EventListener::Type::CUSTOM);
    heard.clear();
    fire();
    dispatcher()->dispatchCustomEvent("d");
    EXPECT_TRUE(heard.empty()) << heard.size();
    EXPECT_TRUE(asserts().empty());
}

// Removing by name has to cover both the entries being walked and those still waiting to be filed.
// Otherwise pending would be filed after the dispatch and heard in the second one.
TEST_F(EventDispatcherTest, RemoveForIdDuringDispatchAlsoDropsPendingListeners)
{
    auto* remover = EventListenerCustom::create("e", [this](EventCustom*) {
        calls.push_back("remover");
        addLogging("e", "pending", 5);
        dispatcher()->removeCustomEventListeners("e");
    });
    dispatcher()->addEventListenerWithFixedPriority(remover, 1);
    addLogging("e", "after", 2);
    dispatcher()->dispatchCustomEvent("e");
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), Calls{"remover"});
}

TEST_F(EventDispatcherTest, UnknownEventTypeIsReportedAndReachesNobody)
{
    // Only a misbuilt event can carry such a type.
    class StrangeEvent : public Event
    {
    public:
        StrangeEvent() : Event(static_cast<Type>(9)) {}
    };
    // Must stay silent, whatever id the unknown type is looked up under.
    addLogging("", "empty-named", 1);
    StrangeEvent strange;
    dispatcher()->dispatchEvent(&strange);
    EXPECT_EQ(asserts(), std::vector<std::string>{"Invalid type!"});
    EXPECT_TRUE(takeCalls().empty());

    // A null event is ignored.
    clearAsserts();
    dispatcher()->dispatchEvent(nullptr);
    EXPECT_TRUE(asserts().empty());
}

TEST_F(EventDispatcherTest, CurrentTargetIsNullForFixedListeners)
{
    // Starts as a non-null marker that is not dereferenced. Finding null afterwards proves that
    // the callback ran and that the target it read was null.
    Node* seen = reinterpret_cast<Node*>(0x1);
    auto* listener =
        EventListenerCustom::create("e", [&](EventCustom* event) { seen = event->getCurrentTarget(); });
    dispatcher()->addEventListenerWithFixedPriority(listener, 1);
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(seen, nullptr);
}

} // namespace
} // namespace lyra::test
