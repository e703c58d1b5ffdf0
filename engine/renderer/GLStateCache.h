// The GL state cache: the current program, blend function, bound textures per unit,
// vertex-array object and enabled vertex attributes, remembered so that calls which would
// change nothing are skipped. Every draw path of the engine goes through it, so a repeated
// bind costs one comparison instead of a driver call.
//
// Code that changes these states with direct GL calls must go through the cache afterwards
// or invalidate it, or later cached calls will be skipped wrongly. Process-wide, main (GL)
// thread only; nothing here locks.
#pragma once

#include <cstdint>

namespace lyra {
namespace GL {

// Texture units the cache follows: 0 to 15.
constexpr int kMaxActiveTexture = 16;

// Vertex attribute flags (bit i = attribute array i), matching the attribute slots of
// GLProgram.
enum
{
    VERTEX_ATTRIB_FLAG_NONE = 0,
    VERTEX_ATTRIB_FLAG_POSITION = 1 << 0,
    VERTEX_ATTRIB_FLAG_COLOR = 1 << 1,
    VERTEX_ATTRIB_FLAG_TEX_COORD = 1 << 2,
    VERTEX_ATTRIB_FLAG_NORMAL = 1 << 3,
    VERTEX_ATTRIB_FLAG_BLEND_WEIGHT = 1 << 4,
    VERTEX_ATTRIB_FLAG_BLEND_INDEX = 1 << 5,
    VERTEX_ATTRIB_FLAG_POS_COLOR_TEX =
        VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_COLOR | VERTEX_ATTRIB_FLAG_TEX_COORD,
};

// Forgets everything (and resets the director's matrix stacks when a director exists), so
// that the next call of each kind reaches GL. The cached active texture unit is kept.
void invalidateStateCache();
// The cache describes one context's state: called where a frame starts drawing (and where the
// director takes a view), it forgets what it knows when another context is current since it
// last followed one, and puts that context's vertex array and attribute arrays where the cache
// then says they are.
void followCurrentContext();

// glUseProgram only when the program differs from the current one.
void useProgram(unsigned int program);
// Always deletes; forgets the program first when it is the current one.
void deleteProgram(unsigned int program);

// Changes blending only when either factor differs from the cached pair.
void blendFunc(unsigned int sfactor, unsigned int dfactor);
// Uncached: GL_ONE with GL_ZERO turns blending off; any other pair turns it on with those
// factors.
void SetBlending(unsigned int sfactor, unsigned int dfactor);

// Binds on unit 0.
void bindTexture2D(unsigned int textureId);
// Switches the active unit and binds only when the unit does not hold the name already. A
// unit above 15 is reported ("textureUnit is too big") and binds nothing.
void bindTexture2DN(unsigned int textureUnit, unsigned int textureId);
// Forgets the name on every unit caching it, then deletes the texture.
void deleteTexture(unsigned int textureId);

// Only when shareable VAOs are supported (Configuration) and the name differs from the
// bound one; otherwise nothing.
void bindVAO(unsigned int vaoId);
// Unbinds any VAO, then enables or disables exactly the attribute arrays 0 to 15 whose bit
// changed.
void enableVertexAttribs(uint32_t flags);

// Kept for callers of the old matrix interface: the projection is read per draw, so there
// is nothing to mark.
void setProjectionMatrixDirty();

} // namespace GL
} // namespace lyra
