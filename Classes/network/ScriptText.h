// Text answers of global script functions, with "no text" told apart from the empty text.
//
// CallLuaFun converts the function's answer: a string or number becomes text, anything else
// (nil, a table, no result) none, and so does a failed call. A function that does not exist
// still goes through CallLuaFun (so its error is printed as for any failed call; the optional
// start-up functions excepted) and answers no text: the flows that ask for a server name, a
// hash code or an error text take their branch for a missing text then.
#pragma once

#include "util/CallLuaFun.h"

#include <memory>
#include <optional>
#include <string>

namespace script_text {

// True when the global of that name is a function.
bool isFunction(const std::string& name);

// The start-up functions a bundle may leave out (the payment channel questions
// G_Is91Platform ... G_IsYDAPPPlatform and G_GetConfig): one that is missing is not called, so
// nothing is printed for it, and answers false or no text.
bool isOptional(const std::string& name);

template <typename... Args>
std::optional<std::string> call(const std::string& name, Args... args)
{
    const bool exists = isFunction(name);
    if (!exists && isOptional(name)) {
        return std::nullopt;
    }
    std::unique_ptr<std::string> text(CallLuaFun(name, LUA_RETURN_STRING, args...).s);
    if (!exists || !text) {
        return std::nullopt;
    }
    return *text;
}

// The answer, with no text read as the empty text.
template <typename... Args>
std::string callOrEmpty(const std::string& name, Args... args)
{
    return call(name, args...).value_or(std::string());
}

inline bool callBool(const std::string& name)
{
    if (isOptional(name) && !isFunction(name)) {
        return false;
    }
    return CallLuaFun(name, LUA_RETURN_BOOL).b;
}

template <typename... Args>
void callNoResult(const std::string& name, Args... args)
{
    CallLuaFun(name, LUA_RETURN_NONE, args...);
}

} // namespace script_text
