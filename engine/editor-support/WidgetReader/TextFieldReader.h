// A text field's place holder, text, font, touch size and length and password settings.
// A singleton registered in the object factory as "TextFieldReader".
#pragma once

#include "editor-support/WidgetReader/WidgetReader.h"

namespace lystudio {

class TextFieldReader : public WidgetReader
{
public:
    TextFieldReader();
    ~TextFieldReader() override;

    static TextFieldReader* getInstance();
    static Ref* createInstance();

    void setPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) override;

    static lyra::ObjectFactory::TInfo __Type;
};

} // namespace lystudio
