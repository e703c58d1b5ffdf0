// A text atlas's character map, item size and start character (local files only).
// A singleton registered in the object factory as "TextAtlasReader".
#pragma once

#include "editor-support/WidgetReader/WidgetReader.h"

namespace lystudio {

class TextAtlasReader : public WidgetReader
{
public:
    TextAtlasReader();
    ~TextAtlasReader() override;

    static TextAtlasReader* getInstance();
    static Ref* createInstance();

    void setPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) override;

    static lyra::ObjectFactory::TInfo __Type;
};

} // namespace lystudio
