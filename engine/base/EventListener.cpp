/*
 * Gives a listener its starting state. The constructor sets neutral values, then the init of a
 * concrete kind calls this init, which leaves the fixed priority and node untouched.
 */
#include "base/EventListener.h"

namespace lyra {

EventListener::EventListener()
    : _type(Type::UNKNOWN), _isRegistered(false), _fixedPriority(0), _node(nullptr), _paused(true),
      _isEnabled(true)
{
}

EventListener::~EventListener() = default;

bool EventListener::init(Type t, const ListenerID& listenerID, const std::function<void(Event*)>& callback)
{
    _onEvent = callback;
    _type = t;
    _listenerID = listenerID;
    _isRegistered = false;
    _paused = true;
    _isEnabled = true;
    return true;
}

bool EventListener::checkAvailable()
{
    return _onEvent != nullptr;
}

} // namespace lyra
