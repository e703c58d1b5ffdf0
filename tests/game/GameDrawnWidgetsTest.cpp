// The game widgets that draw, rendered on the headless context and read back: the stretching
// progress bar, nested scissor views, the mask sprite's alpha cut and the outlined label; with
// their bad inputs and the Lua functions of their classes.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "2d/LayerTestSupport.h"
#include "GameTestSupport.h"

#include "2d/LayerColor.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrame.h"
#include "auto/lua_qorlin_auto.hpp"
#include "auto/lua_qorlin_manual.h"
#include "extensions/Scale9Sprite.h"
#include "guiEX/LYCustomProgressTimer.h"
#include "guiEX/LYLabelFX.h"
#include "guiEX/LYMaskSprite.h"
#include "guiEX/LYScissorView.h"
#include "renderer/Texture2D.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"

namespace game_drawn_widgets_test {

using lyra::Vec2;
using lyra::extension::LYCustomProgressTimer;
using lyra::extension::LYMaskSprite;
using lyra::extension::LYScissorView;
using lyra::test::Pixel;

// The view is opened with these sizes and pixel() and columns() reuse them, as row stride and to
// turn y over, so the three must stay in step.
constexpr int kViewWidth = 240;
constexpr int kViewHeight = 160;

// These are matched exactly, alpha included. A pixel blended at an edge equals none of them and is
// not counted by columns().
const Pixel kBlack{0, 0, 0, 255};
const Pixel kWhite{255, 255, 255, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kBlue{0, 0, 255, 255};

// Tests build nodes under the scene, call frame() to have them drawn, then look at the result
// through pixel() or columns(). Nothing set on a node shows in those two until the next frame().
// The image helpers return autoreleased objects, so a test hands them to a node at once or retains
// them.
class GameDrawnWidgetsTest : public lyra::test::ClockedDirectorTest
{
protected:
    GameDrawnWidgetsTest() : ClockedDirectorTest("game drawn widget tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        lyra::LuaEngine::getInstance();
        register_all_qorlin(game::test::luaState());
        luaopen_lua_qorlin_manual(game::test::luaState());
        // record() turns its argument into text first, because table.concat refuses nil and
        // booleans; a call that returns nothing is therefore noted as "nil". recorded() joins the
        // notes with ';' and empties the list, so a second reading starts afresh.
        game::test::runLua("calls = {}\n"
                           "function record(text) calls[#calls + 1] = tostring(text) end\n"
                           "function recorded() local t = table.concat(calls, ';') calls = {} return t end");
        // A director an earlier test of the process left running (with its view, scene and
        // projection) is ended first, as the end of a test does.
        lyra::Director* earlier = lyra::Director::getInstance();
        if (earlier->getOpenGLView()) {
            earlier->end();
            earlier->mainLoop();
        }
        glview = startHeadlessScene(kViewWidth, kViewHeight, 2);
        ASSERT_NE(glview, nullptr);
        director->setProjection(lyra::Director::Projection::DEFAULT);
        // GL may hold several error flags and one call returns and clears one of them, so the loop
        // runs until none is left. Errors raised before this point then cannot be taken for a
        // test's own.
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    // A texture whose pixel (x, y) (y from the top row) is the given function's colour.
    static lyra::Texture2D* texture(int width, int height, const std::function<Pixel(int, int)>& colour)
    {
        // Rows are stored one after another from the top, four bytes to a pixel, which is width ×
        // height × 4 bytes in all, as RGBA8888 expects.
        std::vector<unsigned char> rgba;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Pixel p = colour(x, y);
                rgba.insert(rgba.end(), p.begin(), p.end());
            }
        }
        auto* texture = new lyra::Texture2D();
        EXPECT_TRUE(texture->initWithData(rgba.data(), static_cast<ssize_t>(rgba.size()),
                                          lyra::Texture2D::PixelFormat::RGBA8888, width, height,
                                          lyra::Size(width, height)));
        // The reference from new is handed to the autorelease pool. A caller that wants the
        // texture for longer has to give it to a sprite or frame that keeps it.
        texture->autorelease();
        return texture;
    }
    static lyra::Texture2D* solid(int width, int height, Pixel colour)
    {
        return texture(width, height, [colour](int, int) { return colour; });
    }
    static lyra::extension::Scale9Sprite* nineSlice(int width, int height, Pixel colour)
    {
        // The frame covers the whole texture, so the sprite's content size is width × height. The
        // progress bar test relies on this when it expects 8 × 8 before any stretching.
        return lyra::extension::Scale9Sprite::createWithSpriteFrame(
            lyra::SpriteFrame::createWithTexture(solid(width, height, colour), lyra::Rect(0, 0, width, height)));
    }
    // A layer of one colour covering the whole screen from a node at the given world origin.
    static lyra::LayerColor* cover(Pixel colour, Vec2 parentOrigin)
    {
        // Alpha is fixed at 255 whatever the colour carries. The layer hides what is behind it and
        // its pixels can be compared exactly.
        auto* layer = lyra::LayerColor::create(lyra::Color4B(colour[0], colour[1], colour[2], 255), kViewWidth,
                                               kViewHeight);
        // Moving by the negated parent origin cancels it: under a view at world (70, 60) the layer
        // sits at (-70, -60) and covers 0..240 × 0..160. Whatever part of it is missing on screen
        // was therefore clipped, not misplaced.
        layer->setPosition(-parentOrigin);
        return layer;
    }

    void frame() { director->mainLoop(); }

    // Pixel at a world point, origin bottom left.
    Pixel pixel(int x, int y) const
    {
        // The rows read back start at the top while world y starts at the bottom, so y is turned
        // over: world y 80 is row 160 - 1 - 80 = 79.
        const std::vector<uint8_t> pixels = static_cast<lyra::LYEAGLView*>(glview->getEAGLView())->readPixels();
        return lyra::test::pixelAt(pixels, kViewWidth, x, kViewHeight - 1 - y);
    }
    // The columns of the row whose pixel is the colour.
    std::vector<int> columns(int y, Pixel colour) const
    {
        // The frame is read once for the whole row rather than once per column through pixel().
        const std::vector<uint8_t> pixels = static_cast<lyra::LYEAGLView*>(glview->getEAGLView())->readPixels();
        std::vector<int> found;
        for (int x = 0; x < kViewWidth; ++x) {
            if (lyra::test::pixelAt(pixels, kViewWidth, x, kViewHeight - 1 - y) == colour) {
                // Columns are added from left to right, so front() and back() of the result are
                // the outer edges of what was found. A gap between them shows as a size smaller
                // than their distance.
                found.push_back(x);
            }
        }
        return found;
    }

    // Set by SetUp() and null before it; pixel() and columns() read the frame through it.
    lyra::GLView* glview = nullptr;
};

// --- Progress bar -----------------------------------------------------------------------

TEST_F(GameDrawnWidgetsTest, ProgressBarStretchesItsImageToThePercentage)
{
    LYCustomProgressTimer* bar = LYCustomProgressTimer::create(nineSlice(8, 8, kWhite), lyra::Size(200, 20));
    ASSERT_NE(bar, nullptr);
    bar->setPosition(Vec2(120, 80)); // spans x 20..220, y 70..90
    scene->addChild(bar);
    EXPECT_EQ(bar->getScale9Sprite()->getContentSize(), lyra::Size(8, 8)) << "a new bar keeps the image's size";
    bar->setPercentage(0);
    EXPECT_EQ(bar->getScale9Sprite()->getContentSize(), lyra::Size(8, 8)) << "0 is already stored";

    // Half of the 200 × 20 dimensions is 100 × 20. The stretching starts at the bar's left edge,
    // world x 120 - 100 = 20, so the image fills columns 20 to 119.
    bar->setPercentage(50);
    EXPECT_EQ(bar->getScale9Sprite()->getPreferredSize(), lyra::Size(100, 20));
    frame();
    std::vector<int> white = columns(80, kWhite);
    ASSERT_EQ(white.size(), 100u);
    EXPECT_EQ(white.front(), 20);
    EXPECT_EQ(white.back(), 119);

    // Reversed, the right edge stays at the bar's right edge while the width changes.
    bar->setReverseProgress(true);
    // setReverseProgress() and setReverseDirection() change the same flag, which is read through
    // isReverseDirection().
    EXPECT_TRUE(bar->isReverseDirection());
    // A quarter of 200 is 50. With the right edge held at world x 220 the image fills columns 170
    // to 219. The percentage has to differ from the stored 50 for the image to be laid out again.
    bar->setPercentage(25);
    frame();
    white = columns(80, kWhite);
    ASSERT_EQ(white.size(), 50u);
    EXPECT_EQ(white.front(), 170);
    EXPECT_EQ(white.back(), 219);

    struct Case
    {
        float given;
        float stored;
    };
    // Values outside 0..100 are stored as the nearer end, 150 as 100 and -5 as 0, while a fraction
    // such as 33.5 is kept as it is.
    for (const Case& c : {Case{150, 100}, Case{-5, 0}, Case{NAN, 0}, Case{100, 100}, Case{33.5f, 33.5f}}) {
        bar->setPercentage(c.given);
        EXPECT_EQ(bar->getPercentage(), c.stored) << c.given;
    }
    bar->setPercentage(50);
    bar->setDimensions(lyra::Size(100, 10));
    EXPECT_EQ(bar->getScale9Sprite()->getPreferredSize(), lyra::Size(100, 20)) << "dimensions alone resize nothing";
    // The new dimensions are used at the next change of percentage: 40 % of 100 × 10 is 40 × 10.
    // Asking for 50 again would change nothing, as that value is already stored.
    bar->setPercentage(40);
    EXPECT_EQ(bar->getScale9Sprite()->getPreferredSize(), lyra::Size(40, 10));

    // Colour and opacity are the image's.
    bar->setColor(lyra::Color3B(1, 2, 3));
    bar->setOpacity(77);
    EXPECT_EQ(bar->getScale9Sprite()->getColor(), lyra::Color3B(1, 2, 3));
    EXPECT_EQ(bar->getOpacity(), 77);
    EXPECT_FALSE(bar->isOpacityModifyRGB());

    // A new image replaces the old one among the children (the old one draws no more) and is
    // anchored to the bar's current edge.
    lyra::extension::Scale9Sprite* old = bar->getScale9Sprite();
    // The bar may hold the last reference to the old image. Without this one, asking for its
    // parent after the exchange could touch a deleted object.
    old->retain();
    bar->setSprite(nineSlice(8, 8, kRed));
    EXPECT_EQ(old->getParent(), nullptr);
    old->release();
    EXPECT_EQ(bar->getChildrenCount(), 1);
    // Going from 40 to 100 lays out the new image. It shows as pure red, so it has not taken over
    // the colour and opacity that were set through the bar on the old image.
    bar->setPercentage(100);
    frame();
    EXPECT_EQ(columns(80, kWhite).size(), 0u);
    // 100 % of the 100 × 10 dimensions, right edge at the bar's x 100.
    const std::vector<int> red = columns(75, kRed);
    // Changing the dimensions did not move the bar's origin from world x 20, so its local x 100 is
    // world x 120 and the image fills columns 20 to 119. Row 75 is the middle of the image's new
    // height, 70..80.
    ASSERT_EQ(red.size(), 100u);
    EXPECT_EQ(red.front(), 20);
}

// --- Scissor view -----------------------------------------------------------------------

TEST_F(GameDrawnWidgetsTest, NestedScissorViewsClipToTheIntersectionAndRestoreTheOuterOne)
{
    LYScissorView* outer = LYScissorView::create(lyra::Size(100, 80));
    outer->setPosition(Vec2(20, 20)); // world 20..120 × 20..100
    scene->addChild(outer);
    // The order of -1 puts this layer behind the outer view's other children, so it shows where
    // neither the inner view nor the strip covers it.
    outer->addChild(cover(kBlue, Vec2(20, 20)), -1);
    LYScissorView* inner = LYScissorView::create(lyra::Size(100, 100));
    inner->setPosition(Vec2(50, 40)); // world 70..170 × 60..160
    inner->addChild(cover(kGreen, Vec2(70, 60)));
    outer->addChild(inner);
    // Drawn after the inner view: the outer rectangle is in force again.
    auto* strip = lyra::LayerColor::create(lyra::Color4B(255, 0, 0, 255), 30, 80);
    // Order 1 draws the strip after the nested views, which have order 0. It covers world 20..50 ×
    // 20..100, outside the inner rectangle, so it would be cut away if the inner view's scissor
    // were still set.
    outer->addChild(strip, 1);
    // Nested where the outer view does not reach: nothing of it shows.
    LYScissorView* away = LYScissorView::create(lyra::Size(20, 20));
    away->setPosition(Vec2(200, 0)); // world 220..240 × 20..40
    away->addChild(cover(kGreen, Vec2(220, 20)));
    outer->addChild(away);
    frame();

    struct Case
    {
        int x, y;
        Pixel expected;
        const char* what;
    };
    // The outer 20..120 × 20..100 and the inner 70..170 × 60..160 meet in 70..120 × 60..100. Green
    // may show there and nowhere else, although both green layers cover the whole screen.
    const Case cases[] = {
        {100, 80, kGreen, "inside both"},
        {30, 50, kRed, "the later child, inside the outer view only"},
        {60, 30, kBlue, "the outer view's own content"},
        {150, 80, kBlack, "inside the inner view, outside the outer one"},
        {100, 120, kBlack, "above the outer view"},
        {10, 10, kBlack, "outside both"},
        {230, 30, kBlack, "the view outside its parent's rectangle"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pixel(c.x, c.y), c.expected) << c.what;
    }
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST)) << "the outermost view turns the test off after itself";

    // Not visible: no command, no child drawn.
    outer->setVisible(false);
    frame();
    EXPECT_EQ(pixel(100, 80), kBlack);
}

// getViewRect() is compared in world coordinates, without drawing and without a scene. Whatever
// the signs of the scales, the rectangle comes back with its lower left corner as origin and a
// positive size.
TEST_F(GameDrawnWidgetsTest, ScissorRectanglesOfNegativeScalesAndZeroSizes)
{
    struct Case
    {
        float scaleX, scaleY, parentScaleX;
        lyra::Rect expected;
    };
    // With scale y -2 the centre stays at y 60 + 20 = 80 and the height becomes 80, hence 40..120.
    // The parent is a plain node without a size and mirrors about x 0, so 100..150 becomes
    // -150..-100 and the origin is -150.
    const Case cases[] = {
        {1, 1, 1, lyra::Rect(100, 60, 50, 40)},
        // A layer scales about its centre: mirrored it covers the same place.
        {-1, 1, 1, lyra::Rect(100, 60, 50, 40)},
        {1, -2, 1, lyra::Rect(100, 40, 50, 80)},
        {1, 1, -1, lyra::Rect(-150, 60, 50, 40)},
    };
    for (const Case& c : cases) {
        auto* parent = lyra::Node::create();
        parent->setScaleX(c.parentScaleX);
        LYScissorView* view = LYScissorView::create(lyra::Size(50, 40));
        view->setPosition(Vec2(100, 60));
        view->setScaleX(c.scaleX);
        view->setScaleY(c.scaleY);
        parent->addChild(view);
        const lyra::Rect rect = view->getViewRect();
        EXPECT_TRUE(rect.equals(c.expected)) << c.scaleX << " " << c.scaleY << " " << c.parentScaleX << ": "
                                             << rect.origin.x << "," << rect.origin.y << " " << rect.size.width
                                             << "x" << rect.size.height;
    }
    // A view made without a size clips everything until it gets one.
    LYScissorView* empty = LYScissorView::create();
    ASSERT_NE(empty, nullptr);
    empty->addChild(cover(kRed, Vec2::ZERO));
    scene->addChild(empty);
    frame();
    EXPECT_EQ(columns(80, kRed).size(), 0u);
    // The view is already in the scene and has been drawn once; the new size applies from the next
    // frame. It sits at x 0 and lets 40 columns of the full-screen layer through.
    empty->setViewSize(lyra::Size(40, 160));
    frame();
    EXPECT_EQ(columns(80, kRed).size(), 40u);
}

// --- Mask sprite ------------------------------------------------------------------------

TEST_F(GameDrawnWidgetsTest, MaskSpriteShowsTheSpriteWhereTheMaskAlphaIsAboveOneHalf)
{
    // Mask columns: 0–4 alpha 255, 5–9 alpha 128, 10–14 alpha 127, 15–19 alpha 0.
    auto maskColour = [](int x, int) -> Pixel {
        // 128 / 255 is just above one half and 127 / 255 just below it, so columns 5–9 and 10–14
        // fix the threshold from both sides. The colour is white throughout, which leaves alpha as
        // the only difference.
        const uint8_t alpha = x < 5 ? 255 : x < 10 ? 128 : x < 15 ? 127 : 0;
        return Pixel{255, 255, 255, alpha};
    };
    for (bool inverted : {false, true}) {
        auto* mask = lyra::Sprite::createWithTexture(texture(20, 20, maskColour));
        auto* sprite = lyra::Sprite::createWithTexture(solid(20, 20, kRed));
        LYMaskSprite* node = LYMaskSprite::create(mask, sprite, inverted);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getStencil()->getPosition(), Vec2::ZERO) << "at the offset until laid out";
        // The layout centres both pieces in the 20 × 20 node, at (10, 10). The sprite then starts
        // at the node's origin and fills world x 100..120 once the node is placed.
        node->needsLayout();
        EXPECT_EQ(sprite->getPosition(), Vec2(10, 10));
        EXPECT_EQ(node->getStencil()->getPosition(), Vec2(10, 10));
        node->setPosition(Vec2(100, 60));
        scene->addChild(node);
        frame();
        std::vector<int> expected;
        // Plain, mask columns 0–9 let the sprite through, which is world x 100 to 109. Inverted,
        // columns 10–19 do, which is 110 to 119.
        for (int x = inverted ? 110 : 100; x < (inverted ? 120 : 110); ++x) {
            expected.push_back(x);
        }
        EXPECT_EQ(columns(70, kRed), expected) << (inverted ? "inverted" : "plain");
        // The next pass puts its node at the same place, so red left over from this one would be
        // counted with it.
        node->removeFromParent();
    }
    // The offset places the stencil.
    LYMaskSprite* shifted = LYMaskSprite::create(lyra::Sprite::createWithTexture(solid(20, 20, kWhite)),
                                                 lyra::Sprite::createWithTexture(solid(40, 40, kRed)), false,
                                                 Vec2(30, 5));
    EXPECT_EQ(shifted->getStencil()->getPosition(), Vec2(30, 5));
    // The mask's own size of 20 × 20 is reported, not the 40 × 40 of the sprite.
    EXPECT_EQ(shifted->getMaskTexture()->getContentSize(), lyra::Size(20, 20));

    // Missing pieces make no node.
    EXPECT_EQ(LYMaskSprite::create(nullptr, lyra::Sprite::createWithTexture(solid(4, 4, kRed))), nullptr);
    EXPECT_EQ(LYMaskSprite::create(lyra::Sprite::createWithTexture(solid(4, 4, kRed)), nullptr), nullptr);
    EXPECT_EQ(LYMaskSprite::create("no/such/mask.png", "no/such/sprite.png"), nullptr);
}

// --- Outlined label ---------------------------------------------------------------------

TEST_F(GameDrawnWidgetsTest, OutlineRingsFollowTheShadowSize)
{
    struct Case
    {
        int shadowSize;
        size_t opaque;
        size_t faint; // copies at 63
    };
    // No outline up to size 0, one ring of copies for 1 to 3, two rings from 4 on. Eight is the
    // number of places around a point, 3 × 3 less the middle; sixteen is the number on the next
    // ring, 5 × 5 less 3 × 3.
    const Case cases[] = {{-1, 0, 0}, {0, 0, 0}, {1, 8, 0}, {2, 8, 0}, {3, 8, 0}, {4, 8, 16}, {5, 8, 16}};
    for (const Case& c : cases) {
        LYLabelFX* label = LYLabelFX::create("Hi", "", 20, lyra::Size::ZERO, lyra::TextHAlignment::CENTER,
                                             lyra::TextVAlignment::TOP, c.shadowSize, lyra::Color4B(255, 0, 0, 255));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getShadowBatch(), nullptr) << "the outline is built at the first visit";
        scene->addChild(label);
        frame();
        lyra::SpriteBatchNode* batch = label->getShadowBatch();
        if (c.opaque == 0) {
            EXPECT_EQ(batch, nullptr) << "no outline node for shadow size " << c.shadowSize;
            continue;
        }
        ASSERT_NE(batch, nullptr) << c.shadowSize;
        EXPECT_EQ(batch->getLocalZOrder(), -1) << "behind the text";
        size_t opaque = 0, faint = 0;
        const lyra::Texture2D* texture = batch->getTexture();
        for (lyra::Node* copy : batch->getChildren()) {
            // A comparison adds 0 or 1. A copy with an opacity other than 255 or 63 enters neither
            // sum and shows up in the check of the child count below.
            opaque += copy->getOpacity() == 255;
            faint += copy->getOpacity() == 63;
            // Offsets are measured from the halved texture size, and the halves are whole numbers:
            // for a silhouette 15 pixels wide the centre is taken as 7, not 7.5.
            const Vec2 offset = copy->getPosition() - Vec2(texture->getPixelsWide() / 2, texture->getPixelsHigh() / 2);
            EXPECT_LE(std::max(std::fabs(offset.x), std::fabs(offset.y)), c.faint ? 2.0f : 1.0f);
        }
        EXPECT_EQ(opaque, c.opaque) << c.shadowSize;
        EXPECT_EQ(faint, c.faint) << c.shadowSize;
        EXPECT_EQ(batch->getChildrenCount(), static_cast<ssize_t>(c.opaque + c.faint));
        // The same text again builds nothing new.
        label->setString("Hi");
        EXPECT_EQ(label->getShadowBatch(), batch);
        batch->retain(); // so that the new outline cannot reuse its address
        // Once the first visit has built an outline, new text replaces it within setString(),
        // without waiting for a frame. That is why the checks below need no frame() before them.
        label->setString("Ho");
        EXPECT_NE(label->getShadowBatch(), batch);
        EXPECT_EQ(batch->getParent(), nullptr) << "the previous outline left the label";
        batch->release();
        EXPECT_EQ(label->getChildrenCount(), 2) << "the text and one outline";
        label->removeFromParent();
    }
}

TEST_F(GameDrawnWidgetsTest, OutlineDrawsInExactlyTheShadowColour)
{
    LYLabelFX* label = LYLabelFX::create("HW", "", 28, lyra::Size::ZERO, lyra::TextHAlignment::CENTER,
                                         lyra::TextVAlignment::TOP, 1, lyra::Color4B(255, 0, 0, 255));
    label->setPosition(Vec2(120, 80));
    scene->addChild(label);
    // The outline exists only after this frame. Before it getShadowBatch() is null, and the loop
    // below would hide every child.
    frame();
    // Only the outline is drawn: the text label itself is hidden.
    for (lyra::Node* child : label->getChildren()) {
        child->setVisible(child == label->getShadowBatch());
    }
    frame();
    // The copies stand half a pixel off the pixel grid where the silhouette is odd-sized, so
    // their edges blend with the black behind; the hue is the shadow colour's everywhere.
    auto colours = [this]() {
        const std::vector<uint8_t> pixels = static_cast<lyra::LYEAGLView*>(glview->getEAGLView())->readPixels();
        std::map<std::array<uint8_t, 4>, int> seen;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
            // A colour met for the first time starts at a count of 0. The key includes alpha, so
            // it can be looked up with a Pixel constant.
            ++seen[{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]}];
        }
        return seen;
    };
    // The two colour channels other than the given one must be 0 in every pixel colour seen. For
    // channel 0, {128, 0, 0, 255} and black pass and white fails. Alpha is not looked at.
    auto onlyHue = [](const std::map<std::array<uint8_t, 4>, int>& seen, int channel) {
        for (const auto& [colour, count] : seen) {
            for (int c = 0; c < 3; ++c) {
                if (c != channel && colour[c] != 0) {
                    return false;
                }
            }
        }
        return true;
    };
    std::map<std::array<uint8_t, 4>, int> seen = colours();
    EXPECT_TRUE(onlyHue(seen, 0)) << "black and shades of the outline colour only";
    EXPECT_GT(seen[kRed], 50);

    // A new shadow colour recolours the outline.
    label->setShadowColor(lyra::Color4B(0, 0, 255, 255));
    // The outline is asked for again and the flags are set anew, since recolouring may have put
    // another node in the old one's place.
    for (lyra::Node* child : label->getChildren()) {
        child->setVisible(child == label->getShadowBatch());
    }
    frame();
    seen = colours();
    EXPECT_TRUE(onlyHue(seen, 2));
    EXPECT_GT(seen[kBlue], 50);
    // The map was filled afresh from the second frame, so a single pixel left in the old shadow
    // colour would be found here.
    EXPECT_EQ(seen.count(kRed), 0u);

    // With the text drawn over it, white text sits inside a blue ring.
    for (lyra::Node* child : label->getChildren()) {
        child->setVisible(true);
    }
    frame();
    seen = colours();
    // The text covers much of the outline, so a lower count of blue is asked for than when the
    // outline stood alone.
    EXPECT_GT(seen[kWhite], 20);
    EXPECT_GT(seen[kBlue], 5);
}

TEST_F(GameDrawnWidgetsTest, SilhouettesRecolourCoveredPixelsAndRefuseBadText)
{
    // ShadowImage: every pixel with any alpha takes the colour and its alpha.
    std::vector<unsigned char> pixels = {9, 9, 9, 0, 9, 9, 9, 1, 9, 9, 9, 200, 9, 9, 9, 255};
    // The bytes are changed in place. Alpha 1, 200 and 255 all become 10, 20, 30 with alpha 128,
    // so the old alpha is not kept in proportion. The pixel with alpha 0 keeps even its colour
    // bytes.
    LYTexture2DForLabelFX::ShadowImage(pixels.data(), lyra::Size(2, 2), lyra::Color4B(10, 20, 30, 128));
    EXPECT_EQ(pixels, (std::vector<unsigned char>{9, 9, 9, 0, 10, 20, 30, 128, 10, 20, 30, 128, 10, 20, 30, 128}));
    LYTexture2DForLabelFX::ShadowImage(pixels.data(), lyra::Size(2, 0), lyra::Color4B(1, 1, 1, 1));
    // Index 4 is the first byte of the second pixel, set to 10 by the call before; it would be 1
    // had this call recoloured anything.
    EXPECT_EQ(pixels[4], 10) << "a height of 0 does nothing";

    struct Case
    {
        const char* text;
        int vertical;
        bool made;
    };
    // Empty text is refused even with a valid alignment. Vertical alignments are cast from plain
    // numbers so that values outside the enumeration, 5 and -1, can be passed; 2 is accepted.
    for (const Case& c : {Case{"", 0, false}, Case{"A", 5, false}, Case{"A", -1, false}, Case{"A", 2, true}}) {
        auto* texture = new LYTexture2DForLabelFX();
        EXPECT_EQ(texture->initWithString(c.text, "", 16, lyra::Size::ZERO, lyra::TextHAlignment::LEFT,
                                          static_cast<lyra::TextVAlignment>(c.vertical), lyra::Color4B(1, 2, 3, 255)),
                  c.made)
            << c.text << " " << c.vertical;
        // The texture was made with new and not autoreleased, so the test gives up its reference
        // here whether or not the text was accepted.
        texture->release();
    }
    // A label whose silhouette cannot be made keeps an empty outline and draws.
    LYLabelFX* empty = LYLabelFX::create("", "", 16);
    LYLabelFX* odd = LYLabelFX::create("A", "", 16, lyra::Size::ZERO, lyra::TextHAlignment::LEFT,
                                       static_cast<lyra::TextVAlignment>(7));
    scene->addChild(empty);
    scene->addChild(odd);
    frame();
    for (LYLabelFX* label : {empty, odd}) {
        ASSERT_NE(label->getShadowBatch(), nullptr);
        EXPECT_EQ(label->getShadowBatch()->getChildrenCount(), 0);
    }

    // Colours: the second colour follows setColor, setColor2 sets both.
    odd->setColor(lyra::Color3B(5, 6, 7));
    EXPECT_EQ(odd->getColor2(), lyra::Color3B(5, 6, 7));
    // The first argument becomes the label's ordinary colour and the second its second colour.
    odd->setColor2(lyra::Color3B(1, 1, 1), lyra::Color3B(2, 2, 2));
    EXPECT_EQ(odd->getColor(), lyra::Color3B(1, 1, 1));
    EXPECT_EQ(odd->getColor2(), lyra::Color3B(2, 2, 2));
    EXPECT_EQ(odd->description(), "");
}

// --- From Lua ---------------------------------------------------------------------------

TEST_F(GameDrawnWidgetsTest, ScriptsMakeBarsMasksAndScissorViews)
{
    lua_State* L = game::test::luaState();
    // The script below finds these objects by their global names. Pushing the value and
    // lua_setglobal popping it leave the Lua stack as it was.
    object_to_luaval(L, "ly.Scale9Sprite", nineSlice(8, 8, kWhite));
    lua_setglobal(L, "slice");
    object_to_luaval(L, "ly.Sprite", lyra::Sprite::createWithTexture(solid(10, 10, kWhite)));
    lua_setglobal(L, "maskSprite");
    object_to_luaval(L, "ly.Sprite", lyra::Sprite::createWithTexture(solid(10, 10, kRed)));
    lua_setglobal(L, "picture");
    // Each record() adds one entry to the expected text below, in the same order. A nil image
    // leaves the bar's image in place, whereas a nil sprite clears the mask sprite's. fx is left
    // global on purpose, because the C++ checks at the end fetch it.
    game::test::runLua(R"(
        local bar = LYCustomProgressTimer:create(slice, {width = 200, height = 20})
        record(tolua.type(bar))
        bar:setPercentage(150)
        record(bar:getPercentage())
        bar:setPosition(3, 4)
        record(bar:getPositionX())
        bar:setReverseDirection(true)
        record(bar:isReverseDirection())
        bar:setReverseProgress(false)
        record(bar:isReverseDirection())
        bar:setSprite(nil)
        record(bar:getScale9Sprite() == slice)
        local d = bar:getDimensions()
        record(d.width .. 'x' .. d.height)
        bar:setOpacity(300) -- refused, never cut to its low 8 bits
        record(bar:getOpacity())
        record(LYCustomProgressTimer:create('no/such/bar.png', {width = 1, height = 1}))
        local m = LYMaskSprite:create(maskSprite, picture)
        record(tolua.type(m))
        record(LYMaskSprite:create(nil, picture))
        local inverted = LYMaskSprite:create(maskSprite, picture, true, {x = 3, y = 4})
        m:setMaskLocation(7)
        record(m:getMaskLocation())
        m:setSprite(nil)
        record(m:getSprite())
        local v = LYScissorView:create({width = 30, height = 20})
        record(tolua.type(v))
        v:setViewSize({width = 10, height = 10})
        record(tolua.type(LYScissorView:create()))
        v:visit(nil, {}, true)
        record(LYScissorView:new():initWithViewSize({width = 5, height = 5}))
        fx = LYLabelFX:create('outlined', '', 18)
        record(tolua.type(fx))
        record(LYLabelFX:create('a', '', 18, {width = 0, height = 0}, 1, 0, 1, {r = 0, g = 0, b = 0, a = 128}, 9))
        record(fx:initWithString('x', '', 12))
        fx:setString('changed')
        fx:setShadowColor({r = 1, g = 2, b = 3, a = 4})
        fx:setColor2({r = 9, g = 9, b = 9}, {r = 8, g = 8, b = 8})
        record(fx:description())
    )");
    // The text ends in ';' because the last entry, the label's description, is empty.
    EXPECT_EQ(game::test::evalLua("recorded()"),
              "ly.LYCustomProgressTimer;100;3;true;false;true;200x20;255;nil;ly.LYMaskSprite;nil;7;nil;"
              "ly.LYScissorView;ly.LYScissorView;true;LYLabelFX;nil;nil;");
    lyra::Ref* object = nullptr;
    lua_getglobal(L, "fx");
    luaval_to_object<lyra::Ref>(L, lua_gettop(L), "LYLabelFX", &object);
    lua_pop(L, 1);
    // The cast gives null both for an object of another class and for a null object, so the check
    // that follows covers either case.
    auto* fx = dynamic_cast<LYLabelFX*>(object);
    ASSERT_NE(fx, nullptr);
    // The script gave only text, font and size, so shadow size 1, centred, top-aligned and zero
    // dimensions are the defaults of the short form of create().
    EXPECT_EQ(fx->getShadowSize(), 1);
    EXPECT_EQ(fx->getString(), "changed");
    EXPECT_EQ(fx->getShadowColor(), lyra::Color4B(1, 2, 3, 4));
    EXPECT_EQ(fx->getColor2(), lyra::Color3B(8, 8, 8));
    EXPECT_EQ(fx->getHorizontalAlignment(), lyra::TextHAlignment::CENTER);
    EXPECT_EQ(fx->getVerticalAlignment(), lyra::TextVAlignment::TOP);
    EXPECT_EQ(fx->getDimensions(), lyra::Size::ZERO);
}

} // namespace game_drawn_widgets_test
