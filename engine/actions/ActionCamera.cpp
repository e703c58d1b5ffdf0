/*
 * Builds a look-at matrix from the eye, centre and up vectors and hands it to the target node. The
 * vector setters end in updateTransform, so a change reaches a running target at once. The orbit
 * action fills in its missing start values and caches its angles in radians when it starts. Each
 * update then turns progress into a new eye position and passes it to setEye, which installs the
 * matrix.
 */
#include "actions/ActionCamera.h"

#include <cfloat>
#include <cmath>

#include "2d/Node.h"
#include "actions/ActionComposite.h"
#include "math/Mat4.h"

namespace lyra {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kCameraPi = 3.1415927f;

} // namespace

// ActionCamera

ActionCamera::ActionCamera() : _center(0, 0, 0), _eye(0, 0, FLT_EPSILON), _up(0, 1, 0) {}

ActionCamera::~ActionCamera() = default;

ActionCamera* ActionCamera::create()
{
    auto* action = new ActionCamera();
    action->autorelease();
    return action;
}

void ActionCamera::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
}

ActionCamera* ActionCamera::clone() const
{
    return create();
}

ActionInterval* ActionCamera::reverse() const
{
    return ReverseTime::create(const_cast<ActionCamera*>(this));
}

void ActionCamera::setEye(const Vec3& eye)
{
    _eye = eye;
    updateTransform();
}

void ActionCamera::setEye(float x, float y, float z)
{
    setEye(Vec3(x, y, z));
}

void ActionCamera::setCenter(const Vec3& center)
{
    _center = center;
    updateTransform();
}

void ActionCamera::setUp(const Vec3& up)
{
    _up = up;
    updateTransform();
}

void ActionCamera::updateTransform()
{
    if (_target == nullptr) {
        return;
    }
    Mat4 lookupMatrix;
    Mat4::createLookAt(_eye.x, _eye.y, _eye.z, _center.x, _center.y, _center.z, _up.x, _up.y, _up.z,
                       &lookupMatrix);

    const Vec2 anchor = _target->getAnchorPointInPoints();
    const bool needsTranslation = !anchor.equals(Vec2::ZERO);

    // The look-at matrix stands between a shift by the anchor and its opposite, so the view turns
    // about the anchor point rather than the node's origin. For an anchor of (50, 20) the shifts
    // are (50, 20, 0) and (-50, -20, 0). Changing the order of the products changes the pivot.
    Mat4 mv = Mat4::IDENTITY;
    if (needsTranslation) {
        Mat4 t;
        Mat4::createTranslation(anchor.x, anchor.y, 0, &t);
        mv = mv * t;
    }
    mv = mv * lookupMatrix;
    if (needsTranslation) {
        Mat4 t;
        Mat4::createTranslation(-anchor.x, -anchor.y, 0, &t);
        mv = mv * t;
    }
    _target->setAdditionalTransform(&mv);
}

// OrbitCamera

OrbitCamera* OrbitCamera::create(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                 float angleX, float deltaAngleX)
{
    auto* action = new OrbitCamera();
    if (!action->initWithDuration(t, radius, deltaRadius, angleZ, deltaAngleZ, angleX, deltaAngleX)) {
        action->release();
        return nullptr;
    }
    action->autorelease();
    return action;
}

bool OrbitCamera::initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                   float angleX, float deltaAngleX)
{
    if (!ActionInterval::initWithDuration(t)) {
        return false;
    }
    _radius = radius;
    _deltaRadius = deltaRadius;
    _angleZ = angleZ;
    _deltaAngleZ = deltaAngleZ;
    _angleX = angleX;
    _deltaAngleX = deltaAngleX;
    _radDeltaZ = _deltaAngleZ * kDegreesToRadians;
    _radDeltaX = _deltaAngleX * kDegreesToRadians;
    return true;
}

OrbitCamera* OrbitCamera::clone() const
{
    return create(_duration, _radius, _deltaRadius, _angleZ, _deltaAngleZ, _angleX, _deltaAngleX);
}

void OrbitCamera::startWithTarget(Node* target)
{
    ActionCamera::startWithTarget(target);

    float r, zenith, azimuth;
    sphericalRadius(&r, &zenith, &azimuth);
    // NaN marks a value to be read from the current eye. The number found replaces the NaN, so a
    // later start, or a clone made after this one, reuses it.
    if (std::isnan(_radius)) {
        _radius = r;
    }
    if (std::isnan(_angleZ)) {
        _angleZ = zenith * kRadiansToDegrees;
    }
    if (std::isnan(_angleX)) {
        _angleX = azimuth * kRadiansToDegrees;
    }
    // Converted here and not in initWithDuration, because an angle given as NaN is known only now.
    _radZ = _angleZ * kDegreesToRadians;
    _radX = _angleX * kDegreesToRadians;
}

void OrbitCamera::update(float dt)
{
    // dt is progress, not a time step: at 1 the full deltas have been added. Radius 1 with delta 1
    // gives 1.5 * FLT_EPSILON at 0.5.
    const float r = (_radius + _deltaRadius * dt) * FLT_EPSILON;
    const float za = _radZ + _radDeltaZ * dt;
    const float xa = _radX + _radDeltaX * dt;

    const float i = sinf(za) * cosf(xa) * r + _center.x;
    const float j = sinf(za) * sinf(xa) * r + _center.y;
    const float k = cosf(za) * r + _center.z;
    setEye(i, j, k);
}

void OrbitCamera::sphericalRadius(float* newRadius, float* zenith, float* azimuth)
{
    const float ex = _eye.x - _center.x;
    const float ey = _eye.y - _center.y;
    const float ez = _eye.z - _center.z;

    float r = sqrtf(powf(ex, 2) + powf(ey, 2) + powf(ez, 2));
    float s = sqrtf(powf(ex, 2) + powf(ey, 2));
    // With the eye straight along z from the centre, ey / s would be 0 / 0; the substitute makes
    // the azimuth 0.
    if (s == 0.0f) {
        s = FLT_EPSILON;
    }
    // An eye on the centre reads as radius 1 and zenith 90 degrees instead of NaN.
    if (r == 0.0f) {
        r = FLT_EPSILON;
    }
    *zenith = acosf(ez / r);
    // asinf covers only -90 to 90 degrees, so the half with negative x is mirrored: offset (-1, 1)
    // gives 180 - 45 = 135 degrees.
    if (ex < 0) {
        *azimuth = kCameraPi - asinf(ey / s);
    } else {
        *azimuth = asinf(ey / s);
    }
    *newRadius = r / FLT_EPSILON;
}

} // namespace lyra
