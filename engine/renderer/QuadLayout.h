// How a quad of V3F_C4B_T2F corners is laid out in GL buffers, shared by the renderer's
// batching buffers and by texture atlases so that both draw quads the same way: the vertex
// attributes of a corner, the six 16-bit indices of a quad's two triangles, and the filling
// of a vertex buffer and an index buffer with them. Callers own the arrays and the GL
// objects; these functions only fill or describe them. Main (GL) thread only.
#pragma once

#include "base/Types.h"

#include <GLES2/gl2.h>

#include <cstddef>

namespace lyra {

constexpr int kIndicesPerQuad = 6;

// The quads 16-bit vertex numbers reach from one base vertex.
constexpr int kQuadsPerIndexRange = 65536 / 4;

// Points attributes 0, 1 and 2 (position, colour, texture coordinates) of the bound array
// buffer at the fields of V3F_C4B_T2F, starting firstQuad quads into the buffer.
void setQuadAttribPointers(size_t firstQuad = 0);

// Writes the triangles (0, 1, 2) and (3, 2, 1) of each of the first quadCount quads into
// indices, which must hold quadCount * kIndicesPerQuad entries. Vertex numbers are 16-bit:
// quads past 16,383 wrap, so that the indices of quad i address it from the base vertex of
// its range of kQuadsPerIndexRange quads.
void fillQuadIndices(GLushort* indices, int quadCount);

// Records in the vertex-array object the vertex buffer buffers[0] (quadCount quads, dynamic),
// the three attribute arrays over it and the index buffer buffers[1] (static), then leaves
// VAO 0 and no buffer bound.
void recordQuadBuffersInVAO(GLuint vao, const GLuint buffers[2], const V3F_C4B_T2F_Quad* quads,
                            const GLushort* indices, int quadCount);
// The same two buffers filled without a vertex-array object (none stays bound, so the
// element binding of a bound one is left alone).
void fillQuadBuffers(const GLuint buffers[2], const V3F_C4B_T2F_Quad* quads, const GLushort* indices,
                     int quadCount);

// Gives the bound array buffer fresh storage of storageBytes (so the driver need not wait
// for draws still reading the old one) and writes the first bytes of quads into it, through
// a write-only map where the driver offers one.
void orphanAndWriteQuads(size_t storageBytes, const V3F_C4B_T2F_Quad* quads, size_t bytes);

} // namespace lyra
