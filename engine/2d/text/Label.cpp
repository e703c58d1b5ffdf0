/*
 * Shows a string either as one quad per letter from a shared glyph atlas or, with no atlas, as a
 * single sprite of text rendered to an image. Setters mostly record a value and raise a dirty
 * flag; the next measure or visit runs updateFont and then updateContent, which rebuilds the quads
 * or the sprite. For atlas text the letters' places are kept in _lettersInfo, and updateQuads
 * turns them into quads in one batch per atlas page, the label itself being the batch of page 0. A
 * purge of the atlas makes its pages stale, so each label compares purge counts before using its
 * quads. Children being dropped are parked in _removedChildren and released once the label's own
 * pointers are consistent.
 */
#include "2d/text/Label.h"

#include <limits>

#include "2d/text/FontAtlas.h"
#include "2d/text/Font.h"
#include "2d/text/FontAtlasCache.h"
#include "2d/text/LabelTextFormatter.h"
#include "2d/sprites/Sprite.h"
#include "base/AutoreleasePool.h"
#include "base/ContentScale.h"
#include "base/Director.h"
#include "base/NumericCasts.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/StringUtils.h"
#include "platform/FileUtils.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/ShaderSources.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

#include <algorithm>
#include <cstdio>

namespace lyra {

// The divisor setTTFConfig uses to turn a requested font size into a node scale for distance-field
// text.
const int Label::DistanceFieldFontSize = kDistanceFieldFontSize;

namespace {

// The atlas of a label's first page holds this many quads before it grows.
constexpr ssize_t kFirstPageCapacity = 30;

// The platform-text gradient: the sprite's colour at the top row of the text image (texture
// y 0) blending into color2 at the bottom row. The texture is premultiplied, so color2 is
// weighted by the texel's alpha as well: transparent texels stay transparent.
const char* const kGradientFrag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform vec3 color2;

void main()
{
    vec4 c = v_fragmentColor * texture2D(LY_Texture0, v_texCoord);
    gl_FragColor.rgb = c.rgb + (color2 * c.a - c.rgb) * v_texCoord.y;
    gl_FragColor.a = c.a;
}
)";

// A sprite of the texture whose only reference is the caller's. The text sprite is the
// label's alone: not left in the frame's pool, a text image replaced (text or font changing
// several times in one frame, as a widget being set up does) gives its pixels back at once
// rather than at the end of the frame.
Sprite* spriteHeldByCaller(Texture2D* texture)
{
    // The new sprite is autoreleased into this local pool, which empties when the function
    // returns, so the retain below must happen first or the caller would get a dead pointer. The
    // caller owes one release.
    AutoreleasePool ownPool("label sprite");
    Sprite* sprite = Sprite::createWithTexture(texture);
    if (sprite) {
        sprite->retain();
    }
    return sprite;
}

// Text that is not valid UTF-8 counts as empty.
std::u16string utf16OrEmpty(const std::string& utf8)
{
    std::u16string utf16;
    if (!StringUtils::UTF8ToUTF16(utf8, utf16)) {
        // Whatever the converter may have written before it failed must not be laid out.
        utf16.clear();
    }
    return utf16;
}

// A label whose setup fails is deleted rather than handed out half made.
template <typename Setup>
Label* setUpOrDelete(Label* label, Setup setup)
{
    // The setup runs before autorelease, so a label that fails still has just the reference from
    // new and can be deleted directly; deleting one already in a pool would leave the pool holding
    // a dead pointer.
    if (setup(label)) {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

} // namespace

// ---- factories ---------------------------------------------------------------------------------

Label* Label::create()
{
    // With no atlas passed, the label begins on the system-font path with the defaults set by
    // reset.
    auto* label = new Label();
    label->autorelease();
    return label;
}

// Turns a box side into whole units, the fraction dropped: 120.9 gives 120. A plain cast of a
// negative or too large float to unsigned is undefined in C++, hence the helper. In setDimensions
// a width of 0 means no line limit.
unsigned int Label::dimensionSide(float side)
{
    return truncateSaturating<unsigned int>(side);
}

// No step here can fail and nothing is rendered yet: the setters raise flags, and the first
// measure or visit renders the text once for all of them. A font that cannot be used therefore
// shows up there, not as a null result.
Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                   const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    auto* label = new Label(nullptr, hAlignment, vAlignment);
    label->setSystemFontName(font);
    label->setSystemFontSize(fontSize);
    label->setDimensions(dimensionSide(dimensions.width), dimensionSide(dimensions.height));
    label->setString(text);
    label->autorelease();
    return label;
}

// Null when the file is missing, the size does not fit an int or setTTFConfig gets no atlas; the
// label is then already deleted.
Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    return setUpOrDelete(new Label(nullptr, hAlignment, vAlignment), [&](Label* label) {
        if (FileUtils::getInstance()->noteIfMissing(fontFile)) {
            return false;
        }
        // A size that is no number, or past what an int holds, makes no font.
        if (!(fontSize > -2147483648.0f && fontSize < 2147483648.0f)) {
            return false;
        }
        // The cast drops the fraction, 24.7 giving 24. The range test above is written negated so
        // that NaN, for which both comparisons are false, is refused before it gets here, where
        // casting it would be undefined.
        TTFConfig ttfConfig(fontFile.c_str(), static_cast<int>(fontSize), GlyphCollection::DYNAMIC);
        if (!label->setTTFConfig(ttfConfig)) {
            return false;
        }
        label->setDimensions(dimensionSide(dimensions.width), dimensionSide(dimensions.height));
        label->setString(text);
        return true;
    });
}

Label* Label::createWithTTF(const TTFConfig& ttfConfig, const std::string& text, TextHAlignment alignment,
                            int maxLineWidth)
{
    return setUpOrDelete(new Label(nullptr, alignment), [&](Label* label) {
        if (FileUtils::getInstance()->noteIfMissing(ttfConfig.fontFilePath) || !label->setTTFConfig(ttfConfig)) {
            return false;
        }
        // Zero means no limit. A negative argument wraps to a huge unsigned value, -1 to
        // 4294967295, which alignText treats as a width the text does not exceed.
        label->setMaxLineWidth(static_cast<unsigned int>(maxLineWidth));
        label->setString(text);
        return true;
    });
}

Label* Label::createWithBMFont(const std::string& bmfontFilePath, const std::string& text,
                               const TextHAlignment& alignment, int maxLineWidth, const Vec2& imageOffset)
{
    return setUpOrDelete(new Label(nullptr, alignment), [&](Label* label) {
        if (!label->setBMFontFilePath(bmfontFilePath, imageOffset)) {
            return false;
        }
        label->setMaxLineWidth(static_cast<unsigned int>(maxLineWidth));
        label->setString(text);
        return true;
    });
}

// The character-map factories hand back a label without text; the caller sets the string
// afterwards.
Label* Label::createWithCharMap(const std::string& plistFile)
{
    return setUpOrDelete(new Label(), [&](Label* label) { return label->setCharMap(plistFile); });
}

Label* Label::createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    return setUpOrDelete(new Label(),
                         [&](Label* label) { return label->setCharMap(texture, itemWidth, itemHeight, startCharMap); });
}

Label* Label::createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    return setUpOrDelete(new Label(), [&](Label* label) {
        return label->setCharMap(charMapFile, itemWidth, itemHeight, startCharMap);
    });
}

// ---- construction ------------------------------------------------------------------------------

Label::Label(FontAtlas* atlas, TextHAlignment hAlignment, TextVAlignment vAlignment, bool useDistanceField,
             bool useA8Shader)
    : _isOpacityModifyRGB(false), _contentDirty(false), _fontDirty(false), _systemFontSize(12.0f),
      _currentLabelType(LabelType::STRING_TEXTURE), _fontAtlas(nullptr), _textSprite(nullptr),
      _compatibleMode(false), _reusedLetter(nullptr), _limitShowCount(0), _additionalKerning(0.0f),
      _commonLineHeight(0.0f), _lineBreakWithoutSpaces(false), _horizontalKernings(nullptr), _maxLineWidth(0),
      _labelWidth(0), _labelHeight(0), _hAlignment(hAlignment), _vAlignment(vAlignment), _currNumLines(-1),
      _fontScale(1.0f), _useDistanceField(useDistanceField), _useA8Shader(useA8Shader),
      _currLabelEffect(LabelEffect::NORMAL), _effectColorF(Color4F::BLACK), _uniformEffectColor(-1),
      _uniformTextColor(-1), _shadowDirty(false), _shadowEnabled(false), _shadowBlurRadius(0), _shadowOpacity(0.0f),
      _shadowNode(nullptr), _outlineSize(0), _clipEnabled(false), _blendFuncDirty(false), _insideBounds(true),
      _purgeTextureListener(nullptr), _atlasPurgeCount(0)
{
    // The letters' records of their quads follow every removal at once.
    _leavesQuadGaps = false;
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    // Fills in what the initialiser list leaves out, such as the font config, batch list and text
    // colours. It has to come before the atlas is installed, because reset gives back any atlas
    // the label holds.
    reset();
    // An atlas handed in comes with the caller's reference, which the label keeps.
    if (atlas) {
        setFontAtlas(atlas, useDistanceField, useA8Shader);
    }

    // The event names the purged atlas in its user data, so a label reacts only when it is a TTF
    // label showing that very atlas. A label the event did not reach is covered by
    // catchUpWithPurge.
    _purgeTextureListener = EventListenerCustom::create(FontAtlas::EVENT_PURGE_TEXTURES, [this](EventCustom* event) {
        if (_fontAtlas && _currentLabelType == LabelType::TTF && event->getUserData() == _fontAtlas) {
            relayoutAfterPurge();
        }
    });
    if (_purgeTextureListener && _eventDispatcher) {
        _eventDispatcher->addEventListenerWithSceneGraphPriority(_purgeTextureListener, this);
    }
}

// Gives back what the label holds by hand: the kerning array, the atlas reference, the listener
// and the scratch sprite. The listener must go because its lambda captures this, and a later purge
// event would run it on a dead label. The text sprite, shadow and page batches are children and go
// with the node.
Label::~Label()
{
    delete[] _horizontalKernings;
    _horizontalKernings = nullptr;
    giveBackAtlas();
    if (_eventDispatcher && _purgeTextureListener) {
        _eventDispatcher->removeEventListener(_purgeTextureListener);
    }
    _purgeTextureListener = nullptr;
    LY_SAFE_RELEASE_NULL(_reusedLetter);
}

// Puts the label back to system-font text in size 12 Helvetica with white colours and no effect.
// It is also the failure path of useAtlas and setTTFConfig, so a font that cannot be loaded costs
// the label the font it had. The string, box and alignment are kept.
void Label::reset()
{
    _fontConfig = TTFConfig("", 12, GlyphCollection::DYNAMIC, nullptr, false, 0);
    _fontDirty = false;
    _systemFont = "Helvetica";
    _systemFontSize = 12.0f;

    // Entry 0 is the label itself, the batch of atlas page 0. Every place that clears this list
    // pushes the label back at once, so other code can count on the list not being empty.
    _batchNodes.clear();
    _batchNodes.push_back(this);

    giveBackAtlas();

    _currentLabelType = LabelType::STRING_TEXTURE;
    _currLabelEffect = LabelEffect::NORMAL;
    _shadowBlurRadius = 0;

    // The text and shadow sprites go with the children; forget them before their release
    // can reach back into the label.
    _textSprite = nullptr;
    _shadowNode = nullptr;
    removeAllChildrenLater();

    LY_SAFE_RELEASE_NULL(_reusedLetter);

    _textColor = Color4B::WHITE;
    _textColor2 = Color4B::WHITE;
    setColor(Color3B::WHITE);

    _shadowEnabled = false;
    _clipEnabled = false;
    _blendFuncDirty = false;
    // Comes last, when no member refers to the removed children any more.
    releaseRemovedChildren();
}

// ---- font setup --------------------------------------------------------------------------------

void Label::giveBackAtlas()
{
    if (!_fontAtlas) {
        return;
    }
    FontAtlas* atlas = _fontAtlas;
    // Cleared before the release, so that anything reached from releaseFontAtlas finds no atlas
    // rather than one that may be gone.
    _fontAtlas = nullptr;
    FontAtlasCache::releaseFontAtlas(atlas);
}

// The common end of the bitmap-font and character-map setters: takes over the reference the cache
// returned, or resets the label on null. The type is set first because setFontAtlas reads it to
// decide whether to choose the shader itself.
bool Label::useAtlas(FontAtlas* atlas, LabelType type)
{
    if (!atlas) {
        reset();
        return false;
    }
    _currentLabelType = type;
    setFontAtlas(atlas);
    return true;
}

// Takes over one reference of the atlas and keeps exactly one: a different atlas replaces the old
// one, which is given back. If the same atlas comes again, the extra reference is released and
// nothing else changes, neither flags, line height nor shader. Null just gives up the current
// atlas.
void Label::setFontAtlas(FontAtlas* atlas, bool distanceFieldEnabled, bool useA8Shader)
{
    if (atlas == _fontAtlas) {
        // The caller's new reference of the atlas already held.
        if (atlas) {
            FontAtlasCache::releaseFontAtlas(atlas);
        }
        return;
    }
    giveBackAtlas();
    _fontAtlas = atlas;
    if (!_fontAtlas) {
        return;
    }

    Texture2D* page = _fontAtlas->getTexture(0);
    // After the first font the label already has a quad store, so only its texture is switched;
    // the first time the batch itself has to be set up.
    if (_textureAtlas) {
        _textureAtlas->setTexture(page);
    } else {
        SpriteBatchNode::initWithTexture(page, kFirstPageCapacity);
    }

    // One scratch sprite, not a child, lends its quad to every letter in updateQuads. Its top-left
    // anchor is what makes the position in a letter record mean the letter's top left corner.
    if (_reusedLetter == nullptr) {
        _reusedLetter = Sprite::create();
        _reusedLetter->setOpacityModifyRGB(_isOpacityModifyRGB);
        _reusedLetter->retain();
        _reusedLetter->setAnchorPoint(Vec2::ANCHOR_TOP_LEFT);
    }
    _reusedLetter->setBatchNode(this);

    _commonLineHeight = _fontAtlas->getCommonLineHeight();
    // Read now, so that purges from before this label joined the atlas are not taken for missed
    // ones.
    _atlasPurgeCount = _fontAtlas->getPurgeCount();
    _contentDirty = true;

    _useDistanceField = distanceFieldEnabled;
    _useA8Shader = useA8Shader;
    // Bitmap fonts and character maps have no effects, so their shader is settled here, after the
    // two flags it depends on. For TTF, setTTFConfig does it once it has looked at the outline
    // size.
    if (_currentLabelType != LabelType::TTF) {
        _currLabelEffect = LabelEffect::NORMAL;
        updateShaderProgram();
    }
}

// The atlas is fetched before any member changes. On failure the label is reset and false
// returned. On success the effect is set anew from the config, so a caller that wants another one,
// as enableGlow does, must set it after this call.
bool Label::setTTFConfig(const TTFConfig& ttfConfig)
{
    FontAtlas* newAtlas = FontAtlasCache::getFontAtlasTTF(ttfConfig);
    if (!newAtlas) {
        reset();
        return false;
    }

    // A system-font change still waiting would make the next visit run updateFont, which would
    // give up the atlas being installed here.
    _fontDirty = false;
    _currentLabelType = LabelType::TTF;
    setFontAtlas(newAtlas, ttfConfig.distanceFieldEnabled, true);
    _fontConfig = ttfConfig;

    if (_fontConfig.outlineSize < 1) {
        _currLabelEffect = LabelEffect::NORMAL;
        updateShaderProgram();
        if (ttfConfig.distanceFieldEnabled) {
            // Distance-field text is brought to its size by the node's scale: a font size half of
            // DistanceFieldFontSize at content scale 2 gives 0.5 × 2 = 1. Node::setScale is called
            // directly because Label::setScale would multiply by _fontScale a second time. Any
            // scale set earlier is replaced, so callers set theirs after the font.
            _fontScale = (static_cast<float>(_fontConfig.fontSize) / DistanceFieldFontSize) * contentScale();
            Node::setScale(_fontScale);
        }
    } else {
        // An outline wins over the distance field. The flags setFontAtlas has just set are taken
        // back, or the scale methods would go on applying _fontScale to outline text.
        _fontConfig.distanceFieldEnabled = false;
        _useDistanceField = false;
        _useA8Shader = false;
        _currLabelEffect = LabelEffect::OUTLINE;
        updateShaderProgram();
    }
    return true;
}

bool Label::setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset)
{
    if (!useAtlas(FontAtlasCache::getFontAtlasFNT(bmfontFilePath, imageOffset), LabelType::BMFONT)) {
        return false;
    }
    _bmFontPath = bmfontFilePath;
    return true;
}

bool Label::setCharMap(const std::string& plistFile)
{
    return useAtlas(FontAtlasCache::getFontAtlasCharMap(plistFile), LabelType::CHARMAP);
}

bool Label::setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    return useAtlas(FontAtlasCache::getFontAtlasCharMap(texture, itemWidth, itemHeight, startCharMap),
                    LabelType::CHARMAP);
}

bool Label::setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    return useAtlas(FontAtlasCache::getFontAtlasCharMap(charMapFile, itemWidth, itemHeight, startCharMap),
                    LabelType::CHARMAP);
}

// A different name moves even a label that uses an atlas to the system font: the flag makes the
// next measure or visit run updateFont, which gives the atlas up. A later setTTFConfig clears the
// flag again.
void Label::setSystemFontName(const std::string& systemFont)
{
    if (systemFont != _systemFont) {
        _systemFont = systemFont;
        _fontDirty = true;
    }
}

void Label::setSystemFontSize(float fontSize)
{
    if (_systemFontSize != fontSize) {
        _systemFontSize = fontSize;
        _fontDirty = true;
    }
}

// Carries out a system-font change. Once the atlas is gone, updateContent takes the rendered-image
// path; without an atlas this only passes the dirty state on from the font to the content.
void Label::updateFont()
{
    if (_fontAtlas) {
        // The page batches show glyphs of the atlas being given up.
        std::vector<SpriteBatchNode*> pages;
        // The list is swapped out and the label put back before any batch is removed, so code
        // reached by the removals sees a valid list. The label is one of the entries and must be
        // skipped in the loop.
        pages.swap(_batchNodes);
        _batchNodes.push_back(this);
        for (SpriteBatchNode* page : pages) {
            if (page && page != this) {
                removeChildLater(page);
            }
        }
        // The quads of page 0 belong to the label itself, not to a child, so removing the batches
        // leaves them behind.
        if (_textureAtlas) {
            _textureAtlas->removeAllQuads();
        }
        giveBackAtlas();
    }
    _contentDirty = true;
    _fontDirty = false;
    releaseRemovedChildren();
}

// ---- text and box ------------------------------------------------------------------------------

void Label::setString(const std::string& text)
{
    if (text == _originalUTF8String) {
        return;
    }
    _originalUTF8String = text;
    _contentDirty = true;
    // updateContent converts the text again; it is done here as well so that getStringLength is
    // right before the next update.
    _currentUTF16String = utf16OrEmpty(_originalUTF8String);
}

// Counts UTF-16 units, not characters: one outside the basic plane, such as U+1F600, takes a
// surrogate pair and counts as 2. Letter indexes count the same units.
int Label::getStringLength() const
{
    return static_cast<int>(_currentUTF16String.length());
}

int Label::getStringNumLines() const
{
    // The count is made by the content update, so pending changes are applied first, which is why
    // the constness is cast away. It is -1 until the first update has run.
    if (_contentDirty) {
        const_cast<Label*>(this)->updateContent();
    }
    return _currNumLines;
}

void Label::setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    if (hAlignment != _hAlignment || vAlignment != _vAlignment) {
        _hAlignment = hAlignment;
        _vAlignment = vAlignment;
        _contentDirty = true;
    }
}

void Label::setLineBreakWithoutSpace(bool breakWithoutSpace)
{
    if (breakWithoutSpace != _lineBreakWithoutSpaces) {
        _lineBreakWithoutSpaces = breakWithoutSpace;
        _contentDirty = true;
    }
}

void Label::setMaxLineWidth(unsigned int maxLineWidth)
{
    // Ignored while a box width is set, since setDimensions makes that width the line limit.
    if (_labelWidth == 0 && _maxLineWidth != maxLineWidth) {
        _maxLineWidth = maxLineWidth;
        _contentDirty = true;
    }
}

void Label::setDimensions(unsigned int width, unsigned int height)
{
    if (height != _labelHeight || width != _labelWidth) {
        _labelWidth = width;
        _labelHeight = height;
        _labelDimensions.width = static_cast<float>(width);
        _labelDimensions.height = static_cast<float>(height);
        // The box width doubles as the line limit, and width 0 lifts the limit:
        // setMaxLineWidth(200) followed by setDimensions(0, 50) leaves the text unwrapped.
        _maxLineWidth = width;
        _contentDirty = true;
    }
}

void Label::setLineHeight(float height)
{
    if (_currentLabelType == LabelType::STRING_TEXTURE) {
        LYASSERT(false, "Not supported system font!");
        return;
    }
    if (_commonLineHeight != height) {
        // Lasts until a different atlas is installed, when setFontAtlas puts that atlas's own line
        // height in its place.
        _commonLineHeight = height;
        _contentDirty = true;
    }
}

float Label::getLineHeight() const
{
    LYASSERT(_currentLabelType != LabelType::STRING_TEXTURE, "Not supported system font!");
    return _textSprite ? 0.0f : _commonLineHeight;
}

void Label::setAdditionalKerning(float space)
{
    if (_currentLabelType == LabelType::STRING_TEXTURE) {
        LYASSERT(false, "Not supported system font!");
        return;
    }
    if (_additionalKerning != space) {
        _additionalKerning = space;
        _contentDirty = true;
    }
}

float Label::getAdditionalKerning() const
{
    LYASSERT(_currentLabelType != LabelType::STRING_TEXTURE, "Not supported system font!");
    return _additionalKerning;
}

// ---- content update ----------------------------------------------------------------------------

void Label::updateContent()
{
    // Anything reached from here that asks for the content size gets what is being built,
    // not a second update inside this one.
    _contentDirty = false;
    // Comes first because the line count and the kernings are both worked out from these units.
    _currentUTF16String = utf16OrEmpty(_originalUTF8String);
    computeStringNumLines();
    if (_fontAtlas) {
        computeHorizontalKernings(_currentUTF16String);
    }

    // The shadow goes with the text sprite, and without it too: it shows the old text.
    Sprite* textSprite = _textSprite;
    Sprite* shadow = _shadowNode;
    // Both pointers are cleared before the removal, so nothing it reaches can find a sprite on its
    // way out.
    _textSprite = nullptr;
    _shadowNode = nullptr;
    removeChildLater(textSprite);
    removeChildLater(shadow);

    if (_fontAtlas) {
        alignText();
    } else {
        // Unless a whole definition was given through setFontDefinition, it is built afresh from
        // the label's own fields on each update.
        if (!_compatibleMode) {
            _fontDefinition._fontName = _systemFont;
            // A script may have set a size that is no number or past an int.
            _fontDefinition._fontSize = truncateSaturating<int>(_systemFontSize);
            _fontDefinition._alignment = _hAlignment;
            _fontDefinition._vertAlignment = _vAlignment;
            _fontDefinition._dimensions.width = static_cast<float>(_labelWidth);
            _fontDefinition._dimensions.height = static_cast<float>(_labelHeight);
            _fontDefinition._fontFillColor = Color3B(_textColor);
            _fontDefinition._fontFillColor2 = Color3B(_textColor2);
            // The shadow is a second sprite drawn by drawTextSprite; rendering it into the image
            // as well would show it twice.
            _fontDefinition._shadow._shadowEnabled = false;
            if (_currLabelEffect == LabelEffect::OUTLINE && _outlineSize > 0) {
                _fontDefinition._stroke._strokeEnabled = true;
                _fontDefinition._stroke._strokeSize = static_cast<float>(_outlineSize);
                _fontDefinition._stroke._strokeColor = Color3B(_effectColor.r, _effectColor.g, _effectColor.b);
            } else {
                _fontDefinition._stroke._strokeEnabled = false;
            }
        } else {
            // A definition given whole keeps everything but the colours, which follow the
            // label's text colours (setTextColor after setFontDefinition shows, once).
            _fontDefinition._fontFillColor = Color3B(_textColor);
            _fontDefinition._fontFillColor2 = Color3B(_textColor2);
        }
        createSpriteWithFontDefinition();
    }
    // Something called above may have raised the flag again. The content is current now, and a
    // flag left standing would rebuild it at the next visit.
    _contentDirty = false;
    // Needs the new text sprite, and does nothing for atlas text.
    setSpriteShader();
    releaseRemovedChildren();
}

// Takes a child out of the node at once but holds one reference in _removedChildren, so that its
// destructor cannot run while the label is half changed. Whoever calls this must see that
// releaseRemovedChildren runs afterwards; alignText and bindPageBatches leave that to their
// callers. It calls the base class's removeChild because Label::removeChild would run forgetChild,
// which can mark the content dirty. Null and children of other nodes are ignored.
void Label::removeChildLater(Node* child)
{
    if (!child || child->getParent() != this) {
        return;
    }
    // Before the removal, which drops the parent's reference and could otherwise free the child.
    child->retain();
    _removedChildren.push_back(child);
    forgetMadeLetter(child);
    SpriteBatchNode::removeChild(child, true);
}

void Label::removeAllChildrenLater()
{
    // A copy, because each removal changes _children.
    const std::vector<Node*> children(_children.begin(), _children.end());
    for (Node* child : children) {
        removeChildLater(child);
    }
    _descendants.clear();
    // Letter quads are written from the scratch sprite, not by children, so they would survive the
    // removal of every child.
    if (_textureAtlas) {
        _textureAtlas->removeAllQuads();
    }
}

void Label::releaseRemovedChildren()
{
    // A visit outside the frame (a snapshot into a render texture, a screen capture) queues
    // commands of the pictures this label is letting go, and the renderer reads them with the
    // next frame: they stay until it has drawn. With nothing queued they go at once, so that
    // text replaced several times in one frame does not pile its images up.
    Director* director = Director::peekInstance();
    Renderer* renderer = director ? director->getRenderer() : nullptr;
    // Releasing a child may run code that removes further children. The list is therefore swapped
    // out before it is walked, and the loop goes round until no new entries appear.
    while (!_removedChildren.empty()) {
        std::vector<Node*> removed;
        removed.swap(_removedChildren);
        for (Node* child : removed) {
            if (renderer) {
                renderer->keepWhileQueued(child);
            }
            child->release();
        }
    }
}

// Counts the newlines but passes over one in last place: "a\nb" gives 2, "a\n" gives 1 and an
// empty text 0. Lines made by wrapping are not known yet at this point.
void Label::computeStringNumLines()
{
    const size_t length = _currentUTF16String.length();
    if (length == 0) {
        _currNumLines = 0;
        return;
    }
    int lines = 1;
    for (size_t i = 0; i + 1 < length; ++i) {
        if (_currentUTF16String[i] == u'\n') {
            ++lines;
        }
    }
    _currNumLines = lines;
}

// The font returns a new[] array that the label owns, so the previous one is deleted first. The
// pointer stays null, and the result false, when there is no atlas or the atlas has no font
// object.
bool Label::computeHorizontalKernings(const std::u16string& stringToRender)
{
    delete[] _horizontalKernings;
    _horizontalKernings = nullptr;
    if (!_fontAtlas || !_fontAtlas->getFont()) {
        return false;
    }
    int letterCount = 0;
    _horizontalKernings = _fontAtlas->getFont()->getHorizontalKerningForTextUTF16(stringToRender, letterCount);
    return _horizontalKernings != nullptr;
}

// Grows _lettersInfo as far as the index but does not shrink it, so records of a longer earlier
// text can remain; _limitShowCount, not the vector's size, tells how many are in use. The returned
// pointer is good only until the next growth. A negative index gives null.
Label::LetterInfo* Label::letterSlot(int index)
{
    if (index < 0) {
        return nullptr;
    }
    if (static_cast<size_t>(index) >= _lettersInfo.size()) {
        _lettersInfo.resize(static_cast<size_t>(index) + 1);
    }
    return &_lettersInfo[static_cast<size_t>(index)];
}

// Copies the atlas's definition and the position of the letter's top left corner into the slot. A
// letter is counted even when its definition is not valid, so that _limitShowCount also covers the
// letters after it; the result tells whether it is valid.
bool Label::recordLetterInfo(const Vec2& point, const FontLetterDefinition& letterDef, int spriteIndex)
{
    LetterInfo* info = letterSlot(spriteIndex);
    if (!info) {
        return false;
    }
    info->def = letterDef;
    info->position = point;
    info->contentSize.width = letterDef.width;
    info->contentSize.height = letterDef.height;
    ++_limitShowCount;
    return letterDef.validDefinition;
}

// Fills the slot of a unit that draws nothing. Clearing the flag is enough: updateQuads and
// getLetter test it before reading the rest, which may still hold values of an earlier text.
bool Label::recordPlaceholderInfo(int spriteIndex)
{
    LetterInfo* info = letterSlot(spriteIndex);
    if (!info) {
        return false;
    }
    info->def.validDefinition = false;
    ++_limitShowCount;
    return false;
}

// Lays out atlas text: the old quads go, the atlas prepares its letters, the batches are matched
// to its pages, the formatter places the letters, and the quads are written last. Sprites it drops
// are only parked; updateContent and relayoutAfterPurge release them afterwards.
void Label::alignText()
{
    if (_fontAtlas == nullptr || _currentUTF16String.empty()) {
        return;
    }

    for (SpriteBatchNode* batchNode : _batchNodes) {
        if (batchNode && batchNode->getTextureAtlas()) {
            batchNode->getTextureAtlas()->removeAllQuads();
        }
    }

    _fontAtlas->prepareLetterDefinitions(_currentUTF16String);
    // Read after the preparation, so that a purge during it is not mistaken for a missed one and
    // answered with another layout.
    _atlasPurgeCount = _fontAtlas->getPurgeCount();
    // Preparing the letters may have added pages, so the batches are matched only now, before
    // updateQuads looks for them.
    bindPageBatches();

    // The first pass lays the text out unwrapped, which gives the width to compare. With a limit
    // of 200 and a width of 350 the text is broken into lines and placed a second time; at 150 the
    // first pass stands.
    LabelTextFormatter::createStringSprites(this);
    if (_maxLineWidth > 0 && _contentSize.width > static_cast<float>(_maxLineWidth) &&
        LabelTextFormatter::multilineText(this)) {
        LabelTextFormatter::createStringSprites(this);
    }

    // A single line without a box width has nothing to be aligned against, and left-aligned lines
    // without one need no shift.
    if (_labelWidth > 0 || (_currNumLines > 1 && _hAlignment != TextHAlignment::LEFT)) {
        LabelTextFormatter::alignText(this);
    }

    // Letter sprites made by getLetter follow their letters; those past the text go. The
    // list is copied first: removing a child changes it.
    const int strLen = static_cast<int>(_currentUTF16String.length());
    std::vector<Node*> children(_children.begin(), _children.end());
    for (Node* child : children) {
        // A letter sprite's tag is its letter index. Page batches are added with INVALID_TAG,
        // which this code counts on being negative, so they fall into neither branch.
        const int tag = child->getTag();
        if (tag >= strLen) {
            removeChildLater(child);
        } else if (tag >= 0) {
            auto* sprite = dynamic_cast<Sprite*>(child);
            if (sprite && static_cast<size_t>(tag) < _lettersInfo.size()) {
                const LetterInfo& info = _lettersInfo[static_cast<size_t>(tag)];
                Texture2D* page = _fontAtlas->getTexture(info.def.textureID);
                if (page) {
                    sprite->setTexture(page);
                }
                sprite->setTextureRect(Rect(info.def.U, info.def.V, info.def.width, info.def.height));
            }
        }
    }

    // The new quads carry the scratch sprite's colour, so updateColor must follow to write the
    // label's.
    updateQuads();
    updateColor();
}

// Brings _batchNodes into line with the atlas's pages, page number being the index: batches past
// the last page go, those with an old texture get the new one, and missing ones are made.
void Label::bindPageBatches()
{
    Texture2D* first = _fontAtlas->getTexture(0);
    if (first && _textureAtlas && _textureAtlas->getTexture() != first) {
        _textureAtlas->setTexture(first);
    }
    const auto& textures = _fontAtlas->getTextures();
    // The highest page number, not the count of pages, sets the size. With pages 0 and 2 alone the
    // list has three entries, the middle one null where the atlas has no texture. It is at least
    // one entry long, so the loop below cannot drop the label itself.
    const long lastPage = textures.empty() ? 0 : std::max(0L, textures.rbegin()->first);
    const size_t pages = static_cast<size_t>(lastPage) + 1;

    while (_batchNodes.size() > pages) {
        SpriteBatchNode* batchNode = _batchNodes.back();
        _batchNodes.pop_back();
        if (batchNode && batchNode != this) {
            removeChildLater(batchNode);
        }
    }
    for (size_t page = 1; page < pages; ++page) {
        Texture2D* texture = _fontAtlas->getTexture(static_cast<int>(page));
        if (page == _batchNodes.size()) {
            _batchNodes.push_back(nullptr);
        }
        SpriteBatchNode* batchNode = _batchNodes[page];
        if (batchNode && !texture) {
            // The slot is emptied before the batch is removed; updateQuads skips letters whose
            // page has no batch.
            _batchNodes[page] = nullptr;
            removeChildLater(batchNode);
        } else if (batchNode && batchNode->getTexture() != texture) {
            batchNode->setTexture(texture);
        } else if (!batchNode && texture) {
            batchNode = SpriteBatchNode::createWithTexture(texture);
            if (!batchNode) {
                // The slot stays null, so letters of this page are not drawn, and the next layout
                // tries again.
                continue;
            }
            batchNode->setAnchorPoint(Vec2::ANCHOR_TOP_LEFT);
            batchNode->setPosition(Vec2::ZERO);
            // Node's own addChild, because the Label overloads refuse every child.
            Node::addChild(batchNode, 0, Node::INVALID_TAG);
            _batchNodes[page] = batchNode;
        }
    }
}

// The atlas must be set, which both callers check. Only the layout is repeated: the text has not
// changed, so its UTF-16 form and the kernings are still good.
void Label::relayoutAfterPurge()
{
    // The page batches and letter sprites point at purged textures: drop them all and lay the
    // text out again on the atlas's fresh first page.
    _atlasPurgeCount = _fontAtlas->getPurgeCount();
    _textSprite = nullptr;
    _shadowNode = nullptr;
    _batchNodes.clear();
    _batchNodes.push_back(this);
    removeAllChildrenLater();
    alignText();
    releaseRemovedChildren();
}

// Finds purges whose event did not reach this label. relayoutAfterPurge stores the new count, so a
// purge already answered through the event is not answered again here.
void Label::catchUpWithPurge()
{
    if (_fontAtlas && _currentLabelType == LabelType::TTF && _fontAtlas->getPurgeCount() != _atlasPurgeCount) {
        relayoutAfterPurge();
    }
}

// Writes one quad per letter into the batch of its page by posing the scratch sprite and copying
// its quad. The batches must have been emptied before, as alignText does, because each quad is
// added at the end.
void Label::updateQuads()
{
    const int shown = std::min<int>(_limitShowCount, static_cast<int>(_lettersInfo.size()));
    for (int index = 0; index < shown; ++index) {
        LetterInfo& info = _lettersInfo[static_cast<size_t>(index)];
        if (!info.def.validDefinition) {
            continue;
        }
        const int page = info.def.textureID;
        if (page < 0 || static_cast<size_t>(page) >= _batchNodes.size() || !_batchNodes[static_cast<size_t>(page)]) {
            continue;
        }
        SpriteBatchNode* batchNode = _batchNodes[static_cast<size_t>(page)];
        TextureAtlas* textureAtlas = batchNode->getTextureAtlas();
        if (!textureAtlas) {
            continue;
        }
        _reusedRect.origin.x = info.def.U;
        _reusedRect.origin.y = info.def.V;
        _reusedRect.size.width = info.def.width;
        _reusedRect.size.height = info.def.height;
        // The coordinates are taken in the page the quad goes to.
        _reusedLetter->setBatchNode(batchNode);
        _reusedLetter->setTextureRect(_reusedRect, false, _reusedRect.size);
        _reusedLetter->setPosition(info.position);
        // The present quad count of that page, so the quad goes to the end. It differs from the
        // letter index as soon as a letter is skipped or lies on another page: of three letters on
        // one page with the second skipped, the first gets 0 and the third 1.
        info.atlasIndex = static_cast<int>(textureAtlas->getTotalQuads());
        batchNode->insertQuadFromSprite(_reusedLetter, info.atlasIndex);
    }
    // Never left on a page batch, which whoever removes it may free.
    if (_reusedLetter) {
        _reusedLetter->setBatchNode(this);
    }
}

// ---- letters -----------------------------------------------------------------------------------

Sprite* Label::getLetter(int letterIndex)
{
    // A waiting system-font change will give up the atlas, so a sprite made from it now would show
    // a page about to go. Rendered system text has no separate letters at all.
    if (_fontDirty || _currentLabelType == LabelType::STRING_TEXTURE) {
        return nullptr;
    }
    // The purge check and the pending update both come before any record is read, since either can
    // replace the records and the batches.
    catchUpWithPurge();
    if (_contentDirty) {
        updateContent();
    }
    if (_textSprite != nullptr || letterIndex < 0 || letterIndex >= _limitShowCount ||
        static_cast<size_t>(letterIndex) >= _lettersInfo.size()) {
        return nullptr;
    }
    const LetterInfo& letter = _lettersInfo[static_cast<size_t>(letterIndex)];
    if (!letter.def.validDefinition) {
        return nullptr;
    }

    // A second request gets the same sprite, so whatever the caller did to it is kept.
    if (Sprite* existing = madeLetter(letterIndex)) {
        return existing;
    }

    const int page = letter.def.textureID;
    if (page < 0 || static_cast<size_t>(page) >= _batchNodes.size()) {
        return nullptr;
    }
    SpriteBatchNode* batchNode = _batchNodes[static_cast<size_t>(page)];
    if (!batchNode) {
        return nullptr;
    }
    // A letter of a later page lives under that page's batch: find an earlier request there.
    if (batchNode != this) {
        if (auto* existing = dynamic_cast<Sprite*>(batchNode->getChildByTag(letterIndex))) {
            return existing;
        }
    }

    Rect uvRect(letter.def.U, letter.def.V, letter.def.width, letter.def.height);
    Sprite* sprite = Sprite::createWithTexture(_fontAtlas->getTexture(page), uvRect);
    if (!sprite) {
        return nullptr;
    }
    sprite->setBatchNode(batchNode);
    // The record holds the top left corner and the sprite is placed by its centre, so half the
    // size is added in x and taken off in y: corner (10, 50) and size 8 × 12 give (14, 44).
    sprite->setPosition(Vec2(letter.position.x + uvRect.size.width / 2, letter.position.y - uvRect.size.height / 2));
    sprite->setOpacity(_realOpacity);
    // The letter's quad is already in the batch at atlasIndex. The sprite is tied to that quad,
    // since a second one would draw the letter twice, and gets the letter index as its tag, which
    // later lookups rely on.
    batchNode->addSpriteWithoutQuad(sprite, letter.atlasIndex, letterIndex);
    // Only letters of page 0 enter the table; those of later pages are found by tag under their
    // batch, as above.
    if (batchNode == this && sprite->getParent() == this) {
        if (static_cast<size_t>(letterIndex) >= _madeLetters.size()) {
            _madeLetters.resize(static_cast<size_t>(letterIndex) + 1, nullptr);
        }
        _madeLetters[static_cast<size_t>(letterIndex)] = sprite;
    }
    return sprite;
}

// Finds a page 0 letter sprite by index without walking the children. The table holds plain
// pointers without references, so each way of removing a child has to clear its entry.
Sprite* Label::madeLetter(int letterIndex) const
{
    // A child given another tag by a script: the first child with the tag, as it was.
    if (_childRetagged) {
        return dynamic_cast<Sprite*>(getChildByTag(letterIndex));
    }
    if (static_cast<size_t>(letterIndex) < _madeLetters.size()) {
        return _madeLetters[static_cast<size_t>(letterIndex)];
    }
    return nullptr;
}

// Empties the table entry of a child that is leaving. The pointer is compared too, so that a child
// that merely carries the same tag does not clear another sprite's entry.
void Label::forgetMadeLetter(Node* child)
{
    const int tag = child->getTag();
    if (tag >= 0 && static_cast<size_t>(tag) < _madeLetters.size() && _madeLetters[static_cast<size_t>(tag)] == child) {
        _madeLetters[static_cast<size_t>(tag)] = nullptr;
        return;
    }
    if (!_childRetagged || _madeLetters.empty()) {
        return;
    }
    // Retagged since it was made: found by a walk, which only such a label pays.
    auto it = std::find(_madeLetters.begin(), _madeLetters.end(), child);
    if (it != _madeLetters.end()) {
        *it = nullptr;
    }
}

// ---- node overrides ----------------------------------------------------------------------------

std::string Label::getDescription() const
{
    // The buffer holds just the fixed words and the tag, for which 64 bytes are enough. The text
    // is appended to the string separately, so its length does not matter.
    char tmp[64];
    std::snprintf(tmp, sizeof(tmp), "<Label | Tag = %d, Label = '", _tag);
    std::string description = tmp;
    std::string utf8;
    StringUtils::UTF16ToUTF8(_currentUTF16String, utf8);
    description += utf8;
    description += "'>";
    return description;
}

// Callers work with a scale that leaves out _fontScale, the factor distance-field text needs to
// reach its font size. The setters multiply by it and the getters divide it out: with _fontScale
// 0.5, setScale(2) stores 1 and getScaleX returns 2.
void Label::setScale(float scale)
{
    if (_useDistanceField) {
        scale *= _fontScale;
    }
    Node::setScale(scale);
}

void Label::setScaleX(float scaleX)
{
    if (_useDistanceField) {
        scaleX *= _fontScale;
    }
    Node::setScaleX(scaleX);
}

void Label::setScaleY(float scaleY)
{
    if (_useDistanceField) {
        scaleY *= _fontScale;
    }
    Node::setScaleY(scaleY);
}

float Label::getScaleX() const
{
    return _useDistanceField ? _scaleX / _fontScale : _scaleX;
}

float Label::getScaleY() const
{
    return _useDistanceField ? _scaleY / _fontScale : _scaleY;
}

// Measuring applies pending changes first. The font comes before the content because updateFont
// raises _contentDirty. A call from inside updateContent does not start a second update, as the
// flag is already down by then.
const Size& Label::getContentSize() const
{
    auto* self = const_cast<Label*>(this);
    if (_fontDirty) {
        self->updateFont();
    }
    self->catchUpWithPurge();
    if (_contentDirty) {
        self->updateContent();
    }
    return Node::getContentSize();
}

Rect Label::getBoundingBox() const
{
    // Called for its effect: it brings the content size up to date before the base class computes
    // the box.
    getContentSize();
    return Node::getBoundingBox();
}

// All four overloads refuse, and the child is not taken over. The label reads its children's tags
// as letter indexes, and puts its own sprites and batches in through Node::addChild.
void Label::addChild(Node* /*child*/)
{
    LYASSERT(false, "addChild: is not supported on Label.");
}

void Label::addChild(Node* /*child*/, int /*zOrder*/)
{
    LYASSERT(false, "addChild: is not supported on Label.");
}

void Label::addChild(Node* /*child*/, int /*zOrder*/, int /*tag*/)
{
    LYASSERT(false, "addChild: is not supported on Label.");
}

void Label::addChild(Node* /*child*/, int /*zOrder*/, const std::string& /*name*/)
{
    LYASSERT(false, "addChild: is not supported on Label.");
}

void Label::sortAllChildren()
{
    // Children reach the screen through quads and drawTextSprite, never in child order.
}

// Clears the label's own pointers to a child that is being removed. Without its text sprite or a
// page batch the label has lost content, so it is marked for rebuilding. The search starts at 1
// because entry 0 is the label, not a child.
void Label::forgetChild(Node* child)
{
    if (child == _textSprite) {
        _textSprite = nullptr;
        _contentDirty = true;
    }
    if (child == _shadowNode) {
        // Made again at the next draw while the shadow is on.
        _shadowNode = nullptr;
    }
    for (size_t page = 1; page < _batchNodes.size(); ++page) {
        if (_batchNodes[page] == child) {
            _batchNodes[page] = nullptr;
            _contentDirty = true;
        }
    }
}

// The removal open to callers; the label itself uses removeChildLater. Null and children of other
// nodes go straight to the base class.
void Label::removeChild(Node* child, bool cleanup)
{
    if (!child || child->getParent() != this) {
        SpriteBatchNode::removeChild(child, cleanup);
        return;
    }
    // Its release may call back into the label, which is consistent by then.
    RefGuard keepChild(child);
    forgetChild(child);
    forgetMadeLetter(child);
    SpriteBatchNode::removeChild(child, cleanup);
}

void Label::removeAllChildrenWithCleanup(bool cleanup)
{
    // Held until the label is consistent again: their releases may call back into it.
    const Vector<Node*> children(_children);
    // All pointers to children are dropped before the base class removes them, so none can be
    // followed during the removal.
    _textSprite = nullptr;
    _shadowNode = nullptr;
    _batchNodes.clear();
    _batchNodes.push_back(this);
    _madeLetters.clear();
    SpriteBatchNode::removeAllChildrenWithCleanup(cleanup);
    // The removal took the first page's quads too: lay out or render again.
    if (!children.empty()) {
        _contentDirty = true;
    }
}

// ---- colour --------------------------------------------------------------------------------------

void Label::updateDisplayedColor(const Color3B& parentColor)
{
    // Each channel is scaled by the parent's and the fraction dropped: 200 under a parent channel
    // of 128 is 100.39, stored as 100.
    _displayedColor.r = static_cast<uint8_t>(_realColor.r * parentColor.r / 255.0);
    _displayedColor.g = static_cast<uint8_t>(_realColor.g * parentColor.g / 255.0);
    _displayedColor.b = static_cast<uint8_t>(_realColor.b * parentColor.b / 255.0);
    updateColor();
    if (_textSprite) {
        _textSprite->updateDisplayedColor(_displayedColor);
    }
    if (_shadowNode) {
        _shadowNode->updateDisplayedColor(_displayedColor);
    }
}

void Label::updateDisplayedOpacity(uint8_t parentOpacity)
{
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0);
    updateColor();
    if (_textSprite) {
        _textSprite->updateDisplayedOpacity(_displayedOpacity);
    }
    if (_shadowNode) {
        _shadowNode->updateDisplayedOpacity(_displayedOpacity);
    }
}

void Label::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    _isOpacityModifyRGB = isOpacityModifyRGB;
    for (Node* child : _children) {
        child->setOpacityModifyRGB(_isOpacityModifyRGB);
    }
    // The scratch sprite is not among the children, so the loop misses it.
    if (_reusedLetter) {
        _reusedLetter->setOpacityModifyRGB(_isOpacityModifyRGB);
    }
}

// Writes the displayed colour and opacity into all four corners of every quad on every page.
// Nothing happens before a font has given the label a quad store.
void Label::updateColor()
{
    if (_textureAtlas == nullptr) {
        return;
    }
    Color4B color4(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    // In this mode the colour is multiplied by the opacity beforehand: a channel of 100 at opacity
    // 51 becomes 100 × 51 / 255 = 20.
    if (_isOpacityModifyRGB) {
        color4.r = static_cast<uint8_t>(color4.r * _displayedOpacity / 255);
        color4.g = static_cast<uint8_t>(color4.g * _displayedOpacity / 255);
        color4.b = static_cast<uint8_t>(color4.b * _displayedOpacity / 255);
    }
    for (SpriteBatchNode* batch : _batchNodes) {
        TextureAtlas* textureAtlas = batch ? batch->getTextureAtlas() : nullptr;
        if (!textureAtlas) {
            continue;
        }
        V3F_C4B_T2F_Quad* quads = textureAtlas->getQuads();
        const ssize_t count = textureAtlas->getTotalQuads();
        for (ssize_t index = 0; index < count; ++index) {
            quads[index].bl.colors = color4;
            quads[index].br.colors = color4;
            quads[index].tl.colors = color4;
            quads[index].tr.colors = color4;
            textureAtlas->updateQuad(&quads[index], index);
        }
    }
}

// The flag records that a blend function was chosen, so that text and shadow sprites made later
// are given it too; otherwise they keep the one they are created with.
void Label::setBlendFunc(const BlendFunc& blendFunc)
{
    _blendFunc = blendFunc;
    _blendFuncDirty = true;
    if (_textSprite) {
        _textSprite->setBlendFunc(blendFunc);
        if (_shadowNode) {
            _shadowNode->setBlendFunc(blendFunc);
        }
    }
}

// ---- drawing -------------------------------------------------------------------------------------

void Label::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Empty text skips pending updates as well; they wait for a measure or for a visit with text.
    if (!_visible || _originalUTF8String.empty()) {
        return;
    }
    if (_fontDirty) {
        updateFont();
    }
    catchUpWithPurge();
    if (_contentDirty) {
        updateContent();
    }

    // After the updates, so that a content size they changed can show in this frame's flags.
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    if (_shadowEnabled && _shadowBlurRadius <= 0 &&
        (_shadowDirty || (flags & (VISIT_TRANSFORM_CHANGED | VISIT_CONTENT_SIZE_CHANGED)))) {
        // The shadow's transform is the label's own with the position moved by the offset: move,
        // compute, move back. The flags are raised first to force a fresh computation, and again
        // afterwards so that the transform cached for the moved position is not used for the label
        // itself.
        _position.x += _shadowOffset.width;
        _position.y += _shadowOffset.height;
        _transformDirty = _inverseDirty = true;
        _shadowTransform = transform(parentTransform);
        _position.x -= _shadowOffset.width;
        _position.y -= _shadowOffset.height;
        _transformDirty = _inverseDirty = true;
        _shadowDirty = false;
    }

    Director* director = Director::getInstance();
    LYASSERT(director != nullptr, "Director is null when seting matrix stack");
    if (!director) {
        return;
    }
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);
    if (_textSprite) {
        drawTextSprite(renderer, flags);
    } else {
        draw(renderer, _modelViewTransform, flags);
    }
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void Label::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (flags & VISIT_TRANSFORM_CHANGED) {
        // Tested only when the transform has changed; otherwise the last answer stands.
        _insideBounds = renderer->checkVisibility(transform, _contentSize);
    }
    if (!_insideBounds) {
        return;
    }
    _customCommand.init(_globalZOrder);
    // The command runs later, when the renderer works through its queue, so the transform is
    // captured by value. The label is captured as a bare pointer and must still be alive then.
    _customCommand.func = [this, transform, flags]() { onDraw(transform, flags); };
    renderer->addCommand(&_customCommand);
}

void Label::onDraw(const Mat4& transform, uint32_t /*flags*/)
{
    if (_textureAtlas == nullptr) {
        return;
    }
    // With more than one page, page 0 can be empty while a later one holds letters, so an empty
    // first page ends the drawing only when it is the sole batch.
    if (_batchNodes.size() == 1 && _textureAtlas->getTotalQuads() == 0) {
        return;
    }
    GLProgram* glprogram = getGLProgram();
    if (!glprogram) {
        return;
    }
    glprogram->use();
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);

    // Set on each draw, since the program is looked up by name and can serve other labels with
    // other colours.
    if (_currentLabelType == LabelType::TTF) {
        const Color4F textColor(_textColor);
        glprogram->setUniformLocationWith4f(_uniformTextColor, textColor.r, textColor.g, textColor.b, textColor.a);
    }
    if (_currLabelEffect == LabelEffect::OUTLINE || _currLabelEffect == LabelEffect::GLOW) {
        glprogram->setUniformLocationWith4f(_uniformEffectColor, _effectColorF.r, _effectColorF.g,
                                            _effectColorF.b, _effectColorF.a);
    }

    // Drawn first so that the text covers it. It leaves the program with the shadow's transform,
    // so the text's own must be set after it, as the next step does.
    if (_shadowEnabled && _shadowBlurRadius <= 0) {
        drawShadowWithoutBlur();
    }

    glprogram->setUniformsForBuiltins(transform);

    for (ssize_t i = 0; i < _children.size(); ++i) {
        Node* child = _children.at(i);
        // Letter sprites, the children with a tag of zero or more, bring their quads up to date
        // here, before the pages are drawn.
        if (child->getTag() >= 0) {
            child->updateTransform();
        }
    }
    drawPages();
}

void Label::drawPages()
{
    for (SpriteBatchNode* batchNode : _batchNodes) {
        if (batchNode && batchNode->getTextureAtlas()) {
            batchNode->getTextureAtlas()->drawQuads();
        }
    }
}

// ---- colours and effects -------------------------------------------------------------------------

void Label::setTextColor(const Color4B& color)
{
    if (!(_currentLabelType == LabelType::TTF || _currentLabelType == LabelType::STRING_TEXTURE)) {
        LYASSERT(false, "Only supported system font and ttf!");
        return;
    }
    // No dirty flag is needed: for TTF text onDraw passes the colour as a uniform each time, and
    // drawTextSprite compares it with the colours last rendered.
    _textColor = color;
    _textColor2 = color;
}

// Two different colours make a gradient on rendered system text, through setSpriteShader. Atlas
// text uses just the first.
void Label::setTextColor2(const Color4B& color, const Color4B& color2)
{
    _textColor = color;
    _textColor2 = color2;
}

void Label::enableShadow(const Color4B& shadowColor, const Size& offset, int /*blurRadius*/)
{
    _shadowEnabled = true;
    _shadowDirty = true;
    _shadowColor.r = shadowColor.r;
    _shadowColor.g = shadowColor.g;
    _shadowColor.b = shadowColor.b;
    _shadowOpacity = shadowColor.a / 255.0f;

    // The offset is scaled like the glyphs: (2, -2) at content scale 2 becomes (4, -4).
    const float scale = contentScale();
    _shadowOffset.width = offset.width * scale;
    _shadowOffset.height = offset.height * scale;
    // There is no blur.
    _shadowBlurRadius = 0;

    // A shadow sprite already there is restyled at once; if there is none, drawTextSprite makes it
    // at the next visit.
    if (_textSprite && _shadowNode) {
        styleShadow(_shadowNode);
    }
}

// The shadow's strength is a share of the label's displayed opacity: 0.5 of 200 gives 100. Being a
// child, the sprite takes the offset as its position within the label.
void Label::styleShadow(Sprite* shadow)
{
    shadow->setColor(_shadowColor);
    shadow->setOpacity(static_cast<uint8_t>(_shadowOpacity * _displayedOpacity));
    shadow->setPosition(Vec2(_shadowOffset.width, _shadowOffset.height));
}

// A size of zero or less changes the colour and leaves the effect as it was. TTF outlines are part
// of the glyph images, so a new size means another atlas; for system text the size becomes a
// stroke at the next content update.
void Label::enableOutline(const Color4B& outlineColor, int outlineSize)
{
    if (!(_currentLabelType == LabelType::STRING_TEXTURE || _currentLabelType == LabelType::TTF)) {
        LYASSERT(false, "Only supported system font and TTF!");
        return;
    }
    _effectColor = outlineColor;
    _effectColorF = Color4F(outlineColor);
    if (outlineSize <= 0) {
        return;
    }
    _outlineSize = outlineSize;
    if (_currentLabelType == LabelType::TTF) {
        if (_fontConfig.outlineSize != outlineSize) {
            TTFConfig config = _fontConfig;
            config.outlineSize = outlineSize;
            setTTFConfig(config);
            updateShaderProgram();
        }
    }
    _currLabelEffect = LabelEffect::OUTLINE;
    _contentDirty = true;
}

// Glow needs a distance field, so a label without one is moved to such an atlas. The outline size
// is set to 0 because setTTFConfig turns the distance field off for any outline.
void Label::enableGlow(const Color4B& glowColor)
{
    if (_currentLabelType != LabelType::TTF) {
        return;
    }
    if (!_fontConfig.distanceFieldEnabled) {
        TTFConfig config = _fontConfig;
        config.outlineSize = 0;
        config.distanceFieldEnabled = true;
        setTTFConfig(config);
        _contentDirty = true;
    }
    // After setTTFConfig, which puts the effect back to NORMAL.
    _currLabelEffect = LabelEffect::GLOW;
    _effectColor = glowColor;
    _effectColorF = Color4F(glowColor);
    updateShaderProgram();
}

// Switches the shadow off as well as the effect. An outline is part of the glyph images, so TTF
// text has to return to an atlas without it; for glow a change of shader is enough, and the
// distance-field atlas stays.
void Label::disableEffect()
{
    if (_currLabelEffect == LabelEffect::OUTLINE && _currentLabelType == LabelType::TTF) {
        TTFConfig config = _fontConfig;
        config.outlineSize = 0;
        setTTFConfig(config);
    }
    _currLabelEffect = LabelEffect::NORMAL;
    updateShaderProgram();
    _contentDirty = true;
    _shadowEnabled = false;
    if (_shadowNode) {
        Sprite* shadow = _shadowNode;
        _shadowNode = nullptr;
        removeChildLater(shadow);
        releaseRemovedChildren();
    }
}

// Chooses the program from the effect and, within it, from the kind of page: the distance field is
// tested before the 8-bit flag, as setTTFConfig can have both set. Glow without a distance field,
// and SHADOW, name no program and keep the present one.
void Label::updateShaderProgram()
{
    const char* programName = nullptr;
    bool effectUniform = false;
    bool textUniform = true;
    switch (_currLabelEffect) {
    case LabelEffect::NORMAL:
        if (_useDistanceField) {
            programName = GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL;
        } else if (_useA8Shader) {
            programName = GLProgram::SHADER_NAME_LABEL_NORMAL;
        } else {
            programName = GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR;
        }
        break;
    case LabelEffect::OUTLINE:
        programName = GLProgram::SHADER_NAME_LABEL_OUTLINE;
        effectUniform = true;
        break;
    case LabelEffect::GLOW:
        if (_useDistanceField) {
            programName = GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;
            effectUniform = true;
        }
        break;
    case LabelEffect::SHADOW:
        textUniform = false;
        break;
    }
    if (programName) {
        setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(programName));
    }
    GLProgram* program = getGLProgram();
    if (!program) {
        return;
    }
    // A uniform's location belongs to one program, so it is read again after every choice.
    if (effectUniform) {
        _uniformEffectColor = program->getUniformLocation("u_effectColor");
    }
    if (textUniform) {
        _uniformTextColor = program->getUniformLocation("u_textColor");
    }
}

void Label::setFontDefinition(const FontDefinition& textDefinition)
{
    _fontDefinition = textDefinition;
    // The label draws in its text colours: they start as the definition's, so that the
    // colour check before drawing does not find a difference and render again every frame.
    _textColor = Color4B(_fontDefinition._fontFillColor);
    _textColor2 = Color4B(_fontDefinition._fontFillColor2);
    // The shadow is handed from the definition to the label, which draws it as a sprite of its
    // own. Left on in the definition, it would be rendered into the image too. An opacity of 0.5
    // becomes alpha 127, the fraction of 127.5 being dropped.
    if (_fontDefinition._shadow._shadowEnabled) {
        _fontDefinition._shadow._shadowEnabled = false;
        enableShadow(Color4B(0, 0, 0, static_cast<uint8_t>(_fontDefinition._shadow._shadowOpacity * 255)),
                     _fontDefinition._shadow._shadowOffset, static_cast<int>(_fontDefinition._shadow._shadowBlur));
    }
    // From here on updateContent keeps the definition and refreshes just its fill colours.
    _compatibleMode = true;
}

void Label::createSpriteWithFontDefinition()
{
    _currentLabelType = LabelType::STRING_TEXTURE;

    auto* texture = new Texture2D();
    // Nothing rendered (empty text, no usable font): no sprite, and nothing to measure.
    if (!texture->initWithString(_originalUTF8String.c_str(), _fontDefinition)) {
        texture->release();
        setContentSize(Size::ZERO);
        return;
    }
    Sprite* sprite = spriteHeldByCaller(texture);
    // Gives up the reference from new; the sprite holds the texture from here on, and the two go
    // together.
    texture->release();
    if (!sprite) {
        setContentSize(Size::ZERO);
        return;
    }
    _textSprite = sprite;
    // With a bottom-left anchor and no offset, the image covers exactly the label's content box,
    // whose size is taken from it.
    _textSprite->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    setContentSize(_textSprite->getContentSize());
    if (_blendFuncDirty) {
        _textSprite->setBlendFunc(_blendFunc);
    }
    Node::addChild(_textSprite, 0, Node::INVALID_TAG);
    // Balances the retain in spriteHeldByCaller, and must follow addChild, which takes the
    // parent's reference.
    sprite->release();
    // The new sprite has missed earlier changes of the label's displayed colour and opacity, so it
    // is given both now.
    _textSprite->updateDisplayedColor(_displayedColor);
    _textSprite->updateDisplayedOpacity(_displayedOpacity);
}

void Label::setSpriteShader()
{
    if (!_textSprite) {
        return;
    }
    // Equal colours need no gradient, so the stock program is enough.
    if (_textColor == _textColor2) {
        _textSprite->setGLProgramState(
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
        return;
    }
    // The gradient state belongs to this text sprite alone (each carries its own colour) and
    // goes with it at the next content update.
    GLProgram* program = GLProgram::createWithByteArrays(lyPositionTextureColor_noMVP_vert, kGradientFrag);
    if (!program) {
        return;
    }
    program->updateUniforms();
    GLProgramState* state = GLProgramState::create(program);
    if (!state) {
        return;
    }
    state->setUniformVec3("color2", Vec3(_textColor2.r / 255.0f, _textColor2.g / 255.0f, _textColor2.b / 255.0f));
    _textSprite->setGLProgramState(state);
}

void Label::drawTextSprite(Renderer* renderer, uint32_t parentFlags)
{
    // Alpha is left out: the rendered text takes only the fill colours' r, g and b.
    if (_fontDefinition._fontFillColor != Color3B(_textColor) ||
        _fontDefinition._fontFillColor2 != Color3B(_textColor2)) {
        // Called directly instead of raising the flag, because visit has already passed its check
        // for this frame. The rendering may produce no sprite, hence the test that follows.
        updateContent();
    }
    if (!_textSprite) {
        return;
    }

    // Made on first need and sharing the text's texture. updateContent drops it with the text
    // sprite, so it cannot show an older text.
    if (_shadowEnabled && _shadowNode == nullptr) {
        _shadowNode = Sprite::createWithTexture(_textSprite->getTexture());
        if (_shadowNode) {
            if (_blendFuncDirty) {
                _shadowNode->setBlendFunc(_blendFunc);
            }
            _shadowNode->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
            styleShadow(_shadowNode);
            Node::addChild(_shadowNode, 0, Node::INVALID_TAG);
        }
    }
    // Visited before the text sprite, so that the text lies over it.
    if (_shadowNode) {
        _shadowNode->visit(renderer, _modelViewTransform, parentFlags);
    }
    _textSprite->visit(renderer, _modelViewTransform, parentFlags);
}

// Draws the letter quads a first time in the shadow's colour and at _shadowTransform, then puts
// the label's own colour back. Text and shadow share the same quads, so they have to be recoloured
// between the two passes.
void Label::drawShadowWithoutBlur()
{
    const uint8_t oldOpacity = _displayedOpacity;
    const Color3B oldColor = _realColor;
    // Set before setColor, so that the recolouring takes up the shadow's opacity along with its
    // colour: 0.5 of 200 gives 100.
    _displayedOpacity = static_cast<uint8_t>(_shadowOpacity * _displayedOpacity);
    setColor(_shadowColor);

    if (GLProgram* program = getGLProgram()) {
        program->setUniformsForBuiltins(_shadowTransform);
    }
    for (ssize_t i = 0; i < _children.size(); ++i) {
        _children.at(i)->updateTransform();
    }
    drawPages();

    // The same order on the way back: the opacity first, then the colour, so that the quads get
    // both again before the text is drawn.
    _displayedOpacity = oldOpacity;
    setColor(oldColor);
}

} // namespace lyra
