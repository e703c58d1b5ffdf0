/*
 * Keeps animations by name and fills that registry from property lists. A file is read into a
 * dictionary, its sprite sheets are loaded, and the format number then picks one of two parsers.
 * Both parsers resolve frame names through the shared SpriteFrameCache, and they skip unusable
 * entries so that one bad animation does not stop the rest.
 */
#include "2d/sprites/AnimationCache.h"

#include "2d/sprites/SpriteFrameCache.h"
#include "base/Macros.h"
#include "base/ValueMapReads.h"
#include "platform/FileUtils.h"

namespace lyra {

namespace {

// Reads that a malformed file cannot turn into assertions: a missing or mistyped key reads
// as zero, empty or false.
using valuemap::find;
using valuemap::mapOf;
using valuemap::vectorOf;

// Works by exclusion: a container type added to Value must be listed here too, or the readers
// below would try to convert it.
bool isScalar(const Value& value)
{
    return value.getType() != Value::Type::MAP && value.getType() != Value::Type::VECTOR &&
           value.getType() != Value::Type::INT_KEY_MAP;
}

float animFloatOf(const ValueMap& map, const char* key)
{
    const Value* value = find(map, key);
    return (value && isScalar(*value)) ? value->asFloat() : 0.0f;
}

// A container gives an empty string, which the sheet loop in addAnimationsWithDictionary skips.
std::string animStringOf(const Value& value)
{
    return isScalar(value) ? value.asString() : std::string();
}

} // namespace

AnimationCache* AnimationCache::s_sharedAnimationCache = nullptr;

AnimationCache* AnimationCache::getInstance()
{
    if (!s_sharedAnimationCache) {
        s_sharedAnimationCache = new AnimationCache();
        s_sharedAnimationCache->init();
    }
    return s_sharedAnimationCache;
}

void AnimationCache::destroyInstance()
{
    AnimationCache* cache = s_sharedAnimationCache;
    // The pointer is cleared before the release, so code running during destruction cannot get the
    // dying cache from getInstance. A later getInstance builds a new, empty one.
    s_sharedAnimationCache = nullptr;
    LY_SAFE_RELEASE(cache);
}

bool AnimationCache::init()
{
    return true;
}

void AnimationCache::addAnimation(Animation* animation, const std::string& name)
{
    _animations.insert(name, animation);
}

void AnimationCache::removeAnimation(const std::string& name)
{
    if (name.empty()) {
        return;
    }
    _animations.erase(name);
}

Animation* AnimationCache::getAnimation(const std::string& name)
{
    return _animations.at(name);
}

// Every frame found lasts one delay unit and the animation plays once. Four names with a delay of
// 0.2 last 0.8 seconds; if one of them is not in the frame cache, three frames remain and it lasts
// 0.6.
void AnimationCache::parseVersion1(const ValueMap& animations)
{
    SpriteFrameCache* frameCache = SpriteFrameCache::getInstance();
    for (const auto& entry : animations) {
        if (entry.second.getType() != Value::Type::MAP) {
            continue;
        }
        const ValueMap& animationDict = entry.second.asValueMap();
        const ValueVector* frameNames = vectorOf(animationDict, "frames");
        if (!frameNames || frameNames->empty()) {
            continue;
        }
        const float delay = animFloatOf(animationDict, "delay");
        Vector<AnimationFrame*> frames(static_cast<ssize_t>(frameNames->size()));
        for (const Value& frameName : *frameNames) {
            SpriteFrame* spriteFrame = frameCache->getSpriteFrameByName(animStringOf(frameName));
            if (!spriteFrame) {
                continue;
            }
            frames.pushBack(AnimationFrame::create(spriteFrame, 1.0f, ValueMap()));
        }
        // With no frame resolved nothing is stored, so an animation already registered under this
        // name stays in place.
        if (frames.empty()) {
            continue;
        }
        AnimationCache::getInstance()->addAnimation(Animation::create(frames, delay, 1), entry.first);
    }
}

// Here each frame is a map with its own length. Frames of 1 and 3 delayUnits with a delayPerUnit
// of 0.1 show for 0.1 and 0.3 seconds, 0.4 in total.
void AnimationCache::parseVersion2(const ValueMap& animations)
{
    SpriteFrameCache* frameCache = SpriteFrameCache::getInstance();
    for (const auto& entry : animations) {
        if (entry.second.getType() != Value::Type::MAP) {
            continue;
        }
        const ValueMap& animationDict = entry.second.asValueMap();
        const ValueVector* frameArray = vectorOf(animationDict, "frames");
        if (!frameArray || frameArray->empty()) {
            continue;
        }
        Vector<AnimationFrame*> frames(static_cast<ssize_t>(frameArray->size()));
        for (const Value& frameValue : *frameArray) {
            if (frameValue.getType() != Value::Type::MAP) {
                continue;
            }
            const ValueMap& frameDict = frameValue.asValueMap();
            const Value* name = find(frameDict, "spriteframe");
            // An entry without a name never reaches the frame cache; it is dropped just like one
            // whose name is unknown there.
            SpriteFrame* spriteFrame = name ? frameCache->getSpriteFrameByName(animStringOf(*name)) : nullptr;
            if (!spriteFrame) {
                continue;
            }
            // The notification map travels as the frame's user info, and a frame without one gets
            // an empty map. A missing delayUnits reads as 0, so that frame adds nothing to the
            // duration.
            const ValueMap* notification = mapOf(frameDict, "notification");
            frames.pushBack(AnimationFrame::create(spriteFrame, animFloatOf(frameDict, "delayUnits"),
                                                   notification ? *notification : ValueMap()));
        }
        const Value* loopsValue = find(animationDict, "loops");
        // A missing count means one play, not the zero the other numeric reads fall back to; a 0
        // written in the file is kept as 0.
        const unsigned int loops =
            (loopsValue && isScalar(*loopsValue)) ? static_cast<unsigned int>(loopsValue->asInt()) : 1u;
        Animation* animation = Animation::create(frames, animFloatOf(animationDict, "delayPerUnit"), loops);
        const Value* restore = find(animationDict, "restoreOriginalFrame");
        animation->setRestoreOriginalFrame(restore && isScalar(*restore) && restore->asBool());
        AnimationCache::getInstance()->addAnimation(animation, entry.first);
    }
}

void AnimationCache::addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist)
{
    // Without an animations map the method ends here, before any sprite sheet is loaded.
    const ValueMap* animations = mapOf(dictionary, "animations");
    if (!animations) {
        return;
    }
    // A dictionary without properties is taken as format 1. Once properties exist the number must
    // be readable there: a missing one becomes 0 and ends in the default branch below.
    int format = 1;
    if (const ValueMap* properties = mapOf(dictionary, "properties")) {
        const Value* formatValue = find(*properties, "format");
        format = (formatValue && isScalar(*formatValue)) ? formatValue->asInt() : 0;
        if (const ValueVector* sheets = vectorOf(*properties, "spritesheets")) {
            for (const Value& sheet : *sheets) {
                const std::string name = animStringOf(sheet);
                if (!name.empty()) {
                    // Must run before the parsers, which drop every frame whose name the frame
                    // cache does not yet know.
                    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(
                        FileUtils::getInstance()->fullPathFromRelativeFile(name, plist));
                }
            }
        }
    }
    switch (format) {
    case 1:
        parseVersion1(*animations);
        break;
    case 2:
        parseVersion2(*animations);
        break;
    default:
        LYASSERT(false, "Invalid animation format");
        break;
    }
}

void AnimationCache::addAnimationsWithFile(const std::string& plist)
{
    LYASSERT(!plist.empty(), "Invalid texture file name");
    // Tested again after the assertion, so an empty name still stops here if execution carries on
    // past it.
    if (plist.empty()) {
        return;
    }
    // A missing list is named once, as every missing file is; one that is there but reads as
    // nothing is reported.
    if (FileUtils::getInstance()->noteIfMissing(plist)) {
        return;
    }
    const std::string path = FileUtils::getInstance()->fullPathForFilename(plist);
    const ValueMap dictionary = FileUtils::getInstance()->getValueMapFromFile(path);
    // An empty map is the one sign of failure checked, so an unreadable list and one that holds
    // nothing are treated alike.
    if (dictionary.empty()) {
        LYASSERT(false, "LYAnimationCache: File could not be found");
        return;
    }
    // The name as given, not the resolved path, is passed on as the base for the sheet paths.
    addAnimationsWithDictionary(dictionary, plist);
}

} // namespace lyra
