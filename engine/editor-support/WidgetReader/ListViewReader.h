// A list view's direction, item gravity and item margin, on top of its scroll view properties.
// A singleton registered in the object factory as "ListViewReader".
#pragma once

#include "editor-support/WidgetReader/ScrollViewReader.h"

namespace lystudio {

class ListViewReader : public ScrollViewReader
{
public:
    ListViewReader();
    ~ListViewReader() override;

    static ListViewReader* getInstance();
    static Ref* createInstance();

    void setPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) override;

    static lyra::ObjectFactory::TInfo __Type;
};

} // namespace lystudio
