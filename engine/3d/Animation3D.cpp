/*
 * Builds the curves of an animation from the key lists Bundle3D reads and shares the result
 * through a cache that holds its own reference. create looks in the cache first, and only on a
 * miss loads the bundle, fills a new object through init and stores it; a failed read stores
 * nothing, so the next call tries again. init makes one Curve per bone name, owned by _boneCurves,
 * and fills its channels with retained curves that the Curve destructor releases. Pointers from
 * getBoneCurveByName therefore last no longer than the animation.
 */
#include "3d/Animation3D.h"

#include "3d/Bundle3D.h"
#include "platform/FileUtils.h"

#include <vector>

namespace lyra {

Animation3D::Curve::~Curve()
{
    if (translateCurve) {
        translateCurve->release();
    }
    if (rotCurve) {
        rotCurve->release();
    }
    if (scaleCurve) {
        scaleCurve->release();
    }
}

Animation3D* Animation3D::create(const std::string& filename, const std::string& animationName)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(filename);
    // The name is part of the key but does not select what is read, so two names for one file give
    // two objects with the same curves.
    const std::string key = fullPath + "#" + animationName;
    if (Animation3D* cached = Animation3DCache::getInstance()->getAnimation(key)) {
        return cached;
    }
    if (FileUtils::getInstance()->noteIfMissing(filename)) {
        return nullptr;
    }
    Bundle3D* bundle = Bundle3D::getInstance();
    Animation3DData data;
    if (!bundle->load(fullPath) || !bundle->loadAnimationData(animationName, &data)) {
        return nullptr;
    }
    auto* animation = new Animation3D();
    animation->init(data);
    Animation3DCache::getInstance()->addAnimation(key, animation);
    // The reference from new goes to the pool; the one the cache took keeps the object alive
    // afterwards.
    animation->autorelease();
    return animation;
}

Animation3D::Curve* Animation3D::getBoneCurveByName(const std::string& name) const
{
    const auto found = _boneCurves.find(name);
    return found == _boneCurves.end() ? nullptr : found->second.get();
}

namespace {

Animation3D::Curve* curveOfBone(std::unordered_map<std::string, std::unique_ptr<Animation3D::Curve>>& curves,
                                const std::string& name)
{
    // operator[] adds an empty pointer for a new name, so a bone met in all three channel lists
    // still ends up with one Curve.
    std::unique_ptr<Animation3D::Curve>& curve = curves[name];
    if (!curve) {
        curve.reset(new Animation3D::Curve());
    }
    return curve.get();
}

// Flattens the keys into parallel arrays: 2 keys with N = 3 give 2 times and 6 values.
// AnimationCurve::create copies both arrays, so the local vectors may go.
template <typename Key, int N, typename Write>
AnimationCurve<N>* curveFromKeys(const std::vector<Key>& keys, Write write)
{
    std::vector<float> times;
    std::vector<float> values;
    times.reserve(keys.size());
    values.reserve(keys.size() * N);
    for (const Key& key : keys) {
        times.push_back(key.time);
        write(key, values);
    }
    auto* curve = AnimationCurve<N>::create(times.data(), values.data(), static_cast<int>(keys.size()));
    // Keeps the curve beyond the autorelease; ~Curve gives this reference back.
    curve->retain();
    return curve;
}

} // namespace

bool Animation3D::init(const Animation3DData& data)
{
    _duration = data.duration;
    // std::map walks each channel's bones in ascending name order.
    for (const auto& entry : data.translations) {
        Curve* curve = curveOfBone(_boneCurves, entry.first);
        // An empty key list still leaves a Curve for the bone, with this channel null. A channel
        // that is already set is kept, so no retained curve is overwritten and lost.
        if (!entry.second.empty() && !curve->translateCurve) {
            curve->translateCurve = curveFromKeys<Animation3DData::Vec3Key, 3>(
                entry.second, [](const Animation3DData::Vec3Key& key, std::vector<float>& values) {
                    values.insert(values.end(), {key.value.x, key.value.y, key.value.z});
                });
        }
    }
    for (const auto& entry : data.rotations) {
        Curve* curve = curveOfBone(_boneCurves, entry.first);
        if (!entry.second.empty() && !curve->rotCurve) {
            curve->rotCurve = curveFromKeys<Animation3DData::QuatKey, 4>(
                entry.second, [](const Animation3DData::QuatKey& key, std::vector<float>& values) {
                    values.insert(values.end(), {key.value.x, key.value.y, key.value.z, key.value.w});
                });
        }
    }
    for (const auto& entry : data.scales) {
        Curve* curve = curveOfBone(_boneCurves, entry.first);
        if (!entry.second.empty() && !curve->scaleCurve) {
            curve->scaleCurve = curveFromKeys<Animation3DData::Vec3Key, 3>(
                entry.second, [](const Animation3DData::Vec3Key& key, std::vector<float>& values) {
                    values.insert(values.end(), {key.value.x, key.value.y, key.value.z});
                });
        }
    }
    return true;
}

Animation3DCache* Animation3DCache::getInstance()
{
    static Animation3DCache* instance = new Animation3DCache();
    return instance;
}

Animation3D* Animation3DCache::getAnimation(const std::string& key) const
{
    const auto found = _animations.find(key);
    return found == _animations.end() ? nullptr : found->second;
}

void Animation3DCache::addAnimation(const std::string& key, Animation3D* animation)
{
    if (!animation || _animations.count(key)) {
        return;
    }
    animation->retain();
    _animations[key] = animation;
}

} // namespace lyra
