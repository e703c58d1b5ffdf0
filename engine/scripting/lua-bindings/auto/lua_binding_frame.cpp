#include "scripting/lua-bindings/auto/lua_binding_frame.h"

void* lyra_binding_receiver(lua_State* L, const char* luaType)
{
    if (lua_type(L, 1) != LUA_TUSERDATA) {
        return nullptr;
    }
    tolua_Error error;
    if (!tolua_isusertype(L, 1, luaType, 0, &error)) {
        return nullptr;
    }
    return *static_cast<void**>(lua_touserdata(L, 1));
}
