// Engine containers whose releases run destructors that come back into the same container:
// a destructor may remove other entries (even the one a walk would visit next), or the entry
// that is being removed. Every container must take what it releases out first, so that these
// destructors find it consistent, and must lose or keep nothing it should not.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AssertRecorder.h"
#include "RefProbe.h"
#include "2d/Node.h"
#include "base/AutoreleasePool.h"
#include "base/Component.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/LyArray.h"
#include "base/Map.h"
#include "base/Vector.h"
#include "base/Scheduler.h"

namespace lyra {
namespace {

using test::RefProbe;

// Holds one reference to an object for as long as a callback that captures it exists.
std::shared_ptr<Ref> holdRef(Ref* object)
{
    object->retain();
    return std::shared_ptr<Ref>(object, [](Ref* held) { held->release(); });
}

// A probe with only the reference that the returned holder owns.
std::shared_ptr<Ref> heldProbe(std::vector<std::string>* deaths, const std::string& name,
                               std::function<void(RefProbe*)> onDestroy)
{
    auto* probe = new RefProbe(deaths, name);
    probe->onDestroy = std::move(onDestroy);
    std::shared_ptr<Ref> held = holdRef(probe);
    probe->release();
    return held;
}

class ReentrantReleaseTest : public test::AssertRecorder
{
protected:
    void SetUp() override
    {
        AssertRecorder::SetUp();
        pool = new AutoreleasePool("reentrant release tests");
    }
    void TearDown() override
    {
        delete pool;
        AssertRecorder::TearDown();
    }

    AutoreleasePool* pool = nullptr;
    std::vector<std::string> deaths;
    int otherHeard = 0;
};

// Listener A's callback holds the only reference to N; N's destructor removes N's own
// listener B of the same id. Whichever bulk removal releases A must still find its arrays.
TEST_F(ReentrantReleaseTest, DispatcherBulkRemovalsSurviveADestructorRemovingAnotherListener)
{
    struct Case
    {
        const char* what;
        bool touch;
        std::function<void(EventDispatcher*)> removeAll;
    };
    const Case cases[] = {
        {"removeCustomEventListeners", false, [](EventDispatcher* d) { d->removeCustomEventListeners("e"); }},
        {"removeAllEventListeners", false, [](EventDispatcher* d) { d->removeAllEventListeners(); }},
        {"removeEventListenersForType", true,
         [](EventDispatcher* d) { d->removeEventListenersForType(EventListener::Type::TOUCH_ONE_BY_ONE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deaths.clear();
        auto* dispatcher = new EventDispatcher();
        dispatcher->setEnabled(true);

        auto makeListener = [&](std::function<void()> keep) -> EventListener* {
            if (c.touch) {
                auto* touch = EventListenerTouchOneByOne::create();
                touch->onTouchBegan = [keep](Touch*, Event*) { return keep != nullptr; };
                return touch;
            }
            return EventListenerCustom::create("e", [keep](EventCustom*) {});
        };

        // N owns B (as a node owns its listener) and removes it when it dies.
        EventListener* b = makeListener(nullptr);
        b->retain();
        std::shared_ptr<Ref> n = heldProbe(&deaths, "N", [dispatcher, b](RefProbe*) {
            dispatcher->removeEventListener(b);
            b->release();
        });
        EventListener* a = makeListener([n] {});
        n.reset();
        // A is walked first: its release destroys N, which removes B, the last listener of the
        // id, behind it (taking the id's arrays along).
        dispatcher->addEventListenerWithFixedPriority(a, 1);
        dispatcher->addEventListenerWithFixedPriority(b, 2);
        pool->clear();
        ASSERT_TRUE(deaths.empty());

        c.removeAll(dispatcher);
        EXPECT_EQ(deaths, std::vector<std::string>{"N"});

        // The dispatcher is still whole: new listeners of the id are heard.
        int heard = 0;
        dispatcher->addCustomEventListener("e", [&heard](EventCustom*) { ++heard; });
        EventCustom event("e");
        dispatcher->dispatchEvent(&event);
        EXPECT_EQ(heard, 1);
        dispatcher->release();
        pool->clear();
    }
}

// Listeners added during a dispatch wait in the pending list; removing them by id there
// releases them while that list is walked.
TEST_F(ReentrantReleaseTest, DroppingPendingListenersSurvivesADestructorRemovingAnotherPendingOne)
{
    auto* dispatcher = new EventDispatcher();
    dispatcher->setEnabled(true);
    EventListenerCustom* b = nullptr;
    bool added = false;
    dispatcher->addCustomEventListener("go", [&](EventCustom*) {
        if (added) {
            return;
        }
        added = true;
        std::shared_ptr<Ref> n = heldProbe(&deaths, "N", [dispatcher, &b, this](RefProbe*) {
            dispatcher->removeEventListener(b);
            b->release();
            // Enough new pending listeners to move the pending list's storage.
            for (int i = 0; i < 64; ++i) {
                dispatcher->addEventListenerWithFixedPriority(
                    EventListenerCustom::create("other", [this](EventCustom*) { ++otherHeard; }), 1);
            }
        });
        auto* a = EventListenerCustom::create("e", [n](EventCustom*) {});
        n.reset();
        b = EventListenerCustom::create("e", [](EventCustom*) {});
        b->retain(); // N owns B
        dispatcher->addEventListenerWithFixedPriority(a, 1);
        dispatcher->addEventListenerWithFixedPriority(b, 2);
        dispatcher->addEventListenerWithFixedPriority(EventListenerCustom::create("e", [](EventCustom*) {}), 3);
        // Only the pending list holds them now.
        pool->clear();
        ASSERT_TRUE(deaths.empty());
        dispatcher->removeCustomEventListeners("e");
        EXPECT_EQ(deaths, std::vector<std::string>{"N"});
    });
    EventCustom go("go");
    dispatcher->dispatchEvent(&go);
    EXPECT_TRUE(added);

    int heard = 0;
    dispatcher->addCustomEventListener("e", [&heard](EventCustom*) { ++heard; });
    EventCustom event("e");
    dispatcher->dispatchEvent(&event);
    EXPECT_EQ(heard, 1) << "none of the dropped listeners was filed";
    EventCustom other("other");
    dispatcher->dispatchEvent(&other);
    EXPECT_EQ(otherHeard, 64) << "the listeners added by the destructor were filed";
    dispatcher->release();
}

// A per-frame callback owning the last reference to N, which has its own per-frame entry
// right behind the callback's and unschedules it when it dies.
TEST_F(ReentrantReleaseTest, UnscheduleAllSurvivesACallbackWhoseReleaseRemovesTheNextEntry)
{
    for (int minPriority : {Scheduler::PRIORITY_SYSTEM, 0}) {
        SCOPED_TRACE(minPriority);
        deaths.clear();
        auto* scheduler = new Scheduler();
        int ownerKey = 0;
        RefProbe* nAddress = nullptr;
        std::shared_ptr<Ref> n = heldProbe(&deaths, "N", [scheduler](RefProbe* dying) {
            scheduler->unscheduleUpdate(dying);
        });
        nAddress = static_cast<RefProbe*>(n.get());
        scheduler->schedulePerFrame([n](float) {}, &ownerKey, 0, false);
        scheduler->schedulePerFrame([](float) {}, nAddress, 0, false);
        int other = 0;
        int otherCalls = 0;
        scheduler->schedulePerFrame([&otherCalls](float) { ++otherCalls; }, &other, 0, false);
        n.reset();

        scheduler->unscheduleAllWithMinPriority(minPriority);
        EXPECT_EQ(deaths, std::vector<std::string>{"N"});
        scheduler->update(0.1f);
        EXPECT_EQ(otherCalls, 0);

        // Still usable.
        scheduler->schedulePerFrame([&otherCalls](float) { ++otherCalls; }, &other, 0, false);
        scheduler->update(0.1f);
        EXPECT_EQ(otherCalls, 1);
        delete scheduler;
    }
}

// The callback owns its own target, whose destructor unschedules that target again while the
// first unscheduling is still under way.
TEST_F(ReentrantReleaseTest, UnschedulingACallbackThatOwnsItsTargetRemovesItOnce)
{
    struct Case
    {
        const char* what;
        std::function<void(Scheduler*, void*)> unschedule;
        bool duringUpdate;
    };
    const Case cases[] = {
        {"unscheduleUpdate", [](Scheduler* s, void* t) { s->unscheduleUpdate(t); }, false},
        {"unscheduleAllForTarget", [](Scheduler* s, void* t) { s->unscheduleAllForTarget(t); }, false},
        {"unscheduleAll", [](Scheduler* s, void*) { s->unscheduleAll(); }, false},
        {"unscheduleUpdate from its own callback", [](Scheduler* s, void* t) { s->unscheduleUpdate(t); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deaths.clear();
        auto* scheduler = new Scheduler();
        std::shared_ptr<Ref> n = heldProbe(&deaths, "N", [scheduler](RefProbe* dying) {
            scheduler->unscheduleAllForTarget(dying);
        });
        void* target = n.get();
        int calls = 0;
        const bool duringUpdate = c.duringUpdate;
        const auto unschedule = c.unschedule;
        scheduler->schedulePerFrame(
            [n, &calls, scheduler, target, duringUpdate, unschedule](float) {
                ++calls;
                if (duringUpdate) {
                    unschedule(scheduler, target);
                }
            },
            target, 0, false);
        n.reset();
        if (c.duringUpdate) {
            scheduler->update(0.1f);
        } else {
            c.unschedule(scheduler, target);
        }
        EXPECT_EQ(deaths, std::vector<std::string>{"N"});
        scheduler->update(0.1f);
        EXPECT_EQ(calls, c.duringUpdate ? 1 : 0);
        delete scheduler;
    }
}

// A component whose onExit takes its owner off the parent that held the owner's last
// reference: the owner and its container must outlive the removal.
TEST_F(ReentrantReleaseTest, RemovingAComponentWhoseExitReleasesItsOwner)
{
    struct ExitingComponent : Component
    {
        std::function<void()> onExitHook;
        std::vector<std::string>* journal = nullptr;
        void onExit() override
        {
            Component::onExit();
            journal->push_back("exit " + getName());
            if (onExitHook) {
                onExitHook();
            }
        }
    };
    struct Case
    {
        const char* what;
        bool removeAll;
    };
    for (const Case& c : {Case{"removeComponent", false}, Case{"removeAllComponents", true}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> journal;
        Node* parent = Node::create();
        parent->retain();
        Node* owner = Node::create();
        parent->addChild(owner);
        for (const char* name : {"a", "b"}) {
            auto* component = new ExitingComponent();
            component->setName(name);
            component->journal = &journal;
            component->onExitHook = [owner] {
                if (owner->getParent()) {
                    owner->removeFromParent();
                }
            };
            owner->addComponent(component);
            component->release();
        }
        pool->clear();
        ASSERT_EQ(owner->getReferenceCount(), 1u);

        if (c.removeAll) {
            owner->removeAllComponents();
            EXPECT_EQ(journal.size(), 2u);
        } else {
            EXPECT_TRUE(owner->removeComponent("a"));
            // The owner went once the removal was done, taking its other component with it.
            EXPECT_EQ(journal, (std::vector<std::string>{"exit a", "exit b"}));
        }
        EXPECT_EQ(parent->getChildrenCount(), 0);
        parent->release();
    }
}

// An element whose destructor removes an earlier element of the same array.
TEST_F(ReentrantReleaseTest, ArrayRemovalsSurviveADestructorRemovingAnotherElement)
{
    struct Case
    {
        const char* what;
        std::function<void(__Array*)> remove;
    };
    const Case cases[] = {
        {"removeObjectAtIndex", [](__Array* a) { a->removeObjectAtIndex(1); }},
        {"fastRemoveObjectAtIndex", [](__Array* a) { a->fastRemoveObjectAtIndex(1); }},
        {"removeLastObject", [](__Array* a) { a->removeLastObject(); }},
        {"removeObject", [](__Array* a) { a->removeObject(a->getObjectAtIndex(1)); }},
        {"fastRemoveObject", [](__Array* a) { a->fastRemoveObject(a->getObjectAtIndex(1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deaths.clear();
        __Array* array = __Array::create();
        array->retain();
        auto* first = new RefProbe(&deaths, "first");
        auto* second = new RefProbe(&deaths, "second");
        second->onDestroy = [array, first](RefProbe*) { array->removeObject(first); };
        array->addObject(first);
        array->addObject(second);
        first->release();
        second->release();

        c.remove(array);
        EXPECT_EQ(deaths, (std::vector<std::string>{"first", "second"}));
        EXPECT_EQ(array->count(), 0);
        array->release();
        EXPECT_EQ(deaths.size(), 2u) << "nothing released twice";
    }
}

// The same for Vector: an element whose destructor removes an earlier element, or replaces,
// or appends to the vector that releases it.
TEST_F(ReentrantReleaseTest, VectorRemovalsSurviveADestructorChangingTheVector)
{
    struct Case
    {
        const char* what;
        std::function<void(Vector<Ref*>&, RefProbe* second)> remove;
        std::vector<std::string> left; // names of the probes still held afterwards
    };
    const Case cases[] = {
        {"erase(index)", [](Vector<Ref*>& v, RefProbe*) { v.erase(1); }, {"third"}},
        {"erase(iterator)", [](Vector<Ref*>& v, RefProbe*) { v.erase(v.begin() + 1); }, {"third"}},
        {"eraseObject", [](Vector<Ref*>& v, RefProbe* second) { v.eraseObject(second); }, {"third"}},
        {"replace", [](Vector<Ref*>& v, RefProbe*) { v.replace(1, new RefProbe(nullptr, "new")); },
         {"new", "third"}},
        {"clear", [](Vector<Ref*>& v, RefProbe*) { v.clear(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deaths.clear();
        Vector<Ref*> vector;
        auto* first = new RefProbe(&deaths, "first");
        auto* second = new RefProbe(&deaths, "second");
        auto* third = new RefProbe(&deaths, "third");
        second->onDestroy = [&vector, first](RefProbe*) { vector.eraseObject(first); };
        vector.pushBack(first);
        vector.pushBack(second);
        vector.pushBack(third);
        first->release();
        second->release();
        third->release();

        c.remove(vector, second);
        // A replacement made with one reference of its own: hand that one to the vector.
        if (std::string(c.what) == "replace") {
            vector.at(0)->release();
        }
        EXPECT_EQ(std::vector<std::string>(deaths.begin(), deaths.begin() + 2),
                  (std::vector<std::string>{"first", "second"}));
        std::vector<std::string> left;
        for (Ref* held : vector) {
            left.push_back(held == third ? "third" : "new");
        }
        EXPECT_EQ(left, c.left);
    }
}

// Map: a value whose destructor looks its key up again, or stores a new value under it.
TEST_F(ReentrantReleaseTest, MapRemovalsSurviveADestructorChangingTheMap)
{
    struct Case
    {
        const char* what;
        std::function<void(Map<std::string, Ref*>&)> remove;
    };
    const Case cases[] = {
        {"erase(key)", [](Map<std::string, Ref*>& m) { m.erase("k"); }},
        {"erase(iterator)", [](Map<std::string, Ref*>& m) { m.erase(m.find("k")); }},
        {"insert over it", [](Map<std::string, Ref*>& m) {
             auto* other = new RefProbe(nullptr, "other");
             m.insert("k", other);
             other->release();
         }},
        {"clear", [](Map<std::string, Ref*>& m) { m.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deaths.clear();
        Map<std::string, Ref*> map;
        auto* value = new RefProbe(&deaths, "value");
        Ref* seen = value;
        auto* successor = new RefProbe(&deaths, "successor");
        value->onDestroy = [&map, &seen, successor](RefProbe*) {
            // What the map answers for the key while its value dies.
            seen = map.at("k");
            if (!seen) {
                map.insert("k", successor);
            }
        };
        map.insert("k", value);
        value->release();

        c.remove(map);
        EXPECT_EQ(deaths, std::vector<std::string>{"value"});
        EXPECT_NE(seen, value) << "the dying value was still in the map";
        if (std::string(c.what) != "insert over it") {
            EXPECT_EQ(map.at("k"), successor) << "what the destructor stored stays";
        }
        map.clear();
        successor->release();
    }
}

// After its walks the scheduler has no current target: a destructor run while the update
// finishes, unscheduling the timers of the target visited last, removes that target's entry
// like any other (a later target at the same address starts afresh).
TEST_F(ReentrantReleaseTest, UnschedulingTheLastTimerTargetAfterTheWalkRemovesIt)
{
    struct Ticker : Ref
    {
        int ticks = 0;
        void tick(float) { ++ticks; }
    };
    auto* scheduler = new Scheduler();
    Ticker ticker;
    scheduler->schedule(LY_SCHEDULE_SELECTOR(Ticker::tick), &ticker, 0.0f, false);
    int key = 0;
    std::shared_ptr<Ref> p = heldProbe(&deaths, "P", [scheduler, &ticker](RefProbe*) {
        scheduler->unscheduleAllForTarget(&ticker);
    });
    scheduler->schedulePerFrame([p, scheduler, &key](float) { scheduler->unscheduleUpdate(&key); }, &key, 0,
                                false);
    p.reset();

    scheduler->update(0.1f);
    EXPECT_EQ(deaths, std::vector<std::string>{"P"});
    // Scheduled again, paused this time: a stale running entry would refuse the pause.
    scheduler->schedule(LY_SCHEDULE_SELECTOR(Ticker::tick), &ticker, 0.0f, true);
    const int before = ticker.ticks;
    for (int i = 0; i < 3; ++i) {
        scheduler->update(0.1f);
    }
    EXPECT_EQ(ticker.ticks, before) << "paused";
    EXPECT_TRUE(asserts().empty());
    scheduler->resumeTarget(&ticker);
    for (int i = 0; i < 3; ++i) {
        scheduler->update(0.1f);
    }
    EXPECT_GT(ticker.ticks, before);
    delete scheduler;
}

// A scheduler whose own callback lets go of the last reference to it (as closing the node that
// holds it would): the walks go on to what comes after, and it goes once the update returns.
TEST_F(ReentrantReleaseTest, ASchedulerLetGoOfByItsOwnCallbackFinishesItsUpdate)
{
    struct Ticker : Ref
    {
        void tick(float) {}
    };
    auto* scheduler = new Scheduler();
    int first = 0;
    int second = 0;
    int laterCalls = 0;
    Ticker ticker;
    scheduler->schedulePerFrame([scheduler](float) { scheduler->release(); }, &first, 0, false);
    scheduler->schedulePerFrame([&laterCalls](float) { ++laterCalls; }, &second, 0, false);
    scheduler->schedule(LY_SCHEDULE_SELECTOR(Ticker::tick), &ticker, 0.0f, false);
    scheduler->update(0.1f);
    EXPECT_EQ(laterCalls, 1);
    EXPECT_TRUE(asserts().empty());
}

} // namespace
} // namespace lyra
