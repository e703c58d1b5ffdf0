// LuaValue: ownership of its payload and object, deep copies, and how the stack pushes it.
#include "ScriptingTestSupport.h"

#include "scripting/lua-bindings/manual/LuaValue.h"

namespace lyra::test {
namespace {

TEST(LuaValueTest, DefaultIsTheIntegerZero)
{
    LuaValue value;
    EXPECT_EQ(value.getType(), LuaValueTypeInt);
    EXPECT_EQ(value.getIntValue(), 0);
    EXPECT_EQ(value.getObjectTypename(), "");
}

// Each factory is read back through the getter of its own kind, and the last two checks read
// through a getter of another kind.
TEST(LuaValueTest, FactoriesSetKindAndPayload)
{
    EXPECT_EQ(LuaValue::intValue(5).getIntValue(), 5);
    EXPECT_EQ(LuaValue::floatValue(2.5f).getType(), LuaValueTypeFloat);
    EXPECT_EQ(LuaValue::booleanValue(true).getType(), LuaValueTypeBoolean);
    EXPECT_EQ(LuaValue::stringValue(static_cast<const char*>(nullptr)).getStringValue(), "");
    // The explicit length keeps all three bytes, a, NUL and b. Built from the bare literal, the
    // std::string would stop at the NUL, and the test could not tell whether LuaValue cuts text
    // there.
    EXPECT_EQ(LuaValue::stringValue(std::string("a\0b", 3)).getStringValue().size(), 3u);
    EXPECT_EQ(LuaValue::dictValue({{"k", LuaValue::intValue(1)}}).getDictValue().size(), 1u);
    EXPECT_EQ(LuaValue::arrayValue({LuaValue::intValue(1), LuaValue::intValue(2)}).getArrayValue().size(),
              2u);
    // A getter of another kind gives the empty answer.
    EXPECT_EQ(LuaValue::intValue(5).getStringValue(), "");
    EXPECT_EQ(LuaValue::stringValue("x").getObject(), nullptr);
}

// Ownership is followed through the node's reference count: 1 from new, 2 with the dict entry, 3
// once original has copied the dict, 2 after the dict is cleared, 3 while copy lives and 2 when it
// goes.
TEST(LuaValueTest, CopiesHoldTheirOwnObjectReferenceAndPayload)
{
    auto* node = new TestNode();
    {
        LuaValueDict dict;
        dict["node"] = LuaValue::lyobjectValue(node, "ly.Node");
        EXPECT_EQ(node->getReferenceCount(), 2u);
        LuaValue original = LuaValue::dictValue(dict);
        EXPECT_EQ(node->getReferenceCount(), 3u);
        // Emptying the source drops one reference only, which shows that original holds its own
        // element and not a view of dict.
        dict.clear();
        EXPECT_EQ(node->getReferenceCount(), 2u);
        {
            LuaValue copy(original);
            EXPECT_EQ(node->getReferenceCount(), 3u);
            EXPECT_EQ(copy.getDictValue().at("node").getObjectTypename(), "ly.Node");
            EXPECT_NE(&copy.getDictValue(), &original.getDictValue()) << "a deep copy";
        }
        EXPECT_EQ(node->getReferenceCount(), 2u);

        // Assigning a string over an object value releases the object.
        LuaValue object = LuaValue::lyobjectValue(node, "ly.Node");
        // The three holders are now the test itself, original and object.
        EXPECT_EQ(node->getReferenceCount(), 3u);
        object = LuaValue::stringValue("replaced");
        EXPECT_EQ(node->getReferenceCount(), 2u);
        EXPECT_EQ(object.getObjectTypename(), "");
        EXPECT_EQ(object.getStringValue(), "replaced");

        // Self-assignment, and assignment from a value held inside the target.
        object = object;
        // An assignment that freed the old payload before reading the source would have lost this
        // string.
        EXPECT_EQ(object.getStringValue(), "replaced");
        LuaValue outer = LuaValue::arrayValue({LuaValue::stringValue("inner")});
        // The source lives inside the array that this assignment replaces, so it has to be copied
        // out before the old payload is freed.
        outer = outer.getArrayValue().front();
        EXPECT_EQ(outer.getStringValue(), "inner");
    }
    // Leaving the block destroyed original and object, so only the reference from new remains.
    EXPECT_EQ(node->getReferenceCount(), 1u);
    node->release();
}

class LuaValuePushTest : public ScriptHostTest
{
protected:
    // Moves the value on top of the stack into the global v, then evaluates the condition on it.
    // One value must have been pushed beforehand; lua_setglobal pops it, so successive checks
    // start from the same stack height.
    bool check(const std::string& condition)
    {
        lua_setglobal(L, "v");
        return run("return " + condition) == 1;
    }
};

TEST_F(LuaValuePushTest, EveryKindArrivesAsItsLuaValue)
{
    stack->pushLuaValue(LuaValue::intValue(3));
    stack->pushLuaValue(LuaValue::floatValue(3.0f));
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "integer 3 and float 3.0 are the same Lua number";
    lua_settop(L, 0);

    stack->pushLuaValue(LuaValue::stringValue(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(check("v == ''"));
    stack->pushLuaValue(LuaValue::booleanValue(false));
    EXPECT_TRUE(check("v == false"));
    stack->pushLuaValueArray({});
    // A nil from next proves that the table has no entry under any key, which a length of 0 would
    // not.
    EXPECT_TRUE(check("type(v) == 'table' and next(v) == nil"));

    auto* sprite = new TestSprite(9);
    LuaValueDict dict;
    dict["list"] = LuaValue::arrayValue({LuaValue::intValue(1), LuaValue::stringValue("two")});
    dict["sprite"] = LuaValue::lyobjectValue(sprite, "ly.Node");
    dict["name"] = LuaValue::stringValue("enter");
    stack->pushLuaValue(LuaValue::dictValue(dict));
    // The sprite was stored as ly.Node yet arrives as ly.Sprite, so the class of the object
    // decides over the name given.
    EXPECT_TRUE(check("#v.list == 2 and v.list[1] == 1 and v.list[2] == 'two' and v.name == 'enter' and "
                      "v.sprite:getTag() == 9 and tolua.type(v.sprite) == 'ly.Sprite'"));
    EXPECT_EQ(lua_gettop(L), 0);
    // The dict still holds a reference to the sprite, so it is emptied before the test gives up
    // its own.
    dict.clear();
    sprite->release();
}

// A stack that counts what goes through its own push operations.
class CountingStack : public LuaStack
{
public:
    void pushInt(int value) override
    {
        ++ints;
        LuaStack::pushInt(value);
    }
    void pushLuaValueArray(const LuaValueArray& array) override
    {
        ++arrays;
        LuaStack::pushLuaValueArray(array);
    }
    int ints = 0;
    int arrays = 0;
};

// The dict holds 1 and 2 inside an array and 3 directly, hence three integer pushes and one array
// push. Nested pushes that bypassed the virtual functions would leave the counters short.
TEST(LuaValueStackTest, NestedElementsGoThroughTheStacksOwnOperations)
{
    auto* counting = new CountingStack();
    counting->init();
    LuaValueDict dict;
    dict["a"] = LuaValue::arrayValue({LuaValue::intValue(1), LuaValue::intValue(2)});
    dict["b"] = LuaValue::intValue(3);
    counting->pushLuaValue(LuaValue::dictValue(dict));
    EXPECT_EQ(counting->ints, 3);
    EXPECT_EQ(counting->arrays, 1);
    counting->release();
}

} // namespace
} // namespace lyra::test
