// The scene-graph node of one skeleton: builds its bones from the skeleton registered under its
// name, owns the player of the movements of the same name, updates the bones every frame and
// draws their current displays itself.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "2d/BlendProtocol.h"
#include "2d/Node.h"
#include "base/Map.h"
#include "base/Vector.h"
#include "editor-support/armature/ArmatureAnimation.h"
#include "editor-support/armature/ArmatureDatas.h"
#include "editor-support/armature/Bone.h"

namespace lystudio {

class BatchNode;
class Skin;

class Armature : public lyra::Node, public lyra::BlendProtocol
{
public:
    static Armature* create();
    static Armature* create(const std::string& name);
    static Armature* create(const std::string& name, Bone* parentBone);

    Armature() = default;
    ~Armature() override;

    bool init() override;
    virtual bool init(const std::string& name);
    virtual bool init(const std::string& name, Bone* parentBone);

    virtual void addBone(Bone* bone, const std::string& parentName);
    virtual Bone* getBone(const std::string& name) const;
    virtual void changeBoneParent(Bone* bone, const std::string& parentName);
    virtual void removeBone(Bone* bone, bool recursion);
    void setBlendFunc(const lyra::BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const lyra::BlendFunc& getBlendFunc() const override { return _blendFunc; }
    virtual void updateOffsetPoint();
    virtual void setAnimation(ArmatureAnimation* animation);
    virtual ArmatureAnimation* getAnimation() const { return _animation; }
    virtual bool getArmatureTransformDirty() const { return _armatureTransformDirty; }
    virtual void drawContour();
    // Retained: an armature may outlive the manager's entry (an unloaded file, a replaced
    // name), and its bones read the skeleton until they are gone.
    virtual void setArmatureData(ArmatureData* armatureData);
    virtual ArmatureData* getArmatureData() const { return _armatureData; }
    virtual void setParentBone(Bone* parentBone);
    virtual Bone* getParentBone() const { return _parentBone; }
    virtual void setVersion(float version) { _version = version; }
    virtual float getVersion() const { return _version; }
    // The batch is named, not held: a script may name one the armature is no child of, and
    // keep the armature longer than the batch. Null once the batch died (forgetBatchNode).
    virtual void setBatchNode(BatchNode* batchNode);
    virtual BatchNode* getBatchNode() const { return _batchNode; }
    // For a dying batch: every armature naming it forgets it.
    static void forgetBatchNode(const BatchNode* batchNode);

    void setAnchorPoint(const lyra::Vec2& point) override;
    const lyra::Vec2& getAnchorPointInPoints() const override { return _realAnchorPointInPoints; }
    void onEnter() override;
    void onExit() override;
    void draw(lyra::Renderer* renderer, const lyra::Mat4& transform, uint32_t flags) override;
    void visit(lyra::Renderer* renderer, const lyra::Mat4& parentTransform, uint32_t parentFlags) override;
    using lyra::Node::visit;
    using lyra::Node::draw;
    lyra::Rect getBoundingBox() const override;
    void update(float dt) override;
    const lyra::Mat4& getNodeToParentTransform() const override;

    Bone* createBone(const std::string& boneName);

    // Nested armatures are built when first shown, and an outermost armature has at most this
    // many built below it, at any depth: a file may nest them exponentially.
    static constexpr int kMaxNestedArmatures = 1024;
    // Counts one more nested armature built below this outermost armature; false (logged
    // once) when the bound is reached.
    bool countNestedArmature();
    const lyra::Map<std::string, Bone*>& getBoneDic() const { return _boneDic; }
    const lyra::Vector<Bone*>& getTopBones() const { return _topBoneList; }
    Bone* getBoneAtPoint(float x, float y) const;
    lyra::Vector<Skin*> getSkinList() const;
    const lyra::Vec2& getOffsetPoint() const { return _offsetPoint; }

protected:
    ArmatureData* _armatureData = nullptr;
    BatchNode* _batchNode = nullptr;
    Bone* _parentBone = nullptr;
    float _version = 0.0f;
    mutable bool _armatureTransformDirty = true;
    lyra::Map<std::string, Bone*> _boneDic;
    lyra::Vector<Bone*> _topBoneList;
    lyra::BlendFunc _blendFunc = lyra::BlendFunc::ALPHA_NON_PREMULTIPLIED;
    lyra::Vec2 _offsetPoint;
    lyra::Vec2 _realAnchorPointInPoints;
    ArmatureAnimation* _animation = nullptr;
    int _nestedArmatures = 0;
    bool _nestedLimitLogged = false;

private:
    // One frame's walk of the bone tree, in the order Bone::update takes from each top bone
    // (every bone after its parent, children in their order); parent is the index of the
    // parent's visit, or -1 for a top bone.
    struct BoneVisit
    {
        Bone* bone;
        int parent;
    };
    // Walks the bones from the visits; false when they cannot be used (a display that runs
    // others' code, a tree that does not end), and the bones are left to Bone::update.
    bool walkBones(float dt);
    void buildVisits();

    std::vector<BoneVisit> _visits;
    std::vector<uint8_t> _visitDirty;
    std::shared_ptr<BoneFrames> _boneFrames;
    uint64_t _visitsTreeGeneration = 0;
    uint64_t _visitsKindGeneration = 0;
    bool _visitsUsable = false;
    // Whether every bone of the walk belongs to this armature (or to none) under one outer bone.
    bool _visitsOwned = false;
    bool _visitsPlain = false;
};

} // namespace lystudio
