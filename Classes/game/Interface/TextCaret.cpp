#include "game/Interface/TextCaret.h"

namespace text_caret {

namespace {
bool continuation(const std::string& text, size_t at)
{
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}
} // namespace

size_t previousCharacter(const std::string& text, size_t at)
{
    if (at > text.size()) {
        at = text.size();
    }
    if (at == 0) {
        return 0;
    }
    --at;
    while (at > 0 && continuation(text, at)) {
        --at;
    }
    return at;
}

size_t nextCharacter(const std::string& text, size_t at)
{
    if (at >= text.size()) {
        return text.size();
    }
    ++at;
    while (at < text.size() && continuation(text, at)) {
        ++at;
    }
    return at;
}

Caret clamp(const std::string& text, Caret caret)
{
    auto fix = [&text](size_t at) {
        if (at > text.size()) {
            return text.size();
        }
        while (at > 0 && continuation(text, at)) {
            --at;
        }
        return at;
    };
    caret.caret = fix(caret.caret);
    caret.anchor = fix(caret.anchor);
    return caret;
}

Caret move(const std::string& text, Caret caret, Motion motion, bool extend)
{
    caret = clamp(text, caret);
    if (!extend && caret.hasSelection() && (motion == Motion::Left || motion == Motion::Right)) {
        const size_t side = motion == Motion::Left ? caret.start() : caret.end();
        return Caret{side, side};
    }
    size_t at = caret.caret;
    switch (motion) {
    case Motion::Left:
        at = previousCharacter(text, at);
        break;
    case Motion::Right:
        at = nextCharacter(text, at);
        break;
    case Motion::Home:
        at = 0;
        break;
    case Motion::End:
        at = text.size();
        break;
    }
    return Caret{at, extend ? caret.anchor : at};
}

void editRange(const std::string& text, Caret caret, Edit edit, size_t* location, size_t* length)
{
    caret = clamp(text, caret);
    if (caret.hasSelection()) {
        *location = caret.start();
        *length = caret.end() - caret.start();
        return;
    }
    if (edit == Edit::Backspace) {
        *location = previousCharacter(text, caret.caret);
        *length = caret.caret - *location;
        return;
    }
    if (edit == Edit::Delete) {
        *location = caret.caret;
        *length = nextCharacter(text, caret.caret) - caret.caret;
        return;
    }
    *location = caret.caret;
    *length = 0;
}

} // namespace text_caret
