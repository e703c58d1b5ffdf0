// An older bitmap-font label kept for scripts, builder files and editor readers: a plain node
// that owns one Label (its child, anchored bottom left at the node's origin) reading a BMFont
// .fnt file, forwards the text, alignment, width and colour to it, and takes the Label's
// content size as its own after every change.
//
// Failure: create and initWithString give null / false when the Label cannot load the .fnt
// file. Main thread only.
#pragma once

#include <string>

#include "2d/BlendProtocol.h"
#include "2d/text/LabelProtocol.h"
#include "2d/Node.h"
#include "base/Types.h"
#include "math/Vec2.h"

namespace lyra {

class Label;
class Sprite;

class LabelBMFont : public Node, public LabelProtocol, public BlendProtocol
{
public:
    // An empty label with no font.
    static LabelBMFont* create();
    // Null when the .fnt file cannot be loaded.
    static LabelBMFont* create(const std::string& str, const std::string& fntFile, float width = 0,
                               TextHAlignment alignment = TextHAlignment::LEFT, const Vec2& imageOffset = Vec2::ZERO);

    bool initWithString(const std::string& str, const std::string& fntFile, float width = 0,
                        TextHAlignment alignment = TextHAlignment::LEFT, const Vec2& imageOffset = Vec2::ZERO);

    void setString(const std::string& newString) override;
    const std::string& getString() const override;
    virtual void setAlignment(TextHAlignment alignment);
    // The maximum line width in points (negative counts as none).
    virtual void setWidth(float width);
    virtual void setLineBreakWithoutSpace(bool breakWithoutSpace);
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;
    // The letter's sprite of the Label, null past the text.
    virtual Sprite* getLetter(int index);

    // Loads the file only when it is another than the one the label has.
    void setFntFile(const std::string& fntFile, const Vec2& imageOffset = Vec2::ZERO);
    const std::string& getFntFile() const { return _fntFile; }

    std::string getDescription() const override;
    const Size& getContentSize() const override;
    // The Label's letter sprite at that index (the tag is the letter index).
    Node* getChildByTag(int tag) const override;
    Rect getBoundingBox() const override;
    void setColor(const Color3B& color) override;
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override;

    LabelBMFont();
    ~LabelBMFont() override;

protected:
    std::string _fntFile;
    // A child of this node, and one reference of the wrapper's own: whoever removes the
    // child (removeAllChildren, the label's removeFromParent), the wrapper keeps working on
    // it, though it no longer shows.
    Label* _label;
};

} // namespace lyra
