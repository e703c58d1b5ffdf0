// Textures made from raw pixels: what an upload records, the row alignment it asks GL for,
// the formats it refuses, and releasing and re-uploading the GL texture.
#include "BatchTestSupport.h"

#include "renderer/Texture2D.h"

namespace lyra::test {
namespace {

using Format = Texture2D::PixelFormat;

class Texture2DTest : public RendererGLTest
{
protected:
    // The base SetUp runs first. The fake engine then gets a pointer to `_scriptLog`, so asserts
    // offered to the script engine during a test end up in a list the test can read.
    void SetUp() override
    {
        RendererGLTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_scriptLog));
    }
    // Objects waiting in the autorelease pool and the director go first, while the fake engine is
    // still installed. The base teardown comes last, mirroring SetUp.
    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        purgeDirectorIfAny();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        RendererGLTest::TearDown();
    }
    const std::vector<std::string>& asserts() const { return _scriptLog.offeredAsserts; }

private:
    FakeScriptLog _scriptLog;
};

TEST_F(Texture2DTest, AnUploadRecordsSizeFormatAndProgram)
{
    auto* texture = new Texture2D();
    EXPECT_EQ(texture->getName(), 0u);
    EXPECT_EQ(texture->getPixelFormat(), Format::AUTO);
    // RGBA8888 takes 4 bytes per pixel, so 64 by 32 needs 8192 bytes.
    const std::vector<uint8_t> pixels(64 * 32 * 4, 200);
    // The content size given is not used: the pixel size is the content size.
    ASSERT_TRUE(texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), Format::RGBA8888,
                                      64, 32, Size(10, 10)));
    EXPECT_NE(texture->getName(), 0u);
    EXPECT_EQ(texture->getPixelsWide(), 64);
    EXPECT_EQ(texture->getPixelsHigh(), 32);
    EXPECT_EQ(texture->getContentSizeInPixels(), Size(64, 32));
    EXPECT_EQ(texture->getContentSize(), Size(64, 32));
    EXPECT_EQ(texture->getPixelFormat(), Format::RGBA8888);
    EXPECT_EQ(texture->getMaxS(), 1.0f);
    EXPECT_EQ(texture->getMaxT(), 1.0f);
    EXPECT_FALSE(texture->hasPremultipliedAlpha());
    EXPECT_FALSE(texture->hasMipmaps());
    EXPECT_EQ(texture->getGLProgram(),
              GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE));
    EXPECT_EQ(texture->getDescription(), "<Texture2D | Name = " + std::to_string(texture->getName()) +
                                             " | Dimensions = 64 x 32 | Coordinates = (1.00, 1.00)>");

    // In points under a content scale factor.
    Director::getInstance()->setContentScaleFactor(2);
    // 64 by 32 pixels divided by a factor of 2 gives 32 by 16 points.
    EXPECT_EQ(texture->getContentSize(), Size(32, 16));

    // Re-uploading replaces the GL texture; releasing keeps the object usable.
    const GLuint first = texture->getName();
    // 2 by 2 pixels at 4 bytes make the 16 bytes declared here. The buffer is longer, but only the
    // declared length counts.
    ASSERT_TRUE(texture->initWithData(pixels.data(), 16, Format::RGBA8888, 2, 2, Size()));
    // GL may hand the freed name out again for the new texture, so a live `first` is acceptable
    // when it is the current name. Only an old texture left alive beside a new one fails.
    EXPECT_FALSE(glIsTexture(first) && texture->getName() != first);
    texture->releaseGLTexture();
    EXPECT_EQ(texture->getName(), 0u);
    ASSERT_TRUE(texture->initWithData(pixels.data(), 16, Format::RGBA8888, 2, 2, Size()));
    EXPECT_NE(texture->getName(), 0u);
    // The name is saved because release() gives up the reference that `new` created, after which
    // the object can no longer be asked.
    const GLuint last = texture->getName();
    texture->release();
    EXPECT_FALSE(glIsTexture(last));
    EXPECT_TRUE(asserts().empty());
}

TEST_F(Texture2DTest, RowsAreUploadedAsAlignedAsTheirLengthAllows)
{
    struct Case
    {
        Format format;
        int width;
        GLint alignment;
    };
    const std::vector<uint8_t> pixels(64, 7);
    // The expected value is the largest of 8, 4, 2 and 1 that divides the row's byte length. Three
    // RGB888 pixels take 9 bytes, giving 1; two RGBA8888 pixels take 8, giving 8; one AI88 pixel
    // takes 2, giving 2.
    for (const Case& c : std::vector<Case>{{Format::RGB888, 3, 1},
                                           {Format::RGBA8888, 2, 8},
                                           {Format::RGBA8888, 1, 4},
                                           {Format::AI88, 1, 2},
                                           {Format::A8, 3, 1},
                                           {Format::RGB565, 2, 4}}) {
        auto* texture = new Texture2D();
        // Each case starts from GL's default of 4, so an alignment left by the previous case
        // cannot make this one pass.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // All 64 bytes are declared although the longest row here needs 9: data longer than the
        // image is accepted.
        EXPECT_TRUE(texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), c.format, c.width, 1,
                                          Size()));
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, c.alignment) << static_cast<int>(c.format) << " " << c.width;
        texture->release();
    }
}

TEST_F(Texture2DTest, BadUploadsAreRefused)
{
    const std::vector<uint8_t> pixels(16, 1);
    auto* texture = new Texture2D();
    EXPECT_FALSE(texture->initWithData(pixels.data(), 0, Format::RGBA8888, 2, 2, Size()));
    EXPECT_FALSE(texture->initWithData(pixels.data(), 16, Format::RGBA8888, 0, 2, Size()));
    // The zero length and the zero width each report once, hence two equal messages.
    EXPECT_EQ(asserts(), std::vector<std::string>(2, "Invalid size"));
    EXPECT_FALSE(texture->initWithData(pixels.data(), 16, Format::AUTO, 2, 2, Size()));
    EXPECT_FALSE(texture->initWithData(pixels.data(), 16, Format::NONE, 2, 2, Size()));
    EXPECT_EQ(asserts().back(), "the \"pixelFormat\" param must be a certain value!");
    // No table entry: refused without a message.
    const size_t before = asserts().size();
    EXPECT_FALSE(texture->initWithData(pixels.data(), 16, Format::ETC, 2, 2, Size()));
    _MipmapInfo level{const_cast<uint8_t*>(pixels.data()), 16};
    EXPECT_FALSE(texture->initWithMipmaps(&level, 0, Format::RGBA8888, 2, 2));
    // Levels shorter than their pixels: the GL would read past their bytes.
    EXPECT_FALSE(texture->initWithData(pixels.data(), 15, Format::RGBA8888, 2, 2, Size()));
    EXPECT_FALSE(texture->initWithData(pixels.data(), 5, Format::RGB888, 2, 1, Size()));
    // The first level is complete. The second is 1 by 1, needs 4 bytes and has 3, so the check has
    // to cover the later levels too.
    _MipmapInfo chain[2] = {{const_cast<uint8_t*>(pixels.data()), 16}, {const_cast<uint8_t*>(pixels.data()), 3}};
    EXPECT_FALSE(texture->initWithMipmaps(chain, 2, Format::RGBA8888, 2, 2));
    EXPECT_EQ(asserts().size(), before);
    // None of the refusals above may leave a GL texture behind.
    EXPECT_EQ(texture->getName(), 0u);

    // A format the GPU cannot take fails at the upload.
    EXPECT_FALSE(texture->initWithData(pixels.data(), 16, Format::PVRTC4, 4, 4, Size()));
    texture->release();
}

TEST_F(Texture2DTest, AnErrorLeftPendingByEarlierCallsDoesNotFailAGoodUpload)
{
    // GL keeps one flag per error kind until it is read: set two kinds.
    glEnable(0x7fff);
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, -1);
    const std::vector<uint8_t> pixels(16, 1);
    auto* texture = new Texture2D();
    // glGetError hands back one flag per call, so a single read before uploading could leave
    // another flag to be mistaken for the upload's own error.
    EXPECT_TRUE(texture->initWithData(pixels.data(), 16, Format::RGBA8888, 2, 2, Size()));
    EXPECT_NE(texture->getName(), 0u);
    // And the upload's own failure is still reported after a pending error.
    glEnable(0x7fff);
    EXPECT_FALSE(texture->initWithData(pixels.data(), 16, Format::PVRTC4, 4, 4, Size()));
    texture->release();
}

TEST_F(Texture2DTest, TheFormatTableGivesBitsPerPixel)
{
    EXPECT_EQ(Texture2D::getPixelFormatInfoMap().size(), 13u);
    EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(Format::RGBA8888), 32);
    EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(Format::RGB888), 24);
    EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(Format::PVRTC2A), 2);
    // A format without a table entry yields 0 bits instead of failing, so callers that divide or
    // multiply by the result must expect it.
    EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(Format::NONE), 0);
    EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(Format::S3TC_DXT1), 0);
    EXPECT_FALSE(Texture2D::getPixelFormatInfoMap().at(Format::A8).alpha);
}

} // namespace
} // namespace lyra::test
