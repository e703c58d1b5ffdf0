/*
 * Draws points, lines, polygons, circles and curves immediately, without queueing a command. Each
 * call builds or borrows an array of points and ends in detail::drawVertices, which fetches the
 * program on first use, sets the uniforms and draws straight from client memory. One static
 * PrimitiveState holds the program, the colour and the point size, so a setter affects the draws
 * after it until it is called again. A GL context must be current for the draws, and no array
 * buffer or vertex array may be bound, since the vertices are passed as a client pointer.
 */
#include "2d/drawing/DrawPrimitives.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "actions/ActionCatmullRom.h"
#include "base/Director.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"

namespace lyra {
namespace DrawPrimitives {
namespace detail {

// The locations are valid only for the program held beside them, so lazyInit sets them together.
// The colour and the point size can be set before a program exists.
struct PrimitiveState
{
    bool initialized = false;
    GLProgram* program = nullptr;
    GLint colorLocation = -1;
    Color4F color{1.0f, 1.0f, 1.0f, 1.0f};
    GLint pointSizeLocation = -1;
    GLfloat pointSize = 1.0f;
};

// A function-local static, built on first use, so the setters work before anything has been drawn.
PrimitiveState& primitiveState()
{
    static PrimitiveState state;
    return state;
}

// 2π as the circle coefficient is computed in float.
constexpr float kTwoPi = 6.2831855f;

void lazyInit()
{
    PrimitiveState& state = primitiveState();
    if (state.initialized) {
        return;
    }
    GLProgramCache* cache = GLProgramCache::getInstance();
    state.program = cache ? cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR) : nullptr;
    if (state.program == nullptr) {
        // initialized stays false, so the next draw tries again; until a program is found nothing
        // is drawn.
        return;
    }
    // The state keeps its own reference, which free() gives back.
    state.program->retain();
    state.colorLocation = glGetUniformLocation(state.program->getProgram(), "u_color");
    state.pointSizeLocation = glGetUniformLocation(state.program->getProgram(), "u_pointSize");
    state.initialized = true;
}

// Steps 1 to 6 of every draw: program and matrices, colour, the point size for points, the
// position attribute from the caller's vertices, the draw and the renderer's counters.
void drawVertices(GLenum mode, const Vec2* vertices, GLsizei count, const Color4F* colorOverride, bool points)
{
    lazyInit();
    PrimitiveState& state = primitiveState();
    if (!state.initialized || count <= 0) {
        return;
    }
    state.program->use();
    state.program->setUniformsForBuiltins();
    // An override applies to this draw alone and leaves the current colour as it was.
    const Color4F& color = colorOverride ? *colorOverride : state.color;
    // Passes four consecutive floats starting at r, so the colour's components must stay adjacent
    // and in the order r, g, b, a.
    state.program->setUniformLocationWith4fv(state.colorLocation, &color.r, 1);
    if (points) {
        state.program->setUniformLocationWith1f(state.pointSizeLocation, state.pointSize);
    }
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION);
    // Stride 0 means tightly packed, so a Vec2 must hold just its two floats. GL reads the array
    // during glDrawArrays, which is why callers may pass locals.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glDrawArrays(mode, 0, count);
    Director* director = Director::peekInstance();
    if (Renderer* renderer = director ? director->getRenderer() : nullptr) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(count);
    }
}

// Clamps instead of casting: a count such as 0x80000000 would otherwise turn negative as a
// GLsizei.
GLsizei vertexCount(unsigned int count)
{
    return count > 0x7fffffffu ? 0x7fffffff : static_cast<GLsizei>(count);
}

// Circle points 0 … segments on the rim (the last repeats the first up to rounding) and the
// centre after them; empty when the buffer cannot be had.
std::vector<Vec2> circlePoints(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                               float scaleY)
{
    std::vector<Vec2> points;
    // Zero segments would divide by zero below; the upper bound keeps the count plus two well
    // inside the integer range.
    if (segments == 0 || segments > 0x3fffffffu) {
        return points;
    }
    try {
        points.assign(static_cast<size_t>(segments) + 2, Vec2(0, 0));
    } catch (...) {
        return {};
    }
    const float coefficient = kTwoPi / static_cast<float>(segments);
    for (unsigned int i = 0; i <= segments; ++i) {
        // The angle, in radians, shifts where the points start before the axes are scaled, so it
        // does not tilt an ellipse. Four segments with angle 0 and radius 1 give about (1, 0), (0,
        // 1), (-1, 0), (0, -1) and (1, 0), with the centre at index 5.
        const float rads = static_cast<float>(i) * coefficient + angle;
        points[i] = Vec2(center.x + scaleX * radius * std::cos(rads), center.y + scaleY * radius * std::sin(rads));
    }
    points[segments + 1] = center;
    return points;
}

} // namespace detail

// The state forgets the program before the reference is released, and the next draw fetches it
// again with fresh locations. Colour and point size survive.
void free()
{
    detail::PrimitiveState& state = detail::primitiveState();
    GLProgram* program = state.program;
    state.program = nullptr;
    state.initialized = false;
    LY_SAFE_RELEASE(program);
}

void drawPoint(const Vec2& point)
{
    detail::drawVertices(GL_POINTS, &point, 1, nullptr, true);
}

void drawPoints(const Vec2* points, unsigned int numberOfPoints)
{
    if (points == nullptr) {
        return;
    }
    detail::drawVertices(GL_POINTS, points, detail::vertexCount(numberOfPoints), nullptr, true);
}

void drawLine(const Vec2& origin, const Vec2& destination)
{
    const Vec2 vertices[2] = {origin, destination};
    detail::drawVertices(GL_LINES, vertices, 2, nullptr, false);
}

// Four separate lines, hence four draw calls and four counted batches for one rectangle.
void drawRect(Vec2 origin, Vec2 destination)
{
    drawLine(Vec2(origin.x, origin.y), Vec2(destination.x, origin.y));
    drawLine(Vec2(destination.x, origin.y), Vec2(destination.x, destination.y));
    drawLine(Vec2(destination.x, destination.y), Vec2(origin.x, destination.y));
    drawLine(Vec2(origin.x, destination.y), Vec2(origin.x, origin.y));
}

void drawSolidRect(Vec2 origin, Vec2 destination, Color4F color)
{
    // Corners follow the perimeter; in a crossed order the fan would not cover the rectangle.
    const Vec2 vertices[4] = {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)};
    drawSolidPoly(vertices, 4, color);
}

void drawPoly(const Vec2* vertices, unsigned int numberOfPoints, bool closePolygon)
{
    if (vertices == nullptr) {
        return;
    }
    // GL_LINE_LOOP adds the edge from the last vertex back to the first, so the caller need not
    // repeat a vertex.
    detail::drawVertices(closePolygon ? GL_LINE_LOOP : GL_LINE_STRIP, vertices, detail::vertexCount(numberOfPoints),
                         nullptr, false);
}

// A fan around the first vertex, which suits convex outlines. It uses the given colour, not the
// current one.
void drawSolidPoly(const Vec2* vertices, unsigned int numberOfPoints, Color4F color)
{
    if (vertices == nullptr) {
        return;
    }
    detail::drawVertices(GL_TRIANGLE_FAN, vertices, detail::vertexCount(numberOfPoints), &color, false);
}

void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                float scaleX, float scaleY)
{
    const std::vector<Vec2> points = detail::circlePoints(center, radius, angle, segments, scaleX, scaleY);
    if (points.empty()) {
        return;
    }
    // The centre is stored last, so counting one vertex more extends the strip from the closing
    // rim point to the centre: a radius at the starting angle.
    const unsigned int count = drawLineToCenter ? segments + 2 : segments + 1;
    detail::drawVertices(GL_LINE_STRIP, points.data(), detail::vertexCount(count), nullptr, false);
}

void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter)
{
    drawCircle(center, radius, angle, segments, drawLineToCenter, 1.0f, 1.0f);
}

void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                     float scaleY)
{
    const std::vector<Vec2> points = detail::circlePoints(center, radius, angle, segments, scaleX, scaleY);
    if (points.empty()) {
        return;
    }
    // A fan around rim point 0; the stored centre is not part of it.
    detail::drawVertices(GL_TRIANGLE_FAN, points.data(), detail::vertexCount(segments + 1), nullptr, false);
}

void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments)
{
    drawSolidCircle(center, radius, angle, segments, 1.0f, 1.0f);
}

void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments)
{
    if (segments == 0 || segments > 0x3fffffffu) {
        return;
    }
    // One vertex more than segments: the loop fills all but the last.
    std::vector<Vec2> vertices(static_cast<size_t>(segments) + 1);
    float t = 0.0f;
    for (unsigned int i = 0; i < segments; ++i) {
        const float u = 1 - t;
        vertices[i].x = u * u * origin.x + 2.0f * u * t * control.x + t * t * destination.x;
        vertices[i].y = u * u * origin.y + 2.0f * u * t * control.y + t * t * destination.y;
        t += 1.0f / static_cast<float>(segments);
    }
    // Written directly, because t is summed in float and may miss 1 (ten steps of 0.1, say); the
    // curve thus ends exactly on destination.
    vertices[segments] = destination;
    detail::drawVertices(GL_LINE_STRIP, vertices.data(), detail::vertexCount(segments + 1), nullptr, false);
}

// Samples the curve as drawQuadBezier does, with cubic weights: at t = 0.5 the four points count
// 1/8, 3/8, 3/8 and 1/8.
void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                     unsigned int segments)
{
    if (segments == 0 || segments > 0x3fffffffu) {
        return;
    }
    std::vector<Vec2> vertices(static_cast<size_t>(segments) + 1);
    float t = 0.0f;
    for (unsigned int i = 0; i < segments; ++i) {
        const float u = 1 - t;
        vertices[i].x = std::pow(u, 3) * origin.x + 3.0f * std::pow(u, 2) * t * control1.x +
                        3.0f * u * t * t * control2.x + t * t * t * destination.x;
        vertices[i].y = std::pow(u, 3) * origin.y + 3.0f * std::pow(u, 2) * t * control1.y +
                        3.0f * u * t * t * control2.y + t * t * t * destination.y;
        t += 1.0f / static_cast<float>(segments);
    }
    vertices[segments] = destination;
    detail::drawVertices(GL_LINE_STRIP, vertices.data(), detail::vertexCount(segments + 1), nullptr, false);
}

// Spreads segments + 1 samples evenly over the whole array and joins them as a line strip, with
// tension passed on to lyCardinalSplineAt.
void drawCardinalSpline(PointArray* config, float tension, unsigned int segments)
{
    // An empty array has no segment to divide (the step would be 1/0): nothing to draw.
    if (config == nullptr || config->count() <= 0 || segments > 0x3fffffffu) {
        return;
    }
    std::vector<Vec2> vertices(static_cast<size_t>(segments) + 1);
    const ssize_t n = config->count();
    const float deltaT = 1.0f / static_cast<float>(n);
    for (unsigned int i = 0; i <= segments; ++i) {
        // Guards the 0/0 of zero segments, which yields a single vertex and so no line.
        const float dt = segments == 0 ? 0.0f : static_cast<float>(i) / static_cast<float>(segments);
        ssize_t p = 0;
        float lt = 0.0f;
        // Exact for the last sample, where i equals segments. Without this case p would come out
        // as n instead of n - 1.
        if (dt == 1.0f) {
            p = n - 1;
            lt = 1.0f;
        } else {
            // p is the stretch the sample falls in and lt its position within it, from 0 to 1.
            // With 4 points and 8 segments, i = 3 gives dt = 0.375 and deltaT = 0.25, so p = 1 and
            // lt = 0.5.
            p = static_cast<ssize_t>(dt / deltaT);
            lt = (dt - deltaT * static_cast<float>(p)) / deltaT;
        }
        // The indices reach from -1 at the start to n + 1 at the end, so getControlPointAtIndex
        // must accept values beyond both ends of the array.
        Vec2 pp0 = config->getControlPointAtIndex(p - 1);
        Vec2 pp1 = config->getControlPointAtIndex(p + 0);
        Vec2 pp2 = config->getControlPointAtIndex(p + 1);
        Vec2 pp3 = config->getControlPointAtIndex(p + 2);
        vertices[i] = lyCardinalSplineAt(pp0, pp1, pp2, pp3, tension, lt);
    }
    detail::drawVertices(GL_LINE_STRIP, vertices.data(), detail::vertexCount(segments + 1), nullptr, false);
}

// A cardinal spline with the tension fixed at 0.5.
void drawCatmullRom(PointArray* points, unsigned int segments)
{
    drawCardinalSpline(points, 0.5f, segments);
}

void setDrawColor4F(float r, float g, float b, float a)
{
    detail::primitiveState().color = Color4F(r, g, b, a);
}

// Maps bytes to the range 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
void setDrawColor4B(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    detail::primitiveState().color = Color4F(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

// The scale factor is applied once, at this call: size 4 at factor 2 is stored as 8. A later
// change of the factor takes effect only when the size is set again.
void setPointSize(float pointSize)
{
    Director* director = Director::peekInstance();
    const float scale = director ? director->getContentScaleFactor() : 1.0f;
    detail::primitiveState().pointSize = pointSize * scale;
}

} // namespace DrawPrimitives
} // namespace lyra
