/*
 * Turns a string into textured quads, one per byte, inside the texture atlas inherited from
 * AtlasNode. The three initWithString forms chain: the property list form works out an image path
 * and cell size, the image form fetches the texture, and the texture form sets up the node and
 * calls setString. setString makes room in the atlas, stores the text and has updateAtlasValues
 * write texture coordinates, positions and colours. updateColor later rewrites the colours alone.
 * Both writers read _string and stop at the atlas capacity, so the text must be stored and the
 * atlas resized before they run.
 */
#include "2d/text/LabelAtlas.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/Director.h"
#include "base/Macros.h"
#include "base/StringUtils.h"
#include "base/Value.h"
#include "base/ValueMapReads.h"
#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

namespace lyra {

namespace {

// Compared with the list's "version" entry; a list without that entry counts as version 0 and
// trips the assertion.
constexpr int kLabelAtlasCharMapVersion = 1;

// An item side of the map in points: the file's pixels over the content scale factor, as an
// unsigned number. Negative, non-finite or oversized values would have no unsigned value at
// all; they become 0 (no cells) or the largest side an int holds.
int itemSideInPoints(const Value* pixels, float contentScaleFactor)
{
    // A missing entry counts as 0 pixels. With a scale factor of 2, 32 pixels become 16 points.
    const float side = static_cast<float>(pixels ? pixels->asInt() : 0) / contentScaleFactor;
    // Written as a negation so that NaN, for which every comparison is false, also ends up here.
    if (!(side > 0.0f)) {
        return 0;
    }
    // INT_MAX as a float rounds up to 2147483648, so the test needs >= to keep that value away
    // from the cast below.
    if (side >= static_cast<float>(INT_MAX)) {
        return INT_MAX;
    }
    return static_cast<int>(static_cast<unsigned int>(side));
}

} // namespace

LabelAtlas::LabelAtlas() : _mapStartChar(0) {}

LabelAtlas::~LabelAtlas() = default;

LabelAtlas* LabelAtlas::create()
{
    auto* label = new LabelAtlas();
    label->autorelease();
    return label;
}

LabelAtlas* LabelAtlas::create(const std::string& string, const std::string& charMapFile, int itemWidth,
                               int itemHeight, int startCharMap)
{
    auto* label = new LabelAtlas();
    // The label joins the autorelease pool only after a successful init; until then this function
    // holds the sole reference and may delete it.
    if (label->initWithString(string, charMapFile, itemWidth, itemHeight, startCharMap)) {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

LabelAtlas* LabelAtlas::create(const std::string& string, const std::string& fntFile)
{
    auto* label = new LabelAtlas();
    // The result is ignored on purpose of the contract: callers of this form get a label whether
    // or not the list could be used.
    label->initWithString(string, fntFile);
    label->autorelease();
    return label;
}

bool LabelAtlas::initWithString(const std::string& string, const std::string& charMapFile, int itemWidth,
                                int itemHeight, int startCharMap)
{
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(charMapFile);
    return initWithString(string, texture, itemWidth, itemHeight, startCharMap);
}

bool LabelAtlas::initWithString(const std::string& string, Texture2D* texture, int itemWidth, int itemHeight,
                                int startCharMap)
{
    // One quad per byte of text, capped because a size_t length may not fit the int that the atlas
    // node takes.
    const int capacity = static_cast<int>(std::min<size_t>(string.size(), INT_MAX));
    if (!AtlasNode::initWithTexture(texture, itemWidth, itemHeight, capacity)) {
        return false;
    }
    // Must be set before setString, which computes the cells from it straight away.
    _mapStartChar = startCharMap;
    setString(string);
    return true;
}

bool LabelAtlas::initWithString(const std::string& string, const std::string& fntFile)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    // Leaves with false before any member is changed, so the label stays as it was.
    if (fileUtils->noteIfMissing(fntFile)) {
        return false;
    }
    const std::string path = fileUtils->fullPathForFilename(fntFile);
    // The directory keeps its trailing slash so the image name can be appended directly:
    // "fonts/digits.plist" gives "fonts/".
    const size_t slash = path.find_last_of('/');
    // A bare name has no directory: the image is looked up by its own name.
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash) + "/";
    const ValueMap dict = fileUtils->getValueMapFromFile(path);

    const Value* version = valuemap::scalarOf(dict, "version");
    LYASSERT((version ? version->asInt() : 0) == kLabelAtlasCharMapVersion,
             "Unsupported version. Upgrade lyra version");

    const Value* textureFilename = valuemap::scalarOf(dict, "textureFilename");
    const std::string image = directory + (textureFilename ? textureFilename->asString() : std::string());
    const float scale = Director::getInstance()->getContentScaleFactor();
    // Sizes are handed on in points because updateAtlasValues multiplies them by the scale factor
    // again when it cuts cells.
    const int width = itemSideInPoints(valuemap::scalarOf(dict, "itemWidth"), scale);
    const int height = itemSideInPoints(valuemap::scalarOf(dict, "itemHeight"), scale);
    const Value* firstChar = valuemap::scalarOf(dict, "firstChar");
    // Without "firstChar" the start is 0, so a byte's own value is its cell number.
    const int startChar = firstChar ? firstChar->asInt() : 0;

    // The result is dropped: an image that fails to load still makes this form return true, with
    // the label left empty.
    initWithString(string, image, width, height, startChar);
    return true;
}

void LabelAtlas::setString(const std::string& label)
{
    const ssize_t len = static_cast<ssize_t>(label.size());
    // Room is made first, since updateAtlasValues writes no quad beyond the atlas capacity.
    if (_textureAtlas && len > _textureAtlas->getTotalQuads()) {
        _textureAtlas->resizeCapacity(len);
    }
    // Stored before the update, which reads _string and not the parameter.
    _string = label;
    updateAtlasValues();

    // The size follows the byte count: 5 bytes in cells of 12 by 16 points give 60 by 16.
    setContentSize(Size(static_cast<float>(len) * static_cast<float>(_itemWidth), static_cast<float>(_itemHeight)));
    // updateAtlasValues raises the atlas total but does not lower it, so after a change from 6
    // bytes to 2 this count is what leaves the 4 old quads out.
    _quadsToDraw = len;
}

const std::string& LabelAtlas::getString() const
{
    return _string;
}

void LabelAtlas::updateAtlasValues()
{
    // _itemsPerRow divides below, so zero has to leave here; the same goes for a node that has no
    // atlas or texture yet.
    if (_itemsPerRow == 0 || !_textureAtlas || !_textureAtlas->getTexture()) {
        return;
    }
    const ssize_t n = static_cast<ssize_t>(_string.size());
    Texture2D* texture = _textureAtlas->getTexture();
    const float textureWide = static_cast<float>(texture->getPixelsWide());
    const float textureHigh = static_cast<float>(texture->getPixelsHigh());
    if (textureWide <= 0.0f || textureHigh <= 0.0f) {
        return;
    }
    // Two units are in play: pixel sizes locate the cell in the texture, while point sizes place
    // the quad in the node.
    float itemWidthInPixels = static_cast<float>(_itemWidth);
    float itemHeightInPixels = static_cast<float>(_itemHeight);
    if (!_ignoreContentScaleFactor) {
        const float scale = Director::getInstance()->getContentScaleFactor();
        itemWidthInPixels *= scale;
        itemHeightInPixels *= scale;
    }

    // An invariant of the engine's own calls (no script passes this value): reported only.
    LYASSERT(n <= _textureAtlas->getCapacity(), "updateAtlasValues: Invalid String length");
    // An atlas that could not grow to the text keeps its quads; the rest of the text is not drawn.
    const ssize_t count = std::min(n, _textureAtlas->getCapacity());
    // Fetched on each call, after any resize, because growing the atlas may move its quad storage.
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    const Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    const float itemWidth = static_cast<float>(_itemWidth);
    const float itemHeight = static_cast<float>(_itemHeight);

    for (ssize_t i = 0; i < count; ++i) {
        // Unsigned byte arithmetic keeps the cell number within 0 to 255. With start '0' (48), '5'
        // (53) gives cell 5 and a space (32) gives 240.
        const auto a = static_cast<unsigned char>(static_cast<unsigned char>(_string[static_cast<size_t>(i)]) -
                                                  static_cast<unsigned char>(_mapStartChar));
        // With 16 items per row, cell 35 lands in column 3 of row 2.
        const float column = static_cast<float>(a % _itemsPerRow);
        const float row = static_cast<float>(a / _itemsPerRow);

        // Coordinates are fractions of the texture: a 12-pixel cell in column 3 of a 128-pixel
        // texture runs from 36/128 = 0.28125 to 48/128 = 0.375.
        const float left = itemWidthInPixels * column / textureWide;
        const float right = left + itemWidthInPixels / textureWide;
        const float top = itemHeightInPixels * row / textureHigh;
        const float bottom = top + itemHeightInPixels / textureHigh;

        V3F_C4B_T2F_Quad& quad = quads[i];
        quad.tl.texCoords = {left, top};
        quad.tr.texCoords = {right, top};
        quad.bl.texCoords = {left, bottom};
        quad.br.texCoords = {right, bottom};

        const float x = static_cast<float>(i) * itemWidth;
        // Vertex y grows upwards from 0, while the texture rows count down from the top, so the
        // top vertices pair with the smaller texture coordinate.
        quad.bl.vertices = Vec3(x, 0.0f, 0.0f);
        quad.br.vertices = Vec3(x + itemWidth, 0.0f, 0.0f);
        quad.tl.vertices = Vec3(x, itemHeight, 0.0f);
        quad.tr.vertices = Vec3(x + itemWidth, itemHeight, 0.0f);

        quad.tl.colors = color;
        quad.tr.colors = color;
        quad.bl.colors = color;
        quad.br.colors = color;
    }
    if (count > 0) {
        // The quads were written straight through the pointer, so the atlas has to be told that
        // its contents changed.
        _textureAtlas->setDirty(true);
        const ssize_t total = _textureAtlas->getTotalQuads();
        // Raises the total just to the text's length: with 3 quads in use and 5 written, 2 are
        // added.
        if (count > total) {
            _textureAtlas->increaseTotalQuadsWith(count - total);
        }
    }
}

// Recolours the existing quads without touching their positions or texture coordinates, so it is
// cheaper than a full updateAtlasValues.
void LabelAtlas::updateColor()
{
    if (!_textureAtlas) {
        return;
    }
    const Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    const ssize_t count = std::min(static_cast<ssize_t>(_string.size()), _textureAtlas->getCapacity());
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    for (ssize_t i = 0; i < count; ++i) {
        // Works on a copy and hands it back through updateQuad, so the atlas itself stores the
        // change.
        V3F_C4B_T2F_Quad quad = quads[i];
        quad.tl.colors = color;
        quad.tr.colors = color;
        quad.bl.colors = color;
        quad.br.colors = color;
        _textureAtlas->updateQuad(&quad, i);
    }
}

std::string LabelAtlas::getDescription() const
{
    return StringUtils::format("<LabelAtlas | Tag = %d, Label = '%s'>", _tag, _string.c_str());
}

} // namespace lyra
