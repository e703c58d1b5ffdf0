// Software decoders for picture formats the GPU may not sample: S3TC (DXT1/3/5) and ATC
// blocks into 32-bit RGBA words, ETC1 blocks (with the PKM file header) into RGB888 or
// RGB565 rows. Pure computations on caller-owned buffers; any thread.
//
// The block decoders trust their caller: the input holds every block walked and the output
// width × height words (ETC1: stride × height bytes). Only whole 4 × 4 blocks are decoded
// by the S3TC and ATC walks; the rest of the output keeps its contents.
#pragma once

#include <cstdint>

enum class S3TCDecodeFlag
{
    DXT1 = 1,
    DXT3 = 3,
    DXT5 = 5,
};

enum class ATITCDecodeFlag
{
    ATC_RGB = 1,
    ATC_EXPLICIT_ALPHA = 3,
    ATC_INTERPOLATED_ALPHA = 5,
};

// Bytes of a PKM header; the ETC1 blocks follow it.
constexpr int ETC_PKM_HEADER_SIZE = 16;

void s3tc_decode(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                 S3TCDecodeFlag decodeFlag);
void atitc_decode(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                  ATITCDecodeFlag decodeFlag);

// Magic "PKM 10", format 0, and encoded sizes at most 3 above the picture's.
bool etc1_pkm_is_valid(const uint8_t* pHeader);
// The picture's own width and height (not the encoded ones).
uint32_t etc1_pkm_get_width(const uint8_t* pHeader);
uint32_t etc1_pkm_get_height(const uint8_t* pHeader);
// -1 unless pixelSize is 2 (RGB565 words, low byte first) or 3 (R, G, B); else 0. Row y
// starts at pOut + y * stride; pixels past width × height are not written.
int etc1_decode_image(const uint8_t* pIn, uint8_t* pOut, uint32_t width, uint32_t height, uint32_t pixelSize,
                      uint32_t stride);

namespace lyra {

// The largest width or height a decoder allocates pixels for: the GPU's maximum texture
// size once it was queried, else 16384. Read-only; any thread.
int maxDecodedImageSide();

} // namespace lyra
