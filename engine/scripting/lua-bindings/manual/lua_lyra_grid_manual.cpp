// ly.GridAction:reverse(). The reverse of a grid effect is a time-reversing action around a
// copy of the effect, not a grid action: it is pushed as the interval action it is, so that
// the grid actions' own functions (getGrid) are never called on it.
#include "scripting/lua-bindings/manual/lua_lyra_manual.hpp"

#include "actions/GridAction.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"

namespace lyra_grid_manual {

int lua_lyra_GridAction_reverse(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.ActionInterval";
    auto* self = lyra_binding_self<lyra::GridAction>(L, "ly.GridAction");
    if (self == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    lyra::ActionInterval* reversed = self->reverse();
    object_to_luaval<lyra::ActionInterval>(L, "ly.ActionInterval", reversed);
    return 1;
}

} // namespace lyra_grid_manual

const std::vector<LuaManualClass>& lua_lyra_grid_manual_classes()
{
    static const std::vector<LuaManualClass> classes = {
        {"ly.GridAction", {{"reverse", lyra_grid_manual::lua_lyra_GridAction_reverse}}},
    };
    return classes;
}
