/*
 * Turns a sound file into sample bytes with an OpenAL format and frequency. CDGetOpenALAudioData
 * chooses the route by file extension: WAVE names are read whole and parsed here, and the rest are
 * decoded by libsndfile. The two header readers only describe what a file holds and where its
 * samples lie; CDloadWaveAudioDataFromMemory then decides whether that can be played and copies
 * the bytes.
 */
#include "audio/linux/CDAudioLoaders.h"

#include <sndfile.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace LyraAudio {

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before it is shifted: p[3] << 24 on a plain int would overflow for bytes
// from 0x80 up. Building numbers from bytes also makes the result independent of the host's byte
// order and alignment.
uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
uint64_t be64(const uint8_t* p) { return (static_cast<uint64_t>(be32(p)) << 32) | be32(p + 4); }

// The reason is optional; CDloadWaveAudioDataFromMemory passes null and looks only at the result.
void fail(std::string* error, const char* reason)
{
    if (error) {
        *error = reason;
    }
}

constexpr uint16_t kWaveFormatPCM = 1;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
constexpr uint32_t kCafFlagIsFloat = 1;
constexpr uint32_t kCafFlagIsLittleEndian = 2;

// Succeeds only if every byte that fstat reported was read. An empty file succeeds with no bytes
// and is left for the parser to refuse.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    // Directories open too, and report a length that is no length at all.
    struct stat info;
    bool ok = ::fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        bytes->resize(static_cast<size_t>(info.st_size));
        ok = bytes->empty() || std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
    }
    std::fclose(file);
    return ok;
}

} // namespace

// Walks the chunks from offset 12 until both the format and the data chunk are found, in either
// order, skipping other kinds. Success means only that the header could be read: a compressed file
// also returns true, with linearPCM false. After a failure info may be partly filled.
bool CDReadWaveHeader(const uint8_t* bytes, size_t size, CDAudioFileInfo* info, std::string* error)
{
    *info = CDAudioFileInfo();
    if (!bytes || size < 12) {
        fail(error, "too short for a RIFF header");
        return false;
    }
    bool bigEndian;
    if (std::memcmp(bytes, "RIFF", 4) == 0) {
        bigEndian = false;
    } else if (std::memcmp(bytes, "RIFX", 4) == 0) {
        bigEndian = true;
    } else {
        fail(error, "not a RIFF file");
        return false;
    }
    if (std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        fail(error, "not a WAVE file");
        return false;
    }
    // RIFX has the same layout as RIFF with its numbers big-endian, so the reader is chosen once
    // and the walk below serves both.
    auto u16 = [bigEndian](const uint8_t* p) { return bigEndian ? be16(p) : le16(p); };
    auto u32 = [bigEndian](const uint8_t* p) { return bigEndian ? be32(p) : le32(p); };

    bool haveFormat = false;
    bool haveData = false;
    uint16_t tag = 0;
    size_t pos = 12;
    // pos stays at or below size, as it starts at 12 with at least 12 bytes there and is only
    // moved after a check, so the unsigned subtraction cannot wrap.
    while (size - pos >= 8 && !(haveFormat && haveData)) {
        const uint8_t* chunk = bytes + pos;
        uint64_t chunkSize = u32(chunk + 4);
        size_t body = pos + 8;
        size_t inFile = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16 || inFile < 16) {
                fail(error, "format chunk too short");
                return false;
            }
            const uint8_t* f = bytes + body;
            tag = u16(f);
            info->channels = u16(f + 2);
            info->sampleRate = u32(f + 4);
            info->bitsPerChannel = u16(f + 14);
            if (tag == kWaveFormatExtensible) {
                // The sub-format GUID begins with the real format tag.
                if (chunkSize < 40 || inFile < 40) {
                    fail(error, "extensible format chunk too short");
                    return false;
                }
                tag = u16(f + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            info->dataOffset = body;
            info->dataDeclared = chunkSize;
            // The declared size may exceed what the file holds: 1000 bytes declared with 600 left
            // gives 600 available, while dataDeclared keeps the 1000.
            info->dataAvailable = static_cast<size_t>(chunkSize < inFile ? chunkSize : inFile);
            haveData = true;
        }
        // Chunks are padded to an even length.
        uint64_t next = static_cast<uint64_t>(body) + chunkSize + (chunkSize & 1);
        // A 5-byte chunk whose body starts at 20 puts the next chunk at 26. The 64-bit sum cannot
        // wrap for a 32-bit chunk size. Running past the end stops the walk without failing, so a
        // cut-short data chunk still counts if the format came before it.
        if (next > size) {
            break;
        }
        pos = static_cast<size_t>(next);
    }
    if (!haveFormat) {
        fail(error, "no format chunk");
        return false;
    }
    if (!haveData) {
        fail(error, "no data chunk");
        return false;
    }
    info->container = CDAudioFileInfo::Container::WAVE;
    info->bigEndian = bigEndian;
    info->linearPCM = tag == kWaveFormatPCM;
    info->signed8 = false;
    return true;
}

// The same walk for CAF, whose numbers here are big-endian and whose chunk headers take 12 bytes:
// a 4-byte type and a signed 8-byte size. Unlike WAVE chunks, these are not padded to an even
// length.
bool CDReadCafHeader(const uint8_t* bytes, size_t size, CDAudioFileInfo* info, std::string* error)
{
    *info = CDAudioFileInfo();
    if (!bytes || size < 8) {
        fail(error, "too short for a CAF header");
        return false;
    }
    if (std::memcmp(bytes, "caff", 4) != 0) {
        fail(error, "not a CAF file");
        return false;
    }
    if (be16(bytes + 4) != 1) {
        fail(error, "unknown CAF version");
        return false;
    }
    bool haveDesc = false;
    bool haveData = false;
    uint32_t formatFlags = 0;
    bool lpcm = false;
    size_t pos = 8;
    while (size - pos >= 12 && !(haveDesc && haveData)) {
        const uint8_t* chunk = bytes + pos;
        int64_t chunkSize = static_cast<int64_t>(be64(chunk + 4));
        size_t body = pos + 12;
        size_t inFile = size - body;
        bool toEnd = false;
        if (chunkSize < 0) {
            // Only the data chunk may say "until the end of the file" (-1).
            if (chunkSize != -1 || std::memcmp(chunk, "data", 4) != 0) {
                fail(error, "negative chunk size");
                return false;
            }
            toEnd = true;
        }
        if (std::memcmp(chunk, "desc", 4) == 0) {
            if (chunkSize < 32 || inFile < 32) {
                fail(error, "description chunk too short");
                return false;
            }
            const uint8_t* d = bytes + body;
            // The rate is stored as the bits of a double, so they are copied over unchanged; a
            // cast would convert the integer's value instead.
            uint64_t rateBits = be64(d);
            double rate;
            std::memcpy(&rate, &rateBits, sizeof rate);
            info->sampleRate = rate;
            lpcm = std::memcmp(d + 8, "lpcm", 4) == 0;
            formatFlags = be32(d + 12);
            info->channels = be32(d + 24);
            info->bitsPerChannel = be32(d + 28);
            haveDesc = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The data begins with a 4-byte edit count.
            if (inFile < 4 || (!toEnd && chunkSize < 4)) {
                fail(error, "data chunk too short");
                return false;
            }
            info->dataOffset = body + 4;
            size_t present = inFile - 4;
            // Both sizes leave out the edit count: a chunk size of 104 declares 100 bytes of
            // samples, and if only 60 follow the count, 60 are available.
            uint64_t declared = toEnd ? present : static_cast<uint64_t>(chunkSize) - 4;
            info->dataDeclared = declared;
            info->dataAvailable = static_cast<size_t>(declared < present ? declared : present);
            haveData = true;
        }
        // Data that runs to the end leaves no further chunk, so the description must have come
        // before it.
        if (toEnd) {
            break;
        }
        uint64_t next = static_cast<uint64_t>(body) + static_cast<uint64_t>(chunkSize);
        if (next > size || next < body) {
            break;
        }
        pos = static_cast<size_t>(next);
    }
    if (!haveDesc) {
        fail(error, "no description chunk");
        return false;
    }
    if (!haveData) {
        fail(error, "no data chunk");
        return false;
    }
    info->container = CDAudioFileInfo::Container::CAF;
    info->linearPCM = lpcm && (formatFlags & kCafFlagIsFloat) == 0;
    info->bigEndian = (formatFlags & kCafFlagIsLittleEndian) == 0;
    info->signed8 = true;
    return true;
}

// Goes by the first four bytes, not by the file's name, so CAF content under a .wav name is parsed
// as CAF. out is written only after all the checks have passed.
bool CDloadWaveAudioDataFromMemory(const uint8_t* bytes, size_t size, CDAudioData* out)
{
    CDAudioFileInfo info;
    bool parsed = false;
    if (size >= 4 && (std::memcmp(bytes, "RIFF", 4) == 0 || std::memcmp(bytes, "RIFX", 4) == 0)) {
        parsed = CDReadWaveHeader(bytes, size, &info, nullptr);
    } else if (size >= 4 && std::memcmp(bytes, "caff", 4) == 0) {
        parsed = CDReadCafHeader(bytes, size, &info, nullptr);
    }
    // Big-endian samples are refused, not swapped, so a RIFX file gets through its header reader
    // and fails here.
    if (!parsed || !info.linearPCM || info.bigEndian) {
        return false;
    }
    if ((info.channels != 1 && info.channels != 2) || (info.bitsPerChannel != 8 && info.bitsPerChannel != 16)) {
        return false;
    }
    // Written as a negated range so that a NaN rate, possible in a CAF header, fails too. The
    // upper bound keeps the later cast to ALsizei in range.
    if (!(info.sampleRate >= 1.0 && info.sampleRate < 2147483648.0)) {
        return false;
    }
    // A data chunk cut short gives the whole frames that are there.
    size_t frameBytes = info.channels * info.bitsPerChannel / 8;
    // Rounds down to whole frames: 16-bit stereo has 4-byte frames, so 4099 available bytes give
    // 4096.
    size_t length = info.dataAvailable - info.dataAvailable % frameBytes;
    if (length == 0) {
        return false;
    }
    out->bytes.assign(bytes + info.dataOffset, bytes + info.dataOffset + length);
    if (info.bitsPerChannel == 8 && info.signed8) {
        // OpenAL's 8-bit samples are unsigned, centred on 128.
        for (unsigned char& sample : out->bytes) {
            // Flipping the top bit adds 128: -128 (0x80) becomes 0, 0 becomes 128 and 127 (0x7f)
            // becomes 255.
            sample ^= 0x80;
        }
    }
    if (info.channels == 1) {
        out->format = info.bitsPerChannel == 8 ? kCDFormatMono8 : kCDFormatMono16;
    } else {
        out->format = info.bitsPerChannel == 8 ? kCDFormatStereo8 : kCDFormatStereo16;
    }
    out->frequency = static_cast<ALsizei>(info.sampleRate);
    return true;
}

bool CDloadWaveAudioData(const std::string& path, CDAudioData* out)
{
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, &bytes)) {
        return false;
    }
    return CDloadWaveAudioDataFromMemory(bytes.data(), bytes.size(), out);
}

// Takes whatever libsndfile can open, not just CAF, and has it converted to 16-bit samples, so the
// format is one of the two 16-bit ones whatever the file stores.
bool CDloadCafAudioData(const std::string& path, CDAudioData* out)
{
    SF_INFO info;
    // libsndfile expects the format field to be zero when a file is opened for reading.
    std::memset(&info, 0, sizeof info);
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        return false;
    }
    // From here on failures are kept in ok and not returned at once, so that sf_close is reached
    // on both outcomes.
    bool ok = (info.channels == 1 || info.channels == 2) && info.samplerate > 0;
    std::vector<short> samples;
    if (ok) {
        // Read a chunk at a time: the frame count in a header may be wrong or absent.
        constexpr sf_count_t kChunkFrames = 4096;
        std::vector<short> chunk(static_cast<size_t>(kChunkFrames * info.channels));
        for (;;) {
            sf_count_t frames = sf_readf_short(file, chunk.data(), kChunkFrames);
            if (frames <= 0) {
                break;
            }
            // The read counts frames, not samples: 1000 stereo frames append 2000 shorts. The last
            // chunk is usually only partly filled, so just that part is taken.
            samples.insert(samples.end(), chunk.begin(), chunk.begin() + frames * info.channels);
        }
        // The total size in bytes must fit a signed 32-bit integer; a file without a single frame
        // fails as well.
        ok = !samples.empty() && samples.size() * sizeof(short) <= 0x7fffffffu;
    }
    sf_close(file);
    if (!ok) {
        return false;
    }
    out->bytes.resize(samples.size() * sizeof(short));
    std::memcpy(out->bytes.data(), samples.data(), out->bytes.size());
    out->format = info.channels == 1 ? kCDFormatMono16 : kCDFormatStereo16;
    out->frequency = info.samplerate;
    return true;
}

// Only the part after the last slash is searched for a dot, so "a.b/sound" has no extension and is
// read as WAVE, while "music.OGG" is lowered to "ogg" and goes to libsndfile. One route is tried,
// with no fallback to the other. On failure out is left empty.
bool CDGetOpenALAudioData(const std::string& path, CDAudioData* out)
{
    *out = CDAudioData();
    size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = last.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : last.substr(dot + 1);
    for (char& c : extension) {
        // tolower is undefined for negative values other than EOF, which a plain char above 0x7f
        // may be, hence the inner cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    bool ok = (extension.empty() || extension == "wav") ? CDloadWaveAudioData(path, out) : CDloadCafAudioData(path, out);
    if (!ok) {
        *out = CDAudioData();
    }
    return ok;
}

} // namespace LyraAudio
