/*
 * Holds the text, caret and selection of a one-line field and decides which field owns the
 * keyboard. A single shared slot names the first responder; becoming or resigning changes it and
 * posts the simulated keyboard notifications through the view. Typed text is cleaned, filtered and
 * cut to the room left, and typing and deleting both end in replaceRange, which asks the delegate
 * before changing anything. Offsets in the field are UTF-8 bytes, while the delegate is given
 * UTF-16 units. Delegates and handlers may call back into the field, so state is checked again
 * after such calls.
 */
#include "platform/linux/LYTextField.h"

#include "base/ConvertUTF.h"
#include "platform/linux/LYEAGLView.h"

#include <cctype>

namespace lyra {

namespace lytextfield_detail {

// Returns a reference so that callers can also assign the slot. Null means no field has the
// keyboard.
LYTextField*& firstResponderSlot()
{
    static LYTextField* field = nullptr;
    return field;
}

// Byte length of the UTF-8 sequence that starts with b (1 for a malformed byte).
size_t sequenceLength(unsigned char b)
{
    // The high bits of the lead byte give the length: 0xE2 masked with 0xF0 is 0xE0, so three
    // bytes.
    if (b < 0x80) {
        return 1;
    }
    if ((b & 0xE0) == 0xC0) {
        return 2;
    }
    if ((b & 0xF0) == 0xE0) {
        return 3;
    }
    if ((b & 0xF8) == 0xF0) {
        return 4;
    }
    return 1;
}

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The well-formed characters of text; every byte that starts no well-formed character is
// dropped on its own, so the characters after it survive.
std::string wellFormedUTF8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const llvm::UTF8*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const int n = llvm::wellFormedUTF8Length(bytes + i, bytes + text.size());
        if (n > 0) {
            out.append(text, i, static_cast<size_t>(n));
            i += static_cast<size_t>(n);
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace lytextfield_detail

LYTextField::LYTextField(const Rect& frame) : _frame(frame) {}

LYTextField::~LYTextField()
{
    // Cleared first so that nothing run by the hide notifications can reach the delegate through a
    // field being destroyed. The keyboard is given up directly, as a delegate's refusal could not
    // stop the destruction.
    _delegate = nullptr;
    if (isFirstResponder()) {
        giveUpKeyboard(true);
    }
    _superview = nullptr;
}

LYTextField* LYTextField::first()
{
    return lytextfield_detail::firstResponderSlot();
}

void LYTextField::setTextColor(float r, float g, float b, float a)
{
    _colour[0] = r;
    _colour[1] = g;
    _colour[2] = b;
    _colour[3] = a;
}

void LYTextField::setFont(const std::string& name, float pointSize)
{
    _fontName = name;
    _fontSize = pointSize;
}

void LYTextField::setText(const std::string& text)
{
    // Set as given: neither the keyboard filter nor the delegate is involved, and any selection
    // collapses to the end.
    _text = text;
    _caret = _anchor = _text.size();
    ++_editCount;
}

std::string LYTextField::displayText() const
{
    return displayPrefix(_text.size());
}

std::string LYTextField::displayPrefix(size_t bytes) const
{
    bytes = std::min(bytes, _text.size());
    // Moves back to the start of a character so that none is cut in half. With a one-byte and then
    // a two-byte character, asking for 2 bytes lands on a continuation byte and gives 1.
    while (bytes > 0 && bytes < _text.size() && lytextfield_detail::isContinuation(_text[bytes])) {
        --bytes;
    }
    if (!_secure) {
        return _text.substr(0, bytes);
    }
    std::string dots;
    for (size_t i = 0; i < bytes; ++i) {
        dots += "\xE2\x97\x8F";
    }
    return dots;
}

// Moves by whole characters and keeps the caret on a character boundary. When extending, the
// anchor stays and the selection spans from it to the caret; otherwise the anchor follows and the
// selection is gone.
void LYTextField::moveCaret(CaretMove move, bool extend)
{
    size_t caret = _caret;
    switch (move) {
    case CaretMove::Left:
        // Without extending, a selection collapses to its nearer edge and the caret goes no
        // further.
        if (!extend && hasSelection()) {
            caret = getSelectionStart();
        } else if (caret > 0) {
            --caret;
            // Skips continuation bytes: behind a three-byte character at offset 3 the caret passes
            // 2 and 1 and stops at 0.
            while (caret > 0 && lytextfield_detail::isContinuation(_text[caret])) {
                --caret;
            }
        }
        break;
    case CaretMove::Right:
        if (!extend && hasSelection()) {
            caret = getSelectionEnd();
        } else if (caret < _text.size()) {
            ++caret;
            while (caret < _text.size() && lytextfield_detail::isContinuation(_text[caret])) {
                ++caret;
            }
        }
        break;
    case CaretMove::Home:
        caret = 0;
        break;
    case CaretMove::End:
        caret = _text.size();
        break;
    }
    _caret = caret;
    if (!extend) {
        _anchor = caret;
    }
    ++_editCount;
}

void LYTextField::addToView(LYEAGLView* view)
{
    _superview = view;
}

void LYTextField::removeFromSuperview()
{
    if (isFirstResponder()) {
        giveUpKeyboard(true);
    }
    _superview = nullptr;
}

void LYTextField::viewWillGo(LYEAGLView* view)
{
    // Unlike removeFromSuperview, this posts no hide notifications, since building them would call
    // into the view that is going away. The view is only compared.
    LYTextField* field = first();
    if (field && field->_superview == view) {
        lytextfield_detail::firstResponderSlot() = nullptr;
        field->_superview = nullptr;
    }
}

bool LYTextField::becomeFirstResponder()
{
    if (isFirstResponder()) {
        return true;
    }
    if (_superview == nullptr || _hidden) {
        return false;
    }
    if (_delegate && !_delegate->textFieldShouldBeginEditing(this)) {
        return false;
    }
    LYTextField* previous = first();
    // If another field has the keyboard it is already up, so it passes over without hide or show
    // notifications.
    bool keyboardShown = previous != nullptr;
    if (previous) {
        // The keyboard passes on: the earlier field ends its edit, the keyboard stays.
        LYTextFieldDelegate* other = previous->_delegate;
        if (other && !other->textFieldShouldEndEditing(previous)) {
            return false;
        }
        // The delegate just asked may itself have made the earlier field resign, in which case
        // there is nothing left to give up.
        if (first() == previous) {
            previous->giveUpKeyboard(false);
        }
    }
    // A delegate may have taken this field off its view meanwhile.
    if (_superview == nullptr) {
        if (keyboardShown) {
            giveUpKeyboard(true);
        }
        return false;
    }
    // Set before the notifications go out, so handlers already see this field as first responder.
    lytextfield_detail::firstResponderSlot() = this;
    if (!keyboardShown && !_superview->isKeyboardShown()) {
        // Held locally because a handler of the first notification may clear _superview before the
        // second is built.
        LYEAGLView* view = _superview;
        LYEAGLView::postKeyboardNotification(
            view->simulatedKeyboardNotification(LYEAGLView::kKeyboardWillShowNotification));
        LYEAGLView::postKeyboardNotification(
            view->simulatedKeyboardNotification(LYEAGLView::kKeyboardDidShowNotification));
    }
    // Asked afresh, as a handler may have made the field resign during the notifications.
    return isFirstResponder();
}

bool LYTextField::resignFirstResponder()
{
    if (!isFirstResponder()) {
        return true;
    }
    if (_delegate && !_delegate->textFieldShouldEndEditing(this)) {
        return false;
    }
    // Checked again because the delegate's answer may have come with a resign of its own; hiding
    // twice would post the notifications twice.
    if (isFirstResponder()) {
        giveUpKeyboard(true);
    }
    return true;
}

// Does not ask the delegate; callers that must respect its answer ask first. The slot is emptied
// before posting, so handlers find no first responder. Passing false hands the keyboard on
// silently.
void LYTextField::giveUpKeyboard(bool hideKeyboard)
{
    lytextfield_detail::firstResponderSlot() = nullptr;
    if (hideKeyboard && _superview && _superview->isKeyboardShown()) {
        LYEAGLView* view = _superview;
        LYEAGLView::postKeyboardNotification(
            view->simulatedKeyboardNotification(LYEAGLView::kKeyboardWillHideNotification));
        LYEAGLView::postKeyboardNotification(
            view->simulatedKeyboardNotification(LYEAGLView::kKeyboardDidHideNotification));
    }
}

size_t LYTextField::utf16Length(const std::string& text)
{
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = lytextfield_detail::sequenceLength(static_cast<unsigned char>(text[i]));
        // A four-byte sequence becomes a surrogate pair, two units; shorter ones take one. A
        // one-byte and a four-byte character together make 3 units from 5 bytes.
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

std::string LYTextField::utf16Prefix(const std::string& text, size_t units)
{
    size_t used = 0;
    size_t end = 0;
    while (end < text.size()) {
        const size_t n = std::min(lytextfield_detail::sequenceLength(static_cast<unsigned char>(text[end])),
                                  text.size() - end);
        const size_t cost = n == 4 ? 2 : 1;
        // Stops before a character that does not fit whole, so a surrogate pair is never split:
        // with 2 units of room, a one-byte character followed by a four-byte one yields only the
        // first.
        if (used + cost > units) {
            break;
        }
        used += cost;
        end += n;
    }
    return text.substr(0, end);
}

// Applies what the on-screen keyboard would: first drops characters the keypad lacks, then
// capitalises. On a decimal pad "1a.5" becomes "1.5". Except with AllCharacters, only the first
// character inserted can change case, and `before` decides whether it does.
std::string LYTextField::keyboardFilter(const std::string& text, const std::string& before) const
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (_keyboardType) {
        case KeyboardType::DecimalPad:
            if (!std::isdigit(c) && c != '.') {
                continue;
            }
            break;
        case KeyboardType::PhonePad:
            if (!std::isdigit(c) && c != '+' && c != '*' && c != '#' && c != ',' && c != ';') {
                continue;
            }
            break;
        default:
            break;
        }
        out += static_cast<char>(c);
    }
    if (_capitalization == Capitalization::AllCharacters) {
        for (char& ch : out) {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
    } else if (!out.empty() && std::islower(static_cast<unsigned char>(out[0]))) {
        const char last = before.empty() ? '\0' : before.back();
        const bool wordStart = before.empty() || last == ' ';
        bool sentenceStart = before.empty();
        // Looks back over spaces for a sentence end. After "Hi. " it skips the space, finds the
        // full stop and the letter is capitalised. After "Hi." the stop is found too, but without
        // a space wordStart is false and the letter stays small.
        for (size_t i = before.size(); i > 0 && !sentenceStart; --i) {
            const char ch = before[i - 1];
            if (ch == '.' || ch == '!' || ch == '?') {
                sentenceStart = true;
            } else if (ch != ' ') {
                break;
            }
        }
        if ((_capitalization == Capitalization::Words && wordStart) ||
            (_capitalization == Capitalization::Sentences && sentenceStart && wordStart)) {
            out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
        }
    }
    return out;
}

// Precondition: start <= end, both on character boundaries. Returns false with the text untouched
// when the delegate refuses or the range no longer fits. On success the caret sits behind the
// replacement, and the delegate hears of the change last, once text and caret agree.
bool LYTextField::replaceRange(size_t start, size_t end, const std::string& replacement)
{
    // Converts the byte range for the delegate: a two-byte character at bytes 1 to 3, after a
    // one-byte one, is reported as location 1, length 1.
    const size_t location = utf16Length(_text.substr(0, start));
    const size_t length = utf16Length(_text.substr(start, end - start));
    if (_delegate && !_delegate->textFieldShouldChangeCharacters(this, location, length, replacement)) {
        return false;
    }
    // The delegate may have changed the text meanwhile (setText): the range is checked again.
    if (end > _text.size()) {
        return false;
    }
    _text.replace(start, end - start, replacement);
    _caret = _anchor = start + replacement.size();
    ++_editCount;
    if (_delegate) {
        _delegate->textFieldTextChanged(this);
    }
    return true;
}

void LYTextField::insertText(const std::string& text)
{
    if (!isFirstResponder()) {
        return;
    }
    // Return on its own is a key press for the delegate and never enters the text.
    if (text == "\n" || text == "\r") {
        if (_delegate) {
            _delegate->textFieldShouldReturn(this);
        }
        return;
    }
    // One line: a pasted line feed ends what is taken.
    std::string typed = lytextfield_detail::wellFormedUTF8(text.substr(0, text.find_first_of("\r\n")));
    const size_t start = getSelectionStart();
    typed = keyboardFilter(typed, _text.substr(0, start));
    if (_delegate && !typed.empty()) {
        // The selection is about to be replaced, so its length is passed along for the delegate to
        // work out the room. Only what fits is kept: "abc" with room for 2 becomes "ab".
        const size_t replaced = utf16Length(_text.substr(start, getSelectionEnd() - start));
        const size_t room = _delegate->textFieldRoomForReplacement(this, replaced);
        if (room != LYTextFieldDelegate::kAnyLength && utf16Length(typed) > room) {
            typed = utf16Prefix(typed, room);
        }
    }
    // If nothing is left after filtering, a selection stays as it is instead of being deleted.
    if (typed.empty()) {
        return;
    }
    replaceRange(start, getSelectionEnd(), typed);
}

void LYTextField::deleteBackward()
{
    if (!isFirstResponder()) {
        return;
    }
    if (hasSelection()) {
        replaceRange(getSelectionStart(), getSelectionEnd(), std::string());
        return;
    }
    if (_caret == 0) {
        return;
    }
    size_t start = _caret - 1;
    // Walks back to the lead byte so that a whole character is deleted, not its last byte.
    while (start > 0 && lytextfield_detail::isContinuation(_text[start])) {
        --start;
    }
    replaceRange(start, _caret, std::string());
}

void LYTextField::deleteForward()
{
    if (!isFirstResponder()) {
        return;
    }
    if (hasSelection()) {
        replaceRange(getSelectionStart(), getSelectionEnd(), std::string());
        return;
    }
    if (_caret >= _text.size()) {
        return;
    }
    size_t end = _caret + 1;
    // Takes in the continuation bytes that follow, so the whole character goes. replaceRange sets
    // the caret to the start of the range, which here leaves it in place.
    while (end < _text.size() && lytextfield_detail::isContinuation(_text[end])) {
        ++end;
    }
    replaceRange(_caret, end, std::string());
}

} // namespace lyra
