#include "2d/menus/MenuItemLabel.h"

#include "2d/text/LabelProtocol.h"
#include "actions/ActionProperty.h"

namespace lyra {

namespace {

// 0xC0C05002: scripts read it back through an int tag as a negative number.
constexpr int kZoomActionTag = static_cast<int>(0xC0C05002u);
constexpr float kZoomDuration = 0.1f;
constexpr float kZoomFactor = 1.2f;

} // namespace

MenuItemLabel::MenuItemLabel()
    : _colorBackup(Color3B::WHITE), _originalScale(1.0f), _disabledColor(126, 126, 126), _label(nullptr)
{
}

MenuItemLabel* MenuItemLabel::create(Node* label)
{
    auto* item = new MenuItemLabel();
    if (item->initWithLabel(label, lyMenuCallback())) {
        item->autorelease();
        return item;
    }
    delete item;
    return nullptr;
}

bool MenuItemLabel::initWithLabel(Node* label, const lyMenuCallback& callback)
{
    initWithCallback(callback);
    _originalScale = 1.0f;
    _colorBackup = Color3B::WHITE;
    _disabledColor = Color3B(126, 126, 126);
    setLabel(label);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

// Setting the current label again is a no-op: adding it twice and then removing the
// "previous" one with cleanup would leave the item pointing at a node it no longer holds.
void MenuItemLabel::setLabel(Node* node)
{
    if (node == _label) {
        return;
    }
    if (node) {
        node->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
        setContentSize(node->getContentSize());
        addChild(node);
    }
    // The old label's destructor may come back to the item: it must already see the new one.
    Node* previous = _label;
    _label = node;
    if (previous) {
        removeChild(previous, true);
    }
}

void MenuItemLabel::removeChild(Node* child, bool cleanup)
{
    if (child && child == _label && child->getParent() == this) {
        _label = nullptr;
    }
    MenuItem::removeChild(child, cleanup);
}

void MenuItemLabel::removeAllChildrenWithCleanup(bool cleanup)
{
    _label = nullptr;
    MenuItem::removeAllChildrenWithCleanup(cleanup);
}

void MenuItemLabel::setString(const std::string& label)
{
    auto* text = dynamic_cast<LabelProtocol*>(_label);
    if (!text) {
        return;
    }
    text->setString(label);
    setContentSize(_label->getContentSize());
}

void MenuItemLabel::activate()
{
    if (!_enabled) {
        return;
    }
    stopAllActions();
    setScale(_originalScale);
    MenuItem::activate();
}

void MenuItemLabel::selected()
{
    if (!_enabled) {
        return;
    }
    MenuItem::selected();
    // A second press during the zoom keeps the scale from before the first one.
    if (Action* running = getActionByTag(kZoomActionTag)) {
        stopAction(running);
    } else {
        _originalScale = getScale();
    }
    Action* zoom = ScaleTo::create(kZoomDuration, _originalScale * kZoomFactor);
    zoom->setTag(kZoomActionTag);
    runAction(zoom);
}

void MenuItemLabel::unselected()
{
    if (!_enabled) {
        return;
    }
    MenuItem::unselected();
    stopActionByTag(kZoomActionTag);
    Action* zoom = ScaleTo::create(kZoomDuration, _originalScale);
    zoom->setTag(kZoomActionTag);
    runAction(zoom);
}

void MenuItemLabel::setEnabled(bool enabled)
{
    if (_enabled != enabled) {
        if (enabled) {
            setColor(_colorBackup);
        } else {
            _colorBackup = getColor();
            setColor(_disabledColor);
        }
    }
    MenuItem::setEnabled(enabled);
}

} // namespace lyra
