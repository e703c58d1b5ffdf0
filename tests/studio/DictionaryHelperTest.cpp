// The JSON helper's missing rule and its kind checks: a null or missing member, a member of
// another kind and an index out of range all give the caller's default.
#include <gtest/gtest.h>

#include "editor-support/DictionaryHelper.h"

namespace {

using lystudio::DictionaryHelper;

// Reads typed members out of parsed JSON through the helper, with defaults such as -1, 9 and "def"
// that the document does not hold, so a fallback cannot pass for a real value. Lookups can be
// chained: a failed one gives a null JSON value, which the next lookup accepts and answers with
// its own default. The existence checks follow another rule than the reads, as a member holding
// null counts as present.
rapidjson::Document parse(const char* text)
{
    rapidjson::Document document;
    document.Parse(text);
    // A gtest ASSERT would not compile in a function that returns a value, so a parse error is
    // recorded and the document is still returned.
    EXPECT_FALSE(document.HasParseError());
    return document;
}

TEST(DictionaryHelperTest, NullOrMissingOrWrongKindGivesTheDefault)
{
    DictionaryHelper* h = DictionaryHelper::getInstance();
    const rapidjson::Document d = parse(
        R"({"n": null, "i": 7, "f": 2.5, "s": "text", "t": true, "one": 1, "a": [1, "x", 3.5], "o": {"k": 1}})");
    struct IntCase
    {
        const char* key;
        int expected;
    };
    // A number with a fraction is cut to an integer, 2.5 giving 2, while true is not taken for 1
    // and falls back to -1.
    for (const IntCase& c : {IntCase{"n", -1}, IntCase{"missing", -1}, IntCase{"s", -1}, IntCase{"a", -1},
                             IntCase{"o", -1}, IntCase{"i", 7}, IntCase{"f", 2}, IntCase{"t", -1}}) {
        EXPECT_EQ(h->getIntValue_json(d, c.key, -1), c.expected) << c.key;
    }
    EXPECT_FLOAT_EQ(h->getFloatValue_json(d, "f", 9.0f), 2.5f);
    EXPECT_FLOAT_EQ(h->getFloatValue_json(d, "s", 9.0f), 9.0f);
    EXPECT_FLOAT_EQ(h->getFloatValue_json(d, "n", 9.0f), 9.0f);
    EXPECT_STREQ(h->getStringValue_json(d, "s", "def"), "text");
    EXPECT_STREQ(h->getStringValue_json(d, "i", "def"), "def");
    EXPECT_EQ(h->getStringValue_json(d, "n"), nullptr);
    // Only the literal true is true once the member is present.
    EXPECT_TRUE(h->getBooleanValue_json(d, "t", false));
    EXPECT_FALSE(h->getBooleanValue_json(d, "one", true));
    EXPECT_TRUE(h->getBooleanValue_json(d, "n", true));
    EXPECT_EQ(h->getArrayCount_json(d, "a", -1), 3);
    EXPECT_EQ(h->getArrayCount_json(d, "o", -1), -1);
    EXPECT_FLOAT_EQ(h->getFloatValueFromArray_json(d, "a", 2, -1.0f), 3.5f);
    EXPECT_FLOAT_EQ(h->getFloatValueFromArray_json(d, "a", 1, -1.0f), -1.0f);
    // Index 3 is the first one past the three elements.
    EXPECT_FLOAT_EQ(h->getFloatValueFromArray_json(d, "a", 3, -1.0f), -1.0f);
    EXPECT_STREQ(h->getStringValueFromArray_json(d, "a", 1, "def"), "x");
    EXPECT_STREQ(h->getStringValueFromArray_json(d, "s", 0, "def"), "def");
    EXPECT_TRUE(h->getDictionaryFromArray_json(d, "a", 7).IsNull());
    EXPECT_EQ(h->getIntValue_json(h->getSubDictionary_json(d, "o"), "k"), 1);
    EXPECT_TRUE(h->getSubDictionary_json(d, "a", -1).IsNull());
    // The string "s" gives null for a member lookup, and looking inside that null gives null
    // again.
    EXPECT_TRUE(h->getSubDictionary_json(h->getSubDictionary_json(d, "s"), "deeper").IsNull());
}

TEST(DictionaryHelperTest, ExistenceChecks)
{
    DictionaryHelper* h = DictionaryHelper::getInstance();
    const rapidjson::Document d = parse(R"({"n": null, "a": [1, 2, 3]})");
    EXPECT_TRUE(h->checkObjectExist_json(d, "n")) << "a member holding null exists";
    EXPECT_FALSE(h->checkObjectExist_json(d, "missing"));
    EXPECT_TRUE(h->checkObjectExist_json(h->getSubDictionary_json(d, "a"), 2));
    EXPECT_FALSE(h->checkObjectExist_json(h->getSubDictionary_json(d, "a"), 3));
    EXPECT_FALSE(h->checkObjectExist_json(d, 0)) << "an object has no index";
    EXPECT_FALSE(h->checkObjectExist_json(h->getSubDictionary_json(d, "n")));
    // A default-built value is null, so neither lookup has an object to search.
    const rapidjson::Value null;
    EXPECT_EQ(h->getIntValue_json(null, "x", 5), 5);
    EXPECT_FALSE(h->checkObjectExist_json(null, "x"));
}

} // namespace
