/*
 * Turns quad counts into byte sizes, index lists and attribute offsets, and uploads the arrays to
 * GL buffers. The index array has to be filled before either set-up function uploads it; the two
 * differ in whether a vertex-array object records the bindings. The orphaning write replaces
 * vertex data only, so the indices stay as uploaded. Nothing is remembered between calls except in
 * GL's own bindings.
 */
#include "renderer/QuadLayout.h"

#include "renderer/GLExtensions.h"
#include "renderer/GLStateCache.h"

#include <GLES2/gl2ext.h>

#include <cstring>

namespace lyra {

namespace {

GLsizeiptr vertexBytes(int quadCount)
{
    return static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(quadCount));
}

GLsizeiptr indexBytes(int quadCount)
{
    return static_cast<GLsizeiptr>(kIndicesPerQuad * sizeof(GLushort) * static_cast<size_t>(quadCount));
}

} // namespace

void setQuadAttribPointers(size_t firstQuad)
{
    constexpr GLsizei stride = sizeof(V3F_C4B_T2F);
    const size_t base = firstQuad * sizeof(V3F_C4B_T2F_Quad);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(base + offsetof(V3F_C4B_T2F, vertices)));
    // Normalised, so a colour byte of 255 reaches the shader as 1.0.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const GLvoid*>(base + offsetof(V3F_C4B_T2F, colors)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(base + offsetof(V3F_C4B_T2F, texCoords)));
}

void fillQuadIndices(GLushort* indices, int quadCount)
{
    for (int i = 0; i < quadCount; ++i) {
        // Quad 16,383 starts at vertex 65,532; quad 16,385 would start at 65,540, which the cast
        // wraps to 4.
        const auto first = static_cast<GLushort>(i * 4);
        GLushort* index = &indices[i * kIndicesPerQuad];
        index[0] = static_cast<GLushort>(first + 0);
        index[1] = static_cast<GLushort>(first + 1);
        index[2] = static_cast<GLushort>(first + 2);
        // Crosses the shared edge from 2 to 1, the reverse of the first triangle, so both wind the
        // same way.
        index[3] = static_cast<GLushort>(first + 3);
        index[4] = static_cast<GLushort>(first + 2);
        index[5] = static_cast<GLushort>(first + 1);
    }
}

void recordQuadBuffersInVAO(GLuint vao, const GLuint buffers[2], const V3F_C4B_T2F_Quad* quads,
                            const GLushort* indices, int quadCount)
{
    GL::bindVAO(vao);

    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, vertexBytes(quadCount), quads, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    // Each pointer call captures the array buffer bound at that moment, so buffers[0] must still
    // be bound here.
    setQuadAttribPointers();

    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes(quadCount), indices, GL_STATIC_DRAW);

    // The element binding is part of the vertex-array object's state: unbinding the index buffer
    // before this line would erase it from the object.
    GL::bindVAO(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void fillQuadBuffers(const GLuint buffers[2], const V3F_C4B_T2F_Quad* quads, const GLushort* indices,
                     int quadCount)
{
    GL::bindVAO(0);

    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, vertexBytes(quadCount), quads, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes(quadCount), indices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void orphanAndWriteQuads(size_t storageBytes, const V3F_C4B_T2F_Quad* quads, size_t bytes)
{
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(storageBytes), nullptr, GL_DYNAMIC_DRAW);
    // A null map falls back to glBufferSubData; on either path bytes must not exceed storageBytes.
    if (void* mapped = glext::mapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES)) {
        std::memcpy(mapped, quads, bytes);
        glext::unmapBuffer(GL_ARRAY_BUFFER);
    } else {
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), quads);
    }
}

} // namespace lyra
