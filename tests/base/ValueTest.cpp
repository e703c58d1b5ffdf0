/*
 * Exercises Value as a tagged variant: scalar conversions, the type set by construction and
 * assignment, deep copies and moves of nested containers, and the exact text of descriptions. The
 * fixture plugs in a script engine that records offered assertion messages in a log, so a test can
 * check both the result of a call and the messages it caused. One test stands outside the fixture,
 * because it needs the path on which no engine takes the message and it goes to standard output.
 * The engine sits in a process-wide singleton, so a test that installs one has to take it out
 * again.
 */
#include "base/Value.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/FakeScriptEngine.h"
#include "base/ScriptSupport.h"

using namespace lyra;

namespace {

// Compared as a whole string, both in the log and on standard output, so a change of wording in
// Value has to be repeated here.
const char* const kOnlyBaseType = "Only base type (bool, string, float, double, int) could be converted";

// Installs a recording script engine so that every assertion, empty or not, can be checked.
class ValueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine writes into the fixture's own log. GoogleTest builds a new fixture for each
        // test, so messages do not carry over from one test to the next.
        ScriptEngineManager::getInstance()->setScriptEngine(new test::FakeScriptEngine(&log));
    }
    // Taken out before the fixture and its log are destroyed; an engine left in the singleton
    // would hold a pointer to a dead log.
    void TearDown() override { ScriptEngineManager::getInstance()->setScriptEngine(nullptr); }

    // Refers to the live list, so it must be read after the call under test, and it empties when
    // the log is cleared.
    const std::vector<std::string>& asserts() const { return log.offeredAsserts; }

    test::FakeScriptLog log;
};

// One input with the result expected from the six scalar getters. Rows are filled by position, so
// moving a field means reordering the columns of the table.
struct ConversionRow
{
    const char* label;
    Value value;
    // Low eight bits of the integer result: 300 is 256 + 44 and gives 44, while -1 gives 255.
    unsigned char asByte;
    // Fractions are cut toward zero, so -1.9 gives -1. Text is read up to the first character that
    // cannot belong to an integer: "12abc" gives 12 and "1e5" gives 1.
    int asInt;
    float asFloat;
    double asDouble;
    bool asBool;
    // A std::string and not a plain pointer, because byte 0 converts to a text of length one
    // holding a zero character, which a C string would show as empty.
    std::string asString;
};

TEST_F(ValueTest, ScalarConversionTable)
{
    // Text counts as true unless it is exactly "0" or "false", so the empty text and "FALSE" are
    // true. Floats print seven decimals and doubles sixteen, which is why 2.9 shows up as
    // 2.8999999999999999. The pi row expects the double to stop at seven decimals although the
    // text has more.
    const std::vector<ConversionRow> rows = {
        {"none", Value(), 0, 0, 0.0f, 0.0, false, ""},
        {"byte 65", Value(static_cast<unsigned char>(65)), 65, 65, 65.0f, 65.0, true, "A"},
        {"byte 0", Value(static_cast<unsigned char>(0)), 0, 0, 0.0f, 0.0, false, std::string(1, '\0')},
        {"int 300", Value(300), 44, 300, 300.0f, 300.0, true, "300"},
        {"int 7", Value(7), 7, 7, 7.0f, 7.0, true, "7"},
        {"int -1", Value(-1), 255, -1, -1.0f, -1.0, true, "-1"},
        {"int 0", Value(0), 0, 0, 0.0f, 0.0, false, "0"},
        {"float -1.9", Value(-1.9f), 255, -1, -1.9f, static_cast<double>(-1.9f), true, "-1.9000000"},
        {"float 1.5", Value(1.5f), 1, 1, 1.5f, 1.5, true, "1.5000000"},
        {"float 0", Value(0.0f), 0, 0, 0.0f, 0.0, false, "0.0000000"},
        {"double 2.9", Value(2.9), 2, 2, 2.9f, 2.9, true, "2.8999999999999999"},
        {"double 1.5", Value(1.5), 1, 1, 1.5f, 1.5, true, "1.5000000000000000"},
        {"double -0.0", Value(-0.0), 0, 0, -0.0f, -0.0, false, "-0.0000000000000000"},
        {"bool true", Value(true), 1, 1, 1.0f, 1.0, true, "true"},
        {"bool false", Value(false), 0, 0, 0.0f, 0.0, false, "false"},
        {"string 12abc", Value("12abc"), 12, 12, 12.0f, 12.0, true, "12abc"},
        {"string abc", Value("abc"), 0, 0, 0.0f, 0.0, true, "abc"},
        {"string empty", Value(""), 0, 0, 0.0f, 0.0, true, ""},
        {"string 0", Value("0"), 0, 0, 0.0f, 0.0, false, "0"},
        {"string false", Value("false"), 0, 0, 0.0f, 0.0, false, "false"},
        {"string FALSE", Value("FALSE"), 0, 0, 0.0f, 0.0, true, "FALSE"},
        {"string 300", Value(std::string("300")), 44, 300, 300.0f, 300.0, true, "300"},
        {"string pi", Value("3.14159265358"), 3, 3, 3.1415926f, 3.1415926, true, "3.14159265358"},
        {"string 1e5", Value("1e5"), 1, 1, 100000.0f, 100000.0, true, "1e5"},
        {"null text", Value(static_cast<const char*>(nullptr)), 0, 0, 0.0f, 0.0, true, ""},
    };
    for (const ConversionRow& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.asByte, row.value.asByte());
        EXPECT_EQ(row.asInt, row.value.asInt());
        // Exact comparison, with no tolerance. Positive and negative zero compare equal, so the
        // sign of -0.0 is pinned by the text column alone.
        EXPECT_EQ(row.asFloat, row.value.asFloat());
        EXPECT_EQ(row.asDouble, row.value.asDouble());
        EXPECT_EQ(row.asBool, row.value.asBool());
        EXPECT_EQ(row.asString, row.value.asString());
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_F(ValueTest, TypesSetByConstructionAndScalarAssignment)
{
    EXPECT_EQ(Value::Type::NONE, Value().getType());
    EXPECT_TRUE(Value().isNull());
    EXPECT_EQ(Value::Type::BYTE, Value(static_cast<unsigned char>(1)).getType());
    EXPECT_EQ(Value::Type::INTEGER, Value(1).getType());
    EXPECT_EQ(Value::Type::FLOAT, Value(1.0f).getType());
    EXPECT_EQ(Value::Type::DOUBLE, Value(1.0).getType());
    EXPECT_EQ(Value::Type::BOOLEAN, Value(true).getType());
    // The cast selects the constructor for C text; a null pointer there still makes a string
    // value, not one of type NONE.
    EXPECT_EQ(Value::Type::STRING, Value(static_cast<const char*>(nullptr)).getType());
    EXPECT_EQ(Value::Type::VECTOR, Value(ValueVector{}).getType());
    EXPECT_EQ(Value::Type::MAP, Value(ValueMap{}).getType());
    EXPECT_EQ(Value::Type::INT_KEY_MAP, Value(ValueMapIntKey{}).getType());
    // Pins the numbers behind the enumerators, so adding a type in front of these two or
    // reordering them fails here.
    EXPECT_EQ(8, static_cast<int>(Value::Type::MAP));
    EXPECT_EQ(9, static_cast<int>(Value::Type::INT_KEY_MAP));

    // Each assignment replaces whatever the value owned (the sanitizer build checks the frees).
    Value v(ValueMap{{"k", Value("text")}});
    v = 5;
    EXPECT_EQ(Value::Type::INTEGER, v.getType());
    EXPECT_EQ(5, v.asInt());
    v = 2.5f;
    EXPECT_EQ(Value::Type::FLOAT, v.getType());
    // 200 lies above 127, so reading it back as 200 shows that the byte is taken as unsigned.
    v = static_cast<unsigned char>(200);
    EXPECT_EQ(Value::Type::BYTE, v.getType());
    EXPECT_EQ(200, v.asInt());
    // The language prefers turning a pointer into a bool over building a std::string from it, so
    // without an overload for C text this would store true.
    v = "abc";
    EXPECT_EQ("abc", v.asString());
    v = true;
    EXPECT_EQ(Value::Type::BOOLEAN, v.getType());
    v = 0.25;
    EXPECT_EQ(Value::Type::DOUBLE, v.getType());
    EXPECT_EQ(0.25, v.asDouble());
    v = std::string("s");
    EXPECT_EQ(Value::Type::STRING, v.getType());
    v = ValueVector{Value(1)};
    EXPECT_EQ(1u, v.asValueVector().size());
    EXPECT_TRUE(asserts().empty());
}

// A plain C++ cast from a floating value outside the int range is undefined, so the conversion has
// to clamp to INT_MIN or INT_MAX and map NaN to 0. Bytes come from the clamped integer: the low
// eight bits of INT_MAX are 255, those of INT_MIN are 0.
TEST_F(ValueTest, NumbersOutsideTheIntRangeConvertDefinedly)
{
    EXPECT_EQ(INT_MAX, Value(1e20f).asInt());
    EXPECT_EQ(INT_MIN, Value(-1e20).asInt());
    EXPECT_EQ(0, Value(std::nan("")).asInt());
    EXPECT_EQ(255, Value(1e20f).asByte());
    EXPECT_EQ(0, Value(-std::numeric_limits<double>::infinity()).asByte());
    EXPECT_EQ(INT_MAX, Value(2147483647.0).asInt());
    // Cutting the fraction gives -2147483648, which is INT_MIN itself and still in range.
    EXPECT_EQ(INT_MIN, Value(-2147483648.9).asInt());
}

TEST_F(ValueTest, ContainerValuesReportAndConvertToZero)
{
    const std::vector<Value> containers = {Value(ValueVector{Value(1)}), Value(ValueMap{{"a", Value(1)}}),
                                           Value(ValueMapIntKey{{1, Value(1)}})};
    for (const Value& v : containers) {
        SCOPED_TRACE(static_cast<int>(v.getType()));
        // Drops the messages of the previous container, so that the count below belongs to this
        // one.
        log.offeredAsserts.clear();
        EXPECT_EQ(0, v.asByte());
        EXPECT_EQ(0, v.asInt());
        EXPECT_EQ(0.0f, v.asFloat());
        EXPECT_EQ(0.0, v.asDouble());
        EXPECT_FALSE(v.asBool());
        EXPECT_EQ("", v.asString());
        // Six getters were called, and each must have reported exactly once.
        EXPECT_EQ(std::vector<std::string>(6, kOnlyBaseType), asserts());
    }
}

// A plain TEST, since the fixture would install an engine that takes the message.
TEST(ValueLogTest, ContainerConversionIsLoggedWhenNoScriptEngineTakesIt)
{
    ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    Value v(ValueVector{});
    // Capture surrounds just the conversion, so the text compared below is the complete output of
    // that one call.
    testing::internal::CaptureStdout();
    const int result = v.asInt();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, result);
    EXPECT_EQ(std::string("lyra: Assert failed: ") + kOnlyBaseType + "\n", out);
}

TEST_F(ValueTest, WrongContainerAccessorReportsAndLeavesValueAlone)
{
    Value number(5);
    // Selects the const overloads, which answer a wrong type with the shared empty containers; the
    // addresses are compared below to prove it.
    const Value& constNumber = number;

    EXPECT_TRUE(constNumber.asValueVector().empty());
    EXPECT_TRUE(constNumber.asValueMap().empty());
    EXPECT_TRUE(constNumber.asIntKeyMap().empty());
    EXPECT_EQ(&ValueVectorNull, &constNumber.asValueVector());
    EXPECT_EQ(&ValueMapNull, &constNumber.asValueMap());
    EXPECT_EQ(&ValueMapIntKeyNull, &constNumber.asIntKeyMap());

    // Writing through the mutable forms must neither touch the value nor leak into later calls.
    number.asValueVector().push_back(Value(1));
    number.asValueMap()["x"] = Value(2);
    number.asIntKeyMap()[3] = Value(3);
    EXPECT_TRUE(number.asValueVector().empty());
    EXPECT_TRUE(number.asValueMap().empty());
    EXPECT_TRUE(number.asIntKeyMap().empty());
    EXPECT_EQ(Value::Type::INTEGER, number.getType());
    EXPECT_EQ(5, number.asInt());

    std::vector<std::string> expected;
    // Four passes over the three getters: the const emptiness checks, the address checks, the
    // writes and the reads after them. Every call reports, twelve messages in all.
    for (int round = 0; round < 4; ++round) {
        expected.insert(expected.end(),
                        {"The value type isn't Type::VECTOR", "The value type isn't Type::MAP",
                         "The value type isn't Type::INT_KEY_MAP"});
    }
    EXPECT_EQ(expected, asserts());

    // A map value asked for its vector reports too, and keeps its entries.
    Value map(ValueMap{{"a", Value(1)}});
    log.offeredAsserts.clear();
    EXPECT_TRUE(map.asValueVector().empty());
    EXPECT_EQ(std::vector<std::string>{"The value type isn't Type::VECTOR"}, asserts());
    EXPECT_EQ(1, map.asValueMap().at("a").asInt());
}

TEST_F(ValueTest, CopiesAreDeepAndMovesTransferOwnership)
{
    Value original(ValueMap{{"list", Value(ValueVector{Value("x")})}, {"n", Value(1)}});
    Value copy(original);
    // Reaches two levels down, so a copy that shared the inner vector would change the original as
    // well.
    copy.asValueMap()["list"].asValueVector()[0] = "changed";
    copy.asValueMap()["n"] = 2;
    EXPECT_EQ("x", original.asValueMap()["list"].asValueVector()[0].asString());
    EXPECT_EQ(1, original.asValueMap()["n"].asInt());

    Value text("hello");
    Value textCopy(text);
    textCopy = "bye";
    EXPECT_EQ("hello", text.asString());

    // Remembers where the map lives. Both moves below must hand over this same object instead of
    // building a new one.
    ValueMap* owned = &original.asValueMap();
    Value moved(std::move(original));
    EXPECT_EQ(owned, &moved.asValueMap());
    EXPECT_EQ(Value::Type::NONE, original.getType()); // NOLINT(bugprone-use-after-move)

    // Holds a string at first, so the move assignment has to give that up before it takes the map.
    Value target("old");
    target = std::move(moved);
    EXPECT_EQ(owned, &target.asValueMap());
    EXPECT_TRUE(moved.isNull()); // NOLINT(bugprone-use-after-move)

    ValueVector source{Value(1), Value(2)};
    // Moving a std::vector passes on its buffer, so an unchanged element address shows that
    // nothing was copied.
    const Value* firstElement = source.data();
    Value fromMovedVector(std::move(source));
    EXPECT_EQ(firstElement, fromMovedVector.asValueVector().data());

    ValueMap sourceMap{{"k", Value(1)}};
    Value fromMovedMap(std::move(sourceMap));
    EXPECT_EQ(1, fromMovedMap.asValueMap().at("k").asInt());
    EXPECT_TRUE(asserts().empty());
}

TEST_F(ValueTest, CopyAssigningMapOntoMapReusesTargetMap)
{
    Value target(ValueMap{{"old", Value(1)}});
    const Value source(ValueMap{{"new", Value(2)}, {"other", Value(3)}});
    ValueMap* before = &target.asValueMap();
    target = source;
    // The map object stays in place, so a reference taken from asValueMap() earlier still refers
    // to the target's map, now with the new entries.
    EXPECT_EQ(before, &target.asValueMap());
    EXPECT_EQ(2u, target.asValueMap().size());
    EXPECT_EQ(0u, target.asValueMap().count("old"));
    EXPECT_EQ(2, target.asValueMap().at("new").asInt());
    EXPECT_NE(&source.asValueMap(), &target.asValueMap());

    Value strTarget("abc");
    const Value strSource("defgh");
    strTarget = strSource;
    EXPECT_EQ("defgh", strTarget.asString());
}

TEST_F(ValueTest, SelfAssignmentKeepsTheValue)
{
    Value v(ValueVector{Value(1), Value("two")});
    Value& alias = v;
    v = alias;
    EXPECT_EQ(2u, v.asValueVector().size());
    v = std::move(alias);
    EXPECT_EQ(2u, v.asValueVector().size());
    // The argument is the container the value owns, not the value, so comparing the addresses of
    // two Value objects would not catch this case.
    v = v.asValueVector();
    EXPECT_EQ(2u, v.asValueVector().size());
    v = std::move(v.asValueVector());
    EXPECT_EQ(2u, v.asValueVector().size());
    EXPECT_EQ("two", v.asValueVector()[1].asString());
}

// Assigning a part of a value's own tree to the value must copy the part before the tree is
// freed; the sanitizer build turns any slip into a use-after-free report.
TEST_F(ValueTest, AssigningAPartOfItsOwnTree)
{
    Value v(ValueVector{Value(ValueVector{Value(7), Value(8)}), Value(1)});
    // The source is an element of the vector that this assignment frees.
    v = v.asValueVector()[0];
    ASSERT_EQ(Value::Type::VECTOR, v.getType());
    ASSERT_EQ(2u, v.asValueVector().size());
    EXPECT_EQ(7, v.asValueVector()[0].asInt());

    // The value is now the list 7, 8. Taking element 1 turns it from a vector into an integer
    // while its source sits in the old vector.
    v = v.asValueVector()[1];
    EXPECT_EQ(8, v.asInt());

    Value m(ValueMap{{"inner", Value(ValueMap{{"k", Value("deep")}})}});
    m = std::move(m.asValueMap()["inner"]);
    ASSERT_EQ(Value::Type::MAP, m.getType());
    EXPECT_EQ("deep", m.asValueMap().at("k").asString());

    m = m.asValueMap().at("k");
    EXPECT_EQ("deep", m.asString());

    Value w(ValueVector{Value(ValueVector{Value(1), Value(2), Value(3)})});
    w = w.asValueVector()[0].asValueVector();
    ASSERT_EQ(3u, w.asValueVector().size());
    EXPECT_EQ(3, w.asValueVector()[2].asInt());

    Value k(ValueMap{{"key", Value(ValueMap{})}});
    // The source is a key stored inside the map's own node, so the text must be copied before the
    // map goes.
    k = k.asValueMap().begin()->first;
    EXPECT_EQ("key", k.asString());

    Value n(ValueMapIntKey{{4, Value(ValueMapIntKey{{5, Value("five")}})}});
    n = std::move(n.asIntKeyMap()[4].asIntKeyMap());
    EXPECT_EQ("five", n.asIntKeyMap().at(5).asString());
}

TEST_F(ValueTest, ResetAndClearAndLoadFactors)
{
    Value v(ValueVector{Value(1)});
    // Resetting to the type already held changes nothing: the element survives. A reset to another
    // type starts with an empty value of that type.
    v.reset(Value::Type::VECTOR);
    EXPECT_EQ(1u, v.asValueVector().size());
    v.reset(Value::Type::MAP);
    EXPECT_TRUE(v.asValueMap().empty());
    EXPECT_EQ(1.0f, v.asValueMap().max_load_factor());
    v.reset(Value::Type::INT_KEY_MAP);
    EXPECT_EQ(1.0f, v.asIntKeyMap().max_load_factor());
    v.reset(Value::Type::STRING);
    EXPECT_EQ("", v.asString());
    v.clear();
    EXPECT_TRUE(v.isNull());

    ValueMap loose;
    loose.max_load_factor(0.5f);
    loose["a"] = Value(1);
    Value copied(loose);
    // The load factor limit travels with the map through construction from a map, through copying
    // a Value and through assignment.
    EXPECT_EQ(0.5f, copied.asValueMap().max_load_factor());
    Value copiedAgain(copied);
    EXPECT_EQ(0.5f, copiedAgain.asValueMap().max_load_factor());

    Value assigned;
    assigned = loose;
    EXPECT_EQ(0.5f, assigned.asValueMap().max_load_factor());

    Value existing(ValueMap{});
    ValueMap tight;
    tight.max_load_factor(0.25f);
    // The target already owns a map with the default limit, so its limit must be replaced along
    // with its entries.
    existing = tight;
    EXPECT_EQ(0.25f, existing.asValueMap().max_load_factor());
    existing = Value(loose);
    EXPECT_EQ(0.5f, existing.asValueMap().max_load_factor());
}

TEST_F(ValueTest, DescriptionExamplesMatchByteForByte)
{
    // These maps have a single entry, because a hash map gives no fixed order in which several
    // would print.
    const Value one(ValueMap{{"a", Value(1)}});
    EXPECT_EQ("\n{\n\ta: 1\n}\n", one.getDescription());

    const Value nested(ValueMap{{"v", Value(ValueVector{Value(true)})}});
    // A nested container starts on a line of its own after the key, indented by one tab, and its
    // elements by two.
    EXPECT_EQ("\n{\n\tv: \n\t[\n\t\t0: true\n\t]\n}\n", nested.getDescription());
}

TEST_F(ValueTest, DescriptionOfOtherTrees)
{
    // One newline before and one after an empty text; the unknown type further down gives just
    // one.
    EXPECT_EQ("\n\n", Value().getDescription());
    EXPECT_EQ("\n1.5000000\n", Value(1.5f).getDescription());
    EXPECT_EQ("\n[\n\t0: x\n\t1: \n\t[\n\t]\n]\n",
              Value(ValueVector{Value("x"), Value(ValueVector{})}).getDescription());
    EXPECT_EQ("\n{\n\t-3: \n\t{\n\t\t7: false\n\t}\n}\n",
              Value(ValueMapIntKey{{-3, Value(ValueMapIntKey{{7, Value(false)}})}}).getDescription());
    EXPECT_TRUE(asserts().empty());
}

TEST_F(ValueTest, UnknownTypeDescribesAsNothing)
{
    Value v;
    // A number with no enumerator behind it takes the default path of the type switches.
    v.reset(static_cast<Value::Type>(42));
    EXPECT_EQ("\n", v.getDescription());
    EXPECT_EQ(std::vector<std::string>{"Invalid type!"}, asserts());
    EXPECT_EQ(0, v.asInt());
    EXPECT_EQ("", v.asString());
    EXPECT_FALSE(v.asBool());
}

TEST_F(ValueTest, SharedEmptyInstances)
{
    // Wrong-type const getters hand out references to these containers, so an entry in one of them
    // would show up in unrelated calls.
    EXPECT_TRUE(Value::Null.isNull());
    EXPECT_TRUE(ValueVectorNull.empty());
    EXPECT_TRUE(ValueMapNull.empty());
    EXPECT_TRUE(ValueMapIntKeyNull.empty());
    EXPECT_EQ("", Value::Null.asString());
}

} // namespace
