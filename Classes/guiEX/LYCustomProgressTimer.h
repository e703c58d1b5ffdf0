// The game's horizontal progress bar: a nine-slice image stretched to the given percentage of
// the bar's full width, growing from the left edge or, reversed, from the right edge. Colour
// and opacity are the image's.
//
// Ownership: the bar retains its image, which is also its child; a new image replaces the old
// one among the children. Main thread only.
#pragma once

#include "guiEX/ExtensionNamespace.h"

#include "2d/NodeRGBA.h"
#include "extensions/Scale9Sprite.h"

namespace lyra {
namespace extension {

class LYCustomProgressTimer : public lyra::__NodeRGBA
{
public:
    static LYCustomProgressTimer* create(Scale9Sprite* sprite, const Size& size);
    // Null when the image file cannot be loaded.
    static LYCustomProgressTimer* create(const char* file, const Size& size);

    LYCustomProgressTimer() = default;
    ~LYCustomProgressTimer() override;

    bool initWithSprite(Scale9Sprite* sprite, const Size& size);

    // Held within 0..100; a value that is not a number counts as 0.
    void setPercentage(float percentage);
    float getPercentage() const { return _percentage; }
    void setSprite(Scale9Sprite* sprite);
    Scale9Sprite* getScale9Sprite() const { return _sprite; }
    void setReverseProgress(bool reverse);
    bool isReverseDirection() const { return _reverseProgress; }
    void updateProgress();

    void setOpacity(uint8_t opacity) override;
    void setColor(const Color3B& color) override;
    void setOpacityModifyRGB(bool value) override;
    void updateColor() override {}
    const Color3B& getColor() const override;
    uint8_t getOpacity() const override;
    bool isOpacityModifyRGB() const override;
    virtual Size getDimensions() const { return _dimensions; }
    // Stores the size only; the fill follows at the next change of percentage.
    virtual void setDimensions(Size size);

protected:
    // The bar's image, kept even when a script takes it out of the bar's children.
    void appendHeldReferences(std::vector<const Ref*>& held) const override;

private:
    void anchorSprite();

    float _percentage = 0;
    Scale9Sprite* _sprite = nullptr;
    bool _reverseProgress = false;
    Size _dimensions = Size::ZERO;
};

} // namespace extension
} // namespace lyra

