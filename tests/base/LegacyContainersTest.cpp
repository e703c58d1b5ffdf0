/*
 * Pins down how the reference-counted containers and value boxes behave: text conversion, cloning,
 * capacity, key kinds, and above all who holds which reference. LegacyTest builds on the assertion
 * recorder, so misuse is recorded and the call returns, which lets a test check both the message
 * and the state left behind. Probes write their name into a shared list when they die, and that
 * list, read beside the reference counts, shows who let go and in what order. Factory results
 * belong to the autorelease pool, so tests that watch a container die create it with new and
 * release it by hand.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "AssertRecorder.h"
#include "RefProbe.h"
#include "base/AutoreleasePool.h"
#include "base/DataVisitor.h"
#include "base/LegacyValueConversion.h"
#include "base/LyArray.h"
#include "base/LyBool.h"
#include "base/LyDictionary.h"
#include "base/LyDouble.h"
#include "base/LyFloat.h"
#include "base/LyInteger.h"
#include "base/LyNotificationCenter.h"
#include "base/LyString.h"

namespace lyra {
namespace {

using test::RefProbe;

// Records the assertions a call raises; drains the autorelease pool after every test so an
// object's death can be observed within the test that made it.
class LegacyTest : public test::AssertRecorder
{
protected:
    void TearDown() override
    {
        // Objects that die in this drain still write into deaths, so it has to happen while the
        // fixture's members exist.
        drainPool();
        AssertRecorder::TearDown();
    }

    static void drainPool() { PoolManager::getInstance()->getCurrentPool()->clear(); }

    // Compares the whole message, not a part of it, and ignores how often or in what order
    // messages came. Tests that care about number and order compare asserts() itself.
    bool raised(const std::string& message) const
    {
        for (const auto& a : asserts()) {
            if (a == message) {
                return true;
            }
        }
        return false;
    }

    // A probe held only by the test (count 1); the test or a container must release it.
    RefProbe* probe(const std::string& name) { return new RefProbe(&deaths, name); }

    // Names of dead probes in the order they died. Each probe keeps a pointer to this list, so no
    // probe may outlive the fixture.
    std::vector<std::string> deaths;
};

// Which overload acceptVisitor reached.
class RecordingVisitor : public DataVisitor
{
public:
    // Each overload leaves its own tag, so "object" in the list means that a type fell through to
    // the general case.
    void visitObject(const Ref* p) override { seen.push_back("object"); }
    void visit(const __Bool* p) override { seen.push_back("bool"); }
    void visit(const __Integer* p) override { seen.push_back("integer"); }
    void visit(const __Float* p) override { seen.push_back("float"); }
    void visit(const __Double* p) override { seen.push_back("double"); }
    void visit(const __String* p) override { seen.push_back("string"); }
    void visit(const __Array* p) override { seen.push_back("array"); }
    void visit(const __Dictionary* p) override { seen.push_back("dictionary"); }

    std::vector<std::string> seen;
};

// A visitor that overrides nothing but visitObject.
class FallbackVisitor : public DataVisitor
{
public:
    void visitObject(const Ref* p) override { objects.push_back(p); }
    std::vector<const Ref*> objects;
};

// ---- __String ----

struct StringCase
{
    // The text and what each conversion must make of it. The numbers stop at the first character
    // that does not fit, and a text without a leading number reads as 0.
    const char* text;
    int intValue;
    unsigned int uintValue;
    float floatValue;
    double doubleValue;
    bool boolValue;
};

// Only the empty text, "0" and lowercase "false" are false in this table. The comparison is with
// the text and not the number, so "0.0", "00" and " 0" are true although they convert to 0. The
// unsigned value of "-1" wraps round to 2^32 - 1 = 4294967295.
TEST_F(LegacyTest, StringConversionsFollowTheText)
{
    const StringCase cases[] = {
        {"", 0, 0u, 0.0f, 0.0, false},
        {"0", 0, 0u, 0.0f, 0.0, false},
        {"false", 0, 0u, 0.0f, 0.0, false},
        {"False", 0, 0u, 0.0f, 0.0, true},
        {"FALSE", 0, 0u, 0.0f, 0.0, true},
        {"no", 0, 0u, 0.0f, 0.0, true},
        {"0.0", 0, 0u, 0.0f, 0.0, true},
        {"00", 0, 0u, 0.0f, 0.0, true},
        {" 0", 0, 0u, 0.0f, 0.0, true},
        {"12abc", 12, 12u, 12.0f, 12.0, true},
        {"-1", -1, 4294967295u, -1.0f, -1.0, true},
        {"  42", 42, 42u, 42.0f, 42.0, true},
        {"3.5", 3, 3u, 3.5f, 3.5, true},
        {"1", 1, 1u, 1.0f, 1.0, true},
    };
    for (const auto& c : cases) {
        // The trace puts the text into each failure message, since the checks below look alike for
        // every row.
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        __String* s = __String::create(c.text);
        EXPECT_EQ(s->intValue(), c.intValue);
        EXPECT_EQ(s->uintValue(), c.uintValue);
        EXPECT_FLOAT_EQ(s->floatValue(), c.floatValue);
        EXPECT_DOUBLE_EQ(s->doubleValue(), c.doubleValue);
        EXPECT_EQ(s->boolValue(), c.boolValue);
        EXPECT_STREQ(s->getCString(), c.text);
        EXPECT_EQ(s->length(), std::string(c.text).size());
    }
}

TEST_F(LegacyTest, StringFromDataEndsAtTheFirstZeroByte)
{
    const unsigned char bytes[] = {0x61, 0x00, 0x62};
    // Three bytes are passed, but the second is zero, so the length is 1 and the 'b' is dropped.
    __String* s = __String::createWithData(bytes, sizeof(bytes));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length(), 1u);
    EXPECT_STREQ(s->getCString(), "a");

    const unsigned char unterminated[] = {'h', 'i', '!'};
    // The array has no terminator and the size stops before '!', so the result shows that reading
    // ends at the size given.
    __String* partial = __String::createWithData(unterminated, 2);
    ASSERT_NE(partial, nullptr);
    EXPECT_STREQ(partial->getCString(), "hi");

    __String* empty = __String::createWithData(unterminated, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length(), 0u);

    // Null data gives no object at all, unlike a size of 0, which gives an empty string.
    EXPECT_EQ(__String::createWithData(nullptr, 3), nullptr);
}

TEST_F(LegacyTest, StringEqualityIsByteForByteAndOnlyBetweenStrings)
{
    __String* a = __String::create("abc");
    EXPECT_TRUE(a->isEqual(__String::create("abc")));
    EXPECT_FALSE(a->isEqual(__String::create("abd")));
    EXPECT_FALSE(a->isEqual(__String::create("ab")));
    EXPECT_FALSE(a->isEqual(nullptr));
    // An object of another type is unequal whatever its value; it is not converted to text first.
    EXPECT_FALSE(a->isEqual(__Integer::create(0)));
    // Bytes after an embedded zero still count.
    EXPECT_FALSE(__String::create(std::string("a\0b", 3))->isEqual(__String::create(std::string("a\0c", 3))));

    // The sign follows the usual string order, and a null argument sorts before any text here
    // instead of being read.
    EXPECT_EQ(a->compare("abc"), 0);
    EXPECT_LT(a->compare("abd"), 0);
    EXPECT_GT(a->compare("abb"), 0);
    EXPECT_GT(a->compare(nullptr), 0);
}

TEST_F(LegacyTest, CreatedAndClonedObjectsAreAutoreleased)
{
    // Each factory's result has count 1 owned by the pool: retaining it and draining the
    // pool must leave exactly our reference.
    std::vector<Ref*> made = {
        __String::create("x"),  __String::create("x")->clone(),
        __Bool::create(true),   __Integer::create(1)->clone(),
        __Float::create(1.0f),  __Double::create(2.0)->clone(),
        __Array::create(),      __Array::create()->clone(),
        __Dictionary::create(), __Dictionary::create()->clone(),
    };
    for (Ref* r : made) {
        EXPECT_EQ(r->getReferenceCount(), 1u);
        // The count goes to 2 here and back to 1 in the drain. An object missing from the pool
        // would stay at 2, and one without a count of its own would already be gone.
        r->retain();
    }
    drainPool();
    for (Ref* r : made) {
        EXPECT_EQ(r->getReferenceCount(), 1u);
        r->release();
    }
}

// ---- value boxes ----

TEST_F(LegacyTest, BoxesKeepTheirValueAndCloneIt)
{
    __Bool* b = __Bool::create(true);
    __Integer* i = __Integer::create(-7);
    __Float* f = __Float::create(2.5f);
    __Double* d = __Double::create(0.1);
    EXPECT_TRUE(b->getValue());
    EXPECT_EQ(i->getValue(), -7);
    EXPECT_EQ(f->getValue(), 2.5f);
    // The double 0.1 differs from the float 0.1, so exact equality shows that the value was not
    // narrowed on the way.
    EXPECT_EQ(d->getValue(), 0.1);

    __Bool* b2 = b->clone();
    __Integer* i2 = i->clone();
    __Float* f2 = f->clone();
    __Double* d2 = d->clone();
    // A clone must be a separate object with the same value, so both address and value are
    // compared.
    EXPECT_NE(b2, b);
    EXPECT_NE(i2, i);
    EXPECT_NE(f2, f);
    EXPECT_NE(d2, d);
    EXPECT_TRUE(b2->getValue());
    EXPECT_EQ(i2->getValue(), -7);
    EXPECT_EQ(f2->getValue(), 2.5f);
    EXPECT_EQ(d2->getValue(), 0.1);
}

TEST_F(LegacyTest, AcceptVisitorReachesTheOverloadOfItsOwnType)
{
    RecordingVisitor v;
    __Bool::create(false)->acceptVisitor(v);
    __Integer::create(1)->acceptVisitor(v);
    __Float::create(1.0f)->acceptVisitor(v);
    __Double::create(1.0)->acceptVisitor(v);
    __String::create("s")->acceptVisitor(v);
    __Array::create()->acceptVisitor(v);
    __Dictionary::create()->acceptVisitor(v);
    // One entry per call, in call order: each class must pass itself on under its own type, or the
    // tag of another overload appears.
    EXPECT_EQ(v.seen, (std::vector<std::string>{"bool", "integer", "float", "double", "string", "array",
                                                "dictionary"}));

    FallbackVisitor fallback;
    __String* s = __String::create("s");
    __Array* a = __Array::create();
    s->acceptVisitor(fallback);
    a->acceptVisitor(fallback);
    // Overloads that are not overridden end in visitObject with the same object, so a visitor may
    // handle just the general case.
    EXPECT_EQ(fallback.objects, (std::vector<const Ref*>{s, a}));
}

// ---- __Array ----

TEST_F(LegacyTest, ArrayCapacityDoublesAndShrinksToTheCount)
{
    __Array* array = __Array::create();
    // An array starts with room for 7. The eighth object doubles that to 14, and reducing the
    // footprint cuts it to the 8 in use without losing the last one.
    EXPECT_EQ(array->capacity(), 7);
    for (int i = 0; i < 8; ++i) {
        array->addObject(__Integer::create(i));
    }
    EXPECT_EQ(array->count(), 8);
    EXPECT_EQ(array->capacity(), 14);
    array->reduceMemoryFootprint();
    EXPECT_EQ(array->capacity(), 8);
    EXPECT_EQ(static_cast<__Integer*>(array->getObjectAtIndex(7))->getValue(), 7);

    // A capacity of 0 is replaced by the default of 7, while a positive one is taken as given.
    EXPECT_EQ(__Array::createWithCapacity(0)->capacity(), 7);
    EXPECT_EQ(__Array::createWithCapacity(3)->capacity(), 3);
    EXPECT_EQ(__Array::createWithObject(__Bool::create(true))->capacity(), 7);
    EXPECT_TRUE(asserts().empty());
}

TEST_F(LegacyTest, ArrayWithNegativeCapacityIsReportedAndStillUsable)
{
    __Array* array = __Array::createWithCapacity(-1);
    // The assertion is recorded and the call goes on, so the factory still returns an array, with
    // the default capacity.
    EXPECT_TRUE(raised("Invalid capacity"));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->capacity(), 7);
    array->addObject(__Bool::create(true));
    EXPECT_EQ(array->count(), 1);

    clearAsserts();
    auto* fresh = new __Array();
    // Called directly on a new array, a negative capacity raises the message about
    // re-initialisation and not "Invalid capacity". The call still answers true and leaves room
    // for 7.
    EXPECT_TRUE(fresh->initWithCapacity(-5));
    EXPECT_EQ(asserts(), std::vector<std::string>{"Array cannot be re-initialized"});
    EXPECT_EQ(fresh->capacity(), 7);
    fresh->release();
}

TEST_F(LegacyTest, ArrayRetainsWhatItHoldsAndReleasesOnRemoval)
{
    RefProbe* a = probe("a");
    RefProbe* b = probe("b");
    // Created with new and not by a factory, so the pool has no share in it and the final release
    // destroys it on the spot.
    auto* array = new __Array();
    array->init();
    array->addObject(a);
    array->addObject(b);
    array->addObject(a);
    // One reference is the test's and two are the array's, because a duplicate is retained again
    // for each place it takes.
    EXPECT_EQ(a->getReferenceCount(), 3u);
    // With duplicates the search gives the first place, here 0 and not 2.
    EXPECT_EQ(array->getIndexOfObject(a), 0);
    EXPECT_EQ(array->getIndexOfObject(b), 1);
    EXPECT_TRUE(array->containsObject(b));
    EXPECT_EQ(array->getLastObject(), a);

    // Only the first of the two places is removed, so one reference goes, from 3 to 2, and b moves
    // up to index 0.
    array->removeObject(a);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_EQ(array->getObjectAtIndex(0), b);

    // Without release the caller takes over the array's reference.
    array->removeObjectAtIndex(0, false);
    EXPECT_EQ(b->getReferenceCount(), 2u);
    EXPECT_EQ(array->count(), 1);
    // Gives back the reference taken over from the array; the test's own one follows below.
    b->release();

    a->release();
    b->release();
    // Probe b had no holder left, while a still lives through its second place in the array and
    // dies with it.
    EXPECT_EQ(deaths, std::vector<std::string>{"b"});
    array->release();
    EXPECT_EQ(deaths, (std::vector<std::string>{"b", "a"}));
}

TEST_F(LegacyTest, ReplaceAlwaysReleasesTheReplacedObject)
{
    RefProbe* a = probe("a");
    RefProbe* b = probe("b");
    RefProbe* c = probe("c");
    RefProbe* x = probe("x");
    __Array* array = __Array::create();
    for (Ref* r : {static_cast<Ref*>(a), static_cast<Ref*>(b), static_cast<Ref*>(c)}) {
        array->addObject(r);
    }
    // The flag false makes no difference to a replacement: b still loses the array's reference and
    // falls to 1.
    array->replaceObjectAtIndex(1, x, false);
    EXPECT_EQ(b->getReferenceCount(), 1u);
    EXPECT_EQ(x->getReferenceCount(), 2u);
    EXPECT_EQ(array->count(), 3);
    EXPECT_EQ(array->getObjectAtIndex(0), a);
    EXPECT_EQ(array->getObjectAtIndex(1), x);
    EXPECT_EQ(array->getObjectAtIndex(2), c);

    // Replacing an element by itself keeps it alive and in place.
    array->replaceObjectAtIndex(1, x);
    // The count is still 2 after replacing x by itself. The new object has to be retained before
    // the old one is released, or an object held by the array alone would die in between.
    EXPECT_EQ(x->getReferenceCount(), 2u);
    EXPECT_EQ(array->getObjectAtIndex(1), x);
    EXPECT_TRUE(asserts().empty());

    // Refused misuse leaves every element where it was.
    array->replaceObjectAtIndex(3, b);
    array->replaceObjectAtIndex(-1, b);
    array->replaceObjectAtIndex(0, nullptr);
    // An index equal to the count is out of bounds too, because replacing needs an existing
    // element; inserting at that index is allowed.
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Invalid index. Out of bounds",
                                                   "Invalid index. Out of bounds", "Invalid parameter!"}));
    EXPECT_EQ(array->count(), 3);
    EXPECT_EQ(array->getObjectAtIndex(0), a);
    EXPECT_EQ(array->getObjectAtIndex(2), c);
    EXPECT_EQ(b->getReferenceCount(), 1u);

    for (RefProbe* p : {a, b, c, x}) {
        // This gives up the test's own references. What the pooled array still holds dies when the
        // pool is drained.
        p->release();
    }
}

TEST_F(LegacyTest, IsEqualToArrayLooksOnlyAtThisArraysElements)
{
    RefProbe* a = probe("a");
    RefProbe* b = probe("b");
    RefProbe* c = probe("c");
    __Array* ab = __Array::create();
    ab->addObject(a);
    ab->addObject(b);
    __Array* abc = __Array::create();
    abc->addObject(a);
    abc->addObject(b);
    abc->addObject(c);

    // The comparison walks the two elements of ab and finds both in abc; the extra third one is
    // not looked at, so the relation is not symmetric.
    EXPECT_TRUE(ab->isEqualToArray(abc));
    EXPECT_TRUE(asserts().empty());
    // The other way round the walk asks ab for index 2. That is out of range, raises the message
    // and yields null, which does not equal c.
    EXPECT_FALSE(abc->isEqualToArray(ab));
    EXPECT_EQ(asserts(), std::vector<std::string>{"index out of range in getObjectAtIndex()"});

    __Array* ba = __Array::create();
    ba->addObject(b);
    ba->addObject(a);
    // The same elements in another order are unequal, since places are compared pairwise.
    EXPECT_FALSE(ab->isEqualToArray(ba));
    EXPECT_FALSE(ab->isEqualToArray(nullptr));
    // An empty array has nothing to compare and so equals any array given, here one with two
    // elements.
    EXPECT_TRUE(__Array::create()->isEqualToArray(ab));

    for (RefProbe* p : {a, b, c}) {
        p->release();
    }
}

TEST_F(LegacyTest, ArrayMisuseIsReportedAndRefused)
{
    RefProbe* a = probe("a");
    __Array* array = __Array::createWithObject(a);

    // An index equal to the count and a negative one are both refused with null, and each raises
    // its own message.
    EXPECT_EQ(array->getObjectAtIndex(1), nullptr);
    EXPECT_EQ(array->getObjectAtIndex(-1), nullptr);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"index out of range in getObjectAtIndex()",
                                                   "index out of range in getObjectAtIndex()"}));
    clearAsserts();

    array->removeLastObject();
    // Removing the last object released the array's reference, so only the test's is left.
    EXPECT_EQ(a->getReferenceCount(), 1u);
    array->removeLastObject();
    EXPECT_EQ(asserts(), std::vector<std::string>{"no objects added"});
    EXPECT_EQ(array->count(), 0);
    clearAsserts();

    array->addObject(a);
    // Both calls answer true but leave the array as it was: one element, and no further reference
    // to a.
    EXPECT_TRUE(array->init());
    EXPECT_TRUE(array->initWithObject(a));
    EXPECT_EQ(asserts(),
              (std::vector<std::string>{"Array cannot be re-initialized", "Array cannot be re-initialized"}));
    EXPECT_EQ(array->count(), 1);
    EXPECT_EQ(array->getObjectAtIndex(0), a);
    EXPECT_EQ(a->getReferenceCount(), 2u);

    a->release();
}

TEST_F(LegacyTest, UninitialisedArrayReportsEveryUse)
{
    RefProbe* a = probe("a");
    // The constructor alone sets up no storage; one of the init calls or a factory has to do that.
    auto* array = new __Array();
    EXPECT_EQ(array->count(), 0);
    EXPECT_EQ(array->capacity(), 0);
    EXPECT_EQ(array->getObjectAtIndex(0), nullptr);
    EXPECT_EQ(array->getLastObject(), nullptr);
    EXPECT_EQ(array->getRandomObject(), nullptr);
    EXPECT_EQ(array->getIndexOfObject(a), LY_INVALID_INDEX);
    EXPECT_FALSE(array->containsObject(a));
    array->addObject(a);
    array->insertObject(a, 0);
    array->removeObject(a);
    array->removeLastObject();
    array->removeAllObjects();
    array->exchangeObjectAtIndex(0, 1);
    array->reverseObjects();
    array->reduceMemoryFootprint();
    // Both iterators are equal, so a range-based loop over such an array runs zero times.
    EXPECT_EQ(array->begin(), array->end());
    const size_t uses = asserts().size();
    // The seven queries and eight changes above each raise one message. That already makes 15, so
    // begin() and end() raise none.
    EXPECT_EQ(uses, 15u);
    for (const auto& message : asserts()) {
        EXPECT_EQ(message, "Array not initialized");
    }
    // The refused adding and inserting took no reference, so nothing is left to give back.
    EXPECT_EQ(a->getReferenceCount(), 1u);

    // Clone and the other array's side of the two-array operations report too.
    EXPECT_EQ(array->clone()->count(), 0);
    __Array* good = __Array::createWithObject(a);
    good->addObjectsFromArray(array);
    good->removeObjectsInArray(array);
    EXPECT_EQ(good->count(), 1);
    // One message each from clone, addObjectsFromArray and removeObjectsInArray. Reading the count
    // of the clone adds none, so the clone itself is initialised.
    EXPECT_EQ(asserts().size(), uses + 3);

    array->release();
    a->release();
}

TEST_F(LegacyTest, InsertExchangeReverseAndFastRemoval)
{
    std::vector<RefProbe*> p;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        p.push_back(probe(name));
    }
    // Writes the order as letters, where an element's letter is its position in p. An object that
    // is not in p would be left out of the text.
    auto order = [&](__Array* array) {
        std::string out;
        for (Ref* r : *array) {
            for (size_t i = 0; i < p.size(); ++i) {
                if (p[i] == r) {
                    out += static_cast<char>('a' + i);
                }
            }
        }
        return out;
    };

    __Array* array = __Array::create();
    array->addObject(p[1]);
    // The steps give "ab", "abd" and "abcd". The last insertion uses an index equal to the count,
    // which is allowed and appends.
    array->insertObject(p[0], 0);
    array->insertObject(p[3], 2);
    array->insertObject(p[2], 2);
    array->insertObject(p[4], array->count());
    EXPECT_EQ(order(array), "abcde");

    array->reverseObjects();
    EXPECT_EQ(order(array), "edcba");
    // Taking c out of "edcba" leaves "edba", which reads "abde" once reversed.
    array->removeObject(p[2]);
    array->reverseObjects();
    EXPECT_EQ(order(array), "abde");

    array->exchangeObject(p[0], p[4]);
    EXPECT_EQ(order(array), "ebda");
    RefProbe* outsider = probe("z");
    // If either object is not in the array, the exchange changes nothing and raises nothing,
    // whichever side the stranger is on.
    array->exchangeObject(p[0], outsider);
    array->exchangeObject(outsider, p[0]);
    EXPECT_EQ(order(array), "ebda");
    array->exchangeObjectAtIndex(0, 3);
    EXPECT_EQ(order(array), "abde");

    // Fast removal fills the gap with the last element instead of shifting the rest: "abde"
    // without its first element becomes "ebd". It must not be used where order matters.
    array->fastRemoveObjectAtIndex(0);
    EXPECT_EQ(order(array), "ebd");
    array->fastRemoveObject(p[4]);
    EXPECT_EQ(order(array), "db");
    // Fast removal releases the element like the ordinary one, so only the test's reference is
    // left.
    EXPECT_EQ(p[4]->getReferenceCount(), 1u);
    EXPECT_TRUE(asserts().empty());

    outsider->release();
    for (RefProbe* r : p) {
        r->release();
    }
}

TEST_F(LegacyTest, RandomObjectScalesRandByTwoToTheMinus31)
{
    // With nothing to choose from the answer is null.
    EXPECT_EQ(__Array::create()->getRandomObject(), nullptr);

    __Array* array = __Array::create();
    for (int i = 0; i < 10; ++i) {
        array->addObject(__Integer::create(i));
    }
    for (unsigned seed : {1u, 7u, 42u, 1234u}) {
        // The same seed is set before both loops, so the array sees the numbers the expectation
        // was computed from. This holds only while each pick calls rand() exactly once.
        srand(seed);
        std::vector<int> expected;
        for (int k = 0; k < 20; ++k) {
            float r = static_cast<float>(rand()) * 4.6566128752457969e-10f;
            // As a float, a number just below 2^31 rounds up to 2^31 and the product becomes 1.0.
            // That would select index 10, one past the end, so it is turned into 0.
            if (r == 1.0f) {
                r = 0.0f;
            }
            expected.push_back(static_cast<int>(10.0f * r));
        }
        srand(seed);
        for (int k = 0; k < 20; ++k) {
            auto* picked = static_cast<__Integer*>(array->getRandomObject());
            ASSERT_NE(picked, nullptr);
            EXPECT_EQ(picked->getValue(), expected[k]);
        }
    }
}

TEST_F(LegacyTest, ArrayCloneCopiesOnlyClonableElements)
{
    RefProbe* plain = probe("plain");
    __Array* source = __Array::create();
    source->addObject(__String::create("x"));
    source->addObject(plain);
    source->addObject(__Integer::create(3));

    __Array* copy = source->clone();
    ASSERT_EQ(copy->count(), 2);
    // Room is made for the 3 elements of the source before any is copied, so the element left out
    // still shows in the capacity.
    EXPECT_EQ(copy->capacity(), 3);
    auto* s = dynamic_cast<__String*>(copy->getObjectAtIndex(0));
    auto* i = dynamic_cast<__Integer*>(copy->getObjectAtIndex(1));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(i, nullptr);
    // The elements are cloned too, so changing one in the copy does not reach the source.
    EXPECT_NE(s, source->getObjectAtIndex(0));
    EXPECT_STREQ(s->getCString(), "x");
    EXPECT_EQ(i->getValue(), 3);
    EXPECT_FALSE(copy->containsObject(plain));
    // The copy holds its clones alone once the pool has let go of them.
    s->retain();
    // The drain also frees source and copy, which the pool owns. The pool's and the copy's
    // references to s are then gone and the test's own is left; neither array may be used after
    // this line.
    drainPool();
    EXPECT_EQ(s->getReferenceCount(), 1u);
    s->release();

    __Array* nested = __Array::create();
    nested->addObject(__Array::createWithObject(__String::create("deep")));
    // The copy goes down through the levels: the inner array is a new object as well, with its own
    // string in it.
    __Array* nestedCopy = __Array::createWithArray(nested);
    auto* inner = dynamic_cast<__Array*>(nestedCopy->getObjectAtIndex(0));
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, nested->getObjectAtIndex(0));
    EXPECT_STREQ(static_cast<__String*>(inner->getObjectAtIndex(0))->getCString(), "deep");

    // Cloning an empty array asks for room for at least 1, unlike a requested capacity of 0, which
    // gives 7.
    EXPECT_EQ(__Array::create()->clone()->capacity(), 1);
    EXPECT_EQ(__Array::createWithArray(nullptr), nullptr);
    plain->release();
}

TEST_F(LegacyTest, ArrayOperationsWithItself)
{
    RefProbe* a = probe("a");
    RefProbe* b = probe("b");
    __Array* array = __Array::create();
    array->addObject(a);
    array->addObject(b);

    // Source and target are the same array, which grows while it is read. Exactly the two elements
    // present at the start are added, and the loop does not chase its own additions.
    array->addObjectsFromArray(array);
    ASSERT_EQ(array->count(), 4);
    EXPECT_EQ(array->getObjectAtIndex(2), a);
    EXPECT_EQ(array->getObjectAtIndex(3), b);
    EXPECT_EQ(a->getReferenceCount(), 3u);

    // The list of what to remove shrinks during the removal, yet no element is skipped and each
    // count returns to the test's 1.
    array->removeObjectsInArray(array);
    EXPECT_EQ(array->count(), 0);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 1u);

    array->addObject(a);
    array->addObject(b);
    __Array* minus = __Array::createWithObject(a);
    array->removeObjectsInArray(minus);
    EXPECT_EQ(array->count(), 1);
    EXPECT_EQ(array->getObjectAtIndex(0), b);
    // A null array is ignored by both calls and leaves b in place.
    array->addObjectsFromArray(nullptr);
    array->removeObjectsInArray(nullptr);
    EXPECT_EQ(array->count(), 1);

    a->release();
    b->release();
}

// ---- __Dictionary ----

TEST_F(LegacyTest, SettingTheSameObjectTwiceKeepsItsCount)
{
    RefProbe* a = probe("a");
    RefProbe* b = probe("b");
    __Dictionary* dict = __Dictionary::create();
    dict->setObject(a, "k");
    EXPECT_EQ(a->getReferenceCount(), 2u);
    // Storing the object that is already there must not add a reference, nor drop the last one on
    // the way.
    dict->setObject(a, "k");
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_EQ(dict->count(), 1u);

    dict->setObject(b, "k");
    // Replacing releases the old object and retains the new one, while the number of keys stays
    // the same.
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 2u);
    EXPECT_EQ(dict->objectForKey("k"), b);
    EXPECT_EQ(dict->count(), 1u);
    EXPECT_TRUE(asserts().empty());

    a->release();
    b->release();
}

TEST_F(LegacyTest, ADictionaryIsRefusedItselfAndEveryContainerThatHoldsIt)
{
    // Held in a ring, none of them would ever be freed.
    auto* dict = new __Dictionary();
    __Array* list = __Array::create();
    list->addObject(dict);
    __Dictionary* outer = __Dictionary::create();
    // Now outer holds list, which holds dict, so the search for a ring has to pass through two
    // containers of different kinds.
    outer->setObject(list, "list");
    dict->setObject(dict, "self");
    dict->setObject(list, "list");
    dict->setObject(outer, "outer");
    EXPECT_EQ(dict->count(), 0u);
    const std::string refused = "A dictionary cannot hold itself or an object that holds it";
    // One message for each of the three attempts: directly, through the array, and through the
    // dictionary around the array.
    EXPECT_EQ(asserts(), std::vector<std::string>(3, refused));

    // What holds no ring is kept, and goes with the dictionary.
    dict->setObject(probe("kept"), "kept");
    // Drops the reference the test had from creating the probe, which leaves the dictionary as its
    // only holder.
    dict->objectForKey("kept")->release();
    // The list must let go of dict first; otherwise the release below would not be the last one
    // and nothing would die.
    list->removeAllObjects();
    dict->release();
    EXPECT_EQ(deaths, std::vector<std::string>{"kept"});
}

TEST_F(LegacyTest, ReplacingAnObjectHeldOnlyByTheDictionaryFreesItAfterTheNewOneIsIn)
{
    RefProbe* old = probe("old");
    auto* dict = new __Dictionary();
    dict->setObject(old, "k");
    old->release();
    // Neither null nor a real object, so the check below can tell a hook that did not run from a
    // lookup that found nothing.
    Ref* seenAtDeath = reinterpret_cast<Ref*>(1);
    // The hook asks the dictionary in the middle of the old object's destruction. It must find the
    // new object there, which means the entry is complete before the old reference is dropped.
    old->onDestroy = [&](RefProbe*) { seenAtDeath = dict->objectForKey("k"); };
    __String* replacement = __String::create("new");
    dict->setObject(replacement, "k");
    EXPECT_EQ(deaths, std::vector<std::string>{"old"});
    EXPECT_EQ(seenAtDeath, replacement);
    dict->release();
}

TEST_F(LegacyTest, DictionaryIteratesInInsertionOrder)
{
    __Dictionary* dict = __Dictionary::create();
    for (const char* key : {"one", "two", "three", "four", "five"}) {
        dict->setObject(__String::create(key), key);
    }
    // Collects the keys in the order the dictionary's own walk gives them, which is the order the
    // checks are about.
    auto keys = [&] {
        std::vector<std::string> out;
        LYDICT_FOREACH(dict, element)
        {
            out.push_back(element->getStrKey());
        }
        return out;
    };
    EXPECT_EQ(keys(), (std::vector<std::string>{"one", "two", "three", "four", "five"}));

    // A replaced object moves its key to the end, as a new element.
    dict->setObject(__String::create("2"), "two");
    dict->removeObjectForKey("four");
    EXPECT_EQ(keys(), (std::vector<std::string>{"one", "three", "five", "two"}));

    // The element being visited may be removed.
    LYDICT_FOREACH(dict, element)
    {
        if (std::string(element->getStrKey()) == "three") {
            dict->removeObjectForKey("three");
        }
    }
    EXPECT_EQ(keys(), (std::vector<std::string>{"one", "five", "two"}));
    EXPECT_TRUE(asserts().empty());
}

TEST_F(LegacyTest, LookupsOfAbsentKeys)
{
    __Dictionary* dict = __Dictionary::create();
    EXPECT_EQ(dict->objectForKey("k"), nullptr);
    EXPECT_EQ(dict->objectForKey(5), nullptr);
    // Removing a key that is not there does nothing and raises nothing, with either kind of key.
    dict->removeObjectForKey("k");
    dict->removeObjectForKey(5);
    // Lookups and removals do not settle the kind of key; a stored object does.
    EXPECT_EQ(dict->getDictType(), __Dictionary::DictType::UNDEFINED);

    const __String* missing = dict->valueForKey("k");
    // A missing key gives an empty string and not null, so the result can be used without a check.
    // The second lookup returns a different object, not a shared one.
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->length(), 0u);
    EXPECT_NE(dict->valueForKey("k"), missing);

    dict->setObject(__Integer::create(3), "number");
    dict->setObject(__String::create("text"), "text");
    EXPECT_STREQ(dict->valueForKey("text")->getCString(), "text");
    // An object that is not a string reads as empty; the 3 is not converted to text.
    EXPECT_STREQ(dict->valueForKey("number")->getCString(), "");
    EXPECT_STREQ(dict->valueForKey("none")->getCString(), "");
    EXPECT_TRUE(asserts().empty());
}

TEST_F(LegacyTest, IntegerKeysUseTheWholeInteger)
{
    RefProbe* a = probe("a");
    RefProbe* b = probe("b");
    __Dictionary* dict = __Dictionary::create();
    // Cut to 32 bits this key would be 0 and meet the key 0 stored after it. It needs an intptr_t
    // of 64 bits.
    const intptr_t big = static_cast<intptr_t>(1) << 40;
    dict->setObject(a, big);
    dict->setObject(b, 0);
    dict->setObject(__String::create("min"), INTPTR_MIN);
    EXPECT_EQ(dict->getDictType(), __Dictionary::DictType::INT_KEY);
    EXPECT_EQ(dict->objectForKey(big), a);
    EXPECT_EQ(dict->objectForKey(0), b);
    // 256 is 0 in its lowest byte, so this lookup would find b if keys were compared by that byte
    // alone.
    EXPECT_EQ(dict->objectForKey(static_cast<intptr_t>(0) + (static_cast<intptr_t>(1) << 8)), nullptr);
    EXPECT_STREQ(dict->valueForKey(INTPTR_MIN)->getCString(), "min");

    std::vector<intptr_t> keys;
    LYDICT_FOREACH(dict, element)
    {
        keys.push_back(element->getIntKey());
    }
    // Insertion order holds for integer keys too; they are not sorted by value.
    EXPECT_EQ(keys, (std::vector<intptr_t>{big, 0, INTPTR_MIN}));

    dict->removeObjectForKey(big);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(dict->count(), 2u);
    EXPECT_TRUE(asserts().empty());
    a->release();
    b->release();
}

TEST_F(LegacyTest, LongStringKeysAreFoundAgainAndNeverDuplicated)
{
    // With this tail both keys are longer than 256 characters and differ only at the front.
    const std::string tail(256, 'k');
    const std::string key1 = "first-" + tail;
    const std::string key2 = "second-" + tail;
    __Dictionary* dict = __Dictionary::create();
    dict->setObject(__String::create("1"), key1);
    ASSERT_NE(dict->objectForKey(key1), nullptr);
    EXPECT_STREQ(dict->valueForKey(key1)->getCString(), "1");

    dict->setObject(__String::create("1b"), key1);
    // Storing under the same long key again must find the old entry and replace it, not add a
    // second one.
    EXPECT_EQ(dict->count(), 1u);
    EXPECT_STREQ(dict->valueForKey(key1)->getCString(), "1b");

    // Keys that share their last 256 characters stay apart.
    dict->setObject(__String::create("2"), key2);
    EXPECT_EQ(dict->count(), 2u);
    EXPECT_STREQ(dict->valueForKey(key1)->getCString(), "1b");
    EXPECT_STREQ(dict->valueForKey(key2)->getCString(), "2");
    // The shared ending is not itself a key, so looking it up finds nothing.
    EXPECT_EQ(dict->objectForKey(tail), nullptr);

    dict->removeObjectForKey(key1);
    EXPECT_EQ(dict->objectForKey(key1), nullptr);
    EXPECT_EQ(dict->count(), 1u);
    LYDICT_FOREACH(dict, element)
    {
        EXPECT_EQ(element->getStrKey(), key2);
    }
}

struct DictMisuse
{
    const char* name;
    // A plain function pointer, so the cases cannot capture anything and receive both dictionaries
    // and an object to store.
    void (*act)(__Dictionary* stringDict, __Dictionary* intDict, Ref* object);
    const char* message;
};

TEST_F(LegacyTest, DictionaryMisuseRaisesItsOwnMessage)
{
    const DictMisuse cases[] = {
        {"null object", [](__Dictionary* s, __Dictionary*, Ref*) { s->setObject(nullptr, "k"); },
         "Invalid Argument!"},
        {"empty key", [](__Dictionary* s, __Dictionary*, Ref* o) { s->setObject(o, ""); },
         "Invalid Argument!"},
        {"null object, integer key", [](__Dictionary*, __Dictionary* i, Ref*) { i->setObject(nullptr, 1); },
         "Invalid Argument!"},
        {"remove empty key", [](__Dictionary* s, __Dictionary*, Ref*) { s->removeObjectForKey(""); },
         "Invalid Argument!"},
        {"string lookup in integer dictionary",
         [](__Dictionary*, __Dictionary* i, Ref*) { i->objectForKey("k"); },
         "this dictionary does not use string as key."},
        {"integer lookup in string dictionary",
         [](__Dictionary* s, __Dictionary*, Ref*) { s->objectForKey(1); },
         "this dictionary does not use integer as key."},
        {"string set on integer dictionary",
         [](__Dictionary*, __Dictionary* i, Ref* o) { i->setObject(o, "k"); },
         "this dictionary doesn't use string as key."},
        {"integer set on string dictionary",
         [](__Dictionary* s, __Dictionary*, Ref* o) { s->setObject(o, 1); },
         "this dictionary doesn't use integer as key."},
        {"string removal on integer dictionary",
         [](__Dictionary*, __Dictionary* i, Ref*) { i->removeObjectForKey("k"); },
         "this dictionary doesn't use string as its key"},
        {"integer removal on string dictionary",
         [](__Dictionary* s, __Dictionary*, Ref*) { s->removeObjectForKey(1); },
         "this dictionary doesn't use integer as its key"},
        {"clone of a string dictionary holding an integer key",
         [](__Dictionary* s, __Dictionary*, Ref* o) {
             // The mismatched store is reported yet goes through, which is what lets the clone
             // meet a key of the other kind and raise the message expected here.
             s->setObject(o, 1);
             s->clone();
         },
         "Should not call this function for integer dictionary"},
        {"clone of an integer dictionary holding a string key",
         [](__Dictionary*, __Dictionary* i, Ref* o) {
             i->setObject(o, "k");
             i->clone();
         },
         "Should not call this function for string dictionary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        __Dictionary* stringDict = __Dictionary::create();
        stringDict->setObject(__String::create("kept"), "kept");
        __Dictionary* intDict = __Dictionary::create();
        intDict->setObject(__String::create("kept"), 7);
        // Messages from an earlier case would otherwise satisfy the check for this one.
        clearAsserts();
        c.act(stringDict, intDict, __String::create("o"));
        // Looks for the message anywhere in the list, because the clone cases raise the message of
        // the store as well.
        EXPECT_TRUE(raised(c.message));
        // What was stored before the misuse is still there.
        EXPECT_STREQ(stringDict->valueForKey("kept")->getCString(), "kept");
        EXPECT_STREQ(intDict->valueForKey(7)->getCString(), "kept");
    }
}

TEST_F(LegacyTest, RefusedStoresKeepNothing)
{
    RefProbe* a = probe("a");
    __Dictionary* dict = __Dictionary::create();
    dict->setObject(a, "");
    dict->setObject(nullptr, "k");
    EXPECT_EQ(dict->count(), 0u);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    // A refused store does not settle the kind of key either, so the dictionary is still open to
    // both.
    EXPECT_EQ(dict->getDictType(), __Dictionary::DictType::UNDEFINED);
    a->release();
}

TEST_F(LegacyTest, RemoveAllReleasesInInsertionOrderAndKeepsTheKeyKind)
{
    auto* dict = new __Dictionary();
    for (const char* name : {"a", "b", "c"}) {
        RefProbe* p = probe(name);
        dict->setObject(p, name);
        // The dictionary becomes the only holder, so each probe dies at the moment it is removed.
        p->release();
    }
    dict->removeAllObjects();
    EXPECT_EQ(deaths, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(dict->count(), 0u);
    // Emptying the dictionary does not make it undecided again, so an integer key is still
    // reported afterwards.
    EXPECT_EQ(dict->getDictType(), __Dictionary::DictType::STRING_KEY);
    EXPECT_EQ(dict->objectForKey("a"), nullptr);

    dict->setObject(__Bool::create(true), 3);
    EXPECT_TRUE(raised("this dictionary doesn't use integer as key."));

    // Destroying the dictionary releases what it still holds.
    deaths.clear();
    RefProbe* last = probe("last");
    dict->setObject(last, "last");
    // Again the dictionary is the only holder, so the death of the probe shows that the destructor
    // released it.
    last->release();
    dict->release();
    EXPECT_EQ(deaths, std::vector<std::string>{"last"});
}

TEST_F(LegacyTest, ReleasesThatComeBackToTheDictionaryAreSafe)
{
    auto* dict = new __Dictionary();
    RefProbe* first = probe("first");
    RefProbe* second = probe("second");
    dict->setObject(first, "first");
    dict->setObject(second, "second");
    first->release();
    second->release();
    // The first object's death removes the second and stores a fresh object.
    first->onDestroy = [dict](RefProbe*) {
        // This runs while removeAllObjects is releasing the first object, so the clearing must
        // cope with entries that vanish or appear under it.
        dict->removeObjectForKey("second");
        dict->setObject(__String::create("late"), "late");
    };
    dict->removeAllObjects();
    // The hook runs before the probe records its own death.
    EXPECT_EQ(deaths, (std::vector<std::string>{"second", "first"}));
    // Neither the second object nor the string stored during the clearing is left behind.
    EXPECT_EQ(dict->count(), 0u);
    dict->release();
}

TEST_F(LegacyTest, DictionaryCloneCopiesClonableValuesUnderTheSameKeys)
{
    RefProbe* plain = probe("plain");
    __Dictionary* dict = __Dictionary::create();
    dict->setObject(__String::create("v1"), "k1");
    dict->setObject(plain, "k2");
    dict->setObject(__Integer::create(9), "k3");

    __Dictionary* copy = dict->clone();
    EXPECT_EQ(copy->getDictType(), __Dictionary::DictType::STRING_KEY);
    // The probe cannot be cloned, so "k2" is left out without a message and the other two keep
    // their keys and order.
    EXPECT_EQ(copy->count(), 2u);
    EXPECT_NE(copy->objectForKey("k1"), dict->objectForKey("k1"));
    EXPECT_STREQ(copy->valueForKey("k1")->getCString(), "v1");
    EXPECT_EQ(copy->objectForKey("k2"), nullptr);
    EXPECT_EQ(static_cast<__Integer*>(copy->objectForKey("k3"))->getValue(), 9);
    std::vector<std::string> keys;
    LYDICT_FOREACH(copy, element)
    {
        keys.push_back(element->getStrKey());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"k1", "k3"}));

    __Dictionary* ints = __Dictionary::create();
    // Negative integer keys are carried over like any others.
    ints->setObject(__Double::create(1.5), -4);
    ints->setObject(__Dictionary::create(), 8);
    __Dictionary* intCopy = ints->clone();
    EXPECT_EQ(intCopy->getDictType(), __Dictionary::DictType::INT_KEY);
    EXPECT_EQ(static_cast<__Double*>(intCopy->objectForKey(-4))->getValue(), 1.5);
    EXPECT_NE(dynamic_cast<__Dictionary*>(intCopy->objectForKey(8)), nullptr);

    __Dictionary* undecided = __Dictionary::create()->clone();
    EXPECT_EQ(undecided->count(), 0u);
    // Cloning a dictionary that has held nothing keeps the kind of key open.
    EXPECT_EQ(undecided->getDictType(), __Dictionary::DictType::UNDEFINED);
    EXPECT_TRUE(asserts().empty());
    plain->release();
}

// ---- Value trees ----

TEST_F(LegacyTest, VisitDictConvertsNestedValues)
{
    ValueMap source;
    source["n"] = Value(5);
    source["list"] = Value(ValueVector{Value(1), Value("x")});
    source["sub"] = Value(ValueMap{});
    source["flag"] = Value(true);

    __Dictionary* dict = visitDict(source);
    EXPECT_EQ(dict->count(), 4u);
    auto* n = dynamic_cast<__String*>(dict->objectForKey("n"));
    ASSERT_NE(n, nullptr);
    // Plain values arrive as strings whatever their type was: 5 becomes "5" and true becomes
    // "true".
    EXPECT_STREQ(n->getCString(), "5");
    EXPECT_STREQ(dict->valueForKey("flag")->getCString(), "true");
    auto* list = dynamic_cast<__Array*>(dict->objectForKey("list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_STREQ(static_cast<__String*>(list->getObjectAtIndex(0))->getCString(), "1");
    EXPECT_STREQ(static_cast<__String*>(list->getObjectAtIndex(1))->getCString(), "x");
    auto* sub = dynamic_cast<__Dictionary*>(dict->objectForKey("sub"));
    ASSERT_NE(sub, nullptr);
    // An empty map becomes an empty dictionary, not null and not an empty string.
    EXPECT_EQ(sub->count(), 0u);

    // Owned by the caller, and the containers hold the only references.
    drainPool();
    // A result in the pool would have died in the drain. The 1 left is the caller's, which is why
    // the test ends with a release.
    EXPECT_EQ(dict->getReferenceCount(), 1u);
    EXPECT_EQ(n->getReferenceCount(), 1u);
    EXPECT_EQ(list->getReferenceCount(), 1u);
    EXPECT_EQ(list->getObjectAtIndex(0)->getReferenceCount(), 1u);
    EXPECT_EQ(sub->getReferenceCount(), 1u);
    // Key order follows the map's own iteration.
    std::vector<std::string> keys;
    LYDICT_FOREACH(dict, element)
    {
        keys.push_back(element->getStrKey());
    }
    std::vector<std::string> mapOrder;
    // The order of the map is read from the map itself rather than written out, so the check does
    // not depend on how its keys are arranged.
    for (const auto& entry : source) {
        mapOrder.push_back(entry.first);
    }
    EXPECT_EQ(keys, mapOrder);
    dict->release();
    EXPECT_TRUE(asserts().empty());
}

TEST_F(LegacyTest, VisitArrayKeepsOrderAndNestsDeeply)
{
    ValueMap inner;
    inner["deep"] = Value(ValueVector{Value(2.5f)});
    ValueVector source{Value("a"), Value(ValueVector{Value(ValueVector{})}), Value(inner), Value()};
    __Array* array = visitArray(source);
    // The array has the default capacity and is not sized from its 4 values.
    EXPECT_EQ(array->capacity(), 7);
    ASSERT_EQ(array->count(), 4);
    EXPECT_STREQ(static_cast<__String*>(array->getObjectAtIndex(0))->getCString(), "a");
    auto* nested = dynamic_cast<__Array*>(array->getObjectAtIndex(1));
    ASSERT_NE(nested, nullptr);
    ASSERT_EQ(nested->count(), 1);
    EXPECT_NE(dynamic_cast<__Array*>(nested->getObjectAtIndex(0)), nullptr);
    auto* dict = dynamic_cast<__Dictionary*>(array->getObjectAtIndex(2));
    ASSERT_NE(dict, nullptr);
    auto* deep = dynamic_cast<__Array*>(dict->objectForKey("deep"));
    ASSERT_NE(deep, nullptr);
    // A float is written with seven digits after the point.
    EXPECT_STREQ(static_cast<__String*>(deep->getObjectAtIndex(0))->getCString(), "2.5000000");
    // A Value without content becomes an empty string, so it keeps its place in the array.
    EXPECT_STREQ(static_cast<__String*>(array->getObjectAtIndex(3))->getCString(), "");
    drainPool();
    EXPECT_EQ(array->getReferenceCount(), 1u);
    array->release();
}

TEST_F(LegacyTest, VisitDictTurnsIntegerKeyMapsIntoStrings)
{
    ValueMapIntKey byNumber;
    byNumber[1] = Value("one");
    ValueMap source;
    source["numbers"] = Value(byNumber);
    source[""] = Value("no key");
    __Dictionary* dict = visitDict(source);
    auto* numbers = dynamic_cast<__String*>(dict->objectForKey("numbers"));
    ASSERT_NE(numbers, nullptr);
    EXPECT_STREQ(numbers->getCString(), "");
    // A map with integer keys goes the way of plain values: the conversion raises this message and
    // gives an empty text, and the entry stays under its key.
    EXPECT_TRUE(raised("Only base type (bool, string, float, double, int) could be converted"));
    // An empty key cannot be stored; the entry is left out.
    EXPECT_TRUE(raised("Invalid Argument!"));
    EXPECT_EQ(dict->count(), 1u);
    dict->release();
}

// ---- __NotificationCenter ----

class NotificationCenterTest : public LegacyTest
{
protected:
    void TearDown() override
    {
        // The centre is shared by the whole process, so it is destroyed here; observers left by
        // one test would otherwise answer in the next.
        __NotificationCenter::destroyInstance();
        LegacyTest::TearDown();
    }
};

TEST_F(NotificationCenterTest, HandlerLookupByName)
{
    __NotificationCenter* center = __NotificationCenter::getInstance();
    EXPECT_EQ(center, __NotificationCenter::getInstance());
    // 0 means that no observer is registered under the name.
    EXPECT_EQ(center->getObserverHandlerByName("evt"), 0);

    RefProbe* t1 = probe("t1");
    RefProbe* t2 = probe("t2");
    center->registerScriptObserver(t1, 11, "evt");
    center->registerScriptObserver(t2, 22, "evt");
    center->registerScriptObserver(t2, 33, "Evt");
    center->registerScriptObserver(t1, 44, "");
    // Both targets listen to "evt", and the one registered first answers. Names are compared in
    // full: case, a missing letter, a trailing space and a trailing zero byte each make another
    // name.
    EXPECT_EQ(center->getObserverHandlerByName("evt"), 11);
    EXPECT_EQ(center->getObserverHandlerByName("Evt"), 33);
    EXPECT_EQ(center->getObserverHandlerByName("ev"), 0);
    EXPECT_EQ(center->getObserverHandlerByName("evt "), 0);
    EXPECT_EQ(center->getObserverHandlerByName(std::string("evt\0", 4)), 0);
    // An empty name answers 0 even though an observer is registered under it.
    EXPECT_EQ(center->getObserverHandlerByName(""), 0);

    // The same target and name are kept once; removal lets the next observer answer.
    center->registerScriptObserver(t1, 55, "evt");
    // The second registration of the same pair is dropped, so its handler 55 does not replace 11.
    EXPECT_EQ(center->getObserverHandlerByName("evt"), 11);
    center->removeObserver(t1, "evt");
    EXPECT_EQ(center->getObserverHandlerByName("evt"), 22);
    // Removes the target under both of its names, "evt" and "Evt".
    center->removeAllObservers(t2);
    EXPECT_EQ(center->getObserverHandlerByName("evt"), 0);
    EXPECT_EQ(center->getObserverHandlerByName("Evt"), 0);

    // A native observer answers with its handler, 0.
    center->addObserver(t2, nullptr, "native", nullptr);
    center->registerScriptObserver(t1, 66, "native");
    // The native observer was added first and answers, so the script handler 66 behind it is not
    // seen.
    EXPECT_EQ(center->getObserverHandlerByName("native"), 0);

    // Observers do not hold their targets.
    EXPECT_EQ(t1->getReferenceCount(), 1u);
    t1->release();
    t2->release();
}

// Observers of several names and targets removed one at a time, by name and by target, in an
// order unlike the order they were added: the first observer left of each name answers, as a
// plain list of them in adding order says.
TEST_F(NotificationCenterTest, FirstObserverLeftAnswersThroughRemovalsInAnyOrder)
{
    __NotificationCenter* center = __NotificationCenter::getInstance();
    std::vector<RefProbe*> targets;
    for (int i = 0; i < 12; ++i) {
        targets.push_back(probe("t" + std::to_string(i)));
    }
    const std::vector<std::string> names{"a", "b", "c"};
    // One line of the reference list: who listens, to which name, and the handler that must
    // answer.
    struct Entry
    {
        RefProbe* target;
        std::string name;
        int handler;
    };
    std::vector<Entry> model;
    for (int i = 0; i < 36; ++i) {
        // 5 and 12 share no factor, so twelve steps reach every target once. The other 24
        // registrations repeat pairs already known, with new handlers that must not replace the
        // first ones.
        RefProbe* target = targets[static_cast<size_t>((i * 5) % 12)];
        const std::string& name = names[static_cast<size_t>(i % 3)];
        center->registerScriptObserver(target, 100 + i, name);
        // The model follows the same rule as the centre: a pair already listed is not added again.
        const bool known = std::any_of(model.begin(), model.end(),
                                       [&](const Entry& e) { return e.target == target && e.name == name; });
        if (!known) {
            model.push_back({target, name, 100 + i});
        }
    }
    auto check = [&](const std::string& when) {
        for (const std::string& name : names) {
            // The first entry with the name in adding order is the one that must answer; with none
            // left the answer is 0.
            auto first = std::find_if(model.begin(), model.end(), [&](const Entry& e) { return e.name == name; });
            EXPECT_EQ(center->getObserverHandlerByName(name), first == model.end() ? 0 : first->handler)
                << when << " " << name;
        }
    };
    check("added");
    for (int i : {7, 2, 11, 0, 5}) {
        RefProbe* target = targets[static_cast<size_t>(i)];
        const std::string& name = names[static_cast<size_t>(i % 3)];
        // For target 0 the name is "a": its handler 100 goes, and 103, registered next under that
        // name, answers.
        center->removeObserver(target, name);
        model.erase(std::remove_if(model.begin(), model.end(),
                                   [&](const Entry& e) { return e.target == target && e.name == name; }),
                    model.end());
        check("removed " + std::to_string(i) + name);
    }
    for (int i : {4, 9, 1}) {
        RefProbe* target = targets[static_cast<size_t>(i)];
        // This removal takes no name, so the model drops every entry of the target as well.
        center->removeAllObservers(target);
        model.erase(std::remove_if(model.begin(), model.end(), [&](const Entry& e) { return e.target == target; }),
                    model.end());
        check("all of " + std::to_string(i));
    }
    // Added again after its removal, an observer goes to the end of its name's list.
    center->registerScriptObserver(targets[4], 7, "a");
    model.push_back({targets[4], "a", 7});
    // The handler 7 waits behind the older observers of "a", so 103 still answers.
    check("again");
    for (RefProbe* target : targets) {
        center->removeAllObservers(target);
        // Many registrations later the count is still 1, so the release that follows is the last
        // one.
        EXPECT_EQ(target->getReferenceCount(), 1u);
        target->release();
    }
    EXPECT_EQ(center->getObserverHandlerByName("a"), 0);
}

// Observers do not hold their targets, so a target may die without removing them: its death
// takes them out of every centre, even those it added from its own destructor. A new object
// then made in the very memory it lay in (as an allocator does) is a new target: it neither
// finds the old entries in its way nor answers with them.
TEST_F(NotificationCenterTest, ATargetsDeathTakesItsObserversAndAnObjectMadeWhereItLayIsANewTarget)
{
    __NotificationCenter* center = __NotificationCenter::getInstance();
    // A second centre beside the shared one, to show that a death is noticed by both.
    __NotificationCenter other;
    RefProbe* keeper = probe("keeper");
    // Raw memory lets both objects lie at the same address. They are ended by calling the
    // destructor and must not be released, since this memory did not come from new.
    alignas(RefProbe) unsigned char storage[sizeof(RefProbe)];

    auto* first = new (storage) RefProbe(&deaths, "first");
    center->registerScriptObserver(first, 11, "evt");
    center->registerScriptObserver(first, 12, "solo");
    center->registerScriptObserver(keeper, 22, "evt");
    other.addObserver(first, nullptr, "evt", keeper);
    // Registers the dying object once more from its own destruction. That entry must go as well,
    // so the clean-up has to come after the hook.
    first->onDestroy = [center](RefProbe* self) { center->registerScriptObserver(self, 13, "late"); };
    first->~RefProbe();
    // With the first object gone, the keeper, registered second for "evt", is now the one that
    // answers.
    EXPECT_EQ(center->getObserverHandlerByName("evt"), 22);
    EXPECT_EQ(center->getObserverHandlerByName("solo"), 0);
    EXPECT_EQ(center->getObserverHandlerByName("late"), 0);

    auto* second = new (storage) RefProbe(&deaths, "second");
    // The rest of the test means something only if the new object really has the old address.
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    center->registerScriptObserver(second, 33, "solo");
    other.registerScriptObserver(second, 34, "evt");
    // An old entry left at this address would count as the same target and name, block the
    // registration and answer 12.
    EXPECT_EQ(center->getObserverHandlerByName("solo"), 33);
    EXPECT_EQ(other.getObserverHandlerByName("evt"), 34);
    // Takes the new object out of the shared centre only; its entry in the other one stays until
    // it dies below.
    center->removeAllObservers(second);
    EXPECT_EQ(center->getObserverHandlerByName("evt"), 22);
    second->~RefProbe();
    EXPECT_EQ(other.getObserverHandlerByName("evt"), 0);

    // The keeper came from new, so its last release destroys it, and its observer of "evt" goes
    // with it.
    keeper->release();
    EXPECT_EQ(center->getObserverHandlerByName("evt"), 0);
    EXPECT_EQ(deaths, (std::vector<std::string>{"first", "second", "keeper"}));
}

} // namespace
} // namespace lyra
