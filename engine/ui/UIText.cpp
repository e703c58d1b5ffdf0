/*
 * Shows text through a single Label child and keeps the widget size and the label in step. Setters
 * that change the layout pass the value to the label and then call sizeUpdate, which offers the
 * label's new size to the widget and raises a dirty flag; scale and position are worked out later,
 * in adaptRenderers. setFontName chooses between a font file and a system font and records the
 * choice in _type, which setFontSize and enableGlow follow. The label is made in initRenderer, so
 * init has to succeed before a setter is used.
 */
#include "ui/UIText.h"

#include <cctype>

#include "2d/text/Label.h"
#include "base/NumericCasts.h"
#include "base/RefGuard.h"
#include "platform/FileUtils.h"
#include "ui/UIImageLoad.h"

namespace lyra::ui {

// Pairs the type name with its creator so that the object factory can build a Text from the name.
ObjectFactory::TInfo Text::__Type("Text", &Text::createInstance);

namespace text_detail {

// A size from a script: negative and not a number give 0, past what fits the largest.
unsigned int toDimension(float value)
{
    // The fraction is dropped: a width of 120.7 becomes 120.
    return truncateSaturating<unsigned int>(value);
}

} // namespace text_detail

// Text.

Text::Text()
    : _touchScaleChangeEnabled(false), _normalScaleValueX(1.0f), _normalScaleValueY(1.0f),
      _fontName("Thonburi"), _fontSize(10), _onSelectedScaleOffset(0.5f), _labelRenderer(nullptr),
      _labelRendererAdaptDirty(true), _type(Type::SYSTEM)
{
}

Text::~Text() = default;

// Only a widget whose init succeeded goes to the autorelease pool; a failed one is deleted here
// and the caller gets null. A caller that wants to keep the result has to retain it or add it to a
// parent.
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

namespace {

// Looks at what follows the last dot, in lower case: "fonts/Main.TTF" gives "ttf" and is true,
// while "Thonburi" has no dot and is false.
bool hasFontFileEnding(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    std::string ending = name.substr(dot + 1);
    for (char& c : ending) {
        // tolower is undefined for negative values other than EOF, and a plain char can be
        // negative for a non-ASCII byte, hence the cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ending == "ttf" || ending == "otf" || ending == "ttc";
}

} // namespace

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
    // The font goes on at its own size before there is text to lay out. Text first would be
    // rendered by the device in the label's first font, and the font file at the default size
    // would fetch (and often make) a whole glyph atlas, both thrown away at once.
    _fontSize = fontSize;
    setFontName(fontName);
    // Still needed after setFontName: for a system font that call sets only the name, and the size
    // reaches the label here.
    setFontSize(fontSize);
    _labelRenderer->setString(textContent);
    sizeUpdate();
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

// Run after each change that can alter the label's size. The flag is raised here as well as in
// onSizeChanged, because the label may need a new fit even when the widget's own size stays as it
// was.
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
    // A font file's size is part of the label's TTF configuration, so that is read, changed and
    // put back whole, which keeps its other settings. A system font has a separate size setter.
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
    // The existence of the file decides, not the look of the name. In the file case the
    // configuration takes _fontSize, so a caller that wants another size should set that member
    // first, as init does.
    if (FileUtils::getInstance()->isFileExist(name)) {
        TTFConfig config = _labelRenderer->getTTFConfig();
        config.fontFilePath = name;
        config.fontSize = _fontSize;
        _labelRenderer->setTTFConfig(config);
        _type = Type::TTF;
    } else {
        // A font file's name that is not there is named once, as every missing file is, and
        // then taken as a system font's name like any other.
        if (hasFontFileEnding(name)) {
            FileUtils::getInstance()->noteIfMissing(name);
        }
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

// Lasts only while the widget ignores its set size; for a text sized by hand the next
// adaptRenderers replaces these dimensions with the content size.
void Text::setTextAreaSize(const Size& size)
{
    _labelRenderer->setDimensions(text_detail::toDimension(size.width),
                                  text_detail::toDimension(size.height));
    sizeUpdate();
}

const Size& Text::getTextAreaSize() const
{
    return _labelRenderer->getDimensions();
}

void Text::setTextHorizontalAlignment(TextHAlignment alignment)
{
    // The label takes both alignments in one call, so the other one is read back and passed
    // unchanged.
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
    // The offset is added to the fitted scale, not multiplied: with the default 0.5 a scale of 1.0
    // becomes 1.5, and a fitted 0.8 becomes 1.3.
    _labelRenderer->setScaleX(_normalScaleValueX + _onSelectedScaleOffset);
    _labelRenderer->setScaleY(_normalScaleValueY + _onSelectedScaleOffset);
}

// A disabled text keeps whatever scale it had.
void Text::onPressStateChangedToDisabled() {}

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
    // Several setters in a row cost one fit, since they only raise the flag.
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
    // At its natural size the label is drawn unscaled, and the scale that the press states start
    // from goes back to 1 with it.
    if (_ignoreSize) {
        _labelRenderer->setScale(1.0f);
        _normalScaleValueX = _normalScaleValueY = 1.0f;
    } else {
        // The wrapping box goes on before the fit, because the scale is taken from the size the
        // label has after wrapping. fitScale also fills in the normal scale values used by the
        // press states; when it returns false the label is not moved.
        _labelRenderer->setDimensions(text_detail::toDimension(_contentSize.width),
                                      text_detail::toDimension(_contentSize.height));
        if (!image_detail::fitScale(_labelRenderer, _labelRenderer->getContentSize(), _contentSize,
                                    &_normalScaleValueX, &_normalScaleValueY)) {
            return;
        }
    }
    // The middle of the widget: a content size of 200 by 50 gives (100, 25).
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
    // Glow is passed on for font files only; with a system font the call does nothing.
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
    // A model of another type leaves this widget unchanged.
    auto* label = dynamic_cast<Text*>(widget);
    if (!label) {
        return;
    }
    RefGuard keepModel(label);
    // The model's size first, so that its font file comes at that size (see init).
    _fontSize = label->_fontSize;
    setFontName(label->_fontName);
    setFontSize(label->_fontSize);
    setString(label->getString());
    setTouchScaleChangeEnabled(label->_touchScaleChangeEnabled);
    setTextHorizontalAlignment(label->getTextHorizontalAlignment());
    setTextVerticalAlignment(label->getTextVerticalAlignment());
    setTextAreaSize(label->getTextAreaSize());
}

} // namespace lyra::ui
