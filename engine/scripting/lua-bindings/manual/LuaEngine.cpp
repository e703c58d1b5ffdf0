/*
 * Carries engine events into Lua and runs scripts on one shared LuaStack. An event arrives as a
 * type plus an untyped record through sendEvent or handleEvent, which choose a dispatch method by
 * type; that method casts the record, asks the handler registry for the id bound to the native
 * object, pushes the arguments and calls the function with their count. A handler id of 0 means
 * nothing is bound, and the dispatchers then return 0. Their checks come before the first push, so
 * an early return leaves no stray values on the Lua stack. Removing an object clears its registry
 * entries and then runs the registered hooks.
 */
#include "scripting/lua-bindings/manual/LuaEngine.h"

#include "2d/Node.h"
#include "base/Director.h"
#include "base/EventAcceleration.h"
#include "base/EventCustom.h"
#include "base/LyNotificationCenter.h"
#include "base/Macros.h"
#include "base/ScriptPlace.h"
#include "base/Touch.h"
#include "scripting/lua-bindings/manual/LuaRegistrars.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"
#include "scripting/lua-bindings/manual/LuaValue.h"

#include <sys/types.h>

#include <algorithm>

namespace lyra {

namespace {

using HandlerType = ScriptHandlerMgr::HandlerType;

// Looked up by name at each parseConfig call, so a script may define or replace the function at
// any time after start-up.
constexpr const char* kParseConfigFunction = "__onParseConfig";
// The type executeEvent falls back on when its caller names no class, and the one control event
// handlers receive their sender as.
constexpr const char* kRefLuaType = "ly.Ref";

// Run by init in this order, once the stack exists.
constexpr const char* kCompatibilityScripts[] = {
    "ly/DeprecatedEnum.lua",
    "ly/DeprecatedClass.lua",
    "ly/Deprecated.lua",
};

// Node script event codes, in code order.
constexpr const char* kNodeEventNames[] = {"enter", "exit", "enterTransitionFinish", "exitTransitionStart",
                                           "cleanup"};
// Touch phase codes, in code order.
constexpr const char* kTouchPhaseNames[] = {"began", "moved", "ended", "cancelled"};
// Must equal the number of entries in kTouchPhaseNames: isTouchPhase uses it as the bound that
// keeps an index inside that table.
constexpr int kTouchPhaseCount = 4;

// Held as plain ints because dispatchLayerKeypadEvent compares them with the record's key code
// after casting that to int as well.
constexpr int kKeyBack = static_cast<int>(EventKeyboard::KeyCode::KEY_BACK);
constexpr int kKeyMenu = static_cast<int>(EventKeyboard::KeyCode::KEY_MENU);

// Control event bits 0 to 8 map to the handler kinds CONTROL_TOUCH_DOWN and after.
constexpr int kControlEventBits = 9;

// Records carry objects as untyped pointers. Every object class that reaches Lua derives
// from Ref through its first base only, so the address is the Ref's; the userdata of the
// bindings rest on the same layout.
Ref* asRef(void* object)
{
    return static_cast<Ref*>(object);
}

// Handler ids are kept in this shared registry, not in the engine, so they are looked up by native
// object and handler kind at the time of each dispatch.
ScriptHandlerMgr* registry()
{
    return ScriptHandlerMgr::getInstance();
}

// Compares the code as an int, so a value outside the named phases is caught too: 0 to 3 pass, -1
// and 4 do not. Callers must check this before using the code as an index into kTouchPhaseNames.
bool isTouchPhase(EventTouch::EventCode code)
{
    const int value = static_cast<int>(code);
    return value >= 0 && value < kTouchPhaseCount;
}

// The touch's point in the view, converted by the director into GL coordinates.
Vec2 glLocation(const Touch* touch)
{
    return Director::getInstance()->convertToGL(touch->getLocationInView());
}

} // namespace

// Set by getInstance and cleared by the destructor of the engine it points to, so a later
// getInstance builds a fresh engine instead of returning a dead pointer.
LuaEngine* LuaEngine::_defaultEngine = nullptr;

LuaEngine* LuaEngine::getInstance()
{
    if (_defaultEngine == nullptr) {
        // The pointer is stored before init runs. init executes scripts, and if one of them leads
        // back to getInstance it gets this engine; were the pointer set afterwards, that call
        // would build a second one.
        _defaultEngine = new LuaEngine();
        _defaultEngine->init();
    }
    return _defaultEngine;
}

// The stack stays null until init; the methods that use it without a check rely on init having run
// first.
LuaEngine::LuaEngine() : _stack(nullptr) {}

LuaEngine::~LuaEngine()
{
    // The reader's lambda captures this engine and reads its stack, so it is withdrawn before the
    // stack is released and the engine goes away.
    forgetScriptPlaceReader(this);
    LY_SAFE_RELEASE_NULL(_stack);
    // An engine that is not the shared one leaves the shared pointer alone.
    if (_defaultEngine == this) {
        _defaultEngine = nullptr;
    }
}

// Fills the registrar slot, creates the stack, installs the place reader, then runs the
// compatibility scripts. The scripts come last because they need the stack and, while running, may
// already cause messages that name a script line. The results of the scripts are not looked at, so
// init returns true even if one fails.
bool LuaEngine::init()
{
    // The registry's Lua class belongs to this engine: its slot is filled here, so every
    // stack the engine makes registers it last, whatever else the table holds.
    setLuaRegistrar("tolua_script_handler_mgr_open", tolua_script_handler_mgr_open);
    _stack = LuaStack::create();
    // This reference is the engine's own; the destructor gives it back.
    _stack->retain();
    // What the engine says of a script's call without refusing it names the script's line.
    setScriptPlaceReader(this, [this] { return _stack ? LuaStack::scriptPlace(_stack->getState()) : std::string(); });
    for (const char* script : kCompatibilityScripts) {
        executeScriptFile(script);
    }
    return true;
}

ScriptType LuaEngine::getScriptType()
{
    return kScriptTypeLUA;
}

namespace {

// Never destroyed: objects that die during the program's exit still run the hooks.
std::vector<LuaEngine::ObjectGoneHook>& objectGoneHooks()
{
    // Allocated on first use and held by pointer, so hooks can be added during static
    // initialisation whatever the order of the source files.
    static auto* hooks = new std::vector<LuaEngine::ObjectGoneHook>();
    return *hooks;
}

// The size is read again on each pass, so a hook appended during the walk also runs for this
// object. An iterator could be left dangling when push_back moves the storage. Hooks run in the
// order they were added.
void runObjectGoneHooks(Ref* object)
{
    // By index: a hook may add another while the list is walked.
    auto& hooks = objectGoneHooks();
    for (size_t i = 0; i < hooks.size(); ++i) {
        hooks[i](object);
    }
}

} // namespace

// A null hook is ignored, and so is one already in the list, so registering the same hook twice
// still runs it once per object.
void LuaEngine::addObjectGoneHook(ObjectGoneHook hook)
{
    auto& hooks = objectGoneHooks();
    if (hook != nullptr && std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) {
        hooks.push_back(hook);
    }
}

// Drops the object's Lua side first, then its handler bindings, then tells the hooks. By the time
// a hook runs, the registry has already been asked to forget the object, so hooks must not count
// on finding its handlers.
void LuaEngine::removeScriptObjectByObject(Ref* object)
{
    _stack->removeScriptObjectByObject(object);
    registry()->removeObjectAllHandlers(object);
    runObjectGoneHooks(object);
}

// The same as removeScriptObjectByObject without the first step: the object's handlers go and the
// hooks run, but the stack is not told to drop the object's Lua side.
void LuaEngine::removeScriptHandlersOfObject(Ref* object)
{
    registry()->removeObjectAllHandlers(object);
    runObjectGoneHooks(object);
}

// For objects that are not a Ref: they are identified by address together with the Lua type name.
// Neither the handler registry nor the hooks are involved here.
void LuaEngine::removeScriptObjectOfPlainObject(void* object, const char* luaType)
{
    toluafix_forget_plain_object(_stack->getState(), object, luaType);
}

void LuaEngine::removeScriptHandler(int handler)
{
    _stack->removeScriptHandler(handler);
}

// The new id is saved before the stack is cleaned, as in the execute methods below: the result is
// a plain int and does not depend on what clean removes.
int LuaEngine::reallocateScriptHandler(int handler)
{
    const int newHandler = _stack->reallocateScriptHandler(handler);
    _stack->clean();
    return newHandler;
}

// Empties the Lua stack afterwards, so values a caller had left there do not survive this call.
// The same holds for executeScriptFile and executeGlobalFunction.
int LuaEngine::executeString(const char* codes)
{
    const int ret = _stack->executeString(codes);
    _stack->clean();
    return ret;
}

int LuaEngine::executeScriptFile(const char* filename)
{
    const int ret = _stack->executeScriptFile(filename);
    _stack->clean();
    return ret;
}

int LuaEngine::executeGlobalFunction(const char* functionName)
{
    const int ret = _stack->executeGlobalFunction(functionName);
    _stack->clean();
    return ret;
}

void LuaEngine::addSearchPath(const char* path)
{
    _stack->addSearchPath(path);
}

void LuaEngine::addLuaLoader(lua_CFunction func)
{
    _stack->addLuaLoader(func);
}

int LuaEngine::reload(const char* moduleFileName)
{
    return _stack->reload(moduleFileName);
}

// Returns whether the stack took the message for a running script call. If it did, the Lua stack
// is left as it is; if not, the stack is cleaned only when no Lua function or binding is active.
bool LuaEngine::handleAssert(const char* msg)
{
    const bool ret = _stack->handleAssert(msg);
    if (ret) {
        // Taken: the binding that is running raises it once the engine call returns.
        return true;
    }
    // A binding reached through a plain protected call (the game host's calls into Lua) is
    // still running on this stack: emptying it would pull its arguments from under it.
    lua_Debug running;
    // lua_getstack returns 0 when level 0, the function now running, does not exist. That is the
    // one case in which no call has arguments on the stack that cleaning could remove.
    if (lua_getstack(_stack->getState(), 0, &running) == 0) {
        _stack->clean();
    }
    return ret;
}

// A null message is reported as an empty text.
void LuaEngine::tellRefusal(const char* message)
{
    // Only a script's call has a script line to name; the host's own calls have none.
    LuaStack::reportEngineMessage(_stack->getState(), message ? message : "");
}

// Returns false both when no parse function is defined and when the function itself yields 0, so a
// caller cannot tell these two cases apart.
bool LuaEngine::parseConfig(ConfigType type, const std::string& str)
{
    lua_State* L = _stack->getState();
    lua_getglobal(L, kParseConfigFunction);
    if (!lua_isfunction(L, -1)) {
        // lua_getglobal pushes a value even when the global is missing, so it has to be popped
        // before leaving.
        lua_pop(L, 1);
        return false;
    }
    // The function already lies on the stack; the two arguments go above it in call order, and
    // executeFunction(2) relies on that layout.
    _stack->pushInt(static_cast<int>(type));
    _stack->pushString(str.c_str(), static_cast<int>(str.size()));
    return _stack->executeFunction(2) != 0;
}

// Does nothing: node events reach Lua through sendEvent and dispatchNodeEvent. The menu item, call
// func, layer touch, keypad and accelerometer versions of this call are likewise empty, and their
// events take the sendEvent route too.
int LuaEngine::executeNodeEvent(Node*, int)
{
    return 0;
}

int LuaEngine::executeMenuItemEvent(MenuItem*)
{
    return 0;
}

// Finds the handler by the notification's name in the centre itself, not in the handler registry,
// and passes that name as the one argument.
int LuaEngine::executeNotificationEvent(__NotificationCenter* notificationCenter, const char* name)
{
    if (notificationCenter == nullptr || name == nullptr) {
        return 0;
    }
    const int handler = notificationCenter->getObserverHandlerByName(name);
    if (handler == 0) {
        return 0;
    }
    _stack->pushString(name);
    return _stack->executeFunctionByHandler(handler, 1);
}

int LuaEngine::executeCallFuncActionEvent(CallFunc*, Ref*)
{
    return 0;
}

// Takes the handler id straight from the caller and passes the elapsed time; the node is not used.
// dispatchScheduleEvent makes the same call from a record.
int LuaEngine::executeSchedule(int handler, float dt, Node*)
{
    if (handler == 0) {
        return 0;
    }
    _stack->pushFloat(dt);
    return _stack->executeFunctionByHandler(handler, 1);
}

int LuaEngine::executeLayerTouchesEvent(Layer*, int, const std::vector<Touch*>&)
{
    return 0;
}

int LuaEngine::executeLayerTouchEvent(Layer*, int, Touch*)
{
    return 0;
}

int LuaEngine::executeLayerKeypadEvent(Layer*, int)
{
    return 0;
}

int LuaEngine::executeAccelerometerEvent(Layer*, Acceleration*)
{
    return 0;
}

// Calls the handler with the event name and, if there is a source, the source object: two
// arguments, or one when the source is null. A null or empty class name makes the source go as
// kRefLuaType. dispatchCommonEvent also ends here.
int LuaEngine::executeEvent(int handler, const char* eventName, Ref* eventSource,
                            const char* eventSourceClassName)
{
    if (handler == 0) {
        return 0;
    }
    _stack->pushString(eventName);
    int numArgs = 1;
    if (eventSource != nullptr) {
        const bool named = eventSourceClassName != nullptr && eventSourceClassName[0] != '\0';
        _stack->pushObject(eventSource, named ? eventSourceClassName : kRefLuaType);
        ++numArgs;
    }
    return _stack->executeFunctionByHandler(handler, numArgs);
}

// The type alone decides which record the untyped data is cast to, and nothing checks that they
// match, so a sender must pair them correctly. A type without a case returns 0 without calling
// Lua.
int LuaEngine::sendEvent(ScriptEvent* event)
{
    if (event == nullptr) {
        return 0;
    }
    switch (event->type) {
    case NODE_EVENT:
        return dispatchNodeEvent(event->data);
    case MENU_CLICKED_EVENT:
        return dispatchMenuClickedEvent(event->data);
    case CALLFUNC_EVENT:
        return dispatchCallFuncActionEvent(event->data);
    case SCHEDULE_EVENT:
        return dispatchScheduleEvent(event->data);
    case TOUCH_EVENT:
        return dispatchLayerTouchEvent(event->data);
    case TOUCHES_EVENT:
        return dispatchLayerTouchesEvent(event->data);
    case KEYPAD_EVENT:
        return dispatchLayerKeypadEvent(event->data);
    case ACCELEROMETER_EVENT:
        return dispatchAccelerometerEvent(event->data);
    case CONTROL_EVENT:
        return dispatchControlEvent(event->data);
    case COMMON_EVENT:
        return dispatchCommonEvent(event->data);
    default:
        return 0;
    }
}

// The handler receives one table with a single field, name, taken from kNodeEventNames.
int LuaEngine::dispatchNodeEvent(void* data)
{
    auto* record = static_cast<BasicScriptRecord*>(data);
    if (record == nullptr || record->nativeObject == nullptr || record->value == nullptr) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(record->nativeObject, HandlerType::NODE);
    if (handler == 0) {
        return 0;
    }
    const int action = *static_cast<int*>(record->value);
    // The code becomes a table index below, so this check keeps it in bounds. A new node event
    // needs a name at the matching position and a new upper limit here.
    if (action < kNodeOnEnter || action > kNodeOnCleanup) {
        return 0;
    }
    LuaValueDict dict;
    dict.emplace("name", LuaValue::stringValue(kNodeEventNames[action]));
    _stack->pushLuaValueDict(dict);
    return _stack->executeFunctionByHandler(handler, 1);
}

// The handler gets the item's tag first and the item second.
int LuaEngine::dispatchMenuClickedEvent(void* data)
{
    auto* record = static_cast<BasicScriptRecord*>(data);
    if (record == nullptr || record->nativeObject == nullptr) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(record->nativeObject, HandlerType::MENU_CLICKED);
    if (handler == 0) {
        return 0;
    }
    // Menu items are nodes; the tag is read through the node.
    auto* item = static_cast<Node*>(record->nativeObject);
    _stack->pushInt(item->getTag());
    _stack->pushObject(item, "ly.MenuItem");
    return _stack->executeFunctionByHandler(handler, 2);
}

int LuaEngine::dispatchCallFuncActionEvent(void* data)
{
    auto* record = static_cast<BasicScriptRecord*>(data);
    if (record == nullptr || record->nativeObject == nullptr) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(record->nativeObject, HandlerType::CALLFUNC);
    if (handler == 0) {
        return 0;
    }
    int numArgs = 0;
    // The value is optional here: with a node the handler gets one argument, without one it is
    // still called, with none.
    if (record->value != nullptr) {
        _stack->pushObject(asRef(record->value), "ly.Node");
        ++numArgs;
    }
    return _stack->executeFunctionByHandler(handler, numArgs);
}

// The record carries its own handler id, so there is no registry lookup and no native object to
// check.
int LuaEngine::dispatchScheduleEvent(void* data)
{
    auto* record = static_cast<ScheduleScriptRecord*>(data);
    if (record == nullptr || record->handler == 0) {
        return 0;
    }
    _stack->pushFloat(record->elapse);
    return _stack->executeFunctionByHandler(record->handler, 1);
}

// Passes the phase as a number followed by x and y. dispatchLayerTouchesEvent uses the same
// TOUCHES handler kind but sends the phase as a name and the points in an array, so a handler must
// be written for the form its layer sends.
int LuaEngine::dispatchLayerTouchEvent(void* data)
{
    auto* record = static_cast<TouchScriptRecord*>(data);
    if (record == nullptr || record->nativeObject == nullptr || record->touch == nullptr) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(record->nativeObject, HandlerType::TOUCHES);
    if (handler == 0 || !isTouchPhase(record->actionType)) {
        return 0;
    }
    const Vec2 location = glLocation(record->touch);
    _stack->pushInt(static_cast<int>(record->actionType));
    _stack->pushFloat(location.x);
    _stack->pushFloat(location.y);
    return _stack->executeFunctionByHandler(handler, 3);
}

// Flattens the touches into one array of x, y and id in turn: two touches give six entries, with
// the second touch's x at position 4 in Lua. Null touches are skipped without leaving a gap; if
// they are all null the handler still runs, with an empty array.
int LuaEngine::dispatchLayerTouchesEvent(void* data)
{
    auto* record = static_cast<TouchesScriptRecord*>(data);
    if (record == nullptr || record->nativeObject == nullptr || record->touches.empty()) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(record->nativeObject, HandlerType::TOUCHES);
    if (handler == 0 || !isTouchPhase(record->actionType)) {
        return 0;
    }
    LuaValueArray array;
    for (Touch* touch : record->touches) {
        if (touch == nullptr) {
            continue;
        }
        const Vec2 location = glLocation(touch);
        array.push_back(LuaValue::floatValue(location.x));
        array.push_back(LuaValue::floatValue(location.y));
        array.push_back(LuaValue::intValue(touch->getID()));
    }
    _stack->pushString(kTouchPhaseNames[static_cast<int>(record->actionType)]);
    _stack->pushLuaValueArray(array);
    return _stack->executeFunctionByHandler(handler, 2);
}

int LuaEngine::dispatchLayerKeypadEvent(void* data)
{
    auto* record = static_cast<KeypadScriptRecord*>(data);
    if (record == nullptr || record->nativeObject == nullptr) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(record->nativeObject, HandlerType::KEYPAD);
    if (handler == 0) {
        return 0;
    }
    // Only the back and menu keys have a name the scripts know; calling the handler for
    // another key would hand it a stale or missing argument, so other keys call nothing.
    const int keyCode = static_cast<int>(record->actionType);
    const char* name = nullptr;
    if (keyCode == kKeyBack) {
        name = "backClicked";
    } else if (keyCode == kKeyMenu) {
        name = "menuClicked";
    } else {
        return 0;
    }
    _stack->pushString(name);
    return _stack->executeFunctionByHandler(handler, 1);
}

// The value points to the acceleration reading. Its four numbers are narrowed to float before
// being pushed, unlike in dispatchAccelerationListenerEvent.
int LuaEngine::dispatchAccelerometerEvent(void* data)
{
    auto* record = static_cast<BasicScriptRecord*>(data);
    if (record == nullptr || record->nativeObject == nullptr || record->value == nullptr) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(record->nativeObject, HandlerType::ACCELEROMETER);
    if (handler == 0) {
        return 0;
    }
    const auto* acceleration = static_cast<Acceleration*>(record->value);
    _stack->pushFloat(static_cast<float>(acceleration->x));
    _stack->pushFloat(static_cast<float>(acceleration->y));
    _stack->pushFloat(static_cast<float>(acceleration->z));
    _stack->pushFloat(static_cast<float>(acceleration->timestamp));
    return _stack->executeFunctionByHandler(handler, 4);
}

// One call may run several handlers, one for each set bit that has a binding. With mask 5, bits 0
// and 2 are set, so the handlers at CONTROL_TOUCH_DOWN plus 0 and plus 2 run, and both receive the
// whole mask 5. The result is that of the last handler run, or 0 if none was.
int LuaEngine::dispatchControlEvent(void* data)
{
    auto* record = static_cast<BasicScriptRecord*>(data);
    if (record == nullptr || record->nativeObject == nullptr || record->value == nullptr) {
        return 0;
    }
    // Copied before the loop, so a handler that changes the sender's value does not alter which
    // bits are visited.
    const int mask = *static_cast<int*>(record->value);
    int ret = 0;
    for (int bit = 0; bit < kControlEventBits; ++bit) {
        if ((mask & (1 << bit)) == 0) {
            continue;
        }
        // Looked up per bit: an earlier handler may have changed the bindings.
        const auto handlerType =
            static_cast<HandlerType>(static_cast<int>(HandlerType::CONTROL_TOUCH_DOWN) + bit);
        const int handler = registry()->getObjectHandler(record->nativeObject, handlerType);
        if (handler == 0) {
            continue;
        }
        _stack->pushObject(asRef(record->nativeObject), kRefLuaType);
        _stack->pushInt(mask);
        ret = _stack->executeFunctionByHandler(handler, 2);
    }
    return ret;
}

int LuaEngine::dispatchCommonEvent(void* data)
{
    auto* record = static_cast<CommonScriptRecord*>(data);
    if (record == nullptr || record->handlerId == 0) {
        return 0;
    }
    return executeEvent(record->handlerId, record->eventName, record->eventSource,
                        record->eventSourceClassName);
}

// Tests the record for null once on behalf of the dispatchers, which read its fields without
// repeating that test; they check the native object and the value themselves. Kinds whose handlers
// must return values to C++ go through the overload with a result callback.
int LuaEngine::handleEvent(ScriptHandlerMgr::HandlerType type, void* data)
{
    auto* record = static_cast<HandlerEventData*>(data);
    if (record == nullptr) {
        return 0;
    }
    switch (type) {
    case HandlerType::SCROLLVIEW_SCROLL:
    case HandlerType::SCROLLVIEW_ZOOM:
    case HandlerType::TABLECELL_TOUCHED:
    case HandlerType::TABLECELL_HIGHLIGHT:
    case HandlerType::TABLECELL_UNHIGHLIGHT:
    case HandlerType::TABLECELL_WILL_RECYCLE:
        return dispatchTableViewEvent(type, record);
    case HandlerType::ASSETSMANAGER_PROGRESS:
    case HandlerType::ASSETSMANAGER_SUCCESS:
    case HandlerType::ASSETSMANAGER_ERROR:
        return dispatchAssetsManagerEvent(type, record);
    case HandlerType::ARMATURE_EVENT:
        return dispatchArmatureEvent(record);
    case HandlerType::EVENT_ACC:
        return dispatchAccelerationListenerEvent(record);
    case HandlerType::EVENT_CUSTOM:
        return dispatchCustomListenerEvent(record);
    case HandlerType::EVENT_KEYBOARD_PRESSED:
    case HandlerType::EVENT_KEYBOARD_RELEASED:
        return dispatchKeyboardListenerEvent(type, record);
    case HandlerType::EVENT_TOUCH_BEGAN:
    case HandlerType::EVENT_TOUCH_MOVED:
    case HandlerType::EVENT_TOUCH_ENDED:
    case HandlerType::EVENT_TOUCH_CANCELLED:
        return dispatchTouchListenerEvent(type, record);
    case HandlerType::EVENT_TOUCHES_BEGAN:
    case HandlerType::EVENT_TOUCHES_MOVED:
    case HandlerType::EVENT_TOUCHES_ENDED:
    case HandlerType::EVENT_TOUCHES_CANCELLED:
        return dispatchTouchesListenerEvent(type, record);
    case HandlerType::EVENT_MOUSE_DOWN:
    case HandlerType::EVENT_MOUSE_UP:
    case HandlerType::EVENT_MOUSE_MOVE:
    case HandlerType::EVENT_MOUSE_SCROLL:
        return dispatchMouseListenerEvent(type, record);
    default:
        // Skeleton, physics contact and focus handlers are called by their bindings.
        return 0;
    }
}

// Scroll and zoom handlers get the view alone; the cell kinds get the table and the cell. The
// payload must be non-null in both cases, though only the cell kinds read it.
int LuaEngine::dispatchTableViewEvent(ScriptHandlerMgr::HandlerType type, HandlerEventData* data)
{
    if (data->nativeObject == nullptr || data->value == nullptr) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(data->nativeObject, type);
    if (handler == 0) {
        return 0;
    }
    int numArgs = 1;
    if (type == HandlerType::SCROLLVIEW_SCROLL || type == HandlerType::SCROLLVIEW_ZOOM) {
        // The view as its own class (a table view's handlers hear their table, a plain scroll
        // view's their view); a class scripts have no type for goes as what both views are.
        _stack->pushObject(asRef(data->nativeObject), "ly.ScrollView");
    } else {
        void* cell = static_cast<LuaTableViewEventData*>(data->value)->value;
        // Checked before the first push, so that leaving here does not strand the table on the
        // stack.
        if (cell == nullptr) {
            return 0;
        }
        _stack->pushObject(asRef(data->nativeObject), "ly.TableView");
        _stack->pushObject(asRef(cell), "ly.TableViewCell");
        numArgs = 2;
    }
    return _stack->executeFunctionByHandler(handler, numArgs);
}

int LuaEngine::dispatchAssetsManagerEvent(ScriptHandlerMgr::HandlerType type, HandlerEventData* data)
{
    if (data->nativeObject == nullptr || data->value == nullptr) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(data->nativeObject, type);
    if (handler == 0) {
        return 0;
    }
    int numArgs = 0;
    // Success calls the handler without arguments, while progress and error pass the payload's
    // integer. The payload must be non-null even for success, because the check at the top covers
    // the three kinds alike.
    if (type != HandlerType::ASSETSMANAGER_SUCCESS) {
        _stack->pushInt(static_cast<LuaAssetsManagerEventData*>(data->value)->value);
        numArgs = 1;
    }
    return _stack->executeFunctionByHandler(handler, numArgs);
}

// The wrapper's event type decides what its data pointer is cast to and how many arguments follow:
// three for a movement, four for a frame event, one for asynchronous file loading.
int LuaEngine::dispatchArmatureEvent(HandlerEventData* data)
{
    if (data->nativeObject == nullptr || data->value == nullptr) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(data->nativeObject, HandlerType::ARMATURE_EVENT);
    if (handler == 0) {
        return 0;
    }
    auto* wrapperData = static_cast<ArmatureWrapperEventData*>(data->value);
    if (wrapperData->eventData == nullptr) {
        return 0;
    }
    int numArgs = 0;
    switch (wrapperData->eventType) {
    case ArmatureWrapperEventData::ArmatureWrapperEvent::MOVEMENT_EVENT: {
        auto* movement = static_cast<ArmatureMovementEventData*>(wrapperData->eventData);
        // Armatures and bones are nodes: their address is their Ref's (see asRef).
        _stack->pushObject(asRef(static_cast<void*>(movement->objTarget)), "lys.Armature");
        _stack->pushInt(movement->movementType);
        _stack->pushString(movement->movementID.c_str(), static_cast<int>(movement->movementID.size()));
        numArgs = 3;
        break;
    }
    case ArmatureWrapperEventData::ArmatureWrapperEvent::FRAME_EVENT: {
        auto* frame = static_cast<ArmatureFrameEventData*>(wrapperData->eventData);
        _stack->pushObject(asRef(static_cast<void*>(frame->bone)), "lys.Bone");
        _stack->pushString(frame->frameEventName.c_str(), static_cast<int>(frame->frameEventName.size()));
        _stack->pushInt(frame->originFrameIndex);
        _stack->pushInt(frame->currentFrameIndex);
        numArgs = 4;
        break;
    }
    case ArmatureWrapperEventData::ArmatureWrapperEvent::FILE_ASYNC:
        _stack->pushFloat(*static_cast<float*>(wrapperData->eventData));
        numArgs = 1;
        break;
    default:
        return 0;
    }
    // The handler's own result is dropped; callers get 0 whatever the script returns.
    _stack->executeFunctionByHandler(handler, numArgs);
    return 0;
}

// Passes the event and the four readings. They are pushed as Lua numbers directly, without the
// cast to float that dispatchAccelerometerEvent makes.
int LuaEngine::dispatchAccelerationListenerEvent(HandlerEventData* data)
{
    if (data->nativeObject == nullptr || data->value == nullptr) {
        return 0;
    }
    auto* payload = static_cast<LuaEventAccelerationData*>(data->value);
    if (payload->acc == nullptr) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(data->nativeObject, HandlerType::EVENT_ACC);
    if (handler == 0) {
        return 0;
    }
    lua_State* L = _stack->getState();
    _stack->pushObject(payload->event, "ly.Event");
    lua_pushnumber(L, payload->acc->x);
    lua_pushnumber(L, payload->acc->y);
    lua_pushnumber(L, payload->acc->z);
    lua_pushnumber(L, payload->acc->timestamp);
    return _stack->executeFunctionByHandler(handler, 5);
}

int LuaEngine::dispatchCustomListenerEvent(HandlerEventData* data)
{
    if (data->nativeObject == nullptr || data->value == nullptr) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(data->nativeObject, HandlerType::EVENT_CUSTOM);
    if (handler == 0) {
        return 0;
    }
    // Here the record's value is the event itself, with no payload struct around it as in the
    // other listener events.
    _stack->pushObject(static_cast<EventCustom*>(data->value), "ly.EventCustom");
    return _stack->executeFunctionByHandler(handler, 1);
}

// Pressed and released share this path and differ just in the registry lookup; the arguments, key
// code then event, are the same, so a script tells the two apart by the handler it bound.
int LuaEngine::dispatchKeyboardListenerEvent(ScriptHandlerMgr::HandlerType type, HandlerEventData* data)
{
    if (data->nativeObject == nullptr || data->value == nullptr) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(data->nativeObject, type);
    if (handler == 0) {
        return 0;
    }
    auto* payload = static_cast<LuaEventKeyboardData*>(data->value);
    _stack->pushInt(payload->keyCode);
    _stack->pushObject(payload->event, "ly.Event");
    return _stack->executeFunctionByHandler(handler, 2);
}

// The four touch phases share this path. The handler's result is returned to the caller, so what a
// script answers to a touch is not lost here.
int LuaEngine::dispatchTouchListenerEvent(ScriptHandlerMgr::HandlerType type, HandlerEventData* data)
{
    if (data->nativeObject == nullptr || data->value == nullptr) {
        return 0;
    }
    auto* payload = static_cast<LuaEventTouchData*>(data->value);
    if (payload->touch == nullptr || payload->event == nullptr) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(data->nativeObject, type);
    if (handler == 0) {
        return 0;
    }
    _stack->pushObject(payload->touch, "ly.Touch");
    _stack->pushObject(payload->event, "ly.Event");
    return _stack->executeFunctionByHandler(handler, 2);
}

// Passes a Lua array of the touches and then the event, so a handler gets two arguments however
// many touches there are.
int LuaEngine::dispatchTouchesListenerEvent(ScriptHandlerMgr::HandlerType type, HandlerEventData* data)
{
    if (data->nativeObject == nullptr || data->value == nullptr) {
        return 0;
    }
    auto* payload = static_cast<LuaEventTouchesData*>(data->value);
    if (payload->event == nullptr || payload->touches.empty()) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(data->nativeObject, type);
    if (handler == 0) {
        return 0;
    }
    lua_State* L = _stack->getState();
    lua_newtable(L);
    // Advances only for a touch that is stored, so the array has no holes: touches A, null, B
    // become entries 1 and 2.
    int key = 1;
    for (Touch* touch : payload->touches) {
        if (touch == nullptr) {
            continue;
        }
        lua_pushnumber(L, key++);
        _stack->pushObject(touch, "ly.Touch");
        // With the key and the touch pushed, the table lies third from the top. lua_rawset pops
        // the two, leaving the table on top for the next pass.
        lua_rawset(L, -3);
    }
    _stack->pushObject(payload->event, "ly.Event");
    return _stack->executeFunctionByHandler(handler, 2);
}

// Down, up, move and scroll differ just in the handler looked up; the event is the one argument,
// and scripts read the details from it.
int LuaEngine::dispatchMouseListenerEvent(ScriptHandlerMgr::HandlerType type, HandlerEventData* data)
{
    if (data->nativeObject == nullptr || data->value == nullptr) {
        return 0;
    }
    auto* payload = static_cast<LuaEventMouseData*>(data->value);
    if (payload->event == nullptr) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(data->nativeObject, type);
    if (handler == 0) {
        return 0;
    }
    _stack->pushObject(payload->event, "ly.Event");
    return _stack->executeFunctionByHandler(handler, 1);
}

// For table view questions that need an answer from Lua: the kind fixes how many arguments go in
// and how many results come out, and func is handed on to read those results. Kinds other than
// these three return 0.
int LuaEngine::handleEvent(ScriptHandlerMgr::HandlerType type, void* data, int numResults,
                           const std::function<void(lua_State*, int)>& func)
{
    auto* record = static_cast<HandlerEventData*>(data);
    // numResults serves as a test here: a caller that expects no result is turned away. The count
    // really requested is kindResults, set by the kind below.
    if (record == nullptr || numResults < 1 || record->nativeObject == nullptr || record->value == nullptr) {
        return 0;
    }
    int numArgs = 1;
    int kindResults = 1;
    switch (type) {
    case HandlerType::TABLECELL_SIZE_FOR_INDEX:
        // The size question passes the table and an index and takes two results; the cell question
        // passes the same pair but takes one. The number of cells keeps the defaults, one argument
        // and one result.
        numArgs = 2;
        kindResults = 2;
        break;
    case HandlerType::TABLECELL_AT_INDEX:
        numArgs = 2;
        break;
    case HandlerType::TABLEVIEW_NUMBER_OF_CELLS:
        break;
    default:
        return 0;
    }
    const auto* index = static_cast<ssize_t*>(static_cast<LuaTableViewEventData*>(record->value)->value);
    // The index may be null for the number of cells, which does not read it; the other two kinds
    // dereference it below.
    if (numArgs == 2 && index == nullptr) {
        return 0;
    }
    const int handler = registry()->getObjectHandler(record->nativeObject, type);
    if (handler == 0) {
        return 0;
    }
    _stack->pushObject(asRef(record->nativeObject), "ly.TableView");
    if (numArgs == 2) {
        // The index is passed on unchanged, with no shift to Lua's counting from 1.
        lua_pushnumber(_stack->getState(), static_cast<lua_Number>(*index));
    }
    const int ret = _stack->executeFunction(handler, numArgs, kindResults, func);
    // An id without a function leaves the arguments behind; like every other call into Lua
    // this one leaves the stack empty.
    _stack->clean();
    return ret;
}

} // namespace lyra
