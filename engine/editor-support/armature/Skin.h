// The sprite display of a bone: its transform comes from the bone (and the skin's own offset),
// and the armature draws it with one quad command in armature space.
#pragma once

#include "2d/sprites/Sprite.h"
#include "editor-support/armature/ArmatureDatas.h"
#include "editor-support/armature/BoneLink.h"

namespace lystudio {

class Bone;
class Armature;

class Skin : public lyra::Sprite, public BoneLink
{
public:
    static Skin* create();
    static Skin* createWithSpriteFrameName(const std::string& spriteFrameName);
    static Skin* create(const std::string& fileName);

    Skin() = default;
    ~Skin() override;

    bool initWithSpriteFrameName(const std::string& spriteFrameName) override;
    bool initWithFile(const std::string& filename) override;
    using lyra::Sprite::initWithFile;

    virtual void setSkinData(const BaseData& data);
    virtual const BaseData& getSkinData() const { return _skinData; }
    // The skin follows the bone's armature from then on; it forgets both when the bone goes.
    virtual void setBone(Bone* bone);
    void boneGone(Bone* bone) override;
    void boneArmatureChanged(Bone* bone, Armature* armature) override;
    virtual Bone* getBone() const { return _bone; }
    virtual const std::string& getDisplayName() const { return _displayName; }

    void updateArmatureTransform();
    // Asks the memory system early, for writing, for what updateArmatureTransform writes.
    void prefetchTransform() const
    {
        __builtin_prefetch(&_transform, 1);
        __builtin_prefetch(reinterpret_cast<const char*>(&_transform) + 63, 1);
        __builtin_prefetch(&_skinTransform);
    }
    void updateTransform() override;
    lyra::Mat4 getNodeToWorldTransform() const override;
    lyra::Mat4 getNodeToWorldTransformAR() const;
    void draw(lyra::Renderer* renderer, const lyra::Mat4& transform, uint32_t flags) override;

private:
    // Read at every move of the bone: first, next to the sprite's quad.
    Bone* _bone = nullptr;
    // Whether the skin's own offset is a 2D pose alone: then the product with the bone's plain
    // world transform needs only its six terms.
    bool _skinPlain = true;
    lyra::Mat4 _skinTransform;
    BaseData _skinData;
    Armature* _armature = nullptr;
    std::string _displayName;
};

} // namespace lystudio
