// A page view reads as a panel: its pages are its children, added by the GUI reader.
// A singleton registered in the object factory as "PageViewReader".
#pragma once

#include "editor-support/WidgetReader/LayoutReader.h"

namespace lystudio {

class PageViewReader : public LayoutReader
{
public:
    PageViewReader();
    ~PageViewReader() override;

    static PageViewReader* getInstance();
    static Ref* createInstance();

    void setPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) override;

    static lyra::ObjectFactory::TInfo __Type;
};

} // namespace lystudio
