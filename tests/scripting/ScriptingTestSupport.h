// Shared pieces of the script host tests: a small class tree registered with tolua++ the way
// the generated bindings register theirs, a script engine that hands the engine's calls to
// a LuaStack, and a fixture that makes a fresh stack with the test classes.
#pragma once

#include <gtest/gtest.h>

#include "base/AutoreleasePool.h"
#include "base/Ref.h"
#include "base/ScriptSupport.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaRegistrars.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <cstddef>
#include <new>
#include <string>
#include <typeinfo>

namespace lyra::test {

// The tree ly.Ref ← ly.Node ← ly.Sprite of the tests. Objects are made in one fixed slot, so
// a new object after the death of the last one gets the same address for certain (the
// allocator, and ASan's quarantine even more so, would not promise that).
class TestRef : public Ref
{
public:
    explicit TestRef(int tag = 0) : tag(tag) {}
    int tag;
};

class TestNode : public TestRef
{
public:
    explicit TestNode(int tag = 0) : TestRef(tag) {}
};

class TestSprite : public TestNode
{
public:
    explicit TestSprite(int tag = 0) : TestNode(tag) {}

    static void* operator new(std::size_t size)
    {
        if (slotUsed || size > sizeof(slot)) {
            return ::operator new(size);
        }
        slotUsed = true;
        return slot;
    }
    static void operator delete(void* p)
    {
        if (p == static_cast<void*>(slot)) {
            slotUsed = false;
        } else {
            ::operator delete(p);
        }
    }

    alignas(std::max_align_t) static inline unsigned char slot[256];
    static inline bool slotUsed = false;
};

// Derives from the registered tree but has no Lua type of its own.
class UnregisteredNode : public TestNode
{
};

// Raises an engine assertion with the given message, then carries on.
void assertFromNative(const char* message);

// nativeAssert(message): an engine assertion raised by native code, then "carried on".
int lua_nativeAssert(lua_State* L);
// nativeThrow(): a binding that fails with a C++ exception.
int lua_nativeThrow(lua_State* L);

// The global's value as text (tostring), or "<nil>".
std::string globalText(lua_State* L, const char* name);

// ly.Node:getTag() — "invalid 'self' in function 'getTag'" for a dead object.
int lua_TestNode_getTag(lua_State* L);

// The test registrar in the place of the core module: opens tolua++ and registers module
// "ly" with the three classes, plus the globals nativeAssert(message) and nativeThrow().
int registerTestClasses(lua_State* L);

// The installed script engine of the tests: everything the engine says goes to the stack.
class StackEngine : public ScriptEngineProtocol
{
public:
    explicit StackEngine(LuaStack* stack) : _stack(stack) { _stack->retain(); }
    ~StackEngine() override { _stack->release(); }

    ScriptType getScriptType() override { return kScriptTypeLUA; }
    void removeScriptObjectByObject(Ref* object) override { _stack->removeScriptObjectByObject(object); }
    void removeScriptHandler(int handler) override { _stack->removeScriptHandler(handler); }
    int reallocateScriptHandler(int handler) override { return _stack->reallocateScriptHandler(handler); }
    int executeString(const char* codes) override { return _stack->executeString(codes); }
    int executeScriptFile(const char* filename) override { return _stack->executeScriptFile(filename); }
    int executeGlobalFunction(const char* name) override { return _stack->executeGlobalFunction(name); }
    int sendEvent(ScriptEvent*) override { return 0; }
    bool handleAssert(const char* msg) override { return _stack->handleAssert(msg); }
    bool parseConfig(ConfigType, const std::string&) override { return false; }

private:
    LuaStack* _stack;
};

// A fresh stack with the test classes in the core module's slot, installed behind the engine
// interface; the registrar table is restored and the engine removed afterwards.
class ScriptHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedRegistrars = luaRegistrars();
        for (auto& entry : luaRegistrars()) {
            entry.registrar = nullptr;
        }
        setLuaRegistrar("register_all_lyra", registerTestClasses);
        stack = LuaStack::create();
        stack->retain();
        L = stack->getState();
        ScriptEngineManager::getInstance()->setScriptEngine(new StackEngine(stack));
    }

    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        stack->release();
        luaRegistrars() = savedRegistrars;
    }

    // Runs a chunk and returns its result as executeString gives it.
    int run(const std::string& code) { return stack->executeString(code.c_str()); }

    std::string global(const char* name) { return globalText(L, name); }

    LuaRegistrarTable savedRegistrars{};
    LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};

} // namespace lyra::test
