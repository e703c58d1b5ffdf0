/*
 * Reads a page view just as LayoutReader reads a panel, by forwarding both formats unchanged. The
 * class still has its own factory entry and instance, and LayoutReader finds the page view's
 * default colours by looking at the widget, not at the reader.
 */
#include "editor-support/WidgetReader/PageViewReader.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

ObjectFactory::TInfo PageViewReader::__Type("PageViewReader", &PageViewReader::createInstance);

PageViewReader::PageViewReader() = default;

PageViewReader::~PageViewReader() = default;

PageViewReader* PageViewReader::getInstance()
{
    // Lives for the whole run, as the object factory hands it out.
    static PageViewReader* instance = new PageViewReader();
    return instance;
}

Ref* PageViewReader::createInstance()
{
    return getInstance();
}

void PageViewReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    LayoutReader::setPropsFromJsonDictionary(widget, options);
}

void PageViewReader::setPropsFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    LayoutReader::setPropsFromBinary(widget, cocoLoader, pCocoNode);
}

} // namespace lystudio
