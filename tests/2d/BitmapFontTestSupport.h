// What the bitmap and character-map font tests share: the sprite tests' headless director
// (so the GPU's maximum texture size is known and pictures load), a scratch directory per
// test under "fonts" for descriptors and pages, and readers that list a configuration's
// tables in the order the file gave them.
#pragma once

#include "BMFontFixtures.h"
#include "SpriteTestSupport.h"

#include "2d/text/BMFontConfiguration.h"
#include "2d/text/FontAtlas.h"
#include "2d/text/FontAtlasCache.h"
#include "2d/text/FontFNT.h"
#include "2d/text/FontLetterDefinition.h"
#include "platform/GLTestSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace lyra::test {

class BitmapFontTest : public SpriteDirectorTest
{
protected:
    void SetUp() override
    {
        SpriteDirectorTest::SetUp();
        // One directory per test: ctest runs the cases of this executable side by side in one
        // work directory, and they write files of the same names.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        fonts = dir + "/fonts";
        mkdir(fonts.c_str(), 0755);
        fonts += std::string("/") + test->test_suite_name() + "." + test->name();
        mkdir(fonts.c_str(), 0755);
        purgeCaches();
    }

    void TearDown() override
    {
        purgeCaches();
        // Every test gives its atlases back: a leftover would leak into the next test.
        EXPECT_TRUE(table().empty());
        if (director) {
            director->setContentScaleFactor(1.0f);
        }
        SpriteDirectorTest::TearDown();
    }

    static void purgeCaches() { FontFNT::purgeCachedData(); }

    // The atlas cache's table.
    struct Table : FontAtlasCache
    {
        static const std::unordered_map<std::string, FontAtlas*>& get() { return _atlasMap; }
    };
    static const std::unordered_map<std::string, FontAtlas*>& table() { return Table::get(); }

    static FontLetterDefinition letter(FontAtlas* atlas, unsigned short code)
    {
        FontLetterDefinition out;
        EXPECT_TRUE(atlas->getLetterDefinitionForChar(code, out)) << "letter " << code;
        return out;
    }

    // The view's pixel at (x, y), y up from the bottom row.
    Pixel viewPixel(int x, int y)
    {
        const std::vector<uint8_t> pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        return pixelAt(pixels, kWidth, x, kHeight - 1 - y);
    }

    // The assertions raised since the last clearAsserts.
    std::vector<std::string> asserts() const
    {
        const auto& all = SpriteDirectorTest::asserts();
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(_assertMark, all.size())),
                                        all.end());
    }
    void clearAsserts() { _assertMark = SpriteDirectorTest::asserts().size(); }

    std::string writeText(const std::string& name, const std::string& text)
    {
        return writeBytes(name, Bytes(text.begin(), text.end()));
    }

    std::string writeBytes(const std::string& name, const Bytes& bytes)
    {
        const std::string path = fonts + "/" + name;
        EXPECT_TRUE(writeFileBytes(path, bytes));
        return path;
    }

    // The sample font as text.fnt and binary.fnt beside its page picture page.png.
    void writeSampleFont(const FixtureFont& font = sampleFixtureFont())
    {
        textFile = writeText("text.fnt", bmfontText(font));
        binaryFile = writeBytes("binary.fnt", bmfontBinary(font));
        writeBytes(font.page, bmfontPagePNG(font));
    }

    static std::vector<BMFontDef> definitions(const BMFontConfiguration* configuration)
    {
        std::vector<BMFontDef> out;
        for (auto* e = configuration->_fontDefDictionary; e;
             e = static_cast<BMFontConfiguration::FontDefHashElement*>(e->hh.next)) {
            out.push_back(e->fontDef);
        }
        return out;
    }

    static std::vector<std::pair<int, int>> kernings(const BMFontConfiguration* configuration)
    {
        std::vector<std::pair<int, int>> out;
        for (auto* e = configuration->_kerningDictionary; e;
             e = static_cast<BMFontConfiguration::KerningHashElement*>(e->hh.next)) {
            out.emplace_back(e->key, e->amount);
        }
        return out;
    }

    std::string fonts;
    std::string textFile;
    std::string binaryFile;

private:
    size_t _assertMark = 0;
};

} // namespace lyra::test
