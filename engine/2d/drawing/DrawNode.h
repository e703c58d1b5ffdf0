// A node that collects filled shapes (dots, thick segments with round caps, polygons with an
// optional border, triangles, Bezier fans) as triangles in one vertex buffer and draws them
// all with one draw call per frame. Round shapes come from the program: a fragment survives
// only where the interpolated texture coordinate has length at most 1.
//
// The node owns its CPU buffer, its GL buffer and (where shareable vertex arrays exist) its
// vertex array object. The buffer only grows; clear() empties it logically.
#pragma once

#include <GLES2/gl2.h>

#include <cstdint>

#include "2d/BlendProtocol.h"
#include "2d/Node.h"
#include "base/Types.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLExtensions.h"

namespace lyra {

class DrawNode : public Node
{
public:
    // The vertices the first buffer holds.
    static constexpr int kInitialCapacity = 512;

    // Autoreleased; null when initialisation fails.
    static DrawNode* create();

    // 6 vertices: a square cut to a disc by the program.
    void drawDot(const Vec2& pos, float radius, const Color4F& color);
    // 18 vertices: the body and two rounded end caps; radius is half the thickness.
    void drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color);
    // 9·count − 6 vertices: a fan fill and a border (or, without one, a half-unit fringe).
    // A negative count is reported; counts below 2, or a buffer that cannot grow, add nothing.
    void drawPolygon(Vec2* verts, int count, const Color4F& fillColor, float borderWidth,
                     const Color4F& borderColor);
    void drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color);
    void drawCubicBezier(const Vec2& from, const Vec2& control1, const Vec2& control2, const Vec2& to,
                         unsigned int segments, const Color4F& color);
    void drawQuadraticBezier(const Vec2& from, const Vec2& control, const Vec2& to, unsigned int segments,
                             const Color4F& color);
    // Count 0; the capacity stays.
    void clear();

    const BlendFunc& getBlendFunc() const;
    void setBlendFunc(const BlendFunc& blendFunc);

    // Draws the buffer now with the given transform (what the render command runs).
    void onDraw(const Mat4& transform, uint32_t flags);

    using Node::draw;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    bool init() override;

    int getCapacity() const { return _bufferCapacity; }
    int getVertexCount() const { return _bufferCount; }
    const V2F_C4B_T2F* getBuffer() const { return _buffer; }

protected:
    DrawNode();
    ~DrawNode() override;

    // Room for count + n vertices, growing by max(capacity, n). A negative n is reported and
    // refused; false (buffer unchanged) when the memory cannot be had.
    bool ensureCapacity(int n);
    void appendVertex(const Vec2& position, const Color4B& color, const Tex2F& texCoord);
    // Binds the buffer and points the three attributes at it.
    void setVertexPointers();
    // The vertex array (where shared VAOs are supported) and the buffer, in the current
    // context; the vertices go in at the next draw.
    void makeBuffers();

    GLuint _vao;
    GLuint _vbo;
    glext::NamesContext _namesContext;
    int _bufferCapacity;
    GLsizei _bufferCount;
    V2F_C4B_T2F* _buffer;
    BlendFunc _blendFunc;
    CustomCommand _customCommand;
    bool _dirty;

    Mat4 _drawTransform;
    uint32_t _drawFlags;
};

} // namespace lyra
