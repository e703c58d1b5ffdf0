// A key press or release.
//
// The device view turns the window's keys (and the key lines of input scripts) into these
// events (see platform/linux/WindowKeys.h for the codes); scripts can build them through the
// bindings too. The key code is a plain number passed through unchanged between whoever
// builds the event and the listeners, so any 32-bit value is a valid code; the named ones are
// those the engine and the script host interpret.
#pragma once

#include "base/Event.h"

#include <cstdint>

namespace lyra {

class EventKeyboard : public Event
{
public:
    enum class KeyCode : int32_t
    {
        KEY_NONE = 0,
        KEY_BACK = 7,
        KEY_MENU = 15,
        KEY_DPAD_LEFT = 156,
        KEY_DPAD_RIGHT = 157,
        KEY_DPAD_UP = 158,
        KEY_DPAD_DOWN = 159,
    };

    // isPressed: true for a key press, false for a release.
    EventKeyboard(KeyCode keyCode, bool isPressed);
    ~EventKeyboard() override;

    KeyCode getKeyCode() const { return _keyCode; }
    bool isPressed() const { return _isPressed; }

private:
    KeyCode _keyCode;
    bool _isPressed;
};

} // namespace lyra
