/*
 * Draws a button from a title label and a background sprite chosen by state, and turns touches
 * into control events. Tables keyed by the state's value hold titles, colours, labels and
 * backgrounds, and a state without an entry uses the one for NORMAL. needsLayout refills
 * _titleLabel and _backgroundSprite from the tables for the current _state and sizes the button
 * around them, so a lasting change of part belongs in the tables, not in those two slots. A press
 * sets _isPushed and the highlight before its event is sent; release, cancel and leaving the stage
 * clear both.
 */
#include "extensions/ControlButton.h"

#include "2d/text/Label.h"
#include "2d/text/LabelProtocol.h"
#include "actions/ActionProperty.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/Touch.h"
#include "extensions/ControlUtils.h"
#include "platform/Device.h"
#include "platform/GLView.h"

#include <cmath>

namespace lyra::extension {

namespace controlbutton_detail {

// Gives the getters that return a reference something to refer to that outlives the call.
const std::string& emptyString()
{
    static const std::string empty;
    return empty;
}

int key(Control::State state)
{
    return static_cast<int>(state);
}

// Runs an init through its slot; the button is autoreleased either way (the factories with
// arguments return it even when the init failed).
template <typename Init> ControlButton* makeButton(Init init)
{
    auto* button = new ControlButton();
    init(button);
    button->autorelease();
    return button;
}

} // namespace controlbutton_detail

ControlButton* ControlButton::create()
{
    auto* button = new ControlButton();
    if (button->init()) {
        button->autorelease();
        return button;
    }
    delete button;
    return nullptr;
}

ControlButton* ControlButton::create(Node* label, Scale9Sprite* backgroundSprite)
{
    return controlbutton_detail::makeButton(
        [&](ControlButton* b) { return b->initWithLabelAndBackgroundSprite(label, backgroundSprite); });
}

ControlButton* ControlButton::create(const std::string& title, const std::string& fontName, float fontSize)
{
    return controlbutton_detail::makeButton(
        [&](ControlButton* b) { return b->initWithTitleAndFontNameAndFontSize(title, fontName, fontSize); });
}

ControlButton* ControlButton::create(Scale9Sprite* sprite)
{
    return controlbutton_detail::makeButton(
        [&](ControlButton* b) { return b->initWithBackgroundSprite(sprite); });
}

// A resting scale of 0 by 0 means none is recorded yet. _parentInited stays false until the init
// has checked its parts, and needsLayout does nothing before then.
ControlButton::ControlButton()
    : _isPushed(false), _parentInited(false), _doesAdjustBackgroundImage(false), _restingScaleX(0),
      _restingScaleY(0), _ignoreByMoved(false), _currentTitleColor(Color3B::WHITE), _titleLabel(nullptr),
      _backgroundSprite(nullptr), _zoomOnTouchDown(false), _scaleRatio(0), _marginV(2), _marginH(8)
{
}

ControlButton::~ControlButton()
{
    LY_SAFE_RELEASE(_backgroundSprite);
    LY_SAFE_RELEASE(_titleLabel);
}

bool ControlButton::init()
{
    return initWithLabelAndBackgroundSprite(Label::createWithSystemFont("", "Helvetica", 12),
                                            Scale9Sprite::create());
}

bool ControlButton::initWithLabelAndBackgroundSprite(Node* node, Scale9Sprite* backgroundSprite)
{
    // Control::init calls the virtual setters. With _parentInited and _zoomOnTouchDown still
    // false, the overrides here neither lay out nor zoom, so no resting scale is recorded this
    // early.
    if (!Control::init()) {
        return false;
    }
    LYASSERT(node != nullptr, "node must not be nil.");
    LYASSERT(backgroundSprite != nullptr, "Background sprite must not be nil.");
    auto* label = dynamic_cast<LabelProtocol*>(node);
    LYASSERT(node == nullptr || label != nullptr, "label must not be nil.");
    // Without a label or a background there is nothing to lay out; the button stays a bare
    // control rather than reading through a null.
    if (node == nullptr || backgroundSprite == nullptr || label == nullptr) {
        return false;
    }

    _isPushed = false;
    // needsLayout works from here on. Until the tables are filled below it finds no parts, which
    // its null checks allow for.
    _parentInited = true;
    setAdjustBackgroundImage(true);
    setPreferredSize(Size::ZERO);
    _zoomOnTouchDown = true;
    _scaleRatio = 1.1f;
    ignoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));

    setTitleLabel(node);
    setBackgroundSprite(backgroundSprite);
    setColor(Color3B::WHITE);
    setOpacity(255);
    setOpacityModifyRGB(true);

    // A layout takes its parts from the tables, so label and sprite must also be entered for
    // NORMAL, the fallback of the other states.
    setTitleForState(label->getString(), State::NORMAL);
    setTitleColorForState(node->getColor(), State::NORMAL);
    setTitleLabelForState(node, State::NORMAL);
    setBackgroundSpriteForState(backgroundSprite, State::NORMAL);

    setLabelAnchorPoint(Vec2(0.5f, 0.5f));
    needsLayout();
    return true;
}

bool ControlButton::initWithTitleAndFontNameAndFontSize(const std::string& title, const std::string& fontName,
                                                        float fontSize)
{
    return initWithLabelAndBackgroundSprite(Label::createWithSystemFont(title, fontName, fontSize),
                                            Scale9Sprite::create());
}

bool ControlButton::initWithBackgroundSprite(Scale9Sprite* sprite)
{
    return initWithLabelAndBackgroundSprite(Label::createWithSystemFont("", "Arial", 30), sprite);
}

void ControlButton::setMargins(int marginH, int marginV)
{
    _marginV = marginV;
    _marginH = marginH;
    needsLayout();
}

void ControlButton::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    needsLayout();
}

void ControlButton::setSelected(bool enabled)
{
    Control::setSelected(enabled);
    needsLayout();
}

// _state is set before Control::setHighlighted because that call already lays out by it. A running
// zoom is stopped first, so two never drive the scale at once.
void ControlButton::setHighlighted(bool enabled)
{
    _state = enabled ? State::HIGH_LIGHTED : State::NORMAL;
    Control::setHighlighted(enabled);
    if (Action* action = getActionByTag(kZoomActionTag)) {
        stopAction(action);
    }
    needsLayout();
    if (!_zoomOnTouchDown) {
        return;
    }
    // The scale is recorded once, at the first highlight change with zoom on, and later zooms are
    // measured from it. A press at scale 1 let go halfway through its zoom therefore returns to 1,
    // not to the scale it had reached.
    if (_restingScaleX == 0 && _restingScaleY == 0) {
        _restingScaleX = getScaleX();
        _restingScaleY = getScaleY();
    }
    Action* zoom = nullptr;
    // Only an enabled, unselected button grows. Otherwise the zoom leads back to the resting
    // scale, which also undoes a growth that was cut short.
    if (enabled && isEnabled() && !isSelected()) {
        zoom = ScaleTo::create(kZoomDuration, _restingScaleX + kZoomStep, _restingScaleY + kZoomStep);
    } else {
        zoom = ScaleTo::create(kZoomDuration, _restingScaleX, _restingScaleY);
    }
    if (zoom) {
        zoom->setTag(kZoomActionTag);
        runAction(zoom);
    }
}

void ControlButton::setAdjustBackgroundImage(bool adjustBackgroundImage)
{
    _doesAdjustBackgroundImage = adjustBackgroundImage;
    needsLayout();
}

// Zero by zero means sized by the title. Any other size turns that off, even with one zero side:
// after 100 by 0, needsLayout uses the title's height if the sprite reports a preferred height of
// 0.
void ControlButton::setPreferredSize(const Size& size)
{
    if (size.width == 0 && size.height == 0) {
        _doesAdjustBackgroundImage = true;
    } else {
        _doesAdjustBackgroundImage = false;
        for (auto& entry : _backgroundSpriteDispatchTable) {
            entry.second->setPreferredSize(size);
        }
    }
    _preferredSize = size;
    needsLayout();
}

void ControlButton::setLabelAnchorPoint(const Vec2& labelAnchorPoint)
{
    _labelAnchorPoint = labelAnchorPoint;
    if (_titleLabel) {
        _titleLabel->setAnchorPoint(labelAnchorPoint);
    }
}

// replacePart retains the new label before releasing the old one, so the label already shown may
// be passed again. A label that holds this button is refused and the slot stays as it was.
void ControlButton::setTitleLabel(Node* label)
{
    replacePart(_titleLabel, label);
}

void ControlButton::setBackgroundSprite(Scale9Sprite* sprite)
{
    replacePart(_backgroundSprite, sprite);
}

// Lists a part once for its slot and once per table entry. A new member that retains an object
// belongs here too, so that the ring checks can see it.
void ControlButton::appendHeldReferences(std::vector<const Ref*>& held) const
{
    Control::appendHeldReferences(held);
    held.push_back(_titleLabel);
    held.push_back(_backgroundSprite);
    for (const auto& entry : _titleLabelDispatchTable) {
        held.push_back(entry.second);
    }
    for (const auto& entry : _backgroundSpriteDispatchTable) {
        held.push_back(entry.second);
    }
}

// With only NORMAL set to Play, HIGH_LIGHTED gives Play too; with neither set the result is empty.
std::string ControlButton::getTitleForState(State state)
{
    auto found = _titleDispatchTable.find(controlbutton_detail::key(state));
    if (found != _titleDispatchTable.end()) {
        return found->second;
    }
    found = _titleDispatchTable.find(controlbutton_detail::key(State::NORMAL));
    return found != _titleDispatchTable.end() ? found->second : std::string();
}

// An empty title removes the entry, so the state goes back to NORMAL's title.
void ControlButton::setTitleForState(const std::string& title, State state)
{
    _titleDispatchTable.erase(controlbutton_detail::key(state));
    if (!title.empty()) {
        _titleDispatchTable[controlbutton_detail::key(state)] = title;
    }
    if (getState() == state) {
        needsLayout();
    }
}

Color3B ControlButton::getTitleColorForState(State state) const
{
    auto found = _titleColorDispatchTable.find(controlbutton_detail::key(state));
    if (found != _titleColorDispatchTable.end()) {
        return found->second;
    }
    found = _titleColorDispatchTable.find(controlbutton_detail::key(State::NORMAL));
    return found != _titleColorDispatchTable.end() ? found->second : Color3B::WHITE;
}

void ControlButton::setTitleColorForState(const Color3B& color, State state)
{
    _titleColorDispatchTable[controlbutton_detail::key(state)] = color;
    if (getState() == state) {
        needsLayout();
    }
}

// Null when neither the state nor NORMAL has a label. The result may be NORMAL's own label, so
// changing it changes each state that falls back to it.
Node* ControlButton::getTitleLabelForState(State state)
{
    Node* label = _titleLabelDispatchTable.at(controlbutton_detail::key(state));
    return label ? label : _titleLabelDispatchTable.at(controlbutton_detail::key(State::NORMAL));
}

void ControlButton::setTitleLabelForState(Node* titleLabel, State state)
{
    if (titleLabel && refusesRing(this, titleLabel, kHoldsItself)) {
        return;
    }
    const int key = controlbutton_detail::key(state);
    // Held across the removal: the new label may be the one it replaces.
    if (titleLabel) {
        titleLabel->retain();
    }
    if (Node* previous = _titleLabelDispatchTable.at(key)) {
        // The erase gives up the table's reference; the guard keeps the old label alive to be
        // compared and removed as a child.
        RefGuard keepPrevious(previous);
        _titleLabelDispatchTable.erase(key);
        // Another state may show the same label; it stays a child then.
        bool shared = false;
        for (auto& entry : _titleLabelDispatchTable) {
            shared = shared || entry.second == previous;
        }
        if (!shared && previous != titleLabel) {
            removeChild(previous, true);
        }
    }
    if (titleLabel) {
        // The label waits hidden until needsLayout shows it for its state. Order 1 draws it over
        // the backgrounds, which are added without an order. A label that already has a parent is
        // left there.
        _titleLabelDispatchTable.insert(key, titleLabel);
        titleLabel->setVisible(false);
        titleLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
        if (titleLabel->getParent() == nullptr) {
            addChild(titleLabel, 1);
        }
        titleLabel->release();
    }
    if (getState() == state) {
        needsLayout();
    }
}

// Puts in a new label of size 12, so a size set earlier is lost: call setTitleTTFSizeForState
// after this, not before.
void ControlButton::setTitleTTFForState(const std::string& fontName, State state)
{
    setTitleLabelForState(Label::createWithSystemFont(getTitleForState(state), fontName, 12), state);
}

const std::string& ControlButton::getTitleTTFForState(State state)
{
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    return label ? label->getSystemFontName() : controlbutton_detail::emptyString();
}

// Works on the label getTitleLabelForState finds, which is NORMAL's when the state has none. A
// title that is not a Label is left alone.
void ControlButton::setTitleTTFSizeForState(float size, State state)
{
    if (auto* label = dynamic_cast<Label*>(getTitleLabelForState(state))) {
        label->setSystemFontSize(size);
    }
}

float ControlButton::getTitleTTFSizeForState(State state)
{
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    return label ? label->getSystemFontSize() : 0.0f;
}

void ControlButton::setTitleBMFontForState(const std::string& fntFile, State state)
{
    setTitleLabelForState(
        Label::createWithBMFont(fntFile, getTitleForState(state), TextHAlignment::LEFT, 0, Vec2::ZERO),
        state);
}

const std::string& ControlButton::getTitleBMFontForState(State state)
{
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    return label ? label->getBMFontFilePath() : controlbutton_detail::emptyString();
}

Scale9Sprite* ControlButton::getBackgroundSpriteForState(State state)
{
    Scale9Sprite* sprite = _backgroundSpriteDispatchTable.at(controlbutton_detail::key(state));
    return sprite ? sprite : _backgroundSpriteDispatchTable.at(controlbutton_detail::key(State::NORMAL));
}

// Takes the same steps as setTitleLabelForState: hold the new sprite, drop the old one as a child
// unless another state shares it, then insert the new one hidden. Null leaves the state with
// NORMAL's sprite.
void ControlButton::setBackgroundSpriteForState(Scale9Sprite* sprite, State state)
{
    if (sprite && refusesRing(this, sprite, kHoldsItself)) {
        return;
    }
    const int key = controlbutton_detail::key(state);
    if (sprite) {
        sprite->retain();
    }
    if (Scale9Sprite* previous = _backgroundSpriteDispatchTable.at(key)) {
        RefGuard keepPrevious(previous);
        _backgroundSpriteDispatchTable.erase(key);
        bool shared = false;
        for (auto& entry : _backgroundSpriteDispatchTable) {
            shared = shared || entry.second == previous;
        }
        if (!shared && previous != sprite) {
            removeChild(previous, true);
        }
    }
    if (sprite) {
        _backgroundSpriteDispatchTable.insert(key, sprite);
        sprite->setVisible(false);
        sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
        if (sprite->getParent() == nullptr) {
            addChild(sprite);
        }
        if (_preferredSize.width != 0 || _preferredSize.height != 0) {
            // One size away first, so that the sprite lays itself out again.
            sprite->setPreferredSize(Size(_preferredSize.width + 1, _preferredSize.height + 1));
            sprite->setPreferredSize(_preferredSize);
        }
        sprite->release();
    }
    // NORMAL's sprite also stands in for states without one, so a change to it is laid out
    // whatever the current state.
    if (getState() == state || state == State::NORMAL) {
        needsLayout();
    }
}

void ControlButton::setBackgroundSpriteFrameForState(SpriteFrame* spriteFrame, State state)
{
    if (Scale9Sprite* sprite = Scale9Sprite::createWithSpriteFrame(spriteFrame)) {
        setBackgroundSpriteForState(sprite, state);
    }
}

// Picks the parts of the current state, sizes the background, then sizes the button to cover both
// and centres them in it. With an unscaled title of 60 by 20 and the default margins of 8 and 2,
// the background becomes 76 by 24, the button takes that size and both parts sit at (38, 12).
void ControlButton::needsLayout()
{
    if (!_parentInited) {
        return;
    }
    // Hidden before the slots change: afterwards a part of the previous state would stay on screen
    // beside the new one.
    if (_titleLabel) {
        _titleLabel->setVisible(false);
    }
    if (_backgroundSprite) {
        _backgroundSprite->setVisible(false);
    }
    setLabelAnchorPoint(_labelAnchorPoint);

    _currentTitle = getTitleForState(_state);
    _currentTitleColor = getTitleColorForState(_state);
    setTitleLabel(getTitleLabelForState(_state));

    const Vec2 middle(_contentSize.width / 2, _contentSize.height / 2);
    if (auto* label = dynamic_cast<LabelProtocol*>(_titleLabel)) {
        // An empty title leaves the label's own text in place.
        if (!_currentTitle.empty()) {
            label->setString(_currentTitle);
        }
    }
    if (_titleLabel) {
        _titleLabel->setColor(_currentTitleColor);
        // Title and background must share one point before the union below is taken; apart from
        // each other they would make the button too large.
        _titleLabel->setPosition(middle);
    }
    setBackgroundSprite(getBackgroundSpriteForState(_state));
    if (_backgroundSprite) {
        _backgroundSprite->setPosition(middle);
    }

    Size titleLabelSize;
    if (_titleLabel) {
        titleLabelSize = _titleLabel->getBoundingBox().size;
    }
    if (_backgroundSprite) {
        if (_doesAdjustBackgroundImage) {
            _backgroundSprite->setContentSize(
                Size(titleLabelSize.width + _marginH * 2, titleLabelSize.height + _marginV * 2));
        } else {
            // A positive preferred side wins; a side of zero or less takes the title's, without
            // margins.
            Size preferredSize = _backgroundSprite->getPreferredSize();
            if (preferredSize.width <= 0) {
                preferredSize.width = titleLabelSize.width;
            }
            if (preferredSize.height <= 0) {
                preferredSize.height = titleLabelSize.height;
            }
            _backgroundSprite->setContentSize(preferredSize);
        }
    }

    Rect rectTitle;
    if (_titleLabel) {
        rectTitle = _titleLabel->getBoundingBox();
    }
    Rect rectBackground;
    if (_backgroundSprite) {
        rectBackground = _backgroundSprite->getBoundingBox();
    }
    const Rect maxRect = ControlUtils::RectUnion(rectTitle, rectBackground);
    setContentSize(Size(maxRect.size.width, maxRect.size.height));

    const Vec2 centre(_contentSize.width / 2, _contentSize.height / 2);
    if (_titleLabel) {
        _titleLabel->setPosition(centre);
        _titleLabel->setVisible(true);
    }
    if (_backgroundSprite) {
        _backgroundSprite->setPosition(centre);
        _backgroundSprite->setVisible(true);
    }
}

// ---- touches ----------------------------------------------------------------------------------

bool ControlButton::onTouchBegan(Touch* touch, Event*)
{
    // Comes before the checks, so that a press landing elsewhere also clears the look left by a
    // touch that ended unheard.
    letGoOfUnheardTouch();
    if (touch == nullptr || !isTouchInside(touch) || !isEnabled() || !isVisible() || !hasVisibleParents()) {
        return false;
    }
    RefGuard keep(this);
    // Lets onTouchEnded tell whether the parent has moved since the press.
    _parentStartPosition = _parent ? _parent->convertToWorldSpace(Vec2::ZERO) : Vec2::ZERO;
    _lastTouchPoint = convertToNodeSpace(touch->getLocation());
    _isPushed = true;
    followTouch(touch);
    // The push and the followed touch are noted before handlers run: if one takes the button off
    // stage, onExit finds _isPushed set and lets go.
    setHighlighted(true);
    sendActionsForControlEvents(EventType::TOUCH_DOWN);
    return true;
}

void ControlButton::onTouchMoved(Touch* touch, Event*)
{
    if (touch == nullptr) {
        return;
    }
    RefGuard keep(this);
    // A button disabled, selected or no longer pushed during the touch drops its highlight and
    // sends no drag events.
    if (!isEnabled() || !isPushed() || isSelected()) {
        if (isHighlighted()) {
            setHighlighted(false);
        }
        return;
    }
    const Vec2 point = convertToNodeSpace(touch->getLocation());
    const bool isTouchMoveInside = isTouchInside(touch);
    // The highlight tells whether the finger was inside before this move. Compared with where it
    // is now, it separates entering, staying inside, leaving and staying outside.
    if (isTouchMoveInside && !isHighlighted()) {
        setHighlighted(true);
        sendActionsForControlEvents(EventType::DRAG_ENTER);
    } else if (isTouchMoveInside && isHighlighted()) {
        GLView* glview = Director::getInstance() ? Director::getInstance()->getOpenGLView() : nullptr;
        const float scale = glview ? (glview->getScaleX() + glview->getScaleY()) / 2 : 1.0f;
        const int dpi = Device::getDPI();
        // Measured from the last handled move, not from the press. At 160 dpi and scale 1, a step
        // of 8 gives 0.05 inches, over the limit of 0.04375, and sends DRAG_INSIDE; a step of 6
        // gives 0.0375 and does not. A dpi of 0 or less counts as no movement.
        const float inches = dpi > 0 ? std::fabs(_lastTouchPoint.distance(point) * scale / dpi) : 0.0f;
        if (inches > 7.0f / 160.0f) {
            sendActionsForControlEvents(EventType::DRAG_INSIDE);
        }
    } else if (!isTouchMoveInside && isHighlighted()) {
        setHighlighted(false);
        sendActionsForControlEvents(EventType::DRAG_EXIT);
    } else if (!isTouchMoveInside && !isHighlighted()) {
        sendActionsForControlEvents(EventType::DRAG_OUTSIDE);
    }
    _lastTouchPoint = point;
}

// Sends one event for the release, after the push and the highlight are cleared, so that handlers
// see the button at rest.
void ControlButton::onTouchEnded(Touch* touch, Event*)
{
    RefGuard keep(this);
    _isPushed = false;
    setHighlighted(false);
    if (touch == nullptr) {
        sendActionsForControlEvents(EventType::TOUCH_UP_OUTSIDE);
        return;
    }
    // With _ignoreByMoved set, a parent that moved more than kParentMoveLimit on either axis since
    // the press, as in a scrolled list, makes the release count as outside even with the finger on
    // the button.
    if (_ignoreByMoved && _parent) {
        const Vec2 now = _parent->convertToWorldSpace(Vec2::ZERO);
        if (std::fabs(now.x - _parentStartPosition.x) > kParentMoveLimit ||
            std::fabs(now.y - _parentStartPosition.y) > kParentMoveLimit) {
            sendActionsForControlEvents(EventType::TOUCH_UP_OUTSIDE);
            return;
        }
    }
    if (_isIgnoreOutside) {
        if (_parent == nullptr) {
            sendActionsForControlEvents(EventType::TOUCH_UP_OUTSIDE);
            return;
        }
        const Vec2 location = _parent->convertToNodeSpace(touch->getLocation());
        // The box grows by kOutsideTolerance on each side, so width and height gain it twice: a
        // button from 100 to 150 accepts from 100 minus the tolerance to 150 plus it.
        Rect bounds = getBoundingBox();
        bounds = Rect(bounds.origin.x - kOutsideTolerance, bounds.origin.y - kOutsideTolerance,
                      bounds.size.width + 2 * kOutsideTolerance, bounds.size.height + 2 * kOutsideTolerance);
        sendActionsForControlEvents(bounds.containsPoint(location) ? EventType::TOUCH_UP_INSIDE
                                                                   : EventType::TOUCH_UP_OUTSIDE);
        return;
    }
    sendActionsForControlEvents(isTouchInside(touch) ? EventType::TOUCH_UP_INSIDE
                                                     : EventType::TOUCH_UP_OUTSIDE);
}

// Control::onExit turns touches off, so the end of an open press would not be heard; the press is
// dropped here without an event. The guard keeps the button alive through both steps.
void ControlButton::onExit()
{
    RefGuard keep(this);
    Control::onExit();
    if (_isPushed) {
        letGoOfTouch();
    }
}

// Clears the same state as a cancelled touch, but sends no event.
void ControlButton::letGoOfTouch()
{
    _isPushed = false;
    setHighlighted(false);
}

void ControlButton::onTouchCancelled(Touch*, Event*)
{
    RefGuard keep(this);
    _isPushed = false;
    setHighlighted(false);
    sendActionsForControlEvents(EventType::TOUCH_CANCEL);
}

// ---- colour and opacity -----------------------------------------------------------------------

void ControlButton::setOpacity(uint8_t opacity)
{
    Control::setOpacity(opacity);
    // Parts of states not shown are set too, so that a change of state brings up a part with the
    // current opacity.
    for (auto& entry : _backgroundSpriteDispatchTable) {
        entry.second->setOpacity(opacity);
    }
    for (auto& entry : _titleLabelDispatchTable) {
        entry.second->setOpacity(opacity);
    }
}

void ControlButton::updateDisplayedOpacity(uint8_t parentOpacity)
{
    Control::updateDisplayedOpacity(parentOpacity);
    for (auto& entry : _backgroundSpriteDispatchTable) {
        entry.second->updateDisplayedOpacity(parentOpacity);
    }
    for (auto& entry : _titleLabelDispatchTable) {
        entry.second->updateDisplayedOpacity(parentOpacity);
    }
}

void ControlButton::setColor(const Color3B& color)
{
    Control::setColor(color);
    for (auto& entry : _backgroundSpriteDispatchTable) {
        entry.second->setColor(color);
    }
    // On the shown title this lasts until the next layout, which sets the colour from
    // getTitleColorForState again.
    for (auto& entry : _titleLabelDispatchTable) {
        entry.second->setColor(color);
    }
}

void ControlButton::updateDisplayedColor(const Color3B& parentColor)
{
    Control::updateDisplayedColor(parentColor);
    for (auto& entry : _backgroundSpriteDispatchTable) {
        entry.second->updateDisplayedColor(parentColor);
    }
    // Labels of states not shown are told as well, as in updateDisplayedOpacity, so they are up to
    // date when their state comes.
    for (auto& entry : _titleLabelDispatchTable) {
        entry.second->updateDisplayedColor(parentColor);
    }
}

} // namespace lyra::extension
