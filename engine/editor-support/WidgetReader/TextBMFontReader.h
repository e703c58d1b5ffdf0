// A bitmap-font text's font file (local files only) and string.
// A singleton registered in the object factory as "TextBMFontReader".
#pragma once

#include "editor-support/WidgetReader/WidgetReader.h"

namespace lystudio {

class TextBMFontReader : public WidgetReader
{
public:
    TextBMFontReader();
    ~TextBMFontReader() override;

    static TextBMFontReader* getInstance();
    static Ref* createInstance();

    void setPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) override;

    static lyra::ObjectFactory::TInfo __Type;
};

} // namespace lystudio
