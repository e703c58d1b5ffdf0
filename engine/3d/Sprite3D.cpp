/*
 * Turns a model file into something the renderer can draw and shares the costly parts between
 * sprites. Creation picks a loader by extension; the loader takes mesh and texture from the two
 * caches, or parses the file and fills them. Mesh, and skin where there is one, must be set before
 * the program state is built, because the shader choice and vertex layout are read from them. Each
 * draw then refills the sprite's one mesh command from that state and queues it. Program states
 * are shared per program and mesh, outside the sprites.
 */
#include "3d/Sprite3D.h"

#include "3d/Bundle3D.h"
#include "3d/Mesh.h"
#include "3d/MeshSkin.h"
#include "3d/ObjLoader.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "platform/FileUtils.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

namespace lyra {

namespace {

// Attribute names by MeshVertexAttrib::vertexAttrib; other slots are skipped.
const char* sprite3DAttributeName(int slot)
{
    // Other code here tests slots by bare number (2 for texture coordinates, 4 and 5 for
    // skinning), so a renumbering has to be made there too.
    switch (slot) {
    case 0:
        return GLProgram::ATTRIBUTE_NAME_POSITION;
    case 1:
        return GLProgram::ATTRIBUTE_NAME_COLOR;
    case 2:
        return GLProgram::ATTRIBUTE_NAME_TEX_COORD;
    case 3:
        return GLProgram::ATTRIBUTE_NAME_NORMAL;
    case 4:
        return GLProgram::ATTRIBUTE_NAME_BLEND_WEIGHT;
    case 5:
        return GLProgram::ATTRIBUTE_NAME_BLEND_INDEX;
    default:
        return nullptr;
    }
}

// Takes the last four characters, so "Hero.OBJ" gives ".obj". A shorter path gives an empty
// string, which matches none of the model formats.
std::string lowerExtension(const std::string& path)
{
    std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : std::string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// A bundle's mesh is drawn straight from its buffers: its layout must describe whole
// vertices and its indices must name vertices the array holds.
bool meshDataDrawable(const MeshData& meshdata)
{
    int vertexFloats = 0;
    for (const MeshVertexAttrib& attrib : meshdata.attributes) {
        // A GL vertex attribute has 1 to 4 components. The lower bound also keeps a zero or
        // negative size from distorting the sum used as divisor below.
        if (attrib.size < 1 || attrib.size > 4) {
            return false;
        }
        vertexFloats += attrib.size;
    }
    if (vertexFloats == 0) {
        return false;
    }
    // Whole vertices only, since the division drops a partial one at the end: 26 floats at 8 per
    // vertex make 3 vertices, so index 2 passes and index 3 is refused.
    const size_t vertexCount = meshdata.vertices.size() / static_cast<size_t>(vertexFloats);
    for (const unsigned short index : meshdata.indices) {
        if (index >= vertexCount) {
            return false;
        }
    }
    return true;
}

// The program's state for the sprites of one mesh. The vertex layout lives in the state:
// meshes of different layouts drawn by one program would overwrite each other's pointers in
// a state shared by all, while sprites of one mesh share theirs and still batch together.
GLProgramState* sprite3DProgramState(GLProgram* program, Mesh* mesh)
{
    // Kept for the whole run, like the meshes they describe.
    static auto* states = new std::map<std::pair<GLProgram*, Mesh*>, GLProgramState*>();
    if (!program) {
        return nullptr;
    }
    // A reference into the map, so the assignment below stores the new state. If creation gives
    // null, the entry stays null and the next call tries again.
    GLProgramState*& state = (*states)[std::make_pair(program, mesh)];
    if (!state) {
        state = GLProgramState::create(program);
        LY_SAFE_RETAIN(state);
    }
    return state;
}

} // namespace

Sprite3D* Sprite3D::create(const std::string& modelPath)
{
    if (modelPath.length() < 4) {
        LYASSERT(false, "improper name specified when creating Sprite3D");
        return nullptr;
    }
    auto* sprite = new Sprite3D();
    if (sprite->initWithFile(modelPath)) {
        sprite->autorelease();
        return sprite;
    }
    // Not yet autoreleased, so it is deleted directly; the destructor lets go of whatever the
    // loader had already taken.
    delete sprite;
    return nullptr;
}

Sprite3D* Sprite3D::create(const std::string& modelPath, const std::string& texturePath)
{
    Sprite3D* sprite = create(modelPath);
    if (sprite) {
        // Runs after the loader has cached the model's own texture, so this override stays with
        // this sprite and later sprites of the model still get the original.
        sprite->setTexture(texturePath);
    }
    return sprite;
}

Sprite3D::Sprite3D() : _blend(BlendFunc::ALPHA_NON_PREMULTIPLIED) {}

Sprite3D::~Sprite3D()
{
    LY_SAFE_RELEASE_NULL(_mesh);
    LY_SAFE_RELEASE_NULL(_skin);
    LY_SAFE_RELEASE_NULL(_texture);
}

bool Sprite3D::initWithFile(const std::string& path)
{
    // Lets a sprite be loaded a second time without leaking the first model. If the new load is
    // refused, the sprite is left without a mesh and draw does nothing.
    LY_SAFE_RELEASE_NULL(_mesh);
    LY_SAFE_RELEASE_NULL(_skin);
    LY_SAFE_RELEASE_NULL(_texture);
    const std::string ext = lowerExtension(path);
    if ((ext == ".obj" || ext == ".l3b" || ext == ".l3t") && FileUtils::getInstance()->noteIfMissing(path)) {
        return false;
    }
    if (ext == ".obj") {
        return loadFromObj(path);
    }
    if (ext == ".l3b" || ext == ".l3t") {
        return loadFromC3x(path);
    }
    return false;
}

bool Sprite3D::loadFromObj(const std::string& path)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    const std::string key = fullPath + "#";

    if (Mesh* cached = MeshCache::getInstance()->getMesh(key)) {
        _mesh = cached;
        _mesh->retain();
        setTexture(Sprite3DMaterialCache::getInstance()->getSprite3DMaterial(key));
        genGLProgramState();
        return true;
    }

    const size_t slash = fullPath.rfind('/');
    // Keeps the trailing slash, so "res/ship.obj" gives "res/". Both the material libraries and
    // the texture names are resolved against it.
    const std::string basePath = slash == std::string::npos ? std::string() : fullPath.substr(0, slash + 1);
    ObjLoader::shapes_t shapes;
    const std::string error = ObjLoader::LoadObj(shapes, fullPath.c_str(), basePath.c_str());
    if (!error.empty()) {
        return false;
    }

    std::vector<unsigned short> indices;
    std::vector<std::string> textureNames;
    // All shapes are joined into one index list, which works because their indices already refer
    // to one common vertex set. The mesh is drawn with a single texture, that of the first shape.
    for (const ObjLoader::shape_t& shape : shapes.shapes) {
        indices.insert(indices.end(), shape.indices.begin(), shape.indices.end());
        textureNames.push_back(basePath + shape.material.diffuseTexture);
    }
    Mesh* mesh = Mesh::create(shapes.positions, shapes.normals, shapes.texCoords, indices);
    if (!mesh) {
        return false;
    }
    _mesh = mesh;
    _mesh->retain();
    if (!textureNames.empty()) {
        setTexture(textureNames.front());
    }
    genGLProgramState();
    // Only a real texture is recorded: the material cache refuses a key it already has, so a
    // stored null would block a later one.
    if (_texture) {
        Sprite3DMaterialCache::getInstance()->addSprite3DMaterial(key, _texture);
    }
    MeshCache::getInstance()->addMesh(key, _mesh);
    return true;
}

bool Sprite3D::loadFromC3x(const std::string& path)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    const std::string key = fullPath + "#";

    if (Mesh* cached = MeshCache::getInstance()->getMesh(key)) {
        _mesh = cached;
        _mesh->retain();
        setTexture(Sprite3DMaterialCache::getInstance()->getSprite3DMaterial(key));
        _skin = MeshSkin::create(fullPath, "");
        LY_SAFE_RETAIN(_skin);
        genGLProgramState();
        return true;
    }

    Bundle3D* bundle = Bundle3D::getInstance();
    MeshData meshdata;
    // The order matters: the mesh is read from the bundle just loaded, and the layout check needs
    // the data that read fills in. Nothing has been stored in the sprite or the caches when this
    // fails.
    if (!bundle->load(fullPath) || !bundle->loadMeshData("", &meshdata) || !meshDataDrawable(meshdata)) {
        return false;
    }
    _mesh = Mesh::create(meshdata.vertices, meshdata.vertexFloatCount, meshdata.indices, meshdata.attributes);
    _mesh->retain();

    _skin = MeshSkin::create(fullPath, "");
    LY_SAFE_RETAIN(_skin);

    // The skin may have loaded another bundle through the cache's miss path; the material
    // comes from this one.
    MaterialData materialdata;
    const bool hasMaterial = bundle->load(fullPath) && bundle->loadMaterialData("", &materialdata);
    if (hasMaterial) {
        setTexture(materialdata.textureFile);
    }
    genGLProgramState();

    if (hasMaterial && !materialdata.textureFile.empty()) {
        if (Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(materialdata.textureFile)) {
            Sprite3DMaterialCache::getInstance()->addSprite3DMaterial(key, texture);
        }
    }
    MeshCache::getInstance()->addMesh(key, _mesh);
    return true;
}

GLProgram* Sprite3D::getDefaultGLProgram(bool textured)
{
    // Skinning needs the skin and both the blend weight (4) and blend index (5) attributes. It
    // counts only together with a texture; an untextured mesh gets the plain position program even
    // with a skin.
    const bool skinned = _skin && _mesh && _mesh->hasVertexAttrib(5) && _mesh->hasVertexAttrib(4);
    const char* name = GLProgram::SHADER_3D_POSITION;
    if (textured) {
        name = skinned ? GLProgram::SHADER_3D_SKINPOSITION_TEXTURE : GLProgram::SHADER_3D_POSITION_TEXTURE;
    }
    return GLProgramCache::getInstance()->getGLProgram(name);
}

void Sprite3D::genGLProgramState()
{
    if (!_mesh) {
        return;
    }
    // Whether the program is a textured one depends on the mesh having texture coordinates, not on
    // a texture being set.
    GLProgramState* programState = sprite3DProgramState(getDefaultGLProgram(_mesh->hasVertexAttrib(2)), _mesh);
    if (!programState) {
        return;
    }
    GLintptr offset = 0;
    const ssize_t count = _mesh->getMeshVertexAttribCount();
    for (ssize_t i = 0; i < count; ++i) {
        const MeshVertexAttrib& attrib = _mesh->getMeshVertexAttribute(static_cast<int>(i));
        if (const char* name = sprite3DAttributeName(attrib.vertexAttrib)) {
            programState->setVertexAttribOffset(name, attrib.size, attrib.type, GL_FALSE,
                                                _mesh->getVertexSizeInBytes(), offset);
        }
        // Advances for skipped slots as well, since their bytes are still in the buffer.
        // Attributes of 12, 12 and 8 bytes start at 0, 12 and 24.
        offset += attrib.attribSizeBytes;
    }
    // Must come before genMaterialID, which reads the state back from the node.
    setGLProgramState(programState);
    genMaterialID();
}

void Sprite3D::genMaterialID()
{
    _meshCommand.genMaterialID(_texture ? _texture->getName() : 0, getGLProgramState(), _mesh, _blend);
}

void Sprite3D::setTexture(const std::string& texFile)
{
    setTexture(Director::getInstance()->getTextureCache()->addImage(texFile));
}

void Sprite3D::setTexture(Texture2D* texture)
{
    if (texture == _texture) {
        return;
    }
    // The new texture is retained and stored before the old one is released, so the member never
    // names a texture already let go.
    LY_SAFE_RETAIN(texture);
    Texture2D* old = _texture;
    _texture = texture;
    LY_SAFE_RELEASE(old);
    // While a model is first loading there may be no state yet; genGLProgramState then makes the
    // ID at its end.
    if (getGLProgramState() && _mesh) {
        genMaterialID();
    }
}

void Sprite3D::setBlendFunc(const BlendFunc& blendFunc)
{
    if (_blend.src != blendFunc.src || _blend.dst != blendFunc.dst) {
        _blend = blendFunc;
    }
}

const BlendFunc& Sprite3D::getBlendFunc() const
{
    return _blend;
}

void Sprite3D::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    if (!_mesh || !getGLProgramState()) {
        return;
    }
    // Has to happen before the buffer handles are read for the command below, or it would carry
    // handles that are no longer current.
    if (!_mesh->buffersAreCurrent()) {
        _mesh->restore();
    }
    const Color3B& color = getDisplayedColor();
    // Scales 0 to 255 down to 0 to 1, with the opacity as alpha: 51 becomes 0.2.
    const Vec4 displayColor(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, getDisplayedOpacity() / 255.0f);

    _meshCommand.init(getGlobalZOrder(), _texture ? _texture->getName() : 0, getGLProgramState(), _blend,
                      _mesh->getVertexBuffer(), _mesh->getIndexBuffer(), _mesh->getPrimitiveType(),
                      _mesh->getIndexFormat(), static_cast<GLsizei>(_mesh->getIndexCount()), transform);
    _meshCommand.setCullFaceEnabled(true);
    _meshCommand.setDepthTestEnabled(true);
    if (_skin) {
        _meshCommand.setMatrixPaletteSize(static_cast<int>(_skin->getMatrixPaletteSize()));
        _meshCommand.setMatrixPalette(_skin->getMatrixPalette());
    } else {
        // A sprite switched from a skinned model keeps no pointer into the skin it let go.
        _meshCommand.setMatrixPaletteSize(0);
        _meshCommand.setMatrixPalette(nullptr);
    }
    _meshCommand.setDisplayColor(displayColor);
    Renderer* target = renderer ? renderer : Director::getInstance()->getRenderer();
    // Queues the address of the member, not of a local, so the command still exists after draw
    // returns. Each draw overwrites what the previous one put there.
    target->addCommand(&_meshCommand);
}

Sprite3DMaterialCache* Sprite3DMaterialCache::getInstance()
{
    static Sprite3DMaterialCache* instance = new Sprite3DMaterialCache();
    return instance;
}

bool Sprite3DMaterialCache::addSprite3DMaterial(const std::string& key, Texture2D* tex)
{
    // The first texture stored for a key wins, and a key stored with no texture counts as present
    // too.
    if (_materials.count(key)) {
        return false;
    }
    LY_SAFE_RETAIN(tex);
    _materials[key] = tex;
    return true;
}

Texture2D* Sprite3DMaterialCache::getSprite3DMaterial(const std::string& key) const
{
    const auto found = _materials.find(key);
    // Null means either an unknown key or one stored without a texture. The caller gets no
    // reference of its own; setTexture takes one.
    return found == _materials.end() ? nullptr : found->second;
}

} // namespace lyra
