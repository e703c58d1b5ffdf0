// The progress timer on a headless view: its radial and bar geometry in alpha points of the
// sprite, when the geometry is dropped and rebuilt, colour without a sprite, texture
// coordinates of rotated frames, and what it draws, read back from the GPU.
#include "SpriteTestSupport.h"

#include <cmath>

#include "2d/drawing/ProgressTimer.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrame.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace lyra::test {
namespace {

// The sprite is kSide × kSide points, so the position of alpha point (a, b) is (a, b) × kSide.
constexpr float kSide = 16.0f;

class ProgressTimerTest : public SpriteDirectorTest
{
protected:
    // Null, with a failure, when the picture cannot be loaded: the timers take null and the
    // case fails on its checks instead of crashing the process.
    Sprite* whiteSprite()
    {
        const std::string path = writePNG("white16.png", 16, 16);
        Texture2D* texture = director->getTextureCache()->addImage(path);
        if (texture == nullptr) {
            ADD_FAILURE() << "cannot load " << path;
            return nullptr;
        }
        texture->setAliasTexParameters();
        return Sprite::createWithTexture(texture);
    }

    Pixel viewPixel(int x, int y)
    {
        const std::vector<uint8_t> pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        return pixelAt(pixels, kWidth, x, kHeight - 1 - y);
    }

    // The vertices of the timer as alpha points of its sprite.
    static std::vector<Vec2> alphaPoints(const ProgressTimer* timer)
    {
        std::vector<Vec2> points;
        for (int i = 0; i < timer->getVertexCount(); ++i) {
            points.push_back(timer->getVertexData()[i].vertices / kSide);
        }
        return points;
    }
};

struct GeometryCase
{
    const char* name;
    ProgressTimer::Type type;
    bool reverse;
    Vec2 midpoint;
    Vec2 rate;
    float percentage;
    std::vector<Vec2> expected;
};

TEST_F(ProgressTimerTest, GeometryInAlphaPoints)
{
    const Vec2 mid(0.5f, 0.5f);
    const Vec2 full(1, 1);
    const std::vector<GeometryCase> cases = {
        {"radial 25% is the top-right quarter", ProgressTimer::Type::RADIAL, false, mid, full, 25,
         {{0.5f, 0.5f}, {0.5f, 1}, {1, 1}, {1, 0.5f}}},
        {"radial 100% passes every corner", ProgressTimer::Type::RADIAL, false, mid, full, 100,
         {{0.5f, 0.5f}, {0.5f, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {0.5f, 1}}},
        {"radial 50% ends at 6 o'clock", ProgressTimer::Type::RADIAL, false, mid, full, 50,
         {{0.5f, 0.5f}, {0.5f, 1}, {1, 1}, {1, 0}, {0.5f, 0}}},
        {"reversed radial 25% is the top-left quarter", ProgressTimer::Type::RADIAL, true, mid, full, 25,
         {{0.5f, 0.5f}, {0.5f, 1}, {0, 1}, {0, 0.5f}}},
        {"pivot on the top edge covers nothing", ProgressTimer::Type::RADIAL, false, Vec2(0.5f, 1), full, 40,
         {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}}},
        {"pivot on the top edge at 100% is the whole sprite", ProgressTimer::Type::RADIAL, false, Vec2(0.5f, 1),
         full, 100, {{0.5f, 1}, {0.5f, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {0.5f, 1}}},
        {"bar 50% is the middle half both ways", ProgressTimer::Type::BAR, false, mid, full, 50,
         {{0.25f, 0.75f}, {0.25f, 0.25f}, {0.75f, 0.75f}, {0.75f, 0.25f}}},
        {"bar from the right, full height", ProgressTimer::Type::BAR, false, Vec2(1, 0), Vec2(1, 0), 30,
         {{0.7f, 1}, {0.7f, 0}, {1, 1}, {1, 0}}},
        {"reversed bar 100% leaves both outer strips empty", ProgressTimer::Type::BAR, true, mid, full, 100,
         {{0, 1}, {0, 0}, {0, 1}, {0, 0}, {1, 1}, {1, 0}, {1, 1}, {1, 0}}},
        {"reversed bar 40% across x", ProgressTimer::Type::BAR, true, mid, Vec2(1, 0), 40,
         {{0, 1}, {0, 0}, {0.3f, 1}, {0.3f, 0}, {0.7f, 1}, {0.7f, 0}, {1, 1}, {1, 0}}},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressTimer* timer = ProgressTimer::create(whiteSprite());
        timer->setType(c.type);
        timer->setReverseProgress(c.reverse);
        timer->setMidpoint(c.midpoint);
        timer->setBarChangeRate(c.rate);
        timer->setPercentage(c.percentage);
        const std::vector<Vec2> points = alphaPoints(timer);
        ASSERT_EQ(points.size(), c.expected.size());
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(points[i].x, c.expected[i].x, 1e-5) << "vertex " << i;
            EXPECT_NEAR(points[i].y, c.expected[i].y, 1e-5) << "vertex " << i;
        }
    }
}

TEST_F(ProgressTimerTest, ZeroPercentGivesThreeVerticesOnTheTopMidpoint)
{
    ProgressTimer* timer = ProgressTimer::create(whiteSprite());
    timer->setPercentage(10);
    timer->setPercentage(0);
    EXPECT_EQ(timer->getVertexCount(), 3);
    // Moving within one edge keeps the list and rewrites the last vertex alone.
    timer->setPercentage(5);
    const V2F_C4B_T2F* data = timer->getVertexData();
    timer->setPercentage(6);
    EXPECT_EQ(timer->getVertexData(), data);
    EXPECT_EQ(timer->getVertexCount(), 3);
}

TEST_F(ProgressTimerTest, StateChangesDropTheGeometryUntilThePercentageMoves)
{
    ProgressTimer* timer = ProgressTimer::create(whiteSprite());
    EXPECT_EQ(timer->getType(), ProgressTimer::Type::RADIAL);
    EXPECT_EQ(timer->getMidpoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(timer->getBarChangeRate(), Vec2(1, 1));
    EXPECT_EQ(timer->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(timer->getContentSize(), Size(kSide, kSide));
    EXPECT_EQ(timer->getVertexCount(), 0);

    timer->setPercentage(150);
    EXPECT_EQ(timer->getPercentage(), 100);
    EXPECT_EQ(timer->getVertexCount(), 7);
    timer->setPercentage(-5);
    EXPECT_EQ(timer->getPercentage(), 0);
    timer->setPercentage(std::nanf(""));
    EXPECT_EQ(timer->getPercentage(), 0);

    timer->setPercentage(30);
    timer->setType(ProgressTimer::Type::BAR);
    EXPECT_EQ(timer->getVertexCount(), 0);
    // The stored value again: no rebuild.
    timer->setPercentage(30);
    EXPECT_EQ(timer->getVertexCount(), 0);
    timer->setPercentage(31);
    EXPECT_EQ(timer->getVertexCount(), 4);

    // setReverseDirection keeps the list; setReverseProgress drops it.
    timer->setReverseDirection(true);
    EXPECT_EQ(timer->getVertexCount(), 4);
    // The next rebuild writes the reversed bar's eight vertices into a list of its own size,
    // not past the four of the kept one (the sanitizers read the whole list when drawn).
    timer->setPercentage(45);
    ASSERT_EQ(timer->getVertexCount(), 8);
    EXPECT_EQ(timer->getVertexData()[0].vertices / kSide, Vec2(0, 1));
    EXPECT_EQ(timer->getVertexData()[7].vertices / kSide, Vec2(1, 0));
    timer->setReverseDirection(false);
    timer->setPercentage(46);
    EXPECT_EQ(timer->getVertexCount(), 4);
    timer->setReverseDirection(false);
    timer->setReverseProgress(true);
    EXPECT_EQ(timer->getVertexCount(), 0);
    timer->setPercentage(60);
    EXPECT_EQ(timer->getVertexCount(), 8);

    timer->setSprite(whiteSprite());
    EXPECT_EQ(timer->getVertexCount(), 0);

    timer->setMidpoint(Vec2(2, -1));
    EXPECT_EQ(timer->getMidpoint(), Vec2(1, 0));
}

TEST_F(ProgressTimerTest, ColourFollowsTheSpriteAndIsSafeWithoutOne)
{
    ProgressTimer* timer = ProgressTimer::create(whiteSprite());
    ASSERT_NE(timer->getSprite(), nullptr);
    timer->setPercentage(50);
    timer->setColor(Color3B(10, 20, 30));
    timer->setOpacity(40);
    EXPECT_EQ(timer->getColor(), Color3B(10, 20, 30));
    EXPECT_EQ(timer->getOpacity(), 40);
    EXPECT_EQ(timer->getSprite()->getOpacity(), 40);
    const Color4B expected = timer->getSprite()->getQuad().tl.colors;
    for (int i = 0; i < timer->getVertexCount(); ++i) {
        EXPECT_EQ(timer->getVertexData()[i].colors, expected);
    }

    ProgressTimer* empty = ProgressTimer::create(nullptr);
    EXPECT_EQ(empty->getContentSize(), Size::ZERO);
    empty->setColor(Color3B(1, 2, 3));
    empty->setOpacity(7);
    EXPECT_EQ(empty->getColor(), Color3B::WHITE);
    EXPECT_EQ(empty->getOpacity(), 255);
    empty->setPercentage(50);
    EXPECT_EQ(empty->getVertexCount(), 0);
    scene->addChild(empty);
    director->mainLoop();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
}

TEST_F(ProgressTimerTest, RotatedFramesSwapTheAlphaPointBeforeInterpolating)
{
    Texture2D* texture = director->getTextureCache()->addImage(writePNG("rot.png", 64, 64));
    ASSERT_NE(texture, nullptr);
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(8, 16, 32, 16), true, Vec2::ZERO, Size(32, 16));
    Sprite* sprite = Sprite::createWithSpriteFrame(frame);
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(sprite->isTextureRectRotated());
    ProgressTimer* timer = ProgressTimer::create(sprite);
    timer->setType(ProgressTimer::Type::BAR);
    timer->setMidpoint(Vec2(0, 0));
    timer->setBarChangeRate(Vec2(1, 0));
    timer->setPercentage(25);
    ASSERT_EQ(timer->getVertexCount(), 4);
    const V3F_C4B_T2F_Quad& quad = sprite->getQuad();
    // Vertex 2 is alpha point (0.25, 1): the texture is read at (1, 0.25).
    const Tex2F uv = timer->getVertexData()[2].texCoords;
    EXPECT_FLOAT_EQ(uv.u, quad.tr.texCoords.u);
    EXPECT_FLOAT_EQ(uv.v, quad.bl.texCoords.v * 0.75f + quad.tr.texCoords.v * 0.25f);
    EXPECT_FLOAT_EQ(timer->getVertexData()[2].vertices.x, 8.0f);
}

TEST_F(ProgressTimerTest, DrawsTheChosenPartOfTheSprite)
{
    const Pixel white{255, 255, 255, 255};
    const Pixel black{0, 0, 0, 255};
    ProgressTimer* timer = ProgressTimer::create(whiteSprite());
    timer->setAnchorPoint(Vec2::ZERO);
    timer->setPosition(Vec2(8, 8));
    timer->setScale(2);
    scene->addChild(timer);
    Renderer* renderer = director->getRenderer();

    // Never given a percentage: nothing drawn.
    director->mainLoop();
    EXPECT_EQ(renderer->getDrawnBatches(), 0);
    EXPECT_EQ(viewPixel(20, 20), black);

    // A quarter: the 32 × 32 square from (8, 8) shows its top-right quarter only.
    timer->setPercentage(25);
    director->mainLoop();
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    EXPECT_EQ(renderer->getDrawnVertices(), 4);
    EXPECT_EQ(viewPixel(34, 34), white);
    EXPECT_EQ(viewPixel(14, 34), black);
    EXPECT_EQ(viewPixel(34, 14), black);
    EXPECT_EQ(viewPixel(14, 14), black);

    // Three quarters: all but the top-left quarter.
    timer->setPercentage(75);
    director->mainLoop();
    EXPECT_EQ(viewPixel(34, 14), white);
    EXPECT_EQ(viewPixel(14, 14), white);
    EXPECT_EQ(viewPixel(14, 34), black);

    // A reversed bar across x at 50%: the outer quarters are drawn, the middle is not; two
    // strips, two draw calls.
    timer->setType(ProgressTimer::Type::BAR);
    timer->setReverseProgress(true);
    timer->setBarChangeRate(Vec2(1, 0));
    timer->setPercentage(50);
    director->mainLoop();
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
    EXPECT_EQ(renderer->getDrawnVertices(), 8);
    EXPECT_EQ(viewPixel(10, 20), white);
    EXPECT_EQ(viewPixel(37, 20), white);
    EXPECT_EQ(viewPixel(24, 20), black);

    // A plain bar with the same settings draws just the middle half.
    timer->setReverseProgress(false);
    timer->setPercentage(51);
    director->mainLoop();
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    EXPECT_EQ(viewPixel(10, 20), black);
    EXPECT_EQ(viewPixel(24, 20), white);

    // Opacity through the sprite: half-transparent white over black.
    timer->setOpacity(128);
    director->mainLoop();
    const Pixel faded = viewPixel(24, 20);
    EXPECT_NEAR(faded[0], 128, 1);
}

} // namespace
} // namespace lyra::test
