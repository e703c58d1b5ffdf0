/*
 * Redirects drawing into a texture through one framebuffer object that lives as long as the
 * instance. The saved binding and clear colour are kept one level deep, so each beforeRender needs
 * its afterRender, and neither a second beforeRender nor a grab may run between them.
 */
#include "2d/drawing/Grabber.h"

#include "base/Macros.h"
#include "renderer/Texture2D.h"

namespace lyra {

Grabber::Grabber() : _FBO(0), _oldFBO(0), _oldClearColor{0.0f, 0.0f, 0.0f, 0.0f}
{
    glGenFramebuffers(1, &_FBO);
}

Grabber::~Grabber()
{
    if (_FBO != 0) {
        glDeleteFramebuffers(1, &_FBO);
    }
}

void Grabber::grab(Texture2D* texture)
{
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    // A null texture attaches name 0, which leaves the framebuffer without an image, so the
    // completeness check below fails and reports it.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture ? texture->getName() : 0, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        // Bound back first: the report may be turned into a script error that unwinds.
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_oldFBO));
        LYASSERT(false, "Frame Grabber: could not attach texture to framebuffer");
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_oldFBO));
}

void Grabber::beforeRender(Texture2D* /*texture*/)
{
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    // Read before glClearColor replaces it, or afterRender would put back transparent black.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, _oldClearColor);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Grabber::afterRender(Texture2D* /*texture*/)
{
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_oldFBO));
    glClearColor(_oldClearColor[0], _oldClearColor[1], _oldClearColor[2], _oldClearColor[3]);
}

} // namespace lyra
