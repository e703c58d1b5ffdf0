// The GL state cache against a real context: which calls reach the driver, and what GL
// state results.
#include "GLCallCounter.h"
#include "RendererTestSupport.h"

#include "renderer/GLExtensions.h"

#include <utility>

namespace lyra::test {
namespace {

// Checks the GL state cache from two sides: a GLCallRecorder counts the calls that get through to
// the driver, and queries to GL show the state that results. Counts run from the recorder's
// construction or its last clear, so calls placed before that are preparation only. The cached
// state outlives a single test, which is why the tear-down goes through the cache to drop the
// textures and attribute arrays used here. VertexArrayCacheTest builds on this fixture with two
// vertex array objects and a capability switch.
class GLStateCacheTest : public RendererGLTest
{
protected:
    void SetUp() override
    {
        RendererGLTest::SetUp();
        // Only names are reserved here; a texture object comes into being at its first bind, which
        // is all these tests need, so no image is uploaded.
        glGenTextures(3, _textures);
    }

    void TearDown() override
    {
        for (GLuint texture : _textures) {
            // Deleted through the cache rather than with glDeleteTextures: GL may hand the same
            // names to the next test, and a remembered binding would then make the cache skip a
            // bind that is needed.
            GL::deleteTexture(texture);
        }
        // An empty attribute set makes the cache switch off the arrays it has on, so the next test
        // starts from none.
        GL::enableVertexAttribs(0);
        RendererGLTest::TearDown();
    }

    // Asks GL, not the cache, which name a unit holds. The binding query looks at the active unit
    // only, so the unit is switched for the query and then put back. Without the restore, the
    // driver's active unit would differ from the one the cache remembers, and a later bind could
    // land on the wrong unit.
    static GLint boundTextureOnUnit(GLenum unit)
    {
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(unit);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glActiveTexture(static_cast<GLenum>(active));
        return bound;
    }

    // A linked program made with plain GL (using an unlinked one is a GL error).
    static GLuint makeLinkedProgram()
    {
        const char* vertex = "attribute vec4 a_position; void main() { gl_Position = a_position; }";
        const char* fragment = "void main() { gl_FragColor = vec4(1.0); }";
        const GLuint program = glCreateProgram();
        for (auto [type, source] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertex},
                                    std::pair<GLenum, const char*>{GL_FRAGMENT_SHADER, fragment}}) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            // Deleting an attached shader only marks it; it goes away with the program. The attach
            // must therefore come first, or the shader would be gone at once.
            glDeleteShader(shader);
        }
        glLinkProgram(program);
        return program;
    }

    GLuint _textures[3] = {};
};

TEST_F(GLStateCacheTest, TextureBindSkipsTheNameAlreadyOnTheUnit)
{
    const GLuint texture = _textures[0];
    GLCallRecorder calls;

    // Unit 3 maps to GL_TEXTURE3. The first call switches unit and binds, the second does neither,
    // hence one of each call.
    GL::bindTexture2DN(3, texture);
    GL::bindTexture2DN(3, texture);
    EXPECT_EQ(calls.count("glActiveTexture"), 1) << calls.describe();
    EXPECT_EQ(calls.count("glActiveTexture", GL_TEXTURE3), 1);
    EXPECT_EQ(calls.count("glBindTexture"), 1);

    // Unit 0 does not hold it yet: the active unit switches back.
    calls.clear();
    // This variant takes no unit and works on unit 0. The cache keeps one name per unit, so having
    // the texture on unit 3 doesn't count here.
    GL::bindTexture2D(texture);
    EXPECT_EQ(calls.count("glActiveTexture", GL_TEXTURE0), 1) << calls.describe();
    EXPECT_EQ(calls.count("glBindTexture"), 1);

    // Already bound on unit 3: nothing, not even the unit switch.
    calls.clear();
    GL::bindTexture2DN(3, texture);
    EXPECT_EQ(calls.total(), 0u) << calls.describe();

    // The helper switches units with glActiveTexture itself, so it runs after the last count has
    // been taken.
    EXPECT_EQ(boundTextureOnUnit(GL_TEXTURE3), static_cast<GLint>(texture));
    EXPECT_EQ(boundTextureOnUnit(GL_TEXTURE0), static_cast<GLint>(texture));
}

TEST_F(GLStateCacheTest, AnotherTextureOnTheActiveUnitBindsWithoutSwitchingUnits)
{
    // Done before the recorder exists: it makes unit 2 active, so the bind under test needs no
    // unit switch.
    GL::bindTexture2DN(2, _textures[0]);
    GLCallRecorder calls;
    GL::bindTexture2DN(2, _textures[1]);
    EXPECT_EQ(calls.count("glActiveTexture"), 0) << calls.describe();
    EXPECT_EQ(calls.count("glBindTexture"), 1);
    EXPECT_EQ(boundTextureOnUnit(GL_TEXTURE2), static_cast<GLint>(_textures[1]));
}

TEST_F(GLStateCacheTest, TextureUnitAboveFifteenIsReportedAndBindsNothing)
{
    GLCallRecorder calls;
    // Valid units are 0 to 15, so 16 is the first one refused. The refusal shows up in the log and
    // control returns to the test, which can then go on to check that nothing was bound.
    const std::string log = captureLog([&] { GL::bindTexture2DN(16, _textures[0]); });
    EXPECT_NE(log.find("Assert failed: textureUnit is too big"), std::string::npos) << log;
    captureLog([&] { GL::bindTexture2DN(1000, _textures[0]); });
    // Nothing was cleared since the recorder began, so this zero covers both refused calls, 16 and
    // 1000.
    EXPECT_EQ(calls.total(), 0u) << calls.describe();

    // The last unit is fine.
    GL::bindTexture2DN(15, _textures[0]);
    EXPECT_EQ(calls.count("glBindTexture"), 1);
    EXPECT_EQ(boundTextureOnUnit(GL_TEXTURE15), static_cast<GLint>(_textures[0]));
}

TEST_F(GLStateCacheTest, DeletingATextureForgetsItOnEveryUnit)
{
    // The test deletes this texture itself, so it uses one of its own rather than a name that
    // TearDown will delete.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    GL::bindTexture2DN(0, texture);
    GL::bindTexture2DN(2, texture);
    // Unit 1 serves as the control: it holds a different texture, and its entry must survive the
    // deletion.
    GL::bindTexture2DN(1, _textures[0]);

    GLCallRecorder calls;
    GL::deleteTexture(texture);
    // The second argument is matched against the first GL argument, which for glDeleteTextures is
    // the number of names, not the name.
    EXPECT_EQ(calls.count("glDeleteTextures", 1), 1);

    // The same name again (as a reused name would come back) is bound on both units; the
    // unit that held another texture is still skipped.
    calls.clear();
    GL::bindTexture2DN(0, texture);
    GL::bindTexture2DN(2, texture);
    GL::bindTexture2DN(1, _textures[0]);
    // Three binds were asked for: units 0 and 2 reach GL, unit 1 is skipped.
    EXPECT_EQ(calls.count("glBindTexture"), 2) << calls.describe();
    glDeleteTextures(1, &texture);
}

TEST_F(GLStateCacheTest, BlendFunctionTurnsBlendingOffAndOnAndSkipsRepeats)
{
    GLCallRecorder calls;
    // ONE and ZERO give source * 1 + destination * 0, the plain source colour. That equals no
    // blending, so the cache disables GL_BLEND and sends no blend function.
    GL::blendFunc(GL_ONE, GL_ZERO);
    EXPECT_EQ(calls.count("glDisable", GL_BLEND), 1) << calls.describe();
    EXPECT_EQ(calls.count("glBlendFunc"), 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    calls.clear();
    GL::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(calls.count("glEnable", GL_BLEND), 1) << calls.describe();
    EXPECT_EQ(calls.count("glBlendFunc", GL_SRC_ALPHA), 1);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint source = 0;
    GLint dest = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    glGetIntegerv(GL_BLEND_DST_RGB, &dest);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_EQ(dest, GL_ONE_MINUS_SRC_ALPHA);

    calls.clear();
    GL::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(calls.total(), 0u) << calls.describe();

    // Only one factor differing is a change too.
    GL::blendFunc(GL_SRC_ALPHA, GL_ONE);
    // The recorder wasn't cleared after the repeat, but its total was zero then, so this one call
    // comes from the changed destination factor.
    EXPECT_EQ(calls.count("glBlendFunc"), 1);
}

TEST_F(GLStateCacheTest, SetBlendingIsNotCached)
{
    GLCallRecorder calls;
    // Two identical requests give two enables and two functions, where blendFunc would have sent
    // the second one nowhere. ONE with ZERO still means blending off.
    GL::SetBlending(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    GL::SetBlending(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(calls.count("glEnable", GL_BLEND), 2);
    EXPECT_EQ(calls.count("glBlendFunc"), 2);
    GL::SetBlending(GL_ONE, GL_ZERO);
    EXPECT_EQ(calls.count("glDisable", GL_BLEND), 1);
}

TEST_F(GLStateCacheTest, VertexAttribsChangeOnlyTheDifferingArrays)
{
    // The flags are a bit mask, one bit per array index: 5 is binary 101, arrays 0 and 2. Going to
    // 7, binary 111, adds array 1 alone.
    GL::enableVertexAttribs(5);
    GLCallRecorder calls;
    GL::enableVertexAttribs(7);
    EXPECT_EQ(calls.count("glEnableVertexAttribArray"), 1) << calls.describe();
    EXPECT_EQ(calls.count("glEnableVertexAttribArray", 1), 1);
    EXPECT_EQ(calls.count("glDisableVertexAttribArray"), 0);

    calls.clear();
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_NORMAL);
    EXPECT_EQ(calls.count("glDisableVertexAttribArray", 1), 1) << calls.describe();
    EXPECT_EQ(calls.count("glDisableVertexAttribArray", 2), 1);
    EXPECT_EQ(calls.count("glEnableVertexAttribArray", 3), 1);
    // From arrays 0, 1, 2 to 0 and 3 takes two disables and one enable. A sum of exactly three
    // shows that array 0, present in both sets, was left alone.
    EXPECT_EQ(calls.count("glEnableVertexAttribArray") + calls.count("glDisableVertexAttribArray"), 3);

    GLint enabled = 0;
    glGetVertexAttribiv(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE);

    calls.clear();
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_NORMAL);
    EXPECT_EQ(calls.total(), 0u) << calls.describe();
}

TEST_F(GLStateCacheTest, ProgramIsSetOnceAndForgottenWhenDeletedOrInvalidated)
{
    const GLuint first = makeLinkedProgram();
    const GLuint second = makeLinkedProgram();
    // This recorder is never cleared, so the glUseProgram counts below are running totals: 1, 2,
    // 2, 3.
    GLCallRecorder calls;

    GL::useProgram(first);
    GL::useProgram(first);
    EXPECT_EQ(calls.count("glUseProgram"), 1);

    GL::invalidateStateCache();
    GL::useProgram(first);
    EXPECT_EQ(calls.count("glUseProgram"), 2);

    // Deleting another program leaves the current one known.
    GL::deleteProgram(second);
    GL::useProgram(first);
    EXPECT_EQ(calls.count("glUseProgram"), 2);

    // Deleting the current one forgets it (GL keeps the program alive while current), so
    // using the name again reaches GL.
    GL::deleteProgram(first);
    GL::useProgram(first);
    EXPECT_EQ(calls.count("glUseProgram"), 3) << calls.describe();
    EXPECT_EQ(calls.count("glDeleteProgram"), 2);
    // Programs marked for deletion are freed once they stop being current, so switching to 0 must
    // precede the check that the name is gone.
    GL::useProgram(0);
    EXPECT_EQ(glIsProgram(first), GL_FALSE);
}

TEST_F(GLStateCacheTest, InvalidationForgetsTexturesAndBlendingButKeepsTheActiveUnit)
{
    GL::bindTexture2DN(3, _textures[0]);
    GL::blendFunc(GL_SRC_ALPHA, GL_ONE);
    GL::enableVertexAttribs(1);

    GL::invalidateStateCache();
    GLCallRecorder calls;
    GL::bindTexture2DN(3, _textures[0]);
    EXPECT_EQ(calls.count("glBindTexture"), 1);
    // Unit 3 was active before the invalidation and the cache still knows it, so the texture is
    // bound again without a unit switch.
    EXPECT_EQ(calls.count("glActiveTexture"), 0) << calls.describe();

    GL::blendFunc(GL_SRC_ALPHA, GL_ONE);
    EXPECT_EQ(calls.count("glBlendFunc"), 1);

    // The attribute set is taken as empty: only enables are issued.
    calls.clear();
    GL::enableVertexAttribs(1);
    EXPECT_EQ(calls.count("glEnableVertexAttribArray", 0), 1) << calls.describe();
}

TEST_F(GLStateCacheTest, InvalidationResetsTheDirectorsMatrixStacks)
{
    Director* director = Director::getInstance();
    Mat4 moved;
    Mat4::createTranslation(3, 4, 5, &moved);
    // The modelview stack is now two deep while the projection stack has its top replaced in
    // place, so the reset has to cope with extra depth as well as changed content.
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, moved);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, moved);

    GL::invalidateStateCache();

    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), Mat4::IDENTITY);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION), Mat4::IDENTITY);
    // One matrix left: a pop keeps it.
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), Mat4::IDENTITY);
    purgeDirectorIfAny();
}

TEST_F(GLStateCacheTest, SetProjectionMatrixDirtyMakesNoCall)
{
    GLCallRecorder calls;
    GL::setProjectionMatrixDirty();
    EXPECT_EQ(calls.total(), 0u);
}

class VertexArrayCacheTest : public GLStateCacheTest
{
protected:
    void SetUp() override
    {
        GLStateCacheTest::SetUp();
        // A failure here ends SetUp before names are made, and the test body is then not run.
        ASSERT_TRUE(glext::hasVertexArrayObject());
        glext::genVertexArrays(2, _vaos);
    }

    void TearDown() override
    {
        // The override sits in a shared singleton and would leak into later tests. It is lifted
        // first so that the attribute call below follows the real capability again.
        Configuration::getInstance()->clearCapabilityOverrides();
        GL::enableVertexAttribs(0);
        glext::bindVertexArray(0);
        glext::deleteVertexArrays(2, _vaos);
        GLStateCacheTest::TearDown();
    }

    static GLint boundVertexArray()
    {
        // Starts at -1 because a failed query leaves the variable untouched, and 0 would pass for
        // a valid answer: no array bound.
        GLint bound = -1;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING_OES, &bound);
        return bound;
    }

    GLuint _vaos[2] = {};
};

TEST_F(VertexArrayCacheTest, WithSupportBindsSkipTheBoundArrayAndAttribsUnbindIt)
{
    ASSERT_TRUE(Configuration::getInstance()->supportsShareableVAO());
    GLCallRecorder calls;

    GL::bindVAO(_vaos[0]);
    GL::bindVAO(_vaos[0]);
    EXPECT_EQ(calls.count("glBindVertexArrayOES"), 1) << calls.describe();
    EXPECT_EQ(boundVertexArray(), static_cast<GLint>(_vaos[0]));

    GL::bindVAO(_vaos[1]);
    EXPECT_EQ(calls.count("glBindVertexArrayOES", _vaos[1]), 1);

    // Attribute arrays belong to no VAO: the cache unbinds first, once.
    calls.clear();
    GL::enableVertexAttribs(1);
    // Mask 3 adds array 1 to array 0. By now no vertex array object is bound, so this second call
    // issues no further unbind.
    GL::enableVertexAttribs(3);
    EXPECT_EQ(calls.count("glBindVertexArrayOES", 0), 1) << calls.describe();
    EXPECT_EQ(calls.count("glBindVertexArrayOES"), 1);
    EXPECT_EQ(boundVertexArray(), 0);
}

TEST_F(VertexArrayCacheTest, WithoutSupportNothingIsBound)
{
    // The context still has the extension; only the configuration's answer changes, and that
    // answer decides whether the cache issues binds.
    Configuration::getInstance()->setCapabilityOverride(Configuration::Capability::SHAREABLE_VAO, false);
    ASSERT_FALSE(Configuration::getInstance()->supportsShareableVAO());
    GLCallRecorder calls;

    GL::bindVAO(_vaos[0]);
    GL::enableVertexAttribs(1);
    EXPECT_EQ(calls.count("glBindVertexArrayOES"), 0) << calls.describe();
    EXPECT_EQ(calls.count("glEnableVertexAttribArray", 0), 1);
    EXPECT_EQ(boundVertexArray(), 0);
}

} // namespace
} // namespace lyra::test
