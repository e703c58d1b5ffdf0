// Program states: values per user uniform and attribute, sampler units, callbacks, sharing
// through the state cache, switching programs, and drawing with a state on Mesa.
#include "GLCallCounter.h"
#include "RendererTestSupport.h"

#include "base/AutoreleasePool.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"

#include <memory>

namespace lyra::test {
namespace {

// The seven uniforms here and the two samplers of kStateFragment make the nine values the tests
// count. Each uniform and attribute feeds an output, because the linker may drop an unused one,
// and the counts of 9 and 3 would then no longer hold.
const char* const kStateVertex = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_extra;
uniform vec4 u_color;
uniform float u_scale;
uniform vec2 u_offset;
uniform vec3 u_tint;
uniform mat4 u_transform;
uniform int u_count;
uniform bool u_flag;
varying mediump vec2 v_texCoord;
varying lowp vec4 v_color;
void main()
{
    gl_Position = u_transform * a_position * u_scale + vec4(u_offset, 0.0, 0.0) + a_extra;
    v_texCoord = a_texCoord;
    v_color = u_color * vec4(u_tint, 1.0) * float(u_count) * (u_flag ? 1.0 : 0.5);
}
)";

// Both samples are multiplied into the colour so that both samplers stay active and can be given a
// unit each.
const char* const kStateFragment = R"(
uniform sampler2D u_first;
uniform sampler2D u_second;
varying mediump vec2 v_texCoord;
varying lowp vec4 v_color;
void main()
{
    gl_FragColor = v_color * texture2D(u_first, v_texCoord) * texture2D(u_second, v_texCoord);
}
)";

// Another program with one of the same sampler names and a position attribute only.
const char* const kOtherVertex = R"(
attribute vec4 a_position;
varying mediump vec2 v_texCoord;
void main()
{
    gl_Position = a_position;
    v_texCoord = a_position.xy;
}
)";

// Sharing the name u_first with kStateFragment is deliberate: after a switch of programs the name
// still resolves, so a test can tell a fresh value from one carried over.
const char* const kOtherFragment = R"(
uniform sampler2D u_first;
varying mediump vec2 v_texCoord;
void main()
{
    gl_FragColor = texture2D(u_first, v_texCoord);
}
)";

// Gives each test a linked program built from the kState sources and three texture names. The
// states under test come from the autorelease pool or the shared cache, so TearDown has to empty
// both to free them and the programs they hold.
class GLProgramStateTest : public RendererGLTest
{
protected:
    void SetUp() override
    {
        // Compiling shaders and generating textures need a current GL context, which this class
        // does not make itself, so the base set-up has to run first.
        RendererGLTest::SetUp();
        _program = GLProgram::createWithByteArrays(kStateVertex, kStateFragment);
        ASSERT_NE(_program, nullptr);
        // The factory's result belongs to the autorelease pool. This extra reference lets the
        // fixture release the program at a moment of its own choosing, and it is one of the
        // references the tests count.
        _program->retain();
        glGenTextures(3, _textures);
    }

    // Releases run from the fixture's own reference through the state cache to the pool. The base
    // tear-down comes last, because objects dying in the earlier steps may still delete GL
    // objects.
    void TearDown() override
    {
        for (GLuint texture : _textures) {
            GL::deleteTexture(texture);
        }
        // An empty mask leaves no attribute array enabled. Some tests point attributes at client
        // memory, even at a local vector, and an array left on could make a later draw read memory
        // that is gone.
        GL::enableVertexAttribs(0);
        LY_SAFE_RELEASE(_program);
        // Shared states keep their programs alive; every test starts without any.
        GLProgramStateCache::destroyInstance();
        // Autoreleased states and programs lose the pool's reference here and not at some later
        // time, so their GL objects go before the base fixture is torn down.
        PoolManager::getInstance()->getCurrentPool()->clear();
        purgeDirectorIfAny();
        RendererGLTest::TearDown();
    }

    // The record is used without a null check, so the name must be one of the program's active
    // user uniforms. A misspelt name crashes the test instead of failing an expectation.
    GLint location(const char* name) const { return _program->getUniform(name)->location; }

    // Reads the value back from the GL program object, so a check sees what really arrived and not
    // what the engine has recorded. GL writes as many floats as the uniform's type holds, so count
    // must not be smaller: 4 for a vec4, 16 for a mat4.
    std::vector<float> uniformFloats(const char* name, int count) const
    {
        std::vector<float> values(static_cast<size_t>(count));
        glGetUniformfv(_program->getProgram(), location(name), values.data());
        return values;
    }

    // GL reports a texture binding for the active unit only, so the unit is switched for the query
    // and then put back. Leaving it switched would send later texture binds to the wrong unit. The
    // argument is an enum such as GL_TEXTURE1, not an index.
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

    GLProgram* _program = nullptr;
    GLuint _textures[3] = {};
};

// Creating a state is enough to get a value record for each active user uniform and attribute,
// before anything is set. A new value has no callback, and a new attribute is not enabled.
TEST_F(GLProgramStateTest, InitMakesAValueForEveryUserUniformAndAttribute)
{
    GLProgramState* state = GLProgramState::create(_program);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getGLProgram(), _program);
    EXPECT_EQ(_program->getReferenceCount(), 3u); // ours, the pool's, the state's
    // Seven uniforms of the vertex shader plus the two samplers of the fragment shader.
    EXPECT_EQ(state->getUniformCount(), 9);
    EXPECT_EQ(state->getVertexAttribCount(), 3);
    EXPECT_EQ(state->getVertexAttribsFlags(), 0u);

    UniformValue* color = state->getUniformValue("u_color");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->getUniform(), _program->getUniform("u_color"));
    EXPECT_EQ(color->getGLProgram(), _program);
    EXPECT_FALSE(color->usesCallback());
    // Lookup by name and lookup by location must lead to the same object, or a value set one way
    // would be missed when read the other way.
    EXPECT_EQ(state->getUniformValue(location("u_color")), color);
    EXPECT_EQ(state->getUniformValue("u_missing"), nullptr);
    EXPECT_EQ(state->getUniformValue(9999), nullptr);
    ASSERT_NE(state->getVertexAttribValue("a_extra"), nullptr);
    EXPECT_FALSE(state->getVertexAttribValue("a_extra")->isEnabled());
}

// A sampler's unit is given out on its first texture and stays with it when the texture is
// replaced. Numbering starts at 1, which leaves unit 0 for the texture a node's own command binds.
TEST_F(GLProgramStateTest, SamplersGetUnitsFromOneUpwardAndKeepThem)
{
    GLProgramState* state = GLProgramState::create(_program);
    // A name the program lacks takes no unit.
    state->setUniformTexture("u_missing", _textures[2]);
    // u_first takes unit 1 and u_second unit 2. The third call finds u_first already placed, so it
    // swaps the texture and uses up no unit 3.
    state->setUniformTexture("u_first", _textures[0]);
    state->setUniformTexture("u_second", _textures[1]);
    state->setUniformTexture("u_first", _textures[2]);
    EXPECT_EQ(state->getUniformValue("u_first")->getTextureUnit(), 1u);
    EXPECT_EQ(state->getUniformValue("u_first")->getTextureId(), _textures[2]);
    EXPECT_EQ(state->getUniformValue("u_second")->getTextureUnit(), 2u);

    // By location the sampler is found by its record's name.
    state->setUniformTexture(location("u_second"), _textures[0]);
    EXPECT_EQ(state->getUniformValue("u_second")->getTextureUnit(), 2u);

    // glUniform calls act on the current program, and applyUniforms is called here without apply.
    // Making the program current before the recorder starts also keeps that switch out of the
    // recorded calls.
    _program->use();
    GLCallRecorder calls;
    captureLog([&] { state->applyUniforms(); }); // u_flag is of a type no value uploads
    EXPECT_EQ(calls.count("glUniform1i", location("u_first")), 1) << calls.describe();
    GLint unit = 0;
    glGetUniformiv(_program->getProgram(), location("u_first"), &unit);
    EXPECT_EQ(unit, 1);
    glGetUniformiv(_program->getProgram(), location("u_second"), &unit);
    EXPECT_EQ(unit, 2);
    // The bindings show the last texture set for each sampler: u_first ended with _textures[2] on
    // unit 1, u_second with _textures[0] on unit 2.
    EXPECT_EQ(boundTextureOnUnit(GL_TEXTURE1), static_cast<GLint>(_textures[2]));
    EXPECT_EQ(boundTextureOnUnit(GL_TEXTURE2), static_cast<GLint>(_textures[0]));
}

// Setting something the program does not have is a silent no-op, unlike a wrong type or a null
// program, which are reported. Shared code can therefore set optional uniforms without asking
// first.
TEST_F(GLProgramStateTest, NamesAndLocationsTheProgramLacksAreIgnored)
{
    GLProgramState* state = GLProgramState::create(_program);
    const std::string log = captureLog([&] {
        state->setUniformVec4("u_missing", Vec4(1, 2, 3, 4));
        state->setUniformFloat(9999, 1.0f);
        state->setUniformInt("", 3);
        state->setUniformCallback("u_missing", [](GLProgram*, Uniform*) {});
        state->setVertexAttribPointer("a_missing", 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    });
    EXPECT_EQ(log, "");
    // An unknown name must not create a record on lookup, so the count is still nine after the
    // failed calls.
    EXPECT_EQ(state->getUniformCount(), 9);
    EXPECT_EQ(state->getVertexAttribsFlags(), 0u);
    EXPECT_EQ(state->getUniformValue("u_missing"), nullptr);
}

// Each typed setter compares the uniform's type with its own before it stores anything. On a
// mismatch it reports an assertion and leaves the old value whole. The report goes to the log and
// execution continues, which is why one test can try several wrong setters in a row.
TEST_F(GLProgramStateTest, AWrongTypeIsReportedAndTheValueKept)
{
    GLProgramState* state = GLProgramState::create(_program);
    state->setUniformVec4("u_color", Vec4(0.25f, 0.5f, 0.75f, 1.0f));
    // u_color was never set as an int, so what getInt returns for it is not a meaningful number.
    // The test only asks that it is the same before and after the refused call.
    const int intBefore = state->getUniformValue("u_color")->getInt();
    std::string log = captureLog([&] { state->setUniformInt("u_color", 5); });
    EXPECT_NE(log.find("Assert failed: Wrong type: expecting GL_INT"), std::string::npos) << log;
    EXPECT_EQ(state->getUniformValue("u_color")->getInt(), intBefore);
    EXPECT_EQ(state->getUniformValue("u_color")->getFloats()[0], 0.25f);

    // Compared before and after for the same reason as the int: a vec4 has no texture of its own
    // to expect.
    const GLuint textureBefore = state->getUniformValue("u_color")->getTextureId();
    log = captureLog([&] { state->setUniformTexture("u_color", _textures[0]); });
    EXPECT_NE(log.find("Assert failed: Wrong type. expecting GL_SAMPLER_2D"), std::string::npos) << log;
    EXPECT_EQ(state->getUniformValue("u_color")->getTextureId(), textureBefore);

    // Each setter names the type it expects.
    log = captureLog([&] {
        state->setUniformFloat("u_color", 2.5f);
        state->setUniformVec2("u_color", Vec2(1, 2));
        state->setUniformMat4("u_color", Mat4::IDENTITY);
    });
    for (const char* expected : {"GL_FLOAT", "GL_FLOAT_VEC2", "GL_FLOAT_MAT4"}) {
        EXPECT_NE(log.find(std::string("Assert failed: Wrong type: expecting ") + expected), std::string::npos) << log;
    }
    // The refused setters would have written one, two and sixteen floats, so the components of the
    // first vec4 show whether any of them got through.
    const float* kept = state->getUniformValue("u_color")->getFloats();
    EXPECT_EQ(kept[0], 0.25f);
    EXPECT_EQ(kept[1], 0.5f);
    EXPECT_EQ(kept[3], 1.0f);

    // The right types pass silently.
    log = captureLog([&] {
        state->setUniformInt("u_count", 2);
        state->setUniformFloat("u_scale", 1.0f);
        state->setUniformTexture("u_first", _textures[0]);
    });
    EXPECT_EQ(log, "");
}

// One apply has to send each changed value with the GL call that fits its type, and a second apply
// with equal values has to send nothing. The setters are called by name and by location to cover
// both ways in.
TEST_F(GLProgramStateTest, ApplyUploadsEveryKindOnceAndUnchangedValuesNeverAgain)
{
    GLProgramState* state = GLProgramState::create(_program);
    Mat4 transform;
    Mat4::createTranslation(1, 2, 3, &transform);
    state->setUniformVec4("u_color", Vec4(0.1f, 0.2f, 0.3f, 0.4f));
    state->setUniformFloat("u_scale", 1.5f);
    state->setUniformVec2("u_offset", Vec2(0.5f, -0.5f));
    state->setUniformVec3(location("u_tint"), Vec3(1, 0.5f, 0.25f));
    state->setUniformMat4("u_transform", transform);
    state->setUniformInt("u_count", 3);
    state->setUniformTexture("u_first", _textures[0]);

    GLCallRecorder calls;
    // The log is captured because u_flag, a bool, makes each apply report an assertion. The
    // capture keeps that expected report out of the test's output.
    captureLog([&] { state->apply(Mat4::IDENTITY); });
    EXPECT_EQ(calls.count("glUniform4f", location("u_color")), 1) << calls.describe();
    EXPECT_EQ(calls.count("glUniform1f", location("u_scale")), 1);
    EXPECT_EQ(calls.count("glUniform2f", location("u_offset")), 1);
    EXPECT_EQ(calls.count("glUniform3f", location("u_tint")), 1);
    EXPECT_EQ(calls.count("glUniformMatrix4fv", location("u_transform")), 1);
    EXPECT_EQ(calls.count("glUniform1i", location("u_count")), 1);
    // Exact comparison of floats is right here: the values are passed to GL and read back without
    // arithmetic.
    EXPECT_EQ(uniformFloats("u_color", 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(uniformFloats("u_offset", 2), (std::vector<float>{0.5f, -0.5f}));
    EXPECT_EQ(uniformFloats("u_tint", 3), (std::vector<float>{1, 0.5f, 0.25f}));
    EXPECT_EQ(uniformFloats("u_transform", 16), std::vector<float>(transform.m, transform.m + 16));
    GLint count = 0;
    glGetUniformiv(_program->getProgram(), location("u_count"), &count);
    EXPECT_EQ(count, 3);

    // A second draw with the same values reaches GL with nothing but the (cached) program.
    calls.clear();
    captureLog([&] { state->apply(Mat4::IDENTITY); });
    EXPECT_EQ(calls.total(), 0u) << calls.describe();
}

// Applying goes over u_flag as well, although no setter was called for it. Its bool type has no
// upload, so the result is a report in the log and no glUniform call.
TEST_F(GLProgramStateTest, AUniformOfAnUnsupportedTypeUploadsNothing)
{
    GLProgramState* state = GLProgramState::create(_program);
    _program->use();
    GLCallRecorder calls;
    const std::string log = captureLog([&] { state->applyUniforms(); });
    EXPECT_NE(log.find("Assert failed: Invalid UniformValue"), std::string::npos) << log;
    EXPECT_EQ(calls.count("glUniform1i", location("u_flag")), 0) << calls.describe();
}

// A uniform holds either a plain value or a callback. Setting one replaces the other, and a
// replaced callback has to be destroyed along with what it captured. The shared token makes that
// visible through its use count.
TEST_F(GLProgramStateTest, ACallbackUploadsUntilAPlainValueReplacesIt)
{
    GLProgramState* state = GLProgramState::create(_program);
    int called = 0;
    auto token = std::make_shared<int>(0);
    state->setUniformCallback("u_scale", [&called, token](GLProgram* glProgram, Uniform* uniform) {
        ++called;
        glProgram->setUniformLocationWith1f(uniform->location, 7.0f);
    });
    // One reference is the local token, the other the copy captured by the stored callback. The
    // temporaries made for the call are already gone.
    EXPECT_EQ(token.use_count(), 2);
    EXPECT_TRUE(state->getUniformValue("u_scale")->usesCallback());

    _program->use();
    captureLog([&] { state->applyUniforms(); });
    EXPECT_EQ(called, 1);
    EXPECT_EQ(uniformFloats("u_scale", 1)[0], 7.0f);

    // A newer callback frees the copy of the older one.
    int newerCalled = 0;
    state->setUniformCallback(location("u_scale"), [&newerCalled](GLProgram*, Uniform*) { ++newerCalled; });
    EXPECT_EQ(token.use_count(), 1);
    captureLog([&] { state->applyUniforms(); });
    EXPECT_EQ(called, 1);
    EXPECT_EQ(newerCalled, 1);

    state->setUniformFloat("u_scale", 2.0f);
    EXPECT_FALSE(state->getUniformValue("u_scale")->usesCallback());
    captureLog([&] { state->applyUniforms(); });
    EXPECT_EQ(newerCalled, 1);
    // The program last received 7 from the first callback, and the newer callback uploaded
    // nothing, so reading 2 proves that the plain value was sent.
    EXPECT_EQ(uniformFloats("u_scale", 1)[0], 2.0f);
}

// Copy construction and assignment must each give a value its own callback, so that deleting one
// value cannot leave another with a dangling one.
TEST_F(GLProgramStateTest, UniformValuesCopyTheirCallback)
{
    int called = 0;
    auto token = std::make_shared<int>(0);
    auto* original = new UniformValue(_program->getUniform("u_scale"), _program);
    original->setCallback([&called, token](GLProgram*, Uniform*) { ++called; });
    UniformValue copy(*original);
    UniformValue assigned;
    assigned = *original;
    // The local token plus one capture each in original, copy and assigned.
    EXPECT_EQ(token.use_count(), 4);
    delete original;
    EXPECT_EQ(token.use_count(), 3);
    copy.apply();
    assigned.apply();
    EXPECT_EQ(called, 2);
    // Assigning over a value that already has a callback frees the old one and takes a new copy:
    // one capture goes, one comes, and the count stays at 3.
    assigned = copy;
    EXPECT_EQ(token.use_count(), 3);
}

// An attribute takes part only after a pointer was set for it. Setting the pointer also sets the
// attribute's bit in the state's flags, from which the arrays to enable follow.
TEST_F(GLProgramStateTest, AttributesAreAppliedOnlyOnceAPointerIsSet)
{
    GLProgramState* state = GLProgramState::create(_program);
    {
        GLCallRecorder calls;
        state->applyAttributes(true);
        EXPECT_EQ(calls.total(), 0u) << calls.describe();
    }

    static const float extra[8] = {};
    // The linker chooses the place of a_extra, so the slot is asked of the program and not written
    // as a number.
    const GLuint slot = _program->getVertexAttrib("a_extra")->index;
    state->setVertexAttribPointer("a_extra", 4, GL_FLOAT, GL_FALSE, 16, const_cast<float*>(extra));
    EXPECT_EQ(state->getVertexAttribsFlags(), 1u << slot);
    EXPECT_TRUE(state->getVertexAttribValue("a_extra")->isEnabled());

    GLCallRecorder calls;
    state->applyAttributes(true);
    EXPECT_EQ(calls.count("glEnableVertexAttribArray", slot), 1) << calls.describe();
    ASSERT_EQ(calls.count("glVertexAttribPointer"), 1);
    // Taking the last recorded call relies on the enable being issued before the pointer. The
    // recorded arguments are slot, size, type, normalised flag and stride; the data address is not
    // among them.
    const GLCall& pointer = calls.calls().back();
    EXPECT_EQ(pointer.args, (std::vector<double>{double(slot), 4, GL_FLOAT, GL_FALSE, 16}));
    GLint enabled = 0;
    glGetVertexAttribiv(slot, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);

    // While a VAO records, the enables are left to the caller.
    calls.clear();
    state->applyAttributes(false);
    EXPECT_EQ(calls.count("glEnableVertexAttribArray") + calls.count("glDisableVertexAttribArray"), 0);
    EXPECT_EQ(calls.count("glVertexAttribPointer"), 1);
}

// getOrCreateWithGLProgram hands out one state per program, held by the cache, while create makes
// a new one at each call. A value set on a shared state is therefore seen by all its users.
TEST_F(GLProgramStateTest, SharedStatesAreOnePerProgramPrivateOnesNew)
{
    GLProgramState* shared = GLProgramState::getOrCreateWithGLProgram(_program);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgram(_program), shared);
    EXPECT_EQ(GLProgramStateCache::getInstance()->getGLProgramState(_program), shared);
    // The single reference is the cache's. Unlike states from create, a shared state has none in
    // the autorelease pool.
    EXPECT_EQ(shared->getReferenceCount(), 1u);

    GLProgramState* own = GLProgramState::create(_program);
    GLProgramState* another = GLProgramState::create(_program);
    EXPECT_NE(own, shared);
    EXPECT_NE(own, another);

    GLProgramState* builtin =
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(builtin->getGLProgram(), GLProgramCache::getInstance()->getGLProgram("ShaderPosition_uColor"));
    // Names are matched with their case: the lower-case c in ucolor finds no program, and no state
    // is made.
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgramName("ShaderPosition_ucolor"), nullptr);

    // The cache keeps its states alive and gives up its reference when destroyed.
    shared->retain();
    GLProgramStateCache::destroyInstance();
    EXPECT_EQ(shared->getReferenceCount(), 1u);
    // The cache comes back on demand after being destroyed, and makes a new state for the program.
    EXPECT_NE(GLProgramState::getOrCreateWithGLProgram(_program), nullptr);
    shared->release();
}

// Null is refused at each entry point: creating a state, asking for a shared one, switching
// programs, and applying a state that never had a program.
TEST_F(GLProgramStateTest, NullProgramsAreReported)
{
    GLProgramState* state = nullptr;
    std::string log = captureLog([&] { state = GLProgramState::create(nullptr); });
    EXPECT_EQ(state, nullptr);
    EXPECT_NE(log.find("Assert failed: invalid shader"), std::string::npos) << log;
    // The size is taken before the refused request, since only an unchanged count shows that null
    // did not become a key in the cache.
    const ssize_t held = GLProgramStateCache::getInstance()->size();
    captureLog([&] { EXPECT_EQ(GLProgramState::getOrCreateWithGLProgram(nullptr), nullptr); });
    EXPECT_EQ(GLProgramStateCache::getInstance()->size(), held);

    state = GLProgramState::create(_program);
    log = captureLog([&] { state->setGLProgram(nullptr); });
    EXPECT_NE(log.find("Assert failed: invalid GLProgram"), std::string::npos) << log;
    // The refused switch must happen before anything is torn down, so the old program and its nine
    // values are still there.
    EXPECT_EQ(state->getGLProgram(), _program);
    EXPECT_EQ(state->getUniformCount(), 9);

    // Made with new and so not in the pool; its one reference is given back by hand below.
    auto* empty = new GLProgramState();
    GLCallRecorder calls;
    log = captureLog([&] { empty->apply(Mat4::IDENTITY); });
    EXPECT_NE(log.find("Assert failed: invalid glprogram"), std::string::npos) << log;
    EXPECT_EQ(calls.total(), 0u);
    empty->release();
}

// A switch releases the old program and rebuilds the values, the flags and the unit numbering from
// the new one. Even a uniform found under the same name in both programs starts empty.
TEST_F(GLProgramStateTest, SwitchingProgramsLeavesNothingOfTheOldOneBehind)
{
    GLProgram* other = GLProgram::createWithByteArrays(kOtherVertex, kOtherFragment);
    ASSERT_NE(other, nullptr);
    GLProgramState* state = GLProgramState::create(_program);
    // u_second is set first on purpose, which pushes u_first to unit 2. When u_first later gets
    // unit 1 under the other program, that can only come from a restarted count.
    state->setUniformTexture("u_second", _textures[0]);
    state->setUniformTexture("u_first", _textures[1]);
    ASSERT_EQ(state->getUniformValue("u_first")->getTextureUnit(), 2u);
    static const float extra[8] = {};
    state->setVertexAttribPointer("a_extra", 4, GL_FLOAT, GL_FALSE, 0, const_cast<float*>(extra));
    ASSERT_NE(state->getVertexAttribsFlags(), 0u);

    // The same program again changes nothing.
    state->setGLProgram(_program);
    EXPECT_EQ(state->getUniformValue("u_first")->getTextureId(), _textures[1]);

    state->setGLProgram(other);
    EXPECT_EQ(state->getGLProgram(), other);
    EXPECT_EQ(_program->getReferenceCount(), 2u); // ours and the pool's
    // The other program has just u_first and a_position.
    EXPECT_EQ(state->getUniformCount(), 1);
    EXPECT_EQ(state->getVertexAttribCount(), 1);
    EXPECT_EQ(state->getUniformValue("u_second"), nullptr);
    EXPECT_EQ(state->getVertexAttribValue("a_extra"), nullptr);
    EXPECT_EQ(state->getVertexAttribsFlags(), 0u);
    EXPECT_FALSE(state->getUniformValue("u_first")->getTextureId());

    // Units start again at 1, and no attribute array is enabled without a pointer.
    state->setUniformTexture("u_first", _textures[2]);
    EXPECT_EQ(state->getUniformValue("u_first")->getTextureUnit(), 1u);
    GLCallRecorder calls;
    state->applyAttributes(true);
    EXPECT_EQ(calls.total(), 0u) << calls.describe();
}

// Two private states share one program but hold different colours. The second apply must send its
// colour again, although the program already has one from the first, or both halves would come out
// alike.
TEST_F(GLProgramStateTest, PrivateStatesDrawTheirOwnUniformColour)
{
    // Source times one plus destination times zero: the pixel is the shader's colour, whatever was
    // drawn before.
    GL::blendFunc(GL_ONE, GL_ZERO);
    GLProgram* uColor = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    GLProgramState* left = GLProgramState::create(uColor);
    GLProgramState* right = GLProgramState::create(uColor);

    // Strips in clip space, left from x = -1 to 0 and right from 0 to 1, both over the full
    // height. The state stores only the address, so the arrays must still exist when the draw
    // reads them.
    static const float leftHalf[8] = {-1, -1, 0, -1, -1, 1, 0, 1};
    static const float rightHalf[8] = {0, -1, 1, -1, 0, 1, 1, 1};
    left->setUniformVec4("u_color", Vec4(0, 1, 0, 1));
    left->setUniformFloat("u_pointSize", 1);
    left->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 2, GL_FLOAT, GL_FALSE, 0,
                                 const_cast<float*>(leftHalf));
    right->setUniformVec4("u_color", Vec4(1, 0, 0.5f, 1));
    right->setUniformFloat("u_pointSize", 1);
    right->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 2, GL_FLOAT, GL_FALSE, 0,
                                  const_cast<float*>(rightHalf));

    left->apply(Mat4::IDENTITY);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    right->apply(Mat4::IDENTITY);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    // One pixel is taken well inside each half, away from the shared edge. Blue 0.5 gives 0.5 *
    // 255 = 127.5, so 128 is checked with a tolerance.
    expectPixelNear(pixel(8, 24), {0, 255, 0, 255});
    expectPixelNear(pixel(56, 24), {255, 0, 128, 255});
}

// A colour on the state and a texture bound outside it have to meet in one draw: the state's apply
// must leave the binding on unit 0 alone.
TEST_F(GLProgramStateTest, ASharedStatesColourTintsTheNodesOwnTexture)
{
    GL::blendFunc(GL_ONE, GL_ZERO);
    const GLuint texture = makeTexture(1, 1, {255, 255, 128, 255});
    GLProgramState* state =
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR);
    ASSERT_NE(state, nullptr);
    // The attributes point into this vector, with the size of a whole QuadVertex as stride. It
    // must neither be resized nor go out of scope before the draw.
    const std::vector<QuadVertex> quad = fullViewQuad(1, 1, 1, 1);
    state->setUniformVec4("u_color", Vec4(0.5f, 1, 1, 1));
    state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 2, GL_FLOAT, GL_FALSE,
                                  sizeof(QuadVertex), const_cast<float*>(&quad[0].x));
    state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_TEX_COORD, 2, GL_FLOAT, GL_FALSE,
                                  sizeof(QuadVertex), const_cast<float*>(&quad[0].u));
    // Unit 0 is the node's texture, bound by its command.
    GL::bindTexture2D(texture);
    state->apply(Mat4::IDENTITY);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Texture times colour: red 255 * 0.5 gives 128, green 255 * 1 stays 255, and blue 128 * 1
    // stays 128.
    expectPixelNear(pixel(32, 24), {128, 255, 128, 255});
    GL::deleteTexture(texture);
}

} // namespace
} // namespace lyra::test
