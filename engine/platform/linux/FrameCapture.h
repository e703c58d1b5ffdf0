// Reading a finished frame back from GL and saving it as a PNG file.
//
// The device view uses these to write its frames when asked (headless runs keep their
// screenshots this way) and tests use them to check what was drawn. Pixels are RGBA, 8 bits
// per channel; "rows top down" means the first row in memory is the top of the picture, as
// image files store it, while GL returns the bottom row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lyra {

class FrameCapture
{
public:
    // Reads width × height pixels at (0, 0) of the bound framebuffer, rows top down. Empty when
    // the size is not positive or GL reports an error.
    static std::vector<uint8_t> readPixels(int width, int height);

    // Writes RGBA pixels (rows top down, width × 4 bytes each) to a PNG file. The file appears
    // complete or not at all: it is written under a temporary name and renamed. False when the
    // sizes do not match the data or the file cannot be written.
    static bool writePNG(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

    // readPixels and writePNG in one step; false when either fails.
    static bool saveFramebuffer(const std::string& path, int width, int height);
};

} // namespace lyra
