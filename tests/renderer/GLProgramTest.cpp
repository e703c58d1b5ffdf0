// GLProgram on Mesa: compiling behind the engine's header, linking with the fixed attribute
// slots, reading back attributes and uniforms, the uniform value cache and the built-ins.
#include "GLCallCounter.h"
#include "RendererTestSupport.h"

#include "base/AutoreleasePool.h"
#include "platform/FileUtils.h"
#include "renderer/GLProgram.h"

#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace lyra::test {
namespace {

// Uses every attribute slot, a uniform array, user uniforms of several kinds, a built-in
// sampler other than unit 0, and the alpha-test value the engine leaves to its callers.
const char* const kVertex = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
attribute vec3 a_normal;
attribute vec4 a_blendWeight;
uniform vec4 u_color;
uniform vec4 u_matrixPalette[4];
uniform float u_scale;
varying lowp vec4 v_color;
void main()
{
    gl_Position = LY_MVPMatrix * a_position * u_scale + u_matrixPalette[int(a_blendWeight.x)]
                + vec4(a_normal, 0.0) + vec4(a_texCoord, 0.0, 0.0);
    v_color = a_color * u_color;
}
)";

// LY_alpha_value is declared here because the header put before each source does not contain it.
// Sampling LY_Texture1 keeps that built-in active, so the test can check which unit it was given.
const char* const kFragment = R"(
varying lowp vec4 v_color;
uniform float LY_alpha_value;
void main()
{
    if (v_color.a <= LY_alpha_value) {
        discard;
    }
    gl_FragColor = v_color * texture2D(LY_Texture1, vec2(0.5));
}
)";

// Every built-in but the samplers, kept alive through the point size.
const char* const kBuiltinsVertex = R"(
attribute vec4 a_position;
void main()
{
    gl_Position = LY_MVPMatrix * a_position;
    gl_PointSize = LY_Time.x + LY_SinTime.y + LY_CosTime.z + LY_Random01.w + LY_MVMatrix[0][1] + LY_PMatrix[1][0];
}
)";

// Has no uniforms or varyings, so the active user uniforms of a program built with it come from
// the vertex shader alone.
const char* const kWhiteFragment = "void main() { gl_FragColor = vec4(1.0); }";

// One uniform of each kind the location setters upload.
const char* const kSetterVertex = R"(
attribute vec4 a_position;
uniform int u_i;
uniform ivec2 u_i2;
uniform ivec3 u_i3;
uniform ivec4 u_i4;
uniform float u_f;
uniform vec2 u_v2;
uniform vec3 u_v3;
uniform vec4 u_v4;
uniform vec4 u_v4s[2];
uniform mat2 u_m2;
uniform mat3 u_m3;
uniform mat4 u_m4;
void main()
{
    gl_Position = a_position;
    gl_PointSize = float(u_i + u_i2.y + u_i3.z + u_i4.w) + u_f + u_v2.y + u_v3.z + u_v4.w + u_v4s[1].x
                 + u_m2[1][1] + u_m3[2][2] + u_m4[3][3];
}
)";

// Tests here own their programs: each takes one from build or new and releases it at its end. The
// fixture only empties the pool, which holds the other reference to programs made by the factory.
class GLProgramTest : public RendererGLTest
{
protected:
    void TearDown() override
    {
        // Programs whose last reference is the pool's are deleted here, ahead of the base
        // tear-down, since their destruction calls GL.
        PoolManager::getInstance()->getCurrentPool()->clear();
        RendererGLTest::TearDown();
    }

    // The program's retained (own) reference; released by the caller.
    static GLProgram* build(const char* vertex, const char* fragment)
    {
        // A source that fails to compile or link gives null, which is passed on for the caller's
        // ASSERT_NE instead of being retained.
        GLProgram* program = GLProgram::createWithByteArrays(vertex, fragment);
        if (program) {
            program->retain();
        }
        return program;
    }

    // Asks GL for the location itself, so it also takes built-ins and array elements such as
    // u_v4s[1], which getUniform does not know. If the name is not active, GL writes nothing and
    // the -1 filling remains, so the comparison fails visibly.
    static std::vector<float> uniformFloats(GLProgram* program, const char* name, int count)
    {
        std::vector<float> values(static_cast<size_t>(count), -1.0f);
        glGetUniformfv(program->getProgram(), glGetUniformLocation(program->getProgram(), name),
                       values.data());
        return values;
    }
};

// Reads both sources back from GL and compares them as a whole: a precision line, the built-in
// declarations, then the caller's text. Any change to the header's wording or order shows up here.
TEST_F(GLProgramTest, SourcesAreCompiledBehindThePrecisionLineAndTheBuiltinDeclarations)
{
    // Built by hand and left unlinked, because linking lets go of the shaders whose source is read
    // below.
    auto* program = new GLProgram();
    ASSERT_TRUE(program->initWithByteArrays(kVertex, kFragment));

    GLuint shaders[2] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program->getProgram(), 2, &count, shaders);
    ASSERT_EQ(count, 2);
    const std::string declarations = "uniform mat4 LY_PMatrix;\n"
                                     "uniform mat4 LY_MVMatrix;\n"
                                     "uniform mat4 LY_MVPMatrix;\n"
                                     "uniform vec4 LY_Time;\n"
                                     "uniform vec4 LY_SinTime;\n"
                                     "uniform vec4 LY_CosTime;\n"
                                     "uniform vec4 LY_Random01;\n"
                                     "uniform sampler2D LY_Texture0;\n"
                                     "uniform sampler2D LY_Texture1;\n"
                                     "uniform sampler2D LY_Texture2;\n"
                                     "uniform sampler2D LY_Texture3;\n"
                                     "//LY INCLUDES END\n"
                                     "\n";
    for (GLuint shader : shaders) {
        GLint type = 0;
        GLint length = 0;
        glGetShaderiv(shader, GL_SHADER_TYPE, &type);
        glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
        // The length GL reports already includes the terminating zero. The spare byte also keeps
        // the buffer non-empty and terminated if the length were 0.
        std::vector<char> text(static_cast<size_t>(length) + 1);
        glGetShaderSource(shader, length + 1, nullptr, text.data());
        const std::string source = text.data();
        const bool vertex = type == GL_VERTEX_SHADER;
        // The two stages differ only in the first line: highp for vertices, mediump for fragments.
        const std::string expected =
            std::string(vertex ? "precision highp float;\n" : "precision mediump float;\n") + declarations +
            (vertex ? kVertex : kFragment);
        EXPECT_EQ(source, expected);
    }
    program->release();
}

// Covers what linking leaves behind: four attribute names on fixed slots, records for the
// remaining attributes and the user uniforms, and the locations of the built-ins.
TEST_F(GLProgramTest, LinkBindsTheAttributeSlotsAndReadsUserUniforms)
{
    GLProgram* program = build(kVertex, kFragment);
    ASSERT_NE(program, nullptr);

    const struct
    {
        const char* name;
        GLuint slot;
    } fixed[] = {{"a_position", 0}, {"a_color", 1}, {"a_texCoord", 2}, {"a_normal", 3}};
    for (const auto& attribute : fixed) {
        VertexAttrib* record = program->getVertexAttrib(attribute.name);
        ASSERT_NE(record, nullptr) << attribute.name;
        EXPECT_EQ(record->index, attribute.slot) << attribute.name;
        EXPECT_EQ(record->name, attribute.name);
    }
    // Placed by the linker, past the fixed slots.
    VertexAttrib* weight = program->getVertexAttrib("a_blendWeight");
    ASSERT_NE(weight, nullptr);
    // No fixed number is expected, since the driver picks the slot; it only has to agree with GL's
    // answer and lie beyond slot 3.
    EXPECT_EQ(static_cast<GLint>(weight->index), program->getAttribLocation("a_blendWeight"));
    EXPECT_GT(weight->index, 3u);
    EXPECT_EQ(weight->type, static_cast<GLenum>(GL_FLOAT_VEC4));
    EXPECT_EQ(program->getVertexAttribs().size(), 5u);

    // The array is known by its bare name; built-ins and the alpha-test value are not user
    // uniforms.
    EXPECT_EQ(program->getUserUniforms().size(), 3u);
    Uniform* palette = program->getUniform("u_matrixPalette");
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->size, 4);
    EXPECT_EQ(palette->type, static_cast<GLenum>(GL_FLOAT_VEC4));
    // GL names an array by its first element, so the record's location equals that of
    // u_matrixPalette[0], although the record is stored under the name without the index.
    EXPECT_EQ(palette->location, program->getUniformLocation("u_matrixPalette[0]"));
    EXPECT_EQ(program->getUniform("u_matrixPalette[0]"), nullptr);
    ASSERT_NE(program->getUniform("u_color"), nullptr);
    EXPECT_EQ(program->getUniform("u_color")->type, static_cast<GLenum>(GL_FLOAT_VEC4));
    EXPECT_EQ(program->getUniform("u_scale")->size, 1);
    EXPECT_EQ(program->getUniform("LY_alpha_value"), nullptr);
    EXPECT_EQ(program->getUniform("LY_MVPMatrix"), nullptr);
    EXPECT_GE(program->getUniformLocation(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE), 0);
    EXPECT_EQ(program->getUniform("u_missing"), nullptr);
    EXPECT_EQ(program->getVertexAttrib("a_missing"), nullptr);

    // Built-ins: located where used, −1 elsewhere; the sampler of unit 1 is set to 1.
    EXPECT_GE(program->getBuiltinUniformLocation(GLProgram::UNIFORM_MVP_MATRIX), 0);
    // Declared in the header but used by neither shader, so it is not active after linking and has
    // no location. LY_Texture0 below is the same case.
    EXPECT_EQ(program->getBuiltinUniformLocation(GLProgram::UNIFORM_P_MATRIX), -1);
    EXPECT_EQ(program->getBuiltinUniformLocation(GLProgram::UNIFORM_SAMPLER0), -1);
    const GLint sampler = program->getBuiltinUniformLocation(GLProgram::UNIFORM_SAMPLER1);
    ASSERT_GE(sampler, 0);
    GLint unit = -1;
    glGetUniformiv(program->getProgram(), sampler, &unit);
    EXPECT_EQ(unit, 1);
    // An index outside the built-in range, at either end, gives -1 and does not read beyond the
    // table.
    EXPECT_EQ(program->getBuiltinUniformLocation(GLProgram::UNIFORM_MAX), -1);
    EXPECT_EQ(program->getBuiltinUniformLocation(-1), -1);

    // Linking deleted the shaders (GL keeps them attached, flagged, until the program goes).
    EXPECT_EQ(program->getVertexShaderLog(), "");
    EXPECT_EQ(program->getFragmentShaderLog(), "");
    GLuint shaders[2] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program->getProgram(), 2, &count, shaders);
    // Looping over the count GL returned covers a driver that has already dropped the shaders:
    // there is then nothing to check.
    for (GLsizei i = 0; i < count; ++i) {
        GLint deleted = GL_FALSE;
        glGetShaderiv(shaders[i], GL_DELETE_STATUS, &deleted);
        EXPECT_EQ(deleted, GL_TRUE);
    }
    program->release();
}

// The factory gives only null and a log line, while an object made with new survives its failed
// init and can still be asked for the compiler's text.
TEST_F(GLProgramTest, ASourceThatDoesNotCompileGivesNullAndTheCompilersLog)
{
    // The odd identifier is there to be searched for: compilers quote it in their message, so the
    // test need not know the message's wording.
    const char* broken = "void main() { gl_FragColor = undefined_colour; }";
    GLProgram* program = nullptr;
    const std::string log = captureLog([&] { program = GLProgram::createWithByteArrays(kVertex, broken); });
    EXPECT_EQ(program, nullptr);
    EXPECT_NE(log.find("the fragment shader does not compile"), std::string::npos) << log;
    EXPECT_NE(log.find("undefined_colour"), std::string::npos) << log;

    // The failed shader's log stays readable on an object kept by its owner.
    auto* kept = new GLProgram();
    captureLog([&] { EXPECT_FALSE(kept->initWithByteArrays(kVertex, broken)); });
    EXPECT_NE(kept->getFragmentShaderLog().find("undefined_colour"), std::string::npos);
    // The GL program exists before the shaders are compiled, so a failed compile still leaves a
    // name, which goes with the object.
    EXPECT_NE(kept->getProgram(), 0u);
    kept->release();

    // A broken vertex shader stops before the fragment shader.
    kept = new GLProgram();
    const std::string vertexLog = captureLog(
        [&] { EXPECT_FALSE(kept->initWithByteArrays("void main() { gl_Position = nope; }", kFragment)); });
    EXPECT_NE(vertexLog.find("the vertex shader does not compile"), std::string::npos) << vertexLog;
    EXPECT_NE(kept->getVertexShaderLog().find("nope"), std::string::npos);
    EXPECT_EQ(kept->getFragmentShaderLog(), "");
    kept->release();
}

// Here each shader compiles by itself, and the fault appears only when the two meet: the fragment
// shader reads a varying that the vertex shader does not write.
TEST_F(GLProgramTest, AProgramThatDoesNotLinkGivesNullAndTheLinkersLog)
{
    const char* vertex = "attribute vec4 a_position; void main() { gl_Position = a_position; }";
    const char* fragment =
        "varying lowp vec4 v_never_written; void main() { gl_FragColor = v_never_written; }";
    GLProgram* program = nullptr;
    const std::string log = captureLog([&] { program = GLProgram::createWithByteArrays(vertex, fragment); });
    EXPECT_EQ(program, nullptr);
    EXPECT_NE(log.find("does not link"), std::string::npos) << log;
    EXPECT_NE(log.find("v_never_written"), std::string::npos) << log;

    // Step by step the link still reports true; the program has nothing active.
    auto* manual = new GLProgram();
    ASSERT_TRUE(manual->initWithByteArrays(vertex, fragment));
    // The return value of link says only that there was something to link. Whether it worked has
    // to be asked of isLinked, and the factory turns that failure into null.
    captureLog([&] { EXPECT_TRUE(manual->link()); });
    EXPECT_FALSE(manual->isLinked());
    EXPECT_TRUE(manual->getUserUniforms().empty());
    EXPECT_TRUE(manual->getVertexAttribs().empty());
    // Looking up built-ins in a program that did not link must give -1 for each of them, so later
    // uploads to them are ignored.
    manual->updateUniforms();
    for (int i = 0; i < GLProgram::UNIFORM_MAX; ++i) {
        EXPECT_EQ(manual->getBuiltinUniformLocation(i), -1) << i;
    }
    glGetError(); // Using a program that did not link is a GL error by design.
    // Leaves no current program behind before the object and its GL name go.
    GL::useProgram(0);
    manual->release();
}

// Init accepts a null source and simply attaches no shader for that stage. Linking an object that
// was never initialised is different: it reports an assertion and returns false.
TEST_F(GLProgramTest, NullSourcesAreSkippedAndLinkingWithoutAProgramIsReported)
{
    auto* program = new GLProgram();
    EXPECT_TRUE(program->initWithByteArrays(kBuiltinsVertex, nullptr));
    GLint attached = -1;
    // A count of 1 shows that the vertex shader was attached and the null fragment source skipped.
    glGetProgramiv(program->getProgram(), GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 1);
    program->release();

    program = new GLProgram();
    bool linked = true;
    const std::string log = captureLog([&] { linked = program->link(); });
    EXPECT_NE(log.find("Assert failed: Cannot link invalid program"), std::string::npos) << log;
    EXPECT_FALSE(linked);
    EXPECT_FALSE(program->isLinked());
    program->release();
}

TEST_F(GLProgramTest, ProgramsAreReadFromFiles)
{
    const std::string dir = testWorkDir() + "/";
    // The unnamed streams are destroyed at the end of each statement, which flushes and closes the
    // files before the program reads them.
    std::ofstream(dir + "glprogram_test.vsh") << kVertex;
    std::ofstream(dir + "glprogram_test.fsh") << kFragment;

    GLProgram* program =
        GLProgram::createWithFilenames(dir + "glprogram_test.vsh", dir + "glprogram_test.fsh");
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->isLinked());
    EXPECT_NE(program->getUniform("u_matrixPalette"), nullptr);

    // Missing files give empty sources, which compile but have no main to link.
    GLProgram* missing = nullptr;
    captureLog([&] { missing = GLProgram::createWithFilenames(dir + "absent.vsh", dir + "absent.fsh"); });
    EXPECT_EQ(missing, nullptr);
}

// The program keeps the last bytes sent to each location and skips a call that would repeat them.
// Location -1 is ignored, so callers may pass the location of an inactive uniform.
TEST_F(GLProgramTest, AnUnchangedValueIsNeverSentTwice)
{
    GLProgram* program = build(kVertex, kFragment);
    ASSERT_NE(program, nullptr);
    // glUniform writes to the current program, so it must be in use before a setter is called.
    program->use();
    const GLint color = program->getUniform("u_color")->location;

    GLCallRecorder calls;
    program->setUniformLocationWith4f(color, 0.1f, 0.2f, 0.3f, 0.4f);
    program->setUniformLocationWith4f(color, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(calls.count("glUniform4f"), 1) << calls.describe();
    program->setUniformLocationWith4f(-1, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(calls.count("glUniform4f"), 1);
    // Only the last component differs, 0.5 instead of 0.4, yet that is enough for the whole vec4
    // to be sent again.
    program->setUniformLocationWith4f(color, 0.1f, 0.2f, 0.3f, 0.5f);
    EXPECT_EQ(calls.count("glUniform4f"), 2);
    EXPECT_EQ(uniformFloats(program, "u_color", 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.5f}));

    // The cache compares bytes, whatever setter wrote them.
    const GLfloat same[4] = {0.1f, 0.2f, 0.3f, 0.5f};
    // These are the same 16 bytes the 4f setter recorded, so the array setter has nothing to send
    // either.
    program->setUniformLocationWith4fv(color, same, 1);
    EXPECT_EQ(calls.count("glUniform4fv"), 0);

    // The result tells whether an upload is needed: no for a location that does not exist, and no
    // for bytes equal to the recorded ones.
    EXPECT_FALSE(program->updateUniformLocation(-1, same, sizeof(same)));
    EXPECT_FALSE(program->updateUniformLocation(color, same, sizeof(same)));

    // A missing array sends nothing and leaves the recorded value as it was.
    calls.clear();
    program->setUniformLocationWith4fv(color, nullptr, 1);
    program->setUniformLocationWithMatrix4fv(color, nullptr, 1);
    program->setUniformLocationWith2iv(color, nullptr, 1);
    EXPECT_EQ(calls.total(), 0u) << calls.describe();
    // Still reported as unchanged, which shows that the null calls did not clear or overwrite the
    // entry.
    EXPECT_FALSE(program->updateUniformLocation(color, same, sizeof(same)));
    program->release();
}

// Zero values are nothing to compare or send, whether or not the array is there: no GL call,
// no change reported, and the recorded value stays (a location seen first this way too).
TEST_F(GLProgramTest, ZeroValuesUploadNothing)
{
    GLProgram* program = build(kVertex, kFragment);
    ASSERT_NE(program, nullptr);
    program->use();
    const GLint color = program->getUniform("u_color")->location;
    const GLfloat some[4] = {0.25f, 0.5f, 0.75f, 1.0f};

    struct Case
    {
        const char* what;
        const GLfloat* values;
    };
    // Both rows must behave alike: the count of zero decides, before the pointer matters.
    for (const Case& c : {Case{"null array", nullptr}, Case{"an array", some}}) {
        SCOPED_TRACE(c.what);
        GLCallRecorder calls;
        EXPECT_FALSE(program->updateUniformLocation(color, c.values, 0));
        program->setUniformLocationWith4fv(color, c.values, 0);
        program->setUniformLocationWithMatrix2fv(color, c.values, 0);
        program->setUniformLocationWithMatrix4fv(color, c.values, 0);
        // The cast only satisfies the parameter's type; with a count of zero the floats are not
        // read as ints.
        program->setUniformLocationWith3iv(color, reinterpret_cast<const GLint*>(c.values), 0);
        EXPECT_EQ(calls.total(), 0u) << calls.describe();
    }
    // The location was never recorded: the first real value is sent.
    GLCallRecorder calls;
    // Had one of the zero-length calls left something in the cache that passed for a value, this
    // upload could be skipped.
    program->setUniformLocationWith4fv(color, some, 1);
    EXPECT_EQ(calls.count("glUniform4fv"), 1) << calls.describe();
    EXPECT_EQ(uniformFloats(program, "u_color", 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    program->release();
}

// Cache entries are keyed by location, but values for an array location differ in length. An entry
// must grow when more elements arrive, and the length must count in the comparison.
TEST_F(GLProgramTest, ACacheEntryGrowsForALongerValue)
{
    GLProgram* program = build(kVertex, kFragment);
    ASSERT_NE(program, nullptr);
    program->use();
    const GLint palette = program->getUniform("u_matrixPalette")->location;
    const GLfloat rows[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

    GLCallRecorder calls;
    // First one vec4, 16 bytes, then four of them, 64 bytes. The first 16 bytes are equal in both,
    // so comparing only those would wrongly skip the second upload.
    program->setUniformLocationWith4fv(palette, rows, 1);
    program->setUniformLocationWith4fv(palette, rows, 4);
    EXPECT_EQ(calls.count("glUniform4fv"), 2);
    program->setUniformLocationWith4fv(palette, rows, 4);
    EXPECT_EQ(calls.count("glUniform4fv"), 2);
    // Element 3 starts at rows[12], so it holds 13 to 16. Reading the last element shows that the
    // whole array arrived.
    EXPECT_EQ(uniformFloats(program, "u_matrixPalette[3]", 4), (std::vector<float>{13, 14, 15, 16}));

    // A shorter value is a change too, even where its bytes match the start of the old one.
    program->setUniformLocationWith4fv(palette, rows, 1);
    EXPECT_EQ(calls.count("glUniform4fv"), 3);
    // After the short upload the 64 bytes count as new, and this call records them without sending
    // anything. The identical call that follows therefore reports no change.
    EXPECT_TRUE(program->updateUniformLocation(palette, rows, sizeof(rows)));
    EXPECT_FALSE(program->updateUniformLocation(palette, rows, sizeof(rows)));
    program->release();
}

// Runs each setter through the same steps against its own uniform, so a setter that bypasses the
// cache or calls the wrong GL function fails under its GL name.
TEST_F(GLProgramTest, EachLocationSetterUploadsOnlyChangedValues)
{
    GLProgram* program = build(kSetterVertex, kWhiteFragment);
    ASSERT_NE(program, nullptr);
    program->use();
    auto loc = [&](const char* name) { return program->getUniform(name)->location; };

    const GLint ints[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const GLint otherInts[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    // Sixteen values are given and the rest are zero. The setters below read at most 16, for the
    // mat4; the two vec4s take 8.
    const GLfloat floats[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    GLfloat otherFloats[32];
    for (int i = 0; i < 32; ++i) {
        // Gives -(i + 1): index 0 holds -1, index 8 holds -9. Each entry differs from its partner
        // in floats, and the number read back tells its index.
        otherFloats[i] = -static_cast<GLfloat>(i) - 1;
    }

    // Each row pairs the expected GL call with a closure that sets one of two values. The closures
    // capture the locals by reference, so the table must not outlive this test.
    const struct
    {
        const char* glName;
        std::function<void(bool other)> set;
    } cases[] = {
        {"glUniform1i", [&](bool o) { program->setUniformLocationWith1i(loc("u_i"), o ? 9 : 1); }},
        {"glUniform2iv",
         [&](bool o) { program->setUniformLocationWith2iv(loc("u_i2"), o ? otherInts : ints, 1); }},
        {"glUniform3iv",
         [&](bool o) { program->setUniformLocationWith3iv(loc("u_i3"), o ? otherInts : ints, 1); }},
        {"glUniform4iv",
         [&](bool o) { program->setUniformLocationWith4iv(loc("u_i4"), o ? otherInts : ints, 1); }},
        {"glUniform1f", [&](bool o) { program->setUniformLocationWith1f(loc("u_f"), o ? 2.5f : 1.5f); }},
        {"glUniform2f", [&](bool o) { program->setUniformLocationWith2f(loc("u_v2"), 1, o ? 3.0f : 2.0f); }},
        {"glUniform3f",
         [&](bool o) { program->setUniformLocationWith3f(loc("u_v3"), 1, 2, o ? 4.0f : 3.0f); }},
        {"glUniform4f",
         [&](bool o) { program->setUniformLocationWith4f(loc("u_v4"), 1, 2, 3, o ? 5.0f : 4.0f); }},
        {"glUniform4fv",
         [&](bool o) { program->setUniformLocationWith4fv(loc("u_v4s"), o ? otherFloats : floats, 2); }},
        {"glUniformMatrix2fv",
         [&](bool o) { program->setUniformLocationWithMatrix2fv(loc("u_m2"), o ? otherFloats : floats, 1); }},
        {"glUniformMatrix3fv",
         [&](bool o) { program->setUniformLocationWithMatrix3fv(loc("u_m3"), o ? otherFloats : floats, 1); }},
        {"glUniformMatrix4fv",
         [&](bool o) { program->setUniformLocationWithMatrix4fv(loc("u_m4"), o ? otherFloats : floats, 1); }},
    };
    for (const auto& c : cases) {
        GLCallRecorder calls;
        // The first call is sent because the location has no recorded value yet, the second is
        // skipped as equal, and the changed one below brings the count to 2.
        c.set(false);
        c.set(false);
        EXPECT_EQ(calls.count(c.glName), 1) << c.glName << "\n" << calls.describe();
        c.set(true);
        EXPECT_EQ(calls.count(c.glName), 2) << c.glName;
        // The total shows that no other GL call slipped in, which the count by name alone would
        // miss.
        EXPECT_EQ(calls.total(), 2u) << calls.describe();
    }

    // What reached GL is the last value, read back per kind.
    GLint iv[4] = {};
    // The last value set was the start of otherInts, 8, 7, 6.
    glGetUniformiv(program->getProgram(), loc("u_i3"), iv);
    EXPECT_EQ(iv[0], 8);
    EXPECT_EQ(iv[2], 6);
    // Index 8 of otherFloats is -9 and index 3 is -4. u_v4s[1] begins at index 4, which is -5.
    EXPECT_EQ(uniformFloats(program, "u_m3", 9)[8], -9.0f);
    EXPECT_EQ(uniformFloats(program, "u_m2", 4)[3], -4.0f);
    EXPECT_EQ(uniformFloats(program, "u_v4s[1]", 4)[0], -5.0f);
    // Matrices go in without transposing.
    EXPECT_EQ(uniformFloats(program, "u_m4", 16)[1], -2.0f);
    program->release();
}

// Drives the director with a fake clock to a known time, loads known matrices, and then checks
// each built-in by reading it back. The later part looks at which of them are sent again when
// little or nothing has changed.
TEST_F(GLProgramTest, BuiltinsFollowTheDirectorsMatricesAndClock)
{
    // A fixed step of 1/60 s per frame, 120 frames: t = 2.
    static long s_micros = 0;
    s_micros = 1000000;
    Director::setTimeSource([](struct timeval* tv) {
        // Each query moves the clock on by 16667 microseconds, about 1/60 s, so no real time
        // enters the result.
        s_micros += 16667;
        tv->tv_sec = s_micros / 1000000;
        tv->tv_usec = s_micros % 1000000;
        return 0;
    });
    Director* director = Director::getInstance();
    director->setAnimationInterval(1.0 / 60);
    // Starting the animation makes the first step zero, a frame that does not count.
    for (int pass = 0; pass < 200 && director->getTotalFrames() < 120; ++pass) {
        director->drawScene();
    }
    // Restored before the assertion, which may leave the test early; the fake clock would
    // otherwise stay on for later tests.
    Director::setTimeSource(nullptr);
    ASSERT_EQ(director->getTotalFrames(), 120u);

    Mat4 projection;
    Mat4::createOrthographicOffCenter(0, 64, 0, 48, -1, 1, &projection);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    Mat4 modelView;
    Mat4::createTranslation(3, 4, 0, &modelView);

    GLProgram* program = build(kBuiltinsVertex, kWhiteFragment);
    ASSERT_NE(program, nullptr);
    program->use();
    program->setUniformsForBuiltins(modelView);

    // With t = 2 the four components are t/10, t, 2t and 4t, that is 0.2, 2, 4 and 8. Comparison
    // is approximate because t is a sum of 120 steps.
    const std::vector<float> time = uniformFloats(program, "LY_Time", 4);
    EXPECT_FLOAT_EQ(time[0], 0.2f);
    EXPECT_FLOAT_EQ(time[1], 2.0f);
    EXPECT_FLOAT_EQ(time[2], 4.0f);
    EXPECT_FLOAT_EQ(time[3], 8.0f);
    EXPECT_EQ(uniformFloats(program, "LY_SinTime", 4),
              (std::vector<float>{0.25f, 0.5f, 1.0f, std::sin(2.0f)}));
    EXPECT_EQ(uniformFloats(program, "LY_CosTime", 4),
              (std::vector<float>{0.25f, 0.5f, 1.0f, std::cos(2.0f)}));
    EXPECT_EQ(uniformFloats(program, "LY_PMatrix", 16), std::vector<float>(projection.m, projection.m + 16));
    EXPECT_EQ(uniformFloats(program, "LY_MVMatrix", 16), std::vector<float>(modelView.m, modelView.m + 16));
    // Projection stands on the left, so a vertex is moved by the model-view first. The reverse
    // order gives a different matrix.
    const Mat4 mvp = projection * modelView;
    EXPECT_EQ(uniformFloats(program, "LY_MVPMatrix", 16), std::vector<float>(mvp.m, mvp.m + 16));

    // The same frame again sends only the random values; a new model-view sends MV and MVP.
    GLCallRecorder calls;
    program->setUniformsForBuiltins(modelView);
    // Matrices and time are the same as in the call before, so the value cache holds them back.
    // The one glUniform4f is LY_Random01, drawn anew each time.
    EXPECT_EQ(calls.count("glUniformMatrix4fv"), 0) << calls.describe();
    EXPECT_EQ(calls.count("glUniform4f"), 1);
    calls.clear();
    Mat4 moved;
    Mat4::createTranslation(5, 4, 0, &moved);
    program->setUniformsForBuiltins(moved);
    // The projection did not change and is not sent; the two calls are the model-view and its
    // product with the projection.
    EXPECT_EQ(calls.count("glUniformMatrix4fv"), 2) << calls.describe();

    // Without a matrix the director's model-view top is used.
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, modelView);
    program->setUniformsForBuiltins();
    EXPECT_EQ(uniformFloats(program, "LY_MVMatrix", 16), std::vector<float>(modelView.m, modelView.m + 16));

    program->release();
    // Removes the director with its loaded matrices and frame count, so the next test does not
    // inherit them.
    purgeDirectorIfAny();
}

// Draws the expected numbers from std::rand itself, then seeds it again with the same value, so
// the program must consume the same sequence in the same order. Nothing between the second seeding
// and the upload may call std::rand.
TEST_F(GLProgramTest, RandomValuesAreDrawnInOrderAndScaledIntoTheUnitRange)
{
    GLProgram* program = build(kBuiltinsVertex, kWhiteFragment);
    ASSERT_NE(program, nullptr);
    program->use();

    std::srand(1234);
    std::vector<float> expected;
    for (int i = 0; i < 4; ++i) {
        // The factor is 1 / 2^31. Where RAND_MAX is 2^31 - 1, the largest result rounds up to 2^31
        // as a float and gives exactly 1, which is why the upper bound below is inclusive.
        expected.push_back(static_cast<float>(std::rand()) * (1.0f / 2147483648.0f));
    }
    std::srand(1234);
    program->setUniformsForBuiltins(Mat4::IDENTITY);
    const std::vector<float> random = uniformFloats(program, "LY_Random01", 4);
    EXPECT_EQ(random, expected);
    for (float value : random) {
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
    }
    program->release();
    purgeDirectorIfAny();
}

// reset drops the names and the recorded values but makes no GL call, so it can be used when the
// GL objects are already gone with their context.
TEST_F(GLProgramTest, ResetForgetsTheGLObjectsWithoutCallingGL)
{
    GLProgram* program = build(kVertex, kFragment);
    ASSERT_NE(program, nullptr);
    program->use();
    // Kept aside because getProgram gives 0 after the reset, and the GL program would then have no
    // name to delete it by.
    const GLuint name = program->getProgram();
    const GLint color = program->getUniform("u_color")->location;
    program->setUniformLocationWith4f(color, 1, 2, 3, 4);

    GLCallRecorder calls;
    program->reset();
    EXPECT_EQ(calls.total(), 0u) << calls.describe();
    EXPECT_EQ(program->getProgram(), 0u);
    for (int i = 0; i < GLProgram::UNIFORM_MAX; ++i) {
        // After a reset the built-in locations read 0, not the -1 of an inactive uniform, so they
        // mean nothing until the program is built again.
        EXPECT_EQ(program->getBuiltinUniformLocation(i), 0) << i;
    }
    // Records stay until the program is built again; the value cache is empty.
    EXPECT_NE(program->getUniform("u_color"), nullptr);
    // The four bytes of the location itself serve as an arbitrary value: with an empty cache any
    // bytes count as a change. Nothing is uploaded by this call.
    EXPECT_TRUE(program->updateUniformLocation(color, &color, sizeof(color)));

    // Here the context lives on, so the test deletes what the reset forgot.
    GL::deleteProgram(name);
    program->release();
}

// Follows the GL name from its last reference to glDeleteProgram, with the program still current,
// which is the case where the engine's record of the current program could go stale.
TEST_F(GLProgramTest, TheProgramDiesWithTheObjectThroughTheStateCache)
{
    GLProgram* program = build(kVertex, kFragment);
    ASSERT_NE(program, nullptr);
    program->use();
    const GLuint name = program->getProgram();

    GLCallRecorder calls;
    // This gives up the reference taken by build. The pool still holds one, so the object dies
    // only when the pool is cleared on the next line.
    program->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(calls.count("glDeleteProgram", name), 1) << calls.describe();
    // The cache no longer takes that program as current.
    GL::useProgram(0);
    EXPECT_EQ(calls.count("glUseProgram", 0), 1);
}

// The text is compared before and after linking, because the shader names in it turn to 0 once
// linking has let go of the shaders.
TEST_F(GLProgramTest, DescriptionPrintsTheAddressAndTheGLNames)
{
    auto* program = new GLProgram();
    // Initialised but not linked, so both shader names are still held and can be compared with
    // GL's.
    ASSERT_TRUE(program->initWithByteArrays(kVertex, kFragment));

    // Decimal GL names, the address in upper-case hex of at least eight digits.
    auto expected = [&](GLuint vertexShader, GLuint fragmentShader) {
        char text[160];
        // The z modifier matches size_t, and 08 pads with zeros to eight digits without cutting
        // longer addresses.
        std::snprintf(text, sizeof(text),
                      "<GLProgram = %08zX | Program = %u, VertexShader = %u, FragmentShader = %u>",
                      reinterpret_cast<size_t>(program), program->getProgram(), vertexShader, fragmentShader);
        return std::string(text);
    };
    GLuint shaders[2] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program->getProgram(), 2, &count, shaders);
    ASSERT_EQ(count, 2);
    // GL promises no order for attached shaders, so the type of the first one decides which is
    // which.
    GLint firstType = 0;
    glGetShaderiv(shaders[0], GL_SHADER_TYPE, &firstType);
    const GLuint vertexShader = firstType == GL_VERTEX_SHADER ? shaders[0] : shaders[1];
    const GLuint fragmentShader = firstType == GL_VERTEX_SHADER ? shaders[1] : shaders[0];
    EXPECT_EQ(program->getDescription(), expected(vertexShader, fragmentShader));

    program->link();
    EXPECT_EQ(program->getDescription(), expected(0, 0));
    program->release();
}

} // namespace
} // namespace lyra::test
