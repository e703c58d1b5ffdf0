/*
 * Turns the bytes of a TGA file into an sImageTGA record whose pixels are bottom row first, with
 * red ahead of blue when a pixel has three bytes or more. tgaLoad reads a file and passes its
 * bytes to tgaLoadBuffer, which drives the steps in a fixed order: header, type and depth checks,
 * pixel copy or run-length expansion, then the row flip. The pixel readers rely on the size, depth
 * and 18 header bytes that tgaLoadHeader has checked, so they cannot run first. A step that fails
 * writes its reason into the record's status, and the record is still returned for tgaDestroy to
 * free.
 */
#include "renderer/TGALoader.h"

#include "platform/FileUtils.h"
#include "renderer/TextureDecoders.h"

#include <cstdlib>
#include <cstring>

namespace lyra {

namespace {

constexpr unsigned long kHeaderSize = 18;
// A run-length packet is at least a header byte and one pixel, and stands for at most 128.
constexpr unsigned long kMaxPixelsPerPacket = 128;

// Where the pixels start: after the header, the image-ID field (its length is byte 0) and a
// colour map when byte 1 says there is one. 0 when the bytes end before that.
unsigned long pixelDataOffset(const unsigned char* buffer, unsigned long bufSize)
{
    // Reads header bytes 0 to 7 unchecked, so the caller must have 18 bytes. With a 5-byte ID
    // field and a map of 256 entries of 24 bits, the pixels start at 18 + 5 + 256 * 3 = 791.
    unsigned long offset = kHeaderSize + buffer[0];
    if (buffer[1] == 1) {
        const unsigned long entries = buffer[5] | (static_cast<unsigned long>(buffer[6]) << 8);
        // Entry bits round up to whole bytes: 15 bits take 2 bytes.
        const unsigned long entryBytes = (static_cast<unsigned long>(buffer[7]) + 7) / 8;
        offset += entries * entryBytes;
    }
    // A real offset is at least 18, so 0 cannot be mistaken for one.
    return offset <= bufSize ? offset : 0;
}

inline size_t pixelBytes(const sImageTGA* info)
{
    return static_cast<size_t>(info->pixelDepth / 8);
}

inline size_t imageBytes(const sImageTGA* info)
{
    return static_cast<size_t>(info->width) * static_cast<size_t>(info->height) * pixelBytes(info);
}

} // namespace

// Fills the fields in file order, so a record cut short still holds what was read. Success leaves
// status untouched; tgaLoadBuffer sets it at the end.
bool tgaLoadHeader(const unsigned char* buffer, unsigned long bufSize, sImageTGA* info)
{
    if (bufSize < 3) {
        info->status = TGA_ERROR_MEMORY;
        return false;
    }
    info->type = buffer[2];
    if (bufSize < 17) {
        info->status = TGA_ERROR_MEMORY;
        return false;
    }
    // Sizes are little-endian 16-bit values. One of 32768 or more turns negative here and is
    // refused by the check below.
    info->width = static_cast<signed short>(buffer[12] | (buffer[13] << 8));
    info->height = static_cast<signed short>(buffer[14] | (buffer[15] << 8));
    info->pixelDepth = buffer[16];
    if (bufSize < kHeaderSize) {
        info->status = TGA_ERROR_MEMORY;
        return false;
    }
    // Bit 0x20 marks rows stored top first; these are the ones that need reversing.
    info->flipped = (buffer[17] & 0x20) ? 1 : 0;
    // Sizes that cannot be allocated, or not sensibly: nothing, negative, or beyond a texture.
    const int maxSide = maxDecodedImageSide();
    if (info->width <= 0 || info->height <= 0 || info->width > maxSide || info->height > maxSide) {
        info->status = TGA_ERROR_MEMORY;
        return false;
    }
    return true;
}

bool tgaLoadImageData(const unsigned char* buffer, unsigned long bufSize, sImageTGA* info)
{
    const unsigned long offset = pixelDataOffset(buffer, bufSize);
    const size_t total = imageBytes(info);
    // The subtraction cannot wrap, because a nonzero offset is at most bufSize.
    if (offset == 0 || bufSize - offset < total) {
        info->status = TGA_ERROR_READING_FILE;
        return false;
    }
    info->imageData = static_cast<unsigned char*>(std::malloc(total));
    if (!info->imageData) {
        info->status = TGA_ERROR_MEMORY;
        return false;
    }
    std::memcpy(info->imageData, buffer + offset, total);
    const size_t mode = pixelBytes(info);
    // The file stores blue first, so the first and third bytes swap; a fourth byte stays in place.
    // Pixels of one or two bytes are kept as they are.
    if (mode >= 3) {
        for (size_t i = 0; i + mode <= total; i += mode) {
            const unsigned char blue = info->imageData[i];
            info->imageData[i] = info->imageData[i + 2];
            info->imageData[i + 2] = blue;
        }
    }
    return true;
}

bool tgaLoadRLEImageData(const unsigned char* buffer, unsigned long bufSize, sImageTGA* info)
{
    const unsigned long offset = pixelDataOffset(buffer, bufSize);
    const size_t mode = pixelBytes(info);
    const size_t pixels = static_cast<size_t>(info->width) * static_cast<size_t>(info->height);
    // Bytes that cannot hold the packets of the whole picture would leave most of a large
    // buffer unwritten: refuse them before allocating.
    if (offset == 0 || pixels > kMaxPixelsPerPacket * (bufSize - offset)) {
        info->status = TGA_ERROR_READING_FILE;
        return false;
    }
    // Pixels the stream does not reach stay zero.
    info->imageData = static_cast<unsigned char*>(std::calloc(pixels, mode));
    if (!info->imageData) {
        info->status = TGA_ERROR_MEMORY;
        return false;
    }
    unsigned long step = offset;
    // The depth is a byte: a pixel is at most 31 bytes, whatever the image decoder accepts.
    unsigned char held[32] = {};
    int remaining = 0;
    bool repeat = false;
    bool started = false;
    // Counts pixels over the whole picture, not by row, so a packet may run on from one row into
    // the next.
    for (size_t i = 0; i < pixels; ++i) {
        bool readNew;
        if (started && remaining > 0) {
            --remaining;
            readNew = !repeat;
        } else {
            if (step >= bufSize) {
                break;
            }
            const unsigned char header = buffer[step++];
            repeat = (header & 0x80) != 0;
            // The header counts the pixels after the first: 0x83 is one pixel shown four times,
            // 0x03 is four separate pixels.
            remaining = repeat ? header - 128 : header;
            started = true;
            readNew = true;
        }
        if (readNew) {
            if (bufSize - step < mode) {
                break;
            }
            std::memcpy(held, buffer + step, mode);
            step += mode;
            // Swapping in held, not in the output, means a repeated pixel is swapped once and then
            // copied ready.
            if (mode >= 3) {
                const unsigned char blue = held[0];
                held[0] = held[2];
                held[2] = blue;
            }
        }
        std::memcpy(info->imageData + i * mode, held, mode);
    }
    return true;
}

// Reverses the rows without looking at the flag, so the caller tests it first. If the spare row
// cannot be allocated, flipped stays set, which is how tgaLoadBuffer notices.
void tgaFlipImage(sImageTGA* info)
{
    if (!info || !info->imageData) {
        return;
    }
    const size_t rowBytes = static_cast<size_t>(info->width) * pixelBytes(info);
    if (rowBytes == 0) {
        info->flipped = 0;
        return;
    }
    auto* row = static_cast<unsigned char*>(std::malloc(rowBytes));
    if (!row) {
        info->status = TGA_ERROR_MEMORY;
        return;
    }
    const int height = info->height;
    // With 5 rows, rows 0 and 1 trade places with 4 and 3, and row 2 stays.
    for (int y = 0; y < height / 2; ++y) {
        unsigned char* top = info->imageData + static_cast<size_t>(y) * rowBytes;
        unsigned char* bottom = info->imageData + static_cast<size_t>(height - 1 - y) * rowBytes;
        std::memcpy(row, top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, row, rowBytes);
    }
    std::free(row);
    info->flipped = 0;
}

sImageTGA* tgaLoadBuffer(const unsigned char* buffer, long size)
{
    if (!buffer) {
        return nullptr;
    }
    auto* info = static_cast<sImageTGA*>(std::calloc(1, sizeof(sImageTGA)));
    if (!info) {
        return nullptr;
    }
    // A negative size counts as empty, and the header check then reports it.
    const unsigned long length = size > 0 ? static_cast<unsigned long>(size) : 0;
    if (!tgaLoadHeader(buffer, length, info)) {
        return info;
    }
    if (info->type == 1) {
        info->status = TGA_ERROR_INDEXED_COLOR;
        return info;
    }
    if (info->type != 2 && info->type != 3 && info->type != 10) {
        info->status = TGA_ERROR_COMPRESSED_FILE;
        return info;
    }
    if (pixelBytes(info) == 0) {
        // Fewer than 8 bits a pixel: there is nothing to allocate pixels of.
        info->status = TGA_ERROR_MEMORY;
        return info;
    }
    const bool loaded = info->type == 10 ? tgaLoadRLEImageData(buffer, length, info)
                                         : tgaLoadImageData(buffer, length, info);
    if (!loaded) {
        return info;
    }
    info->status = TGA_OK;
    // Pixels left in the wrong order count as a failure, though they stay in the record until
    // tgaDestroy.
    if (info->flipped) {
        tgaFlipImage(info);
        if (info->flipped) {
            info->status = TGA_ERROR_MEMORY;
        }
    }
    return info;
}

sImageTGA* tgaLoad(const char* fileName)
{
    if (!fileName) {
        return nullptr;
    }
    Data data = FileUtils::getInstance()->getDataFromFile(fileName, false, kFileSizeHint);
    if (data.isNull()) {
        return nullptr;
    }
    // The record gets its own copy of the pixels, so the file bytes may go when this returns.
    return tgaLoadBuffer(data.getBytes(), static_cast<long>(data.getSize()));
}

void tgaDestroy(sImageTGA* info)
{
    if (info) {
        std::free(info->imageData);
        std::free(info);
    }
}

} // namespace lyra
