// The edit box's platform half on Linux: a native text field of our own (LYTextField) over
// the device view, fed by the view's keyboard client, plus the two labels that show the text
// and the placeholder inside the box while the field is hidden. While the field is shown it is
// drawn over the box in platform text (the system font or the named one) at the frame it
// holds, which follows the box every 0.1 s, with its selection behind the text and, while it
// has the keyboard, a caret that shows for half a second and hides for half a second, anew
// after every edit or caret move. Main thread only.
#pragma once

#include "extensions/EditBoxImpl.h"
#include "platform/linux/LYTextField.h"

#include <memory>
#include <string>

namespace lyra {

class Label;
class LayerColor;
class LYEAGLView;

namespace extension {

class EditBoxImplLinux : public EditBoxImpl, public LYTextFieldDelegate
{
public:
    explicit EditBoxImplLinux(EditBox* pEditText);
    // Closes the field without telling anyone.
    ~EditBoxImplLinux() override;

    bool initWithSize(const Size& size) override;
    void setFont(const char* pFontName, int fontSize) override;
    void setFontColor(const Color3B& color) override;
    void setPlaceholderFont(const char* pFontName, int fontSize) override;
    void setPlaceholderFontColor(const Color3B& color) override;
    void setInputMode(EditBox::InputMode inputMode) override;
    void setInputFlag(EditBox::InputFlag inputFlag) override;
    // Negative: no limit.
    void setMaxLength(int maxLength) override;
    int getMaxLength() override { return _maxTextLength; }
    void setReturnType(EditBox::KeyboardReturnType returnType) override;
    bool isEditing() override { return _editState; }
    void setText(const char* pText) override;
    // The field's text without U+FFFC.
    const char* getText() override;
    void setPlaceHolder(const char* pText) override;
    void doAnimationWhenKeyboardMove(float duration, float distance) override;
    void openKeyboard() override;
    void closeKeyboard() override;
    void setPosition(const Vec2& pos) override;
    void setVisible(bool visible) override;
    void setContentSize(const Size& size) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void updatePosition(float dt) override;
    void visit(Renderer* renderer, const Mat4& boxTransform, uint32_t flags) override;
    void onEnter() override;
    void refreshInactiveText() override;
    void onEndEditing() override;

    // The field's delegate answers.
    bool textFieldShouldBeginEditing(LYTextField* field) override;
    bool textFieldShouldEndEditing(LYTextField* field) override;
    bool textFieldShouldReturn(LYTextField* field) override;
    bool textFieldShouldChangeCharacters(LYTextField* field, size_t location, size_t length,
                                         const std::string& replacement) override;
    void textFieldTextChanged(LYTextField* field) override;
    size_t textFieldRoomForReplacement(LYTextField* field, size_t length) override;

    LYTextField* getTextField() const { return _textField.get(); }
    Label* getTextLabel() const { return _label; }
    Label* getPlaceholderLabel() const { return _labelPlaceHolder; }
    // The label that draws the shown field.
    Label* getFieldLabel() const { return _fieldLabel; }
    // Whether the caret is in its shown half of the blink.
    bool isCaretLit() const;

private:
    void initInactiveLabels(const Size& size);
    void placeInactiveLabels();
    void setInactiveText(const char* pText);
    void adjustTextFieldPosition();
    // Sends one event to the box's Lua handler, with the box.
    void sendScriptEvent(const char* name);
    static LYEAGLView* deviceView();
    // Draws the selection's highlight (before the text) or the caret (after it), from the
    // widths of what the field shows before them, kept inside the box.
    void drawCaretPart(LayerColor* part, Renderer* renderer, const Mat4& boxTransform, uint32_t flags,
                       float textLeft, float middle, float fontSize, size_t fromByte, size_t toByte);

    Label* _label;
    Label* _labelPlaceHolder;
    Label* _fieldLabel;
    LayerColor* _caret = nullptr;
    LayerColor* _selection = nullptr;
    // Time since the caret last started its blink, and the field's edit count then.
    float _blinkTime = 0.0f;
    unsigned long _blinkEdit = 0;
    Size _contentSize;
    Vec2 _position;
    Vec2 _anchorPoint;
    std::unique_ptr<LYTextField> _textField;
    bool _editState;
    // Set while the field's end of editing is being answered.
    bool _endingEdit = false;
    int _maxTextLength;
    bool _inRetinaMode;
    std::string _strippedText;
};

} // namespace extension
} // namespace lyra
