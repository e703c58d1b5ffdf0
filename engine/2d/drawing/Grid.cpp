/*
 * Builds flat tile meshes over a capture texture and runs the steps that fill the texture and draw
 * it through the mesh. Initialisation checks the size, takes the texture, derives the step,
 * attaches the texture to the grabber and then has the virtual calculateVertexPoints build the
 * arrays from that step and texture. In a frame beforeDraw comes first, then the drawing to
 * capture, then afterDraw, which ends in the virtual blit. The setters write the present positions
 * alone; the original ones change when the mesh is built or reused.
 */
#include "2d/drawing/Grid.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "2d/drawing/Grabber.h"
#include "base/Configuration.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/NumericCasts.h"
#include "base/StringUtils.h"
#include "math/Mat4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"

namespace lyra {
namespace grid_detail {

// The most tiles a side of any grid has: a side of a mesh of either kind is shorter.
constexpr float kLargestSide = 65535.0f;

// The sides of a grid size as whole numbers, or false for a side that is negative, not a
// number, infinite, fractional or past kLargestSide.
bool wholeSides(const Size& gridSize, unsigned int* width, unsigned int* height)
{
    // A NaN or a negative side fails the first comparison and an infinite or huge one the second,
    // so the casts below get values an unsigned int can hold. For example 16 passes, 2.5 fails the
    // trunc test and 65536 fails the upper bound.
    const auto whole = [](float side) { return side >= 0.0f && side <= kLargestSide && side == std::trunc(side); };
    if (!whole(gridSize.width) || !whole(gridSize.height)) {
        return false;
    }
    *width = static_cast<unsigned int>(gridSize.width);
    *height = static_cast<unsigned int>(gridSize.height);
    return true;
}

// Whether a mesh of W × H tiles stays within 16-bit indices: shared points, or four points
// a tile.
bool sharedPointsFit(unsigned int width, unsigned int height)
{
    // The cast comes before the product because 65536 × 65536 would wrap to 0 in 32 bits and pass.
    // A 255 × 255 grid has 256 × 256 = 65536 points, the last at index 65535, and is taken; 256 ×
    // 255 needs 65792 and is refused.
    return static_cast<unsigned long long>(width + 1) * (height + 1) <= Grid3D::kMaxPoints;
}

bool tilesFit(unsigned int width, unsigned int height)
{
    // Four points a tile make 16384 tiles use 65536 points, so the last index is 65535. A 128 ×
    // 128 grid just fits, while 129 × 128 = 16512 tiles do not.
    return static_cast<unsigned long long>(width) * height <= TiledGrid3D::kMaxTiles;
}

// A side as the refusal shows it; NaN without the sign printf may give it.
std::string shownSide(float side)
{
    return std::isnan(side) ? std::string("nan") : StringUtils::format("%g", static_cast<double>(side));
}

// The one check of every grid size: whole sides whose (W, H) the kind's limit takes; anything
// else is logged, naming the size and the limit, and refused.
template <class Limit> bool checkGridSize(const Size& gridSize, const char* limitText, Limit withinLimit)
{
    // Filled by wholeSides only when both sides pass; the && below keeps the limit test from
    // running on a size that failed.
    unsigned int width = 0;
    unsigned int height = 0;
    if (wholeSides(gridSize, &width, &height) && withinLimit(width, height)) {
        return true;
    }
    // The size is the script's (or a file's) value: refused like any other refused call, so a
    // script hears it at its line and the run counts it.
    refuseCall(StringUtils::format("Grid size %s x %s refused: the sides must be whole numbers from 0, and %s",
                                   shownSide(gridSize.width).c_str(), shownSide(gridSize.height).c_str(), limitText));
    return false;
}

// The grid coordinates of pos as indices below (limitX, limitY). A fraction is refused (the
// call reads or writes nothing), and a position outside the limits gives false.
bool gridCoordinates(const Vec2& pos, unsigned int limitX, unsigned int limitY, unsigned int* x, unsigned int* y)
{
    // A NaN differs from itself, so it is reported here together with the fractions. An infinity
    // equals its own trunc and goes on to the range test, which turns it away without a report.
    if (pos.x != std::trunc(pos.x) || pos.y != std::trunc(pos.y)) {
        LYASSERT(false, "Numbers must be integers");
        return false;
    }
    const float tx = std::trunc(pos.x);
    const float ty = std::trunc(pos.y);
    // The limits are exclusive: callers pass W + 1 and H + 1 for shared points but W and H for
    // tiles. An empty tiled mesh therefore has no valid position.
    if (!(tx >= 0.0f) || !(ty >= 0.0f) || tx >= static_cast<float>(limitX) || ty >= static_cast<float>(limitY)) {
        return false;
    }
    *x = static_cast<unsigned int>(tx);
    *y = static_cast<unsigned int>(ty);
    return true;
}

// The three counts are array elements, not points or tiles: a caller multiplies by 3 floats a
// position and 2 a texture coordinate first. The size fields are set last, once all four arrays
// exist, so a non-zero width or height means there are arrays behind it.
bool MeshBuffers::allocate(unsigned int meshWidth, unsigned int meshHeight, size_t vertexCount, size_t texCount,
                           size_t indexCount)
{
    release();
    // The spare element matters for an empty tiled grid, whose counts are all 0: calloc of nothing
    // may return null, which the test below would take for a lack of memory.
    vertices = static_cast<GLfloat*>(calloc(vertexCount + 1, sizeof(GLfloat)));
    originalVertices = static_cast<GLfloat*>(calloc(vertexCount + 1, sizeof(GLfloat)));
    texCoordinates = static_cast<GLfloat*>(calloc(texCount + 1, sizeof(GLfloat)));
    indices = static_cast<GLushort*>(calloc(indexCount + 1, sizeof(GLushort)));
    if (!vertices || !originalVertices || !texCoordinates || !indices) {
        release();
        return false;
    }
    width = meshWidth;
    height = meshHeight;
    vertexFloats = vertexCount;
    return true;
}

// Leaves the nulls and zeros that the other methods test for, and can be called repeatedly, since
// free ignores null. A rebuild relies on that: the builder releases, and allocate releases again.
void MeshBuffers::release()
{
    free(texCoordinates);
    free(vertices);
    free(originalVertices);
    free(indices);
    texCoordinates = nullptr;
    vertices = nullptr;
    originalVertices = nullptr;
    indices = nullptr;
    width = 0;
    height = 0;
    vertexFloats = 0;
}

void MeshBuffers::keepVerticesAsOriginal()
{
    if (vertices != nullptr) {
        // Copies only the floats that belong to the mesh, without the spare element.
        memcpy(originalVertices, vertices, vertexFloats * sizeof(GLfloat));
    }
}

// Settles the ownership of a new grid for all the create functions. A failed grid gives up its
// creation reference here and the caller gets null; a good one is autoreleased, so a caller who
// wants to keep it must retain it.
template <class Grid> Grid* finishGrid(Grid* grid, bool initialised)
{
    if (!initialised) {
        grid->release();
        return nullptr;
    }
    grid->autorelease();
    return grid;
}

} // namespace grid_detail

// ---- GridBase ----

GridBase::GridBase()
    : _active(false),
      _reuseGrid(0),
      _texture(nullptr),
      _grabber(nullptr),
      _isTextureFlipped(false),
      _shaderProgram(nullptr),
      _directorProjection(Director::Projection::DEFAULT),
      _meshRefused(false)
{
}

GridBase::~GridBase()
{
    // The members are cleared before anything is released, so code that a release might reach
    // finds nulls in the grid, not pointers to objects on their way out.
    Texture2D* texture = _texture;
    Grabber* grabber = _grabber;
    GLProgram* program = _shaderProgram;
    _texture = nullptr;
    _grabber = nullptr;
    _shaderProgram = nullptr;
    LY_SAFE_RELEASE(texture);
    LY_SAFE_RELEASE(grabber);
    LY_SAFE_RELEASE(program);
}

GridBase* GridBase::create(const Size& gridSize)
{
    auto* grid = new GridBase();
    return grid_detail::finishGrid(grid, grid->initWithSize(gridSize));
}

GridBase* GridBase::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    auto* grid = new GridBase();
    return grid_detail::finishGrid(grid, grid->initWithSize(gridSize, texture, flipped));
}

bool GridBase::checkGridSize(const Size& gridSize)
{
    // wholeSides already holds each side to 65535, and without a mesh there is no index range to
    // respect, so the extra limit takes everything.
    return grid_detail::checkGridSize(gridSize, "a side holds at most 65535 tiles",
                                      [](unsigned int, unsigned int) { return true; });
}

// A static function cannot be virtual, so each kind overrides this one to reach its own
// checkGridSize. That is how initWithSize and setGridSize, written once here, apply the limit of
// the actual grid.
bool GridBase::checkKindGridSize(const Size& gridSize) const
{
    return checkGridSize(gridSize);
}

void GridBase::setGridSize(const Size& gridSize)
{
    if (checkKindGridSize(gridSize)) {
        // Nothing is rebuilt here. The new size reaches the mesh at the next
        // calculateVertexPoints, for instance when the flipped flag changes.
        _gridSize = gridSize;
    }
}

bool GridBase::initWithSize(const Size& gridSize)
{
    // Refused before the capture texture is made.
    if (!checkKindGridSize(gridSize)) {
        return false;
    }
    Director* director = Director::getInstance();
    const Size s = director ? director->getWinSizeInPixels() : Size::ZERO;
    // The capture is the window's pixels rounded up to powers of two: a window a script made
    // huge would ask for gigabytes the GL refuses anyway, so the sides are held to what it
    // takes before anything is allocated (and before any float reaches an integer).
    if (!Configuration::fitsLargestTexture("GridBase", s.width, s.height)) {
        return false;
    }
    // A 1280 × 720 window gives a 2048 × 1024 texture, of which the picture fills the part that
    // the content size s, passed below, describes.
    const auto width = static_cast<unsigned int>(utils::lyNextPOT(static_cast<unsigned long>(s.width)));
    const auto height = static_cast<unsigned int>(utils::lyNextPOT(static_cast<unsigned long>(s.height)));
    // Checked again because rounding up can carry a side that fitted past the limit.
    if (width == 0 || height == 0 || !Configuration::fitsLargestTexture("GridBase", width, height)) {
        return false;
    }
    // Four bytes a pixel: 2048 × 1024 × 4 = 8388608. The product is formed in size_t so that it
    // does not overflow an unsigned int first.
    const size_t length = static_cast<size_t>(width) * height * 4;
    void* data = calloc(length, 1);
    if (data == nullptr) {
        return false;
    }
    auto* texture = new Texture2D();
    const bool uploaded = texture->initWithData(data, static_cast<ssize_t>(length), Texture2D::PixelFormat::RGBA8888,
                                                static_cast<int>(width), static_cast<int>(height), s);
    free(data);
    if (!uploaded) {
        texture->release();
        return false;
    }
    // The other overload retains the texture, so the release after it drops only the creation
    // reference and the grid's own remains.
    const bool initialised = initWithSize(gridSize, texture, false);
    texture->release();
    return initialised;
}

bool GridBase::initWithSize(const Size& gridSize, Texture2D* texture, bool flipped)
{
    // Checked here too, because this overload is also called directly with a texture; the test
    // stands before the first member is touched.
    if (!checkKindGridSize(gridSize)) {
        return false;
    }
    _active = false;
    _reuseGrid = 0;
    _gridSize = gridSize;
    // On a repeated initialisation the new texture is retained and stored before the old one is
    // released, so _texture does not point at a released object in between. The shader program
    // below is exchanged in the same order.
    if (texture != _texture) {
        LY_SAFE_RETAIN(texture);
        Texture2D* previous = _texture;
        _texture = texture;
        LY_SAFE_RELEASE(previous);
    }
    _isTextureFlipped = flipped;

    // A content size of 1280 × 720 over 16 × 9 tiles gives a step of 80 by 80. A side of 0 tiles
    // has no finite step, but the builders' loops then have no tile to place with it. Without a
    // texture the step is 0 and all points fall on the origin.
    const Size content = _texture ? _texture->getContentSize() : Size::ZERO;
    _step.x = content.width / _gridSize.width;
    _step.y = content.height / _gridSize.height;

    // Kept over repeated initialisations; grab then attaches the new texture to the same
    // framebuffer.
    if (_grabber == nullptr) {
        _grabber = new Grabber();
    }
    _grabber->grab(_texture);

    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE);
    if (program != _shaderProgram) {
        LY_SAFE_RETAIN(program);
        GLProgram* previous = _shaderProgram;
        _shaderProgram = program;
        LY_SAFE_RELEASE(previous);
    }

    // Only a builder that fails sets this flag, so it has to be cleared before the call for the
    // result to speak of this build. The builder comes last because it reads the size, step,
    // texture and flipped flag set above.
    _meshRefused = false;
    calculateVertexPoints();
    return !_meshRefused;
}

void GridBase::setActive(bool active)
{
    _active = active;
    if (!active) {
        if (Director* director = Director::getInstance()) {
            director->setProjection(director->getProjection());
        }
    }
}

// A rebuild starts again from a flat mesh: positions moved by setVertex or setTile are lost, the
// original ones are reset, and pointers taken from getVertices() or its siblings point to freed
// memory. Setting the flag to the value it has leaves all of that alone.
void GridBase::setTextureFlipped(bool flipped)
{
    if (_isTextureFlipped != flipped) {
        _isTextureFlipped = flipped;
        calculateVertexPoints();
    }
}

void GridBase::set2DProjection()
{
    Director* director = Director::getInstance();
    if (director == nullptr) {
        return;
    }
    const Size size = director->getWinSizeInPixels();
    glViewport(0, 0, truncateSaturating<GLsizei>(size.width), truncateSaturating<GLsizei>(size.height));
    // Both matrix stacks are reset at their top, so that one unit of the capture is one window
    // pixel, with the origin at the bottom left.
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    Mat4 orthoMatrix;
    Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1, 1, &orthoMatrix);
    director->multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, orthoMatrix);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void GridBase::beforeDraw()
{
    Director* director = Director::getInstance();
    // Read before set2DProjection replaces the matrices, so that afterDraw can hand the same mode
    // back to the director.
    _directorProjection = director ? director->getProjection() : Director::Projection::DEFAULT;
    set2DProjection();
    if (_grabber) {
        _grabber->beforeRender(_texture);
    }
}

void GridBase::afterDraw(Node* /*target*/)
{
    if (_grabber) {
        // The capture framebuffer has to be unbound before the mesh samples its texture, since
        // reading a texture that is also being drawn into is undefined in GL. The projection goes
        // back before blit for a like reason: the mesh belongs to the scene, not to the capture.
        _grabber->afterRender(_texture);
    }
    if (Director* director = Director::getInstance()) {
        director->setProjection(_directorProjection);
    }
    GL::bindTexture2D(_texture ? _texture->getName() : 0);
    blit();
}

void GridBase::blit()
{
    LYASSERT(false, "GridBase::blit: refused on a plain grid base, which has no mesh (a Grid3D or a TiledGrid3D draws one)");
}

void GridBase::reuse()
{
    LYASSERT(false, "GridBase::reuse: refused on a plain grid base, which has no mesh (a Grid3D or a TiledGrid3D keeps one)");
}

// The call in initWithSize is virtual, so initialising a plain GridBase arrives here as well;
// _meshRefused is left as it was.
void GridBase::calculateVertexPoints()
{
    LYASSERT(false, "GridBase::calculateVertexPoints: refused on a plain grid base, which has no mesh (a Grid3D or a TiledGrid3D makes one)");
}

void GridBase::drawMesh(const grid_detail::MeshBuffers& mesh)
{
    const unsigned int tiles = mesh.width * mesh.height;
    // A mesh whose build was refused has null arrays, and one with an empty side has points but no
    // tiles; neither has anything to draw.
    if (_shaderProgram == nullptr || mesh.vertices == nullptr || tiles == 0) {
        return;
    }
    // The arrays are client memory: nothing of the batch renderer may stay bound.
    GL::bindVAO(0);
    // With a buffer bound, GL would read the pointers below as offsets into it. The vertex array
    // object is unbound first because the element buffer binding is part of its state.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_TEX_COORD);
    // Uniform values go to the program in use, so use() comes before they are set.
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins();
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0, mesh.vertices);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, mesh.texCoordinates);
    // Two triangles of three indices a tile: 16 × 9 tiles make 864. The same number is reported to
    // the renderer as vertices, although neighbouring tiles of a Grid3D share points.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(tiles * 6), GL_UNSIGNED_SHORT, mesh.indices);
    if (Director* director = Director::getInstance()) {
        if (Renderer* renderer = director->getRenderer()) {
            renderer->addDrawnBatches(1);
            renderer->addDrawnVertices(static_cast<int>(tiles * 6));
        }
    }
}

// The count says how many more calls may do this. With a count of 2, two calls make the deformed
// shape the new starting shape and a third does nothing.
void GridBase::reuseMesh(grid_detail::MeshBuffers& mesh)
{
    if (_reuseGrid > 0) {
        mesh.keepVerticesAsOriginal();
        --_reuseGrid;
    }
}

// ---- Grid3D ----

Grid3D* Grid3D::create(const Size& gridSize)
{
    auto* grid = new Grid3D();
    return grid_detail::finishGrid(grid, grid->initWithSize(gridSize));
}

Grid3D* Grid3D::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    auto* grid = new Grid3D();
    return grid_detail::finishGrid(grid, grid->initWithSize(gridSize, texture, flipped));
}

bool Grid3D::checkGridSize(const Size& gridSize)
{
    return grid_detail::checkGridSize(gridSize, "a grid holds at most 65536 points", grid_detail::sharedPointsFit);
}

bool Grid3D::checkKindGridSize(const Size& gridSize) const
{
    return checkGridSize(gridSize);
}

void Grid3D::calculateVertexPoints()
{
    // The old arrays go before the size is tested, so a refused rebuild leaves no mesh at all:
    // drawing stops, and the getters give zero.
    _mesh.release();
    // The stored size is one this kind took (initWithSize and setGridSize check it); the
    // buffers are still sized only from sides that fit them.
    unsigned int W = 0;
    unsigned int H = 0;
    if (!grid_detail::wholeSides(_gridSize, &W, &H) || !grid_detail::sharedPointsFit(W, H)) {
        _meshRefused = true;
        return;
    }
    const float width = _texture ? static_cast<float>(_texture->getPixelsWide()) : 0.0f;
    const float height = _texture ? static_cast<float>(_texture->getPixelsHigh()) : 0.0f;
    const float imageH = _texture ? _texture->getContentSizeInPixels().height : 0.0f;

    // 2 × 3 tiles have 3 × 4 = 12 points, hence 36 position floats, 24 texture floats and 36
    // indices.
    const size_t points = static_cast<size_t>(W + 1) * (H + 1);
    // Zeroed, so that a grid with an empty side still holds defined points.
    if (!_mesh.allocate(W, H, points * 3, points * 2, static_cast<size_t>(W) * H * 6)) {
        _meshRefused = true;
        return;
    }
    GLfloat* const vertices = _mesh.vertices;
    GLfloat* const texCoordinates = _mesh.texCoordinates;

    for (unsigned int x = 0; x < W; ++x) {
        for (unsigned int y = 0; y < H; ++y) {
            // Tiles are laid out row by row in the index array, while points run column by column.
            // The two orders are independent: only the point order matters to getVertex and
            // setVertex.
            const unsigned int idx = y * W + x;
            const float x1 = x * _step.x;
            const float x2 = x1 + _step.x;
            const float y1 = y * _step.y;
            const float y2 = y1 + _step.y;

            // The corners run from bottom left to bottom right, top right and top left. With H =
            // 3, tile (1, 2) has a = 1·4 + 2 = 6, b = 10, c = 11 and d = 7, so its triangles are
            // 6, 10, 7 and 10, 11, 7. The casts lose nothing, as sharedPointsFit keeps the largest
            // index at 65535.
            const auto a = static_cast<GLushort>(x * (H + 1) + y);
            const auto b = static_cast<GLushort>((x + 1) * (H + 1) + y);
            const auto c = static_cast<GLushort>((x + 1) * (H + 1) + (y + 1));
            const auto d = static_cast<GLushort>(x * (H + 1) + (y + 1));
            const GLushort tile[6] = {a, b, d, b, c, d};
            memcpy(&_mesh.indices[6 * idx], tile, sizeof(tile));

            // The point numbers become offsets into the float arrays, three a position and two a
            // texture coordinate. An inner point is written by each of the four tiles around it,
            // and the last write stands.
            const unsigned int l1[4] = {a * 3u, b * 3u, c * 3u, d * 3u};
            const Vec3 e(x1, y1, 0);
            const Vec3 f(x2, y1, 0);
            const Vec3 g(x2, y2, 0);
            const Vec3 h(x1, y2, 0);
            const Vec3 l2[4] = {e, f, g, h};
            const unsigned int tex1[4] = {a * 2u, b * 2u, c * 2u, d * 2u};
            for (int i = 0; i < 4; ++i) {
                vertices[l1[i]] = l2[i].x;
                vertices[l1[i] + 1] = l2[i].y;
                vertices[l1[i] + 2] = l2[i].z;
                // Divided by the full texture width, not the content width, so the mesh shows only
                // the filled part: x = 640 in a texture 1024 wide gives 0.625. Without a texture
                // the coordinate is 0, which avoids a division by zero.
                texCoordinates[tex1[i]] = width != 0.0f ? l2[i].x / width : 0.0f;
                // Mirrored within the image height, not the padded texture height. With an image
                // 768 high in a texture of 1024, y = 0 reads 768 / 1024 = 0.75 and y = 768 reads
                // 0.
                const float py = _isTextureFlipped ? imageH - l2[i].y : l2[i].y;
                texCoordinates[tex1[i] + 1] = height != 0.0f ? py / height : 0.0f;
            }
        }
    }
    // Last, once all positions are written, so that both copies start equal.
    _mesh.keepVerticesAsOriginal();
}

Vec3 Grid3D::getOriginalVertex(const Vec2& pos) const
{
    unsigned int x = 0;
    unsigned int y = 0;
    if (_mesh.originalVertices == nullptr ||
        !grid_detail::gridCoordinates(pos, _mesh.width + 1, _mesh.height + 1, &x, &y)) {
        return Vec3();
    }
    // The same point order as in the builder: in a mesh 3 tiles high, point (2, 1) is number 2·4 +
    // 1 = 9 and starts at float 27. The height comes from the built mesh, as _gridSize may have
    // been changed since.
    const size_t index = (static_cast<size_t>(x) * (_mesh.height + 1) + y) * 3;
    return Vec3(_mesh.originalVertices[index], _mesh.originalVertices[index + 1], _mesh.originalVertices[index + 2]);
}

Vec3 Grid3D::getVertex(const Vec2& pos) const
{
    unsigned int x = 0;
    unsigned int y = 0;
    if (_mesh.vertices == nullptr || !grid_detail::gridCoordinates(pos, _mesh.width + 1, _mesh.height + 1, &x, &y)) {
        return Vec3();
    }
    const size_t index = (static_cast<size_t>(x) * (_mesh.height + 1) + y) * 3;
    return Vec3(_mesh.vertices[index], _mesh.vertices[index + 1], _mesh.vertices[index + 2]);
}

void Grid3D::setVertex(const Vec2& pos, const Vec3& vertex)
{
    unsigned int x = 0;
    unsigned int y = 0;
    if (_mesh.vertices == nullptr || !grid_detail::gridCoordinates(pos, _mesh.width + 1, _mesh.height + 1, &x, &y)) {
        return;
    }
    // Only the present position moves. The original stays available as a reference until reuse or
    // a rebuild overwrites it.
    const size_t index = (static_cast<size_t>(x) * (_mesh.height + 1) + y) * 3;
    _mesh.vertices[index] = vertex.x;
    _mesh.vertices[index + 1] = vertex.y;
    _mesh.vertices[index + 2] = vertex.z;
}

void Grid3D::blit()
{
    drawMesh(_mesh);
}

void Grid3D::reuse()
{
    reuseMesh(_mesh);
}

// ---- TiledGrid3D ----

TiledGrid3D* TiledGrid3D::create(const Size& gridSize)
{
    auto* grid = new TiledGrid3D();
    return grid_detail::finishGrid(grid, grid->initWithSize(gridSize));
}

TiledGrid3D* TiledGrid3D::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    auto* grid = new TiledGrid3D();
    return grid_detail::finishGrid(grid, grid->initWithSize(gridSize, texture, flipped));
}

bool TiledGrid3D::checkGridSize(const Size& gridSize)
{
    return grid_detail::checkGridSize(gridSize, "a tiled grid holds at most 16384 tiles", grid_detail::tilesFit);
}

bool TiledGrid3D::checkKindGridSize(const Size& gridSize) const
{
    return checkGridSize(gridSize);
}

void TiledGrid3D::calculateVertexPoints()
{
    // As in Grid3D, a refusal after this point leaves the grid without a mesh.
    _mesh.release();
    // The stored size is one this kind took (initWithSize and setGridSize check it); the
    // buffers are still sized only from sides that fit them.
    unsigned int W = 0;
    unsigned int H = 0;
    if (!grid_detail::wholeSides(_gridSize, &W, &H) || !grid_detail::tilesFit(W, H)) {
        _meshRefused = true;
        return;
    }
    const float width = _texture ? static_cast<float>(_texture->getPixelsWide()) : 0.0f;
    const float height = _texture ? static_cast<float>(_texture->getPixelsHigh()) : 0.0f;
    const float imageH = _texture ? _texture->getContentSizeInPixels().height : 0.0f;

    const size_t tiles = static_cast<size_t>(W) * H;
    // Four corners a tile, with three position floats and two texture floats each, and six
    // indices.
    if (!_mesh.allocate(W, H, tiles * 12, tiles * 8, tiles * 6)) {
        _meshRefused = true;
        return;
    }

    // These cursors move on by one tile in each round, so the loop order decides the layout: with
    // y innermost, tile (x, y) is quad x·H + y. The tile accessors compute the same number, so the
    // loops cannot be swapped alone.
    GLfloat* vertArray = _mesh.vertices;
    GLfloat* texArray = _mesh.texCoordinates;
    for (unsigned int x = 0; x < W; ++x) {
        for (unsigned int y = 0; y < H; ++y) {
            const float x1 = x * _step.x;
            const float x2 = x1 + _step.x;
            const float y1 = y * _step.y;
            const float y2 = y1 + _step.y;
            // The top left corner comes before the top right one, unlike in Grid3D, and the
            // texture coordinates and indices below follow this order. Neighbouring tiles repeat
            // their common corners, which lets setTile move one tile without pulling at the
            // others.
            const GLfloat corners[12] = {x1, y1, 0, x2, y1, 0, x1, y2, 0, x2, y2, 0};
            memcpy(vertArray, corners, sizeof(corners));
            vertArray += 12;

            float newY1 = y1;
            float newY2 = y2;
            // Only the texture rows are mirrored; the positions keep y1 and y2.
            if (_isTextureFlipped) {
                newY1 = imageH - y1;
                newY2 = imageH - y2;
            }
            const float u1 = width != 0.0f ? x1 / width : 0.0f;
            const float u2 = width != 0.0f ? x2 / width : 0.0f;
            const float v1 = height != 0.0f ? newY1 / height : 0.0f;
            const float v2 = height != 0.0f ? newY2 / height : 0.0f;
            const GLfloat coords[8] = {u1, v1, u2, v1, u1, v2, u2, v2};
            memcpy(texArray, coords, sizeof(coords));
            texArray += 8;
        }
    }
    for (size_t k = 0; k < tiles; ++k) {
        // Quad 7 starts at point 28 and gives the triangles 28, 29, 30 and 29, 30, 31, which share
        // the diagonal from bottom right to top left. tilesFit keeps k · 4 + 3 within 65535.
        const auto base = static_cast<GLushort>(k * 4);
        const GLushort quad[6] = {base, static_cast<GLushort>(base + 1), static_cast<GLushort>(base + 2),
                                  static_cast<GLushort>(base + 1), static_cast<GLushort>(base + 2),
                                  static_cast<GLushort>(base + 3)};
        memcpy(&_mesh.indices[k * 6], quad, sizeof(quad));
    }
    _mesh.keepVerticesAsOriginal();
}

Quad3 TiledGrid3D::getOriginalTile(const Vec2& pos) const
{
    Quad3 ret{};
    unsigned int x = 0;
    unsigned int y = 0;
    if (_mesh.originalVertices == nullptr || !grid_detail::gridCoordinates(pos, _mesh.width, _mesh.height, &x, &y)) {
        return ret;
    }
    // Twelve floats a tile: in a mesh 3 tiles high, tile (2, 1) is quad 7 and starts at float 84.
    // The copy takes sizeof(Quad3) bytes, so Quad3 has to remain twelve packed floats in the
    // corner order of the builder.
    const size_t index = (static_cast<size_t>(_mesh.height) * x + y) * 12;
    memcpy(static_cast<void*>(&ret), &_mesh.originalVertices[index], sizeof(ret));
    return ret;
}

Quad3 TiledGrid3D::getTile(const Vec2& pos) const
{
    Quad3 ret{};
    unsigned int x = 0;
    unsigned int y = 0;
    if (_mesh.vertices == nullptr || !grid_detail::gridCoordinates(pos, _mesh.width, _mesh.height, &x, &y)) {
        return ret;
    }
    const size_t index = (static_cast<size_t>(_mesh.height) * x + y) * 12;
    memcpy(static_cast<void*>(&ret), &_mesh.vertices[index], sizeof(ret));
    return ret;
}

void TiledGrid3D::setTile(const Vec2& pos, const Quad3& coords)
{
    unsigned int x = 0;
    unsigned int y = 0;
    if (_mesh.vertices == nullptr || !grid_detail::gridCoordinates(pos, _mesh.width, _mesh.height, &x, &y)) {
        return;
    }
    const size_t index = (static_cast<size_t>(_mesh.height) * x + y) * 12;
    // Overwrites all four corners at once, so a caller that wants to move a single corner reads
    // the tile with getTile first. The original quad is untouched.
    memcpy(&_mesh.vertices[index], &coords, sizeof(coords));
}

void TiledGrid3D::blit()
{
    drawMesh(_mesh);
}

void TiledGrid3D::reuse()
{
    reuseMesh(_mesh);
}

} // namespace lyra
