// A named rectangle of a texture with what it takes to show it as a trimmed picture:
// whether the rectangle is stored turned by 90°, where the trimmed rectangle sits in the
// untrimmed picture, and the untrimmed size. Sprites show frames, animations are sequences
// of them, and the sprite-frame cache keeps them by name.
//
// Every geometric field is kept twice, in points and in texture pixels (pixels = points ×
// the director's content scale factor). A frame retains its texture; a frame made from a
// file name only asks the texture cache for the texture on each getTexture. Main thread.
#pragma once

#include "base/Ref.h"
#include "math/Geometry.h"
#include "math/Vec2.h"

#include <string>

namespace lyra {

class Texture2D;

class SpriteFrame : public Ref, public Clonable
{
public:
    // Factories (autoreleased, never null). The two-argument forms take points, the
    // five-argument forms pixels.
    static SpriteFrame* create(const std::string& filename, const Rect& rect);
    static SpriteFrame* create(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                               const Size& originalSize);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                          const Size& originalSize);

    SpriteFrame();
    ~SpriteFrame() override;

    bool initWithTexture(Texture2D* texture, const Rect& rect);
    bool initWithTextureFilename(const std::string& filename, const Rect& rect);
    bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                         const Size& originalSize);
    bool initWithTextureFilename(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                                 const Size& originalSize);

    const Rect& getRectInPixels() const { return _rectInPixels; }
    void setRectInPixels(const Rect& rectInPixels);
    bool isRotated() const { return _rotated; }
    void setRotated(bool rotated) { _rotated = rotated; }
    const Rect& getRect() const { return _rect; }
    void setRect(const Rect& rect);
    const Vec2& getOffsetInPixels() const { return _offsetInPixels; }
    void setOffsetInPixels(const Vec2& offsetInPixels);
    const Size& getOriginalSizeInPixels() const { return _originalSizeInPixels; }
    void setOriginalSizeInPixels(const Size& sizeInPixels) { _originalSizeInPixels = sizeInPixels; }
    const Size& getOriginalSize() const { return _originalSize; }
    void setOriginalSize(const Size& sizeInPoints) { _originalSize = sizeInPoints; }
    const Vec2& getOffset() const { return _offset; }
    void setOffset(const Vec2& offsets);

    // The texture; for a frame made from a file name, the texture cache's texture of that
    // file (asked anew each time); null when neither.
    Texture2D* getTexture();
    // Retains the new texture and releases the old one.
    void setTexture(Texture2D* texture);

    // A new autoreleased frame with the same fields and texture.
    SpriteFrame* clone() const override;

protected:
    Vec2 _offset;
    Size _originalSize;
    Rect _rectInPixels;
    bool _rotated;
    Rect _rect;
    Vec2 _offsetInPixels;
    Size _originalSizeInPixels;
    Texture2D* _texture;
    std::string _textureFilename;
};

} // namespace lyra
