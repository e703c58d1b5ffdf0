#include "game/Global.h"

#include "game/CGameData.h"
#include "game/CResourceManager.h"
#include "game/Interface/CCrossPlatform.h"
#include "network/CNetWork.h"
#include "util/CallLuaFun.h"

#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/RegularFile.h"
#include "base/Scheduler.h"
#include "base/ScriptSupport.h"
#include "platform/AppendLog.h"
#include "platform/FileUtils.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace lyra;

Global* sGlobal()
{
    if (!Global::getSingletonPtr()) {
        Global::setSingletonPtr(new Global());
    }
    return Global::getSingletonPtr();
}

Global::Global() : m_loop(kLoopInterval, [this](float dt) { MainLoop(dt); })
{
    m_loop.start();
    m_resourceManager = new CResourceManager();
    // They follow the running director, as the loop does: a restarted director's scripts
    // still ask to exit through the same event.
    m_listeners.push_back(std::make_unique<MainThreadCustomListener>(
        "write_lua_callstack", [this](EventCustom* event) { WriteLuaCallStack(event); }));
    m_listeners.push_back(std::make_unique<MainThreadCustomListener>(
        "set_release_percent", [this](EventCustom* event) { SetReleasePercent(event); }));
    m_listeners.push_back(
        std::make_unique<MainThreadCustomListener>("app_connect", [this](EventCustom* event) { AppConnect(event); }));
    m_listeners.push_back(
        std::make_unique<MainThreadCustomListener>("app_ask_exit", [this](EventCustom* event) { AskExit(event); }));
}

Global::~Global()
{
    // The tick and the listeners point at this object: they go first, so that nothing can
    // reach it while it is taken apart (also when it is deleted before the frame loop ends).
    m_loop.stop();
    std::vector<std::unique_ptr<MainThreadCustomListener>> listeners;
    listeners.swap(m_listeners);
    listeners.clear();

    CGameData* gameData = m_gameData;
    m_gameData = nullptr;
    delete gameData;

    // Take every queued event out before deleting any.
    std::vector<ClientEvent*> pending;
    ClientEvent* event = nullptr;
    while (m_eventQueue.Dequeue(event, 0) == 0) {
        pending.push_back(event);
    }
    for (ClientEvent* e : pending) {
        delete e;
    }

    CNetWork* netWork = m_netWork;
    m_netWork = nullptr;
    delete netWork;

    CResourceManager* resourceManager = m_resourceManager;
    m_resourceManager = nullptr;
    if (resourceManager) {
        resourceManager->release();
    }
}

void Global::MainLoop(float)
{
    sGlobal()->GetNetWork()->Update();
    ClientEvent* event = nullptr;
    while (m_eventQueue.Dequeue(event, 0) == 0) {
        m_currentEvent = event;
        DequeueEvent(event);
        delete event;
        m_currentEvent = nullptr;
    }
}

void Global::AddEvent(int type, int value)
{
    m_eventQueue.Enqueue(new ClientEvent{type, value});
}

void Global::DequeueEvent(ClientEvent* event)
{
    if (!event) {
        return;
    }
    switch (event->type) {
    case kEventAskExit:
        CallLuaFun("create_exit_dialog", LUA_RETURN_NONE);
        return;
    case kEventNewApp:
        CallLuaFun("login_1_new_app", LUA_RETURN_NONE);
        return;
    case 10000:
    case 10002:
    case 11000:
    case 11001:
    case 11002:
    case 12000:
        return;
    default:
        break;
    }
    LuaStack* stack = GetLuaEngine()->getStack();
    lua_State* L = stack->getState();
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "DequeueEvent");
    // A missing function stays silent.
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_pushinteger(L, event->type);
    // An error in the scripts' event handler is reported like any other script error (to
    // "__G__TRACKBACK__" and a watching tool), not swallowed; and an event handler that
    // makes the host deliver again nests no deeper than any engine call.
    stack->hostCall(top + 1, 1, 1, true);
    // The result (unused) or the error value goes.
    lua_settop(L, top);
}

void Global::RunLua(const char* name)
{
    if (!name) {
        return;
    }
    char path[kScriptNameLimit] = {};
    // A longer name is cut to the buffer.
    std::snprintf(path, sizeof path, "%s.lua", name);
    GetLuaEngine()->executeScriptFile(path);
}

LuaEngine* Global::GetLuaEngine()
{
    if (!m_luaEngine) {
        m_luaEngine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(m_luaEngine);
    }
    return m_luaEngine;
}

CNetWork* Global::GetNetWork()
{
    if (!m_netWork) {
        m_netWork = new CNetWork();
    }
    return m_netWork;
}

CGameData* Global::GetGameData()
{
    if (!m_gameData) {
        m_gameData = new CGameData();
    }
    return m_gameData;
}

void Global::WriteErrorLog(const char* text)
{
    if (!text) {
        return;
    }
    const std::string path = FileUtils::getInstance()->getWritablePath() + "error.log";
    // A longer text is cut to the line buffer (the limit, less its terminating zero), and
    // says so.
    lyra::append_log::append(path, std::string(text) + " \n", kErrorLogLineLimit - 1);
}

void Global::WriteLuaCallStack(Ref*)
{
    // A bundle need not define the hook: a refusal then says no more than its own lines.
    LuaFunReturnValue result = CallLuaFunIfDefined("_G_GET_CALLSTACK", LUA_RETURN_STRING);
    if (result.s) {
        WriteErrorLog(result.s->c_str());
        delete result.s;
    }
}

void Global::SetReleasePercent(Ref*)
{
    CCrossPlatform::SetReleasePercent();
}

void Global::AppConnect(Ref*) {}

void Global::AskExit(Ref*)
{
    AddEvent(kEventAskExit, 0);
}
