/*
 * Builds a texture atlas for a tile texture and queues a chosen number of its quads with one
 * render command per draw. An init call stores the tile size, creates the atlas, picks the blend
 * function and colour mode from the texture's premultiplied flag, and works out how many tiles
 * fit. The quad contents are left to subclasses through updateAtlasValues. Colour and opacity meet
 * in setColor, which keeps the caller's colour aside and passes Node the scaled one.
 */
#include "2d/sprites/AtlasNode.h"

#include <algorithm>

#include "base/Director.h"
#include "base/Macros.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

namespace lyra {

namespace {

// initWithTexture starts from this pair; updateBlendFunc changes to the straight one when the
// texture's alpha is not premultiplied.
constexpr BlendFunc kPremultipliedBlend = {1, 771};
constexpr BlendFunc kStraightAlphaBlend = {770, 771};

} // namespace

AtlasNode* AtlasNode::create(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender)
{
    AtlasNode* node = new AtlasNode();
    if (node->initWithTileFile(tile, tileWidth, tileHeight, itemsToRender)) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

AtlasNode::AtlasNode()
    : _itemsPerRow(0), _itemsPerColumn(0), _itemWidth(0), _itemHeight(0), _colorUnmodified(Color3B::WHITE),
      _textureAtlas(nullptr), _isOpacityModifyRGB(false), _blendFunc(kPremultipliedBlend), _quadsToDraw(0),
      _ignoreContentScaleFactor(false)
{
}

AtlasNode::~AtlasNode()
{
    TextureAtlas* atlas = _textureAtlas;
    _textureAtlas = nullptr;
    LY_SAFE_RELEASE(atlas);
}

bool AtlasNode::initWithTileFile(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender)
{
    if (tile.empty()) {
        LYASSERT(false, "file size should not be empty");
        return false;
    }
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(tile);
    return initWithTexture(texture, tileWidth, tileHeight, itemsToRender);
}

bool AtlasNode::initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender)
{
    if (!texture) {
        return false;
    }
    _itemWidth = tileWidth;
    _itemHeight = tileHeight;
    _colorUnmodified = Color3B::WHITE;
    _isOpacityModifyRGB = true;
    _blendFunc = kPremultipliedBlend;

    TextureAtlas* atlas = new TextureAtlas();
    // A negative itemsToRender gives a capacity of 0 here, while _quadsToDraw below keeps the
    // negative value, which draw treats as nothing to draw.
    if (!atlas->initWithTexture(texture, std::max(itemsToRender, 0))) {
        atlas->release();
        return false;
    }
    setTextureAtlas(atlas);
    // setTextureAtlas has retained the atlas, so dropping the reference held since new leaves the
    // node as its owner.
    atlas->release();

    // These three read the texture through _textureAtlas, so they must follow setTextureAtlas.
    updateBlendFunc();
    updateOpacityModifyRGB();
    calculateMaxItems();
    _quadsToDraw = itemsToRender;
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

void AtlasNode::calculateMaxItems()
{
    if (!_textureAtlas || !_textureAtlas->getTexture()) {
        return;
    }
    // Fractions are cut off, so a partial tile at the edge is not counted: a texture 100 wide with
    // tiles 32 wide gives 3.125, stored as 3.
    Texture2D* texture = _textureAtlas->getTexture();
    const Size size = _ignoreContentScaleFactor ? texture->getContentSizeInPixels() : texture->getContentSize();
    // A tile side of 0 holds no items rather than dividing by zero.
    _itemsPerRow = _itemWidth > 0 ? static_cast<int32_t>(size.width / static_cast<float>(_itemWidth)) : 0;
    _itemsPerColumn = _itemHeight > 0 ? static_cast<int32_t>(size.height / static_cast<float>(_itemHeight)) : 0;
}

void AtlasNode::updateAtlasValues()
{
    LYASSERT(false, "LYAtlasNode:Abstract updateAtlasValue not overridden");
}

void AtlasNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!_textureAtlas || !_textureAtlas->getTexture() || _quadsToDraw <= 0) {
        return;
    }
    // Never past the quads the atlas holds, whatever a subclass set.
    const ssize_t count = std::min(_quadsToDraw, _textureAtlas->getCapacity());
    if (count <= 0) {
        return;
    }
    _quadCommand.init(_globalZOrder, _textureAtlas->getTexture()->getName(), getGLProgramState(), _blendFunc,
                      _textureAtlas->getQuads(), static_cast<int>(count), transform);
    renderer->addCommand(&_quadCommand);
}

void AtlasNode::setOpacity(uint8_t opacity)
{
    Node::setOpacity(opacity);
    // The scaled colour depends on the opacity, so it is worked out again from the unscaled one.
    // Starting from the scaled colour would darken it further at each change.
    if (_isOpacityModifyRGB) {
        setColor(_colorUnmodified);
    }
}

const Color3B& AtlasNode::getColor() const
{
    if (_isOpacityModifyRGB) {
        return _colorUnmodified;
    }
    return Node::getColor();
}

void AtlasNode::setColor(const Color3B& color)
{
    Color3B value = color;
    _colorUnmodified = color;
    if (_isOpacityModifyRGB) {
        // The product is computed as int, so it does not overflow the byte: red 200 at opacity 128
        // gives 25600 / 255, stored as 100.
        value.r = static_cast<uint8_t>(value.r * _displayedOpacity / 255);
        value.g = static_cast<uint8_t>(value.g * _displayedOpacity / 255);
        value.b = static_cast<uint8_t>(value.b * _displayedOpacity / 255);
    }
    Node::setColor(value);
}

void AtlasNode::setOpacityModifyRGB(bool value)
{
    // getColor answers according to the current mode, so the colour is read before the switch.
    // Setting it again then applies or drops the opacity scaling.
    const Color3B oldColor = getColor();
    _isOpacityModifyRGB = value;
    setColor(oldColor);
}

bool AtlasNode::isOpacityModifyRGB() const
{
    return _isOpacityModifyRGB;
}

void AtlasNode::updateOpacityModifyRGB()
{
    _isOpacityModifyRGB = _textureAtlas && _textureAtlas->getTexture() &&
                          _textureAtlas->getTexture()->hasPremultipliedAlpha();
}

void AtlasNode::updateBlendFunc()
{
    if (_textureAtlas && _textureAtlas->getTexture() && !_textureAtlas->getTexture()->hasPremultipliedAlpha()) {
        _blendFunc = kStraightAlphaBlend;
    }
}

Texture2D* AtlasNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void AtlasNode::setTexture(Texture2D* texture)
{
    if (!_textureAtlas) {
        return;
    }
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
    updateOpacityModifyRGB();
}

void AtlasNode::setBlendFunc(const BlendFunc& blendFunc)
{
    _blendFunc = blendFunc;
}

const BlendFunc& AtlasNode::getBlendFunc() const
{
    return _blendFunc;
}

void AtlasNode::setTextureAtlas(TextureAtlas* textureAtlas)
{
    // Retaining first keeps the atlas alive when the same one is set again. The old atlas is
    // released late because a queued draw command may still point at its quads.
    LY_SAFE_RETAIN(textureAtlas);
    TextureAtlas* old = _textureAtlas;
    _textureAtlas = textureAtlas;
    releaseAfterQueuedCommands(old);
}

} // namespace lyra
