// The game's outlined label: a platform-text label surrounded by copies of a one-colour
// silhouette of the same text, which read as an outline (or a soft glow) in the shadow colour.
// The silhouette is its own texture, rendered from the label's text, font, size, box and
// alignment and recoloured pixel by pixel; the copies are sprites of one batch behind the text,
// the ring at distance 1 opaque, farther rings fainter. The label also fills its text with two
// colours.
//
// Ownership: the outline batch is a child of the label (rebuilt on every change of text or
// shadow colour, the previous one removed); the silhouette texture is held by the batch.
// Main thread only (GL thread).
#pragma once

#include <string>

#include "2d/text/LabelTTF.h"
#include "2d/sprites/SpriteBatchNode.h"
#include "base/Types.h"
#include "renderer/Texture2D.h"

// The silhouette of a text: every pixel the text covers, in one colour, straight alpha.
class LYTexture2DForLabelFX : public lyra::Texture2D
{
public:
    LYTexture2DForLabelFX() = default;
    ~LYTexture2DForLabelFX() override;

    // False for empty text, an unsupported alignment or no pixel data; the texture stays empty.
    bool initWithString(const char* text, const std::string& fontName, float fontSize, const lyra::Size& dimensions,
                        lyra::TextHAlignment hAlignment, lyra::TextVAlignment vAlignment, lyra::Color4B shadowColor);
    // Overwrites every pixel whose alpha is not 0 with the colour; clear pixels stay.
    static void ShadowImage(unsigned char* pixels, const lyra::Size& size, lyra::Color4B color);
};

class LYLabelFX : public lyra::LabelTTF
{
public:
    // The batch holds this many copies before it grows: enough for rings up to distance 2.
    static constexpr int kBatchCapacity = 29;

    static LYLabelFX* create(const std::string& text, const std::string& fontName, float fontSize,
                             const lyra::Size& dimensions = lyra::Size::ZERO,
                             lyra::TextHAlignment hAlignment = lyra::TextHAlignment::CENTER,
                             lyra::TextVAlignment vAlignment = lyra::TextVAlignment::TOP, int shadowSize = 1,
                             lyra::Color4B shadowColor = lyra::Color4B(0, 0, 0, 128));

    LYLabelFX() = default;
    ~LYLabelFX() override;

    bool initWithString(const std::string& text, const std::string& fontName, float fontSize,
                        const lyra::Size& dimensions, lyra::TextHAlignment hAlignment, lyra::TextVAlignment vAlignment,
                        int shadowSize, lyra::Color4B shadowColor);

    void visit(lyra::Renderer* renderer, const lyra::Mat4& parentTransform, uint32_t parentFlags) override;
    using lyra::Node::visit;
    void setColor(const lyra::Color3B& color) override;
    void updateColor() override {}
    // Rebuilds the outline at once when the text changes.
    void setString(const std::string& text) override;

    void setShadowColor(lyra::Color4B color);
    void setColor2(const lyra::Color3B& first, const lyra::Color3B& second);
    bool updateTexture();
    std::string description() const { return std::string(); }

    lyra::Color4B getShadowColor() const { return _shadowColor; }
    lyra::Color3B getColor2() const { return _color2; }
    int getShadowSize() const { return _shadowSize; }
    // The current outline, null without one.
    lyra::SpriteBatchNode* getShadowBatch() const { return _shadowBatch; }

private:
    lyra::Color4B _shadowColor = lyra::Color4B(0, 0, 0, 0);
    lyra::Color3B _color2 = lyra::Color3B(0, 0, 0);
    int _shadowSize = 0;
    lyra::SpriteBatchNode* _shadowBatch = nullptr;
};
