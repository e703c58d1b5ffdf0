// The base of every font a label can draw from: a source of glyph atlases, of kerning and
// of the line height, and the glyph set a TrueType font renders before any text asks.
//
// Fonts are reference counted. The factories of the concrete fonts hand back one reference
// for the caller; createFontAtlas gives that reference up, because the atlas it makes keeps
// its own, so an atlas owns its font from then on.
#pragma once

#include "2d/text/LabelTypes.h"
#include "base/Ref.h"

#include <string>

namespace lyra {

class FontAtlas;

class Font : public Ref
{
public:
    // U+0021..U+007E in code order, then the space: 95 characters.
    static const char* _glyphNEHE;
    // '"', '!', U+0023..U+007E, U+00A1..U+00FE (UTF-8), then the space: 189 characters.
    static const char* _glyphASCII;

    ~Font() override;

    // A new atlas holding one reference for the caller, or null. Either way the reference
    // the font's factory handed out is given up.
    virtual FontAtlas* createFontAtlas() = 0;
    // A new int array (the caller delete[]s it) with one entry per UTF-16 unit of the text,
    // and the unit count in outNumLetters; null when there is nothing to give.
    virtual int* getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const = 0;
    // The custom glyphs when set, else the ASCII or NEHE set, else (DYNAMIC) null.
    virtual const char* getCurrentGlyphCollection() const;
    // Pixels; 0 for fonts that do not know.
    virtual int getFontMaxHeight() const { return 0; }

    // NEHE and ASCII drop any custom string; DYNAMIC and CUSTOM copy the given one (null
    // leaves none).
    void setCurrentGlyphCollection(GlyphCollection glyphs, const char* customGlyphs = nullptr);

protected:
    Font();

    GlyphCollection _usedGlyphs;
    // A copy of the caller's UTF-8 text followed by two zero bytes, or null.
    char* _customGlyphs;
};

} // namespace lyra
