// The nine-slice sprite: pieces cut from a file, an unrotated and a rotated sheet frame,
// drawn by the director into a headless RGBA8 view and read back; sizes, insets, colour and
// the rebuild's order of releases.
#include <gtest/gtest.h>

#include "2d/LayerTestSupport.h"
#include "base/FakeScriptEngine.h"
#include "common/ImageFixtures.h"
#include "platform/GLTestSupport.h"

#include "2d/Sprite.h"
#include "2d/SpriteBatchNode.h"
#include "2d/SpriteFrame.h"
#include "2d/SpriteFrameCache.h"
#include "base/Log.h"
#include "base/ScriptSupport.h"
#include "extensions/Scale9Sprite.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

using extension::Scale9Sprite;

constexpr int kViewW = 160;
constexpr int kViewH = 120;

// One colour per piece, in piece order (top-left ... bottom-right).
const std::array<Pixel, 9> kPieceColours = {{{255, 0, 0, 255},
                                             {0, 255, 0, 255},
                                             {0, 0, 255, 255},
                                             {255, 255, 0, 255},
                                             {255, 0, 255, 255},
                                             {0, 255, 255, 255},
                                             {128, 0, 0, 255},
                                             {0, 128, 0, 255},
                                             {0, 0, 128, 255}}};

// Insets in texture orientation: left, top, centre width, centre height.
struct Insets
{
    int l, t, cw, ch;
};

// The piece a pixel of a w × h picture (u right, v down) belongs to under the insets.
int pieceAt(int u, int v, const Insets& in)
{
    const int col = u < in.l ? 0 : (u < in.l + in.cw ? 1 : 2);
    const int row = v < in.t ? 0 : (v < in.t + in.ch ? 1 : 2);
    return row * 3 + col;
}

// A w × h picture whose pixels carry the colour of their piece, rows top down.
Bytes ninePatch(int w, int h, const Insets& in)
{
    Bytes rgba;
    for (int v = 0; v < h; ++v) {
        for (int u = 0; u < w; ++u) {
            const Pixel& c = kPieceColours[static_cast<size_t>(pieceAt(u, v, in))];
            rgba.insert(rgba.end(), c.begin(), c.end());
        }
    }
    return rgba;
}

// A sheet of sw × sh transparent pixels with the picture at (x, y); turned a quarter
// clockwise (a rotated frame) when asked: picture pixel (u, v) lands at (x + h − 1 − v, y + u).
Bytes sheetWith(int sw, int sh, const Bytes& picture, int w, int h, int x, int y, bool rotated)
{
    Bytes rgba(static_cast<size_t>(sw) * sh * 4, 0);
    for (int v = 0; v < h; ++v) {
        for (int u = 0; u < w; ++u) {
            const int tx = rotated ? x + h - 1 - v : x + u;
            const int ty = rotated ? y + u : y + v;
            for (int i = 0; i < 4; ++i) {
                rgba[(static_cast<size_t>(ty) * sw + tx) * 4 + i] = picture[(static_cast<size_t>(v) * w + u) * 4 + i];
            }
        }
    }
    return rgba;
}

// A node whose destructor runs a function: it reaches back into the sprite being rebuilt.
class ReenteringChild : public Node
{
public:
    static ReenteringChild* create(std::function<void()> onDestroy)
    {
        auto* node = new ReenteringChild();
        node->init();
        node->_onDestroy = std::move(onDestroy);
        node->autorelease();
        return node;
    }
    ~ReenteringChild() override
    {
        if (_onDestroy) {
            _onDestroy();
        }
    }

private:
    std::function<void()> _onDestroy;
};

class Scale9SpriteTest : public ClockedDirectorTest
{
protected:
    Scale9SpriteTest() : ClockedDirectorTest("scale9 tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_scriptLog));
        glview = startHeadlessScene(kViewW, kViewH, 1);
        ASSERT_NE(glview, nullptr);
        char cwd[4096];
        const std::string work = testWorkDir();
        dir = (work[0] == '/' ? work : std::string(getcwd(cwd, sizeof(cwd))) + "/" + work) + "/scale9";
        mkdir(dir.c_str(), 0755);
    }

    void TearDown() override
    {
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        ClockedDirectorTest::TearDown();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }

    const std::vector<std::string>& asserts() const { return _scriptLog.offeredAsserts; }

    std::string writePNG(const std::string& name, int w, int h, const Bytes& rgba)
    {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(writeFileBytes(path, makeRGBAPNG(w, h, rgba)));
        return path;
    }

    // A sheet property list (format 2) with one frame; its full path.
    std::string writeSheet(const std::string& name, const std::string& texture, const std::string& frame,
                           const std::string& rect, bool rotated, const std::string& size)
    {
        const std::string text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>frames</key><dict>"
            "<key>" + frame + "</key><dict><key>frame</key><string>" + rect + "</string>"
            "<key>offset</key><string>{0,0}</string><key>rotated</key>" + (rotated ? "<true/>" : "<false/>") +
            "<key>sourceSize</key><string>" + size + "</string></dict></dict>"
            "<key>metadata</key><dict><key>format</key><integer>2</integer>"
            "<key>textureFileName</key><string>" + texture + "</string></dict>\n</dict>\n</plist>\n";
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(writeFileBytes(path, Bytes(text.begin(), text.end())));
        return path;
    }

    // Shows the sprite alone, centred in the view, with nearest sampling so that every
    // pixel reads back as the colour of exactly one texel.
    void show(Scale9Sprite* sprite)
    {
        scene->removeAllChildren();
        sprite->getImageNode()->getTexture()->setAliasTexParameters();
        sprite->setPosition(Vec2(kViewW / 2.0f, kViewH / 2.0f));
        scene->addChild(sprite);
    }

    std::vector<uint8_t> drawFrame()
    {
        director->mainLoop();
        std::vector<uint8_t> pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        EXPECT_EQ(pixels.size(), size_t(kViewW) * kViewH * 4);
        return pixels;
    }

    // The pixel at (x, y) counted from the bottom left, as GL coordinates run.
    static Pixel at(const std::vector<uint8_t>& pixels, int x, int y)
    {
        return pixelAt(pixels, kViewW, x, kViewH - 1 - y);
    }

    GLView* glview = nullptr;
    std::string dir;

private:
    FakeScriptLog _scriptLog;
};

// How a case makes its sprite.
enum class Source { File, Frame, RotatedFrame };

TEST_F(Scale9SpriteTest, CornersKeepTheirSizeEdgesAndCentreStretchFromEverySource)
{
    struct Case
    {
        const char* what;
        Source source;
        int w, h;            // the picture
        Insets in;           // the pieces painted into it
        Rect capInsets;      // what the sprite is given (zero: thirds)
        int outW, outH;      // the preferred size
    };
    const Case cases[] = {
        {"30x30 file, default thirds, at 90x90", Source::File, 30, 30, {10, 10, 10, 10}, Rect::ZERO, 90, 90},
        {"30x30 frame, default thirds, at 90x90", Source::Frame, 30, 30, {10, 10, 10, 10}, Rect::ZERO, 90, 90},
        {"30x30 rotated frame, default thirds, at 90x90", Source::RotatedFrame, 30, 30, {10, 10, 10, 10},
         Rect::ZERO, 90, 90},
        {"40x30 file, uneven insets, at 100x70", Source::File, 40, 30, {6, 4, 20, 16}, Rect(6, 4, 20, 16), 100, 70},
        {"40x30 frame, uneven insets, at 100x70", Source::Frame, 40, 30, {6, 4, 20, 16}, Rect(6, 4, 20, 16), 100,
         70},
        {"40x30 rotated frame, uneven insets, at 100x70", Source::RotatedFrame, 40, 30, {6, 4, 20, 16},
         Rect(6, 4, 20, 16), 100, 70},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes picture = ninePatch(c.w, c.h, c.in);
        const std::string stem = "patch" + std::to_string(serial++);
        Scale9Sprite* sprite = nullptr;
        if (c.source == Source::File) {
            sprite = Scale9Sprite::create(c.capInsets, writePNG(stem + ".png", c.w, c.h, picture));
        } else {
            const bool rotated = c.source == Source::RotatedFrame;
            // The frame sits away from the sheet's origin so that the rectangle's origin counts.
            const int sheetW = 64, sheetH = 64, x = 5, y = 7;
            writePNG(stem + ".png", sheetW, sheetH, sheetWith(sheetW, sheetH, picture, c.w, c.h, x, y, rotated));
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(writeSheet(
                stem + ".plist", stem + ".png", stem, "{{" + std::to_string(x) + "," + std::to_string(y) + "},{" +
                                                          std::to_string(c.w) + "," + std::to_string(c.h) + "}}",
                rotated, "{" + std::to_string(c.w) + "," + std::to_string(c.h) + "}"));
            sprite = Scale9Sprite::createWithSpriteFrameName(stem, c.capInsets);
        }
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->isSpriteFrameRotated(), c.source == Source::RotatedFrame);
        EXPECT_TRUE(sprite->getOriginalSize().equals(Size(float(c.w), float(c.h))));
        sprite->setPreferredSize(Size(float(c.outW), float(c.outH)));
        show(sprite);
        const std::vector<uint8_t> pixels = drawFrame();

        // Column and row bounds of the pieces on the screen, bottom row first.
        const int x0 = (kViewW - c.outW) / 2;
        const int y0 = (kViewH - c.outH) / 2;
        const int r = c.w - c.in.l - c.in.cw;
        const int b = c.h - c.in.t - c.in.ch;
        const int cols[4] = {x0, x0 + c.in.l, x0 + c.outW - r, x0 + c.outW};
        const int rowsFromBottom[4] = {y0, y0 + b, y0 + c.outH - c.in.t, y0 + c.outH};
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                // Screen row 0 is the bottom one, piece row 0 the top one.
                const Pixel want = kPieceColours[static_cast<size_t>((2 - row) * 3 + col)];
                for (int x : {cols[col], cols[col + 1] - 1}) {
                    for (int y : {rowsFromBottom[row], rowsFromBottom[row + 1] - 1}) {
                        EXPECT_EQ(at(pixels, x, y), want) << "piece " << (2 - row) * 3 + col << " at " << x << ","
                                                          << y;
                    }
                }
            }
        }
        // Outside the sprite's box the view keeps its clear colour.
        const Pixel clear = {0, 0, 0, 255};
        EXPECT_EQ(at(pixels, x0 - 1, y0), clear);
        EXPECT_EQ(at(pixels, x0 + c.outW, y0 + c.outH - 1), clear);
        EXPECT_EQ(at(pixels, x0, y0 - 1), clear);
        EXPECT_EQ(at(pixels, x0, y0 + c.outH), clear);
    }
    EXPECT_TRUE(asserts().empty());
}

} // namespace
} // namespace lyra::test
