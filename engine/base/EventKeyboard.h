// Keyboard events handed to the event dispatcher.
//
// Only the key code is defined here so far; the script event records need it. The event
// object itself is completed together with the rest of the event classes.
#pragma once

#include <cstdint>

namespace lyra {

class EventKeyboard
{
public:
    // Key codes are plain numbers shared with the scripts and passed through unchanged; the
    // named ones are those the engine and the script host interpret.
    enum class KeyCode : int32_t
    {
        KEY_BACK = 7,
        KEY_MENU = 15,
        KEY_DPAD_LEFT = 156,
        KEY_DPAD_RIGHT = 157,
        KEY_DPAD_UP = 158,
        KEY_DPAD_DOWN = 159,
    };
};

} // namespace lyra
