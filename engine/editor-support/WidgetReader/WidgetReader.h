// The general properties every widget of a GUI file carries (size and position, in points or
// percent, anchor, scale, rotation, visibility, tag, name, z-order, colour, opacity, flips,
// layout parameter), read from a widget's options in the JSON or the binary form. Base of
// the widget and layout readers, which reuse its converters, its pending-value fields and
// its texture-reference resolution.
//
// Readers are singletons, registered in the object factory under their class names and
// alive for the whole run. A binary pass keeps pending values in the reader; the start of a
// pass refreshes only the position, colour, opacity and anchor, so sizes and percents a
// widget's options lack carry over from the widget read before it through the same reader
// (the files this system reads depend on that).
#pragma once

#include <functional>
#include <string>

#include "base/ObjectFactory.h"
#include "base/Ref.h"
#include "base/Types.h"
#include "editor-support/WidgetReader/WidgetReaderProtocol.h"
#include "math/Vec2.h"
#include "ui/UIWidget.h"

namespace lystudio {

using lyra::Ref;

constexpr const char* P_IgnoreSize = "ignoreSize";
constexpr const char* P_SizeType = "sizeType";
constexpr const char* P_PositionType = "positionType";
constexpr const char* P_SizePercentX = "sizePercentX";
constexpr const char* P_SizePercentY = "sizePercentY";
constexpr const char* P_PositionPercentX = "positionPercentX";
constexpr const char* P_PositionPercentY = "positionPercentY";
constexpr const char* P_AdaptScreen = "adaptScreen";
constexpr const char* P_Width = "width";
constexpr const char* P_Height = "height";
constexpr const char* P_Tag = "tag";
constexpr const char* P_ActionTag = "actiontag";
constexpr const char* P_TouchAble = "touchAble";
constexpr const char* P_Name = "name";
constexpr const char* P_X = "x";
constexpr const char* P_Y = "y";
constexpr const char* P_ScaleX = "scaleX";
constexpr const char* P_ScaleY = "scaleY";
constexpr const char* P_Rotation = "rotation";
constexpr const char* P_Visbile = "visible";
constexpr const char* P_ZOrder = "ZOrder";
constexpr const char* P_LayoutParameter = "layoutParameter";
constexpr const char* P_Type = "type";
constexpr const char* P_Gravity = "gravity";
constexpr const char* P_RelativeName = "relativeName";
constexpr const char* P_RelativeToName = "relativeToName";
constexpr const char* P_Align = "align";
constexpr const char* P_MarginLeft = "marginLeft";
constexpr const char* P_MarginRight = "marginRight";
constexpr const char* P_MarginTop = "marginTop";
constexpr const char* P_MarginDown = "marginDown";
constexpr const char* P_Opacity = "opacity";
constexpr const char* P_ColorR = "colorR";
constexpr const char* P_ColorG = "colorG";
constexpr const char* P_ColorB = "colorB";
constexpr const char* P_FlipX = "flipX";
constexpr const char* P_FlipY = "flipY";
constexpr const char* P_AnchorPointX = "anchorPointX";
constexpr const char* P_AnchorPointY = "anchorPointY";
constexpr const char* P_ResourceType = "resourceType";
constexpr const char* P_Path = "path";

class WidgetReader : public Ref, public WidgetReaderProtocol
{
public:
    WidgetReader();
    ~WidgetReader() override;

    static WidgetReader* getInstance();
    static Ref* createInstance();

    virtual void setPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options) override;
    virtual void setColorPropsFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader,
                                    stExpCocoNode* pCocoNode) override;

    void setAnchorPointForWidget(lyra::ui::Widget* widget, const rapidjson::Value& options);

    void beginSetBasicProperties(lyra::ui::Widget* widget);
    void endSetBasicProperties(lyra::ui::Widget* widget);

    // A JSON texture reference's path: a sprite-frame name as is, a local file under the GUI
    // file's directory; another type gives the assertion "invalid TextureResType!!!" and "".
    std::string getResourcePath(const rapidjson::Value& dict, const std::string& key,
                                lyra::ui::Widget::TextureResType texType);
    // The same for a binary reference (its first child's text; shorter than 3 gives "").
    std::string getResourcePath(CocoLoader* cocoLoader, stExpCocoNode* pCocoNode,
                                lyra::ui::Widget::TextureResType texType);

    static lyra::ObjectFactory::TInfo __Type;

protected:
    std::string getResourcePath(const std::string& path, lyra::ui::Widget::TextureResType texType);
    // A binary texture reference: its path (through getResourcePath) and resource type. A
    // reference short of its third child counts as a local file.
    std::string readTextureReference(CocoLoader* cocoLoader, stExpCocoNode* pCocoNode,
                                     lyra::ui::Widget::TextureResType& texType);
    // A JSON texture reference held under key ("resourceType" and "path").
    std::string readTextureReference(const rapidjson::Value& options, const char* key,
                                     lyra::ui::Widget::TextureResType& texType);
    // One child of a binary options node against the general keys; true when it was one.
    bool setBasicPropFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* child,
                                const std::string& key, const char* value);
    // The same against the colour keys, handled by the full passes of the widget readers.
    bool setColorPropFromBinary(lyra::ui::Widget* widget, const std::string& key, const char* value);
    void setLayoutParameterFromBinary(lyra::ui::Widget* widget, CocoLoader* cocoLoader, stExpCocoNode* node);
    void setLayoutParameterFromJson(lyra::ui::Widget* widget, const rapidjson::Value& options);

    std::function<int(const std::string&)> valueToInt;
    std::function<bool(const std::string&)> valueToBool;
    std::function<float(const std::string&)> valueToFloat;

    float _sizePercentX;
    float _sizePercentY;
    float _positionPercentX;
    float _positionPercentY;
    float _width;
    float _height;
    lyra::Color3B _color;
    int _opacity;
    lyra::Vec2 _position;
    bool _isAdaptScreen;
    lyra::Vec2 _originalAnchorPoint;
};

} // namespace lystudio
