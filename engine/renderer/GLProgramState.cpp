/*
 * Stores uniform values and vertex attribute sources for one shader program and sends them to GL
 * when something is drawn. The setters only record: a UniformValue or VertexAttribValue keeps the
 * data beside a pointer to the program's own record, and nothing reaches GL until an apply call.
 * GLProgramState retains its program, keeps uniforms by location with a name index on top, and
 * keeps attributes by name. applyGLProgram has to run first, because it refreshes those record
 * pointers and makes the program current for the uploads that follow. Moving a state to a
 * different program discards the values stored for the old one.
 */
#include "renderer/GLProgramState.h"

#include "base/Macros.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"

#include <cstring>
#include <new>
#include <utility>

namespace lyra {

namespace {

// Unit 0 belongs to the node's own texture, bound by its command.
constexpr int kFirstUserTextureUnit = 1;
// Attribute flags are a 32-bit set.
constexpr GLuint kMaxFlaggedAttributes = 32;

} // namespace

// UniformValue

UniformValue::UniformValue() : _uniform(nullptr), _glprogram(nullptr), _useCallback(false)
{
    std::memset(&_value, 0, sizeof(_value));
}

UniformValue::UniformValue(Uniform* uniform, GLProgram* glprogram)
    : _uniform(uniform), _glprogram(glprogram), _useCallback(false)
{
    // Zeroed because applyUniforms also uploads uniforms nobody has set: a float that was never
    // given a value is sent as 0.
    std::memset(&_value, 0, sizeof(_value));
}

UniformValue::UniformValue(const UniformValue& other)
    : _uniform(other._uniform), _glprogram(other._glprogram), _useCallback(other._useCallback)
{
    std::memcpy(&_value, &other._value, sizeof(_value));
    // The byte copy above also copied the callback pointer. Each value deletes its own callback,
    // so this one needs its own Callback object; sharing the pointer would delete it twice.
    if (_useCallback) {
        _value.callback = other._value.callback ? new Callback(*other._value.callback) : nullptr;
    }
}

UniformValue& UniformValue::operator=(const UniformValue& other)
{
    // On self-assignment freeCallback would delete the very callback about to be copied.
    if (this != &other) {
        freeCallback();
        _uniform = other._uniform;
        _glprogram = other._glprogram;
        _useCallback = other._useCallback;
        std::memcpy(&_value, &other._value, sizeof(_value));
        if (_useCallback) {
            _value.callback = other._value.callback ? new Callback(*other._value.callback) : nullptr;
        }
    }
    return *this;
}

UniformValue::~UniformValue()
{
    freeCallback();
}

// Puts the value back in plain-data mode. The typed setters call it before writing, so that apply
// stops calling the old callback and uploads the new data instead. Clearing the flag along with
// the pointer makes a second call harmless.
void UniformValue::freeCallback()
{
    if (_useCallback) {
        delete _value.callback;
        _value.callback = nullptr;
        _useCallback = false;
    }
}

void UniformValue::setInt(int value)
{
    // The type is the one the linked program reports for this uniform. On a mismatch, or with no
    // uniform at all, the setter returns before touching anything, so the earlier value or
    // callback stays in force. The other typed setters follow the same pattern.
    if (!(_uniform && _uniform->type == GL_INT)) {
        LYASSERT(false, "Wrong type: expecting GL_INT");
        return;
    }
    freeCallback();
    _value.intValue = value;
}

void UniformValue::setFloat(float value)
{
    if (!(_uniform && _uniform->type == GL_FLOAT)) {
        LYASSERT(false, "Wrong type: expecting GL_FLOAT");
        return;
    }
    freeCallback();
    _value.floatValue = value;
}

void UniformValue::setVec2(const Vec2& value)
{
    if (!(_uniform && _uniform->type == GL_FLOAT_VEC2)) {
        LYASSERT(false, "Wrong type: expecting GL_FLOAT_VEC2");
        return;
    }
    freeCallback();
    _value.v2Value[0] = value.x;
    _value.v2Value[1] = value.y;
}

void UniformValue::setVec3(const Vec3& value)
{
    if (!(_uniform && _uniform->type == GL_FLOAT_VEC3)) {
        LYASSERT(false, "Wrong type: expecting GL_FLOAT_VEC3");
        return;
    }
    freeCallback();
    _value.v3Value[0] = value.x;
    _value.v3Value[1] = value.y;
    _value.v3Value[2] = value.z;
}

void UniformValue::setVec4(const Vec4& value)
{
    if (!(_uniform && _uniform->type == GL_FLOAT_VEC4)) {
        LYASSERT(false, "Wrong type: expecting GL_FLOAT_VEC4");
        return;
    }
    freeCallback();
    _value.v4Value[0] = value.x;
    _value.v4Value[1] = value.y;
    _value.v4Value[2] = value.z;
    _value.v4Value[3] = value.w;
}

void UniformValue::setMat4(const Mat4& value)
{
    if (!(_uniform && _uniform->type == GL_FLOAT_MAT4)) {
        LYASSERT(false, "Wrong type: expecting GL_FLOAT_MAT4");
        return;
    }
    freeCallback();
    // Copies the elements in the order Mat4 stores them; apply passes them on as one matrix.
    std::memcpy(_value.matrixValue, value.m, sizeof(_value.matrixValue));
}

// Keeps the GL texture name and the unit, not a reference to any texture object, so the texture
// must still exist when apply binds it.
void UniformValue::setTexture(GLuint textureId, GLuint textureUnit)
{
    if (!(_uniform && _uniform->type == GL_SAMPLER_2D)) {
        LYASSERT(false, "Wrong type. expecting GL_SAMPLER_2D");
        return;
    }
    freeCallback();
    _value.tex.textureId = textureId;
    _value.tex.textureUnit = textureUnit;
}

// Has no type check, unlike the typed setters, so a callback can serve uniform types that apply
// has no case for. It replaces plain data until a typed setter is called again.
void UniformValue::setCallback(const Callback& callback)
{
    // Copy first: the callback given may be the one stored.
    auto* copy = new Callback(callback);
    freeCallback();
    _value.callback = copy;
    _useCallback = true;
}

// Uploads the stored value to the location held in the uniform's current record, or hands the
// upload over to the callback. The program must already be in use, since glUniform calls act on
// the current program.
void UniformValue::apply()
{
    if (!_uniform || !_glprogram) {
        return;
    }
    if (_useCallback) {
        // Two checks: the pointer may be null, and the std::function it points to may be empty, in
        // which case calling it would throw.
        if (_value.callback && *_value.callback) {
            (*_value.callback)(_glprogram, _uniform);
        }
        return;
    }

    const GLint location = _uniform->location;
    switch (_uniform->type) {
    case GL_INT:
        _glprogram->setUniformLocationWith1i(location, _value.intValue);
        break;
    case GL_FLOAT:
        _glprogram->setUniformLocationWith1f(location, _value.floatValue);
        break;
    case GL_FLOAT_VEC2:
        _glprogram->setUniformLocationWith2f(location, _value.v2Value[0], _value.v2Value[1]);
        break;
    case GL_FLOAT_VEC3:
        _glprogram->setUniformLocationWith3f(location, _value.v3Value[0], _value.v3Value[1],
                                             _value.v3Value[2]);
        break;
    case GL_FLOAT_VEC4:
        _glprogram->setUniformLocationWith4f(location, _value.v4Value[0], _value.v4Value[1],
                                             _value.v4Value[2], _value.v4Value[3]);
        break;
    case GL_FLOAT_MAT4:
        _glprogram->setUniformLocationWithMatrix4fv(location, _value.matrixValue, 1);
        break;
    case GL_SAMPLER_2D:
        // A sampler uniform holds a unit number, not a texture name. With texture 57 on unit 2,
        // the uniform receives 2 and texture 57 is bound to unit 2.
        _glprogram->setUniformLocationWith1i(location, static_cast<GLint>(_value.tex.textureUnit));
        GL::bindTexture2DN(_value.tex.textureUnit, _value.tex.textureId);
        break;
    // Reached by types without a typed setter, such as GL_FLOAT_MAT3, when no callback has been
    // set for them.
    default:
        LYASSERT(false, "Invalid UniformValue");
        break;
    }
}

// VertexAttribValue

VertexAttribValue::VertexAttribValue() : _vertexAttrib(nullptr), _enabled(false)
{
    std::memset(&_value, 0, sizeof(_value));
}

// Starts disabled: apply skips the attribute until one of the three source setters has run.
VertexAttribValue::VertexAttribValue(VertexAttrib* vertexAttrib)
    : _vertexAttrib(vertexAttrib), _enabled(false)
{
    std::memset(&_value, 0, sizeof(_value));
}

// Records the layout and the address without copying the vertex data, so memory passed here must
// stay valid until the draw that reads it. Values owned from an earlier setValues call are
// dropped.
void VertexAttribValue::setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                   GLvoid* pointer)
{
    _value.size = size;
    _value.type = type;
    _value.normalized = normalized;
    _value.stride = stride;
    _value.pointer = pointer;
    _source = Source::Pointer;
    _ownedValues.clear();
    _enabled = true;
}

void VertexAttribValue::setValues(GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                  std::vector<float> values)
{
    // Must come first: setPointer clears the owned values and marks the source as Pointer, so
    // calling it after the next two lines would undo both. The null pointer is never used, because
    // apply takes the address from the vector.
    setPointer(size, type, normalized, stride, nullptr);
    _ownedValues = std::move(values);
    _source = Source::OwnedValues;
}

void VertexAttribValue::setBufferOffset(GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                        GLintptr offset)
{
    // The offset travels in the pointer field, as glVertexAttribPointer expects when a buffer is
    // bound. The source is set afterwards because setPointer has just marked it as Pointer.
    setPointer(size, type, normalized, stride, reinterpret_cast<GLvoid*>(offset));
    _source = Source::BufferOffset;
}

void VertexAttribValue::apply()
{
    if (!_enabled || !_vertexAttrib) {
        return;
    }
    // Copies of a value hold copies of its values: the pointer is taken from this one.
    const GLvoid* pointer = _value.pointer;
    if (_source == Source::OwnedValues) {
        pointer = _ownedValues.data();
    } else if (_source == Source::BufferOffset) {
        // With no array buffer bound, GL would take the offset for a client memory address, so an
        // offset of 12 would mean reading from address 12. The attribute is left as it was
        // instead.
        GLint bound = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
        if (bound == 0) {
            return;
        }
    }
    glVertexAttribPointer(_vertexAttrib->index, _value.size, _value.type, _value.normalized, _value.stride,
                          pointer);
}

// GLProgramState

GLProgramState* GLProgramState::create(GLProgram* glprogram)
{
    // A new state starts with one reference. On success autorelease takes charge of it, so a
    // caller that wants to keep the state must retain it; on failure it is released here.
    auto* state = new (std::nothrow) GLProgramState();
    if (state && state->init(glprogram)) {
        state->autorelease();
        return state;
    }
    LY_SAFE_RELEASE(state);
    return nullptr;
}

GLProgramState* GLProgramState::getOrCreateWithGLProgram(GLProgram* glprogram)
{
    return GLProgramStateCache::getInstance()->getGLProgramState(glprogram);
}

GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& glProgramName)
{
    // Looks the program up among those already in the cache and never builds one, so an unknown
    // name yields null.
    GLProgram* glProgram = GLProgramCache::getInstance()->getGLProgram(glProgramName);
    if (!glProgram) {
        return nullptr;
    }
    return getOrCreateWithGLProgram(glProgram);
}

// Starts dirty so that the first applyGLProgram resolves the records and computes the attribute
// flags before anything is drawn.
GLProgramState::GLProgramState()
    : _uniformAttributeValueDirty(true), _textureUnitIndex(kFirstUserTextureUnit), _vertexAttribsFlags(0),
      _glprogram(nullptr)
{
}

GLProgramState::~GLProgramState()
{
    LY_SAFE_RELEASE(_glprogram);
}

// Takes a reference on the program and creates one empty value per vertex attribute and per user
// uniform. A uniform "u_time" at location 5 gives _uniforms[5] and _uniformsByName["u_time"] = 5.
// Names or locations not entered here are not found by the setters later.
bool GLProgramState::init(GLProgram* glprogram)
{
    LYASSERT(glprogram, "invalid shader");
    if (!glprogram) {
        return false;
    }

    // Retained before the old program is released: if both are the same object and this state
    // holds the last reference, releasing first would destroy it.
    glprogram->retain();
    if (_glprogram) {
        resetGLProgram();
    }
    _glprogram = glprogram;

    for (const auto& entry : _glprogram->getVertexAttribs()) {
        _attributes[entry.first] = VertexAttribValue(_glprogram->getVertexAttrib(entry.first));
    }
    for (const auto& entry : _glprogram->getUserUniforms()) {
        Uniform* uniform = _glprogram->getUniform(entry.first);
        _uniforms[uniform->location] = UniformValue(uniform, _glprogram);
        _uniformsByName[uniform->name] = uniform->location;
    }
    return true;
}

// Leaves the state without a program, so init must assign one straight afterwards. Texture unit
// numbering starts over as well, because the sampler names it was tied to are gone.
void GLProgramState::resetGLProgram()
{
    LY_SAFE_RELEASE(_glprogram);
    _glprogram = nullptr;
    _uniforms.clear();
    _attributes.clear();
    // Nothing of the old program may resolve or stay enabled for the new one.
    _uniformsByName.clear();
    _boundTextureUnits.clear();
    _vertexAttribsFlags = 0;
    _textureUnitIndex = kFirstUserTextureUnit;
}

void GLProgramState::setGLProgram(GLProgram* glprogram)
{
    LYASSERT(glprogram, "invalid GLProgram");
    // Setting the current program again changes nothing and keeps the stored values; going on to
    // init would wipe them.
    if (!glprogram || _glprogram == glprogram) {
        return;
    }
    init(glprogram);
}

// Fetches the records again by name, because a program rebuilt in place may have new records with
// other locations and indices. Stored values survive; only the pointers to the records change. The
// keys of _uniforms stay as init made them, while apply uploads to the location in the fresh
// record.
void GLProgramState::updateUniformsAndAttributes()
{
    // Re-point by name: the state keeps its own copy of every name, so this never reads a
    // record the program may have dropped.
    for (const auto& entry : _uniformsByName) {
        auto it = _uniforms.find(entry.second);
        if (it != _uniforms.end()) {
            it->second._uniform = _glprogram->getUniform(entry.first);
            it->second._glprogram = _glprogram;
        }
    }

    // Rebuilt from nothing because indices may have moved: an attribute going from index 2 to 4
    // must change its bit from 4 to 16, and the old bit must not linger. Attributes without a
    // source get no bit. The bound on the index matters since shifting a 32-bit value by 32 or
    // more is undefined.
    _vertexAttribsFlags = 0;
    for (auto& entry : _attributes) {
        VertexAttribValue& value = entry.second;
        value._vertexAttrib = _glprogram->getVertexAttrib(entry.first);
        if (value._enabled && value._vertexAttrib && value._vertexAttrib->index < kMaxFlaggedAttributes) {
            _vertexAttribsFlags |= 1u << value._vertexAttrib->index;
        }
    }

    _uniformAttributeValueDirty = false;
}

// The full sequence for one draw. applyGLProgram goes first, as the other two use the records it
// refreshes and the program it puts in use.
void GLProgramState::apply(const Mat4& modelView)
{
    applyGLProgram(modelView);
    applyAttributes(true);
    applyUniforms();
}

void GLProgramState::applyGLProgram(const Mat4& modelView)
{
    LYASSERT(_glprogram, "invalid glprogram");
    if (!_glprogram) {
        return;
    }
    if (_uniformAttributeValueDirty) {
        updateUniformsAndAttributes();
    }
    _glprogram->use();
    _glprogram->setUniformsForBuiltins(modelView);
}

// With no flagged attribute it leaves GL's vertex setup alone, so arrays configured elsewhere stay
// in effect. Passing false still sets the pointers but leaves enabling the arrays to the caller.
void GLProgramState::applyAttributes(bool applyAttribFlags)
{
    if (_vertexAttribsFlags == 0) {
        return;
    }
    if (applyAttribFlags) {
        GL::enableVertexAttribs(_vertexAttribsFlags);
    }
    for (auto& entry : _attributes) {
        entry.second.apply();
    }
}

// Sends the whole set on each call, including values that have not changed, and runs the
// callbacks. The order across uniforms follows the map, so a callback must not count on another
// uniform having been uploaded.
void GLProgramState::applyUniforms()
{
    for (auto& entry : _uniforms) {
        entry.second.apply();
    }
}

// The result points into the state's own map. It becomes invalid once the state moves to another
// program, so it should not be held across setGLProgram.
UniformValue* GLProgramState::getUniformValue(GLint uniformLocation)
{
    auto it = _uniforms.find(uniformLocation);
    return it == _uniforms.end() ? nullptr : &it->second;
}

UniformValue* GLProgramState::getUniformValue(const std::string& uniformName)
{
    auto it = _uniformsByName.find(uniformName);
    if (it == _uniformsByName.end()) {
        return nullptr;
    }
    return getUniformValue(it->second);
}

// Only looks up. Giving the returned value a source enables it but does not touch the state's
// attribute flags; setVertexAttribPointer and its siblings do both.
VertexAttribValue* GLProgramState::getVertexAttribValue(const std::string& attributeName)
{
    auto it = _attributes.find(attributeName);
    return it == _attributes.end() ? nullptr : &it->second;
}

// Finds the attribute and marks its array for enabling, on the understanding that the caller sets
// a source right after. Index 3 adds 1u << 3 = 8, so a state with index 0 already flagged goes
// from 1 to 9. An unknown name returns null and changes no flag.
VertexAttribValue* GLProgramState::flaggedVertexAttrib(const std::string& name)
{
    VertexAttribValue* value = getVertexAttribValue(name);
    if (!value || !value->_vertexAttrib) {
        return nullptr;
    }
    if (value->_vertexAttrib->index < kMaxFlaggedAttributes) {
        _vertexAttribsFlags |= 1u << value->_vertexAttrib->index;
    }
    return value;
}

void GLProgramState::setVertexAttribPointer(const std::string& name, GLint size, GLenum type,
                                            GLboolean normalized, GLsizei stride, GLvoid* pointer)
{
    if (VertexAttribValue* value = flaggedVertexAttrib(name)) {
        value->setPointer(size, type, normalized, stride, pointer);
    }
}

// Takes the vector by value and moves it on, so the state owns the data and the caller's memory
// need not outlive the call.
void GLProgramState::setVertexAttribValues(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                           GLsizei stride, std::vector<float> values)
{
    if (VertexAttribValue* value = flaggedVertexAttrib(name)) {
        value->setValues(size, type, normalized, stride, std::move(values));
    }
}

// The offset is in bytes from the start of whichever array buffer is bound when the attributes are
// applied, not when this is called.
void GLProgramState::setVertexAttribOffset(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                           GLsizei stride, GLintptr offset)
{
    if (VertexAttribValue* value = flaggedVertexAttrib(name)) {
        value->setBufferOffset(size, type, normalized, stride, offset);
    }
}

// Setters by name

void GLProgramState::setUniformInt(const std::string& uniformName, int value)
{
    // A name the state holds no uniform for is ignored without an assertion, so callers can set
    // optional uniforms without asking first. The other setters by name behave alike.
    if (UniformValue* v = getUniformValue(uniformName)) {
        v->setInt(value);
    }
}

void GLProgramState::setUniformFloat(const std::string& uniformName, float value)
{
    if (UniformValue* v = getUniformValue(uniformName)) {
        v->setFloat(value);
    }
}

void GLProgramState::setUniformVec2(const std::string& uniformName, const Vec2& value)
{
    if (UniformValue* v = getUniformValue(uniformName)) {
        v->setVec2(value);
    }
}

void GLProgramState::setUniformVec3(const std::string& uniformName, const Vec3& value)
{
    if (UniformValue* v = getUniformValue(uniformName)) {
        v->setVec3(value);
    }
}

void GLProgramState::setUniformVec4(const std::string& uniformName, const Vec4& value)
{
    if (UniformValue* v = getUniformValue(uniformName)) {
        v->setVec4(value);
    }
}

void GLProgramState::setUniformMat4(const std::string& uniformName, const Mat4& value)
{
    if (UniformValue* v = getUniformValue(uniformName)) {
        v->setMat4(value);
    }
}

// The callback is copied and runs at each applyUniforms, so whatever it captures must live as long
// as it stays set.
void GLProgramState::setUniformCallback(const std::string& uniformName,
                                        const std::function<void(GLProgram*, Uniform*)>& callback)
{
    if (UniformValue* v = getUniformValue(uniformName)) {
        v->setCallback(callback);
    }
}

// Gives each sampler name a unit of its own and returns the same one from then on. The first
// sampler gets unit 1, the second 2, and setting the first again still yields 1, so changing a
// texture does not use up units.
GLuint GLProgramState::textureUnitFor(const std::string& samplerName)
{
    auto it = _boundTextureUnits.find(samplerName);
    if (it != _boundTextureUnits.end()) {
        return static_cast<GLuint>(it->second);
    }
    const int unit = _textureUnitIndex++;
    _boundTextureUnits[samplerName] = unit;
    return static_cast<GLuint>(unit);
}

void GLProgramState::setUniformTexture(const std::string& uniformName, GLuint textureId)
{
    UniformValue* v = getUniformValue(uniformName);
    // Checked before asking for a unit, so an unknown name does not consume one.
    if (!v) {
        return;
    }
    v->setTexture(textureId, textureUnitFor(uniformName));
}

// Setters by location

void GLProgramState::setUniformInt(GLint uniformLocation, int value)
{
    // The location must be one recorded by init; others are ignored, as in the setters by location
    // that follow.
    if (UniformValue* v = getUniformValue(uniformLocation)) {
        v->setInt(value);
    }
}

void GLProgramState::setUniformFloat(GLint uniformLocation, float value)
{
    if (UniformValue* v = getUniformValue(uniformLocation)) {
        v->setFloat(value);
    }
}

void GLProgramState::setUniformVec2(GLint uniformLocation, const Vec2& value)
{
    if (UniformValue* v = getUniformValue(uniformLocation)) {
        v->setVec2(value);
    }
}

void GLProgramState::setUniformVec3(GLint uniformLocation, const Vec3& value)
{
    if (UniformValue* v = getUniformValue(uniformLocation)) {
        v->setVec3(value);
    }
}

void GLProgramState::setUniformVec4(GLint uniformLocation, const Vec4& value)
{
    if (UniformValue* v = getUniformValue(uniformLocation)) {
        v->setVec4(value);
    }
}

void GLProgramState::setUniformMat4(GLint uniformLocation, const Mat4& value)
{
    if (UniformValue* v = getUniformValue(uniformLocation)) {
        v->setMat4(value);
    }
}

void GLProgramState::setUniformCallback(GLint uniformLocation,
                                        const std::function<void(GLProgram*, Uniform*)>& callback)
{
    if (UniformValue* v = getUniformValue(uniformLocation)) {
        v->setCallback(callback);
    }
}

void GLProgramState::setUniformTexture(GLint uniformLocation, GLuint textureId)
{
    UniformValue* v = getUniformValue(uniformLocation);
    if (!v || !v->getUniform()) {
        return;
    }
    // Units are handed out by name, so setting a sampler by location and later by name reaches the
    // same unit. The check above covers a value whose record is null, which has no name to use.
    v->setTexture(textureId, textureUnitFor(v->getUniform()->name));
}

void GLProgramState::setUniformTexture(const std::string& uniformName, Texture2D* texture)
{
    LYASSERT(texture, "Invalid texture");
    if (!texture) {
        return;
    }
    // Only the GL name is passed on and the Texture2D is not retained here, so the caller has to
    // keep it alive for as long as the state is drawn with it.
    setUniformTexture(uniformName, texture->getName());
}

void GLProgramState::setUniformTexture(GLint uniformLocation, Texture2D* texture)
{
    LYASSERT(texture, "Invalid texture");
    if (!texture) {
        return;
    }
    setUniformTexture(uniformLocation, texture->getName());
}

} // namespace lyra
