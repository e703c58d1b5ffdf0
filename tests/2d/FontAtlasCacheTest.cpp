// The atlas cache: keys, sharing, reference counts, failures, and purging with listeners
// that give atlases back while the purge runs.
#include "FontTestSupport.h"

#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"

namespace lyra::test {
namespace {

using FontAtlasCacheTest = FontTest;

// Looks at the size before touching begin(), so an empty table is never dereferenced. With any
// count but one it gives text such as "<0 keys>" or "<2 keys>", which matches no expected key and
// puts the count into the failure message.
std::string onlyKey()
{
    const auto& table = FontAtlasCacheTable::table();
    return table.size() == 1 ? table.begin()->first : std::string("<" + std::to_string(table.size()) + " keys>");
}

TEST_F(FontAtlasCacheTest, SameFontSharesOneAtlasUntilTheLastRelease)
{
    const std::string path = dejaVuSansPath();
    FontAtlas* first = FontAtlasCache::getFontAtlasTTF(_ttfConfig(path.c_str(), 24));
    // A separate config object with equal contents: what is shared is found by key, not by the
    // identity of the request.
    FontAtlas* second = FontAtlasCache::getFontAtlasTTF(_ttfConfig(path.c_str(), 24));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // Each successful request adds one reference that has to be given back through
    // releaseFontAtlas.
    EXPECT_EQ(first->getReferenceCount(), 2u);
    EXPECT_EQ(onlyKey(), path + "_DYNAMIC_24_outline_0");

    // Both pointers name the same atlas, so `second` stays usable here: the count drops from 2 to
    // 1 and the entry stays. Only the second release below empties the table.
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(first));
    EXPECT_EQ(onlyKey(), path + "_DYNAMIC_24_outline_0");
    EXPECT_EQ(second->getReferenceCount(), 1u);

    // An atlas the cache does not hold is neither found nor released.
    auto* loose = FontFreeType::create(path, 24, GlyphCollection::DYNAMIC, nullptr)->createFontAtlas();
    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(loose));
    // The refused release left the count alone, so the test still owns its creation reference and
    // drops it directly.
    EXPECT_EQ(loose->getReferenceCount(), 1u);
    loose->release();
    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(nullptr));

    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(second));
    EXPECT_TRUE(FontAtlasCacheTable::table().empty());
}

TEST_F(FontAtlasCacheTest, KeysOfTrueTypeRequests)
{
    const std::string path = dejaVuSansPath();
    // One request and what it must give. The scale is applied to the director before the request;
    // the outline is written unscaled and multiplied by the scale when checked.
    struct Case
    {
        const char* what;
        float scale;
        _ttfConfig config;
        std::string key;
        bool distanceField;
        float outline;
    };
    // The plain and outlined rows carry the requested 24 in the key. The distance-field rows carry
    // df50 at scale 1 and df25 at scale 2, that is 50 divided by the scale. Asking for both a
    // distance field and an outline gives the outlined key and a font without a distance field.
    const Case cases[] = {
        {"plain", 1.0f, _ttfConfig(path.c_str(), 24), path + "_DYNAMIC_24_outline_0", false, 0.0f},
        {"glyph set is not in the key", 1.0f, _ttfConfig(path.c_str(), 24, GlyphCollection::NEHE),
         path + "_DYNAMIC_24_outline_0", false, 0.0f},
        {"outline", 1.0f, _ttfConfig(path.c_str(), 24, GlyphCollection::DYNAMIC, nullptr, false, 2),
         path + "_DYNAMIC_24_outline_2", false, 2.0f},
        {"distance field at its own size", 1.0f, _ttfConfig(path.c_str(), 24, GlyphCollection::DYNAMIC, nullptr, true),
         path + "_DYNAMIC_df50_outline_0", true, 0.0f},
        {"distance field at content scale 2", 2.0f,
         _ttfConfig(path.c_str(), 24, GlyphCollection::DYNAMIC, nullptr, true), path + "_DYNAMIC_df25_outline_0", true,
         0.0f},
        {"distance field with an outline is not one", 1.0f,
         _ttfConfig(path.c_str(), 24, GlyphCollection::DYNAMIC, nullptr, true, 2), path + "_DYNAMIC_24_outline_2", false,
         2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        director->setContentScaleFactor(c.scale);
        FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(c.config);
        ASSERT_NE(atlas, nullptr);
        // This also relies on the previous turn: had its release left an entry behind, onlyKey
        // would report two keys instead of this one.
        EXPECT_EQ(onlyKey(), c.key);
        auto* font = dynamic_cast<FontFreeType*>(atlas->getFont());
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->isDistanceFieldEnabled(), c.distanceField);
        EXPECT_EQ(font->getOutlineSize(), c.outline * c.scale);
        EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
    }

    // Requests differing only in their glyphs share the first request's atlas.
    director->setContentScaleFactor(1.0f);
    // Both requests lead to the same key at size 20. The NEHE request comes first, so its glyphs
    // fill the atlas, and '!' can tell the two apart because "xyz" lacks it.
    FontAtlas* nehe = FontAtlasCache::getFontAtlasTTF(_ttfConfig(path.c_str(), 20, GlyphCollection::NEHE));
    FontAtlas* custom =
        FontAtlasCache::getFontAtlasTTF(_ttfConfig(path.c_str(), 20, GlyphCollection::CUSTOM, "xyz"));
    EXPECT_EQ(nehe, custom);
    FontLetterDefinition d;
    EXPECT_TRUE(custom->getLetterDefinitionForChar(u'!', d)) << "the first request's glyphs";
    // Two requests took two references, so two releases are due although both pointers are equal.
    FontAtlasCache::releaseFontAtlas(nehe);
    FontAtlasCache::releaseFontAtlas(custom);
}

TEST_F(FontAtlasCacheTest, PurgeWhileListenersGiveAtlasesBack)
{
    // Two multi-page atlases; each purge event makes its label give the atlas back, the
    // last reference, so atlases die while the cache walks them.
    FontAtlas* big = FontAtlasCache::getFontAtlasTTF(_ttfConfig(wqyMicroHeiPath().c_str(), 64));
    // The same font file at size 60 instead of 64 has another key, and so an atlas of its own.
    FontAtlas* other = FontAtlasCache::getFontAtlasTTF(_ttfConfig(wqyMicroHeiPath().c_str(), 60));
    FontAtlas* kept = FontAtlasCache::getFontAtlasTTF(_ttfConfig(dejaVuSansPath().c_str(), 12));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(kept, nullptr);
    std::u16string cjk;
    // 120 consecutive code points, U+4E00 to U+4E77.
    for (char16_t c = u'\u4e00'; c < u'\u4e00' + 120; ++c) {
        cjk.push_back(c);
    }
    ASSERT_TRUE(big->prepareLetterDefinitions(cjk));
    ASSERT_TRUE(other->prepareLetterDefinitions(cjk));
    // A precondition: an atlas with one page raises no event, so without further pages the
    // listener would never run.
    ASSERT_GT(big->getTextures().size(), 1u);
    ASSERT_EQ(kept->getTextures().size(), 1u);

    std::vector<void*> purged;
    auto* listener = EventListenerCustom::create(FontAtlas::EVENT_PURGE_TEXTURES, [&](EventCustom* event) {
        auto* atlas = static_cast<FontAtlas*>(event->getUserData());
        // Only the address is kept. The release below destroys the atlas, so the list may be
        // counted but its entries not dereferenced.
        purged.push_back(atlas);
        // The event comes after the extra pages are gone, so a listener already sees the reduced
        // atlas.
        EXPECT_EQ(atlas->getTextures().size(), 1u);
        EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
    });
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    FontAtlasCache::purgeCachedData();
    // Removed before the second purge below, so that one cannot give `kept` back, and before
    // `purged`, which the callback holds by reference, goes out of scope.
    director->getEventDispatcher()->removeEventListener(listener);

    EXPECT_EQ(purged.size(), 2u) << "one event per atlas with more than one page";
    ASSERT_EQ(FontAtlasCacheTable::table().size(), 1u) << "the given-back atlases left the cache";
    EXPECT_EQ(FontAtlasCacheTable::table().begin()->second, kept);

    // The director's memory warning purges through the cache as well.
    ASSERT_TRUE(kept->prepareLetterDefinitions(cjk));
    director->purgeCachedData();
    // Purging drops pages and records but no references, so the one from the request is still
    // there to release.
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(kept));
}

} // namespace
} // namespace lyra::test
