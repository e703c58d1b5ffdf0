// A node that draws a grid of equal tiles cut from one texture, through a texture atlas of
// quads drawn with one quad command. Subclasses (character-map labels, tile-map atlases)
// fill the quads in updateAtlasValues and say how many to draw.
//
// Colour: with opacity modifying RGB (a premultiplied texture) the colour handed to Node is
// the base colour scaled by the displayed opacity, while getColor returns the base colour.
//
// Main thread only. initWithTexture returns false for a null texture; create returns null
// when the tile file cannot be loaded.
#pragma once

#include <string>

#include "2d/Node.h"
#include "2d/TextureProtocol.h"
#include "renderer/QuadCommand.h"

namespace lyra {

class TextureAtlas;

class AtlasNode : public Node, public TextureProtocol
{
public:
    static AtlasNode* create(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender);

    bool initWithTileFile(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender);
    bool initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender);

    // Subclasses fill the atlas quads here; this one only reports that it was not overridden.
    virtual void updateAtlasValues();
    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    void setOpacity(uint8_t opacity) override;
    const Color3B& getColor() const override;
    void setColor(const Color3B& color) override;
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override;

    void setTextureAtlas(TextureAtlas* textureAtlas);
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    ssize_t getQuadsToDraw() const { return _quadsToDraw; }
    void setQuadsToDraw(ssize_t quadsToDraw) { _quadsToDraw = quadsToDraw; }
    void setIgnoreContentScaleFactor(bool ignore) { _ignoreContentScaleFactor = ignore; }

    int getItemsPerRow() const { return _itemsPerRow; }
    int getItemsPerColumn() const { return _itemsPerColumn; }

    AtlasNode();
    ~AtlasNode() override;

protected:
    void calculateMaxItems();
    void updateBlendFunc();
    void updateOpacityModifyRGB();

    int32_t _itemsPerRow;
    int32_t _itemsPerColumn;
    int32_t _itemWidth;
    int32_t _itemHeight;
    Color3B _colorUnmodified;
    TextureAtlas* _textureAtlas;
    bool _isOpacityModifyRGB;
    BlendFunc _blendFunc;
    ssize_t _quadsToDraw;
    bool _ignoreContentScaleFactor;
    QuadCommand _quadCommand;
};

} // namespace lyra
