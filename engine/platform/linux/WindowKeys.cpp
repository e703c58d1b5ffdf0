/*
 * Translates GLFW key codes into the codes the engine's key events carry, and looks keys up by
 * name or by code. A switch handles the few keys with an engine code of their own and lets the
 * rest through. The name lookups share one table, built on first use and walked from the start, in
 * which no name and no code occurs twice.
 */
#include "platform/linux/WindowKeys.h"

#include "base/EventKeyboard.h"

#include <string>
#include <utility>
#include <vector>

namespace lyra {

namespace windowkeys_detail {

// GLFW's key codes for the keys the engine interprets.
constexpr int kEscape = 256;
constexpr int kRight = 262;
constexpr int kLeft = 263;
constexpr int kDown = 264;
constexpr int kUp = 265;
constexpr int kF10 = 299;
constexpr int kMenu = 348;

using KeyTable = std::vector<std::pair<std::string, int>>;

// Every key GLFW 3.3 reports, by name; built once.
const KeyTable& keyTable()
{
    static const KeyTable table = [] {
        KeyTable keys = {
            {"space", 32},          {"apostrophe", 39},     {"comma", 44},        {"minus", 45},
            {"period", 46},         {"slash", 47},          {"semicolon", 59},    {"equal", 61},
            {"left_bracket", 91},   {"backslash", 92},      {"right_bracket", 93}, {"grave_accent", 96},
            {"world_1", 161},       {"world_2", 162},       {"escape", kEscape},  {"enter", 257},
            {"tab", 258},           {"backspace", 259},     {"insert", 260},      {"delete", 261},
            {"right", kRight},      {"left", kLeft},        {"down", kDown},      {"up", kUp},
            {"page_up", 266},       {"page_down", 267},     {"home", 268},        {"end", 269},
            {"caps_lock", 280},     {"scroll_lock", 281},   {"num_lock", 282},    {"print_screen", 283},
            {"pause", 284},         {"kp_decimal", 330},    {"kp_divide", 331},   {"kp_multiply", 332},
            {"kp_subtract", 333},   {"kp_add", 334},        {"kp_enter", 335},    {"kp_equal", 336},
            {"left_shift", 340},    {"left_control", 341},  {"left_alt", 342},    {"left_super", 343},
            {"right_shift", 344},   {"right_control", 345}, {"right_alt", 346},   {"right_super", 347},
            {"menu", kMenu},
        };
        // Both sets of digits have consecutive codes, so i = 7 gives "7" as 55 and "kp_7" as 327.
        for (int i = 0; i < 10; ++i) {
            keys.emplace_back(std::string(1, static_cast<char>('0' + i)), 48 + i);
            keys.emplace_back("kp_" + std::to_string(i), 320 + i);
        }
        // Letters have lower-case names but upper-case ASCII codes: i = 2 gives "c" as 67.
        for (int i = 0; i < 26; ++i) {
            keys.emplace_back(std::string(1, static_cast<char>('a' + i)), 65 + i);
        }
        // Counting starts at 1, so the base is one below F1: "f1" is 290 and "f10" is 299, the
        // same value as kF10.
        for (int i = 1; i <= 25; ++i) {
            keys.emplace_back("f" + std::to_string(i), 289 + i);
        }
        return keys;
    }();
    return table;
}

} // namespace windowkeys_detail

int32_t WindowKeys::engineKeyCode(int windowKey)
{
    using namespace windowkeys_detail;
    using Key = EventKeyboard::KeyCode;
    switch (windowKey) {
    case kLeft:
        return static_cast<int32_t>(Key::KEY_DPAD_LEFT);
    case kRight:
        return static_cast<int32_t>(Key::KEY_DPAD_RIGHT);
    case kUp:
        return static_cast<int32_t>(Key::KEY_DPAD_UP);
    case kDown:
        return static_cast<int32_t>(Key::KEY_DPAD_DOWN);
    case kEscape:
        return static_cast<int32_t>(Key::KEY_BACK);
    // Two keys share this code, so the window key cannot be told from the result.
    case kF10:
    case kMenu:
        return static_cast<int32_t>(Key::KEY_MENU);
    default:
        return windowKey;
    }
}

bool WindowKeys::isWindowKey(int windowKey)
{
    // Works because no table entry has an empty name; kUnknown matches no entry and gives false.
    return !nameForCode(windowKey).empty();
}

// The match is exact and case-sensitive: "a" gives 65, while "A" is not found.
int WindowKeys::codeForName(const std::string& name)
{
    for (const auto& key : windowkeys_detail::keyTable()) {
        if (key.first == name) {
            return key.second;
        }
    }
    return kUnknown;
}

std::string WindowKeys::nameForCode(int windowKey)
{
    for (const auto& key : windowkeys_detail::keyTable()) {
        if (key.second == windowKey) {
            return key.first;
        }
    }
    return std::string();
}

} // namespace lyra
