#include "scripting/lua-bindings/manual/LuaStack.h"

#include "base/Log.h"
#include "base/LyArray.h"
#include "base/LyBool.h"
#include "base/LyDouble.h"
#include "base/LyString.h"
#include "platform/LYFileLog.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaRegistrars.h"
#include "scripting/lua-bindings/manual/Lua_loader.h"
#include "scripting/lua-bindings/manual/lua_extensions.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <cstring>
#include <string>
#include <vector>

namespace lyra {

namespace {

constexpr const char* kMessageHandler = "__G__TRACKBACK__";
constexpr const char* kAssertFormat = "ASSERT FAILED ON LUA EXECUTE: %s";
// Only objects of this class tree may be taken out of a userdata as a Ref.
constexpr const char* kStackRefLuaType = "ly.Ref";
constexpr int kLoaderSlot = 2;

// False while the collector stands paused: stopped by the scripts, or running a finalizer.
bool collectorRunning(lua_State* L)
{
    return lua_gc(L, LUA_GCISRUNNING, 0) != 0;
}

// A number (or numeric string) as the int reader gives it, a boolean as 1 or 0, else 0.
int resultToInt(lua_State* L, int index)
{
    int result = 0;
    if (luaval_to_int32(L, index, &result)) {
        return result;
    }
    return lua_isboolean(L, index) ? lua_toboolean(L, index) : 0;
}

char* copyBytes(const char* bytes, int length)
{
    char* copy = new char[length];
    std::memcpy(copy, bytes, static_cast<size_t>(length));
    return copy;
}

// An engine assertion met during a script call must not unwind through the engine code that
// met it: a factory between its `new` and its `delete`, a reader holding what it has read so
// far. So the assertion is only recorded, with the depth of the C function the scripts called
// (every one runs through callFromScript), the engine code carries on to its failure value,
// and the error is raised once that function has returned, where nothing but the scripts' own
// frames is left to unwind. Main thread only, as every Lua state of the engine.
int s_scriptCallDepth = 0;

struct PendingAssertion
{
    int depth;
    std::string message;
};
// Innermost last; at most one per depth (the first assertion of a call is its error).
std::vector<PendingAssertion> s_pendingAssertions;

// Forgets what was recorded at depth or deeper: calls unwound by another error before they
// could raise it.
void dropPendingFrom(int depth)
{
    while (!s_pendingAssertions.empty() && s_pendingAssertions.back().depth >= depth) {
        s_pendingAssertions.pop_back();
    }
}

// The error-log entries of assertions met during script calls, innermost last, with the depth
// of the C function the scripts called. Writing an entry tells the log's listeners, and they
// run scripts (the game host asks the scripts for their call stack): that waits until the
// engine call that met the assertion has returned, so that no script can take apart what the
// call is still working on.
struct PendingLogEntry
{
    int depth;
    std::string message;
};
std::vector<PendingLogEntry> s_pendingLog;
// While the log's listeners are told of an entry: an entry made meanwhile is written at once,
// and not told (LYFileLog tells nobody of it), as the listeners would fail on it again.
bool s_tellingLog = false;

// A handler called from native code empties the whole Lua stack of the state when it is done:
// the frame of the C function that is returning (its arguments, its results) is kept aside
// meanwhile, in the registry, and put back.
class KeptFrame
{
public:
    explicit KeptFrame(lua_State* L) : _L(L), _count(lua_gettop(L))
    {
        lua_createtable(L, _count, 0);
        lua_insert(L, 1);
        for (int i = _count; i >= 1; --i) {
            lua_rawseti(L, 1, i);
        }
        _ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~KeptFrame()
    {
        lua_settop(_L, 0);
        lua_checkstack(_L, _count + 1);
        lua_rawgeti(_L, LUA_REGISTRYINDEX, _ref);
        luaL_unref(_L, LUA_REGISTRYINDEX, _ref);
        for (int i = 1; i <= _count; ++i) {
            lua_rawgeti(_L, 1, i);
        }
        lua_remove(_L, 1);
    }
    KeptFrame(const KeptFrame&) = delete;
    KeptFrame& operator=(const KeptFrame&) = delete;

private:
    lua_State* _L;
    int _count;
    int _ref = LUA_NOREF;
};

// Writes the entries of the calls at depth or deeper, all of which have returned (or been
// unwound), in the order they were met, telling the log's listeners of each.
void writeLogEntriesFrom(lua_State* L, int depth)
{
    if (s_pendingLog.empty() || s_tellingLog) {
        return;
    }
    std::vector<std::string> due;
    std::vector<PendingLogEntry> kept;
    for (PendingLogEntry& entry : s_pendingLog) {
        if (entry.depth >= depth) {
            due.push_back(std::move(entry.message));
        } else {
            kept.push_back(std::move(entry));
        }
    }
    if (due.empty()) {
        return;
    }
    s_pendingLog.swap(kept);
    KeptFrame frame(L);
    s_tellingLog = true;
    struct Told
    {
        ~Told() { s_tellingLog = false; }
    } told;
    for (const std::string& message : due) {
        LYFileLog(message.c_str(), nullptr);
    }
}

// Logs the entry of an assertion met during a script call: at once while the log's listeners
// are being told of another, else once the C function the scripts called has returned.
void logOnceReturned(const char* message)
{
    if (s_tellingLog || s_scriptCallDepth == 0) {
        LYFileLog(message, nullptr);
        return;
    }
    s_pendingLog.push_back(PendingLogEntry{s_scriptCallDepth, message ? message : ""});
}

struct ScriptCallDepth
{
    int saved;
    explicit ScriptCallDepth(int depth) : saved(s_scriptCallDepth) { s_scriptCallDepth = depth; }
    ~ScriptCallDepth() { s_scriptCallDepth = saved; }
    ScriptCallDepth(const ScriptCallDepth&) = delete;
    ScriptCallDepth& operator=(const ScriptCallDepth&) = delete;
};

// LuaJIT calls every C function through this (LUAJIT_MODE_WRAPCFUNC): bindings, metamethods,
// loaders and closures alike.
int callFromScript(lua_State* L, lua_CFunction function)
{
    const int depth = s_scriptCallDepth + 1;
    dropPendingFrom(depth);
    int results = 0;
    {
        ScriptCallDepth scope(depth);
        results = function(L);
        // The engine call has returned: what the log asks of the scripts is done now. An
        // assertion met while doing it is one more of this call's.
        if (!s_pendingLog.empty() && s_pendingLog.back().depth >= depth) {
            writeLogEntriesFrom(L, depth);
        }
    }
    if (s_pendingAssertions.empty() || s_pendingAssertions.back().depth != depth) {
        return results;
    }
    {
        // Pushed, and the C++ text gone, before anything unwinds.
        const std::string message = std::move(s_pendingAssertions.back().message);
        s_pendingAssertions.pop_back();
        lua_pushfstring(L, kAssertFormat, message.c_str());
    }
    return lua_error(L);
}

} // namespace

LuaStack* LuaStack::create()
{
    LuaStack* stack = new LuaStack();
    stack->init();
    stack->autorelease();
    return stack;
}

LuaStack::LuaStack()
    : _state(nullptr), _callFromLua(0), _xxteaEnabled(false), _xxteaKey(nullptr), _xxteaKeyLen(0),
      _xxteaSign(nullptr), _xxteaSignLen(0)
{
}

LuaStack::~LuaStack()
{
    if (_state) {
        lua_close(_state);
        _state = nullptr;
    }
    // The copies belong to the stack; nothing else would ever free them.
    cleanupXXTEAKeyAndSign();
}

bool LuaStack::init()
{
    static const luaL_Reg global_functions[] = {
        {"print", lua_print},
        {nullptr, nullptr},
    };

    _state = luaL_newstate();
    lua_pushlightuserdata(_state, reinterpret_cast<void*>(&callFromScript));
    luaJIT_setmode(_state, -1, LUAJIT_MODE_WRAPCFUNC | LUAJIT_MODE_ON);
    lua_pop(_state, 1);
    luaL_openlibs(_state);
    toluafix_open(_state);

    // Leaves the global table on the stack: the registrars open their modules in it.
    luaL_register(_state, "_G", global_functions);

    luaopen_lua_extensions(_state);
    g_luaType.clear();
    runLuaRegistrars(_state);

    addLuaLoader(lyra_lua_loader);
    // After every searcher, so that a module is said missing only when none found it.
    lua_getglobal(_state, "package");
    lua_getfield(_state, -1, "loaders");
    if (lua_istable(_state, -1)) {
        const int end = static_cast<int>(lua_objlen(_state, -1)) + 1;
        lua_pushcfunction(_state, lyra_lua_missing_loader);
        lua_rawseti(_state, -2, end);
    }
    lua_pop(_state, 2);
    lua_settop(_state, 0);
    return true;
}

void LuaStack::addSearchPath(const char* path)
{
    lua_getglobal(_state, "package");
    lua_getfield(_state, -1, "path");
    const char* current = lua_tostring(_state, -1);
    lua_pushfstring(_state, "%s;%s/?.lua", current ? current : "", path ? path : "");
    lua_setfield(_state, -3, "path");
    lua_pop(_state, 2);
}

void LuaStack::addLuaLoader(lua_CFunction func)
{
    if (func == nullptr) {
        return;
    }
    lua_getglobal(_state, "package");
    lua_getfield(_state, -1, "loaders");
    if (lua_istable(_state, -1)) {
        for (int i = static_cast<int>(lua_objlen(_state, -1)) + 1; i > kLoaderSlot; --i) {
            lua_rawgeti(_state, -1, i - 1);
            lua_rawseti(_state, -2, i);
        }
        lua_pushcfunction(_state, func);
        lua_rawseti(_state, -2, kLoaderSlot);
    }
    lua_pop(_state, 2);
}

int LuaStack::reload(const char* moduleFileName)
{
    if (moduleFileName == nullptr || moduleFileName[0] == '\0') {
        return 1;
    }
    lua_getglobal(_state, "package");
    lua_getfield(_state, -1, "loaded");
    lua_getfield(_state, -1, moduleFileName);
    if (!lua_isnil(_state, -1)) {
        lua_pushstring(_state, moduleFileName);
        lua_pushnil(_state);
        lua_rawset(_state, -4);
    }
    lua_pop(_state, 3);

    std::string code = "require '";
    code += moduleFileName;
    code += "'";
    return executeString(code.c_str());
}

void LuaStack::removeScriptObjectByObject(Ref* object)
{
    if (object) {
        toluafix_remove_lyobject_by_refid(_state, object->_luaID);
    }
}

void LuaStack::removeScriptHandler(int handler)
{
    toluafix_remove_function_by_refid(_state, handler);
}

int LuaStack::reallocateScriptHandler(int handler)
{
    if (!pushFunctionByHandler(handler)) {
        return -1;
    }
    return toluafix_ref_function(_state, lua_gettop(_state), 0);
}

int LuaStack::executeString(const char* codes)
{
    if (codes == nullptr || luaL_loadstring(_state, codes) != 0) {
        if (codes) {
            lua_pop(_state, 1);
        }
        return 0;
    }
    return executeFunction(0);
}

int LuaStack::executeScriptFile(const char* filename)
{
    std::string code = "require \"";
    code += filename ? filename : "";
    code += "\"";
    return executeString(code.c_str());
}

int LuaStack::executeGlobalFunction(const char* functionName)
{
    lua_getglobal(_state, functionName ? functionName : "");
    if (!lua_isfunction(_state, -1)) {
        lua_pop(_state, 1);
        return 0;
    }
    return executeFunction(0);
}

void LuaStack::clean()
{
    lua_settop(_state, 0);
}

void LuaStack::pushInt(int intValue)
{
    lua_pushinteger(_state, intValue);
}

void LuaStack::pushFloat(float floatValue)
{
    lua_pushnumber(_state, floatValue);
}

void LuaStack::pushLong(long longValue)
{
    lua_pushnumber(_state, static_cast<lua_Number>(longValue));
}

void LuaStack::pushBoolean(bool boolValue)
{
    lua_pushboolean(_state, boolValue);
}

void LuaStack::pushString(const char* stringValue)
{
    if (stringValue == nullptr) {
        lua_pushnil(_state);
    } else {
        lua_pushstring(_state, stringValue);
    }
}

void LuaStack::pushString(const char* stringValue, int length)
{
    if (stringValue == nullptr || length < 0) {
        lua_pushnil(_state);
    } else {
        lua_pushlstring(_state, stringValue, static_cast<size_t>(length));
    }
}

void LuaStack::pushNil()
{
    lua_pushnil(_state);
}

void LuaStack::pushObject(Ref* objectValue, const char* typeName)
{
    object_to_luaval(_state, typeName, objectValue);
}

void LuaStack::pushLuaValue(const LuaValue& value)
{
    switch (value.getType()) {
    case LuaValueTypeInt:
        pushInt(value.getIntValue());
        break;
    case LuaValueTypeFloat:
        pushFloat(value.getFloatValue());
        break;
    case LuaValueTypeBoolean:
        pushBoolean(value.getBooleanValue());
        break;
    case LuaValueTypeString:
        lua_pushlstring(_state, value.getStringValue().data(), value.getStringValue().size());
        break;
    case LuaValueTypeDict:
        pushLuaValueDict(value.getDictValue());
        break;
    case LuaValueTypeArray:
        pushLuaValueArray(value.getArrayValue());
        break;
    case LuaValueTypeObject:
        pushObject(value.getObject(), value.getObjectTypename().c_str());
        break;
    default:
        lua_pushnil(_state);
        break;
    }
}

void LuaStack::pushLuaValueDict(const LuaValueDict& dict)
{
    luaL_checkstack(_state, 3, "value too deep");
    lua_newtable(_state);
    for (const auto& entry : dict) {
        lua_pushlstring(_state, entry.first.data(), entry.first.size());
        pushLuaValue(entry.second);
        lua_rawset(_state, -3);
    }
}

void LuaStack::pushLuaValueArray(const LuaValueArray& array)
{
    luaL_checkstack(_state, 3, "value too deep");
    lua_newtable(_state);
    int index = 1;
    for (const auto& element : array) {
        lua_pushnumber(_state, index++);
        pushLuaValue(element);
        lua_rawset(_state, -3);
    }
}

void LuaStack::pushByteArray(const unsigned char* bytes, size_t length)
{
    luaL_checkstack(_state, 3, "value too deep");
    // The array part is sized at once, up to the 64 Mi entries of the largest answer the HTTP
    // client takes (LuaJIT refuses a larger size outright); beyond that it grows as it goes.
    constexpr size_t kLargestSized = size_t{1} << 26;
    lua_createtable(_state, static_cast<int>(length < kLargestSized ? length : kLargestSized), 0);
    for (size_t i = 0; bytes && i < length; ++i) {
        lua_pushinteger(_state, bytes[i]);
        lua_rawseti(_state, -2, static_cast<int>(i + 1));
    }
}

bool LuaStack::pushFunctionByHandler(int handler)
{
    toluafix_get_function_by_refid(_state, handler);
    if (!lua_isfunction(_state, -1)) {
        lua_pop(_state, 1);
        return false;
    }
    return true;
}

namespace luastack_detail {

LuaStack::ErrorObserver& errorObserver()
{
    static LuaStack::ErrorObserver observer;
    return observer;
}

// How many scripts' message handlers are running now. An error raised by an engine call one of
// them makes (a node it adds whose handler fails) is not handed to the scripts' handler again:
// that handler would make the same calls and raise the same error, without end.
int& scriptsHandlerDepth()
{
    static int depth = 0;
    return depth;
}

// The error value at index as text: a string as it is, anything else described.
std::string errorText(lua_State* L, int index)
{
    if (const char* text = lua_tostring(L, index)) {
        return text;
    }
    return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}

// Tells the observer (when there is one) of an error raised where L now stands, with the
// place and the traceback from there.
void tellObserver(lua_State* L, const std::string& message)
{
    // A copy: the observer may replace itself.
    const LuaStack::ErrorObserver observer = errorObserver();
    if (!observer) {
        return;
    }
    std::string where;
    lua_Debug frame;
    for (int level = 1; lua_getstack(L, level, &frame); ++level) {
        if (lua_getinfo(L, "Sl", &frame) && frame.currentline > 0) {
            where = std::string(frame.short_src) + ":" + std::to_string(frame.currentline);
            break;
        }
    }
    luaL_traceback(L, L, message.c_str(), 1);
    std::string traceback = lua_tostring(L, -1) ? lua_tostring(L, -1) : message;
    lua_pop(L, 1);
    observer(message, where, traceback);
}

// The message handler of a protected call from native code: upvalue 1 is the scripts' handler
// (or nil). Runs where the error was raised, so the stack still shows how it got there.
int observingMessageHandler(lua_State* L)
{
    tellObserver(L, errorText(L, 1));
    if (lua_isfunction(L, lua_upvalueindex(1))) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushvalue(L, 1);
        ++scriptsHandlerDepth();
        // Lua runs no message handler for an error raised while one runs: the handler's own
        // error comes back as it is.
        const int status = lua_pcall(L, 1, 1, 0);
        --scriptsHandlerDepth();
        if (status != 0) {
            // Told once, beside the error the handler was given, and taken no further: raised
            // again it would come back to the handler, which would fail on it again, each time
            // on a longer message, without end. The call fails with the error it raised.
            tellObserver(L, std::string(kMessageHandler) + " raised an error of its own: " + errorText(L, -1) +
                                " (while handling: " + errorText(L, 1) + ")");
            lua_pushvalue(L, 1);
        }
        return 1;
    }
    lua_pushvalue(L, 1);
    return 1;
}

} // namespace luastack_detail

void LuaStack::setErrorObserver(ErrorObserver observer)
{
    luastack_detail::errorObserver() = std::move(observer);
}

namespace luastack_detail {

LuaStack::EngineMessageObserver& engineMessageObserver()
{
    static LuaStack::EngineMessageObserver observer;
    return observer;
}

} // namespace luastack_detail

void LuaStack::setEngineMessageObserver(EngineMessageObserver observer)
{
    luastack_detail::engineMessageObserver() = std::move(observer);
}

void LuaStack::reportEngineMessage(lua_State* L, const std::string& message)
{
    if (L == nullptr || !luastack_detail::engineMessageObserver()) {
        return;
    }
    lua_Debug frame;
    if (!lua_getstack(L, 0, &frame)) {
        return;
    }
    const std::string where = scriptPlace(L);
    // A copy: the observer may replace itself.
    const EngineMessageObserver observer = luastack_detail::engineMessageObserver();
    observer(message, where);
}

std::string LuaStack::scriptPlace(lua_State* L)
{
    if (L == nullptr) {
        return std::string();
    }
    // The binding that logged is a C function at level 0; the script is the first frame
    // with a line.
    lua_Debug frame;
    for (int level = 0; lua_getstack(L, level, &frame); ++level) {
        if (lua_getinfo(L, "Sl", &frame) && frame.currentline > 0) {
            return std::string(frame.short_src) + ":" + std::to_string(frame.currentline);
        }
    }
    return std::string();
}

bool LuaStack::hasErrorObserver()
{
    return static_cast<bool>(luastack_detail::errorObserver());
}

int LuaStack::pushMessageHandler(lua_State* L, bool useScriptsHandler)
{
    if (luastack_detail::scriptsHandlerDepth() > 0) {
        useScriptsHandler = false;
    }
    if (useScriptsHandler) {
        lua_getglobal(L, kMessageHandler);
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            useScriptsHandler = false;
        }
    }
    if (!useScriptsHandler) {
        if (!hasErrorObserver()) {
            return 0;
        }
        lua_pushnil(L);
    }
    lua_pushcclosure(L, luastack_detail::observingMessageHandler, 1);
    return lua_gettop(L);
}

int LuaStack::protectedCall(int functionIndex, int numArgs, int numResults)
{
    return boundedCall(functionIndex, numArgs, numResults, true, true);
}

int LuaStack::hostCall(int functionIndex, int numArgs, int numResults, bool useScriptsHandler)
{
    return boundedCall(functionIndex, numArgs, numResults, useScriptsHandler, false);
}

int LuaStack::boundedCall(int functionIndex, int numArgs, int numResults, bool useScriptsHandler, bool scriptCall)
{
    if (_nestedCalls >= kMaxNestedCalls) {
        const std::string message = "Lua functions called from the engine nest more than " +
                                    std::to_string(kMaxNestedCalls) +
                                    " levels deep: the call is refused (a function calling itself through the engine?)";
        const std::string where = scriptPlace(_state);
        log("lua: %s%s%s", where.c_str(), where.empty() ? "" : ": ", message.c_str());
        reportEngineMessage(_state, message);
        // As a failed call leaves it: the error value where the function was.
        lua_settop(_state, functionIndex - 1);
        lua_pushstring(_state, message.c_str());
        return LUA_ERRRUN;
    }
    int messageHandler = 0;
    // Calling what is no function is the caller's mistake, not an error of the scripts.
    if (lua_isfunction(_state, functionIndex) && pushMessageHandler(_state, useScriptsHandler) != 0) {
        lua_insert(_state, functionIndex);
        messageHandler = functionIndex;
    }

    ++_nestedCalls;
    // The host's call behaves as it does at start-up wherever it is made, inside a script
    // call too: no assertion under it becomes an error, so it always gets the function's
    // answer or its failure value.
    const int scriptCalls = _callFromLua;
    _callFromLua = scriptCall ? scriptCalls + 1 : 0;
    const bool collectorRan = _collectorRanAtCall;
    _collectorRanAtCall = collectorRunning(_state);
    const int depth = s_scriptCallDepth;
    const int error = lua_pcall(_state, numArgs, numResults, messageHandler);
    // An error may have left C functions of the call without their epilogue.
    s_scriptCallDepth = depth;
    dropPendingFrom(depth + 1);
    _collectorRanAtCall = collectorRan;
    _callFromLua = scriptCalls;
    --_nestedCalls;

    // The handler sits below the results (or the error value), where it was inserted.
    if (messageHandler) {
        lua_remove(_state, messageHandler);
    }
    // Entries of calls that an error unwound before they returned: told here when no C
    // function of the scripts is under way, else when the one under way returns.
    if (depth == 0) {
        writeLogEntriesFrom(_state, 1);
    }
    return error;
}

int LuaStack::executeFunction(int numArgs)
{
    const int functionIndex = -(numArgs + 1);
    if (!lua_isfunction(_state, functionIndex)) {
        lua_pop(_state, numArgs + 1);
        return 0;
    }
    const int error = protectedCall(lua_gettop(_state) + functionIndex + 1, numArgs, 1);
    // The single result or the error value goes either way.
    const int result = error == 0 ? resultToInt(_state, -1) : 0;
    lua_pop(_state, 1);
    return result;
}

int LuaStack::executeFunctionByHandler(int handler, int numArgs)
{
    int result = 0;
    if (pushFunctionByHandler(handler)) {
        if (numArgs > 0) {
            lua_insert(_state, -(numArgs + 1));
        }
        result = executeFunction(numArgs);
    }
    lua_settop(_state, 0);
    return result;
}

int LuaStack::executeFunctionReturnArray(int handler, int numArgs, int numResults, __Array& resultArray)
{
    // The caller's part of the stack, below the arguments: what is left when we are done.
    const int top = lua_gettop(_state) - (numArgs > 0 ? numArgs : 0);
    if (!pushFunctionByHandler(handler)) {
        lua_settop(_state, top);
        return 1;
    }
    if (numArgs > 0) {
        lua_insert(_state, -(numArgs + 1));
    }
    const int functionIndex = top + 1;
    if (!lua_isfunction(_state, functionIndex)) {
        lua_settop(_state, top);
        return 0;
    }
    if (protectedCall(functionIndex, numArgs, numResults) != 0 || numResults <= 0) {
        lua_settop(_state, top);
        return 0;
    }

    for (int i = 0; i < numResults; ++i) {
        Ref* element = nullptr;
        switch (lua_type(_state, -1)) {
        case LUA_TBOOLEAN:
            element = __Bool::create(lua_toboolean(_state, -1) != 0);
            break;
        case LUA_TNUMBER:
            element = __Double::create(lua_tonumber(_state, -1));
            break;
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(_state, -1, &length);
            element = __String::create(std::string(text, length));
            break;
        }
        case LUA_TUSERDATA: {
            // Only userdata of the engine's object tree hold a Ref.
            const int index = lua_gettop(_state);
            tolua_Error err;
            if (tolua_isusertype(_state, index, kStackRefLuaType, 0, &err)) {
                element = static_cast<Ref*>(tolua_tousertype(_state, index, nullptr));
            }
            break;
        }
        default:
            break;
        }
        // nil, functions, tables and dead objects have no place in the array.
        if (element) {
            resultArray.addObject(element);
        }
        lua_pop(_state, 1);
    }
    lua_settop(_state, top);
    return 1;
}

int LuaStack::executeFunction(int handler, int numArgs, int numResults,
                              const std::function<void(lua_State*, int)>& func)
{
    if (!pushFunctionByHandler(handler)) {
        return 1;
    }
    if (numArgs > 0) {
        lua_insert(_state, -(numArgs + 1));
    }
    const int functionIndex = lua_gettop(_state) - numArgs;
    if (!lua_isfunction(_state, functionIndex)) {
        lua_pop(_state, numArgs + 1);
        return 0;
    }
    if (protectedCall(functionIndex, numArgs, numResults) != 0) {
        lua_pop(_state, 1);
        return 0;
    }
    if (numResults > 0) {
        if (func) {
            func(_state, numResults);
        } else {
            // Without a reader nobody takes the results off the stack.
            lua_pop(_state, numResults);
        }
    }
    return 1;
}

bool LuaStack::handleAssert(const char* msg)
{
    // Outside a script call, or (a hook) outside any C function a script called, there is no
    // call to hand the error to. Nor in a finalizer: the collector runs one wherever it
    // happens to step, compiled code included, and an error leaving it there ends the process
    // with this LuaJIT. While a finalizer runs the collector stands paused; one the scripts
    // stopped before the running call began is told apart from that.
    if (_callFromLua == 0 || s_scriptCallDepth == 0 || (_collectorRanAtCall && !collectorRunning(_state))) {
        if (msg && msg[0] != '\0') {
            reportEngineMessage(_state, std::string("Assert failed: ") + msg);
        }
        return false;
    }
    logOnceReturned(msg);
    const std::string text = msg ? msg : "unknown";
    if (!s_pendingAssertions.empty() && s_pendingAssertions.back().depth == s_scriptCallDepth) {
        // The call's error is its first assertion; a later one is said as one outside a call.
        reportEngineMessage(_state, "Assert failed: " + text);
        return false;
    }
    s_pendingAssertions.push_back(PendingAssertion{s_scriptCallDepth, text});
    return true;
}

void LuaStack::setXXTEAKeyAndSign(const char* key, int keyLen, const char* sign, int signLen)
{
    cleanupXXTEAKeyAndSign();
    if (key && keyLen > 0 && sign && signLen > 0) {
        _xxteaKey = copyBytes(key, keyLen);
        _xxteaKeyLen = keyLen;
        _xxteaSign = copyBytes(sign, signLen);
        _xxteaSignLen = signLen;
        _xxteaEnabled = true;
    } else {
        _xxteaEnabled = false;
    }
}

void LuaStack::cleanupXXTEAKeyAndSign()
{
    if (_xxteaKey) {
        delete[] _xxteaKey;
        _xxteaKey = nullptr;
        _xxteaKeyLen = 0;
    }
    if (_xxteaSign) {
        delete[] _xxteaSign;
        _xxteaSign = nullptr;
        _xxteaSignLen = 0;
    }
}

} // namespace lyra

int lua_print(lua_State* L)
{
    return 0;
}
