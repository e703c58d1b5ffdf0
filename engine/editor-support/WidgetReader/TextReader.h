// A text's string, font (a TrueType file beside the layout, else a system font), area and alignment.
// A singleton registered in the object factory as "TextReader".
#pragma once

#include "editor-support/WidgetReader/WidgetReader.h"

namespace lystudio {

class TextReader : public WidgetReader
{
public:
    TextReader();
    ~TextReader() override;

    static TextReader* getInstance();
    static Ref* createInstance();

    void setPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) override;

    static lyra::ObjectFactory::TInfo __Type;
};

} // namespace lystudio
