#include "auto/lua_qorlin_auto.h"

#include "scripting/lua-bindings/manual/tolua_fix.h"

// The class registrars are generated from the game classes' binding tables and are added
// here, in the class table's order, as each native class lands; until then the module
// frame is opened and closed so that a second start-up registration runs the same way.
int register_all_qorlin(lua_State* L)
{
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_endmodule(L);
    return 1;
}
