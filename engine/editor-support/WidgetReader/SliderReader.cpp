/*
 * Sets up a slider from a JSON dictionary or a binary node: the bar, the ball in its three states,
 * the progress strip, the length and the percent. The length counts only for a nine-sliced slider
 * and replaces the width alone, so it has to be applied after the bar texture is loaded. JSON
 * keeps that order by its sequence of calls; the binary path, whose keys come in stored order,
 * does it by waiting for the end of the loop.
 */
#include "editor-support/WidgetReader/SliderReader.h"

#include "base/Director.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/GUIReader.h"
#include "ui/UISlider.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

ObjectFactory::TInfo SliderReader::__Type("SliderReader", &SliderReader::createInstance);

SliderReader::SliderReader() = default;

SliderReader::~SliderReader() = default;

SliderReader* SliderReader::getInstance()
{
    // Lives for the whole run, as the object factory hands it out.
    static SliderReader* instance = new SliderReader();
    return instance;
}

Ref* SliderReader::createInstance()
{
    return getInstance();
}

void SliderReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* slider = static_cast<ui::Slider*>(widget);
    const bool scale9Enable = helper->getBooleanValue_json(options, "scale9Enable");
    slider->setScale9Enabled(scale9Enable);
    slider->setPercent(helper->getIntValue_json(options, "percent"));
    const float length = helper->getFloatValue_json(options, "length", 290.0f);
    // One variable serves all five textures: readTextureReference is given it again for the next
    // reference, so a load call must directly follow its own read.
    Widget::TextureResType type;
    std::string path = readTextureReference(options, "barFileNameData", type);
    slider->loadBarTexture(path, type);
    // The height is taken from the slider as it stands after loadBarTexture. If that is 20 and
    // there is no length key, the slider becomes 290 by 20.
    if (scale9Enable) {
        slider->setContentSize(Size(length, slider->getContentSize().height));
    }
    path = readTextureReference(options, "ballNormalData", type);
    slider->loadSlidBallTextureNormal(path, type);
    path = readTextureReference(options, "ballPressedData", type);
    slider->loadSlidBallTexturePressed(path, type);
    path = readTextureReference(options, "ballDisabledData", type);
    slider->loadSlidBallTextureDisabled(path, type);
    path = readTextureReference(options, "progressBarData", type);
    slider->loadProgressBarTexture(path, type);
    setColorPropsFromJsonDictionary(widget, options);
}

void SliderReader::setPropsFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    auto* slider = static_cast<ui::Slider*>(widget);
    // Unlike in LayoutReader and LoadingBarReader, WidgetReader::setPropsFromBinary is not called
    // first; the general keys are left to the shared handlers in the loop.
    beginSetBasicProperties(widget);
    // Read from the slider, so that a node without a percent key sets the same value again.
    int percent = slider->getPercent();
    float length = 0.0f;
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        if (setBasicPropFromBinary(widget, cocoLoader, &children[i], key, value)
            || setColorPropFromBinary(widget, key, value)) {
            continue;
        }
        Widget::TextureResType type;
        if (key == "scale9Enable") {
            slider->setScale9Enabled(valueToBool(value));
        } else if (key == "percent") {
            percent = valueToInt(value);
        } else if (key == "barFileNameData") {
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            slider->loadBarTexture(path, type);
        } else if (key == "length") {
            length = valueToFloat(value);
        } else if (key == "ballNormalData") {
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            slider->loadSlidBallTextureNormal(path, type);
        } else if (key == "ballPressedData") {
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            slider->loadSlidBallTexturePressed(path, type);
        } else if (key == "ballDisabledData") {
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            slider->loadSlidBallTextureDisabled(path, type);
        } else if (key == "progressBarData") {
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            slider->loadProgressBarTexture(path, type);
        }
    }
    // scale9Enable, length and the bar texture may be stored in any order, so the size is changed
    // only when all of them have been seen.
    if (slider->isScale9Enabled()) {
        slider->setContentSize(Size(length, slider->getContentSize().height));
    }
    // Held back until the textures and the size are in place, whatever the position of the key in
    // the node.
    slider->setPercent(percent);
    endSetBasicProperties(widget);
}

} // namespace lystudio
