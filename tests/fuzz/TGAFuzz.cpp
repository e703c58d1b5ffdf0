// The TGA loader from untrusted bytes: every outcome is a record, a successful one holds
// width × height pixels of the stated depth (all of them read here), a failed one holds
// none, and the record always goes back through tgaDestroy.
#include "FuzzSupport.h"

#include "renderer/TGALoader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lyra::sImageTGA* tga = lyra::tgaLoadBuffer(data, static_cast<long>(size));
    FUZZ_CHECK(tga != nullptr);
    FUZZ_CHECK(tga->status >= lyra::TGA_OK && tga->status <= lyra::TGA_ERROR_COMPRESSED_FILE);
    if (tga->status == lyra::TGA_OK) {
        FUZZ_CHECK(tga->imageData != nullptr && tga->width > 0 && tga->height > 0 && tga->flipped == 0);
        const size_t bytes = static_cast<size_t>(tga->width) * static_cast<size_t>(tga->height) *
                             static_cast<size_t>(tga->pixelDepth / 8);
        unsigned sum = 0;
        for (size_t i = 0; i < bytes; ++i) {
            sum += tga->imageData[i];
        }
        volatile unsigned sink = sum;
        (void)sink;
    } else if (tga->status != lyra::TGA_ERROR_MEMORY) {
        FUZZ_CHECK(tga->imageData == nullptr);
    }
    lyra::tgaDestroy(tga);
    return 0;
}
