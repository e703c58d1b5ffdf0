// The extension toolkit's single-line text input: a push button whose background shows the
// box. A tap (touch up inside) opens the platform's own text field over the box with the
// keyboard; while the box is not being edited two labels inside it show the text (one dot per
// byte for passwords) or the placeholder. When the keyboard would cover the box the whole
// game view slides up, and back afterwards. One Lua handler per box hears "began",
// "changed", "ended" and "return" (the last two on every end of editing, in that order).
//
// The settings are kept here and handed to the platform half (EditBoxImpl), made with the box
// and owned by it. A box that leaves the scene closes its field; a box destroyed while editing
// closes it without any event. Main thread only.
#pragma once

#include "base/IMEDelegate.h"
#include "extensions/ControlButton.h"

#include <string>

namespace lyra {
namespace extension {

class EditBox;
class EditBoxImpl;
class Scale9Sprite;

// Callbacks for native code; nothing in this program sets one, the box only keeps it.
class EditBoxDelegate
{
public:
    virtual ~EditBoxDelegate() = default;
    virtual void editBoxEditingDidBegin(EditBox*) {}
    virtual void editBoxEditingDidEnd(EditBox*) {}
    virtual void editBoxTextChanged(EditBox*, const std::string&) {}
    virtual void editBoxReturn(EditBox*) = 0;
};

class EditBox : public ControlButton, public IMEDelegate
{
public:
    // Values as the scripts pass them.
    enum class KeyboardReturnType
    {
        DEFAULT = 0,
        DONE = 1,
        SEND = 2,
        SEARCH = 3,
        GO = 4,
    };
    enum class InputMode
    {
        ANY = 0,
        EMAIL_ADDRESS = 1,
        NUMERIC = 2,
        PHONE_NUMBER = 3,
        URL = 4,
        DECIMAL = 5,
        SINGLE_LINE = 6,
    };
    enum class InputFlag
    {
        PASSWORD = 0,
        SENSITIVE = 1,
        INITIAL_CAPS_WORD = 2,
        INITIAL_CAPS_SENTENCE = 3,
        INTIAL_CAPS_ALL_CHARACTERS = 4,
    };

    // Null when the button cannot be made from the background.
    static EditBox* create(const Size& size, Scale9Sprite* normalSprite,
                           Scale9Sprite* pressedSprite = nullptr, Scale9Sprite* disabledSprite = nullptr);

    EditBox();
    ~EditBox() override;

    bool initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normal9SpriteBg);

    void setDelegate(EditBoxDelegate* delegate) { _delegate = delegate; }
    EditBoxDelegate* getDelegate() const { return _delegate; }

    // The Lua handler; a new one replaces (and removes) the old.
    void registerScriptEditBoxHandler(int handler);
    void unregisterScriptEditBoxHandler();
    int getScriptEditBoxHandler() const { return _editBoxHandler; }

    // Null texts are ignored.
    void setText(const char* text);
    const char* getText();
    void setFont(const char* fontName, int fontSize);
    void setFontName(const char* fontName);
    void setFontSize(int fontSize);
    void setFontColor(const Color3B& color);
    void setPlaceholderFont(const char* fontName, int fontSize);
    void setPlaceholderFontName(const char* fontName);
    void setPlaceholderFontSize(int fontSize);
    void setPlaceholderFontColor(const Color3B& color);
    void setPlaceHolder(const char* text);
    const char* getPlaceHolder();
    void setInputMode(InputMode inputMode);
    void setMaxLength(int maxLength);
    int getMaxLength();
    void setInputFlag(InputFlag inputFlag);
    void setReturnType(KeyboardReturnType returnType);

    using ControlButton::setPosition;
    void setPosition(const Vec2& pos) override;
    void setVisible(bool visible) override;
    void setContentSize(const Size& size) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using ControlButton::visit;
    void onEnter() override;
    void onExit() override;

    void touchDownAction(Ref* sender, EventType controlEvent);
    void updatePosition(float dt);

    EditBoxImpl* getImpl() const { return _editBoxImpl; }
    float getAdjustHeight() const { return _adjustHeight; }
    InputMode getInputMode() const { return _editBoxInputMode; }
    InputFlag getInputFlag() const { return _editBoxInputFlag; }

    // As IMEDelegate: moves the view up when the keyboard would cover the box, and back.
    void keyboardWillShow(IMEKeyboardNotificationInfo& info) override;
    void keyboardDidShow(IMEKeyboardNotificationInfo& info) override;
    void keyboardWillHide(IMEKeyboardNotificationInfo& info) override;
    void keyboardDidHide(IMEKeyboardNotificationInfo& info) override;

protected:
    EditBoxImpl* _editBoxImpl;
    EditBoxDelegate* _delegate;
    InputMode _editBoxInputMode;
    InputFlag _editBoxInputFlag;
    KeyboardReturnType _keyboardReturnType;
    std::string _text;
    std::string _placeHolder;
    std::string _fontName;
    std::string _placeholderFontName;
    int _fontSize;
    int _placeholderFontSize;
    Color3B _colText;
    Color3B _colPlaceHolder;
    int _maxLength;
    float _adjustHeight;
    int _editBoxHandler;
};

} // namespace extension
} // namespace lyra
