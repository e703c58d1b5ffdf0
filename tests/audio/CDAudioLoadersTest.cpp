// The WAV and CAF header readers and the two loaders, over files written by the tests.
#include "audio/AudioFixtures.h"

#include "audio/linux/CDAudioLoaders.h"

using namespace LyraAudio;
using lyra::test::AudioScratchDir;
using lyra::test::CafLayout;
using lyra::test::WaveLayout;

namespace {

// Builds sound files in memory or through libsndfile, mostly with one property bent at a time, and
// checks two layers. The header readers report what a file declares, or a reason for refusing it;
// the loaders then decide whether the layout can be played and hand over format, rate and sample
// bytes. A header may therefore read well while the loader still refuses the file.
// CDGetOpenALAudioData starts from a path and chooses a loader by the name's extension, while
// CDloadWaveAudioDataFromMemory takes the bytes themselves. Tests that write files use a scratch
// directory of their own, so they do not depend on each other.
struct WaveCase
{
    const char* name;
    WaveLayout layout;
    unsigned frames;
    bool accepted;
    ALenum format;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WaveCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const WaveCase& c, std::ostream* os) { *os << c.name; }

class WaveLoaderTest : public ::testing::TestWithParam<WaveCase>
{
};

WaveLayout wave(unsigned channels, unsigned bits, unsigned rate = 44100)
{
    WaveLayout layout;
    layout.channels = channels;
    layout.bits = bits;
    layout.rate = rate;
    return layout;
}

// Works on its own copy of the layout, so the caller's stays as it was. The change is a plain
// function pointer, so the lambdas passed in must capture nothing.
WaveLayout bent(WaveLayout layout, void (*change)(WaveLayout&))
{
    change(layout);
    return layout;
}

} // namespace

TEST_P(WaveLoaderTest, AcceptsOnlyLittleEndianIntegerPcmOfOneOrTwoChannels)
{
    const WaveCase& c = GetParam();
    std::vector<uint8_t> data = lyra::test::sineSamples(c.layout.channels, c.layout.bits, c.layout.rate, c.frames);
    std::vector<uint8_t> file = lyra::test::makeWave(c.layout, data);
    AudioScratchDir dir;
    // The extension matters: it sends the file to the wave loader, which refuses 24-bit samples.
    // The general loader would convert such samples to 16 bits.
    std::string path = dir / "sound.wav";
    ASSERT_TRUE(lyra::test::writeBytes(path, file));

    CDAudioData out;
    ASSERT_EQ(CDGetOpenALAudioData(path, &out), c.accepted) << c.name;
    if (c.accepted) {
        EXPECT_EQ(out.format, c.format);
        EXPECT_EQ(out.frequency, static_cast<ALsizei>(c.layout.rate));
        // This holds for 8-bit data too, since WAV and OpenAL both store it unsigned.
        EXPECT_EQ(out.bytes, data) << "the samples are handed over unchanged";
    } else {
        EXPECT_TRUE(out.bytes.empty());
    }
}

// The last field is compared only for accepted cases, so refused ones just carry 0 there.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WaveLoaderTest,
    ::testing::Values(
        WaveCase{"mono8", wave(1, 8, 22050), 100, true, kCDFormatMono8},
        WaveCase{"mono16", wave(1, 16), 100, true, kCDFormatMono16},
        WaveCase{"stereo8", wave(2, 8, 11025), 100, true, kCDFormatStereo8},
        WaveCase{"stereo16", wave(2, 16), 100, true, kCDFormatStereo16},
        WaveCase{"junk chunk with odd length first", bent(wave(1, 16), [](WaveLayout& s) { s.junkChunkFirst = true; }),
                 50, true, kCDFormatMono16},
        WaveCase{"extensible PCM", bent(wave(2, 16), [](WaveLayout& s) { s.formatTag = 0xFFFE; }), 50, true,
                 kCDFormatStereo16},
        WaveCase{"big-endian RIFX", bent(wave(1, 16), [](WaveLayout& s) { s.bigEndian = true; }), 50, false, 0},
        WaveCase{"24-bit", wave(1, 24), 50, false, 0},
        WaveCase{"three channels", wave(3, 16), 50, false, 0},
        WaveCase{"float tag", bent(wave(1, 16), [](WaveLayout& s) { s.formatTag = 3; }), 50, false, 0},
        WaveCase{"extensible float", bent(wave(1, 16), [](WaveLayout& s) {
                     // An extensible header keeps the real coding in its sub-format, so a reader
                     // that stops at 0xFFFE could not tell this float file from the accepted PCM
                     // one.
                     s.formatTag = 0xFFFE;
                     s.subFormatTag = 3;
                 }),
                 50, false, 0},
        WaveCase{"zero rate", wave(1, 16, 0), 50, false, 0}),
    [](const ::testing::TestParamInfo<WaveCase>& info) {
        // GoogleTest allows only letters, digits and underscores in a test name, so "24-bit"
        // becomes "24_bit". Names must still differ after this, or two cases would collide.
        std::string name = info.param.name;
        for (char& ch : name) {
            // The cast is needed because isalnum is undefined for negative char values.
            if (!isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(WaveHeaderReader, TruncatedDataChunkGivesTheWholeFramesPresent)
{
    WaveLayout layout = wave(2, 16);
    std::vector<uint8_t> data = lyra::test::sineSamples(2, 16, 44100, 100);
    layout.declaredDataBytes = 400000; // far more than the file holds
    std::vector<uint8_t> file = lyra::test::makeWave(layout, data);
    // 100 stereo 16-bit frames take 400 bytes; 397 remain, which is 99 whole frames and one byte.
    file.resize(file.size() - 3); // cut inside the last frame

    CDAudioFileInfo info;
    std::string error;
    ASSERT_TRUE(CDReadWaveHeader(file.data(), file.size(), &info, &error)) << error;
    EXPECT_EQ(info.dataDeclared, 400000u);
    // The reader counts every byte present, 397 here, and leaves the rounding down to whole
    // frames, 396 bytes, to the loader.
    EXPECT_EQ(info.dataAvailable, data.size() - 3);

    CDAudioData out;
    ASSERT_TRUE(CDloadWaveAudioDataFromMemory(file.data(), file.size(), &out));
    EXPECT_EQ(out.bytes.size(), data.size() - 4) << "the cut frame is left out";
    EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.end(), data.begin()));
}

TEST(WaveHeaderReader, RefusesBrokenHeadersWithAReason)
{
    std::vector<uint8_t> good = lyra::test::makeWave(wave(1, 16), lyra::test::sineSamples(1, 16, 44100, 10));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // 12 bytes of RIFF header and 24 of format chunk, so the cut falls just before the data chunk.
    std::vector<uint8_t> noData(good.begin(), good.begin() + 36); // RIFF + fmt only
    // Keeps 8 of the 16 bytes that the format chunk declares.
    std::vector<uint8_t> shortFormat(good.begin(), good.begin() + 28);
    std::vector<uint8_t> notWave = good;
    std::memcpy(&notWave[8], "AVI ", 4);
    std::vector<uint8_t> hugeChunk = good;
    // Bytes 16 to 19 hold the format chunk's size. Enough bytes follow to read a format, so the
    // expected complaint is the missing data chunk. Added to an offset in 32 bits this size would
    // wrap round, as 20 + 0xffffffff gives 19.
    hugeChunk[16] = hugeChunk[17] = hugeChunk[18] = hugeChunk[19] = 0xff; // fmt size 4 GB
    const Case cases[] = {
        {"empty", {}, "too short for a RIFF header"},
        {"not RIFF", {'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0}, "not a RIFF file"},
        {"not WAVE", notWave, "not a WAVE file"},
        {"no data chunk", noData, "no data chunk"},
        {"format chunk cut", shortFormat, "format chunk too short"},
        {"format chunk claims 4 GB", hugeChunk, "no data chunk"},
    };
    for (const Case& c : cases) {
        CDAudioFileInfo info;
        std::string error;
        // For the empty case the pointer may be null, so the size has to be checked before any
        // byte is read.
        EXPECT_FALSE(CDReadWaveHeader(c.bytes.data(), c.bytes.size(), &info, &error)) << c.name;
        // The reason is compared word for word, so rewording a message in the reader means
        // changing this table as well.
        EXPECT_EQ(error, c.reason) << c.name;
        CDAudioData out;
        EXPECT_FALSE(CDloadWaveAudioDataFromMemory(c.bytes.data(), c.bytes.size(), &out)) << c.name;
    }
}

TEST(CafHeaderReader, ReadsLittleEndianPcmAndRefusesTheRest)
{
    std::vector<uint8_t> samples16 = lyra::test::sineSamples(2, 16, 22050, 64);
    struct Case
    {
        const char* name;
        CafLayout layout;
        bool accepted;
    };
    CafLayout stereo;
    stereo.channels = 2;
    CafLayout toEnd = stereo;
    // Makes the data chunk's size −1, CAF's mark for data that runs to the end of the file.
    toEnd.dataToEnd = true;
    CafLayout bigEndian = stereo;
    bigEndian.flags = 0;
    CafLayout floats = stereo;
    // The flags are bits: 2 marks little-endian and 1 marks float, so 3 is little-endian float.
    floats.flags = 3;
    CafLayout compressed = stereo;
    // A format id is exactly four bytes, so the trailing space is part of it.
    compressed.formatId = "aac ";
    const Case cases[] = {
        {"stereo 16-bit", stereo, true},
        {"data to the end of the file", toEnd, true},
        {"big-endian", bigEndian, false},
        {"float", floats, false},
        {"compressed", compressed, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = lyra::test::makeCaf(c.layout, samples16);
        CDAudioFileInfo info;
        std::string error;
        // The header must read well even for the layouts refused below, since refusing them is the
        // loader's part.
        ASSERT_TRUE(CDReadCafHeader(file.data(), file.size(), &info, &error)) << c.name << ": " << error;
        EXPECT_EQ(info.channels, 2u) << c.name;
        // The chunk also holds a 4-byte edit count before the samples. With 256 sample bytes its
        // declared size is 260, and the count must not be reported as sound.
        EXPECT_EQ(info.dataAvailable, samples16.size()) << c.name;
        CDAudioData out;
        // No file name is passed, so the loader has to tell CAF from WAV by the bytes.
        EXPECT_EQ(CDloadWaveAudioDataFromMemory(file.data(), file.size(), &out), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(out.format, kCDFormatStereo16);
            EXPECT_EQ(out.frequency, 22050);
            EXPECT_EQ(out.bytes, samples16);
        }
    }
}

TEST(CafHeaderReader, SignedEightBitSamplesBecomeOpenALsUnsignedOnes)
{
    CafLayout layout;
    layout.bits = 8;
    std::vector<uint8_t> stored = {0x00, 0x7f, 0x80, 0xff}; // 0, +127, -128, -1 signed
    std::vector<uint8_t> file = lyra::test::makeCaf(layout, stored);
    CDAudioData out;
    ASSERT_TRUE(CDloadWaveAudioDataFromMemory(file.data(), file.size(), &out));
    EXPECT_EQ(out.format, kCDFormatMono8);
    // Adding 128 modulo 256 turns signed into unsigned: 0x00 becomes 0x80, silence in OpenAL's
    // layout, and 0x80, the lowest value, becomes 0x00.
    EXPECT_EQ(out.bytes, (std::vector<unsigned char>{0x80, 0xff, 0x00, 0x7f}));
}

TEST(CafHeaderReader, RefusesBrokenHeadersWithAReason)
{
    std::vector<uint8_t> good = lyra::test::makeCaf(CafLayout(), lyra::test::sineSamples(1, 16, 22050, 8));
    std::vector<uint8_t> badVersion = good;
    // The version is big-endian in bytes 4 and 5, so this changes 1 to 2.
    badVersion[5] = 2;
    std::vector<uint8_t> negative = good;
    // The description chunk's size (bytes 12..19) made negative but not -1.
    for (int i = 12; i < 20; ++i) {
        negative[static_cast<size_t>(i)] = 0xff;
    }
    // The size is big-endian, so byte 19 is its lowest and the whole reads −2.
    negative[19] = 0xfe;
    // File header, chunk header and the 32-byte description, cut just before the data chunk.
    std::vector<uint8_t> noData(good.begin(), good.begin() + 8 + 12 + 32);
    // Leaves 10 of the description's 32 bytes.
    std::vector<uint8_t> descCut(good.begin(), good.begin() + 30);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", {}, "too short for a CAF header"},
        {"not caff", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, "not a CAF file"},
        {"version 2", badVersion, "unknown CAF version"},
        {"negative chunk size", negative, "negative chunk size"},
        {"no data chunk", noData, "no data chunk"},
        {"description cut", descCut, "description chunk too short"},
    };
    for (const Case& c : cases) {
        CDAudioFileInfo info;
        std::string error;
        EXPECT_FALSE(CDReadCafHeader(c.bytes.data(), c.bytes.size(), &info, &error)) << c.name;
        EXPECT_EQ(error, c.reason) << c.name;
    }
}

TEST(AudioLoaders, OtherExtensionsGoToTheGeneralLoaderAsSixteenBitPcm)
{
    AudioScratchDir dir;
    struct Case
    {
        const char* file;
        int format;
        int channels;
        int rate;
        ALenum expected;
    };
    // The CAF row stores 24-bit samples and still expects a 16-bit format, so it shows the
    // conversion as well as the choice of loader.
    const Case cases[] = {
        {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, kCDFormatStereo16},
        {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, kCDFormatMono16},
        {"tone.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, 1, 32000, kCDFormatMono16},
        {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, kCDFormatStereo16},
        {"TONE.AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 8000, kCDFormatMono16},
    };
    for (const Case& c : cases) {
        std::string path = dir / c.file;
        // A quarter of a second of sound: 11025 frames at 44100 Hz.
        ASSERT_TRUE(lyra::test::writeWithSndfile(path, c.format, c.channels, c.rate, c.rate / 4)) << c.file;
        CDAudioData out;
        ASSERT_TRUE(CDGetOpenALAudioData(path, &out)) << c.file;
        EXPECT_EQ(out.format, c.expected) << c.file;
        EXPECT_EQ(out.frequency, c.rate) << c.file;
        // Lossy coders may pad or trim a little at the ends.
        size_t frames = out.bytes.size() / (2 * static_cast<size_t>(c.channels));
        // Allows a tenth of a second either way, so 11025 ± 4410 frames at 44100 Hz.
        EXPECT_NEAR(static_cast<double>(frames), c.rate / 4.0, c.rate / 10.0) << c.file;
        const int16_t* samples = reinterpret_cast<const int16_t*>(out.bytes.data());
        int peak = 0;
        for (size_t i = 0; i < out.bytes.size() / 2; ++i) {
            peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        }
        // The sine is written at half amplitude, so its peak lies near 16384; the lower limit
        // leaves room for lossy coding.
        EXPECT_GT(peak, 10000) << c.file << " decodes to the sine, not to silence";
    }
}

TEST(AudioLoaders, MissingOrUndecodableFilesGiveNothing)
{
    AudioScratchDir dir;
    ASSERT_TRUE(lyra::test::writeBytes(dir / "garbage.ogg", {1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(lyra::test::writeBytes(dir / "empty.wav", {}));
    // Starts with the right tag but stops after four bytes, too short for a RIFF header.
    ASSERT_TRUE(lyra::test::writeBytes(dir / "noextension", {'R', 'I', 'F', 'F'}));
    // A real WAV named without an extension goes to the wave loader and is read.
    ASSERT_TRUE(lyra::test::writeBytes(dir / "wave",
                                       lyra::test::makeWave(wave(1, 16), lyra::test::sineSamples(1, 16, 44100, 4))));
    AudioScratchDir* d = &dir;
    const std::string paths[] = {*d / "missing.wav", *d / "missing.ogg", *d / "garbage.ogg", *d / "empty.wav",
                                 *d / "noextension", *d / "", ""};
    for (const std::string& path : paths) {
        // A new object for each path, so that nothing left by an earlier one can hide or cause a
        // failure.
        CDAudioData out;
        EXPECT_FALSE(CDGetOpenALAudioData(path, &out)) << path;
        EXPECT_TRUE(out.bytes.empty());
        EXPECT_EQ(out.format, 0);
    }
    CDAudioData out;
    EXPECT_TRUE(CDGetOpenALAudioData(dir / "wave", &out));
    // Four mono frames of two bytes each.
    EXPECT_EQ(out.bytes.size(), 8u);
}
