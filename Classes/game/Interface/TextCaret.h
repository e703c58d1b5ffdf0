// Caret and selection over a text field's UTF-8 text, in bytes, always on character
// boundaries: the selection runs between the anchor and the caret (empty when they meet).
// What the editing keys do to them, and which byte range an edit replaces.
#pragma once

#include <cstddef>
#include <string>

namespace text_caret {

struct Caret
{
    size_t caret = 0;
    size_t anchor = 0;

    bool hasSelection() const { return caret != anchor; }
    size_t start() const { return caret < anchor ? caret : anchor; }
    size_t end() const { return caret < anchor ? anchor : caret; }
};

enum class Motion
{
    Left,
    Right,
    Home,
    End,
};

// The start of the character before / after the one at `at` (clamped to the text).
size_t previousCharacter(const std::string& text, size_t at);
size_t nextCharacter(const std::string& text, size_t at);
// Puts both ends inside the text and on character boundaries (the text may have changed
// under them).
Caret clamp(const std::string& text, Caret caret);
// Moves the caret; with `extend` the anchor stays (the selection grows or shrinks), without
// it a selection collapses to its side for left and right, and the caret moves otherwise.
Caret move(const std::string& text, Caret caret, Motion motion, bool extend);

// The byte range [location, location + length) an edit replaces: the selection when there is
// one, else for a backspace the character before the caret and for a forward delete the one
// after it (empty at the ends), and for typed text the empty range at the caret.
enum class Edit
{
    Type,
    Backspace,
    Delete,
};
void editRange(const std::string& text, Caret caret, Edit edit, size_t* location, size_t* length);

} // namespace text_caret
