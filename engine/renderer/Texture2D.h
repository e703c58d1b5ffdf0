// One OpenGL ES 2D texture and what the engine needs to know about it: its pixel size and
// content size, the pixel format it was uploaded in, whether its colours are premultiplied
// by alpha and whether it has mipmaps.
//
// This holds the upload from raw pixel data (a single level or a chain of mipmap levels)
// and the queries that atlases, commands and program states call. Textures are reference
// counted; each upload replaces the GL texture held before, and the GL texture dies with
// the object (deleted through the GL state cache). Main (GL) thread only.
#pragma once

#include "base/Ref.h"
#include "math/Geometry.h"

#include <GLES2/gl2.h>

#include <map>
#include <string>

namespace lyra {

class GLProgram;

// One mip level to upload: the bytes (not owned) and their count.
struct _MipmapInfo
{
    unsigned char* address;
    int len;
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
};

} // namespace lyra
