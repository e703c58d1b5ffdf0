// A panel's background (colour, gradient or image, optionally nine-sliced), clipping and layout type.
// A singleton registered in the object factory as "LayoutReader".
#pragma once

#include "editor-support/WidgetReader/WidgetReader.h"

namespace lystudio {

class LayoutReader : public WidgetReader
{
public:
    LayoutReader();
    ~LayoutReader() override;

    static LayoutReader* getInstance();
    static Ref* createInstance();

    void setPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) override;

    static lyra::ObjectFactory::TInfo __Type;
};

} // namespace lystudio
