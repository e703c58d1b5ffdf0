// A push button: one of three pictures (normal, pressed, disabled) after the widget's press
// state, plain or nine-slice, fitted to the widget size, with a centred title label and an
// optional zoom while pressed. Touches and the look state machine are the widget base's.
// The renderers are protected children and go with the button. Main thread only.
#pragma once

#include <string>

#include "base/ObjectFactory.h"
#include "ui/UIWidget.h"

namespace lyra {
// Declared only, since this header uses Label just as a pointer. Code that calls methods on the
// result of getTitleRenderer has to include the label's own header.
class Label;
}

namespace lyra::ui {

class Button : public Widget
{
public:
    Button();
    ~Button() override;

    static Button* create();
    // The first argument has no default, so a call without arguments can only mean the plain
    // create() above. With one name, as in create("a.png"), the pressed and disabled names arrive
    // as empty strings.
    static Button* create(const std::string& normalImage, const std::string& selectedImage = "",
                          const std::string& disableImage = "",
                          TextureResType texType = TextureResType::LOCAL);
    static Ref* createInstance();

    void loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled,
                      TextureResType texType = TextureResType::LOCAL);
    // Each picture has its own file name and texture type among the fields below, so one button
    // can mix pictures from different kinds of source.
    void loadTextureNormal(const std::string& normal, TextureResType texType = TextureResType::LOCAL);
    void loadTexturePressed(const std::string& selected, TextureResType texType = TextureResType::LOCAL);
    void loadTextureDisabled(const std::string& disabled, TextureResType texType = TextureResType::LOCAL);

    void setCapInsets(const Rect& capInsets);
    void setCapInsetsNormalRenderer(const Rect& capInsets);
    const Rect& getCapInsetsNormalRenderer() const;
    void setCapInsetsPressedRenderer(const Rect& capInsets);
    const Rect& getCapInsetsPressedRenderer() const;
    void setCapInsetsDisabledRenderer(const Rect& capInsets);
    const Rect& getCapInsetsDisabledRenderer() const;

    virtual void setScale9Enabled(bool able);
    bool isScale9Enabled() const;

    void ignoreContentAdaptWithSize(bool ignore) override;
    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;
    std::string getDescription() const override;

    void setPressedActionEnabled(bool enabled);
    bool isPressedActionEnabled() const { return _pressedActionEnabled; }

    void setTitleText(const std::string& text);
    const std::string& getTitleText() const;
    void setTitleColor(const Color3B& color);
    const Color3B& getTitleColor() const;
    void setTitleFontSize(float size);
    float getTitleFontSize() const;
    void setTitleFontName(const std::string& fontName);
    const std::string& getTitleFontName() const;

    bool init() override;
    // A new virtual overload, not an override of the base's init(). A subclass that declares only
    // one of the two forms hides the other from calls made through its own type, unless it adds a
    // using-declaration.
    virtual bool init(const std::string& normalImage, const std::string& selectedImage = "",
                      const std::string& disableImage = "", TextureResType texType = TextureResType::LOCAL);

    // The renderers, for readers and tests that look at what is drawn.
    Node* getNormalRenderer() const { return _buttonNormalRenderer; }
    // Typed as Node because a picture may be drawn plain or nine-slice, so check the real type
    // before casting. The pointer passes no ownership: do not release it or keep it after the
    // button is gone.
    Node* getPressedRenderer() const { return _buttonClickedRenderer; }
    Node* getDisabledRenderer() const { return _buttonDisableRenderer; }
    Label* getTitleRenderer() const { return _titleRenderer; }
    // Returns a reference to the button's own string, which follows later changes of the name and
    // dangles once the button is destroyed. Copy it to keep the value.
    const std::string& getNormalFileName() const { return _normalFileName; }
    TextureResType getNormalTextureType() const { return _normalTexType; }
    const Size& getNormalTextureSize() const { return _normalTextureSize; }
    bool isNormalTextureLoaded() const { return _normalTextureLoaded; }

protected:
    void initRenderer() override;
    void onSizeChanged() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void updateFlippedX() override;
    void updateFlippedY() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    void normalTextureScaleChangedWithSize();
    void pressedTextureScaleChangedWithSize();
    void disabledTextureScaleChangedWithSize();
    void updateTitleLocation();

    // The plain pointers, flags and numbers below have no initialisers here, so a constructor must
    // set them before anything reads them.
    Node* _buttonNormalRenderer;
    Node* _buttonClickedRenderer;
    Node* _buttonDisableRenderer;
    Label* _titleRenderer;
    std::string _normalFileName;
    std::string _clickedFileName;
    std::string _disabledFileName;
    bool _prevIgnoreSize;
    bool _scale9Enabled;
    Rect _capInsetsNormal;
    Rect _capInsetsPressed;
    Rect _capInsetsDisabled;
    TextureResType _normalTexType;
    TextureResType _pressedTexType;
    TextureResType _disabledTexType;
    Size _normalTextureSize;
    Size _pressedTextureSize;
    Size _disabledTextureSize;
    bool _pressedActionEnabled;
    // Only the normal and pressed pictures have a stored scale pair. Code that treats the three
    // pictures alike has to allow for that.
    float _normalTextureScaleXInSize;
    float _normalTextureScaleYInSize;
    float _pressedTextureScaleXInSize;
    float _pressedTextureScaleYInSize;
    bool _normalTextureLoaded;
    bool _pressedTextureLoaded;
    bool _disabledTextureLoaded;
    // One flag per picture, so a change to one image can be marked without marking the other two.
    bool _normalTextureAdaptDirty;
    bool _pressedTextureAdaptDirty;
    bool _disabledTextureAdaptDirty;
    std::string _fontName;
    int _fontSize;
    int _type;

private:
    static ObjectFactory::TInfo __Type;
};

} // namespace lyra::ui
