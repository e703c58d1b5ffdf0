// The scripts' OpenGL: the global table `gl` (thin wrappers over OpenGL ES 2.0, one GL call
// each), the class ly.GLNode whose drawing is a Lua function, and the module ly.DrawPrimitives.
//
// Every wrapper tests its arguments with tolua++ and raises the argument error naming its GL
// function. The wrappers fed from Lua tables check the count they are given against what GL
// will read or write and raise the same error when it falls short: GL never runs past the
// temporary array.
#pragma once

struct lua_State;

// Registers ly.GLNode (create, setShaderProgram), ly.DrawPrimitives and the table gl in the
// table on top of the stack; returns 1.
int tolua_opengl_open(lua_State* L);
// Adds registerScriptDrawHandler and unregisterScriptDrawHandler to ly.GLNode; 0 for a null
// state, 1 otherwise.
int register_glnode_manual(lua_State* L);
// The sixteen functions of ly.DrawPrimitives, into the module being registered.
void tolua_draw_primitives_functions(lua_State* L);
