/*
 * Hands a non-null Lua state to the timeline registration, the one group it calls.
 */
#include "scripting/lua-bindings/manual/lua_lyra_ly_studio_manual.hpp"

#include "scripting/lua-bindings/manual/lua_lys_timeline_manual.hpp"

int register_all_lyra_ly_studio_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    register_lys_timeline_manual(L);
    return 0;
}
