#include "scripting/lua-bindings/manual/lua_lyra_ui_manual.hpp"

#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaFunctionRef.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"
#include "ui/UICheckBox.h"
#include "ui/UILayoutParameter.h"
#include "ui/UIListView.h"
#include "ui/UIPageView.h"
#include "ui/UIScrollView.h"
#include "ui/UISlider.h"
#include "ui/UITextField.h"
#include "ui/UIWidget.h"

namespace lyra_ui_manual_detail {

// What a widget calls for its events: holds the Lua function and nothing else. It does not
// retain the widget; the widget owns it, and the function goes when the widget drops it
// (a new listener, the widget's end).
struct LuaEventCallback
{
    lyra::LuaFunctionRef function;

    template <class EventType> void operator()(lyra::Ref* sender, EventType type) const
    {
        // The listener may replace itself while it runs, which destroys this callback.
        const lyra::LuaFunctionRef keep = function;
        handleUIEvent(keep.id(), sender, static_cast<int>(type));
    }
};

int addTouchEventListener(lua_State* L)
{
    static const char kLuaForms[] = "(function (nil clears it)) \u2192 nothing";
    // A dead or foreign self is refused before anything reaches the engine.
    auto* self = lyra_binding_self<lyra::ui::Widget>(L, "lyui.Widget");
    if (self == nullptr || lua_gettop(L) != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (!luaval_is_handler(L, 2, kLuaForms, true)) {
        return 0;
    }
    self->addTouchEventListener(LuaEventCallback{lyra::LuaFunctionRef::fromStack(L, 2)});
    return 0;
}

// The value listeners of one widget class: exactly one argument, a Lua function (nil silences
// the widget; any other value is refused).
template <class WidgetType> int addValueListener(lua_State* L, const char* luaType)
{
    static const char kLuaForms[] = "(function (nil clears it)) \u2192 nothing";
    auto* self = lyra_binding_self<WidgetType>(L, luaType);
    if (self == nullptr || lua_gettop(L) != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (!luaval_is_handler(L, 2, kLuaForms, true)) {
        return 0;
    }
    self->addEventListener(LuaEventCallback{lyra::LuaFunctionRef::fromStack(L, 2)});
    return 0;
}

int checkBoxAddEventListener(lua_State* L)
{
    return addValueListener<lyra::ui::CheckBox>(L, "lyui.CheckBox");
}

int sliderAddEventListener(lua_State* L)
{
    return addValueListener<lyra::ui::Slider>(L, "lyui.Slider");
}

int textFieldAddEventListener(lua_State* L)
{
    return addValueListener<lyra::ui::TextField>(L, "lyui.TextField");
}

int pageViewAddEventListener(lua_State* L)
{
    return addValueListener<lyra::ui::PageView>(L, "lyui.PageView");
}

int scrollViewAddEventListener(lua_State* L)
{
    return addValueListener<lyra::ui::ScrollView>(L, "lyui.ScrollView");
}

int listViewAddEventListener(lua_State* L)
{
    return addValueListener<lyra::ui::ListView>(L, "lyui.ListView");
}

// The list view's own listener hides the scroll view's; its scroll events are installed
// through the scroll view's member, and both listeners stay side by side.
int listViewAddScrollViewEventListener(lua_State* L)
{
    static const char kLuaForms[] = "(handler: function (nil clears it)) \u2192 nothing";
    auto* self = lyra_binding_self<lyra::ui::ListView>(L, "lyui.ListView");
    if (self == nullptr || lua_gettop(L) != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (!luaval_is_handler(L, 2, kLuaForms, true)) {
        return 0;
    }
    static_cast<lyra::ui::ScrollView*>(self)->addEventListener(LuaEventCallback{lyra::LuaFunctionRef::fromStack(L, 2)});
    return 0;
}

int setMargin(lua_State* L)
{
    static const char kLuaForms[] = "(table) \u2192 nothing";
    auto* self = lyra_binding_self<lyra::ui::LayoutParameter>(L, "lyui.LayoutParameter");
    if (self == nullptr || lua_gettop(L) != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // Read whole before anything is stored: an argument that cannot be indexed raises Lua's
    // error at the first key and leaves the margin as it was.
    float sides[4] = {0, 0, 0, 0};
    static const char* const keys[4] = {"left", "top", "right", "bottom"};
    for (int i = 0; i < 4; ++i) {
        lua_pushstring(L, keys[i]);
        lua_gettable(L, 2);
        if (!lua_isnil(L, -1)) {
            sides[i] = static_cast<float>(lua_tonumber(L, -1));
        }
        lua_pop(L, 1);
    }
    self->setMargin(lyra::ui::Margin(sides[0], sides[1], sides[2], sides[3]));
    return 0;
}

int getMargin(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 table";
    auto* self = lyra_binding_self<lyra::ui::LayoutParameter>(L, "lyui.LayoutParameter");
    if (self == nullptr || lua_gettop(L) != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const lyra::ui::Margin margin = self->getMargin();
    lua_newtable(L);
    const std::pair<const char*, float> sides[4] = {
        {"left", margin.left}, {"top", margin.top}, {"right", margin.right}, {"bottom", margin.bottom}};
    for (const auto& side : sides) {
        lua_pushstring(L, side.first);
        lua_pushnumber(L, side.second);
        lua_rawset(L, -3);
    }
    return 1;
}

struct Row
{
    const char* luaType;
    const char* name;
    lua_CFunction function;
};

// Only the classes whose native class exists have rows; the rows of the other listeners
// arrive with their widgets.
const Row kRows[] = {
    {"lyui.Widget", "addTouchEventListener", addTouchEventListener},
    {"lyui.CheckBox", "addEventListener", checkBoxAddEventListener},
    {"lyui.Slider", "addEventListener", sliderAddEventListener},
    {"lyui.TextField", "addEventListener", textFieldAddEventListener},
    {"lyui.PageView", "addEventListener", pageViewAddEventListener},
    {"lyui.ScrollView", "addEventListener", scrollViewAddEventListener},
    {"lyui.ListView", "addEventListener", listViewAddEventListener},
    {"lyui.ListView", "addScrollViewEventListener", listViewAddScrollViewEventListener},
    {"lyui.LayoutParameter", "setMargin", setMargin},
    {"lyui.LayoutParameter", "getMargin", getMargin},
};

} // namespace lyra_ui_manual_detail

void handleUIEvent(int handler, lyra::Ref* sender, int eventType)
{
    lyra::LuaEngine* engine = lyra::LuaEngine::getInstance();
    lyra::LuaStack* stack = engine ? engine->getStack() : nullptr;
    if (stack == nullptr) {
        return;
    }
    stack->pushObject(sender, "ly.Ref");
    stack->pushInt(eventType);
    stack->executeFunctionByHandler(handler, 2);
    stack->clean();
}

int register_all_lyra_ui_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    for (const auto& row : lyra_ui_manual_detail::kRows) {
        lua_pushstring(L, row.luaType);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1)) {
            tolua_function(L, row.name, row.function);
        }
        lua_pop(L, 1);
    }
    return 0;
}
