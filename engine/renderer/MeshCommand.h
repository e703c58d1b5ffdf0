// A render command for an indexed 3D mesh drawn from vertex and index buffers that its
// mesh owns, with its own cull-face and depth-test state.
//
// The renderer drives it in three steps: preBatchDraw binds the texture, blend function
// and vertex layout (through a vertex-array object built lazily where VAOs are shareable, and
// built again whenever the vertex buffer, index buffer, program state or its enabled
// attributes differ from those it was built with, as when a sprite switches models),
// batchDraw sets the per-draw uniforms and draws, postBatchDraw unbinds. Consecutive mesh
// commands with equal material ids share one preBatchDraw, so the id must change whenever
// the texture, program state, mesh buffers or blend function do.
//
// The buffers, the program state and the matrix palette belong to the mesh and its skin;
// the command only owns its vertex-array object, deleted with the command.
#pragma once

#include "base/Types.h"
#include "math/Mat4.h"
#include "math/Vec4.h"
#include "renderer/GLExtensions.h"
#include "renderer/RenderCommand.h"

#include <GLES2/gl2.h>

#include <cstdint>

namespace lyra {

class GLProgramState;

class MeshCommand : public RenderCommand
{
public:
    MeshCommand();
    ~MeshCommand() override;

    // Stores every argument (the matrix is copied); leaves the material id and the
    // vertex-array object alone. A null program state is reported ("GLProgramState cannot
    // be nill") and the command then draws nothing.
    void init(float globalZOrder, GLuint textureID, GLProgramState* glProgramState,
              const BlendFunc& blendType, GLuint vertexBuffer, GLuint indexBuffer, GLenum primitive,
              GLenum type, GLsizei indexCount, const Mat4& mv);

    void setCullFaceEnabled(bool enable) { _cullFaceEnabled = enable; }
    void setDepthTestEnabled(bool enable) { _depthTestEnabled = enable; }
    void setDisplayColor(const Vec4& color) { _displayColor = color; }
    // The skin's palette: `size` Vec4 entries (three rows per joint), not owned.
    void setMatrixPalette(const Vec4* matrixPalette) { _matrixPalette = matrixPalette; }
    void setMatrixPaletteSize(int size) { _matrixPaletteSize = size; }

    // XXH32 (seed 0) of the texture name, the identities of the program state and of the
    // mesh, and the blend factors. Called when the texture or program state changes.
    void genMaterialID(GLuint texID, void* glProgramState, void* mesh, const BlendFunc& blend);
    uint32_t getMaterialID() const { return _materialID; }

    // The three drawing steps, in the order the renderer calls them.
    void preBatchDraw();
    void batchDraw();
    void postBatchDraw();

    GLuint getTextureID() const { return _textureID; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    BlendFunc getBlendType() const { return _blendType; }
    const Vec4& getDisplayColor() const { return _displayColor; }
    GLuint getVertexBuffer() const { return _vertexBuffer; }
    GLuint getIndexBuffer() const { return _indexBuffer; }
    GLenum getPrimitive() const { return _primitive; }
    GLenum getIndexFormat() const { return _indexFormat; }
    GLsizei getIndexCount() const { return _indexCount; }
    bool isCullFaceEnabled() const { return _cullFaceEnabled; }
    bool isDepthTestEnabled() const { return _depthTestEnabled; }
    // 0 until built.
    GLuint getVAO() const { return _vao; }
    const Mat4& getModelView() const { return _mv; }

protected:
    void buildVAO();
    void releaseVAO();
    void applyRenderState();
    void restoreRenderState();

    GLuint _textureID;
    GLProgramState* _glProgramState;
    BlendFunc _blendType;
    Vec4 _displayColor;
    const Vec4* _matrixPalette;
    int _matrixPaletteSize;
    uint32_t _materialID;
    GLuint _vao;
    glext::NamesContext _vaoContext;
    // What the vertex-array object was built with.
    GLuint _vaoVertexBuffer = 0;
    GLuint _vaoIndexBuffer = 0;
    const GLProgramState* _vaoProgramState = nullptr;
    uint32_t _vaoAttribsFlags = 0;
    GLuint _vertexBuffer;
    GLuint _indexBuffer;
    GLenum _primitive;
    GLenum _indexFormat;
    GLsizei _indexCount;
    bool _cullFaceEnabled;
    bool _depthTestEnabled;
    Mat4 _mv;
};

} // namespace lyra
