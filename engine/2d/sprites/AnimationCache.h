// The process-wide registry of animations by name, and the reader of animation files:
// property lists (formats 1 and 2) describing animations over frames of sprite sheets,
// which may name the sheets to load first. The director destroys the cache when it ends.
// Main thread only.
#pragma once

#include "2d/sprites/Animation.h"
#include "base/Map.h"
#include "base/Ref.h"
#include "base/Value.h"

#include <string>

namespace lyra {

class AnimationCache : public Ref
{
public:
    static AnimationCache* getInstance();
    static void destroyInstance();

    // Public so that scripts can make their own cache with "new".
    AnimationCache() = default;
    ~AnimationCache() override = default;
    bool init();

    // Stores under the name, replacing what was there ("Object is nullptr!" for null).
    void addAnimation(Animation* animation, const std::string& name);
    // Nothing for an empty name or one not stored.
    void removeAnimation(const std::string& name);
    // Null when none.
    Animation* getAnimation(const std::string& name);

    // Reads the file ("Invalid texture file name" for an empty name, "LYAnimationCache: File
    // could not be found" when it reads as empty) and adds its animations.
    void addAnimationsWithFile(const std::string& plist);
    // Loads the sheets the dictionary names (relative to plist), then its animations
    // ("Invalid animation format" for a format other than 1 or 2).
    void addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist);

protected:
    void parseVersion1(const ValueMap& animations);
    void parseVersion2(const ValueMap& animations);

    Map<std::string, Animation*> _animations;

private:
    static AnimationCache* s_sharedAnimationCache;
};

} // namespace lyra
