// The hand-written tile-map functions: ly.TMXLayer:getTileGIDAt and setTiles and
// ly.TMXTiledMap:getPropertiesForGID (installed by register_all_lyra_manual through
// lua_lyra_tilemap_manual_classes), and lyexp.TMXLayer:getTileGIDAt, installed by the module
// slot register_all_lyra_experimental_manual right after the "lyexp" classes.
#pragma once

struct lua_State;

int register_all_lyra_experimental_manual(lua_State* L);
