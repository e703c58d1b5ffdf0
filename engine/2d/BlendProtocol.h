// The interface of nodes whose drawing blends with what is behind them through a GL blend
// function the caller may change (colour layers, sprites, labels, particle systems).
//
// The implementer owns its blend function as a plain value; the interface owns nothing.
#pragma once

#include "base/Types.h"

namespace lyra {

class BlendProtocol
{
public:
    virtual ~BlendProtocol() = default;

    // Used from the next draw on.
    virtual void setBlendFunc(const BlendFunc& blendFunc) = 0;
    virtual const BlendFunc& getBlendFunc() const = 0;
};

} // namespace lyra
