// A slider's bar, ball and progress textures, length and percent.
// A singleton registered in the object factory as "SliderReader".
#pragma once

#include "editor-support/WidgetReader/WidgetReader.h"

namespace lystudio {

class SliderReader : public WidgetReader
{
public:
    SliderReader();
    ~SliderReader() override;

    static SliderReader* getInstance();
    static Ref* createInstance();

    void setPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) override;

    static lyra::ObjectFactory::TInfo __Type;
};

} // namespace lystudio
