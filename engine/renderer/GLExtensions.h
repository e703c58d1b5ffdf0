// The OpenGL ES extension entry points the engine calls: vertex-array objects
// (GL_OES_vertex_array_object) and buffer mapping (GL_OES_mapbuffer).
//
// The GL link library exports only core entry points, so these are asked from EGL once per
// process, on first use (EGL hands out context-independent addresses). Whether the GPU offers
// the extension is Configuration's business; these functions only say whether the entry
// points exist and do nothing (or return the failure value) when they do not. Main (GL)
// thread only.
#pragma once

#include <GLES2/gl2.h>

#include <cstdint>

namespace lyra {
namespace glext {

// True when all three vertex-array entry points could be loaded.
bool hasVertexArrayObject();

// Without the entry point: no names are made (the array is left as it is).
void genVertexArrays(GLsizei n, GLuint* arrays);
// Without the entry point: nothing.
void bindVertexArray(GLuint array);
void deleteVertexArrays(GLsizei n, const GLuint* arrays);

// The mapped address, or null (also without the entry point).
void* mapBuffer(GLenum target, GLenum access);
// GL_FALSE without the entry point.
GLboolean unmapBuffer(GLenum target);

// The device context current on this thread as a number no other context of the process has
// had (a new context may take a gone one's handle, never its number); 0 when none is.
uint64_t currentContextSerial();

// The context an owner made its buffer and vertex-array names in. Such names mean nothing, or
// another object, in another context (the director given a view with a context of its own, or
// a new view after the first one ended), and a vertex array or buffer that is not there turns
// the attribute and index offsets into client pointers. So an owner draws with its names only
// in their context, makes them again in any other, and deletes them only in their own.
class NamesContext
{
public:
    // The names were made now, in the current context.
    void take()
    {
        _serial = currentContextSerial();
        _taken = true;
    }
    bool isCurrent() const { return _taken && _serial == currentContextSerial(); }

private:
    uint64_t _serial = 0;
    bool _taken = false;
};

} // namespace glext
} // namespace lyra
