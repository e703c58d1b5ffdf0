/*
 * Checks how plist files become Value containers and how those containers are written back,
 * through the FileUtils functions, the conversion helpers and PlistObject itself. Reading tests
 * put a file in the bundle directory and load it by name; writing tests save to the writable
 * directory and compare what is read back. Values without a counterpart on the other side are left
 * out, not stored as NONE, so many tests count entries to prove an absence. The later tests go
 * below the file functions, to the order of keys, their replacement and the copying of
 * dictionaries.
 */
#include <gtest/gtest.h>

#include "FileFixtures.h"
#include "base/Value.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/PlistObject.h"

#include <cmath>
#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

// With an empty body this gives a well-formed document whose plist element holds no value, which
// the test for unreadable files relies on.
std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// Gives each test its own directories and short ways to reach the file functions and to place an
// input file.
class PlistTest : public ::testing::Test
{
protected:
    DeviceDirs dirs;

    FileUtils* files() { return FileUtils::getInstance(); }
    // Writes into the bundle directory and returns the bare name, which is enough for the file
    // functions to find the file there.
    std::string put(const std::string& name, const std::string& content)
    {
        writeFile(dirs.bundle + "/" + name, content);
        return name;
    }
};

// Each plist element must arrive as one particular Value type, so the type is asserted before the
// value: asInt or asBool alone could hide a conversion.
TEST_F(PlistTest, ReadingFollowsTheTypeTable)
{
    put("types.plist", plist(R"(<dict>
    <key>half</key><real>0.5</real>
    <key>seven</key><integer>7</integer>
    <key>yes</key><true/>
    <key>no</key><false/>
    <key>name</key><string> spaced &amp; &lt;escaped&gt; 登录 </string>
    <key>when</key><date>2014-05-01T12:00:00Z</date>
    <key>blob</key><data>AAEC</data>
    <key>nested</key><dict><key>list</key><array><integer>1</integer><date>2014-05-01T12:00:00Z</date><string>two</string></array></dict>
    <key>empty</key><dict/>
</dict>)"));
    ValueMap map = files()->getValueMapFromFile("types.plist");

    ASSERT_EQ(map.at("half").getType(), Value::Type::DOUBLE);
    EXPECT_EQ(map.at("half").asDouble(), 0.5);
    ASSERT_EQ(map.at("seven").getType(), Value::Type::INTEGER);
    EXPECT_EQ(map.at("seven").asInt(), 7);
    ASSERT_EQ(map.at("yes").getType(), Value::Type::BOOLEAN);
    EXPECT_TRUE(map.at("yes").asBool());
    ASSERT_EQ(map.at("no").getType(), Value::Type::BOOLEAN);
    EXPECT_FALSE(map.at("no").asBool());
    // Spaces at both ends are kept, and the entities are decoded to plain characters.
    EXPECT_EQ(map.at("name").asString(), " spaced & <escaped> 登录 ");
    // Dates and data blocks have no Value form: the keys are absent, not NONE.
    EXPECT_EQ(map.count("when"), 0u);
    EXPECT_EQ(map.count("blob"), 0u);
    // The file lists three elements, but the date in the middle is dropped, so "two" moves from
    // index 2 to index 1. The reference points into map, which must stay alive while it is used.
    const ValueVector& list = map.at("nested").asValueMap().at("list").asValueVector();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].asInt(), 1);
    EXPECT_EQ(list[1].asString(), "two");
    EXPECT_EQ(map.at("empty").getType(), Value::Type::MAP);
    // Nine keys are in the file; the date and the data block fall away, which leaves 7. The empty
    // dictionary counts, as it is a value.
    EXPECT_EQ(map.size(), 7u);
}

// Integers are read in 64 bits or as unsigned text, and only the low 32 bits reach the Value.
// 4294967297 is 2^32 + 1 and leaves 1; -2^63 has only zeros in its low half and leaves 0; 2^64 - 1
// is all ones and leaves -1. Hexadecimal text and surrounding whitespace are accepted.
TEST_F(PlistTest, IntegersAreCutToThirtyTwoBits)
{
    put("ints.plist", plist(R"(<dict>
    <key>big</key><integer>4294967297</integer>
    <key>negative</key><integer>-12</integer>
    <key>hex</key><integer>0x10</integer>
    <key>padded</key><integer>
        42
    </integer>
    <key>min</key><integer>-9223372036854775808</integer>
    <key>unsigned</key><integer>18446744073709551615</integer>
</dict>)"));
    ValueMap map = files()->getValueMapFromFile("ints.plist");
    EXPECT_EQ(map.at("big").asInt(), 1);
    EXPECT_EQ(map.at("negative").asInt(), -12);
    EXPECT_EQ(map.at("hex").asInt(), 16);
    EXPECT_EQ(map.at("padded").asInt(), 42);
    EXPECT_EQ(map.at("min").asInt(), 0);
    EXPECT_EQ(map.at("unsigned").asInt(), -1);
}

TEST_F(PlistTest, NonStringKeysAreReportedAndUsedByTheirText)
{
    put("keys.plist", plist(R"(<dict>
    <integer>5</integer><string>five</string>
    <true/><string>truth</string>
    <key>plain</key><string>ok</string>
</dict>)"));
    // The reports go to standard output, so the capture has to start before the read and end
    // before anything else is checked.
    testing::internal::CaptureStdout();
    ValueMap map = files()->getValueMapFromFile("keys.plist");
    std::string log = testing::internal::GetCapturedStdout();
    // One report for each of the two keys that aren't strings, and none for the plain key. Reading
    // goes on after a report.
    EXPECT_EQ(log, "lyra: Assert failed: The key should be a string!\n"
                   "lyra: Assert failed: The key should be a string!\n");
    EXPECT_EQ(map.at("5").asString(), "five");
    // The text of a true key is "1", not "true".
    EXPECT_EQ(map.at("1").asString(), "truth");
    EXPECT_EQ(map.at("plain").asString(), "ok");
}

TEST_F(PlistTest, UnknownOrUnparsableElementsAreLeftOut)
{
    // Six keys, of which only "kept" survives: the others have an unknown element, a number that
    // doesn't parse as a whole, an empty number, or no value at all. 1.5x is rejected rather than
    // read as 1.5.
    put("odd.plist", plist(R"(<dict>
    <key>widget</key><widget>3</widget>
    <key>badint</key><integer>twelve</integer>
    <key>emptyint</key><integer/>
    <key>badreal</key><real>1.5x</real>
    <key>kept</key><array><widget/><real>2.25</real></array>
    <key>dangling</key>
</dict>)"));
    ValueMap map = files()->getValueMapFromFile("odd.plist");
    EXPECT_EQ(map.size(), 1u);
    const ValueVector& kept = map.at("kept").asValueVector();
    // The unknown element is dropped without leaving a gap, so the real moves up to index 0.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].asDouble(), 2.25);
}

TEST_F(PlistTest, UnreadableFilesGiveEmptyContainers)
{
    // Name and content of files that hold no usable root: cut short, wrongly nested, empty, not
    // XML, without a value, or in the binary form.
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"truncated.plist", "<plist><dict><key>a</key><string>x</string>"},
        {"mismatched.plist", "<plist><dict></array></plist>"},
        {"empty.plist", ""},
        {"text.plist", "just some words"},
        {"nothing.plist", plist("")},
        {"binary.plist", std::string("bplist00\xd1\x01\x02", 11)},
    };
    for (const auto& file : broken) {
        put(file.first, file.second);
        // Each file is asked for as a map and as a vector, since both readers must turn a failure
        // into an empty container.
        EXPECT_TRUE(files()->getValueMapFromFile(file.first).empty()) << file.first;
        EXPECT_TRUE(files()->getValueVectorFromFile(file.first).empty()) << file.first;
    }
    EXPECT_TRUE(files()->getValueMapFromFile("absent.plist").empty());

    // The root must be of the kind asked for.
    put("array.plist", plist("<array><integer>1</integer></array>"));
    put("dict.plist", plist("<dict><key>a</key><integer>1</integer></dict>"));
    // A root of the wrong kind looks the same to the caller as an unreadable file: an empty
    // container and no conversion.
    EXPECT_TRUE(files()->getValueMapFromFile("array.plist").empty());
    EXPECT_EQ(files()->getValueVectorFromFile("array.plist").size(), 1u);
    EXPECT_TRUE(files()->getValueVectorFromFile("dict.plist").empty());
    // A document without the plist wrapper is read as well.
    put("bare.plist", "<dict><key>a</key><integer>3</integer></dict>");
    EXPECT_EQ(files()->getValueMapFromFile("bare.plist").at("a").asInt(), 3);
}

TEST_F(PlistTest, WrittenFilesReadBackAsTheSameValues)
{
    ValueMap inner;
    inner["flag"] = Value(true);
    // The NONE value sits in the middle on purpose. When it is left out, 2.5 moves from index 3 to
    // 2 and the map from 4 to 3.
    inner["list"] =
        Value(ValueVector{Value(1), Value("two"), Value(), Value(2.5), Value(ValueMap{{"k", Value(-3)}})});
    ValueMap map;
    // The smallest 32-bit int, written as a subtraction because 2147483648 doesn't fit an int
    // before the minus sign is applied.
    map["int"] = Value(-2147483647 - 1);
    map["double"] = Value(0.1);
    map["third"] = Value(1.0 / 3.0);
    map["float"] = Value(0.1f);
    // Mixes characters that need escaping in XML with outer spaces, a line break, a tab and text
    // outside ASCII.
    map["text"] = Value("  <tag> & \"quotes\"\nline two\t登录  ");
    map["emptytext"] = Value("");
    map["no"] = Value(false);
    map["inner"] = Value(inner);
    map["none"] = Value();
    map["byte"] = Value(static_cast<unsigned char>(7));
    map["intkeys"] = Value(ValueMapIntKey{{1, Value(1)}});
    // These two bytes can't begin any UTF-8 character, so the string can't be stored as text and
    // its entry is left out.
    map["notutf8"] = Value(std::string("\xff\xfe"));

    const std::string path = dirs.writable + "/out.plist";
    // The write succeeds although four entries can't be stored, so the result tells whether a file
    // was written, not whether it is complete.
    ASSERT_TRUE(files()->writeToFile(map, path));
    ValueMap back = files()->getValueMapFromFile(path);

    for (const char* omitted : {"none", "byte", "intkeys", "notutf8"}) {
        EXPECT_EQ(back.count(omitted), 0u) << omitted;
    }
    // Twelve entries were set and the four above are omitted, which leaves 8.
    EXPECT_EQ(back.size(), 8u);
    EXPECT_EQ(back.at("int").asInt(), -2147483647 - 1);
    EXPECT_EQ(back.at("double").asDouble(), 0.1);
    // Exact equality is meant here: the written text must carry enough digits to give back the
    // very same double.
    EXPECT_EQ(back.at("third").asDouble(), 1.0 / 3.0);
    // A float comes back as the double the format keeps, which narrows to the same float.
    ASSERT_EQ(back.at("float").getType(), Value::Type::DOUBLE);
    EXPECT_EQ(back.at("float").asFloat(), 0.1f);
    EXPECT_EQ(back.at("text").asString(), map.at("text").asString());
    EXPECT_EQ(back.at("emptytext").asString(), "");
    EXPECT_FALSE(back.at("no").asBool());
    const ValueMap& innerBack = back.at("inner").asValueMap();
    EXPECT_TRUE(innerBack.at("flag").asBool());
    const ValueVector& list = innerBack.at("list").asValueVector();
    ASSERT_EQ(list.size(), 4u); // the NONE element is left out
    EXPECT_EQ(list[0].asInt(), 1);
    EXPECT_EQ(list[1].asString(), "two");
    EXPECT_EQ(list[2].asDouble(), 2.5);
    EXPECT_EQ(list[3].asValueMap().at("k").asInt(), -3);

    EXPECT_NE(readFile(path).find("<plist version=\"1.0\">"), std::string::npos);
}

// Infinities and NaN need a spelling that the reader understands too. 5e-324 is the smallest
// positive double and 1.7976931348623157e308 the largest finite one, so lost digits or a range
// check would show at either end.
TEST_F(PlistTest, NonFiniteAndExtremeRealsSurviveTheRoundTrip)
{
    ValueMap map;
    map["inf"] = Value(std::numeric_limits<double>::infinity());
    map["neginf"] = Value(-std::numeric_limits<double>::infinity());
    map["nan"] = Value(std::numeric_limits<double>::quiet_NaN());
    map["tiny"] = Value(5e-324);
    map["huge"] = Value(1.7976931348623157e308);
    const std::string path = dirs.writable + "/reals.plist";
    ASSERT_TRUE(files()->writeToFile(map, path));
    ValueMap back = files()->getValueMapFromFile(path);
    EXPECT_EQ(back.at("inf").asDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(back.at("neginf").asDouble(), -std::numeric_limits<double>::infinity());
    // NaN is unequal to itself, so an equality check would fail even on a correct result.
    EXPECT_TRUE(std::isnan(back.at("nan").asDouble()));
    EXPECT_EQ(back.at("tiny").asDouble(), 5e-324);
    EXPECT_EQ(back.at("huge").asDouble(), 1.7976931348623157e308);
}

TEST_F(PlistTest, LineBreaksAndBlankTextsSurviveTheRoundTrip)
{
    // The XML reader turns "\r\n" and "\r" into "\n" and drops text made only of
    // whitespace; strings and keys must still come back byte for byte.
    const std::vector<std::string> texts = {
        "a\r\nb",          "a\rb", "\r", " ", "   ", "\n", "\t \n", "\r\n", " \v\f ", "x\r\n\r\ny",
        " lead and trail "};
    ValueMap map;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Each text is tried twice, once as a value and once inside a key. The index makes every
        // key distinct, so no entry replaces another.
        map["value" + std::to_string(i)] = Value(texts[i]);
        map[texts[i] + "key" + std::to_string(i)] = Value(static_cast<int>(i));
    }
    // The keys in the loop all contain "key" and so are never blank; this one tests a key made
    // only of whitespace.
    map[" "] = Value("a key that is a blank");
    const std::string path = dirs.writable + "/blanks.plist";
    ASSERT_TRUE(files()->writeToFile(map, path));
    ValueMap back = files()->getValueMapFromFile(path);
    // Eleven texts with two entries each, plus the blank key, make 23. A key altered on the way
    // would be caught by the lookups below.
    EXPECT_EQ(back.size(), map.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(back.count("value" + std::to_string(i)), 1u) << i;
        EXPECT_EQ(back.at("value" + std::to_string(i)).asString(), texts[i]) << i;
        ASSERT_EQ(back.count(texts[i] + "key" + std::to_string(i)), 1u) << i;
        EXPECT_EQ(back.at(texts[i] + "key" + std::to_string(i)).asInt(), static_cast<int>(i));
    }
    ASSERT_EQ(back.count(" "), 1u);
    EXPECT_EQ(back.at(" ").asString(), "a key that is a blank");
}

TEST_F(PlistTest, FailedWriteIsReportedAndKeepsTheOldFile)
{
    ValueMap map;
    map["a"] = Value(1);
    // Missing parent directories are not created; the write fails, as it does for an empty path.
    EXPECT_FALSE(files()->writeToFile(map, dirs.writable + "/no/such/dir/out.plist"));
    EXPECT_FALSE(files()->writeToFile(map, ""));

    const std::string path = dirs.writable + "/keep.plist";
    ASSERT_TRUE(files()->writeToFile(map, path));
    const std::string before = readFile(path);
    // A directory in the way of the rename makes the write fail after the data was written.
    const std::string blocked = dirs.writable + "/blocked.plist";
    // The directory has something in it, so a rename can't put a file in its place.
    makeDirs(blocked + "/inside");
    EXPECT_FALSE(files()->writeToFile(map, blocked));
    EXPECT_EQ(readFile(path), before);
    // No temporary files are left behind, and no lock file beside the written ones.
    std::string listing;
    // The -A option also lists names that begin with a dot, so a hidden temporary file would show
    // up. The quotes keep a path with spaces in one piece.
    FILE* ls = ::popen(("ls -A '" + dirs.writable + "'").c_str(), "r");
    char line[256];
    // If the command can't be started, the listing stays empty and the comparison below fails
    // instead of a null stream being read.
    while (ls && std::fgets(line, sizeof(line), ls)) {
        listing += line;
    }
    if (ls) {
        ::pclose(ls);
    }
    // Exactly the blocking directory and the one good file, in the order ls sorts them.
    EXPECT_EQ(listing, "blocked.plist\nkeep.plist\n");
}

// Calls the single-entry helpers directly, in both directions. Built this way, a float keeps its
// FLOAT type, whereas a real read from a file arrives as DOUBLE.
TEST_F(PlistTest, ConversionFamilyAppliesTheTables)
{
    ValueMap map;
    addValueToDict(PlistObject::makeString("f"), PlistObject::makeFloat(1.5f), map);
    addValueToDict(PlistObject::makeString("d"), PlistObject::makeDouble(1.5), map);
    // A date is skipped without an entry, just as when it is read from a file.
    addValueToDict(PlistObject::makeString("date"), PlistObject::makeDate("2014-01-01T00:00:00Z"), map);
    addValueToDict(PlistObject::makeString("d"), PlistObject::makeInteger(9), map); // replaces
    EXPECT_EQ(map.at("f").getType(), Value::Type::FLOAT);
    EXPECT_EQ(map.at("d").getType(), Value::Type::INTEGER);
    EXPECT_EQ(map.count("date"), 0u);

    ValueVector array;
    addItemToArray(PlistObject::makeData({1, 2}), array);
    addItemToArray(PlistObject::makeBoolean(true), array);
    ASSERT_EQ(array.size(), 1u);
    EXPECT_EQ(array[0].getType(), Value::Type::BOOLEAN);

    PlistObject dict = PlistObject::makeDictionary();
    addObjectToNSDict("x", Value(2.0f), dict);
    addObjectToNSDict("y", Value(), dict);
    addObjectToNSDict("x", Value(3), dict); // replaces in place
    // Of three calls, the first adds "x", the NONE value for "y" is skipped, and the last
    // overwrites "x" with an integer, so one entry remains.
    ASSERT_EQ(dict.getCount(), 1u);
    EXPECT_EQ(dict.valueAt(0).getKind(), PlistObject::Kind::INTEGER);

    PlistObject list = PlistObject::makeArray();
    addObjectToNSArray(Value(1.25f), list);
    addObjectToNSArray(Value(static_cast<unsigned char>(1)), list);
    // The byte value has no plist form, so only the float was added.
    ASSERT_EQ(list.getCount(), 1u);
    EXPECT_EQ(list.itemAt(0).getKind(), PlistObject::Kind::FLOAT);
    EXPECT_NE(list.toXML().find("<real>1.25</real>"), std::string::npos);
}

TEST_F(PlistTest, DataAndDatesRoundTripAtTheObjectLevel)
{
    PlistObject root = PlistObject::makeDictionary();
    std::vector<unsigned char> bytes;
    for (int i = 0; i < 200; ++i) {
        // The cast keeps the low eight bits, so i = 37 gives 259 - 256 = 3. The 200 bytes are all
        // different, and as 200 is not a multiple of 3, the base64 text has to end in padding.
        bytes.push_back(static_cast<unsigned char>(i * 7));
    }
    root.setObject(PlistObject::makeString("blob"), PlistObject::makeData(bytes));
    root.setObject(PlistObject::makeString("when"), PlistObject::makeDate("2014-05-01T12:00:00Z"));
    const std::string xml = root.toXML();
    PlistObject back;
    ASSERT_TRUE(PlistObject::parseXML(xml.data(), xml.size(), back));
    ASSERT_EQ(back.getCount(), 2u);
    // Keys are written sorted.
    EXPECT_EQ(back.keyAt(0).getText(), "blob");
    EXPECT_EQ(back.valueAt(0).getData(), bytes);
    EXPECT_EQ(back.valueAt(1).getKind(), PlistObject::Kind::DATE);
    // The date is kept as the text it was made from, so it can be compared as a string.
    EXPECT_EQ(back.valueAt(1).getText(), "2014-05-01T12:00:00Z");
}

// A dictionary's entry as "key=value", a key of another kind than string marked with "#".
std::vector<std::string> entries(const PlistObject& dict)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < dict.getCount(); ++i) {
        // The mark matters because an integer key 5 and a string key "5" have the same description
        // and would otherwise look alike.
        out.push_back((dict.keyAt(i).isString() ? "" : "#") + dict.keyAt(i).getDescription() + "=" +
                      dict.valueAt(i).getDescription());
    }
    return out;
}

// A string key set again keeps its first place and takes the last value, whether the entries
// come from a file or are set one by one; keys of other kinds are never replaced. Files are
// written in the keys' text order, keys of the same text in the order they were set.
TEST_F(PlistTest, DictionaryKeysKeepTheirFirstPlaceAndTheirLastValue)
{
    // Seven entries become five. The second "b" and the second "a" only replace values, so b stays
    // ahead of a, while both integer keys 5 remain beside the string key "5".
    const std::string xml = plist(R"(<dict>
    <key>b</key><string>b1</string>
    <key>a</key><string>a1</string>
    <integer>5</integer><string>int five</string>
    <key>b</key><string>b2</string>
    <key>5</key><string>text five</string>
    <integer>5</integer><string>int five again</string>
    <key>a</key><string>a2</string>
</dict>)");
    PlistObject read;
    ASSERT_TRUE(PlistObject::parseXML(xml.data(), xml.size(), read));
    EXPECT_EQ(entries(read),
              (std::vector<std::string>{"b=b2", "a=a2", "#5=int five", "5=text five", "#5=int five again"}));

    const std::string written = read.toXML();
    const size_t firstFive = written.find("<string>int five</string>");
    const size_t textFive = written.find("<string>text five</string>");
    const size_t lastFive = written.find("<string>int five again</string>");
    const size_t a = written.find("<string>a2</string>");
    const size_t b = written.find("<string>b2</string>");
    // The three keys with the text "5" sort before the letters and stay in the order they were
    // set, then a comes before b although b was set first.
    EXPECT_TRUE(firstFive < textFive && textFive < lastFive && lastFive < a && a < b) << written;
    PlistObject back;
    ASSERT_TRUE(PlistObject::parseXML(written.data(), written.size(), back));
    // Keys are written as strings, so on reading the three entries for "5" share one key. They
    // fold into the place of the first with the value of the last: five entries become three.
    EXPECT_EQ(entries(back), (std::vector<std::string>{"5=int five again", "a=a2", "b=b2"}));

    // Many keys set in one order and set again in another: each keeps its first place.
    constexpr int kKeys = 2000;
    std::vector<int> order(kKeys);
    for (int i = 0; i < kKeys; ++i) {
        order[static_cast<size_t>(i)] = i;
    }
    // A fixed seed makes a run repeatable. The expectations are computed from the shuffled order,
    // so the test doesn't depend on a particular sequence.
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    PlistObject many = PlistObject::makeDictionary();
    for (int i : order) {
        many.setObject(PlistObject::makeString("k" + std::to_string(i)), PlistObject::makeInteger(i));
    }
    // Must be built before the second shuffle, because it records the first order, which the
    // dictionary has to keep. The values are already those of the second round: key k5 is expected
    // as "k5=-5".
    std::vector<std::string> expected;
    std::vector<std::string> names;
    for (int i : order) {
        names.push_back("k" + std::to_string(i));
        expected.push_back(names.back() + "=" + std::to_string(-i));
    }
    std::shuffle(order.begin(), order.end(), random);
    for (int i : order) {
        many.setObject(PlistObject::makeString("k" + std::to_string(i)), PlistObject::makeInteger(-i));
    }
    // Setting every key a second time must not add entries, so the count stays at 2000.
    ASSERT_EQ(many.getCount(), static_cast<size_t>(kKeys));
    EXPECT_EQ(entries(many), expected);
    // A copy is a dictionary of its own: setting a key in it leaves the first alone.
    PlistObject copy = many;
    // names.front() is the key that was set first, so the change shows at index 0 of the copy.
    copy.setObject(PlistObject::makeString(names.front()), PlistObject::makeString("changed"));
    copy.setObject(PlistObject::makeString("new"), PlistObject::makeString("added"));
    EXPECT_EQ(copy.getCount(), many.getCount() + 1);
    EXPECT_EQ(copy.valueAt(0).getText(), "changed");
    // Dropping the leading "k" gives the number back, and its negative is the value from the
    // second round, so the original is unchanged.
    EXPECT_EQ(many.valueAt(0).getInteger(), -std::stoi(names.front().substr(1)));

    // Through the file functions: written sorted by key, read back whole.
    ValueMap map;
    for (int i = 0; i < kKeys; ++i) {
        map["k" + std::to_string(i)] = Value(i);
    }
    const std::string path = dirs.writable + "/many.plist";
    ASSERT_TRUE(files()->writeToFile(map, path));
    const std::string text = readFile(path);
    std::vector<std::string> sorted = names;
    // The order is that of text, not of numbers: k10 comes before k2.
    std::sort(sorted.begin(), sorted.end());
    size_t at = 0;
    for (const std::string& name : sorted) {
        // Each search begins where the previous key was found, so a key written too early in the
        // file isn't found and the assertion names it.
        const size_t found = text.find("<key>" + name + "</key>", at);
        ASSERT_NE(found, std::string::npos) << name << " out of order";
        at = found;
    }
    ValueMap readBack = files()->getValueMapFromFile(path);
    ASSERT_EQ(readBack.size(), map.size());
    for (const auto& entry : map) {
        EXPECT_EQ(readBack.at(entry.first).asInt(), entry.second.asInt()) << entry.first;
    }
}

} // namespace
} // namespace lyra::test
