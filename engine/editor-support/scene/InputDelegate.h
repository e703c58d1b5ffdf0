// The input hooks of a scene controller: touch (one by one or all at once), accelerometer
// and keypad listeners on the director's event dispatcher, each registered only while its
// kind is enabled, feeding virtual handlers that subclasses or scripts override.
#pragma once

#include <vector>

#include "base/EventKeyboard.h"
#include "base/Touch.h"

namespace lyra {
// Forward declarations are enough for these types because the header uses them only through
// pointers. Touch and EventKeyboard need their full headers, since their nested DispatchMode and
// KeyCode types appear in signatures and fields.
class Acceleration;
class Event;
class EventListenerAcceleration;
class EventListenerKeyboard;
class EventListener;
} // namespace lyra

namespace lystudio {

class InputDelegate
{
protected:
    // Protected, so an InputDelegate exists only as the base part of a subclass.
    InputDelegate();

public:
    virtual ~InputDelegate();

    virtual bool isTouchEnabled() const;
    virtual void setTouchEnabled(bool value);
    virtual bool isAccelerometerEnabled() const;
    virtual void setAccelerometerEnabled(bool value);
    virtual bool isKeypadEnabled() const;
    virtual void setKeypadEnabled(bool value);
    // The mode decides which handler family applies: one touch per call, or a vector holding
    // several.
    virtual void setTouchMode(lyra::Touch::DispatchMode mode);
    virtual lyra::Touch::DispatchMode getTouchMode() const;
    virtual void setTouchPriority(int priority);
    virtual int getTouchPriority() const;

    // Older handler names; no listener calls them.
    virtual void didAccelerate(lyra::Acceleration* accelerationValue);
    virtual bool lyTouchBegan(lyra::Touch* touch, lyra::Event* event);
    virtual void lyTouchMoved(lyra::Touch* touch, lyra::Event* event);
    virtual void lyTouchEnded(lyra::Touch* touch, lyra::Event* event);
    virtual void lyTouchCancelled(lyra::Touch* touch, lyra::Event* event);
    virtual void lyTouchesBegan(const std::vector<lyra::Touch*>& touches, lyra::Event* event);
    virtual void lyTouchesMoved(const std::vector<lyra::Touch*>& touches, lyra::Event* event);
    virtual void lyTouchesEnded(const std::vector<lyra::Touch*>& touches, lyra::Event* event);
    virtual void lyTouchesCancelled(const std::vector<lyra::Touch*>& touches, lyra::Event* event);

    // An override must repeat the parameter list exactly. A different list declares a new function
    // that hides this one, and calls through the base still reach the base version; marking it
    // override lets the compiler check.
    virtual void onAcceleration(lyra::Acceleration* acc, lyra::Event* event);
    virtual void onKeyPressed(lyra::EventKeyboard::KeyCode keyCode, lyra::Event* event);
    virtual void onKeyReleased(lyra::EventKeyboard::KeyCode keyCode, lyra::Event* event);
    // Unlike the moved, ended and cancelled handlers, this one returns a result, so an override
    // needs a value on every path.
    virtual bool onTouchBegan(lyra::Touch* touch, lyra::Event* event);
    virtual void onTouchMoved(lyra::Touch* touch, lyra::Event* event);
    virtual void onTouchEnded(lyra::Touch* touch, lyra::Event* event);
    virtual void onTouchCancelled(lyra::Touch* touch, lyra::Event* event);
    virtual void onTouchesBegan(const std::vector<lyra::Touch*>& touches, lyra::Event* event);
    virtual void onTouchesMoved(const std::vector<lyra::Touch*>& touches, lyra::Event* event);
    virtual void onTouchesEnded(const std::vector<lyra::Touch*>& touches, lyra::Event* event);
    virtual void onTouchesCancelled(const std::vector<lyra::Touch*>& touches, lyra::Event* event);

protected:
    bool _touchEnabled;
    // Held as the base type so that one field can serve either dispatch mode.
    lyra::EventListener* _touchListener;
    bool _accelerometerEnabled;
    lyra::EventListenerAcceleration* _accelerometerListener;
    bool _keypadEnabled;
    lyra::EventListenerKeyboard* _keyboardListener;

private:
    // Private, unlike the flags and listeners above: subclasses go through the setters and getters
    // for priority and mode.
    int _touchPriority;
    lyra::Touch::DispatchMode _touchMode;
};

} // namespace lystudio
