/*
 * Loads the five textures of a ui::CheckBox from a JSON dictionary or a CocoLoader node tree, on
 * top of the general and colour properties handled by WidgetReader. Both paths turn a texture
 * entry into a path and a resource type through readTextureReference, then pass the pair to the
 * matching loader. JSON entries are fetched in a fixed order, binary ones in the order the
 * children are stored. One shared reader serves every request made through getInstance or the
 * factory creator.
 */
#include "editor-support/WidgetReader/CheckBoxReader.h"

#include "base/Director.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/GUIReader.h"
#include "ui/UICheckBox.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

ObjectFactory::TInfo CheckBoxReader::__Type("CheckBoxReader", &CheckBoxReader::createInstance);

CheckBoxReader::CheckBoxReader() = default;

CheckBoxReader::~CheckBoxReader() = default;

// Built on the first call, so it doesn't depend on the order in which static objects are
// initialised; later calls return the same pointer.
CheckBoxReader* CheckBoxReader::getInstance()
{
    // Lives for the whole run, as the object factory hands it out.
    static CheckBoxReader* instance = new CheckBoxReader();
    return instance;
}

Ref* CheckBoxReader::createInstance()
{
    return getInstance();
}

void CheckBoxReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    // Nothing checks the widget's real type here; anything other than a ui::CheckBox makes the
    // calls below undefined.
    auto* checkBox = static_cast<ui::CheckBox*>(widget);
    // Starts uninitialised and is an output of readTextureReference, so each read must come before
    // the load that uses it.
    Widget::TextureResType type;
    std::string path = readTextureReference(options, "backGroundBoxData", type);
    checkBox->loadTextureBackGround(path, type);
    path = readTextureReference(options, "backGroundBoxSelectedData", type);
    checkBox->loadTextureBackGroundSelected(path, type);
    path = readTextureReference(options, "frontCrossData", type);
    checkBox->loadTextureFrontCross(path, type);
    path = readTextureReference(options, "backGroundBoxDisabledData", type);
    checkBox->loadTextureBackGroundDisabled(path, type);
    path = readTextureReference(options, "frontCrossDisabledData", type);
    checkBox->loadTextureFrontCrossDisabled(path, type);
    setColorPropsFromJsonDictionary(widget, options);
}

void CheckBoxReader::setPropsFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    auto* checkBox = static_cast<ui::CheckBox*>(widget);
    beginSetBasicProperties(widget);
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        // Keys claimed by the general or colour handler skip the texture chain. A key that nobody
        // recognises matches no branch and is ignored.
        if (setBasicPropFromBinary(widget, cocoLoader, &children[i], key, value)
            || setColorPropFromBinary(widget, key, value)) {
            continue;
        }
        Widget::TextureResType type;
        if (key == "backGroundBoxData") {
            // A texture entry is read from the child node itself, not from value, because a path
            // and a type are both needed.
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            checkBox->loadTextureBackGround(path, type);
        } else if (key == "backGroundBoxSelectedData") {
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            checkBox->loadTextureBackGroundSelected(path, type);
        } else if (key == "frontCrossData") {
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            checkBox->loadTextureFrontCross(path, type);
        } else if (key == "backGroundBoxDisabledData") {
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            checkBox->loadTextureBackGroundDisabled(path, type);
        } else if (key == "frontCrossDisabledData") {
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            checkBox->loadTextureFrontCrossDisabled(path, type);
        }
    }
    endSetBasicProperties(widget);
}

} // namespace lystudio
