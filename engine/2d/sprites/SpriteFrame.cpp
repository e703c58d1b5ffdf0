/*
 * Builds frames and keeps their points and pixel fields in step through the content scale. The
 * factories and initialisers funnel into the five-argument initWithTexture, which takes pixels and
 * derives the points. The two-argument forms convert points to pixels first, and the file name
 * forms store the name and leave the texture null for getTexture to look up. The scale is read at
 * each conversion, so a stored field does not follow a later change of it.
 */
#include "2d/sprites/SpriteFrame.h"

#include "base/ContentScale.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace lyra {

namespace {

// With a content scale of 2, the points rectangle (10, 5, 20, 30) becomes (20, 10, 40, 60) in
// pixels; toPoints divides the same way back.
Rect toPixels(const Rect& rect)
{
    const float s = contentScale();
    return Rect(rect.origin.x * s, rect.origin.y * s, rect.size.width * s, rect.size.height * s);
}

Rect toPoints(const Rect& rect)
{
    const float s = contentScale();
    return Rect(rect.origin.x / s, rect.origin.y / s, rect.size.width / s, rect.size.height / s);
}

} // namespace

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect)
{
    auto* frame = new SpriteFrame();
    frame->initWithTextureFilename(filename, rect);
    frame->autorelease();
    return frame;
}

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                                 const Size& originalSize)
{
    auto* frame = new SpriteFrame();
    frame->initWithTextureFilename(filename, rect, rotated, offset, originalSize);
    frame->autorelease();
    return frame;
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect)
{
    auto* frame = new SpriteFrame();
    frame->initWithTexture(texture, rect);
    frame->autorelease();
    return frame;
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                            const Size& originalSize)
{
    auto* frame = new SpriteFrame();
    frame->initWithTexture(texture, rect, rotated, offset, originalSize);
    frame->autorelease();
    return frame;
}

// The null texture matters: setTexture compares against it and releases it if set, and the first
// initialiser already calls setTexture.
SpriteFrame::SpriteFrame() : _rotated(false), _texture(nullptr) {}

SpriteFrame::~SpriteFrame()
{
    LY_SAFE_RELEASE(_texture);
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect)
{
    const Rect rectInPixels = toPixels(rect);
    // The untrimmed size equals the rectangle's own and the offset is zero, so the frame counts as
    // an untrimmed picture.
    return initWithTexture(texture, rectInPixels, false, Vec2::ZERO, rectInPixels.size);
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rect)
{
    const Rect rectInPixels = toPixels(rect);
    return initWithTextureFilename(filename, rectInPixels, false, Vec2::ZERO, rectInPixels.size);
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& originalSize)
{
    setTexture(texture);
    const float s = contentScale();
    _rectInPixels = rect;
    _rect = toPoints(rect);
    _offsetInPixels = offset;
    _offset = Vec2(offset.x / s, offset.y / s);
    _originalSizeInPixels = originalSize;
    _originalSize = Size(originalSize.width / s, originalSize.height / s);
    _rotated = rotated;
    return true;
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rect, bool rotated,
                                          const Vec2& offset, const Size& originalSize)
{
    // With no texture held, getTexture falls through to the file name.
    setTexture(nullptr);
    _textureFilename = filename;
    return initWithTexture(nullptr, rect, rotated, offset, originalSize);
}

void SpriteFrame::setRect(const Rect& rect)
{
    _rect = rect;
    _rectInPixels = toPixels(rect);
}

void SpriteFrame::setRectInPixels(const Rect& rectInPixels)
{
    _rectInPixels = rectInPixels;
    _rect = toPoints(rectInPixels);
}

void SpriteFrame::setOffset(const Vec2& offsets)
{
    const float s = contentScale();
    _offset = offsets;
    _offsetInPixels = Vec2(offsets.x * s, offsets.y * s);
}

void SpriteFrame::setOffsetInPixels(const Vec2& offsetInPixels)
{
    const float s = contentScale();
    _offsetInPixels = offsetInPixels;
    _offset = Vec2(offsetInPixels.x / s, offsetInPixels.y / s);
}

// A texture that was set wins over the file name. What the cache returns is not stored in the
// frame, so the frame adds no reference to it.
Texture2D* SpriteFrame::getTexture()
{
    if (_texture) {
        return _texture;
    }
    if (!_textureFilename.empty()) {
        Director* director = Director::getInstance();
        TextureCache* cache = director ? director->getTextureCache() : nullptr;
        return cache ? cache->addImage(_textureFilename) : nullptr;
    }
    return nullptr;
}

void SpriteFrame::setTexture(Texture2D* texture)
{
    if (_texture != texture) {
        // Retaining before releasing keeps the new texture alive even if letting go of the old one
        // drops a reference to it.
        LY_SAFE_RETAIN(texture);
        LY_SAFE_RELEASE(_texture);
        _texture = texture;
    }
}

SpriteFrame* SpriteFrame::clone() const
{
    auto* copy = new SpriteFrame();
    // The pixel fields are handed over and the points derived from them again. This call also
    // clears the texture, so setTexture has to follow it.
    copy->initWithTextureFilename(_textureFilename, _rectInPixels, _rotated, _offsetInPixels, _originalSizeInPixels);
    copy->setTexture(_texture);
    copy->autorelease();
    return copy;
}

} // namespace lyra
