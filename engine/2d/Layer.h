// A window-sized node that can take input.
//
// On request a layer registers touch, keyboard and accelerometer listeners with its event
// dispatcher, at scene-graph priority for itself: layers drawn later (on top) hear touches
// first, and the listeners are paused, resumed and removed with the layer. The listeners
// call the layer's virtual handlers, so subclasses take input by overriding them; the
// default handlers forward what they receive to the script engine when the layer reports to
// Lua (touches as TOUCH_EVENT / TOUCHES_EVENT, key releases as KEYPAD_EVENT, samples as
// ACCELEROMETER_EVENT).
//
// Ownership: the event dispatcher owns the listeners and drives them. The layer keeps each of
// its listeners only to remove it later, but holds a reference on it meanwhile, so that a
// listener the dispatcher dropped on its own (all listeners of the layer or of a kind removed
// by someone else) is still a valid object when the layer removes it. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "2d/Node.h"
#include "base/EventKeyboard.h"
#include "base/EventTouch.h"
#include "base/Touch.h"

namespace lyra {

class Acceleration;
class Event;
class EventListener;

class Layer : public Node
{
public:
    // A new layer of the window's size, autoreleased; null when init fails.
    static Layer* create();

    ~Layer() override;

    std::string getDescription() const override;
    // Content size = the director's window size; true.
    bool init() override;

    // Kept for older callers: they do nothing (lyTouchBegan claims nothing).
    virtual bool lyTouchBegan(Touch* touch, Event* event);
    virtual void lyTouchMoved(Touch* touch, Event* event);
    virtual void lyTouchEnded(Touch* touch, Event* event);
    virtual void lyTouchCancelled(Touch* touch, Event* event);
    virtual void lyTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    virtual void lyTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    virtual void lyTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    virtual void lyTouchesCancelled(const std::vector<Touch*>& touches, Event* event);

    // One-by-one handlers. onTouchBegan answers whether the layer claims the touch: for a
    // Lua layer, whether the script handler answered non-zero; for a layer without a script
    // engine it reports "Layer#lyTouchBegan override me" and claims the touch.
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    // All-at-once handlers.
    virtual void onTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event);

    // Kept for older callers: does nothing.
    virtual void didAccelerate(Acceleration* accelerationValue);
    // Forwards the sample to the script engine when the layer has a script type.
    virtual void onAcceleration(Acceleration* acc, Event* event);

    // Kept for older callers: does nothing.
    virtual void registerWithTouchDispatcher();

    // Both re-register the touch listener while touches are enabled; the new value is read
    // when a listener is made.
    virtual void setTouchMode(Touch::DispatchMode mode);
    virtual Touch::DispatchMode getTouchMode() const;
    virtual void setSwallowsTouches(bool swallowsTouches);
    virtual bool isSwallowsTouches() const;

    virtual bool isAccelerometerEnabled() const;
    // Switches the device's accelerometer and this layer's acceleration listener.
    virtual void setAccelerometerEnabled(bool enabled);
    // Passed on to the device only while the accelerometer is enabled and the layer runs.
    virtual void setAccelerometerInterval(double interval);

    virtual bool isKeyboardEnabled() const;
    virtual void setKeyboardEnabled(bool enabled);
    // Kept for older callers: they do nothing.
    virtual void keyPressed(int keyCode);
    virtual void keyReleased(int keyCode);
    // Does nothing: key presses are not forwarded to the scripts.
    virtual void onKeyPressed(EventKeyboard::KeyCode keyCode, Event* event);
    // Forwards the key code to the script engine when the layer has a script type.
    virtual void onKeyReleased(EventKeyboard::KeyCode keyCode, Event* event);

    // The keyboard flag under its older name.
    virtual bool isKeypadEnabled() const;
    virtual void setKeypadEnabled(bool enabled);
    // Kept for older callers: they do nothing.
    virtual void keyBackClicked();
    virtual void keyMenuClicked();

    // Registers a touch listener in the current mode (enabling) or removes it (disabling);
    // the same value again does nothing. Virtual so that input nodes built on layers may
    // keep their own rules while the mode and swallowing setters still reach them.
    virtual void setTouchEnabled(bool enabled);
    virtual bool isTouchEnabled() const;

    // The script engine's answer to a TOUCH_EVENT / TOUCHES_EVENT for this layer; 0 when the
    // layer does not report to Lua or no engine is installed.
    int executeScriptTouchHandler(EventTouch::EventCode eventType, Touch* touch, Event* event);
    int executeScriptTouchesHandler(EventTouch::EventCode eventType, const std::vector<Touch*>& touches,
                                    Event* event);

protected:
    Layer();

    bool _touchEnabled;
    bool _accelerometerEnabled;
    bool _keyboardEnabled;
    EventListener* _touchListener;
    EventListener* _keyboardListener;
    EventListener* _accelerationListener;
    Touch::DispatchMode _touchMode;
    bool _swallowsTouches;

private:
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Registers the listener for this layer and keeps it in slot (with a reference).
    void keepListener(EventListener*& slot, EventListener* listener);
    // Removes the listener in slot from the dispatcher, drops the reference and clears slot.
    void forgetListener(EventListener*& slot);
};

} // namespace lyra
