/*
 * Draws one indexed mesh. init stores the inputs; preBatchDraw then sets render state, texture,
 * blending and buffers, batchDraw uploads the uniforms and issues the draw call, and postBatchDraw
 * undoes the buffer bindings, in that order. Where vertex array objects are supported, one is
 * built on the first draw and reused while its context, buffers, program state and attribute flags
 * stay the same. Without a program state the three draw steps do nothing.
 */
#include "renderer/MeshCommand.h"

#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "renderer/GLExtensions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"

#include <xxhash.h>

#include <cstdint>

namespace lyra {

namespace {

// The identity of an object as the 32-bit word the material hash takes.
uint32_t identityWord(const void* object)
{
    // On a 64-bit platform this keeps only the low 32 bits of the address.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
}

} // namespace

MeshCommand::MeshCommand()
    : _textureID(0), _glProgramState(nullptr), _blendType(BlendFunc::DISABLE),
      _displayColor(1.0f, 1.0f, 1.0f, 1.0f), _matrixPalette(nullptr), _matrixPaletteSize(0), _materialID(0),
      _vao(0), _vertexBuffer(0), _indexBuffer(0), _primitive(0), _indexFormat(0), _indexCount(0),
      _cullFaceEnabled(false), _depthTestEnabled(false)
{
    _type = Type::MESH_COMMAND;
}

MeshCommand::~MeshCommand()
{
    releaseVAO();
}

void MeshCommand::init(float globalZOrder, GLuint textureID, GLProgramState* glProgramState,
                       const BlendFunc& blendType, GLuint vertexBuffer, GLuint indexBuffer, GLenum primitive,
                       GLenum type, GLsizei indexCount, const Mat4& mv)
{
    // An invariant of the engine's own calls (no script passes this value): reported only.
    LYASSERT(glProgramState, "GLProgramState cannot be nill");
    _globalOrder = globalZOrder;
    _textureID = textureID;
    // Stored without a retain: the caller has to keep the state alive until the command has drawn.
    _glProgramState = glProgramState;
    _blendType = blendType;
    _vertexBuffer = vertexBuffer;
    _indexBuffer = indexBuffer;
    _primitive = primitive;
    _indexFormat = type;
    _indexCount = indexCount;
    _mv = mv;
}

void MeshCommand::genMaterialID(GLuint texID, void* glProgramState, void* mesh, const BlendFunc& blend)
{
    // Seven 32-bit words without padding, 28 bytes in all, so equal inputs give equal ids; the
    // third and fifth words are constant.
    const uint32_t words[7] = {
        static_cast<uint32_t>(texID),
        identityWord(glProgramState),
        0u,
        identityWord(mesh),
        0u,
        blend.src,
        blend.dst,
    };
    _materialID = XXH32(words, sizeof(words), 0);
}

void MeshCommand::applyRenderState()
{
    if (_cullFaceEnabled) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    }
    if (_depthTestEnabled) {
        glEnable(GL_DEPTH_TEST);
    }
}

void MeshCommand::restoreRenderState()
{
    // The flags must still be what applyRenderState saw, or a state it enabled would stay on for
    // later draws.
    if (_cullFaceEnabled) {
        glDisable(GL_CULL_FACE);
    }
    if (_depthTestEnabled) {
        glDisable(GL_DEPTH_TEST);
    }
}

void MeshCommand::buildVAO()
{
    releaseVAO();
    if (!_glProgramState) {
        return;
    }
    glext::genVertexArrays(1, &_vao);
    GL::bindVAO(_vao);
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    const uint32_t flags = _glProgramState->getVertexAttribsFlags();
    // Flags of 5, for example, enable arrays 0 and 2. GL is called directly because
    // GL::enableVertexAttribs would first unbind the vertex array being filled.
    for (GLuint i = 0; i < 32; ++i) {
        if (flags & (1u << i)) {
            glEnableVertexAttribArray(i);
        }
    }
    // The VAO records the pointers; the state cache's view of enabled arrays is unaffected.
    _glProgramState->applyAttributes(false);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    GL::bindVAO(0);
    _vaoContext.take();
    _vaoVertexBuffer = _vertexBuffer;
    _vaoIndexBuffer = _indexBuffer;
    _vaoProgramState = _glProgramState;
    _vaoAttribsFlags = flags;
    // Cleared only after the vertex array is unbound: the element buffer binding belongs to the
    // object, which would otherwise lose its indices.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void MeshCommand::releaseVAO()
{
    // In another context the same number names another vertex array (or none): forgotten.
    if (_vao && _vaoContext.isCurrent()) {
        glext::deleteVertexArrays(1, &_vao);
        // Brings the cached name back to 0. If it kept the deleted one, a new object given the
        // same number would be taken as already bound.
        GL::bindVAO(0);
    }
    _vao = 0;
}

void MeshCommand::preBatchDraw()
{
    if (!_glProgramState) {
        return;
    }
    applyRenderState();
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);

    Configuration* configuration = Configuration::getInstance();
    // The object records the buffers and the layout it was built with: a command whose mesh
    // changed (a sprite switched to another model) would draw the old buffers through it.
    if (_vao != 0 && (!_vaoContext.isCurrent() || _vaoVertexBuffer != _vertexBuffer || _vaoIndexBuffer != _indexBuffer ||
                      _vaoProgramState != _glProgramState ||
                      _vaoAttribsFlags != _glProgramState->getVertexAttribsFlags())) {
        releaseVAO();
    }
    if (configuration->supportsShareableVAO() && _vao == 0) {
        buildVAO();
    }
    if (_vao) {
        GL::bindVAO(_vao);
    } else {
        // Bound before the attributes are applied, since glVertexAttribPointer records the buffer
        // bound at that moment.
        glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
        _glProgramState->applyAttributes(true);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    }
}

void MeshCommand::batchDraw()
{
    if (!_glProgramState) {
        return;
    }
    _glProgramState->setUniformVec4("u_color", _displayColor);

    if (_matrixPaletteSize != 0 && _matrixPalette) {
        const Vec4* palette = _matrixPalette;
        const GLsizei paletteSize = _matrixPaletteSize;
        // The callback captures the pointer and the size, not the vectors, so the palette has to
        // stay valid for as long as the callback can run.
        _glProgramState->setUniformCallback(
            "u_matrixPalette", [palette, paletteSize](GLProgram*, Uniform* uniform) {
                glUniform4fv(uniform->location, paletteSize, reinterpret_cast<const GLfloat*>(palette));
            });
    }

    // The program has to be current before the uniforms go up, because glUniform calls write to
    // the program in use.
    _glProgramState->applyGLProgram(_mv);
    _glProgramState->applyUniforms();

    // The null pointer means offset 0 in the element buffer that preBatchDraw bound, directly or
    // through the vertex array.
    glDrawElements(_primitive, _indexCount, _indexFormat, nullptr);

    if (Director* director = Director::peekInstance()) {
        if (Renderer* renderer = director->getRenderer()) {
            renderer->addDrawnBatches(1);
            // Counts indices, so shared vertices count repeatedly: a quad of 4 vertices and 6
            // indices adds 6.
            renderer->addDrawnVertices(_indexCount);
        }
    }
}

void MeshCommand::postBatchDraw()
{
    if (!_glProgramState) {
        return;
    }
    restoreRenderState();
    if (_vao) {
        GL::bindVAO(0);
    } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
}

} // namespace lyra
