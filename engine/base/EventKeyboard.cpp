/*
 * Builds a keyboard event that keeps the key code and press flag unchanged.
 */
#include "base/EventKeyboard.h"

namespace lyra {

EventKeyboard::EventKeyboard(KeyCode keyCode, bool isPressed)
    : Event(Type::KEYBOARD), _keyCode(keyCode), _isPressed(isPressed)
{
}

EventKeyboard::~EventKeyboard() = default;

} // namespace lyra
