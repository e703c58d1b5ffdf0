#include "scripting/lua-bindings/manual/lua_lyra_menus_manual.hpp"

#include "2d/menus/Menu.h"
#include "2d/menus/MenuItem.h"
#include "2d/menus/MenuItemImage.h"
#include "2d/menus/MenuItemSprite.h"
#include "2d/menus/MenuItemToggle.h"
#include "base/Value.h"
#include "base/Vector.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/lua_lyra_manual.hpp"

#include "2d/menus/MenuItemLabel.h"
#include "2d/menus/MenuItemFont.h"

#include <cmath>
#include <string>

using lyra::MenuItem;
using lyra::Node;

namespace {

// The live engine object of class T held at index, or null. The menu factories take objects
// "as they come": anything that is not one (nil, a number, a table, an emptied value, an
// object of an unrelated class) counts as no object instead of being read as one.
template <class T> T* engineObject(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA) {
        return nullptr;
    }
    tolua_Error error;
    if (!tolua_isusertype(L, index, "ly.Ref", 0, &error)) {
        return nullptr;
    }
    return dynamic_cast<T*>(static_cast<lyra::Ref*>(tolua_tousertype(L, index, nullptr)));
}

// The menu items among arguments 1 to argc (stack positions 2 to argc + 1), in order.
void gatherItems(lua_State* L, int argc, lyra::Vector<MenuItem*>* items)
{
    for (int index = 2; index <= argc + 1; ++index) {
        if (MenuItem* item = engineObject<MenuItem>(L, index)) {
            items->pushBack(item);
        }
    }
}

template <class T> int pushCreated(lua_State* L, const char* luaType, T* object)
{
    object_to_luaval<T>(L, luaType, object);
    return 1;
}

using GridLayout = void (lyra::Menu::*)(const lyra::ValueVector&);

// kLuaForms: the wrapper's own, the number of items of each row (or column) in order.
int alignItemsInGrid(lua_State* L, GridLayout layout, const char* kLuaForms)
{
    auto* self = lyra_binding_self<lyra::Menu>(L, "ly.Menu");
    const int argc = lua_gettop(L) - 1;
    if (self == nullptr || argc < 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    lyra::ValueVector counts;
    if (luavals_variadic_to_lyvaluevector(L, argc, &counts)) {
        (self->*layout)(counts);
        return 0;
    }
    return luaval_refuse_manual(L, kLuaForms);
}

} // namespace

int lua_lyra_Menu_create(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.Menu | (item: ly.MenuItem, ...) \u2192 ly.Menu";
    if (!luaval_called_on_class(L, "ly.Menu")) {
        return luaval_refuse_dot_call(L, "ly.Menu:create", kLuaForms);
    }
    const int argc = lua_gettop(L) - 1;
    if (argc == 0) {
        return pushCreated(L, "ly.Menu", lyra::Menu::create());
    }
    if (argc < 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    lyra::Menu* menu = nullptr;
    {
        // The list holds its items only during the call; the menu keeps its own.
        lyra::Vector<MenuItem*> items;
        gatherItems(L, argc, &items);
        menu = lyra::Menu::createWithArray(items);
    }
    return pushCreated(L, "ly.Menu", menu);
}

int lua_lyra_Menu_alignItemsInRows(lua_State* L)
{
    // One number per column: the rows it holds.
    static const char kLuaForms[] = "(columns: int, ...) \u2192 nothing";
    return alignItemsInGrid(L, &lyra::Menu::alignItemsInRowsWithArray, kLuaForms);
}

int lua_lyra_Menu_alignItemsInColumns(lua_State* L)
{
    // One number per row: the columns it holds.
    static const char kLuaForms[] = "(rows: int, ...) \u2192 nothing";
    return alignItemsInGrid(L, &lyra::Menu::alignItemsInColumnsWithArray, kLuaForms);
}

int lua_lyra_MenuItemImage_create(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.MenuItemImage | "
                                    "(string, string) \u2192 ly.MenuItemImage | "
                                    "(string, string, string) \u2192 ly.MenuItemImage";
    if (!luaval_called_on_class(L, "ly.MenuItemImage")) {
        return luaval_refuse_dot_call(L, "ly.MenuItemImage:create", kLuaForms);
    }
    const int argc = lua_gettop(L) - 1;
    switch (argc) {
    case 0:
        return pushCreated(L, "ly.MenuItemImage", lyra::MenuItemImage::create());
    case 2:
        return pushCreated(L, "ly.MenuItemImage",
                           lyra::MenuItemImage::create(lua_manual_plain_text(L, 2), lua_manual_plain_text(L, 3)));
    case 3:
        return pushCreated(L, "ly.MenuItemImage",
                           lyra::MenuItemImage::create(lua_manual_plain_text(L, 2), lua_manual_plain_text(L, 3),
                                                       lua_manual_plain_text(L, 4)));
    default:
        return luaval_refuse_manual(L, kLuaForms);
    }
}

int lua_lyra_MenuItemSprite_create(lua_State* L)
{
    static const char kLuaForms[] = "(ly.Node, ly.Node) \u2192 ly.MenuItemSprite | "
                                    "(ly.Node, ly.Node, ly.Node) \u2192 ly.MenuItemSprite";
    if (!luaval_called_on_class(L, "ly.MenuItemSprite")) {
        return luaval_refuse_dot_call(L, "ly.MenuItemSprite:create", kLuaForms);
    }
    const int argc = lua_gettop(L) - 1;
    if (argc != 2 && argc != 3) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    Node* disabled = argc == 3 ? engineObject<Node>(L, 4) : nullptr;
    return pushCreated(L, "ly.MenuItemSprite",
                       lyra::MenuItemSprite::create(engineObject<Node>(L, 2), engineObject<Node>(L, 3), disabled));
}

int lua_lyra_MenuItemToggle_create(lua_State* L)
{
    static const char kLuaForms[] = "(item: ly.MenuItem, ...) \u2192 ly.MenuItemToggle";
    if (!luaval_called_on_class(L, "ly.MenuItemToggle")) {
        return luaval_refuse_dot_call(L, "ly.MenuItemToggle:create", kLuaForms);
    }
    const int argc = lua_gettop(L) - 1;
    if (argc < 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    lyra::MenuItemToggle* toggle = lyra::MenuItemToggle::create();
    if (toggle == nullptr) {
        return 0;
    }
    // Arguments that hold no menu item are skipped, as in the other variadic creators: the
    // toggle would refuse them with an assertion and keep nothing anyway.
    for (int index = 2; index <= argc + 1; ++index) {
        if (MenuItem* item = engineObject<MenuItem>(L, index)) {
            toggle->addSubItem(item);
        }
    }
    toggle->setSelectedIndex(0);
    return pushCreated(L, "ly.MenuItemToggle", toggle);
}

int lua_lyra_MenuItemToggle_setSelectedIndex(lua_State* L)
{
    static const char kLuaForms[] = "(int) \u2192 nothing";
    auto* self = lyra_binding_self<lyra::MenuItemToggle>(L, "ly.MenuItemToggle");
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    unsigned int index = 0;
    if (!luaval_to_uint32(L, 2, &index)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // An index the toggle has no sub-item for selects nothing; the engine would stop the
    // script with an assertion for what is only a bad argument.
    if (index >= static_cast<unsigned int>(self->getSubItems().size())) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    self->setSelectedIndex(index);
    return 0;
}

int lua_lyra_MenuItemLabel_create(lua_State* L)
{
    static const char kLuaForms[] = "(ly.Node) \u2192 ly.MenuItemLabel";
    if (!luaval_called_on_class(L, "ly.MenuItemLabel")) {
        return luaval_refuse_dot_call(L, "ly.MenuItemLabel:create", kLuaForms);
    }
    if (lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    return pushCreated(L, "ly.MenuItemLabel", lyra::MenuItemLabel::create(engineObject<Node>(L, 2)));
}

int lua_lyra_MenuItemFont_create(lua_State* L)
{
    static const char kLuaForms[] = "(string) \u2192 ly.MenuItemFont";
    if (!luaval_called_on_class(L, "ly.MenuItemFont")) {
        return luaval_refuse_dot_call(L, "ly.MenuItemFont:create", kLuaForms);
    }
    if (lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    return pushCreated(L, "ly.MenuItemFont", lyra::MenuItemFont::create(lua_manual_plain_text(L, 2)));
}
