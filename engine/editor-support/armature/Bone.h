// One joint of an armature: its set-up data, the tween animating it, the displays it shows and
// the transform computed from its pose, its parent bone and, inside a nested armature, the
// outer armature's bone. Bones are child nodes of their armature, which draws their displays;
// the bone hierarchy is kept in each bone's own list of child bones.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "2d/Node.h"
#include "base/Types.h"
#include "base/Vector.h"
#include "editor-support/armature/ArmatureDatas.h"
#include "editor-support/armature/BoneLink.h"
#include "editor-support/armature/DisplayManager.h"
#include "editor-support/armature/Tween.h"

namespace lystudio {

class Armature;
class ColliderDetector;

// The per-frame state of the bones an armature walks, side by side in walk order: each bone's
// world transform and dirty flag. Each bone points into it and keeps it alive until it is
// pointed at newer frames: a bone that left the tree keeps its slot to itself, untouched.
struct BoneFrames
{
    struct alignas(64) World
    {
        lyra::Mat4 transform;
    };
    std::vector<World> worlds;
    std::vector<uint8_t> dirty;
    // Set when a bone pointing in here was pointed elsewhere (another armature's walk took it,
    // or it was met twice): the flags no longer stand for every bone of the walk.
    bool lostBone = false;

    // Counts the times bones were pointed at new frames: whoever keeps a bone's flag address
    // fetches it again when the count moved. Bones live on the main thread only.
    static uint64_t generation() { return s_generation; }

private:
    friend class Armature;
    static inline uint64_t s_generation = 1;
};

class Bone : public lyra::Node
{
public:
    static Bone* create();
    static Bone* create(const std::string& name);

    // Made whole at once: a bone that scripts make with "new" and never initialise still has
    // its tween, displays and data to answer calls with.
    Bone();
    ~Bone() override;

    bool init() override;
    virtual bool init(const std::string& name);

    virtual void setTransformDirty(bool dirty) { *_dirtyFlag = dirty ? 1 : 0; }
    virtual bool isTransformDirty() const { return *_dirtyFlag != 0; }
    virtual const lyra::Mat4& getNodeToArmatureTransform() const { return *_world; }
    virtual ColliderDetector* getColliderDetector() const;
    virtual void setBoneData(BoneData* boneData);
    virtual BoneData* getBoneData() const { return _boneData; }
    virtual void setArmature(Armature* armature);
    virtual Armature* getArmature() const { return _armature; }
    virtual void setChildArmature(Armature* childArmature);
    virtual Armature* getChildArmature() const { return _childArmature; }
    virtual DisplayManager* getDisplayManager() const { return _displayManager; }
    virtual void setIgnoreMovementBoneData(bool ignore) { _ignoreMovementBoneData = ignore; }
    virtual bool isIgnoreMovementBoneData() const { return _ignoreMovementBoneData; }
    virtual bool getIgnoreMovementBoneData() const { return _ignoreMovementBoneData; }
    virtual void setBlendFunc(const lyra::BlendFunc& blendFunc);
    virtual lyra::BlendFunc getBlendFunc() const { return _blendFunc; }
    virtual void setBlendDirty(bool dirty) { _blendDirty = dirty; }
    virtual bool isBlendDirty() const { return _blendDirty; }
    virtual FrameData* getTweenData() const { return _tweenData; }
    virtual BaseData* getWorldInfo() const { return _worldInfo; }

    void setLocalZOrder(int zOrder) override;
    void update(float delta) override;
    lyra::Mat4 getNodeToWorldTransform() const override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const lyra::Color3B& parentColor) override;
    void updateColor() override;

    void updateZOrder();
    // This bone alone: its world transform (dirtied too when its parent's was) and its display.
    void updateSelf(float delta, bool parentDirty);
    void addChildBone(Bone* child);
    void removeChildBone(Bone* bone, bool recursion);
    void removeFromParent(bool recursion);
    using lyra::Node::removeFromParent;
    const lyra::Vector<Bone*>& getChildrenBone() const { return _childBones; }

    // Refused (logged, the old parent kept) when parent is this bone or one below it.
    void setParentBone(Bone* parent);
    // Whether bone is this bone or one below it (a child, a child's child, ...).
    bool isAncestorOf(const Bone* bone) const;
    // Links of skins, display managers and collider detectors pointing at this bone (see
    // BoneLink).
    void link(BoneLink* link);
    void unlink(BoneLink* link);
    Bone* getParentBone() const { return _parentBone; }
    Tween* getTween() const { return _tween; }

    // What this bone's own display manager asks and tells of the node the armature draws for
    // the bone: whether it may (a node drawing the armature, or one making a tree span more
    // than kMaxTreeLevels levels, is refused with an engine message), and that it now does in
    // place of `previous`.
    bool acceptsDisplayNode(const lyra::Node* node) const
    {
        return acceptsHeldNode(node, "The display of a bone");
    }
    void holdDisplayNode(lyra::Node* previous, lyra::Node* node) { recordHeldNode(this, previous, node); }

    lyra::Node* getDisplayRenderNode() const { return _displayManager->getDisplayRenderNode(); }
    int getDisplayRenderNodeType() const { return _displayManager->getDisplayRenderNodeType(); }
    void addDisplay(DisplayData* displayData, int index) { _displayManager->addDisplay(displayData, index); }
    void addDisplay(lyra::Node* display, int index) { _displayManager->addDisplay(display, index); }
    void removeDisplay(int index) { _displayManager->removeDisplay(index); }
    void changeDisplayWithIndex(int index, bool force) { _displayManager->changeDisplayWithIndex(index, force); }
    void changeDisplayWithName(const std::string& name, bool force)
    {
        _displayManager->changeDisplayWithName(name, force);
    }

    float getDataVersion() const { return _dataVersion; }

    // Whether the world transform is a 2D pose alone (its other terms are the identity's), as
    // it is unless an outer armature's 3D transform was concatenated in.
    bool isWorldTransformPlain() const { return _worldPlain; }
    // Where the dirty flag lies now (see BoneFrames::generation).
    uint8_t* dirtyFlagAddress() const { return _dirtyFlag; }

    // Ask the memory system early for what updateSelf touches: the bone's own fields, and the
    // records they point at.
    void prefetchOwnFields() const
    {
        __builtin_prefetch(this);
        __builtin_prefetch(&_position);
        __builtin_prefetch(&_scaleX);
        __builtin_prefetch(&_rotationZ_X);
        __builtin_prefetch(&_boneData);
        __builtin_prefetch(&_world);
    }
    void prefetchRecords() const
    {
        __builtin_prefetch(_worldInfo);
        __builtin_prefetch(_tweenData);
        __builtin_prefetch(_displayManager);
    }

    // Counts changes to any bone tree (a child bone added or taken out, a parent set, an
    // armature's top bones changed): an armature keeps its walk of the tree while the count it
    // was made at stands. Bones live on the main thread only.
    static void noteTreeChange() { ++s_treeGeneration; }
    static uint64_t treeGeneration() { return s_treeGeneration; }

protected:
    friend class Armature;

    void appendHeldNodes(std::vector<const lyra::Node*>& held) const override;
    // The nodes its display slots keep without showing them: not drawn, but held all the same,
    // so that one of them holding the armature is seen as the ring it is.
    void appendHeldReferences(std::vector<const lyra::Ref*>& held) const override;

    static inline uint64_t s_treeGeneration = 1;

    // What the walk reads of a moving bone comes first, side by side.
    FrameData* _tweenData = nullptr;
    BaseData* _worldInfo = nullptr;
    BoneData* _boneData = nullptr;
    Bone* _parentBone = nullptr;
    Bone* _armatureParentBone = nullptr;
    Armature* _armature = nullptr;
    DisplayManager* _displayManager = nullptr;
    // The dirty flag and world transform live in the walk's frames of the armature that last
    // built its walk with this bone, or in the bone itself before that.
    uint8_t* _dirtyFlag = &_ownDirty;
    lyra::Mat4* _world = &_ownWorld;
    float _dataVersion = 0.0f;
    uint8_t _ownDirty = 1;

private:
    bool _worldPlain = true;
    // The sines and cosines of the skews the world transform was last built from (compared by
    // bits: a skew of -0 keeps its own signs): an unturned bone takes no sine again.
    struct SkewTerms
    {
        uint32_t skewXBits = 0;
        uint32_t skewYBits = 0;
        bool valid = false;
        double sinX = 0.0;
        double cosX = 1.0;
        double sinY = 0.0;
        double cosY = 1.0;
    };
    SkewTerms _skewTerms;

protected:
    Armature* _childArmature = nullptr;
    bool _ignoreMovementBoneData = false;
    lyra::BlendFunc _blendFunc = lyra::BlendFunc::ALPHA_NON_PREMULTIPLIED;
    bool _blendDirty = false;
    Tween* _tween = nullptr;
    lyra::Mat4 _ownWorld;
    std::shared_ptr<BoneFrames> _frames;
    lyra::Vector<Bone*> _childBones;

private:
    friend class Tween;

    // Writes the world pose's six terms into the world transform.
    void writeWorldTransform(const BaseData& info);
    // The tweens initialised on this bone (its own, and any a script moved here): each is told
    // when the bone goes or starts afresh, so that none keeps a pointer to it or its records.
    void bindTween(Tween* tween);
    void unbindTween(Tween* tween);
    void detachTweens();

    std::vector<Tween*> _boundTweens;
    std::vector<BoneLink*> _links;
};

} // namespace lystudio
