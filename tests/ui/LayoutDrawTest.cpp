// Layouts drawn into the headless view and read back: nested stencil clipping (one stencil
// bit per level), nested scissor boxes cut to the outer box, and where the colour, gradient
// and nine-slice backgrounds land; plus the bookkeeping behind them.
#include "ui/UITestSupport.h"

#include "2d/LayerColor.h"
#include "2d/LayerGradient.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteBatchNode.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "extensions/Scale9Sprite.h"
#include "renderer/CustomCommand.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "ui/UILayout.h"

#include <GLES2/gl2.h>

#include <array>

namespace lyra::test {
namespace {

using ui::Layout;

// Pixels are compared whole, alpha included, so each expected colour carries 255. Black is what
// the tests expect wherever the view was not drawn on.
const Pixel kBlack = {0, 0, 0, 255};
const Pixel kRed = {255, 0, 0, 255};
const Pixel kGreen = {0, 255, 0, 255};

// A full-view layer of one colour, placed so that it covers the whole view whatever its
// parent's world position.
LayerColor* cover(Node* parent, const Color4B& colour)
{
    // Three views wide and high, with its corner one view left of and below the world origin, so
    // it spans -1 to 2 views on each axis. The spare view on every side absorbs a shift if the
    // parent's ancestors are attached or moved afterwards.
    LayerColor* layer = LayerColor::create(colour, UITest::kViewW * 3, UITest::kViewH * 3);
    parent->addChild(layer);
    // Worked out from the parent's chain as it stands now. The tests therefore attach a nested
    // layout to its outer layout before covering it.
    const Vec2 origin = parent->convertToNodeSpace(Vec2(-UITest::kViewW, -UITest::kViewH));
    layer->setPosition(origin);
    return layer;
}

// Records the stencil state its draw command finds: (write mask, function's value mask).
class StencilProbe : public Node
{
public:
    // The probe stores the bare pointer, so the vector must outlive every frame in which the probe
    // is drawn.
    static StencilProbe* create(std::vector<std::pair<int, int>>* seen)
    {
        auto* node = new StencilProbe();
        node->init();
        node->_seen = seen;
        // The lambda holds the node without retaining it. The command is a member of that same
        // node, so retaining would make a cycle that keeps the node alive for good.
        node->_command.func = [node]() {
            GLint write = 0;
            GLint value = 0;
            glGetIntegerv(GL_STENCIL_WRITEMASK, &write);
            glGetIntegerv(GL_STENCIL_VALUE_MASK, &value);
            // GL masks are all ones until set, so the value is cut to its low eight bits to
            // compare with an 8-bit stencil. Writing through node->_seen picks up the pointer
            // stored in create().
            node->_seen->push_back({write & 0xff, value & 0xff});
        };
        node->autorelease();
        return node;
    }
    void draw(Renderer* renderer, const Mat4&, uint32_t) override
    {
        // The GL state is not read here but in the command's function, when the renderer reaches
        // it in the queue. By then the clipping commands queued earlier have set the masks.
        _command.init(_globalZOrder);
        renderer->addCommand(&_command);
    }

private:
    CustomCommand _command;
    std::vector<std::pair<int, int>>* _seen = nullptr;
};

// Exposes the stencil node for the bookkeeping checks.
class OpenLayout : public Layout
{
public:
    // Layout::create() would build a plain Layout, so the subclass needs its own factory to give
    // access to the protected members.
    static OpenLayout* create()
    {
        auto* layout = new OpenLayout();
        layout->init();
        layout->autorelease();
        return layout;
    }
    bool hasStencil() const { return _clippingStencil != nullptr; }
    Node* backGround() const { return _backGroundImage; }
    Node* colourLayer() const { return reinterpret_cast<Node*>(_colorRender); }
    Node* gradientLayer() const { return reinterpret_cast<Node*>(_gradientRender); }
};

// Builds a layout with clipping on, positioned relative to the parent it is later given. The type
// goes in before clipping is enabled, so enabling already finds the requested kind. Nothing is
// attached here; the caller must add it to a parent.
Layout* clipped(Layout::ClippingType type, const Vec2& position, const Size& size)
{
    Layout* layout = Layout::create();
    layout->setClippingType(type);
    layout->setClippingEnabled(true);
    layout->setPosition(position);
    layout->setContentSize(size);
    return layout;
}

// Adds no state of its own; the scene, the temporary directory and the frame helpers come from
// UITest.
class LayoutDrawTest : public UITest
{
};

// Three overlapping boxes are chosen so that none contains another, and red must show only in
// their intersection: x from max(10, 40, 30) = 40 to min(110, 140, 90) = 90, y from max(10, 20,
// 60) = 60 to min(110, 100, 160) = 100.
TEST_F(LayoutDrawTest, NestedStencilLayoutsShowContentOnlyInsideAllThree)
{
    // Boxes in world coordinates: outer 10..110 × 10..110, middle 40..140 × 20..100,
    // inner 30..90 × 60..160 (each relative to its parent below).
    Layout* outer = clipped(Layout::ClippingType::STENCIL, Vec2(10, 10), Size(100, 100));
    // In the world this is 10 + 30 = 40 across and 10 + 10 = 20 up.
    Layout* middle = clipped(Layout::ClippingType::STENCIL, Vec2(30, 10), Size(100, 80));
    // Added to the middle's corner: 40 - 10 = 30 across and 20 + 40 = 60 up, so it sticks out of
    // the middle on the left and at the top.
    Layout* inner = clipped(Layout::ClippingType::STENCIL, Vec2(-10, 40), Size(60, 100));
    std::vector<std::pair<int, int>> seen;
    // Each probe joins its layout before the next nested layout does. At equal z order it is drawn
    // first, which gives the records the order outer, middle, inner.
    outer->addChild(StencilProbe::create(&seen));
    middle->addChild(StencilProbe::create(&seen));
    inner->addChild(StencilProbe::create(&seen));
    outer->addChild(middle);
    middle->addChild(inner);
    cover(inner, Color4B(255, 0, 0, 255));
    scene->addChild(outer);

    const std::vector<uint8_t> pixels = drawFrame();
    // Inside all three: world 40..90 × 60..100.
    EXPECT_EQ(at(pixels, 41, 61), kRed);
    EXPECT_EQ(at(pixels, 88, 98), kRed);
    // Inside two of them only.
    EXPECT_EQ(at(pixels, 35, 70), kBlack);  // left of middle
    EXPECT_EQ(at(pixels, 95, 70), kBlack);  // right of inner
    EXPECT_EQ(at(pixels, 60, 50), kBlack);  // below inner
    EXPECT_EQ(at(pixels, 60, 105), kBlack); // above middle
    // Outside all three boxes, although the red layer itself covers the whole view.
    EXPECT_EQ(at(pixels, 150, 140), kBlack);
    // Level n writes its own bit, 1 << n, and tests that bit with all the lower ones, (1 << (n +
    // 1)) - 1. For the inner layout, level 2, that is 4 and 1 + 2 + 4 = 7, so a pixel must lie in
    // every enclosing stencil.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {4, 7}}), seen);
    // -1 is the level outside any stencil layout. Another value here would mean that a level was
    // entered and not left, and later frames would start on the wrong bit.
    EXPECT_EQ(Layout::stencilLayer(), -1);
}

TEST_F(LayoutDrawTest, StencilNestingPastTheBufferStillClipsByTheOuterLayers)
{
    // Ten levels on an 8-bit stencil: the two deepest have no bit of their own.
    Layout* outer = clipped(Layout::ClippingType::STENCIL, Vec2(20, 20), Size(100, 100));
    Layout* parent = outer;
    // Level k spans 20 + k to 119 + k on both axes, so all ten boxes share 29..120. The probe at
    // (60, 60) is thus inside every level, whether or not the level has a bit.
    for (int level = 1; level < 10; ++level) {
        Layout* child = clipped(Layout::ClippingType::STENCIL, Vec2(1, 1), Size(99, 99));
        parent->addChild(child);
        parent = child;
    }
    cover(parent, Color4B(255, 0, 0, 255));
    scene->addChild(outer);
    const std::vector<uint8_t> pixels = drawFrame();
    // Content below the last usable level must still be drawn, not dropped.
    EXPECT_EQ(at(pixels, 60, 60), kRed);
    // Left of the outer box, and the next probe is above it: the levels that do have a bit go on
    // clipping the deeper content.
    EXPECT_EQ(at(pixels, 10, 60), kBlack);
    EXPECT_EQ(at(pixels, 60, 150), kBlack);
    // The counter must also come back when the nesting went deeper than the stencil has bits.
    EXPECT_EQ(Layout::stencilLayer(), -1);
}

TEST_F(LayoutDrawTest, NestedScissorBoxIsCutToTheOuterBox)
{
    struct Case
    {
        const char* what;
        Vec2 innerPosition; // relative to the outer layout at (20, 20), 100 × 80
        Size innerSize;
        // In world coordinates. The outer box is 20..120 × 20..100; in the second case the inner
        // one is 70..150 × 60..120, which leaves 70..120 × 60..100, or 50 × 40. In the last case
        // 120 - 170 would be negative, so the width stops at 0 while the origin stays at 170.
        Rect expected;
    };
    const Case cases[] = {
        {"sticking out below and left", Vec2(-10, -10), Size(60, 50), Rect(20, 20, 50, 40)},
        {"sticking out above and right", Vec2(50, 40), Size(80, 60), Rect(70, 60, 50, 40)},
        {"wholly inside", Vec2(10, 10), Size(20, 20), Rect(30, 30, 20, 20)},
        {"wholly outside", Vec2(150, 10), Size(20, 20), Rect(170, 30, 0, 20)},
    };
    for (const Case& c : cases) {
        // Clears out the previous case's layouts, which would otherwise still be drawn into this
        // frame.
        scene->removeAllChildren();
        Layout* outer = clipped(Layout::ClippingType::SCISSOR, Vec2(20, 20), Size(100, 80));
        Layout* inner = clipped(Layout::ClippingType::SCISSOR, c.innerPosition, c.innerSize);
        // Has to come before cover(), which needs the inner layout's world position.
        outer->addChild(inner);
        cover(inner, Color4B(255, 0, 0, 255));
        // Drawn after the inner layout: still inside the outer box only.
        cover(outer, Color4B(0, 255, 0, 255))->setLocalZOrder(-1);
        scene->addChild(outer);
        const std::vector<uint8_t> pixels = drawFrame();
        // Read after the frame, so this is the box that the drawing used.
        const Rect box = inner->getClippingRect();
        EXPECT_EQ(box.origin, c.expected.origin) << c.what;
        EXPECT_EQ(box.size, c.expected.size) << c.what;
        // An empty box has no inside to sample; for it the black probes alone apply.
        if (c.expected.size.width > 0) {
            // One pixel in from the lower left corner, and below one in from the upper right. For
            // the first case these are (21, 21) and (69, 59).
            EXPECT_EQ(at(pixels, int(c.expected.origin.x) + 1, int(c.expected.origin.y) + 1), kRed) << c.what;
            EXPECT_EQ(at(pixels, int(c.expected.getMaxX()) - 1, int(c.expected.getMaxY()) - 1), kRed) << c.what;
        }
        // In the first case this point is inside the inner layout's own box, 10..70 × 10..60, but
        // outside the outer one, so an uncut box would turn it red.
        EXPECT_EQ(at(pixels, 15, 15), kBlack) << c.what;
        // The same check for the second case, whose uncut box 70..150 × 60..120 contains this
        // point.
        EXPECT_EQ(at(pixels, 125, 105), kBlack) << c.what;
        EXPECT_EQ(at(pixels, 185, 150), kBlack) << c.what;
    }
}

TEST_F(LayoutDrawTest, ContentDrawnAfterANestedScissorLayoutKeepsTheOuterBox)
{
    Layout* outer = clipped(Layout::ClippingType::SCISSOR, Vec2(20, 20), Size(100, 80));
    Layout* inner = clipped(Layout::ClippingType::SCISSOR, Vec2(10, 10), Size(20, 20));
    outer->addChild(inner);
    cover(inner, Color4B(255, 0, 0, 255));
    LayerColor* later = cover(outer, Color4B(0, 255, 0, 255));
    // Drawn after the inner layout, when the inner box has already been put aside.
    later->setLocalZOrder(5);
    scene->addChild(outer);
    const std::vector<uint8_t> pixels = drawFrame();
    // Inside the outer box but outside the inner 30..50 × 30..50. Were the inner box still in
    // force, this would stay black.
    EXPECT_EQ(at(pixels, 60, 60), kGreen);
    // If leaving the inner layout switched the scissor off instead of restoring the outer box, the
    // green layer would reach this point and the next.
    EXPECT_EQ(at(pixels, 10, 10), kBlack);
    EXPECT_EQ(at(pixels, 150, 120), kBlack);
}

// The clipping rectangle is worked out once and then cached. A move alone does not refresh it, but
// a new content size does, and so does entering the scene again.
TEST_F(LayoutDrawTest, ScissorBoxIsKeptUntilResizedOrReentered)
{
    Layout* layout = clipped(Layout::ClippingType::SCISSOR, Vec2(20, 20), Size(50, 50));
    scene->addChild(layout);
    drawFrame();
    EXPECT_EQ(layout->getClippingRect().origin, Vec2(20, 20));
    layout->setPosition(Vec2(40, 40));
    // Still the old origin: whoever moves a clipped layout gets the stale box until one of the
    // refreshing events happens.
    EXPECT_EQ(layout->getClippingRect().origin, Vec2(20, 20));
    layout->setContentSize(Size(60, 60));
    // The resize dropped the cached box, and the query rebuilds it from the current position
    // without a frame in between.
    EXPECT_EQ(layout->getClippingRect().origin, Vec2(40, 40));
    EXPECT_EQ(layout->getClippingRect().size, Size(60, 60));
    layout->setPosition(Vec2(10, 10));
    // The parent may hold the last reference, so removing the layout without this would destroy it
    // before it is added back. The release below follows once the scene holds it again.
    layout->retain();
    layout->removeFromParent();
    scene->addChild(layout);
    layout->release();
    EXPECT_EQ(layout->getClippingRect().origin, Vec2(10, 10));
}

TEST_F(LayoutDrawTest, ColourAndGradientBackgroundsFillTheLayout)
{
    Layout* solid = Layout::create();
    solid->setPosition(Vec2(10, 10));
    solid->setContentSize(Size(60, 40));
    // The solid layout gets its type before its colour and the gradient one its colours before its
    // type, so both orders of the setters are exercised.
    solid->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
    solid->setBackGroundColor(Color3B(255, 0, 0));
    Layout* gradient = Layout::create();
    gradient->setPosition(Vec2(100, 20));
    gradient->setContentSize(Size(60, 100));
    gradient->setBackGroundColor(Color3B(0, 0, 255), Color3B(0, 255, 0));
    gradient->setBackGroundColorType(Layout::BackGroundColorType::GRADIENT);
    scene->addChild(solid);
    scene->addChild(gradient);

    std::vector<uint8_t> pixels = drawFrame();
    EXPECT_EQ(at(pixels, 11, 11), kRed);
    // The solid box is 10..70 × 10..50 in the world, so this is just inside the upper right corner
    // and the two black probes are just right of it and just above it.
    EXPECT_EQ(at(pixels, 68, 48), kRed);
    EXPECT_EQ(at(pixels, 72, 30), kBlack);
    EXPECT_EQ(at(pixels, 30, 52), kBlack);
    // The gradient runs along (0, -1): start colour at the top, end colour at the bottom.
    const Pixel top = at(pixels, 130, 118);
    const Pixel bottom = at(pixels, 130, 21);
    // The samples sit about 1.5 rows from the ends of a gradient 100 rows high, so they are off
    // the pure colour by some 4 steps of 255. The limit of 15 leaves room for rounding.
    EXPECT_GT(top[2], 240);
    EXPECT_LT(top[1], 15);
    EXPECT_GT(bottom[1], 240);
    EXPECT_LT(bottom[2], 15);
    EXPECT_EQ(at(pixels, 130, 125), kBlack);

    // Half opacity blends over black.
    solid->setBackGroundColorOpacity(128);
    pixels = drawFrame();
    // 255 × 128 / 255 + 0 × 127 / 255 = 128, give or take one for rounding in the blend.
    EXPECT_NEAR(at(pixels, 40, 30)[0], 128, 1);
    EXPECT_EQ(solid->getBackGroundColorOpacity(), 128);
}

// One layout is taken through its background and clipping states in turn, each step starting from
// what the one before left. Most checks look at the nodes held by the layout and need no frame.
TEST_F(LayoutDrawTest, BackgroundRenderersFollowTypeAndImageChanges)
{
    OpenLayout* layout = OpenLayout::create();
    layout->setContentSize(Size(80, 60));
    layout->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
    EXPECT_NE(layout->colourLayer(), nullptr);
    // There is no gradient renderer yet while the type is SOLID. The layout has to remember the
    // vector, the opacity and both colours, and hand them to the renderer that the type change
    // creates.
    layout->setBackGroundColorVector(Vec2(1, 0));
    layout->setBackGroundColorOpacity(77);
    layout->setBackGroundColor(Color3B(1, 2, 3), Color3B(4, 5, 6));
    layout->setBackGroundColorType(Layout::BackGroundColorType::GRADIENT);
    // Changing the type removes the old renderer, so a colour and a gradient layer do not pile up.
    EXPECT_EQ(layout->colourLayer(), nullptr);
    auto* gradient = dynamic_cast<LayerGradient*>(layout->gradientLayer());
    // Asserted, not expected, since the following lines dereference the pointer.
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->getStartColor(), Color3B(1, 2, 3));
    EXPECT_EQ(gradient->getEndColor(), Color3B(4, 5, 6));
    EXPECT_EQ(gradient->getVector(), Vec2(1, 0));
    EXPECT_EQ(gradient->getOpacity(), 77);
    EXPECT_EQ(gradient->getContentSize(), Size(80, 60));
    // Behind the background picture, which sits at -1, and both are behind children at the default
    // order of 0.
    EXPECT_EQ(gradient->getLocalZOrder(), -2);
    layout->setBackGroundColorType(Layout::BackGroundColorType::NONE);
    EXPECT_EQ(layout->gradientLayer(), nullptr);

    // An empty name changes nothing; a real one makes the renderer.
    layout->setBackGroundImage("");
    EXPECT_EQ(layout->backGround(), nullptr);
    const std::string file = writePNG("bg.png", 4, 2, Bytes(4 * 2 * 4, 200));
    layout->setBackGroundImage(file);
    ASSERT_NE(layout->backGround(), nullptr);
    EXPECT_EQ(layout->getBackGroundImageTextureSize(), Size(4, 2));
    // Half of 80 × 60: the picture is centred in the layout.
    EXPECT_EQ(layout->backGround()->getPosition(), Vec2(40, 30));
    EXPECT_EQ(layout->backGround()->getLocalZOrder(), -1);
    // With a picture already set, an empty name does not clear it. Clearing takes
    // removeBackGroundImage().
    layout->setBackGroundImage("");
    EXPECT_EQ(layout->getBackGroundImageTextureSize(), Size(4, 2));
    // Nine-slice on re-creates the renderer from the remembered file.
    Node* before = layout->backGround();
    layout->setBackGroundImageScale9Enabled(true);
    EXPECT_NE(layout->backGround(), before);
    auto* scale9 = dynamic_cast<extension::Scale9Sprite*>(layout->backGround());
    ASSERT_NE(scale9, nullptr);
    // The nine-slice renderer is stretched to the layout, not left at the picture's 4 × 2.
    EXPECT_EQ(scale9->getContentSize(), Size(80, 60));
    layout->removeBackGroundImage();
    EXPECT_EQ(layout->backGround(), nullptr);
    EXPECT_EQ(layout->getBackGroundImageTextureSize(), Size::ZERO);

    // Pictures that do not load leave an empty renderer, nine-sliced or not.
    scene->addChild(layout);
    // Each pass tries a missing file and then a missing frame, and draws a frame with the empty
    // renderer still attached. Removing it at the end gives the next pass a fresh start. The point
    // is that nothing here fails or crashes.
    for (bool scale9 : {true, false}) {
        layout->setBackGroundImageScale9Enabled(scale9);
        layout->setBackGroundImage(dir + "/missing.png");
        layout->setBackGroundImage("no-such-frame.png", ui::Widget::TextureResType::PLIST);
        drawFrame();
        layout->removeBackGroundImage();
    }

    // Clipping of the scissor type makes no stencil; switching to stencil makes it.
    layout->setClippingType(Layout::ClippingType::SCISSOR);
    layout->setClippingEnabled(true);
    EXPECT_FALSE(layout->hasStencil());
    layout->setClippingType(Layout::ClippingType::STENCIL);
    EXPECT_TRUE(layout->hasStencil());
    layout->setClippingEnabled(false);
    EXPECT_FALSE(layout->hasStencil());

    // The clone copies what the layout draws.
    layout->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
    layout->setBackGroundColor(Color3B(9, 8, 7));
    layout->setLoopFocus(true);
    auto* copy = dynamic_cast<Layout*>(layout->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getBackGroundColorType(), Layout::BackGroundColorType::SOLID);
    EXPECT_EQ(copy->getBackGroundColor(), Color3B(9, 8, 7));
    EXPECT_TRUE(copy->isLoopFocus());
    // The type is copied even though clipping is switched off on the layout at this point.
    EXPECT_EQ(copy->getClippingType(), Layout::ClippingType::STENCIL);
}

// One colour per nine-slice patch, top-left to bottom-right.
const std::array<Pixel, 9> kPatches = {{{255, 0, 0, 255},
                                       {0, 255, 0, 255},
                                       {0, 0, 255, 255},
                                       {255, 255, 0, 255},
                                       {255, 0, 255, 255},
                                       {0, 255, 255, 255},
                                       {128, 0, 0, 255},
                                       {0, 128, 0, 255},
                                       {0, 0, 128, 255}}};

// A 30 × 30 picture in thirds, rows top down; turned a quarter clockwise in a 40 × 40 sheet
// when asked (picture pixel (u, v) lands at (29 − v, u)).
Bytes ninePicture(bool rotatedSheet)
{
    // The sheet is larger than the 30 × 30 frame, which leaves a strip 10 pixels wide on the right
    // and at the bottom. The strip stays transparent because the buffer starts as zeros.
    const int size = rotatedSheet ? 40 : 30;
    Bytes rgba(static_cast<size_t>(size) * size * 4, 0);
    for (int v = 0; v < 30; ++v) {
        for (int u = 0; u < 30; ++u) {
            // Row third times three plus column third: v = 25, u = 12 gives 2 × 3 + 1 = patch 7.
            const Pixel& c = kPatches[static_cast<size_t>((v / 10) * 3 + u / 10)];
            // The picture's top-left pixel (0, 0) goes to (29, 0), the frame's top right, as a
            // clockwise quarter turn requires.
            const int x = rotatedSheet ? 29 - v : u;
            const int y = rotatedSheet ? u : v;
            for (int i = 0; i < 4; ++i) {
                rgba[(static_cast<size_t>(y) * size + x) * 4 + i] = c[static_cast<size_t>(i)];
            }
        }
    }
    return rgba;
}

// The same picture is loaded once as a file and once as a rotated sheet frame, and both must give
// the same pixels. That catches patches cut along the wrong axis when the frame lies turned in its
// texture.
TEST_F(LayoutDrawTest, NineSliceBackgroundKeepsItsCornersAtAnySize)
{
    const std::string file = writePNG("nine.png", 30, 30, ninePicture(false));
    const std::string sheetPng = writePNG("sheet.png", 40, 40, ninePicture(true));
    const std::string plist = dir + "/sheet.plist";
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>frames</key><dict>"
        "<key>nine_rotated</key><dict><key>frame</key><string>{{0,0},{30,30}}</string>"
        "<key>offset</key><string>{0,0}</string><key>rotated</key><true/>"
        "<key>sourceSize</key><string>{30,30}</string></dict></dict>"
        "<key>metadata</key><dict><key>format</key><integer>2</integer>"
        "<key>textureFileName</key><string>sheet.png</string></dict>\n</dict>\n</plist>\n";
    ASSERT_TRUE(writeFileBytes(plist, Bytes(text.begin(), text.end())));
    // The sprite frame cache is shared by the whole process, so the frame registered here is
    // removed again at the end of the test.
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist);

    struct Case
    {
        const char* what;
        std::string name;
        ui::Widget::TextureResType type;
    };
    const Case cases[] = {
        {"file", file, ui::Widget::TextureResType::LOCAL},
        {"rotated frame", "nine_rotated", ui::Widget::TextureResType::PLIST},
    };
    for (const Case& c : cases) {
        scene->removeAllChildren();
        OpenLayout* layout = OpenLayout::create();
        layout->setPosition(Vec2(50, 30));
        layout->setContentSize(Size(90, 90));
        layout->setBackGroundImageScale9Enabled(true);
        layout->setBackGroundImage(c.name, c.type);
        auto* scale9 = dynamic_cast<extension::Scale9Sprite*>(layout->backGround());
        ASSERT_NE(scale9, nullptr) << c.what;
        // Nearest sampling keeps neighbouring patches from blending at the seams when stretched;
        // with linear filtering the exact comparisons near the edges would not hold.
        if (scale9->getImageNode() && scale9->getImageNode()->getTexture()) {
            scale9->getImageNode()->getTexture()->setAliasTexParameters();
        }
        // For a nine-slice background this reports the stretched size, not the 30 × 30 of the
        // picture.
        EXPECT_EQ(layout->getBackGroundImageTextureSize(), Size(90, 90)) << c.what;
        scene->addChild(layout);
        const std::vector<uint8_t> pixels = drawFrame();
        // World box 50..140 × 30..120; corners stay 10 points, the rest stretches.
        struct Probe
        {
            int x, y;
            size_t patch;
        };
        // Columns split at x = 60 and 130, rows at y = 110 and 40. World y points up while patches
        // count from the top, so patch 0 is found at high y. Most probes lie a pixel or so from a
        // split, where a wrong corner size would show.
        const Probe probes[] = {
            {51, 119, 0}, {59, 111, 0}, {61, 119, 1}, {129, 111, 1}, {131, 119, 2}, {139, 111, 2},
            {51, 109, 3}, {59, 41, 3},  {95, 75, 4},  {61, 41, 4},   {131, 75, 5},  {51, 31, 6},
            {59, 39, 6},  {95, 31, 7},  {131, 39, 8}, {139, 31, 8},
        };
        for (const Probe& p : probes) {
            EXPECT_EQ(at(pixels, p.x, p.y), kPatches[p.patch]) << c.what << " at " << p.x << "," << p.y;
        }
        EXPECT_EQ(at(pixels, 45, 75), kBlack) << c.what;
        EXPECT_EQ(at(pixels, 145, 75), kBlack) << c.what;
    }
    SpriteFrameCache::getInstance()->removeSpriteFrames();
}

TEST_F(LayoutDrawTest, PlainBackgroundImageSitsAtTheCentre)
{
    // The lambda is called on the spot and yields 200 opaque red pixels.
    const std::string file = writePNG("red.png", 20, 10, [] {
        Bytes rgba;
        for (int i = 0; i < 20 * 10; ++i) {
            rgba.insert(rgba.end(), {255, 0, 0, 255});
        }
        return rgba;
    }());
    Layout* layout = Layout::create();
    layout->setPosition(Vec2(40, 40));
    layout->setContentSize(Size(100, 60));
    layout->setBackGroundImage(file);
    scene->addChild(layout);
    const std::vector<uint8_t> pixels = drawFrame();
    // Centre (90, 70): the picture covers 80..100 × 65..75.
    EXPECT_EQ(at(pixels, 81, 66), kRed);
    EXPECT_EQ(at(pixels, 99, 74), kRed);
    // Inside the layout, 40..140 × 40..100, but beside the picture: without nine-slice it keeps
    // its own size and does not fill the layout.
    EXPECT_EQ(at(pixels, 78, 70), kBlack);
    EXPECT_EQ(at(pixels, 90, 77), kBlack);
    layout->setBackGroundImageColor(Color3B(0, 255, 0));
    EXPECT_EQ(layout->getBackGroundImageColor(), Color3B(0, 255, 0));
    // The tint multiplies the picture: (255, 0, 0) by (0, 255, 0) gives 0 in every channel, so the
    // centre turns black although the picture is still drawn.
    EXPECT_EQ(at(drawFrame(), 90, 70), kBlack);
}

} // namespace
} // namespace lyra::test
