/*
 * Builds a widget tree from layouts of the older JSON format. widgetFromJsonDictionary picks a
 * widget class and its setter by "classname", then calls itself for the children and attaches
 * them. A class setter starts with the common pass for size, position and name, applies its own
 * keys, which may replace what that pass set, and ends with the colour pass for tint, anchor and
 * flip. Local textures and bitmap font files are joined to m_strFilePath, which must hold the
 * layout's directory before the walk starts. The whole walk shares _depth.
 */
#include "editor-support/GUIReader.h"

#include "base/Director.h"
#include "editor-support/DictionaryHelper.h"
#include "ui/UIButton.h"
#include "ui/UICheckBox.h"
#include "ui/UIImageView.h"
#include "ui/UILayout.h"
#include "ui/UIScrollView.h"
#include "ui/UILoadingBar.h"
#include "ui/UISlider.h"
#include "ui/UIText.h"
#include "ui/UITextAtlas.h"
#include "ui/UITextBMFont.h"
#include "ui/UITextField.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

namespace {

// Fetches the member whatever its kind, so it serves numbers and flags as well as objects; a null
// result counts as absent. Callers use it to tell a missing key from one that holds zero or false.
bool hasMember(const rapidjson::Value& options, const char* key)
{
    return !DictionaryHelper::getInstance()->getSubDictionary_json(options, key).IsNull();
}

// The type must come from the same merged flag as the name given by textureName: PLIST goes with a
// bare sprite-frame name, LOCAL with a path under the layout's directory.
Widget::TextureResType legacyTextureType(bool merged)
{
    return merged ? Widget::TextureResType::PLIST : Widget::TextureResType::LOCAL;
}

} // namespace

// Nothing here depends on the format: the shared code does the document-level work and comes back
// through the virtual widgetFromJsonDictionary for the root.
Widget* WidgetPropertiesReader0250::createWidget(const rapidjson::Value& data, const char* fullPath,
                                                 const char* fileName)
{
    return createWidgetFromDocument(data, fullPath, fileName);
}

// Recurses once per nesting level. Null means that this widget and everything below it is left
// out; the parent then goes on with the next sibling, so one unreadable widget does not cost the
// rest of the layout.
Widget* WidgetPropertiesReader0250::widgetFromJsonDictionary(const rapidjson::Value& data)
{
    // Tested before _depth changes, so this return and the ones below leave the count as they
    // found it.
    if (!withinDepth()) {
        return nullptr;
    }
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    const char* name = helper->getStringValue_json(data, "classname");
    // Building a std::string from a null pointer is undefined, so a missing class name becomes an
    // empty one, which matches no branch below.
    const std::string classname = name ? name : "";
    const rapidjson::Value& uiOptions = helper->getSubDictionary_json(data, "options");
    // Has to pass before a setter runs, because the setters read uiOptions as an object. Missing
    // options pass too, and the setters then work from defaults.
    if (!optionsReadable(data, classname)) {
        return nullptr;
    }
    Widget* widget = nullptr;
    // Each branch must pair the class it creates with a setter that casts to that class, since the
    // setters use an unchecked static_cast. Several names share a class: Label and TextArea both
    // give a ui::Text, Button and TextButton a ui::Button, ScrollView and DragPanel a
    // ui::ScrollView.
    if (classname == "Button") {
        widget = ui::Button::create();
        setPropsForButtonFromJsonDictionary(widget, uiOptions);
    } else if (classname == "CheckBox") {
        widget = ui::CheckBox::create();
        setPropsForCheckBoxFromJsonDictionary(widget, uiOptions);
    } else if (classname == "Label") {
        widget = ui::Text::create();
        setPropsForLabelFromJsonDictionary(widget, uiOptions);
    } else if (classname == "LabelAtlas") {
        widget = ui::TextAtlas::create();
        setPropsForLabelAtlasFromJsonDictionary(widget, uiOptions);
    } else if (classname == "LoadingBar") {
        widget = ui::LoadingBar::create();
        setPropsForLoadingBarFromJsonDictionary(widget, uiOptions);
    } else if (classname == "ScrollView") {
        widget = ui::ScrollView::create();
        setPropsForScrollViewFromJsonDictionary(widget, uiOptions);
    } else if (classname == "TextArea") {
        widget = ui::Text::create();
        setPropsForLabelFromJsonDictionary(widget, uiOptions);
    } else if (classname == "TextButton") {
        widget = ui::Button::create();
        setPropsForButtonFromJsonDictionary(widget, uiOptions);
    } else if (classname == "TextField") {
        widget = ui::TextField::create();
        setPropsForTextFieldFromJsonDictionary(widget, uiOptions);
    } else if (classname == "ImageView") {
        widget = ui::ImageView::create();
        setPropsForImageViewFromJsonDictionary(widget, uiOptions);
    } else if (classname == "Panel") {
        widget = ui::Layout::create();
        setPropsForLayoutFromJsonDictionary(widget, uiOptions);
    } else if (classname == "Slider") {
        widget = ui::Slider::create();
        setPropsForSliderFromJsonDictionary(widget, uiOptions);
    } else if (classname == "LabelBMFont") {
        widget = ui::TextBMFont::create();
        setPropsForLabelBMFontFromJsonDictionary(widget, uiOptions);
    } else if (classname == "DragPanel") {
        widget = ui::ScrollView::create();
        setPropsForScrollViewFromJsonDictionary(widget, uiOptions);
    }
    // A class name without a branch ends here, before its children are read, as there is no parent
    // to hold them.
    if (widget == nullptr) {
        return nullptr;
    }
    // Raised only while the children are read. No return may slip in before the matching
    // decrement, or later siblings would be counted as nested deeper than they are.
    ++_depth;
    const int childrenCount = childrenReadable(data, classname) ? helper->getArrayCount_json(data, "children") : 0;
    for (int i = 0; i < childrenCount; ++i) {
        if (Widget* child = widgetFromJsonDictionary(helper->getDictionaryFromArray_json(data, "children", i))) {
            // Children go in file order through plain addChild for every kind of parent, so the
            // anchor shift that attachChild makes for some parents does not apply in this format.
            widget->addChild(child);
        }
    }
    --_depth;
    return widget;
}

// With m_strFilePath "ui/" and the name "ok.png", the result is "ok.png" when merged and
// "ui/ok.png" when not. No separator is added, so the directory must end with its own slash. An
// absent or empty name returns early, since joining it would pass the bare directory off as a
// texture file.
std::string WidgetPropertiesReader0250::textureName(const rapidjson::Value& options, const char* key, bool merged)
{
    const char* name = DictionaryHelper::getInstance()->getStringValue_json(options, key);
    if (name == nullptr || name[0] == '\0') {
        return "";
    }
    return merged ? std::string(name) : m_strFilePath + name;
}

// The common pass, run before the class's own keys. It writes two kinds of values: those guarded
// by hasMember keep what the widget was created with when the key is absent, while the others are
// written every time, from the helper's default if need be.
void WidgetPropertiesReader0250::setPropsForWidgetFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    if (hasMember(options, "ignoreSize")) {
        widget->ignoreContentAdaptWithSize(helper->getBooleanValue_json(options, "ignoreSize"));
    }
    // This is only the first word on size: a class setter may replace it later, as the button and
    // image view do with scale9Width and scale9Height, and the slider with length.
    widget->setContentSize(Size(helper->getFloatValue_json(options, "width"), helper->getFloatValue_json(options, "height")));
    widget->setTag(helper->getIntValue_json(options, "tag"));
    widget->setActionTag(helper->getIntValue_json(options, "actiontag"));
    widget->setTouchEnabled(helper->getBooleanValue_json(options, "touchAble"));
    widget->setName(helper->getStringValue_json(options, "name", "default"));
    widget->setPosition(Vec2(helper->getFloatValue_json(options, "x"), helper->getFloatValue_json(options, "y")));
    // Guarded so that a layout without the key keeps the widget's own scale instead of taking a
    // fallback number; the two axes are judged separately.
    if (hasMember(options, "scaleX")) {
        widget->setScaleX(helper->getFloatValue_json(options, "scaleX"));
    }
    if (hasMember(options, "scaleY")) {
        widget->setScaleY(helper->getFloatValue_json(options, "scaleY"));
    }
    if (hasMember(options, "rotation")) {
        widget->setRotation(helper->getFloatValue_json(options, "rotation"));
    }
    if (hasMember(options, "visible")) {
        widget->setVisible(helper->getBooleanValue_json(options, "visible"));
    }
    widget->setLocalZOrder(helper->getIntValue_json(options, "ZOrder"));
}

// The closing pass, called at the end of each class setter, after textures and final sizes are in
// place. It writes absolute values from the options and adds nothing up, so running it twice on
// one widget, as happens for scroll views, ends in the same state. An override should keep that
// property.
void WidgetPropertiesReader0250::setColorPropsForWidgetFromJsonDictionary(Widget* widget,
                                                                         const rapidjson::Value& options)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    if (hasMember(options, "opacity")) {
        // The cast keeps the low eight bits, so the range that arrives unchanged is 0 to 255.
        widget->setOpacity(static_cast<uint8_t>(helper->getIntValue_json(options, "opacity")));
    }
    // Each component falls back to 255 by itself, so a file with only colorR at 128 gives (128,
    // 255, 255), and one with no colour keys gives white.
    widget->setColor(Color3B(static_cast<uint8_t>(helper->getIntValue_json(options, "colorR", 255)),
                             static_cast<uint8_t>(helper->getIntValue_json(options, "colorG", 255)),
                             static_cast<uint8_t>(helper->getIntValue_json(options, "colorB", 255))));
    setAnchorPointForWidget(widget, options);
    widget->setFlippedX(helper->getBooleanValue_json(options, "flipX"));
    widget->setFlippedY(helper->getBooleanValue_json(options, "flipY"));
}

// Serves both Button and TextButton; the widget must really be a ui::Button. The title keys are
// read for either name.
void WidgetPropertiesReader0250::setPropsForButtonFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* button = static_cast<ui::Button*>(widget);
    const bool scale9Enable = helper->getBooleanValue_json(options, "scale9Enable");
    button->setScale9Enabled(scale9Enable);
    const bool merged = helper->getBooleanValue_json(options, "useMergedTexture");
    // All three states share one texture type, so a button cannot mix sprite frames and local
    // files. A state without a name is passed on as an empty string.
    button->loadTextures(textureName(options, "normal", merged), textureName(options, "pressed", merged),
                         textureName(options, "disabled", merged), legacyTextureType(merged));
    // Cap insets and the scale9 size count only for a nine-slice button; otherwise those keys are
    // ignored even if the file has them.
    if (scale9Enable) {
        button->setCapInsets(Rect(helper->getFloatValue_json(options, "capInsetsX"),
                                  helper->getFloatValue_json(options, "capInsetsY"),
                                  helper->getFloatValue_json(options, "capInsetsWidth"),
                                  helper->getFloatValue_json(options, "capInsetsHeight")));
        // Needs both keys, and then replaces the size from the common pass: width 100 and height
        // 40 with scale9Width 200 and scale9Height 60 end as 200 by 60. With one key missing, 100
        // by 40 stays.
        if (hasMember(options, "scale9Width") && hasMember(options, "scale9Height")) {
            button->setContentSize(Size(helper->getFloatValue_json(options, "scale9Width"),
                                        helper->getFloatValue_json(options, "scale9Height")));
        }
    }
    // The test is for a null pointer, not for an empty text, so a present but empty title is still
    // written.
    if (const char* text = helper->getStringValue_json(options, "text")) {
        button->setTitleText(text);
    }
    // Sets the title's colour alone; the widget's own tint comes from colorR, colorG and colorB in
    // the colour pass.
    button->setTitleColor(Color3B(static_cast<uint8_t>(helper->getIntValue_json(options, "textColorR", 255)),
                                  static_cast<uint8_t>(helper->getIntValue_json(options, "textColorG", 255)),
                                  static_cast<uint8_t>(helper->getIntValue_json(options, "textColorB", 255))));
    if (hasMember(options, "fontSize")) {
        button->setTitleFontSize(helper->getFloatValue_json(options, "fontSize"));
    }
    if (const char* fontName = helper->getStringValue_json(options, "fontName")) {
        button->setTitleFontName(fontName);
    }
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

// The widget must be a ui::CheckBox. Its five textures share a single type, taken from one merged
// flag.
void WidgetPropertiesReader0250::setPropsForCheckBoxFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* checkBox = static_cast<ui::CheckBox*>(widget);
    const bool merged = helper->getBooleanValue_json(options, "useMergedTexture");
    // The arguments are positional strings, so a swap would compile unnoticed. The order is box,
    // selected box, cross, disabled box, disabled cross.
    checkBox->loadTextures(textureName(options, "backGroundBox", merged),
                           textureName(options, "backGroundBoxSelected", merged),
                           textureName(options, "frontCross", merged),
                           textureName(options, "backGroundBoxDisabled", merged),
                           textureName(options, "frontCrossDisabled", merged), legacyTextureType(merged));
    checkBox->setSelectedState(helper->getBooleanValue_json(options, "selectedState"));
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

// The widget must be a ui::ImageView. The nine-slice flag is set before the texture is loaded, and
// the size and insets follow after it.
void WidgetPropertiesReader0250::setPropsForImageViewFromJsonDictionary(Widget* widget,
                                                                       const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* imageView = static_cast<ui::ImageView*>(widget);
    // An image without the key is an ordinary one; the flag is still written to the widget as
    // false.
    bool scale9Enable = false;
    if (hasMember(options, "scale9Enable")) {
        scale9Enable = helper->getBooleanValue_json(options, "scale9Enable");
    }
    imageView->setScale9Enabled(scale9Enable);
    const bool merged = helper->getBooleanValue_json(options, "useMergedTexture");
    imageView->loadTexture(textureName(options, "fileName", merged), legacyTextureType(merged));
    if (scale9Enable) {
        // As with buttons, both keys are needed to replace the common pass's size, and neither
        // matters unless nine-slice is on.
        if (hasMember(options, "scale9Width") && hasMember(options, "scale9Height")) {
            imageView->setContentSize(Size(helper->getFloatValue_json(options, "scale9Width"),
                                           helper->getFloatValue_json(options, "scale9Height")));
        }
        imageView->setCapInsets(Rect(helper->getFloatValue_json(options, "capInsetsX"),
                                     helper->getFloatValue_json(options, "capInsetsY"),
                                     helper->getFloatValue_json(options, "capInsetsWidth"),
                                     helper->getFloatValue_json(options, "capInsetsHeight")));
    }
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

// Serves both Label and TextArea, which differ here only by the keys their files carry: the text
// area size and the alignments are applied when present.
void WidgetPropertiesReader0250::setPropsForLabelFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* label = static_cast<ui::Text*>(widget);
    label->setTouchScaleChangeEnabled(helper->getBooleanValue_json(options, "touchScaleEnable"));
    // The default is an empty string rather than null, so a label without text is written as
    // empty.
    label->setString(helper->getStringValue_json(options, "text", ""));
    if (hasMember(options, "fontSize")) {
        // Read as a whole number, while the button's title takes its fontSize as a float.
        label->setFontSize(helper->getIntValue_json(options, "fontSize"));
    }
    if (const char* fontName = helper->getStringValue_json(options, "fontName")) {
        label->setFontName(fontName);
    }
    // A text area needs both dimensions; with one alone, neither is used and the label keeps its
    // own area.
    if (hasMember(options, "areaWidth") && hasMember(options, "areaHeight")) {
        label->setTextAreaSize(Size(helper->getFloatValue_json(options, "areaWidth"),
                                    helper->getFloatValue_json(options, "areaHeight")));
    }
    if (hasMember(options, "hAlignment")) {
        // The number in the file is the enumerator's value, so reordering TextHAlignment, or
        // TextVAlignment below, would change how existing layouts look.
        label->setTextHorizontalAlignment(static_cast<TextHAlignment>(helper->getIntValue_json(options, "hAlignment")));
    }
    if (hasMember(options, "vAlignment")) {
        label->setTextVerticalAlignment(static_cast<TextVAlignment>(helper->getIntValue_json(options, "vAlignment")));
    }
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

// The atlas is set up in one setProperty call or not at all. If any of the five keys is missing,
// or the map file's name is empty, the widget keeps the state it was created in and gets only the
// common and colour passes.
void WidgetPropertiesReader0250::setPropsForLabelAtlasFromJsonDictionary(Widget* widget,
                                                                        const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* labelAtlas = static_cast<ui::TextAtlas*>(widget);
    const bool allPresent = hasMember(options, "stringValue") && hasMember(options, "charMapFile")
                            && hasMember(options, "itemWidth") && hasMember(options, "itemHeight")
                            && hasMember(options, "startCharMap");
    // The empty default is what allows the first character to be read below without a null test,
    // even when the member is not a string.
    const char* charMapFile = helper->getStringValue_json(options, "charMapFile", "");
    if (allPresent && charMapFile[0] != '\0') {
        const float scale = Director::getInstance()->getContentScaleFactor();
        auto itemSize = [&](const char* key) {
            // Cell sizes in the file are divided by the content scale: an itemWidth of 32 at a
            // scale factor of 2 gives 16. A factor of zero or less is replaced by 1 to avoid
            // dividing by it.
            const double size = helper->getFloatValue_json(options, key) / (scale > 0.0f ? scale : 1.0f);
            // Converted through the helper, with 0 as the fallback, because a plain cast of a
            // double that does not fit an int is undefined.
            return DictionaryHelper::toInt(rapidjson::Value(size), 0);
        };
        // The map file is a path under the layout's directory; useMergedTexture is not consulted
        // for it.
        labelAtlas->setProperty(helper->getStringValue_json(options, "stringValue", ""), m_strFilePath + charMapFile,
                                itemSize("itemWidth"), itemSize("itemHeight"),
                                helper->getStringValue_json(options, "startCharMap", ""));
    }
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

void WidgetPropertiesReader0250::setPropsForLabelBMFontFromJsonDictionary(Widget* widget,
                                                                         const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* labelBMFont = static_cast<ui::TextBMFont*>(widget);
    // The font file, too, is taken from the layout's directory whatever useMergedTexture says, so
    // a bitmap font cannot be named as a sprite frame here.
    labelBMFont->setFntFile(m_strFilePath + helper->getStringValue_json(options, "fileName", ""));
    labelBMFont->setString(helper->getStringValue_json(options, "text", ""));
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

// The widget must be a ui::LoadingBar. The texture goes in first, then the direction, then the
// percentage.
void WidgetPropertiesReader0250::setPropsForLoadingBarFromJsonDictionary(Widget* widget,
                                                                        const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* loadingBar = static_cast<ui::LoadingBar*>(widget);
    const bool merged = helper->getBooleanValue_json(options, "useMergedTexture");
    loadingBar->loadTexture(textureName(options, "texture", merged), legacyTextureType(merged));
    // The file stores the enumerator's value, so the order of LoadingBar::Direction is part of the
    // file format.
    loadingBar->setDirection(static_cast<ui::LoadingBar::Direction>(helper->getIntValue_json(options, "direction")));
    // Read through the integer getter and widened afterwards, so the bar is set to whole
    // percentages.
    loadingBar->setPercent(static_cast<float>(helper->getIntValue_json(options, "percent")));
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

// The widget must be a ui::Slider. One merged flag governs the bar, the three ball states and the
// progress bar, while the nine-slice flag comes from barTextureScale9Enable and not from the
// scale9Enable key of other widgets.
void WidgetPropertiesReader0250::setPropsForSliderFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* slider = static_cast<ui::Slider*>(widget);
    const bool barTextureScale9Enable = helper->getBooleanValue_json(options, "barTextureScale9Enable");
    slider->setScale9Enabled(barTextureScale9Enable);
    const bool merged = helper->getBooleanValue_json(options, "useMergedTexture");
    // Without a bar texture the length is not read at all, and the slider keeps the size from the
    // common pass.
    if (hasMember(options, "barFileName")) {
        const float length = helper->getFloatValue_json(options, "length");
        slider->loadBarTexture(textureName(options, "barFileName", merged), legacyTextureType(merged));
        if (barTextureScale9Enable) {
            // Only the width is replaced; the height is whatever the slider reports once its bar
            // is loaded. A length of 200 on a slider 20 high gives 200 by 20. A bar without
            // nine-slice ignores the length.
            slider->setContentSize(Size(length, slider->getContentSize().height));
        }
    }
    slider->loadSlidBallTextures(textureName(options, "ballNormal", merged), textureName(options, "ballPressed", merged),
                                 textureName(options, "ballDisabled", merged), legacyTextureType(merged));
    slider->setPercent(helper->getIntValue_json(options, "percent"));
    slider->loadProgressBarTexture(textureName(options, "progressBarFileName", merged), legacyTextureType(merged));
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

// The widget must be a ui::TextField. The length limit and the password mode each have a flag that
// is written every time, and a value that is read only when its flag is on.
void WidgetPropertiesReader0250::setPropsForTextFieldFromJsonDictionary(Widget* widget,
                                                                       const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* textField = static_cast<ui::TextField*>(widget);
    // A missing placeholder leaves the widget's own, whereas missing text, just below, is written
    // as empty.
    if (const char* placeHolder = helper->getStringValue_json(options, "placeHolder")) {
        textField->setPlaceHolder(placeHolder);
    }
    textField->setText(helper->getStringValue_json(options, "text", ""));
    if (hasMember(options, "fontSize")) {
        textField->setFontSize(helper->getIntValue_json(options, "fontSize"));
    }
    if (const char* fontName = helper->getStringValue_json(options, "fontName")) {
        textField->setFontName(fontName);
    }
    // The touch size is separate from the content size set by the common pass, and it is changed
    // only when both dimensions are given.
    if (hasMember(options, "touchSizeWidth") && hasMember(options, "touchSizeHeight")) {
        textField->setTouchSize(Size(helper->getFloatValue_json(options, "touchSizeWidth"),
                                     helper->getFloatValue_json(options, "touchSizeHeight")));
    }
    const bool maxLengthEnable = helper->getBooleanValue_json(options, "maxLengthEnable");
    textField->setMaxLengthEnabled(maxLengthEnable);
    // A maxLength left in the file with the flag off has no effect.
    if (maxLengthEnable) {
        textField->setMaxLength(helper->getIntValue_json(options, "maxLength"));
    }
    const bool passwordEnable = helper->getBooleanValue_json(options, "passwordEnable");
    textField->setPasswordEnabled(passwordEnable);
    if (passwordEnable) {
        textField->setPasswordStyleText(helper->getStringValue_json(options, "passwordStyleText", ""));
    }
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

// Also runs for scroll views, through their own setter, so it may use only what ui::Layout offers
// and must not assume a plain panel.
void WidgetPropertiesReader0250::setPropsForLayoutFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* panel = static_cast<ui::Layout*>(widget);
    // Scroll views always clip what they scroll.
    if (dynamic_cast<ui::ScrollView*>(widget) == nullptr) {
        panel->setClippingEnabled(helper->getBooleanValue_json(options, "clipAble"));
    }
    const bool backGroundScale9Enable = helper->getBooleanValue_json(options, "backGroundScale9Enable");
    panel->setBackGroundImageScale9Enabled(backGroundScale9Enable);
    // No fallback of 255 is passed here, unlike for the widget's tint, so missing background
    // components take the helper's own default.
    auto component = [&](const char* key) { return static_cast<uint8_t>(helper->getIntValue_json(options, key)); };
    panel->setBackGroundColorVector(Vec2(helper->getFloatValue_json(options, "vectorX"),
                                         helper->getFloatValue_json(options, "vectorY")));
    panel->setBackGroundColorType(static_cast<ui::Layout::BackGroundColorType>(helper->getIntValue_json(options, "colorType")));
    // The two-colour gradient and the single colour are both handed over whichever colorType the
    // file gives; the overloads differ only in their number of arguments.
    panel->setBackGroundColor(Color3B(component("bgStartColorR"), component("bgStartColorG"), component("bgStartColorB")),
                              Color3B(component("bgEndColorR"), component("bgEndColorG"), component("bgEndColorB")));
    panel->setBackGroundColor(Color3B(component("bgColorR"), component("bgColorG"), component("bgColorB")));
    panel->setBackGroundColorOpacity(component("bgColorOpacity"));
    const bool merged = helper->getBooleanValue_json(options, "useMergedTexture");
    panel->setBackGroundImage(textureName(options, "backGroundImage", merged), legacyTextureType(merged));
    // The insets apply to the background image, not to the panel, and they come after the image
    // has been set.
    if (backGroundScale9Enable) {
        panel->setBackGroundImageCapInsets(Rect(helper->getFloatValue_json(options, "capInsetsX"),
                                                helper->getFloatValue_json(options, "capInsetsY"),
                                                helper->getFloatValue_json(options, "capInsetsWidth"),
                                                helper->getFloatValue_json(options, "capInsetsHeight")));
    }
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

// Runs the whole layout pass first, which works because a ui::ScrollView is a ui::Layout, and then
// adds the scrolling keys. The common pass is therefore reached through the layout setter and must
// not be called here again, since it would undo later changes.
void WidgetPropertiesReader0250::setPropsForScrollViewFromJsonDictionary(Widget* widget,
                                                                       const rapidjson::Value& options)
{
    setPropsForLayoutFromJsonDictionary(widget, options);
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* scrollView = static_cast<ui::ScrollView*>(widget);
    // The inner size is the area that scrolls; the visible size is the widget's own, already set
    // from width and height.
    scrollView->setInnerContainerSize(
        Size(helper->getFloatValue_json(options, "innerWidth"), helper->getFloatValue_json(options, "innerHeight")));
    // Uses the same "direction" key as the loading bar but another enum, so the same number can
    // mean something else there.
    scrollView->setDirection(static_cast<ui::ScrollView::Direction>(helper->getIntValue_json(options, "direction")));
    scrollView->setBounceEnabled(helper->getBooleanValue_json(options, "bounceEnable"));
    // The layout setter has already made this pass once; the repeat writes the same values from
    // the same options.
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

} // namespace lystudio
