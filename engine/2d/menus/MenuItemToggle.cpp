#include "2d/menus/MenuItemToggle.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "base/Macros.h"

namespace lyra {

namespace {

// The tag of the shown sub-item (0xC0C05001 read as the node's signed tag).
const int kCurrentItemTag = static_cast<int>(0xC0C05001u);
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;

} // namespace

MenuItemToggle::MenuItemToggle() : _selectedIndex(kNoIndex) {}

MenuItemToggle::~MenuItemToggle()
{
    // Out of the member first: a sub-item's cleanup may reach back into this toggle.
    Vector<MenuItem*> items = std::move(_subItems);
    _subItems.clear();
    for (MenuItem* item : items) {
        item->cleanup();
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
    if (item && !wouldLoop(item)) {
        _subItems.pushBack(item);
    }
    _selectedIndex = kNoIndex;
    setSelectedIndex(0);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemToggle::addSubItem(MenuItem* item)
{
    LYASSERT(item != nullptr, "MenuItemToggle: sub-item must be non-nil");
    if (item && wouldLoop(item)) {
        log("MenuItemToggle::addSubItem: the item is the toggle, above it or holds it, and cannot be its sub-item");
        return;
    }
    if (item) {
        _subItems.pushBack(item);
    }
}

void MenuItemToggle::setSubItems(const Vector<MenuItem*>& items)
{
    _subItems = withoutLoops(items);
}

bool MenuItemToggle::wouldLoop(const MenuItem* item) const
{
    // What the item holds, walked through the sub-items of the toggles among it, each once.
    std::vector<const Node*> pending{item};
    std::vector<const Node*> seen;
    while (!pending.empty()) {
        const Node* held = pending.back();
        pending.pop_back();
        if (held == nullptr || std::find(seen.begin(), seen.end(), held) != seen.end()) {
            continue;
        }
        seen.push_back(held);
        // This toggle or a node above it: that node holds this one through its children.
        for (const Node* node = this; node != nullptr; node = node->getParent()) {
            if (node == held) {
                return true;
            }
        }
        if (const auto* toggle = dynamic_cast<const MenuItemToggle*>(held)) {
            pending.insert(pending.end(), toggle->_subItems.begin(), toggle->_subItems.end());
        }
    }
    return false;
}

Vector<MenuItem*> MenuItemToggle::withoutLoops(const Vector<MenuItem*>& items) const
{
    Vector<MenuItem*> kept;
    for (MenuItem* item : items) {
        if (!wouldLoop(item)) {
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
        current->removeFromParentAndCleanup(false);
    }
    MenuItem* item = _subItems.at(index);
    addChild(item, 0, kCurrentItemTag);
    const Size& size = item->getContentSize();
    setContentSize(size);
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
        for (MenuItem* item : items) {
            item->setEnabled(enabled);
        }
    }
}

} // namespace lyra
