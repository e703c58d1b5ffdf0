// What every generated wrapper includes: the conversions of the script host, the one
// receiver check of the generated bindings and the number readers on their short path.
//
// A wrapper takes its receiver from argument 1. The scripts can hand it anything there: a
// value that is not an object, an object of an unrelated class, or the userdata of an object
// that has already been destroyed (its address is null). None of these is ever used: the
// wrapper then returns no values and calls nothing, as it does for arguments that no
// signature accepts.
//
// The class test is tolua++'s (the object's class is the wrapper's class or derives from it).
// Its answer for the classes of the generated registrars is kept beside them, keyed by the
// native class, and the last answers are remembered by (metatable, native class), so that a
// call normally costs one metatable fetch and one compare; classes registered by other means
// take the library's test.
//
// The registrars also make each class table its own __index, so that Lua itself finds a
// function of the class or of a base without calling an index event (see
// lua_binding_frame.cpp, also for objects with peer tables).
#pragma once

#include "base/NumericCasts.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaFunctionRef.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

// Records, for the class just registered under luaType, that its objects are of the native
// class `native` and of every class its Lua base (baseType, "" for none) is known to be, and
// makes the class table its own __index (with a second metatable for objects with a peer).
//
// counted: the native class is reference counted although its Lua bases do not reach
// "ly.Ref" (a view that is its drawing interface first and a Ref second). Its objects travel
// as their Ref part like every engine object, so the class is recorded as one of "ly.Ref" too,
// for the receiver check and for tolua++'s type test: the functions of its Lua bases then find
// the base inside the object from its Ref part instead of taking that address for the base's.
void lyra_binding_mark_class(lua_State* L, const char* luaType, const char* baseType,
                             const std::type_info& native, bool counted = false);

// Gives the object at index (when it is one of a generated class) the metatable of its class
// that matches whether it has a peer table now: the class table, or the class's peer
// metatable, whose index event reads the peer first. Called wherever an object's peer or
// class changes.
void lyra_binding_match_peer(lua_State* L, int index);

// Empties the userdata of every object of the class (exactly luaType) that Lua holds: used after
// a singleton that is not reference counted was destroyed, so that the scripts' values of it
// answer nothing instead of reaching the deleted object.
void lyra_binding_forget_class(lua_State* L, const char* luaType);

// The references the scripts hold on engine objects. A script takes one with retain, or
// receives one with an object a function hands over (an owned result: the script is to
// release it). A release from a script gives one back and is refused when the scripts hold
// none: every other reference belongs to a holder in the engine (a parent, the action
// manager, the autorelease pool), which would be left with a freed object.
void lyra_binding_script_reference_taken(lyra::Ref* object);
// Whether the scripts held a reference on the object; when they did, one is given back.
bool lyra_binding_script_reference_given(lyra::Ref* object);
// The object is gone: whatever the scripts held on it went with it.
void lyra_binding_script_references_forget(lyra::Ref* object);

namespace lyra_binding_detail {

struct ReceiverAnswer
{
    const void* metatable = nullptr;
    const std::type_info* native = nullptr;
    bool matches = false;
};
constexpr size_t kReceiverMemoSize = 256;
// Answers already found. A class metatable lives as long as its state and its place in the
// class tree never changes, so an answer stays true until a registration starts (a new state
// may reuse the addresses of a closed one): every registration empties the memo.
extern ReceiverAnswer g_receiverMemo[kReceiverMemoSize];

inline size_t receiverSlot(const void* metatable, const std::type_info& native)
{
    const auto bits = reinterpret_cast<uintptr_t>(metatable) ^ (reinterpret_cast<uintptr_t>(&native) >> 4);
    return (bits ^ (bits >> 9)) % kReceiverMemoSize;
}

// The class test for a (metatable, native class) pair not remembered yet; remembers it.
bool receiverMatches(lua_State* L, const void* metatable, const char* luaType, const std::type_info& native);

} // namespace lyra_binding_detail

// The native address held by the userdata at index 1 when its class is luaType (native class
// `native`) or derives from it; null otherwise.
inline void* lyra_binding_receiver(lua_State* L, const char* luaType, const std::type_info& native)
{
    using namespace lyra_binding_detail;
    if (lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1)) {
        return nullptr;
    }
    const void* metatable = lua_topointer(L, -1);
    lua_settop(L, -2);
    const ReceiverAnswer& answer = g_receiverMemo[receiverSlot(metatable, native)];
    const bool matches = (answer.metatable == metatable && answer.native == &native)
                             ? answer.matches
                             : receiverMatches(L, metatable, luaType, native);
    return matches ? *static_cast<void**>(lua_touserdata(L, 1)) : nullptr;
}

template <class T> T* lyra_binding_self(lua_State* L, const char* luaType)
{
    void* address = lyra_binding_receiver(L, luaType, typeid(T));
    if constexpr (std::is_base_of<lyra::Ref, T>::value) {
        // Engine objects travel as their Ref part (see object_to_luaval).
        return static_cast<T*>(static_cast<lyra::Ref*>(address));
    } else if constexpr (std::is_polymorphic<T>::value) {
        // An engine object holds the address of its Ref part, whichever of its classes it is
        // reached as: an interface that engine objects carry as a second base (no object is
        // pushed as it), or a base class of theirs that is not counted itself (the drawing
        // interface of a view). T is found from the Ref part, or the object is no T. Only a
        // value pushed as a T that is no engine object holds T's own address.
        if (void* object = lyra_binding_receiver(L, "ly.Ref", typeid(lyra::Ref))) {
            return dynamic_cast<T*>(static_cast<lyra::Ref*>(object));
        }
        return static_cast<T*>(address);
    } else {
        return static_cast<T*>(address);
    }
}

// A text result, pushed whole: zero bytes included.
inline void lyra_binding_push_text(lua_State* L, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
}

// Whether a text read for a native parameter that takes text up to its first zero byte (a
// `const char*`) holds none. A text that does never reaches the native cut short (where two
// different texts would become one): its form is not taken, and zeroByte is set so that the
// wrapper, when no other form takes the call, refuses it for that reason
// (luaval_refuse_text) rather than as a call of no form.
inline bool lyra_binding_text_fits(const std::string& text, bool* zeroByte)
{
    if (text.find('\0') == std::string::npos) {
        return true;
    }
    *zeroByte = true;
    return false;
}

// The number readers of the wrappers: the same values as luaval_to_number and its integer
// siblings (a number, or a string that reads as one, through lua_tonumberx's one test and
// conversion), without a call out of the wrapper.
inline bool lyra_binding_number(lua_State* L, int lo, double* out)
{
    int isNumber = 0;
    const lua_Number value = lua_tonumberx(L, lo, &isNumber);
    if (isNumber == 0) {
        return false;
    }
    *out = value;
    return true;
}

inline bool lyra_binding_int32(lua_State* L, int lo, int* out)
{
    double value = 0;
    if (!lyra_binding_number(L, lo, &value)) {
        return false;
    }
    *out = lyra::truncateSaturating<int32_t>(value);
    return true;
}

inline bool lyra_binding_uint32(lua_State* L, int lo, unsigned int* out)
{
    double value = 0;
    if (!lyra_binding_number(L, lo, &value)) {
        return false;
    }
    *out = lyra::truncateSaturating<uint32_t>(value);
    return true;
}

// An enumeration a parameter takes, as its wrapper file describes it: the name and the values
// the script reference gives, and either its members or, for a set of bit flags, their mask.
// (An enumeration the engine extends with numbers of its own is not checked at all.)
struct LyraBindingEnum
{
    const char* name;
    const char* valuesText;
    const long long* values;
    size_t count;
    uint32_t flagMask;
};

// The enumeration and the number that kept a form from a call, for the refusal: the number as
// the script gave it.
struct LyraBindingRefusedEnum
{
    const LyraBindingEnum* enumeration = nullptr;
    double value = 0;
};

// Whether a number a script gave (given) is the whole number the binding read from it for the
// native (number): a fraction (0.5 would reach the native as 0), a NaN, an infinity or a number
// the reading changed (past the native's range) is not. The first test of every enumeration
// below, and the whole test of a kind the native takes any whole number for (the handler
// registry's), which is refused with the enumeration's line when it fails.
template <class Number> inline bool lyra_binding_whole_fits(double given, Number number)
{
    // A NaN equals nothing, so it never fits.
    return static_cast<double>(static_cast<long long>(number)) == given;
}

// Whether a number a script gave for an enumeration parameter (given) is one of its values (for
// flags: a sum of them; the 32 bits as the native holds them), where number is what the
// binding read from it for the native. A number that is not never reaches the native, which
// would keep it as a value of no meaning; nor does one that is no whole number
// (lyra_binding_whole_fits): it is refused as one outside the values. *refused remembers it
// so that the wrapper, when no other form takes the call, refuses it for that reason
// (luaval_refuse_enum). Every enumeration argument and table field, generated or
// hand-written, is checked here.
template <class Number>
inline bool lyra_binding_enum_fits(double given, Number number, const LyraBindingEnum& enumeration,
                                   LyraBindingRefusedEnum* refused)
{
    const auto value = static_cast<long long>(number);
    bool fits = lyra_binding_whole_fits(given, number);
    if (fits && enumeration.values == nullptr) {
        fits = (static_cast<uint32_t>(value) & ~enumeration.flagMask) == 0;
    } else if (fits) {
        fits = false;
        for (size_t i = 0; i < enumeration.count && !fits; ++i) {
            fits = enumeration.values[i] == value;
        }
    }
    if (!fits) {
        refused->enumeration = &enumeration;
        refused->value = given;
    }
    return fits;
}

inline int luaval_refuse_enum(lua_State* L, const char* function, const LyraBindingRefusedEnum& refused)
{
    const LyraBindingEnum& e = *refused.enumeration;
    return luaval_refuse_enum(L, function, e.name, e.valuesText, refused.value, e.values == nullptr);
}

// The refusal of a number given (what the script passed) that lyra_binding_whole_fits did not
// take as a kind (name) the native takes any whole Number for: the enumeration's line, with
// the range in place of the values.
template <class Number>
inline int luaval_refuse_whole(lua_State* L, const char* function, const char* name, double given)
{
    const std::string range = "a whole number from " + std::to_string(std::numeric_limits<Number>::lowest()) +
                              " to " + std::to_string(std::numeric_limits<Number>::max());
    return luaval_refuse_enum(L, function, name, range.c_str(), given, false);
}

// A Lua function given for a native callback: taken into the engine's table (held by the
// callback made from it, and let go with the last copy of that callback). Any other value is
// no function: the form does not take the call.
bool lyra_binding_function(lua_State* L, int lo, lyra::LuaFunctionRef* out);

// The state to push a held function's arguments onto, null when its engine is gone.
lua_State* lyra_binding_function_state(const lyra::LuaFunctionRef& function);

// Calls the function with the count arguments on top of S, as the engine calls handlers: an
// error is reported and the engine goes on; whatever S held below them is kept.
void lyra_binding_function_call(const lyra::LuaFunctionRef& function, lua_State* S, int count);

// Calls a held function with what push(S) pushes (push answers how many values). The function
// is kept for the whole call: the callback holding it may be replaced, or its holder dropped,
// by the function itself while it runs.
template <class Push> void lyra_binding_call_function(const lyra::LuaFunctionRef& function, Push&& push)
{
    const lyra::LuaFunctionRef keep = function;
    lua_State* S = lyra_binding_function_state(keep);
    if (S == nullptr) {
        return;
    }
    const int count = push(S);
    lyra_binding_function_call(keep, S, count);
}

// An object a native callback hands over when it is a T (luaType), as its registered class or,
// where scripts have no type for that, as luaType; nil for null or another class.
template <class T, class Given> void lyra_binding_push_callback_object(lua_State* S, const char* luaType, Given* given)
{
    object_to_luaval<T>(S, luaType, dynamic_cast<T*>(given));
}
