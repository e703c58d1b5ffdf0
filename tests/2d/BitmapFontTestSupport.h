// What the bitmap and character-map font tests share: the sprite tests' headless director
// (so the GPU's maximum texture size is known and pictures load), a scratch directory
// "fonts" for descriptors and pages, and readers that list a configuration's tables in the
// order the file gave them.
#pragma once

#include "BMFontFixtures.h"
#include "SpriteTestSupport.h"

#include "2d/BMFontConfiguration.h"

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
        fonts = dir + "/fonts";
        mkdir(fonts.c_str(), 0755);
        purgeCaches();
    }

    void TearDown() override
    {
        purgeCaches();
        SpriteDirectorTest::TearDown();
    }

    static void purgeCaches() { detail::purgeFNTConfigurations(); }

    // The assertions raised since the last clearAsserts.
    std::vector<std::string> asserts() const
    {
        const auto& all = SpriteDirectorTest::asserts();
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(_assertMark, all.size())), all.end());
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
