// A loading bar's texture, nine-slicing, direction and percent.
// A singleton registered in the object factory as "LoadingBarReader".
#pragma once

#include "editor-support/WidgetReader/WidgetReader.h"

namespace lystudio {

class LoadingBarReader : public WidgetReader
{
public:
    LoadingBarReader();
    ~LoadingBarReader() override;

    static LoadingBarReader* getInstance();
    static Ref* createInstance();

    void setPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) override;

    static lyra::ObjectFactory::TInfo __Type;
};

} // namespace lystudio
