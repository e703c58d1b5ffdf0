// Plain records that the 3D bundle reader fills and meshes, skins and animations are built
// from. They belong to whoever asked the reader to fill them.
//
// MeshVertexAttrib describes one attribute of an interleaved vertex; a mesh keeps them in
// the order they appear in a vertex. Its field names are also the keys of its script table.
#pragma once

#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec3.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lyra {

struct MeshVertexAttrib
{
    // Number of components (floats).
    GLint size = 0;
    // Component type; bundles always give GL_FLOAT.
    GLenum type = 0;
    // Attribute slot: 0 position, 1 colour, 2 texture coordinates, 3 normal, 4 blend
    // weights, 5 blend indices.
    int vertexAttrib = 0;
    // size × 4, whatever the type.
    int attribSizeBytes = 0;
};

struct MeshData
{
    std::vector<float> vertices;
    // The total number of floats, not the per-vertex size.
    int vertexFloatCount = 0;
    std::vector<unsigned short> indices;
    int indexCount = 0;
    std::vector<MeshVertexAttrib> attributes;
    int attributeCount = 0;

    void resetData()
    {
        vertices.clear();
        indices.clear();
        attributes.clear();
        vertexFloatCount = 0;
        indexCount = 0;
        attributeCount = 0;
    }
};

// Bone indices run over the skin bones first, then the node bones.
struct SkinData
{
    // Bones that deform vertices, in the order the vertices' blend indices use.
    std::vector<std::string> skinBones;
    // Bones of the hierarchy that deform nothing.
    std::vector<std::string> nodeBones;
    std::vector<Mat4> inverseBindPoses;
    // Rest transforms relative to the parent.
    std::vector<Mat4> skinBoneOrigins;
    std::vector<Mat4> nodeBoneOrigins;
    // Parent index to child indices, in file order.
    std::map<int, std::vector<int>> childrenOf;
    int rootIndex = -1;

    void resetData()
    {
        skinBones.clear();
        nodeBones.clear();
        inverseBindPoses.clear();
        skinBoneOrigins.clear();
        nodeBoneOrigins.clear();
        childrenOf.clear();
        rootIndex = -1;
    }

    void addSkinBoneNames(const std::string& name)
    {
        if (getSkinBoneNameIndex(name) < 0) {
            skinBones.push_back(name);
        }
    }

    void addNodeBoneNames(const std::string& name)
    {
        for (const std::string& known : nodeBones) {
            if (known == name) {
                return;
            }
        }
        nodeBones.push_back(name);
    }

    int getSkinBoneNameIndex(const std::string& name) const
    {
        for (size_t i = 0; i < skinBones.size(); ++i) {
            if (skinBones[i] == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    int getBoneNameIndex(const std::string& name) const
    {
        const int skinIndex = getSkinBoneNameIndex(name);
        if (skinIndex >= 0) {
            return skinIndex;
        }
        for (size_t i = 0; i < nodeBones.size(); ++i) {
            if (nodeBones[i] == name) {
                return static_cast<int>(skinBones.size() + i);
            }
        }
        return -1;
    }
};

struct MaterialData
{
    // Prefixed with the model's directory relative to its search path.
    std::string textureFile;
};

struct Animation3DData
{
    struct Vec3Key
    {
        // A fraction of the duration, 0 to 1.
        float time = 0;
        Vec3 value;
        Vec3Key() = default;
        Vec3Key(float t, const Vec3& v) : time(t), value(v) {}
    };

    struct QuatKey
    {
        float time = 0;
        Quaternion value;
        QuatKey() = default;
        QuatKey(float t, const Quaternion& q) : time(t), value(q) {}
    };

    float duration = 0;
    // Bone name to its keys, in ascending time.
    std::map<std::string, std::vector<Vec3Key>> translations;
    std::map<std::string, std::vector<QuatKey>> rotations;
    std::map<std::string, std::vector<Vec3Key>> scales;

    void resetData()
    {
        duration = 0;
        translations.clear();
        rotations.clear();
        scales.clear();
    }
};

} // namespace lyra
