// Picture decoding from untrusted bytes: format detection, the LYZ and gzip wrappers, the
// library formats (PNG, JPEG, TIFF, WebP), QZPIC, TGA and the compressed containers. Each
// input is decoded twice: once as on a GPU that takes every compressed format (the levels
// stay as they are) and once as on one that takes none (software decoding).
//
// What must hold: a decoded image's buffer is readable to its end (every byte of it is read
// here, so a short buffer shows up under the sanitizers) and holds the whole picture, its
// mipmap table stays within 16 entries and points inside the buffer, and a failure leaves no
// pixels.
#include "FuzzSupport.h"

#include "base/Configuration.h"
#include "platform/Image.h"

#include <cstdint>

using lyra::Configuration;
using lyra::Image;

namespace {

void setGPU(bool takesEverything)
{
    Configuration* configuration = Configuration::getInstance();
    for (auto capability : {Configuration::Capability::PVRTC, Configuration::Capability::ETC,
                            Configuration::Capability::S3TC, Configuration::Capability::ATITC,
                            Configuration::Capability::BGRA8888}) {
        configuration->setCapabilityOverride(capability, takesEverything);
    }
    configuration->setCapabilityOverride(Configuration::Capability::NPOT, true);
}

void check(const uint8_t* data, size_t size)
{
    auto* image = new Image();
    const bool ok = image->initWithImageData(data, static_cast<ssize_t>(size));
    if (!ok) {
        FUZZ_CHECK(image->getData() == nullptr);
        image->release();
        return;
    }
    const unsigned char* pixels = image->getData();
    const ssize_t length = image->getDataLen();
    FUZZ_CHECK(pixels != nullptr && length > 0);
    FUZZ_CHECK(image->getWidth() > 0 && image->getHeight() > 0);
    unsigned sum = 0;
    for (ssize_t i = 0; i < length; ++i) {
        sum += pixels[i];
    }
    volatile unsigned sink = sum;
    (void)sink;
    const int levels = image->getNumberOfMipmaps();
    FUZZ_CHECK(levels >= 0 && levels <= lyra::LY_MIPMAP_MAX);
    // An uncompressed level is uploaded as width × height pixels whatever its length says, so
    // it must hold them all (compressed ones are uploaded with their length).
    const int levelBpp = image->isCompressed() ? 0 : image->getBitPerPixel();
    int64_t levelWidth = image->getWidth();
    int64_t levelHeight = image->getHeight();
    for (int i = 0; i < levels; ++i) {
        const lyra::_MipmapInfo& level = image->getMipmaps()[i];
        FUZZ_CHECK(level.len >= 0);
        FUZZ_CHECK(level.address >= pixels && level.address + level.len <= pixels + length);
        FUZZ_CHECK(static_cast<int64_t>(level.len) >= levelWidth * levelHeight * levelBpp / 8);
        levelWidth = levelWidth > 1 ? levelWidth / 2 : 1;
        levelHeight = levelHeight > 1 ? levelHeight / 2 : 1;
    }
    // A PVR file with no levels decodes (to no level); the texture upload refuses its short
    // buffer. Every other image without levels holds its whole picture.
    const int bpp = image->getBitPerPixel();
    if (levels == 0 && bpp > 0 && image->getFileType() != Image::Format::PVR) {
        FUZZ_CHECK(static_cast<int64_t>(length) >=
                   static_cast<int64_t>(image->getWidth()) * image->getHeight() * bpp / 8);
    }
    image->release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setGPU(true);
    check(data, size);
    setGPU(false);
    check(data, size);
    return 0;
}
