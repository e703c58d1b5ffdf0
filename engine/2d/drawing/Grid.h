// The meshes a NodeGrid draws its captured picture through.
//
// GridBase holds what every grid shares: the size in tiles (W × H, whole numbers held as
// floats), the capture texture (retained) with its grabber (owned), the step (the texture's
// content size in points over the grid size), the active flag and reuse count that the grid
// actions drive, and the projection switch around the capture. Grid3D is a mesh whose
// neighbouring tiles share their corner points (point (i, j) is element i·(H+1) + j);
// TiledGrid3D gives every tile four points of its own (tile (x, y) is quad x·H + y, corners
// bottom-left, bottom-right, top-left, top-right). Both keep their vertex, original-vertex,
// texture-coordinate and 16-bit index buffers in malloc'd memory (one MeshBuffers), rebuilt by
// calculateVertexPoints at initialisation and whenever the flipped flag changes.
//
// A grid size is taken only when each kind's checkGridSize takes it (the grid actions check
// theirs through the same functions when they are made): both sides finite whole numbers from
// 0, and no more points or tiles than 16-bit indices reach. Anything else is refused at the
// call, with the logged line "Grid size W x H refused: ...", and changes nothing. The buffers
// are sized by the grid size they were built for, which setGridSize does not change: every
// point and tile access is checked against the built mesh, and one outside it is ignored.
// Main thread only, with a current GL context.
#pragma once

#include <GLES2/gl2.h>

#include <cstddef>

#include "base/Director.h"
#include "base/Ref.h"
#include "base/Types.h"
#include "math/Geometry.h"
#include "math/Vec2.h"
#include "math/Vec3.h"

namespace lyra {

class Grabber;
class GLProgram;
class Node;
class Texture2D;

namespace grid_detail {

// The malloc'd arrays of a built mesh and the size in tiles it was built for; released on
// destruction and before every rebuild.
struct MeshBuffers
{
    MeshBuffers() = default;
    MeshBuffers(const MeshBuffers&) = delete;
    MeshBuffers& operator=(const MeshBuffers&) = delete;
    ~MeshBuffers() { release(); }

    // Zeroed arrays of the given element counts (each one longer, so that none is empty)
    // for a width × height mesh; false, holding nothing, when the memory cannot be had.
    bool allocate(unsigned int meshWidth, unsigned int meshHeight, size_t vertexFloats, size_t texFloats,
                  size_t indexCount);
    void release();
    // The present positions become the original ones.
    void keepVerticesAsOriginal();

    GLfloat* texCoordinates = nullptr;
    GLfloat* vertices = nullptr;
    GLfloat* originalVertices = nullptr;
    GLushort* indices = nullptr;
    unsigned int width = 0;
    unsigned int height = 0;
    // The floats of vertices (and originalVertices) that belong to the mesh.
    size_t vertexFloats = 0;
};

} // namespace grid_detail

class GridBase : public Ref
{
public:
    // A grid over a new capture texture the size of the window (rounded up to powers of
    // two); null when initialisation fails.
    static GridBase* create(const Size& gridSize);
    // A grid over the given texture; null only when initialisation fails.
    static GridBase* create(const Size& gridSize, Texture2D* texture, bool flipped);

    ~GridBase() override;

    // Whether a grid size is whole tiles a grid can hold; reported when not (see above). A
    // GridBase builds no mesh and takes up to 65,535 tiles a side; Grid3D and TiledGrid3D
    // hide this with the limits of their meshes.
    static bool checkGridSize(const Size& gridSize);

    // False when the grid size is refused (before anything changes), when the capture
    // texture's memory cannot be had or the mesh cannot be built, and (logged, before any
    // memory is taken) when the window's pixels rounded up to powers of two pass the GL's
    // largest texture side.
    bool initWithSize(const Size& gridSize);
    // False when the grid size is refused (before anything changes) or the mesh's memory
    // cannot be had.
    bool initWithSize(const Size& gridSize, Texture2D* texture, bool flipped);

    bool isActive() const { return _active; }
    // Switching off also puts the director's current projection back.
    void setActive(bool active);
    int getReuseGrid() const { return _reuseGrid; }
    void setReuseGrid(int reuseGrid) { _reuseGrid = reuseGrid; }
    const Size& getGridSize() const { return _gridSize; }
    // Stores only (the mesh keeps the size it was built for); a size this kind of grid
    // refuses is reported and not stored.
    void setGridSize(const Size& gridSize);
    const Vec2& getStep() const { return _step; }
    void setStep(const Vec2& step) { _step = step; }
    bool isTextureFlipped() const { return _isTextureFlipped; }
    // Rebuilds the mesh when the flag changes.
    void setTextureFlipped(bool flipped);
    Texture2D* getTexture() const { return _texture; }

    // Capture start: remembers the projection, switches to a pixel-sized 2D one and binds the
    // cleared capture framebuffer.
    void beforeDraw();
    // Capture end: back to the previous framebuffer and projection, then the mesh is drawn
    // with the captured texture. The target is not used.
    void afterDraw(Node* target);
    void set2DProjection();

    // The GridBase versions only report misuse (empty message).
    virtual void blit();
    virtual void reuse();
    virtual void calculateVertexPoints();

protected:
    GridBase();

    // checkGridSize of this grid's kind.
    virtual bool checkKindGridSize(const Size& gridSize) const;
    // Draws the built mesh (six indices a tile) from client memory.
    void drawMesh(const grid_detail::MeshBuffers& mesh);
    // One reuse of the grid: the mesh's present positions become its original ones.
    void reuseMesh(grid_detail::MeshBuffers& mesh);

    bool _active;
    int _reuseGrid;
    Size _gridSize;
    Texture2D* _texture;
    Vec2 _step;
    Grabber* _grabber;
    bool _isTextureFlipped;
    GLProgram* _shaderProgram;
    Director::Projection _directorProjection;
    // Set by a derived calculateVertexPoints that could not build its mesh.
    bool _meshRefused;
};

class Grid3D : public GridBase
{
public:
    // The largest number of points a Grid3D can index.
    static constexpr unsigned int kMaxPoints = 65536;

    static Grid3D* create(const Size& gridSize);
    static Grid3D* create(const Size& gridSize, Texture2D* texture, bool flipped);
    // At most kMaxPoints points: (W + 1)·(H + 1).
    static bool checkGridSize(const Size& gridSize);

    Grid3D() = default;

    // The original position of point pos (whole numbers, 0..W by 0..H); zero outside the mesh.
    Vec3 getOriginalVertex(const Vec2& pos) const;
    // The present position of point pos; zero outside the mesh.
    Vec3 getVertex(const Vec2& pos) const;
    // Moves point pos; a point outside the mesh is ignored.
    void setVertex(const Vec2& pos, const Vec3& vertex);

    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

    // The built mesh, for drawing code and tests: (meshWidth+1)·(meshHeight+1) points.
    unsigned int getMeshWidth() const { return _mesh.width; }
    unsigned int getMeshHeight() const { return _mesh.height; }
    const GLfloat* getVertices() const { return _mesh.vertices; }
    const GLfloat* getOriginalVertices() const { return _mesh.originalVertices; }
    const GLfloat* getTexCoordinates() const { return _mesh.texCoordinates; }
    const GLushort* getIndices() const { return _mesh.indices; }

protected:
    bool checkKindGridSize(const Size& gridSize) const override;

    grid_detail::MeshBuffers _mesh;
};

class TiledGrid3D : public GridBase
{
public:
    // The largest number of tiles a TiledGrid3D can index (four points each).
    static constexpr unsigned int kMaxTiles = 16384;

    static TiledGrid3D* create(const Size& gridSize);
    static TiledGrid3D* create(const Size& gridSize, Texture2D* texture, bool flipped);
    // At most kMaxTiles tiles: W·H.
    static bool checkGridSize(const Size& gridSize);

    TiledGrid3D() = default;

    // The original quad of tile pos (whole numbers, 0..W−1 by 0..H−1); zero outside the mesh.
    Quad3 getOriginalTile(const Vec2& pos) const;
    // The present quad of tile pos; zero outside the mesh.
    Quad3 getTile(const Vec2& pos) const;
    // Moves the four corners of tile pos; a tile outside the mesh is ignored.
    void setTile(const Vec2& pos, const Quad3& coords);

    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

    unsigned int getMeshWidth() const { return _mesh.width; }
    unsigned int getMeshHeight() const { return _mesh.height; }
    const GLfloat* getVertices() const { return _mesh.vertices; }
    const GLfloat* getOriginalVertices() const { return _mesh.originalVertices; }
    const GLfloat* getTexCoordinates() const { return _mesh.texCoordinates; }
    const GLushort* getIndices() const { return _mesh.indices; }

protected:
    bool checkKindGridSize(const Size& gridSize) const override;

    grid_detail::MeshBuffers _mesh;
};

} // namespace lyra
