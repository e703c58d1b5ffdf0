// A sprite cut out by the shape of a mask image: only the parts of the sprite where the mask's
// alpha is above one half are drawn, or, inverted, only the parts where it is not. The cut is
// the engine's stencil clipping with an alpha test.
//
// Ownership: the node retains the mask texture, the sprite and the stencil sprite; its one
// child is the clipping node, whose stencil is the stencil sprite and whose child is the
// sprite. Main thread only.
#pragma once

#include "guiEX/ExtensionNamespace.h"

#include "2d/Node.h"
#include "2d/sprites/Sprite.h"
#include "math/Vec2.h"
#include "renderer/Texture2D.h"

namespace lyra {
namespace extension {

class LYMaskSprite : public lyra::Node
{
public:
    // The stencil's alpha test: mask pixels above this alpha let the sprite through.
    static constexpr float kAlphaThreshold = 0.5f;

    // Null when either file cannot be loaded.
    static LYMaskSprite* create(const char* maskFile, const char* spriteFile, bool inverted = false,
                                Vec2 offset = Vec2::ZERO);
    // Null (after the report) for a null mask or sprite.
    static LYMaskSprite* create(Sprite* mask, Sprite* sprite, bool inverted = false, Vec2 offset = Vec2::ZERO);

    LYMaskSprite() = default;
    ~LYMaskSprite() override;

    // Only the mask sprite's texture is kept; the stencil stands at the offset.
    bool initWithMaskSprite(Sprite* mask, Sprite* sprite, bool inverted, Vec2 offset);
    // Centres the sprite and the stencil on the mask's size.
    void needsLayout();

    virtual Texture2D* getMaskTexture() const { return _maskTexture; }
    virtual void setMaskTexture(Texture2D* texture);
    virtual Sprite* getSprite() const { return _sprite; }
    virtual void setSprite(Sprite* sprite);
    virtual unsigned int getTextureLocation() const { return _textureLocation; }
    virtual void setTextureLocation(unsigned int location) { _textureLocation = location; }
    virtual unsigned int getMaskLocation() const { return _maskLocation; }
    virtual void setMaskLocation(unsigned int location) { _maskLocation = location; }

    Sprite* getStencil() const { return _stencil; }

protected:
    // The sprite and the stencil, kept apart from the clipping child.
    void appendHeldReferences(std::vector<const Ref*>& held) const override;

private:
    Texture2D* _maskTexture = nullptr;
    Sprite* _sprite = nullptr;
    unsigned int _textureLocation = 0;
    unsigned int _maskLocation = 0;
    Sprite* _stencil = nullptr;
};

} // namespace extension
} // namespace lyra

