// The loader of 3D model bundles: ".l3b" (binary, a table of typed sections) and ".l3t"
// (JSON) carry the same content: a mesh, a skin, a material and a skeletal animation.
//
// One bundle is loaded at a time and stays until the next load; asking for the loaded path
// again reads nothing. The load…Data calls fill records that belong to the caller. Bundles
// are untrusted: every count, seek and string of a binary bundle is checked against the
// bytes left, JSON keys are checked for presence and kind, and a bad file fails with
// nothing left loaded.
#pragma once

#include "3d/Bundle3DData.h"
#include "3d/BundleReader.h"
#include "base/Data.h"

#include <memory>
#include <string>

namespace lyra {

class Bundle3D
{
public:
    // Created on first use, never destroyed.
    static Bundle3D* getInstance();

    // GL type names ("GL_FLOAT" …); another name raises "Wrong GL type" and gives 0.
    static GLenum parseGLType(const std::string& str);
    // Attribute names ("VERTEX_ATTRIB_POSITION" …); another name gives -1.
    static int parseGLProgramAttribute(const std::string& str);

    // path is a full path. False for an ending other than ".l3t" or ".l3b" (any case) and
    // for a file that can't be read or parsed; nothing stays loaded then.
    bool load(const std::string& path);

    // The first section of the kind is read; the id is not used.
    bool loadMeshData(const std::string& id, MeshData* meshdata);
    bool loadSkinData(const std::string& id, SkinData* skindata);
    bool loadMaterialData(const std::string& id, MaterialData* materialdata);
    bool loadAnimationData(const std::string& id, Animation3DData* animationdata);

    void clear();

    const std::string& getModelRelativePath() const { return _modelRelativePath; }
    const std::string& getPath() const { return _path; }
    bool isBinary() const { return _isBinary; }

    struct SectionRef
    {
        std::string id;
        uint32_t type = 0;
        uint32_t offset = 0;
    };

    enum SectionType : uint32_t
    {
        BUNDLE_TYPE_ANIMATIONS = 3,
        BUNDLE_TYPE_MATERIAL = 16,
        BUNDLE_TYPE_MESH = 34,
        BUNDLE_TYPE_MESHSKIN = 36,
    };

    Bundle3D(const Bundle3D&) = delete;
    Bundle3D& operator=(const Bundle3D&) = delete;

protected:
    Bundle3D();
    ~Bundle3D();

    bool loadJson(const std::string& path);
    bool loadBinary(const std::string& path);

    bool loadMeshDataJson(MeshData* meshdata);
    bool loadSkinDataJson(SkinData* skindata);
    bool loadMaterialDataJson(MaterialData* materialdata);
    bool loadAnimationDataJson(Animation3DData* animationdata);

    bool loadMeshDataBinary(MeshData* meshdata);
    bool loadSkinDataBinary(SkinData* skindata);
    bool loadMaterialDataBinary(MaterialData* materialdata);
    bool loadAnimationDataBinary(Animation3DData* animationdata);

    // The directory of the model relative to the search path it lies under; the model's own
    // directory when it lies under none, so textures never take another model's directory.
    void getModelRelativePath(const std::string& path);
    SectionRef* seekToFirstType(uint32_t type);

    std::string _modelRelativePath;
    std::string _path;
    std::unique_ptr<char[]> _jsonBuffer;
    size_t _jsonLength = 0;
    struct JsonDocument;
    std::unique_ptr<JsonDocument> _document;
    Data _binaryData;
    BundleReader _binaryReader;
    uint32_t _referenceCount = 0;
    std::unique_ptr<SectionRef[]> _references;
    bool _isBinary = false;
};

} // namespace lyra
