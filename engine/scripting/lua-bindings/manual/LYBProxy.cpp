/*
 * Lets Lua scripts build node graphs from files and attach Lua functions to the nodes. A script
 * creates a proxy and a reader, hands the reader back to the proxy together with a file name, and
 * gets the root node or nil. Nodes it then holds can be asked for their script type name or given
 * a callback, which is stored in ScriptHandlerMgr under the native object. Each wrapper checks its
 * argument count first and refuses a call of another shape with the forms it accepts. The
 * registration function at the end puts the wrappers into the class table.
 */
#include "scripting/lua-bindings/manual/LYBProxy.h"

#include "2d/text/Label.h"
#include "2d/LayerColor.h"
#include "2d/LayerGradient.h"
#include "2d/menus/Menu.h"
#include "2d/menus/MenuItemAtlasFont.h"
#include "2d/menus/MenuItemFont.h"
#include "2d/menus/MenuItemImage.h"
#include "2d/menus/MenuItemLabel.h"
#include "2d/menus/MenuItemSprite.h"
#include "2d/menus/MenuItemToggle.h"
#include "2d/particles/ParticleSystemQuad.h"
#include "2d/sprites/Sprite.h"
#include "base/LyString.h"
#include "base/NumericCasts.h"
#include "base/RefGuard.h"
#include "editor-support/builder/LYBReader.h"
#include "editor-support/builder/NodeLoaderLibrary.h"
#include "extensions/ControlButton.h"
#include "extensions/Scale9Sprite.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/lua_lyra_extension_manual.hpp"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <cmath>

namespace lyra {

// Returns null when init fails. Otherwise the autorelease pool owns the new proxy's first
// reference, so a caller that keeps it beyond the pool's next drain must retain it.
LYBProxy* LYBProxy::create()
{
    auto* proxy = new LYBProxy();
    if (!proxy->init()) {
        delete proxy;
        return nullptr;
    }
    proxy->autorelease();
    return proxy;
}

} // namespace lyra

namespace {

using lyra::ScriptHandlerMgr;
using HandlerType = ScriptHandlerMgr::HandlerType;

// The live engine object of class T at index, or null: nil, other values, objects of other
// classes and emptied userdata all count as none.
template <class T> T* liveObject(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA) {
        return nullptr;
    }
    tolua_Error error;
    if (!tolua_isusertype(L, index, "ly.Ref", 0, &error)) {
        return nullptr;
    }
    // The userdata holds the address of the object's Ref part, so it is read as a Ref first and T
    // is found from there; casting the raw address straight to T would be wrong wherever Ref is
    // not at T's start. A null address stays null through both casts.
    return dynamic_cast<T*>(static_cast<lyra::Ref*>(tolua_tousertype(L, index, nullptr)));
}

void pushNode(lua_State* L, lyra::Node* node)
{
    object_to_luaval<lyra::Node>(L, getLuaTypeName(node, "ly.Node"), node);
}

int proxyCreate(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.LYBProxy";
    // Argument 1 is what stands before the colon and is not counted: ly.LYBProxy:create() has a
    // top of 1 and passes with 0, while a call with a dot and no arguments gives -1 and is
    // refused.
    if (lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    lyra::LYBProxy* proxy = lyra::LYBProxy::create();
    object_to_luaval<lyra::LYBProxy>(L, "ly.LYBProxy", proxy);
    return 1;
}

int proxyCreateReader(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.LYBReader";
    if (lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    auto* reader = new lyra::lybuilder::LYBReader(lyra::lybuilder::NodeLoaderLibrary::getInstance());
    // Gives the creation reference to the pool; a script that wants the reader in a later frame
    // has to retain it.
    reader->autorelease();
    object_to_luaval<lyra::lybuilder::LYBReader>(L, "ly.LYBReader", reader);
    return 1;
}

int proxyReadFromFile(lua_State* L)
{
    static const char kLuaForms[] = "(fileName: string, reader: ly.LYBReader) \u2192 ly.Node | "
                                    "(fileName: string, reader: ly.LYBReader, setOwner: bool) \u2192 ly.Node";
    const int argc = lua_gettop(L) - 1;
    if (argc != 2 && argc != 3) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    auto* proxy = liveObject<lyra::LYBProxy>(L, 1);
    const char* file = tolua_tostring(L, 2, nullptr);
    auto* reader = liveObject<lyra::lybuilder::LYBReader>(L, 3);
    // Index 4 is the third argument after the receiver. The two-argument form leaves it out and
    // makes the proxy the owner.
    const bool setOwner = argc == 3 ? tolua_toboolean(L, 4, 1) != 0 : true;
    lyra::Node* node = nullptr;
    // A wrong or destroyed reader, or a missing or empty file name, is not refused like a wrong
    // argument count: the read is skipped and the script gets nil.
    if (reader != nullptr && file != nullptr && file[0] != '\0') {
        // The read runs the document's callbacks and may drop the script's last hold on
        // either object.
        lyra::RefGuard keepReader(reader);
        node = setOwner ? reader->readNodeGraphFromFile(file, proxy) : reader->readNodeGraphFromFile(file);
    }
    pushNode(L, node);
    return 1;
}

int proxyGetNodeTypeName(lua_State* L)
{
    static const char kLuaForms[] = "(object: ly.Ref) \u2192 string or nil";
    if (lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    auto* object = liveObject<lyra::Ref>(L, 2);
    // Nil means there is no live object to name; a live object that no test below recognises, such
    // as a plain Node, gets the text "No Support" instead.
    if (object == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    // Derived classes before their bases.
    const char* name = "No Support";
    // These casts also accept subclasses, so the first match wins: a LayerGradient must be tested
    // before LayerColor, and both before Layer, or it would be reported under its base's name. A
    // script subclass of Sprite is named "ly.Sprite".
    if (dynamic_cast<lyra::Label*>(object)) {
        name = "ly.Label";
    } else if (dynamic_cast<lyra::Sprite*>(object)) {
        name = "ly.Sprite";
    } else if (dynamic_cast<lyra::extension::ControlButton*>(object)) {
        name = "ly.ControlButton";
    } else if (dynamic_cast<lyra::LayerGradient*>(object)) {
        name = "ly.LayerGradient";
    } else if (dynamic_cast<lyra::LayerColor*>(object)) {
        name = "ly.LayerColor";
    } else if (dynamic_cast<lyra::extension::Scale9Sprite*>(object)) {
        name = "ly.Scale9Sprite";
    } else if (dynamic_cast<lyra::Menu*>(object)) {
        name = "ly.Menu";
    } else if (dynamic_cast<lyra::MenuItemAtlasFont*>(object)) {
        name = "ly.MenuItemAtlasFont";
    } else if (dynamic_cast<lyra::MenuItemFont*>(object)) {
        name = "ly.MenuItemFont";
    } else if (dynamic_cast<lyra::MenuItemLabel*>(object)) {
        name = "ly.MenuItemLabel";
    } else if (dynamic_cast<lyra::MenuItemImage*>(object)) {
        name = "ly.MenuItemImage";
    } else if (dynamic_cast<lyra::MenuItemToggle*>(object)) {
        name = "ly.MenuItemToggle";
    } else if (dynamic_cast<lyra::MenuItemSprite*>(object)) {
        name = "ly.MenuItemSprite";
    } else if (dynamic_cast<lyra::MenuItem*>(object)) {
        name = "ly.MenuItem";
    } else if (dynamic_cast<lyra::Layer*>(object)) {
        name = "ly.Layer";
    } else if (dynamic_cast<lyra::__String*>(object)) {
        name = "ly.String";
    } else if (dynamic_cast<lyra::ParticleSystemQuad*>(object)) {
        name = "ly.ParticleSystemQuad";
    }
    tolua_pushstring(L, name);
    return 1;
}

int proxySetCallback(lua_State* L)
{
    static const char kLuaForms[] =
        "(node: ly.Node, handler: function) \u2192 nothing | "
        "(node: ly.Node, handler: function, controlEvents: int (ly.Control.EventType)) \u2192 nothing";
    const int argc = lua_gettop(L) - 1;
    if (argc != 2 && argc != 3) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    auto* node = liveObject<lyra::Node>(L, 2);
    if (node == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (!luaval_is_handler(L, 3, kLuaForms)) {
        return 0;
    }
    // Without a mask the value is 1, which is bit 0 alone and so registers a control for
    // CONTROL_TOUCH_DOWN.
    double mask = argc == 3 ? tolua_tonumber(L, 4, 1) : 1;
    // NaN and infinities become 0 here, and a fraction is cut, 2.5 to 2. The original number is
    // kept in mask so that the check for controls can compare the two and refuse such input.
    const int events = std::isfinite(mask) ? lyra::truncateSaturating<int>(mask) : 0;
    // A menu item has a single click event, so the mask is neither used nor checked for it. A node
    // that is neither a menu item nor a control falls through both branches: nothing is registered
    // and its function is not taken.
    if (auto* item = dynamic_cast<lyra::MenuItem*>(node)) {
        ScriptHandlerMgr::getInstance()->addObjectHandler(item, toluafix_ref_function(L, 3, 0),
                                                          HandlerType::MENU_CLICKED);
    } else if (auto* control = dynamic_cast<lyra::extension::Control*>(node)) {
        // Checked before the function is held: a refused call keeps nothing.
        LyraBindingRefusedEnum badMask;
        if (!lyra_binding_enum_fits(mask, events, lua_lyra_control_events(), &badMask)) {
            return luaval_refuse_enum(L, "ly.LYBProxy:setCallback", badMask);
        }
        const int handler = toluafix_ref_function(L, 3, 0);
        // One function reference serves all chosen events. With events 5, bits 0 and 2 are set,
        // and the handler is added for CONTROL_TOUCH_DOWN and for the kind two after it. This
        // needs the control kinds in HandlerType to stay consecutive and in the order of the event
        // bits.
        for (int bit = 0; bit < lyra::extension::Control::kEventBits; ++bit) {
            if (events & (1 << bit)) {
                ScriptHandlerMgr::getInstance()->addObjectHandler(
                    control, handler,
                    static_cast<HandlerType>(static_cast<int>(HandlerType::CONTROL_TOUCH_DOWN) + bit));
            }
        }
    }
    return 0;
}

} // namespace

int register_lyra_extension_LYBProxy(lua_State* L)
{
    tolua_open(L);
    tolua_usertype(L, "ly.LYBProxy");
    tolua_module(L, "ly", 0);
    tolua_beginmodule(L, "ly");
    // The null last argument gives the class no collector: Lua dropping its value does not delete
    // the proxy, whose life follows its reference count.
    tolua_cclass(L, "LYBProxy", "ly.LYBProxy", "ly.Layer", nullptr);
    tolua_beginmodule(L, "LYBProxy");
    tolua_function(L, "create", proxyCreate);
    tolua_function(L, "createLYBReader", proxyCreateReader);
    tolua_function(L, "readLYBFromFile", proxyReadFromFile);
    tolua_function(L, "getNodeTypeName", proxyGetNodeTypeName);
    tolua_function(L, "setCallback", proxySetCallback);
    // Closes the class table, and the next call closes "ly"; each beginmodule above needs its own
    // endmodule to leave the Lua stack balanced.
    tolua_endmodule(L);
    tolua_endmodule(L);
    // Has to follow tolua_cclass, since it records the native type for a class that is already
    // registered.
    lyra_binding_mark_class(L, "ly.LYBProxy", "ly.Layer", typeid(lyra::LYBProxy));
    // Maps the native type's name to the script class, for code that has only the C++ object and
    // needs its Lua type.
    g_luaType[typeid(lyra::LYBProxy).name()] = "ly.LYBProxy";
    return 1;
}
