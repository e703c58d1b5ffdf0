// The base of the menu's buttons: a node that, when activated, calls its callback and then
// raises the menu-clicked event so the item's script tap handler runs with (tag, item).
//
// Ownership: a target given with a selector is retained until the item goes away. Main
// thread only.
#pragma once

#include <functional>
#include <string>

#include "2d/Node.h"
#include "math/Geometry.h"

namespace lyra {

using lyMenuCallback = std::function<void(Ref*)>;
using SEL_MenuHandler = void (Ref::*)(Ref*);

class MenuItem : public Node
{
public:
    // An enabled item without a callback, autoreleased; null when init fails.
    static MenuItem* create();
    static MenuItem* create(const lyMenuCallback& callback);

    ~MenuItem() override;

    // The item's area in its parent's space.
    Rect rect() const;

    virtual void activate();
    virtual void selected();
    virtual void unselected();
    virtual bool isEnabled() const;
    virtual void setEnabled(bool value);
    virtual bool isSelected() const;

    void setCallback(const lyMenuCallback& callback);
    std::string getDescription() const override;

    bool initWithCallback(const lyMenuCallback& callback);
    bool initWithTarget(Ref* target, SEL_MenuHandler selector);

    MenuItem();

protected:
    bool _selected;
    bool _enabled;
    lyMenuCallback _callback;
    Ref* _target;

private:
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;
};

} // namespace lyra
