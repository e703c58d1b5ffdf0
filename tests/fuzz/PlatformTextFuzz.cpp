// Text drawn by the device's text engine: whatever a label is given (player names and chat
// come from the server), in any box, alignment and stroke.
//
// Input layout: byte 0 picks the alignment (low nibble horizontal, high nibble vertical, as
// the device packs them) and bit 3 of byte 1 the stroke; byte 1's low bits the font size;
// bytes 2 and 3 the box; the rest is the text. What must hold: a result is exactly
// width × height × 4 bytes within the 32,767-pixel limit with premultiplied pixels (no
// channel above alpha), and a failure leaves the outputs untouched.
#include "FuzzSupport.h"

#include "platform/Device.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) {
        return 0;
    }
    lyra::FontDefinition def;
    def._fontName = (data[1] & 0x80) ? "DejaVu Sans" : "";
    def._fontSize = 4 + (data[1] & 0x07) * 6;
    def._dimensions = lyra::Size(static_cast<float>(data[2]), static_cast<float>(data[3] >> 2));
    def._stroke._strokeEnabled = (data[1] & 0x08) != 0;
    def._stroke._strokeSize = static_cast<float>((data[1] >> 4) & 0x07) * 0.75f;
    def._stroke._strokeColor = lyra::Color3B(0, 0, 255);
    def._fontFillColor = lyra::Color3B(255, 64, 0);
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);

    int width = -1;
    int height = -1;
    bool premultiplied = false;
    const lyra::Data bitmap = lyra::Device::getTextureDataForText(
        text.c_str(), def, static_cast<lyra::Device::TextAlign>(data[0]), width, height, premultiplied);
    if (bitmap.isNull()) {
        FUZZ_CHECK(width == -1 && height == -1 && !premultiplied);
        return 0;
    }
    FUZZ_CHECK(premultiplied);
    FUZZ_CHECK(width > 0 && height > 0 && width <= lyra::Device::kMaxTextBitmapSide &&
               height <= lyra::Device::kMaxTextBitmapSide);
    FUZZ_CHECK(bitmap.getSize() == static_cast<ssize_t>(width) * height * 4);
    const unsigned char* p = bitmap.getBytes();
    for (ssize_t i = 0; i < bitmap.getSize(); i += 4) {
        FUZZ_CHECK(p[i] <= p[i + 3] && p[i + 1] <= p[i + 3] && p[i + 2] <= p[i + 3]);
    }
    return 0;
}
