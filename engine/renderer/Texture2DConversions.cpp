// Texture2D's CPU pixel conversions: decoded images come as RGBA8888, RGB888, I8 or AI88,
// and a texture may be stored in any of the uploadable uncompressed formats.
#include "renderer/Texture2D.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace lyra {

namespace {

using Format = Texture2D::PixelFormat;

// One source pixel spread into channels. Sources without alpha read as opaque.
struct Channels
{
    // Each channel holds 0 to 255, widened to unsigned so that the shifts and weighted sums below
    // cannot overflow.
    unsigned r, g, b, a;
    bool hasAlpha;
};

// Returns 0 for AUTO, NONE and the compressed formats, which have no whole number of bytes per
// pixel here; convertPixels takes 0 as a refusal, which also keeps it from dividing by zero.
int bytesPerPixel(Format format)
{
    switch (format) {
    case Format::RGBA8888:
    case Format::BGRA8888:
        return 4;
    case Format::RGB888:
        return 3;
    case Format::RGB565:
    case Format::RGBA4444:
    case Format::RGB5A1:
    case Format::AI88:
        return 2;
    case Format::A8:
    case Format::I8:
        return 1;
    default:
        return 0;
    }
}

// A single intensity byte is copied into red, green and blue, so the writers need not know whether
// the source was grey. In AI88 the intensity comes first and the alpha second.
inline Channels readPixel(Format source, const unsigned char* p)
{
    switch (source) {
    case Format::RGBA8888:
        return {p[0], p[1], p[2], p[3], true};
    case Format::RGB888:
        return {p[0], p[1], p[2], 255u, false};
    case Format::AI88:
        return {p[0], p[0], p[0], p[1], true};
    case Format::I8:
    default:
        return {p[0], p[0], p[0], 255u, false};
    }
}

inline unsigned intensity(const Channels& c)
{
    // The weights add up to 1000 and the 500 rounds to nearest, so a grey pixel keeps its exact
    // value: 200 gives 200500 / 1000 = 200. Pure red 255 gives 76745 / 1000 = 76.
    return (c.r * 299 + c.g * 587 + c.b * 114 + 500) / 1000;
}

inline void writeWord(unsigned char* out, uint16_t word)
{
    // The word is stored in the machine's own byte order, which is how GL reads its packed 16-bit
    // types. Copying bytes avoids a uint16_t store through a pointer that may not be aligned for
    // one.
    std::memcpy(out, &word, sizeof(word));
}

inline void writePixel(Format target, const Channels& c, unsigned char* out)
{
    switch (target) {
    case Format::RGBA8888:
        out[0] = static_cast<unsigned char>(c.r);
        out[1] = static_cast<unsigned char>(c.g);
        out[2] = static_cast<unsigned char>(c.b);
        out[3] = static_cast<unsigned char>(c.a);
        break;
    case Format::RGB888:
        out[0] = static_cast<unsigned char>(c.r);
        out[1] = static_cast<unsigned char>(c.g);
        out[2] = static_cast<unsigned char>(c.b);
        break;
    case Format::A8:
        out[0] = static_cast<unsigned char>(c.a);
        break;
    case Format::I8:
        out[0] = static_cast<unsigned char>(intensity(c));
        break;
    case Format::AI88:
        out[0] = static_cast<unsigned char>(intensity(c));
        out[1] = static_cast<unsigned char>(c.a);
        break;
    case Format::RGB565:
        // Five, six and five bits from the top down, with the low bits cut off rather than
        // rounded. (255, 128, 64) gives 0xF800 | 0x0400 | 0x0008 = 0xFC08; alpha is dropped
        // without being multiplied in.
        writeWord(out, static_cast<uint16_t>(((c.r & 0xF8) << 8) | ((c.g & 0xFC) << 3) | ((c.b & 0xF8) >> 3)));
        break;
    case Format::RGBA4444:
        // Four bits per channel, red at the top and alpha at the bottom: (255, 128, 64) with alpha
        // 200 gives 0xF84C. A source without alpha gets the full 15.
        writeWord(out, static_cast<uint16_t>(((c.r & 0xF0) << 8) | ((c.g & 0xF0) << 4) | (c.b & 0xF0) |
                                             (c.hasAlpha ? ((c.a & 0xF0) >> 4) : 0x0F)));
        break;
    case Format::RGB5A1:
        // Green loses one bit compared with RGB565 to make room for alpha in bit 0. Only the top
        // bit of alpha counts: 128 and above become opaque, 127 and below transparent.
        writeWord(out, static_cast<uint16_t>(((c.r & 0xF8) << 8) | ((c.g & 0xF8) << 3) | ((c.b & 0xF8) >> 2) |
                                             (c.hasAlpha ? ((c.a & 0x80) >> 7) : 0x01)));
        break;
    default:
        break;
    }
}

// Writes one output pixel per whole input pixel into a buffer the caller sized.
void convertPixels(Format source, Format target, const unsigned char* data, ssize_t dataLen, unsigned char* out)
{
    // Both sizes are looked up before anything is touched, so a format without a size or a null or
    // empty input leaves the output as it was.
    const int inBytes = bytesPerPixel(source);
    const int outBytes = bytesPerPixel(target);
    if (!data || !out || dataLen <= 0 || inBytes == 0 || outBytes == 0) {
        return;
    }
    // The division drops a trailing partial pixel: 10 bytes of RGB888 are 3 pixels, and the last
    // byte is never read.
    const ssize_t pixels = dataLen / inBytes;
    for (ssize_t i = 0; i < pixels; ++i) {
        writePixel(target, readPixel(source, data + i * inBytes), out + i * outBytes);
    }
}

// Guards convertFrom against pairs that writePixel would leave unwritten, such as any source to
// BGRA8888, which has a size but no writer. A new target therefore needs an entry here, in
// bytesPerPixel and in writePixel. A8 is offered only to the sources that carry alpha, and a
// format is not a target of itself.
bool isTargetOf(Format source, Format target)
{
    switch (source) {
    case Format::RGBA8888:
        return target == Format::RGB888 || target == Format::RGB565 || target == Format::A8 ||
               target == Format::I8 || target == Format::AI88 || target == Format::RGBA4444 ||
               target == Format::RGB5A1;
    case Format::RGB888:
        return target == Format::RGBA8888 || target == Format::RGB565 || target == Format::I8 ||
               target == Format::AI88 || target == Format::RGBA4444 || target == Format::RGB5A1;
    case Format::I8:
        return target == Format::RGBA8888 || target == Format::RGB888 || target == Format::RGB565 ||
               target == Format::AI88 || target == Format::RGBA4444 || target == Format::RGB5A1;
    case Format::AI88:
        return target == Format::RGBA8888 || target == Format::RGB888 || target == Format::RGB565 ||
               target == Format::A8 || target == Format::I8 || target == Format::RGBA4444 ||
               target == Format::RGB5A1;
    default:
        return false;
    }
}

// The dispatchers' shared body: a new buffer in the target format, or the input unchanged
// (and the source format) for a target the source cannot go to or when memory runs out.
Format convertFrom(Format source, const unsigned char* data, ssize_t dataLen, Format target,
                   unsigned char** outData, ssize_t* outDataLen)
{
    *outData = const_cast<unsigned char*>(data);
    *outDataLen = dataLen;
    // The outputs already point at the input by now, so this return and the one after a failed
    // allocation both hand the caller usable values.
    if (!isTargetOf(source, target) || !data || dataLen <= 0) {
        return source;
    }
    // Cannot divide by zero: isTargetOf accepts only sources that have a byte size. 10 bytes of
    // RGB888 going to RGBA8888 make 3 pixels and a length of 12.
    const ssize_t pixels = dataLen / bytesPerPixel(source);
    const ssize_t length = pixels * bytesPerPixel(target);
    // Input shorter than one pixel gives length 0, and malloc(0) may return null; asking for one
    // byte keeps that case apart from running out of memory. The caller then owns a buffer of
    // length 0.
    auto* buffer = static_cast<unsigned char*>(std::malloc(length > 0 ? static_cast<size_t>(length) : 1));
    if (!buffer) {
        return source;
    }
    convertPixels(source, target, data, dataLen, buffer);
    *outData = buffer;
    *outDataLen = length;
    return target;
}

} // namespace

Texture2D::PixelFormat Texture2D::convertDataToFormat(const unsigned char* data, ssize_t dataLen,
                                                      PixelFormat originFormat, PixelFormat format,
                                                      unsigned char** outData, ssize_t* outDataLen)
{
    // NONE is not caught here but ends the same way, since isTargetOf refuses it for every source.
    if (format == PixelFormat::AUTO || format == originFormat) {
        *outData = const_cast<unsigned char*>(data);
        *outDataLen = dataLen;
        return originFormat;
    }
    switch (originFormat) {
    case PixelFormat::I8:
        return convertI8ToFormat(data, dataLen, format, outData, outDataLen);
    case PixelFormat::AI88:
        return convertAI88ToFormat(data, dataLen, format, outData, outDataLen);
    case PixelFormat::RGB888:
        return convertRGB888ToFormat(data, dataLen, format, outData, outDataLen);
    case PixelFormat::RGBA8888:
        return convertRGBA8888ToFormat(data, dataLen, format, outData, outDataLen);
    // Compressed and packed 16-bit sources come out as they went in, so the data must be uploaded
    // in the returned format, not the requested one.
    default:
        *outData = const_cast<unsigned char*>(data);
        *outDataLen = dataLen;
        return originFormat;
    }
}

Texture2D::PixelFormat Texture2D::convertI8ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                                    unsigned char** outData, ssize_t* outDataLen)
{
    return convertFrom(PixelFormat::I8, data, dataLen, format, outData, outDataLen);
}

Texture2D::PixelFormat Texture2D::convertAI88ToFormat(const unsigned char* data, ssize_t dataLen,
                                                      PixelFormat format, unsigned char** outData,
                                                      ssize_t* outDataLen)
{
    return convertFrom(PixelFormat::AI88, data, dataLen, format, outData, outDataLen);
}

Texture2D::PixelFormat Texture2D::convertRGB888ToFormat(const unsigned char* data, ssize_t dataLen,
                                                        PixelFormat format, unsigned char** outData,
                                                        ssize_t* outDataLen)
{
    return convertFrom(PixelFormat::RGB888, data, dataLen, format, outData, outDataLen);
}

Texture2D::PixelFormat Texture2D::convertRGBA8888ToFormat(const unsigned char* data, ssize_t dataLen,
                                                          PixelFormat format, unsigned char** outData,
                                                          ssize_t* outDataLen)
{
    return convertFrom(PixelFormat::RGBA8888, data, dataLen, format, outData, outDataLen);
}

// Like the other single-pair functions below, this allocates nothing and reports nothing: outData
// must already hold the target's bytes per pixel times the whole input pixels, and null or empty
// input writes nothing. Alpha is lost.
void Texture2D::convertAI88ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels(PixelFormat::AI88, PixelFormat::RGB565, data, dataLen, outData);
}

// Intensity 200 with alpha 128 becomes 0xCCC8.
void Texture2D::convertAI88ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels(PixelFormat::AI88, PixelFormat::RGBA4444, data, dataLen, outData);
}

void Texture2D::convertAI88ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels(PixelFormat::AI88, PixelFormat::RGB5A1, data, dataLen, outData);
}

// The output is a third larger than the input, four bytes for every three, with alpha set to 255.
void Texture2D::convertRGB888ToRGBA8888(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels(PixelFormat::RGB888, PixelFormat::RGBA8888, data, dataLen, outData);
}

void Texture2D::convertRGB888ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels(PixelFormat::RGB888, PixelFormat::RGB565, data, dataLen, outData);
}

// Writes one weighted byte per three: (10, 20, 30) gives 18650 / 1000 = 18.
void Texture2D::convertRGB888ToI8(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels(PixelFormat::RGB888, PixelFormat::I8, data, dataLen, outData);
}

void Texture2D::convertRGB888ToAI88(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels(PixelFormat::RGB888, PixelFormat::AI88, data, dataLen, outData);
}

void Texture2D::convertRGB888ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels(PixelFormat::RGB888, PixelFormat::RGBA4444, data, dataLen, outData);
}

void Texture2D::convertRGB888ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels(PixelFormat::RGB888, PixelFormat::RGB5A1, data, dataLen, outData);
}

// Colours are taken as stored, so a fully transparent red pixel still comes out as solid red,
// 0xF800.
void Texture2D::convertRGBA8888ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels(PixelFormat::RGBA8888, PixelFormat::RGB565, data, dataLen, outData);
}

void Texture2D::convertRGBA8888ToI8(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels(PixelFormat::RGBA8888, PixelFormat::I8, data, dataLen, outData);
}

// Halves the data: the weighted intensity goes first and the alpha follows unchanged.
void Texture2D::convertRGBA8888ToAI88(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels(PixelFormat::RGBA8888, PixelFormat::AI88, data, dataLen, outData);
}

// Alpha keeps only its top four bits, so values up to 15 become fully transparent.
void Texture2D::convertRGBA8888ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels(PixelFormat::RGBA8888, PixelFormat::RGBA4444, data, dataLen, outData);
}

void Texture2D::convertRGBA8888ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned char* outData)
{
    convertPixels(PixelFormat::RGBA8888, PixelFormat::RGB5A1, data, dataLen, outData);
}

} // namespace lyra
