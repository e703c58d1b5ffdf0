// Camera actions look at their target through a virtual camera: an eye, a centre and an up
// vector make a look-at matrix that is installed as the node's additional transform (about
// its anchor point). OrbitCamera moves the eye on a sphere around the centre; its radius is
// counted in units of FLT_EPSILON, the default eye distance. Camera actions leave their last
// transform in place when they stop.
#pragma once

#include "actions/Action.h"
#include "math/Vec3.h"

namespace lyra {

class ActionCamera : public ActionInterval
{
public:
    static ActionCamera* create();
    // Public so that scripts can make one with "new".
    ActionCamera();

    // Each setter stores the vector, then installs the new transform when there is a target
    // (before the action has one, only the vector is stored).
    void setEye(const Vec3& eye);
    void setEye(float x, float y, float z);
    const Vec3& getEye() const { return _eye; }
    void setCenter(const Vec3& center);
    const Vec3& getCenter() const { return _center; }
    void setUp(const Vec3& up);
    const Vec3& getUp() const { return _up; }

    // A fresh camera with the default vectors and no duration.
    ActionCamera* clone() const override;
    // A ReverseTime over a clone.
    ActionInterval* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    ~ActionCamera() override;

    void updateTransform();

    Vec3 _center;
    Vec3 _eye;
    Vec3 _up;
};

class OrbitCamera : public ActionCamera
{
public:
    // Angles in degrees. A radius, angle Z or angle X that is not a number is taken from the
    // eye at start.
    static OrbitCamera* create(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                               float angleX, float deltaAngleX);
    bool initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX,
                          float deltaAngleX);

    // The eye's distance from the centre (in units of FLT_EPSILON), zenith and azimuth (radians).
    void sphericalRadius(float* r, float* zenith, float* azimuth);

    OrbitCamera* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    OrbitCamera() = default;

    float _radius = 0.0f;
    float _deltaRadius = 0.0f;
    float _angleZ = 0.0f;
    float _deltaAngleZ = 0.0f;
    float _angleX = 0.0f;
    float _deltaAngleX = 0.0f;
    float _radZ = 0.0f;
    float _radDeltaZ = 0.0f;
    float _radX = 0.0f;
    float _radDeltaX = 0.0f;
};

} // namespace lyra
