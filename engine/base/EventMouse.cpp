/*
 * Builds a mouse event that knows only its type; the creator fills in the rest.
 */
#include "base/EventMouse.h"

namespace lyra {

EventMouse::EventMouse(MouseEventType mouseEventCode)
    : Event(Type::MOUSE), _mouseEventType(mouseEventCode), _mouseButton(-1), _x(0.0f), _y(0.0f),
      _scrollX(0.0f), _scrollY(0.0f)
{
}

EventMouse::~EventMouse() = default;

} // namespace lyra
