/*
 * Keeps an older system-font label interface working on top of one inner Label, which holds the
 * text, font, box, alignment and effects. Setters convert the older float arguments to the Label's
 * integer types, forward them and, where the layout may change, set _contentDirty. The new size is
 * not read at that point: visit copies it into this node before drawing, and getContentSize copies
 * it at once for a caller who asks earlier.
 */
#include "2d/text/LabelTTF.h"

#include "2d/text/Label.h"
#include "base/NumericCasts.h"
#include "base/StringUtils.h"

namespace lyra {

namespace {

// A float of the older interface as the int the Label takes; out of range or not a number
// would have no int value.
int toInt(float value)
{
    // The fraction is dropped, so 2.7 becomes 2, and values too large for an int stop at its
    // limits.
    return truncateSaturating<int>(value);
}

// A box side as the Label's unsigned size: negative or not a number is 0 (as large as the text).
unsigned int toUnsigned(float value)
{
    return truncateSaturating<unsigned int>(value);
}

// The shadow's alpha: the opacity's share of full alpha, kept within a byte.
uint8_t shadowAlpha(float opacity)
{
    // An opacity of 0.5 gives 127.5 and so 127. An opacity of 2 gives 510, which the clamp below
    // brings to 255; a bare cast to a byte would wrap it to 254.
    const int alpha = toInt(opacity * 255.0f);
    return static_cast<uint8_t>(alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha));
}

} // namespace

LabelTTF::LabelTTF() : _renderLabel(Label::create()), _contentDirty(false)
{
    // A reference of the wrapper's own, besides the one addChild takes, so the pointer stays valid
    // if the label is removed from the children.
    _renderLabel->retain();
    _renderLabel->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    addChild(_renderLabel);
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    // Both cascades are on because this class does not override the colour or opacity setters:
    // values set on the node reach the label through them.
    _cascadeColorEnabled = true;
    _cascadeOpacityEnabled = true;
}

LabelTTF::~LabelTTF()
{
    // Only the wrapper's own reference is given up here; the child list's reference goes later,
    // with the Node base.
    Label* label = _renderLabel;
    _renderLabel = nullptr;
    label->release();
}

LabelTTF* LabelTTF::create()
{
    auto* label = new LabelTTF();
    if (label->init()) {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

LabelTTF* LabelTTF::create(const std::string& string, const std::string& fontName, float fontSize,
                           const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    auto* label = new LabelTTF();
    // The result needs no check, since initWithString returns true in every case.
    label->initWithString(string, fontName, fontSize, dimensions, hAlignment, vAlignment);
    label->autorelease();
    return label;
}

LabelTTF* LabelTTF::createWithFontDefinition(const std::string& string, const FontDefinition& textDefinition)
{
    auto* label = new LabelTTF();
    label->initWithStringAndTextDefinition(string, textDefinition);
    label->autorelease();
    return label;
}

bool LabelTTF::initWithString(const std::string& string, const std::string& fontName, float fontSize,
                              const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    _renderLabel->setString(string);
    _renderLabel->setSystemFontSize(fontSize);
    // A side of 0 leaves that direction unbounded, so default dimensions let the label take the
    // size of its text.
    _renderLabel->setDimensions(toUnsigned(dimensions.width), toUnsigned(dimensions.height));
    _renderLabel->setAlignment(hAlignment, vAlignment);
    _renderLabel->setSystemFontName(fontName);
    // Marks the size as stale instead of copying it, so the label can be measured once after all
    // the settings are in.
    _contentDirty = true;
    return true;
}

bool LabelTTF::initWithStringAndTextDefinition(const std::string& string, const FontDefinition& textDefinition)
{
    _renderLabel->setFontDefinition(textDefinition);
    _renderLabel->setString(string);
    _contentDirty = true;
    return true;
}

void LabelTTF::setString(const std::string& string)
{
    _renderLabel->setString(string);
    // Several changes between two frames cost a single size copy in visit, as each of them just
    // sets the same flag.
    _contentDirty = true;
}

const std::string& LabelTTF::getString() const
{
    return _renderLabel->getString();
}

std::string LabelTTF::getDescription() const
{
    return StringUtils::format("<LabelTTF | FontName = %s, FontSize = %f, Label = '%s'>",
                               _renderLabel->getSystemFontName().c_str(),
                               static_cast<double>(_renderLabel->getSystemFontSize()),
                               _renderLabel->getString().c_str());
}

TextHAlignment LabelTTF::getHorizontalAlignment() const
{
    return _renderLabel->getHorizontalAlignment();
}

void LabelTTF::setHorizontalAlignment(TextHAlignment alignment)
{
    _renderLabel->setHorizontalAlignment(alignment);
    _contentDirty = true;
}

TextVAlignment LabelTTF::getVerticalAlignment() const
{
    return _renderLabel->getVerticalAlignment();
}

void LabelTTF::setVerticalAlignment(TextVAlignment verticalAlignment)
{
    _renderLabel->setVerticalAlignment(verticalAlignment);
    _contentDirty = true;
}

const Size& LabelTTF::getDimensions() const
{
    return _renderLabel->getDimensions();
}

void LabelTTF::setDimensions(const Size& dim)
{
    // Box sides are cut to whole numbers: 100.7 by 40.2 is passed on as 100 by 40.
    _renderLabel->setDimensions(toUnsigned(dim.width), toUnsigned(dim.height));
    _contentDirty = true;
}

float LabelTTF::getFontSize() const
{
    return _renderLabel->getSystemFontSize();
}

void LabelTTF::setFontSize(float fontSize)
{
    _renderLabel->setSystemFontSize(fontSize);
    _contentDirty = true;
}

const std::string& LabelTTF::getFontName() const
{
    return _renderLabel->getSystemFontName();
}

void LabelTTF::setFontName(const std::string& fontName)
{
    _renderLabel->setSystemFontName(fontName);
    _contentDirty = true;
}

void LabelTTF::enableShadow(const Size& shadowOffset, float shadowOpacity, float shadowBlur, bool /*mustUpdateTexture*/)
{
    // The older interface has no shadow colour, so it is black and the opacity sets just its
    // alpha. The blur loses its fraction.
    _renderLabel->enableShadow(Color4B(0, 0, 0, shadowAlpha(shadowOpacity)), shadowOffset, toInt(shadowBlur));
    _contentDirty = true;
}

void LabelTTF::disableShadow(bool /*mustUpdateTexture*/)
{
    _renderLabel->disableEffect();
    _contentDirty = true;
}

void LabelTTF::enableStroke(const Color3B& strokeColor, float strokeSize, bool /*mustUpdateTexture*/)
{
    // The stroke size is cut to a whole number, so 1.9 gives an outline of 1 and anything below 1
    // gives 0.
    _renderLabel->enableOutline(Color4B(strokeColor), toInt(strokeSize));
    _contentDirty = true;
}

void LabelTTF::disableStroke(bool /*mustUpdateTexture*/)
{
    _renderLabel->disableEffect();
    _contentDirty = true;
}

void LabelTTF::setFontFillColor(const Color3B& tintColor, bool /*mustUpdateTexture*/)
{
    // The flag is not set here, because a change of colour leaves the text's size as it was.
    _renderLabel->setTextColor(Color4B(tintColor));
}

void LabelTTF::setTextDefinition(const FontDefinition& theDefinition)
{
    _renderLabel->setFontDefinition(theDefinition);
    _contentDirty = true;
}

const FontDefinition& LabelTTF::getTextDefinition() const
{
    return _renderLabel->getFontDefinition();
}

void LabelTTF::setBlendFunc(const BlendFunc& blendFunc)
{
    _renderLabel->setBlendFunc(blendFunc);
}

const BlendFunc& LabelTTF::getBlendFunc() const
{
    return _renderLabel->getBlendFunc();
}

void LabelTTF::setFlippedX(bool flippedX)
{
    // Flipping is a scale of -1 on the inner label, so this node's own scale is left alone. The
    // call overwrites any horizontal scale given to the label itself.
    _renderLabel->setScaleX(flippedX ? -1.0f : 1.0f);
}

void LabelTTF::setFlippedY(bool flippedY)
{
    _renderLabel->setScaleY(flippedY ? -1.0f : 1.0f);
}

void LabelTTF::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Has to run before Node::visit: the node is anchored at its middle by default, so its
    // transform depends on the content size, and a late copy would draw this frame with the old
    // offset.
    if (_contentDirty) {
        setContentSize(_renderLabel->getContentSize());
        _contentDirty = false;
    }
    Node::visit(renderer, parentTransform, parentFlags);
}

const Size& LabelTTF::getContentSize() const
{
    // Lets a caller lay things out right after a setter, without waiting for a visit.
    // _contentDirty stays as it is, so a pending visit simply sets the size once more.
    const_cast<LabelTTF*>(this)->setContentSize(_renderLabel->getContentSize());
    return Node::getContentSize();
}

Rect LabelTTF::getBoundingBox() const
{
    return _renderLabel->getBoundingBox();
}

} // namespace lyra
