// One OpenGL ES 2D texture and what the engine needs to know about it: its pixel size and
// content size, the pixel format it was uploaded in, whether its colours are premultiplied
// by alpha and whether it has mipmaps.
//
// Textures are made from decoded images (converted to the requested pixel format on the
// way), from raw pixel data or a chain of mipmap levels. Textures are reference counted;
// each upload replaces the GL texture held before, and the GL texture dies with the object
// (deleted through the GL state cache). Main (GL) thread only, apart from the pixel-format
// table and the conversions, which are pure and may run anywhere.
#pragma once

#include "base/Ref.h"
#include "math/Geometry.h"

#include <GLES2/gl2.h>

#include <map>
#include <string>

namespace lyra {

class GLProgram;
class Image;
struct FontDefinition;
enum class TextHAlignment;
enum class TextVAlignment;

// One mip level to upload: the bytes (not owned) and their count.
struct _MipmapInfo
{
    unsigned char* address;
    int len;
};

// Minification filter, magnification filter, wrap in S, wrap in T.
struct _TexParams
{
    GLuint minFilter;
    GLuint magFilter;
    GLuint wrapS;
    GLuint wrapT;
};

class Texture2D : public Ref
{
public:
    enum class PixelFormat
    {
        // Take the source's own format.
        AUTO = 0,
        BGRA8888 = 1,
        RGBA8888 = 2,
        RGB888 = 3,
        RGB565 = 4,
        A8 = 5,
        I8 = 6,
        AI88 = 7,
        RGBA4444 = 8,
        RGB5A1 = 9,
        PVRTC4 = 10,
        PVRTC4A = 11,
        PVRTC2 = 12,
        PVRTC2A = 13,
        ETC = 14,
        S3TC_DXT1 = 15,
        S3TC_DXT3 = 16,
        S3TC_DXT5 = 17,
        ATC_RGB = 18,
        ATC_EXPLICIT_ALPHA = 19,
        ATC_INTERPOLATED_ALPHA = 20,
        NONE = -1,
    };

    // How a format is handed to GL.
    struct PixelFormatInfo
    {
        GLenum internalFormat;
        GLenum format;
        GLenum type;
        int bpp;
        bool compressed;
        bool alpha;
    };
    using PixelFormatInfoMap = std::map<PixelFormat, PixelFormatInfo>;

    // The formats that can be uploaded; AUTO, NONE, ETC, S3TC and ATC have no entry.
    static const PixelFormatInfoMap& getPixelFormatInfoMap();
    // 0 for NONE and for formats without an entry.
    static int getBitsPerPixelForFormat(PixelFormat format);
    // The same for this texture's own format.
    int getBitsPerPixelForFormat() const { return getBitsPerPixelForFormat(_pixelFormat); }
    // The name of this texture's format ("RGBA8888", "RGB888", "RGB565", "A8", "I8", "AI88",
    // "RGBA4444", "RGB5A1", "PVRTC4", "PVRTC2"); null ("unrecognized pixel format") for any other.
    const char* getStringForFormat() const;

    // The format of uploads that name none (images, text). AUTO until the director sets it.
    static void setDefaultAlphaPixelFormat(PixelFormat format);
    static PixelFormat getDefaultAlphaPixelFormat();
    // Kept for callers of the older interface; does nothing.
    static void setDefaultPixelFormat(PixelFormat format);
    // Whether PVR images that do not say are to be taken as premultiplied.
    static void PVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);

    // Converts pixels of RGBA8888, RGB888, I8 or AI88 into another format. Returns the format
    // the data end up in: the target, or the source when the pair is not supported (then
    // *outData is data itself and *outDataLen dataLen). A new buffer (malloc) is the
    // caller's to free whenever *outData != data. Whole pixels only.
    static PixelFormat convertDataToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat originFormat,
                                           PixelFormat format, unsigned char** outData, ssize_t* outDataLen);
    static PixelFormat convertI8ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                         unsigned char** outData, ssize_t* outDataLen);
    static PixelFormat convertAI88ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                           unsigned char** outData, ssize_t* outDataLen);
    static PixelFormat convertRGB888ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                             unsigned char** outData, ssize_t* outDataLen);
    static PixelFormat convertRGBA8888ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                               unsigned char** outData, ssize_t* outDataLen);

    // One pair each: the output holds one pixel per whole input pixel.
    static void convertAI88ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertAI88ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertAI88ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGB888ToRGBA8888(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGB888ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGB888ToI8(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGB888ToAI88(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGB888ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGB888ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGBA8888ToRGB565(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGBA8888ToI8(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGBA8888ToAI88(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGBA8888ToRGBA4444(const unsigned char* data, ssize_t dataLen, unsigned char* outData);
    static void convertRGBA8888ToRGB5A1(const unsigned char* data, ssize_t dataLen, unsigned char* outData);

    Texture2D();
    ~Texture2D() override;

    // Uploads the data as one level; the content size becomes the pixel size (the argument
    // is not used). False ("Invalid size" unless length, width and height are above 0) when
    // nothing could be uploaded.
    bool initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide,
                      int pixelsHigh, const Size& contentSize);
    // Uploads the levels, halving the size at each. False for an AUTO or NONE format ("the
    // \"pixelFormat\" param must be a certain value!"), a non-positive size ("Invalid size"),
    // no level, a format without a table entry, a compressed format the GPU cannot take, or
    // a GL error during the upload (the texture then keeps its new name).
    bool initWithMipmaps(_MipmapInfo* mipmaps, int mipmapsNum, PixelFormat pixelFormat, int pixelsWide,
                         int pixelsHigh);

    // From a decoded image, in the default alpha pixel format. False for a null image, one
    // larger than the GPU allows, or a failed upload.
    bool initWithImage(Image* image);
    // The same in the given format (AUTO or NONE: the image's own). Uncompressed single-level
    // images are converted first; mipmapped and compressed ones are uploaded as they are.
    bool initWithImage(Image* image, PixelFormat format);

    // Text drawn by the device (Device::getTextureDataForText): a definition with this font
    // name, the size truncated to an integer, these dimensions and alignments and white fill.
    bool initWithString(const char* text, const std::string& fontName, float fontSize,
                        const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment);
    // Font size, dimensions and stroke size are scaled by the content scale factor and the
    // shadow is left to the caller. False for null or empty text (the device is not asked),
    // an alignment outside the enumerations ("Not supported alignment format!"), a failed
    // rendering or upload.
    bool initWithString(const char* text, const FontDefinition& textDefinition);

    // Replaces a rectangle of level 0; false when there is no GL texture.
    bool updateWithData(const void* data, int offsetX, int offsetY, int width, int height);

    // Sets min filter, mag filter, wrap S and wrap T ("GL_CLAMP_TO_EDGE should be used in
    // NPOT dimensions" for a repeating wrap on a side that is not a power of two).
    void setTexParameters(const _TexParams& texParams);
    // Nearest (alias) or linear (anti-alias) filtering; nothing when already so.
    void setAliasTexParameters();
    void setAntiAliasTexParameters();
    // Builds the mipmap chain of a power-of-two texture ("Mipmap texture only works in POT
    // textures" otherwise); the filters are left as they are.
    void generateMipmap();

    // Immediate drawing with the texture's own program, outside the renderer's queue.
    void drawAtPoint(const Vec2& point);
    void drawInRect(const Rect& rect);

    // Deletes the GL texture; the object can take a new upload.
    void releaseGLTexture();

    // "<Texture2D | Name = %u | Dimensions = %ld x %ld | Coordinates = (%.2f, %.2f)>".
    virtual std::string getDescription() const;

    PixelFormat getPixelFormat() const { return _pixelFormat; }
    int getPixelsWide() const { return _pixelsWide; }
    int getPixelsHigh() const { return _pixelsHigh; }
    // The GL texture name; 0 when there is none.
    GLuint getName() const { return _name; }
    float getMaxS() const { return _maxS; }
    void setMaxS(float maxS) { _maxS = maxS; }
    float getMaxT() const { return _maxT; }
    void setMaxT(float maxT) { _maxT = maxT; }
    // In pixels.
    const Size& getContentSizeInPixels() const { return _contentSize; }
    // In points: the pixel content size divided by the director's content scale factor.
    Size getContentSize() const;
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    bool hasMipmaps() const { return _hasMipmaps; }
    GLProgram* getGLProgram() const { return _shaderProgram; }
    // Retains the new program and releases the old.
    void setGLProgram(GLProgram* program);

protected:
    PixelFormat _pixelFormat;
    int _pixelsWide;
    int _pixelsHigh;
    GLuint _name;
    float _maxS;
    float _maxT;
    Size _contentSize;
    bool _hasPremultipliedAlpha;
    bool _hasMipmaps;
    GLProgram* _shaderProgram;
    bool _antialiasEnabled;

private:
    // Uploads a single-level uncompressed or compressed image as it is, then takes the
    // image's premultiplication as converted uploads do.
    bool uploadImageLevels(Image* image, PixelFormat format);
    void takePremultipliedAlphaFrom(const Image* image);
};

} // namespace lyra
