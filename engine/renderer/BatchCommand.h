// A render command that draws a whole texture atlas in one call with its owner's program,
// blend function and model-view matrix (sprite batches, particle batches, atlas labels).
//
// The command neither owns nor retains the program or the atlas: both must outlive the
// frame in which the command is queued.
#pragma once

#include "base/Types.h"
#include "math/Mat4.h"
#include "renderer/RenderCommand.h"

#include <GLES2/gl2.h>

namespace lyra {

class GLProgram;
class TextureAtlas;

class BatchCommand : public RenderCommand
{
public:
    BatchCommand();
    ~BatchCommand() override;

    // Stores the order, the atlas texture's GL name, the program, the blend function, the
    // atlas and a copy of the matrix. A null program ("shader cannot be nill") or atlas
    // ("textureAtlas cannot be nill") is reported and stored as null; the command then draws
    // nothing.
    void init(float globalOrder, GLProgram* shader, const BlendFunc& blendType, TextureAtlas* textureAtlas,
              const Mat4& modelViewTransform);

    // Uses the program with the stored matrix, binds the texture, sets the blend function
    // and draws the atlas's quads. Nothing without a program or an atlas.
    void execute();

    GLuint getTextureID() const { return _textureID; }
    GLProgram* getShader() const { return _shader; }
    BlendFunc getBlendType() const { return _blendType; }
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    const Mat4& getModelView() const { return _mv; }

protected:
    GLuint _textureID;
    GLProgram* _shader;
    BlendFunc _blendType;
    TextureAtlas* _textureAtlas;
    Mat4 _mv;
};

} // namespace lyra
