#include "renderer/QuadLayout.h"

#include "base/Types.h"

#include <cstddef>

namespace lyra {

void setQuadAttribPointers()
{
    constexpr GLsizei stride = sizeof(V3F_C4B_T2F);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(offsetof(V3F_C4B_T2F, vertices)));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const GLvoid*>(offsetof(V3F_C4B_T2F, colors)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(offsetof(V3F_C4B_T2F, texCoords)));
}

void fillQuadIndices(GLushort* indices, int quadCount)
{
    for (int i = 0; i < quadCount; ++i) {
        const auto first = static_cast<GLushort>(i * 4);
        GLushort* index = &indices[i * kIndicesPerQuad];
        index[0] = static_cast<GLushort>(first + 0);
        index[1] = static_cast<GLushort>(first + 1);
        index[2] = static_cast<GLushort>(first + 2);
        index[3] = static_cast<GLushort>(first + 3);
        index[4] = static_cast<GLushort>(first + 2);
        index[5] = static_cast<GLushort>(first + 1);
    }
}

} // namespace lyra
