// A font cut from one image as a grid of equal cells holding consecutive character codes,
// row by row from the top left, described by the caller or by a small property list
// ("version" 1, "textureFilename", "itemWidth", "itemHeight", "firstChar").
//
// The font keeps a reference to its texture, so the cell grid can always be cut again even
// after the texture cache lets go of unused pictures. Factories hand back autoreleased fonts;
// the atlas made from one keeps it alive from then on.
#pragma once

#include "2d/text/Font.h"

#include <string>

namespace lyra {

class Texture2D;

class FontCharMap : public Font
{
public:
    // From a property list; item sizes in pixels are divided by the content scale factor.
    // Null when the image does not load. A "version" other than 1 raises "Unsupported
    // version. Upgrade lyra version" and loading goes on.
    static FontCharMap* create(const std::string& plistFile);
    // From an image file, item sizes in points as given; null when the image does not load.
    static FontCharMap* create(const std::string& charMapFile, int itemWidth, int itemHeight,
                               int startCharMap);
    // From a texture; null for a null texture.
    static FontCharMap* create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);

    // A new atlas with the texture as its one page and a letter per cell; null when the
    // item sizes are not positive.
    FontAtlas* createFontAtlas() override;
    // Zeros, one per unit; null for an empty text.
    int* getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const override;

protected:
    FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    ~FontCharMap() override;

private:
    Texture2D* _texture;
    int _mapStartChar;
    int _itemWidth;
    int _itemHeight;
};

} // namespace lyra
