/*
 * Keeps a table from class name to method name to callable, and runs its entries for scripts and
 * for native code. Both call paths look an entry up with find, which copies it out, and run the
 * copy with invoke, which turns a C++ exception into an error code. The script path also converts
 * its third argument to a dictionary before the call and the Result to Lua values after it.
 * Scripts receive two values: true and the answer, or false and a code. The table has no lock, and
 * luaopen_luaoc must run before scripts can reach the bridge.
 */
#include "scripting/lua-bindings/manual/LuaObjcBridge.h"

#include "base/Log.h"
#include "scripting/lua-bindings/manual/LuaBridge.h"

#include <lua.hpp>

#include <exception>
#include <map>
#include <utility>

namespace lyra {

namespace luaobjcbridge_detail {

// A default entry holds an empty callable, which find refuses with kNoSignature. Registering an
// empty Method therefore makes the name known but not callable.
struct Entry
{
    LuaObjcBridge::ArgumentKind kind = LuaObjcBridge::ArgumentKind::None;
    LuaObjcBridge::Method method;
};

using ClassTable = std::map<std::string, Entry>;

// The map is built on first use, so code that registers during static initialisation finds it
// ready whatever the order of the source files.
std::map<std::string, ClassTable>& registry()
{
    static std::map<std::string, ClassTable> classes;
    return classes;
}

// Whether any class knows the method name: on the device a selector of an unknown name does
// not exist, one of a known name exists whatever class it is asked of.
bool selectorExists(const std::string& methodName)
{
    for (const auto& entry : registry()) {
        if (entry.second.count(methodName)) {
            return true;
        }
    }
    return false;
}

// Looks the method up. 0 with a copy of the entry, or the bridge's code.
int find(const std::string& className, const std::string& methodName, LuaObjcBridge::ArgumentKind kind,
         Entry* found)
{
    auto cls = registry().find(className);
    if (cls == registry().end()) {
        return LuaObjcBridge::kClassNotFound;
    }
    // The order of the tests picks the code. If "showTip:" is registered for one class only,
    // asking another registered class for it gives -5, a name that no class has gives -3, and an
    // unregistered class gives -2.
    if (!selectorExists(methodName)) {
        return LuaObjcBridge::kMethodNotFound;
    }
    auto method = cls->second.find(methodName);
    if (method == cls->second.end() || method->second.kind != kind || !method->second.method) {
        return LuaObjcBridge::kNoSignature;
    }
    *found = method->second;
    return 0;
}

// Runs the method; a throwing method is logged and reported as kMethodThrew.
int invoke(const Entry& entry, const LuaObjcBridge::Arguments& arguments, LuaObjcBridge::Result* result)
{
    // An exception must not unwind through the Lua frames that called the bridge, so it ends here.
    // The result keeps its old content when the method throws.
    try {
        *result = entry.method(arguments);
    } catch (const std::exception& e) {
        log("EXCEPTION THROW: %s", e.what());
        return LuaObjcBridge::kMethodThrew;
    } catch (...) {
        log("EXCEPTION THROW: %s", "unknown exception");
        return LuaObjcBridge::kMethodThrew;
    }
    return 0;
}

int pushFailure(lua_State* L, int code)
{
    lua_pushboolean(L, 0);
    lua_pushinteger(L, code);
    return 2;
}

// The argument table as a dictionary. Keys are copied before they are read as text, so a
// number key is never converted in place under the traversal.
ValueMap tableToDictionary(lua_State* L, int index)
{
    // The index must be absolute, since the pushes below would shift what a negative one refers
    // to.
    ValueMap dictionary;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // The stack is now key, value, key copy, so the value is read at -2 from here on.
        lua_pushvalue(L, -2);
        size_t keyLength = 0;
        const char* key = (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
                              ? lua_tolstring(L, -1, &keyLength)
                              : nullptr;
        // Keys that are neither text nor numbers are skipped. The number key 1 becomes "1" and
        // shares its entry with a text key "1"; the one visited later wins.
        if (key) {
            const std::string name(key, keyLength);
            switch (lua_type(L, -2)) {
            case LUA_TNUMBER:
                // Numbers are held in single precision, so whole numbers are exact up to 16777216.
                dictionary[name] = Value(static_cast<float>(lua_tonumber(L, -2)));
                break;
            case LUA_TBOOLEAN:
                dictionary[name] = Value(lua_toboolean(L, -2) != 0);
                break;
            case LUA_TSTRING: {
                size_t length = 0;
                const char* text = lua_tolstring(L, -2, &length);
                dictionary[name] = Value(std::string(text, length));
                break;
            }
            case LUA_TFUNCTION:
                dictionary[name] = Value(LuaBridge::retainLuaFunction(L, -2));
                break;
            // Nested tables, userdata and other kinds leave no entry at all, not an empty one.
            default:
                break;
            }
        }
        // Drops the key copy and the value; the original key stays, because lua_next needs it to
        // find the following pair.
        lua_pop(L, 2);
    }
    return dictionary;
}

} // namespace luaobjcbridge_detail

void LuaObjcBridge::registerClassMethod(const std::string& className, const std::string& methodName,
                                        ArgumentKind kind, Method method)
{
    luaobjcbridge_detail::Entry entry;
    entry.kind = kind;
    entry.method = std::move(method);
    // The old method (and what it captured) goes after the table no longer holds it.
    luaobjcbridge_detail::Entry old;
    // Creates the class and the method slot when they are missing, so the first registration also
    // makes hasClass true.
    auto& slot = luaobjcbridge_detail::registry()[className][methodName];
    std::swap(old, slot);
    slot = std::move(entry);
}

void LuaObjcBridge::unregisterClass(const std::string& className)
{
    luaobjcbridge_detail::ClassTable gone;
    auto it = luaobjcbridge_detail::registry().find(className);
    if (it == luaobjcbridge_detail::registry().end()) {
        return;
    }
    // The methods are moved out first and destroyed on return, when the registry no longer lists
    // the class. A destructor of something they captured can thus use the registry again.
    gone.swap(it->second);
    luaobjcbridge_detail::registry().erase(it);
}

bool LuaObjcBridge::hasClass(const std::string& className)
{
    return luaobjcbridge_detail::registry().count(className) != 0;
}

// The name must already carry its colons, since none are added here as they are for scripts. The
// method's Result is dropped.
int LuaObjcBridge::callTwoTextMethod(const std::string& className, const std::string& methodName,
                                     const std::string& first, const std::string& second)
{
    luaobjcbridge_detail::Entry entry;
    const int code = luaobjcbridge_detail::find(className, methodName, ArgumentKind::TwoTexts, &entry);
    if (code != 0) {
        return code;
    }
    Arguments arguments;
    arguments.first = first;
    arguments.second = second;
    Result result;
    return luaobjcbridge_detail::invoke(entry, arguments, &result);
}

int LuaObjcBridge::luaopen_luaoc(lua_State* L)
{
    LuaBridge::s_luaState = L;
    lua_newtable(L);
    lua_pushstring(L, "callStaticMethod");
    lua_pushcfunction(L, LuaObjcBridge::callObjcStaticMethod);
    lua_rawset(L, -3);
    lua_setglobal(L, "LuaObjcBridge");
    return 0;
}

int LuaObjcBridge::callObjcStaticMethod(lua_State* L)
{
    // Exactly three arguments are needed, so a call without a table must still pass something,
    // such as nil. Numbers pass lua_isstring and are read as text.
    if (lua_gettop(L) != 3 || !lua_isstring(L, 1) || !lua_isstring(L, 2)) {
        return luaobjcbridge_detail::pushFailure(L, kInvalidArguments);
    }
    const char* classText = lua_tostring(L, 1);
    const char* methodText = lua_tostring(L, 2);
    if (!classText || !methodText) {
        return luaobjcbridge_detail::pushFailure(L, kInvalidArguments);
    }
    const std::string className = classText;
    const bool hasTable = lua_istable(L, 3);
    std::string methodName = methodText;
    // With a table, "showTip" is looked up as "showTip:" of kind Dictionary; with anything else,
    // as plain "showTip" without an argument.
    if (hasTable) {
        methodName += ":";
    }

    luaobjcbridge_detail::Entry entry;
    const int code = luaobjcbridge_detail::find(className, methodName,
                                                hasTable ? ArgumentKind::Dictionary : ArgumentKind::None, &entry);
    if (code != 0) {
        return luaobjcbridge_detail::pushFailure(L, code);
    }

    Arguments arguments;
    if (hasTable) {
        // Converted only after the lookup succeeded, so a failed call retains no Lua functions.
        arguments.dictionary = luaobjcbridge_detail::tableToDictionary(L, 3);
    }
    Result result;
    // The method may call into the scripts, which empties this call's stack: nothing on it is
    // read after this point.
    if (luaobjcbridge_detail::invoke(entry, arguments, &result) != 0) {
        return luaobjcbridge_detail::pushFailure(L, kMethodThrew);
    }

    // Each branch below pushes exactly one value on top of this flag, which makes the two results.
    lua_pushboolean(L, 1);
    switch (result.typeCode) {
    case 'v':
        lua_pushnil(L);
        break;
    case '@':
        pushValue(L, result.value);
        break;
    case 'c':
        lua_pushboolean(L, result.value.asBool() ? 1 : 0);
        break;
    case 'i':
        lua_pushinteger(L, result.value.asInt());
        break;
    case 'f':
        lua_pushnumber(L, result.value.asFloat());
        break;
    // The method did run, so the script still gets true, with nil as the answer.
    default: {
        const char type[2] = {result.typeCode, '\0'};
        log("not support return type = %s", type);
        lua_pushnil(L);
        break;
    }
    }
    return 2;
}

void LuaObjcBridge::pushValue(lua_State* L, const Value& value)
{
    switch (value.getType()) {
    case Value::Type::NONE:
        lua_pushnil(L);
        break;
    case Value::Type::BOOLEAN:
        lua_pushboolean(L, value.asBool() ? 1 : 0);
        break;
    case Value::Type::INTEGER:
        lua_pushinteger(L, value.asInt());
        break;
    case Value::Type::BYTE:
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
        lua_pushnumber(L, value.asFloat());
        break;
    case Value::Type::STRING: {
        const std::string text = value.asString();
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    case Value::Type::MAP:
        // Each round consumes its key and value, so one table remains on the stack however deep
        // the maps nest.
        lua_newtable(L);
        for (const auto& entry : value.asValueMap()) {
            lua_pushlstring(L, entry.first.data(), entry.first.size());
            pushValue(L, entry.second);
            lua_rawset(L, -3);
        }
        break;
    default: {
        const std::string text = value.getDescription();
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    }
}

} // namespace lyra
