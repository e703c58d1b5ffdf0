// How a quad of V3F_C4B_T2F corners is laid out in GL buffers, shared by the renderer's
// batching buffers and by texture atlases so that both draw quads the same way: the vertex
// attributes of a corner and the six 16-bit indices of a quad's two triangles. Callers own
// the buffers; these functions only fill or describe them. Main (GL) thread only.
#pragma once

#include <GLES2/gl2.h>

namespace lyra {

constexpr int kIndicesPerQuad = 6;

// Points attributes 0, 1 and 2 (position, colour, texture coordinates) of the bound array
// buffer at the fields of V3F_C4B_T2F.
void setQuadAttribPointers();

// Writes the triangles (0, 1, 2) and (3, 2, 1) of each of the first quadCount quads into
// indices, which must hold quadCount * kIndicesPerQuad entries. Vertex numbers are 16-bit:
// quads past 16,383 wrap, as the index type allows no more.
void fillQuadIndices(GLushort* indices, int quadCount);

} // namespace lyra
