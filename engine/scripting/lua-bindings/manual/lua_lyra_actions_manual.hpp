// Hand-written action creators of module "ly" (installed by register_all_lyra_manual).
#pragma once

struct lua_State;

namespace lyra {
class Layer;
template <class T> class Vector;
} // namespace lyra

int tolua_lyra_Sequence_create(lua_State* L);
int lua_lyra_Spawn_create(lua_State* L);
int lua_lyra_CallFunc_create(lua_State* L);
int lua_lyra_CardinalSplineBy_create(lua_State* L);
int lua_lyra_CardinalSplineTo_create(lua_State* L);
int lua_lyra_CatmullRomBy_create(lua_State* L);
int lua_lyra_CatmullRomTo_create(lua_State* L);
int lua_lyra_BezierBy_create(lua_State* L);
int lua_lyra_BezierTo_create(lua_State* L);
int lua_lyra_LayerMultiplex_create(lua_State* L);
// The layers among the argc arguments after the receiver; false when a userdata is not an
// engine object (the layers gathered so far go with the vector).
bool luavals_variadic_to_lyvector(lua_State* L, int argc, lyra::Vector<lyra::Layer*>* ret);
// The generated ly.Animation.createWithSpriteFrames, for callers outside the class table; nothing
// before the module is registered.
int lua_lyra_Animation_createWithSpriteFramesManual(lua_State* L);
