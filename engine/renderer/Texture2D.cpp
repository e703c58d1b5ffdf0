#include "renderer/Texture2D.h"

#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"

#include <GLES2/gl2ext.h>

#include <cstdio>

namespace lyra {

namespace {

// Compressed rows take only the internal format; the other two columns are never read.
constexpr GLenum kUnusedGLEnum = 0xFFFFFFFFu;

} // namespace

const Texture2D::PixelFormatInfoMap& Texture2D::getPixelFormatInfoMap()
{
    static const PixelFormatInfoMap table = {
        {PixelFormat::BGRA8888, {GL_BGRA_EXT, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 32, false, true}},
        {PixelFormat::RGBA8888, {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, true}},
        {PixelFormat::RGBA4444, {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, true}},
        {PixelFormat::RGB5A1, {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, false, true}},
        {PixelFormat::RGB565, {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, false}},
        {PixelFormat::RGB888, {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, false, false}},
        {PixelFormat::A8, {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, false}},
        {PixelFormat::I8, {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, false}},
        {PixelFormat::AI88, {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, false, true}},
        {PixelFormat::PVRTC2,
         {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, kUnusedGLEnum, kUnusedGLEnum, 2, true, false}},
        {PixelFormat::PVRTC2A,
         {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, kUnusedGLEnum, kUnusedGLEnum, 2, true, true}},
        {PixelFormat::PVRTC4,
         {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, kUnusedGLEnum, kUnusedGLEnum, 4, true, false}},
        {PixelFormat::PVRTC4A,
         {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, kUnusedGLEnum, kUnusedGLEnum, 4, true, true}},
    };
    return table;
}

int Texture2D::getBitsPerPixelForFormat(PixelFormat format)
{
    if (format == PixelFormat::NONE) {
        return 0;
    }
    const PixelFormatInfoMap& table = getPixelFormatInfoMap();
    auto it = table.find(format);
    return it == table.end() ? 0 : it->second.bpp;
}

Texture2D::Texture2D()
    : _pixelFormat(PixelFormat::AUTO), _pixelsWide(0), _pixelsHigh(0), _name(0), _maxS(0.0f), _maxT(0.0f),
      _hasPremultipliedAlpha(false), _hasMipmaps(false), _shaderProgram(nullptr), _antialiasEnabled(true)
{
}

Texture2D::~Texture2D()
{
    LY_SAFE_RELEASE(_shaderProgram);
    if (_name) {
        GL::deleteTexture(_name);
    }
}

void Texture2D::releaseGLTexture()
{
    if (_name) {
        GL::deleteTexture(_name);
    }
    _name = 0;
}

bool Texture2D::initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide,
                             int pixelsHigh, const Size& /*contentSize*/)
{
    LYASSERT(dataLen > 0 && pixelsWide > 0 && pixelsHigh > 0, "Invalid size");
    if (dataLen <= 0 || pixelsWide <= 0 || pixelsHigh <= 0) {
        return false;
    }
    _MipmapInfo level;
    level.address = static_cast<unsigned char*>(const_cast<void*>(data));
    level.len = static_cast<int>(dataLen);
    return initWithMipmaps(&level, 1, pixelFormat, pixelsWide, pixelsHigh);
}

bool Texture2D::initWithMipmaps(_MipmapInfo* mipmaps, int mipmapsNum, PixelFormat pixelFormat, int pixelsWide,
                                int pixelsHigh)
{
    LYASSERT(pixelFormat != PixelFormat::AUTO && pixelFormat != PixelFormat::NONE,
             "the \"pixelFormat\" param must be a certain value!");
    LYASSERT(pixelsWide > 0 && pixelsHigh > 0, "Invalid size");
    if (pixelFormat == PixelFormat::AUTO || pixelFormat == PixelFormat::NONE || pixelsWide <= 0 ||
        pixelsHigh <= 0) {
        return false;
    }
    if (mipmapsNum < 1 || !mipmaps) {
        return false;
    }
    const PixelFormatInfoMap& table = getPixelFormatInfoMap();
    auto found = table.find(pixelFormat);
    if (found == table.end()) {
        return false;
    }
    const PixelFormatInfo& info = found->second;

    if (info.compressed) {
        Configuration* configuration = Configuration::getInstance();
        if (!configuration->supportsPVRTC() && !configuration->supportsETC() &&
            !configuration->supportsS3TC() && !configuration->supportsATITC()) {
            return false;
        }
    }

    // Rows of one uncompressed level are as aligned as their byte length allows.
    GLint alignment = 1;
    if (mipmapsNum == 1 && !info.compressed) {
        const unsigned int bytesPerRow =
            static_cast<unsigned int>(pixelsWide) * static_cast<unsigned int>(info.bpp) / 8;
        if (bytesPerRow % 8 == 0) {
            alignment = 8;
        } else if (bytesPerRow % 4 == 0) {
            alignment = 4;
        } else if (bytesPerRow % 2 == 0) {
            alignment = 2;
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);

    if (_name) {
        GL::deleteTexture(_name);
        _name = 0;
    }
    glGenTextures(1, &_name);
    GL::bindTexture2D(_name);

    if (mipmapsNum == 1) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        _antialiasEnabled ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    int width = pixelsWide;
    int height = pixelsHigh;
    for (int i = 0; i < mipmapsNum; ++i) {
        const _MipmapInfo& level = mipmaps[i];
        if (info.compressed) {
            glCompressedTexImage2D(GL_TEXTURE_2D, i, info.internalFormat, width, height, 0, level.len,
                                   level.address);
        } else {
            glTexImage2D(GL_TEXTURE_2D, i, static_cast<GLint>(info.internalFormat), width, height, 0,
                         info.format, info.type, level.address);
        }
        if (glGetError() != GL_NO_ERROR) {
            return false;
        }
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }

    _contentSize = Size(static_cast<float>(pixelsWide), static_cast<float>(pixelsHigh));
    _pixelsWide = pixelsWide;
    _pixelsHigh = pixelsHigh;
    _pixelFormat = pixelFormat;
    _maxS = 1.0f;
    _maxT = 1.0f;
    _hasPremultipliedAlpha = false;
    _hasMipmaps = mipmapsNum > 1;
    setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE));
    return true;
}

std::string Texture2D::getDescription() const
{
    char text[128];
    std::snprintf(text, sizeof(text),
                  "<Texture2D | Name = %u | Dimensions = %ld x %ld | Coordinates = (%.2f, %.2f)>", _name,
                  static_cast<long>(_pixelsWide), static_cast<long>(_pixelsHigh), _maxS, _maxT);
    return text;
}

Size Texture2D::getContentSize() const
{
    Director* director = Director::peekInstance();
    const float scale = director ? director->getContentScaleFactor() : 1.0f;
    if (scale == 0.0f) {
        return _contentSize;
    }
    return Size(_contentSize.width / scale, _contentSize.height / scale);
}

void Texture2D::setGLProgram(GLProgram* program)
{
    LY_SAFE_RETAIN(program);
    LY_SAFE_RELEASE(_shaderProgram);
    _shaderProgram = program;
}

} // namespace lyra
