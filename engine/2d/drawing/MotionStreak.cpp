/*
 * Grows, ages and draws a ribbon from parallel arrays that share one point index, oldest point
 * first. The position setters only record the head; update() then ages and compacts the points,
 * may append the head as the newest one, and has lyVertexLineToPolygon() widen the chain into
 * vertex pairs. draw() queues a command, and onDraw() later hands the arrays to OpenGL ES as they
 * stand at that moment. A point therefore owns two vertices, eight colour bytes and four texture
 * floats, and code that moves or adds a point must keep all of these in step.
 */
#include "2d/drawing/MotionStreak.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdlib>

#include "base/Director.h"
#include "base/Macros.h"
#include "base/NumericCasts.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace lyra {

namespace motionstreak_detail {

// Turns a vector a quarter turn counterclockwise with its length kept: (1, 0) becomes (0, 1).
Vec2 perp(const Vec2& v)
{
    return Vec2(-v.y, v.x);
}

// Angles in radians below which a joint is sharp (70°) or a bend (170°).
constexpr float kSharpAngle = 1.2217305f;
constexpr float kBendAngle = 2.9670596f;

// The most points a streak keeps: a count that the five arrays can be allocated for.
constexpr long long kMaxPointLimit = 1LL << 24;

} // namespace motionstreak_detail

void lyVertexLineToPolygon(Vec2* points, float stroke, Vec2* vertices, unsigned int offset, unsigned int nuPoints)
{
    using motionstreak_detail::perp;
    const unsigned long long total = static_cast<unsigned long long>(offset) + nuPoints;
    // A lone point has no direction to widen across. update() relies on this return when fast mode
    // is off and it passes zero or one point.
    if (total <= 1 || points == nullptr || vertices == nullptr) {
        return;
    }
    const unsigned int count = static_cast<unsigned int>(total);
    // Half the width goes to each side of the point, so a stroke of 10 puts the two vertices 5
    // away from it and 10 apart.
    stroke *= 0.5f;
    const unsigned int last = count - 1;

    // Point i writes vertices 2i and 2i + 1. With offset 5 and one point, only vertices 10 and 11
    // are computed, from points 4 and 5. In fast mode i is therefore 0 or last, and the joint
    // cases below serve the full rebuild.
    for (unsigned int i = offset; i < count; ++i) {
        const Vec2 p1 = points[i];
        Vec2 perpVector;
        if (i == 0) {
            perpVector = perp((p1 - points[1]).getNormalized());
        } else if (i == last) {
            perpVector = perp((points[i - 1] - p1).getNormalized());
        } else {
            const Vec2 p2 = points[i + 1];
            const Vec2 p0 = points[i - 1];
            const Vec2 p2p1 = (p2 - p1).getNormalized();
            const Vec2 p0p1 = (p0 - p1).getNormalized();
            // Clamped: rounding can push the dot product of unit vectors just past ±1.
            float cosine = p2p1.dot(p0p1);
            cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
            const float angle = std::acos(cosine);
            // The angle lies between the directions to the two neighbours, so a small one means
            // the path doubles back. Both directions then nearly agree, and the width has to run
            // across their average.
            if (angle < motionstreak_detail::kSharpAngle) {
                perpVector = perp(((p2p1 + p0p1) * 0.5f).getNormalized());
            } else if (angle < motionstreak_detail::kBendAngle) {
                // At an ordinary bend the average of the two directions points into the corner and
                // already cuts across the ribbon, so it is used without turning it.
                perpVector = ((p2p1 + p0p1) * 0.5f).getNormalized();
            } else {
                // On a nearly straight run the two directions almost cancel out and their average
                // gives no usable direction, so the line from the previous to the next point is
                // used instead.
                perpVector = perp((p2 - p0).getNormalized());
            }
        }
        perpVector = perpVector * stroke;
        vertices[i * 2] = Vec2(p1.x + perpVector.x, p1.y + perpVector.y);
        vertices[i * 2 + 1] = Vec2(p1.x - perpVector.x, p1.y - perpVector.y);
    }

    // Joints whose quad came out twisted get their next pair swapped.
    for (unsigned int i = offset == 0 ? 0 : offset - 1; i < last; ++i) {
        const unsigned int idx = i * 2;
        const unsigned int idx1 = idx + 2;
        const Vec2 p1 = vertices[idx];
        const Vec2 p2 = vertices[idx + 1];
        const Vec2 p3 = vertices[idx1];
        const Vec2 p4 = vertices[idx1 + 1];
        float s = 0.0f;
        // In an untwisted quad the diagonals p1–p4 and p2–p3 cross between their ends. Take points
        // (0,0), (2,0), (4,0) and stroke 2: the first pair is (0,-1), (0,1), but the straight
        // joint gives (2,1), (2,-1), because it measures forwards while the end points measure
        // backwards. The diagonals are then parallel and the second pair is swapped.
        const bool fixVertex = !lyVertexLineIntersect(p1.x, p1.y, p4.x, p4.y, p2.x, p2.y, p3.x, p3.y, &s);
        if (fixVertex || s < 0.0f || s > 1.0f) {
            vertices[idx1] = p4;
            vertices[idx1 + 1] = p3;
        }
    }
}

// Moves A to the origin and turns B onto the x axis, so that the crossing is where CD has y = 0.
// Neither line is cut off at its ends: T may fall below 0 or above 1, which the caller tests. For
// A (0,0), B (4,0), C (1,-1), D (3,1) the crossing is at x = 2 and T is 0.5.
bool lyVertexLineIntersect(float Ax, float Ay, float Bx, float By, float Cx, float Cy, float Dx, float Dy, float* T)
{
    if ((Ax == Bx && Ay == By) || (Cx == Dx && Cy == Dy)) {
        return false;
    }
    Bx -= Ax;
    By -= Ay;
    Cx -= Ax;
    Cy -= Ay;
    Dx -= Ax;
    Dy -= Ay;
    const float distAB = std::sqrt(Bx * Bx + By * By);
    const float theCos = Bx / distAB;
    const float theSin = By / distAB;
    // Held in a temporary because the new Cy still needs the old Cx; the same goes for D below.
    float newX = Cx * theCos + Cy * theSin;
    Cy = Cy * theCos - Cx * theSin;
    Cx = newX;
    newX = Dx * theCos + Dy * theSin;
    Dy = Dy * theCos - Dx * theSin;
    Dx = newX;
    // Equal heights above AB mean parallel lines, and the division below would be by zero. T is
    // left unwritten.
    if (Cy == Dy) {
        return false;
    }
    if (T) {
        *T = (Dx + (Cx - Dx) * Dy / (Dy - Cy)) / distAB;
    }
    return true;
}

MotionStreak::MotionStreak()
    : _fastMode(false), _startingPositionInitialized(false), _texture(nullptr),
      _blendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED), _stroke(0.0f), _fadeDelta(0.0f), _minSeg(0.0f), _maxPoints(0),
      _nuPoints(0), _previousNuPoints(0), _pointVertexes(nullptr), _pointState(nullptr), _vertices(nullptr),
      _colorPointer(nullptr), _texCoords(nullptr), _drawFlags(0)
{
    // The members are read when the command runs, so draw() has to store the transform and flags
    // before it queues the command.
    _customCommand.func = [this]() { onDraw(_drawTransform, _drawFlags); };
}

MotionStreak::~MotionStreak()
{
    Texture2D* texture = _texture;
    _texture = nullptr;
    LY_SAFE_RELEASE(texture);
    // free() accepts null, so this also cleans up a streak whose initWithFade() failed before or
    // during the allocations.
    std::free(_pointState);
    std::free(_pointVertexes);
    std::free(_vertices);
    std::free(_colorPointer);
    std::free(_texCoords);
}

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color, const std::string& path)
{
    auto* streak = new MotionStreak();
    if (streak->initWithFade(fade, minSeg, stroke, color, path)) {
        streak->autorelease();
        return streak;
    }
    delete streak;
    return nullptr;
}

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture)
{
    auto* streak = new MotionStreak();
    if (streak->initWithFade(fade, minSeg, stroke, color, texture)) {
        streak->autorelease();
        return streak;
    }
    delete streak;
    return nullptr;
}

bool MotionStreak::initWithFade(float fade, float minSeg, float stroke, const Color3B& color, const std::string& path)
{
    if (path.empty()) {
        LYASSERT(false, "Invalid filename");
        return false;
    }
    Director* director = Director::getInstance();
    TextureCache* cache = director ? director->getTextureCache() : nullptr;
    // A null texture does not make initialisation fail; just the empty path above does.
    Texture2D* texture = cache && !path.empty() ? cache->addImage(path) : nullptr;
    return initWithFade(fade, minSeg, stroke, color, texture);
}

bool MotionStreak::initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture)
{
    // Calls the base setter by name: the override would move the head instead and mark the
    // starting position as given.
    Node::setPosition(Vec2::ZERO);
    setAnchorPoint(Vec2::ZERO);
    ignoreAnchorPointForPosition(true);
    _startingPositionInitialized = false;
    _positionR = Vec2::ZERO;
    _fastMode = true;
    // A minSeg of -1 selects a fifth of the stroke. The value is then squared to match
    // distanceSquared() in update(): stroke 10 gives 2, stored as 4.
    _minSeg = (minSeg == -1.0f) ? stroke / 5.0f : minSeg;
    _minSeg *= _minSeg;
    _stroke = stroke;
    // Share of a point's life lost per second: a fade of 0.5 gives 2, so the state runs from 1 to
    // 0 in half a second.
    _fadeDelta = 1.0f / fade;

    // A fade that is negative, not a number or too long for memory gets the fewest points
    // (2) or fails, instead of a count the arrays cannot hold.
    const double wanted = std::isnan(fade) ? 0.0 : std::floor(static_cast<double>(fade) * 60.0);
    // Room for 60 points per second of fade plus two: 0.5 gives 32. A fade of -1 gives -58, which
    // is raised to 2 below. Too large a value becomes one above the limit, so that the later check
    // rejects it before anything is allocated.
    long long points = wanted > static_cast<double>(motionstreak_detail::kMaxPointLimit)
                           ? motionstreak_detail::kMaxPointLimit + 1
                           : truncateSaturating<long long>(wanted) + 2;
    if (points < 2) {
        points = 2;
    }
    if (points > motionstreak_detail::kMaxPointLimit) {
        return false;
    }
    _maxPoints = static_cast<unsigned int>(points);
    _nuPoints = 0;
    _previousNuPoints = 0;
    const size_t n = _maxPoints;
    // Each point needs one state, one position, two vertices, two texture coordinate pairs and two
    // RGBA colours, which explains the factors below.
    _pointState = static_cast<float*>(std::malloc(sizeof(float) * n));
    _pointVertexes = static_cast<Vec2*>(std::malloc(sizeof(Vec2) * n));
    _vertices = static_cast<Vec2*>(std::malloc(sizeof(Vec2) * n * 2));
    _texCoords = static_cast<float*>(std::malloc(sizeof(float) * n * 4));
    _colorPointer = static_cast<uint8_t*>(std::malloc(sizeof(uint8_t) * n * 2 * 4));
    if (!_pointState || !_pointVertexes || !_vertices || !_texCoords || !_colorPointer) {
        return false;
    }

    _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    setTexture(texture);
    setColor(color);
    scheduleUpdate();
    return true;
}

void MotionStreak::setPosition(const Vec2& position)
{
    // Lets update() start adding points. Nothing is appended here, so of several moves between two
    // updates just the last can leave a point.
    _startingPositionInitialized = true;
    _positionR = position;
}

void MotionStreak::setPosition(float x, float y)
{
    _startingPositionInitialized = true;
    _positionR.x = x;
    _positionR.y = y;
}

const Vec2& MotionStreak::getPosition() const
{
    return _positionR;
}

void MotionStreak::getPosition(float* x, float* y) const
{
    if (x) {
        *x = _positionR.x;
    }
    if (y) {
        *y = _positionR.y;
    }
}

void MotionStreak::setPositionX(float x)
{
    _startingPositionInitialized = true;
    _positionR.x = x;
}

float MotionStreak::getPositionX() const
{
    return _positionR.x;
}

void MotionStreak::setPositionY(float y)
{
    _startingPositionInitialized = true;
    _positionR.y = y;
}

float MotionStreak::getPositionY() const
{
    return _positionR.y;
}

void MotionStreak::tintWithColor(const Color3B& colors)
{
    setColor(colors);
    // setColor() serves the points still to come, since update() reads the displayed colour when
    // it appends; this loop recolours the existing vertices. Byte 3 of each is skipped because it
    // holds the alpha derived from age.
    for (unsigned int i = 0; i < _nuPoints * 2; ++i) {
        _colorPointer[i * 4] = colors.r;
        _colorPointer[i * 4 + 1] = colors.g;
        _colorPointer[i * 4 + 2] = colors.b;
    }
}

Texture2D* MotionStreak::getTexture() const
{
    return _texture;
}

void MotionStreak::setTexture(Texture2D* texture)
{
    if (_texture == texture) {
        return;
    }
    // The new texture is retained and stored before the old one is released, so the member does
    // not point at a texture that has been let go.
    if (texture) {
        texture->retain();
    }
    Texture2D* old = _texture;
    _texture = texture;
    LY_SAFE_RELEASE(old);
}

void MotionStreak::setBlendFunc(const BlendFunc& blendFunc)
{
    _blendFunc = blendFunc;
}

const BlendFunc& MotionStreak::getBlendFunc() const
{
    return _blendFunc;
}

void MotionStreak::setOpacity(uint8_t /*opacity*/)
{
    LYASSERT(false, "Set opacity no supported");
}

uint8_t MotionStreak::getOpacity() const
{
    LYASSERT(false, "Opacity no supported");
    return 0;
}

void MotionStreak::setOpacityModifyRGB(bool /*value*/) {}

bool MotionStreak::isOpacityModifyRGB() const
{
    return false;
}

void MotionStreak::update(float delta)
{
    if (!_startingPositionInitialized) {
        return;
    }
    // From here on delta is a share of a point's life, not seconds.
    delta *= _fadeDelta;

    unsigned int newIdx = 0;
    unsigned int newIdx2 = 0;
    unsigned int mov = 0;
    // Compacts the arrays in place: mov counts the expired points so far, and each survivor moves
    // down by that many. If point 0 of three expires, points 1 and 2 become 0 and 1.
    for (unsigned int i = 0; i < _nuPoints; ++i) {
        _pointState[i] -= delta;
        if (_pointState[i] <= 0) {
            mov++;
        } else {
            newIdx = i - mov;
            if (mov > 0) {
                _pointState[newIdx] = _pointState[i];
                _pointVertexes[newIdx] = _pointVertexes[i];
                const unsigned int i2 = i * 2;
                newIdx2 = newIdx * 2;
                _vertices[newIdx2] = _vertices[i2];
                _vertices[newIdx2 + 1] = _vertices[i2 + 1];
                const unsigned int i4 = i * 8;
                const unsigned int newIdx4 = newIdx * 8;
                // Copies just red, green and blue for both vertices; the alpha is written below
                // from the remaining life.
                for (unsigned int c = 0; c < 3; ++c) {
                    _colorPointer[newIdx4 + c] = _colorPointer[i4 + c];
                    _colorPointer[newIdx4 + 4 + c] = _colorPointer[i4 + 4 + c];
                }
            } else {
                newIdx2 = newIdx * 2;
            }
            // A state of 0.5 gives alpha 127. Bytes 3 and 7 of the point's eight are the alphas of
            // its two vertices.
            const uint8_t alpha = static_cast<uint8_t>(_pointState[newIdx] * 255.0f);
            _colorPointer[newIdx2 * 4 + 3] = alpha;
            _colorPointer[newIdx2 * 4 + 7] = alpha;
        }
    }
    _nuPoints -= mov;

    bool appendNewPoint = true;
    // The arrays are full, and the head is not recorded until a point has faded.
    if (_nuPoints >= _maxPoints) {
        appendNewPoint = false;
    } else if (_nuPoints > 0) {
        // The head must be at least minSeg from the newest point and about 1.41 times minSeg from
        // the one before it, as 2 is applied to a squared length. With minSeg 2 these are 2 and
        // about 2.83, which also holds back a head that turns back on its path.
        const bool a1 = _pointVertexes[_nuPoints - 1].distanceSquared(_positionR) < _minSeg;
        const bool a2 =
            (_nuPoints == 1) ? false : (_pointVertexes[_nuPoints - 2].distanceSquared(_positionR) < (_minSeg * 2.0f));
        if (a1 || a2) {
            appendNewPoint = false;
        }
    }

    if (appendNewPoint) {
        _pointVertexes[_nuPoints] = _positionR;
        _pointState[_nuPoints] = 1.0f;
        const unsigned int offset = _nuPoints * 8;
        const Color3B color = getDisplayedColor();
        for (unsigned int k = 0; k < 2; ++k) {
            _colorPointer[offset + k * 4] = color.r;
            _colorPointer[offset + k * 4 + 1] = color.g;
            _colorPointer[offset + k * 4 + 2] = color.b;
            _colorPointer[offset + k * 4 + 3] = 255;
        }
        // _nuPoints is still the index of the new point here. A first point gets no vertices; the
        // second computes both pairs, and each later one adds just its own, leaving the existing
        // edges untouched.
        if (_nuPoints > 0 && _fastMode) {
            if (_nuPoints > 1) {
                lyVertexLineToPolygon(_pointVertexes, _stroke, _vertices, _nuPoints, 1);
            } else {
                lyVertexLineToPolygon(_pointVertexes, _stroke, _vertices, 0, 2);
            }
        }
        _nuPoints++;
    }

    // Outside fast mode the whole strip is rebuilt on each update, which gives inner points a
    // proper joint once they have a neighbour on both sides.
    if (!_fastMode) {
        lyVertexLineToPolygon(_pointVertexes, _stroke, _vertices, 0, _nuPoints);
    }

    // The coordinates depend on index and count alone, so they stay valid while the count is
    // unchanged, even if one point expired and another arrived. Four points get v = 0, 0.25, 0.5
    // and 0.75.
    if (_nuPoints && _previousNuPoints != _nuPoints) {
        const float texDelta = 1.0f / static_cast<float>(_nuPoints);
        for (unsigned int i = 0; i < _nuPoints; ++i) {
            _texCoords[i * 4] = 0.0f;
            _texCoords[i * 4 + 1] = texDelta * static_cast<float>(i);
            _texCoords[i * 4 + 2] = 1.0f;
            _texCoords[i * 4 + 3] = texDelta * static_cast<float>(i);
        }
        _previousNuPoints = _nuPoints;
    }
}

void MotionStreak::reset()
{
    // The head and its starting flag are kept, so the next update can begin a new ribbon at the
    // current head.
    _nuPoints = 0;
}

void MotionStreak::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // One point is a single vertex pair and forms no triangle; two points give the first two.
    if (_nuPoints <= 1) {
        return;
    }
    _customCommand.init(_globalZOrder);
    _drawTransform = transform;
    _drawFlags = flags;
    if (renderer) {
        renderer->addCommand(&_customCommand);
    }
}

void MotionStreak::onDraw(const Mat4& transform, uint32_t /*flags*/)
{
    GLProgram* program = _glProgramState ? _glProgramState->getGLProgram() : nullptr;
    // No texture (a file the cache could not load): nothing to bind, nothing drawn.
    if (program == nullptr || _texture == nullptr || _nuPoints <= 1) {
        return;
    }
    program->use();
    program->setUniformsForBuiltins(transform);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    GL::bindTexture2D(_texture->getName());
    // The arrays are passed by address, tightly packed, and read by the draw call below, so they
    // must stay allocated until then. GL_TRUE on the colours maps bytes 0–255 to 0–1.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, _vertices);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, _texCoords);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, _colorPointer);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(_nuPoints * 2));
    Director* director = Director::peekInstance();
    if (Renderer* renderer = director ? director->getRenderer() : nullptr) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(static_cast<int>(_nuPoints * 2));
    }
}

} // namespace lyra
