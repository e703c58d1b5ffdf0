#include "base/ScriptSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/Log.h"
#include "base/Macros.h"
#include "base/Scheduler.h"

namespace lyra {

namespace {

// Copies at most size - 1 bytes and always terminates; a null source gives an empty text.
void copyText(char (&dst)[CommonScriptRecord::kTextBufferSize], const char* src)
{
    std::memset(dst, 0, sizeof(dst));
    if (src) {
        std::strncpy(dst, src, sizeof(dst) - 1);
    }
}

int sendNodeEvent(ScriptEngineProtocol* engine, Node* node, int action)
{
    BasicScriptRecord record(node, &action);
    ScriptEvent event(NODE_EVENT, &record);
    return engine->sendEvent(&event);
}

} // namespace

CommonScriptRecord::CommonScriptRecord(int inHandlerId, const char* inEventName, Ref* inEventSource,
                                       const char* inEventSourceClassName)
    : handlerId(inHandlerId), eventSource(inEventSource)
{
    copyText(eventName, inEventName);
    copyText(eventSourceClassName, inEventSourceClassName);
}

ScriptEngineManager* ScriptEngineManager::s_pSharedScriptEngineManager = nullptr;

ScriptEngineManager* ScriptEngineManager::getInstance()
{
    if (!s_pSharedScriptEngineManager) {
        s_pSharedScriptEngineManager = new ScriptEngineManager();
    }
    return s_pSharedScriptEngineManager;
}

ScriptEngineManager* ScriptEngineManager::getInstanceIfExists()
{
    return s_pSharedScriptEngineManager;
}

void ScriptEngineManager::destroyInstance()
{
    delete s_pSharedScriptEngineManager;
    s_pSharedScriptEngineManager = nullptr;
}

ScriptEngineManager::~ScriptEngineManager()
{
    // Objects released while the engine goes down look the engine up again, so it is
    // forgotten before it is deleted.
    ScriptEngineProtocol* engine = _scriptEngine;
    _scriptEngine = nullptr;
    delete engine;
}

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* scriptEngine)
{
    if (scriptEngine == _scriptEngine) {
        return;
    }
    ScriptEngineProtocol* old = _scriptEngine;
    _scriptEngine = scriptEngine;
    delete old;
}

int ScriptEngineManager::sendNodeEventToLua(Node* node, int action)
{
    ScriptEngineProtocol* engine = getInstance()->getScriptEngine();
    if (!engine) {
        return 0;
    }
    return sendNodeEvent(engine, node, action);
}

bool ScriptEngineManager::sendNodeEventToJS(Node* node, int action)
{
    ScriptEngineProtocol* engine = getInstance()->getScriptEngine();
    if (!engine) {
        return false;
    }
    if (engine->isCalledFromScript()) {
        engine->setCalledFromScript(false);
        return false;
    }
    return sendNodeEvent(engine, node, action) != 0;
}

bool ScriptEngineManager::sendNodeEventToJSExtended(Node* node, int action)
{
    ScriptEngineProtocol* engine = getInstance()->getScriptEngine();
    if (!engine || engine->isCalledFromScript()) {
        return false;
    }
    return sendNodeEvent(engine, node, action) != 0;
}

namespace {
// The thread that ran the engine's static initialisation: the process's main thread. Script
// engines live on it, and an assertion offered from a worker could raise a script error on
// the main thread's script state from the wrong thread.
const std::thread::id s_mainThread = std::this_thread::get_id();

bool onMainThread()
{
    // Before this file's initialisation has run the id is still empty: that can only be
    // static initialisation, which runs on the main thread.
    return s_mainThread == std::thread::id() || std::this_thread::get_id() == s_mainThread;
}
} // namespace

bool ly_assert_script_compatible(const char* message)
{
    if (!onMainThread()) {
        return false;
    }
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    return engine && engine->handleAssert(message);
}

void refuseCall(const char* message)
{
    if (!message || message[0] == '\0') {
        return;
    }
    log("%s", message);
    if (!onMainThread()) {
        return;
    }
    ScriptEngineManager* manager = ScriptEngineManager::getInstanceIfExists();
    if (ScriptEngineProtocol* engine = manager ? manager->getScriptEngine() : nullptr) {
        engine->tellRefusal(message);
    }
}

void forgetScriptValueOf(void* object, const char* luaType)
{
    if (object == nullptr || luaType == nullptr || !onMainThread()) {
        return;
    }
    ScriptEngineManager* manager = ScriptEngineManager::getInstanceIfExists();
    if (ScriptEngineProtocol* engine = manager ? manager->getScriptEngine() : nullptr) {
        engine->removeScriptObjectOfPlainObject(object, luaType);
    }
}

bool acceptPositiveFinite(const char* setter, double value)
{
    if (std::isfinite(value) && value > 0.0) {
        return true;
    }
    // NaN is shown without the sign the C library may or may not print for it.
    char shown[32];
    if (std::isnan(value)) {
        std::snprintf(shown, sizeof shown, "nan");
    } else {
        std::snprintf(shown, sizeof shown, "%g", value);
    }
    refuseCall(std::string(setter) + ": refused " + shown +
               ", which is not a positive finite number; the old value is kept");
    return false;
}

ScriptHandlerEntry::ScriptHandlerEntry(int handler) : _handler(handler)
{
    static int32_t newEntryId = 0;
    _entryId = ++newEntryId;
}

ScriptHandlerEntry::~ScriptHandlerEntry()
{
    if (_handler != 0) {
        ScriptEngineManager* manager = ScriptEngineManager::getInstanceIfExists();
        ScriptEngineProtocol* engine = manager ? manager->getScriptEngine() : nullptr;
        if (engine) {
            engine->removeScriptHandler(_handler);
        }
        _handler = 0;
    }
}

SchedulerScriptHandlerEntry::SchedulerScriptHandlerEntry(int handler)
    : ScriptHandlerEntry(handler), _timer(nullptr), _paused(false), _markedForDeletion(false)
{
}

SchedulerScriptHandlerEntry* SchedulerScriptHandlerEntry::create(int handler, float interval, bool paused)
{
    auto* entry = new SchedulerScriptHandlerEntry(handler);
    entry->init(interval, paused);
    entry->autorelease();
    return entry;
}

bool SchedulerScriptHandlerEntry::init(float interval, bool paused)
{
    _timer = new TimerScriptHandler();
    _timer->initWithScriptHandler(_handler, interval);
    _paused = paused;
    return true;
}

SchedulerScriptHandlerEntry::~SchedulerScriptHandlerEntry()
{
    LY_SAFE_RELEASE(_timer);
}

} // namespace lyra
