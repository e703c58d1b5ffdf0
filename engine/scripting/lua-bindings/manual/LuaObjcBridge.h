// The script-to-device bridge: scripts call class methods of the platform's own classes by
// class and method name, LuaObjcBridge.callStaticMethod(class, method, args).
//
// This platform has no run-time class lookup, so the classes are a process-wide registry:
// native code registers each (class name, method name) with the kind of its argument and the
// type code of its result. A method name carries one ":" per argument, as on the device:
// "CreateUserSelDlg" takes nothing, "showTip:" one dictionary, "CreateLoginDlg::" two texts.
// Scripts reach the first two kinds; the two-text kind is for native callers (the message
// dialog calls back the class method it was given). Main thread only.
#pragma once

#include "base/Value.h"

#include <functional>
#include <string>

struct lua_State;

namespace lyra {

class LuaObjcBridge
{
public:
    // Error codes, the second result after false.
    static constexpr int kInvalidArguments = -1;
    static constexpr int kClassNotFound = -2;
    static constexpr int kMethodNotFound = -3;
    static constexpr int kMethodThrew = -4;
    static constexpr int kNoSignature = -5;

    enum class ArgumentKind
    {
        None,
        Dictionary,
        TwoTexts,
    };

    // What a class method answers: its return type code ('v' nothing, '@' an object, 'c' a
    // one-byte boolean, 'i' an int, 'f' a float; any other code is not supported by the
    // bridge) and the value.
    struct Result
    {
        char typeCode = 'v';
        Value value;
    };

    struct Arguments
    {
        ValueMap dictionary;
        std::string first;
        std::string second;
    };

    using Method = std::function<Result(const Arguments&)>;

    // Registers (or replaces) a class method.
    static void registerClassMethod(const std::string& className, const std::string& methodName, ArgumentKind kind,
                                    Method method);
    // Forgets every method of the class (tests).
    static void unregisterClass(const std::string& className);
    static bool hasClass(const std::string& className);

    // Calls a two-text class method from native code (a copy of the method is held for the
    // call, so the method may replace itself). The bridge's codes: 0 when it ran, else
    // kClassNotFound, kMethodNotFound, kNoSignature or kMethodThrew.
    static int callTwoTextMethod(const std::string& className, const std::string& methodName,
                                 const std::string& first, const std::string& second);

    // The registrar of the script host's start-up: the global table "LuaObjcBridge".
    static int luaopen_luaoc(lua_State* L);
    // LuaObjcBridge.callStaticMethod.
    static int callObjcStaticMethod(lua_State* L);
    // Pushes one Lua value for a platform object: none → nil, booleans, integers, other numbers
    // as numbers, texts, dictionaries as tables (recursively); anything else as its description.
    static void pushValue(lua_State* L, const Value& value);
};

} // namespace lyra
