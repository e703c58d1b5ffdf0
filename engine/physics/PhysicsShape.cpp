#include "physics/PhysicsShape.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <chipmunk/chipmunk_unsafe.h>

#include "base/RefGuard.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsHelper.h"
#include "physics/PhysicsShapeInfo.h"
#include "physics/PhysicsWorld.h"

namespace lyra {

namespace {

bool isInfinite(float value)
{
    return std::isinf(value) && value > 0;
}

// Whether a point list is long enough for the shape (`least` points) and short enough for
// any shape (see PHYSICSSHAPE_POINTS_MAX).
bool acceptPointCount(const char* factory, const Vec2* points, int count, int least)
{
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
    const int count = cpPolyShapeGetCount(shape);
    std::vector<cpVect> verts(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        verts[static_cast<size_t>(i)] = cpPolyShapeGetVert(shape, i);
    }
    return verts;
}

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

PhysicsShape::PhysicsShape()
    : _body(nullptr), _info(nullptr), _type(Type::UNKNOWN), _area(0), _mass(0), _moment(0), _scaleX(1),
      _scaleY(1), _newScaleX(1), _newScaleY(1), _dirty(false), _tag(0), _categoryBitmask(-1),
      _collisionBitmask(-1), _contactTestBitmask(0), _group(0)
{
}

PhysicsShape::~PhysicsShape()
{
    delete _info;
}

bool PhysicsShape::init(Type type)
{
    _info = new PhysicsShapeInfo(this);
    _type = type;
    return true;
}

void PhysicsShape::setMass(float mass)
{
    if (!PhysicsHelper::acceptNonNegativeOrInfinite("PhysicsShape::setMass", mass)) {
        return;
    }
    if (_body) {
        _body->addMass(-_mass);
        _body->addMass(mass);
    }
    _mass = mass;
}

void PhysicsShape::setMoment(float moment)
{
    if (!PhysicsHelper::acceptNonNegativeOrInfinite("PhysicsShape::setMoment", moment)) {
        return;
    }
    if (_body) {
        _body->addMoment(-_moment);
        _body->addMoment(moment);
    }
    _moment = moment;
}

void PhysicsShape::setDensity(float density)
{
    if (!PhysicsHelper::acceptNonNegativeOrInfinite("PhysicsShape::setDensity", density)) {
        return;
    }
    _material.density = density;
    if (isInfinite(density)) {
        setMass(PHYSICS_INFINITY);
    } else if (_area > 0) {
        setMass(density * _area);
    }
}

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
        if (cpBody* body = cpShapeGetBody(shape)) {
            cpBodyActivate(body);
        }
        cpShapeSetFriction(shape, PhysicsHelper::float2cpfloat(friction));
    }
}

void PhysicsShape::setMaterial(const PhysicsMaterial& material)
{
    setDensity(material.density);
    setRestitution(material.restitution);
    setFriction(material.friction);
}

bool PhysicsShape::containsPoint(const Vec2& point) const
{
    for (cpShape* shape : _info->getShapes()) {
        // A shape outside any space has not been placed on its body yet.
        cpShapeCacheBB(shape);
        cpPointQueryInfo info;
        if (cpShapePointQuery(shape, PhysicsHelper::point2cpv(point), &info) <= 0) {
            return true;
        }
    }
    return false;
}

void PhysicsShape::recenterPoints(Vec2* points, int count, const Vec2& center)
{
    if (!points || count <= 0) {
        return;
    }
    const Vec2 centroid = getPolyonCenter(points, count);
    for (int i = 0; i < count; ++i) {
        points[i] = points[i] - centroid;
        if (!center.equals(Vec2::ZERO)) {
            points[i] = points[i] + center;
        }
    }
}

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
        _info->setGroup(static_cast<cpGroup>(static_cast<intptr_t>(group)));
    }
    _group = group;
}

void PhysicsShape::setBody(PhysicsBody* body)
{
    if (body != nullptr && _body == body) {
        return;
    }
    // Leaving the old body may drop its last owner; it is still used below.
    RefGuard keepShape(this);
    if (_body) {
        _body->removeShape(this);
    }
    _info->setBody(body ? body->getInfo()->getBody() : nullptr);
    _body = body;
}

void PhysicsShape::setScale(float scale)
{
    setScaleX(scale);
    setScaleY(scale);
}

void PhysicsShape::setScale(float scaleX, float scaleY)
{
    setScaleX(scaleX);
    setScaleY(scaleY);
}

void PhysicsShape::setScaleX(float scaleX)
{
    if (!PhysicsHelper::acceptFinite("PhysicsShape::setScaleX", scaleX)) {
        return;
    }
    if (_scaleX != scaleX) {
        _newScaleX = scaleX;
        _dirty = true;
    }
}

void PhysicsShape::setScaleY(float scaleY)
{
    if (!PhysicsHelper::acceptFinite("PhysicsShape::setScaleY", scaleY)) {
        return;
    }
    if (_scaleY != scaleY) {
        _newScaleY = scaleY;
        _dirty = true;
    }
}

void PhysicsShape::update(float)
{
    if (_dirty) {
        _scaleX = _newScaleX;
        _scaleY = _newScaleY;
        _dirty = false;
    }
}

// ---- Circle ----

PhysicsShapeCircle* PhysicsShapeCircle::create(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    auto* shape = new PhysicsShapeCircle();
    if (shape->init(radius, material, offset)) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

bool PhysicsShapeCircle::init(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    if (!PhysicsShape::init(Type::CIRCLE) || !PhysicsHelper::acceptNonNegative("PhysicsShapeCircle::create", radius) ||
        !PhysicsHelper::acceptFinite("PhysicsShapeCircle::create", offset)) {
        return false;
    }
    cpShape* shape = cpCircleShapeNew(_info->getBody(), radius, PhysicsHelper::point2cpv(offset));
    if (!shape) {
        return false;
    }
    _info->add(shape);
    _area = calculateArea();
    _mass = isInfinite(material.density) ? PHYSICS_INFINITY : material.density * _area;
    _moment = calculateDefaultMoment();
    setMaterial(material);
    return true;
}

float PhysicsShapeCircle::calculateArea(float radius)
{
    return PhysicsHelper::cpfloat2float(cpAreaForCircle(0, radius));
}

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

void PhysicsShapeCircle::setScale(float scale)
{
    if (!PhysicsHelper::acceptFinite("PhysicsShapeCircle::setScale", scale)) {
        return;
    }
    if (_scaleX != scale) {
        _newScaleX = _newScaleY = scale;
        _dirty = true;
    }
}

void PhysicsShapeCircle::setScale(float scaleX, float)
{
    setScale(scaleX);
}

void PhysicsShapeCircle::setScaleX(float scaleX)
{
    setScale(scaleX);
}

void PhysicsShapeCircle::setScaleY(float scaleY)
{
    setScale(scaleY);
}

void PhysicsShapeCircle::update(float delta)
{
    if (_dirty && _scaleX != 0) {
        const cpFloat factor = std::fabs(_newScaleX / _scaleX);
        cpShape* shape = _info->getShapes().front();
        cpCircleShapeSetOffset(shape, cpvmult(cpCircleShapeGetOffset(shape), factor));
        cpCircleShapeSetRadius(shape, cpCircleShapeGetRadius(shape) * factor);
    }
    PhysicsShape::update(delta);
}

// ---- Polygon and box ----

PhysicsShapePolygon* PhysicsShapePolygon::create(const Vec2* points, int count, const PhysicsMaterial& material,
                                                 const Vec2& offset)
{
    auto* shape = new PhysicsShapePolygon();
    if (shape->init(points, count, material, offset)) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

bool PhysicsShapePolygon::init(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset)
{
    const char* factory =
        dynamic_cast<PhysicsShapeBox*>(this) ? "PhysicsShapeBox::create" : "PhysicsShapePolygon::create";
    if (!PhysicsShape::init(Type::POLYGON) || !acceptPointCount(factory, points, count, 3) ||
        !PhysicsHelper::acceptFinite(factory, points, count) || !PhysicsHelper::acceptFinite(factory, offset)) {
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
    _area = calculateArea();
    _mass = isInfinite(material.density) ? PHYSICS_INFINITY : material.density * _area;
    _moment = calculateDefaultMoment();
    setMaterial(material);
    return true;
}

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
    return PhysicsHelper::cpfloat2float(
        std::fabs(cpMomentForPoly(_mass, static_cast<int>(verts.size()), verts.data(), cpvzero, 0)));
}

Vec2 PhysicsShapePolygon::getPoint(int i) const
{
    cpShape* shape = _info->getShapes().front();
    if (i < 0 || i >= cpPolyShapeGetCount(shape)) {
        return Vec2::ZERO;
    }
    return PhysicsHelper::cpv2point(cpPolyShapeGetVert(shape, i));
}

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

Vec2 PhysicsShapePolygon::getCenter()
{
    return centroidOf(polygonVertices(_info->getShapes().front()));
}

void PhysicsShapePolygon::update(float delta)
{
    if (_dirty && _scaleX != 0 && _scaleY != 0) {
        const cpFloat rx = _newScaleX / _scaleX;
        const cpFloat ry = _newScaleY / _scaleY;
        cpShape* shape = _info->getShapes().front();
        std::vector<cpVect> verts = polygonVertices(shape);
        for (cpVect& v : verts) {
            v = cpv(v.x * rx, v.y * ry);
        }
        // A mirror turns the winding over; the library wants its own winding back.
        if (rx * ry < 0) {
            std::reverse(verts.begin(), verts.end());
        }
        cpPolyShapeSetVertsRaw(shape, static_cast<int>(verts.size()), verts.data());
    }
    PhysicsShape::update(delta);
}

PhysicsShapeBox* PhysicsShapeBox::create(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    auto* shape = new PhysicsShapeBox();
    if (shape->init(size, material, offset)) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

bool PhysicsShapeBox::init(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    const float w = size.width / 2;
    const float h = size.height / 2;
    const Vec2 points[4] = {Vec2(-w, -h), Vec2(-w, h), Vec2(w, h), Vec2(w, -h)};
    if (!(w != 0 && h != 0)) {
        PhysicsHelper::refuse("PhysicsShapeBox::create",
                              "refused a box of " + PhysicsHelper::number(size.width) + " x " +
                                  PhysicsHelper::number(size.height) + "; a box needs a width and a height");
        return false;
    }
    if (!PhysicsShapePolygon::init(points, 4, material, offset)) {
        return false;
    }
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
    return Size(PhysicsHelper::cpfloat2float(bb.r - bb.l), PhysicsHelper::cpfloat2float(bb.t - bb.b));
}

// ---- Edges ----

namespace {

cpShape* newSegment(cpBody* body, const Vec2& a, const Vec2& b, float border)
{
    return cpSegmentShapeNew(body, PhysicsHelper::point2cpv(a), PhysicsHelper::point2cpv(b), border);
}

// The segments of an edge shape through the points, back to the first one when closed. Their
// elasticity and friction come from the material the caller sets afterwards.
bool addSegments(PhysicsShapeInfo* info, const Vec2* points, int count, bool closed, float border)
{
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

void scaleSegments(const std::vector<cpShape*>& shapes, cpFloat rx, cpFloat ry)
{
    for (cpShape* shape : shapes) {
        const cpVect a = cpSegmentShapeGetA(shape);
        const cpVect b = cpSegmentShapeGetB(shape);
        cpSegmentShapeSetEndpoints(shape, cpv(a.x * rx, a.y * ry), cpv(b.x * rx, b.y * ry));
    }
}

} // namespace

PhysicsShapeEdgeSegment* PhysicsShapeEdgeSegment::create(const Vec2& a, const Vec2& b,
                                                         const PhysicsMaterial& material, float border)
{
    auto* shape = new PhysicsShapeEdgeSegment();
    if (shape->init(a, b, material, border)) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

bool PhysicsShapeEdgeSegment::init(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border)
{
    if (!PhysicsShape::init(Type::EDGESEGMENT) || !PhysicsHelper::acceptFinite("PhysicsShapeEdgeSegment::create", a) ||
        !PhysicsHelper::acceptFinite("PhysicsShapeEdgeSegment::create", b) ||
        !PhysicsHelper::acceptNonNegative("PhysicsShapeEdgeSegment::create", border)) {
        return false;
    }
    cpShape* shape = newSegment(_info->getBody(), a, b, border);
    if (!shape) {
        return false;
    }
    _info->add(shape);
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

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

Vec2 PhysicsShapeEdgeSegment::getCenter()
{
    cpShape* shape = _info->getShapes().front();
    return PhysicsHelper::cpv2point(cpvlerp(cpSegmentShapeGetA(shape), cpSegmentShapeGetB(shape), 0.5));
}

void PhysicsShapeEdgeSegment::update(float delta)
{
    if (_dirty && _scaleX != 0 && _scaleY != 0) {
        scaleSegments(_info->getShapes(), _newScaleX / _scaleX, _newScaleY / _scaleY);
    }
    PhysicsShape::update(delta);
}

PhysicsShapeEdgePolygon* PhysicsShapeEdgePolygon::create(const Vec2* points, int count,
                                                         const PhysicsMaterial& material, float border)
{
    auto* shape = new PhysicsShapeEdgePolygon();
    if (shape->init(points, count, material, border)) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

bool PhysicsShapeEdgePolygon::init(const Vec2* points, int count, const PhysicsMaterial& material, float border)
{
    if (!PhysicsShape::init(Type::EDGEPOLYGON) || !acceptPointCount("PhysicsShapeEdgePolygon::create", points, count, 2) ||
        !PhysicsHelper::acceptFinite("PhysicsShapeEdgePolygon::create", points, count) ||
        !PhysicsHelper::acceptNonNegative("PhysicsShapeEdgePolygon::create", border)) {
        return false;
    }
    if (!addSegments(_info, points, count, true, border)) {
        return false;
    }
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

Vec2 PhysicsShapeEdgePolygon::getCenter()
{
    std::vector<cpVect> starts;
    for (cpShape* shape : _info->getShapes()) {
        starts.push_back(cpSegmentShapeGetA(shape));
    }
    return centroidOf(starts);
}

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

int PhysicsShapeEdgePolygon::getPointsCount() const
{
    return static_cast<int>(_info->getShapes().size());
}

void PhysicsShapeEdgePolygon::update(float delta)
{
    if (_dirty && _scaleX != 0 && _scaleY != 0) {
        scaleSegments(_info->getShapes(), _newScaleX / _scaleX, _newScaleY / _scaleY);
    }
    PhysicsShape::update(delta);
}

PhysicsShapeEdgeBox* PhysicsShapeEdgeBox::create(const Size& size, const PhysicsMaterial& material, float border,
                                                 const Vec2& offset)
{
    auto* shape = new PhysicsShapeEdgeBox();
    if (shape->init(size, material, border, offset)) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

bool PhysicsShapeEdgeBox::init(const Size& size, const PhysicsMaterial& material, float border, const Vec2& offset)
{
    if (!PhysicsShape::init(Type::EDGEBOX) || !PhysicsHelper::acceptFinite("PhysicsShapeEdgeBox::create", offset) ||
        !PhysicsHelper::acceptNonNegative("PhysicsShapeEdgeBox::create", border)) {
        return false;
    }
    const float w = size.width / 2;
    const float h = size.height / 2;
    const Vec2 corners[4] = {Vec2(-w, -h) + offset, Vec2(w, -h) + offset, Vec2(w, h) + offset, Vec2(-w, h) + offset};
    if (!PhysicsHelper::acceptFinite("PhysicsShapeEdgeBox::create", corners, 4) ||
        !addSegments(_info, corners, 4, true, border)) {
        return false;
    }
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

PhysicsShapeEdgeChain* PhysicsShapeEdgeChain::create(const Vec2* points, int count,
                                                     const PhysicsMaterial& material, float border)
{
    auto* shape = new PhysicsShapeEdgeChain();
    if (shape->init(points, count, material, border)) {
        shape->autorelease();
        return shape;
    }
    delete shape;
    return nullptr;
}

bool PhysicsShapeEdgeChain::init(const Vec2* points, int count, const PhysicsMaterial& material, float border)
{
    if (!PhysicsShape::init(Type::EDGECHAIN) || !acceptPointCount("PhysicsShapeEdgeChain::create", points, count, 2) ||
        !PhysicsHelper::acceptFinite("PhysicsShapeEdgeChain::create", points, count) ||
        !PhysicsHelper::acceptNonNegative("PhysicsShapeEdgeChain::create", border)) {
        return false;
    }
    if (!addSegments(_info, points, count, false, border)) {
        return false;
    }
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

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

int PhysicsShapeEdgeChain::getPointsCount() const
{
    return _info->getShapes().empty() ? 0 : static_cast<int>(_info->getShapes().size()) + 1;
}

void PhysicsShapeEdgeChain::update(float delta)
{
    if (_dirty && _scaleX != 0 && _scaleY != 0) {
        scaleSegments(_info->getShapes(), _newScaleX / _scaleX, _newScaleY / _scaleY);
    }
    PhysicsShape::update(delta);
}

} // namespace lyra
