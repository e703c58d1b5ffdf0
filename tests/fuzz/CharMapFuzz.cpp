// Character-map property lists from untrusted bytes: the input is written as the list, beside
// a 48 × 32 picture "cells.png" the lists may name, and loaded through the atlas cache on a
// small headless view, then given back.
//
// What must hold: a list gives an atlas or null, and an atlas has one page, a line height
// equal to its cell height, and every letter a cell starting inside that page; after the
// release the cache holds nothing.
#include "FuzzSupport.h"
#include "FuzzStage.h"

#include "2d/text/FontAtlas.h"
#include "2d/text/FontAtlasCache.h"
#include "2d/text/FontCharMap.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/Image.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace lyra;

namespace {

constexpr int kPictureWidth = 48;
constexpr int kPictureHeight = 32;

struct AtlasTable : FontAtlasCache
{
    static size_t size() { return _atlasMap.size(); }
};

// The director on a small headless view, and the picture, made once per process.
void stage()
{
    static bool ready = [] {
        fuzz::headlessStage(32, 32, 1);

        std::vector<unsigned char> rgba(kPictureWidth * kPictureHeight * 4, 255);
        Image picture;
        FUZZ_CHECK(picture.initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), kPictureWidth,
                                           kPictureHeight, 8));
        FUZZ_CHECK(picture.saveToFile(fuzz::scratchDirectory() + "cells.png", false));
        return true;
    }();
    (void)ready;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    stage();
    const std::string path = fuzz::scratchDirectory() + "map.plist";
    fuzz::writeFile(path, data, size);
    FileUtils::getInstance()->purgeCachedEntries();

    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(path);
    if (atlas) {
        FUZZ_CHECK(atlas->getTextures().size() == 1);
        Texture2D* page = atlas->getTexture(0);
        FUZZ_CHECK(page != nullptr);
        const Size content = page->getContentSize();
        FUZZ_CHECK(atlas->getCommonLineHeight() > 0.0f);
        for (unsigned int code = 0; code <= 0xFFFF; ++code) {
            FontLetterDefinition letter;
            if (atlas->getLetterDefinitionForChar(static_cast<unsigned short>(code), letter)) {
                FUZZ_CHECK(letter.validDefinition);
                FUZZ_CHECK(letter.U >= 0.0f && letter.U < content.width);
                FUZZ_CHECK(letter.V >= 0.0f && letter.V < content.height);
                FUZZ_CHECK(letter.height == atlas->getCommonLineHeight());
            }
        }
        FUZZ_CHECK(FontAtlasCache::getFontAtlasCharMap(path) == atlas);
        FUZZ_CHECK(FontAtlasCache::releaseFontAtlas(atlas));
        FUZZ_CHECK(FontAtlasCache::releaseFontAtlas(atlas));
    }
    FUZZ_CHECK(AtlasTable::size() == 0);
    PoolManager::getInstance()->getCurrentPool()->clear();
    Director::getInstance()->getTextureCache()->removeUnusedTextures();
    return 0;
}
