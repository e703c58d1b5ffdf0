/*
 * Finds atlases by a text key built from whatever makes two fonts differ, and makes the missing
 * ones through a callback. The lookups build a key and pass it with a factory to findOrMakeAtlas,
 * which either adds a reference or stores the new atlas. Since the table itself counts for
 * nothing, entries must vanish before or while their atlas dies: releaseFontAtlas handles the
 * usual case and forgetAtlas, called from the atlas destructor, the rest.
 */
#include "2d/text/FontAtlasCache.h"

#include "2d/text/FontAtlas.h"
#include "2d/text/FontFreeType.h"
#include "base/Director.h"
#include "base/NumericCasts.h"

#include <vector>

namespace lyra {

std::unordered_map<std::string, FontAtlas*> FontAtlasCache::_atlasMap;

// "a.ttf" at size 24 with DYNAMIC gives "a.ttf_DYNAMIC_24", or "a.ttf_DYNAMIC_df24" with a
// distance field.
std::string FontAtlasCache::generateFontName(const std::string& fontFileName, int size, GlyphCollection theGlyphs,
                                             bool useDistanceField)
{
    std::string name = fontFileName;
    switch (theGlyphs) {
    case GlyphCollection::DYNAMIC:
        name += "_DYNAMIC_";
        break;
    case GlyphCollection::NEHE:
        name += "_NEHE_";
        break;
    case GlyphCollection::ASCII:
        name += "_ASCII_";
        break;
    case GlyphCollection::CUSTOM:
        name += "_CUSTOM_";
        break;
    }
    if (useDistanceField) {
        name += "df";
    }
    name += std::to_string(size);
    return name;
}

FontAtlas* FontAtlasCache::findOrMakeAtlas(const std::string& key, const std::function<FontAtlas*()>& makeAtlas)
{
    auto found = _atlasMap.find(key);
    if (found != _atlasMap.end()) {
        found->second->retain();
        return found->second;
    }
    FontAtlas* atlas = makeAtlas();
    if (!atlas) {
        return nullptr;
    }
    // Not retained here: the reference the atlas was made with is the caller's. A failed make
    // stores nothing, so the next request tries again.
    _atlasMap[key] = atlas;
    return atlas;
}

FontAtlas* FontAtlasCache::getFontAtlasTTF(const _ttfConfig& config)
{
    // An outline of 1 or more turns the distance field off. With one in use, the requested size is
    // replaced below, so requests for sizes 12 and 48 share one atlas.
    const bool useDistanceField = config.distanceFieldEnabled && config.outlineSize < 1;
    int fontSize = config.fontSize;
    if (useDistanceField) {
        const float scale = Director::getInstance()->getContentScaleFactor();
        // A tiny scale factor set by a script makes the quotient infinite: it saturates.
        fontSize = scale > 0.0f ? truncateSaturating<int>(static_cast<double>(kDistanceFieldFontSize) / scale)
                                : kDistanceFieldFontSize;
    }
    const std::string key = generateFontName(config.fontFilePath, fontSize, GlyphCollection::DYNAMIC,
                                             useDistanceField) +
                            "_outline_" + std::to_string(config.outlineSize);
    return findOrMakeAtlas(key, [&]() -> FontAtlas* {
        FontFreeType* font = FontFreeType::create(config.fontFilePath, fontSize, config.glyphs,
                                                  config.customGlyphs, useDistanceField, config.outlineSize);
        return font ? font->createFontAtlas() : nullptr;
    });
}

bool FontAtlasCache::releaseFontAtlas(FontAtlas* atlas)
{
    if (!atlas) {
        return false;
    }
    for (auto it = _atlasMap.begin(); it != _atlasMap.end(); ++it) {
        if (it->second == atlas) {
            // A count of 1 means the caller is the last user, so the entry goes before release
            // destroys the atlas.
            if (atlas->getReferenceCount() == 1) {
                _atlasMap.erase(it);
            }
            atlas->release();
            return true;
        }
    }
    return false;
}

// Needed when a plain release is the last one. During a purge the extra references keep the count
// above 1, so releaseFontAtlas leaves the entry in place, and the destructor removes it here.
void FontAtlasCache::forgetAtlas(FontAtlas* atlas)
{
    for (auto it = _atlasMap.begin(); it != _atlasMap.end();) {
        if (it->second == atlas) {
            it = _atlasMap.erase(it);
        } else {
            ++it;
        }
    }
}

void FontAtlasCache::purgeCachedData()
{
    // The purge event lets labels lay out again, and they may give atlases back meanwhile:
    // walk a held copy, not the table.
    std::vector<FontAtlas*> atlases;
    atlases.reserve(_atlasMap.size());
    for (auto& entry : _atlasMap) {
        entry.second->retain();
        atlases.push_back(entry.second);
    }
    for (FontAtlas* atlas : atlases) {
        atlas->purgeTexturesAtlas();
    }
    for (FontAtlas* atlas : atlases) {
        atlas->release();
    }
}

} // namespace lyra
