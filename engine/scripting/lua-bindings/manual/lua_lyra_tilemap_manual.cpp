// Tile queries and tile replacement on both layer kinds, and tile properties of the map.
//
// A coordinate outside the layer, or on a layer whose tiles were released, answers nothing:
// the engine would only report it and answer 0, which a script cannot tell from an empty
// cell. Flags cross in signed 32-bit form (a set horizontal bit reads as a negative number),
// the form setTileGID takes back.
#include "scripting/lua-bindings/manual/lua_lyra_tilemap_manual.hpp"

#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/lua_lyra_manual.hpp"
#include "tilemap/FastTMXLayer.h"
#include "tilemap/TMXLayer.h"
#include "tilemap/TMXTiledMap.h"

#include <cstdlib>

namespace lyra_tilemap_manual {

template <class Layer> bool cellAnswers(Layer* layer, const lyra::Vec2& coordinate)
{
    const lyra::Size& size = layer->getLayerSize();
    // A layer with cells has a size inside the int range; test that first, then cast.
    if (layer->usableCells() == 0 ||
        !(coordinate.x >= 0 && coordinate.x < size.width && coordinate.y >= 0 && coordinate.y < size.height)) {
        return false;
    }
    const size_t index = static_cast<size_t>(static_cast<int>(coordinate.x)) +
                         static_cast<size_t>(static_cast<int>(coordinate.y)) * static_cast<size_t>(static_cast<int>(size.width));
    return index < layer->usableCells();
}

template <class Layer> int getTileGIDAt(lua_State* L, const char* luaType)
{
    // The id and its flags; nothing for a cell outside the layer.
    static const char kLuaForms[] = "(tileCoordinate: Vec2) \u2192 int, int | (tileCoordinate: Vec2, flags: int) \u2192 int, int";
    auto* self = lyra_binding_self<Layer>(L, luaType);
    if (self == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int argc = lua_gettop(L) - 1;
    if (argc == 2) {
        int flags = 0;
        lyra::Vec2 coordinate;
        bool ok = luaval_to_vec2(L, 2, &coordinate);
        ok = luaval_to_int32(L, 3, &flags) && ok;
        if (!ok || !cellAnswers(self, coordinate)) {
            return 0;
        }
        auto tileFlags = static_cast<lyra::TMXTileFlags>(static_cast<uint32_t>(flags));
        const uint32_t gid = self->getTileGIDAt(coordinate, &tileFlags);
        lua_pushnumber(L, static_cast<lua_Number>(gid));
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(static_cast<uint32_t>(tileFlags))));
        return 2;
    }
    if (argc == 1) {
        lyra::Vec2 coordinate;
        if (!luaval_to_vec2(L, 2, &coordinate) || !cellAnswers(self, coordinate)) {
            return 0;
        }
        const uint32_t gid = self->getTileGIDAt(coordinate);
        lua_pushnumber(L, static_cast<lua_Number>(gid));
        lua_pushnumber(L, 0);
        return 2;
    }
    return luaval_refuse_manual(L, kLuaForms);
}

int lua_lyra_TMXLayer_getTileGIDAt(lua_State* L)
{
    return getTileGIDAt<lyra::TMXLayer>(L, "ly.TMXLayer");
}

int lua_lyra_experimental_TMXLayer_getTileGIDAt(lua_State* L)
{
    return getTileGIDAt<lyra::experimental::TMXLayer>(L, "lyexp.TMXLayer");
}

// setTiles({gid, ...}): the layer takes a new array of width x height ids. A table shorter
// than the layer leaves the remaining cells empty (0) rather than having the layer read
// past the array; entries beyond the layer are not read. Anything but a table holds no ids
// and ends the call, the layer unchanged (Lua gives a number or a text a length of its own).
int lua_lyra_TMXLayer_setTiles(lua_State* L)
{
    static const char kLuaForms[] = "(int list) \u2192 nothing";
    auto* self = lyra_binding_self<lyra::TMXLayer>(L, "ly.TMXLayer");
    if (self == nullptr || lua_gettop(L) - 1 != 1 || !lua_istable(L, 2)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const size_t count = lua_objlen(L, 2);
    const size_t cells = self->cellCount();
    if (count == 0 || cells == 0) {
        return 0;
    }
    auto* tiles = static_cast<uint32_t*>(std::calloc(cells, sizeof(uint32_t)));
    if (tiles == nullptr) {
        return 0;
    }
    const size_t read = count < cells ? count : cells;
    for (size_t i = 0; i < read; ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i + 1));
        lua_gettable(L, 2);
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        // Truncated as 64-bit first, so that ids with flag bits keep them.
        tiles[i] = (value >= -9.2e18 && value <= 9.2e18) ? static_cast<uint32_t>(static_cast<int64_t>(value)) : 0;
    }
    self->setTiles(tiles);
    return 0;
}

int lua_lyra_TMXTiledMap_getPropertiesForGID(lua_State* L)
{
    static const char kLuaForms[] = "(int) \u2192 Value";
    auto* self = lyra_binding_self<lyra::TMXTiledMap>(L, "ly.TMXTiledMap");
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    int gid = 0;
    if (!luaval_to_int32(L, 2, &gid)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    lyvalue_to_luaval(L, self->getPropertiesForGID(gid));
    return 1;
}

} // namespace lyra_tilemap_manual

const std::vector<LuaManualClass>& lua_lyra_tilemap_manual_classes()
{
    static const std::vector<LuaManualClass> classes = {
        {"ly.TMXLayer",
         {{"getTileGIDAt", lyra_tilemap_manual::lua_lyra_TMXLayer_getTileGIDAt},
          {"setTiles", lyra_tilemap_manual::lua_lyra_TMXLayer_setTiles}}},
        {"ly.TMXTiledMap", {{"getPropertiesForGID", lyra_tilemap_manual::lua_lyra_TMXTiledMap_getPropertiesForGID}}},
    };
    return classes;
}

int register_all_lyra_experimental_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    lua_pushstring(L, "lyexp.TMXLayer");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        tolua_function(L, "getTileGIDAt", lyra_tilemap_manual::lua_lyra_experimental_TMXLayer_getTileGIDAt);
    }
    lua_pop(L, 1);
    return 0;
}
