/*
 * Shapes become triangles on the CPU when they are added and reach GL only when the queued command
 * runs. Each draw method for a shape first reserves its full vertex count through ensureCapacity,
 * then appends and sets _dirty, so a shape is added whole or not at all. draw() stores the frame's
 * transform and queues the command; onDraw() then uploads the buffer if _dirty is set and issues
 * the single draw call. _bufferCount is the shared cursor: appendVertex moves it, onDraw draws up
 * to it and clear() resets it. The GL names belong to one context, tracked by _namesContext, and
 * are made anew when the node is drawn in another.
 */
#include "2d/drawing/DrawNode.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "renderer/GLExtensions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"

namespace lyra {

namespace drawnode_detail {

// A quarter turn counterclockwise with y up: (3, 4) becomes (-4, 3). The length is kept, so
// callers normalise the result to get a unit normal on the left of the direction of travel.
Vec2 perp(const Vec2& v)
{
    return Vec2(-v.y, v.x);
}

Tex2F tex(const Vec2& v)
{
    return Tex2F(v.x, v.y);
}

// When this is false _vao stays 0, and onDraw sets the attribute pointers again on each draw.
bool sharesVAO()
{
    return Configuration::getInstance()->supportsShareableVAO();
}

// The room a polygon's vertex needs while its border is built.
struct ExtrudeVerts
{
    // From the vertex to the corner of the outline moved by one unit along both adjoining edge
    // normals; scaled by the width wanted.
    Vec2 offset;
    // Unit normal of the edge that leaves this vertex, used as the texture coordinate across that
    // edge.
    Vec2 n;
};

} // namespace drawnode_detail

DrawNode::DrawNode()
    : _vao(0), _vbo(0), _bufferCapacity(0), _bufferCount(0), _buffer(nullptr),
      _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED), _dirty(false), _drawFlags(0)
{
    // Bound once; the transform of each frame is copied into the node before the command runs.
    _customCommand.func = [this]() { onDraw(_drawTransform, _drawFlags); };
}

DrawNode::~DrawNode()
{
    // Plain memory, independent of any GL context, so it is freed before the context test that may
    // return early.
    std::free(_buffer);
    _buffer = nullptr;
    // In another context the same numbers name other objects (or none).
    if (!_namesContext.isCurrent()) {
        return;
    }
    if (_vbo) {
        glDeleteBuffers(1, &_vbo);
        _vbo = 0;
    }
    if (_vao) {
        glext::deleteVertexArrays(1, &_vao);
        // Deleting a bound vertex array reverts GL's binding to 0; this call brings the state
        // cache to the same value.
        GL::bindVAO(0);
        _vao = 0;
    }
}

DrawNode* DrawNode::create()
{
    auto* node = new DrawNode();
    if (node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

bool DrawNode::ensureCapacity(int n)
{
    if (n < 0) {
        LYASSERT(false, "capacity must be >= 0");
        return false;
    }
    // Summed in 64 bits, since count plus n can pass the range of int.
    const long long needed = static_cast<long long>(_bufferCount) + n;
    if (needed <= _bufferCapacity) {
        return true;
    }
    // Adding the larger of capacity and n always covers the request, because the count never
    // exceeds the capacity. With 510 of 512 used, 6 more need 516 and the buffer grows to 1024;
    // from an empty start, n = 512 gives exactly 512.
    const long long grown = static_cast<long long>(_bufferCapacity) + std::max(_bufferCapacity, n);
    // Keeps the buffer's size in bytes, not just its vertex count, within a 32-bit signed integer.
    if (grown > 0x7fffffffLL / static_cast<long long>(sizeof(V2F_C4B_T2F))) {
        return false;
    }
    // On failure the old buffer stays whole and in place; the caller adds nothing.
    void* grownBuffer = std::realloc(_buffer, static_cast<size_t>(grown) * sizeof(V2F_C4B_T2F));
    if (grownBuffer == nullptr) {
        return false;
    }
    // realloc may have moved the block, so a pointer taken earlier from getBuffer() no longer
    // holds after growth.
    _buffer = static_cast<V2F_C4B_T2F*>(grownBuffer);
    _bufferCapacity = static_cast<int>(grown);
    return true;
}

// Does no bounds check: the caller must have had ensureCapacity succeed for all the vertices it is
// about to add.
void DrawNode::appendVertex(const Vec2& position, const Color4B& color, const Tex2F& texCoord)
{
    V2F_C4B_T2F& vertex = _buffer[_bufferCount++];
    vertex.vertices = position;
    vertex.colors = color;
    vertex.texCoords = texCoord;
}

// With a buffer bound, the pointer arguments are byte offsets into it, hence the offsetof values.
// The colour bytes are normalised, so 255 reaches the program as 1.0.
void DrawNode::setVertexPointers()
{
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, sizeof(V2F_C4B_T2F),
                          reinterpret_cast<const GLvoid*>(offsetof(V2F_C4B_T2F, vertices)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V2F_C4B_T2F),
                          reinterpret_cast<const GLvoid*>(offsetof(V2F_C4B_T2F, colors)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, sizeof(V2F_C4B_T2F),
                          reinterpret_cast<const GLvoid*>(offsetof(V2F_C4B_T2F, texCoords)));
}

bool DrawNode::init()
{
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR));

    // Must come before makeBuffers, which sizes the GL buffer from _bufferCapacity.
    if (!ensureCapacity(kInitialCapacity)) {
        return false;
    }
    makeBuffers();
    return true;
}

void DrawNode::makeBuffers()
{
    // Old names are dropped without deletion: on a call from onDraw they belong to another
    // context, where these numbers could name other objects here.
    _vao = 0;
    _vbo = 0;
    if (drawnode_detail::sharesVAO()) {
        glext::genVertexArrays(1, &_vao);
        // Bound before the attributes are set up, so that the vertex array records their enabling
        // and their pointers.
        GL::bindVAO(_vao);
    }
    glGenBuffers(1, &_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(V2F_C4B_T2F)) * _bufferCapacity, _buffer,
                 GL_STREAM_DRAW);
    if (_vao) {
        // Recorded in the vertex array object; without one the state cache enables them at
        // each draw, and enabling them here behind its back would leave it out of step.
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
    }
    setVertexPointers();
    // The buffer binding is not part of the vertex array's state; the recorded attribute pointers
    // keep their own reference to the buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (_vao) {
        GL::bindVAO(0);
    }
    _namesContext.take();
    // Makes the next onDraw upload the CPU buffer, whatever the flag was before.
    _dirty = true;
}

// Only the transform and the flags are captured here. Vertices and blend function are read when
// the command runs, so shapes added in between are drawn too. The renderer gets a pointer to a
// member, so the node must outlive the queued command.
void DrawNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    _customCommand.init(_globalZOrder);
    _drawTransform = transform;
    _drawFlags = flags;
    if (renderer) {
        renderer->addCommand(&_customCommand);
    }
}

void DrawNode::onDraw(const Mat4& transform, uint32_t /*flags*/)
{
    GLProgram* program = _glProgramState ? _glProgramState->getGLProgram() : nullptr;
    if (program == nullptr) {
        return;
    }
    // Uniform calls act on the program in use, so this has to precede the matrices.
    program->use();
    program->setUniformsForBuiltins(transform);
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);

    // Tested before _dirty, because makeBuffers sets that flag and the new buffer is then filled
    // by the step below.
    if (!_namesContext.isCurrent()) {
        // Drawn in another context than its buffer was made in: made again here.
        makeBuffers();
    }
    if (_dirty) {
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        // Uploads the full capacity rather than the used part, which also resizes the GL buffer
        // after the CPU buffer has grown. The tail beyond _bufferCount is never drawn.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(V2F_C4B_T2F)) * _bufferCapacity, _buffer,
                     GL_STREAM_DRAW);
        _dirty = false;
    }
    if (_vao) {
        GL::bindVAO(_vao);
    } else {
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        setVertexPointers();
    }
    glDrawArrays(GL_TRIANGLES, 0, _bufferCount);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (_vao) {
        // Later immediate drawing sets client pointers, which must not land in this node's VAO.
        GL::bindVAO(0);
    }

    Director* director = Director::peekInstance();
    if (Renderer* renderer = director ? director->getRenderer() : nullptr) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(_bufferCount);
    }
}

// Two triangles form a square of side 2·radius whose texture coordinates run from -1 to 1. At the
// middle of a side their length is 1, at a corner about 1.41, so the program cuts the corners
// away. For pos (10, 10) and radius 2 the square spans (8, 8) to (12, 12).
void DrawNode::drawDot(const Vec2& pos, float radius, const Color4F& color)
{
    if (!ensureCapacity(6)) {
        return;
    }
    const Color4B c(color);
    const Vec2 a(pos.x - radius, pos.y - radius);
    const Vec2 b(pos.x - radius, pos.y + radius);
    const Vec2 cc(pos.x + radius, pos.y + radius);
    const Vec2 d(pos.x + radius, pos.y - radius);
    appendVertex(a, c, Tex2F(-1, -1));
    appendVertex(b, c, Tex2F(-1, 1));
    appendVertex(cc, c, Tex2F(1, 1));
    appendVertex(a, c, Tex2F(-1, -1));
    appendVertex(cc, c, Tex2F(1, 1));
    appendVertex(d, c, Tex2F(1, -1));
    _dirty = true;
}

void DrawNode::drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color)
{
    using drawnode_detail::perp;
    using drawnode_detail::tex;
    if (!ensureCapacity(18)) {
        return;
    }
    const Color4B c(color);
    const Vec2 a = from;
    const Vec2 b = to;
    // n is the unit normal; t, a further quarter turn, points backwards from b to a. From (0, 0)
    // to (10, 0) with radius 2, n is (0, 1) and t is (-1, 0): the caps end at v0 (12, -2), v1 (12,
    // 2), v6 (-2, -2) and v7 (-2, 2).
    const Vec2 n = perp(b - a).getNormalized();
    const Vec2 t = perp(n);
    const Vec2 nw = n * radius;
    const Vec2 tw = t * radius;
    const Vec2 v0 = b - (nw + tw);
    const Vec2 v1 = b + (nw - tw);
    const Vec2 v2 = b - nw;
    const Vec2 v3 = b + nw;
    const Vec2 v4 = a - nw;
    const Vec2 v5 = a + nw;
    const Vec2 v6 = a - (nw - tw);
    const Vec2 v7 = a + (nw + tw);
    // Coordinates in units of the radius: the cap corners have length about 1.41 and are rounded
    // off, while the body's sides lie at ±n, length 1, and are kept.
    const Tex2F t0 = tex(-(n + t));
    const Tex2F t1 = tex(n - t);
    const Tex2F t2 = tex(-n);
    const Tex2F t3 = tex(n);
    const Tex2F t4 = tex(-n);
    const Tex2F t5 = tex(n);
    const Tex2F t6 = tex(t - n);
    const Tex2F t7 = tex(n + t);

    const struct
    {
        const Vec2& p;
        const Tex2F& uv;
    } points[8] = {{v0, t0}, {v1, t1}, {v2, t2}, {v3, t3}, {v4, t4}, {v5, t5}, {v6, t6}, {v7, t7}};
    // In pairs: the cap beyond b, the body, the cap beyond a. Neighbouring pairs share an edge, so
    // no gap opens between them.
    static constexpr int kTriangles[6][3] = {{0, 1, 2}, {3, 1, 2}, {3, 4, 2}, {3, 4, 5}, {6, 4, 5}, {6, 7, 5}};
    for (const auto& triangle : kTriangles) {
        for (int index : triangle) {
            appendVertex(points[index].p, c, points[index].uv);
        }
    }
    _dirty = true;
}

void DrawNode::drawPolygon(Vec2* verts, int count, const Color4F& fillColor, float borderWidth,
                           const Color4F& borderColor)
{
    using drawnode_detail::perp;
    using drawnode_detail::tex;
    if (count < 0) {
        LYASSERT(false, "invalid count value");
        return;
    }
    if (count < 2 || verts == nullptr) {
        return;
    }
    const bool outline = borderColor.a > 0.0f && borderWidth > 0.0f;
    // 3 · (count - 2) for the fill plus 6 for each edge: a square takes 6 + 24 = 30.
    const long long vertexCount = 9LL * count - 6;
    if (vertexCount > 0x7fffffffLL || !ensureCapacity(static_cast<int>(vertexCount))) {
        return;
    }

    std::vector<drawnode_detail::ExtrudeVerts> extrude(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Adding count before the remainder keeps the index from going negative: vertex 0 takes
        // the last vertex as its predecessor.
        const Vec2 v0 = verts[(i - 1 + count) % count];
        const Vec2 v1 = verts[i];
        const Vec2 v2 = verts[(i + 1) % count];
        const Vec2 n1 = perp(v1 - v0).getNormalized();
        const Vec2 n2 = perp(v2 - v1).getNormalized();
        // Scales the sum of the normals so that the corner lies one unit from both edges. With
        // normals (-1, 0) and (0, 1) the dot product is 0 and the offset (-1, 1); a width of 2
        // then moves the corner at (0, 10) to (-2, 12) and (2, 8). The normals point outwards when
        // the vertices run clockwise with y up, inwards otherwise.
        const Vec2 offset = (n1 + n2) * (1.0f / (n1.dot(n2) + 1.0f));
        extrude[i] = {offset, n2};
    }

    const Color4B fill(fillColor);
    const Color4B border(borderColor);
    // With a border the fill ends on the outline itself and the border overlaps it; without one,
    // the fill stops half a unit along the offset, where the fringe begins.
    const float inset = outline ? 0.0f : 0.5f;
    // A fan from vertex 0, which fills convex outlines correctly.
    for (int i = 0; i < count - 2; ++i) {
        appendVertex(verts[0] - extrude[0].offset * inset, fill, Tex2F(0, 0));
        appendVertex(verts[i + 1] - extrude[i + 1].offset * inset, fill, Tex2F(0, 0));
        appendVertex(verts[i + 2] - extrude[i + 2].offset * inset, fill, Tex2F(0, 0));
    }

    // Applied to both sides of the outline, so a border is 2 · borderWidth thick in total.
    const float width = outline ? borderWidth : 0.5f;
    for (int i = 0; i < count; ++i) {
        const int j = (i + 1) % count;
        const Vec2 n0 = extrude[i].n;
        const Vec2 inner0 = verts[i] - extrude[i].offset * width;
        const Vec2 inner1 = verts[j] - extrude[j].offset * width;
        const Vec2 outer0 = verts[i] + extrude[i].offset * width;
        const Vec2 outer1 = verts[j] + extrude[j].offset * width;
        const Color4B& edgeColor = outline ? border : fill;
        // Across a border the coordinate runs from -n0 to n0, length 1 at both rims; across a
        // fringe it runs from 0, matching the fill, to length 1.
        const Tex2F innerTex = outline ? tex(-n0) : Tex2F(0, 0);
        const Tex2F outerTex = tex(n0);
        appendVertex(inner0, edgeColor, innerTex);
        appendVertex(inner1, edgeColor, innerTex);
        appendVertex(outer1, edgeColor, outerTex);
        appendVertex(inner0, edgeColor, innerTex);
        appendVertex(outer0, edgeColor, outerTex);
        appendVertex(outer1, edgeColor, outerTex);
    }
    _dirty = true;
}

void DrawNode::drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color)
{
    if (!ensureCapacity(3)) {
        return;
    }
    const Color4B c(color);
    // Zero coordinates have length 0, so the program cuts nothing from the triangle.
    appendVertex(p1, c, Tex2F(0, 0));
    appendVertex(p2, c, Tex2F(0, 0));
    appendVertex(p3, c, Tex2F(0, 0));
    _dirty = true;
}

// Fills the area between the curve and the straight line from its start to its end, as a fan
// around from. Four segments sample t at 0, 0.25, 0.5, 0.75 and 1 and add 15 vertices.
void DrawNode::drawCubicBezier(const Vec2& from, const Vec2& control1, const Vec2& control2, const Vec2& to,
                               unsigned int segments, const Color4F& color)
{
    // Widened before the addition, so the largest unsigned segment count cannot wrap to 0.
    const long long vertexCount = 3LL * (static_cast<long long>(segments) + 1);
    if (vertexCount > 0x7fffffffLL || !ensureCapacity(static_cast<int>(vertexCount))) {
        return;
    }
    const Color4B c(color);
    // The first sample is from itself, so the first triangle (from, to, from) has no area; it only
    // takes up its three reserved vertices.
    Vec2 last = to;
    float t = 0.0f;
    for (unsigned int i = 0; i <= segments; ++i) {
        const float u = 1 - t;
        const Vec2 point(std::pow(u, 3) * from.x + 3.0f * std::pow(u, 2) * t * control1.x +
                             3.0f * u * t * t * control2.x + t * t * t * to.x,
                         std::pow(u, 3) * from.y + 3.0f * std::pow(u, 2) * t * control1.y +
                             3.0f * u * t * t * control2.y + t * t * t * to.y);
        appendVertex(from, c, Tex2F(0, 0));
        appendVertex(last, c, Tex2F(0, 0));
        appendVertex(point, c, Tex2F(0, 0));
        last = point;
        t += 1.0f / static_cast<float>(segments);
    }
    _dirty = true;
}

// The same fan as the cubic version with one control point. For (0, 0), (5, 10), (10, 0) the
// sample at t = 0.5 is (5, 5).
void DrawNode::drawQuadraticBezier(const Vec2& from, const Vec2& control, const Vec2& to, unsigned int segments,
                                   const Color4F& color)
{
    const long long vertexCount = 3LL * (static_cast<long long>(segments) + 1);
    if (vertexCount > 0x7fffffffLL || !ensureCapacity(static_cast<int>(vertexCount))) {
        return;
    }
    const Color4B c(color);
    Vec2 last = to;
    float t = 0.0f;
    for (unsigned int i = 0; i <= segments; ++i) {
        const float u = 1 - t;
        const Vec2 point(u * u * from.x + 2.0f * u * t * control.x + t * t * to.x,
                         u * u * from.y + 2.0f * u * t * control.y + t * t * to.y);
        appendVertex(from, c, Tex2F(0, 0));
        appendVertex(last, c, Tex2F(0, 0));
        appendVertex(point, c, Tex2F(0, 0));
        last = point;
        t += 1.0f / static_cast<float>(segments);
    }
    _dirty = true;
}

// The memory is kept for reuse; the next shape overwrites from index 0.
void DrawNode::clear()
{
    _bufferCount = 0;
    _dirty = true;
}

const BlendFunc& DrawNode::getBlendFunc() const
{
    return _blendFunc;
}

// Needs no upload, as blending is not vertex data. It applies to all the shapes in the node, which
// share one draw call.
void DrawNode::setBlendFunc(const BlendFunc& blendFunc)
{
    _blendFunc = blendFunc;
}

} // namespace lyra
