// Keeps an object alive for a scope across calls that may drop its last other reference
// (lifecycle callbacks, delegates and scripts may remove nodes at any time). Released on
// every way out, including a script error unwinding through an assertion.
#pragma once

#include "base/Ref.h"

namespace lyra {

class RefGuard
{
public:
    explicit RefGuard(Ref* ref) : _ref(ref) { _ref->retain(); }
    ~RefGuard() { _ref->release(); }
    RefGuard(const RefGuard&) = delete;
    RefGuard& operator=(const RefGuard&) = delete;

private:
    Ref* _ref;
};

} // namespace lyra
