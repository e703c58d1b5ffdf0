#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "AssertRecorder.h"
#include "FakeScriptEngine.h"
#include "base/AutoreleasePool.h"
#include "base/Component.h"
#include "base/ComponentContainer.h"
#include "base/ObjectFactory.h"

namespace lyra {
namespace {

// Stands in for the node that owns a container: the container only hands the pointer to
// the owner hooks, which cast it back.
class FakeOwner : public Ref
{
public:
    // Raised by the unscheduleOwnerUpdate hook, so a test can tell whether and how often the
    // container asked for it.
    int unscheduleCalls = 0;
};

// The result is only a token to pass through the container and back into asOwner. A FakeOwner is
// not a Node, so calling a Node method on this pointer would be undefined behaviour.
Node* asNode(FakeOwner* owner)
{
    return reinterpret_cast<Node*>(owner);
}
FakeOwner* asOwner(Node* node)
{
    return reinterpret_cast<FakeOwner*>(node);
}

// Records every callback, in order, into a shared journal.
class RecordingComponent : public Component
{
public:
    // The component comes back with a reference count of 1 that belongs to the current pool. A
    // test that empties the pool must retain it or add it to a container first. The journal is not
    // copied and has to outlive the component.
    static RecordingComponent* create(const std::string& name, std::vector<std::string>* journal)
    {
        auto* component = new RecordingComponent(journal);
        component->setName(name);
        component->autorelease();
        return component;
    }

    void onEnter() override
    {
        // The base method still runs, so the real Component behaviour is exercised along with the
        // recording.
        Component::onEnter();
        _journal->push_back("enter " + getName());
    }
    void onExit() override
    {
        Component::onExit();
        _journal->push_back("exit " + getName());
        // The hook runs after the line is written, so a hook that removes other components adds
        // their exit lines after this one.
        if (onExitHook) {
            onExitHook(this);
        }
    }
    void update(float delta) override
    {
        Component::update(delta);
        // std::to_string prints six decimals, so a delta of 0.25 gives "update a 0.250000". Tests
        // match the prefix and read the exact value from lastDelta.
        _journal->push_back("update " + getName() + " " + std::to_string(delta));
        lastDelta = delta;
        if (onUpdate) {
            onUpdate(this);
        }
    }

    float lastDelta = 0.0f;
    std::function<void(RecordingComponent*)> onUpdate;
    std::function<void(RecordingComponent*)> onExitHook;

private:
    explicit RecordingComponent(std::vector<std::string>* journal) : _journal(journal) {}

    std::vector<std::string>* _journal;
};

class ComponentTest : public test::AssertRecorder
{
protected:
    void SetUp() override
    {
        // The fake engine goes in before any component exists, since a component takes its script
        // type from the engine at construction.
        AssertRecorder::SetUp();
        // The hooks are static and so serve every container, including the second one that a test
        // builds for another owner.
        ComponentContainer::OwnerHooks hooks;
        hooks.retainOwner = [](Node* node) {
            asOwner(node)->retain();
            return true;
        };
        hooks.releaseOwner = [](Node* node) { asOwner(node)->release(); };
        hooks.unscheduleOwnerUpdate = [](Node* node) { asOwner(node)->unscheduleCalls++; };
        ComponentContainer::setOwnerHooks(hooks);
        // The fixture keeps the reference that comes with new and gives it back in TearDown, so
        // the owner's count is 1 whenever nothing else retains it.
        owner = new FakeOwner();
        container = new ComponentContainer(asNode(owner));
    }

    void TearDown() override
    {
        // The container goes before its owner, whose pointer it holds. A test that has already
        // deleted the container sets it to null, which makes this delete do nothing.
        delete container;
        owner->release();
        ComponentContainer::setOwnerHooks({});
        // Components left in the pool are let go here, while the fake engine is still installed,
        // so that none carries over into the next test.
        PoolManager::getInstance()->getCurrentPool()->clear();
        AssertRecorder::TearDown();
    }

    RecordingComponent* make(const std::string& name) { return RecordingComponent::create(name, &journal); }

    int journalLinesStartingWith(const std::string& prefix) const
    {
        int count = 0;
        for (const auto& line : journal) {
            // Searching backwards from position 0 can only match at the start of the line, so
            // "exit " counts "exit a" but not "enter a".
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    std::vector<std::string> journal;
    FakeOwner* owner = nullptr;
    ComponentContainer* container = nullptr;
};

TEST_F(ComponentTest, NewComponentDefaults)
{
    Component* component = Component::create();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->getName(), "");
    EXPECT_TRUE(component->isEnabled());
    EXPECT_EQ(component->getOwner(), nullptr);
    EXPECT_TRUE(component->init());
    // A null argument is accepted and still gives true.
    EXPECT_TRUE(component->serialize(nullptr));
    component->setEnabled(false);
    EXPECT_FALSE(component->isEnabled());
    // Autoreleased: the pool holds the only reference.
    component->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(component->getReferenceCount(), 1u);
    component->release();
}

TEST_F(ComponentTest, AddGetAndRemove)
{
    EXPECT_TRUE(container->isEmpty());
    EXPECT_EQ(container->get("a"), nullptr);

    RecordingComponent* a = make("a");
    EXPECT_TRUE(container->add(a));
    EXPECT_EQ(container->get("a"), a);
    EXPECT_EQ(a->getOwner(), asNode(owner));
    // One reference belongs to the pool and one to the container.
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_FALSE(container->isEmpty());
    EXPECT_EQ(journal, std::vector<std::string>{"enter a"});

    EXPECT_FALSE(container->remove("b"));
    EXPECT_EQ(container->get("a"), a);

    // This raises the count from 2 to 3. Removal gives back the container's reference, which
    // leaves the pool's and this one, hence the 2 expected below.
    a->retain();
    EXPECT_TRUE(container->remove("a"));
    EXPECT_EQ(journal, (std::vector<std::string>{"enter a", "exit a"}));
    EXPECT_EQ(a->getOwner(), nullptr);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_EQ(container->get("a"), nullptr);
    EXPECT_TRUE(container->isEmpty());
    a->release();
    EXPECT_TRUE(asserts().empty());
    EXPECT_EQ(owner->unscheduleCalls, 0);
}

TEST_F(ComponentTest, SecondComponentOfTheSameNameIsRefused)
{
    RecordingComponent* first = make("same");
    RecordingComponent* second = make("same");
    EXPECT_TRUE(container->add(first));
    EXPECT_FALSE(container->add(second));
    // The fake engine declines the assertion, so add carries on and returns false instead of
    // stopping the test.
    EXPECT_EQ(asserts(), std::vector<std::string>{"Component already added. It can't be added again"});
    EXPECT_EQ(container->get("same"), first);
    EXPECT_EQ(second->getOwner(), nullptr);
    EXPECT_EQ(second->getReferenceCount(), 1u);
    EXPECT_EQ(journal, std::vector<std::string>{"enter same"});
}

TEST_F(ComponentTest, NullAndOwnedComponentsAreReported)
{
    EXPECT_FALSE(container->add(nullptr));
    EXPECT_EQ(asserts(), std::vector<std::string>{"Argument must be non-nil"});
    EXPECT_TRUE(container->isEmpty());
    clearAsserts();

    // A component that already has an owner is reported and refused: it stays with its owner.
    FakeOwner* other = new FakeOwner();
    ComponentContainer otherContainer(asNode(other));
    RecordingComponent* shared = make("shared");
    EXPECT_TRUE(otherContainer.add(shared));
    EXPECT_FALSE(container->add(shared));
    EXPECT_EQ(asserts(), std::vector<std::string>{"Component already added. It can't be added again"});
    EXPECT_EQ(shared->getOwner(), asNode(other));
    EXPECT_EQ(container->get("shared"), nullptr);
    // Emptying the container calls the unschedule hook on its owner, so it has to happen before
    // the owner is released.
    otherContainer.removeAll();
    other->release();
}

TEST_F(ComponentTest, RemoveAllDetachesEveryComponentAndUnschedulesTheOwner)
{
    // A container that never held a component leaves the owner's update alone.
    container->removeAll();
    EXPECT_EQ(owner->unscheduleCalls, 0);

    RecordingComponent* a = make("a");
    RecordingComponent* b = make("b");
    container->add(a);
    container->add(b);
    // This leaves the container's reference alone; the retains below bring each count to 2, and
    // removeAll takes it back to 1.
    PoolManager::getInstance()->getCurrentPool()->clear();
    a->retain();
    b->retain();
    journal.clear();

    container->removeAll();
    EXPECT_EQ(owner->unscheduleCalls, 1);
    EXPECT_EQ(journal.size(), 2u);
    // The order in which components leave is not part of the contract, so each line is searched
    // for rather than compared by position.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "exit a"), journal.end());
    EXPECT_NE(std::find(journal.begin(), journal.end(), "exit b"), journal.end());
    EXPECT_EQ(a->getOwner(), nullptr);
    EXPECT_EQ(b->getOwner(), nullptr);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 1u);
    EXPECT_TRUE(container->isEmpty());
    EXPECT_EQ(container->get("a"), nullptr);

    // The map is gone again: a second removeAll does nothing.
    container->removeAll();
    EXPECT_EQ(owner->unscheduleCalls, 1);

    // Removed components can be added again.
    EXPECT_TRUE(container->add(a));
    // The container holds its own reference to a again, so a survives this until TearDown, while b
    // is destroyed by its last release.
    a->release();
    b->release();
}

// Removal from inside onExit changes the container while removeAll is still working on it. The
// pool is emptied beforehand, so no reference of the test's own hides a component that is freed
// too early.
TEST_F(ComponentTest, RemoveAllWhileAComponentRemovesAnotherOnExit)
{
    RecordingComponent* a = make("a");
    RecordingComponent* b = make("b");
    container->add(a);
    container->add(b);
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Whichever exits first tries to remove the other; each still gets exactly one onExit.
    a->onExitHook = [this](RecordingComponent*) { container->remove("b"); };
    b->onExitHook = [this](RecordingComponent*) { container->remove("a"); };
    journal.clear();
    container->removeAll();
    EXPECT_EQ(journalLinesStartingWith("exit "), 2);
    EXPECT_TRUE(container->isEmpty());
}

TEST_F(ComponentTest, VisitUpdatesEveryComponentWithTheOwnerRetained)
{
    container->visit(0.5f);
    EXPECT_TRUE(journal.empty());

    RecordingComponent* a = make("a");
    RecordingComponent* b = make("b");
    container->add(a);
    container->add(b);
    std::vector<unsigned int> ownerCounts;
    // Samples the owner's count in the middle of an update: the fixture's reference plus the one
    // held for the walk gives 2. It is back to 1 once visit returns.
    auto record = [&](RecordingComponent*) { ownerCounts.push_back(owner->getReferenceCount()); };
    a->onUpdate = record;
    b->onUpdate = record;
    // Disabled components still get update; they check the flag themselves.
    b->setEnabled(false);

    container->visit(0.25f);
    EXPECT_EQ(a->lastDelta, 0.25f);
    EXPECT_EQ(b->lastDelta, 0.25f);
    EXPECT_EQ(ownerCounts, (std::vector<unsigned int>{2u, 2u}));
    EXPECT_EQ(owner->getReferenceCount(), 1u);
}

// The component that runs removes itself as well, and with the pool emptied nothing in the test
// keeps it alive during its own update. Its journal line is written before the hook runs, so
// exactly one update line is expected.
TEST_F(ComponentTest, AComponentRemovedDuringTheWalkIsNotUpdated)
{
    RecordingComponent* a = make("a");
    RecordingComponent* b = make("b");
    container->add(a);
    container->add(b);
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Whichever runs first removes both; the other must not run afterwards.
    auto removeBoth = [this](RecordingComponent*) {
        container->remove("a");
        container->remove("b");
    };
    a->onUpdate = removeBoth;
    b->onUpdate = removeBoth;
    journal.clear();
    container->visit(1.0f);
    EXPECT_EQ(journalLinesStartingWith("update "), 1);
    EXPECT_TRUE(container->isEmpty());
}

TEST_F(ComponentTest, DestroyingTheContainerReleasesWithoutExit)
{
    RecordingComponent* a = make("a");
    container->add(a);
    PoolManager::getInstance()->getCurrentPool()->clear();
    // The count goes to 2, so the component outlives the container and can still be inspected; the
    // delete brings it back to 1.
    a->retain();
    journal.clear();
    delete container;
    // Keeps TearDown from deleting the container a second time.
    container = nullptr;
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(a->getOwner(), nullptr);
    EXPECT_EQ(owner->unscheduleCalls, 0);
    a->release();
}

// ---- script events ----

// Keeps the action code of each component event while the record is valid.
struct ComponentEventLog
{
    std::vector<std::pair<void*, int>> events;
};

// Logs component events and then hands every event on to the fake engine, whose result it returns.
// The event list is borrowed and must outlive the engine.
class ComponentScriptEngine : public test::FakeScriptEngine
{
public:
    ComponentScriptEngine(test::FakeScriptLog* log, ScriptType type, ComponentEventLog* events)
        : FakeScriptEngine(log, type), _events(events)
    {
    }
    int sendEvent(ScriptEvent* event) override
    {
        if (event->type == COMPONENT_EVENT) {
            auto* record = static_cast<BasicScriptRecord*>(event->data);
            // The code is copied out as an int, because the record holds only a pointer to it.
            _events->events.emplace_back(record->nativeObject, *static_cast<int*>(record->value));
        }
        return FakeScriptEngine::sendEvent(event);
    }

private:
    ComponentEventLog* _events;
};

TEST_F(ComponentTest, OnlyJavaScriptComponentsRaiseComponentEvents)
{
    // The log and the event list live on this test's stack, so the engines that point at them are
    // replaced by null before the test ends.
    test::FakeScriptLog log;
    ComponentEventLog events;
    auto* js = new ComponentScriptEngine(&log, kScriptTypeJavascript, &events);
    ScriptEngineManager::getInstance()->setScriptEngine(js);

    Component* scripted = Component::create();
    scripted->onEnter();
    scripted->update(0.1f);
    scripted->onExit();
    ASSERT_EQ(events.events.size(), 3u);
    // The action codes are 0 for enter, 1 for exit and 2 for update, so enter, update, exit
    // arrives as 0, 2, 1.
    EXPECT_EQ(events.events[0], std::make_pair(static_cast<void*>(scripted), 0));
    EXPECT_EQ(events.events[1], std::make_pair(static_cast<void*>(scripted), 2));
    EXPECT_EQ(events.events[2], std::make_pair(static_cast<void*>(scripted), 1));

    // A call that came from a script clears the flag and sends nothing.
    js->calledFromScript = true;
    scripted->onEnter();
    EXPECT_EQ(events.events.size(), 3u);
    EXPECT_FALSE(js->calledFromScript);
    // The flag covers a single call: with it cleared, the same method sends its event again and
    // the total rises from 3 to 4.
    scripted->onEnter();
    EXPECT_EQ(events.events.size(), 4u);

    // The script type is taken at construction: a Lua engine's components stay silent.
    auto* lua = new ComponentScriptEngine(&log, kScriptTypeLUA, &events);
    ScriptEngineManager::getInstance()->setScriptEngine(lua);
    Component* luaComponent = Component::create();
    luaComponent->onEnter();
    luaComponent->update(0.1f);
    luaComponent->onExit();
    EXPECT_EQ(events.events.size(), 4u);

    // With no engine at all the type is none, and nothing is sent either.
    ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    Component* plain = Component::create();
    plain->onEnter();
    EXPECT_EQ(events.events.size(), 4u);
    PoolManager::getInstance()->getCurrentPool()->clear();
}

// ---- ObjectFactory ----

class FactoryProduct : public Ref
{
public:
    static Ref* create()
    {
        auto* product = new FactoryProduct();
        product->autorelease();
        return product;
    }
    static Ref* createOther()
    {
        auto* product = new FactoryProduct();
        product->other = true;
        product->autorelease();
        return product;
    }
    // Tells which create function made the object: create leaves it false and createOther sets it.
    bool other = false;
};

// Registered before main runs, as the readers do.
const ObjectFactory::TInfo staticRecord("ComponentTestStaticProduct", &FactoryProduct::create);

TEST(ObjectFactoryTest, StaticRecordsAreRegisteredBeforeMain)
{
    Ref* made = ObjectFactory::getInstance()->createObject("ComponentTestStaticProduct");
    // dynamic_cast gives null for a null pointer too, so this catches a missing registration as
    // well as a wrong type.
    ASSERT_NE(dynamic_cast<FactoryProduct*>(made), nullptr);
    // Handed out as the create function returned it: autoreleased, not retained again.
    EXPECT_EQ(made->getReferenceCount(), 1u);
    PoolManager::getInstance()->getCurrentPool()->clear();
}

TEST(ObjectFactoryTest, FirstRegistrationOfANameWins)
{
    ObjectFactory::TInfo first("ComponentTestFirstWins", &FactoryProduct::create);
    // The second function is offered twice, by this constructor and by the explicit registerType
    // below. An object with other still false shows that neither replaced the first.
    ObjectFactory::TInfo second("ComponentTestFirstWins", &FactoryProduct::createOther);
    ObjectFactory::getInstance()->registerType(second);
    auto* made =
        dynamic_cast<FactoryProduct*>(ObjectFactory::getInstance()->createObject("ComponentTestFirstWins"));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->other);
    PoolManager::getInstance()->getCurrentPool()->clear();
}

// A name registered with a null function, a name never registered and an empty name all end in
// null rather than a call through a null pointer.
TEST(ObjectFactoryTest, UnknownNamesAndMissingCreateFunctionsGiveNull)
{
    ObjectFactory::TInfo nullRecord("ComponentTestNullCreate", nullptr);
    EXPECT_EQ(ObjectFactory::getInstance()->createObject("ComponentTestNullCreate"), nullptr);
    EXPECT_EQ(ObjectFactory::getInstance()->createObject("ComponentTestNeverRegistered"), nullptr);
    EXPECT_EQ(ObjectFactory::getInstance()->createObject(""), nullptr);
}

TEST(ObjectFactoryTest, RecordsCopyBothFields)
{
    ObjectFactory::TInfo original("ComponentTestCopy", &FactoryProduct::create);
    ObjectFactory::TInfo copy(original);
    EXPECT_EQ(copy._class, "ComponentTestCopy");
    EXPECT_EQ(copy._fun, &FactoryProduct::create);
    // Starts from a default record, so the assignment has to fill in both the name and the
    // function.
    ObjectFactory::TInfo assigned;
    assigned = original;
    EXPECT_EQ(assigned._class, "ComponentTestCopy");
    EXPECT_EQ(assigned._fun, &FactoryProduct::create);
}

} // namespace
} // namespace lyra
