// The root of the extension controls: a layer with enabled, selected and highlighted flags and
// the resulting state, which takes touches while it is on stage (swallowing them) and sends
// control events to native targets (invocations kept per event bit) and, when the control
// reports to Lua, to its script handlers.
//
// Ownership: the control owns its invocation lists (retaining the invocations); targets are
// not retained. Sending keeps the control alive for the whole send, so a handler may release
// it. Main thread only.
#pragma once

#include "2d/Layer.h"
#include "base/Macros.h"
#include "base/RefHolding.h"
#include "base/Touch.h"
#include "base/Vector.h"
#include "extensions/Invocation.h"

#include <map>

namespace lyra {
namespace extension {

class Control : public Layer
{
public:
    using EventType = ControlEventType;

    // Bit values.
    enum class State
    {
        NORMAL = 1 << 0,
        HIGH_LIGHTED = 1 << 1,
        DISABLED = 1 << 2,
        SELECTED = 1 << 3,
    };

    // The nine event bits, 1 to 256.
    static constexpr int kEventBits = 9;

    static Control* create();

    Control();
    ~Control() override;

    bool init() override;
    void onEnter() override;
    void onExit() override;
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    virtual void setEnabled(bool enabled);
    virtual bool isEnabled() const;
    virtual void setSelected(bool selected);
    virtual bool isSelected() const;
    virtual void setHighlighted(bool highlighted);
    virtual bool isHighlighted() const;
    // Subclasses redraw here.
    virtual void needsLayout();
    // For each bit set (0 to 8): the bit's invocations in order, then the script event with the
    // whole mask.
    virtual void sendActionsForControlEvents(EventType controlEvents);
    virtual void addTargetWithActionForControlEvents(Ref* target, ControlHandler action,
                                                     EventType controlEvents);
    virtual void removeTargetWithActionForControlEvents(Ref* target, ControlHandler action,
                                                        EventType controlEvents);
    // The touch in the control's own space.
    virtual Vec2 getTouchLocation(Touch* touch);
    // False without a parent.
    virtual bool isTouchInside(Touch* touch);
    virtual State getState() const { return _state; }

    bool hasVisibleParents() const;
    // When set (the default) a button also counts a release just outside its bounds as inside.
    void setIgnoreOutside(bool ignore) { _isIgnoreOutside = ignore; }
    bool isIgnoreOutside() const { return _isIgnoreOutside; }

    // Mask forms of the above, for callers holding plain integers.
    void sendActionsForControlEvents(int controlEvents)
    {
        sendActionsForControlEvents(EventType(controlEvents));
    }

protected:
    static constexpr const char* kHoldsItself = "A control cannot hold a part that holds it";
    // Keeps part (a sprite, label or picker the control draws with) in slot, unless part holds
    // this control: an ancestor, or a node keeping it as user object, would keep both for good.
    // A subclass lists its parts in appendHeldReferences.
    template <class T> void replacePart(T*& slot, T* part)
    {
        if (part != nullptr && refusesRing(this, part, kHoldsItself)) {
            return;
        }
        LY_SAFE_RETAIN(part);
        T* old = slot;
        slot = part;
        LY_SAFE_RELEASE(old);
    }

    // Whether the control follows a touch now (a finger went down on it and its end has not
    // been heard); false for a control that follows none.
    virtual bool tracksTouch() const { return false; }
    // Forgets the touch it follows, as at its exit: its look goes back and nothing is sent.
    virtual void letGoOfTouch() {}
    // Notes the touch the control follows from now on; called where it takes a touch.
    void followTouch(const Touch* touch);
    // When it can next act (a touch begins, a repeat comes round), a control that follows a
    // touch no listener of its dispatcher claims any more (the touch ended while the listener
    // that claimed it, its own or one that passes touches on to it, was paused, or the
    // dispatcher off) lets go of it. True when it let go.
    bool letGoOfUnheardTouch();

    void addTargetWithActionForControlEvent(Ref* target, ControlHandler action, EventType controlEvent);
    void removeTargetWithActionForControlEvent(Ref* target, ControlHandler action, EventType controlEvent);
    // The event's list, made empty on first use.
    Vector<Invocation*>& dispatchListforControlEvent(EventType controlEvent);

    bool _enabled;
    bool _selected;
    bool _highlighted;
    bool _isIgnoreOutside;
    std::map<int, Vector<Invocation*>> _dispatchTable;
    bool _isOpacityModifyRGB;
    State _state;
    // The touch the control follows while tracksTouch() is true.
    Touch::Identity _followedTouch;
};

inline Control::EventType operator|(Control::EventType a, Control::EventType b)
{
    return Control::EventType(static_cast<int>(a) | static_cast<int>(b));
}

} // namespace extension
} // namespace lyra
