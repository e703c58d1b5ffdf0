// The one family of conversions between Lua values and engine values, shared by every
// binding.
//
// A reader luaval_to_<kind>(L, index, out) returns true when it wrote *out; it returns false
// and leaves *out untouched when L or out is null or the Lua value has the wrong kind. A
// "number" is whatever tolua++ accepts as one (a Lua number or a numeric string); it is
// converted through a double, to integers by truncation toward zero, saturating at the
// target's 32-bit limits (unsigned: negatives give 0). Table fields are read with ordinary
// table access; a missing field, or one that is not a number, reads as 0.
//
// A writer <kind>_to_luaval(L, value) always pushes exactly one new value (a new table for
// every table-shaped value, nil where there is nothing to show).
//
// The readers raise no Lua error of their own: elements they cannot take go through the
// engine assertion ("not supported type", "string type is needed", …), which becomes a Lua
// error only while a script call runs.
//
// g_luaType (run-time type name of a native class → Lua type name) and g_typeCast (class
// name without namespace → Lua type name) are filled by the class registrars; the first
// lets an object be pushed as its most derived registered class.
#pragma once

#include "2d/text/LabelTypes.h"
#include "base/LyArray.h"
#include "base/Macros.h"
#include "base/Map.h"
#include "base/Ref.h"
#include "base/Types.h"
#include "base/Value.h"
#include "base/Vector.h"
#include "math/AffineTransform.h"
#include "math/Geometry.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lyra {
struct MeshVertexAttrib;
struct PhysicsContactData;
struct PhysicsMaterial;
struct Uniform;
struct VertexAttrib;
} // namespace lyra

extern std::unordered_map<std::string, std::string> g_luaType;
extern std::unordered_map<std::string, std::string> g_typeCast;

// Where the object reader reports a null object; fixed texts, so the report does not
// depend on where the sources are built.
#define LUA_CONVERSIONS_SOURCE_NAME "scripting/lua-bindings/manual/LuaBasicConversions"
constexpr int kLuaObjectReaderLine = 229;

// Reports the two lines of a null object read from Lua, and tells the running script's place
// to the engine-message observer (LuaStack::reportEngineMessage).
void luaval_report_invalid_native_object(lua_State* L);

// A call that no form of a binding accepts answers nothing (nil). So that the script's
// developer hears of it at the call's own line, and not where that nil is used later, the
// refusal is logged with the script's place and told to the engine-message observer.
// function is the binding as scripts call it ("ly.Node:setPosition"), forms the forms it
// takes as the script reference gives them, separated by " | ", each optionally followed by
// " → " and its result ("(Vec2) → nothing | (number, number) → nothing"); the message names
// their arguments. Both return 0, the wrapper's result count.
//
// Arguments from index 2 (after the receiver or the class) were refused. An argument whose
// object is gone is named as such rather than with the forms:
int luaval_refuse_call(lua_State* L, const char* function, const char* forms);
// Whether a function of the class is called with the colon: on a class table (the function's
// or any other, or a script's table that derives from one) or on an object of luaType. A dot
// in its place puts the first argument there, and the others shift into another form
// (ly.Sprite.create("a.png") would be create()); the class functions ask before anything else.
bool luaval_called_on_class(lua_State* L, const char* luaType);
// The refusal of such a call: "… is called with a colon and takes …, not with a dot and (…)".
int luaval_refuse_dot_call(lua_State* L, const char* function, const char* forms);
// A method was called on something that is no live object of luaType (a call with a dot where
// a colon belongs, a value of another class, an object already gone):
int luaval_refuse_receiver(lua_State* L, const char* function, const char* luaType);
// A hand-written method takes the forms of its base's method of the same name that it does not
// replace (Lua finds the class's entry first, so they would be hidden otherwise): for those it
// calls the function the base class itself holds under name (luaType's own, not a class's below
// it), with the same arguments, and answers what that answers. Answers -1 when the base class
// holds no such function, and then leaves the stack as it was.
int luaval_call_base(lua_State* L, const char* luaType, const char* name);
// For hand-written bindings, which may serve several names and classes: the function is named
// as the script called it (the class of argument 1, the name Lua called it by), and its forms
// are the ones it declares for the script reference (its kLuaForms).
int luaval_refuse_manual(lua_State* L, const char* forms);
// The one reader of a script function that a hand-written binding keeps or calls (a handler,
// a callback, a query's function). A value that is no function refuses the whole call as
// luaval_refuse_manual does (forms as there): the binding then keeps nothing and stops, so no
// handler is registered that could never run. luaval_is_handler answers whether the call may
// go on; luaval_to_handler also takes the function into the engine's table (its id, 0 when
// refused). nilClears: the binding takes nil as "no function" (a listener it silences), and
// nil is then a good call.
bool luaval_is_handler(lua_State* L, int lo, const char* forms, bool nilClears = false);
int luaval_to_handler(lua_State* L, int lo, const char* forms);
// A form took the call's arguments but for a text holding a zero byte, where the native takes
// text up to its first one, and no other form took them:
int luaval_refuse_text(lua_State* L, const char* function);
// A form took the call's arguments but for a number outside the enumeration it passes (name as
// the script reference gives it, values its "number NAME" list; flags: a number that is no sum
// of its flags; or no whole number), and no other form took them:
int luaval_refuse_enum(lua_State* L, const char* function, const char* name, const char* values, double value,
                       bool flags);
// A form takes an object of a type the scripts have no class for (luaType), so no script value
// fits it, whatever the call passes:
int luaval_refuse_unscripted(lua_State* L, const char* function, const char* luaType);
// The kinds of the values at first … top, as the refusals show them: "(string, nil, ly.Sprite)".
std::string luaval_describe_values(lua_State* L, int first);

// The string (or the number, as Lua writes it) at lo, whole: zero bytes included. The
// fallback for any other value.
std::string luaval_whole_text(lua_State* L, int lo, const std::string& fallback = std::string());

// The index counted from the bottom for one counted from the top (pseudo-indices stay as they
// are): the readers push while they look, which would move an index counted from the top.
inline int luaval_absolute_index(lua_State* L, int lo)
{
    return (lo < 0 && lo > LUA_REGISTRYINDEX) ? lua_gettop(L) + lo + 1 : lo;
}

// True when def is set and lo lies beyond the top, when the value is nil, or when it is a
// userdata of the Lua type or of a type derived from it.
bool luaval_is_usertype(lua_State* L, int lo, const char* type, int def);

// Scalars.
bool luaval_to_boolean(lua_State* L, int lo, bool* outValue);
bool luaval_to_int32(lua_State* L, int lo, int* outValue);
bool luaval_to_uint32(lua_State* L, int lo, unsigned int* outValue);
bool luaval_to_uint16(lua_State* L, int lo, uint16_t* outValue);
// A colour component or an opacity: a number from 0 to 255 (its whole part). Another number is
// refused, never wrapped: the wrapper's refusal (luaval_refuse_call, luaval_refuse_manual) then
// names it, as it names a colour table's field outside that range or not a number.
bool luaval_to_colour_byte(lua_State* L, int lo, uint8_t* outValue);
bool luaval_to_ushort(lua_State* L, int lo, unsigned short* outValue);
bool luaval_to_long(lua_State* L, int lo, long* outValue);
bool luaval_to_ssize(lua_State* L, int lo, ssize_t* outValue);
bool luaval_to_long_long(lua_State* L, int lo, long long* outValue);
bool luaval_to_number(lua_State* L, int lo, double* outValue);
bool luaval_to_std_string(lua_State* L, int lo, std::string* outValue);

// Tables to engine values.
bool luaval_to_vec2(lua_State* L, int lo, lyra::Vec2* outValue);
bool luaval_to_vec3(lua_State* L, int lo, lyra::Vec3* outValue);
bool luaval_to_vec4(lua_State* L, int lo, lyra::Vec4* outValue);
bool luaval_to_size(lua_State* L, int lo, lyra::Size* outValue);
bool luaval_to_rect(lua_State* L, int lo, lyra::Rect* outValue);
bool luaval_to_color3b(lua_State* L, int lo, lyra::Color3B* outValue);
bool luaval_to_color4b(lua_State* L, int lo, lyra::Color4B* outValue);
bool luaval_to_color4f(lua_State* L, int lo, lyra::Color4F* outValue);
// A table with the fields "src" and "dst" (the form blendfunc_to_luaval writes).
bool luaval_to_blendfunc(lua_State* L, int lo, lyra::BlendFunc* outValue);
bool luaval_to_affinetransform(lua_State* L, int lo, lyra::AffineTransform* outValue);
// Elements 1 … min(length, 16) in storage order (a non-number gives 0); elements past the
// array keep what *outValue held. An array longer than 16 is read up to its 16th element.
bool luaval_to_mat4(lua_State* L, int lo, lyra::Mat4* outValue);
// A material table {density=, restitution=, friction=}: a field left out, or not a number,
// takes the defaults' value (a shape's default material unless given others: the material a
// factory uses when given none), so {restitution = 0} changes the restitution alone.
bool luaval_to_physics_material(lua_State* L, int lo, lyra::PhysicsMaterial* outValue,
                                const lyra::PhysicsMaterial& defaults);
bool luaval_to_physics_material(lua_State* L, int lo, lyra::PhysicsMaterial* outValue);
// The same with a body's default material (density 0.1): what the body factories take.
bool luaval_to_physics_body_material(lua_State* L, int lo, lyra::PhysicsMaterial* outValue);
// Every key has a default: fontFilePath "" (a string or number gives its text), fontSize 0,
// glyphs 1 (NEHE), customGlyphs "" (a string or number gives its text), distanceFieldEnabled
// false (true only for the boolean true), outlineSize 0. The custom glyph text is kept by
// the script host for the rest of the run, so the configuration outlives the Lua string.
bool luaval_to_ttfconfig(lua_State* L, int lo, lyra::TTFConfig* outValue);
// Sets shadow and stroke off and both fill colours white, then reads fontName ("Arial"
// unless a string or number), fontSize (32 when missing), fontAlignmentH/V (0 when
// missing), fontFillColor, fontFillColor2 and fontDimensions (each only when present).
// A present shadowEnabled that is true gives the shadow offset (5, 5), blur 1 and opacity 1;
// a present shadowEnabled, true or false, lets shadowOffset, shadowBlur and shadowOpacity
// override. Only a true strokeEnabled gives the stroke colour blue and size 1 and lets
// strokeColor and strokeSize override. Fields not named here keep what *outValue held.
bool luaval_to_fontdefinition(lua_State* L, int lo, lyra::FontDefinition* outValue);

// Engine values to tables.
void vec2_to_luaval(lua_State* L, const lyra::Vec2& vec2);
void vec3_to_luaval(lua_State* L, const lyra::Vec3& vec3);
void size_to_luaval(lua_State* L, const lyra::Size& size);
void rect_to_luaval(lua_State* L, const lyra::Rect& rect);
void color3b_to_luaval(lua_State* L, const lyra::Color3B& color);
void color4b_to_luaval(lua_State* L, const lyra::Color4B& color);
void color4f_to_luaval(lua_State* L, const lyra::Color4F& color);
void affinetransform_to_luaval(lua_State* L, const lyra::AffineTransform& transform);
void blendfunc_to_luaval(lua_State* L, const lyra::BlendFunc& func);
void mat4_to_luaval(lua_State* L, const lyra::Mat4& mat);
void physics_material_to_luaval(lua_State* L, const lyra::PhysicsMaterial& pm);
// customGlyphs is "" when the configuration has none.
void ttfconfig_to_luaval(lua_State* L, const lyra::TTFConfig& config);
// The keys of the reader, colours as {r, g, b} and sizes as {width, height}.
void fontdefinition_to_luaval(lua_State* L, const lyra::FontDefinition& inValue);
void uniform_to_luaval(lua_State* L, const lyra::Uniform& uniform);
void vertexattrib_to_luaval(lua_State* L, const lyra::VertexAttrib& verAttrib);
void mesh_vertex_attrib_to_luaval(lua_State* L, const lyra::MeshVertexAttrib& inValue);
// {points, normal, POINT_MAX}: the data's first count points (count taken within 0 …
// POINT_MAX), the normal and the number 4. A null contact pushes nil.
void physics_contactdata_to_luaval(lua_State* L, const lyra::PhysicsContactData* data);

// Arrays. The point-array reader allocates *points with new[] (the caller deletes it with
// delete[]); an empty array succeeds and writes neither output; an element that is not a
// table fails and frees what was allocated.
bool luaval_to_array_of_vec2(lua_State* L, int lo, lyra::Vec2** points, int* numPoints);
// A null array or a count of 0 or less pushes an empty table.
void vec2_array_to_luaval(lua_State* L, const lyra::Vec2* points, int count);
bool luaval_to_std_vector_string(lua_State* L, int lo, std::vector<std::string>* outValue);
bool luaval_to_std_vector_int(lua_State* L, int lo, std::vector<int>* outValue);
bool luaval_to_std_vector_float(lua_State* L, int lo, std::vector<float>* outValue);
void lyvector_std_string_to_luaval(lua_State* L, const std::vector<std::string>& inValue);

// Engine values (Value trees). A table whose element 1 is not nil is a vector, any other
// table a map; strings, numbers (as doubles) and booleans become the matching Value. A
// table that contains itself, or nesting deeper than kMaxLuaValueDepth, is an unsupported
// element like a function.
constexpr int kMaxLuaValueDepth = 100;
bool luaval_to_lyvalue(lua_State* L, int lo, lyra::Value* ret);
bool luaval_to_lyvaluemap(lua_State* L, int lo, lyra::ValueMap* ret);
bool luaval_to_lyvaluemapintkey(lua_State* L, int lo, lyra::ValueMapIntKey* ret);
bool luaval_to_lyvaluevector(lua_State* L, int lo, lyra::ValueVector* ret);
// Converts the argc arguments at stack indices 2 … argc+1 (those after the receiver).
bool luavals_variadic_to_lyvaluevector(lua_State* L, int argc, lyra::ValueVector* ret);
// A value of the none or byte kind pushes nil.
void lyvalue_to_luaval(lua_State* L, const lyra::Value& inValue);
void lyvaluemap_to_luaval(lua_State* L, const lyra::ValueMap& inValue);
void lyvaluemapintkey_to_luaval(lua_State* L, const lyra::ValueMapIntKey& inValue);
void lyvaluevector_to_luaval(lua_State* L, const lyra::ValueVector& inValue);

// Objects and object containers.

template <class T> const char* getLuaTypeName(T* object, const char* defaultType)
{
    if (object == nullptr) {
        return nullptr;
    }
    auto iter = g_luaType.find(typeid(*object).name());
    return iter != g_luaType.end() ? iter->second.c_str() : defaultType;
}

// A null object pushes nil. A Ref is pushed with its Lua identity (one userdata for its
// whole life, refined to its most derived registered class); any other class is pushed as
// a plain cached userdata of the given type.
template <class T> void object_to_luaval(lua_State* L, const char* type, T* ret)
{
    if (ret == nullptr) {
        lua_pushnil(L);
        return;
    }
    if constexpr (std::is_base_of<lyra::Ref, T>::value) {
        lyra::Ref* object = ret;
        toluafix_pushusertype_lyobject(L, static_cast<int>(object->_ID), &object->_luaID,
                                       static_cast<void*>(object), type);
    } else if constexpr (std::is_polymorphic<T>::value) {
        // An interface (a data source, a delegate) that an engine object serves travels as
        // that whole object, with its own registered type; only a plain one keeps the type.
        if (lyra::Ref* object = dynamic_cast<lyra::Ref*>(ret)) {
            toluafix_pushusertype_lyobject(L, static_cast<int>(object->_ID), &object->_luaID,
                                           static_cast<void*>(object), type);
        } else {
            tolua_pushusertype(L, static_cast<void*>(ret), type);
        }
    } else {
        tolua_pushusertype(L, static_cast<void*>(ret), type);
    }
}

// Whether lo names a slot of the current stack: 1 to the top, or -1 down to minus the top.
// (Pseudo-indices and 0 do not; an index below the bottom would read another frame's slots.)
inline bool luaval_index_on_stack(lua_State* L, int lo)
{
    const int top = lua_gettop(L);
    return (lo > 0 && lo <= top) || (lo < 0 && -lo <= top);
}

// Fails for a value that is neither nil nor a userdata of the type (or a derived one), and for
// one whose object is gone: the binding then refuses the call, and its refusal names the gone
// argument (a gone object is not "none", which would clear what it was meant to set). A nil
// value gives a null object and the read succeeds: nil is how a script says "none", and a
// caller that cannot take a null object refuses the call itself.
template <class T> bool luaval_to_object(lua_State* L, int lo, const char* type, T** ret)
{
    if (L == nullptr || ret == nullptr || !luaval_index_on_stack(L, lo)) {
        return false;
    }
    if (!luaval_is_usertype(L, lo, type, 0)) {
        return false;
    }
    if (lua_isnil(L, lo)) {
        *ret = nullptr;
        return true;
    }
    void* address = tolua_tousertype(L, luaval_absolute_index(L, lo), nullptr);
    if (address == nullptr) {
        return false;
    }
    if constexpr (std::is_base_of<lyra::Ref, T>::value) {
        // Engine objects travel as their Ref part (object_to_luaval), which is not at the
        // object's own address when Ref is not its first base.
        *ret = static_cast<T*>(static_cast<lyra::Ref*>(address));
    } else if constexpr (std::is_polymorphic<T>::value) {
        // A base that is not counted itself but engine objects derive from (a view's drawing
        // interface): such an object holds its Ref part's address, and its class is known
        // to tolua++ as one of "ly.Ref" (lyra_binding_mark_class).
        if (luaval_is_usertype(L, lo, "ly.Ref", 0)) {
            *ret = dynamic_cast<T*>(static_cast<lyra::Ref*>(address));
        } else {
            *ret = static_cast<T*>(address);
        }
    } else {
        *ret = static_cast<T*>(address);
    }
    if (*ret == nullptr) {
        luaval_report_invalid_native_object(L);
    }
    return true;
}

// The element push of the object container writers: the object with its Lua identity as its
// registered class. Pushes nothing and returns false for a null object or one whose class
// has no Lua type, which the containers leave out.
bool luaval_push_registered_object(lua_State* L, lyra::Ref* object);

// An array of the objects whose class is registered, in order, without gaps.
template <class T> void lyvector_to_luaval(lua_State* L, const lyra::Vector<T>& inValue)
{
    lua_newtable(L);
    int index = 1;
    for (const auto& object : inValue) {
        if (luaval_push_registered_object(L, object)) {
            lua_rawseti(L, -2, index++);
        }
    }
}

// Appends (and so retains) every element that is a live engine object of the vector's
// element class; anything else is skipped.
template <class T> bool luaval_to_lyvector(lua_State* L, int lo, lyra::Vector<T>* ret)
{
    if (L == nullptr || ret == nullptr || !lua_istable(L, lo)) {
        return false;
    }
    lo = luaval_absolute_index(L, lo);
    using Element = typename std::remove_pointer<T>::type;
    auto typeEntry = g_luaType.find(typeid(Element).name());
    const char* luaType = typeEntry != g_luaType.end() ? typeEntry->second.c_str() : "ly.Ref";
    const size_t length = lua_objlen(L, lo);
    for (size_t i = 1; i <= length; ++i) {
        lua_rawgeti(L, lo, static_cast<int>(i));
        const int element = lua_gettop(L);
        tolua_Error error;
        if (lua_type(L, element) == LUA_TUSERDATA && tolua_isusertype(L, element, luaType, 0, &error)) {
            auto* object = static_cast<lyra::Ref*>(tolua_tousertype(L, element, nullptr));
            if (T element = dynamic_cast<T>(object)) {
                ret->pushBack(element);
            }
        }
        lua_pop(L, 1);
    }
    return true;
}

// A table keyed by the map's keys, holding the objects whose class is registered.
template <class T> void lymap_string_key_to_luaval(lua_State* L, const lyra::Map<std::string, T>& v)
{
    lua_newtable(L);
    for (const auto& entry : v) {
        if (luaval_push_registered_object(L, entry.second)) {
            lua_pushlstring(L, entry.first.data(), entry.first.size());
            lua_insert(L, -2);
            lua_rawset(L, -3);
        }
    }
}

// A PhysicsRayCastInfo as {shape, start, ended, contact, normal, fraction}: the shape with
// its Lua identity as "ly.PhysicsShape" (nil for none), the points as {x, y}. A template so
// that it is compiled only where the physics shape class is complete (the physics
// bindings); Info is PhysicsRayCastInfo there.
template <class Info> void physics_raycastinfo_to_luaval(lua_State* L, const Info& info)
{
    lua_newtable(L);
    lua_pushstring(L, "shape");
    object_to_luaval(L, "ly.PhysicsShape", info.shape);
    lua_rawset(L, -3);
    const std::pair<const char*, const lyra::Vec2*> points[] = {
        {"start", &info.start}, {"ended", &info.end}, {"contact", &info.contact}, {"normal", &info.normal}};
    for (const auto& point : points) {
        lua_pushstring(L, point.first);
        vec2_to_luaval(L, *point.second);
        lua_rawset(L, -3);
    }
    lua_pushstring(L, "fraction");
    lua_pushnumber(L, info.fraction);
    lua_rawset(L, -3);
}
