/*
 * Starts an event unstopped; no method here clears that flag again.
 */
#include "base/Event.h"

namespace lyra {

Event::Event(Type type) : _type(type), _isStopped(false), _currentTarget(nullptr) {}

Event::~Event() = default;

} // namespace lyra
