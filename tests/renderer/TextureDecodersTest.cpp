// The software block decoders (S3TC, ATC, ETC1 with its PKM header) and the TGA loader:
// the documented edge values, the block walk, the TGA statuses, and ETC1 blocks decoded the
// same way the GPU samples them.
#include <gtest/gtest.h>

#include "RendererTestSupport.h"
#include "common/ImageFixtures.h"

#include "renderer/GLProgram.h"
#include "renderer/TGALoader.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureDecoders.h"

#include <GLES2/gl2ext.h>

#include <cstdlib>
#include <vector>

namespace lyra::test {
namespace {

Bytes decodeS3TC(const Bytes& blocks, int width, int height, S3TCDecodeFlag flag, unsigned char fill = 0xCD)
{
    Bytes out(static_cast<size_t>(width * height * 4), fill);
    s3tc_decode(blocks.data(), out.data(), width, height, flag);
    return out;
}

Bytes pixelOf(const Bytes& rgba, int i)
{
    return Bytes(rgba.begin() + 4 * i, rgba.begin() + 4 * i + 4);
}

TEST(TextureDecodersTest, Dxt1ColourModes)
{
    std::vector<int> indices = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    // c0 = c1 = 0xFFFF: three-colour mode, index 3 transparent black.
    Bytes three = decodeS3TC(dxtColourBlock(0xFFFF, 0xFFFF, indices), 4, 4, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixelOf(three, 0), Bytes({248, 255, 248, 255}));
    EXPECT_EQ(pixelOf(three, 1), Bytes({248, 255, 248, 255}));
    EXPECT_EQ(pixelOf(three, 2), Bytes({248, 255, 248, 255}));
    EXPECT_EQ(pixelOf(three, 3), Bytes({0, 0, 0, 0}));
    // c0 > c1: four colours at the 21/64 thirds.
    Bytes four = decodeS3TC(dxtColourBlock(0xF800, 0x001F, indices), 4, 4, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixelOf(four, 0), Bytes({248, 0, 0, 255}));
    EXPECT_EQ(pixelOf(four, 1), Bytes({0, 0, 248, 255}));
    EXPECT_EQ(pixelOf(four, 2), Bytes({162, 0, 81, 255}));
    EXPECT_EQ(pixelOf(four, 3), Bytes({81, 0, 162, 255}));
    // Three-colour mode's middle colour is the plain average.
    Bytes average = decodeS3TC(dxtColourBlock(0x001F, 0xF800, indices), 4, 4, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixelOf(average, 2), Bytes({124, 0, 124, 255}));
    // Green replicates its top bits; red and blue do not.
    Bytes green = decodeS3TC(dxtColourBlock(0x07E0, 0x0000, std::vector<int>(16, 0)), 4, 4, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixelOf(green, 5), Bytes({0, 255, 0, 255}));
}

TEST(TextureDecodersTest, Dxt3AndDxt5Alpha)
{
    const Bytes colour = dxtColourBlock(0x0000, 0xFFFF, std::vector<int>(16, 0));
    // DXT3: nibble × 17, pixel 0 in the lowest bits; DXT3/5 always use four-colour mode.
    Bytes alpha3(8, 0);
    alpha3[0] = 0x1F; // pixel 0: 15, pixel 1: 1
    Bytes dxt3 = decodeS3TC(concat(alpha3, colour), 4, 4, S3TCDecodeFlag::DXT3);
    EXPECT_EQ(pixelOf(dxt3, 0), Bytes({0, 0, 0, 255}));
    EXPECT_EQ(pixelOf(dxt3, 1), Bytes({0, 0, 0, 17}));
    EXPECT_EQ(pixelOf(dxt3, 2), Bytes({0, 0, 0, 0}));

    struct Case
    {
        uint8_t a0, a1;
        int index;
        uint8_t alpha;
    };
    const std::vector<Case> cases = {
        {255, 0, 7, 36}, {255, 0, 0, 255}, {255, 0, 1, 0},   {255, 0, 2, 218}, {0, 255, 7, 255},
        {0, 255, 6, 0},  {0, 255, 2, 51},  {0, 255, 5, 204}, {9, 9, 4, 9},
    };
    for (const Case& c : cases) {
        Bytes dxt5 = decodeS3TC(concat(dxt5AlphaBlock(c.a0, c.a1, std::vector<int>(16, c.index)), colour), 4, 4,
                                S3TCDecodeFlag::DXT5);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(dxt5[4 * i + 3], c.alpha) << int(c.a0) << " " << int(c.a1) << " " << c.index;
        }
    }
    // Indices differ per pixel, pixel 0 in the lowest bits.
    std::vector<int> mixed(16, 1);
    mixed[0] = 0;
    mixed[15] = 7;
    Bytes dxt5 = decodeS3TC(concat(dxt5AlphaBlock(200, 100, mixed), colour), 4, 4, S3TCDecodeFlag::DXT5);
    EXPECT_EQ(dxt5[3], 200);
    EXPECT_EQ(dxt5[7], 100);
    EXPECT_EQ(dxt5[63], (200 + 6 * 100) / 7);
}

TEST(TextureDecodersTest, OnlyWholeBlocksAreWalked)
{
    const Bytes red = dxtColourBlock(0xF800, 0xF800, std::vector<int>(16, 0));
    // 2 × 2: nothing written.
    Bytes small = decodeS3TC(red, 2, 2, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(small, Bytes(16, 0xCD));
    // 6 × 5: one block, the rest untouched; blocks go row of blocks after row of blocks.
    Bytes partial = decodeS3TC(red, 6, 5, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixelOf(partial, 3 * 6 + 3), Bytes({248, 0, 0, 255}));
    EXPECT_EQ(pixelOf(partial, 4), Bytes(4, 0xCD));
    EXPECT_EQ(pixelOf(partial, 4 * 6), Bytes(4, 0xCD));
    const Bytes blue = dxtColourBlock(0x001F, 0x001F, std::vector<int>(16, 0));
    Bytes two = decodeS3TC(concat(red, blue), 8, 4, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixelOf(two, 3), Bytes({248, 0, 0, 255}));
    EXPECT_EQ(pixelOf(two, 4), Bytes({0, 0, 248, 255}));
    EXPECT_EQ(pixelOf(two, 3 * 8 + 7), Bytes({0, 0, 248, 255}));
}

TEST(TextureDecodersTest, AtcColourModesAndAlphaVariants)
{
    auto decode = [](const Bytes& blocks, ATITCDecodeFlag flag) {
        Bytes out(64, 0xCD);
        atitc_decode(blocks.data(), out.data(), 4, 4, flag);
        return out;
    };
    std::vector<int> indices = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // c0 = 0x001F: byte 0 = 248, byte 1 = ((0x1F >> 4) & 63) · 4 = 4; c1 = 0xF800: byte 2 = 248.
    Bytes plain = decode(dxtColourBlock(0x001F, 0xF800, indices), ATITCDecodeFlag::ATC_RGB);
    EXPECT_EQ(pixelOf(plain, 0), Bytes({248, 4, 0, 255}));
    EXPECT_EQ(pixelOf(plain, 3), Bytes({0, 0, 248, 255}));
    EXPECT_EQ(pixelOf(plain, 1), Bytes({(2 * 248 * 21) >> 6, (2 * 4 * 21) >> 6, (248 * 21) >> 6, 255}));
    EXPECT_EQ(pixelOf(plain, 2), Bytes({(248 * 21) >> 6, (4 * 21) >> 6, (2 * 248 * 21) >> 6, 255}));

    // Bit 15 of c0: colour 0 black and transparent, 2 and 3 the end points, 1 the difference.
    Bytes alt = decode(dxtColourBlock(0x8000 | 0x001F, 0x0000, indices), ATITCDecodeFlag::ATC_RGB);
    EXPECT_EQ(pixelOf(alt, 0), Bytes({0, 0, 0, 0}));
    // c0 expands to (248, ((0x801F >> 4) & 63) · 4 | ((0x801F >> 8) & 3), (0x801F >> 10) & 31 · 8).
    const unsigned g0 = (((0x801F >> 4) & 63) * 4) | ((0x801F >> 8) & 3);
    const unsigned b0 = ((0x801F >> 10) & 31) * 8;
    EXPECT_EQ(pixelOf(alt, 2), Bytes({248, static_cast<unsigned char>(g0), static_cast<unsigned char>(b0), 255}));
    EXPECT_EQ(pixelOf(alt, 3), Bytes({0, 0, 0, 255}));
    EXPECT_EQ(pixelOf(alt, 1), Bytes({248 & 0xFE, static_cast<unsigned char>(g0), static_cast<unsigned char>(b0), 255}));

    // The alpha variants read their alpha as DXT3 and DXT5 do.
    Bytes explicitAlpha(8, 0);
    explicitAlpha[0] = 0x0A;
    Bytes ex = decode(concat(explicitAlpha, dxtColourBlock(0x001F, 0xF800, indices)),
                      ATITCDecodeFlag::ATC_EXPLICIT_ALPHA);
    EXPECT_EQ(pixelOf(ex, 0), Bytes({248, 4, 0, 170}));
    Bytes in = decode(concat(dxt5AlphaBlock(255, 0, std::vector<int>(16, 7)), dxtColourBlock(0x001F, 0xF800, indices)),
                      ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA);
    EXPECT_EQ(pixelOf(in, 3), Bytes({0, 0, 248, 36}));
}

TEST(TextureDecodersTest, PkmHeadersAndEtc1Images)
{
    struct Case
    {
        const char* name;
        Bytes header;
        bool valid;
    };
    Bytes badMagic = makePKMHeader(0, 8, 8, 5, 5);
    badMagic[5] = '1';
    const std::vector<Case> cases = {
        {"encoded 8 for 5", makePKMHeader(0, 8, 8, 5, 5), true},
        {"encoded 8 for 4", makePKMHeader(0, 8, 8, 4, 8), false},
        {"encoded 8 for 8", makePKMHeader(0, 8, 8, 8, 8), true},
        {"encoded below the size", makePKMHeader(0, 4, 8, 5, 8), false},
        {"height difference 4", makePKMHeader(0, 8, 12, 8, 8), false},
        {"format 1", makePKMHeader(1, 8, 8, 8, 8), false},
        {"magic", badMagic, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(etc1_pkm_is_valid(c.header.data()), c.valid) << c.name;
    }
    const Bytes header = makePKMHeader(0, 8, 8, 6, 5);
    EXPECT_EQ(etc1_pkm_get_width(header.data()), 6u);
    EXPECT_EQ(etc1_pkm_get_height(header.data()), 5u);

    // Individual mode, table 0, all indices 0: base colours 4-bit × 17 plus 2.
    const Bytes block = {0x12, 0x34, 0x56, 0x00, 0x00, 0x00, 0x00, 0x00};
    Bytes blocks;
    for (int i = 0; i < 4; ++i) {
        blocks = concat(blocks, block);
    }
    // 6 × 5 at 2 bytes a pixel and a stride of 12: the blocks cover 8 × 8.
    Bytes out(12 * 5 + 4, 0xEE);
    ASSERT_EQ(etc1_decode_image(blocks.data(), out.data(), 6, 5, 2, 12), 0);
    const unsigned r = 0x1 * 17 + 2;
    const unsigned g = 0x3 * 17 + 2;
    const unsigned b = 0x5 * 17 + 2;
    // Without flip the left two columns of a block are its first sub-block.
    auto rgb565 = [](unsigned red, unsigned green, unsigned blue) {
        return static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
    };
    const uint16_t words[2] = {rgb565(r, g, b), rgb565(2 * 17 + 2, 4 * 17 + 2, 6 * 17 + 2)};
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            const uint16_t word = words[(x % 4) >= 2];
            EXPECT_EQ(out[y * 12 + 2 * x], word & 0xFF);
            EXPECT_EQ(out[y * 12 + 2 * x + 1], word >> 8);
        }
    }
    EXPECT_EQ(out[12 * 5], 0xEE);
    Bytes rgb(3 * 4 * 4);
    ASSERT_EQ(etc1_decode_image(block.data(), rgb.data(), 4, 4, 3, 12), 0);
    // Pixels of the second sub-block take the second base colour (0x2, 0x4, 0x6).
    EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 3), Bytes({static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                                          static_cast<unsigned char>(b)}));
    EXPECT_EQ(Bytes(rgb.begin() + 9, rgb.begin() + 12), Bytes({2 * 17 + 2, 4 * 17 + 2, 6 * 17 + 2}));
    EXPECT_EQ(etc1_decode_image(block.data(), rgb.data(), 4, 4, 4, 16), -1);

    // Differential mode: base 31 plus delta +1 wraps to 0 for the second sub-block.
    const Bytes wrapping = {0xF9, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(etc1_decode_image(wrapping.data(), rgb.data(), 4, 4, 3, 12), 0);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[9], 2);
    EXPECT_EQ(etc1_decode_image(block.data(), rgb.data(), 4, 4, 1, 4), -1);
}

// The GPU samples ETC1 by the published definition: the software decoder must agree exactly.
class Etc1AgainstGpuTest : public RendererGLTest
{
};

TEST_F(Etc1AgainstGpuTest, SoftwareDecodingMatchesTheGpu)
{
    if (!Configuration::getInstance()->checkForGLExtension("GL_OES_compressed_ETC1_RGB8_texture")) {
        GTEST_SKIP() << "no ETC1 on this GPU";
    }
    // Blocks in both modes, both flips, every table, clamping at both ends.
    const int kSide = 16;
    Bytes blocks;
    uint32_t seed = 12345;
    for (int i = 0; i < (kSide / 4) * (kSide / 4); ++i) {
        for (int k = 0; k < 8; ++k) {
            seed = seed * 1103515245u + 12345u;
            blocks.push_back(static_cast<unsigned char>(seed >> 16));
        }
    }
    // Differential blocks whose base and delta leave 0..31 are not valid ETC1 (this decoder
    // wraps them, later formats give them other meanings): keep the comparison to valid ones.
    for (size_t at = 0; at < blocks.size(); at += 8) {
        if (blocks[at + 3] & 2) {
            for (int c = 0; c < 3; ++c) {
                const int base = blocks[at + c] >> 3;
                int delta = blocks[at + c] & 7;
                delta = delta >= 4 ? delta - 8 : delta;
                if (base + delta < 0 || base + delta > 31) {
                    blocks[at + c] = static_cast<unsigned char>(base << 3);
                }
            }
        }
    }
    blocks[0] = 0xFF;
    blocks[1] = 0xFF;
    blocks[2] = 0xFF;
    blocks[3] = 0xE2;
    blocks[8] = 0x00;
    blocks[9] = 0x00;
    blocks[10] = 0x00;
    blocks[11] = 0xE1;
    Bytes software(kSide * kSide * 3);
    ASSERT_EQ(etc1_decode_image(blocks.data(), software.data(), kSide, kSide, 3, kSide * 3), 0);

    // Draw the compressed texture to the view, texel for pixel, and read it back.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    GL::bindTexture2D(texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, kSide, kSide, 0, static_cast<GLsizei>(blocks.size()),
                           blocks.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE);
    ASSERT_NE(program, nullptr);
    program->use();
    Mat4 projection;
    Mat4::createOrthographicOffCenter(0, kViewWidth, 0, kViewHeight, -1, 1, &projection);
    program->setUniformsForBuiltins(projection);
    GL::blendFunc(GL_ONE, GL_ZERO);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_TEX_COORD);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Texture row 0 at the top of the drawn square.
    const float s = kSide;
    const float top = kViewHeight;
    const GLfloat vertices[] = {0, top - s, s, top - s, 0, top, s, top};
    const GLfloat coordinates[] = {0, 1, 1, 1, 0, 0, 1, 0};
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
    const std::vector<uint8_t> view = s_view->readPixels();
    int mismatches = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const Pixel got = pixelAt(view, s_view->getWidth(), x, y);
            const unsigned char* want = software.data() + (y * kSide + x) * 3;
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
                ++mismatches;
                ADD_FAILURE() << "(" << x << ", " << y << ") gpu " << int(got[0]) << "," << int(got[1]) << ","
                              << int(got[2]) << " software " << int(want[0]) << "," << int(want[1]) << ","
                              << int(want[2]);
                if (mismatches > 5) {
                    break;
                }
            }
        }
    }
    GL::enableVertexAttribs(0);
    GL::deleteTexture(texture);
}

TEST(TgaLoaderTest, StatusesOfTheHeaderAndTheTypes)
{
    const Bytes fullHeader = makeTGAHeader(2, 1, 1, 24, 0);
    Bytes idPastEnd = concat(fullHeader, {1, 2, 3});
    idPastEnd[0] = 200;
    struct Case
    {
        const char* name;
        Bytes bytes;
        int status;
    };
    const std::vector<Case> cases = {
        {"two bytes", {0, 0}, TGA_ERROR_MEMORY},
        {"sixteen bytes", Bytes(16, 0), TGA_ERROR_MEMORY},
        {"seventeen bytes", Bytes(fullHeader.begin(), fullHeader.begin() + 17), TGA_ERROR_MEMORY},
        {"colour-mapped", concat(makeTGAHeader(1, 1, 1, 8, 0), {0}), TGA_ERROR_INDEXED_COLOR},
        {"type 9", concat(makeTGAHeader(9, 1, 1, 8, 0), {0}), TGA_ERROR_COMPRESSED_FILE},
        {"pixels short", concat(makeTGAHeader(2, 2, 2, 24, 0), Bytes(11, 0)), TGA_ERROR_READING_FILE},
        {"zero width", makeTGAHeader(2, 0, 2, 24, 0), TGA_ERROR_MEMORY},
        {"negative height", makeTGAHeader(2, 2, 0xFFFF, 24, 0), TGA_ERROR_MEMORY},
        {"under 8 bits", concat(makeTGAHeader(3, 2, 2, 4, 0), Bytes(4, 0)), TGA_ERROR_MEMORY},
        {"huge rle, tiny file", concat(makeTGAHeader(10, 16000, 16000, 32, 0), {0x81, 1, 2, 3, 4}),
         TGA_ERROR_READING_FILE},
        {"huge plain, tiny file", concat(makeTGAHeader(2, 16000, 16000, 32, 0), Bytes(8, 0)), TGA_ERROR_READING_FILE},
        {"image id past the end", idPastEnd, TGA_ERROR_READING_FILE},
        {"ok", concat(makeTGAHeader(3, 1, 1, 8, 0), {5}), TGA_OK},
    };
    for (const Case& c : cases) {
        sImageTGA* tga = tgaLoadBuffer(c.bytes.data(), static_cast<long>(c.bytes.size()));
        ASSERT_NE(tga, nullptr) << c.name;
        EXPECT_EQ(tga->status, c.status) << c.name;
        if (c.status != TGA_OK) {
            EXPECT_EQ(tga->imageData, nullptr) << c.name;
        }
        tgaDestroy(tga);
    }
    EXPECT_EQ(tgaLoadBuffer(nullptr, 10), nullptr);
    tgaDestroy(nullptr);
}

TEST(TgaLoaderTest, PixelsFlipsRunsAndSkippedFields)
{
    // 2 × 2, 24-bit, top row first: swapped to RGB and rows reversed.
    Bytes flipped = concat(makeTGAHeader(2, 2, 2, 24, 0x20), {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10});
    sImageTGA* tga = tgaLoadBuffer(flipped.data(), static_cast<long>(flipped.size()));
    ASSERT_EQ(tga->status, TGA_OK);
    EXPECT_EQ(tga->flipped, 0);
    EXPECT_EQ(tga->type, 2);
    EXPECT_EQ(tga->pixelDepth, 24);
    EXPECT_EQ(Bytes(tga->imageData, tga->imageData + 12), Bytes({7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
    tgaDestroy(tga);

    // Run-length data stopping after the first packet: success, the rest left as zero.
    Bytes rle = concat(makeTGAHeader(10, 4, 1, 24, 0), {0x81, 3, 2, 1});
    tga = tgaLoadBuffer(rle.data(), static_cast<long>(rle.size()));
    ASSERT_EQ(tga->status, TGA_OK);
    EXPECT_EQ(Bytes(tga->imageData, tga->imageData + 12), Bytes({1, 2, 3, 1, 2, 3, 0, 0, 0, 0, 0, 0}));
    tgaDestroy(tga);

    // Raw packet of three greys then a repeat of one, 8-bit (no swap).
    Bytes grey = concat(makeTGAHeader(10, 5, 1, 8, 0), {0x02, 10, 20, 30, 0x81, 40});
    tga = tgaLoadBuffer(grey.data(), static_cast<long>(grey.size()));
    ASSERT_EQ(tga->status, TGA_OK);
    EXPECT_EQ(Bytes(tga->imageData, tga->imageData + 5), Bytes({10, 20, 30, 40, 40}));
    tgaDestroy(tga);

    // Pixels deeper than 32 bits (the depth is a whole byte) are held whole in a run.
    Bytes deep = concat(makeTGAHeader(10, 2, 1, 40, 0), {0x81, 1, 2, 3, 4, 5});
    tga = tgaLoadBuffer(deep.data(), static_cast<long>(deep.size()));
    ASSERT_EQ(tga->status, TGA_OK);
    EXPECT_EQ(Bytes(tga->imageData, tga->imageData + 10), Bytes({3, 2, 1, 4, 5, 3, 2, 1, 4, 5}));
    tgaDestroy(tga);

    // An image-ID field and a colour map come before the pixels.
    Bytes skipped = makeTGAHeader(3, 2, 1, 8, 0, 3);
    skipped[1] = 1;
    skipped[5] = 2; // two entries
    skipped[7] = 24; // of three bytes
    skipped = concat(skipped, {0xAA, 0xAA, 0xAA, 0xBB, 0xBB, 0xBB, 50, 60});
    tga = tgaLoadBuffer(skipped.data(), static_cast<long>(skipped.size()));
    ASSERT_EQ(tga->status, TGA_OK);
    EXPECT_EQ(Bytes(tga->imageData, tga->imageData + 2), Bytes({50, 60}));
    tgaDestroy(tga);

    // The loader reads a file whole; a missing one gives null.
    const std::string path = testWorkDir() + "/loader.tga";
    ASSERT_TRUE(writeFileBytes(path, concat(makeTGAHeader(3, 1, 1, 8, 0), {99})));
    tga = tgaLoad(path.c_str());
    ASSERT_NE(tga, nullptr);
    EXPECT_EQ(tga->status, TGA_OK);
    EXPECT_EQ(tga->imageData[0], 99);
    tgaDestroy(tga);
    EXPECT_EQ(tgaLoad((testWorkDir() + "/no-such.tga").c_str()), nullptr);
}

} // namespace
} // namespace lyra::test
