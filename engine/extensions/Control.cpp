/*
 * Keeps a control's flags and state and passes its events to the targets registered for them.
 * Registration, removal and sending split an event mask into single bits, each with its own
 * invocation list in _dispatchTable. Setting enabled, selected or highlighted ends in needsLayout,
 * which is empty here and is where a subclass redraws. The touch handlers here claim nothing; a
 * subclass that takes a touch notes it with followTouch, and letGoOfUnheardTouch later checks that
 * touch against the dispatcher's claims.
 */
#include "extensions/Control.h"

#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/RefGuard.h"
#include "base/ScriptSupport.h"
#include "base/Touch.h"

namespace lyra::extension {

Control* Control::create()
{
    auto* control = new Control();
    if (control->init()) {
        control->autorelease();
        return control;
    }
    delete control;
    return nullptr;
}

Control::Control()
    : _enabled(false), _selected(false), _highlighted(false), _isIgnoreOutside(true),
      _isOpacityModifyRGB(false), _state(State::NORMAL)
{
}

Control::~Control() = default;

bool Control::init()
{
    if (!Layer::init()) {
        return false;
    }
    // One touch at a time, swallowed once claimed.
    setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    setSwallowsTouches(true);
    _state = State::NORMAL;
    // These setters are virtual, so a subclass's overrides and its needsLayout already run here,
    // before its own init is done.
    setEnabled(true);
    setSelected(false);
    setHighlighted(false);
    return true;
}

void Control::onEnter()
{
    // Entering may run code that takes the control off stage again. A changed exit count shows
    // that; turning touches on then would undo what onExit did.
    const uint32_t exits = exitCount();
    Layer::onEnter();
    // A control that left under its own enter takes no touches.
    if (exitCount() == exits) {
        setTouchEnabled(true);
    }
}

void Control::onExit()
{
    Layer::onExit();
    setTouchEnabled(false);
}

void Control::followTouch(const Touch* touch)
{
    if (touch != nullptr) {
        _followedTouch = touch->getIdentity();
    }
}

// With no dispatcher there can be no claim, so a followed touch is let go of.
bool Control::letGoOfUnheardTouch()
{
    // Any listener's claim keeps the touch: a layer above may claim it and pass it on.
    if (!tracksTouch() || (_eventDispatcher != nullptr && _eventDispatcher->isTouchClaimed(_followedTouch))) {
        return false;
    }
    RefGuard keep(this);
    letGoOfTouch();
    return true;
}

bool Control::onTouchBegan(Touch*, Event*)
{
    return false;
}

void Control::onTouchMoved(Touch*, Event*) {}

void Control::onTouchEnded(Touch*, Event*) {}

void Control::onTouchCancelled(Touch*, Event*) {}

void Control::sendActionsForControlEvents(EventType controlEvents)
{
    RefGuard keep(this);
    const int mask = static_cast<int>(controlEvents);
    for (int i = 0; i < kEventBits; ++i) {
        if ((mask & (1 << i)) == 0) {
            continue;
        }
        // A copy: an action may add or remove targets, or release invocations.
        const Vector<Invocation*> invocations = dispatchListforControlEvent(EventType(1 << i));
        for (Invocation* invocation : invocations) {
            invocation->invoke(this);
        }
        if (_scriptType == kScriptTypeLUA) {
            ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
            if (engine) {
                // The whole mask goes out once per set bit: a mask of 5 (bits 0 and 2) sends two
                // script events, both carrying 5.
                int wholeMask = mask;
                BasicScriptRecord data(this, &wholeMask);
                ScriptEvent event(CONTROL_EVENT, &data);
                engine->sendEvent(&event);
            }
        }
    }
}

void Control::addTargetWithActionForControlEvents(Ref* target, ControlHandler action, EventType controlEvents)
{
    const int mask = static_cast<int>(controlEvents);
    for (int i = 0; i < kEventBits; ++i) {
        if (mask & (1 << i)) {
            addTargetWithActionForControlEvent(target, action, EventType(1 << i));
        }
    }
}

void Control::addTargetWithActionForControlEvent(Ref* target, ControlHandler action, EventType controlEvent)
{
    dispatchListforControlEvent(controlEvent).pushBack(Invocation::create(target, action, controlEvent));
}

void Control::removeTargetWithActionForControlEvents(Ref* target, ControlHandler action,
                                                     EventType controlEvents)
{
    const int mask = static_cast<int>(controlEvents);
    for (int i = 0; i < kEventBits; ++i) {
        if (mask & (1 << i)) {
            removeTargetWithActionForControlEvent(target, action, EventType(1 << i));
        }
    }
}

// A null target or a null action matches anything: target A with a null action removes all of A's
// invocations for this event. Those kept stay in order.
void Control::removeTargetWithActionForControlEvent(Ref* target, ControlHandler action,
                                                    EventType controlEvent)
{
    Vector<Invocation*>& list = dispatchListforControlEvent(controlEvent);
    if (target == nullptr && action == nullptr) {
        list.clear();
        return;
    }
    // Out of the list first, released after: an invocation's release never runs code, but the
    // list must not be walked while it changes.
    Vector<Invocation*> kept;
    Vector<Invocation*> removed;
    for (Invocation* invocation : list) {
        const bool targetMatches = target == nullptr || invocation->getTarget() == target;
        const bool actionMatches = action == nullptr || invocation->getAction() == action;
        (targetMatches && actionMatches ? removed : kept).pushBack(invocation);
    }
    // The list lets go of the removed invocations here, but removed holds them until the method
    // returns, when the list is complete again.
    list = kept;
}

// Keyed by the bit's value, not its position: bit 3 is stored under 8.
Vector<Invocation*>& Control::dispatchListforControlEvent(EventType controlEvent)
{
    return _dispatchTable[static_cast<int>(controlEvent)];
}

void Control::needsLayout() {}

void Control::setEnabled(bool enabled)
{
    _enabled = enabled;
    // Enabling gives NORMAL whatever the state was before; the _selected and _highlighted flags
    // stay as they are.
    _state = enabled ? State::NORMAL : State::DISABLED;
    needsLayout();
}

bool Control::isEnabled() const
{
    return _enabled;
}

void Control::setSelected(bool selected)
{
    _selected = selected;
    needsLayout();
}

bool Control::isSelected() const
{
    return _selected;
}

void Control::setHighlighted(bool highlighted)
{
    _highlighted = highlighted;
    needsLayout();
}

bool Control::isHighlighted() const
{
    return _highlighted;
}

void Control::setOpacityModifyRGB(bool value)
{
    _isOpacityModifyRGB = value;
    const Vector<Node*> children = _children;
    for (Node* child : children) {
        child->setOpacityModifyRGB(value);
    }
}

bool Control::isOpacityModifyRGB() const
{
    return _isOpacityModifyRGB;
}

Vec2 Control::getTouchLocation(Touch* touch)
{
    return touch ? convertToNodeSpace(touch->getLocation()) : Vec2::ZERO;
}

bool Control::isTouchInside(Touch* touch)
{
    if (_parent == nullptr || touch == nullptr) {
        return false;
    }
    // getBoundingBox is in the parent's space, so the touch is converted there, not to the
    // control's own space as in getTouchLocation.
    const Vec2 touchLocation = _parent->convertToNodeSpace(touch->getLocation());
    return getBoundingBox().containsPoint(touchLocation);
}

// Starts at the parent: the control's own visibility is for the caller to check.
bool Control::hasVisibleParents() const
{
    for (const Node* parent = getParent(); parent != nullptr; parent = parent->getParent()) {
        if (!parent->isVisible()) {
            return false;
        }
    }
    return true;
}

} // namespace lyra::extension
