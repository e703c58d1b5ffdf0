// The factor between the points nodes are laid out in and the pixels of textures.
#pragma once

#include "base/Director.h"

namespace lyra {

// Sizes are asked for before a director exists (and in tests without one): they are then
// taken as already in pixels.
inline float contentScale()
{
    Director* director = Director::getInstance();
    return director ? director->getContentScaleFactor() : 1.0f;
}

} // namespace lyra
