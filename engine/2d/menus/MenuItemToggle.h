// A menu item that cycles through sub-items on each tap, showing the selected one as its
// child (tag 0xC0C05001). The callback runs after the switch, so it sees the new selection.
// Without sub-items (or before anything was selected) pressing and asking for the selected
// item do nothing and give null.
#pragma once

#include <cstdint>

#include "2d/menus/MenuItem.h"
#include "base/Vector.h"

namespace lyra {

class MenuItemToggle : public MenuItem
{
public:
    static MenuItemToggle* create();
    // The sub-items in order, then the callback.
    static MenuItemToggle* createWithCallback(const lyMenuCallback& callback, const Vector<MenuItem*>& menuItems);

    ~MenuItemToggle() override;

    void addSubItem(MenuItem* item);
    void setSubItems(const Vector<MenuItem*>& items);
    const Vector<MenuItem*>& getSubItems() const { return _subItems; }

    unsigned int getSelectedIndex() const { return _selectedIndex; }
    void setSelectedIndex(unsigned int index);
    // The shown sub-item; null when the index names none.
    MenuItem* getSelectedItem();

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

    bool initWithItem(MenuItem* item);

    MenuItemToggle();

protected:
    // Its sub-items, selected or not: an item that holds the toggle would keep both alive.
    void appendHeldReferences(std::vector<const Ref*>& held) const override;
    // The items less those that would close a ring through the toggle (each refusal told).
    Vector<MenuItem*> withoutLoops(const Vector<MenuItem*>& items) const;

    unsigned int _selectedIndex;
    Vector<MenuItem*> _subItems;
};

} // namespace lyra
