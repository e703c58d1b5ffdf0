/*
 * Puts a text field over an edit box while it is edited, and shows labels inside the box the rest
 * of the time. openKeyboard hides the labels and gives the field the keyboard. The field then
 * calls back here as its delegate, and those callbacks pass events to the native delegate and the
 * Lua handler; at the end onEndEditing hides the field and brings the labels back. The field's
 * hidden flag decides which of the two is on show. initWithSize must run before the setters, which
 * use the field without testing for it. The field's frame is in view points counted from the top,
 * so positions are converted on the way there and back again in visit.
 */
#include "extensions/EditBoxImplLinux.h"

#include "2d/text/Label.h"
#include "2d/LayerColor.h"
#include "base/Director.h"
#include "base/NumericCasts.h"
#include "base/RefGuard.h"
#include "base/Scheduler.h"
#include "base/ScriptSupport.h"
#include "math/AffineTransform.h"
#include "platform/GLView.h"
#include "platform/linux/LYEAGLView.h"
#include "platform/linux/PlatformTextRenderer.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace lyra::extension {

namespace editboximpl_detail {

// Space between the box's edge and its text, in points.
constexpr float kLabelInset = 5.0f;
// getText takes this mark out of what the field holds, so the labels and the delegate get the text
// without it.
const char* const kObjectReplacement = "\xEF\xBF\xBC";
// The caret's blink: shown for the first half of each period.
constexpr float kBlinkPeriod = 1.0f;
// In the box's own units, not screen pixels, since the caret is drawn with the box's transform.
constexpr float kCaretWidth = 2.0f;
const Color4B kSelectionColour(70, 110, 200, 255);

// How far the pen has gone after the text, in pixels of the font at that size (spaces at
// the end count: a marker after them is measured instead).
float textAdvance(const std::string& text, const std::string& fontName, float size)
{
    if (text.empty()) {
        return 0.0f;
    }
    // A size from a script may be anything a float holds.
    const int pixels = std::max(1, truncateSaturating<int>(std::round(size)));
    std::shared_ptr<PlatformFont> font;
    if (!fontName.empty()) {
        font = PlatformTextRenderer::fontWithName(fontName, pixels);
    }
    // Reached for an empty name and for a name no font was found for.
    if (!font) {
        font = PlatformTextRenderer::systemFont(pixels);
    }
    PlatformTextLayout layout;
    if (!font || !PlatformTextRenderer::layout(text + "|", *font, 0, 0, &layout) || layout.lines.empty() ||
        layout.lines.front().glyphs.empty()) {
        return 0.0f;
    }
    // The marker is the last glyph, so its x is where the text before it ends, trailing spaces
    // included. Positions are in 64ths of a pixel: 640 gives 10.0.
    return static_cast<float>(layout.lines.front().glyphs.back().x) / 64.0f;
}

// View pixels per design unit. Without a view it is 1, so sizes pass through unscaled.
float glScaleX()
{
    GLView* view = Director::getInstance()->getOpenGLView();
    return view ? view->getScaleX() : 1.0f;
}

float glScaleY()
{
    GLView* view = Director::getInstance()->getOpenGLView();
    return view ? view->getScaleY() : 1.0f;
}

} // namespace editboximpl_detail

// The new object has no field or labels yet; initWithSize makes them.
EditBoxImpl* __createSystemEditBox(EditBox* pEditBox)
{
    return new EditBoxImplLinux(pEditBox);
}

EditBoxImplLinux::EditBoxImplLinux(EditBox* pEditText)
    : EditBoxImpl(pEditText), _label(nullptr), _labelPlaceHolder(nullptr), _fieldLabel(nullptr),
      _anchorPoint(0.5f, 0.5f), _editState(false), _maxTextLength(-1), _inRetinaMode(false)
{
    LYEAGLView* view = deviceView();
    // At a factor of exactly 2 the field's frame and font are in points of two pixels, so values
    // are halved on the way to the field and doubled on the way back.
    _inRetinaMode = view && view->getContentScaleFactor() == 2.0f;
}

EditBoxImplLinux::~EditBoxImplLinux()
{
    if (_textField) {
        // The delegate is cleared first, so that nothing set off by taking the field down calls
        // into an object that is being destroyed.
        _textField->setDelegate(nullptr);
        _textField->removeFromSuperview();
        _textField.reset();
    }
    // These match the retains in initInactiveLabels. The box holds its own references to the two
    // labels that are its children.
    LY_SAFE_RELEASE_NULL(_label);
    LY_SAFE_RELEASE_NULL(_labelPlaceHolder);
    LY_SAFE_RELEASE_NULL(_fieldLabel);
    LY_SAFE_RELEASE_NULL(_caret);
    LY_SAFE_RELEASE_NULL(_selection);
}

// Null while there is no director, GL view or device view, so callers test the result.
LYEAGLView* EditBoxImplLinux::deviceView()
{
    Director* director = Director::peekInstance();
    GLView* glview = director ? director->getOpenGLView() : nullptr;
    return glview ? static_cast<LYEAGLView*>(glview->getEAGLView()) : nullptr;
}

bool EditBoxImplLinux::initWithSize(const Size& size)
{
    // Design units to pixels, then to points: a width of 200 at scale 1.5 is 300 pixels, or 150
    // points when _inRetinaMode is set.
    Size frameSize(size.width * editboximpl_detail::glScaleX(), size.height * editboximpl_detail::glScaleY());
    if (_inRetinaMode) {
        frameSize = Size(frameSize.width / 2, frameSize.height / 2);
    }
    _textField = std::make_unique<LYTextField>(Rect(0, 0, frameSize.width, frameSize.height));
    _textField->setTextColor(1, 1, 1, 1);
    _textField->setFont(std::string(), frameSize.height * 2 / 3);
    _textField->setHidden(true);
    _textField->setReturnKeyType(LYTextField::ReturnKey::Default);
    _textField->setDelegate(this);
    // The field has to exist by now, because the labels take their font name from it.
    // setContentSize follows because it also places the labels made here.
    initInactiveLabels(size);
    setContentSize(size);
    return true;
}

void EditBoxImplLinux::initInactiveLabels(const Size& size)
{
    const std::string defaultFontName = _textField->getFontName();
    // The 10 is the 5 point inset on both sides.
    const float width = std::floor(size.width - 10);
    const float height = std::floor(size.height);

    _label = Label::create();
    _labelPlaceHolder = Label::create();
    _fieldLabel = Label::create();
    _caret = LayerColor::create(Color4B::WHITE);
    _selection = LayerColor::create(editboximpl_detail::kSelectionColour);
    // The caret and the selection are not children of the box, so this reference is what keeps
    // them alive between frames.
    LY_SAFE_RETAIN(_caret);
    LY_SAFE_RETAIN(_selection);
    // _fieldLabel is set up like the others but is not added to the box: visit draws it by hand
    // while the field shows.
    for (Label* label : {_label, _labelPlaceHolder, _fieldLabel}) {
        LY_SAFE_RETAIN(label);
        if (label == nullptr) {
            continue;
        }
        label->setAnchorPoint(Vec2(0.0f, 0.5f));
        label->setDimensions(truncateSaturating<unsigned int>(width), truncateSaturating<unsigned int>(height));
        label->setVerticalAlignment(TextVAlignment::CENTER);
    }
    if (_label) {
        _label->setColor(Color3B::WHITE);
        // A new box has no text, so it starts with the placeholder showing.
        _label->setVisible(false);
        _editBox->addChild(_label, 9999);
    }
    if (_labelPlaceHolder) {
        _labelPlaceHolder->setColor(Color3B::GRAY);
        _editBox->addChild(_labelPlaceHolder, 9999);
    }
    // The box's size is the script's: not a number, or past what an int holds, is no size.
    const int fontSize = truncateSaturating<int>(size.height * 2 / 3);
    // Two thirds of the height: a box 30 high gets text of size 20.
    setFont(defaultFontName.c_str(), fontSize);
    setPlaceholderFont(defaultFontName.c_str(), fontSize);
}

void EditBoxImplLinux::placeInactiveLabels()
{
    // The labels are anchored at the middle of their left edge, so in a box 40 high they go to (5,
    // 20).
    const Vec2 at(editboximpl_detail::kLabelInset, _contentSize.height / 2.0f);
    if (_label) {
        _label->setPosition(at);
    }
    if (_labelPlaceHolder) {
        _labelPlaceHolder->setPosition(at);
    }
}

void EditBoxImplLinux::setInactiveText(const char* pText)
{
    if (_label == nullptr) {
        return;
    }
    if (_textField->isSecureTextEntry()) {
        std::string dots;
        // Counts bytes, not characters: a letter that takes two bytes in UTF-8 shows as two dots.
        for (size_t i = 0, n = pText ? std::string(pText).size() : 0; i < n; ++i) {
            dots += "\xE2\x97\x8F";
        }
        _label->setString(dots);
    } else {
        // This rewrites the buffer behind getText, so a pText that came from there must not be
        // read after this call.
        _label->setString(getText());
    }
    // Longer text is cut to the box.
    const float maxWidth = _editBox->getContentSize().width - 10;
    // A box 10 wide or less leaves no width to cut to, and the label is left as it is.
    if (_label->getContentSize().width > maxWidth && maxWidth > 0) {
        _label->setDimensions(truncateSaturating<unsigned int>(maxWidth),
                              truncateSaturating<unsigned int>(_label->getContentSize().height));
    }
}

// fontSize is in design units. The labels take it unchanged because they are drawn in design
// space, while the field needs view points: 20 at scale 1.5 is 30, or 15 when _inRetinaMode is
// set.
void EditBoxImplLinux::setFont(const char* pFontName, int fontSize)
{
    const bool validName = pFontName != nullptr && pFontName[0] != '\0';
    float pointSize = fontSize * editboximpl_detail::glScaleX() / (_inRetinaMode ? 2.0f : 1.0f);
    // An unknown font falls back to the system font, as the device's text field does.
    const bool known =
        validName && PlatformTextRenderer::fontWithName(pFontName, std::max(1, fontSize)) != nullptr;
    _textField->setFont(known ? std::string(pFontName) : std::string(), pointSize);
    const std::string name = pFontName ? pFontName : "";
    for (Label* label : {_label, _labelPlaceHolder}) {
        if (label) {
            label->setSystemFontName(name);
            label->setSystemFontSize(static_cast<float>(fontSize));
        }
    }
}

void EditBoxImplLinux::setFontColor(const Color3B& color)
{
    // The field keeps channels from 0 to 1. visit reads the colour back from it, so the text drawn
    // during an edit needs no setting here.
    _textField->setTextColor(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, 1.0f);
    if (_label) {
        _label->setColor(color);
    }
}

void EditBoxImplLinux::setPlaceholderFont(const char*, int) {}

void EditBoxImplLinux::setPlaceholderFontColor(const Color3B& color)
{
    if (_labelPlaceHolder) {
        _labelPlaceHolder->setColor(color);
    }
}

void EditBoxImplLinux::setInputMode(EditBox::InputMode inputMode)
{
    using Type = LYTextField::KeyboardType;
    switch (inputMode) {
    case EditBox::InputMode::EMAIL_ADDRESS:
        _textField->setKeyboardType(Type::EmailAddress);
        break;
    case EditBox::InputMode::NUMERIC:
    case EditBox::InputMode::DECIMAL:
        _textField->setKeyboardType(Type::DecimalPad);
        break;
    case EditBox::InputMode::PHONE_NUMBER:
        _textField->setKeyboardType(Type::PhonePad);
        break;
    case EditBox::InputMode::URL:
        _textField->setKeyboardType(Type::URL);
        break;
    // ANY and SINGLE_LINE come here, as does a number from a script that matches no mode.
    default:
        _textField->setKeyboardType(Type::Default);
        break;
    }
}

// A flag sets one property of the field and leaves the others, so flags given one after another
// add up: PASSWORD and then INITIAL_CAPS_WORD leaves both in force.
void EditBoxImplLinux::setInputFlag(EditBox::InputFlag inputFlag)
{
    using Caps = LYTextField::Capitalization;
    switch (inputFlag) {
    case EditBox::InputFlag::PASSWORD:
        _textField->setSecureTextEntry(true);
        break;
    case EditBox::InputFlag::SENSITIVE:
        _textField->setAutocorrection(false);
        break;
    case EditBox::InputFlag::INITIAL_CAPS_WORD:
        _textField->setAutocapitalization(Caps::Words);
        break;
    case EditBox::InputFlag::INITIAL_CAPS_SENTENCE:
        _textField->setAutocapitalization(Caps::Sentences);
        break;
    case EditBox::InputFlag::INTIAL_CAPS_ALL_CHARACTERS:
        _textField->setAutocapitalization(Caps::AllCharacters);
        break;
    }
}

// Counted in UTF-16 units, so a character outside the basic plane takes two. A negative value
// means no limit, and 0 lets nothing in.
void EditBoxImplLinux::setMaxLength(int maxLength)
{
    _maxTextLength = maxLength;
}

void EditBoxImplLinux::setReturnType(EditBox::KeyboardReturnType returnType)
{
    using Key = LYTextField::ReturnKey;
    switch (returnType) {
    case EditBox::KeyboardReturnType::DONE:
        _textField->setReturnKeyType(Key::Done);
        break;
    case EditBox::KeyboardReturnType::SEND:
        _textField->setReturnKeyType(Key::Send);
        break;
    case EditBox::KeyboardReturnType::SEARCH:
        _textField->setReturnKeyType(Key::Search);
        break;
    case EditBox::KeyboardReturnType::GO:
        _textField->setReturnKeyType(Key::Go);
        break;
    default:
        _textField->setReturnKeyType(Key::Default);
        break;
    }
}

void EditBoxImplLinux::setText(const char* pText)
{
    // The box never holds more than its maximum, whoever gives the text: a script's text is
    // cut as typed text is (a maximum set later leaves the text it finds).
    std::string text = pText ? pText : "";
    // The sign is tested first because a negative maximum cast to size_t would be a huge number.
    // With a maximum of 5, "abcdefg" becomes "abcde".
    if (_maxTextLength >= 0 && LYTextField::utf16Length(text) > static_cast<size_t>(_maxTextLength)) {
        text = LYTextField::utf16Prefix(text, static_cast<size_t>(_maxTextLength));
    }
    if (text != _textField->getText()) {
        _textField->setText(text);
    }
    // Has no effect while the field is showing; onEndEditing then brings the labels up to date.
    refreshInactiveText();
}

// The pointer is into _strippedText and holds until the next call, so callers that need the text
// for longer copy it.
const char* EditBoxImplLinux::getText()
{
    _strippedText = _textField->getText();
    const std::string mark = editboximpl_detail::kObjectReplacement;
    // Erasing moves the following bytes down to the same place, so searching again from there also
    // finds a second mark right behind the first.
    for (size_t at = _strippedText.find(mark); at != std::string::npos; at = _strippedText.find(mark, at)) {
        _strippedText.erase(at, mark.size());
    }
    return _strippedText.c_str();
}

void EditBoxImplLinux::setPlaceHolder(const char* pText)
{
    const std::string text = pText ? pText : "";
    // The field keeps a copy because visit draws the placeholder from it while an edit has no
    // text.
    _textField->setPlaceholder(text);
    if (_labelPlaceHolder) {
        _labelPlaceHolder->setString(text);
    }
}

void EditBoxImplLinux::doAnimationWhenKeyboardMove(float duration, float distance)
{
    // Several boxes may hear of one keyboard, and the one being edited moves the view. A negative
    // distance passes regardless, because textFieldShouldEndEditing clears _editState while the
    // field still has the keyboard.
    if (_editState || distance < 0.0f) {
        if (LYEAGLView* view = deviceView()) {
            view->doAnimationWhenKeyboardMoveWithDuration(duration, distance);
        }
    }
}

void EditBoxImplLinux::openKeyboard()
{
    if (_label) {
        _label->setVisible(false);
    }
    if (_labelPlaceHolder) {
        _labelPlaceHolder->setVisible(false);
    }
    // From here refreshInactiveText leaves the labels alone, so a text set during the edit does
    // not bring them back under the field.
    _textField->setHidden(false);
    // Without a view the field stays off screen and cannot take the keyboard.
    LYEAGLView* view = deviceView();
    _textField->addToView(view);
    if (view) {
        // As on the phone, a touch anywhere while the keyboard shows first takes it from the
        // field that has it (that edit ends before the touch goes on).
        view->setKeyboardTouchHandler([view] {
            // The field is looked up at the time of the touch and the handler holds no pointer to
            // this object, so it can outlive the box that set it.
            LYTextField* field = view->nativeTextFieldWithKeyboard();
            if (field) {
                field->resignFirstResponder();
            }
        });
    }
    // Taking the keyboard runs textFieldShouldBeginEditing, which sends "began". With _editState
    // set an edit is under way, and the field must stay on show.
    if (!_textField->becomeFirstResponder() && !_editState) {
        // Refused (no view): back to the labels.
        onEndEditing();
    }
}

void EditBoxImplLinux::closeKeyboard()
{
    // Giving up the keyboard runs textFieldShouldEndEditing, so the closing events go out before
    // the field leaves the view.
    _textField->resignFirstResponder();
    _textField->removeFromSuperview();
}

void EditBoxImplLinux::setPosition(const Vec2& pos)
{
    _position = pos;
    // The stored position does not place the field: the box's world transform does, which takes in
    // the box's parents as well.
    adjustTextFieldPosition();
}

void EditBoxImplLinux::setVisible(bool) {}

void EditBoxImplLinux::setContentSize(const Size& size)
{
    _contentSize = size;
    placeInactiveLabels();
    Size frameSize(size.width * editboximpl_detail::glScaleX(), size.height * editboximpl_detail::glScaleY());
    if (_inRetinaMode) {
        frameSize = Size(frameSize.width / 2, frameSize.height / 2);
    }
    // The origin is kept; adjustTextFieldPosition sets that part of the frame.
    Rect frame = _textField->getFrame();
    frame.size = frameSize;
    _textField->setFrame(frame);
}

void EditBoxImplLinux::setAnchorPoint(const Vec2& anchorPoint)
{
    _anchorPoint = anchorPoint;
    setPosition(_position);
}

void EditBoxImplLinux::updatePosition(float dt)
{
    if (_textField) {
        // Placing the field again here keeps it over a box that moves because a parent moved,
        // which calls no setter of the box.
        adjustTextFieldPosition();
    }
    _blinkTime += dt;
}

bool EditBoxImplLinux::isCaretLit() const
{
    if (!_textField || !_textField->isFirstResponder() || _textField->isHidden()) {
        return false;
    }
    // An edit since the last look starts the blink again, shown.
    if (_textField->getEditCount() != _blinkEdit) {
        return true;
    }
    // A time of 1.3 leaves 0.3 and the caret shows; 1.7 leaves 0.7 and it does not.
    return std::fmod(_blinkTime, editboximpl_detail::kBlinkPeriod) < editboximpl_detail::kBlinkPeriod / 2;
}

// Serves both the caret and the selection: equal offsets ask for a caret of fixed width, different
// ones for a bar between the two places. textLeft, middle and fontSize are in the box's units.
void EditBoxImplLinux::drawCaretPart(LayerColor* part, Renderer* renderer, const Mat4& boxTransform,
                                     uint32_t flags, float textLeft, float middle, float fontSize,
                                     size_t fromByte, size_t toByte)
{
    if (part == nullptr || fontSize <= 0) {
        return;
    }
    const std::string& fontName = _textField->getFontName();
    // In a box narrower than its insets the limit is held at textLeft, so it cannot fall to the
    // left of the text.
    const float right = std::max(textLeft, _editBox->getContentSize().width - editboximpl_detail::kLabelInset);
    // Measures the text as displayed, not as held, so that the caret lines up with what a password
    // field shows.
    float from = textLeft + editboximpl_detail::textAdvance(_textField->displayPrefix(fromByte), fontName, fontSize);
    float to = fromByte == toByte
                   ? from + editboximpl_detail::kCaretWidth
                   : textLeft + editboximpl_detail::textAdvance(_textField->displayPrefix(toByte), fontName, fontSize);
    // Text longer than the box is cut at its edge; so are the caret and the selection.
    from = std::min(from, right - (fromByte == toByte ? editboximpl_detail::kCaretWidth : 0.0f));
    // In a box 200 wide the limit is 195: a caret that would span 210 to 212 is drawn from 193 to
    // 195 and keeps its width.
    to = std::min(to, right);
    // A selection wholly past the edge has both ends at the limit, and nothing is left to draw.
    if (to <= from) {
        return;
    }
    const float height = std::min(fontSize * 1.2f, std::max(1.0f, _editBox->getContentSize().height));
    part->setContentSize(Size(to - from, height));
    part->setPosition(Vec2(from, middle - height / 2));
    // The part is outside the scene tree, so it is visited by hand. The flag makes it work out its
    // transform again after the move above.
    part->visit(renderer, boxTransform, flags | Node::VISIT_TRANSFORM_CHANGED);
}

void EditBoxImplLinux::adjustTextFieldPosition()
{
    const Size size = _editBox->getContentSize();
    const Rect rect = RectApplyAffineTransform(Rect(0, 0, size.width, size.height),
                                               _editBox->getNodeToWorldAffineTransform());
    // The box's top left corner, since y grows upwards in design space.
    const Vec2 designCoord(rect.origin.x, rect.origin.y + rect.size.height);
    GLView* glview = Director::getInstance()->getOpenGLView();
    LYEAGLView* view = deviceView();
    if (glview == nullptr || view == nullptr) {
        return;
    }
    const Rect viewPort = glview->getViewPortRect();
    Vec2 screen(designCoord.x * glview->getScaleX() + viewPort.origin.x,
                designCoord.y * glview->getScaleY() + viewPort.origin.y);
    const float viewHeight = view->getBounds().size.height * view->getContentScaleFactor();
    // The field's frame counts from the top of the view, GL from the bottom. A top edge at 300,
    // scale 2, no viewport offset and a view 960 pixels high give 960 - 600 = 360, or 180 points
    // when _inRetinaMode is set.
    screen.y = viewHeight - screen.y;
    if (_inRetinaMode) {
        screen = Vec2(screen.x / 2, screen.y / 2);
    }
    Rect frame = _textField->getFrame();
    frame.origin = screen;
    _textField->setFrame(frame);
}

void EditBoxImplLinux::visit(Renderer* renderer, const Mat4& boxTransform, uint32_t flags)
{
    if (_fieldLabel == nullptr || _textField->isHidden() || _textField->getSuperview() == nullptr) {
        return;
    }
    GLView* glview = Director::getInstance()->getOpenGLView();
    LYEAGLView* view = deviceView();
    // The scales are divisors below, so zero has to be ruled out.
    if (glview == nullptr || view == nullptr || glview->getScaleX() == 0 || glview->getScaleY() == 0) {
        return;
    }
    // The field's frame back in the design space, then in the box's.
    const Rect frame = _textField->getFrame();
    const float retina = _inRetinaMode ? 2.0f : 1.0f;
    const Rect viewPort = glview->getViewPortRect();
    const float viewHeight = view->getBounds().size.height * view->getContentScaleFactor();
    // These lines undo adjustTextFieldPosition step by step: 180 points are 360 pixels, and (960 -
    // 360) / 2 is the design height 300 again.
    const float left = (frame.origin.x * retina - viewPort.origin.x) / glview->getScaleX();
    const float top = (viewHeight - frame.origin.y * retina - viewPort.origin.y) / glview->getScaleY();
    const float height = frame.size.height * retina / glview->getScaleY();
    // The middle of the frame's left edge, which is where _fieldLabel has its anchor.
    const Vec2 local = _editBox->convertToNodeSpace(Vec2(left, top - height / 2));

    const bool empty = _textField->getText().empty();
    // Back from view points to design units: 15 points with _inRetinaMode set at scale 1.5 give
    // 20.
    const float fontSize = _textField->getFontSize() * retina / glview->getScaleX();
    _fieldLabel->setSystemFontName(_textField->getFontName());
    _fieldLabel->setSystemFontSize(fontSize);
    _fieldLabel->setString(empty ? _textField->getPlaceholder() : _textField->displayText());
    const float* c = _textField->getTextColor();
    _fieldLabel->setColor(empty ? Color3B::GRAY
                                : Color3B(static_cast<uint8_t>(c[0] * 255), static_cast<uint8_t>(c[1] * 255),
                                          static_cast<uint8_t>(c[2] * 255)));
    const float textLeft = local.x + editboximpl_detail::kLabelInset;
    _fieldLabel->setPosition(Vec2(textLeft, local.y));
    // Drawn before the text so that it lies behind the letters.
    if (!empty && _textField->hasSelection()) {
        drawCaretPart(_selection, renderer, boxTransform, flags, textLeft, local.y, fontSize,
                      _textField->getSelectionStart(), _textField->getSelectionEnd());
    }
    _fieldLabel->visit(renderer, boxTransform, flags | Node::VISIT_TRANSFORM_CHANGED);
    // Asked before the edit count is stored below, because a changed count is what makes the caret
    // show straight after an edit.
    const bool lit = isCaretLit();
    if (_textField->getEditCount() != _blinkEdit) {
        _blinkEdit = _textField->getEditCount();
        _blinkTime = 0.0f;
    }
    if (lit && _caret) {
        _caret->setColor(Color3B(static_cast<uint8_t>(c[0] * 255), static_cast<uint8_t>(c[1] * 255),
                                 static_cast<uint8_t>(c[2] * 255)));
        // The same offset is passed twice to ask for a caret. While the placeholder shows, it
        // stands at the start.
        const size_t at = empty ? 0 : _textField->getCaret();
        drawCaretPart(_caret, renderer, boxTransform, flags, textLeft, local.y, fontSize, at, at);
    }
}

void EditBoxImplLinux::onEnter()
{
    // The box may have come in under another parent, so the field's place is worked out afresh.
    adjustTextFieldPosition();
    setInactiveText(getText());
}

void EditBoxImplLinux::refreshInactiveText()
{
    if (!_textField->isHidden()) {
        return;
    }
    // A copy, because setInactiveText may call getText and rewrite the buffer.
    const std::string text = getText();
    setInactiveText(text.c_str());
    if (_label) {
        _label->setVisible(!text.empty());
    }
    if (_labelPlaceHolder) {
        _labelPlaceHolder->setVisible(text.empty());
    }
}

void EditBoxImplLinux::onEndEditing()
{
    // Hidden first, so that from here on refreshInactiveText updates the labels again.
    _textField->setHidden(true);
    const std::string text = getText();
    if (!text.empty()) {
        if (_label) {
            _label->setVisible(true);
        }
        if (_labelPlaceHolder) {
            _labelPlaceHolder->setVisible(false);
        }
        setInactiveText(text.c_str());
    } else {
        if (_label) {
            _label->setVisible(false);
        }
        if (_labelPlaceHolder) {
            _labelPlaceHolder->setVisible(true);
        }
    }
}

void EditBoxImplLinux::sendScriptEvent(const char* name)
{
    const int handler = _editBox->getScriptEditBoxHandler();
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    // A handler of 0 stands for none.
    if (handler == 0 || engine == nullptr) {
        return;
    }
    // The record carries the event's name and the box but not the text, and it lives on the stack
    // for the length of this call.
    CommonScriptRecord record(handler, name, _editBox);
    ScriptEvent event(COMMON_EVENT, &record);
    engine->sendEvent(&event);
}

bool EditBoxImplLinux::textFieldShouldBeginEditing(LYTextField*)
{
    // Set before the events go out, so that doAnimationWhenKeyboardMove accepts an upward move for
    // this box.
    _editState = true;
    // The caret shows at once when the field takes the keyboard.
    _blinkTime = 0.0f;
    LYEAGLView* view = deviceView();
    if (view && view->isKeyboardShown()) {
        // The keyboard stays up for this box: it gets its own adjustment on the next turn.
        Scheduler::performFunctionInMainThread([] {
            // The view is looked up again because this runs later, when the earlier pointer may no
            // longer hold.
            if (LYEAGLView* current = EditBoxImplLinux::deviceView()) {
                current->doAnimationWhenAnotherEditBeClicked();
            }
        });
    }
    // A handler may remove the box, which owns this object; the guard keeps both alive until the
    // function returns.
    RefGuard keep(_editBox);
    if (_delegate) {
        _delegate->editBoxEditingDidBegin(_editBox);
    }
    sendScriptEvent("began");
    return true;
}

bool EditBoxImplLinux::textFieldShouldEndEditing(LYTextField*)
{
    // The field keeps the keyboard until we answer: a handler below that closes the keyboard
    // again (removing the box does) asks once more, and that end is this one.
    if (_endingEdit) {
        return true;
    }
    // Held first, so that the flag is cleared while the box (and this) still live.
    RefGuard keep(_editBox);
    _endingEdit = true;
    struct EndingScope
    {
        bool& flag;
        // Runs on leaving the function, before keep lets go of the box, because locals are
        // destroyed in reverse order.
        ~EndingScope() { flag = false; }
    } ending{_endingEdit};
    _editState = false;
    // The labels come back once the field is hidden; until then refresh keeps them as they are.
    refreshInactiveText();
    if (_delegate) {
        _delegate->editBoxEditingDidEnd(_editBox);
        _delegate->editBoxReturn(_editBox);
    }
    sendScriptEvent("ended");
    sendScriptEvent("return");
    // Comes after the handlers, so a text that one of them sets is the text the labels show.
    onEndEditing();
    return true;
}

bool EditBoxImplLinux::textFieldShouldReturn(LYTextField* field)
{
    // The closing events come from textFieldShouldEndEditing, which this call sets off, so none
    // are sent here.
    field->resignFirstResponder();
    return false;
}

bool EditBoxImplLinux::textFieldShouldChangeCharacters(LYTextField* field, size_t, size_t length,
                                                       const std::string& replacement)
{
    if (_maxTextLength < 0) {
        return true;
    }
    const size_t oldLength = LYTextField::utf16Length(field->getText());
    // The min keeps the unsigned subtraction from wrapping. With a maximum of 10 and 8 units held,
    // replacing 2 by 5 gives 11 and is refused.
    const size_t newLength = oldLength - std::min(length, oldLength) + LYTextField::utf16Length(replacement);
    return newLength <= static_cast<size_t>(_maxTextLength);
}

size_t EditBoxImplLinux::textFieldRoomForReplacement(LYTextField* field, size_t length)
{
    if (_maxTextLength < 0) {
        return LYTextFieldDelegate::kAnyLength;
    }
    const size_t oldLength = LYTextField::utf16Length(field->getText());
    const size_t kept = oldLength - std::min(length, oldLength);
    const auto maximum = static_cast<size_t>(_maxTextLength);
    // In that same case 6 units are kept and there is room for 4. The comparison covers text
    // already over a maximum set later: 11 kept of 10 gives 0, not a wrapped number.
    return kept >= maximum ? 0 : maximum - kept;
}

void EditBoxImplLinux::textFieldTextChanged(LYTextField*)
{
    // The handler may drop the box in the middle of a change, so it is held until both listeners
    // have been called.
    RefGuard keep(_editBox);
    if (_delegate) {
        _delegate->editBoxTextChanged(_editBox, getText());
    }
    sendScriptEvent("changed");
}

} // namespace lyra::extension
