// Immediate drawing in one uniform colour: points, lines, rectangles, polygons, circles and
// curves, each one GL draw call from client memory. They queue nothing, so they belong inside
// a render command's callback or a node's own draw code: they read the director's current
// model-view and projection matrices at the moment of the call.
//
// The colour and the point size are process-wide and stay until changed; the program is
// looked up on first use and again after free() (called when the director is purged).
#pragma once

#include "base/Types.h"
#include "math/Vec2.h"

namespace lyra {

class PointArray;

namespace DrawPrimitives {

// Releases the program; the next drawing call looks it up again.
void free();

void drawPoint(const Vec2& point);
void drawPoints(const Vec2* points, unsigned int numberOfPoints);
void drawLine(const Vec2& origin, const Vec2& destination);
// Four line draws along the edges.
void drawRect(Vec2 origin, Vec2 destination);
// A fan in the given colour; the current drawing colour is left as it was.
void drawSolidRect(Vec2 origin, Vec2 destination, Color4F color);
void drawPoly(const Vec2* vertices, unsigned int numberOfPoints, bool closePolygon);
void drawSolidPoly(const Vec2* vertices, unsigned int numberOfPoints, Color4F color);
// Nothing is drawn when the point buffer cannot be allocated.
void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                float scaleX, float scaleY);
void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter);
void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                     float scaleY);
void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments);
void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments);
void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                     unsigned int segments);
// An empty or null array draws nothing.
void drawCardinalSpline(PointArray* config, float tension, unsigned int segments);
void drawCatmullRom(PointArray* points, unsigned int segments);

void setDrawColor4F(float r, float g, float b, float a);
void setDrawColor4B(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// In points: multiplied by the director's content scale factor.
void setPointSize(float pointSize);

} // namespace DrawPrimitives
} // namespace lyra
