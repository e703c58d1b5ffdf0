// A label menu item whose label is a character-map label. Scripts know it as a type of its
// own; it behaves exactly as a label item.
#pragma once

#include "2d/menus/MenuItemLabel.h"

namespace lyra {

class MenuItemAtlasFont : public MenuItemLabel
{
public:
    MenuItemAtlasFont() = default;
};

} // namespace lyra
