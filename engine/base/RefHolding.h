// Who holds a reference on whom, for refusing a reference that would close a ring: objects
// that hold one another keep every count of the ring above zero after their last outside
// holder lets go, so none of them is ever freed.
//
// Each module tells what its own holders keep: this one the legacy containers, the node and
// action modules theirs (a reader registered the first time one of their objects is made).
// Main thread only, like reference counting itself.
#pragma once

#include <unordered_set>
#include <vector>

namespace lyra {

class Ref;

// Appends what holder keeps a reference on, when it is a holder of the reader's kind.
using HeldObjectsReader = void (*)(const Ref* holder, std::vector<const Ref*>& held);
void addHeldObjectsReader(HeldObjectsReader reader);

// Whether from is target or holds it, directly or through what it holds.
bool refHoldsOrIs(const Ref* from, const Ref* target);

// Whether any of from is one of targets or holds one, directly or through what it holds.
bool refsHoldAnyOf(std::vector<const Ref*> from, const std::unordered_set<const Ref*>& targets);

// Reports message through the engine assertion, and answers true, when holder keeping object
// would close a ring (object is holder, or holds it); the caller then refuses to keep it.
bool refusesRing(const Ref* holder, const Ref* object, const char* message);

} // namespace lyra
