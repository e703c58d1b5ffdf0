// The director's statistics overlay on the headless view: the embedded atlas, where the three
// labels sit and how they are rebuilt, how often their texts change, the overlay read back in
// pixels, the configuration key, and re-entrant destructors while it is rebuilt.
#include <gtest/gtest.h>

#include "SpriteTestSupport.h"

#include "2d/text/LabelAtlas.h"
#include "2d/LayerColor.h"
#include "base/Configuration.h"
#include "base/FpsImages.h"
#include "base/StringUtils.h"
#include "platform/Image.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

constexpr int kAtlasWidth = 999;
constexpr int kAtlasHeight = 54;
constexpr int kCellWidth = 12;
constexpr int kCellHeight = 32;
constexpr int kCells = '~' - '.' + 1;

// The director keeps its statistics labels to itself; members reached through a class of
// ours that names them.
struct StatsLabels : Director
{
    static LabelAtlas* Director::*fps() { return &StatsLabels::_FPSLabel; }
    static LabelAtlas* Director::*calls() { return &StatsLabels::_drawnBatchesLabel; }
    static LabelAtlas* Director::*verts() { return &StatsLabels::_drawnVerticesLabel; }
};

class StatsDyingNode : public Node
{
public:
    static StatsDyingNode* make(std::function<void()> onDestroy)
    {
        auto* node = new StatsDyingNode();
        node->init();
        node->_onDestroy = std::move(onDestroy);
        return node;
    }
    ~StatsDyingNode() override
    {
        if (_onDestroy) {
            _onDestroy();
        }
    }

private:
    std::function<void()> _onDestroy;
};

// The embedded atlas decoded, premultiplied as the engine loads it.
Image* decodeAtlas()
{
    auto* image = new Image();
    if (!image->initWithImageData(ly_fps_images_png, ly_fps_images_len())) {
        image->release();
        return nullptr;
    }
    return image;
}

class StatsOverlayTest : public SpriteDirectorTest
{
protected:
    LabelAtlas* fps() const { return director->*StatsLabels::fps(); }
    LabelAtlas* calls() const { return director->*StatsLabels::calls(); }
    LabelAtlas* verts() const { return director->*StatsLabels::verts(); }

    // Every read of the time moves it by `stepMicros`, from far beyond the fixture's clock.
    void installClock(long long stepMicros)
    {
        _step = stepMicros;
        Director::setTimeSource([this](struct timeval* tv) {
            _micros += _step;
            tv->tv_sec = static_cast<time_t>(_micros / 1000000);
            tv->tv_usec = static_cast<suseconds_t>(_micros % 1000000);
            return 0;
        });
    }

    std::vector<uint8_t> viewPixels() { return static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels(); }

    // Red of the pixel x, y (y from the bottom).
    static int redAt(const std::vector<uint8_t>& pixels, int x, int y)
    {
        return pixelAt(pixels, kWidth, x, kHeight - 1 - y)[0];
    }

private:
    long long _micros = 100000000;
    long long _step = 0;
};

TEST_F(StatsOverlayTest, EmbeddedAtlasIsOneRowOfGlyphCellsFromDotToTilde)
{
    // The length is the array's own; the bytes are a PNG.
    ASSERT_GT(ly_fps_images_len(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ly_fps_images_png), 8), "\x89PNG\r\n\x1a\n");
    Image* image = decodeAtlas();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), kAtlasWidth);
    EXPECT_EQ(image->getHeight(), kAtlasHeight);
    EXPECT_EQ(image->getRenderFormat(), Texture2D::PixelFormat::RGBA8888);
    const unsigned char* data = image->getData();
    auto alpha = [&](int x, int y) { return data[(static_cast<size_t>(y) * kAtlasWidth + static_cast<size_t>(x)) * 4 + 3]; };

    // Every cell holds ink of its own glyph.
    for (int cell = 0; cell < kCells; ++cell) {
        SCOPED_TRACE(static_cast<char>('.' + cell));
        int ink = 0;
        for (int y = 0; y < kCellHeight; ++y) {
            for (int x = cell * kCellWidth; x < (cell + 1) * kCellWidth; ++x) {
                ink += alpha(x, y) > 128 ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 2);
    }
    // Below the row and right of the last cell the picture is empty, so that cells past the
    // glyphs (spaces wrap there) sample nothing.
    int stray = 0;
    for (int y = 0; y < kAtlasHeight; ++y) {
        for (int x = 0; x < kAtlasWidth; ++x) {
            if ((y >= kCellHeight || x >= kCells * kCellWidth) && alpha(x, y) != 0) {
                ++stray;
            }
        }
    }
    EXPECT_EQ(stray, 0);
    image->release();
}

TEST_F(StatsOverlayTest, LabelsSitInTheBottomLeftCornerAndAreRebuiltOnScaleChanges)
{
    ASSERT_NE(fps(), nullptr);
    Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGB565);
    struct Case
    {
        float contentScale;
        float spacing;
    };
    // The spacing is 22 points over the scale, cut to a whole number.
    const Case cases[] = {{2.0f, 11.0f}, {3.0f, 7.0f}, {1.0f, 22.0f}, {0.5f, 44.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentScale);
        // A frame drains the autorelease pool, so the director holds the only references.
        director->mainLoop();
        LabelAtlas* old[] = {fps(), calls(), verts()};
        Texture2D* oldTexture = director->getTextureCache()->getTextureForKey("/ly_fps_images");
        ASSERT_NE(oldTexture, nullptr);
        for (LabelAtlas* label : old) {
            label->retain();
        }
        oldTexture->retain();

        director->setContentScaleFactor(c.contentScale);

        // New labels over a new atlas texture; the director let go of the old ones.
        for (LabelAtlas* label : old) {
            EXPECT_EQ(label->getReferenceCount(), 1u);
            label->release();
        }
        EXPECT_EQ(oldTexture->getReferenceCount(), 1u);
        oldTexture->release();
        ASSERT_NE(fps(), nullptr);
        Texture2D* texture = director->getTextureCache()->getTextureForKey("/ly_fps_images");
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getPixelFormat(), Texture2D::PixelFormat::RGBA4444);
        EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), Texture2D::PixelFormat::RGB565);

        struct Expect
        {
            LabelAtlas* label;
            const char* text;
            float y;
        };
        const Expect expects[] = {{fps(), "00.0", 0.0f}, {calls(), "000", c.spacing}, {verts(), "00000", 2 * c.spacing}};
        for (const Expect& e : expects) {
            SCOPED_TRACE(e.text);
            EXPECT_EQ(e.label->getString(), e.text);
            EXPECT_EQ(e.label->getTexture(), texture);
            EXPECT_FLOAT_EQ(e.label->getScale(), 1.0f / c.contentScale);
            EXPECT_EQ(e.label->getPosition(), Vec2(0.0f, e.y));
            // Cells are cut in pixels whatever the scale: the atlas ignores the content scale.
            EXPECT_EQ(e.label->getItemsPerRow(), kAtlasWidth / kCellWidth);
            EXPECT_EQ(e.label->getContentSize(), Size(static_cast<float>(std::strlen(e.text) * kCellWidth), kCellHeight));
        }
    }
    Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA8888);

    // A design resolution with a visible origin away from zero moves the overlay with it.
    director->setContentScaleFactor(1.0f);
    glview->setDesignResolutionSize(kWidth, kWidth, ResolutionPolicy::NO_BORDER);
    const Vec2 origin = director->getVisibleOrigin();
    ASSERT_GT(origin.y, 0.0f);
    EXPECT_EQ(fps()->getPosition(), origin);
    EXPECT_EQ(calls()->getPosition(), origin + Vec2(0, 22));
    EXPECT_EQ(verts()->getPosition(), origin + Vec2(0, 44));
}

TEST_F(StatsOverlayTest, FrameRateChangesAtMostEveryTenthOfASecond)
{
    director->setDisplayStats(true);
    // With statistics on a frame reads the time twice (its start and, after the swap, its
    // end): 15 ms a read makes frames of 30 ms, each measured at 15 ms.
    installClock(15000);
    director->mainLoop();
    // A mark of ours in the label shows whether the director wrote it since.
    const std::string mark = "..";
    fps()->setString(mark);
    std::string shown;
    std::vector<int> changes;
    for (int frame = 1; frame <= 12; ++frame) {
        director->mainLoop();
        ASSERT_FLOAT_EQ(director->getDeltaTime(), 0.03f);
        if (fps()->getString() != mark) {
            changes.push_back(frame);
            shown = fps()->getString();
            EXPECT_EQ(shown, StringUtils::format("%.1f / %.3f", director->getFrameRate(), director->getSecondsPerFrame()));
            fps()->setString(mark);
        }
    }
    // 0.03, 0.06, 0.09: not yet; 0.12 is past a tenth of a second.
    EXPECT_EQ(changes, (std::vector<int>{4, 8, 12}));
    EXPECT_EQ(shown, "33.3 / 0.015");

    // Switched off, nothing is counted or written.
    director->setDisplayStats(false);
    for (int frame = 0; frame < 8; ++frame) {
        director->mainLoop();
    }
    EXPECT_EQ(fps()->getString(), mark);
}

TEST_F(StatsOverlayTest, CountLabelsChangeOnlyWhenTheCountsChange)
{
    director->setDisplayStats(true);
    installClock(15000);
    Renderer* renderer = director->getRenderer();
    // Until the counts settle (the overlay's own texts change its vertex count once).
    for (int frame = 0; frame < 6; ++frame) {
        director->mainLoop();
    }
    // The labels show the previous frame's counts, which a steady scene repeats.
    const auto steadyCalls = static_cast<unsigned long>(renderer->getDrawnBatches());
    const auto steadyVerts = static_cast<unsigned long>(renderer->getDrawnVertices());
    EXPECT_EQ(calls()->getString(), StringUtils::format("GL calls:%6lu", steadyCalls));
    EXPECT_EQ(verts()->getString(), StringUtils::format("GL verts:%6lu", steadyVerts));

    // A rebuilt overlay starts from its first texts; the last counts shown are remembered, so
    // a count that stays the same is not written again.
    director->setContentScaleFactor(2.0f);
    director->setContentScaleFactor(1.0f);
    ASSERT_EQ(calls()->getString(), "000");
    for (int frame = 0; frame < 4; ++frame) {
        director->mainLoop();
        EXPECT_EQ(static_cast<unsigned long>(renderer->getDrawnBatches()), steadyCalls);
        EXPECT_EQ(calls()->getString(), "000");
    }
    // The shorter first texts drew fewer vertices: that count changed, and shows.
    EXPECT_NE(verts()->getString(), "00000");
    EXPECT_EQ(verts()->getString(), StringUtils::format("GL verts:%6lu", static_cast<unsigned long>(renderer->getDrawnVertices())));

    // One more draw call in the scene reaches the label a frame later.
    scene->addChild(LayerColor::create(Color4B(0, 0, 80, 255), 8, 8));
    director->mainLoop();
    EXPECT_EQ(calls()->getString(), "000");
    director->mainLoop();
    EXPECT_EQ(calls()->getString(), StringUtils::format("GL calls:%6lu", steadyCalls + 1));
}

TEST_F(StatsOverlayTest, OverlayIsDrawnFromTheAtlasCellsReadBackInPixels)
{
    Image* image = decodeAtlas();
    ASSERT_NE(image, nullptr);
    director->setDisplayStats(true);
    installClock(15000);
    for (int frame = 0; frame < 9; ++frame) {
        director->mainLoop();
    }
    ASSERT_EQ(fps()->getString(), "33.3 / 0.015");
    const std::vector<uint8_t> pixels = viewPixels();

    // The frame-rate label is drawn last, so its lowest 22 rows (below the draw-call label)
    // show its cells alone: white ink of the atlas's alpha, over black, within one step of
    // the 4-bit alpha the atlas is uploaded with.
    const std::string text = fps()->getString();
    const unsigned char* data = image->getData();
    const int visibleCells = kWidth / kCellWidth;
    for (int i = 0; i < visibleCells; ++i) {
        SCOPED_TRACE(testing::Message() << "cell " << i << " '" << text[static_cast<size_t>(i)] << "'");
        const int cell = static_cast<unsigned char>(text[static_cast<size_t>(i)] - '.');
        int ink = 0;
        int misses = 0;
        for (int y = 0; y < 22; ++y) {
            for (int dx = 0; dx < kCellWidth; ++dx) {
                int expected = 0;
                if (cell < kCells) {
                    const size_t at = (static_cast<size_t>(kCellHeight - 1 - y) * kAtlasWidth +
                                       static_cast<size_t>(cell * kCellWidth + dx)) * 4;
                    expected = data[at];
                }
                const int actual = redAt(pixels, i * kCellWidth + dx, y);
                ink += actual > 128 ? 1 : 0;
                misses += std::abs(actual - expected) > 18 ? 1 : 0;
            }
        }
        EXPECT_EQ(misses, 0);
        if (text[static_cast<size_t>(i)] == ' ') {
            // A space wraps to a cell past the glyphs: nothing is drawn for it.
            EXPECT_EQ(ink, 0);
        } else {
            EXPECT_GT(ink, 2);
        }
    }

    // Switched off, the overlay is gone from the next frame.
    director->setDisplayStats(false);
    director->mainLoop();
    const std::vector<uint8_t> after = viewPixels();
    int lit = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            lit += redAt(after, x, y) != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(lit, 0);
    image->release();
}

TEST_F(StatsOverlayTest, DestructorsThatReEnterWhileTheOverlayIsRebuiltOrTornDown)
{
    director->setDisplayStats(true);
    director->mainLoop();

    // A node whose destructor rebuilds the overlay, dying while the scene is replaced.
    int rebuilt = 0;
    StatsDyingNode* node = StatsDyingNode::make([&] {
        director->setContentScaleFactor(director->getContentScaleFactor() == 1.0f ? 2.0f : 1.0f);
        ++rebuilt;
    });
    scene->addChild(node);
    node->release();
    Scene* next = Scene::create();
    director->replaceScene(next);
    scene = next;
    director->mainLoop();
    director->mainLoop();
    EXPECT_EQ(rebuilt, 1);
    ASSERT_NE(fps(), nullptr);
    EXPECT_FLOAT_EQ(fps()->getScale(), 0.5f);

    // Another, dying while the director ends: the overlay it rebuilds goes with the director.
    StatsDyingNode* last = StatsDyingNode::make([&] {
        director->setContentScaleFactor(3.0f);
        ++rebuilt;
    });
    scene->addChild(last);
    last->release();
    director->end();
    director->mainLoop();
    EXPECT_EQ(rebuilt, 2);
    director = nullptr;
}

// The configuration key turns the overlay on for a director made after it is set.
class StatsConfigurationTest : public StatsOverlayTest
{
protected:
    void SetUp() override
    {
        Configuration::getInstance()->setValue("lyra.display_fps", Value(true));
        StatsOverlayTest::SetUp();
    }
    void TearDown() override
    {
        StatsOverlayTest::TearDown();
        Configuration::getInstance()->setValue("lyra.display_fps", Value(false));
    }
};

TEST_F(StatsConfigurationTest, DisplayKeyShowsTheOverlayFromTheFirstFrame)
{
    EXPECT_TRUE(director->isDisplayStats());
    director->mainLoop();
    const std::vector<uint8_t> pixels = viewPixels();
    int lit = 0;
    for (int y = 0; y < kCellHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            lit += redAt(pixels, x, y) > 128 ? 1 : 0;
        }
    }
    EXPECT_GT(lit, 20);
}

} // namespace
} // namespace lyra::test
