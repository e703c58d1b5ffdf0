/*
 * Turns three independent switches, for touch, accelerometer and keyboard, into listeners
 * registered with the director's event dispatcher. Each enabled switch holds one retained listener
 * whose lambdas forward events to this object's on... handlers. Those lambdas capture this, so the
 * listener has to be out of the dispatcher before the object is gone, which the destructor sees
 * to. Touch mode and priority are fixed when a listener is made and registered, so changing either
 * while touch is enabled replaces it.
 */
#include "editor-support/scene/InputDelegate.h"

#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerAcceleration.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventListenerTouchOneByOne.h"
#include "platform/Device.h"

using namespace lyra;

namespace lystudio {

namespace {

// The dispatcher keeps its own reference to a listener; ours is released after removal, so a
// listener is never freed while the dispatcher still walks it.
void dropListener(EventListener*& listener)
{
    if (listener == nullptr) {
        return;
    }
    EventListener* gone = listener;
    // The caller's pointer is cleared before the removal, so anything that runs during it already
    // sees no listener.
    listener = nullptr;
    // A delegate may be destroyed when the director or its dispatcher no longer exists. There is
    // nothing to unregister from then, but the reference is still released below.
    if (Director* director = Director::peekInstance()) {
        if (EventDispatcher* dispatcher = director->getEventDispatcher()) {
            dispatcher->removeEventListener(gone);
        }
    }
    gone->release();
}

void addListener(EventListener* listener, int priority)
{
    // This is the reference that dropListener gives back. It keeps the stored pointer valid even
    // if the dispatcher lets go of the listener first.
    listener->retain();
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, priority);
}

} // namespace

InputDelegate::InputDelegate()
    : _touchEnabled(false), _touchListener(nullptr), _accelerometerEnabled(false),
      _accelerometerListener(nullptr), _keypadEnabled(false), _keyboardListener(nullptr), _touchPriority(-1),
      _touchMode(Touch::DispatchMode::ALL_AT_ONCE)
{
}

InputDelegate::~InputDelegate()
{
    dropListener(_touchListener);
    // The member is cleared before its listener is dropped, the same order that the setters use.
    EventListener* acc = _accelerometerListener;
    _accelerometerListener = nullptr;
    dropListener(acc);
    EventListener* keys = _keyboardListener;
    _keyboardListener = nullptr;
    dropListener(keys);
    Device::setAccelerometerEnabled(false);
}

bool InputDelegate::isTouchEnabled() const
{
    return _touchEnabled;
}

void InputDelegate::setTouchEnabled(bool enabled)
{
    // A repeated call stops here, so a second listener is never registered over the first, which
    // would lose the pointer needed to remove it.
    if (_touchEnabled == enabled) {
        return;
    }
    _touchEnabled = enabled;
    if (!enabled) {
        dropListener(_touchListener);
        return;
    }
    // The mode decides the kind of listener: one that reports single touches and can claim them,
    // or one that reports all touches of an event together.
    if (_touchMode == Touch::DispatchMode::ONE_BY_ONE) {
        auto* listener = EventListenerTouchOneByOne::create();
        // A touch claimed by onTouchBegan is kept from the listeners that come after this one.
        listener->setSwallowTouches(true);
        listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
        listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
        listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
        listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
        _touchListener = listener;
    } else {
        auto* listener = EventListenerTouchAllAtOnce::create();
        listener->onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
        listener->onTouchesMoved = [this](const std::vector<Touch*>& t, Event* e) { onTouchesMoved(t, e); };
        listener->onTouchesEnded = [this](const std::vector<Touch*>& t, Event* e) { onTouchesEnded(t, e); };
        listener->onTouchesCancelled = [this](const std::vector<Touch*>& t, Event* e) {
            onTouchesCancelled(t, e);
        };
        _touchListener = listener;
    }
    // The priority is read at this moment, so a value set while touch was disabled takes effect
    // now.
    addListener(_touchListener, _touchPriority);
}

bool InputDelegate::isAccelerometerEnabled() const
{
    return _accelerometerEnabled;
}

void InputDelegate::setAccelerometerEnabled(bool enabled)
{
    if (enabled == _accelerometerEnabled) {
        return;
    }
    _accelerometerEnabled = enabled;
    EventListener* old = _accelerometerListener;
    _accelerometerListener = nullptr;
    // Runs whichever way the switch goes; when there was no listener, dropListener returns at
    // once.
    dropListener(old);
    // The device's sensor is switched along with the listener, because a listener alone would not
    // start it.
    Device::setAccelerometerEnabled(enabled);
    if (enabled) {
        _accelerometerListener = EventListenerAcceleration::create(
            [this](Acceleration* acc, Event* e) { onAcceleration(acc, e); });
        // The priority is a constant here and for the keyboard; setTouchPriority moves the touch
        // listener alone.
        addListener(_accelerometerListener, -1);
    }
}

bool InputDelegate::isKeypadEnabled() const
{
    return _keypadEnabled;
}

void InputDelegate::setKeypadEnabled(bool enabled)
{
    if (enabled == _keypadEnabled) {
        return;
    }
    _keypadEnabled = enabled;
    EventListener* old = _keyboardListener;
    _keyboardListener = nullptr;
    // Follows the accelerometer's sequence, but with no device to switch.
    dropListener(old);
    if (enabled) {
        auto* listener = EventListenerKeyboard::create();
        listener->onKeyPressed = [this](EventKeyboard::KeyCode k, Event* e) { onKeyPressed(k, e); };
        listener->onKeyReleased = [this](EventKeyboard::KeyCode k, Event* e) { onKeyReleased(k, e); };
        _keyboardListener = listener;
        addListener(_keyboardListener, -1);
    }
}

void InputDelegate::setTouchMode(Touch::DispatchMode mode)
{
    if (_touchMode == mode) {
        return;
    }
    _touchMode = mode;
    // Both calls are needed, since setTouchEnabled(true) alone would return early and leave a
    // listener of the old kind. With touch disabled the mode is just stored for the next enabling.
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

Touch::DispatchMode InputDelegate::getTouchMode() const
{
    return _touchMode;
}

void InputDelegate::setTouchPriority(int priority)
{
    if (_touchPriority == priority) {
        return;
    }
    _touchPriority = priority;
    // Registration fixes the priority, so the listener is replaced: going from -1 to 5 while
    // enabled drops the one at -1 and adds one at 5.
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

int InputDelegate::getTouchPriority() const
{
    return _touchPriority;
}

void InputDelegate::didAccelerate(Acceleration*) {}
bool InputDelegate::lyTouchBegan(Touch*, Event*)
{
    return false;
}
void InputDelegate::lyTouchMoved(Touch*, Event*) {}
void InputDelegate::lyTouchEnded(Touch*, Event*) {}
void InputDelegate::lyTouchCancelled(Touch*, Event*) {}
void InputDelegate::lyTouchesBegan(const std::vector<Touch*>&, Event*) {}
void InputDelegate::lyTouchesMoved(const std::vector<Touch*>&, Event*) {}
void InputDelegate::lyTouchesEnded(const std::vector<Touch*>&, Event*) {}
void InputDelegate::lyTouchesCancelled(const std::vector<Touch*>&, Event*) {}
void InputDelegate::onAcceleration(Acceleration*, Event*) {}
void InputDelegate::onKeyPressed(EventKeyboard::KeyCode, Event*) {}
void InputDelegate::onKeyReleased(EventKeyboard::KeyCode, Event*) {}
bool InputDelegate::onTouchBegan(Touch*, Event*)
{
    // Claims the touch by default. In one-by-one mode the listener swallows what is claimed, so
    // enabling touch without handling this still keeps touches from later listeners.
    return true;
}
void InputDelegate::onTouchMoved(Touch*, Event*) {}
void InputDelegate::onTouchEnded(Touch*, Event*) {}
void InputDelegate::onTouchCancelled(Touch*, Event*) {}
void InputDelegate::onTouchesBegan(const std::vector<Touch*>&, Event*) {}
void InputDelegate::onTouchesMoved(const std::vector<Touch*>&, Event*) {}
void InputDelegate::onTouchesEnded(const std::vector<Touch*>&, Event*) {}
void InputDelegate::onTouchesCancelled(const std::vector<Touch*>&, Event*) {}

} // namespace lystudio
