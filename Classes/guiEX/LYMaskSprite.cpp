/*
 * Shows a sprite through the shape of a mask by building a small tree: this node holds a clipping
 * node, which holds the sprite and uses a second sprite of the mask's texture as its stencil. The
 * tree is built once, in initWithMaskSprite; needsLayout may later centre both sprites. The node
 * keeps its own references beside those of the tree and drops them in the destructor.
 */
#include "guiEX/LYMaskSprite.h"

#include "2d/drawing/ClippingNode.h"
#include "base/Macros.h"
#include "base/RefHolding.h"

namespace lyra::extension {

LYMaskSprite* LYMaskSprite::create(const char* maskFile, const char* spriteFile, bool inverted, Vec2 offset)
{
    Sprite* mask = Sprite::create(maskFile ? maskFile : "");
    Sprite* sprite = Sprite::create(spriteFile ? spriteFile : "");
    return create(mask, sprite, inverted, offset);
}

LYMaskSprite* LYMaskSprite::create(Sprite* mask, Sprite* sprite, bool inverted, Vec2 offset)
{
    auto* node = new LYMaskSprite();
    if (node->initWithMaskSprite(mask, sprite, inverted, offset)) {
        node->autorelease();
        return node;
    }
    // Not yet autoreleased, so a failed node is deleted directly.
    delete node;
    return nullptr;
}

LYMaskSprite::~LYMaskSprite()
{
    if (_maskTexture) {
        _maskTexture->release();
    }
    if (_sprite) {
        _sprite->release();
    }
    if (_stencil) {
        _stencil->release();
    }
}

bool LYMaskSprite::initWithMaskSprite(Sprite* mask, Sprite* sprite, bool inverted, Vec2 offset)
{
    LYASSERT(mask != nullptr, "Mask must not be nil.");
    LYASSERT(sprite != nullptr, "onSprite must not be nil.");
    // Both are read below: without either there is no node to make.
    if (!mask || !sprite || !mask->getTexture() || _stencil) {
        return false;
    }
    setSprite(sprite);
    setMaskTexture(mask->getTexture());

    ClippingNode* clipper = ClippingNode::create();
    _stencil = Sprite::createWithTexture(mask->getTexture());
    _stencil->retain();
    _stencil->setPosition(Vec2(offset.x, offset.y));

    clipper->setAlphaThreshold(kAlphaThreshold);
    clipper->setInverted(inverted);
    clipper->setStencil(_stencil);

    // A node can have one parent only. The reference taken by setSprite above keeps the sprite
    // alive while it changes parents, and passing false leaves its actions running.
    if (sprite->getParent()) {
        sprite->removeFromParentAndCleanup(false);
    }
    clipper->addChild(sprite);
    addChild(clipper);
    return true;
}

// A mask of 200 by 100 puts both sprites at (100, 50); this replaces the stencil's offset from
// initialisation.
void LYMaskSprite::needsLayout()
{
    if (!_maskTexture) {
        return;
    }
    const Size size = _maskTexture->getContentSize();
    const Vec2 centre(size.width * 0.5f, size.height * 0.5f);
    if (_sprite) {
        _sprite->setPosition(centre);
    }
    if (_stencil) {
        _stencil->setPosition(centre);
    }
}

void LYMaskSprite::setMaskTexture(Texture2D* texture)
{
    // Retaining first matters when the same texture is set again: releasing first could destroy
    // it.
    if (texture) {
        texture->retain();
    }
    if (_maskTexture) {
        _maskTexture->release();
    }
    _maskTexture = texture;
}

void LYMaskSprite::setSprite(Sprite* sprite)
{
    if (sprite && refusesRing(this, sprite, "A mask sprite cannot draw a sprite that holds it")) {
        return;
    }
    if (sprite) {
        sprite->retain();
    }
    if (_sprite) {
        _sprite->release();
    }
    _sprite = sprite;
}

void LYMaskSprite::appendHeldReferences(std::vector<const Ref*>& held) const
{
    Node::appendHeldReferences(held);
    held.push_back(_sprite);
    held.push_back(_stencil);
}

} // namespace lyra::extension
