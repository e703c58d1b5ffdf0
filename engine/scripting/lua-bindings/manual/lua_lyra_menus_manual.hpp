// Hand-written menu creators and menu functions of module "ly" (installed by
// register_all_lyra_manual): the factories that take a list of items or several argument
// shapes, the grid layouts from a list of counts, and the toggle's bounds-checked selection.
#pragma once

struct lua_State;

int lua_lyra_Menu_create(lua_State* L);
int lua_lyra_Menu_alignItemsInRows(lua_State* L);
int lua_lyra_Menu_alignItemsInColumns(lua_State* L);
int lua_lyra_MenuItemImage_create(lua_State* L);
int lua_lyra_MenuItemSprite_create(lua_State* L);
int lua_lyra_MenuItemToggle_create(lua_State* L);
int lua_lyra_MenuItemToggle_setSelectedIndex(lua_State* L);
int lua_lyra_MenuItemLabel_create(lua_State* L);
int lua_lyra_MenuItemFont_create(lua_State* L);
