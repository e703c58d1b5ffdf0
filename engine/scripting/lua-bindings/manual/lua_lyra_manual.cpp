/*
 * Implements the script-facing functions whose arguments or results need handling by hand, and
 * installs them in a Lua state. A typical wrapper resolves its receiver from stack position 1,
 * counts the values after it, converts them and then calls the engine. Lua functions given as
 * arguments become handler ids that go to ScriptHandlerMgr, a node or the scheduler, or are
 * dropped when a search ends. register_all_lyra_manual copies the class functions from static
 * lists into class tables that must already be in the registry, while
 * register_all_lyra_module_manual builds ly.utils. Ref's retain and release share a record of
 * script-held references, cleared by a hook when the object goes.
 */
#include "scripting/lua-bindings/manual/lua_lyra_manual.hpp"

#include "2d/drawing/DrawNode.h"
#include "2d/menus/MenuItem.h"
#include "2d/Node.h"
#include "2d/NodeSearch.h"
#include "actions/Action.h"
#include "base/AutoreleasePool.h"
#include "base/LyString.h"
#include "base/LyraUtils.h"
#include "base/NumericCasts.h"
#include "base/Scheduler.h"
#include "base/UserDefault.h"
#include "platform/FileUtils.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaFunctionRef.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/lua_lyra_actions_manual.hpp"
#include "scripting/lua-bindings/manual/lua_lyra_menus_manual.hpp"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using lyra::LuaEngine;
using lyra::Node;
using lyra::ScriptHandlerMgr;
using HandlerType = lyra::ScriptHandlerMgr::HandlerType;

// Tests the exact Lua type first because lua_tonumber alone would also convert numeric strings:
// here 12 gives 12.0, but the string "12" gives 0.
double lua_manual_plain_number(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TNUMBER ? lua_tonumber(L, index) : 0.0;
}

// Saturation matters because a plain cast of an out-of-range double to int is undefined in C++:
// 2.9 gives 2, and 1e10 gives the largest int.
int lua_manual_plain_int(lua_State* L, int index)
{
    return lyra::truncateSaturating<int>(lua_manual_plain_number(L, index));
}

// Accepts numbers as well as strings, so a script's 12 reads as "12". The fallback must not be
// null, since it is turned into a std::string.
std::string lua_manual_plain_text(lua_State* L, int index, const char* fallback)
{
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        // For a number, lua_tolstring changes the stack slot itself into a string, so a later type
        // test at this index sees a string. The length is taken along so that zero bytes inside
        // the text are kept.
        const char* text = lua_tolstring(L, index, &length);
        return std::string(text, length);
    }
    return fallback;
}

namespace {

// ly.Node

// A script releases only what it retained (or what a function handed over to it): every other
// reference belongs to a holder in the engine (a parent's list, a running action's manager,
// the autorelease pool that releases it at the end of the frame), and giving one of those
// back frees the object under its holder: a crash later, far from the script's mistake. The
// refusal is a Lua error, so it names the script's line.
const char* engineHolder(const lyra::Ref* object)
{
    // The tests run from the most specific holder to the least: a node that has a parent and is
    // also in a pool is reported as held by its parent. The answer serves the error text and
    // decides nothing.
    const auto* node = dynamic_cast<const Node*>(object);
    if (node != nullptr && node->getParent() != nullptr) {
        return "its parent";
    }
    const auto* action = dynamic_cast<const lyra::Action*>(object);
    if (action != nullptr && action->getTarget() != nullptr) {
        return "the action manager";
    }
    // Reached for objects that are neither a child node nor an action with a target, typically one
    // just created and not yet given to anything.
    if (lyra::PoolManager::getInstance()->isObjectInPools(object)) {
        return "the autorelease pool";
    }
    return "the engine";
}

// Pairs the engine's retain with an entry in the script's own record. lua_lyra_Ref_releaseChecked
// consults that record, so a retain that skipped it could not be given back by the script.
int lua_lyra_Ref_retainCounted(lua_State* L)
{
    auto* self = lyra_binding_self<lyra::Ref>(L, "ly.Ref");
    // A bad receiver or an extra argument ends the call quietly, before either the reference count
    // or the record is touched, so the two stay in step.
    if (self == nullptr || lua_gettop(L) != 1) {
        return 0;
    }
    self->retain();
    lyra_binding_script_reference_taken(self);
    return 0;
}

// Gives back one reference if the script has one on record and raises a Lua error otherwise. With
// nothing else handed over, one retain allows one release, and a second release is refused.
int lua_lyra_Ref_releaseChecked(lua_State* L)
{
    auto* self = lyra_binding_self<lyra::Ref>(L, "ly.Ref");
    if (self == nullptr || lua_gettop(L) != 1) {
        return 0;
    }
    // The record is settled before the real release, because release may destroy the object and
    // self must not be used after that.
    if (!lyra_binding_script_reference_given(self)) {
        // luaL_error does not come back: it jumps out to the enclosing protected call. No local
        // here has a destructor that the jump would skip.
        return luaL_error(L,
                          "release refused: %s still holds the object and would be left with a freed one "
                          "(release only what you retained)",
                          engineHolder(self));
    }
    self->release();
    return 0;
}

// Files a Lua function under the node and the NODE kind. lua_lyra_Node_unregisterScriptHandler
// names the same pair to take it away, so the script does not have to keep an id.
int lua_lyra_Node_registerScriptHandler(lua_State* L)
{
    static const char kLuaForms[] = "(handler: function) \u2192 nothing";
    auto* self = lyra_binding_self<Node>(L, "ly.Node");
    // The receiver sits at position 1 and counts in the stack top, so
    // node:registerScriptHandler(f) has a top of 2 and one argument, found at position 2.
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    // Id 0 stands for no function, so there is nothing to file and nothing to remove.
    if (handler == 0) {
        return 0;
    }
    ScriptHandlerMgr::getInstance()->addObjectHandler(self, handler, HandlerType::NODE);
    return 0;
}

int lua_lyra_Node_unregisterScriptHandler(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 nothing";
    auto* self = lyra_binding_self<Node>(L, "ly.Node");
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    ScriptHandlerMgr::getInstance()->removeObjectHandler(self, HandlerType::NODE);
    return 0;
}

// ly.MenuItem

int lua_lyra_MenuItem_registerScriptTapHandler(lua_State* L)
{
    static const char kLuaForms[] = "(handler: function) \u2192 nothing";
    auto* self = lyra_binding_self<lyra::MenuItem>(L, "ly.MenuItem");
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    // Uses the MENU_CLICKED kind where the node version uses NODE, so each unregister function
    // names its own kind and leaves the other alone.
    ScriptHandlerMgr::getInstance()->addObjectHandler(self, handler, HandlerType::MENU_CLICKED);
    return 0;
}

int lua_lyra_MenuItem_unregisterScriptTapHandler(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 nothing";
    auto* self = lyra_binding_self<lyra::MenuItem>(L, "ly.MenuItem");
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    ScriptHandlerMgr::getInstance()->removeObjectHandler(self, HandlerType::MENU_CLICKED);
    return 0;
}

// Takes the function at position 2 and the priority at position 3, the reverse of the order in
// which they are converted.
int lua_lyra_Node_scheduleUpdateWithPriorityLua(lua_State* L)
{
    static const char kLuaForms[] = "(function, int) \u2192 nothing";
    auto* self = lyra_binding_self<Node>(L, "ly.Node");
    if (self == nullptr || lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // The priority is converted before the function becomes a handler id. In the other order, a
    // refused priority would leave behind an id that no one removes.
    int priority = 0;
    if (!luaval_to_int32(L, 3, &priority)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    // The id is passed on to the node and is not removed here, unlike in
    // lua_lyra_Node_enumerateChildren, because the updates come after this call has returned.
    self->scheduleUpdateWithPriorityLua(handler, priority);
    return 0;
}

int lua_lyra_Node_unscheduleUpdate(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 nothing";
    auto* self = lyra_binding_self<Node>(L, "ly.Node");
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    self->unscheduleUpdate();
    return 0;
}

// Returns the position as two plain numbers instead of a table, so a script writes local x, y =
// node:getPosition().
int lua_lyra_Node_getPosition(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 number, number";
    auto* self = lyra_binding_self<Node>(L, "ly.Node");
    const int argc = lua_gettop(L) - 1;
    // Up to two extra arguments are tolerated and never read. argc is -1 when the function is
    // called with an empty stack, which the lower bound catches.
    if (self == nullptr || argc < 0 || argc > 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    float x = 0;
    float y = 0;
    self->getPosition(&x, &y);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    // The returned count tells Lua how many values on top of the stack are results; x was pushed
    // first and so arrives first.
    return 2;
}

// Chooses the form by argument count: two values must both be numbers, a single one must be a
// Size. A failed conversion in either form, or another count, falls through to the one refusal at
// the end, with the node unchanged.
int lua_lyra_Node_setContentSize(lua_State* L)
{
    static const char kLuaForms[] = "(width: number, height: number) \u2192 nothing | (Size) \u2192 nothing";
    auto* self = lyra_binding_self<Node>(L, "ly.Node");
    const int argc = lua_gettop(L) - 1;
    if (self == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (argc == 2) {
        double width = 0;
        double height = 0;
        // Both numbers are converted before the node is touched, so a good width with a bad height
        // changes nothing.
        if (luaval_to_number(L, 2, &width) && luaval_to_number(L, 3, &height)) {
            self->setContentSize(lyra::Size(static_cast<float>(width), static_cast<float>(height)));
            return 0;
        }
    } else if (argc == 1) {
        lyra::Size size;
        if (luaval_to_size(L, 2, &size)) {
            self->setContentSize(size);
            return 0;
        }
    }
    return luaval_refuse_manual(L, kLuaForms);
}

// Works like lua_lyra_Node_setContentSize, with a Vec2 as the single-argument form. The
// coordinates are not limited to 0..1 here.
int lua_lyra_Node_setAnchorPoint(lua_State* L)
{
    static const char kLuaForms[] = "(x: number, y: number) \u2192 nothing | (Vec2) \u2192 nothing";
    auto* self = lyra_binding_self<Node>(L, "ly.Node");
    const int argc = lua_gettop(L) - 1;
    if (self == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (argc == 2) {
        double x = 0;
        double y = 0;
        if (luaval_to_number(L, 2, &x) && luaval_to_number(L, 3, &y)) {
            self->setAnchorPoint(lyra::Vec2(static_cast<float>(x), static_cast<float>(y)));
            return 0;
        }
    } else if (argc == 1) {
        lyra::Vec2 point;
        if (luaval_to_vec2(L, 2, &point)) {
            self->setAnchorPoint(point);
            return 0;
        }
    }
    return luaval_refuse_manual(L, kLuaForms);
}

// Calls the Lua function for the nodes that the engine's search by name reports. The function
// lives as a handler id for the length of this call and no longer.
int lua_lyra_Node_enumerateChildren(lua_State* L)
{
    static const char kLuaForms[] = "(string, function) \u2192 nothing";
    auto* self = lyra_binding_self<Node>(L, "ly.Node");
    if (self == nullptr || lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int handler = luaval_to_handler(L, 3, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    // Read loosely: a number is taken as its text, and a value that is neither string nor number
    // searches with an empty name.
    const std::string name = lua_manual_plain_text(L, 2);
    LuaEngine* engine = LuaEngine::getInstance();
    lyra::LuaStack* stack = engine->getStack();
    // The callback captures the bare id and stack pointer, which relies on the search calling it
    // before enumerateChildren returns: the id is removed right afterwards.
    self->enumerateChildren(name, [stack, handler](Node* node) {
        stack->pushObject(node, "ly.Node");
        // The 1 is the number of arguments pushed for the call and must match the single
        // pushObject above. The function's result, non-zero or zero, goes back to the search as
        // true or false.
        return stack->executeFunctionByHandler(handler, 1) != 0;
    });
    // Without this removal each call would leave one more Lua function referenced by an id that no
    // one knows.
    engine->removeScriptHandler(handler);
    return 0;
}

// A node's parent is the node that holds it among its children: adding and removing set it.
// Any other node a script named would be a parent that neither holds nor keeps it: a cycle
// when it is the node or one below it, left dangling when it goes first. Only the parent the
// node has (nil when none) is taken.
int lua_lyra_Node_setParentManual(lua_State* L)
{
    static const char kLuaForms[] = "(ly.Node (its parent)) \u2192 nothing";
    auto* self = lyra_binding_self<Node>(L, "ly.Node");
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    Node* parent = nullptr;
    // The conversion comes first because parent stays null until it succeeds; for a node without a
    // parent, comparing too early would let a bad argument through.
    if (!luaval_to_object<Node>(L, 2, "ly.Node", &parent) || parent != self->getParent()) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // Past the test above, this writes the value the node already has, so an accepted call leaves
    // the tree as it was.
    self->setParent(parent);
    return 0;
}

// ly.Scheduler

int lua_lyra_Scheduler_scheduleScriptFunc(lua_State* L)
{
    static const char kLuaForms[] = "(function, number, bool) \u2192 int";
    auto* self = lyra_binding_self<lyra::Scheduler>(L, "ly.Scheduler");
    if (self == nullptr || lua_gettop(L) - 1 != 3) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // The handler id made here is not the id the script receives: the scheduler returns an entry
    // id of its own, and that is what unscheduleScriptEntry expects.
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    // An interval that is not a number, a numeric string included, counts as 0 and is not refused.
    const auto interval = static_cast<float>(lua_manual_plain_number(L, 3));
    // Lua's own truth rule applies: nil and false mean running, while any other value, even 0,
    // means paused.
    const bool paused = lua_toboolean(L, 4) != 0;
    const unsigned int entry = self->scheduleScriptFunc(static_cast<unsigned int>(handler), interval, paused);
    lua_pushnumber(L, entry);
    return 1;
}

int lua_lyra_Scheduler_unscheduleScriptEntry(lua_State* L)
{
    static const char kLuaForms[] = "(int) \u2192 nothing";
    auto* self = lyra_binding_self<lyra::Scheduler>(L, "ly.Scheduler");
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // Truncated into the entry ids' unsigned range: a negative or NaN id names no entry.
    const double id = lua_manual_plain_number(L, 2);
    // The range is tested before the cast because converting a negative, NaN or too large double
    // to unsigned is undefined in C++. For example 7.9 gives 7, -1 gives 0 and 5e9 gives
    // 4294967295.
    const unsigned int entry = (std::isnan(id) || id < 0) ? 0u
                               : id >= 4294967295.0       ? 4294967295u
                                                          : static_cast<unsigned int>(id);
    self->unscheduleScriptEntry(entry);
    return 0;
}

// ly.DrawNode

int lua_lyra_DrawNode_drawPolygon(lua_State* L)
{
    static const char kLuaForms[] = "(table of Vec2, int, Color4F, number, Color4F) \u2192 nothing";
    auto* self = lyra_binding_self<lyra::DrawNode>(L, "ly.DrawNode");
    if (self == nullptr || lua_gettop(L) - 1 != 5) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // The arguments are the table at position 2, the count at 3, the fill at 4, the border width
    // at 5 and the border colour at 6.
    const double wanted = lua_manual_plain_number(L, 3);
    // The ceiling is the largest int and not the largest unsigned value, because the count is cast
    // to int for drawPolygon below. 3.9 gives 3, and -2 or NaN gives 0.
    const unsigned int count = (std::isnan(wanted) || wanted < 0) ? 0u
                               : wanted >= 2147483647.0           ? 2147483647u
                                                                  : static_cast<unsigned int>(wanted);
    // A zero count ends the call before the table and the colours are looked at, so wrong values
    // there go unnoticed in that case.
    if (count == 0) {
        return 0;
    }
    // Read one by one: the count is the script's, the table may be shorter.
    std::vector<lyra::Vec2> points;
    // Lua tables count from 1. The vector grows with the points really read and reserves nothing
    // from the count, so a huge count over a short table stops at the first gap: count 5 with
    // three points fails at i = 4, and nothing is drawn.
    for (unsigned int i = 1; i <= count; ++i) {
        lua_pushnumber(L, i);
        lua_gettable(L, 2);
        lyra::Vec2 point;
        // The value is passed by its absolute position, which still names it if the conversion
        // pushes values of its own; -1 would not.
        const bool ok = lua_istable(L, -1) && luaval_to_vec2(L, lua_gettop(L), &point);
        // Popped before the result is tested, so the stack is level on the refusal path as well as
        // in the next round.
        lua_pop(L, 1);
        if (!ok) {
            return luaval_refuse_manual(L, kLuaForms);
        }
        points.push_back(point);
    }
    lyra::Color4F fill;
    lyra::Color4F border;
    // Both colours are converted before the draw call, so a bad border colour does not leave a
    // polygon half specified on the node.
    if (!luaval_to_color4f(L, 4, &fill) || !luaval_to_color4f(L, 6, &border)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const auto width = static_cast<float>(lua_manual_plain_number(L, 5));
    // points holds exactly count entries here, since the loop either read them all or left the
    // function.
    self->drawPolygon(points.data(), static_cast<int>(count), fill, width, border);
    return 0;
}

// ly.Texture2D

int lua_lyra_Texture2D_convertDataToFormat(lua_State*)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 nothing";
    // The native conversion writes its result through two output places that a script has no
    // way to give; it is never called with null ones, and the call returns nothing.
    return 0;
}

// ly.FileUtils and ly.UserDefault

int lua_lyra_FileUtils_getStringFromFileManual(lua_State* L)
{
    static const char kLuaForms[] = "(string) \u2192 string";
    auto* self = lyra_binding_self<lyra::FileUtils>(L, "ly.FileUtils");
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    std::string name;
    // Uses the checked conversion and not lua_manual_plain_text, so an unusable name is refused
    // and not looked up as an empty one.
    if (!luaval_to_std_string(L, 2, &name)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // The receiver turns the script's name into a full path first; the file is then loaded by that
    // path.
    const std::string fullPath = self->fullPathForFilename(name);
    // A null result is answered with an empty string, so a script cannot tell a failed load from
    // an empty file.
    lyra::__String* text = lyra::__String::createWithContentsOfFile(fullPath);
    // Up to the first zero byte, as the text of a C string.
    lua_pushstring(L, text ? text->getCString() : "");
    return 1;
}

int lua_lyra_UserDefault_getInstance(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.UserDefault";
    // There is no object yet, so position 1 must be the class itself, as in
    // ly.UserDefault:getInstance(). A call written with a dot gets its own refusal, since the
    // mistake lies in the call form and not in the arguments.
    if (!luaval_called_on_class(L, "ly.UserDefault")) {
        return luaval_refuse_dot_call(L, "ly.UserDefault:getInstance", kLuaForms);
    }
    if (lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // tolua_pushusertype wraps the pointer without taking ownership, so the shared instance
    // outlives the Lua value when that is collected.
    tolua_pushusertype(L, lyra::UserDefault::getInstance(), "ly.UserDefault");
    return 1;
}

// In the order of installation. The functions of classes that other bindings bring (the
// layer input, menus, actions, sprites, labels, programs, textures, tile maps, the console
// commands) join this list at their places when their native classes exist.
const std::vector<LuaManualClass>& manualClasses()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. A name listed here replaces a function of the same name already in the class
    // table, which is how retain and release get their checked forms.
    static const std::vector<LuaManualClass> classes = {
        {"ly.Ref", {{"retain", lua_lyra_Ref_retainCounted}, {"release", lua_lyra_Ref_releaseChecked}}},
        {"ly.Node",
         {{"registerScriptHandler", lua_lyra_Node_registerScriptHandler},
          {"unregisterScriptHandler", lua_lyra_Node_unregisterScriptHandler},
          {"scheduleUpdateWithPriorityLua", lua_lyra_Node_scheduleUpdateWithPriorityLua},
          {"unscheduleUpdate", lua_lyra_Node_unscheduleUpdate},
          {"getPosition", lua_lyra_Node_getPosition},
          {"setContentSize", lua_lyra_Node_setContentSize},
          {"setAnchorPoint", lua_lyra_Node_setAnchorPoint},
          {"enumerateChildren", lua_lyra_Node_enumerateChildren},
          {"setParent", lua_lyra_Node_setParentManual}}},
        {"ly.Layer",
         {{"registerScriptTouchHandler", lua_lyra_Layer_registerScriptTouchHandler},
          {"unregisterScriptTouchHandler", lua_lyra_Layer_unregisterScriptTouchHandler},
          {"registerScriptKeypadHandler", lua_lyra_Layer_registerScriptKeypadHandler},
          {"unregisterScriptKeypadHandler", lua_lyra_Layer_unregisterScriptKeypadHandler},
          {"registerScriptAccelerateHandler", lua_lyra_Layer_registerScriptAccelerateHandler},
          {"unregisterScriptAccelerateHandler", lua_lyra_Layer_unregisterScriptAccelerateHandler},
          {"setTouchEnabled", lua_lyra_Layer_setTouchEnabled},
          {"isTouchEnabled", lua_lyra_Layer_isTouchEnabled},
          {"setTouchMode", lua_lyra_Layer_setTouchMode},
          {"getTouchMode", lua_lyra_Layer_getTouchMode},
          {"setSwallowsTouches", lua_lyra_Layer_setSwallowsTouches},
          {"isSwallowsTouches", lua_lyra_Layer_isSwallowsTouches},
          {"setKeyboardEnabled", lua_lyra_Layer_setKeyboardEnabled},
          {"isKeyboardEnabled", lua_lyra_Layer_isKeyboardEnabled},
          {"setAccelerometerEnabled", lua_lyra_Layer_setAccelerometerEnabled},
          {"isAccelerometerEnabled", lua_lyra_Layer_isAccelerometerEnabled},
          {"setAccelerometerInterval", lua_lyra_Layer_setAccelerometerInterval}}},
        {"ly.MenuItem",
         {{"registerScriptTapHandler", lua_lyra_MenuItem_registerScriptTapHandler},
          {"unregisterScriptTapHandler", lua_lyra_MenuItem_unregisterScriptTapHandler}}},
        {"ly.Menu",
         {{"create", lua_lyra_Menu_create},
          {"alignItemsInRows", lua_lyra_Menu_alignItemsInRows},
          {"alignItemsInColumns", lua_lyra_Menu_alignItemsInColumns}}},
        {"ly.MenuItemLabel", {{"create", lua_lyra_MenuItemLabel_create}}},
        {"ly.MenuItemFont", {{"create", lua_lyra_MenuItemFont_create}}},
        {"ly.MenuItemSprite", {{"create", lua_lyra_MenuItemSprite_create}}},
        {"ly.MenuItemImage", {{"create", lua_lyra_MenuItemImage_create}}},
        {"ly.MenuItemToggle",
         {{"create", lua_lyra_MenuItemToggle_create},
          {"setSelectedIndex", lua_lyra_MenuItemToggle_setSelectedIndex}}},
        {"ly.Scheduler",
         {{"scheduleScriptFunc", lua_lyra_Scheduler_scheduleScriptFunc},
          {"unscheduleScriptEntry", lua_lyra_Scheduler_unscheduleScriptEntry}}},
        {"ly.Texture2D", {{"convertDataToFormat", lua_lyra_Texture2D_convertDataToFormat}}},
        {"ly.LayerMultiplex", {{"create", lua_lyra_LayerMultiplex_create}}},
        {"ly.CallFunc", {{"create", lua_lyra_CallFunc_create}}},
        {"ly.Sequence", {{"create", tolua_lyra_Sequence_create}}},
        {"ly.Spawn", {{"create", lua_lyra_Spawn_create}}},
        {"ly.CardinalSplineBy", {{"create", lua_lyra_CardinalSplineBy_create}}},
        {"ly.CardinalSplineTo", {{"create", lua_lyra_CardinalSplineTo_create}}},
        {"ly.CatmullRomBy", {{"create", lua_lyra_CatmullRomBy_create}}},
        {"ly.CatmullRomTo", {{"create", lua_lyra_CatmullRomTo_create}}},
        {"ly.BezierBy", {{"create", lua_lyra_BezierBy_create}}},
        {"ly.BezierTo", {{"create", lua_lyra_BezierTo_create}}},
        {"ly.DrawNode", {{"drawPolygon", lua_lyra_DrawNode_drawPolygon}}},
        {"ly.FileUtils", {{"getStringFromFile", lua_lyra_FileUtils_getStringFromFileManual}}},
        {"ly.UserDefault", {{"getInstance", lua_lyra_UserDefault_getInstance}}},
        {"ly.EventListenerKeyboard",
         {{"create", lua_lyra_EventListenerKeyboard_create},
          {"registerScriptHandler", lua_lyra_EventListenerKeyboard_registerScriptHandler},
          {"clone", lua_lyra_EventListenerKeyboard_clone}}},
        {"ly.EventListenerTouchOneByOne",
         {{"create", lua_lyra_EventListenerTouchOneByOne_create},
          {"registerScriptHandler", lua_lyra_EventListenerTouchOneByOne_registerScriptHandler},
          {"clone", lua_lyra_EventListenerTouchOneByOne_clone}}},
        {"ly.EventListenerTouchAllAtOnce",
         {{"create", lua_lyra_EventListenerTouchAllAtOnce_create},
          {"registerScriptHandler", lua_lyra_EventListenerTouchAllAtOnce_registerScriptHandler},
          {"clone", lua_lyra_EventListenerTouchAllAtOnce_clone}}},
        {"ly.EventListenerMouse",
         {{"create", lua_lyra_EventListenerMouse_create},
          {"registerScriptHandler", lua_lyra_EventListenerMouse_registerScriptHandler},
          {"clone", lua_lyra_EventListenerMouse_clone}}},
        {"ly.EventListenerCustom", {{"create", lua_lyra_EventListenerCustom_create}}},
        {"ly.EventListenerAcceleration", {{"create", lua_lyra_EventListenerAcceleration_create}}},
        {"ly.EventListenerFocus",
         {{"create", lua_lyra_EventListenerFocus_create},
          {"registerScriptHandler", lua_lyra_EventListenerFocus_registerScriptHandler},
          {"clone", lua_lyra_EventListenerFocus_clone}}},
    };
    return classes;
}

// ly.utils

int lua_lyra_utils_captureScreen(lua_State* L)
{
    static const char kLuaForms[] = "(function (or nil, to call none), string) \u2192 nothing";
    // Called with the colon: position 1 is ly.utils and is not read, nor is the count.
    // The function goes with the capture request, called or not: it is taken out for its one
    // call, and otherwise released with the last copy of the native callback (a request the
    // engine drops uncalled). A callback that outlives the Lua engine calls nothing.
    // nil: the capture is made and nothing is called.
    if (!luaval_is_handler(L, 2, kLuaForms, true)) {
        return 0;
    }
    // The shared pointer lets copies of the callback refer to one function reference, so taking it
    // out through one copy empties it for all of them.
    auto function = std::make_shared<lyra::LuaFunctionRef>(lyra::LuaFunctionRef::fromStack(L, 2));
    const std::string fileName = lua_manual_plain_text(L, 3);
    lyra::utils::captureScreen(
        [function](bool succeeded, const std::string& path) {
            // Moving out works although the lambda is not mutable, because the captured pointer is
            // const and its target is not. The local then drops the function when the callback
            // ends, on the early return too.
            const lyra::LuaFunctionRef once = std::move(*function);
            LuaEngine* engine = once.engine();
            if (engine == nullptr) {
                return;
            }
            lyra::LuaStack* stack = engine->getStack();
            stack->pushBoolean(succeeded);
            // The length is passed explicitly, so the path is not measured again by its first zero
            // byte.
            stack->pushString(path.c_str(), static_cast<int>(path.size()));
            // The 2 matches the values pushed above, which the Lua function receives in that
            // order: success, then path.
            stack->executeFunctionByHandler(once.id(), 2);
            stack->clean();
        },
        fileName);
    return 0;
}

int lua_lyra_utils_findChildren(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(ly.Node, string) \u2192 table of ly.Node";
    // The node is taken without a class test; anything that is not a live node finds nothing.
    Node* node = nullptr;
    tolua_Error error;
    // The userdata test comes first because tolua_isusertype alone would also accept nil for a
    // missing object. Position 1 is ly.utils in a colon call, so the node is at 2 and the name at
    // 3.
    if (lua_type(L, 2) == LUA_TUSERDATA && tolua_isusertype(L, 2, "ly.Node", 0, &error)) {
        // The userdata holds an address stored as a Ref pointer, so it is read as Ref first and
        // only then cast down to Node. A direct cast from void* would skip any offset between the
        // two.
        node = static_cast<Node*>(static_cast<lyra::Ref*>(*static_cast<void**>(lua_touserdata(L, 2))));
    }
    const std::string name = lua_manual_plain_text(L, 3);
    // Created before the node is tested, so the script gets a table in both cases and can loop
    // over it without a nil check.
    lua_newtable(L);
    if (node == nullptr) {
        return 1;
    }
    // Advances when a node is stored and not for each result, so the table has no holes: A, null,
    // B becomes 1 = A, 2 = B.
    int index = 1;
    for (Node* found : lyra::utils::findChildren(*node, name)) {
        if (found != nullptr) {
            object_to_luaval<Node>(L, "ly.Node", found);
            // The node just pushed is on top and the table directly below it; lua_rawseti pops the
            // node and leaves the table on top for the next round and for the return.
            lua_rawseti(L, -2, index++);
        }
    }
    return 1;
}

} // namespace

// Must run after the class tables are in the registry, since a class missing at that moment is
// passed over and not picked up later.
int register_all_lyra_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    // The scripts' references on an object end with it.
    lyra::LuaEngine::addObjectGoneHook(lyra_binding_script_references_forget);
    // The list holds pointers so that the vectors are not copied. Where two lists name the same
    // function of a class, the later list wins.
    for (const auto* list : {&manualClasses(), &lua_lyra_shader_manual_classes(), &lua_lyra_label_manual_classes(),
                             &lua_lyra_grid_manual_classes(), &lua_lyra_tilemap_manual_classes(),
                             &lua_lyra_misc_manual_classes(), &lua_lyra_3d_manual_classes()}) {
        for (const LuaManualClass& entry : *list) {
            lua_pushstring(L, entry.luaType);
            // Replaces the name on top with the class table, or with nil when there is none, so
            // one value is left on the stack either way.
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (lua_istable(L, -1)) {
                for (const LuaManualFunction& function : entry.functions) {
                    lua_pushstring(L, function.name);
                    lua_pushcfunction(L, function.function);
                    // With the name and the function pushed, the table is third from the top. The
                    // raw set writes into the table itself and runs no __newindex metamethod that
                    // the class table may carry.
                    lua_rawset(L, -3);
                }
            }
            // Removes the class table or the nil, so each entry ends at the stack height it began
            // with.
            lua_pop(L, 1);
        }
    }
    return 0;
}

// Builds ly.utils on its own and needs none of the class tables to do so.
int register_all_lyra_module_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    tolua_open(L);
    // tolua_module keeps a table that already exists under the name, so a module ly filled earlier
    // is extended and not replaced.
    tolua_module(L, "ly", 0);
    tolua_beginmodule(L, "ly");
    tolua_module(L, "utils", 0);
    // beginmodule leaves the module table on the stack as the target for what follows: utils is
    // created inside ly, and both functions land in utils.
    tolua_beginmodule(L, "utils");
    tolua_function(L, "captureScreen", lua_lyra_utils_captureScreen);
    tolua_function(L, "findChildren", lua_lyra_utils_findChildren);
    // One endmodule for each beginmodule, inner one first; a missing one would leave a module
    // table on the stack.
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 0;
}
