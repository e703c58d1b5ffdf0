#include "editor-support/armature/Armature.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "2d/drawing/DrawPrimitives.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/NodeReferrers.h"
#include "base/RefGuard.h"
#include "editor-support/armature/ArmatureDataManager.h"
#include "editor-support/armature/BatchNode.h"
#include "editor-support/armature/ColliderDetector.h"
#include "editor-support/armature/Skin.h"
#include "math/AffineTransform.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"

using namespace lyra;

namespace lystudio {

// The armatures naming each batch node: a batch may die before an armature naming it (one a
// script keeps, or one that named a batch it is no child of), which must then answer null.
using ArmatureBatchNamers = NodeReferrers<Armature>;

Armature* Armature::create()
{
    auto* armature = new Armature();
    if (armature->init()) {
        armature->autorelease();
        return armature;
    }
    delete armature;
    return nullptr;
}

Armature* Armature::create(const std::string& name)
{
    auto* armature = new Armature();
    if (armature->init(name)) {
        armature->autorelease();
        return armature;
    }
    delete armature;
    return nullptr;
}

Armature* Armature::create(const std::string& name, Bone* parentBone)
{
    auto* armature = new Armature();
    if (armature->init(name, parentBone)) {
        armature->autorelease();
        return armature;
    }
    delete armature;
    return nullptr;
}

Armature::~Armature()
{
    Armature::setBatchNode(nullptr);
    // Bones first: their tweens point at the player. Particle displays name this armature
    // as their parent without being children, so nothing may reach it through them later.
    for (auto& entry : _boneDic) {
        Bone* bone = entry.second;
        bone->setArmature(nullptr);
        for (DecorativeDisplay* slot : bone->getDisplayManager()->getDecorativeDisplayList()) {
            Node* display = slot->getDisplay();
            if (display && display->getParent() == this) {
                display->setParent(nullptr);
            }
        }
    }
    _boneDic.clear();
    _topBoneList.clear();
    Bone::noteTreeChange();
    if (_animation) {
        ArmatureAnimation* animation = _animation;
        _animation = nullptr;
        animation->init(nullptr);
        animation->release();
    }
    // Bones still held as children read the skeleton while they go: they are let go here,
    // before it, rather than by the node's own destructor.
    {
        Vector<Node*> children = std::move(_children);
        for (Node* child : children) {
            child->setParent(nullptr);
        }
    }
    LY_SAFE_RELEASE(_armatureData);
}

void Armature::setBatchNode(BatchNode* batchNode)
{
    ArmatureBatchNamers::shared().rename(this, _batchNode, batchNode);
}

void Armature::forgetBatchNode(const BatchNode* batchNode)
{
    ArmatureBatchNamers& record = ArmatureBatchNamers::shared();
    std::lock_guard<std::mutex> lock(record.mutex());
    record.forgetNode(batchNode, [](Armature* armature) { armature->_batchNode = nullptr; });
}

bool Armature::init()
{
    return init("");
}

bool Armature::init(const std::string& name, Bone* parentBone)
{
    _parentBone = parentBone;
    return init(name);
}

void Armature::setAnimation(ArmatureAnimation* animation)
{
    if (animation == _animation) {
        return;
    }
    if (animation) {
        animation->retain();
    }
    if (_animation) {
        _animation->release();
    }
    _animation = animation;
}

bool Armature::init(const std::string& name)
{
    removeAllChildren();
    // The player is a reference so that an init from inside its own event delivery leaves
    // the running player alive until the delivery is over.
    auto* animation = new ArmatureAnimation();
    animation->init(this);
    if (_animation) {
        _animation->stop();
        _animation->release();
    }
    _animation = animation;

    _boneDic.clear();
    _topBoneList.clear();
    Bone::noteTreeChange();
    _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    _nestedArmatures = 0;
    _nestedLimitLogged = false;
    setName(name);

    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    if (!name.empty()) {
        AnimationData* animationData = manager->getAnimationData(name);
        LYASSERT(animationData, "AnimationData not exist! ");
        _animation->setAnimationData(animationData);

        ArmatureData* armatureData = manager->getArmatureData(name);
        LYASSERT(armatureData, "Armature::init: no armature data is loaded under that name");
        setArmatureData(armatureData);

        if (armatureData) {
            // Keys first: creating a bone never changes the skeleton, but the dictionary's
            // order is what decides creation order.
            std::vector<std::string> boneNames;
            for (auto& entry : armatureData->bones) {
                boneNames.push_back(entry.first);
            }
            MovementData* first = nullptr;
            if (animationData && !animationData->movementNames.empty()) {
                first = animationData->getMovement(animationData->movementNames.front());
            }
            for (const std::string& boneName : boneNames) {
                Bone* bone = createBone(boneName);
                if (!bone || !first) {
                    continue;
                }
                MovementBoneData* track = first->getMovementBoneData(boneName);
                if (track && !track->frames.empty()) {
                    FrameData* frame = track->getFrameData(0);
                    bone->getTweenData()->copy(frame);
                    bone->changeDisplayWithIndex(frame->displayIndex, false);
                }
            }
        }
        update(0.0f);
        updateOffsetPoint();
    } else {
        setName("new_armature");
        setArmatureData(ArmatureData::create());
        _armatureData->name = getName();
        AnimationData* animationData = AnimationData::create();
        animationData->name = getName();
        manager->addArmatureData(getName(), _armatureData, "");
        manager->addAnimationData(getName(), animationData, "");
        _animation->setAnimationData(animationData);
    }

    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    setCascadeOpacityEnabled(true);
    setCascadeColorEnabled(true);
    return true;
}

Bone* Armature::createBone(const std::string& boneName)
{
    if (Bone* existing = getBone(boneName)) {
        return existing;
    }
    if (!_armatureData) {
        return nullptr;
    }
    // The bone and its parents not built yet, walked upwards without recursion (a chain is as
    // long as a file makes it). The names met are this call's own: parents that name each
    // other in a cycle stop the walk at the repeat, and the last bone met is built as a top
    // bone. Nested armatures built meanwhile keep their own.
    std::vector<std::pair<std::string, BoneData*>> chain;
    std::unordered_set<std::string> met;
    std::string name = boneName;
    while (!name.empty() && !getBone(name) && met.insert(name).second) {
        BoneData* data = _armatureData->getBoneData(name);
        if (!data) {
            break;
        }
        chain.emplace_back(name, data);
        name = data->parentName;
    }
    // Held: building a bone builds its displays, which may run code that unloads the data.
    ArmatureData* armatureData = _armatureData;
    RefGuard keepData(armatureData);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (getBone(it->first)) {
            continue;
        }
        BoneData* boneData = it->second;
        Bone* bone = Bone::create(it->first);
        addBone(bone, boneData->parentName);
        bone->setBoneData(boneData);
        bone->getDisplayManager()->changeDisplayWithIndex(-1, false);
    }
    return getBone(boneName);
}

bool Armature::countNestedArmature()
{
    if (_nestedArmatures < kMaxNestedArmatures) {
        ++_nestedArmatures;
        return true;
    }
    if (!_nestedLimitLogged) {
        _nestedLimitLogged = true;
        log("Armature %s: more than %d nested armatures; the others are not built", getName().c_str(),
            kMaxNestedArmatures);
    }
    return false;
}

void Armature::addBone(Bone* bone, const std::string& parentName)
{
    if (!bone) {
        LYASSERT(false, "Argument must be non-nil");
        return;
    }
    if (_boneDic.at(bone->getName()) != nullptr) {
        LYASSERT(false, "bone already added. It can't be added again");
        return;
    }
    Bone* parent = parentName.empty() ? nullptr : _boneDic.at(parentName);
    if (parent) {
        parent->addChildBone(bone);
    } else {
        _topBoneList.pushBack(bone);
        Bone::noteTreeChange();
    }
    bone->setArmature(this);
    _boneDic.insert(bone->getName(), bone);
    addChild(bone);
}

void Armature::removeBone(Bone* bone, bool recursion)
{
    if (!bone) {
        LYASSERT(false, "bone must be added to the bone dictionary!");
        return;
    }
    bone->retain();
    if (_animation) {
        _animation->removeTween(bone->getTween());
    }
    bone->setArmature(nullptr);
    bone->removeFromParent(recursion);
    _topBoneList.eraseObject(bone);
    Bone::noteTreeChange();
    _boneDic.erase(bone->getName());
    removeChild(bone, true);
    bone->release();
}

Bone* Armature::getBone(const std::string& name) const
{
    return _boneDic.at(name);
}

void Armature::changeBoneParent(Bone* bone, const std::string& parentName)
{
    if (!bone) {
        LYASSERT(false, "bone must be added to the bone dictionary!");
        return;
    }
    Bone* parent = parentName.empty() ? nullptr : _boneDic.at(parentName);
    // Below itself the bone would make the tree a cycle, which every walk follows without end.
    if (parent && bone->isAncestorOf(parent)) {
        log("Armature::changeBoneParent: \"%s\" is \"%s\" or one of its parents; the bone keeps its parent",
            bone->getName().c_str(), parentName.c_str());
        return;
    }
    bone->retain();
    if (Bone* oldParent = bone->getParentBone()) {
        oldParent->removeChildBone(bone, false);
        bone->setParentBone(nullptr);
    }
    if (parent) {
        parent->addChildBone(bone);
        _topBoneList.eraseObject(bone);
    } else if (!_topBoneList.contains(bone)) {
        // Without a new parent the bone would be updated by nobody: it becomes a top bone.
        _topBoneList.pushBack(bone);
    }
    Bone::noteTreeChange();
    bone->release();
}

void Armature::setArmatureData(ArmatureData* armatureData)
{
    if (armatureData == _armatureData) {
        return;
    }
    if (armatureData) {
        armatureData->retain();
    }
    ArmatureData* old = _armatureData;
    _armatureData = armatureData;
    LY_SAFE_RELEASE(old);
}

void Armature::setParentBone(Bone* parentBone)
{
    _parentBone = parentBone;
    for (auto& entry : _boneDic) {
        entry.second->setArmature(this);
    }
}

const Mat4& Armature::getNodeToParentTransform() const
{
    if (_transformDirty) {
        _armatureTransformDirty = true;
    }
    return Node::getNodeToParentTransform();
}

void Armature::updateOffsetPoint()
{
    const Rect rect = getBoundingBox();
    setContentSize(rect.size);
    _offsetPoint.set(-rect.origin.x, -rect.origin.y);
    if (rect.size.width != 0 && rect.size.height != 0) {
        setAnchorPoint(Vec2(_offsetPoint.x / rect.size.width, _offsetPoint.y / rect.size.height));
    }
}

void Armature::setAnchorPoint(const Vec2& point)
{
    if (point.equals(_anchorPoint)) {
        return;
    }
    _anchorPoint = point;
    _anchorPointInPoints.set(_contentSize.width * point.x - _offsetPoint.x,
                             _contentSize.height * point.y - _offsetPoint.y);
    _realAnchorPointInPoints.set(_contentSize.width * point.x, _contentSize.height * point.y);
    markTransformDirty();
}

void Armature::update(float dt)
{
    // A listener may drop the armature while its events are delivered.
    retain();
    if (_animation) {
        ArmatureAnimation* animation = _animation;
        animation->retain();
        animation->update(dt);
        animation->release();
    }
    if (!walkBones(dt)) {
        for (ssize_t i = 0; i < _topBoneList.size(); ++i) {
            Bone* bone = _topBoneList.at(i);
            RefGuard keep(bone);
            bone->update(dt);
        }
    }
    _armatureTransformDirty = false;
    release();
}

void Armature::buildVisits()
{
    _visits.clear();
    _visitsTreeGeneration = Bone::treeGeneration();
    _visitsKindGeneration = 0;
    _visitsUsable = true;
    // A tree whose children lead back to a top bone never ends: Bone::update is left with it.
    const size_t limit = 4 * static_cast<size_t>(_boneDic.size()) + 64;
    std::vector<BoneVisit> pending;
    for (Bone* top : _topBoneList) {
        pending.push_back({top, -1});
        while (!pending.empty()) {
            const BoneVisit visit = pending.back();
            pending.pop_back();
            if (_visits.size() >= limit) {
                _visits.clear();
                _visitsUsable = false;
                return;
            }
            const int index = static_cast<int>(_visits.size());
            _visits.push_back(visit);
            const Vector<Bone*>& children = visit.bone->_childBones;
            for (ssize_t i = children.size() - 1; i >= 0; --i) {
                pending.push_back({children.at(i), index});
            }
        }
    }
    _visitDirty.assign(_visits.size(), 0);

    // The bones' world transforms and dirty flags move into frames of their own, side by side
    // in walk order; the frames the bones pointed into stay alive while any bone still does.
    auto frames = std::make_shared<BoneFrames>();
    frames->worlds.resize(_visits.size());
    frames->dirty.resize(_visits.size());
    for (size_t i = 0; i < _visits.size(); ++i) {
        Bone* bone = _visits[i].bone;
        if (bone->_frames == frames) {
            frames->lostBone = true;
            continue;
        }
        if (bone->_frames) {
            bone->_frames->lostBone = true;
        }
        frames->worlds[i].transform = *bone->_world;
        frames->dirty[i] = *bone->_dirtyFlag;
        bone->_world = &frames->worlds[i].transform;
        bone->_dirtyFlag = &frames->dirty[i];
        bone->_frames = frames;
    }
    _boneFrames = frames;
    ++BoneFrames::s_generation;

    // A clean bone with a clean parent stands still unless its own armature moved or its outer
    // bone did: the walk may pass over it only while that armature is this one (or none) and
    // every bone has the outer bone of the top bones, whose moves dirty everything below. A
    // bone of another armature, walked here under one of this armature's bones, follows its own.
    _visitsOwned = true;
    const Bone* outer = _visits.empty() ? nullptr : _visits.front().bone->_armatureParentBone;
    for (const BoneVisit& visit : _visits) {
        const Bone* bone = visit.bone;
        if ((bone->_armature != this && bone->_armature != nullptr) || bone->_armatureParentBone != outer) {
            _visitsOwned = false;
            break;
        }
    }
}

bool Armature::walkBones(float dt)
{
    if (_visitsTreeGeneration != Bone::treeGeneration()) {
        buildVisits();
    }
    if (!_visitsUsable) {
        return false;
    }
    if (_visitsKindGeneration != DisplayManager::kindGeneration()) {
        _visitsKindGeneration = DisplayManager::kindGeneration();
        _visitsPlain = true;
        for (const BoneVisit& visit : _visits) {
            if (!visit.bone->_displayManager->isPlainDisplay()) {
                _visitsPlain = false;
                break;
            }
        }
    }
    // Displays that run others' code (nested armatures' listeners) may change the tree or drop
    // bones in the middle of the walk: those trees take Bone::update, which holds each bone.
    // Skins run nothing of anyone else's, so nothing changes under this walk.
    if (!_visitsPlain) {
        return false;
    }
    // While every bone of the walk keeps its flag in this armature's frames and follows this
    // armature, a bone whose flag and parent are clean has nothing to do unless the armature
    // moved (which a collider's update may find out midway, so it is asked at each bone): it is
    // passed over without being read. (An outer armature's moving bone dirties the top bones,
    // and so every bone below.)
    const bool mayPass = _boneFrames && !_boneFrames->lostBone && _visitsOwned;
    const uint8_t* flags = mayPass ? _boneFrames->dirty.data() : nullptr;
    const size_t count = _visits.size();
    for (size_t i = 0; i < count; ++i) {
        // The bones and their records lie apart in memory, each update waiting on its own: the
        // next ones are asked for early.
        if (i + 4 < count && (!flags || flags[i + 4] != 0)) {
            const Bone* next = _visits[i + 4].bone;
            next->prefetchOwnFields();
            next->prefetchRecords();
        }
        // Two visits on, the bone's display manager has come: its skin is asked for too.
        if (i + 2 < count && (!flags || flags[i + 2] != 0)) {
            const DisplayManager* manager = _visits[i + 2].bone->_displayManager;
            if (manager->getDisplayRenderNodeType() == DISPLAY_SPRITE && manager->getDisplayRenderNode()) {
                static_cast<const Skin*>(manager->getDisplayRenderNode())->prefetchTransform();
            }
        }
        const BoneVisit& visit = _visits[i];
        if (flags && flags[i] == 0 && visit.parent >= 0 && _visitDirty[static_cast<size_t>(visit.parent)] == 0
            && !_armatureTransformDirty) {
            _visitDirty[i] = 0;
            continue;
        }
        Bone* bone = visit.bone;
        const bool fromParent = visit.parent >= 0 ? _visitDirty[static_cast<size_t>(visit.parent)] != 0
                                                  : bone->_parentBone && bone->_parentBone->isTransformDirty();
        bone->updateSelf(dt, fromParent);
        _visitDirty[i] = *bone->_dirtyFlag;
        *bone->_dirtyFlag = 0;
    }
    return true;
}

void Armature::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    const Vector<Node*> children = _children;
    for (Node* child : children) {
        auto* bone = dynamic_cast<Bone*>(child);
        if (!bone) {
            child->visit(renderer, transform, flags);
            continue;
        }
        Node* node = bone->getDisplayRenderNode();
        if (!node) {
            continue;
        }
        switch (bone->getDisplayRenderNodeType()) {
        case DISPLAY_SPRITE: {
            auto* skin = static_cast<Skin*>(node);
            skin->updateTransform();
            if (bone->isBlendDirty()) {
                skin->setBlendFunc(bone->getBlendFunc());
            }
            skin->draw(renderer, transform, flags);
            break;
        }
        case DISPLAY_ARMATURE:
            static_cast<Armature*>(node)->draw(renderer, transform, flags);
            break;
        default:
            node->visit(renderer, transform, flags);
            break;
        }
    }
}

void Armature::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) {
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);
    sortAllChildren();
    // The engine's order-of-arrival counter is left alone: reset here, nodes added after a
    // frame would sort before their earlier siblings of the same z order.
    draw(renderer, _modelViewTransform, flags);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

Rect Armature::getBoundingBox() const
{
    float minx = 0, miny = 0, maxx = 0, maxy = 0;
    bool first = true;
    Rect boundingBox(0, 0, 0, 0);
    for (Node* child : _children) {
        auto* bone = dynamic_cast<Bone*>(child);
        if (!bone) {
            continue;
        }
        const Rect r = bone->getDisplayManager()->getBoundingBox();
        if (r.equals(Rect::ZERO)) {
            continue;
        }
        if (first) {
            minx = r.getMinX();
            miny = r.getMinY();
            maxx = r.getMaxX();
            maxy = r.getMaxY();
            first = false;
        } else {
            minx = std::min(r.getMinX(), minx);
            miny = std::min(r.getMinY(), miny);
            maxx = std::max(r.getMaxX(), maxx);
            maxy = std::max(r.getMaxY(), maxy);
        }
        boundingBox.setRect(minx, miny, maxx - minx, maxy - miny);
    }
    return RectApplyTransform(boundingBox, getNodeToParentTransform());
}

Bone* Armature::getBoneAtPoint(float x, float y) const
{
    for (auto it = _children.rbegin(); it != _children.rend(); ++it) {
        auto* bone = dynamic_cast<Bone*>(*it);
        if (bone && bone->getDisplayManager()->containPoint(x, y)) {
            return bone;
        }
    }
    return nullptr;
}

Vector<Skin*> Armature::getSkinList() const
{
    Vector<Skin*> skins;
    for (Node* child : _children) {
        auto* bone = dynamic_cast<Bone*>(child);
        if (!bone) {
            continue;
        }
        for (DecorativeDisplay* slot : bone->getDisplayManager()->getDecorativeDisplayList()) {
            if (auto* skin = dynamic_cast<Skin*>(slot->getDisplay())) {
                skins.pushBack(skin);
            }
        }
    }
    return skins;
}

void Armature::onEnter()
{
    const uint32_t exits = exitCount();
    Node::onEnter();
    // Nothing is scheduled for an armature that left under its own enter.
    if (exitCount() == exits) {
        scheduleUpdate();
    }
}

void Armature::onExit()
{
    Node::onExit();
    unscheduleUpdate();
}

void Armature::drawContour()
{
    for (auto& entry : _boneDic) {
        Bone* bone = entry.second;
        ColliderDetector* detector = bone->getColliderDetector();
        if (!detector) {
            continue;
        }
        for (ColliderBody* body : detector->getColliderBodyList()) {
            const std::vector<Vec2>& vertices = body->getCalculatedVertexList();
            if (vertices.empty()) {
                continue;
            }
            DrawPrimitives::drawPoly(vertices.data(), static_cast<unsigned int>(vertices.size()), true);
        }
    }
}

} // namespace lystudio
