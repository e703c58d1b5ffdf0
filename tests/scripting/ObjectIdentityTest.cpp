// Native objects keep one Lua identity for their whole life and leave a harmless value
// behind when they die; Lua functions live under handler ids.
#include "ScriptingTestSupport.h"

#include "scripting/lua-bindings/manual/LuaBridge.h"

#include <cstdio>

namespace lyra::test {
namespace {

class ObjectIdentityTest : public ScriptHostTest
{
protected:
    void push(Ref* object, const char* type) { object_to_luaval(L, type, object); }

    // Pushes the object and stores it in a global.
    void pushAs(Ref* object, const char* type, const char* global)
    {
        push(object, type);
        lua_setglobal(L, global);
    }

    // Number of entries of a registry table.
    int registryCount(const char* table)
    {
        lua_pushstring(L, table);
        lua_rawget(L, LUA_REGISTRYINDEX);
        int count = 0;
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            ++count;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return count;
    }

    bool registryHas(const char* table, int id)
    {
        lua_pushstring(L, table);
        lua_rawget(L, LUA_REGISTRYINDEX);
        lua_rawgeti(L, -1, id);
        bool has = !lua_isnil(L, -1);
        lua_pop(L, 2);
        return has;
    }
};

TEST_F(ObjectIdentityTest, BaseThenDerivedPushIsOneUserdataRefinedToTheDerivedClass)
{
    // The class of the object is not registered under its own name here, so the type the
    // caller names decides, and the second push refines the first.
    auto* sprite = new UnregisteredNode();
    pushAs(sprite, "ly.Node", "asNode");
    pushAs(sprite, "ly.Sprite", "asSprite");
    EXPECT_EQ(run("return asNode == asSprite and rawequal(asNode, asSprite)"), 1);
    EXPECT_EQ(global("asNode"), global("asSprite"));
    EXPECT_EQ(run("return tolua.type(asNode) == 'ly.Sprite'"), 1);
    EXPECT_EQ(run("return getmetatable(asNode) == ly.Sprite"), 1);

    // A later push under a base type keeps the more derived class.
    pushAs(sprite, "ly.Ref", "asRef");
    EXPECT_EQ(run("return rawequal(asRef, asSprite) and tolua.type(asRef) == 'ly.Sprite'"), 1);
    EXPECT_EQ(sprite->_luaID, static_cast<int32_t>(sprite->_ID));
    sprite->release();
}

TEST_F(ObjectIdentityTest, RegisteredClassIsPushedAsItsMostDerivedType)
{
    auto* sprite = new TestSprite(7);
    pushAs(sprite, "ly.Node", "s");
    EXPECT_EQ(run("return tolua.type(s) == 'ly.Sprite'"), 1);
    EXPECT_EQ(run("return s:getTag()"), 7);

    // The type table keeps the name of the first push.
    lua_pushstring(L, TOLUA_REFID_TYPE_MAPPING);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_rawgeti(L, -1, sprite->_luaID);
    EXPECT_STREQ(lua_tostring(L, -1), "ly.Sprite");
    lua_pop(L, 2);
    sprite->release();
}

TEST_F(ObjectIdentityTest, FieldSetFromLuaSurvivesLaterPushesAndCollections)
{
    auto* node = new TestNode(3);
    pushAs(node, "ly.Node", "n");
    run("n.label = 'kept'; n = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);

    pushAs(node, "ly.Node", "again");
    EXPECT_EQ(run("return again.label == 'kept'"), 1);
    EXPECT_EQ(run("return again:getTag()"), 3);
    node->release();
}

TEST_F(ObjectIdentityTest, DeadObjectIsReadAsNoObjectAndANewObjectAtItsAddressGetsANewUserdata)
{
    auto* first = new TestSprite(1);
    void* address = first;
    const int id = static_cast<int>(first->_ID);
    pushAs(first, "ly.Sprite", "old");
    run("old.label = 'gone with the object'; keep = old");
    EXPECT_TRUE(registryHas(TOLUA_REFID_PTR_MAPPING, id));
    EXPECT_TRUE(registryHas(TOLUA_REFID_TYPE_MAPPING, id));

    first->release(); // dies: the engine cuts its Lua value loose

    EXPECT_FALSE(registryHas(TOLUA_REFID_PTR_MAPPING, id));
    EXPECT_FALSE(registryHas(TOLUA_REFID_TYPE_MAPPING, id));
    EXPECT_EQ(run("return old == keep and rawequal(old, old)"), 1);
    EXPECT_EQ(run("return old.label == nil"), 1);
    EXPECT_EQ(run("return type(old) == 'userdata' and tolua.type(old) == 'ly.Sprite'"), 1);

    // Bindings get no object from it: the read fails, saying nothing (the binding's refusal
    // names the gone argument), and leaves the output as it was.
    lua_getglobal(L, "old");
    TestNode* seen = reinterpret_cast<TestNode*>(0x1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(luaval_to_object(L, -1, "ly.Node", &seen));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(seen, reinterpret_cast<TestNode*>(0x1));
    EXPECT_EQ(log, "");
    lua_pop(L, 1);

    // Using it from Lua is a Lua error, not a crash.
    run("ok, message = pcall(function() return old:getTag() end)");
    EXPECT_EQ(global("ok"), "false");
    EXPECT_NE(global("message").find("invalid 'self' in function 'getTag'"), std::string::npos);

    auto* second = new TestSprite(2);
    ASSERT_EQ(static_cast<void*>(second), address);
    pushAs(second, "ly.Sprite", "fresh");
    EXPECT_EQ(run("return rawequal(fresh, old)"), 0);
    EXPECT_EQ(run("return fresh:getTag()"), 2);
    EXPECT_EQ(run("return fresh.label == nil"), 1);
    second->release();
}

TEST_F(ObjectIdentityTest, ValueMadeAfterAFirstPushUnderAClasslessTypeIsCutLooseToo)
{
    // The first push names a type without a class: nil, yet the records keep that type.
    auto* node = new UnregisteredNode();
    push(node, "ly.NoSuchClass");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    // A later push under a registered type makes the value in that class's cache.
    pushAs(node, "ly.Node", "held");
    run("held.label = 'mine'");

    EXPECT_EQ(toluafix_remove_lyobject_by_refid(L, node->_luaID), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    run("ok, message = pcall(function() return held:getTag() end)");
    EXPECT_EQ(global("ok"), "false") << "the value holds no object any more";
    EXPECT_NE(global("message").find("invalid 'self' in function 'getTag'"), std::string::npos);
    EXPECT_EQ(run("return held.label == nil"), 1);

    // The cache forgot the address: another push makes a new value.
    pushAs(node, "ly.Node", "again");
    EXPECT_EQ(run("return rawequal(again, held)"), 0);
    EXPECT_EQ(run("return again:getTag()"), 0);
    node->release();
}

TEST_F(ObjectIdentityTest, RemovalCodes)
{
    EXPECT_EQ(toluafix_remove_lyobject_by_refid(L, 0), -1);
    EXPECT_EQ(toluafix_remove_lyobject_by_refid(L, 987654), -2);

    // A pushed object whose userdata went away (pushed without root, then collected).
    auto* node = new TestNode();
    int refid = static_cast<int>(node->_ID);
    node->_luaID = refid;
    lua_pushstring(L, TOLUA_REFID_PTR_MAPPING);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushinteger(L, refid);
    lua_pushlightuserdata(L, node);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_pushstring(L, TOLUA_REFID_TYPE_MAPPING);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushinteger(L, refid);
    lua_pushstring(L, "ly.Node");
    lua_rawset(L, -3);
    lua_pop(L, 1);
    tolua_pushusertype(L, node, "ly.Node");
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(toluafix_remove_lyobject_by_refid(L, refid), -3);

    // A pointer record without its type record is reported on standard output.
    lua_pushstring(L, TOLUA_REFID_PTR_MAPPING);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushinteger(L, refid);
    lua_pushlightuserdata(L, node);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(toluafix_remove_lyobject_by_refid(L, refid), -1);
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "[LUA ERROR] remove LYObject with NULL type, refid: %d, ptr: %p\n", refid,
                  static_cast<void*>(node));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);

    node->_luaID = 0;
    node->release();
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ObjectIdentityTest, PushesLeaveExactlyOneValue)
{
    auto* node = new TestNode();
    struct Case
    {
        void* address;
        const char* type;
        bool isNil;
    };
    const Case cases[] = {
        {nullptr, "ly.Node", true},     // null object
        {node, "ly.NoSuchClass", true}, // no registered class: nil, not nothing
        {node, "ly.Node", false},
    };
    for (const auto& c : cases) {
        int top = lua_gettop(L);
        tolua_pushusertype(L, c.address, c.type);
        ASSERT_EQ(lua_gettop(L), top + 1) << c.type;
        EXPECT_EQ(lua_isnil(L, -1) != 0, c.isNil) << c.type;
        lua_pop(L, 1);
    }
    EXPECT_EQ(toluafix_pushusertype_lyobject(L, 1, nullptr, node, "ly.Node"), -1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(toluafix_pushusertype_lyobject(L, 1, &node->_luaID, nullptr, "ly.Node"), -1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    object_to_luaval<TestNode>(L, "ly.Node", nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    node->release();
}

TEST_F(ObjectIdentityTest, OnlyTheLyObjectPushRootsTheUserdata)
{
    auto* plain = new TestNode();
    auto* rooted = new TestNode();
    tolua_pushusertype(L, plain, "ly.Node");
    lua_pop(L, 1);
    pushAs(rooted, "ly.Node", "tmp");
    run("tmp = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);

    auto cached = [this](void* address) {
        lua_pushstring(L, TOLUA_UBOX);
        lua_rawget(L, LUA_REGISTRYINDEX);
        luaL_getmetatable(L, "ly.Node");
        lua_pushstring(L, TOLUA_UBOX);
        lua_rawget(L, -2);
        lua_pushlightuserdata(L, address);
        lua_rawget(L, -2);
        bool found = lua_isuserdata(L, -1);
        lua_pop(L, 4);
        return found;
    };
    EXPECT_FALSE(cached(plain));
    EXPECT_TRUE(cached(rooted));

    // tolua++'s own cast reaches the engine's push as well: the cast value is rooted.
    auto* cast = new TestNode();
    lua_pushlightuserdata(L, cast);
    lua_setglobal(L, "light");
    run("casted = tolua.cast(light, 'ly.Node')");
    EXPECT_EQ(run("return tolua.type(casted) == 'ly.Node'"), 1);
    lua_pushstring(L, TOLUA_VALUE_ROOT);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, cast);
    lua_rawget(L, -2);
    EXPECT_TRUE(lua_isnil(L, -1)) << "tolua.cast is a plain push";
    lua_pop(L, 2);

    plain->release();
    rooted->release();
    cast->release();
}

TEST_F(ObjectIdentityTest, HandlerIdsGrowAndAreNeverReused)
{
    run("function f() return 11 end; g = function() return 12 end; t = {}");
    lua_getglobal(L, "f");
    int first = toluafix_ref_function(L, -1, 0);
    int second = toluafix_ref_function(L, -1, 0);
    lua_pop(L, 1);
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);

    lua_getglobal(L, "t");
    EXPECT_EQ(toluafix_ref_function(L, -1, 0), 0);
    lua_pop(L, 1);

    toluafix_remove_function_by_refid(L, second);
    toluafix_get_function_by_refid(L, second);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);

    lua_getglobal(L, "g");
    EXPECT_EQ(toluafix_ref_function(L, 1, 0), second + 1);
    lua_pop(L, 1);
    EXPECT_EQ(stack->executeFunctionByHandler(first, 0), 11);
    EXPECT_EQ(stack->executeFunctionByHandler(second + 1, 0), 12);
}

// The very first handler id of the process is 1; run alone in a fresh process.
TEST(HandlerIdDeathTest, FirstHandlerIdIsOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            lua_State* state = luaL_newstate();
            toluafix_open(state);
            luaL_loadstring(state, "return 1");
            int id = toluafix_ref_function(state, -1, 0);
            lua_close(state);
            std::exit(id == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ObjectIdentityTest, IsFunctionFillsTheErrorRecord)
{
    run("function f() end");
    lua_getglobal(L, "f");
    lua_pushnumber(L, 1);
    tolua_Error error{};
    EXPECT_TRUE(toluafix_isfunction(L, 1, "LUA_FUNCTION", 0, &error));
    EXPECT_FALSE(toluafix_isfunction(L, 2, "LUA_FUNCTION", 0, &error));
    EXPECT_EQ(error.index, 2);
    EXPECT_EQ(error.array, 0);
    EXPECT_STREQ(error.type, "[not function]");
    EXPECT_FALSE(toluafix_isfunction(L, 5, "LUA_FUNCTION", 0, &error));
    EXPECT_EQ(error.index, 5);
    lua_settop(L, 0);
}

TEST_F(ObjectIdentityTest, BridgeRetainsFunctionsByIdentity)
{
    run("function a() end; function b() end");
    int count = 0;
    lua_getglobal(L, "a");
    int idA = LuaBridge::retainLuaFunction(L, -1, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(LuaBridge::retainLuaFunction(L, -1, &count), idA);
    EXPECT_EQ(count, 2);
    lua_getglobal(L, "b");
    int idB = LuaBridge::retainLuaFunction(L, -1, nullptr);
    EXPECT_EQ(idB, idA + 1);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);
}

} // namespace
} // namespace lyra::test
