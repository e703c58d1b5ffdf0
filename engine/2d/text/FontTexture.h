// The page image of a font, shared with every other user of the same file through the
// texture cache. Null when there is no cache yet (no view) or the image cannot be loaded.
#pragma once

#include "base/Director.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <string>

namespace lyra::detail {

inline Texture2D* loadFontTexture(const std::string& path)
{
    TextureCache* textures = Director::getInstance()->getTextureCache();
    return textures ? textures->addImage(path) : nullptr;
}

} // namespace lyra::detail
