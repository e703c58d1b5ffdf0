/*
 * Turns a picture of equal cells into letter records, one code after another. The create overloads
 * load or take a texture and hand it to the constructor with the grid; createFontAtlas then walks
 * the grid and fills a new atlas whose only page is that texture. The atlas cache lookups at the
 * end build a key and run create and createFontAtlas only when no atlas is stored under it. Cell
 * sizes and texture positions are in points, while the advance is in pixels.
 */
#include "2d/text/FontCharMap.h"

#include "2d/text/FontAtlas.h"
#include "2d/text/FontAtlasCache.h"
#include "2d/text/FontLetterDefinition.h"
#include "2d/text/FontTexture.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "base/NumericCasts.h"
#include "base/StringUtils.h"
#include "base/Value.h"
#include "base/ValueMapReads.h"
#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <cmath>

namespace lyra {

namespace {

constexpr int kCharMapVersion = 1;

// A missing key, or one holding a container, reads as 0 or "".
int charMapIntOf(const ValueMap& map, const char* key)
{
    const Value* value = valuemap::scalarOf(map, key);
    return value ? value->asInt() : 0;
}

std::string charMapStringOf(const ValueMap& map, const char* key)
{
    const Value* value = valuemap::scalarOf(map, key);
    return value ? value->asString() : std::string();
}

// Pixels to whole points; a size that is negative or beyond an int reads as 0, which no atlas
// is cut with.
int pointsOf(int pixels, float scale)
{
    const float points = static_cast<float>(pixels) / scale;
    // Written as a negation so that NaN, as from 0 pixels at scale 0, also reads as 0. 33 pixels
    // at scale 2 are 16.5 points and become 16; a result of 0 later makes createFontAtlas return
    // null.
    if (!(points >= 0.0f) || points >= 2147483648.0f) {
        return 0;
    }
    return static_cast<int>(static_cast<unsigned int>(points));
}

} // namespace

FontCharMap* FontCharMap::create(const std::string& plistFile)
{
    FileUtils* files = FileUtils::getInstance();
    if (files->noteIfMissing(plistFile)) {
        return nullptr;
    }
    const std::string fullPath = files->fullPathForFilename(plistFile);
    // The picture is named relative to the property list: for "/a/b/digits.plist" the directory is
    // "/a/b/", put in front of "textureFilename".
    const size_t slash = fullPath.rfind('/');
    const std::string directory =
        slash == std::string::npos ? std::string() : fullPath.substr(0, slash) + "/";

    const ValueMap dict = files->getValueMapFromFile(fullPath);
    LYASSERT(charMapIntOf(dict, "version") == kCharMapVersion, "Unsupported version. Upgrade lyra version");

    const std::string textureFilename = directory + charMapStringOf(dict, "textureFilename");
    const float scale = Director::getInstance()->getContentScaleFactor();
    const int width = pointsOf(charMapIntOf(dict, "itemWidth"), scale);
    const int height = pointsOf(charMapIntOf(dict, "itemHeight"), scale);
    const int startChar = charMapIntOf(dict, "firstChar");

    Texture2D* texture = detail::loadFontTexture(textureFilename);
    if (!texture) {
        return nullptr;
    }
    auto* font = new FontCharMap(texture, width, height, startChar);
    font->autorelease();
    return font;
}

FontCharMap* FontCharMap::create(const std::string& charMapFile, int itemWidth, int itemHeight,
                                 int startCharMap)
{
    Texture2D* texture = detail::loadFontTexture(charMapFile);
    if (!texture) {
        return nullptr;
    }
    auto* font = new FontCharMap(texture, itemWidth, itemHeight, startCharMap);
    font->autorelease();
    return font;
}

FontCharMap* FontCharMap::create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    if (!texture) {
        return nullptr;
    }
    auto* font = new FontCharMap(texture, itemWidth, itemHeight, startCharMap);
    font->autorelease();
    return font;
}

// The texture must not be null, as it is retained here and released in the destructor without a
// test. The factories check it beforehand.
FontCharMap::FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
    : _texture(texture), _mapStartChar(startCharMap), _itemWidth(itemWidth), _itemHeight(itemHeight)
{
    _texture->retain();
}

FontCharMap::~FontCharMap()
{
    Texture2D* texture = _texture;
    _texture = nullptr;
    texture->release();
}

// The array has an entry for each UTF-16 unit, so a character stored as a surrogate pair takes
// two.
int* FontCharMap::getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const
{
    outNumLetters = static_cast<int>(text.length());
    if (outNumLetters == 0) {
        return nullptr;
    }
    int* sizes = new int[text.length()];
    for (size_t i = 0; i < text.length(); ++i) {
        sizes[i] = 0;
    }
    return sizes;
}

// Describes one cell in a single record, then changes just its code and position while walking the
// grid and stores a copy for each cell. Nothing is rendered: the texture already holds the
// letters.
FontAtlas* FontCharMap::createFontAtlas()
{
    // Cells of no size would divide the picture into infinitely many.
    if (_itemWidth <= 0 || _itemHeight <= 0) {
        return nullptr;
    }
    // For this font the atlas constructor makes no buffer or page and leaves the line height at 0,
    // so the height is set here and the page added at the end. The atlas also retains the font,
    // which keeps it alive once its autorelease is carried out.
    auto* atlas = new FontAtlas(*this);
    atlas->setCommonLineHeight(static_cast<float>(_itemHeight));

    const Size content = _texture->getContentSize();
    // Only whole cells count: a picture 100 points wide with cells of 16 gives 6 columns, and the
    // 4 points left over are ignored. A picture smaller than one cell gives an atlas with no
    // letters.
    const int columns = static_cast<int>(content.width / static_cast<float>(_itemWidth));
    const int rows = static_cast<int>(content.height / static_cast<float>(_itemHeight));
    const float scale = Director::getInstance()->getContentScaleFactor();

    FontLetterDefinition letter;
    letter.offsetX = 0.0f;
    letter.offsetY = 0.0f;
    letter.textureID = 0;
    letter.validDefinition = true;
    letter.width = static_cast<float>(_itemWidth);
    letter.height = static_cast<float>(_itemHeight);
    // The advance goes back to pixels: a cell 16 points wide at scale 2 advances by 32. A product
    // too large for an int saturates.
    letter.xAdvance = truncateSaturating<int>(static_cast<double>(_itemWidth) * scale);
    letter.clipBottom = 0;

    // Codes past 16 bits wrap, as the letter records keep UTF-16 units.
    unsigned int charCode = static_cast<unsigned int>(_mapStartChar);
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            letter.letterCharUTF16 = static_cast<unsigned short>(charCode);
            letter.U = static_cast<float>(_itemWidth * col);
            letter.V = static_cast<float>(_itemHeight * row);
            atlas->addLetterDefinition(letter);
            ++charCode;
        }
    }
    // Slot 0 has to match the textureID given to the letters above. The atlas takes its own
    // reference to the texture beside the font's.
    atlas->addTexture(_texture, 0);
    return atlas;
}

// The single argument selects the property list factory. The key needs no cell grid, since the
// list itself gives it: "digits.plist" becomes "digits.plist_CUSTOM_0".
FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& charMapFile)
{
    const std::string key = generateFontName(charMapFile, 0, GlyphCollection::CUSTOM, false);
    return findOrMakeAtlas(key, [&]() -> FontAtlas* {
        FontCharMap* font = FontCharMap::create(charMapFile);
        return font ? font->createFontAtlas() : nullptr;
    });
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(Texture2D* texture, int itemWidth, int itemHeight,
                                               int startCharMap)
{
    if (!texture) {
        return nullptr;
    }
    // The texture's number stands in for a file name: number 7 with cells of 16 by 32 from code 48
    // gives "name:7_16_32_48", and generateFontName adds "_CUSTOM_0".
    const std::string name =
        StringUtils::format("name:%u_%d_%d_%d", texture->getName(), itemWidth, itemHeight, startCharMap);
    const std::string key = generateFontName(name, 0, GlyphCollection::CUSTOM, false);
    return findOrMakeAtlas(key, [&]() -> FontAtlas* {
        FontCharMap* font = FontCharMap::create(texture, itemWidth, itemHeight, startCharMap);
        return font ? font->createFontAtlas() : nullptr;
    });
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                               int startCharMap)
{
    // The cell grid is part of the key: one picture cut two ways is two fonts.
    const std::string name =
        StringUtils::format("%s_%d_%d_%d", charMapFile.c_str(), itemWidth, itemHeight, startCharMap);
    const std::string key = generateFontName(name, 0, GlyphCollection::CUSTOM, false);
    // When the picture does not load or a cell size is not positive, the callback returns null,
    // nothing is stored, and a later request tries again.
    return findOrMakeAtlas(key, [&]() -> FontAtlas* {
        FontCharMap* font = FontCharMap::create(charMapFile, itemWidth, itemHeight, startCharMap);
        return font ? font->createFontAtlas() : nullptr;
    });
}

} // namespace lyra
