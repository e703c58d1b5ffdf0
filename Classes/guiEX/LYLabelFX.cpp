/*
 * Draws a text label whose outline is made of shifted copies of a one-colour texture of the same
 * text. The texture class has the platform render the text, paints the pixels in the shadow colour
 * and loads them; the label then sets sprites of that texture around the text in one batch. A new
 * text or shadow colour rebuilds the batch at once, while a new text colour marks _contentDirty
 * and leaves the rebuild to the next visit. Text, font, box and alignment are read from
 * _renderLabel, so it must be up to date before updateTexture runs.
 */
#include "guiEX/LYLabelFX.h"

#include <algorithm>
#include <cstdlib>

#include "2d/text/Label.h"
#include "2d/sprites/Sprite.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "base/NumericCasts.h"
#include "platform/Device.h"

LYTexture2DForLabelFX::~LYTexture2DForLabelFX() = default;

bool LYTexture2DForLabelFX::initWithString(const char* text, const std::string& fontName, float fontSize,
                                           const lyra::Size& dimensions, lyra::TextHAlignment hAlignment,
                                           lyra::TextVAlignment vAlignment, lyra::Color4B shadowColor)
{
    lyra::FontDefinition definition;
    definition._fontName = fontName;
    // A script's size may be infinite or no number: it saturates rather than wraps.
    definition._fontSize = lyra::truncateSaturating<int>(fontSize);
    definition._alignment = hAlignment;
    definition._vertAlignment = vAlignment;
    definition._dimensions = dimensions;
    // The fill colour does not reach the result: ShadowImage overwrites it on each covered pixel,
    // so only the coverage counts.
    definition._fontFillColor = lyra::Color3B(255, 255, 255);
    definition._fontFillColor2 = lyra::Color3B(255, 255, 255);
    definition._shadow._shadowEnabled = false;
    definition._stroke._strokeEnabled = false;

    if (text == nullptr || text[0] == '\0') {
        return false;
    }

    // Rows are the vertical alignment, columns the horizontal one (right for any other value).
    const int h = static_cast<int>(hAlignment);
    // Horizontal value 1 with vertical value 2 picks column 1 of row 2, which is 0x23. The column
    // is always in range, so only the vertical value needs the check below.
    const int column = h == 0 ? 0 : (h == 1 ? 1 : 2);
    static constexpr int kCodes[3][3] = {{0x11, 0x13, 0x12}, {0x31, 0x33, 0x32}, {0x21, 0x23, 0x22}};
    const int v = static_cast<int>(vAlignment);
    if (v < 0 || v > 2) {
        LYASSERT(false, "Not supported alignment format!");
        return false;
    }
    const auto align = static_cast<lyra::Device::TextAlign>(kCodes[v][column]);

    // The size was already cut to a whole number before scaling: 20.7 at scale 2 gives 20 and then
    // 40, not 41.
    const float scale = lyra::Director::getInstance()->getContentScaleFactor();
    // A size near the int limit, scaled, no longer fits one.
    definition._fontSize = lyra::truncateSaturating<int>(static_cast<double>(definition._fontSize) * scale);
    definition._dimensions = lyra::Size(dimensions.width * scale, dimensions.height * scale);
    definition._stroke._strokeSize *= scale;

    int width = 0;
    int height = 0;
    bool premultiplied = false;
    lyra::Data pixels = lyra::Device::getTextureDataForText(text, definition, align, width, height, premultiplied);
    // Width and height are filled in by the platform call, so the buffer must hold four bytes for
    // each pixel before ShadowImage writes to it: 200 by 50 needs 40000. Casting first keeps the
    // product out of int.
    if (pixels.isNull() || pixels.getSize() < static_cast<ssize_t>(width) * height * 4) {
        return false;
    }
    // Recolours the buffer in place, so it has to come before initWithData reads the same bytes.
    ShadowImage(pixels.getBytes(), lyra::Size(static_cast<float>(width), static_cast<float>(height)), shadowColor);
    // The recoloured pixels hold the shadow colour at its own alpha, not premultiplied by it:
    // the texture keeps the straight alpha that initWithData records, so a half-transparent
    // colour shows as that colour at half strength.
    return initWithData(pixels.getBytes(), pixels.getSize(), lyra::Texture2D::PixelFormat::RGBA8888, width, height,
                        lyra::Size(static_cast<float>(width), static_cast<float>(height)));
}

// Expects four bytes per pixel with alpha last and rows without padding. Even an alpha of 1
// becomes color.a, so the soft edges of the glyphs turn as strong as their inside.
void LYTexture2DForLabelFX::ShadowImage(unsigned char* pixels, const lyra::Size& size, lyra::Color4B color)
{
    const int rows = static_cast<int>(size.height);
    const int columns = static_cast<int>(size.width);
    if (pixels == nullptr || rows <= 0 || columns <= 0) {
        return;
    }
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            // In an image 10 pixels wide, x 3 and y 2 give (2 * 10 + 3) * 4, byte 92.
            unsigned char* p = pixels + (static_cast<size_t>(y) * columns + x) * 4;
            if (p[3] != 0) {
                p[0] = color.r;
                p[1] = color.g;
                p[2] = color.b;
                p[3] = color.a;
            }
        }
    }
}

LYLabelFX* LYLabelFX::create(const std::string& text, const std::string& fontName, float fontSize,
                             const lyra::Size& dimensions, lyra::TextHAlignment hAlignment,
                             lyra::TextVAlignment vAlignment, int shadowSize, lyra::Color4B shadowColor)
{
    auto* label = new LYLabelFX();
    label->initWithString(text, fontName, fontSize, dimensions, hAlignment, vAlignment, shadowSize, shadowColor);
    label->autorelease();
    return label;
}

LYLabelFX::~LYLabelFX() = default;

// The shadow size and colour are stored before any text is set, because setString may go straight
// on to updateTexture, which reads them. setColor marks the content dirty, so the outline is built
// on the first visit even if setString finds the text unchanged.
bool LYLabelFX::initWithString(const std::string& text, const std::string& fontName, float fontSize,
                               const lyra::Size& dimensions, lyra::TextHAlignment hAlignment,
                               lyra::TextVAlignment vAlignment, int shadowSize, lyra::Color4B shadowColor)
{
    _shadowSize = shadowSize;
    _shadowColor = shadowColor;
    _shadowBatch = nullptr;
    setColor(lyra::Color3B::WHITE);
    setCascadeOpacityEnabled(true);
    LabelTTF::initWithString(text, fontName, fontSize, dimensions, hAlignment, vAlignment);
    setString(text);
    return true;
}

// The same text returns early and saves rendering the silhouette again. For a new one
// _contentDirty stays set after the rebuild, so the next visit also takes over the new content
// size.
void LYLabelFX::setString(const std::string& text)
{
    if (_renderLabel->getString() == text) {
        return;
    }
    _renderLabel->setString(text);
    _contentDirty = true;
    updateTexture();
}

void LYLabelFX::setShadowColor(lyra::Color4B color)
{
    _shadowColor = color;
    updateTexture();
}

// Sets the second colour too, which ends a two-colour fill as far as getColor2 tells. The current
// opacity goes into the alpha of the text colour.
void LYLabelFX::setColor(const lyra::Color3B& color)
{
    _realColor = color;
    _displayedColor = color;
    _color2 = color;
    _renderLabel->setTextColor(lyra::Color4B(color.r, color.g, color.b, _displayedOpacity));
    _contentDirty = true;
}

void LYLabelFX::setColor2(const lyra::Color3B& first, const lyra::Color3B& second)
{
    _realColor = first;
    _displayedColor = first;
    _color2 = second;
    _renderLabel->setTextColor2(lyra::Color4B(first.r, first.g, first.b, _displayedOpacity),
                                lyra::Color4B(second.r, second.g, second.b, _displayedOpacity));
    _contentDirty = true;
}

void LYLabelFX::visit(lyra::Renderer* renderer, const lyra::Mat4& parentTransform, uint32_t parentFlags)
{
    // Done before Node::visit, since updateTexture removes and adds a child and the new batch
    // should be drawn in this same frame.
    if (_contentDirty) {
        setContentSize(_renderLabel->getContentSize());
        updateTexture();
        _contentDirty = false;
    }
    Node::visit(renderer, parentTransform, parentFlags);
}

bool LYLabelFX::updateTexture()
{
    const int size = _shadowSize;
    if (size < 1) {
        return true;
    }
    // Half the shadow size, but at least 1: sizes 1 to 3 give one ring of 8 copies, size 4 gives
    // two rings with 24 copies.
    const int reach = std::max(1, size / 2);
    if (_shadowBatch) {
        // Forgotten before it goes: its removal runs destructors that may reach this label.
        lyra::SpriteBatchNode* old = _shadowBatch;
        _shadowBatch = nullptr;
        removeChild(old, true);
    }

    auto* texture = new LYTexture2DForLabelFX();
    const bool made = texture->initWithString(
        _renderLabel->getString().c_str(), _renderLabel->getSystemFontName(), _renderLabel->getSystemFontSize(),
        _renderLabel->getDimensions(), _renderLabel->getHorizontalAlignment(), _renderLabel->getVerticalAlignment(),
        _shadowColor);
    lyra::SpriteBatchNode* batch = lyra::SpriteBatchNode::createWithTexture(texture, kBatchCapacity);
    // A silhouette that could not be made leaves the outline empty: there is nothing to copy.
    if (batch && made) {
        const int cx = texture->getPixelsWide() / 2;
        const int cy = texture->getPixelsHigh() / 2;
        for (int i = -reach; i <= reach; ++i) {
            for (int j = -reach; j <= reach; ++j) {
                if (i == 0 && j == 0) {
                    continue;
                }
                // The ring number is the larger of the two offsets, so rings are square. Opacity
                // falls with its square: 255 at distance 1, 63 at 2, 28 at 3.
                const int d = std::max(std::abs(i), std::abs(j));
                const auto opacity = static_cast<int>(255.0 / d / d);
                lyra::Sprite* copy = lyra::Sprite::createWithTexture(texture);
                if (!copy) {
                    continue;
                }
                copy->setOpacity(static_cast<uint8_t>(opacity));
                copy->setPosition(lyra::Vec2(static_cast<float>(cx + i), static_cast<float>(cy + j)));
                batch->addChild(copy);
            }
        }
    }
    if (batch) {
        _shadowBatch = batch;
        addChild(batch, -1);
    }
    // Gives up the reference from new; from here on the batch and its sprites keep the texture
    // alive.
    texture->release();
    return true;
}
