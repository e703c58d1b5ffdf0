// The game host: one object, made at start-up and kept until the process ends, that runs
// the native side of the game loop. Every 0.1 s of scheduler time (on whichever director
// runs: the host outlives a director the game restarts) it lets the game-server
// connection do its work and then hands every queued host event to the scripts. It owns the
// connection, the script key/value store and the resource manager, gives the host the Lua
// engine, listens to four custom events (of whichever director runs, as the loop) and
// appends texts to "error.log".
//
// Everything runs on the main thread; AddEvent alone may be called from any thread.
#pragma once

#include "base/EventDispatcher.h"
#include "base/Ref.h"
#include "base/Scheduler.h"
#include "util/Singleton.h"

#include "BaseLib/ThreadSafeBlockQueue.h"

#include <memory>
#include <vector>

namespace lyra {
class EventCustom;
class LuaEngine;
} // namespace lyra

class CGameData;
class CNetWork;
class CResourceManager;

struct ClientEvent
{
    int type;
    int value;
};

class Global : public Singleton<Global>, public lyra::Ref
{
public:
    static constexpr float kLoopInterval = 0.1f;
    static constexpr size_t kErrorLogLineLimit = 20480;
    static constexpr size_t kScriptNameLimit = 1024;

    // Event types with a meaning of their own.
    static constexpr int kEventAskExit = 100;
    static constexpr int kEventNewApp = 101;

    Global();
    ~Global() override;

    void MainLoop(float dt);
    void AddEvent(int type, int value);
    void DequeueEvent(ClientEvent* event);
    void RunLua(const char* name);

    lyra::LuaEngine* GetLuaEngine();
    CNetWork* GetNetWork();
    CGameData* GetGameData();
    CResourceManager* GetResourceManager() { return m_resourceManager; }

    void WriteErrorLog(const char* text);

    void WriteLuaCallStack(lyra::Ref* event);
    void SetReleasePercent(lyra::Ref* event);
    void AppConnect(lyra::Ref* event);
    void AskExit(lyra::Ref* event);

    // The event being delivered by the game loop; null between deliveries.
    ClientEvent* GetCurrentEvent() const { return m_currentEvent; }

private:
    CGameData* m_gameData = nullptr;
    lyra::LuaEngine* m_luaEngine = nullptr;
    CNetWork* m_netWork = nullptr;
    VTBaseLib::ThreadSafeBlockQueue<ClientEvent*> m_eventQueue;
    ClientEvent* m_currentEvent = nullptr;
    CResourceManager* m_resourceManager = nullptr;
    std::vector<std::unique_ptr<lyra::MainThreadCustomListener>> m_listeners;
    lyra::MainThreadUpdate m_loop;
};

// The one Global, made on the first call.
Global* sGlobal();
