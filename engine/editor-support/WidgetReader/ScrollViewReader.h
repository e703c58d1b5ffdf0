// A scroll view's inner container size, scrolling direction and bounce, on top of its panel
// properties. A singleton registered in the object factory as "ScrollViewReader".
#pragma once

#include "editor-support/WidgetReader/LayoutReader.h"

namespace lystudio {

class ScrollViewReader : public LayoutReader
{
public:
    ScrollViewReader();
    ~ScrollViewReader() override;

    static ScrollViewReader* getInstance();
    static Ref* createInstance();

    void setPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) override;

    static lyra::ObjectFactory::TInfo __Type;
};

} // namespace lystudio
