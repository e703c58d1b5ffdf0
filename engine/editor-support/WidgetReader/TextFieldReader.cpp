/*
 * Fills a text field from the JSON or the binary form of its options. The JSON path looks each
 * setting up by name after the base pass, so it can make one setting depend on another. The binary
 * path takes the children in file order and applies each setting by itself, with the general and
 * colour values gathered in the reader and written at the end.
 */
#include "editor-support/WidgetReader/TextFieldReader.h"

#include "base/Director.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/GUIReader.h"
#include "ui/UITextField.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

ObjectFactory::TInfo TextFieldReader::__Type("TextFieldReader", &TextFieldReader::createInstance);

TextFieldReader::TextFieldReader() = default;

TextFieldReader::~TextFieldReader() = default;

TextFieldReader* TextFieldReader::getInstance()
{
    // Lives for the whole run, as the object factory hands it out.
    static TextFieldReader* instance = new TextFieldReader();
    return instance;
}

Ref* TextFieldReader::createInstance()
{
    return getInstance();
}

void TextFieldReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* textField = static_cast<ui::TextField*>(widget);
    // Without the key the field keeps the place holder it already has, unlike the text and font
    // below, which fall back to the defaults given here.
    if (helper->checkObjectExist_json(options, "placeHolder")) {
        textField->setPlaceHolder(helper->getStringValue_json(options, "placeHolder", "input words here"));
    }
    textField->setText(helper->getStringValue_json(options, "text", "Text Tield"));
    textField->setFontSize(helper->getIntValue_json(options, "fontSize", 20));
    textField->setFontName(helper->getStringValue_json(options, "fontName", "微软雅黑"));
    const bool hasWidth = !helper->getSubDictionary_json(options, "touchSizeWidth").IsNull();
    const bool hasHeight = !helper->getSubDictionary_json(options, "touchSizeHeight").IsNull();
    // The touch size is set only when both sides are given; one side alone changes nothing in this
    // form.
    if (hasWidth && hasHeight) {
        textField->setTouchSize(Size(helper->getFloatValue_json(options, "touchSizeWidth"),
                                     helper->getFloatValue_json(options, "touchSizeHeight")));
    }
    const bool maxLengthEnable = helper->getBooleanValue_json(options, "maxLengthEnable");
    textField->setMaxLengthEnabled(maxLengthEnable);
    // The limit is read only when limiting is on, so a stored maxLength is ignored while the flag
    // is off.
    if (maxLengthEnable) {
        textField->setMaxLength(helper->getIntValue_json(options, "maxLength", 10));
    }
    const bool passwordEnable = helper->getBooleanValue_json(options, "passwordEnable");
    textField->setPasswordEnabled(passwordEnable);
    if (passwordEnable) {
        textField->setPasswordStyleText(helper->getStringValue_json(options, "passwordStyleText", "*"));
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void TextFieldReader::setPropsFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    auto* textField = static_cast<ui::TextField*>(widget);
    beginSetBasicProperties(widget);
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        // Only keys that neither base matcher claims go on to the text field's own settings.
        if (setBasicPropFromBinary(widget, cocoLoader, &children[i], key, value)
            || setColorPropFromBinary(widget, key, value)) {
            continue;
        }
        if (key == "placeHolder") {
            textField->setPlaceHolder(value);
        } else if (key == "text") {
            textField->setText(value);
        } else if (key == "fontSize") {
            textField->setFontSize(valueToInt(value));
        } else if (key == "fontName") {
            textField->setFontName(value);
        } else if (key == "touchSizeWidth") {
            // Width and height arrive as separate children, so each step keeps the other side from
            // the widget. With 200 for the width and then 40 for the height, the sizes set are 200
            // by the old height, then 200 by 40; the reverse order ends the same.
            textField->setTouchSize(Size(valueToFloat(value), textField->getTouchSize().height));
        } else if (key == "touchSizeHeight") {
            textField->setTouchSize(Size(textField->getTouchSize().width, valueToFloat(value)));
        } else if (key == "maxLengthEnable") {
            textField->setMaxLengthEnabled(valueToBool(value));
        } else if (key == "maxLength") {
            // Applied whatever the enable flag says, since that flag may come later among the
            // children.
            textField->setMaxLength(valueToInt(value));
        } else if (key == "passwordEnable") {
            textField->setPasswordEnabled(valueToBool(value));
        } else if (key == "passwordStyleText") {
            textField->setPasswordStyleText(value);
        }
    }
    // Writes the gathered position, size, colour, opacity and anchor, so it must follow the whole
    // loop.
    endSetBasicProperties(widget);
}

} // namespace lystudio
