/*
 * Routes colour and opacity calls to Node, so a call through either base class reads and writes
 * the same state. Each body names Node explicitly: an unqualified call would find the override
 * itself and recurse without end.
 */
#include "2d/NodeRGBA.h"

namespace lyra {

__NodeRGBA::__NodeRGBA() = default;

__NodeRGBA::~__NodeRGBA() = default;

uint8_t __NodeRGBA::getOpacity() const
{
    return Node::getOpacity();
}

uint8_t __NodeRGBA::getDisplayedOpacity() const
{
    return Node::getDisplayedOpacity();
}

void __NodeRGBA::setOpacity(uint8_t opacity)
{
    Node::setOpacity(opacity);
}

void __NodeRGBA::updateDisplayedOpacity(uint8_t parentOpacity)
{
    Node::updateDisplayedOpacity(parentOpacity);
}

bool __NodeRGBA::isCascadeOpacityEnabled() const
{
    return Node::isCascadeOpacityEnabled();
}

void __NodeRGBA::setCascadeOpacityEnabled(bool cascadeOpacityEnabled)
{
    Node::setCascadeOpacityEnabled(cascadeOpacityEnabled);
}

// Node's reference is passed on without a copy, as in getDisplayedColor.
const Color3B& __NodeRGBA::getColor() const
{
    return Node::getColor();
}

const Color3B& __NodeRGBA::getDisplayedColor() const
{
    return Node::getDisplayedColor();
}

void __NodeRGBA::setColor(const Color3B& color)
{
    Node::setColor(color);
}

// The protocol names this argument just color; it is the parent's colour, not a new own colour as
// in setColor.
void __NodeRGBA::updateDisplayedColor(const Color3B& parentColor)
{
    Node::updateDisplayedColor(parentColor);
}

bool __NodeRGBA::isCascadeColorEnabled() const
{
    return Node::isCascadeColorEnabled();
}

void __NodeRGBA::setCascadeColorEnabled(bool cascadeColorEnabled)
{
    Node::setCascadeColorEnabled(cascadeColorEnabled);
}

void __NodeRGBA::setOpacityModifyRGB(bool value)
{
    Node::setOpacityModifyRGB(value);
}

bool __NodeRGBA::isOpacityModifyRGB() const
{
    return Node::isOpacityModifyRGB();
}

} // namespace lyra
