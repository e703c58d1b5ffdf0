/*
 * Checks that the older reference-counted string, array and dictionary classes load from text and
 * plist files, and who owns what they return. Each test writes a file through the fixture's
 * directories, loads it with a create function, then compares contents and reference counts. The
 * ThreadSafe variants hand the caller a reference to release by hand, while the plain variants
 * leave it to the current autorelease pool. A pooled object that must outlive a pool clear
 * therefore has to be retained first. Unreadable input is expected to give an empty object, not
 * null.
 */
#include <gtest/gtest.h>

#include <string>

#include "FileFixtures.h"
#include "base/AutoreleasePool.h"
#include "base/LyArray.h"
#include "base/LyDictionary.h"
#include "base/LyString.h"

namespace lyra {
namespace {

using test::DeviceDirs;
using test::writeFile;

// Wraps a body in a complete plist document. The tests for unreadable files bypass it and write
// their cut-off text directly.
std::string legacyPlist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

class LegacyContainersFileTest : public ::testing::Test
{
protected:
    // Drops what a test left in the shared pool, such as the strings it never releases, so nothing
    // carries over into the next test.
    void TearDown() override { PoolManager::getInstance()->getCurrentPool()->clear(); }

    // Returns a marker instead of null for an object of another type, so a string comparison fails
    // with a readable message. The pointer belongs to the string object and is valid only while
    // that lives.
    static const char* text(Ref* object)
    {
        auto* s = dynamic_cast<__String*>(object);
        return s ? s->getCString() : "<not a string>";
    }

    // googletest builds a new fixture for each test, so each one gets its own instance of this.
    DeviceDirs dirs;
};

TEST_F(LegacyContainersFileTest, StringHoldsTheFileText)
{
    const std::string path = dirs.scratch() / "note.txt";
    writeFile(path, "line one\nline two");
    __String* s = __String::createWithContentsOfFile(path);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->getCString(), "line one\nline two");
    // The test holds this string without owning it: the one reference is given up when the pool is
    // cleared in TearDown.
    EXPECT_EQ(s->getReferenceCount(), 1u);

    // A relative name goes through the search paths.
    writeFile(dirs.bundle + "/bundled.txt", "from the bundle");
    EXPECT_STREQ(__String::createWithContentsOfFile("bundled.txt")->getCString(), "from the bundle");

    // A missing file gives an empty string, so a caller can't tell it from an empty file by the
    // result alone.
    __String* missing = __String::createWithContentsOfFile(dirs.scratch() / "absent.txt");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->length(), 0u);
}

TEST_F(LegacyContainersFileTest, ArrayHoldsOneStringPerValue)
{
    const std::string path = dirs.scratch() / "list.plist";
    // One value of each scalar kind, with an empty string last to show that it still takes a place
    // in the array.
    writeFile(path, legacyPlist("<array><string>a</string><integer>12</integer><true/><real>2.5</real>"
                          "<string></string></array>"));
    __Array* array = __Array::createWithContentsOfFileThreadSafe(path);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->count(), 5);
    // The capacity fits the number of values exactly; compare the 7 of an array made for an
    // unreadable file.
    EXPECT_EQ(array->capacity(), 5);
    EXPECT_STREQ(text(array->getObjectAtIndex(0)), "a");
    EXPECT_STREQ(text(array->getObjectAtIndex(1)), "12");
    EXPECT_STREQ(text(array->getObjectAtIndex(2)), "true");
    // Reals are turned into text with a fixed number of decimals, so 2.5 comes padded with zeros.
    EXPECT_STREQ(text(array->getObjectAtIndex(3)), "2.5000000000000000");
    EXPECT_STREQ(text(array->getObjectAtIndex(4)), "");

    // The array belongs to the caller; its strings were autoreleased into the pool.
    EXPECT_EQ(array->getReferenceCount(), 1u);
    // One reference is the array's and one the pool's. Clearing the pool takes the count from 2 to
    // 1, and the array alone keeps the string alive.
    EXPECT_EQ(array->getObjectAtIndex(0)->getReferenceCount(), 2u);
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(array->getReferenceCount(), 1u);
    EXPECT_EQ(array->getObjectAtIndex(0)->getReferenceCount(), 1u);
    array->release();

    __Array* pooled = __Array::createWithContentsOfFile(path);
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(pooled->count(), 5);
    // The pool holds the only reference so far. Retaining makes it 2 and the clear brings it back
    // to 1; without this the clear would destroy the array before its count is read.
    pooled->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(pooled->getReferenceCount(), 1u);
    pooled->release();
}

TEST_F(LegacyContainersFileTest, UnreadableArrayFileGivesAnEmptyArray)
{
    const std::string broken = dirs.scratch() / "broken.plist";
    writeFile(broken, "<plist><array><string>cut");
    for (const std::string& path : {broken, dirs.scratch() / "absent.plist"}) {
        SCOPED_TRACE(path);
        __Array* array = __Array::createWithContentsOfFile(path);
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->count(), 0);
        EXPECT_EQ(array->capacity(), 7);
    }
}

TEST_F(LegacyContainersFileTest, DictionaryConvertsTheWholeTreeWithoutThePool)
{
    const std::string path = dirs.scratch() / "sheet.plist";
    writeFile(path, legacyPlist("<dict>"
                          "<key>name</key><string>hero</string>"
                          "<key>frames</key><dict><key>walk</key><array><integer>1</integer>"
                          "<integer>2</integer></array></dict>"
                          "<key>visible</key><false/>"
                          "</dict>"));
    // Three levels are nested here, dictionary, dictionary and array, so the conversion has to
    // recurse through both container kinds.
    __Dictionary* dict = __Dictionary::createWithContentsOfFileThreadSafe(path.c_str());
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->count(), 3u);
    EXPECT_STREQ(dict->valueForKey("name")->getCString(), "hero");
    EXPECT_STREQ(dict->valueForKey("visible")->getCString(), "false");
    auto* frames = dynamic_cast<__Dictionary*>(dict->objectForKey("frames"));
    ASSERT_NE(frames, nullptr);
    auto* walk = dynamic_cast<__Array*>(frames->objectForKey("walk"));
    ASSERT_NE(walk, nullptr);
    ASSERT_EQ(walk->count(), 2);
    EXPECT_STREQ(text(walk->getObjectAtIndex(1)), "2");

    // Nothing went through the pool: every object has only its owner's reference.
    EXPECT_EQ(dict->getReferenceCount(), 1u);
    // Each nested object is held by its parent alone, unlike the strings of the ThreadSafe array,
    // which also had a pool reference.
    EXPECT_EQ(frames->getReferenceCount(), 1u);
    EXPECT_EQ(walk->getReferenceCount(), 1u);
    EXPECT_EQ(walk->getObjectAtIndex(0)->getReferenceCount(), 1u);
    EXPECT_EQ(dict->objectForKey("name")->getReferenceCount(), 1u);
    // Gives up the last reference to the root, which is the caller's job for the ThreadSafe
    // variant.
    dict->release();

    __Dictionary* pooled = __Dictionary::createWithContentsOfFile(path.c_str());
    ASSERT_NE(pooled, nullptr);
    pooled->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(pooled->getReferenceCount(), 1u);
    EXPECT_EQ(pooled->count(), 3u);
    pooled->release();
}

TEST_F(LegacyContainersFileTest, UnreadableDictionaryFileGivesAnEmptyDictionary)
{
    const std::string broken = dirs.scratch() / "broken.plist";
    writeFile(broken, "<plist><dict><key>cut</key>");
    for (const std::string& path : {broken, dirs.scratch() / "absent.plist", std::string()}) {
        SCOPED_TRACE(path);
        __Dictionary* dict = __Dictionary::createWithContentsOfFileThreadSafe(path.c_str());
        ASSERT_NE(dict, nullptr);
        EXPECT_EQ(dict->count(), 0u);
        EXPECT_EQ(dict->getDictType(), __Dictionary::DictType::UNDEFINED);
        dict->release();
    }
    // Null is tried outside the loop because the loop's paths are std::string, which can't be
    // built from a null pointer.
    __Dictionary* fromNull = __Dictionary::createWithContentsOfFileThreadSafe(nullptr);
    ASSERT_NE(fromNull, nullptr);
    EXPECT_EQ(fromNull->count(), 0u);
    fromNull->release();
}

} // namespace
} // namespace lyra
