// A check box's five textures, over the general properties.
// A singleton registered in the object factory as "CheckBoxReader".
#pragma once

#include "editor-support/WidgetReader/WidgetReader.h"

namespace lystudio {

class CheckBoxReader : public WidgetReader
{
public:
    CheckBoxReader();
    ~CheckBoxReader() override;

    static CheckBoxReader* getInstance();
    static Ref* createInstance();

    void setPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) override;

    static lyra::ObjectFactory::TInfo __Type;
};

} // namespace lystudio
