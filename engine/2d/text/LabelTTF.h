// An older platform-font label kept for scripts, builder files and the game's outlined label:
// a plain node that owns one Label (its child, anchored bottom left at the node's origin)
// drawing text with a system font, and describes it with a font name and size, a text box and
// alignments, or a whole FontDefinition. Changes are forwarded at once; the node takes the
// Label's content size lazily, at its next visit (or when asked for it).
//
// Every creation succeeds: a font that cannot be found falls back as the platform text does.
// Main thread only.
#pragma once

#include <string>

#include "2d/BlendProtocol.h"
#include "2d/text/LabelProtocol.h"
#include "2d/Node.h"
#include "base/Types.h"

namespace lyra {

class Label;

class LabelTTF : public Node, public LabelProtocol, public BlendProtocol
{
public:
    static LabelTTF* create();
    static LabelTTF* create(const std::string& string, const std::string& fontName, float fontSize,
                            const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::CENTER,
                            TextVAlignment vAlignment = TextVAlignment::TOP);
    static LabelTTF* createWithFontDefinition(const std::string& string, const FontDefinition& textDefinition);

    // Both always true.
    bool initWithString(const std::string& string, const std::string& fontName, float fontSize,
                        const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::LEFT,
                        TextVAlignment vAlignment = TextVAlignment::TOP);
    bool initWithStringAndTextDefinition(const std::string& string, const FontDefinition& textDefinition);

    void setTextDefinition(const FontDefinition& theDefinition);
    const FontDefinition& getTextDefinition() const;

    // Black shadow at `shadowOpacity` (0 to 1) of full alpha; the update flags are kept for
    // callers of the older interface and change nothing.
    void enableShadow(const Size& shadowOffset, float shadowOpacity, float shadowBlur, bool mustUpdateTexture = true);
    void disableShadow(bool mustUpdateTexture = true);
    void enableStroke(const Color3B& strokeColor, float strokeSize, bool mustUpdateTexture = true);
    void disableStroke(bool mustUpdateTexture = true);
    void setFontFillColor(const Color3B& tintColor, bool mustUpdateTexture = true);

    void setString(const std::string& label) override;
    const std::string& getString() const override;

    TextHAlignment getHorizontalAlignment() const;
    void setHorizontalAlignment(TextHAlignment alignment);
    TextVAlignment getVerticalAlignment() const;
    void setVerticalAlignment(TextVAlignment verticalAlignment);
    // The text box in points; zero is as large as the text.
    const Size& getDimensions() const;
    void setDimensions(const Size& dim);
    float getFontSize() const;
    void setFontSize(float fontSize);
    const std::string& getFontName() const;
    void setFontName(const std::string& fontName);

    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;
    // Mirror only the Label, whose scale becomes -1 or 1; the node's own scale stays.
    virtual void setFlippedX(bool flippedX);
    virtual void setFlippedY(bool flippedY);

    std::string getDescription() const override;
    const Size& getContentSize() const override;
    Rect getBoundingBox() const override;
    using Node::visit;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    LabelTTF();
    ~LabelTTF() override;

protected:
    // A child of this node, and one reference of the wrapper's own: whoever removes the
    // child (removeAllChildren, the label's removeFromParent), the wrapper keeps working on
    // it, though it no longer shows.
    Label* _renderLabel;
    bool _contentDirty;
};

} // namespace lyra
