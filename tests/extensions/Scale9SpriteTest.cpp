// The nine-slice sprite: pieces cut from a file, an unrotated and a rotated sheet frame,
// drawn by the director into a headless RGBA8 view and read back; sizes, insets, colour and
// the rebuild's order of releases.
#include <gtest/gtest.h>

#include "2d/LayerTestSupport.h"
#include "base/FakeScriptEngine.h"
#include "common/ImageFixtures.h"
#include "platform/GLTestSupport.h"

#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteBatchNode.h"
#include "2d/sprites/SpriteFrame.h"
#include "2d/sprites/SpriteFrameCache.h"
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

// Each picture is painted so that a colour names the piece it belongs to, which lets a pixel read
// from the screen tell which piece drew it. Pictures go from ninePatch, through sheetWith when a
// sheet is wanted, to disk, then into a Scale9Sprite that show() puts in the scene and drawFrame()
// renders. Some tests compare pixels, the others compare the size, position, scale and z-order of
// the pieces. Layout waits for a visit, so positions and scales can be checked only after a frame
// has run. The fixture owns the view, the scratch directory and the assert log, and the tests need
// SetUp to have filled them in.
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
    // The right and bottom borders are not stored: they are what the picture has left, so {6, 4,
    // 20, 16} in a 40 x 30 picture means 14 on the right and 10 at the bottom.
    int l, t, cw, ch;
};

// The piece a pixel of a w × h picture (u right, v down) belongs to under the insets.
int pieceAt(int u, int v, const Insets& in)
{
    // The bounds are half open, so a pixel on a border goes to the piece after it. With {10, 10,
    // 10, 10}, u = 9 is column 0, u = 10 and u = 19 are column 1, and u = 20 is column 2. A pixel
    // at (26, 3) under {6, 4, 20, 16} gives column 2, row 0, piece 2.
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
    // Zero bytes make the surroundings transparent, so a piece cut too wide or from the wrong
    // origin would not show its own colour. Nothing checks the bounds: the caller must leave room
    // for w x h at (x, y), or for h x w when the picture is rotated.
    Bytes rgba(static_cast<size_t>(sw) * sh * 4, 0);
    for (int v = 0; v < h; ++v) {
        for (int u = 0; u < w; ++u) {
            // For a 40 x 30 picture at (5, 7), rotated, the top-left pixel (0, 0) lands at (34, 7)
            // and the bottom-right pixel (39, 29) at (5, 46). The picture then covers 30 columns
            // and 40 rows of the sheet.
            const int tx = rotated ? x + h - 1 - v : x + u;
            const int ty = rotated ? y + u : y + v;
            for (int i = 0; i < 4; ++i) {
                rgba[(static_cast<size_t>(ty) * sw + tx) * 4 + i] =
                    picture[(static_cast<size_t>(v) * w + u) * 4 + i];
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
        // The caller gets no reference of its own. Once a parent has retained the node and the
        // pool has let go, the parent's release is what runs the destructor.
        node->autorelease();
        return node;
    }
    ~ReenteringChild() override
    {
        // This runs before the base class destructor, while the node is already being destroyed.
        // Whatever the function captured by pointer or reference must still be alive at that
        // moment.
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
        // The engine writes into _scriptLog through the pointer it is given, so it must be taken
        // out again before the fixture's members are destroyed. TearDown does that.
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_scriptLog));
        glview = startHeadlessScene(kViewW, kViewH, 1);
        // A fatal failure here leaves SetUp and keeps the test body from running, so the tests may
        // use glview without checking it.
        ASSERT_NE(glview, nullptr);
        char cwd[4096];
        const std::string work = testWorkDir();
        // A relative work directory is joined to the current one, which makes every path handed to
        // the sprite and the caches absolute.
        dir = (work[0] == '/' ? work : std::string(getcwd(cwd, sizeof(cwd))) + "/" + work) + "/scale9";
        // The result is ignored because the directory may be there from an earlier test. mkdir
        // makes only the last level, so the work directory itself must already exist.
        mkdir(dir.c_str(), 0755);
    }

    void TearDown() override
    {
        // The frame cache is a singleton that outlives the fixture. Without this, frames loaded by
        // one test could still be found by name in the next.
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        ClockedDirectorTest::TearDown();
        // The engine is unset last, so it is still in place while the base class tears the scene
        // down.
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
        // The strings go in as they are: rect in the form {{x,y},{w,h}}, size as {w,h}, and names
        // without characters that XML would need escaped. For a rotated frame w and h are still
        // those of the upright picture. The texture is named without a directory, so its picture
        // has to lie beside the list.
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                                 "version=\"1.0\">\n<dict>\n<key>frames</key><dict>"
                                 "<key>" +
                                 frame + "</key><dict><key>frame</key><string>" + rect +
                                 "</string>"
                                 "<key>offset</key><string>{0,0}</string><key>rotated</key>" +
                                 (rotated ? "<true/>" : "<false/>") + "<key>sourceSize</key><string>" + size +
                                 "</string></dict></dict>"
                                 "<key>metadata</key><dict><key>format</key><integer>2</integer>"
                                 "<key>textureFileName</key><string>" +
                                 texture + "</string></dict>\n</dict>\n</plist>\n";
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(writeFileBytes(path, Bytes(text.begin(), text.end())));
        return path;
    }

    // Shows the sprite alone, centred in the view, with nearest sampling so that every
    // pixel reads back as the colour of exactly one texel.
    void show(Scale9Sprite* sprite)
    {
        // This may drop the last reference to the sprite shown before. A test that wants to show a
        // sprite again after another one has to retain it.
        scene->removeAllChildren();
        // A sprite may have no image node, either because it was created empty or because a
        // rebuild failed. The sampling mode is set on the texture, so it holds for every sprite
        // that shares it.
        if (sprite->getImageNode() && sprite->getImageNode()->getTexture()) {
            sprite->getImageNode()->getTexture()->setAliasTexParameters();
        }
        // The sprite's anchor is its middle, so this centres the box: a 90 x 90 sprite covers x 35
        // to 124 and y 15 to 104.
        sprite->setPosition(Vec2(kViewW / 2.0f, kViewH / 2.0f));
        scene->addChild(sprite);
    }

    std::vector<uint8_t> drawFrame()
    {
        // The visit inside the loop is also what lays out the pieces and the loop empties the
        // autorelease pool, so some tests call this for its effect and ignore the pixels.
        director->mainLoop();
        std::vector<uint8_t> pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        EXPECT_EQ(pixels.size(), size_t(kViewW) * kViewH * 4);
        return pixels;
    }

    // The pixel at (x, y) counted from the bottom left, as GL coordinates run.
    static Pixel at(const std::vector<uint8_t>& pixels, int x, int y)
    {
        // The pixels are stored top row first, so y = 0 reads row 119 and y = 119 reads row 0.
        return pixelAt(pixels, kViewW, x, kViewH - 1 - y);
    }

    GLView* glview = nullptr;
    std::string dir;

private:
    FakeScriptLog _scriptLog;
};

// How a case makes its sprite.
enum class Source
{
    File,
    Frame,
    RotatedFrame
};

TEST_F(Scale9SpriteTest, CornersKeepTheirSizeEdgesAndCentreStretchFromEverySource)
{
    struct Case
    {
        const char* what;
        Source source;
        int w, h;       // the picture
        // Insets painted and insets given are separate because the zero rectangle must lead to the
        // same cut as the painted thirds.
        Insets in;      // the pieces painted into it
        Rect capInsets; // what the sprite is given (zero: thirds)
        int outW, outH; // the preferred size
    };
    // The 40 x 30 cases have four different borders: 6 left, 4 top, 14 right and 10 bottom. A
    // mix-up of sides, or of width and height in a rotated frame, therefore changes pixels that
    // the square 30 x 30 cases would leave the same.
    const Case cases[] = {
        {"30x30 file, default thirds, at 90x90", Source::File, 30, 30, {10, 10, 10, 10}, Rect::ZERO, 90, 90},
        {"30x30 frame, default thirds, at 90x90",
         Source::Frame,
         30,
         30,
         {10, 10, 10, 10},
         Rect::ZERO,
         90,
         90},
        {"30x30 rotated frame, default thirds, at 90x90",
         Source::RotatedFrame,
         30,
         30,
         {10, 10, 10, 10},
         Rect::ZERO,
         90,
         90},
        {"40x30 file, uneven insets, at 100x70",
         Source::File,
         40,
         30,
         {6, 4, 20, 16},
         Rect(6, 4, 20, 16),
         100,
         70},
        {"40x30 frame, uneven insets, at 100x70",
         Source::Frame,
         40,
         30,
         {6, 4, 20, 16},
         Rect(6, 4, 20, 16),
         100,
         70},
        {"40x30 rotated frame, uneven insets, at 100x70",
         Source::RotatedFrame,
         40,
         30,
         {6, 4, 20, 16},
         Rect(6, 4, 20, 16),
         100,
         70},
    };
    // Each case has its own file and frame name, so the texture and frame caches cannot answer
    // with the picture of an earlier case.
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
            // The sheet must be on disk before the list is loaded, since the list names it as its
            // texture. At (5, 7) the largest picture ends at column 44 upright and at row 46
            // rotated, inside the 64 x 64 sheet.
            writePNG(stem + ".png", sheetW, sheetH,
                     sheetWith(sheetW, sheetH, picture, c.w, c.h, x, y, rotated));
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(
                writeSheet(stem + ".plist", stem + ".png", stem,
                           "{{" + std::to_string(x) + "," + std::to_string(y) + "},{" + std::to_string(c.w) +
                               "," + std::to_string(c.h) + "}}",
                           rotated, "{" + std::to_string(c.w) + "," + std::to_string(c.h) + "}"));
            sprite = Scale9Sprite::createWithSpriteFrameName(stem, c.capInsets);
        }
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->isSpriteFrameRotated(), c.source == Source::RotatedFrame);
        // The size is that of the upright picture, so a rotated 40 x 30 frame reports 40 x 30
        // although it covers 30 x 40 in the sheet.
        EXPECT_TRUE(sprite->getOriginalSize().equals(Size(float(c.w), float(c.h))));
        sprite->setPreferredSize(Size(float(c.outW), float(c.outH)));
        show(sprite);
        const std::vector<uint8_t> pixels = drawFrame();

        // Column and row bounds of the pieces on the screen, bottom row first.
        const int x0 = (kViewW - c.outW) / 2;
        const int y0 = (kViewH - c.outH) / 2;
        const int r = c.w - c.in.l - c.in.cw;
        const int b = c.h - c.in.t - c.in.ch;
        // Only the middle span grows. For 40 x 30 at 100 x 70, x0 is 30 and y0 is 25, so the
        // columns start at 30, 36 and 116 and end before 130. The rows start at 25, 35 and 91 and
        // end before 95.
        const int cols[4] = {x0, x0 + c.in.l, x0 + c.outW - r, x0 + c.outW};
        const int rowsFromBottom[4] = {y0, y0 + b, y0 + c.outH - c.in.t, y0 + c.outH};
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                // Screen row 0 is the bottom one, piece row 0 the top one.
                const Pixel want = kPieceColours[static_cast<size_t>((2 - row) * 3 + col)];
                // The four corner pixels of each piece are enough to catch a border that is off by
                // one: with the columns above, the middle one is read at x = 36 and x = 115.
                for (int x : {cols[col], cols[col + 1] - 1}) {
                    for (int y : {rowsFromBottom[row], rowsFromBottom[row + 1] - 1}) {
                        EXPECT_EQ(at(pixels, x, y), want)
                            << "piece " << (2 - row) * 3 + col << " at " << x << "," << y;
                    }
                }
            }
        }
        // Outside the sprite's box the view keeps its clear colour.
        const Pixel clear = {0, 0, 0, 255};
        // One pixel beyond each of the four sides shows that the sprite does not spill over its
        // preferred size.
        EXPECT_EQ(at(pixels, x0 - 1, y0), clear);
        EXPECT_EQ(at(pixels, x0 + c.outW, y0 + c.outH - 1), clear);
        EXPECT_EQ(at(pixels, x0, y0 - 1), clear);
        EXPECT_EQ(at(pixels, x0, y0 + c.outH), clear);
    }
    EXPECT_TRUE(asserts().empty());
}

// A 30 x 30 picture painted in default thirds, as a file.
class Scale9SpriteBehaviourTest : public Scale9SpriteTest
{
protected:
    // Each call writes the same bytes to the same name, so tests may call it in a loop.
    std::string thirds() { return writePNG("thirds.png", 30, 30, ninePatch(30, 30, {10, 10, 10, 10})); }

    // The piece must exist: getPiece gives null for an index outside 0 to 8 and after a failed
    // rebuild.
    static Vec2 positionOf(Scale9Sprite* s, int piece) { return s->getPiece(piece)->getPosition(); }
};

TEST_F(Scale9SpriteBehaviourTest, ZeroInsetsTakeThirdsOfTheWholePicture)
{
    Scale9Sprite* s = Scale9Sprite::create(thirds());
    ASSERT_NE(s, nullptr);
    // Two values are kept apart: getCapInsets returns what was asked for, here zero, and
    // getInternalCapInsets the rectangle really used, here a third of 30 in each direction.
    EXPECT_TRUE(s->getInternalCapInsets().equals(Rect(10, 10, 10, 10)));
    EXPECT_TRUE(s->getSpriteRect().equals(Rect(0, 0, 30, 30)));
    EXPECT_TRUE(s->getCapInsets().equals(Rect::ZERO));
    EXPECT_TRUE(s->getOriginalSize().equals(Size(30, 30)));
    EXPECT_TRUE(s->getPreferredSize().equals(Size(30, 30)));
    EXPECT_TRUE(s->getContentSize().equals(Size(30, 30)));
    EXPECT_TRUE(s->getAnchorPoint().equals(Vec2(0.5f, 0.5f)));
    EXPECT_TRUE(s->isCascadeColorEnabled());
    EXPECT_TRUE(s->isCascadeOpacityEnabled());

    // The pieces come first by their z-orders, the image node last; every piece shares its
    // texture and the image node holds none of them.
    const int z[9] = {0, -1, 0, -1, -2, -1, 0, -1, 0};
    for (int i = 0; i < 9; ++i) {
        ASSERT_NE(s->getPiece(i), nullptr);
        EXPECT_EQ(s->getPiece(i)->getParent(), s);
        EXPECT_EQ(s->getPiece(i)->getLocalZOrder(), z[i]) << "piece " << i;
        EXPECT_EQ(s->getPiece(i)->getTexture(), s->getImageNode()->getTexture());
        EXPECT_TRUE(s->getPiece(i)->getContentSize().equals(Size(10, 10)));
    }
    EXPECT_EQ(s->getPiece(9), nullptr);
    EXPECT_EQ(s->getPiece(-1), nullptr);
    // Nine pieces and the image node. The tests that rebuild look for the same ten, which shows
    // that old pieces are not left behind.
    EXPECT_EQ(s->getChildrenCount(), 10);
    EXPECT_EQ(s->getImageNode()->getParent(), s);
    EXPECT_EQ(s->getImageNode()->getChildrenCount(), 0);
}

TEST_F(Scale9SpriteBehaviourTest, PiecesAreLaidOutOnceAtTheNextVisit)
{
    struct Case
    {
        Size size;
        float hScale, vScale;
        Vec2 bottomRight, topLeft, topRight;
    };
    // The middle takes what the caps leave: (90 - 10 - 10) / 10 gives a scale of 7 and (60 - 10 -
    // 10) / 10 gives 4. At 15 x 12 the remainder is negative and the scale stops at 0, while the
    // right column stays at x = 10 and the top row at y = 10, next to the fixed bottom-left cap.
    const Case cases[] = {
        {Size(90, 60), 7.0f, 4.0f, Vec2(80, 0), Vec2(0, 50), Vec2(80, 50)},
        // Smaller than both caps: the centre and the edges collapse, the corners overlap.
        {Size(15, 12), 0.0f, 0.0f, Vec2(10, 0), Vec2(0, 10), Vec2(10, 10)},
        {Size(30, 30), 1.0f, 1.0f, Vec2(20, 0), Vec2(0, 20), Vec2(20, 20)},
    };
    for (const Case& c : cases) {
        Scale9Sprite* s = Scale9Sprite::create(thirds());
        ASSERT_NE(s, nullptr);
        show(s);
        // This size is replaced before any visit. If it were used, the centre's scale would be
        // (500 - 20) / 10 = 48.
        s->setContentSize(Size(500, 500));
        s->setContentSize(c.size);
        // Nothing moves before the visit.
        EXPECT_FLOAT_EQ(s->getPiece(4)->getScaleX(), 1.0f);
        drawFrame();
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
        EXPECT_FLOAT_EQ(s->getPiece(4)->getScaleX(), c.hScale);
        EXPECT_FLOAT_EQ(s->getPiece(4)->getScaleY(), c.vScale);
        EXPECT_FLOAT_EQ(s->getPiece(1)->getScaleX(), c.hScale);
        EXPECT_FLOAT_EQ(s->getPiece(7)->getScaleX(), c.hScale);
        EXPECT_FLOAT_EQ(s->getPiece(3)->getScaleY(), c.vScale);
        EXPECT_FLOAT_EQ(s->getPiece(5)->getScaleY(), c.vScale);
        EXPECT_TRUE(positionOf(s, 6).equals(Vec2(0, 0)));
        EXPECT_TRUE(positionOf(s, 8).equals(c.bottomRight));
        EXPECT_TRUE(positionOf(s, 0).equals(c.topLeft));
        EXPECT_TRUE(positionOf(s, 2).equals(c.topRight));
        // The centre starts where the bottom-left cap ends, so its position is the same for every
        // size.
        EXPECT_TRUE(positionOf(s, 4).equals(Vec2(10, 10)));
        EXPECT_TRUE(positionOf(s, 3).equals(Vec2(0, 10)));
        EXPECT_TRUE(positionOf(s, 5).equals(Vec2(c.bottomRight.x, 10)));
        EXPECT_TRUE(positionOf(s, 7).equals(Vec2(10, 0)));
        EXPECT_TRUE(positionOf(s, 1).equals(Vec2(10, c.topLeft.y)));
        for (int i = 0; i < 9; ++i) {
            // With anchors at the lower left, the positions checked above are the lower-left
            // corners of the pieces.
            EXPECT_TRUE(s->getPiece(i)->getAnchorPoint().equals(Vec2(0, 0)));
        }
    }
}

TEST_F(Scale9SpriteBehaviourTest, InsetsRebuildTheGridAndKeepTheContentSize)
{
    Scale9Sprite* s = Scale9Sprite::create(thirds());
    ASSERT_NE(s, nullptr);
    s->setPreferredSize(Size(90, 90));
    EXPECT_TRUE(s->getPreferredSize().equals(Size(90, 90)));
    // The rebuild keeps the content size but puts the preferred size back to that of the picture.
    // Piece 8 gets the rest: 30 - 4 - 20 = 6 wide and 30 - 5 - 10 = 15 high.
    s->setCapInsets(Rect(4, 5, 20, 10));
    EXPECT_TRUE(s->getContentSize().equals(Size(90, 90)));
    EXPECT_TRUE(s->getPreferredSize().equals(Size(30, 30)));
    EXPECT_TRUE(s->getCapInsets().equals(Rect(4, 5, 20, 10)));
    EXPECT_TRUE(s->getPiece(0)->getContentSize().equals(Size(4, 5)));
    EXPECT_TRUE(s->getPiece(8)->getContentSize().equals(Size(6, 15)));

    // Edge insets: distances from each side, all zero back to thirds.
    s->setInsetLeft(3);
    // An edge inset replaces the rectangle set before rather than adjusting it. With only the left
    // one set, the centre runs to the other three sides: 30 - 3 = 27 wide and the full 30 high.
    EXPECT_TRUE(s->getCapInsets().equals(Rect(3, 0, 27, 30)));
    s->setInsetRight(7);
    s->setInsetTop(2);
    s->setInsetBottom(8);
    // The width is 30 - 3 - 7 = 20 and the height 30 - 2 - 8 = 20.
    EXPECT_TRUE(s->getCapInsets().equals(Rect(3, 2, 20, 20)));
    EXPECT_FLOAT_EQ(s->getInsetLeft(), 3);
    EXPECT_FLOAT_EQ(s->getInsetTop(), 2);
    EXPECT_FLOAT_EQ(s->getInsetRight(), 7);
    EXPECT_FLOAT_EQ(s->getInsetBottom(), 8);
    s->setInsetLeft(0);
    s->setInsetRight(0);
    s->setInsetTop(0);
    s->setInsetBottom(0);
    // Four zero edges do not mean a centre as large as the picture: the insets go back to the zero
    // rectangle, which stands for thirds.
    EXPECT_TRUE(s->getCapInsets().equals(Rect::ZERO));
    EXPECT_TRUE(s->getInternalCapInsets().equals(Rect(10, 10, 10, 10)));
    EXPECT_TRUE(s->getContentSize().equals(Size(90, 90)));
}

TEST_F(Scale9SpriteBehaviourTest, InsetsOutsideThePictureAreCutToIt)
{
    struct Case
    {
        Rect given, used;
    };
    // The origin is first moved into the 30 x 30 picture, then the size is limited to what is
    // left. An x of -5 becomes 0 and the width stays 10, an origin of 40 becomes 30 with no room
    // left, and a width of -4 becomes 0.
    const Case cases[] = {
        {Rect(20, 20, 30, 30), Rect(20, 20, 10, 10)},
        {Rect(-5, 10, 10, 10), Rect(0, 10, 10, 10)},
        {Rect(40, 40, 5, 5), Rect(30, 30, 0, 0)},
        {Rect(10, 10, -4, 50), Rect(10, 10, 0, 20)},
    };
    for (const Case& c : cases) {
        Scale9Sprite* s = Scale9Sprite::create(thirds(), Rect::ZERO, c.given);
        ASSERT_NE(s, nullptr);
        // The request is reported back uncut, and only the internal rectangle is limited.
        EXPECT_TRUE(s->getCapInsets().equals(c.given));
        EXPECT_TRUE(s->getInternalCapInsets().equals(c.used))
            << c.used.origin.x << "," << c.used.origin.y << " " << c.used.size.width << "x"
            << c.used.size.height;
        for (int i = 0; i < 9; ++i) {
            EXPECT_GE(s->getPiece(i)->getContentSize().width, 0) << "piece " << i;
            EXPECT_GE(s->getPiece(i)->getContentSize().height, 0) << "piece " << i;
        }
        // A centre of no width or height stretches nothing, and the corners stay at the edges.
        s->setContentSize(Size(60, 50));
        show(s);
        drawFrame();
        const Size tl = s->getPiece(0)->getContentSize();
        const Size br = s->getPiece(8)->getContentSize();
        const Vec2 p = positionOf(s, 8);
        // The last two cases have a centre of width 0, and a scale worked out by dividing by it
        // would be infinite or not a number.
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        // The corner sits at the far edge unless the left cap reaches further. For Rect(10, 10,
        // -4, 50) the right cap is 20 wide, so x is max(60 - 20, 10) = 40.
        EXPECT_FLOAT_EQ(p.x, std::max(60.0f - br.width, tl.width));
        EXPECT_FLOAT_EQ(positionOf(s, 0).y,
                        std::max(50.0f - tl.height, s->getPiece(6)->getContentSize().height));
    }
}

TEST_F(Scale9SpriteBehaviourTest, ColourAndOpacityNeedAnImageAndSurviveRebuilds)
{
    Scale9Sprite* empty = Scale9Sprite::create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getImageNode(), nullptr);
    EXPECT_TRUE(empty->getContentSize().equals(Size::ZERO));
    EXPECT_EQ(empty->getChildrenCount(), 0);
    // Without an image node the three setters have no effect, and the getters below still give the
    // defaults.
    empty->setColor(Color3B(10, 20, 30));
    empty->setOpacity(40);
    empty->setOpacityModifyRGB(true);
    EXPECT_EQ(empty->getColor(), Color3B::WHITE);
    EXPECT_EQ(empty->getOpacity(), 255);
    EXPECT_FALSE(empty->isOpacityModifyRGB());

    SpriteFrame* frame = SpriteFrame::create(thirds(), Rect(0, 0, 30, 30));
    empty->setSpriteFrame(frame);
    ASSERT_NE(empty->getImageNode(), nullptr);
    EXPECT_TRUE(empty->getContentSize().equals(Size(30, 30)));
    empty->setColor(Color3B(10, 20, 30));
    empty->setOpacity(40);
    empty->setOpacityModifyRGB(true);
    EXPECT_TRUE(empty->isOpacityModifyRGB());
    // The rebuild makes new pieces, so the colour and opacity have to be passed on to them. The
    // loop below checks what each new piece displays, not just what the sprite reports.
    empty->setCapInsets(Rect(5, 5, 5, 5));
    EXPECT_EQ(empty->getColor(), Color3B(10, 20, 30));
    EXPECT_EQ(empty->getOpacity(), 40);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(empty->getPiece(i)->getDisplayedColor(), Color3B(10, 20, 30)) << "piece " << i;
        EXPECT_EQ(empty->getPiece(i)->getDisplayedOpacity(), 40) << "piece " << i;
    }
}

TEST_F(Scale9SpriteBehaviourTest, ANewFrameResetsTheSizeAndTheEdgeInsets)
{
    Scale9Sprite* s = Scale9Sprite::create(thirds());
    ASSERT_NE(s, nullptr);
    s->setInsetLeft(4);
    s->setInsetTop(6);
    s->setPreferredSize(Size(80, 70));
    const std::string other = writePNG("other.png", 24, 12, ninePatch(24, 12, {8, 4, 8, 4}));
    // A new frame starts over, unlike new insets, which keep the content size. The 80 x 70 size
    // and the edge insets 4 and 6 belonged to the old picture, and thirds of 24 x 12 give 8 x 4.
    s->setSpriteFrame(SpriteFrame::create(other, Rect(0, 0, 24, 12)));
    EXPECT_TRUE(s->getContentSize().equals(Size(24, 12)));
    EXPECT_TRUE(s->getOriginalSize().equals(Size(24, 12)));
    EXPECT_TRUE(s->getCapInsets().equals(Rect::ZERO));
    EXPECT_TRUE(s->getInternalCapInsets().equals(Rect(8, 4, 8, 4)));
    EXPECT_FLOAT_EQ(s->getInsetLeft(), 0);
    EXPECT_FLOAT_EQ(s->getInsetTop(), 0);
    EXPECT_EQ(s->getChildrenCount(), 10);
}

TEST_F(Scale9SpriteBehaviourTest, FailuresGiveNullWithTheirMessages)
{
    std::vector<std::string> lines;
    // The sink holds a reference to the local vector, so it must be unset before the test returns.
    // Only non-fatal checks stand between here and there, since a fatal one would leave early with
    // the sink still set.
    setLogSink([&lines](const char* line) { lines.emplace_back(line); });
    EXPECT_EQ(Scale9Sprite::create(dir + "/missing.png"), nullptr);
    EXPECT_EQ(Scale9Sprite::create(Rect(1, 1, 1, 1), dir + "/missing.png"), nullptr);
    EXPECT_EQ(Scale9Sprite::createWithSpriteFrameName("no such frame", Rect(1, 1, 1, 1)), nullptr);
    bool logged = false;
    for (const std::string& line : lines) {
        logged = logged || line.find("Could not allocate Scale9Sprite()") != std::string::npos;
    }
    // The message is expected only from the one-argument call by frame name below, so the four
    // failures so far must not have logged it.
    EXPECT_FALSE(logged);
    EXPECT_EQ(Scale9Sprite::createWithSpriteFrameName("no such frame"), nullptr);
    for (const std::string& line : lines) {
        logged = logged || line.find("Could not allocate Scale9Sprite()") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(Scale9Sprite::createWithSpriteFrame(nullptr), nullptr);
    EXPECT_EQ(Scale9Sprite::createWithSpriteFrame(nullptr, Rect(1, 1, 1, 1)), nullptr);
    setLogSink(nullptr);
    const std::vector<std::string> want = {
        "LYSpriteFrame must be non-nullptr", "LYSpriteFrame must be non-nullptr",
        "Invalid spriteFrame for sprite", "Invalid spriteFrame for sprite"};
    // Comparing the whole list checks the number and order of the asserts as well as their text.
    EXPECT_EQ(asserts(), want);

    // A rebuild without an image node leaves no pieces.
    Scale9Sprite* s = Scale9Sprite::create(thirds());
    ASSERT_NE(s, nullptr);
    // A failed rebuild does not keep the old grid: all ten children go and the call returns false.
    EXPECT_FALSE(s->updateWithBatchNode(nullptr, Rect::ZERO, false, Rect::ZERO));
    EXPECT_EQ(s->getChildrenCount(), 0);
    EXPECT_EQ(s->getPiece(4), nullptr);
    EXPECT_EQ(s->getImageNode(), nullptr);
    // An emptied sprite must still get through a visit and a draw.
    show(s);
    drawFrame();
}

TEST_F(Scale9SpriteBehaviourTest, ChildrenReleasedByARebuildMayReachBackIntoTheSprite)
{
    Scale9Sprite* s = Scale9Sprite::create(thirds());
    ASSERT_NE(s, nullptr);
    // The sprite is not in the scene when the next frame empties the pool, so it needs this
    // reference to live until show() adds it.
    s->retain();
    int calls = 0;
    // While the rebuild takes the old pieces out, this child's destructor looks at them and
    // changes the sprite.
    s->addChild(ReenteringChild::create([s, &calls]() {
        ++calls;
        for (int i = 0; i < 9; ++i) {
            // The child is destroyed in the middle of the rebuild, when a piece may already be
            // gone. getPiece has to answer with a live piece or null, never with a released one.
            if (Sprite* piece = s->getPiece(i)) {
                EXPECT_GE(piece->getContentSize().width, 0);
            }
        }
        s->setContentSize(Size(70, 70));
        s->setColor(Color3B(1, 2, 3));
    }));
    // The frame empties the pool, so that the sprite holds the child's only reference.
    drawFrame();
    // Taking out the old children drops the last reference to the added child, and its destructor
    // calls back into the sprite from inside this call.
    s->setCapInsets(Rect(2, 2, 20, 20));
    EXPECT_EQ(calls, 1);
    // The extra child is gone and the grid is whole again, in spite of the size and colour changes
    // made halfway through the rebuild.
    EXPECT_EQ(s->getChildrenCount(), 10);
    EXPECT_TRUE(s->getPiece(4)->getContentSize().equals(Size(20, 20)));
    show(s);
    drawFrame();
    s->release();
}

TEST_F(Scale9SpriteTest, AResizedCopyOfARotatedFrameDrawsLikeOneMadeDirectly)
{
    const Insets painted = {6, 4, 20, 16};
    const Bytes picture = ninePatch(40, 30, painted);
    writePNG("rot.png", 64, 64, sheetWith(64, 64, picture, 40, 30, 3, 9, true));
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(
        writeSheet("rot.plist", "rot.png", "rot", "{{3,9},{40,30}}", true, "{40,30}"));

    Scale9Sprite* direct = Scale9Sprite::createWithSpriteFrameName("rot", Rect(6, 4, 20, 16));
    ASSERT_NE(direct, nullptr);
    // Kept past the frames in which it is off the stage.
    direct->retain();
    direct->setPreferredSize(Size(100, 70));
    show(direct);
    const std::vector<uint8_t> want = drawFrame();

    Scale9Sprite* source = Scale9Sprite::createWithSpriteFrameName("rot");
    ASSERT_NE(source, nullptr);
    // The source was cut in thirds, so the copy has to make its own pieces from the new insets
    // while it shares the image node.
    Scale9Sprite* copy = source->resizableSpriteWithCapInsets(Rect(6, 4, 20, 16));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getImageNode(), source->getImageNode());
    // The shared texture holds the picture turned, so the copy needs this flag to cut its pieces
    // the right way round.
    EXPECT_TRUE(copy->isSpriteFrameRotated());
    copy->setPreferredSize(Size(100, 70));
    show(copy);
    // All 160 x 120 pixels are compared, so a stray pixel outside the sprite's box would fail the
    // test too.
    EXPECT_TRUE(drawFrame() == want) << "the copy draws other pixels";
    EXPECT_TRUE(asserts().empty());

    // Turned as a node, the frame still shows its pieces in place: the top-left corner of a
    // sprite turned by 180 degrees sits at the bottom right of the screen.
    direct->setRotation(180);
    show(direct);
    const std::vector<uint8_t> turned = drawFrame();
    const int x1 = (kViewW + 100) / 2 - 1, y0 = (kViewH - 70) / 2;
    // The box covers x 30 to 129 from y = 25 up. The 6 x 4 top-left piece, turned by 180 degrees,
    // fills x 124 to 129 and y 25 to 28, so the first two checks read its opposite corners and the
    // third, at x = 123, the first pixel of the top edge piece.
    EXPECT_EQ(at(turned, x1, y0), kPieceColours[0]);
    EXPECT_EQ(at(turned, x1 - 5, y0 + 3), kPieceColours[0]);
    EXPECT_EQ(at(turned, x1 - 6, y0), kPieceColours[1]);
    direct->release();
}

} // namespace
} // namespace lyra::test
