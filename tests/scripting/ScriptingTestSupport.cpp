/*
 * Registers a small class tree with tolua++ and supplies native functions that succeed or fail on
 * demand. registerTestClasses runs on a new Lua state, before any chunk uses the classes. It also
 * fills the tables that lead from a C++ class to its Lua type name, so that pushed objects get the
 * right type.
 */
#include "ScriptingTestSupport.h"

#include "base/Macros.h"

#include <stdexcept>

namespace lyra::test {

void assertFromNative(const char* message)
{
    LYASSERT(false, message);
}

int lua_TestNode_getTag(lua_State* L)
{
    tolua_Error error;
    if (!tolua_isusertype(L, 1, "ly.Node", 0, &error)) {
        tolua_error(L, "#ferror in function 'getTag'.", &error);
        return 0;
    }
    // A value whose object has died still passes the type check above but yields null here, hence
    // the second error.
    TestNode* self = static_cast<TestNode*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr) {
        tolua_error(L, "invalid 'self' in function 'getTag'", nullptr);
        return 0;
    }
    lua_pushinteger(L, self->tag);
    return 1;
}

int lua_nativeAssert(lua_State* L)
{
    std::string message = luaL_optstring(L, 1, "");
    assertFromNative(message.c_str());
    lua_pushstring(L, "carried on");
    return 1;
}

int lua_nativeThrow(lua_State*)
{
    throw std::runtime_error("native failure");
}

std::string globalText(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    std::string text = "<nil>";
    if (!lua_isnil(L, -1)) {
        // Going through Lua's own tostring gives text for booleans, tables and objects too, where
        // lua_tostring alone would give null.
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, -2);
        lua_call(L, 1, 1);
        text = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return text;
}

int registerTestClasses(lua_State* L)
{
    tolua_open(L);
    tolua_usertype(L, "ly.Ref");
    tolua_usertype(L, "ly.Node");
    tolua_usertype(L, "ly.Sprite");
    tolua_module(L, "ly", 0);
    tolua_beginmodule(L, "ly");
    // Each base is registered before the class that names it as its parent.
    tolua_cclass(L, "Ref", "ly.Ref", "", nullptr);
    tolua_cclass(L, "Node", "ly.Node", "ly.Ref", nullptr);
    tolua_beginmodule(L, "Node");
    tolua_function(L, "getTag", lua_TestNode_getTag);
    tolua_endmodule(L);
    tolua_cclass(L, "Sprite", "ly.Sprite", "ly.Node", nullptr);
    tolua_endmodule(L);

    g_luaType[typeid(TestRef).name()] = "ly.Ref";
    g_typeCast["Ref"] = "ly.Ref";
    g_luaType[typeid(TestNode).name()] = "ly.Node";
    g_typeCast["Node"] = "ly.Node";
    g_luaType[typeid(TestSprite).name()] = "ly.Sprite";
    g_typeCast["Sprite"] = "ly.Sprite";

    lua_register(L, "nativeAssert", lua_nativeAssert);
    lua_register(L, "nativeThrow", lua_nativeThrow);
    return 1;
}

} // namespace lyra::test
