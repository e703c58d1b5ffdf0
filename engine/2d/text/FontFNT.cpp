/*
 * Builds a glyph atlas from a bitmap font description and its one picture. create loads the
 * configuration and tries the picture, the font keeps the configuration, and createFontAtlas
 * copies its letter table into atlas records, leaving out rectangles that do not fit the picture
 * and reporting them. Kerning does not go into the atlas; it is read from the configuration
 * whenever a text asks for it. The cache lookup at the end ties these steps together and runs them
 * once for each stored key.
 */
#include "2d/text/FontFNT.h"

#include "2d/text/BMFontConfiguration.h"
#include "2d/text/FontAtlas.h"
#include "2d/text/FontAtlasCache.h"
#include "2d/text/FontLetterDefinition.h"
#include "2d/text/FontTexture.h"
#include "base/Director.h"
#include "base/StringUtils.h"
#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace lyra {

FontFNT* FontFNT::create(const std::string& fntFilePath, const Vec2& imageOffset)
{
    BMFontConfiguration* configuration = FNTConfigLoadFile(fntFilePath);
    if (!configuration) {
        return nullptr;
    }
    // The picture is tried here so that a font without one fails at once. The result is not kept;
    // createFontAtlas asks for it again.
    if (!detail::loadFontTexture(configuration->getAtlasName())) {
        return nullptr;
    }
    const float scale = Director::getInstance()->getContentScaleFactor();
    // The offset comes in pixels and is kept in points: (64, 32) at scale 2 becomes (32, 16).
    auto* font = new FontFNT(configuration, Vec2(imageOffset.x / scale, imageOffset.y / scale));
    font->autorelease();
    return font;
}

// Fonts already made keep their configuration, because each holds a reference to it.
void FontFNT::purgeCachedData()
{
    detail::purgeFNTConfigurations();
}

FontFNT::FontFNT(BMFontConfiguration* theContfig, const Vec2& imageOffset)
    : _configuration(theContfig), _imageOffset(imageOffset)
{
    _configuration->retain();
}

FontFNT::~FontFNT()
{
    BMFontConfiguration* configuration = _configuration;
    _configuration = nullptr;
    configuration->release();
}

int FontFNT::getHorizontalKerningForChars(unsigned short firstChar, unsigned short secondChar) const
{
    return _configuration->kerningAmountForKey(detail::kerningKey(firstChar, secondChar));
}

// Each entry is the kerning between a unit and the one after it, and the last has no follower. For
// "AVA" the entries are those of A-V and V-A, then 0.
int* FontFNT::getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const
{
    outNumLetters = static_cast<int>(text.length());
    if (outNumLetters == 0) {
        return nullptr;
    }
    int* sizes = new int[text.length()];
    for (size_t i = 0; i + 1 < text.length(); ++i) {
        sizes[i] = getHorizontalKerningForChars(text[i], text[i + 1]);
    }
    sizes[text.length() - 1] = 0;
    return sizes;
}

FontAtlas* FontFNT::createFontAtlas()
{
    auto* atlas = new FontAtlas(*this);
    // A description with no letters or with a line height of 0 gives no atlas. Releasing the new
    // atlas also drops the reference it took to this font.
    if (!_configuration->_fontDefDictionary || !_configuration->getCharacterSet() ||
        _configuration->getCharacterSet()->empty() || _configuration->_commonHeight == 0) {
        atlas->release();
        return nullptr;
    }
    atlas->setCommonLineHeight(static_cast<float>(_configuration->_commonHeight));

    Texture2D* page = detail::loadFontTexture(_configuration->getAtlasName());
    if (!page) {
        atlas->release();
        return nullptr;
    }
    const Size picture = page->getContentSizeInPixels();
    // Starts with what the configuration itself reported as left out, so both kinds of gap end up
    // in one note.
    std::string leftOut = _configuration->getLeftOut();
    size_t outside = 0;
    std::string firstOutside;

    const float scale = Director::getInstance()->getContentScaleFactor();
    // The table keeps the file's order, so of two records for one letter the later wins.
    for (auto* element = _configuration->_fontDefDictionary; element;
         element = static_cast<BMFontConfiguration::FontDefHashElement*>(element->hh.next)) {
        const BMFontDef& def = element->fontDef;
        // A rectangle reaching past the picture would draw what lies beyond its edge.
        const Rect& r = def.rect;
        const double left = static_cast<double>(r.origin.x) + _imageOffset.x;
        const double top = static_cast<double>(r.origin.y) + _imageOffset.y;
        // The negated tests also reject NaN. Without an offset, a rectangle 20 wide at x 500 of a
        // picture 512 wide ends at 520 and is left out, while one that ends exactly at 512 stays.
        if (!(left >= 0) || !(top >= 0) || !(r.size.width >= 0) || !(r.size.height >= 0) ||
            left + r.size.width > picture.width || top + r.size.height > picture.height) {
            // Each bad rectangle is counted, but only the first is described, which keeps the note
            // short for a badly damaged font.
            if (outside++ == 0) {
                firstOutside = "letter " + std::to_string(def.charID) + " at " + StringUtils::format("%g, %g", left, top) +
                               ", " + StringUtils::format("%g x %g", static_cast<double>(r.size.width),
                                                          static_cast<double>(r.size.height));
            }
            continue;
        }
        FontLetterDefinition letter;
        letter.letterCharUTF16 = static_cast<unsigned short>(def.charID);
        letter.offsetX = def.xOffset;
        letter.offsetY = def.yOffset;
        // The rectangle is in pixels and is divided here; the offset was already divided in
        // create. Offsets and advance are copied as the file gives them.
        letter.U = def.rect.origin.x / scale + _imageOffset.x;
        letter.V = def.rect.origin.y / scale + _imageOffset.y;
        letter.width = def.rect.size.width / scale;
        letter.height = def.rect.size.height / scale;
        letter.textureID = 0;
        letter.validDefinition = true;
        letter.xAdvance = def.xAdvance;
        letter.clipBottom = 0;
        atlas->addLetterDefinition(letter);
    }
    if (outside > 0) {
        // Two bad letters read, for example, "2 letters' rectangles lie outside its 512 x 512
        // picture (letter 65 at 500, 0, 20 x 20, the first) and are left out".
        leftOut += (leftOut.empty() ? "" : "; ") + std::to_string(outside) +
                   (outside == 1 ? " letter's rectangle lies" : " letters' rectangles lie") + " outside its " +
                   StringUtils::format("%g x %g", static_cast<double>(picture.width), static_cast<double>(picture.height)) +
                   " picture (" + firstOutside + (outside == 1 ? ")" : ", the first)") + " and " +
                   (outside == 1 ? "is" : "are") + " left out";
    }
    if (!leftOut.empty()) {
        FileUtils::noteFileReadInPart(_configuration->getFntFile(), leftOut);
    }
    // Slot 0 matches the textureID of the letters above, and the atlas retains the picture from
    // here on.
    atlas->addTexture(page, 0);
    return atlas;
}

FontAtlas* FontAtlasCache::getFontAtlasFNT(const std::string& fontFileName, const Vec2& imageOffset)
{
    // The offset is part of the key: two offsets into one page are two different sets of
    // letter rectangles.
    const std::string key = generateFontName(fontFileName, 0, GlyphCollection::CUSTOM, false) +
                            StringUtils::format("_offset_%.9g_%.9g", imageOffset.x, imageOffset.y);
    return findOrMakeAtlas(key, [&]() -> FontAtlas* {
        FontFNT* font = FontFNT::create(fontFileName, imageOffset);
        return font ? font->createFontAtlas() : nullptr;
    });
}

} // namespace lyra
