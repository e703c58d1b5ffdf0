// Hand-written functions for scripts that draw with their own shaders: uniforms and vertex
// attributes from Lua arrays, blend factors by their GL numbers, texture parameters, textures
// loaded in the background with a Lua function to call, and the sprites of a batch node.
//
// Number arrays are read with ordinary indexed reads, so an argument that cannot be indexed
// raises Lua's own error. They are allocated as Lua userdata: such an error leaves nothing to
// free, and the program copies the values before the call returns.
#include "scripting/lua-bindings/manual/lua_lyra_manual.hpp"

#include "2d/sprites/AtlasNode.h"
#include "2d/drawing/DrawNode.h"
#include "2d/LayerColor.h"
#include "2d/drawing/MotionStreak.h"
#include "2d/particles/ParticleBatchNode.h"
#include "2d/particles/ParticleSystem.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteBatchNode.h"
#include "base/ScriptSupport.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"


#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using lyra::GLProgram;
using lyra::GLProgramState;

namespace {

// A plain number truncated towards zero into an integer of 64 bits (0 for NaN, clamped at
// the range), from which the callers take the width they pass on.
int64_t plainInteger(lua_State* L, int index)
{
    const double value = lua_manual_plain_number(L, index);
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= -9.2e18) {
        return INT64_MIN;
    }
    if (value >= 9.2e18) {
        return INT64_MAX;
    }
    return static_cast<int64_t>(value);
}

// Entries 1 to count of the value at index, by ordinary indexed reads; a missing or
// non-numeric entry reads 0.
template <class T> T* readNumberArray(lua_State* L, int index, size_t count)
{
    if (count > SIZE_MAX / sizeof(T)) {
        luaL_error(L, "array of %f entries is too large", static_cast<double>(count));
        return nullptr;
    }
    auto* values = static_cast<T*>(lua_newuserdata(L, count * sizeof(T) + 1));
    for (size_t i = 0; i < count; ++i) {
        lua_pushnumber(L, static_cast<lua_Number>(i + 1));
        lua_gettable(L, index);
        const double number = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0.0;
        if constexpr (std::is_floating_point<T>::value) {
            values[i] = static_cast<T>(number);
        } else {
            values[i] = std::isnan(number) ? 0 : static_cast<T>(static_cast<int64_t>(number));
        }
        lua_pop(L, 1);
    }
    return values;
}

GLProgram* programSelf(lua_State* L)
{
    return lyra_binding_self<GLProgram>(L, "ly.GLProgram");
}

// ly.GLProgram

int lua_lyra_GLProgram_create(lua_State* L)
{
    static const char kLuaForms[] = "(vShaderFilename: string, fShaderFilename: string) \u2192 ly.GLProgram";
    if (!luaval_called_on_class(L, "ly.GLProgram")) {
        return luaval_refuse_dot_call(L, "ly.GLProgram:create", kLuaForms);
    }
    if (lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const std::string vertexFile = lua_manual_plain_text(L, 2);
    const std::string fragmentFile = lua_manual_plain_text(L, 3);
    auto* program = new GLProgram();
    program->autorelease();
    // Compiling alone leaves a program without uniforms or attributes: the scripts' programs
    // are linked and have their built-ins located as the cache's are.
    if (program->initWithFilenames(vertexFile, fragmentFile)) {
        program->link();
        program->updateUniforms();
    }
    object_to_luaval<GLProgram>(L, "ly.GLProgram", program);
    return 1;
}

int lua_lyra_GLProgram_getProgram(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 int";
    GLProgram* self = programSelf(L);
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    lua_pushnumber(L, self->getProgram());
    return 1;
}

int lua_lyra_GLProgram_getUniform(lua_State* L)
{
    static const char kLuaForms[] = "(string) \u2192 table or nil";
    GLProgram* self = programSelf(L);
    std::string name;
    if (self == nullptr || lua_gettop(L) - 1 != 1 || !luaval_to_std_string(L, 2, &name)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (lyra::Uniform* uniform = self->getUniform(name)) {
        uniform_to_luaval(L, *uniform);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int lua_lyra_GLProgram_getVertexAttrib(lua_State* L)
{
    static const char kLuaForms[] = "(string) \u2192 table or nil";
    GLProgram* self = programSelf(L);
    std::string name;
    if (self == nullptr || lua_gettop(L) - 1 != 1 || !luaval_to_std_string(L, 2, &name)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (lyra::VertexAttrib* attrib = self->getVertexAttrib(name)) {
        vertexattrib_to_luaval(L, *attrib);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int lua_lyra_GLProgram_setUniformLocationF32(lua_State* L)
{
    static const char kLuaForms[] = "(location: int, f1: number) \u2192 nothing | "
                                    "(location: int, f1: number, f2: number) \u2192 nothing | "
                                    "(location: int, f1: number, f2: number, f3: number) \u2192 nothing";
    GLProgram* self = programSelf(L);
    const int argc = lua_gettop(L) - 1;
    if (self == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const auto location = static_cast<GLint>(plainInteger(L, 2));
    auto value = [L](int index) { return static_cast<GLfloat>(lua_manual_plain_number(L, index)); };
    switch (argc) {
    case 2:
        self->setUniformLocationWith1f(location, value(3));
        break;
    case 3:
        self->setUniformLocationWith2f(location, value(3), value(4));
        break;
    case 4:
        self->setUniformLocationWith3f(location, value(3), value(4), value(5));
        break;
    default:
        return luaval_refuse_manual(L, kLuaForms);
    }
    return 0;
}

using MatrixSetter = void (GLProgram::*)(GLint, const GLfloat*, unsigned int);
using IntSetter = void (GLProgram::*)(GLint, const GLint*, unsigned int);

// (location, values, count): count × perItem entries read from the table.
template <class T, class Setter> int setUniformArray(lua_State* L, Setter setter, unsigned int perItem)
{
    // (location, values, count).
    static const char kLuaForms[] = "(int, number list, int) \u2192 nothing";
    GLProgram* self = programSelf(L);
    if (self == nullptr || lua_gettop(L) - 1 != 3) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    int location = 0;
    unsigned int count = 0;
    if (!luaval_to_int32(L, 2, &location) || !luaval_to_uint32(L, 4, &count)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const T* values = readNumberArray<T>(L, 3, static_cast<size_t>(count) * perItem);
    (self->*setter)(location, values, count);
    return 0;
}

int lua_lyra_GLProgram_setUniformLocationWithMatrix2fv(lua_State* L)
{
    return setUniformArray<GLfloat, MatrixSetter>(L, &GLProgram::setUniformLocationWithMatrix2fv, 4);
}

int lua_lyra_GLProgram_setUniformLocationWithMatrix3fv(lua_State* L)
{
    return setUniformArray<GLfloat, MatrixSetter>(L, &GLProgram::setUniformLocationWithMatrix3fv, 9);
}

int lua_lyra_GLProgram_setUniformLocationWithMatrix4fv(lua_State* L)
{
    return setUniformArray<GLfloat, MatrixSetter>(L, &GLProgram::setUniformLocationWithMatrix4fv, 16);
}

int lua_lyra_GLProgram_setUniformLocationWith2iv(lua_State* L)
{
    return setUniformArray<GLint, IntSetter>(L, &GLProgram::setUniformLocationWith2iv, 2);
}

int lua_lyra_GLProgram_setUniformLocationWith3iv(lua_State* L)
{
    return setUniformArray<GLint, IntSetter>(L, &GLProgram::setUniformLocationWith3iv, 3);
}

int lua_lyra_GLProgram_setUniformLocationWith4iv(lua_State* L)
{
    return setUniformArray<GLint, IntSetter>(L, &GLProgram::setUniformLocationWith4iv, 4);
}

// ly.GLProgramState

int lua_lyra_GLProgramState_setVertexAttribPointer(lua_State* L)
{
    static const char kLuaForms[] = "(name: string, size: int, type: int, normalized: bool, stride: int, pointer: int) \u2192 nothing | "
                                    "(name: string, size: int, type: int, normalized: bool, stride: int, values: number list, "
                                    "count: int) \u2192 nothing";
    auto* self = lyra_binding_self<GLProgramState>(L, "ly.GLProgramState");
    const int argc = lua_gettop(L) - 1;
    if (self == nullptr || (argc != 6 && argc != 7)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // The values first, while nothing needs destroying: reading them may raise a Lua error.
    const GLfloat* values = nullptr;
    int count = 0;
    if (argc == 7) {
        luaval_to_int32(L, 8, &count);
        if (count < 0 || !lua_istable(L, 7) || static_cast<size_t>(lua_objlen(L, 7)) != static_cast<size_t>(count)) {
            return luaval_refuse_manual(L, kLuaForms);
        }
        values = readNumberArray<GLfloat>(L, 7, static_cast<size_t>(count));
    }
    std::string name;
    int size = 0;
    unsigned int type = 0;
    bool normalized = false;
    int stride = 0;
    bool ok = luaval_to_std_string(L, 2, &name);
    ok = luaval_to_int32(L, 3, &size) && ok;
    ok = luaval_to_uint32(L, 4, &type) && ok;
    ok = luaval_to_boolean(L, 5, &normalized) && ok;
    ok = luaval_to_int32(L, 6, &stride) && ok;
    if (argc == 6) {
        int offset = 0;
        if (ok && luaval_to_int32(L, 7, &offset)) {
            // An offset into the vertex buffer bound when the state is drawn, never an address.
            self->setVertexAttribOffset(name, size, type, normalized, stride, static_cast<GLintptr>(offset));
            return 0;
        }
        return luaval_refuse_manual(L, kLuaForms);
    }
    // The state keeps its own copy until the attribute is set again: it is read when drawing.
    self->setVertexAttribValues(name, size, type, normalized, stride, std::vector<float>(values, values + count));
    return 0;
}

// The blend function of the eight classes that have one: (src, dst) as GL numbers.
template <class T> int setBlendFunc(lua_State* L, const char* luaType)
{
    static const char kLuaForms[] = "(src: int, dst: int) \u2192 nothing";
    T* self = lyra_binding_self<T>(L, luaType);
    if (self == nullptr || lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    int src = 0;
    int dst = 0;
    if (luaval_to_int32(L, 2, &src) && luaval_to_int32(L, 3, &dst)) {
        self->setBlendFunc(lyra::BlendFunc{static_cast<uint32_t>(src), static_cast<uint32_t>(dst)});
        return 0;
    }
    return luaval_refuse_manual(L, kLuaForms);
}

int lua_lyra_DrawNode_setBlendFunc(lua_State* L)
{
    return setBlendFunc<lyra::DrawNode>(L, "ly.DrawNode");
}

int lua_lyra_Sprite_setBlendFunc(lua_State* L)
{
    return setBlendFunc<lyra::Sprite>(L, "ly.Sprite");
}

int lua_lyra_LayerColor_setBlendFunc(lua_State* L)
{
    return setBlendFunc<lyra::LayerColor>(L, "ly.LayerColor");
}

int lua_lyra_ParticleSystem_setBlendFunc(lua_State* L)
{
    return setBlendFunc<lyra::ParticleSystem>(L, "ly.ParticleSystem");
}

int lua_lyra_SpriteBatchNode_setBlendFunc(lua_State* L)
{
    return setBlendFunc<lyra::SpriteBatchNode>(L, "ly.SpriteBatchNode");
}

int lua_lyra_MotionStreak_setBlendFunc(lua_State* L)
{
    return setBlendFunc<lyra::MotionStreak>(L, "ly.MotionStreak");
}

int lua_lyra_AtlasNode_setBlendFunc(lua_State* L)
{
    return setBlendFunc<lyra::AtlasNode>(L, "ly.AtlasNode");
}

int lua_lyra_ParticleBatchNode_setBlendFunc(lua_State* L)
{
    return setBlendFunc<lyra::ParticleBatchNode>(L, "ly.ParticleBatchNode");
}

// ly.Texture2D

int lua_lyra_Texture2D_setTexParameters(lua_State* L)
{
    static const char kLuaForms[] = "(minFilter: int, magFilter: int, wrapS: int, wrapT: int) \u2192 nothing";
    auto* self = lyra_binding_self<lyra::Texture2D>(L, "ly.Texture2D");
    if (self == nullptr || lua_gettop(L) - 1 != 4) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    auto param = [L](int index) { return static_cast<GLuint>(static_cast<uint64_t>(plainInteger(L, index))); };
    const lyra::_TexParams params{param(2), param(3), param(4), param(5)};
    self->setTexParameters(params);
    return 0;
}

// ly.TextureCache

// The Lua function of one addImageAsync request. It is released after its one call, or with
// the request when the cache drops it uncalled (always on the main thread). A Lua state made
// after the request does not know its id, so the id is only ever used with its own state.
class AsyncHandler
{
public:
    AsyncHandler(lua_State* state, int handler) : _state(state), _handler(handler) {}
    ~AsyncHandler() { release(); }
    AsyncHandler(const AsyncHandler&) = delete;
    AsyncHandler& operator=(const AsyncHandler&) = delete;

    void call(lyra::Texture2D* texture)
    {
        lyra::LuaEngine* engine = ownEngine();
        if (_handler == 0 || engine == nullptr) {
            return;
        }
        lyra::LuaStack* stack = engine->getStack();
        object_to_luaval<lyra::Texture2D>(_state, "ly.Texture2D", texture);
        stack->executeFunctionByHandler(_handler, 1);
        stack->clean();
        release();
    }

private:
    lyra::LuaEngine* ownEngine() const
    {
        lyra::LuaEngine* engine = lyra::LuaEngine::getInstanceIfExists();
        if (engine == nullptr || engine->getStack() == nullptr || engine->getStack()->getState() != _state) {
            return nullptr;
        }
        return engine;
    }

    void release()
    {
        const int handler = _handler;
        _handler = 0;
        if (handler != 0) {
            if (lyra::LuaEngine* engine = ownEngine()) {
                engine->removeScriptHandler(handler);
            }
        }
    }

    lua_State* _state;
    int _handler;
};

int lua_lyra_TextureCache_addImageAsync(lua_State* L)
{
    static const char kLuaForms[] = "(string, function) \u2192 nothing";
    auto* self = lyra_binding_self<lyra::TextureCache>(L, "ly.TextureCache");
    if (self == nullptr || lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int function = luaval_to_handler(L, 3, kLuaForms);
    if (function == 0) {
        return 0;
    }
    const std::string path = lua_manual_plain_text(L, 2);
    // The engine's own state: a call made inside a coroutine hands a thread of it.
    lyra::LuaEngine* engine = lyra::LuaEngine::getInstanceIfExists();
    lua_State* state = engine != nullptr && engine->getStack() != nullptr ? engine->getStack()->getState() : L;
    auto handler = std::make_shared<AsyncHandler>(state, function);
    self->addImageAsync(path, [handler](lyra::Texture2D* texture) { handler->call(texture); });
    return 0;
}

// ly.SpriteBatchNode

int lua_lyra_SpriteBatchNode_getDescendants(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 table of ly.Sprite";
    auto* self = lyra_binding_self<lyra::SpriteBatchNode>(L, "ly.SpriteBatchNode");
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const std::vector<lyra::Sprite*> sprites = self->getDescendants();
    lua_newtable(L);
    int index = 1;
    for (lyra::Sprite* sprite : sprites) {
        if (sprite == nullptr) {
            continue;
        }
        // Handed as the batch holds them, with no reference of the script's: a call made every
        // frame must cost nothing later. A sprite the batch lets go dies, and the script's value
        // of it then answers as a dead object.
        object_to_luaval<lyra::Sprite>(L, "ly.Sprite", sprite);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

} // namespace

const std::vector<LuaManualClass>& lua_lyra_shader_manual_classes()
{
    static const std::vector<LuaManualClass> classes = {
        {"ly.GLProgram",
         {{"create", lua_lyra_GLProgram_create},
          {"getProgram", lua_lyra_GLProgram_getProgram},
          {"getUniform", lua_lyra_GLProgram_getUniform},
          {"getVertexAttrib", lua_lyra_GLProgram_getVertexAttrib},
          {"setUniformLocationF32", lua_lyra_GLProgram_setUniformLocationF32},
          {"setUniformLocationWithMatrix2fv", lua_lyra_GLProgram_setUniformLocationWithMatrix2fv},
          {"setUniformLocationWithMatrix3fv", lua_lyra_GLProgram_setUniformLocationWithMatrix3fv},
          {"setUniformLocationWithMatrix4fv", lua_lyra_GLProgram_setUniformLocationWithMatrix4fv},
          {"setUniformLocationWith2iv", lua_lyra_GLProgram_setUniformLocationWith2iv},
          {"setUniformLocationWith3iv", lua_lyra_GLProgram_setUniformLocationWith3iv},
          {"setUniformLocationWith4iv", lua_lyra_GLProgram_setUniformLocationWith4iv}}},
        {"ly.GLProgramState", {{"setVertexAttribPointer", lua_lyra_GLProgramState_setVertexAttribPointer}}},
        {"ly.DrawNode", {{"setBlendFunc", lua_lyra_DrawNode_setBlendFunc}}},
        {"ly.Sprite", {{"setBlendFunc", lua_lyra_Sprite_setBlendFunc}}},
        {"ly.LayerColor", {{"setBlendFunc", lua_lyra_LayerColor_setBlendFunc}}},
        {"ly.ParticleSystem", {{"setBlendFunc", lua_lyra_ParticleSystem_setBlendFunc}}},
        {"ly.SpriteBatchNode",
         {{"setBlendFunc", lua_lyra_SpriteBatchNode_setBlendFunc},
          {"getDescendants", lua_lyra_SpriteBatchNode_getDescendants}}},
        {"ly.MotionStreak", {{"setBlendFunc", lua_lyra_MotionStreak_setBlendFunc}}},
        {"ly.AtlasNode", {{"setBlendFunc", lua_lyra_AtlasNode_setBlendFunc}}},
        {"ly.ParticleBatchNode", {{"setBlendFunc", lua_lyra_ParticleBatchNode_setBlendFunc}}},
        {"ly.Texture2D", {{"setTexParameters", lua_lyra_Texture2D_setTexParameters}}},
        {"ly.TextureCache", {{"addImageAsync", lua_lyra_TextureCache_addImageAsync}}},
    };
    return classes;
}
