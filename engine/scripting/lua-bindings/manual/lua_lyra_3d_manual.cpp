// ly.Mesh:getMeshVertexAttribute(index): the attribute as {size, type, vertexAttrib,
// attribSizeBytes}. The engine member does not check its index; here an index outside 0 to
// getMeshVertexAttribCount() - 1 (or one that is not a number) answers nil.
#include "3d/Mesh.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/lua_lyra_manual.hpp"

namespace lyra_3d_manual {

int lua_lyra_Mesh_getMeshVertexAttribute(lua_State* L)
{
    static const char kLuaForms[] = "(int) \u2192 table or nil";
    auto* self = lyra_binding_self<lyra::Mesh>(L, "ly.Mesh");
    if (self == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    int index = 0;
    if (!luaval_to_int32(L, 2, &index) || index < 0 || index >= self->getMeshVertexAttribCount()) {
        lua_pushnil(L);
        return 1;
    }
    mesh_vertex_attrib_to_luaval(L, self->getMeshVertexAttribute(index));
    return 1;
}

} // namespace lyra_3d_manual

const std::vector<LuaManualClass>& lua_lyra_3d_manual_classes()
{
    static const std::vector<LuaManualClass> classes = {
        {"ly.Mesh", {{"getMeshVertexAttribute", lyra_3d_manual::lua_lyra_Mesh_getMeshVertexAttribute}}},
    };
    return classes;
}
