// The drawable geometry of a 3D sprite: one interleaved vertex array and one 16-bit triangle
// list, kept on the CPU in a RenderMeshData and uploaded into two GL buffers.
//
// Meshes are built from separate position, normal and texture-coordinate lists (OBJ models)
// or from an interleaved array with its attribute list (bundles). MeshCache shares one mesh
// among all sprites of a model; it holds a reference to each mesh for the whole run. All of
// it runs on the main thread, where the GL context lives.
#pragma once

#include "3d/Bundle3DData.h"
#include "base/Ref.h"
#include "renderer/GLExtensions.h"

#include <GLES2/gl2.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace lyra {

class RenderMeshData
{
public:
    // From separate lists: false when there are fewer than 3 position floats, or normals or
    // texture coordinates are given but not for every vertex.
    bool init(const std::vector<float>& positions, const std::vector<float>& normals,
              const std::vector<float>& texs, const std::vector<unsigned short>& indices);
    // From an interleaved array; always true. vertexFloatCount is not used.
    bool init(const std::vector<float>& vertices, int vertexFloatCount, const std::vector<unsigned short>& indices,
              const std::vector<MeshVertexAttrib>& attribs);

    bool hasVertexAttrib(int attrib) const;
    // The sum of the attributes' size × 4 ("use float" for another type, still 4 bytes).
    int calVertexSizeBytes() const;

    int _vertexsizeBytes = 0;
    // Set only by the list-based init.
    ssize_t _vertexNum = 0;
    std::vector<float> _vertexs;
    std::vector<unsigned short> _indices;
    std::vector<MeshVertexAttrib> _vertexAttribs;
};

class Mesh : public Ref
{
public:
    // Autoreleased; null when the lists are inconsistent.
    static Mesh* create(const std::vector<float>& positions, const std::vector<float>& normals,
                        const std::vector<float>& texs, const std::vector<unsigned short>& indices);
    // Autoreleased; never null.
    static Mesh* create(const std::vector<float>& vertices, int vertexFloatCount,
                        const std::vector<unsigned short>& indices, const std::vector<MeshVertexAttrib>& attribs);

    GLuint getVertexBuffer() const { return _vertexBuffer; }
    GLuint getIndexBuffer() const { return _indexBuffer; }
    GLenum getPrimitiveType() const { return _primitiveType; }
    GLenum getIndexFormat() const { return _indexFormat; }
    ssize_t getIndexCount() const { return _indexCount; }
    int getVertexSizeInBytes() const { return _renderdata._vertexsizeBytes; }
    ssize_t getMeshVertexAttribCount() const { return static_cast<ssize_t>(_renderdata._vertexAttribs.size()); }
    // idx must be below getMeshVertexAttribCount().
    const MeshVertexAttrib& getMeshVertexAttribute(int idx) const { return _renderdata._vertexAttribs[idx]; }
    bool hasVertexAttrib(int attrib) const { return _renderdata.hasVertexAttrib(attrib); }
    const RenderMeshData& getRenderData() const { return _renderdata; }

    // Uploads the CPU copy into new buffers (freeing the old ones first).
    void buildBuffer();
    void cleanAndFreeBuffers();
    // After the GL context was lost: forgets the old names without deleting them, then
    // uploads again.
    void restore();
    // Whether the buffers were made in the current context (a mesh drawn in another one is
    // restored first).
    bool buffersAreCurrent() const { return _buffersContext.isCurrent(); }

protected:
    Mesh();
    ~Mesh() override;
    bool init(const std::vector<float>& positions, const std::vector<float>& normals,
              const std::vector<float>& texs, const std::vector<unsigned short>& indices);
    bool init(const std::vector<float>& vertices, int vertexFloatCount, const std::vector<unsigned short>& indices,
              const std::vector<MeshVertexAttrib>& attribs);

    GLenum _primitiveType = GL_TRIANGLES;
    GLenum _indexFormat = GL_UNSIGNED_SHORT;
    GLuint _vertexBuffer = 0;
    GLuint _indexBuffer = 0;
    glext::NamesContext _buffersContext;
    ssize_t _indexCount = 0;
    RenderMeshData _renderdata;
};

class MeshCache
{
public:
    // Created on first use, never destroyed.
    static MeshCache* getInstance();

    Mesh* getMesh(const std::string& key) const;
    // False and nothing changed when the key is present; otherwise retains and stores.
    bool addMesh(const std::string& key, Mesh* mesh);

    MeshCache(const MeshCache&) = delete;
    MeshCache& operator=(const MeshCache&) = delete;

private:
    MeshCache() = default;
    std::unordered_map<std::string, Mesh*> _meshes;
};

} // namespace lyra
