// A label menu item that makes its own platform-font label from a text. The font name and
// size of new items come from process-wide defaults ("Marker Felt", 32) that the static
// setters change for items made afterwards; each item keeps its own copy.
#pragma once

#include <string>

#include "2d/menus/MenuItemLabel.h"

namespace lyra {

class MenuItemFont : public MenuItemLabel
{
public:
    // An item without a callback, autoreleased; null when init fails.
    static MenuItemFont* create(const std::string& value = "");

    // An empty text is reported ("Value length must be greater than 0") and still shown.
    bool initWithString(const std::string& value, const lyMenuCallback& callback);

    // The defaults for items made from now on.
    static void setFontSize(int size);
    static int getFontSize();
    static void setFontName(const std::string& name);
    static const std::string& getFontName();

    // This item's font; the item takes the label's new size. Nothing but the stored value
    // changes when the label is not a Label.
    void setFontSizeObj(int size);
    int getFontSizeObj() const { return _fontSize; }
    void setFontNameObj(const std::string& name);
    const std::string& getFontNameObj() const { return _fontName; }

    MenuItemFont();

protected:
    int _fontSize;
    std::string _fontName;
};

} // namespace lyra
