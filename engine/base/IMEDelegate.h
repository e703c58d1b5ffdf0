// The base of every object that can take text input from the device's keyboard (text fields,
// edit boxes).
//
// A delegate registers itself with the IMEDispatcher when it is built and leaves it when it is
// destroyed. It asks for the keyboard with attachWithIME and gives it back with detachWithIME;
// the dispatcher then hands it typed text and backspaces while it owns the keyboard, and
// keyboard show and hide notifications whether it owns it or not. The base answers false to
// both "can" questions, so a plain delegate never takes the keyboard.
#pragma once

#include "math/Geometry.h"

#include <cstddef>
#include <string>

namespace lyra {

// The keyboard's frames before and after its show or hide animation (in the GL view's
// design coordinates) and the animation's length in seconds.
struct IMEKeyboardNotificationInfo
{
    Rect begin;
    Rect end;
    float duration = 0.0f;
};

class IMEDelegate
{
public:
    // Leaves the dispatcher (and the keyboard, without a didDetachWithIME call).
    virtual ~IMEDelegate();

    // Asks the dispatcher to make this delegate the keyboard's owner; whether it did.
    virtual bool attachWithIME();
    // Asks the dispatcher to take the keyboard from this delegate; whether it did.
    virtual bool detachWithIME();

protected:
    friend class IMEDispatcher;

    // Registers with the dispatcher.
    IMEDelegate();

    virtual bool canAttachWithIME() { return false; }
    virtual void didAttachWithIME() {}
    virtual bool canDetachWithIME() { return false; }
    virtual void didDetachWithIME() {}
    // Typed text: `len` bytes of UTF-8.
    virtual void insertText(const char* text, size_t len)
    {
        (void)text;
        (void)len;
    }
    virtual void deleteBackward() {}
    virtual const std::string& getContentText();

    virtual void keyboardWillShow(IMEKeyboardNotificationInfo& info) { (void)info; }
    virtual void keyboardDidShow(IMEKeyboardNotificationInfo& info) { (void)info; }
    virtual void keyboardWillHide(IMEKeyboardNotificationInfo& info) { (void)info; }
    virtual void keyboardDidHide(IMEKeyboardNotificationInfo& info) { (void)info; }
};

} // namespace lyra
