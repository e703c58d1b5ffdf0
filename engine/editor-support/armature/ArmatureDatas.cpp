/*
 * Creates, copies, subtracts and looks up the data records of a loaded armature. The create
 * functions return autoreleased objects, so a caller that keeps one must retain it. The add
 * functions file a record in its owner by position or under the name it has at that moment, and
 * the get functions read it back. BaseData does the pose and colour arithmetic, and FrameData
 * extends its copy with an easing array of its own.
 */
#include "editor-support/armature/ArmatureDatas.h"

#include <cstring>

namespace lystudio {

namespace {

template <class T> T* newArmatureRecord()
{
    T* object = new T();
    object->autorelease();
    return object;
}

// Autorelease waits until init has succeeded: before that the object belongs to this function
// alone, so a failed one can be deleted without leaving a dangling entry in the pool.
template <class T> T* newInitialisedArmatureRecord()
{
    T* object = new T();
    if (!object->init()) {
        delete object;
        return nullptr;
    }
    object->autorelease();
    return object;
}

} // namespace

BaseData* BaseData::create() { return newArmatureRecord<BaseData>(); }

// Covers just the fields BaseData declares. BoneData does not override this, so copying into one
// leaves its name, parent name and displays as they were.
void BaseData::copy(const BaseData* node)
{
    x = node->x;
    y = node->y;
    zOrder = node->zOrder;
    scaleX = node->scaleX;
    scaleY = node->scaleY;
    skewX = node->skewX;
    skewY = node->skewY;
    extraTurns = node->extraTurns;
    useColor = node->useColor;
    a = node->a;
    r = node->r;
    g = node->g;
    b = node->b;
}

void BaseData::subtract(BaseData* from, BaseData* to, bool limit)
{
    x = to->x - from->x;
    y = to->y - from->y;
    scaleX = to->scaleX - from->scaleX;
    scaleY = to->scaleY - from->scaleY;
    skewX = to->skewX - from->skewX;
    skewY = to->skewY - from->skewY;

    // One coloured side is enough to need the difference. Components can go negative here (255 to
    // 0 gives -255). This record's own flag counts too, so a reused record stays coloured.
    if (useColor || from->useColor || to->useColor) {
        a = to->a - from->a;
        r = to->r - from->r;
        g = to->g - from->g;
        b = to->b - from->b;
        useColor = true;
    } else {
        a = r = g = b = 0;
        useColor = false;
    }

    // Turns the short way round: from 3.0 to -3.0 the difference is -6.0, which becomes about
    // 0.283. One turn at most is taken off, so 10.0 comes down to about 3.717.
    if (limit) {
        constexpr float kPi = 3.1415927f;
        constexpr float kTwoPi = 6.2831855f;
        if (skewX > kPi) {
            skewX -= kTwoPi;
        }
        if (skewX < -kPi) {
            skewX += kTwoPi;
        }
        if (skewY > kPi) {
            skewY -= kTwoPi;
        }
        if (skewY < -kPi) {
            skewY += kTwoPi;
        }
    }

    // Must follow the limit step, which could otherwise take a turn off again. The signs are
    // opposite because a pure rotation has skewX equal to -skewY: one extra turn adds about 6.283
    // to skewX and takes as much from skewY.
    if (to->extraTurns != 0.0f) {
        const float turns = to->extraTurns * 3.1415927f * 2.0f;
        skewX += turns;
        skewY -= turns;
    }
}

void BaseData::setColor(const lyra::Color4B& color)
{
    r = color.r;
    g = color.g;
    b = color.b;
    a = color.a;
}

// The casts keep the low eight bits and do not clamp: 256 becomes 0 and -1 becomes 255.
lyra::Color4B BaseData::getColor()
{
    return lyra::Color4B(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                         static_cast<uint8_t>(a));
}

DisplayData* DisplayData::create() { return newArmatureRecord<DisplayData>(); }

// Only the last dot counts: "arm.v2.png" gives "arm.v2", and a name without a dot comes back
// whole.
std::string DisplayData::changeDisplayToTexture(const std::string& displayName)
{
    const std::size_t dot = displayName.find_last_of('.');
    return dot == std::string::npos ? displayName : displayName.substr(0, dot);
}

void DisplayData::copy(DisplayData* displayData)
{
    displayName = displayData->displayName;
    displayType = displayData->displayType;
}

SpriteDisplayData* SpriteDisplayData::create() { return newArmatureRecord<SpriteDisplayData>(); }

void SpriteDisplayData::copy(DisplayData* displayData)
{
    DisplayData::copy(displayData);
    // A source of another display kind still passes on its name and type, while the skin offset
    // here keeps its old value.
    if (auto* sprite = dynamic_cast<SpriteDisplayData*>(displayData)) {
        skinData.copy(&sprite->skinData);
    }
}

ArmatureDisplayData* ArmatureDisplayData::create() { return newArmatureRecord<ArmatureDisplayData>(); }

ParticleDisplayData* ParticleDisplayData::create() { return newArmatureRecord<ParticleDisplayData>(); }

BoneData* BoneData::create() { return newInitialisedArmatureRecord<BoneData>(); }

bool BoneData::init() { return true; }

void BoneData::addDisplayData(DisplayData* displayData) { displays.pushBack(displayData); }

DisplayData* BoneData::getDisplayData(int index)
{
    return index >= 0 && index < displays.size() ? displays.at(index) : nullptr;
}

ArmatureData* ArmatureData::create() { return newInitialisedArmatureRecord<ArmatureData>(); }

bool ArmatureData::init() { return true; }

// The name must be set before this call, as it becomes the key; renaming the record later does not
// move its entry.
void ArmatureData::addBoneData(BoneData* boneData) { bones.insert(boneData->name, boneData); }

BoneData* ArmatureData::getBoneData(const std::string& boneName) { return bones.at(boneName); }

FrameData* FrameData::create() { return newArmatureRecord<FrameData>(); }

FrameData::~FrameData() { delete[] easingParams; }

// The frame index and the event, movement and sound names are not copied. A source that is not a
// FrameData supplies the base fields alone.
void FrameData::copy(const BaseData* baseData)
{
    BaseData::copy(baseData);
    const auto* frameData = dynamic_cast<const FrameData*>(baseData);
    // Copying from itself must stop here, since the easing array would be freed below before it
    // was read.
    if (frameData == nullptr || frameData == this) {
        return;
    }
    duration = frameData->duration;
    displayIndex = frameData->displayIndex;
    easing = frameData->easing;
    easingParamCount = frameData->easingParamCount;

    delete[] easingParams;
    easingParams = nullptr;
    // A count without values (never made by the readers) copies as zeros rather than reading
    // past the source.
    if (easingParamCount > 0) {
        // Each record needs its own array because the destructor deletes it; a shared pointer
        // would be freed twice.
        easingParams = new float[static_cast<std::size_t>(easingParamCount)]();
        if (frameData->easingParams != nullptr) {
            std::memcpy(easingParams, frameData->easingParams,
                        sizeof(float) * static_cast<std::size_t>(easingParamCount));
        }
    }
    blendFunc = frameData->blendFunc;
    tweened = frameData->tweened;
}

MovementBoneData* MovementBoneData::create() { return newInitialisedArmatureRecord<MovementBoneData>(); }

bool MovementBoneData::init() { return true; }

void MovementBoneData::addFrameData(FrameData* frameData) { frames.pushBack(frameData); }

// The index is a position in the list, not a record's frameIndex; out of range gives null.
FrameData* MovementBoneData::getFrameData(int index)
{
    return index >= 0 && index < frames.size() ? frames.at(index) : nullptr;
}

MovementData* MovementData::create() { return newArmatureRecord<MovementData>(); }

void MovementData::addMovementBoneData(MovementBoneData* movBoneData)
{
    boneMovements.insert(movBoneData->name, movBoneData);
}

MovementBoneData* MovementData::getMovementBoneData(const std::string& boneName)
{
    return boneMovements.at(boneName);
}

AnimationData* AnimationData::create() { return newArmatureRecord<AnimationData>(); }

void AnimationData::addMovement(MovementData* movData)
{
    movements.insert(movData->name, movData);
    movementNames.push_back(movData->name);
}

MovementData* AnimationData::getMovement(const std::string& movementName) { return movements.at(movementName); }

ssize_t AnimationData::getMovementCount() { return static_cast<ssize_t>(movements.size()); }

ContourData* ContourData::create() { return newInitialisedArmatureRecord<ContourData>(); }

bool ContourData::init() { return true; }

void ContourData::addVertex(const lyra::Vec2& vertex) { vertices.push_back(vertex); }

TextureData* TextureData::create() { return newInitialisedArmatureRecord<TextureData>(); }

bool TextureData::init() { return true; }

void TextureData::addContourData(ContourData* contourData) { contours.pushBack(contourData); }

ContourData* TextureData::getContourData(int index)
{
    return index >= 0 && index < contours.size() ? contours.at(index) : nullptr;
}

} // namespace lystudio
