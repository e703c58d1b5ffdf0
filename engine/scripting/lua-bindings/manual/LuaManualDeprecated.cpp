// The array-taking forms of ly.Animation, ly.Sequence, ly.Menu and ly.LayerMultiplex, and
// the tolua.cast that understands old class names (see LuaDeprecated.h).
#include "scripting/lua-bindings/manual/LuaDeprecated.h"

#include "2d/sprites/Animation.h"
#include "2d/Layer.h"
#include "2d/LayerMultiplex.h"
#include "2d/menus/Menu.h"
#include "2d/menus/MenuItem.h"
#include "2d/sprites/SpriteFrame.h"
#include "actions/ActionComposite.h"
#include "base/LyArray.h"
#include "base/LyBool.h"
#include "base/LyDouble.h"
#include "base/LyFloat.h"
#include "base/LyInteger.h"
#include "base/LyString.h"
#include "base/Macros.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <cxxabi.h>

#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

namespace lyra {

bool array_to_valuevector_deprecated(__Array& from, ValueVector* out)
{
    if (from.count() <= 0) {
        return false;
    }
    out->clear();
    for (Ref* element : from) {
        if (auto* text = dynamic_cast<__String*>(element)) {
            out->push_back(Value(text->getString()));
        } else if (auto* doubleBox = dynamic_cast<__Double*>(element)) {
            out->push_back(Value(doubleBox->getValue()));
        } else if (auto* floatBox = dynamic_cast<__Float*>(element)) {
            out->push_back(Value(floatBox->getValue()));
        } else if (auto* integerBox = dynamic_cast<__Integer*>(element)) {
            out->push_back(Value(integerBox->getValue()));
        } else if (auto* boolBox = dynamic_cast<__Bool*>(element)) {
            out->push_back(Value(boolBox->getValue()));
        } else {
            LYASSERT(false, "the type isn't suppored.");
        }
    }
    return true;
}

template <class T> bool array_to_vector_t_deprecated(__Array& from, Vector<T>* out)
{
    if (from.count() <= 0) {
        return false;
    }
    out->clear();
    for (Ref* element : from) {
        if (T typed = dynamic_cast<T>(element)) {
            out->pushBack(typed);
        }
    }
    return true;
}

template bool array_to_vector_t_deprecated<Layer*>(__Array& from, Vector<Layer*>* out);
template bool array_to_vector_t_deprecated<MenuItem*>(__Array& from, Vector<MenuItem*>* out);
template bool array_to_vector_t_deprecated<FiniteTimeAction*>(__Array& from, Vector<FiniteTimeAction*>* out);
template bool array_to_vector_t_deprecated<SpriteFrame*>(__Array& from, Vector<SpriteFrame*>* out);

namespace manual_deprecated_detail {

[[noreturn]] void raise(lua_State* L, const char* message, tolua_Error* err)
{
    tolua_error(L, message, err);
    // tolua_error raises a Lua error and never comes back.
    std::abort();
}

__Array* arrayAt(lua_State* L, int index)
{
    return static_cast<__Array*>(static_cast<Ref*>(tolua_tousertype(L, index, nullptr)));
}

// Calls the function that the replaced entry held (upvalue 1) with the caller's arguments and
// returns what it returns.
int callReplaced(lua_State* L)
{
    const int argc = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    lua_insert(L, 1);
    lua_call(L, argc, LUA_MULTRET);
    return lua_gettop(L);
}

bool isClassWithArray(lua_State* L, const char* classType, int extraNumbers)
{
    tolua_Error err;
    if (!tolua_isusertable(L, 1, classType, 0, &err) || !tolua_isusertype(L, 2, "LYArray", 0, &err)) {
        return false;
    }
    for (int i = 0; i < extraNumbers; ++i) {
        if (!tolua_isnumber(L, 3 + i, 0, &err)) {
            return false;
        }
    }
    return tolua_isnoobj(L, 3 + extraNumbers, &err) != 0;
}

Animation* animationOf(__Array* array, float delay)
{
    Vector<SpriteFrame*> frames;
    if (array != nullptr) {
        array_to_vector_t_deprecated(*array, &frames);
    }
    return Animation::createWithSpriteFrames(frames, delay, 1);
}

int animationWithFramesAndDelay(lua_State* L)
{
    if (!isClassWithArray(L, "ly.Animation", 1)) {
        return callReplaced(L);
    }
    Animation* animation = animationOf(arrayAt(L, 2), static_cast<float>(tolua_tonumber(L, 3, 0)));
    object_to_luaval<Animation>(L, "ly.Animation", animation);
    return 1;
}

int animationWithFrames(lua_State* L)
{
    if (!isClassWithArray(L, "ly.Animation", 0)) {
        return callReplaced(L);
    }
    object_to_luaval<Animation>(L, "ly.Animation", animationOf(arrayAt(L, 2), 0.0f));
    return 1;
}

int sequenceWithTwoActions(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(ly.FiniteTimeAction, ly.FiniteTimeAction) \u2192 ly.Sequence";
    tolua_Error err;
    if (!tolua_isusertable(L, 1, "ly.Sequence", 0, &err) || !tolua_isusertype(L, 2, "ly.FiniteTimeAction", 0, &err) ||
        !tolua_isusertype(L, 3, "ly.FiniteTimeAction", 0, &err) || !tolua_isnoobj(L, 4, &err)) {
        raise(L, "#ferror in function 'createWithTwoActions'.", &err);
    }
    auto* first = static_cast<FiniteTimeAction*>(static_cast<Ref*>(tolua_tousertype(L, 2, nullptr)));
    auto* second = static_cast<FiniteTimeAction*>(static_cast<Ref*>(tolua_tousertype(L, 3, nullptr)));
    Sequence* sequence = (first && second) ? Sequence::createWithTwoActions(first, second) : nullptr;
    object_to_luaval<Sequence>(L, "ly.Sequence", sequence);
    return 1;
}

int sequenceWithArray(lua_State* L)
{
    if (!isClassWithArray(L, "ly.Sequence", 0)) {
        return callReplaced(L);
    }
    Vector<FiniteTimeAction*> actions;
    if (__Array* array = arrayAt(L, 2)) {
        array_to_vector_t_deprecated(*array, &actions);
    }
    object_to_luaval<Sequence>(L, "ly.Sequence", Sequence::create(actions));
    return 1;
}

int menuWithArray(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(LYArray of ly.MenuItem) \u2192 ly.Menu";
    tolua_Error err;
    if (!tolua_isusertable(L, 1, "ly.Menu", 0, &err) || !tolua_isusertype(L, 2, "LYArray", 0, &err) ||
        !tolua_isnoobj(L, 3, &err)) {
        raise(L, "#ferror in function 'createWithArray'.", &err);
    }
    Vector<MenuItem*> items;
    if (__Array* array = arrayAt(L, 2)) {
        array_to_vector_t_deprecated(*array, &items);
    }
    object_to_luaval<Menu>(L, "ly.Menu", Menu::createWithArray(items));
    return 1;
}

// alignItemsInColumnsWithArray and alignItemsInRowsWithArray: the menu and an array of counts.
int menuAlign(lua_State* L, const char* function, void (Menu::*align)(const ValueVector&))
{
    // The number of items in each row (or column).
    [[maybe_unused]] static const char kLuaForms[] = "(LYArray of numbers) \u2192 nothing";
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "ly.Menu", 0, &err) || !tolua_isusertype(L, 2, "LYArray", 0, &err) ||
        !tolua_isnoobj(L, 3, &err)) {
        raise(L, (std::string("#ferror in function '") + function + "'.").c_str(), &err);
    }
    auto* menu = static_cast<Menu*>(static_cast<Ref*>(tolua_tousertype(L, 1, nullptr)));
    if (menu == nullptr) {
        raise(L, (std::string("invalid 'self' in function '") + function + "'").c_str(), nullptr);
    }
    ValueVector counts;
    if (__Array* array = arrayAt(L, 2)) {
        array_to_valuevector_deprecated(*array, &counts);
    }
    (menu->*align)(counts);
    return 0;
}

int menuAlignColumns(lua_State* L)
{
    return menuAlign(L, "alignItemsInColumnsWithArray", &Menu::alignItemsInColumnsWithArray);
}

int menuAlignRows(lua_State* L)
{
    return menuAlign(L, "alignItemsInRowsWithArray", &Menu::alignItemsInRowsWithArray);
}

int multiplexWithArray(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(LYArray of ly.Layer) \u2192 ly.LayerMultiplex";
    tolua_Error err;
    if (!tolua_isusertable(L, 1, "ly.LayerMultiplex", 0, &err) || !tolua_isusertype(L, 2, "LYArray", 0, &err) ||
        !tolua_isnoobj(L, 3, &err)) {
        raise(L, "#ferror in function 'createWithArray'.", &err);
    }
    Vector<Layer*> layers;
    if (__Array* array = arrayAt(L, 2)) {
        array_to_vector_t_deprecated(*array, &layers);
    }
    object_to_luaval<LayerMultiplex>(L, "ly.LayerMultiplex", LayerMultiplex::createWithArray(layers));
    return 1;
}

// Sets table[name] (the table on top of the stack) to the function, which keeps what the
// entry held before as its upvalue when it falls back to it.
void setWithFallback(lua_State* L, const char* name, lua_CFunction function)
{
    lua_pushstring(L, name);
    lua_pushstring(L, name);
    lua_rawget(L, -3);
    lua_pushcclosure(L, function, 1);
    lua_rawset(L, -3);
}

void setFunction(lua_State* L, const char* name, lua_CFunction function)
{
    lua_pushstring(L, name);
    lua_pushcfunction(L, function);
    lua_rawset(L, -3);
}

// Pushes the class table registered under the Lua type name; false (nothing pushed) when
// there is none.
bool pushClassTable(lua_State* L, const char* luaType)
{
    lua_pushstring(L, luaType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        return true;
    }
    lua_pop(L, 1);
    return false;
}

// An old name keeps the classes that still carry it.
bool keepsOldName(const std::string& name)
{
    static const char* const kKept[] = {"LYBAnimationManager", "LYString", "LYPoint", "LYRect", "LYSize", "LYArray"};
    for (const char* kept : kKept) {
        if (name.find(kept) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Whether the Lua class named derived is the class named base or has it among its bases
// (tolua++'s table of bases, the one its own type test reads).
bool luaClassIsA(lua_State* L, const std::string& derived, const std::string& base)
{
    if (derived == base) {
        return true;
    }
    const int top = lua_gettop(L);
    bool answer = false;
    lua_pushstring(L, "tolua_super");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        luaL_getmetatable(L, derived.c_str());
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_pushstring(L, base.c_str());
            lua_rawget(L, -2);
            answer = lua_toboolean(L, -1) != 0;
        }
    }
    lua_settop(L, top);
    return answer;
}

// The registered Lua classes nearest to the native class along each of its public
// inheritance paths: the class itself when it is registered, else those of its bases.
void nearestLuaClasses(const std::type_info& native, std::vector<std::string>* out, int depth = 0)
{
    auto registered = g_luaType.find(native.name());
    if (registered != g_luaType.end()) {
        out->push_back(registered->second);
        return;
    }
    if (depth > 64) {
        return;
    }
    if (const auto* single = dynamic_cast<const abi::__si_class_type_info*>(&native)) {
        nearestLuaClasses(*single->__base_type, out, depth + 1);
    } else if (const auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&native)) {
        for (unsigned int i = 0; i < multiple->__base_count; ++i) {
            const abi::__base_class_type_info& base = multiple->__base_info[i];
            if (base.__offset_flags & abi::__base_class_type_info::__public_mask) {
                nearestLuaClasses(*base.__base_type, out, depth + 1);
            }
        }
    }
}

// Whether the engine object's own class is the Lua class named or derives from it.
bool engineObjectIsA(lua_State* L, Ref* object, const std::string& luaType)
{
    std::vector<std::string> classes;
    nearestLuaClasses(typeid(*object), &classes);
    for (const std::string& own : classes) {
        if (luaClassIsA(L, own, luaType)) {
            return true;
        }
    }
    return false;
}

// Replaces the light user value at index with the user value Lua holds for the live engine
// object at that address; false (nothing changed) when Lua knows no such object.
bool lightToEngineObject(lua_State* L, int index)
{
    void* address = lua_touserdata(L, index);
    lua_pushstring(L, TOLUA_VALUE_ROOT);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1) || address == nullptr) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushlightuserdata(L, address);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_type(L, -1) != LUA_TUSERDATA || lua_touserdata(L, -1) == nullptr ||
        *static_cast<void**>(lua_touserdata(L, -1)) != address) {
        lua_pop(L, 1);
        return false;
    }
    lua_replace(L, index);
    return true;
}

} // namespace manual_deprecated_detail

int tolua_bnd_cast_deprecated00(lua_State* L)
{
    // What no form takes answers nil, as tolua's own cast did: older scripts test for it.
    [[maybe_unused]] static const char kLuaForms[] = "(object: ly.Ref, typeName: string) \u2192 ly.Ref or nil";
    if (lua_gettop(L) < 2 || !lua_isstring(L, 2)) {
        lua_pushnil(L);
        return 1;
    }
    std::string name = lua_tostring(L, 2);
    if (name.compare(0, 2, "LY") == 0 && !manual_deprecated_detail::keepsOldName(name)) {
        name.erase(0, 2);
    }
    auto mapped = g_typeCast.find(name);
    if (mapped != g_typeCast.end()) {
        name = mapped->second;
    }
    if (name.empty()) {
        lua_pushnil(L);
        return 1;
    }
    // The same address under another class is only sound where the object is of that class:
    // the object's own class, or one of its bases. A light user value is taken only as the
    // live engine object Lua knows at that address.
    if (lua_islightuserdata(L, 1) && !manual_deprecated_detail::lightToEngineObject(L, 1)) {
        luaval_report_invalid_native_object(L);
        lua_pushnil(L);
        return 1;
    }
    if (lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pop(L, 1);
    luaL_getmetatable(L, name.c_str());
    const bool registered = lua_istable(L, -1);
    lua_pop(L, 1);
    void* address = tolua_tousertype(L, 1, nullptr);
    if (address == nullptr || !registered) {
        luaval_report_invalid_native_object(L);
        lua_pushnil(L);
        return 1;
    }
    tolua_Error error;
    bool sound = tolua_isusertype(L, 1, name.c_str(), 0, &error) != 0;
    if (!sound && tolua_isusertype(L, 1, "ly.Ref", 0, &error) != 0) {
        sound = manual_deprecated_detail::engineObjectIsA(L, static_cast<Ref*>(address), name);
    }
    if (!sound) {
        luaval_report_invalid_native_object(L);
        lua_pushnil(L);
        return 1;
    }
    tolua_pushusertype(L, address, name.c_str());
    return 1;
}

int register_all_lyra_manual_deprecated(lua_State* L)
{
    using namespace manual_deprecated_detail;
    if (L == nullptr) {
        return 0;
    }
    const int top = lua_gettop(L);
    if (pushClassTable(L, "ly.Animation")) {
        // The two-argument form falls back to the three-argument one, that one to the core.
        setWithFallback(L, "createWithSpriteFrames", animationWithFramesAndDelay);
        setWithFallback(L, "createWithSpriteFrames", animationWithFrames);
        lua_pop(L, 1);
    }
    if (pushClassTable(L, "ly.Sequence")) {
        setFunction(L, "createWithTwoActions", sequenceWithTwoActions);
        setWithFallback(L, "create", sequenceWithArray);
        lua_pop(L, 1);
    }
    lua_getglobal(L, "tolua");
    if (lua_istable(L, -1)) {
        setFunction(L, "cast", tolua_bnd_cast_deprecated00);
    }
    lua_pop(L, 1);
    if (pushClassTable(L, "ly.Menu")) {
        setFunction(L, "createWithArray", menuWithArray);
        setFunction(L, "alignItemsInColumnsWithArray", menuAlignColumns);
        setFunction(L, "alignItemsInRowsWithArray", menuAlignRows);
        lua_pop(L, 1);
    }
    if (pushClassTable(L, "ly.LayerMultiplex")) {
        setFunction(L, "createWithArray", multiplexWithArray);
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return 0;
}

} // namespace lyra
