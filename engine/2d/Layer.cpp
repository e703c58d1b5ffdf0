/*
 * Turns three on/off flags (touch, accelerometer, keyboard) into listeners on the event dispatcher
 * and routes what those hear to virtual handlers. A setter stores its flag first, then fills or
 * empties a listener slot through keepListener and forgetListener, the pair that keeps the layer's
 * own reference balanced. Mode and swallowing are read only while a touch listener is being built,
 * so changing either with touches on means switching them off and on again. Handlers that forward
 * to scripts pack the event into a record on the stack and send it through sendScriptEvent;
 * touches pass a second, narrower check on the way.
 */
#include "2d/Layer.h"

#include "base/Director.h"
#include "base/EventAcceleration.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerAcceleration.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Macros.h"
#include "base/ScriptSupport.h"
#include "base/StringUtils.h"
#include "platform/Device.h"

namespace lyra {

namespace {

// The installed engine's answer; 0 when there is none (a layer made while an engine was
// installed may outlive it).
int sendScriptEvent(ScriptEventType type, void* data)
{
    ScriptEngineManager* manager = ScriptEngineManager::getInstanceIfExists();
    ScriptEngineProtocol* engine = manager ? manager->getScriptEngine() : nullptr;
    if (!engine) {
        return 0;
    }
    // The event lives on this stack frame and data points into the caller's, so both are valid
    // only until sendEvent returns.
    ScriptEvent event(type, data);
    return engine->sendEvent(&event);
}

} // namespace

// The slot must be empty on entry: it is overwritten without a release, so a listener still in it
// would lose the layer's reference and could no longer be removed through the slot.
void Layer::keepListener(EventListener*& slot, EventListener* listener)
{
    _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
    listener->retain();
    slot = listener;
}

void Layer::forgetListener(EventListener*& slot)
{
    EventListener* listener = slot;
    if (!listener) {
        return;
    }
    // Cleared before the dispatcher is called, so a nested call for the same slot finds it empty
    // and cannot release the listener twice.
    slot = nullptr;
    if (_eventDispatcher) {
        _eventDispatcher->removeEventListener(listener);
    }
    // Released last: the dispatcher may give up its own reference during the removal, and this one
    // keeps the listener valid until that call is over.
    listener->release();
}

Layer::Layer()
    : _touchEnabled(false), _accelerometerEnabled(false), _keyboardEnabled(false), _touchListener(nullptr),
      _keyboardListener(nullptr), _accelerationListener(nullptr), _touchMode(Touch::DispatchMode::ALL_AT_ONCE),
      _swallowsTouches(true)
{
    // A layer covers the window from its origin whatever its anchor.
    _ignoreAnchorPointForPosition = true;
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

// The dispatcher drops this layer's listeners when the node part is destroyed; only the
// layer's own references go here.
Layer::~Layer()
{
    LY_SAFE_RELEASE_NULL(_touchListener);
    LY_SAFE_RELEASE_NULL(_keyboardListener);
    LY_SAFE_RELEASE_NULL(_accelerationListener);
}

Layer* Layer::create()
{
    Layer* layer = new Layer();
    if (layer->init()) {
        layer->autorelease();
        return layer;
    }
    // A layer whose init failed was never given to the autorelease pool, so it is deleted
    // directly.
    delete layer;
    return nullptr;
}

bool Layer::init()
{
    Director* director = Director::getInstance();
    // Without a director the layer still initialises, with a zero size. The size is read once
    // here; this code does not follow later window changes.
    setContentSize(director ? director->getWinSize() : Size::ZERO);
    return true;
}

std::string Layer::getDescription() const
{
    // A layer with tag 7 gives "<Layer | Tag = 7>".
    return StringUtils::format("<Layer | Tag = %d>", _tag);
}

// ---- Older entry points ----

bool Layer::lyTouchBegan(Touch*, Event*)
{
    // The listeners built below call the onTouch and onTouches handlers, so overriding this older
    // family does not bring in input from them.
    return false;
}

void Layer::lyTouchMoved(Touch*, Event*) {}
void Layer::lyTouchEnded(Touch*, Event*) {}
void Layer::lyTouchCancelled(Touch*, Event*) {}
void Layer::lyTouchesBegan(const std::vector<Touch*>&, Event*) {}
void Layer::lyTouchesMoved(const std::vector<Touch*>&, Event*) {}
void Layer::lyTouchesEnded(const std::vector<Touch*>&, Event*) {}
void Layer::lyTouchesCancelled(const std::vector<Touch*>&, Event*) {}
void Layer::didAccelerate(Acceleration*) {}
void Layer::registerWithTouchDispatcher() {}
void Layer::keyPressed(int) {}
void Layer::keyReleased(int) {}
void Layer::keyBackClicked() {}
void Layer::keyMenuClicked() {}

// ---- Touch registration ----

void Layer::setTouchEnabled(bool enabled)
{
    if (_touchEnabled == enabled) {
        return;
    }
    // The flag records the request, not the presence of a listener: it stays true when there is no
    // dispatcher or creation gives null. A repeated call with true then returns early, so another
    // attempt has to pass through false.
    _touchEnabled = enabled;

    if (!enabled) {
        forgetListener(_touchListener);
        return;
    }
    // A filled slot is left alone, since keepListener would overwrite it.
    if (_touchListener || !_eventDispatcher) {
        return;
    }

    EventListener* listener = nullptr;
    if (_touchMode == Touch::DispatchMode::ALL_AT_ONCE) {
        EventListenerTouchAllAtOnce* allAtOnce = EventListenerTouchAllAtOnce::create();
        if (allAtOnce) {
            // The callbacks hold a bare pointer to the layer and no reference, so the listener
            // must not fire after the layer is gone. The call is virtual, so a subclass override
            // is what runs.
            allAtOnce->onTouchesBegan = [this](const std::vector<Touch*>& touches, Event* event) {
                onTouchesBegan(touches, event);
            };
            allAtOnce->onTouchesMoved = [this](const std::vector<Touch*>& touches, Event* event) {
                onTouchesMoved(touches, event);
            };
            allAtOnce->onTouchesEnded = [this](const std::vector<Touch*>& touches, Event* event) {
                onTouchesEnded(touches, event);
            };
            allAtOnce->onTouchesCancelled = [this](const std::vector<Touch*>& touches, Event* event) {
                onTouchesCancelled(touches, event);
            };
        }
        listener = allAtOnce;
    } else {
        EventListenerTouchOneByOne* oneByOne = EventListenerTouchOneByOne::create();
        if (oneByOne) {
            // Swallowing is applied only in this branch; in all-at-once mode the stored value
            // waits for a change of mode.
            oneByOne->setSwallowTouches(_swallowsTouches);
            oneByOne->onTouchBegan = [this](Touch* touch, Event* event) {
                return onTouchBegan(touch, event);
            };
            oneByOne->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
            oneByOne->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
            oneByOne->onTouchCancelled = [this](Touch* touch, Event* event) {
                onTouchCancelled(touch, event);
            };
        }
        listener = oneByOne;
    }
    if (listener) {
        keepListener(_touchListener, listener);
    }
}

bool Layer::isTouchEnabled() const
{
    return _touchEnabled;
}

void Layer::setTouchMode(Touch::DispatchMode mode)
{
    if (_touchMode == mode) {
        return;
    }
    _touchMode = mode;
    if (_touchEnabled) {
        // Both calls are needed, as setTouchEnabled ignores a value equal to the current one.
        // Going from ALL_AT_ONCE to one-by-one, the first call removes the old listener and the
        // second builds one from the mode stored above.
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

Touch::DispatchMode Layer::getTouchMode() const
{
    return _touchMode;
}

void Layer::setSwallowsTouches(bool swallowsTouches)
{
    if (_swallowsTouches == swallowsTouches) {
        return;
    }
    _swallowsTouches = swallowsTouches;
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

bool Layer::isSwallowsTouches() const
{
    return _swallowsTouches;
}

// ---- Accelerometer ----

bool Layer::isAccelerometerEnabled() const
{
    return _accelerometerEnabled;
}

void Layer::setAccelerometerEnabled(bool enabled)
{
    if (enabled == _accelerometerEnabled) {
        return;
    }
    _accelerometerEnabled = enabled;

    Device::setAccelerometerEnabled(enabled);

    // Done for both directions: it removes the listener when disabling and guarantees the empty
    // slot keepListener needs when enabling.
    forgetListener(_accelerationListener);

    if (enabled && _eventDispatcher) {
        EventListenerAcceleration* listener = EventListenerAcceleration::create(
            [this](Acceleration* acc, Event* event) { onAcceleration(acc, event); });
        if (listener) {
            keepListener(_accelerationListener, listener);
        }
    }
}

void Layer::setAccelerometerInterval(double interval)
{
    // An interval that arrives too early is dropped, not stored, so it has to be set again once
    // the layer is running with the accelerometer on.
    if (_accelerometerEnabled && _running) {
        Device::setAccelerometerInterval(static_cast<float>(interval));
    }
}

void Layer::onAcceleration(Acceleration* acc, Event*)
{
    if (_scriptType != kScriptTypeNone) {
        BasicScriptRecord record(this, acc);
        sendScriptEvent(ACCELEROMETER_EVENT, &record);
    }
}

// ---- Keyboard ----

bool Layer::isKeyboardEnabled() const
{
    return _keyboardEnabled;
}

void Layer::setKeyboardEnabled(bool enabled)
{
    if (enabled == _keyboardEnabled) {
        return;
    }
    _keyboardEnabled = enabled;

    forgetListener(_keyboardListener);

    if (enabled && _eventDispatcher) {
        EventListenerKeyboard* listener = EventListenerKeyboard::create();
        if (listener) {
            listener->onKeyPressed = [this](EventKeyboard::KeyCode key, Event* event) {
                onKeyPressed(key, event);
            };
            listener->onKeyReleased = [this](EventKeyboard::KeyCode key, Event* event) {
                onKeyReleased(key, event);
            };
            keepListener(_keyboardListener, listener);
        }
    }
}

bool Layer::isKeypadEnabled() const
{
    return _keyboardEnabled;
}

void Layer::setKeypadEnabled(bool enabled)
{
    // Goes through the virtual setter, so a subclass that overrides setKeyboardEnabled also sees
    // calls made under this name.
    setKeyboardEnabled(enabled);
}

void Layer::onKeyPressed(EventKeyboard::KeyCode, Event*) {}

void Layer::onKeyReleased(EventKeyboard::KeyCode keyCode, Event*)
{
    if (_scriptType != kScriptTypeNone) {
        KeypadScriptRecord record(keyCode, this);
        sendScriptEvent(KEYPAD_EVENT, &record);
    }
}

// ---- Script forwarding of touches ----

int Layer::executeScriptTouchHandler(EventTouch::EventCode eventType, Touch* touch, Event* event)
{
    // Narrower than the check in the touch handlers, which let any script type through;
    // accelerometer and key events have no such second filter. A layer with a script type other
    // than Lua gets 0 here and nothing is sent.
    if (_scriptType != kScriptTypeLUA) {
        return 0;
    }
    TouchScriptRecord record(eventType, this, touch, event);
    return sendScriptEvent(TOUCH_EVENT, &record);
}

int Layer::executeScriptTouchesHandler(EventTouch::EventCode eventType, const std::vector<Touch*>& touches,
                                       Event* event)
{
    if (_scriptType != kScriptTypeLUA) {
        return 0;
    }
    TouchesScriptRecord record(eventType, this, touches, event);
    return sendScriptEvent(TOUCHES_EVENT, &record);
}

bool Layer::onTouchBegan(Touch* touch, Event* event)
{
    if (_scriptType != kScriptTypeNone) {
        // A script answer of 1 claims the touch and 0 declines it. The 0 returned for a missing
        // engine or a non-Lua script type therefore declines it too.
        return executeScriptTouchHandler(EventTouch::EventCode::BEGAN, touch, event) != 0;
    }
    // A plain layer in one-by-one mode is meant to be subclassed; it still claims the touch.
    LYASSERT(false, "Layer#lyTouchBegan override me");
    return true;
}

void Layer::onTouchMoved(Touch* touch, Event* event)
{
    // Only the answer to BEGAN decides anything; for the later phases the script's answer is
    // discarded.
    if (_scriptType != kScriptTypeNone) {
        executeScriptTouchHandler(EventTouch::EventCode::MOVED, touch, event);
    }
}

void Layer::onTouchEnded(Touch* touch, Event* event)
{
    if (_scriptType != kScriptTypeNone) {
        executeScriptTouchHandler(EventTouch::EventCode::ENDED, touch, event);
    }
}

void Layer::onTouchCancelled(Touch* touch, Event* event)
{
    if (_scriptType != kScriptTypeNone) {
        executeScriptTouchHandler(EventTouch::EventCode::CANCELLED, touch, event);
    }
}

void Layer::onTouchesBegan(const std::vector<Touch*>& touches, Event* event)
{
    // All-at-once touches have no claim to make, so the script's answer is ignored even for BEGAN.
    // Without a script type this does nothing, unlike onTouchBegan, which asserts.
    if (_scriptType != kScriptTypeNone) {
        executeScriptTouchesHandler(EventTouch::EventCode::BEGAN, touches, event);
    }
}

void Layer::onTouchesMoved(const std::vector<Touch*>& touches, Event* event)
{
    if (_scriptType != kScriptTypeNone) {
        executeScriptTouchesHandler(EventTouch::EventCode::MOVED, touches, event);
    }
}

void Layer::onTouchesEnded(const std::vector<Touch*>& touches, Event* event)
{
    if (_scriptType != kScriptTypeNone) {
        executeScriptTouchesHandler(EventTouch::EventCode::ENDED, touches, event);
    }
}

void Layer::onTouchesCancelled(const std::vector<Touch*>& touches, Event* event)
{
    if (_scriptType != kScriptTypeNone) {
        executeScriptTouchesHandler(EventTouch::EventCode::CANCELLED, touches, event);
    }
}

} // namespace lyra
