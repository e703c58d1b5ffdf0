/*
 * Builds the circles, convex polygons, boxes and edges that give a body its collision geometry,
 * and keeps their mass, material and scale in step with the library's shapes behind them. A create
 * call runs the matching init, which checks its arguments, adds library shapes to `_info`, stores
 * their unscaled geometry in `_unscaled`, settles mass and moment, and applies the material last.
 * Scale setters only record the wanted size; update applies it through rescale and then decides
 * whether the shape may collide. Refusals carry the factory's name, or the one an AskedBy scope
 * has put in the global `g_askingCall`.
 */
#include "physics/PhysicsShape.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <chipmunk/chipmunk_structs.h>
#include <chipmunk/chipmunk_unsafe.h>

#include "base/RefGuard.h"
#include "base/Log.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsHelper.h"
#include "physics/PhysicsShapeInfo.h"
#include "physics/PhysicsWorld.h"

namespace lyra {

namespace {

// True for positive infinity alone; NaN and negative infinity give false. An infinite density or
// mass is a legal value, so it is tested before any arithmetic: infinity times an area of 0 would
// be NaN.
bool isInfinite(float value)
{
    return std::isinf(value) && value > 0;
}

// The body factory the shape factories work for, whose name their refusals carry.
const char* g_askingCall = nullptr;

// The name a refusal carries: the outer call's while an AskedBy scope is open, otherwise the
// factory's own.
const char* askedFor(const char* own)
{
    return g_askingCall ? g_askingCall : own;
}

// The area, mass and moment a shape factory derives from the script's size and density must
// be numbers the engine holds: a finite density is a finite mass, a finite mass a finite
// moment. A shape of any other is no shape the script asked for.
bool acceptDerived(const char* factory, float area, float mass, float moment, float density)
{
    std::string what;
    float value = 0;
    // The checks follow the derivation, area to mass to moment, so the refusal names the first
    // quantity that went out of range rather than one it spoiled further on.
    if (!std::isfinite(area)) {
        what = "area";
        // An infinite density is meant to give an infinite mass, so only a density below infinity
        // has its mass checked. The moment in turn is checked only under a finite mass.
        value = area;
    } else if (density >= 0 && !isInfinite(density) && !std::isfinite(mass)) {
        what = "mass";
        value = mass;
    } else if (std::isfinite(mass) && !std::isfinite(moment)) {
        what = "moment";
        value = moment;
    } else {
        return true;
    }
    PhysicsHelper::refuse(factory, "refused a shape whose " + what + " (" + PhysicsHelper::number(value) +
                                       ") is out of the range of a number; nothing is made");
    return false;
}

// A factory's material is the shape's from its first moment: one a setter would refuse makes
// no shape, refused once under the factory's name rather than the setter's the script never
// called.
bool acceptMaterial(const char* factory, const PhysicsMaterial& material, const char* outcome = "nothing is made")
{
    std::string what;
    float value = 0;
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too. Infinity passes here, while restitution and friction must also be finite.
    if (!(material.density >= 0)) {
        what = "density";
        value = material.density;
    } else if (!(std::isfinite(material.restitution) && material.restitution >= 0)) {
        what = "restitution";
        value = material.restitution;
    } else if (!(std::isfinite(material.friction) && material.friction >= 0)) {
        what = "friction";
        value = material.friction;
    } else {
        return true;
    }
    PhysicsHelper::refuse(factory, "refused a " + what + " of " + PhysicsHelper::number(value) +
                                       (what == "density" ? ", which is not a number of 0 or more"
                                                          : ", which is not a finite number of 0 or more") +
                                       "; " + outcome);
    return false;
}

// Whether every point of the shape (each of `points` moved by `offset`, widened by `reach`:
// a radius or an edge's border) lies within kMaxExtent of the body's origin on each axis.
bool acceptExtent(const char* factory, const Vec2* points, int count, const Vec2& offset, float reach)
{
    for (int i = 0; i < count; ++i) {
        // The sum is taken in double, so two large floats cannot overflow before they are
        // compared. A point at x = -30 with an offset of -5 and a reach of 2 gives 37.
        const double x = std::fabs(static_cast<double>(points[i].x) + offset.x) + reach;
        const double y = std::fabs(static_cast<double>(points[i].y) + offset.y) + reach;
        // NaN fails this test and so falls through to the refusal. The first point out of range
        // ends the loop, so one bad shape is reported once.
        if (x <= PhysicsShape::kMaxExtent && y <= PhysicsShape::kMaxExtent) {
            continue;
        }
        PhysicsHelper::refuse(
            factory, "refused a shape reaching (" + PhysicsHelper::number(x) + ", " +
                         PhysicsHelper::number(y) + ") from the body's origin (its point (" +
                         PhysicsHelper::number(points[i].x) + ", " + PhysicsHelper::number(points[i].y) +
                         ") with its offset, radius or "
                         "border), past " +
                         PhysicsHelper::number(PhysicsShape::kMaxExtent) +
                         ", where the library's collisions lose their meaning; nothing is made");
        return false;
    }
    return true;
}

// Whether a point list is long enough for the shape (`least` points) and short enough for
// any shape (see PHYSICSSHAPE_POINTS_MAX).
bool acceptPointCount(const char* factory, const Vec2* points, int count, int least)
{
    // A null list is reported as 0 points whatever `count` says, and a negative count is shown as
    // 0 as well.
    if (!points || count < least) {
        PhysicsHelper::refuse(factory, "refused " + std::to_string(points ? std::max(count, 0) : 0) +
                                           " points; the shape needs at least " + std::to_string(least));
        return false;
    }
    if (count <= PHYSICSSHAPE_POINTS_MAX) {
        return true;
    }
    PhysicsHelper::refuse(factory, "refused " + std::to_string(count) + " points, more than the " +
                                       std::to_string(PHYSICSSHAPE_POINTS_MAX) + " a shape takes");
    return false;
}

// The library's local vertices of a polygon shape.
std::vector<cpVect> polygonVertices(cpShape* shape)
{
    // The order is the library's, that of the hull, which need not be the order the points were
    // given in.
    const int count = cpPolyShapeGetCount(shape);
    std::vector<cpVect> verts(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        verts[static_cast<size_t>(i)] = cpPolyShapeGetVert(shape, i);
    }
    return verts;
}

// The centre of the area for three points or more. Fewer enclose no area to weigh by, so they are
// averaged: (0, 0) and (4, 0) give (2, 0). An empty list gives zero.
Vec2 centroidOf(const std::vector<cpVect>& verts)
{
    if (verts.empty()) {
        return Vec2::ZERO;
    }
    if (verts.size() < 3) {
        cpVect sum = cpvzero;
        for (const cpVect& v : verts) {
            sum = cpvadd(sum, v);
        }
        return PhysicsHelper::cpv2point(cpvmult(sum, 1.0 / static_cast<cpFloat>(verts.size())));
    }
    return PhysicsHelper::cpv2point(cpCentroidForPoly(static_cast<int>(verts.size()), verts.data()));
}

} // namespace

// Opens a scope in which refusals carry `call` as their name. Only the pointer is kept, so the
// string must outlive the scope; a literal does.
PhysicsShape::AskedBy::AskedBy(const char* call) : _saved(g_askingCall)
{
    g_askingCall = call;
}

// Puts back the name that was there before, so nested scopes unwind correctly as long as they
// close in the reverse order of opening.
PhysicsShape::AskedBy::~AskedBy()
{
    g_askingCall = _saved;
}

// `_info` stays null until init has run, and most methods go through it, so a shape is usable only
// after a successful init. The -1 of the category and collision masks sets every bit.
PhysicsShape::PhysicsShape()
    : _body(nullptr), _info(nullptr), _type(Type::UNKNOWN), _area(0), _mass(0), _moment(0), _scaleX(1),
      _scaleY(1), _newScaleX(1), _newScaleY(1), _dirty(false), _tag(0), _categoryBitmask(-1),
      _collisionBitmask(-1), _contactTestBitmask(0), _group(0)
{
}

// A shape refused before PhysicsShape::init ran still has a null `_info`, which delete accepts.
PhysicsShape::~PhysicsShape()
{
    delete _info;
}

// Each concrete init must run this before it touches `_info`, as both the body to build on and the
// list of library shapes are reached through it.
bool PhysicsShape::init(Type type)
{
    _info = new PhysicsShapeInfo(this);
    _type = type;
    return true;
}

// Infinity is accepted. The checks and the change to the body's total are split so that a density
// change can reuse applyMass under its own caller's name.
void PhysicsShape::setMass(float mass)
{
    if (PhysicsHelper::acceptNonNegativeOrInfinite("PhysicsShape::setMass", mass)) {
        applyMass("PhysicsShape::setMass", mass);
    }
}

// Asks the body before anything changes, so a refusal leaves both the shape and the body's total
// as they were. Returns false only when the body refuses; without a body the value is simply
// stored.
bool PhysicsShape::applyMass(const char* caller, float mass)
{
    // The two NAN arguments stand in the places of the old and new moment, which this call does
    // not change; setMoment fills the mass pair the same way.
    if (_body && !_body->takesMassChange(caller, _mass, mass, NAN, NAN)) {
        return false;
    }
    if (_body) {
        // The old share is taken off and the new one added in separate calls: going from 2 to 5
        // passes -2, then 5. A single call with the difference would pass NaN when both masses are
        // infinite.
        _body->addShapeMass(-_mass);
        _body->addShapeMass(mass);
    }
    _mass = mass;
    return true;
}

// Follows the same order as applyMass: check the value, ask the body, exchange the old share for
// the new, and only then store it.
void PhysicsShape::setMoment(float moment)
{
    if (!PhysicsHelper::acceptNonNegativeOrInfinite("PhysicsShape::setMoment", moment)) {
        return;
    }
    if (_body && !_body->takesMassChange("PhysicsShape::setMoment", NAN, NAN, _moment, moment)) {
        return;
    }
    if (_body) {
        _body->addShapeMoment(-_moment);
        _body->addShapeMoment(moment);
    }
    _moment = moment;
}

void PhysicsShape::setDensity(float density)
{
    if (PhysicsHelper::acceptNonNegativeOrInfinite("PhysicsShape::setDensity", density)) {
        applyDensity("PhysicsShape::setDensity", density);
    }
}

// Turns a density into a mass over the current area, and stores the density only once that mass
// has been taken. An area of 2 at density 3 asks for a mass of 6.
bool PhysicsShape::applyDensity(const char* caller, float density)
{
    // Handled before the multiplication, since infinity times an area of 0 is NaN. The mass
    // becomes infinite even for a shape without area.
    if (isInfinite(density)) {
        if (!applyMass(caller, PHYSICS_INFINITY)) {
            return false;
        }
        _material.density = density;
        return true;
    }
    const float mass = density * _area;
    if (!std::isfinite(mass)) {
        // A finite density is a finite mass: one out of range is no mass the script asked for.
        PhysicsHelper::refuse(caller, "refused a density of " + PhysicsHelper::number(density) +
                                          ", whose mass over an area of " + PhysicsHelper::number(_area) +
                                          " is out of range; the old value is kept");
        return false;
    }
    // A shape with no area keeps the mass it has and only records the density. Edge factories rely
    // on this: they set an infinite mass first, and with their area still 0 a finite density does
    // not replace it by 0.
    if (_area > 0 && !applyMass(caller, mass)) {
        return false;
    }
    _material.density = density;
    return true;
}

// One shape may stand for several library shapes, such as the segments of a chain, so the value is
// written to each of them.
void PhysicsShape::setRestitution(float restitution)
{
    if (!PhysicsHelper::acceptNonNegative("PhysicsShape::setRestitution", restitution)) {
        return;
    }
    _material.restitution = restitution;
    for (cpShape* shape : _info->getShapes()) {
        cpShapeSetElasticity(shape, PhysicsHelper::float2cpfloat(restitution));
    }
}

void PhysicsShape::setFriction(float friction)
{
    if (!PhysicsHelper::acceptNonNegative("PhysicsShape::setFriction", friction)) {
        return;
    }
    _material.friction = friction;
    for (cpShape* shape : _info->getShapes()) {
        // A sleeping body is left out of the simulation, so it is woken to let the new friction
        // act on its contacts. A library shape without a body has nothing to wake.
        if (cpBody* body = cpShapeGetBody(shape)) {
            cpBodyActivate(body);
        }
        cpShapeSetFriction(shape, PhysicsHelper::float2cpfloat(friction));
    }
}

void PhysicsShape::setMaterial(const PhysicsMaterial& material)
{
    // All of it or nothing: each part is checked before any is taken, and the density, which
    // may still be refused for the mass it makes, goes first.
    if (!acceptMaterial("PhysicsShape::setMaterial", material, "the old material is kept") ||
        !applyDensity("PhysicsShape::setMaterial", material.density)) {
        return;
    }
    // Both values passed acceptMaterial above, so neither setter refuses here and the material
    // cannot end up half applied.
    setRestitution(material.restitution);
    setFriction(material.friction);
}

// Takes a point in world coordinates, as the library's query does, and stops at the first library
// shape that holds it.
bool PhysicsShape::containsPoint(const Vec2& point) const
{
    for (cpShape* shape : _info->getShapes()) {
        // A shape outside any space has not been placed on its body yet.
        cpShapeCacheBB(shape);
        cpPointQueryInfo info;
        // The query returns a signed distance to the outline, negative inside, so a point exactly
        // on the outline counts as contained. An edge's border counts as part of it.
        if (cpShapePointQuery(shape, PhysicsHelper::point2cpv(point), &info) <= 0) {
            return true;
        }
    }
    return false;
}

// Moves the points in place so that their centroid lands on `center`. The triangle (0, 0), (3, 0),
// (0, 3) has its centroid at (1, 1); with a centre of (10, 0) it becomes (9, -1), (12, -1), (9,
// 2).
void PhysicsShape::recenterPoints(Vec2* points, int count, const Vec2& center)
{
    if (!points || count <= 0) {
        return;
    }
    // Computed once before the loop, because the loop overwrites the points it is computed from.
    const Vec2 centroid = getPolyonCenter(points, count);
    for (int i = 0; i < count; ++i) {
        points[i] = points[i] - centroid;
        if (!center.equals(Vec2::ZERO)) {
            points[i] = points[i] + center;
        }
    }
}

// Zero is the answer for a null or empty list, so a caller cannot tell that case from a centroid
// that lies at the origin.
Vec2 PhysicsShape::getPolyonCenter(const Vec2* points, int count)
{
    if (!points || count <= 0) {
        return Vec2::ZERO;
    }
    std::vector<cpVect> verts(static_cast<size_t>(count));
    PhysicsHelper::points2cpvs(points, verts.data(), count);
    return centroidOf(verts);
}

void PhysicsShape::setGroup(int group)
{
    if (group < 0) {
        // Widening through a signed type keeps a negative number distinct and non-zero in the
        // library's unsigned group. Shapes that share a non-zero group do not collide with each
        // other.
        _info->setGroup(static_cast<cpGroup>(static_cast<intptr_t>(group)));
    }
    _group = group;
}

// Setting the current body again does nothing, but null always goes through, so the library shapes
// are detached even if `_body` is already null.
void PhysicsShape::setBody(PhysicsBody* body)
{
    if (body != nullptr && _body == body) {
        return;
    }
    // Leaving the old body may drop its last owner; it is still used below.
    RefGuard keepShape(this);
    // The old body lets go first, while `_body` and the library shapes still refer to it; only
    // then are the shapes bound to the new body.
    if (_body) {
        _body->removeShape(this);
    }
    _info->setBody(body ? body->getInfo()->getBody() : nullptr);
    _body = body;
}

// Goes through the per-axis setters, so nothing is resized until the next update.
void PhysicsShape::setScale(float scale)
{
    setScaleX(scale);
    setScaleY(scale);
}

// Each axis is judged by itself: with a NaN for x and 2 for y, x keeps its size and y still
// becomes 2.
void PhysicsShape::setScale(float scaleX, float scaleY)
{
    setScaleX(scaleX);
    setScaleY(scaleY);
}

// Reads the library's geometry, so after rescale it measures the shape at its new size. Any one
// library shape out of range fails the whole.
bool PhysicsShape::withinExtent() const
{
    // On each axis of the body, as the factories measure it: points, offset, radius or border.
    for (const cpShape* shape : _info->getShapes()) {
        cpFloat reach = 0;
        switch (shape->klass->type) {
        case CP_CIRCLE_SHAPE: {
            const cpVect c = cpCircleShapeGetOffset(shape);
            // The larger coordinate of the centre plus the radius covers both axes at once: an
            // offset of (3, -4) with a radius of 2 reaches 6.
            reach = std::max(std::fabs(c.x), std::fabs(c.y)) + cpCircleShapeGetRadius(shape);
            break;
        }
        case CP_SEGMENT_SHAPE: {
            const cpVect a = cpSegmentShapeGetA(shape);
            const cpVect b = cpSegmentShapeGetB(shape);
            // The reach of a straight segment is settled by its two ends, since no point between
            // them has a larger coordinate. The radius here is the edge's border.
            reach = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y)}) +
                    cpSegmentShapeGetRadius(shape);
            break;
        }
        // Polygons and boxes: the largest coordinate of any vertex, then the rounding radius,
        // which is 0 for the polygons made here.
        default:
            for (int i = 0; i < cpPolyShapeGetCount(shape); ++i) {
                const cpVect v = cpPolyShapeGetVert(shape, i);
                reach = std::max({reach, std::fabs(v.x), std::fabs(v.y)});
            }
            reach += cpPolyShapeGetRadius(shape);
            break;
        }
        if (!(reach <= kMaxExtent)) {
            return false;
        }
    }
    return true;
}

// Refuses only NaN and the infinities. Zero and negative factors pass: 0 flattens a shape until it
// is scaled again, and a negative factor is left to each rescale to interpret.
bool PhysicsShape::isScaleFactor(float factor)
{
    if (std::isfinite(factor)) {
        return true;
    }
    log("PhysicsShape: a scale of %g is no size; the shape keeps the size it has", static_cast<double>(factor));
    return false;
}

void PhysicsShape::setScaleX(float scaleX)
{
    if (!isScaleFactor(scaleX)) {
        return;
    }
    _newScaleX = scaleX;
    // Compared with the applied scale on both axes rather than just set to true, so asking for 2
    // and then for 1 again before an update leaves nothing to do.
    _dirty = _newScaleX != _scaleX || _newScaleY != _scaleY;
}

void PhysicsShape::setScaleY(float scaleY)
{
    if (!isScaleFactor(scaleY)) {
        return;
    }
    _newScaleY = scaleY;
    _dirty = _newScaleX != _scaleX || _newScaleY != _scaleY;
}

// Applies a pending scale; the time step is not used. Without a pending change it returns at once,
// so calling it every step costs little.
void PhysicsShape::update(float)
{
    if (!_dirty) {
        return;
    }
    // The applied scale must be set before rescale runs, because rescale reads `_scaleX` and
    // `_scaleY`, not the wanted values.
    _scaleX = _newScaleX;
    _scaleY = _newScaleY;
    _dirty = false;
    // From the geometry as made, never from the last size: a scale of 0 loses nothing.
    const bool sized = rescale();
    const bool within = withinExtent();
    // Told once per shape, so an animated scale that stays out of range does not fill the log.
    if (!within && !_extentTold) {
        _extentTold = true;
        log("PhysicsShape: a shape scaled to reach past %g from its body's origin meets nothing until it is "
            "scaled back within it",
            static_cast<double>(kMaxExtent));
    }
    // Recomputed on each applied scale, so a shape that was flattened or too large collides again
    // once its size allows it.
    _info->setCollides(sized && within);
    // Read from the resized geometry, for the next density change to use. The mass and moment are
    // not derived again here, so scaling alone leaves the body's weight as it was.
    _area = calculateArea();
}

// ---- Circle ----

PhysicsShapeCircle* PhysicsShapeCircle::create(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    auto* shape = new PhysicsShapeCircle();
    // Starts false, so an init that does not run to its end counts as a refusal.
    bool made = false;
    PhysicsHelper::callLibrary(askedFor("PhysicsShapeCircle::create"),
                               [&] { made = shape->init(radius, material, offset); });
    if (made) {
        // The caller receives an autoreleased shape and must retain it, or hand it to an owner, to
        // keep it. A refused shape was never shared, so it is deleted directly. The other
        // factories follow the same pattern.
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

// A radius of 0 is accepted and gives a shape without area, hence a mass of 0 unless the density
// is infinite.
bool PhysicsShapeCircle::init(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    const char* factory = askedFor("PhysicsShapeCircle::create");
    // Evaluated left to right and stopped at the first failure, so one call reports one reason.
    // The extent check treats the centre as a single point at zero moved by `offset`, with the
    // radius as its reach.
    if (!PhysicsShape::init(Type::CIRCLE) || !acceptMaterial(factory, material) ||
        !PhysicsHelper::acceptNonNegative(factory, radius) || !PhysicsHelper::acceptFinite(factory, offset) ||
        !acceptExtent(factory, &Vec2::ZERO, 1, offset, radius)) {
        return false;
    }
    cpShape* shape = cpCircleShapeNew(_info->getBody(), radius, PhysicsHelper::point2cpv(offset));
    if (!shape) {
        return false;
    }
    // From here on `_info` holds the library shape, so the later refusal only returns false and
    // leaves it there for create to discard with the whole object.
    _info->add(shape);
    // Radius, then offset x and y: the order rescale reads them in.
    _unscaled = {cpCircleShapeGetRadius(shape), cpCircleShapeGetOffset(shape).x, cpCircleShapeGetOffset(shape).y};
    // The order matters: the mass needs the area and the moment needs the mass. A radius of 2 at
    // density 1 without offset gives an area and mass of about 12.57 and a moment of about 25.13.
    _area = calculateArea();
    _mass = isInfinite(material.density) ? PHYSICS_INFINITY : material.density * _area;
    _moment = calculateDefaultMoment();
    if (!acceptDerived(factory, _area, _mass, _moment, material.density)) {
        return false;
    }
    // Must follow the add, as it writes elasticity and friction to the library shapes in `_info`.
    // No body is set yet, so the mass is stored without asking one.
    setMaterial(material);
    return true;
}

// The 0 is the inner radius, which makes this a full disc rather than a ring.
float PhysicsShapeCircle::calculateArea(float radius)
{
    return PhysicsHelper::cpfloat2float(cpAreaForCircle(0, radius));
}

// The moment is taken about the body's origin, so an offset adds mass times its squared length: a
// mass of 2 at a distance of 3 adds 18.
float PhysicsShapeCircle::calculateMoment(float mass, float radius, const Vec2& offset)
{
    if (isInfinite(mass)) {
        return PHYSICS_INFINITY;
    }
    return PhysicsHelper::cpfloat2float(cpMomentForCircle(mass, 0, radius, PhysicsHelper::point2cpv(offset)));
}

float PhysicsShapeCircle::calculateArea()
{
    return calculateArea(getRadius());
}

// Uses the stored mass with the library shape's present radius and offset, so init must set
// `_mass` before calling it.
float PhysicsShapeCircle::calculateDefaultMoment()
{
    if (isInfinite(_mass)) {
        return PHYSICS_INFINITY;
    }
    cpShape* shape = _info->getShapes().front();
    return PhysicsHelper::cpfloat2float(
        cpMomentForCircle(_mass, 0, cpCircleShapeGetRadius(shape), cpCircleShapeGetOffset(shape)));
}

float PhysicsShapeCircle::getRadius() const
{
    return PhysicsHelper::cpfloat2float(cpCircleShapeGetRadius(_info->getShapes().front()));
}

Vec2 PhysicsShapeCircle::getOffset()
{
    return PhysicsHelper::cpv2point(cpCircleShapeGetOffset(_info->getShapes().front()));
}

// A circle has a single radius, so both axes take the same factor and it remains a circle. The
// other scale setters of this class all end here.
void PhysicsShapeCircle::setScale(float scale)
{
    if (!isScaleFactor(scale)) {
        return;
    }
    _newScaleX = _newScaleY = scale;
    _dirty = _newScaleX != _scaleX || _newScaleY != _scaleY;
}

// The second factor is ignored; the first one sets the size.
void PhysicsShapeCircle::setScale(float scaleX, float)
{
    setScale(scaleX);
}

void PhysicsShapeCircle::setScaleX(float scaleX)
{
    setScale(scaleX);
}

// Changes the whole circle, not one axis, so after setScaleX and setScaleY the later call decides
// the size.
void PhysicsShapeCircle::setScaleY(float scaleY)
{
    setScale(scaleY);
}

bool PhysicsShapeCircle::rescale()
{
    // The sign is dropped because a radius cannot be negative: -2 gives the same circle as 2. A
    // radius of 2 at offset (3, 0) becomes 4 at (6, 0).
    const cpFloat factor = std::fabs(PhysicsHelper::float2cpfloat(_scaleX));
    cpShape* shape = _info->getShapes().front();
    cpCircleShapeSetOffset(shape, cpv(_unscaled[1] * factor, _unscaled[2] * factor));
    cpCircleShapeSetRadius(shape, _unscaled[0] * factor);
    return factor != 0;
}

// ---- Polygon and box ----

PhysicsShapePolygon* PhysicsShapePolygon::create(const Vec2* points, int count, const PhysicsMaterial& material,
                                                 const Vec2& offset)
{
    auto* shape = new PhysicsShapePolygon();
    bool made = false;
    PhysicsHelper::callLibrary(askedFor("PhysicsShapePolygon::create"),
                               [&] { made = shape->init(points, count, material, offset); });
    if (made) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

bool PhysicsShapePolygon::init(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset)
{
    const char* factory =
        askedFor(dynamic_cast<PhysicsShapeBox*>(this) ? "PhysicsShapeBox::create" : "PhysicsShapePolygon::create");
    if (!PhysicsShape::init(Type::POLYGON) || !acceptMaterial(factory, material) ||
        !acceptPointCount(factory, points, count, 3) ||
        !PhysicsHelper::acceptFinite(factory, points, count) ||
        !PhysicsHelper::acceptFinite(factory, offset) || !acceptExtent(factory, points, count, offset, 0)) {
        return false;
    }
    std::vector<cpVect> verts(static_cast<size_t>(count));
    PhysicsHelper::points2cpvs(points, verts.data(), count);
    // The library takes either winding (it keeps the convex hull, counter-clockwise).
    cpShape* shape = cpPolyShapeNew(_info->getBody(), count, verts.data(),
                                    cpTransformTranslate(PhysicsHelper::point2cpv(offset)), 0);
    if (!shape) {
        return false;
    }
    if (cpPolyShapeGetCount(shape) < 3) {
        // Points on one line (or one point) have a hull without area, hence no mass or moment.
        cpShapeFree(shape);
        PhysicsHelper::refuse(factory, "refused " + std::to_string(count) +
                                                    " points that lie on one line; the shape needs an area");
        return false;
    }
    _info->add(shape);
    for (const cpVect& v : polygonVertices(shape)) {
        // Stored from the hull rather than from `points`, so count and order match what rescale
        // writes back. Each vertex takes two numbers, x and then y.
        _unscaled.insert(_unscaled.end(), {v.x, v.y});
    }
    _area = calculateArea();
    // The infinite case is chosen rather than multiplied, which keeps the mass well defined
    // whatever the area is.
    _mass = isInfinite(material.density) ? PHYSICS_INFINITY : material.density * _area;
    _moment = calculateDefaultMoment();
    if (!acceptDerived(factory, _area, _mass, _moment, material.density)) {
        return false;
    }
    setMaterial(material);
    return true;
}

// Fewer than three points, or none, enclose nothing and give 0. The 0 passed to the library is the
// rounding radius.
float PhysicsShapePolygon::calculateArea(const Vec2* points, int count)
{
    if (!points || count < 3) {
        return 0;
    }
    std::vector<cpVect> verts(static_cast<size_t>(count));
    PhysicsHelper::points2cpvs(points, verts.data(), count);
    // Either winding gives the same area.
    return PhysicsHelper::cpfloat2float(std::fabs(cpAreaForPoly(count, verts.data(), 0)));
}

// The mass is tested first, so an infinite one gives an infinite moment even without points.
// `offset` is added to each point, which places the polygon relative to the body's origin.
float PhysicsShapePolygon::calculateMoment(float mass, const Vec2* points, int count, const Vec2& offset)
{
    if (isInfinite(mass)) {
        return PHYSICS_INFINITY;
    }
    if (!points || count < 3) {
        return 0;
    }
    std::vector<cpVect> verts(static_cast<size_t>(count));
    PhysicsHelper::points2cpvs(points, verts.data(), count);
    return PhysicsHelper::cpfloat2float(
        std::fabs(cpMomentForPoly(mass, count, verts.data(), PhysicsHelper::point2cpv(offset), 0)));
}

// Measures the library's vertices as they now are, so after a rescale the result is the scaled
// area: a 2 x 3 box scaled by 2 on x gives 12.
float PhysicsShapePolygon::calculateArea()
{
    const std::vector<cpVect> verts = polygonVertices(_info->getShapes().front());
    return PhysicsHelper::cpfloat2float(std::fabs(cpAreaForPoly(static_cast<int>(verts.size()), verts.data(), 0)));
}

float PhysicsShapePolygon::calculateDefaultMoment()
{
    if (isInfinite(_mass)) {
        return PHYSICS_INFINITY;
    }
    const std::vector<cpVect> verts = polygonVertices(_info->getShapes().front());
    // The vertices already contain the offset given to init; passing it again here would count it
    // twice.
    return PhysicsHelper::cpfloat2float(
        std::fabs(cpMomentForPoly(_mass, static_cast<int>(verts.size()), verts.data(), cpvzero, 0)));
}

// A local vertex of the hull at its present scale. An index out of range gives zero rather than an
// error, so check it against getPointsCount when that matters.
Vec2 PhysicsShapePolygon::getPoint(int i) const
{
    cpShape* shape = _info->getShapes().front();
    if (i < 0 || i >= cpPolyShapeGetCount(shape)) {
        return Vec2::ZERO;
    }
    return PhysicsHelper::cpv2point(cpPolyShapeGetVert(shape, i));
}

// `outPoints` must have room for getPointsCount() entries. That can be fewer than were given to
// create, as the hull drops points.
void PhysicsShapePolygon::getPoints(Vec2* outPoints) const
{
    if (!outPoints) {
        return;
    }
    const std::vector<cpVect> verts = polygonVertices(_info->getShapes().front());
    PhysicsHelper::cpvs2points(verts.data(), outPoints, static_cast<int>(verts.size()));
}

int PhysicsShapePolygon::getPointsCount() const
{
    return cpPolyShapeGetCount(_info->getShapes().front());
}

// In the body's local coordinates, with the offset and the present scale included.
Vec2 PhysicsShapePolygon::getCenter()
{
    return centroidOf(polygonVertices(_info->getShapes().front()));
}

// Rebuilds every vertex from `_unscaled`. The raw setter does not compute a hull again, so the
// vertices must already be convex and in the library's winding when they are handed over.
bool PhysicsShapePolygon::rescale()
{
    const cpFloat sx = PhysicsHelper::float2cpfloat(_scaleX);
    const cpFloat sy = PhysicsHelper::float2cpfloat(_scaleY);
    std::vector<cpVect> verts(_unscaled.size() / 2);
    for (size_t i = 0; i < verts.size(); ++i) {
        verts[i] = cpv(_unscaled[2 * i] * sx, _unscaled[2 * i + 1] * sy);
    }
    // A mirror turns the winding over; the library wants its own winding back.
    if (sx * sy < 0) {
        // Only one negative factor mirrors the shape. With both negative it is a half turn, which
        // keeps the winding, and the product is positive.
        std::reverse(verts.begin(), verts.end());
    }
    cpPolyShapeSetVertsRaw(_info->getShapes().front(), static_cast<int>(verts.size()), verts.data());
    // A zero on either axis flattens the polygon to a line or a point without area; update then
    // keeps it from colliding until it has a size again.
    return sx != 0 && sy != 0;
}

PhysicsShapeBox* PhysicsShapeBox::create(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    auto* shape = new PhysicsShapeBox();
    bool made = false;
    PhysicsHelper::callLibrary(askedFor("PhysicsShapeBox::create"),
                               [&] { made = shape->init(size, material, offset); });
    if (made) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

// Centres the box on `offset` and leaves the rest to the polygon's init. A negative width or
// height only changes the order of the corners, which the hull puts right.
bool PhysicsShapeBox::init(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    const float w = size.width / 2;
    const float h = size.height / 2;
    const Vec2 points[4] = {Vec2(-w, -h), Vec2(-w, h), Vec2(w, h), Vec2(w, -h)};
    // Tests the halves, as these are what the corners are made of. NaN is unequal to 0 and passes,
    // to be refused by the polygon's check for finite points.
    if (!(w != 0 && h != 0)) {
        PhysicsHelper::refuse(askedFor("PhysicsShapeBox::create"),
                              "refused a box of " + PhysicsHelper::number(size.width) + " x " +
                                  PhysicsHelper::number(size.height) + "; a box needs a width and a height");
        return false;
    }
    if (!PhysicsShapePolygon::init(points, 4, material, offset)) {
        return false;
    }
    // Must come after the polygon's init, which sets the type to POLYGON.
    _type = Type::BOX;
    return true;
}

Size PhysicsShapeBox::getSize() const
{
    // The library keeps its own vertex order (the hull's), so the size is read from the
    // extent of the local vertices, which rescaling keeps axis-aligned.
    const std::vector<cpVect> verts = polygonVertices(_info->getShapes().front());
    if (verts.empty()) {
        return Size::ZERO;
    }
    cpBB bb = cpBBNew(verts[0].x, verts[0].y, verts[0].x, verts[0].y);
    for (const cpVect& v : verts) {
        bb = cpBBExpand(bb, v);
    }
    // A difference of extremes, so the offset cancels out: a 4 x 2 box at (10, 0) spans 8 to 12
    // and still gives a width of 4. A mirrored box also has a positive size.
    return Size(PhysicsHelper::cpfloat2float(bb.r - bb.l), PhysicsHelper::cpfloat2float(bb.t - bb.b));
}

// ---- Edges ----

namespace {

// `border` becomes the segment's radius, so the edge is that thick on each side of its line.
cpShape* newSegment(cpBody* body, const Vec2& a, const Vec2& b, float border)
{
    return cpSegmentShapeNew(body, PhysicsHelper::point2cpv(a), PhysicsHelper::point2cpv(b), border);
}

// The segments of an edge shape through the points, back to the first one when closed. Their
// elasticity and friction come from the material the caller sets afterwards.
bool addSegments(PhysicsShapeInfo* info, const Vec2* points, int count, bool closed, float border)
{
    // Four points make four segments when closed, the last from point 3 back to point 0, and three
    // when open. The modulo only wraps in the closed case. Callers must pass at least two points.
    const int segments = closed ? count : count - 1;
    for (int i = 0; i < segments; ++i) {
        cpShape* shape = newSegment(info->getBody(), points[i], points[(i + 1) % count], border);
        if (!shape) {
            return false;
        }
        info->add(shape);
    }
    return true;
}

// The end points of every segment, as made.
std::vector<double> segmentEnds(const std::vector<cpShape*>& shapes)
{
    // Four numbers per segment, in the order of the list: a.x, a.y, b.x, b.y. scaleSegments
    // depends on this layout.
    std::vector<double> ends;
    for (cpShape* shape : shapes) {
        const cpVect a = cpSegmentShapeGetA(shape);
        const cpVect b = cpSegmentShapeGetB(shape);
        ends.insert(ends.end(), {a.x, a.y, b.x, b.y});
    }
    return ends;
}

// Whether the segments still have a length.
bool scaleSegments(const std::vector<cpShape*>& shapes, const std::vector<double>& ends, float scaleX,
                   float scaleY)
{
    const cpFloat sx = PhysicsHelper::float2cpfloat(scaleX);
    const cpFloat sy = PhysicsHelper::float2cpfloat(scaleY);
    // The second condition keeps the four reads inside `ends` should the two lists differ in
    // length.
    for (size_t i = 0; i < shapes.size() && 4 * i + 3 < ends.size(); ++i) {
        const double* e = &ends[4 * i];
        // Only the end points move; the border keeps its width at any scale.
        cpSegmentShapeSetEndpoints(shapes[i], cpv(e[0] * sx, e[1] * sy), cpv(e[2] * sx, e[3] * sy));
    }
    return sx != 0 || sy != 0;
}

} // namespace

PhysicsShapeEdgeSegment* PhysicsShapeEdgeSegment::create(const Vec2& a, const Vec2& b,
                                                         const PhysicsMaterial& material, float border)
{
    auto* shape = new PhysicsShapeEdgeSegment();
    bool made = false;
    PhysicsHelper::callLibrary(askedFor("PhysicsShapeEdgeSegment::create"),
                               [&] { made = shape->init(a, b, material, border); });
    if (made) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

// The two ends are checked one at a time, so a refusal names the end that is out of range.
bool PhysicsShapeEdgeSegment::init(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border)
{
    const char* factory = askedFor("PhysicsShapeEdgeSegment::create");
    if (!PhysicsShape::init(Type::EDGESEGMENT) || !acceptMaterial(factory, material) ||
        !PhysicsHelper::acceptFinite(factory, a) || !PhysicsHelper::acceptFinite(factory, b) ||
        !PhysicsHelper::acceptNonNegative(factory, border) ||
        !acceptExtent(factory, &a, 1, Vec2::ZERO, border) ||
        !acceptExtent(factory, &b, 1, Vec2::ZERO, border)) {
        return false;
    }
    cpShape* shape = newSegment(_info->getBody(), a, b, border);
    if (!shape) {
        return false;
    }
    _info->add(shape);
    _unscaled = segmentEnds(_info->getShapes());
    // An edge has no area to derive a mass from, so mass and moment are set to infinity. This
    // comes before setMaterial, which then leaves them alone because `_area` is still 0.
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

// In world coordinates, through the body's position and angle, so the result changes as the body
// moves. getCenter stays in local coordinates.
Vec2 PhysicsShapeEdgeSegment::getPointA() const
{
    cpShape* shape = _info->getShapes().front();
    return PhysicsHelper::cpv2point(cpBodyLocalToWorld(cpShapeGetBody(shape), cpSegmentShapeGetA(shape)));
}

Vec2 PhysicsShapeEdgeSegment::getPointB() const
{
    cpShape* shape = _info->getShapes().front();
    return PhysicsHelper::cpv2point(cpBodyLocalToWorld(cpShapeGetBody(shape), cpSegmentShapeGetB(shape)));
}

// The midpoint of the two ends at their present scale, local to the body.
Vec2 PhysicsShapeEdgeSegment::getCenter()
{
    cpShape* shape = _info->getShapes().front();
    return PhysicsHelper::cpv2point(cpvlerp(cpSegmentShapeGetA(shape), cpSegmentShapeGetB(shape), 0.5));
}

bool PhysicsShapeEdgeSegment::rescale()
{
    return scaleSegments(_info->getShapes(), _unscaled, _scaleX, _scaleY);
}

PhysicsShapeEdgePolygon* PhysicsShapeEdgePolygon::create(const Vec2* points, int count,
                                                         const PhysicsMaterial& material, float border)
{
    auto* shape = new PhysicsShapeEdgePolygon();
    bool made = false;
    PhysicsHelper::callLibrary(askedFor("PhysicsShapeEdgePolygon::create"),
                               [&] { made = shape->init(points, count, material, border); });
    if (made) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

// Two points are enough: they close into two segments over the same line, one each way.
bool PhysicsShapeEdgePolygon::init(const Vec2* points, int count, const PhysicsMaterial& material, float border)
{
    const char* factory = askedFor("PhysicsShapeEdgePolygon::create");
    if (!PhysicsShape::init(Type::EDGEPOLYGON) || !acceptMaterial(factory, material) ||
        !acceptPointCount(factory, points, count, 2) ||
        !PhysicsHelper::acceptFinite(factory, points, count) ||
        !PhysicsHelper::acceptNonNegative(factory, border) ||
        !acceptExtent(factory, points, count, Vec2::ZERO, border)) {
        return false;
    }
    if (!addSegments(_info, points, count, true, border)) {
        return false;
    }
    _unscaled = segmentEnds(_info->getShapes());
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

// The loop is closed, so each point is the start of exactly one segment and the starts alone are
// all the points.
Vec2 PhysicsShapeEdgePolygon::getCenter()
{
    std::vector<cpVect> starts;
    for (cpShape* shape : _info->getShapes()) {
        starts.push_back(cpSegmentShapeGetA(shape));
    }
    return centroidOf(starts);
}

// `outPoints` must have room for getPointsCount() entries. The points come in the order given to
// create, at their present scale.
void PhysicsShapeEdgePolygon::getPoints(Vec2* outPoints) const
{
    if (!outPoints) {
        return;
    }
    int i = 0;
    for (cpShape* shape : _info->getShapes()) {
        outPoints[i++] = PhysicsHelper::cpv2point(cpSegmentShapeGetA(shape));
    }
}

// A closed loop has as many segments as points, so the segment count is the answer.
int PhysicsShapeEdgePolygon::getPointsCount() const
{
    return static_cast<int>(_info->getShapes().size());
}

bool PhysicsShapeEdgePolygon::rescale()
{
    return scaleSegments(_info->getShapes(), _unscaled, _scaleX, _scaleY);
}

PhysicsShapeEdgeBox* PhysicsShapeEdgeBox::create(const Size& size, const PhysicsMaterial& material, float border,
                                                 const Vec2& offset)
{
    auto* shape = new PhysicsShapeEdgeBox();
    bool made = false;
    PhysicsHelper::callLibrary(askedFor("PhysicsShapeEdgeBox::create"),
                               [&] { made = shape->init(size, material, border, offset); });
    if (made) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

bool PhysicsShapeEdgeBox::init(const Size& size, const PhysicsMaterial& material, float border, const Vec2& offset)
{
    const char* factory = askedFor("PhysicsShapeEdgeBox::create");
    if (!PhysicsShape::init(Type::EDGEBOX) || !acceptMaterial(factory, material) ||
        !PhysicsHelper::acceptFinite(factory, offset) ||
        !PhysicsHelper::acceptNonNegative(factory, border)) {
        return false;
    }
    const float w = size.width / 2;
    const float h = size.height / 2;
    // The offset is part of the corners, so it scales with them later. A 4 x 2 box at (1, 0) has
    // the corners (-1, -1), (3, -1), (3, 1), (-1, 1).
    const Vec2 corners[4] = {Vec2(-w, -h) + offset, Vec2(w, -h) + offset, Vec2(w, h) + offset, Vec2(-w, h) + offset};
    // The corners are checked after the sum because the size has not been checked before and the
    // addition itself can overflow. Segments are added only once both checks have passed.
    if (!PhysicsHelper::acceptFinite(factory, corners, 4) ||
        !acceptExtent(factory, corners, 4, Vec2::ZERO, border) ||
        !addSegments(_info, corners, 4, true, border)) {
        return false;
    }
    _unscaled = segmentEnds(_info->getShapes());
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

PhysicsShapeEdgeChain* PhysicsShapeEdgeChain::create(const Vec2* points, int count,
                                                     const PhysicsMaterial& material, float border)
{
    auto* shape = new PhysicsShapeEdgeChain();
    bool made = false;
    PhysicsHelper::callLibrary(askedFor("PhysicsShapeEdgeChain::create"),
                               [&] { made = shape->init(points, count, material, border); });
    if (made) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

bool PhysicsShapeEdgeChain::init(const Vec2* points, int count, const PhysicsMaterial& material, float border)
{
    const char* factory = askedFor("PhysicsShapeEdgeChain::create");
    if (!PhysicsShape::init(Type::EDGECHAIN) || !acceptMaterial(factory, material) ||
        !acceptPointCount(factory, points, count, 2) ||
        !PhysicsHelper::acceptFinite(factory, points, count) ||
        !PhysicsHelper::acceptNonNegative(factory, border) ||
        !acceptExtent(factory, points, count, Vec2::ZERO, border)) {
        return false;
    }
    // Left open: the last point is not joined to the first, so n points make n - 1 segments.
    if (!addSegments(_info, points, count, false, border)) {
        return false;
    }
    _unscaled = segmentEnds(_info->getShapes());
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

// The starts of the segments leave out the chain's last point, so the end of the last segment is
// added before the centre is taken.
Vec2 PhysicsShapeEdgeChain::getCenter()
{
    std::vector<cpVect> points;
    for (cpShape* shape : _info->getShapes()) {
        points.push_back(cpSegmentShapeGetA(shape));
    }
    if (!_info->getShapes().empty()) {
        points.push_back(cpSegmentShapeGetB(_info->getShapes().back()));
    }
    return centroidOf(points);
}

// Writes one entry more than there are segments, so `outPoints` must have room for
// getPointsCount() entries.
void PhysicsShapeEdgeChain::getPoints(Vec2* outPoints) const
{
    if (!outPoints || _info->getShapes().empty()) {
        return;
    }
    int i = 0;
    for (cpShape* shape : _info->getShapes()) {
        outPoints[i++] = PhysicsHelper::cpv2point(cpSegmentShapeGetA(shape));
    }
    outPoints[i] = PhysicsHelper::cpv2point(cpSegmentShapeGetB(_info->getShapes().back()));
}

// One more than the segments, except that an empty chain has 0 points rather than 1.
int PhysicsShapeEdgeChain::getPointsCount() const
{
    return _info->getShapes().empty() ? 0 : static_cast<int>(_info->getShapes().size()) + 1;
}

bool PhysicsShapeEdgeChain::rescale()
{
    return scaleSegments(_info->getShapes(), _unscaled, _scaleX, _scaleY);
}

} // namespace lyra
