// A decoded picture: the bytes of a picture file turned into pixels a Texture2D can upload,
// either uncompressed in one of the texture pixel formats or, for GPU-compressed formats
// the device samples, the compressed levels as they are.
//
// The format is recognised by content: PNG, JPEG, TIFF, WebP, PVR (v2, v3), ETC1 (PKM),
// S3TC (DDS), ATITC (KTX), TGA and QZPIC, inside an optional LYZ or gzip wrapper.
// Compressed formats the GPU cannot take are decoded in software. An image owns its pixel
// buffer; the mipmap table points into it. It is filled once by one initialiser, then only
// read. One thread at a time: the texture loader decodes on its own thread through
// initWithImageFileThreadSafe, which touches no main-thread state.
//
// Every decoder is bounded by the bytes it is given and refuses sizes beyond the GPU's
// maximum texture side before allocating; failures return false and leave no pixels.
#pragma once

#include "base/Ref.h"
#include "renderer/Texture2D.h"

#include <string>

namespace lyra {

struct sImageTGA;

// Levels the mipmap table holds.
constexpr int LY_MIPMAP_MAX = 16;

class Image : public Ref
{
public:
    enum class Format
    {
        JPG = 0,
        PNG = 1,
        TIFF = 2,
        WEBP = 3,
        PVR = 4,
        ETC = 5,
        S3TC = 6,
        ATITC = 7,
        TGA = 8,
        RAW_DATA = 9,
        UNKOWN = 10,
        QZPIC = 100,
    };

    Image();
    ~Image() override;

    // Resolves the name through the file utilities, reads and decodes it.
    bool initWithImageFile(const std::string& path);
    // The same with the path taken as it is: safe on the texture loader's thread.
    bool initWithImageFileThreadSafe(const std::string& fullpath);
    // Unwraps LYZ or gzip, detects the format and decodes it.
    bool initWithImageData(const unsigned char* data, ssize_t dataLen);
    // width × height RGBA8888 pixels copied from data; false for an empty size, data shorter
    // than width × height × 4 bytes, or no memory. bitsPerComponent is not used.
    bool initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height, int bitsPerComponent,
                         bool preMulti = false);

    // PNG when the lower-cased name contains ".png", otherwise JPEG; written to the name as
    // given, replacing the file only once it is complete. RGBA8888 and RGB888 images only.
    // False when the image cannot be encoded or the file cannot be written.
    bool saveToFile(const std::string& filename, bool isToRGB = true);
    // The same in the format given (PNG or JPG), whatever the name. The file is replaced whole
    // (replaceFile, leaving nothing beside it) through a temporary a later write of the same
    // name removes if its writer was killed. False with why in reason (when given) otherwise.
    bool saveToFile(const std::string& filename, Format format, bool isToRGB, std::string* reason = nullptr);

    unsigned char* getData() const { return _data; }
    ssize_t getDataLen() const { return _dataLen; }
    Format getFileType() const { return _fileType; }
    Texture2D::PixelFormat getRenderFormat() const { return _renderFormat; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    int getNumberOfMipmaps() const { return _numberOfMipmaps; }
    _MipmapInfo* getMipmaps() { return _mipmaps; }
    // Whether it is known if the pixels are premultiplied (false after a PVR v2 decode).
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    // Whether the colour channels are multiplied by alpha.
    bool isPremultipliedAlpha() const { return _preMulti; }
    const std::string& getFilePath() const { return _filePath; }

    // From the pixel-format table; formats without an entry (ETC, S3TC, ATC) have 0 bits,
    // are compressed, and have alpha when their blocks carry it.
    int getBitPerPixel() const;
    bool hasAlpha() const;
    bool isCompressed() const;

    // Multiplies the colours of RGBA8888 pixels by their alpha ("The pixel format should be
    // RGBA8888!" for any other format).
    void premultipliedAlpha();

    static bool isTiff(const unsigned char* data, ssize_t dataLen);
    static bool isWebp(const unsigned char* data, ssize_t dataLen);

    bool initWithJpgData(const unsigned char* data, ssize_t dataLen);
    bool initWithPngData(const unsigned char* data, ssize_t dataLen);
    bool initWithTiffData(const unsigned char* data, ssize_t dataLen);
    bool initWithWebpData(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRData(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRv2Data(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRv3Data(const unsigned char* data, ssize_t dataLen);
    bool initWithETCData(const unsigned char* data, ssize_t dataLen);
    bool initWithS3TCData(const unsigned char* data, ssize_t dataLen);
    bool initWithATITCData(const unsigned char* data, ssize_t dataLen);
    bool initWithQZPICData(const unsigned char* data, ssize_t dataLen);
    // Takes the record's pixels (the record itself stays the caller's).
    bool initWithTGAData(sImageTGA* tgaData);

protected:
    // Frees the pixels and forgets the levels, for a decoder that fails half-way.
    void clearPixels();
    // The engine assertion, kept away from the script engine off the main thread.
    void reportProblem(const char* message) const;

public:
    // The format the bytes' signature names (UNKOWN for none; the decoder then tries them as
    // TGA, which has no signature), so that a reader of embedded pictures can refuse bytes of
    // no known format with its own line rather than the decoder's assertion.
    static Format detectFormat(const unsigned char* data, ssize_t dataLen);

protected:

    unsigned char* _data;
    ssize_t _dataLen;
    int _width;
    int _height;
    Format _fileType;
    Texture2D::PixelFormat _renderFormat;
    bool _preMulti;
    _MipmapInfo _mipmaps[LY_MIPMAP_MAX];
    int _numberOfMipmaps;
    bool _hasPremultipliedAlpha;
    std::string _filePath;
    // Set while decoding for the texture loader's thread.
    bool _offMainThread = false;
};

} // namespace lyra
