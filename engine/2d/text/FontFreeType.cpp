/*
 * Opens fonts with FreeType and turns single characters into coverage images that are copied into
 * an atlas page, optionally with an outline or as a distance map. Fonts opened from the same path
 * share one copy of the file's bytes, and all of them share one FreeType library; counts of users
 * decide when each goes away. A glyph travels from getGlyphBitmap, which yields the image, its
 * rectangle and the advance, to renderCharAt, which clips it to the page and writes it there. In
 * distance field mode renderCharAt first sends the image through makeDistanceMap, which runs
 * computegradient and edtaa3 once on the glyph and once on its inverse. A font has to pass
 * createFontObject before it can give glyphs.
 */
#include "2d/text/FontFreeType.h"

#include "2d/text/FontAtlas.h"
#include "base/Data.h"
#include "base/Director.h"
#include "base/StringUtils.h"
#include "platform/FileUtils.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace lyra {

// Width in pixels of the empty border that makeDistanceMap adds on each side, so a 20 by 30 glyph
// becomes a 26 by 36 map. renderCharAt computes the map's size from the same constant, and the two
// must agree or rows would be read at the wrong stride.
const int FontFreeType::DistanceMapSpread = 3;
FT_Library FontFreeType::_FTlibrary = nullptr;
// True exactly while _FTlibrary holds a library that was started and not yet ended.
bool FontFreeType::_FTInitialized = false;

namespace {

// The entry lives in a map keyed by path, and fonts reach it again through their _fontName.
struct CachedFontData
{
    Data data;
    // Number of fonts that named this path in createFontObject, including one whose opening failed
    // and which has not been destroyed yet.
    int referenceCount = 0;
};

// Faces and strokers alive: the library must outlive them, since ending it frees them too.
int s_liveFreeTypeObjects = 0;
// shutdownFreeType was asked for while some were alive; the last one ends the library.
bool s_shutdownPending = false;

// One copy of a font file's bytes per path while any face opened from it lives: FreeType
// reads the face from this memory for as long as the face exists.
std::unordered_map<std::string, CachedFontData> s_cacheFontData;

} // namespace

// Can be called repeatedly: the library is started on the first call and again after a shutdown.
// False means FreeType could not start, and a later call tries again.
bool FontFreeType::initFreeType()
{
    // A new user cancels a postponed shutdown; otherwise the library would end as soon as the live
    // count next fell to zero, although it had been asked for again.
    s_shutdownPending = false;
    if (!_FTInitialized) {
        if (FT_Init_FreeType(&_FTlibrary) != 0) {
            _FTlibrary = nullptr;
            return false;
        }
        _FTInitialized = true;
    }
    return true;
}

// Ends the library at once when no face or stroker is alive, and otherwise leaves it to the
// destructor that brings the count to zero. With nothing started it does nothing.
void FontFreeType::shutdownFreeType()
{
    if (s_liveFreeTypeObjects > 0) {
        s_shutdownPending = true;
        return;
    }
    if (_FTInitialized) {
        FT_Done_FreeType(_FTlibrary);
        _FTlibrary = nullptr;
        _FTInitialized = false;
    }
}

// Returns a font with the caller holding its first reference, not an autoreleased one;
// createFontAtlas gives that reference up. Null when the file cannot be read or opened at this
// size.
FontFreeType* FontFreeType::create(const std::string& fontName, int fontSize, GlyphCollection glyphs,
                                   const char* customGlyphs, bool distanceFieldEnabled, int outline)
{
    auto* font = new FontFreeType(distanceFieldEnabled, outline);
    font->setCurrentGlyphCollection(glyphs, customGlyphs);
    if (!font->createFontObject(fontName, fontSize)) {
        // The destructor undoes whatever createFontObject managed before it failed: the open face,
        // the live count and the cache entry.
        font->release();
        return nullptr;
    }
    return font;
}

// Makes the stroker when an outline is asked for; the face is opened later by createFontObject. An
// outline of zero or less means none.
FontFreeType::FontFreeType(bool distanceFieldEnabled, int outline)
    : _fontRef(nullptr), _stroker(nullptr), _distanceFieldEnabled(distanceFieldEnabled),
      _outlineSize(static_cast<float>(outline))
{
    if (_outlineSize > 0.0f) {
        // From here on the outline size is in pixels: an outline of 2 at a content scale of 1.5
        // becomes 3, which is a stroker radius of 192 in 64ths of a pixel.
        _outlineSize *= Director::getInstance()->getContentScaleFactor();
        // The stroker needs the library before createFontObject has had a chance to start it,
        // hence the initFreeType call here.
        if (initFreeType() && FT_Stroker_New(_FTlibrary, &_stroker) == 0) {
            // 26.6 fixed point.
            s_liveFreeTypeObjects++;
            FT_Stroker_Set(_stroker, static_cast<FT_Fixed>(_outlineSize * 64), FT_STROKER_LINECAP_ROUND,
                           FT_STROKER_LINEJOIN_ROUND, 0);
        } else {
            _stroker = nullptr;
        }
    }
}

// The order matters: stroker and face go first, then the library if a shutdown was waiting for
// them, and the font's bytes last, because the face reads from them until it is closed.
FontFreeType::~FontFreeType()
{
    if (_stroker) {
        FT_Stroker_Done(_stroker);
        _stroker = nullptr;
        s_liveFreeTypeObjects--;
    }
    if (_fontRef) {
        FT_Done_Face(_fontRef);
        _fontRef = nullptr;
        s_liveFreeTypeObjects--;
    }
    // The counter covers the objects of all fonts, so this font ends the library only if no other
    // font still has a face or stroker.
    if (s_liveFreeTypeObjects == 0 && s_shutdownPending) {
        shutdownFreeType();
    }
    auto found = s_cacheFontData.find(_fontName);
    if (found != s_cacheFontData.end()) {
        if (--found->second.referenceCount <= 0) {
            s_cacheFontData.erase(found);
        }
    }
}

// Takes a share of the file's bytes, opens a face on them and sets its size. It can stop at any
// step and return false without cleaning up, since the destructor releases what was taken so far.
bool FontFreeType::createFontObject(const std::string& fontName, int fontSize)
{
    // Stored before anything can fail, because the destructor finds the cache entry by this name.
    _fontName = fontName;
    auto found = s_cacheFontData.find(fontName);
    if (found != s_cacheFontData.end()) {
        found->second.referenceCount += 1;
    } else {
        CachedFontData& entry = s_cacheFontData[fontName];
        entry.referenceCount = 1;
        if (FileUtils* utils = FileUtils::getInstance()) {
            entry.data = utils->getDataFromFile(fontName, false, kFileSizeHint);
        }
        if (entry.data.isNull()) {
            if (FileUtils* utils = FileUtils::getInstance()) {
                utils->noteIfMissing(fontName);
            }
            // The destructor removes the entry again.
            return false;
        }
        found = s_cacheFontData.find(fontName);
    }
    if (!initFreeType()) {
        return false;
    }
    // References to unordered_map elements survive later insertions, so caching another font does
    // not move the bytes a live face is reading.
    const Data& data = found->second.data;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(_FTlibrary, data.getBytes(), static_cast<FT_Long>(data.getSize()), 0, &face) != 0) {
        return false;
    }
    // Kept and counted as soon as it is open, so that the failures below still get the face closed
    // by the destructor.
    _fontRef = face;
    s_liveFreeTypeObjects++;
    // Characters are looked up by their Unicode value, so a face without a Unicode character map
    // is refused.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        return false;
    }
    // 72 dpi: one point is one pixel, times the content scale.
    const double dimension = static_cast<double>(fontSize) * 64.0 * Director::getInstance()->getContentScaleFactor();
    // Sizes beyond any pixel size FreeType takes are refused before they overflow.
    if (!(dimension < 2147483647.0 && dimension > -2147483647.0)) {
        return false;
    }
    // In 64ths of a pixel, with any remaining fraction cut off: size 12 at a content scale of 1.5
    // gives 1152, which is 18 pixels.
    const FT_F26Dot6 charSize = static_cast<FT_F26Dot6>(static_cast<int>(dimension));
    if (FT_Set_Char_Size(face, charSize, charSize, 72, 72) != 0) {
        return false;
    }
    return true;
}

// Hands the font over to a new atlas and prepares the letters of the chosen glyph collection. With
// no collection, or one that is not valid UTF-8, the atlas is still returned, without letters
// prepared here. The call uses up one reference to the font, so a caller that wants to keep using
// the font on its own needs another one.
FontAtlas* FontFreeType::createFontAtlas()
{
    auto* atlas = new FontAtlas(*this);
    if (const char* glyphs = getCurrentGlyphCollection()) {
        std::u16string utf16;
        if (StringUtils::UTF8ToUTF16(glyphs, utf16)) {
            atlas->prepareLetterDefinitions(utf16);
        }
    }
    // The atlas keeps its own reference.
    release();
    return atlas;
}

int FontFreeType::getFontMaxHeight() const
{
    return _fontRef ? static_cast<int>(_fontRef->size->metrics.height >> 6) : 0;
}

int FontFreeType::getFontAscender() const
{
    return _fontRef ? static_cast<int>(_fontRef->size->metrics.ascender >> 6) : 0;
}

// Entry c is the kerning between unit c - 1 and unit c, so entry 0 stays 0: for "AVA", entry 1
// belongs to "AV" and entry 2 to "VA". The array comes from new[] and passes to the caller.
// Without a face the result is null and outNumLetters is left untouched.
int* FontFreeType::getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const
{
    if (!_fontRef) {
        return nullptr;
    }
    outNumLetters = static_cast<int>(text.length());
    if (outNumLetters == 0) {
        return nullptr;
    }
    // The trailing parentheses zero the array, which is the whole answer for a face without
    // kerning or a text of one unit.
    int* sizes = new int[outNumLetters]();
    if (FT_HAS_KERNING(_fontRef) && outNumLetters > 1) {
        for (int c = 1; c < outNumLetters; ++c) {
            sizes[c] = getHorizontalKerningForChars(text[c - 1], text[c]);
        }
    }
    return sizes;
}

// Gives whole pixels, negative when the pair moves closer together. A character the face lacks has
// glyph index 0, and such a pair gets no kerning.
int FontFreeType::getHorizontalKerningForChars(unsigned short firstChar, unsigned short secondChar) const
{
    const FT_UInt glyphIndex1 = FT_Get_Char_Index(_fontRef, firstChar);
    if (!glyphIndex1) {
        return 0;
    }
    const FT_UInt glyphIndex2 = FT_Get_Char_Index(_fontRef, secondChar);
    if (!glyphIndex2) {
        return 0;
    }
    FT_Vector kerning;
    if (FT_Get_Kerning(_fontRef, glyphIndex1, glyphIndex2, FT_KERNING_DEFAULT, &kerning) != 0) {
        return 0;
    }
    // The default mode returns distances already fitted to the pixel grid, in 64ths: -128 becomes
    // -2.
    return static_cast<int>(kerning.x >> 6);
}

namespace {

// FreeType rows may be padded (pitch above the width), stored bottom-up (negative pitch),
// or one bit per pixel; the atlas wants width bytes per row, top row first.
bool packBitmap(const FT_Bitmap& bitmap, std::vector<unsigned char>& out)
{
    const unsigned int width = bitmap.width;
    const unsigned int rows = bitmap.rows;
    out.assign(static_cast<size_t>(width) * rows, 0);
    // The sign gives the row order and the size gives the bytes per row. With 5 rows and a
    // negative pitch, output row 0 is read from stored row 4.
    const int pitch = bitmap.pitch;
    const unsigned int stride = static_cast<unsigned int>(pitch < 0 ? -pitch : pitch);
    for (unsigned int y = 0; y < rows; ++y) {
        const unsigned char* row =
            bitmap.buffer + static_cast<size_t>(pitch < 0 ? rows - 1 - y : y) * stride;
        unsigned char* dest = out.data() + static_cast<size_t>(y) * width;
        switch (bitmap.pixel_mode) {
        case FT_PIXEL_MODE_GRAY:
            if (bitmap.num_grays == 256) {
                std::memcpy(dest, row, width);
            } else {
                // Stretches fewer grey levels to the full range: with 16 levels the top value is
                // 15, so 5 becomes 5 * 255 / 15 = 85. A level count of 0 or 1 uses 1 instead,
                // which avoids dividing by zero.
                const unsigned int top = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 1;
                for (unsigned int x = 0; x < width; ++x) {
                    dest[x] = static_cast<unsigned char>(std::min(255u, row[x] * 255u / top));
                }
            }
            break;
        case FT_PIXEL_MODE_MONO:
            for (unsigned int x = 0; x < width; ++x) {
                // Eight pixels share a byte, the leftmost in the highest bit: pixel 10 is in byte
                // 1 under mask 0x20.
                dest[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            }
            break;
        case FT_PIXEL_MODE_BGRA:
            for (unsigned int x = 0; x < width; ++x) {
                // Of a colour pixel only the alpha, its fourth byte, is kept as coverage.
                dest[x] = row[x * 4 + 3];
            }
            break;
        default:
            return false;
        }
    }
    return true;
}

// True when the bitmap already has the layout packBitmap would produce, so its buffer can be used
// without a copy.
bool isPackedGray(const FT_Bitmap& bitmap)
{
    return bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256 &&
           bitmap.pitch == static_cast<int>(bitmap.width);
}

} // namespace

namespace fontfreetype_detail {

// A glyph larger than a page is rendered only as far as a page reaches (its top-left part):
// no more of it can ever be drawn, and rendering it whole takes time and memory that grow
// with whatever size a font asks for. False when the glyph fits a page (or is no outline)
// and renders as usual; otherwise the image is in `out`, empty when FreeType refused it.
bool renderClippedToPage(FT_Library library, FT_GlyphSlot slot, std::vector<unsigned char>& out, long& width,
                         long& height)
{
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) {
        return false;
    }
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    // Box edges are in 64ths of a pixel and are rounded outwards to whole pixels. With xMin -70
    // and xMax 100 the left edge becomes -128 and the right edge 128, a width of 4 pixels.
    const FT_Pos left = box.xMin & ~63;
    const FT_Pos top = (box.yMax + 63) & ~63;
    const FT_Pos fullWidth = (((box.xMax + 63) & ~63) - left) >> 6;
    const FT_Pos fullHeight = (top - (box.yMin & ~63)) >> 6;
    const FT_Pos pageWidth = FontAtlas::CacheTextureWidth;
    const FT_Pos pageHeight = FontAtlas::CacheTextureHeight;
    if (fullWidth <= pageWidth && fullHeight <= pageHeight) {
        return false;
    }
    width = static_cast<long>(std::min(fullWidth, pageWidth));
    height = static_cast<long>(std::min(fullHeight, pageHeight));
    out.assign(static_cast<size_t>(width * height), 0);

    FT_Bitmap target;
    std::memset(&target, 0, sizeof(target));
    target.buffer = out.data();
    target.width = static_cast<unsigned int>(width);
    target.rows = static_cast<unsigned int>(height);
    target.pitch = static_cast<int>(width);
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    // Outline y grows upwards while the first bitmap row is the top one, so the glyph's top has to
    // land at height * 64. A glyph whose top is at 9600, on an image 100 rows high, moves down by
    // 3200 to 6400. The slot's own outline is moved, so the glyph must be loaded again before its
    // outline is used for anything else.
    target.num_grays = 256;
    // The glyph's top-left corner on the image's: the rest falls outside and is clipped.
    FT_Outline_Translate(&slot->outline, -left, -(top - static_cast<FT_Pos>(height) * 64));
    if (FT_Outline_Get_Bitmap(library, &slot->outline, &target) != 0) {
        out.clear();
        width = 0;
        height = 0;
    }
    return true;
}

} // namespace fontfreetype_detail

// Without an outline the result is borrowed: it points into FreeType's glyph slot or into
// _packedGlyph, and the next glyph loaded from this font may overwrite it. With an outline it is a
// new[] array of two bytes per pixel, which renderCharAt frees in its outline branch. A null
// result can still carry a valid advance, as it may for a glyph without pixels.
unsigned char* FontFreeType::getGlyphBitmap(unsigned short theChar, long& outWidth, long& outHeight, Rect& outRect,
                                            int& xAdvance)
{
    // A glyph that failed takes no room in the text: size and advance are both cleared. The paths
    // below that return null directly keep the advance.
    auto fail = [&]() -> unsigned char* {
        outRect.size.width = 0.0f;
        outRect.size.height = 0.0f;
        xAdvance = 0;
        outWidth = 0;
        outHeight = 0;
        return nullptr;
    };
    if (!_fontRef) {
        return fail();
    }
    const FT_UInt glyphIndex = FT_Get_Char_Index(_fontRef, theChar);
    if (!glyphIndex) {
        return fail();
    }
    // Loaded first and rendered after (what FT_LOAD_RENDER does in one call), so that a
    // glyph larger than a page is rendered only as far as the page reaches.
    const FT_Int32 flags = _distanceFieldEnabled ? (FT_LOAD_NO_HINTING | FT_LOAD_NO_AUTOHINT) : FT_LOAD_DEFAULT;
    if (FT_Load_Glyph(_fontRef, glyphIndex, flags) != 0) {
        return fail();
    }

    const FT_GlyphSlot slot = _fontRef->glyph;
    const FT_Glyph_Metrics& metrics = slot->metrics;
    // Metrics are in 64ths of a pixel. FreeType measures the vertical bearing upwards from the
    // baseline, whereas outRect counts downwards, hence the minus sign.
    outRect.origin.x = static_cast<float>(metrics.horiBearingX >> 6);
    outRect.origin.y = static_cast<float>(-(metrics.horiBearingY >> 6));
    outRect.size.width = static_cast<float>(metrics.width >> 6);
    outRect.size.height = static_cast<float>(metrics.height >> 6);
    xAdvance = static_cast<int>(metrics.horiAdvance >> 6);

    unsigned char* plain = nullptr;
    if (fontfreetype_detail::renderClippedToPage(_FTlibrary, slot, _packedGlyph, outWidth, outHeight)) {
        if (_packedGlyph.empty()) {
            // Nothing to draw, the advance stays.
            return nullptr;
        }
        plain = _packedGlyph.data();
    } else {
        // A face may deliver a ready bitmap instead of an outline, and that needs no rendering.
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
            return fail();
        }
        outWidth = slot->bitmap.width;
        outHeight = slot->bitmap.rows;
        plain = slot->bitmap.buffer;
        if (plain && !isPackedGray(slot->bitmap)) {
            if (!packBitmap(slot->bitmap, _packedGlyph)) {
                // A pixel kind the atlas cannot take: nothing to draw, the advance stays.
                outWidth = 0;
                outHeight = 0;
                return nullptr;
            }
            plain = _packedGlyph.data();
        }
    }

    if (_outlineSize <= 0.0f) {
        return plain;
    }

    // The outline load below replaces the slot's bitmap: keep the fill first.
    const long bitmapWidth = plain ? outWidth : 0;
    const long bitmapHeight = plain ? outHeight : 0;
    std::vector<unsigned char> fill(static_cast<size_t>(bitmapWidth * bitmapHeight));
    if (!fill.empty()) {
        std::memcpy(fill.data(), plain, fill.size());
    }

    FT_BBox bbox;
    unsigned char* outlineBitmap = getGlyphBitmapWithOutline(theChar, bbox);
    if (!outlineBitmap) {
        return fail();
    }
    const long outlineWidth = static_cast<long>((bbox.xMax - bbox.xMin) >> 6);
    const long outlineHeight = static_cast<long>((bbox.yMax - bbox.yMin) >> 6);
    // The larger of the two sizes in each direction, so that neither image is cut off when both
    // are centred.
    const long blendWidth = std::max(outlineWidth, bitmapWidth);
    const long blendHeight = std::max(outlineHeight, bitmapHeight);
    auto* blendImage = new unsigned char[static_cast<size_t>(blendWidth * blendHeight * 2)]();

    // Both images centred in the blend: outline coverage in byte 0, fill in byte 1.
    long px = (blendWidth - outlineWidth) / 2;
    long py = (blendHeight - outlineHeight) / 2;
    for (long y = 0; y < outlineHeight; ++y) {
        for (long x = 0; x < outlineWidth; ++x) {
            const long index = px + x + (y + py) * blendWidth;
            blendImage[2 * index] = outlineBitmap[x + y * outlineWidth];
        }
    }
    // With an outline image 14 pixels square and a fill 10 pixels square, the blend is 14 square
    // and the fill starts at (2, 2). Its first pixel has index 2 + 2 * 14 = 30 and goes to byte
    // 61.
    px = (blendWidth - bitmapWidth) / 2;
    py = (blendHeight - bitmapHeight) / 2;
    for (long y = 0; y < bitmapHeight; ++y) {
        for (long x = 0; x < bitmapWidth; ++x) {
            const long index = px + x + (y + py) * blendWidth;
            blendImage[2 * index + 1] = fill[static_cast<size_t>(x + y * bitmapWidth)];
        }
    }

    // The rectangle now describes the outlined image, so its origin comes from the stroked box
    // instead of the plain glyph's bearings.
    outRect.origin.x = static_cast<float>(bbox.xMin >> 6);
    outRect.origin.y = static_cast<float>(-(bbox.yMax >> 6));
    outRect.size.width = static_cast<float>(blendWidth);
    outRect.size.height = static_cast<float>(blendHeight);
    // The stroke widens the glyph on both sides: an advance of 12 with a 2 pixel outline becomes
    // 16.
    xAdvance = static_cast<int>(2 * _outlineSize + xAdvance);
    outWidth = blendWidth;
    outHeight = blendHeight;
    delete[] outlineBitmap;
    return blendImage;
}

// Returns the filled shape of the glyph grown by the stroke radius, one byte per pixel, in a new[]
// array the caller frees. bbox receives the box of that image in 64ths of a pixel. An image
// without area still gives a non-null array, so null means failure.
unsigned char* FontFreeType::getGlyphBitmapWithOutline(unsigned short theChar, FT_BBox_& bbox)
{
    if (!_fontRef || !_stroker) {
        return nullptr;
    }
    // Embedded bitmaps are skipped because the stroker works on outlines.
    if (FT_Load_Glyph(_fontRef, FT_Get_Char_Index(_fontRef, theChar), FT_LOAD_NO_BITMAP) != 0) {
        return nullptr;
    }
    if (_fontRef->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return nullptr;
    }
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(_fontRef->glyph, &glyph) != 0) {
        return nullptr;
    }
    // The arguments 0 and 1 ask for the outer border and for the unstroked glyph to be freed once
    // it is replaced, so one FT_Done_Glyph is enough on either path.
    if (FT_Glyph_StrokeBorder(&glyph, _stroker, 0, 1) != 0 || glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
    // The grid-fitted box has edges on whole pixels, so the shifts below lose nothing.
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_GRIDFIT, &bbox);
    // Only as much as a page holds is rendered, the top-left part (see renderClippedToPage).
    const FT_Pos pageWidth = static_cast<FT_Pos>(FontAtlas::CacheTextureWidth) * 64;
    const FT_Pos pageHeight = static_cast<FT_Pos>(FontAtlas::CacheTextureHeight) * 64;
    if (bbox.xMax - bbox.xMin > pageWidth) {
        bbox.xMax = bbox.xMin + pageWidth;
    }
    if (bbox.yMax - bbox.yMin > pageHeight) {
        // The bottom is raised, not the top lowered, because the top rows are the ones to keep.
        bbox.yMin = bbox.yMax - pageHeight;
    }
    const long width = static_cast<long>((bbox.xMax - bbox.xMin) >> 6);
    const long rows = static_cast<long>((bbox.yMax - bbox.yMin) >> 6);
    auto* image = new unsigned char[static_cast<size_t>(std::max(0L, width) * std::max(0L, rows))]();

    FT_Bitmap target;
    std::memset(&target, 0, sizeof(target));
    target.buffer = image;
    target.width = static_cast<unsigned int>(width);
    target.rows = static_cast<unsigned int>(rows);
    target.pitch = static_cast<int>(width);
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    target.num_grays = 256;

    FT_Raster_Params params;
    std::memset(&params, 0, sizeof(params));
    params.source = outline;
    params.target = &target;
    params.flags = FT_RASTER_FLAG_AA;
    // Puts the lower left corner of the box at the image's origin; after clipping, the parts below
    // and to the right of the page-sized box fall outside the target.
    FT_Outline_Translate(outline, -bbox.xMin, -bbox.yMin);
    if (width > 0 && rows > 0) {
        FT_Outline_Render(_FTlibrary, outline, &params);
    }
    FT_Done_Glyph(glyph);
    return image;
}

// Writes one glyph image at (posX, posY) of the page in dest. The page has two bytes per pixel in
// outline mode without distance fields, and one otherwise.
void FontFreeType::renderCharAt(unsigned char* dest, int posX, int posY, unsigned char* bitmap, long bitmapWidth,
                                long bitmapHeight)
{
    const int pageWidth = FontAtlas::CacheTextureWidth;
    const int pageHeight = FontAtlas::CacheTextureHeight;
    int bytesPerPixel = 1;
    long width = bitmapWidth;
    long height = bitmapHeight;
    unsigned char* source = bitmap;
    unsigned char* owned = nullptr;

    const bool onPage = dest && bitmap && posX >= 0 && posY >= 0 && posX < pageWidth && posY < pageHeight;
    if (_distanceFieldEnabled) {
        // Only the part of the image that lands on the page goes through the transform, whose
        // time and memory grow with the image: a font may ask for a glyph of any size.
        if (onPage) {
            const long partWidth = std::min<long>(bitmapWidth, pageWidth - posX);
            const long partHeight = std::min<long>(bitmapHeight, pageHeight - posY);
            std::vector<unsigned char> part;
            unsigned char* image = bitmap;
            // makeDistanceMap expects rows of exactly the given width, so a cut image is first
            // copied into rows of its new width.
            if (partWidth < bitmapWidth || partHeight < bitmapHeight) {
                part.resize(static_cast<size_t>(partWidth * partHeight));
                for (long row = 0; row < partHeight; ++row) {
                    std::memcpy(part.data() + row * partWidth, bitmap + row * bitmapWidth,
                                static_cast<size_t>(partWidth));
                }
                image = part.data();
            }
            owned = makeDistanceMap(image, partWidth, partHeight);
            source = owned;
            // The map is wider than the part it came from and is clipped once more below. With 10
            // columns left on the page, a 30 pixel wide glyph is cut to 10, its map is 16 wide,
            // and 10 of those columns are copied.
            width = partWidth + 2 * DistanceMapSpread;
            height = partHeight + 2 * DistanceMapSpread;
        }
    } else if (_outlineSize > 0.0f) {
        // The blended image from getGlyphBitmap is taken over here and freed at the end, even when
        // it lies off the page and nothing is copied. A plain image is borrowed and is not freed.
        owned = bitmap;
        bytesPerPixel = 2;
    }

    // Clipped to the page, so that no glyph writes past the page buffer.
    if (onPage && source) {
        const long copyWidth = std::min<long>(width, pageWidth - posX);
        const long copyHeight = std::min<long>(height, pageHeight - posY);
        for (long row = 0; row < copyHeight; ++row) {
            std::memcpy(dest + ((posY + row) * pageWidth + posX) * bytesPerPixel,
                        source + row * width * bytesPerPixel, static_cast<size_t>(copyWidth * bytesPerPixel));
        }
    }
    delete[] owned;
}

// Turns coverage into a map where 128 is the glyph's edge, higher values are inside and lower ones
// outside. It measures the distance to the glyph, then the distance to its inverse, and subtracts
// one from the other. The result is a new[] array, larger than the input by DistanceMapSpread on
// each side.
unsigned char* makeDistanceMap(unsigned char* img, long width, long height)
{
    const long spread = FontFreeType::DistanceMapSpread;
    const long outWidth = width + 2 * spread;
    const long outHeight = height + 2 * spread;
    const long pixelAmount = outWidth * outHeight;

    std::vector<short> xdist(static_cast<size_t>(pixelAmount));
    std::vector<short> ydist(static_cast<size_t>(pixelAmount));
    std::vector<double> gx(static_cast<size_t>(pixelAmount), 0.0);
    std::vector<double> gy(static_cast<size_t>(pixelAmount), 0.0);
    std::vector<double> data(static_cast<size_t>(pixelAmount), 0.0);
    std::vector<double> outside(static_cast<size_t>(pixelAmount), 0.0);
    std::vector<double> inside(static_cast<size_t>(pixelAmount), 0.0);

    // The glyph in the middle, a spread-wide empty border on every side, as the half-margin
    // offsets of the atlas expect.
    for (long y = 0; y < height; ++y) {
        for (long x = 0; x < width; ++x) {
            data[static_cast<size_t>((y + spread) * outWidth + spread + x)] = img[y * width + x] / 255.0;
        }
    }

    const int w = static_cast<int>(outWidth);
    const int h = static_cast<int>(outHeight);
    computegradient(data.data(), w, h, gx.data(), gy.data());
    edtaa3(data.data(), gx.data(), gy.data(), w, h, xdist.data(), ydist.data(), outside.data());
    // Pixels more than half covered have their centre inside the edge and get a negative distance.
    // Their depth is counted by the second pass, so it is cleared here to avoid counting it twice.
    for (double& d : outside) {
        if (d < 0.0) {
            d = 0.0;
        }
    }

    // With the coverage inverted, the same steps measure how deep a pixel lies inside the glyph.
    // The offset arrays can be reused because edtaa3 resets them itself.
    for (double& d : data) {
        d = 1.0 - d;
    }
    std::fill(gx.begin(), gx.end(), 0.0);
    std::fill(gy.begin(), gy.end(), 0.0);
    computegradient(data.data(), w, h, gx.data(), gy.data());
    edtaa3(data.data(), gx.data(), gy.data(), w, h, xdist.data(), ydist.data(), inside.data());
    for (double& d : inside) {
        if (d < 0.0) {
            d = 0.0;
        }
    }

    auto* out = new unsigned char[static_cast<size_t>(pixelAmount)];
    for (long i = 0; i < pixelAmount; ++i) {
        // One pixel of distance is 16 levels: 3 pixels outside gives 80, 3 pixels inside gives
        // 176. A pixel covered 0.75 by an upright edge has outside 0 and inside 0.25, which gives
        // 132. Beyond about 8 pixels the value is clamped to 0 or 255.
        double value = 128.0 - 16.0 * (outside[i] - inside[i]);
        if (value < 0.0) {
            value = 0.0;
        }
        int level = static_cast<int>(value);
        if (level > 255) {
            level = 255;
        }
        out[i] = static_cast<unsigned char>(level);
    }
    return out;
}

// Writes a unit vector pointing towards higher coverage for each partly covered pixel that has a
// direction. Other pixels and the outermost ring are not written, so the caller has to pass gx and
// gy zeroed.
void computegradient(double* img, int w, int h, double* gx, double* gy)
{
    const double sqrt2 = 1.4142136;
    for (int i = 1; i < h - 1; ++i) {
        for (int j = 1; j < w - 1; ++j) {
            const int k = i * w + j;
            // Only pixels on the edge have a meaningful direction.
            if (img[k] > 0.0 && img[k] < 1.0) {
                // Differences across the 3 by 3 neighbourhood, the direct neighbours weighted by
                // the square root of 2. With an empty column on the left and a full one on the
                // right, gx is 3.41 before scaling and 1 after it.
                gx[k] = -img[k - w - 1] - sqrt2 * img[k - 1] - img[k + w - 1] + img[k - w + 1] + sqrt2 * img[k + 1] +
                        img[k + w + 1];
                gy[k] = -img[k - w - 1] - sqrt2 * img[k - w] - img[k - w + 1] + img[k + w - 1] + sqrt2 * img[k + w] +
                        img[k + w + 1];
                const double length = gx[k] * gx[k] + gy[k] * gy[k];
                if (length > 0.0) {
                    const double norm = std::sqrt(length);
                    gx[k] /= norm;
                    gy[k] /= norm;
                }
            }
        }
    }
}

// Estimates how far a pixel's centre is from the edge, given its coverage a and the edge's
// direction. The result is positive when less than half the pixel is covered, zero at one half and
// negative above it: an upright edge with a = 0.25 gives 0.25.
double edgedf(double gx, double gy, double a)
{
    if (gx == 0.0 || gy == 0.0) {
        // Edge along an axis (or no direction): linear in the coverage.
        return 0.5 - a;
    }
    const double length = std::sqrt(gx * gx + gy * gy);
    if (length > 0.0) {
        gx /= length;
        gy /= length;
    }
    // By symmetry the first octant is enough.
    gx = std::fabs(gx);
    gy = std::fabs(gy);
    if (gx < gy) {
        std::swap(gx, gy);
    }
    // The coverage at which the edge reaches a pixel corner. After the swap gx is the larger and
    // above zero, so the division is defined and a1 is at most 0.5.
    const double a1 = 0.5 * gy / gx;
    if (a < a1) {
        // The edge cuts off a small triangle.
        return 0.5 * (gx + gy) - std::sqrt(2.0 * gx * gy * a);
    }
    if (a < 1.0 - a1) {
        // The edge crosses two opposite sides.
        return (0.5 - a) * gx;
    }
    // The edge leaves a small triangle uncovered.
    return -0.5 * (gx + gy) + std::sqrt(2.0 * gx * gy * (1.0 - a));
}

// Distance from a pixel to the edge inside the pixel that its neighbour c refers to. (xc, yc)
// leads from that edge pixel to c, and (xi, yi) leads from it to the pixel being tested.
double distaa3(double* img, double* gximg, double* gyimg, int w, int c, int xc, int yc, int xi, int yi)
{
    // The edge pixel the neighbour c points to.
    const int closest = c - xc - yc * w;
    double a = img[closest];
    const double gx = gximg[closest];
    const double gy = gyimg[closest];
    a = std::min(1.0, std::max(0.0, a));
    // The neighbour has not found an edge yet and still points to an empty pixel, so it offers
    // nothing.
    if (a == 0.0) {
        return 1000000.0;
    }
    const double dx = xi;
    const double dy = yi;
    const double di = std::sqrt(dx * dx + dy * dy);
    // Away from the edge pixel, the direction towards it stands in for the gradient. One step
    // beside a half covered pixel the distance is 1 + 0 = 1, beside a fully covered one 1 - 0.5 =
    // 0.5.
    const double df = di == 0.0 ? edgedf(gx, gy, a) : edgedf(dx, dy, a);
    return di + df;
}

// Fills dist with each pixel's distance to the shape in img by passing the nearest edge pixel from
// neighbour to neighbour until nothing improves. distx and disty hold the offset from that edge
// pixel to the pixel itself. Empty pixels start at 1000000 and keep it when the image has no
// coverage at all.
void edtaa3(double* img, double* gx, double* gy, int w, int h, short* distx, short* disty, double* dist)
{
    const int pixels = w * h;
    for (int i = 0; i < pixels; ++i) {
        distx[i] = 0;
        disty[i] = 0;
        if (img[i] <= 0.0) {
            dist[i] = 1000000.0;
        } else if (img[i] < 1.0) {
            dist[i] = edgedf(gx[i], gy[i], img[i]);
        } else {
            dist[i] = 0.0;
        }
    }
    if (w < 1 || h < 1) {
        return;
    }

    // An improvement has to exceed this amount, so that rounding differences cannot keep the
    // sweeps going.
    const double epsilon = 1e-3;
    bool changed = false;
    // Takes the neighbour's nearest edge pixel when it is closer than the current one.
    auto relax = [&](int i, int offset, int stepX, int stepY) {
        const int c = i + offset;
        const int cdistx = distx[c];
        const int cdisty = disty[c];
        const int newdistx = cdistx + stepX;
        // The step leads from the neighbour to pixel i, the reverse of the index offset: the left
        // neighbour is at i - 1 and its step is (1, 0).
        const int newdisty = cdisty + stepY;
        const double newdist = distaa3(img, gx, gy, w, c, cdistx, cdisty, newdistx, newdisty);
        if (newdist < dist[i] - epsilon) {
            distx[i] = static_cast<short>(newdistx);
            disty[i] = static_cast<short>(newdisty);
            dist[i] = newdist;
            changed = true;
        }
    };
    const int up = -w;
    const int upRight = -w + 1;
    const int right = 1;
    const int rightDown = w + 1;
    const int down = w;
    const int downLeft = w - 1;
    const int left = -1;
    const int leftUp = -w - 1;

    // A single round may leave a pixel with an edge that is not its nearest, so both sweeps repeat
    // until one whole round changes nothing.
    do {
        changed = false;
        // Top to bottom: each row from above, then left to right, then right to left.
        for (int y = 1; y < h; ++y) {
            int i = y * w;
            // Pixels at zero or below are already on or inside the edge and are left alone. The
            // first column is handled apart from the others because its left neighbours would be
            // indices in the row above.
            if (dist[i] > 0.0) {
                relax(i, up, 0, 1);
                if (w > 1) {
                    relax(i, upRight, -1, 1);
                }
            }
            for (int x = 1; x < w - 1; ++x) {
                i = y * w + x;
                if (dist[i] > 0.0) {
                    relax(i, left, 1, 0);
                    relax(i, leftUp, 1, 1);
                    relax(i, up, 0, 1);
                    relax(i, upRight, -1, 1);
                }
            }
            if (w > 1) {
                i = y * w + w - 1;
                if (dist[i] > 0.0) {
                    relax(i, left, 1, 0);
                    relax(i, leftUp, 1, 1);
                    relax(i, up, 0, 1);
                }
            }
            // Carries distances back to the left within the row, which the left to right run could
            // not do.
            for (int x = w - 2; x >= 0; --x) {
                i = y * w + x;
                if (dist[i] > 0.0) {
                    relax(i, right, -1, 0);
                }
            }
        }
        // Bottom to top, mirrored.
        for (int y = h - 2; y >= 0; --y) {
            int i = y * w + w - 1;
            if (dist[i] > 0.0) {
                relax(i, down, 0, -1);
                if (w > 1) {
                    relax(i, downLeft, 1, -1);
                }
            }
            for (int x = w - 2; x > 0; --x) {
                i = y * w + x;
                if (dist[i] > 0.0) {
                    relax(i, right, -1, 0);
                    relax(i, rightDown, -1, -1);
                    relax(i, down, 0, -1);
                    relax(i, downLeft, 1, -1);
                }
            }
            if (w > 1) {
                i = y * w;
                if (dist[i] > 0.0) {
                    relax(i, right, -1, 0);
                    relax(i, rightDown, -1, -1);
                    relax(i, down, 0, -1);
                }
            }
            for (int x = 1; x < w; ++x) {
                i = y * w + x;
                if (dist[i] > 0.0) {
                    relax(i, left, 1, 0);
                }
            }
        }
    } while (changed);
}

} // namespace lyra
