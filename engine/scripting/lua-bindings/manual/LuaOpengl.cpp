/*
 * Offers OpenGL ES 2 to Lua as the table gl, together with the class ly.GLNode. A gl function
 * first has its arguments tested by checkArgs against a string of kinds, then converts them and
 * calls GL. Functions that take a table also take a length, compare it with what GL will read, and
 * copy the entries into a vector for the call. Errors leave through tolua_error, which does not
 * return, so the code after a refusal relies on the check having held. tolua_opengl_open builds
 * the tables and must run before register_glnode_manual, which adds the draw handler functions.
 * The calls need a current GL context.
 */
#include "scripting/lua-bindings/manual/LuaOpengl.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/NumericCasts.h"
#include "renderer/GLProgram.h"
#include "renderer/GLStateCache.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/GLNode.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <tolua++.h>
}

// The pixel-store names of ES 3 (the context may be one), which change how much GL reads.
#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
// On a context that refuses these names getInteger answers 0, which imageBytes reads as no row
// length and no skipped rows or pixels.
#define GL_UNPACK_SKIP_ROWS 0x0CF3
#define GL_UNPACK_SKIP_PIXELS 0x0CF4
#define GL_PACK_ROW_LENGTH 0x0D02
#define GL_PACK_SKIP_ROWS 0x0D03
#define GL_PACK_SKIP_PIXELS 0x0D04
#endif

namespace lyra_gl_detail {

// The most entries a table-fed wrapper copies: beyond it the count is refused, not allocated.
constexpr double kMaxEntries = 64.0 * 1024 * 1024;

// Tests the arguments 1.. against kinds ('n' number, 's' string, 'b' boolean, 't' table, 'T'
// optional table) and that nothing follows; raises "#ferror in function '<name>'." otherwise.
void checkArgs(lua_State* L, const char* kinds, const char* function)
{
    // Filled in by whichever test fails first; tolua_error takes the argument's index and the
    // expected type from it.
    tolua_Error err;
    int index = 1;
    // The loop leaves index one past the last kind, which is where the final test looks for
    // surplus arguments. For "nnt" it tests 1 to 3 and then wants nothing at 4; for "" it wants
    // nothing at 1.
    for (const char* kind = kinds; *kind; ++kind, ++index) {
        bool ok = false;
        switch (*kind) {
        case 'n':
            ok = tolua_isnumber(L, index, 0, &err);
            break;
        case 's':
            ok = tolua_isstring(L, index, 0, &err);
            break;
        case 'b':
            ok = tolua_isboolean(L, index, 0, &err);
            break;
        case 't':
            ok = tolua_istable(L, index, 0, &err);
            break;
        case 'T':
            ok = tolua_istable(L, index, 1, &err);
            break;
        default:
            break;
        }
        if (!ok) {
            goto fail;
        }
    }
    if (tolua_isnoobj(L, index, &err)) {
        return;
    }
fail:
    // The leading "#f" is tolua's mark for a function argument error. It is cut off in the
    // message, so scripts read "error in function 'glClear'." followed by the argument's number
    // and types.
    const std::string message = std::string("#ferror in function '") + function + "'.";
    tolua_error(L, message.c_str(), &err);
}

// Raises the argument error of the function when a count or size falls short of what GL uses.
void refuse(lua_State* L, const char* function)
{
    // No tolua test has failed here, so the error record is made by hand. Clearing it first also
    // clears its array flag, which would select a different message.
    tolua_Error err;
    std::memset(&err, 0, sizeof(err));
    // Index 0 because the refusal concerns a size as a whole, not the type of one argument.
    err.index = 0;
    err.type = "enough entries";
    const std::string message = std::string("#ferror in function '") + function + "'.";
    tolua_error(L, message.c_str(), &err);
}

double number(lua_State* L, int index)
{
    return lua_tonumber(L, index);
}

// For enums, object names and bit masks, which GL takes as unsigned. A plain cast of a double
// outside the target's range is undefined in C++, hence the helper.
GLuint toUint(lua_State* L, int index)
{
    return lyra::truncateSaturating<uint32_t>(number(L, index));
}

// For sizes, positions and levels, which GL takes as signed.
GLint toInt(lua_State* L, int index)
{
    return lyra::truncateSaturating<int32_t>(number(L, index));
}

GLfloat toFloat(lua_State* L, int index)
{
    return static_cast<GLfloat>(number(L, index));
}

// Keeps the low eight bits, as a GLboolean is one byte: 1 stays 1, 256 becomes 0 and -1 becomes
// 255, which counts as true.
GLboolean toFlag(lua_State* L, int index)
{
    return static_cast<GLboolean>(static_cast<uint32_t>(toInt(L, index)) & 0xffu);
}

// Entries 1..n of the table at index as T (nil or a non-number reads 0); n must have been
// checked against kMaxEntries.
template <class T> std::vector<T> readTable(lua_State* L, int index, long long n)
{
    // Sized and zeroed up front, so an entry skipped below simply keeps its 0.
    std::vector<T> values(static_cast<size_t>(n > 0 ? n : 0));
    for (long long i = 0; i < n; ++i) {
        // Lua counts from 1 and the vector from 0. Each value is popped again in the same round,
        // so a long table does not fill the Lua stack.
        lua_rawgeti(L, index, static_cast<int>(i + 1));
        // The test is for the exact type: a text such as "5" is not converted and reads as 0.
        if (lua_type(L, -1) == LUA_TNUMBER) {
            const double v = lua_tonumber(L, -1);
            // Float elements keep their fraction. Integer elements go through 64 bits first, so
            // for bytes 2.9 gives 2, 300 gives 44 and -1 gives 255.
            if constexpr (std::is_floating_point<T>::value) {
                values[static_cast<size_t>(i)] = static_cast<T>(v);
            } else {
                // Truncated to an integer, whose low bits the element keeps.
                values[static_cast<size_t>(i)] = static_cast<T>(lyra::truncateSaturating<int64_t>(v));
            }
        }
        lua_pop(L, 1);
    }
    return values;
}

// A count read from the argument at index: refused when negative or beyond kMaxEntries.
long long count(lua_State* L, int index, const char* function)
{
    // Read as a double so that the range can be tested before any conversion to an integer.
    const double n = number(L, index);
    // NaN fails every comparison and needs its own test. The limit of 67108864 entries keeps the
    // int casts of readTable and pushNumbers in range, and at four bytes an entry the size stays
    // at 268435456 bytes.
    if (std::isnan(n) || n < 0 || n > kMaxEntries) {
        refuse(L, function);
    }
    // A fraction is cut off, so 3.7 counts as 3.
    return static_cast<long long>(n);
}

// Bytes per pixel of a format and type; 16 (the widest there is) for combinations this does
// not know, so that a size check never comes out short.
long long bytesPerPixel(GLenum format, GLenum type)
{
    // The packed types hold a whole pixel in 16 bits, so the format does not matter for them.
    switch (type) {
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
        return 2;
    case GL_UNSIGNED_BYTE:
        // One byte per channel, so the size is the number of channels in the format.
        switch (format) {
        case GL_ALPHA:
        case GL_LUMINANCE:
            return 1;
        case GL_LUMINANCE_ALPHA:
            return 2;
        case GL_RGB:
            return 3;
        case GL_RGBA:
            return 4;
        default:
            return 16;
        }
    // 16 bytes is four channels of 32 bits. For a narrower combination that is not listed, a table
    // can be refused although GL would read less.
    default:
        return 16;
    }
}

GLint getInteger(GLenum name)
{
    // Stays 0 when GL refuses the name. The callers treat 0 as "not set" or "nothing bound".
    GLint value = 0;
    glGetIntegerv(name, &value);
    // An ES 2 context refuses the ES 3 pixel-store names and leaves the value alone.
    glGetError();
    return value;
}

// What imageBytes answers for an image whose bytes do not fit in a long long: more than any
// table may hold, so that every size check refuses it.
constexpr long long kImageTooLarge = std::numeric_limits<long long>::max();

// The bytes GL touches for a width × height image under the pack or unpack state; the sizes
// and the pixel-store state come from scripts, so every step is checked, and a size that does
// not fit answers kImageTooLarge.
long long imageBytes(long long width, long long height, GLenum format, GLenum type, bool pack)
{
    // An empty image touches no memory. Negative sizes also answer 0 here and are left for GL to
    // reject.
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const long long bpp = bytesPerPixel(format, type);
    long long alignment = getInteger(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT);
    // The alignment is a divisor below, so it must be at least 1 even when GL reported nothing.
    if (alignment <= 0) {
        alignment = 1;
    }
    const long long rowLength = getInteger(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH);
    const long long skipRows = getInteger(pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS);
    const long long skipPixels = getInteger(pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS);
    // A row length of 0 means that the rows in memory are as wide as the image.
    const long long pixelsPerRow = rowLength > 0 ? rowLength : width;
    using lyra::addChecked;
    using lyra::multiplyChecked;
    // stride = ⌈pixelsPerRow · bpp / alignment⌉ · alignment;
    // bytes = (skipRows + height − 1) · stride + (skipPixels + width) · bpp.
    long long rowBytes = 0;
    long long padded = 0;
    long long stride = 0;
    long long rows = 0;
    long long body = 0;
    long long lastRow = 0;
    long long lastRowBytes = 0;
    long long bytes = 0;
    // The last row is counted without its padding. For 3 × 2 RGB bytes at alignment 4: a row has 9
    // bytes, padded to a stride of 12; one full stride plus the last 9 bytes gives 21, not 24. The
    // chain stops at the first step that overflows, so no later step works with an unset value.
    if (!multiplyChecked(pixelsPerRow, bpp, &rowBytes) || !addChecked(rowBytes, alignment - 1, &padded) ||
        !multiplyChecked(padded / alignment, alignment, &stride) || !addChecked(skipRows, height - 1, &rows) ||
        !multiplyChecked(rows, stride, &body) || !addChecked(skipPixels, width, &lastRow) ||
        !multiplyChecked(lastRow, bpp, &lastRowBytes) || !addChecked(body, lastRowBytes, &bytes)) {
        return kImageTooLarge;
    }
    return bytes;
}

// Takes the name of a binding query, such as GL_ARRAY_BUFFER_BINDING. GL reports object 0 when no
// buffer is bound.
bool boundBuffer(GLenum binding)
{
    return getInteger(binding) != 0;
}

// Reads up to the first zero byte, so the vector must contain one. The callers allocate an extra
// byte for it.
void pushString(lua_State* L, const std::vector<char>& text)
{
    lua_pushstring(L, text.empty() ? "" : text.data());
}

// Pushes values[0..n) as a new table of numbers 1..n.
template <class T> void pushNumbers(lua_State* L, const T* values, long long n)
{
    // The table is given its full size at once, so it does not grow step by step. The length comes
    // from count or from a GL int and therefore fits in an int.
    lua_createtable(L, static_cast<int>(n), 0);
    for (long long i = 0; i < n; ++i) {
        lua_pushnumber(L, values[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

// The wrappers, in the same named namespace: nothing of this file joins a shared anonymous
// namespace when sources are built together.

// ---- state and drawing calls without a result ----

#define LYGL_NOARG(NAME, CALL, GLNAME, FORMS)                                                                \
    int gl_##NAME(lua_State* L)                                                                              \
    {                                                                                                        \
        [[maybe_unused]] static const char kLuaForms[] = FORMS;                                              \
        checkArgs(L, "", GLNAME);                                                                            \
        CALL;                                                                                                \
        return 0;                                                                                            \
    }

// Defines gl_NAME. The CALL text is pasted in after checkArgs, so its conversions run on tested
// arguments only, and KINDS needs one letter for each argument that CALL reads. A NAME that starts
// with an underscore gives a double one: _bindBuffer becomes gl__bindBuffer.
#define LYGL_CALL(NAME, KINDS, GLNAME, CALL, FORMS)                                                          \
    int gl_##NAME(lua_State* L)                                                                              \
    {                                                                                                        \
        [[maybe_unused]] static const char kLuaForms[] = FORMS;                                              \
        checkArgs(L, KINDS, GLNAME);                                                                         \
        CALL;                                                                                                \
        return 0;                                                                                            \
    }

// The wrappers of this group call GL directly, except the last one, which goes through
// lyra::GL::enableVertexAttribs. They report nothing back: a value that GL rejects shows up only
// in its error flag, which scripts read with gl.getError.
LYGL_CALL(activeTexture, "n", "glActiveTexture", glActiveTexture(toUint(L, 1)), "(int) \u2192 nothing")
LYGL_CALL(blendColor, "nnnn", "glBlendColor",
          glBlendColor(toFloat(L, 1), toFloat(L, 2), toFloat(L, 3), toFloat(L, 4)),
          "(number, number, number, number) \u2192 nothing")
LYGL_CALL(blendEquation, "n", "glBlendEquation", glBlendEquation(toUint(L, 1)), "(int) \u2192 nothing")
LYGL_CALL(blendEquationSeparate, "nn", "glBlendEquationSeparate",
          glBlendEquationSeparate(toUint(L, 1), toUint(L, 2)), "(int, int) \u2192 nothing")
LYGL_CALL(blendFunc, "nn", "glBlendFunc", glBlendFunc(toUint(L, 1), toUint(L, 2)),
          "(int, int) \u2192 nothing")
LYGL_CALL(blendFuncSeparate, "nnnn", "glBlendFuncSeparate",
          glBlendFuncSeparate(toUint(L, 1), toUint(L, 2), toUint(L, 3), toUint(L, 4)),
          "(int, int, int, int) \u2192 nothing")
LYGL_CALL(clear, "n", "glClear", glClear(toUint(L, 1)), "(int) \u2192 nothing")
LYGL_CALL(clearColor, "nnnn", "glClearColor",
          glClearColor(toFloat(L, 1), toFloat(L, 2), toFloat(L, 3), toFloat(L, 4)),
          "(number, number, number, number) \u2192 nothing")
LYGL_CALL(clearDepthf, "n", "glClearDepthf", glClearDepthf(toFloat(L, 1)), "(number) \u2192 nothing")
LYGL_CALL(clearStencil, "n", "glClearStencil", glClearStencil(static_cast<GLint>(toUint(L, 1))),
          "(int) \u2192 nothing")
LYGL_CALL(colorMask, "nnnn", "glColorMask",
          glColorMask(toFlag(L, 1), toFlag(L, 2), toFlag(L, 3), toFlag(L, 4)),
          "(red: int, green: int, blue: int, alpha: int) \u2192 nothing")
LYGL_CALL(cullFace, "n", "glCullFace", glCullFace(toUint(L, 1)), "(int) \u2192 nothing")
LYGL_CALL(depthFunc, "n", "glDepthFunc", glDepthFunc(toUint(L, 1)), "(int) \u2192 nothing")
LYGL_CALL(depthMask, "n", "glDepthMask", glDepthMask(toFlag(L, 1)), "(flag: int) \u2192 nothing")
LYGL_CALL(depthRangef, "nn", "glDepthRangef", glDepthRangef(toFloat(L, 1), toFloat(L, 2)),
          "(number, number) \u2192 nothing")
LYGL_CALL(disable, "n", "glDisable", glDisable(toUint(L, 1)), "(int) \u2192 nothing")
LYGL_CALL(enable, "n", "glEnable", glEnable(toUint(L, 1)), "(int) \u2192 nothing")
LYGL_CALL(disableVertexAttribArray, "n", "glDisableVertexAttribArray",
          glDisableVertexAttribArray(toUint(L, 1)), "(int) \u2192 nothing")
LYGL_CALL(enableVertexAttribArray, "n", "glEnableVertexAttribArray", glEnableVertexAttribArray(toUint(L, 1)),
          "(int) \u2192 nothing")
LYGL_CALL(drawArrays, "nnn", "glDrawArrays",
          glDrawArrays(toUint(L, 1), static_cast<GLint>(toUint(L, 2)), static_cast<GLsizei>(toUint(L, 3))),
          "(int, int, int) \u2192 nothing")
LYGL_NOARG(finish, glFinish(), "glFinish", "() \u2192 nothing")
LYGL_NOARG(flush, glFlush(), "glFlush", "() \u2192 nothing")
LYGL_NOARG(releaseShaderCompiler, glReleaseShaderCompiler(), "glReleaseShaderCompiler", "() \u2192 nothing")
LYGL_CALL(frontFace, "n", "glFrontFace", glFrontFace(toUint(L, 1)), "(int) \u2192 nothing")
LYGL_CALL(generateMipmap, "n", "glGenerateMipmap", glGenerateMipmap(toUint(L, 1)), "(int) \u2192 nothing")
LYGL_CALL(hint, "nn", "glHint", glHint(toUint(L, 1), toUint(L, 2)), "(int, int) \u2192 nothing")
LYGL_CALL(lineWidth, "n", "glLineWidth", glLineWidth(toFloat(L, 1)), "(number) \u2192 nothing")
LYGL_CALL(pixelStorei, "nn", "glPixelStorei", glPixelStorei(toUint(L, 1), toInt(L, 2)),
          "(int, int) \u2192 nothing")
LYGL_CALL(polygonOffset, "nn", "glPolygonOffset", glPolygonOffset(toFloat(L, 1), toFloat(L, 2)),
          "(number, number) \u2192 nothing")
LYGL_CALL(sampleCoverage, "nn", "glSampleCoverage", glSampleCoverage(toFloat(L, 1), toFlag(L, 2)),
          "(value: number, invert: int) \u2192 nothing")
LYGL_CALL(scissor, "nnnn", "glScissor", glScissor(toInt(L, 1), toInt(L, 2), toInt(L, 3), toInt(L, 4)),
          "(int, int, int, int) \u2192 nothing")
LYGL_CALL(viewport, "nnnn", "glViewport", glViewport(toInt(L, 1), toInt(L, 2), toInt(L, 3), toInt(L, 4)),
          "(int, int, int, int) \u2192 nothing")
LYGL_CALL(stencilFunc, "nnn", "glStencilFunc", glStencilFunc(toUint(L, 1), toInt(L, 2), toUint(L, 3)),
          "(int, int, int) \u2192 nothing")
LYGL_CALL(stencilFuncSeparate, "nnnn", "glStencilFuncSeparate",
          glStencilFuncSeparate(toUint(L, 1), toUint(L, 2), toInt(L, 3), toUint(L, 4)),
          "(int, int, int, int) \u2192 nothing")
LYGL_CALL(stencilMask, "n", "glStencilMask", glStencilMask(toUint(L, 1)), "(int) \u2192 nothing")
LYGL_CALL(stencilMaskSeparate, "nn", "glStencilMaskSeparate",
          glStencilMaskSeparate(toUint(L, 1), toUint(L, 2)), "(int, int) \u2192 nothing")
LYGL_CALL(stencilOp, "nnn", "glStencilOp", glStencilOp(toUint(L, 1), toUint(L, 2), toUint(L, 3)),
          "(int, int, int) \u2192 nothing")
LYGL_CALL(stencilOpSeparate, "nnnn", "glStencilOpSeparate",
          glStencilOpSeparate(toUint(L, 1), toUint(L, 2), toUint(L, 3), toUint(L, 4)),
          "(int, int, int, int) \u2192 nothing")
LYGL_CALL(texParameterf, "nnn", "glTexParameterf", glTexParameterf(toUint(L, 1), toUint(L, 2), toFloat(L, 3)),
          "(int, int, number) \u2192 nothing")
LYGL_CALL(texParameteri, "nnn", "glTexParameteri", glTexParameteri(toUint(L, 1), toUint(L, 2), toInt(L, 3)),
          "(int, int, int) \u2192 nothing")
LYGL_CALL(framebufferRenderbuffer, "nnnn", "glFramebufferRenderbuffer",
          glFramebufferRenderbuffer(toUint(L, 1), toUint(L, 2), toUint(L, 3), toUint(L, 4)),
          "(int, int, int, int) \u2192 nothing")
LYGL_CALL(framebufferTexture2D, "nnnnn", "glFramebufferTexture2D",
          glFramebufferTexture2D(toUint(L, 1), toUint(L, 2), toUint(L, 3), toUint(L, 4), toInt(L, 5)),
          "(int, int, int, int, int) \u2192 nothing")
LYGL_CALL(renderbufferStorage, "nnnn", "glRenderbufferStorage",
          glRenderbufferStorage(toUint(L, 1), toUint(L, 2), toInt(L, 3), toInt(L, 4)),
          "(int, int, int, int) \u2192 nothing")
LYGL_CALL(copyTexImage2D, "nnnnnnnn", "glCopyTexImage2D",
          glCopyTexImage2D(toUint(L, 1), toInt(L, 2), toUint(L, 3), toInt(L, 4), toInt(L, 5), toInt(L, 6),
                           toInt(L, 7), toInt(L, 8)),
          "(int, int, int, int, int, int, int, int) \u2192 nothing")
LYGL_CALL(copyTexSubImage2D, "nnnnnnnn", "glCopyTexSubImage2D",
          glCopyTexSubImage2D(toUint(L, 1), toInt(L, 2), toInt(L, 3), toInt(L, 4), toInt(L, 5), toInt(L, 6),
                              toInt(L, 7), toInt(L, 8)),
          "(int, int, int, int, int, int, int, int) \u2192 nothing")
LYGL_CALL(glEnableVertexAttribs, "n", "glEnableVertexAttribs",
          lyra::GL::enableVertexAttribs(static_cast<uint32_t>(toInt(L, 1))), "(flags: int) \u2192 nothing")

// ---- objects, programs and shaders ----

// One new object name from a glGen* call.
template <class GenFn> int pushGenerated(lua_State* L, const char* kinds, const char* function, GenFn gen)
{
    // The kinds come from the caller because some of the create functions take a number and others
    // take nothing.
    checkArgs(L, kinds, function);
    // Stays 0, which names no object, if GL generates nothing. One name is made per call, so a
    // single variable serves as GL's array.
    GLuint name = 0;
    gen(1, &name);
    lua_pushnumber(L, name);
    return 1;
}

// The name is only reserved here; GL creates the buffer object when the name is first bound.
int gl__createBuffer(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 int";
    return pushGenerated(L, "", "glGenBuffers", glGenBuffers);
}

// As with buffers, the first bind creates the texture and fixes its target.
int gl__createTexture(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 int";
    return pushGenerated(L, "", "glGenTextures", glGenTextures);
}

int gl__createFramebuffer(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(n: int) \u2192 int";
    // The script must pass a number, but it is not read: one name is generated whatever it says.
    return pushGenerated(L, "n", "glGenFramebuffers", glGenFramebuffers);
}

int gl__createRenderbuffer(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(n: int) \u2192 int";
    // The number is required and ignored here too, as for framebuffers.
    return pushGenerated(L, "n", "glGenRenderbuffers", glGenRenderbuffers);
}

int gl__createProgram(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 int";
    checkArgs(L, "", "glCreateProgram");
    // GL answers 0 when it could not create the program, and the script receives that 0.
    lua_pushnumber(L, static_cast<GLint>(glCreateProgram()));
    return 1;
}

int gl__createShader(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int) \u2192 int";
    checkArgs(L, "n", "glCreateShader");
    // An enum that is not a shader type also gives 0, with the reason in GL's error flag.
    lua_pushnumber(L, static_cast<GLint>(glCreateShader(toUint(L, 1))));
    return 1;
}

// For GL calls whose one argument is an object name, not only for deletions: compiling, linking,
// using and validating are made with it as well. The name sits in a local variable so that CALL
// can take its address. This macro adds the second underscore itself, so deleteBuffer becomes
// gl__deleteBuffer.
#define LYGL_DELETE(NAME, GLNAME, CALL, FORMS)                                                               \
    int gl__##NAME(lua_State* L)                                                                             \
    {                                                                                                        \
        [[maybe_unused]] static const char kLuaForms[] = FORMS;                                              \
        checkArgs(L, "n", GLNAME);                                                                           \
        GLuint name = toUint(L, 1);                                                                          \
        CALL;                                                                                                \
        return 0;                                                                                            \
    }

// The plural GL functions take a count and an array, so they get 1 and the address of the local
// name. GL ignores a name of 0 here.
LYGL_DELETE(deleteBuffer, "glDeleteBuffers", glDeleteBuffers(1, &name), "(buffer: int) \u2192 nothing")
LYGL_DELETE(deleteFramebuffer, "glDeleteFramebuffers", glDeleteFramebuffers(1, &name),
            "(framebuffer: int) \u2192 nothing")
LYGL_DELETE(deleteRenderbuffer, "glDeleteRenderbuffers", glDeleteRenderbuffers(1, &name),
            "(renderbuffer: int) \u2192 nothing")
LYGL_DELETE(deleteTexture, "glDeleteTextures", glDeleteTextures(1, &name), "(texture: int) \u2192 nothing")
LYGL_DELETE(deleteProgram, "glDeleteProgram", glDeleteProgram(name), "(program: int) \u2192 nothing")
LYGL_DELETE(deleteShader, "glDeleteShader", glDeleteShader(name), "(shader: int) \u2192 nothing")
LYGL_DELETE(compileShader, "glCompileShader", glCompileShader(name), "(shader: int) \u2192 nothing")
LYGL_DELETE(linkProgram, "glLinkProgram", glLinkProgram(name), "(program: int) \u2192 nothing")
LYGL_DELETE(useProgram, "glUseProgram", glUseProgram(name), "(program: int) \u2192 nothing")
LYGL_DELETE(validateProgram, "glValidateProgram", glValidateProgram(name), "(program: int) \u2192 nothing")

LYGL_CALL(_bindBuffer, "nn", "glBindBuffer", glBindBuffer(toUint(L, 1), toUint(L, 2)),
          "(int, int) \u2192 nothing")
LYGL_CALL(_bindFramebuffer, "nn", "glBindFramebuffer", glBindFramebuffer(toUint(L, 1), toUint(L, 2)),
          "(int, int) \u2192 nothing")
LYGL_CALL(_bindRenderbuffer, "nn", "glBindRenderbuffer", glBindRenderbuffer(toUint(L, 1), toUint(L, 2)),
          "(int, int) \u2192 nothing")
LYGL_CALL(_bindTexture, "nn", "glBindTexture", glBindTexture(toUint(L, 1), toUint(L, 2)),
          "(int, int) \u2192 nothing")
LYGL_CALL(_attachShader, "nn", "glAttachShader", glAttachShader(toUint(L, 1), toUint(L, 2)),
          "(int, int) \u2192 nothing")
LYGL_CALL(detachShader, "nn", "glDetachShader", glDetachShader(toUint(L, 1), toUint(L, 2)),
          "(int, int) \u2192 nothing")
// The "s" test lets nil through: a nil name or source reaches no GL call, which would take
// it as a null pointer.
int gl__bindAttribLocation(lua_State* L)
{
    // Not marked unused as in most wrappers: the text is passed on when the name is nil. The
    // binding itself takes effect when the program is next linked.
    static const char kLuaForms[] = "(int, int, string) \u2192 nothing";
    checkArgs(L, "nns", "glBindAttribLocation");
    // The pointer belongs to Lua and stays valid while the argument is on the stack, which covers
    // the GL call.
    const char* name = lua_tostring(L, 3);
    if (name == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    glBindAttribLocation(toUint(L, 1), toUint(L, 2), name);
    return 0;
}

int gl__shaderSource(lua_State* L)
{
    static const char kLuaForms[] = "(shader: int, string: string) \u2192 nothing";
    checkArgs(L, "ns", "glShaderSource");
    // Fetched into a variable because GL wants the address of a pointer, as an array of source
    // pieces.
    const GLchar* source = lua_tostring(L, 2);
    if (source == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // One piece and no length array, so GL reads the source up to its zero byte. GL copies the
    // text during the call, so Lua may collect the string afterwards.
    glShaderSource(static_cast<GLuint>(toInt(L, 1)), 1, &source, nullptr);
    return 0;
}

// Compares GL's answer with 0 and pushes a real boolean. Pushed as a number, a "no" would count as
// true in Lua, where 0 is not false.
#define LYGL_IS(NAME, GLNAME, CALL)                                                                          \
    int gl_##NAME(lua_State* L)                                                                              \
    {                                                                                                        \
        [[maybe_unused]] static const char kLuaForms[] = "(int) \u2192 bool";                                \
        checkArgs(L, "n", GLNAME);                                                                           \
        lua_pushboolean(L, CALL(toUint(L, 1)) != 0);                                                         \
        return 1;                                                                                            \
    }

LYGL_IS(isBuffer, "glIsBuffer", glIsBuffer)
LYGL_IS(isEnabled, "glIsEnabled", glIsEnabled)
LYGL_IS(isFramebuffer, "glIsFramebuffer", glIsFramebuffer)
LYGL_IS(isProgram, "glIsProgram", glIsProgram)
LYGL_IS(isRenderbuffer, "glIsRenderbuffer", glIsRenderbuffer)
LYGL_IS(isShader, "glIsShader", glIsShader)
LYGL_IS(isTexture, "glIsTexture", glIsTexture)

int gl_checkFramebufferStatus(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int) \u2192 int";
    checkArgs(L, "n", "glCheckFramebufferStatus");
    // The status enum goes to the script as a number, to be compared with GL_FRAMEBUFFER_COMPLETE.
    // GL answers 0 if the target itself is wrong.
    lua_pushnumber(L, glCheckFramebufferStatus(toUint(L, 1)));
    return 1;
}

int gl_getError(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 int";
    checkArgs(L, "", "glGetError");
    // GL clears the flag that it hands out. Several can be pending, so a script that wants a clean
    // start asks until it gets 0.
    lua_pushnumber(L, glGetError());
    return 1;
}

int gl__getProgramParameter(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(program: int, pname: int) \u2192 int";
    checkArgs(L, "nn", "glGetProgramiv");
    // Keeps 0 if GL refuses the program or the parameter name, since GL then writes nothing.
    GLint value = 0;
    glGetProgramiv(toUint(L, 1), toUint(L, 2), &value);
    lua_pushnumber(L, value);
    return 1;
}

int gl__getShaderParameter(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(shader: int, pname: int) \u2192 int";
    checkArgs(L, "nn", "glGetShaderiv");
    // Starts at 0 for the same reason. For GL_COMPILE_STATUS that 0 reads as "not compiled".
    GLint value = 0;
    glGetShaderiv(toUint(L, 1), toUint(L, 2), &value);
    lua_pushnumber(L, value);
    return 1;
}

int gl_getTexParameter(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(target: int, pname: int) \u2192 number";
    checkArgs(L, "nn", "glGetTexParameterfv");
    // Room for the widest answer (a border colour) though the pnames of ES 2 give one value.
    GLfloat values[4] = {0, 0, 0, 0};
    glGetTexParameterfv(toUint(L, 1), toUint(L, 2), values);
    // Enum answers pass through a float without loss: GL_LINEAR, 9729, is far below the point
    // where a float skips whole numbers.
    lua_pushnumber(L, values[0]);
    return 1;
}

// GL also answers -1 for an attribute that the shader declares but does not use, so -1 does not
// have to mean a misspelt name.
int gl__getAttribLocation(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int, string) \u2192 int";
    checkArgs(L, "ns", "glGetAttribLocation");
    // A nil name names nothing: GL's answer for a name it does not know.
    const char* name = lua_tostring(L, 2);
    lua_pushnumber(L, name ? glGetAttribLocation(toUint(L, 1), name) : -1);
    return 1;
}

// The location holds until the program is linked again. The uniform functions further down take it
// as their first argument, and GL silently ignores -1 there.
int gl__getUniformLocation(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int, string) \u2192 int";
    checkArgs(L, "ns", "glGetUniformLocation");
    // A nil name names nothing: GL's answer for a name it does not know.
    const char* name = lua_tostring(L, 2);
    lua_pushnumber(L, name ? glGetUniformLocation(toUint(L, 1), name) : -1);
    return 1;
}

// A text that GL reports the length of and then writes, zero ended.
template <class LengthFn, class TextFn>
void pushGLText(lua_State* L, GLuint object, GLenum lengthName, LengthFn length, TextFn text)
{
    // The two functions passed in must belong to the same kind of object, as glGetProgramiv and
    // glGetProgramInfoLog do. The size that GL reports includes the closing zero.
    GLint size = 0;
    length(object, lengthName, &size);
    // Covers both an object without any text and a query that GL refused, which leaves size at 0.
    if (size <= 0) {
        lua_pushstring(L, "");
        return;
    }
    // One byte more than GL asked for. A log of 11 characters is reported as 12 and gets a buffer
    // of 13, of which GL may write 12.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    text(object, size, nullptr, buffer.data());
    buffer.back() = '\0';
    pushString(L, buffer);
}

// Of use after linking or validating, when GL writes its messages to this log.
int gl__getProgramInfoLog(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(program: int) \u2192 string";
    checkArgs(L, "n", "glGetProgramInfoLog");
    pushGLText(L, toUint(L, 1), GL_INFO_LOG_LENGTH, glGetProgramiv, glGetProgramInfoLog);
    return 1;
}

// Of use after compiling, whether or not it succeeded, since warnings can appear here too.
int gl__getShaderInfoLog(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(shader: int) \u2192 string";
    checkArgs(L, "n", "glGetShaderInfoLog");
    pushGLText(L, toUint(L, 1), GL_INFO_LOG_LENGTH, glGetShaderiv, glGetShaderInfoLog);
    return 1;
}

int gl__getShaderSource(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(shader: int) \u2192 string";
    checkArgs(L, "n", "glGetShaderSource");
    // The same length query as for the log, but asked for the source length; mixing the two up
    // would cut the text or overstate it.
    pushGLText(L, toUint(L, 1), GL_SHADER_SOURCE_LENGTH, glGetShaderiv, glGetShaderSource);
    return 1;
}

// The size, type and name of active attribute or uniform index of program; size -1 and type
// ~0 stay when GL reports nothing.
template <class ActiveFn>
std::vector<char> queryActive(GLuint program, GLuint index, GLenum maxLengthName, ActiveFn active,
                              GLint* size, GLenum* type)
{
    // GL reports the longest name among the program's attributes or uniforms, closing zero
    // included, so one buffer size fits any index.
    GLint length = 0;
    glGetProgramiv(program, maxLengthName, &length);
    // If the longest name is "u_color", GL reports 8, the buffer gets 9 bytes and GL is told 8.
    // With a report of 0 there are still two bytes, so the call below has room for its closing
    // zero.
    std::vector<char> name(static_cast<size_t>(length > 0 ? length : 1) + 1, '\0');
    *size = -1;
    *type = static_cast<GLenum>(-1);
    // The last byte is kept out of the size given to GL, so the name ends in a zero even when it
    // fills the rest.
    active(program, index, static_cast<GLsizei>(name.size() - 1), nullptr, size, type, name.data());
    return name;
}

template <class ActiveFn>
int pushActive(lua_State* L, const char* function, GLenum maxLengthName, ActiveFn active)
{
    // Pushes size, type and name, in that order. For an index that GL rejects the script gets -1,
    // 4294967295 and an empty text.
    checkArgs(L, "nn", function);
    GLint size = -1;
    GLenum type = static_cast<GLenum>(-1);
    const std::vector<char> name =
        queryActive(toUint(L, 1), toUint(L, 2), maxLengthName, active, &size, &type);
    lua_pushnumber(L, size);
    lua_pushnumber(L, type);
    pushString(L, name);
    return 3;
}

// The index runs from 0 to the active attribute count less one. It is a place in GL's list, not
// the location that the vertexAttrib functions take.
int gl__getActiveAttrib(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(program: int, index: int) \u2192 int, int, string";
    return pushActive(L, "glGetActiveAttrib", GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, glGetActiveAttrib);
}

// The size is the number of array elements, or 1 for a plain uniform. The index is not a location
// here either.
int gl__getActiveUniform(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(program: int, index: int) \u2192 int, int, string";
    return pushActive(L, "glGetActiveUniform", GL_ACTIVE_UNIFORM_MAX_LENGTH, glGetActiveUniform);
}

int gl__getAttachedShaders(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(program: int) \u2192 int list";
    checkArgs(L, "n", "glGetAttachedShaders");
    const GLuint program = toUint(L, 1);
    GLint count = 0;
    // The count is asked first because it sets both the size of the array and the limit passed to
    // GL.
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &count);
    const GLsizei n = count > 0 ? count : 0;
    // The extra element keeps the array non-empty even when no shader is attached.
    std::vector<GLuint> shaders(static_cast<size_t>(n) + 1, 0);
    if (n > 0) {
        glGetAttachedShaders(program, n, nullptr, shaders.data());
    }
    pushNumbers(L, shaders.data(), n);
    return 1;
}

// The type of the uniform at a location, or -1 when none is there. A location is not an index
// into the active uniforms (an array takes a location per element, and GL orders the list as it
// likes), so each active uniform's locations are asked by name.
GLenum uniformTypeAt(GLuint program, GLint location)
{
    // Stays 0 if the program name is wrong, so the loop does not run and the answer is -1.
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint index = 0; index < count; ++index) {
        GLint size = -1;
        GLenum type = static_cast<GLenum>(-1);
        // Asked anew in each round, since size and type are set by the same query that yields the
        // name.
        std::vector<char> raw = queryActive(program, static_cast<GLuint>(index), GL_ACTIVE_UNIFORM_MAX_LENGTH,
                                            glGetActiveUniform, &size, &type);
        // Built from the pointer, so the text ends at GL's zero byte and leaves out the unused
        // rest of the buffer.
        std::string name(raw.data());
        // An array is listed as its first element, "name[0]".
        const bool array = name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0;
        // With the suffix gone, any element's name can be put together from the bare one.
        if (array) {
            name.resize(name.size() - 3);
        }
        // At least one round, so that a uniform reported without a usable size is still asked for
        // once.
        for (GLint element = 0; element < std::max(size, 1); ++element) {
            // For "u_bones[0]" with size 3 the names asked are "u_bones[0]", "u_bones[1]" and
            // "u_bones[2]"; a plain "u_color" is asked as it stands.
            const std::string asked = array || size > 1 ? name + "[" + std::to_string(element) + "]" : name;
            if (glGetUniformLocation(program, asked.c_str()) == location) {
                return type;
            }
        }
    }
    return static_cast<GLenum>(-1);
}

int gl__getUniform(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(program: int, location: int) \u2192 number list";
    checkArgs(L, "nn", "glGetUniformfv");
    const GLuint program = toUint(L, 1);
    const GLuint location = toUint(L, 2);
    // GL writes as many values as the uniform's type has and does not say how many, so the type
    // must be known before the values are fetched.
    const GLenum type = uniformTypeAt(program, static_cast<GLint>(location));
    int count = 0;
    bool floats = true;
    // The count is the number of components: a vec3 has 3 and a mat3 has 9. Matrices reach the
    // script as one flat list, column by column.
    switch (type) {
    case GL_FLOAT:
        count = 1;
        break;
    case GL_FLOAT_VEC2:
        count = 2;
        break;
    case GL_FLOAT_VEC3:
        count = 3;
        break;
    case GL_FLOAT_VEC4:
    case GL_FLOAT_MAT2:
        count = 4;
        break;
    case GL_FLOAT_MAT3:
        count = 9;
        break;
    case GL_FLOAT_MAT4:
        count = 16;
        break;
    case GL_INT:
    case GL_INT_VEC2:
    case GL_INT_VEC3:
    case GL_INT_VEC4:
        floats = false;
        // The four integer types share one read path and differ only in this count, from 1 to 4.
        count = type == GL_INT ? 1 : type == GL_INT_VEC2 ? 2 : type == GL_INT_VEC3 ? 3 : 4;
        break;
    // Reached by types that are not read here, such as samplers and booleans, and by the -1 that
    // uniformTypeAt answers for a location without a uniform.
    default: {
        tolua_Error err;
        std::memset(&err, 0, sizeof(err));
        // Points the message at the second argument, the location, because that is what selects
        // the type.
        err.index = 2;
        err.type = "a float or int uniform";
        tolua_error(L, "#ferror in function 'glGetUniformfv'.", &err);
        return 0;
    }
    }
    if (floats) {
        // Sixteen values are the most that any accepted type has, namely a mat4, so GL cannot
        // write past the end.
        GLfloat values[16] = {0};
        glGetUniformfv(program, static_cast<GLint>(location), values);
        pushNumbers(L, values, count);
    } else {
        // Integer uniforms are read through the integer call, so large values are not rounded to a
        // float on the way.
        GLint values[16] = {0};
        glGetUniformiv(program, static_cast<GLint>(location), values);
        pushNumbers(L, values, count);
    }
    return 1;
}

int gl_getSupportedExtensions(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 string list";
    checkArgs(L, "", "glGetSupportedExtensions");
    const char* raw = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // glGetString answers null when there is no current context. A std::string must not be built
    // from null.
    const std::string text = raw ? raw : "";
    lua_newtable(L);
    int index = 1;
    size_t start = 0;
    // The character after a separator always begins the next name.
    for (size_t i = 0; i <= text.size();) {
        // The end of the text counts as a separator, so that the last name is stored as well.
        if (i == text.size() || text[i] == ' ' || text[i] == ',') {
            lua_pushstring(L, text.substr(start, i - start).c_str());
            lua_rawseti(L, -2, index++);
            start = i + 1;
            // Steps over the separator and the first character of the next name. In "A B", "A" is
            // stored at position 1 and "B" at the end, position 3. In "A " the step from 1 to 3
            // passes the end, so a trailing blank adds no empty entry.
            i += 2;
        } else {
            ++i;
        }
    }
    return 1;
}

// ---- data from Lua tables ----

int gl_bufferData(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(target: int, length: int, data: number list, usage: int) \u2192 nothing";
    checkArgs(L, "nntn", "glBufferData");
    // The length counts floats, not bytes, and is tested before the table is copied.
    const long long n = count(L, 2, "glBufferData");
    const std::vector<GLfloat> data = readTable<GLfloat>(L, 3, n);
    // Four bytes for each float: three entries make a buffer of 12 bytes. With length 0 GL gets
    // size 0 and no data.
    glBufferData(toUint(L, 1), static_cast<GLsizeiptr>(n * 4), data.empty() ? nullptr : data.data(),
                 toUint(L, 4));
    return 0;
}

int gl_bufferSubData(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(target: int, offset: int, length: int, data: number list) \u2192 nothing";
    checkArgs(L, "nnnt", "glBufferSubData");
    // As in bufferData, the length counts floats. The offset does too, so scripts do not work in
    // bytes in either call.
    const long long n = count(L, 3, "glBufferSubData");
    const std::vector<GLfloat> data = readTable<GLfloat>(L, 4, n);
    if (n > 0) {
        // With offset 2 and length 3, bytes 8 to 19 are replaced. The offset is widened before it
        // is multiplied, so in a 64-bit build the product does not overflow an int.
        glBufferSubData(toUint(L, 1), static_cast<GLintptr>(toInt(L, 2)) * 4, static_cast<GLsizeiptr>(n * 4),
                        data.data());
    }
    return 0;
}

int gl_compressedTexImage2D(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(target: int, level: int, internalformat: int, width: int, height: int, border: int, imageSize: int, "
        "length: int, data: int list) \u2192 nothing";
    checkArgs(L, "nnnnnnnnt", "glCompressedTexImage2D");
    // imageSize is what GL will read, and length is how many entries are copied from the table.
    // They are separate arguments, so one has to be checked against the other.
    const GLint imageSize = toInt(L, 7);
    const long long n = count(L, 8, "glCompressedTexImage2D");
    // An imageSize of 32 with a length of 16 is refused, as GL would read past the copy. A longer
    // table is fine; the surplus is copied but not used.
    if (imageSize < 0 || n < imageSize) {
        refuse(L, "glCompressedTexImage2D");
    }
    const std::vector<GLubyte> data = readTable<GLubyte>(L, 9, n);
    // The data pointer is null only for length 0, and the check above then leaves 0 as the only
    // possible imageSize.
    glCompressedTexImage2D(toUint(L, 1), toInt(L, 2), toUint(L, 3), toInt(L, 4), toInt(L, 5), toInt(L, 6),
                           imageSize, data.empty() ? nullptr : data.data());
    return 0;
}

int gl_compressedTexSubImage2D(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(target: int, level: int, xoffset: int, yoffset: int, width: int, height: int, format: int, "
        "imageSize: int, length: int, data: int list) \u2192 nothing";
    checkArgs(L, "nnnnnnnnnt", "glCompressedTexSubImage2D");
    const GLint imageSize = toInt(L, 8);
    const long long n = count(L, 9, "glCompressedTexSubImage2D");
    // The same rule as for whole compressed images: the copied bytes must cover what GL is told to
    // read.
    if (imageSize < 0 || n < imageSize) {
        refuse(L, "glCompressedTexSubImage2D");
    }
    const std::vector<GLubyte> data = readTable<GLubyte>(L, 10, n);
    glCompressedTexSubImage2D(toUint(L, 1), toInt(L, 2), toInt(L, 3), toInt(L, 4), toInt(L, 5), toInt(L, 6),
                              toUint(L, 7), imageSize, data.empty() ? nullptr : data.data());
    return 0;
}

int gl__texImage2D(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(target: int, level: int, internalformat: int, width: int, height: int, border: int, format: int, "
        "type: int, length: int, pixels: int list) \u2192 nothing";
    checkArgs(L, "nnnnnnnnnt", "glTexImage2D");
    // Size, format and type are converted once, so that the check below and the GL call work with
    // the same values.
    const GLint width = toInt(L, 4);
    const GLint height = toInt(L, 5);
    const GLenum format = toUint(L, 7);
    const GLenum type = toUint(L, 8);
    const long long n = count(L, 9, "glTexImage2D");
    // No data at all is GL's own "allocate only"; otherwise the table must cover the image.
    if (n > 0 && n < imageBytes(width, height, format, type, false)) {
        refuse(L, "glTexImage2D");
    }
    // Each table entry is one byte, whatever the pixel type. A 5_6_5 pixel therefore takes two
    // entries, in the byte order of the machine.
    const std::vector<GLubyte> data = readTable<GLubyte>(L, 10, n);
    // With length 0 the pointer is null, so GL sets up the texture's storage and leaves its
    // content undefined.
    glTexImage2D(toUint(L, 1), toInt(L, 2), toInt(L, 3), width, height, toInt(L, 6), format, type,
                 data.empty() ? nullptr : data.data());
    return 0;
}

int gl__texSubImage2D(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(target: int, level: int, xoffset: int, yoffset: int, width: int, height: int, format: int, "
        "type: int, length: int, pixels: int list) \u2192 nothing";
    checkArgs(L, "nnnnnnnnnt", "glTexSubImage2D");
    const GLint width = toInt(L, 5);
    const GLint height = toInt(L, 6);
    const GLenum format = toUint(L, 7);
    const GLenum type = toUint(L, 8);
    const long long n = count(L, 9, "glTexSubImage2D");
    // Asked for separately from the test because two decisions hang on it: whether the table is
    // long enough and whether there is anything to upload.
    const long long needed = imageBytes(width, height, format, type, false);
    // Length 0 is no special case here, unlike in glTexImage2D: an update of existing storage
    // needs its pixels. A 2 × 2 RGBA area of bytes needs 16 entries at the default unpack state.
    if (needed > 0 && n < needed) {
        refuse(L, "glTexSubImage2D");
    }
    const std::vector<GLubyte> data = readTable<GLubyte>(L, 10, n);
    // An empty area makes no GL call at all, so GL reports no error for it either.
    if (needed > 0) {
        glTexSubImage2D(toUint(L, 1), toInt(L, 2), toInt(L, 3), toInt(L, 4), width, height, format, type,
                        data.data());
    }
    return 0;
}

int gl_readPixels(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(x: int, y: int, width: int, height: int, format: int, type: int, length: int) \u2192 int list";
    checkArgs(L, "nnnnnnn", "glReadPixels");
    const double wanted = number(L, 7);
    // Written as a negation so that NaN lands here too. Zero, negative and NaN lengths give an
    // empty table, where count would refuse the last two.
    if (!(wanted > 0)) {
        lua_newtable(L);
        return 1;
    }
    const long long n = count(L, 7, "glReadPixels");
    const GLint width = toInt(L, 3);
    const GLint height = toInt(L, 4);
    const GLenum format = toUint(L, 5);
    const GLenum type = toUint(L, 6);
    // GL writes into the vector, so the length must cover the whole image. The pack state applies
    // here, not the unpack state used for uploads.
    if (n < imageBytes(width, height, format, type, true)) {
        refuse(L, "glReadPixels");
    }
    // The answer has as many entries as were asked for. Reading one RGBA pixel of bytes with
    // length 8 gives its four bytes and then four zeros.
    std::vector<GLubyte> pixels(static_cast<size_t>(n), 0);
    glReadPixels(toInt(L, 1), toInt(L, 2), width, height, format, type, pixels.data());
    pushNumbers(L, pixels.data(), n);
    return 1;
}

int gl_drawElements(lua_State* L)
{
    static const char kLuaForms[] =
        "(mode: int, count: int, type: int, length: int) \u2192 nothing | "
        "(mode: int, count: int, type: int, length: int, indices: int list) \u2192 nothing";
    // The fifth argument is optional at this stage; whether it is really needed depends on the
    // length, which is looked at below.
    checkArgs(L, "nnnnT", "glDrawElements");
    const GLenum mode = toUint(L, 1);
    const GLint elements = toInt(L, 2);
    const GLenum type = toUint(L, 3);
    // The length counts indices, not bytes, and also selects the source: 0 means the bound element
    // buffer, anything else means the table.
    const long long n = count(L, 4, "glDrawElements");
    if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_INT) {
        // GL takes no other index type.
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (n == 0) {
        // Offset 0 of the bound element buffer; without one GL would read client address 0.
        if (elements > 0 && !boundBuffer(GL_ELEMENT_ARRAY_BUFFER_BINDING)) {
            refuse(L, "glDrawElements");
        }
        // The null pointer is read as offset 0, so a draw from a buffer starts at its first index.
        glDrawElements(mode, elements, type, nullptr);
        return 0;
    }
    // checkArgs let a missing table pass, so it is tested here. GL reads as many indices as
    // elements says, so the table must supply at least that many.
    if (!lua_istable(L, 5) || n < elements) {
        refuse(L, "glDrawElements");
    }
    // Client indices: the element buffer must not turn the pointer into an offset.
    if (boundBuffer(GL_ELEMENT_ARRAY_BUFFER_BINDING)) {
        refuse(L, "glDrawElements");
    }
    // GL steps through the indices at the width of the type, so each width needs a vector of its
    // own. readTable keeps the low bits, so for bytes an index of 256 would become 0.
    if (type == GL_UNSIGNED_BYTE) {
        const std::vector<GLubyte> indices = readTable<GLubyte>(L, 5, n);
        glDrawElements(mode, elements, type, indices.data());
    } else if (type == GL_UNSIGNED_SHORT) {
        // Two bytes an index, which reaches vertices 0 to 65535.
        const std::vector<GLushort> indices = readTable<GLushort>(L, 5, n);
        glDrawElements(mode, elements, type, indices.data());
    } else {
        // Four bytes an index. ES 2 offers this type only as an extension; without it GL reports
        // an error and draws nothing.
        const std::vector<GLuint> indices = readTable<GLuint>(L, 5, n);
        glDrawElements(mode, elements, type, indices.data());
    }
    return 0;
}

// Serves the eight scalar functions: k is the number of components, 1 to 4, and floats picks
// between the two GL families. The tables are indexed with k - 1, so a k outside that range must
// not be passed. The value goes to the program in use, not to one named by the script.
int uniformScalars(lua_State* L, int k, bool floats)
{
    static const char* const kFloatNames[] = {"glUniform1f", "glUniform2f", "glUniform3f", "glUniform4f"};
    static const char* const kIntNames[] = {"glUniform1i", "glUniform2i", "glUniform3i", "glUniform4i"};
    // One letter for the location and one for each component: k = 3 takes "nnnn".
    static const char* const kKinds[] = {"nn", "nnn", "nnnn", "nnnnn"};
    checkArgs(L, kKinds[k - 1], floats ? kFloatNames[k - 1] : kIntNames[k - 1]);
    const GLint location = toInt(L, 1);
    if (floats) {
        GLfloat v[4] = {0, 0, 0, 0};
        for (int i = 0; i < k; ++i) {
            // Argument 1 is the location, so component 0 is argument 2.
            v[i] = toFloat(L, i + 2);
        }
        // GL has a separate function for each count, hence the switch; the default branch stands
        // for k = 4.
        switch (k) {
        case 1:
            glUniform1f(location, v[0]);
            break;
        case 2:
            glUniform2f(location, v[0], v[1]);
            break;
        case 3:
            glUniform3f(location, v[0], v[1], v[2]);
            break;
        default:
            glUniform4f(location, v[0], v[1], v[2], v[3]);
            break;
        }
    } else {
        GLint v[4] = {0, 0, 0, 0};
        for (int i = 0; i < k; ++i) {
            // Fractions are cut off here. The one-component form is also how a sampler is given
            // its texture unit.
            v[i] = toInt(L, i + 2);
        }
        switch (k) {
        case 1:
            glUniform1i(location, v[0]);
            break;
        case 2:
            glUniform2i(location, v[0], v[1]);
            break;
        case 3:
            glUniform3i(location, v[0], v[1], v[2]);
            break;
        default:
            glUniform4i(location, v[0], v[1], v[2], v[3]);
            break;
        }
    }
    return 0;
}

// The array form of uniformScalars, with the same meaning of k and floats. elements is how many
// vectors GL sets, while the length is how many numbers the table supplies.
int uniformVectors(lua_State* L, int k, bool floats)
{
    static const char* const kFloatNames[] = {"glUniform1fv", "glUniform2fv", "glUniform3fv", "glUniform4fv"};
    static const char* const kIntNames[] = {"glUniform1iv", "glUniform2iv", "glUniform3iv", "glUniform4iv"};
    const char* function = floats ? kFloatNames[k - 1] : kIntNames[k - 1];
    checkArgs(L, "nnnt", function);
    const GLint location = toInt(L, 1);
    const GLint elements = toInt(L, 2);
    const long long n = count(L, 3, function);
    // glUniform3fv with 2 elements needs 6 numbers. The product is taken in 64 bits, because a
    // large element count times 4 would overflow an int.
    if (elements < 0 || n < static_cast<long long>(elements) * k) {
        refuse(L, function);
    }
    if (floats) {
        const std::vector<GLfloat> v = readTable<GLfloat>(L, 4, n);
        // The pointer is null only for length 0, and the check above has then made sure that
        // elements is 0 as well.
        const GLfloat* p = v.empty() ? nullptr : v.data();
        switch (k) {
        case 1:
            glUniform1fv(location, elements, p);
            break;
        case 2:
            glUniform2fv(location, elements, p);
            break;
        case 3:
            glUniform3fv(location, elements, p);
            break;
        default:
            glUniform4fv(location, elements, p);
            break;
        }
    } else {
        // A separate copy with integer elements, since GL reads the bytes as they are and would
        // misread floats.
        const std::vector<GLint> v = readTable<GLint>(L, 4, n);
        const GLint* p = v.empty() ? nullptr : v.data();
        switch (k) {
        case 1:
            glUniform1iv(location, elements, p);
            break;
        case 2:
            glUniform2iv(location, elements, p);
            break;
        case 3:
            glUniform3iv(location, elements, p);
            break;
        default:
            glUniform4iv(location, elements, p);
            break;
        }
    }
    return 0;
}

// This and the seven functions after it only fix the component count and the number type;
// uniformScalars tests the arguments and makes the call.
int gl_uniform1f(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int, number) \u2192 nothing";
    return uniformScalars(L, 1, true);
}

int gl_uniform2f(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int, number, number) \u2192 nothing";
    return uniformScalars(L, 2, true);
}

int gl_uniform3f(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int, number, number, number) \u2192 nothing";
    return uniformScalars(L, 3, true);
}

int gl_uniform4f(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int, number, number, number, number) \u2192 nothing";
    return uniformScalars(L, 4, true);
}

// The integer family starts here. GL rejects it for float uniforms, so a script has to match the
// shader's declaration.
int gl_uniform1i(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int, int) \u2192 nothing";
    return uniformScalars(L, 1, false);
}

int gl_uniform2i(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int, int, int) \u2192 nothing";
    return uniformScalars(L, 2, false);
}

int gl_uniform3i(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int, int, int, int) \u2192 nothing";
    return uniformScalars(L, 3, false);
}

int gl_uniform4i(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int, int, int, int, int) \u2192 nothing";
    return uniformScalars(L, 4, false);
}

// From here on the values come as a table, and uniformVectors checks its length. The count is in
// vectors and the length in single numbers.
int gl_uniform1fv(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(location: int, count: int, length: int, value: number list) \u2192 nothing";
    return uniformVectors(L, 1, true);
}

int gl_uniform2fv(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(location: int, count: int, length: int, value: number list) \u2192 nothing";
    return uniformVectors(L, 2, true);
}

int gl_uniform3fv(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(location: int, count: int, length: int, value: number list) \u2192 nothing";
    return uniformVectors(L, 3, true);
}

int gl_uniform4fv(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(location: int, count: int, length: int, value: number list) \u2192 nothing";
    return uniformVectors(L, 4, true);
}

// The integer counterpart; false selects the integer GL functions and an integer copy of the
// table.
int gl_uniform1iv(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(location: int, count: int, length: int, value: int list) \u2192 nothing";
    return uniformVectors(L, 1, false);
}

int gl_uniform2iv(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(location: int, count: int, length: int, value: int list) \u2192 nothing";
    return uniformVectors(L, 2, false);
}

int gl_uniform3iv(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(location: int, count: int, length: int, value: int list) \u2192 nothing";
    return uniformVectors(L, 3, false);
}

int gl_uniform4iv(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(location: int, count: int, length: int, value: int list) \u2192 nothing";
    return uniformVectors(L, 4, false);
}

// size is the number of rows and columns, 2 to 4. One matrix is set per call, so a matrix array
// cannot be filled in one go.
int uniformMatrix(lua_State* L, int size, const char* kinds, const char* function)
{
    checkArgs(L, kinds, function);
    const GLint location = toInt(L, 1);
    // The kinds string also decides how the flag is read. A number goes through toFlag, because
    // lua_toboolean would take 0 for true; a boolean is read directly.
    const GLboolean transpose =
        kinds[1] == 'b' ? static_cast<GLboolean>(lua_toboolean(L, 2) ? GL_TRUE : GL_FALSE) : toFlag(L, 2);
    const long long n = count(L, 3, function);
    // A matrix needs 4, 9 or 16 numbers. Since at least four are required, the vector read below
    // is not empty and its pointer can be used without a test.
    if (n < size * size) {
        refuse(L, function);
    }
    const std::vector<GLfloat> v = readTable<GLfloat>(L, 4, n);
    switch (size) {
    case 2:
        // The numbers are taken column by column. ES 2 accepts only false for transpose and
        // reports an error otherwise.
        glUniformMatrix2fv(location, 1, transpose, v.data());
        break;
    case 3:
        glUniformMatrix3fv(location, 1, transpose, v.data());
        break;
    default:
        glUniformMatrix4fv(location, 1, transpose, v.data());
        break;
    }
    return 0;
}

int gl_uniformMatrix2fv(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(location: int, transpose: int, length: int, value: number list) \u2192 nothing";
    // The second letter is "n", so scripts pass the transpose flag as a number, 0 or 1.
    return uniformMatrix(L, 2, "nnnt", "glUniformMatrix2fv");
}

int gl_uniformMatrix3fv(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(location: int, transpose: int, length: int, value: number list) \u2192 nothing";
    return uniformMatrix(L, 3, "nnnt", "glUniformMatrix3fv");
}

int gl_uniformMatrix4fv(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(location: int, transpose: bool, length: int, value: number list) \u2192 nothing";
    // The second letter is "b" here, so this size takes a boolean for transpose, unlike the two
    // smaller ones.
    return uniformMatrix(L, 4, "nbnt", "glUniformMatrix4fv");
}

// Sets the constant value that a vertex attribute has while its array is disabled. k is the number
// of components, 1 to 4, and also the index into the two tables.
int vertexAttribScalars(lua_State* L, int k)
{
    static const char* const kNames[] = {"glVertexAttrib1f", "glVertexAttrib2f", "glVertexAttrib3f",
                                         "glVertexAttrib4f"};
    static const char* const kKinds[] = {"nn", "nnn", "nnnn", "nnnnn"};
    checkArgs(L, kKinds[k - 1], kNames[k - 1]);
    const GLuint index = toUint(L, 1);
    // The same values that GL fills in for components left out of the shorter forms; only the
    // first k of them are passed on.
    GLfloat v[4] = {0, 0, 0, 1};
    for (int i = 0; i < k; ++i) {
        v[i] = toFloat(L, i + 2);
    }
    switch (k) {
    case 1:
        glVertexAttrib1f(index, v[0]);
        break;
    case 2:
        glVertexAttrib2f(index, v[0], v[1]);
        break;
    case 3:
        glVertexAttrib3f(index, v[0], v[1], v[2]);
        break;
    default:
        glVertexAttrib4f(index, v[0], v[1], v[2], v[3]);
        break;
    }
    return 0;
}

// The same attribute setting with the components taken from a table. There is no element count:
// one vector is set per call.
int vertexAttribVectors(lua_State* L, int k)
{
    static const char* const kNames[] = {"glVertexAttrib1fv", "glVertexAttrib2fv", "glVertexAttrib3fv",
                                         "glVertexAttrib4fv"};
    checkArgs(L, "nnt", kNames[k - 1]);
    const GLuint index = static_cast<GLuint>(toInt(L, 1));
    const long long n = count(L, 2, kNames[k - 1]);
    // glVertexAttrib3fv reads three floats, so a length of 2 is refused; entries past the third
    // are copied but not read.
    if (n < k) {
        refuse(L, kNames[k - 1]);
    }
    const std::vector<GLfloat> v = readTable<GLfloat>(L, 3, n);
    switch (k) {
    case 1:
        glVertexAttrib1fv(index, v.data());
        break;
    case 2:
        glVertexAttrib2fv(index, v.data());
        break;
    case 3:
        glVertexAttrib3fv(index, v.data());
        break;
    default:
        glVertexAttrib4fv(index, v.data());
        break;
    }
    return 0;
}

// The four scalar forms differ only in their component count; vertexAttribScalars does the work.
int gl_vertexAttrib1f(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int, number) \u2192 nothing";
    return vertexAttribScalars(L, 1);
}

int gl_vertexAttrib2f(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int, number, number) \u2192 nothing";
    return vertexAttribScalars(L, 2);
}

int gl_vertexAttrib3f(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int, number, number, number) \u2192 nothing";
    return vertexAttribScalars(L, 3);
}

int gl_vertexAttrib4f(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int, number, number, number, number) \u2192 nothing";
    return vertexAttribScalars(L, 4);
}

// The four table forms hand over in the same way to vertexAttribVectors, which checks the length
// against the component count.
int gl_vertexAttrib1fv(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(index: int, length: int, v: number list) \u2192 nothing";
    return vertexAttribVectors(L, 1);
}

int gl_vertexAttrib2fv(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(index: int, length: int, v: number list) \u2192 nothing";
    return vertexAttribVectors(L, 2);
}

int gl_vertexAttrib3fv(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(index: int, length: int, v: number list) \u2192 nothing";
    return vertexAttribVectors(L, 3);
}

int gl_vertexAttrib4fv(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(index: int, length: int, v: number list) \u2192 nothing";
    return vertexAttribVectors(L, 4);
}

int gl_vertexAttribPointer(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] =
        "(index: int, size: int, type: int, normalized: bool, stride: int, offset: int) \u2192 nothing";
    checkArgs(L, "nnnbnn", "glVertexAttribPointer");
    // The offset counts into the bound array buffer; without one GL would take it for a
    // client address and read from it at the next draw.
    if (!boundBuffer(GL_ARRAY_BUFFER_BINDING)) {
        refuse(L, "glVertexAttribPointer");
    }
    // The offset is in bytes, unlike the one of bufferSubData, which counts floats. For vertices
    // of three position floats followed by two texture floats, the second attribute starts at 12.
    const intptr_t offset = toInt(L, 6);
    // GL notes the array buffer bound at this moment together with the pointer, so binding another
    // one later does not change this attribute.
    glVertexAttribPointer(toUint(L, 1), toInt(L, 2), toUint(L, 3), lua_toboolean(L, 4) ? GL_TRUE : GL_FALSE,
                          toInt(L, 5), reinterpret_cast<const GLvoid*>(offset));
    return 0;
}

// ---- ly.GLNode ----

int tolua_collect_GLNode(lua_State* L)
{
    // Runs when Lua collects the userdata and gives back one reference. The address is taken as a
    // Ref, which is all that release needs, and a cleared address leaves nothing to give back.
    auto* self = static_cast<lyra::Ref*>(tolua_tousertype(L, 1, nullptr));
    if (self) {
        self->release();
    }
    return 0;
}

int lua_lyra_GLNode_create(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 ly.GLNode";
    tolua_Error err;
    // Called on the class, as in ly.GLNode:create(), so argument 1 is the class table and no
    // further argument may follow.
    if (!tolua_isusertable(L, 1, "ly.GLNode", 0, &err) || !tolua_isnoobj(L, 2, &err)) {
        tolua_error(L, "#ferror in function 'create'.", &err);
        return 0;
    }
    auto* node = new lyra::GLNode();
    // The reference from new is handed to the autorelease pool. The node therefore stays valid
    // while it is pushed, and later lives only as long as something else retains it.
    node->autorelease();
    object_to_luaval<lyra::GLNode>(L, "ly.GLNode", node);
    return 1;
}

lyra::GLNode* glnodeSelf(lua_State* L)
{
    void* address = tolua_tousertype(L, 1, nullptr);
    // Cast in two steps because the untyped address is that of the Ref part. Going straight to
    // GLNode would be wrong if Ref did not sit at the start of the object.
    return address ? static_cast<lyra::GLNode*>(static_cast<lyra::Ref*>(address)) : nullptr;
}

int lua_lyra_GLNode_setShaderProgram(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(program: ly.GLProgram) \u2192 nothing";
    tolua_Error err;
    // The tests run from left to right and stop at the first failure, so err describes the first
    // wrong argument.
    if (!tolua_isusertype(L, 1, "ly.GLNode", 0, &err) || !tolua_isusertype(L, 2, "ly.GLProgram", 0, &err) ||
        !tolua_isnoobj(L, 3, &err)) {
        tolua_error(L, "#ferror in function 'setShaderProgram'.", &err);
        return 0;
    }
    lyra::GLNode* self = glnodeSelf(L);
    // The type test looks at the userdata's class, not at its address, so a null address has to be
    // caught separately.
    if (self == nullptr) {
        tolua_error(L, "invalid 'self' in function 'setShaderProgram'", nullptr);
        return 0;
    }
    void* programAddress = tolua_tousertype(L, 2, nullptr);
    auto* program =
        programAddress ? static_cast<lyra::GLProgram*>(static_cast<lyra::Ref*>(programAddress)) : nullptr;
    // Without a native program behind the argument the node keeps the program that it has.
    if (program) {
        self->setGLProgram(program);
    }
    return 0;
}

int lua_lyra_GLNode_registerScriptDrawHandler(lua_State* L)
{
    static const char kLuaForms[] = "(handler: function) \u2192 nothing";
    tolua_Error err;
    // The function is read where every binding reads one (luaval_to_handler, below).
    if (!tolua_isusertype(L, 1, "ly.GLNode", 0, &err) || !tolua_isnoobj(L, 3, &err)) {
        tolua_error(L, "#ferror in function 'registerScriptDrawHandler'.", &err);
        return 0;
    }
    lyra::GLNode* self = glnodeSelf(L);
    if (self == nullptr) {
        tolua_error(L, "invalid 'self' in function 'registerScriptDrawHandler'", nullptr);
        return 0;
    }
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    // No handler was obtained, so nothing is registered and a handler set before stays in place.
    if (handler == 0) {
        return 0;
    }
    // The handler is filed under the node's address and the draw event; the function that
    // unregisters must use the same pair to find it.
    lyra::ScriptHandlerMgr::getInstance()->addObjectHandler(
        static_cast<void*>(self), handler, lyra::ScriptHandlerMgr::HandlerType::GL_NODE_DRAW);
    return 0;
}

int lua_lyra_GLNode_unregisterScriptDrawHandler(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 nothing";
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "ly.GLNode", 0, &err) || !tolua_isnoobj(L, 2, &err)) {
        tolua_error(L, "#ferror in function 'unregisterScriptDrawHandler'.", &err);
        return 0;
    }
    lyra::GLNode* self = glnodeSelf(L);
    if (self == nullptr) {
        tolua_error(L, "invalid 'self' in function 'unregisterScriptDrawHandler'", nullptr);
        return 0;
    }
    // Uses the same address and event type as the registration. Handlers of other event types on
    // this node are not named by this call.
    lyra::ScriptHandlerMgr::getInstance()->removeObjectHandler(
        static_cast<void*>(self), lyra::ScriptHandlerMgr::HandlerType::GL_NODE_DRAW);
    return 0;
}

// Pairs the name that scripts use with the C function behind it. A new wrapper is out of the
// scripts' reach until it has a row in the table below.
struct GLEntry
{
    const char* name;
    lua_CFunction function;
};

// The 128 entries of gl, in their registration order.
const GLEntry kGLEntries[] = {
    {"getSupportedExtensions", gl_getSupportedExtensions},
    {"activeTexture", gl_activeTexture},
    {"_attachShader", gl__attachShader},
    {"_bindAttribLocation", gl__bindAttribLocation},
    {"_bindBuffer", gl__bindBuffer},
    {"_bindFramebuffer", gl__bindFramebuffer},
    {"_bindRenderbuffer", gl__bindRenderbuffer},
    {"_bindTexture", gl__bindTexture},
    {"blendColor", gl_blendColor},
    {"blendEquation", gl_blendEquation},
    {"blendEquationSeparate", gl_blendEquationSeparate},
    {"blendFunc", gl_blendFunc},
    {"blendFuncSeparate", gl_blendFuncSeparate},
    {"bufferData", gl_bufferData},
    {"bufferSubData", gl_bufferSubData},
    {"checkFramebufferStatus", gl_checkFramebufferStatus},
    {"clear", gl_clear},
    {"clearColor", gl_clearColor},
    {"clearDepthf", gl_clearDepthf},
    {"clearStencil", gl_clearStencil},
    {"colorMask", gl_colorMask},
    {"_compileShader", gl__compileShader},
    {"compressedTexImage2D", gl_compressedTexImage2D},
    {"compressedTexSubImage2D", gl_compressedTexSubImage2D},
    {"copyTexImage2D", gl_copyTexImage2D},
    {"copyTexSubImage2D", gl_copyTexSubImage2D},
    {"_createProgram", gl__createProgram},
    {"_createShader", gl__createShader},
    {"cullFace", gl_cullFace},
    {"_deleteBuffer", gl__deleteBuffer},
    {"_deleteFramebuffer", gl__deleteFramebuffer},
    {"_deleteProgram", gl__deleteProgram},
    {"_deleteRenderbuffer", gl__deleteRenderbuffer},
    {"_deleteShader", gl__deleteShader},
    {"_deleteTexture", gl__deleteTexture},
    {"depthFunc", gl_depthFunc},
    {"depthMask", gl_depthMask},
    {"depthRangef", gl_depthRangef},
    {"detachShader", gl_detachShader},
    {"disable", gl_disable},
    {"disableVertexAttribArray", gl_disableVertexAttribArray},
    {"drawArrays", gl_drawArrays},
    {"drawElements", gl_drawElements},
    {"enable", gl_enable},
    {"enableVertexAttribArray", gl_enableVertexAttribArray},
    {"finish", gl_finish},
    {"flush", gl_flush},
    {"framebufferRenderbuffer", gl_framebufferRenderbuffer},
    {"framebufferTexture2D", gl_framebufferTexture2D},
    {"frontFace", gl_frontFace},
    {"_createBuffer", gl__createBuffer},
    {"_createFramebuffer", gl__createFramebuffer},
    {"_createRenderbuffer", gl__createRenderbuffer},
    {"_createTexture", gl__createTexture},
    {"generateMipmap", gl_generateMipmap},
    {"_getActiveAttrib", gl__getActiveAttrib},
    {"_getActiveUniform", gl__getActiveUniform},
    {"_getAttachedShaders", gl__getAttachedShaders},
    {"_getAttribLocation", gl__getAttribLocation},
    {"getError", gl_getError},
    {"_getProgramInfoLog", gl__getProgramInfoLog},
    {"_getProgramParameter", gl__getProgramParameter},
    {"_getShaderInfoLog", gl__getShaderInfoLog},
    {"_getShaderSource", gl__getShaderSource},
    {"_getShaderParameter", gl__getShaderParameter},
    {"getTexParameter", gl_getTexParameter},
    {"_getUniformLocation", gl__getUniformLocation},
    {"_getUniform", gl__getUniform},
    {"hint", gl_hint},
    {"isBuffer", gl_isBuffer},
    {"isEnabled", gl_isEnabled},
    {"isFramebuffer", gl_isFramebuffer},
    {"isProgram", gl_isProgram},
    {"isRenderbuffer", gl_isRenderbuffer},
    {"isShader", gl_isShader},
    {"isTexture", gl_isTexture},
    {"lineWidth", gl_lineWidth},
    {"_linkProgram", gl__linkProgram},
    {"pixelStorei", gl_pixelStorei},
    {"polygonOffset", gl_polygonOffset},
    {"readPixels", gl_readPixels},
    {"releaseShaderCompiler", gl_releaseShaderCompiler},
    {"renderbufferStorage", gl_renderbufferStorage},
    {"sampleCoverage", gl_sampleCoverage},
    {"scissor", gl_scissor},
    {"_shaderSource", gl__shaderSource},
    {"stencilFunc", gl_stencilFunc},
    {"stencilFuncSeparate", gl_stencilFuncSeparate},
    {"stencilMask", gl_stencilMask},
    {"stencilMaskSeparate", gl_stencilMaskSeparate},
    {"stencilOp", gl_stencilOp},
    {"stencilOpSeparate", gl_stencilOpSeparate},
    {"_texImage2D", gl__texImage2D},
    {"texParameterf", gl_texParameterf},
    {"texParameteri", gl_texParameteri},
    {"_texSubImage2D", gl__texSubImage2D},
    {"uniform1f", gl_uniform1f},
    {"uniform1fv", gl_uniform1fv},
    {"uniform1i", gl_uniform1i},
    {"uniform1iv", gl_uniform1iv},
    {"uniform2f", gl_uniform2f},
    {"uniform2fv", gl_uniform2fv},
    {"uniform2i", gl_uniform2i},
    {"uniform2iv", gl_uniform2iv},
    {"uniform3f", gl_uniform3f},
    {"uniform3fv", gl_uniform3fv},
    {"uniform3i", gl_uniform3i},
    {"uniform3iv", gl_uniform3iv},
    {"uniform4f", gl_uniform4f},
    {"uniform4fv", gl_uniform4fv},
    {"uniform4i", gl_uniform4i},
    {"uniform4iv", gl_uniform4iv},
    {"uniformMatrix2fv", gl_uniformMatrix2fv},
    {"uniformMatrix3fv", gl_uniformMatrix3fv},
    {"uniformMatrix4fv", gl_uniformMatrix4fv},
    {"_useProgram", gl__useProgram},
    {"_validateProgram", gl__validateProgram},
    {"vertexAttrib1f", gl_vertexAttrib1f},
    {"vertexAttrib1fv", gl_vertexAttrib1fv},
    {"vertexAttrib2f", gl_vertexAttrib2f},
    {"vertexAttrib2fv", gl_vertexAttrib2fv},
    {"vertexAttrib3f", gl_vertexAttrib3f},
    {"vertexAttrib3fv", gl_vertexAttrib3fv},
    {"vertexAttrib4f", gl_vertexAttrib4f},
    {"vertexAttrib4fv", gl_vertexAttrib4fv},
    {"vertexAttribPointer", gl_vertexAttribPointer},
    {"viewport", gl_viewport},
    {"glEnableVertexAttribs", gl_glEnableVertexAttribs},
};

// Stops the build when a row is added or lost without this number being changed as well.
static_assert(sizeof(kGLEntries) / sizeof(kGLEntries[0]) == 128, "gl has 128 entries");

} // namespace lyra_gl_detail

#undef LYGL_NOARG
#undef LYGL_CALL
#undef LYGL_DELETE
#undef LYGL_IS

// Expects the table that is to receive "ly" and "gl" on top of the Lua stack, since tolua_module
// stores into whatever table is there. Each tolua_beginmodule pushes a table and needs its own
// tolua_endmodule; an unmatched one would put later names into the wrong table.
int tolua_opengl_open(lua_State* L)
{
    using lyra_gl_detail::GLEntry;
    using lyra_gl_detail::kGLEntries;
    using lyra_gl_detail::lua_lyra_GLNode_create;
    using lyra_gl_detail::lua_lyra_GLNode_setShaderProgram;
    using lyra_gl_detail::tolua_collect_GLNode;
    tolua_open(L);
    // The type must be known to tolua before tolua_cclass links the class to it and to its base,
    // ly.Node.
    tolua_usertype(L, "ly.GLNode");
    tolua_module(L, "ly", 0);
    tolua_beginmodule(L, "ly");
    // The last argument is the collector, which releases the script's reference when Lua drops a
    // GLNode.
    tolua_cclass(L, "GLNode", "ly.GLNode", "ly.Node", tolua_collect_GLNode);
    tolua_beginmodule(L, "GLNode");
    tolua_function(L, "create", lua_lyra_GLNode_create);
    // The two draw handler functions are not added here; register_glnode_manual puts them into the
    // class later.
    tolua_function(L, "setShaderProgram", lua_lyra_GLNode_setShaderProgram);
    tolua_endmodule(L);
    lyra_binding_mark_class(L, "ly.GLNode", "ly.Node", typeid(lyra::GLNode));
    // Both maps lead to the Lua type name: this one from the C++ type's name, the next one from
    // the bare class name.
    g_luaType[typeid(lyra::GLNode).name()] = "ly.GLNode";
    g_typeCast["GLNode"] = "ly.GLNode";
    // The module ly is still open at this point, so scripts reach this one as ly.DrawPrimitives.
    tolua_module(L, "DrawPrimitives", 0);
    tolua_beginmodule(L, "DrawPrimitives");
    tolua_draw_primitives_functions(L);
    tolua_endmodule(L);
    tolua_endmodule(L);

    // Opened after ly was closed, so gl stands beside it and not inside it.
    tolua_module(L, "gl", 0);
    tolua_beginmodule(L, "gl");
    for (const GLEntry& entry : kGLEntries) {
        tolua_function(L, entry.name, entry.function);
    }
    tolua_endmodule(L);
    return 1;
}

int register_glnode_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    // tolua keeps a class's metatable in the registry under its type name. It is there once
    // tolua_opengl_open has run.
    lua_pushstring(L, "ly.GLNode");
    lua_rawget(L, LUA_REGISTRYINDEX);
    // If the class is not registered yet, the functions are left out silently and the result is
    // still 1.
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "registerScriptDrawHandler");
        lua_pushcfunction(L, lyra_gl_detail::lua_lyra_GLNode_registerScriptDrawHandler);
        // A raw set stores the function in the class table itself and bypasses the __newindex
        // handler that tolua installs there.
        lua_rawset(L, -3);
        lua_pushstring(L, "unregisterScriptDrawHandler");
        lua_pushcfunction(L, lyra_gl_detail::lua_lyra_GLNode_unregisterScriptDrawHandler);
        lua_rawset(L, -3);
    }
    // Removes the table, or the nil found in its place, so the stack is as it was on entry in both
    // cases.
    lua_pop(L, 1);
    return 1;
}
