/*
 * Packs letters into page textures and records where each one lies. For a TrueType font the
 * constructor makes a zeroed page buffer and page 0; prepareLetterDefinitions then places unknown
 * letters in the buffer from left to right, line by line, and uploads the touched rows when a page
 * fills and once more at the end. For other fonts the constructor stops early and the font adds
 * its own records, line height and texture. Packing and purging share the pen position, the page
 * number and the buffer, which must change together because letter records store page numbers and
 * positions.
 */
#include "2d/text/FontAtlas.h"

#include "2d/text/Font.h"
#include "2d/text/FontAtlasCache.h"
#include "2d/text/FontFreeType.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "renderer/Texture2D.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lyra {

const int FontAtlas::CacheTextureWidth = 512;
const int FontAtlas::CacheTextureHeight = 512;
const char* FontAtlas::EVENT_PURGE_TEXTURES = "__ly_FontAtlasPurgeTextures";

FontAtlas::FontAtlas(Font& theFont)
    : _commonLineHeight(0.0f), _font(&theFont), _currentPage(0), _currentPageData(nullptr),
      _currentPageDataSize(0), _currentPageOrigX(0.0f), _currentPageOrigY(0.0f), _letterPadding(0.0f),
      _fontAscender(0), _antialiasEnabled(true), _purgeCount(0)
{
    _font->retain();

    FontFreeType* fontTTF = dynamic_cast<FontFreeType*>(_font);
    if (!fontTTF) {
        // Bitmap and character-map fonts fill the atlas themselves.
        return;
    }
    // An outline does not make the line taller: outlined glyphs reach into the gap.
    _commonLineHeight = static_cast<float>(fontTTF->getFontMaxHeight());
    _fontAscender = fontTTF->getFontAscender();
    if (fontTTF->isDistanceFieldEnabled()) {
        _letterPadding = static_cast<float>(2 * FontFreeType::DistanceMapSpread);
    }
    // One byte per pixel, two with an outline: 512 × 512 gives 262144 bytes, or 524288.
    // addPageTexture picks the pixel format and uploadRows the bytes per pixel from this size, so
    // it has to stay a whole multiple of the page area.
    _currentPageDataSize = CacheTextureWidth * CacheTextureHeight;
    if (fontTTF->getOutlineSize() > 0.0f) {
        _currentPageDataSize *= 2;
    }
    _currentPageData = new unsigned char[_currentPageDataSize];
    std::memset(_currentPageData, 0, _currentPageDataSize);
    addPageTexture(0, false);
}

FontAtlas::~FontAtlas()
{
    // The table entry goes first, so a lookup made while the font and textures are being released
    // cannot hand out this dying atlas.
    FontAtlasCache::forgetAtlas(this);
    Font* font = _font;
    _font = nullptr;
    if (font) {
        font->release();
    }
    relaseTextures();
    delete[] _currentPageData;
    _currentPageData = nullptr;
}

void FontAtlas::relaseTextures()
{
    // Taken out first: a texture's destructor may reach back into the engine.
    std::map<long, Texture2D*> textures;
    textures.swap(_atlasTextures);
    for (auto& entry : textures) {
        entry.second->release();
    }
}

bool FontAtlas::addPageTexture(int page, bool antiAliased)
{
    const bool outlined = _currentPageDataSize > CacheTextureWidth * CacheTextureHeight;
    auto* texture = new Texture2D();
    if (antiAliased) {
        texture->setAntiAliasTexParameters();
    }
    const bool uploaded = texture->initWithData(
        _currentPageData, _currentPageDataSize,
        outlined ? Texture2D::PixelFormat::AI88 : Texture2D::PixelFormat::A8, CacheTextureWidth,
        CacheTextureHeight, Size(static_cast<float>(CacheTextureWidth), static_cast<float>(CacheTextureHeight)));
    // addTexture takes a reference of its own, so the one from new is given up right after and the
    // slot is left holding the page.
    addTexture(texture, page);
    texture->release();
    return uploaded;
}

void FontAtlas::addLetterDefinition(const FontLetterDefinition& letterDefinition)
{
    _fontLetterDefinitions[letterDefinition.letterCharUTF16] = letterDefinition;
}

// True means that the letter has a record, not that it can be drawn: a letter the font had neither
// a bitmap nor an advance for is recorded with validDefinition false, so callers have to look at
// that flag as well.
bool FontAtlas::getLetterDefinitionForChar(unsigned short letterCharUTF16, FontLetterDefinition& outDefinition)
{
    auto found = _fontLetterDefinitions.find(letterCharUTF16);
    if (found == _fontLetterDefinitions.end()) {
        outDefinition.validDefinition = false;
        return false;
    }
    outDefinition = found->second;
    return true;
}

void FontAtlas::addTexture(Texture2D* texture, int slot)
{
    if (!texture) {
        return;
    }
    // Retained before the old one is released, so storing the texture a slot already holds cannot
    // destroy it.
    texture->retain();
    Texture2D*& stored = _atlasTextures[slot];
    Texture2D* previous = stored;
    stored = texture;
    if (previous) {
        previous->release();
    }
}

Texture2D* FontAtlas::getTexture(int slot)
{
    auto found = _atlasTextures.find(slot);
    return found == _atlasTextures.end() ? nullptr : found->second;
}

void FontAtlas::uploadRows(int fromRow, int rows)
{
    // A line taller than what is left of the page must not read past the buffer.
    fromRow = std::max(fromRow, 0);
    // On a page of 512 rows, 40 rows from row 480 are cut to 32.
    rows = std::min(rows, CacheTextureHeight - fromRow);
    if (rows <= 0 || !_currentPageData) {
        return;
    }
    Texture2D* texture = getTexture(_currentPage);
    if (!texture) {
        return;
    }
    const int bytesPerPixel = _currentPageDataSize / (CacheTextureWidth * CacheTextureHeight);
    texture->updateWithData(_currentPageData + static_cast<size_t>(fromRow) * CacheTextureWidth * bytesPerPixel, 0,
                            fromRow, CacheTextureWidth, rows);
}

// Renders each unit that has no record at the pen and notes where it went. The pen is kept in
// members, so the next call carries on in the same line of the same page. U, V, width and height
// are recorded divided by the content scale factor; offsets, advance and clipBottom are not.
bool FontAtlas::prepareLetterDefinitions(const std::u16string& utf16String)
{
    FontFreeType* fontTTF = dynamic_cast<FontFreeType*>(_font);
    if (!fontTTF || !_currentPageData) {
        return false;
    }
    if (utf16String.empty()) {
        return true;
    }

    const float pageWidth = static_cast<float>(CacheTextureWidth);
    const float pageHeight = static_cast<float>(CacheTextureHeight);
    const float adjustForDistanceMap = _letterPadding * 0.5f;
    const float scaleFactor = Director::getInstance()->getContentScaleFactor();
    const float bottomHeight = static_cast<float>(static_cast<int>(_commonLineHeight - _fontAscender));
    // Distance fields are drawn with their spread on every side.
    const long drawnExtra = fontTTF->isDistanceFieldEnabled() ? 2 * FontFreeType::DistanceMapSpread : 0;
    // Uploading starts with the line the pen already stands in, since new letters may still join
    // it. Starting at 80 and ending at 120 with a line height of 40 sends rows 80 to 159.
    float startY = _currentPageOrigY;
    bool added = false;

    auto startNewPage = [&]() {
        // uploadRows reads the buffer and writes to _currentPage, so it has to run before the
        // buffer is zeroed and the page number moves on.
        uploadRows(static_cast<int>(startY), static_cast<int>(pageHeight - startY));
        startY = 0.0f;
        _currentPageOrigY = 0.0f;
        _currentPageOrigX = 0.0f;
        std::memset(_currentPageData, 0, _currentPageDataSize);
        _currentPage++;
        addPageTexture(_currentPage, _antialiasEnabled);
    };

    for (char16_t unit : utf16String) {
        const unsigned short letter = static_cast<unsigned short>(unit);
        // Records are stored as the loop goes, so a letter repeated within the text is rendered
        // once.
        if (_fontLetterDefinitions.find(letter) != _fontLetterDefinitions.end()) {
            continue;
        }
        long bitmapWidth = 0;
        long bitmapHeight = 0;
        Rect tempRect;
        int xAdvance = 0;
        unsigned char* bitmap = fontTTF->getGlyphBitmap(letter, bitmapWidth, bitmapHeight, tempRect, xAdvance);

        FontLetterDefinition definition;
        definition.letterCharUTF16 = letter;
        if (bitmap) {
            definition.validDefinition = true;
            definition.width = tempRect.size.width + _letterPadding;
            definition.height = tempRect.size.height + _letterPadding;
            definition.offsetX = tempRect.origin.x + adjustForDistanceMap;
            definition.offsetY = _fontAscender + tempRect.origin.y - adjustForDistanceMap;
            // Without padding, offsetY, height and clipBottom add up to the line height. Line
            // height 40, ascender 30 and a glyph 28 high with origin y -20 give offsetY 10 and
            // clipBottom 10 - 8 = 2.
            definition.clipBottom =
                static_cast<int>(bottomHeight - (definition.height + tempRect.origin.y + adjustForDistanceMap));

            const float drawnWidth = static_cast<float>(bitmapWidth + drawnExtra);
            const float drawnHeight = static_cast<float>(bitmapHeight + drawnExtra);
            // The larger of the recorded and the drawn width decides. Glyphs 30 wide step the pen
            // by 31, so 16 fit: the next would run from 496 to 526, past 512.
            if (_currentPageOrigX + std::max(definition.width, drawnWidth) > pageWidth) {
                _currentPageOrigY += _commonLineHeight;
                _currentPageOrigX = 0.0f;
                // With a line height of 40 the last line starts at 440, as one at 480 would end at
                // 520. Ending exactly at 512 counts as full too.
                if (_currentPageOrigY + _commonLineHeight >= pageHeight) {
                    startNewPage();
                }
            }
            // A glyph taller than the line (outlines are) near the bottom goes on a new page
            // rather than past the buffer; what is still too large is clipped when drawn.
            if (_currentPageOrigY > 0.0f && _currentPageOrigY + drawnHeight > pageHeight) {
                startNewPage();
            }
            fontTTF->renderCharAt(_currentPageData, static_cast<int>(_currentPageOrigX),
                                  static_cast<int>(_currentPageOrigY), bitmap, bitmapWidth, bitmapHeight);

            definition.U = _currentPageOrigX / scaleFactor;
            definition.V = _currentPageOrigY / scaleFactor;
            definition.textureID = _currentPage;
            // One empty column between glyphs keeps filtering from bleeding.
            _currentPageOrigX += definition.width + 1.0f;
            // Divided only now, because the pen above moves in page pixels. At a scale factor of
            // 2, a glyph 30 wide at x 62 is recorded with width 15 and U 31.
            definition.width /= scaleFactor;
            definition.height /= scaleFactor;
        } else {
            // A letter without a bitmap but with an advance, such as a space, is valid and just
            // moves the text on. With neither, the invalid record still keeps later calls from
            // asking the font again.
            definition.validDefinition = xAdvance != 0;
            _currentPageOrigX += 1.0f;
        }
        definition.xAdvance = xAdvance;
        _fontLetterDefinitions[letter] = definition;
        added = true;
    }

    if (added) {
        uploadRows(static_cast<int>(startY), static_cast<int>(_currentPageOrigY - startY + _commonLineHeight));
    }
    return true;
}

void FontAtlas::purgeTexturesAtlas()
{
    if (!dynamic_cast<FontFreeType*>(_font) || _atlasTextures.size() <= 1) {
        return;
    }
    // A listener may give the atlas back to the cache while the event runs.
    retain();

    std::vector<Texture2D*> dropped;
    Texture2D* first = nullptr;
    for (auto& entry : _atlasTextures) {
        if (entry.first == 0) {
            first = entry.second;
        } else {
            dropped.push_back(entry.second);
        }
    }
    _atlasTextures.clear();
    if (first) {
        _atlasTextures[0] = first;
    }
    _fontLetterDefinitions.clear();
    if (_currentPageData) {
        std::memset(_currentPageData, 0, _currentPageDataSize);
    }
    // The pen goes back to the top of page 0 to match the zeroed buffer. The texture keeps its old
    // pixels until new rows are uploaded over them, but no record points there by then.
    _currentPage = 0;
    _currentPageOrigX = 0.0f;
    _currentPageOrigY = 0.0f;
    // Counted before the event, so a listener that reads getPurgeCount already sees the new value.
    ++_purgeCount;
    for (Texture2D* texture : dropped) {
        texture->release();
    }

    if (EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher()) {
        dispatcher->dispatchCustomEvent(EVENT_PURGE_TEXTURES, this);
    }
    release();
}

} // namespace lyra
