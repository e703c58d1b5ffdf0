#include "renderer/GLStateCache.h"

#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "renderer/GLExtensions.h"

#include <GLES2/gl2.h>

namespace lyra {
namespace GL {

namespace {

// All bits set: a name no GL object has, so the first call of each kind always reaches GL.
constexpr GLuint kUnknown = static_cast<GLuint>(-1);
// enableVertexAttribs walks the attribute arrays the engine can use.
constexpr int kMaxVertexAttribs = 16;

GLuint s_currentProgram = kUnknown;
GLenum s_blendingSource = kUnknown;
GLenum s_blendingDest = kUnknown;
GLenum s_activeTexture = kUnknown;
GLuint s_currentBoundTexture[kMaxActiveTexture] = {
    kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown,
    kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown,
};
uint32_t s_attributeFlags = 0;
GLuint s_VAO = 0;

void forgetCachedState()
{
    s_attributeFlags = 0;
    s_VAO = 0;
    s_currentProgram = kUnknown;
    s_blendingSource = kUnknown;
    s_blendingDest = kUnknown;
    for (GLuint& texture : s_currentBoundTexture) {
        texture = kUnknown;
    }
}

// The context whose state the cache describes.
glext::NamesContext& cachedContext()
{
    static glext::NamesContext context;
    return context;
}

} // namespace

void invalidateStateCache()
{
    if (Director* director = Director::peekInstance()) {
        director->resetMatrixStack();
    }
    forgetCachedState();
}

void followCurrentContext()
{
    if (cachedContext().isCurrent()) {
        return;
    }
    forgetCachedState();
    // A context the cache did not follow may have any unit active, any vertex array bound and
    // any arrays enabled: those are set to what the cache then says, so that no array with a
    // pointer of another draw stays enabled behind its back.
    s_activeTexture = kUnknown;
    glext::bindVertexArray(0);
    for (int i = 0; i < kMaxVertexAttribs; ++i) {
        glDisableVertexAttribArray(static_cast<GLuint>(i));
    }
    cachedContext().take();
}

void useProgram(unsigned int program)
{
    if (program != s_currentProgram) {
        s_currentProgram = program;
        glUseProgram(program);
    }
}

void deleteProgram(unsigned int program)
{
    if (program == s_currentProgram) {
        s_currentProgram = kUnknown;
    }
    glDeleteProgram(program);
}

void SetBlending(unsigned int sfactor, unsigned int dfactor)
{
    if (sfactor == GL_ONE && dfactor == GL_ZERO) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(sfactor, dfactor);
    }
}

void blendFunc(unsigned int sfactor, unsigned int dfactor)
{
    if (sfactor != s_blendingSource || dfactor != s_blendingDest) {
        s_blendingSource = sfactor;
        s_blendingDest = dfactor;
        SetBlending(sfactor, dfactor);
    }
}

void bindTexture2D(unsigned int textureId)
{
    bindTexture2DN(0, textureId);
}

void bindTexture2DN(unsigned int textureUnit, unsigned int textureId)
{
    if (textureUnit >= static_cast<unsigned int>(kMaxActiveTexture)) {
        LYASSERT(false, "textureUnit is too big");
        return;
    }
    if (s_currentBoundTexture[textureUnit] != textureId) {
        s_currentBoundTexture[textureUnit] = textureId;
        const GLenum unit = GL_TEXTURE0 + textureUnit;
        if (s_activeTexture != unit) {
            s_activeTexture = unit;
            glActiveTexture(unit);
        }
        glBindTexture(GL_TEXTURE_2D, textureId);
    }
}

void deleteTexture(unsigned int textureId)
{
    for (GLuint& texture : s_currentBoundTexture) {
        if (texture == textureId) {
            texture = kUnknown;
        }
    }
    glDeleteTextures(1, &textureId);
}

void bindVAO(unsigned int vaoId)
{
    if (!Configuration::getInstance()->supportsShareableVAO()) {
        return;
    }
    if (s_VAO != vaoId) {
        s_VAO = vaoId;
        glext::bindVertexArray(vaoId);
    }
}

void enableVertexAttribs(uint32_t flags)
{
    bindVAO(0);
    for (int i = 0; i < kMaxVertexAttribs; ++i) {
        const uint32_t bit = 1u << i;
        const bool enabled = (flags & bit) != 0;
        const bool wasEnabled = (s_attributeFlags & bit) != 0;
        if (enabled != wasEnabled) {
            if (enabled) {
                glEnableVertexAttribArray(i);
            } else {
                glDisableVertexAttribArray(i);
            }
        }
    }
    s_attributeFlags = flags;
}

void setProjectionMatrixDirty() {}

} // namespace GL
} // namespace lyra
