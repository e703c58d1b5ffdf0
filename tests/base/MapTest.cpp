/*
 * Checks how Map counts references when its values are RefProbe pointers: one reference taken per
 * stored entry, one given back on replace, erase, clear and destruction. The fixture holds one
 * reference to each of its two probes, so an expected count reads as one plus the number of map
 * entries holding that probe. Dying probes append their name to a shared vector, which shows what
 * died and in which order. Two tests hang a callback on a probe's death to change the map, or drop
 * another reference, while a map call is still running.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RefProbe.h"
#include "base/Map.h"

namespace lyra {
namespace {

using test::RefProbe;

class MapTest : public ::testing::Test
{
protected:
    // Maps are locals of the test body, so their references are gone by now and these releases are
    // the last. The probes must die here, while the deaths vector they write to still exists.
    void TearDown() override
    {
        a->release();
        b->release();
    }

    std::vector<std::string> deaths;
    RefProbe* a = new RefProbe(&deaths, "a");
    RefProbe* b = new RefProbe(&deaths, "b");
};

TEST_F(MapTest, InsertUnderAnExistingKeyReleasesTheOldValueOnce)
{
    Map<std::string, RefProbe*> m;
    m.insert("k", a);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    m.insert("k", b);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 2u);
    EXPECT_EQ(m.size(), 1);
    EXPECT_EQ(m.at("k"), b);
}

TEST_F(MapTest, ClearSurvivesDestructorsThatChangeTheMap)
{
    Map<int, RefProbe*> m;
    // Enough dying values that the inserts below force the table to grow mid-walk.
    for (int i = 0; i < 64; ++i) {
        auto* dying = new RefProbe(&deaths, "dying");
        // Runs inside clear(): the erase must find nothing to release twice, and the insert uses
        // keys from 1000 up, clear of 0 to 63.
        dying->onDestroy = [&m, this, i](RefProbe*) {
            EXPECT_EQ(m.at(i), nullptr); // already out of the table
            m.erase(i);
            m.insert(1000 + i, a);
        };
        m.insert(i, dying);
        // Leaves the map as sole owner, so clear() really destroys the probe.
        dying->release();
    }
    m.clear();
    EXPECT_EQ(deaths.size(), 64u);
    // What the destructors inserted is held by the map, once per key.
    EXPECT_EQ(m.size(), 64);
    // One reference from the fixture plus 64 for keys 1000 to 1063.
    EXPECT_EQ(a->getReferenceCount(), 65u);
    m.clear();
    EXPECT_EQ(a->getReferenceCount(), 1u);
}

TEST_F(MapTest, ReinsertingTheSoleHeldValueKeepsItAlive)
{
    auto* only = new RefProbe(&deaths, "only");
    Map<int, RefProbe*> m;
    m.insert(5, only);
    only->release();
    // The map holds the single reference here, so releasing the old value before retaining the new
    // one would destroy the object being inserted.
    m.insert(5, only);
    EXPECT_TRUE(deaths.empty());
    EXPECT_EQ(only->getReferenceCount(), 1u);
    EXPECT_EQ(m.erase(5), 1u);
    EXPECT_EQ(deaths, std::vector<std::string>{"only"});
}

TEST_F(MapTest, InsertKeepsTheNewValueAliveThroughTheOldOnesDeath)
{
    // The old value holds the only other reference to the new one and drops it when it dies.
    auto* owner = new RefProbe(&deaths, "owner");
    auto* owned = new RefProbe(&deaths, "owned");
    owner->onDestroy = [owned](RefProbe*) { owned->release(); };
    Map<std::string, RefProbe*> m;
    m.insert("k", owner);
    owner->release();

    // Retaining first takes owned from 1 to 2, and the owner's death brings it back to 1. In the
    // opposite order it would reach 0 before being stored.
    m.insert("k", owned);
    EXPECT_EQ(deaths, std::vector<std::string>{"owner"});
    EXPECT_EQ(owned->getReferenceCount(), 1u);
    EXPECT_EQ(m.at("k"), owned);
    EXPECT_EQ(m.size(), 1);
    m.clear();
    EXPECT_EQ(deaths, (std::vector<std::string>{"owner", "owned"}));
}

TEST_F(MapTest, EraseByKeyReportsWhetherSomethingWentAway)
{
    Map<int, RefProbe*> m;
    m.insert(1, a);
    EXPECT_EQ(m.erase(2), 0u);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_EQ(m.erase(1), 1u);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.at(1), nullptr);
}

TEST_F(MapTest, EraseByPositionReturnsTheNextEntry)
{
    Map<std::string, RefProbe*> m;
    m.insert("a", a);
    m.insert("b", b);
    auto it = m.find("a");
    auto next = m.erase(it);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(m.size(), 1);
    // No iteration order is assumed: if "a" came last, the result is end() and has no value to
    // check.
    if (next != m.end()) {
        EXPECT_EQ(next->second, b);
    }
}

TEST_F(MapTest, MisuseIsReportedAndChangesNothing)
{
    Map<std::string, RefProbe*> m;
    m.insert("k", a);
    testing::internal::CaptureStdout();
    // A null must neither replace nor release the value already under the key.
    m.insert("k", nullptr);
    m.insert("new", nullptr);
    EXPECT_EQ(m.erase(m.end()), m.end());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lyra: Assert failed: Object is nullptr!\n"
                                                      "lyra: Assert failed: Object is nullptr!\n"
                                                      "lyra: Assert failed: Invalid iterator!\n");
    EXPECT_EQ(m.size(), 1);
    EXPECT_EQ(m.at("k"), a);
    EXPECT_EQ(a->getReferenceCount(), 2u);
}

TEST_F(MapTest, ClearAndDestructionReleaseEveryValue)
{
    {
        Map<int, RefProbe*> m;
        m.insert(1, a);
        m.insert(2, b);
        Map<int, RefProbe*> copy(m);
        // Fixture, m and copy hold one each, so copying a map retains its values again.
        EXPECT_EQ(a->getReferenceCount(), 3u);
        copy.clear();
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(a->getReferenceCount(), 2u);

        Map<int, RefProbe*> moved(std::move(m));
        EXPECT_TRUE(m.empty());
        EXPECT_EQ(moved.size(), 2);
        // Moving hands the references over: still the fixture's and one map's.
        EXPECT_EQ(b->getReferenceCount(), 2u);
    }
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 1u);
}

} // namespace
} // namespace lyra
