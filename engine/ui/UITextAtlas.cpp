/*
 * Draws a string with the cells of a character-map picture through one Label child. setProperty
 * sets picture, cell size, first character and string together, while setString changes the string
 * alone; both then offer the label's size to the widget and raise a dirty flag that adaptRenderers
 * turns into a new fit. The settings are also kept in members, and a clone is made by passing
 * those through setProperty again. The label comes from initRenderer, so init has to succeed
 * first.
 */
#include "ui/UITextAtlas.h"

#include "2d/text/Label.h"
#include "base/RefGuard.h"
#include "ui/UIImageLoad.h"

namespace lyra::ui {

ObjectFactory::TInfo TextAtlas::__Type("TextAtlas", &TextAtlas::createInstance);

TextAtlas::TextAtlas()
    : _labelAtlasRenderer(nullptr), _itemWidth(0), _itemHeight(0), _labelAtlasRendererAdaptDirty(true)
{
}

TextAtlas::~TextAtlas() = default;

TextAtlas* TextAtlas::create()
{
    auto* atlas = new TextAtlas();
    if (atlas->init()) {
        atlas->autorelease();
        return atlas;
    }
    delete atlas;
    return nullptr;
}

TextAtlas* TextAtlas::create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                             int itemHeight, const std::string& startCharMap)
{
    // init takes none of the arguments, so a failure can only come before the picture is touched;
    // from setProperty on, the widget is always returned.
    auto* atlas = new TextAtlas();
    if (!atlas->init()) {
        delete atlas;
        return nullptr;
    }
    atlas->autorelease();
    atlas->setProperty(stringValue, charMapFile, itemWidth, itemHeight, startCharMap);
    return atlas;
}

Ref* TextAtlas::createInstance()
{
    return TextAtlas::create();
}

void TextAtlas::initRenderer()
{
    _labelAtlasRenderer = Label::create();
    _labelAtlasRenderer->setAnchorPoint(Vec2(0.5f, 0.5f));
    addProtectedChild(_labelAtlasRenderer, -1, -1);
}

std::string TextAtlas::getDescription() const
{
    return "TextAtlas";
}

void TextAtlas::sizeUpdate()
{
    // The size is offered at once, but scaling waits for adaptRenderers, so several changes in a
    // row lead to one fit.
    updateContentSizeWithTextureSize(_labelAtlasRenderer->getContentSize());
    _labelAtlasRendererAdaptDirty = true;
}

void TextAtlas::setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                            int itemHeight, const std::string& startCharMap)
{
    // Kept for copySpecialProperties, which has no other record here of the picture, the cell size
    // and the start string.
    _stringValue = stringValue;
    _charMapFileName = charMapFile;
    _itemWidth = itemWidth;
    _itemHeight = itemHeight;
    _startCharMap = startCharMap;
    // An empty start string names character code 0.
    const int first = startCharMap.empty() ? 0 : static_cast<unsigned char>(startCharMap[0]);
    // The map goes on before the string, so that the string is laid out and measured with this
    // picture's cells. Only the first byte of the start string counts: "0" gives code 48, so "7"
    // (code 55) is seven cells after the first. Read as unsigned, a byte such as 0xE9 gives 233
    // and not a negative code.
    _labelAtlasRenderer->setCharMap(charMapFile, itemWidth, itemHeight, first);
    _labelAtlasRenderer->setString(stringValue);
    sizeUpdate();
}

void TextAtlas::setString(const std::string& value)
{
    _stringValue = value;
    _labelAtlasRenderer->setString(value);
    sizeUpdate();
}

const std::string& TextAtlas::getString() const
{
    return _labelAtlasRenderer->getString();
}

long TextAtlas::getStringLength() const
{
    return _labelAtlasRenderer->getStringLength();
}

void TextAtlas::onSizeChanged()
{
    Widget::onSizeChanged();
    _labelAtlasRendererAdaptDirty = true;
}

void TextAtlas::adaptRenderers()
{
    // Calling this again without a change in between does nothing.
    if (_labelAtlasRendererAdaptDirty) {
        labelAtlasScaleChangedWithSize();
        _labelAtlasRendererAdaptDirty = false;
    }
}

Size TextAtlas::getVirtualRendererSize() const
{
    return _labelAtlasRenderer->getContentSize();
}

Node* TextAtlas::getVirtualRenderer()
{
    return _labelAtlasRenderer;
}

void TextAtlas::labelAtlasScaleChangedWithSize()
{
    image_detail::fitToContent(_labelAtlasRenderer, _ignoreSize, _contentSize);
}

Widget* TextAtlas::createCloneInstance()
{
    return TextAtlas::create();
}

void TextAtlas::copySpecialProperties(Widget* widget)
{
    auto* atlas = dynamic_cast<TextAtlas*>(widget);
    if (!atlas) {
        return;
    }
    RefGuard keepModel(atlas);
    // One call carries over the five settings and measures the result, so the clone needs no
    // separate setString.
    setProperty(atlas->_stringValue, atlas->_charMapFileName, atlas->_itemWidth, atlas->_itemHeight,
                atlas->_startCharMap);
}

} // namespace lyra::ui
