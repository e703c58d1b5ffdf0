// The scene-graph node that shows a 3D model from a ".obj", ".l3b" or ".l3t" file: one
// shared mesh, an optional texture and an optional skin, drawn by one of the renderer's
// three 3D programs through one mesh command a frame, depth-tested and back-face culled.
//
// Meshes and textures are shared between sprites of one model through MeshCache and
// Sprite3DMaterialCache (keyed by the model's full path + "#"); every sprite builds its own
// bones. Creation fails (null) for another extension, a name of fewer than 4 characters, a
// file that can't be read or parsed, or a model that makes no valid mesh.
#pragma once

#include "2d/BlendProtocol.h"
#include "2d/Node.h"
#include "renderer/MeshCommand.h"

#include <string>
#include <unordered_map>

namespace lyra {

class GLProgram;
class Mesh;
class MeshSkin;
class Texture2D;

class Sprite3D : public Node, public BlendProtocol
{
public:
    // Autoreleased; null when the model can't be loaded.
    static Sprite3D* create(const std::string& modelPath);
    // The same, then setTexture(texturePath) on success.
    static Sprite3D* create(const std::string& modelPath, const std::string& texturePath);

    // The texture cache's texture for the file, which may be none.
    void setTexture(const std::string& texFile);
    void setTexture(Texture2D* texture);
    Texture2D* getTexture() const { return _texture; }

    Mesh* getMesh() const { return _mesh; }
    MeshSkin* getSkin() const { return _skin; }
    const MeshCommand& getMeshCommand() const { return _meshCommand; }

    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // "Shader3DSkinPositionTexture" when textured and skinned, "Shader3DPositionTexture"
    // when textured, else "Shader3DPosition".
    virtual GLProgram* getDefaultGLProgram(bool textured = true);

    bool initWithFile(const std::string& path);
    bool loadFromObj(const std::string& path);
    bool loadFromC3x(const std::string& path);

protected:
    Sprite3D();
    ~Sprite3D() override;
    void genGLProgramState();
    void genMaterialID();

    Mesh* _mesh = nullptr;
    MeshSkin* _skin = nullptr;
    MeshCommand _meshCommand;
    Texture2D* _texture = nullptr;
    BlendFunc _blend;
};

class Sprite3DMaterialCache
{
public:
    // Created on first use, never destroyed.
    static Sprite3DMaterialCache* getInstance();

    // False and nothing changed when the key is present; otherwise stores the texture
    // (retained when not none) and gives true.
    bool addSprite3DMaterial(const std::string& key, Texture2D* tex);
    Texture2D* getSprite3DMaterial(const std::string& key) const;

    Sprite3DMaterialCache(const Sprite3DMaterialCache&) = delete;
    Sprite3DMaterialCache& operator=(const Sprite3DMaterialCache&) = delete;

private:
    Sprite3DMaterialCache() = default;
    std::unordered_map<std::string, Texture2D*> _materials;
};

} // namespace lyra
