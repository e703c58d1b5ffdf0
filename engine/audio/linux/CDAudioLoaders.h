// Decoding sound files into PCM that OpenAL accepts, in place of the phone's audio file
// services.
//
// Files named ".wav" (any case) or without an extension go to the wave loader, which takes
// only uncompressed little-endian PCM with 1 or 2 channels and 8 or 16 bits, read straight
// from the file by our own WAV (RIFF) and CAF header readers. Every other extension goes to
// the general loader (libsndfile: CAF, OGG, FLAC, MP3, AIFF, ...), which converts to signed
// 16-bit samples at the file's own rate.
//
// The header readers take bytes from anywhere (files, fuzzers) and never read past them.
#pragma once

#include <AL/al.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace LyraAudio {

// OpenAL's format codes for the four PCM layouts.
constexpr ALenum kCDFormatMono8 = 0x1100;
constexpr ALenum kCDFormatMono16 = 0x1101;
constexpr ALenum kCDFormatStereo8 = 0x1102;
constexpr ALenum kCDFormatStereo16 = 0x1103;

// What a WAV or CAF header says about its sound data.
struct CDAudioFileInfo
{
    enum class Container
    {
        NONE,
        WAVE,
        CAF,
    };
    Container container = Container::NONE;
    bool linearPCM = false;  // integer PCM (not float, not compressed)
    bool bigEndian = false;
    bool signed8 = false;    // 8-bit samples are signed (CAF) rather than offset by 128 (WAV)
    unsigned channels = 0;
    unsigned bitsPerChannel = 0;
    double sampleRate = 0.0;
    size_t dataOffset = 0;   // where the sound data starts in the bytes
    uint64_t dataDeclared = 0; // the data length the header declares
    size_t dataAvailable = 0;  // how much of it the bytes hold
};

// Reads a RIFF/RIFX WAVE header. False with a reason when the bytes are not one or have no
// format or data chunk.
bool CDReadWaveHeader(const uint8_t* bytes, size_t size, CDAudioFileInfo* info, std::string* error);
// Reads a CAF header ("caff", version 1, with "desc" and "data" chunks).
bool CDReadCafHeader(const uint8_t* bytes, size_t size, CDAudioFileInfo* info, std::string* error);

// The result of a loader: PCM bytes in one of the four formats above.
struct CDAudioData
{
    std::vector<unsigned char> bytes;
    ALenum format = 0;
    ALsizei frequency = 0;
};

// Wave loader over bytes already in memory; false when the layout is not accepted.
bool CDloadWaveAudioDataFromMemory(const uint8_t* bytes, size_t size, CDAudioData* out);
// Wave loader over a file.
bool CDloadWaveAudioData(const std::string& path, CDAudioData* out);
// General loader: any format libsndfile reads with 1 or 2 channels, as signed 16-bit.
bool CDloadCafAudioData(const std::string& path, CDAudioData* out);
// Picks the loader by the path's extension. False when the file cannot be decoded.
bool CDGetOpenALAudioData(const std::string& path, CDAudioData* out);

} // namespace LyraAudio
