// A named notification with an optional pointer of data.
//
// Custom events go to the listeners registered under their name. The user data is neither
// owned nor interpreted: its meaning is agreed between whoever dispatches the name and its
// listeners.
#pragma once

#include "base/Event.h"

#include <string>

namespace lyra {

class EventCustom : public Event
{
public:
    explicit EventCustom(const std::string& eventName);
    ~EventCustom() override;

    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }
    const std::string& getEventName() const { return _eventName; }

private:
    void* _userData;
    std::string _eventName;
};

} // namespace lyra
