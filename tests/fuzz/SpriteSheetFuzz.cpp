// Sprite sheets and animation files from untrusted bytes: the input is written as a property
// list and read both as a sprite sheet (with a texture the caller names, so no picture has
// to load) and as an animation file, then the caches are emptied.
//
// What must hold: whatever the file holds, every frame the sheet produced shows the given
// texture with its rectangle the same in points and pixels (content scale 1), every stored
// animation's frames have sprite frames, and after the removals no name finds a frame.
#include "FuzzSupport.h"

#include "2d/sprites/Animation.h"
#include "2d/sprites/AnimationCache.h"
#include "2d/sprites/SpriteFrame.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "base/AutoreleasePool.h"
#include "base/Value.h"
#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"

#include <cmath>
#include <cstdint>
#include <string>

using namespace lyra;

namespace {

// Equal, or both not numbers.
bool same(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool same(const Rect& a, const Rect& b)
{
    return same(a.origin.x, b.origin.x) && same(a.origin.y, b.origin.y) && same(a.size.width, b.size.width) &&
           same(a.size.height, b.size.height);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::scratchDirectory() + "sheet.plist";
    fuzz::writeFile(path, data, size);
    FileUtils::getInstance()->purgeCachedEntries();

    auto* texture = new Texture2D();
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    frames->addSpriteFramesWithFile(path, texture);
    const ValueMap dictionary = FileUtils::getInstance()->getValueMapFromFile(path);
    const auto framesEntry = dictionary.find("frames");
    const bool hasFrames = framesEntry != dictionary.end() && framesEntry->second.getType() == Value::Type::MAP;
    if (hasFrames) {
        for (const auto& entry : framesEntry->second.asValueMap()) {
            SpriteFrame* frame = frames->getSpriteFrameByName(entry.first);
            if (frame) {
                FUZZ_CHECK(same(frame->getRect(), frame->getRectInPixels()));
                FUZZ_CHECK(frame->getTexture() == texture);
            }
        }
    }

    AnimationCache* animations = AnimationCache::getInstance();
    animations->addAnimationsWithFile(path);
    const auto animationsEntry = dictionary.find("animations");
    if (animationsEntry != dictionary.end() && animationsEntry->second.getType() == Value::Type::MAP) {
        for (const auto& entry : animationsEntry->second.asValueMap()) {
            if (Animation* animation = animations->getAnimation(entry.first)) {
                for (AnimationFrame* frame : animation->getFrames()) {
                    FUZZ_CHECK(frame->getSpriteFrame() != nullptr);
                }
                animation->getDuration();
                animations->removeAnimation(entry.first);
            }
        }
    }

    frames->removeSpriteFramesFromFile(path);
    frames->removeSpriteFrames();
    if (hasFrames) {
        for (const auto& entry : framesEntry->second.asValueMap()) {
            FUZZ_CHECK(frames->getSpriteFrameByName(entry.first) == nullptr);
        }
    }
    AnimationCache::destroyInstance();
    SpriteFrameCache::destroyInstance();
    texture->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
