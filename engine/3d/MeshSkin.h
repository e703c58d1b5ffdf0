// The skeleton of a skinned 3D sprite: a tree of Bone3D built from a bundle's skin, posed by
// blending the states that running animations hand each bone, and turned into the matrix
// palette the skinned GL program reads (three rows per skin bone).
//
// The skin owns every bone through its two lists; a bone owns its children; the parent link
// is a plain pointer. Skins of more than kMaxSkinBones skin bones are refused: the skinned
// program holds that many. MeshSkinDataCache keeps one parsed copy of each model's skin for
// the whole run, so sprites of one model build their own bones without rereading the file.
#pragma once

#include "3d/Bundle3DData.h"
#include "base/Ref.h"
#include "base/Vector.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace lyra {

class Bone3D : public Ref
{
public:
    struct BoneBlendState
    {
        Vec3 translation;
        Quaternion rotation;
        Vec3 scale = Vec3(1.0f, 1.0f, 1.0f);
        float weight = 1.0f;
        // Names the source of the state (an animate action); never dereferenced.
        void* tag = nullptr;
    };

    // Autoreleased, with identity matrices.
    static Bone3D* create(const std::string& id);

    const std::string& getName() const { return _name; }
    const Mat4& getInverseBindPose() const { return _invBindPose; }
    void setInverseBindPose(const Mat4& m) { _invBindPose = m; }
    const Mat4& getOriPose() const { return _oriPose; }
    void setOriPose(const Mat4& m) { _oriPose = m; }
    Bone3D* getParentBone() const { return _parent; }
    ssize_t getChildBoneCount() const { return _children.size(); }
    Bone3D* getChildBoneByIndex(int index) const { return _children.at(index); }
    void addChildBone(Bone3D* bone);
    void removeAllChildBone();
    const Mat4& getLocalMat() const { return _local; }
    const std::vector<BoneBlendState>& getBlendStates() const { return _blendStates; }

    // Replaces the channels and weight of the state with this tag, or appends a new state;
    // a channel passed as null keeps the state's value.
    void setAnimationValue(float* trans, float* rot, float* scale, void* tag = nullptr, float weight = 1.0f);
    // Copies the origin pose into the local matrix of the bone and its descendants.
    void resetPose();
    void setWorldMatDirty(bool dirty = true);
    // getWorldMat on the bone, then on each descendant, depth first.
    void updateWorldMat();
    const Mat4& getWorldMat();
    // Blends the states handed over since the last blend into the local matrix.
    void updateLocalMat();
    // The first three rows of world × inverse bind pose.
    void updateJointMatrix(Vec4* matrixPalette);

protected:
    explicit Bone3D(const std::string& id);
    ~Bone3D() override;
    void clearBoneBlendState() { _blendStates.clear(); }

    std::string _name;
    Mat4 _invBindPose;
    Mat4 _oriPose;
    Bone3D* _parent = nullptr;
    Vector<Bone3D*> _children;
    bool _worldDirty = true;
    Mat4 _world;
    Mat4 _local;
    std::vector<BoneBlendState> _blendStates;

    friend class MeshSkin;
};

class MeshSkin : public Ref
{
public:
    // The joints the skinned GL program holds.
    static constexpr int kMaxSkinBones = 60;

    // Autoreleased; null when the bundle has no usable skin (none, unreadable, or more than
    // kMaxSkinBones skin bones).
    static MeshSkin* create(const std::string& filename, const std::string& name);

    // False (and no bones) for more than kMaxSkinBones skin bones. Hierarchy entries and a
    // root naming no bone are skipped.
    bool initFromSkinData(const SkinData& skindata);

    ssize_t getBoneCount() const { return _skinBones.size() + _nodeBones.size(); }
    // Skin bones first, then node bones; null past the end.
    Bone3D* getBoneByIndex(unsigned int index) const;
    Bone3D* getBoneByName(const std::string& id) const;
    Bone3D* getRootBone() const { return _rootBone; }
    void setRootBone(Bone3D* joint);
    const Vector<Bone3D*>& getSkinBones() const { return _skinBones; }
    const Vector<Bone3D*>& getNodeBones() const { return _nodeBones; }
    int getBoneIndex(Bone3D* bone) const;

    // Refreshes the skeleton and rewrites the palette in place.
    Vec4* getMatrixPalette();
    // 3 × the skin-bone count, in Vec4 entries.
    ssize_t getMatrixPaletteSize() const { return _skinBones.size() * 3; }

    void removeAllBones();

protected:
    MeshSkin();
    ~MeshSkin() override;

    Vector<Bone3D*> _skinBones;
    Vector<Bone3D*> _nodeBones;
    Bone3D* _rootBone = nullptr;
    std::unique_ptr<Vec4[]> _matrixPalette;
};

class MeshSkinDataCache
{
public:
    // Created on first use, never destroyed.
    static MeshSkinDataCache* getInstance();

    // Null when the key is absent.
    const SkinData* getMeshSkinData(const std::string& key) const;
    // False and nothing changed when the key is present, else stores a copy.
    bool addMeshSkinData(const std::string& key, const SkinData& skin);

    MeshSkinDataCache(const MeshSkinDataCache&) = delete;
    MeshSkinDataCache& operator=(const MeshSkinDataCache&) = delete;

private:
    MeshSkinDataCache() = default;
    std::unordered_map<std::string, SkinData> _skinDatas;
};

} // namespace lyra
