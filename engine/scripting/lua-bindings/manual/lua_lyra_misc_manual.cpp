// The last hand-written core functions: debug-console commands written in Lua, a blocking
// wait and a raw send for them, the spherical coordinates of an orbit camera, the reverse of
// a camera action, and the application's 64-bit query.
//
// A console command arrives on the console's listener thread, while the Lua state belongs to
// the main thread: the call is posted through the scheduler's queue of functions and runs on
// the main thread with the client's socket and the text after the command name.
#include "scripting/lua-bindings/manual/lua_lyra_manual.hpp"

#include "actions/ActionCamera.h"
#include "base/Console.h"
#include "base/Scheduler.h"
#include "platform/linux/Application.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include <chrono>
#include <thread>

namespace lyra_misc_manual {

// wait(seconds): the calling (main) thread sleeps; a debug aid that blocks by design.
int lua_lyra_Console_wait(lua_State* L)
{
    static const char kLuaForms[] = "(seconds: int) \u2192 nothing";
    auto* self = lyra_binding_self<lyra::Console>(L, "ly.Console");
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    int seconds = 0;
    if (luaval_to_int32(L, 2, &seconds) && seconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(seconds) * 1000));
    }
    return 0;
}

// send(socket, text): the bytes go to the socket as they are when it is a client of this
// console that is still connected. Anything else is ignored: a closed socket (whose peer
// would otherwise raise a signal that ends the process), an invalid number, or a descriptor
// the console closed and the system has since handed to something else.
int lua_lyra_Console_send(lua_State* L)
{
    static const char kLuaForms[] = "(fd: int, text: string) \u2192 nothing";
    auto* self = lyra_binding_self<lyra::Console>(L, "ly.Console");
    if (self == nullptr || lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    int fd = 0;
    std::string text;
    bool ok = luaval_to_int32(L, 2, &fd);
    ok = luaval_to_std_string(L, 3, &text) && ok;
    if (ok && fd >= 0) {
        self->sendToClient(fd, text);
    }
    return 0;
}

// addCommand({name = ..., help = ...}, function(socket, args) ... end)
int lua_lyra_Console_addCommand(lua_State* L)
{
    static const char kLuaForms[] = "(command: ValueMap, handler: function) \u2192 nothing";
    auto* self = lyra_binding_self<lyra::Console>(L, "ly.Console");
    if (self == nullptr || lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    lyra::ValueMap descriptor;
    if (!luaval_to_lyvaluemap(L, 2, &descriptor)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    auto text = [&descriptor](const char* key) {
        auto it = descriptor.find(key);
        return it == descriptor.end() ? std::string() : it->second.asString();
    };
    const int handler = luaval_to_handler(L, 3, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    lyra::ScriptHandlerMgr::getInstance()->addCustomHandler(self, handler);
    lyra::Console::Command command;
    command.name = text("name");
    command.help = text("help");
    command.callback = [handler](int fd, const std::string& args) {
        lyra::Scheduler::performFunctionInMainThread([handler, fd, args] {
            lyra::LuaEngine* engine = lyra::LuaEngine::getInstanceIfExists();
            if (engine == nullptr || handler == 0) {
                return;
            }
            lyra::LuaStack* stack = engine->getStack();
            stack->pushInt(fd);
            stack->pushString(args.c_str(), static_cast<int>(args.size()));
            stack->executeFunctionByHandler(handler, 2);
            stack->clean();
        });
    };
    self->addCommand(command);
    return 0;
}

// sphericalRadius(r, zenith, azimuth): the camera's own spherical coordinates; the values
// passed in only have to be there.
int lua_lyra_OrbitCamera_sphericalRadius(lua_State* L)
{
    static const char kLuaForms[] = "(radius: number, zenith: number, azimuth: number) \u2192 number, number, number";
    auto* self = lyra_binding_self<lyra::OrbitCamera>(L, "ly.OrbitCamera");
    if (self == nullptr || lua_gettop(L) - 1 != 3) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    float radius = static_cast<float>(lua_tonumber(L, 2));
    float zenith = static_cast<float>(lua_tonumber(L, 3));
    float azimuth = static_cast<float>(lua_tonumber(L, 4));
    self->sphericalRadius(&radius, &zenith, &azimuth);
    lua_pushnumber(L, radius);
    lua_pushnumber(L, zenith);
    lua_pushnumber(L, azimuth);
    return 3;
}

// reverse(): a time-reversing action around the camera action. It is no camera action, so it
// is pushed as the interval action it is: the camera actions' own functions are never
// called on it.
int lua_lyra_ActionCamera_reverse(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.ActionInterval";
    auto* self = lyra_binding_self<lyra::ActionCamera>(L, "ly.ActionCamera");
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    object_to_luaval<lyra::ActionInterval>(L, "ly.ActionInterval", self->reverse());
    return 1;
}

int lua_lyra_Application_isIOS64bit(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 bool";
    auto* self = lyra_binding_self<lyra::Application>(L, "ly.Application");
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    self->getTargetPlatform();
    lua_pushboolean(L, 0);
    return 1;
}

} // namespace lyra_misc_manual

const std::vector<LuaManualClass>& lua_lyra_misc_manual_classes()
{
    static const std::vector<LuaManualClass> classes = {
        {"ly.Console",
         {{"wait", lyra_misc_manual::lua_lyra_Console_wait},
          {"send", lyra_misc_manual::lua_lyra_Console_send},
          {"addCommand", lyra_misc_manual::lua_lyra_Console_addCommand}}},
        {"ly.OrbitCamera", {{"sphericalRadius", lyra_misc_manual::lua_lyra_OrbitCamera_sphericalRadius}}},
        {"ly.ActionCamera", {{"reverse", lyra_misc_manual::lua_lyra_ActionCamera_reverse}}},
        {"ly.Application", {{"isIOS64bit", lyra_misc_manual::lua_lyra_Application_isIOS64bit}}},
    };
    return classes;
}
