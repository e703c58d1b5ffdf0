/*
 * Keeps a font's choice of glyph set and hands it out as a zero-terminated string, either a fixed
 * list or the font's own copy of the caller's text. Each new choice frees the former copy, so a
 * pointer to it must not be kept across the call.
 */
#include "2d/text/Font.h"

#include <cstring>

namespace lyra {

const char* Font::_glyphNEHE =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~ ";

const char* Font::_glyphASCII =
    "\"!#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"
    "\u00a1\u00a2\u00a3\u00a4\u00a5\u00a6\u00a7\u00a8\u00a9\u00aa\u00ab\u00ac\u00ad\u00ae\u00af"
    "\u00b0\u00b1\u00b2\u00b3\u00b4\u00b5\u00b6\u00b7\u00b8\u00b9\u00ba\u00bb\u00bc\u00bd\u00be\u00bf"
    "\u00c0\u00c1\u00c2\u00c3\u00c4\u00c5\u00c6\u00c7\u00c8\u00c9\u00ca\u00cb\u00cc\u00cd\u00ce\u00cf"
    "\u00d0\u00d1\u00d2\u00d3\u00d4\u00d5\u00d6\u00d7\u00d8\u00d9\u00da\u00db\u00dc\u00dd\u00de\u00df"
    "\u00e0\u00e1\u00e2\u00e3\u00e4\u00e5\u00e6\u00e7\u00e8\u00e9\u00ea\u00eb\u00ec\u00ed\u00ee\u00ef"
    "\u00f0\u00f1\u00f2\u00f3\u00f4\u00f5\u00f6\u00f7\u00f8\u00f9\u00fa\u00fb\u00fc\u00fd\u00fe ";

Font::Font() : _usedGlyphs(GlyphCollection::ASCII), _customGlyphs(nullptr) {}

Font::~Font()
{
    delete[] _customGlyphs;
}

void Font::setCurrentGlyphCollection(GlyphCollection glyphs, const char* customGlyphs)
{
    delete[] _customGlyphs;
    // Nulled at once: should the allocation below throw, the destructor would otherwise free the
    // old copy again.
    _customGlyphs = nullptr;

    // Text given with another collection is ignored; DYNAMIC or CUSTOM without text makes the
    // getter answer null.
    if ((glyphs == GlyphCollection::DYNAMIC || glyphs == GlyphCollection::CUSTOM) && customGlyphs) {
        const size_t length = std::strlen(customGlyphs);
        // For "abc" that is 5 bytes: 3 copied, then zeros at indexes 3 and 4.
        _customGlyphs = new char[length + 2];
        std::memcpy(_customGlyphs, customGlyphs, length);
        // Two zero bytes, so that readers stepping by UTF-16 units stop as well.
        _customGlyphs[length] = 0;
        _customGlyphs[length + 1] = 0;
    }
    _usedGlyphs = glyphs;
}

const char* Font::getCurrentGlyphCollection() const
{
    // A copy exists only under DYNAMIC or CUSTOM, so it never hides a built-in list.
    if (_customGlyphs) {
        return _customGlyphs;
    }
    switch (_usedGlyphs) {
    case GlyphCollection::NEHE:
        return _glyphNEHE;
    case GlyphCollection::ASCII:
        return _glyphASCII;
    default:
        return nullptr;
    }
}

} // namespace lyra
