#include "base/IMEDispatcher.h"

#include <algorithm>
#include <list>
#include <vector>

namespace lyra {

class IMEDispatcher::Impl
{
public:
    // Each registration has a serial of its own, so that a walk can tell a delegate that
    // left (and whose memory a new delegate took) from the one it started with.
    struct Entry
    {
        IMEDelegate* delegate;
        unsigned long long serial;
    };

    std::list<Entry>::iterator find(IMEDelegate* delegate)
    {
        return std::find_if(delegates.begin(), delegates.end(),
                            [delegate](const Entry& e) { return e.delegate == delegate; });
    }
    bool holds(const Entry& entry)
    {
        auto it = find(entry.delegate);
        return it != delegates.end() && it->serial == entry.serial;
    }

    std::list<Entry> delegates;
    IMEDelegate* delegateWithIme = nullptr;
    unsigned long long nextSerial = 0;
};

IMEDispatcher* IMEDispatcher::sharedDispatcher()
{
    // Never destroyed: delegates with static storage may leave it during the process's exit,
    // after a static dispatcher would already be gone.
    static IMEDispatcher* instance = new IMEDispatcher();
    return instance;
}

IMEDispatcher::IMEDispatcher() : _impl(new Impl()) {}

IMEDispatcher::~IMEDispatcher()
{
    delete _impl;
}

void IMEDispatcher::addDelegate(IMEDelegate* delegate)
{
    if (!delegate || _impl->find(delegate) != _impl->delegates.end()) {
        return;
    }
    _impl->delegates.push_front({delegate, ++_impl->nextSerial});
}

void IMEDispatcher::removeDelegate(IMEDelegate* delegate)
{
    if (!delegate) {
        return;
    }
    auto it = _impl->find(delegate);
    if (it == _impl->delegates.end()) {
        return;
    }
    if (_impl->delegateWithIme == delegate) {
        _impl->delegateWithIme = nullptr;
    }
    _impl->delegates.erase(it);
}

bool IMEDispatcher::attachDelegateWithIME(IMEDelegate* delegate)
{
    if (!delegate || _impl->find(delegate) == _impl->delegates.end()) {
        return false;
    }
    if (IMEDelegate* owner = _impl->delegateWithIme) {
        if (!owner->canDetachWithIME() || !delegate->canAttachWithIME()) {
            return false;
        }
        _impl->delegateWithIme = nullptr;
        owner->didDetachWithIME();
        _impl->delegateWithIme = delegate;
        delegate->didAttachWithIME();
        return true;
    }
    if (!delegate->canAttachWithIME()) {
        return false;
    }
    _impl->delegateWithIme = delegate;
    delegate->didAttachWithIME();
    return true;
}

bool IMEDispatcher::detachDelegateWithIME(IMEDelegate* delegate)
{
    if (!delegate || _impl->delegateWithIme != delegate || !delegate->canDetachWithIME()) {
        return false;
    }
    _impl->delegateWithIme = nullptr;
    delegate->didDetachWithIME();
    return true;
}

void IMEDispatcher::dispatchInsertText(const char* text, size_t len)
{
    if (!text || len == 0 || !_impl->delegateWithIme) {
        return;
    }
    _impl->delegateWithIme->insertText(text, len);
}

void IMEDispatcher::dispatchDeleteBackward()
{
    if (_impl->delegateWithIme) {
        _impl->delegateWithIme->deleteBackward();
    }
}

// Walks a copy of the list, so delegates may add and remove delegates (themselves included)
// from inside their calls; each one is checked to be still registered, under the same
// registration, before it is called.
template <typename Call>
void IMEDispatcher::notifyAll(Call call)
{
    const std::vector<Impl::Entry> snapshot(_impl->delegates.begin(), _impl->delegates.end());
    for (const Impl::Entry& entry : snapshot) {
        if (_impl->holds(entry)) {
            call(entry.delegate);
        }
    }
}

// The notification calls are protected members of IMEDelegate, reachable here as a friend.
void IMEDispatcher::dispatchKeyboardWillShow(IMEKeyboardNotificationInfo& info)
{
    notifyAll([&info](IMEDelegate* d) { d->keyboardWillShow(info); });
}

void IMEDispatcher::dispatchKeyboardDidShow(IMEKeyboardNotificationInfo& info)
{
    notifyAll([&info](IMEDelegate* d) { d->keyboardDidShow(info); });
}

void IMEDispatcher::dispatchKeyboardWillHide(IMEKeyboardNotificationInfo& info)
{
    notifyAll([&info](IMEDelegate* d) { d->keyboardWillHide(info); });
}

void IMEDispatcher::dispatchKeyboardDidHide(IMEKeyboardNotificationInfo& info)
{
    notifyAll([&info](IMEDelegate* d) { d->keyboardDidHide(info); });
}

IMEDelegate* IMEDispatcher::getDelegateWithIME() const
{
    return _impl->delegateWithIme;
}

bool IMEDispatcher::hasDelegate(IMEDelegate* delegate) const
{
    return delegate && _impl->find(delegate) != _impl->delegates.end();
}

} // namespace lyra
