/*
 * Provides an input field in two layers: UILYTextField edits and draws the text, and TextField is
 * the widget around it that takes touches and reports events. IME callbacks do not call the
 * listener; they raise flags in the renderer, which TextField::update reads each frame, turning
 * each raised flag into one event and clearing it. Typed text passes through insertText, where the
 * length limit and the password mask are applied. Lengths are counted in UTF-8 characters, not
 * bytes. onEnter matters in both layers: it sets the renderer's delegate and schedules the update.
 */
#include "ui/UITextField.h"

#include <algorithm>
#include <cstring>

#include "base/NumericCasts.h"
#include "base/RefGuard.h"
#include "base/Touch.h"
#include "platform/FileUtils.h"

namespace lyra::ui {

ObjectFactory::TInfo TextField::__Type("TextField", &TextField::createInstance);

namespace textfield_detail {

// In UTF-8 each byte after the first of a character has the form 10xxxxxx. For "é", stored as C3
// A9, C3 masked with C0 gives C0 and starts a character, while A9 gives 80 and continues it.
inline bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace textfield_detail

// UILYTextField.

UILYTextField::UILYTextField()
    : _maxLengthEnabled(false), _maxLength(0), _passwordEnabled(false), _passwordStyleText("*"),
      _attachWithIME(false), _detachWithIME(false), _insertText(false), _deleteBackward(false)
{
}

UILYTextField::~UILYTextField() = default;

UILYTextField* UILYTextField::create(const std::string& placeholder, const std::string& fontName,
                                     float fontSize)
{
    auto* field = new UILYTextField();
    if (field->initWithPlaceHolder("", fontName, fontSize)) {
        field->autorelease();
        if (!placeholder.empty()) {
            field->setPlaceHolder(placeholder);
        }
        return field;
    }
    delete field;
    return nullptr;
}

void UILYTextField::onEnter()
{
    // Entered as any node under a running widget is: a field left out of the enter would never
    // run (its text sprite, and whatever a script schedules or runs on the renderer, stay
    // paused) and would then hear an exit it never entered for.
    TextFieldTTF::onEnter();
    // The field is its own delegate, so the onTextField callbacks below are the ones that raise
    // the flags.
    setDelegate(this);
}

// Counts the bytes that start a character: "aé" has three bytes and gives 2. Stray continuation
// bytes count as nothing.
int UILYTextField::countCharacters(const std::string& text)
{
    int count = 0;
    for (unsigned char byte : text) {
        if (!textfield_detail::isContinuation(byte)) {
            ++count;
        }
    }
    return count;
}

// Cuts only where a character starts, so none is split. For "aéb" and a count of 2 the loop
// reaches "b" at byte 3 with two characters seen, and returns the first three bytes, "aé". A count
// of zero or less gives an empty string, and a text that is short enough comes back whole.
std::string UILYTextField::firstCharacters(const std::string& text, int count)
{
    if (count <= 0) {
        return std::string();
    }
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!textfield_detail::isContinuation(static_cast<unsigned char>(text[i]))) {
            if (seen == count) {
                return text.substr(0, i);
            }
            ++seen;
        }
    }
    return text;
}

void UILYTextField::insertText(const char* text, size_t len)
{
    if (text == nullptr || len == 0) {
        return;
    }
    // Holds the field through the inherited call, since its members are still read afterwards.
    RefGuard keep(this);
    std::string input(text, len);
    // A lone newline skips the limit, so it still reaches the inherited insertText when the field
    // is full.
    if (input != "\n" && _maxLengthEnabled) {
        const int count = countCharacters(getString());
        // A full field takes nothing more; a password is masked again before leaving. A limit of
        // zero or below, when enabled, makes the field full from the start.
        if (count >= _maxLength) {
            if (_passwordEnabled) {
                setPasswordText(getString());
            }
            return;
        }
        const int inputCount = countCharacters(input);
        if (count + inputCount > _maxLength) {
            // Keeps the part that still fits: with 8 characters present, a limit of 10 and 5
            // coming in, the first 2 are inserted.
            input = firstCharacters(input, _maxLength - count);
        }
    }
    // The class name in front keeps this from calling the override again.
    TextFieldTTF::insertText(input.c_str(), input.size());
    // Any text at all is masked: stray continuation bytes count no character but would
    // otherwise show the secret as it is.
    if (_passwordEnabled && !getString().empty()) {
        setPasswordText(getString());
    }
}

void UILYTextField::deleteBackward()
{
    RefGuard keep(this);
    TextFieldTTF::deleteBackward();
    // The inherited call has changed the text, so the mask is drawn anew at its new length. An
    // emptied field is left alone, so that its placeholder can show.
    if (!getString().empty() && _passwordEnabled) {
        setPasswordText(getString());
    }
}

// Only notes the event; the widget reports it from its next update. The same holds for the detach
// and delete callbacks below.
bool UILYTextField::onTextFieldAttachWithIME(TextFieldTTF*)
{
    _attachWithIME = true;
    return false;
}

bool UILYTextField::onTextFieldDetachWithIME(TextFieldTTF*)
{
    _detachWithIME = true;
    return false;
}

bool UILYTextField::onTextFieldInsertText(TextFieldTTF*, const char* text, size_t nLen)
{
    // A lone newline raises no flag, so it leads to no insert event.
    if (nLen == 1 && text && text[0] == '\n') {
        return false;
    }
    _insertText = true;
    return _maxLengthEnabled && TextFieldTTF::getCharCount() >= _maxLength;
}

bool UILYTextField::onTextFieldDeleteBackward(TextFieldTTF*, const char*, size_t)
{
    _deleteBackward = true;
    return false;
}

void UILYTextField::insertText(const std::string& text, unsigned int len)
{
    // A length beyond the text drops the whole insert, unlike the callback overloads below, which
    // shorten it.
    if (len > text.size()) {
        return;
    }
    // The cast picks the overload that takes a pointer and a size_t. With an unsigned int where
    // size_t is another type, the call would be ambiguous between the two.
    insertText(text.data(), static_cast<size_t>(len));
}

bool UILYTextField::onTextFieldInsertText(TextFieldTTF* sender, const std::string& text, unsigned int len)
{
    // The length is cut to the text, so 8 given for a 5-byte string becomes 5 and nothing past its
    // end is read.
    const size_t n = std::min<size_t>(len, text.size());
    return onTextFieldInsertText(sender, text.c_str(), n);
}

bool UILYTextField::onTextFieldDeleteBackward(TextFieldTTF* sender, const std::string& text, unsigned int len)
{
    const size_t n = std::min<size_t>(len, text.size());
    return onTextFieldDeleteBackward(sender, text.c_str(), n);
}

void UILYTextField::openIME()
{
    attachWithIME();
}

void UILYTextField::closeIME()
{
    detachWithIME();
}

void UILYTextField::setMaxLengthEnabled(bool enable)
{
    _maxLengthEnabled = enable;
}

bool UILYTextField::isMaxLengthEnabled() const
{
    return _maxLengthEnabled;
}

void UILYTextField::setMaxLength(int length)
{
    _maxLength = length;
}

int UILYTextField::getMaxLength() const
{
    return _maxLength;
}

int UILYTextField::getCharCount() const
{
    return TextFieldTTF::getCharCount();
}

void UILYTextField::setPasswordEnabled(bool enable)
{
    _passwordEnabled = enable;
}

bool UILYTextField::isPasswordEnabled() const
{
    return _passwordEnabled;
}

void UILYTextField::setPasswordStyleText(const std::string& styleText)
{
    // One printable ASCII character other than the space; anything else keeps the old mask.
    if (styleText.size() != 1) {
        return;
    }
    const auto byte = static_cast<unsigned char>(styleText[0]);
    if (byte <= 32 || byte >= 127) {
        return;
    }
    _passwordStyleText = styleText;
}

// Draws one mask character for each character of the text, without changing which text is the
// field's own.
void UILYTextField::setPasswordText(const std::string& text)
{
    // An empty field shows its placeholder; a mask of nothing would blank it.
    if (getString().empty()) {
        return;
    }
    int count = countCharacters(text);
    // The mask is no longer than the limit: 12 characters with a limit of 10 draw 10. A negative
    // limit counts as 0; left negative, it would turn into a huge size in the reserve below.
    if (_maxLengthEnabled && count > _maxLength) {
        count = _maxLength < 0 ? 0 : _maxLength;
    }
    std::string mask;
    mask.reserve(static_cast<size_t>(count) * _passwordStyleText.size());
    for (int i = 0; i < count; ++i) {
        mask.append(_passwordStyleText);
    }
    // Calls the label's own setString directly, past any override in TextFieldTTF, so just the
    // drawn text is replaced.
    Label::setString(mask);
}

void UILYTextField::setAttachWithIME(bool attach)
{
    _attachWithIME = attach;
}

bool UILYTextField::getAttachWithIME() const
{
    return _attachWithIME;
}

void UILYTextField::setDetachWithIME(bool detach)
{
    _detachWithIME = detach;
}

bool UILYTextField::getDetachWithIME() const
{
    return _detachWithIME;
}

void UILYTextField::setInsertText(bool insert)
{
    _insertText = insert;
}

bool UILYTextField::getInsertText() const
{
    return _insertText;
}

void UILYTextField::setDeleteBackward(bool deleteBackward)
{
    _deleteBackward = deleteBackward;
}

bool UILYTextField::getDeleteBackward() const
{
    return _deleteBackward;
}

// TextField.

TextField::TextField()
    : _textFieldRenderer(nullptr), _touchWidth(0.0f), _touchHeight(0.0f), _useTouchArea(false),
      _textFieldRendererAdaptDirty(true), _fontName("Thonburi"), _fontSize(10), _isTTF(false)
{
}

TextField::~TextField() = default;

TextField* TextField::create()
{
    auto* field = new TextField();
    if (field->init()) {
        field->autorelease();
        return field;
    }
    delete field;
    return nullptr;
}

TextField* TextField::create(const std::string& placeholder, const std::string& fontName, int fontSize)
{
    auto* field = new TextField();
    if (!field->init()) {
        delete field;
        return nullptr;
    }
    // The font goes on at its own size before the placeholder is measured: measured first, it
    // would be rendered by the device in the renderer's first font, and the font file at the
    // default size would fetch (and often make) a whole glyph atlas, both thrown away at once.
    field->_textFieldRenderer->setPlaceHolder(placeholder);
    field->_fontSize = fontSize;
    field->setFontName(fontName);
    field->setFontSize(fontSize);
    field->_textFieldRendererAdaptDirty = true;
    field->sizeFromRenderer();
    field->autorelease();
    return field;
}

Ref* TextField::createInstance()
{
    return TextField::create();
}

bool TextField::init()
{
    if (!Widget::init()) {
        return false;
    }
    // The keyboard is opened from onTouchBegan, so a field has to take touches from the start.
    setTouchEnabled(true);
    return true;
}

void TextField::onEnter()
{
    // Widget::onEnter can run code that removes the field again; a changed exit count afterwards
    // shows that this happened.
    const uint32_t exits = exitCount();
    Widget::onEnter();
    // Nothing is scheduled for a field that left under its own enter.
    if (exitCount() == exits) {
        scheduleUpdate();
    }
}

void TextField::initRenderer()
{
    _textFieldRenderer = UILYTextField::create("input words here", "Thonburi", 20);
    addProtectedChild(_textFieldRenderer, -1, -1);
}

std::string TextField::getDescription() const
{
    return "TextField";
}

void TextField::sizeFromRenderer()
{
    updateContentSizeWithTextureSize(_textFieldRenderer->getContentSize());
}

// Has no effect on hitTest until setTouchAreaEnabled turns the separate area on.
void TextField::setTouchSize(const Size& size)
{
    _touchWidth = size.width;
    _touchHeight = size.height;
}

Size TextField::getTouchSize() const
{
    return Size(_touchWidth, _touchHeight);
}

void TextField::setTouchAreaEnabled(bool enable)
{
    _useTouchArea = enable;
}

bool TextField::hitTest(const Vec2& pt)
{
    if (!_useTouchArea) {
        return Widget::hitTest(pt);
    }
    const Vec2 nsp = convertToNodeSpace(pt);
    const float left = -_touchWidth * _anchorPoint.x;
    const float bottom = -_touchHeight * _anchorPoint.y;
    return nsp.x >= left && nsp.x <= left + _touchWidth && nsp.y >= bottom && nsp.y <= bottom + _touchHeight;
}

void TextField::setPlaceHolder(const std::string& value)
{
    _textFieldRenderer->setPlaceHolder(value);
    _textFieldRendererAdaptDirty = true;
    sizeFromRenderer();
}

const std::string& TextField::getPlaceHolder() const
{
    return _textFieldRenderer->getPlaceHolder();
}

void TextField::setFontSize(int size)
{
    if (_isTTF) {
        TTFConfig config = _textFieldRenderer->getTTFConfig();
        config.fontSize = size;
        _textFieldRenderer->setTTFConfig(config);
    } else {
        _textFieldRenderer->setSystemFontSize(static_cast<float>(size));
    }
    _fontSize = size;
    _textFieldRendererAdaptDirty = true;
    sizeFromRenderer();
}

int TextField::getFontSize() const
{
    return _fontSize;
}

void TextField::setFontName(const std::string& name)
{
    // As in Text, an existing file makes it a font file and any other name a system font. _isTTF
    // records the choice for setFontSize, which has to change the size in a different place for
    // each.
    if (FileUtils::getInstance()->isFileExist(name)) {
        TTFConfig config = _textFieldRenderer->getTTFConfig();
        config.fontFilePath = name;
        config.fontSize = _fontSize;
        _textFieldRenderer->setTTFConfig(config);
        _isTTF = true;
    } else {
        _textFieldRenderer->setSystemFontName(name);
        _isTTF = false;
    }
    _fontName = name;
    _textFieldRendererAdaptDirty = true;
    sizeFromRenderer();
}

const std::string& TextField::getFontName() const
{
    return _fontName;
}

void TextField::didNotSelectSelf()
{
    _textFieldRenderer->detachWithIME();
}

void TextField::setText(const std::string& text)
{
    RefGuard keep(this);
    // The copy is needed: setMaxLength and setPasswordStyleText pass the renderer's own string by
    // reference, and clearing the renderer below would empty it before it is inserted again.
    std::string value = text;
    if (isMaxLengthEnabled()) {
        // The cut is by characters and only while the limit is on; a negative limit leaves an
        // empty text.
        value = UILYTextField::firstCharacters(value, getMaxLength());
    }
    UILYTextField* renderer = _textFieldRenderer;
    RefGuard keepRenderer(renderer);
    if (isPasswordEnabled()) {
        renderer->setPasswordText(value);
        // insertText adds to what is there, so the old text goes first. The new one is sent
        // through insertText rather than setString because that is where the mask is drawn.
        renderer->setString("");
        renderer->insertText(value.c_str(), value.size());
    } else {
        renderer->setString(value);
    }
    _textFieldRendererAdaptDirty = true;
    sizeFromRenderer();
}

const std::string& TextField::getStringValue() const
{
    return _textFieldRenderer->getString();
}

int TextField::getStringLength() const
{
    return _textFieldRenderer->getStringLength();
}

bool TextField::onTouchBegan(Touch* touch, Event* unusedEvent)
{
    RefGuard keep(this);
    const bool pass = Widget::onTouchBegan(touch, unusedEvent);
    UILYTextField* renderer = _textFieldRenderer;
    RefGuard keepRenderer(renderer);
    // Read after the base call, so that it reflects this touch. A touch on the field attaches the
    // IME and a miss detaches it, while the result returned is the base's own.
    if (_hitted) {
        renderer->attachWithIME();
    } else {
        didNotSelectSelf();
    }
    return pass;
}

void TextField::setMaxLengthEnabled(bool enable)
{
    _textFieldRenderer->setMaxLengthEnabled(enable);
}

bool TextField::isMaxLengthEnabled() const
{
    return _textFieldRenderer->isMaxLengthEnabled();
}

void TextField::setMaxLength(int length)
{
    _textFieldRenderer->setMaxLength(length);
    // Sets the present text again, so that a text longer than the new limit is cut at once if the
    // limit is on.
    setText(getStringValue());
}

int TextField::getMaxLength() const
{
    return _textFieldRenderer->getMaxLength();
}

void TextField::setPasswordEnabled(bool enable)
{
    _textFieldRenderer->setPasswordEnabled(enable);
}

bool TextField::isPasswordEnabled() const
{
    return _textFieldRenderer->isPasswordEnabled();
}

void TextField::setPasswordStyleText(const char* styleText)
{
    // A std::string must not be built from a null pointer, so null is taken as an empty text,
    // which the renderer refuses as a mask.
    const std::string style = styleText ? styleText : "";
    _textFieldRenderer->setPasswordStyleText(style);
    _passwordStyleText = style;
    // Sets the text again so that a password already entered is drawn with the new mask.
    setText(getStringValue());
}

const char* TextField::getPasswordStyleText() const
{
    return _passwordStyleText.c_str();
}

// Turns the renderer's flags into listener events in a fixed order: attach, detach, insert,
// delete. Several inserts between two frames raise one flag and so give one event. The guard keeps
// the field alive while listeners run, since each may release it.
void TextField::update(float)
{
    RefGuard keep(this);
    if (getAttachWithIME()) {
        attachWithIMEEvent();
        setAttachWithIME(false);
    }
    if (getDetachWithIME()) {
        detachWithIMEEvent();
        setDetachWithIME(false);
    }
    if (getInsertText()) {
        insertTextEvent();
        // Cleared after the event, so an insert the listener makes itself during the call does not
        // lead to another event. The measuring comes last and so takes in what the listener
        // changed.
        setInsertText(false);
        _textFieldRendererAdaptDirty = true;
        sizeFromRenderer();
    }
    if (getDeleteBackward()) {
        deleteBackwardEvent();
        setDeleteBackward(false);
        _textFieldRendererAdaptDirty = true;
        sizeFromRenderer();
    }
}

bool TextField::getAttachWithIME() const
{
    return _textFieldRenderer->getAttachWithIME();
}

void TextField::setAttachWithIME(bool attach)
{
    _textFieldRenderer->setAttachWithIME(attach);
}

bool TextField::getDetachWithIME() const
{
    return _textFieldRenderer->getDetachWithIME();
}

void TextField::setDetachWithIME(bool detach)
{
    _textFieldRenderer->setDetachWithIME(detach);
}

bool TextField::getInsertText() const
{
    return _textFieldRenderer->getInsertText();
}

void TextField::setInsertText(bool insertText)
{
    _textFieldRenderer->setInsertText(insertText);
}

bool TextField::getDeleteBackward() const
{
    return _textFieldRenderer->getDeleteBackward();
}

void TextField::setDeleteBackward(bool deleteBackward)
{
    _textFieldRenderer->setDeleteBackward(deleteBackward);
}

// The single way out to the listener; without one the event is dropped, and update still clears
// the flag.
void TextField::fireEvent(EventType type)
{
    if (_eventCallback) {
        // A copy: the listener may replace itself or release the field.
        ccTextFieldCallback callback = _eventCallback;
        callback(this, type);
    }
}

void TextField::attachWithIMEEvent()
{
    fireEvent(EventType::ATTACH_WITH_IME);
}

void TextField::detachWithIMEEvent()
{
    fireEvent(EventType::DETACH_WITH_IME);
}

void TextField::insertTextEvent()
{
    fireEvent(EventType::INSERT_TEXT);
}

void TextField::deleteBackwardEvent()
{
    fireEvent(EventType::DELETE_BACKWARD);
}

void TextField::addEventListener(const ccTextFieldCallback& callback)
{
    _eventCallback = callback;
}

void TextField::onSizeChanged()
{
    Widget::onSizeChanged();
    _textFieldRendererAdaptDirty = true;
}

void TextField::adaptRenderers()
{
    if (_textFieldRendererAdaptDirty) {
        textfieldRendererScaleChangedWithSize();
        _textFieldRendererAdaptDirty = false;
    }
}

// Does not scale: a field sized by hand gets its content size as the wrapping box, with fractions
// dropped (300.9 becomes 300), and otherwise the box is left as it is. Either way the renderer is
// centred, at (150, 20) for 300 by 40.
void TextField::textfieldRendererScaleChangedWithSize()
{
    if (!_ignoreSize) {
        const auto width = truncateSaturating<unsigned int>(_contentSize.width);
        const auto height = truncateSaturating<unsigned int>(_contentSize.height);
        _textFieldRenderer->setDimensions(width, height);
    }
    _textFieldRenderer->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
}

Size TextField::getVirtualRendererSize() const
{
    return _textFieldRenderer->getContentSize();
}

Node* TextField::getVirtualRenderer()
{
    return _textFieldRenderer;
}

void TextField::attachWithIME()
{
    _textFieldRenderer->attachWithIME();
}

// Sets the widget's size, not the renderer's box; the box follows in the next adaptRenderers,
// unless the size is being ignored.
void TextField::setTextAreaSize(const Size& size)
{
    setContentSize(size);
}

void TextField::setTextHorizontalAlignment(TextHAlignment alignment)
{
    _textFieldRenderer->setAlignment(alignment, _textFieldRenderer->getVerticalAlignment());
}

void TextField::setTextVerticalAlignment(TextVAlignment alignment)
{
    _textFieldRenderer->setAlignment(_textFieldRenderer->getHorizontalAlignment(), alignment);
}

Widget* TextField::createCloneInstance()
{
    return TextField::create();
}

void TextField::copySpecialProperties(Widget* widget)
{
    auto* field = dynamic_cast<TextField*>(widget);
    if (!field) {
        return;
    }
    RefGuard keepModel(field);
    setText(field->getStringValue());
    setPlaceHolder(field->getPlaceHolder());
    // Size before name, so that a font file is loaded at the model's size.
    setFontSize(field->_fontSize);
    setFontName(field->_fontName);
    // The switch goes before the length, because setMaxLength sets the text again and cuts it only
    // when the limit is on.
    setMaxLengthEnabled(field->isMaxLengthEnabled());
    setMaxLength(field->getMaxLength());
    // The password flag goes before the mask for a like reason: setPasswordStyleText ends in
    // setText, which draws the mask only when the flag is on.
    setPasswordEnabled(field->isPasswordEnabled());
    setPasswordStyleText(field->_textFieldRenderer->getPasswordStyleText().c_str());
    // The flags follow the calls that set the text, so the clone ends with the model's values and
    // not with what inserting may have left.
    setAttachWithIME(field->getAttachWithIME());
    setDetachWithIME(field->getDetachWithIME());
    setInsertText(field->getInsertText());
    setDeleteBackward(field->getDeleteBackward());
    _eventCallback = field->_eventCallback;
}

} // namespace lyra::ui
