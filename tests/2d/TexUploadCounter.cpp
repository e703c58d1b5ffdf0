// Counts glTexSubImage2D calls, so the font tests can check which page rows the atlases
// upload. The executable's definition takes the engine's calls and passes them on to the
// driver's entry point found behind it.
#include "FontTestSupport.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace lyra::test {

namespace {

bool s_recording = false;

} // namespace

std::vector<PageUpload>& pageUploads()
{
    static std::vector<PageUpload> uploads;
    return uploads;
}

void setRecordPageUploads(bool on)
{
    s_recording = on;
}

} // namespace lyra::test

extern "C" void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                GLsizei height, GLenum format, GLenum type, const void* pixels)
{
    using Real = void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "glTexSubImage2D"));
    if (!real) {
        std::fprintf(stderr, "TexUploadCounter: no real glTexSubImage2D\n");
        std::abort();
    }
    if (lyra::test::s_recording) {
        lyra::test::pageUploads().push_back({xoffset, yoffset, width, height});
    }
    real(target, level, xoffset, yoffset, width, height, format, type, pixels);
}
