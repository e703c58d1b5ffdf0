/*
 * Loads a bar's look and its fill level from a JSON dictionary or a binary node. The JSON path
 * works in a fixed order: texture, nine-slicing, size, direction, percent and finally the colour
 * properties. The binary path meets its keys in stored order, so it holds the insets and the
 * percent back until the loop is done. Its general keys go to inherited handlers, bracketed by
 * beginSetBasicProperties and endSetBasicProperties.
 */
#include "editor-support/WidgetReader/LoadingBarReader.h"

#include "base/Director.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/GUIReader.h"
#include "ui/UILoadingBar.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

ObjectFactory::TInfo LoadingBarReader::__Type("LoadingBarReader", &LoadingBarReader::createInstance);

LoadingBarReader::LoadingBarReader() = default;

LoadingBarReader::~LoadingBarReader() = default;

LoadingBarReader* LoadingBarReader::getInstance()
{
    // Lives for the whole run, as the object factory hands it out.
    static LoadingBarReader* instance = new LoadingBarReader();
    return instance;
}

Ref* LoadingBarReader::createInstance()
{
    return getInstance();
}

void LoadingBarReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* loadingBar = static_cast<ui::LoadingBar*>(widget);
    Widget::TextureResType type;
    const std::string path = readTextureReference(options, "textureData", type);
    loadingBar->loadTexture(path, type);
    const bool scale9Enable = helper->getBooleanValue_json(options, "scale9Enable");
    loadingBar->setScale9Enabled(scale9Enable);
    // Without nine-slicing the inset keys are not looked up at all; with it, a missing width or
    // height counts as 1.
    if (scale9Enable) {
        loadingBar->setCapInsets(Rect(helper->getFloatValue_json(options, "capInsetsX"),
                                      helper->getFloatValue_json(options, "capInsetsY"),
                                      helper->getFloatValue_json(options, "capInsetsWidth", 1.0f),
                                      helper->getFloatValue_json(options, "capInsetsHeight", 1.0f)));
    }
    loadingBar->setContentSize(
        Size(helper->getFloatValue_json(options, P_Width), helper->getFloatValue_json(options, P_Height)));
    loadingBar->setDirection(static_cast<ui::LoadingBar::Direction>(helper->getIntValue_json(options, "direction")));
    // The percent is read as a whole number and falls back to 100, so a bar without the key is
    // shown full.
    loadingBar->setPercent(static_cast<float>(helper->getIntValue_json(options, "percent", 100)));
    setColorPropsFromJsonDictionary(widget, options);
}

void LoadingBarReader::setPropsFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    WidgetReader::setPropsFromBinary(widget, cocoLoader, pCocoNode);
    auto* loadingBar = static_cast<ui::LoadingBar*>(widget);
    beginSetBasicProperties(widget);
    Rect capInsets(0.0f, 0.0f, 0.0f, 0.0f);
    // A node without a percent key gives the bar its own value back, cut to a whole number: 37.5
    // is held as 37 and set as 37.0.
    int percent = static_cast<int>(loadingBar->getPercent());
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        // A key claimed by either shared handler goes no further; the chain below deals with the
        // bar's own keys and ignores unknown ones.
        if (setBasicPropFromBinary(widget, cocoLoader, &children[i], key, value)
            || setColorPropFromBinary(widget, key, value)) {
            continue;
        }
        if (key == "scale9Enable") {
            loadingBar->setScale9Enabled(valueToBool(value));
        } else if (key == "textureData") {
            Widget::TextureResType type;
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            loadingBar->loadTexture(path, type);
        } else if (key == "capInsetsX") {
            capInsets.origin.x = valueToFloat(value);
        } else if (key == "capInsetsY") {
            capInsets.origin.y = valueToFloat(value);
        } else if (key == "capInsetsWidth") {
            capInsets.size.width = valueToFloat(value);
        } else if (key == "capInsetsHeight") {
            capInsets.size.height = valueToFloat(value);
        } else if (key == "direction") {
            loadingBar->setDirection(static_cast<ui::LoadingBar::Direction>(valueToInt(value)));
        } else if (key == "percent") {
            percent = valueToInt(value);
        }
    }
    // The four inset keys are gathered first, starting from an empty rectangle, and the bar is
    // asked only now because scale9Enable may be stored after them.
    if (loadingBar->isScale9Enabled()) {
        loadingBar->setCapInsets(capInsets);
    }
    // Comes after the loop so that texture, direction and insets are already in place, wherever
    // the percent is stored.
    loadingBar->setPercent(static_cast<float>(percent));
    endSetBasicProperties(widget);
}

} // namespace lystudio
