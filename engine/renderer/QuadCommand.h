// A render command for textured quads that the renderer copies into its own batch buffer,
// moves to world space on the CPU and merges with neighbouring quad commands of the same
// material into one draw call.
//
// The command points at the caller's quad array and program state without owning or
// retaining them: both must stay valid and unchanged until the frame is drawn. The material
// id (an XXH32 hash of program, texture and blend function) is the batching key; 0 means
// the command is never merged, which is what a program state with user uniforms gets,
// since those uniforms may differ between commands that share everything else.
#pragma once

#include "base/Types.h"
#include "math/Mat4.h"
#include "renderer/RenderCommand.h"

#include <GLES2/gl2.h>

#include <cstdint>

namespace lyra {

class GLProgram;
class GLProgramState;

class QuadCommand : public RenderCommand
{
public:
    QuadCommand();
    ~QuadCommand() override;

    // Stores the order, the quads (not copied) and a copy of the matrix; the material id is
    // recomputed only when the texture, program state or blend function changed. A null
    // program state ("Invalid GLProgramState") or one with custom vertex attributes ("No
    // custom attributes are supported in QuadCommand") is reported; a null state leaves the
    // command with no quads and material id 0, so it draws nothing.
    void init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
              V3F_C4B_T2F_Quad* quads, int quadCount, const Mat4& mv);

    // Binds the texture on unit 0, sets the blend function and applies the program state
    // with the stored matrix. Nothing without a program state.
    void useMaterial() const;
    // The same with another program in place of the state's (one the renderer knows to draw
    // these quads alike); only the built-in uniforms of that program are set.
    void useMaterial(GLProgram* program) const;

    uint32_t getMaterialID() const { return _materialID; }
    GLuint getTextureID() const { return _textureID; }
    V3F_C4B_T2F_Quad* getQuads() const { return _quads; }
    int getQuadCount() const { return _quadsCount; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    BlendFunc getBlendType() const { return _blendType; }
    const Mat4& getModelView() const { return _mv; }

protected:
    // 0 for a program state with user uniforms, else XXH32 (seed 0) of the program's GL
    // name, the texture and the two blend factors.
    void generateMaterialID();

    uint32_t _materialID;
    GLuint _textureID;
    GLProgramState* _glProgramState;
    BlendFunc _blendType;
    V3F_C4B_T2F_Quad* _quads;
    int32_t _quadsCount;
    Mat4 _mv;
};

} // namespace lyra
