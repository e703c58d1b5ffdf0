// The process-wide registry of shader programs by name.
//
// On first use it compiles and links the eighteen built-in programs the engine's nodes draw
// with, and after a GL context loss it builds them again inside the same program objects, so
// program states and nodes holding them keep working. Scripts and nodes may add programs of
// their own under other keys. The cache holds one reference on every program it stores and
// lives until destroyInstance (director shutdown). Main (GL) thread only.
#pragma once

#include "base/Ref.h"

#include <string>
#include <unordered_map>

namespace lyra {

class GLProgram;

class GLProgramCache : public Ref
{
public:
    // Built-in program types, in load order (the type number of loadDefaultGLProgram).
    enum
    {
        kShaderType_PositionTextureColor,
        kShaderType_PositionTextureColor_noMVP,
        kShaderType_PositionTextureColorAlphaTest,
        kShaderType_PositionTextureColorAlphaTestNoMV,
        kShaderType_PositionColor,
        kShaderType_PositionColor_noMVP,
        kShaderType_PositionTexture,
        kShaderType_PositionTexture_uColor,
        kShaderType_PositionTextureA8Color,
        kShaderType_Position_uColor,
        kShaderType_PositionLengthTexureColor,
        kShaderType_LabelDistanceFieldNormal,
        kShaderType_LabelDistanceFieldGlow,
        kShaderType_LabelNormal,
        kShaderType_LabelOutline,
        kShaderType_3DPosition,
        kShaderType_3DPositionTex,
        kShaderType_3DSkinPositionTex,

        kShaderType_MAX,
    };

    // Made, with the built-in programs loaded, on first use.
    static GLProgramCache* getInstance();
    // The cache when it exists, without making one.
    static GLProgramCache* peekInstance() { return s_sharedGLProgramCache; }
    // Releases the cache and so every program it holds.
    static void destroyInstance();

    GLProgramCache();
    ~GLProgramCache() override;

    // Loads the built-in programs; always true.
    bool init();

    // Builds and stores every built-in program whose key holds nothing yet.
    void loadDefaultGLPrograms();
    // Builds a built-in program of that type into the given program; an unknown type or a
    // null program does nothing.
    void loadDefaultGLProgram(GLProgram* program, int type);
    // Resets and builds again, in place, every built-in program still stored under its key.
    void reloadDefaultGLPrograms();

    // The program stored under the key, or null.
    GLProgram* getGLProgram(const std::string& key) const;
    // Stores (and retains) the program under the key, releasing a different program stored
    // there before. A null program empties the key.
    void addGLProgram(GLProgram* program, const std::string& key);

    // The built-in key of a type, or null for an unknown type.
    static const char* getDefaultKey(int type);

    // For the built-in world-space sprite program this cache stores under its key, a program
    // that draws the same quads as texel alone: what that program draws when every vertex
    // colour is white (each texel times one). Built on first request and kept by the cache,
    // under no key; null for any other program. The renderer draws white runs with it, which
    // spares a software rasteriser the colour's interpolation and product at every pixel.
    GLProgram* getProgramForWhiteQuads(const GLProgram* program);

protected:
    std::unordered_map<std::string, GLProgram*> _programs;
    // The world-space sprite program as loaded by this cache, compared only: it is dropped
    // as soon as its key holds anything else.
    const GLProgram* _worldSpaceSpriteProgram = nullptr;
    // The texel-only stand-in, owned (one reference), built on first request.
    GLProgram* _whiteQuadProgram = nullptr;

    static GLProgramCache* s_sharedGLProgramCache;
};

} // namespace lyra
