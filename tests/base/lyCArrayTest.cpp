/*
 * Tests two growable arrays: one that retains the reference-counted objects it holds, and one that
 * stores bare pointer values without touching them. The fixture supplies probes a, b and c with
 * one reference of their own, so an expected count is one plus the slots holding the object,
 * summed over live arrays. Refused calls are checked through unchanged contents and through
 * captured stdout, where failed assertions are printed. Lengths, capacities and slots are read
 * straight from the structs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ProbeFixture.h"
#include "RefProbe.h"
#include "base/lyCArray.h"

namespace lyra {
namespace {

using test::RefProbe;

class LyArrayTest : public test::ProbeFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up before the array and torn down after it, so the array gives
        // up its references while the base fixture is still in place.
        ProbeFixture::SetUp();
        arr = lyArrayNew(0);
    }
    void TearDown() override
    {
        // Also runs after a test that has freed arr itself; lyArrayFree sets the variable to null
        // and accepts null.
        lyArrayFree(arr);
        ProbeFixture::TearDown();
    }

    // Copies the pointers without retaining them, so the snapshot is for comparing and does not
    // keep an object alive.
    std::vector<Ref*> contents() const { return std::vector<Ref*>(arr->arr, arr->arr + arr->num); }

    _lyArray* arr = nullptr;
};

TEST_F(LyArrayTest, CapacityStartsAtSevenDoublesAndShrinksToTheCount)
{
    EXPECT_EQ(arr->max, 7);
    EXPECT_EQ(arr->num, 0);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(arr->arr[i], nullptr);
    }
    for (int i = 0; i < 8; ++i) {
        lyArrayAppendObjectWithResize(arr, a);
    }
    EXPECT_EQ(arr->max, 14);
    EXPECT_EQ(arr->num, 8);
    EXPECT_EQ(a->getReferenceCount(), 9u);
    lyArrayShrink(arr);
    EXPECT_EQ(arr->max, 8);

    lyArrayRemoveAllObjects(arr);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    // An empty array shrinks to one slot, not to none, which gives the later doubling something to
    // start from: in 1, 2, 4, 8 the last is the first capacity with room for five more.
    lyArrayShrink(arr);
    EXPECT_EQ(arr->max, 1);
    lyArrayShrink(arr);
    EXPECT_EQ(arr->max, 1);

    lyArrayEnsureExtraCapacity(arr, 5);
    EXPECT_EQ(arr->max, 8);

    _lyArray* sized = lyArrayNew(3);
    EXPECT_EQ(sized->max, 3);
    lyArrayFree(sized);
    EXPECT_EQ(sized, nullptr);
}

TEST_F(LyArrayTest, FastRemovalMovesTheLastIntoTheHoleOrderedRemovalKeepsOrder)
{
    for (Ref* p : {a, b, c}) {
        lyArrayAppendObject(arr, p);
    }
    _lyArray* ordered = lyArrayNew(0);
    lyArrayAppendArray(ordered, arr);

    lyArrayFastRemoveObjectAtIndex(arr, 0);
    EXPECT_EQ(contents(), (std::vector<Ref*>{c, b}));

    lyArrayRemoveObjectAtIndex(ordered, 0);
    EXPECT_EQ(std::vector<Ref*>(ordered->arr, ordered->arr + ordered->num), (std::vector<Ref*>{b, c}));
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 3u);
    lyArrayFree(ordered);
}

TEST_F(LyArrayTest, RemovalByObjectFindsTheFirstOccurrence)
{
    for (Ref* p : {a, b, a, c}) {
        lyArrayAppendObject(arr, p);
    }
    EXPECT_EQ(lyArrayGetIndexOfObject(arr, a), 0);
    EXPECT_EQ(lyArrayGetIndexOfObject(arr, c), 3);
    lyArrayRemoveObject(arr, a);
    EXPECT_EQ(contents(), (std::vector<Ref*>{b, a, c}));
    lyArrayFastRemoveObject(arr, b);
    EXPECT_EQ(contents(), (std::vector<Ref*>{c, a}));
    EXPECT_EQ(a->getReferenceCount(), 2u);

    // Without release the caller takes over the reference.
    lyArrayRemoveObject(arr, a, false);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    // Balances the count, since the array gave up the slot without releasing.
    a->release();
    EXPECT_FALSE(lyArrayContainsObject(arr, a));
    EXPECT_EQ(lyArrayGetIndexOfObject(arr, a), LY_INVALID_INDEX);

    lyArrayRemoveObject(arr, b);
    lyArrayFastRemoveObject(arr, b);
    EXPECT_EQ(contents(), std::vector<Ref*>{c});
}

TEST_F(LyArrayTest, InsertShiftsLaterElementsAndGrows)
{
    for (int i = 0; i < 7; ++i) {
        // Seven appends fill the default capacity, so the insertion at 0 has to grow the array to
        // 14. Inserting at num is allowed and acts as an append.
        lyArrayAppendObject(arr, c);
    }
    lyArrayInsertObjectAtIndex(arr, a, 0);
    lyArrayInsertObjectAtIndex(arr, b, arr->num);
    EXPECT_EQ(arr->max, 14);
    EXPECT_EQ(arr->num, 9);
    EXPECT_EQ(arr->arr[0], a);
    EXPECT_EQ(arr->arr[1], c);
    EXPECT_EQ(arr->arr[8], b);
    EXPECT_EQ(a->getReferenceCount(), 2u);
}

TEST_F(LyArrayTest, AppendingWithoutRoomGrowsInsteadOfOverrunning)
{
    for (int i = 0; i < 9; ++i) {
        lyArrayAppendObject(arr, a);
    }
    EXPECT_EQ(arr->num, 9);
    EXPECT_EQ(arr->max, 14);
}

TEST_F(LyArrayTest, ArraysAppendAndRemoveWholeArrays)
{
    lyArrayAppendObject(arr, a);
    lyArrayAppendObject(arr, b);
    // Source and target are the same array, so the number of elements to copy must be fixed before
    // appending; a loop that followed the rising count would not stop at four.
    lyArrayAppendArrayWithResize(arr, arr);
    EXPECT_EQ(contents(), (std::vector<Ref*>{a, b, a, b}));

    _lyArray* minus = lyArrayNew(2);
    lyArrayAppendObject(minus, a);
    lyArrayAppendObject(minus, c);
    // One occurrence goes per element of the other array: the first a is removed and the second
    // stays, and c, which is not there, is ignored.
    lyArrayRemoveArray(arr, minus);
    EXPECT_EQ(contents(), (std::vector<Ref*>{b, a, b}));
    EXPECT_EQ(a->getReferenceCount(), 3u);
    lyArrayFree(minus);

    lyArrayRemoveArray(arr, arr);
    EXPECT_EQ(arr->num, 0);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 1u);
}

TEST_F(LyArrayTest, SwapExchangesTwoSlots)
{
    for (Ref* p : {a, b, c}) {
        lyArrayAppendObject(arr, p);
    }
    lyArraySwapObjectsAtIndexes(arr, 0, 2);
    EXPECT_EQ(contents(), (std::vector<Ref*>{c, b, a}));
}

TEST_F(LyArrayTest, MisuseIsReportedAndChangesNothing)
{
    lyArrayAppendObject(arr, a);
    lyArrayAppendObject(arr, b);
    testing::internal::CaptureStdout();
    lyArrayAppendObject(arr, nullptr);
    lyArrayAppendObjectWithResize(arr, nullptr);
    lyArrayInsertObjectAtIndex(arr, nullptr, 0);
    // With two elements, index 2 would still be a valid insertion point; 3 is the first beyond it.
    // For removal and swapping, 2 is already out of range.
    lyArrayInsertObjectAtIndex(arr, c, 3);
    lyArrayInsertObjectAtIndex(arr, c, -1);
    lyArrayRemoveObjectAtIndex(arr, 2);
    lyArrayRemoveObjectAtIndex(arr, -1, false);
    lyArraySwapObjectsAtIndexes(arr, 2, 0);
    lyArraySwapObjectsAtIndexes(arr, 0, -1);
    // Refused without a message, so the ten calls give nine lines.
    lyArrayFastRemoveObjectAtIndex(arr, 2);
    const std::string p = "lyra: Assert failed: ";
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              p + "Invalid parameter!\n" + p + "Invalid parameter!\n" + p + "Invalid parameter!\n" + p +
                  "Invalid index. Out of bounds\n" + p + "Invalid index. Out of bounds\n" + p +
                  "Invalid index. Out of bounds\n" + p + "Invalid index. Out of bounds\n" + p +
                  "(1) Invalid index. Out of bounds\n" + p + "(2) Invalid index. Out of bounds\n");
    EXPECT_EQ(contents(), (std::vector<Ref*>{a, b}));
    EXPECT_EQ(c->getReferenceCount(), 1u);
    EXPECT_EQ(a->getReferenceCount(), 2u);
}

TEST_F(LyArrayTest, RemoveAllReleasesLastFirstWithTheCountAlreadyLowered)
{
    std::vector<ssize_t> countsAtDeath;
    for (const char* name : {"x", "y", "z"}) {
        auto* p = new RefProbe(&deaths, name);
        // Reads the count while the object is being destroyed. The expected 2, 1, 0 mean that a
        // callback looking at the array does not find the dying object within its bounds.
        p->onDestroy = [&](RefProbe*) { countsAtDeath.push_back(arr->num); };
        lyArrayAppendObject(arr, p);
        p->release();
    }
    lyArrayRemoveAllObjects(arr);
    EXPECT_EQ(deaths, (std::vector<std::string>{"z", "y", "x"}));
    EXPECT_EQ(countsAtDeath, (std::vector<ssize_t>{2, 1, 0}));
}

TEST_F(LyArrayTest, FreeReleasesEverythingAndForgetsTheArray)
{
    auto* p = new RefProbe(&deaths, "held");
    lyArrayAppendObject(arr, p);
    p->release();
    lyArrayFree(arr);
    EXPECT_EQ(arr, nullptr);
    EXPECT_EQ(deaths, std::vector<std::string>{"held"});
    lyArrayFree(arr);
}

// Small integers take the place of pointers: the array must only store them, as retaining or
// dereferencing one would touch an invalid address.
void* value(intptr_t v)
{
    return reinterpret_cast<void*>(v);
}

std::vector<intptr_t> values(const _lyCArray* arr)
{
    std::vector<intptr_t> out;
    for (ssize_t i = 0; i < arr->num; ++i) {
        out.push_back(reinterpret_cast<intptr_t>(arr->arr[i]));
    }
    return out;
}

TEST(LyCArrayTest, InsertDoublesWhenOneSlotIsLeftAndShiftsValues)
{
    _lyCArray* arr = lyCArrayNew(0);
    EXPECT_EQ(arr->max, 7);
    for (intptr_t v = 1; v <= 6; ++v) {
        lyCArrayInsertValueAtIndex(arr, value(v * 10), arr->num);
    }
    EXPECT_EQ(arr->max, 7);
    // Six values sit in seven slots: the seventh would fit, but growth happens while one slot is
    // still free.
    lyCArrayInsertValueAtIndex(arr, value(5), 0);
    EXPECT_EQ(arr->max, 14);
    EXPECT_EQ(values(arr), (std::vector<intptr_t>{5, 10, 20, 30, 40, 50, 60}));

    lyCArrayInsertValueAtIndex(arr, value(25), 3);
    EXPECT_EQ(values(arr), (std::vector<intptr_t>{5, 10, 20, 25, 30, 40, 50, 60}));
    lyCArrayRemoveValueAtIndex(arr, 0);
    lyCArrayRemoveValueAtIndex(arr, 6);
    EXPECT_EQ(values(arr), (std::vector<intptr_t>{10, 20, 25, 30, 40, 50}));
    lyCArrayFree(arr);
    lyCArrayFree(nullptr);
}

TEST(LyCArrayTest, InvalidIndexIsReportedAndRefused)
{
    _lyCArray* arr = lyCArrayNew(4);
    lyCArrayInsertValueAtIndex(arr, value(1), 0);
    testing::internal::CaptureStdout();
    // Index 4 equals the capacity and 2 lies past the one stored value: the limit is the count, so
    // only 0 and 1 would be accepted.
    lyCArrayInsertValueAtIndex(arr, value(2), 4);
    lyCArrayInsertValueAtIndex(arr, value(2), 2);
    lyCArrayInsertValueAtIndex(arr, value(2), -1);
    // Refused silently, so the three expected lines belong to the insertions.
    lyCArrayRemoveValueAtIndex(arr, 1);
    const std::string line = "lyra: Assert failed: lyCArrayInsertValueAtIndex: invalid index\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line + line);
    EXPECT_EQ(values(arr), std::vector<intptr_t>{1});
    lyCArrayFree(arr);
}

} // namespace
} // namespace lyra
