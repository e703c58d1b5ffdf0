/*
 * Changes a node's position, rotation, skew, scale, visibility, opacity or colour over time.
 * Starting an action captures the node's present state and derives the change for this run;
 * update() then writes the value for a given progress, where 1 is the end. Position changes go
 * through stackPosition(), so several of them can share a node, while the other properties are
 * written outright from the captured start, so the last writer wins. Variants with an absolute
 * goal turn it into a difference at the start and largely reuse the relative arithmetic. Fades may
 * also be linked in pairs, so that one returns to the opacity the other began from.
 */
#include "actions/ActionProperty.h"

#include <algorithm>
#include <cmath>

#include "2d/Node.h"
#include "base/Macros.h"

namespace lyra {

namespace {

// A refused argument, such as a negative number of jumps, ends here as a null result with the new
// action released; otherwise the autorelease pool takes over the reference from new.
template <class T> T* finishPropertyAction(T* action, bool initialised)
{
    if (!initialised) {
        action->release();
        return nullptr;
    }
    action->autorelease();
    return action;
}

// Moves the node by its path offset on top of wherever it was shifted to since the last
// update, so that several moves of one node add up. A move to an absolute destination passes
// it for its last update: when nothing shifted the path since the run began, the node lands
// on the destination itself (start + (destination - start) can miss it by a rounding step).
void stackPosition(Node* target, Vec2& startPosition, Vec2& previousPosition, const Vec2& offset,
                   const Vec2* destination = nullptr, const Vec2& runStart = Vec2::ZERO)
{
    const Vec2 current = target->getPosition();
    // What the node moved beyond this action's last write is added to the start. With start 0,
    // previous 10 and the node now at 15, the start becomes 5, and an offset of 20 puts the node
    // at 25.
    startPosition += current - previousPosition;
    Vec2 newPosition = startPosition + offset;
    // The comparison is exact: after a shift of 5 this branch is skipped and the node ends 5 past
    // the destination, keeping the other mover's share.
    if (destination && startPosition == runStart) {
        newPosition = *destination;
    }
    target->setPosition(newPosition);
    // Remembered so that the next update can tell this action's own movement from that of others.
    previousPosition = newPosition;
}

// The shortest turn from the reduced start to the destination.
float shortestTurn(float difference)
{
    // One correction of a full turn brings differences between -540 and 540 within half a turn:
    // 350 becomes -10 and -270 becomes 90. Exactly 180 or -180 is kept, so a half turn goes the
    // way of its sign.
    if (difference > 180.0f) {
        difference -= 360.0f;
    }
    if (difference < -180.0f) {
        difference += 360.0f;
    }
    return difference;
}

// A channel value computed in floating point: truncated toward zero and held inside 0–255
// (a value that is not a number gives 0).
uint8_t toChannel(float value)
{
    // Written as a negated test because comparisons with NaN are false, which sends NaN here too.
    if (!(value > 0.0f)) {
        return 0;
    }
    // Has to come before the cast: converting a float outside the range of uint8_t is undefined
    // behaviour.
    if (value >= 255.0f) {
        return 255;
    }
    return static_cast<uint8_t>(value);
}

// One coordinate of a cubic Bezier curve, from a at t = 0 to d at t = 1, pulled toward b and c
// between. At t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8, so 0, 0, 100, 100 gives 50.
float bezierat(float a, float b, float c, float d, float t)
{
    return powf(1 - t, 3) * a + 3 * t * powf(1 - t, 2) * b + 3 * powf(t, 2) * (1 - t) * c + powf(t, 3) * d;
}

} // namespace

// MoveBy

MoveBy* MoveBy::create(float duration, const Vec2& deltaPosition)
{
    auto* action = new MoveBy();
    return finishPropertyAction(action, action->initWithDuration(duration, deltaPosition));
}

bool MoveBy::initWithDuration(float duration, const Vec2& deltaPosition)
{
    ActionInterval::initWithDuration(duration);
    _positionDelta = deltaPosition;
    return true;
}

MoveBy* MoveBy::clone() const
{
    // Copies the settings but not the captured positions, which the clone takes from its own
    // target when it starts.
    return create(_duration, _positionDelta);
}

MoveBy* MoveBy::reverse() const
{
    return create(_duration, -_positionDelta);
}

void MoveBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target) {
        // All three begin equal. The start and previous positions follow later shifts, while
        // _runStart stays put as the mark that shows whether a shift happened.
        _runStart = _previousPosition = _startPosition = target->getPosition();
    }
}

void MoveBy::update(float t)
{
    if (_target) {
        stackPosition(_target, _startPosition, _previousPosition, _positionDelta * t);
    }
}

// MoveTo

MoveTo* MoveTo::create(float duration, const Vec2& position)
{
    auto* action = new MoveTo();
    return finishPropertyAction(action, action->initWithDuration(duration, position));
}

bool MoveTo::initWithDuration(float duration, const Vec2& position)
{
    ActionInterval::initWithDuration(duration);
    _endPosition = position;
    return true;
}

MoveTo* MoveTo::clone() const
{
    return create(_duration, _endPosition);
}

void MoveTo::startWithTarget(Node* target)
{
    MoveBy::startWithTarget(target);
    if (target) {
        // Recomputed on each start, so a reused action heads for the same spot from wherever the
        // node is: from 10 to a destination of 50 the delta is 40. MoveBy::update() then works
        // unchanged.
        _positionDelta = _endPosition - target->getPosition();
    }
}

void MoveTo::update(float t)
{
    // Progress of exactly 1 takes the path that can land on the destination; other values, even
    // ones past 1, follow the line.
    if (_target && t == 1.0f) {
        stackPosition(_target, _startPosition, _previousPosition, _positionDelta, &_endPosition, _runStart);
    } else {
        MoveBy::update(t);
    }
}

// RotateTo

RotateTo* RotateTo::create(float duration, float dstAngle)
{
    // The same angle for both axes lets update() write a plain rotation when the node's own two
    // angles agree as well.
    return create(duration, dstAngle, dstAngle);
}

RotateTo* RotateTo::create(float duration, float dstAngleX, float dstAngleY)
{
    auto* action = new RotateTo();
    return finishPropertyAction(action, action->initWithDuration(duration, dstAngleX, dstAngleY));
}

bool RotateTo::initWithDuration(float duration, float dstAngleX, float dstAngleY)
{
    ActionInterval::initWithDuration(duration);
    _dstAngleX = dstAngleX;
    _dstAngleY = dstAngleY;
    return true;
}

RotateTo* RotateTo::clone() const
{
    return create(_duration, _dstAngleX, _dstAngleY);
}

RotateTo* RotateTo::reverse() const
{
    LYASSERT(false, "RotateTo doesn't support the 'reverse' method");
    return nullptr;
}

void RotateTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target == nullptr) {
        return;
    }
    // fmodf keeps the sign of the captured angle: -370 starts at -10.
    _startAngleX = fmodf(target->getRotationSkewX(), 360.0f);
    // From 350 to 10 the raw difference of -340 becomes 20, so the node turns forward and ends at
    // 370 rather than unwinding to 10.
    _diffAngleX = shortestTurn(_dstAngleX - _startAngleX);
    _startAngleY = fmodf(target->getRotationSkewY(), 360.0f);
    _diffAngleY = shortestTurn(_dstAngleY - _startAngleY);
}

void RotateTo::update(float time)
{
    if (_target == nullptr) {
        return;
    }
    // Equal starts and equal turns make a plain rotation, written in one call; otherwise the two
    // axes are written separately.
    if (_startAngleX == _startAngleY && _diffAngleX == _diffAngleY) {
        _target->setRotation(_startAngleX + _diffAngleX * time);
    } else {
        _target->setRotationSkewX(_startAngleX + _diffAngleX * time);
        _target->setRotationSkewY(_startAngleY + _diffAngleY * time);
    }
}

// RotateBy

RotateBy* RotateBy::create(float duration, float deltaAngle)
{
    return create(duration, deltaAngle, deltaAngle);
}

RotateBy* RotateBy::create(float duration, float deltaAngleX, float deltaAngleY)
{
    auto* action = new RotateBy();
    return finishPropertyAction(action, action->initWithDuration(duration, deltaAngleX, deltaAngleY));
}

RotateBy* RotateBy::create(float duration, const Vec3& deltaAngle3D)
{
    auto* action = new RotateBy();
    return finishPropertyAction(action, action->initWithDuration(duration, deltaAngle3D));
}

bool RotateBy::initWithDuration(float duration, float deltaAngleX, float deltaAngleY)
{
    ActionInterval::initWithDuration(duration);
    _angleZ_X = deltaAngleX;
    _angleZ_Y = deltaAngleY;
    // Selects the set of angles that clone(), reverse(), startWithTarget() and update() use. Both
    // initialisers set it, so initialising again can switch the form.
    _is3D = false;
    return true;
}

bool RotateBy::initWithDuration(float duration, const Vec3& deltaAngle3D)
{
    ActionInterval::initWithDuration(duration);
    _angle3D = deltaAngle3D;
    _is3D = true;
    return true;
}

RotateBy* RotateBy::clone() const
{
    return _is3D ? create(_duration, _angle3D) : create(_duration, _angleZ_X, _angleZ_Y);
}

RotateBy* RotateBy::reverse() const
{
    // The flag has to pick the overload here, because the angles of the other form were not set by
    // the initialiser that ran.
    return _is3D ? create(_duration, -_angle3D) : create(_duration, -_angleZ_X, -_angleZ_Y);
}

void RotateBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target == nullptr) {
        return;
    }
    if (_is3D) {
        _startAngle3D = target->getRotation3D();
    } else {
        // Neither the start nor the delta is reduced to one turn, so a delta of 720 makes two full
        // turns.
        _startAngleZ_X = target->getRotationSkewX();
        _startAngleZ_Y = target->getRotationSkewY();
    }
}

void RotateBy::update(float time)
{
    if (_target == nullptr) {
        return;
    }
    if (_is3D) {
        _target->setRotation3D(Vec3(_startAngle3D.x + _angle3D.x * time, _startAngle3D.y + _angle3D.y * time,
                                    _startAngle3D.z + _angle3D.z * time));
    } else if (_startAngleZ_X == _startAngleZ_Y && _angleZ_X == _angleZ_Y) {
        _target->setRotation(_startAngleZ_X + _angleZ_X * time);
    } else {
        _target->setRotationSkewX(_startAngleZ_X + _angleZ_X * time);
        _target->setRotationSkewY(_startAngleZ_Y + _angleZ_Y * time);
    }
}

// SkewTo

SkewTo* SkewTo::create(float t, float sx, float sy)
{
    auto* action = new SkewTo();
    return finishPropertyAction(action, action->initWithDuration(t, sx, sy));
}

bool SkewTo::initWithDuration(float t, float sx, float sy)
{
    ActionInterval::initWithDuration(t);
    _endSkewX = sx;
    _endSkewY = sy;
    return true;
}

SkewTo* SkewTo::clone() const
{
    return create(_duration, _endSkewX, _endSkewY);
}

SkewTo* SkewTo::reverse() const
{
    LYASSERT(false, "reverse() not supported in SkewTo");
    return nullptr;
}

void SkewTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target == nullptr) {
        return;
    }
    // Skew X is reduced by 180, not 360: a skew of 200 starts at 20.
    _startSkewX = fmodf(target->getSkewX(), 180.0f);
    // The difference is still corrected by full turns of 360: from 20 to -170 the raw -190 becomes
    // 170, and the skew ends at 190.
    _deltaX = shortestTurn(_endSkewX - _startSkewX);
    _startSkewY = fmodf(target->getSkewY(), 360.0f);
    _deltaY = shortestTurn(_endSkewY - _startSkewY);
}

void SkewTo::update(float t)
{
    if (_target == nullptr) {
        return;
    }
    _target->setSkewX(_startSkewX + _deltaX * t);
    _target->setSkewY(_startSkewY + _deltaY * t);
}

// SkewBy

SkewBy* SkewBy::create(float t, float deltaSkewX, float deltaSkewY)
{
    auto* action = new SkewBy();
    return finishPropertyAction(action, action->initWithDuration(t, deltaSkewX, deltaSkewY));
}

bool SkewBy::initWithDuration(float t, float sx, float sy)
{
    ActionInterval::initWithDuration(t);
    // Kept apart from the inherited end skews, which depend on the node and are worked out in
    // startWithTarget().
    _skewX = sx;
    _skewY = sy;
    return true;
}

SkewBy* SkewBy::clone() const
{
    return create(_duration, _skewX, _skewY);
}

SkewBy* SkewBy::reverse() const
{
    return create(_duration, -_skewX, -_skewY);
}

void SkewBy::startWithTarget(Node* target)
{
    // Has to run first: it captures the reduced start skews, but also fills the deltas toward the
    // old end values, which the lines below replace.
    SkewTo::startWithTarget(target);
    // Taken as given, without the shortest-turn correction: a start of 30 and a delta of 200 end
    // at 230.
    _deltaX = _skewX;
    _deltaY = _skewY;
    _endSkewX = _startSkewX + _deltaX;
    _endSkewY = _startSkewY + _deltaY;
}

// JumpBy

JumpBy* JumpBy::create(float duration, const Vec2& position, float height, int jumps)
{
    auto* action = new JumpBy();
    return finishPropertyAction(action, action->initWithDuration(duration, position, height, jumps));
}

bool JumpBy::initWithDuration(float duration, const Vec2& position, float height, int jumps)
{
    // Checked before anything is stored, so a refused count leaves the action as it was. Zero is
    // accepted and gives a straight move without a hop.
    if (jumps < 0) {
        LYASSERT(false, "Number of jumps must be >= 0");
        return false;
    }
    ActionInterval::initWithDuration(duration);
    _delta = position;
    _height = height;
    _jumps = jumps;
    return true;
}

JumpBy* JumpBy::clone() const
{
    return create(_duration, _delta, _height, _jumps);
}

JumpBy* JumpBy::reverse() const
{
    // Only the travel is negated; the height keeps its sign, so the way back hops upward too.
    return create(_duration, -_delta, _height, _jumps);
}

void JumpBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target) {
        _runStart = _previousPosition = _startPosition = target->getPosition();
    }
}

void JumpBy::update(float t)
{
    if (_target == nullptr) {
        return;
    }
    // Progress inside the current jump: with 2 jumps, t = 0.25 gives 0.5, the top of the first
    // one. At t = 1 a whole number of jumps leaves 0, so the last jump ends on the ground.
    const float frac = fmodf(t * static_cast<float>(_jumps), 1.0f);
    // A parabola that is 0 at both ends of a jump and reaches the height halfway: for a height of
    // 80, a fraction of 0.25 gives 60 and 0.5 gives 80.
    float y = _height * 4 * frac * (1 - frac);
    // The hops ride on the straight line of the travel, so a rising or falling destination tilts
    // the whole path.
    y += _delta.y * t;
    const float x = _delta.x * t;
    stackPosition(_target, _startPosition, _previousPosition, Vec2(x, y), t == 1.0f ? destination() : nullptr,
                  _runStart);
}

// Asked by update() at progress 1. A relative jump has no absolute goal, so null leaves the
// computed offset in force; JumpTo answers with its end position.
const Vec2* JumpBy::destination() const
{
    return nullptr;
}

// JumpTo

JumpTo* JumpTo::create(float duration, const Vec2& position, float height, int jumps)
{
    auto* action = new JumpTo();
    return finishPropertyAction(action, action->initWithDuration(duration, position, height, jumps));
}

bool JumpTo::initWithDuration(float duration, const Vec2& position, float height, int jumps)
{
    if (!JumpBy::initWithDuration(duration, position, height, jumps)) {
        return false;
    }
    // Stored separately because startWithTarget() overwrites _delta with the travel of the current
    // run.
    _endPosition = position;
    return true;
}

JumpTo* JumpTo::clone() const
{
    // Built from the absolute end: after a run _delta holds the travel from that run's start and
    // would send the clone elsewhere.
    return create(_duration, _endPosition, _height, _jumps);
}

JumpTo* JumpTo::reverse() const
{
    LYASSERT(false, "reverse() not supported in JumpTo");
    return nullptr;
}

const Vec2* JumpTo::destination() const
{
    // Points into the action itself, which is enough because stackPosition() uses it within the
    // call and does not keep it.
    return &_endPosition;
}

void JumpTo::startWithTarget(Node* target)
{
    JumpBy::startWithTarget(target);
    if (target) {
        // Needs the start position that JumpBy::startWithTarget() has just captured.
        _delta = _endPosition - _startPosition;
    }
}

// BezierBy

BezierBy* BezierBy::create(float t, const _lyBezierConfig& c)
{
    auto* action = new BezierBy();
    return finishPropertyAction(action, action->initWithDuration(t, c));
}

bool BezierBy::initWithDuration(float t, const _lyBezierConfig& c)
{
    ActionInterval::initWithDuration(t);
    _config = c;
    return true;
}

BezierBy* BezierBy::clone() const
{
    return create(_duration, _config);
}

BezierBy* BezierBy::reverse() const
{
    _lyBezierConfig r;
    // The same curve walked backwards, measured from its old end: the control points swap places
    // and everything shifts by the negated end. In one coordinate, controls 10 and 70 with end 100
    // become controls -30 and -90 with end -100.
    r.endPosition = -_config.endPosition;
    r.controlPoint_1 = _config.controlPoint_2 + (-_config.endPosition);
    r.controlPoint_2 = _config.controlPoint_1 + (-_config.endPosition);
    return create(_duration, r);
}

void BezierBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target) {
        _runStart = _previousPosition = _startPosition = target->getPosition();
    }
}

void BezierBy::update(float time)
{
    if (_target == nullptr) {
        return;
    }
    // The points are offsets from where the node stood at the start, so the curve begins at 0 on
    // both axes.
    const float xa = 0;
    const float xb = _config.controlPoint_1.x;
    const float xc = _config.controlPoint_2.x;
    const float xd = _config.endPosition.x;
    const float ya = 0;
    const float yb = _config.controlPoint_1.y;
    const float yc = _config.controlPoint_2.y;
    const float yd = _config.endPosition.y;
    const Vec2 offset(bezierat(xa, xb, xc, xd, time), bezierat(ya, yb, yc, yd, time));
    stackPosition(_target, _startPosition, _previousPosition, offset, time == 1.0f ? destination() : nullptr,
                  _runStart);
}

// A relative curve names no absolute goal, so its last update uses the computed offset; BezierTo
// supplies one instead.
const Vec2* BezierBy::destination() const
{
    return nullptr;
}

// BezierTo

BezierTo* BezierTo::create(float t, const _lyBezierConfig& c)
{
    auto* action = new BezierTo();
    return finishPropertyAction(action, action->initWithDuration(t, c));
}

bool BezierTo::initWithDuration(float t, const _lyBezierConfig& c)
{
    ActionInterval::initWithDuration(t);
    // The absolute points stay here untouched; _config, which BezierBy::update() reads, is filled
    // from them at each start.
    _toConfig = c;
    return true;
}

BezierTo* BezierTo::clone() const
{
    return create(_duration, _toConfig);
}

BezierTo* BezierTo::reverse() const
{
    LYASSERT(false, "LYBezierTo doesn't support the 'reverse' method");
    return nullptr;
}

const Vec2* BezierTo::destination() const
{
    return &_toConfig.endPosition;
}

void BezierTo::startWithTarget(Node* target)
{
    BezierBy::startWithTarget(target);
    if (target) {
        // Turns the absolute points into offsets from the start that the base call just captured:
        // a control point at 120 with the node at 100 becomes 20. Without this the curve would be
        // applied on top of the node's position.
        _config.controlPoint_1 = _toConfig.controlPoint_1 - _startPosition;
        _config.controlPoint_2 = _toConfig.controlPoint_2 - _startPosition;
        _config.endPosition = _toConfig.endPosition - _startPosition;
    }
}

// ScaleTo

ScaleTo* ScaleTo::create(float duration, float s)
{
    return create(duration, s, s, s);
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy)
{
    // The two-axis form still drives Z, taking it to 1 whatever depth scale the node had.
    return create(duration, sx, sy, 1.0f);
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy, float sz)
{
    auto* action = new ScaleTo();
    return finishPropertyAction(action, action->initWithDuration(duration, sx, sy, sz));
}

bool ScaleTo::initWithDuration(float duration, float sx, float sy, float sz)
{
    ActionInterval::initWithDuration(duration);
    _endScaleX = sx;
    _endScaleY = sy;
    _endScaleZ = sz;
    return true;
}

ScaleTo* ScaleTo::clone() const
{
    return create(_duration, _endScaleX, _endScaleY, _endScaleZ);
}

ScaleTo* ScaleTo::reverse() const
{
    LYASSERT(false, "reverse() not supported in ScaleTo");
    return nullptr;
}

void ScaleTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target == nullptr) {
        return;
    }
    _startScaleX = target->getScaleX();
    _startScaleY = target->getScaleY();
    _startScaleZ = target->getScaleZ();
    // _endScale holds the values given at creation, _scale the scale this run ends at. They agree
    // here, but ScaleBy replaces the second set with products, and update() reads only that set.
    _scaleX = _endScaleX;
    _scaleY = _endScaleY;
    _scaleZ = _endScaleZ;
    _deltaX = _scaleX - _startScaleX;
    _deltaY = _scaleY - _startScaleY;
    _deltaZ = _scaleZ - _startScaleZ;
}

void ScaleTo::update(float time)
{
    if (_target == nullptr) {
        return;
    }
    if (time == 1.0f) {
        // start + (end - start) can miss the end by a rounding step; the last update lands on it.
        _target->setScaleX(_scaleX);
        _target->setScaleY(_scaleY);
        _target->setScaleZ(_scaleZ);
        return;
    }
    _target->setScaleX(_startScaleX + _deltaX * time);
    _target->setScaleY(_startScaleY + _deltaY * time);
    _target->setScaleZ(_startScaleZ + _deltaZ * time);
}

// ScaleBy

ScaleBy* ScaleBy::create(float duration, float s)
{
    return create(duration, s, s, s);
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy)
{
    // Here the 1 is a factor, so the Z scale stays as it is, unlike in ScaleTo.
    return create(duration, sx, sy, 1.0f);
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy, float sz)
{
    auto* action = new ScaleBy();
    return finishPropertyAction(action, action->initWithDuration(duration, sx, sy, sz));
}

ScaleBy* ScaleBy::clone() const
{
    // The inherited _endScale fields hold the factors and are not changed by a run, so a clone
    // made after one still multiplies by the same amounts.
    return create(_duration, _endScaleX, _endScaleY, _endScaleZ);
}

ScaleBy* ScaleBy::reverse() const
{
    // A factor of 0 erases the scale it was applied to: no factor brings it back, and 1/0
    // would write an infinite (or, on a node at scale 0, NaN) scale.
    if (_endScaleX == 0.0f || _endScaleY == 0.0f || _endScaleZ == 0.0f) {
        LYASSERT(false, "reverse() not supported in ScaleBy with a scale factor of 0");
        return nullptr;
    }
    // Factors are undone by their reciprocals, not by negation: 2 becomes 0.5.
    return create(_duration, 1 / _endScaleX, 1 / _endScaleY, 1 / _endScaleZ);
}

void ScaleBy::startWithTarget(Node* target)
{
    ScaleTo::startWithTarget(target);
    if (target == nullptr) {
        return;
    }
    // Replaces the absolute goal set by the base call with start times factor: a node at scale 3
    // with factor 2 ends at 6, a delta of 3. The base call has to come first because it captures
    // the start.
    _scaleX = _startScaleX * _endScaleX;
    _scaleY = _startScaleY * _endScaleY;
    _scaleZ = _startScaleZ * _endScaleZ;
    _deltaX = _scaleX - _startScaleX;
    _deltaY = _scaleY - _startScaleY;
    _deltaZ = _scaleZ - _startScaleZ;
}

// Blink

Blink* Blink::create(float duration, int blinks)
{
    auto* action = new Blink();
    return finishPropertyAction(action, action->initWithDuration(duration, blinks));
}

bool Blink::initWithDuration(float duration, int blinks)
{
    if (blinks < 0) {
        // A negative count is reported and makes create() return null.
        LYASSERT(false, "blinks should be >= 0");
        return false;
    }
    ActionInterval::initWithDuration(duration);
    _times = blinks;
    return true;
}

Blink* Blink::clone() const
{
    return create(_duration, _times);
}

Blink* Blink::reverse() const
{
    // A blink with the same count and duration, not the pattern mirrored: it begins with the
    // hidden half again.
    return create(_duration, _times);
}

void Blink::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target) {
        // Kept for stop(), since the updates overwrite the node's visibility.
        _originalState = target->isVisible();
    }
}

void Blink::update(float time)
{
    // Once the action is done the visibility is no longer touched; stop() puts the original back.
    if (_target && !isDone()) {
        // Each blink takes an equal slice, hidden in its first half and shown in its second. With
        // 2 blinks the slice is 0.5: progress 0.1 hides the node, 0.4 shows it and 0.6 hides it
        // again.
        const float slice = 1.0f / static_cast<float>(_times);
        const float m = fmodf(time, slice);
        _target->setVisible(m > slice / 2 ? true : false);
    }
}

void Blink::stop()
{
    if (_target) {
        // Has to happen before the base stop(), after which the action no longer names its node. A
        // visibility set by other code during the run is overwritten here.
        _target->setVisible(_originalState);
    }
    ActionInterval::stop();
}

// FadeTo

FadeTo* FadeTo::create(float duration, uint8_t opacity)
{
    auto* action = new FadeTo();
    return finishPropertyAction(action, action->initWithDuration(duration, opacity));
}

FadeTo::~FadeTo()
{
    // Cut both directions of the partner links before the memory goes.
    linkPartner(nullptr);
    std::vector<FadeTo*> linked;
    linked.swap(_linkedFrom);
    for (FadeTo* fade : linked) {
        // These fades would otherwise keep a pointer to freed memory. With the link gone, a FadeIn
        // or FadeOut uses its full 255 or 0 when next started.
        fade->_reverseAction = nullptr;
    }
}

// Points this fade at one partner and records itself in the partner's list, so that whichever is
// destroyed first can clear the other's pointer. Neither side retains the other. The pointer and
// the list entry must change together, so set _reverseAction through here.
void FadeTo::linkPartner(FadeTo* partner)
{
    // Linking the same partner again must not add a second entry to its list.
    if (_reverseAction == partner) {
        return;
    }
    // Leaves the old partner's list first, or its destructor would later write to a fade that has
    // moved on or is gone.
    if (_reverseAction) {
        auto& list = _reverseAction->_linkedFrom;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    _reverseAction = partner;
    if (partner) {
        partner->_linkedFrom.push_back(this);
    }
}

bool FadeTo::initWithDuration(float duration, uint8_t opacity)
{
    ActionInterval::initWithDuration(duration);
    _toOpacity = opacity;
    return true;
}

FadeTo* FadeTo::clone() const
{
    return create(_duration, _toOpacity);
}

FadeTo* FadeTo::reverse() const
{
    LYASSERT(false, "reverse() not supported in FadeTo");
    return nullptr;
}

void FadeTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target) {
        // Also read by a linked partner, which takes it as its goal when it starts.
        _fromOpacity = target->getOpacity();
    }
}

void FadeTo::update(float time)
{
    if (_target) {
        const float from = _fromOpacity;
        const float to = _toOpacity;
        // Progress outside 0 to 1 is held at the ends of the channel range instead of wrapping
        // round.
        _target->setOpacity(toChannel(from + (to - from) * time));
    }
}

// FadeIn

FadeIn* FadeIn::create(float d)
{
    auto* action = new FadeIn();
    // The inherited initialiser has no failing path, so its result needs no check.
    action->initWithDuration(d, 255);
    action->autorelease();
    return action;
}

FadeIn* FadeIn::clone() const
{
    // The partner link is not copied, so a clone fades to full opacity.
    return create(_duration);
}

FadeTo* FadeIn::reverse() const
{
    FadeOut* action = FadeOut::create(_duration);
    // Lets the new fade find the opacity this one started from. The cast is needed because linking
    // adds an entry to this action's own list, although reverse() is const.
    action->setReverseAction(const_cast<FadeIn*>(this));
    return action;
}

void FadeIn::setReverseAction(FadeTo* ac)
{
    linkPartner(ac);
}

void FadeIn::startWithTarget(Node* target)
{
    // Read at the start rather than when the link is made, because the partner captures its
    // opacity only when it runs. After a FadeOut that began at 180, its reverse returns to 180
    // instead of 255.
    _toOpacity = _reverseAction ? _reverseAction->_fromOpacity : 255;
    FadeTo::startWithTarget(target);
}

// FadeOut

FadeOut* FadeOut::create(float d)
{
    auto* action = new FadeOut();
    action->initWithDuration(d, 0);
    action->autorelease();
    return action;
}

FadeOut* FadeOut::clone() const
{
    // As with FadeIn, the clone has no partner and fades down to 0.
    return create(_duration);
}

FadeTo* FadeOut::reverse() const
{
    // The new FadeIn does not keep this action alive; if this one is destroyed first, the link is
    // cleared and the fade goes to 255.
    FadeIn* action = FadeIn::create(_duration);
    action->setReverseAction(const_cast<FadeOut*>(this));
    return action;
}

void FadeOut::setReverseAction(FadeTo* ac)
{
    linkPartner(ac);
}

void FadeOut::startWithTarget(Node* target)
{
    // After a FadeIn that began at 100, its reverse stops at 100 instead of going down to 0.
    _toOpacity = _reverseAction ? _reverseAction->_fromOpacity : 0;
    FadeTo::startWithTarget(target);
}

// TintTo

TintTo* TintTo::create(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    auto* action = new TintTo();
    return finishPropertyAction(action, action->initWithDuration(duration, red, green, blue));
}

bool TintTo::initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    ActionInterval::initWithDuration(duration);
    _to = Color3B(red, green, blue);
    return true;
}

TintTo* TintTo::clone() const
{
    return create(_duration, _to.r, _to.g, _to.b);
}

TintTo* TintTo::reverse() const
{
    LYASSERT(false, "reverse() not supported in TintTo");
    return nullptr;
}

void TintTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target) {
        // Taken afresh at each start, so a repeated tint sets out from the colour the node has by
        // then.
        _from = target->getColor();
    }
}

void TintTo::update(float time)
{
    if (_target) {
        // Works in floating point so that a channel can fall as well as rise: from 200 to 100,
        // half way gives 150.
        auto channel = [time](uint8_t from, uint8_t to) {
            return toChannel(static_cast<float>(from) + (static_cast<float>(to) - static_cast<float>(from)) * time);
        };
        _target->setColor(Color3B(channel(_from.r, _to.r), channel(_from.g, _to.g), channel(_from.b, _to.b)));
    }
}

// TintBy

TintBy* TintBy::create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue)
{
    auto* action = new TintBy();
    return finishPropertyAction(action, action->initWithDuration(duration, deltaRed, deltaGreen, deltaBlue));
}

bool TintBy::initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue)
{
    ActionInterval::initWithDuration(duration);
    // Signed and wider than a channel, so a delta can darken as well as brighten over the full
    // range of 255 either way.
    _deltaR = deltaRed;
    _deltaG = deltaGreen;
    _deltaB = deltaBlue;
    return true;
}

TintBy* TintBy::clone() const
{
    return create(_duration, _deltaR, _deltaG, _deltaB);
}

TintBy* TintBy::reverse() const
{
    // Negating an int16_t yields an int, hence the casts back to the parameter type.
    return create(_duration, static_cast<int16_t>(-_deltaR), static_cast<int16_t>(-_deltaG),
                  static_cast<int16_t>(-_deltaB));
}

void TintBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target) {
        const Color3B& color = target->getColor();
        _fromR = color.r;
        _fromG = color.g;
        _fromB = color.b;
    }
}

void TintBy::update(float time)
{
    if (_target) {
        auto channel = [time](int16_t from, int16_t delta) {
            // Only the written value is held in range, not the sum behind it: from 200 with a
            // delta of 100, half way gives 250 and the end gives 255 instead of 300. A reverse run
            // afterwards sets out from 255 and ends at 155, not 200.
            return toChannel(static_cast<float>(from) + static_cast<float>(delta) * time);
        };
        _target->setColor(Color3B(channel(_fromR, _deltaR), channel(_fromG, _deltaG), channel(_fromB, _deltaB)));
    }
}

} // namespace lyra
