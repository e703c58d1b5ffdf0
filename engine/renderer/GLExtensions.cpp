/*
 * Each wrapper fetches one table of function pointers through entryPoints, calls its pointer when
 * it is set and otherwise does nothing or returns a failure value. The table is filled from EGL on
 * the first such call and only read afterwards. currentContextSerial stands apart: it asks
 * DeviceGLContext anew on each call, and NamesContext compares its results.
 */
#include "renderer/GLExtensions.h"

#include "platform/linux/DeviceGLContext.h"

#include <EGL/egl.h>
#include <GLES2/gl2ext.h>

namespace lyra {
namespace glext {

namespace {

struct EntryPoints
{
    // Null marks an entry point that could not be loaded; the wrappers test for it before calling.
    PFNGLGENVERTEXARRAYSOESPROC genVertexArrays = nullptr;
    PFNGLBINDVERTEXARRAYOESPROC bindVertexArray = nullptr;
    PFNGLDELETEVERTEXARRAYSOESPROC deleteVertexArrays = nullptr;
    PFNGLMAPBUFFEROESPROC mapBuffer = nullptr;
    PFNGLUNMAPBUFFEROESPROC unmapBuffer = nullptr;
};

template <class Fn> Fn load(const char* name)
{
    // eglGetProcAddress returns a generic function pointer, so Fn must be the exact signature of
    // the entry point named.
    return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

const EntryPoints& entryPoints()
{
    // Loaded once: the addresses EGL returns do not depend on the current context.
    static const EntryPoints points = [] {
        EntryPoints p;
        p.genVertexArrays = load<PFNGLGENVERTEXARRAYSOESPROC>("glGenVertexArraysOES");
        p.bindVertexArray = load<PFNGLBINDVERTEXARRAYOESPROC>("glBindVertexArrayOES");
        p.deleteVertexArrays = load<PFNGLDELETEVERTEXARRAYSOESPROC>("glDeleteVertexArraysOES");
        p.mapBuffer = load<PFNGLMAPBUFFEROESPROC>("glMapBufferOES");
        p.unmapBuffer = load<PFNGLUNMAPBUFFEROESPROC>("glUnmapBufferOES");
        return p;
    }();
    return points;
}

} // namespace

bool hasVertexArrayObject()
{
    const EntryPoints& p = entryPoints();
    // Vertex arrays must be made, bound and deleted, so one null pointer makes the whole feature
    // count as absent.
    return p.genVertexArrays && p.bindVertexArray && p.deleteVertexArrays;
}

void genVertexArrays(GLsizei n, GLuint* arrays)
{
    if (auto fn = entryPoints().genVertexArrays) {
        fn(n, arrays);
    }
}

void bindVertexArray(GLuint array)
{
    if (auto fn = entryPoints().bindVertexArray) {
        fn(array);
    }
}

void deleteVertexArrays(GLsizei n, const GLuint* arrays)
{
    if (auto fn = entryPoints().deleteVertexArrays) {
        fn(n, arrays);
    }
}

void* mapBuffer(GLenum target, GLenum access)
{
    if (auto fn = entryPoints().mapBuffer) {
        return fn(target, access);
    }
    return nullptr;
}

GLboolean unmapBuffer(GLenum target)
{
    if (auto fn = entryPoints().unmapBuffer) {
        return fn(target);
    }
    return GL_FALSE;
}

uint64_t currentContextSerial()
{
    DeviceGLContext* context = DeviceGLContext::getCurrent();
    return context ? context->serial() : 0;
}

} // namespace glext
} // namespace lyra
