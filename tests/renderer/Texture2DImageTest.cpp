// Textures made from decoded images, drawn headless and read back: conversion to the
// requested format, premultiplied alpha, mipmapped and compressed images, the size limit,
// filtering and wrap parameters, mipmap generation and partial updates.
#include "BatchTestSupport.h"
#include "common/ImageFixtures.h"

#include "platform/Image.h"
#include "renderer/Texture2D.h"

namespace lyra::test {
namespace {

using Format = Texture2D::PixelFormat;

// An image whose fields a test sets directly (a size no decoder would accept).
class ForgedImage : public Image
{
public:
    void forge(int width, int height, Texture2D::PixelFormat format, ssize_t length)
    {
        _width = width;
        _height = height;
        _renderFormat = format;
        _data = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(length), 1));
        _dataLen = length;
    }
};

class Texture2DImageTest : public RendererGLTest
{
protected:
    void SetUp() override
    {
        RendererGLTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_scriptLog));
        director = Director::getInstance();
        Mat4 projection;
        Mat4::createOrthographicOffCenter(0, kViewWidth, 0, kViewHeight, -1024, 1024, &projection);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        GL::blendFunc(GL_ONE, GL_ZERO);
    }
    void TearDown() override
    {
        Texture2D::PVRImagesHavePremultipliedAlpha(false);
        Configuration::getInstance()->clearCapabilityOverrides();
        PoolManager::getInstance()->getCurrentPool()->clear();
        GL::enableVertexAttribs(0);
        purgeDirectorIfAny();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        RendererGLTest::TearDown();
    }

    const std::vector<std::string>& asserts() const { return _scriptLog.offeredAsserts; }

    // Autoreleased image decoded from the bytes; null when they do not decode.
    static Image* image(const Bytes& bytes)
    {
        auto* decoded = new Image();
        decoded->autorelease();
        return decoded->initWithImageData(bytes.data(), static_cast<ssize_t>(bytes.size())) ? decoded : nullptr;
    }

    // Image pixel (x, y), counted from the image's top left, of a picture drawn with its
    // bottom-left corner at the view's bottom left.
    static Pixel drawnPixel(int x, int y, int imageHeight)
    {
        return pixel(x, static_cast<int>(kViewHeight) - imageHeight + y);
    }

    Director* director = nullptr;

private:
    FakeScriptLog _scriptLog;
};

TEST_F(Texture2DImageTest, DirectorSetsTheConfiguredDefaults)
{
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), Format::RGBA8888);
}

TEST_F(Texture2DImageTest, ATexturedQuadShowsTheImage)
{
    // 4 × 2, premultiplied on decoding.
    const Bytes rgba = {255, 0,   0,   255, 0,   255, 0,   255, 0,   0,   255, 255, 255, 255, 255, 255,
                        10,  20,  30,  255, 200, 100, 50,  128, 0,   0,   0,   0,   90,  90,  90,  255};
    Image* picture = image(makeRGBAPNG(4, 2, rgba));
    ASSERT_NE(picture, nullptr);
    auto* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithImage(picture));
    EXPECT_EQ(texture->getPixelFormat(), Format::RGBA8888);
    EXPECT_TRUE(texture->hasPremultipliedAlpha());
    EXPECT_EQ(texture->getContentSizeInPixels(), Size(4, 2));
    texture->setAliasTexParameters();
    texture->drawAtPoint(Vec2(0, 0));
    const std::vector<Pixel> want = {{255, 0, 0, 255},  {0, 255, 0, 255},   {0, 0, 255, 255}, {255, 255, 255, 255},
                                     {10, 20, 30, 255}, {100, 50, 25, 128}, {0, 0, 0, 0},     {90, 90, 90, 255}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(drawnPixel(i % 4, i / 4, 2), want[static_cast<size_t>(i)]) << i;
    }

    // Scaled into a rectangle: each texel covers 2 × 2 pixels.
    glClear(GL_COLOR_BUFFER_BIT);
    texture->drawInRect(Rect(0, 0, 8, 4));
    EXPECT_EQ(drawnPixel(7, 0, 4), want[3]);
    EXPECT_EQ(drawnPixel(2, 3, 4), want[5]);
    texture->release();
}

TEST_F(Texture2DImageTest, ImagesAreConvertedToTheRequestedFormat)
{
    Bytes rgb;
    for (int i = 0; i < 16; ++i) {
        rgb.insert(rgb.end(), {40, 160, 240});
    }
    // An RGB JPEG under the default RGBA8888 becomes an opaque RGBA texture.
    Image* jpeg = image(makeJPEG(4, 4, 3, rgb));
    ASSERT_NE(jpeg, nullptr);
    ASSERT_EQ(jpeg->getRenderFormat(), Format::RGB888);
    auto* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithImage(jpeg));
    EXPECT_EQ(texture->getPixelFormat(), Format::RGBA8888);
    EXPECT_FALSE(texture->hasPremultipliedAlpha());
    texture->drawAtPoint(Vec2(0, 0));
    expectPixelNear(drawnPixel(1, 1, 4), {40, 160, 240, 255}, 3);

    // Explicit formats, and AUTO / NONE keeping the image's own.
    const struct
    {
        Format requested;
        Format uploaded;
        int tolerance;
    } cases[] = {
        {Format::RGB565, Format::RGB565, 8},     {Format::RGBA4444, Format::RGBA4444, 17},
        {Format::RGB5A1, Format::RGB5A1, 8},     {Format::AUTO, Format::RGB888, 3},
        {Format::NONE, Format::RGB888, 3},       {Format::I8, Format::I8, 200},
        {Format::BGRA8888, Format::RGB888, 3},
    };
    for (const auto& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(texture->initWithImage(jpeg, c.requested)) << static_cast<int>(c.requested);
        EXPECT_EQ(texture->getPixelFormat(), c.uploaded);
        texture->drawAtPoint(Vec2(0, 0));
        if (c.uploaded != Format::I8) {
            expectPixelNear(drawnPixel(2, 2, 4), {40, 160, 240, 255}, c.tolerance);
        }
    }
    texture->release();
}

TEST_F(Texture2DImageTest, ImagesBeyondTheGpuLimitAreRefused)
{
    const int limit = Configuration::getInstance()->getMaxTextureSize();
    ASSERT_GT(limit, 0);
    auto* wide = new ForgedImage();
    wide->forge(limit + 1, 1, Format::RGBA8888, (limit + 1) * 4);
    auto* texture = new Texture2D();
    EXPECT_FALSE(texture->initWithImage(wide));
    EXPECT_EQ(texture->getName(), 0u);
    EXPECT_FALSE(texture->initWithImage(nullptr));
    // A buffer shorter than the picture it claims is not handed to GL.
    auto* shortImage = new ForgedImage();
    shortImage->forge(4, 4, Format::RGBA8888, 63);
    EXPECT_FALSE(texture->initWithImage(shortImage));
    EXPECT_EQ(texture->getName(), 0u);
    wide->release();
    shortImage->release();
    texture->release();
}

TEST_F(Texture2DImageTest, PremultiplicationOfPvrMipmappedAndCompressedImages)
{
    // Version 2 does not say: the process-wide flag decides.
    Image* v2 = image(makePVRv2(2, 2, 18, Bytes(16, 0x80), 16));
    ASSERT_NE(v2, nullptr);
    auto* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithImage(v2));
    EXPECT_FALSE(texture->hasPremultipliedAlpha());
    Texture2D::PVRImagesHavePremultipliedAlpha(true);
    ASSERT_TRUE(texture->initWithImage(v2));
    EXPECT_TRUE(texture->hasPremultipliedAlpha());
    Texture2D::PVRImagesHavePremultipliedAlpha(false);

    // Version 3 with its flag and two levels: uploaded as mipmaps, still premultiplied.
    Bytes levels(64 + 16, 0x40);
    Image* v3 = image(makePVRv3(4, 4, 0x61626772, 0x08080808, 0x02, 2, levels));
    ASSERT_NE(v3, nullptr);
    ASSERT_TRUE(texture->initWithImage(v3));
    EXPECT_TRUE(texture->hasMipmaps());
    EXPECT_TRUE(texture->hasPremultipliedAlpha());
    GLint minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_NEAREST);

    // A level shorter than its pixels never reaches the upload: the file is refused.
    EXPECT_EQ(image(makePVRv2(4, 4, 18, Bytes(64 + 8, 0), 64 + 8)), nullptr);

    // A compressed DXT1 image on the GPU path has no table entry to upload with.
    Configuration::getInstance()->setCapabilityOverride(Configuration::Capability::S3TC, true);
    Image* dds = image(makeDDS(4, 4, 1, "DXT1", dxtColourBlock(0xF800, 0x001F, std::vector<int>(16, 0))));
    ASSERT_NE(dds, nullptr);
    EXPECT_FALSE(texture->initWithImage(dds));
    // The software path draws it.
    Configuration::getInstance()->setCapabilityOverride(Configuration::Capability::S3TC, false);
    Image* decoded = image(makeDDS(4, 4, 1, "DXT1", dxtColourBlock(0xF800, 0x001F, std::vector<int>(16, 0))));
    ASSERT_NE(decoded, nullptr);
    ASSERT_TRUE(texture->initWithImage(decoded));
    texture->setAliasTexParameters();
    glClear(GL_COLOR_BUFFER_BIT);
    texture->drawAtPoint(Vec2(0, 0));
    EXPECT_EQ(drawnPixel(0, 0, 4), Pixel({248, 0, 0, 255}));
    texture->release();
}

TEST_F(Texture2DImageTest, FilteringWrapsMipmapsAndUpdates)
{
    auto* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithData(Bytes(8 * 4 * 4, 0x20).data(), 8 * 4 * 4, Format::RGBA8888, 8, 4, Size()));
    auto filters = [&] {
        GL::bindTexture2D(texture->getName());
        GLint min = 0;
        GLint mag = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
        return std::make_pair(min, mag);
    };
    EXPECT_EQ(filters(), std::make_pair(GLint(GL_LINEAR), GLint(GL_LINEAR)));
    texture->setAliasTexParameters();
    EXPECT_EQ(filters(), std::make_pair(GLint(GL_NEAREST), GLint(GL_NEAREST)));
    // A second call issues nothing: a filter set behind its back stays.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    texture->setAliasTexParameters();
    EXPECT_EQ(filters().first, GL_LINEAR);
    texture->setAntiAliasTexParameters();
    EXPECT_EQ(filters(), std::make_pair(GLint(GL_LINEAR), GLint(GL_LINEAR)));

    // Power-of-two: repeat is fine, mipmaps can be built, and alias filtering then picks the
    // mipmapped nearest filter.
    EXPECT_TRUE(asserts().empty());
    texture->setTexParameters({GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT});
    EXPECT_TRUE(asserts().empty());
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);
    texture->generateMipmap();
    EXPECT_TRUE(texture->hasMipmaps());
    texture->setAliasTexParameters();
    EXPECT_EQ(filters().first, GL_NEAREST_MIPMAP_NEAREST);
    EXPECT_TRUE(asserts().empty());

    // Replacing a rectangle of level 0 shows in the drawing.
    texture->setAliasTexParameters();
    const Bytes red = {255, 0, 0, 255, 255, 0, 0, 255};
    EXPECT_TRUE(texture->updateWithData(red.data(), 2, 0, 2, 1));
    glClear(GL_COLOR_BUFFER_BIT);
    texture->setTexParameters({GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE});
    texture->drawAtPoint(Vec2(0, 0));
    EXPECT_EQ(drawnPixel(3, 0, 4), Pixel({255, 0, 0, 255}));
    EXPECT_EQ(drawnPixel(1, 0, 4), Pixel({0x20, 0x20, 0x20, 0x20}));
    texture->release();

    // Not a power of two: repeating and mipmaps are refused, and nothing of them is set.
    auto* npot = new Texture2D();
    ASSERT_TRUE(npot->initWithData(Bytes(3 * 4 * 4, 1).data(), 48, Format::RGBA8888, 3, 4, Size()));
    GLint wrapBefore = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapBefore);
    npot->setTexParameters({GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_CLAMP_TO_EDGE});
    npot->generateMipmap();
    EXPECT_EQ(asserts(), std::vector<std::string>({"GL_CLAMP_TO_EDGE should be used in NPOT dimensions",
                                                   "Mipmap texture only works in POT textures"}));
    GLint wrapAfter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapAfter);
    EXPECT_EQ(wrapAfter, wrapBefore);
    EXPECT_NE(wrapAfter, GL_REPEAT);
    EXPECT_FALSE(npot->hasMipmaps());
    npot->releaseGLTexture();
    EXPECT_FALSE(npot->updateWithData(red.data(), 0, 0, 1, 1));
    npot->release();
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST_F(Texture2DImageTest, FormatNames)
{
    const struct
    {
        Format format;
        const char* name;
        int bytesPerPixel;
    } cases[] = {
        {Format::RGBA8888, "RGBA8888", 4}, {Format::RGB888, "RGB888", 3}, {Format::RGB565, "RGB565", 2},
        {Format::A8, "A8", 1},             {Format::I8, "I8", 1},         {Format::AI88, "AI88", 2},
        {Format::RGBA4444, "RGBA4444", 2}, {Format::RGB5A1, "RGB5A1", 2},
    };
    for (const auto& c : cases) {
        auto* texture = new Texture2D();
        ASSERT_TRUE(texture->initWithData(Bytes(16, 0).data(), 16, c.format, 2, 2, Size()));
        EXPECT_STREQ(texture->getStringForFormat(), c.name);
        EXPECT_EQ(texture->getBitsPerPixelForFormat(), c.bytesPerPixel * 8);
        texture->release();
    }
    Configuration::getInstance()->setCapabilityOverride(Configuration::Capability::BGRA8888, true);
    auto* bgra = new Texture2D();
    ASSERT_TRUE(bgra->initWithData(Bytes(16, 0).data(), 16, Format::BGRA8888, 2, 2, Size()));
    EXPECT_EQ(bgra->getStringForFormat(), nullptr);
    EXPECT_EQ(asserts(), std::vector<std::string>({"unrecognized pixel format"}));
    bgra->release();
}

} // namespace
} // namespace lyra::test
