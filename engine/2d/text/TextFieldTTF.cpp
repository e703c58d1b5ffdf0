/*
 * Keeps the typed text in _inputText and derives from it what the Label shows: the text, a row of
 * bullets, or the placeholder. Typing and backspace ask the delegate first and then go through
 * setString, the one place that changes _inputText, the display and _charCount together.
 * Placeholder and text share the Label's single colour, so each switch between them sets it anew.
 * Display changes call the Label's methods by qualified name, because this class's overrides would
 * take them for new input.
 */
#include "2d/text/TextFieldTTF.h"
#include "base/RefGuard.h"

#include "base/Director.h"
#include "platform/GLView.h"

namespace lyra {

namespace {

// U+2022, shown per byte of a secure text.
constexpr const char kBullet[] = "\xe2\x80\xa2";

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

int countCharacters(const char* text, size_t len)
{
    int count = 0;
    for (size_t i = 0; i < len; ++i) {
        // Lead bytes count and continuation bytes do not, so the three-byte bullet is one
        // character.
        if (!isContinuationByte(text[i])) {
            ++count;
        }
    }
    return count;
}

void setKeyboardState(bool open)
{
    if (GLView* view = Director::getInstance()->getOpenGLView()) {
        view->setIMEKeyboardState(open);
    }
}

// The field starts from an empty placeholder; an empty one asked for leaves that as it is.
template <typename Init>
TextFieldTTF* createField(const std::string& placeholder, Init init)
{
    auto* field = new TextFieldTTF();
    init(field);
    field->autorelease();
    if (!placeholder.empty()) {
        field->setPlaceHolder(placeholder);
    }
    return field;
}

} // namespace

TextFieldTTF::TextFieldTTF()
    : Label(nullptr, TextHAlignment::LEFT, TextVAlignment::TOP, false, false), _delegate(nullptr), _charCount(0),
      _colorSpaceHolder(127, 127, 127, 255), _colorText(Color4B::WHITE), _secureTextEntry(false)
{
}

TextFieldTTF::~TextFieldTTF() = default;

TextFieldTTF* TextFieldTTF::textFieldWithPlaceHolder(const std::string& placeholder, const Size& dimensions,
                                                     TextHAlignment alignment, const std::string& fontName,
                                                     float fontSize)
{
    return createField(placeholder, [&](TextFieldTTF* field) {
        field->initWithPlaceHolder("", dimensions, alignment, fontName, fontSize);
    });
}

TextFieldTTF* TextFieldTTF::textFieldWithPlaceHolder(const std::string& placeholder, const std::string& fontName,
                                                     float fontSize)
{
    return createField(placeholder, [&](TextFieldTTF* field) { field->initWithPlaceHolder("", fontName, fontSize); });
}

bool TextFieldTTF::initWithPlaceHolder(const std::string& placeholder, const Size& dimensions,
                                       TextHAlignment alignment, const std::string& fontName, float fontSize)
{
    // Each of these only records its value and marks the label for a later update, so the
    // box can be set before the rest.
    Label::setDimensions(dimensionSide(dimensions.width), dimensionSide(dimensions.height));
    setAlignment(alignment, TextVAlignment::CENTER);
    return initWithPlaceHolder(placeholder, fontName, fontSize);
}

bool TextFieldTTF::initWithPlaceHolder(const std::string& placeholder, const std::string& fontName, float fontSize)
{
    // Stored directly because setPlaceHolder would display it before the font is set;
    // showPlaceHolder then does so once.
    _placeHolder = placeholder;
    setSystemFontName(fontName);
    setSystemFontSize(fontSize);
    showPlaceHolder();
    return true;
}

bool TextFieldTTF::attachWithIME()
{
    const bool attached = IMEDelegate::attachWithIME();
    if (attached) {
        setKeyboardState(true);
    }
    return attached;
}

bool TextFieldTTF::detachWithIME()
{
    const bool detached = IMEDelegate::detachWithIME();
    if (detached) {
        setKeyboardState(false);
    }
    return detached;
}

bool TextFieldTTF::canAttachWithIME()
{
    // The delegate's true forbids the step, hence the negation; with no delegate it is allowed.
    return _delegate ? !_delegate->onTextFieldAttachWithIME(this) : true;
}

bool TextFieldTTF::canDetachWithIME()
{
    return _delegate ? !_delegate->onTextFieldDetachWithIME(this) : true;
}

void TextFieldTTF::insertText(const char* text, size_t len)
{
    if (text == nullptr || len == 0) {
        return;
    }
    // A handler may release the field; the guard holds a reference until the method returns, since
    // members are still used after a callback.
    RefGuard keep(this);
    std::string insert(text, len);
    // "ab\ncd" is cut to "ab": that is inserted, then the newline is offered and, if not taken,
    // the field detaches; cd is gone. A lone newline leaves nothing to insert and goes straight to
    // the second part.
    const size_t newline = insert.find('\n');
    if (newline != std::string::npos) {
        insert.erase(newline);
    }
    if (!insert.empty()) {
        if (_delegate && _delegate->onTextFieldInsertText(this, insert.c_str(), insert.size())) {
            return;
        }
        setString(_inputText + insert);
    }
    if (newline == std::string::npos) {
        return;
    }
    if (_delegate && _delegate->onTextFieldInsertText(this, "\n", 1)) {
        return;
    }
    detachWithIME();
}

void TextFieldTTF::deleteBackward()
{
    // A copy, so the pointer handed to the delegate stays valid if the handler changes the text.
    const std::string text = _inputText;
    const size_t len = text.size();
    if (len == 0) {
        return;
    }
    // The last character's lead byte; text made only of continuation bytes ends at the
    // first byte instead of reading before it.
    size_t n = 1;
    // For an a followed by a bullet (61 E2 80 A2), n grows to 3, where the lead byte E2 stops it,
    // and the a remains.
    while (n < len && isContinuationByte(text[len - n])) {
        ++n;
    }
    RefGuard keep(this);
    if (_delegate && _delegate->onTextFieldDeleteBackward(this, text.c_str() + (len - n), n)) {
        return;
    }
    // Deleting the only character leaves the empty text, which shows the placeholder.
    setString(text.substr(0, len - n));
}

const std::string& TextFieldTTF::getContentText()
{
    return _inputText;
}

void TextFieldTTF::setString(const std::string& text)
{
    std::string displayText;
    if (!text.empty()) {
        // setSecureTextEntry passes _inputText itself; assigning a string to itself leaves it
        // unchanged, so the display can still be built from text.
        _inputText = text;
        if (_secureTextEntry) {
            // sizeof counts the closing null as well, so each bullet takes 4 - 1 = 3 bytes.
            displayText.reserve(text.size() * (sizeof(kBullet) - 1));
            for (size_t i = 0; i < text.size(); ++i) {
                displayText.append(kBullet);
            }
        } else {
            displayText = text;
        }
    } else {
        _inputText.clear();
    }
    if (_inputText.empty()) {
        showPlaceHolder();
    } else {
        Label::setTextColor(_colorText);
        Label::setString(displayText);
    }
    // Counted from the input, not the display: a two-byte letter in a secure field shows two
    // bullets but counts as one, and the placeholder counts as none.
    _charCount = countCharacters(_inputText.data(), _inputText.size());
}

const std::string& TextFieldTTF::getString() const
{
    return _inputText;
}

void TextFieldTTF::setPlaceHolder(const std::string& text)
{
    _placeHolder = text;
    if (_inputText.empty()) {
        showPlaceHolder();
    }
}

const std::string& TextFieldTTF::getPlaceHolder() const
{
    return _placeHolder;
}

void TextFieldTTF::showPlaceHolder()
{
    Label::setTextColor(_colorSpaceHolder);
    // This class's own setString would call back here without end for an empty placeholder, and
    // take another one for typed text.
    Label::setString(_placeHolder);
}

void TextFieldTTF::setSecureTextEntry(bool value)
{
    if (_secureTextEntry != value) {
        _secureTextEntry = value;
        // The input stays the same; setting it again rebuilds the display as bullets or plain
        // text.
        setString(_inputText);
    }
}

bool TextFieldTTF::isSecureTextEntry()
{
    return _secureTextEntry;
}

void TextFieldTTF::setTextColor(const Color4B& color)
{
    // Remembered so that setString can bring it back after the placeholder's colour.
    _colorText = color;
    Label::setTextColor(_colorText);
}

const Color4B& TextFieldTTF::getColorSpaceHolder()
{
    return _colorSpaceHolder;
}

void TextFieldTTF::setColorSpaceHolder(const Color3B& color)
{
    _colorSpaceHolder = Color4B(color.r, color.g, color.b, 255);
}

void TextFieldTTF::setColorSpaceHolder(const Color4B& color)
{
    _colorSpaceHolder = color;
}

void TextFieldTTF::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // The transform passed on is the parent's, not the field's own.
    if (_delegate && _delegate->onVisit(this, renderer, parentTransform, parentFlags)) {
        return;
    }
    Label::visit(renderer, parentTransform, parentFlags);
}

} // namespace lyra
