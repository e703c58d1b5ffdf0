// A node that shows one rectangle of a texture at any size without distorting its borders.
// The cap insets cut the rectangle into a 3 x 3 grid: corners keep their size, the top and
// bottom edges stretch only across, the left and right edges only up and down, the centre
// both ways. It backs the extension buttons and edit boxes and, with nine-slice switched on,
// the widgets' images and layout backgrounds.
//
// Ownership: the sprite retains its image node (a batch node that only supplies the texture;
// it is a child too but holds no children) and each of the nine pieces (children as well).
// A rebuild takes all of them out first and releases them afterwards. The pieces are laid
// out lazily at the next visit, so any number of size changes in a frame costs one layout.
// Main thread only.
#pragma once

#include "2d/Node.h"
#include "math/Geometry.h"

#include <string>

namespace lyra {

class Sprite;
class SpriteBatchNode;
class SpriteFrame;

namespace extension {

class Scale9Sprite : public Node
{
public:
    Scale9Sprite();
    ~Scale9Sprite() override;

    // Each factory runs one init operation; null when it fails.
    static Scale9Sprite* create();
    static Scale9Sprite* create(const std::string& file, const Rect& rect, const Rect& capInsets);
    static Scale9Sprite* create(const std::string& file, const Rect& rect);
    static Scale9Sprite* create(const Rect& capInsets, const std::string& file);
    // Null when the image does not load.
    static Scale9Sprite* create(const std::string& file);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& spriteFrameName);

    // A new autoreleased sprite over the same image node and rectangle with other insets; a
    // frame stored rotated in its sheet stays rotated. Empty (no pieces) when this one has no
    // image.
    Scale9Sprite* resizableSpriteWithCapInsets(const Rect& capInsets);

    virtual bool initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets);
    virtual bool initWithFile(const std::string& file, const Rect& rect);
    virtual bool initWithFile(const Rect& capInsets, const std::string& file);
    virtual bool initWithFile(const std::string& file);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName);
    virtual bool initWithBatchNode(SpriteBatchNode* batchnode, const Rect& rect, bool rotated,
                                   const Rect& capInsets);
    virtual bool initWithBatchNode(SpriteBatchNode* batchnode, const Rect& rect, const Rect& capInsets);
    // Replaces the nine pieces; false (and no pieces) when there is no image node.
    virtual bool updateWithBatchNode(SpriteBatchNode* batchnode, const Rect& rect, bool rotated,
                                     const Rect& capInsets);
    virtual void setSpriteFrame(SpriteFrame* spriteFrame);

    virtual Size getOriginalSize() const;
    virtual Size getPreferredSize() const;
    virtual void setPreferredSize(const Size& size);
    virtual Rect getCapInsets() const;
    virtual void setCapInsets(const Rect& capInsets);
    virtual float getInsetLeft() const;
    virtual void setInsetLeft(float insetLeft);
    virtual float getInsetTop() const;
    virtual void setInsetTop(float insetTop);
    virtual float getInsetRight() const;
    virtual void setInsetRight(float insetRight);
    virtual float getInsetBottom() const;
    virtual void setInsetBottom(float insetBottom);

    bool init() override;
    void setContentSize(const Size& size) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void setOpacity(uint8_t opacity) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void setColor(const Color3B& color) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override;

    // For tests and tools: the image node and the pieces (null before the first rebuild).
    SpriteBatchNode* getImageNode() const { return _scale9Image; }
    // Pieces in the order top-left, top, top-right, left, centre, right, bottom-left, bottom,
    // bottom-right (index 0 to 8); null when out of range or not built.
    Sprite* getPiece(int index) const;
    // The centre cell actually used (the given insets, the default thirds, or clamped).
    const Rect& getInternalCapInsets() const { return _capInsetsInternal; }
    bool isSpriteFrameRotated() const { return _spriteFrameRotated; }
    const Rect& getSpriteRect() const { return _spriteRect; }

protected:
    // Places and scales the nine pieces for the content size.
    void updatePositions();
    // Cap insets from the four edge insets.
    void updateCapInset();

    bool _spritesGenerated;
    Rect _spriteRect;
    bool _spriteFrameRotated;
    Rect _capInsetsInternal;
    bool _positionsAreDirty;

    SpriteBatchNode* _scale9Image;
    Sprite* _topLeft;
    Sprite* _top;
    Sprite* _topRight;
    Sprite* _left;
    Sprite* _centre;
    Sprite* _right;
    Sprite* _bottomLeft;
    Sprite* _bottom;
    Sprite* _bottomRight;

    bool _opacityModifyRGB;
    Size _originalSize;
    Size _preferredSize;
    Rect _capInsets;
    float _insetLeft;
    float _insetTop;
    float _insetRight;
    float _insetBottom;
};

} // namespace extension

// The widgets name the nine-slice renderer from their own namespace.
namespace ui {
using extension::Scale9Sprite;
} // namespace ui

} // namespace lyra
