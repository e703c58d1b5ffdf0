/*
 * Decodes pictures in many formats from a file or from memory into one pixel buffer, with mipmap
 * levels where the format has them, and writes pictures out as PNG or JPEG. Both file loaders end
 * in initWithImageData, which unpacks the bytes if they are packed, picks a format from the
 * leading bytes and calls one decoder. A decoder checks sizes against the input before it
 * allocates, then fills the shared members: buffer, length, width, height, render format and level
 * table. Level addresses point into that one buffer, so they hold only while it does. Saving takes
 * only the RGB888 and RGBA8888 layouts.
 */
#include "platform/Image.h"

#include "base/Configuration.h"
#include "base/Data.h"
#include "base/Macros.h"
#include "base/RegularFile.h"
#include "base/ZipUtils.h"
#include "platform/FileReplace.h"
#include "platform/FileUtils.h"
#include "renderer/TGALoader.h"
#include "renderer/TextureDecoders.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
// libjpeg needs FILE and size_t declared first.
#include <jpeglib.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace lyra {

namespace {

// Lets a unique_ptr hold the malloc-style buffer the unpackers hand out, so that it is freed on
// return and also when an error leaves the frame early.
struct FreeBuffer
{
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};

// Deletes a loaded TGA record through its own destroy function. initWithTGAData empties the
// record's imageData first, so pixels it took over are not released here a second time.
struct DestroyTGA
{
    void operator()(sImageTGA* tga) const { tgaDestroy(tga); }
};

using PixelFormat = Texture2D::PixelFormat;

// ---- bounds -------------------------------------------------------------------------------

// width × height × bytesPerPixel when both sides are positive and within the GPU's limit and
// the product fits a Data-sized buffer; 0 otherwise.
size_t checkedPixelBytes(long width, long height, long bytesPerPixel)
{
    const long maxSide = maxDecodedImageSide();
    // A zero result means refusal, and every caller treats it so. Sides are tested as signed long,
    // which also turns away zero and negative values before the casts to unsigned below.
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0 || width > maxSide || height > maxSide) {
        return 0;
    }
    // Multiplied in 64 bits and compared with the limit before the narrowing to size_t, so an
    // oversized product is seen as too big and not as a small wrapped number. For example 100 × 50
    // at 4 bytes gives 20,000.
    const uint64_t bytes =
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(bytesPerPixel);
    return bytes <= static_cast<uint64_t>(Data::kMaxSize) ? static_cast<size_t>(bytes) : 0;
}

// ---- pixel buffers --------------------------------------------------------------------------

// A decoded picture is written once, front to back, right after it is allocated. With 4 KB
// pages a 2048 × 2048 RGBA picture takes 4,096 page faults on that first touch, which on a
// virtual machine cost as much as the decode itself; backed by 2 MB pages it takes eight.
// The buffer is released with std::free like any other.
unsigned char* allocatePixels(size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kHugePage = size_t(2) << 20;
    // Large pages are only asked for from 4 MB up. The address is aligned to 2 MB because a large
    // page can only back an aligned range, and the advice covers whole large pages only: of 5 MB,
    // the first 4 MB are advised and the rest stays on small pages.
    if (bytes >= 2 * kHugePage) {
        void* buffer = nullptr;
        // posix_memalign reports failure through its return value, so that is what is tested. Its
        // memory may be passed to std::free, which clearPixels and the destructor rely on.
        if (posix_memalign(&buffer, kHugePage, bytes) != 0) {
            return nullptr;
        }
        // Advice only: where the kernel has no large page to give, small pages serve.
        madvise(buffer, bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
        return static_cast<unsigned char*>(buffer);
    }
#endif
    return static_cast<unsigned char*>(std::malloc(bytes));
}

// The engine's premultiplication, c × (a + 1) / 256, over whole RGBA pixels.
void premultiplyPixels(unsigned char* pixels, size_t count)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // One pixel per 32-bit word: red and blue share a multiply in 16-bit lanes (255 × 256
    // never carries into the next lane), green takes another; the compiler vectorises this.
    for (size_t i = 0; i < count; ++i) {
        // Copied in and out with memcpy because the byte pointer need not be aligned for a 32-bit
        // load, and reading it through a cast pointer would break the aliasing rules.
        uint32_t v;
        std::memcpy(&v, pixels + 4 * i, 4);
        // Adding 1 makes full alpha exact: 255 becomes 256, and c × 256 / 256 is c again. Alpha 0
        // becomes 1, and c / 256 is 0 for any colour byte.
        const uint32_t alpha = (v >> 24) + 1u;
        // On a little-endian machine red is the lowest byte and alpha the highest. Bytes 200, 100,
        // 50, 127 use the factor 128 and give 100, 50, 25, with alpha kept at 127. The mask after
        // the shift drops the fraction bits that blue's product leaves between the two lanes.
        const uint32_t redBlue = (((v & 0x00FF00FFu) * alpha) >> 8) & 0x00FF00FFu;
        const uint32_t green = (((v & 0x0000FF00u) * alpha) >> 8) & 0x0000FF00u;
        v = redBlue | green | (v & 0xFF000000u);
        std::memcpy(pixels + 4 * i, &v, 4);
    }
#else
    // The same arithmetic byte by byte, for hosts whose 32-bit words do not put red in the lowest
    // byte. Both branches must give equal results.
    for (size_t i = 0; i < count; ++i) {
        unsigned char* p = pixels + 4 * i;
        const unsigned alpha = p[3] + 1u;
        p[0] = static_cast<unsigned char>((p[0] * alpha) >> 8);
        p[1] = static_cast<unsigned char>((p[1] * alpha) >> 8);
        p[2] = static_cast<unsigned char>((p[2] * alpha) >> 8);
    }
#endif
}

// Puts the value together from single bytes, so neither the alignment of p nor the byte order of
// the host matters. The bytes 34 00 00 00 (hex) give 52. The caller must have checked that four
// bytes are there.
inline uint32_t readLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t readLE64(const unsigned char* p)
{
    return static_cast<uint64_t>(readLE32(p)) | (static_cast<uint64_t>(readLE32(p + 4)) << 32);
}

// value & (value - 1) clears the lowest set bit, so only a power of two is left with nothing: 64 &
// 63 is 0, while 96 & 95 is 64. Zero has no bit to clear and is ruled out separately.
inline bool isPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// ---- PNG ------------------------------------------------------------------------------------

struct MemorySource
{
    // Borrowed from the decoder's caller, never freed here. The source itself lives on the
    // decoder's stack and must outlast the library's last read.
    const unsigned char* data;
    size_t size;
    // The next byte to read. The callbacks move it only after a check against size, which keeps
    // the subtraction size - offset from wrapping.
    size_t offset;
};

// Feeds libpng from memory. A request is met in full or not at all, since libpng gives a read
// callback no way to report a short count.
void pngReadCallback(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length <= source->size - source->offset) {
        std::memcpy(out, source->data + source->offset, length);
        source->offset += length;
    } else {
        // Does not return: png_error goes through pngErrorCallback, which jumps to the recovery
        // point set in initWithPngData. A truncated file ends this way.
        png_error(png, "pngReaderCallback failed");
    }
}

// libpng's errors come back to the recovery point; nothing is printed.
void pngErrorCallback(png_structp png, png_const_charp)
{
    // libpng requires that an error handler does not return. The value 1 is what makes the setjmp
    // in the reader or writer come back non-zero and take its clean-up branch.
    png_longjmp(png, 1);
}

// A warning leaves libpng able to carry on, so the picture is still decoded.
void pngWarningCallback(png_structp, png_const_charp) {}

// ---- JPEG -----------------------------------------------------------------------------------

struct JpegErrorManager
{
    // Must stay the first member: libjpeg only knows a pointer to this part, and jpegErrorExit
    // casts that pointer back to the whole structure.
    jpeg_error_mgr pub;
    // Has to be set with setjmp before the first library call that can fail, because jpegErrorExit
    // jumps to it without further checks.
    std::jmp_buf recovery;
    char message[JMSG_LENGTH_MAX > 200 ? JMSG_LENGTH_MAX : 200];
};

// Takes the place of libjpeg's default handler, which would end the process. It must not return
// either, hence the jump back into the function that is decoding or encoding.
void jpegErrorExit(j_common_ptr cinfo)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->recovery, 1);
}

// Corrupt-data warnings would go to stderr; the decoder reports through its result only.
void jpegOutputMessage(j_common_ptr) {}

// ---- TIFF -----------------------------------------------------------------------------------

tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* source = static_cast<MemorySource*>(handle);
    // The sign is tested first, as a negative size cast to size_t would become huge. A read that
    // would pass the end copies nothing, returns 0 and leaves the offset where it was.
    if (size < 0 || source->offset > source->size || static_cast<size_t>(size) > source->size - source->offset) {
        return 0;
    }
    std::memcpy(buffer, source->data + source->offset, static_cast<size_t>(size));
    source->offset += static_cast<size_t>(size);
    return size;
}

// TIFFClientOpen wants a full set of callbacks. The picture is opened with mode "r", so reporting
// that no bytes were written is enough.
tmsize_t tiffWrite(thandle_t, void*, tmsize_t)
{
    return 0;
}

// Moves the read position within the buffer. A target must name an existing byte: in a buffer of
// 100 bytes, SEEK_SET to 99 is taken and to 100 is refused. A refusal returns -1 and does not
// change the offset.
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<MemorySource*>(handle);
    uint64_t target = 0;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = source->offset + offset;
        break;
    case SEEK_END:
        target = source->size - 1 - offset;
        break;
    default:
        return static_cast<toff_t>(-1);
    }
    if (target >= source->size) {
        return static_cast<toff_t>(-1);
    }
    source->offset = static_cast<size_t>(target);
    return target;
}

// There is nothing to close, since the bytes belong to the caller of the decoder.
int tiffClose(thandle_t)
{
    return 0;
}

toff_t tiffSize(thandle_t handle)
{
    return static_cast<MemorySource*>(handle)->size;
}

// Returning 0 says that mapping is not available, which makes libtiff fetch its data through
// tiffRead and the bounds check there.
int tiffMap(thandle_t, void**, toff_t*)
{
    return 0;
}

// Needs no body, as tiffMap never maps anything.
void tiffUnmap(thandle_t, void*, toff_t) {}

// libtiff's message handlers are global to the process, and pictures may be decoded on more than
// one thread. call_once sets them a single time and makes later callers wait until that is done.
void silenceTiff()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

// ---- PVR ------------------------------------------------------------------------------------

constexpr int kPVRHeaderSize = 52;
// Compared with the file's first four bytes read as a little-endian word, both in detectFormat and
// in initWithPVRv3Data. The two must agree, or a file would be routed to a decoder that refuses
// it.
constexpr uint32_t kPVRv3Version = 0x03525650;
// A bit of the flags word at offset 4 of a version 3 header.
constexpr uint32_t kPVRv3FlagPremultiplied = 0x02;

// Keyed by the lowest byte of the flags word in a version 2 header. A code that is not listed
// makes the load fail. The map is a function-local static, so it is built on first use and its
// construction is thread-safe.
const std::map<uint32_t, PixelFormat>& pvrV2Formats()
{
    static const std::map<uint32_t, PixelFormat> formats = {
        {16, PixelFormat::RGBA4444}, {17, PixelFormat::RGB5A1},  {18, PixelFormat::RGBA8888},
        {19, PixelFormat::RGB565},   {21, PixelFormat::RGB888},  {22, PixelFormat::I8},
        {23, PixelFormat::AI88},     {24, PixelFormat::PVRTC2A}, {25, PixelFormat::PVRTC4A},
        {26, PixelFormat::BGRA8888}, {27, PixelFormat::A8},
    };
    return formats;
}

// Joins the two format words of a version 3 header into one key, so that a single look-up matches
// both. The words 0x61 and 0x08 give 0x0000000800000061.
constexpr uint64_t pvrV3Key(uint32_t low, uint32_t high)
{
    return static_cast<uint64_t>(low) | (static_cast<uint64_t>(high) << 32);
}

// Keyed by pvrV3Key. The entries with a zero high word and a low word from 0 to 3 are the PVRTC
// formats, the same range initWithPVRv3Data tests for. A new compressed entry there needs that
// test and its block sizes looked at too.
const std::map<uint64_t, PixelFormat>& pvrV3Formats()
{
    static const std::map<uint64_t, PixelFormat> formats = {
        {pvrV3Key(0x61726762, 0x08080808), PixelFormat::BGRA8888},
        {pvrV3Key(0x61626772, 0x08080808), PixelFormat::RGBA8888},
        {pvrV3Key(0x61626772, 0x04040404), PixelFormat::RGBA4444},
        {pvrV3Key(0x61626772, 0x01050505), PixelFormat::RGB5A1},
        {pvrV3Key(0x00626772, 0x00050605), PixelFormat::RGB565},
        {pvrV3Key(0x00626772, 0x00080808), PixelFormat::RGB888},
        {pvrV3Key(0x00000061, 0x00000008), PixelFormat::A8},
        {pvrV3Key(0x0000006C, 0x00000008), PixelFormat::I8},
        {pvrV3Key(0x0000616C, 0x00000808), PixelFormat::AI88},
        {pvrV3Key(0, 0), PixelFormat::PVRTC2},
        {pvrV3Key(1, 0), PixelFormat::PVRTC2A},
        {pvrV3Key(2, 0), PixelFormat::PVRTC4},
        {pvrV3Key(3, 0), PixelFormat::PVRTC4A},
    };
    return formats;
}

// Bytes of one PVR level: blocks of blockW × blockH pixels, at least 2 × 2 of them.
uint64_t pvrLevelSize(uint32_t width, uint32_t height, int blockWidth, int blockHeight, int bpp)
{
    // The division rounds down and the minimum below makes up for small levels. With 4 × 4 blocks
    // at 4 bits a pixel, 16 × 16 is 16 blocks of 8 bytes, 128 in all, and 4 × 4 counts as 2 × 2
    // blocks, 32 bytes.
    uint64_t widthBlocks = width / static_cast<uint32_t>(blockWidth);
    uint64_t heightBlocks = height / static_cast<uint32_t>(blockHeight);
    // The minimum also hits uncompressed formats, whose block is one pixel: a 1 × 1 level at 32
    // bits is counted as 16 bytes. Callers therefore cut the result to the data that is left.
    widthBlocks = std::max<uint64_t>(widthBlocks, 2);
    heightBlocks = std::max<uint64_t>(heightBlocks, 2);
    return widthBlocks * heightBlocks * (static_cast<uint64_t>(blockWidth * blockHeight * bpp) / 8);
}

// The bytes an upload of one level reads. Compressed levels are uploaded with their recorded
// length, which the GL checks itself; an uncompressed level is read as width × height pixels
// whatever its recorded length, so it must hold them all.
uint64_t pvrLevelPixelBytes(uint32_t width, uint32_t height, int bpp, bool compressed)
{
    // Zero for a compressed level makes the callers' comparison "size < needed" false, so only
    // uncompressed levels can fail it. A 16 × 8 level at 16 bits needs 256 bytes.
    return compressed ? 0 : static_cast<uint64_t>(width) * height * static_cast<uint64_t>(bpp) / 8;
}

// ---- DDS and KTX ----------------------------------------------------------------------------

constexpr size_t kDDSHeaderSize = 128;
constexpr size_t kKTXHeaderSize = 64;

// Bytes of one level in 4 × 4 pixel blocks, partial blocks counted whole. A 10 × 6 level has 3 × 2
// blocks, 48 bytes at 8 a block. A side halved down to 0 counts as 1, so the level still takes a
// block.
inline uint64_t blockLevelSize(uint32_t width, uint32_t height, uint32_t blockSize)
{
    const uint64_t w = std::max<uint32_t>(width, 1);
    const uint64_t h = std::max<uint32_t>(height, 1);
    return blockSize * ((w + 3) / 4) * ((h + 3) / 4);
}

// ---- saving ---------------------------------------------------------------------------------

// The encoded bytes of a picture, gathered in memory: the file is replaced whole once they are
// complete (replaceFile), through a temporary its owner recognises and removes when a
// killed writer left it.
struct EncodedBytes
{
    // Allocated and grown by the memory stream, and owned by this object. The pointer and the size
    // are only up to date after a flush or a close of the stream.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = nullptr;

    // When the stream cannot be opened, file stays null. saveToFile tests for that before it hands
    // the stream to an encoder.
    EncodedBytes() { file = open_memstream(&buffer, &size); }
    // The stream is closed before the buffer is freed, since closing still writes to the buffer
    // and updates both members. This is also the path taken when an encoder fails before finish is
    // called.
    ~EncodedBytes()
    {
        if (file) {
            std::fclose(file);
        }
        std::free(buffer);
    }
    // Not copyable: the stream keeps the addresses of buffer and size, and a copy would also close
    // and free the same things twice.
    EncodedBytes(const EncodedBytes&) = delete;
    EncodedBytes& operator=(const EncodedBytes&) = delete;

    // The bytes written, once the stream is closed; false when it could not be.
    bool finish(std::string* bytes)
    {
        // The flush pushes out what stdio still holds, so an error that only shows up then is
        // counted as well. Both tests need the stream open and therefore come before the close.
        const bool ok = file && std::fflush(file) == 0 && !std::ferror(file);
        if (file) {
            std::fclose(file);
            // Marks the stream as closed, so that the destructor does not close it again.
            file = nullptr;
        }
        if (ok) {
            // Assigned by length, because encoded pictures contain zero bytes and a plain C string
            // copy would stop at the first.
            bytes->assign(buffer ? buffer : "", size);
        }
        return ok;
    }
};

// Expects rows packed without padding, 4 bytes a pixel with alpha and 3 without, and straight
// alpha. saveToFile converts to that beforehand. False means libpng reported an error, and the
// stream may then hold part of a picture.
bool writePng(FILE* file, const unsigned char* pixels, int width, int height, bool withAlpha)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngErrorCallback, pngWarningCallback);
    if (!png) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Any libpng error from here on comes back to this point with a non-zero value. The write
    // structures exist by then and are released here. The file is not closed, as it belongs to the
    // caller.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t rowBytes = static_cast<size_t>(width) * (withAlpha ? 4 : 3);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * rowBytes));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Takes packed RGB rows of 3 bytes a pixel. As in writePng, the stream stays the caller's and may
// hold part of a picture after a failure.
bool writeJpeg(FILE* file, const unsigned char* rgb, int width, int height)
{
    jpeg_compress_struct cinfo;
    // Zeroed so that destroying it is safe whatever point an error comes back from.
    std::memset(&cinfo, 0, sizeof(cinfo));
    JpegErrorManager error;
    // jpeg_std_error fills the whole table with defaults, so the two replacements must come after
    // it.
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = jpegErrorExit;
    error.pub.output_message = jpegOutputMessage;
    // Set before jpeg_create_compress because that call can already raise an error.
    if (setjmp(error.recovery)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults are derived from in_color_space, so that field is set before this call, and the
    // quality after it, since the call resets it.
    jpeg_set_defaults(&cinfo);
    // The platform encoder's quality 1.0 is the library's best.
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

Image::Image()
    : _data(nullptr), _dataLen(0), _width(0), _height(0), _fileType(Format::UNKOWN),
      _renderFormat(PixelFormat::NONE), _preMulti(false), _mipmaps(), _numberOfMipmaps(0),
      _hasPremultipliedAlpha(true)
{
}

// Releases with std::free, so whatever is stored in _data must come from malloc, calloc or
// posix_memalign and never from new.
Image::~Image()
{
    std::free(_data);
}

// The common way out for decoders that fail after _data was set. The pointer is nulled so the
// destructor does not free it again, and the level count goes to 0 because the level addresses
// pointed into the freed block. Width, height and render format keep their values, so they say
// nothing about whether pixels exist.
void Image::clearPixels()
{
    std::free(_data);
    _data = nullptr;
    _dataLen = 0;
    _numberOfMipmaps = 0;
}

// Loads by a name that the file utilities resolve, which ties this method to the main thread. The
// file's bytes are released on return, so a decoder must not keep pointers into them.
bool Image::initWithImageFile(const std::string& path)
{
    _filePath = FileUtils::getInstance()->fullPathForFilename(path);
    Data data = FileUtils::getInstance()->getDataFromFile(_filePath, false, kFileSizeHint);
    if (data.isNull()) {
        // Given the name that was asked for, not the resolved path.
        FileUtils::getInstance()->noteIfMissing(path);
        return false;
    }
    return initWithImageData(data.getBytes(), data.getSize());
}

// Decoders complain through this method and never through the assertion macros directly, since the
// same decoder code runs on the main thread and on loader threads.
void Image::reportProblem(const char* message) const
{
    if (_offMainThread) {
        // The script engine belongs to the main thread: only the log hears of it.
        LYASSERT_NO_SCRIPT(false, message);
    } else {
        LYASSERT(false, message);
    }
}

// The loader for other threads: it takes a complete path, reads the file itself and then shares
// the decoders with the main-thread route.
bool Image::initWithImageFileThreadSafe(const std::string& fullpath)
{
    _filePath = fullpath;
    // Set before any decoding, because reportProblem reads it to choose how to complain. Nothing
    // in these methods sets it back.
    _offMainThread = true;
    // Read here rather than through the file utilities: their path look-up and its cache
    // belong to the main thread, and this path is to be taken as it is.
    FILE* file = fullpath.empty() ? nullptr : regular_file::fopen(fullpath.c_str(), "rb");
    if (!file) {
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        // Checked before the insert, so the vector never grows past the limit a Data buffer has,
        // even when the file is endless or still growing.
        if (bytes.size() + got > static_cast<size_t>(Data::kMaxSize)) {
            std::fclose(file);
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end of the file and on an error. Only ferror tells them apart,
    // and it has to be asked while the stream is open.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || bytes.empty()) {
        return false;
    }
    return initWithImageData(bytes.data(), static_cast<ssize_t>(bytes.size()));
}

// Tries the signatures from top to bottom and returns the first match, so the order is part of the
// result. Each test checks the length before it touches the bytes, and a new one must do the same.
Image::Format Image::detectFormat(const unsigned char* data, ssize_t dataLen)
{
    static const unsigned char kPNGSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Nine bytes are asked for: the signature plus at least one byte more. A file that is nothing
    // but the signature is not taken as PNG.
    if (dataLen >= 9 && std::memcmp(data, kPNGSignature, 8) == 0) {
        return Format::PNG;
    }
    if (dataLen >= 2 && data[0] == 'q' && data[1] == 'z') {
        return Format::QZPIC;
    }
    if (dataLen >= 5 && data[0] == 0xFF && data[1] == 0xD8) {
        return Format::JPG;
    }
    if (isTiff(data, dataLen)) {
        return Format::TIFF;
    }
    if (isWebp(data, dataLen)) {
        return Format::WEBP;
    }
    // Version 2 carries its tag at offset 44 and version 3 its version word at the start. Both
    // headers have 52 bytes, so one length test covers both reads.
    if (dataLen >= kPVRHeaderSize &&
        (std::memcmp(data + 44, "PVR!", 4) == 0 || readLE32(data) == kPVRv3Version)) {
        return Format::PVR;
    }
    if (dataLen >= ETC_PKM_HEADER_SIZE && etc1_pkm_is_valid(data)) {
        return Format::ETC;
    }
    if (dataLen >= 3 && std::memcmp(data, "DDS", 3) == 0) {
        return Format::S3TC;
    }
    // Compares bytes 1 to 3 and leaves byte 0 out, as the letters do not start the file.
    if (dataLen >= 4 && std::memcmp(data + 1, "KTX", 3) == 0) {
        return Format::ATITC;
    }
    // Not yet a failure: TGA has no signature at its start, so initWithImageData tries that loader
    // for whatever is left over.
    return Format::UNKOWN;
}

// The single entry to the decoders. Packed input is inflated first, the format is detected on the
// result, and the matching decoder fills the members. Only one layer of packing is removed.
bool Image::initWithImageData(const unsigned char* data, ssize_t dataLen)
{
    if (!data || dataLen < 1) {
        return false;
    }
    // The decoders' complaints are raised as Lua errors in a call from a script: the buffers
    // made here are held by owners that free them however this frame is left.
    unsigned char* inflated = nullptr;
    ssize_t unpackedLen = 0;
    const bool lyz = ZipUtils::isLYZBuffer(data, dataLen);
    const bool gzip = !lyz && ZipUtils::isGZipBuffer(data, dataLen);
    if (lyz) {
        unpackedLen = ZipUtils::inflateLYZBuffer(data, dataLen, &inflated);
    } else if (gzip) {
        unpackedLen = ZipUtils::inflateMemory(data, dataLen, &inflated);
    }
    // Takes ownership straight after the inflate calls and before any return, so a failed
    // unpacking that left a buffer behind is covered too.
    const std::unique_ptr<unsigned char, FreeBuffer> unpacked(inflated);
    // Packed input that yields nothing ends here. Otherwise the still packed bytes would go on to
    // the format test.
    if ((lyz || gzip) && unpackedLen <= 0) {
        return false;
    }
    const unsigned char* bytes = unpacked ? unpacked.get() : data;
    const ssize_t length = unpacked ? unpackedLen : dataLen;

    bool result = false;
    // Works on the unpacked bytes, so any of the formats may arrive packed.
    _fileType = detectFormat(bytes, length);
    switch (_fileType) {
    case Format::PNG:
        result = initWithPngData(bytes, length);
        break;
    case Format::QZPIC:
        result = initWithQZPICData(bytes, length);
        break;
    case Format::JPG:
        result = initWithJpgData(bytes, length);
        break;
    case Format::TIFF:
        result = initWithTiffData(bytes, length);
        break;
    case Format::WEBP:
        result = initWithWebpData(bytes, length);
        break;
    case Format::PVR:
        result = initWithPVRData(bytes, length);
        break;
    case Format::ETC:
        result = initWithETCData(bytes, length);
        break;
    case Format::S3TC:
        result = initWithS3TCData(bytes, length);
        break;
    case Format::ATITC:
        result = initWithATITCData(bytes, length);
        break;
    default: {
        // The record owns its pixels until initWithTGAData takes them. When the status is not
        // TGA_OK they are released with it as this case ends, after the complaint was made.
        const std::unique_ptr<sImageTGA, DestroyTGA> tga(tgaLoadBuffer(bytes, static_cast<long>(length)));
        if (tga && tga->status == TGA_OK) {
            result = initWithTGAData(tga.get());
        } else {
            reportProblem("unsupport image format!");
        }
        break;
    }
    }
    return result;
}

// Copies ready RGBA pixels of 8 bits a channel. A 2 × 2 picture needs 16 bytes: less is refused
// and anything beyond is ignored. preMulti only records what the caller says about the pixels,
// which are not changed.
bool Image::initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height,
                            int /*bitsPerComponent*/, bool preMulti)
{
    if (width <= 0 || height <= 0) {
        return false;
    }
    const size_t bytes = checkedPixelBytes(width, height, 4);
    if (!data || bytes == 0 || dataLen < static_cast<ssize_t>(bytes)) {
        return false;
    }
    _renderFormat = PixelFormat::RGBA8888;
    _width = width;
    _height = height;
    _preMulti = preMulti;
    _data = allocatePixels(bytes);
    if (!_data) {
        return false;
    }
    _dataLen = static_cast<ssize_t>(bytes);
    std::memcpy(_data, data, bytes);
    return true;
}

// Accepts both byte orders a TIFF may have, "II" for little-endian and "MM" for big-endian. memcmp
// is needed as the signatures contain a zero byte.
bool Image::isTiff(const unsigned char* data, ssize_t dataLen)
{
    return dataLen >= 5 && ((std::memcmp(data, "II\x2A\x00", 4) == 0) || std::memcmp(data, "MM\x00\x2A", 4) == 0);
}

// Bytes 4 to 7 lie between the two tags and hold a length that differs from file to file, so they
// are not compared.
bool Image::isWebp(const unsigned char* data, ssize_t dataLen)
{
    return dataLen >= 13 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

// Brings any PNG down to 8 bits a channel with 1 to 4 channels, reads it row by row into _data and
// premultiplies RGBA. An error inside libpng at any step ends at the recovery point below.
bool Image::initWithPngData(const unsigned char* data, ssize_t dataLen)
{
    if (!data || dataLen < 8 || png_sig_cmp(data, 0, 8) != 0) {
        return false;
    }
    // libpng compares this string with the library that is running and returns null when the two
    // do not go together, which the next test turns into a plain failure.
    png_structp png = png_create_read_struct("1.6.2", nullptr, pngErrorCallback, pngWarningCallback);
    if (!png) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    MemorySource source{data, static_cast<size_t>(dataLen), 0};
    // A jump back here can come before or after _data was allocated, and clearPixels copes with
    // both. It works because _data is a member: a plain local changed after setjmp would have no
    // reliable value here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        clearPixels();
        return false;
    }
    png_set_read_fn(png, &source, pngReadCallback);
    png_read_info(png, info);

    const png_byte colorType = png_get_color_type(png, info);
    const png_byte bitDepth = png_get_bit_depth(png, info);
    // From here to the row set-up each option removes one variation, so that four colour types
    // remain: small grey depths grow to 8 bits, palette entries become RGB, a transparency chunk
    // becomes an alpha channel and 16-bit channels lose their low byte. A palette picture with
    // transparency thus ends as RGBA.
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
    }
    if (bitDepth == 16) {
        png_set_strip_16(png);
    }
    if (bitDepth < 8) {
        png_set_packing(png);
    }
    // Returns the number of times all rows must be read: 1 normally, 7 for an interlaced picture.
    const int passes = png_set_interlace_handling(png);
    // Has to follow every transformation above and come before the queries below, which otherwise
    // would still describe the file's layout and not that of the output rows.
    png_read_update_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Asked again after the update, as the transformations may have changed the type read earlier.
    switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_GRAY:
        _renderFormat = PixelFormat::I8;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        _renderFormat = PixelFormat::AI88;
        break;
    case PNG_COLOR_TYPE_RGB:
        _renderFormat = PixelFormat::RGB888;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        _renderFormat = PixelFormat::RGBA8888;
        break;
    default:
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // The bytes per pixel come from the row size: a row 100 pixels wide with 300 bytes has 3. The
    // maximum with 1 avoids a division by zero, and a zero width is refused by the check itself.
    const size_t bytes = checkedPixelBytes(static_cast<long>(width), static_cast<long>(height),
                                           static_cast<long>(rowBytes / std::max<png_uint_32>(width, 1)));
    // The second test makes sure that the rows are exactly width × channels bytes. The buffer is
    // sized from that product while libpng writes rowBytes for each row, so the two must match.
    if (bytes == 0 || rowBytes * height != bytes) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    _data = allocatePixels(bytes);
    if (!_data) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    _dataLen = static_cast<ssize_t>(bytes);
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    const bool rgba = _renderFormat == PixelFormat::RGBA8888;
    // A row of a picture read in one pass is final as soon as it is read: premultiplied
    // there, while it is still in the cache. Interlaced rows are final after the last pass.
    const bool premultiplyRows = rgba && passes == 1;
    // Each pass goes over the same rows and fills in more of their pixels, so the buffer must be
    // left alone between passes.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            unsigned char* row = _data + static_cast<size_t>(y) * rowBytes;
            png_read_row(png, row, nullptr);
            if (premultiplyRows) {
                premultiplyPixels(row, width);
            }
        }
    }
    // Reads on to the end chunk. A file broken after its last row fails here and loses the pixels
    // already decoded.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    // Pixels must be multiplied once only: 200 at alpha 127 becomes 100, and a second round would
    // make it 50. So rows done in the loop are just flagged, and only interlaced RGBA goes through
    // premultipliedAlpha.
    if (premultiplyRows) {
        _preMulti = true;
    } else if (rgba) {
        premultipliedAlpha();
    } else {
        _preMulti = false;
    }
    return true;
}

// Decodes to one grey byte or three RGB bytes a pixel, never with alpha. initWithQZPICData also
// uses it, for the colour part of its own format.
bool Image::initWithJpgData(const unsigned char* data, ssize_t dataLen)
{
    if (!data || dataLen <= 0) {
        return false;
    }
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof(cinfo));
    JpegErrorManager error;
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = jpegErrorExit;
    error.pub.output_message = jpegOutputMessage;
    // Set before the decompressor is created, since creation can fail as well. The zeroed
    // structure makes the destroy call harmless at that early point, and clearPixels drops a
    // picture that broke off half way.
    if (setjmp(error.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        clearPixels();
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(dataLen));
    jpeg_read_header(&cinfo, TRUE);
    // Grey pictures keep one byte a pixel. For all others RGB is requested, and a colour space
    // that libjpeg cannot convert to it ends as an error at the recovery point.
    if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        _renderFormat = PixelFormat::I8;
    } else {
        cinfo.out_color_space = JCS_RGB;
        _renderFormat = PixelFormat::RGB888;
    }
    // Works out the output size without starting the decoder, so that an oversized picture is
    // refused before libjpeg allocates its working buffers.
    jpeg_calc_output_dimensions(&cinfo);
    const size_t bytes =
        checkedPixelBytes(cinfo.output_width, cinfo.output_height, cinfo.out_color_components);
    if (bytes == 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    _width = static_cast<int>(cinfo.output_width);
    _height = static_cast<int>(cinfo.output_height);
    _data = allocatePixels(bytes);
    if (!_data) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    _dataLen = static_cast<ssize_t>(bytes);
    const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    // jpeg_read_scanlines moves output_scanline on, which both selects the next row and ends the
    // loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = _data + static_cast<size_t>(cinfo.output_scanline) * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Destroying is allowed in any state and frees everything the decompressor holds, so no
    // finishing call is needed once the rows are read.
    jpeg_destroy_decompress(&cinfo);
    _preMulti = false;
    return true;
}

// Lets libtiff convert whatever the file holds to RGBA with the first row on top. The file is read
// through the callbacks above, from memory only.
bool Image::initWithTiffData(const unsigned char* data, ssize_t dataLen)
{
    if (!data || dataLen <= 0) {
        return false;
    }
    silenceTiff();
    MemorySource source{data, static_cast<size_t>(dataLen), 0};
    // The name is only a label for libtiff's messages, no such file is opened. tif keeps the
    // address of source, so TIFFClose must run before this function returns, on failure too.
    TIFF* tif = TIFFClientOpen("file.tif", "r", &source, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                               tiffMap, tiffUnmap);
    if (!tif) {
        return false;
    }
    // Start at 0 because TIFFGetField leaves a variable untouched when its tag is absent.
    // checkedPixelBytes then refuses the picture.
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    const size_t bytes = checkedPixelBytes(static_cast<long>(width), static_cast<long>(height), 4);
    if (bytes == 0) {
        TIFFClose(tif);
        return false;
    }
    auto* raster = static_cast<uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(bytes)));
    if (!raster) {
        TIFFClose(tif);
        return false;
    }
    bool result = false;
    // A raster that cannot be read leaves nothing to show: failure, not a picture of
    // whatever the buffer held.
    if (TIFFReadRGBAImageOriented(tif, width, height, raster, ORIENTATION_TOPLEFT, 0)) {
        _data = allocatePixels(bytes);
        if (_data) {
            // libtiff packs each pixel into a 32-bit word with red in the lowest byte, so on a
            // little-endian machine a plain copy gives the bytes in the order R, G, B, A.
            std::memcpy(_data, raster, bytes);
            _dataLen = static_cast<ssize_t>(bytes);
            _width = static_cast<int>(width);
            _height = static_cast<int>(height);
            _renderFormat = PixelFormat::RGBA8888;
            // The library's RGBA interface hands out associated (premultiplied) alpha.
            _preMulti = true;
            result = true;
        }
    }
    // The raster is released here on success and on failure alike, as _data holds its own copy.
    _TIFFfree(raster);
    TIFFClose(tif);
    return result;
}

// Decodes straight into _data, with no copy in between. The length, size and format members are
// only set once the decoder has succeeded.
bool Image::initWithWebpData(const unsigned char* data, ssize_t dataLen)
{
    if (!data || dataLen <= 0) {
        return false;
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        return false;
    }
    // Reads just the header. It gives the size needed to check and allocate the buffer before any
    // pixel is decoded.
    if (WebPGetFeatures(data, static_cast<size_t>(dataLen), &config.input) != VP8_STATUS_OK) {
        return false;
    }
    if (config.input.width == 0 || config.input.height == 0) {
        return false;
    }
    const size_t bytes = checkedPixelBytes(config.input.width, config.input.height, 4);
    if (bytes == 0) {
        return false;
    }
    _data = allocatePixels(bytes);
    if (!_data) {
        return false;
    }
    config.output.colorspace = MODE_RGBA;
    config.output.u.RGBA.rgba = _data;
    config.output.u.RGBA.stride = config.input.width * 4;
    config.output.u.RGBA.size = bytes;
    // Tells the library that the pixels belong to the caller. WebPFreeDecBuffer then leaves them
    // alone, on success as well as before the clearPixels in the failure branch.
    config.output.is_external_memory = 1;
    if (WebPDecode(data, static_cast<size_t>(dataLen), &config) != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        clearPixels();
        return false;
    }
    WebPFreeDecBuffer(&config.output);
    _dataLen = static_cast<ssize_t>(bytes);
    _width = config.input.width;
    _height = config.input.height;
    _renderFormat = PixelFormat::RGBA8888;
    return true;
}

// Each version's reader checks its own mark first, so a version 3 file falls through the first one
// without side effects.
bool Image::initWithPVRData(const unsigned char* data, ssize_t dataLen)
{
    return initWithPVRv2Data(data, dataLen) || initWithPVRv3Data(data, dataLen);
}

// Reads the older header, copies everything behind it and cuts the copy into levels until the
// recorded data length is used up. The number of levels follows from the sizes and is not read
// from the header.
bool Image::initWithPVRv2Data(const unsigned char* data, ssize_t dataLen)
{
    if (!data || dataLen < kPVRHeaderSize || std::memcmp(data + 44, "PVR!", 4) != 0) {
        return false;
    }
    _hasPremultipliedAlpha = false;
    Configuration* configuration = Configuration::getInstance();
    const uint32_t height = readLE32(data + 4);
    const uint32_t width = readLE32(data + 8);
    const uint32_t flags = readLE32(data + 16);
    const uint32_t headerDataLength = readLE32(data + 20);
    // Without support for other sizes both sides must be powers of two: 128 × 64 passes and 100 ×
    // 64 does not.
    if (!configuration->supportsNPOT() && (!isPowerOfTwo(width) || !isPowerOfTwo(height))) {
        return false;
    }
    const uint32_t formatFlag = flags & 0xFF;
    if ((formatFlag == 24 || formatFlag == 25) && !configuration->supportsPVRTC()) {
        return false;
    }
    auto found = pvrV2Formats().find(formatFlag);
    if (found == pvrV2Formats().end()) {
        return false;
    }
    const PixelFormat format = found->second;
    auto info = Texture2D::getPixelFormatInfoMap().find(format);
    if (info == Texture2D::getPixelFormatInfoMap().end()) {
        return false;
    }
    // The header's data length must lie within the bytes that follow it, and a file with
    // no pixel data has nothing to show.
    const uint64_t available = static_cast<uint64_t>(dataLen) - kPVRHeaderSize;
    // The size check with one byte a pixel is there for its limits on the two sides. The bytes
    // really needed depend on the format and are tested level by level below.
    if (headerDataLength == 0 || headerDataLength > available || checkedPixelBytes(width, height, 1) == 0) {
        return false;
    }
    if (format == PixelFormat::BGRA8888 && !configuration->supportsBGRA8888()) {
        return false;
    }

    _numberOfMipmaps = 0;
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    _renderFormat = format;
    // Everything behind the header is copied, also bytes past the recorded length. The levels
    // below only ever cover the recorded part.
    _dataLen = dataLen - kPVRHeaderSize;
    _data = static_cast<unsigned char*>(std::malloc(_dataLen > 0 ? static_cast<size_t>(_dataLen) : 1));
    if (!_data) {
        _dataLen = 0;
        return false;
    }
    std::memcpy(_data, data + kPVRHeaderSize, static_cast<size_t>(_dataLen));

    const int bpp = info->second.bpp;
    uint32_t levelWidth = width;
    uint32_t levelHeight = height;
    uint64_t offset = 0;
    // An 8 × 8 picture at 32 bits with 340 bytes gives levels of 256, 64 and 16 bytes. The 1 × 1
    // level is counted as 16 by pvrLevelSize, is cut to the 4 bytes left and still holds its
    // pixel, and the loop ends there.
    while (offset < headerDataLength) {
        // Going on would write past the level table. The levels found so far are kept and the load
        // still succeeds.
        if (_numberOfMipmaps >= LY_MIPMAP_MAX) {
            reportProblem("Image: Maximum number of mimpaps reached. Increate the LY_MIPMAP_MAX value");
            break;
        }
        // One pixel per block is right for the uncompressed formats, while the two PVRTC formats
        // replace it with their own block shape.
        int blockWidth = 1;
        int blockHeight = 1;
        if (format == PixelFormat::PVRTC4A) {
            blockWidth = 4;
            blockHeight = 4;
        } else if (format == PixelFormat::PVRTC2A) {
            blockWidth = 8;
            blockHeight = 4;
        }
        uint64_t size = pvrLevelSize(levelWidth, levelHeight, blockWidth, blockHeight, bpp);
        size = std::min<uint64_t>(size, headerDataLength - offset);
        if (size < pvrLevelPixelBytes(levelWidth, levelHeight, bpp, info->second.compressed)) {
            // The data length cuts into this level's pixels: an upload would read past them.
            clearPixels();
            return false;
        }
        _mipmaps[_numberOfMipmaps].address = _data + offset;
        _mipmaps[_numberOfMipmaps].len = static_cast<int>(size);
        ++_numberOfMipmaps;
        offset += size;
        // Each level halves both sides and rounds down, but a side never drops below 1: 8 × 2 is
        // followed by 4 × 1 and then 2 × 1.
        levelWidth = std::max<uint32_t>(levelWidth >> 1, 1);
        levelHeight = std::max<uint32_t>(levelHeight >> 1, 1);
    }
    return true;
}

// Unlike version 2, the number of levels comes from the header here, and a block of metadata of
// variable length sits between header and pixels.
bool Image::initWithPVRv3Data(const unsigned char* data, ssize_t dataLen)
{
    if (!data || dataLen < kPVRHeaderSize || readLE32(data) != kPVRv3Version) {
        return false;
    }
    Configuration* configuration = Configuration::getInstance();
    const uint32_t flags = readLE32(data + 4);
    const uint32_t formatLow = readLE32(data + 8);
    const uint32_t formatHigh = readLE32(data + 12);
    const uint32_t height = readLE32(data + 24);
    const uint32_t width = readLE32(data + 28);
    const int32_t mipmapCount = static_cast<int32_t>(readLE32(data + 44));
    const uint32_t metadataLength = readLE32(data + 48);

    // The same keys as the first PVRTC rows of pvrV3Formats. This flag decides about the hardware
    // check here and about the block shape in the loop.
    const bool pvrtc = formatHigh == 0 && formatLow <= 3;
    if (pvrtc && !configuration->supportsPVRTC()) {
        return false;
    }
    auto found = pvrV3Formats().find(pvrV3Key(formatLow, formatHigh));
    if (found == pvrV3Formats().end()) {
        return false;
    }
    const PixelFormat format = found->second;
    auto info = Texture2D::getPixelFormatInfoMap().find(format);
    if (info == Texture2D::getPixelFormatInfoMap().end()) {
        return false;
    }
    // Added in 64 bits, so a huge metadata length cannot wrap round to a small offset. An offset
    // at or past the end is refused, since no pixels would be left.
    const uint64_t dataOffset = static_cast<uint64_t>(kPVRHeaderSize) + metadataLength;
    if (dataOffset >= static_cast<uint64_t>(dataLen) || checkedPixelBytes(width, height, 1) == 0) {
        return false;
    }

    if (flags & kPVRv3FlagPremultiplied) {
        _preMulti = true;
    }
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    _renderFormat = format;
    _dataLen = dataLen - static_cast<ssize_t>(dataOffset);
    _data = static_cast<unsigned char*>(std::malloc(_dataLen > 0 ? static_cast<size_t>(_dataLen) : 1));
    if (!_data) {
        _dataLen = 0;
        return false;
    }
    std::memcpy(_data, data + dataOffset, static_cast<size_t>(_dataLen));

    int levels = mipmapCount;
    if (levels >= LY_MIPMAP_MAX) {
        reportProblem("Image: Maximum number of mimpaps reached. Increate the LY_MIPMAP_MAX value");
        levels = LY_MIPMAP_MAX;
    }
    // The count was read as a signed number, so a negative one ends up as no levels, as zero does.
    // The pixels are loaded all the same.
    _numberOfMipmaps = levels > 0 ? levels : 0;

    const int bpp = info->second.bpp;
    const uint64_t total = static_cast<uint64_t>(_dataLen);
    uint32_t levelWidth = width;
    uint32_t levelHeight = height;
    uint64_t offset = 0;
    for (int i = 0; i < _numberOfMipmaps; ++i) {
        if (format == PixelFormat::BGRA8888 && !configuration->supportsBGRA8888()) {
            clearPixels();
            return false;
        }
        int blockWidth = 1;
        int blockHeight = 1;
        if (pvrtc) {
            // Low words 0 and 1 are the formats with blocks 8 pixels wide, 2 and 3 those with 4.
            // At 2 bits a pixel, 32 × 32 is 4 × 8 blocks of 8 bytes, 256 in all.
            blockWidth = formatLow >= 2 ? 4 : 8;
            blockHeight = 4;
        }
        // Levels narrower or shorter than two blocks are counted as two by the size rule,
        // more than they hold: the last of them ends with the data.
        const uint64_t size =
            std::min<uint64_t>(pvrLevelSize(levelWidth, levelHeight, blockWidth, blockHeight, bpp), total - offset);
        // A level whose pixels run past the data would hand the upload bytes that are not there.
        if (size < pvrLevelPixelBytes(levelWidth, levelHeight, bpp, info->second.compressed)) {
            reportProblem("LYTexurePVR: Invalid lenght");
            clearPixels();
            return false;
        }
        _mipmaps[i].address = _data + offset;
        _mipmaps[i].len = static_cast<int>(size);
        // size was cut to total - offset, so offset never passes total and that subtraction cannot
        // wrap on the next round.
        offset += size;
        levelWidth = std::max<uint32_t>(levelWidth >> 1, 1);
        levelHeight = std::max<uint32_t>(levelHeight >> 1, 1);
    }
    return true;
}

// Decodes the single level of a PKM file in software, to RGB888 without alpha.
bool Image::initWithETCData(const unsigned char* data, ssize_t dataLen)
{
    if (!data || dataLen < ETC_PKM_HEADER_SIZE || !etc1_pkm_is_valid(data)) {
        return false;
    }
    const uint32_t width = etc1_pkm_get_width(data);
    const uint32_t height = etc1_pkm_get_height(data);
    if (width == 0 || height == 0) {
        return false;
    }
    if (Configuration::getInstance()->supportsETC()) {
        // No compressed ETC upload on this platform.
        return false;
    }
    // Every 4 × 4 block takes 8 bytes and partial blocks count whole: 10 × 6 pixels are 3 × 2
    // blocks, 48 bytes. The test has to come before decoding, as etc1_decode_image is not told how
    // long its input is.
    const uint64_t blockBytes = static_cast<uint64_t>((width + 3) / 4) * ((height + 3) / 4) * 8;
    if (blockBytes > static_cast<uint64_t>(dataLen - ETC_PKM_HEADER_SIZE)) {
        return false;
    }
    const size_t bytes = checkedPixelBytes(width, height, 3);
    if (bytes == 0) {
        return false;
    }
    _data = static_cast<unsigned char*>(std::malloc(bytes));
    if (!_data) {
        return false;
    }
    _dataLen = static_cast<ssize_t>(bytes);
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    _renderFormat = PixelFormat::RGB888;
    // The last two arguments are the bytes per pixel and per row. They match the width × height ×
    // 3 bytes allocated above, so rows have no padding. A result other than 0 is a failure.
    if (etc1_decode_image(data + ETC_PKM_HEADER_SIZE, _data, width, height, 3, width * 3) != 0) {
        clearPixels();
        return false;
    }
    return true;
}

// Reads a DDS file with DXT1, DXT3 or DXT5 blocks. All levels are measured against the file first,
// then the blocks are either kept for the GPU or decoded to RGBA, depending on what the device
// supports.
bool Image::initWithS3TCData(const unsigned char* data, ssize_t dataLen)
{
    if (!data || dataLen < static_cast<ssize_t>(kDDSHeaderSize)) {
        return false;
    }
    const uint32_t height = readLE32(data + 12);
    const uint32_t width = readLE32(data + 16);
    uint32_t mipmapCount = readLE32(data + 28);
    const unsigned char* code = data + 84;
    S3TCDecodeFlag flag;
    PixelFormat compressedFormat;
    if (std::memcmp(code, "DXT1", 4) == 0) {
        flag = S3TCDecodeFlag::DXT1;
        compressedFormat = PixelFormat::S3TC_DXT1;
    } else if (std::memcmp(code, "DXT3", 4) == 0) {
        flag = S3TCDecodeFlag::DXT3;
        compressedFormat = PixelFormat::S3TC_DXT3;
    } else if (std::memcmp(code, "DXT5", 4) == 0) {
        flag = S3TCDecodeFlag::DXT5;
        compressedFormat = PixelFormat::S3TC_DXT5;
    } else {
        return false;
    }
    if (checkedPixelBytes(width, height, 4) == 0) {
        return false;
    }
    // Files without further levels may record 0 here, yet the main picture always counts as one.
    if (mipmapCount <= 1) {
        mipmapCount = 1;
    }
    const uint32_t levels = std::min<uint32_t>(mipmapCount, LY_MIPMAP_MAX);
    const uint32_t blockSize = flag == S3TCDecodeFlag::DXT1 ? 8 : 16;
    const unsigned char* blocks = data + kDDSHeaderSize;
    const uint64_t available = static_cast<uint64_t>(dataLen) - kDDSHeaderSize;

    // Every level's blocks must be in the file before anything points at them.
    uint64_t encodedTotal = 0;
    uint64_t decodedTotal = 0;
    uint32_t walked = 0;
    // Stops at the recorded count, at the table's limit or once both sides are 0. An 8 × 2 picture
    // gives 8 × 2, 4 × 1, 2 × 0 and 1 × 0, the zeros counted as 1. In DXT1 that is 16 + 8 + 8 + 8
    // = 40 bytes encoded and 64 + 16 + 8 + 4 = 92 decoded.
    for (uint32_t w = width, h = height; walked < levels && (w || h); ++walked, w >>= 1, h >>= 1) {
        encodedTotal += blockLevelSize(w, h, blockSize);
        decodedTotal += static_cast<uint64_t>(std::max<uint32_t>(w, 1)) * std::max<uint32_t>(h, 1) * 4;
    }
    if (encodedTotal > available) {
        return false;
    }

    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    // The GPU takes the blocks as they are, so they are copied unchanged and only the level table
    // is worked out.
    if (Configuration::getInstance()->supportsS3TC()) {
        _renderFormat = compressedFormat;
        _dataLen = static_cast<ssize_t>(available);
        _data = static_cast<unsigned char*>(std::malloc(available > 0 ? static_cast<size_t>(available) : 1));
        if (!_data) {
            _dataLen = 0;
            return false;
        }
        std::memcpy(_data, blocks, static_cast<size_t>(available));
        uint64_t offset = 0;
        uint32_t w = width;
        uint32_t h = height;
        // Uses the same halving and the same size rule as the measuring loop, so offset stays
        // within the total already checked. The loops must be changed together.
        for (uint32_t i = 0; i < walked; ++i, w >>= 1, h >>= 1) {
            const uint64_t size = blockLevelSize(w, h, blockSize);
            _mipmaps[i].address = _data + offset;
            _mipmaps[i].len = static_cast<int>(size);
            offset += size;
        }
        _numberOfMipmaps = static_cast<int>(walked);
        return true;
    }

    _renderFormat = PixelFormat::RGBA8888;
    // The earlier check covered the first level only. This one is for the sum of all levels, which
    // is what gets allocated.
    if (decodedTotal > static_cast<uint64_t>(Data::kMaxSize)) {
        return false;
    }
    // Pixels of levels under 4 × 4 are not decoded; they read as transparent black.
    _data = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(decodedTotal), 1));
    if (!_data) {
        return false;
    }
    _dataLen = static_cast<ssize_t>(decodedTotal);
    uint64_t encodedOffset = 0;
    uint64_t decodedOffset = 0;
    uint32_t w = width;
    uint32_t h = height;
    for (uint32_t i = 0; i < walked; ++i, w >>= 1, h >>= 1) {
        const uint32_t levelWidth = std::max<uint32_t>(w, 1);
        const uint32_t levelHeight = std::max<uint32_t>(h, 1);
        const uint64_t decodedSize = static_cast<uint64_t>(levelWidth) * levelHeight * 4;
        // Input and output advance at different rates: an 8 × 8 level in DXT1 reads 32 bytes and
        // fills 256. That is why two offsets are kept.
        s3tc_decode(blocks + encodedOffset, _data + decodedOffset, static_cast<int>(levelWidth),
                    static_cast<int>(levelHeight), flag);
        _mipmaps[i].address = _data + decodedOffset;
        _mipmaps[i].len = static_cast<int>(decodedSize);
        encodedOffset += blockLevelSize(w, h, blockSize);
        decodedOffset += decodedSize;
    }
    _numberOfMipmaps = static_cast<int>(walked);
    return true;
}

// Reads a KTX file with one of three ATC formats, in the same two ways as initWithS3TCData. The
// difference lies in the layout, where a 4-byte size word stands in front of each level.
bool Image::initWithATITCData(const unsigned char* data, ssize_t dataLen)
{
    if (!data || dataLen < static_cast<ssize_t>(kKTXHeaderSize)) {
        return false;
    }
    const uint32_t glInternalFormat = readLE32(data + 28);
    const uint32_t width = readLE32(data + 36);
    const uint32_t height = readLE32(data + 40);
    uint32_t mipmapCount = readLE32(data + 56);
    const uint32_t keyValueLength = readLE32(data + 60);

    // The format word selects three things that belong together: the bytes per block, the format
    // for a direct upload and the mode of the software decoder.
    uint32_t blockSize = 0;
    PixelFormat compressedFormat = PixelFormat::NONE;
    ATITCDecodeFlag flag = ATITCDecodeFlag::ATC_RGB;
    switch (glInternalFormat) {
    case 0x8C92:
        blockSize = 8;
        compressedFormat = PixelFormat::ATC_RGB;
        flag = ATITCDecodeFlag::ATC_RGB;
        break;
    case 0x8C93:
        blockSize = 16;
        compressedFormat = PixelFormat::ATC_EXPLICIT_ALPHA;
        flag = ATITCDecodeFlag::ATC_EXPLICIT_ALPHA;
        break;
    case 0x87EE:
        blockSize = 16;
        compressedFormat = PixelFormat::ATC_INTERPOLATED_ALPHA;
        flag = ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA;
        break;
    default:
        // No block size: nothing can be walked.
        return false;
    }
    if (checkedPixelBytes(width, height, 4) == 0) {
        return false;
    }
    if (mipmapCount <= 1) {
        mipmapCount = 1;
    }
    const uint32_t levels = std::min<uint32_t>(mipmapCount, LY_MIPMAP_MAX);
    // Level data: after the header, the key-value data and each level's size word.
    const uint64_t levelsStart = kKTXHeaderSize + static_cast<uint64_t>(keyValueLength);
    const uint64_t length = static_cast<uint64_t>(dataLen);
    // Makes sure that the first size word is inside the file, which also keeps length - start
    // below from going negative.
    if (levelsStart + 4 > length) {
        return false;
    }
    uint64_t encodedEnd = levelsStart;
    uint64_t decodedTotal = 0;
    uint32_t walked = 0;
    for (uint32_t w = width, h = height; walked < levels && (w || h); ++walked, w >>= 1, h >>= 1) {
        // The 4 is the level's size word. Its value is not used, as sizes are worked out from the
        // sides. One 8 × 8 level at 8 bytes a block with no key-value data ends at 64 + 4 + 32 =
        // 100.
        encodedEnd += 4 + blockLevelSize(w, h, blockSize);
        decodedTotal += static_cast<uint64_t>(std::max<uint32_t>(w, 1)) * std::max<uint32_t>(h, 1) * 4;
    }
    // The last level needs its blocks, not a size word after them.
    if (encodedEnd > length) {
        return false;
    }

    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    if (Configuration::getInstance()->supportsATITC()) {
        // Skips the first size word, so the copy begins with the first level's blocks and level 0
        // lies at offset 0.
        const uint64_t start = levelsStart + 4;
        _renderFormat = compressedFormat;
        _dataLen = static_cast<ssize_t>(length - start);
        _data = static_cast<unsigned char*>(std::malloc(_dataLen > 0 ? static_cast<size_t>(_dataLen) : 1));
        if (!_data) {
            _dataLen = 0;
            return false;
        }
        std::memcpy(_data, data + start, static_cast<size_t>(_dataLen));
        uint64_t offset = 0;
        uint32_t w = width;
        uint32_t h = height;
        for (uint32_t i = 0; i < walked; ++i, w >>= 1, h >>= 1) {
            const uint64_t size = blockLevelSize(w, h, blockSize);
            _mipmaps[i].address = _data + offset;
            _mipmaps[i].len = static_cast<int>(size);
            // The copy still contains the size words between levels, and the extra 4 steps over
            // the next one. For 8 × 8 at 8 bytes a block, level 0 is 32 bytes at offset 0 and
            // level 1 is 8 bytes at offset 36.
            offset += size + 4;
        }
        _numberOfMipmaps = static_cast<int>(walked);
        return true;
    }

    _renderFormat = PixelFormat::RGBA8888;
    if (decodedTotal > static_cast<uint64_t>(Data::kMaxSize)) {
        return false;
    }
    // Zeroed memory, as in initWithS3TCData, so pixels the decoder does not write have a defined
    // value.
    _data = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(decodedTotal), 1));
    if (!_data) {
        return false;
    }
    _dataLen = static_cast<ssize_t>(decodedTotal);
    uint64_t encodedOffset = levelsStart + 4;
    uint64_t decodedOffset = 0;
    uint32_t w = width;
    uint32_t h = height;
    for (uint32_t i = 0; i < walked; ++i, w >>= 1, h >>= 1) {
        const uint32_t levelWidth = std::max<uint32_t>(w, 1);
        const uint32_t levelHeight = std::max<uint32_t>(h, 1);
        const uint64_t decodedSize = static_cast<uint64_t>(levelWidth) * levelHeight * 4;
        atitc_decode(data + encodedOffset, _data + decodedOffset, static_cast<int>(levelWidth),
                     static_cast<int>(levelHeight), flag);
        _mipmaps[i].address = _data + decodedOffset;
        _mipmaps[i].len = static_cast<int>(decodedSize);
        // Counts in the file's own bytes, unlike the copy used for direct uploads. With no
        // key-value data the 8 × 8 example starts at 68 and its next level at 104.
        encodedOffset += blockLevelSize(w, h, blockSize) + 4;
        decodedOffset += decodedSize;
    }
    _numberOfMipmaps = static_cast<int>(walked);
    return true;
}

// Combines two streams into one RGBA picture. After a 13-byte header comes a zlib-packed plane
// with one alpha byte a pixel, and the rest of the data is a JPEG with the colours. Alpha and
// colour are merged and premultiplied in one go.
bool Image::initWithQZPICData(const unsigned char* data, ssize_t dataLen)
{
    constexpr ssize_t kQZPICHeaderSize = 13;
    constexpr uint32_t kPlaneSizeMask = 0xe71b;
    constexpr uint32_t kCompressedLengthMask = 0xfa4d;
    if (!data || dataLen < kQZPICHeaderSize) {
        return false;
    }
    // Both lengths are stored XORed with a constant. A stored length word of 0xfa29 gives 0x64, so
    // 100 bytes.
    const uint32_t planeSize = readLE32(data + 4) ^ kPlaneSizeMask;
    const uint32_t compressedLength = readLE32(data + 8) ^ kCompressedLengthMask;
    const unsigned scale = data[12];
    // The packed plane must end within the data. This keeps the JPEG's start and length, computed
    // from it below, inside the input.
    if (static_cast<uint64_t>(compressedLength) > static_cast<uint64_t>(dataLen - kQZPICHeaderSize)) {
        return false;
    }

    // The colour part first: its size bounds what the alpha plane has to hold.
    const unsigned char* jpeg = data + kQZPICHeaderSize + compressedLength;
    const ssize_t jpegLength = dataLen - kQZPICHeaderSize - static_cast<ssize_t>(compressedLength);
    if (!initWithJpgData(jpeg, jpegLength)) {
        return false;
    }
    // A grey JPEG decodes to one byte a pixel, while the merge loop below reads three.
    if (_renderFormat != PixelFormat::RGB888) {
        clearPixels();
        return false;
    }
    const size_t pixels = static_cast<size_t>(_width) * static_cast<size_t>(_height);

    // No stream of c bytes inflates to more than c × kMaxDeflateExpansion, so a larger
    // recorded plane size only asks for memory that could never be filled.
    const uint64_t capacity =
        std::min<uint64_t>(planeSize, static_cast<uint64_t>(compressedLength) * kMaxDeflateExpansion);
    // The plane needs one byte for each pixel. A capacity below that can never be enough, so
    // nothing is allocated for it.
    if (capacity < pixels) {
        clearPixels();
        return false;
    }
    auto* plane = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(capacity)));
    if (!plane) {
        clearPixels();
        return false;
    }
    uLongf planeLength = static_cast<uLongf>(capacity);
    // uncompress replaces planeLength with the bytes it really produced. The second test is needed
    // because a stream may be sound and still too short, and the loop would then read bytes that
    // were never written.
    if (uncompress(plane, &planeLength, data + kQZPICHeaderSize, compressedLength) != Z_OK || planeLength < pixels) {
        std::free(plane);
        clearPixels();
        return false;
    }

    const size_t bytes = pixels * 4;
    auto* rgba = allocatePixels(bytes);
    if (!rgba) {
        std::free(plane);
        clearPixels();
        return false;
    }
    // Finds the largest power of two not above scale: 4 gives a shift of 2, 5 also gives 2, and 0
    // or 1 give none.
    unsigned shift = 0;
    if (scale >= 2) {
        while ((2u << shift) <= scale) {
            ++shift;
        }
    }
    const unsigned char* rgb = _data;
    for (size_t i = 0; i < pixels; ++i) {
        // Undoes the scaling of the stored alpha: with a shift of 2, a stored 60 becomes 240. The
        // mask keeps the result to 8 bits, so a stored 64 would become 0.
        const unsigned alpha = (static_cast<unsigned>(plane[i]) << shift) & 0xFF;
        // The same formula as premultiplyPixels, so both routes give equal pixels for equal input.
        rgba[4 * i] = static_cast<unsigned char>((rgb[3 * i] * (alpha + 1)) >> 8);
        rgba[4 * i + 1] = static_cast<unsigned char>((rgb[3 * i + 1] * (alpha + 1)) >> 8);
        rgba[4 * i + 2] = static_cast<unsigned char>((rgb[3 * i + 2] * (alpha + 1)) >> 8);
        rgba[4 * i + 3] = static_cast<unsigned char>(alpha);
    }
    std::free(plane);
    // Only now may the JPEG's pixels go, because rgb pointed into them during the merge.
    std::free(_data);
    _data = rgba;
    _dataLen = static_cast<ssize_t>(bytes);
    _renderFormat = PixelFormat::RGBA8888;
    _preMulti = true;
    return true;
}

// Takes over the loader's pixel buffer without copying it. On both ways out past the first check
// imageData is null, so the record's owner no longer has the pixels to free.
bool Image::initWithTGAData(sImageTGA* tgaData)
{
    if (!tgaData || !tgaData->imageData) {
        return false;
    }
    PixelFormat format = PixelFormat::NONE;
    // Types 2 and 10 hold colour and type 3 holds grey. Only the depths listed have a matching
    // pixel format, and everything else is refused.
    if (tgaData->type == 2 || tgaData->type == 10) {
        switch (tgaData->pixelDepth) {
        case 32:
            format = PixelFormat::RGBA8888;
            break;
        case 24:
            format = PixelFormat::RGB888;
            break;
        case 16:
            format = PixelFormat::RGB5A1;
            break;
        default:
            break;
        }
    } else if (tgaData->type == 3 && tgaData->pixelDepth == 8) {
        format = PixelFormat::I8;
    }
    if (format == PixelFormat::NONE) {
        std::free(tgaData->imageData);
        tgaData->imageData = nullptr;
        return false;
    }
    _renderFormat = format;
    _width = tgaData->width;
    _height = tgaData->height;
    _data = tgaData->imageData;
    tgaData->imageData = nullptr;
    // Worked out from the sides and the depth, as the record is not asked for a length: 10 × 10
    // pixels at 24 bits are 300 bytes.
    _dataLen = static_cast<ssize_t>(_width) * _height * tgaData->pixelDepth / 8;
    // Replaces the unknown format that detectFormat had given.
    _fileType = Format::TGA;
    _preMulti = false;
    return true;
}

// Changes the pixels in place and does not look at _preMulti first, so it is to be called once, on
// straight alpha. Other layouts are reported and left as they are.
void Image::premultipliedAlpha()
{
    if (_renderFormat != PixelFormat::RGBA8888) {
        reportProblem("The pixel format should be RGBA8888!");
        return;
    }
    premultiplyPixels(_data, _dataLen > 0 ? static_cast<size_t>(_dataLen) / 4 : 0);
    _preMulti = true;
}

int Image::getBitPerPixel() const
{
    return Texture2D::getBitsPerPixelForFormat(_renderFormat);
}

// The format table is asked first, and the list covers compressed formats the table may not have.
// DXT1 and ATC_RGB are missing from the list on that route and so count as opaque.
bool Image::hasAlpha() const
{
    const auto& table = Texture2D::getPixelFormatInfoMap();
    auto found = table.find(_renderFormat);
    if (found != table.end()) {
        return found->second.alpha;
    }
    return _renderFormat == PixelFormat::S3TC_DXT3 || _renderFormat == PixelFormat::S3TC_DXT5 ||
           _renderFormat == PixelFormat::ATC_EXPLICIT_ALPHA || _renderFormat == PixelFormat::ATC_INTERPOLATED_ALPHA;
}

// Works like hasAlpha, with the table first. The list is longer here because it also names the
// compressed formats without alpha.
bool Image::isCompressed() const
{
    const auto& table = Texture2D::getPixelFormatInfoMap();
    auto found = table.find(_renderFormat);
    if (found != table.end()) {
        return found->second.compressed;
    }
    return _renderFormat == PixelFormat::ETC || _renderFormat == PixelFormat::S3TC_DXT1 ||
           _renderFormat == PixelFormat::S3TC_DXT3 || _renderFormat == PixelFormat::S3TC_DXT5 ||
           _renderFormat == PixelFormat::ATC_RGB || _renderFormat == PixelFormat::ATC_EXPLICIT_ALPHA ||
           _renderFormat == PixelFormat::ATC_INTERPOLATED_ALPHA;
}

// Chooses the format from the name: PNG when ".png" appears in it in any case, JPEG otherwise. The
// lower-case copy serves that test alone, and the file is written under the name as given.
bool Image::saveToFile(const std::string& filename, bool isToRGB)
{
    std::string lower = filename;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return saveToFile(filename, lower.find(".png") != std::string::npos ? Format::PNG : Format::JPG, isToRGB);
}

// Converts the pixels to what the encoder takes, encodes into memory and only then touches the
// file. A failed encoding therefore leaves an existing file as it was.
bool Image::saveToFile(const std::string& filename, Format format, bool isToRGB, std::string* reason)
{
    // The reason is optional, so it is only written when the caller passed a place for it.
    // Returning false from here lets each refusal be a single statement.
    const auto refuse = [reason](const std::string& why) {
        if (reason) {
            *reason = why;
        }
        return false;
    };
    if (format != Format::PNG && format != Format::JPG) {
        return refuse("only PNG and JPEG are written");
    }
    // Only the layouts the encoders take: anything else would be read as the wrong bytes.
    const bool rgba = _renderFormat == PixelFormat::RGBA8888;
    if (!_data || (!rgba && _renderFormat != PixelFormat::RGB888) || _width <= 0 || _height <= 0 ||
        _dataLen < static_cast<ssize_t>(static_cast<size_t>(_width) * _height * (rgba ? 4 : 3))) {
        return refuse("the image has no pixels of a layout the encoders take");
    }
    const bool png = format == Format::PNG;
    // Alpha survives only in a PNG, from a layout that has it, and when the caller did not ask for
    // RGB.
    const bool keepAlpha = png && hasAlpha() && !isToRGB;
    const size_t pixels = static_cast<size_t>(_width) * static_cast<size_t>(_height);

    // Stays null when the pixels can be encoded as they are: RGB888, or RGBA with straight alpha
    // that is to be kept. Freeing null at the end is harmless.
    unsigned char* converted = nullptr;
    const unsigned char* pixelsOut = _data;
    if (keepAlpha && _preMulti) {
        // The 32-bit layout is premultiplied-last, and PNG stores straight alpha.
        converted = static_cast<unsigned char*>(std::malloc(pixels * 4));
        if (!converted) {
            return false;
        }
        for (size_t i = 0; i < pixels; ++i) {
            const unsigned char* p = _data + 4 * i;
            unsigned char* q = converted + 4 * i;
            const unsigned alpha = p[3];
            for (int c = 0; c < 3; ++c) {
                // Divides alpha out again, rounding to nearest: 100 at alpha 127 gives 25,563 /
                // 127 = 201. The cap at 255 catches colours larger than their alpha, and alpha 0
                // gives black, which avoids dividing by zero.
                q[c] = alpha ? static_cast<unsigned char>(std::min(255u, (p[c] * 255u + alpha / 2) / alpha)) : 0;
            }
            q[3] = static_cast<unsigned char>(alpha);
        }
        pixelsOut = converted;
    } else if (!keepAlpha && rgba) {
        converted = static_cast<unsigned char*>(std::malloc(pixels * 3));
        if (!converted) {
            return false;
        }
        for (size_t i = 0; i < pixels; ++i) {
            // Drops the fourth byte and leaves the colours unchanged, so premultiplied ones are
            // stored as they would look on black.
            std::memcpy(converted + 3 * i, _data + 4 * i, 3);
        }
        pixelsOut = converted;
    }

    EncodedBytes encoded;
    std::string bytes;
    // Each step runs only if the one before succeeded: stream, encoder, then finish. bytes is
    // therefore filled only from a complete picture.
    const bool encodedWhole = encoded.file &&
                              (png ? writePng(encoded.file, pixelsOut, _width, _height, keepAlpha)
                                   : writeJpeg(encoded.file, pixelsOut, _width, _height)) &&
                              encoded.finish(&bytes);
    // Not earlier, since pixelsOut may point into this buffer while the encoder runs. Not after
    // the test below either, or a failed encoding would leak it.
    std::free(converted);
    if (!encodedWhole) {
        return refuse("the picture could not be encoded");
    }
    // Replaced whole: another writer of the same picture never meets a
    // part of this one, and a temporary a killed writer left goes at this write.
    std::string why;
    if (!replaceFile(filename, bytes, FileLock::kKeepMode, &why)) {
        return refuse(why);
    }
    return true;
}

} // namespace lyra
