/*
 * Builds the vertices of a sweep or a bar inside a unit square, where (0, 0) is the sprite's
 * bottom left and (1, 1) its top right, and maps each point onto the sprite's quad for position
 * and texture coordinate. setPercentage leads to the building, through updateProgress; draw only
 * queues a command, and onDraw later hands the list to GL. Pointer and count change together, so a
 * null list has a count of 0.
 */
#include "2d/drawing/ProgressTimer.h"

#include <GLES2/gl2.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "2d/sprites/Sprite.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "base/RefHolding.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"

namespace lyra {

namespace {

// The four corners of the unit square, two bits each: top right, bottom right, bottom left,
// top left read from the low bits up; the same bits read from the top give the reversed order.
constexpr unsigned char kProgressTextureCoords = 0x4b;
constexpr float kTwoPi = 6.2831855f;

float clamp01(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

} // namespace

ProgressTimer* ProgressTimer::create(Sprite* sprite)
{
    auto* timer = new ProgressTimer();
    timer->initWithSprite(sprite);
    timer->autorelease();
    return timer;
}

ProgressTimer::ProgressTimer()
{
    // Runs when the renderer reaches the command, after draw has returned, so it reads the
    // transform and flags that draw left in the members.
    _customCommand.func = [this]() { onDraw(_drawTransform, _drawFlags); };
}

ProgressTimer::~ProgressTimer()
{
    freeVertexData();
    // The member is cleared before the release, so code run by the sprite's destruction finds no
    // sprite here.
    Sprite* sprite = _sprite;
    _sprite = nullptr;
    if (sprite) {
        sprite->release();
    }
}

bool ProgressTimer::initWithSprite(Sprite* sprite)
{
    // On a timer already in use this may still build a list for the old sprite, which the next
    // line drops. A fresh timer already stands at 0, so it has no vertices until a different
    // percentage is set.
    setPercentage(0.0f);
    freeVertexData();
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _type = Type::RADIAL;
    _reverseDirection = false;
    setMidpoint(Vec2(0.5f, 0.5f));
    setBarChangeRate(Vec2(1.0f, 1.0f));
    setSprite(sprite);
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

void ProgressTimer::freeVertexData()
{
    V2F_C4B_T2F* data = _vertexData;
    _vertexData = nullptr;
    _vertexDataCount = 0;
    free(data);
}

// Overwrites the pointer without freeing, so a former list must be dropped first. The memory is
// uninitialised: setVertex fills positions and texture coordinates, updateColor the colours, and a
// draw needs both.
bool ProgressTimer::allocateVertexData(int count)
{
    _vertexDataCount = count;
    _vertexData = static_cast<V2F_C4B_T2F*>(malloc(static_cast<size_t>(count) * sizeof(V2F_C4B_T2F)));
    if (_vertexData == nullptr) {
        LYASSERT(false, "LYProgressTimer. Not enough memory");
        _vertexDataCount = 0;
        return false;
    }
    return true;
}

void ProgressTimer::setPercentage(float percentage)
{
    // A NaN fails the comparisons of the clamp below and would be stored. The value is compared
    // before clamping: at 100, a call with 150 passes and updates the geometry again at 100.
    if (std::isnan(percentage) || percentage == _percentage) {
        return;
    }
    _percentage = percentage < 0.0f ? 0.0f : (percentage > 100.0f ? 100.0f : percentage);
    updateProgress();
}

void ProgressTimer::setSprite(Sprite* sprite)
{
    if (sprite == _sprite ||
        refusesRing(this, sprite, "A progress timer cannot draw a sprite that holds it")) {
        return;
    }
    // Retained before the old one is released, since the old sprite may hold the last reference to
    // the new one.
    if (sprite) {
        sprite->retain();
    }
    Sprite* old = _sprite;
    _sprite = sprite;
    setContentSize(_sprite ? _sprite->getContentSize() : Size::ZERO);
    freeVertexData();
    if (old) {
        old->release();
    }
}

void ProgressTimer::appendHeldReferences(std::vector<const Ref*>& held) const
{
    Node::appendHeldReferences(held);
    held.push_back(_sprite);
}

void ProgressTimer::setType(Type type)
{
    if (type == _type) {
        return;
    }
    // onDraw picks the primitive from the type when it runs, so four bar vertices left here would
    // be drawn as a fan.
    freeVertexData();
    _type = type;
}

void ProgressTimer::setReverseProgress(bool reverse)
{
    if (reverse == _reverseDirection) {
        return;
    }
    _reverseDirection = reverse;
    freeVertexData();
}

void ProgressTimer::setMidpoint(const Vec2& point)
{
    _midpoint = Vec2(clamp01(point.x), clamp01(point.y));
}

void ProgressTimer::setAnchorPoint(const Vec2& anchorPoint)
{
    Node::setAnchorPoint(anchorPoint);
}

void ProgressTimer::setColor(const Color3B& color)
{
    if (_sprite == nullptr) {
        return;
    }
    _sprite->setColor(color);
    updateColor();
}

const Color3B& ProgressTimer::getColor() const
{
    return _sprite ? _sprite->getColor() : Color3B::WHITE;
}

void ProgressTimer::setOpacity(uint8_t opacity)
{
    if (_sprite == nullptr) {
        return;
    }
    _sprite->setOpacity(opacity);
    updateColor();
}

uint8_t ProgressTimer::getOpacity() const
{
    return _sprite ? _sprite->getOpacity() : 255;
}

void ProgressTimer::updateColor()
{
    if (_sprite == nullptr || _vertexData == nullptr) {
        return;
    }
    // One corner stands for the whole sprite, so differing corner colours do not carry over to the
    // timer.
    const Color4B color = _sprite->getQuad().tl.colors;
    for (int i = 0; i < _vertexDataCount; ++i) {
        _vertexData[i].colors = color;
    }
}

// Each corner takes two bits, x in the higher and y in the lower. For index 1 the forward shifts
// are 3 and 2, giving (1, 0), the bottom right; reversed they are 5 and 4, giving (0, 0), the
// bottom left.
Vec2 ProgressTimer::boundaryTexCoord(char index)
{
    if (index < 0 || index > 3) {
        return Vec2::ZERO;
    }
    const int i = index;
    const unsigned char bits = kProgressTextureCoords;
    if (_reverseDirection) {
        return Vec2(static_cast<float>((bits >> (7 - 2 * i)) & 1), static_cast<float>((bits >> (6 - 2 * i)) & 1));
    }
    return Vec2(static_cast<float>((bits >> (2 * i + 1)) & 1), static_cast<float>((bits >> (2 * i)) & 1));
}

Tex2F ProgressTimer::textureCoordFromAlphaPoint(Vec2 alpha)
{
    if (_sprite == nullptr) {
        return Tex2F(0.0f, 0.0f);
    }
    const V3F_C4B_T2F_Quad& quad = _sprite->getQuad();
    const Vec2 min(quad.bl.texCoords.u, quad.bl.texCoords.v);
    const Vec2 max(quad.tr.texCoords.u, quad.tr.texCoords.v);
    // A rotated frame lies on its side in the texture, so the sprite's x runs along v. Only the
    // texture lookup swaps; vertexFromAlphaPoint keeps the axes as they are.
    if (_sprite->isTextureRectRotated()) {
        std::swap(alpha.x, alpha.y);
    }
    return Tex2F(min.x * (1.0f - alpha.x) + max.x * alpha.x, min.y * (1.0f - alpha.y) + max.y * alpha.y);
}

Vec2 ProgressTimer::vertexFromAlphaPoint(Vec2 alpha)
{
    if (_sprite == nullptr) {
        return Vec2::ZERO;
    }
    const V3F_C4B_T2F_Quad& quad = _sprite->getQuad();
    const Vec2 min(quad.bl.vertices.x, quad.bl.vertices.y);
    const Vec2 max(quad.tr.vertices.x, quad.tr.vertices.y);
    return Vec2(min.x * (1.0f - alpha.x) + max.x * alpha.x, min.y * (1.0f - alpha.y) + max.y * alpha.y);
}

void ProgressTimer::setVertex(int index, const Vec2& alpha)
{
    _vertexData[index].texCoords = textureCoordFromAlphaPoint(alpha);
    _vertexData[index].vertices = vertexFromAlphaPoint(alpha);
}

void ProgressTimer::updateProgress()
{
    switch (_type) {
    case Type::RADIAL:
        updateRadial();
        break;
    case Type::BAR:
        updateBar();
        break;
    }
}

// Builds a triangle fan: the pivot, the 12 o'clock point, the corners already passed, and the
// point where the sweep's edge meets the border. With a central pivot, 25% forward points at 3
// o'clock, hits edge 1 at (1, 0.5) and needs four vertices; 100% passes four corners and needs
// seven.
void ProgressTimer::updateRadial()
{
    if (_sprite == nullptr) {
        return;
    }
    const float alpha = _percentage / 100.0f;
    const float angle = kTwoPi * (_reverseDirection ? alpha : 1.0f - alpha);

    // The 12 o'clock point, and where the sweep's edge points to.
    const Vec2 topMid(_midpoint.x, 1.0f);
    const Vec2 percentagePt = topMid.rotateByAngle(_midpoint, angle);

    int index = 0;
    Vec2 hit;
    // At both ends the ray points at 12 o'clock, where edges 0 and 4 meet, so an intersection
    // could not tell empty from full. Index 0 makes a fan with no area, index 4 one over the whole
    // square.
    if (alpha == 0.0f) {
        hit = topMid;
        index = 0;
    } else if (alpha == 1.0f) {
        hit = topMid;
        index = 4;
    } else {
        float minT = FLT_MAX;
        for (int i = 0; i <= 4; ++i) {
            const int previous = (i + 3) % 4;
            Vec2 edgeStart = boundaryTexCoord(static_cast<char>(i % 4));
            Vec2 edgeEnd = boundaryTexCoord(static_cast<char>(previous));
            // Edges 0 and 4 are the two halves of the top edge, split at 12 o'clock.
            if (i == 0) {
                edgeEnd = edgeStart.lerp(edgeEnd, 1.0f - _midpoint.x);
            } else if (i == 4) {
                edgeStart = edgeStart.lerp(edgeEnd, 1.0f - _midpoint.x);
            }
            float s = 0.0f;
            float t = 0.0f;
            if (Vec2::isLineIntersect(edgeStart, edgeEnd, _midpoint, percentagePt, &s, &t)) {
                // Both halves of the top lie on one line and give the same t, so only s, the
                // position along the segment, says which was hit. The other sides need no such
                // test: from a pivot inside the square, the nearest line ahead is the side the ray
                // leaves by.
                if ((i == 0 || i == 4) && !(0.0f <= s && s <= 1.0f)) {
                    continue;
                }
                if (t >= 0.0f && t < minT) {
                    minT = t;
                    index = i;
                }
            }
        }
        // No edge hit (the pivot on the top edge) leaves the hit on the pivot.
        const Vec2 direction = percentagePt - _midpoint;
        hit = _midpoint + (minT == FLT_MAX ? Vec2::ZERO : direction * minT);
    }

    bool sameIndexCount = true;
    // A dropped list has count 0 and index + 3 is at least 3, so it too counts as changed and gets
    // all its vertices written.
    if (_vertexDataCount != index + 3) {
        sameIndexCount = false;
        freeVertexData();
    }
    if (_vertexData == nullptr && !allocateVertexData(index + 3)) {
        return;
    }
    updateColor();

    // While the sweep stays on one edge the count holds, and only the last vertex is moved.
    if (!sameIndexCount) {
        setVertex(0, _midpoint);
        setVertex(1, topMid);
        for (int i = 0; i < index; ++i) {
            setVertex(i + 2, boundaryTexCoord(static_cast<char>(i)));
        }
    }
    setVertex(_vertexDataCount - 1, hit);
}

// Computes a rectangle around the pivot, half its size to each side. A pivot of (0, 0) and a
// change rate of (1, 0) at 40% give an offset of (0.2, 0.5): x from −0.2 to 0.2 is shifted to
// 0–0.4 and y from −0.5 to 0.5 to 0–1, so the bar grows rightwards at full height.
void ProgressTimer::updateBar()
{
    if (_sprite == nullptr) {
        return;
    }
    const float alpha = _percentage / 100.0f;
    const Vec2 offset = Vec2((1.0f - _barChangeRate.x) + alpha * _barChangeRate.x,
                             (1.0f - _barChangeRate.y) + alpha * _barChangeRate.y) *
                        0.5f;
    Vec2 min = _midpoint - offset;
    Vec2 max = _midpoint + offset;
    // Kept inside the unit square by shifting, not by cutting.
    if (min.x < 0.0f) {
        max.x += -min.x;
        min.x = 0.0f;
    }
    if (max.x > 1.0f) {
        min.x -= max.x - 1.0f;
        max.x = 1.0f;
    }
    if (min.y < 0.0f) {
        max.y += -min.y;
        min.y = 0.0f;
    }
    if (max.y > 1.0f) {
        min.y -= max.y - 1.0f;
        max.y = 1.0f;
    }

    // setReverseDirection changes the flag and keeps the list, so a list built for the other
    // direction (4 or 8 vertices) may still be here: rebuilt at the size this one writes.
    if (_vertexData != nullptr && _vertexDataCount != (_reverseDirection ? 8 : 4)) {
        freeVertexData();
    }
    if (!_reverseDirection) {
        if (_vertexData == nullptr && !allocateVertexData(4)) {
            return;
        }
        setVertex(0, Vec2(min.x, max.y));
        setVertex(1, Vec2(min.x, min.y));
        setVertex(2, Vec2(max.x, max.y));
        setVertex(3, Vec2(max.x, min.y));
    } else {
        // The outer edges do not depend on the percentage, so they are written once; later updates
        // move only the inner vertices 2 to 5.
        if (_vertexData == nullptr) {
            if (!allocateVertexData(8)) {
                return;
            }
            setVertex(0, Vec2(0.0f, 1.0f));
            setVertex(1, Vec2(0.0f, 0.0f));
            setVertex(6, Vec2(1.0f, 1.0f));
            setVertex(7, Vec2(1.0f, 0.0f));
        }
        setVertex(2, Vec2(min.x, max.y));
        setVertex(3, Vec2(min.x, min.y));
        setVertex(4, Vec2(max.x, max.y));
        setVertex(5, Vec2(max.x, min.y));
    }
    updateColor();
}

void ProgressTimer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_vertexData == nullptr || _sprite == nullptr || renderer == nullptr) {
        return;
    }
    _customCommand.init(_globalZOrder);
    _drawTransform = transform;
    _drawFlags = flags;
    renderer->addCommand(&_customCommand);
}

void ProgressTimer::onDraw(const Mat4& transform, uint32_t /*flags*/)
{
    GLProgram* program = getGLProgram();
    // The geometry may have been dropped between the visit and the render.
    if (program == nullptr || _vertexData == nullptr || _sprite == nullptr) {
        return;
    }
    program->use();
    program->setUniformsForBuiltins(transform);

    const BlendFunc& blend = _sprite->getBlendFunc();
    GL::blendFunc(blend.src, blend.dst);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    Texture2D* texture = _sprite->getTexture();
    GL::bindTexture2D(texture ? texture->getName() : 0);

    // The attributes point straight into the vertex list, which works only while no
    // GL_ARRAY_BUFFER is bound: with one bound, GL would take these addresses as offsets into it.
    const auto* base = reinterpret_cast<const unsigned char*>(_vertexData);
    const GLsizei stride = sizeof(V2F_C4B_T2F);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(V2F_C4B_T2F, vertices));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(V2F_C4B_T2F, texCoords));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          base + offsetof(V2F_C4B_T2F, colors));

    int drawCalls = 1;
    if (_type == Type::RADIAL) {
        glDrawArrays(GL_TRIANGLE_FAN, 0, _vertexDataCount);
    } else if (!_reverseDirection) {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, _vertexDataCount);
    } else {
        // Vertices 0–3 are the part left of the gap and 4–7 the part right of it; one strip over
        // all eight would fill the gap as well.
        glDrawArrays(GL_TRIANGLE_STRIP, 0, _vertexDataCount / 2);
        glDrawArrays(GL_TRIANGLE_STRIP, 4, _vertexDataCount / 2);
        drawCalls = 2;
    }
    if (Renderer* renderer = Director::getInstance()->getRenderer()) {
        renderer->addDrawnBatches(drawCalls);
        renderer->addDrawnVertices(_vertexDataCount);
    }
}

} // namespace lyra
