/*
 * Exposes the old LYString and LYArray classes, constructors for LYPoint, LYSize and LYRect, and
 * four model-view matrix functions to Lua. A wrapper first matches its stack slots against a
 * string of kind letters and raises a Lua error on a mismatch. It then reads the arguments and may
 * still refuse a value of the right kind that the native call cannot take, such as nil or an index
 * out of range; a refusal is logged and does not raise. Static tables pair the script names with
 * the wrappers, and register_all_lyra_deprecated installs them together with the type names that
 * pushing and checking depend on.
 */
#include "scripting/lua-bindings/manual/LuaDeprecated.h"

#include "base/LyArray.h"
#include "base/LyString.h"
#include "base/NumericCasts.h"
#include "math/Mat4.h"
#include "math/MatrixStackHooks.h"
#include "scripting/lua-bindings/auto/compat/lua_ly_auto.hpp"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <typeinfo>

namespace lyra {

namespace deprecated_detail {

// Raises the error that a failed check recorded in err. The leading "#f" is a tolua++ marker and
// not part of the shown text: it makes tolua_error add the argument's number, the kind found and
// the kind expected, taken from err. So err must have been filled first, by a failed check or by
// hand as in matrixLoad.
[[noreturn]] void argumentError(lua_State* L, const char* function, tolua_Error* err)
{
    const std::string message = std::string("#ferror in function '") + function + "'.";
    tolua_error(L, message.c_str(), err);
    // tolua_error raises a Lua error and never comes back.
    std::abort();
}

// For a receiver that passed the type check but has no native object behind it. The message
// carries no "#" marker, so tolua_error shows it as it stands and does not read the null err.
[[noreturn]] void invalidSelf(lua_State* L, const char* function)
{
    const std::string message = std::string("invalid 'self' in function '") + function + "'";
    tolua_error(L, message.c_str(), nullptr);
    std::abort();
}

// The kinds of arguments after the receiver: 'o' an engine object, 'a' an LYArray, 'n' a
// number, 's' a string, 'B' an optional boolean, 't' a table.
bool argumentsMatch(lua_State* L, int first, const char* kinds, tolua_Error* err)
{
    // The letters are matched in order from first: "noB" from 2 wants a number at 2, an object at
    // 3 and, if given, a boolean at 4. The first mismatch ends the walk, and err then describes
    // that argument.
    int index = first;
    for (const char* kind = kinds; *kind != '\0'; ++kind, ++index) {
        bool ok = false;
        switch (*kind) {
        case 'o':
            // Nil passes the object and string tests, so a wrapper whose native call needs a real
            // object or text has to test for null afterwards.
            ok = tolua_isusertype(L, index, "ly.Ref", 0, err) != 0;
            break;
        case 'a':
            ok = tolua_isusertype(L, index, "LYArray", 0, err) != 0;
            break;
        case 'n':
            ok = tolua_isnumber(L, index, 0, err) != 0;
            break;
        case 's':
            ok = tolua_isstring(L, index, 0, err) != 0;
            break;
        case 'B':
            // The 1 lets the argument be absent, which makes sense for the last letter: with "oB"
            // and one argument after the receiver, index 3 lies beyond the top and passes, and so
            // does the closing test at 4.
            ok = tolua_isboolean(L, index, 1, err) != 0;
            break;
        case 't':
            ok = tolua_istable(L, index, 0, err) != 0;
            break;
        default:
            // An unknown letter leaves ok false without filling err, so kinds must be built from
            // the letters above.
            break;
        }
        if (!ok) {
            return false;
        }
    }
    // Nothing may follow the last kind. The test goes by the top of the stack, so even an extra
    // nil counts as an argument too many.
    return tolua_isnoobj(L, index, err) != 0;
}

// Checks an instance call of the old class and gives its native object, raising the argument
// or the dead-receiver error otherwise.
template <class T> T* instance(lua_State* L, const char* luaType, const char* function, const char* kinds)
{
    tolua_Error err;
    if (!tolua_isusertype(L, 1, luaType, 0, &err) || !argumentsMatch(L, 2, kinds, &err)) {
        argumentError(L, function, &err);
    }
    void* address = tolua_tousertype(L, 1, nullptr);
    // Reached with a nil receiver, which the type test lets through, and with a receiver whose
    // native object is gone.
    if (address == nullptr) {
        invalidSelf(L, function);
    }
    // The userdata holds the address of the object's Ref part. Going back through Ref lets the
    // compiler adjust the pointer; a cast straight from void* to T would miss that wherever Ref
    // does not lie at the object's start.
    return static_cast<T*>(static_cast<Ref*>(address));
}

// For functions called on the class: argument 1 must be the class table, which a colon puts there,
// and kinds begins at index 2. LYString.create("a") with a dot has the text at 1 and ends in the
// argument error.
void checkStatic(lua_State* L, const char* luaType, const char* function, const char* kinds)
{
    tolua_Error err;
    if (!tolua_isusertable(L, 1, luaType, 0, &err) || !argumentsMatch(L, 2, kinds, &err)) {
        argumentError(L, function, &err);
    }
}

// Null for nil and for an object already gone. No type is checked here, so the caller must have
// matched the index as 'o' or 'a' before.
Ref* objectAt(lua_State* L, int index)
{
    return static_cast<Ref*>(tolua_tousertype(L, index, nullptr));
}

// The downcast is unchecked and rests on the 'a' test made earlier. After a mere 'o' test it could
// treat some other engine object as an array.
__Array* arrayAt(lua_State* L, int index)
{
    return static_cast<__Array*>(objectAt(L, index));
}

// Brings a script number into 32 bits without wrapping: 2.9 reads as 2 and -1 as 0. The upper
// bound is left to the callers, which compare an index with the array's count before using it.
uint32_t uintAt(lua_State* L, int index)
{
    return truncateSaturating<uint32_t>(tolua_tonumber(L, index, 0));
}

// An optional release flag, true when absent.
bool releaseFlagAt(lua_State* L, int index)
{
    return lua_isnoneornil(L, index) ? true : lua_toboolean(L, index) != 0;
}

// Naming Ref as the template argument makes the object travel by its Ref address, which instance
// and objectAt expect to get back. A null object becomes nil.
void pushRef(lua_State* L, Ref* object, const char* type)
{
    object_to_luaval<Ref>(L, type, object);
}

// The value passes through uint32_t, so a negative one does not stay negative in Lua: -1 arrives
// there as 4294967295.
void pushCount(lua_State* L, ssize_t value)
{
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<uint32_t>(value)));
}

// LYPoint, LYSize and LYRect: the class table followed by the numbers, or by nothing.
int pointNew(lua_State* L)
{
    // Tries the two-number form, then the empty one; a single number fits neither and raises. The
    // result is the plain table vec2_to_luaval makes, not a userdata of the class. kLuaForms is
    // not read here: it declares the accepted forms.
    [[maybe_unused]] static const char kLuaForms[] = "(x: number, y: number) \u2192 Vec2 | () \u2192 Vec2";
    tolua_Error err;
    if (tolua_isusertable(L, 1, "LYPoint", 0, &err) && argumentsMatch(L, 2, "nn", &err)) {
        vec2_to_luaval(L, Vec2(static_cast<float>(tolua_tonumber(L, 2, 0)),
                               static_cast<float>(tolua_tonumber(L, 3, 0))));
        return 1;
    }
    if (tolua_isusertable(L, 1, "LYPoint", 0, &err) && tolua_isnoobj(L, 2, &err)) {
        vec2_to_luaval(L, Vec2::ZERO);
        return 1;
    }
    // A later failed test overwrites err, so the error describes the last form tried: LYPoint("a",
    // 1) is told that argument 2 should not be there.
    argumentError(L, "new", &err);
}

int sizeNew(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(width: number, height: number) \u2192 Size | () \u2192 Size";
    tolua_Error err;
    // A width alone fails here, then fails the empty form as well, and so ends in the argument
    // error rather than in a size with a height of 0.
    if (tolua_isusertable(L, 1, "LYSize", 0, &err) && argumentsMatch(L, 2, "nn", &err)) {
        size_to_luaval(L, Size(static_cast<float>(tolua_tonumber(L, 2, 0)),
                               static_cast<float>(tolua_tonumber(L, 3, 0))));
        return 1;
    }
    if (tolua_isusertable(L, 1, "LYSize", 0, &err) && tolua_isnoobj(L, 2, &err)) {
        size_to_luaval(L, Size::ZERO);
        return 1;
    }
    argumentError(L, "new", &err);
}

int rectNew(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(x: number, y: number, width: number, height: number) \u2192 Rect | () \u2192 Rect";
    tolua_Error err;
    // The class table takes index 1, so x, y, width and height sit at 2 to 5. Any other number of
    // values, except none, raises.
    if (tolua_isusertable(L, 1, "LYRect", 0, &err) && argumentsMatch(L, 2, "nnnn", &err)) {
        rect_to_luaval(L, Rect(static_cast<float>(tolua_tonumber(L, 2, 0)),
                               static_cast<float>(tolua_tonumber(L, 3, 0)),
                               static_cast<float>(tolua_tonumber(L, 4, 0)),
                               static_cast<float>(tolua_tonumber(L, 5, 0))));
        return 1;
    }
    if (tolua_isusertable(L, 1, "LYRect", 0, &err) && tolua_isnoobj(L, 2, &err)) {
        rect_to_luaval(L, Rect::ZERO);
        return 1;
    }
    argumentError(L, "new", &err);
}

// LYString

__String* stringSelf(lua_State* L, const char* function, const char* kinds = "")
{
    // Without kind letters the receiver must be the sole argument; text:length(1) raises.
    return instance<__String>(L, "LYString", function, kinds);
}

int stringIntValue(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 int";
    lua_pushnumber(L, stringSelf(L, "intValue")->intValue());
    return 1;
}

int stringUintValue(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 int";
    lua_pushnumber(L, stringSelf(L, "uintValue")->uintValue());
    return 1;
}

int stringFloatValue(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 number";
    lua_pushnumber(L, stringSelf(L, "floatValue")->floatValue());
    return 1;
}

int stringDoubleValue(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 number";
    lua_pushnumber(L, stringSelf(L, "doubleValue")->doubleValue());
    return 1;
}

int stringBoolValue(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 bool";
    lua_pushboolean(L, stringSelf(L, "boolValue")->boolValue());
    return 1;
}

int stringGetCString(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 string";
    const std::string& text = stringSelf(L, "getCString")->getString();
    // Pushed by size, so zero bytes inside the text reach the script instead of ending it.
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int stringLength(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 int";
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<uint32_t>(stringSelf(L, "length")->length())));
    return 1;
}

int stringCompare(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(str: string) \u2192 int";
    __String* self = stringSelf(L, "compare", "s");
    lua_pushnumber(L, self->compare(tolua_tostring(L, 2, "")));
    return 1;
}

int stringIsEqual(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(object: ly.Ref) \u2192 bool";
    __String* self = stringSelf(L, "isEqual", "o");
    lua_pushboolean(L, self->isEqual(objectAt(L, 2)));
    return 1;
}

int stringCreate(lua_State* L)
{
    static const char kLuaForms[] = "(str: string (not nil)) \u2192 LYString";
    checkStatic(L, "LYString", "create", "s");
    // The string test lets nil through; nil is no text and gives nothing.
    if (tolua_tostring(L, 2, nullptr) == nullptr) {
        // A refusal gives 0 results, so the script carries on without a string, whereas an
        // argument of the wrong kind has already raised in checkStatic.
        return luaval_refuse_manual(L, kLuaForms);
    }
    // Read again by length: the pointer tested above would end the text at its first zero byte,
    // and luaval_whole_text keeps what follows.
    pushRef(L, __String::create(luaval_whole_text(L, 2)), "LYString");
    return 1;
}

int stringCreateWithData(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(data: string, len: int) \u2192 LYString";
    checkStatic(L, "LYString", "createWithData", "sn");
    size_t length = 0;
    const char* bytes = lua_tolstring(L, 2, &length);
    // The script's length cannot reach past the end of the Lua string: for "abc", 10 gives 3 bytes
    // and 2 gives 2. The type is spelled out because the operands are a uint32_t and a size_t.
    const size_t wanted = std::min<size_t>(uintAt(L, 3), length);
    pushRef(L, __String::createWithData(reinterpret_cast<const unsigned char*>(bytes), wanted), "LYString");
    return 1;
}

int stringCreateWithContentsOfFile(lua_State* L)
{
    static const char kLuaForms[] = "(filename: string (not nil)) \u2192 LYString";
    checkStatic(L, "LYString", "createWithContentsOfFile", "s");
    // The string test lets nil through; nil is no text and gives nothing.
    const char* text = tolua_tostring(L, 2, nullptr);
    if (text == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // The name is passed as a C string and so ends at a zero byte, unlike the text in
    // stringCreate.
    pushRef(L, __String::createWithContentsOfFile(text), "LYString");
    return 1;
}

// LYArray

__Array* arraySelf(lua_State* L, const char* function, const char* kinds = "")
{
    return instance<__Array>(L, "LYArray", function, kinds);
}

int arrayCreate(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 LYArray";
    checkStatic(L, "LYArray", "create", "");
    pushRef(L, __Array::create(), "LYArray");
    return 1;
}

int arrayCreateWithObject(lua_State* L)
{
    static const char kLuaForms[] = "(object: ly.Ref (not nil)) \u2192 LYArray";
    checkStatic(L, "LYArray", "createWithObject", "o");
    Ref* object = objectAt(L, 2);
    if (object == nullptr) {
        // Told, and still answered with the nil it always gave.
        luaval_refuse_manual(L, kLuaForms);
    }
    // Pushing null gives nil, so a refused call returns one nil here, while wrappers that return
    // luaval_refuse_manual directly return no value at all.
    pushRef(L, object ? __Array::createWithObject(object) : nullptr, "LYArray");
    return 1;
}

int arrayCreateWithArray(lua_State* L)
{
    static const char kLuaForms[] = "(otherArray: LYArray (not nil)) \u2192 LYArray";
    checkStatic(L, "LYArray", "createWithArray", "a");
    __Array* other = arrayAt(L, 2);
    if (other == nullptr) {
        // Told, and still answered with the nil it always gave.
        luaval_refuse_manual(L, kLuaForms);
    }
    // Tested again because the refusal above only reports and does not leave the function.
    pushRef(L, other ? __Array::createWithArray(other) : nullptr, "LYArray");
    return 1;
}

int arrayCreateWithCapacity(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(capacity: int) \u2192 LYArray";
    checkStatic(L, "LYArray", "createWithCapacity", "n");
    pushRef(L, __Array::createWithCapacity(static_cast<ssize_t>(uintAt(L, 2))), "LYArray");
    return 1;
}

int arrayCreateWithContentsOfFile(lua_State* L)
{
    static const char kLuaForms[] = "(fileName: string (not nil)) \u2192 LYArray";
    checkStatic(L, "LYArray", "createWithContentsOfFile", "s");
    // The string test lets nil through; nil is no text and gives nothing.
    const char* text = tolua_tostring(L, 2, nullptr);
    if (text == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    pushRef(L, __Array::createWithContentsOfFile(text), "LYArray");
    return 1;
}

int arrayCount(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 int";
    pushCount(L, arraySelf(L, "count")->count());
    return 1;
}

int arrayCapacity(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 int";
    pushCount(L, arraySelf(L, "capacity")->capacity());
    return 1;
}

int arrayIndexOfObject(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(object: ly.Ref) \u2192 int";
    __Array* self = arraySelf(L, "indexOfObject", "o");
    pushCount(L, self->getIndexOfObject(objectAt(L, 2)));
    return 1;
}

int arrayObjectAtIndex(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(index: int) \u2192 ly.Ref or nil";
    __Array* self = arraySelf(L, "objectAtIndex", "n");
    const uint32_t index = uintAt(L, 2);
    // The native getter is asked just for an index the array holds: with 3 elements, 0 to 2 are
    // looked up, and 3 gives nil without a refusal. "ly.Ref" is the general type; an element whose
    // class is registered appears as that class.
    pushRef(L, index < static_cast<uint64_t>(self->count()) ? self->getObjectAtIndex(index) : nullptr,
            "ly.Ref");
    return 1;
}

int arrayLastObject(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 ly.Ref or nil";
    pushRef(L, arraySelf(L, "lastObject")->getLastObject(), "ly.Ref");
    return 1;
}

int arrayRandomObject(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 ly.Ref or nil";
    pushRef(L, arraySelf(L, "randomObject")->getRandomObject(), "ly.Ref");
    return 1;
}

int arrayIsEqualToArray(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(otherArray: LYArray) \u2192 bool";
    __Array* self = arraySelf(L, "isEqualToArray", "a");
    __Array* other = arrayAt(L, 2);
    // Nil passes the 'a' test, and the null check then answers false without calling the native
    // comparison.
    lua_pushboolean(L, other != nullptr && self->isEqualToArray(other));
    return 1;
}

int arrayContainsObject(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(object: ly.Ref) \u2192 bool";
    __Array* self = arraySelf(L, "containsObject", "o");
    lua_pushboolean(L, self->containsObject(objectAt(L, 2)));
    return 1;
}

int arrayAddObject(lua_State* L)
{
    static const char kLuaForms[] = "(object: ly.Ref (not nil)) \u2192 nothing";
    __Array* self = arraySelf(L, "addObject", "o");
    Ref* object = objectAt(L, 2);
    // Covers nil as well as an object already gone; the array is left as it was.
    if (object == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    self->addObject(object);
    return 0;
}

int arrayAddObjectsFromArray(lua_State* L)
{
    static const char kLuaForms[] = "(otherArray: LYArray (not nil)) \u2192 nothing";
    __Array* self = arraySelf(L, "addObjectsFromArray", "a");
    __Array* other = arrayAt(L, 2);
    if (other == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    self->addObjectsFromArray(other);
    return 0;
}

int arrayInsertObject(lua_State* L)
{
    static const char kLuaForms[] = "(object: ly.Ref (not nil), index: int (0 to count)) \u2192 nothing";
    __Array* self = arraySelf(L, "insertObject", "on");
    Ref* object = objectAt(L, 2);
    const uint32_t index = uintAt(L, 3);
    // The index may equal the count, which is the place behind the last element: with 3 elements,
    // 0 to 3 are taken and 4 is refused. Both conditions come before the native call, so a refused
    // call changes nothing.
    if (object == nullptr || index > static_cast<uint64_t>(self->count())) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    self->insertObject(object, index);
    return 0;
}

// An element taken out without being released: the array's reference on it passes to the
// script, whose release then gives it back.
void handOverUnreleased(__Array* array, Ref* object, ssize_t countBefore, bool released)
{
    // The count shows whether an element really left. Removing an object the array does not hold
    // leaves the count at, say, 3, and the script must not be given a reference that was never the
    // array's. With released set, the array has dropped its reference itself and nothing is left
    // to pass on.
    if (!released && object != nullptr && array->count() < countBefore) {
        lyra_binding_script_reference_taken(object);
    }
}

int arrayRemoveLastObject(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 nothing | (releaseObj: bool) \u2192 nothing";
    __Array* self = arraySelf(L, "removeLastObject", "B");
    const bool release = releaseFlagAt(L, 2);
    const ssize_t count = self->count();
    // Looked up before the removal, since the array cannot name the element afterwards. An empty
    // array gives null, for which the handover does nothing.
    Ref* last = count > 0 ? self->getObjectAtIndex(count - 1) : nullptr;
    self->removeLastObject(release);
    handOverUnreleased(self, last, count, release);
    return 0;
}

int arrayRemoveObject(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(object: ly.Ref) \u2192 nothing | (object: ly.Ref, releaseObj: bool) \u2192 nothing";
    __Array* self = arraySelf(L, "removeObject", "oB");
    const bool release = releaseFlagAt(L, 3);
    const ssize_t count = self->count();
    Ref* object = objectAt(L, 2);
    self->removeObject(object, release);
    // A released object may already be destroyed at this point. The helper tests the flag first,
    // so the pointer is not used in that case.
    handOverUnreleased(self, object, count, release);
    return 0;
}

int arrayRemoveObjectAtIndex(lua_State* L)
{
    static const char kLuaForms[] =
        "(index: int (below count)) \u2192 nothing | (index: int (below count), releaseObj: bool) \u2192 nothing";
    __Array* self = arraySelf(L, "removeObjectAtIndex", "nB");
    const uint32_t index = uintAt(L, 2);
    const ssize_t count = self->count();
    // Indices count from 0: with 3 elements, 2 is the last one taken and 3 is refused, and an
    // empty array refuses every index. Both sides are compared as unsigned values, so no signed
    // operand is converted silently.
    if (index >= static_cast<uint64_t>(count)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const bool release = releaseFlagAt(L, 3);
    // Has to come before the removal, after which the same index may name another element or none.
    Ref* object = self->getObjectAtIndex(index);
    self->removeObjectAtIndex(index, release);
    handOverUnreleased(self, object, count, release);
    return 0;
}

int arrayRemoveObjectsInArray(lua_State* L)
{
    static const char kLuaForms[] = "(otherArray: LYArray (not nil)) \u2192 nothing";
    __Array* self = arraySelf(L, "removeObjectsInArray", "a");
    __Array* other = arrayAt(L, 2);
    if (other == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    self->removeObjectsInArray(other);
    return 0;
}

int arrayRemoveAllObjects(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 nothing";
    arraySelf(L, "removeAllObjects")->removeAllObjects();
    return 0;
}

int arrayFastRemoveObject(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(object: ly.Ref) \u2192 nothing";
    __Array* self = arraySelf(L, "fastRemoveObject", "o");
    self->fastRemoveObject(objectAt(L, 2));
    return 0;
}

int arrayFastRemoveObjectAtIndex(lua_State* L)
{
    static const char kLuaForms[] = "(index: int (below count)) \u2192 nothing";
    __Array* self = arraySelf(L, "fastRemoveObjectAtIndex", "n");
    const uint32_t index = uintAt(L, 2);
    // The same bound as for removeObjectAtIndex, but the script cannot pass a release flag here,
    // so no reference is handed over.
    if (index >= static_cast<uint64_t>(self->count())) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    self->fastRemoveObjectAtIndex(index);
    return 0;
}

int arrayExchangeObject(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(object1: ly.Ref, object2: ly.Ref) \u2192 nothing";
    __Array* self = arraySelf(L, "exchangeObject", "oo");
    self->exchangeObject(objectAt(L, 2), objectAt(L, 3));
    return 0;
}

int arrayExchangeObjectAtIndex(lua_State* L)
{
    static const char kLuaForms[] = "(index1: int (below count), index2: int (below count)) \u2192 nothing";
    __Array* self = arraySelf(L, "exchangeObjectAtIndex", "nn");
    const uint32_t first = uintAt(L, 2);
    const uint32_t second = uintAt(L, 3);
    const auto count = static_cast<uint64_t>(self->count());
    // One index out of range refuses the whole exchange before anything moves. Equal indices pass.
    if (first >= count || second >= count) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    self->exchangeObjectAtIndex(first, second);
    return 0;
}

int arrayReverseObjects(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 nothing";
    arraySelf(L, "reverseObjects")->reverseObjects();
    return 0;
}

int arrayReduceMemoryFootprint(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 nothing";
    arraySelf(L, "reduceMemoryFootprint")->reduceMemoryFootprint();
    return 0;
}

int arrayReplaceObjectAtIndex(lua_State* L)
{
    static const char kLuaForms[] = "(index: int (below count), object: ly.Ref (not nil)) \u2192 nothing | "
                                    "(index: int (below count), object: ly.Ref (not nil), "
                                    "releaseObject: bool) \u2192 nothing";
    // The index comes before the object, the reverse of insertObject, so the kinds and the stack
    // indices below differ from there.
    __Array* self = arraySelf(L, "replaceObjectAtIndex", "noB");
    const uint32_t index = uintAt(L, 2);
    Ref* object = objectAt(L, 3);
    // There must be an element to replace, so an index equal to the count is refused here although
    // insertObject takes it.
    if (object == nullptr || index >= static_cast<uint64_t>(self->count())) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    self->replaceObjectAtIndex(index, object, releaseFlagAt(L, 4));
    return 0;
}

// The matrix functions act on the model-view stack.

int matrixPush(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 nothing";
    tolua_Error err;
    // This is a plain function, not a method: no receiver or class table sits at index 1, so a
    // value there is already one too many.
    if (!tolua_isnoobj(L, 1, &err)) {
        argumentError(L, "kmGLPushMatrix", &err);
    }
    kmGLPushMatrix();
    return 0;
}

int matrixPop(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 nothing";
    tolua_Error err;
    if (!tolua_isnoobj(L, 1, &err)) {
        argumentError(L, "kmGLPopMatrix", &err);
    }
    kmGLPopMatrix();
    return 0;
}

int matrixTranslate(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(x: number, y: number, z: number) \u2192 nothing";
    tolua_Error err;
    // With no receiver the kinds start at 1, and exactly three numbers are taken.
    if (!argumentsMatch(L, 1, "nnn", &err)) {
        argumentError(L, "kmGLTranslatef", &err);
    }
    kmGLTranslatef(static_cast<float>(tolua_tonumber(L, 1, 0)), static_cast<float>(tolua_tonumber(L, 2, 0)),
                   static_cast<float>(tolua_tonumber(L, 3, 0)));
    return 0;
}

// The list's first 16 numbers, column by column; a shorter list leaves the identity's entries
// after its own, and entries past the 16th are not read.
int matrixLoad(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(pIn: number list) \u2192 nothing";
    tolua_Error err;
    if (!argumentsMatch(L, 1, "t", &err)) {
        argumentError(L, "kmGLLoadMatrix", &err);
    }
    Mat4 matrix;
    // The cap keeps the loop within the matrix: a list of 20 gives 16 rounds, and a list of 3 sets
    // m[0] to m[2].
    const int length = std::min(static_cast<int>(lua_objlen(L, 1)), 16);
    for (int i = 0; i < length; ++i) {
        // Lua counts from 1 and m from 0, so element 1 goes to m[0] and element 5 to m[4], the
        // start of the second column.
        lua_rawgeti(L, 1, i + 1);
        // The 't' test looked at the table alone, so its elements are checked here as they are
        // read. A numeric string counts as a number.
        if (!lua_isnumber(L, -1)) {
            lua_pop(L, 1);
            // Filled by hand because no tolua++ check failed. It names argument 1, the list as a
            // whole, not the position of the bad element. The error leaves before kmGLLoadMatrix,
            // so a bad list does not load a half-filled matrix.
            err.index = 1;
            err.array = 0;
            err.type = "table of numbers";
            argumentError(L, "kmGLLoadMatrix", &err);
        }
        matrix.m[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    kmGLLoadMatrix(&matrix);
    return 0;
}

// One row of the registration tables. The name is the one scripts call; the wrapper repeats it in
// its own checks for the error text, so a renamed function needs both changed.
struct DeprecatedFunction
{
    const char* name;
    lua_CFunction function;
};

// Registers a class without a base whose constructor serves three entries. ".call" is what tolua++
// runs when the class table itself is called, again with that table as argument 1, so LYPoint(1,
// 2) and LYPoint:new(1, 2) take the same path. No collector is given, as the constructors return
// plain tables.
void registerValueClass(lua_State* L, const char* name, lua_CFunction constructor)
{
    tolua_cclass(L, name, name, "", nullptr);
    tolua_beginmodule(L, name);
    tolua_function(L, "new", constructor);
    tolua_function(L, "new_local", constructor);
    tolua_function(L, ".call", constructor);
    tolua_endmodule(L);
}

template <size_t N> void registerFunctions(lua_State* L, const DeprecatedFunction (&functions)[N])
{
    // tolua_function adds to the table on top of the stack, so this must run between
    // tolua_beginmodule and tolua_endmodule of the class. The array's length is deduced, and a new
    // row needs no other change here.
    for (const DeprecatedFunction& entry : functions) {
        tolua_function(L, entry.name, entry.function);
    }
}

const DeprecatedFunction kArrayFunctions[] = {
    {"create", arrayCreate},
    {"createWithObject", arrayCreateWithObject},
    {"createWithArray", arrayCreateWithArray},
    {"createWithCapacity", arrayCreateWithCapacity},
    {"createWithContentsOfFile", arrayCreateWithContentsOfFile},
    {"count", arrayCount},
    {"capacity", arrayCapacity},
    {"indexOfObject", arrayIndexOfObject},
    {"objectAtIndex", arrayObjectAtIndex},
    {"lastObject", arrayLastObject},
    {"randomObject", arrayRandomObject},
    {"isEqualToArray", arrayIsEqualToArray},
    {"containsObject", arrayContainsObject},
    {"addObject", arrayAddObject},
    {"addObjectsFromArray", arrayAddObjectsFromArray},
    {"insertObject", arrayInsertObject},
    {"removeLastObject", arrayRemoveLastObject},
    {"removeObject", arrayRemoveObject},
    {"removeObjectAtIndex", arrayRemoveObjectAtIndex},
    {"removeObjectsInArray", arrayRemoveObjectsInArray},
    {"removeAllObjects", arrayRemoveAllObjects},
    {"fastRemoveObject", arrayFastRemoveObject},
    {"fastRemoveObjectAtIndex", arrayFastRemoveObjectAtIndex},
    {"exchangeObject", arrayExchangeObject},
    {"exchangeObjectAtIndex", arrayExchangeObjectAtIndex},
    {"reverseObjects", arrayReverseObjects},
    {"reduceMemoryFootprint", arrayReduceMemoryFootprint},
    {"replaceObjectAtIndex", arrayReplaceObjectAtIndex},
};

// The create functions expect the class table as argument 1 and the others an instance, yet both
// kinds share one class module.
const DeprecatedFunction kStringFunctions[] = {
    {"intValue", stringIntValue},
    {"uintValue", stringUintValue},
    {"floatValue", stringFloatValue},
    {"doubleValue", stringDoubleValue},
    {"boolValue", stringBoolValue},
    {"getCString", stringGetCString},
    {"length", stringLength},
    {"compare", stringCompare},
    {"isEqual", stringIsEqual},
    {"create", stringCreate},
    {"createWithData", stringCreateWithData},
    {"createWithContentsOfFile", stringCreateWithContentsOfFile},
};

} // namespace deprecated_detail

int register_all_lyra_deprecated(lua_State* L)
{
    using namespace deprecated_detail;
    tolua_open(L);
    // The type names are made known before the tolua_cclass calls below, which tie the class
    // tables to them.
    tolua_usertype(L, "LYPoint");
    tolua_usertype(L, "LYRect");
    tolua_usertype(L, "LYSize");
    tolua_usertype(L, "LYArray");
    tolua_usertype(L, "LYString");
    // A null name stands for the global table, so the classes and the matrix functions registered
    // below become globals.
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    registerValueClass(L, "LYPoint", pointNew);
    registerValueClass(L, "LYRect", rectNew);
    registerValueClass(L, "LYSize", sizeNew);

    // "ly.Ref" as the base makes an LYArray pass the 'o' test, so an array can itself be an
    // element of another array.
    tolua_cclass(L, "LYArray", "LYArray", "ly.Ref", nullptr);
    tolua_beginmodule(L, "LYArray");
    registerFunctions(L, kArrayFunctions);
    tolua_endmodule(L);
    tolua_cclass(L, "LYString", "LYString", "ly.Ref", nullptr);
    tolua_beginmodule(L, "LYString");
    registerFunctions(L, kStringFunctions);
    tolua_endmodule(L);
    // Elements taken out of arrays (pushed as "ly.Ref") come back as what they are.
    g_luaType[typeid(__Array).name()] = "LYArray";
    g_luaType[typeid(__String).name()] = "LYString";

    // The older labels, LabelBMFont then LabelTTF, each recorded in the type maps.
    register_lyra_label_compat(L);

    // Back in the global module, since the class modules have been closed; scripts call these four
    // without a class.
    tolua_function(L, "kmGLPushMatrix", matrixPush);
    tolua_function(L, "kmGLTranslatef", matrixTranslate);
    tolua_function(L, "kmGLPopMatrix", matrixPop);
    tolua_function(L, "kmGLLoadMatrix", matrixLoad);
    tolua_endmodule(L);
    return 0;
}

} // namespace lyra
