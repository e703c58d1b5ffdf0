// The hand-written extension bindings: Lua data sources and delegates of the extension table
// and scroll views, the functions that install them and register their handlers, and the
// control event handlers. They extend the class tables that register_all_lyra_extension made.
//
// Ownership: a table view's Lua data source and delegate live in a dictionary that is the
// view's user object; a scroll view's Lua delegate is its user object itself. Each of them
// knows its view and, when it dies while the view lives (a script replaced the user object),
// takes itself out of the view first, so that the view never calls a freed object.
#pragma once

#include "network/AssetsManager.h"

#include "base/Ref.h"
#include "extensions/ScrollView.h"
#include "extensions/TableView.h"

struct lua_State;
struct LyraBindingEnum;

// The control events as the set of flags the functions taking a mask of them check it against
// (ly.Control.EventType): a bit past them names no event.
const LyraBindingEnum& lua_lyra_control_events();

namespace lyra {

class LUA_TableViewDataSource : public Ref, public extension::TableViewDataSource
{
public:
    explicit LUA_TableViewDataSource(Node* view) : _view(view) {}
    ~LUA_TableViewDataSource() override;
    // For a data source made before its view.
    void setView(Node* view) { _view = view; }

    Size tableCellSizeForIndex(extension::TableView* table, ssize_t idx) override;
    extension::TableViewCell* tableCellAtIndex(extension::TableView* table, ssize_t idx) override;
    ssize_t numberOfCellsInTableView(extension::TableView* table) override;

private:
    Node* _view;
};

class LUA_TableViewDelegate : public Ref, public extension::TableViewDelegate
{
public:
    explicit LUA_TableViewDelegate(Node* view) : _view(view) {}
    ~LUA_TableViewDelegate() override;

    void scrollViewDidScroll(extension::ScrollView* view) override;
    void scrollViewDidZoom(extension::ScrollView* view) override;
    void tableCellTouched(extension::TableView* table, extension::TableViewCell* cell,
                          const Vec2* point) override;
    void tableCellHighlight(extension::TableView* table, extension::TableViewCell* cell) override;
    void tableCellUnhighlight(extension::TableView* table, extension::TableViewCell* cell) override;
    void tableCellWillRecycle(extension::TableView* table, extension::TableViewCell* cell) override;

private:
    Node* _view;
};

class LuaScrollViewDelegate : public Ref, public extension::ScrollViewDelegate
{
public:
    explicit LuaScrollViewDelegate(Node* view) : _view(view) {}
    ~LuaScrollViewDelegate() override;

    void scrollViewDidScroll(extension::ScrollView* view) override;
    void scrollViewDidZoom(extension::ScrollView* view) override;

private:
    Node* _view;
};

// The package updater's Lua delegate: reports go to the handlers bound to this object
// (progress 31 with the percent, success 32, error 33 with the code). The updater's user
// object holds it; its handlers go with it.
class LuaAssetsManagerDelegateProtocol : public Ref, public extension::AssetsManagerDelegateProtocol
{
public:
    ~LuaAssetsManagerDelegateProtocol() override;

    void onProgress(int percent) override;
    void onSuccess() override;
    void onError(extension::AssetsManager::ErrorCode errorCode) override;

private:
    // Calls this object's handler of that kind with the arguments pushed by push.
    void call(int kind, int argument, bool withArgument);
};

} // namespace lyra

// Adds the hand-written functions to the extension class tables that exist; 0.
int register_all_lyra_extension_manual(lua_State* L);
