/*
 * Checks the configuration singleton in two states: freshly created, when support queries answer
 * no and limits read 0, and after gatherGPUInfo has filled the gl.* keys from the current context.
 * The fixture brings up a headless GL context first and destroys the singleton before and after a
 * test, so values gathered or stored by one test do not reach the next. Expected limits are read
 * from the same driver through getInt, so those checks do not depend on a particular GPU.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "base/Configuration.h"
#include "platform/GLTestSupport.h"

namespace lyra {
namespace {

class ConfigurationTest : public test::HeadlessGLTest
{
protected:
    void SetUp() override
    {
        HeadlessGLTest::SetUp();
        // Drops an instance that earlier code in the process may have made, so the test's
        // getInstance builds one that has gathered nothing.
        Configuration::destroyInstance();
    }
    void TearDown() override { Configuration::destroyInstance(); }

    static GLint getInt(GLenum name)
    {
        // glGetIntegerv leaves its output untouched when it rejects the name, so starting from 0
        // keeps the result defined.
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
};

TEST_F(ConfigurationTest, BuildKeysAndDefaultsBeforeTheGPUIsAsked)
{
    Configuration* conf = Configuration::getInstance();
    EXPECT_EQ(conf->getValue("lyra.version").asString(), "lyra 3.2");
    EXPECT_EQ(conf->getValue("lyra.build_type").asString(), "RELEASE");
    EXPECT_FALSE(conf->getValue("lyra.compiled_with_profiler").asBool());
    EXPECT_TRUE(conf->getValue("lyra.compiled_with_gl_state_cache").asBool());
    // No configuration file: the director's keys always yield the caller's default.
    EXPECT_EQ(conf->getValue("lyra.fps", Value(60)).asInt(), 60);
    EXPECT_EQ(conf->getValue("lyra.gl.projection", Value("3d")).asString(), "3d");
    // With no entry and no default given, the answer is a null Value.
    EXPECT_TRUE(conf->getValue("gl.vendor").isNull());
    // Before the GPU was asked nothing is supported.
    EXPECT_FALSE(conf->checkForGLExtension("GL_OES"));
    EXPECT_FALSE(conf->supportsShareableVAO());
    EXPECT_FALSE(conf->supportsNPOT());
    EXPECT_EQ(conf->getMaxTextureSize(), 0);
    EXPECT_NE(conf->getInfo().find("lyra.version"), std::string::npos);
}

TEST_F(ConfigurationTest, GatheringReadsLimitsAndExtensions)
{
    Configuration* conf = Configuration::getInstance();
    conf->gatherGPUInfo();
    EXPECT_EQ(conf->getValue("gl.renderer").asString(),
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    EXPECT_EQ(conf->getValue("gl.max_texture_size").asInt(), getInt(GL_MAX_TEXTURE_SIZE));
    EXPECT_EQ(conf->getMaxTextureSize(), getInt(GL_MAX_TEXTURE_SIZE));
    EXPECT_EQ(conf->getMaxTextureUnits(), getInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS));
    EXPECT_TRUE(conf->supportsNPOT());
    EXPECT_TRUE(conf->getValue("gl.supports_NPOT").asBool());
    // The stored flag is compared with the extension lookup and not with a constant, so the check
    // holds whether or not the driver lists the extension.
    EXPECT_EQ(conf->getValue("gl.supports_vertex_array_object").asBool(),
              conf->checkForGLExtension("vertex_array_object"));
    EXPECT_EQ(conf->getValue("gl.supports_ETC1").asBool(),
              conf->checkForGLExtension("GL_OES_compressed_ETC1_RGB8_texture"));
    EXPECT_EQ(conf->getValue("gl.supports_discard_framebuffer").asBool(),
              conf->checkForGLExtension("GL_EXT_discard_framebuffer"));
    // ETC data are always decoded in software here, whatever the GPU lists.
    EXPECT_FALSE(conf->supportsETC());
    EXPECT_FALSE(conf->checkForGLExtension("GL_no_such_extension"));
}

// The usual call passes a temporary default; what comes back must not refer to it.
TEST_F(ConfigurationTest, ValuesComeBackByValueSoATemporaryDefaultCannotDangle)
{
    Configuration* conf = Configuration::getInstance();
    static_assert(!std::is_reference<decltype(conf->getValue("k", Value(1)))>::value,
                  "a reference could be bound to the caller's temporary default");
    // Binding a by-value result to a const reference extends its life to the end of the scope,
    // while the default passed in dies with this statement.
    const Value& fallback = conf->getValue("lyra.no.such.key", Value(std::string(64, 'x')));
    // Another temporary now takes the stack space the first one had.
    const Value other = conf->getValue("lyra.no.such.key", Value(std::string(64, 'y')));
    EXPECT_EQ(fallback.asString(), std::string(64, 'x'));
    EXPECT_EQ(other.asString(), std::string(64, 'y'));

    conf->setValue("lyra.stored", Value(7));
    // A stored key wins over the default: 7 comes back, not 1.
    const Value& stored = conf->getValue("lyra.stored", Value(1));
    EXPECT_EQ(stored.asInt(), 7);
}

} // namespace
} // namespace lyra
