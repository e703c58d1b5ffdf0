// A script engine that records what the engine tells it, for tests of the script interface
// and of everything that reports to the scripts. Install it with
// ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(...)); the manager
// owns it from then on, so the test keeps its observations in a FakeScriptLog it owns.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/ScriptSupport.h"

namespace lyra::test {

// What a sendEvent call carried, copied out while the record was still valid.
struct SentEvent
{
    ScriptEventType type;
    void* nativeObject = nullptr;
    int nodeAction = -1;
    int handler = 0;
    float elapse = 0.0f;
};

struct FakeScriptLog
{
    std::vector<Ref*> removedObjects;
    std::vector<Ref*> handlerDrops;
    std::vector<int> removedHandlers;
    std::vector<std::string> offeredAsserts;
    // Every parseConfig call: the configuration type and its text.
    std::vector<std::pair<int, std::string>> configs;
    std::vector<SentEvent> events;
    int destroyed = 0;

    // Whether an assertion offered to the engine so far contains the text.
    bool offered(const std::string& text) const
    {
        for (const std::string& message : offeredAsserts) {
            if (message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

class FakeScriptEngine : public ScriptEngineProtocol
{
public:
    explicit FakeScriptEngine(FakeScriptLog* log, ScriptType type = kScriptTypeLUA) : _log(log), _type(type)
    {
    }
    ~FakeScriptEngine() override { _log->destroyed++; }

    // Whether handleAssert takes the message; false by default.
    bool takesAsserts = false;
    // What sendEvent answers.
    int eventResult = 1;
    bool calledFromScript = false;

    ScriptType getScriptType() override { return _type; }
    void removeScriptObjectByObject(Ref* object) override { _log->removedObjects.push_back(object); }
    void removeScriptHandlersOfObject(Ref* object) override { _log->handlerDrops.push_back(object); }
    void removeScriptHandler(int handler) override { _log->removedHandlers.push_back(handler); }
    int reallocateScriptHandler(int handler) override { return -1; }
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }
    int sendEvent(ScriptEvent* event) override
    {
        SentEvent sent{event->type};
        if (event->type == NODE_EVENT) {
            auto* record = static_cast<BasicScriptRecord*>(event->data);
            sent.nativeObject = record->nativeObject;
            sent.nodeAction = *static_cast<int*>(record->value);
        } else if (event->type == CONTROL_EVENT) {
            // The control and the whole event mask.
            auto* record = static_cast<BasicScriptRecord*>(event->data);
            sent.nativeObject = record->nativeObject;
            sent.nodeAction = record->value ? *static_cast<int*>(record->value) : -1;
        } else if (event->type == SCHEDULE_EVENT) {
            auto* record = static_cast<ScheduleScriptRecord*>(event->data);
            sent.handler = record->handler;
            sent.elapse = record->elapse;
            sent.nativeObject = record->node;
        }
        _log->events.push_back(sent);
        return eventResult;
    }
    bool handleAssert(const char* msg) override
    {
        _log->offeredAsserts.emplace_back(msg ? msg : "<null>");
        return takesAsserts;
    }
    void setCalledFromScript(bool value) override { calledFromScript = value; }
    bool isCalledFromScript() override { return calledFromScript; }
    bool parseConfig(ConfigType type, const std::string& text) override
    {
        _log->configs.emplace_back(static_cast<int>(type), text);
        return true;
    }

private:
    FakeScriptLog* _log;
    ScriptType _type;
};

} // namespace lyra::test
