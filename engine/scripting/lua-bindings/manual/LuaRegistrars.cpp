/*
 * Keeps an ordered table of named functions that install Lua bindings, lets a caller swap one by
 * name, and runs them in turn on a Lua state. The replacer and the runner both reach the table
 * through the same accessor, so a swap made before a run takes effect in it, while a state already
 * run keeps what it was given. A slot may be empty, and the run then passes over it.
 */
#include "scripting/lua-bindings/manual/LuaRegistrars.h"

#include "scripting/lua-bindings/auto/extension/lua_ly_auto.hpp"
#include "scripting/lua-bindings/auto/lua_ly_auto.hpp"
#include "scripting/lua-bindings/manual/LYBProxy.h"
#include "scripting/lua-bindings/manual/LuaDeprecated.h"
#include "scripting/lua-bindings/manual/LuaMinXmlHttpRequest.h"
#include "scripting/lua-bindings/manual/LuaObjcBridge.h"
#include "scripting/lua-bindings/auto/lua_lyexp_auto.hpp"
#include "scripting/lua-bindings/auto/video/lua_lyexp_auto.hpp"
#include "scripting/lua-bindings/manual/LuaOpengl.h"
#include "scripting/lua-bindings/manual/LuaWebSocket.h"
#include "scripting/lua-bindings/manual/lua_lyra_extension_manual.hpp"
#include "scripting/lua-bindings/manual/lua_lyra_manual.hpp"
#include "scripting/lua-bindings/manual/lua_lyra_ly_studio_manual.hpp"
#include "scripting/lua-bindings/manual/lua_lyra_ui_manual.hpp"
#include "scripting/lua-bindings/auto/lua_lyui_auto.hpp"
#include "scripting/lua-bindings/manual/lua_lyra_tilemap_manual.hpp"
#include "scripting/lua-bindings/manual/lua_lyra_video_manual.hpp"
#include "scripting/lua-bindings/auto/lua_sp_auto.hpp"
#include "scripting/lua-bindings/auto/lua_lys_auto.hpp"
#include "scripting/lua-bindings/manual/lua_lyra_skeleton_manual.hpp"
#include "scripting/lua-bindings/auto/physics/lua_ly_auto.hpp"
#include "scripting/lua-bindings/manual/lua_lyra_physics_manual.hpp"

#include <cstring>

namespace lyra {

// The table is a function-local static, built on the first call and kept for the life of the
// program. Order matters: tolua_opengl_open, fourth, registers ly.GLNode, and
// register_glnode_manual, fourteenth, adds methods to that class. The last entry starts as null,
// so its name can be looked up but nothing runs for it until a function is set.
LuaRegistrarTable& luaRegistrars()
{
    // The order is the start-up order of the script host; see LuaRegistrars.h.
    static LuaRegistrarTable table = {{
        {"register_all_lyra", register_all_lyra},
        {"register_all_lyra_extension", register_all_lyra_extension},
        {"register_lyra_extension_LYBProxy", register_lyra_extension_LYBProxy},
        {"tolua_opengl_open", tolua_opengl_open},
        {"register_all_lyra_ui", register_all_lyra_ui},
        {"register_all_lyra_studio", register_all_lyra_studio},
        {"register_all_lyra_manual", register_all_lyra_manual},
        {"register_all_lyra_module_manual", register_all_lyra_module_manual},
        {"register_all_lyra_extension_manual", register_all_lyra_extension_manual},
        {"register_all_lyra_ly_studio_manual", register_all_lyra_ly_studio_manual},
        {"register_all_lyra_ui_manual", register_all_lyra_ui_manual},
        {"register_all_lyra_skeleton", register_all_lyra_skeleton},
        {"register_all_lyra_skeleton_manual", register_all_lyra_skeleton_manual},
        {"register_glnode_manual", register_glnode_manual},
        {"register_all_lyra_physics", register_all_lyra_physics},
        {"register_all_lyra_physics_manual", register_all_lyra_physics_manual},
        {"LuaObjcBridge::luaopen_luaoc", LuaObjcBridge::luaopen_luaoc},
        {"register_all_lyra_experimental", register_all_lyra_experimental},
        {"register_all_lyra_experimental_manual", register_all_lyra_experimental_manual},
        {"register_all_lyra_experimental_video", register_all_lyra_experimental_video},
        {"register_all_lyra_experimental_video_manual", register_all_lyra_experimental_video_manual},
        {"tolua_web_socket_open", tolua_web_socket_open},
        {"register_web_socket_manual", register_web_socket_manual},
        {"register_xml_http_request", register_xml_http_request},
        {"register_all_lyra_deprecated", register_all_lyra_deprecated},
        {"register_all_lyra_manual_deprecated", register_all_lyra_manual_deprecated},
        {"tolua_script_handler_mgr_open", nullptr},
    }};
    // Returned by reference, so a caller's edits change the one shared table.
    return table;
}

// Replaces the function but keeps the entry's place in the order. A null registrar switches the
// entry off.
bool setLuaRegistrar(const char* name, LuaRegistrar registrar)
{
    // strcmp must not be given a null pointer.
    if (name == nullptr) {
        return false;
    }
    // The reference is needed: with a copy, the assignment below would be lost.
    for (auto& entry : luaRegistrars()) {
        // The match is exact and case-sensitive; "tolua_script_handler_mgr_open" is found only at
        // the 27th and last entry.
        if (std::strcmp(entry.name, name) == 0) {
            entry.registrar = registrar;
            return true;
        }
    }
    // An unknown name adds no entry and leaves the table as it was.
    return false;
}

// The caller must leave the table that receives the bindings on top of the stack, as
// tolua_opengl_open registers into it.
void runLuaRegistrars(lua_State* L)
{
    for (const auto& entry : luaRegistrars()) {
        // Skips empty slots, since calling a null registrar would fail.
        if (entry.registrar) {
            // The result is dropped, so a registrar's return value does not stop the ones after
            // it.
            entry.registrar(L);
        }
    }
}

} // namespace lyra
