// Module "lys"'s armature classes against the lists the script interface promises: each class
// table with exactly its functions in registration order and its base, the classes in the
// module's order, and the hand-written functions joining the manager's, the animation's and the
// bone's tables.
#include "ScriptingTestSupport.h"

#include "scripting/lua-bindings/auto/lua_ly_auto.hpp"
#include "scripting/lua-bindings/auto/lua_lys_auto.hpp"
#include "scripting/lua-bindings/manual/lua_lyra_studio_manual.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace lyra::test {
namespace {

// The listing beside module "ly"'s.
std::string lysTablesListing()
{
    // The file name is swapped at its last occurrence, so a path ending in "lua_ly_auto.tables"
    // comes back ending in "lua_lys_auto.tables" in the same directory. If the macro's path lacks
    // that name, rfind gives npos and replace throws std::out_of_range.
    std::string path = LYRA_BINDING_TABLES;
    return path.replace(path.rfind("lua_ly_auto.tables"), std::string("lua_ly_auto.tables").size(),
                        "lua_lys_auto.tables");
}

// One line of the listing without its first word: the Lua type is the key under which the row is
// stored.
struct LysListedTable
{
    // Second word of the line. A base starting with "lys." has to be a listed type itself, or the
    // order check in the armature test fails.
    std::string base;
    // Kept in the order of the line, because the promised lists are compared as ordered vectors.
    std::vector<std::string> functions;
};

// Registered tables by Lua type, and the registered types in module order.
std::map<std::string, LysListedTable> lysListedTables(std::vector<std::string>* order)
{
    // A map sorts by name and loses the module's order, so the types are also appended to `order`,
    // which must not be null and is not cleared first. A type listed twice would appear twice
    // there, while the map keeps its last row.
    std::map<std::string, LysListedTable> tables;
    // A file that can't be opened isn't reported here: the first getline fails and the map comes
    // back empty, so a caller has to check for that.
    std::ifstream in(lysTablesListing());
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        std::string luaType;
        LysListedTable table;
        words >> luaType >> table.base;
        // Words are split at white space. The line "lys.BatchNode ly.Node init create" gives the
        // type, the base and two functions; a class without functions gives an empty list.
        for (std::string name; words >> name;) {
            table.functions.push_back(name);
        }
        order->push_back(luaType);
        tables[luaType] = table;
    }
    return tables;
}

// Reads a class table from the Lua registry, where it lies under its full type name, and returns
// its C functions by name. An unknown type gives an empty map, the same as a class without
// functions. The stack is left as it was found.
std::map<std::string, lua_CFunction> lysTableFunctions(lua_State* L, const std::string& luaType)
{
    std::map<std::string, lua_CFunction> functions;
    lua_pushstring(L, luaType.c_str());
    // The raw read runs no metamethod and replaces the pushed name by the table, or by nil for an
    // unregistered type.
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        // A nil key starts the traversal. Each lua_next takes the key and pushes the next key and
        // value, and at the end pushes nothing, leaving the table on top.
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            // The key's real type is tested because lua_tostring turns a number key into a string
            // in place, which would confuse the next lua_next.
            if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1)) {
                const std::string key = lua_tostring(L, -2);
                // Names beginning with "__", as Lua's metamethods do, or with "." can hold C
                // functions too. They are not part of the promised interface and would make every
                // comparison fail.
                if (key.rfind("__", 0) != 0 && key[0] != '.') {
                    functions[key] = lua_tocfunction(L, -1);
                }
            }
            // Drops the value only; the key has to stay for the next lua_next.
            lua_pop(L, 1);
        }
    }
    // Takes off the table, or the nil that stood in its place.
    lua_pop(L, 1);
    return functions;
}

// An expected row written out by hand, so that a listing and a registration changed together still
// fail against it.
struct LysPromised
{
    const char* luaType;
    const char* base;
    // Compared in order with the listing, but only as a set with the live table, since a Lua table
    // keeps no order.
    std::vector<std::string> functions;
};

// In the module's registration order.
const std::vector<LysPromised>& lysPromisedTables()
{
    // Built once, on the first call. The rows cover only some of the module's classes, but they
    // must follow the module's order: a row put in the wrong place fails the position check.
    static const std::vector<LysPromised> tables = {
        {"lys.ProcessBase",
         "ly.Ref",
         {"play", "pause", "getRawDuration", "resume", "setIsComplete", "stop", "update", "getCurrentFrameIndex",
          "isComplete", "getCurrentPercent", "setIsPause", "getProcessScale", "isPause", "isPlaying", "setProcessScale",
          "setIsPlaying"}},
        {"lys.Tween",
         "lys.ProcessBase",
         {"new", "getAnimation", "gotoAndPause", "play", "gotoAndPlay", "init", "setAnimation", "create"}},
        {"lys.ContourData", "ly.Ref", {"new", "init", "addVertex", "create"}},
        {"lys.DisplayData", "ly.Ref", {"new", "copy", "changeDisplayToTexture", "create"}},
        {"lys.ArmatureDisplayData", "lys.DisplayData", {"new", "create"}},
        {"lys.MovementData", "ly.Ref", {"new", "getMovementBoneData", "addMovementBoneData", "create"}},
        {"lys.ArmatureDataManager",
         "ly.Ref",
         {"removeAnimationData", "addArmatureData", "addArmatureFileInfo", "removeArmatureFileInfo", "getTextureDatas",
          "getTextureData", "getArmatureData", "getAnimationData", "addAnimationData", "init", "removeArmatureData",
          "getArmatureDatas", "removeTextureData", "addTextureData", "getAnimationDatas", "isAutoLoadSpriteFile",
          "addSpriteFrameFromFile", "destroyInstance", "getInstance"}},
        {"lys.BatchNode", "ly.Node", {"init", "create"}},
        {"lys.BaseData", "ly.Ref", {"new", "getColor", "setColor", "create"}},
        {"lys.FrameData", "lys.BaseData", {"new", "copy", "create"}},
        {"lys.BoneData", "lys.BaseData", {"new", "getDisplayData", "init", "addDisplayData", "create"}},
        {"lys.DecorativeDisplay",
         "ly.Ref",
         {"new", "getColliderDetector", "getDisplay", "setDisplay", "init", "setDisplayData", "getDisplayData",
          "setColliderDetector", "create"}},
        {"lys.ParticleDisplayData", "lys.DisplayData", {"new", "create"}},
        {"lys.ArmatureData", "ly.Ref", {"new", "addBoneData", "init", "getBoneData", "create"}},
        {"lys.Skin",
         "ly.Sprite",
         {"new", "getBone", "getNodeToWorldTransformAR", "initWithFile", "getDisplayName", "updateArmatureTransform",
          "initWithSpriteFrameName", "setBone", "create", "createWithSpriteFrameName"}},
        {"lys.MovementBoneData", "ly.Ref", {"new", "init", "getFrameData", "addFrameData", "create"}},
        {"lys.DisplayManager",
         "ly.Ref",
         {"new", "getDisplayRenderNode", "getAnchorPointInPoints", "getDisplayRenderNodeType", "removeDisplay",
          "setForceChangeDisplay", "init", "getContentSize", "getBoundingBox", "addDisplay", "containPoint",
          "changeDisplayWithIndex", "changeDisplayWithName", "isForceChangeDisplay", "getCurrentDisplayIndex",
          "getAnchorPoint", "getDecorativeDisplayList", "isVisible", "setVisible", "create"}},
        {"lys.ArmatureAnimation",
         "lys.ProcessBase",
         {"new", "getSpeedScale", "pause", "setSpeedScale", "init", "playWithIndexes", "play", "gotoAndPause", "resume",
          "stop", "update", "getAnimationData", "playWithIndex", "getCurrentMovementID", "setAnimationData",
          "gotoAndPlay", "playWithNames", "getMovementCount", "create"}},
        {"lys.Armature",
         "ly.Node",
         {"new", "getBone", "changeBoneParent", "setAnimation", "getBoneAtPoint", "getArmatureTransformDirty",
          "setVersion", "updateOffsetPoint", "getParentBone", "removeBone", "getBatchNode", "init", "setParentBone",
          "getSkinList", "drawContour", "setBatchNode", "setArmatureData", "addBone", "getArmatureData", "getVersion",
          "getAnimation", "getBoneDic", "create"}},
        {"lys.SpriteDisplayData", "lys.DisplayData", {"new", "copy", "create"}},
        {"lys.Bone",
         "ly.Node",
         {"new",
          "isTransformDirty",
          "isIgnoreMovementBoneData",
          "updateZOrder",
          "getDisplayRenderNode",
          "isBlendDirty",
          "addChildBone",
          "getWorldInfo",
          "getTween",
          "getParentBone",
          "updateColor",
          "setTransformDirty",
          "getDisplayRenderNodeType",
          "removeDisplay",
          "setBoneData",
          "init",
          "setParentBone",
          "addDisplay",
          "removeFromParent",
          "getColliderDetector",
          "getChildArmature",
          "getTweenData",
          "changeDisplayWithIndex",
          "changeDisplayWithName",
          "setArmature",
          "setBlendDirty",
          "removeChildBone",
          "setChildArmature",
          "getNodeToArmatureTransform",
          "getDisplayManager",
          "getArmature",
          "getBoneData",
          "create"}},
        {"lys.TextureData", "ly.Ref", {"new", "getContourData", "init", "addContourData", "create"}},
        {"lys.AnimationData", "ly.Ref", {"new", "getMovement", "getMovementCount", "addMovement", "create"}},
    };
    return tables;
}

// Gives the tests Lua stacks holding modules "ly" and "lys", with or without the hand-written
// functions, so that the two states can be compared.
class StudioBindingTablesTest : public ScriptHostTest
{
protected:
    // The registrars are shared by all stacks, so they have to be chosen before the stack is
    // created. The caller owns one reference to the result and must release it.
    LuaStack* makeStack(bool manual)
    {
        // Forgets what an earlier call chose; otherwise a plain stack made after a manual one
        // would still get the hand-written functions.
        for (auto& entry : luaRegistrars()) {
            entry.registrar = nullptr;
        }
        // Module "ly" is needed as well, because classes of "lys" have bases such as "ly.Ref",
        // "ly.Node" and "ly.Sprite".
        setLuaRegistrar("register_all_lyra", register_all_lyra);
        setLuaRegistrar("register_all_lyra_studio", register_all_lyra_studio);
        if (manual) {
            setLuaRegistrar("register_all_lyra_ly_studio_manual", register_all_lyra_ly_studio_manual);
        }
        LuaStack* made = LuaStack::create();
        // The caller's reference, paired with the release() at the end of each test.
        made->retain();
        return made;
    }
};

// The order is checked on the listing alone, since the live "lys" table can only show that a class
// is there. Comparing whole vectors also catches a missing, an extra or a repeated class.
TEST_F(StudioBindingTablesTest, TheModuleRegistersItsFiftyFiveClassesInItsOrder)
{
    // The class tables are made in this order, bases before what derives from them.
    const std::vector<std::string> expected = {
        "lys.ProcessBase", "lys.ActionFrame", "lys.ActionRotationFrame", "lys.NodeReader", "lys.Frame",
        "lys.ScaleFrame", "lys.Tween", "lys.ContourData", "lys.ComAudio", "lys.ActionTimeline",
        "lys.InnerActionFrame", "lys.ActionTimelineData", "lys.DisplayData", "lys.ArmatureDisplayData",
        "lys.MovementData", "lys.ArmatureDataManager", "lys.ColorFrame", "lys.BatchNode", "lys.BaseData",
        "lys.FrameData", "lys.Timeline", "lys.ComController", "lys.BoneData", "lys.DecorativeDisplay",
        "lys.SkewFrame", "lys.RotationSkewFrame", "lys.ParticleDisplayData", "lys.ActionFadeFrame",
        "lys.VisibleFrame", "lys.PositionFrame", "lys.RotationFrame", "lys.ArmatureData", "lys.ActionObject",
        "lys.Skin", "lys.MovementBoneData", "lys.EventFrame", "lys.ComRender", "lys.DisplayManager",
        "lys.GUIReader", "lys.ArmatureAnimation", "lys.Armature", "lys.SpriteDisplayData",
        "lys.ActionManagerEx", "lys.Bone", "lys.ZOrderFrame", "lys.ActionTintFrame", "lys.TextureData",
        "lys.ActionMoveFrame", "lys.SceneReader", "lys.ActionTimelineCache", "lys.AnimationData",
        "lys.AnchorPointFrame", "lys.ActionScaleFrame", "lys.TextureFrame", "lys.ComAttribute"};
    std::vector<std::string> order;
    // Only the order is wanted here, so the returned map is dropped.
    lysListedTables(&order);
    EXPECT_EQ(order, expected);

    // Without the manual registrar, so the generated registration alone has to make these classes.
    LuaStack* lua = makeStack(false);
    lua_State* S = lua->getState();
    lua_getglobal(S, "lys");
    for (const std::string& luaType : expected) {
        // The field name is the type without its four-character prefix: "lys.Tween" is looked up
        // as "Tween".
        lua_getfield(S, -1, luaType.substr(4).c_str());
        EXPECT_TRUE(lua_istable(S, -1)) << luaType;
        lua_pop(S, 1);
    }
    lua_pop(S, 1);
    lua->release();
}

// Compares three sources for each promised class: the list above, the listing file and the tables
// of a running Lua state.
TEST_F(StudioBindingTablesTest, ArmatureDataTablesHoldTheirFunctionsInOrder)
{
    std::vector<std::string> order;
    const std::map<std::string, LysListedTable> listed = lysListedTables(&order);
    // Stops with the path in the message when the listing is missing or empty, instead of failing
    // later on the first class.
    ASSERT_FALSE(listed.empty()) << lysTablesListing();

    LuaStack* lua = makeStack(false);
    lua_State* S = lua->getState();
    size_t previous = 0;
    for (const LysPromised& promised : lysPromisedTables()) {
        SCOPED_TRACE(promised.luaType);
        auto found = listed.find(promised.luaType);
        // Has to stop the test, because the iterator is dereferenced next.
        ASSERT_NE(found, listed.end());
        EXPECT_EQ(found->second.base, promised.base);
        EXPECT_EQ(found->second.functions, promised.functions);
        // The module's order: each after the one before it in the list.
        const size_t position = std::find(order.begin(), order.end(), promised.luaType) - order.begin();
        // Other classes may lie between two rows: the first positions are 0, 6, 7 and 12. Equality
        // is allowed because the first row, at 0, is compared with the starting value 0.
        EXPECT_GE(position, previous);
        previous = position;

        std::set<std::string> live;
        for (const auto& entry : lysTableFunctions(S, promised.luaType)) {
            live.insert(entry.first);
        }
        EXPECT_EQ(live, std::set<std::string>(promised.functions.begin(), promised.functions.end()));
        // The class table is a field of "lys" under the class name.
        lua_getglobal(S, "lys");
        lua_getfield(S, -1, std::string(promised.luaType).substr(4).c_str());
        EXPECT_TRUE(lua_istable(S, -1));
        // Takes off both the class table and "lys", so each round begins with an empty stack.
        lua_pop(S, 2);
    }
    // Every base is registered before the classes derived from it.
    for (size_t i = 0; i < order.size(); ++i) {
        // at() finds every entry, since the reader puts each type it adds to the order into the
        // map too.
        const std::string& base = listed.at(order[i]).base;
        // Bases from module "ly" aren't in this listing and are passed over. For "lys.Tween" at 6
        // the base is found at 0. A "lys." base that isn't listed gives order.size(), which is
        // never below i, and fails.
        if (base.rfind("lys.", 0) == 0) {
            EXPECT_LT(std::find(order.begin(), order.end(), base) - order.begin(), static_cast<std::ptrdiff_t>(i))
                << order[i];
        }
    }
    // Shows that the helper and the loop took off everything they pushed.
    EXPECT_EQ(lua_gettop(S), 0);
    lua->release();
}

// Finds what the manual registrar adds by taking the names of a plain stack from those of a full
// one.
TEST_F(StudioBindingTablesTest, HandWrittenFunctionsJoinTheirTables)
{
    // Both stacks live at once. The plain one is made first and keeps its tables when the second
    // call changes the registrars.
    LuaStack* plain = makeStack(false);
    LuaStack* lua = makeStack(true);
    lua_State* S = lua->getState();
    const struct
    {
        const char* luaType;
        std::set<std::string> added;
    } joined[] = {
        {"lys.ArmatureAnimation", {"setMovementEventCallFunc", "setFrameEventCallFunc"}},
        {"lys.ArmatureDataManager", {"addArmatureFileInfoAsync"}},
        {"lys.Bone", {"setIgnoreMovementBoneData", "getIgnoreMovementBoneData"}},
    };
    for (const auto& row : joined) {
        SCOPED_TRACE(row.luaType);
        const auto before = lysTableFunctions(plain->getState(), row.luaType);
        const auto after = lysTableFunctions(S, row.luaType);
        std::set<std::string> added;
        // Names alone are compared, so a function replaced under its old name does not count as
        // added.
        for (const auto& entry : after) {
            if (before.count(entry.first) == 0) {
                added.insert(entry.first);
            }
        }
        EXPECT_EQ(added, row.added);
        // Shows that no generated function was lost on the way: "lys.ArmatureAnimation" goes from
        // 19 to 21. If one had vanished, the names added could still match but the size would be
        // one short.
        EXPECT_EQ(after.size(), before.size() + row.added.size());
    }
    // The collider detector's class exists, without functions of its own, below "ly.Ref".
    EXPECT_TRUE(lysTableFunctions(S, "lys.ColliderDetector").empty());
    // An unregistered type would give an empty map as well, so the class table itself is looked up
    // to prove that the class exists.
    lua_getglobal(S, "lys");
    lua_getfield(S, -1, "ColliderDetector");
    EXPECT_TRUE(lua_istable(S, -1));
    lua_pop(S, 2);
    EXPECT_EQ(lua_gettop(S), 0);

    // No state, or a state without the module: nothing happens and the stack is kept.
    EXPECT_EQ(register_all_lyra_ly_studio_manual(nullptr), 0);
    lua_State* bare = luaL_newstate();
    // A marker value: the count of 1 afterwards shows that the call neither left anything on the
    // stack nor took anything off.
    lua_pushinteger(bare, 5);
    EXPECT_EQ(register_all_lyra_ly_studio_manual(bare), 0);
    EXPECT_EQ(lua_gettop(bare), 1);
    // This state came straight from luaL_newstate and belongs to no LuaStack, so it is closed by
    // hand.
    lua_close(bare);
    lua->release();
    plain->release();
}

} // namespace
} // namespace lyra::test
