// The key curves of one skeletal animation, per bone name: translation, rotation and scale.
//
// Animations are read from the first animation of a model bundle and cached by model file
// and name for the whole run: every caller of one file and name gets the same object.
#pragma once

#include "3d/AnimationCurve.h"
#include "3d/Bundle3DData.h"
#include "base/Ref.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace lyra {

class Animation3D : public Ref
{
public:
    struct Curve
    {
        using AnimationCurveVec3 = AnimationCurve<3>;
        using AnimationCurveQuat = AnimationCurve<4>;

        AnimationCurveVec3* translateCurve = nullptr;
        AnimationCurveQuat* rotCurve = nullptr;
        AnimationCurveVec3* scaleCurve = nullptr;

        Curve() = default;
        ~Curve();
        Curve(const Curve&) = delete;
        Curve& operator=(const Curve&) = delete;
    };

    // The cached animation, or the bundle's first animation read and cached; null when the
    // bundle can't be read or has no animation. The name only forms the cache key.
    static Animation3D* create(const std::string& filename, const std::string& animationName = "");

    // Null for a bone the animation does not animate.
    Curve* getBoneCurveByName(const std::string& name) const;
    float getDuration() const { return _duration; }
    const std::unordered_map<std::string, std::unique_ptr<Curve>>& getBoneCurves() const { return _boneCurves; }

    bool init(const Animation3DData& data);

protected:
    Animation3D() = default;
    ~Animation3D() override = default;

    std::unordered_map<std::string, std::unique_ptr<Curve>> _boneCurves;
    float _duration = 0.0f;
};

class Animation3DCache
{
public:
    // Created on first use, never destroyed.
    static Animation3DCache* getInstance();

    Animation3D* getAnimation(const std::string& key) const;
    // Nothing when the key is present, else stores and retains.
    void addAnimation(const std::string& key, Animation3D* animation);

    Animation3DCache(const Animation3DCache&) = delete;
    Animation3DCache& operator=(const Animation3DCache&) = delete;

private:
    Animation3DCache() = default;
    std::unordered_map<std::string, Animation3D*> _animations;
};

} // namespace lyra
