/*
 * Builds a named event that keeps its own copy of the name.
 */
#include "base/EventCustom.h"

namespace lyra {

EventCustom::EventCustom(const std::string& eventName)
    : Event(Type::CUSTOM), _userData(nullptr), _eventName(eventName)
{
}

EventCustom::~EventCustom() = default;

} // namespace lyra
