// A colour chooser: a hue ring round a saturation and brightness square on a panel, all drawn
// from the sheet "extensions/LYControlColourPickerSpriteSheet.plist". The picker keeps the
// colour as hue, saturation and value, shows it as its own node colour and sends value
// changed (256) whenever a finger moves either dragger; setColor sends nothing. The panel
// itself takes no touch. Main thread only.
#pragma once

#include "extensions/Control.h"
#include "extensions/ControlUtils.h"

namespace lyra {

class Sprite;

namespace extension {

class ControlHuePicker;
class ControlSaturationBrightnessPicker;

class ControlColourPicker : public Control
{
public:
    static constexpr const char* kSheetFile = "extensions/LYControlColourPickerSpriteSheet.plist";
    static constexpr const char* kSheetTexture = "extensions/LYControlColourPickerSpriteSheet.png";

    // Never null; without the sheet the picker is an empty control (init answered false).
    static ControlColourPicker* create();

    ControlColourPicker();
    ~ControlColourPicker() override;

    bool init() override;

    virtual ControlSaturationBrightnessPicker* getcolourPicker() const { return _colourPicker; }
    virtual void setcolourPicker(ControlSaturationBrightnessPicker* picker);
    virtual ControlHuePicker* getHuePicker() const { return _huePicker; }
    virtual void setHuePicker(ControlHuePicker* picker);
    virtual Sprite* getBackground() const { return _background; }
    virtual void setBackground(Sprite* sprite);

    // Shows c and moves both draggers to it; no event.
    void setColor(const Color3B& c) override;
    void setEnabled(bool enabled) override;
    bool onTouchBegan(Touch* touch, Event* event) override;

    // Targets of the two inner pickers; any other sender is refused.
    void hueSliderValueChanged(Ref* sender, EventType controlEvent);
    void colourSliderValueChanged(Ref* sender, EventType controlEvent);

    HSV getHSV() const { return _hsv; }

protected:
    void appendHeldReferences(std::vector<const Ref*>& held) const override;
    void updateControlPicker();
    void updateHueAndControlPicker();

    HSV _hsv;
    ControlSaturationBrightnessPicker* _colourPicker;
    ControlHuePicker* _huePicker;
    Sprite* _background;
};

} // namespace extension
} // namespace lyra
