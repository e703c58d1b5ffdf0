// The collision outlines of physics bodies.
//
// A PhysicsShape is one outline of a body: a circle, a box, a convex polygon, or one of the
// four static edge outlines (segment, box outline, closed polygon outline, open chain). It owns
// its library shapes through its adapter, carries its area, mass, moment and material, and its
// own collision masks and group, which the world tests for every contact that begins. Shapes
// are made by the kinds' create factories (autoreleased, null on failure) and retained by the
// body they are added to; the shape keeps a plain pointer back to that body.
//
// PhysicsMaterial is the density, restitution and friction a shape is made of. Lengths are in
// points and areas in points², so mass = density × area; PHYSICS_INFINITY marks an infinite
// mass, moment or density. A value the rigid-body library cannot simulate (NaN, an infinity
// where none is meant, a negative coefficient) is refused with a log line and the old value
// kept; a factory given such a value (points, offset, radius, border) makes nothing. Main
// thread only.
#pragma once

#include <limits>
#include <vector>

#include "base/Ref.h"
#include "math/Geometry.h"
#include "math/Vec2.h"

namespace lyra {

class PhysicsBody;
class PhysicsShapeInfo;

// Infinite mass, moment or density.
constexpr float PHYSICS_INFINITY = std::numeric_limits<float>::infinity();

struct PhysicsMaterial
{
    float density = 0.0f;
    float restitution = 0.0f;
    float friction = 0.0f;

    constexpr PhysicsMaterial() = default;
    constexpr PhysicsMaterial(float aDensity, float aRestitution, float aFriction)
        : density(aDensity), restitution(aRestitution), friction(aFriction)
    {
    }
};

// The most points a polygon or edge polygon or chain shape (and a body made of one) takes;
// the factories refuse more (logged, null). The library builds a polygon's hull in a stack
// buffer sized by the point count, which a large count overflows, and an edge shape makes one
// library shape per point; 4096 points is far beyond any outline a game draws and keeps that
// buffer at 64 KB.
constexpr int PHYSICSSHAPE_POINTS_MAX = 4096;

// What every shape factory uses when it is given no material.
constexpr PhysicsMaterial PHYSICSSHAPE_MATERIAL_DEFAULT(0.0f, 0.5f, 0.5f);

class PhysicsShape : public Ref
{
public:
    // How far from its body's origin, on each axis, a shape's points may lie when it is made.
    // Past it the library's collision code works with coordinates whose rounding is larger
    // than the shapes it compares, and its own checks fail; the factories refuse it.
    static constexpr float kMaxExtent = 1e10f;

    enum class Type
    {
        UNKNOWN = 0,
        CIRCLE = 1,
        BOX = 2,
        POLYGON = 3,
        EDGESEGMENT = 4,
        EDGEBOX = 5,
        EDGEPOLYGON = 6,
        EDGECHAIN = 7,
    };

    ~PhysicsShape() override;

    PhysicsBody* getBody() const { return _body; }
    Type getType() const { return _type; }
    float getArea() const { return _area; }
    float getMass() const { return _mass; }
    float getMoment() const { return _moment; }
    const PhysicsMaterial& getMaterial() const { return _material; }
    float getDensity() const { return _material.density; }
    float getRestitution() const { return _material.restitution; }
    float getFriction() const { return _material.friction; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

    // Negative values and NaN are refused. On a body, the body's mass (moment) follows the
    // change.
    void setMass(float mass);
    void setMoment(float moment);
    // Negative density and NaN are refused; sets the mass from the area (not the moment).
    void setDensity(float density);
    // Refused when negative or not finite.
    void setRestitution(float restitution);
    void setFriction(float friction);
    void setMaterial(const PhysicsMaterial& material);

    virtual float calculateDefaultMoment() { return 0.0f; }
    virtual Vec2 getOffset() { return Vec2::ZERO; }
    virtual Vec2 getCenter() { return getOffset(); }

    // Whether any library shape contains the point (world coordinates of the physics space).
    bool containsPoint(const Vec2& point) const;

    // Shifts the points so that their centroid is at the origin, then adds center.
    static void recenterPoints(Vec2* points, int count, const Vec2& center = Vec2::ZERO);
    static Vec2 getPolyonCenter(const Vec2* points, int count);

    // Masks and group take effect at the next contact that begins.
    void setCategoryBitmask(int bitmask) { _categoryBitmask = bitmask; }
    int getCategoryBitmask() const { return _categoryBitmask; }
    void setContactTestBitmask(int bitmask) { _contactTestBitmask = bitmask; }
    int getContactTestBitmask() const { return _contactTestBitmask; }
    void setCollisionBitmask(int bitmask) { _collisionBitmask = bitmask; }
    int getCollisionBitmask() const { return _collisionBitmask; }
    // A negative group also goes to the library, which then never pairs two of its shapes.
    void setGroup(int group);
    int getGroup() const { return _group; }

    // While one lives, the shape factories' refusals name `call`: the body factory the script
    // called, which makes its shape through them.
    class AskedBy
    {
    public:
        explicit AskedBy(const char* call);
        ~AskedBy();
        AskedBy(const AskedBy&) = delete;
        AskedBy& operator=(const AskedBy&) = delete;

    private:
        const char* _saved;
    };

    // For the body and the world.
    PhysicsShapeInfo* getInfo() const { return _info; }
    // Leaves the old body (reducing its mass and moment) and moves the library shapes to the
    // new body's library body, or to the shared static body for null.
    void setBody(PhysicsBody* body);
    void clearBody() { _body = nullptr; }
    // Whether the body counts this shape's area, mass and moment as part of its own.
    void setCountedByBody(bool counted) { _countedByBody = counted; }
    bool isCountedByBody() const { return _countedByBody; }

protected:
    PhysicsShape();
    bool init(Type type);
    // The mass without the setter's check of the value: the engine's own value. On a body
    // whose mass the change would bring out of range, `caller` is refused and nothing changes
    // (false).
    bool applyMass(const char* caller, float mass);
    // The density and the mass it makes, the value itself checked by the caller; false (and
    // nothing changed) when `caller` is refused for that mass.
    bool applyDensity(const char* caller, float density);

    virtual float calculateArea() { return 0.0f; }

public:
    // Rescaling requested by the node (through the body), applied at the next update: the
    // shape's size is its size as made times the scale, 0 included (a shape of no size meets
    // nothing until it has one again). A factor that is no finite number is no size: the
    // shape keeps the one it has, with a log line (the engine derives these factors; no
    // script passes them).
    virtual void setScale(float scale);
    virtual void setScale(float scaleX, float scaleY);
    virtual void setScaleX(float scaleX);
    virtual void setScaleY(float scaleY);
    virtual void update(float delta);

protected:
    // Sets the library shapes from the unscaled geometry times the current scale; whether
    // the shape then has a size.
    virtual bool rescale() { return true; }
    // Whether a scale factor can be applied, saying why not when it cannot.
    static bool isScaleFactor(float factor);
    // Whether every library shape, as now scaled, reaches no farther than kMaxExtent from the
    // body's origin; one past it meets nothing (the library's collisions lose their meaning).
    bool withinExtent() const;

    PhysicsBody* _body;
    PhysicsShapeInfo* _info;
    Type _type;
    float _area;
    float _mass;
    float _moment;
    float _scaleX;
    float _scaleY;
    float _newScaleX;
    float _newScaleY;
    bool _dirty;
    // Whether a scale that took the shape past kMaxExtent was said.
    bool _extentTold = false;
    PhysicsMaterial _material;
    // The geometry as made, at scale 1, in the library's precision: a circle's radius and
    // offset, a polygon's vertices, each segment's end points.
    std::vector<double> _unscaled;
    int _tag;
    int _categoryBitmask;
    int _collisionBitmask;
    int _contactTestBitmask;
    int _group;
    bool _countedByBody = false;

private:
    PhysicsShape(const PhysicsShape&) = delete;
    PhysicsShape& operator=(const PhysicsShape&) = delete;
};

class PhysicsShapeCircle : public PhysicsShape
{
public:
    static PhysicsShapeCircle* create(float radius, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                      const Vec2& offset = Vec2::ZERO);
    static float calculateArea(float radius);
    static float calculateMoment(float mass, float radius, const Vec2& offset = Vec2::ZERO);

    float calculateDefaultMoment() override;
    float getRadius() const;
    Vec2 getOffset() override;

    void setScale(float scale) override;
    void setScale(float scaleX, float scaleY) override;
    void setScaleX(float scaleX) override;
    void setScaleY(float scaleY) override;

protected:
    bool init(float radius, const PhysicsMaterial& material, const Vec2& offset);
    float calculateArea() override;
    bool rescale() override;
};

class PhysicsShapePolygon : public PhysicsShape
{
public:
    // Null for fewer than three points, more than PHYSICSSHAPE_POINTS_MAX, or points the
    // library cannot make a polygon of.
    static PhysicsShapePolygon* create(const Vec2* points, int count,
                                       const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                       const Vec2& offset = Vec2::ZERO);
    static float calculateArea(const Vec2* points, int count);
    static float calculateMoment(float mass, const Vec2* points, int count, const Vec2& offset = Vec2::ZERO);

    float calculateDefaultMoment() override;
    // Vertex i in the body's space; (0, 0) for an index out of range.
    Vec2 getPoint(int i) const;
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const;
    Vec2 getCenter() override;

protected:
    bool init(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset);
    float calculateArea() override;
    bool rescale() override;
};

class PhysicsShapeBox : public PhysicsShapePolygon
{
public:
    static PhysicsShapeBox* create(const Size& size, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                   const Vec2& offset = Vec2::ZERO);
    // Follows rescaling.
    Size getSize() const;
    Vec2 getOffset() override { return getCenter(); }

protected:
    bool init(const Size& size, const PhysicsMaterial& material, const Vec2& offset);
};

class PhysicsShapeEdgeSegment : public PhysicsShape
{
public:
    static PhysicsShapeEdgeSegment* create(const Vec2& a, const Vec2& b,
                                           const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                           float border = 1);
    // The end points in world coordinates, as the library last placed them.
    Vec2 getPointA() const;
    Vec2 getPointB() const;
    Vec2 getCenter() override;

protected:
    bool rescale() override;

    bool init(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border);
};

class PhysicsShapeEdgePolygon : public PhysicsShape
{
public:
    static PhysicsShapeEdgePolygon* create(const Vec2* points, int count,
                                           const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                           float border = 1);
    Vec2 getCenter() override;
    // The start point of every segment.
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const;

protected:
    bool rescale() override;

    bool init(const Vec2* points, int count, const PhysicsMaterial& material, float border);
};

class PhysicsShapeEdgeBox : public PhysicsShapeEdgePolygon
{
public:
    static PhysicsShapeEdgeBox* create(const Size& size, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                       float border = 0, const Vec2& offset = Vec2::ZERO);
    Vec2 getOffset() override { return getCenter(); }

protected:
    bool init(const Size& size, const PhysicsMaterial& material, float border, const Vec2& offset);
};

class PhysicsShapeEdgeChain : public PhysicsShape
{
public:
    static PhysicsShapeEdgeChain* create(const Vec2* points, int count,
                                         const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                         float border = 1);
    Vec2 getCenter() override;
    // Every segment's start point, then the last segment's end point; nothing without segments.
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const;

protected:
    bool rescale() override;

    bool init(const Vec2* points, int count, const PhysicsMaterial& material, float border);
};

} // namespace lyra
