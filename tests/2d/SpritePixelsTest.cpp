// Blended sprites drawn by the renderer's quad batches, read back from the GPU: the frame is
// the same, pixel for pixel, as the one the sprite program draws when every run goes through
// its colour-times-texel stage; and runs of untinted, fully opaque sprites (every corner
// white) draw without fetching or interpolating the vertex colour, which can only multiply
// each texel by one.
#include "LayerTestSupport.h"

#include "2d/sprites/Sprite.h"
#include "platform/Image.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/ShaderSources.h"
#include "renderer/Texture2D.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

constexpr int kViewWidth = 96;
constexpr int kViewHeight = 64;
// Odd sizes put the quads' edges and pixel centres between texels, so linear filtering mixes
// neighbours.
constexpr int kTexWidth = 7;
constexpr int kTexHeight = 5;

// A texel of the soft test picture: colour and alpha vary across it, some texels clear.
void pictureTexel(int x, int y, uint8_t* rgba)
{
    rgba[0] = static_cast<uint8_t>(40 + x * 30);
    rgba[1] = static_cast<uint8_t>(250 - y * 45);
    rgba[2] = static_cast<uint8_t>((x * 53 + y * 91) % 256);
    rgba[3] = static_cast<uint8_t>((x + y) % 4 == 0 ? 0 : 60 + (x * 23 + y * 37) % 196);
}

std::vector<uint8_t> rgbaPixels()
{
    std::vector<uint8_t> rgba(kTexWidth * kTexHeight * 4);
    for (int y = 0; y < kTexHeight; ++y) {
        for (int x = 0; x < kTexWidth; ++x) {
            pictureTexel(x, y, &rgba[(y * kTexWidth + x) * 4]);
        }
    }
    return rgba;
}

enum class PictureSource
{
    Straight,      // RGBA8888, colours not premultiplied
    Premultiplied, // RGBA8888 from an image whose colours are premultiplied
    RGB565,
    A8,
};

Texture2D* makePictureTexture(PictureSource source)
{
    const std::vector<uint8_t> rgba = rgbaPixels();
    auto* texture = new Texture2D();
    texture->autorelease();
    const Size size(kTexWidth, kTexHeight);
    switch (source) {
    case PictureSource::Straight:
        EXPECT_TRUE(texture->initWithData(rgba.data(), static_cast<ssize_t>(rgba.size()),
                                          Texture2D::PixelFormat::RGBA8888, kTexWidth, kTexHeight, size));
        break;
    case PictureSource::Premultiplied: {
        std::vector<uint8_t> premultiplied = rgba;
        for (size_t i = 0; i < premultiplied.size(); i += 4) {
            for (size_t c = 0; c < 3; ++c) {
                premultiplied[i + c] = static_cast<uint8_t>(premultiplied[i + c] * (premultiplied[i + 3] + 1) >> 8);
            }
        }
        auto* image = new Image();
        EXPECT_TRUE(image->initWithRawData(premultiplied.data(), static_cast<ssize_t>(premultiplied.size()),
                                           kTexWidth, kTexHeight, 8, true));
        EXPECT_TRUE(texture->initWithImage(image, Texture2D::PixelFormat::RGBA8888));
        image->release();
        EXPECT_TRUE(texture->hasPremultipliedAlpha());
        break;
    }
    case PictureSource::RGB565: {
        std::vector<uint8_t> packed;
        for (size_t i = 0; i < rgba.size(); i += 4) {
            const auto value = static_cast<uint16_t>(((rgba[i] >> 3) << 11) | ((rgba[i + 1] >> 2) << 5) |
                                                     (rgba[i + 2] >> 3));
            packed.push_back(static_cast<uint8_t>(value & 0xff));
            packed.push_back(static_cast<uint8_t>(value >> 8));
        }
        EXPECT_TRUE(texture->initWithData(packed.data(), static_cast<ssize_t>(packed.size()),
                                          Texture2D::PixelFormat::RGB565, kTexWidth, kTexHeight, size));
        break;
    }
    case PictureSource::A8: {
        std::vector<uint8_t> alpha;
        for (size_t i = 0; i < rgba.size(); i += 4) {
            alpha.push_back(rgba[i + 3]);
        }
        EXPECT_TRUE(texture->initWithData(alpha.data(), static_cast<ssize_t>(alpha.size()),
                                          Texture2D::PixelFormat::A8, kTexWidth, kTexHeight, size));
        break;
    }
    }
    return texture;
}

const PictureSource kPictureSources[] = {PictureSource::Straight, PictureSource::Premultiplied, PictureSource::RGB565, PictureSource::A8};

// How one sprite of the scene looks.
struct SpriteLook
{
    uint8_t opacity;
    Color3B color;
    float scale;
    float rotation;
};

// Untinted and opaque: white corners.
const SpriteLook kWhiteLooks[] = {
    {255, Color3B(255, 255, 255), 1.0f, 0.0f},
    {255, Color3B(255, 255, 255), 2.5f, 0.0f},
    {255, Color3B(255, 255, 255), 1.7f, 33.0f},
};

// Opacities and tints, each run starting white so that a run is white only when all of it is.
const SpriteLook kMixedLooks[] = {
    {255, Color3B(255, 255, 255), 2.0f, 0.0f},  {128, Color3B(255, 255, 255), 2.0f, 0.0f},
    {255, Color3B(255, 128, 0), 2.0f, 10.0f},   {200, Color3B(10, 200, 255), 3.0f, 0.0f},
    {77, Color3B(255, 255, 255), 1.3f, -20.0f}, {255, Color3B(255, 255, 254), 2.0f, 0.0f},
};

class SpritePixelsTest : public ClockedDirectorTest, public testing::WithParamInterface<const char*>
{
protected:
    SpritePixelsTest() : ClockedDirectorTest("sprite pixels") {}

    // Builds the scene on a view of that colour format: per texture a run of white sprites,
    // then per texture a run of mixed ones, overlapping one another.
    void build(const char* format)
    {
        glview = startHeadlessScene(kViewWidth, kViewHeight, 1, nullptr, format);
        ASSERT_NE(glview, nullptr);
        std::vector<Texture2D*> textures;
        for (PictureSource source : kPictureSources) {
            textures.push_back(makePictureTexture(source));
        }
        int n = 0;
        auto add = [&](Texture2D* texture, const SpriteLook& look) {
            Sprite* sprite = Sprite::createWithTexture(texture);
            ASSERT_NE(sprite, nullptr);
            sprite->setPosition(Vec2(6.0f + static_cast<float>(n * 13 % 84) + 0.25f * static_cast<float>(n % 3),
                                     6.0f + static_cast<float>(n * 7 % 52) + 0.5f * static_cast<float>(n % 2)));
            sprite->setScale(look.scale);
            sprite->setRotation(look.rotation);
            sprite->setColor(look.color);
            sprite->setOpacity(look.opacity);
            scene->addChild(sprite);
            sprites.push_back(sprite);
            ++n;
        };
        for (Texture2D* texture : textures) {
            for (const SpriteLook& look : kWhiteLooks) {
                add(texture, look);
            }
        }
        for (Texture2D* texture : textures) {
            for (const SpriteLook& look : kMixedLooks) {
                add(texture, look);
            }
        }
    }

    std::vector<uint8_t> frame()
    {
        glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
        director->mainLoop();
        glFinish();
        return static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
    }

    GLView* glview = nullptr;
    std::vector<Sprite*> sprites;
};

TEST_P(SpritePixelsTest, FramesMatchTheColourTimesTexelProgramExactly)
{
    {
        build(GetParam());
        if (HasFatalFailure()) {
            return;
        }
        const std::vector<uint8_t> drawn = frame();

        // The same sprites through a program of the same sources that the renderer does not
        // know as its sprite program: every run multiplies by the vertex colour.
        GLProgram* reference =
            GLProgram::createWithByteArrays(lyPositionTextureColor_noMVP_vert, lyPositionTextureColor_noMVP_frag);
        ASSERT_NE(reference, nullptr);
        GLProgramState* state = GLProgramState::create(reference);
        for (Sprite* sprite : sprites) {
            sprite->setGLProgramState(state);
        }
        const std::vector<uint8_t> expected = frame();

        ASSERT_EQ(drawn.size(), expected.size());
        ASSERT_EQ(drawn.size(), static_cast<size_t>(kViewWidth * kViewHeight * 4));
        int differing = 0;
        int covered = 0;
        for (size_t i = 0; i < drawn.size(); i += 4) {
            differing += drawn[i] != expected[i] || drawn[i + 1] != expected[i + 1] ||
                         drawn[i + 2] != expected[i + 2] || drawn[i + 3] != expected[i + 3];
            covered += expected[i] != drawn[0] || expected[i + 1] != drawn[1] || expected[i + 2] != drawn[2];
        }
        EXPECT_EQ(differing, 0);
        // The sprites cover much of the view: a blank frame would compare equal too.
        EXPECT_GT(covered, kViewWidth * kViewHeight / 3);
    }
}

// Whether a linked program fetches the vertex colour.
bool readsVertexColour(GLuint program)
{
    return glGetAttribLocation(program, GLProgram::ATTRIBUTE_NAME_COLOR) >= 0;
}

GLuint currentProgram()
{
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return static_cast<GLuint>(program);
}

TEST_P(SpritePixelsTest, WhiteRunsDrawWithoutTheVertexColourAndTintedRunsWithIt)
{
    build(GetParam());
    if (HasFatalFailure()) {
        return;
    }
    Renderer* renderer = director->getRenderer();
    const std::vector<Sprite*> all = sprites;
    auto keepOnly = [&](size_t first, size_t count) {
        for (size_t i = 0; i < all.size(); ++i) {
            all[i]->setVisible(i >= first && i < first + count);
        }
    };

    // Each texture's white run alone: one draw, and the program that drew it reads no colour.
    for (size_t t = 0; t < std::size(kPictureSources); ++t) {
        SCOPED_TRACE(t);
        keepOnly(t * std::size(kWhiteLooks), std::size(kWhiteLooks));
        frame();
        EXPECT_EQ(renderer->getDrawnBatches(), 1);
        EXPECT_FALSE(readsVertexColour(currentProgram()));
    }
    // A mixed run (white sprites in it as well): still one draw, through the colour program.
    const size_t mixed = std::size(kPictureSources) * std::size(kWhiteLooks);
    keepOnly(mixed, std::size(kMixedLooks));
    frame();
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    EXPECT_TRUE(readsVertexColour(currentProgram()));
    EXPECT_EQ(currentProgram(),
              GLProgramCache::getInstance()
                  ->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP)
                  ->getProgram());

    // Everything: one draw per run, as many as before.
    keepOnly(0, all.size());
    frame();
    EXPECT_EQ(renderer->getDrawnBatches(), static_cast<int>(2 * std::size(kPictureSources)));
}

// Each colour format the device views offer.
INSTANTIATE_TEST_SUITE_P(ColourFormats, SpritePixelsTest,
                         testing::Values(LYEAGLView::kEAGLColorFormatRGBA8, LYEAGLView::kEAGLColorFormatRGB565),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? std::string("RGBA8") : std::string("RGB565");
                         });

} // namespace
} // namespace lyra::test
