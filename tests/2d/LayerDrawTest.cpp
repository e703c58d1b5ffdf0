// Colour and gradient layers drawn by the director into a headless GL view and read back
// with glReadPixels, plus the corner colours the gradient computes on the CPU.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "2d/Layer.h"
#include "2d/LayerColor.h"
#include "2d/LayerGradient.h"
#include "2d/Scene.h"
#include "LayerTestSupport.h"
#include "base/Director.h"
#include "platform/GLTestSupport.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"
#include "renderer/Renderer.h"

namespace lyra::test {
namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 100;
// √2 as the gradient's corner formula writes it.
constexpr double kC = 1.4142135;

// A colour in 0..1 per channel.
struct RGBA
{
    double r, g, b, a;
};

// A colour layer whose arrays a test may read.
class ColorProbe : public LayerColor
{
public:
    // Constructed only, not initialised.
    static ColorProbe* make()
    {
        auto* layer = new ColorProbe();
        layer->autorelease();
        return layer;
    }
    static ColorProbe* create(const Color4B& color, float width, float height)
    {
        ColorProbe* layer = make();
        layer->initWithColor(color, width, height);
        return layer;
    }
    const Vec2& vertex(int i) const { return _squareVertices[i]; }
    const Color4F& corner(int i) const { return _squareColors[i]; }
};

// A gradient layer whose corner colours a test may read.
class GradientProbe : public LayerGradient
{
public:
    static GradientProbe* create(const Color4B& start, const Color4B& end, const Vec2& v)
    {
        auto* layer = new GradientProbe();
        layer->initWithColor(start, end, v);
        layer->autorelease();
        return layer;
    }
    const Color4F& corner(int i) const { return _squareColors[i]; }
};

// The corner factors t of the four corners, in vertex order, for a vector and setting.
std::vector<double> cornerFactors(Vec2 v, bool compressed)
{
    const double h = std::sqrt(double(v.x) * v.x + double(v.y) * v.y);
    double ux = v.x / h;
    double uy = v.y / h;
    if (compressed) {
        const double k = kC / (std::fabs(ux) + std::fabs(uy));
        ux *= k;
        uy *= k;
    }
    return {(kC + ux + uy) / (2 * kC), (kC - ux + uy) / (2 * kC), (kC + ux - uy) / (2 * kC),
            (kC - ux - uy) / (2 * kC)};
}

RGBA mix(const RGBA& start, const RGBA& end, double t)
{
    return {end.r + (start.r - end.r) * t, end.g + (start.g - end.g) * t, end.b + (start.b - end.b) * t,
            end.a + (start.a - end.a) * t};
}

RGBA unit(const Color4B& c)
{
    return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

void expectColorNear(const Color4F& actual, const RGBA& expected, const std::string& where)
{
    EXPECT_NEAR(actual.r, expected.r, 1e-5) << where;
    EXPECT_NEAR(actual.g, expected.g, 1e-5) << where;
    EXPECT_NEAR(actual.b, expected.b, 1e-5) << where;
    EXPECT_NEAR(actual.a, expected.a, 1e-5) << where;
}

// The director with a headless RGBA8 GL view of kWidth × kHeight points at scale 1, running a
// scene; the frames read their time from a clock that moves 1/60 s per read.
class LayerDrawTest : public ClockedDirectorTest
{
protected:
    LayerDrawTest() : ClockedDirectorTest("layer draw tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        glview = startHeadlessScene(kWidth, kHeight, 1);
        ASSERT_NE(glview, nullptr);
    }

    void TearDown() override
    {
        ClockedDirectorTest::TearDown();
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    // Draws one frame and reads the view back (rows top down).
    void drawFrame()
    {
        director->mainLoop();
        _pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        ASSERT_EQ(_pixels.size(), size_t(kWidth) * kHeight * 4);
    }

    // The pixel at (x, y) counted from the bottom left, as GL coordinates run.
    Pixel at(int x, int y) const { return pixelAt(_pixels, kWidth, x, kHeight - 1 - y); }

    // The pixel matches the colour (0..1, already blended) within 1/255 on each channel.
    void expectPixel(int x, int y, const RGBA& expected, const std::string& what = "") const
    {
        const Pixel pixel = at(x, y);
        const double want[4] = {expected.r * 255, expected.g * 255, expected.b * 255, expected.a * 255};
        for (int i = 0; i < 4; ++i) {
            EXPECT_LE(std::fabs(pixel[i] - want[i]), 1.0) << what << " at (" << x << "," << y << ") channel "
                                                          << i << ": " << int(pixel[i]) << " vs " << want[i];
        }
    }

    GLView* glview = nullptr;

private:
    std::vector<uint8_t> _pixels;
};

const RGBA kClear{0, 0, 0, 1};

TEST_F(LayerDrawTest, HalfTransparentRedRectangleBlendsOverTheClearColour)
{
    LayerColor* layer = LayerColor::create(Color4B(255, 0, 0, 128), 100, 50);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getBlendFunc(), (BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    EXPECT_TRUE(layer->getContentSize().equals(Size(100, 50)));
    scene->addChild(layer);
    drawFrame();

    // Source alpha and one minus source alpha, applied to the alpha channel as well.
    const double a = 128 / 255.0;
    const RGBA blended{a, 0, 0, a * a + (1 - a)};
    for (auto [x, y] : {std::pair{0, 0}, std::pair{50, 25}, std::pair{99, 49}, std::pair{0, 49}}) {
        expectPixel(x, y, blended, "inside");
    }
    for (auto [x, y] : {std::pair{100, 0}, std::pair{0, 50}, std::pair{150, 75}, std::pair{199, 99}}) {
        expectPixel(x, y, kClear, "outside");
    }
    Renderer* renderer = director->getRenderer();
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    EXPECT_EQ(renderer->getDrawnVertices(), 4);
}

TEST_F(LayerDrawTest, RectangleFollowsTheNodeTransformAndItsSize)
{
    LayerColor* layer = LayerColor::create(Color4B(0, 255, 0, 255), 100, 50);
    layer->setPosition(50, 25);
    scene->addChild(layer);
    drawFrame();
    const RGBA green{0, 1, 0, 1};
    expectPixel(50, 25, green);
    expectPixel(149, 74, green);
    expectPixel(49, 25, kClear);
    expectPixel(150, 74, kClear);
    expectPixel(149, 75, kClear);

    // A new width takes effect at the next frame; the height stays.
    layer->changeWidth(20);
    drawFrame();
    expectPixel(69, 74, green);
    expectPixel(70, 50, kClear);
    layer->changeHeight(10);
    drawFrame();
    expectPixel(60, 34, green);
    expectPixel(60, 35, kClear);
    layer->changeWidthAndHeight(150, 75);
    drawFrame();
    expectPixel(199, 99, green);
    EXPECT_TRUE(layer->getContentSize().equals(Size(150, 75)));

    // Blending off: the layer's alpha is written as is.
    layer->setOpacity(0);
    layer->setBlendFunc(BlendFunc::DISABLE);
    drawFrame();
    expectPixel(100, 50, RGBA{0, 1, 0, 0});
}

TEST_F(LayerDrawTest, PlainLayersCoverTheWindow)
{
    Layer* plain = Layer::create();
    EXPECT_TRUE(plain->getContentSize().equals(Size(kWidth, kHeight)));
    EXPECT_TRUE(plain->getBoundingBox().equals(Rect(0, 0, kWidth, kHeight)));

    LayerColor* layer = LayerColor::create(Color4B(0, 0, 255, 255));
    EXPECT_TRUE(layer->getContentSize().equals(Size(kWidth, kHeight)));
    EXPECT_EQ(layer->getDescription(), "<LayerColor | Tag = -1>");
    scene->addChild(layer);
    drawFrame();
    for (auto [x, y] : {std::pair{0, 0}, std::pair{199, 0}, std::pair{0, 99}, std::pair{199, 99}}) {
        expectPixel(x, y, RGBA{0, 0, 1, 1});
    }

    // The default colour layer is transparent black: nothing shows.
    LayerColor* clear = LayerColor::create();
    EXPECT_EQ(clear->getColor(), Color3B(0, 0, 0));
    EXPECT_EQ(clear->getOpacity(), 0);
    EXPECT_TRUE(clear->getContentSize().equals(Size(kWidth, kHeight)));
    layer->removeFromParent();
    scene->addChild(clear);
    drawFrame();
    expectPixel(100, 50, kClear);
}

// A full-window gradient, its corner formula checked at pixel centres: the corner factors are
// affine in the position, so the GPU's interpolation reproduces them exactly at any pixel.
struct GradientCase
{
    const char* name;
    Color4B start;
    Color4B end;
    Vec2 vector;
    bool compressed;
};

TEST_F(LayerDrawTest, GradientPixelsFollowTheCornerFormula)
{
    const Color4B red(255, 0, 0, 255);
    const Color4B blue(0, 0, 255, 255);
    const std::vector<GradientCase> cases = {
        {"default vector", red, blue, Vec2(0, -1), true},
        {"default vector, uncompressed", red, blue, Vec2(0, -1), false},
        {"diagonal", Color4B(255, 255, 0, 255), Color4B(0, 64, 128, 255), Vec2(1, 1), true},
        {"diagonal, uncompressed", Color4B(255, 255, 0, 255), Color4B(0, 64, 128, 255), Vec2(1, 1), false},
        {"rightwards", Color4B(10, 200, 30, 255), Color4B(250, 20, 100, 255), Vec2(3, 0), true},
        {"oblique", Color4B(200, 100, 0, 255), Color4B(0, 100, 200, 255), Vec2(-0.3f, 0.8f), true},
        {"oblique, uncompressed", Color4B(200, 100, 0, 255), Color4B(0, 100, 200, 255), Vec2(-0.3f, 0.8f),
         false},
    };
    const std::vector<std::pair<int, int>> points = {{0, 0},    {199, 0}, {0, 99},  {199, 99},
                                                     {100, 50}, {37, 81}, {160, 12}};
    for (const GradientCase& test : cases) {
        LayerGradient* layer = LayerGradient::create(test.start, test.end, test.vector);
        layer->setCompressedInterpolation(test.compressed);
        scene->removeAllChildren();
        scene->addChild(layer);
        drawFrame();

        const std::vector<double> t = cornerFactors(test.vector, test.compressed);
        for (auto [x, y] : points) {
            const double X = (x + 0.5) / kWidth;
            const double Y = (y + 0.5) / kHeight;
            const double factor = t[0] + (t[1] - t[0]) * X + (t[2] - t[0]) * Y;
            expectPixel(x, y, mix(unit(test.start), unit(test.end), factor), test.name);
        }
    }
}

TEST_F(LayerDrawTest, DefaultGradientRunsFromPureStartAtTheTopToPureEndAtTheBottom)
{
    scene->addChild(LayerGradient::create(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255)));
    drawFrame();
    for (int x : {0, 199}) {
        expectPixel(x, 99, RGBA{1, 0, 0, 1}, "top");
        expectPixel(x, 0, RGBA{0, 0, 1, 1}, "bottom");
    }
}

TEST_F(LayerDrawTest, GradientCornersOnTheCpu)
{
    // Defaults of the factory without colours.
    LayerGradient* plain = LayerGradient::create();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getStartColor(), Color3B(0, 0, 0));
    EXPECT_EQ(plain->getEndColor(), Color3B(0, 0, 0));
    EXPECT_EQ(plain->getStartOpacity(), 255);
    EXPECT_EQ(plain->getEndOpacity(), 255);
    EXPECT_TRUE(plain->getVector().equals(Vec2(0, -1)));
    EXPECT_TRUE(plain->isCompressedInterpolation());
    EXPECT_EQ(plain->getDescription(), "<LayerGradient | Tag = -1>");

    const Color4B start(255, 0, 0, 128);
    const Color4B end(0, 0, 255, 64);
    GradientProbe* layer = GradientProbe::create(start, end, Vec2(0, -1));
    // The start alpha lives in the start opacity; the node itself is opaque.
    EXPECT_EQ(layer->getOpacity(), 255);
    EXPECT_EQ(layer->getStartOpacity(), 128);
    EXPECT_EQ(layer->getEndOpacity(), 64);

    const RGBA S{1, 0, 0, 128 / 255.0};
    const RGBA E{0, 0, 1, 64 / 255.0};
    // Default vector: bottom corners the end, top corners the start, exactly.
    expectColorNear(layer->corner(0), E, "corner 0");
    expectColorNear(layer->corner(1), E, "corner 1");
    expectColorNear(layer->corner(2), S, "corner 2");
    expectColorNear(layer->corner(3), S, "corner 3");

    // Uncompressed, the edges stop short of the pure colours: t = (√2 ± 1) / 2√2.
    layer->setCompressedInterpolation(false);
    const double high = (kC + 1) / (2 * kC);
    EXPECT_NEAR(high, 0.854, 1e-3);
    expectColorNear(layer->corner(0), mix(S, E, 1 - high), "uncompressed corner 0");
    expectColorNear(layer->corner(3), mix(S, E, high), "uncompressed corner 3");

    // The diagonal gives the same corners either way: corner 0 the start, corner 3 the end.
    for (bool compressed : {true, false}) {
        layer->setCompressedInterpolation(compressed);
        layer->setVector(Vec2(1, 1));
        expectColorNear(layer->corner(0), S, "diagonal corner 0");
        expectColorNear(layer->corner(3), E, "diagonal corner 3");
        expectColorNear(layer->corner(1), mix(S, E, 0.5), "diagonal corner 1");
    }

    // Both alphas follow the displayed opacity; only the start follows the displayed colour.
    layer->setVector(Vec2(0, -1));
    layer->setCompressedInterpolation(true);
    Node* parent = Node::create();
    parent->setCascadeOpacityEnabled(true);
    parent->setCascadeColorEnabled(true);
    parent->setOpacity(102);
    parent->setColor(Color3B(128, 255, 255));
    parent->addChild(layer);
    const double o = 102 / 255.0;
    expectColorNear(layer->corner(2), RGBA{128 / 255.0, 0, 0, o * 128 / 255.0}, "cascaded start");
    expectColorNear(layer->corner(0), RGBA{0, 0, 1, o * 64 / 255.0}, "cascaded end");

    // The setters rebuild the corners at once.
    layer->setEndColor(Color3B(0, 255, 0));
    layer->setEndOpacity(255);
    expectColorNear(layer->corner(1), RGBA{0, 1, 0, o}, "new end");
    layer->setStartOpacity(255);
    layer->setStartColor(Color3B(0, 0, 0));
    EXPECT_EQ(layer->getColor(), Color3B(0, 0, 0));
    expectColorNear(layer->corner(3), RGBA{0, 0, 0, o}, "new start");
}

TEST_F(LayerDrawTest, GradientWithoutDirectionIsTheFlatStartColour)
{
    GradientProbe* layer =
        GradientProbe::create(Color4B(0, 255, 0, 128), Color4B(255, 0, 0, 255), Vec2(0, 0));
    // Flat: the start colour at the node's displayed opacity, not the start opacity.
    for (int i = 0; i < 4; ++i) {
        expectColorNear(layer->corner(i), RGBA{0, 1, 0, 1}, "corner " + std::to_string(i));
    }
    layer->setOpacity(51);
    for (int i = 0; i < 4; ++i) {
        expectColorNear(layer->corner(i), RGBA{0, 1, 0, 0.2}, "faded corner " + std::to_string(i));
    }
    layer->setOpacity(255);
    scene->addChild(layer);
    drawFrame();
    expectPixel(0, 0, RGBA{0, 1, 0, 1});
    expectPixel(199, 99, RGBA{0, 1, 0, 1});
}

TEST_F(LayerDrawTest, ColourLayerVerticesAndColours)
{
    // Before initialisation: premultiplied blending, all vertices at the origin.
    ColorProbe* bare = ColorProbe::make();
    EXPECT_EQ(bare->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(bare->vertex(i).equals(Vec2::ZERO));
    }

    ColorProbe* layer = ColorProbe::create(Color4B(51, 102, 204, 153), 40, 30);
    EXPECT_EQ(layer->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    const Vec2 expected[4] = {Vec2(0, 0), Vec2(40, 0), Vec2(0, 30), Vec2(40, 30)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(layer->vertex(i).equals(expected[i])) << i;
        expectColorNear(layer->corner(i), RGBA{0.2, 0.4, 0.8, 0.6}, "corner " + std::to_string(i));
    }
    EXPECT_EQ(layer->getColor(), Color3B(51, 102, 204));
    EXPECT_EQ(layer->getOpacity(), 153);

    // Colour changes rebuild the corners.
    layer->setColor(Color3B(255, 0, 0));
    expectColorNear(layer->corner(2), RGBA{1, 0, 0, 0.6}, "recoloured");
}

} // namespace
} // namespace lyra::test
