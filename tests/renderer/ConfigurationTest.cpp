// Configuration: the build keys, the GPU query on Mesa, the extension tests and the
// capability overrides the tests of other parts use.
#include "RendererTestSupport.h"

#include "base/Configuration.h"
#include "base/Value.h"
#include "platform/linux/DeviceGLContext.h"

#include <cstring>

namespace lyra::test {
namespace {

// Each test gets a current GL context but a Configuration that is still unfilled, so the test
// itself decides when gatherGPUInfo runs and what the query can see.
class ConfigurationTest : public RendererGLTest
{
protected:
    void SetUp() override
    {
        // Every test starts from a configuration that never saw the GPU.
        Configuration::destroyInstance();
        // This goes straight to the HeadlessGLTest step and skips RendererGLTest::SetUp, so
        // nothing done there can touch the new configuration before the test looks at it.
        HeadlessGLTest::SetUp();
    }

    void TearDown() override
    {
        // Drops the singleton so that overrides and GPU values set by one test do not reach
        // whoever asks for the configuration next.
        Configuration::destroyInstance();
        RendererGLTest::TearDown();
    }

    // Asks the driver directly, as an independent check on Configuration. The match is by
    // substring, so "vertex_array_object" finds "GL_OES_vertex_array_object" and a name that is
    // the start of a longer one matches too. A null extension string counts as not listed.
    static bool extensionListed(const char* name)
    {
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        return extensions && std::strstr(extensions, name);
    }
};

TEST_F(ConfigurationTest, ANewConfigurationHoldsOnlyTheBuildKeys)
{
    Configuration* conf = Configuration::getInstance();
    EXPECT_EQ(conf, Configuration::getInstance());
    EXPECT_EQ(conf->getValue("lyra.version").asString(), "lyra 3.2");
    // The default passed here is true, the opposite of the expected value, so the check passes
    // only if the key is really stored as false.
    EXPECT_EQ(conf->getValue("lyra.compiled_with_profiler", Value(true)).asBool(), false);
    EXPECT_EQ(conf->getValue("lyra.compiled_with_gl_state_cache").asBool(), true);
    EXPECT_EQ(conf->getValue("lyra.build_type").asString(), "RELEASE");

    // Keys read by others but never stored give the caller's default.
    EXPECT_EQ(conf->getValue("lyra.fps", Value(60)).asInt(), 60);
    EXPECT_EQ(conf->getValue("lyra.gl.projection", Value("3d")).asString(), "3d");
    // Without a default an absent key gives a null Value. A context is current at this point, so
    // this also shows that creating the configuration does not query the GPU.
    EXPECT_TRUE(conf->getValue("gl.vendor").isNull());

    EXPECT_EQ(conf->getMaxTextureSize(), 0);
    EXPECT_EQ(conf->getMaxTextureUnits(), 0);
    EXPECT_EQ(conf->getMaxSamplesAllowed(), 0);
    EXPECT_FALSE(conf->supportsNPOT());
    EXPECT_FALSE(conf->supportsShareableVAO());
    // False although the driver can be asked right now: the extension test answers from what the
    // last gatherGPUInfo saw, not from the live context.
    EXPECT_FALSE(conf->checkForGLExtension("GL_OES_vertex_array_object"));
}

TEST_F(ConfigurationTest, TheGPUQueryFillsFieldsAndKeys)
{
    Configuration* conf = Configuration::getInstance();
    conf->gatherGPUInfo();

    EXPECT_EQ(conf->getValue("gl.vendor").asString(), reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    EXPECT_EQ(conf->getValue("gl.renderer").asString(),
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    EXPECT_EQ(conf->getValue("gl.version").asString(),
              reinterpret_cast<const char*>(glGetString(GL_VERSION)));

    // The limits are read from the driver rather than written as numbers, so the test holds on any
    // Mesa build. Getter and dictionary key are checked separately because both must carry the
    // queried value.
    GLint maxTextureSize = 0;
    GLint maxUnits = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &maxUnits);
    EXPECT_GT(maxTextureSize, 0);
    EXPECT_EQ(conf->getMaxTextureSize(), maxTextureSize);
    EXPECT_EQ(conf->getValue("gl.max_texture_size").asInt(), maxTextureSize);
    EXPECT_EQ(conf->getMaxTextureUnits(), maxUnits);
    EXPECT_EQ(conf->getValue("gl.max_texture_units").asInt(), maxUnits);
    EXPECT_EQ(conf->getValue("gl.max_samples_allowed").asInt(), conf->getMaxSamplesAllowed());
    // OpenGL ES 2.0 has no fixed-function matrix stack to ask about, so this stays 0 even after
    // the query.
    EXPECT_EQ(conf->getMaxModelviewStackDepth(), 0);

    // Pairs each dictionary key with the extension text that decides it. The expected answer is
    // whatever the driver lists, so a missing extension is a valid outcome and must simply be
    // reported as false.
    const struct
    {
        const char* key;
        const char* extension;
    } tests[] = {
        {"gl.supports_ETC1", "GL_OES_compressed_ETC1_RGB8_texture"},
        {"gl.supports_S3TC", "GL_EXT_texture_compression_s3tc"},
        {"gl.supports_ATITC", "GL_AMD_compressed_ATC_texture"},
        {"gl.supports_PVRTC", "GL_IMG_texture_compression_pvrtc"},
        {"gl.supports_BGRA8888", "GL_IMG_texture_format_BGRA888"},
        {"gl.supports_discard_framebuffer", "GL_EXT_discard_framebuffer"},
        {"gl.supports_vertex_array_object", "vertex_array_object"},
    };
    for (const auto& test : tests) {
        EXPECT_EQ(conf->getValue(test.key).asBool(), extensionListed(test.extension)) << test.key;
        EXPECT_EQ(conf->checkForGLExtension(test.extension), extensionListed(test.extension)) << test.key;
    }
    // NPOT support is not tied to an extension name, so it is expected to be true outright instead
    // of being compared with the driver's list.
    EXPECT_TRUE(conf->getValue("gl.supports_NPOT").asBool());
    EXPECT_TRUE(conf->supportsNPOT());
    EXPECT_EQ(conf->supportsS3TC(), extensionListed("GL_EXT_texture_compression_s3tc"));
    EXPECT_EQ(conf->supportsPVRTC(), extensionListed("GL_IMG_texture_compression_pvrtc"));
    EXPECT_EQ(conf->supportsATITC(), extensionListed("GL_AMD_compressed_ATC_texture"));
    EXPECT_EQ(conf->supportsBGRA8888(), extensionListed("GL_IMG_texture_format_BGRA888"));
    EXPECT_EQ(conf->supportsDiscardFramebuffer(), extensionListed("GL_EXT_discard_framebuffer"));
    EXPECT_EQ(conf->supportsShareableVAO(), extensionListed("vertex_array_object"));

    // Mesa lists ETC1 and VAOs; ETC data are still decoded in software.
    EXPECT_TRUE(conf->getValue("gl.supports_ETC1").asBool());
    EXPECT_FALSE(conf->supportsETC());
    EXPECT_TRUE(conf->supportsShareableVAO());
    // The query must not add a value for this key, so the caller's default of 60 still comes back.
    EXPECT_EQ(conf->getValue("lyra.fps", Value(60)).asInt(), 60);
}

TEST_F(ConfigurationTest, InfoDescribesTheWholeDictionary)
{
    Configuration* conf = Configuration::getInstance();
    conf->gatherGPUInfo();
    const std::string info = conf->getInfo();

    // Rebuilds the dictionary from 18 known keys, 4 from the build and 14 from the GPU query, and
    // compares the descriptions. A key added to Configuration has to be added to this list as
    // well, or the two texts differ.
    ValueMap expected;
    for (const char* key :
         {"lyra.version", "lyra.compiled_with_profiler", "lyra.compiled_with_gl_state_cache",
          "lyra.build_type", "gl.vendor", "gl.renderer", "gl.version", "gl.max_texture_size",
          "gl.max_texture_units", "gl.max_samples_allowed", "gl.supports_ETC1", "gl.supports_S3TC",
          "gl.supports_ATITC", "gl.supports_PVRTC", "gl.supports_NPOT", "gl.supports_BGRA8888",
          "gl.supports_discard_framebuffer", "gl.supports_vertex_array_object"}) {
        // An absent key would come back as null and be copied into the expected map, so it is
        // stopped here with its name instead of showing up as a long text mismatch.
        ASSERT_FALSE(conf->getValue(key).isNull()) << key;
        expected[key] = conf->getValue(key);
    }
    EXPECT_EQ(info, Value(expected).getDescription());
    EXPECT_NE(info.find("lyra 3.2"), std::string::npos);
}

TEST_F(ConfigurationTest, WithoutAContextEveryExtensionTestIsFalse)
{
    DeviceGLContext* context = DeviceGLContext::getCurrent();
    ASSERT_NE(context, nullptr);
    // The context is taken away only for the duration of the query. It is made current again
    // before the checks, which shows that the answers stay as the query left them, and it leaves a
    // context for TearDown.
    context->clearCurrent();
    Configuration* conf = Configuration::getInstance();
    conf->gatherGPUInfo();
    ASSERT_TRUE(view()->makeContextCurrent());

    EXPECT_FALSE(conf->checkForGLExtension("vertex_array_object"));
    EXPECT_FALSE(conf->supportsShareableVAO());
    EXPECT_FALSE(conf->getValue("gl.supports_ETC1").asBool());
    EXPECT_EQ(conf->getValue("gl.vendor").asString(), "");
    // NPOT is the exception: it does not depend on the extension string, so it stays true even
    // when the query found no context.
    EXPECT_TRUE(conf->supportsNPOT());
}

TEST_F(ConfigurationTest, OverridesAnswerForTheGPUUntilCleared)
{
    // The overrides are set before the query on purpose: gatherGPUInfo must not overwrite them.
    // Each is the opposite of what the getter gives without it, so a lost override fails the
    // checks below.
    Configuration* conf = Configuration::getInstance();
    conf->setCapabilityOverride(Configuration::Capability::SHAREABLE_VAO, false);
    conf->setCapabilityOverride(Configuration::Capability::NPOT, false);
    conf->setCapabilityOverride(Configuration::Capability::ETC, true);
    conf->setCapabilityOverride(Configuration::Capability::PVRTC, true);
    conf->gatherGPUInfo();

    EXPECT_FALSE(conf->supportsShareableVAO());
    EXPECT_FALSE(conf->supportsNPOT());
    EXPECT_TRUE(conf->supportsETC());
    EXPECT_TRUE(conf->supportsPVRTC());
    // The dictionary keeps telling what the GPU said.
    EXPECT_TRUE(conf->getValue("gl.supports_NPOT").asBool());
    EXPECT_TRUE(conf->getValue("gl.supports_vertex_array_object").asBool());
    // Capabilities not overridden follow the GPU.
    EXPECT_EQ(conf->supportsS3TC(), extensionListed("GL_EXT_texture_compression_s3tc"));

    // A second override of the same capability replaces the first, and it takes effect without
    // another query.
    conf->setCapabilityOverride(Configuration::Capability::NPOT, true);
    EXPECT_TRUE(conf->supportsNPOT());

    // Clearing brings back the GPU's answers without a new gatherGPUInfo, so the queried values
    // must have been kept beside the overrides.
    conf->clearCapabilityOverrides();
    EXPECT_TRUE(conf->supportsShareableVAO());
    EXPECT_FALSE(conf->supportsETC());
    EXPECT_FALSE(conf->supportsPVRTC());
}

} // namespace
} // namespace lyra::test
