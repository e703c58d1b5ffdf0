// What a widget reader offers the GUI reader: apply a widget's options, in the JSON form or
// from the binary container.
#pragma once

#include "editor-support/StudioJson.h"

namespace lyra::ui {
class Widget;
}

namespace lystudio {

class CocoLoader;
struct stExpCocoNode;

class WidgetReaderProtocol
{
public:
    virtual ~WidgetReaderProtocol() = default;
    virtual void setPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options) {}
    virtual void setPropsFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) {}
};

} // namespace lystudio
