// RapidJSON's assertion would abort the process on a value of the wrong kind; the reader
// checks every kind before it asks for a value, and the assertion only records misuse.
#include "base/Macros.h"
#ifndef RAPIDJSON_ASSERT
// Has to stand before the first RapidJSON header, which supplies its own definition only when the
// name is still undefined. With an empty expansion the library stops nothing, so the helpers below
// test kind and bounds before they access a value.
#define RAPIDJSON_ASSERT(x) ((void)0)
#endif
#include <rapidjson/document.h>

#include "3d/Bundle3D.h"

#include "platform/FileUtils.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace lyra {

// The strings of the parsed document point into _jsonBuffer, so the two are replaced and dropped
// together.
struct Bundle3D::JsonDocument
{
    rapidjson::Document document;
};

namespace {

using JsonValue = rapidjson::Value;

// Deeper hierarchies than this are refused rather than walked (no model has them, and the
// walk must not run out of stack on a crafted file).
constexpr int kMaxHierarchyDepth = 512;
// Components of one vertex attribute GL accepts.
constexpr uint32_t kMaxAttribComponents = 4;

// The closing zero is a byte of the file, which is why all four bytes are compared with memcmp and
// not as a C string.
const char kL3bMagic[4] = {'L', '3', 'B', 0};

// Takes null and gives null, so lookups can be chained and tested once at the end: without a
// "mesh" member, everything looked up below it is null too.
const JsonValue* jsonMember(const JsonValue* object, const char* key)
{
    if (!object || !object->IsObject()) {
        return nullptr;
    }
    const auto found = object->FindMember(key);
    return found == object->MemberEnd() ? nullptr : &found->value;
}

// Passes null on like jsonMember, and an index past the end counts as missing.
const JsonValue* jsonElement(const JsonValue* array, rapidjson::SizeType index)
{
    if (!array || !array->IsArray() || index >= array->Size()) {
        return nullptr;
    }
    return &(*array)[index];
}

bool jsonFloat(const JsonValue* value, float* out)
{
    // Whole numbers pass as well, so 1 and 1.0 both read as a float. A refused value leaves *out
    // as it was.
    if (!value || !value->IsNumber()) {
        return false;
    }
    *out = static_cast<float>(value->GetDouble());
    return true;
}

bool jsonInteger(const JsonValue* value, int64_t* out)
{
    // RapidJSON holds a number written as 24.0 as a double, so it is refused here; only integers
    // that fit 64 signed bits pass.
    if (!value || !value->IsInt64()) {
        return false;
    }
    *out = value->GetInt64();
    return true;
}

bool jsonString(const JsonValue* value, std::string* out)
{
    if (!value || !value->IsString()) {
        return false;
    }
    // The explicit length keeps zero characters inside the string, where a plain C string copy
    // would stop.
    out->assign(value->GetString(), value->GetStringLength());
    return true;
}

// At most 16 numbers written in order over an identity matrix.
bool jsonMatrix(const JsonValue* value, Mat4* out)
{
    if (!value || !value->IsArray()) {
        return false;
    }
    *out = Mat4::IDENTITY;
    const rapidjson::SizeType count = std::min<rapidjson::SizeType>(value->Size(), 16);
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        // With 12 numbers, elements 12 to 15 keep their identity values. An entry that is no
        // number fails with the matrix partly written, so callers drop it.
        if (!jsonFloat(&(*value)[i], &out->m[i])) {
            return false;
        }
    }
    return true;
}

// `count` numbers of an array into out; false when the array is shorter or holds another kind.
bool jsonFloats(const JsonValue* value, float* out, rapidjson::SizeType count)
{
    // A short array is refused here, whereas jsonMatrix fills up from the identity; numbers beyond
    // count are ignored.
    if (!value || !value->IsArray() || value->Size() < count) {
        return false;
    }
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        if (!jsonFloat(&(*value)[i], &out[i])) {
            return false;
        }
    }
    return true;
}

// The origin of a node bone goes to its own slot, so the origins stay in step with the names
// even when a name is met again or first met as a parent.
void setNodeBoneOrigin(SkinData* skindata, int boneIndex, const Mat4& origin)
{
    // Bone indices number the skin bones first and the node bones after them: with 3 skin bones,
    // index 4 is node bone 1. An index that belongs to a skin bone wraps to a huge value, which
    // the bound check below drops.
    const size_t nodeIndex = static_cast<size_t>(boneIndex) - skindata->skinBones.size();
    // Only grows, so origins already stored stay, and the slots of names added since then start as
    // the identity.
    if (skindata->nodeBoneOrigins.size() < skindata->nodeBones.size()) {
        skindata->nodeBoneOrigins.resize(skindata->nodeBones.size(), Mat4::IDENTITY);
    }
    if (nodeIndex < skindata->nodeBoneOrigins.size()) {
        skindata->nodeBoneOrigins[nodeIndex] = origin;
    }
}

// A skin or node bone's index for the name, adding an unknown name as a node bone with an
// identity origin.
int boneIndexAddingNode(SkinData* skindata, const std::string& name)
{
    int index = skindata->getBoneNameIndex(name);
    if (index < 0) {
        // The name has to be added before the second lookup can yield an index. The identity is a
        // placeholder: when the bone's own entry is read later, its transform goes into the same
        // slot.
        skindata->addNodeBoneNames(name);
        index = skindata->getBoneNameIndex(name);
        setNodeBoneOrigin(skindata, index, Mat4::IDENTITY);
    }
    return index;
}

// A string whose count can be read and whose bytes are all there (an empty one included).
bool readCheckedString(BundleReader& reader, std::string* out)
{
    uint32_t length = 0;
    // The length is compared with the bytes left before the resize, so a wrong length can't cause
    // a huge allocation. The separate result tells an empty string from a failed read.
    if (!reader.read(&length) || static_cast<ssize_t>(length) > reader.remaining()) {
        return false;
    }
    out->clear();
    if (length > 0) {
        out->resize(length);
        reader.read(&(*out)[0], 1, length);
    }
    return true;
}

// Walks one node of the JSON hierarchy and its children, depth first.
bool readJsonChildMap(SkinData* skindata, const JsonValue* node, int depth)
{
    // The root comes in with depth 0, so 513 levels pass and the next one is refused.
    if (depth > kMaxHierarchyDepth) {
        return false;
    }
    Mat4 transform;
    std::string id;
    // The matrix is looked up under the key exactly as spelled here. Both members are required:
    // one node lacking either fails the whole skin.
    if (!jsonMatrix(jsonMember(node, "tansform"), &transform) || !jsonString(jsonMember(node, "id"), &id)) {
        return false;
    }
    // A skin bone keeps the index it got from the bone list and only receives its origin; any
    // other id is handled as a node bone.
    int index = skindata->getSkinBoneNameIndex(id);
    if (index >= 0) {
        skindata->skinBoneOrigins[static_cast<size_t>(index)] = transform;
    } else {
        skindata->addNodeBoneNames(id);
        index = skindata->getBoneNameIndex(id);
        setNodeBoneOrigin(skindata, index, transform);
    }
    // Set by the first node walked, before its children, so the outermost node becomes the root.
    // This needs rootIndex to be -1 when the walk starts.
    if (skindata->rootIndex == -1) {
        skindata->rootIndex = index;
    }
    // A missing member marks a leaf; a member of another kind is an error.
    const JsonValue* children = jsonMember(node, "children");
    if (!children) {
        return true;
    }
    if (!children->IsArray()) {
        return false;
    }
    for (rapidjson::SizeType i = 0; i < children->Size(); ++i) {
        const JsonValue* child = &(*children)[i];
        std::string childId;
        if (!jsonString(jsonMember(child, "id"), &childId)) {
            return false;
        }
        // The child is registered before its own walk, since the parent's list needs its index.
        // The recursion then replaces the identity origin of a new node bone with the real
        // transform.
        const int childIndex = boneIndexAddingNode(skindata, childId);
        skindata->childrenOf[index].push_back(childIndex);
        if (!readJsonChildMap(skindata, child, depth + 1)) {
            return false;
        }
    }
    return true;
}

} // namespace

// One shared object holds one bundle at a time. Loading another path replaces what the section
// readers work on, so the reads that belong to a load must come before the next load.
Bundle3D* Bundle3D::getInstance()
{
    static Bundle3D* instance = new Bundle3D();
    return instance;
}

Bundle3D::Bundle3D() = default;

Bundle3D::~Bundle3D()
{
    clear();
}

// An unknown name raises the assertion and, if execution goes on, yields 0, which is none of the
// table's types.
GLenum Bundle3D::parseGLType(const std::string& str)
{
    static const struct
    {
        const char* name;
        GLenum type;
    } kTypes[] = {
        {"GL_BYTE", GL_BYTE},   {"GL_UNSIGNED_BYTE", GL_UNSIGNED_BYTE}, {"GL_SHORT", GL_SHORT},
        {"GL_UNSIGNED_SHORT", GL_UNSIGNED_SHORT}, {"GL_INT", GL_INT}, {"GL_UNSIGNED_INT", GL_UNSIGNED_INT},
        {"GL_FLOAT", GL_FLOAT},
    };
    for (const auto& entry : kTypes) {
        if (str == entry.name) {
            return entry.type;
        }
    }
    LYASSERT(false, "Wrong GL type");
    return 0;
}

// The position in the table is the result, so "VERTEX_ATTRIB_NORMAL" gives 3 and reordering the
// names changes what is returned. The loop bound 6 is the table's length and has to follow it. An
// unknown name gives -1.
int Bundle3D::parseGLProgramAttribute(const std::string& str)
{
    static const char* const kNames[] = {
        "VERTEX_ATTRIB_POSITION",     "VERTEX_ATTRIB_COLOR",        "VERTEX_ATTRIB_TEX_COORD",
        "VERTEX_ATTRIB_NORMAL",       "VERTEX_ATTRIB_BLEND_WEIGHT", "VERTEX_ATTRIB_BLEND_INDEX",
    };
    for (int i = 0; i < 6; ++i) {
        if (str == kNames[i]) {
            return i;
        }
    }
    return -1;
}

void Bundle3D::getModelRelativePath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (const std::string& searchPath : FileUtils::getInstance()->getSearchPaths()) {
        // With the search path "res/" and the model "res/models/a.l3t", the directory is
        // "res/models/" and "models/" is kept. The first search path that matches decides.
        if (directory.find(searchPath) != std::string::npos) {
            _modelRelativePath = directory.substr(std::min(searchPath.size(), directory.size()));
            return;
        }
    }
    _modelRelativePath = directory;
}

// Drops the contents of either format but not _path, which load looks after. It also puts
// _isBinary back to false, so loadBinary has to set it again after this call.
void Bundle3D::clear()
{
    _jsonBuffer.reset();
    _jsonLength = 0;
    _document.reset();
    _binaryData.clear();
    _binaryReader.init(nullptr, 0);
    _references.reset();
    _referenceCount = 0;
    _isBinary = false;
}

bool Bundle3D::load(const std::string& path)
{
    // The open bundle is kept as it is, so a file changed on disk since then is not read again.
    // The position left in the binary reader does not matter, because seekToFirstType moves it for
    // each section.
    if (!path.empty() && path == _path) {
        return true;
    }
    // Needed later, when the material readers put this directory before the texture name.
    getModelRelativePath(path);
    bool loaded = false;
    // The length check keeps size() - 4 from wrapping. The ending is compared in lower case, so
    // "a.L3T" is read as JSON; any ending but the two below fails.
    if (path.size() >= 4) {
        std::string ext = path.substr(path.size() - 4);
        // tolower is defined only for EOF and values of unsigned char, so the lambda's parameter
        // converts each character first.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".l3t") {
            _isBinary = false;
            loaded = loadJson(path);
        } else if (ext == ".l3b") {
            _isBinary = true;
            loaded = loadBinary(path);
        }
    }
    if (loaded) {
        _path = path;
    } else {
        // A failure also loses the bundle that was open before. With _path empty, a second try
        // with either path reads the file anew and does not take the shortcut above.
        clear();
        _path.clear();
    }
    return loaded;
}

bool Bundle3D::loadJson(const std::string& path)
{
    clear();
    const Data data = FileUtils::getInstance()->getDataFromFile(path, false, kFileSizeHint);
    if (data.isNull()) {
        return false;
    }
    _jsonLength = static_cast<size_t>(data.getSize());
    // One byte more for the terminator: in-situ parsing needs zero-ended text it may write to, and
    // it leaves the document's strings inside this buffer, which therefore stays until clear.
    _jsonBuffer.reset(new char[_jsonLength + 1]);
    std::memcpy(_jsonBuffer.get(), data.getBytes(), _jsonLength);
    _jsonBuffer[_jsonLength] = '\0';
    _document.reset(new JsonDocument());
    // Iterative parsing: the same documents as the default, without recursion a crafted
    // nesting could exhaust the stack with.
    _document->document.ParseInsitu<rapidjson::kParseIterativeFlag>(_jsonBuffer.get());
    if (_document->document.HasParseError()) {
        clear();
        return false;
    }
    _isBinary = false;
    return true;
}

bool Bundle3D::loadBinary(const std::string& path)
{
    clear();
    _binaryData = FileUtils::getInstance()->getDataFromFile(path, false, kFileSizeHint);
    if (_binaryData.isNull()) {
        clear();
        return false;
    }
    // The reader is given the bytes of _binaryData, so that member has to stay in place for as
    // long as sections are read.
    _binaryReader.init(reinterpret_cast<const char*>(_binaryData.getBytes()), _binaryData.getSize());

    char magic[4] = {};
    // Both the count and the position are checked: the magic ends at byte 4 and the two version
    // bytes below end at byte 6.
    if (_binaryReader.read(magic, 1, 4) != 4 || _binaryReader.tell() != 4 || std::memcmp(magic, kL3bMagic, 4) != 0) {
        clear();
        return false;
    }
    // The first byte must be 0 and the second 1 or 2; other versions are refused before their
    // layout is interpreted.
    unsigned char version[2] = {};
    if (_binaryReader.read(version, 1, 2) != 2 || _binaryReader.tell() != 6 || version[0] != 0 ||
        (version[1] != 1 && version[1] != 2)) {
        clear();
        return false;
    }
    // With 130 bytes left after the count, 10 references are accepted and 11 refused.
    uint32_t count = 0;
    // Each reference takes at least 13 bytes (an id of one byte, its count, type, offset):
    // a count the file can't hold is refused before anything is allocated.
    if (!_binaryReader.read(&count) || count > static_cast<uint64_t>(_binaryReader.remaining()) / 13) {
        clear();
        return false;
    }
    _referenceCount = count;
    _references.reset(new SectionRef[count]);
    for (uint32_t i = 0; i < count; ++i) {
        SectionRef& ref = _references[i];
        ref.id = _binaryReader.readString();
        // An empty id also stands for a failed read, so a reference must have an id, although
        // seekToFirstType goes by type alone.
        if (ref.id.empty() || !_binaryReader.read(&ref.type) || !_binaryReader.read(&ref.offset)) {
            clear();
            return false;
        }
    }
    // clear() reset this above. It is set again once the reference table is complete, and the
    // public section loaders choose their reader by it.
    _isBinary = true;
    return true;
}

// Puts the reader at the first section of the type; the binary readers call it before they read
// anything. A failed seek ends the search with null, and later sections of the same type are not
// tried.
Bundle3D::SectionRef* Bundle3D::seekToFirstType(uint32_t type)
{
    for (uint32_t i = 0; i < _referenceCount; ++i) {
        SectionRef* ref = &_references[i];
        if (ref->type == type) {
            if (!_binaryReader.seek(static_cast<long>(ref->offset), 0)) {
                return nullptr;
            }
            return ref;
        }
    }
    return nullptr;
}

// The id plays no part: the first mesh is read. The null check here covers both format readers,
// which use the pointer without a test of their own. The three loaders after this one follow the
// same pattern.
bool Bundle3D::loadMeshData(const std::string& /*id*/, MeshData* meshdata)
{
    if (!meshdata) {
        return false;
    }
    return _isBinary ? loadMeshDataBinary(meshdata) : loadMeshDataJson(meshdata);
}

bool Bundle3D::loadSkinData(const std::string& /*id*/, SkinData* skindata)
{
    if (!skindata) {
        return false;
    }
    return _isBinary ? loadSkinDataBinary(skindata) : loadSkinDataJson(skindata);
}

bool Bundle3D::loadMaterialData(const std::string& /*id*/, MaterialData* materialdata)
{
    if (!materialdata) {
        return false;
    }
    return _isBinary ? loadMaterialDataBinary(materialdata) : loadMaterialDataJson(materialdata);
}

bool Bundle3D::loadAnimationData(const std::string& /*id*/, Animation3DData* animationdata)
{
    if (!animationdata) {
        return false;
    }
    return _isBinary ? loadAnimationDataBinary(animationdata) : loadAnimationDataJson(animationdata);
}

bool Bundle3D::loadMeshDataJson(MeshData* meshdata)
{
    // Runs before the document is looked at, so a failed call does not leave the mesh with its
    // earlier contents.
    meshdata->resetData();
    if (!_document) {
        return false;
    }
    const JsonValue* mesh = jsonElement(jsonMember(&_document->document, "mesh"), 0);
    const JsonValue* attributes = jsonMember(mesh, "attributes");
    const JsonValue* body = jsonElement(jsonMember(mesh, "body"), 0);
    const JsonValue* vertices = jsonMember(body, "vertices");
    const JsonValue* indices = jsonMember(body, "indices");
    int64_t vertexSize = 0;
    int64_t indexNum = 0;
    // Because the lookups pass null on, this one test also covers a missing mesh or body.
    if (!attributes || !attributes->IsArray() || !vertices || !vertices->IsArray() || !indices ||
        !indices->IsArray() || !jsonInteger(jsonMember(body, "vertexsize"), &vertexSize) ||
        !jsonInteger(jsonMember(body, "indexnum"), &indexNum)) {
        return false;
    }
    // Declared sizes are taken as they are, but never beyond what a file of this length
    // could describe, so a wrong size can't make a huge allocation.
    if (vertexSize < 0 || indexNum < 0 || static_cast<uint64_t>(vertexSize) > _jsonLength ||
        static_cast<uint64_t>(indexNum) > _jsonLength) {
        return false;
    }
    // "vertexsize" counts floats, not vertices. If it is 24 and the array has 20 entries, 24
    // floats are allocated and the last 4 keep the value resize gave them; of 30 entries the last
    // 6 are ignored.
    meshdata->vertexFloatCount = static_cast<int>(vertexSize);
    meshdata->vertices.resize(static_cast<size_t>(vertexSize));
    // Entries beyond the declared size are not written.
    const rapidjson::SizeType vertexEntries =
        std::min<rapidjson::SizeType>(vertices->Size(), static_cast<rapidjson::SizeType>(vertexSize));
    for (rapidjson::SizeType i = 0; i < vertexEntries; ++i) {
        if (!jsonFloat(&(*vertices)[i], &meshdata->vertices[i])) {
            meshdata->resetData();
            return false;
        }
    }
    meshdata->indexCount = static_cast<int>(indexNum);
    meshdata->indices.resize(static_cast<size_t>(indexNum));
    const rapidjson::SizeType indexEntries =
        std::min<rapidjson::SizeType>(indices->Size(), static_cast<rapidjson::SizeType>(indexNum));
    for (rapidjson::SizeType i = 0; i < indexEntries; ++i) {
        int64_t index = 0;
        // Indices are stored as unsigned short, so 65535 passes and 65536 fails the load instead
        // of wrapping to 0.
        if (!jsonInteger(&(*indices)[i], &index) || index < 0 || index > 0xffff) {
            meshdata->resetData();
            return false;
        }
        meshdata->indices[i] = static_cast<unsigned short>(index);
    }
    for (rapidjson::SizeType i = 0; i < attributes->Size(); ++i) {
        const JsonValue* attribute = &(*attributes)[i];
        int64_t size = 0;
        std::string type;
        std::string name;
        if (!jsonInteger(jsonMember(attribute, "size"), &size) || size < 1 || size > kMaxAttribComponents ||
            !jsonString(jsonMember(attribute, "type"), &type) ||
            !jsonString(jsonMember(attribute, "attribute"), &name)) {
            meshdata->resetData();
            return false;
        }
        MeshVertexAttrib attrib;
        attrib.size = static_cast<GLint>(size);
        attrib.attribSizeBytes = attrib.size * 4;
        attrib.type = parseGLType(type);
        // An unknown attribute name does not fail the load; it is stored as -1.
        attrib.vertexAttrib = parseGLProgramAttribute(name);
        meshdata->attributes.push_back(attrib);
    }
    meshdata->attributeCount = static_cast<int>(meshdata->attributes.size());
    return true;
}

bool Bundle3D::loadSkinDataJson(SkinData* skindata)
{
    if (!_document) {
        return false;
    }
    // Element 0 of "skin" holds the bones and element 1 the root of the hierarchy. The skin bones
    // are all added first because node bone indices start after the last of them; a skin bone
    // added later would shift those indices.
    const JsonValue* skin = jsonMember(&_document->document, "skin");
    const JsonValue* bones = jsonMember(jsonElement(skin, 0), "bones");
    if (!bones) {
        return false;
    }
    // Comes after the lookup, so a bundle without bones leaves the caller's data untouched.
    skindata->resetData();
    if (!bones->IsArray()) {
        return false;
    }
    for (rapidjson::SizeType i = 0; i < bones->Size(); ++i) {
        const JsonValue* bone = &(*bones)[i];
        std::string name;
        Mat4 bindShape;
        if (!jsonString(jsonMember(bone, "node"), &name) || !jsonMatrix(jsonMember(bone, "bindshape"), &bindShape)) {
            skindata->resetData();
            return false;
        }
        // A repeated name is not added again, and neither is its bind shape: the poses stay
        // in step with the names (the first one of a name stands).
        if (skindata->getSkinBoneNameIndex(name) < 0) {
            skindata->addSkinBoneNames(name);
            skindata->inverseBindPoses.push_back(bindShape);
        }
    }
    // Sized before the walk, since readJsonChildMap writes skin bone origins by index without
    // growing the vector.
    skindata->skinBoneOrigins.resize(skindata->skinBones.size(), Mat4::IDENTITY);
    const JsonValue* root = jsonElement(skin, 1);
    if (!root || !readJsonChildMap(skindata, root, 0)) {
        skindata->resetData();
        return false;
    }
    return true;
}

bool Bundle3D::loadMaterialDataJson(MaterialData* materialdata)
{
    if (!_document) {
        return false;
    }
    const JsonValue* material = jsonMember(&_document->document, "material");
    if (!material) {
        return false;
    }
    // Only the first base of the first material counts. A missing link anywhere in the chain ends
    // as null here and fails below, with materialdata unchanged.
    const JsonValue* base = jsonElement(jsonMember(jsonElement(material, 0), "base"), 0);
    std::string filename;
    if (!jsonString(jsonMember(base, "filename"), &filename)) {
        return false;
    }
    // For a model directory "models/", the name "a.png" becomes "models/a.png".
    materialdata->textureFile = _modelRelativePath + filename;
    return true;
}

bool Bundle3D::loadAnimationDataJson(Animation3DData* animationdata)
{
    if (!_document) {
        return false;
    }
    const JsonValue* animations = jsonMember(&_document->document, "animation");
    const JsonValue* animation = jsonElement(animations, 0);
    if (!animation) {
        return false;
    }
    animationdata->translations.clear();
    animationdata->rotations.clear();
    animationdata->scales.clear();
    float duration = 0;
    const JsonValue* bones = jsonMember(animation, "bones");
    if (!jsonFloat(jsonMember(animation, "length"), &duration) || !bones || !bones->IsArray()) {
        return false;
    }
    animationdata->duration = duration;
    for (rapidjson::SizeType i = 0; i < bones->Size(); ++i) {
        const JsonValue* bone = &(*bones)[i];
        std::string boneName;
        if (!jsonString(jsonMember(bone, "boneId"), &boneName)) {
            animationdata->resetData();
            return false;
        }
        const JsonValue* keyframes = jsonMember(bone, "keyframes");
        // Such a bone is left out of the three maps, so it gets no Curve later unless another
        // entry names it.
        if (!keyframes) {
            continue;
        }
        if (!keyframes->IsArray()) {
            animationdata->resetData();
            return false;
        }
        for (rapidjson::SizeType k = 0; k < keyframes->Size(); ++k) {
            const JsonValue* key = &(*keyframes)[k];
            float keytime = 0;
            if (!jsonFloat(jsonMember(key, "keytime"), &keytime)) {
                animationdata->resetData();
                return false;
            }
            float values[4];
            // Each channel of a key is optional, so the three lists of a bone may differ in
            // length. Keys are appended in file order, and the search by time in AnimationCurve
            // relies on that order being ascending.
            if (const JsonValue* translation = jsonMember(key, "translation")) {
                if (!jsonFloats(translation, values, 3)) {
                    animationdata->resetData();
                    return false;
                }
                animationdata->translations[boneName].emplace_back(keytime, Vec3(values[0], values[1], values[2]));
            }
            if (const JsonValue* rotation = jsonMember(key, "rotation")) {
                if (!jsonFloats(rotation, values, 4)) {
                    animationdata->resetData();
                    return false;
                }
                animationdata->rotations[boneName].emplace_back(
                    keytime, Quaternion(values[0], values[1], values[2], values[3]));
            }
            if (const JsonValue* scale = jsonMember(key, "scale")) {
                if (!jsonFloats(scale, values, 3)) {
                    animationdata->resetData();
                    return false;
                }
                animationdata->scales[boneName].emplace_back(keytime, Vec3(values[0], values[1], values[2]));
            }
        }
    }
    return true;
}

bool Bundle3D::loadMeshDataBinary(MeshData* meshdata)
{
    if (!seekToFirstType(BUNDLE_TYPE_MESH)) {
        return false;
    }
    meshdata->resetData();
    uint32_t attribCount = 0;
    // An attribute takes 8 bytes, a slot and a size, so 80 bytes left allow 10. The signed
    // comparison refuses 0 as well as counts above the int32_t range. Nothing has been filled in
    // yet, so no reset is needed.
    if (!_binaryReader.read(&attribCount) || static_cast<int32_t>(attribCount) < 1 ||
        attribCount > static_cast<uint64_t>(_binaryReader.remaining()) / 8) {
        return false;
    }
    meshdata->attributes.resize(attribCount);
    for (uint32_t i = 0; i < attribCount; ++i) {
        uint32_t slot = 0;
        uint32_t size = 0;
        if (!_binaryReader.read(&slot) || !_binaryReader.read(&size) || size < 1 || size > kMaxAttribComponents) {
            meshdata->resetData();
            return false;
        }
        MeshVertexAttrib& attrib = meshdata->attributes[i];
        attrib.vertexAttrib = static_cast<int>(slot);
        attrib.size = static_cast<GLint>(size);
        // The section stores no type for an attribute; its vertex data is read below as 4-byte
        // floats.
        attrib.type = GL_FLOAT;
        attrib.attribSizeBytes = attrib.size * 4;
    }
    meshdata->attributeCount = static_cast<int>(attribCount);

    uint32_t vertexCount = 0;
    // Counts floats, as in the JSON format: 400 bytes left allow 100 of them. A mesh without
    // vertices is refused.
    if (!_binaryReader.read(&vertexCount) || vertexCount == 0 ||
        vertexCount > static_cast<uint64_t>(_binaryReader.remaining()) / 4) {
        meshdata->resetData();
        return false;
    }
    meshdata->vertexFloatCount = static_cast<int>(vertexCount);
    meshdata->vertices.resize(vertexCount);
    if (_binaryReader.read(meshdata->vertices.data(), 4, vertexCount) != static_cast<ssize_t>(vertexCount)) {
        meshdata->resetData();
        return false;
    }

    uint32_t indexCount = 0;
    if (!_binaryReader.read(&indexCount) || indexCount > static_cast<uint64_t>(_binaryReader.remaining()) / 2) {
        meshdata->resetData();
        return false;
    }
    meshdata->indexCount = static_cast<int>(indexCount);
    meshdata->indices.resize(indexCount);
    // An index list may be empty, unlike the vertices. The read is then skipped, because data() of
    // an empty vector may be null.
    if (indexCount > 0 &&
        _binaryReader.read(meshdata->indices.data(), 2, indexCount) != static_cast<ssize_t>(indexCount)) {
        meshdata->resetData();
        return false;
    }
    return true;
}

bool Bundle3D::loadSkinDataBinary(SkinData* skindata)
{
    if (!seekToFirstType(BUNDLE_TYPE_MESHSKIN)) {
        return false;
    }
    skindata->resetData();
    // This string and the matrix after it are read only to bring the reader to the bone count;
    // neither is stored.
    std::string skipped;
    float bindShape[16];
    uint32_t boneCount = 0;
    // Each skin bone takes at least its name count and 16 floats.
    if (!readCheckedString(_binaryReader, &skipped) || !_binaryReader.readMatrix(bindShape) ||
        !_binaryReader.read(&boneCount) || boneCount > static_cast<uint64_t>(_binaryReader.remaining()) / 68) {
        return false;
    }
    for (uint32_t i = 0; i < boneCount; ++i) {
        std::string name;
        Mat4 inverseBindPose;
        if (!readCheckedString(_binaryReader, &name) || !_binaryReader.readMatrix(inverseBindPose.m)) {
            skindata->resetData();
            return false;
        }
        // Name and pose are added as a pair, so one index addresses both.
        skindata->skinBones.push_back(name);
        skindata->inverseBindPoses.push_back(inverseBindPose);
    }
    // The root and the links below write these origins by index, so the slots must exist before
    // either is read.
    skindata->skinBoneOrigins.resize(skindata->skinBones.size(), Mat4::IDENTITY);

    std::string rootName;
    Mat4 rootTransform;
    if (!readCheckedString(_binaryReader, &rootName) || !_binaryReader.readMatrix(rootTransform.m)) {
        skindata->resetData();
        return false;
    }
    int rootIndex = skindata->getSkinBoneNameIndex(rootName);
    if (rootIndex >= 0) {
        skindata->skinBoneOrigins[static_cast<size_t>(rootIndex)] = rootTransform;
    } else {
        skindata->addNodeBoneNames(rootName);
        rootIndex = skindata->getBoneNameIndex(rootName);
        setNodeBoneOrigin(skindata, rootIndex, rootTransform);
    }
    // The file names the root itself, ahead of the links, whereas the JSON walk takes the first
    // node it meets.
    skindata->rootIndex = rootIndex;

    // The 72 below is 4 + 4 + 64, so 720 bytes left allow 10 links.
    uint32_t linkCount = 0;
    // Each link takes at least two name counts and 16 floats.
    if (!_binaryReader.read(&linkCount) || linkCount > static_cast<uint64_t>(_binaryReader.remaining()) / 72) {
        skindata->resetData();
        return false;
    }
    for (uint32_t i = 0; i < linkCount; ++i) {
        std::string boneName;
        std::string parentName;
        Mat4 transform;
        if (!readCheckedString(_binaryReader, &boneName) || !readCheckedString(_binaryReader, &parentName) ||
            !_binaryReader.readMatrix(transform.m)) {
            skindata->resetData();
            return false;
        }
        int index = skindata->getSkinBoneNameIndex(boneName);
        if (index >= 0) {
            skindata->skinBoneOrigins[static_cast<size_t>(index)] = transform;
        } else {
            skindata->addNodeBoneNames(boneName);
            index = skindata->getBoneNameIndex(boneName);
            setNodeBoneOrigin(skindata, index, transform);
        }
        // A parent may be named before its own link is read; it then waits with an identity
        // origin. With 2 skin bones and no node bones yet, a link between two new names gives the
        // bone index 2 and its parent 3, and childrenOf[3] receives 2.
        const int parentIndex = boneIndexAddingNode(skindata, parentName);
        skindata->childrenOf[parentIndex].push_back(index);
    }
    return true;
}

bool Bundle3D::loadMaterialDataBinary(MaterialData* materialdata)
{
    if (!seekToFirstType(BUNDLE_TYPE_MATERIAL)) {
        return false;
    }
    // An empty name counts as a failure, and materialdata then stays as it was.
    const std::string textureName = _binaryReader.readString();
    if (textureName.empty()) {
        return false;
    }
    materialdata->textureFile = _modelRelativePath + textureName;
    return true;
}

bool Bundle3D::loadAnimationDataBinary(Animation3DData* animationdata)
{
    if (!seekToFirstType(BUNDLE_TYPE_ANIMATIONS)) {
        return false;
    }
    animationdata->translations.clear();
    animationdata->rotations.clear();
    animationdata->scales.clear();
    std::string skipped;
    float duration = 0;
    uint32_t boneCount = 0;
    // The smallest bone entry takes 8 bytes, the length of its name and its key count, which
    // bounds the bone count before the loop starts.
    if (!readCheckedString(_binaryReader, &skipped) || !_binaryReader.read(&duration) ||
        !_binaryReader.read(&boneCount) || boneCount > static_cast<uint64_t>(_binaryReader.remaining()) / 8) {
        return false;
    }
    animationdata->duration = duration;
    // A key is a time, 4 floats of rotation, 3 of scale and 3 of translation, 44 bytes in all, so
    // 100 bytes left allow 2 keys.
    constexpr uint32_t kKeyBytes = 11 * 4;
    for (uint32_t i = 0; i < boneCount; ++i) {
        std::string boneName;
        uint32_t keyCount = 0;
        if (!readCheckedString(_binaryReader, &boneName) || !_binaryReader.read(&keyCount) ||
            keyCount > static_cast<uint64_t>(_binaryReader.remaining()) / kKeyBytes) {
            animationdata->resetData();
            return false;
        }
        // The three entries are made even when the bone has no keys. Animation3D::init then
        // creates a Curve for it with no channel set.
        auto& rotations = animationdata->rotations[boneName];
        auto& scales = animationdata->scales[boneName];
        auto& translations = animationdata->translations[boneName];
        for (uint32_t k = 0; k < keyCount; ++k) {
            float key[11];
            if (_binaryReader.read(key, 4, 11) != 11) {
                animationdata->resetData();
                return false;
            }
            // Each key feeds all three channels with the same time, so the lists of a bone stay
            // equal in length here, unlike in the JSON format.
            rotations.emplace_back(key[0], Quaternion(key[1], key[2], key[3], key[4]));
            scales.emplace_back(key[0], Vec3(key[5], key[6], key[7]));
            translations.emplace_back(key[0], Vec3(key[8], key[9], key[10]));
        }
    }
    return true;
}

} // namespace lyra
