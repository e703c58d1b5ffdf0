// One linked OpenGL ES 2.0 shader program.
//
// A GLProgram compiles a vertex and a fragment shader behind a fixed header (the precision
// line and the declarations of the engine's built-in uniforms, so sources use them without
// declaring them), binds the engine's attribute slots before linking, and reads back the
// active attributes and user uniforms. Per draw it fills the built-in matrices, clock and
// random uniforms from the Director. Every upload goes through a value cache keyed by
// location, so a value equal to the last one sent never reaches GL again.
//
// Reference counted and shared: the program cache holds the built-in programs, nodes hold
// theirs through program states. The GL program dies with the object. After a GL context
// loss the owner calls reset and builds the program again in place. Main (GL) thread only.
#pragma once

#include "base/Ref.h"
#include "math/Mat4.h"

#include <GLES2/gl2.h>

#include <string>
#include <unordered_map>

namespace lyra {

// An active user uniform as the linker reports it.
struct Uniform
{
    GLint location;
    GLint size;
    GLenum type;
    std::string name;
};

// An active vertex attribute as the linker reports it; index is its location.
struct VertexAttrib
{
    GLuint index;
    GLint size;
    GLenum type;
    std::string name;
};

struct UniformCacheEntry;

class GLProgram : public Ref
{
public:
    // Attribute slots. Position, colour, texture coordinates and normal are bound by name
    // before linking; the blend attributes are placed by the linker.
    enum
    {
        VERTEX_ATTRIB_POSITION,
        VERTEX_ATTRIB_COLOR,
        VERTEX_ATTRIB_TEX_COORD,
        VERTEX_ATTRIB_NORMAL,
        VERTEX_ATTRIB_BLEND_WEIGHT,
        VERTEX_ATTRIB_BLEND_INDEX,

        VERTEX_ATTRIB_MAX,
    };

    // Built-in uniforms: indices into the location table.
    enum
    {
        UNIFORM_P_MATRIX,
        UNIFORM_MV_MATRIX,
        UNIFORM_MVP_MATRIX,
        UNIFORM_TIME,
        UNIFORM_SIN_TIME,
        UNIFORM_COS_TIME,
        UNIFORM_RANDOM01,
        UNIFORM_SAMPLER0,
        UNIFORM_SAMPLER1,
        UNIFORM_SAMPLER2,
        UNIFORM_SAMPLER3,

        UNIFORM_MAX,
    };

    // Keys of the built-in programs in the program cache.
    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR;
    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST;
    static const char* const SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV;
    static const char* const SHADER_NAME_POSITION_COLOR;
    static const char* const SHADER_NAME_POSITION_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE;
    static const char* const SHADER_NAME_POSITION_TEXTURE_U_COLOR;
    static const char* const SHADER_NAME_POSITION_TEXTURE_A8_COLOR;
    static const char* const SHADER_NAME_POSITION_U_COLOR;
    static const char* const SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR;
    static const char* const SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL;
    static const char* const SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;
    static const char* const SHADER_NAME_LABEL_NORMAL;
    static const char* const SHADER_NAME_LABEL_OUTLINE;
    static const char* const SHADER_3D_POSITION;
    static const char* const SHADER_3D_POSITION_TEXTURE;
    static const char* const SHADER_3D_SKINPOSITION_TEXTURE;

    // Built-in uniform names, in the order of the location table.
    static const char* const UNIFORM_NAME_P_MATRIX;
    static const char* const UNIFORM_NAME_MV_MATRIX;
    static const char* const UNIFORM_NAME_MVP_MATRIX;
    static const char* const UNIFORM_NAME_TIME;
    static const char* const UNIFORM_NAME_SIN_TIME;
    static const char* const UNIFORM_NAME_COS_TIME;
    static const char* const UNIFORM_NAME_RANDOM01;
    static const char* const UNIFORM_NAME_SAMPLER0;
    static const char* const UNIFORM_NAME_SAMPLER1;
    static const char* const UNIFORM_NAME_SAMPLER2;
    static const char* const UNIFORM_NAME_SAMPLER3;
    // Not in the location table: callers look it up themselves.
    static const char* const UNIFORM_NAME_ALPHA_TEST_VALUE;

    static const char* const ATTRIBUTE_NAME_POSITION;
    static const char* const ATTRIBUTE_NAME_COLOR;
    static const char* const ATTRIBUTE_NAME_TEX_COORD;
    static const char* const ATTRIBUTE_NAME_NORMAL;
    static const char* const ATTRIBUTE_NAME_BLEND_WEIGHT;
    static const char* const ATTRIBUTE_NAME_BLEND_INDEX;

    // Compiled, linked and with the built-in uniforms located, autoreleased. Null when a
    // shader does not compile or the program does not link (the GL log is written to the
    // engine log).
    static GLProgram* createWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray);
    static GLProgram* createWithFilenames(const std::string& vShaderFilename,
                                          const std::string& fShaderFilename);

    GLProgram();
    ~GLProgram() override;

    // Creates the GL program and compiles and attaches each source that is not null. False
    // as soon as one source does not compile (its log is written to the engine log and
    // stays readable through get...ShaderLog).
    bool initWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray);
    // Reads both files as text and compiles them; false as initWithByteArrays.
    bool initWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename);

    // Binds the attribute slots, links, reads the active attributes and user uniforms and
    // deletes the shader objects. Always true (a failed link is only logged; the program
    // then has no active uniforms or attributes). "Cannot link invalid program" without a GL
    // program.
    bool link();
    // Locates the built-in uniforms, makes the program current and assigns the four built-in
    // samplers to units 0 to 3.
    void updateUniforms();
    // Makes the program current through the GL state cache.
    void use();

    // Whether the last link succeeded, as GL reports it; false without a GL program.
    bool isLinked() const;

    // The record of a user uniform or vertex attribute, or null.
    Uniform* getUniform(const std::string& name);
    VertexAttrib* getVertexAttrib(const std::string& name);
    const std::unordered_map<std::string, Uniform>& getUserUniforms() const { return _userUniforms; }
    const std::unordered_map<std::string, VertexAttrib>& getVertexAttribs() const { return _vertexAttribs; }

    // Direct GL queries (−1 when absent).
    GLint getUniformLocation(const std::string& attributeName) const;
    GLint getAttribLocation(const std::string& attributeName) const;
    // Effective only before linking.
    void bindAttribLocation(const std::string& attributeName, GLuint index) const;

    // Where a built-in uniform (UNIFORM_P_MATRIX … UNIFORM_SAMPLER3) is; −1 when the program
    // does not use it or the index is out of range.
    GLint getBuiltinUniformLocation(int builtin) const;

    // Uploads happen only when the bytes differ from those last sent to the location; a
    // location of −1 or a null array uploads nothing. Arrays are copied, so callers may free
    // them afterwards.
    void setUniformLocationWith1i(GLint location, GLint i1);
    void setUniformLocationWith2iv(GLint location, const GLint* ints, unsigned int numberOfArrays);
    void setUniformLocationWith3iv(GLint location, const GLint* ints, unsigned int numberOfArrays);
    void setUniformLocationWith4iv(GLint location, const GLint* ints, unsigned int numberOfArrays);
    void setUniformLocationWith1f(GLint location, GLfloat f1);
    void setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2);
    void setUniformLocationWith3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3);
    void setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4);
    void setUniformLocationWith4fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWithMatrix2fv(GLint location, const GLfloat* matrixArray,
                                         unsigned int numberOfMatrices);
    void setUniformLocationWithMatrix3fv(GLint location, const GLfloat* matrixArray,
                                         unsigned int numberOfMatrices);
    void setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrixArray,
                                         unsigned int numberOfMatrices);

    // True when the bytes differ from those last recorded for the location (and records
    // them); false for a location below 0, null data, no bytes or unchanged bytes. A different byte
    // count counts as a change and replaces the entry.
    bool updateUniformLocation(GLint location, const GLvoid* data, unsigned int bytes);

    // The built-ins for a draw with the director's current model-view matrix ("Director is
    // null when seting matrix stack" without a director) or with the given one.
    void setUniformsForBuiltins();
    void setUniformsForBuiltins(const Mat4& modelView);

    // The compile log of a shader still held (before link); empty otherwise.
    std::string getVertexShaderLog() const;
    std::string getFragmentShaderLog() const;

    // Forgets the GL objects as lost with their context (no GL call) and empties the value
    // cache. Flags, user uniforms and attributes stay until the program is built again.
    void reset();

    // The GL program name; 0 when none.
    GLuint getProgram() const { return _program; }

    virtual std::string getDescription() const;

protected:
    bool compileShader(GLuint* shader, GLenum type, const GLchar* source);
    std::string logForOpenGLObject(GLuint object, bool isShader) const;
    void parseVertexAttribs();
    void parseUniforms();
    void clearHashUniforms();
    void deleteGLObjects();

    GLuint _program = 0;
    GLuint _vertShader = 0;
    GLuint _fragShader = 0;
    GLint _builtInUniforms[UNIFORM_MAX];
    UniformCacheEntry* _hashForUniforms = nullptr;

    struct flag_struct
    {
        unsigned int usesTime : 1;
        unsigned int usesMVP : 1;
        unsigned int usesMV : 1;
        unsigned int usesP : 1;
        unsigned int usesRandom : 1;
    } _flags;

    std::unordered_map<std::string, Uniform> _userUniforms;
    std::unordered_map<std::string, VertexAttrib> _vertexAttribs;
};

} // namespace lyra
