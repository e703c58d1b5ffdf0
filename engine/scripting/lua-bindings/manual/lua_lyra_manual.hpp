// The hand-written core bindings: functions that take Lua functions, several results or
// another script form than the generated shape.
//
// register_all_lyra_manual stores them, with raw sets, into the class tables that
// register_all_lyra made, looked up in the registry under their Lua type names; a class that
// is not registered is skipped, and the Lua stack is left as it was. register_all_lyra_module_manual
// makes the plain table ly.utils. Both do nothing for a null state and return 0.
//
// Every function counts argc as the generated wrappers do (values on the stack minus 1), tests
// the count before it reads anything, and answers a wrong count, a receiver that is not a
// live object of its class, or a failed conversion with no values and no effect. A handler
// argument becomes a handler id without a type test: anything but a function gives id 0.
#pragma once

#include <string>

struct lua_State;

namespace lyra {
class EventListenerAcceleration;
class EventListenerCustom;

// Engine listeners whose callbacks hand their events to the Lua engine (handler kinds 37
// and 36, looked up under the listener when the event arrives). Autoreleased; null when the
// listener cannot be made.
class LuaEventListenerCustom
{
public:
    static EventListenerCustom* create(const std::string& eventName);
};

class LuaEventListenerAcceleration
{
public:
    static EventListenerAcceleration* create();
};
} // namespace lyra

int register_all_lyra_manual(lua_State* L);
int register_all_lyra_module_manual(lua_State* L);

// The listener functions that register_all_lyra_manual installs
// (lua_lyra_event_listeners_manual.cpp).
int lua_lyra_EventListenerKeyboard_create(lua_State* L);
int lua_lyra_EventListenerKeyboard_registerScriptHandler(lua_State* L);
int lua_lyra_EventListenerKeyboard_clone(lua_State* L);
int lua_lyra_EventListenerTouchOneByOne_create(lua_State* L);
int lua_lyra_EventListenerTouchOneByOne_registerScriptHandler(lua_State* L);
int lua_lyra_EventListenerTouchOneByOne_clone(lua_State* L);
int lua_lyra_EventListenerTouchAllAtOnce_create(lua_State* L);
int lua_lyra_EventListenerTouchAllAtOnce_registerScriptHandler(lua_State* L);
int lua_lyra_EventListenerTouchAllAtOnce_clone(lua_State* L);
int lua_lyra_EventListenerMouse_create(lua_State* L);
int lua_lyra_EventListenerMouse_registerScriptHandler(lua_State* L);
int lua_lyra_EventListenerMouse_clone(lua_State* L);
int lua_lyra_EventListenerCustom_create(lua_State* L);
int lua_lyra_EventListenerAcceleration_create(lua_State* L);
int lua_lyra_EventListenerFocus_create(lua_State* L);
int lua_lyra_EventListenerFocus_registerScriptHandler(lua_State* L);
int lua_lyra_EventListenerFocus_clone(lua_State* L);

// Readers of the hand-written functions that take a value as it is instead of converting it.
// A plain number: the number, 0 for a value that is not one.
double lua_manual_plain_number(lua_State* L, int index);
// A plain text: the string, or a number's text; fallback for anything else.
std::string lua_manual_plain_text(lua_State* L, int index, const char* fallback = "");
// The handler id of the value at index (0 for a value that is not a function).
int lua_manual_handler(lua_State* L, int index);
