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
#include <vector>

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

namespace lyra {
class Layer;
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

// The functions one class table receives from register_all_lyra_manual, in installation order.
struct LuaManualFunction
{
    const char* name;
    lua_CFunction function;
};

struct LuaManualClass
{
    const char* luaType;
    std::vector<LuaManualFunction> functions;
};

// The programs', program states', blend functions', textures' and batch nodes' functions
// (lua_lyra_shaders_manual.cpp) and the labels' creators (lua_lyra_labels_manual.cpp), for
// the classes whose native classes exist.
const std::vector<LuaManualClass>& lua_lyra_shader_manual_classes();
const std::vector<LuaManualClass>& lua_lyra_label_manual_classes();
// ly.GridAction:reverse (lua_lyra_grid_manual.cpp).
const std::vector<LuaManualClass>& lua_lyra_grid_manual_classes();
// Tile queries and replacement of ly.TMXLayer, tile properties of ly.TMXTiledMap
// (lua_lyra_tilemap_manual.cpp).
const std::vector<LuaManualClass>& lua_lyra_tilemap_manual_classes();
// Console commands in Lua, the orbit camera's coordinates, the camera action's reverse and
// the application's 64-bit query (lua_lyra_misc_manual.cpp).
const std::vector<LuaManualClass>& lua_lyra_misc_manual_classes();
// ly.Mesh:getMeshVertexAttribute with its index checked (lua_lyra_3d_manual.cpp).
const std::vector<LuaManualClass>& lua_lyra_3d_manual_classes();

// The older input interface of ly.Layer (lua_lyra_layer_input_manual.cpp).
// Stores "touchEnabled" in the layer's settings and rebuilds its touch listener from them:
// the old listeners leave the dispatcher, and when enabled one listener of the stored mode,
// swallowing and priority is added. Nothing for a null layer.
void setTouchEnabledForLayer(lyra::Layer* layer, bool enabled);
int lua_lyra_Layer_registerScriptTouchHandler(lua_State* L);
int lua_lyra_Layer_unregisterScriptTouchHandler(lua_State* L);
int lua_lyra_Layer_registerScriptKeypadHandler(lua_State* L);
int lua_lyra_Layer_unregisterScriptKeypadHandler(lua_State* L);
int lua_lyra_Layer_registerScriptAccelerateHandler(lua_State* L);
int lua_lyra_Layer_unregisterScriptAccelerateHandler(lua_State* L);
int lua_lyra_Layer_setTouchEnabled(lua_State* L);
int lua_lyra_Layer_isTouchEnabled(lua_State* L);
int lua_lyra_Layer_setTouchMode(lua_State* L);
int lua_lyra_Layer_getTouchMode(lua_State* L);
int lua_lyra_Layer_setSwallowsTouches(lua_State* L);
int lua_lyra_Layer_isSwallowsTouches(lua_State* L);
int lua_lyra_Layer_setKeyboardEnabled(lua_State* L);
int lua_lyra_Layer_isKeyboardEnabled(lua_State* L);
int lua_lyra_Layer_setAccelerometerEnabled(lua_State* L);
int lua_lyra_Layer_isAccelerometerEnabled(lua_State* L);
int lua_lyra_Layer_setAccelerometerInterval(lua_State* L);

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
// That number truncated to an int: 0 for NaN, clamped at the int range.
int lua_manual_plain_int(lua_State* L, int index);
// A plain text: the string, or a number's text; fallback for anything else.
std::string lua_manual_plain_text(lua_State* L, int index, const char* fallback = "");
