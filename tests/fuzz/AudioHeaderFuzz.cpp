// Sound file headers from untrusted bytes: the WAV (RIFF/RIFX) and CAF readers and the wave
// loader that takes their word for where the samples are.
//
// What must hold: a header that is read names a data range inside the bytes; the loader
// accepts only the four OpenAL layouts, hands over whole frames of those bytes (8-bit CAF
// samples flipped to unsigned) and a usable rate, and never reads past the input.
#include "FuzzSupport.h"

#include "audio/linux/CDAudioLoaders.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace LyraAudio;

namespace {

void checkInfo(const CDAudioFileInfo& info, size_t size)
{
    FUZZ_CHECK(info.dataOffset <= size);
    FUZZ_CHECK(info.dataAvailable <= size - info.dataOffset);
    FUZZ_CHECK(info.dataAvailable <= info.dataDeclared);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's length, so that reading past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    CDAudioFileInfo wave;
    std::string error;
    bool waveRead = CDReadWaveHeader(bytes.data(), bytes.size(), &wave, &error);
    if (waveRead) {
        checkInfo(wave, size);
        FUZZ_CHECK(wave.container == CDAudioFileInfo::Container::WAVE);
    } else {
        FUZZ_CHECK(!error.empty());
    }
    CDAudioFileInfo caf;
    error.clear();
    bool cafRead = CDReadCafHeader(bytes.data(), bytes.size(), &caf, &error);
    if (cafRead) {
        checkInfo(caf, size);
        FUZZ_CHECK(caf.container == CDAudioFileInfo::Container::CAF);
    } else {
        FUZZ_CHECK(!error.empty());
    }
    FUZZ_CHECK(!(waveRead && cafRead));

    CDAudioData out;
    if (CDloadWaveAudioDataFromMemory(bytes.data(), bytes.size(), &out)) {
        const CDAudioFileInfo& info = waveRead ? wave : caf;
        FUZZ_CHECK(waveRead || cafRead);
        FUZZ_CHECK(info.linearPCM && !info.bigEndian);
        size_t frameBytes = info.channels * info.bitsPerChannel / 8;
        FUZZ_CHECK(out.format == kCDFormatMono8 || out.format == kCDFormatMono16 || out.format == kCDFormatStereo8 ||
                   out.format == kCDFormatStereo16);
        FUZZ_CHECK(out.frequency > 0);
        FUZZ_CHECK(!out.bytes.empty() && out.bytes.size() % frameBytes == 0);
        FUZZ_CHECK(out.bytes.size() <= info.dataAvailable);
        bool flipped = info.signed8 && info.bitsPerChannel == 8;
        for (size_t i = 0; i < out.bytes.size(); ++i) {
            uint8_t stored = bytes[info.dataOffset + i];
            FUZZ_CHECK(out.bytes[i] == (flipped ? (stored ^ 0x80) : stored));
        }
    }
    return 0;
}
