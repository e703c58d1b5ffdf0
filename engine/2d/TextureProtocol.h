// The interface of nodes that draw with one texture the caller may read or replace
// (sprites, batch nodes), on top of their blend function.
#pragma once

#include "2d/BlendProtocol.h"

namespace lyra {

class Texture2D;

class TextureProtocol : public BlendProtocol
{
public:
    virtual Texture2D* getTexture() const = 0;
    virtual void setTexture(Texture2D* texture) = 0;
};

} // namespace lyra
