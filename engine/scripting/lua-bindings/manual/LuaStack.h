// The single Lua state of the engine and everything done to it as a whole.
//
// LuaStack opens the state with the standard libraries, registers every binding module in
// its fixed order (LuaRegistrars.h), installs the module loader that reads scripts through
// FileUtils, and runs Lua code: a string, a script file (as a module, through require), a
// global function, or a function stored under a handler id. Every run is a protected call
// that uses the scripts' global "__G__TRACKBACK__" as message handler when they define one;
// the stack itself reports no Lua error. While such a call runs, engine assertions become
// Lua errors, raised once the engine call that met them has returned (handleAssert). A tool
// that watches a run (the runner) can install an error
// observer, which hears of every Lua error raised under the host's protected calls, with its
// traceback, before the scripts' own handler gets it.
//
// Ownership: the stack owns and closes the state. There is one stack, created and retained
// by the Lua engine; everything else reaches it through the engine. Main thread only.
#pragma once

#include "base/Ref.h"
#include "scripting/lua-bindings/manual/LuaValue.h"

#include <lua.hpp>

#include <functional>
#include <string>

namespace lyra {

class __Array;

class LuaStack : public Ref
{
public:
    // A new, initialised, autoreleased stack; the caller retains it.
    static LuaStack* create();

    ~LuaStack() override;

    // Appends "<path>/?.lua" to package.path (read only by the standard file loader).
    virtual void addSearchPath(const char* path);
    // Inserts the loader at package.loaders[2]; a null loader changes nothing.
    virtual void addLuaLoader(lua_CFunction func);
    // Forgets the loaded module and requires it again; the result of that run, or 1 (and
    // nothing done) for a null or empty name.
    virtual int reload(const char* moduleFileName);

    virtual void removeScriptObjectByObject(Ref* object);
    virtual void removeScriptHandler(int handler);
    // Stores the handler's function under a new id and returns it (the function stays
    // pushed); -1 when the id holds no function.
    virtual int reallocateScriptHandler(int handler);

    // The chunk's first result converted as executeFunction does; 0 for a chunk that does
    // not compile (dropped silently) or that fails.
    virtual int executeString(const char* codes);
    // Runs `require "<filename>"`: a module runs once per name. Always 0.
    virtual int executeScriptFile(const char* filename);
    // Calls the global function without arguments; 0 when the global is not a function.
    virtual int executeGlobalFunction(const char* functionName);
    // Empties the Lua stack.
    virtual void clean();

    virtual void pushInt(int intValue);
    virtual void pushFloat(float floatValue);
    virtual void pushLong(long longValue);
    virtual void pushBoolean(bool boolValue);
    // Up to the terminating zero; a null text pushes nil.
    virtual void pushString(const char* stringValue);
    // Exactly length bytes, zero bytes included.
    virtual void pushString(const char* stringValue, int length);
    virtual void pushNil();
    // The object with its Lua identity (nil for null).
    virtual void pushObject(Ref* objectValue, const char* typeName);
    virtual void pushLuaValue(const LuaValue& value);
    virtual void pushLuaValueDict(const LuaValueDict& dict);
    virtual void pushLuaValueArray(const LuaValueArray& array);
    // The bytes as an array of numbers 0 to 255 (index 1 the first), as pushLuaValueArray
    // would give them, made in place: a message of megabytes from a server costs its table
    // alone, not a boxed value per byte first.
    virtual void pushByteArray(const unsigned char* bytes, size_t length);
    // Pushes the function stored under the id; false (nothing pushed) when there is none.
    virtual bool pushFunctionByHandler(int handler);

    // Calls the function lying below the top numArgs values. Returns its one result as an
    // integer (a number or numeric string; a boolean as 1 or 0; anything else 0); 0 when
    // that value is not a function (it and the arguments are removed) or the call fails.
    virtual int executeFunction(int numArgs);
    // Calls the handler's function with the top numArgs values, then empties the whole Lua
    // stack. The result as executeFunction gives it; 0 when the id holds no function.
    virtual int executeFunctionByHandler(int handler, int numArgs);
    // Calls the handler's function for numResults results and appends them to resultArray,
    // the last result first (booleans, numbers and strings boxed; engine objects as they
    // are; anything else left out). The arguments are consumed in every case. Returns 1, or
    // 0 when the call fails or numResults is 0 or less; 1 when the id holds no function.
    virtual int executeFunctionReturnArray(int handler, int numArgs, int numResults, __Array& resultArray);
    // Calls the handler's function and hands its numResults results to func, which pops
    // them. Returns 1; 0 when the call fails; 1 when the id holds no function.
    virtual int executeFunction(int handler, int numArgs, int numResults,
                                const std::function<void(lua_State*, int)>& func);

    // Outside a script call, and in a finalizer the collector runs: false, the caller logs the
    // assertion (and, when Lua code is running all the same, under a host call or in the
    // finalizer, the engine-message observer hears of it with the place). During one: records
    // it and returns true; the engine code goes on to its failure value, and once the C
    // function the script called has returned (its results made, what the engine allocated
    // freed), the message is appended to the error log (whose listeners, the game host asking
    // the scripts for their call stack, run only then) and "ASSERT FAILED ON LUA EXECUTE:
    // <message>" is raised there as a Lua error, which unwinds the scripts' frames only, to
    // the running protected call. Only the first assertion of one such call becomes its error:
    // a later one is appended to the error log as well and then treated as one outside a call
    // (false).
    virtual bool handleAssert(const char* msg);

    // Keeps copies of key and sign when all four arguments are non-zero (flag set), else
    // clears the flag. Nothing reads them: scripts are read only through FileUtils.
    virtual void setXXTEAKeyAndSign(const char* key, int keyLen, const char* sign, int signLen);
    // Frees the copies; the flag is left as it is.
    virtual void cleanupXXTEAKeyAndSign();

    lua_State* getState() { return _state; }

    // What an error observer hears: the error message (or a description of a non-string error
    // value), where it was raised ("source:line" of the innermost Lua function; empty when no
    // Lua function was running) and the traceback from there.
    using ErrorObserver =
        std::function<void(const std::string& message, const std::string& where, const std::string& traceback)>;
    // Installs the process's error observer (empty: none). Main thread only.
    static void setErrorObserver(ErrorObserver observer);
    static bool hasErrorObserver();

    // What an engine-message observer hears: a message the engine logged about a call a
    // script made (a failed assertion that raised no Lua error, "Invalid Native Object")
    // and where the script was: "source:line" of the innermost running Lua function.
    using EngineMessageObserver = std::function<void(const std::string& message, const std::string& where)>;
    // Installs the process's engine-message observer (empty: none). Main thread only.
    static void setEngineMessageObserver(EngineMessageObserver observer);
    // Tells the observer of a message the engine has just logged, when a Lua function is
    // running on L; nothing otherwise (the message was none of a script's).
    static void reportEngineMessage(lua_State* L, const std::string& message);
    // "source:line" of the innermost Lua function running on L that has a line (the script
    // that called the binding now running); empty when there is none.
    static std::string scriptPlace(lua_State* L);
    // Calls the function at functionIndex (absolute, below the top numArgs values) for the
    // game host, which calls scripts by name and delivers its events itself. It counts
    // against the same nesting bound as the stack's own calls (a script whose function the
    // host calls may call the host again), and is refused as they are; but it is no script
    // call for handleAssert, wherever it is made (at start-up, or inside a script call): an
    // assertion under it is logged and the function goes on. With
    // useScriptsHandler the scripts' "__G__TRACKBACK__" handles an error, otherwise only an
    // installed observer hears of it (never of calling what is no function). Returns
    // lua_pcall's status: numResults results, or the error value, are left on top.
    int hostCall(int functionIndex, int numArgs, int numResults, bool useScriptsHandler);

    // Pushes the message handler for a protected call from native code and returns its
    // absolute index, or pushes nothing and returns 0 when there is none. With
    // useScriptsHandler the scripts' "__G__TRACKBACK__" handles the error when it is a
    // function; an installed observer hears of the error first, and the handler's answer (or
    // the error value itself) is the call's error value either way. While the scripts' handler
    // runs, errors raised by the calls it makes into the engine reach the observer only; an
    // error the handler raises itself reaches the observer once, with the error it was
    // handling, never the handler again, and the call fails with the error it was handling.
    static int pushMessageHandler(lua_State* L, bool useScriptsHandler);

    // Opens the state and registers everything; true.
    bool init();

protected:
    LuaStack();

    // How deep calls from native code into Lua may nest. A Lua function that calls the engine
    // that calls Lua again (a listener dispatching its own event) holds the engine's frames
    // at every level, and the stack would overflow long before Lua's own limit.
    static constexpr int kMaxNestedCalls = 200;

    // Calls the function at functionIndex (absolute, below the top numArgs values) as a
    // script call, with the scripts' message handler when they define one, and takes the
    // handler off again. Returns lua_pcall's status: numResults results, or the error value,
    // are left on top. Nested kMaxNestedCalls deep, the call is refused: logged and told as
    // an engine message at the calling script's line, it fails with LUA_ERRRUN.
    int protectedCall(int functionIndex, int numArgs, int numResults);
    // Both kinds of call from native code; scriptCall counts it for handleAssert too.
    int boundedCall(int functionIndex, int numArgs, int numResults, bool useScriptsHandler, bool scriptCall);

    lua_State* _state;
    // Script calls running (protectedCall) since the innermost host call: what handleAssert
    // asks.
    int _callFromLua;
    // Whether the collector was running when the innermost call from native code began: a
    // collector paused since is running a finalizer.
    bool _collectorRanAtCall = true;
    // Every call from native code into Lua running, the host's included: what the bound asks.
    int _nestedCalls = 0;
    bool _xxteaEnabled;
    char* _xxteaKey;
    int _xxteaKeyLen;
    char* _xxteaSign;
    int _xxteaSignLen;
};

} // namespace lyra

// The global "print" of the scripts: takes anything and writes nothing.
int lua_print(lua_State* L);
