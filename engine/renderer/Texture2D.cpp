/*
 * Owns one GL texture and fills it from raw bytes, mipmap levels, a decoded image or rendered
 * text. Each of these paths ends in initWithMipmaps, which checks the input, replaces the old GL
 * texture, uploads the levels and resets the size, format and premultiplied-alpha fields; callers
 * that know the alpha state therefore set it after the upload. The pixel format table supplies the
 * GL enums and bit counts for checks and uploads. The antialias and mipmap flags together choose
 * the filters, and the drawing methods use the program that the upload installed. All GL work
 * needs the context current.
 */
#include "renderer/Texture2D.h"

#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "base/NumericCasts.h"
#include "base/StringUtils.h"
#include "platform/Device.h"
#include "platform/Image.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"

#include <GLES2/gl2ext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace lyra {

namespace {

// Compressed rows take only the internal format; the other two columns are never read.
constexpr GLenum kUnusedGLEnum = 0xFFFFFFFFu;

// Process-wide upload settings (main thread).
Texture2D::PixelFormat s_defaultAlphaPixelFormat = Texture2D::PixelFormat::AUTO;
// Consulted only for PVR images that do not say themselves whether their alpha is premultiplied.
bool s_PVRHaveAlphaPremultiplied = false;

// The sign test comes first, since a negative value would become a huge unsigned one in the cast.
bool isPOT(int value)
{
    return value > 0 && lyNextPOT(static_cast<unsigned long>(value)) == static_cast<unsigned long>(value);
}

// Bytes an uncompressed level of w × h needs at the given alignment.
uint64_t levelBytes(int width, int height, int bpp, int alignment)
{
    // Row bits round up to whole bytes, then up to the alignment: 3 pixels of 24 bits are 9 bytes,
    // or 12 at alignment 4.
    const uint64_t row = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bpp) + 7) / 8;
    const uint64_t aligned = (row + static_cast<uint64_t>(alignment) - 1) / alignment * alignment;
    // The last row needs no padding: 3 × 2 pixels of 24 bits at alignment 4 need 12 + 9 = 21
    // bytes. The height must be at least 1, or height - 1 wraps.
    return aligned * static_cast<uint64_t>(height - 1) + row;
}

} // namespace

// Used by later initWithImage calls that name no format and by text textures. Textures already
// uploaded keep their format.
void Texture2D::setDefaultAlphaPixelFormat(PixelFormat format)
{
    s_defaultAlphaPixelFormat = format;
}

Texture2D::PixelFormat Texture2D::getDefaultAlphaPixelFormat()
{
    return s_defaultAlphaPixelFormat;
}

void Texture2D::setDefaultPixelFormat(PixelFormat /*format*/) {}

void Texture2D::PVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied)
{
    s_PVRHaveAlphaPremultiplied = haveAlphaPremultiplied;
}

const char* Texture2D::getStringForFormat() const
{
    switch (_pixelFormat) {
    case PixelFormat::RGBA8888:
        return "RGBA8888";
    case PixelFormat::RGB888:
        return "RGB888";
    case PixelFormat::RGB565:
        return "RGB565";
    case PixelFormat::A8:
        return "A8";
    case PixelFormat::I8:
        return "I8";
    case PixelFormat::AI88:
        return "AI88";
    case PixelFormat::RGBA4444:
        return "RGBA4444";
    case PixelFormat::RGB5A1:
        return "RGB5A1";
    case PixelFormat::PVRTC4:
        return "PVRTC4";
    case PixelFormat::PVRTC2:
        return "PVRTC2";
    default:
        LYASSERT(false, "unrecognized pixel format");
        return nullptr;
    }
}

const Texture2D::PixelFormatInfoMap& Texture2D::getPixelFormatInfoMap()
{
    // Built once, on the first call. A format without a row here cannot be uploaded, as
    // initWithMipmaps looks it up before touching the GL.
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

// Gives 0 for a format without a table row; initWithImage takes that as a reason to refuse the
// source.
int Texture2D::getBitsPerPixelForFormat(PixelFormat format)
{
    if (format == PixelFormat::NONE) {
        return 0;
    }
    const PixelFormatInfoMap& table = getPixelFormatInfoMap();
    auto it = table.find(format);
    return it == table.end() ? 0 : it->second.bpp;
}

// A _name of 0 means there is no GL texture yet. Antialiasing starts on, so the first upload gets
// linear filters unless setAliasTexParameters is called before it.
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

// Clearing _name keeps the destructor or the next upload from deleting the same GL name twice. The
// size, format and program fields stay as they were.
void Texture2D::releaseGLTexture()
{
    if (_name) {
        GL::deleteTexture(_name);
    }
    _name = 0;
}

// Wraps the bytes as a single level for initWithMipmaps. The content size argument is ignored: the
// content size becomes the pixel size. Casting away const is harmless because the levels are only
// read.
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

// Every check comes before the old texture is deleted, so a request refused by them leaves the
// current texture in place. The levels must be ordered from the full size down, each half the one
// before.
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

    // An uncompressed level is read as width × height pixels whatever its length says: one
    // that is shorter would have the GL read past its bytes.
    if (!info.compressed) {
        uint64_t width = static_cast<uint64_t>(pixelsWide);
        uint64_t height = static_cast<uint64_t>(pixelsHigh);
        for (int i = 0; i < mipmapsNum; ++i) {
            // For RGBA8888 at 4 × 4 the levels need 64, 16 and 4 bytes. A null address skips the
            // test, since glTexImage2D then only reserves storage and reads nothing.
            const uint64_t need = width * height * static_cast<uint64_t>(info.bpp) / 8;
            if (mipmaps[i].address && (mipmaps[i].len < 0 || static_cast<uint64_t>(mipmaps[i].len) < need)) {
                return false;
            }
            // Each side halves, rounding down, but never below 1: 8 × 2 goes to 4 × 1, then 2 × 1,
            // then 1 × 1. The upload loop must step the same way, or the lengths checked here
            // would belong to other sizes.
            width = width > 1 ? width / 2 : 1;
            height = height > 1 ? height / 2 : 1;
        }
    }

    // Rows of one uncompressed level are as aligned as their byte length allows.
    GLint alignment = 1;
    // The alignment must divide the row length, or the GL would skip padding that the tightly
    // packed data lacks. Rows of 8 bytes give 8, 12 bytes give 4, and 9 bytes give 1. With several
    // levels the rows shrink from level to level, so 1 is kept for all of them.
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

    // A single level must not get a mipmap filter: without the full chain the texture would be
    // incomplete and could not be sampled properly.
    if (mipmapsNum == 1) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        _antialiasEnabled ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    // In OpenGL ES 2.0 a texture whose sides are not powers of two can only be sampled with
    // clamped edges, so clamping is the setting that suits any size.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // The upload's success is read from the GL error flag, so an error some earlier call left
    // pending would fail a good upload. A lost context keeps answering an error: give up on it
    // after a few reads and let the upload's own check report it.
    for (int pending = 0; pending < 8 && glGetError() != GL_NO_ERROR; ++pending) {
    }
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
        // Checked after each level, so a failure stops the loop before the fields below describe
        // the new texture.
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
    // The picture fills the whole texture, so its texture coordinates run from 0 to 1.
    _maxS = 1.0f;
    _maxT = 1.0f;
    // Raw bytes do not say whether their alpha is premultiplied. The image and text paths set this
    // flag after the upload; set earlier, it would be lost here.
    _hasPremultipliedAlpha = false;
    _hasMipmaps = mipmapsNum > 1;
    // Gives drawAtPoint and drawInRect a program to draw with; it replaces any program set before
    // the upload.
    setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE));
    return true;
}

bool Texture2D::initWithImage(Image* image)
{
    return initWithImage(image, s_defaultAlphaPixelFormat);
}

// Takes one of two routes: compressed or mipmapped images go up as stored, others may first be
// converted to the requested format. An image wider or higher than the GL limit is refused before
// either.
bool Texture2D::initWithImage(Image* image, PixelFormat format)
{
    if (image == nullptr) {
        return false;
    }
    const int imageWidth = image->getWidth();
    const int imageHeight = image->getHeight();
    const int maxTextureSize = Configuration::getInstance()->getMaxTextureSize();
    if (imageWidth > maxTextureSize || imageHeight > maxTextureSize) {
        return false;
    }
    const PixelFormat sourceFormat = image->getRenderFormat();
    // The requested format is not applied here: the levels keep the image's own format.
    if (image->getNumberOfMipmaps() > 1 || image->isCompressed()) {
        return uploadImageLevels(image, sourceFormat);
    }

    // AUTO and NONE both mean keeping the source format.
    const PixelFormat target =
        (format == PixelFormat::AUTO || format == PixelFormat::NONE) ? sourceFormat : format;
    const unsigned char* data = image->getData();
    const ssize_t dataLen = image->getDataLen();
    // The upload reads a whole level: a decoded buffer shorter than that is refused.
    const int sourceBpp = getBitsPerPixelForFormat(sourceFormat);
    // The order matters: levelBytes subtracts 1 from the height, so the sides must be known to be
    // positive before it runs.
    if (!data || sourceBpp == 0 || imageWidth <= 0 || imageHeight <= 0 ||
        static_cast<uint64_t>(dataLen) < levelBytes(imageWidth, imageHeight, sourceBpp, 1)) {
        return false;
    }
    unsigned char* converted = nullptr;
    ssize_t convertedLen = 0;
    // The format returned, not the one asked for, goes to the upload, because it describes the
    // bytes that came back.
    const PixelFormat uploaded =
        convertDataToFormat(data, dataLen, sourceFormat, target, &converted, &convertedLen);
    const bool result = initWithData(converted, convertedLen, uploaded, imageWidth, imageHeight,
                                     Size(static_cast<float>(imageWidth), static_cast<float>(imageHeight)));
    // Without a conversion the pointer is still the image's own buffer, which must not be freed
    // here. Otherwise it is a separate allocation, no longer needed once the GL has copied it.
    if (converted != data) {
        std::free(converted);
    }
    takePremultipliedAlphaFrom(image);
    return result;
}

// Several levels go up as a chain, while a lone compressed level takes the single-level path. The
// alpha flag is taken from the image only after a successful upload.
bool Texture2D::uploadImageLevels(Image* image, PixelFormat format)
{
    const int levels = image->getNumberOfMipmaps();
    bool result;
    if (levels > 1) {
        // initWithMipmaps refuses any level shorter than the bytes its size asks it to read.
        result = initWithMipmaps(image->getMipmaps(), levels, format, image->getWidth(), image->getHeight());
    } else {
        result = initWithData(image->getData(), image->getDataLen(), format, image->getWidth(), image->getHeight(),
                              Size(static_cast<float>(image->getWidth()), static_cast<float>(image->getHeight())));
    }
    if (result) {
        // Mipmapped and compressed data keep their premultiplication like converted ones.
        takePremultipliedAlphaFrom(image);
    }
    return result;
}

// Packs the loose arguments into a FontDefinition with white fill and hands it to the overload
// below, which does the rendering.
bool Texture2D::initWithString(const char* text, const std::string& fontName, float fontSize,
                               const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    FontDefinition definition;
    definition._fontName = fontName;
    // A script's size may be infinite or no number: it saturates rather than wraps.
    definition._fontSize = truncateSaturating<int>(fontSize);
    definition._dimensions = dimensions;
    definition._alignment = hAlignment;
    definition._vertAlignment = vAlignment;
    definition._fontFillColor = Color3B::WHITE;
    definition._fontFillColor2 = Color3B::WHITE;
    return initWithString(text, definition);
}

// Renders the text to an RGBA8888 bitmap at the content scale, converts it if the default alpha
// format asks for that, and uploads it. Null or empty text is refused and leaves the current
// texture alone.
bool Texture2D::initWithString(const char* text, const FontDefinition& textDefinition)
{
    if (text == nullptr || text[0] == '\0') {
        return false;
    }

    // Two bits tell the horizontal edges: 1 is left, 2 is right, and both together, 3, are the
    // centre. The vertical part works the same way one hex digit higher, so top and centred is
    // 0x10 | 0x3 = 0x13.
    int horizontal;
    switch (textDefinition._alignment) {
    case TextHAlignment::LEFT:
        horizontal = 0x1;
        break;
    case TextHAlignment::CENTER:
        horizontal = 0x3;
        break;
    case TextHAlignment::RIGHT:
        horizontal = 0x2;
        break;
    default:
        horizontal = 0;
        break;
    }
    int vertical;
    switch (textDefinition._vertAlignment) {
    case TextVAlignment::TOP:
        vertical = 0x10;
        break;
    case TextVAlignment::CENTER:
        vertical = 0x30;
        break;
    case TextVAlignment::BOTTOM:
        vertical = 0x20;
        break;
    default:
        vertical = 0;
        break;
    }
    // Zero marks an enum value that neither switch knows.
    if (horizontal == 0 || vertical == 0) {
        LYASSERT(false, "Not supported alignment format!");
        return false;
    }
    const auto align = static_cast<Device::TextAlign>(vertical | horizontal);

    Director* director = Director::getInstance();
    const float scale = director ? director->getContentScaleFactor() : 1.0f;
    // Scaling is done on a copy, so the caller's definition stays unscaled and can be used again.
    // At scale 2 a font size of 20 becomes 40, and the box and stroke grow with it.
    FontDefinition scaled = textDefinition;
    // A size near the int limit, scaled, no longer fits one: it saturates.
    scaled._fontSize = truncateSaturating<int>(static_cast<double>(scaled._fontSize) * scale);
    scaled._dimensions.width *= scale;
    scaled._dimensions.height *= scale;
    scaled._stroke._strokeSize *= scale;
    scaled._shadow._shadowEnabled = false;

    int width = 0;
    int height = 0;
    bool premultiplied = false;
    Data bitmap = Device::getTextureDataForText(text, scaled, align, width, height, premultiplied);
    if (bitmap.isNull() || width <= 0 || height <= 0) {
        return false;
    }

    const unsigned char* pixels = bitmap.getBytes();
    // Four bytes a pixel: 100 × 20 needs 8000 bytes. A shorter bitmap is refused, and bytes beyond
    // that count are not uploaded.
    const ssize_t pixelsLen = static_cast<ssize_t>(width) * height * 4;
    if (bitmap.getSize() < pixelsLen) {
        return false;
    }
    // Starts out pointing at the bitmap's own bytes, so that without a conversion the free below
    // is skipped.
    unsigned char* converted = const_cast<unsigned char*>(pixels);
    ssize_t convertedLen = pixelsLen;
    PixelFormat format = PixelFormat::RGBA8888;
    const PixelFormat wanted = getDefaultAlphaPixelFormat();
    if (wanted != PixelFormat::AUTO && wanted != PixelFormat::RGBA8888) {
        format = convertDataToFormat(pixels, pixelsLen, PixelFormat::RGBA8888, wanted, &converted, &convertedLen);
    }
    const bool result = initWithData(converted, convertedLen, format, width, height,
                                     Size(static_cast<float>(width), static_cast<float>(height)));
    if (converted != pixels) {
        std::free(converted);
    }
    // Comes after initWithData, which clears the flag.
    _hasPremultipliedAlpha = premultiplied;
    return result;
}

// The image's own statement wins. Failing that, a PVR file follows the process-wide setting, and
// any other type counts as not premultiplied.
void Texture2D::takePremultipliedAlphaFrom(const Image* image)
{
    if (image->hasPremultipliedAlpha()) {
        _hasPremultipliedAlpha = image->isPremultipliedAlpha();
    } else if (image->getFileType() == Image::Format::PVR) {
        _hasPremultipliedAlpha = s_PVRHaveAlphaPremultiplied;
    } else {
        _hasPremultipliedAlpha = false;
    }
}

// Overwrites a rectangle of level 0 only; smaller levels keep their old pixels. The data must
// already be in the texture's format, and the rectangle must lie within the texture. True means
// that the call was issued, as the GL error flag is not read here.
bool Texture2D::updateWithData(const void* data, int offsetX, int offsetY, int width, int height)
{
    if (!_name) {
        return false;
    }
    const PixelFormatInfoMap& table = getPixelFormatInfoMap();
    auto found = table.find(_pixelFormat);
    if (found == table.end()) {
        return false;
    }
    GL::bindTexture2D(_name);
    glTexSubImage2D(GL_TEXTURE_2D, 0, offsetX, offsetY, width, height, found->second.format, found->second.type,
                    data);
    return true;
}

// Each side is judged alone: at 100 × 64, S must clamp but T may repeat. A refused request changes
// none of the four parameters.
void Texture2D::setTexParameters(const _TexParams& texParams)
{
    const bool wrapsWhole = (isPOT(_pixelsWide) || texParams.wrapS == GL_CLAMP_TO_EDGE) &&
                            (isPOT(_pixelsHigh) || texParams.wrapT == GL_CLAMP_TO_EDGE);
    if (!wrapsWhole) {
        LYASSERT(false, "GL_CLAMP_TO_EDGE should be used in NPOT dimensions");
        return;
    }
    GL::bindTexture2D(_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(texParams.minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(texParams.magFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(texParams.wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(texParams.wrapT));
}

// Before there is a GL texture only the flag changes, and initWithMipmaps picks the filters from
// it later. When the flag is already off, the GL is not called at all.
void Texture2D::setAliasTexParameters()
{
    if (!_antialiasEnabled) {
        return;
    }
    _antialiasEnabled = false;
    if (_name == 0) {
        return;
    }
    GL::bindTexture2D(_name);
    // The minifying filter keeps its mipmap form when there are levels, so that they stay in use;
    // magnifying never reads them.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// The mirror of setAliasTexParameters, with the same early exits and linear filters.
void Texture2D::setAntiAliasTexParameters()
{
    if (_antialiasEnabled) {
        return;
    }
    _antialiasEnabled = true;
    if (_name == 0) {
        return;
    }
    GL::bindTexture2D(_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// OpenGL ES 2.0 cannot generate levels for sides that are not powers of two, so 64 × 32 passes and
// 100 × 64 does not.
void Texture2D::generateMipmap()
{
    if (!(isPOT(_pixelsWide) && isPOT(_pixelsHigh))) {
        LYASSERT(false, "Mipmap texture only works in POT textures");
        return;
    }
    GL::bindTexture2D(_name);
    glGenerateMipmap(GL_TEXTURE_2D);
    // Makes later filter switches choose mipmap filters. The filter in force now is not changed by
    // this call.
    _hasMipmaps = true;
}

// Draws at one unit per texture pixel, with the point as the lower-left corner; the content scale
// plays no part.
void Texture2D::drawAtPoint(const Vec2& point)
{
    const float width = static_cast<float>(_pixelsWide) * _maxS;
    const float height = static_cast<float>(_pixelsHigh) * _maxT;
    drawInRect(Rect(point.x, point.y, width, height));
}

// Draws at once as a strip of two triangles under the director's current model-view matrix.
// Without a program, as before the first upload, nothing is drawn.
void Texture2D::drawInRect(const Rect& rect)
{
    if (!_shaderProgram) {
        return;
    }
    // The corners run in the same order as the vertices: those at y get _maxT and those at y + h
    // get 0. The first row of the data thus ends up at the top when y points up.
    const GLfloat coordinates[] = {0.0f, _maxT, _maxS, _maxT, 0.0f, 0.0f, _maxS, 0.0f};
    const float x = rect.origin.x;
    const float y = rect.origin.y;
    const float w = rect.size.width;
    const float h = rect.size.height;
    const GLfloat vertices[] = {x, y, x + w, y, x, y + h, x + w, y + h};

    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_TEX_COORD);
    _shaderProgram->use();
    Director* director = Director::getInstance();
    // Must follow use(), because GL uniforms are set on the program in use.
    _shaderProgram->setUniformsForBuiltins(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW));
    GL::bindTexture2D(_name);
    // Client-side arrays: no buffer may be bound while they are read.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
    // Reads the two local arrays before it returns, so they may live on the stack.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

std::string Texture2D::getDescription() const
{
    char text[128];
    std::snprintf(text, sizeof(text),
                  "<Texture2D | Name = %u | Dimensions = %ld x %ld | Coordinates = (%.2f, %.2f)>", _name,
                  static_cast<long>(_pixelsWide), static_cast<long>(_pixelsHigh), _maxS, _maxT);
    return text;
}

// Converts pixels to points: 200 × 100 pixels at scale 2 are 100 × 50. A scale of zero gives the
// pixel size instead of dividing by it.
Size Texture2D::getContentSize() const
{
    Director* director = Director::peekInstance();
    const float scale = director ? director->getContentScaleFactor() : 1.0f;
    if (scale == 0.0f) {
        return _contentSize;
    }
    return Size(_contentSize.width / scale, _contentSize.height / scale);
}

// Retains before releasing, so passing the program already held cannot destroy it in between. Null
// drops the program, after which drawInRect does nothing.
void Texture2D::setGLProgram(GLProgram* program)
{
    LY_SAFE_RETAIN(program);
    LY_SAFE_RELEASE(_shaderProgram);
    _shaderProgram = program;
}

} // namespace lyra
