// What the two model bundle targets share: one bundle read from a file of the process's
// scratch directory, every section loaded, the skin and the animation built, and the records
// checked against each other and against the size of the input.
#pragma once

#include "FuzzSupport.h"

#include "3d/Animation3D.h"
#include "3d/Bundle3D.h"
#include "3d/MeshSkin.h"
#include "base/AutoreleasePool.h"

#include <cstdint>
#include <string>

namespace lyra::fuzz {

class FuzzSkin : public MeshSkin
{
public:
    FuzzSkin() = default;
};

class FuzzAnimation : public Animation3D
{
public:
    FuzzAnimation() = default;
};

struct ModelSections
{
    bool loaded = false;
    bool mesh = false;
    bool skin = false;
    bool animation = false;
    size_t vertices = 0;
    size_t bones = 0;
};

inline ModelSections readModelBundle(const std::string& path, size_t inputSize)
{
    AutoreleasePool pool("model fuzz");
    Bundle3D* bundle = Bundle3D::getInstance();
    // The same path holds every input: forget the last one so that the file is read again.
    bundle->load("");
    ModelSections sections;
    sections.loaded = bundle->load(path);
    if (!sections.loaded) {
        FUZZ_CHECK(bundle->getPath().empty());
        return sections;
    }
    MeshData mesh;
    sections.mesh = bundle->loadMeshData("", &mesh);
    if (sections.mesh) {
        // A binary bundle holds 4 bytes a float and 2 an index; a JSON text at least 1.
        FUZZ_CHECK(mesh.vertices.size() <= inputSize && mesh.indices.size() <= inputSize);
        FUZZ_CHECK(mesh.attributes.size() == static_cast<size_t>(mesh.attributeCount));
        sections.vertices = mesh.vertices.size();
    }
    SkinData skin;
    sections.skin = bundle->loadSkinData("", &skin);
    if (sections.skin) {
        FUZZ_CHECK(skin.inverseBindPoses.size() == skin.skinBones.size());
        FUZZ_CHECK(skin.skinBoneOrigins.size() == skin.skinBones.size());
        FUZZ_CHECK(skin.nodeBoneOrigins.size() == skin.nodeBones.size());
        const int bones = static_cast<int>(skin.skinBones.size() + skin.nodeBones.size());
        FUZZ_CHECK(skin.rootIndex >= -1 && skin.rootIndex < bones);
        for (const auto& entry : skin.childrenOf) {
            FUZZ_CHECK(entry.first >= 0 && entry.first < bones);
            for (const int child : entry.second) {
                FUZZ_CHECK(child >= 0 && child < bones);
            }
        }
        auto* meshSkin = new FuzzSkin();
        if (meshSkin->initFromSkinData(skin)) {
            FUZZ_CHECK(meshSkin->getBoneCount() == bones);
            meshSkin->getMatrixPalette();
        }
        sections.bones = static_cast<size_t>(bones);
        meshSkin->release();
    }
    MaterialData material;
    bundle->loadMaterialData("", &material);
    Animation3DData animation;
    sections.animation = bundle->loadAnimationData("", &animation);
    if (sections.animation) {
        auto* curves = new FuzzAnimation();
        curves->init(animation);
        float value[4];
        for (const auto& entry : curves->getBoneCurves()) {
            const Animation3D::Curve* curve = entry.second.get();
            for (const float time : {-1.0f, 0.0f, 0.3f, 0.5f, 1.0f, 2.0f}) {
                if (curve->translateCurve) {
                    curve->translateCurve->evaluate(time, value, EvaluateType::INT_LINEAR);
                }
                if (curve->rotCurve) {
                    curve->rotCurve->evaluate(time, value, EvaluateType::INT_QUAT_SLERP);
                }
                if (curve->scaleCurve) {
                    curve->scaleCurve->evaluate(time, value, EvaluateType::INT_NEAR);
                }
            }
        }
        curves->release();
    }
    return sections;
}

// Reads the bundle twice: the same bytes give the same sections.
inline void fuzzModelBundle(const char* fileName, const uint8_t* data, size_t size)
{
    const std::string path = scratchDirectory() + fileName;
    writeFile(path, data, size);
    const ModelSections first = readModelBundle(path, size);
    const ModelSections second = readModelBundle(path, size);
    FUZZ_CHECK(first.loaded == second.loaded && first.mesh == second.mesh && first.skin == second.skin &&
               first.animation == second.animation && first.vertices == second.vertices &&
               first.bones == second.bones);
}

} // namespace lyra::fuzz
