#include "editor-support/armature/Bone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Log.h"
#include "base/Macros.h"
#include "base/RefHolding.h"
#include "editor-support/armature/Armature.h"
#include "editor-support/armature/ArmatureAnimation.h"
#include "editor-support/armature/ColliderDetector.h"
#include "editor-support/armature/DisplayFactory.h"
#include "editor-support/armature/TransformHelp.h"
#include "math/AffineTransform.h"

using namespace lyra;

namespace lystudio {

Bone* Bone::create()
{
    return create("");
}

Bone* Bone::create(const std::string& name)
{
    auto* bone = new Bone();
    if (bone->init(name)) {
        bone->autorelease();
        return bone;
    }
    delete bone;
    return nullptr;
}

namespace {

// The children that dying bones held, each with the reference its parent had: released one by
// one by the outermost dying bone. A chain of bones held only by each other (a chain of any
// length is allowed) is then released in a loop instead of one stack frame per bone.
std::vector<Bone*>& orphanedChildren()
{
    static std::vector<Bone*> children;
    return children;
}

bool releasingOrphans = false;

} // namespace

Bone::~Bone()
{
    // Taken out first: a link told here may drop the last hold on another.
    std::vector<BoneLink*> links;
    links.swap(_links);
    for (BoneLink* link : links) {
        link->boneGone(this);
    }
    std::vector<Bone*>& orphans = orphanedChildren();
    for (Bone* child : _childBones) {
        child->setParentBone(nullptr);
        child->retain();
        orphans.push_back(child);
    }
    _childBones.clear();
    noteTreeChange();
    if (!releasingOrphans) {
        releasingOrphans = true;
        while (!orphans.empty()) {
            Bone* child = orphans.back();
            orphans.pop_back();
            child->release();
        }
        releasingOrphans = false;
    }
    // Nested armatures outliving their slots must not point back at this bone.
    if (_displayManager) {
        for (DecorativeDisplay* slot : _displayManager->getDecorativeDisplayList()) {
            auto* nested = dynamic_cast<Armature*>(slot->getDisplay());
            if (nested && nested->getParentBone() == this) {
                nested->setParentBone(nullptr);
            }
        }
    }
    detachTweens();
    if (_tween) {
        _tween->release();
    }
    if (_displayManager) {
        DisplayManager* manager = _displayManager;
        _displayManager = nullptr;
        manager->setOwner(nullptr);
        manager->release();
    }
    LY_SAFE_RELEASE(_childArmature);
    LY_SAFE_RELEASE(_tweenData);
    LY_SAFE_RELEASE(_worldInfo);
    LY_SAFE_RELEASE(_boneData);
}

Bone::Bone()
{
    Bone::init("");
}

bool Bone::init()
{
    return init("");
}

bool Bone::init(const std::string& name)
{
    Node::init();
    setName(name);

    // The tweens on this bone read its tween data, which is made afresh here.
    detachTweens();
    LY_SAFE_RELEASE(_tweenData);
    _tweenData = new FrameData();

    if (_tween) {
        _tween->release();
    }
    _tween = new Tween();
    _tween->init(this);

    DisplayManager* oldManager = _displayManager;
    _displayManager = new DisplayManager();
    _displayManager->init(this);
    _displayManager->setOwner(this);
    if (oldManager) {
        oldManager->setOwner(nullptr);
    }
    LY_SAFE_RELEASE(oldManager);

    LY_SAFE_RELEASE(_worldInfo);
    _worldInfo = new BaseData();

    LY_SAFE_RELEASE(_boneData);
    _boneData = new BoneData();
    _boneData->init();
    return true;
}

void Bone::setBoneData(BoneData* boneData)
{
    if (!boneData) {
        LYASSERT(false, "_boneData must not be nullptr");
        return;
    }
    if (_boneData != boneData) {
        boneData->retain();
        LY_SAFE_RELEASE(_boneData);
        _boneData = boneData;
    }
    setName(_boneData->name);
    _localZOrder = _boneData->zOrder;
    _displayManager->initDisplayList(boneData);
}

void Bone::appendHeldNodes(std::vector<const Node*>& held) const
{
    Node::appendHeldNodes(held);
    if (Node* display = _displayManager ? _displayManager->getDisplayRenderNode() : nullptr) {
        held.push_back(display);
    }
}

void Bone::appendHeldReferences(std::vector<const Ref*>& held) const
{
    Node::appendHeldReferences(held);
    // Child bones are held whether or not an armature also draws them as its children.
    for (const Bone* child : _childBones) {
        held.push_back(child);
    }
    if (!_displayManager) {
        return;
    }
    const Node* shown = _displayManager->getDisplayRenderNode();
    for (const DecorativeDisplay* slot : _displayManager->getDecorativeDisplayList()) {
        const Node* display = slot ? slot->getDisplay() : nullptr;
        if (display && display != shown) {
            held.push_back(display);
        }
    }
}

void Bone::setArmature(Armature* armature)
{
    const Armature* oldArmature = _armature;
    const Bone* oldArmatureParentBone = _armatureParentBone;
    _armature = armature;
    ArmatureAnimation* animation = _armature ? _armature->getAnimation() : nullptr;
    for (Tween* tween : _boundTweens) {
        tween->setAnimation(animation);
    }
    for (BoneLink* link : _links) {
        link->boneArmatureChanged(this, _armature);
    }
    if (_armature) {
        if (_armature->getArmatureData()) {
            _dataVersion = _armature->getArmatureData()->dataVersion;
        }
        _armatureParentBone = _armature->getParentBone();
    } else {
        _armatureParentBone = nullptr;
    }
    // A walk passes over clean bones only while each follows the walking armature's moves and
    // its outer bone: it is made again when a bone's armature or outer bone changes.
    if (_armature != oldArmature || _armatureParentBone != oldArmatureParentBone) {
        noteTreeChange();
    }
}

void Bone::update(float delta)
{
    // The bone and its descendants, each before its children and without recursion: a chain
    // of bones is as long as a file makes it. Every bone is held while it is updated, as the
    // listeners of a nested armature it shows may remove it or rebuild its armature.
    Vector<Bone*> pending;
    std::vector<bool> parentDirty;
    pending.pushBack(this);
    parentDirty.push_back(_parentBone && _parentBone->isTransformDirty());
    while (!pending.empty()) {
        Bone* bone = pending.back();
        bone->retain();
        pending.popBack();
        const bool fromParent = parentDirty.back();
        parentDirty.pop_back();
        bone->updateSelf(delta, fromParent);
        const bool dirty = *bone->_dirtyFlag != 0;
        *bone->_dirtyFlag = 0;
        const Vector<Bone*>& children = bone->_childBones;
        for (ssize_t i = children.size() - 1; i >= 0; --i) {
            pending.pushBack(children.at(i));
            parentDirty.push_back(dirty);
        }
        bone->release();
    }
}

void Bone::updateSelf(float delta, bool parentDirty)
{
    bool transformDirty = *_dirtyFlag != 0 || parentDirty;
    if (_armatureParentBone && !transformDirty) {
        transformDirty = _armatureParentBone->isTransformDirty();
    }
    *_dirtyFlag = transformDirty ? 1 : 0;

    if (transformDirty) {
        // The absolute pose is built in the world info, apart from the tween data, which
        // keeps the relative pose the tween wrote: a bone dirtied by its parent in a frame
        // its own tween did not write must not add its set-up pose a second time.
        BaseData& info = *_worldInfo;
        // The world info is always a plain record (made in init): its copy is called directly.
        info.BaseData::copy(_tweenData);
        if (_dataVersion >= 0.3f) {
            TransformHelp::nodeConcat(info, *_boneData);
            info.scaleX -= 1;
            info.scaleY -= 1;
        }
        info.x += _position.x;
        info.y += _position.y;
        info.scaleX *= _scaleX;
        info.scaleY *= _scaleY;
        info.skewX += _skewX + _rotationZ_X;
        info.skewY += _skewY - _rotationZ_Y;

        Bone* applied = _parentBone ? _parentBone : _armatureParentBone;
        if (applied) {
            const Mat4& m = *applied->_world;
            const BaseData* parentInfo = applied->_worldInfo;
            const float x = info.x;
            const float y = info.y;
            info.x = m.m[0] * x + m.m[4] * y + parentInfo->x;
            info.y = m.m[1] * x + m.m[5] * y + parentInfo->y;
            info.scaleX *= parentInfo->scaleX;
            info.scaleY *= parentInfo->scaleY;
            info.skewX += parentInfo->skewX;
            info.skewY += parentInfo->skewY;
        }
        writeWorldTransform(info);
        if (_armatureParentBone && _armature) {
            *_world = TransformConcat(*_world, _armature->getNodeToParentTransform());
            _worldPlain = false;
        }
    }

    const bool dirty = transformDirty || (_armature && _armature->getArmatureTransformDirty());
    DisplayFactory::updateDisplay(this, delta, dirty);
}

void Bone::writeWorldTransform(const BaseData& info)
{
    // The terms TransformHelp::nodeToMatrix gives, the same products of the same doubles; the
    // identity's terms are left standing from the last time.
    if (!_worldPlain) {
        *_world = Mat4::IDENTITY;
        _worldPlain = true;
    }
    uint32_t skewXBits;
    uint32_t skewYBits;
    std::memcpy(&skewXBits, &info.skewX, sizeof skewXBits);
    std::memcpy(&skewYBits, &info.skewY, sizeof skewYBits);
    SkewTerms& terms = _skewTerms;
    const bool rotation = info.skewX == -info.skewY;
    if (!terms.valid || skewXBits != terms.skewXBits || skewYBits != terms.skewYBits) {
        terms.skewXBits = skewXBits;
        terms.skewYBits = skewYBits;
        terms.valid = true;
        terms.sinX = std::sin(static_cast<double>(info.skewX));
        terms.cosX = std::cos(static_cast<double>(info.skewX));
        if (!rotation) {
            terms.sinY = std::sin(static_cast<double>(info.skewY));
            terms.cosY = std::cos(static_cast<double>(info.skewY));
        }
    }
    float* m = _world->m;
    if (rotation) {
        m[0] = static_cast<float>(info.scaleX * terms.cosX);
        m[1] = static_cast<float>(-info.scaleX * terms.sinX);
        m[4] = static_cast<float>(info.scaleY * terms.sinX);
        m[5] = static_cast<float>(info.scaleY * terms.cosX);
    } else {
        m[0] = static_cast<float>(info.scaleX * terms.cosY);
        m[1] = static_cast<float>(info.scaleX * terms.sinY);
        m[4] = static_cast<float>(info.scaleY * terms.sinX);
        m[5] = static_cast<float>(info.scaleY * terms.cosX);
    }
    m[12] = info.x;
    m[13] = info.y;
}

void Bone::setLocalZOrder(int zOrder)
{
    if (_localZOrder != zOrder) {
        Node::setLocalZOrder(zOrder);
    }
}

Mat4 Bone::getNodeToWorldTransform() const
{
    if (!_armature) {
        return *_world;
    }
    return TransformConcat(*_world, _armature->getNodeToWorldTransform());
}

void Bone::updateDisplayedColor(const Color3B& parentColor)
{
    _realColor = Color3B(255, 255, 255);
    Node::updateDisplayedColor(parentColor);
}

void Bone::updateDisplayedOpacity(uint8_t parentOpacity)
{
    _realOpacity = 255;
    Node::updateDisplayedOpacity(parentOpacity);
}

void Bone::updateColor()
{
    if (!_displayManager) {
        return;
    }
    Node* display = _displayManager->getDisplayRenderNode();
    if (!display) {
        return;
    }
    display->setColor(Color3B(static_cast<uint8_t>(_displayedColor.r * _tweenData->r / 255),
                              static_cast<uint8_t>(_displayedColor.g * _tweenData->g / 255),
                              static_cast<uint8_t>(_displayedColor.b * _tweenData->b / 255)));
    display->setOpacity(static_cast<uint8_t>(_displayedOpacity * _tweenData->a / 255));
}

void Bone::updateZOrder()
{
    if (_dataVersion >= 0.3f) {
        setLocalZOrder(_tweenData->zOrder + _boneData->zOrder);
    } else {
        setLocalZOrder(_tweenData->zOrder);
    }
}

void Bone::setBlendFunc(const BlendFunc& blendFunc)
{
    if (_blendFunc != blendFunc) {
        _blendFunc = blendFunc;
        _blendDirty = true;
    }
}

void Bone::addChildBone(Bone* child)
{
    if (!child) {
        LYASSERT(false, "Argument must be non-nil");
        return;
    }
    if (_childBones.contains(child)) {
        return;
    }
    if (child->_parentBone) {
        LYASSERT(false, "child already added. It can't be added again");
        return;
    }
    // Every walk of the tree follows children down: a bone below itself would be walked
    // without end.
    if (child->isAncestorOf(this)) {
        lyra::log("Bone::addChildBone: \"%s\" is \"%s\" or one of its parents, and cannot go below it",
            child->getName().c_str(), getName().c_str());
        return;
    }
    // A bone that keeps this one (in a display slot, shown or not) would be kept by it in turn.
    if (lyra::refusesRing(this, child, "A bone's child bone cannot be the bone or a bone that holds it")) {
        return;
    }
    _childBones.pushBack(child);
    child->_parentBone = this;
    noteTreeChange();
}

void Bone::removeChildBone(Bone* bone, bool recursion)
{
    if (!bone || !_childBones.contains(bone)) {
        return;
    }
    bone->retain();
    if (recursion) {
        const Vector<Bone*> grandChildren = bone->_childBones;
        for (Bone* grandChild : grandChildren) {
            bone->removeChildBone(grandChild, recursion);
        }
    }
    bone->_parentBone = nullptr;
    bone->getDisplayManager()->setCurrentDecorativeDisplay(nullptr);
    _childBones.eraseObject(bone);
    noteTreeChange();
    bone->release();
}

namespace {

template <typename T>
void eraseOnce(std::vector<T*>& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) {
        list.erase(it);
    }
}

} // namespace

void Bone::bindTween(Tween* tween)
{
    _boundTweens.push_back(tween);
}

void Bone::unbindTween(Tween* tween)
{
    eraseOnce(_boundTweens, tween);
}

void Bone::link(BoneLink* link)
{
    _links.push_back(link);
}

void Bone::unlink(BoneLink* link)
{
    eraseOnce(_links, link);
}

void Bone::detachTweens()
{
    // Taken out first: a tween stopped here may be let go by whoever listens to it.
    std::vector<Tween*> tweens;
    tweens.swap(_boundTweens);
    for (Tween* tween : tweens) {
        tween->detachBone();
    }
}

bool Bone::isAncestorOf(const Bone* bone) const
{
    // Walked down through the children, which is how every walk of the tree goes, and
    // without recursion: a new bone without children costs nothing however deep its parent.
    if (bone == this) {
        return true;
    }
    std::vector<const Bone*> pending(1, this);
    while (!pending.empty()) {
        const Bone* next = pending.back();
        pending.pop_back();
        for (const Bone* child : next->_childBones) {
            if (child == bone) {
                return true;
            }
            pending.push_back(child);
        }
    }
    return false;
}

void Bone::setParentBone(Bone* parent)
{
    if (parent && isAncestorOf(parent)) {
        lyra::log("Bone::setParentBone: \"%s\" is \"%s\" or one of its parents, and cannot be its parent",
            getName().c_str(), parent->getName().c_str());
        return;
    }
    _parentBone = parent;
    noteTreeChange();
}

void Bone::removeFromParent(bool recursion)
{
    if (_parentBone) {
        _parentBone->removeChildBone(this, recursion);
    }
}

void Bone::setChildArmature(Armature* childArmature)
{
    if (_childArmature == childArmature) {
        return;
    }
    if (!childArmature && _childArmature) {
        _childArmature->setParentBone(nullptr);
    }
    if (childArmature) {
        childArmature->retain();
    }
    Armature* old = _childArmature;
    _childArmature = childArmature;
    LY_SAFE_RELEASE(old);
}

ColliderDetector* Bone::getColliderDetector() const
{
    if (!_displayManager) {
        return nullptr;
    }
    DecorativeDisplay* slot = _displayManager->getCurrentDecorativeDisplay();
    return slot ? slot->getColliderDetector() : nullptr;
}

} // namespace lystudio
