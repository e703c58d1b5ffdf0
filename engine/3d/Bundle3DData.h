// Plain records that the 3D bundle reader fills and meshes are built from.
//
// MeshVertexAttrib describes one attribute of an interleaved vertex; a mesh keeps them in
// the order they appear in a vertex. Its field names are also the keys of its script table.
#pragma once

#include <GLES2/gl2.h>

namespace lyra {

struct MeshVertexAttrib
{
    // Number of components (floats).
    GLint size = 0;
    // Component type; bundles always give GL_FLOAT.
    GLenum type = 0;
    // Attribute slot: 0 position, 1 colour, 2 texture coordinates, 3 normal, 4 blend
    // weights, 5 blend indices.
    int vertexAttrib = 0;
    // size × 4, whatever the type.
    int attribSizeBytes = 0;
};

} // namespace lyra
