// The process-wide table of glyph atlases, so that all labels asking for the same font
// share one atlas (and its rasterised glyphs).
//
// Every lookup returns an atlas carrying one reference for the caller, or null; the caller
// gives it back with releaseFontAtlas, never with a plain release. The table holds no
// reference of its own: an atlas's count is the number of its users, and its entry goes at
// the last release (or whenever the atlas dies). Main thread only.
#pragma once

#include "2d/text/LabelTypes.h"
#include "math/Vec2.h"

#include <functional>
#include <string>
#include <unordered_map>

namespace lyra {

class FontAtlas;
class Texture2D;

class FontAtlasCache
{
public:
    // TrueType: keyed by path, size (the distance-field size when one is used), the
    // distance-field flag and the outline; the glyph collection is not part of the key.
    static FontAtlas* getFontAtlasTTF(const _ttfConfig& config);
    // The bitmap-font and character-map lookups are defined beside those fonts.
    static FontAtlas* getFontAtlasFNT(const std::string& fontFileName, const Vec2& imageOffset = Vec2::ZERO);
    static FontAtlas* getFontAtlasCharMap(const std::string& charMapFile);
    static FontAtlas* getFontAtlasCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static FontAtlas* getFontAtlasCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                          int startCharMap);

    // False for null and for an atlas the cache does not hold (which is then not released).
    static bool releaseFontAtlas(FontAtlas* atlas);
    // Purges the pages of every cached atlas (memory warning).
    static void purgeCachedData();

protected:
    // Key to atlas; no references held.
    static std::unordered_map<std::string, FontAtlas*> _atlasMap;

private:
    friend class FontAtlas;

    static std::string generateFontName(const std::string& fontFileName, int size, GlyphCollection theGlyphs,
                                        bool useDistanceField);
    // The atlas under the key with one more reference; else the atlas makeAtlas returns
    // (with the caller's reference), stored under the key. Null when makeAtlas fails.
    static FontAtlas* findOrMakeAtlas(const std::string& key, const std::function<FontAtlas*()>& makeAtlas);
    // An atlas being destroyed leaves the table, however it came to die.
    static void forgetAtlas(FontAtlas* atlas);
};

} // namespace lyra
