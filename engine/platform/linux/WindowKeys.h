// The keys of the window and the key codes the engine's listeners receive for them.
//
// The window reports keys by GLFW key code. Each press, repeat and release becomes an
// `EventKeyboard` whose code is:
//
//   left, right, up, down arrows  156, 157, 158, 159  (the directional pad: focus moves)
//   Escape                        7                   (the back key: "backClicked")
//   F10 and the Menu key          15                  (the menu key: "menuClicked")
//   every other key               its GLFW key code, unchanged: printable keys are their
//                                 upper-case ASCII code (A = 65, 0 = 48, space = 32), the
//                                 others from 256 up (Enter 257, Tab 258, Backspace 259,
//                                 F1 290 ... F25 314, keypad 0 = 320, left Shift 340, ...)
//
// No GLFW key code is 7, 15 or 156 to 159, so the numbering is one-to-one apart from the two
// menu keys. A code the window does not know (GLFW's -1) passes through unchanged.
//
// Input scripts name keys by the lower-case names below ("left", "escape", "a", "f10",
// "kp_enter", ...) or by GLFW code.
#pragma once

#include <cstdint>
#include <string>

namespace lyra {

struct WindowKeys
{
    // GLFW's unknown key.
    static constexpr int kUnknown = -1;

    // The engine key code a window key becomes.
    static int32_t engineKeyCode(int windowKey);
    // Whether the window has a key with that GLFW code.
    static bool isWindowKey(int windowKey);
    // The GLFW code of a key name (lower case, as listed above); kUnknown for no such key.
    static int codeForName(const std::string& name);
    // The name of a window key; empty for a code the window does not have.
    static std::string nameForCode(int windowKey);
};

} // namespace lyra
