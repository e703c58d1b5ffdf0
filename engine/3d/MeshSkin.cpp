/*
 * Builds a tree of bones from parsed skin data and turns animated poses into matrix rows for
 * skinning. MeshSkin::create takes the data from the cache or the bundle, creates the bones, links
 * them by index and puts the tree under the root into its origin pose. Animations then hand blend
 * states to the bones. getMatrixPalette marks the tree dirty and refreshes it from the root down,
 * which uses up those states, and then lets each skin bone write its three rows.
 */
#include "3d/MeshSkin.h"

#include <algorithm>

#include "3d/Bundle3D.h"
#include "platform/FileUtils.h"

#include <utility>

namespace lyra {

Bone3D* Bone3D::create(const std::string& id)
{
    Bone3D* bone = new Bone3D(id);
    bone->autorelease();
    return bone;
}

Bone3D::Bone3D(const std::string& id) : _name(id) {}

Bone3D::~Bone3D()
{
    // Children held elsewhere (an animate action keeps the bones it drives) must not point
    // at a freed parent.
    for (Bone3D* child : _children) {
        child->_parent = nullptr;
    }
}

void Bone3D::addChildBone(Bone3D* bone)
{
    // Null is ignored, and a bone already in the list is not added twice.
    if (bone && _children.getIndex(bone) < 0) {
        bone->_parent = this;
        _children.pushBack(bone);
    }
}

void Bone3D::removeAllChildBone()
{
    // Moving the list to a local keeps the children retained until their parent links are cleared;
    // the local releases them on return.
    Vector<Bone3D*> children(std::move(_children));
    _children.clear();
    for (Bone3D* child : children) {
        child->_parent = nullptr;
    }
}

void Bone3D::setAnimationValue(float* trans, float* rot, float* scale, void* tag, float weight)
{
    // One blend state per animation (tag): a later value from the same animation replaces it.
    auto found = std::find_if(_blendStates.begin(), _blendStates.end(),
                              [tag](const BoneBlendState& state) { return state.tag == tag; });
    if (found == _blendStates.end()) {
        // A new state starts at unit scale, so an animation that passes no scale does not shrink
        // the bone to nothing.
        BoneBlendState added;
        added.tag = tag;
        _blendStates.push_back(added);
        found = _blendStates.end() - 1;
    }
    BoneBlendState& state = *found;
    if (trans) {
        state.translation.set(trans[0], trans[1], trans[2]);
    }
    if (rot) {
        state.rotation.set(rot[0], rot[1], rot[2], rot[3]);
    }
    if (scale) {
        state.scale.set(scale[0], scale[1], scale[2]);
    }
    state.weight = weight;
}

void Bone3D::resetPose()
{
    // The dirty flag and pending blend states are left alone: the world matrix follows at the next
    // refresh with the flag set, and pending states would then replace this pose.
    _local = _oriPose;
    for (Bone3D* child : _children) {
        child->resetPose();
    }
}

void Bone3D::setWorldMatDirty(bool dirty)
{
    // The whole subtree is marked because each world matrix contains its parent's; a descendant
    // left clean would keep the old transform.
    _worldDirty = dirty;
    for (Bone3D* child : _children) {
        child->setWorldMatDirty(dirty);
    }
}

void Bone3D::updateWorldMat()
{
    getWorldMat();
    for (Bone3D* child : _children) {
        child->updateWorldMat();
    }
}

const Mat4& Bone3D::getWorldMat()
{
    if (_worldDirty) {
        updateLocalMat();
        if (_parent) {
            // The call climbs to the nearest clean ancestor, so one bone can be asked for its
            // matrix without refreshing the whole tree first.
            _world = _parent->getWorldMat() * _local;
        } else {
            _world = _local;
        }
        _worldDirty = false;
    }
    return _world;
}

void Bone3D::updateLocalMat()
{
    // Without new states the local matrix keeps its last value, so the bone holds its origin pose
    // or its latest blend.
    if (_blendStates.empty()) {
        return;
    }
    Vec3 translate(0.0f, 0.0f, 0.0f);
    Vec3 scale(0.0f, 0.0f, 0.0f);
    Quaternion quat(0.0f, 0.0f, 0.0f, 0.0f);
    float total = 0.0f;
    for (const BoneBlendState& state : _blendStates) {
        total += state.weight;
    }
    if (total == 0.0f) {
        // Nothing to weigh by: the bone collapses (animations never hand a weight of 0).
    } else if (_blendStates.size() == 1) {
        // A lone state is taken whole, whatever its nonzero weight: a weight of 0.5 does not halve
        // the movement.
        const BoneBlendState& state = _blendStates.front();
        translate = state.translation;
        scale = state.scale;
        quat = state.rotation;
    } else {
        const Quaternion& first = _blendStates.front().rotation;
        for (const BoneBlendState& state : _blendStates) {
            // Dividing by the total makes the shares add up to 1. Weights of 1 and 3 become 0.25
            // and 0.75, so x translations of 0 and 8 blend to 6.
            float weight = state.weight / total;
            translate += state.translation * weight;
            scale += state.scale * weight;
            const bool accumulated = quat.x != 0.0f || quat.y != 0.0f || quat.z != 0.0f || quat.w != 0.0f;
            if (accumulated && quat.x * first.x + quat.y * first.y + quat.z * first.z + quat.w * first.w < 0.0f) {
                weight = -weight;
            }
            quat.x += weight * state.rotation.x;
            quat.y += weight * state.rotation.y;
            quat.z += weight * state.rotation.z;
            quat.w += weight * state.rotation.w;
        }
    }
    Mat4::createTranslation(translate, &_local);
    _local.rotate(quat);
    _local.scale(scale);
    // States are used up by one blend. An animation that stops handing them over drops out of the
    // next blend instead of leaving its last pose behind.
    _blendStates.clear();
}

void Bone3D::updateJointMatrix(Vec4* matrixPalette)
{
    // One scratch matrix for every joint: the palette is rebuilt on the main thread only.
    static Mat4 t;
    // _world is read as it stands, with no look at the dirty flag, so the caller has to refresh
    // the bone first. The matrix is stored by columns: elements 0, 4, 8 and 12 form its first row,
    // with the x translation last.
    Mat4::multiply(_world, _invBindPose, &t);
    matrixPalette[0].set(t.m[0], t.m[4], t.m[8], t.m[12]);
    matrixPalette[1].set(t.m[1], t.m[5], t.m[9], t.m[13]);
    matrixPalette[2].set(t.m[2], t.m[6], t.m[10], t.m[14]);
}

MeshSkin::MeshSkin() = default;

MeshSkin::~MeshSkin()
{
    // Bones retained elsewhere can outlive the skin, so the links between them are cut as well.
    removeAllBones();
}

MeshSkin* MeshSkin::create(const std::string& filename, const std::string& name)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(filename);
    const std::string key = fullPath + "#" + name;
    if (const SkinData* cached = MeshSkinDataCache::getInstance()->getMeshSkinData(key)) {
        MeshSkin* skin = new MeshSkin();
        if (!skin->initFromSkinData(*cached)) {
            delete skin;
            return nullptr;
        }
        skin->autorelease();
        return skin;
    }
    Bundle3D* bundle = Bundle3D::getInstance();
    SkinData skindata;
    // loadSkinData takes a name but no path, so the bundle must have loaded the file before it is
    // asked.
    if (!bundle->load(fullPath) || !bundle->loadSkinData(name, &skindata)) {
        return nullptr;
    }
    MeshSkin* skin = new MeshSkin();
    if (!skin->initFromSkinData(skindata)) {
        delete skin;
        return nullptr;
    }
    // Stored after the bones are built, so data that initFromSkinData refuses is not cached here.
    MeshSkinDataCache::getInstance()->addMeshSkinData(key, skindata);
    skin->autorelease();
    return skin;
}

bool MeshSkin::initFromSkinData(const SkinData& skindata)
{
    // Checked before any bone is made. Node bones do not count towards the limit, as they get no
    // palette rows.
    if (skindata.skinBones.size() > static_cast<size_t>(kMaxSkinBones)) {
        return false;
    }
    for (size_t i = 0; i < skindata.skinBones.size(); ++i) {
        Bone3D* bone = Bone3D::create(skindata.skinBones[i]);
        // The matrix arrays may be shorter than the name list; a bone without an entry keeps its
        // identity matrix.
        if (i < skindata.inverseBindPoses.size()) {
            bone->_invBindPose = skindata.inverseBindPoses[i];
        }
        if (i < skindata.skinBoneOrigins.size()) {
            bone->_oriPose = skindata.skinBoneOrigins[i];
        }
        _skinBones.pushBack(bone);
    }
    for (size_t i = 0; i < skindata.nodeBones.size(); ++i) {
        Bone3D* bone = Bone3D::create(skindata.nodeBones[i]);
        if (i < skindata.nodeBoneOrigins.size()) {
            bone->_oriPose = skindata.nodeBoneOrigins[i];
        }
        _nodeBones.pushBack(bone);
    }
    // Links are made once both lists are complete, because an index can name a bone in either of
    // them.
    for (const auto& entry : skindata.childrenOf) {
        Bone3D* parent = entry.first < 0 ? nullptr : getBoneByIndex(static_cast<unsigned int>(entry.first));
        if (!parent) {
            continue;
        }
        for (const int childIndex : entry.second) {
            Bone3D* child = childIndex < 0 ? nullptr : getBoneByIndex(static_cast<unsigned int>(childIndex));
            // A bone gets one parent and never becomes its own ancestor: the walks over the
            // tree must end.
            if (!child || child->_parent) {
                continue;
            }
            // Climbs from the intended parent to the top. If bone 1 is under 0 and bone 2 under 1,
            // an entry putting 0 under 2 climbs 2, 1, 0, meets the child and is skipped.
            bool ancestor = false;
            for (Bone3D* up = parent; up; up = up->_parent) {
                if (up == child) {
                    ancestor = true;
                    break;
                }
            }
            if (!ancestor) {
                parent->addChildBone(child);
            }
        }
    }
    setRootBone(skindata.rootIndex < 0 ? nullptr : getBoneByIndex(static_cast<unsigned int>(skindata.rootIndex)));
    if (_rootBone) {
        // resetPose walks the child lists, so it has to come after the linking.
        _rootBone->resetPose();
    }
    return true;
}

Bone3D* MeshSkin::getBoneByIndex(unsigned int index) const
{
    const size_t skinCount = static_cast<size_t>(_skinBones.size());
    if (index < skinCount) {
        return _skinBones.at(static_cast<ssize_t>(index));
    }
    // Node bones are numbered on from the skin bones: with 2 skin bones, index 3 is node bone 1.
    const size_t nodeIndex = index - skinCount;
    if (nodeIndex < static_cast<size_t>(_nodeBones.size())) {
        return _nodeBones.at(static_cast<ssize_t>(nodeIndex));
    }
    return nullptr;
}

Bone3D* MeshSkin::getBoneByName(const std::string& id) const
{
    // When names repeat, the first match wins, and skin bones come before node bones.
    for (Bone3D* bone : _skinBones) {
        if (bone->getName() == id) {
            return bone;
        }
    }
    for (Bone3D* bone : _nodeBones) {
        if (bone->getName() == id) {
            return bone;
        }
    }
    return nullptr;
}

int MeshSkin::getBoneIndex(Bone3D* bone) const
{
    const ssize_t skinIndex = _skinBones.getIndex(bone);
    if (skinIndex >= 0) {
        return static_cast<int>(skinIndex);
    }
    const ssize_t nodeIndex = _nodeBones.getIndex(bone);
    if (nodeIndex >= 0) {
        // Adds the skin-bone count, so the result can be passed back to getBoneByIndex.
        return static_cast<int>(_skinBones.size() + nodeIndex);
    }
    return -1;
}

void MeshSkin::setRootBone(Bone3D* joint)
{
    // Retaining the new root before releasing the old one keeps the bone alive when both are the
    // same.
    LY_SAFE_RETAIN(joint);
    Bone3D* old = _rootBone;
    _rootBone = joint;
    LY_SAFE_RELEASE(old);
}

Vec4* MeshSkin::getMatrixPalette()
{
    if (_rootBone) {
        // Marked on every call, since handing a bone new blend states does not set its dirty flag.
        _rootBone->setWorldMatDirty(true);
        _rootBone->updateWorldMat();
    }
    if (!_matrixPalette) {
        // The spare entry keeps the array non-empty for a skin without skin bones. The buffer is
        // reused by later calls.
        _matrixPalette.reset(new Vec4[static_cast<size_t>(getMatrixPaletteSize()) + 1]);
        for (ssize_t i = 0; i <= getMatrixPaletteSize(); ++i) {
            _matrixPalette[static_cast<size_t>(i)].set(0.0f, 0.0f, 0.0f, 0.0f);
        }
    }
    int index = 0;
    for (Bone3D* bone : _skinBones) {
        bone->updateJointMatrix(&_matrixPalette[static_cast<size_t>(index)]);
        // Three rows per bone: skin bone 4 starts at entry 12.
        index += 3;
    }
    return _matrixPalette.get();
}

void MeshSkin::removeAllBones()
{
    // Taken out first: the bones' releases must not see half-emptied lists.
    Vector<Bone3D*> skinBones(std::move(_skinBones));
    Vector<Bone3D*> nodeBones(std::move(_nodeBones));
    _skinBones.clear();
    _nodeBones.clear();
    // The palette was sized for the old bones; the next getMatrixPalette allocates one for the new
    // count.
    _matrixPalette.reset();
    Bone3D* root = _rootBone;
    _rootBone = nullptr;
    for (Bone3D* bone : skinBones) {
        bone->removeAllChildBone();
    }
    for (Bone3D* bone : nodeBones) {
        bone->removeAllChildBone();
    }
    // Gives back the separate reference taken by setRootBone, after the links are cut.
    LY_SAFE_RELEASE(root);
}

MeshSkinDataCache* MeshSkinDataCache::getInstance()
{
    static MeshSkinDataCache* instance = new MeshSkinDataCache();
    return instance;
}

const SkinData* MeshSkinDataCache::getMeshSkinData(const std::string& key) const
{
    const auto found = _skinDatas.find(key);
    // The pointer stays valid while other skins are added, because an unordered_map does not move
    // its elements when it grows.
    return found == _skinDatas.end() ? nullptr : &found->second;
}

bool MeshSkinDataCache::addMeshSkinData(const std::string& key, const SkinData& skin)
{
    if (_skinDatas.count(key)) {
        return false;
    }
    _skinDatas[key] = skin;
    return true;
}

} // namespace lyra
