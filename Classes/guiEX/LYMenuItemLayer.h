// A menu item made of any layer: the layer is the item's only visual child and gives the item
// its size, so a Menu hit-tests, highlights and activates it like any other item. The item's
// colour and opacity are only stored; the wrapped layer keeps its look.
//
// Ownership: the wrapped layer is a child of the item, and the item keeps its own reference so
// that getTargetLayer never answers a layer a script removed and let die; replacing it removes
// the old one with clean-up. A null layer is refused (the item keeps the layer it has). Main
// thread only.
#pragma once

#include "2d/menus/MenuItem.h"
#include "base/Types.h"

namespace lyra {

class Layer;

class LYMenuItemLayer : public MenuItem
{
public:
    // Autoreleased; null for a null layer.
    static LYMenuItemLayer* create(Layer* layer);

    LYMenuItemLayer();
    ~LYMenuItemLayer() override;

    // False for a null layer.
    bool initWithLayer(Layer* layer);

    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

    uint8_t getOpacity() const override;
    void setOpacity(uint8_t opacity) override;
    const Color3B& getColor() const override;
    void setColor(const Color3B& color) override;
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override;

    virtual Layer* getTargetLayer() const { return _targetLayer; }
    virtual void setTargetLayer(Layer* layer);

private:
    void appendHeldReferences(std::vector<const Ref*>& held) const override;

    uint8_t _opacity = 0;
    Layer* _targetLayer = nullptr;
    Color3B _color = Color3B::WHITE;
};

} // namespace lyra
