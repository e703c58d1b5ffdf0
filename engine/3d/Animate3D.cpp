/*
 * Maps the running time of an interval action onto a stretch of an animation and feeds the sampled
 * curves to the bones. startWithTarget pairs bones of the sprite's skin with their curves, step
 * scales the time by the speed, and update turns the resulting 0-to-1 progress into animation time
 * and samples the pairs. Direction is kept apart from speed in _playReverse, which reverse,
 * setSpeed and update share. The curve pointers belong to _animation, so the destructor drops the
 * pairs before it releases the animation.
 */
#include "3d/Animate3D.h"

#include "3d/MeshSkin.h"
#include "3d/Sprite3D.h"
#include "base/Log.h"
#include "base/Macros.h"

#include <cmath>

namespace lyra {

Animate3D::Animate3D() = default;

Animate3D::~Animate3D()
{
    releaseBoundBones();
    LY_SAFE_RELEASE(_animation);
}

Animate3D* Animate3D::create(Animation3D* animation)
{
    auto* animate = new Animate3D();
    animate->_animation = animation;
    LY_SAFE_RETAIN(animation);
    animate->initWithDuration(animation ? animation->getDuration() : 0.0f);
    animate->autorelease();
    return animate;
}

Animate3D* Animate3D::create(Animation3D* animation, float fromTime, float duration)
{
    auto* animate = Animate3D::create(animation);
    const float fullDuration = animation ? animation->getDuration() : 0.0f;
    if (fullDuration <= 0.0f) {
        // Nothing to slice: the whole (empty) animation.
        return animate;
    }
    // With 10 seconds in all, fromTime 8 and duration 5 are cut to 2 seconds, so _start becomes
    // 0.8 and _last 0.2.
    if (duration > fullDuration - fromTime) {
        duration = fullDuration - fromTime;
    }
    // A fromTime past the end makes the rest negative; the slice then lasts no time.
    if (duration < 0.0f) {
        duration = 0.0f;
    }
    animate->_start = fromTime / fullDuration;
    animate->_last = duration / fullDuration;
    animate->initWithDuration(duration);
    return animate;
}

Animate3D* Animate3D::clone() const
{
    auto* copy = Animate3D::create(_animation);
    copy->_absSpeed = _absSpeed;
    copy->_weight = _weight;
    copy->_start = _start;
    copy->_last = _last;
    copy->_playReverse = _playReverse;
    copy->_elapsed = _elapsed;
    copy->setDuration(_duration);
    return copy;
}

Animate3D* Animate3D::reverse() const
{
    auto* copy = clone();
    copy->_playReverse = !copy->_playReverse;
    return copy;
}

void Animate3D::releaseBoundBones()
{
    // Swapped out first, so the member is already empty while the releases run and no dead bone
    // can be reached through it.
    std::vector<std::pair<Bone3D*, Animation3D::Curve*>> bound;
    bound.swap(_boneCurves);
    for (auto& entry : bound) {
        entry.first->release();
    }
}

void Animate3D::startWithTarget(Node* target)
{
    auto* sprite = dynamic_cast<Sprite3D*>(target);
    MeshSkin* skin = sprite ? sprite->getSkin() : nullptr;
    const bool usable = skin && _animation;
    LYASSERT(usable, "Animate3D apply to Sprite3D only");

    ActionInterval::startWithTarget(target);

    // Runs before the early return as well, so an action restarted on an unusable target keeps no
    // bones of the earlier one.
    releaseBoundBones();
    if (!usable) {
        return;
    }
    for (const Vector<Bone3D*>* bones : {&skin->getSkinBones(), &skin->getNodeBones()}) {
        for (Bone3D* bone : *bones) {
            if (Animation3D::Curve* curve = _animation->getBoneCurveByName(bone->getName())) {
                bone->retain();
                _boneCurves.emplace_back(bone, curve);
            }
        }
    }
}

void Animate3D::step(float dt)
{
    ActionInterval::step(dt * _absSpeed);
}

void Animate3D::update(float t)
{
    if (!_target || !(_weight > 0.0f)) {
        return;
    }
    if (_playReverse) {
        t = 1.0f - t;
    }
    // A slice with _start 0.2 and _last 0.3 at progress 0.25 samples 0.275; backwards the progress
    // first becomes 0.75 and the sample 0.425.
    t = _start + t * _last;
    for (const auto& entry : _boneCurves) {
        Bone3D* bone = entry.first;
        const Animation3D::Curve* curve = entry.second;
        float translation[3];
        float rotation[4];
        float scale[3];
        float* translationValue = nullptr;
        float* rotationValue = nullptr;
        float* scaleValue = nullptr;
        if (curve->translateCurve) {
            curve->translateCurve->evaluate(t, translation, EvaluateType::INT_LINEAR);
            translationValue = translation;
        }
        if (curve->rotCurve) {
            curve->rotCurve->evaluate(t, rotation, EvaluateType::INT_QUAT_SLERP);
            rotationValue = rotation;
        }
        if (curve->scaleCurve) {
            curve->scaleCurve->evaluate(t, scale, EvaluateType::INT_LINEAR);
            scaleValue = scale;
        }
        // A channel without a curve goes in as null, not as an unwritten buffer.
        bone->setAnimationValue(translationValue, rotationValue, scaleValue, this, _weight);
    }
}

void Animate3D::setSpeed(float speed)
{
    // A negative speed plays backwards; one that is no finite number has no frame to show.
    if (!std::isfinite(speed)) {
        log("Animate3D::setSpeed: %g is not a finite speed; %g is kept", static_cast<double>(speed),
            static_cast<double>(getSpeed()));
        return;
    }
    _absSpeed = std::fabs(speed);
    _playReverse = speed < 0.0f;
}

float Animate3D::getSpeed() const
{
    return _playReverse ? -_absSpeed : _absSpeed;
}

void Animate3D::setWeight(float weight)
{
    // Written as a negated comparison so that NaN fails it too; a refused weight leaves the old
    // one in place.
    if (!(weight >= 0.0f)) {
        LYASSERT(false, "invalid weight");
        return;
    }
    _weight = std::fabs(weight);
}

} // namespace lyra
