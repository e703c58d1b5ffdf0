// The device view tree drawn over the engine's frame, as the phone's views stood over its GL
// view: plain views with their colours, corner radii and clipping; labels, buttons and text
// fields with their texts in their fonts (the platform text renderer); pictures from the
// bundle; the activity indicator turning; web views as framed rectangles with their
// address; and the alerts on screen laid out as the phone's (title, message, text field or
// accessory views, a row of buttons), centred over a dimmed backdrop, the newest on top.
//
// install() puts the tree on the device view: drawn on every presented frame, offered every
// touch first and, while one of its fields has the keyboard, the typed text and keys.
// Nothing here changes the tree while drawing. Main (GL) thread only.
#pragma once

#include "math/Geometry.h"

#include <cstddef>
#include <vector>

namespace device_services {
struct Alert;
}

namespace device_view_drawing {

// Where an alert's title, message, field and buttons lie, in the views' points on a screen
// of `screen` view points (device_view_tree::viewBounds; origin top left). Accessory views are laid out
// from the box's top left; buttons sit side by side when there are two, stacked otherwise.
struct AlertLayout
{
    lyra::Rect box;
    lyra::Rect title;
    lyra::Rect message;
    // The alert's own text field (zero when it has none).
    lyra::Rect field;
    std::vector<lyra::Rect> buttons;
};

constexpr float kAlertWidth = 284.0f;
constexpr float kAlertButtonHeight = 44.0f;
constexpr float kAlertTitleSize = 17.0f;
constexpr float kAlertMessageSize = 14.0f;

AlertLayout layoutAlert(const device_services::Alert& alert, const lyra::Size& screen);

// Draws the tree and the alerts into the bound framebuffer of `surface` pixels at `scale`
// pixels per screen point, the views' points mapped onto the screen's as the game's design is
// (device_view_tree::presentationScale), and moves the views' clock on by the frame's step.
// The engine's GL state is as it was afterwards.
void draw(const lyra::Size& surface, float scale);

// Puts the tree on the device view (drawing, touches, keys); uninstall takes it off (and
// deletes what the drawing kept in the GL context).
void install();
void uninstall();

// The textures the drawing has made since the process started, and those it keeps now. A
// text or picture keeps its texture while every frame draws it unchanged; one that changes
// (text, font, size, colour, box, picture) gets a new texture, and one no longer drawn loses
// its texture at the end of the frame.
size_t texturesMade();
size_t texturesKept();

} // namespace device_view_drawing
