#include "renderer/QuadCommand.h"

#include "base/Macros.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"

#include <xxhash.h>

#include <cstdint>

namespace lyra {

QuadCommand::QuadCommand()
    : _materialID(0), _textureID(0), _glProgramState(nullptr), _blendType(BlendFunc::DISABLE),
      _quads(nullptr), _quadsCount(0)
{
    _type = Type::QUAD_COMMAND;
}

QuadCommand::~QuadCommand() = default;

void QuadCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState,
                       const BlendFunc& blendType, V3F_C4B_T2F_Quad* quads, int quadCount, const Mat4& mv)
{
    // An invariant of the engine's own calls (no script passes this value): reported only.
    LYASSERT(glProgramState, "Invalid GLProgramState");
    _globalOrder = globalOrder;
    _quads = quads;
    _mv = mv;

    if (!glProgramState) {
        // Nothing to draw with: the command stays in the queue but adds no quads, and the
        // next init with a state computes a fresh material.
        _quadsCount = 0;
        _glProgramState = nullptr;
        _textureID = textureID;
        _blendType = blendType;
        _materialID = 0;
        return;
    }
    // The batch buffer carries only position, colour and texture coordinates.
    // An invariant of the engine's own calls (no script passes this value): reported only.
    LYASSERT(glProgramState->getVertexAttribsFlags() == 0,
             "No custom attributes are supported in QuadCommand");

    _quadsCount = quadCount > 0 ? quadCount : 0;

    // Commands are re-initialised every frame; hashing only on a change keeps that cheap.
    if (_textureID != textureID || _blendType.src != blendType.src || _blendType.dst != blendType.dst ||
        _glProgramState != glProgramState) {
        _textureID = textureID;
        _blendType = blendType;
        _glProgramState = glProgramState;
        generateMaterialID();
    }
}

void QuadCommand::generateMaterialID()
{
    // User uniforms may differ between commands that share everything hashed below, so
    // such commands are never merged.
    if (!_glProgramState || _glProgramState->getUniformCount() > 0) {
        _materialID = 0;
        return;
    }
    GLProgram* program = _glProgramState->getGLProgram();
    const uint32_t words[4] = {
        program ? static_cast<uint32_t>(program->getProgram()) : 0u,
        static_cast<uint32_t>(_textureID),
        _blendType.src,
        _blendType.dst,
    };
    _materialID = XXH32(words, sizeof(words), 0);
}

void QuadCommand::useMaterial() const
{
    if (!_glProgramState) {
        return;
    }
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    // The program and its uniforms only: the renderer has set the batch buffer's vertex
    // layout already, and custom attribute arrays (refused at init) would undo it.
    _glProgramState->applyGLProgram(_mv);
    _glProgramState->applyUniforms();
}

void QuadCommand::useMaterial(GLProgram* program) const
{
    if (!_glProgramState || !program) {
        useMaterial();
        return;
    }
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    program->use();
    program->setUniformsForBuiltins(_mv);
}

} // namespace lyra
