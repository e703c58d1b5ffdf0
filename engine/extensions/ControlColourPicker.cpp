/*
 * Shows and edits one colour that is held in _hsv, the state the ring, the square and the node's
 * own colour are kept in step with. A drag goes up from an inner picker through its handler into
 * _hsv, then into the node colour and out as a value changed event. A colour set from outside goes
 * the other way, through setColor into _hsv and down to both pickers. init has to place the
 * background first, because both pickers are positioned from its corner.
 */
#include "extensions/ControlColourPicker.h"

#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteBatchNode.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "extensions/ControlHuePicker.h"
#include "extensions/ControlSaturationBrightnessPicker.h"
#include "platform/FileUtils.h"

namespace lyra::extension {

ControlColourPicker* ControlColourPicker::create()
{
    auto* picker = new ControlColourPicker();
    picker->init();
    picker->autorelease();
    return picker;
}

ControlColourPicker::ControlColourPicker() : _colourPicker(nullptr), _huePicker(nullptr), _background(nullptr)
{
}

ControlColourPicker::~ControlColourPicker()
{
    // The inner pickers may outlive this panel (a script may hold them): they must not call
    // back into it.
    if (_huePicker) {
        _huePicker->removeTargetWithActionForControlEvents(
            this, ly_control_selector(ControlColourPicker::hueSliderValueChanged), EventType::VALUE_CHANGED);
    }
    if (_colourPicker) {
        _colourPicker->removeTargetWithActionForControlEvents(
            this, ly_control_selector(ControlColourPicker::colourSliderValueChanged),
            EventType::VALUE_CHANGED);
    }
    // The inner pickers are released only after their targets are removed, because the release
    // macro also clears the pointers the removal needs.
    LY_SAFE_RELEASE_NULL(_background);
    LY_SAFE_RELEASE_NULL(_huePicker);
    LY_SAFE_RELEASE_NULL(_colourPicker);
}

bool ControlColourPicker::init()
{
    if (!Control::init()) {
        return false;
    }
    // Stays null when the sheet file is not found; the test after setBackground then ends init
    // before either inner picker is made.
    SpriteBatchNode* spriteSheet = nullptr;
    if (FileUtils::getInstance()->isFileExist(FileUtils::getInstance()->fullPathForFilename(kSheetFile))) {
        SpriteFrameCache::getInstance()->addSpriteFramesWithFile(kSheetFile);
        spriteSheet = SpriteBatchNode::create(kSheetTexture, 29);
    }
    if (spriteSheet) {
        addChild(spriteSheet);
    }
    _hsv = HSV();

    setBackground(ControlUtils::addSpriteToTargetWithPosAndAnchor("menuColourPanelBackground.png",
                                                                  spriteSheet, Vec2::ZERO, Vec2(0.5f, 0.5f)));
    if (!_background || !spriteSheet) {
        return false;
    }
    // The sprite is anchored at its middle, so taking off half its size gives the lower left
    // corner. With a panel 200 wide at x 0 the corner is at -100, the ring starts at -92 and the
    // square at -72.
    const Vec2 backgroundPointZero =
        _background->getPosition() -
        Vec2(_background->getContentSize().width / 2, _background->getContentSize().height / 2);
    const float huePickerOffset = 8;
    const float colourPickerOffset = 28;
    setHuePicker(ControlHuePicker::create(
        spriteSheet, Vec2(backgroundPointZero.x + huePickerOffset, backgroundPointZero.y + huePickerOffset)));
    setcolourPicker(ControlSaturationBrightnessPicker::create(
        spriteSheet,
        Vec2(backgroundPointZero.x + colourPickerOffset, backgroundPointZero.y + colourPickerOffset)));

    _huePicker->addTargetWithActionForControlEvents(
        this, ly_control_selector(ControlColourPicker::hueSliderValueChanged), EventType::VALUE_CHANGED);
    _colourPicker->addTargetWithActionForControlEvents(
        this, ly_control_selector(ControlColourPicker::colourSliderValueChanged), EventType::VALUE_CHANGED);

    updateHueAndControlPicker();
    addChild(_huePicker);
    addChild(_colourPicker);
    setContentSize(_background->getContentSize());
    return true;
}

// init adds the value changed target and the child link itself after this call.
void ControlColourPicker::setcolourPicker(ControlSaturationBrightnessPicker* picker)
{
    replacePart(_colourPicker, picker);
}

void ControlColourPicker::setHuePicker(ControlHuePicker* picker)
{
    replacePart(_huePicker, picker);
}

void ControlColourPicker::setBackground(Sprite* sprite)
{
    replacePart(_background, sprite);
}

void ControlColourPicker::setColor(const Color3B& colour)
{
    Control::setColor(colour);
    RGBA rgba;
    // The conversion works on channels from 0 to 1, so 255, 128, 0 becomes 1.0, about 0.502 and 0.
    rgba.r = colour.r / 255.0;
    rgba.g = colour.g / 255.0;
    rgba.b = colour.b / 255.0;
    rgba.a = 1.0;
    _hsv = ControlUtils::HSVfromRGB(rgba);
    updateHueAndControlPicker();
}

// The null tests matter for a panel whose init stopped before the inner pickers were made.
void ControlColourPicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_huePicker) {
        _huePicker->setEnabled(enabled);
    }
    if (_colourPicker) {
        _colourPicker->setEnabled(enabled);
    }
}

bool ControlColourPicker::onTouchBegan(Touch*, Event*)
{
    return false;
}

// Setting the hue sends no event from the ring, so hueSliderValueChanged can call this without
// being called back by it.
void ControlColourPicker::updateControlPicker()
{
    if (_huePicker) {
        _huePicker->setHue(static_cast<float>(_hsv.h));
    }
    if (_colourPicker) {
        _colourPicker->updateWithHSV(_hsv);
    }
}

// Used where the colour comes from init or setColor. A hue drag leaves out the square's dragger,
// since saturation and value have not changed.
void ControlColourPicker::updateHueAndControlPicker()
{
    updateControlPicker();
    if (_colourPicker) {
        _colourPicker->updateDraggerWithHSV(_hsv);
    }
}

void ControlColourPicker::hueSliderValueChanged(Ref* sender, EventType)
{
    auto* hue = dynamic_cast<ControlHuePicker*>(sender);
    if (hue == nullptr) {
        return;
    }
    // A target told of the change may drop the last reference to the panel, and members are still
    // used after the event.
    RefGuard keep(this);
    _hsv.h = hue->getHue();
    // Calls the base version, because this class's setColor would work _hsv out again from rounded
    // RGB and lose the hue of a grey.
    Control::setColor(colourpicker_detail::colourFromHSV(_hsv));
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
    // Runs after the event, so if a listener called setColor the pickers get the colour it left in
    // _hsv.
    updateControlPicker();
}

void ControlColourPicker::colourSliderValueChanged(Ref* sender, EventType)
{
    auto* square = dynamic_cast<ControlSaturationBrightnessPicker*>(sender);
    if (square == nullptr) {
        return;
    }
    RefGuard keep(this);
    // The hue is left as it was, so dragging to grey or black and back returns to the same hue.
    _hsv.s = square->getSaturation();
    _hsv.v = square->getBrightness();
    Control::setColor(colourpicker_detail::colourFromHSV(_hsv));
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlColourPicker::appendHeldReferences(std::vector<const Ref*>& held) const
{
    Control::appendHeldReferences(held);
    // The list names the same three pointers the destructor releases; another held part belongs in
    // both places.
    held.push_back(_colourPicker);
    held.push_back(_huePicker);
    held.push_back(_background);
}

} // namespace lyra::extension
