// The UI focus moved from one widget to another.
//
// Built by the UI widgets when the focused widget changes. Neither widget is retained and
// either may be null (nothing had focus before, or nothing has it now).
#pragma once

#include "base/Event.h"

namespace lyra {

namespace ui {
class Widget;
}

class EventFocus : public Event
{
public:
    EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus);
    ~EventFocus() override;

    ui::Widget* getWidgetGetFocus() const { return _widgetGetFocus; }
    ui::Widget* getWidgetLoseFocus() const { return _widgetLoseFocus; }

private:
    ui::Widget* _widgetGetFocus;
    ui::Widget* _widgetLoseFocus;
};

} // namespace lyra
