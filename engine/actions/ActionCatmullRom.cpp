/*
 * Keeps lists of control points and moves nodes along the spline through them. On start an action
 * works out the share of time each segment gets; update then picks the segment, evaluates the
 * curve from four neighbouring points and adds whatever shift other movers have caused. The result
 * goes through the virtual updatePosition, which is where the relative actions add their start
 * position. Position actions reverse by turning the point order round, while relative ones must
 * rebuild their offsets.
 */
#include "actions/ActionCatmullRom.h"

#include <cmath>

#include "2d/Node.h"
#include "base/Macros.h"
#include "base/NumericCasts.h"

namespace lyra {

namespace {

constexpr float kCatmullRomTension = 0.5f;

// Settles the reference that new gave the action: a failed one is released and becomes null, a
// good one is autoreleased for the caller.
template <class T> T* finishSplineAction(T* action, bool initialised)
{
    if (!initialised) {
        action->release();
        return nullptr;
    }
    action->autorelease();
    return action;
}

} // namespace

// PointArray

PointArray* PointArray::create(ssize_t capacity)
{
    auto* points = new PointArray();
    points->initWithCapacity(capacity);
    points->autorelease();
    return points;
}

bool PointArray::initWithCapacity(ssize_t)
{
    return true;
}

// The list exists from construction on, and setControlPoints refuses null, so the other methods
// use the pointer unchecked.
PointArray::PointArray() : _controlPoints(new std::vector<Vec2*>()) {}

PointArray::~PointArray()
{
    freePoints();
    delete _controlPoints;
}

void PointArray::freePoints()
{
    for (Vec2* point : *_controlPoints) {
        delete point;
    }
    _controlPoints->clear();
}

void PointArray::setControlPoints(std::vector<Vec2*>* controlPoints)
{
    if (controlPoints == nullptr) {
        LYASSERT(false, "control points should not be nullptr");
        return;
    }
    // Handing back the array's own list must stop here, or the code below would delete the list it
    // is about to keep.
    if (controlPoints == _controlPoints) {
        return;
    }
    // Ownership passes to the array, so both the list and its points must have been made with new
    // and must not be deleted by the caller.
    freePoints();
    delete _controlPoints;
    _controlPoints = controlPoints;
}

void PointArray::addControlPoint(Vec2 controlPoint)
{
    _controlPoints->push_back(new Vec2(controlPoint));
}

void PointArray::insertControlPoint(Vec2& controlPoint, ssize_t index)
{
    if (index < 0 || index > count()) {
        return;
    }
    _controlPoints->insert(_controlPoints->begin() + index, new Vec2(controlPoint));
}

void PointArray::replaceControlPoint(Vec2& controlPoint, ssize_t index)
{
    if (index < 0 || index >= count()) {
        return;
    }
    *(*_controlPoints)[static_cast<size_t>(index)] = controlPoint;
}

Vec2 PointArray::getControlPointAtIndex(ssize_t index)
{
    // Tested before the clamping, since for an empty list count() - 1 is -1 and no valid index
    // exists.
    if (_controlPoints->empty()) {
        return Vec2::ZERO;
    }
    if (index < 0) {
        index = 0;
    }
    // With three points, index 3 reads point 2 and index -1 reads point 0. The spline relies on
    // this for the neighbours missing at both ends of the path.
    if (index > count() - 1) {
        index = count() - 1;
    }
    return *(*_controlPoints)[static_cast<size_t>(index)];
}

void PointArray::removeControlPointAtIndex(ssize_t index)
{
    if (index < 0 || index >= count()) {
        return;
    }
    auto it = _controlPoints->begin() + index;
    // Erasing drops only the pointer from the list, so it is saved first in order to delete the
    // point itself.
    Vec2* removed = *it;
    _controlPoints->erase(it);
    delete removed;
}

ssize_t PointArray::count() const
{
    return static_cast<ssize_t>(_controlPoints->size());
}

PointArray* PointArray::reverse() const
{
    auto* points = new std::vector<Vec2*>();
    points->reserve(_controlPoints->size());
    for (auto it = _controlPoints->rbegin(); it != _controlPoints->rend(); ++it) {
        points->push_back(new Vec2(**it));
    }
    // The result starts with an empty list of its own, which setControlPoints frees when it takes
    // over the copies.
    PointArray* result = create(0);
    result->setControlPoints(points);
    return result;
}

PointArray* PointArray::clone() const
{
    auto* points = new std::vector<Vec2*>();
    points->reserve(_controlPoints->size());
    for (Vec2* point : *_controlPoints) {
        points->push_back(new Vec2(*point));
    }
    PointArray* result = create(0);
    result->setControlPoints(points);
    return result;
}

// Blends the four points with weights that add up to 1. The curve leaves p1 in the direction p2 -
// p0 and reaches p2 in the direction p3 - p1, both scaled by s. At tension 0.5, s is 0.25, and
// halfway (t = 0.5) the weights are -0.03125, 0.53125, 0.53125 and -0.03125. At tension 1, s is 0
// and the segment is straight.
Vec2 lyCardinalSplineAt(Vec2& p0, Vec2& p1, Vec2& p2, Vec2& p3, float tension, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;

    const float s = (1 - tension) / 2;

    const float b1 = s * ((-t3 + (2 * t2)) - t);
    const float b2 = s * (-t3 + t2) + (2 * t3 - 3 * t2 + 1);
    const float b3 = s * (t3 - 2 * t2 + t) + (-2 * t3 + 3 * t2);
    const float b4 = s * (t3 - t2);

    const float x = (p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4);
    const float y = (p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4);
    return Vec2(x, y);
}

// CardinalSplineTo

CardinalSplineTo* CardinalSplineTo::create(float duration, PointArray* points, float tension)
{
    auto* action = new CardinalSplineTo();
    return finishSplineAction(action, action->initWithDuration(duration, points, tension));
}

CardinalSplineTo::~CardinalSplineTo()
{
    PointArray* points = _points;
    _points = nullptr;
    if (points) {
        points->release();
    }
}

bool CardinalSplineTo::initWithDuration(float duration, PointArray* points, float tension)
{
    if (points == nullptr || points->count() == 0) {
        LYASSERT(false, "Invalid configuration. It must at least have one control point");
        return false;
    }
    ActionInterval::initWithDuration(duration);
    setPoints(points);
    _tension = tension;
    return true;
}

// The array is shared with the caller, not copied, so later edits to its points change the path of
// this action too.
void CardinalSplineTo::setPoints(PointArray* points)
{
    if (points == nullptr) {
        // Copies and reverses read the points; without them there is no path at all.
        LYASSERT(false, "CardinalSplineTo::setPoints: refused null points; the path is kept");
        return;
    }
    if (points == _points) {
        return;
    }
    if (points) {
        points->retain();
    }
    PointArray* old = _points;
    _points = points;
    if (old) {
        old->release();
    }
}

CardinalSplineTo* CardinalSplineTo::clone() const
{
    if (_points == nullptr) {
        return nullptr; // made with the public constructor and never given points
    }
    // The copy gives the clone points of its own. It is autoreleased, and the new action retains
    // it through setPoints.
    return create(_duration, _points->clone(), _tension);
}

CardinalSplineTo* CardinalSplineTo::reverse() const
{
    if (_points == nullptr) {
        return nullptr; // made with the public constructor and never given points
    }
    return create(_duration, _points->reverse(), _tension);
}

void CardinalSplineTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // One point has no segment to travel: the whole path is that point.
    const ssize_t segments = _points ? _points->count() - 1 : 0;
    // The share of progress each segment takes: five points make four segments of 0.25. It is
    // computed only here, so points added during a run do not change it until the next start. Zero
    // tells update that there is no segment to divide by.
    _deltaT = segments > 0 ? 1.0f / static_cast<float>(segments) : 0.0f;
    if (target) {
        // Starting from the node's present position keeps the first update from seeing a shift
        // that did not happen.
        _previousPosition = target->getPosition();
    }
    _accumulatedDiff = Vec2::ZERO;
}

void CardinalSplineTo::update(float time)
{
    if (_target == nullptr || _points == nullptr) {
        return;
    }
    ssize_t p;
    float lt;
    if (_deltaT == 0.0f) {
        p = 0;
        lt = 0.0f;
    } else if (time == 1) {
        // Point p + 1 clamps to the last point, and at lt = 1 that point has the whole weight, so
        // the path ends exactly there, free of rounding in the division.
        p = _points->count() - 1;
        lt = 1;
    } else {
        // Any time a script gives update: the control point index saturates (and is then
        // clamped to the points), with room left for the neighbours p − 1 to p + 2.
        p = truncateSaturating<int>(time / _deltaT);
        // The rest within the segment, scaled to 0 to 1. With _deltaT 0.25 and time 0.6, p is 2
        // and lt is (0.6 - 0.5) / 0.25 = 0.4.
        lt = (time - _deltaT * static_cast<float>(p)) / _deltaT;
    }

    Vec2 pp0 = _points->getControlPointAtIndex(p - 1);
    Vec2 pp1 = _points->getControlPointAtIndex(p + 0);
    Vec2 pp2 = _points->getControlPointAtIndex(p + 1);
    Vec2 pp3 = _points->getControlPointAtIndex(p + 2);

    Vec2 newPos = lyCardinalSplineAt(pp0, pp1, pp2, pp3, _tension, lt);

    // Whatever moved the node since the last update shifts the rest of the path, on every
    // later update too, not only on the ones that found it moved.
    const Vec2 diff = _target->getPosition() - _previousPosition;
    // If the last update left the node at (100, 0) and it now stands at (105, 0), (5, 0) joins the
    // running shift.
    if (diff.x != 0 || diff.y != 0) {
        _accumulatedDiff = _accumulatedDiff + diff;
    }
    newPos = newPos + _accumulatedDiff;

    updatePosition(newPos);
}

void CardinalSplineTo::updatePosition(Vec2& newPos)
{
    // Scripts call this directly, on an action that may never have started or whose node died.
    if (_target == nullptr) {
        return;
    }
    _target->setPosition(newPos);
    // Must match what was just set on the node, or the next update would take the spline's own
    // step for an outside move.
    _previousPosition = newPos;
}

// CardinalSplineBy

CardinalSplineBy* CardinalSplineBy::create(float duration, PointArray* points, float tension)
{
    auto* action = new CardinalSplineBy();
    return finishSplineAction(action, action->initWithDuration(duration, points, tension));
}

void CardinalSplineBy::startWithTarget(Node* target)
{
    CardinalSplineTo::startWithTarget(target);
    if (target) {
        _startPosition = target->getPosition();
    }
}

void CardinalSplineBy::updatePosition(Vec2& newPos)
{
    if (_target == nullptr) {
        return;
    }
    // The inherited update works in offsets, so the start position is added only here. With start
    // (100, 50), offset (10, 0) puts the node at (110, 50). That sum is also what must be
    // remembered: keeping the bare offset would show up as a shift of (100, 50) on the next
    // update.
    const Vec2 p = newPos + _startPosition;
    _target->setPosition(p);
    _previousPosition = p;
}

CardinalSplineBy* CardinalSplineBy::clone() const
{
    if (_points == nullptr) {
        return nullptr; // made with the public constructor and never given points
    }
    return create(_duration, _points->clone(), _tension);
}

// Turns the path into steps, reverses and negates them, and sums them up again. Offsets (0, 0),
// (10, 0), (10, 5) become steps (0, 0), (10, 0), (0, 5) and end as (0, 0), (0, -5), (-10, -5),
// which leads from the end back to the start.
PointArray* CardinalSplineBy::reversedOffsets() const
{
    if (_points == nullptr) {
        return nullptr;
    }
    // The points are overwritten in place below, so the work is done on a copy and this action
    // keeps its path.
    PointArray* copyConfig = _points->clone();

    // Each point after the first becomes its step from the point before it.
    Vec2 p = copyConfig->getControlPointAtIndex(0);
    for (ssize_t i = 1; i < copyConfig->count(); ++i) {
        Vec2 current = copyConfig->getControlPointAtIndex(i);
        Vec2 diff = current - p;
        copyConfig->replaceControlPoint(diff, i);
        // Holds the original position, not the step just stored, because the next step is measured
        // from it.
        p = current;
    }

    PointArray* pReverse = copyConfig->reverse();

    // The former first point goes to the front, negated; then the steps are summed again.
    p = pReverse->getControlPointAtIndex(pReverse->count() - 1);
    pReverse->removeControlPointAtIndex(pReverse->count() - 1);
    p = -p;
    pReverse->insertControlPoint(p, 0);

    for (ssize_t i = 1; i < pReverse->count(); ++i) {
        Vec2 current = pReverse->getControlPointAtIndex(i);
        current = -current;
        Vec2 abs = current + p;
        pReverse->replaceControlPoint(abs, i);
        p = abs;
    }
    return pReverse;
}

CardinalSplineBy* CardinalSplineBy::reverse() const
{
    // Without points reversedOffsets gives null, which initWithDuration reports and refuses, so
    // the result is null as well.
    return create(_duration, reversedOffsets(), _tension);
}

// CatmullRomTo

CatmullRomTo* CatmullRomTo::create(float dt, PointArray* points)
{
    auto* action = new CatmullRomTo();
    return finishSplineAction(action, action->initWithDuration(dt, points));
}

bool CatmullRomTo::initWithDuration(float dt, PointArray* points)
{
    // The tension is fixed here, which is why clone and reverse pass only the duration and the
    // points.
    return CardinalSplineTo::initWithDuration(dt, points, kCatmullRomTension);
}

CatmullRomTo* CatmullRomTo::clone() const
{
    if (_points == nullptr) {
        return nullptr; // made with the public constructor and never given points
    }
    return create(_duration, _points->clone());
}

CatmullRomTo* CatmullRomTo::reverse() const
{
    if (_points == nullptr) {
        return nullptr; // made with the public constructor and never given points
    }
    // The points are positions, so visiting them in the opposite order is enough; no offsets need
    // rebuilding.
    return create(_duration, _points->reverse());
}

// CatmullRomBy

CatmullRomBy* CatmullRomBy::create(float dt, PointArray* points)
{
    auto* action = new CatmullRomBy();
    return finishSplineAction(action, action->initWithDuration(dt, points));
}

bool CatmullRomBy::initWithDuration(float dt, PointArray* points)
{
    // The class name is needed: the two-parameter initWithDuration declared in this class hides
    // the inherited one with three.
    return CardinalSplineTo::initWithDuration(dt, points, kCatmullRomTension);
}

CatmullRomBy* CatmullRomBy::clone() const
{
    if (_points == nullptr) {
        return nullptr; // made with the public constructor and never given points
    }
    return create(_duration, _points->clone());
}

CatmullRomBy* CatmullRomBy::reverse() const
{
    return create(_duration, reversedOffsets());
}

} // namespace lyra
