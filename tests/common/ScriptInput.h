// What a Lua test or a fuzzed program sends from the device's side: touches, acceleration,
// focus changes and typed text, as the device would deliver them, and the game's start-up. Shared by the Lua test runner
// and the script fuzz target, so that a program printed by the fuzzer runs in a test unchanged.
#pragma once

#include "base/Director.h"
#include "base/EventAcceleration.h"
#include "base/EventDispatcher.h"
#include "base/EventFocus.h"
#include "platform/GLView.h"
#include "platform/linux/LYEAGLView.h"
#include "ui/UIWidget.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdint>
#include <string>

namespace lyra::script_input {

// lytest_touch(phase, id, x, y): one device touch ("began", "moved", "ended", "cancelled") in
// frame pixels, to view (nothing without one).
inline int touch(lua_State* L, GLView* view)
{
    const std::string phase = luaL_checkstring(L, 1);
    intptr_t ids[1] = {static_cast<intptr_t>(luaL_checkinteger(L, 2))};
    float xs[1] = {static_cast<float>(luaL_checknumber(L, 3))};
    float ys[1] = {static_cast<float>(luaL_checknumber(L, 4))};
    if (phase != "began" && phase != "moved" && phase != "ended" && phase != "cancelled") {
        return luaL_error(L, "unknown touch phase %s", phase.c_str());
    }
    if (view == nullptr) {
        return 0;
    }
    if (phase == "began") {
        view->handleTouchesBegin(1, ids, xs, ys);
    } else if (phase == "moved") {
        view->handleTouchesMove(1, ids, xs, ys);
    } else if (phase == "ended") {
        view->handleTouchesEnd(1, ids, xs, ys);
    } else {
        view->handleTouchesCancel(1, ids, xs, ys);
    }
    return 0;
}

// lytest_accelerate(x, y, z, timestamp): an acceleration event through the director's
// dispatcher.
inline int accelerate(lua_State* L)
{
    Acceleration acceleration;
    acceleration.x = luaL_checknumber(L, 1);
    acceleration.y = luaL_checknumber(L, 2);
    acceleration.z = luaL_checknumber(L, 3);
    acceleration.timestamp = luaL_checknumber(L, 4);
    EventAcceleration event(acceleration);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
    return 0;
}

// lytest_focus([native]): a focus change through the director's dispatcher, between no
// widgets, or with native: from one new widget to another, both autoreleased and never shown
// to the script before the event.
inline int focus(lua_State* L)
{
    ui::Widget* lost = nullptr;
    ui::Widget* got = nullptr;
    if (lua_toboolean(L, 1)) {
        lost = ui::Widget::create();
        got = ui::Widget::create();
        lost->setName("lost");
        got->setName("got");
    }
    EventFocus event(lost, got);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
    return 0;
}

// lytest_key(code, action): a window key (by the window system's code: 65 the letter A, 256
// escape) pressed, released or repeated ("press", "release", "repeat"), to view as the runner's
// "key" input lines send it (nothing without a device view).
inline int key(lua_State* L, GLView* view)
{
    const lua_Integer code = luaL_checkinteger(L, 1);
    const std::string action = luaL_checkstring(L, 2);
    int value = 0;
    if (action == "press") {
        value = 1;
    } else if (action == "repeat") {
        value = 2;
    } else if (action != "release") {
        return luaL_error(L, "unknown key action %s", action.c_str());
    }
    if (view != nullptr && view->getEAGLView() != nullptr) {
        static_cast<LYEAGLView*>(view->getEAGLView())->onKey(static_cast<int>(code), 0, value, 0);
    }
    return 0;
}

// lytest_type(text): typed text (UTF-8, "\n" is the return key) to view's keyboard client.
inline int type(lua_State* L, GLView* view)
{
    const std::string text = luaL_checkstring(L, 1);
    if (view != nullptr && view->getEAGLView() != nullptr) {
        static_cast<LYEAGLView*>(view->getEAGLView())->insertText(text);
    }
    return 0;
}

// lytest_startup(f): calls f as the game's start-up calls the configuration script and launch,
// the host holding the director across the call (Director::HostHold), and raises f's error
// after the hold is over.
inline int startup(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 1);
    int status = 0;
    {
        Director::HostHold hold("the game's start-up");
        status = lua_pcall(L, 0, 0, 0);
    }
    if (status != 0) {
        return lua_error(L);
    }
    return 0;
}

} // namespace lyra::script_input
