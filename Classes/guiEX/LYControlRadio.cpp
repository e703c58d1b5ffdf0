/*
 * Turns a set of images and labels, filed by control state, into a tappable toggle. The per-state
 * setters fill the maps and add each object as a hidden child; needsLayout then looks up the
 * entries for the current state, makes them the current parts, sizes the control round them and
 * reveals them. The touch callbacks turn a tap into setSelected, which changes the state, has the
 * group's other radios deselected when selection is single, and reports the value change after
 * that.
 */
#include "guiEX/LYControlRadio.h"

#include <cmath>

#include "2d/text/LabelProtocol.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/Vector.h"
#include "extensions/ControlUtils.h"
#include "guiEX/CRadioGrounp.h"

namespace lyra::extension {

using LYControlRadioState = lyra::extension::Control::State;
using LYControlRadioEvent = lyra::extension::Control::EventType;

// The other create overloads end here. A successful init hands the first reference to the
// autorelease pool, so a caller that keeps the control must retain it or add it to a parent; a
// failed init deletes it and gives null.
LYControlRadio* LYControlRadio::create(lyra::extension::Scale9Sprite* radio,
                                       lyra::extension::Scale9Sprite* background, lyra::Node* titleLabel,
                                       unsigned int labelPosition)
{
    auto* control = new LYControlRadio();
    if (control->initWithRadioAndBackGroundSprite(radio, background, titleLabel, labelPosition)) {
        control->autorelease();
        return control;
    }
    delete control;
    return nullptr;
}

LYControlRadio* LYControlRadio::create(lyra::extension::Scale9Sprite* radio)
{
    return create(radio, nullptr, nullptr, 2);
}

LYControlRadio* LYControlRadio::create(lyra::extension::Scale9Sprite* radio,
                                       lyra::extension::Scale9Sprite* background)
{
    return create(radio, background, nullptr, 2);
}

LYControlRadio* LYControlRadio::create(lyra::extension::Scale9Sprite* radio, lyra::Node* titleLabel,
                                       unsigned int labelPosition)
{
    return create(radio, nullptr, titleLabel, labelPosition);
}

LYControlRadio::~LYControlRadio()
{
    if (_radioSprite) {
        _radioSprite->release();
    }
    if (_backgroundSprite) {
        _backgroundSprite->release();
    }
    if (_titleLabel) {
        _titleLabel->release();
    }
    // The pointer is cleared before the group is told, so a call back into this radio during the
    // removal no longer finds a group in it.
    CRadioGrounp* group = _group;
    _group = nullptr;
    if (group) {
        group->removeChild(this);
    }
}

// Installs the given parts as the current ones, then files them by state: background, title,
// colour and label under NORMAL, the radio image under SELECTED alone. Gives false only when the
// base init fails.
bool LYControlRadio::initWithRadioAndBackGroundSprite(lyra::extension::Scale9Sprite* radio,
                                                      lyra::extension::Scale9Sprite* background,
                                                      lyra::Node* titleLabel, unsigned int labelPosition)
{
    if (!Control::init()) {
        return false;
    }
    LYASSERT(radio != nullptr, "radio sprite must be not null");
    auto* labelProtocol = dynamic_cast<lyra::LabelProtocol*>(titleLabel);

    // Until this is set needsLayout returns at once. The per-state setters below trigger it
    // whenever they touch the current state.
    _layoutEnabled = true;
    ignoreAnchorPointForPosition(false);
    setAnchorPoint(lyra::Vec2(0.5f, 0.5f));

    setRadioSprite(radio);
    setTitleLabel(titleLabel);
    setLabelPosition(labelPosition);
    setBackgroundSprite(background);
    setColor(lyra::Color3B(255, 255, 255));
    setOpacity(255);
    setOpacityModifyRGB(true);

    if (labelProtocol) {
        setTitleForState(labelProtocol->getString(), LYControlRadioState::NORMAL);
        setTitleColorForState(titleLabel->getColor(), LYControlRadioState::NORMAL);
        setTitleLabelForState(titleLabel, LYControlRadioState::NORMAL);
    }
    if (background) {
        setBackgroundSpriteForState(background, LYControlRadioState::NORMAL);
    }
    // Without a radio image the selected state simply has none to show.
    if (radio) {
        setRadioSpriteForState(radio, LYControlRadioState::SELECTED);
    }
    needsLayout();
    setTag(kRadioTag);
    return true;
}

void LYControlRadio::setRadioSprite(lyra::extension::Scale9Sprite* sprite)
{
    replacePart(_radioSprite, sprite);
}

void LYControlRadio::setBackgroundSprite(lyra::extension::Scale9Sprite* sprite)
{
    replacePart(_backgroundSprite, sprite);
}

void LYControlRadio::setTitleLabel(lyra::Node* label)
{
    replacePart(_titleLabel, label);
}

// The current parts are listed beside the maps because their setters can install an object that no
// map holds. Null parts are pushed too, so a reader of the list must expect null entries.
void LYControlRadio::appendHeldReferences(std::vector<const lyra::Ref*>& held) const
{
    Control::appendHeldReferences(held);
    held.push_back(_radioSprite);
    held.push_back(_backgroundSprite);
    held.push_back(_titleLabel);
    for (const auto& entry : _titleLabels) {
        held.push_back(entry.second);
    }
    for (const auto& entry : _backgroundSprites) {
        held.push_back(entry.second);
    }
    for (const auto& entry : _radioSprites) {
        held.push_back(entry.second);
    }
}

void LYControlRadio::setMargins(int horizontalOrigin, int verticalMargin)
{
    _horizontalOrigin = horizontalOrigin;
    _verticalMargin = verticalMargin;
    needsLayout();
}

void LYControlRadio::setAdjustBackgroundImage(bool value)
{
    _adjustBackgroundImage = value;
    needsLayout();
}

void LYControlRadio::setLabelAnchorPoint(const lyra::Vec2& anchor)
{
    _labelAnchorPoint = anchor;
    if (_titleLabel) {
        _titleLabel->setAnchorPoint(anchor);
    }
}

void LYControlRadio::setOpacity(uint8_t opacity)
{
    _realOpacity = opacity;
    _displayedOpacity = opacity;
    // A copy: a child's opacity change must not disturb the walk.
    const lyra::Vector<lyra::Node*> children = _children;
    for (lyra::Node* child : children) {
        child->setOpacity(opacity);
    }
    // The current parts need not be children, so the walk above may have missed them.
    if (_radioSprite) {
        _radioSprite->setOpacity(opacity);
    }
    if (_backgroundSprite) {
        _backgroundSprite->setOpacity(opacity);
    }
}

uint8_t LYControlRadio::getOpacity() const
{
    return _realOpacity;
}

// An empty title removes the entry instead of storing an empty string, so the state falls back to
// the NORMAL title.
void LYControlRadio::setTitleForState(const std::string& title, State state)
{
    _titles.erase(static_cast<int>(state));
    if (!title.empty()) {
        _titles[static_cast<int>(state)] = title;
    }
    if (getState() == state) {
        needsLayout();
    }
}

// Falls back from the state's own title to the NORMAL one and then to an empty string, which
// needsLayout takes as a sign to leave the label's text alone.
std::string LYControlRadio::getTitleForState(State state) const
{
    auto it = _titles.find(static_cast<int>(state));
    if (it != _titles.end()) {
        return it->second;
    }
    it = _titles.find(static_cast<int>(LYControlRadioState::NORMAL));
    return it != _titles.end() ? it->second : std::string();
}

void LYControlRadio::setTitleColorForState(lyra::Color3B color, State state)
{
    _titleColors[static_cast<int>(state)] = color;
    if (getState() == state) {
        needsLayout();
    }
}

lyra::Color3B LYControlRadio::getTitleColorForState(State state) const
{
    auto it = _titleColors.find(static_cast<int>(state));
    if (it != _titleColors.end()) {
        return it->second;
    }
    it = _titleColors.find(static_cast<int>(LYControlRadioState::NORMAL));
    return it != _titleColors.end() ? it->second : lyra::Color3B::WHITE;
}

// Serves the three per-state object setters. The old entry leaves the children and the map, then
// the new object is filed, hidden and made a child; needsLayout decides whether it is seen. A null
// object just clears the entry, and an object refused by the ring check leaves the old entry in
// place.
template <class T>
void LYControlRadio::replaceStateObject(lyra::Map<int, T*>& map, T* object, State state, int zOrder, bool useZOrder)
{
    if (object && refusesRing(this, object, kHoldsItself)) {
        return;
    }
    const int key = static_cast<int>(state);
    // Held while the old entry goes: it may be the very object given again.
    if (object) {
        object->retain();
    }
    if (T* previous = map.at(key)) {
        // This also clears the parent, so the same object given again fails the parent test below
        // and is added back.
        removeChild(previous, true);
        map.erase(key);
    }
    if (object) {
        map.insert(key, object);
        object->setVisible(false);
        object->setAnchorPoint(lyra::Vec2(0.5f, 0.5f));
        // An object already under this control is not added twice. One under another node is moved
        // without clean-up because it goes straight on to a new parent.
        if (object->getParent() != this) {
            if (object->getParent()) {
                object->removeFromParentAndCleanup(false);
            }
            if (useZOrder) {
                addChild(object, zOrder);
            } else {
                addChild(object);
            }
        }
        object->release();
    }
    if (getState() == state) {
        needsLayout();
    }
}

void LYControlRadio::setTitleLabelForState(lyra::Node* label, State state)
{
    // Order 11 draws the label over the radio image, which is added at 10.
    replaceStateObject(_titleLabels, label, state, 11, true);
}

lyra::Node* LYControlRadio::getTitleLabelForState(State state) const
{
    if (lyra::Node* label = _titleLabels.at(static_cast<int>(state))) {
        return label;
    }
    return _titleLabels.at(static_cast<int>(LYControlRadioState::NORMAL));
}

void LYControlRadio::setBackgroundSpriteForState(lyra::extension::Scale9Sprite* sprite, State state)
{
    replaceStateObject(_backgroundSprites, sprite, state, 0, false);
}

lyra::extension::Scale9Sprite* LYControlRadio::getBackgroundSpriteForState(State state) const
{
    if (auto* sprite = _backgroundSprites.at(static_cast<int>(state))) {
        return sprite;
    }
    return _backgroundSprites.at(static_cast<int>(LYControlRadioState::NORMAL));
}

void LYControlRadio::setRadioSpriteForState(lyra::extension::Scale9Sprite* sprite, State state)
{
    replaceStateObject(_radioSprites, sprite, state, 10, true);
}

// Has no fallback to NORMAL, unlike the label and background lookups: a state without its own
// radio image yields null, and needsLayout then shows none.
lyra::extension::Scale9Sprite* LYControlRadio::getRadioSpriteForState(State state) const
{
    return _radioSprites.at(static_cast<int>(state));
}

// Hides the old parts, takes those of the current state, measures them, sets the content size and
// only then places and reveals them. For example, a 40 × 40 background with a 100 × 30 label at
// position 2 gives the rectangles (0, 0, 40, 40) and (40, 0, 100, 30), a union of 140 × 40 and a
// centre of (70, 20).
void LYControlRadio::needsLayout()
{
    if (!_layoutEnabled) {
        return;
    }
    const State state = getState();
    // Hidden before the swap: a replaced part can remain a child and would otherwise stay on show.
    if (_titleLabel) {
        _titleLabel->setVisible(false);
    }
    if (_backgroundSprite) {
        _backgroundSprite->setVisible(false);
    }

    _currentTitle = getTitleForState(state);
    _currentTitleColor = getTitleColorForState(state);
    setTitleLabel(getTitleLabelForState(state));

    // Needs a current label. A position other than 1 or 2 leaves the label where it stands, and
    // only 2 adds to the size measured below.
    auto placeLabel = [this]() {
        const lyra::Size& size = getContentSize();
        if (_labelPosition == 2) {
            _titleLabel->setPosition(lyra::Vec2(size.width, size.height * 0.5f));
        } else if (_labelPosition == 1) {
            _titleLabel->setPosition(lyra::Vec2(size.width * 0.5f, size.height * 0.5f));
        }
    };
    if (_titleLabel) {
        auto* protocol = dynamic_cast<lyra::LabelProtocol*>(_titleLabel);
        if (protocol && !_currentTitle.empty()) {
            protocol->setString(_currentTitle);
        }
        _titleLabel->setColor(_currentTitleColor);
        placeLabel();
    }

    setBackgroundSprite(getBackgroundSpriteForState(state));
    const lyra::Vec2 centre(getContentSize().width * 0.5f, getContentSize().height * 0.5f);
    if (_backgroundSprite) {
        _backgroundSprite->setPosition(centre);
    }
    if (_radioSprite) {
        _radioSprite->setPosition(centre);
    }

    lyra::Rect imageRect = lyra::Rect::ZERO;
    // Without a background the SELECTED radio image is measured even while hidden, so toggling
    // does not change this part of the size.
    if (_backgroundSprite) {
        imageRect = lyra::Rect(0, 0, _backgroundSprite->getContentSize().width,
                               _backgroundSprite->getContentSize().height);
    } else if (lyra::extension::Scale9Sprite* selected = getRadioSpriteForState(LYControlRadioState::SELECTED)) {
        imageRect = lyra::Rect(0, 0, selected->getContentSize().width, selected->getContentSize().height);
    }
    lyra::Rect labelRect = lyra::Rect::ZERO;
    if (_titleLabel && _labelPosition == 2) {
        labelRect = lyra::Rect(imageRect.size.width, 0, _titleLabel->getContentSize().width,
                               _titleLabel->getContentSize().height);
    }
    lyra::Rect total = imageRect;
    // With only one rectangle present it is used as it is; with neither, the control gets zero
    // size.
    if (!labelRect.equals(lyra::Rect::ZERO)) {
        total = imageRect.equals(lyra::Rect::ZERO)
                    ? labelRect
                    : lyra::extension::ControlUtils::RectUnion(imageRect, labelRect);
    }
    setContentSize(total.size);

    // Worked out again because the earlier positions used the size from before setContentSize.
    const lyra::Vec2 newCentre(getContentSize().width * 0.5f, getContentSize().height * 0.5f);
    if (_backgroundSprite) {
        _backgroundSprite->setPosition(newCentre);
        _backgroundSprite->setVisible(true);
    }
    if (_titleLabel) {
        placeLabel();
        _titleLabel->setVisible(true);
    }

    // The radio image needs both an entry for the current state and a selected control, so an
    // image filed for the highlighted state shows only on a selected radio.
    if (_radioSprite) {
        _radioSprite->setVisible(false);
    }
    setRadioSprite(getRadioSpriteForState(state));
    if (_radioSprite && isSelected()) {
        _radioSprite->setPosition(newCentre);
        _radioSprite->setVisible(true);
    }
}

// Both sides must be zero to turn _adjustBackgroundImage on, so 0 × 30 counts as a real size. The
// zero case leaves the sprites at the preferred size they had.
void LYControlRadio::setPreferredSize(const lyra::Size& size)
{
    if (size.width == 0 && size.height == 0) {
        _adjustBackgroundImage = true;
    } else {
        _adjustBackgroundImage = false;
        for (auto& entry : _backgroundSprites) {
            entry.second->setPreferredSize(size);
        }
        if (_radioScale9Enabled) {
            for (auto& entry : _radioSprites) {
                entry.second->setPreferredSize(size);
            }
        }
    }
    _preferredSize = size;
    needsLayout();
}

void LYControlRadio::onExit()
{
    lyra::RefGuard keep(this);
    Control::onExit();
    if (_followsTouch) {
        letGoOfTouch();
    }
}

void LYControlRadio::letGoOfTouch()
{
    _followsTouch = false;
    // Only the highlight the touch put on goes: a state set since (disabled, selected) stays.
    if (_state == LYControlRadioState::HIGH_LIGHTED) {
        _state = isSelected() ? LYControlRadioState::SELECTED : LYControlRadioState::NORMAL;
    }
}

bool LYControlRadio::onTouchBegan(lyra::Touch* touch, lyra::Event*)
{
    // Comes before the tests, so a stale highlight is dropped even when this touch is refused.
    letGoOfUnheardTouch();
    if (!isTouchInside(touch) || !isEnabled() || !isVisible()) {
        return false;
    }
    _followsTouch = true;
    followTouch(touch);
    _state = LYControlRadioState::HIGH_LIGHTED;
    // The baseline against which onTouchEnded measures how far the parent has moved.
    _touchDownParentPosition = _parent ? _parent->convertToWorldSpace(lyra::Vec2::ZERO) : lyra::Vec2::ZERO;
    sendActionsForControlEvents(LYControlRadioEvent::TOUCH_DOWN);
    return true;
}

void LYControlRadio::onTouchMoved(lyra::Touch*, lyra::Event*) {}

void LYControlRadio::onTouchEnded(lyra::Touch*, lyra::Event*)
{
    // A handler of the value change may release this control or its parent.
    lyra::RefGuard keep(this);
    _followsTouch = false;
    _state = LYControlRadioState::NORMAL;
    // Tells a tap from a scroll of the parent. If the parent stood at (100, 200) on touch down and
    // is at (100, 225) now, it moved 25, over the tolerance of 20, and the selection stays
    // unchanged; at (100, 215) it moved 15 and the tap counts.
    if (_ignorebyMoved && _parent) {
        const lyra::Vec2 now = _parent->convertToWorldSpace(lyra::Vec2::ZERO);
        if (std::fabs(now.x - _touchDownParentPosition.x) > kMoveTolerance ||
            std::fabs(now.y - _touchDownParentPosition.y) > kMoveTolerance) {
            sendActionsForControlEvents(LYControlRadioEvent::TOUCH_UP_OUTSIDE);
            return;
        }
    }
    // With single selection, a tap on the selected radio leaves it selected unless _canGiveup is
    // set; the other combinations toggle. TOUCH_UP_INSIDE follows either way, after any
    // VALUE_CHANGED from setSelected.
    if (_singleSelect && !_canGiveup) {
        if (!isSelected()) {
            setSelected(true);
        }
    } else {
        setSelected(!isSelected());
    }
    sendActionsForControlEvents(LYControlRadioEvent::TOUCH_UP_INSIDE);
}

void LYControlRadio::onTouchCancelled(lyra::Touch*, lyra::Event*)
{
    _followsTouch = false;
    _state = LYControlRadioState::NORMAL;
    sendActionsForControlEvents(LYControlRadioEvent::TOUCH_CANCEL);
}

// An unchanged value sends nothing. When B is selected in a group where A was, B changes first,
// then A is deselected and sends VALUE_CHANGED, and B sends its own last. Deselecting does not
// walk the group, so A's change does not come back to B.
void LYControlRadio::setSelected(bool selected)
{
    if (selected == isSelected()) {
        return;
    }
    lyra::RefGuard keep(this);
    _state = selected ? LYControlRadioState::SELECTED : LYControlRadioState::NORMAL;
    Control::setSelected(selected);
    if (isSelected() && _singleSelect) {
        deselectOthersInGroup();
    }
    sendActionsForControlEvents(LYControlRadioEvent::VALUE_CHANGED);
}

void LYControlRadio::deselectOthersInGroup()
{
    // The group is the one this radio joined, and only while the node's user data still names
    // it: a stale or foreign user-data pointer is never read as a group.
    CRadioGrounp* group = _group && getUserData() == _group ? _group : nullptr;
    if (!group || !group->getChildren()) {
        return;
    }
    lyra::__Array* array = group->getChildren();
    // Held copies: value-changed handlers may drop radios or empty the group.
    lyra::Vector<lyra::Ref*> members;
    for (ssize_t i = 0; i < array->count(); ++i) {
        members.pushBack(array->getObjectAtIndex(i));
    }
    // The selected test is made at each member's turn, which skips a radio that an earlier handler
    // has already turned off.
    for (lyra::Ref* member : members) {
        auto* radio = dynamic_cast<LYControlRadio*>(member);
        if (radio && radio != this && radio->isSelected() && radio->getTag() == kRadioTag) {
            radio->setSelected(false);
        }
    }
}

// Null counts as the empty id. The id only triggers the deselection; which radios it reaches
// depends on _group and the user data.
void LYControlRadio::setGroupId(const char* groupId)
{
    const std::string id = groupId ? groupId : "";
    if (id == _groupId) {
        return;
    }
    _groupId = id;
    if (isSelected() && _singleSelect) {
        deselectOthersInGroup();
    }
}

void LYControlRadio::setGroup(CRadioGrounp* group)
{
    if (!group || group == _group) {
        return;
    }
    // Set before addChild, so a call back into setGroup for the same group returns at the first
    // test.
    _group = group;
    setGroupId(group->getGroupId());
    group->addChild(this);
    setUserData(group);
}

// Each pointer is cleared only while it still names the caller, so a late call from a former group
// does not undo a newer membership.
void LYControlRadio::forgetGroup(CRadioGrounp* group)
{
    if (_group == group) {
        _group = nullptr;
    }
    if (getUserData() == group) {
        setUserData(nullptr);
    }
}

} // namespace lyra::extension
