// A button's textures, nine-slicing and title, over the general properties.
// A singleton registered in the object factory as "ButtonReader".
#pragma once

#include "editor-support/WidgetReader/WidgetReader.h"

namespace lystudio {

class ButtonReader : public WidgetReader
{
public:
    ButtonReader();
    ~ButtonReader() override;

    static ButtonReader* getInstance();
    static Ref* createInstance();

    void setPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) override;

    static lyra::ObjectFactory::TInfo __Type;
};

} // namespace lystudio
