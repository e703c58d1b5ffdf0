/*
 * Wraps a layer as a menu item by making it a child and copying its size. Everything about the
 * layer goes through setTargetLayer, both at creation and on replacement, while the state methods
 * pass on to MenuItem under a check of _enabled.
 */
#include "guiEX/LYMenuItemLayer.h"

#include "2d/Layer.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/RefHolding.h"

namespace lyra {

LYMenuItemLayer* LYMenuItemLayer::create(Layer* layer)
{
    auto* item = new LYMenuItemLayer();
    if (item->initWithLayer(layer)) {
        item->autorelease();
        return item;
    }
    delete item;
    return nullptr;
}

LYMenuItemLayer::LYMenuItemLayer() = default;

LYMenuItemLayer::~LYMenuItemLayer()
{
    // The member is cleared before the release, so code run by the layer's destruction finds no
    // target here instead of a dying one.
    Layer* layer = _targetLayer;
    _targetLayer = nullptr;
    LY_SAFE_RELEASE(layer);
}

bool LYMenuItemLayer::initWithLayer(Layer* layer)
{
    if (layer == nullptr) {
        return false;
    }
    initWithTarget(nullptr, nullptr);
    setTargetLayer(layer);
    return true;
}

void LYMenuItemLayer::setTargetLayer(Layer* layer)
{
    // Setting the current layer again must stop here: it is already a child, and the steps below
    // would remove it as the previous one.
    if (layer == nullptr || layer == _targetLayer ||
        refusesRing(this, layer, "A menu item's target layer cannot be a layer that holds the item")) {
        return;
    }
    // The old layer's clean-up may run scripts that reach this item: the new layer is in
    // place before the old one goes.
    RefGuard keepSelf(this);
    Layer* previous = _targetLayer;
    layer->retain();
    addChild(layer);
    // With a zero anchor the layer's lower left corner lies on the item's origin, so its area
    // matches the content size copied below. That copy is made once per layer.
    layer->setAnchorPoint(Vec2::ZERO);
    _targetLayer = layer;
    setContentSize(layer->getContentSize());
    if (previous != nullptr) {
        // A script may have moved the old layer to another parent, and then it is left there; the
        // item's own reference is dropped in either case.
        if (previous->getParent() == this) {
            removeChild(previous, true);
        }
        previous->release();
    }
}

void LYMenuItemLayer::appendHeldReferences(std::vector<const Ref*>& held) const
{
    MenuItem::appendHeldReferences(held);
    held.push_back(_targetLayer);
}

// A disabled item ignores selection, so its state does not change.
void LYMenuItemLayer::selected()
{
    if (_enabled) {
        MenuItem::selected();
    }
}

void LYMenuItemLayer::unselected()
{
    if (_enabled) {
        MenuItem::unselected();
    }
}

void LYMenuItemLayer::setEnabled(bool enabled)
{
    if (enabled != _enabled) {
        MenuItem::setEnabled(enabled);
    }
}

uint8_t LYMenuItemLayer::getOpacity() const
{
    return _opacity;
}

void LYMenuItemLayer::setOpacity(uint8_t opacity)
{
    if (opacity != _opacity) {
        _opacity = opacity;
    }
}

const Color3B& LYMenuItemLayer::getColor() const
{
    return _color;
}

void LYMenuItemLayer::setColor(const Color3B& color)
{
    _color = color;
}

void LYMenuItemLayer::setOpacityModifyRGB(bool) {}

bool LYMenuItemLayer::isOpacityModifyRGB() const
{
    return false;
}

} // namespace lyra
