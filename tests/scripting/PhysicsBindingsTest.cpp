// The physics classes of module "ly" against their listing, the hand-written functions and
// constants, and the exact report of a point list that gives no points.
#include "ScriptingTestSupport.h"

#include "scripting/lua-bindings/auto/lua_ly_auto.hpp"
#include "scripting/lua-bindings/auto/physics/lua_ly_auto.hpp"
#include "scripting/lua-bindings/manual/lua_lyra_physics_manual.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace lyra::test {
namespace {

// Runs a second stack, physics with its state S, beside the one of the base fixture. Its
// registrars are narrowed to three, so what the tests find in S comes from the stack itself and
// those three.
class PhysicsBindingsTest : public ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        // The loop works by reference and so clears the shared registrar table itself. This and
        // the three settings below come before create, so that the new stack is built with them.
        for (auto& entry : luaRegistrars()) {
            entry.registrar = nullptr;
        }
        setLuaRegistrar("register_all_lyra", register_all_lyra);
        setLuaRegistrar("register_all_lyra_physics", register_all_lyra_physics);
        setLuaRegistrar("register_all_lyra_physics_manual", register_all_lyra_physics_manual);
        physics = LuaStack::create();
        // Paired with the release in TearDown, this keeps the stack alive for the whole test.
        physics->retain();
        S = physics->getState();
    }

    void TearDown() override
    {
        physics->release();
        ScriptHostTest::TearDown();
    }

    // Collects the C functions stored in a class's metatable, which the registry keeps under the
    // Lua type name. An unknown type yields an empty set, so a class that was not registered shows
    // up as a mismatch in the caller.
    std::set<std::string> functionNames(const std::string& luaType)
    {
        std::set<std::string> names;
        lua_pushstring(S, luaType.c_str());
        lua_rawget(S, LUA_REGISTRYINDEX);
        if (lua_istable(S, -1)) {
            lua_pushnil(S);
            while (lua_next(S, -2) != 0) {
                // The key's type is tested first because lua_tostring turns a number key into a
                // string in place, which would confuse the next lua_next.
                if (lua_type(S, -2) == LUA_TSTRING && lua_iscfunction(S, -1)) {
                    const std::string key = lua_tostring(S, -2);
                    // Metamethods such as __index and keys starting with a dot are not part of the
                    // listing, so they are left out.
                    if (key.rfind("__", 0) != 0 && key[0] != '.') {
                        names.insert(key);
                    }
                }
                // Drops the value but leaves the key, from which lua_next continues.
                lua_pop(S, 1);
            }
        }
        lua_pop(S, 1);
        return names;
    }

    std::string captured(const std::string& code)
    {
        testing::internal::CaptureStdout();
        physics->executeString(code.c_str());
        return testing::internal::GetCapturedStdout();
    }

    LuaStack* physics = nullptr;
    lua_State* S = nullptr;
};

TEST_F(PhysicsBindingsTest, ThirtyClassesWithTheirFunctionsAndTheHandWrittenOnes)
{
    // Functions that the listing file does not name. They are merged into the listed ones before
    // comparing, and since whole sets are compared, a surplus function fails just as a missing one
    // does.
    const std::map<std::string, std::set<std::string>> added = {
        {"ly.PhysicsBody", {"getJoints", "createPolygon", "createEdgeChain", "createEdgePolygon"}},
        {"ly.PhysicsShape", {"recenterPoints", "getPolyonCenter"}},
        {"ly.PhysicsShapeBox", {"getPoints"}},
        {"ly.PhysicsShapeEdgeBox", {"getPoints"}},
        {"ly.PhysicsShapePolygon", {"getPoints", "create", "calculateArea", "calculateMoment"}},
        {"ly.PhysicsShapeEdgePolygon", {"getPoints", "create"}},
        {"ly.PhysicsShapeEdgeChain", {"getPoints", "create"}},
        {"ly.PhysicsWorld", {"getScene", "queryPoint", "queryRect", "rayCast"}},
        {"ly.EventListenerPhysicsContact", {"registerScriptHandler"}},
    };
    std::ifstream in(LYRA_PHYSICS_BINDING_TABLES);
    int classes = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            // A comment line that mentions Waiting must also say none: "# Waiting: none" passes,
            // while "# Waiting: getJoints" fails.
            EXPECT_TRUE(line.find("Waiting") == std::string::npos || line.find("none") != std::string::npos)
                << line;
            continue;
        }
        std::istringstream words(line);
        std::string luaType;
        std::string base;
        // The base is read only to step over the second word, so that the function names start at
        // the third.
        words >> luaType >> base;
        std::set<std::string> functions;
        for (std::string name; words >> name;) {
            functions.insert(name);
        }
        auto extra = added.find(luaType);
        if (extra != added.end()) {
            functions.insert(extra->second.begin(), extra->second.end());
        }
        EXPECT_EQ(functionNames(luaType), functions) << luaType;
        ++classes;
    }
    // Also catches a listing that could not be opened, since the loop would then run zero times
    // and leave 0.
    EXPECT_EQ(classes, 30);
    EXPECT_EQ(physics->executeString("return ly.PhysicsWorld.DEBUGDRAW_ALL == 7 and "
                                     "ly.PhysicsWorld.DEBUGDRAW_CONTACT == 4 and PHYSICS_INFINITY == math.huge"),
              1);
}

// A point list that is no list is refused as any call no form takes, in one line naming the
// function and its forms; an empty one reaches the factory, which says why it makes nothing.
// Neither names a native source file.
TEST_F(PhysicsBindingsTest, PointListsThatGiveNoPointsAreToldOnceInTheScriptsTerms)
{
    const struct
    {
        const char* code;
        const char* told;
        int results;
    } cases[] = {
        {"return ly.PhysicsBody:createPolygon({{x = 0, y = 0}, 5})", "ly.PhysicsBody:createPolygon takes ", 0},
        {"return ly.PhysicsBody:createEdgePolygon(3)", "ly.PhysicsBody:createEdgePolygon takes ", 0},
        {"return ly.PhysicsShapePolygon:calculateMoment(1, 5)", "ly.PhysicsShapePolygon:calculateMoment takes ", 0},
        {"return ly.PhysicsBody:createEdgeChain({})", "PhysicsBody::createEdgeChain: refused 0 points", 1},
        {"return ly.PhysicsShapePolygon:create({})", "PhysicsShapePolygon::create: refused 0 points", 1},
        {"return ly.PhysicsShapeEdgePolygon:create({})", "PhysicsShapeEdgePolygon::create: refused 0 points", 1},
    };
    for (const auto& c : cases) {
        // select('#', ...) counts returned values, which separates a call that returns nothing (0)
        // from one that returns a single nil (1). Reading the result directly would give nil in
        // both cases.
        const std::string log = captured(std::string("result = select('#', (function() ") + c.code + " end)())");
        EXPECT_NE(log.find(c.told), std::string::npos) << c.code << "\n" << log;
        // Exactly one newline means the report is neither repeated nor followed by a second
        // message.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.code << ": one line\n" << log;
        EXPECT_EQ(log.find("Invalid Native Object"), std::string::npos) << c.code;
        EXPECT_EQ(log.find("lua_lyra_physics_manual"), std::string::npos) << c.code;
        lua_getglobal(S, "result");
        EXPECT_EQ(lua_tonumber(S, -1), c.results) << c.code;
        lua_pop(S, 1);
    }
    // The counterpart: three proper points log nothing, so the reports above depend on the bad
    // lists and not on the call itself.
    EXPECT_EQ(captured("ly.PhysicsBody:createPolygon({{x = 0, y = 0}, {x = 10, y = 0}, {x = 0, y = 10}})"), "");
}

} // namespace
} // namespace lyra::test
