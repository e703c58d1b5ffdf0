#include "ui/UIText.h"

#include "2d/Label.h"
#include "base/RefGuard.h"
#include "platform/FileUtils.h"
#include "ui/UIImageLoad.h"

namespace lyra::ui {

ObjectFactory::TInfo Text::__Type("Text", &Text::createInstance);
ObjectFactory::TInfo TextAtlas::__Type("TextAtlas", &TextAtlas::createInstance);
ObjectFactory::TInfo TextBMFont::__Type("TextBMFont", &TextBMFont::createInstance);

namespace text_detail {

// Fits a label to the widget's content size without storing the scale; a label without size
// stays at scale 1 where it is.
void fitLabel(Label* label, bool ignoreSize, const Size& contentSize)
{
    if (ignoreSize) {
        label->setScale(1.0f);
    } else if (!image_detail::fitScale(label, label->getContentSize(), contentSize)) {
        return;
    }
    label->setPosition(Vec2(contentSize.width * 0.5f, contentSize.height * 0.5f));
}

unsigned int toDimension(float value)
{
    return value > 0.0f ? static_cast<unsigned int>(value) : 0u;
}

} // namespace text_detail

// Text.

Text::Text()
    : _touchScaleChangeEnabled(false), _normalScaleValueX(1.0f), _normalScaleValueY(1.0f), _fontName("Thonburi"),
      _fontSize(10), _onSelectedScaleOffset(0.5f), _labelRenderer(nullptr), _labelRendererAdaptDirty(true),
      _type(Type::SYSTEM)
{
}

Text::~Text() = default;

Text* Text::create()
{
    auto* text = new Text();
    if (text->init()) {
        text->autorelease();
        return text;
    }
    delete text;
    return nullptr;
}

Text* Text::create(const std::string& textContent, const std::string& fontName, int fontSize)
{
    auto* text = new Text();
    if (text->init(textContent, fontName, fontSize)) {
        text->autorelease();
        return text;
    }
    delete text;
    return nullptr;
}

Ref* Text::createInstance()
{
    return Text::create();
}

bool Text::init()
{
    return Widget::init();
}

bool Text::init(const std::string& textContent, const std::string& fontName, int fontSize)
{
    if (!Widget::init()) {
        return false;
    }
    _labelRenderer->setString(textContent);
    sizeUpdate();
    setFontName(fontName);
    setFontSize(fontSize);
    return true;
}

void Text::initRenderer()
{
    _labelRenderer = Label::create();
    addProtectedChild(_labelRenderer, -1, -1);
}

std::string Text::getDescription() const
{
    return "Label";
}

void Text::sizeUpdate()
{
    updateContentSizeWithTextureSize(_labelRenderer->getContentSize());
    _labelRendererAdaptDirty = true;
}

void Text::setString(const std::string& text)
{
    _labelRenderer->setString(text);
    sizeUpdate();
}

const std::string& Text::getString() const
{
    return _labelRenderer->getString();
}

long Text::getStringLength() const
{
    return _labelRenderer->getStringLength();
}

void Text::setFontSize(int size)
{
    if (_type == Type::TTF) {
        TTFConfig config = _labelRenderer->getTTFConfig();
        config.fontSize = size;
        _labelRenderer->setTTFConfig(config);
    } else {
        _labelRenderer->setSystemFontSize(static_cast<float>(size));
    }
    _fontSize = size;
    sizeUpdate();
}

int Text::getFontSize() const
{
    return _fontSize;
}

void Text::setFontName(const std::string& name)
{
    if (FileUtils::getInstance()->isFileExist(name)) {
        TTFConfig config = _labelRenderer->getTTFConfig();
        config.fontFilePath = name;
        config.fontSize = _fontSize;
        _labelRenderer->setTTFConfig(config);
        _type = Type::TTF;
    } else {
        _labelRenderer->setSystemFontName(name);
        _type = Type::SYSTEM;
    }
    _fontName = name;
    sizeUpdate();
}

const std::string& Text::getFontName() const
{
    return _fontName;
}

Text::Type Text::getType() const
{
    return _type;
}

void Text::setTextAreaSize(const Size& size)
{
    _labelRenderer->setDimensions(text_detail::toDimension(size.width), text_detail::toDimension(size.height));
    sizeUpdate();
}

const Size& Text::getTextAreaSize() const
{
    return _labelRenderer->getDimensions();
}

void Text::setTextHorizontalAlignment(TextHAlignment alignment)
{
    _labelRenderer->setAlignment(alignment, _labelRenderer->getVerticalAlignment());
    sizeUpdate();
}

TextHAlignment Text::getTextHorizontalAlignment() const
{
    return _labelRenderer->getHorizontalAlignment();
}

void Text::setTextVerticalAlignment(TextVAlignment alignment)
{
    _labelRenderer->setAlignment(_labelRenderer->getHorizontalAlignment(), alignment);
    sizeUpdate();
}

TextVAlignment Text::getTextVerticalAlignment() const
{
    return _labelRenderer->getVerticalAlignment();
}

void Text::setTouchScaleChangeEnabled(bool enabled)
{
    _touchScaleChangeEnabled = enabled;
}

bool Text::isTouchScaleChangeEnabled() const
{
    return _touchScaleChangeEnabled;
}

void Text::onPressStateChangedToNormal()
{
    if (!_touchScaleChangeEnabled) {
        return;
    }
    _labelRenderer->setScaleX(_normalScaleValueX);
    _labelRenderer->setScaleY(_normalScaleValueY);
}

void Text::onPressStateChangedToPressed()
{
    if (!_touchScaleChangeEnabled) {
        return;
    }
    _labelRenderer->setScaleX(_normalScaleValueX + _onSelectedScaleOffset);
    _labelRenderer->setScaleY(_normalScaleValueY + _onSelectedScaleOffset);
}

void Text::onPressStateChangedToDisabled()
{
}

void Text::updateFlippedX()
{
    _labelRenderer->setScaleX(_flippedX ? -1.0f : 1.0f);
}

void Text::updateFlippedY()
{
    _labelRenderer->setScaleY(_flippedY ? -1.0f : 1.0f);
}

void Text::onSizeChanged()
{
    Widget::onSizeChanged();
    _labelRendererAdaptDirty = true;
}

void Text::adaptRenderers()
{
    if (_labelRendererAdaptDirty) {
        labelScaleChangedWithSize();
        _labelRendererAdaptDirty = false;
    }
}

Size Text::getVirtualRendererSize() const
{
    return _labelRenderer->getContentSize();
}

Node* Text::getVirtualRenderer()
{
    return _labelRenderer;
}

void Text::labelScaleChangedWithSize()
{
    if (_ignoreSize) {
        _labelRenderer->setScale(1.0f);
        _normalScaleValueX = _normalScaleValueY = 1.0f;
    } else {
        _labelRenderer->setDimensions(text_detail::toDimension(_contentSize.width),
                                      text_detail::toDimension(_contentSize.height));
        if (!image_detail::fitScale(_labelRenderer, _labelRenderer->getContentSize(), _contentSize,
                                    &_normalScaleValueX, &_normalScaleValueY)) {
            return;
        }
    }
    _labelRenderer->setPosition(Vec2(_contentSize.width * 0.5f, _contentSize.height * 0.5f));
}

void Text::enableShadow(const Color4B& shadowColor, const Size& offset, int blurRadius)
{
    _labelRenderer->enableShadow(shadowColor, offset, blurRadius);
}

void Text::enableOutline(const Color4B& outlineColor, int outlineSize)
{
    _labelRenderer->enableOutline(outlineColor, outlineSize);
}

void Text::enableGlow(const Color4B& glowColor)
{
    if (_type == Type::TTF) {
        _labelRenderer->enableGlow(glowColor);
    }
}

void Text::disableEffect()
{
    _labelRenderer->disableEffect();
}

Widget* Text::createCloneInstance()
{
    return Text::create();
}

void Text::copySpecialProperties(Widget* widget)
{
    auto* label = dynamic_cast<Text*>(widget);
    if (!label) {
        return;
    }
    RefGuard keepModel(label);
    setFontName(label->_fontName);
    setFontSize(label->_fontSize);
    setString(label->getString());
    setTouchScaleChangeEnabled(label->_touchScaleChangeEnabled);
    setTextHorizontalAlignment(label->getTextHorizontalAlignment());
    setTextVerticalAlignment(label->getTextVerticalAlignment());
    setTextAreaSize(label->getTextAreaSize());
}

// TextAtlas.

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
    updateContentSizeWithTextureSize(_labelAtlasRenderer->getContentSize());
    _labelAtlasRendererAdaptDirty = true;
}

void TextAtlas::setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                            int itemHeight, const std::string& startCharMap)
{
    _stringValue = stringValue;
    _charMapFileName = charMapFile;
    _itemWidth = itemWidth;
    _itemHeight = itemHeight;
    _startCharMap = startCharMap;
    // An empty start string names character code 0.
    const int first = startCharMap.empty() ? 0 : static_cast<unsigned char>(startCharMap[0]);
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
    text_detail::fitLabel(_labelAtlasRenderer, _ignoreSize, _contentSize);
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
    setProperty(atlas->_stringValue, atlas->_charMapFileName, atlas->_itemWidth, atlas->_itemHeight,
                atlas->_startCharMap);
}

// TextBMFont.

TextBMFont::TextBMFont() : _labelBMFontRenderer(nullptr), _fntFileHasInit(false), _labelBMFontRendererAdaptDirty(true)
{
}

TextBMFont::~TextBMFont() = default;

TextBMFont* TextBMFont::create()
{
    auto* text = new TextBMFont();
    if (text->init()) {
        text->autorelease();
        return text;
    }
    delete text;
    return nullptr;
}

TextBMFont* TextBMFont::create(const std::string& text, const std::string& filename)
{
    auto* widget = new TextBMFont();
    if (!widget->init()) {
        delete widget;
        return nullptr;
    }
    widget->autorelease();
    widget->setFntFile(filename);
    widget->setString(text);
    return widget;
}

Ref* TextBMFont::createInstance()
{
    return TextBMFont::create();
}

void TextBMFont::initRenderer()
{
    _labelBMFontRenderer = Label::create();
    addProtectedChild(_labelBMFontRenderer, -1, -1);
}

std::string TextBMFont::getDescription() const
{
    return "TextBMFont";
}

void TextBMFont::setFntFile(const std::string& fileName)
{
    if (fileName.empty()) {
        return;
    }
    _fntFileName = fileName;
    _labelBMFontRenderer->setBMFontFilePath(fileName, Vec2::ZERO);
    _fntFileHasInit = true;
    setString(_stringValue);
}

void TextBMFont::setString(const std::string& value)
{
    _stringValue = value;
    if (!_fntFileHasInit) {
        return;
    }
    _labelBMFontRenderer->setString(value);
    updateContentSizeWithTextureSize(_labelBMFontRenderer->getContentSize());
    _labelBMFontRendererAdaptDirty = true;
}

const std::string& TextBMFont::getString() const
{
    return _stringValue;
}

long TextBMFont::getStringLength() const
{
    return _labelBMFontRenderer->getStringLength();
}

void TextBMFont::onSizeChanged()
{
    Widget::onSizeChanged();
    _labelBMFontRendererAdaptDirty = true;
}

void TextBMFont::adaptRenderers()
{
    if (_labelBMFontRendererAdaptDirty) {
        labelBMFontScaleChangedWithSize();
        _labelBMFontRendererAdaptDirty = false;
    }
}

Size TextBMFont::getVirtualRendererSize() const
{
    return _labelBMFontRenderer->getContentSize();
}

Node* TextBMFont::getVirtualRenderer()
{
    return _labelBMFontRenderer;
}

void TextBMFont::labelBMFontScaleChangedWithSize()
{
    text_detail::fitLabel(_labelBMFontRenderer, _ignoreSize, _contentSize);
}

Widget* TextBMFont::createCloneInstance()
{
    return TextBMFont::create();
}

void TextBMFont::copySpecialProperties(Widget* widget)
{
    auto* text = dynamic_cast<TextBMFont*>(widget);
    if (!text) {
        return;
    }
    RefGuard keepModel(text);
    setFntFile(text->_fntFileName);
    setString(text->_stringValue);
}

} // namespace lyra::ui
