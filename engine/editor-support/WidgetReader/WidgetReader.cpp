/*
 * Turns the general options of a widget into calls on it, for both file forms. The JSON path looks
 * keys up by name and writes straight to the widget. The binary path goes through the children in
 * file order: beginSetBasicProperties seeds the pending fields, the two key matchers either apply
 * a value at once or store it, and endSetBasicProperties writes the stored ones. Because those
 * fields belong to the reader, one binary pass must end before another starts through the same
 * reader. The texture helpers turn a stored reference into a path and resource type.
 */
#include "editor-support/WidgetReader/WidgetReader.h"

#include <cstdlib>

#include "base/Director.h"
#include "base/Macros.h"
#include "base/StringUtils.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/GUIReader.h"
#include "ui/UILayoutParameter.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

namespace {
// Holds the plain base reader only. Derived readers keep their own instances, and so their own
// pending fields.
WidgetReader* s_sharedWidgetReader = nullptr;
}

// Registration passes the address of createInstance, not a reader.
ObjectFactory::TInfo WidgetReader::__Type("WidgetReader", &WidgetReader::createInstance);

// The zeros matter for the first binary pass: sizes and percents are not refreshed by the begin
// call, so a first widget without them is given 0.
WidgetReader::WidgetReader()
    : _sizePercentX(0.0f), _sizePercentY(0.0f), _positionPercentX(0.0f), _positionPercentY(0.0f), _width(0.0f),
      _height(0.0f), _color(Color3B(255, 255, 255)), _opacity(255), _position(Vec2(0.0f, 0.0f)),
      _isAdaptScreen(false), _originalAnchorPoint(Vec2(0.0f, 0.0f))
{
    // Text that does not start with a number gives 0, and trailing text is dropped, so "12px"
    // gives 12.
    valueToInt = [](const std::string& str) { return atoi(str.c_str()); };
    // Only the number 1 is true: "1" gives true, while "2" and "true" give false. The lambda
    // captures this and so relies on the reader staying alive at its address.
    valueToBool = [this](const std::string& str) { return valueToInt(str) == 1; };
    valueToFloat = [](const std::string& str) { return static_cast<float>(utils::atof(str.c_str())); };
}

WidgetReader::~WidgetReader() = default;

WidgetReader* WidgetReader::getInstance()
{
    if (!s_sharedWidgetReader) {
        s_sharedWidgetReader = new WidgetReader();
    }
    return s_sharedWidgetReader;
}

Ref* WidgetReader::createInstance()
{
    // Hands out the shared reader in spite of the method's name, so callers must not treat the
    // result as their own copy.
    return getInstance();
}

// Writes to the widget directly and leaves the pending fields untouched, so nothing carries over
// between widgets in this form. Colour, opacity, anchor and flips are not set here; derived
// readers add them by calling setColorPropsFromJsonDictionary after their own keys.
void WidgetReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    // A missing or null entry keeps the widget's own setting instead of forcing it to false.
    if (helper->checkObjectExist_json(options, P_IgnoreSize)
        && !helper->getSubDictionary_json(options, P_IgnoreSize).IsNull()) {
        widget->ignoreContentAdaptWithSize(helper->getBooleanValue_json(options, P_IgnoreSize));
    }
    widget->setSizeType(static_cast<Widget::SizeType>(helper->getIntValue_json(options, P_SizeType)));
    widget->setPositionType(static_cast<Widget::PositionType>(helper->getIntValue_json(options, P_PositionType)));
    widget->setSizePercent(Vec2(helper->getFloatValue_json(options, P_SizePercentX),
                                helper->getFloatValue_json(options, P_SizePercentY)));
    widget->setPositionPercent(Vec2(helper->getFloatValue_json(options, P_PositionPercentX),
                                    helper->getFloatValue_json(options, P_PositionPercentY)));
    // With adaptScreen on, the window size replaces the stored width and height altogether.
    if (helper->getBooleanValue_json(options, P_AdaptScreen)) {
        widget->setContentSize(Director::getInstance()->getWinSize());
    } else {
        widget->setContentSize(
            Size(helper->getFloatValue_json(options, P_Width), helper->getFloatValue_json(options, P_Height)));
    }
    widget->setTag(helper->getIntValue_json(options, P_Tag));
    widget->setActionTag(helper->getIntValue_json(options, P_ActionTag));
    widget->setTouchEnabled(helper->getBooleanValue_json(options, P_TouchAble));
    widget->setName(helper->getStringValue_json(options, P_Name, "default"));
    widget->setPosition(Vec2(helper->getFloatValue_json(options, P_X), helper->getFloatValue_json(options, P_Y)));
    widget->setScaleX(helper->getFloatValue_json(options, P_ScaleX, 1.0f));
    widget->setScaleY(helper->getFloatValue_json(options, P_ScaleY, 1.0f));
    widget->setRotation(helper->getFloatValue_json(options, P_Rotation, 0.0f));
    if (helper->checkObjectExist_json(options, P_Visbile)
        && !helper->getSubDictionary_json(options, P_Visbile).IsNull()) {
        widget->setVisible(helper->getBooleanValue_json(options, P_Visbile));
    }
    widget->setLocalZOrder(helper->getIntValue_json(options, P_ZOrder));
    setLayoutParameterFromJson(widget, options);
}

// Type 1 builds a linear parameter and type 2 a relative one. Without a layout dictionary, or with
// another type, the widget keeps the layout parameter it has.
void WidgetReader::setLayoutParameterFromJson(Widget* widget, const rapidjson::Value& options)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    const rapidjson::Value& layoutParameterDic = helper->getSubDictionary_json(options, P_LayoutParameter);
    if (!helper->checkObjectExist_json(layoutParameterDic)) {
        return;
    }
    const int paramType = helper->getIntValue_json(layoutParameterDic, P_Type);
    ui::LayoutParameter* parameter = nullptr;
    if (paramType == 1) {
        auto* linear = ui::LinearLayoutParameter::create();
        linear->setGravity(static_cast<ui::LinearLayoutParameter::LinearGravity>(
            helper->getIntValue_json(layoutParameterDic, P_Gravity)));
        parameter = linear;
    } else if (paramType == 2) {
        auto* relative = ui::RelativeLayoutParameter::create();
        relative->setRelativeName(helper->getStringValue_json(layoutParameterDic, P_RelativeName, ""));
        relative->setRelativeToWidgetName(helper->getStringValue_json(layoutParameterDic, P_RelativeToName, ""));
        relative->setAlign(static_cast<ui::RelativeLayoutParameter::RelativeAlign>(
            helper->getIntValue_json(layoutParameterDic, P_Align)));
        parameter = relative;
    }
    if (parameter == nullptr) {
        return;
    }
    // The margin belongs to both kinds, so it is set once through the base pointer. The order is
    // left, top, right, down.
    parameter->setMargin(ui::Margin(helper->getFloatValue_json(layoutParameterDic, P_MarginLeft),
                                    helper->getFloatValue_json(layoutParameterDic, P_MarginTop),
                                    helper->getFloatValue_json(layoutParameterDic, P_MarginRight),
                                    helper->getFloatValue_json(layoutParameterDic, P_MarginDown)));
    widget->setLayoutParameter(parameter);
}

// Missing channels count as 255, so options without a colour make the widget white, while a
// missing opacity leaves it unchanged. The casts keep the low eight bits: 300 would become 44, so
// values belong in 0 to 255.
void WidgetReader::setColorPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    if (helper->checkObjectExist_json(options, P_Opacity)
        && !helper->getSubDictionary_json(options, P_Opacity).IsNull()) {
        widget->setOpacity(static_cast<uint8_t>(helper->getIntValue_json(options, P_Opacity)));
    }
    const int colorR = helper->getIntValue_json(options, P_ColorR, 255);
    const int colorG = helper->getIntValue_json(options, P_ColorG, 255);
    const int colorB = helper->getIntValue_json(options, P_ColorB, 255);
    widget->setColor(Color3B(static_cast<uint8_t>(colorR), static_cast<uint8_t>(colorG), static_cast<uint8_t>(colorB)));
    setAnchorPointForWidget(widget, options);
    widget->setFlippedX(helper->getBooleanValue_json(options, P_FlipX));
    widget->setFlippedY(helper->getBooleanValue_json(options, P_FlipY));
}

// Each axis is optional. With a current anchor of (0.5, 0.5) and only an x of 0 given, the result
// is (0, 0.5); with neither given, the setter is not called at all.
void WidgetReader::setAnchorPointForWidget(Widget* widget, const rapidjson::Value& options)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    const bool hasX = !helper->getSubDictionary_json(options, P_AnchorPointX).IsNull();
    const bool hasY = !helper->getSubDictionary_json(options, P_AnchorPointY).IsNull();
    if (!hasX && !hasY) {
        return;
    }
    const Vec2 current = widget->getAnchorPoint();
    const float x = hasX ? helper->getFloatValue_json(options, P_AnchorPointX, current.x) : current.x;
    const float y = hasY ? helper->getFloatValue_json(options, P_AnchorPointY, current.y) : current.y;
    widget->setAnchorPoint(Vec2(x, y));
}

// Only local files get the GUI file's directory in front: with the directory "ui/", "a.png"
// becomes "ui/a.png". A sprite-frame name is a lookup key rather than a file, so a prefix would
// break it.
std::string WidgetReader::getResourcePath(const std::string& path, Widget::TextureResType texType)
{
    switch (texType) {
    case Widget::TextureResType::LOCAL:
        return GUIReader::getInstance()->getFilePath() + path;
    case Widget::TextureResType::PLIST:
        return path;
    default:
        LYASSERT(false, "invalid TextureResType!!!");
        return "";
    }
}

std::string WidgetReader::getResourcePath(const rapidjson::Value& dict, const std::string& key,
                                          Widget::TextureResType texType)
{
    const char* imageFileName = DictionaryHelper::getInstance()->getStringValue_json(dict, key.c_str());
    // An absent name stays empty: prefixed, it would name the layout's directory.
    if (imageFileName == nullptr || imageFileName[0] == '\0') {
        return "";
    }
    return getResourcePath(std::string(imageFileName), texType);
}

std::string WidgetReader::getResourcePath(CocoLoader* cocoLoader, stExpCocoNode* pCocoNode,
                                          Widget::TextureResType texType)
{
    std::string path;
    // A reference without children leaves the path empty, which the length test below turns into
    // an empty result.
    if (pCocoNode->GetChildNum() > 0) {
        path = pCocoNode->GetChildArray(cocoLoader)[0].GetValue(cocoLoader);
    }
    // The test comes before the prefix is added, so it measures the stored text alone: "ab" is
    // dropped and "a.b" is kept.
    if (path.size() < 3) {
        return "";
    }
    return getResourcePath(path, texType);
}

std::string WidgetReader::readTextureReference(CocoLoader* cocoLoader, stExpCocoNode* pCocoNode,
                                               Widget::TextureResType& texType)
{
    int type = 0;
    // The type is found by position, not by name: it is the third child, at index 2. Reading it
    // needs at least three children; with fewer, type stays 0.
    if (pCocoNode->GetChildNum() >= 3) {
        type = valueToInt(pCocoNode->GetChildArray(cocoLoader)[2].GetValue(cocoLoader));
    }
    // Set before the path is resolved, since the type decides whether the directory is added. The
    // caller gets it even when the path comes back empty.
    texType = static_cast<Widget::TextureResType>(type);
    return getResourcePath(cocoLoader, pCocoNode, texType);
}

std::string WidgetReader::readTextureReference(const rapidjson::Value& options, const char* key,
                                               Widget::TextureResType& texType)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    const rapidjson::Value& reference = helper->getSubDictionary_json(options, key);
    // The type is read first because resolving the path on the next line depends on it.
    texType = static_cast<Widget::TextureResType>(helper->getIntValue_json(reference, P_ResourceType));
    return getResourcePath(reference, P_Path, texType);
}

// Position, opacity and anchor start from the widget's present state, so a missing key writes the
// same value back at the end. Colour starts from white instead, on the widget as well: options
// with only a colorR of 128 end as (128, 255, 255).
void WidgetReader::beginSetBasicProperties(Widget* widget)
{
    _position = widget->getPosition();
    _color = Color3B(255, 255, 255);
    widget->setColor(_color);
    _opacity = widget->getOpacity();
    _originalAnchorPoint = widget->getAnchorPoint();
}

// Flushes the pending fields in one go, after every child has been seen. Calling it without a
// begin call for the same widget would give that widget the position, colour, opacity and anchor
// of an earlier one.
void WidgetReader::endSetBasicProperties(Widget* widget)
{
    widget->setPositionPercent(Vec2(_positionPercentX, _positionPercentY));
    widget->setSizePercent(Vec2(_sizePercentX, _sizePercentY));
    if (_isAdaptScreen) {
        const Size screen = Director::getInstance()->getWinSize();
        _width = screen.width;
        _height = screen.height;
    }
    widget->setColor(_color);
    widget->setOpacity(static_cast<uint8_t>(_opacity));
    // A widget that sizes itself to its content keeps its size. The stored width and height still
    // stay in the reader for the next widget.
    if (!widget->isIgnoreContentAdaptWithSize()) {
        widget->setContentSize(Size(_width, _height));
    }
    widget->setPosition(_position);
    widget->setAnchorPoint(_originalAnchorPoint);
}

// Values with a setter of their own are applied at once. Those set in pairs, such as x with y or
// width with height, are stored until the end call, because their halves arrive as separate
// children in whatever order. A false result tells the caller to try the key against its own list.
// The value must not be null, as it is converted to std::string or indexed.
bool WidgetReader::setBasicPropFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* child,
                                          const std::string& key, const char* value)
{
    if (key == P_IgnoreSize) {
        // Applied at once, so the size test in endSetBasicProperties sees this widget's setting
        // wherever the key stands among the children.
        widget->ignoreContentAdaptWithSize(valueToBool(value));
    } else if (key == P_SizeType) {
        widget->setSizeType(static_cast<Widget::SizeType>(valueToInt(value)));
    } else if (key == P_PositionType) {
        widget->setPositionType(static_cast<Widget::PositionType>(valueToInt(value)));
    } else if (key == P_SizePercentX) {
        _sizePercentX = valueToFloat(value);
    } else if (key == P_SizePercentY) {
        _sizePercentY = valueToFloat(value);
    } else if (key == P_PositionPercentX) {
        _positionPercentX = valueToFloat(value);
    } else if (key == P_PositionPercentY) {
        _positionPercentY = valueToFloat(value);
    } else if (key == P_Width) {
        _width = valueToFloat(value);
    } else if (key == P_Height) {
        _height = valueToFloat(value);
    } else if (key == P_Tag) {
        widget->setTag(valueToInt(value));
    } else if (key == P_ActionTag) {
        widget->setActionTag(valueToInt(value));
    } else if (key == P_TouchAble) {
        widget->setTouchEnabled(valueToBool(value));
    } else if (key == P_Name) {
        // An empty name becomes "default", the same fallback the JSON path passes for a missing
        // one.
        widget->setName(value[0] == '\0' ? "default" : value);
    } else if (key == P_X) {
        _position.x = valueToFloat(value);
    } else if (key == P_Y) {
        _position.y = valueToFloat(value);
    } else if (key == P_ScaleX) {
        widget->setScaleX(valueToFloat(value));
    } else if (key == P_ScaleY) {
        widget->setScaleY(valueToFloat(value));
    } else if (key == P_Rotation) {
        widget->setRotation(valueToFloat(value));
    } else if (key == P_Visbile) {
        widget->setVisible(valueToBool(value));
    } else if (key == P_ZOrder) {
        widget->setLocalZOrder(valueToInt(value));
    } else if (key == P_LayoutParameter) {
        setLayoutParameterFromBinary(widget, cocoLoader, child);
    } else {
        return false;
    }
    return true;
}

// Colour channels, opacity and anchor are stored for the end call, while flips go straight to the
// widget. It must run between the begin and end calls, or the stored values are overwritten by the
// next begin.
bool WidgetReader::setColorPropFromBinary(Widget* widget, const std::string& key, const char* value)
{
    if (key == P_Opacity) {
        // Kept as an int here and narrowed to eight bits only when the end call writes it.
        _opacity = valueToInt(value);
    } else if (key == P_ColorR) {
        _color.r = static_cast<uint8_t>(valueToInt(value));
    } else if (key == P_ColorG) {
        _color.g = static_cast<uint8_t>(valueToInt(value));
    } else if (key == P_ColorB) {
        _color.b = static_cast<uint8_t>(valueToInt(value));
    } else if (key == P_FlipX) {
        widget->setFlippedX(valueToBool(value));
    } else if (key == P_FlipY) {
        widget->setFlippedY(valueToBool(value));
    } else if (key == P_AnchorPointX) {
        _originalAnchorPoint.x = valueToFloat(value);
    } else if (key == P_AnchorPointY) {
        _originalAnchorPoint.y = valueToFloat(value);
    } else {
        return false;
    }
    return true;
}

// The type may come after the fields that depend on it, so both kinds are filled during the walk
// and the choice is made afterwards.
void WidgetReader::setLayoutParameterFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* node)
{
    auto* linear = ui::LinearLayoutParameter::create();
    auto* relative = ui::RelativeLayoutParameter::create();
    ui::Margin margin;
    // Stays -1 when no type child is present, which matches neither kind below, so the widget's
    // layout parameter is left alone.
    int paramType = -1;
    const int count = node->GetChildNum();
    stExpCocoNode* children = node->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        if (key == P_Type) {
            paramType = valueToInt(value);
        } else if (key == P_Gravity) {
            linear->setGravity(static_cast<ui::LinearLayoutParameter::LinearGravity>(valueToInt(value)));
        } else if (key == P_RelativeName) {
            relative->setRelativeName(value);
        } else if (key == P_RelativeToName) {
            relative->setRelativeToWidgetName(value);
        } else if (key == P_Align) {
            relative->setAlign(static_cast<ui::RelativeLayoutParameter::RelativeAlign>(valueToInt(value)));
        } else if (key == P_MarginLeft) {
            margin.left = valueToFloat(value);
        } else if (key == P_MarginTop) {
            margin.top = valueToFloat(value);
        } else if (key == P_MarginRight) {
            margin.right = valueToFloat(value);
        } else if (key == P_MarginDown) {
            margin.bottom = valueToFloat(value);
        }
    }
    // The margin is complete only after the loop, and both kinds receive it because either may be
    // chosen.
    linear->setMargin(margin);
    relative->setMargin(margin);
    // With type 2, a gravity found on the way has gone into the linear parameter, which is then
    // never attached.
    if (paramType == 1) {
        widget->setLayoutParameter(linear);
    } else if (paramType == 2) {
        widget->setLayoutParameter(relative);
    }
}

// The pass for a widget with general keys only. The matcher's result is ignored, so unknown keys
// are skipped. Colour keys are not matched here either: the widget ends up white, with its opacity
// and anchor as they were. The derived text readers do not call this but run the same loop with
// further tests, so each child is visited once between a single begin and end.
void WidgetReader::setPropsFromBinary(Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    beginSetBasicProperties(widget);
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        setBasicPropFromBinary(widget, cocoLoader, &children[i], key, value);
    }
    endSetBasicProperties(widget);
}

} // namespace lystudio
