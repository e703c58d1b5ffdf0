// The engine's only door to the scripts.
//
// The engine never calls the script language directly: it raises events, reports dying
// objects and dropped handlers, and offers assertion messages through ScriptEngineProtocol.
// The script host installs its engine in the ScriptEngineManager singleton, which owns it
// and deletes it when another engine is installed or when the manager is destroyed.
//
// The event records below live on the stack of whoever raises the event and are valid only
// during sendEvent. The scheduler keeps SchedulerScriptHandlerEntry objects for the script
// timers; each entry owns its timer and drops its script handler when it dies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/EventKeyboard.h"
#include "base/EventTouch.h"
#include "base/Ref.h"

namespace lyra {

class Event;
class Node;
class Touch;
class TimerScriptHandler;

// Which language an engine runs.
enum ScriptType : int32_t
{
    kScriptTypeNone = 0,
    kScriptTypeLUA = 1,
    kScriptTypeJavascript = 2,
};

enum ScriptEventType : int32_t
{
    NODE_EVENT = 0,
    MENU_CLICKED_EVENT = 1,
    CALLFUNC_EVENT = 2,
    SCHEDULE_EVENT = 3,
    TOUCH_EVENT = 4,
    TOUCHES_EVENT = 5,
    KEYPAD_EVENT = 6,
    ACCELEROMETER_EVENT = 7,
    CONTROL_EVENT = 8,
    COMMON_EVENT = 9,
    COMPONENT_EVENT = 10,
};

// Action codes carried by NODE_EVENT.
enum
{
    kNodeOnEnter = 0,
    kNodeOnExit = 1,
    kNodeOnEnterTransitionDidFinish = 2,
    kNodeOnExitTransitionDidStart = 3,
    kNodeOnCleanup = 4,
};

// Action codes carried by COMPONENT_EVENT.
enum
{
    kComponentOnEnter = 0,
    kComponentOnExit = 1,
    kComponentOnUpdate = 2,
};

// A native object and an optional value: node events (value = the action code), menu clicks,
// call-function actions, accelerometer, control (value = the whole event mask) and component
// events.
struct BasicScriptRecord
{
    BasicScriptRecord(void* inObject, void* inValue = nullptr) : nativeObject(inObject), value(inValue) {}

    void* nativeObject;
    void* value;
};

struct ScheduleScriptRecord
{
    ScheduleScriptRecord(int inHandler, float inElapse, void* inNode = nullptr)
        : handler(inHandler), elapse(inElapse), node(inNode)
    {
    }

    int32_t handler;
    float elapse;
    void* node;
};

struct TouchScriptRecord
{
    TouchScriptRecord(EventTouch::EventCode inActionType, void* inNativeObject, Touch* inTouch,
                      Event* inEvent)
        : actionType(inActionType), nativeObject(inNativeObject), touch(inTouch), event(inEvent)
    {
    }

    EventTouch::EventCode actionType;
    void* nativeObject;
    Touch* touch;
    Event* event;
};

struct TouchesScriptRecord
{
    TouchesScriptRecord(EventTouch::EventCode inActionType, void* inNativeObject,
                        const std::vector<Touch*>& inTouches, Event* inEvent)
        : actionType(inActionType), nativeObject(inNativeObject), touches(inTouches), event(inEvent)
    {
    }

    EventTouch::EventCode actionType;
    void* nativeObject;
    const std::vector<Touch*>& touches;
    Event* event;
};

struct KeypadScriptRecord
{
    KeypadScriptRecord(EventKeyboard::KeyCode inActionType, void* inNativeObject)
        : actionType(inActionType), nativeObject(inNativeObject)
    {
    }

    EventKeyboard::KeyCode actionType;
    void* nativeObject;
};

// Both text buffers are always zero-terminated: a longer name is cut to fit, so readers can
// treat them as C strings. A null name or class name leaves the buffer empty.
struct CommonScriptRecord
{
    static constexpr int kTextBufferSize = 64;

    CommonScriptRecord(int inHandlerId, const char* inEventName, Ref* inEventSource = nullptr,
                       const char* inEventSourceClassName = nullptr);

    int32_t handlerId;
    char eventName[kTextBufferSize];
    Ref* eventSource;
    char eventSourceClassName[kTextBufferSize];
};

// An event kind and a pointer to its record, valid only during sendEvent.
struct ScriptEvent
{
    ScriptEvent(ScriptEventType inType, void* inData) : type(inType), data(inData) {}

    ScriptEventType type;
    void* data;
};

class ScriptEngineProtocol
{
public:
    enum class ConfigType : int32_t
    {
        NONE = 0,
        // The configuration text of an editor-exported scene.
        EDITOR_SCENE = 1,
    };

    ScriptEngineProtocol() = default;
    virtual ~ScriptEngineProtocol() = default;

    virtual ScriptType getScriptType() = 0;
    // The object is being destroyed: drop its script mirror and its handlers.
    virtual void removeScriptObjectByObject(Ref* object) = 0;
    // An object without a script mirror is being destroyed: native code may still have bound
    // script handlers to it, which must not pass to the next object at its address.
    virtual void removeScriptHandlersOfObject(Ref* /*object*/) {}
    // An object that is not counted (a service the engine makes once and deletes, such as the
    // file utilities) is being deleted: a script value of it, registered as luaType, must answer
    // nothing from then on, and a later object at its address must get a value of its own.
    virtual void removeScriptObjectOfPlainObject(void* /*object*/, const char* /*luaType*/) {}
    // Releases the script function behind the handler id.
    virtual void removeScriptHandler(int handler) = 0;
    // A second handler id for the same script function; -1 for an unknown handler.
    virtual int reallocateScriptHandler(int handler) = 0;
    virtual int executeString(const char* codes) = 0;
    virtual int executeScriptFile(const char* filename) = 0;
    virtual int executeGlobalFunction(const char* functionName) = 0;
    // Non-zero when the event was handled; 0 for a kind the engine does not know.
    virtual int sendEvent(ScriptEvent* event) = 0;
    // True when the scripts took the assertion message (the caller then does not log it).
    virtual bool handleAssert(const char* msg) = 0;
    // A call the engine refused (the value kept, the failure value answered): told at the
    // line of the script that made the call, when a script did, and counted against the run;
    // never raises, since the refusal may sit under engine frames that must run to the end.
    virtual void tellRefusal(const char* /*message*/) {}
    virtual void setCalledFromScript(bool /*callFromScript*/) {}
    virtual bool isCalledFromScript() { return false; }
    virtual bool parseConfig(ConfigType type, const std::string& str) = 0;
};

// Tells the installed script engine, if any, that the object (not counted; scripts reach it
// as luaType) is about to be deleted. Main thread only, where the scripts run; elsewhere it
// does nothing.
void forgetScriptValueOf(void* object, const char* luaType);

class ScriptEngineManager
{
public:
    // Creates the manager, empty, on first use.
    static ScriptEngineManager* getInstance();
    // The manager when it exists, else null; never creates it.
    static ScriptEngineManager* getInstanceIfExists();
    // Deletes the installed engine, then the manager.
    static void destroyInstance();

    ~ScriptEngineManager();

    // The installed engine, or null when none is installed.
    ScriptEngineProtocol* getScriptEngine() const { return _scriptEngine; }
    // Installs the engine and deletes the one it replaces; installing the engine that is
    // already installed changes nothing.
    void setScriptEngine(ScriptEngineProtocol* scriptEngine);

    // The engine's answer to a NODE_EVENT; 0 when no engine is installed.
    static int sendNodeEventToLua(Node* node, int action);
    // False when the node call came from a script (the flag is then cleared) or when the
    // engine did not handle the event.
    static bool sendNodeEventToJS(Node* node, int action);
    // Like sendNodeEventToJS, but leaves the called-from-script flag set.
    static bool sendNodeEventToJSExtended(Node* node, int action);

private:
    ScriptEngineManager() = default;
    ScriptEngineManager(const ScriptEngineManager&) = delete;
    ScriptEngineManager& operator=(const ScriptEngineManager&) = delete;

    static ScriptEngineManager* s_pSharedScriptEngineManager;

    ScriptEngineProtocol* _scriptEngine = nullptr;
};

// A script function registered under a handler id. Dropping the entry releases the script
// function (an engine must be installed when an entry with a handler dies).
class ScriptHandlerEntry : public Ref
{
public:
    ~ScriptHandlerEntry() override;

    int getHandler() const { return _handler; }
    int getEntryId() const { return _entryId; }

protected:
    explicit ScriptHandlerEntry(int handler);

    int32_t _handler;
    int32_t _entryId;
};

// A script function that the scheduler calls through its own timer.
class SchedulerScriptHandlerEntry : public ScriptHandlerEntry
{
public:
    // Autoreleased; never null.
    static SchedulerScriptHandlerEntry* create(int handler, float interval, bool paused);
    ~SchedulerScriptHandlerEntry() override;

    TimerScriptHandler* getTimer() const { return _timer; }
    bool isPaused() const { return _paused; }
    void markedForDeletion() { _markedForDeletion = true; }
    bool isMarkedForDeletion() const { return _markedForDeletion; }

private:
    explicit SchedulerScriptHandlerEntry(int handler);
    bool init(float interval, bool paused);

    TimerScriptHandler* _timer;
    bool _paused;
    bool _markedForDeletion;
};

} // namespace lyra
