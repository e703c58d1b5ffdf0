/*
 * Copies the bound framebuffer into memory and stores such pixels as a PNG. saveFramebuffer chains
 * the two halves: readPixels returns a tightly packed RGBA buffer already flipped to top down, and
 * writePNG encodes it in memory before it touches the file. An empty buffer is the only failure
 * signal between them. No state is kept between calls, but a GL context must be current for the
 * read.
 */
#include "platform/linux/FrameCapture.h"

#include "base/Log.h"
#include "base/RegularFile.h"
#include "platform/FileReplace.h"

#include <GLES2/gl2.h>
#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace lyra {

std::vector<uint8_t> FrameCapture::readPixels(int width, int height)
{
    if (width <= 0 || height <= 0) {
        return {};
    }
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> pixels(rowBytes * static_cast<size_t>(height));

    // Drops errors left by earlier GL calls, so that the check after the read judges only the
    // calls made here.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint oldAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &oldAlignment);
    // Rows must lie without padding to fit the buffer: under an alignment of 8, a row 3 pixels
    // wide would take 16 bytes instead of 12. The caller's setting is put back after the read.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, oldAlignment);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        log("reading the frame back failed: GL error 0x%04X", static_cast<unsigned>(error));
        return {};
    }

    // Turned top down in place: each row swaps with its mirror row.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        auto topRow = pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(top) * rowBytes);
        auto bottomRow = pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(bottom) * rowBytes);
        std::swap_ranges(topRow, topRow + static_cast<std::ptrdiff_t>(rowBytes), bottomRow);
    }
    return pixels;
}

bool FrameCapture::writePNG(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba)
{
    // libpng gets only a pointer and trusts the dimensions, so a shorter buffer would be read past
    // its end.
    if (path.empty() || width <= 0 || height <= 0 ||
        rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        return false;
    }

    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;

    // Encoded in memory, then the file replaced whole through a temporary a
    // later write of the same picture removes when its writer was killed.
    png_alloc_size_t size = 0;
    // With a null buffer libpng only works out the size needed. The stride of 0 means rows packed
    // without gaps.
    if (png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr) == 0 || size == 0) {
        log("cannot write %s: %s", path.c_str(), image.message);
        png_image_free(&image);
        return false;
    }
    std::string bytes(size, '\0');
    if (png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr) == 0) {
        log("cannot write %s: %s", path.c_str(), image.message);
        png_image_free(&image);
        return false;
    }
    // The second call sets size to the bytes really written, so anything beyond them is cut off.
    bytes.resize(size);
    std::string why;
    if (!replaceFile(path, bytes, FileLock::kKeepMode, &why)) {
        log("cannot write %s: %s", path.c_str(), why.c_str());
        return false;
    }
    return true;
}

bool FrameCapture::saveFramebuffer(const std::string& path, int width, int height)
{
    const std::vector<uint8_t> pixels = readPixels(width, height);
    return !pixels.empty() && writePNG(path, width, height, pixels);
}

} // namespace lyra
