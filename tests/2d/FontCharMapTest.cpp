// Character-map fonts: an image cut into a grid of cells holding consecutive codes, row by
// row from the top, described by the caller or by a property list; the cells in points, the
// advance in pixels; zero kerning; the cache keys of the three forms; and what broken lists
// and missing images give.
#include "BitmapFontTestSupport.h"

#include "2d/text/FontCharMap.h"
#include "2d/sprites/Sprite.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <gmock/gmock.h>

#include <memory>

namespace lyra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Compared as a whole string when the raised assertions are counted, so it has to match the
// message letter for letter.
constexpr const char* kUnsupportedVersion = "Unsupported version. Upgrade lyra version";

class FontCharMapTest : public BitmapFontTest
{
protected:
    // A w × h picture whose cell (column, row) of the given size is coloured by its index.
    std::string writeGrid(const std::string& name, int width, int height, int cellWidth, int cellHeight)
    {
        Bytes rgba;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Cells are numbered along the rows from the top. In a picture 32 wide with cells
                // of 8, pixel (17, 9) is in row 1, column 2, so its cell is 1 * 4 + 2 = 6. The
                // width should be a multiple of the cell width, since the division drops a
                // remainder.
                const int cell = (y / cellHeight) * (width / cellWidth) + x / cellWidth;
                // Cell 6 becomes (42, 249, 18, 255). Red and blue wrap around for higher indexes,
                // but green falls by one per cell and so keeps up to 256 cells apart.
                rgba.insert(rgba.end(),
                            {static_cast<unsigned char>(cell * 7), static_cast<unsigned char>(255 - cell),
                             static_cast<unsigned char>(cell * 3), 255});
            }
        }
        return writeBytes(name, makeRGBAPNG(width, height, rgba));
    }

    // Puts the body inside the list's outermost dictionary; the body has to be complete key and
    // value pairs, as entry() makes them.
    std::string writeCharMapPlist(const std::string& name, const std::string& body)
    {
        return writeText(name,
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" +
                             body + "\n</dict>\n</plist>\n");
    }

    // The overload chosen decides the type written to the list. A character counts as a number
    // here: '0' is written as the integer 48.
    static std::string entry(const char* key, int value)
    {
        return std::string("<key>") + key + "</key><integer>" + std::to_string(value) + "</integer>\n";
    }
    static std::string entry(const char* key, const std::string& value)
    {
        return std::string("<key>") + key + "</key><string>" + value + "</string>\n";
    }
};

TEST_F(FontCharMapTest, AGridOfCellsHoldsConsecutiveCodesRowByRow)
{
    const std::string image = writeGrid("grid256.png", 256, 256, 16, 16);
    // 256 / 16 gives 16 columns and 16 rows, so 256 cells hold the codes 32 to 287.
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(image, 16, 16, 32);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getCommonLineHeight(), 16.0f);
    ASSERT_EQ(atlas->getTextures().size(), 1u);
    // The page is the very texture the texture cache holds for this path, not a copy of it.
    EXPECT_EQ(atlas->getTexture(0), director->getTextureCache()->getTextureForKey(image));
    struct Cell
    {
        unsigned short code;
        float u, v;
    };
    // The corners of the grid, the first cell of the second row and one from the middle. Code 100
    // is cell 68, which is 4 * 16 + 4, so row 4 and column 4 put it at (64, 64).
    for (const Cell& c :
         std::vector<Cell>{{32, 0, 0}, {47, 240, 0}, {48, 0, 16}, {100, 64, 64}, {287, 240, 240}}) {
        SCOPED_TRACE(c.code);
        const FontLetterDefinition def = letter(atlas, c.code);
        EXPECT_EQ(def.letterCharUTF16, c.code);
        EXPECT_EQ(def.U, c.u);
        EXPECT_EQ(def.V, c.v);
        EXPECT_EQ(def.width, 16.0f);
        EXPECT_EQ(def.height, 16.0f);
        EXPECT_EQ(def.offsetX, 0.0f);
        EXPECT_EQ(def.offsetY, 0.0f);
        EXPECT_EQ(def.textureID, 0);
        EXPECT_TRUE(def.validDefinition);
        EXPECT_EQ(def.xAdvance, 16);
        EXPECT_EQ(def.clipBottom, 0);
    }
    FontLetterDefinition outside;
    // The codes just before the first cell and just after the last have no record.
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(31, outside));
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(288, outside));

    // Zero kerning, one entry per unit.
    int count = -1;
    // The array is made for the caller, who has to free it with delete[]; the smart pointer does
    // that even when an assertion leaves the test early.
    std::unique_ptr<int[]> kerning(atlas->getFont()->getHorizontalKerningForTextUTF16(u"AB", count));
    ASSERT_EQ(count, 2);
    EXPECT_THAT(std::vector<int>(kerning.get(), kerning.get() + 2), ElementsAre(0, 0));
    // Without text there is no array at all, so a null result is not a failure, and the count is
    // set to 0.
    EXPECT_EQ(atlas->getFont()->getHorizontalKerningForTextUTF16(u"", count), nullptr);
    EXPECT_EQ(count, 0);
    FontAtlasCache::releaseFontAtlas(atlas);
}

TEST_F(FontCharMapTest, ContentScaleMakesPointCellsAndPixelAdvances)
{
    // 64 × 32 pixels at scale 2 are 32 × 16 points: 8-point cells make 4 × 2 letters, each
    // advancing 16 pixels.
    director->setContentScaleFactor(2.0f);
    // The picture is written in pixels, with cells of 16, while the request below gives the same
    // cells in points, as 8.
    const std::string image = writeGrid("grid64.png", 64, 32, 16, 16);
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(image, 8, 8, 'a');
    ASSERT_NE(atlas, nullptr);
    // 'h' is cell 7 counted from 'a': row 1, column 3, so U is 3 * 8 = 24 and V is 8.
    EXPECT_EQ(letter(atlas, 'h').U, 24.0f);
    EXPECT_EQ(letter(atlas, 'h').V, 8.0f);
    EXPECT_EQ(letter(atlas, 'h').xAdvance, 16);
    FontLetterDefinition past;
    // 'i' would be cell 8, one past the 4 × 2 grid.
    EXPECT_FALSE(atlas->getLetterDefinitionForChar('i', past));
    FontAtlasCache::releaseFontAtlas(atlas);
}

TEST_F(FontCharMapTest, APropertyListDescribesTheGrid)
{
    // A directory below the fonts, so the bare file name in the list can only be found next to the
    // list itself.
    mkdir((fonts + "/maps").c_str(), 0755);
    writeGrid("maps/digits.png", 128, 64, 32, 32);
    const std::string body = entry("version", 1) + entry("textureFilename", std::string("digits.png")) +
                             entry("itemWidth", 32) + entry("itemHeight", 32) + entry("firstChar", '0');
    const std::string plist = writeCharMapPlist("maps/digits.plist", body);

    // At scale 2 the 32-pixel items are 16 points: 64 × 32 points make 4 × 2 cells.
    director->setContentScaleFactor(2.0f);
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(plist);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getTexture(0),
              director->getTextureCache()->getTextureForKey(fonts + "/maps/digits.png"));
    EXPECT_EQ(atlas->getCommonLineHeight(), 16.0f);
    const FontLetterDefinition seven = letter(atlas, '7');
    // '7' is cell 7: column 3 of the second row, at 3 * 16 = 48 points across and 16 down. Only
    // the advance stays in pixels, at 32.
    EXPECT_EQ(seven.U, 48.0f);
    EXPECT_EQ(seven.V, 16.0f);
    EXPECT_EQ(seven.width, 16.0f);
    EXPECT_EQ(seven.xAdvance, 32);
    FontLetterDefinition eight;
    EXPECT_FALSE(atlas->getLetterDefinitionForChar('8', eight));
    EXPECT_THAT(asserts(), IsEmpty());
    // Shared by file name.
    FontAtlas* again = FontAtlasCache::getFontAtlasCharMap(plist);
    // The second request took a reference of its own, which is why there are two releases below.
    EXPECT_EQ(again, atlas);
    FontAtlasCache::releaseFontAtlas(again);
    FontAtlasCache::releaseFontAtlas(atlas);
}

TEST_F(FontCharMapTest, BrokenPropertyLists)
{
    writeGrid("cells.png", 32, 32, 16, 16);
    // The two flags are separate because a font can be made whose cells are unusable; it then
    // yields no atlas. `versionAsserts` counts the assertions of a single load.
    struct Case
    {
        const char* name;
        std::string body;
        bool fontMade;
        bool atlasMade;
        size_t versionAsserts;
    };
    const std::string cells = entry("textureFilename", std::string("cells.png"));
    // A picture of 32 × 32 in cells of 16 has four letters, 'A' to 'D' from code 65.
    const std::string grid = entry("itemWidth", 16) + entry("itemHeight", 16) + entry("firstChar", 65);
    const std::vector<Case> cases = {
        // Without a version the assertion is raised and loading goes on.
        {"no-version.plist", cells + grid, true, true, 1},
        {"version2.plist", entry("version", 2) + cells + grid, true, true, 1},
        {"no-image.plist", entry("version", 1) + grid, false, false, 0},
        {"missing-image.plist",
         entry("version", 1) + entry("textureFilename", std::string("gone.png")) + grid, false, false, 0},
        // Cells of no size, negative size or a container for a size cut nothing.
        {"no-sizes.plist", entry("version", 1) + cells, true, false, 0},
        {"negative.plist", entry("version", 1) + cells + entry("itemWidth", -16) + entry("itemHeight", 16),
         true, false, 0},
        {"container.plist",
         entry("version", 1) + cells + "<key>itemWidth</key><array><integer>16</integer></array>" +
             entry("itemHeight", 16),
         true, false, 0},
        {"not-a-list.plist", "", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The assertions of the previous case would otherwise be counted again.
        clearAsserts();
        const std::string path =
            c.body.empty() ? writeText(c.name, "not a property list") : writeCharMapPlist(c.name, c.body);
        FontCharMap* font = FontCharMap::create(path);
        EXPECT_EQ(font != nullptr, c.fontMade);
        // Loads the list a second time, this time through the cache.
        FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(path);
        EXPECT_EQ(atlas != nullptr, c.atlasMade);
        if (atlas) {
            // 'D' is cell 3, in the second row, so V is 16. This shows that the grid is cut
            // properly even after the version assertion.
            EXPECT_EQ(letter(atlas, 'D').V, 16.0f);
            FontAtlasCache::releaseFontAtlas(atlas);
        }
        // A request that fails leaves no entry behind, and the ones that succeed have just been
        // released.
        EXPECT_TRUE(table().empty());
        const std::vector<std::string> raised = asserts();
        // Each list is loaded twice, once by create and once by the cache, so each expected
        // assertion appears twice.
        EXPECT_EQ(std::count(raised.begin(), raised.end(), kUnsupportedVersion),
                  static_cast<long>(2 * c.versionAsserts));
    }
}

TEST_F(FontCharMapTest, KeysOfTheImageAndTextureForms)
{
    const std::string image = writeGrid("keys.png", 64, 64, 16, 16);
    FontAtlas* sixteen = FontAtlasCache::getFontAtlasCharMap(image, 16, 16, 32);
    FontAtlas* sixteenAgain = FontAtlasCache::getFontAtlasCharMap(image, 16, 16, 32);
    // One picture cut two ways is two fonts.
    FontAtlas* eight = FontAtlasCache::getFontAtlasCharMap(image, 8, 8, 32);
    // The start code takes part in the key as well: with the same cells, beginning at 48 instead
    // of 32 puts other letters on them.
    FontAtlas* otherStart = FontAtlasCache::getFontAtlasCharMap(image, 16, 16, 48);
    ASSERT_NE(sixteen, nullptr);
    EXPECT_EQ(sixteenAgain, sixteen);
    ASSERT_NE(eight, nullptr);
    EXPECT_NE(eight, sixteen);
    // Code 33 is cell 1 in both fonts, so U equals the cell width: 8 for one and 16 for the other.
    EXPECT_EQ(letter(eight, 33).U, 8.0f);
    EXPECT_EQ(letter(sixteen, 33).U, 16.0f);
    ASSERT_NE(otherStart, nullptr);
    EXPECT_NE(otherStart, sixteen);

    Texture2D* texture = director->getTextureCache()->getTextureForKey(image);
    // The request by texture has a key of its own. Even with the same picture, cells and start
    // code it does not find the atlas made from the file name.
    FontAtlas* byTexture = FontAtlasCache::getFontAtlasCharMap(texture, 16, 16, 32);
    ASSERT_NE(byTexture, nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(texture, 16, 16, 32), byTexture);
    EXPECT_EQ(byTexture->getReferenceCount(), 2u);
    FontAtlas* byTextureSmall = FontAtlasCache::getFontAtlasCharMap(texture, 8, 16, 32);
    EXPECT_NE(byTextureSmall, byTexture);
    // Three atlases from the file name and two from the texture; the repeated requests added no
    // entries.
    EXPECT_EQ(table().size(), 5u);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(static_cast<Texture2D*>(nullptr), 16, 16, 32), nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(fonts + "/absent.png", 16, 16, 32), nullptr);
    // Neither the null texture nor the absent file left an entry behind.
    EXPECT_EQ(table().size(), 5u);

    // Seven successful requests, seven releases. `byTexture` stands twice because it was requested
    // twice, and `sixteenAgain` is the same pointer as `sixteen`.
    for (FontAtlas* atlas :
         {sixteen, sixteenAgain, eight, otherStart, byTexture, byTexture, byTextureSmall}) {
        EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
    }
}

TEST_F(FontCharMapTest, TheFontKeepsItsTextureThroughACachePurge)
{
    const std::string image = writeGrid("kept.png", 32, 32, 16, 16);
    Texture2D* texture = director->getTextureCache()->addImage(image);
    ASSERT_NE(texture, nullptr);
    FontCharMap* font = FontCharMap::create(texture, 16, 16, 65);
    ASSERT_NE(font, nullptr);
    // A reference of the test's own, so the font lives past the making and the release of the
    // atlas until it is released below.
    font->retain();
    // The cache drops pictures only it holds: the font's reference keeps this one.
    director->getTextureCache()->removeUnusedTextures();
    EXPECT_EQ(director->getTextureCache()->getTextureForKey(image), texture);
    FontAtlas* atlas = font->createFontAtlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getTexture(0), texture);
    // 'D' is cell 3 of the 2 × 2 grid: column 1, so U is 16.
    EXPECT_EQ(letter(atlas, 'D').U, 16.0f);
    atlas->release();
    font->release();
    EXPECT_EQ(FontCharMap::create(static_cast<Texture2D*>(nullptr), 16, 16, 65), nullptr);
}

TEST_F(FontCharMapTest, LettersCutTheirCellsOutOfTheImage)
{
    const std::string image = writeGrid("drawn.png", 32, 16, 8, 8);
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(image, 8, 8, 'A');
    ASSERT_NE(atlas, nullptr);
    // 'G' is cell 6: column 2 of the second row.
    const FontLetterDefinition g = letter(atlas, 'G');
    Texture2D* page = atlas->getTexture(0);
    // The checks below compare exact colours right at the edges of the cell, where any blending
    // with its neighbours would show.
    page->setAliasTexParameters();
    Sprite* sprite = Sprite::createWithTexture(page, Rect(g.U, g.V, g.width, g.height));
    // Anchored at its corner, the 8 × 8 sprite covers the pixels 4 to 11 both ways. The two checks
    // below read its first and last pixel, so a cut that is off by one would fail.
    sprite->setAnchorPoint(Vec2::ZERO);
    sprite->setPosition(Vec2(4, 4));
    scene->addChild(sprite);
    // One frame has to be drawn before the view's pixels can be read.
    director->mainLoop();
    EXPECT_EQ(viewPixel(4, 4), Pixel({6 * 7, 255 - 6, 6 * 3, 255}));
    EXPECT_EQ(viewPixel(11, 11), Pixel({6 * 7, 255 - 6, 6 * 3, 255}));
    sprite->removeFromParent();
    FontAtlasCache::releaseFontAtlas(atlas);
}

} // namespace
} // namespace lyra::test
