#include "scripting/lua-bindings/manual/lua_lys_timeline_manual.hpp"

#include "editor-support/timeline/ActionTimeline.h"
#include "editor-support/timeline/ActionTimelineCache.h"
#include "editor-support/timeline/NodeReader.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaFunctionRef.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

namespace lys_timeline_manual_detail {

using lystudio::timeline::ActionTimeline;
using lystudio::timeline::ActionTimelineCache;
using lystudio::timeline::Frame;
using lystudio::timeline::NodeReader;

// Called with exactly the class table.
int nodeReaderGetInstance(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 lys.NodeReader";
    if (lua_gettop(L) != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    tolua_pushusertype(L, static_cast<void*>(NodeReader::getInstance()), "lys.NodeReader");
    return 1;
}

int actionTimelineCacheGetInstance(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 lys.ActionTimelineCache";
    if (lua_gettop(L) != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    tolua_pushusertype(L, static_cast<void*>(ActionTimelineCache::getInstance()), "lys.ActionTimelineCache");
    return 1;
}

// What an action timeline calls for its event frames: the Lua function and nothing else; it
// goes when the timeline drops it (cleared, replaced, the timeline's end). The frame goes onto
// the script host's stack, the one that then calls the function, whatever state (a
// coroutine's) installed the handler.
struct LuaFrameEventCallback
{
    lyra::LuaFunctionRef function;

    void operator()(Frame* frame) const
    {
        // The handler may replace or clear itself while it runs, which destroys this callback.
        const lyra::LuaFunctionRef keep = function;
        lyra::LuaEngine* engine = lyra::LuaEngine::getInstance();
        lyra::LuaStack* stack = engine ? engine->getStack() : nullptr;
        if (stack == nullptr) {
            return;
        }
        stack->pushObject(frame, "lys.Frame");
        stack->executeFunctionByHandler(keep.id(), 1);
        stack->clean();
    }
};

int actionTimelineSetFrameEventCallFunc(lua_State* L)
{
    static const char kLuaForms[] = "(function (nil clears it)) \u2192 nothing";
    auto* self = lyra_binding_self<ActionTimeline>(L, "lys.ActionTimeline");
    if (self == nullptr || lua_gettop(L) != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // nil silences the timeline's frame events, as clearFrameEventCallFunc does.
    if (!luaval_is_handler(L, 2, kLuaForms, true)) {
        return 0;
    }
    self->setFrameEventCallFunc(LuaFrameEventCallback{lyra::LuaFunctionRef::fromStack(L, 2)});
    return 0;
}

struct Row
{
    const char* luaType;
    const char* name;
    lua_CFunction function;
};

const Row kRows[] = {
    {"lys.ActionTimelineCache", "getInstance", actionTimelineCacheGetInstance},
    {"lys.NodeReader", "getInstance", nodeReaderGetInstance},
    {"lys.ActionTimeline", "setFrameEventCallFunc", actionTimelineSetFrameEventCallFunc},
};

} // namespace lys_timeline_manual_detail

int register_lys_timeline_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    for (const auto& row : lys_timeline_manual_detail::kRows) {
        lua_pushstring(L, row.luaType);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1)) {
            tolua_function(L, row.name, row.function);
        }
        lua_pop(L, 1);
    }
    return 0;
}
