// A single-line native text field over the device view, as the phone's text field stood over
// its GL view: it holds the text, the placeholder and the settings the keyboard honours
// (keyboard type, capitals, autocorrection, return key, secure entry), a frame in view points
// and the hidden flag, and takes the keyboard as the first responder.
//
// While it is the first responder, the device view's keyboard client (window keys and
// characters, scripted "text", "backspace" and enter) goes to it instead of the engine's
// IMEDispatcher. Editing happens at a caret (a byte offset on a character boundary) with an
// optional selection between the caret and an anchor: typed text replaces the selection,
// backspace and delete remove it or the character before or after the caret; the arrow,
// Home and End keys move the caret, extending the selection while Shift is held. Taking the keyboard while no field had it shows the simulated keyboard (the
// view posts its will/did-show notifications); passing it to another field keeps it shown;
// giving it up without a successor hides it.
//
// The delegate is asked before editing begins, ends, a change is made and on the return key,
// and is told of every change. It is not owned; its owner clears it (setDelegate(nullptr))
// before it goes. The view is not retained: a field must leave it (removeFromSuperview)
// before the view goes. Main thread only.
#pragma once

#include "math/Geometry.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace lyra {

class LYEAGLView;
class LYTextField;

class LYTextFieldDelegate
{
public:
    virtual ~LYTextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(LYTextField* field) = 0;
    virtual bool textFieldShouldEndEditing(LYTextField* field) = 0;
    virtual bool textFieldShouldReturn(LYTextField* field) = 0;
    // Replacing `length` UTF-16 code units at `location` by `replacement` (UTF-8).
    virtual bool textFieldShouldChangeCharacters(LYTextField* field, size_t location, size_t length,
                                                 const std::string& replacement) = 0;
    // How many UTF-16 code units typed text may take when it replaces `length` units
    // (kAnyLength: no limit). Typed text longer than that is cut to fit, at a character
    // boundary, before the change is asked for: a box that holds at most N characters takes
    // the first of a pasted or committed run instead of refusing all of it.
    static constexpr size_t kAnyLength = static_cast<size_t>(-1);
    virtual size_t textFieldRoomForReplacement(LYTextField*, size_t /*length*/) { return kAnyLength; }
    virtual void textFieldTextChanged(LYTextField* field) = 0;
};

class LYTextField
{
public:
    enum class KeyboardType
    {
        Default,
        EmailAddress,
        DecimalPad,
        PhonePad,
        URL,
    };
    enum class Capitalization
    {
        None,
        Words,
        Sentences,
        AllCharacters,
    };
    enum class ReturnKey
    {
        Default,
        Done,
        Send,
        Search,
        Go,
    };

    explicit LYTextField(const Rect& frame);
    // Gives up the keyboard (without asking the delegate) and leaves the view.
    ~LYTextField();
    LYTextField(const LYTextField&) = delete;
    LYTextField& operator=(const LYTextField&) = delete;

    enum class CaretMove
    {
        Left,
        Right,
        Home,
        End,
    };

    const std::string& getText() const { return _text; }
    // Puts the caret at the end, without a selection.
    void setText(const std::string& text);
    const std::string& getPlaceholder() const { return _placeholder; }
    void setPlaceholder(const std::string& text) { _placeholder = text; }
    bool isSecureTextEntry() const { return _secure; }
    void setSecureTextEntry(bool secure) { _secure = secure; }
    KeyboardType getKeyboardType() const { return _keyboardType; }
    void setKeyboardType(KeyboardType type) { _keyboardType = type; }
    Capitalization getAutocapitalization() const { return _capitalization; }
    void setAutocapitalization(Capitalization c) { _capitalization = c; }
    bool isAutocorrection() const { return _autocorrection; }
    void setAutocorrection(bool on) { _autocorrection = on; }
    ReturnKey getReturnKeyType() const { return _returnKey; }
    void setReturnKeyType(ReturnKey key) { _returnKey = key; }
    const Rect& getFrame() const { return _frame; }
    void setFrame(const Rect& frame) { _frame = frame; }
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    // Text colour, channels 0 to 1.
    void setTextColor(float r, float g, float b, float a);
    const float* getTextColor() const { return _colour; }
    // The font: a name the platform knows at a size in points; an empty or unknown name
    // stands for the system font.
    void setFont(const std::string& name, float pointSize);
    const std::string& getFontName() const { return _fontName; }
    float getFontSize() const { return _fontSize; }
    LYTextFieldDelegate* getDelegate() const { return _delegate; }
    void setDelegate(LYTextFieldDelegate* delegate) { _delegate = delegate; }

    // What the field shows: the text, one "●" per byte while secure entry is on.
    std::string displayText() const;
    // What the field shows of the text's first `bytes` bytes (cut to a character boundary).
    std::string displayPrefix(size_t bytes) const;

    // The caret and the selection, as byte offsets into the text; the selection is
    // [getSelectionStart(), getSelectionEnd()), empty when both are the caret.
    size_t getCaret() const { return _caret; }
    size_t getSelectionStart() const { return std::min(_caret, _anchor); }
    size_t getSelectionEnd() const { return std::max(_caret, _anchor); }
    bool hasSelection() const { return _caret != _anchor; }
    // Counts every change of the text, the caret or the selection (a caret blinks anew).
    unsigned long getEditCount() const { return _editCount; }
    // A character left or right, or to the start or end; extend keeps the anchor where it is
    // (a selection grows or shrinks), otherwise the selection goes (Left and Right first
    // collapse it to its start or end).
    void moveCaret(CaretMove move, bool extend);

    void addToView(LYEAGLView* view);
    void removeFromSuperview();
    // The view is going: the field on it that has the keyboard forgets both, without
    // notifications (there is no view left to post them for).
    static void viewWillGo(LYEAGLView* view);
    LYEAGLView* getSuperview() const { return _superview; }

    // Asks the delegate; the field must be on a view. The field that had the keyboard gives
    // it up first (asking its own delegate). Whether this field now has it.
    bool becomeFirstResponder();
    // Asks the delegate; whether the field gave up the keyboard.
    bool resignFirstResponder();
    bool isFirstResponder() const { return first() == this; }
    // The field that has the keyboard, or null.
    static LYTextField* first();

    // The keyboard client: typed text at the caret or over the selection (a line feed is the
    // return key; malformed UTF-8 is dropped byte by byte, the well-formed characters around
    // it kept), a backspace that removes the selection or the character before the caret,
    // and delete, the selection or the character after it. All ask the delegate first, with
    // the place in UTF-16 units.
    void insertText(const std::string& text);
    void deleteBackward();
    void deleteForward();

    // Length of UTF-8 text in UTF-16 code units (a malformed byte counts as one unit).
    static size_t utf16Length(const std::string& text);
    // The longest start of text, ending at a character boundary (never inside a UTF-8
    // sequence, nor between the two units of a surrogate pair), of at most `units` units.
    static std::string utf16Prefix(const std::string& text, size_t units);

private:
    // What the keyboard type lets through and the capitals it applies, for text typed after
    // `before`.
    std::string keyboardFilter(const std::string& text, const std::string& before) const;
    void giveUpKeyboard(bool hideKeyboard);
    // Replaces the bytes [start, end) by the replacement when the delegate agrees; the caret
    // ends after it. Whether it was replaced.
    bool replaceRange(size_t start, size_t end, const std::string& replacement);

    std::string _text;
    size_t _caret = 0;
    size_t _anchor = 0;
    unsigned long _editCount = 0;
    std::string _placeholder;
    bool _secure = false;
    KeyboardType _keyboardType = KeyboardType::Default;
    Capitalization _capitalization = Capitalization::None;
    bool _autocorrection = true;
    ReturnKey _returnKey = ReturnKey::Default;
    Rect _frame;
    bool _hidden = false;
    float _colour[4] = {1, 1, 1, 1};
    std::string _fontName;
    float _fontSize = 12.0f;
    LYTextFieldDelegate* _delegate = nullptr;
    LYEAGLView* _superview = nullptr;
};

} // namespace lyra
