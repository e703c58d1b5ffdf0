// Picture files made by the tests themselves, byte by byte or through the encoders of the
// libraries the engine decodes with: PNG (any colour type, palette with or without
// transparency, 16-bit), JPEG (grey or RGB), TIFF, WebP, TGA, QZPIC, PVR v2/v3, DDS, KTX,
// PKM, and gzip or LYZ wrappers. Every builder returns the file's bytes.
#pragma once

#include <cstddef>
#include <cstdio>
// libjpeg needs size_t and FILE declared first.
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace lyra::test {

using Bytes = std::vector<unsigned char>;

inline void putLE16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

inline void putLE32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

inline void putBE16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

// Written beside the target and renamed over it: a test process reading the same fixed name
// at the same moment (cases of one executable run side by side) sees the old file or the new
// one whole, never one cut short, which decoders refuse and fixtures then crash on.
inline bool writeFileBytes(const std::string& path, const Bytes& bytes)
{
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

inline Bytes readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- PNG --------------------------------------------------------------------------------------

struct PngLayout
{
    int width = 1;
    int height = 1;
    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    // Rows top down, packed as libpng takes them for this colour type and depth (16-bit
    // samples big-endian).
    Bytes rows;
    std::vector<png_color> palette;
    Bytes paletteAlpha;
    bool interlaced = false;
};

inline void pngAppend(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

inline void pngFlush(png_structp) {}

inline Bytes makePNG(const PngLayout& layout)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Bytes();
    }
    png_set_write_fn(png, &out, pngAppend, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width), static_cast<png_uint_32>(layout.height),
                 layout.bitDepth, layout.colorType, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty()) {
        png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    }
    if (!layout.paletteAlpha.empty()) {
        png_set_tRNS(png, info, layout.paletteAlpha.data(), static_cast<int>(layout.paletteAlpha.size()), nullptr);
    }
    png_write_info(png, info);
    const size_t rowBytes = layout.rows.size() / static_cast<size_t>(layout.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < layout.height; ++y) {
        rows.push_back(const_cast<png_bytep>(layout.rows.data() + static_cast<size_t>(y) * rowBytes));
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// RGBA rows top down as an 8-bit RGBA PNG.
inline Bytes makeRGBAPNG(int width, int height, const Bytes& rgba)
{
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.rows = rgba;
    return makePNG(layout);
}

// ---- JPEG -------------------------------------------------------------------------------------

// Rows top down; components 1 (grey) or 3 (RGB).
inline Bytes makeJPEG(int width, int height, int components, const Bytes& pixels, int quality = 100)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // No chroma subsampling, so flat colours come back within a step or two.
    for (int i = 0; i < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// ---- TIFF -------------------------------------------------------------------------------------

// RGBA rows top down as an uncompressed TIFF with unassociated alpha, written to a file.
inline Bytes makeTIFF(const std::string& scratchPath, int width, int height, const Bytes& rgba)
{
    TIFF* tif = TIFFOpen(scratchPath.c_str(), "w");
    if (!tif) {
        return Bytes();
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    for (int y = 0; y < height; ++y) {
        TIFFWriteScanline(tif, const_cast<unsigned char*>(rgba.data() + static_cast<size_t>(y) * width * 4),
                          static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tif);
    return readFileBytes(scratchPath);
}

// ---- WebP -------------------------------------------------------------------------------------

// Lossless, opaque RGBA rows (the encoder keeps colours exactly only where alpha is 255).
inline Bytes makeWebP(int width, int height, const Bytes& rgba)
{
    uint8_t* output = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &output);
    Bytes out(output, output + size);
    WebPFree(output);
    return out;
}

// ---- TGA --------------------------------------------------------------------------------------

inline Bytes makeTGAHeader(int type, int width, int height, int depth, int descriptor, int idLength = 0)
{
    Bytes header(18, 0);
    header[0] = static_cast<unsigned char>(idLength);
    header[2] = static_cast<unsigned char>(type);
    putLE16(header, 12, static_cast<uint32_t>(width));
    putLE16(header, 14, static_cast<uint32_t>(height));
    header[16] = static_cast<unsigned char>(depth);
    header[17] = static_cast<unsigned char>(descriptor);
    header.insert(header.end(), static_cast<size_t>(idLength), 'i');
    return header;
}

inline Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- zlib, gzip, LYZ ------------------------------------------------------------------------

inline Bytes zlibCompress(const Bytes& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

inline Bytes gzipWrap(const Bytes& data)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A plain "LYZ!" container: magic, type 0, version 2, reserved, big-endian length, zlib.
inline Bytes lyzWrap(const Bytes& data)
{
    Bytes lyz = {'L', 'Y', 'Z', '!', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto length = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) {
        lyz[12 + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
    }
    return concat(lyz, zlibCompress(data));
}

// ---- QZPIC ------------------------------------------------------------------------------------

// "qz", two unread bytes, the masked plane size and compressed length, the scale, the zlib
// alpha plane, then the JPEG.
inline Bytes makeQZPIC(const Bytes& alphaPlane, unsigned scale, const Bytes& jpeg, uint32_t planeSize = 0)
{
    const Bytes stream = zlibCompress(alphaPlane);
    Bytes header(13, 0);
    header[0] = 'q';
    header[1] = 'z';
    header[2] = 0x5A;
    header[3] = 0xA5;
    const uint32_t size = planeSize ? planeSize : static_cast<uint32_t>(alphaPlane.size());
    putLE32(header, 4, size ^ 0xe71bu);
    putLE32(header, 8, static_cast<uint32_t>(stream.size()) ^ 0xfa4du);
    header[12] = static_cast<unsigned char>(scale);
    return concat(concat(header, stream), jpeg);
}

// ---- PVR, DDS, KTX, PKM -----------------------------------------------------------------------

inline Bytes makePVRv2(uint32_t width, uint32_t height, uint32_t formatFlag, const Bytes& levels,
                       uint32_t dataLength)
{
    Bytes header(52, 0);
    putLE32(header, 0, 52);
    putLE32(header, 4, height);
    putLE32(header, 8, width);
    putLE32(header, 16, formatFlag);
    putLE32(header, 20, dataLength);
    std::memcpy(header.data() + 44, "PVR!", 4);
    return concat(header, levels);
}

inline Bytes makePVRv3(uint32_t width, uint32_t height, uint32_t formatLow, uint32_t formatHigh, uint32_t flags,
                       uint32_t mipmaps, const Bytes& levels, const Bytes& metadata = Bytes())
{
    Bytes header(52, 0);
    putLE32(header, 0, 0x03525650);
    putLE32(header, 4, flags);
    putLE32(header, 8, formatLow);
    putLE32(header, 12, formatHigh);
    putLE32(header, 24, height);
    putLE32(header, 28, width);
    putLE32(header, 44, mipmaps);
    putLE32(header, 48, static_cast<uint32_t>(metadata.size()));
    return concat(concat(header, metadata), levels);
}

inline Bytes makeDDS(uint32_t width, uint32_t height, uint32_t mipmaps, const char* code, const Bytes& blocks)
{
    Bytes header(128, 0);
    std::memcpy(header.data(), "DDS ", 4);
    putLE32(header, 4, 124);
    putLE32(header, 12, height);
    putLE32(header, 16, width);
    putLE32(header, 28, mipmaps);
    std::memcpy(header.data() + 84, code, 4);
    return concat(header, blocks);
}

// Levels each preceded by their 4-byte size word.
inline Bytes makeKTX(uint32_t internalFormat, uint32_t width, uint32_t height, const std::vector<Bytes>& levels,
                     uint32_t keyValueLength = 0)
{
    static const unsigned char kMagic[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    Bytes out(64, 0);
    std::memcpy(out.data(), kMagic, 12);
    putLE32(out, 12, 0x04030201);
    putLE32(out, 28, internalFormat);
    putLE32(out, 36, width);
    putLE32(out, 40, height);
    putLE32(out, 56, static_cast<uint32_t>(levels.size()));
    putLE32(out, 60, keyValueLength);
    out.insert(out.end(), keyValueLength, 0);
    for (const Bytes& level : levels) {
        Bytes size(4);
        putLE32(size, 0, static_cast<uint32_t>(level.size()));
        out = concat(concat(out, size), level);
    }
    return out;
}

inline Bytes makePKMHeader(uint16_t format, uint16_t encodedWidth, uint16_t encodedHeight, uint16_t width,
                           uint16_t height)
{
    Bytes header(16, 0);
    std::memcpy(header.data(), "PKM 10", 6);
    putBE16(header, 6, format);
    putBE16(header, 8, encodedWidth);
    putBE16(header, 10, encodedHeight);
    putBE16(header, 12, width);
    putBE16(header, 14, height);
    return header;
}

// One DXT1 colour block from two RGB565 end points and sixteen 2-bit indices (pixel 0 first).
inline Bytes dxtColourBlock(uint16_t c0, uint16_t c1, const std::vector<int>& indices)
{
    Bytes block(8, 0);
    putLE16(block, 0, c0);
    putLE16(block, 2, c1);
    uint32_t bits = 0;
    for (size_t i = 0; i < 16; ++i) {
        bits |= static_cast<uint32_t>(indices[i] & 3) << (2 * i);
    }
    putLE32(block, 4, bits);
    return block;
}

// A DXT5 alpha block from two end points and sixteen 3-bit indices.
inline Bytes dxt5AlphaBlock(uint8_t a0, uint8_t a1, const std::vector<int>& indices)
{
    Bytes block(8, 0);
    block[0] = a0;
    block[1] = a1;
    uint64_t bits = 0;
    for (size_t i = 0; i < 16; ++i) {
        bits |= static_cast<uint64_t>(indices[i] & 7) << (3 * i);
    }
    for (int i = 0; i < 6; ++i) {
        block[2 + i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    return block;
}

} // namespace lyra::test
