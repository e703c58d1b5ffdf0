// Shared, reference-counted records of a loaded armature file: skeletons, movements with their
// key frames, displays and texture descriptions. The readers build them once; the runtime only
// reads them (angles in radians, colour components 0 to 255).
#pragma once

#include <string>
#include <vector>

#include "actions/TweenFunction.h"
#include "base/Map.h"
#include "base/Ref.h"
#include "base/Types.h"
#include "base/Vector.h"
#include "math/Vec2.h"

namespace lystudio {

using lyra::Ref;

class BaseData : public Ref
{
public:
    static BaseData* create();

    BaseData() = default;
    ~BaseData() override = default;

    virtual void copy(const BaseData* node);
    // This record becomes to minus from; with limit the skews are brought into (-pi, pi] once.
    virtual void subtract(BaseData* from, BaseData* to, bool limit);
    virtual void setColor(const lyra::Color4B& color);
    virtual lyra::Color4B getColor();

    float x = 0.0f;
    float y = 0.0f;
    int zOrder = 0;
    float skewX = 0.0f;
    float skewY = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    // Extra full turns added while tweening towards this record.
    float extraTurns = 0.0f;
    bool useColor = false;
    int a = 255;
    int r = 255;
    int g = 255;
    int b = 255;
};

enum ArmatureDisplayType
{
    DISPLAY_SPRITE = 0,
    DISPLAY_ARMATURE = 1,
    DISPLAY_PARTICLE = 2,
    DISPLAY_NONE = 3
};

class DisplayData : public Ref
{
public:
    static DisplayData* create();
    // The name without its extension (everything from the last ".").
    static std::string changeDisplayToTexture(const std::string& displayName);

    DisplayData() = default;
    ~DisplayData() override = default;

    virtual void copy(DisplayData* displayData);

    int displayType = DISPLAY_NONE;
    std::string displayName;
};

class SpriteDisplayData : public DisplayData
{
public:
    static SpriteDisplayData* create();

    SpriteDisplayData() { displayType = DISPLAY_SPRITE; }
    ~SpriteDisplayData() override = default;

    void copy(DisplayData* displayData) override;

    // The skin's offset from its bone.
    BaseData skinData;
};

class ArmatureDisplayData : public DisplayData
{
public:
    static ArmatureDisplayData* create();

    ArmatureDisplayData() { displayType = DISPLAY_ARMATURE; }
    ~ArmatureDisplayData() override = default;
};

class ParticleDisplayData : public DisplayData
{
public:
    static ParticleDisplayData* create();

    ParticleDisplayData() { displayType = DISPLAY_PARTICLE; }
    ~ParticleDisplayData() override = default;
};

class BoneData : public BaseData
{
public:
    static BoneData* create();

    BoneData() = default;
    ~BoneData() override = default;

    virtual bool init();

    void addDisplayData(DisplayData* displayData);
    DisplayData* getDisplayData(int index);

    std::string name;
    std::string parentName;
    lyra::Vector<DisplayData*> displays;
};

class ArmatureData : public Ref
{
public:
    static ArmatureData* create();

    ArmatureData() = default;
    ~ArmatureData() override = default;

    bool init();

    void addBoneData(BoneData* boneData);
    BoneData* getBoneData(const std::string& boneName);

    std::string name;
    lyra::Map<std::string, BoneData*> bones;
    float dataVersion = 0.1f;
};

class FrameData : public BaseData
{
public:
    static FrameData* create();

    FrameData() = default;
    ~FrameData() override;

    void copy(const BaseData* baseData) override;

    int frameIndex = 0;
    int duration = 1;
    // A tweenfunc::TweenType code, kept as read: files may hold codes outside the enumeration.
    int easing = lyra::tweenfunc::Linear;
    int easingParamCount = 0;
    float* easingParams = nullptr;
    bool tweened = true;
    // Negative hides the bone's display.
    int displayIndex = 0;
    lyra::BlendFunc blendFunc = lyra::BlendFunc::ALPHA_NON_PREMULTIPLIED;
    std::string eventName;
    std::string movementName;
    std::string soundName;
    std::string soundEffectName;
};

class MovementBoneData : public Ref
{
public:
    static MovementBoneData* create();

    MovementBoneData() = default;
    ~MovementBoneData() override = default;

    virtual bool init();

    void addFrameData(FrameData* frameData);
    FrameData* getFrameData(int index);

    // Start offset of the track as a fraction of the movement.
    float delay = 0.0f;
    float scale = 1.0f;
    float duration = 0.0f;
    std::string name;
    lyra::Vector<FrameData*> frames;
};

class MovementData : public Ref
{
public:
    static MovementData* create();

    MovementData() = default;
    ~MovementData() override = default;

    void addMovementBoneData(MovementBoneData* movBoneData);
    MovementBoneData* getMovementBoneData(const std::string& boneName);

    std::string name;
    int duration = 0;
    float scale = 1.0f;
    int durationTo = 0;
    // Frames over which one loop plays; 0 means duration.
    int durationTween = 0;
    bool loop = true;
    // A tweenfunc::TweenType code, kept as read: files may hold codes outside the enumeration.
    int easing = lyra::tweenfunc::Linear;
    lyra::Map<std::string, MovementBoneData*> boneMovements;
};

class AnimationData : public Ref
{
public:
    static AnimationData* create();

    AnimationData() = default;
    ~AnimationData() override = default;

    void addMovement(MovementData* movData);
    MovementData* getMovement(const std::string& movementName);
    ssize_t getMovementCount();

    std::string name;
    lyra::Map<std::string, MovementData*> movements;
    // The movement names in the order they were added.
    std::vector<std::string> movementNames;
};

class ContourData : public Ref
{
public:
    static ContourData* create();

    ContourData() = default;
    ~ContourData() override = default;

    virtual bool init();
    virtual void addVertex(const lyra::Vec2& vertex);

    std::vector<lyra::Vec2> vertices;
};

class TextureData : public Ref
{
public:
    static TextureData* create();

    TextureData() = default;
    ~TextureData() override = default;

    virtual bool init();

    void addContourData(ContourData* contourData);
    ContourData* getContourData(int index);

    float height = 0.0f;
    float width = 0.0f;
    // Anchor as a fraction of the size.
    float pivotX = 0.5f;
    float pivotY = 0.5f;
    std::string name;
    lyra::Vector<ContourData*> contours;
};

} // namespace lystudio
