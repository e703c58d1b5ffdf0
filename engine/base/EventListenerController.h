// The game-controller listener kind, of which only the id exists.
//
// Nothing on this platform produces game-controller events and no controller is ever
// connected, so there is no controller listener to register; the id is kept because events
// of the game-controller type are filed under it.
#pragma once

#include <string>

namespace lyra {

class EventListenerController
{
public:
    static const std::string LISTENER_ID;
};

} // namespace lyra
