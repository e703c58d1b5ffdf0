// An interval action that plays an Animation3D, or a slice of it, on a skinned 3D sprite:
// every update samples the curves of each bone the animation names and hands the values to
// that bone as a weighted blend state. Several of them on one sprite blend by weight.
//
// The action retains its animation and the bones it drives, so replacing or removing the
// sprite's skin while the action runs leaves nothing freed in use. On a node that is not a
// skinned 3D sprite it reports "Animate3D apply to Sprite3D only", binds nothing and its
// updates do nothing.
#pragma once

#include "3d/Animation3D.h"
#include "actions/Action.h"

#include <utility>
#include <vector>

namespace lyra {

class Bone3D;

class Animate3D : public ActionInterval
{
public:
    // Autoreleased; the whole animation.
    static Animate3D* create(Animation3D* animation);
    // Autoreleased; the slice from fromTime lasting duration seconds (cut at the end of the
    // animation).
    static Animate3D* create(Animation3D* animation, float fromTime, float duration);

    Animate3D* clone() const override;
    Animate3D* reverse() const override;
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    void update(float t) override;

    // The magnitude sets the rate; a negative value plays backwards.
    void setSpeed(float speed);
    // Negative while playing backwards.
    float getSpeed() const;
    // A negative weight raises "invalid weight"; its magnitude is used.
    void setWeight(float weight);
    float getWeight() const { return _weight; }

    Animation3D* getAnimation() const { return _animation; }
    float getStart() const { return _start; }
    float getLast() const { return _last; }
    bool isPlayingBackwards() const { return _playReverse; }
    // The bones bound at the last start, with their curves.
    const std::vector<std::pair<Bone3D*, Animation3D::Curve*>>& getBoundCurves() const { return _boneCurves; }

protected:
    Animate3D();
    ~Animate3D() override;
    void releaseBoundBones();

    Animation3D* _animation = nullptr;
    float _absSpeed = 1.0f;
    float _weight = 1.0f;
    float _start = 0.0f;
    float _last = 1.0f;
    bool _playReverse = false;
    std::vector<std::pair<Bone3D*, Animation3D::Curve*>> _boneCurves;
};

} // namespace lyra
