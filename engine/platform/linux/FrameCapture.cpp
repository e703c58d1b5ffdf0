#include "platform/linux/FrameCapture.h"

#include "base/Log.h"
#include "base/RegularFile.h"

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

    while (glGetError() != GL_NO_ERROR) {
    }
    GLint oldAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &oldAlignment);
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

    const std::string temp = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
    // The temporary name is foreseeable: a FIFO put there is refused, never waited on.
    FILE* file = regular_file::fopen(temp.c_str(), "wb");
    if (!file) {
        log("cannot write %s", path.c_str());
        return false;
    }
    const bool written = png_image_write_to_stdio(&image, file, 0, rgba.data(), 0, nullptr) != 0;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        log("cannot write %s: %s", path.c_str(), written ? "the file could not be closed" : image.message);
        png_image_free(&image);
        std::remove(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        log("cannot write %s", path.c_str());
        std::remove(temp.c_str());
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
