/*
 * Turns compressed 4 × 4 texture blocks into plain pixels on the CPU. The S3TC and ATC entry
 * points share one block walker: each passes it an alpha layout and a function that builds a
 * block's four-colour palette, and the walker looks up every pixel of the block by its 2-bit index
 * and writes it out. ETC1 has its own path, which decodes a block into a small RGB scratch array
 * and then copies the part that lies inside the picture. The PKM helpers only read the header, so
 * the caller has to step past it before passing the blocks on. Nothing is allocated and no state
 * is kept between calls.
 */
#include "renderer/TextureDecoders.h"

#include "base/Configuration.h"

#include <cstring>

namespace {

// Built from single bytes, so the block pointer needs no alignment and the result does not depend
// on the host's byte order.
inline uint16_t readLE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint64_t readLE64(const uint8_t* p)
{
    uint64_t value = 0;
    // Runs from the last byte down so that p[0] ends up in the lowest eight bits; the alpha code
    // relies on pixel 0 sitting at bit 0.
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

// Byte 0 lands in the lowest bits, the order in which decodeBlocks writes a pixel to memory. Each
// argument is cut to eight bits, so an oversized value cannot spill into its neighbour.
inline uint32_t packBytes(unsigned b0, unsigned b1, unsigned b2, unsigned b3)
{
    return (b0 & 0xFF) | ((b1 & 0xFF) << 8) | ((b2 & 0xFF) << 16) | ((b3 & 0xFF) << 24);
}

inline unsigned byteOf(uint32_t word, int i)
{
    return (word >> (8 * i)) & 0xFF;
}

// Two thirds of the way between two colours, per byte (21/64 stands for one third).
inline uint32_t blendThirds(uint32_t near, uint32_t far, uint32_t alpha)
{
    // 21/64 is slightly less than a third, so the result cannot exceed a byte: 255 and 255 give
    // 765 * 21 >> 6 = 251. Near 248 and far 0 give 162. The alpha byte is not blended but set from
    // the argument.
    unsigned out[3];
    for (int i = 0; i < 3; ++i) {
        out[i] = ((2 * byteOf(near, i) + byteOf(far, i)) * 21) >> 6;
    }
    return packBytes(out[0], out[1], out[2], 0) | alpha;
}

// The 16 pixels' alpha of an explicit (4 bits per pixel) alpha block.
void explicitAlpha(const uint8_t* block, uint8_t alpha[16])
{
    const uint64_t bits = readLE64(block);
    for (int i = 0; i < 16; ++i) {
        // Multiplying by 17 repeats the four bits in both halves of the byte, so 0 stays 0 and 15
        // becomes 255.
        alpha[i] = static_cast<uint8_t>(((bits >> (4 * i)) & 0xF) * 17);
    }
}

// The 16 pixels' alpha of an interpolated (two end points, 3-bit indices) alpha block.
void interpolatedAlpha(const uint8_t* block, uint8_t alpha[16])
{
    const unsigned a0 = block[0];
    const unsigned a1 = block[1];
    unsigned values[8];
    values[0] = a0;
    values[1] = a1;
    if (a0 >= a1) {
        // Six even steps from a0 towards a1, with the weights summing to 7. End points 210 and 70
        // give 190, 170, 150, 130, 110 and 90 in entries 2 to 7.
        for (unsigned i = 1; i <= 6; ++i) {
            values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
        }
    } else {
        // With a smaller first end point there are only four steps, and the last two entries are
        // fixed at 0 and 255. End points 50 and 100 give 60, 70, 80 and 90 in entries 2 to 5.
        for (unsigned i = 1; i <= 4; ++i) {
            values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        }
        values[6] = 0;
        values[7] = 255;
    }
    uint64_t indices = 0;
    // The six bytes after the end points form one 48-bit little-endian number, three bits per
    // pixel with pixel 0 lowest. An index may straddle two bytes, so they are joined before any is
    // taken out.
    for (int i = 7; i >= 2; --i) {
        indices = (indices << 8) | block[i];
    }
    for (int i = 0; i < 16; ++i) {
        alpha[i] = static_cast<uint8_t>(values[(indices >> (3 * i)) & 7]);
    }
}

// Says what precedes the colour part of a block: nothing for Opaque, eight bytes of alpha for the
// other two. It therefore also decides the block size.
enum class AlphaKind
{
    Opaque,
    Explicit,
    Interpolated,
};

// Builds the palette from two 5-6-5 end points. Outside DXT1 the alpha byte is left at zero,
// because decodeBlocks fills it from the alpha block.
void s3tcColours(const uint8_t* part, bool dxt1, uint32_t colours[4])
{
    const uint16_t c0 = readLE16(part);
    const uint16_t c1 = readLE16(part + 2);
    const uint32_t alpha = dxt1 ? 0xFF000000u : 0u;
    auto expand = [alpha](uint16_t w) {
        const unsigned g = (w >> 5) & 63;
        return packBytes(((w >> 11) & 31) * 8, (g * 4) | (g >> 4), (w & 31) * 8, 0) | alpha;
    };
    colours[0] = expand(c0);
    colours[1] = expand(c1);
    // The order of the end points is itself a flag in DXT1. A larger first word, such as 0xF800
    // before 0x001F, means two blended colours; otherwise entry 2 is the average and entry 3 is
    // transparent black. DXT3 and DXT5 ignore the order and use the blends.
    if (c0 > c1 || !dxt1) {
        colours[2] = blendThirds(colours[0], colours[1], alpha);
        colours[3] = blendThirds(colours[1], colours[0], alpha);
    } else {
        colours[2] = packBytes((byteOf(colours[0], 0) + byteOf(colours[1], 0)) >> 1,
                               (byteOf(colours[0], 1) + byteOf(colours[1], 1)) >> 1,
                               (byteOf(colours[0], 2) + byteOf(colours[1], 2)) >> 1, 0) |
                     alpha;
        colours[3] = 0;
    }
}

// Differs from S3TC in that the top bit of the first word, not the order of the end points,
// selects the palette. The two words are also laid out differently: above the lowest channel, the
// fields of the first word sit one bit lower, since its bit 15 is taken.
void atcColours(const uint8_t* part, bool opaque, uint32_t colours[4])
{
    const uint16_t c0 = readLE16(part);
    const uint16_t c1 = readLE16(part + 2);
    const uint32_t alpha = opaque ? 0xFF000000u : 0u;
    const uint32_t e0 =
        packBytes((c0 & 31) * 8, (((c0 >> 4) & 63) * 4) | ((c0 >> 8) & 3), ((c0 >> 10) & 31) * 8, 0) | alpha;
    const uint32_t e1 =
        packBytes((c1 & 31) * 8, (((c1 >> 5) & 63) * 4) | ((c1 >> 9) & 3), ((c1 >> 11) & 31) * 8, 0) | alpha;
    if (c0 & 0x8000) {
        const uint32_t p0 = e0 & 0x00FF00FFu;
        const uint32_t p1 = e1 & 0x00FF00FFu;
        const uint32_t g0 = e0 & 0x0000FF00u;
        const uint32_t g1 = e1 & 0x0000FF00u;
        colours[0] = 0;
        colours[1] = ((p0 - (p1 >> 2)) & 0x00FF00FEu) | ((g0 - (g1 >> 2)) & 0x0000FF00u) | alpha;
        colours[2] = e0;
        colours[3] = e1;
    } else {
        // Here the end points are entries 0 and 3 with the blends between them, so the palette
        // runs in order from one to the other. S3TC keeps its end points in entries 0 and 1, so
        // the two palettes are not interchangeable.
        colours[0] = e0;
        colours[3] = e1;
        colours[1] = blendThirds(e0, e1, alpha);
        colours[2] = blendThirds(e1, e0, alpha);
    }
}

// Walks the whole 4 × 4 blocks of a level; `colours` fills a block's four colours from its
// colour part.
template <typename ColourFn>
void decodeBlocks(const uint8_t* in, uint8_t* out, int width, int height, AlphaKind alphaKind, ColourFn colourFn)
{
    if (!in || !out || width < 4 || height < 4) {
        return;
    }
    const int blockBytes = alphaKind == AlphaKind::Opaque ? 8 : 16;
    // Rounds down: a width of 10 gives two blocks, and columns 8 and 9 are not written. The input
    // is then expected to hold two blocks per row as well, since `in` moves on only for blocks
    // walked here.
    const int blocksWide = width / 4;
    const int blocksHigh = height / 4;
    for (int by = 0; by < blocksHigh; ++by) {
        for (int bx = 0; bx < blocksWide; ++bx) {
            uint8_t alpha[16] = {};
            const uint8_t* part = in;
            if (alphaKind == AlphaKind::Explicit) {
                explicitAlpha(in, alpha);
                part += 8;
            } else if (alphaKind == AlphaKind::Interpolated) {
                interpolatedAlpha(in, alpha);
                part += 8;
            }
            uint32_t colours[4];
            colourFn(part, colours);
            // The colour part is two 16-bit end points followed by 32 index bits, two per pixel in
            // row order with pixel 0 lowest.
            uint32_t indices = static_cast<uint32_t>(part[4]) | (static_cast<uint32_t>(part[5]) << 8) |
                               (static_cast<uint32_t>(part[6]) << 16) | (static_cast<uint32_t>(part[7]) << 24);
            for (int i = 0; i < 16; ++i) {
                uint32_t pixel = colours[(indices >> (2 * i)) & 3];
                if (alphaKind != AlphaKind::Opaque) {
                    pixel = (pixel & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha[i]) << 24);
                }
                const int x = i % 4;
                const int y = i / 4;
                // Rows are spaced by the full width, not by the blocks walked, so a width that is
                // not a multiple of 4 still lines up. The casts come before the multiplications to
                // keep large pictures out of int range limits.
                const size_t at = (static_cast<size_t>(4 * by + y) * static_cast<size_t>(width) +
                                   static_cast<size_t>(4 * bx + x)) *
                                  4;
                // Host order is little-endian on every target here: byte 0 is the lowest.
                out[at] = static_cast<uint8_t>(pixel);
                out[at + 1] = static_cast<uint8_t>(pixel >> 8);
                out[at + 2] = static_cast<uint8_t>(pixel >> 16);
                out[at + 3] = static_cast<uint8_t>(pixel >> 24);
            }
            in += blockBytes;
        }
    }
}

// ETC1's intensity modifiers per table code word.
const int kETC1Modifiers[8][4] = {
    {2, 8, -2, -8},       {5, 17, -5, -17},     {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60},   {24, 80, -24, -80},   {33, 106, -33, -106}, {47, 183, -47, -183},
};

// Needed because a base colour plus a modifier can lie anywhere from -183 to 438.
inline uint8_t clampByte(int value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

inline int expand4(int c)
{
    return c * 17;
}

// Copies the top three bits into the low ones so that the full range is reached: 31 becomes 255
// and 16 becomes 132.
inline int expand5(int c)
{
    return (c << 3) | (c >> 2);
}

// The 16 RGB pixels of one ETC1 block, row-major.
void decodeETC1Block(const uint8_t* block, uint8_t rgb[16][3])
{
    // ETC1 stores its words big-endian, unlike the S3TC and ATC blocks above. The high word holds
    // colours, tables and mode bits; the low word holds the pixel indices.
    const uint32_t high = (static_cast<uint32_t>(block[0]) << 24) | (static_cast<uint32_t>(block[1]) << 16) |
                          (static_cast<uint32_t>(block[2]) << 8) | block[3];
    const uint32_t low = (static_cast<uint32_t>(block[4]) << 24) | (static_cast<uint32_t>(block[5]) << 16) |
                         (static_cast<uint32_t>(block[6]) << 8) | block[7];
    const bool differential = (high & 2) != 0;
    const bool flip = (high & 1) != 0;
    int base[2][3];
    if (differential) {
        for (int c = 0; c < 3; ++c) {
            const int shift = 27 - 8 * c;
            const int b5 = static_cast<int>((high >> shift) & 31);
            int delta = static_cast<int>((high >> (shift - 3)) & 7);
            // The delta is a 3-bit two's complement number, so 4 to 7 stand for -4 to -1. It is
            // added to the 5-bit value before expansion; adding it afterwards would give a
            // different colour.
            if (delta >= 4) {
                delta -= 8;
            }
            base[0][c] = expand5(b5);
            base[1][c] = expand5((b5 + delta) & 31);
        }
    } else {
        for (int c = 0; c < 3; ++c) {
            const int shift = 28 - 8 * c;
            base[0][c] = expand4(static_cast<int>((high >> shift) & 15));
            base[1][c] = expand4(static_cast<int>((high >> (shift - 4)) & 15));
        }
    }
    // One modifier table per half of the block. The flip bit splits the block into top and bottom
    // halves; without it the halves are left and right.
    const int table[2] = {static_cast<int>((high >> 5) & 7), static_cast<int>((high >> 2) & 7)};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const int sub = flip ? (y >= 2) : (x >= 2);
            // Indices are stored column by column while the output is row by row. The pixel at x
            // 2, y 1 has k = 9, so its low index bit is bit 9 and its high one bit 25. The high
            // bit selects the negative modifiers, the low bit the larger ones.
            const int k = x * 4 + y;
            const int index = static_cast<int>((((low >> (k + 16)) & 1) << 1) | ((low >> k) & 1));
            const int modifier = kETC1Modifiers[table[sub]][index];
            for (int c = 0; c < 3; ++c) {
                rgb[y * 4 + x][c] = clampByte(base[sub][c] + modifier);
            }
        }
    }
}

inline uint16_t readBE16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

} // namespace

void s3tc_decode(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                 S3TCDecodeFlag decodeFlag)
{
    const bool dxt1 = decodeFlag == S3TCDecodeFlag::DXT1;
    const AlphaKind alpha = dxt1 ? AlphaKind::Opaque
                                 : (decodeFlag == S3TCDecodeFlag::DXT3 ? AlphaKind::Explicit : AlphaKind::Interpolated);
    decodeBlocks(encodeData, decodeData, pixelsWidth, pixelsHeight, alpha,
                 [dxt1](const uint8_t* part, uint32_t colours[4]) { s3tcColours(part, dxt1, colours); });
}

void atitc_decode(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                  ATITCDecodeFlag decodeFlag)
{
    const bool opaque = decodeFlag == ATITCDecodeFlag::ATC_RGB;
    const AlphaKind alpha =
        opaque ? AlphaKind::Opaque
               : (decodeFlag == ATITCDecodeFlag::ATC_EXPLICIT_ALPHA ? AlphaKind::Explicit : AlphaKind::Interpolated);
    decodeBlocks(encodeData, decodeData, pixelsWidth, pixelsHeight, alpha,
                 [opaque](const uint8_t* part, uint32_t colours[4]) { atcColours(part, opaque, colours); });
}

// Reads up to byte 15 once the magic matches, so the caller must have the whole header in memory.
// An encoded size may exceed the picture's only by block padding: 12 for a width of 10 passes, 16
// does not.
bool etc1_pkm_is_valid(const uint8_t* pHeader)
{
    if (!pHeader || std::memcmp(pHeader, "PKM 10", 6) != 0) {
        return false;
    }
    const uint16_t format = readBE16(pHeader + 6);
    const uint16_t encodedWidth = readBE16(pHeader + 8);
    const uint16_t encodedHeight = readBE16(pHeader + 10);
    const uint16_t width = readBE16(pHeader + 12);
    const uint16_t height = readBE16(pHeader + 14);
    return format == 0 && encodedWidth >= width && encodedWidth - width < 4 && encodedHeight >= height &&
           encodedHeight - height < 4;
}

// Checks neither the pointer nor the magic, so call etc1_pkm_is_valid first; the same holds for
// the height.
uint32_t etc1_pkm_get_width(const uint8_t* pHeader)
{
    return readBE16(pHeader + 12);
}

uint32_t etc1_pkm_get_height(const uint8_t* pHeader)
{
    return readBE16(pHeader + 14);
}

int etc1_decode_image(const uint8_t* pIn, uint8_t* pOut, uint32_t width, uint32_t height, uint32_t pixelSize,
                      uint32_t stride)
{
    if (pixelSize != 2 && pixelSize != 3) {
        return -1;
    }
    // Rounds up, unlike the S3TC and ATC walk: a width of 10 takes three blocks, and the last one
    // supplies two columns. The input must hold all eight bytes of such partial blocks too.
    const uint32_t blocksWide = (width + 3) / 4;
    const uint32_t blocksHigh = (height + 3) / 4;
    uint8_t rgb[16][3];
    for (uint32_t by = 0; by < blocksHigh; ++by) {
        for (uint32_t bx = 0; bx < blocksWide; ++bx) {
            decodeETC1Block(pIn, rgb);
            pIn += 8;
            for (uint32_t y = 0; y < 4; ++y) {
                const uint32_t py = by * 4 + y;
                if (py >= height) {
                    break;
                }
                uint8_t* row = pOut + static_cast<size_t>(py) * stride;
                for (uint32_t x = 0; x < 4; ++x) {
                    const uint32_t px = bx * 4 + x;
                    if (px >= width) {
                        break;
                    }
                    const uint8_t* p = rgb[y * 4 + x];
                    if (pixelSize == 3) {
                        uint8_t* q = row + static_cast<size_t>(px) * 3;
                        q[0] = p[0];
                        q[1] = p[1];
                        q[2] = p[2];
                    } else {
                        // Drops the low bits to fit 5-6-5 and stores the low byte first whatever
                        // the host's order. Pure red gives 0xF800, written as 0x00 then 0xF8.
                        const uint16_t word =
                            static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
                        uint8_t* q = row + static_cast<size_t>(px) * 2;
                        q[0] = static_cast<uint8_t>(word);
                        q[1] = static_cast<uint8_t>(word >> 8);
                    }
                }
            }
        }
    }
    return 0;
}

namespace lyra {

int maxDecodedImageSide()
{
    // Before the GPU was queried nothing can be uploaded anyway; the bound only keeps a
    // crafted header from asking for gigabytes.
    constexpr int kFallbackSide = 16384;
    const int side = Configuration::getInstance()->getMaxTextureSize();
    // Zero or a negative size counts as not queried yet; a positive one is returned unchanged,
    // even when it is above the fallback.
    return side > 0 ? side : kFallbackSide;
}

} // namespace lyra
