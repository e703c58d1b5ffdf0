/*
 * Wraps one inner Label and forwards calls to it, so the text, line width, alignment and blend
 * function live there and not in this node. Setters that can alter the layout copy the label's
 * content size back afterwards, and getContentSize copies it again on each read. The wrapper
 * itself keeps the font path, which setFntFile compares to avoid a reload.
 */
#include "2d/text/LabelBMFont.h"

#include "2d/text/Label.h"
#include "2d/sprites/Sprite.h"
#include "base/NumericCasts.h"
#include "base/StringUtils.h"
#include "base/Vector.h"

namespace lyra {

namespace {

// A width as the Label's unsigned maximum line width: negative or not a number is none.
unsigned int lineWidth(float width)
{
    return truncateSaturating<unsigned int>(width);
}

} // namespace

LabelBMFont::LabelBMFont() : _label(Label::create())
{
    _label->retain();
    _label->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    addChild(_label);
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    // Lets an opacity set on this node reach the label; colour takes another way, through
    // setColor.
    _cascadeOpacityEnabled = true;
}

LabelBMFont::~LabelBMFont()
{
    // The member is cleared before the wrapper gives up its own reference. The reference held by
    // the child list is separate and goes when the Node base is destroyed.
    Label* label = _label;
    _label = nullptr;
    label->release();
}

LabelBMFont* LabelBMFont::create()
{
    auto* label = new LabelBMFont();
    if (label->init()) {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

LabelBMFont* LabelBMFont::create(const std::string& str, const std::string& fntFile, float width,
                                 TextHAlignment alignment, const Vec2& imageOffset)
{
    auto* label = new LabelBMFont();
    if (label->initWithString(str, fntFile, width, alignment, imageOffset)) {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

bool LabelBMFont::initWithString(const std::string& str, const std::string& fntFile, float width,
                                 TextHAlignment alignment, const Vec2& imageOffset)
{
    // The font is tried first, so a failed load returns before the path, width or text is changed.
    if (!_label->setBMFontFilePath(fntFile, imageOffset)) {
        return false;
    }
    _fntFile = fntFile;
    _label->setMaxLineWidth(lineWidth(width));
    // The current vertical alignment is passed back in, so only the horizontal one changes.
    _label->setAlignment(alignment, _label->getVerticalAlignment());
    _label->setString(str);
    // Copied last, because width, alignment and text can each change the laid-out size.
    setContentSize(_label->getContentSize());
    return true;
}

void LabelBMFont::setString(const std::string& newString)
{
    _label->setString(newString);
    setContentSize(_label->getContentSize());
}

const std::string& LabelBMFont::getString() const
{
    return _label->getString();
}

void LabelBMFont::setAlignment(TextHAlignment alignment)
{
    _label->setAlignment(alignment);
    setContentSize(_label->getContentSize());
}

void LabelBMFont::setWidth(float width)
{
    _label->setMaxLineWidth(lineWidth(width));
    setContentSize(_label->getContentSize());
}

void LabelBMFont::setLineBreakWithoutSpace(bool breakWithoutSpace)
{
    _label->setLineBreakWithoutSpace(breakWithoutSpace);
    setContentSize(_label->getContentSize());
}

void LabelBMFont::setBlendFunc(const BlendFunc& blendFunc)
{
    _label->setBlendFunc(blendFunc);
}

const BlendFunc& LabelBMFont::getBlendFunc() const
{
    return _label->getBlendFunc();
}

Sprite* LabelBMFont::getLetter(int index)
{
    return _label->getLetter(index);
}

void LabelBMFont::setFntFile(const std::string& fntFile, const Vec2& imageOffset)
{
    // Only the path is compared: a call with the same path does nothing, even if it brings another
    // image offset.
    if (fntFile != _fntFile) {
        _fntFile = fntFile;
        _label->setBMFontFilePath(fntFile, imageOffset);
    }
}

std::string LabelBMFont::getDescription() const
{
    return StringUtils::format("<LabelBMFont | Tag = %d, Label = '%s'>", _tag, _label->getString().c_str());
}

const Size& LabelBMFont::getContentSize() const
{
    // The label owns the real size, so this node's copy is refreshed at each read; the cast is
    // needed because the getter is const. The reference returned is to the Node's own copy.
    const_cast<LabelBMFont*>(this)->setContentSize(_label->getContentSize());
    return Node::getContentSize();
}

Node* LabelBMFont::getChildByTag(int tag) const
{
    return _label->getLetter(tag);
}

Rect LabelBMFont::getBoundingBox() const
{
    return _label->getBoundingBox();
}

void LabelBMFont::setColor(const Color3B& color)
{
    // The colour goes to the label alone; this node's own colour is not updated.
    _label->setColor(color);
}

void LabelBMFont::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    // Told directly because the label may have been removed from the children. While it is still a
    // child, the loop below reaches it a second time with the same value.
    _label->setOpacityModifyRGB(isOpacityModifyRGB);
    // A copy: a child's override may add or remove children while the flag goes round.
    const Vector<Node*> children = _children;
    for (Node* child : children) {
        child->setOpacityModifyRGB(isOpacityModifyRGB);
    }
}

bool LabelBMFont::isOpacityModifyRGB() const
{
    return _label->isOpacityModifyRGB();
}

} // namespace lyra
