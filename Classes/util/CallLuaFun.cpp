/*
 * Calls global Lua functions by name from native code and converts text between UTF-8 and the GB
 * code pages. A call goes through beginCall, which clears the stack and pushes the global, then
 * the argument pushes, then finish, which runs the function and passes a good result to
 * GetReturnValue. The order matters, because finish finds the function by counting back over the
 * arguments. The calls share the script host's one Lua stack, so starting one discards whatever
 * was on it. The converters keep no state and go through code_convert.
 */
#include "util/CallLuaFun.h"

#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <memory>

namespace {

lua_State* luaState()
{
    return lyra::LuaEngine::getInstance()->getStack()->getState();
}

// Steps 1 and 2: an empty stack holding the global.
lua_State* beginCall(const std::string& name)
{
    lyra::LuaEngine::getInstance()->getStack()->clean();
    lua_State* L = luaState();
    lua_getfield(L, LUA_GLOBALSINDEX, name.c_str());
    return L;
}

// A null text still takes up a slot, as nil, so the argument count given to finish stays right and
// later arguments keep their positions.
void pushText(lua_State* L, const char* text)
{
    if (text) {
        lua_pushstring(L, text);
    } else {
        lua_pushnil(L);
    }
}

// A call that failed answers nothing of its error: the error value is no answer of the
// function (read as a boolean it would be true, as text the message). Takes it off the stack.
LuaFunReturnValue failed(lua_State* L)
{
    // Popping an empty stack would move its top below the base, so the depth is checked first.
    if (lua_gettop(L) > 0) {
        lua_pop(L, 1);
    }
    LuaFunReturnValue value;
    std::memset(&value, 0, sizeof value);
    return value;
}

// Steps 4 to 6.
LuaFunReturnValue finish(lua_State* L, const std::string& name, int numArgs, LuaFunReturnType type)
{
    // finish expects the function and exactly numArgs arguments on top. With two arguments the top
    // is 3, so the function is at 3 - 2 = 1.
    const int results = type == LUA_RETURN_NONE ? 0 : 1;
    // No script handler here; a watching tool's observer (if any) hears of errors raised by
    // the function (a missing one is not its error), and the error value reaches us unchanged.
    // Through the stack, so that a function that calls back into the host by name nests no
    // deeper than any engine call.
    const int function = lua_gettop(L) - numArgs;
    // Read before the call, because the call takes the function and its arguments off the stack.
    const bool isFunction = lua_isfunction(L, function);
    const int status = lyra::LuaEngine::getInstance()->getStack()->hostCall(function, numArgs, results, false);
    if (status != 0 && !isFunction && lua_isstring(L, -1)) {
        // Lua's message says only what kind of value was called: name the function missing.
        lua_pushfstring(L, "%s (no global function '%s')", lua_tostring(L, -1), name.c_str());
        // Drops the shorter message from under the new one, so a single error value is left for
        // failed to pop.
        lua_remove(L, -2);
    }
    if (status != 0) {
        // The text belongs to the Lua value, so it is printed before failed pops that value.
        const char* message = lua_tostring(L, -1);
        std::printf("error running function:%s\n", message ? message : "");
        std::fflush(stdout);
        return failed(L);
    }
    return GetReturnValue(type);
}

std::string convert(const char* from, const char* to, const char* text)
{
    if (!text) {
        return std::string();
    }
    const size_t length = std::strlen(text);
    // A two-byte GB character usually becomes three bytes of UTF-8, so twice the length is enough:
    // 2 bytes in give a buffer of 6, of which 5 can hold text.
    const size_t size = 2 * length + 2;
    std::unique_ptr<char[]> output(new char[size]);
    if (code_convert(from, to, text, length, output.get(), size) != 0) {
        return std::string();
    }
    return std::string(output.get());
}

} // namespace

LuaFunReturnValue GetReturnValue(LuaFunReturnType type)
{
    LuaFunReturnValue value;
    // Clears the whole union, so a case that sets nothing reads as null or zero through the member
    // for its type.
    std::memset(&value, 0, sizeof value);
    lua_State* L = luaState();
    const bool hasTop = lua_gettop(L) > 0;
    switch (type) {
    case LUA_RETURN_FLOAT:
        value.f = hasTop ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
        break;
    case LUA_RETURN_BOOL:
        value.b = hasTop && lua_toboolean(L, -1) != 0;
        break;
    case LUA_RETURN_USERDATA:
        value.p = hasTop ? lua_touserdata(L, -1) : nullptr;
        break;
    case LUA_RETURN_INT:
        value.i = hasTop ? static_cast<int>(lua_tointeger(L, -1)) : 0;
        break;
    case LUA_RETURN_LENGTH:
        value.i = hasTop ? static_cast<int>(lua_objlen(L, -1)) : 0;
        break;
    case LUA_RETURN_CFUNCTION:
        value.p = hasTop ? reinterpret_cast<void*>(lua_tocfunction(L, -1)) : nullptr;
        break;
    case LUA_RETURN_THREAD:
        value.p = hasTop ? static_cast<void*>(lua_tothread(L, -1)) : nullptr;
        break;
    case LUA_RETURN_POINTER:
        value.cp = hasTop ? lua_topointer(L, -1) : nullptr;
        break;
    case LUA_RETURN_STRING:
        // The type is tested first because lua_tolstring gives null for other types, and a
        // std::string cannot be built from that. The copy is made by length, so zero bytes inside
        // the text survive, and before the pop, after which Lua may free the original.
        if (hasTop && (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            value.s = new std::string(text, length);
        }
        break;
    case LUA_RETURN_NONE:
        // Tells a completed call (true) from a failed one (false), though there is no result to
        // convert.
        value.b = true;
        break;
    default:
        break;
    }
    if (hasTop) {
        lua_pop(L, 1);
    }
    return value;
}

LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type)
{
    return finish(beginCall(name), name, 0, type);
}

// Only the nil case leaves the stack alone; a defined global goes on to CallLuaFun, which empties
// it.
LuaFunReturnValue CallLuaFunIfDefined(const std::string& name, LuaFunReturnType type)
{
    lua_State* L = luaState();
    lua_getfield(L, LUA_GLOBALSINDEX, name.c_str());
    const bool defined = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!defined) {
        LuaFunReturnValue nothing;
        std::memset(&nothing, 0, sizeof nothing);
        return nothing;
    }
    return CallLuaFun(name, type);
}

LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type, bool flag, const char* text)
{
    lua_State* L = beginCall(name);
    lua_pushboolean(L, flag ? 1 : 0);
    pushText(L, text);
    return finish(L, name, 2, type);
}

LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type, std::vector<std::string> texts)
{
    lua_State* L = beginCall(name);
    if (!lua_checkstack(L, static_cast<int>(texts.size()) + 2)) {
        // More arguments than the Lua stack can take: the call fails as a call would.
        lyra::LuaEngine::getInstance()->getStack()->clean();
        std::printf("error running function:%s\n", "too many arguments");
        std::fflush(stdout);
        LuaFunReturnValue value;
        std::memset(&value, 0, sizeof value);
        return value;
    }
    // Each text is passed up to its first zero byte, and an empty vector calls the function with
    // no arguments.
    for (const std::string& text : texts) {
        lua_pushstring(L, text.c_str());
    }
    return finish(L, name, static_cast<int>(texts.size()), type);
}

LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type, const char* text)
{
    lua_State* L = beginCall(name);
    pushText(L, text);
    return finish(L, name, 1, type);
}

LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type, const char* text1, const char* text2)
{
    lua_State* L = beginCall(name);
    pushText(L, text1);
    pushText(L, text2);
    return finish(L, name, 2, type);
}

LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type, const char* text1, const char* text2,
                             const char* text3)
{
    lua_State* L = beginCall(name);
    pushText(L, text1);
    pushText(L, text2);
    pushText(L, text3);
    return finish(L, name, 3, type);
}

// A lone bool also lands here by promotion, and Lua counts the number 0 as true.
LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type, int value)
{
    lua_State* L = beginCall(name);
    lua_pushinteger(L, value);
    return finish(L, name, 1, type);
}

LuaFunReturnValue CallLuaFun(std::string name, LuaFunReturnType type, int value1, int value2)
{
    lua_State* L = beginCall(name);
    lua_pushinteger(L, value1);
    lua_pushinteger(L, value2);
    return finish(L, name, 2, type);
}

int code_convert(const char* from, const char* to, const char* input, size_t length, char* output, size_t size)
{
    if (!output || size == 0) {
        return -1;
    }
    // Cleared before the other checks, so a refused conversion also leaves an empty, terminated
    // text.
    std::memset(output, 0, size);
    if (!from || !to || (!input && length > 0)) {
        return -1;
    }
    // iconv_open takes the target encoding first, the reverse of this function's parameter order.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return -1;
    }
    char* in = const_cast<char*>(input);
    size_t inLeft = length;
    char* out = output;
    // One byte stays zero, so the output is always terminated.
    size_t outLeft = size - 1;
    int result = 0;
    // Success may return a count above zero, so only -1 means failure. Output written before a
    // failure stays in the buffer; convert discards it.
    if (length > 0 && iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
        result = -1;
    }
    iconv_close(cd);
    return result;
}

// One character that GB2312 lacks can fail the whole text, and the empty result then looks the
// same as that of an empty input.
std::string u2a(const char* text)
{
    return convert("utf-8", "gb2312", text);
}

std::string a2u(const char* text)
{
    return convert("gb2312", "utf-8", text);
}

// GBK contains the GB2312 characters and many more, such as traditional forms, so it accepts texts
// that u2a cannot convert.
std::string u2g(const char* text)
{
    return convert("utf-8", "gbk", text);
}

std::string g2u(const char* text)
{
    return convert("gbk", "utf-8", text);
}
