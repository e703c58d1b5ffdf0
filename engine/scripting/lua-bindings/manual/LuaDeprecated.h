// The older script interface, kept for scripts written against it: the global classes
// LYPoint, LYSize and LYRect (plain value tables), LYArray and LYString (the engine's
// reference-counted __Array and __String), the older labels and the kmGL matrix functions;
// then the array-taking forms of a few engine classes and the cast that understands old
// ("LYSprite") and short ("Sprite") class names.
#pragma once

#include "base/Types.h"
#include "base/Value.h"
#include "base/Vector.h"

struct lua_State;

namespace lyra {

class __Array;

// Registers the old classes, the older labels and the matrix functions; 0.
int register_all_lyra_deprecated(lua_State* L);
// Adds the array-taking functions and replaces tolua.cast; 0.
int register_all_lyra_manual_deprecated(lua_State* L);

// The array's strings, doubles, floats, integers and booleans as values, in order; elements
// of other classes raise the assertion "the type isn't suppored." and are left out. False
// (out untouched) for an empty array.
bool array_to_valuevector_deprecated(__Array& from, ValueVector* out);

// The array's elements of class T, in order (others skipped). False (out untouched) for an
// empty array.
template <class T> bool array_to_vector_t_deprecated(__Array& from, Vector<T>* out);

// The replacement of tolua.cast.
int tolua_bnd_cast_deprecated00(lua_State* L);

} // namespace lyra
