// The older input interface of ly.Layer: one Lua function per kind (touches, keys, the
// accelerometer) and switches that build the dispatcher listeners from the layer's settings.
//
// The settings live in a __Dictionary that is the layer's user object. A layer whose user
// object is something else (a builder document root carries its animation manager there)
// keeps its settings in a dictionary of its own beside it instead, so that the user object is
// never read as a dictionary nor replaced. Listeners registered with a fixed priority are not
// removed by the dispatcher when their layer dies; they are kept here too and taken out of
// the dispatcher when the layer goes, so that no listener is left calling for a dead layer.
#include "scripting/lua-bindings/manual/lua_lyra_manual.hpp"

#include "2d/Layer.h"
#include "base/EventAcceleration.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerAcceleration.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/LyBool.h"
#include "base/LyDictionary.h"
#include "base/LyInteger.h"
#include "base/Macros.h"
#include "base/ScriptSupport.h"
#include "base/Touch.h"
#include "platform/Device.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include <unordered_map>

using lyra::__Bool;
using lyra::__Dictionary;
using lyra::__Integer;
using lyra::EventDispatcher;
using lyra::EventListener;
using lyra::Layer;
using lyra::Ref;
using lyra::ScriptHandlerMgr;
using HandlerType = lyra::ScriptHandlerMgr::HandlerType;

namespace {

constexpr const char* kTouchEnabled = "touchEnabled";
constexpr const char* kTouchMode = "touchMode";
constexpr const char* kSwallowTouches = "swallowTouches";
constexpr const char* kPriority = "priority";
constexpr const char* kTouchListenerAllAtOnce = "touchListenerAllAtOnce";
constexpr const char* kTouchListenerOneByOne = "touchListenerOneByOne";
constexpr const char* kKeyboardEnabled = "keyboardEnabled";
constexpr const char* kKeyboardListener = "keyboardListener";
constexpr const char* kAccelerometerEnabled = "accelerometerEnabled";
constexpr const char* kAccListener = "accListener";

// The touch modes as the script reference lists them: any other number would be stored and
// then read as one by one, since the listener is chosen by mode != 0.
constexpr long long kDispatchModeValues[] = {static_cast<long long>(lyra::Touch::DispatchMode::ALL_AT_ONCE),
                                             static_cast<long long>(lyra::Touch::DispatchMode::ONE_BY_ONE)};
const LyraBindingEnum kDispatchMode = {"ly.Touch.DispatchMode", "0 ALL_AT_ONCE, 1 ONE_BY_ONE", kDispatchModeValues, 2,
                                       0};

// What this file keeps about a layer outside it. All pointers hold a reference.
struct KeptState
{
    __Dictionary* sideSettings = nullptr;
    EventListener* fixedListener = nullptr;
    EventDispatcher* fixedDispatcher = nullptr;
};

// Never destroyed: objects that die during the program's exit still look here.
std::unordered_map<const Ref*, KeptState>& keptStates()
{
    static auto* states = new std::unordered_map<const Ref*, KeptState>();
    return *states;
}

// Taken out of the map first: releasing the dictionary or the listener runs destructors that
// may re-enter the engine (and this file).
void forgetLayer(Ref* object)
{
    auto& states = keptStates();
    if (states.empty()) {
        return;
    }
    auto found = states.find(object);
    if (found == states.end()) {
        return;
    }
    KeptState state = found->second;
    states.erase(found);
    if (state.fixedDispatcher != nullptr && state.fixedListener != nullptr) {
        state.fixedDispatcher->removeEventListener(state.fixedListener);
    }
    LY_SAFE_RELEASE(state.fixedListener);
    LY_SAFE_RELEASE(state.fixedDispatcher);
    LY_SAFE_RELEASE(state.sideSettings);
}

void watchLayers()
{
    static bool watching = false;
    if (!watching) {
        lyra::LuaEngine::addObjectGoneHook(forgetLayer);
        watching = true;
    }
}

// The layer's settings: a dictionary kept beside it, else its user object when that is a
// dictionary. With create, a layer without either gets an empty one: as its user object when
// it has none, beside it otherwise.
__Dictionary* settingsOf(Layer* layer, bool create)
{
    auto& states = keptStates();
    auto found = states.find(layer);
    if (found != states.end() && found->second.sideSettings != nullptr) {
        return found->second.sideSettings;
    }
    Ref* user = layer->getUserObject();
    if (auto* dictionary = dynamic_cast<__Dictionary*>(user)) {
        return dictionary;
    }
    if (!create) {
        return nullptr;
    }
    watchLayers();
    __Dictionary* dictionary = __Dictionary::create();
    if (user == nullptr) {
        layer->setUserObject(dictionary);
    } else {
        dictionary->retain();
        states[layer].sideSettings = dictionary;
    }
    return dictionary;
}

bool readBool(const __Dictionary* settings, const char* key, bool* present = nullptr)
{
    const auto* value = dynamic_cast<const __Bool*>(settings->objectForKey(key));
    if (present != nullptr) {
        *present = value != nullptr;
    }
    return value != nullptr && value->getValue();
}

int readInt(const __Dictionary* settings, const char* key)
{
    const auto* value = dynamic_cast<const __Integer*>(settings->objectForKey(key));
    return value != nullptr ? value->getValue() : 0;
}

EventListener* readListener(const __Dictionary* settings, const char* key)
{
    return dynamic_cast<EventListener*>(settings->objectForKey(key));
}

int sendScriptEvent(lyra::ScriptEventType type, void* data)
{
    lyra::ScriptEngineManager* manager = lyra::ScriptEngineManager::getInstanceIfExists();
    lyra::ScriptEngineProtocol* engine = manager ? manager->getScriptEngine() : nullptr;
    if (engine == nullptr) {
        return 0;
    }
    lyra::ScriptEvent event(type, data);
    return engine->sendEvent(&event);
}

void keepFixedListener(Layer* layer, EventListener* listener, EventDispatcher* dispatcher)
{
    watchLayers();
    KeptState& state = keptStates()[layer];
    listener->retain();
    dispatcher->retain();
    EventListener* oldListener = state.fixedListener;
    EventDispatcher* oldDispatcher = state.fixedDispatcher;
    state.fixedListener = listener;
    state.fixedDispatcher = dispatcher;
    LY_SAFE_RELEASE(oldListener);
    LY_SAFE_RELEASE(oldDispatcher);
}

// The listener no longer needs removing when the layer dies.
void dropFixedListener(Layer* layer, EventListener* listener)
{
    auto& states = keptStates();
    auto found = states.find(layer);
    if (found == states.end() || listener == nullptr || found->second.fixedListener != listener) {
        return;
    }
    EventListener* oldListener = found->second.fixedListener;
    EventDispatcher* oldDispatcher = found->second.fixedDispatcher;
    found->second.fixedListener = nullptr;
    found->second.fixedDispatcher = nullptr;
    if (found->second.sideSettings == nullptr) {
        states.erase(found);
    }
    LY_SAFE_RELEASE(oldListener);
    LY_SAFE_RELEASE(oldDispatcher);
}

EventListener* makeTouchListener(Layer* layer, const __Dictionary* settings, bool oneByOne)
{
    using Code = lyra::EventTouch::EventCode;
    if (oneByOne) {
        auto* listener = lyra::EventListenerTouchOneByOne::create();
        if (listener == nullptr) {
            return nullptr;
        }
        listener->setSwallowTouches(readBool(settings, kSwallowTouches));
        listener->onTouchBegan = [layer](lyra::Touch* touch, lyra::Event* event) {
            lyra::TouchScriptRecord record(Code::BEGAN, layer, touch, event);
            return sendScriptEvent(lyra::TOUCH_EVENT, &record) != 0;
        };
        listener->onTouchMoved = [layer](lyra::Touch* touch, lyra::Event* event) {
            lyra::TouchScriptRecord record(Code::MOVED, layer, touch, event);
            sendScriptEvent(lyra::TOUCH_EVENT, &record);
        };
        listener->onTouchEnded = [layer](lyra::Touch* touch, lyra::Event* event) {
            lyra::TouchScriptRecord record(Code::ENDED, layer, touch, event);
            sendScriptEvent(lyra::TOUCH_EVENT, &record);
        };
        listener->onTouchCancelled = [layer](lyra::Touch* touch, lyra::Event* event) {
            lyra::TouchScriptRecord record(Code::CANCELLED, layer, touch, event);
            sendScriptEvent(lyra::TOUCH_EVENT, &record);
        };
        return listener;
    }
    auto* listener = lyra::EventListenerTouchAllAtOnce::create();
    if (listener == nullptr) {
        return nullptr;
    }
    auto send = [layer](Code code, const std::vector<lyra::Touch*>& touches, lyra::Event* event) {
        lyra::TouchesScriptRecord record(code, layer, touches, event);
        sendScriptEvent(lyra::TOUCHES_EVENT, &record);
    };
    listener->onTouchesBegan = [send](const std::vector<lyra::Touch*>& touches, lyra::Event* event) {
        send(Code::BEGAN, touches, event);
    };
    listener->onTouchesMoved = [send](const std::vector<lyra::Touch*>& touches, lyra::Event* event) {
        send(Code::MOVED, touches, event);
    };
    listener->onTouchesEnded = [send](const std::vector<lyra::Touch*>& touches, lyra::Event* event) {
        send(Code::ENDED, touches, event);
    };
    listener->onTouchesCancelled = [send](const std::vector<lyra::Touch*>& touches, lyra::Event* event) {
        send(Code::CANCELLED, touches, event);
    };
    return listener;
}

void rebuildTouch(Layer* layer, const __Dictionary* settings)
{
    if (readBool(settings, kTouchEnabled)) {
        setTouchEnabledForLayer(layer, false);
        setTouchEnabledForLayer(layer, true);
    }
}

Layer* layerReceiver(lua_State* L)
{
    return lyra_binding_self<Layer>(L, "ly.Layer");
}

// Removes the listener stored under key from the layer's dispatcher; the entry stays.
void removeStoredListener(Layer* layer, const __Dictionary* settings, const char* key)
{
    EventListener* listener = readListener(settings, key);
    EventDispatcher* dispatcher = layer->getEventDispatcher();
    if (listener != nullptr && dispatcher != nullptr) {
        listener->retain();
        dispatcher->removeEventListener(listener);
        dropFixedListener(layer, listener);
        listener->release();
    }
}

} // namespace

void setTouchEnabledForLayer(Layer* layer, bool enabled)
{
    if (layer == nullptr) {
        return;
    }
    __Dictionary* settings = settingsOf(layer, true);
    settings->retain();
    settings->setObject(__Bool::create(enabled), kTouchEnabled);
    EventListener* allAtOnce = readListener(settings, kTouchListenerAllAtOnce);
    EventListener* oneByOne = readListener(settings, kTouchListenerOneByOne);
    const int mode = readInt(settings, kTouchMode);
    const int priority = readInt(settings, kPriority);
    EventDispatcher* dispatcher = layer->getEventDispatcher();

    if (dispatcher != nullptr && (allAtOnce != nullptr || oneByOne != nullptr)) {
        // Held until both are out of the dispatcher and the dictionary.
        LY_SAFE_RETAIN(allAtOnce);
        LY_SAFE_RETAIN(oneByOne);
        dispatcher->removeEventListener(allAtOnce);
        dispatcher->removeEventListener(oneByOne);
        settings->removeObjectForKey(kTouchListenerAllAtOnce);
        settings->removeObjectForKey(kTouchListenerOneByOne);
        dropFixedListener(layer, allAtOnce);
        dropFixedListener(layer, oneByOne);
        LY_SAFE_RELEASE(allAtOnce);
        LY_SAFE_RELEASE(oneByOne);
    }

    if (enabled && dispatcher != nullptr) {
        const bool byOne = mode != 0;
        EventListener* listener = makeTouchListener(layer, settings, byOne);
        if (listener != nullptr) {
            if (priority != 0) {
                dispatcher->addEventListenerWithFixedPriority(listener, priority);
                keepFixedListener(layer, listener, dispatcher);
            } else {
                dispatcher->addEventListenerWithSceneGraphPriority(listener, layer);
            }
            settings->setObject(listener, byOne ? kTouchListenerOneByOne : kTouchListenerAllAtOnce);
        }
    }
    settings->release();
}

namespace {

// The touch settings shape the listener, so a changed one rebuilds it; an unchanged one leaves
// the listener and its place in the dispatcher alone.
void storeTouchSettingAndRebuild(Layer* layer, __Dictionary* settings, const char* key, Ref* value)
{
    settings->retain();
    settings->setObject(value, key);
    rebuildTouch(layer, settings);
    settings->release();
}

void changeTouchSetting(Layer* layer, __Dictionary* settings, const char* key, int value)
{
    if (value != readInt(settings, key)) {
        storeTouchSettingAndRebuild(layer, settings, key, __Integer::create(value));
    }
}

void changeTouchSetting(Layer* layer, __Dictionary* settings, const char* key, bool value)
{
    if (value != readBool(settings, key)) {
        storeTouchSettingAndRebuild(layer, settings, key, __Bool::create(value));
    }
}

} // namespace

int lua_lyra_Layer_registerScriptTouchHandler(lua_State* L)
{
    static const char kLuaForms[] = "(handler: function) \u2192 nothing | "
                                    "(handler: function, isMultiTouches: bool) \u2192 nothing | "
                                    "(handler: function, isMultiTouches: bool, priority: int) \u2192 nothing | "
                                    "(handler: function, isMultiTouches: bool, priority: int, swallowTouches: bool) \u2192 nothing";
    Layer* self = layerReceiver(L);
    const int argc = lua_gettop(L) - 1;
    if (self == nullptr || argc < 1 || argc > 4) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    const bool multi = argc >= 2 ? lua_toboolean(L, 3) != 0 : false;
    const int priority = argc >= 3 ? lua_manual_plain_int(L, 4) : 0;
    const bool swallow = argc >= 4 ? lua_toboolean(L, 5) != 0 : true;

    __Dictionary* settings = settingsOf(self, true);
    settings->retain();
    const int mode = multi ? 0 : 1;
    changeTouchSetting(self, settings, kTouchMode, mode);
    changeTouchSetting(self, settings, kPriority, priority);
    changeTouchSetting(self, settings, kSwallowTouches, swallow);
    settings->release();
    ScriptHandlerMgr::getInstance()->addObjectHandler(self, handler, HandlerType::TOUCHES);
    return 0;
}

int lua_lyra_Layer_unregisterScriptTouchHandler(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 nothing";
    Layer* self = layerReceiver(L);
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (__Dictionary* settings = settingsOf(self, false)) {
        settings->retain();
        removeStoredListener(self, settings, kTouchListenerAllAtOnce);
        removeStoredListener(self, settings, kTouchListenerOneByOne);
        settings->release();
    }
    ScriptHandlerMgr::getInstance()->removeObjectHandler(self, HandlerType::TOUCHES);
    return 0;
}

namespace {

// The keypad and accelerometer handlers: one Lua function per layer, and dropping it drops
// the layer's listener of that kind too.
int registerLayerHandler(lua_State* L, HandlerType type)
{
    static const char kLuaForms[] = "(handler: function) \u2192 nothing";
    Layer* self = layerReceiver(L);
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    ScriptHandlerMgr::getInstance()->addObjectHandler(self, handler, type);
    return 0;
}

int unregisterLayerHandler(lua_State* L, HandlerType type, const char* listenerKey)
{
    static const char kLuaForms[] = "() \u2192 nothing";
    Layer* self = layerReceiver(L);
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (__Dictionary* settings = settingsOf(self, false)) {
        settings->retain();
        removeStoredListener(self, settings, listenerKey);
        settings->release();
    }
    ScriptHandlerMgr::getInstance()->removeObjectHandler(self, type);
    return 0;
}

} // namespace

int lua_lyra_Layer_registerScriptKeypadHandler(lua_State* L)
{
    return registerLayerHandler(L, HandlerType::KEYPAD);
}

int lua_lyra_Layer_unregisterScriptKeypadHandler(lua_State* L)
{
    return unregisterLayerHandler(L, HandlerType::KEYPAD, kKeyboardListener);
}

int lua_lyra_Layer_registerScriptAccelerateHandler(lua_State* L)
{
    return registerLayerHandler(L, HandlerType::ACCELEROMETER);
}

int lua_lyra_Layer_unregisterScriptAccelerateHandler(lua_State* L)
{
    return unregisterLayerHandler(L, HandlerType::ACCELEROMETER, kAccListener);
}

int lua_lyra_Layer_setTouchEnabled(lua_State* L)
{
    static const char kLuaForms[] = "(bool) \u2192 nothing";
    Layer* self = layerReceiver(L);
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    setTouchEnabledForLayer(self, lua_toboolean(L, 2) != 0);
    return 0;
}

namespace {

// The getters: one value from the settings, nothing for a layer that has none.
template <typename Push>
int pushSetting(lua_State* L, const char* forms, Push push)
{
    Layer* self = layerReceiver(L);
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, forms);
    }
    const __Dictionary* settings = settingsOf(self, false);
    if (settings == nullptr) {
        return 0;
    }
    push(settings);
    return 1;
}

int pushSettingBool(lua_State* L, const char* key)
{
    // Nothing for a layer whose input was never set up.
    static const char kLuaForms[] = "() \u2192 bool or nil";
    return pushSetting(L, kLuaForms, [L, key](const __Dictionary* settings) {
        lua_pushboolean(L, readBool(settings, key));
    });
}

} // namespace

int lua_lyra_Layer_isTouchEnabled(lua_State* L)
{
    return pushSettingBool(L, kTouchEnabled);
}

int lua_lyra_Layer_setTouchMode(lua_State* L)
{
    static const char kLuaForms[] = "(int (ly.Touch.DispatchMode)) \u2192 nothing";
    Layer* self = layerReceiver(L);
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int mode = lua_manual_plain_int(L, 2);
    LyraBindingRefusedEnum badEnum;
    if (!lyra_binding_enum_fits(lua_manual_plain_number(L, 2), mode, kDispatchMode, &badEnum)) {
        return luaval_refuse_enum(L, "ly.Layer:setTouchMode", badEnum);
    }
    changeTouchSetting(self, settingsOf(self, true), kTouchMode, mode);
    return 0;
}

int lua_lyra_Layer_getTouchMode(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 int or nil";
    return pushSetting(L, kLuaForms, [L](const __Dictionary* settings) {
        lua_pushnumber(L, readInt(settings, kTouchMode));
    });
}

int lua_lyra_Layer_setSwallowsTouches(lua_State* L)
{
    static const char kLuaForms[] = "(bool) \u2192 nothing";
    Layer* self = layerReceiver(L);
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const bool swallow = lua_toboolean(L, 2) != 0;
    changeTouchSetting(self, settingsOf(self, true), kSwallowTouches, swallow);
    return 0;
}

int lua_lyra_Layer_isSwallowsTouches(lua_State* L)
{
    return pushSettingBool(L, kSwallowTouches);
}

namespace {

// The keypad and accelerometer switches: the flag is stored and the layer's listener of that
// kind replaced, a new one made only while enabled and the layer has a dispatcher to hold it.
template <typename MakeListener>
void setLayerInputEnabled(Layer* self, bool enabled, const char* enabledKey, const char* listenerKey,
                          MakeListener makeListener)
{
    __Dictionary* settings = settingsOf(self, true);
    settings->retain();
    settings->setObject(__Bool::create(enabled), enabledKey);
    removeStoredListener(self, settings, listenerKey);
    EventDispatcher* dispatcher = self->getEventDispatcher();
    if (enabled && dispatcher != nullptr) {
        EventListener* listener = makeListener();
        if (listener != nullptr) {
            dispatcher->addEventListenerWithSceneGraphPriority(listener, self);
            settings->setObject(listener, listenerKey);
        }
    }
    settings->release();
}

} // namespace

int lua_lyra_Layer_setKeyboardEnabled(lua_State* L)
{
    static const char kLuaForms[] = "(bool) \u2192 nothing";
    Layer* self = layerReceiver(L);
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const bool enabled = lua_toboolean(L, 2) != 0;
    setLayerInputEnabled(self, enabled, kKeyboardEnabled, kKeyboardListener, [self]() -> EventListener* {
        auto* listener = lyra::EventListenerKeyboard::create();
        if (listener != nullptr) {
            // Keys reach the script when they are released only.
            listener->onKeyPressed = [](lyra::EventKeyboard::KeyCode, lyra::Event*) {};
            listener->onKeyReleased = [self](lyra::EventKeyboard::KeyCode keyCode, lyra::Event*) {
                lyra::KeypadScriptRecord record(keyCode, self);
                sendScriptEvent(lyra::KEYPAD_EVENT, &record);
            };
        }
        return listener;
    });
    return 0;
}

int lua_lyra_Layer_isKeyboardEnabled(lua_State* L)
{
    return pushSettingBool(L, kKeyboardEnabled);
}

int lua_lyra_Layer_setAccelerometerEnabled(lua_State* L)
{
    static const char kLuaForms[] = "(bool) \u2192 nothing";
    Layer* self = layerReceiver(L);
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const bool enabled = lua_toboolean(L, 2) != 0;
    setLayerInputEnabled(self, enabled, kAccelerometerEnabled, kAccListener, [self]() -> EventListener* {
        return lyra::EventListenerAcceleration::create([self](lyra::Acceleration* acceleration, lyra::Event*) {
            lyra::BasicScriptRecord record(self, acceleration);
            sendScriptEvent(lyra::ACCELEROMETER_EVENT, &record);
        });
    });
    // The device only keeps the switch; no sample is read while the listener is replaced.
    lyra::Device::setAccelerometerEnabled(enabled);
    return 0;
}

int lua_lyra_Layer_isAccelerometerEnabled(lua_State* L)
{
    return pushSettingBool(L, kAccelerometerEnabled);
}

int lua_lyra_Layer_setAccelerometerInterval(lua_State* L)
{
    static const char kLuaForms[] = "(number) \u2192 nothing";
    // The setting is the device's: the layerReceiver is not read.
    if (lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    lyra::Device::setAccelerometerInterval(static_cast<float>(lua_manual_plain_number(L, 2)));
    return 0;
}
