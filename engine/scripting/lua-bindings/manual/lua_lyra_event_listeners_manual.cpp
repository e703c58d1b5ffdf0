// Listener creation, Lua handler registration and cloning for the seven listener kinds.
//
// A phase callback holds its listener and handler kind (not a handler id): it finds the Lua
// function bound to (listener, kind) in ScriptHandlerMgr when the event arrives, so binding
// another function to the kind takes effect at once and a kind without a function calls
// nothing. The focus callback is the exception: it holds the handler id it was made with.
#include "base/EventCustom.h"
#include "base/EventListenerAcceleration.h"
#include "base/EventListenerCustom.h"
#include "base/EventListenerFocus.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerMouse.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/NumericCasts.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/lua_lyra_manual.hpp"
#include "ui/UIWidget.h"

#include <initializer_list>
#include <memory>
#include <string>

using namespace lyra;
using HandlerType = ScriptHandlerMgr::HandlerType;

namespace {

// Wraps the listener and its payload for handleEvent and returns the engine's answer, which the
// touch-began callback turns into a bool. The wrapper, like the payload structs the callbacks
// build, lives on the stack, so those pointers are good only until this call returns.
int raiseEvent(HandlerType kind, void* listener, void* payload)
{
    HandlerEventData data(listener, payload);
    return LuaEngine::getInstance()->handleEvent(kind, &data);
}

// Saturating keeps a huge number such as 1e20 within the range of int, where a plain cast would be
// undefined behaviour. registerHandler still hands the unconverted number to its check, next to
// the converted one.
int kindOf(lua_State* L, int index)
{
    // Any number a script gives, as the nearest int: no kind lies past one.
    return truncateSaturating<int>(lua_manual_plain_number(L, index));
}

template <class Listener> void pushListener(lua_State* L, Listener* listener, const char* luaType)
{
    if (listener == nullptr) {
        lua_pushnil(L);
        return;
    }
    // The upcast comes before the cast to void*, so the address handed over is that of the Ref
    // part, which can differ from the listener's own when a class has several bases. Casting
    // straight from Listener* would lose that adjustment.
    Ref* object = listener;
    toluafix_pushusertype_lyobject(L, static_cast<int>(object->_ID), &object->_luaID,
                                   static_cast<void*>(object), luaType);
}

// Phase callbacks. Each returns false when the kind is not one of the listener's.

bool installPhase(EventListenerKeyboard* listener, int kind)
{
    // The lambda holds the listener as a bare pointer and is stored in that same listener, so it
    // adds no ownership. It captures the kind because one lambda serves both key slots and
    // raiseEvent needs to know which of them fired.
    auto callback = [listener, kind](EventKeyboard::KeyCode keyCode, Event* event) {
        LuaEventKeyboardData payload;
        payload.keyCode = static_cast<int>(keyCode);
        payload.event = event;
        raiseEvent(static_cast<HandlerType>(kind), listener, &payload);
    };
    // Only the slot of the given kind is set and the other keeps its callback, so pressed and
    // released are registered one by one. An unknown kind changes nothing and answers false.
    switch (static_cast<HandlerType>(kind)) {
    case HandlerType::EVENT_KEYBOARD_PRESSED:
        listener->onKeyPressed = callback;
        return true;
    case HandlerType::EVENT_KEYBOARD_RELEASED:
        listener->onKeyReleased = callback;
        return true;
    default:
        return false;
    }
}

bool installPhase(EventListenerTouchOneByOne* listener, int kind)
{
    auto callback = [listener, kind](Touch* touch, Event* event) {
        LuaEventTouchData payload;
        payload.touch = touch;
        payload.event = event;
        return raiseEvent(static_cast<HandlerType>(kind), listener, &payload);
    };
    switch (static_cast<HandlerType>(kind)) {
    case HandlerType::EVENT_TOUCH_BEGAN:
        // This slot has to answer a bool, so the wrapper maps raiseEvent's int: 0 gives false, 1
        // or any other value gives true. The wrappers of the other three phases drop the result.
        listener->onTouchBegan = [callback](Touch* touch, Event* event) {
            return callback(touch, event) != 0;
        };
        return true;
    case HandlerType::EVENT_TOUCH_MOVED:
        listener->onTouchMoved = [callback](Touch* touch, Event* event) { callback(touch, event); };
        return true;
    case HandlerType::EVENT_TOUCH_ENDED:
        listener->onTouchEnded = [callback](Touch* touch, Event* event) { callback(touch, event); };
        return true;
    case HandlerType::EVENT_TOUCH_CANCELLED:
        listener->onTouchCancelled = [callback](Touch* touch, Event* event) { callback(touch, event); };
        return true;
    default:
        return false;
    }
}

bool installPhase(EventListenerTouchAllAtOnce* listener, int kind)
{
    auto callback = [listener, kind](const std::vector<Touch*>& touches, Event* event) {
        LuaEventTouchesData payload;
        payload.touches = touches;
        payload.event = event;
        raiseEvent(static_cast<HandlerType>(kind), listener, &payload);
    };
    switch (static_cast<HandlerType>(kind)) {
    case HandlerType::EVENT_TOUCHES_BEGAN:
        listener->onTouchesBegan = callback;
        return true;
    case HandlerType::EVENT_TOUCHES_MOVED:
        listener->onTouchesMoved = callback;
        return true;
    case HandlerType::EVENT_TOUCHES_ENDED:
        listener->onTouchesEnded = callback;
        return true;
    case HandlerType::EVENT_TOUCHES_CANCELLED:
        listener->onTouchesCancelled = callback;
        return true;
    default:
        return false;
    }
}

bool installPhase(EventListenerMouse* listener, int kind)
{
    auto callback = [listener, kind](Event* event) {
        LuaEventMouseData payload;
        payload.event = event;
        raiseEvent(static_cast<HandlerType>(kind), listener, &payload);
    };
    switch (static_cast<HandlerType>(kind)) {
    case HandlerType::EVENT_MOUSE_DOWN:
        listener->onMouseDown = callback;
        return true;
    case HandlerType::EVENT_MOUSE_UP:
        listener->onMouseUp = callback;
        return true;
    case HandlerType::EVENT_MOUSE_MOVE:
        listener->onMouseMove = callback;
        return true;
    case HandlerType::EVENT_MOUSE_SCROLL:
        listener->onMouseScroll = callback;
        return true;
    default:
        return false;
    }
}

// The focus callback calls the id it holds with the two widgets, on the engine's own state.
// They go through the tracked push: a widget the script first meets here must be emptied when
// it dies, like any other.
void installFocus(EventListenerFocus* listener, int handler)
{
    // A later registration cannot change the id captured here, so installFocus has to run again
    // with the new one. Assigning onFocusChanged then replaces the earlier callback whole.
    listener->onFocusChanged = [handler](ui::Widget* lost, ui::Widget* got) {
        LuaStack* stack = LuaEngine::getInstance()->getStack();
        // The state is taken from LuaEngine when the event arrives, not kept from the registering
        // call, which may have run in a coroutine that has since been collected.
        lua_State* L = stack->getState();
        object_to_luaval<ui::Widget>(L, "lyui.Widget", lost);
        object_to_luaval<ui::Widget>(L, "lyui.Widget", got);
        // The 2 must match the number of pushes above; the function receives the widget that lost
        // the focus first, then the one that got it.
        stack->executeFunctionByHandler(handler, 2);
    };
}

template <class Listener> Listener* receiver(lua_State* L, const char* luaType)
{
    return lyra_binding_self<Listener>(L, luaType);
}

// The common body of the creators that bind no function. The caller must already have checked that
// the call was made on the class, because slot 1 is left out of the argument count.
template <class Listener> int createListener(lua_State* L, int argc, const char* luaType, const char* forms)
{
    if (lua_gettop(L) - 1 != argc) {
        return luaval_refuse_manual(L, forms);
    }
    Listener* listener = Listener::create();
    if (listener == nullptr) {
        // This path returns no value at all, whereas the custom and acceleration creators push a
        // nil through pushListener when they have no listener.
        return 0;
    }
    pushListener(L, listener, luaType);
    return 1;
}

// The kinds each listener hears, as the script reference lists them under its
// registerScriptHandler: a number outside them is refused saying which they are.
constexpr long long kindValue(HandlerType kind)
{
    return static_cast<long long>(kind);
}

// The parameter is unnamed and never read: its type alone selects the overload. The set must agree
// with the installPhase overload for the same listener, since a kind listed here without a case
// there passes the first check in registerHandler and is refused only by the second.
const LyraBindingEnum& kindsOf(EventListenerKeyboard*)
{
    static constexpr long long values[] = {kindValue(HandlerType::EVENT_KEYBOARD_PRESSED),
                                           kindValue(HandlerType::EVENT_KEYBOARD_RELEASED)};
    // The numbers in the text are written by hand, while values takes its own from the enum. If
    // the enum is renumbered, the text must be edited too, and the count after values must follow
    // the length of the array.
    static const LyraBindingEnum kinds = {"ly.EventListenerKeyboard handler kind",
                                          "38 EVENT_KEYBOARD_PRESSED, 39 EVENT_KEYBOARD_RELEASED", values, 2, 0};
    return kinds;
}

const LyraBindingEnum& kindsOf(EventListenerTouchOneByOne*)
{
    static constexpr long long values[] = {
        kindValue(HandlerType::EVENT_TOUCH_BEGAN), kindValue(HandlerType::EVENT_TOUCH_MOVED),
        kindValue(HandlerType::EVENT_TOUCH_ENDED), kindValue(HandlerType::EVENT_TOUCH_CANCELLED)};
    static const LyraBindingEnum kinds = {
        "ly.EventListenerTouchOneByOne handler kind",
        "40 EVENT_TOUCH_BEGAN, 41 EVENT_TOUCH_MOVED, 42 EVENT_TOUCH_ENDED, 43 EVENT_TOUCH_CANCELLED", values, 4, 0};
    return kinds;
}

const LyraBindingEnum& kindsOf(EventListenerTouchAllAtOnce*)
{
    static constexpr long long values[] = {
        kindValue(HandlerType::EVENT_TOUCHES_BEGAN), kindValue(HandlerType::EVENT_TOUCHES_MOVED),
        kindValue(HandlerType::EVENT_TOUCHES_ENDED), kindValue(HandlerType::EVENT_TOUCHES_CANCELLED)};
    static const LyraBindingEnum kinds = {
        "ly.EventListenerTouchAllAtOnce handler kind",
        "44 EVENT_TOUCHES_BEGAN, 45 EVENT_TOUCHES_MOVED, 46 EVENT_TOUCHES_ENDED, 47 EVENT_TOUCHES_CANCELLED", values,
        4, 0};
    return kinds;
}

const LyraBindingEnum& kindsOf(EventListenerMouse*)
{
    static constexpr long long values[] = {
        kindValue(HandlerType::EVENT_MOUSE_DOWN), kindValue(HandlerType::EVENT_MOUSE_UP),
        kindValue(HandlerType::EVENT_MOUSE_MOVE), kindValue(HandlerType::EVENT_MOUSE_SCROLL)};
    static const LyraBindingEnum kinds = {
        "ly.EventListenerMouse handler kind",
        "48 EVENT_MOUSE_DOWN, 49 EVENT_MOUSE_UP, 50 EVENT_MOUSE_MOVE, 51 EVENT_MOUSE_SCROLL", values, 4, 0};
    return kinds;
}

// Binds a Lua function to one kind of the listener, in an order that leaves nothing bound on a
// refusal: check the arguments, check the kind, make the handler id, set the phase callback, and
// last record the id in ScriptHandlerMgr, where it is found when an event arrives.
template <class Listener> int registerHandler(lua_State* L, const char* luaType)
{
    // The kind is one of the listener's event numbers (the script reference lists them).
    static const char kLuaForms[] = "(handler: function, handlerType: int) \u2192 nothing";
    auto* self = receiver<Listener>(L, luaType);
    // lua_type lets only a true number through: the string "38", which lua_isnumber would accept,
    // is refused.
    if (self == nullptr || lua_gettop(L) - 1 != 2 || lua_type(L, 3) != LUA_TNUMBER) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int kind = kindOf(L, 3);
    LyraBindingRefusedEnum badKind;
    if (!lyra_binding_enum_fits(lua_manual_plain_number(L, 3), kind, kindsOf(self), &badKind)) {
        return luaval_refuse_enum(L, (std::string(luaType) + ":registerScriptHandler").c_str(), badKind);
    }
    // The id is made only after the kind has passed, so the refusal above has no id to give back.
    // A 0 means there is no function to bind.
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    if (!installPhase(self, kind)) {
        // Not one of the listener's kinds: nothing is bound, so the id is not kept either.
        if (handler != 0) {
            LuaEngine::getInstance()->removeScriptHandler(handler);
        }
        return luaval_refuse_manual(L, kLuaForms);
    }
    // Registering the same kind twice installs an equivalent callback each time, so it is this
    // record that decides which function is called.
    ScriptHandlerMgr::getInstance()->addObjectHandler(self, handler, static_cast<HandlerType>(kind));
    return 0;
}

// Gives the clone a handler id of its own for the source's function of that kind, and the
// phase callback of the kind. Returns the new id (0 when the source has none).
int copyHandler(Ref* source, Ref* clone, HandlerType kind)
{
    if (source == nullptr || clone == nullptr) {
        return 0;
    }
    ScriptHandlerMgr* handlers = ScriptHandlerMgr::getInstance();
    const int handler = handlers->getObjectHandler(source, kind);
    if (handler == 0) {
        return 0;
    }
    // The clone gets a second id for the same function, so its binding does not rest on the id
    // that belongs to the source.
    const int newHandler = LuaEngine::getInstance()->reallocateScriptHandler(handler);
    handlers->addObjectHandler(clone, newHandler, kind);
    return newHandler;
}

// Builds a fresh listener and carries over only the Lua bindings of the given kinds and whatever
// finish sets. Other settings stay as create left them, so a property that clones must keep has to
// be copied in finish. That is a plain function pointer, so a lambda passed for it must capture
// nothing.
template <class Listener>
int cloneListener(lua_State* L, const char* luaType, const char* forms, std::initializer_list<HandlerType> kinds,
                  void (*finish)(Listener* source, Listener* clone) = nullptr)
{
    auto* self = receiver<Listener>(L, luaType);
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, forms);
    }
    Listener* clone = Listener::create();
    if (clone == nullptr) {
        return 0;
    }
    for (HandlerType kind : kinds) {
        // copyHandler records the function, and the callback is set here only if there was one. A
        // keyboard source with just the pressed kind bound gives a clone with onKeyPressed set and
        // onKeyReleased untouched.
        if (copyHandler(self, clone, kind) != 0) {
            // The callback is built anew around the clone's address; one copied from the source
            // would raise its events in the source's name.
            installPhase(clone, static_cast<int>(kind));
        }
    }
    if (finish != nullptr) {
        finish(self, clone);
    }
    pushListener(L, clone, luaType);
    return 1;
}

} // namespace

namespace lyra {

// Makes a listener whose callback raises EVENT_CUSTOM with the EventCustom itself as the payload.
// No Lua function is bound here: the caller has to record one under that kind.
EventListenerCustom* LuaEventListenerCustom::create(const std::string& eventName)
{
    // The callback needs the listener it belongs to, which exists only after creation.
    auto owner = std::make_shared<EventListenerCustom*>(nullptr);
    // The lambda holds a share of the box, which therefore outlives this function, and reads the
    // pointer in it only when an event arrives. The pointer is a bare one: a counted reference
    // would let the listener keep itself alive through its own callback.
    EventListenerCustom* listener = EventListenerCustom::create(
        eventName, [owner](EventCustom* event) { raiseEvent(HandlerType::EVENT_CUSTOM, *owner, event); });
    *owner = listener;
    return listener;
}

// Uses the same late-filled box as the custom listener. The engine passes the acceleration and the
// event separately, so they are packed into one payload before EVENT_ACC is raised.
EventListenerAcceleration* LuaEventListenerAcceleration::create()
{
    auto owner = std::make_shared<EventListenerAcceleration*>(nullptr);
    EventListenerAcceleration* listener =
        EventListenerAcceleration::create([owner](Acceleration* acceleration, Event* event) {
            LuaEventAccelerationData payload;
            payload.acc = acceleration;
            payload.event = event;
            raiseEvent(HandlerType::EVENT_ACC, *owner, &payload);
        });
    *owner = listener;
    return listener;
}

} // namespace lyra

int lua_lyra_EventListenerKeyboard_create(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.EventListenerKeyboard";
    // A dot call puts no receiver in slot 1, so the arguments would sit one slot lower and the
    // count of top minus 1 would be wrong. It is refused before createListener counts.
    if (!luaval_called_on_class(L, "ly.EventListenerKeyboard")) {
        return luaval_refuse_dot_call(L, "ly.EventListenerKeyboard:create", kLuaForms);
    }
    return createListener<EventListenerKeyboard>(L, 0, "ly.EventListenerKeyboard", kLuaForms);
}

int lua_lyra_EventListenerKeyboard_registerScriptHandler(lua_State* L)
{
    return registerHandler<EventListenerKeyboard>(L, "ly.EventListenerKeyboard");
}

int lua_lyra_EventListenerKeyboard_clone(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.EventListenerKeyboard";
    // The list has to name each kind that installPhase accepts for this listener; one left out
    // would be missing from the clone without any error.
    return cloneListener<EventListenerKeyboard>(L, "ly.EventListenerKeyboard", kLuaForms,
        {HandlerType::EVENT_KEYBOARD_PRESSED, HandlerType::EVENT_KEYBOARD_RELEASED});
}

int lua_lyra_EventListenerTouchOneByOne_create(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.EventListenerTouchOneByOne";
    if (!luaval_called_on_class(L, "ly.EventListenerTouchOneByOne")) {
        return luaval_refuse_dot_call(L, "ly.EventListenerTouchOneByOne:create", kLuaForms);
    }
    return createListener<EventListenerTouchOneByOne>(L, 0, "ly.EventListenerTouchOneByOne", kLuaForms);
}

int lua_lyra_EventListenerTouchOneByOne_registerScriptHandler(lua_State* L)
{
    return registerHandler<EventListenerTouchOneByOne>(L, "ly.EventListenerTouchOneByOne");
}

int lua_lyra_EventListenerTouchOneByOne_clone(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.EventListenerTouchOneByOne";
    return cloneListener<EventListenerTouchOneByOne>(L, "ly.EventListenerTouchOneByOne", kLuaForms,
        {HandlerType::EVENT_TOUCH_BEGAN, HandlerType::EVENT_TOUCH_MOVED, HandlerType::EVENT_TOUCH_ENDED,
         HandlerType::EVENT_TOUCH_CANCELLED},
        [](EventListenerTouchOneByOne* source, EventListenerTouchOneByOne* clone) {
            // Swallowing is a setting and not a handler, so the loop over the kinds does not carry
            // it. Without this line the clone would keep the value create gave it.
            clone->setSwallowTouches(source->isSwallowTouches());
        });
}

int lua_lyra_EventListenerTouchAllAtOnce_create(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.EventListenerTouchAllAtOnce";
    if (!luaval_called_on_class(L, "ly.EventListenerTouchAllAtOnce")) {
        return luaval_refuse_dot_call(L, "ly.EventListenerTouchAllAtOnce:create", kLuaForms);
    }
    return createListener<EventListenerTouchAllAtOnce>(L, 0, "ly.EventListenerTouchAllAtOnce", kLuaForms);
}

int lua_lyra_EventListenerTouchAllAtOnce_registerScriptHandler(lua_State* L)
{
    return registerHandler<EventListenerTouchAllAtOnce>(L, "ly.EventListenerTouchAllAtOnce");
}

int lua_lyra_EventListenerTouchAllAtOnce_clone(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.EventListenerTouchAllAtOnce";
    return cloneListener<EventListenerTouchAllAtOnce>(L, "ly.EventListenerTouchAllAtOnce", kLuaForms,
        {HandlerType::EVENT_TOUCHES_BEGAN, HandlerType::EVENT_TOUCHES_MOVED, HandlerType::EVENT_TOUCHES_ENDED,
         HandlerType::EVENT_TOUCHES_CANCELLED});
}

int lua_lyra_EventListenerMouse_create(lua_State* L)
{
    // Takes exactly one value, which it does not read.
    static const char kLuaForms[] = "(unused: any) \u2192 ly.EventListenerMouse";
    if (!luaval_called_on_class(L, "ly.EventListenerMouse")) {
        return luaval_refuse_dot_call(L, "ly.EventListenerMouse:create", kLuaForms);
    }
    // With an argc of 1, a colon call create(nil) passes with a top of 2, while create() has a top
    // of 1 and is refused.
    return createListener<EventListenerMouse>(L, 1, "ly.EventListenerMouse", kLuaForms);
}

int lua_lyra_EventListenerMouse_registerScriptHandler(lua_State* L)
{
    return registerHandler<EventListenerMouse>(L, "ly.EventListenerMouse");
}

int lua_lyra_EventListenerMouse_clone(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.EventListenerMouse";
    return cloneListener<EventListenerMouse>(L, "ly.EventListenerMouse", kLuaForms,
                                             {HandlerType::EVENT_MOUSE_DOWN, HandlerType::EVENT_MOUSE_MOVE,
                                              HandlerType::EVENT_MOUSE_SCROLL, HandlerType::EVENT_MOUSE_UP});
}

int lua_lyra_EventListenerCustom_create(lua_State* L)
{
    // The function hears each event of that name.
    static const char kLuaForms[] = "(string, function) \u2192 ly.EventListenerCustom";
    if (!luaval_called_on_class(L, "ly.EventListenerCustom")) {
        return luaval_refuse_dot_call(L, "ly.EventListenerCustom:create", kLuaForms);
    }
    if (lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const std::string name = lua_manual_plain_text(L, 2);
    // The id is made before the listener, so a value that is no function ends the call before any
    // listener exists.
    const int handler = luaval_to_handler(L, 3, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    EventListenerCustom* listener = LuaEventListenerCustom::create(name);
    if (listener != nullptr) {
        ScriptHandlerMgr::getInstance()->addObjectHandler(listener, handler, HandlerType::EVENT_CUSTOM);
    } else if (handler != 0) {
        // No listener was made to bind the id to, so it is given back here; pushListener then
        // answers nil.
        LuaEngine::getInstance()->removeScriptHandler(handler);
    }
    pushListener(L, listener, "ly.EventListenerCustom");
    return 1;
}

// There is a single kind to hear, so the function is bound at creation and the script passes no
// kind number.
int lua_lyra_EventListenerAcceleration_create(lua_State* L)
{
    static const char kLuaForms[] = "(function) \u2192 ly.EventListenerAcceleration";
    if (!luaval_called_on_class(L, "ly.EventListenerAcceleration")) {
        return luaval_refuse_dot_call(L, "ly.EventListenerAcceleration:create", kLuaForms);
    }
    if (lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    EventListenerAcceleration* listener = LuaEventListenerAcceleration::create();
    if (listener != nullptr) {
        ScriptHandlerMgr::getInstance()->addObjectHandler(listener, handler, HandlerType::EVENT_ACC);
    } else if (handler != 0) {
        LuaEngine::getInstance()->removeScriptHandler(handler);
    }
    pushListener(L, listener, "ly.EventListenerAcceleration");
    return 1;
}

int lua_lyra_EventListenerFocus_create(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.EventListenerFocus";
    if (!luaval_called_on_class(L, "ly.EventListenerFocus")) {
        return luaval_refuse_dot_call(L, "ly.EventListenerFocus:create", kLuaForms);
    }
    return createListener<EventListenerFocus>(L, 0, "ly.EventListenerFocus", kLuaForms);
}

int lua_lyra_EventListenerFocus_registerScriptHandler(lua_State* L)
{
    static const char kLuaForms[] = "(handler: function) \u2192 nothing";
    auto* self = receiver<EventListenerFocus>(L, "ly.EventListenerFocus");
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    // The focus callback does not read this record, but cloning does: copyHandler finds the
    // source's function through it.
    ScriptHandlerMgr::getInstance()->addObjectHandler(self, handler, HandlerType::EVENT_FOCUS);
    // This must run on each registration, because the callback holds an id; otherwise a second
    // registration would leave the first id in use.
    installFocus(self, handler);
    return 0;
}

// Follows the steps of cloneListener but cannot use it, because installFocus needs the new id that
// copyHandler returns, whereas installPhase takes only a kind.
int lua_lyra_EventListenerFocus_clone(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.EventListenerFocus";
    auto* self = receiver<EventListenerFocus>(L, "ly.EventListenerFocus");
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    EventListenerFocus* clone = EventListenerFocus::create();
    if (clone == nullptr) {
        return 0;
    }
    const int handler = copyHandler(self, clone, HandlerType::EVENT_FOCUS);
    if (handler != 0) {
        installFocus(clone, handler);
    }
    pushListener(L, clone, "ly.EventListenerFocus");
    return 1;
}
