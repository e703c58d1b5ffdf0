// The platform half of an EditBox: the native text field and the labels that stand in for it
// while it is not being edited. Made by __createSystemEditBox for the platform at hand, owned
// by its box. Main thread only.
#pragma once

#include "base/Types.h"
#include "extensions/EditBox.h"
#include "math/Mat4.h"

#include <cstdint>

namespace lyra {

class Renderer;

namespace extension {

class EditBoxImpl
{
public:
    explicit EditBoxImpl(EditBox* pEditText) : _delegate(nullptr), _editBox(pEditText) {}
    virtual ~EditBoxImpl() = default;

    virtual bool initWithSize(const Size& size) = 0;
    virtual void setFont(const char* pFontName, int fontSize) = 0;
    virtual void setFontColor(const Color3B& color) = 0;
    virtual void setPlaceholderFont(const char* pFontName, int fontSize) = 0;
    virtual void setPlaceholderFontColor(const Color3B& color) = 0;
    virtual void setInputMode(EditBox::InputMode inputMode) = 0;
    virtual void setInputFlag(EditBox::InputFlag inputFlag) = 0;
    virtual void setMaxLength(int maxLength) = 0;
    virtual int getMaxLength() = 0;
    virtual void setReturnType(EditBox::KeyboardReturnType returnType) = 0;
    virtual bool isEditing() = 0;
    virtual void setText(const char* pText) = 0;
    virtual const char* getText() = 0;
    virtual void setPlaceHolder(const char* pText) = 0;
    virtual void doAnimationWhenKeyboardMove(float duration, float distance) = 0;
    virtual void openKeyboard() = 0;
    virtual void closeKeyboard() = 0;
    virtual void setPosition(const Vec2& pos) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setContentSize(const Size& size) = 0;
    virtual void setAnchorPoint(const Vec2& anchorPoint) = 0;
    virtual void updatePosition(float dt) = 0;
    // Draws what the platform shows over the box, after the box's own drawing.
    virtual void visit(Renderer* renderer, const Mat4& boxTransform, uint32_t flags) = 0;
    virtual void onEnter() = 0;
    virtual void refreshInactiveText() = 0;
    virtual void onEndEditing() = 0;

    void setDelegate(EditBoxDelegate* pDelegate) { _delegate = pDelegate; }
    EditBoxDelegate* getDelegate() const { return _delegate; }
    EditBox* getEditBox() const { return _editBox; }

protected:
    EditBoxDelegate* _delegate;
    EditBox* _editBox;
};

// The implementation for this platform.
EditBoxImpl* __createSystemEditBox(EditBox* pEditBox);

} // namespace extension
} // namespace lyra
