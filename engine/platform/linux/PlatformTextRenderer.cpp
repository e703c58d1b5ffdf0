#include "platform/linux/PlatformTextRenderer.h"

#include "base/ConvertUTF.h"
#include "base/Log.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <strings.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LYRA_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(LYRA_LEAK_CHECKED)
#define LYRA_LEAK_CHECKED 1
#endif
#ifdef LYRA_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace lyra {

namespace {

// What fontconfig allocates while it reads its configuration. Its patterns reach their
// elements through an offset from the pattern rather than a pointer, so a leak check made
// while the process lives (libFuzzer makes one after every input that kept memory) finds no
// pointer to the elements of the configuration's patterns and reports them, although they
// live until FcFini. Those allocations, and only those, are kept out of the checks.
class FontconfigStartUp
{
public:
#ifdef LYRA_LEAK_CHECKED
    FontconfigStartUp() { __lsan_disable(); }
    ~FontconfigStartUp() { __lsan_enable(); }
#else
    // User-provided, so the scope object is not taken for an unused variable.
    FontconfigStartUp() {}
#endif
    FontconfigStartUp(const FontconfigStartUp&) = delete;
    FontconfigStartUp& operator=(const FontconfigStartUp&) = delete;
};

// The system font: sans-serif for Chinese text, which is what the game's texts are.
constexpr const char* kSystemFamily = "sans-serif";
constexpr const char* kSystemLanguage = "zh-cn";

FT_Library library()
{
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) {
            log("PlatformTextRenderer: FreeType cannot start");
            return static_cast<FT_Library>(nullptr);
        }
        return l;
    }();
    return lib;
}

bool fontconfigReady()
{
    static const bool ready = [] {
        bool started = false;
        {
            FontconfigStartUp startUp;
            started = FcInit() == FcTrue;
        }
        if (!started) {
            log("PlatformTextRenderer: fontconfig cannot start");
            return false;
        }
        // fontconfig keeps its configuration until told to let it go; without this its
        // start-up allocations are reported as leaks at exit.
        std::atexit([] { FcFini(); });
        return true;
    }();
    return ready;
}

// Faces stay loaded for the process: labels ask for the same few fonts again and again.
FT_Face loadFace(const std::string& file, int index)
{
    static std::map<std::pair<std::string, int>, FT_Face> faces;
    const auto key = std::make_pair(file, index);
    auto found = faces.find(key);
    if (found != faces.end()) {
        return found->second;
    }
    FT_Face face = nullptr;
    if (!library() || FT_New_Face(library(), file.c_str(), index, &face) != 0) {
        face = nullptr;
    } else if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(face);
        face = nullptr;
    }
    faces[key] = face;
    return face;
}

bool patternNames(FcPattern* pattern, const char* object, const std::string& name)
{
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(pattern, object, i, &value) == FcResultMatch; ++i) {
        if (strcasecmp(reinterpret_cast<const char*>(value), name.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

// The best match for a pattern; with `name` set, only a font that carries that name counts.
FT_Face matchFace(FcPattern* pattern, const std::string& name)
{
    FT_Face face = nullptr;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match) {
        const bool named = name.empty() || patternNames(match, FC_FAMILY, name) ||
                           patternNames(match, FC_FULLNAME, name) ||
                           patternNames(match, FC_POSTSCRIPT_NAME, name);
        FcChar8* file = nullptr;
        int index = 0;
        if (named && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            face = loadFace(reinterpret_cast<const char*>(file), index);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return face;
}

FT_Face systemFace()
{
    static FT_Face face = [] {
        if (!fontconfigReady()) {
            return static_cast<FT_Face>(nullptr);
        }
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kSystemFamily));
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(kSystemLanguage));
        FT_Face found = matchFace(pattern, std::string());
        if (!found) {
            log("PlatformTextRenderer: no system font");
        }
        return found;
    }();
    return face;
}

long ceilPixels(long value26_6)
{
    return (value26_6 + 63) >> 6;
}

long floorPixels(long value26_6)
{
    return value26_6 >> 6;
}

bool isSpace(char32_t c)
{
    return c == U' ' || c == U'\t' || c == 0x3000;
}

// Chinese, Japanese and Korean text may break between any two characters.
bool breaksAnywhere(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

} // namespace

// A font at one size: its own face and the system face for characters it lacks.
class PlatformFont
{
public:
    PlatformFont(FT_Face own, FT_Face fallback, int size)
        : _size(size)
    {
        _faces[0] = own;
        _faces[1] = fallback && fallback != own ? fallback : nullptr;
    }

    // Sets the pixel size on the faces (they are shared between fonts of other sizes).
    bool activate()
    {
        for (FT_Face face : _faces) {
            if (face && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(_size)) != 0) {
                return false;
            }
        }
        return true;
    }

    FT_Face face(int which) const { return _faces[which]; }

    // The face and glyph for a character: the font's own, else the fallback's, else the
    // font's missing-glyph box.
    void glyphFor(char32_t c, int* which, unsigned int* index) const
    {
        for (int i = 0; i < 2; ++i) {
            if (_faces[i]) {
                const FT_UInt gi = FT_Get_Char_Index(_faces[i], c);
                if (gi != 0) {
                    *which = i;
                    *index = gi;
                    return;
                }
            }
        }
        *which = 0;
        *index = 0;
    }

private:
    FT_Face _faces[2] = {nullptr, nullptr};
    int _size = 0;
};

std::shared_ptr<PlatformFont> PlatformTextRenderer::fontWithName(const std::string& name, int size)
{
    if (name.empty() || size < 1 || size > kMaxFontSize || !fontconfigReady()) {
        return nullptr;
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FT_Face face = matchFace(pattern, name);
    if (!face) {
        pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
        face = matchFace(pattern, name);
    }
    if (!face) {
        return nullptr;
    }
    auto font = std::make_shared<PlatformFont>(face, systemFace(), size);
    return font->activate() ? font : nullptr;
}

std::shared_ptr<PlatformFont> PlatformTextRenderer::systemFont(int size)
{
    if (size < 1 || size > kMaxFontSize) {
        return nullptr;
    }
    FT_Face face = systemFace();
    if (!face) {
        return nullptr;
    }
    auto font = std::make_shared<PlatformFont>(face, nullptr, size);
    return font->activate() ? font : nullptr;
}

bool PlatformTextRenderer::layout(const std::string& text, PlatformFont& font, int wrapWidth, int maxHeight,
                                  PlatformTextLayout* out)
{
    *out = PlatformTextLayout();
    std::u32string chars(text.size(), U'\0');
    const llvm::UTF8* source = reinterpret_cast<const llvm::UTF8*>(text.data());
    llvm::UTF32* target = reinterpret_cast<llvm::UTF32*>(&chars[0]);
    if (!text.empty()) {
        llvm::UTF32* targetStart = target;
        if (llvm::ConvertUTF8toUTF32(source, source + text.size(), target, targetStart + chars.size(),
                               llvm::strictConversion) != llvm::conversionOK) {
            return false;
        }
        chars.resize(static_cast<size_t>(target - targetStart));
    } else {
        chars.clear();
    }
    if (!font.activate()) {
        return false;
    }

    // Line metrics cover every face the text may draw from.
    long ascender = 0;
    long descender = 0;
    long height = 0;
    for (int i = 0; i < 2; ++i) {
        if (FT_Face face = font.face(i)) {
            ascender = std::max<long>(ascender, face->size->metrics.ascender);
            descender = std::min<long>(descender, face->size->metrics.descender);
            height = std::max<long>(height, face->size->metrics.height);
        }
    }
    out->ascender = static_cast<int>(ceilPixels(ascender));
    out->lineHeight = static_cast<int>(std::max(ceilPixels(height), ceilPixels(ascender) - floorPixels(descender)));
    if (out->lineHeight < 1) {
        out->lineHeight = 1;
    }

    struct Item
    {
        char32_t c;
        PlatformTextLayout::Glyph glyph;
        long advance;
    };
    auto makeItem = [&font](char32_t c, unsigned int previous, int previousFace, bool hasPrevious) {
        Item item{c, {}, 0};
        font.glyphFor(c, &item.glyph.face, &item.glyph.index);
        FT_Face face = font.face(item.glyph.face);
        if (FT_Load_Glyph(face, item.glyph.index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0) {
            item.advance = face->glyph->advance.x;
        }
        if (hasPrevious && previousFace == item.glyph.face && FT_HAS_KERNING(face)) {
            FT_Vector kern{0, 0};
            if (FT_Get_Kerning(face, previous, item.glyph.index, FT_KERNING_DEFAULT, &kern) == 0) {
                // Kerning moves this glyph against the previous one; the advance stays.
                item.glyph.x = kern.x;
            }
        }
        return item;
    };

    const long limit = wrapWidth > 0 ? static_cast<long>(wrapWidth) * 64 : 0;
    PlatformTextLayout::Line line;
    long pen = 0;
    long inked = 0; // pen position after the last character that is not a space

    auto finishLine = [&]() {
        line.width = static_cast<int>(ceilPixels(inked));
        out->lines.push_back(std::move(line));
        line = PlatformTextLayout::Line();
        pen = 0;
        inked = 0;
    };

    size_t i = 0;
    while (i < chars.size()) {
        const char32_t c = chars[i];
        if (c == U'\n' || c == U'\r') {
            finishLine();
            i += (c == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') ? 2 : 1;
            continue;
        }
        // A word: the characters up to the next space, line feed or break-anywhere character
        // (such a character is a word of its own); or a run of spaces.
        size_t end = i + 1;
        if (isSpace(c)) {
            while (end < chars.size() && isSpace(chars[end])) {
                ++end;
            }
        } else if (!breaksAnywhere(c)) {
            while (end < chars.size() && !isSpace(chars[end]) && chars[end] != U'\n' && chars[end] != U'\r' &&
                   !breaksAnywhere(chars[end])) {
                ++end;
            }
        }
        std::vector<Item> word;
        for (size_t k = i; k < end; ++k) {
            const bool hasPrevious = !word.empty() || !line.glyphs.empty();
            const unsigned int previous = !word.empty() ? word.back().glyph.index
                                                        : (!line.glyphs.empty() ? line.glyphs.back().index : 0);
            const int previousFace = !word.empty() ? word.back().glyph.face
                                                   : (!line.glyphs.empty() ? line.glyphs.back().face : 0);
            word.push_back(makeItem(chars[k], previous, previousFace, hasPrevious));
        }
        long wordWidth = 0;
        for (const Item& item : word) {
            wordWidth += item.glyph.x + item.advance;
        }

        if (isSpace(c)) {
            // Spaces never start a wrapped line's break; they hang at its end uncounted.
            for (Item& item : word) {
                pen += item.glyph.x;
                item.glyph.x = pen;
                line.glyphs.push_back(item.glyph);
                pen += item.advance;
            }
            i = end;
            continue;
        }
        if (limit > 0 && pen + wordWidth > limit && !line.glyphs.empty()) {
            finishLine();
            word.front().glyph.x = 0; // no kerning against the previous line
        }
        for (Item& item : word) {
            const long width = item.glyph.x + item.advance;
            if (limit > 0 && pen + width > limit && pen > 0) {
                // A word wider than the whole line breaks between its characters.
                finishLine();
                item.glyph.x = 0;
            }
            pen += item.glyph.x;
            item.glyph.x = pen;
            line.glyphs.push_back(item.glyph);
            pen += item.advance;
            inked = pen;
        }
        i = end;
    }
    if (!line.glyphs.empty() || out->lines.empty() || (!chars.empty() && (chars.back() == U'\n'))) {
        finishLine();
    }
    if (chars.empty()) {
        out->lines.clear();
    }

    if (maxHeight > 0) {
        const size_t fit = static_cast<size_t>(maxHeight / out->lineHeight);
        if (out->lines.size() > fit) {
            out->lines.resize(fit);
        }
    }
    for (const auto& l : out->lines) {
        out->width = std::max(out->width, l.width);
    }
    out->height = static_cast<int>(out->lines.size()) * out->lineHeight;
    return true;
}

void PlatformTextRenderer::draw(const PlatformTextLayout& layout, PlatformFont& font, uint8_t* rgba, int width,
                                int height, int left, int top, int boxWidth, PlatformTextAlignment alignment,
                                uint8_t red, uint8_t green, uint8_t blue, float strokeWidth)
{
    if (!rgba || width <= 0 || height <= 0 || !font.activate()) {
        return;
    }
    FT_Stroker stroker = nullptr;
    if (strokeWidth > 0) {
        if (FT_Stroker_New(library(), &stroker) != 0) {
            return;
        }
        // The stroke is centred on the outline, so it reaches half its width outward.
        FT_Stroker_Set(stroker, static_cast<FT_Fixed>(std::lround(strokeWidth * 32.0f)), FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
    }

    for (size_t n = 0; n < layout.lines.size(); ++n) {
        const PlatformTextLayout::Line& line = layout.lines[n];
        long x0 = left;
        if (alignment == PlatformTextAlignment::Right) {
            x0 = left + boxWidth - line.width;
        } else if (alignment == PlatformTextAlignment::Center) {
            x0 = left + (boxWidth - line.width) / 2;
        }
        const long baseline = top + static_cast<long>(n) * layout.lineHeight + layout.ascender;
        if (baseline - layout.ascender >= height) {
            break;
        }

        for (const PlatformTextLayout::Glyph& g : line.glyphs) {
            FT_Face face = font.face(g.face);
            if (!face || FT_Load_Glyph(face, g.index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) {
                continue;
            }
            FT_Glyph glyph = nullptr;
            if (FT_Get_Glyph(face->glyph, &glyph) != 0) {
                continue;
            }
            if (stroker && glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
                FT_Glyph_Stroke(&glyph, stroker, 1);
            }
            FT_Vector origin{g.x & 63, 0};
            if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, &origin, 1) == 0) {
                auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
                const FT_Bitmap& bitmap = bitmapGlyph->bitmap;
                const long gx = x0 + (g.x >> 6) + bitmapGlyph->left;
                const long gy = baseline - bitmapGlyph->top;
                for (unsigned int r = 0; r < bitmap.rows; ++r) {
                    const long y = gy + static_cast<long>(r);
                    if (y < 0 || y >= height) {
                        continue;
                    }
                    const unsigned char* src = bitmap.buffer + static_cast<long>(r) * bitmap.pitch;
                    for (unsigned int c = 0; c < bitmap.width; ++c) {
                        const long x = gx + static_cast<long>(c);
                        const unsigned int a = src[c];
                        if (x < 0 || x >= width || a == 0) {
                            continue;
                        }
                        uint8_t* px = rgba + (static_cast<size_t>(y) * static_cast<size_t>(width) +
                                              static_cast<size_t>(x)) * 4;
                        const unsigned int keep = 255 - a;
                        px[0] = static_cast<uint8_t>((red * a + px[0] * keep + 127) / 255);
                        px[1] = static_cast<uint8_t>((green * a + px[1] * keep + 127) / 255);
                        px[2] = static_cast<uint8_t>((blue * a + px[2] * keep + 127) / 255);
                        px[3] = static_cast<uint8_t>((255 * a + px[3] * keep + 127) / 255);
                    }
                }
            }
            FT_Done_Glyph(glyph);
        }
    }
    if (stroker) {
        FT_Stroker_Done(stroker);
    }
}

} // namespace lyra
