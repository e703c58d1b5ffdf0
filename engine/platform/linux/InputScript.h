// A script of device input for headless runs and tests: what a player would type, touch and
// tilt, each event at a frame.
//
// One event per line, "<frame> <event> <arguments>", frames counted from 1 by the view's
// input pump; blank lines and lines starting with "#" are skipped:
//
//   5 text 登录 game          typed text (the rest of the line, UTF-8) to the keyboard client
//   6 mark 登                 composition text; "unmark" commits it
//   7 unmark
//   8 backspace
//   9 key escape press        a window key by name or GLFW code (see WindowKeys.h): press,
//                             release or repeat; the engine's keyboard listeners get it
//                             ("key 4 press" is the digit key 4: a name comes before a code)
//  10 char 26126              a typed character (code point), as the window delivers it
//  11 accel 0.5 0.25 -1 0.1   an accelerometer sample (x y z in g, optional timestamp in s)
//  12 touch began 1 100 200   a finger (began, moved, ended, cancelled; id; x y in points);
//                             a native view over the game gets it first (nativeTouch)
//  13 alert 0                 presses that button of the newest alert view on screen (the
//                             game layer's alert stand-in sets alertPresser)
//  14 native tap 立即登录     the player's hand on the native views over the game (the game
//  15 native type 请输入密码 pw  layer sets nativeHand): tap the button with that title,
//  16 native row 0            type into the field with that placeholder (the rest of the
//                             line), pick or delete a row of the newest table ("row",
//                             "delete"), tap its disclosure button ("disclosure")
//
// `deliver` hands the events due by a frame to a device view and the accelerometer; the
// view's input pump (LYEAGLView::setInputPump) calls it once a frame. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lyra {

class LYEAGLView;

class InputScript
{
public:
    // Parses a script, replacing what was loaded; false (with "line N: why" in *error, and
    // nothing loaded) when a line is malformed. Events keep their order within a frame.
    bool parse(const std::string& text, std::string* error);
    // Reads and parses a file; false when it cannot be read or parsed.
    bool load(const std::string& path, std::string* error);

    // Delivers every event not yet delivered whose frame is at most `frame`.
    void deliver(LYEAGLView* view, unsigned long frame);
    // Whether every event was delivered.
    bool finished() const { return _next >= _events.size(); }

    // Presses a button of the newest alert; the layer that shows alerts sets it (nothing is
    // pressed without one).
    static std::function<void(int)>& alertPresser();
    // Acts on the native views: a verb (tap, type, row, delete, disclosure) and its argument
    // text; the layer that shows native views sets it.
    static std::function<void(const std::string&, const std::string&)>& nativeHand();
    // Offered every touch first (phase 0 began … 3 cancelled, x and y in points): true when
    // a native view over the game took it, and the game does not get it.
    static std::function<bool(int, float, float)>& nativeTouch();
    size_t size() const { return _events.size(); }

private:
    enum class Kind
    {
        Text,
        Mark,
        Unmark,
        Backspace,
        Key,
        Char,
        Accel,
        Touch,
        Alert,
        Native,
    };
    struct Event
    {
        unsigned long frame = 0;
        Kind kind = Kind::Text;
        std::string text;
        int code = 0;
        int action = 0; // key: 0 release, 1 press, 2 repeat; touch: 0 began … 3 cancelled
        long id = 0;
        double values[4] = {0, 0, 0, 0};
    };

    std::vector<Event> _events;
    size_t _next = 0;
};

} // namespace lyra
