#include "scripting/lua-bindings/manual/lua_lyra_video_manual.hpp"

#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaFunctionRef.h"
#include "scripting/lua-bindings/manual/lua_lyra_ui_manual.hpp"
#include "scripting/lua-bindings/manual/tolua_fix.h"
#include "ui/UIVideoPlayer.h"

namespace {

// What the player calls for its events: the Lua function and nothing else. It does not
// retain the player; the player owns it (and a clone shares it), and the function goes with
// the last of them.
struct LuaVideoEventCallback
{
    lyra::LuaFunctionRef function;

    void operator()(lyra::Ref* sender, lyra::experimental::ui::VideoPlayer::EventType type) const
    {
        // The listener may replace itself while it runs, which destroys this callback.
        const lyra::LuaFunctionRef keep = function;
        handleUIEvent(keep.id(), sender, static_cast<int>(type));
    }
};

int addEventListener(lua_State* L)
{
    static const char kLuaForms[] = "(function (nil clears it)) \u2192 nothing";
    // A dead or foreign self is refused before anything reaches the engine.
    auto* self = lyra_binding_self<lyra::experimental::ui::VideoPlayer>(L, "lyexp.VideoPlayer");
    if (self == nullptr || lua_gettop(L) != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (!luaval_is_handler(L, 2, kLuaForms, true)) {
        return 0;
    }
    self->addEventListener(LuaVideoEventCallback{lyra::LuaFunctionRef::fromStack(L, 2)});
    return 0;
}

} // namespace

int register_all_lyra_experimental_video_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    lua_pushstring(L, "lyexp.VideoPlayer");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        tolua_function(L, "addEventListener", addEventListener);
    }
    lua_pop(L, 1);
    return 0;
}
