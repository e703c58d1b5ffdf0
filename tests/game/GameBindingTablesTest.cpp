// The game module's class tables against their descriptions (tools/bindings/qorlin.classes, as
// the generator lists them): the registered classes hold exactly the described functions under
// their global names with their bases, the classes waiting for their native code are not
// registered at all, and every described class has the type name, base and number of functions
// of the game module's class table.
#include <gtest/gtest.h>

#include "GameTestSupport.h"

#include "auto/lua_qorlin_auto.hpp"
#include "editor-support/armature/Armature.h"
#include "editor-support/armature/ArmatureAnimation.h"
#include "editor-support/armature/Bone.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace game::test;

namespace {

struct Described
{
    std::string global;
    std::string luaType;
    std::string base;
    std::set<std::string> functions;
    size_t count = 0;
    bool waiting = false;
};

// Registered lines name the Lua type first (the global is that type without "ly."); waiting
// lines begin with "# waits:" and the global name.
std::map<std::string, Described> describedClasses()
{
    std::map<std::string, Described> classes;
    std::ifstream in(LYRA_QORLIN_TABLES);
    for (std::string line; std::getline(in, line);) {
        const std::string waitsMark = "# waits: ";
        Described entry;
        std::istringstream words;
        if (line.rfind(waitsMark, 0) == 0) {
            words.str(line.substr(waitsMark.size()));
            words >> entry.global >> entry.luaType;
            entry.waiting = true;
        } else if (line.empty() || line[0] == '#') {
            continue;
        } else {
            words.str(line);
            words >> entry.luaType;
            entry.global = entry.luaType.rfind("ly.", 0) == 0 ? entry.luaType.substr(3) : entry.luaType;
        }
        words >> entry.base;
        if (entry.base == "-") {
            entry.base.clear();
        }
        for (std::string name; words >> name;) {
            entry.functions.insert(name);
            ++entry.count;
        }
        classes[entry.global] = entry;
    }
    return classes;
}

std::set<std::string> tableFunctions(lua_State* L, const std::string& luaType)
{
    std::set<std::string> names;
    lua_pushstring(L, luaType.c_str());
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1)) {
                const std::string key = lua_tostring(L, -2);
                if (key.rfind("__", 0) != 0 && key[0] != '.') {
                    names.insert(key);
                }
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return names;
}

class GameBindingTablesTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        register_all_qorlin(luaState());
        classes = describedClasses();
    }

    std::map<std::string, Described> classes;
};

TEST_F(GameBindingTablesTest, DescriptionsFollowTheClassTableOfTheGameModule)
{
    struct Row
    {
        const char* global;
        const char* luaType;
        const char* base;
        size_t functions;
    };
    // Global name, type name, base type name and number of functions of each of the 26 classes.
    const Row rows[] = {
        {"LYBlade", "LYBlade", "ly.Layer", 10},
        {"CUISystem", "CUISystem", "ly.Ref", 10},
        {"CSpriteBaseFun", "CSpriteBaseFun", "Singleton<CSpriteBaseFun>", 15},
        {"CHttpLoginAndRegist", "CHttpLoginAndRegist", "ly.Layer", 35},
        {"LYMaskSprite", "ly.LYMaskSprite", "ly.Node", 12},
        {"CModalDialogLayer", "CModalDialogLayer", "ly.Layer", 12},
        {"CMsg", "CMsg", "ly.Ref", 15},
        {"CArmatureSystem", "CArmatureSystem", "ly.Ref", 7},
        {"TableViewNLayer", "TableViewNLayer", "ly.Layer", 32},
        {"LYCustomProgressTimer", "ly.LYCustomProgressTimer", "ly.__NodeRGBA", 18},
        {"sBaseFun", "sBaseFun", "", 20},
        {"CCrossPlatform", "CCrossPlatform", "", 146},
        {"LYMenuItemLayer", "ly.LYMenuItemLayer", "ly.MenuItem", 14},
        {"TableViewN", "ly.TableViewN", "ly.ScrollView", 33},
        {"sNetWork", "sNetWork", "", 11},
        {"LYScissorView", "ly.LYScissorView", "ly.Layer", 5},
        {"LYShake", "LYShake", "ly.ActionInterval", 3},
        {"TableViewLayer", "TableViewLayer", "ly.Layer", 23},
        {"CFileIoFun", "CFileIoFun", "", 4},
        {"TableViewExLayer", "TableViewExLayer", "ly.Layer", 27},
        {"LYControlRadio", "ly.LYControlRadio", "ly.Control", 51},
        {"LYTableViewEx", "ly.LYTableViewEx", "ly.ScrollView", 29},
        {"LYLabelFX", "LYLabelFX", "ly.LabelTTF", 9},
        {"CheckMoveLayer", "CheckMoveLayer", "ly.Layer", 6},
        {"CRadioGrounp", "ly.CRadioGrounp", "ly.Ref", 12},
        {"CUpdate", "CUpdate", "", 23},
    };
    ASSERT_EQ(classes.size(), std::size(rows)) << "described classes in " << LYRA_QORLIN_TABLES;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.global);
        auto found = classes.find(row.global);
        ASSERT_NE(found, classes.end());
        EXPECT_EQ(found->second.luaType, row.luaType);
        EXPECT_EQ(found->second.base, row.base);
        EXPECT_EQ(found->second.count, row.functions);
        EXPECT_EQ(found->second.functions.size(), found->second.count) << "a function described twice";
    }
}

TEST_F(GameBindingTablesTest, RegisteredTablesHoldTheDescribedFunctionsAndWaitingOnesAreAbsent)
{
    lua_State* L = luaState();
    size_t registered = 0;
    for (const auto& [global, entry] : classes) {
        SCOPED_TRACE(global);
        lua_getglobal(L, global.c_str());
        lua_pushstring(L, entry.luaType.c_str());
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (entry.waiting) {
            EXPECT_TRUE(lua_isnil(L, -2)) << "a class without its native class has no global";
            EXPECT_TRUE(lua_isnil(L, -1)) << "nor a type";
        } else {
            ++registered;
            EXPECT_TRUE(lua_istable(L, -2));
            EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "the global is the class table of its type";
            EXPECT_EQ(tableFunctions(L, entry.luaType), entry.functions);
            // The base's table is the class table's metatable.
            std::string base;
            if (lua_getmetatable(L, -1)) {
                lua_rawget(L, LUA_REGISTRYINDEX);
                if (lua_isstring(L, -1)) {
                    base = lua_tostring(L, -1);
                }
                lua_pop(L, 1);
            }
            // A bare base name that no module registers leaves nothing to inherit.
            lua_getfield(L, LUA_REGISTRYINDEX, entry.base.c_str());
            const bool bareBase = !entry.base.empty() && lua_isnil(L, -1);
            lua_pop(L, 1);
            EXPECT_EQ(base == "tolua_commonclass" ? "" : base, bareBase ? "" : entry.base);
        }
        lua_pop(L, 2);
        if (global != entry.luaType) {
            // Type names with "ly." are not reachable as fields of module "ly".
            EXPECT_EQ("nil", evalLua("rawget(ly or {}, '" + global + "')"));
        }
    }
    // The message and network classes have their native classes.
    EXPECT_GE(registered, 2u);
    EXPECT_FALSE(classes["CMsg"].waiting);
    EXPECT_FALSE(classes["sNetWork"].waiting);
}

TEST_F(GameBindingTablesTest, ArmatureSystemIsMadeFromScripts)
{
    // Armature events reach scripts through module "lys"; this class only answers old calls.
    EXPECT_EQ("CArmatureSystem", evalLua("tolua.type(CArmatureSystem:new())"));
    EXPECT_EQ("0", evalLua("select('#', CArmatureSystem:new(1))"));
}

TEST_F(GameBindingTablesTest, ArmatureSystemHandlersCallNothingWhileLysOnesAre)
{
    // An armature's animation with the old class's handlers registered, then events raised and
    // delivered as a playing armature raises them: none reaches Lua through that class. The same
    // events reach a handler given through module "lys", so the path itself is live.
    runLua("armature = lys.Armature:create('walker')\n"
           "bone = lys.Bone:create('leg')\n"
           "armature:addBone(bone, '')\n"
           "animation = armature:getAnimation()\n"
           "CArmatureSystem:registMovementEventHandler(animation, function() record('system movement') end)\n"
           "CArmatureSystem:registFrameEventHandler(animation, function() record('system frame') end)");
    lua_State* L = luaState();
    lua_getglobal(L, "animation");
    auto* animation = static_cast<lystudio::ArmatureAnimation*>(tolua_tousertype(L, -1, nullptr));
    lua_getglobal(L, "armature");
    auto* armature = static_cast<lystudio::Armature*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 2);
    ASSERT_NE(animation, nullptr);
    ASSERT_NE(armature, nullptr);
    lystudio::Bone* bone = armature->getBone("leg");
    ASSERT_NE(bone, nullptr);

    const auto raise = [&] {
        animation->movementEvent(armature, lystudio::MOVEMENT_START, "walk");
        animation->frameEvent(bone, "step", 1, 2);
        animation->update(1.0f / 60);
    };
    raise();
    EXPECT_EQ("", recorded());
    runLua("CArmatureSystem:unregistMovementEventHandler(animation)\n"
           "CArmatureSystem:unregistFrameEventHandler(animation)");
    raise();
    EXPECT_EQ("", recorded());

    runLua(
        "animation:setMovementEventCallFunc(function(_, kind, id) record('lys ' .. kind .. ' ' .. id) end)\n"
        "animation:setFrameEventCallFunc(function(b, name) record('lys ' .. b:getName() .. ' ' .. name) "
        "end)");
    raise();
    EXPECT_EQ("lys leg step,lys 0 walk", recorded());
    runLua("animation:setMovementEventCallFunc() animation:setFrameEventCallFunc() "
           "armature = nil bone = nil animation = nil");
}

} // namespace
