/*
 * Joins a button to a text field: the button draws the background and hears the touches, while a
 * separate implementation object holds the field and its keyboard. The text, font and placeholder
 * setters store their value in the box and pass it on when that object exists. A release inside
 * the button opens the keyboard, leaving the scene closes it, and a tick every 0.1 s lets the
 * field follow the box. Keyboard notices are turned into a distance to move the view.
 */
#include "extensions/EditBox.h"

#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/Scheduler.h"
#include "base/ScriptSupport.h"
#include "extensions/EditBoxImpl.h"
#include "extensions/Scale9Sprite.h"
#include "math/AffineTransform.h"

namespace lyra::extension {

namespace editbox_detail {

// How far below the box the keyboard's top may come before the view moves.
constexpr float kKeyboardMargin = 4.0f;

} // namespace editbox_detail

EditBox* EditBox::create(const Size& size, Scale9Sprite* normalSprite, Scale9Sprite* pressedSprite,
                         Scale9Sprite* disabledSprite)
{
    auto* box = new EditBox();
    if (!box->initWithSizeAndBackgroundSprite(size, normalSprite)) {
        delete box;
        return nullptr;
    }
    if (pressedSprite) {
        box->setBackgroundSpriteForState(pressedSprite, State::HIGH_LIGHTED);
    }
    if (disabledSprite) {
        box->setBackgroundSpriteForState(disabledSprite, State::DISABLED);
    }
    box->autorelease();
    return box;
}

// A font size of -1 means none was given yet, and a handler of 0 means no script handler.
EditBox::EditBox()
    : _editBoxImpl(nullptr), _delegate(nullptr), _editBoxInputMode(InputMode::SINGLE_LINE),
      _editBoxInputFlag(InputFlag::INTIAL_CAPS_ALL_CHARACTERS),
      _keyboardReturnType(KeyboardReturnType::DEFAULT), _fontSize(-1), _placeholderFontSize(-1),
      _colText(Color3B::WHITE), _colPlaceHolder(Color3B::GRAY), _maxLength(0), _adjustHeight(0.0f),
      _editBoxHandler(0)
{
}

EditBox::~EditBox()
{
    // No event may reach a handler (or a script) about a box that is going: the handler goes
    // first, then the field closes.
    unregisterScriptEditBoxHandler();
    // The member is cleared before the delete, so a call back into the box during it finds no
    // implementation.
    EditBoxImpl* impl = _editBoxImpl;
    _editBoxImpl = nullptr;
    delete impl;
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* pPressed9SpriteBg)
{
    if (!ControlButton::initWithBackgroundSprite(pPressed9SpriteBg)) {
        return false;
    }
    // Made only after the base set-up, so an overridden setter that runs during it finds a null
    // implementation and skips it. The calls below need it in place, because setPosition forwards
    // to it.
    _editBoxImpl = __createSystemEditBox(this);
    _editBoxImpl->initWithSize(size);
    _editBoxImpl->setInputMode(InputMode::ANY);
    setZoomOnTouchDown(false);
    setPreferredSize(size);
    setPosition(Vec2(0, 0));
    // Despite the name of the action, the keyboard opens on a release inside the box, not on the
    // press.
    addTargetWithActionForControlEvent(this, ly_control_selector(EditBox::touchDownAction),
                                       EventType::TOUCH_UP_INSIDE);
    return true;
}

void EditBox::touchDownAction(Ref*, EventType)
{
    if (_editBoxImpl) {
        // Keeps the box alive through the call, should code run from it drop the last reference.
        RefGuard keep(this);
        _editBoxImpl->openKeyboard();
    }
}

void EditBox::registerScriptEditBoxHandler(int handler)
{
    unregisterScriptEditBoxHandler();
    _editBoxHandler = handler;
}

void EditBox::unregisterScriptEditBoxHandler()
{
    if (_editBoxHandler != 0) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
            engine->removeScriptHandler(_editBoxHandler);
        }
        _editBoxHandler = 0;
    }
}

void EditBox::setText(const char* text)
{
    if (text == nullptr) {
        return;
    }
    _text = text;
    if (_editBoxImpl) {
        _editBoxImpl->setText(text);
    }
}

const char* EditBox::getText()
{
    // The answer comes from the implementation, not from _text; without one, or on a null answer,
    // it is an empty string and never null.
    if (_editBoxImpl) {
        const char* text = _editBoxImpl->getText();
        if (text) {
            return text;
        }
    }
    return "";
}

void EditBox::setFont(const char* fontName, int fontSize)
{
    // A null name is stored as empty and leaves the implementation's font alone.
    _fontName = fontName ? fontName : "";
    _fontSize = fontSize;
    if (fontName && _editBoxImpl) {
        _editBoxImpl->setFont(fontName, fontSize);
    }
}

void EditBox::setFontName(const char* fontName)
{
    _fontName = fontName ? fontName : "";
    // The name waits until a size is known: before that it is only stored, and setFontSize(20)
    // later passes both on. The placeholder font works the same way.
    if (_editBoxImpl && _fontSize != -1) {
        _editBoxImpl->setFont(_fontName.c_str(), _fontSize);
    }
}

void EditBox::setFontSize(int fontSize)
{
    _fontSize = fontSize;
    if (_editBoxImpl && !_fontName.empty()) {
        _editBoxImpl->setFont(_fontName.c_str(), _fontSize);
    }
}

void EditBox::setFontColor(const Color3B& color)
{
    _colText = color;
    if (_editBoxImpl) {
        _editBoxImpl->setFontColor(color);
    }
}

void EditBox::setPlaceholderFont(const char* fontName, int fontSize)
{
    _placeholderFontName = fontName ? fontName : "";
    _placeholderFontSize = fontSize;
    if (fontName && _editBoxImpl) {
        _editBoxImpl->setPlaceholderFont(fontName, fontSize);
    }
}

void EditBox::setPlaceholderFontName(const char* fontName)
{
    _placeholderFontName = fontName ? fontName : "";
    if (_editBoxImpl && _placeholderFontSize != -1) {
        _editBoxImpl->setPlaceholderFont(_placeholderFontName.c_str(), _placeholderFontSize);
    }
}

void EditBox::setPlaceholderFontSize(int fontSize)
{
    _placeholderFontSize = fontSize;
    if (_editBoxImpl && !_placeholderFontName.empty()) {
        _editBoxImpl->setPlaceholderFont(_placeholderFontName.c_str(), _placeholderFontSize);
    }
}

void EditBox::setPlaceholderFontColor(const Color3B& color)
{
    _colPlaceHolder = color;
    if (_editBoxImpl) {
        _editBoxImpl->setPlaceholderFontColor(color);
    }
}

void EditBox::setPlaceHolder(const char* text)
{
    if (text == nullptr) {
        return;
    }
    _placeHolder = text;
    if (_editBoxImpl) {
        _editBoxImpl->setPlaceHolder(text);
    }
}

const char* EditBox::getPlaceHolder()
{
    // Read from the box's own copy; the pointer lasts until the next setPlaceHolder or the end of
    // the box.
    return _placeHolder.c_str();
}

void EditBox::setInputMode(InputMode inputMode)
{
    _editBoxInputMode = inputMode;
    if (_editBoxImpl) {
        _editBoxImpl->setInputMode(inputMode);
    }
}

void EditBox::setMaxLength(int maxLength)
{
    _maxLength = maxLength;
    if (_editBoxImpl) {
        _editBoxImpl->setMaxLength(maxLength);
    }
}

int EditBox::getMaxLength()
{
    return _maxLength;
}

void EditBox::setInputFlag(InputFlag inputFlag)
{
    _editBoxInputFlag = inputFlag;
    if (_editBoxImpl) {
        _editBoxImpl->setInputFlag(inputFlag);
    }
}

void EditBox::setReturnType(KeyboardReturnType returnType)
{
    if (_editBoxImpl) {
        _editBoxImpl->setReturnType(returnType);
    }
}

void EditBox::setPosition(const Vec2& pos)
{
    ControlButton::setPosition(pos);
    if (_editBoxImpl) {
        _editBoxImpl->setPosition(pos);
    }
}

void EditBox::setVisible(bool visible)
{
    ControlButton::setVisible(visible);
    if (_editBoxImpl) {
        _editBoxImpl->setVisible(visible);
    }
}

void EditBox::setContentSize(const Size& size)
{
    ControlButton::setContentSize(size);
    if (_editBoxImpl) {
        _editBoxImpl->setContentSize(size);
    }
}

void EditBox::setAnchorPoint(const Vec2& anchorPoint)
{
    ControlButton::setAnchorPoint(anchorPoint);
    if (_editBoxImpl) {
        _editBoxImpl->setAnchorPoint(anchorPoint);
    }
}

void EditBox::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    ControlButton::visit(renderer, parentTransform, parentFlags);
    // The field is drawn after the button, over its background, with the box's own transform in
    // place of the parent's. The visibility test is needed because the base call returns here for
    // a hidden box too.
    if (_editBoxImpl && isVisible()) {
        _editBoxImpl->visit(renderer, getModelViewTransform(), parentFlags);
    }
}

void EditBox::onEnter()
{
    // A count, unlike a flag for being in the scene, also shows an exit followed by a new enter,
    // where the inner enter has already done the scheduling.
    const uint32_t exits = exitCount();
    ControlButton::onEnter();
    // Nothing is scheduled for a box that left under its own enter.
    if (exitCount() != exits) {
        return;
    }
    if (_editBoxImpl) {
        _editBoxImpl->onEnter();
    }
    schedule(LY_SCHEDULE_SELECTOR(EditBox::updatePosition), 0.1f);
}

// Moving a parent node does not go through setPosition, so the field is given this regular chance
// to catch up.
void EditBox::updatePosition(float dt)
{
    if (_editBoxImpl) {
        _editBoxImpl->updatePosition(dt);
    }
}

void EditBox::onExit()
{
    ControlButton::onExit();
    if (_editBoxImpl) {
        RefGuard keep(this);
        _editBoxImpl->closeKeyboard();
    }
}

void EditBox::keyboardWillShow(IMEKeyboardNotificationInfo& info)
{
    // The box's rectangle in the world, with a little room under it.
    Rect rectTracked = RectApplyAffineTransform(Rect(0, 0, _contentSize.width, _contentSize.height),
                                                getNodeToWorldAffineTransform());
    rectTracked.origin.y -= editbox_detail::kKeyboardMargin;
    if (!rectTracked.intersectsRect(info.end)) {
        return;
    }
    // From the box's lowered bottom edge up to the keyboard's top: a bottom of 100 becomes 96, and
    // a keyboard top at 300 gives 204.
    _adjustHeight = info.end.getMaxY() - rectTracked.getMinY();
    if (_editBoxImpl) {
        _editBoxImpl->doAnimationWhenKeyboardMove(info.duration, _adjustHeight);
    }
}

void EditBox::keyboardDidShow(IMEKeyboardNotificationInfo&) {}

void EditBox::keyboardWillHide(IMEKeyboardNotificationInfo& info)
{
    if (_editBoxImpl) {
        // The stored distance with its sign turned, so 204 goes back as -204; it is 0 until a
        // keyboard has overlapped the box.
        _editBoxImpl->doAnimationWhenKeyboardMove(info.duration, -_adjustHeight);
    }
}

void EditBox::keyboardDidHide(IMEKeyboardNotificationInfo&) {}

} // namespace lyra::extension
