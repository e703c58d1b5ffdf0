#include "platform/linux/LYTextField.h"

#include "platform/linux/LYEAGLView.h"

#include <cctype>

namespace lyra {

namespace lytextfield_detail {

LYTextField*& firstResponderSlot()
{
    static LYTextField* field = nullptr;
    return field;
}

// Byte length of the UTF-8 sequence that starts with b (1 for a malformed byte).
size_t sequenceLength(unsigned char b)
{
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

} // namespace lytextfield_detail

LYTextField::LYTextField(const Rect& frame) : _frame(frame) {}

LYTextField::~LYTextField()
{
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

std::string LYTextField::displayText() const
{
    if (!_secure) {
        return _text;
    }
    std::string dots;
    for (size_t i = 0; i < _text.size(); ++i) {
        dots += "\xE2\x97\x8F";
    }
    return dots;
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
    bool keyboardShown = previous != nullptr;
    if (previous) {
        // The keyboard passes on: the earlier field ends its edit, the keyboard stays.
        LYTextFieldDelegate* other = previous->_delegate;
        if (other && !other->textFieldShouldEndEditing(previous)) {
            return false;
        }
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
    lytextfield_detail::firstResponderSlot() = this;
    if (!keyboardShown && !_superview->isKeyboardShown()) {
        LYEAGLView* view = _superview;
        LYEAGLView::postKeyboardNotification(
            view->simulatedKeyboardNotification(LYEAGLView::kKeyboardWillShowNotification));
        LYEAGLView::postKeyboardNotification(
            view->simulatedKeyboardNotification(LYEAGLView::kKeyboardDidShowNotification));
    }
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
    if (isFirstResponder()) {
        giveUpKeyboard(true);
    }
    return true;
}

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
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

std::string LYTextField::keyboardFilter(const std::string& text) const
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
        const char last = _text.empty() ? '\0' : _text.back();
        const bool wordStart = _text.empty() || last == ' ';
        bool sentenceStart = _text.empty();
        for (size_t i = _text.size(); i > 0 && !sentenceStart; --i) {
            const char ch = _text[i - 1];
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

void LYTextField::insertText(const std::string& text)
{
    if (!isFirstResponder()) {
        return;
    }
    if (text == "\n" || text == "\r") {
        if (_delegate) {
            _delegate->textFieldShouldReturn(this);
        }
        return;
    }
    // One line: a pasted line feed ends what is taken.
    std::string typed = text.substr(0, text.find_first_of("\r\n"));
    typed = keyboardFilter(typed);
    if (typed.empty()) {
        return;
    }
    if (_delegate && !_delegate->textFieldShouldChangeCharacters(this, utf16Length(_text), 0, typed)) {
        return;
    }
    _text += typed;
    if (_delegate) {
        _delegate->textFieldTextChanged(this);
    }
}

void LYTextField::deleteBackward()
{
    if (!isFirstResponder() || _text.empty()) {
        return;
    }
    size_t start = _text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(_text[start]) & 0xC0) == 0x80) {
        --start;
    }
    const std::string last = _text.substr(start);
    const size_t units = utf16Length(last);
    if (_delegate &&
        !_delegate->textFieldShouldChangeCharacters(this, utf16Length(_text) - units, units, std::string())) {
        return;
    }
    _text.erase(start);
    if (_delegate) {
        _delegate->textFieldTextChanged(this);
    }
}

} // namespace lyra
