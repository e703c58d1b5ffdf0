/*
 * Builds a system-font label from a text and hands it to the label item as its content. Two
 * process-wide defaults, a name and a size, are copied into the item when it is initialised. From
 * then on the per-item setters change that copy and the live label together.
 */
#include "2d/menus/MenuItemFont.h"

#include "2d/text/Label.h"
#include "base/Macros.h"

namespace lyra {

namespace {

constexpr int kDefaultFontSize = 32;
constexpr const char kDefaultFontName[] = "Marker Felt";

// A function-local static is built on first use, so code running during static initialisation can
// call it too.
int& globalFontSize()
{
    static int size = kDefaultFontSize;
    return size;
}

std::string& globalFontName()
{
    static std::string name = kDefaultFontName;
    return name;
}

} // namespace

MenuItemFont::MenuItemFont() : _fontSize(0) {}

MenuItemFont* MenuItemFont::create(const std::string& value)
{
    auto* item = new MenuItemFont();
    if (item->initWithString(value, lyMenuCallback())) {
        item->autorelease();
        return item;
    }
    delete item;
    return nullptr;
}

bool MenuItemFont::initWithString(const std::string& value, const lyMenuCallback& callback)
{
    if (value.empty()) {
        LYASSERT(false, "Value length must be greater than 0");
        return false;
    }
    // With setFontSize(40), then an item, then setFontSize(20), that item stays at 40.
    _fontName = globalFontName();
    _fontSize = globalFontSize();
    Label* label = Label::createWithSystemFont(value, _fontName, static_cast<float>(_fontSize), Size::ZERO,
                                               TextHAlignment::LEFT, TextVAlignment::TOP);
    return initWithLabel(label, callback);
}

void MenuItemFont::setFontSize(int size)
{
    globalFontSize() = size;
}

int MenuItemFont::getFontSize()
{
    return globalFontSize();
}

void MenuItemFont::setFontName(const std::string& name)
{
    globalFontName() = name;
}

const std::string& MenuItemFont::getFontName()
{
    return globalFontName();
}

void MenuItemFont::setFontSizeObj(int size)
{
    _fontSize = size;
    // The cast also gives null when there is no label. The label must get its new font first,
    // because the item then copies the size that results.
    if (auto* label = dynamic_cast<Label*>(_label)) {
        label->setSystemFontSize(static_cast<float>(size));
        setContentSize(label->getContentSize());
    }
}

void MenuItemFont::setFontNameObj(const std::string& name)
{
    _fontName = name;
    if (auto* label = dynamic_cast<Label*>(_label)) {
        label->setSystemFontName(name);
        setContentSize(label->getContentSize());
    }
}

} // namespace lyra
