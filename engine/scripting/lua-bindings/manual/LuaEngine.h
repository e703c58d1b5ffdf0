// The engine's script engine for Lua.
//
// LuaEngine is a process-wide singleton that owns the one Lua stack. The engine core raises
// script events through ScriptEngineManager (node lifecycle, menu taps, call-function
// actions, scheduled script functions, layer input, extension controls, named events); the
// Lua engine turns each into a call of the right Lua handler with a fixed argument list. The
// bindings raise a second family of events directly, by handler kind, through handleEvent,
// with the records declared below. The engine also forwards the running of strings, files
// and global functions to its stack, releases the handlers of dying objects and relays
// assertions.
//
// Ownership: the engine retains its stack and releases it when destroyed. The game host
// installs the engine into ScriptEngineManager, which then owns and deletes it. Records
// handed to sendEvent and handleEvent belong to the caller and are read only during the
// call. Every call into Lua empties the Lua stack afterwards, so a binding must read all its
// arguments before it raises an event. Main thread only.
#pragma once

#include "base/ScriptSupport.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include <lua.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lystudio {
class Armature;
class Bone;
} // namespace lystudio

namespace lyra {

class Acceleration;
class CallFunc;
class Event;
class Layer;
class LuaStack;
class MenuItem;
class Node;
class Touch;
class __NotificationCenter;

// What a binding hands to handleEvent with a handler kind: the object the handler is bound
// to, and a pointer to the kind's own record (below).
struct HandlerEventData
{
    HandlerEventData(void* inNativeObject = nullptr, void* inValue = nullptr)
        : nativeObject(inNativeObject), value(inValue)
    {
    }

    void* nativeObject;
    void* value;
};

// Value of the table and scroll view kinds: 21 and 22 carry any non-null pointer (not
// read); 23 to 26 the table view cell (a record that starts with the cell pointer, such as
// one that carries the touch point after it, will do); 27 to 29 a pointer to the cell index
// (ssize_t).
struct LuaTableViewEventData
{
    explicit LuaTableViewEventData(void* inValue = nullptr) : value(inValue) {}

    void* value;
};

// Value of the package updater kinds: the percentage (31) or the error code (33); 32 does
// not read it.
struct LuaAssetsManagerEventData
{
    explicit LuaAssetsManagerEventData(int inValue = 0) : value(inValue) {}

    int value;
};

// Value of the armature kind (35): which event, and a pointer to its data.
struct ArmatureWrapperEventData
{
    enum class ArmatureWrapperEvent : int32_t
    {
        MOVEMENT_EVENT = 0, // eventData: an ArmatureMovementEventData
        FRAME_EVENT = 1,    // eventData: an ArmatureFrameEventData
        FILE_ASYNC = 2,     // eventData: the loading progress, a float
    };

    ArmatureWrapperEventData(ArmatureWrapperEvent inEventType = ArmatureWrapperEvent::MOVEMENT_EVENT,
                             void* inEventData = nullptr)
        : eventType(inEventType), eventData(inEventData)
    {
    }

    ArmatureWrapperEvent eventType;
    void* eventData;
};

struct ArmatureMovementEventData
{
    lystudio::Armature* objTarget = nullptr;
    // 0 start, 1 complete, 2 loop complete.
    int movementType = 0;
    std::string movementID;
};

struct ArmatureFrameEventData
{
    lystudio::Bone* bone = nullptr;
    std::string frameEventName;
    int originFrameIndex = 0;
    int currentFrameIndex = 0;
};

// Values of the event listener kinds. Kind 37 (custom) takes the EventCustom itself.
struct LuaEventAccelerationData // kind 36
{
    Acceleration* acc = nullptr;
    Event* event = nullptr;
};

struct LuaEventKeyboardData // kinds 38, 39
{
    int keyCode = 0;
    Event* event = nullptr;
};

struct LuaEventTouchData // kinds 40 to 43
{
    Touch* touch = nullptr;
    Event* event = nullptr;
};

struct LuaEventTouchesData // kinds 44 to 47
{
    std::vector<Touch*> touches;
    Event* event = nullptr;
};

struct LuaEventMouseData // kinds 48 to 51
{
    Event* event = nullptr;
};

class LuaEngine : public ScriptEngineProtocol
{
public:
    // The engine, made on first use: the instance is stored before init runs, so code in
    // the three compatibility scripts already finds it. Not installed in the manager here.
    static LuaEngine* getInstance();
    // The engine when one exists; never makes one.
    static LuaEngine* getInstanceIfExists() { return _defaultEngine; }

    ~LuaEngine() override;

    LuaStack* getStack() { return _stack; }

    // 1 (Lua).
    ScriptType getScriptType() override;
    // Cuts the object's Lua value loose and releases every handler bound to it.
    void removeScriptObjectByObject(Ref* object) override;
    void removeScriptHandlersOfObject(Ref* object) override;
    void removeScriptObjectOfPlainObject(void* object, const char* luaType) override;
    // Bindings that keep state of their own about an engine object outside it (the legacy
    // layer input keeps settings and fixed-priority listeners) forget it here: every hook
    // runs, after the two removals above, for each object that dies while a Lua engine is
    // installed. Hooks are process-wide; adding one twice adds it once.
    using ObjectGoneHook = void (*)(Ref* object);
    static void addObjectGoneHook(ObjectGoneHook hook);
    void removeScriptHandler(int handler) override;
    // The new id, or -1 when the id holds no function; the Lua stack is emptied.
    int reallocateScriptHandler(int handler) override;
    // The stack's result (0 on any failure); the Lua stack is emptied afterwards.
    int executeString(const char* codes) override;
    int executeScriptFile(const char* filename) override;
    int executeGlobalFunction(const char* functionName) override;
    // Dispatches the event kinds 0 to 9; 0 for null, for other kinds, and whenever the
    // record, its object or the handler is missing.
    int sendEvent(ScriptEvent* event) override;
    // Outside a script call: false (the caller logs). During one the stack raises the
    // assertion as a Lua error and this does not return.
    bool handleAssert(const char* msg) override;
    void tellRefusal(const char* message) override;
    // Calls the global "__onParseConfig"(type, text); false when it is not a function or
    // when its result converts to 0.
    bool parseConfig(ConfigType type, const std::string& str) override;

    virtual void addSearchPath(const char* path);
    virtual void addLuaLoader(lua_CFunction func);
    virtual int reload(const char* moduleFileName);

    // These events arrive through sendEvent; the direct forms do nothing and return 0.
    virtual int executeNodeEvent(Node* node, int action);
    virtual int executeMenuItemEvent(MenuItem* menuItem);
    // Calls the handler of the centre's observer of that name with the name; 0 when there is
    // none.
    virtual int executeNotificationEvent(__NotificationCenter* notificationCenter, const char* name);
    virtual int executeCallFuncActionEvent(CallFunc* func, Ref* target = nullptr);
    // Calls the handler with the elapsed time; 0 for handler 0.
    virtual int executeSchedule(int handler, float dt, Node* node = nullptr);
    virtual int executeLayerTouchesEvent(Layer* layer, int eventType, const std::vector<Touch*>& touches);
    virtual int executeLayerTouchEvent(Layer* layer, int eventType, Touch* touch);
    virtual int executeLayerKeypadEvent(Layer* layer, int eventType);
    virtual int executeAccelerometerEvent(Layer* layer, Acceleration* accelerationValue);
    // Calls the handler with the name and, when there is a source, the source pushed under
    // the class name ("ly.Ref" when none is given); 0 for handler 0.
    virtual int executeEvent(int handler, const char* eventName, Ref* eventSource = nullptr,
                             const char* eventSourceClassName = nullptr);
    // Handler-kind events; data is a HandlerEventData. The handler's result, or 0 when the
    // record, object, value or handler is missing, for the armature kind, and for kinds the
    // engine does not push for.
    virtual int handleEvent(ScriptHandlerMgr::HandlerType type, void* data);
    // The table view data source (kinds 27 to 29): the reader takes the kind's results
    // (2 for 27, 1 for 28 and 29) off the Lua stack. The stack's result (1 after a call
    // without error), or 0 for another kind, numResults below 1, or a missing record,
    // object, value or handler.
    virtual int handleEvent(ScriptHandlerMgr::HandlerType type, void* data, int numResults,
                            const std::function<void(lua_State*, int)>& func);

protected:
    LuaEngine();
    // Creates and retains the stack and runs the compatibility scripts; true.
    bool init();

private:
    LuaEngine(const LuaEngine&) = delete;
    LuaEngine& operator=(const LuaEngine&) = delete;

    int dispatchNodeEvent(void* data);
    int dispatchMenuClickedEvent(void* data);
    int dispatchCallFuncActionEvent(void* data);
    int dispatchScheduleEvent(void* data);
    int dispatchLayerTouchEvent(void* data);
    int dispatchLayerTouchesEvent(void* data);
    int dispatchLayerKeypadEvent(void* data);
    int dispatchAccelerometerEvent(void* data);
    int dispatchControlEvent(void* data);
    int dispatchCommonEvent(void* data);

    int dispatchTableViewEvent(ScriptHandlerMgr::HandlerType type, HandlerEventData* data);
    int dispatchAssetsManagerEvent(ScriptHandlerMgr::HandlerType type, HandlerEventData* data);
    int dispatchArmatureEvent(HandlerEventData* data);
    int dispatchAccelerationListenerEvent(HandlerEventData* data);
    int dispatchCustomListenerEvent(HandlerEventData* data);
    int dispatchKeyboardListenerEvent(ScriptHandlerMgr::HandlerType type, HandlerEventData* data);
    int dispatchTouchListenerEvent(ScriptHandlerMgr::HandlerType type, HandlerEventData* data);
    int dispatchTouchesListenerEvent(ScriptHandlerMgr::HandlerType type, HandlerEventData* data);
    int dispatchMouseListenerEvent(ScriptHandlerMgr::HandlerType type, HandlerEventData* data);

    static LuaEngine* _defaultEngine;

    LuaStack* _stack;
};

} // namespace lyra
