/*
 * Fills a text widget with its string, font, area and alignment from either form of a GUI file.
 * Both paths send the font name through one helper that prefers a font file in the layout's
 * directory. The JSON path sets general properties, text settings and colours in that order, while
 * the binary path handles everything in one walk over the children and flushes the reader's
 * pending values after it.
 */
#include "editor-support/WidgetReader/TextReader.h"

#include "base/Director.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/GUIReader.h"
#include "platform/FileUtils.h"
#include "ui/UIText.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

ObjectFactory::TInfo TextReader::__Type("TextReader", &TextReader::createInstance);

TextReader::TextReader() = default;

TextReader::~TextReader() = default;

TextReader* TextReader::getInstance()
{
    // Lives for the whole run, as the object factory hands it out.
    static TextReader* instance = new TextReader();
    return instance;
}

Ref* TextReader::createInstance()
{
    return getInstance();
}

namespace {

// A TrueType font shipped beside the layout wins over a system font of the same name.
std::string fontFileOrName(const std::string& fontName)
{
    const std::string fontFilePath = GUIReader::getInstance()->getFilePath() + fontName;
    // An empty name is ruled out because the joined path would then be the directory itself. With
    // the directory "ui/" and the name "a.ttf", "ui/a.ttf" is returned if that file exists,
    // otherwise "a.ttf".
    if (!fontName.empty() && FileUtils::getInstance()->isFileExist(fontFilePath)) {
        return fontFilePath;
    }
    return fontName;
}

} // namespace

void TextReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* label = static_cast<ui::Text*>(widget);
    label->setTouchScaleChangeEnabled(helper->getBooleanValue_json(options, "touchScaleEnable"));
    label->setString(helper->getStringValue_json(options, "text", "Text Label"));
    label->setFontSize(helper->getIntValue_json(options, "fontSize", 20));
    label->setFontName(fontFileOrName(helper->getStringValue_json(options, "fontName", "微软雅黑")));
    const bool hasWidth = !helper->getSubDictionary_json(options, "areaWidth").IsNull();
    const bool hasHeight = !helper->getSubDictionary_json(options, "areaHeight").IsNull();
    // Both sides are needed here; with one missing the widget keeps its present text area.
    if (hasWidth && hasHeight) {
        label->setTextAreaSize(Size(helper->getFloatValue_json(options, "areaWidth"),
                                    helper->getFloatValue_json(options, "areaHeight")));
    }
    if (!helper->getSubDictionary_json(options, "hAlignment").IsNull()) {
        // The number is cast as it stands, so the values in the file must match the enumerators of
        // TextHAlignment. A null entry leaves the alignment unchanged.
        label->setTextHorizontalAlignment(static_cast<TextHAlignment>(helper->getIntValue_json(options, "hAlignment")));
    }
    if (!helper->getSubDictionary_json(options, "vAlignment").IsNull()) {
        label->setTextVerticalAlignment(static_cast<TextVAlignment>(helper->getIntValue_json(options, "vAlignment")));
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void TextReader::setPropsFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    auto* label = static_cast<ui::Text*>(widget);
    beginSetBasicProperties(widget);
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        // The base matchers run first and store or apply the shared keys; what they refuse is
        // tested below.
        if (setBasicPropFromBinary(widget, cocoLoader, &children[i], key, value)
            || setColorPropFromBinary(widget, key, value)) {
            continue;
        }
        if (key == "touchScaleEnable") {
            label->setTouchScaleChangeEnabled(valueToBool(value));
        } else if (key == "text") {
            label->setString(value);
        } else if (key == "fontSize") {
            label->setFontSize(valueToInt(value));
        } else if (key == "fontName") {
            label->setFontName(fontFileOrName(value));
        } else if (key == "areaWidth") {
            // One side is replaced and the other read back from the widget, so the two children
            // may come in either order. Unlike the JSON path, a lone side takes effect.
            label->setTextAreaSize(Size(valueToFloat(value), label->getTextAreaSize().height));
        } else if (key == "areaHeight") {
            label->setTextAreaSize(Size(label->getTextAreaSize().width, valueToFloat(value)));
        } else if (key == "hAlignment") {
            label->setTextHorizontalAlignment(static_cast<TextHAlignment>(valueToInt(value)));
        } else if (key == "vAlignment") {
            label->setTextVerticalAlignment(static_cast<TextVAlignment>(valueToInt(value)));
        }
    }
    // The shared values gathered in the loop reach the widget only here.
    endSetBasicProperties(widget);
}

} // namespace lystudio
