// The framebuffer object a grid captures into: grab() attaches a texture once, then
// beforeRender()/afterRender() bracket the drawing that lands in it, restoring the
// framebuffer binding and clear colour found before. Owned by its grid. Main thread, with
// a current GL context (the constructor makes the framebuffer name).
#pragma once

#include <GLES2/gl2.h>

#include "base/Ref.h"

namespace lyra {

class Texture2D;

class Grabber : public Ref
{
public:
    Grabber();
    ~Grabber() override;

    // Attaches the texture as colour attachment 0. An incomplete framebuffer is reported
    // ("Frame Grabber: could not attach texture to framebuffer") and the grab carries on.
    void grab(Texture2D* texture);
    // Binds the framebuffer and clears it to transparent black; the texture is not used.
    void beforeRender(Texture2D* texture);
    // Binds the framebuffer found by beforeRender and puts its clear colour back.
    void afterRender(Texture2D* texture);

    GLuint getFBO() const { return _FBO; }

protected:
    GLuint _FBO;
    GLint _oldFBO;
    GLfloat _oldClearColor[4];
};

} // namespace lyra
