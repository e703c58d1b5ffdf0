// A TrueType (or OpenType) font opened through FreeType, sized for the screen's content
// scale, handing the glyph atlas one glyph image at a time: plain 8-bit coverage, a
// two-channel image of outline and fill made with FreeType's stroker, or a signed distance
// field computed here (the anti-aliased Euclidean distance transform). It also gives the
// kerning, line height and ascender.
//
// The bytes of a font file are read once and shared by every face opened from the same
// path while any of them lives. The FreeType library starts with the first font and ends
// only with shutdownFreeType. Main thread only.
#pragma once

#include "2d/text/Font.h"
#include "math/Geometry.h"

#include <string>
#include <vector>

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_StrokerRec_* FT_Stroker;
struct FT_BBox_;

namespace lyra {

class FontFreeType : public Font
{
public:
    // Pixels added on each side of a distance-field glyph.
    static const int DistanceMapSpread;

    // One reference for the caller (not autoreleased), or null when the file cannot be read,
    // FreeType cannot open it, it has no Unicode character map or the size is refused.
    static FontFreeType* create(const std::string& fontName, int fontSize, GlyphCollection glyphs,
                                const char* customGlyphs, bool distanceFieldEnabled = false, int outline = 0);
    // Ends the shared FreeType library if it was started.
    static void shutdownFreeType();

    ~FontFreeType() override;

    FontAtlas* createFontAtlas() override;
    int* getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const override;
    // Line height and ascender of the sized face, whole pixels.
    int getFontMaxHeight() const override;
    virtual int getFontAscender() const;

    bool isDistanceFieldEnabled() const { return _distanceFieldEnabled; }
    // Pixels: the requested outline times the content scale factor; 0 for none.
    float getOutlineSize() const { return _outlineSize; }

    // The glyph image of a UTF-16 unit, or null (rect size 0 × 0, advance 0) when the face
    // lacks it or cannot load it. A plain image belongs to the font and lives until the next
    // glyph is asked for; an outline image (two bytes per pixel) is freed by renderCharAt.
    unsigned char* getGlyphBitmap(unsigned short theChar, long& outWidth, long& outHeight, Rect& outRect,
                                  int& xAdvance);
    // Draws a glyph image from getGlyphBitmap into a page buffer of the atlas at (posX,
    // posY), clipped to the page: the distance field of it for distance-field fonts.
    void renderCharAt(unsigned char* dest, int posX, int posY, unsigned char* bitmap, long bitmapWidth,
                      long bitmapHeight);

private:
    FontFreeType(bool distanceFieldEnabled = false, int outline = 0);
    bool createFontObject(const std::string& fontName, int fontSize);
    int getHorizontalKerningForChars(unsigned short firstChar, unsigned short secondChar) const;
    // A new outline coverage image (new[]) with its grid-fitted box, or null.
    unsigned char* getGlyphBitmapWithOutline(unsigned short theChar, FT_BBox_& bbox);
    static bool initFreeType();

    static FT_Library _FTlibrary;
    static bool _FTInitialized;

    FT_Face _fontRef;
    FT_Stroker _stroker;
    std::string _fontName;
    bool _distanceFieldEnabled;
    float _outlineSize;
    // The last plain glyph, rows packed to their width, when FreeType's rows were padded.
    std::vector<unsigned char> _packedGlyph;
};

// The signed distance field of a w × h coverage image: a new[] (w + 6) × (h + 6) image
// with the glyph in its middle, 128 on the edge, rising inside and falling outside.
unsigned char* makeDistanceMap(unsigned char* img, long width, long height);

// The steps of the anti-aliased Euclidean distance transform.
void computegradient(double* img, int w, int h, double* gx, double* gy);
double edgedf(double gx, double gy, double a);
double distaa3(double* img, double* gximg, double* gyimg, int w, int c, int xc, int yc, int xi, int yi);
void edtaa3(double* img, double* gx, double* gy, int w, int h, short* distx, short* disty, double* dist);

} // namespace lyra
