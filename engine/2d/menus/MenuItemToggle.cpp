/*
 * Cycles through a list of sub-items, showing one at a time as a tagged child. The list holds all
 * of them, while only the one at _selectedIndex is normally in the node tree. Activation moves to
 * the next index and then runs the toggle's own callback. Presses go to the shown sub-item, but
 * enabling and disabling reach the whole list. Items that would make a holding loop are filtered
 * out on the way in.
 */
#include "2d/menus/MenuItemToggle.h"

#include <utility>
#include <vector>

#include "base/Macros.h"
#include "base/RefHolding.h"

namespace lyra {

namespace {

constexpr const char* kToggleHoldsItself = "A toggle cannot hold itself or a menu item that holds it";

// The tag of the shown sub-item (0xC0C05001 read as the node's signed tag).
const int kCurrentItemTag = static_cast<int>(0xC0C05001u);
// Larger than any real index, so the first setSelectedIndex(0) is not taken for a repeat, and
// getSelectedItem gives null until something is chosen.
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;

} // namespace

MenuItemToggle::MenuItemToggle() : _selectedIndex(kNoIndex) {}

MenuItemToggle::~MenuItemToggle()
{
    // Out of the member first: a sub-item's cleanup may reach back into this toggle.
    Vector<MenuItem*> items = std::move(_subItems);
    // A moved-from container has no promised content, so it is emptied explicitly before the
    // clean-up calls start.
    _subItems.clear();
    for (MenuItem* item : items) {
        // A sub-item a script put into another tree is that tree's to clean up.
        if (ownsCleanupOf(item)) {
            item->cleanup();
        }
    }
}

MenuItemToggle* MenuItemToggle::create()
{
    auto* item = new MenuItemToggle();
    if (item->initWithItem(nullptr)) {
        item->autorelease();
        return item;
    }
    delete item;
    return nullptr;
}

MenuItemToggle* MenuItemToggle::createWithCallback(const lyMenuCallback& callback, const Vector<MenuItem*>& menuItems)
{
    auto* item = new MenuItemToggle();
    item->initWithCallback(callback);
    item->_subItems = item->withoutLoops(menuItems);
    item->_selectedIndex = kNoIndex;
    item->setSelectedIndex(0);
    item->setCascadeColorEnabled(true);
    item->setCascadeOpacityEnabled(true);
    item->autorelease();
    return item;
}

bool MenuItemToggle::initWithItem(MenuItem* item)
{
    initWithCallback(lyMenuCallback());
    if (item && !refusesRing(this, item, kToggleHoldsItself)) {
        _subItems.pushBack(item);
    }
    _selectedIndex = kNoIndex;
    // Does nothing when the list is empty, so the index then stays at kNoIndex.
    setSelectedIndex(0);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemToggle::addSubItem(MenuItem* item)
{
    LYASSERT(item != nullptr, "MenuItemToggle: sub-item must be non-nil");
    if (item && refusesRing(this, item, kToggleHoldsItself)) {
        return;
    }
    if (item) {
        // Only the list grows. In a toggle that was empty, the item appears at the next activation
        // or setSelectedIndex call.
        _subItems.pushBack(item);
    }
}

void MenuItemToggle::setSubItems(const Vector<MenuItem*>& items)
{
    _subItems = withoutLoops(items);
}

void MenuItemToggle::appendHeldReferences(std::vector<const Ref*>& held) const
{
    // Sub-items that are not on show are not children, so the list is reported here. The pointers
    // are added without being retained.
    held.insert(held.end(), _subItems.begin(), _subItems.end());
}

Vector<MenuItem*> MenuItemToggle::withoutLoops(const Vector<MenuItem*>& items) const
{
    Vector<MenuItem*> kept;
    for (MenuItem* item : items) {
        // A refused item is left out on its own; the rest keep their order.
        if (!refusesRing(this, item, kToggleHoldsItself)) {
            kept.pushBack(item);
        }
    }
    return kept;
}

void MenuItemToggle::setSelectedIndex(unsigned int index)
{
    if (index == _selectedIndex || _subItems.empty()) {
        return;
    }
    if (index >= static_cast<unsigned int>(_subItems.size())) {
        LYASSERT(false, "MenuItemToggle: index out of range");
        return;
    }
    _selectedIndex = index;
    // The sub-item stays alive in _subItems while it leaves and joins the toggle.
    if (Node* current = getChildByTag(kCurrentItemTag)) {
        // No cleanup, because this sub-item may be shown again later.
        current->removeFromParentAndCleanup(false);
    }
    MenuItem* item = _subItems.at(index);
    addChild(item, 0, kCurrentItemTag);
    const Size& size = item->getContentSize();
    setContentSize(size);
    // An 80 x 40 sub-item goes to (40, 20), so with the centred anchor menu items start with, it
    // covers the toggle exactly.
    item->setPosition(Vec2(size.width / 2, size.height / 2));
}

MenuItem* MenuItemToggle::getSelectedItem()
{
    if (_selectedIndex >= static_cast<unsigned int>(_subItems.size())) {
        return nullptr;
    }
    return _subItems.at(_selectedIndex);
}

void MenuItemToggle::activate()
{
    if (_enabled && !_subItems.empty()) {
        const unsigned int count = static_cast<unsigned int>(_subItems.size());
        // With three sub-items, index 2 wraps to 0. From kNoIndex the unsigned addition overflows
        // to 0, which selects the first. This runs before the callback, so the callback already
        // sees the new selection.
        setSelectedIndex((_selectedIndex + 1) % count);
    }
    MenuItem::activate();
}

void MenuItemToggle::selected()
{
    MenuItem::selected();
    if (MenuItem* item = getSelectedItem()) {
        item->selected();
    }
}

void MenuItemToggle::unselected()
{
    MenuItem::unselected();
    // The index is looked up again here: if it changed since selected(), this reaches the new
    // sub-item and not the one that was pressed.
    if (MenuItem* item = getSelectedItem()) {
        item->unselected();
    }
}

void MenuItemToggle::setEnabled(bool enabled)
{
    if (_enabled != enabled) {
        MenuItem::setEnabled(enabled);
        // A copy: a sub-item's setEnabled may change the list.
        Vector<MenuItem*> items = _subItems;
        // Hidden sub-items are updated too, so each one already has the right state when its turn
        // comes.
        for (MenuItem* item : items) {
            item->setEnabled(enabled);
        }
    }
}

} // namespace lyra
