// Module "lyui" against its descriptions and the counts the script interface promises: the
// class tables in their registration order with exactly their functions and bases, the
// classes without a native class left out, and the hand-written functions that replace or
// join the generated ones.
#include "ScriptingTestSupport.h"

#include "scripting/lua-bindings/auto/lua_ly_auto.hpp"
#include "scripting/lua-bindings/auto/lua_lyui_auto.hpp"
#include "scripting/lua-bindings/manual/lua_lyra_ui_manual.hpp"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace lyra::test {
namespace {

// The listing beside module "ly"'s.
std::string lyuiListing()
{
    // Works on the last occurrence of the name, and throws std::out_of_range if the macro's path
    // does not contain it.
    std::string path = LYRA_BINDING_TABLES;
    return path.replace(path.rfind("lua_ly_auto.tables"), std::string("lua_ly_auto.tables").size(),
                        "lua_lyui_auto.tables");
}

// One class line of the listing. The rows stay in a vector, so a row's index is its place in the
// registration order.
struct UiTable
{
    std::string luaType;
    // "-" when the class has no base, as for "lyui.Helper".
    std::string base;
    std::vector<std::string> functions;
};

// Sorts the listing into class rows, which are returned, and names of classes left out, which are
// appended to `waiting`. An unreadable file gives no rows and no names.
std::vector<UiTable> listedTables(std::vector<std::string>* waiting)
{
    std::vector<UiTable> tables;
    std::ifstream in(lyuiListing());
    for (std::string line; std::getline(in, line);) {
        // Has to come before the test for "#", which would drop these lines as comments. The
        // marker is 9 characters long, and only the first word after it is taken as the name.
        if (line.rfind("# waits: ", 0) == 0) {
            std::istringstream words(line.substr(9));
            std::string name;
            words >> name;
            waiting->push_back(name);
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        UiTable table;
        words >> table.luaType >> table.base;
        for (std::string name; words >> name;) {
            table.functions.push_back(name);
        }
        tables.push_back(table);
    }
    return tables;
}

// Returns the names of a class's C functions and, if `out` is given, adds their pointers to it, so
// that a caller can tell a replaced function from the old one. An unregistered type gives an empty
// set.
std::set<std::string> tableFunctions(lua_State* L, const std::string& luaType, std::map<std::string, lua_CFunction>* out = nullptr)
{
    std::set<std::string> names;
    lua_pushstring(L, luaType.c_str());
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            // lua_type is asked first because lua_tostring on a number key would change the key in
            // place and upset the traversal.
            if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1)) {
                const std::string key = lua_tostring(L, -2);
                // Leaves out metamethods and names beginning with a dot, which the listing's
                // counts do not include.
                if (key.rfind("__", 0) != 0 && key[0] != '.') {
                    names.insert(key);
                    if (out) {
                        (*out)[key] = lua_tocfunction(L, -1);
                    }
                }
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return names;
}

// Makes stacks with modules "ly" and "lyui", the hand-written functions being optional.
class UiBindingTablesTest : public ScriptHostTest
{
protected:
    LuaStack* makeStack(bool manual)
    {
        // Clears the shared list first, so the result depends on `manual` and not on stacks made
        // before.
        for (auto& entry : luaRegistrars()) {
            entry.registrar = nullptr;
        }
        setLuaRegistrar("register_all_lyra", register_all_lyra);
        setLuaRegistrar("register_all_lyra_ui", register_all_lyra_ui);
        if (manual) {
            setLuaRegistrar("register_all_lyra_ui_manual", register_all_lyra_ui_manual);
        }
        LuaStack* made = LuaStack::create();
        // Every test gives this reference back with release().
        made->retain();
        return made;
    }
};

// Checks the listing against the promised bases and counts first, then the live tables against the
// names in the listing. A wrong name is thus caught by the second step even when the count is
// right.
TEST_F(UiBindingTablesTest, ClassTablesMatchTheirListsAndOrder)
{
    std::vector<std::string> waiting;
    const std::vector<UiTable> tables = listedTables(&waiting);
    ASSERT_FALSE(tables.empty()) << lyuiListing();

    // The promised tables: Lua type, base, function count ("new" included), in module order.
    const std::vector<std::tuple<std::string, std::string, size_t>> promised = {
        {"lyui.Widget", "ly.ProtectedNode", 54},
        {"lyui.Layout", "lyui.Widget", 35},
        {"lyui.RelativeBox", "lyui.Layout", 2},
        {"lyui.CheckBox", "lyui.Widget", 12},
        {"lyui.TextAtlas", "lyui.Widget", 8},
        {"lyui.TextBMFont", "lyui.Widget", 7},
        {"lyui.LoadingBar", "lyui.Widget", 12},
        {"lyui.TextField", "lyui.Widget", 38},
        {"lyui.RichText", "lyui.Widget", 8},
        {"lyui.VBox", "lyui.Layout", 2},
        {"lyui.RichElement", "ly.Ref", 2},
        {"lyui.RichElementCustomNode", "lyui.RichElement", 3},
        {"lyui.Slider", "lyui.Widget", 19},
        {"lyui.ScrollView", "lyui.Layout", 35},
        {"lyui.ListView", "lyui.ScrollView", 22},
        {"lyui.Button", "lyui.Widget", 25},
        {"lyui.LayoutParameter", "ly.Ref", 6},
        {"lyui.LinearLayoutParameter", "lyui.LayoutParameter", 4},
        {"lyui.ImageView", "lyui.Widget", 9},
        {"lyui.HBox", "lyui.Layout", 2},
        {"lyui.RichElementText", "lyui.RichElement", 3},
        {"lyui.PageView", "lyui.Layout", 14},
        {"lyui.Helper", "-", 3},
        {"lyui.Text", "lyui.Widget", 23},
        {"lyui.RichElementImage", "lyui.RichElement", 3},
        {"lyui.RelativeLayoutParameter", "lyui.LayoutParameter", 8},
        {"lyui.UILYTextField", "ly.TextFieldTTF", 27},
    };
    // Must stop the test on a difference, since the loop below uses one index for both lists.
    ASSERT_EQ(tables.size(), promised.size());
    for (size_t i = 0; i < promised.size(); ++i) {
        EXPECT_EQ(tables[i].luaType, std::get<0>(promised[i]));
        EXPECT_EQ(tables[i].base, std::get<1>(promised[i]));
        EXPECT_EQ(tables[i].functions.size(), std::get<2>(promised[i])) << tables[i].luaType;
    }
    // Samples of the order inside a row, which neither the counts nor the sets below would notice.
    // Rows 0 and 1 are "lyui.Widget" and "lyui.Layout".
    EXPECT_EQ(tables[0].functions.front(), "new");
    EXPECT_EQ(tables[0].functions.back(), "create");
    EXPECT_EQ(tables[1].functions.back(), "createInstance");

    LuaStack* lua = makeStack(false);
    lua_State* S = lua->getState();
    for (const UiTable& table : tables) {
        SCOPED_TRACE(table.luaType);
        EXPECT_EQ(tableFunctions(S, table.luaType), std::set<std::string>(table.functions.begin(), table.functions.end()));
        lua_getglobal(S, "lyui");
        // Cuts off the five characters of "lyui.", so "lyui.Slider" is looked up as "Slider".
        lua_getfield(S, -1, table.luaType.substr(5).c_str());
        EXPECT_TRUE(lua_istable(S, -1));
        lua_pop(S, 2);
    }
    // These names carry no module prefix and are used as they are. Each must give nil: a class
    // that is waiting may not have a table yet.
    for (const std::string& name : waiting) {
        lua_getglobal(S, "lyui");
        lua_getfield(S, -1, name.c_str());
        EXPECT_TRUE(lua_isnil(S, -1)) << name;
        lua_pop(S, 2);
    }
    EXPECT_EQ(lua_gettop(S), 0);
    lua->release();
}

// A replaced function keeps its name, so replacement is seen by comparing function pointers
// between a plain and a full stack, and joining by comparing sizes.
TEST_F(UiBindingTablesTest, HandWrittenFunctionsReplaceAndJoinTheGenerated)
{
    LuaStack* plain = makeStack(false);
    std::map<std::string, lua_CFunction> generated;
    tableFunctions(plain->getState(), "lyui.Widget", &generated);
    LuaStack* lua = makeStack(true);
    lua_State* S = lua->getState();
    std::map<std::string, lua_CFunction> manual;
    const std::set<std::string> widget = tableFunctions(S, "lyui.Widget", &manual);
    // Still the generated count of 54: the hand-written functions replace entries here and add
    // none.
    EXPECT_EQ(widget.size(), 54u);
    // An absent name would read as a null pointer on both sides and fail the check as equal.
    EXPECT_NE(manual["addTouchEventListener"], generated["addTouchEventListener"]);
    for (const char* type : {"lyui.CheckBox", "lyui.Slider", "lyui.TextField", "lyui.PageView", "lyui.ScrollView",
                             "lyui.ListView"}) {
        std::map<std::string, lua_CFunction> before;
        std::map<std::string, lua_CFunction> after;
        tableFunctions(plain->getState(), type, &before);
        tableFunctions(S, type, &after);
        // The list view gains its scroll listener beside its own.
        EXPECT_EQ(before.size() + (std::string(type) == "lyui.ListView" ? 1 : 0), after.size()) << type;
        // The name exists in both tables but must lead to another function. In the sizes above,
        // "lyui.ListView" goes from 22 to 23 and the others stay as they were.
        EXPECT_NE(before["addEventListener"], after["addEventListener"]) << type;
    }
    const std::set<std::string> parameter = tableFunctions(S, "lyui.LayoutParameter");
    // The 6 generated functions and the two margin functions.
    EXPECT_EQ(parameter.size(), 8u);
    EXPECT_TRUE(parameter.count("setMargin") && parameter.count("getMargin"));
    EXPECT_EQ(lua_gettop(S), 0);

    // No state, or a state without the module: nothing happens and the stack is kept.
    EXPECT_EQ(register_all_lyra_ui_manual(nullptr), 0);
    lua_State* bare = luaL_newstate();
    // Lets the count afterwards show both a value left behind and a value taken away.
    lua_pushinteger(bare, 5);
    EXPECT_EQ(register_all_lyra_ui_manual(bare), 0);
    EXPECT_EQ(lua_gettop(bare), 1);
    lua_close(bare);
    lua->release();
    plain->release();
}

// A failed engine assertion inside a script call must reach the script as an error that pcall can
// catch, and leave the Lua state and the widgets usable.
TEST_F(UiBindingTablesTest, AnAssertionDuringAScriptCallUnwindsAsALuaError)
{
    LuaStack* lua = makeStack(true);
    // The engine manager is pointed at this stack while the script runs, and set back to null
    // before the stack is released.
    ScriptEngineManager::getInstance()->setScriptEngine(new StackEngine(lua));
    // Layout type 3 has no focus search, as the message checked below says, so asking the focused
    // child for its next widget raises the assertion. The second, identical call shows that the
    // first left nothing broken. tostring() uses only the first result of pcall, the success flag.
    const char* code = "local layout = lyui.Layout:create()\n"
                       "layout:setLayoutType(3)\n"
                       "local w = lyui.Widget:create()\n"
                       "layout:addChild(w)\n"
                       "w:setFocused(true)\n"
                       "ok, message = pcall(function() return w:findNextFocusedWidget(3, w) end)\n"
                       "again = tostring(pcall(function() return w:findNextFocusedWidget(3, w) end))\n"
                       "focused = tostring(w:isFocused())\n"
                       "return 1";
    // The script's own "return 1", so the chunk ran to its last line in spite of the two errors.
    EXPECT_EQ(lua->executeString(code), 1);
    lua_State* S = lua->getState();
    EXPECT_EQ(globalText(S, "ok"), "false");
    EXPECT_EQ(globalText(S, "message"),
              "ASSERT FAILED ON LUA EXECUTE: Un Supported Layout type, please use VBox and HBox instead!!!");
    EXPECT_EQ(globalText(S, "again"), "false");
    // The widget keeps its focus, because the search fails before moving it.
    EXPECT_EQ(globalText(S, "focused"), "true");
    // The order matters: the engine goes before its stack, and the pool lets go of the script's
    // objects while the Lua state still exists.
    ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    PoolManager::getInstance()->getCurrentPool()->clear();
    lua->release();
}

} // namespace
} // namespace lyra::test
