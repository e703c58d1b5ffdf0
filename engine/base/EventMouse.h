// A mouse button, move or scroll.
//
// Nothing on this platform produces mouse events by itself; scripts build them through the
// bindings and fill the button, cursor and scroll values they need.
#pragma once

#include "base/Event.h"

#include <cstdint>

namespace lyra {

class EventMouse : public Event
{
public:
    enum class MouseEventType : int32_t
    {
        MOUSE_NONE = 0,
        MOUSE_DOWN = 1,
        MOUSE_UP = 2,
        MOUSE_MOVE = 3,
        MOUSE_SCROLL = 4,
    };

    // Button -1 and every coordinate 0 until set.
    explicit EventMouse(MouseEventType mouseEventCode);
    ~EventMouse() override;

    MouseEventType getMouseEventType() const { return _mouseEventType; }

    void setScrollData(float scrollX, float scrollY)
    {
        _scrollX = scrollX;
        _scrollY = scrollY;
    }
    float getScrollX() const { return _scrollX; }
    float getScrollY() const { return _scrollY; }

    void setCursorPosition(float x, float y)
    {
        _x = x;
        _y = y;
    }
    float getCursorX() const { return _x; }
    float getCursorY() const { return _y; }

    void setMouseButton(int button) { _mouseButton = button; }
    int getMouseButton() const { return _mouseButton; }

private:
    MouseEventType _mouseEventType;
    int32_t _mouseButton;
    float _x;
    float _y;
    float _scrollX;
    float _scrollY;
};

} // namespace lyra
