// Keeps an object alive for a scope across calls that may drop its last other reference
// (lifecycle callbacks, delegates and scripts may remove nodes at any time). Released on
// every way out, including a script error unwinding through an assertion.
#pragma once

#include "base/Ref.h"

namespace lyra {

class RefGuard
{
public:
    // An object whose count is 0 is inside its own destructor (which may remove children or
    // call out): nothing can keep it, and retaining it would only report a dying object, so
    // the guard holds nothing then.
    explicit RefGuard(Ref* ref) : _ref(ref->getReferenceCount() > 0 ? ref : nullptr)
    {
        if (_ref) {
            _ref->retain();
        }
    }
    ~RefGuard()
    {
        if (_ref) {
            _ref->release();
        }
    }
    RefGuard(const RefGuard&) = delete;
    RefGuard& operator=(const RefGuard&) = delete;

private:
    Ref* _ref;
};

} // namespace lyra
