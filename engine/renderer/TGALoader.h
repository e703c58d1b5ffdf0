// Loader of TGA files (uncompressed true colour and greyscale, run-length-encoded true
// colour) into raw pixel rows, bottom row first. Used by the image decoder and on its own
// by tile-map atlases. Any thread.
//
// Every outcome is a record whose status says what happened; the record and its pixels
// always go back through tgaDestroy.
#pragma once

#include <cstdint>
#include <string>

namespace lyra {

enum
{
    TGA_OK = 0,
    TGA_ERROR_FILE_OPEN = 1,
    TGA_ERROR_READING_FILE = 2,
    TGA_ERROR_INDEXED_COLOR = 3,
    TGA_ERROR_MEMORY = 4,
    TGA_ERROR_COMPRESSED_FILE = 5,
};

struct sImageTGA
{
    int status;
    unsigned char type;
    unsigned char pixelDepth;
    signed short width;
    signed short height;
    // Owned (malloc); null until allocated.
    unsigned char* imageData;
    int flipped;
};

// Reads the header fields (status 4 when the bytes end first, or when the size is not
// positive). The image-ID field and a colour map are skipped when the pixels are read.
bool tgaLoadHeader(const unsigned char* buffer, unsigned long bufSize, sImageTGA* info);
// Types 2 and 3: copies the pixel rows (status 2 when they are short), RGB(A) in that order.
bool tgaLoadImageData(const unsigned char* buffer, unsigned long bufSize, sImageTGA* info);
// Type 10: expands the run-length packets; data ending early still counts as success.
bool tgaLoadRLEImageData(const unsigned char* buffer, unsigned long bufSize, sImageTGA* info);
// Reverses the row order when the flipped flag is set, then clears it.
void tgaFlipImage(sImageTGA* info);

// Null for null bytes; otherwise a new record (see the status) the caller frees.
sImageTGA* tgaLoadBuffer(const unsigned char* buffer, long size);
// Reads the file whole (no scrambled-resource decoding); null when nothing was read.
sImageTGA* tgaLoad(const char* fileName);
// Frees the pixels and the record; null is ignored.
void tgaDestroy(sImageTGA* info);

} // namespace lyra
