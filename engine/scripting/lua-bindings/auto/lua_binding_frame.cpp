#include "scripting/lua-bindings/auto/lua_binding_frame.h"

namespace {

// Registry key of the table: class metatable → set of native classes ({[&typeid] = true}).
char kClassMarks;

void pushMarks(lua_State* L)
{
    lua_pushlightuserdata(L, &kClassMarks);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, &kClassMarks);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

const void* typeKey(const std::type_info& native)
{
    return static_cast<const void*>(&native);
}

// Answers already found, by (metatable, native class). A class metatable lives as long as its
// state and its place in the class tree never changes, so an answer stays true until a
// registration starts (a new state may reuse the addresses of a closed one): every
// registration empties the memo.
struct Answer
{
    const void* metatable = nullptr;
    const std::type_info* native = nullptr;
    bool matches = false;
};
constexpr size_t kMemoSize = 256;
Answer g_memo[kMemoSize];

size_t memoSlot(const void* metatable, const std::type_info& native)
{
    const auto bits = reinterpret_cast<uintptr_t>(metatable) ^ (reinterpret_cast<uintptr_t>(&native) >> 4);
    return (bits ^ (bits >> 9)) % kMemoSize;
}

// The index event of the generated class metatables. It answers itself only where the
// library's class index would find the same value: an object without a peer table, a string
// key, found by raw lookup in the class tables from the object's own class upwards before any
// class with variables (".get"). Everything else goes to the library's own index event, kept
// as upvalue 1 (upvalue 2 is the text ".get").
int classIndex(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_type(L, 2) == LUA_TSTRING) {
        lua_getfenv(L, 1);
        const bool noPeer = lua_rawequal(L, -1, LUA_REGISTRYINDEX) != 0;
        lua_pop(L, 1);
        if (noPeer) {
            // Each class's metatable is pushed above the one before; the stack is reset after.
            lua_pushvalue(L, 1);
            while (lua_checkstack(L, 3) && lua_getmetatable(L, -1)) {
                lua_pushvalue(L, 2);
                lua_rawget(L, -2);
                if (!lua_isnil(L, -1)) {
                    return 1;
                }
                lua_pop(L, 1);
                lua_pushvalue(L, lua_upvalueindex(2));
                lua_rawget(L, -2);
                const bool variables = lua_istable(L, -1);
                lua_pop(L, 1);
                if (variables) {
                    break;
                }
            }
            lua_settop(L, 2);
        }
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

void installClassIndex(lua_State* L, const char* luaType)
{
    luaL_getmetatable(L, luaType);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushstring(L, "__index");
    lua_rawget(L, -2);
    if (lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != classIndex) {
        lua_pushstring(L, ".get");
        lua_pushcclosure(L, classIndex, 2);
        lua_pushstring(L, "__index");
        lua_insert(L, -2);
        lua_rawset(L, -3);
    } else {
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

} // namespace

void lyra_binding_mark_class(lua_State* L, const char* luaType, const char* baseType,
                             const std::type_info& native)
{
    for (Answer& answer : g_memo) {
        answer = Answer();
    }
    pushMarks(L);
    const int marks = lua_gettop(L);
    lua_newtable(L);
    const int own = lua_gettop(L);
    if (baseType != nullptr && baseType[0] != '\0') {
        luaL_getmetatable(L, baseType);
        lua_rawget(L, marks);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            while (lua_next(L, -2) != 0) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, own);
            }
        }
        lua_pop(L, 1);
    }
    lua_pushlightuserdata(L, const_cast<void*>(typeKey(native)));
    lua_pushboolean(L, 1);
    lua_rawset(L, own);
    luaL_getmetatable(L, luaType);
    lua_pushvalue(L, own);
    lua_rawset(L, marks);
    lua_settop(L, marks - 1);
    installClassIndex(L, luaType);
}

void* lyra_binding_receiver(lua_State* L, const char* luaType, const std::type_info& native)
{
    if (lua_type(L, 1) != LUA_TUSERDATA) {
        return nullptr;
    }
    if (!lua_getmetatable(L, 1)) {
        return nullptr;
    }
    const void* metatable = lua_topointer(L, -1);
    lua_pop(L, 1);
    Answer& answer = g_memo[memoSlot(metatable, native)];
    if (answer.metatable == metatable && answer.native == &native) {
        return answer.matches ? *static_cast<void**>(lua_touserdata(L, 1)) : nullptr;
    }
    const int top = lua_gettop(L);
    bool known = false;
    bool matches = false;
    if (lua_getmetatable(L, 1)) {
        lua_pushlightuserdata(L, &kClassMarks);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, -2);
            lua_rawget(L, -2);
            if (lua_istable(L, -1)) {
                known = true;
                lua_pushlightuserdata(L, const_cast<void*>(typeKey(native)));
                lua_rawget(L, -2);
                matches = lua_toboolean(L, -1) != 0;
            }
        }
    }
    lua_settop(L, top);
    if (!known) {
        tolua_Error error;
        matches = tolua_isusertype(L, 1, luaType, 0, &error) != 0;
    }
    answer.metatable = metatable;
    answer.native = &native;
    answer.matches = matches;
    return matches ? *static_cast<void**>(lua_touserdata(L, 1)) : nullptr;
}

void lyra_binding_forget_class(lua_State* L, const char* luaType)
{
    const int top = lua_gettop(L);
    luaL_getmetatable(L, luaType);
    const int metatable = lua_gettop(L);
    // The userdata cache of the class: shared along its hierarchy from its root class's
    // metatable, else the registry's.
    if (lua_istable(L, metatable)) {
        lua_pushstring(L, TOLUA_UBOX);
        lua_rawget(L, metatable);
    } else {
        lua_pushnil(L);
    }
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, TOLUA_UBOX);
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    if (lua_istable(L, metatable) && lua_istable(L, -1)) {
        const int ubox = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, ubox) != 0) {
            if (lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1)) {
                const bool ofClass = lua_rawequal(L, -1, metatable) != 0;
                lua_pop(L, 1);
                if (ofClass) {
                    *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
                    // Clearing the field being visited keeps the traversal valid.
                    lua_pushvalue(L, -2);
                    lua_pushnil(L);
                    lua_rawset(L, ubox);
                }
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
}
