// Spline actions move their target along a cardinal spline through the control points of a
// PointArray (Catmull-Rom is the cardinal spline of tension 0.5). The …To forms take the
// points as positions, the …By forms as offsets from where the node stands at start. Like
// moves, spline paths stack with whatever else moves the node. lyCardinalSplineAt is the
// curve itself, shared with immediate drawing.
#pragma once

#include <sys/types.h>

#include <vector>

#include "actions/Action.h"
#include "math/Vec2.h"

namespace lyra {

// An owned list of owned control points. Indices outside the list are refused: reads clamp
// into the list (an empty list reads (0, 0)), writes and removals outside it do nothing.
class PointArray : public Ref, public Clonable
{
public:
    // The capacity is not used.
    static PointArray* create(ssize_t capacity);
    bool initWithCapacity(ssize_t capacity);

    PointArray();
    ~PointArray() override;

    void addControlPoint(Vec2 controlPoint);
    // Before index, 0 to count (count appends).
    void insertControlPoint(Vec2& controlPoint, ssize_t index);
    void replaceControlPoint(Vec2& controlPoint, ssize_t index);
    Vec2 getControlPointAtIndex(ssize_t index);
    void removeControlPointAtIndex(ssize_t index);
    ssize_t count() const;

    // A new, autoreleased array of copies, in reverse order.
    PointArray* reverse() const;
    PointArray* clone() const override;

    const std::vector<Vec2*>* getControlPoints() const { return _controlPoints; }
    // Frees the current points and takes the list. A null list is reported ("control points
    // should not be nullptr") and the array keeps its points.
    void setControlPoints(std::vector<Vec2*>* controlPoints);

private:
    void freePoints();

    std::vector<Vec2*>* _controlPoints;
};

// The cardinal spline between p1 (t = 0) and p2 (t = 1), shaped by p0 and p3.
Vec2 lyCardinalSplineAt(Vec2& p0, Vec2& p1, Vec2& p2, Vec2& p3, float tension, float t);

class CardinalSplineTo : public ActionInterval
{
public:
    // Null (after "Invalid configuration. It must at least have one control point") without
    // points.
    static CardinalSplineTo* create(float duration, PointArray* points, float tension);
    bool initWithDuration(float duration, PointArray* points, float tension);

    PointArray* getPoints() { return _points; }
    // Retains the new array and releases the old one; a null array is reported and changes
    // nothing.
    void setPoints(PointArray* points);

    CardinalSplineTo* clone() const override;
    CardinalSplineTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    virtual void updatePosition(Vec2& newPos);

public:
    // Public so that scripts can make one without points ("new"); it moves nothing until initialised.
    CardinalSplineTo() = default;

protected:
    ~CardinalSplineTo() override;

    PointArray* _points = nullptr;
    float _deltaT = 0.0f;
    float _tension = 0.0f;
    Vec2 _previousPosition;
    Vec2 _accumulatedDiff;
};

class CardinalSplineBy : public CardinalSplineTo
{
public:
    static CardinalSplineBy* create(float duration, PointArray* points, float tension);

    CardinalSplineBy* clone() const override;
    // The path back from the end to the start, again as offsets starting at (0, 0).
    CardinalSplineBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void updatePosition(Vec2& newPos) override;

public:
    // Public so that scripts can make one without points ("new"); it moves nothing until initialised.
    CardinalSplineBy() = default;

protected:

    // The offsets of the reversed path, shared with CatmullRomBy.
    PointArray* reversedOffsets() const;

    Vec2 _startPosition;
};

class CatmullRomTo : public CardinalSplineTo
{
public:
    static CatmullRomTo* create(float dt, PointArray* points);
    bool initWithDuration(float dt, PointArray* points);

    CatmullRomTo* clone() const override;
    CatmullRomTo* reverse() const override;

protected:
    CatmullRomTo() = default;
};

class CatmullRomBy : public CardinalSplineBy
{
public:
    static CatmullRomBy* create(float dt, PointArray* points);
    bool initWithDuration(float dt, PointArray* points);

    CatmullRomBy* clone() const override;
    CatmullRomBy* reverse() const override;

protected:
    CatmullRomBy() = default;
};

} // namespace lyra
