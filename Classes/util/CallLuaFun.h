// Native code calls into the scripts only by the name of a global Lua function, through
// CallLuaFun: it empties the Lua stack, pushes the global and the arguments, calls it
// protected (no error handler) for one result (none for LUA_RETURN_NONE) and converts the
// result as the caller asks. A missing or failing function is printed as a line
// "error running function:<message>" and answers the failure value of every kind: zero (false,
// 0, null text), never its error message; a hook that may be missing goes through
// CallLuaFunIfDefined instead. The call is no script call for engine assertions, wherever it
// is made (at start-up, or from an engine call a script made): one met under it is logged and
// the function goes on.
//
// Also the text converters between UTF-8 and GB2312/GBK. Main thread only; the Lua state
// is the script host's.
#pragma once

#include <string>
#include <vector>

struct lua_State;

enum LuaFunReturnType
{
    LUA_RETURN_FLOAT = 0,
    LUA_RETURN_BOOL = 1,
    LUA_RETURN_USERDATA = 2,
    LUA_RETURN_INT = 3,
    LUA_RETURN_LENGTH = 4,
    LUA_RETURN_CFUNCTION = 5,
    LUA_RETURN_THREAD = 6,
    LUA_RETURN_POINTER = 7,
    // A new std::string the caller deletes; null when the result is neither a string nor a
    // number (callers that use the text directly treat null as the empty text).
    LUA_RETURN_STRING = 8,
    LUA_RETURN_NONE = 9
};

union LuaFunReturnValue
{
    float f;
    bool b;
    void* p;
    const void* cp;
    int i;
    std::string* s;
};

LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type);
LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type, bool flag, const char* text);
LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type, std::vector<std::string> texts);
LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type, const char* text);
LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type, const char* text1, const char* text2);
LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type, const char* text1, const char* text2,
                             const char* text3);
LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type, int value);
LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type, int value1, int value2);

// The same for a hook the scripts may leave out: a global that is nil is not called, prints
// nothing and leaves the result zero (and the Lua stack as it was); any other value is
// called as CallLuaFun would.
LuaFunReturnValue CallLuaFunIfDefined(const std::string& name, LuaFunReturnType type);

// Converts the value on top of the script host's Lua stack and removes it (nothing is
// removed from an empty stack). Another type leaves the result zero.
LuaFunReturnValue GetReturnValue(LuaFunReturnType type);

// 0 with the converted, NUL-terminated text in output; -1 when the converter cannot be
// opened, the input is invalid or incomplete, or the output does not fit (size includes
// the terminating zero).
int code_convert(const char* from, const char* to, const char* input, size_t length, char* output, size_t size);
// UTF-8 to GB2312, GB2312 to UTF-8, UTF-8 to GBK, GBK to UTF-8; the empty text on failure
// or for a null input.
std::string u2a(const char* text);
std::string a2u(const char* text);
std::string u2g(const char* text);
std::string g2u(const char* text);
