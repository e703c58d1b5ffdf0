/*
 * Builds a focus event, tagging it FOCUS and storing both widget pointers unchecked.
 */
#include "base/EventFocus.h"

namespace lyra {

EventFocus::EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus)
    : Event(Type::FOCUS), _widgetGetFocus(widgetGetFocus), _widgetLoseFocus(widgetLoseFocus)
{
}

EventFocus::~EventFocus() = default;

} // namespace lyra
