/*
 * Fills a ui::ImageView with its texture and nine-slice settings from a JSON dictionary or a
 * CocoLoader node tree, after WidgetReader has applied the general properties. The JSON path
 * decides on nine-slicing first and reads sizes and insets only when it is on. The binary path
 * can't look ahead, so it sets the size one dimension at a time and holds the insets back until
 * all children are seen. The factory creator and getInstance yield the same reader.
 */
#include "editor-support/WidgetReader/ImageViewReader.h"

#include "base/Director.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/GUIReader.h"
#include "ui/UIImageView.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

ObjectFactory::TInfo ImageViewReader::__Type("ImageViewReader", &ImageViewReader::createInstance);

ImageViewReader::ImageViewReader() = default;

ImageViewReader::~ImageViewReader() = default;

ImageViewReader* ImageViewReader::getInstance()
{
    // Lives for the whole run, as the object factory hands it out.
    static ImageViewReader* instance = new ImageViewReader();
    return instance;
}

Ref* ImageViewReader::createInstance()
{
    return getInstance();
}

void ImageViewReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* imageView = static_cast<ui::ImageView*>(widget);
    Widget::TextureResType type;
    const std::string path = readTextureReference(options, "fileNameData", type);
    imageView->loadTexture(path, type);
    bool scale9Enable = false;
    // Without the key the widget's own nine-slice state is left alone and the block below is
    // skipped; an explicit false is still passed on to the widget.
    if (!helper->getSubDictionary_json(options, "scale9Enable").IsNull()) {
        scale9Enable = helper->getBooleanValue_json(options, "scale9Enable");
        imageView->setScale9Enabled(scale9Enable);
    }
    if (scale9Enable) {
        // Missing keys give an 80 by 80 size and insets of (0, 0, 1, 1), assuming the first two
        // lookups fall back to zero.
        imageView->setContentSize(Size(helper->getFloatValue_json(options, "scale9Width", 80.0f),
                                       helper->getFloatValue_json(options, "scale9Height", 80.0f)));
        imageView->setCapInsets(Rect(helper->getFloatValue_json(options, "capInsetsX"),
                                     helper->getFloatValue_json(options, "capInsetsY"),
                                     helper->getFloatValue_json(options, "capInsetsWidth", 1.0f),
                                     helper->getFloatValue_json(options, "capInsetsHeight", 1.0f)));
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void ImageViewReader::setPropsFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    WidgetReader::setPropsFromBinary(widget, cocoLoader, pCocoNode);
    auto* imageView = static_cast<ui::ImageView*>(widget);
    beginSetBasicProperties(widget);
    // Gathers the four inset values, which arrive as separate children in whatever order they were
    // stored.
    Rect capInsets(0.0f, 0.0f, 0.0f, 0.0f);
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        if (setBasicPropFromBinary(widget, cocoLoader, &children[i], key, value)
            || setColorPropFromBinary(widget, key, value)) {
            continue;
        }
        if (key == "scale9Enable") {
            imageView->setScale9Enabled(valueToBool(value));
        } else if (key == "fileNameData") {
            Widget::TextureResType type;
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            imageView->loadTexture(path, type);
        } else if (key == "scale9Width") {
            // Keeps the current height, as the height branch keeps the current width, so the two
            // may come in either order: from 10 by 10, a width of 80 gives 80 by 10, then a height
            // of 40 gives 80 by 40.
            imageView->setContentSize(Size(valueToFloat(value), imageView->getContentSize().height));
        } else if (key == "scale9Height") {
            imageView->setContentSize(Size(imageView->getContentSize().width, valueToFloat(value)));
        } else if (key == "capInsetsX") {
            capInsets.origin.x = valueToFloat(value);
        } else if (key == "capInsetsY") {
            capInsets.origin.y = valueToFloat(value);
        } else if (key == "capInsetsWidth") {
            capInsets.size.width = valueToFloat(value);
        } else if (key == "capInsetsHeight") {
            capInsets.size.height = valueToFloat(value);
        }
    }
    // Asks the widget rather than a local flag, and only after the loop, since scale9Enable may be
    // stored behind the insets.
    if (imageView->isScale9Enabled()) {
        imageView->setCapInsets(capInsets);
    }
    endSetBasicProperties(widget);
}

} // namespace lystudio
