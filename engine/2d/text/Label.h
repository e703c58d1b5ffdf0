// The engine's text node. One class draws four kinds of text: TrueType fonts rendered into a
// shared glyph atlas, bitmap fonts and character maps (also atlases), and platform text that
// the device renders into one texture. Atlas text is laid out letter by letter
// (LabelTextFormatter) and drawn as quads, one sprite batch per atlas page, the label itself
// being the batch of page 0; platform text is one child sprite. Shadow, outline and glow
// effects, per-letter sprites on request, and a top-to-bottom two-colour gradient for
// platform text come on top.
//
// Ownership: the label holds one reference of its atlas (given back to FontAtlasCache), one
// of its letter template sprite, and owns its kerning array; the page batches, the text
// sprite, its shadow sprite and letter sprites are children. Layout and platform rendering
// run lazily (visit, getContentSize, getLetter) after something marked the content dirty.
// Main thread only.
#pragma once

#include "2d/text/FontLetterDefinition.h"
#include "2d/text/LabelProtocol.h"
#include "2d/text/LabelTypes.h"
#include "2d/sprites/SpriteBatchNode.h"
#include "base/Types.h"
#include "math/Geometry.h"
#include "math/Mat4.h"
#include "renderer/CustomCommand.h"

#include <string>
#include <vector>

namespace lyra {

class EventListenerCustom;
class FontAtlas;
class Sprite;
class Texture2D;

enum class LabelEffect
{
    NORMAL,
    OUTLINE,
    SHADOW,
    GLOW
};

class Label : public SpriteBatchNode, public LabelProtocol
{
public:
    // The point size distance-field atlases are rendered at; labels scale from it.
    static const int DistanceFieldFontSize;

    enum class LabelType
    {
        TTF,
        BMFONT,
        CHARMAP,
        STRING_TEXTURE
    };

    // One laid-out UTF-16 unit: the atlas record, the top-left corner of its cell in the
    // label (points), its size (points) and its quad's index in its page's batch.
    struct LetterInfo
    {
        FontLetterDefinition def;
        Vec2 position;
        Size contentSize;
        int atlasIndex = 0;
    };

    // Every factory returns an autoreleased label, or null.
    static Label* create();
    static Label* createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                       const Size& dimensions = Size::ZERO,
                                       TextHAlignment hAlignment = TextHAlignment::LEFT,
                                       TextVAlignment vAlignment = TextVAlignment::TOP);
    // Null when the file does not exist or the font cannot be loaded at that size.
    static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                const Size& dimensions = Size::ZERO,
                                TextHAlignment hAlignment = TextHAlignment::LEFT,
                                TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* createWithTTF(const TTFConfig& ttfConfig, const std::string& text,
                                TextHAlignment alignment = TextHAlignment::LEFT, int maxLineWidth = 0);
    static Label* createWithBMFont(const std::string& bmfontFilePath, const std::string& text,
                                   const TextHAlignment& alignment = TextHAlignment::LEFT, int maxLineWidth = 0,
                                   const Vec2& imageOffset = Vec2::ZERO);
    static Label* createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    static Label* createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static Label* createWithCharMap(const std::string& plistFile);

    // Font setup. A failed setup resets the label to platform text ("Helvetica" 12, white).
    virtual bool setTTFConfig(const TTFConfig& ttfConfig);
    virtual const TTFConfig& getTTFConfig() const { return _fontConfig; }
    virtual bool setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset = Vec2::ZERO);
    const std::string& getBMFontFilePath() const { return _bmFontPath; }
    virtual bool setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(const std::string& plistFile);
    // Marks the font dirty only on a real change; an atlas label then drops its atlas and
    // shows platform text at its next update.
    virtual void setSystemFontName(const std::string& systemFont);
    virtual const std::string& getSystemFontName() const { return _systemFont; }
    virtual void setSystemFontSize(float fontSize);
    virtual float getSystemFontSize() const { return _systemFontSize; }

    // UTF-8; the same text again changes nothing.
    void setString(const std::string& text) override;
    const std::string& getString() const override { return _originalUTF8String; }

    virtual void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return _textColor; }

    // The offset is in points; the blur radius is not used (there is no blur).
    virtual void enableShadow(const Color4B& shadowColor = Color4B::BLACK, const Size& offset = Size(2, -2),
                              int blurRadius = 0);
    virtual void enableOutline(const Color4B& outlineColor, int outlineSize = -1);
    // TrueType labels only: switches the atlas to a distance field.
    virtual void enableGlow(const Color4B& glowColor);
    virtual void disableEffect();

    // Lays out or re-renders now; run lazily by visit, getContentSize and getLetter.
    virtual void updateContent();

    // Platform text: the text colour at the top blending into the second at the bottom.
    virtual void setTextColor2(const Color4B& color, const Color4B& color2);
    const Color4B& getTextColor2() const { return _textColor2; }

    // A sprite standing for one laid-out letter (moving, scaling or colouring it changes the
    // letter); null for platform text, out-of-range indexes and letters the font lacks.
    virtual Sprite* getLetter(int letterIndex);

    // Takes a whole description for platform text; the content update then keeps it.
    virtual void setFontDefinition(const FontDefinition& textDefinition);
    const FontDefinition& getFontDefinition() const { return _fontDefinition; }

    // Length of the current text in UTF-16 units.
    int getStringLength() const;
    int getStringNumLines() const;

    void setAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _vAlignment); }
    void setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment);
    TextHAlignment getTextAlignment() const { return _hAlignment; }
    void setHorizontalAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _vAlignment); }
    TextHAlignment getHorizontalAlignment() const { return _hAlignment; }
    void setVerticalAlignment(TextVAlignment vAlignment) { setAlignment(_hAlignment, vAlignment); }
    TextVAlignment getVerticalAlignment() const { return _vAlignment; }

    void setLineBreakWithoutSpace(bool breakWithoutSpace);
    // Ignored while a label width is set.
    void setMaxLineWidth(unsigned int maxLineWidth);
    unsigned int getMaxLineWidth() const { return _maxLineWidth; }
    void setWidth(unsigned int width) { setDimensions(width, _labelHeight); }
    unsigned int getWidth() const { return _labelWidth; }
    void setHeight(unsigned int height) { setDimensions(_labelWidth, height); }
    unsigned int getHeight() const { return _labelHeight; }
    // A fixed text box (0 = free on that side); the width is also the line-breaking width.
    void setDimensions(unsigned int width, unsigned int height);
    // A side of a box given as a size: a negative or NaN side is 0, one past the largest
    // unsigned value that value, so that no size a script passes is converted out of range.
    static unsigned int dimensionSide(float side);
    const Size& getDimensions() const { return _labelDimensions; }

    // Atlas labels only ("Not supported system font!" otherwise). Pixels.
    void setLineHeight(float height);
    float getLineHeight() const;
    void setAdditionalKerning(float space);
    float getAdditionalKerning() const;

    // TrueType only: trims the space above the tallest letter of the first line and below
    // the lowest descender.
    void setClipMarginEnabled(bool clipEnabled) { _clipEnabled = clipEnabled; }
    bool isClipMarginEnabled() const { return _clipEnabled; }

    FontAtlas* getFontAtlas() const { return _fontAtlas; }
    LabelType getLabelType() const { return _currentLabelType; }
    LabelEffect getLabelEffectType() const { return _currLabelEffect; }
    bool isShadowEnabled() const { return _shadowEnabled; }
    // Pixels (the offset given × the content scale factor).
    const Size& getShadowOffset() const { return _shadowOffset; }
    const Color4B& getEffectColor() const { return _effectColor; }
    int getOutlineSize() const { return _outlineSize; }
    float getFontScale() const { return _fontScale; }
    // The letter records of the last layout; the first getLettersShown() of them count.
    const std::vector<LetterInfo>& getLettersInfo() const { return _lettersInfo; }
    int getLettersShown() const { return _limitShowCount; }
    const std::u16string& getCurrentUTF16String() const { return _currentUTF16String; }
    Sprite* getTextSprite() const { return _textSprite; }
    Sprite* getShadowSprite() const { return _shadowNode; }

    std::string getDescription() const override;

    // With a distance field the font scale is folded in; the getters return what was set.
    void setScaleX(float scaleX) override;
    float getScaleX() const override;
    void setScaleY(float scaleY) override;
    float getScaleY() const override;
    void setScale(float scale) override;
    using SpriteBatchNode::setScale;

    // Runs a pending font change and layout first.
    const Size& getContentSize() const override;
    Rect getBoundingBox() const override;

    // Not supported: "addChild: is not supported on Label." and nothing is added, whichever
    // form is called. (Default arguments on the three-argument form would make the shorter
    // calls ambiguous beside the inherited forms.)
    using SpriteBatchNode::addChild;
    void addChild(Node* child) override;
    void addChild(Node* child, int zOrder) override;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void sortAllChildren() override;
    // The label's children are its own (text and shadow sprites, page batches, letter
    // sprites). Whoever takes them away, the label forgets them first and makes what it
    // needs again at its next update; the text keeps showing.
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }
    void setBlendFunc(const BlendFunc& blendFunc) override;

    // Layout steps, shared with LabelTextFormatter.
    // Whether the record is valid.
    bool recordLetterInfo(const Vec2& point, const FontLetterDefinition& letterDef, int spriteIndex);
    // Always false.
    bool recordPlaceholderInfo(int spriteIndex);
    void computeStringNumLines();
    bool computeHorizontalKernings(const std::u16string& stringToRender);
    void updateQuads();

    ~Label() override;

protected:
    friend class LabelTextFormatter;

    Label(FontAtlas* atlas = nullptr, TextHAlignment hAlignment = TextHAlignment::LEFT,
          TextVAlignment vAlignment = TextVAlignment::TOP, bool useDistanceField = false, bool useA8Shader = false);

    void reset();
    void updateFont();
    void onDraw(const Mat4& transform, uint32_t flags);
    void drawShadowWithoutBlur();
    void drawTextSprite(Renderer* renderer, uint32_t parentFlags);
    void createSpriteWithFontDefinition();
    void setSpriteShader();
    void updateColor() override;

    // Takes a child out now and keeps it alive until releaseRemovedChildren: its destructor
    // may call back into the label, which must be consistent by then.
    void removeChildLater(Node* child);
    void removeAllChildrenLater();
    void releaseRemovedChildren();

    virtual void setFontAtlas(FontAtlas* atlas, bool distanceFieldEnabled = false, bool useA8Shader = false);
    virtual void alignText();
    virtual void updateShaderProgram();

private:
    // Resets the label when the atlas could not be had; on success the label takes the
    // caller's reference.
    bool useAtlas(FontAtlas* atlas, LabelType type);
    // Clears _fontAtlas before the release, which may reach back into the label.
    void giveBackAtlas();
    // Null for a negative index; grows the letter records to reach it.
    LetterInfo* letterSlot(int index);
    void styleShadow(Sprite* shadow);
    void drawPages();
    // Clears every pointer the label keeps to the child and marks what must be made again.
    void forgetChild(Node* child);
    // The letter sprite getLetter made for the index and still a child of the label, or null.
    Sprite* madeLetter(int letterIndex) const;
    void forgetMadeLetter(Node* child);
    // One batch per page of the atlas, each drawing from that page's texture: batches of
    // another font's pages, or of pages a purge dropped, are bound to the current pages and
    // batches of pages the atlas no longer has go.
    void bindPageBatches();
    // Drops the children and lays the text out again on the purged atlas.
    void relayoutAfterPurge();
    // A label off the stage does not hear the purge event: it notices the purge here.
    void catchUpWithPurge();

protected:
    std::string _bmFontPath;
    bool _isOpacityModifyRGB;
    bool _contentDirty;
    bool _fontDirty;
    std::string _systemFont;
    float _systemFontSize;
    LabelType _currentLabelType;
    // Entry 0 is the label; an entry is null from the removal of its batch until the next
    // layout.
    std::vector<SpriteBatchNode*> _batchNodes;
    FontAtlas* _fontAtlas;
    std::vector<LetterInfo> _lettersInfo;
    // The first page's letter sprites getLetter made, by letter index, not held: each slot is
    // cleared when its sprite leaves the label, so that a request finds its sprite without a
    // walk over the label's other letters.
    std::vector<Sprite*> _madeLetters;
    TTFConfig _fontConfig;
    Sprite* _textSprite;
    FontDefinition _fontDefinition;
    bool _compatibleMode;
    Sprite* _reusedLetter;
    Rect _reusedRect;
    int _limitShowCount;
    float _additionalKerning;
    float _commonLineHeight;
    bool _lineBreakWithoutSpaces;
    int* _horizontalKernings;
    unsigned int _maxLineWidth;
    Size _labelDimensions;
    unsigned int _labelWidth;
    unsigned int _labelHeight;
    TextHAlignment _hAlignment;
    TextVAlignment _vAlignment;
    int _currNumLines;
    std::u16string _currentUTF16String;
    std::string _originalUTF8String;
    float _fontScale;
    bool _useDistanceField;
    bool _useA8Shader;
    LabelEffect _currLabelEffect;
    Color4B _effectColor;
    Color4F _effectColorF;
    int _uniformEffectColor;
    int _uniformTextColor;
    CustomCommand _customCommand;
    bool _shadowDirty;
    bool _shadowEnabled;
    Size _shadowOffset;
    int _shadowBlurRadius;
    Mat4 _shadowTransform;
    Color3B _shadowColor;
    float _shadowOpacity;
    Sprite* _shadowNode;
    int _outlineSize;
    Color4B _textColor;
    Color4B _textColor2;
    bool _clipEnabled;
    bool _blendFuncDirty;
    bool _insideBounds;

    EventListenerCustom* _purgeTextureListener;
    // The atlas's purge count when the label last laid its text out on it.
    unsigned int _atlasPurgeCount;
    std::vector<Node*> _removedChildren;
};

} // namespace lyra
