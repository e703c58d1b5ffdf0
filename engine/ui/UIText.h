// A text line or block drawn by a label with a system font or a TrueType font file, fitted to
// the widget size (wrapped inside it when sized by hand), with an optional enlargement while
// pressed and the label effects. Main thread only.
#pragma once

#include <string>

#include "2d/text/LabelTypes.h"
#include "base/ObjectFactory.h"
#include "ui/UIWidget.h"

namespace lyra {
// The label is held by pointer only, so users of this header do not pull in the label's own;
// calling into the label needs that include.
class Label;
}

namespace lyra::ui {

class Text : public Widget
{
public:
    // Set by setFontName: TTF when the given name is an existing file, SYSTEM otherwise.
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
    // Refers to the member itself, so the text seen through it changes with the next setFontName;
    // copy it to keep the old name.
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
    // An overload beside init(). A subclass that declares just one of the two hides the other from
    // calls made through its own type.
    virtual bool init(const std::string& textContent, const std::string& fontName, int fontSize);

    // Text or font changed directly on the label skips sizeUpdate, so the widget keeps its old
    // size and fit until a setter here runs.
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
    // The scale of the unpressed label as last fitted by labelScaleChangedWithSize; the pressed
    // scale is built on it and the normal state restores it.
    float _normalScaleValueX;
    float _normalScaleValueY;
    std::string _fontName;
    // Kept beside the label because a change to a font file has to put the size into the new
    // configuration.
    int _fontSize;
    float _onSelectedScaleOffset;
    Label* _labelRenderer;
    // Starts true, so the first adaptRenderers fits the label even if nothing was set.
    bool _labelRendererAdaptDirty;
    Type _type;

private:
    static ObjectFactory::TInfo __Type;
};

} // namespace lyra::ui
