// Texture2D's CPU pixel conversions: exact output pixels for every supported pair, the
// pairs that fall back to the source, and the named single-pair operations.
#include <gtest/gtest.h>

#include "renderer/Texture2D.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace lyra {
namespace {

using Format = Texture2D::PixelFormat;
using Bytes = std::vector<unsigned char>;

// A 16-bit output pixel split into its fields, most significant first.
std::vector<unsigned> fields(const unsigned char* p, std::initializer_list<int> widths)
{
    // memcpy reads the two bytes as one native word and asks no alignment of `p`. The fields then
    // come out the same on either byte order, as long as the conversion wrote a native word.
    uint16_t word;
    std::memcpy(&word, p, 2);
    std::vector<unsigned> out;
    int shift = 16;
    for (int width : widths) {
        // Widths {5, 6, 5} give shifts 11, 5 and 0, so the word 0xFC00 splits into 31, 32 and 0.
        // The widths must not add up to more than 16, or the shift turns negative.
        shift -= width;
        out.push_back((word >> shift) & ((1u << width) - 1));
    }
    return out;
}

// Runs the dispatcher and returns its output as an owned copy, so a test can compare whole vectors
// without tracking a buffer. `result` receives the format the dispatcher says it produced.
Bytes convert(const Bytes& in, Format from, Format to, Format* result)
{
    unsigned char* out = nullptr;
    ssize_t outLen = 0;
    *result = Texture2D::convertDataToFormat(in.data(), static_cast<ssize_t>(in.size()), from, to, &out, &outLen);
    Bytes bytes(out, out + outLen);
    // The output is either a block the caller must free or, for a pair that is not converted, the
    // input pointer itself. That memory belongs to `in`, so freeing it here would corrupt the
    // heap. The copy has to be made before the free.
    if (out != in.data()) {
        std::free(out);
    }
    return bytes;
}

TEST(PixelFormatConversionTest, EverySupportedPairGivesTheDocumentedPixel)
{
    // The expected greys fit the weights 0.299, 0.587 and 0.114: {255, 128, 0} gives 76.2 + 75.1 =
    // 151.3, stored as 151, and {10, 20, 30} gives 3.0 + 11.7 + 3.4 = 18.1, stored as 18.
    const Bytes rgba = {255, 128, 0, 255};
    const Bytes rgb = {10, 20, 30};
    const Bytes i8 = {200};
    const Bytes ai88 = {90, 40};
    struct Case
    {
        const char* name;
        Bytes in;
        Format from;
        Format to;
        Bytes out;
    };
    // 16-bit results as native words: fields checked separately below.
    const std::vector<Case> cases = {
        {"rgba>rgb", rgba, Format::RGBA8888, Format::RGB888, {255, 128, 0}},
        {"rgba>a8", {1, 2, 3, 77}, Format::RGBA8888, Format::A8, {77}},
        {"rgba>i8", rgba, Format::RGBA8888, Format::I8, {151}},
        {"rgba>ai88", rgba, Format::RGBA8888, Format::AI88, {151, 255}},
        {"rgb>rgba", rgb, Format::RGB888, Format::RGBA8888, {10, 20, 30, 255}},
        {"rgb>i8", rgb, Format::RGB888, Format::I8, {18}},
        {"rgb>ai88", rgb, Format::RGB888, Format::AI88, {18, 255}},
        {"i8>rgba", i8, Format::I8, Format::RGBA8888, {200, 200, 200, 255}},
        {"i8>rgb", i8, Format::I8, Format::RGB888, {200, 200, 200}},
        {"i8>ai88", i8, Format::I8, Format::AI88, {200, 255}},
        {"ai88>rgba", ai88, Format::AI88, Format::RGBA8888, {90, 90, 90, 40}},
        {"ai88>rgb", ai88, Format::AI88, Format::RGB888, {90, 90, 90}},
        {"ai88>a8", ai88, Format::AI88, Format::A8, {40}},
        {"ai88>i8", ai88, Format::AI88, Format::I8, {90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Format result;
        EXPECT_EQ(convert(c.in, c.from, c.to, &result), c.out);
        EXPECT_EQ(result, c.to);
    }

    struct WordCase
    {
        const char* name;
        Bytes in;
        Format from;
        Format to;
        std::vector<unsigned> fieldValues;
    };
    // A field keeps the top bits of its channel: 128 becomes 32 in six bits, 16 in five and 8 in
    // four. Nothing is rounded, since 30 gives 1 in four bits where rounding would give 2. The
    // one-bit alpha is the top bit too, so 255 gives 1 and 127 gives 0.
    const std::vector<WordCase> words = {
        {"rgba>565", rgba, Format::RGBA8888, Format::RGB565, {31, 32, 0}},
        {"rgba>4444", rgba, Format::RGBA8888, Format::RGBA4444, {15, 8, 0, 15}},
        {"rgba>5551", rgba, Format::RGBA8888, Format::RGB5A1, {31, 16, 0, 1}},
        {"rgba>5551 translucent", {255, 128, 0, 127}, Format::RGBA8888, Format::RGB5A1, {31, 16, 0, 0}},
        {"rgb>565", rgb, Format::RGB888, Format::RGB565, {1, 5, 3}},
        {"rgb>4444", rgb, Format::RGB888, Format::RGBA4444, {0, 1, 1, 15}},
        {"rgb>5551", rgb, Format::RGB888, Format::RGB5A1, {1, 2, 3, 1}},
        {"i8>565", i8, Format::I8, Format::RGB565, {25, 50, 25}},
        {"i8>4444", i8, Format::I8, Format::RGBA4444, {12, 12, 12, 15}},
        {"i8>5551", i8, Format::I8, Format::RGB5A1, {25, 25, 25, 1}},
        {"ai88>565", ai88, Format::AI88, Format::RGB565, {11, 22, 11}},
        {"ai88>4444", ai88, Format::AI88, Format::RGBA4444, {5, 5, 5, 2}},
        {"ai88>5551", ai88, Format::AI88, Format::RGB5A1, {11, 11, 11, 0}},
    };
    for (const WordCase& c : words) {
        SCOPED_TRACE(c.name);
        Format result;
        const Bytes out = convert(c.in, c.from, c.to, &result);
        // fields() reads two bytes without checking, so the test stops here before a shorter
        // output is read past its end.
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(result, c.to);
        const bool fourFields = c.fieldValues.size() == 4;
        // The field widths follow the target format. The last arm stands for RGB5A1, the one other
        // target in the table.
        const auto got = c.to == Format::RGB565   ? fields(out.data(), {5, 6, 5})
                         : c.to == Format::RGBA4444 ? fields(out.data(), {4, 4, 4, 4})
                                                   : fields(out.data(), {5, 5, 5, 1});
        EXPECT_EQ(got, c.fieldValues) << fourFields;
    }
}

TEST(PixelFormatConversionTest, UnsupportedPairsReturnTheInputAndItsFormat)
{
    // Eight bytes are not a whole number of RGB888 pixels, yet that row expects all eight back as
    // well: the fallback passes the input on untrimmed.
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct
    {
        Format from;
        Format to;
    } cases[] = {
        {Format::RGBA8888, Format::BGRA8888}, {Format::I8, Format::A8},         {Format::RGB888, Format::A8},
        {Format::RGBA8888, Format::AUTO},     {Format::RGBA8888, Format::RGBA8888}, {Format::A8, Format::RGBA8888},
        {Format::RGB565, Format::RGBA8888},   {Format::RGBA8888, Format::PVRTC4},
    };
    for (const auto& c : cases) {
        // The dispatcher is called directly because convert() returns a copy, which would hide
        // whether `out` is the input pointer.
        unsigned char* out = nullptr;
        ssize_t outLen = 0;
        const Format result = Texture2D::convertDataToFormat(pixels.data(), static_cast<ssize_t>(pixels.size()),
                                                             c.from, c.to, &out, &outLen);
        // Getting the source format back is how a caller learns that nothing was converted, and
        // the unchanged pointer means there is no new buffer to free.
        EXPECT_EQ(result, c.from) << static_cast<int>(c.from) << ">" << static_cast<int>(c.to);
        EXPECT_EQ(out, pixels.data());
        EXPECT_EQ(outLen, static_cast<ssize_t>(pixels.size()));
    }
}

TEST(PixelFormatConversionTest, WholePixelsOnlyAndTheNamedPairsAgree)
{
    // Seven bytes of RGBA: one whole pixel, the rest ignored.
    const Bytes partial = {255, 128, 0, 255, 9, 9, 9};
    Format result;
    EXPECT_EQ(convert(partial, Format::RGBA8888, Format::RGB888, &result), Bytes({255, 128, 0}));

    // Several pixels through a named operation and through the dispatcher give the same bytes.
    Bytes rgba;
    // The factors keep all four channels within a byte: at i = 15 they are 240, 150, 45 and 255.
    for (int i = 0; i < 16; ++i) {
        rgba.insert(rgba.end(), {static_cast<unsigned char>(i * 16), static_cast<unsigned char>(255 - i * 7),
                                 static_cast<unsigned char>(i * 3), static_cast<unsigned char>(i * 17)});
    }
    using Named = void (*)(const unsigned char*, ssize_t, unsigned char*);
    // A named operation writes into a buffer its caller has sized, so the table carries the bytes
    // per output pixel. The length it is given counts bytes, not pixels.
    const struct
    {
        Named op;
        Format from;
        Format to;
        int outBytes;
    } named[] = {
        {Texture2D::convertRGBA8888ToRGB565, Format::RGBA8888, Format::RGB565, 2},
        {Texture2D::convertRGBA8888ToI8, Format::RGBA8888, Format::I8, 1},
        {Texture2D::convertRGBA8888ToAI88, Format::RGBA8888, Format::AI88, 2},
        {Texture2D::convertRGBA8888ToRGBA4444, Format::RGBA8888, Format::RGBA4444, 2},
        {Texture2D::convertRGBA8888ToRGB5A1, Format::RGBA8888, Format::RGB5A1, 2},
        {Texture2D::convertRGB888ToRGBA8888, Format::RGB888, Format::RGBA8888, 4},
        {Texture2D::convertRGB888ToRGB565, Format::RGB888, Format::RGB565, 2},
        {Texture2D::convertRGB888ToI8, Format::RGB888, Format::I8, 1},
        {Texture2D::convertRGB888ToAI88, Format::RGB888, Format::AI88, 2},
        {Texture2D::convertRGB888ToRGBA4444, Format::RGB888, Format::RGBA4444, 2},
        {Texture2D::convertRGB888ToRGB5A1, Format::RGB888, Format::RGB5A1, 2},
        {Texture2D::convertAI88ToRGB565, Format::AI88, Format::RGB565, 2},
        {Texture2D::convertAI88ToRGBA4444, Format::AI88, Format::RGBA4444, 2},
        {Texture2D::convertAI88ToRGB5A1, Format::AI88, Format::RGB5A1, 2},
    };
    for (const auto& n : named) {
        const int inBytes = n.from == Format::RGBA8888 ? 4 : (n.from == Format::RGB888 ? 3 : 2);
        // Takes four pixels whatever the source format: 16, 12 or 8 bytes from the front of the
        // same data, read as that format.
        const Bytes in(rgba.begin(), rgba.begin() + 4 * inBytes);
        Bytes direct(static_cast<size_t>(4 * n.outBytes));
        n.op(in.data(), static_cast<ssize_t>(in.size()), direct.data());
        EXPECT_EQ(convert(in, n.from, n.to, &result), direct) << static_cast<int>(n.from) << ">"
                                                               << static_cast<int>(n.to);
    }
}

TEST(PixelFormatConversionTest, DefaultsAndNames)
{
    // The default is static and outlives this test, so it is saved here and put back once the
    // checks on it are done.
    const Format before = Texture2D::getDefaultAlphaPixelFormat();
    Texture2D::setDefaultAlphaPixelFormat(Format::RGBA4444);
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), Format::RGBA4444);
    Texture2D::setDefaultPixelFormat(Format::A8);
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), Format::RGBA4444);
    Texture2D::setDefaultAlphaPixelFormat(before);

    // NONE, AUTO and ETC report 0, so a caller that divides by the result has to rule them out
    // first. PVRTC4A takes half a byte per pixel, which a size in whole bytes could not express.
    EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(Format::NONE), 0);
    EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(Format::RGB888), 24);
    EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(Format::PVRTC4A), 4);
    EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(Format::AUTO), 0);
    EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(Format::ETC), 0);
}

} // namespace
} // namespace lyra
