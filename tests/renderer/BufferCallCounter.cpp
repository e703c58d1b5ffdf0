// Counting wrappers for the buffer and draw entry points the batching tests count: draw
// calls, buffer uploads and buffer binds. They record into the same GLCallRecorder as the
// state-cache wrappers and then pass the call on to the driver.
#include "GLCallCounter.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The driver's own entry point, found past this executable's definition of the name.
void* driverSymbol(const char* name)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "BufferCallCounter: no driver %s\n", name);
        std::abort();
    }
    return symbol;
}

double arg(GLenum value)
{
    return static_cast<double>(value);
}

} // namespace

using lyra::test::GLCallRecorder;

void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    static const auto driver = reinterpret_cast<decltype(&glDrawElements)>(driverSymbol("glDrawElements"));
    // The byte offset into the element buffer is recorded as the third value.
    GLCallRecorder::record("glDrawElements", {arg(mode), static_cast<double>(count),
                                              static_cast<double>(reinterpret_cast<uintptr_t>(indices))});
    driver(mode, count, type, indices);
}

void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    static const auto driver = reinterpret_cast<decltype(&glBufferData)>(driverSymbol("glBufferData"));
    // The last value tells an upload (1) from a buffer re-made without data (0).
    GLCallRecorder::record("glBufferData",
                           {arg(target), static_cast<double>(size), arg(usage), data ? 1.0 : 0.0});
    driver(target, size, data, usage);
}

void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
{
    static const auto driver = reinterpret_cast<decltype(&glBufferSubData)>(driverSymbol("glBufferSubData"));
    GLCallRecorder::record("glBufferSubData",
                           {arg(target), static_cast<double>(offset), static_cast<double>(size)});
    driver(target, offset, size, data);
}
