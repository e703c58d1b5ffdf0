// Conversion of Value trees into the legacy containers.
//
// The property-list readers of the legacy containers and older game code turn a ValueMap or
// ValueVector into __Dictionary / __Array trees. Each call returns a new container with a
// reference count of 1 that the caller owns (not autoreleased); the container holds the
// only reference on every child it made.
#pragma once

#include "base/Value.h"

namespace lyra {

class __Array;
class __Dictionary;

// Walks the map in its own order: a nested vector becomes an __Array, a nested map a
// __Dictionary, every other value (integer-key maps included) a __String of asString().
// Entries with an empty key are reported and left out. Never null.
__Dictionary* visitDict(const ValueMap& dict);
// The same for a vector; the __Array starts with 7 slots. Never null.
__Array* visitArray(const ValueVector& array);

} // namespace lyra
