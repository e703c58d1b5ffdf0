/*
 * Fills in a panel from an editor export in either of two forms. In a JSON dictionary the keys are
 * looked up by name in a fixed order, with fallbacks for missing ones; in a binary node the
 * children are walked in stored order and matched against the known names. The binary walk
 * collects values that belong together in locals and applies them afterwards. Between
 * beginSetBasicProperties and endSetBasicProperties the reader also keeps values of the current
 * widget in inherited fields, so one widget has to be finished before the same instance starts
 * another.
 */
#include "editor-support/WidgetReader/LayoutReader.h"

#include "base/Director.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/GUIReader.h"
#include "ui/UILayout.h"
#include "ui/UIListView.h"
#include "ui/UIPageView.h"
#include "ui/UIScrollView.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

// Hands over the address of createInstance, so a request by this name leads to the one shared
// reader and not to a fresh object.
ObjectFactory::TInfo LayoutReader::__Type("LayoutReader", &LayoutReader::createInstance);

LayoutReader::LayoutReader() = default;

LayoutReader::~LayoutReader() = default;

LayoutReader* LayoutReader::getInstance()
{
    // Lives for the whole run, as the object factory hands it out.
    static LayoutReader* instance = new LayoutReader();
    return instance;
}

Ref* LayoutReader::createInstance()
{
    return getInstance();
}

namespace {

// Fallbacks are taken channel by channel: a file that has bgColorR alone keeps the green and blue
// of its widget class.
struct LayoutColours
{
    Color3B background;
    Color3B start;
    Color3B end;
};

// The editor's background colours for a container without colour keys, by its class; a list
// view is a scroll view too, so it is asked first.
LayoutColours defaultLayoutColours(Widget* widget)
{
    // The casts look at the widget's run-time class, so a scroll or list view that arrives here
    // through a derived reader still gets its own colours.
    if (dynamic_cast<ui::PageView*>(widget)) {
        return {Color3B(150, 150, 100), Color3B(255, 255, 255), Color3B(255, 150, 100)};
    }
    if (dynamic_cast<ui::ListView*>(widget)) {
        return {Color3B(150, 150, 255), Color3B(255, 255, 255), Color3B(150, 150, 255)};
    }
    if (dynamic_cast<ui::ScrollView*>(widget)) {
        return {Color3B(255, 150, 100), Color3B(255, 255, 255), Color3B(255, 150, 100)};
    }
    return {Color3B(150, 200, 255), Color3B(255, 255, 255), Color3B(150, 200, 255)};
}

// Keeps the low eight bits, so a number outside 0 to 255 wraps round instead of being clamped: 256
// gives 0, 300 gives 44 and -1 gives 255.
uint8_t colourComponent(const rapidjson::Value& options, const char* key, int def)
{
    return static_cast<uint8_t>(DictionaryHelper::getInstance()->getIntValue_json(options, key, def) & 0xFF);
}

} // namespace

void LayoutReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    // The cast is unchecked, so the caller must pass a ui::Layout or a class derived from it.
    auto* panel = static_cast<ui::Layout*>(widget);
    // An adapting panel takes the window size, and the stored width and height are then not looked
    // up here.
    if (helper->getBooleanValue_json(options, P_AdaptScreen)) {
        panel->setContentSize(Director::getInstance()->getWinSize());
    } else {
        panel->setContentSize(
            Size(helper->getFloatValue_json(options, P_Width), helper->getFloatValue_json(options, P_Height)));
    }
    panel->setClippingEnabled(helper->getBooleanValue_json(options, "clipAble"));
    const bool backGroundScale9Enable = helper->getBooleanValue_json(options, "backGroundScale9Enable");
    panel->setBackGroundImageScale9Enabled(backGroundScale9Enable);

    const LayoutColours defaults = defaultLayoutColours(widget);
    const Color3B background(colourComponent(options, "bgColorR", defaults.background.r),
                             colourComponent(options, "bgColorG", defaults.background.g),
                             colourComponent(options, "bgColorB", defaults.background.b));
    const Color3B start(colourComponent(options, "bgStartColorR", defaults.start.r),
                        colourComponent(options, "bgStartColorG", defaults.start.g),
                        colourComponent(options, "bgStartColorB", defaults.start.b));
    const Color3B end(colourComponent(options, "bgEndColorR", defaults.end.r),
                      colourComponent(options, "bgEndColorG", defaults.end.g),
                      colourComponent(options, "bgEndColorB", defaults.end.b));
    const float vectorX = helper->getFloatValue_json(options, "vectorX");
    const float vectorY = helper->getFloatValue_json(options, "vectorY", -0.5f);
    const int opacity = helper->getIntValue_json(options, "bgColorOpacity", 100);
    const int colorType = helper->getIntValue_json(options, "colorType", 1);
    panel->setBackGroundColorVector(Vec2(vectorX, vectorY));
    panel->setBackGroundColorType(static_cast<ui::Layout::BackGroundColorType>(colorType));
    // The gradient pair and the plain colour go through two overloads, and both are set whatever
    // colorType says.
    panel->setBackGroundColor(start, end);
    panel->setBackGroundColor(background);
    panel->setBackGroundColorOpacity(static_cast<uint8_t>(opacity));

    Widget::TextureResType type;
    const std::string path = readTextureReference(options, "backGroundImageData", type);
    panel->setBackGroundImage(path, type);
    // The insets are looked up for a nine-sliced background only; without size keys the inset
    // rectangle is one by one.
    if (backGroundScale9Enable) {
        panel->setBackGroundImageCapInsets(Rect(helper->getFloatValue_json(options, "capInsetsX"),
                                                helper->getFloatValue_json(options, "capInsetsY"),
                                                helper->getFloatValue_json(options, "capInsetsWidth", 1.0f),
                                                helper->getFloatValue_json(options, "capInsetsHeight", 1.0f)));
    }
    panel->setLayoutType(static_cast<ui::Layout::Type>(helper->getIntValue_json(options, "layoutType")));
    panel->setBackGroundImageColor(Color3B(colourComponent(options, P_ColorR, 255),
                                           colourComponent(options, P_ColorG, 255),
                                           colourComponent(options, P_ColorB, 255)));
    panel->setBackGroundImageOpacity(static_cast<uint8_t>(helper->getIntValue_json(options, P_Opacity, 255)));
    setColorPropsFromJsonDictionary(widget, options);
}

// Flags, colour type and image are applied as soon as their key turns up, while colours, gradient
// vector, insets and layout type wait until the walk is over. A missing key leaves the starting
// value in place, which for the colours is 0 in every channel, not the defaults by class that the
// JSON path uses.
void LayoutReader::setPropsFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    WidgetReader::setPropsFromBinary(widget, cocoLoader, pCocoNode);
    auto* panel = static_cast<ui::Layout*>(widget);
    beginSetBasicProperties(widget);
    int cr = 0, cg = 0, cb = 0;
    int scr = 0, scg = 0, scb = 0;
    int ecr = 0, ecg = 0, ecb = 0;
    Vec2 vector(0.0f, 0.0f);
    Rect capInsets(0.0f, 0.0f, 0.0f, 0.0f);
    int layoutType = 0;
    // Starts from the panel's own value, so a node without bgColorOpacity writes back what was
    // there.
    int bgColorOpacity = panel->getBackGroundColorOpacity();
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        // The shared handlers see a key first, and the second is asked only if the first refuses
        // it. The chain below gets what both have refused.
        if (setBasicPropFromBinary(widget, cocoLoader, &children[i], key, value)
            || setColorPropFromBinary(widget, key, value)) {
            continue;
        }
        if (key == P_AdaptScreen) {
            // Noted in an inherited field; this branch does not resize the panel itself.
            _isAdaptScreen = valueToBool(value);
        } else if (key == "clipAble") {
            panel->setClippingEnabled(valueToBool(value));
        } else if (key == "backGroundScale9Enable") {
            panel->setBackGroundImageScale9Enabled(valueToBool(value));
        } else if (key == "bgColorR") {
            cr = valueToInt(value);
        } else if (key == "bgColorG") {
            cg = valueToInt(value);
        } else if (key == "bgColorB") {
            cb = valueToInt(value);
        } else if (key == "bgStartColorR") {
            scr = valueToInt(value);
        } else if (key == "bgStartColorG") {
            scg = valueToInt(value);
        } else if (key == "bgStartColorB") {
            scb = valueToInt(value);
        } else if (key == "bgEndColorR") {
            ecr = valueToInt(value);
        } else if (key == "bgEndColorG") {
            ecg = valueToInt(value);
        } else if (key == "bgEndColorB") {
            ecb = valueToInt(value);
        } else if (key == "vectorX") {
            vector.x = valueToFloat(value);
        } else if (key == "vectorY") {
            vector.y = valueToFloat(value);
        } else if (key == "bgColorOpacity") {
            bgColorOpacity = valueToInt(value);
        } else if (key == "colorType") {
            panel->setBackGroundColorType(static_cast<ui::Layout::BackGroundColorType>(valueToInt(value)));
        } else if (key == "backGroundImageData") {
            Widget::TextureResType type;
            const std::string path = readTextureReference(cocoLoader, &children[i], type);
            panel->setBackGroundImage(path, type);
        } else if (key == "capInsetsX") {
            capInsets.origin.x = valueToFloat(value);
        } else if (key == "capInsetsY") {
            capInsets.origin.y = valueToFloat(value);
        } else if (key == "capInsetsWidth") {
            capInsets.size.width = valueToFloat(value);
        } else if (key == "capInsetsHeight") {
            capInsets.size.height = valueToFloat(value);
        } else if (key == "layoutType") {
            layoutType = valueToInt(value);
        }
    }
    auto byte = [](int v) { return static_cast<uint8_t>(v & 0xFF); };
    // A colour is spread over three keys that may be stored in any order, so it is complete only
    // now. The mask wraps as in colourComponent.
    panel->setBackGroundColor(Color3B(byte(scr), byte(scg), byte(scb)), Color3B(byte(ecr), byte(ecg), byte(ecb)));
    panel->setBackGroundColor(Color3B(byte(cr), byte(cg), byte(cb)));
    panel->setBackGroundColorVector(vector);
    panel->setBackGroundColorOpacity(byte(bgColorOpacity));
    // _color and _opacity are inherited fields, read after the loop so that the whole node has
    // been seen first.
    panel->setBackGroundImageColor(_color);
    panel->setBackGroundImageOpacity(byte(_opacity));
    // The panel is asked here, not inside the loop, since backGroundScale9Enable may be stored
    // after the insets.
    if (panel->isBackGroundImageScale9Enabled()) {
        panel->setBackGroundImageCapInsets(capInsets);
    }
    panel->setLayoutType(static_cast<ui::Layout::Type>(layoutType));
    endSetBasicProperties(widget);
}

} // namespace lystudio
