// The one-line text input widget. Its renderer, `UILYTextField`, is a keyboard text field that
// is its own delegate: it keeps a maximum length in UTF-8 characters, can show one mask
// character per character instead of the text, and records attach, detach, insert and delete
// so that the widget reports them on the next frame. A touch the widget claims opens the
// keyboard; a touch that reaches it but misses closes it. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "2d/text/TextFieldTTF.h"
#include "base/ObjectFactory.h"
#include "ui/UIWidget.h"

namespace lyra::ui {

class UILYTextField : public TextFieldTTF, public TextFieldDelegate
{
public:
    UILYTextField();
    ~UILYTextField() override;

    static UILYTextField* create(const std::string& placeholder, const std::string& fontName, float fontSize);

    void onEnter() override;

    void setMaxLengthEnabled(bool enable);
    bool isMaxLengthEnabled() const;
    void setMaxLength(int length);
    int getMaxLength() const;
    int getCharCount() const;
    void setPasswordEnabled(bool enable);
    bool isPasswordEnabled() const;
    void setPasswordStyleText(const std::string& styleText);
    const std::string& getPasswordStyleText() const { return _passwordStyleText; }
    // Shows the mask for `text`; the real text stays as it is.
    void setPasswordText(const std::string& text);
    void setAttachWithIME(bool attach);
    bool getAttachWithIME() const;
    void setDetachWithIME(bool detach);
    bool getDetachWithIME() const;
    void setInsertText(bool insert);
    bool getInsertText() const;
    void setDeleteBackward(bool deleteBackward);
    bool getDeleteBackward() const;

    void openIME();
    void closeIME();

    void insertText(const char* text, size_t len) override;
    void deleteBackward() override;

    bool onTextFieldAttachWithIME(TextFieldTTF* sender) override;
    bool onTextFieldDetachWithIME(TextFieldTTF* sender) override;
    bool onTextFieldInsertText(TextFieldTTF* sender, const char* text, size_t nLen) override;
    bool onTextFieldDeleteBackward(TextFieldTTF* sender, const char* delText, size_t nLen) override;

    // The scripts' forms: a text and a byte count of their choosing. A count beyond the text
    // never reaches the keyboard steps: typing refuses it, the delegate questions see at most
    // the text's own bytes.
    void insertText(const std::string& text, unsigned int len);
    bool onTextFieldInsertText(TextFieldTTF* sender, const std::string& text, unsigned int len);
    bool onTextFieldDeleteBackward(TextFieldTTF* sender, const std::string& text, unsigned int len);

    // Characters as this field counts them: bytes that are not UTF-8 continuation bytes.
    static int countCharacters(const std::string& text);
    // The first `count` characters of `text` (whole; a cut never splits a lead byte from
    // what follows it within the kept part).
    static std::string firstCharacters(const std::string& text, int count);

protected:
    bool _maxLengthEnabled;
    int _maxLength;
    bool _passwordEnabled;
    std::string _passwordStyleText;
    bool _attachWithIME;
    bool _detachWithIME;
    bool _insertText;
    bool _deleteBackward;
};

class TextField : public Widget
{
public:
    enum class EventType
    {
        ATTACH_WITH_IME = 0,
        DETACH_WITH_IME,
        INSERT_TEXT,
        DELETE_BACKWARD
    };
    using ccTextFieldCallback = std::function<void(Ref*, EventType)>;

    TextField();
    ~TextField() override;

    static TextField* create();
    static TextField* create(const std::string& placeholder, const std::string& fontName, int fontSize);
    static Ref* createInstance();

    void setTouchSize(const Size& size);
    Size getTouchSize() const;
    void setTouchAreaEnabled(bool enable);
    bool hitTest(const Vec2& pt) override;

    void setPlaceHolder(const std::string& value);
    const std::string& getPlaceHolder() const;
    void setFontSize(int size);
    int getFontSize() const;
    void setFontName(const std::string& name);
    const std::string& getFontName() const;

    virtual void didNotSelectSelf();

    void setText(const std::string& text);
    const std::string& getStringValue() const;
    int getStringLength() const;

    bool onTouchBegan(Touch* touch, Event* unusedEvent) override;

    void setMaxLengthEnabled(bool enable);
    bool isMaxLengthEnabled() const;
    void setMaxLength(int length);
    int getMaxLength() const;
    void setPasswordEnabled(bool enable);
    bool isPasswordEnabled() const;
    void setPasswordStyleText(const char* styleText);
    const char* getPasswordStyleText() const;

    void update(float dt) override;

    bool getAttachWithIME() const;
    void setAttachWithIME(bool attach);
    bool getDetachWithIME() const;
    void setDetachWithIME(bool detach);
    bool getInsertText() const;
    void setInsertText(bool insertText);
    bool getDeleteBackward() const;
    void setDeleteBackward(bool deleteBackward);

    void addEventListener(const ccTextFieldCallback& callback);

    std::string getDescription() const override;
    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;
    void onEnter() override;
    bool init() override;

    void attachWithIME();
    void setTextAreaSize(const Size& size);
    void setTextHorizontalAlignment(TextHAlignment alignment);
    void setTextVerticalAlignment(TextVAlignment alignment);

    UILYTextField* getTextFieldRenderer() const { return _textFieldRenderer; }

protected:
    void initRenderer() override;
    void attachWithIMEEvent();
    void detachWithIMEEvent();
    void insertTextEvent();
    void deleteBackwardEvent();
    void onSizeChanged() override;
    void adaptRenderers() override;
    void textfieldRendererScaleChangedWithSize();
    void fireEvent(EventType type);
    void sizeFromRenderer();
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    UILYTextField* _textFieldRenderer;
    float _touchWidth;
    float _touchHeight;
    bool _useTouchArea;
    ccTextFieldCallback _eventCallback;
    std::string _passwordStyleText;
    bool _textFieldRendererAdaptDirty;
    std::string _fontName;
    int _fontSize;
    bool _isTTF;

private:
    static ObjectFactory::TInfo __Type;
};

} // namespace lyra::ui
