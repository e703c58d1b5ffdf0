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

// The GL context current on this thread (an opaque handle), null when there is none. GL
// object names mean something only in the context (share group) that made them.
void* currentContext();

} // namespace glext
} // namespace lyra
