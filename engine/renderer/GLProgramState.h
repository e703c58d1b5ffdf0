// A program together with the values its user uniforms and vertex attributes take when
// something is drawn with it.
//
// Nodes draw through a program state: quad commands apply it per merged run, mesh commands
// per mesh. Most nodes share the one state per program that GLProgramStateCache hands out
// (a uniform set there changes every node drawn with that program); a node that needs its
// own values makes a private state with create. Uniforms are set by name or location, as
// plain values, as textures (sampler units handed out from 1 upward; unit 0 belongs to the
// node's own texture) or as a callback that uploads at apply time.
//
// The state retains its program. Uniform and attribute values point at the program's
// records, which the program owns. Main (GL) thread only.
#pragma once

#include "base/Ref.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "renderer/GLProgram.h"

#include <GLES2/gl2.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lyra {

class Texture2D;

// The value one user uniform takes at apply time.
class UniformValue
{
public:
    using Callback = std::function<void(GLProgram*, Uniform*)>;

    UniformValue();
    UniformValue(Uniform* uniform, GLProgram* glprogram);
    UniformValue(const UniformValue& other);
    UniformValue& operator=(const UniformValue& other);
    ~UniformValue();

    // Each setter reports a uniform of another GL type and stores the value anyway, and
    // stops using a callback.
    void setInt(int value);
    void setFloat(float value);
    void setVec2(const Vec2& value);
    void setVec3(const Vec3& value);
    void setVec4(const Vec4& value);
    void setMat4(const Mat4& value);
    void setTexture(GLuint textureId, GLuint textureUnit);
    // Keeps a copy of the callback (freeing an earlier one) and uses it at apply time.
    void setCallback(const Callback& callback);

    // Uploads through the program's value cache, or calls the callback.
    void apply();

    Uniform* getUniform() const { return _uniform; }
    GLProgram* getGLProgram() const { return _glprogram; }
    bool usesCallback() const { return _useCallback; }
    // The stored plain values (meaningful for the kind last set).
    int getInt() const { return _value.intValue; }
    float getFloat() const { return _value.floatValue; }
    const float* getFloats() const { return _value.matrixValue; }
    GLuint getTextureId() const { return _value.tex.textureId; }
    GLuint getTextureUnit() const { return _value.tex.textureUnit; }

protected:
    friend class GLProgramState;

    void freeCallback();

    Uniform* _uniform;
    GLProgram* _glprogram;
    bool _useCallback;

    union U {
        int intValue;
        float floatValue;
        float v2Value[2];
        float v3Value[3];
        float v4Value[4];
        float matrixValue[16];
        struct
        {
            GLuint textureId;
            GLuint textureUnit;
        } tex;
        Callback* callback;
    } _value;
};

// The pointer one vertex attribute array takes at apply time.
class VertexAttribValue
{
public:
    VertexAttribValue();
    explicit VertexAttribValue(VertexAttrib* vertexAttrib);

    // Stores the pointer description and enables the value.
    void setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride, GLvoid* pointer);
    // Keeps its own copy of the values (until the next setter) and points the attribute at it.
    void setValues(GLint size, GLenum type, GLboolean normalized, GLsizei stride, std::vector<float> values);
    // A byte offset into the array buffer bound when the value is applied. Without a bound
    // buffer the pointer is left as it is: the offset would be read as an address.
    void setBufferOffset(GLint size, GLenum type, GLboolean normalized, GLsizei stride, GLintptr offset);
    // glVertexAttribPointer at the attribute's location, when enabled.
    void apply();

    VertexAttrib* getVertexAttrib() const { return _vertexAttrib; }
    bool isEnabled() const { return _enabled; }

protected:
    friend class GLProgramState;

    enum class Source
    {
        Pointer,
        OwnedValues,
        BufferOffset,
    };

    VertexAttrib* _vertexAttrib;
    bool _enabled;
    Source _source = Source::Pointer;
    std::vector<float> _ownedValues;

    struct
    {
        GLint size;
        GLenum type;
        GLboolean normalized;
        GLsizei stride;
        GLvoid* pointer;
    } _value;
};

class GLProgramState : public Ref
{
public:
    // A new private state for the program, autoreleased; null for a null program.
    static GLProgramState* create(GLProgram* glprogram);
    // The shared state of the program (GLProgramStateCache); null for a null program.
    static GLProgramState* getOrCreateWithGLProgram(GLProgram* glprogram);
    // The shared state of the program cached under that name; null when there is none.
    static GLProgramState* getOrCreateWithGLProgramName(const std::string& glProgramName);

    GLProgramState();
    ~GLProgramState() override;

    // Keeps the program and makes a value for each of its user uniforms and attributes
    // (dropping those of a program kept before). False for a null program ("invalid
    // shader"), which changes nothing.
    bool init(GLProgram* program);

    // Replaces the program and every value ("invalid GLProgram" for null, which changes
    // nothing). Setting the current program changes nothing.
    void setGLProgram(GLProgram* glprogram);
    GLProgram* getGLProgram() const { return _glprogram; }

    // applyGLProgram, applyAttributes(true), applyUniforms.
    void apply(const Mat4& modelView);
    // Uses the program and sets its built-ins for the matrix ("invalid glprogram" without
    // a program).
    void applyGLProgram(const Mat4& modelView);
    // Nothing without an enabled attribute; otherwise enables exactly those arrays (when
    // asked) and sets their pointers.
    void applyAttributes(bool applyAttribFlags = true);
    void applyUniforms();

    // Each setter ignores a name or location that is not a user uniform of the program.
    void setUniformInt(const std::string& uniformName, int value);
    void setUniformFloat(const std::string& uniformName, float value);
    void setUniformVec2(const std::string& uniformName, const Vec2& value);
    void setUniformVec3(const std::string& uniformName, const Vec3& value);
    void setUniformVec4(const std::string& uniformName, const Vec4& value);
    void setUniformMat4(const std::string& uniformName, const Mat4& value);
    void setUniformCallback(const std::string& uniformName,
                            const std::function<void(GLProgram*, Uniform*)>& callback);
    // "Invalid texture" for null, which stores nothing.
    void setUniformTexture(const std::string& uniformName, Texture2D* texture);
    void setUniformTexture(const std::string& uniformName, GLuint textureId);

    void setUniformInt(GLint uniformLocation, int value);
    void setUniformFloat(GLint uniformLocation, float value);
    void setUniformVec2(GLint uniformLocation, const Vec2& value);
    void setUniformVec3(GLint uniformLocation, const Vec3& value);
    void setUniformVec4(GLint uniformLocation, const Vec4& value);
    void setUniformMat4(GLint uniformLocation, const Mat4& value);
    void setUniformCallback(GLint uniformLocation, const std::function<void(GLProgram*, Uniform*)>& callback);
    void setUniformTexture(GLint uniformLocation, Texture2D* texture);
    void setUniformTexture(GLint uniformLocation, GLuint textureId);

    // Ignored for a name that is not an attribute of the program.
    void setVertexAttribPointer(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                GLsizei stride, GLvoid* pointer);
    // The same with values the state keeps until the attribute is set again, and with an
    // offset into the array buffer bound at apply time (see VertexAttribValue).
    void setVertexAttribValues(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                               GLsizei stride, std::vector<float> values);
    void setVertexAttribOffset(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                               GLsizei stride, GLintptr offset);

    // The value of a user uniform, or null.
    UniformValue* getUniformValue(const std::string& uniformName);
    UniformValue* getUniformValue(GLint uniformLocation);
    VertexAttribValue* getVertexAttribValue(const std::string& attributeName);

    ssize_t getUniformCount() const { return static_cast<ssize_t>(_uniforms.size()); }
    ssize_t getVertexAttribCount() const { return static_cast<ssize_t>(_attributes.size()); }
    uint32_t getVertexAttribsFlags() const { return _vertexAttribsFlags; }

protected:
    void resetGLProgram();
    void updateUniformsAndAttributes();
    // The sampler unit of the name: the one recorded, else the next free one.
    GLuint textureUnitFor(const std::string& samplerName);

    bool _uniformAttributeValueDirty;
    std::unordered_map<std::string, GLint> _uniformsByName;
    std::unordered_map<GLint, UniformValue> _uniforms;
    std::unordered_map<std::string, VertexAttribValue> _attributes;
    std::unordered_map<std::string, int> _boundTextureUnits;

    int _textureUnitIndex;
    uint32_t _vertexAttribsFlags;
    GLProgram* _glprogram;

private:
    // The attribute of the name, marked for the next apply; null when the program lacks it.
    VertexAttribValue* flaggedVertexAttrib(const std::string& name);
};

} // namespace lyra
