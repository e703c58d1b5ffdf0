// Helpers for the audio tests: sound files written by the tests themselves (WAV and CAF
// headers by hand, so that every field can be bent; OGG, FLAC, MP3 and CAF through
// libsndfile), a scratch directory, and an effects engine on OpenAL Soft's loopback device
// whose output can be rendered and measured.
#pragma once

#include <gtest/gtest.h>

#include "audio/linux/CDOpenALDevice.h"
#include "audio/linux/CDSoundEngine.h"
#include "base/AutoreleasePool.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace lyra::test {

// A fresh directory under the test's work directory (or /tmp), removed with its contents.
class AudioScratchDir
{
public:
    AudioScratchDir()
    {
        const char* work = std::getenv("LYRA_TEST_WORK");
        std::string pattern = std::string(work && work[0] ? work : "/tmp") + "/audio-XXXXXX";
        if (::mkdtemp(&pattern[0])) {
            _path = pattern;
        }
    }
    ~AudioScratchDir()
    {
        if (!_path.empty()) {
            std::string command = "rm -rf '" + _path + "'";
            int ignored = std::system(command.c_str());
            (void)ignored;
        }
    }
    AudioScratchDir(const AudioScratchDir&) = delete;
    AudioScratchDir& operator=(const AudioScratchDir&) = delete;
    const std::string& path() const { return _path; }
    std::string operator/(const std::string& relative) const { return _path + "/" + relative; }

private:
    std::string _path;
};

inline void putLE16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}
inline void putLE32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back((v >> (8 * i)) & 0xff);
    }
}
inline void putBE16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back((v >> 8) & 0xff);
    out.push_back(v & 0xff);
}
inline void putBE32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 3; i >= 0; --i) {
        out.push_back((v >> (8 * i)) & 0xff);
    }
}
inline void putBE64(std::vector<uint8_t>& out, uint64_t v)
{
    putBE32(out, static_cast<uint32_t>(v >> 32));
    putBE32(out, static_cast<uint32_t>(v));
}
inline void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Sample bytes of a sine wave in the given layout (8-bit unsigned, 16/24-bit signed LE).
inline std::vector<uint8_t> sineSamples(unsigned channels, unsigned bits, unsigned rate, unsigned frames,
                                        double frequency = 441.0, double amplitude = 0.5)
{
    std::vector<uint8_t> out;
    for (unsigned f = 0; f < frames; ++f) {
        double v = amplitude * std::sin(2.0 * M_PI * frequency * f / rate);
        for (unsigned c = 0; c < channels; ++c) {
            if (bits == 8) {
                out.push_back(static_cast<uint8_t>(128 + std::lround(v * 127)));
            } else if (bits == 16) {
                putLE16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
            } else {
                int32_t s = static_cast<int32_t>(std::lround(v * 8388607));
                out.push_back(s & 0xff);
                out.push_back((s >> 8) & 0xff);
                out.push_back((s >> 16) & 0xff);
            }
        }
    }
    return out;
}

struct WaveLayout
{
    unsigned channels = 1;
    unsigned bits = 16;
    unsigned rate = 44100;
    unsigned formatTag = 1;      // 1 PCM, 3 float, 0xFFFE extensible
    unsigned subFormatTag = 1;   // for extensible
    bool bigEndian = false;      // RIFX
    long declaredDataBytes = -1; // -1: the real length
    bool junkChunkFirst = false;
};

// A WAV file image with the given header and data bytes.
inline std::vector<uint8_t> makeWave(const WaveLayout& layout, const std::vector<uint8_t>& data)
{
    auto p16 = [&](std::vector<uint8_t>& o, uint32_t v) { layout.bigEndian ? putBE16(o, v) : putLE16(o, v); };
    auto p32 = [&](std::vector<uint8_t>& o, uint32_t v) { layout.bigEndian ? putBE32(o, v) : putLE32(o, v); };
    std::vector<uint8_t> body;
    putTag(body, "WAVE");
    if (layout.junkChunkFirst) {
        putTag(body, "JUNK");
        p32(body, 3);
        body.insert(body.end(), {1, 2, 3, 0}); // odd length plus its pad byte
    }
    putTag(body, "fmt ");
    bool extensible = layout.formatTag == 0xFFFE;
    p32(body, extensible ? 40 : 16);
    p16(body, layout.formatTag);
    p16(body, layout.channels);
    p32(body, layout.rate);
    unsigned block = layout.channels * layout.bits / 8;
    p32(body, layout.rate * block);
    p16(body, block);
    p16(body, layout.bits);
    if (extensible) {
        p16(body, 22);
        p16(body, layout.bits);
        p32(body, layout.channels == 1 ? 4 : 3);
        p16(body, layout.subFormatTag);
        static const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        body.insert(body.end(), guidTail, guidTail + 14);
    }
    putTag(body, "data");
    p32(body, layout.declaredDataBytes >= 0 ? static_cast<uint32_t>(layout.declaredDataBytes)
                                          : static_cast<uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    std::vector<uint8_t> file;
    putTag(file, layout.bigEndian ? "RIFX" : "RIFF");
    p32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

struct CafLayout
{
    unsigned channels = 1;
    unsigned bits = 16;
    double rate = 22050.0;
    const char* formatId = "lpcm";
    uint32_t flags = 2; // little-endian integers
    bool dataToEnd = false;
};

// A CAF file image; data holds the sample bytes as they are to be stored.
inline std::vector<uint8_t> makeCaf(const CafLayout& layout, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> file;
    putTag(file, "caff");
    putBE16(file, 1);
    putBE16(file, 0);
    putTag(file, "desc");
    putBE64(file, 32);
    uint64_t rateBits;
    std::memcpy(&rateBits, &layout.rate, sizeof rateBits);
    putBE64(file, rateBits);
    putTag(file, layout.formatId);
    putBE32(file, layout.flags);
    unsigned frameBytes = layout.channels * layout.bits / 8;
    putBE32(file, frameBytes);
    putBE32(file, 1);
    putBE32(file, layout.channels);
    putBE32(file, layout.bits);
    putTag(file, "data");
    putBE64(file, layout.dataToEnd ? ~0ull : data.size() + 4);
    putBE32(file, 0);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

inline bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// A sine written through libsndfile in the given major format (SF_FORMAT_OGG | VORBIS, ...).
inline bool writeWithSndfile(const std::string& path, int format, int channels, int rate, int frames,
                             double amplitude = 0.5)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        return false;
    }
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            samples[static_cast<size_t>(f * channels + c)] =
                static_cast<float>(amplitude * std::sin(2.0 * M_PI * 441.0 * f / rate));
        }
    }
    sf_count_t written = sf_writef_float(file, samples.data(), frames);
    return sf_close(file) == 0 && written == frames;
}

// The loudest absolute sample of rendered stereo float output.
inline float peakOf(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (float s : samples) {
        peak = std::max(peak, std::fabs(s));
    }
    return peak;
}

// Renders frames from an engine's loopback device.
inline std::vector<float> renderEngine(LyraAudio::CDSoundEngine* engine, int frames)
{
    std::vector<float> out(static_cast<size_t>(frames) * 2, 0.0f);
    LyraAudio::CDOpenALDevice::renderLoopback(engine->openALDevice(), out.data(), frames);
    return out;
}

// Whether OpenAL Soft opens the kind of device a test listens on. A test that needs sound
// asserts it first, so that it fails naming the device instead of passing on silence. The
// system kind must be the null back-end ("No Output", given to every test process before
// main): anything else would be a real output device, which no test may open.
inline ::testing::AssertionResult soundDeviceOpens(LyraAudio::CDOpenALDevice::Kind kind)
{
    using LyraAudio::CDOpenALDevice;
    const bool loopback = kind == CDOpenALDevice::Kind::LOOPBACK;
    const char* wanted =
        loopback ? "OpenAL Soft's loopback device (ALC_SOFT_loopback)" : "OpenAL Soft's null back-end (\"No Output\")";
    const CDOpenALDevice::Kind before = CDOpenALDevice::getKind();
    CDOpenALDevice::setKind(kind);
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // The music purpose, which a test's "no effects device" setting does not refuse.
    const bool opened = CDOpenALDevice::open(CDOpenALDevice::Purpose::MUSIC, 44100.0f, &device, &context);
    CDOpenALDevice::setKind(before);
    if (!opened) {
        return ::testing::AssertionFailure() << "the test needs " << wanted << ", which could not be opened";
    }
    // OpenAL Soft names every device "OpenAL Soft" under the plain specifier; the back-end's
    // own name comes with the full one.
    const ALCchar* specifier = alcGetString(device, ALC_ALL_DEVICES_SPECIFIER);
    const std::string name = specifier ? specifier : "";
    CDOpenALDevice::close(device, context);
    if (!loopback && name != "No Output") {
        return ::testing::AssertionFailure() << "a test's system device must be " << wanted << ", not \"" << name
                                             << "\"";
    }
    return ::testing::AssertionSuccess();
}

// Every audio test runs on loopback devices with a real effects device available; the pool
// is drained after each test so that autoreleased sources go at a known time.
class AudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(soundDeviceOpens(LyraAudio::CDOpenALDevice::Kind::LOOPBACK));
        LyraAudio::CDOpenALDevice::setKind(LyraAudio::CDOpenALDevice::Kind::LOOPBACK);
        LyraAudio::CDOpenALDevice::setEffectsDeviceAvailable(true);
    }
    void TearDown() override
    {
        lyra::PoolManager::getInstance()->getCurrentPool()->clear();
        LyraAudio::CDOpenALDevice::setEffectsDeviceAvailable(true);
    }
    void drainPool() { lyra::PoolManager::getInstance()->getCurrentPool()->clear(); }

    AudioScratchDir dir;
};

} // namespace lyra::test
