// A glyph atlas: the page textures a font's letters are cut from, where each letter sits,
// and the line height labels lay text out with.
//
// Bitmap and character-map fonts fill their atlas once. A TrueType atlas keeps a 512 × 512
// page buffer in memory and renders glyphs into it as text asks for them, starting a new
// page texture when one fills; only the rows touched are uploaded. Purging drops every page
// but the first and all letters, and tells the labels (event "__ly_FontAtlasPurgeTextures")
// so that they lay their text out again.
//
// The atlas holds one reference to its font and one to each page texture. Labels get
// atlases from FontAtlasCache and give them back there. Main thread only.
#pragma once

#include "2d/text/FontLetterDefinition.h"
#include "base/Ref.h"

#include <map>
#include <string>
#include <unordered_map>

namespace lyra {

class Font;
class Texture2D;

class FontAtlas : public Ref
{
public:
    // Page size in pixels.
    static const int CacheTextureWidth;
    static const int CacheTextureHeight;
    // Custom event sent after a purge, with the atlas as user data.
    static const char* EVENT_PURGE_TEXTURES;

    explicit FontAtlas(Font& theFont);
    ~FontAtlas() override;

    // Replaces any earlier record of the same letter.
    void addLetterDefinition(const FontLetterDefinition& letterDefinition);
    // True with a copy of the record when the letter is known; otherwise false, and only
    // outDefinition.validDefinition is cleared.
    bool getLetterDefinitionForChar(unsigned short letterCharUTF16, FontLetterDefinition& outDefinition);
    // Renders the letters of the text not known yet into the pages (TrueType fonts only:
    // false and nothing changed for others).
    bool prepareLetterDefinitions(const std::u16string& utf16String);

    const std::map<long, Texture2D*>& getTextures() const { return _atlasTextures; }
    // Retains the texture and stores it under the slot (replacing and releasing any other).
    void addTexture(Texture2D* texture, int slot);
    // Null for an empty slot.
    Texture2D* getTexture(int slot);
    float getCommonLineHeight() const { return _commonLineHeight; }
    void setCommonLineHeight(float newHeight) { _commonLineHeight = newHeight; }
    Font* getFont() const { return _font; }

    // TrueType atlases with more than one page: back to the first page and no letters.
    void purgeTexturesAtlas();
    // How many purges the atlas has been through. A label that did not hear one (a label off
    // the stage does not) finds out from this that its layout points at dropped pages.
    unsigned int getPurgeCount() const { return _purgeCount; }

private:
    void relaseTextures();
    // Uploads buffer rows [fromRow, fromRow + rows) of the current page, clipped to the page.
    void uploadRows(int fromRow, int rows);
    // Makes the next page texture from the zeroed buffer and stores it under the page number.
    bool addPageTexture(int page, bool antiAliased);

    std::map<long, Texture2D*> _atlasTextures;
    std::unordered_map<unsigned short, FontLetterDefinition> _fontLetterDefinitions;
    float _commonLineHeight;
    Font* _font;
    int _currentPage;
    unsigned char* _currentPageData;
    int _currentPageDataSize;
    float _currentPageOrigX;
    float _currentPageOrigY;
    float _letterPadding;
    int _fontAscender;
    bool _antialiasEnabled;
    unsigned int _purgeCount;
};

} // namespace lyra
