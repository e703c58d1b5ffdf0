// Shared pieces of the Lua engine and handler registry tests: the engine's own classes
// (layers among them) registered with tolua++ the way the core bindings will register them,
// stand-ins for the classes later bindings bring (menu items, controls, table views,
// armatures), and a
// fixture that starts the real LuaEngine on a scratch bundle holding the compatibility
// scripts, installs it, and drops it afterwards.
#pragma once

#include "ScriptingTestSupport.h"

#include "2d/Layer.h"
#include "2d/Node.h"
#include "base/AutoreleasePool.h"
#include "base/Event.h"
#include "base/EventAcceleration.h"
#include "base/EventCustom.h"
#include "base/EventKeyboard.h"
#include "base/EventMouse.h"
#include "base/EventTouch.h"
#include "base/Ref.h"
#include "base/ScriptSupport.h"
#include "base/Touch.h"
#include "platform/FileFixtures.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaRegistrars.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <string>
#include <typeinfo>
#include <vector>

namespace lyra::test {

// Stand-ins for engine classes that later modules build; each is a node, as the real ones
// are, and is registered under the real class's Lua type. TestLayer is a plain node that
// pushes as "ly.Layer" without taking any input.
class TestMenuItem : public Node
{
};
class TestLayer : public Node
{
};
class TestControl : public Node
{
};
class TestTableView : public Node
{
};
class TestTableViewCell : public Node
{
};
class TestArmature : public Node
{
};
class TestBone : public Node
{
};
class TestCallFunc : public Ref
{
};
// A Ref whose class has no Lua type: pushes fall back to the type name given.
class UnregisteredRef : public Ref
{
};

namespace engine_test_detail {

inline int lua_Node_getTag(lua_State* L)
{
    auto* node = static_cast<Node*>(tolua_tousertype(L, 1, nullptr));
    lua_pushinteger(L, node ? node->getTag() : -1);
    return 1;
}

inline int lua_Touch_getId(lua_State* L)
{
    auto* touch = static_cast<Touch*>(tolua_tousertype(L, 1, nullptr));
    lua_pushinteger(L, touch ? touch->getID() : -1);
    return 1;
}

inline int lua_EventCustom_getEventName(lua_State* L)
{
    auto* event = static_cast<EventCustom*>(tolua_tousertype(L, 1, nullptr));
    lua_pushstring(L, event ? event->getEventName().c_str() : "");
    return 1;
}

// engineIsSet(): whether LuaEngine::getInstance would hand out the engine being built.
inline int lua_engineIsSet(lua_State* L)
{
    lua_pushboolean(L, LuaEngine::getInstanceIfExists() != nullptr);
    return 1;
}

template <class T> void mapType(const char* luaType, const char* shortName)
{
    g_luaType[typeid(T).name()] = luaType;
    g_typeCast[shortName] = luaType;
}

} // namespace engine_test_detail

// The registrar in the core module's slot: module "ly" with the engine's classes used here,
// module "lys" with the armature classes, and the test globals.
inline int registerEngineTestClasses(lua_State* L)
{
    using namespace engine_test_detail;
    tolua_open(L);
    const char* types[] = {"ly.Ref",           "ly.Node",
                           "ly.MenuItem",      "ly.Layer",
                           "ly.Control",       "ly.ScrollView",
                           "ly.TableView",     "ly.TableViewCell",
                           "ly.Touch",         "ly.Event",
                           "ly.EventCustom",   "ly.EventTouch",
                           "ly.EventKeyboard", "ly.EventAcceleration",
                           "ly.EventMouse",    "lys.Armature",
                           "lys.Bone"};
    for (const char* type : types) {
        tolua_usertype(L, type);
    }
    tolua_module(L, "ly", 0);
    tolua_beginmodule(L, "ly");
    tolua_cclass(L, "Ref", "ly.Ref", "", nullptr);
    tolua_cclass(L, "Node", "ly.Node", "ly.Ref", nullptr);
    tolua_beginmodule(L, "Node");
    tolua_function(L, "getTag", lua_Node_getTag);
    tolua_endmodule(L);
    tolua_cclass(L, "MenuItem", "ly.MenuItem", "ly.Node", nullptr);
    tolua_cclass(L, "Layer", "ly.Layer", "ly.Node", nullptr);
    tolua_cclass(L, "Control", "ly.Control", "ly.Layer", nullptr);
    tolua_cclass(L, "ScrollView", "ly.ScrollView", "ly.Layer", nullptr);
    tolua_cclass(L, "TableView", "ly.TableView", "ly.ScrollView", nullptr);
    tolua_cclass(L, "TableViewCell", "ly.TableViewCell", "ly.Node", nullptr);
    tolua_cclass(L, "Touch", "ly.Touch", "ly.Ref", nullptr);
    tolua_beginmodule(L, "Touch");
    tolua_function(L, "getId", lua_Touch_getId);
    tolua_endmodule(L);
    tolua_cclass(L, "Event", "ly.Event", "ly.Ref", nullptr);
    tolua_cclass(L, "EventCustom", "ly.EventCustom", "ly.Event", nullptr);
    tolua_beginmodule(L, "EventCustom");
    tolua_function(L, "getEventName", lua_EventCustom_getEventName);
    tolua_endmodule(L);
    tolua_cclass(L, "EventTouch", "ly.EventTouch", "ly.Event", nullptr);
    tolua_cclass(L, "EventKeyboard", "ly.EventKeyboard", "ly.Event", nullptr);
    tolua_cclass(L, "EventAcceleration", "ly.EventAcceleration", "ly.Event", nullptr);
    tolua_cclass(L, "EventMouse", "ly.EventMouse", "ly.Event", nullptr);
    tolua_endmodule(L);

    tolua_module(L, "lys", 0);
    tolua_beginmodule(L, "lys");
    tolua_cclass(L, "Armature", "lys.Armature", "ly.Node", nullptr);
    tolua_cclass(L, "Bone", "lys.Bone", "ly.Node", nullptr);
    tolua_endmodule(L);

    mapType<Ref>("ly.Ref", "Ref");
    mapType<Node>("ly.Node", "Node");
    mapType<TestMenuItem>("ly.MenuItem", "MenuItem");
    mapType<Layer>("ly.Layer", "Layer");
    mapType<TestLayer>("ly.Layer", "Layer");
    mapType<TestControl>("ly.Control", "Control");
    mapType<TestTableView>("ly.TableView", "TableView");
    mapType<TestTableViewCell>("ly.TableViewCell", "TableViewCell");
    mapType<Touch>("ly.Touch", "Touch");
    mapType<Event>("ly.Event", "Event");
    mapType<EventCustom>("ly.EventCustom", "EventCustom");
    mapType<EventTouch>("ly.EventTouch", "EventTouch");
    mapType<EventKeyboard>("ly.EventKeyboard", "EventKeyboard");
    mapType<EventAcceleration>("ly.EventAcceleration", "EventAcceleration");
    mapType<EventMouse>("ly.EventMouse", "EventMouse");
    mapType<TestArmature>("lys.Armature", "Armature");
    mapType<TestBone>("lys.Bone", "Bone");

    lua_register(L, "nativeAssert", lua_nativeAssert);
    lua_register(L, "nativeThrow", lua_nativeThrow);
    lua_register(L, "engineIsSet", lua_engineIsSet);
    return 1;
}

// The compatibility scripts the engine requires at start-up; each notes that it ran and
// whether the engine could already be found.
inline void writeCompatibilityScripts(const std::string& bundle)
{
    const char* names[] = {"DeprecatedEnum", "DeprecatedClass", "Deprecated"};
    for (const char* name : names) {
        writeFile(bundle + "/ly/" + name + ".lua", std::string("compat = compat or {}\n"
                                                               "compat[#compat + 1] = '") +
                                                       name + "'\ncompatSawEngine = engineIsSet()\n");
    }
}

// A fresh Lua engine on a scratch bundle, installed in the script engine manager, with an
// autorelease pool of its own and "__G__TRACKBACK__" recording every Lua error in "errors".
class LuaEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedRegistrars = luaRegistrars();
        for (auto& entry : luaRegistrars()) {
            entry.registrar = nullptr;
        }
        setLuaRegistrar("register_all_lyra", registerEngineTestClasses);
        writeCompatibilityScripts(dirs.bundle);
        pool = new AutoreleasePool("lua engine tests");
        engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        stack = engine->getStack();
        L = stack->getState();
        run("errors = {}\n"
            "function __G__TRACKBACK__(message) errors[#errors + 1] = tostring(message) end\n");
    }

    void TearDown() override
    {
        // Objects go while the engine is still installed, so their Lua values and bindings
        // go with them, whether they ever reached Lua or not: a binding left now belongs to
        // an object that is gone, which a new object at its address would inherit.
        delete pool;
        pool = nullptr;
        ScriptHandlerMgr* mgr = ScriptHandlerMgr::getInstance();
        EXPECT_TRUE(mgr->getObjectHandlers().empty()) << "bindings outlived their objects";
        while (!mgr->getObjectHandlers().empty()) {
            mgr->removeObjectAllHandlers(mgr->getObjectHandlers().begin()->first);
        }
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        EXPECT_EQ(LuaEngine::getInstanceIfExists(), nullptr);
        luaRegistrars() = savedRegistrars;
    }

    int run(const std::string& code) { return engine->executeString(code.c_str()); }

    std::string global(const char* name) { return globalText(L, name); }

    // Evaluates a Lua expression and returns it as text (tostring).
    std::string eval(const std::string& expression)
    {
        run("__value = tostring(" + expression + ")");
        return global("__value");
    }

    // Makes the object a Lua global (giving it its Lua identity).
    void expose(const char* name, Ref* object, const char* type)
    {
        stack->pushObject(object, type);
        lua_setglobal(L, name);
    }

    // Stores the Lua function the expression evaluates to under a new handler id.
    int refFunction(const std::string& expression)
    {
        if (luaL_loadstring(L, ("return " + expression).c_str()) != 0) {
            lua_pop(L, 1);
            return 0;
        }
        lua_call(L, 0, 1);
        int handler = toluafix_ref_function(L, -1, 0);
        lua_pop(L, 1);
        return handler;
    }

    bool hasFunction(int handler)
    {
        bool found = stack->pushFunctionByHandler(handler);
        if (found) {
            lua_pop(L, 1);
        }
        return found;
    }

    std::vector<std::string> errors()
    {
        std::vector<std::string> all;
        lua_getglobal(L, "errors");
        for (int i = 1; lua_istable(L, -1); ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            all.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return all;
    }

    DeviceDirs dirs;
    LuaRegistrarTable savedRegistrars{};
    AutoreleasePool* pool = nullptr;
    LuaEngine* engine = nullptr;
    LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};

} // namespace lyra::test
