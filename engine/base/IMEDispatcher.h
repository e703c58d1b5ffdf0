// The keeper of the device's text input: every registered IMEDelegate, and the one that owns
// the keyboard.
//
// The device view passes typed text and backspaces here, and they go to the owner only;
// keyboard notifications go to every delegate, newest first. Delegates attach and detach
// themselves through IMEDelegate. Refusals are answered with false or ignored, silently.
// A process-wide singleton, made on first use; main thread only (only its creation is
// guarded).
#pragma once

#include "base/IMEDelegate.h"

#include <cstddef>

namespace lyra {

class IMEDispatcher
{
public:
    static IMEDispatcher* sharedDispatcher();

    // Nothing for a null delegate or one already registered; otherwise it goes to the front.
    void addDelegate(IMEDelegate* delegate);
    // Nothing for a null or unknown delegate. Removing the owner leaves no owner, without
    // calling its didDetachWithIME.
    void removeDelegate(IMEDelegate* delegate);

    // Makes a registered delegate the owner when the owner (if any, also the delegate
    // itself) may detach and the delegate may attach: the old owner's didDetachWithIME, then
    // the new one's didAttachWithIME. False, changing nothing, otherwise.
    bool attachDelegateWithIME(IMEDelegate* delegate);
    // Takes the keyboard from the owner when it may detach; false otherwise.
    bool detachDelegateWithIME(IMEDelegate* delegate);

    // Text to the owner; null text, a length of 0 or no owner: nothing.
    void dispatchInsertText(const char* text, size_t len);
    void dispatchDeleteBackward();

    // To every registered delegate, newest first. A delegate removed during the walk (also
    // by its own destruction) is not called afterwards; one added during it is not called.
    void dispatchKeyboardWillShow(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardDidShow(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardWillHide(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardDidHide(IMEKeyboardNotificationInfo& info);

    // The current owner; null when none.
    IMEDelegate* getDelegateWithIME() const;
    // Whether the delegate is registered.
    bool hasDelegate(IMEDelegate* delegate) const;

private:
    IMEDispatcher();
    ~IMEDispatcher();

    template <typename Call>
    void notifyAll(Call call);

    class Impl;
    Impl* _impl;
};

} // namespace lyra
