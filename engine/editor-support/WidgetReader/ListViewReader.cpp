/*
 * Adds the list settings on top of ScrollViewReader, which itself builds on LayoutReader, so one
 * call passes through the whole chain before the list's own keys are read. The base call has to
 * come first: both levels handle the direction key, and the list's value must be the last one set.
 */
#include "editor-support/WidgetReader/ListViewReader.h"

#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "ui/UIListView.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

ObjectFactory::TInfo ListViewReader::__Type("ListViewReader", &ListViewReader::createInstance);

ListViewReader::ListViewReader() = default;

ListViewReader::~ListViewReader() = default;

ListViewReader* ListViewReader::getInstance()
{
    // Lives for the whole run, as the object factory hands it out.
    static ListViewReader* instance = new ListViewReader();
    return instance;
}

Ref* ListViewReader::createInstance()
{
    return getInstance();
}

void ListViewReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    ScrollViewReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* listView = static_cast<ui::ListView*>(widget);
    // With no direction key, ScrollViewReader has just set its default of 1 and this sets 2, so
    // the list ends up with its own default.
    const int direction = helper->getIntValue_json(options, "direction", 2);
    listView->setDirection(static_cast<ui::ScrollView::Direction>(direction));
    listView->setGravity(static_cast<ui::ListView::Gravity>(helper->getIntValue_json(options, "gravity", 3)));
    listView->setItemsMargin(helper->getFloatValue_json(options, "itemMargin"));
}

void ListViewReader::setPropsFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    ScrollViewReader::setPropsFromBinary(widget, cocoLoader, pCocoNode);
    auto* listView = static_cast<ui::ListView*>(widget);
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    // Another walk over children that the base readers have already been through, passing over all
    // but three keys. There are no defaults here: a missing key leaves the list view as the base
    // readers left it.
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        if (key == "direction") {
            listView->setDirection(static_cast<ui::ScrollView::Direction>(valueToInt(value)));
        } else if (key == "gravity") {
            listView->setGravity(static_cast<ui::ListView::Gravity>(valueToInt(value)));
        } else if (key == "itemMargin") {
            listView->setItemsMargin(valueToFloat(value));
        }
    }
}

} // namespace lystudio
