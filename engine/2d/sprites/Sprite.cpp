/*
 * Shows a rectangle of a texture as one quad, drawn either by the sprite's own command or from a
 * slot in a batch node's atlas. Frames, rectangles and flips lead to setTextureRect, which works
 * out texture coordinates and the offset of the trimmed picture. On its own, the sprite keeps its
 * corners in local space and draw passes the transform along. In a batch, setters mark the sprite
 * dirty, and updateTransform later writes corners already transformed into batch space to the
 * atlas. The value of _batchNode selects between the two modes, and setBatchNode or
 * forgetBatchNode switches them.
 */
#include "2d/sprites/Sprite.h"

#include "2d/sprites/Animation.h"
#include "2d/sprites/AnimationCache.h"
#include "2d/sprites/SpriteBatchNode.h"
#include "2d/sprites/SpriteFrame.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "base/ContentScale.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "base/NodeReferrers.h"
#include "platform/Image.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace lyra {

namespace {

// Which sprites name each batch node.
using BatchedSprites = NodeReferrers<Sprite>;

TextureCache* textureCache()
{
    Director* director = Director::getInstance();
    return director ? director->getTextureCache() : nullptr;
}

// Sprites compare textures by GL name, not by pointer, so two texture objects with one name count
// as the same. A null texture has the name 0, and two nulls match.
GLuint nameOf(const Texture2D* texture)
{
    return texture ? texture->getName() : 0;
}

// Runs an initialiser through its virtual slot; the sprite is autoreleased on success and
// deleted on failure.
template <typename Init>
Sprite* make(Sprite* sprite, Init init)
{
    if (sprite && init(sprite)) {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return nullptr;
}

} // namespace

// ---- creation ---------------------------------------------------------------------------------

Sprite* Sprite::create()
{
    return make(new Sprite(), [](Sprite* s) { return s->init(); });
}

Sprite* Sprite::create(const std::string& filename)
{
    return make(new Sprite(), [&](Sprite* s) { return s->initWithFile(filename); });
}

Sprite* Sprite::create(const std::string& filename, const Rect& rect)
{
    return make(new Sprite(), [&](Sprite* s) { return s->initWithFile(filename, rect); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture)
{
    return make(new Sprite(), [&](Sprite* s) { return s->initWithTexture(texture); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    return make(new Sprite(), [&](Sprite* s) { return s->initWithTexture(texture, rect, rotated); });
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame) {
        return nullptr;
    }
    return make(new Sprite(), [&](Sprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    // A name the cache does not hold gives null, and is named once where it was asked for.
    return createWithSpriteFrame(SpriteFrameCache::getInstance()->lookUpSpriteFrame(spriteFrameName));
}

Sprite::Sprite()
    : _atlasIndex(-1), _batchNode(nullptr), _dirty(false), _recursiveDirty(false), _shouldBeHidden(false),
      _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED), _texture(nullptr), _rectRotated(false), _opacityModifyRGB(true),
      _flippedX(false), _flippedY(false), _insideBounds(true), _textureAtlas(nullptr), _quad()
{
}

Sprite::~Sprite()
{
    // Off its batch's list first: the batch outlives it and would answer a freed sprite.
    if (_batchNode) {
        setBatchNode(nullptr);
    }
    LY_SAFE_RELEASE(_texture);
}

// A null texture makes setTexture fall back to the white one, and the zero rectangle gives it no
// area, so an empty sprite shows nothing until it is given a texture and a rectangle.
bool Sprite::init()
{
    return initWithTexture(nullptr, Rect::ZERO);
}

// Refuses a null texture, unlike the overloads that take a rectangle, which pass it on to
// setTexture and its white fallback.
bool Sprite::initWithTexture(Texture2D* texture)
{
    if (texture == nullptr) {
        LYASSERT(false, "Invalid texture for sprite");
        return false;
    }
    // Without a texture there is no size to show: the white texture's empty rectangle.
    Rect rect = Rect::ZERO;
    if (texture) {
        const Size size = texture->getContentSize();
        rect.size = size;
    }
    return initWithTexture(texture, rect);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect)
{
    return initWithTexture(texture, rect, false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    bool result = false;
    if (Node::init()) {
        _batchNode = nullptr;
        _recursiveDirty = false;
        setDirty(false);
        _opacityModifyRGB = true;
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        _flippedX = _flippedY = false;
        setAnchorPoint(Vec2(0.5f, 0.5f));
        _offsetPosition = Vec2::ZERO;
        std::memset(static_cast<void*>(&_quad), 0, sizeof(_quad));
        _quad.bl.colors = Color4B::WHITE;
        _quad.br.colors = Color4B::WHITE;
        _quad.tl.colors = Color4B::WHITE;
        _quad.tr.colors = Color4B::WHITE;
        setGLProgramState(
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
        // The texture goes first: setTextureRect divides by its pixel size and leaves the texture
        // coordinates as they were when there is none. Setting it also replaces the default blend
        // function above with the one that suits the texture.
        setTexture(texture);
        setTextureRect(rect, rotated, rect.size);
        setBatchNode(nullptr);
        result = true;
    }
    // Set last because setBatchNode(nullptr) above clears both flags through drawOnItsOwn. A new
    // sprite must start dirty so that its first updateTransform in a batch writes the quad.
    _recursiveDirty = true;
    setDirty(true);
    return result;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    LYASSERT(spriteFrame != nullptr, "Sprite::initWithSpriteFrame: refused a null sprite frame");
    if (!spriteFrame) {
        return false;
    }
    // This sets the sprite up with the bare rectangle. setSpriteFrame must follow, since it adds
    // the trim offset, rotation and original size that this overload does not take.
    const bool result = initWithTexture(spriteFrame->getTexture(), spriteFrame->getRect());
    setSpriteFrame(spriteFrame);
    return result;
}

bool Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    if (spriteFrameName.empty()) {
        LYASSERT(false, "Invalid spriteFrameName");
        return false;
    }
    SpriteFrame* frame = SpriteFrameCache::getInstance()->lookUpSpriteFrame(spriteFrameName);
    // A name the cache does not hold makes no sprite.
    if (!frame) {
        return false;
    }
    return initWithSpriteFrame(frame);
}

bool Sprite::initWithFile(const std::string& filename)
{
    if (filename.empty()) {
        LYASSERT(false, "Invalid filename for sprite");
        return false;
    }
    TextureCache* cache = textureCache();
    Texture2D* texture = (cache && !filename.empty()) ? cache->addImage(filename) : nullptr;
    if (!texture) {
        return false;
    }
    // The content size is used because rectangles here are in points; setTextureCoords turns them
    // into pixels.
    const Size size = texture->getContentSize();
    return initWithTexture(texture, Rect(0, 0, size.width, size.height));
}

bool Sprite::initWithFile(const std::string& filename, const Rect& rect)
{
    if (filename.empty()) {
        LYASSERT(false, "Invalid filename");
        return false;
    }
    TextureCache* cache = textureCache();
    Texture2D* texture = (cache && !filename.empty()) ? cache->addImage(filename) : nullptr;
    if (!texture) {
        return false;
    }
    return initWithTexture(texture, rect);
}

// ---- texture ----------------------------------------------------------------------------------

void Sprite::setTexture(Texture2D* texture)
{
    if (_batchNode && nameOf(texture) != nameOf(_batchNode->getTexture())) {
        LYASSERT(false, "LYSprite: Batched sprites should use the same texture as the batchnode");
    }
    // A null texture is replaced by a small white one, kept in the texture cache under a fixed key
    // so that later sprites find it instead of building it again.
    if (!texture) {
        TextureCache* cache = textureCache();
        texture = cache ? cache->getTextureForKey(kWhiteTextureKey) : nullptr;
        if (!texture && cache) {
            static const unsigned char kWhite[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            auto* image = new Image();
            const bool made = image->initWithRawData(kWhite, sizeof(kWhite), 2, 2, 8, false);
            LYASSERT(made, "The 2x2 empty texture was created unsuccessfully.");
            if (made) {
                texture = cache->addImage(image, kWhiteTextureKey);
            }
            image->release();
        }
    }
    // A batched sprite is drawn with its batch's texture, so its own _texture stays as it is.
    // Leaving here also keeps updateBlendFunc from being called in a batch, which it asserts
    // against.
    if (_batchNode) {
        return;
    }
    if (_texture != texture) {
        LY_SAFE_RETAIN(texture);
        LY_SAFE_RELEASE(_texture);
        _texture = texture;
        updateBlendFunc();
    }
}

// Shows the whole of the new picture, so an earlier rectangle, rotation or trimmed size is
// replaced. A batched sprite takes the size of its batch's texture instead.
void Sprite::setTexture(const std::string& filename)
{
    TextureCache* cache = textureCache();
    Texture2D* texture = cache ? cache->addImage(filename) : nullptr;
    setTexture(texture);
    // A picture that does not load leaves the white texture, shown at its own size.
    Texture2D* shown = _batchNode ? _batchNode->getTexture() : _texture;
    const Size size = shown ? shown->getContentSize() : Size::ZERO;
    setTextureRect(Rect(0, 0, size.width, size.height));
}

// Treats the rectangle as unrotated and untrimmed: the content size becomes the rectangle's own
// size.
void Sprite::setTextureRect(const Rect& rect)
{
    setTextureRect(rect, false, rect.size);
}

// Lays the sprite out again for a rectangle in points. The content size is the untrimmed size, so
// anchoring and layout stay steady between frames trimmed by different amounts. _rectRotated must
// be set before setTextureCoords, which chooses its corner mapping by it.
void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize)
{
    _rectRotated = rotated;
    setContentSize(untrimmedSize);
    setVertexRect(rect);
    setTextureCoords(rect);

    Vec2 relative = _unflippedOffsetPositionFromCenter;
    if (_flippedX) {
        relative.x = -relative.x;
    }
    if (_flippedY) {
        relative.y = -relative.y;
    }
    // Finds the lower-left corner of the trimmed picture inside the untrimmed box. With a box 100
    // wide, a picture 60 wide and a trim offset of 5, x is 5 + (100 - 60) / 2 = 25; flipped in x
    // the offset is -5 and x is 15.
    _offsetPosition.x = relative.x + (_contentSize.width - _rect.size.width) / 2;
    _offsetPosition.y = relative.y + (_contentSize.height - _rect.size.height) / 2;

    // A batched quad needs the transform to the batch, so the work is left to updateTransform.
    // Otherwise the local corners can be written at once.
    if (_batchNode) {
        setDirty(true);
    } else {
        setOwnVertexPositions();
    }
}

// Writes the corners in the sprite's own space; draw passes the transform separately. An offset of
// (25, 17) and a rectangle of 60 by 40 give corners from (25, 17) to (85, 57).
void Sprite::setOwnVertexPositions()
{
    const float x1 = _offsetPosition.x;
    const float y1 = _offsetPosition.y;
    const float x2 = x1 + _rect.size.width;
    const float y2 = y1 + _rect.size.height;
    _quad.bl.vertices = Vec3(x1, y1, 0);
    _quad.br.vertices = Vec3(x2, y1, 0);
    _quad.tl.vertices = Vec3(x1, y2, 0);
    _quad.tr.vertices = Vec3(x2, y2, 0);
}

void Sprite::setTextureCoords(const Rect& rectInPoints)
{
    // Rectangles are kept in points but texture coordinates are fractions of the pixel size. At a
    // scale of 2, an x of 10 and a width of 30 become 20 and 60 pixels, which on a texture 256
    // wide span 0.078 to 0.3125.
    const float s = contentScale();
    const Rect rect(rectInPoints.origin.x * s, rectInPoints.origin.y * s, rectInPoints.size.width * s,
                    rectInPoints.size.height * s);
    // In a batch the coordinates must fit the atlas's texture, which is the one drawn. With no
    // texture or an empty one, the old coordinates stay.
    Texture2D* texture = _batchNode ? (_textureAtlas ? _textureAtlas->getTexture() : nullptr) : _texture;
    if (!texture) {
        return;
    }
    const float atlasWidth = static_cast<float>(texture->getPixelsWide());
    const float atlasHeight = static_cast<float>(texture->getPixelsHigh());
    if (atlasWidth <= 0 || atlasHeight <= 0) {
        return;
    }
    // A rotated picture lies on its side in the texture, while the rectangle keeps its upright
    // size. A 60 by 80 pixel picture therefore covers 80 across and 60 down. The sprite's
    // horizontal edge runs along the texture's vertical axis, which is why a flip in x swaps top
    // and bottom here.
    if (_rectRotated) {
        float left = rect.origin.x / atlasWidth;
        float right = (rect.origin.x + rect.size.height) / atlasWidth;
        float top = rect.origin.y / atlasHeight;
        float bottom = (rect.origin.y + rect.size.width) / atlasHeight;
        if (_flippedX) {
            std::swap(top, bottom);
        }
        if (_flippedY) {
            std::swap(left, right);
        }
        _quad.bl.texCoords = Tex2F(left, top);
        _quad.br.texCoords = Tex2F(left, bottom);
        _quad.tl.texCoords = Tex2F(right, top);
        _quad.tr.texCoords = Tex2F(right, bottom);
    } else {
        float left = rect.origin.x / atlasWidth;
        float right = (rect.origin.x + rect.size.width) / atlasWidth;
        float top = rect.origin.y / atlasHeight;
        float bottom = (rect.origin.y + rect.size.height) / atlasHeight;
        if (_flippedX) {
            std::swap(left, right);
        }
        if (_flippedY) {
            std::swap(top, bottom);
        }
        // The bottom corners take the larger vertical coordinate, because the rectangle's origin
        // is its top edge in the texture while the sprite's y axis points up.
        _quad.bl.texCoords = Tex2F(left, bottom);
        _quad.br.texCoords = Tex2F(right, bottom);
        _quad.tl.texCoords = Tex2F(left, top);
        _quad.tr.texCoords = Tex2F(right, top);
    }
}

// ---- frames -----------------------------------------------------------------------------------

void Sprite::setSpriteFrame(const std::string& spriteFrameName)
{
    // The assertion's text does not name the frame; the lookup names it first.
    SpriteFrame* frame = SpriteFrameCache::getInstance()->lookUpSpriteFrame(spriteFrameName);
    LYASSERT(frame != nullptr, "Invalid spriteFrameName");
    if (frame) {
        setSpriteFrame(frame);
    }
}

void Sprite::setSpriteFrame(SpriteFrame* newFrame)
{
    if (!newFrame) {
        return;
    }
    // Stored before setTextureRect, which reads it to place the trimmed picture. It is kept
    // unflipped so that a later flip can start from the frame's own value.
    _unflippedOffsetPositionFromCenter = newFrame->getOffset();
    Texture2D* texture = newFrame->getTexture();
    if (texture != _texture) {
        setTexture(texture);
    }
    _rectRotated = newFrame->isRotated();
    setTextureRect(newFrame->getRect(), _rectRotated, newFrame->getOriginalSize());
}

SpriteFrame* Sprite::getSpriteFrame() const
{
    // The sprite holds points, and the new frame is created from pixel values, so the rectangle,
    // offset and size are all scaled back up.
    const float s = contentScale();
    return SpriteFrame::createWithTexture(
        _texture, Rect(_rect.origin.x * s, _rect.origin.y * s, _rect.size.width * s, _rect.size.height * s),
        _rectRotated, Vec2(_unflippedOffsetPositionFromCenter.x * s, _unflippedOffsetPositionFromCenter.y * s),
        Size(_contentSize.width * s, _contentSize.height * s));
}

bool Sprite::isFrameDisplayed(SpriteFrame* frame) const
{
    if (!frame) {
        return false;
    }
    // Compares the rectangle, texture name and offset. Rotation and original size are not
    // compared, so frames that differ just in those count as the same.
    return frame->getRect().equals(_rect) && nameOf(frame->getTexture()) == nameOf(_texture) &&
           frame->getOffset().equals(_unflippedOffsetPositionFromCenter);
}

void Sprite::setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex)
{
    LYASSERT(!animationName.empty(), "LYSprite#setDisplayFrameWithAnimationName. animationName must not be nullptr");
    if (animationName.empty()) {
        return;
    }
    Animation* animation = AnimationCache::getInstance()->getAnimation(animationName);
    LYASSERT(animation != nullptr, "LYSprite#setDisplayFrameWithAnimationName: Frame not found");
    if (!animation) {
        return;
    }
    // The sprite keeps its current picture when the animation is unknown or the frame is null.
    AnimationFrame* frame = animation->getFrames().at(frameIndex);
    LYASSERT(frame != nullptr, "LYSprite#setDisplayFrame. Invalid frame");
    if (!frame) {
        return;
    }
    setSpriteFrame(frame->getSpriteFrame());
}

// ---- flips, colour, blending ------------------------------------------------------------------

void Sprite::setFlippedX(bool flippedX)
{
    if (_flippedX != flippedX) {
        _flippedX = flippedX;
        // A flip changes both the texture coordinates and the sign of the trim offset, so the
        // whole layout is redone with the current values. Children are not mirrored by this.
        setTextureRect(_rect, _rectRotated, _contentSize);
    }
}

void Sprite::setFlippedY(bool flippedY)
{
    if (_flippedY != flippedY) {
        _flippedY = flippedY;
        setTextureRect(_rect, _rectRotated, _contentSize);
    }
}

// Matches the blend function and the colour mode to the texture. The two must agree: premultiplied
// blending expects colour already scaled by opacity, and the other mode expects it unscaled.
void Sprite::updateBlendFunc()
{
    LYASSERT(!_batchNode, "LYSprite: updateBlendFunc doesn't work when the sprite is rendered using a SpriteBatchNode");
    if (_texture && _texture->hasPremultipliedAlpha()) {
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        setOpacityModifyRGB(true);
    } else {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
        setOpacityModifyRGB(false);
    }
}

void Sprite::setOpacityModifyRGB(bool modify)
{
    // The corner colours depend on this mode, so they are rebuilt when it changes.
    if (_opacityModifyRGB != modify) {
        _opacityModifyRGB = modify;
        updateColor();
    }
}

void Sprite::updateColor()
{
    // Starts from the displayed colour and opacity each time, so repeated calls do not compound
    // the scaling. Red 200 at opacity 128 becomes 100 in premultiplied mode and stays 200
    // otherwise; alpha is 128 in both.
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    if (_opacityModifyRGB) {
        const float factor = _displayedOpacity / 255.0f;
        color.r = static_cast<uint8_t>(color.r * factor);
        color.g = static_cast<uint8_t>(color.g * factor);
        color.b = static_cast<uint8_t>(color.b * factor);
    }
    _quad.bl.colors = color;
    _quad.br.colors = color;
    _quad.tl.colors = color;
    _quad.tr.colors = color;
    if (_batchNode) {
        // The index after the batch's gaps close, which the atlas does first.
        const ssize_t index = getAtlasIndex();
        // With a slot in the atlas, the new colours are copied there at once. Without one, the
        // dirty flag leaves the copy to updateTransform.
        if (index != -1 && _textureAtlas) {
            _textureAtlas->updateQuad(&_quad, index);
        } else {
            setDirty(true);
        }
    }
}

// ---- transform setters ------------------------------------------------------------------------

void Sprite::markTransformDirty()
{
    // If the flag is already set, the walk through the children is skipped. This keeps a run of
    // setters between two updates from visiting the subtree again for each call.
    if (!_recursiveDirty) {
        _recursiveDirty = true;
        setDirty(true);
        if (!_children.empty()) {
            setDirtyRecursively(true);
        }
    }
}

void Sprite::setDirtyRecursively(bool value)
{
    _recursiveDirty = value;
    setDirty(value);
    // A batched child's corners are computed through its parent's transform, so a change here
    // moves the child sprites too and their quads must be rebuilt. Children that are not sprites
    // have no quad and are passed over.
    for (Node* child : _children) {
        if (auto* sprite = dynamic_cast<Sprite*>(child)) {
            sprite->setDirtyRecursively(true);
        }
    }
}

// As in the other transform setters, Node stores the value and the mark tells updateTransform to
// rebuild the quad. Without the mark, a batched sprite would keep its old corners in the atlas.
void Sprite::setScaleX(float scaleX)
{
    Node::setScaleX(scaleX);
    markTransformDirty();
}

void Sprite::setScaleY(float scaleY)
{
    Node::setScaleY(scaleY);
    markTransformDirty();
}

void Sprite::setScale(float scale)
{
    Node::setScale(scale);
    markTransformDirty();
}

void Sprite::setScale(float scaleX, float scaleY)
{
    Node::setScale(scaleX, scaleY);
    markTransformDirty();
}

void Sprite::setPosition(const Vec2& position)
{
    Node::setPosition(position);
    markTransformDirty();
}

void Sprite::setPosition(float x, float y)
{
    Node::setPosition(x, y);
    markTransformDirty();
}

void Sprite::setPositionZ(float positionZ)
{
    Node::setPositionZ(positionZ);
    markTransformDirty();
}

void Sprite::setSkewX(float sx)
{
    Node::setSkewX(sx);
    markTransformDirty();
}

void Sprite::setSkewY(float sy)
{
    Node::setSkewY(sy);
    markTransformDirty();
}

void Sprite::setAnchorPoint(const Vec2& anchor)
{
    Node::setAnchorPoint(anchor);
    markTransformDirty();
}

void Sprite::setVisible(bool visible)
{
    // Visibility counts as a transform change because a batched sprite is hidden by collapsing its
    // quad, which updateTransform does when the sprite is dirty.
    Node::setVisible(visible);
    markTransformDirty();
}

void Sprite::setRotation(float rotation)
{
    Node::setRotation(rotation);
    markTransformDirty();
}

void Sprite::setRotationSkewX(float rotationX)
{
    Node::setRotationSkewX(rotationX);
    markTransformDirty();
}

void Sprite::setRotationSkewY(float rotationY)
{
    Node::setRotationSkewY(rotationY);
    markTransformDirty();
}

// Refused while the sprite is batched, leaving the current setting unchanged.
void Sprite::ignoreAnchorPointForPosition(bool value)
{
    if (_batchNode) {
        LYASSERT(false, "ignoreAnchorPointForPosition is invalid in Sprite");
        return;
    }
    Node::ignoreAnchorPointForPosition(value);
}

// ---- children ---------------------------------------------------------------------------------

template <class Add> void Sprite::addChildThen(Node* child, const Add& add)
{
    if (!child) {
        LYASSERT(false, "Argument must be non-nullptr");
        return;
    }
    // Outside a batch a sprite takes children of different kinds, each drawing itself. The limits
    // below apply to batched sprites.
    if (!_batchNode) {
        add();
        return;
    }
    auto* sprite = dynamic_cast<Sprite*>(child);
    LYASSERT(sprite != nullptr, "LYSprite only supports Sprites as children when using SpriteBatchNode");
    if (!sprite || !_batchNode->takesSprites()) {
        return;
    }
    if (nameOf(sprite->getTexture()) != nameOf(_textureAtlas ? _textureAtlas->getTexture() : nullptr)) {
        LYASSERT(false, "Sprite::addChild: refused a sprite of another texture under a batched sprite (its batch "
                        "draws one texture); the child is not added");
        return;
    }
    // Batched only once it is a child: a refused child must not leave a quad behind.
    add();
    if (child->getParent() == this && _batchNode) {
        _batchNode->appendChild(sprite);
        if (!_reorderChildDirty) {
            setReorderChildDirtyRecursively();
        }
    }
}

void Sprite::addChild(Node* child, int zOrder, int tag)
{
    addChildThen(child, [&] { Node::addChild(child, zOrder, tag); });
}

void Sprite::addChild(Node* child, int zOrder, const std::string& name)
{
    addChildThen(child, [&] { Node::addChild(child, zOrder, name); });
}

void Sprite::reorderChild(Node* child, int zOrder)
{
    LYASSERT(child != nullptr, "child must be non null");
    if (!child) {
        return;
    }
    const bool isChild = hasChild(child);
    LYASSERT(isChild, "child does not belong to this");
    if (!isChild) {
        return;
    }
    if (_batchNode && !_reorderChildDirty) {
        setReorderChildDirtyRecursively();
        _batchNode->reorderBatch(true);
    }
    Node::reorderChild(child, zOrder);
}

void Sprite::removeChild(Node* child, bool cleanup)
{
    // Only a child's quad: another sprite of the batch keeps its own.
    if (_batchNode && hasChild(child)) {
        if (auto* sprite = dynamic_cast<Sprite*>(child)) {
            _batchNode->removeSpriteFromAtlas(sprite);
        }
    }
    Node::removeChild(child, cleanup);
}

void Sprite::removeAllChildrenWithCleanup(bool cleanup)
{
    // Done before Node clears the list, which is where the sprites to take out of the atlas are
    // found.
    if (_batchNode) {
        for (Node* child : _children) {
            if (auto* sprite = dynamic_cast<Sprite*>(child)) {
                _batchNode->removeSpriteFromAtlas(sprite);
            }
        }
    }
    Node::removeAllChildrenWithCleanup(cleanup);
}

void Sprite::sortAllChildren()
{
    // The stable sort keeps children that compare equal in their present order. In a batch the
    // sort goes on into the children, whose own flags decide whether they have work to do.
    if (_reorderChildDirty) {
        std::stable_sort(_children.begin(), _children.end(), nodeComparisonLess);
        if (_batchNode) {
            for (Node* child : _children) {
                child->sortAllChildren();
            }
        }
        _reorderChildDirty = false;
    }
}

void Sprite::setReorderChildDirtyRecursively()
{
    if (_reorderChildDirty) {
        return;
    }
    // Marks this sprite and the sprites above it, up to the batch node. sortAllChildren goes down
    // from a marked sprite, so an unmarked ancestor would keep it from reaching this one. An
    // already marked sprite ends the climb at the top of this method.
    _reorderChildDirty = true;
    Node* node = _parent;
    while (node && node != _batchNode) {
        if (auto* sprite = dynamic_cast<Sprite*>(node)) {
            sprite->setReorderChildDirtyRecursively();
        }
        node = node->getParent();
    }
}

// ---- batching ---------------------------------------------------------------------------------

namespace {

// A batched sprite's quad is placed through its parents up to the batch: only under the batch
// itself or a sprite that batch batches has it a place there.
bool placesSpritesOf(const Node* parent, const SpriteBatchNode* batch)
{
    if (parent == batch) {
        return true;
    }
    // With a null batch this would accept an unbatched parent sprite, so both callers check for a
    // batch first.
    const auto* parentSprite = dynamic_cast<const Sprite*>(parent);
    return parentSprite != nullptr && parentSprite->getBatchNode() == batch;
}

} // namespace

// Moves the sprite into a batch, out of one, or between two. A sprite without a parent may be
// given a batch in advance, and setParent checks the match later. Passing null is not refused, so
// a sprite can go back to drawing itself under whatever parent it has.
void Sprite::setBatchNode(SpriteBatchNode* spriteBatchNode)
{
    if (spriteBatchNode != nullptr && _parent != nullptr && !placesSpritesOf(_parent, spriteBatchNode)) {
        LYASSERT(false, "Sprite::setBatchNode: refused a batch node for a sprite whose parent is neither that "
                        "batch node nor a sprite it batches; the sprite is left as it was");
        return;
    }
    SpriteBatchNode* old = _batchNode;
    if (old != spriteBatchNode) {
        // The old batch lets go of the sprite while _batchNode still names it; the shared record
        // is changed after that.
        if (old) {
            old->dropDescendant(this);
        }
        // rename is handed _batchNode itself, and the test below reads the new batch from it.
        BatchedSprites::shared().rename(this, _batchNode, spriteBatchNode);
    }
    if (!_batchNode) {
        drawOnItsOwn();
    } else {
        // Identity is a starting value; updateTransform replaces it with the real transform to the
        // batch.
        _transformToBatch = Mat4::IDENTITY;
        _textureAtlas = _batchNode->getTextureAtlas();
    }
}

void Sprite::setParent(Node* parent)
{
    // The new parent is stored first, then checked against the batch. A null parent does not end
    // the batching here.
    Node::setParent(parent);
    // Taken under a node its batch cannot place it through (named a batch while it had no
    // parent, or set a parent directly): it draws on its own there.
    if (_batchNode != nullptr && parent != nullptr && !placesSpritesOf(parent, _batchNode)) {
        setBatchNode(nullptr);
    }
}

ssize_t Sprite::getAtlasIndex() const
{
    // Closing gaps can renumber the quads, so it comes before the read. Code that uses _atlasIndex
    // directly may see a number from before the gaps closed.
    if (_batchNode) {
        _batchNode->closeQuadGaps();
    }
    return _atlasIndex;
}

void Sprite::setAtlasIndex(ssize_t atlasIndex)
{
    // In the numbering without gaps, which is the one the value was worked out in.
    if (_batchNode) {
        _batchNode->closeQuadGaps();
    }
    _atlasIndex = atlasIndex;
}

TextureAtlas* Sprite::getTextureAtlas() const
{
    if (_batchNode) {
        _batchNode->closeQuadGaps();
    }
    return _textureAtlas;
}

// Undoes what batching left behind. The corners may be in batch space, or collapsed to zero for a
// hidden sprite, so they are rebuilt in local space for draw. Callers clear _batchNode first.
void Sprite::drawOnItsOwn()
{
    _atlasIndex = -1;
    _textureAtlas = nullptr;
    _recursiveDirty = false;
    setDirty(false);
    setOwnVertexPositions();
}

void Sprite::forgetBatchNode(const SpriteBatchNode* batchNode)
{
    BatchedSprites& record = BatchedSprites::shared();
    std::lock_guard<std::mutex> lock(record.mutex());
    // Clears _batchNode directly. Going through setBatchNode would call back into the batch node
    // and change the record while it is being walked.
    record.forgetNode(batchNode, [](Sprite* sprite) {
        sprite->_batchNode = nullptr;
        sprite->drawOnItsOwn();
    });
}

// Brings a batched sprite's quad up to date in the atlas, doing the work just for dirty sprites. A
// parent sprite must be updated before its children, since they read its _transformToBatch and
// _shouldBeHidden.
void Sprite::updateTransform()
{
    LYASSERT(_batchNode, "updateTransform is only valid when Sprite is being rendered using an SpriteBatchNode");
    if (!_batchNode) {
        return;
    }
    if (isDirty()) {
        auto* parentSprite = (_parent && _parent != _batchNode) ? dynamic_cast<Sprite*>(_parent) : nullptr;
        if (!_visible || (parentSprite && parentSprite->_shouldBeHidden)) {
            // The quad keeps its place in the atlas, but with its corners on one point it covers
            // no pixels. _shouldBeHidden passes this on to child sprites, which may be visible
            // themselves.
            _quad.br.vertices = _quad.tl.vertices = _quad.tr.vertices = _quad.bl.vertices = Vec3(0, 0, 0);
            _shouldBeHidden = true;
        } else {
            _shouldBeHidden = false;
            if (!_parent || _parent == _batchNode) {
                _transformToBatch = getNodeToParentTransform();
            } else {
                LYINVARIANT(parentSprite != nullptr, "Logic error in Sprite. Parent must be a Sprite");
                // The parent's transform already leads to the batch, so one multiplication covers
                // the whole chain above this sprite.
                _transformToBatch = parentSprite ? parentSprite->_transformToBatch * getNodeToParentTransform()
                                                 : getNodeToParentTransform();
            }
            const float x1 = _offsetPosition.x;
            const float y1 = _offsetPosition.y;
            const float x2 = x1 + _rect.size.width;
            const float y2 = y1 + _rect.size.height;
            // The matrix is stored by columns, with the translation in 12 and 13. For a quarter
            // turn moved by (10, 20), cr and cr2 are 0 and sr and sr2 are 1, so the corner (5, 2)
            // lands at (10 - 2, 5 + 20) = (8, 25).
            const float* m = _transformToBatch.m;
            const float cr = m[0];
            const float sr = m[1];
            const float cr2 = m[5];
            const float sr2 = -m[4];
            const float x = m[12];
            const float y = m[13];
            const float z = _positionZ;
            _quad.bl.vertices = Vec3(x1 * cr - y1 * sr2 + x, x1 * sr + y1 * cr2 + y, z);
            _quad.br.vertices = Vec3(x2 * cr - y1 * sr2 + x, x2 * sr + y1 * cr2 + y, z);
            _quad.tl.vertices = Vec3(x1 * cr - y2 * sr2 + x, x1 * sr + y2 * cr2 + y, z);
            _quad.tr.vertices = Vec3(x2 * cr - y2 * sr2 + x, x2 * sr + y2 * cr2 + y, z);
        }
        if (_textureAtlas) {
            // The index after the batch's gaps close, which the atlas does first.
            const ssize_t index = getAtlasIndex();
            _textureAtlas->updateQuad(&_quad, index);
        }
        // Cleared after the quad is written, so that the next setter marks the sprite and its
        // children again.
        _recursiveDirty = false;
        setDirty(false);
    }
    Node::updateTransform();
}

// ---- drawing ----------------------------------------------------------------------------------

void Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // The bounds test runs when the transform has changed; in other frames the last answer is
    // reused. It starts as true, so a sprite not yet tested is drawn.
    if (flags & VISIT_TRANSFORM_CHANGED) {
        _insideBounds = renderer->checkVisibility(transform, _contentSize);
    }
    if (_insideBounds) {
        // The corners are in local space here, so the transform goes along with the quad. A
        // batched quad is already transformed by updateTransform.
        _quadCommand.init(_globalZOrder, nameOf(_texture), getGLProgramState(), _blendFunc, &_quad, 1, transform);
        renderer->addCommand(&_quadCommand);
    }
}

std::string Sprite::getDescription() const
{
    char buf[96];
    // Reports the texture in use: the atlas's in a batch, otherwise the sprite's own, and 0 when
    // there is none.
    const GLuint name = _batchNode ? nameOf(_textureAtlas ? _textureAtlas->getTexture() : nullptr) : nameOf(_texture);
    std::snprintf(buf, sizeof(buf), "<Sprite | Tag = %d, TextureID = %d>", _tag, static_cast<int>(name));
    return buf;
}

} // namespace lyra
