// The textured rectangle of the scene graph: one rectangle of a texture, possibly from a
// sprite frame of a sheet (trimmed, stored rotated), flipped, tinted and faded.
//
// A sprite draws itself (one quad command a frame, culled when off screen, merged by the
// renderer with neighbours of the same material) or, as a descendant of a SpriteBatchNode
// using its texture, has its quad in the batch's atlas, where updateTransform writes it in
// the batch's space when dirty. The sprite retains its own texture; it holds no reference
// to its batch node or atlas, so a batch that dies first makes its sprites forget it (they
// draw themselves again), and a sprite that dies or leaves is taken off its batch's list.
// Main thread only.
#pragma once

#include "2d/Node.h"
#include "2d/TextureProtocol.h"
#include "base/Types.h"
#include "renderer/QuadCommand.h"

#include <string>

namespace lyra {

class SpriteBatchNode;
class SpriteFrame;
class Texture2D;
class TextureAtlas;

class Sprite : public Node, public TextureProtocol
{
public:
    // The texture cache key of the 2 × 2 white texture of sprites without one.
    static constexpr const char* kWhiteTextureKey = "/ly_2x2_white_image";

    static Sprite* create();
    static Sprite* create(const std::string& filename);
    static Sprite* create(const std::string& filename, const Rect& rect);
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
    static Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    static Sprite* createWithSpriteFrameName(const std::string& spriteFrameName);

    ~Sprite() override;

    virtual SpriteBatchNode* getBatchNode() const { return _batchNode; }
    // A batch is refused for a sprite whose parent is neither that batch nor a sprite it
    // batches (its quad would have no place there); null always unbatches.
    virtual void setBatchNode(SpriteBatchNode* spriteBatchNode);
    // A batched sprite given such a parent leaves its batch and draws on its own.
    void setParent(Node* parent) override;
    // Called by a dying batch: every sprite naming it names no batch from now on.
    static void forgetBatchNode(const SpriteBatchNode* batchNode);

    virtual void setTexture(const std::string& filename);
    void setTexture(Texture2D* texture) override;
    Texture2D* getTexture() const override { return _texture; }

    virtual void setTextureRect(const Rect& rect);
    virtual void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
    virtual void setVertexRect(const Rect& rect) { _rect = rect; }

    virtual void setSpriteFrame(const std::string& spriteFrameName);
    virtual void setSpriteFrame(SpriteFrame* newFrame);
    virtual void setDisplayFrame(SpriteFrame* newFrame) { setSpriteFrame(newFrame); }
    virtual bool isFrameDisplayed(SpriteFrame* frame) const;
    // A new autoreleased frame of what the sprite shows.
    virtual SpriteFrame* getSpriteFrame() const;
    virtual SpriteFrame* getDisplayFrame() const { return getSpriteFrame(); }
    virtual SpriteFrame* displayFrame() const { return getSpriteFrame(); }
    virtual void setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex);

    virtual bool isDirty() const { return _dirty; }
    virtual void setDirty(bool dirty) { _dirty = dirty; }

    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    // The accessors the batch node uses. Read or set from outside, they see the batch's quads
    // in one run: a batch closes the gaps its removals left first.
    ssize_t getAtlasIndex() const;
    void setAtlasIndex(ssize_t atlasIndex);
    TextureAtlas* getTextureAtlas() const;
    void setTextureAtlas(TextureAtlas* textureAtlas) { _textureAtlas = textureAtlas; }
    const V3F_C4B_T2F_Quad& getQuad() const { return _quad; }

    const Rect& getTextureRect() const { return _rect; }
    bool isTextureRectRotated() const { return _rectRotated; }
    const Vec2& getOffsetPosition() const { return _offsetPosition; }

    void setFlippedX(bool flippedX);
    bool isFlippedX() const { return _flippedX; }
    void setFlippedY(bool flippedY);
    bool isFlippedY() const { return _flippedY; }

    std::string getDescription() const override;

    // Transform setters: what Node does, then the batched quad is marked for recomputing.
    void setScaleX(float scaleX) override;
    void setScaleY(float scaleY) override;
    void setScale(float scale) override;
    void setScale(float scaleX, float scaleY) override;
    void setPosition(const Vec2& position) override;
    void setPosition(float x, float y) override;
    void setPositionZ(float positionZ) override;
    void setSkewX(float sx) override;
    void setSkewY(float sy) override;
    void setAnchorPoint(const Vec2& anchor) override;
    void setVisible(bool visible) override;
    void setRotation(float rotation) override;
    void setRotationSkewX(float rotationX) override;
    void setRotationSkewY(float rotationY) override;
    void ignoreAnchorPointForPosition(bool value) override;

    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int zOrder) override;
    void sortAllChildren() override;

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    // Batched only: writes the quad in the batch's space when dirty, then passes the call on.
    void updateTransform() override;

    void setOpacityModifyRGB(bool modify) override;
    bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }

    bool init() override;
    virtual bool initWithTexture(Texture2D* texture);
    virtual bool initWithTexture(Texture2D* texture, const Rect& rect);
    virtual bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName);
    virtual bool initWithFile(const std::string& filename);
    virtual bool initWithFile(const std::string& filename, const Rect& rect);

    virtual void setTextureCoords(const Rect& rect);
    virtual void updateBlendFunc();
    virtual void setReorderChildDirtyRecursively();
    virtual void setDirtyRecursively(bool value);

protected:
    Sprite();

    void updateColor() override;
    // After a transform setter: marks this sprite and its descendants dirty once.
    void markTransformDirty();
    // The quad's positions in the sprite's own space, from the offset and the rectangle.
    void setOwnVertexPositions();
    // What naming no batch means for the sprite's own fields.
    void drawOnItsOwn();
    // The child checks of a batched sprite around add, which adds the child as a node.
    template <class Add> void addChildThen(Node* child, const Add& add);

    ssize_t _atlasIndex;
    SpriteBatchNode* _batchNode;
    bool _dirty;
    bool _recursiveDirty;
    bool _shouldBeHidden;
    Mat4 _transformToBatch;
    BlendFunc _blendFunc;
    Texture2D* _texture;
    QuadCommand _quadCommand;
    bool _rectRotated;
    Vec2 _unflippedOffsetPositionFromCenter;
    bool _opacityModifyRGB;
    bool _flippedX;
    bool _flippedY;
    bool _insideBounds;
    // False once no batch lists it: leaving a batch then costs no search of the batch's list
    // (a tile layer moves its reused tile in and out for every tile it sets).
    bool _mayBeListed = false;
    friend class SpriteBatchNode;
    // What a quad update reads and writes, side by side (and next to a subclass's own fields).
    TextureAtlas* _textureAtlas;
    Rect _rect;
    Vec2 _offsetPosition;
    V3F_C4B_T2F_Quad _quad;
};

} // namespace lyra
