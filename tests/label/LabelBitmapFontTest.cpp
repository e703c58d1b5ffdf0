// Bitmap-font and character-map labels: setup and failure, kerning and spacing with exact
// numbers from a descriptor made here, effects those kinds refuse, letters drawn from the
// page picture, and character maps from a texture, an image file and a property list.
#include <gtest/gtest.h>

#include "2d/BMFontFixtures.h"
#include "LabelTestSupport.h"

#include "2d/text/FontAtlas.h"
#include "2d/text/FontFNT.h"
#include "2d/sprites/Sprite.h"
#include "base/StringUtils.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

namespace lyra::test {
namespace {

// Checks labels drawn from bitmap fonts and character maps by laying out short texts and comparing
// letter positions, quad counts and pixels with known numbers. Setup writes a small descriptor and
// its page picture to a work folder, and the tests load labels from there by path. A typical test
// creates a label, calls getContentSize so that the layout is current, then reads the letter
// records through x and y. Changing a property means asking for the size again before reading.
// Teardown drops the cached descriptors before the base class cleans up.
class LabelBitmapFontTest : public LabelTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes up first, since the rest of the setup builds on it; TearDown
        // undoes things in the reverse order.
        LabelTest::SetUp();
        dir = testWorkDir() + "/label-fonts";
        // mkdir makes one level at a time, so the parent comes first. The results are ignored
        // because both folders usually exist after the first test; a real failure shows in the
        // asserted writes below.
        mkdir(testWorkDir().c_str(), 0755);
        mkdir(dir.c_str(), 0755);
        const FixtureFont font = sampleFixtureFont();
        fntPath = dir + "/sample.fnt";
        const std::string text = bmfontText(font);
        ASSERT_TRUE(writeFileBytes(fntPath, Bytes(text.begin(), text.end())));
        // The page goes beside the descriptor under the name the font itself gives, because the
        // descriptor refers to its picture by file name alone.
        ASSERT_TRUE(writeFileBytes(dir + "/" + font.page, bmfontPagePNG(font)));
    }

    void TearDown() override
    {
        // The next test writes its files to the same paths, so descriptors parsed in this one must
        // not outlive it.
        FontFNT::purgeCachedData();
        LabelTest::TearDown();
    }

    // A 256 × 256 grid picture of 16 × 16 cells: cell n is grey level n (opaque).
    std::string writeGrid(const std::string& name)
    {
        Bytes rgba(256 * 256 * 4);
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                // Integer division gives the cell's row and column. Pixel (20, 17) is in row 1,
                // column 1, so cell 17. The last cell is 15 * 16 + 15 = 255, which still fits the
                // byte it is stored in.
                const int cell = (y / 16) * 16 + x / 16;
                unsigned char* p = &rgba[static_cast<size_t>((y * 256 + x) * 4)];
                p[0] = p[1] = p[2] = static_cast<unsigned char>(cell);
                p[3] = 255;
            }
        }
        const std::string path = dir + "/" + name;
        // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be
        // used in a function that returns a string.
        EXPECT_TRUE(writeFileBytes(path, makeRGBAPNG(256, 256, rgba)));
        return path;
    }

    // The index counts line breaks too, since a break has a record of its own: in "AV\naV" the
    // second line's letters are 3 and 4. The value is the left edge of the letter's cell, in the
    // label's own space.
    static float x(Label* label, int i) { return label->getLettersInfo()[static_cast<size_t>(i)].position.x; }
    // The top edge of the letter's cell. Heights count up from the label's bottom, so the first
    // line has the largest values.
    static float y(Label* label, int i) { return label->getLettersInfo()[static_cast<size_t>(i)].position.y; }

    std::string dir;
    std::string fntPath;
};

TEST_F(LabelBitmapFontTest, BitmapFontLabelLaysOutWithTheDescriptorsNumbers)
{
    Label* label = Label::createWithBMFont(fntPath, "AV\naV");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::BMFONT);
    EXPECT_EQ(label->getBMFontFilePath(), fntPath);
    EXPECT_EQ(label->getGLProgramState(),
              GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    EXPECT_FLOAT_EQ(label->getLineHeight(), 20.0f);
    // Called for its effect: it lays the text out, and the records and quads read below depend on
    // that.
    label->getContentSize();
    // Four letters and the line break make five records, but the break draws nothing, hence four
    // quads.
    EXPECT_EQ(label->getLettersShown(), 5);
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 4);

    // Line 0 "AV": the pair's kerning (−2) is on A. A: pen 0 + x offset 1 − 2; V: pen 0 − 2 + 11.
    EXPECT_FLOAT_EQ(x(label, 0), -1.0f);
    EXPECT_FLOAT_EQ(x(label, 1), 9.0f);
    EXPECT_FLOAT_EQ(y(label, 0), 40.0f - 2.0f);
    // Line 1 "aV": kerning +3 on a; a at 0 + 1 + 3, V at 3 + 9.
    EXPECT_FLOAT_EQ(x(label, 3), 4.0f);
    EXPECT_FLOAT_EQ(x(label, 4), 12.0f);
    EXPECT_FLOAT_EQ(y(label, 3), 20.0f - 6.0f);
    // Longest line 22 (line 1 ends at 3 + 9 + 10); V is 10 wide, its advance 10.
    EXPECT_FLOAT_EQ(label->getContentSize().width, 22.0f);
    EXPECT_FLOAT_EQ(label->getContentSize().height, 40.0f);

    // Both setters only change inputs here; the numbers are read after the next getContentSize. V
    // moves from 9 to 12, and two lines of 30 raise the top of the text from 40 to 60.
    label->setAdditionalKerning(3);
    EXPECT_FLOAT_EQ(label->getAdditionalKerning(), 3.0f);
    label->setLineHeight(30);
    label->getContentSize();
    EXPECT_FLOAT_EQ(x(label, 1), 12.0f) << "three more after A";
    EXPECT_FLOAT_EQ(y(label, 0), 60.0f - 2.0f);
    EXPECT_FLOAT_EQ(y(label, 3), 30.0f - 6.0f);
    EXPECT_FLOAT_EQ(label->getContentSize().height, 60.0f);
}

TEST_F(LabelBitmapFontTest, MaximumWidthWrapsBitmapText)
{
    // "A A A" is 11 + 5 + 11 + 5 + 11 pixels of advance.
    Label* label = Label::createWithBMFont(fntPath, "A A A", TextHAlignment::LEFT, 30);
    ASSERT_NE(label, nullptr);
    label->getContentSize();
    std::string current;
    StringUtils::UTF16ToUTF8(label->getCurrentUTF16String(), current);
    EXPECT_EQ(current, "A A\nA");
    EXPECT_EQ(label->getStringNumLines(), 2);
    EXPECT_FLOAT_EQ(label->getContentSize().height, 40.0f);
}

TEST_F(LabelBitmapFontTest, AbsurdSpacingLineHeightAndBoxesStayDefined)
{
    struct Case
    {
        float lineHeight;
        float kerning;
        unsigned int width;
        unsigned int height;
    };
    // Negative, zero, huge and tiny values, some with a box that is very small or very tall. They
    // aim at the places where a layout divides, converts a float to an integer or counts the lines
    // that fit.
    const Case cases[] = {
        {-5.0f, 0.0f, 0, 0},     {0.0f, 0.0f, 0, 50},     {1e30f, 0.0f, 0, 0},        {20.0f, 1e30f, 0, 0},
        {20.0f, -1e30f, 30, 0},  {20.0f, 0.0f, 1, 1},     {1e-30f, 0.0f, 0, 4000000}, {-1e30f, 1e30f, 7, 7},
    };
    for (const Case& c : cases) {
        Label* label = Label::createWithBMFont(fntPath, "AV aV\nA A\n\nV");
        ASSERT_NE(label, nullptr);
        label->setLineHeight(c.lineHeight);
        label->setAdditionalKerning(c.kerning);
        label->setDimensions(c.width, c.height);
        const Size size = label->getContentSize();
        // No exact layout is expected from such input, just bounds: no more records shown than the
        // string has characters, and a size that is a number.
        EXPECT_LE(label->getLettersShown(), static_cast<int>(label->getCurrentUTF16String().size()));
        EXPECT_FALSE(std::isnan(size.width));
        EXPECT_FALSE(std::isnan(size.height));
    }
}

TEST_F(LabelBitmapFontTest, KindsWithoutEffectsRefuseThem)
{
    Label* label = Label::createWithBMFont(fntPath, "Aa");
    ASSERT_NE(label, nullptr);
    // Glow is refused silently while outline and text colour raise an assertion message. The empty
    // check must therefore come before those two calls, which add messages.
    label->enableGlow(Color4B(0, 255, 0, 255));
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::NORMAL);
    EXPECT_TRUE(asserts().empty());
    label->enableOutline(Color4B(255, 0, 0, 255), 2);
    EXPECT_TRUE(asserted("Only supported system font and TTF!"));
    label->setTextColor(Color4B(255, 0, 0, 255));
    EXPECT_TRUE(asserted("Only supported system font and ttf!"));
}

TEST_F(LabelBitmapFontTest, LettersComeFromThePagePicture)
{
    Label* label = Label::createWithBMFont(fntPath, "A中");
    ASSERT_NE(label, nullptr);
    // With the anchor at the bottom left, a point of the label's space is on screen at the same
    // point plus 50, which the pixel sums below rely on.
    label->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    label->setPosition(Vec2(50, 50));
    scene->addChild(label);
    drawFrame();
    // Each glyph cell is a solid colour of the picture, drawn where the letter's cell is.
    const auto& info = label->getLettersInfo();
    for (int i : {0, 1}) {
        // The two letters are glyphs 0 and 4 of the fixture font, and that number picks the colour
        // their cells were painted with.
        const Bytes colour = fixtureGlyphColour(i == 0 ? 0 : 4);
        // The record holds the top left corner, so the centre is half a width to the right and
        // half a height down. Sampling there keeps clear of the cell's edges.
        const int px = 50 + static_cast<int>(info[i].position.x + info[i].contentSize.width / 2);
        const int py = 50 + static_cast<int>(info[i].position.y - info[i].contentSize.height / 2);
        const Pixel p = at(px, py);
        EXPECT_NEAR(p[0], colour[0], 1) << i;
        EXPECT_NEAR(p[1], colour[1], 1) << i;
        EXPECT_NEAR(p[2], colour[2], 1) << i;
    }

    // A letter sprite can be moved off its place.
    Sprite* zhong = label->getLetter(1);
    ASSERT_NE(zhong, nullptr);
    // Asking twice gives the same sprite, so a change made through it, such as hiding it, stays
    // with the letter.
    EXPECT_EQ(label->getLetter(1), zhong);
    zhong->setVisible(false);
    drawFrame();
    const int px = 50 + static_cast<int>(info[1].position.x + info[1].contentSize.width / 2);
    const int py = 50 + static_cast<int>(info[1].position.y - info[1].contentSize.height / 2);
    // The frame is opaque black where nothing is drawn, so alpha stays 255 and the red channel
    // tells whether the letter is gone.
    EXPECT_EQ(at(px, py)[3], 255);
    EXPECT_EQ(at(px, py)[0], 0) << "a hidden letter is not drawn";
}

TEST_F(LabelBitmapFontTest, CharacterMapsFromTextureFileAndPropertyList)
{
    const std::string grid = writeGrid("grid.png");
    Texture2D* texture = director->getTextureCache()->addImage(grid);
    ASSERT_NE(texture, nullptr);

    Label* fromTexture = Label::createWithCharMap(texture, 16, 16, 32);
    Label* fromFile = Label::createWithCharMap(grid, 16, 16, 32);
    const std::string plist = dir + "/grid.plist";
    // The property list names the picture without a folder, so it loads only if the name is
    // resolved against the list's own folder, where writeGrid put the file.
    const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                             "<key>version</key><integer>1</integer>\n"
                             "<key>textureFilename</key><string>grid.png</string>\n"
                             "<key>itemWidth</key><integer>16</integer>\n"
                             "<key>itemHeight</key><integer>16</integer>\n"
                             "<key>firstChar</key><integer>32</integer>\n</dict>\n</plist>\n";
    ASSERT_TRUE(writeFileBytes(plist, Bytes(body.begin(), body.end())));
    Label* fromPlist = Label::createWithCharMap(plist);

    // All three ways of creating the map must give the same layout: two cells of 16 make a width
    // of 32, and one line is one cell high.
    for (Label* label : {fromTexture, fromFile, fromPlist}) {
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getLabelType(), Label::LabelType::CHARMAP);
        label->setString("10");
        label->getContentSize();
        EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 2);
        EXPECT_FLOAT_EQ(x(label, 0), 0.0f);
        EXPECT_FLOAT_EQ(x(label, 1), 16.0f);
        EXPECT_FLOAT_EQ(label->getContentSize().width, 32.0f);
        EXPECT_FLOAT_EQ(label->getContentSize().height, 16.0f);
        // '1' is code 49: cell 17 of the grid, row 1, column 1.
        const auto& one = label->getLettersInfo()[0].def;
        EXPECT_FLOAT_EQ(one.U, 16.0f);
        EXPECT_FLOAT_EQ(one.V, 16.0f);
    }

    EXPECT_EQ(Label::createWithCharMap(dir + "/missing.png", 16, 16, 32), nullptr);
    EXPECT_EQ(Label::createWithCharMap(dir + "/missing.plist"), nullptr);
    EXPECT_EQ(Label::createWithCharMap(static_cast<Texture2D*>(nullptr), 16, 16, 32), nullptr);
}

// Real files of other people's tools sit in the shared folder beside the repository; the
// environment may point elsewhere.
std::string realWorldFonts()
{
    // The variable is read when the test runs; the macro of the same name is the path built in,
    // used when the variable is not set.
    const char* shared = std::getenv("LYRA_SHARED_DIR");
    return std::string(shared ? shared : LYRA_SHARED_DIR) + "/realworld/bmfont";
}

TEST_F(LabelBitmapFontTest, FilesOfTheBitmapFontToolLoad)
{
    // The older text form: CRLF line ends and the page name without quotes.
    std::string older;
    for (char ch : bmfontText(sampleFixtureFont())) {
        if (ch == '\n') {
            older += '\r';
        }
        older += ch;
    }
    const std::string quoted = "file=\"page.png\"";
    const size_t at = older.find(quoted);
    // If the fixture's descriptor stops quoting its page name, this fails instead of the test
    // quietly loading the newer form twice.
    ASSERT_NE(at, std::string::npos);
    older.replace(at, quoted.size(), "file=page.png");
    const std::string olderPath = dir + "/older.fnt";
    ASSERT_TRUE(writeFileBytes(olderPath, Bytes(older.begin(), older.end())));
    Label* label = Label::createWithBMFont(olderPath, "AV\naV");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::BMFONT);
    label->getContentSize();
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 4);
    EXPECT_FLOAT_EQ(x(label, 1), 9.0f);
    EXPECT_FLOAT_EQ(label->getContentSize().width, 22.0f);

    struct Case
    {
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {"simple.fnt", "abc xyz"},
        {"simple-bin.fnt", "hello world"},
        {"trebuchet-ms-limited.fnt", "Hello, 123!"},
    };
    struct stat st;
    // The checks above need no outside files and have already run; without the shared folder the
    // rest is reported as skipped, not failed.
    if (stat(realWorldFonts().c_str(), &st) != 0) {
        GTEST_SKIP() << "no " << realWorldFonts();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Label* real = Label::createWithBMFont(realWorldFonts() + "/" + c.file, c.text);
        ASSERT_NE(real, nullptr);
        const Size size = real->getContentSize();
        EXPECT_GT(size.width, 0.0f);
        EXPECT_GT(size.height, 0.0f);
        const std::string text = c.text;
        ASSERT_EQ(real->getLettersShown(), static_cast<int>(text.size()));
        ssize_t valid = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            // A font may or may not define the space, so a letter without a definition is accepted
            // there alone. Quads are then compared with the definitions found, not with the text's
            // length.
            const bool found = real->getLettersInfo()[i].def.validDefinition;
            EXPECT_TRUE(found || text[i] == ' ') << "letter " << text[i];
            valid += found ? 1 : 0;
        }
        EXPECT_EQ(real->getTextureAtlas()->getTotalQuads(), valid);
    }
}

TEST_F(LabelBitmapFontTest, SwitchingKindsReplacesTheAtlas)
{
    Label* label = Label::createWithTTF("Aa", dejaVuPath(), 20);
    ASSERT_NE(label, nullptr);
    label->getContentSize();
    FontAtlas* ttf = label->getFontAtlas();
    EXPECT_EQ(ttf->getReferenceCount(), 1u);
    // An extra reference keeps the atlas alive across the switch, so its count can still be read.
    // It goes from 2 to 1 when the label lets go, and the last one is released below.
    ttf->retain();
    ASSERT_TRUE(label->setBMFontFilePath(fntPath));
    EXPECT_EQ(ttf->getReferenceCount(), 1u) << "the TrueType atlas was given back";
    ttf->release();
    EXPECT_EQ(label->getLabelType(), Label::LabelType::BMFONT);
    label->getContentSize();
    // A advances 11 and a has an x offset of 1; this pair has no kerning.
    EXPECT_FLOAT_EQ(x(label, 1), 11.0f + 1.0f);

    // A failed load does not keep the old font: the label loses its atlas and falls back to a
    // system font with default name, size and colour. It must remain usable, which the new string
    // shows.
    EXPECT_FALSE(label->setBMFontFilePath(dir + "/missing.fnt"));
    EXPECT_EQ(label->getFontAtlas(), nullptr);
    EXPECT_EQ(label->getSystemFontName(), "Helvetica");
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 12.0f);
    EXPECT_EQ(label->getTextColor(), Color4B::WHITE);
    label->setString("back to platform text");
    EXPECT_GT(label->getContentSize().width, 0.0f);
    EXPECT_NE(label->getTextSprite(), nullptr);
}

} // namespace
} // namespace lyra::test
