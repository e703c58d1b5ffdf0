/*
 * Fills a ui::Button from saved settings, held either as a JSON dictionary or as a CocoLoader node
 * tree. The object factory gets the one shared reader through the creator passed to __Type. On
 * both paths WidgetReader takes the general properties first, then the textures, nine-slicing and
 * title follow. The JSON path looks keys up by name and can give defaults on the spot, while the
 * binary path walks children in stored order, so values that belong together gather in locals
 * until the loop ends.
 */
#include "editor-support/WidgetReader/ButtonReader.h"

#include "base/Director.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/GUIReader.h"
#include "ui/UIButton.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

// Passes only the address of createInstance during static initialisation; the reader itself is
// built by the first getInstance call.
ObjectFactory::TInfo ButtonReader::__Type("ButtonReader", &ButtonReader::createInstance);

ButtonReader::ButtonReader() = default;

ButtonReader::~ButtonReader() = default;

ButtonReader* ButtonReader::getInstance()
{
    // Lives for the whole run, as the object factory hands it out.
    static ButtonReader* instance = new ButtonReader();
    return instance;
}

// Hands out the shared reader rather than a new object, so callers must not delete the result.
Ref* ButtonReader::createInstance()
{
    return getInstance();
}

void ButtonReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    // The cast is unchecked, so the caller must pass a widget that really is a ui::Button.
    auto* button = static_cast<ui::Button*>(widget);
    const bool scale9Enable = helper->getBooleanValue_json(options, "scale9Enable");
    button->setScale9Enabled(scale9Enable);

    // Filled by readTextureReference along with each path, so every load has to come before the
    // next read reuses both variables.
    Widget::TextureResType type;
    std::string path = readTextureReference(options, "normalData", type);
    button->loadTextureNormal(path, type);
    path = readTextureReference(options, "pressedData", type);
    button->loadTexturePressed(path, type);
    path = readTextureReference(options, "disabledData", type);
    button->loadTextureDisabled(path, type);

    if (scale9Enable) {
        button->setCapInsets(Rect(helper->getFloatValue_json(options, "capInsetsX"),
                                  helper->getFloatValue_json(options, "capInsetsY"),
                                  helper->getFloatValue_json(options, "capInsetsWidth"),
                                  helper->getFloatValue_json(options, "capInsetsHeight")));
        // A null lookup counts as an absent key. The size is set only when both keys exist:
        // scale9Width alone, say 120, leaves the content size untouched.
        const bool hasWidth = !helper->getSubDictionary_json(options, "scale9Width").IsNull();
        const bool hasHeight = !helper->getSubDictionary_json(options, "scale9Height").IsNull();
        if (hasWidth && hasHeight) {
            button->setContentSize(Size(helper->getFloatValue_json(options, "scale9Width"),
                                        helper->getFloatValue_json(options, "scale9Height")));
        }
    }
    // A null result skips the call, so the button keeps the title it already has.
    if (const char* text = helper->getStringValue_json(options, "text")) {
        button->setTitleText(text);
    }
    // Each missing channel falls back to 255, so a dictionary holding only textColorR = 0 gives
    // (0, 255, 255). The cast keeps the low eight bits, hence 256 would become 0.
    button->setTitleColor(Color3B(static_cast<uint8_t>(helper->getIntValue_json(options, "textColorR", 255)),
                                  static_cast<uint8_t>(helper->getIntValue_json(options, "textColorG", 255)),
                                  static_cast<uint8_t>(helper->getIntValue_json(options, "textColorB", 255))));
    button->setTitleFontSize(static_cast<float>(helper->getIntValue_json(options, "fontSize", 14)));
    button->setTitleFontName(helper->getStringValue_json(options, "fontName", "微软雅黑"));
    setColorPropsFromJsonDictionary(widget, options);
}

void ButtonReader::setPropsFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    WidgetReader::setPropsFromBinary(widget, cocoLoader, pCocoNode);
    auto* button = static_cast<ui::Button*>(widget);
    beginSetBasicProperties(widget);
    Rect capInsets(0.0f, 0.0f, 0.0f, 0.0f);
    float scale9Width = 0.0f;
    float scale9Height = 0.0f;
    Color3B titleColor(255, 255, 255);
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        // The general handler is asked first and the colour handler only if it declines; a key
        // taken by either never reaches the chain below.
        if (setBasicPropFromBinary(widget, cocoLoader, &children[i], key, value)
            || setColorPropFromBinary(widget, key, value)) {
            continue;
        }
        Widget::TextureResType type;
        if (key == "scale9Enable") {
            button->setScale9Enabled(valueToBool(value));
        } else if (key == "normalData") {
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            button->loadTextureNormal(path, type);
        } else if (key == "pressedData") {
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            button->loadTexturePressed(path, type);
        } else if (key == "disabledData") {
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            button->loadTextureDisabled(path, type);
        } else if (key == "text") {
            button->setTitleText(value);
        } else if (key == "capInsetsX") {
            capInsets.origin.x = valueToFloat(value);
        } else if (key == "capInsetsY") {
            capInsets.origin.y = valueToFloat(value);
        } else if (key == "capInsetsWidth") {
            capInsets.size.width = valueToFloat(value);
        } else if (key == "capInsetsHeight") {
            capInsets.size.height = valueToFloat(value);
        } else if (key == "scale9Width") {
            scale9Width = valueToFloat(value);
        } else if (key == "scale9Height") {
            scale9Height = valueToFloat(value);
        } else if (key == "textColorR") {
            titleColor.r = static_cast<uint8_t>(valueToInt(value));
        } else if (key == "textColorG") {
            titleColor.g = static_cast<uint8_t>(valueToInt(value));
        } else if (key == "textColorB") {
            titleColor.b = static_cast<uint8_t>(valueToInt(value));
        } else if (key == "fontSize") {
            button->setTitleFontSize(valueToFloat(value));
        } else if (key == "fontName") {
            button->setTitleFontName(value);
        }
    }
    endSetBasicProperties(widget);
    // Waits for the loop to end because scale9Enable may be stored after the insets or sizes.
    // Coming after endSetBasicProperties also makes this the last content size set here.
    if (button->isScale9Enabled()) {
        button->setCapInsets(capInsets);
        button->setContentSize(Size(scale9Width, scale9Height));
    }
    // Set once from the gathered channels; those without a child keep their initial 255.
    button->setTitleColor(titleColor);
}

} // namespace lystudio
