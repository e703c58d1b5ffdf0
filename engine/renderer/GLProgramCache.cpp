#include "renderer/GLProgramCache.h"

#include "base/Macros.h"
#include "renderer/GLProgram.h"
#include "renderer/ShaderSources.h"

#include <new>

namespace lyra {

namespace {

struct BuiltinProgram
{
    const char* const* key;
    const char* const* vertexSource;
    const char* const* fragmentSource;
};

// In load order; the index is the program type. Pointers to the constants, because those
// are initialised in other translation units.
const BuiltinProgram kBuiltinPrograms[GLProgramCache::kShaderType_MAX] = {
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, &lyPositionTextureColor_vert,
     &lyPositionTextureColor_frag},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, &lyPositionTextureColor_noMVP_vert,
     &lyPositionTextureColor_noMVP_frag},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST, &lyPositionTextureColor_vert,
     &lyPositionTextureColorAlphaTest_frag},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV, &lyPositionTextureColor_noMVP_vert,
     &lyPositionTextureColorAlphaTest_frag},
    {&GLProgram::SHADER_NAME_POSITION_COLOR, &lyPositionColor_vert, &lyPositionColor_frag},
    {&GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP, &lyPositionTextureColor_noMVP_vert,
     &lyPositionColor_frag},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE, &lyPositionTexture_vert, &lyPositionTexture_frag},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR, &lyPositionTexture_uColor_vert,
     &lyPositionTexture_uColor_frag},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR, &lyPositionTextureA8Color_vert,
     &lyPositionTextureA8Color_frag},
    {&GLProgram::SHADER_NAME_POSITION_U_COLOR, &lyPosition_uColor_vert, &lyPosition_uColor_frag},
    {&GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, &lyPositionColorLengthTexture_vert,
     &lyPositionColorLengthTexture_frag},
    {&GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL, &lyLabel_vert, &lyLabelDistanceFieldNormal_frag},
    {&GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW, &lyLabel_vert, &lyLabelDistanceFieldGlow_frag},
    {&GLProgram::SHADER_NAME_LABEL_NORMAL, &lyLabel_vert, &lyLabelNormal_frag},
    {&GLProgram::SHADER_NAME_LABEL_OUTLINE, &lyLabel_vert, &lyLabelOutline_frag},
    {&GLProgram::SHADER_3D_POSITION, &ly3D_PositionTex_vert, &ly3D_Color_frag},
    {&GLProgram::SHADER_3D_POSITION_TEXTURE, &ly3D_PositionTex_vert, &ly3D_ColorTex_frag},
    {&GLProgram::SHADER_3D_SKINPOSITION_TEXTURE, &ly3D_SkinPositionTex_vert, &ly3D_ColorTex_frag},
};

// The uniform-colour program binds this name to the position slot too, for sources that
// call the position by it.
const char* const kLegacyVertexAttributeName = "aVertex";

// The sprite program's vertex stage without the colour, and the texel-only fragment stage.
void loadWhiteQuadProgram(GLProgram* program)
{
    program->initWithByteArrays(lyPositionTexture_noMVP_vert, lyPositionTexture_frag);
    program->link();
    program->updateUniforms();
}

} // namespace

GLProgramCache* GLProgramCache::s_sharedGLProgramCache = nullptr;

GLProgramCache* GLProgramCache::getInstance()
{
    if (!s_sharedGLProgramCache) {
        s_sharedGLProgramCache = new (std::nothrow) GLProgramCache();
        if (s_sharedGLProgramCache && !s_sharedGLProgramCache->init()) {
            LY_SAFE_RELEASE_NULL(s_sharedGLProgramCache);
        }
    }
    return s_sharedGLProgramCache;
}

void GLProgramCache::destroyInstance()
{
    LY_SAFE_RELEASE_NULL(s_sharedGLProgramCache);
}

GLProgramCache::GLProgramCache() = default;

GLProgramCache::~GLProgramCache()
{
    for (auto& entry : _programs) {
        entry.second->release();
    }
    _programs.clear();
    _worldSpaceSpriteProgram = nullptr;
    LY_SAFE_RELEASE_NULL(_whiteQuadProgram);
}

bool GLProgramCache::init()
{
    loadDefaultGLPrograms();
    return true;
}

const char* GLProgramCache::getDefaultKey(int type)
{
    if (type < 0 || type >= kShaderType_MAX) {
        return nullptr;
    }
    return *kBuiltinPrograms[type].key;
}

void GLProgramCache::loadDefaultGLPrograms()
{
    for (int type = 0; type < kShaderType_MAX; ++type) {
        const char* key = *kBuiltinPrograms[type].key;
        // A stored program keeps its key; building one that would be thrown away is wasted work.
        if (_programs.count(key)) {
            continue;
        }
        auto* program = new (std::nothrow) GLProgram();
        if (!program) {
            continue;
        }
        loadDefaultGLProgram(program, type);
        // The new program's first reference belongs to the cache.
        _programs.emplace(key, program);
        if (type == kShaderType_PositionTextureColor_noMVP) {
            _worldSpaceSpriteProgram = program;
        }
    }
}

void GLProgramCache::loadDefaultGLProgram(GLProgram* program, int type)
{
    if (!program || type < 0 || type >= kShaderType_MAX) {
        return;
    }
    const BuiltinProgram& builtin = kBuiltinPrograms[type];
    program->initWithByteArrays(*builtin.vertexSource, *builtin.fragmentSource);
    if (type == kShaderType_Position_uColor) {
        program->bindAttribLocation(kLegacyVertexAttributeName, GLProgram::VERTEX_ATTRIB_POSITION);
    }
    program->link();
    program->updateUniforms();
}

void GLProgramCache::reloadDefaultGLPrograms()
{
    for (int type = 0; type < kShaderType_MAX; ++type) {
        GLProgram* program = getGLProgram(*kBuiltinPrograms[type].key);
        if (!program) {
            continue;
        }
        // Every row, the plain-colour world-space one included: a value cache kept from the
        // lost context would skip uploads the new program never received.
        program->reset();
        loadDefaultGLProgram(program, type);
    }
    if (_whiteQuadProgram) {
        _whiteQuadProgram->reset();
        loadWhiteQuadProgram(_whiteQuadProgram);
    }
}

GLProgram* GLProgramCache::getProgramForWhiteQuads(const GLProgram* program)
{
    if (!program || program != _worldSpaceSpriteProgram) {
        return nullptr;
    }
    if (!_whiteQuadProgram) {
        auto* built = new (std::nothrow) GLProgram();
        if (!built) {
            return nullptr;
        }
        loadWhiteQuadProgram(built);
        _whiteQuadProgram = built;
    }
    return _whiteQuadProgram;
}

GLProgram* GLProgramCache::getGLProgram(const std::string& key) const
{
    auto it = _programs.find(key);
    return it == _programs.end() ? nullptr : it->second;
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& key)
{
    // Retain before releasing: the program may be the one stored, held only by the cache.
    LY_SAFE_RETAIN(program);
    auto it = _programs.find(key);
    if (it != _programs.end()) {
        // Another program under the sprite program's key is not the one the stand-in copies.
        if (it->second == _worldSpaceSpriteProgram && program != it->second) {
            _worldSpaceSpriteProgram = nullptr;
        }
        it->second->release();
        if (program) {
            it->second = program;
        } else {
            _programs.erase(it);
        }
        return;
    }
    if (program) {
        _programs.emplace(key, program);
    }
}

} // namespace lyra
