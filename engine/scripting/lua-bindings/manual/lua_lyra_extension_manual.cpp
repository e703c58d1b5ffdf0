/*
 * Adds hand-written functions to the Lua class tables of views, controls, edit boxes, builder
 * readers, animation managers and updaters, and carries engine callbacks back to Lua. A binding
 * that takes a handler checks self and the argument count first, then the kind or mask if there is
 * one, and only then holds the Lua function. Handlers of views, controls and updaters are filed in
 * ScriptHandlerMgr under an object and a kind, and the data source and delegate classes look up
 * the same pair when the engine calls them. Those helpers are owned through the user object of the
 * view or updater they serve. Registration fills class tables that must already be in the Lua
 * registry.
 */
#include "scripting/lua-bindings/manual/lua_lyra_extension_manual.hpp"

#include "base/LyDictionary.h"
#include "base/NumericCasts.h"
#include "base/RefGuard.h"
#include "base/ScriptSupport.h"
#include "actions/ActionInstants.h"
#include "editor-support/builder/LYBAnimationManager.h"
#include "editor-support/builder/LYBReader.h"
#include "extensions/Control.h"
#include "extensions/EditBox.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/lua_lyra_manual.hpp"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <cmath>

namespace lua_extension_manual_detail {

using lyra::extension::Control;
using lyra::extension::ScrollView;
using lyra::extension::TableView;
using lyra::extension::TableViewCell;
using HandlerType = lyra::ScriptHandlerMgr::HandlerType;

// The Lua kinds of the view handlers are these handler kinds less 21.
constexpr int kViewHandlerOffset = static_cast<int>(HandlerType::SCROLLVIEW_SCROLL);

// The Lua kinds each view hears, as the script reference lists them: any other number would
// file the handler under a kind of another object (-21 a node's, 2 on a scroll view a table
// cell's), where it is never called or is called for something else.
constexpr long long viewKind(HandlerType type)
{
    // Registration adds the same offset back, so the two must change together: SCROLLVIEW_SCROLL
    // is 21 and gives 0, and Lua kind 2 goes back to 23, TABLECELL_TOUCHED.
    return static_cast<long long>(static_cast<int>(type) - kViewHandlerOffset);
}
constexpr long long kScrollKindValues[] = {viewKind(HandlerType::SCROLLVIEW_SCROLL),
                                           viewKind(HandlerType::SCROLLVIEW_ZOOM)};
// The 2 is the length of the value array. A new kind needs the array, the count and the text
// changed together, or the check and its message disagree.
const LyraBindingEnum kScrollKinds = {"ly.ScrollView handler kind", "0 SCROLLVIEW_SCROLL, 1 SCROLLVIEW_ZOOM",
                                      kScrollKindValues, 2, 0};
constexpr long long kTableKindValues[] = {
    viewKind(HandlerType::SCROLLVIEW_SCROLL),        viewKind(HandlerType::SCROLLVIEW_ZOOM),
    viewKind(HandlerType::TABLECELL_TOUCHED),        viewKind(HandlerType::TABLECELL_HIGHLIGHT),
    viewKind(HandlerType::TABLECELL_UNHIGHLIGHT),    viewKind(HandlerType::TABLECELL_WILL_RECYCLE),
    viewKind(HandlerType::TABLECELL_SIZE_FOR_INDEX), viewKind(HandlerType::TABLECELL_AT_INDEX),
    viewKind(HandlerType::TABLEVIEW_NUMBER_OF_CELLS)};
// The table view takes the two scroll kinds as well as its own seven, so the count here is 9 and
// must follow the array above.
const LyraBindingEnum kTableKinds = {"ly.TableView handler kind",
                                     "0 SCROLLVIEW_SCROLL, 1 SCROLLVIEW_ZOOM, 2 TABLECELL_TOUCHED, "
                                     "3 TABLECELL_HIGHLIGHT, 4 TABLECELL_UNHIGHLIGHT, 5 TABLECELL_WILL_RECYCLE, "
                                     "6 TABLECELL_SIZE_FOR_INDEX, 7 TABLECELL_AT_INDEX, 8 TABLEVIEW_NUMBER_OF_CELLS",
                                     kTableKindValues, 9, 0};

// The updater's Lua kinds (31 + kind): any other number would file the handler under a kind of
// another object, where the updater never calls it.
constexpr long long kAssetsKindValues[] = {
    static_cast<long long>(static_cast<int>(HandlerType::ASSETSMANAGER_PROGRESS) -
                           static_cast<int>(HandlerType::ASSETSMANAGER_PROGRESS)),
    static_cast<long long>(static_cast<int>(HandlerType::ASSETSMANAGER_SUCCESS) -
                           static_cast<int>(HandlerType::ASSETSMANAGER_PROGRESS)),
    static_cast<long long>(static_cast<int>(HandlerType::ASSETSMANAGER_ERROR) -
                           static_cast<int>(HandlerType::ASSETSMANAGER_PROGRESS))};
// These kinds count from ASSETSMANAGER_PROGRESS instead of the view offset, so 0 here and 0 on a
// view are different handler kinds.
const LyraBindingEnum kAssetsKinds = {"ly.AssetsManager handler kind",
                                      "0 ASSETSMANAGER_PROGRESS, 1 ASSETSMANAGER_SUCCESS, 2 ASSETSMANAGER_ERROR",
                                      kAssetsKindValues, 3, 0};

// Events are bits that may be combined, so there is no value list, only a mask of the allowed
// bits. With nine bits the mask is (1 << 9) - 1 = 0x1FF, which covers 0x1 to 0x100.
const LyraBindingEnum kControlEvents = {
    "ly.Control.EventType",
    "0x1 TOUCH_DOWN, 0x2 DRAG_INSIDE, 0x4 DRAG_OUTSIDE, 0x8 DRAG_ENTER, 0x10 DRAG_EXIT, 0x20 TOUCH_UP_INSIDE, "
    "0x40 TOUCH_UP_OUTSIDE, 0x80 TOUCH_CANCEL, 0x100 VALUE_CHANGED",
    nullptr, 0, (1u << Control::kEventBits) - 1u};

// Two keys let one dictionary own a table's data source and its delegate side by side, so that
// setting one leaves the other alone.
constexpr const char* kDataSourceKey = "TableViewDataSource";
constexpr const char* kDelegateKey = "TableViewDelegate";

// Gives 0 both for a null object and for a kind with no handler; the callbacks below take 0 as
// "nobody listens" and return their default.
int handlerOf(void* object, HandlerType type)
{
    return object ? lyra::ScriptHandlerMgr::getInstance()->getObjectHandler(object, type) : 0;
}

// The live engine object of class T at index, or null: nil, other values, objects of other
// classes and emptied userdata all count as none.
template <class T> T* engineObject(lua_State* L, int index)
{
    // The library's checks push values of their own: a relative index would move.
    if (index < 0) {
        // With three values on the stack, -1 becomes 3 + (-1) + 1 = 3, which keeps naming the same
        // value after further pushes.
        index = lua_gettop(L) + index + 1;
    }
    // Only full userdata passes; light userdata has a Lua type of its own and is turned away here.
    if (lua_type(L, index) != LUA_TUSERDATA) {
        return nullptr;
    }
    tolua_Error error;
    // This check is what makes the static_cast below valid: the stored pointer is untyped, and
    // reading it as a Ref is right only for a ly.Ref or a class derived from it.
    if (!tolua_isusertype(L, index, "ly.Ref", 0, &error)) {
        return nullptr;
    }
    // The dynamic_cast does the narrowing to T, so a live object of the wrong class gives null, as
    // does a userdata whose pointer is already null.
    return dynamic_cast<T*>(static_cast<lyra::Ref*>(tolua_tousertype(L, index, nullptr)));
}

// A number truncated toward zero, or 0 for anything else.
int truncatedInt(lua_State* L, int index)
{
    // The library converts as Lua does, so a numeric string such as "3" counts as 3, while a
    // missing argument or a table reads as 0.
    const double value = tolua_tonumber(L, index, 0);
    // NaN and the infinities have no integer value, so they are turned into 0 before any
    // conversion is tried.
    return std::isfinite(value) ? lyra::truncateSaturating<int>(value) : 0;
}

// A new dictionary of Lua objects as the view's user object. It is not autoreleased: the
// view holds its only reference, so it dies with the view's destruction (or when a script
// replaces the user object) and never after the view is gone.
lyra::__Dictionary* newLuaObjects(lyra::Node* view)
{
    auto* dictionary = new lyra::__Dictionary();
    view->setUserObject(dictionary);
    // Gives up the reference that came from new. It must follow setUserObject, which takes the
    // view's own; the other way round the dictionary would die before the view held it.
    dictionary->release();
    return dictionary;
}

// The table view's dictionary of Lua objects; made (replacing any other user object, which
// cannot hold them) when there is none.
lyra::__Dictionary* luaObjectsOf(TableView* table)
{
    // A user object of another type, such as one set by a script, fails the cast and is replaced
    // below.
    if (auto* dictionary = dynamic_cast<lyra::__Dictionary*>(table->getUserObject())) {
        return dictionary;
    }
    return newLuaObjects(table);
}

// Creates the table together with a Lua data source. The source has to exist before the table, so
// it starts with a null view and learns its table afterwards.
int tableCreate(lua_State* L)
{
    static const char kLuaForms[] = "(size: Size) \u2192 ly.TableView | (size: Size, container: ly.Node) \u2192 ly.TableView";
    // The first stack slot holds the class the function is called on, so it is left out of the
    // count.
    const int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    lyra::Size size;
    if (!luaval_to_size(L, 2, &size)) {
        // A size that cannot be read falls back to zero instead of refusing the call.
        size = lyra::Size::ZERO;
    }
    auto* dataSource = new lyra::LUA_TableViewDataSource(nullptr);
    // A third argument that is not a live node counts as no container; the call still goes on.
    lyra::Node* container = argc == 2 ? engineObject<lyra::Node>(L, 3) : nullptr;
    TableView* table = TableView::create(dataSource, size, container);
    if (table == nullptr) {
        // No table was made, so the source's only reference is dropped here. Its view is still
        // null, so its destructor has nothing to unhook, and Lua gets no result.
        dataSource->release();
        return 0;
    }
    dataSource->setView(table);
    // No handler can have been registered on a table this new, so the source answers with zero
    // cells here. A script has to register its handlers and reload before it sees rows.
    table->reloadData(true);
    newLuaObjects(table)->setObject(dataSource, kDataSourceKey);
    // From here the dictionary in the table's user object is the source's owner, so the source
    // lives as long as that entry does.
    dataSource->release();
    object_to_luaval<TableView>(L, "ly.TableView", table);
    return 1;
}

// Gives an existing table a fresh Lua data source; handlers already registered stay valid because
// they are filed under the table, not under the source.
int tableSetDataSource(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 nothing";
    auto* table = lyra_binding_self<TableView>(L, "ly.TableView");
    if (table == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    auto* dataSource = new lyra::LUA_TableViewDataSource(table);
    // Storing comes first so that the new source has an owner before the table points at it. If
    // the earlier source dies by being replaced, its destructor clears the table's pointer, and
    // the next line sets the new one.
    luaObjectsOf(table)->setObject(dataSource, kDataSourceKey);
    table->setDataSource(dataSource);
    dataSource->release();
    return 0;
}

// Needed before a script hears scroll, zoom or cell events of a table: tableCreate installs a data
// source but no delegate.
int tableSetDelegate(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 nothing";
    auto* table = lyra_binding_self<TableView>(L, "ly.TableView");
    if (table == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    auto* delegate = new lyra::LUA_TableViewDelegate(table);
    // The same dictionary also holds the data source, so it is looked up and reused; a new one
    // would drop the source along with the old dictionary.
    luaObjectsOf(table)->setObject(delegate, kDelegateKey);
    table->setDelegate(delegate);
    delegate->release();
    return 0;
}

// Gives a plain scroll view its Lua delegate. There is no data source to keep beside it, so the
// delegate itself is the user object, without a dictionary.
int scrollSetDelegate(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 nothing";
    auto* view = lyra_binding_self<ScrollView>(L, "ly.ScrollView");
    if (view == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    auto* delegate = new lyra::LuaScrollViewDelegate(view);
    // The user object is the delegate's owner. A script that later sets another one lets the
    // delegate go, and the delegate's destructor then clears the view's pointer to it.
    view->setUserObject(delegate);
    view->setDelegate(delegate);
    delegate->release();
    return 0;
}

// registerScriptHandler / unregisterScriptHandler of both views (self of either class).
int viewRegisterHandler(lua_State* L, const char* luaType, const LyraBindingEnum& kinds, const char* function)
{
    static const char kLuaForms[] =
        "(handler: function, handlerType: int) \u2192 nothing | (handler: function) \u2192 nothing";
    // One lookup serves both classes, since a table view is also a scroll view; luaType decides
    // which Lua class self must have.
    auto* view = lyra_binding_self<ScrollView>(L, luaType);
    if (view != nullptr && lua_gettop(L) - 1 == 1 && lua_isfunction(L, 2)) {
        // A node's own handler (enter, exit, ...): the form of ly.Node every view takes.
        const int answered = luaval_call_base(L, "ly.Node", "registerScriptHandler");
        // An answer of zero or more is the number of results to hand to Lua; a negative one means
        // the base form could not take the call.
        return answered >= 0 ? answered : luaval_refuse_manual(L, kLuaForms);
    }
    if (view == nullptr || lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // Checked before the function is held: a refused call keeps nothing.
    const int kind = truncatedInt(L, 3);
    LyraBindingRefusedEnum badKind;
    // The raw number goes along with the truncated one, so the check can see what truncation hid:
    // 1.5 would otherwise look like kind 1.
    if (!lyra_binding_enum_fits(tolua_tonumber(L, 3, 0), kind, kinds, &badKind)) {
        return luaval_refuse_enum(L, function, badKind);
    }
    // A result of 0 means no function could be held, so there is nothing to file or to release.
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    // Kind 7 is filed under 21 + 7 = 28, TABLECELL_AT_INDEX, the kind tableCellAtIndex asks for.
    lyra::ScriptHandlerMgr::getInstance()->addObjectHandler(view, handler,
                                                           static_cast<HandlerType>(kind + kViewHandlerOffset));
    return 0;
}

// Mirrors the registration: no argument goes to the node's own handler, one argument names a kind
// of the view. The kind gets the same check, so a wrong number cannot remove a handler that
// belongs to another kind of object.
int viewUnregisterHandler(lua_State* L, const char* luaType, const LyraBindingEnum& kinds, const char* function)
{
    static const char kLuaForms[] = "(handlerType: int) \u2192 nothing | () \u2192 nothing";
    auto* view = lyra_binding_self<ScrollView>(L, luaType);
    if (view != nullptr && lua_gettop(L) - 1 == 0) {
        // The node's own handler, as ly.Node takes it.
        const int answered = luaval_call_base(L, "ly.Node", "unregisterScriptHandler");
        return answered >= 0 ? answered : luaval_refuse_manual(L, kLuaForms);
    }
    if (view == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int kind = truncatedInt(L, 2);
    LyraBindingRefusedEnum badKind;
    if (!lyra_binding_enum_fits(tolua_tonumber(L, 2, 0), kind, kinds, &badKind)) {
        return luaval_refuse_enum(L, function, badKind);
    }
    // The offset must be the one used when registering, or the lookup misses the stored entry.
    lyra::ScriptHandlerMgr::getInstance()->removeObjectHandler(view, static_cast<HandlerType>(kind + kViewHandlerOffset));
    return 0;
}

// Passes the nine-kind list, so the data questions (kinds 6 to 8) register through the same
// function as the scroll and cell events.
int tableRegisterHandler(lua_State* L)
{
    return viewRegisterHandler(L, "ly.TableView", kTableKinds, "ly.TableView:registerScriptHandler");
}

int tableUnregisterHandler(lua_State* L)
{
    return viewUnregisterHandler(L, "ly.TableView", kTableKinds, "ly.TableView:unregisterScriptHandler");
}

// Passes the two-kind list, so on this class kind 7 is an error for the script instead of a
// handler that nothing calls.
int scrollRegisterHandler(lua_State* L)
{
    return viewRegisterHandler(L, "ly.ScrollView", kScrollKinds, "ly.ScrollView:registerScriptHandler");
}

int scrollUnregisterHandler(lua_State* L)
{
    return viewUnregisterHandler(L, "ly.ScrollView", kScrollKinds, "ly.ScrollView:unregisterScriptHandler");
}

int controlRegisterHandler(lua_State* L)
{
    static const char kLuaForms[] = "(handler: function, controlEvents: int (ly.Control.EventType)) \u2192 nothing";
    auto* control = lyra_binding_self<Control>(L, "ly.Control");
    if (control == nullptr || lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // Checked before the function is held: a refused call keeps nothing.
    const int mask = truncatedInt(L, 3);
    LyraBindingRefusedEnum badMask;
    // The mask must fit the allowed bits: 0x21 does, while 0x200 lies above the highest listed
    // event.
    if (!lyra_binding_enum_fits(tolua_tonumber(L, 3, 0), mask, kControlEvents, &badMask)) {
        return luaval_refuse_enum(L, "ly.Control:registerControlEventHandler", badMask);
    }
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    // Files the one held function once for each set bit. Mask 0x21 has bits 0 and 5, so the
    // handler goes under CONTROL_TOUCH_DOWN + 0 and + 5, the touch down and touch up inside
    // events.
    for (int bit = 0; bit < Control::kEventBits; ++bit) {
        if (mask & (1 << bit)) {
            lyra::ScriptHandlerMgr::getInstance()->addObjectHandler(
                control, handler,
                static_cast<HandlerType>(static_cast<int>(HandlerType::CONTROL_TOUCH_DOWN) + bit));
        }
    }
    return 0;
}

// The edit box hears "began", "changed", "ended" and "return" through one function, which
// replaces (and releases) the one it had.
int editBoxRegisterHandler(lua_State* L)
{
    static const char kLuaForms[] = "(function) \u2192 nothing";
    auto* box = lyra_binding_self<lyra::extension::EditBox>(L, "ly.EditBox");
    if (box == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    // A 0 must not reach the box: registering it would replace a working handler with none.
    if (handler == 0) {
        return 0;
    }
    box->registerScriptEditBoxHandler(handler);
    return 0;
}

// The handler was given to the box itself, so it is also taken back through the box and not
// through ScriptHandlerMgr.
int editBoxUnregisterHandler(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 nothing";
    auto* box = lyra_binding_self<lyra::extension::EditBox>(L, "ly.EditBox");
    if (box == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    box->unregisterScriptEditBoxHandler();
    return 0;
}

// One Lua delegate per updater, made on the first call and kept as its user object; the
// handler is bound to the delegate under 31 + the Lua kind (0 progress, 1 success, 2 error).
int assetsManagerSetDelegate(lua_State* L)
{
    static const char kLuaForms[] = "(handler: function, handlerType: int) \u2192 nothing";
    auto* manager = lyra_binding_self<lyra::extension::AssetsManager>(L, "ly.AssetsManager");
    if (manager == nullptr || lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int kind = truncatedInt(L, 3);
    LyraBindingRefusedEnum badKind;
    if (!lyra_binding_enum_fits(tolua_tonumber(L, 3, 0), kind, kAssetsKinds, &badKind)) {
        return luaval_refuse_enum(L, "ly.AssetsManager:setDelegate", badKind);
    }
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    // A missing delegate and a native one both fail this cast, so either is replaced by a Lua
    // delegate. Later calls find that delegate and add further kinds to it.
    auto* delegate = dynamic_cast<lyra::LuaAssetsManagerDelegateProtocol*>(manager->getDelegate());
    if (delegate == nullptr) {
        delegate = new lyra::LuaAssetsManagerDelegateProtocol();
        // The user object holds the owning reference, taken before the one from new is released
        // below.
        manager->setUserObject(delegate);
        manager->setDelegate(delegate);
        delegate->release();
    }
    // The key is the delegate, not the updater, because the delegate looks itself up by its own
    // address. Kind 2 is filed under 31 + 2 = 33, the error event.
    lyra::ScriptHandlerMgr::getInstance()->addObjectHandler(
        delegate, handler, static_cast<HandlerType>(static_cast<int>(HandlerType::ASSETSMANAGER_PROGRESS) + kind));
    return 0;
}

// Unlike registration, which files under every set bit, one call here clears a single event, so a
// script that registered a combined mask must unregister bit by bit.
int controlUnregisterHandler(lua_State* L)
{
    static const char kLuaForms[] = "(controlEvents: int (ly.Control.EventType)) \u2192 nothing";
    auto* control = lyra_binding_self<Control>(L, "ly.Control");
    if (control == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int mask = truncatedInt(L, 2);
    LyraBindingRefusedEnum badMask;
    if (!lyra_binding_enum_fits(tolua_tonumber(L, 2, 0), mask, kControlEvents, &badMask)) {
        return luaval_refuse_enum(L, "ly.Control:unregisterControlEventHandler", badMask);
    }
    // Mask 0x21 removes the handler of bit 0 and stops; the one under bit 5 stays until a call
    // with 0x20.
    for (int bit = 0; bit < Control::kEventBits; ++bit) {
        if (mask & (1 << bit)) {
            // One handler per call: the lowest bit of the mask.
            lyra::ScriptHandlerMgr::getInstance()->removeObjectHandler(
                control, static_cast<HandlerType>(static_cast<int>(HandlerType::CONTROL_TOUCH_DOWN) + bit));
            break;
        }
    }
    return 0;
}

// Reads a builder file: (file), (file, owner) or (file, owner, parent size). Only a native
// object becomes the owner; a Lua table there (the scripts' usual owner) gives none.
int readerLoad(lua_State* L)
{
    static const char kLuaForms[] = "(fileName: string) \u2192 ly.Node | "
                                    "(fileName: string, owner: ly.Ref) \u2192 ly.Node | "
                                    "(fileName: string, owner: ly.Ref, parentSize: Size) \u2192 ly.Node";
    auto* reader = lyra_binding_self<lyra::lybuilder::LYBReader>(L, "ly.LYBReader");
    const int argc = lua_gettop(L) - 1;
    if (reader == nullptr || argc < 1 || argc > 3) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    std::string file;
    // The file name is the one argument that every form needs, so a value that cannot be read as a
    // string refuses the call before the reader is touched.
    if (!luaval_to_std_string(L, 2, &file)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // The read runs the document's callbacks, which may drop the script's last hold on it.
    lyra::RefGuard keepReader(reader);
    lyra::Node* root = nullptr;
    if (argc == 1) {
        root = reader->readNodeGraphFromFile(file.c_str());
    } else {
        // A null owner does not change which form is used: the choice between the calls below
        // follows the argument count alone.
        lyra::Ref* owner = engineObject<lyra::Ref>(L, 3);
        if (argc == 2) {
            root = reader->readNodeGraphFromFile(file.c_str(), owner);
        } else {
            lyra::Size parentSize;
            // Here an unreadable size refuses the call, whereas tableCreate falls back to zero.
            if (!luaval_to_size(L, 4, &parentSize)) {
                return luaval_refuse_manual(L, kLuaForms);
            }
            root = reader->readNodeGraphFromFile(file.c_str(), owner, parentSize);
        }
    }
    // Pushes the root under the Lua name of its actual class, with ly.Node as the fallback, so a
    // script can call the methods of the root's own class.
    object_to_luaval<lyra::Node>(L, getLuaTypeName(root, "ly.Node"), root);
    return 1;
}

// Registers a CallFunc under a keyframe-callback key ("2:onOpen"); a missing or dead action
// is refused.
int managerSetCallFunc(lua_State* L)
{
    static const char kLuaForms[] = "(callFunc: ly.CallFunc, callbackNamed: string) \u2192 nothing";
    auto* manager = lyra_binding_self<lyra::lybuilder::LYBAnimationManager>(L, "ly.LYBAnimationManager");
    if (manager == nullptr || lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    auto* callFunc = engineObject<lyra::CallFunc>(L, 2);
    if (callFunc == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // Only the action is checked here; the key is handed over as read, so it has to match the text
    // the animation uses.
    manager->setCallFunc(callFunc, luaval_whole_text(L, 3));
    return 0;
}

// Adds functions to the class table stored in the registry under luaType. If there is no such
// table nothing is added and no error is raised, so a misspelt or unregistered type shows up only
// when a script calls the function.
void addFunctions(lua_State* L, const char* luaType,
                  std::initializer_list<std::pair<const char*, lua_CFunction>> fns)
{
    lua_pushstring(L, luaType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        for (const auto& fn : fns) {
            lua_pushstring(L, fn.first);
            lua_pushcfunction(L, fn.second);
            // With the name and the function pushed, the class table sits at -3. The raw set
            // writes into the table itself, past any __newindex of its metatable, and pops both
            // values, so the next round starts from the same stack.
            lua_rawset(L, -3);
        }
    }
    // Removes the class table, or the nil found in its place, so the stack ends as it began.
    lua_pop(L, 1);
}

// Calls the kind's handler of the table with (table, cell) and nothing back.
void tableEvent(TableView* table, TableViewCell* cell, HandlerType type)
{
    // An event without a listener stops here, before the engine is asked for or any event data is
    // built.
    if (table == nullptr || cell == nullptr || handlerOf(table, type) == 0) {
        return;
    }
    lyra::LuaEngine* engine = lyra::LuaEngine::getInstance();
    if (engine == nullptr) {
        return;
    }
    // The handler may remove the table or drop the cell. The guards are declared before the event
    // data and so outlive it, which keeps both pointers valid until handleEvent has returned.
    lyra::RefGuard keepTable(table);
    lyra::RefGuard keepCell(cell);
    lyra::LuaTableViewEventData value(cell);
    lyra::HandlerEventData data(table, &value);
    engine->handleEvent(type, &data);
}

} // namespace lua_extension_manual_detail

// Gives code outside the detail namespace the same event definition, so that masks are checked
// against one list. The reference stays valid for the whole run, as the object is static.
const LyraBindingEnum& lua_lyra_control_events()
{
    return lua_extension_manual_detail::kControlEvents;
}

namespace lyra {

// Unhooks the source from a table that is still alive, as when a script replaces the user object
// that owned it; otherwise the table would go on asking a destroyed source.
LUA_TableViewDataSource::~LUA_TableViewDataSource()
{
    // During the view's own destruction its dynamic type is no longer a table view.
    if (auto* table = dynamic_cast<extension::TableView*>(_view)) {
        // A newer source may already be installed, and clearing the pointer without this test
        // would remove that one.
        if (table->getDataSource() == this) {
            table->setDataSource(nullptr);
        }
    }
}

// Asks the script for the size of one row. Without a handler or an engine the answer is a zero
// size.
Size LUA_TableViewDataSource::tableCellSizeForIndex(extension::TableView* table, ssize_t idx)
{
    Size size = Size::ZERO;
    if (table == nullptr || lua_extension_manual_detail::handlerOf(
                                table, ScriptHandlerMgr::HandlerType::TABLECELL_SIZE_FOR_INDEX) == 0) {
        return size;
    }
    LuaEngine* engine = LuaEngine::getInstance();
    if (engine == nullptr) {
        return size;
    }
    RefGuard keep(table);
    // The event data takes the address of the index, so a local copy is passed; it has to live
    // until handleEvent returns.
    ssize_t index = idx;
    LuaTableViewEventData value(&index);
    HandlerEventData data(table, &value);
    // Two results are requested, and the last one returned lies on top: a handler ending in
    // "return 40, 100" gives width 100 and height 40.
    engine->handleEvent(ScriptHandlerMgr::HandlerType::TABLECELL_SIZE_FOR_INDEX, &data, 2,
                        [&size](lua_State* L, int) {
                            // The handler answers the height first and the width second.
                            size.width = static_cast<float>(tolua_tonumber(L, -1, 0));
                            // Popping the width uncovers the height. The two pops together remove
                            // exactly the two results requested.
                            lua_pop(L, 1);
                            size.height = static_cast<float>(tolua_tonumber(L, -1, 0));
                            lua_pop(L, 1);
                        });
    return size;
}

// Asks the script for the cell of one row. The pointer comes back with no reference added, so a
// caller that keeps the cell has to retain it.
extension::TableViewCell* LUA_TableViewDataSource::tableCellAtIndex(extension::TableView* table, ssize_t idx)
{
    extension::TableViewCell* cell = nullptr;
    if (table == nullptr || lua_extension_manual_detail::handlerOf(
                                table, ScriptHandlerMgr::HandlerType::TABLECELL_AT_INDEX) == 0) {
        return cell;
    }
    LuaEngine* engine = LuaEngine::getInstance();
    if (engine == nullptr) {
        return cell;
    }
    RefGuard keep(table);
    ssize_t index = idx;
    LuaTableViewEventData value(&index);
    HandlerEventData data(table, &value);
    engine->handleEvent(ScriptHandlerMgr::HandlerType::TABLECELL_AT_INDEX, &data, 1,
                        [&cell](lua_State* L, int) {
                            // Anything but a live cell gives the row no cell.
                            cell = lua_extension_manual_detail::engineObject<extension::TableViewCell>(L, -1);
                            lua_pop(L, 1);
                        });
    return cell;
}

// Asks the script how many rows there are; without a handler the table counts as empty.
ssize_t LUA_TableViewDataSource::numberOfCellsInTableView(extension::TableView* table)
{
    ssize_t count = 0;
    if (table == nullptr || lua_extension_manual_detail::handlerOf(
                                table, ScriptHandlerMgr::HandlerType::TABLEVIEW_NUMBER_OF_CELLS) == 0) {
        return count;
    }
    LuaEngine* engine = LuaEngine::getInstance();
    if (engine == nullptr) {
        return count;
    }
    RefGuard keep(table);
    // The event data needs a value to point at, but this question concerns no row, so a zero
    // stands in for the index.
    ssize_t unused = 0;
    LuaTableViewEventData value(&unused);
    HandlerEventData data(table, &value);
    engine->handleEvent(ScriptHandlerMgr::HandlerType::TABLEVIEW_NUMBER_OF_CELLS, &data, 1,
                        [&count](lua_State* L, int) {
                            // A count beyond the integer range is still a count too large for
                            // the table (it refuses it), not undefined behaviour.
                            const double n = tolua_tonumber(L, -1, 0);
                            // Lies below 2^63, about 9.22e18, so a limited value still fits a
                            // 64-bit ssize_t; converting a double beyond the range is undefined in
                            // C++.
                            constexpr double kTop = 9.0e18;
                            // NaN and infinities give 0, 1e19 is cut to 9e18, -1e19 gives 0, and
                            // 12.7 gives 12. A small negative number is only truncated, so -3.5 is
                            // passed on as -3.
                            count = !std::isfinite(n) ? 0
                                    : n >= kTop       ? static_cast<ssize_t>(kTop)
                                    : n <= -kTop      ? 0
                                                      : static_cast<ssize_t>(std::trunc(n));
                            lua_pop(L, 1);
                        });
    return count;
}

// The delegate can go while its table stays, so the table's pointer is cleared, but only if it
// still names this delegate and not a successor.
LUA_TableViewDelegate::~LUA_TableViewDelegate()
{
    if (auto* table = dynamic_cast<extension::TableView*>(_view)) {
        if (table->getDelegate() == this) {
            table->setDelegate(nullptr);
        }
    }
}

// The view is both the object whose handler is looked up and the value sent with the event, as no
// cell takes part in scrolling.
void LUA_TableViewDelegate::scrollViewDidScroll(extension::ScrollView* view)
{
    if (view == nullptr ||
        lua_extension_manual_detail::handlerOf(view, ScriptHandlerMgr::HandlerType::SCROLLVIEW_SCROLL) == 0) {
        return;
    }
    if (LuaEngine* engine = LuaEngine::getInstance()) {
        RefGuard keep(view);
        LuaTableViewEventData value(view);
        HandlerEventData data(view, &value);
        engine->handleEvent(ScriptHandlerMgr::HandlerType::SCROLLVIEW_SCROLL, &data);
    }
}

// Works as the scroll event does, but under its own kind, so a script can listen to zooming
// without hearing scrolling.
void LUA_TableViewDelegate::scrollViewDidZoom(extension::ScrollView* view)
{
    if (view == nullptr ||
        lua_extension_manual_detail::handlerOf(view, ScriptHandlerMgr::HandlerType::SCROLLVIEW_ZOOM) == 0) {
        return;
    }
    if (LuaEngine* engine = LuaEngine::getInstance()) {
        RefGuard keep(view);
        LuaTableViewEventData value(view);
        HandlerEventData data(view, &value);
        engine->handleEvent(ScriptHandlerMgr::HandlerType::SCROLLVIEW_ZOOM, &data);
    }
}

// The touch position is left unnamed and goes no further: the Lua handler gets the table and the
// cell only.
void LUA_TableViewDelegate::tableCellTouched(extension::TableView* table, extension::TableViewCell* cell,
                                             const Vec2*)
{
    lua_extension_manual_detail::tableEvent(table, cell, ScriptHandlerMgr::HandlerType::TABLECELL_TOUCHED);
}

void LUA_TableViewDelegate::tableCellHighlight(extension::TableView* table, extension::TableViewCell* cell)
{
    lua_extension_manual_detail::tableEvent(table, cell, ScriptHandlerMgr::HandlerType::TABLECELL_HIGHLIGHT);
}

void LUA_TableViewDelegate::tableCellUnhighlight(extension::TableView* table, extension::TableViewCell* cell)
{
    lua_extension_manual_detail::tableEvent(table, cell,
                                            ScriptHandlerMgr::HandlerType::TABLECELL_UNHIGHLIGHT);
}

// Goes through tableEvent like the other cell events, so the cell is held until the script's
// handler is done with it.
void LUA_TableViewDelegate::tableCellWillRecycle(extension::TableView* table, extension::TableViewCell* cell)
{
    lua_extension_manual_detail::tableEvent(table, cell,
                                            ScriptHandlerMgr::HandlerType::TABLECELL_WILL_RECYCLE);
}

// Replacing the user object or setting a second delegate can destroy this one while the view lives
// on. Clearing the pointer keeps the view from calling it afterwards.
LuaScrollViewDelegate::~LuaScrollViewDelegate()
{
    if (auto* view = dynamic_cast<extension::ScrollView*>(_view)) {
        if (view->getDelegate() == this) {
            view->setDelegate(nullptr);
        }
    }
}

void LuaScrollViewDelegate::scrollViewDidScroll(extension::ScrollView* view)
{
    if (view == nullptr ||
        lua_extension_manual_detail::handlerOf(view, ScriptHandlerMgr::HandlerType::SCROLLVIEW_SCROLL) == 0) {
        return;
    }
    // As the table view's delegate calls them: the handler hears the view.
    if (LuaEngine* engine = LuaEngine::getInstance()) {
        // The script may remove the view from inside its own scroll handler; the guard keeps it
        // alive until the call is over.
        RefGuard keep(view);
        LuaTableViewEventData value(view);
        HandlerEventData data(view, &value);
        engine->handleEvent(ScriptHandlerMgr::HandlerType::SCROLLVIEW_SCROLL, &data);
    }
}

// Looks up the kind filed for Lua kind 1; a view with only a scroll handler returns at once.
void LuaScrollViewDelegate::scrollViewDidZoom(extension::ScrollView* view)
{
    if (view == nullptr ||
        lua_extension_manual_detail::handlerOf(view, ScriptHandlerMgr::HandlerType::SCROLLVIEW_ZOOM) == 0) {
        return;
    }
    // As the table view's delegate calls them: the handler hears the view.
    if (LuaEngine* engine = LuaEngine::getInstance()) {
        RefGuard keep(view);
        LuaTableViewEventData value(view);
        HandlerEventData data(view, &value);
        engine->handleEvent(ScriptHandlerMgr::HandlerType::SCROLLVIEW_ZOOM, &data);
    }
}

// Handlers are filed under this object's address, so entries left behind could answer for another
// object later placed at the same address.
LuaAssetsManagerDelegateProtocol::~LuaAssetsManagerDelegateProtocol()
{
    // Nothing else would ever remove them: the delegate never reaches Lua.
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
}

// Shared path of the three updater events. It runs the function on the Lua stack directly, so the
// script receives a plain integer or nothing, not an event with a sender.
void LuaAssetsManagerDelegateProtocol::call(int kind, int argument, bool withArgument)
{
    const int handler = lua_extension_manual_detail::handlerOf(this, static_cast<ScriptHandlerMgr::HandlerType>(kind));
    // Asks only for an engine that already exists, so an updater event that arrives without one
    // does not start Lua; the null stack then ends the call below.
    LuaEngine* engine = LuaEngine::getInstanceIfExists();
    LuaStack* stack = engine ? engine->getStack() : nullptr;
    if (handler == 0 || stack == nullptr) {
        return;
    }
    // The handler may let go of the updater and with it this delegate.
    RefGuard keep(this);
    // The push here and the argument count passed below must agree: one value for progress and
    // error, none for success.
    if (withArgument) {
        stack->pushInt(argument);
    }
    stack->executeFunctionByHandler(handler, withArgument ? 1 : 0);
    stack->clean();
}

void LuaAssetsManagerDelegateProtocol::onProgress(int percent)
{
    call(static_cast<int>(ScriptHandlerMgr::HandlerType::ASSETSMANAGER_PROGRESS), percent, true);
}

// The 0 is a filler that never reaches Lua, because withArgument is false.
void LuaAssetsManagerDelegateProtocol::onSuccess()
{
    call(static_cast<int>(ScriptHandlerMgr::HandlerType::ASSETSMANAGER_SUCCESS), 0, false);
}

// The error code crosses over as its integer value, so renumbering the enum would change what
// scripts compare against.
void LuaAssetsManagerDelegateProtocol::onError(extension::AssetsManager::ErrorCode errorCode)
{
    call(static_cast<int>(ScriptHandlerMgr::HandlerType::ASSETSMANAGER_ERROR), static_cast<int>(errorCode), true);
}

} // namespace lyra

// Must run after the class tables have been created, since addFunctions skips a type it cannot
// find. A name that a table already holds is overwritten by the version given here.
int register_all_lyra_extension_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    lua_extension_manual_detail::addFunctions(
        L, "ly.Control",
        {{"registerControlEventHandler", lua_extension_manual_detail::controlRegisterHandler},
         {"unregisterControlEventHandler", lua_extension_manual_detail::controlUnregisterHandler}});
    lua_extension_manual_detail::addFunctions(
        L, "ly.EditBox",
        {{"registerScriptEditBoxHandler", lua_extension_manual_detail::editBoxRegisterHandler},
         {"unregisterScriptEditBoxHandler", lua_extension_manual_detail::editBoxUnregisterHandler}});
    lua_extension_manual_detail::addFunctions(L, "ly.LYBReader", {{"load", lua_extension_manual_detail::readerLoad}});
    lua_extension_manual_detail::addFunctions(
        L, "ly.LYBAnimationManager",
        {{"setCallFuncForLuaCallbackNamed", lua_extension_manual_detail::managerSetCallFunc}});
    lua_extension_manual_detail::addFunctions(
        L, "ly.AssetsManager", {{"setDelegate", lua_extension_manual_detail::assetsManagerSetDelegate}});
    // These entries hide the ly.Node functions of the same names, which is why the shared view
    // functions pass the forms without a kind on to ly.Node.
    lua_extension_manual_detail::addFunctions(
        L, "ly.ScrollView",
        {{"setDelegate", lua_extension_manual_detail::scrollSetDelegate},
         {"registerScriptHandler", lua_extension_manual_detail::scrollRegisterHandler},
         {"unregisterScriptHandler", lua_extension_manual_detail::scrollUnregisterHandler}});
    // The table view needs entries of its own: a lookup that fell through to the scroll view's
    // would refuse kinds 2 to 8, and its setDelegate would replace the dictionary that owns the
    // data source.
    lua_extension_manual_detail::addFunctions(
        L, "ly.TableView",
        {{"setDelegate", lua_extension_manual_detail::tableSetDelegate},
         {"setDataSource", lua_extension_manual_detail::tableSetDataSource},
         {"create", lua_extension_manual_detail::tableCreate},
         {"registerScriptHandler", lua_extension_manual_detail::tableRegisterHandler},
         {"unregisterScriptHandler", lua_extension_manual_detail::tableUnregisterHandler}});
    return 0;
}
