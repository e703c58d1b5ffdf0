// A font drawn from a bitmap font descriptor and its single page image: every letter is a
// rectangle of the page, with the descriptor's offsets, advances and kerning pairs.
//
// The font holds one reference to its (cached) descriptor configuration. create hands back
// an autoreleased font; the atlas made from it keeps the font alive from then on.
#pragma once

#include "2d/text/Font.h"
#include "math/Vec2.h"

#include <string>

namespace lyra {

class BMFontConfiguration;

class FontFNT : public Font
{
public:
    // Null when the descriptor cannot be parsed or its page image does not load (the
    // configuration then stays cached). The offset is in pixels.
    static FontFNT* create(const std::string& fntFilePath, const Vec2& imageOffset = Vec2::ZERO);
    // Releases every cached descriptor configuration and deletes the cache; live fonts keep
    // theirs.
    static void purgeCachedData();

    // A new atlas with one page and one letter per definition, or null when the descriptor
    // defines nothing, has no line height or its page image does not load.
    FontAtlas* createFontAtlas() override;
    // One entry per unit: the kerning of the unit with the next one (the last entry 0); null
    // for an empty text.
    int* getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const override;
    // The descriptor's amount for the pair, or 0.
    int getHorizontalKerningForChars(unsigned short firstChar, unsigned short secondChar) const;

protected:
    FontFNT(BMFontConfiguration* theContfig, const Vec2& imageOffset = Vec2::ZERO);
    ~FontFNT() override;

private:
    BMFontConfiguration* _configuration;
    // Points.
    Vec2 _imageOffset;
};

} // namespace lyra
