// The class tables of module "ly" against their descriptions: after register_all_lyra alone,
// every registered class has exactly the functions that the generator's listing names (which
// comes from tools/bindings/ly.classes), its Lua base, and its place in module "ly"; after
// the hand-written registration, the classes have exactly those plus the hand-written ones.
#include "ScriptingTestSupport.h"

#include "scripting/lua-bindings/auto/compat/lua_ly_auto.hpp"
#include "scripting/lua-bindings/auto/extension/lua_ly_auto.hpp"
#include "scripting/lua-bindings/auto/lua_ly_auto.hpp"
#include "scripting/lua-bindings/manual/lua_lyra_actions_manual.hpp"
#include "scripting/lua-bindings/manual/lua_lyra_manual.hpp"
#include "scripting/lua-bindings/manual/lua_lyra_menus_manual.hpp"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace lyra::test {
namespace {

// Parses text listings of Lua classes into descriptions and compares them with the class tables a
// new LuaStack holds in its registry. describedTables reads the expected side; functionNames and
// baseOf read the live side and leave the Lua stack as they found it. What a stack contains
// depends on the shared registrar list, so each test that creates one first clears that list, sets
// the registrars it wants and only then calls LuaStack::create. The last two tests also call
// exported binding functions directly with a lua_State and check their return counts and the stack
// they leave.
struct TableDescription
{
    // Full name including the "ly." prefix, used unchanged as the registry key.
    std::string luaType;
    // Empty for a class without a base, which is also what baseOf returns in that case, so the two
    // compare directly.
    std::string base;
    // A set, so neither the order of names in the listing nor the traversal order of the Lua table
    // affects the comparison.
    std::set<std::string> functions;
};

// Each class takes one line of words separated by blanks: type, base, then function names. A line
// such as "ly.A ly.B create clone" gives luaType "ly.A", base "ly.B" and the functions clone and
// create. Names are appended to waiting, which must not be null if the listing has a waiting line
// with names. A file that cannot be opened gives an empty result rather than an error, so callers
// have to check for that.
std::vector<TableDescription> describedTables(std::vector<std::string>* waiting,
                                              const char* listing = LYRA_BINDING_TABLES)
{
    std::vector<TableDescription> tables;
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) {
        const std::string waitingMark = "# Waiting for their native class: ";
        // rfind with position 0 matches only at the start of the line. This test has to come
        // before the one that skips '#' lines, because the waiting line starts with '#' too and
        // would be dropped as a plain comment.
        if (line.rfind(waitingMark, 0) == 0) {
            std::string names = line.substr(waitingMark.size());
            names.pop_back(); // the full stop
            std::istringstream list(names);
            // "A, B." has become "A, B" by now; splitting at the comma gives "A" and " B", and the
            // substr below removes the leading blank.
            for (std::string name; std::getline(list, name, ',');) {
                name = name.substr(name.find_first_not_of(' '));
                // "none" stands for an empty list; kept as a name, it would be looked up as a
                // class.
                if (name != "none") {
                    waiting->push_back(name);
                }
            }
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        TableDescription table;
        words >> table.luaType >> table.base;
        // The dash keeps the base column filled. Without it the first function name of a class
        // with no base would be read as its base.
        if (table.base == "-") {
            table.base.clear();
        }
        // A line with only a type and a base is valid and leaves the set empty.
        for (std::string name; words >> name;) {
            table.functions.insert(name);
        }
        tables.push_back(table);
    }
    return tables;
}

// The names of the functions stored in a class table (tolua++'s own event entries aside).
std::set<std::string> functionNames(lua_State* L, const std::string& luaType)
{
    std::set<std::string> names;
    lua_pushstring(L, luaType.c_str());
    lua_rawget(L, LUA_REGISTRYINDEX);
    // A class missing from the registry gives an empty set, just like a class without functions;
    // the first test tells them apart by checking that ly.<Class> is a table.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return names;
    }
    // A nil key starts the traversal. lua_next visits only the table's own entries, so functions
    // inherited through the metatable are not counted.
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        // The key's type is checked before lua_tostring, which would turn a number key into a
        // string in place and confuse the next lua_next. Values that are not C functions, such as
        // nested tables, are left out.
        if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1)) {
            const std::string key = lua_tostring(L, -2);
            // Leaves out metamethods such as __index and tolua++ entries such as .get, .set and
            // .call.
            if (key.rfind("__", 0) != 0 && key[0] != '.') {
                names.insert(key);
            }
        }
        // Pops the value only; the key stays on top because lua_next needs it to find the
        // following entry.
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return names;
}

// The Lua type of the class table's metatable (its base), or "" for a class without a base
// (tolua++ gives those its common class).
std::string baseOf(lua_State* L, const std::string& luaType)
{
    lua_pushstring(L, luaType.c_str());
    lua_rawget(L, LUA_REGISTRYINDEX);
    std::string base;
    // lua_getmetatable pushes nothing when there is no metatable, so the matching pop belongs
    // inside this branch.
    if (lua_getmetatable(L, -1)) {
        lua_rawget(L, LUA_REGISTRYINDEX); // tolua++ maps each metatable to its type name
        if (lua_isstring(L, -1)) {
            base = lua_tostring(L, -1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return base == "tolua_commonclass" ? "" : base;
}

// Reads the core listing afresh for each test. The tests for the older label and extension classes
// read their own listings and set their own registrars instead of using makeStack.
class BindingTablesTest : public ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        tables = describedTables(&waiting);
    }

    // A stack with module "ly" and, when asked, the hand-written registration.
    LuaStack* makeStack(bool manual)
    {
        // Clears every entry so that the stack gets just the registrars set below, whatever the
        // list held before.
        for (auto& entry : luaRegistrars()) {
            entry.registrar = nullptr;
        }
        setLuaRegistrar("register_all_lyra", register_all_lyra);
        if (manual) {
            setLuaRegistrar("register_all_lyra_manual", register_all_lyra_manual);
            setLuaRegistrar("register_all_lyra_module_manual", register_all_lyra_module_manual);
        }
        LuaStack* made = LuaStack::create();
        // The caller owns this reference and gives it back with release() once it has finished
        // with the lua_State.
        made->retain();
        return made;
    }

    std::vector<TableDescription> tables;
    std::vector<std::string> waiting;
};

TEST_F(BindingTablesTest, GeneratedTablesHoldExactlyTheDescribedFunctions)
{
    // Without this check an unreadable listing would make the loop run zero times and the test
    // pass.
    ASSERT_FALSE(tables.empty()) << "no listing at " << LYRA_BINDING_TABLES;
    LuaStack* ly = makeStack(false);
    lua_State* S = ly->getState();
    for (const TableDescription& table : tables) {
        SCOPED_TRACE(table.luaType);
        EXPECT_EQ(functionNames(S, table.luaType), table.functions);
        EXPECT_EQ(baseOf(S, table.luaType), table.base);
        // The class is reachable as ly.<Class>, and that is the registry's table.
        const std::string name = table.luaType.substr(3);
        lua_getglobal(S, "ly");
        lua_getfield(S, -1, name.c_str());
        lua_pushstring(S, table.luaType.c_str());
        lua_rawget(S, LUA_REGISTRYINDEX);
        EXPECT_TRUE(lua_istable(S, -2));
        // Compares identity without calling an __eq metamethod, so an equal copy of the class
        // table would not pass.
        EXPECT_TRUE(lua_rawequal(S, -1, -2));
        // Three values remain: ly, its class field and the registry's table, which replaced the
        // name pushed for the lookup.
        lua_pop(S, 3);
    }
    for (const std::string& name : waiting) {
        SCOPED_TRACE(name);
        lua_getglobal(S, "ly");
        lua_getfield(S, -1, name.c_str());
        EXPECT_TRUE(lua_isnil(S, -1)) << "a class without its native class is not registered";
        lua_pop(S, 2);
    }
    // Fails if functionNames, baseOf or either loop above pushed more than it popped.
    EXPECT_EQ(lua_gettop(S), 0);
    ly->release();
}

// The expected set is the listing's functions joined with those in the map below. Because the
// comparison is exact, a hand-written function added to a listed class must be entered in the map
// too.
TEST_F(BindingTablesTest, HandWrittenRegistrationAddsItsFunctionsAndKeepsTheStack)
{
    // The hand-written functions of the classes that exist, as the registration attaches them
    // (classes that wait for their native class are not in the listing and not checked).
    const std::map<std::string, std::set<std::string>> added = {
        {"ly.Node",
         {"registerScriptHandler", "unregisterScriptHandler", "scheduleUpdateWithPriorityLua",
          "unscheduleUpdate", "getPosition", "setContentSize", "setAnchorPoint", "enumerateChildren"}},
        {"ly.Layer",
         {"registerScriptTouchHandler", "unregisterScriptTouchHandler", "registerScriptKeypadHandler",
          "unregisterScriptKeypadHandler", "registerScriptAccelerateHandler", "unregisterScriptAccelerateHandler",
          "setTouchEnabled", "isTouchEnabled", "setTouchMode", "getTouchMode", "setSwallowsTouches",
          "isSwallowsTouches", "setKeyboardEnabled", "isKeyboardEnabled", "setAccelerometerEnabled",
          "isAccelerometerEnabled", "setAccelerometerInterval"}},
        {"ly.MenuItem", {"registerScriptTapHandler", "unregisterScriptTapHandler"}},
        {"ly.Menu", {"create", "alignItemsInRows", "alignItemsInColumns"}},
        {"ly.MenuItemLabel", {"create"}},
        {"ly.MenuItemFont", {"create"}},
        {"ly.MenuItemSprite", {"create"}},
        {"ly.MenuItemImage", {"create"}},
        {"ly.MenuItemToggle", {"create", "setSelectedIndex"}},
        {"ly.Scheduler", {"scheduleScriptFunc", "unscheduleScriptEntry"}},
        {"ly.Texture2D", {"convertDataToFormat", "setTexParameters"}},
        {"ly.GLProgram",
         {"create", "getProgram", "getUniform", "getVertexAttrib", "setUniformLocationF32",
          "setUniformLocationWithMatrix2fv", "setUniformLocationWithMatrix3fv", "setUniformLocationWithMatrix4fv",
          "setUniformLocationWith2iv", "setUniformLocationWith3iv", "setUniformLocationWith4iv"}},
        {"ly.GLProgramState", {"setVertexAttribPointer"}},
        {"ly.DrawNode", {"drawPolygon", "setBlendFunc"}},
        {"ly.Sprite", {"setBlendFunc"}},
        {"ly.LayerColor", {"setBlendFunc"}},
        {"ly.ParticleSystem", {"setBlendFunc"}},
        {"ly.SpriteBatchNode", {"setBlendFunc", "getDescendants"}},
        {"ly.MotionStreak", {"setBlendFunc"}},
        {"ly.AtlasNode", {"setBlendFunc"}},
        {"ly.ParticleBatchNode", {"setBlendFunc"}},
        {"ly.TextureCache", {"addImageAsync"}},
        {"ly.Label", {"createWithTTF"}},
        {"ly.LayerMultiplex", {"create"}},
        {"ly.CallFunc", {"create"}},
        {"ly.Sequence", {"create"}},
        {"ly.Spawn", {"create"}},
        {"ly.CardinalSplineBy", {"create"}},
        {"ly.CardinalSplineTo", {"create"}},
        {"ly.CatmullRomBy", {"create"}},
        {"ly.CatmullRomTo", {"create"}},
        {"ly.BezierBy", {"create"}},
        {"ly.BezierTo", {"create"}},
        {"ly.FileUtils", {"getStringFromFile"}},
        {"ly.UserDefault", {"getInstance"}},
        {"ly.EventListenerKeyboard", {"create", "registerScriptHandler", "clone"}},
        {"ly.EventListenerTouchOneByOne", {"create", "registerScriptHandler", "clone"}},
        {"ly.EventListenerTouchAllAtOnce", {"create", "registerScriptHandler", "clone"}},
        {"ly.EventListenerMouse", {"create", "registerScriptHandler", "clone"}},
        {"ly.EventListenerCustom", {"create"}},
        {"ly.EventListenerAcceleration", {"create"}},
        {"ly.EventListenerFocus", {"create", "registerScriptHandler", "clone"}},
        {"ly.GridAction", {"reverse"}},
        {"ly.TMXLayer", {"getTileGIDAt", "setTiles"}},
        {"ly.TMXTiledMap", {"getPropertiesForGID"}},
        {"ly.Console", {"wait", "send", "addCommand"}},
        {"ly.OrbitCamera", {"sphericalRadius"}},
        {"ly.ActionCamera", {"reverse"}},
        {"ly.Application", {"isIOS64bit"}},
        {"ly.Mesh", {"getMeshVertexAttribute"}},
    };
    LuaStack* ly = makeStack(true);
    lua_State* S = ly->getState();
    for (const TableDescription& table : tables) {
        SCOPED_TRACE(table.luaType);
        std::set<std::string> expected = table.functions;
        auto entry = added.find(table.luaType);
        if (entry != added.end()) {
            // A name in both sets counts once, so a hand-written function that replaces a
            // generated one of the same name leaves the expected set unchanged.
            expected.insert(entry->second.begin(), entry->second.end());
        }
        EXPECT_EQ(functionNames(S, table.luaType), expected);
    }
    // The generated getStringFromFile was replaced, not kept beside it.
    lua_getglobal(S, "ly");
    lua_getfield(S, -1, "utils");
    ASSERT_TRUE(lua_istable(S, -1));
    // When there is no metatable nothing is pushed, so utils is still on top for the findChildren
    // lookup.
    EXPECT_FALSE(lua_getmetatable(S, -1)) << "ly.utils is a plain table";
    lua_getfield(S, -1, "findChildren");
    EXPECT_TRUE(lua_iscfunction(S, -1));
    lua_settop(S, 0);
    ly->release();
}

TEST_F(BindingTablesTest, OlderLabelClassesHoldExactlyTheirDescribedFunctions)
{
    // Registered by the deprecated-API registrar after the core and hand-written bindings.
    std::vector<std::string> compatWaiting;
    // Only the core and label registrars are set in this test; the hand-written ones stay cleared.
    const std::vector<TableDescription> compat = describedTables(&compatWaiting, LYRA_BINDING_COMPAT_TABLES);
    // Each of the two classes must be either described or waiting, so 2 + 0 and 1 + 1 both pass,
    // while a missing listing gives 0 + 0 and stops the test.
    ASSERT_EQ(compat.size() + compatWaiting.size(), 2u) << "LabelBMFont and LabelTTF";
    for (auto& entry : luaRegistrars()) {
        entry.registrar = nullptr;
    }
    setLuaRegistrar("register_all_lyra", register_all_lyra);
    setLuaRegistrar("register_all_lyra_deprecated", register_lyra_label_compat);
    LuaStack* ly = LuaStack::create();
    ly->retain();
    lua_State* S = ly->getState();
    for (const TableDescription& table : compat) {
        SCOPED_TRACE(table.luaType);
        EXPECT_EQ(functionNames(S, table.luaType), table.functions);
        EXPECT_EQ(baseOf(S, table.luaType), table.base);
    }
    for (const std::string& name : compatWaiting) {
        SCOPED_TRACE(name);
        lua_getglobal(S, "ly");
        lua_getfield(S, -1, name.c_str());
        EXPECT_TRUE(lua_isnil(S, -1)) << "a class without its native class is not registered";
        lua_pop(S, 2);
    }
    EXPECT_EQ(lua_gettop(S), 0);
    ly->release();
}

TEST_F(BindingTablesTest, ExtensionClassesHoldExactlyTheirDescribedFunctions)
{
    // Registered into module "ly" by their own module function, right after the core.
    std::vector<std::string> waiting;
    // The local waiting hides the fixture's member, which keeps these names apart from those of
    // the core listing.
    const std::vector<TableDescription> extension = describedTables(&waiting, LYRA_BINDING_EXTENSION_TABLES);
    ASSERT_FALSE(extension.empty()) << "no listing at " << LYRA_BINDING_EXTENSION_TABLES;
    for (auto& entry : luaRegistrars()) {
        entry.registrar = nullptr;
    }
    setLuaRegistrar("register_all_lyra", register_all_lyra);
    setLuaRegistrar("register_all_lyra_extension", register_all_lyra_extension);
    LuaStack* ly = LuaStack::create();
    ly->retain();
    lua_State* S = ly->getState();
    for (const TableDescription& table : extension) {
        SCOPED_TRACE(table.luaType);
        EXPECT_EQ(functionNames(S, table.luaType), table.functions);
        EXPECT_EQ(baseOf(S, table.luaType), table.base);
    }
    // The core classes stay beside them in the reopened module.
    lua_getglobal(S, "ly");
    lua_getfield(S, -1, "Node");
    EXPECT_TRUE(lua_istable(S, -1));
    lua_settop(S, 0);
    ly->release();
}

TEST_F(BindingTablesTest, ManualRegistrationSkipsMissingClassesAndNullStates)
{
    EXPECT_EQ(register_all_lyra_manual(nullptr), 0);
    EXPECT_EQ(register_all_lyra_module_manual(nullptr), 0);
    // A state without module "ly": every class is skipped, the stack is left as it was.
    lua_State* bare = luaL_newstate();
    // The marker makes the starting height 1, so one pop too many would show as 0 and a leftover
    // value as 2.
    lua_pushinteger(bare, 5);
    EXPECT_EQ(register_all_lyra_manual(bare), 0);
    EXPECT_EQ(lua_gettop(bare), 1);
    // A nil here shows that the skipped class did not get a registry table along the way.
    lua_pushstring(bare, "ly.Node");
    lua_rawget(bare, LUA_REGISTRYINDEX);
    EXPECT_TRUE(lua_isnil(bare, -1));
    lua_close(bare);
}

TEST_F(BindingTablesTest, ExportedCreatorsWorkOnTheStackAsFound)
{
    LuaStack* ly = makeStack(true);
    lua_State* S = ly->getState();
    // ly.Animation:createWithSpriteFrames({}, 0.5, 2) as a caller outside Lua would hand it over.
    lua_getglobal(S, "ly");
    lua_getfield(S, -1, "Animation");
    // Removing ly puts the class table at index 1, where a call with a colon would place it, and
    // the arguments follow from index 2.
    lua_remove(S, -2);
    lua_newtable(S);
    lua_pushnumber(S, 0.5);
    lua_pushnumber(S, 2);
    // Called as a plain C++ function, not through lua_call, so it sees the whole stack: class at
    // 1, empty table at 2, 0.5 at 3 and 2 at 4. The return value 1 means one result, found on top.
    ASSERT_EQ(lua_lyra_Animation_createWithSpriteFramesManual(S), 1);
    tolua_Error error;
    ASSERT_TRUE(tolua_isusertype(S, -1, "ly.Animation", 0, &error));
    lua_settop(S, 0);
    // A wrong count gives no values and leaves the stack as it was.
    lua_getglobal(S, "ly");
    lua_getfield(S, -1, "Animation");
    lua_remove(S, -2);
    // Only the class table is present, so the argument count is 0 instead of the 3 passed above.
    EXPECT_EQ(lua_lyra_Animation_createWithSpriteFramesManual(S), 0);
    EXPECT_EQ(lua_gettop(S), 1);
    lua_settop(S, 0);
    // The sequence creator the same way, with actions as arguments.
    lua_getglobal(S, "ly");
    lua_getfield(S, -1, "Sequence");
    lua_remove(S, -2);
    // luaL_dostring keeps all results of the chunk, so the two actions land at indexes 2 and 3,
    // right behind the class table. It returns 0 on success.
    ASSERT_EQ(luaL_dostring(S, "return ly.DelayTime:create(1), ly.DelayTime:create(2)"), 0);
    ASSERT_EQ(tolua_lyra_Sequence_create(S), 1);
    ASSERT_TRUE(tolua_isusertype(S, -1, "ly.Sequence", 0, &error));
    lua_settop(S, 0);
    ly->release();
}

} // namespace
} // namespace lyra::test
