// The table-fed wrappers of the scripts' gl table, called from Lua with random counts, sizes,
// pixel-store settings and table lengths on a headless view. Whatever the script gives, a
// call either raises its argument error or makes a GL call that stays inside the temporary
// array; the sanitizers catch any read or write past it.
//
// Input layout: records of one operation byte followed by the bytes its arguments take (a
// missing byte reads 0). Counts are two bytes, signed; table lengths one byte; table entries
// one byte each, where 0xFF stands for a non-number entry.
#include "FuzzStage.h"
#include "FuzzSupport.h"

#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <string>

extern "C" {
#include <lua.h>
}

using namespace lyra;

namespace {

// Borrows the input without copying it, so it must not outlive the call that received the bytes.
// Past the end byte() gives 0 and leaves the position alone, so a record cut short still runs to
// its end.
class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    bool more() const { return _pos < _size; }
    int byte() { return _pos < _size ? _data[_pos++] : 0; }
    // Signed, mostly small, sometimes large.
    int count()
    {
        // Two statements keep the read order fixed. The top bit of the first byte is the sign and
        // the other 15 bits the size, so the range is -32767 to 32767: 0x81 0x02 gives -258, and
        // 0x80 0x00 gives 0.
        const int high = byte();
        const int low = byte();
        const int value = ((high & 0x7f) << 8) | low;
        return (high & 0x80) ? -value : value;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _pos = 0;
};

// Made once and shared by every input, so whatever a call changes in these objects or in the Lua
// state carries over unless the entry point resets it.
struct Stage
{
    lua_State* L = nullptr;
    GLuint program = 0;
    GLuint texture = 0;
    GLuint buffer = 0;
    GLint locations[6] = {-1, -1, -1, -1, -1, -1};
};

GLuint compile(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

Stage& stage()
{
    static Stage s = [] {
        Stage made;
        // Comes before the GL calls below, which need the current context that the view brings.
        fuzz::headlessStage(32, 32, 1);
        made.L = LuaEngine::getInstance()->getStack()->getState();
        made.program = glCreateProgram();
        // Each uniform feeds an output, because one the linker finds unused would get location -1.
        // The arrays are read at their last element, 3, to keep all four elements in use.
        glAttachShader(made.program,
                       compile(GL_VERTEX_SHADER, "attribute vec4 a_p;\nuniform vec4 u_v[4];\nuniform mat2 u_m2;\n"
                                                 "uniform mat3 u_m3;\nuniform mat4 u_m4;\n"
                                                 "void main() { gl_Position = u_m4 * a_p + u_v[3] + "
                                                 "vec4(u_m2[1], u_m3[2].xy); }\n"));
        glAttachShader(made.program, compile(GL_FRAGMENT_SHADER, "precision mediump float;\nuniform ivec4 u_i[4];\n"
                                                                 "uniform float u_f;\n"
                                                                 "void main() { gl_FragColor = vec4(u_i[3]) + "
                                                                 "vec4(u_f); }\n"));
        // An attribute binding takes effect only at the next link, so this stays ahead of
        // glLinkProgram.
        glBindAttribLocation(made.program, 0, "a_p");
        glLinkProgram(made.program);
        const char* names[6] = {"u_v", "u_m2", "u_m3", "u_m4", "u_i", "u_f"};
        for (int i = 0; i < 6; ++i) {
            made.locations[i] = glGetUniformLocation(made.program, names[i]);
        }
        glGenTextures(1, &made.texture);
        glGenBuffers(1, &made.buffer);
        return made;
    }();
    return s;
}

// These tables are indexed by a byte modulo their length, written as a plain number at each use,
// so a new entry needs its modulus changed too. Format and type are picked separately, which also
// gives pairs GL refuses.
const GLenum kFormats[] = {GL_RGBA, GL_RGB, GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, 0x8229 /* GL_RED */};
const GLenum kTypes[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_SHORT_4_4_4_4, GL_FLOAT,
                         GL_UNSIGNED_SHORT};
// Indexed by vector - 1, so it must keep four entries.
const GLenum kIndexTypes[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, 0x1405 /* GL_UNSIGNED_INT */, GL_FLOAT};
// The first four are the alignments GL accepts; the others are invalid as alignments.
const int kStoreValues[] = {1, 2, 4, 8, 0, 3, 17, 40};
const GLenum kStores[] = {GL_PACK_ALIGNMENT, GL_UNPACK_ALIGNMENT, 0x0CF2, 0x0CF3, 0x0CF4, 0x0D02, 0x0D03, 0x0D04};

// Leaves one new table on top of the stack. Its length is drawn apart from the count the caller
// pushes, so the table may be shorter or longer than the script claims.
void pushTable(lua_State* L, Reader& in)
{
    const int length = in.byte();
    lua_createtable(L, length, 0);
    for (int i = 1; i <= length; ++i) {
        const int value = in.byte();
        if (value == 0xFF) {
            // Lua converts numeric strings such as "12" to numbers, so the text must not read as
            // one.
            lua_pushstring(L, "not a number");
        } else {
            lua_pushnumber(L, value);
        }
        lua_rawseti(L, -2, i);
    }
}

// Expects exactly args values on top of the stack and removes them. With a and b pushed, the stack
// goes from a, b to a, b, function and then to function, a, b, as lua_pcall wants it.
void call(lua_State* L, const char* name, int args)
{
    // The function sits below its arguments.
    lua_getglobal(L, "gl");
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
    lua_insert(L, -(args + 1));
    // The height below the function. Returning to it drops the results or the error message alike,
    // so a raised argument error counts as a normal outcome.
    const int top = lua_gettop(L) - args - 1;
    lua_pcall(L, args, LUA_MULTRET, 0);
    lua_settop(L, top);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Stage& s = stage();
    lua_State* L = s.L;
    const int top = lua_gettop(L);
    glUseProgram(s.program);
    glBindTexture(GL_TEXTURE_2D, s.texture);
    glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
    // With no array enabled, drawElements uses constant attribute values and fetches no vertices
    // from memory.
    for (GLuint i = 0; i < 8; ++i) {
        glDisableVertexAttribArray(i);
    }
    // An earlier input's pixelStorei calls may have changed these, so they are put back for an
    // input to behave the same alone or in a series.
    for (GLenum store : kStores) {
        glPixelStorei(store, store == GL_PACK_ALIGNMENT || store == GL_UNPACK_ALIGNMENT ? 4 : 0);
    }
    // Reading the error flag clears it, so an error from the setup is not left for the first
    // record.
    glGetError();

    Reader in(data, size);
    for (int steps = 0; in.more() && steps < 64; ++steps) {
        // Every record reads these seven bytes whether or not its operation uses them, so its own
        // arguments start at the eighth. Changing the order or number of reads changes what
        // existing inputs mean.
        const int op = in.byte() % 12;
        // Sizes kept small so that a run stays quick; counts free to be anything.
        const int width = in.byte() % 40 - 2;
        const int height = in.byte() % 40 - 2;
        const GLenum format = kFormats[in.byte() % 6];
        const GLenum type = kTypes[in.byte() % 5];
        const int vector = in.byte() % 4 + 1;
        const GLint location = s.locations[in.byte() % 6];
        switch (op) {
        case 0: {
            // The claimed element count, unrelated to the width, height, format and type passed
            // with it.
            const int n = in.count();
            for (double v : {0.0, 0.0, double(width), double(height), double(format), double(type), double(n)}) {
                lua_pushnumber(L, v);
            }
            call(L, "readPixels", 7);
            break;
        }
        case 1:
        case 2: {
            const int n = in.count();
            // Both forms push ten arguments: the two offsets of the sub-image call stand in for
            // the internal format and border of the other.
            const bool sub = op == 2;
            lua_pushnumber(L, GL_TEXTURE_2D);
            lua_pushnumber(L, 0);
            if (sub) {
                lua_pushnumber(L, in.byte() % 4);
                lua_pushnumber(L, in.byte() % 4);
            } else {
                lua_pushnumber(L, format);
            }
            lua_pushnumber(L, width);
            lua_pushnumber(L, height);
            if (!sub) {
                lua_pushnumber(L, 0);
            }
            lua_pushnumber(L, format);
            lua_pushnumber(L, type);
            lua_pushnumber(L, n);
            pushTable(L, in);
            call(L, sub ? "_texSubImage2D" : "_texImage2D", 10);
            break;
        }
        case 3: {
            const int imageSize = in.count();
            const int n = in.count();
            for (double v : {double(GL_TEXTURE_2D), 0.0, double(0x8D64 /* ETC1 */), double(width), double(height),
                             0.0, double(imageSize), double(n)}) {
                lua_pushnumber(L, v);
            }
            pushTable(L, in);
            call(L, "compressedTexImage2D", 9);
            break;
        }
        case 4:
        case 5: {
            // The array length asked for and the claimed number of table entries are independent:
            // uniform3fv with 5 elements needs 15 values even when n says 2.
            const int elements = in.count();
            const int n = in.count();
            lua_pushnumber(L, location);
            lua_pushnumber(L, elements);
            lua_pushnumber(L, n);
            pushTable(L, in);
            const std::string name = "uniform" + std::to_string(vector) + (op == 4 ? "fv" : "iv");
            call(L, name.c_str(), 4);
            break;
        }
        case 6: {
            const int n = in.count();
            // Vector 1 to 4 gives sizes 3, 4, 2 and 3.
            const int dimension = vector % 3 + 2;
            lua_pushnumber(L, location);
            // The transpose flag goes in as a boolean for size 4 and as a number for sizes 2 and
            // 3.
            if (dimension == 4) {
                lua_pushboolean(L, in.byte() & 1);
            } else {
                lua_pushnumber(L, in.byte() & 1);
            }
            lua_pushnumber(L, n);
            pushTable(L, in);
            const std::string name = "uniformMatrix" + std::to_string(dimension) + "fv";
            call(L, name.c_str(), 4);
            break;
        }
        case 7: {
            const int n = in.count();
            lua_pushnumber(L, in.byte() % 8);
            lua_pushnumber(L, n);
            pushTable(L, in);
            const std::string name = "vertexAttrib" + std::to_string(vector) + "fv";
            call(L, name.c_str(), 3);
            break;
        }
        case 8: {
            const int elements = in.count();
            const int n = in.count();
            const GLenum indexType = kIndexTypes[vector - 1];
            lua_pushnumber(L, GL_TRIANGLES);
            lua_pushnumber(L, elements);
            lua_pushnumber(L, indexType);
            lua_pushnumber(L, n);
            int args = 4;
            // The index table is optional, and args must follow the choice because call() finds
            // the function's place from it.
            if (in.byte() & 1) {
                pushTable(L, in);
                args = 5;
            }
            call(L, "drawElements", args);
            break;
        }
        case 9: {
            const int n = in.count();
            lua_pushnumber(L, GL_ARRAY_BUFFER);
            // n is read before this choice and the offset after it; both calls take four
            // arguments.
            if (in.byte() & 1) {
                lua_pushnumber(L, in.count());
                lua_pushnumber(L, n);
                pushTable(L, in);
                call(L, "bufferSubData", 4);
            } else {
                lua_pushnumber(L, n);
                pushTable(L, in);
                lua_pushnumber(L, GL_STATIC_DRAW);
                call(L, "bufferData", 4);
            }
            break;
        }
        case 10: {
            // The setting stays for the rest of the input, so later pixel reads and uploads run
            // under it.
            lua_pushnumber(L, kStores[in.byte() % 8]);
            lua_pushnumber(L, kStoreValues[in.byte() % 8]);
            call(L, "pixelStorei", 2);
            break;
        }
        // Only operation 11 lands here: always four components, at attribute 0 to 3.
        default: {
            const int n = in.count();
            lua_pushnumber(L, vector - 1);
            lua_pushnumber(L, n);
            pushTable(L, in);
            call(L, "vertexAttrib4fv", 3);
            break;
        }
        }
        // The Lua state outlives the input, so values left behind by each record would pile up on
        // its stack.
        FUZZ_CHECK(lua_gettop(L) == top);
    }
    glGetError();
    return 0;
}
