// Text from untrusted places (chat, names, server messages) laid out by labels: the first four
// bytes choose the box and the breaking rules, the rest is the text, UTF-8 or not. Each input
// is laid out by a character-map label (printable ASCII cells, everything else missing) and
// by a TrueType label (DejaVu Sans, no Chinese; clip margins on when asked), on a small
// headless view, and one frame is drawn.
//
// What must hold: layout ends; the letters shown never outnumber the current text's units and
// the quads never outnumber the letters shown; the content size is finite and not negative;
// every shown valid letter lies on a page of the atlas; after the labels go the cache holds
// nothing.
#include "FuzzSupport.h"
#include "FuzzStage.h"

#include "2d/text/FontAtlas.h"
#include "2d/text/FontAtlasCache.h"
#include "2d/text/Label.h"
#include "2d/Scene.h"
#include "2d/sprites/Sprite.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <sys/time.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace lyra;

namespace {

struct AtlasTable : FontAtlasCache
{
    static size_t size() { return _atlasMap.size(); }
};

Scene* g_scene = nullptr;
Texture2D* g_cells = nullptr;

void stage()
{
    static bool ready = [] {
        g_scene = fuzz::headlessStage(64, 64, 2);

        // 16 × 6 cells of 8 × 8 pixels: the codes 32 to 127.
        std::vector<unsigned char> rgba(128 * 48 * 4, 255);
        g_cells = new Texture2D();
        FUZZ_CHECK(g_cells->initWithData(rgba.data(), static_cast<ssize_t>(rgba.size()),
                                         Texture2D::PixelFormat::RGBA8888, 128, 48, Size(128, 48)));
        return true;
    }();
    (void)ready;
}

void check(Label* label)
{
    const Size size = label->getContentSize();
    FUZZ_CHECK(std::isfinite(size.width) && std::isfinite(size.height));
    FUZZ_CHECK(size.height >= 0.0f);
    const int shown = label->getLettersShown();
    FUZZ_CHECK(shown >= 0);
    FUZZ_CHECK(static_cast<size_t>(shown) <= label->getCurrentUTF16String().size());
    FUZZ_CHECK(static_cast<size_t>(shown) <= label->getLettersInfo().size());
    ssize_t quads = label->getTextureAtlas() ? label->getTextureAtlas()->getTotalQuads() : 0;
    for (Node* child : label->getChildren()) {
        if (auto* page = dynamic_cast<SpriteBatchNode*>(child)) {
            quads += page->getTextureAtlas() ? page->getTextureAtlas()->getTotalQuads() : 0;
        }
    }
    FUZZ_CHECK(quads <= shown);
    FontAtlas* atlas = label->getFontAtlas();
    FUZZ_CHECK(atlas != nullptr);
    for (int i = 0; i < shown; ++i) {
        const auto& letter = label->getLettersInfo()[static_cast<size_t>(i)];
        if (letter.def.validDefinition) {
            FUZZ_CHECK(atlas->getTexture(letter.def.textureID) != nullptr);
        }
    }
    // A letter sprite for every index asked: null or a child of a page.
    for (int i : {0, shown / 2, shown - 1, shown}) {
        if (Sprite* sprite = label->getLetter(i)) {
            FUZZ_CHECK(sprite->getParent() != nullptr);
        }
    }
}

void configure(Label* label, const uint8_t* data)
{
    const uint8_t flags = data[0];
    label->setLineBreakWithoutSpace((flags & 1) != 0);
    label->setAlignment(static_cast<TextHAlignment>((flags >> 1) % 3), static_cast<TextVAlignment>((flags >> 3) % 3));
    label->setClipMarginEnabled((flags & 0x20) != 0);
    const unsigned int width = static_cast<unsigned int>(data[1]) | (static_cast<unsigned int>(data[2] & 0x3) << 8);
    if (flags & 0x40) {
        label->setDimensions(width, data[3]);
    } else {
        label->setMaxLineWidth(width);
    }
    if (flags & 0x80) {
        label->setAdditionalKerning(static_cast<float>(static_cast<int8_t>(data[3])) / 4.0f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    stage();
    if (size < 4) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
    {
        Label* cells = Label::createWithCharMap(g_cells, 8, 8, 32);
        FUZZ_CHECK(cells != nullptr);
        configure(cells, data);
        cells->setString(text);
        check(cells);
        g_scene->addChild(cells);

        Label* ttf = Label::createWithTTF(text, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12);
        FUZZ_CHECK(ttf != nullptr);
        configure(ttf, data);
        check(ttf);
        g_scene->addChild(ttf);

        Director::getInstance()->mainLoop();
        cells->removeFromParent();
        ttf->removeFromParent();
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    FUZZ_CHECK(AtlasTable::size() == 0);
    return 0;
}
