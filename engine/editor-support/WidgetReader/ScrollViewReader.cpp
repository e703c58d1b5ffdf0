/*
 * Adds scrolling to what LayoutReader sets up. In both formats the panel properties, including the
 * background, are applied first and the scroll view's own keys follow. ListViewReader in turn
 * calls these methods as its first step, so a change here reaches list views too.
 */
#include "editor-support/WidgetReader/ScrollViewReader.h"

#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "ui/UIScrollView.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

ObjectFactory::TInfo ScrollViewReader::__Type("ScrollViewReader", &ScrollViewReader::createInstance);

ScrollViewReader::ScrollViewReader() = default;

ScrollViewReader::~ScrollViewReader() = default;

ScrollViewReader* ScrollViewReader::getInstance()
{
    // Lives for the whole run, as the object factory hands it out.
    static ScrollViewReader* instance = new ScrollViewReader();
    return instance;
}

Ref* ScrollViewReader::createInstance()
{
    return getInstance();
}

void ScrollViewReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    LayoutReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* scrollView = static_cast<ui::ScrollView*>(widget);
    scrollView->setInnerContainerSize(Size(helper->getFloatValue_json(options, "innerWidth", 200.0f),
                                           helper->getFloatValue_json(options, "innerHeight", 200.0f)));
    const int direction = helper->getIntValue_json(options, "direction", 1);
    scrollView->setDirection(static_cast<ui::ScrollView::Direction>(direction));
    scrollView->setBounceEnabled(helper->getBooleanValue_json(options, "bounceEnable"));
    setColorPropsFromJsonDictionary(widget, options);
}

void ScrollViewReader::setPropsFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    // LayoutReader's version runs complete with its begin and end calls, so the basic properties
    // are finished before the walk below starts.
    LayoutReader::setPropsFromBinary(widget, cocoLoader, pCocoNode);
    auto* scrollView = static_cast<ui::ScrollView*>(widget);
    // Width and height come as separate keys and are set together after the loop. A missing one
    // counts as 0 here, where the JSON path takes 200: a node with innerWidth 480 alone gives 480
    // by 0.
    float innerWidth = 0.0f;
    float innerHeight = 0.0f;
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        if (key == "innerWidth") {
            innerWidth = valueToFloat(value);
        } else if (key == "innerHeight") {
            innerHeight = valueToFloat(value);
        } else if (key == "direction") {
            scrollView->setDirection(static_cast<ui::ScrollView::Direction>(valueToInt(value)));
        } else if (key == "bounceEnable") {
            scrollView->setBounceEnabled(valueToBool(value));
        }
    }
    scrollView->setInnerContainerSize(Size(innerWidth, innerHeight));
}

} // namespace lystudio
