// A magnifying lens over the picture: points within the radius of the lens centre rise out
// of the plane (or sink, concave) by a logarithmic profile. The pass runs only while the lens
// is dirty: at initialisation and after setPosition moved it; time plays no part.
#pragma once

#include "actions/Grid3DAction.h"

namespace lyra {

class Lens3D : public Grid3DAction
{
public:
    // The centre is in the grid's vertex coordinates (points of the captured picture).
    static Lens3D* create(float duration, const Size& gridSize, const Vec2& position, float radius);
    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius);

    float getLensEffect() const { return _lensEffect; }
    // Does not make the lens dirty.
    void setLensEffect(float lensEffect) { _lensEffect = lensEffect; }
    // Does not make the lens dirty.
    void setConcave(bool concave) { _concave = concave; }
    const Vec2& getPosition() const { return _position; }
    // Makes the lens dirty only when the position changes.
    void setPosition(const Vec2& position);

    Lens3D* clone() const override;
    void update(float time) override;

protected:
    Lens3D() = default;

    Vec2 _position;
    float _radius = 0.0f;
    float _lensEffect = 0.7f;
    bool _concave = false;
    bool _dirty = true;
};

} // namespace lyra
