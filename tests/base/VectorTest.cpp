/*
 * Checks Vector, a container of reference-counted pointers that holds one reference for each slot
 * an element occupies. The fixture supplies the probes a, b and c, with one reference each of its
 * own, and the list deaths, to which a probe adds its name when it is destroyed. A probe's
 * onDestroy callback runs before that, which lets a test look at the vector, or change it, in the
 * middle of a removal. Most tests compare contents, counts and deaths after an operation. The last
 * two cover eraseLater(), which empties a slot but leaves a hole there until a read of positions,
 * or too many holes, closes the gaps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ProbeFixture.h"
#include "RefProbe.h"
#include "base/AutoreleasePool.h"
#include "base/Vector.h"

namespace lyra {
namespace {

using test::RefProbe;

// Adds to the probe fixture a teardown that drains the autorelease pool and a helper that copies
// out the elements.
class VectorTest : public test::ProbeFixture
{
protected:
    void TearDown() override
    {
        // The pool outlives a single test. Pending releases run here, while deaths still exists,
        // because a probe destroyed later would write its name into a fixture that is gone.
        PoolManager::getInstance()->getCurrentPool()->clear();
        ProbeFixture::TearDown();
    }

    // Goes through begin(), which closes holes. Where the slot layout matters, liveSlots() has to
    // be used instead.
    static std::vector<RefProbe*> contents(const Vector<RefProbe*>& v)
    {
        return std::vector<RefProbe*>(v.begin(), v.end());
    }
};

TEST_F(VectorTest, AutoreleasedElementLivesWhileHeldAndDiesOnErase)
{
    auto* obj = new RefProbe(&deaths, "obj");
    obj->autorelease();
    Vector<RefProbe*> v;
    v.pushBack(obj);
    // One reference is the creator's, which the pool will drop, and the other belongs to the
    // vector.
    EXPECT_EQ(obj->getReferenceCount(), 2u);
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Clearing the pool leaves the vector as the sole holder, so the erase below destroys the
    // object at once.
    EXPECT_EQ(obj->getReferenceCount(), 1u);
    EXPECT_TRUE(deaths.empty());

    auto next = v.erase(0);
    // erase() returns the position after the removed element, which is the end here.
    EXPECT_EQ(next, v.end());
    EXPECT_EQ(deaths, std::vector<std::string>{"obj"});
    EXPECT_TRUE(v.empty());
}

TEST_F(VectorTest, EraseObjectRemovesFirstOrEverySlot)
{
    Vector<RefProbe*> v;
    for (RefProbe* p : {a, b, a, c, a}) {
        v.pushBack(p);
    }
    // One reference held by the fixture plus three slots.
    EXPECT_EQ(a->getReferenceCount(), 4u);

    v.eraseObject(a);
    EXPECT_EQ(contents(v), (std::vector<RefProbe*>{b, a, c, a}));
    EXPECT_EQ(a->getReferenceCount(), 3u);

    // The slots are now b, a, c, a, a, so the call with true has to remove neighbours as well as
    // separate ones.
    v.pushBack(a);
    v.eraseObject(a, true);
    EXPECT_EQ(contents(v), (std::vector<RefProbe*>{b, c}));
    EXPECT_EQ(a->getReferenceCount(), 1u);

    // The object is no longer there; both forms must then leave contents and counts alone.
    v.eraseObject(a, true);
    v.eraseObject(a);
    EXPECT_EQ(contents(v), (std::vector<RefProbe*>{b, c}));
    EXPECT_EQ(a->getReferenceCount(), 1u);
}

TEST_F(VectorTest, EraseObjectOfTheOnlyHolderDestroysOnceAfterEverySlotWent)
{
    auto* only = new RefProbe(&deaths, "only");
    Vector<RefProbe*> v;
    v.pushBack(only);
    v.pushBack(b);
    v.pushBack(only);
    v.pushBack(only);
    // Gives up the creator's reference, so the three slots hold the only ones left.
    only->release();
    // Stays at -1 if the callback does not run, which no real size can match.
    int slotsLeftAtDeath = -1;
    only->onDestroy = [&](RefProbe* self) {
        // b alone is left at this moment: all three slots have to be taken out before the last
        // reference is dropped, or the callback would find its own object in the vector.
        slotsLeftAtDeath = static_cast<int>(v.size());
        EXPECT_FALSE(v.contains(self));
    };
    v.eraseObject(only, true);
    EXPECT_EQ(deaths, std::vector<std::string>{"only"});
    EXPECT_EQ(slotsLeftAtDeath, 1);
    EXPECT_EQ(contents(v), std::vector<RefProbe*>{b});
}

TEST_F(VectorTest, InsertAtSizeAppendsAndBeyondIsRefused)
{
    Vector<RefProbe*> v;
    v.insert(0, b);
    v.insert(0, a);
    // An index equal to the size is valid and appends; the first refused one is size + 1.
    v.insert(v.size(), c);
    EXPECT_EQ(contents(v), (std::vector<RefProbe*>{a, b, c}));

    testing::internal::CaptureStdout();
    v.insert(v.size() + 1, a);
    v.insert(-1, a);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "lyra: Assert failed: Invalid index!\nlyra: Assert failed: Invalid index!\n");
    EXPECT_EQ(contents(v), (std::vector<RefProbe*>{a, b, c}));
    // One reference from the fixture and one from the accepted insert. A refused insert must not
    // retain its argument.
    EXPECT_EQ(a->getReferenceCount(), 2u);
}

// One wrong call and the assertion text it must print. The message is compared without its common
// prefix, which the test adds.
struct Misuse
{
    const char* name;
    std::function<void(Vector<RefProbe*>&)> call;
    const char* message;
};

TEST_F(VectorTest, MisuseIsReportedAndChangesNothing)
{
    // The null cases of insert and replace use valid indexes, so the null pointer is the sole
    // reason for refusal. The position cases pass -1 and size(), the nearest values outside the
    // range 0 to size() - 1.
    const std::vector<Misuse> cases = {
        {"pushBack null", [](auto& v) { v.pushBack(nullptr); }, "The object should not be nullptr"},
        {"insert null", [](auto& v) { v.insert(1, nullptr); }, "The object should not be nullptr"},
        {"replace null", [](auto& v) { v.replace(0, nullptr); }, "The object should not be nullptr"},
        {"eraseObject null", [](auto& v) { v.eraseObject(nullptr, true); },
         "The object should not be nullptr"},
        {"at -1", [](auto& v) { EXPECT_EQ(v.at(-1), nullptr); }, "index out of range in getObjectAtIndex()"},
        {"at size", [](auto& v) { EXPECT_EQ(v.at(v.size()), nullptr); },
         "index out of range in getObjectAtIndex()"},
        {"replace at size", [this](auto& v) { v.replace(v.size(), c); }, "Invalid index!"},
        {"replace at -1", [this](auto& v) { v.replace(-1, c); }, "Invalid index!"},
        {"erase at size", [](auto& v) { EXPECT_EQ(v.erase(v.size()), v.end()); }, "Invalid index!"},
        {"erase at -1", [](auto& v) { v.erase(ssize_t(-1)); }, "Invalid index!"},
        {"erase end", [](auto& v) { EXPECT_EQ(v.erase(v.end()), v.end()); }, "Invalid position!"},
    };
    for (const Misuse& m : cases) {
        SCOPED_TRACE(m.name);
        // Built anew for each case, so a call that did change something cannot affect the next
        // one.
        Vector<RefProbe*> v;
        v.pushBack(a);
        v.pushBack(b);
        testing::internal::CaptureStdout();
        m.call(v);
        // The complete output is compared, so a second message for the same mistake fails too.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("lyra: Assert failed: ") + m.message + "\n");
        EXPECT_EQ(contents(v), (std::vector<RefProbe*>{a, b}));
        EXPECT_EQ(a->getReferenceCount(), 2u);
        // c is the replacement that was turned down in two cases; it must not have gained a
        // reference.
        EXPECT_EQ(c->getReferenceCount(), 1u);
    }
}

TEST_F(VectorTest, EmptyVectorRefusesPopAndErase)
{
    Vector<RefProbe*> v;
    testing::internal::CaptureStdout();
    // Popping an empty vector has a message of its own, while erase(0) fails the ordinary range
    // check, as index 0 equals the size.
    v.popBack();
    v.erase(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "lyra: Assert failed: no objects added\nlyra: Assert failed: Invalid index!\n");
    EXPECT_TRUE(v.empty());
}

TEST_F(VectorTest, ReleasesHappenInTheDocumentedOrder)
{
    // Whether the dying element is still in the vector when it dies. Every removal takes the
    // slot out before the release: a destructor that changes the vector would otherwise make
    // the removal drop another element, or leave the dead one in a slot (released twice).
    struct Case
    {
        const char* name;
        std::function<void(Vector<RefProbe*>&, RefProbe*)> drop;
        bool stillHeld;
    };
    // The vector is a, dying in all cases, so index 1, begin() + 1 and the back name the same
    // element.
    const std::vector<Case> cases = {
        {"erase(index) removes the slot first", [](auto& v, RefProbe*) { v.erase(1); }, false},
        {"erase(position) removes the slot first", [](auto& v, RefProbe*) { v.erase(v.begin() + 1); }, false},
        {"eraseObject removes the slot first", [](auto& v, RefProbe* d) { v.eraseObject(d); }, false},
        {"popBack removes the slot first", [](auto& v, RefProbe*) { v.popBack(); }, false},
        {"clear empties before releasing", [](auto& v, RefProbe*) { v.clear(); }, false},
        {"replace stores before releasing", [this](auto& v, RefProbe*) { v.replace(1, c); }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Vector<RefProbe*> v;
        auto* dying = new RefProbe();
        v.pushBack(a);
        v.pushBack(dying);
        // Leaves the vector as the only holder, so the drop below runs the destructor inside the
        // operation under test.
        dying->release();
        // Kept apart from held: both start as false, so a case in which nothing was destroyed
        // would otherwise pass.
        bool died = false;
        bool held = false;
        dying->onDestroy = [&](RefProbe* self) {
            died = true;
            held = v.contains(self);
        };
        k.drop(v, dying);
        EXPECT_TRUE(died);
        EXPECT_EQ(held, k.stillHeld);
        // The object is gone by now, so the pointer serves merely as an address to search for.
        EXPECT_FALSE(v.contains(dying));
    }
}

TEST_F(VectorTest, RemovalsFromTheFrontKeepOrderIndexesAndCounts)
{
    // Removal by index near the front closes the slot from the front; every other operation
    // must see the same elements in the same order as after a removal from the back.
    Vector<RefProbe*> v;
    std::vector<RefProbe*> expected;
    std::vector<RefProbe*> made;
    // Compares the vector with a plain std::vector that went through the same steps, forwards,
    // backwards and by index.
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(contents(v), expected);
        EXPECT_EQ(v.size(), static_cast<ssize_t>(expected.size()));
        EXPECT_EQ(std::vector<RefProbe*>(v.rbegin(), v.rend()),
                  std::vector<RefProbe*>(expected.rbegin(), expected.rend()));
        // Calling front() or back() on an empty std::vector is undefined, so these checks are left
        // out then.
        if (!expected.empty()) {
            EXPECT_EQ(v.front(), expected.front());
            EXPECT_EQ(v.back(), expected.back());
            EXPECT_EQ(v.at(static_cast<ssize_t>(expected.size()) - 1), expected.back());
            EXPECT_EQ(v.getIndex(expected.back()), static_cast<ssize_t>(expected.size()) - 1);
        }
    };
    for (int i = 0; i < 12; ++i) {
        auto* probe = new RefProbe(&deaths, "p" + std::to_string(i));
        made.push_back(probe);
        v.pushBack(probe);
        expected.push_back(probe);
        // From here on the vector is the sole holder, and a removal destroys the probe
        // immediately.
        probe->release();
    }
    // Each dies as it leaves, and finds itself gone from the vector.
    bool heldAtDeath = false;
    // The flag is combined with its old value, so the second death cannot hide a failure seen in
    // the first.
    made[0]->onDestroy = [&](RefProbe* self) { heldAtDeath = heldAtDeath || v.contains(self); };
    made[2]->onDestroy = made[0]->onDestroy;
    auto next = v.erase(0);
    expected.erase(expected.begin());
    EXPECT_EQ(*next, made[1]);
    check("first out");
    // The order is p1, p2, p3 and so on, so index 1 takes out p2 and the returned position shows
    // p3.
    next = v.erase(1);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(*next, made[3]);
    check("second out");
    EXPECT_FALSE(heldAtDeath);
    EXPECT_EQ(deaths, (std::vector<std::string>{"p0", "p2"}));

    v.insert(0, a);
    expected.insert(expected.begin(), a);
    // The order is now a, p1, p3 up to p11. Replacing index 1 destroys p1 and puts b there.
    v.replace(1, b);
    expected[1] = b;
    check("insert and replace after the front moved");
    // Takes out a, b, p3, p4 and p5, which leaves p6 to p11.
    for (int i = 0; i < 5; ++i) {
        v.erase(0);
        expected.erase(expected.begin());
    }
    v.pushBack(c);
    expected.push_back(c);
    check("front slots given up and reused");

    Vector<RefProbe*> copy(v);
    EXPECT_EQ(contents(copy), expected);
    Vector<RefProbe*> moved(std::move(copy));
    EXPECT_EQ(contents(moved), expected);
    EXPECT_TRUE(copy.empty());
    // Drops the moved vector's reference to p6. The vector v still holds p6, which dies when the
    // next line replaces v's contents.
    moved.erase(0);
    v = moved;
    expected.erase(expected.begin());
    check("assigned from a vector whose front moved");
    // One reference each for the fixture, v and moved. The vector named copy was moved from and
    // holds none.
    EXPECT_EQ(c->getReferenceCount(), 3u);

    moved.clear();
    v.clear();
    expected.clear();
    check("cleared");
    EXPECT_EQ(c->getReferenceCount(), 1u);
    // All twelve probes died, and none of them twice.
    EXPECT_EQ(deaths.size(), 12u);
}

TEST_F(VectorTest, ReplaceWithTheSoleHeldElementKeepsItAlive)
{
    auto* only = new RefProbe(&deaths, "only");
    Vector<RefProbe*> v;
    v.pushBack(a);
    v.pushBack(only);
    only->release();
    // The old and the new element are the same object with a single reference. Releasing before
    // retaining would destroy it and store a dead pointer.
    v.replace(1, only);
    EXPECT_TRUE(deaths.empty());
    EXPECT_EQ(only->getReferenceCount(), 1u);
    EXPECT_EQ(v.at(1), only);

    v.replace(1, b);
    EXPECT_EQ(deaths, std::vector<std::string>{"only"});
    EXPECT_EQ(b->getReferenceCount(), 2u);
}

TEST_F(VectorTest, ReplaceKeepsTheNewElementAliveThroughTheOldOnesDeath)
{
    // The old element holds the only other reference to its replacement and drops it when
    // it dies, as a node does with a child it owns.
    auto* owner = new RefProbe(&deaths, "owner");
    auto* owned = new RefProbe(&deaths, "owned");
    // Releases the reference with which owned was created, so after the owner's death the vector's
    // own is the last.
    owner->onDestroy = [owned](RefProbe*) { owned->release(); };
    Vector<RefProbe*> v;
    v.pushBack(a);
    v.pushBack(owner);
    owner->release();

    // Retaining first raises owned from 1 to 2, and the owner's death brings it back to 1. With
    // the release first, owned would reach 0 and be destroyed before being stored.
    v.replace(1, owned);
    EXPECT_EQ(deaths, std::vector<std::string>{"owner"});
    EXPECT_EQ(owned->getReferenceCount(), 1u);
    EXPECT_EQ(contents(v), (std::vector<RefProbe*>{a, owned}));
    v.clear();
    EXPECT_EQ(deaths, (std::vector<std::string>{"owner", "owned"}));
}

TEST_F(VectorTest, CopyRetainsAndMoveTransfersOwnership)
{
    Vector<RefProbe*> v;
    v.pushBack(a);
    v.pushBack(b);
    {
        Vector<RefProbe*> copy(v);
        // One reference each for the fixture, v and copy.
        EXPECT_EQ(a->getReferenceCount(), 3u);
        // Self-assignment must neither add references nor release the elements it is about to
        // copy.
        copy = copy;
        EXPECT_EQ(a->getReferenceCount(), 3u);
        EXPECT_EQ(contents(copy), contents(v));

        Vector<RefProbe*> other;
        other.pushBack(c);
        other = v;
        EXPECT_EQ(c->getReferenceCount(), 1u);
        // The fourth reference to a belongs to other, which also let go of c when it was assigned.
        EXPECT_EQ(a->getReferenceCount(), 4u);
    }
    // Leaving the block destroyed copy and other, and their references went with them.
    EXPECT_EQ(a->getReferenceCount(), 2u);

    Vector<RefProbe*> target;
    target.pushBack(c);
    target = std::move(v);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(contents(target), (std::vector<RefProbe*>{a, b}));
    // Still 2: a move passes on the references v had without retaining again, while the element
    // the target held before is released.
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_EQ(c->getReferenceCount(), 1u);
    auto& alias = target;
    target = std::move(alias);
    EXPECT_EQ(contents(target), (std::vector<RefProbe*>{a, b}));
}

TEST_F(VectorTest, AppendingAVectorToItselfDoublesIt)
{
    Vector<RefProbe*> v;
    v.pushBack(a);
    v.pushBack(b);
    v.pushBack(c);
    // Source and target are one object, so the elements to append are the three present at the
    // start. Reading up to a moving end would not stop, and growth may move the storage being
    // read.
    v.pushBack(v);
    EXPECT_EQ(contents(v), (std::vector<RefProbe*>{a, b, c, a, b, c}));
    EXPECT_EQ(b->getReferenceCount(), 3u);

    Vector<RefProbe*> more;
    more.pushBack(v);
    EXPECT_EQ(more.size(), 6);
    // The fixture's reference, two slots in v and two in more.
    EXPECT_EQ(b->getReferenceCount(), 5u);
}

TEST_F(VectorTest, QueriesChangeNoCounts)
{
    // The argument reserves room and adds no elements, so front() still finds the vector empty and
    // returns null.
    Vector<RefProbe*> v(10);
    EXPECT_GE(v.capacity(), 10);
    EXPECT_EQ(v.front(), nullptr);
    v.pushBack(a);
    v.pushBack(b);
    EXPECT_EQ(v.front(), a);
    EXPECT_EQ(v.back(), b);
    EXPECT_EQ(v.at(1), b);
    EXPECT_EQ(v.getIndex(b), 1);
    EXPECT_EQ(v.getIndex(c), -1);
    EXPECT_TRUE(v.contains(a));
    EXPECT_FALSE(v.contains(c));
    EXPECT_EQ(*v.find(b), b);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_EQ(b->getReferenceCount(), 2u);

    auto next = v.erase(v.begin());
    EXPECT_EQ(*next, b);
    v.clear();
    // clear() gives back the references but keeps the reserved storage.
    EXPECT_GE(v.capacity(), 10);
    EXPECT_EQ(a->getReferenceCount(), 1u);
}

// What the vector holds, read slot by slot without closing any hole.
std::vector<RefProbe*> liveSlots(const Vector<RefProbe*>& v)
{
    std::vector<RefProbe*> live;
    for (ssize_t slot = 0; slot < v.slotCount(); ++slot) {
        // Null marks a hole. It cannot be confused with an element, because the vector refuses to
        // store null.
        if (RefProbe* element = v.atSlot(slot)) {
            live.push_back(element);
        }
    }
    return live;
}

// The slot of the element at an index, found without closing any hole.
ssize_t slotOfIndex(const Vector<RefProbe*>& v, std::size_t index)
{
    // Counts live elements passed so far; holes do not advance it. With the slots e0, hole, e2,
    // index 1 gives slot 2.
    std::size_t seen = 0;
    for (ssize_t slot = 0; slot < v.slotCount(); ++slot) {
        if (v.atSlot(slot) != nullptr && seen++ == index) {
            return slot;
        }
    }
    // No such element. eraseLater() refuses this value, as it does other slots out of range.
    return -1;
}

TEST_F(VectorTest, LazyRemovalsInAnyOrderAreNeverSeenByAnyRead)
{
    // Elements taken out by slot at random positions, with every kind of read or change
    // between some of the removals: after each step the vector holds exactly what a plain
    // array given the same steps holds, and only the operations that show positions or
    // elements close the holes.
    using Model = std::vector<RefProbe*>;
    int made = 0;
    // Separate from the fixture's list, since its length is compared with the number of probes
    // made here.
    std::vector<std::string> freshDeaths;
    const auto fresh = [&] {
        auto* probe = new RefProbe(&freshDeaths, "p" + std::to_string(made++));
        // The pool keeps the creation reference until it is cleared, so a new probe survives until
        // a vector has retained it.
        probe->autorelease();
        return probe;
    };
    // One step applied to the vector and to the model alike. The flag closesHoles predicts the
    // slot count afterwards.
    struct Op
    {
        const char* name;
        bool closesHoles;
        std::function<void(Vector<RefProbe*>&, Model&)> apply;
    };
    // Steps guard against a model too small for them, because the vector shrinks to nothing while
    // they take turns. Both sides must get the same index, computed from the model's size.
    const std::vector<Op> ops = {
        {"size and empty", false,
         [](Vector<RefProbe*>& v, Model& m) {
             // Both answers must leave out the holes, yet give them without closing any.
             EXPECT_EQ(v.size(), static_cast<ssize_t>(m.size()));
             EXPECT_EQ(v.empty(), m.empty());
         }},
        {"begin and end", true, [](Vector<RefProbe*>& v, Model& m) { EXPECT_EQ(contents(v), m); }},
        {"reverse iteration", true,
         [](Vector<RefProbe*>& v, Model& m) { EXPECT_EQ(Model(v.rbegin(), v.rend()), Model(m.rbegin(), m.rend())); }},
        {"at", true,
         [](Vector<RefProbe*>& v, Model& m) {
             for (std::size_t i = 0; i < m.size(); ++i) {
                 EXPECT_EQ(v.at(static_cast<ssize_t>(i)), m[i]);
             }
         }},
        {"front and back", true,
         [](Vector<RefProbe*>& v, Model& m) {
             EXPECT_EQ(v.front(), m.empty() ? nullptr : m.front());
             EXPECT_EQ(v.back(), m.empty() ? nullptr : m.back());
         }},
        {"getIndex, find and contains", true,
         [](Vector<RefProbe*>& v, Model& m) {
             for (RefProbe* element : m) {
                 const auto index = std::find(m.begin(), m.end(), element) - m.begin();
                 EXPECT_EQ(v.getIndex(element), index);
                 EXPECT_EQ(v.find(element) - v.begin(), index);
                 EXPECT_TRUE(v.contains(element));
             }
         }},
        {"insert", true,
         [&](Vector<RefProbe*>& v, Model& m) {
             RefProbe* added = fresh();
             v.insert(static_cast<ssize_t>(m.size() / 2), added);
             m.insert(m.begin() + static_cast<std::ptrdiff_t>(m.size() / 2), added);
         }},
        {"pushBack", false,
         [&](Vector<RefProbe*>& v, Model& m) {
             RefProbe* added = fresh();
             v.pushBack(added);
             m.push_back(added);
         }},
        {"erase by index near the front", true,
         [](Vector<RefProbe*>& v, Model& m) {
             // Index 1 needs at least two elements.
             if (m.size() > 1) {
                 v.erase(1);
                 m.erase(m.begin() + 1);
             }
         }},
        {"erase by index near the back", true,
         [](Vector<RefProbe*>& v, Model& m) {
             if (!m.empty()) {
                 v.erase(static_cast<ssize_t>(m.size()) - 1);
                 m.pop_back();
             }
         }},
        {"erase by position", true,
         [](Vector<RefProbe*>& v, Model& m) {
             if (!m.empty()) {
                 v.erase(v.begin() + static_cast<std::ptrdiff_t>(m.size() / 2));
                 m.erase(m.begin() + static_cast<std::ptrdiff_t>(m.size() / 2));
             }
         }},
        {"eraseObject", true,
         [](Vector<RefProbe*>& v, Model& m) {
             if (!m.empty()) {
                 RefProbe* gone = m[m.size() / 3];
                 v.eraseObject(gone);
                 m.erase(std::find(m.begin(), m.end(), gone));
             }
         }},
        {"popBack", true,
         [](Vector<RefProbe*>& v, Model& m) {
             if (!m.empty()) {
                 v.popBack();
                 m.pop_back();
             }
         }},
        {"replace", true,
         [&](Vector<RefProbe*>& v, Model& m) {
             if (!m.empty()) {
                 RefProbe* added = fresh();
                 v.replace(static_cast<ssize_t>(m.size() / 2), added);
                 m[m.size() / 2] = added;
             }
         }},
        {"copy and assign", true,
         [](Vector<RefProbe*>& v, Model& m) {
             Vector<RefProbe*> copy(v);
             EXPECT_EQ(contents(copy), m);
             v = copy;
         }},
        {"move there and back", false,
         [](Vector<RefProbe*>& v, Model& m) {
             // A move takes over the slots as they are, holes included. The check reads by slot,
             // as contents() would close the holes this step must keep.
             Vector<RefProbe*> moved(std::move(v));
             EXPECT_EQ(liveSlots(moved), m);
             v = std::move(moved);
         }},
        {"append to itself", true,
         [](Vector<RefProbe*>& v, Model& m) {
             const std::size_t before = m.size();
             v.pushBack(v);
             // A std::vector may not insert a range of its own elements, so the model needs a copy
             // first.
             const Model copy = m;
             m.insert(m.end(), copy.begin(), copy.end());
             EXPECT_EQ(contents(v), m);
             // Pops the appended half again. Otherwise the doubling would work against the
             // removals that are to empty the vector.
             for (std::size_t i = 0; i < before; ++i) {
                 v.popBack();
                 m.pop_back();
             }
         }},
        {"append another vector", false,
         [&](Vector<RefProbe*>& v, Model& m) {
             Vector<RefProbe*> other;
             other.pushBack(fresh());
             v.pushBack(other);
             // Reading front() may close holes in other, but those of v stay as they are.
             m.push_back(other.front());
         }},
    };
    struct Case
    {
        int count;
        unsigned seed;
        int removalsBetweenOps;
    };
    // Fixed seeds give std::mt19937 the same sequence on each run. The last case has an interval
    // far above its count, so no step runs in between and the holes pile up undisturbed.
    const Case cases[] = {{40, 1, 1}, {40, 2, 3}, {64, 3, 7}, {30, 4, 1000}};
    for (const Case& test : cases) {
        SCOPED_TRACE("count " + std::to_string(test.count) + ", every " + std::to_string(test.removalsBetweenOps));
        std::mt19937 random(test.seed);
        Vector<RefProbe*> v;
        Model model;
        for (int i = 0; i < test.count; ++i) {
            v.pushBack(fresh());
            model.push_back(v.back());
        }
        // Drops the creation references, so the vector alone keeps the probes alive and the deaths
        // below can be counted exactly.
        PoolManager::getInstance()->getCurrentPool()->clear();
        std::size_t nextOp = 0;
        int removals = 0;
        while (!model.empty()) {
            const std::size_t index = random() % model.size();
            RefProbe* gone = model[index];
            const ssize_t slotsBefore = v.slotCount();
            const bool lastHolder = std::count(model.begin(), model.end(), gone) == 1;
            const std::size_t deathsBefore = freshDeaths.size();
            // eraseLater() takes a slot, while the model works with an index, so the index is
            // translated across the holes first.
            v.eraseLater(slotOfIndex(v, index));
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
            // Released at once; the holes close here only once they outnumber the elements.
            EXPECT_EQ(freshDeaths.size(), deathsBefore + (lastHolder ? 1 : 0));
            EXPECT_EQ(liveSlots(v), model);
            EXPECT_EQ(v.size(), static_cast<ssize_t>(model.size()));
            EXPECT_EQ(v.empty(), model.empty());
            // Slots before minus elements left is the number of holes after the removal. In the
            // case of 30, the fifteenth removal leaves 15 holes and 15 elements and keeps 30
            // slots; the sixteenth leaves 16 against 14 and shrinks them to 14.
            const bool outnumbered = slotsBefore - static_cast<ssize_t>(model.size()) > static_cast<ssize_t>(model.size());
            EXPECT_EQ(v.slotCount(), outnumbered ? static_cast<ssize_t>(model.size()) : slotsBefore);
            if (++removals % test.removalsBetweenOps != 0) {
                continue;
            }
            const Op& op = ops[nextOp++ % ops.size()];
            SCOPED_TRACE(op.name);
            // Taken before the step, so that a step that keeps holes can be checked by growth
            // alone: 10 slots with 7 elements become 11 with 8 after a pushBack.
            const ssize_t slots = v.slotCount();
            const ssize_t sizeBefore = static_cast<ssize_t>(model.size());
            op.apply(v, model);
            // Leaves probes made by the step to the vector alone, so the next removal again
            // destroys its element at once.
            PoolManager::getInstance()->getCurrentPool()->clear();
            // The others keep every hole and every slot where it was.
            EXPECT_EQ(v.slotCount(), op.closesHoles ? v.size() : slots + v.size() - sizeBefore);
            // Has to come before contents(), which closes the holes.
            EXPECT_EQ(liveSlots(v), model);
            EXPECT_EQ(contents(v), model);
        }
        // Removing the last element leaves no live ones, so any hole is one too many and the slots
        // are dropped.
        EXPECT_EQ(v.slotCount(), 0);
    }
    EXPECT_EQ(freshDeaths.size(), static_cast<std::size_t>(made));
}

TEST_F(VectorTest, LazyRemovalReleaseMayComeBackToTheVector)
{
    // The dying element's destructor reads the vector (closing its holes), appends to it and
    // takes another element out lazily; the fourth removal is also the one after which the
    // holes outnumber the elements, so the holes close before the release.
    Vector<RefProbe*> v;
    std::vector<RefProbe*> kept;
    for (int i = 0; i < 6; ++i) {
        auto* probe = new RefProbe(&deaths, "e" + std::to_string(i));
        v.pushBack(probe);
        kept.push_back(probe);
        // The vector is the only holder from here on.
        probe->release();
    }
    std::vector<RefProbe*> seenAtDeath;
    kept[1]->onDestroy = [&](RefProbe* self) {
        // Calls back into the vector while eraseLater() is still running for this element.
        seenAtDeath = contents(v);
        EXPECT_FALSE(v.contains(self));
        v.pushBack(a);
        // Slot 0 holds e0, whose death is thus nested inside that of e1.
        v.eraseLater(slotOfIndex(v, 0));
    };
    v.eraseLater(slotOfIndex(v, 4)); // e4
    v.eraseLater(slotOfIndex(v, 2)); // e2
    v.eraseLater(slotOfIndex(v, 3)); // e5
    // Three holes and three elements: the holes do not yet outnumber the elements, so all six
    // slots remain.
    EXPECT_EQ(v.slotCount(), 6);
    // Makes four holes against two elements, so the slots close to e0, e3 before e1 is released.
    v.eraseLater(slotOfIndex(v, 1)); // e1, whose death takes e0 and appends a
    EXPECT_EQ(seenAtDeath, (std::vector<RefProbe*>{kept[0], kept[3]}));
    // e0 comes before e1, because a probe adds its name after its callback has returned.
    EXPECT_EQ(deaths, (std::vector<std::string>{"e4", "e2", "e5", "e0", "e1"}));
    EXPECT_EQ(liveSlots(v), (std::vector<RefProbe*>{kept[3], a}));
    EXPECT_EQ(contents(v), (std::vector<RefProbe*>{kept[3], a}));
    EXPECT_EQ(a->getReferenceCount(), 2u);

    // A removal of a hole or of a slot out of range is refused.
    const ssize_t holeSlot = slotOfIndex(v, 0);
    // Slot 0 holds e3, since the read above closed the gaps. One hole against one element does not
    // close, so the slot stays empty for the next call.
    v.eraseLater(holeSlot);
    // Names the same slot, now a hole. Had the slots moved up, this call would have taken out a.
    v.eraseLater(holeSlot);
    // One past the last slot, the first value out of range.
    v.eraseLater(v.slotCount());
    v.eraseLater(-1);
    EXPECT_EQ(contents(v), (std::vector<RefProbe*>{a}));
    v.clear();
    EXPECT_EQ(a->getReferenceCount(), 1u);
}

} // namespace
} // namespace lyra
