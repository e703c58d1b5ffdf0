// The request for a TrueType font that labels, the font atlas cache and the scripts pass
// around, and the glyph sets a TrueType font can render ahead of use.
//
// A plain value. customGlyphs is not owned: whoever fills it keeps the text alive for as
// long as the configuration is used (the script host hands out texts that live for the whole
// run).
#pragma once

#include <string>

namespace lyra {

// The size distance-field atlases are rendered at; labels scale it to what they show. The
// atlas cache and the labels must agree on it, and the cache cannot afford Label.h.
constexpr int kDistanceFieldFontSize = 50;

// Which glyphs a TrueType font renders into its atlas before any text asks for them.
enum class GlyphCollection
{
    // None: glyphs are rendered when text needs them.
    DYNAMIC,
    // The 95 printable ASCII characters.
    NEHE,
    // The ASCII and Latin-1 printable characters.
    ASCII,
    // The caller's own string.
    CUSTOM
};

typedef struct _ttfConfig
{
    std::string fontFilePath;
    // Points.
    int fontSize;
    GlyphCollection glyphs;
    // UTF-8, null for none.
    const char* customGlyphs;
    bool distanceFieldEnabled;
    // Pixels at content scale 1.
    int outlineSize;

    // The defaults are those a label resets its configuration to; a null path is empty.
    _ttfConfig(const char* filePath = "", int size = 12,
               const GlyphCollection& glyphCollection = GlyphCollection::DYNAMIC,
               const char* customGlyphCollection = nullptr, bool useDistanceField = false, int outline = 0)
        : fontFilePath(filePath ? filePath : ""), fontSize(size), glyphs(glyphCollection),
          customGlyphs(customGlyphCollection), distanceFieldEnabled(useDistanceField), outlineSize(outline)
    {
    }
} TTFConfig;

} // namespace lyra
