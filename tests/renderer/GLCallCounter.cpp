/*
 * Stands in for a set of GL entry points and notes each call before handing it to the driver. A
 * call from the engine lands in a wrapper, which looks up the driver's function on first use,
 * passes name and arguments to GLCallRecorder::record and then forwards the call unchanged. The
 * recorder registered in s_recorder collects them, and with none registered the wrappers only
 * forward. Extension functions are not bound by the linker, so they take a second path:
 * eglGetProcAddress hands out a counting function in place of the driver's pointer.
 */
#include "GLCallCounter.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace lyra::test {

namespace {

// Not owned: the GLCallRecorder constructor sets it and the destructor clears it. Null means calls
// are forwarded without being noted.
GLCallRecorder* s_recorder = nullptr;

// The driver's own entry point, found past this executable's definition of the name.
void* realSymbol(const char* name)
{
    // RTLD_NEXT skips the object that makes this call. An ordinary lookup would find the wrapper
    // itself, which would then call itself without end.
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "GLCallCounter: no real %s\n", name);
        // Stops with the missing name printed, since a null result would only crash later, at the
        // forwarded call.
        std::abort();
    }
    return symbol;
}

// Set by eglGetProcAddress before it gives out the wrapper below, so it is filled by the time the
// engine can call through that pointer.
PFNGLBINDVERTEXARRAYOESPROC s_realBindVertexArrayOES = nullptr;

void GL_APIENTRY countingBindVertexArrayOES(GLuint array)
{
    GLCallRecorder::record("glBindVertexArrayOES", {static_cast<double>(array)});
    s_realBindVertexArrayOES(array);
}

} // namespace

GLCallRecorder::GLCallRecorder()
{
    // The newest recorder takes over. An earlier one that is still alive keeps its calls but gets
    // no more.
    s_recorder = this;
}

GLCallRecorder::~GLCallRecorder()
{
    // Only the registered recorder may clear the pointer. If A is made and then B, destroying A
    // leaves B recording; destroying B first sets null, and A does not resume.
    if (s_recorder == this) {
        s_recorder = nullptr;
    }
}

void GLCallRecorder::record(const char* name, std::vector<double> args)
{
    if (s_recorder) {
        s_recorder->_calls.push_back(GLCall{name, std::move(args)});
    }
}

int GLCallRecorder::count(const std::string& name) const
{
    int n = 0;
    for (const GLCall& call : _calls) {
        n += call.name == name ? 1 : 0;
    }
    return n;
}

// Comparing doubles with == is exact here for integers and enums, since a double holds every
// 32-bit value. What the first argument means depends on the call: the target for glBindTexture,
// the number of names for glDeleteTextures. A call without arguments never matches.
int GLCallRecorder::count(const std::string& name, double arg0) const
{
    int n = 0;
    for (const GLCall& call : _calls) {
        n += (call.name == name && !call.args.empty() && call.args[0] == arg0) ? 1 : 0;
    }
    return n;
}

std::string GLCallRecorder::describe() const
{
    // Enums come out as decimal numbers, so glEnable(GL_BLEND) reads "glEnable(3042)". The
    // stream's default precision shortens long values: 1234567 prints as 1.23457e+06.
    std::ostringstream out;
    for (const GLCall& call : _calls) {
        out << call.name << "(";
        for (size_t i = 0; i < call.args.size(); ++i) {
            out << (i ? ", " : "") << call.args[i];
        }
        out << ")\n";
    }
    return out.str();
}

} // namespace lyra::test

using lyra::test::GLCallRecorder;

// Declares a local "real" with the exact type of the wrapped function. Being static, it is looked
// up once, on the wrapper's first call.
#define LYRA_REAL(fn) static const auto real = reinterpret_cast<decltype(&fn)>(lyra::test::realSymbol(#fn))
// The cast is required: a braced list of doubles does not accept non-constant integers, as that
// would be a narrowing conversion.
#define D(x) static_cast<double>(x)

// Only names the engine resolves at link time can be counted here; the extension entry
// points come from eglGetProcAddress below.

void glUseProgram(GLuint program)
{
    // These wrappers stand outside the namespace and get their C linkage from the declarations in
    // gl2.h, which makes their symbol names equal to the driver's.
    LYRA_REAL(glUseProgram);
    GLCallRecorder::record("glUseProgram", {D(program)});
    real(program);
}

void glDeleteProgram(GLuint program)
{
    LYRA_REAL(glDeleteProgram);
    GLCallRecorder::record("glDeleteProgram", {D(program)});
    real(program);
}

void glEnable(GLenum cap)
{
    LYRA_REAL(glEnable);
    GLCallRecorder::record("glEnable", {D(cap)});
    real(cap);
}

void glDisable(GLenum cap)
{
    LYRA_REAL(glDisable);
    GLCallRecorder::record("glDisable", {D(cap)});
    real(cap);
}

void glBlendFunc(GLenum sfactor, GLenum dfactor)
{
    LYRA_REAL(glBlendFunc);
    GLCallRecorder::record("glBlendFunc", {D(sfactor), D(dfactor)});
    real(sfactor, dfactor);
}

void glActiveTexture(GLenum texture)
{
    LYRA_REAL(glActiveTexture);
    GLCallRecorder::record("glActiveTexture", {D(texture)});
    real(texture);
}

void glBindTexture(GLenum target, GLuint texture)
{
    LYRA_REAL(glBindTexture);
    GLCallRecorder::record("glBindTexture", {D(target), D(texture)});
    real(target, texture);
}

void glDeleteTextures(GLsizei n, const GLuint* textures)
{
    LYRA_REAL(glDeleteTextures);
    // Only the count and the first name are kept, so deleting textures 7, 8 and 9 records 3 and 7.
    // With n of 0 the array is not read and 0 is recorded.
    GLCallRecorder::record("glDeleteTextures", {D(n), D(n > 0 ? textures[0] : 0)});
    real(n, textures);
}

void glEnableVertexAttribArray(GLuint index)
{
    LYRA_REAL(glEnableVertexAttribArray);
    GLCallRecorder::record("glEnableVertexAttribArray", {D(index)});
    real(index);
}

void glDisableVertexAttribArray(GLuint index)
{
    LYRA_REAL(glDisableVertexAttribArray);
    GLCallRecorder::record("glDisableVertexAttribArray", {D(index)});
    real(index);
}

void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                           const void* pointer)
{
    LYRA_REAL(glVertexAttribPointer);
    // The pointer or buffer offset is left out, so two calls that differ only in it look the same
    // in the record.
    GLCallRecorder::record("glVertexAttribPointer", {D(index), D(size), D(type), D(normalized), D(stride)});
    real(index, size, type, normalized, stride, pointer);
}

void glUniform1i(GLint location, GLint v0)
{
    LYRA_REAL(glUniform1i);
    GLCallRecorder::record("glUniform1i", {D(location), D(v0)});
    real(location, v0);
}

void glUniform2iv(GLint location, GLsizei count, const GLint* value)
{
    // For the array forms only location and count are noted. Tests can tell that an upload
    // happened, not which values it carried.
    LYRA_REAL(glUniform2iv);
    GLCallRecorder::record("glUniform2iv", {D(location), D(count)});
    real(location, count, value);
}

void glUniform3iv(GLint location, GLsizei count, const GLint* value)
{
    LYRA_REAL(glUniform3iv);
    GLCallRecorder::record("glUniform3iv", {D(location), D(count)});
    real(location, count, value);
}

void glUniform4iv(GLint location, GLsizei count, const GLint* value)
{
    LYRA_REAL(glUniform4iv);
    GLCallRecorder::record("glUniform4iv", {D(location), D(count)});
    real(location, count, value);
}

void glUniform1f(GLint location, GLfloat v0)
{
    LYRA_REAL(glUniform1f);
    // The float is widened to double, so 0.1f must be compared with 0.1f and not with 0.1.
    GLCallRecorder::record("glUniform1f", {D(location), D(v0)});
    real(location, v0);
}

void glUniform2f(GLint location, GLfloat v0, GLfloat v1)
{
    LYRA_REAL(glUniform2f);
    GLCallRecorder::record("glUniform2f", {D(location), D(v0), D(v1)});
    real(location, v0, v1);
}

void glUniform3f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2)
{
    LYRA_REAL(glUniform3f);
    GLCallRecorder::record("glUniform3f", {D(location), D(v0), D(v1), D(v2)});
    real(location, v0, v1, v2);
}

void glUniform4f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3)
{
    LYRA_REAL(glUniform4f);
    GLCallRecorder::record("glUniform4f", {D(location), D(v0), D(v1), D(v2), D(v3)});
    real(location, v0, v1, v2, v3);
}

void glUniform4fv(GLint location, GLsizei count, const GLfloat* value)
{
    LYRA_REAL(glUniform4fv);
    GLCallRecorder::record("glUniform4fv", {D(location), D(count)});
    real(location, count, value);
}

void glUniformMatrix2fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)
{
    LYRA_REAL(glUniformMatrix2fv);
    GLCallRecorder::record("glUniformMatrix2fv", {D(location), D(count), D(transpose)});
    real(location, count, transpose, value);
}

void glUniformMatrix3fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)
{
    LYRA_REAL(glUniformMatrix3fv);
    GLCallRecorder::record("glUniformMatrix3fv", {D(location), D(count), D(transpose)});
    real(location, count, transpose, value);
}

void glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)
{
    LYRA_REAL(glUniformMatrix4fv);
    GLCallRecorder::record("glUniformMatrix4fv", {D(location), D(count), D(transpose)});
    real(location, count, transpose, value);
}

// The engine loads extension entry points through EGL; hand out a counting wrapper for the
// ones the tests count and pass every other name through untouched.
__eglMustCastToProperFunctionPointerType eglGetProcAddress(const char* procname)
{
    LYRA_REAL(eglGetProcAddress);
    __eglMustCastToProperFunctionPointerType address = real(procname);
    // A null address is returned as it is, so a missing extension still looks missing to the
    // engine. The name must match exactly; a lookup of "glBindVertexArray" is not counted.
    if (address && procname && std::strcmp(procname, "glBindVertexArrayOES") == 0) {
        // The driver's address is stored before the wrapper is returned, because the wrapper
        // forwards through it without a check.
        lyra::test::s_realBindVertexArrayOES = reinterpret_cast<PFNGLBINDVERTEXARRAYOESPROC>(address);
        return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(
            &lyra::test::countingBindVertexArrayOES);
    }
    return address;
}
