#include "scripting/lua-bindings/auto/lua_binding_frame.h"

#include "base/Ref.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

// How an object finds a function of its class.
//
// tolua++'s index event is a native function: every method call on an object first calls it,
// and it reads the peer table, then the class tables from the object's own class upwards,
// one level after the other, through the Lua C API. Calling a native index event costs about
// as much as the method call itself, and each level as much again.
//
// The generated classes answer without any function call. Each class table is its own
// __index, so that for an object without a peer table Lua itself reads the object's class
// table, then (its metatable being its base's class table) the base's, and so on: the real
// class tables, read raw, in the library's order, every time. Whatever the scripts write
// into a class table, by assignment or rawset, at any level, is therefore what the next
// lookup finds, with nothing to keep up to date, and a level costs one internal table read
// (compiled into the trace when the JIT is on) instead of a round of C API calls.
//
// Peer tables (tolua.setpeer, or the fields a script stores on an object) must come first,
// and Lua does not look at them by itself. An object that has one therefore carries a second
// metatable of its class, made beside the class table: the same type for tolua++ (the same
// name in the registry, the same bases in "tolua_super") and for the receiver check, whose
// metatable is the class table itself and whose index event reads the peer first and then
// the class tables as above. The object's metatable follows its peer wherever the peer
// changes: tolua.setpeer, a field stored on the object (the library's __newindex makes the
// peer), a push that refines the object's class, and its death (the peer is dropped). (An
// environment set with debug.setfenv is not followed until one of these happens.)
//
// What the library's index event did beyond that stays with it: keys that are not strings,
// or strings that read as numbers (its numeric path), on objects with a peer. The generated
// classes declare no variables (".get"), so there are no getters to call on the way.

namespace lyra_binding_detail {

ReceiverAnswer g_receiverMemo[kReceiverMemoSize];

// Registry keys: class metatable -> set of native classes ({[&typeid] = true}); class table ->
// its peer metatable; peer metatable -> its class table.
char g_classMarksKey;
char g_peerMetatableKey;
char g_plainMetatableKey;

void pushRegistryTable(lua_State* L, char* key)
{
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, key);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

void pushClassMarks(lua_State* L)
{
    pushRegistryTable(L, &g_classMarksKey);
}

// Whether the string key at index could be read as a number: the library's index event then
// takes its numeric path. Function names start with a letter or an underscore; only those
// that may begin "inf" or "nan" need the scan.
bool keyReadsAsNumber(lua_State* L, int index)
{
    const char* text = lua_tostring(L, index);
    const char c = text[0];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (letter && c != 'i' && c != 'I' && c != 'n' && c != 'N') {
        return false;
    }
    return lua_isnumber(L, index) != 0;
}

// The index event of the peer metatables. Upvalue 1: the library's index event; upvalue 2:
// the class table.
int peerIndex(lua_State* L)
{
    lua_settop(L, 2);
    if (lua_type(L, 1) != LUA_TUSERDATA || lua_type(L, 2) != LUA_TSTRING || keyReadsAsNumber(L, 2)) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_call(L, 2, 1);
        return 1;
    }
    lua_getfenv(L, 1);
    if (!lua_rawequal(L, 3, LUA_REGISTRYINDEX)) {
        // Read as the library reads it: with the peer's own metamethods.
        lua_pushvalue(L, 2);
        lua_gettable(L, 3);
        if (!lua_isnil(L, -1)) {
            return 1;
        }
    }
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushvalue(L, 2);
    lua_gettable(L, 3);
    return 1;
}

} // namespace lyra_binding_detail

void lyra_binding_match_peer(lua_State* L, int index)
{
    using namespace lyra_binding_detail;
    if (lua_type(L, index) != LUA_TUSERDATA) {
        return;
    }
    const int top = lua_gettop(L);
    if (index < 0) {
        index = top + 1 + index;
    }
    lua_getfenv(L, index);
    const bool hasPeer = !lua_rawequal(L, -1, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    if (lua_getmetatable(L, index)) {
        pushRegistryTable(L, hasPeer ? &g_peerMetatableKey : &g_plainMetatableKey);
        lua_pushvalue(L, -2);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_setmetatable(L, index);
        }
    }
    lua_settop(L, top);
}

namespace lyra_binding_detail {

// The __newindex event of the generated class tables, run for a new key stored on an object
// of the class or on the class table of a class below it.
//
// On an object: the library's (upvalue 1), which stores the field in the object's peer
// table, making one if needed; the object then takes its class's peer metatable.
//
// On a class table: the class variable's setter when the table declares one (".set"), else
// the value stored raw. (The library's event hands such a store on to the __newindex of the
// class table's metatable's metatable with the same table, which for any class below another
// one comes back to the same event without end: scripts could not add a function to a class
// table by assignment.)
int classNewIndex(lua_State* L)
{
    lua_settop(L, 3);
    if (lua_type(L, 1) == LUA_TTABLE) {
        lua_pushstring(L, ".set");
        lua_rawget(L, 1);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_iscfunction(L, -1)) {
                lua_pushvalue(L, 1);
                lua_pushvalue(L, 3);
                lua_call(L, 2, 0);
                return 0;
            }
        }
        lua_settop(L, 3);
        lua_rawset(L, 1);
        return 0;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_call(L, 3, 0);
    lyra_binding_match_peer(L, 1);
    return 0;
}

// tolua.setpeer: the library's (upvalue 1), after which the object's metatable follows.
int setPeer(lua_State* L)
{
    const int count = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, i);
    }
    lua_call(L, count, 0);
    lyra_binding_match_peer(L, 1);
    return 0;
}

void installSetPeer(lua_State* L)
{
    lua_getglobal(L, "tolua");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "setpeer");
        if (lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != setPeer) {
            lua_pushcclosure(L, setPeer, 1);
            lua_setfield(L, -2, "setpeer");
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// Makes the class table on top of the stack its own index and gives it its peer metatable;
// wraps its __newindex. The stack is left as it was.
void installClassEvents(lua_State* L, const char* luaType)
{
    const int metatable = lua_gettop(L);
    lua_pushstring(L, "__index");
    lua_rawget(L, metatable);
    if (!lua_iscfunction(L, -1)) {
        // Not the library's class events (or already done): left alone.
        lua_settop(L, metatable);
        return;
    }
    const int libraryIndex = lua_gettop(L);

    // The peer metatable: the class's events and internal entries (the library reads its
    // userdata cache from an object's metatable), its own index event, and the class table as
    // its metatable, so that it reads like the class table too.
    lua_newtable(L);
    const int peer = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, metatable) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            const char* key = lua_tostring(L, -2);
            if ((key[0] == '_' && key[1] == '_') || key[0] == '.' || std::strcmp(key, TOLUA_UBOX) == 0) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, peer);
                continue;
            }
        }
        lua_pop(L, 1);
    }
    lua_pushstring(L, "__index");
    lua_pushvalue(L, libraryIndex);
    lua_pushvalue(L, metatable);
    lua_pushcclosure(L, peerIndex, 2);
    lua_rawset(L, peer);
    lua_pushvalue(L, metatable);
    lua_setmetatable(L, peer);

    // The same type for tolua++: its name, and its bases.
    lua_pushvalue(L, peer);
    lua_pushstring(L, luaType);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushstring(L, "tolua_super");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, peer);
        lua_pushvalue(L, metatable);
        lua_rawget(L, -3);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    // The same type for the receiver check.
    pushClassMarks(L);
    lua_pushvalue(L, peer);
    lua_pushvalue(L, metatable);
    lua_rawget(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    pushRegistryTable(L, &g_peerMetatableKey);
    lua_pushvalue(L, metatable);
    lua_pushvalue(L, peer);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    pushRegistryTable(L, &g_plainMetatableKey);
    lua_pushvalue(L, peer);
    lua_pushvalue(L, metatable);
    lua_rawset(L, -3);
    lua_pop(L, 1);

    // Both tables follow the objects' peers when the library stores a field.
    lua_pushstring(L, "__newindex");
    lua_rawget(L, metatable);
    if (lua_iscfunction(L, -1)) {
        lua_pushcclosure(L, classNewIndex, 1);
        lua_pushstring(L, "__newindex");
        lua_pushvalue(L, -2);
        lua_rawset(L, metatable);
        lua_pushstring(L, "__newindex");
        lua_insert(L, -2);
        lua_rawset(L, peer);
    } else {
        lua_pop(L, 1);
    }

    lua_pushstring(L, "__index");
    lua_pushvalue(L, metatable);
    lua_rawset(L, metatable);
    lua_settop(L, metatable);
}

const void* typeKey(const std::type_info& native)
{
    return static_cast<const void*>(&native);
}

bool receiverMatches(lua_State* L, const void* metatable, const char* luaType, const std::type_info& native)
{
    const int top = lua_gettop(L);
    bool known = false;
    bool matches = false;
    if (lua_getmetatable(L, 1)) {
        lua_pushlightuserdata(L, &g_classMarksKey);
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
    ReceiverAnswer& answer = g_receiverMemo[receiverSlot(metatable, native)];
    answer.metatable = metatable;
    answer.native = &native;
    answer.matches = matches;
    return matches;
}

} // namespace lyra_binding_detail

void lyra_binding_mark_class(lua_State* L, const char* luaType, const char* baseType,
                             const std::type_info& native, bool counted)
{
    using namespace lyra_binding_detail;
    for (ReceiverAnswer& answer : g_receiverMemo) {
        answer = ReceiverAnswer();
    }
    pushClassMarks(L);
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
    if (counted) {
        lua_pushlightuserdata(L, const_cast<void*>(typeKey(typeid(lyra::Ref))));
        lua_pushboolean(L, 1);
        lua_rawset(L, own);
        // tolua++'s own test (luaval_to_object) reads its table of bases; the class tables
        // that Lua looks functions up in stay as registered.
        lua_pushstring(L, "tolua_super");
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1)) {
            luaL_getmetatable(L, luaType);
            lua_rawget(L, -2);
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                lua_newtable(L);
                luaL_getmetatable(L, luaType);
                lua_pushvalue(L, -2);
                lua_rawset(L, -4);
            }
            lua_pushstring(L, "ly.Ref");
            lua_pushboolean(L, 1);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    luaL_getmetatable(L, luaType);
    lua_pushvalue(L, own);
    lua_rawset(L, marks);
    lua_settop(L, marks - 1);
    luaL_getmetatable(L, luaType);
    if (lua_istable(L, -1)) {
        installClassEvents(L, luaType);
    }
    lua_pop(L, 1);
    installSetPeer(L);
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
        lyra_binding_detail::pushRegistryTable(L, &lyra_binding_detail::g_plainMetatableKey);
        const int plain = lua_gettop(L);
        // Objects that Lua owns (made by the class's "new", registered for collection) are not
        // the destroyed singleton: they keep their value, and their collector still frees them.
        lua_pushstring(L, "tolua_gc");
        lua_rawget(L, LUA_REGISTRYINDEX);
        const int owned = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, ubox) != 0) {
            bool luaOwned = false;
            if (lua_type(L, -1) == LUA_TUSERDATA && lua_istable(L, owned)) {
                lua_pushlightuserdata(L, *static_cast<void**>(lua_touserdata(L, -1)));
                lua_rawget(L, owned);
                luaOwned = !lua_isnil(L, -1);
                lua_pop(L, 1);
            }
            if (!luaOwned && lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1)) {
                // The class table, or the class's peer metatable.
                bool ofClass = lua_rawequal(L, -1, metatable) != 0;
                if (!ofClass) {
                    lua_rawget(L, plain);
                    ofClass = lua_rawequal(L, -1, metatable) != 0;
                }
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

namespace {

// By object id, which is never reused: an entry a dying object left behind (no engine was
// installed to report its end) can never be taken for another object's. Never destroyed:
// objects die during the process's exit too.
std::unordered_map<uint32_t, unsigned int>& scriptReferences()
{
    static auto* references = new std::unordered_map<uint32_t, unsigned int>();
    return *references;
}

} // namespace

void lyra_binding_script_reference_taken(lyra::Ref* object)
{
    if (object != nullptr) {
        ++scriptReferences()[object->_ID];
    }
}

bool lyra_binding_script_reference_given(lyra::Ref* object)
{
    if (object == nullptr) {
        return false;
    }
    auto& references = scriptReferences();
    const auto found = references.find(object->_ID);
    if (found == references.end()) {
        return false;
    }
    if (--found->second == 0) {
        references.erase(found);
    }
    return true;
}

void lyra_binding_script_references_forget(lyra::Ref* object)
{
    if (object != nullptr) {
        scriptReferences().erase(object->_ID);
    }
}

bool lyra_binding_function(lua_State* L, int lo, lyra::LuaFunctionRef* out)
{
    if (!lua_isfunction(L, lo)) {
        return false;
    }
    *out = lyra::LuaFunctionRef::fromStack(L, lo);
    return true;
}

lua_State* lyra_binding_function_state(const lyra::LuaFunctionRef& function)
{
    lyra::LuaEngine* engine = function.id() != 0 ? function.engine() : nullptr;
    return engine != nullptr && engine->getStack() != nullptr ? engine->getStack()->getState() : nullptr;
}

void lyra_binding_function_call(const lyra::LuaFunctionRef& function, lua_State* S, int count)
{
    lyra::LuaStack* stack = function.engine()->getStack();
    if (!stack->pushFunctionByHandler(function.id())) {
        lua_pop(S, count);
        return;
    }
    lua_insert(S, -(count + 1));
    stack->executeFunction(count);
}
