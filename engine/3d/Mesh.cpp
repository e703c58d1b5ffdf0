/*
 * Turns vertex lists into one interleaved array with a matching attribute list, then uploads that
 * array and the indices into a pair of GL buffers. Creation runs in a fixed order: the CPU copy is
 * filled first, and buildBuffer then reads it. Because that copy is kept, restore can upload again
 * after the context is lost without going back to the model. The cache at the end maps a key to a
 * mesh it has retained, and lookups hand out the pointer without adding a reference.
 */
#include "3d/Mesh.h"

#include "base/Macros.h"

namespace lyra {

bool RenderMeshData::init(const std::vector<float>& positions, const std::vector<float>& normals,
                          const std::vector<float>& texs, const std::vector<unsigned short>& indices)
{
    _vertexAttribs.clear();
    _vertexNum = static_cast<ssize_t>(positions.size() / 3);
    const size_t count = static_cast<size_t>(_vertexNum);
    // The vertex count rounds down: 10 position floats make 3 vertices, the tenth is not copied,
    // and normals, if given, must then hold exactly 9 floats and texture coordinates 6.
    if (positions.size() < 3 || (!normals.empty() && normals.size() != 3 * count) ||
        (!texs.empty() && texs.size() != 2 * count)) {
        return false;
    }

    MeshVertexAttrib attrib;
    attrib.size = 3;
    attrib.type = GL_FLOAT;
    attrib.vertexAttrib = 0;
    attrib.attribSizeBytes = 12;
    _vertexAttribs.push_back(attrib);
    if (!normals.empty()) {
        // Size, type and byte count carry over from the position, since a normal is also three
        // floats.
        attrib.vertexAttrib = 3;
        _vertexAttribs.push_back(attrib);
    }
    if (!texs.empty()) {
        attrib.size = 2;
        attrib.vertexAttrib = 2;
        attrib.attribSizeBytes = 8;
        _vertexAttribs.push_back(attrib);
    }
    // Needs the finished attribute list: position, normal and texture coordinates give 12 + 12 + 8
    // = 32 bytes, so 8 floats are reserved for each vertex below.
    _vertexsizeBytes = calVertexSizeBytes();

    _vertexs.clear();
    _vertexs.reserve(count * static_cast<size_t>(_vertexsizeBytes / 4));
    for (size_t i = 0; i < count; ++i) {
        // The order within a vertex must match the order in which the attributes were pushed
        // above, because the list records sizes but no offsets.
        _vertexs.insert(_vertexs.end(), positions.begin() + 3 * i, positions.begin() + 3 * i + 3);
        if (!normals.empty()) {
            _vertexs.insert(_vertexs.end(), normals.begin() + 3 * i, normals.begin() + 3 * i + 3);
        }
        if (!texs.empty()) {
            _vertexs.insert(_vertexs.end(), texs.begin() + 2 * i, texs.begin() + 2 * i + 2);
        }
    }
    _indices = indices;
    return true;
}

bool RenderMeshData::init(const std::vector<float>& vertices, int /*vertexFloatCount*/,
                          const std::vector<unsigned short>& indices, const std::vector<MeshVertexAttrib>& attribs)
{
    _vertexs = vertices;
    _indices = indices;
    _vertexAttribs = attribs;
    // The stride comes from the attribute list alone, so the list must describe the array exactly:
    // sizes 3 and 2 mean 20 bytes for each vertex.
    _vertexsizeBytes = calVertexSizeBytes();
    return true;
}

bool RenderMeshData::hasVertexAttrib(int attrib) const
{
    for (const MeshVertexAttrib& vertexAttrib : _vertexAttribs) {
        if (vertexAttrib.vertexAttrib == attrib) {
            return true;
        }
    }
    return false;
}

int RenderMeshData::calVertexSizeBytes() const
{
    int sizeBytes = 0;
    for (const MeshVertexAttrib& attrib : _vertexAttribs) {
        // An invariant of the engine's own calls (no script passes this value): reported only.
        LYASSERT(attrib.type == GL_FLOAT, "use float");
        sizeBytes += attrib.size * 4;
    }
    return sizeBytes;
}

Mesh::Mesh() = default;

Mesh::~Mesh()
{
    cleanAndFreeBuffers();
}

Mesh* Mesh::create(const std::vector<float>& positions, const std::vector<float>& normals,
                   const std::vector<float>& texs, const std::vector<unsigned short>& indices)
{
    Mesh* mesh = new Mesh();
    if (!mesh->init(positions, normals, texs, indices)) {
        // Deleted directly, since the mesh has not been autoreleased yet; on success the caller
        // must retain it to keep it.
        delete mesh;
        return nullptr;
    }
    mesh->autorelease();
    return mesh;
}

Mesh* Mesh::create(const std::vector<float>& vertices, int vertexFloatCount, const std::vector<unsigned short>& indices,
                   const std::vector<MeshVertexAttrib>& attribs)
{
    Mesh* mesh = new Mesh();
    mesh->init(vertices, vertexFloatCount, indices, attribs);
    mesh->autorelease();
    return mesh;
}

bool Mesh::init(const std::vector<float>& positions, const std::vector<float>& normals,
                const std::vector<float>& texs, const std::vector<unsigned short>& indices)
{
    if (!_renderdata.init(positions, normals, texs, indices)) {
        return false;
    }
    buildBuffer();
    return true;
}

bool Mesh::init(const std::vector<float>& vertices, int vertexFloatCount, const std::vector<unsigned short>& indices,
                const std::vector<MeshVertexAttrib>& attribs)
{
    _renderdata.init(vertices, vertexFloatCount, indices, attribs);
    buildBuffer();
    return true;
}

void Mesh::buildBuffer()
{
    // Must come before glGenBuffers overwrites the old names, which could not be deleted
    // afterwards. It also zeroes the index count, which is why the draw state is set again at the
    // end.
    cleanAndFreeBuffers();

    glGenBuffers(1, &_vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_renderdata._vertexs.size() * sizeof(float)),
                 _renderdata._vertexs.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    glGenBuffers(1, &_indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(_renderdata._indices.size() * 2),
                 _renderdata._indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    // Records the context that owns the new names; cleanAndFreeBuffers relies on this to decide
    // whether it may delete them.
    _buffersContext.take();
    _primitiveType = GL_TRIANGLES;
    _indexFormat = GL_UNSIGNED_SHORT;
    _indexCount = static_cast<ssize_t>(_renderdata._indices.size());
}

void Mesh::cleanAndFreeBuffers()
{
    // In another context the same numbers name other buffers (or none): only forgotten.
    if (_buffersContext.isCurrent()) {
        // glIsBuffer is false for name 0, so a mesh that never uploaded, or was already cleaned,
        // deletes nothing.
        if (glIsBuffer(_vertexBuffer)) {
            glDeleteBuffers(1, &_vertexBuffer);
        }
        if (glIsBuffer(_indexBuffer)) {
            glDeleteBuffers(1, &_indexBuffer);
        }
    }
    _vertexBuffer = 0;
    _indexBuffer = 0;
    _primitiveType = GL_TRIANGLES;
    _indexFormat = GL_UNSIGNED_SHORT;
    _indexCount = 0;
}

void Mesh::restore()
{
    // Zeroed before buildBuffer, whose cleanup would otherwise test the old names and might delete
    // unrelated buffers that now carry the same numbers.
    _vertexBuffer = 0;
    _indexBuffer = 0;
    buildBuffer();
}

MeshCache* MeshCache::getInstance()
{
    static MeshCache* instance = new MeshCache();
    return instance;
}

Mesh* MeshCache::getMesh(const std::string& key) const
{
    const auto found = _meshes.find(key);
    return found == _meshes.end() ? nullptr : found->second;
}

bool MeshCache::addMesh(const std::string& key, Mesh* mesh)
{
    // A null mesh is refused as well. For a duplicate key the first mesh stays, and the one passed
    // in is not retained.
    if (!mesh || _meshes.count(key)) {
        return false;
    }
    // This reference keeps the mesh alive once the autorelease from Mesh::create takes effect.
    mesh->retain();
    _meshes[key] = mesh;
    return true;
}

} // namespace lyra
