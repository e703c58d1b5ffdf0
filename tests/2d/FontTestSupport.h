// What the font tests share: the sprite tests' director on a headless GL view, the fonts
// the setup script installs, a window into the atlas cache's table, and a record of the
// page uploads (glTexSubImage2D calls) the atlases make.
#pragma once

#include "SpriteTestSupport.h"

#include "2d/text/FontAtlas.h"
#include "2d/text/FontAtlasCache.h"
#include "2d/text/FontFreeType.h"
#include "base/StringUtils.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace lyra::test {

// One glTexSubImage2D call: the rows it replaced.
struct PageUpload
{
    int xoffset;
    int yoffset;
    int width;
    int height;
};

// Filled while recording is on (TexUploadCounter.cpp defines the counted entry point).
std::vector<PageUpload>& pageUploads();
void setRecordPageUploads(bool on);

// The cache's table, read by the tests.
struct FontAtlasCacheTable : FontAtlasCache
{
    static const std::unordered_map<std::string, FontAtlas*>& table() { return _atlasMap; }
};

inline std::string dejaVuSansPath()
{
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

inline std::string wqyMicroHeiPath()
{
    return "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
}

inline bool fileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class FontTest : public SpriteDirectorTest
{
protected:
    void SetUp() override
    {
        SpriteDirectorTest::SetUp();
        ASSERT_TRUE(fileExists(dejaVuSansPath())) << "fonts-dejavu-core is missing (scripts/setup)";
        ASSERT_TRUE(fileExists(wqyMicroHeiPath())) << "fonts-wqy-microhei is missing (scripts/setup)";
        pageUploads().clear();
    }

    void TearDown() override
    {
        setRecordPageUploads(false);
        // Every test gives its atlases back: a leftover would leak into the next test.
        EXPECT_TRUE(FontAtlasCacheTable::table().empty());
        if (director) {
            director->setContentScaleFactor(1.0f);
        }
        SpriteDirectorTest::TearDown();
    }

    static std::u16string utf16(const std::string& utf8)
    {
        std::u16string out;
        EXPECT_TRUE(StringUtils::UTF8ToUTF16(utf8, out));
        return out;
    }
};

} // namespace lyra::test
