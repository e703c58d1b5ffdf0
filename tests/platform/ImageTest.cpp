// Image decoding of every picture format from fixtures the tests make, the wrappers, the
// compressed containers on both the GPU and the software path, QZPIC, and saving.
#include <gtest/gtest.h>

#include "base/FakeScriptEngine.h"
#include "common/ImageFixtures.h"
#include "platform/GLTestSupport.h"

#include "base/AutoreleasePool.h"
#include "base/Configuration.h"
#include "base/ScriptSupport.h"
#include "platform/Image.h"
#include "renderer/TextureDecoders.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace lyra::test {
namespace {

using Format = Texture2D::PixelFormat;
using Capability = Configuration::Capability;

// Feeds generated picture files to Image and compares format, size, pixels, mipmap table and alpha
// flags with values worked out by hand or by running a decoder directly. A test builds the bytes
// with a fixture maker, decode() puts a new Image into a Decoded holder, and the holder releases
// it at the end of its scope. force() overrides a GPU capability, which sends the same file down
// the GPU or the software path or has it refused. Reported errors reach the fake script engine's
// log and are read through asserts(). The overrides and the engine sit in singletons, so TearDown
// clears both.
class ImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_scriptLog));
    }
    void TearDown() override
    {
        Configuration::getInstance()->clearCapabilityOverrides();
        // The engine writes to _scriptLog, a member of this fixture, so it has to be unhooked
        // before the fixture is destroyed.
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }

    // The log grows through a whole test, so a test that expects several reports compares the
    // count before and after, or looks at back().
    const std::vector<std::string>& asserts() const { return _scriptLog.offeredAsserts; }

    // A decoded image (owned by the returned holder) or null.
    struct Decoded
    {
        // decode() sets this even when decoding fails, which lets tests check that a refused image
        // holds no data.
        Image* image = nullptr;
        bool ok = false;
        // Drops the one reference taken by new in decode(). A copied holder would release the
        // image twice, so pass holders by pointer.
        ~Decoded()
        {
            if (image) {
                image->release();
            }
        }
        // Copies the whole buffer, all mipmap levels included, so the result outlives the image.
        // Call it after a successful decode, when there is data to copy.
        Bytes pixels() const
        {
            return Bytes(image->getData(), image->getData() + image->getDataLen());
        }
    };

    // Needs a fresh holder: an image already in it would be overwritten without being released.
    static void decode(const Bytes& bytes, Decoded* out)
    {
        out->image = new Image();
        out->ok = out->image->initWithImageData(bytes.data(), static_cast<ssize_t>(bytes.size()));
    }

    // The override holds until the next call for the same capability or until TearDown, so a test
    // can switch it between two decodes of the same bytes.
    static void force(Capability capability, bool supported)
    {
        Configuration::getInstance()->setCapabilityOverride(capability, supported);
    }

private:
    FakeScriptLog _scriptLog;
};

TEST_F(ImageTest, PngColourTypesGiveTheirPixelFormats)
{
    struct Case
    {
        const char* name;
        PngLayout layout;
        Format format;
        Bytes pixels;
        bool premultiplied;
    };
    PngLayout rgba;
    rgba.width = 3;
    // Half-covered, opaque and transparent pixels. With c × (a + 1) / 256 the first gives 200 ×
    // 129 / 256 = 100, 50 and 25; alpha 255 keeps the colour and alpha 0 gives zeros.
    rgba.rows = {200, 100, 50, 128, 10, 20, 30, 255, 255, 255, 255, 0};
    PngLayout paletteWithAlpha;
    paletteWithAlpha.width = 2;
    paletteWithAlpha.colorType = PNG_COLOR_TYPE_PALETTE;
    paletteWithAlpha.palette = {{255, 0, 0}, {0, 255, 0}};
    // One alpha for two palette entries: PNG treats entries without a recorded alpha as opaque.
    // Index 0 becomes 255 × 129 / 256 = 128 with alpha 128, and index 1 stays pure green with
    // alpha 255.
    paletteWithAlpha.paletteAlpha = {128};
    paletteWithAlpha.rows = {0, 1};
    PngLayout paletteOpaque = paletteWithAlpha;
    paletteOpaque.paletteAlpha.clear();
    PngLayout grey16;
    grey16.width = 2;
    grey16.colorType = PNG_COLOR_TYPE_GRAY;
    grey16.bitDepth = 16;
    // PNG stores 16-bit samples high byte first, and the high byte is what is kept: 0x1234 becomes
    // 0x12 and 0xFF00 becomes 0xFF.
    grey16.rows = {0x12, 0x34, 0xFF, 0x00};
    PngLayout greyAlpha;
    greyAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    greyAlpha.rows = {100, 200};
    PngLayout grey1;
    grey1.width = 3;
    grey1.colorType = PNG_COLOR_TYPE_GRAY;
    grey1.bitDepth = 1;
    // The bits are 1010 0000. The three pixels take the top three, 1, 0, 1, which widen to 255, 0,
    // 255; the rest is padding.
    grey1.rows = {0xA0};
    PngLayout interlaced;
    interlaced.width = 3;
    interlaced.height = 3;
    interlaced.colorType = PNG_COLOR_TYPE_RGB;
    interlaced.interlaced = true;
    for (int i = 0; i < 27; ++i) {
        // 27 different values, up to 26 × 9 = 234, so a pixel put in the wrong place by the
        // interlace passes shows up.
        interlaced.rows.push_back(static_cast<unsigned char>(i * 9));
    }

    const std::vector<Case> cases = {
        {"rgba", rgba, Format::RGBA8888, {100, 50, 25, 128, 10, 20, 30, 255, 0, 0, 0, 0}, true},
        {"palette with transparency", paletteWithAlpha, Format::RGBA8888, {128, 0, 0, 128, 0, 255, 0, 255}, true},
        {"palette", paletteOpaque, Format::RGB888, {255, 0, 0, 0, 255, 0}, false},
        {"16-bit grey", grey16, Format::I8, {0x12, 0xFF}, false},
        {"grey and alpha", greyAlpha, Format::AI88, {100, 200}, false},
        {"1-bit grey", grey1, Format::I8, {255, 0, 255}, false},
        {"interlaced rgb", interlaced, Format::RGB888, interlaced.rows, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        decode(makePNG(c.layout), &d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.image->getFileType(), Image::Format::PNG);
        EXPECT_EQ(d.image->getRenderFormat(), c.format);
        EXPECT_EQ(d.image->getWidth(), c.layout.width);
        EXPECT_EQ(d.image->getHeight(), c.layout.height);
        EXPECT_EQ(d.pixels(), c.pixels);
        EXPECT_EQ(d.image->isPremultipliedAlpha(), c.premultiplied);
        // True for every case here, even where isPremultipliedAlpha is false, so the two flags
        // must not be swapped for one another. A version 2 PVR gives false.
        EXPECT_TRUE(d.image->hasPremultipliedAlpha());
        EXPECT_EQ(d.image->getNumberOfMipmaps(), 0);
        EXPECT_FALSE(d.image->isCompressed());
    }
}

// Every colour value under every alpha value, premultiplied as c × (a + 1) / 256, whether the
// rows arrive in one pass or in seven interlaced ones, and in pictures small and large (the
// large one fills several 2 MB pages, which its buffer is allocated in).
TEST_F(ImageTest, PngAlphaIsPremultipliedExactlyInEveryLayout)
{
    struct Case
    {
        const char* name;
        int width;
        int height;
        bool interlaced;
    };
    const Case cases[] = {
        {"one pass", 256, 256, false},
        {"interlaced", 256, 256, true},
        {"one pass, 5 MB", 1280, 1024, false},
        {"interlaced, 5 MB", 1280, 1024, true},
        {"odd width", 255, 257, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.interlaced = c.interlaced;
        Bytes expected;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const auto colour = static_cast<unsigned>(x & 0xFF);
                // Alpha follows the row and moves on by one for each 256 columns. At 256 × 256
                // each colour and alpha pair therefore occurs exactly once; at 1280 wide, columns
                // 0 and 256 of a row differ in alpha.
                const auto alpha = static_cast<unsigned>((y + x / 256) & 0xFF);
                // The second and third channels are derived from the first by inversion and XOR,
                // so each also runs through all 256 values while swapped channels would be
                // noticed.
                const unsigned char pixel[4] = {static_cast<unsigned char>(colour),
                                                static_cast<unsigned char>(255 - colour),
                                                static_cast<unsigned char>(colour ^ 0x5A),
                                                static_cast<unsigned char>(alpha)};
                layout.rows.insert(layout.rows.end(), pixel, pixel + 4);
                for (int k = 0; k < 3; ++k) {
                    // Adding one to alpha makes both ends exact with a plain shift: 255 × 256 >> 8
                    // is 255, and 255 × 1 >> 8 is 0.
                    expected.push_back(static_cast<unsigned char>((pixel[k] * (alpha + 1)) >> 8));
                }
                expected.push_back(static_cast<unsigned char>(alpha));
            }
        }
        Decoded d;
        decode(makePNG(layout), &d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.image->getRenderFormat(), Format::RGBA8888);
        EXPECT_TRUE(d.image->isPremultipliedAlpha());
        ASSERT_EQ(d.pixels().size(), expected.size());
        EXPECT_TRUE(d.pixels() == expected);
    }
}

TEST_F(ImageTest, WrappedFilesDecodeLikeThePlainOnes)
{
    // Both pixels are opaque, so premultiplying leaves their colours as they are.
    const Bytes png = makeRGBAPNG(2, 1, {1, 2, 3, 255, 4, 5, 6, 255});
    Decoded plain;
    decode(png, &plain);
    ASSERT_TRUE(plain.ok);
    for (const Bytes& wrapped : {gzipWrap(png), lyzWrap(png)}) {
        Decoded d;
        decode(wrapped, &d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.image->getRenderFormat(), Format::RGBA8888);
        EXPECT_EQ(d.pixels(), plain.pixels());
    }
    // A wrapper whose stream is damaged decodes nothing.
    Bytes broken = gzipWrap(png);
    // Half the file keeps the gzip signature but loses the end of the stream, so the wrapper is
    // recognised and unpacking then fails.
    broken.resize(broken.size() / 2);
    Decoded d;
    decode(broken, &d);
    EXPECT_FALSE(d.ok);
}

TEST_F(ImageTest, JpegTiffAndWebpDecode)
{
    {
        SCOPED_TRACE("grey jpeg");
        Decoded d;
        decode(makeJPEG(8, 8, 1, Bytes(64, 77)), &d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.image->getFileType(), Image::Format::JPG);
        EXPECT_EQ(d.image->getRenderFormat(), Format::I8);
        ASSERT_EQ(d.image->getDataLen(), 64);
        for (unsigned char v : d.pixels()) {
            // JPEG is lossy, so even a flat grey may come back one step off.
            EXPECT_NEAR(v, 77, 1);
        }
    }
    {
        SCOPED_TRACE("rgb jpeg");
        Bytes rgb;
        for (int i = 0; i < 64; ++i) {
            rgb.insert(rgb.end(), {200, 40, 90});
        }
        Decoded d;
        decode(makeJPEG(8, 8, 3, rgb), &d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.image->getRenderFormat(), Format::RGB888);
        EXPECT_FALSE(d.image->isPremultipliedAlpha());
        ASSERT_EQ(d.image->getDataLen(), 64 * 3);
        for (size_t i = 0; i < rgb.size(); ++i) {
            // The RGB case also goes through a colour conversion and back, which adds rounding,
            // hence the wider tolerance.
            EXPECT_NEAR(d.image->getData()[i], rgb[i], 3) << i;
        }
    }
    {
        SCOPED_TRACE("tiff");
        // One opaque red pixel and one blue pixel with alpha 128. The blue should come back near
        // 255 × 128 / 255 = 128; the check allows one step of rounding.
        const Bytes rgba = {255, 0, 0, 255, 0, 0, 255, 128};
        Decoded d;
        decode(makeTIFF(testWorkDir() + "/fixture.tif", 2, 1, rgba), &d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.image->getFileType(), Image::Format::TIFF);
        EXPECT_EQ(d.image->getRenderFormat(), Format::RGBA8888);
        EXPECT_TRUE(d.image->isPremultipliedAlpha());
        const Bytes got = d.pixels();
        ASSERT_EQ(got.size(), 8u);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), Bytes({255, 0, 0, 255}));
        // Unassociated alpha comes back multiplied in.
        EXPECT_EQ(got[4], 0);
        EXPECT_NEAR(got[6], 128, 1);
        EXPECT_EQ(got[7], 128);
    }
    {
        SCOPED_TRACE("webp");
        // The exact comparison below holds because the pixels are opaque, so premultiplying cannot
        // change them; it also needs makeWebP to encode without loss.
        const Bytes rgba = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255};
        Decoded d;
        decode(makeWebP(2, 2, rgba), &d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.image->getFileType(), Image::Format::WEBP);
        EXPECT_EQ(d.image->getRenderFormat(), Format::RGBA8888);
        EXPECT_EQ(d.pixels(), rgba);
    }
}

TEST_F(ImageTest, TruncatedAndCorruptLibraryFormatsFail)
{
    Bytes rgb(16 * 16 * 3, 90);
    const Bytes png = makeRGBAPNG(4, 4, Bytes(64, 7));
    const Bytes jpeg = makeJPEG(16, 16, 3, rgb);
    const Bytes tiff = makeTIFF(testWorkDir() + "/broken.tif", 4, 4, Bytes(64, 9));
    const Bytes webp = makeWebP(4, 4, Bytes(64, 255));
    for (const Bytes& whole : {png, jpeg, tiff, webp}) {
        // Half the file, all but the last byte, and the first twelve bytes, which hold little more
        // than a signature. Decoding may succeed or fail here; the check applies to the sizes of
        // whatever is accepted.
        for (size_t keep : {whole.size() / 2, whole.size() - 1, size_t{12}}) {
            Bytes cut(whole.begin(), whole.begin() + static_cast<long>(keep));
            Decoded d;
            decode(cut, &d);
            if (d.ok) {
                // Whatever a library recovers from a cut file, it describes whole pixels.
                EXPECT_EQ(d.image->getDataLen(),
                          static_cast<ssize_t>(d.image->getWidth()) * d.image->getHeight() *
                              d.image->getBitPerPixel() / 8);
            }
        }
    }
    // A PNG whose header claims a picture beyond the GPU's limit allocates nothing.
    PngLayout huge;
    huge.width = 1;
    huge.height = 1;
    huge.rows = {1, 2, 3, 4};
    Bytes big = makePNG(huge);
    // Width field of IHDR (offset 16, big-endian), CRC left wrong: libpng refuses either way.
    big[16] = 0x7F;
    Decoded d;
    decode(big, &d);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.image->getData(), nullptr);
}

TEST_F(ImageTest, TgaTypesDecodeBottomRowFirst)
{
    // 2 × 2, 24-bit, first stored row is the top row: BGR bytes.
    Bytes trueColour = concat(makeTGAHeader(2, 2, 2, 24, 0x20), {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10});
    Decoded d2;
    decode(trueColour, &d2);
    ASSERT_TRUE(d2.ok);
    EXPECT_EQ(d2.image->getFileType(), Image::Format::TGA);
    EXPECT_EQ(d2.image->getRenderFormat(), Format::RGB888);
    EXPECT_EQ(d2.pixels(), Bytes({7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));

    Decoded d3;
    decode(concat(makeTGAHeader(3, 3, 1, 8, 0), {10, 20, 30}), &d3);
    ASSERT_TRUE(d3.ok);
    EXPECT_EQ(d3.image->getRenderFormat(), Format::I8);
    EXPECT_EQ(d3.pixels(), Bytes({10, 20, 30}));

    // Run-length: a repeat packet of 3 then a raw packet of 1, 32-bit BGRA.
    Bytes rle = concat(makeTGAHeader(10, 4, 1, 32, 0), {0x82, 1, 2, 3, 4, 0x00, 5, 6, 7, 8});
    Decoded d10;
    decode(rle, &d10);
    ASSERT_TRUE(d10.ok);
    EXPECT_EQ(d10.image->getRenderFormat(), Format::RGBA8888);
    EXPECT_EQ(d10.pixels(), Bytes({3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 7, 6, 5, 8}));

    // 16-bit true colour becomes RGB5A1; an image-ID field is skipped.
    Decoded d16;
    // The last header argument is the ID length, 5 bytes to step over before the pixel. The two
    // pixel bytes are then expected unchanged and in file order.
    decode(concat(makeTGAHeader(2, 1, 1, 16, 0, 5), {0x34, 0x12}), &d16);
    ASSERT_TRUE(d16.ok);
    EXPECT_EQ(d16.image->getRenderFormat(), Format::RGB5A1);
    EXPECT_EQ(d16.pixels(), Bytes({0x34, 0x12}));

    // A depth the image cannot take, and bytes that are no picture at all.
    Decoded bad;
    decode(concat(makeTGAHeader(3, 1, 1, 16, 0), {1, 2}), &bad);
    EXPECT_FALSE(bad.ok);
    const std::string text = "this is not a picture";
    Decoded unknown;
    decode(Bytes(text.begin(), text.end()), &unknown);
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.image->getData(), nullptr);
    // Only bytes no TGA reading accepts are reported; a readable TGA the image refuses is not.
    EXPECT_EQ(asserts(), std::vector<std::string>({"unsupport image format!"}));
}

// QZPIC: the colour from an RGB JPEG of flat colour, so the decoded colour is known.
class QZPICTest : public ImageTest
{
protected:
    static Bytes flatJPEG(int width, int height, unsigned char r, unsigned char g, unsigned char b)
    {
        Bytes rgb;
        for (int i = 0; i < width * height; ++i) {
            rgb.insert(rgb.end(), {r, g, b});
        }
        return makeJPEG(width, height, 3, rgb);
    }
    // What the JPEG part alone decodes to.
    static Bytes colourOf(const Bytes& jpeg)
    {
        // A failed decode gives an empty result, which the caller's size assertion then catches.
        Decoded d;
        decode(jpeg, &d);
        return d.ok ? d.pixels() : Bytes();
    }
};

TEST_F(QZPICTest, AlphaIsExpandedByItsScaleAndMultipliedIn)
{
    const Bytes jpeg = flatJPEG(8, 8, 200, 100, 0);
    const Bytes colour = colourOf(jpeg);
    ASSERT_EQ(colour.size(), 8u * 8 * 3);
    struct Case
    {
        unsigned scale;
        unsigned char stored;
        unsigned char alpha;
    };
    // The expected alphas follow a left shift cut to eight bits, where the shift is the position
    // of the scale's highest set bit, and 0 shifts nothing. Scale 3 shifts by 1, so 0x30 gives
    // 0x60; scale 4 shifts by 2, so 0x50 gives 0x140 and keeps 0x40; scale 255 shifts by 7, so
    // 0x01 gives 0x80.
    const std::vector<Case> cases = {
        {0, 0x30, 0x30}, {1, 0x30, 0x30}, {2, 0x30, 0x60}, {3, 0x30, 0x60}, {4, 0x30, 0xC0},
        {4, 0x50, 0x40}, {255, 0x30, 0x00}, {255, 0x01, 0x80}, {0, 0xFF, 0xFF}, {0, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " stored " << int(c.stored));
        Decoded d;
        decode(makeQZPIC(Bytes(64, c.stored), c.scale, jpeg), &d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.image->getFileType(), Image::Format::QZPIC);
        EXPECT_EQ(d.image->getRenderFormat(), Format::RGBA8888);
        EXPECT_TRUE(d.image->isPremultipliedAlpha());
        ASSERT_EQ(d.image->getDataLen(), 8 * 8 * 4);
        const unsigned char* p = d.image->getData();
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(p[4 * i + 3], c.alpha);
            for (int k = 0; k < 3; ++k) {
                // The output has four bytes a pixel and the JPEG's own decode three, hence the two
                // strides. Comparing with that decode keeps the codec's loss out of the check.
                EXPECT_EQ(p[4 * i + k], (colour[3 * i + k] * (c.alpha + 1)) >> 8);
            }
        }
    }
    // The worked example, when the JPEG keeps the colour exactly.
    if (colour[0] == 200 && colour[1] == 100 && colour[2] == 0) {
        // Stored 0x30 is 48, and scale 4 makes it 192. The colours follow as 200 × 193 >> 8 = 150
        // and 100 × 193 >> 8 = 75.
        Decoded d;
        decode(makeQZPIC(Bytes(64, 0x30), 4, jpeg), &d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(Bytes(d.image->getData(), d.image->getData() + 4), Bytes({150, 75, 0, 192}));
    }
}

TEST_F(QZPICTest, PlaneSizesAboveSixteenBitsKeepTheirUpperHalf)
{
    const Bytes jpeg = flatJPEG(256, 256, 255, 255, 255);
    // 65536 is 0x10000, whose low 16 bits are zero: a size read from those alone would be an empty
    // plane.
    Bytes plane(65536);
    for (size_t i = 0; i < plane.size(); ++i) {
        plane[i] = static_cast<unsigned char>(i);
    }
    Decoded d;
    decode(makeQZPIC(plane, 0, jpeg), &d);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.image->getDataLen(), 65536 * 4);
    // Pixel 300 lies in the second row and carries 300 mod 256 = 44. The last pixel shows that the
    // plane was unpacked to its end.
    EXPECT_EQ(d.image->getData()[4 * 300 + 3], 300 & 0xFF);
    EXPECT_EQ(d.image->getData()[4 * 65535 + 3], 0xFF);
}

TEST_F(QZPICTest, FilesBreakingTheRulesAreRejected)
{
    const Bytes jpeg = flatJPEG(8, 8, 10, 20, 30);
    const Bytes good = makeQZPIC(Bytes(64, 255), 0, jpeg);
    Bytes pastEnd = good;
    // The length at offset 8 is stored XORed with this constant. The value written here reads back
    // as the size of the whole file, which is more than what is left after the 13-byte header.
    putLE32(pastEnd, 8, static_cast<uint32_t>(good.size()) ^ 0xfa4du);
    Bytes damagedPlane = good;
    // Byte 15 lies just behind the 13-byte header, inside the compressed alpha plane.
    damagedPlane[15] ^= 0xFF;
    // The plane must cover each pixel, so 63 bytes are too few for 8 × 8, and the colour part must
    // have three channels. The last entry is the exception that decodes; the loop finds it by its
    // name, so rename it in both places.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"shorter than the header", Bytes(good.begin(), good.begin() + 12)},
        {"header only", Bytes(good.begin(), good.begin() + 13)},
        {"compressed length past the end", pastEnd},
        {"plane shorter than the picture", makeQZPIC(Bytes(63, 255), 0, jpeg)},
        {"damaged plane", damagedPlane},
        {"grey colour part", makeQZPIC(Bytes(64, 255), 0, makeJPEG(8, 8, 1, Bytes(64, 50)))},
        {"colour part cut", Bytes(good.begin(), good.end() - 40)},
        {"huge recorded plane", makeQZPIC(Bytes(64, 255), 0, jpeg, 0xFFFFFFF0u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Decoded d;
        decode(c.second, &d);
        if (std::string(c.first) == "huge recorded plane") {
            // The size is only a capacity: the plane itself is whole, so the file decodes.
            EXPECT_TRUE(d.ok);
            continue;
        }
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.image->getData(), nullptr);
    }
}

TEST_F(ImageTest, PvrRawFormatsAndTheirLevels)
{
    struct Case
    {
        uint32_t flag;
        Format format;
        int bpp;
    };
    const std::vector<Case> v2 = {{16, Format::RGBA4444, 16}, {17, Format::RGB5A1, 16}, {18, Format::RGBA8888, 32},
                                  {19, Format::RGB565, 16},   {21, Format::RGB888, 24}, {22, Format::I8, 8},
                                  {23, Format::AI88, 16},     {27, Format::A8, 8}};
    for (const Case& c : v2) {
        SCOPED_TRACE(c.flag);
        // Bytes for one 4 × 4 level: 64 at 32 bits a pixel, 16 at 8 bits.
        const uint32_t size = 4 * 4 * static_cast<uint32_t>(c.bpp) / 8;
        Bytes levels(size);
        for (size_t i = 0; i < levels.size(); ++i) {
            levels[i] = static_cast<unsigned char>(i + 1);
        }
        Decoded d;
        decode(makePVRv2(4, 4, c.flag, levels, size), &d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.image->getFileType(), Image::Format::PVR);
        EXPECT_EQ(d.image->getRenderFormat(), c.format);
        EXPECT_FALSE(d.image->hasPremultipliedAlpha());
        // No level count is passed for version 2; the levels follow from the data length, which
        // here covers exactly one.
        ASSERT_EQ(d.image->getNumberOfMipmaps(), 1);
        EXPECT_EQ(d.image->getMipmaps()[0].len, static_cast<int>(size));
        EXPECT_EQ(Bytes(d.image->getMipmaps()[0].address, d.image->getMipmaps()[0].address + size), levels);
    }

    // Two levels of RGBA8888 (the 1 × 1 level counts as 2 × 2 blocks), inside the data length.
    Decoded chain;
    // 2 × 2 × 4 = 16 bytes for the first level and another 16 for the second, counted as 2 × 2,
    // which uses up the 32 bytes.
    decode(makePVRv2(2, 2, 18, Bytes(32, 5), 32), &chain);
    ASSERT_TRUE(chain.ok);
    ASSERT_EQ(chain.image->getNumberOfMipmaps(), 2);
    EXPECT_EQ(chain.image->getMipmaps()[1].address - chain.image->getMipmaps()[0].address, 16);

    // Version 3: the premultiplied flag, metadata skipped, two levels.
    Bytes v3levels(64 + 16);
    v3levels[0] = 0xAB;
    Decoded v3;
    decode(makePVRv3(4, 4, 0x61626772, 0x08080808, 0x02, 2, v3levels, Bytes(8, 0xEE)), &v3);
    ASSERT_TRUE(v3.ok);
    EXPECT_EQ(v3.image->getRenderFormat(), Format::RGBA8888);
    EXPECT_TRUE(v3.image->isPremultipliedAlpha());
    EXPECT_TRUE(v3.image->hasPremultipliedAlpha());
    ASSERT_EQ(v3.image->getNumberOfMipmaps(), 2);
    EXPECT_EQ(v3.image->getMipmaps()[0].address[0], 0xAB);
    EXPECT_EQ(v3.image->getMipmaps()[0].len, 64);
    EXPECT_EQ(v3.image->getMipmaps()[1].len, 16);

    Decoded v3plain;
    decode(makePVRv3(4, 4, 0x0000006C, 0x08, 0, 1, Bytes(16, 1)), &v3plain);
    ASSERT_TRUE(v3plain.ok);
    EXPECT_EQ(v3plain.image->getRenderFormat(), Format::I8);
    EXPECT_FALSE(v3plain.image->isPremultipliedAlpha());

    // No levels recorded for a count of 0.
    Decoded none;
    // The same 16 bytes as above with a level count of 0: the image still loads, but its mipmap
    // table stays empty.
    decode(makePVRv3(4, 4, 0x6C, 0x08, 0, 0, Bytes(16, 1)), &none);
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.image->getNumberOfMipmaps(), 0);
}

TEST_F(ImageTest, PvrCapabilitiesAndBadFilesAreRefused)
{
    // PVRTC: refused without the GPU's support, accepted with it (4 × 4 blocks, at least 2 × 2).
    force(Capability::PVRTC, false);
    Decoded noPvrtc;
    // 8 × 8 pixels at 4 bits each are 32 bytes.
    decode(makePVRv2(8, 8, 25, Bytes(32, 0), 32), &noPvrtc);
    EXPECT_FALSE(noPvrtc.ok);
    Decoded noPvrtcV3;
    decode(makePVRv3(8, 8, 3, 0, 0, 1, Bytes(32, 0)), &noPvrtcV3);
    EXPECT_FALSE(noPvrtcV3.ok);
    force(Capability::PVRTC, true);
    Decoded pvrtc;
    decode(makePVRv2(8, 8, 25, Bytes(32, 0), 32), &pvrtc);
    ASSERT_TRUE(pvrtc.ok);
    EXPECT_EQ(pvrtc.image->getRenderFormat(), Format::PVRTC4A);
    EXPECT_TRUE(pvrtc.image->isCompressed());
    EXPECT_EQ(pvrtc.image->getMipmaps()[0].len, 32);

    // Non-power-of-two sizes need the GPU's support.
    force(Capability::NPOT, false);
    Decoded npot;
    // 100 × 100 × 4 = 40000 bytes, so the data is complete and the size alone decides the result.
    decode(makePVRv2(100, 100, 18, Bytes(40000, 0), 40000), &npot);
    EXPECT_FALSE(npot.ok);
    force(Capability::NPOT, true);
    Decoded npotOk;
    decode(makePVRv2(100, 100, 18, Bytes(40000, 0), 40000), &npotOk);
    EXPECT_TRUE(npotOk.ok);

    // BGRA8888 needs the GPU's support in both versions.
    force(Capability::BGRA8888, false);
    Decoded bgra;
    decode(makePVRv2(2, 2, 26, Bytes(16, 0), 16), &bgra);
    EXPECT_FALSE(bgra.ok);
    Decoded bgraV3;
    decode(makePVRv3(2, 2, 0x61726762, 0x08080808, 0, 1, Bytes(16, 0)), &bgraV3);
    EXPECT_FALSE(bgraV3.ok);
    force(Capability::BGRA8888, true);
    Decoded bgraOk;
    decode(makePVRv2(2, 2, 26, Bytes(16, 0), 16), &bgraOk);
    EXPECT_TRUE(bgraOk.ok);

    Bytes metadataPastEnd = makePVRv3(4, 4, 0x6C, 0x08, 0, 1, Bytes(16, 0));
    // Offset 48 holds the metadata size in the version 3 header. 1000 bytes would reach far beyond
    // the 16 that follow.
    putLE32(metadataPastEnd, 48, 1000);
    // PVRs were already refused above, so the refused list is measured from here. One report is
    // expected for the whole list: a version 3 level that runs past the data, 63 bytes where 64
    // are needed. The other entries fail silently.
    const size_t assertsBefore = asserts().size();
    const std::vector<std::pair<const char*, Bytes>> refused = {
        {"format outside the map", makePVRv2(4, 4, 20, Bytes(64, 0), 64)},
        {"data length past the bytes", makePVRv2(4, 4, 18, Bytes(64, 0), 65)},
        {"v3 format outside the map", makePVRv3(4, 4, 0x61626772, 0x05050505, 0, 1, Bytes(64, 0))},
        {"v3 metadata past the end", metadataPastEnd},
        {"v3 level past the end", makePVRv3(4, 4, 0x61626772, 0x08080808, 0, 1, Bytes(63, 0))},
        {"empty size", makePVRv2(0, 4, 18, Bytes(64, 0), 64)},
        {"no pixel data", makePVRv2(4, 4, 18, Bytes(), 0)},
        {"v3 no pixel data", makePVRv3(4, 4, 0x6C, 0x08, 0, 0, Bytes())},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.first);
        Decoded d;
        decode(c.second, &d);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.image->getData(), nullptr);
    }
    ASSERT_EQ(asserts().size(), assertsBefore + 1);
    EXPECT_EQ(asserts().back(), "LYTexurePVR: Invalid lenght");

    // More levels than the table holds: reported, and the table is not overrun.
    Decoded many;
    // Each 1 × 1 level of one byte a pixel counts as 2 × 2, or 4 bytes, so the buffer has room for
    // all 40 levels and the table size is what stops the count.
    decode(makePVRv3(1, 1, 0x6C, 0x08, 0, 40, Bytes(16 * 4 * 40, 0)), &many);
    ASSERT_TRUE(many.ok);
    EXPECT_EQ(many.image->getNumberOfMipmaps(), LY_MIPMAP_MAX);
    EXPECT_EQ(asserts().back(), "Image: Maximum number of mimpaps reached. Increate the LY_MIPMAP_MAX value");
    Decoded manyV2;
    // 160 bytes at 4 bytes a level would make 40 levels, so version 2 has to stop at the table
    // size as well.
    decode(makePVRv2(1, 1, 22, Bytes(4 * 40, 0), 4 * 40), &manyV2);
    ASSERT_TRUE(manyV2.ok);
    EXPECT_EQ(manyV2.image->getNumberOfMipmaps(), LY_MIPMAP_MAX);
}

// A level narrower or shorter than two blocks counts as two blocks by the size rule, which is
// more than such a level holds: the size is capped at the data left. Only a level whose own
// pixels run past the data is refused, and no level shorter than its pixels is handed on.
TEST_F(ImageTest, PvrSmallLevelsAreCappedAtTheData)
{
    // The last level is a single RGBA pixel of 4 bytes, where the two-block rule would ask for 16.
    Bytes chain(64 + 16 + 4);
    for (size_t i = 0; i < chain.size(); ++i) {
        chain[i] = static_cast<unsigned char>(i);
    }
    struct Case
    {
        const char* name;
        Bytes file;
        std::vector<int> lengths; // empty: refused
        bool reported;            // "LYTexurePVR: Invalid lenght"
    };
    // The 2 × 1 AI88 picture counts as 2 × 2 × 2 = 8 bytes but holds 2 × 1 × 2 = 4, so 4 bytes are
    // enough and 3 are not. In the chains the first two levels take 80 bytes: 84 leaves the last
    // pixel its 4, while 83 leaves 3. A version 2 length of 70 leaves 6 bytes for a level of 16.
    const std::vector<Case> cases = {
        {"v3 2 x 1 AI88", makePVRv3(2, 1, 0x616C, 0x0808, 0, 1, Bytes{1, 2, 3, 4}), {4}, false},
        {"v3 1 x 3 I8", makePVRv3(1, 3, 0x6C, 0x08, 0, 1, Bytes{1, 2, 3}), {3}, false},
        {"v3 4 x 4 RGBA8888 with its whole chain", makePVRv3(4, 4, 0x61626772, 0x08080808, 0, 3, chain),
         {64, 16, 4}, false},
        {"v3 chain short of its last pixel", makePVRv3(4, 4, 0x61626772, 0x08080808, 0, 3, Bytes(83, 0)), {}, true},
        {"v3 chain without its last level", makePVRv3(4, 4, 0x61626772, 0x08080808, 0, 3, Bytes(80, 0)), {}, true},
        {"v3 2 x 1 AI88 cut", makePVRv3(2, 1, 0x616C, 0x0808, 0, 1, Bytes{1, 2, 3}), {}, true},
        {"v2 4 x 4 RGBA8888 with its whole chain", makePVRv2(4, 4, 18, chain, 84), {64, 16, 4}, false},
        {"v2 level cut by the data length", makePVRv2(4, 4, 18, chain, 70), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t assertsBefore = asserts().size();
        Decoded d;
        decode(c.file, &d);
        // A level that runs past the data is reported once in version 3 and refused silently in
        // version 2.
        EXPECT_EQ(asserts().size(), assertsBefore + (c.reported ? 1 : 0));
        if (c.reported && asserts().size() > assertsBefore) {
            EXPECT_EQ(asserts().back(), "LYTexurePVR: Invalid lenght");
        }
        if (c.lengths.empty()) {
            EXPECT_FALSE(d.ok);
            EXPECT_EQ(d.image->getData(), nullptr);
            continue;
        }
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.image->getNumberOfMipmaps(), static_cast<int>(c.lengths.size()));
        const unsigned char* start = d.image->getMipmaps()[0].address;
        int offset = 0;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            // The levels must lie back to back, each starting where the capped length of the one
            // before it ends; together they must fill the data exactly.
            EXPECT_EQ(d.image->getMipmaps()[i].address - start, offset);
            EXPECT_EQ(d.image->getMipmaps()[i].len, c.lengths[i]);
            offset += c.lengths[i];
        }
        EXPECT_EQ(offset, d.image->getDataLen());
    }
}

TEST_F(ImageTest, DdsAndKtxTakeTheGpuOrTheSoftwarePath)
{
    // One DXT1 block, four-colour mode, every pixel index 2: (162, 0, 81).
    const Bytes block = dxtColourBlock(0xF800, 0x001F, std::vector<int>(16, 2));
    // The second level is 2 × 2 pixels but still takes a full 8-byte block.
    const Bytes dds = makeDDS(4, 4, 2, "DXT1", concat(block, dxtColourBlock(0, 0, std::vector<int>(16, 0))));

    force(Capability::S3TC, false);
    Decoded soft;
    decode(dds, &soft);
    ASSERT_TRUE(soft.ok);
    EXPECT_EQ(soft.image->getFileType(), Image::Format::S3TC);
    EXPECT_EQ(soft.image->getRenderFormat(), Format::RGBA8888);
    ASSERT_EQ(soft.image->getNumberOfMipmaps(), 2);
    // Decoded levels have their true sizes: 64 bytes for 4 × 4 and 16 for 2 × 2. On the GPU path
    // below both stay 8-byte blocks.
    EXPECT_EQ(soft.image->getDataLen(), 4 * 4 * 4 + 2 * 2 * 4);
    EXPECT_EQ(soft.image->getMipmaps()[0].len, 64);
    EXPECT_EQ(soft.image->getMipmaps()[1].len, 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Bytes(soft.image->getData() + 4 * i, soft.image->getData() + 4 * i + 4),
                  Bytes({162, 0, 81, 255}));
    }

    force(Capability::S3TC, true);
    Decoded gpu;
    decode(dds, &gpu);
    ASSERT_TRUE(gpu.ok);
    EXPECT_EQ(gpu.image->getRenderFormat(), Format::S3TC_DXT1);
    EXPECT_TRUE(gpu.image->isCompressed());
    EXPECT_FALSE(gpu.image->hasAlpha());
    ASSERT_EQ(gpu.image->getNumberOfMipmaps(), 2);
    EXPECT_EQ(gpu.image->getMipmaps()[0].len, 8);
    EXPECT_EQ(gpu.image->getMipmaps()[1].address - gpu.image->getMipmaps()[0].address, 8);

    // ATC with interpolated alpha: the software path matches the decoder run directly.
    const Bytes atcBlock = concat(dxt5AlphaBlock(255, 0, std::vector<int>(16, 7)),
                                  dxtColourBlock(0x001F, 0x7C00, std::vector<int>(16, 1)));
    // The last argument adds 12 bytes of key-value data, which has to be skipped to reach the
    // block.
    const Bytes ktx = makeKTX(0x87EE, 4, 4, {atcBlock}, 12);
    force(Capability::ATITC, false);
    Decoded atc;
    decode(ktx, &atc);
    ASSERT_TRUE(atc.ok);
    EXPECT_EQ(atc.image->getFileType(), Image::Format::ATITC);
    EXPECT_EQ(atc.image->getRenderFormat(), Format::RGBA8888);
    Bytes expected(64);
    atitc_decode(atcBlock.data(), expected.data(), 4, 4, ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA);
    EXPECT_EQ(atc.pixels(), expected);
    // Alpha index 7 between 255 and 0 is one seventh of the way up: 255 / 7 = 36.
    EXPECT_EQ(atc.pixels()[3], 36);
    force(Capability::ATITC, true);
    Decoded atcGpu;
    decode(ktx, &atcGpu);
    ASSERT_TRUE(atcGpu.ok);
    EXPECT_EQ(atcGpu.image->getRenderFormat(), Format::ATC_INTERPOLATED_ALPHA);
    // On the GPU path the block is handed on byte for byte, without the header and the key-value
    // data.
    EXPECT_EQ(atcGpu.pixels(), atcBlock);

    force(Capability::S3TC, false);
    force(Capability::ATITC, false);
    Bytes keyValuePastEnd = ktx;
    // Offset 60 is the KTX key-value length. The value is close to the 32-bit limit, so adding it
    // to an offset in 32 bits would wrap round to a small number.
    putLE32(keyValuePastEnd, 60, 0xFFFFFF00u);
    // Both capabilities are off, so these files meet the software path. For the huge size, 2^30 ×
    // 4 pixels × 4 bytes is 2^34, which is 0 in 32 bits, so the size check must not be done in
    // that width.
    const std::vector<std::pair<const char*, Bytes>> refused = {
        {"dds header cut", Bytes(dds.begin(), dds.begin() + 100)},
        {"dds blocks cut", Bytes(dds.begin(), dds.end() - 1)},
        {"dds unknown code", makeDDS(4, 4, 1, "DXT2", block)},
        {"dds empty size", makeDDS(0, 0, 1, "DXT1", block)},
        {"dds huge size", makeDDS(1u << 30, 4, 1, "DXT1", block)},
        {"ktx cut", Bytes(ktx.begin(), ktx.end() - 1)},
        {"ktx unknown format", makeKTX(0x1234, 4, 4, {atcBlock})},
        {"ktx key-value data past the end", keyValuePastEnd},
        {"just the magic", Bytes({'D', 'D', 'S'})},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.first);
        Decoded d;
        decode(c.second, &d);
        EXPECT_FALSE(d.ok);
    }
}

TEST_F(ImageTest, EtcIsDecodedInSoftwareOnThisDevice)
{
    // An 8 × 4 picture: two ETC1 blocks.
    const Bytes blocks = {0x84, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x0F, 0xF0, 0x0F, 0x02, 0xFF, 0xFF, 0x00, 0x00};
    // The header gives both the padded size, 8 × 4, and the picture's own, 7 × 3. The blocks cover
    // the first; the image must report the second.
    const Bytes pkm = concat(makePKMHeader(0, 8, 4, 7, 3), blocks);
    force(Capability::ETC, false);
    Decoded d;
    decode(pkm, &d);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.image->getFileType(), Image::Format::ETC);
    EXPECT_EQ(d.image->getRenderFormat(), Format::RGB888);
    EXPECT_EQ(d.image->getWidth(), 7);
    EXPECT_EQ(d.image->getHeight(), 3);
    Bytes expected(7 * 3 * 3);
    // Three bytes a pixel and rows of 7 × 3 = 21 bytes without padding, 63 bytes in all.
    ASSERT_EQ(etc1_decode_image(blocks.data(), expected.data(), 7, 3, 3, 21), 0);
    EXPECT_EQ(d.pixels(), expected);

    force(Capability::ETC, true);
    Decoded gpu;
    decode(pkm, &gpu);
    // With ETC reported as supported, the image does not fall back to the software decoder, and
    // loading fails.
    EXPECT_FALSE(gpu.ok);
    force(Capability::ETC, false);
    Decoded cut;
    decode(Bytes(pkm.begin(), pkm.end() - 1), &cut);
    EXPECT_FALSE(cut.ok);
}

TEST_F(ImageTest, RawDataIsCopiedWhenLongEnough)
{
    const Bytes rgba(2 * 2 * 4, 9);
    auto* image = new Image();
    // 2 × 2 pixels need 16 bytes, so 15 is one short. Too little data, an empty side and a null
    // pointer are each refused, and the same object still accepts good data afterwards.
    EXPECT_FALSE(image->initWithRawData(rgba.data(), 15, 2, 2, 8));
    EXPECT_FALSE(image->initWithRawData(rgba.data(), 16, 0, 2, 8));
    EXPECT_FALSE(image->initWithRawData(nullptr, 16, 2, 2, 8));
    ASSERT_TRUE(image->initWithRawData(rgba.data(), 16, 2, 2, 8, true));
    EXPECT_EQ(image->getRenderFormat(), Format::RGBA8888);
    EXPECT_EQ(image->getDataLen(), 16);
    EXPECT_TRUE(image->isPremultipliedAlpha());
    // The image holds its own copy, so the caller's buffer need not outlive the call.
    EXPECT_NE(image->getData(), rgba.data());
    image->release();
}

TEST_F(ImageTest, SavedFilesDecodeBackToTheirPixels)
{
    const std::string dir = testWorkDir();
    // Premultiplied RGBA from a PNG: opaque, transparent and half-covered pixels.
    Decoded source;
    // The third pixel is held premultiplied, as 255 × 129 >> 8 = 128, 128 × 129 >> 8 = 64 and 0.
    decode(makeRGBAPNG(3, 1, {200, 100, 50, 255, 0, 0, 0, 0, 255, 128, 0, 128}), &source);
    ASSERT_TRUE(source.ok);

    // The upper-case extension must be accepted as PNG too.
    const std::string png = dir + "/shot.PNG";
    std::remove(png.c_str());
    ASSERT_TRUE(source.image->saveToFile(png, false));
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(readPNG(png, &width, &height, &rgba));
    EXPECT_EQ(width, 3);
    Decoded back;
    decode(readFileBytes(png), &back);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.image->getRenderFormat(), Format::RGBA8888);
    const Bytes want = source.pixels();
    const Bytes got = back.pixels();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // Opaque and transparent pixels must survive exactly. The half-covered one has its alpha
        // divided out for the file and multiplied in again on reading, which may cost one step.
        EXPECT_NEAR(got[i], want[i], i < 8 ? 0 : 1) << i;
    }

    // As RGB: 24-bit PNG, and JPEG (from an RGB copy) within the codec's tolerance.
    const std::string rgbPng = dir + "/shot-rgb.png";
    ASSERT_TRUE(source.image->saveToFile(rgbPng, true));
    Decoded rgbBack;
    decode(readFileBytes(rgbPng), &rgbBack);
    ASSERT_TRUE(rgbBack.ok);
    EXPECT_EQ(rgbBack.image->getRenderFormat(), Format::RGB888);
    // Without an alpha channel the premultiplied colours are written as they are held, so the
    // half-covered pixel appears as 128, 64, 0.
    EXPECT_EQ(rgbBack.pixels(), Bytes({200, 100, 50, 0, 0, 0, 128, 64, 0}));

    Bytes flat;
    for (int i = 0; i < 64; ++i) {
        flat.insert(flat.end(), {30, 160, 220});
    }
    auto* rgbImage = new Image();
    const Bytes flatJpeg = makeJPEG(8, 8, 3, flat);
    ASSERT_TRUE(rgbImage->initWithImageData(flatJpeg.data(), static_cast<ssize_t>(flatJpeg.size())));
    const std::string jpg = dir + "/shot.jpg";
    ASSERT_TRUE(rgbImage->saveToFile(jpg));
    const Bytes jpgBytes = readFileBytes(jpg);
    ASSERT_GE(jpgBytes.size(), 2u);
    // 0xFF 0xD8 is the marker that starts a JPEG, so the extension did choose the encoder.
    EXPECT_EQ(jpgBytes[0], 0xFF);
    EXPECT_EQ(jpgBytes[1], 0xD8);
    Decoded jpgBack;
    decode(jpgBytes, &jpgBack);
    ASSERT_TRUE(jpgBack.ok);
    for (size_t i = 0; i < flat.size(); ++i) {
        // These pixels went through the encoder twice, once for the fixture and once for saving.
        EXPECT_NEAR(jpgBack.image->getData()[i], flat[i], 3) << i;
    }
    rgbImage->release();

    // Failures are reported: a directory that does not exist, a layout the encoders do not
    // take, and nothing to save. No partial file is left behind.
    EXPECT_FALSE(source.image->saveToFile(dir + "/no-such-dir/shot.png", false));
    Decoded grey;
    decode(makeJPEG(8, 8, 1, Bytes(64, 5)), &grey);
    ASSERT_TRUE(grey.ok);
    EXPECT_FALSE(grey.image->saveToFile(dir + "/grey.png"));
    struct stat info;
    // stat must fail, which shows that the refused save left no file at this path.
    EXPECT_NE(stat((dir + "/grey.png").c_str(), &info), 0);
    // An image that was not initialised holds no pixels.
    auto* empty = new Image();
    EXPECT_FALSE(empty->saveToFile(dir + "/empty.png"));
    empty->release();
}

TEST_F(ImageTest, FilesAreReadByPathAndThreadSafeReadsTakeThePathAsItIs)
{
    const std::string path = testWorkDir() + "/file-image.png";
    ASSERT_TRUE(writeFileBytes(path, makeRGBAPNG(1, 1, {9, 8, 7, 255})));
    auto* image = new Image();
    ASSERT_TRUE(image->initWithImageFile(path));
    EXPECT_EQ(image->getFilePath(), path);
    EXPECT_EQ(image->getWidth(), 1);
    image->release();

    auto* threadSafe = new Image();
    // Given a full path, both ways of loading must read the file and keep that path unchanged.
    ASSERT_TRUE(threadSafe->initWithImageFileThreadSafe(path));
    EXPECT_EQ(threadSafe->getFilePath(), path);
    threadSafe->release();

    // An empty path, a file that does not exist and a directory. Both loaders run on the same
    // object, so a failed first load must leave it usable for the second.
    for (const std::string& missing : {std::string(), testWorkDir() + "/missing.png", testWorkDir()}) {
        auto* none = new Image();
        EXPECT_FALSE(none->initWithImageFileThreadSafe(missing));
        // The empty path is swapped for a relative name that does not exist, so this loader is not
        // tried with an empty string.
        EXPECT_FALSE(none->initWithImageFile(missing.empty() ? "missing-too.png" : missing));
        none->release();
    }
}

} // namespace
} // namespace lyra::test
