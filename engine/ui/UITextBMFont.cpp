/*
 * Draws a string with a bitmap font through one Label child, with the font and the string free to
 * arrive in either order. setString keeps the string and stops there until a font has been set;
 * setFntFile then sets the font and sends the kept string through setString again. From there the
 * label's size is offered to the widget, and a dirty flag leaves the fitting to adaptRenderers.
 * The label is made in initRenderer, so init has to succeed before either setter is called.
 */
#include "ui/UITextBMFont.h"

#include "2d/text/Label.h"
#include "base/RefGuard.h"
#include "ui/UIImageLoad.h"

namespace lyra::ui {

ObjectFactory::TInfo TextBMFont::__Type("TextBMFont", &TextBMFont::createInstance);

TextBMFont::TextBMFont()
    : _labelBMFontRenderer(nullptr), _fntFileHasInit(false), _labelBMFontRendererAdaptDirty(true)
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
    // With the font first, the text is laid out as soon as it is set.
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
    // An empty name keeps the present font, if there is one. A clone of a widget without a font
    // relies on this, as its model's name is empty.
    if (fileName.empty()) {
        return;
    }
    _fntFileName = fileName;
    _labelBMFontRenderer->setBMFontFilePath(fileName, Vec2::ZERO);
    // Must be set before the setString below, which otherwise returns without touching the label.
    _fntFileHasInit = true;
    // Needed for a change of font as well: the same string has another size in the new font, and
    // setString measures it and asks for a new fit. The argument is the member itself, so the
    // assignment there is a harmless self-assignment.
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
    // The kept string and not the label's, so a text set before the font can already be read back.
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
    // The flag is raised by setString and onSizeChanged, so an unchanged widget is not fitted
    // again.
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
    image_detail::fitToContent(_labelBMFontRenderer, _ignoreSize, _contentSize);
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
    // The order does not matter for the result: without a font the string is just kept, and with
    // one it is laid out again.
    setFntFile(text->_fntFileName);
    setString(text->_stringValue);
}

} // namespace lyra::ui
