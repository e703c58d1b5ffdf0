/*
 * Applies a bitmap font and its string to a text widget from either form of a GUI file. The JSON
 * path runs the base reader's pass first, then its own keys, then the colours. The binary path
 * walks the child nodes once, between the begin and end calls that load and flush the pending
 * values held in this reader.
 */
#include "editor-support/WidgetReader/TextBMFontReader.h"

#include "base/Director.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/GUIReader.h"
#include "ui/UITextBMFont.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

ObjectFactory::TInfo TextBMFontReader::__Type("TextBMFontReader", &TextBMFontReader::createInstance);

TextBMFontReader::TextBMFontReader() = default;

TextBMFontReader::~TextBMFontReader() = default;

TextBMFontReader* TextBMFontReader::getInstance()
{
    // Lives for the whole run, as the object factory hands it out.
    static TextBMFontReader* instance = new TextBMFontReader();
    return instance;
}

Ref* TextBMFontReader::createInstance()
{
    // Each request yields the same reader, so its pending binary values are shared by whoever
    // obtains it.
    return getInstance();
}

void TextBMFontReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* labelBMFont = static_cast<ui::TextBMFont*>(widget);
    const rapidjson::Value& fileName = helper->getSubDictionary_json(options, "fileNameData");
    // Type 0 is a local file, whose path is taken relative to the GUI file's directory; another
    // type leaves the widget's font as it is.
    if (helper->getIntValue_json(fileName, P_ResourceType) == 0) {
        labelBMFont->setFntFile(GUIReader::getInstance()->getFilePath()
                                + helper->getStringValue_json(fileName, P_Path, ""));
    }
    labelBMFont->setString(helper->getStringValue_json(options, "text", "Text Label"));
    setColorPropsFromJsonDictionary(widget, options);
}

void TextBMFontReader::setPropsFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    auto* labelBMFont = static_cast<ui::TextBMFont*>(widget);
    beginSetBasicProperties(widget);
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        // The general keys are tried first and the colour keys next. A match ends the work for
        // this child, so a key handled there never reaches the tests below.
        if (setBasicPropFromBinary(widget, cocoLoader, &children[i], key, value)
            || setColorPropFromBinary(widget, key, value)) {
            continue;
        }
        if (key == "fileNameData") {
            Widget::TextureResType type;
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            if (type == Widget::TextureResType::LOCAL) {
                labelBMFont->setFntFile(path);
            }
        } else if (key == "text") {
            labelBMFont->setString(value);
        }
    }
    endSetBasicProperties(widget);
}

} // namespace lystudio
