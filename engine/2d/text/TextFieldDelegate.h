// What a TextFieldTTF asks before it attaches to or detaches from the keyboard, inserts typed
// text, deletes a character or draws. Each answer true means: the text field must not do it
// (the delegate did it itself, or forbids it). Every base answer is false.
//
// The text field does not own its delegate; whoever sets one keeps it alive, or clears it,
// for as long as the text field lives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lyra {

class Mat4;
class Renderer;
class TextFieldTTF;

class TextFieldDelegate
{
public:
    virtual ~TextFieldDelegate() = default;

    virtual bool onTextFieldAttachWithIME(TextFieldTTF* sender)
    {
        (void)sender;
        return false;
    }
    virtual bool onTextFieldDetachWithIME(TextFieldTTF* sender)
    {
        (void)sender;
        return false;
    }
    // `text` holds `nLen` bytes of UTF-8 without a newline, or the newline alone ("\n", 1).
    virtual bool onTextFieldInsertText(TextFieldTTF* sender, const char* text, size_t nLen)
    {
        (void)sender;
        (void)text;
        (void)nLen;
        return false;
    }
    // `delText` holds the `nLen` bytes of the last character.
    virtual bool onTextFieldDeleteBackward(TextFieldTTF* sender, const char* delText, size_t nLen)
    {
        (void)sender;
        (void)delText;
        (void)nLen;
        return false;
    }
    virtual bool onVisit(TextFieldTTF* sender, Renderer* renderer, const Mat4& transform, uint32_t flags)
    {
        (void)sender;
        (void)renderer;
        (void)transform;
        (void)flags;
        return false;
    }
};

} // namespace lyra
