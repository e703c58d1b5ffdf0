// Text widgets: `Text` (a system or TrueType label with an optional press enlargement and the
// label effects), `TextAtlas` (a char-map label) and `TextBMFont` (a bitmap-font label). Each
// keeps its one label fitted to the widget size. Main thread only.
#pragma once

#include <string>

#include "2d/LabelTypes.h"
#include "base/ObjectFactory.h"
#include "ui/UIWidget.h"

namespace lyra {
class Label;
}

namespace lyra::ui {

class Text : public Widget
{
public:
    enum class Type
    {
        SYSTEM = 0,
        TTF
    };

    Text();
    ~Text() override;

    static Text* create();
    static Text* create(const std::string& textContent, const std::string& fontName, int fontSize);
    static Ref* createInstance();

    void setString(const std::string& text);
    const std::string& getString() const;
    long getStringLength() const;
    void setFontSize(int size);
    int getFontSize() const;
    void setFontName(const std::string& name);
    const std::string& getFontName() const;
    Type getType() const;
    void setTouchScaleChangeEnabled(bool enabled);
    bool isTouchScaleChangeEnabled() const;
    void setTextAreaSize(const Size& size);
    const Size& getTextAreaSize() const;
    void setTextHorizontalAlignment(TextHAlignment alignment);
    TextHAlignment getTextHorizontalAlignment() const;
    void setTextVerticalAlignment(TextVAlignment alignment);
    TextVAlignment getTextVerticalAlignment() const;
    void enableShadow(const Color4B& shadowColor = Color4B::BLACK, const Size& offset = Size(2, -2),
                      int blurRadius = 0);
    void enableOutline(const Color4B& outlineColor, int outlineSize = 1);
    void enableGlow(const Color4B& glowColor);
    void disableEffect();

    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;
    std::string getDescription() const override;

    bool init() override;
    virtual bool init(const std::string& textContent, const std::string& fontName, int fontSize);

    Label* getLabelRenderer() const { return _labelRenderer; }

protected:
    void initRenderer() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    void updateFlippedX() override;
    void updateFlippedY() override;
    void labelScaleChangedWithSize();
    void sizeUpdate();
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    bool _touchScaleChangeEnabled;
    float _normalScaleValueX;
    float _normalScaleValueY;
    std::string _fontName;
    int _fontSize;
    float _onSelectedScaleOffset;
    Label* _labelRenderer;
    bool _labelRendererAdaptDirty;
    Type _type;

private:
    static ObjectFactory::TInfo __Type;
};

class TextAtlas : public Widget
{
public:
    TextAtlas();
    ~TextAtlas() override;

    static TextAtlas* create();
    static TextAtlas* create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                             int itemHeight, const std::string& startCharMap);
    static Ref* createInstance();

    void setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth, int itemHeight,
                     const std::string& startCharMap);
    void setString(const std::string& value);
    const std::string& getString() const;
    long getStringLength() const;

    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;
    std::string getDescription() const override;

    Label* getLabelRenderer() const { return _labelAtlasRenderer; }

protected:
    void initRenderer() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    void labelAtlasScaleChangedWithSize();
    void sizeUpdate();
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Label* _labelAtlasRenderer;
    std::string _stringValue;
    std::string _charMapFileName;
    int _itemWidth;
    int _itemHeight;
    std::string _startCharMap;
    bool _labelAtlasRendererAdaptDirty;

private:
    static ObjectFactory::TInfo __Type;
};

class TextBMFont : public Widget
{
public:
    TextBMFont();
    ~TextBMFont() override;

    static TextBMFont* create();
    static TextBMFont* create(const std::string& text, const std::string& filename);
    static Ref* createInstance();

    void setFntFile(const std::string& fileName);
    void setString(const std::string& value);
    const std::string& getString() const;
    long getStringLength() const;

    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;
    std::string getDescription() const override;

    Label* getLabelRenderer() const { return _labelBMFontRenderer; }

protected:
    void initRenderer() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    void labelBMFontScaleChangedWithSize();
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Label* _labelBMFontRenderer;
    bool _fntFileHasInit;
    std::string _fntFileName;
    std::string _stringValue;
    bool _labelBMFontRendererAdaptDirty;

private:
    static ObjectFactory::TInfo __Type;
};

} // namespace lyra::ui
