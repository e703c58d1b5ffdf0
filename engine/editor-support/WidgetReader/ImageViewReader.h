// An image view's texture and nine-slicing, over the general properties.
// A singleton registered in the object factory as "ImageViewReader".
#pragma once

#include "editor-support/WidgetReader/WidgetReader.h"

namespace lystudio {

class ImageViewReader : public WidgetReader
{
public:
    ImageViewReader();
    ~ImageViewReader() override;

    static ImageViewReader* getInstance();
    static Ref* createInstance();

    void setPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) override;

    static lyra::ObjectFactory::TInfo __Type;
};

} // namespace lystudio
