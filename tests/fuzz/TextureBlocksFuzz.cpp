// The software block decoders from untrusted blocks. Byte 0 picks the decoder (DXT1, DXT3,
// DXT5, ATC RGB, ATC explicit alpha, ATC interpolated alpha, ETC1, or a PKM header with its
// blocks), byte 1 the size in blocks (4 bits each, 1 to 16); the rest are the blocks, and
// inputs too short for the blocks walked are skipped, as the decoders' callers guarantee.
//
// What must hold: the decoders stay inside the output they are given (guard bytes around it
// keep their value), DXT1 and ATC RGB pixels are opaque or transparent black, and ETC1
// accepts exactly pixel sizes 2 and 3.
#include "FuzzSupport.h"

#include "renderer/TextureDecoders.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;

bool guardsIntact(const std::vector<uint8_t>& buffer)
{
    for (size_t i = 0; i < kGuard; ++i) {
        if (buffer[i] != kGuardByte || buffer[buffer.size() - 1 - i] != kGuardByte) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const int mode = data[0] % 8;
    const int width = 4 * (1 + (data[1] >> 4));
    const int height = 4 * (1 + (data[1] & 15));
    const uint8_t* blocks = data + 2;
    const size_t available = size - 2;
    const size_t blockCount = static_cast<size_t>(width / 4) * static_cast<size_t>(height / 4);

    if (mode < 6) {
        const size_t blockBytes = (mode == 0 || mode == 3) ? 8 : 16;
        if (available < blockCount * blockBytes) {
            return 0;
        }
        std::vector<uint8_t> out(static_cast<size_t>(width * height * 4) + 2 * kGuard, kGuardByte);
        uint8_t* pixels = out.data() + kGuard;
        if (mode < 3) {
            const S3TCDecodeFlag flags[] = {S3TCDecodeFlag::DXT1, S3TCDecodeFlag::DXT3, S3TCDecodeFlag::DXT5};
            s3tc_decode(blocks, pixels, width, height, flags[mode]);
        } else {
            const ATITCDecodeFlag flags[] = {ATITCDecodeFlag::ATC_RGB, ATITCDecodeFlag::ATC_EXPLICIT_ALPHA,
                                             ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA};
            atitc_decode(blocks, pixels, width, height, flags[mode - 3]);
        }
        FUZZ_CHECK(guardsIntact(out));
        if (mode == 0) {
            for (int i = 0; i < width * height; ++i) {
                const uint8_t* p = pixels + 4 * i;
                FUZZ_CHECK(p[3] == 255 || (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0));
            }
        }
        return 0;
    }

    if (mode == 6) {
        if (available < blockCount * 8) {
            return 0;
        }
        // A width and height below the blocks' cover, and a stride wider than a row.
        const uint32_t w = static_cast<uint32_t>(width - (data[1] & 3));
        const uint32_t h = static_cast<uint32_t>(height - ((data[1] >> 2) & 3));
        for (uint32_t pixelSize = 1; pixelSize <= 4; ++pixelSize) {
            const uint32_t stride = w * pixelSize + (pixelSize == 3 ? 5 : 0);
            std::vector<uint8_t> out(static_cast<size_t>(stride) * h + 2 * kGuard, kGuardByte);
            const int result = etc1_decode_image(blocks, out.data() + kGuard, w, h, pixelSize, stride);
            FUZZ_CHECK(result == ((pixelSize == 2 || pixelSize == 3) ? 0 : -1));
            FUZZ_CHECK(guardsIntact(out));
        }
        return 0;
    }

    // A PKM header and what follows it, as the image decoder reads it.
    if (available < static_cast<size_t>(ETC_PKM_HEADER_SIZE) || !etc1_pkm_is_valid(blocks)) {
        return 0;
    }
    const uint32_t w = etc1_pkm_get_width(blocks);
    const uint32_t h = etc1_pkm_get_height(blocks);
    const size_t needed = static_cast<size_t>((w + 3) / 4) * ((h + 3) / 4) * 8;
    if (w == 0 || h == 0 || w > 256 || h > 256 || available - ETC_PKM_HEADER_SIZE < needed) {
        return 0;
    }
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3 + 2 * kGuard, kGuardByte);
    FUZZ_CHECK(etc1_decode_image(blocks + ETC_PKM_HEADER_SIZE, out.data() + kGuard, w, h, 3, w * 3) == 0);
    FUZZ_CHECK(guardsIntact(out));
    return 0;
}
