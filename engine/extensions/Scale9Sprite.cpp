/*
 * Cuts one texture rectangle into nine sprites and lays them out so that the middle column and row
 * stretch while the corners keep their size. The factories run an init operation that ends in
 * initWithBatchNode, which hands an image node, if there is one, to updateWithBatchNode. That
 * method builds the pieces, and new frames and new insets go through it too. A size change or a
 * rebuild only marks the layout dirty, and the next visit places the pieces before drawing. The
 * colour and opacity setters need an image node to have any effect.
 */
#include "extensions/Scale9Sprite.h"

#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteBatchNode.h"
#include "2d/sprites/SpriteFrame.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "renderer/Texture2D.h"

#include <algorithm>
#include <array>

namespace lyra::extension {

namespace scale9_detail {

// Room for the nine pieces; the image node holds none of them, only the texture.
constexpr ssize_t kImageNodeCapacity = 9;

// Runs one init operation; the sprite is autoreleased on success and deleted on failure.
template <typename Init> Scale9Sprite* makeScale9(Init init)
{
    auto* sprite = new Scale9Sprite();
    if (init(sprite)) {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return nullptr;
}

// Insets that reach outside the rectangle would give the right column or the bottom row a
// negative size (pieces drawn mirrored over their neighbours): they are cut to the rectangle.
Rect clampInsets(const Rect& insets, const Size& size)
{
    // The origin is cut first because the room left for the size depends on it: in a rectangle 30
    // wide, x 20 with width 15 becomes x 20 with width 10. The inner std::max keeps the upper
    // bound from falling below the lower one, which std::clamp does not allow.
    const float x = std::clamp(insets.origin.x, 0.0f, std::max(0.0f, size.width));
    const float y = std::clamp(insets.origin.y, 0.0f, std::max(0.0f, size.height));
    const float w = std::clamp(insets.size.width, 0.0f, std::max(0.0f, size.width - x));
    const float h = std::clamp(insets.size.height, 0.0f, std::max(0.0f, size.height - y));
    return Rect(x, y, w, h);
}

} // namespace scale9_detail

Scale9Sprite::Scale9Sprite()
    : _spritesGenerated(false), _spriteRect(Rect::ZERO), _spriteFrameRotated(false),
      _capInsetsInternal(Rect::ZERO), _positionsAreDirty(false), _scale9Image(nullptr), _topLeft(nullptr),
      _top(nullptr), _topRight(nullptr), _left(nullptr), _centre(nullptr), _right(nullptr),
      _bottomLeft(nullptr), _bottom(nullptr), _bottomRight(nullptr), _opacityModifyRGB(false),
      _originalSize(Size::ZERO), _preferredSize(Size::ZERO), _capInsets(Rect::ZERO), _insetLeft(0),
      _insetTop(0), _insetRight(0), _insetBottom(0)
{
}

Scale9Sprite::~Scale9Sprite()
{
    // These are the references taken in updateWithBatchNode, separate from those the child list
    // holds.
    for (Sprite* piece :
         {_topLeft, _top, _topRight, _left, _centre, _right, _bottomLeft, _bottom, _bottomRight}) {
        LY_SAFE_RELEASE(piece);
    }
    LY_SAFE_RELEASE(_scale9Image);
}

// ---- factories --------------------------------------------------------------------------------

Scale9Sprite* Scale9Sprite::create()
{
    return scale9_detail::makeScale9([](Scale9Sprite* s) { return s->init(); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    return scale9_detail::makeScale9([&](Scale9Sprite* s) { return s->initWithFile(file, rect, capInsets); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect)
{
    return scale9_detail::makeScale9([&](Scale9Sprite* s) { return s->initWithFile(file, rect); });
}

Scale9Sprite* Scale9Sprite::create(const Rect& capInsets, const std::string& file)
{
    return scale9_detail::makeScale9([&](Scale9Sprite* s) { return s->initWithFile(capInsets, file); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file)
{
    return scale9_detail::makeScale9([&](Scale9Sprite* s) { return s->initWithFile(file); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    return scale9_detail::makeScale9(
        [&](Scale9Sprite* s) { return s->initWithSpriteFrame(spriteFrame, capInsets); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    return scale9_detail::makeScale9([&](Scale9Sprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& spriteFrameName,
                                                      const Rect& capInsets)
{
    return scale9_detail::makeScale9(
        [&](Scale9Sprite* s) { return s->initWithSpriteFrameName(spriteFrameName, capInsets); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    Scale9Sprite* sprite = scale9_detail::makeScale9(
        [&](Scale9Sprite* s) { return s->initWithSpriteFrameName(spriteFrameName); });
    if (sprite == nullptr) {
        log("Could not allocate Scale9Sprite()");
    }
    return sprite;
}

Scale9Sprite* Scale9Sprite::resizableSpriteWithCapInsets(const Rect& capInsets)
{
    // Hold the image node across the new sprite's rebuild: it is ours as well.
    SpriteBatchNode* image = _scale9Image;
    LY_SAFE_RETAIN(image);
    // The stored rectangle is already resolved: if this sprite was made with a zero rectangle, the
    // full texture size is passed on here.
    const Rect rect = _spriteRect;
    const bool rotated = _spriteFrameRotated;
    Scale9Sprite* sprite = scale9_detail::makeScale9(
        [&](Scale9Sprite* s) { return s->initWithBatchNode(image, rect, rotated, capInsets); });
    LY_SAFE_RELEASE(image);
    return sprite;
}

// ---- init operations --------------------------------------------------------------------------

bool Scale9Sprite::init()
{
    // With a null image node no pieces are built; only the cascade flags, the anchor and the dirty
    // mark are set, and the call still succeeds.
    return initWithBatchNode(nullptr, Rect::ZERO, Rect::ZERO);
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batchnode, const Rect& rect, bool rotated,
                                     const Rect& capInsets)
{
    // The result of the rebuild is not passed on, so initWithFile and initWithSpriteFrame check
    // for a texture themselves before they come here.
    if (batchnode) {
        updateWithBatchNode(batchnode, rect, rotated, capInsets);
    }
    // Cascading lets the pieces, which are children, follow the colour and opacity set on this
    // node.
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _positionsAreDirty = true;
    return true;
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batchnode, const Rect& rect, const Rect& capInsets)
{
    return initWithBatchNode(batchnode, rect, false, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    // An image that does not load gives no texture to cut: the sprite is not made.
    SpriteBatchNode* batch = SpriteBatchNode::create(file, scale9_detail::kImageNodeCapacity);
    if (batch == nullptr || batch->getTexture() == nullptr) {
        return false;
    }
    return initWithBatchNode(batch, rect, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect)
{
    // Zero insets stand for equal thirds; updateWithBatchNode works them out once the size is
    // known.
    return initWithFile(file, rect, Rect::ZERO);
}

bool Scale9Sprite::initWithFile(const Rect& capInsets, const std::string& file)
{
    // The rectangle here holds the insets, while in the overload that takes the file first it is
    // the region of the texture. Only the order of the arguments tells the two apart.
    return initWithFile(file, Rect::ZERO, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file)
{
    // A zero rectangle stands for the whole texture.
    return initWithFile(file, Rect::ZERO, Rect::ZERO);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    LYASSERT(spriteFrame != nullptr, "Invalid spriteFrame for sprite");
    // Where the assertion above does not stop the program, this check turns the null frame into a
    // failed init; the texture and batch node checks below do the same.
    if (spriteFrame == nullptr) {
        return false;
    }
    Texture2D* texture = spriteFrame->getTexture();
    LYASSERT(texture != nullptr, "LYTexture must be not nil");
    if (texture == nullptr) {
        return false;
    }
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, scale9_detail::kImageNodeCapacity);
    LYASSERT(batch != nullptr, "LYSpriteBatchNode must be not nil");
    if (batch == nullptr) {
        return false;
    }
    // The frame's rectangle and its rotation flag must travel together, since the rebuild picks
    // its cutting formula by that flag.
    return initWithBatchNode(batch, spriteFrame->getRect(), spriteFrame->isRotated(), capInsets);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    LYASSERT(spriteFrame != nullptr, "Invalid spriteFrame for sprite");
    if (spriteFrame == nullptr) {
        return false;
    }
    return initWithSpriteFrame(spriteFrame, Rect::ZERO);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets)
{
    SpriteFrameCache* cache = SpriteFrameCache::getInstance();
    LYINVARIANT(cache != nullptr, "SpriteFrameCache::getInstance() answered null");
    // The assertion's text does not name the frame; the lookup names it first.
    SpriteFrame* frame = cache ? cache->lookUpSpriteFrame(spriteFrameName) : nullptr;
    LYASSERT(frame != nullptr, "LYSpriteFrame must be non-nullptr");
    if (frame == nullptr) {
        return false;
    }
    return initWithSpriteFrame(frame, capInsets);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    return initWithSpriteFrameName(spriteFrameName, Rect::ZERO);
}

// ---- rebuild ----------------------------------------------------------------------------------

bool Scale9Sprite::updateWithBatchNode(SpriteBatchNode* batchnode, const Rect& rect, bool rotated,
                                       const Rect& capInsets)
{
    // Read before the old pieces go and set again at the end of a later rebuild, so that the new
    // pieces take on the sprite's current look.
    const uint8_t opacity = getOpacity();
    const Color3B color = getColor();

    // Take every piece out before releasing any: a released piece may run code that reaches
    // back into this sprite.
    std::array<Sprite*, 9> oldPieces = {_topLeft, _top,        _topRight, _left,       _centre,
                                        _right,   _bottomLeft, _bottom,   _bottomRight};
    _topLeft = _top = _topRight = _left = _centre = _right = _bottomLeft = _bottom = _bottomRight = nullptr;
    SpriteBatchNode* oldImage = nullptr;
    // The new node is retained here, and the old one is released only after the children are gone.
    // When the same node comes in again, as from setCapInsets, there is nothing to exchange and
    // the member's reference stays as it is.
    if (batchnode != _scale9Image) {
        LY_SAFE_RETAIN(batchnode);
        oldImage = _scale9Image;
        _scale9Image = batchnode;
    }
    // Held across the removal: the image node may be a child of this sprite only.
    SpriteBatchNode* image = _scale9Image;
    LY_SAFE_RETAIN(image);
    // This empties the whole child list, so children added to the sprite from outside go along
    // with the pieces and the image node.
    removeAllChildrenWithCleanup(true);
    for (Sprite* piece : oldPieces) {
        LY_SAFE_RELEASE(piece);
    }
    LY_SAFE_RELEASE(oldImage);

    // The old pieces are gone by now and none replace them. The stored rectangle, insets and sizes
    // keep their former values, because they are assigned further down.
    if (image == nullptr) {
        return false;
    }
    image->removeAllChildrenWithCleanup(true);

    // Kept as given, for getCapInsets; the cell that is really cut goes to _capInsetsInternal.
    _capInsets = capInsets;
    _spriteFrameRotated = rotated;

    Texture2D* texture = image->getTexture();
    // An image node without a texture has nothing to cut (and no size to take).
    if (texture == nullptr) {
        // Gives back the local hold taken before the removal; every return from here on has to do
        // so.
        image->release();
        return false;
    }

    Rect spriteRect = rect;
    // A zero rectangle selects the whole texture, and the resolved one is stored, so later
    // rebuilds from _spriteRect cut the same region.
    if (spriteRect.equals(Rect::ZERO)) {
        const Size textureSize = texture->getContentSize();
        spriteRect = Rect(0, 0, textureSize.width, textureSize.height);
    }
    _spriteRect = spriteRect;
    _originalSize = spriteRect.size;
    _preferredSize = _originalSize;
    const float w = spriteRect.size.width;
    const float h = spriteRect.size.height;
    // Zero insets give the middle third each way: a 30 x 60 rectangle gets the cell (10, 20, 10,
    // 20). Other insets are cut to fit the rectangle.
    _capInsetsInternal = capInsets.equals(Rect::ZERO)
                             ? Rect(w / 3, h / 3, w / 3, h / 3)
                             : scale9_detail::clampInsets(capInsets, spriteRect.size);

    const float l = _capInsetsInternal.origin.x;
    const float t = _capInsetsInternal.origin.y;
    const float cw = _capInsetsInternal.size.width;
    const float ch = _capInsetsInternal.size.height;
    // The right column and the bottom row are what remains beyond the centre cell: with w 30, l 8
    // and cw 12, r is 10. The clamped cell is what keeps both from going negative.
    const float r = w - (l + cw);
    const float b = h - (t + ch);

    // Relative to the top-left corner of the sprite rectangle, y downward, in piece order.
    const std::array<Rect, 9> pieceRects = {
        Rect(0, 0, l, t),      Rect(l, 0, cw, t),      Rect(l + cw, 0, r, t),
        Rect(0, t, l, ch),     Rect(l, t, cw, ch),     Rect(l + cw, t, r, ch),
        Rect(0, t + ch, l, b), Rect(l, t + ch, cw, b), Rect(l + cw, t + ch, r, b),
    };
    std::array<Sprite*, 9> pieces{};
    for (size_t i = 0; i < pieceRects.size(); ++i) {
        const Rect& piece = pieceRects[i];
        Rect textureRect;
        // Example for a rotated frame at (100, 50) that shows as 40 x 20 and so covers 20 x 40 in
        // the sheet: the top-left piece (0, 0, 10, 5) gets x = 100 + 20 - 0 - 5 = 115 and y = 50 +
        // 0 = 50. The sprite's top-left thus lies at the top-right of the turned area.
        if (rotated) {
            // The rectangle lies turned a quarter clockwise in the sheet: the piece's origin
            // turns with it, its size stays as the sprite shows it.
            textureRect =
                Rect(spriteRect.origin.x + spriteRect.size.height - piece.origin.y - piece.size.height,
                     spriteRect.origin.y + piece.origin.x, piece.size.width, piece.size.height);
        } else {
            textureRect = Rect(spriteRect.origin.x + piece.origin.x, spriteRect.origin.y + piece.origin.y,
                               piece.size.width, piece.size.height);
        }
        pieces[i] = Sprite::createWithTexture(texture, textureRect, rotated);
        // Held by this sprite as well as by the child list, so the member pointers stay valid
        // until the next rebuild or the destructor releases them.
        LY_SAFE_RETAIN(pieces[i]);
    }
    // The indices follow the row order of pieceRects, which is also the order getPiece answers in;
    // a change to one must be made in the others.
    _topLeft = pieces[0];
    _top = pieces[1];
    _topRight = pieces[2];
    _left = pieces[3];
    _centre = pieces[4];
    _right = pieces[5];
    _bottomLeft = pieces[6];
    _bottom = pieces[7];
    _bottomRight = pieces[8];

    // The z values draw the centre first, then the edges, then the corners, so a corner covers its
    // neighbours wherever their pixels meet.
    const std::array<std::pair<Sprite*, int>, 9> order = {{{_centre, -2},
                                                           {_top, -1},
                                                           {_bottom, -1},
                                                           {_left, -1},
                                                           {_right, -1},
                                                           {_topLeft, 0},
                                                           {_topRight, 0},
                                                           {_bottomLeft, 0},
                                                           {_bottomRight, 0}}};
    for (const auto& [piece, z] : order) {
        // A piece that was not created is left out here, and updatePositions checks for null as
        // well.
        if (piece) {
            addChild(piece, z);
        }
    }

    // This goes through the override, which also marks the layout dirty, so the new pieces are
    // placed at the next visit.
    setContentSize(spriteRect.size);
    // A sprite made by resizableSpriteWithCapInsets shares the image node with its source,
    // which already holds it as a child; it supplies only the texture, so one parent is enough.
    if (image->getParent() == nullptr) {
        addChild(image);
    }

    // False on the first build, when there are no earlier pieces whose look has to be carried
    // over.
    if (_spritesGenerated) {
        setOpacity(opacity);
        setColor(color);
    }
    _spritesGenerated = true;
    image->release();
    return true;
}

void Scale9Sprite::setSpriteFrame(SpriteFrame* spriteFrame)
{
    LYASSERT(spriteFrame != nullptr, "Invalid spriteFrame for sprite");
    if (spriteFrame == nullptr || spriteFrame->getTexture() == nullptr) {
        return;
    }
    SpriteBatchNode* batch =
        SpriteBatchNode::createWithTexture(spriteFrame->getTexture(), scale9_detail::kImageNodeCapacity);
    if (batch == nullptr) {
        return;
    }
    // Zero insets bring back the equal thirds, and the content size becomes that of the new frame.
    // The four edge insets are then cleared directly, because each of their setters would rebuild
    // the sprite again.
    updateWithBatchNode(batch, spriteFrame->getRect(), spriteFrame->isRotated(), Rect::ZERO);
    _insetLeft = 0;
    _insetTop = 0;
    _insetRight = 0;
    _insetBottom = 0;
}

// ---- sizes and insets -------------------------------------------------------------------------

Size Scale9Sprite::getOriginalSize() const
{
    return _originalSize;
}

Size Scale9Sprite::getPreferredSize() const
{
    return _preferredSize;
}

void Scale9Sprite::setPreferredSize(const Size& size)
{
    setContentSize(size);
    _preferredSize = size;
}

Rect Scale9Sprite::getCapInsets() const
{
    // These are the insets as last given to a rebuild, zero while the default thirds are in use;
    // getInternalCapInsets has the cell really cut.
    return _capInsets;
}

void Scale9Sprite::setCapInsets(const Rect& capInsets)
{
    // A copy, because the rebuild sets the content size to that of the rectangle. A 30 x 30 image
    // shown at 200 x 50 is therefore still 200 x 50 after its insets change.
    const Size contentSize = _contentSize;
    updateWithBatchNode(_scale9Image, _spriteRect, _spriteFrameRotated, capInsets);
    setContentSize(contentSize);
}

float Scale9Sprite::getInsetLeft() const
{
    return _insetLeft;
}

void Scale9Sprite::setInsetLeft(float insetLeft)
{
    // Each edge setter rebuilds all nine pieces from the four stored values, so setting four edges
    // costs four rebuilds, whereas one setCapInsets call costs one.
    _insetLeft = insetLeft;
    updateCapInset();
}

float Scale9Sprite::getInsetTop() const
{
    return _insetTop;
}

void Scale9Sprite::setInsetTop(float insetTop)
{
    _insetTop = insetTop;
    updateCapInset();
}

float Scale9Sprite::getInsetRight() const
{
    return _insetRight;
}

void Scale9Sprite::setInsetRight(float insetRight)
{
    _insetRight = insetRight;
    updateCapInset();
}

float Scale9Sprite::getInsetBottom() const
{
    return _insetBottom;
}

void Scale9Sprite::setInsetBottom(float insetBottom)
{
    _insetBottom = insetBottom;
    updateCapInset();
}

void Scale9Sprite::updateCapInset()
{
    // Only when all four are zero do the default thirds apply; once one edge is set, a zero on
    // another means no border there.
    if (_insetLeft == 0 && _insetTop == 0 && _insetRight == 0 && _insetBottom == 0) {
        setCapInsets(Rect::ZERO);
    } else {
        // Turns distances from the edges into a cell: for a 30 x 40 rectangle with left 5, top 6,
        // right 7 and bottom 8 it is (5, 6, 18, 26). Edges that overlap give a negative size,
        // which clampInsets cuts to zero.
        setCapInsets(Rect(_insetLeft, _insetTop, _spriteRect.size.width - _insetLeft - _insetRight,
                          _spriteRect.size.height - _insetTop - _insetBottom));
    }
}

Sprite* Scale9Sprite::getPiece(int index) const
{
    const std::array<Sprite*, 9> pieces = {_topLeft, _top,        _topRight, _left,       _centre,
                                           _right,   _bottomLeft, _bottom,   _bottomRight};
    return index >= 0 && index < 9 ? pieces[static_cast<size_t>(index)] : nullptr;
}

// ---- layout and drawing -----------------------------------------------------------------------

void Scale9Sprite::setContentSize(const Size& size)
{
    Node::setContentSize(size);
    // Nothing is moved yet; visit does the layout once, for the last size set.
    _positionsAreDirty = true;
}

void Scale9Sprite::updatePositions()
{
    // The sizes below are read from the corners and the centre, so without them there is nothing
    // to lay out. The four edge pieces are optional and are checked one by one.
    if (!(_topLeft && _topRight && _bottomRight && _bottomLeft && _centre)) {
        return;
    }
    const Size size = _contentSize;
    const Size centreSize = _centre->getContentSize();
    // The room between the side columns. A 30 x 30 image cut in thirds and shown at 100 x 50
    // leaves 100 - 10 - 10 = 80 across and 50 - 10 - 10 = 30 up, so the centre is scaled by 8 and
    // by 3.
    const float sizableWidth =
        size.width - _topLeft->getContentSize().width - _topRight->getContentSize().width;
    const float sizableHeight =
        size.height - _topLeft->getContentSize().height - _bottomRight->getContentSize().height;

    // A centre column or row of no width stretches nothing; the corners still sit at the
    // edges of the content (the division would give infinite or undefined positions).
    const float horizontalScale =
        centreSize.width > 0 ? std::max(0.0f, sizableWidth / centreSize.width) : 0.0f;
    // Content smaller than its borders would give a negative scale and mirror the centre. The
    // scale stops at zero instead, and the corners, still at full size, reach past the edge of the
    // content.
    const float verticalScale =
        centreSize.height > 0 ? std::max(0.0f, sizableHeight / centreSize.height) : 0.0f;
    _centre->setScaleX(horizontalScale);
    _centre->setScaleY(verticalScale);

    // The distance between the left and right columns, as the height below is between the bottom
    // and top rows. In the 100 x 50 example they are 80 and 30, which puts the top-right corner at
    // (10 + 80, 10 + 30) = (90, 40), and its 10 x 10 piece ends exactly at (100, 50).
    const float rescaledWidth =
        centreSize.width > 0 ? centreSize.width * horizontalScale : std::max(0.0f, sizableWidth);
    const float rescaledHeight =
        centreSize.height > 0 ? centreSize.height * verticalScale : std::max(0.0f, sizableHeight);
    const float leftWidth = _bottomLeft->getContentSize().width;
    const float bottomHeight = _bottomLeft->getContentSize().height;

    for (Sprite* piece :
         {_topLeft, _top, _topRight, _left, _centre, _right, _bottomLeft, _bottom, _bottomRight}) {
        if (piece) {
            // With the anchor at the bottom-left, a position names that corner of the piece, and
            // scaling extends it only to the right and upward, away from its neighbour.
            piece->setAnchorPoint(Vec2(0, 0));
        }
    }

    _bottomLeft->setPosition(Vec2(0, 0));
    _bottomRight->setPosition(Vec2(leftWidth + rescaledWidth, 0));
    // Node positions count y upward, unlike the rectangles the pieces were cut from, so the top
    // row sits above the bottom row and the stretched middle.
    _topLeft->setPosition(Vec2(0, bottomHeight + rescaledHeight));
    _topRight->setPosition(Vec2(leftWidth + rescaledWidth, bottomHeight + rescaledHeight));
    if (_left) {
        _left->setPosition(Vec2(0, bottomHeight));
        // The side columns take only the vertical scale, which keeps their width, just as the top
        // and bottom edges below take only the horizontal one.
        _left->setScaleY(verticalScale);
    }
    if (_right) {
        _right->setPosition(Vec2(leftWidth + rescaledWidth, bottomHeight));
        _right->setScaleY(verticalScale);
    }
    if (_bottom) {
        _bottom->setPosition(Vec2(leftWidth, 0));
        _bottom->setScaleX(horizontalScale);
    }
    if (_top) {
        _top->setPosition(Vec2(leftWidth, bottomHeight + rescaledHeight));
        _top->setScaleX(horizontalScale);
    }
    _centre->setPosition(Vec2(leftWidth, bottomHeight));
}

void Scale9Sprite::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Must come before Node::visit, which draws the children and would otherwise show them at
    // their old places for this frame.
    if (_positionsAreDirty) {
        updatePositions();
        _positionsAreDirty = false;
    }
    Node::visit(renderer, parentTransform, parentFlags);
}

// ---- colour and opacity -----------------------------------------------------------------------

void Scale9Sprite::setOpacity(uint8_t opacity)
{
    // Without an image node the value is dropped rather than kept for later, so an opacity set on
    // an empty sprite is not there once an image arrives.
    if (!_scale9Image) {
        return;
    }
    Node::setOpacity(opacity);
}

void Scale9Sprite::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // The same goes for an opacity handed down from the parent: an empty sprite does not take it
    // over.
    if (!_scale9Image) {
        return;
    }
    Node::updateDisplayedOpacity(parentOpacity);
}

void Scale9Sprite::setColor(const Color3B& color)
{
    // As with the opacity, a colour set before there is an image node is not remembered.
    if (!_scale9Image) {
        return;
    }
    Node::setColor(color);
}

void Scale9Sprite::updateDisplayedColor(const Color3B& parentColor)
{
    if (!_scale9Image) {
        return;
    }
    Node::updateDisplayedColor(parentColor);
}

void Scale9Sprite::setOpacityModifyRGB(bool value)
{
    if (!_scale9Image) {
        return;
    }
    _opacityModifyRGB = value;
}

bool Scale9Sprite::isOpacityModifyRGB() const
{
    return _opacityModifyRGB;
}

} // namespace lyra::extension
