/*
 * Sets up a text drawn from a character map image, from a JSON dictionary or a binary node. The
 * text, image path, glyph size and first character all go into a single setProperty call, so the
 * binary path collects them in locals and makes the call after its loop. Both paths make it for
 * resource type 0 only, while colour properties are handled for other types too.
 */
#include "editor-support/WidgetReader/TextAtlasReader.h"

#include "base/Director.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/GUIReader.h"
#include "ui/UITextAtlas.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

ObjectFactory::TInfo TextAtlasReader::__Type("TextAtlasReader", &TextAtlasReader::createInstance);

TextAtlasReader::TextAtlasReader() = default;

TextAtlasReader::~TextAtlasReader() = default;

TextAtlasReader* TextAtlasReader::getInstance()
{
    // Lives for the whole run, as the object factory hands it out.
    static TextAtlasReader* instance = new TextAtlasReader();
    return instance;
}

Ref* TextAtlasReader::createInstance()
{
    return getInstance();
}

void TextAtlasReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* labelAtlas = static_cast<ui::TextAtlas*>(widget);
    const rapidjson::Value& charMap = helper->getSubDictionary_json(options, "charMapFileData");
    // With another resource type setProperty is skipped, and the atlas keeps the text and glyphs
    // it had.
    if (helper->getIntValue_json(charMap, P_ResourceType) == 0) {
        // The stored path is relative: it is appended as it is to the GUI reader's file path, with
        // no separator put in between.
        const char* path = helper->getStringValue_json(charMap, P_Path, "");
        labelAtlas->setProperty(helper->getStringValue_json(options, "stringValue", "12345678"),
                                GUIReader::getInstance()->getFilePath() + path,
                                helper->getIntValue_json(options, "itemWidth", 24),
                                helper->getIntValue_json(options, "itemHeight", 32),
                                helper->getStringValue_json(options, "startCharMap", ""));
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void TextAtlasReader::setPropsFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    auto* labelAtlas = static_cast<ui::TextAtlas*>(widget);
    beginSetBasicProperties(widget);
    std::string stringValue;
    std::string startCharMap;
    std::string charMapFile;
    // -1 fails the test for 0 after the loop, so a node without charMapFileData never reaches
    // setProperty, even if it has a text and item sizes.
    int resourceType = -1;
    // A file without item sizes gets the editor's defaults rather than a zero-wide glyph.
    float itemWidth = 24.0f;
    float itemHeight = 32.0f;
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        if (setBasicPropFromBinary(widget, cocoLoader, &children[i], key, value)
            || setColorPropFromBinary(widget, key, value)) {
            continue;
        }
        if (key == "stringValue") {
            stringValue = value;
        } else if (key == "startCharMap") {
            startCharMap = value;
        } else if (key == "charMapFileData") {
            Widget::TextureResType type;
            charMapFile = readTextureReference(cocoLoader, &children[i], type);
            resourceType = static_cast<int>(type);
        } else if (key == "itemWidth") {
            itemWidth = valueToFloat(value);
        } else if (key == "itemHeight") {
            itemHeight = valueToFloat(value);
        }
    }
    // Tested after the loop, since the text and the sizes may be stored behind the character map.
    // The sizes are held as floats and go through DictionaryHelper::toInt, as setProperty is given
    // whole numbers in the JSON path too.
    if (resourceType == 0) {
        labelAtlas->setProperty(stringValue, charMapFile, DictionaryHelper::toInt(rapidjson::Value(double(itemWidth)), 0),
                                DictionaryHelper::toInt(rapidjson::Value(double(itemHeight)), 0), startCharMap);
    }
    endSetBasicProperties(widget);
}

} // namespace lystudio
