/*
 * Builds a shader program, reads back what the linker kept and filters uniform uploads.
 * createLinked drives the path: an init compiles and attaches, link binds slots and collects
 * records, and updateUniforms finds the built-in locations, sets the flags and makes the program
 * current. For a draw, setUniformsForBuiltins reads those flags and goes through the setters,
 * which ask updateUniformLocation whether to call glUniform. Those calls act on the current
 * program, so use must come first. The value cache must match the live GL program, so
 * initWithByteArrays and reset empty it.
 */
#include "renderer/GLProgram.h"

#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "platform/FileUtils.h"
#include "renderer/GLStateCache.h"

#include <uthash.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lyra {

// One recorded upload: the bytes last sent to a uniform location.
struct UniformCacheEntry
{
    GLint location;
    // A malloc'd copy owned by the entry; it must be freed along with it.
    void* value;
    // Size of that copy; it tells a one-vector upload from a two-vector one at the same location.
    unsigned int bytes;
    UT_hash_handle hh;
};

const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP = "ShaderPositionTextureColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST = "ShaderPositionTextureColorAlphaTest";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV =
    "ShaderPositionTextureColorAlphaTest_NoMV";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR = "ShaderPositionColor";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP = "ShaderPositionColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE = "ShaderPositionTexture";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR = "ShaderPositionTexture_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR = "ShaderPositionTextureA8Color";
const char* const GLProgram::SHADER_NAME_POSITION_U_COLOR = "ShaderPosition_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR = "ShaderPositionLengthTextureColor";
const char* const GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL = "ShaderLabelDFNormal";
const char* const GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW = "ShaderLabelDFGlow";
const char* const GLProgram::SHADER_NAME_LABEL_NORMAL = "ShaderLabelNormal";
const char* const GLProgram::SHADER_NAME_LABEL_OUTLINE = "ShaderLabelOutline";
const char* const GLProgram::SHADER_3D_POSITION = "Shader3DPosition";
const char* const GLProgram::SHADER_3D_POSITION_TEXTURE = "Shader3DPositionTexture";
const char* const GLProgram::SHADER_3D_SKINPOSITION_TEXTURE = "Shader3DSkinPositionTexture";

// These spellings must match the declarations in kBuiltinUniforms, because updateUniforms looks
// the locations up by these strings.
const char* const GLProgram::UNIFORM_NAME_P_MATRIX = "LY_PMatrix";
const char* const GLProgram::UNIFORM_NAME_MV_MATRIX = "LY_MVMatrix";
const char* const GLProgram::UNIFORM_NAME_MVP_MATRIX = "LY_MVPMatrix";
const char* const GLProgram::UNIFORM_NAME_TIME = "LY_Time";
const char* const GLProgram::UNIFORM_NAME_SIN_TIME = "LY_SinTime";
const char* const GLProgram::UNIFORM_NAME_COS_TIME = "LY_CosTime";
const char* const GLProgram::UNIFORM_NAME_RANDOM01 = "LY_Random01";
const char* const GLProgram::UNIFORM_NAME_SAMPLER0 = "LY_Texture0";
const char* const GLProgram::UNIFORM_NAME_SAMPLER1 = "LY_Texture1";
const char* const GLProgram::UNIFORM_NAME_SAMPLER2 = "LY_Texture2";
const char* const GLProgram::UNIFORM_NAME_SAMPLER3 = "LY_Texture3";
// The LY_ prefix keeps it out of the user uniforms and kBuiltinUniforms does not declare it, so a
// source must declare it and callers find it with getUniformLocation.
const char* const GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE = "LY_alpha_value";

const char* const GLProgram::ATTRIBUTE_NAME_POSITION = "a_position";
const char* const GLProgram::ATTRIBUTE_NAME_COLOR = "a_color";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";
const char* const GLProgram::ATTRIBUTE_NAME_NORMAL = "a_normal";
// link does not bind the two blend names, so their locations must be read from the program, not
// taken from the VERTEX_ATTRIB_BLEND_ values.
const char* const GLProgram::ATTRIBUTE_NAME_BLEND_WEIGHT = "a_blendWeight";
const char* const GLProgram::ATTRIBUTE_NAME_BLEND_INDEX = "a_blendIndex";

namespace {

const char* const kVertexPrecision = "precision highp float;\n";
// Fragment shaders in OpenGL ES 2.0 have no default float precision, and highp support there is
// optional, so mediump is stated.
const char* const kFragmentPrecision = "precision mediump float;\n";

// Declared in front of every source so that sources use the built-ins without declaring them.
const char* const kBuiltinUniforms = "uniform mat4 LY_PMatrix;\n"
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

// Prefix of the built-in uniform names; those are never user uniforms.
const char* const kBuiltinPrefix = "LY_";

// Attribute names bound to the fixed slots before linking (the blend slots are left to the
// linker).
struct AttributeSlot
{
    const char* name;
    GLuint slot;
};

// Compares only the first three characters, case included: LY_Texture0 and LY_alpha_value match,
// a_position does not.
bool isBuiltinName(const char* name)
{
    return std::strncmp(name, kBuiltinPrefix, std::strlen(kBuiltinPrefix)) == 0;
}

// glGetActiveAttrib or glGetActiveUniform.
using ActiveQuery = void (*)(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*);

// Calls found(name, size, type, maxLength) for every active attribute or uniform of a linked
// program; the name buffer is the caller's to edit until the next call.
template <class Found>
void forEachActive(GLuint program, GLenum countName, GLenum maxLengthName, ActiveQuery query, Found found)
{
    GLint count = 0;
    GLint length = 0;
    glGetProgramiv(program, countName, &count);
    glGetProgramiv(program, maxLengthName, &length);
    if (count <= 0 || length <= 0) {
        return;
    }
    // The reported length already counts the terminator; the extra element keeps the write to
    // name[length] below inside the buffer. A length of 12 gives 13 elements, indices 0 to 12.
    std::vector<GLchar> name(static_cast<size_t>(length) + 1);
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        name[0] = '\0';
        query(program, static_cast<GLuint>(i), length, nullptr, &size, &type, name.data());
        name[static_cast<size_t>(length)] = '\0';
        found(name.data(), size, type, length);
    }
}

// Records survive a rebuild under the same name (updated in place, and unordered_map nodes
// never move), so program states pointing at them stay valid across reloadDefaultGLPrograms.
template <class Record>
void replaceKeepingRecords(std::unordered_map<std::string, Record>& records,
                           const std::unordered_map<std::string, Record>& found)
{
    // Names the new link no longer has go first, and pointers to their records end here. With
    // records a and b and found b and c, a is erased, b keeps its node and the next loop adds c.
    for (auto it = records.begin(); it != records.end();) {
        it = found.count(it->first) ? std::next(it) : records.erase(it);
    }
    for (auto& entry : found) {
        // operator[] finds an existing node and assigns into it; erasing and inserting again would
        // give the record a new address.
        records[entry.first] = entry.second;
    }
}

// A new program set up by init, linked and with its built-in uniforms looked up; autoreleased,
// or null when any step fails. A program that does not link is a failure to the caller, not
// a working program that silently draws nothing: the linker's log says why.
template <class Init> GLProgram* createLinked(Init init)
{
    auto* program = new (std::nothrow) GLProgram();
    if (program && init(program)) {
        program->link();
        // link returns true even after a failed link, so the outcome is taken from isLinked.
        if (program->isLinked()) {
            program->updateUniforms();
            program->autorelease();
            return program;
        }
    }
    // Reached after a failed init or link; the destructor, not this function, deletes whatever GL
    // objects init left behind.
    LY_SAFE_RELEASE(program);
    return nullptr;
}

} // namespace

GLProgram* GLProgram::createWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray)
{
    return createLinked(
        [&](GLProgram* program) { return program->initWithByteArrays(vShaderByteArray, fShaderByteArray); });
}

GLProgram* GLProgram::createWithFilenames(const std::string& vShaderFilename,
                                          const std::string& fShaderFilename)
{
    return createLinked(
        [&](GLProgram* program) { return program->initWithFilenames(vShaderFilename, fShaderFilename); });
}

GLProgram::GLProgram()
{
    // -1 is GL's value for an absent uniform, so until updateUniforms has run the setters drop
    // uploads to the built-in locations.
    for (GLint& location : _builtInUniforms) {
        location = -1;
    }
    std::memset(&_flags, 0, sizeof(_flags));
}

GLProgram::~GLProgram()
{
    deleteGLObjects();
    clearHashUniforms();
}

// Zero means no object, and each name is zeroed once deleted, so a second call does nothing.
// initWithByteArrays relies on that after reset.
void GLProgram::deleteGLObjects()
{
    if (_vertShader) {
        glDeleteShader(_vertShader);
        _vertShader = 0;
    }
    if (_fragShader) {
        glDeleteShader(_fragShader);
        _fragShader = 0;
    }
    if (_program) {
        GL::deleteProgram(_program);
        _program = 0;
    }
}

// On failure the program and any shader created so far stay in their fields: the log getters need
// the shader name, and the next init or the destructor deletes them.
bool GLProgram::initWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray)
{
    // Building again over live objects must not leak them; after reset they are gone already.
    deleteGLObjects();

    _program = glCreateProgram();

    if (vShaderByteArray && !compileShader(&_vertShader, GL_VERTEX_SHADER, vShaderByteArray)) {
        log("GLProgram: the vertex shader does not compile:\n%s", getVertexShaderLog().c_str());
        return false;
    }
    if (fShaderByteArray && !compileShader(&_fragShader, GL_FRAGMENT_SHADER, fShaderByteArray)) {
        log("GLProgram: the fragment shader does not compile:\n%s", getFragmentShaderLog().c_str());
        return false;
    }

    if (_vertShader) {
        glAttachShader(_program, _vertShader);
    }
    if (_fragShader) {
        glAttachShader(_program, _fragShader);
    }

    // Uniforms of a new program start at their defaults, and its locations may repeat old numbers.
    // A kept record could equal the first value set and hold back that upload.
    clearHashUniforms();
    return true;
}

bool GLProgram::initWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    // Each missing file is named once, as every missing file is, and nothing is compiled.
    const bool vertexMissing = fileUtils->noteIfMissing(vShaderFilename);
    // The fragment check stands first so that it runs even when the vertex file is missing; the
    // other way round, || would skip it and a second missing file would go unreported.
    if (fileUtils->noteIfMissing(fShaderFilename) || vertexMissing) {
        return false;
    }
    const std::string vertexSource =
        fileUtils->getStringFromFile(fileUtils->fullPathForFilename(vShaderFilename));
    const std::string fragmentSource =
        fileUtils->getStringFromFile(fileUtils->fullPathForFilename(fShaderFilename));
    return initWithByteArrays(vertexSource.c_str(), fragmentSource.c_str());
}

// GL gets the precision line, the built-in declarations and the caller's text as strings 0, 1 and
// 2, so a log that names string 2 points into the caller's text. The handle is stored even when
// compiling fails.
bool GLProgram::compileShader(GLuint* shader, GLenum type, const GLchar* source)
{
    const GLchar* sources[] = {
        type == GL_VERTEX_SHADER ? kVertexPrecision : kFragmentPrecision,
        kBuiltinUniforms,
        source,
    };

    *shader = glCreateShader(type);
    glShaderSource(*shader, sizeof(sources) / sizeof(*sources), sources, nullptr);
    glCompileShader(*shader);

    GLint status = GL_FALSE;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
}

// Attribute bindings take effect only at the next glLinkProgram, and locations can be read only
// after it, so the order bind, link, parse must hold.
bool GLProgram::link()
{
    LYASSERT(_program != 0, "Cannot link invalid program");
    if (_program == 0) {
        return false;
    }

    static const AttributeSlot kSlots[] = {
        {ATTRIBUTE_NAME_POSITION, VERTEX_ATTRIB_POSITION},
        {ATTRIBUTE_NAME_COLOR, VERTEX_ATTRIB_COLOR},
        {ATTRIBUTE_NAME_TEX_COORD, VERTEX_ATTRIB_TEX_COORD},
        {ATTRIBUTE_NAME_NORMAL, VERTEX_ATTRIB_NORMAL},
    };
    for (const AttributeSlot& slot : kSlots) {
        glBindAttribLocation(_program, slot.slot, slot.name);
    }

    glLinkProgram(_program);

    // A failed link does not return early: parsing still runs and finds nothing active, which
    // clears the old records, and the shaders are still deleted.
    if (!isLinked()) {
        log("GLProgram: program %u does not link:\n%s", _program,
            logForOpenGLObject(_program, false).c_str());
    }

    parseVertexAttribs();
    parseUniforms();

    // GL keeps an attached shader alive while its program needs it, so this only gives up the
    // name.
    if (_vertShader) {
        glDeleteShader(_vertShader);
    }
    if (_fragShader) {
        glDeleteShader(_fragShader);
    }
    // Zeroed so that deleteGLObjects does not delete them a second time; from here on the shader
    // log getters return an empty string.
    _vertShader = _fragShader = 0;

    return true;
}

bool GLProgram::isLinked() const
{
    if (_program == 0) {
        return false;
    }
    GLint status = GL_FALSE;
    glGetProgramiv(_program, GL_LINK_STATUS, &status);
    return status == GL_TRUE;
}

void GLProgram::parseVertexAttribs()
{
    std::unordered_map<std::string, VertexAttrib> found;
    forEachActive(_program, GL_ACTIVE_ATTRIBUTES, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, glGetActiveAttrib,
                  [&](GLchar* name, GLint size, GLenum type, GLint) {
                      VertexAttrib attribute;
                      attribute.size = size;
                      attribute.type = type;
                      attribute.name = name;
                      attribute.index = static_cast<GLuint>(glGetAttribLocation(_program, name));
                      found[attribute.name] = attribute;
                  });
    replaceKeepingRecords(_vertexAttribs, found);
}

void GLProgram::parseUniforms()
{
    std::unordered_map<std::string, Uniform> found;
    forEachActive(_program, GL_ACTIVE_UNIFORMS, GL_ACTIVE_UNIFORM_MAX_LENGTH, glGetActiveUniform,
                  [&](GLchar* name, GLint size, GLenum type, GLint length) {
                      if (isBuiltinName(name)) {
                          return;
                      }
                      // Arrays come as "name[0]"; they are known by the bare name.
                      if (size > 1 && length > 3) {
                          // Only the last bracket is cut: u_lights[0] with size 4 becomes
                          // u_lights, and lights[0].color[0] becomes lights[0].color.
                          if (char* bracket = std::strrchr(name, '[')) {
                              *bracket = '\0';
                          }
                      }
                      Uniform uniform;
                      uniform.size = size;
                      uniform.type = type;
                      uniform.name = name;
                      uniform.location = glGetUniformLocation(_program, name);
                      // A failed lookup must not surface later as someone else's error.
                      glGetError();
                      found[uniform.name] = uniform;
                  });
    replaceKeepingRecords(_userUniforms, found);
}

void GLProgram::updateUniforms()
{
    // Entry i must be the name for enum value i; the eleven entries fill UNIFORM_MAX exactly.
    static const char* const kNames[UNIFORM_MAX] = {
        UNIFORM_NAME_P_MATRIX, UNIFORM_NAME_MV_MATRIX, UNIFORM_NAME_MVP_MATRIX, UNIFORM_NAME_TIME,
        UNIFORM_NAME_SIN_TIME, UNIFORM_NAME_COS_TIME,  UNIFORM_NAME_RANDOM01,   UNIFORM_NAME_SAMPLER0,
        UNIFORM_NAME_SAMPLER1, UNIFORM_NAME_SAMPLER2,  UNIFORM_NAME_SAMPLER3,
    };
    for (int i = 0; i < UNIFORM_MAX; ++i) {
        _builtInUniforms[i] = glGetUniformLocation(_program, kNames[i]);
    }

    // The linker drops uniforms that are declared but unused, so -1 means the program needs no
    // value. The flags spare setUniformsForBuiltins the work for those.
    _flags.usesP = _builtInUniforms[UNIFORM_P_MATRIX] != -1;
    _flags.usesMV = _builtInUniforms[UNIFORM_MV_MATRIX] != -1;
    _flags.usesMVP = _builtInUniforms[UNIFORM_MVP_MATRIX] != -1;
    // One flag covers the three clock uniforms; when only some are used, uploads for the others
    // carry -1 and stop in updateUniformLocation.
    _flags.usesTime = _builtInUniforms[UNIFORM_TIME] != -1 || _builtInUniforms[UNIFORM_SIN_TIME] != -1 ||
                      _builtInUniforms[UNIFORM_COS_TIME] != -1;
    _flags.usesRandom = _builtInUniforms[UNIFORM_RANDOM01] != -1;

    // glUniform1i writes to the current program, so this must precede the sampler loop.
    use();

    for (int unit = 0; unit < 4; ++unit) {
        // The sampler enum values are consecutive: unit 2 is index 7 + 2 = 9, UNIFORM_SAMPLER2, so
        // LY_Texture2 gets the value 2.
        const GLint location = _builtInUniforms[UNIFORM_SAMPLER0 + unit];
        if (location != -1) {
            setUniformLocationWith1i(location, unit);
        }
    }
}

void GLProgram::use()
{
    GL::useProgram(_program);
}

// The pointer leads into the map and stays valid until a rebuild drops the name. Names starting
// with LY_ are never found here.
Uniform* GLProgram::getUniform(const std::string& name)
{
    auto it = _userUniforms.find(name);
    return it == _userUniforms.end() ? nullptr : &it->second;
}

VertexAttrib* GLProgram::getVertexAttrib(const std::string& name)
{
    auto it = _vertexAttribs.find(name);
    return it == _vertexAttribs.end() ? nullptr : &it->second;
}

// Asks GL rather than the records, so it also finds LY_ names, at the cost of a query per call.
GLint GLProgram::getUniformLocation(const std::string& attributeName) const
{
    return glGetUniformLocation(_program, attributeName.c_str());
}

GLint GLProgram::getAttribLocation(const std::string& attributeName) const
{
    return glGetAttribLocation(_program, attributeName.c_str());
}

// link binds the engine's four fixed names again just before linking, so a different slot given
// here to one of those does not last.
void GLProgram::bindAttribLocation(const std::string& attributeName, GLuint index) const
{
    glBindAttribLocation(_program, index, attributeName.c_str());
}

GLint GLProgram::getBuiltinUniformLocation(int builtin) const
{
    if (builtin < 0 || builtin >= UNIFORM_MAX) {
        return -1;
    }
    return _builtInUniforms[builtin];
}

// The value is recorded here, before the caller uploads it. Whoever gets true must therefore send
// the same bytes to GL; otherwise the next equal value is held back although GL never had it.
bool GLProgram::updateUniformLocation(GLint location, const GLvoid* data, unsigned int bytes)
{
    // No values to compare or send (a caller's missing array, or a count of 0): nothing is
    // uploaded and nothing recorded.
    if (location < 0 || !data || bytes == 0) {
        return false;
    }

    UniformCacheEntry* element = nullptr;
    HASH_FIND_INT(_hashForUniforms, &location, element);
    if (!element) {
        element = static_cast<UniformCacheEntry*>(std::malloc(sizeof(*element)));
        void* value = std::malloc(bytes);
        if (!element || !value) {
            // Nothing recorded: the upload still happens and the next one is compared again.
            std::free(element);
            std::free(value);
            return true;
        }
        element->location = location;
        element->value = value;
        element->bytes = bytes;
        std::memcpy(value, data, bytes);
        HASH_ADD_INT(_hashForUniforms, location, element);
        return true;
    }

    if (element->bytes == bytes) {
        // Bytes are compared, not numbers, so 0.0f and -0.0f count as different.
        if (std::memcmp(element->value, data, bytes) == 0) {
            return false;
        }
        std::memcpy(element->value, data, bytes);
        return true;
    }

    // Another size: the entry is replaced, never written past its end.
    void* value = std::malloc(bytes);
    if (!value) {
        // The new value cannot be stored and the old one is about to be out of date; without the
        // entry, the next upload goes through as a first one.
        HASH_DEL(_hashForUniforms, element);
        std::free(element->value);
        std::free(element);
        return true;
    }
    std::memcpy(value, data, bytes);
    std::free(element->value);
    element->value = value;
    element->bytes = bytes;
    return true;
}

void GLProgram::clearHashUniforms()
{
    UniformCacheEntry* current = nullptr;
    UniformCacheEntry* tmp = nullptr;
    // HASH_ITER fetches the next entry into tmp before the body runs, which is what permits
    // deleting current here.
    HASH_ITER(hh, _hashForUniforms, current, tmp)
    {
        HASH_DEL(_hashForUniforms, current);
        std::free(current->value);
        std::free(current);
    }
    _hashForUniforms = nullptr;
}

// The setters share this pattern: compare and record the bytes, then send the same arguments to
// GL. None of them calls use, so the program must already be current.
void GLProgram::setUniformLocationWith1i(GLint location, GLint i1)
{
    if (updateUniformLocation(location, &i1, sizeof(i1))) {
        glUniform1i(location, i1);
    }
}

// numberOfArrays counts vectors, not integers: 3 gives 4 * 2 * 3 = 24 bytes to compare and a GL
// count of 3.
void GLProgram::setUniformLocationWith2iv(GLint location, const GLint* ints, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, ints, sizeof(GLint) * 2 * numberOfArrays)) {
        glUniform2iv(location, static_cast<GLsizei>(numberOfArrays), ints);
    }
}

void GLProgram::setUniformLocationWith3iv(GLint location, const GLint* ints, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, ints, sizeof(GLint) * 3 * numberOfArrays)) {
        glUniform3iv(location, static_cast<GLsizei>(numberOfArrays), ints);
    }
}

void GLProgram::setUniformLocationWith4iv(GLint location, const GLint* ints, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, ints, sizeof(GLint) * 4 * numberOfArrays)) {
        glUniform4iv(location, static_cast<GLsizei>(numberOfArrays), ints);
    }
}

void GLProgram::setUniformLocationWith1f(GLint location, GLfloat f1)
{
    if (updateUniformLocation(location, &f1, sizeof(f1))) {
        glUniform1f(location, f1);
    }
}

void GLProgram::setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2)
{
    const GLfloat floats[2] = {f1, f2};
    if (updateUniformLocation(location, floats, sizeof(floats))) {
        glUniform2f(location, f1, f2);
    }
}

void GLProgram::setUniformLocationWith3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3)
{
    const GLfloat floats[3] = {f1, f2, f3};
    if (updateUniformLocation(location, floats, sizeof(floats))) {
        glUniform3f(location, f1, f2, f3);
    }
}

void GLProgram::setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4)
{
    const GLfloat floats[4] = {f1, f2, f3, f4};
    if (updateUniformLocation(location, floats, sizeof(floats))) {
        glUniform4f(location, f1, f2, f3, f4);
    }
}

void GLProgram::setUniformLocationWith4fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    // One vector is 16 bytes, as in setUniformLocationWith4f, so both share a record and either
    // can hold back a repeat of the other.
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * 4 * numberOfArrays)) {
        glUniform4fv(location, static_cast<GLsizei>(numberOfArrays), floats);
    }
}

void GLProgram::setUniformLocationWithMatrix2fv(GLint location, const GLfloat* matrixArray,
                                                unsigned int numberOfMatrices)
{
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 4 * numberOfMatrices)) {
        // OpenGL ES 2.0 accepts only GL_FALSE for the transpose argument, so the array must
        // already be in column-major order.
        glUniformMatrix2fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray);
    }
}

void GLProgram::setUniformLocationWithMatrix3fv(GLint location, const GLfloat* matrixArray,
                                                unsigned int numberOfMatrices)
{
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 9 * numberOfMatrices)) {
        glUniformMatrix3fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray);
    }
}

void GLProgram::setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrixArray,
                                                unsigned int numberOfMatrices)
{
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 16 * numberOfMatrices)) {
        glUniformMatrix4fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray);
    }
}

void GLProgram::setUniformsForBuiltins()
{
    Director* director = Director::getInstance();
    LYASSERT(director != nullptr, "Director is null when seting matrix stack");
    if (!director) {
        return;
    }
    setUniformsForBuiltins(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW));
}

// The program must already be current, as this does not call use. The projection comes from the
// director even when the model-view matrix is the caller's own.
void GLProgram::setUniformsForBuiltins(const Mat4& modelView)
{
    Director* director = Director::getInstance();
    if (!director) {
        return;
    }
    const Mat4 projection = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);

    if (_flags.usesP) {
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_P_MATRIX], projection.m, 1);
    }
    if (_flags.usesMV) {
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MV_MATRIX], modelView.m, 1);
    }
    if (_flags.usesMVP) {
        // Matrix products do not commute: with column vectors, projection on the left means the
        // model-view matrix acts first.
        const Mat4 modelViewProjection = projection * modelView;
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MVP_MATRIX], modelViewProjection.m, 1);
    }

    if (_flags.usesTime) {
        // Time is counted in frames, not read from a clock: 600 frames at an interval of 1/60 give
        // 10, and LY_Time becomes (1, 10, 20, 40). The product is taken in double and narrowed
        // once.
        const float time = static_cast<float>(static_cast<double>(director->getTotalFrames()) *
                                              director->getAnimationInterval());
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_TIME], time / 10.0f, time, time * 2, time * 4);
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_SIN_TIME], time / 8.0f, time / 4.0f, time / 2.0f,
                                 std::sin(time));
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_COS_TIME], time / 8.0f, time / 4.0f, time / 2.0f,
                                 std::cos(time));
    }

    if (_flags.usesRandom) {
        // rand() runs from 0 to 2^31 − 1 here; scaled into [0, 1] in single precision.
        constexpr float kScale = 1.0f / 2147483648.0f;
        // Separate statements fix the order of the four draws, which C++ leaves open for function
        // arguments. A rand() value of 2^30 gives 0.5.
        const float x = static_cast<float>(std::rand()) * kScale;
        const float y = static_cast<float>(std::rand()) * kScale;
        const float z = static_cast<float>(std::rand()) * kScale;
        const float w = static_cast<float>(std::rand()) * kScale;
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_RANDOM01], x, y, z, w);
    }
}

std::string GLProgram::logForOpenGLObject(GLuint object, bool isShader) const
{
    if (object == 0) {
        return std::string();
    }
    GLint logLength = 0;
    if (isShader) {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &logLength);
    } else {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &logLength);
    }
    if (logLength < 1) {
        return std::string();
    }
    // GL's length counts the terminator and written does not: a reported 20 gives a buffer of 21
    // and at most 19 characters in the result.
    std::vector<GLchar> text(static_cast<size_t>(logLength) + 1, '\0');
    GLsizei written = 0;
    if (isShader) {
        glGetShaderInfoLog(object, logLength, &written, text.data());
    } else {
        glGetProgramInfoLog(object, logLength, &written, text.data());
    }
    return std::string(text.data(), static_cast<size_t>(written > 0 ? written : 0));
}

std::string GLProgram::getVertexShaderLog() const
{
    return logForOpenGLObject(_vertShader, true);
}

std::string GLProgram::getFragmentShaderLog() const
{
    return logForOpenGLObject(_fragShader, true);
}

void GLProgram::reset()
{
    // The names are zeroed, not deleted: after a context loss the same numbers could belong to
    // objects of the new context, and deleting them would destroy those.
    _vertShader = _fragShader = 0;
    _program = 0;
    for (GLint& location : _builtInUniforms) {
        location = 0;
    }
    clearHashUniforms();
}

std::string GLProgram::getDescription() const
{
    // The longest text is 112 characters, with 16 hex digits and three integers of 11 characters,
    // so it fits with its terminator.
    char text[128];
    std::snprintf(text, sizeof(text),
                  "<GLProgram = %08zX | Program = %i, VertexShader = %i, FragmentShader = %i>",
                  reinterpret_cast<size_t>(this), static_cast<int>(_program), static_cast<int>(_vertShader),
                  static_cast<int>(_fragShader));
    return text;
}

} // namespace lyra
