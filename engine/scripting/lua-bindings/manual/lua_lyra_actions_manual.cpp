// The action creators that the generated class tables cannot express: composite actions from
// a list of actions, the Lua callback action, and the spline and Bezier actions from tables of
// points. Installed by register_all_lyra_manual.
#include "scripting/lua-bindings/manual/lua_lyra_actions_manual.hpp"

#include "2d/LayerMultiplex.h"
#include "2d/Node.h"
#include "actions/ActionCatmullRom.h"
#include "actions/ActionComposite.h"
#include "actions/ActionProperty.h"
#include "base/Vector.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaCallFunc.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include <memory>

using lyra::FiniteTimeAction;
using lyra::Vec2;

namespace {

// A member of a Sequence or a Spawn: a live engine action that lasts a finite time. Anything
// else (a number, a table, a node, a ly.Speed, which is no FiniteTimeAction, an object already
// gone) is no member the composite can hold, and refuses the whole call.
FiniteTimeAction* actionArgument(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA) {
        return nullptr;
    }
    tolua_Error error;
    if (!tolua_isusertype(L, index, "ly.Ref", 0, &error)) {
        return nullptr;
    }
    auto* object = static_cast<lyra::Ref*>(tolua_tousertype(L, index, nullptr));
    return dynamic_cast<FiniteTimeAction*>(object);
}

// The members in the order given; nil (taken as none, in the arguments) is left out. False when
// any other value is no member: the call is refused and nothing is made.
bool gatherActions(lua_State* L, int argc, lyra::Vector<FiniteTimeAction*>* actions)
{
    if (argc == 1 && lua_istable(L, 2)) {
        const size_t length = lua_objlen(L, 2);
        for (size_t i = 1; i <= length; ++i) {
            lua_rawgeti(L, 2, static_cast<int>(i));
            FiniteTimeAction* action = actionArgument(L, lua_gettop(L));
            lua_pop(L, 1);
            if (action == nullptr) {
                return false;
            }
            actions->pushBack(action);
        }
        return true;
    }
    for (int index = 2; index <= argc + 1; ++index) {
        if (lua_isnil(L, index)) {
            continue;
        }
        FiniteTimeAction* action = actionArgument(L, index);
        if (action == nullptr) {
            return false;
        }
        actions->pushBack(action);
    }
    return true;
}

template <class Composite> int createComposite(lua_State* L, const char* luaType, const char* forms)
{
    const int argc = lua_gettop(L) - 1;
    if (argc < 1) {
        return luaval_refuse_manual(L, forms);
    }
    Composite* result = nullptr;
    {
        // The list holds its actions only during the call; the composite keeps its own.
        lyra::Vector<FiniteTimeAction*> actions;
        if (!gatherActions(L, argc, &actions)) {
            return luaval_refuse_manual(L, forms);
        }
        result = Composite::create(actions);
    }
    object_to_luaval<Composite>(L, luaType, result);
    return 1;
}

// The extra value of ly.CallFunc.create, shared by the action and every clone of it: it goes
// with the first run of any of them.
struct CallFuncExtra
{
    lua_State* state = nullptr;
    int reference = LUA_NOREF;
    bool held = false;
};

void runCallFunc(const std::shared_ptr<CallFuncExtra>& extra, void* action, lyra::Node* target)
{
    auto* running = static_cast<lyra::Ref*>(action);
    const int handler =
        lyra::ScriptHandlerMgr::getInstance()->getObjectHandler(running, lyra::ScriptHandlerMgr::HandlerType::CALLFUNC);
    if (handler == 0) {
        return;
    }
    lyra::LuaStack* stack = lyra::LuaEngine::getInstance()->getStack();
    lua_State* L = stack->getState();
    if (target != nullptr) {
        stack->pushObject(target, "ly.Node");
    } else {
        lua_pushnil(L);
    }
    int count = 1;
    const bool held = extra && extra->held && extra->state == L;
    if (held) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, extra->reference);
        if (lua_istable(L, -1)) {
            count = 2;
        } else {
            lua_pop(L, 1);
        }
        // Released before the call: a script that drops the last copy inside it must not
        // find the reference half-gone.
        luaL_unref(L, LUA_REGISTRYINDEX, extra->reference);
        extra->reference = LUA_NOREF;
        extra->held = false;
    }
    stack->executeFunctionByHandler(handler, count);
    stack->clean();
}

} // namespace

int tolua_lyra_Sequence_create(lua_State* L)
{
    static const char kLuaForms[] = "(action1: ly.FiniteTimeAction, ...) \u2192 ly.Sequence | "
                                    "(arrayOfActions: table of ly.FiniteTimeAction) \u2192 ly.Sequence";
    if (!luaval_called_on_class(L, "ly.Sequence")) {
        return luaval_refuse_dot_call(L, "ly.Sequence:create", kLuaForms);
    }
    return createComposite<lyra::Sequence>(L, "ly.Sequence", kLuaForms);
}

int lua_lyra_Spawn_create(lua_State* L)
{
    static const char kLuaForms[] = "(action1: ly.FiniteTimeAction, ...) \u2192 ly.Spawn | "
                                    "(arrayOfActions: table of ly.FiniteTimeAction) \u2192 ly.Spawn";
    if (!luaval_called_on_class(L, "ly.Spawn")) {
        return luaval_refuse_dot_call(L, "ly.Spawn:create", kLuaForms);
    }
    return createComposite<lyra::Spawn>(L, "ly.Spawn", kLuaForms);
}

int lua_lyra_CallFunc_create(lua_State* L)
{
    // The function is called with the action's target, and with the table when one is given.
    static const char kLuaForms[] = "(handler: function) \u2192 ly.CallFunc | (handler: function, data: table) \u2192 ly.CallFunc";
    if (!luaval_called_on_class(L, "ly.CallFunc")) {
        return luaval_refuse_dot_call(L, "ly.CallFunc:create", kLuaForms);
    }
    const int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // Calling the function is the action's whole point: nil (a misspelt handler name in a
    // Sequence) is refused at the script's line, as any other value that is no function,
    // rather than made into an action that silently calls nothing.
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    auto extra = std::make_shared<CallFuncExtra>();
    if (argc == 2) {
        lua_pushvalue(L, 3);
        extra->state = L;
        extra->reference = luaL_ref(L, LUA_REGISTRYINDEX);
        extra->held = true;
    }
    auto* action = lyra::LuaCallFunc::create(
        [extra](void* running, lyra::Node* target) { runCallFunc(extra, running, target); });
    lyra::ScriptHandlerMgr::getInstance()->addObjectHandler(action, handler,
                                                            lyra::ScriptHandlerMgr::HandlerType::CALLFUNC);
    object_to_luaval<lyra::CallFunc>(L, "ly.CallFunc", action);
    return 1;
}

namespace {

// The duration at position 2 and the points at position 3; false without at least minimum
// points. points is owned by the caller (delete[]).
bool durationAndPoints(lua_State* L, double* duration, Vec2** points, int* count, int minimum)
{
    *points = nullptr;
    *count = 0;
    if (!luaval_to_number(L, 2, duration) || !luaval_to_array_of_vec2(L, 3, points, count)) {
        return false;
    }
    return *count >= minimum;
}

lyra::PointArray* pointArray(const Vec2* points, int count)
{
    lyra::PointArray* array = lyra::PointArray::create(count);
    if (array != nullptr) {
        for (int i = 0; i < count; ++i) {
            array->addControlPoint(points[i]);
        }
    }
    return array;
}

template <class Spline> int createSpline(lua_State* L, const char* luaType, bool withTension, const char* forms)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != (withTension ? 3 : 2)) {
        return luaval_refuse_manual(L, forms);
    }
    double duration = 0;
    double tension = 0;
    Vec2* points = nullptr;
    int count = 0;
    const bool ok = durationAndPoints(L, &duration, &points, &count, 1) &&
                    (!withTension || luaval_to_number(L, 4, &tension));
    lyra::PointArray* array = ok ? pointArray(points, count) : nullptr;
    delete[] points;
    if (array == nullptr) {
        return luaval_refuse_manual(L, forms);
    }
    Spline* result = nullptr;
    if constexpr (std::is_base_of<lyra::CatmullRomTo, Spline>::value ||
                  std::is_base_of<lyra::CatmullRomBy, Spline>::value) {
        result = Spline::create(static_cast<float>(duration), array);
    } else {
        result = Spline::create(static_cast<float>(duration), array, static_cast<float>(tension));
    }
    if (result == nullptr) {
        return 0;
    }
    object_to_luaval<Spline>(L, luaType, result);
    return 1;
}

template <class Bezier> int createBezier(lua_State* L, const char* luaType, const char* forms)
{
    if (lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, forms);
    }
    double duration = 0;
    Vec2* points = nullptr;
    int count = 0;
    const bool ok = durationAndPoints(L, &duration, &points, &count, 3);
    lyra::lyBezierConfig config;
    if (ok) {
        config.controlPoint_1 = points[0];
        config.controlPoint_2 = points[1];
        config.endPosition = points[2];
    }
    delete[] points;
    if (!ok) {
        return luaval_refuse_manual(L, forms);
    }
    Bezier* result = Bezier::create(static_cast<float>(duration), config);
    if (result == nullptr) {
        return 0;
    }
    object_to_luaval<Bezier>(L, luaType, result);
    return 1;
}

} // namespace

int lua_lyra_CardinalSplineBy_create(lua_State* L)
{
    static const char kLuaForms[] = "(number, table of Vec2, number) \u2192 ly.CardinalSplineBy";
    if (!luaval_called_on_class(L, "ly.CardinalSplineBy")) {
        return luaval_refuse_dot_call(L, "ly.CardinalSplineBy:create", kLuaForms);
    }
    return createSpline<lyra::CardinalSplineBy>(L, "ly.CardinalSplineBy", true, kLuaForms);
}

int lua_lyra_CardinalSplineTo_create(lua_State* L)
{
    static const char kLuaForms[] = "(number, table of Vec2, number) \u2192 ly.CardinalSplineTo";
    if (!luaval_called_on_class(L, "ly.CardinalSplineTo")) {
        return luaval_refuse_dot_call(L, "ly.CardinalSplineTo:create", kLuaForms);
    }
    return createSpline<lyra::CardinalSplineTo>(L, "ly.CardinalSplineTo", true, kLuaForms);
}

int lua_lyra_CatmullRomBy_create(lua_State* L)
{
    static const char kLuaForms[] = "(number, table of Vec2) \u2192 ly.CatmullRomBy";
    if (!luaval_called_on_class(L, "ly.CatmullRomBy")) {
        return luaval_refuse_dot_call(L, "ly.CatmullRomBy:create", kLuaForms);
    }
    return createSpline<lyra::CatmullRomBy>(L, "ly.CatmullRomBy", false, kLuaForms);
}

int lua_lyra_CatmullRomTo_create(lua_State* L)
{
    static const char kLuaForms[] = "(number, table of Vec2) \u2192 ly.CatmullRomTo";
    if (!luaval_called_on_class(L, "ly.CatmullRomTo")) {
        return luaval_refuse_dot_call(L, "ly.CatmullRomTo:create", kLuaForms);
    }
    return createSpline<lyra::CatmullRomTo>(L, "ly.CatmullRomTo", false, kLuaForms);
}

int lua_lyra_BezierBy_create(lua_State* L)
{
    // The points: the two control points, then the end.
    static const char kLuaForms[] = "(duration: number, points: table of Vec2) \u2192 ly.BezierBy";
    if (!luaval_called_on_class(L, "ly.BezierBy")) {
        return luaval_refuse_dot_call(L, "ly.BezierBy:create", kLuaForms);
    }
    return createBezier<lyra::BezierBy>(L, "ly.BezierBy", kLuaForms);
}

int lua_lyra_BezierTo_create(lua_State* L)
{
    // The points: the two control points, then the end.
    static const char kLuaForms[] = "(duration: number, points: table of Vec2) \u2192 ly.BezierTo";
    if (!luaval_called_on_class(L, "ly.BezierTo")) {
        return luaval_refuse_dot_call(L, "ly.BezierTo:create", kLuaForms);
    }
    return createBezier<lyra::BezierTo>(L, "ly.BezierTo", kLuaForms);
}

bool luavals_variadic_to_lyvector(lua_State* L, int argc, lyra::Vector<lyra::Layer*>* ret)
{
    if (L == nullptr || ret == nullptr || argc <= 0) {
        return false;
    }
    for (int index = 2; index <= argc + 1; ++index) {
        if (lua_type(L, index) != LUA_TUSERDATA) {
            continue;
        }
        tolua_Error error;
        if (!tolua_isusertype(L, index, "ly.Ref", 0, &error)) {
            return false;
        }
        // Only layers join: another engine object, or an emptied value, is passed over.
        auto* object = static_cast<lyra::Ref*>(tolua_tousertype(L, index, nullptr));
        if (auto* layer = dynamic_cast<lyra::Layer*>(object)) {
            ret->pushBack(layer);
        }
    }
    return true;
}

int lua_lyra_LayerMultiplex_create(lua_State* L)
{
    static const char kLuaForms[] = "(layer: ly.Layer, ...) \u2192 ly.LayerMultiplex";
    if (!luaval_called_on_class(L, "ly.LayerMultiplex")) {
        return luaval_refuse_dot_call(L, "ly.LayerMultiplex:create", kLuaForms);
    }
    const int argc = lua_gettop(L) - 1;
    lyra::LayerMultiplex* result = nullptr;
    {
        lyra::Vector<lyra::Layer*> layers;
        if (!luavals_variadic_to_lyvector(L, argc, &layers)) {
            return luaval_refuse_manual(L, kLuaForms);
        }
        result = lyra::LayerMultiplex::createWithArray(layers);
    }
    object_to_luaval<lyra::LayerMultiplex>(L, "ly.LayerMultiplex", result);
    return 1;
}

int lua_lyra_Animation_createWithSpriteFramesManual(lua_State* L)
{
    // The generated wrapper, reached through the class table that the registration filled, on
    // the stack exactly as the caller left it.
    lua_pushstring(L, "ly.Animation");
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_CFunction wrapper = nullptr;
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "createWithSpriteFrames");
        lua_rawget(L, -2);
        wrapper = lua_tocfunction(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return wrapper != nullptr ? wrapper(L) : 0;
}
