/*
 * Replays input written as lines of text, each with a frame number, an event kind and its
 * arguments. load reads a file and passes it to parse, which checks every line and builds a list
 * sorted by frame. deliver is then called with the current frame and sends out the events that
 * have come due, moving _next through the list. Some go to the accelerometer or to handlers
 * installed through the static accessors, the others to the view. The handlers are shared by all
 * scripts, while the events and the position belong to one.
 */
#include "platform/linux/InputScript.h"

#include "platform/linux/LYAccelerometerDispatcher.h"
#include "platform/linux/LYEAGLView.h"
#include "platform/linux/WindowKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lyra {

namespace {

// The whole word has to be a finite number: "12abc" stops at the a and fails, and so do "inf" and
// "nan". The output may be changed even when the result is false.
bool readNumber(std::istringstream& in, double* out)
{
    std::string word;
    if (!(in >> word)) {
        return false;
    }
    char* end = nullptr;
    *out = std::strtod(word.c_str(), &end);
    return end && *end == '\0' && std::isfinite(*out);
}

// Takes a word off the stream when there is one, so callers that still need that word read the
// line again from a new stream.
bool atEnd(std::istringstream& in)
{
    std::string rest;
    return !(in >> rest);
}

// What follows an event's arguments on its line, without the spaces around it; empty when
// nothing does. Reads from a copy, so the stream keeps its place.
std::string extraWords(std::istringstream& in)
{
    std::istringstream copy(in.str());
    // When the last word ran up to the end of the line, the stream is at its end and tellg answers
    // -1, so nothing can follow.
    if (in.tellg() == std::streampos(-1)) {
        return std::string();
    }
    copy.seekg(in.tellg());
    std::string rest;
    std::getline(copy, rest);
    const size_t first = rest.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = rest.find_last_not_of(" \t");
    return rest.substr(first, last - first + 1);
}

// The form's message, and when the arguments were right but words follow them, those words:
// a trailing comment is the usual slip, and the form alone does not show what is wrong.
std::string withExtraWords(const std::string& form, const std::string& extra, bool takesNone = false)
{
    // For "unmark now" the result is "unmark takes no arguments: 'now' is an extra word"; for
    // "char 65 # A" the quoted part is '# A', with the hint about comments added.
    if (extra.empty()) {
        return form;
    }
    const bool one = extra.find_first_of(" \t") == std::string::npos;
    std::string why = form + (takesNone ? ": '" : ", and nothing after them: '") + extra + "' " +
                      (one ? "is an extra word" : "are extra words");
    if (extra[0] == '#') {
        why += " (a comment takes a line of its own)";
    }
    return why;
}

} // namespace

// Events gather in a local list that replaces the current one only after the last line has passed.
// On failure the script loaded before, and its position, stay as they were.
bool InputScript::parse(const std::string& text, std::string* error)
{
    std::vector<Event> events;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Sees the line counter by reference, so the message names the line being read at the time of
    // the call.
    auto fail = [&](const std::string& why) {
        if (error) {
            *error = "line " + std::to_string(number) + ": " + why;
        }
        return false;
    };
    while (std::getline(lines, line)) {
        // Blank lines and comments count too, so the number matches what an editor shows.
        ++number;
        // Files with Windows line ends leave a carriage return, which would otherwise become part
        // of a text event.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        std::istringstream in(line);
        Event e;
        std::string frameWord;
        std::string kind;
        in >> frameWord >> kind;
        char* end = nullptr;
        const unsigned long frame = std::strtoul(frameWord.c_str(), &end, 10);
        // strtoul accepts a minus sign and wraps the value round to a huge one, so the sign is
        // refused separately. A word such as "3x" fails because the end pointer stops at the x.
        if (frameWord.empty() || !end || *end != '\0' || frameWord[0] == '-' || frame == 0) {
            return fail("a frame number of at least 1 comes first");
        }
        e.frame = frame;
        if (kind == "text" || kind == "mark") {
            e.kind = kind == "text" ? Kind::Text : Kind::Mark;
            // The rest of the line after one separating space, as it is.
            const size_t at = line.find(kind, line.find(frameWord) + frameWord.size()) + kind.size();
            // Only one separator is dropped: "5 text  hi", with two spaces, has at = 6 and gives "
            // hi" with one space kept. The search for the kind starts after the frame number.
            e.text = at < line.size() ? line.substr(at + 1) : std::string();
            if (e.text.empty()) {
                return fail(kind + " needs the text");
            }
        } else if (kind == "unmark" || kind == "backspace") {
            e.kind = kind == "unmark" ? Kind::Unmark : Kind::Backspace;
            if (!atEnd(in)) {
                // atEnd has already taken the first extra word, so the line is read afresh past
                // the frame and the kind to quote all of them.
                std::istringstream again(line);
                std::string skip;
                again >> skip >> skip;
                return fail(withExtraWords(kind + " takes no arguments", extraWords(again), true));
            }
        } else if (kind == "key") {
            e.kind = Kind::Key;
            std::string key;
            std::string action;
            if (!(in >> key) || !(in >> action)) {
                return fail("key takes a key name or code and press, release or repeat");
            }
            if (const std::string extra = extraWords(in); !extra.empty()) {
                return fail(withExtraWords("key takes a key name or code and press, release or repeat", extra));
            }
            // A name first: the digit keys are named "0" to "9", which would read as codes.
            char* codeEnd = nullptr;
            const long code = std::strtol(key.c_str(), &codeEnd, 10);
            if (WindowKeys::codeForName(key) != WindowKeys::kUnknown) {
                e.code = WindowKeys::codeForName(key);
            } else if (codeEnd && *codeEnd == '\0' && codeEnd != key.c_str()) {
                // A code too large for int could turn into a valid key when narrowed; comparing it
                // with its own narrowed value refuses it.
                if (!WindowKeys::isWindowKey(static_cast<int>(code)) || code != static_cast<int>(code)) {
                    return fail("the window has no key with code " + key);
                }
                e.code = static_cast<int>(code);
            } else {
                return fail("the window has no key named '" + key + "'");
            }
            // These numbers go to the view's onKey unchanged when the event is delivered.
            if (action == "release") {
                e.action = 0;
            } else if (action == "press") {
                e.action = 1;
            } else if (action == "repeat") {
                e.action = 2;
            } else {
                return fail("key action is press, release or repeat");
            }
        } else if (kind == "char") {
            e.kind = Kind::Char;
            double cp = 0;
            // 0x10FFFF is the highest Unicode code point. The range is tested while the value is
            // still a double, so the cast to int below cannot overflow.
            if (!readNumber(in, &cp) || cp < 0 || cp > 0x10FFFF) {
                return fail("char takes one code point");
            }
            if (const std::string extra = extraWords(in); !extra.empty()) {
                return fail(withExtraWords("char takes one code point", extra));
            }
            e.code = static_cast<int>(cp);
        } else if (kind == "accel") {
            e.kind = Kind::Accel;
            // The first three values are x, y and z. The fourth, the timestamp, keeps its default
            // when the line ends here.
            for (int i = 0; i < 3; ++i) {
                if (!readNumber(in, &e.values[i])) {
                    return fail("accel takes x y z and an optional timestamp");
                }
            }
            if (!atEnd(in)) {
                std::istringstream again(line);
                std::string skip;
                // Five words are passed over: the frame, the kind, x, y and z. The new stream is
                // needed because atEnd took the timestamp from the first one.
                again >> skip >> skip >> skip >> skip >> skip;
                // Kept because a failed readNumber has already consumed the word that the message
                // should quote.
                const std::istringstream::pos_type beforeTime = again.tellg();
                if (!readNumber(again, &e.values[3])) {
                    // The word after z is neither a time nor right: named, it shows the slip.
                    std::istringstream fromTime(line);
                    fromTime.seekg(beforeTime);
                    return fail(withExtraWords("accel takes x y z and an optional timestamp", extraWords(fromTime)));
                }
                if (const std::string extra = extraWords(again); !extra.empty()) {
                    return fail(withExtraWords("accel takes x y z and an optional timestamp", extra));
                }
            }
        } else if (kind == "alert") {
            e.kind = Kind::Alert;
            double button = 0;
            if (!readNumber(in, &button) || button < 0 || button > 64) {
                return fail("alert takes the index of a button");
            }
            if (const std::string extra = extraWords(in); !extra.empty()) {
                return fail(withExtraWords("alert takes the index of a button", extra));
            }
            e.code = static_cast<int>(button);
        } else if (kind == "native") {
            e.kind = Kind::Native;
            std::string verb;
            in >> verb;
            const char* verbs[] = {"tap", "type", "row", "delete", "disclosure"};
            // A missing verb leaves the string empty, which matches none of these and is refused
            // too.
            if (std::find(std::begin(verbs), std::end(verbs), verb) == std::end(verbs)) {
                return fail("native takes tap, type, row, delete or disclosure");
            }
            // The rest of the line after one separating space, as it is.
            std::string rest;
            std::getline(in, rest);
            if (!rest.empty() && rest[0] == ' ') {
                rest.erase(0, 1);
            }
            // The other verbs may come without an argument, and their handler then gets an empty
            // string.
            if ((verb == "tap" || verb == "type") && rest.empty()) {
                return fail("native " + verb + " needs a title or a placeholder");
            }
            // A line break is a safe divider since neither part can hold one, the script having
            // been split at them. "native tap OK" is stored as "tap", a line break and "OK", and
            // deliver cuts it there.
            e.text = verb + "\n" + rest;
        } else if (kind == "touch") {
            e.kind = Kind::Touch;
            std::string phase;
            double id = 0;
            in >> phase;
            const char* phases[] = {"began", "moved", "ended", "cancelled"};
            auto found = std::find(std::begin(phases), std::end(phases), phase);
            const std::string form = "touch takes began, moved, ended or cancelled, an id, x and y";
            if (found == std::end(phases) || !readNumber(in, &id) || !readNumber(in, &e.values[0]) ||
                !readNumber(in, &e.values[1])) {
                return fail(form);
            }
            if (const std::string extra = extraWords(in); !extra.empty()) {
                return fail(withExtraWords(form, extra));
            }
            // The index in phases becomes the action: began 0, moved 1, ended 2, cancelled 3.
            // deliver tests these numbers, so the order of the array must not change alone.
            e.action = static_cast<int>(found - std::begin(phases));
            e.id = static_cast<long>(id);
        } else {
            return fail("unknown event '" + kind + "'");
        }
        events.push_back(std::move(e));
    }
    // Lines may be in any order of frames, and deliver needs them ascending. The stable sort keeps
    // events of one frame in script order: frames 5, 2, 5 become 2, then the first 5, then the
    // second.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.frame < b.frame; });
    _events = std::move(events);
    _next = 0;
    return true;
}

// Returned by reference so that a caller installs the handler by assigning to it. It starts empty,
// and deliver then drops native events. The arguments are the verb and the rest of the line.
std::function<void(const std::string&, const std::string&)>& InputScript::nativeHand()
{
    static std::function<void(const std::string&, const std::string&)> hand;
    return hand;
}

// Gets the phase number and the position. Returning true claims the touch, and the view does not
// see it.
std::function<bool(int, float, float)>& InputScript::nativeTouch()
{
    static std::function<bool(int, float, float)> touch;
    return touch;
}

// Receives the button index of an alert event; while it is empty, such events have no effect.
std::function<void(int)>& InputScript::alertPresser()
{
    static std::function<void(int)> presser;
    return presser;
}

bool InputScript::load(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) {
            *error = "cannot read " + path;
        }
        return false;
    }
    // The file is read whole before parsing. An empty one gives a valid script without events,
    // which still replaces the previous script.
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), error);
}

// Sends every event whose frame is at or before the given one, so events of frames that were
// skipped are caught up in order. Each is sent once, as _next only moves forward until parse sets
// it back. If a handler loads another script, the loop goes on with that script from its start,
// because the list and the position are read again each time round.
void InputScript::deliver(LYEAGLView* view, unsigned long frame)
{
    while (_next < _events.size() && _events[_next].frame <= frame) {
        // Copied: an event's handlers may load another script.
        const Event e = _events[_next++];
        // Events that need no view are handled here, and their continue moves on to the next
        // event. Those that leave the switch by break go on to the view below.
        switch (e.kind) {
        case Kind::Accel:
            LYAccelerometerDispatcher::sharedAccelerometerDispather()->injectSample(
                {e.values[0], e.values[1], e.values[2], e.values[3]});
            continue;
        case Kind::Native: {
            // A copy, so the handler may install another one while it runs.
            const std::function<void(const std::string&, const std::string&)> hand = nativeHand();
            const size_t split = e.text.find('\n');
            if (hand) {
                hand(e.text.substr(0, split), e.text.substr(split + 1));
            }
            continue;
        }
        case Kind::Touch: {
            const std::function<bool(int, float, float)> native = nativeTouch();
            // The native side is asked first, and only a touch it does not claim reaches the view.
            if (native && native(e.action, static_cast<float>(e.values[0]), static_cast<float>(e.values[1]))) {
                continue;
            }
            break;
        }
        case Kind::Alert: {
            // Copied: the press may set another presser.
            const std::function<void(int)> press = alertPresser();
            if (press) {
                press(e.code);
            }
            continue;
        }
        default:
            break;
        }
        // Without a view the event is already counted as sent, so it is dropped and not kept for
        // later.
        if (!view) {
            continue;
        }
        switch (e.kind) {
        case Kind::Text:
            view->insertText(e.text);
            break;
        case Kind::Mark:
            view->setMarkedText(e.text);
            break;
        case Kind::Unmark:
            view->unmarkText();
            break;
        case Kind::Backspace:
            view->deleteBackward();
            break;
        case Kind::Key:
            // Only the key code and the action come from the script; the other two arguments are
            // fixed at 0.
            view->onKey(e.code, 0, e.action, 0);
            break;
        case Kind::Char:
            view->onCharacter(static_cast<unsigned int>(e.code));
            break;
        // Already dealt with in the first switch, so these kinds do not get this far.
        case Kind::Alert:
        case Kind::Native:
            break;
        case Kind::Touch: {
            // Each script line carries one finger, so the view gets a set of one. Fingers moving
            // together are separate calls, told apart by their id.
            DeviceTouch touch;
            touch.nativeId = static_cast<intptr_t>(e.id);
            touch.location = Vec2(static_cast<float>(e.values[0]), static_cast<float>(e.values[1]));
            const std::vector<DeviceTouch> set{touch};
            if (e.action == 0) {
                view->touchesBegan(set);
            } else if (e.action == 1) {
                view->touchesMoved(set);
            } else if (e.action == 2) {
                view->touchesEnded(set);
            } else {
                view->touchesCancelled(set);
            }
            break;
        }
        default:
            break;
        }
    }
}

} // namespace lyra
