// The sound engine on OpenAL Soft's loopback device: buffers, channels and groups, the
// rotation rule, locks, mute, and what the mixer actually puts out.
#include "audio/AudioFixtures.h"

#include "audio/linux/CDAudioInterruptTargetGroup.h"
#include "audio/linux/CDAudioLoaders.h"
#include "audio/linux/CDBufferManager.h"
#include "audio/linux/CDNotificationCenter.h"
#include "audio/linux/CDSoundSource.h"

#include <AL/alc.h>

using namespace LyraAudio;
using lyra::test::soundDeviceOpens;
using lyra::test::WaveLayout;

namespace {

// Each test owns one new engine. A test that releases the engine itself sets the pointer to null,
// which TearDown() checks so that it is not released twice.
class SoundEngineTest : public lyra::test::AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        engine = new CDSoundEngine();
        ASSERT_TRUE(engine->functioning());
    }
    void TearDown() override
    {
        // Sources left in the pool let go of their channels while the engine is still there to
        // unlock them.
        drainPool();
        if (engine) {
            engine->release();
        }
        AudioTest::TearDown();
    }

    // Writes a 16-bit sine WAV and returns its path.
    std::string writeWave(const std::string& name, unsigned channels, unsigned bits, unsigned rate, unsigned frames,
                          double amplitude = 0.5)
    {
        // The layout and the samples get the same channels, bits and rate. If the two disagreed,
        // the sizes and durations read back from the engine would not match the frames asked for.
        WaveLayout layout;
        layout.channels = channels;
        layout.bits = bits;
        layout.rate = rate;
        std::string path = dir / name;
        // EXPECT is used because gtest's fatal ASSERT macros return without a value and so cannot
        // stand in a function that returns a string.
        EXPECT_TRUE(lyra::test::writeBytes(
            path, lyra::test::makeWave(layout, lyra::test::sineSamples(channels, bits, rate, frames, 441.0, amplitude))));
        return path;
    }

    // Loads a short tone into the slot.
    void loadTone(int soundId, unsigned frames = 4410)
    {
        // The default of 4410 frames lasts 4410 / 44100 = 0.1 seconds. The file name carries the
        // slot, so loading the same slot again overwrites its file.
        std::string path = writeWave("tone" + std::to_string(soundId) + ".wav", 1, 16, 44100, frames);
        // A failing ASSERT leaves only this helper; the test that called it runs on.
        ASSERT_TRUE(engine->loadBuffer(soundId, path));
    }

    ALint sourceState(ALuint sourceId)
    {
        // Zero is none of OpenAL's source states, so a query that fails cannot be mistaken for a
        // playing or stopped source.
        ALint state = 0;
        alGetSourcei(sourceId, AL_SOURCE_STATE, &state);
        return state;
    }

    ALint attachedBuffer(ALuint sourceId)
    {
        // In OpenAL 0 means that no buffer is attached to the source.
        ALint buffer = 0;
        alGetSourcei(sourceId, AL_BUFFER, &buffer);
        return buffer;
    }

    CDSoundEngine* engine = nullptr;
};

} // namespace

// The machines the tests run on have no sound card, and libraries a real device would load
// leak and start threads: every test process gets the null back-end before main.
TEST(SoundDevices, ATestProcessReachesOnlyTheNullBackEndAndLoopbackDevices)
{
    EXPECT_TRUE(soundDeviceOpens(LyraAudio::CDOpenALDevice::Kind::SYSTEM));
    EXPECT_TRUE(soundDeviceOpens(LyraAudio::CDOpenALDevice::Kind::LOOPBACK));
}

TEST_F(SoundEngineTest, StartsWithThirtyTwoChannelsInOneGroup)
{
    EXPECT_EQ(engine->sourceTotal(), 32);
    EXPECT_EQ(engine->sourceGroupTotal(), 1);
    EXPECT_TRUE(engine->getGainWorks());
    EXPECT_NE(engine->openALContext(), nullptr);
    EXPECT_EQ(alcGetCurrentContext(), engine->openALContext());
    EXPECT_FLOAT_EQ(engine->masterGain(), 1.0f);
    for (int i = 0; i < 32; ++i) {
        EXPECT_NE(engine->sourceIdForChannel(i), 0u);
        EXPECT_FALSE(engine->isChannelLocked(i));
    }
    // Zero is not a valid OpenAL source name, so it can mark a channel number outside 0 to 31.
    EXPECT_EQ(engine->sourceIdForChannel(32), 0u);
    EXPECT_EQ(engine->sourceIdForChannel(-1), 0u);
}

TEST_F(SoundEngineTest, BufferFiguresFollowTheFormat)
{
    struct Case
    {
        unsigned channels, bits, rate, frames;
        ALsizei bytes;
        float seconds;
    };
    // Bytes are frames * channels * bits / 8, and seconds are frames / rate. In the last row
    // 22,050 frames of two 8-bit channels make 44,100 bytes and last 22,050 / 11,025 = 2 seconds.
    const Case cases[] = {
        {2, 16, 44100, 44100, 176400, 1.0f}, // the known one: 176,400 bytes last one second
        {1, 16, 22050, 11025, 22050, 0.5f},
        {1, 8, 8000, 8000, 8000, 1.0f},
        {2, 8, 11025, 22050, 44100, 2.0f},
    };
    int soundId = 0;
    for (const Case& c : cases) {
        std::string path = writeWave("f" + std::to_string(soundId) + ".wav", c.channels, c.bits, c.rate, c.frames);
        ASSERT_TRUE(engine->loadBuffer(soundId, path));
        EXPECT_TRUE(engine->validateBufferId(soundId));
        EXPECT_EQ(engine->bufferSizeInBytes(soundId), c.bytes);
        EXPECT_EQ(engine->bufferFrequencyInHertz(soundId), static_cast<ALsizei>(c.rate));
        EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(soundId), c.seconds);
        ++soundId;
    }
    // By now soundId is 4, the first slot that nothing was loaded into. The list thus covers a
    // negative id, an empty slot and ids far above the used ones, and -1 is the answer to all
    // three figures.
    for (int invalid : {-1, soundId, 64, 1000}) {
        EXPECT_FALSE(engine->validateBufferId(invalid));
        EXPECT_EQ(engine->bufferDurationInSeconds(invalid), -1.0f);
        EXPECT_EQ(engine->bufferSizeInBytes(invalid), -1);
        EXPECT_EQ(engine->bufferFrequencyInHertz(invalid), -1);
    }
}

TEST_F(SoundEngineTest, RefusedFilesAndDataMarkTheSlotFailed)
{
    // Each file has a single property that the loader refuses, byte order in one and 24-bit
    // samples in the other, so a refusal points to its cause.
    WaveLayout big;
    big.bigEndian = true;
    WaveLayout deep;
    deep.bits = 24;
    ASSERT_TRUE(lyra::test::writeBytes(dir / "be.wav", lyra::test::makeWave(big, lyra::test::sineSamples(1, 16, 44100, 10))));
    ASSERT_TRUE(lyra::test::writeBytes(dir / "24.wav", lyra::test::makeWave(deep, lyra::test::sineSamples(1, 24, 44100, 10))));
    EXPECT_FALSE(engine->loadBuffer(0, dir / "be.wav"));
    EXPECT_FALSE(engine->loadBuffer(1, dir / "24.wav"));
    EXPECT_FALSE(engine->loadBuffer(2, dir / "missing.wav"));
    EXPECT_FALSE(engine->loadBufferFromData(3, nullptr, kCDFormatMono16, 10, 44100));
    const short samples[4] = {0, 1000, 0, -1000};
    EXPECT_FALSE(engine->loadBufferFromData(4, samples, 0x1234, sizeof samples, 44100)) << "unknown format";
    // The error code is read straight after the unknown format was refused, before another load
    // gets the chance to change it.
    EXPECT_NE(engine->lastErrorCode(), AL_NO_ERROR);
    // The data is good here, so only the negative id can be the reason. It must be turned down
    // before it is used as an index.
    EXPECT_FALSE(engine->loadBufferFromData(-1, samples, kCDFormatMono16, sizeof samples, 44100));
    for (int soundId = 0; soundId <= 4; ++soundId) {
        EXPECT_FALSE(engine->validateBufferId(soundId));
        // A slot without a sound answers kCDMuteId, which differs from the kCDNoSourceId given
        // when no channel can be used or started.
        EXPECT_EQ(engine->playSound(soundId, 0, 1, 0, 1, false), kCDMuteId);
    }
    // A failed slot takes a good sound afterwards.
    EXPECT_TRUE(engine->loadBufferFromData(4, samples, kCDFormatMono16, sizeof samples, 44100));
    EXPECT_TRUE(engine->validateBufferId(4));
}

TEST_F(SoundEngineTest, TableGrowsInStepsOfSixteenWithinALimit)
{
    const short samples[4] = {0, 1000, 0, -1000};
    // Slot 70 lies in the step of sixteen that runs from 64 to 79. Growing the table for it makes
    // room for 79 too, but room alone does not make a slot valid.
    EXPECT_TRUE(engine->loadBufferFromData(70, samples, kCDFormatMono16, sizeof samples, 44100));
    EXPECT_TRUE(engine->validateBufferId(70));
    EXPECT_FALSE(engine->validateBufferId(79)) << "grown but empty";
    EXPECT_TRUE(engine->loadBufferFromData(79, samples, kCDFormatMono16, sizeof samples, 44100));
    EXPECT_NE(engine->playSound(79, 0, 1, 0, 1, false), kCDMuteId);
    // This id is 1,048,576. It is refused instead of growing the table that far, and asking about
    // it afterwards must be harmless as well.
    EXPECT_FALSE(engine->loadBufferFromData(1 << 20, samples, kCDFormatMono16, sizeof samples, 44100));
    EXPECT_FALSE(engine->validateBufferId(1 << 20));
}

TEST_F(SoundEngineTest, LoadingOverALoadedSlotReplacesItsSound)
{
    loadTone(0, 4410);
    // The sound loops so that it is surely still playing when its slot is loaded again.
    ALuint sourceId = engine->playSound(0, 0, 1, 0, 1, true);
    ASSERT_NE(sourceId, kCDMuteId);
    EXPECT_EQ(sourceState(sourceId), AL_PLAYING);
    // OpenAL does not let a buffer be refilled or deleted while a source uses it, so the engine
    // has to stop the channel and detach the buffer first. The new length is 8820 / 44100 = 0.2
    // seconds.
    loadTone(0, 8820);
    EXPECT_EQ(sourceState(sourceId), AL_STOPPED) << "the channel playing the old sound stopped";
    EXPECT_EQ(attachedBuffer(sourceId), 0);
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(0), 0.2f);
    EXPECT_TRUE(engine->unloadBuffer(0));
    EXPECT_FALSE(engine->validateBufferId(0));
    EXPECT_FALSE(engine->unloadBuffer(-3));
    EXPECT_FALSE(engine->unloadBuffer(64));
}

TEST_F(SoundEngineTest, ChannelsRotateAndTheThirtyThirdSoundCutsTheFirst)
{
    loadTone(0);
    loadTone(1);
    // Sound 0 goes to channel 0 and sound 1 to the other channels, so the attached buffer tells
    // later which sound holds channel 0.
    ALuint first = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    ASSERT_EQ(first, engine->sourceIdForChannel(0));
    std::vector<ALuint> ids{first};
    for (int i = 1; i < 32; ++i) {
        ALuint id = engine->playSound(1, 0, 1.0f, 0.0f, 1.0f, false);
        EXPECT_EQ(id, engine->sourceIdForChannel(i)) << "sound " << i + 1 << " takes channel " << i;
        ids.push_back(id);
    }
    // std::unique only finds equal neighbors, so the ids must be sorted before it can prove that
    // they all differ.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "32 different ids";

    EXPECT_EQ(sourceState(first), AL_PLAYING);
    ALuint thirtyThird = engine->playSound(1, 0, 1.0f, 0.0f, 1.0f, false);
    EXPECT_EQ(thirtyThird, first);
    EXPECT_EQ(attachedBuffer(first), attachedBuffer(engine->sourceIdForChannel(1)))
        << "the looping sound on channel 0 was cut for the new one";
    // The flag belongs to the OpenAL source and would stay from the earlier sound. Without a reset
    // the new sound, which was not asked to loop, would repeat.
    ALint looping = AL_TRUE;
    alGetSourcei(first, AL_LOOPING, &looping);
    EXPECT_EQ(looping, AL_FALSE);
    // The rotation goes on to channel 1 after the wrap and does not begin at channel 0 once more.
    EXPECT_EQ(engine->playSound(1, 0, 1, 0, 1, false), engine->sourceIdForChannel(1));
}

TEST_F(SoundEngineTest, PlaySettingsReachTheSource)
{
    loadTone(0);
    ALuint id = engine->playSound(0, 0, 1.5f, -0.25f, 0.4f, true);
    ASSERT_EQ(id, engine->sourceIdForChannel(0));
    // y and z start at 1 so that the zeros expected below prove that the query really filled them
    // in. The pan is carried by the x position alone.
    ALfloat pitch = 0, gain = 0, x = 0, y = 1, z = 1;
    ALint looping = 0;
    alGetSourcef(id, AL_PITCH, &pitch);
    alGetSourcef(id, AL_GAIN, &gain);
    alGetSource3f(id, AL_POSITION, &x, &y, &z);
    alGetSourcei(id, AL_LOOPING, &looping);
    EXPECT_FLOAT_EQ(pitch, 1.5f);
    EXPECT_FLOAT_EQ(gain, 0.4f);
    EXPECT_FLOAT_EQ(x, -0.25f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(looping, AL_TRUE);
    // Values OpenAL refuses leave the channel playing with what it had.
    ALuint next = engine->playSound(0, 0, std::nanf(""), 0.0f, -2.0f, false);
    EXPECT_EQ(next, engine->sourceIdForChannel(1));
}

TEST_F(SoundEngineTest, StopPauseAndResumeActOnlyOnTheEnginesChannels)
{
    loadTone(0);
    ALuint a = engine->playSound(0, 0, 1, 0, 1, true);
    ALuint b = engine->playSound(0, 0, 1, 0, 1, true);
    engine->pauseSound(a);
    EXPECT_EQ(sourceState(a), AL_PAUSED);
    EXPECT_EQ(sourceState(b), AL_PLAYING);
    engine->resumeSound(a);
    EXPECT_EQ(sourceState(a), AL_PLAYING);
    engine->stopSound(a);
    EXPECT_EQ(sourceState(a), AL_STOPPED);
    // OpenAL's own play call would start a stopped source from the beginning, so resuming has to
    // look for the paused state first.
    engine->resumeSound(a);
    EXPECT_EQ(sourceState(a), AL_STOPPED) << "resume only continues a paused sound";
    engine->pauseAllSounds();
    EXPECT_EQ(sourceState(b), AL_PAUSED);
    // Channel a was stopped before everything was paused, so only b may come back.
    engine->resumeAllSounds();
    EXPECT_EQ(sourceState(b), AL_PLAYING);
    EXPECT_EQ(sourceState(a), AL_STOPPED);
    // Two engine constants that are no channel, the zero name and a number that was never handed
    // out all have to be sorted out by the engine itself.
    for (ALuint bogus : {kCDMuteId, kCDNoSourceId, 0u, 99999u}) {
        engine->stopSound(bogus);
        engine->pauseSound(bogus);
        engine->resumeSound(bogus);
    }
    // OpenAL keeps an error until it is asked for, so this one call answers for the whole loop. A
    // single unknown id passed on would have left an error here.
    EXPECT_EQ(alGetError(), AL_NO_ERROR) << "ids that are not channels never reach OpenAL";
    engine->stopAllSounds();
    EXPECT_EQ(sourceState(b), AL_STOPPED);
}

TEST_F(SoundEngineTest, SourceGroupsSplitTheChannelsInOrder)
{
    loadTone(0);
    // The sizes add up to 32 and are dealt out in order: group 0 gets channels 0 and 1, group 1
    // gets 2 to 29, and group 2 gets 30 and 31.
    engine->defineSourceGroups(std::vector<int>{2, 28, 2});
    EXPECT_EQ(engine->sourceGroupTotal(), 3);
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), engine->sourceIdForChannel(0));
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), engine->sourceIdForChannel(1));
    // The third sound in a group of two wraps back to channel 0. Each group keeps its own turn, so
    // the plays in groups 2 and 1 below start at their first channels, 30 and 2.
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), engine->sourceIdForChannel(0));
    EXPECT_EQ(engine->playSound(0, 2, 1, 0, 1, false), engine->sourceIdForChannel(30));
    EXPECT_EQ(engine->playSound(0, 1, 1, 0, 1, false), engine->sourceIdForChannel(2));
    // With three groups the number 3 is the first one past the end. Every call must ignore such a
    // number rather than index with it.
    for (int invalid : {-1, 3, 100}) {
        EXPECT_EQ(engine->playSound(0, invalid, 1, 0, 1, false), kCDNoSourceId);
        engine->stopSourceGroup(invalid);
        engine->setSourceGroupNonInterruptible(invalid, true);
        engine->setSourceGroupEnabled(invalid, true);
        EXPECT_FALSE(engine->sourceGroupEnabled(invalid));
        EXPECT_EQ(engine->soundSourceForSound(0, invalid), nullptr);
    }
    engine->stopSourceGroup(0);
    EXPECT_EQ(sourceState(engine->sourceIdForChannel(0)), AL_STOPPED);
    EXPECT_EQ(sourceState(engine->sourceIdForChannel(30)), AL_PLAYING);
}

TEST_F(SoundEngineTest, OversizedGroupDefinitionsGetOnlyTheChannelsLeft)
{
    loadTone(0);
    // Group 0 takes channels 0 to 19, group 1 asks for 20 but gets the 12 that are left, and
    // nothing remains for the others. The negative size counts as empty and must not move the
    // following start backwards.
    const int sizes[] = {20, 20, 5, -4};
    engine->defineSourceGroups(sizes, 4);
    // Empty groups still count, so the numbers a caller uses for its groups keep their meaning.
    ASSERT_EQ(engine->sourceGroupTotal(), 4);
    std::vector<ALuint> seen;
    for (int i = 0; i < 12; ++i) {
        seen.push_back(engine->playSound(0, 1, 1, 0, 1, false));
        EXPECT_EQ(seen.back(), engine->sourceIdForChannel(20 + i));
    }
    // The thirteenth sound wraps inside group 1 and does not reach into the channels of group 0.
    EXPECT_EQ(engine->playSound(0, 1, 1, 0, 1, false), seen.front()) << "group 1 holds channels 20 to 31 only";
    EXPECT_EQ(engine->playSound(0, 2, 1, 0, 1, false), kCDNoSourceId) << "nothing was left for group 2";
    EXPECT_EQ(engine->playSound(0, 3, 1, 0, 1, false), kCDNoSourceId);
}

TEST_F(SoundEngineTest, NonInterruptibleGroupsNeverCutAPlayingSound)
{
    loadTone(0);
    engine->defineSourceGroups(std::vector<int>{2, 30});
    engine->setSourceGroupNonInterruptible(0, true);
    // Looping sounds keep both channels busy, so the third request finds none free and is refused.
    ALuint a = engine->playSound(0, 0, 1, 0, 1, true);
    ALuint b = engine->playSound(0, 0, 1, 0, 1, true);
    ASSERT_NE(a, b);
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, true), kCDNoSourceId);
    engine->stopSound(b);
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, true), b) << "the stopped channel is free again";
    engine->setSourceGroupNonInterruptible(0, false);
    // Channel b was handed out last, so the turn is with a, even though a is still playing and
    // gets cut.
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, true), a) << "interruptible again: the next in turn";
}

TEST_F(SoundEngineTest, SilencedGroupsAndADisabledEngineRefuseToPlay)
{
    loadTone(0);
    ALuint playing = engine->playSound(0, 0, 1, 0, 1, true);
    engine->setSourceGroupEnabled(0, true); // the argument is stored as "silenced"
    EXPECT_TRUE(engine->sourceGroupEnabled(0));
    EXPECT_EQ(sourceState(playing), AL_STOPPED);
    // A silenced group gives the same answer as a disabled engine, so a caller can tell being
    // silenced from having no channel left.
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kCDMuteId);
    engine->setSourceGroupEnabled(0, false);
    EXPECT_NE(engine->playSound(0, 0, 1, 0, 1, true), kCDMuteId);

    engine->setEnabled(false);
    EXPECT_FALSE(engine->enabled());
    for (int i = 0; i < 32; ++i) {
        // The check is for not playing rather than for stopped, because channels that were never
        // used are still in OpenAL's initial state.
        EXPECT_NE(sourceState(engine->sourceIdForChannel(i)), AL_PLAYING);
    }
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kCDMuteId);
    engine->setEnabled(true);
    EXPECT_NE(engine->playSound(0, 0, 1, 0, 1, false), kCDMuteId);
}

TEST_F(SoundEngineTest, MuteKeepsTheMasterGainForUnmuting)
{
    engine->setMasterGain(0.5f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
    engine->setMute(true);
    EXPECT_TRUE(engine->mute());
    // The gain is read from OpenAL's listener because masterGain() deliberately reports something
    // else while muted. The -1 cannot pass for a real gain if the query fails.
    ALfloat listener = -1;
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_EQ(listener, 0.0f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f) << "muted, the gain to restore is reported";
    // Saving the listener gain a second time would store the 0 set by the first mute, and unmuting
    // would then stay silent.
    engine->setMute(true);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f) << "muting twice keeps the saved gain";
    engine->setMute(false);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);

    engine->setMute(true);
    // The new value replaces the saved gain and leaves the listener at 0, so unmuting brings 0.25
    // and not the earlier 0.5.
    engine->setMasterGain(0.25f);
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_EQ(listener, 0.0f) << "a gain set while muted waits for unmuting";
    engine->setMute(false);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.25f);
}

TEST_F(SoundEngineTest, RenderedOutputIsHeardWhilePlayingAndSilentAfter)
{
    // A quarter second of a loud tone.
    std::string path = writeWave("loud.wav", 1, 16, 44100, 11025, 0.8);
    ASSERT_TRUE(engine->loadBuffer(0, path));
    // A loopback device mixes only when it is asked to render, so the number of frames rendered
    // decides how far a sound has got, not the clock.
    EXPECT_EQ(lyra::test::peakOf(lyra::test::renderEngine(engine, 1024)), 0.0f) << "silent before";
    ALuint id = engine->playSound(0, 0, 1, 0, 1, false);
    ASSERT_EQ(id, engine->sourceIdForChannel(0));
    float playingPeak = lyra::test::peakOf(lyra::test::renderEngine(engine, 2048));
    EXPECT_GT(playingPeak, 0.2f);

    // Gain changes reach the output over a short ramp; each check starts after it.
    engine->setMute(true);
    // From the start of the tone up to stopSound() the test renders 2048 + 1024 + 2048 + 1024 +
    // 2048 = 8192 of its 11,025 frames. The tone therefore still sounds at the unmuted check;
    // longer renders here could run past its end.
    lyra::test::renderEngine(engine, 1024);
    EXPECT_EQ(lyra::test::peakOf(lyra::test::renderEngine(engine, 2048)), 0.0f) << "muted";
    engine->setMute(false);
    lyra::test::renderEngine(engine, 1024);
    EXPECT_GT(lyra::test::peakOf(lyra::test::renderEngine(engine, 2048)), 0.2f) << "unmuted";

    engine->stopSound(id);
    lyra::test::renderEngine(engine, 256); // the mixer fades a stopped voice out over a few samples
    EXPECT_EQ(lyra::test::peakOf(lyra::test::renderEngine(engine, 2048)), 0.0f) << "silent after stopping";

    // Played again to its natural end.
    id = engine->playSound(0, 0, 1, 0, 1, false);
    EXPECT_GT(lyra::test::peakOf(lyra::test::renderEngine(engine, 1024)), 0.2f);
    // Together with the 1024 frames above this makes 12,049, more than the 11,025 the tone has, so
    // the source must have stopped by itself.
    lyra::test::renderEngine(engine, 11025);
    EXPECT_EQ(sourceState(id), AL_STOPPED);
    EXPECT_EQ(lyra::test::peakOf(lyra::test::renderEngine(engine, 2048)), 0.0f) << "silent after the end";
}

TEST_F(SoundEngineTest, EffectsVolumeScalesWhatIsHeard)
{
    std::string path = writeWave("loud.wav", 1, 16, 44100, 44100, 0.8);
    ASSERT_TRUE(engine->loadBuffer(0, path));
    // Four renders take 1024 + 3 * 4096 = 13,312 frames, which stays well inside the one-second
    // tone.
    engine->playSound(0, 0, 1, 0, 1, true);
    lyra::test::renderEngine(engine, 1024);
    // At 441 Hz and 44,100 frames per second a period is 100 frames long, so 4096 frames hold
    // about 40 of them and the peak is surely met.
    float full = lyra::test::peakOf(lyra::test::renderEngine(engine, 4096));
    engine->setMasterGain(0.5f);
    lyra::test::renderEngine(engine, 4096); // gain changes are smoothed over a short ramp
    float half = lyra::test::peakOf(lyra::test::renderEngine(engine, 4096));
    // The ratio is compared because the mixer's own level cancels out of it. The tolerance leaves
    // room for small differences between the two peaks.
    EXPECT_NEAR(half / full, 0.5f, 0.05f);
}

TEST_F(SoundEngineTest, AStartFailureWithoutAContextPostsBadAlContext)
{
    loadTone(0);
    int posted = 0;
    CDNotificationCenter* center = CDNotificationCenter::getInstance();
    int token = center->addObserver(kCDN_BadAlContext, [&](const std::string&) { ++posted; });
    // The current context is shared by the whole process, so it is remembered here and must be put
    // back before anything else uses OpenAL.
    ALCcontext* context = alcGetCurrentContext();
    alcMakeContextCurrent(nullptr);
    // No audio manager exists in this test, so nobody answers the notification by restoring the
    // context, and the failure can be seen on its own.
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kCDNoSourceId);
    EXPECT_EQ(posted, 1);
    alcMakeContextCurrent(context);
    EXPECT_NE(engine->playSound(0, 0, 1, 0, 1, false), kCDNoSourceId);
    // The count stays at 1, which shows that a successful start posts nothing.
    EXPECT_EQ(posted, 1);
    center->removeObserver(token);
}

TEST_F(SoundEngineTest, SoundSourcesLockTheirChannelUntilDestroyed)
{
    loadTone(0);
    loadTone(1, 8820);
    CDSoundSource* source = engine->soundSourceForSound(0, 0);
    ASSERT_NE(source, nullptr);
    // The test's own reference keeps the source, and with it the lock on channel 0, alive after
    // the pool is drained.
    source->retain();
    drainPool();
    EXPECT_EQ(source->sourceIndex(), 0);
    EXPECT_TRUE(engine->isChannelLocked(0));
    EXPECT_EQ(source->soundId(), 0);
    EXPECT_FLOAT_EQ(source->pitch(), 1.0f);
    EXPECT_FLOAT_EQ(source->gain(), 1.0f);
    EXPECT_FLOAT_EQ(source->pan(), 0.0f);
    EXPECT_FALSE(source->looping());
    // The other 31 channels are used up twice after 62 sounds, so 70 sounds make the rotation come
    // past channel 0 at least twice.
    for (int i = 0; i < 70; ++i) {
        EXPECT_NE(engine->playSound(0, 0, 1, 0, 1, false), source->sourceId()) << "a locked channel is never handed out";
    }
    source->release();
    EXPECT_FALSE(engine->isChannelLocked(0));
    bool reached = false;
    // 32 sounds are one full round, so channel 0 must turn up once it is unlocked. When it has
    // been reached, the short circuit keeps further sounds from being started.
    for (int i = 0; i < 32; ++i) {
        reached = reached || engine->playSound(0, 0, 1, 0, 1, false) == engine->sourceIdForChannel(0);
    }
    EXPECT_TRUE(reached);
}

TEST_F(SoundEngineTest, SoundSourcesSteerTheirChannel)
{
    loadTone(0);
    loadTone(1, 8820);
    // The source is not retained here, so it lives on the pool's reference and the pool must not
    // be drained before the last use.
    CDSoundSource* source = engine->soundSourceForSound(0, 0);
    ASSERT_NE(source, nullptr);
    source->setPitch(0.75f);
    source->setGain(0.6f);
    source->setPan(0.5f);
    source->setLooping(true);
    EXPECT_FLOAT_EQ(source->pitch(), 0.75f);
    EXPECT_FLOAT_EQ(source->gain(), 0.6f);
    EXPECT_FLOAT_EQ(source->pan(), 0.5f);
    EXPECT_TRUE(source->looping());
    EXPECT_EQ(source->lastError(), AL_NO_ERROR);

    EXPECT_TRUE(source->play());
    EXPECT_TRUE(source->isPlaying());
    EXPECT_TRUE(source->pause());
    EXPECT_FALSE(source->isPlaying());
    EXPECT_TRUE(source->rewind());
    EXPECT_TRUE(source->play());
    EXPECT_TRUE(source->stop());
    EXPECT_FALSE(source->isPlaying());

    source->setMute(true);
    EXPECT_FLOAT_EQ(source->gain(), 0.6f);
    // While muted, gain() gives the wanted 0.6 and OpenAL holds 0, so the source has to be asked
    // in both ways.
    ALfloat gain = 1;
    alGetSourcef(source->sourceId(), AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.0f);
    // A gain set while muted is only kept. If it reached OpenAL at once, the muted source would
    // become audible.
    source->setGain(0.3f);
    alGetSourcef(source->sourceId(), AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.0f);
    source->setMute(false);
    EXPECT_FLOAT_EQ(source->gain(), 0.3f);

    source->setSoundId(1);
    EXPECT_EQ(source->soundId(), 1);
    // The 0.2 seconds are the 8820 frames of sound 1, which shows that the new buffer is attached
    // and not just its number stored.
    EXPECT_FLOAT_EQ(source->durationInSeconds(), 0.2f);
    source->setSoundId(55); // nothing loaded there: keeps its sound
    EXPECT_EQ(source->soundId(), 1);

    source->play();
    source->setEnabled(false);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_FALSE(source->play()) << "a disabled source does not play";
    source->setEnabled(true);
    EXPECT_TRUE(source->play());

    // Channel 0 is locked by the first source, so the refused one would get channel 1. A lock left
    // behind would take that channel out of the rotation for good.
    EXPECT_EQ(engine->soundSourceForSound(40, 0), nullptr) << "no sound to attach";
    EXPECT_FALSE(engine->isChannelLocked(1)) << "the refused source gave its channel back";
}

TEST_F(SoundEngineTest, ASoundSourceOutlivingItsEngineDoesNothing)
{
    loadTone(0);
    CDSoundSource* source = engine->soundSourceForSound(0, 0);
    ASSERT_NE(source, nullptr);
    source->retain();
    drainPool();
    // After the drain the test holds the only reference to the source, and the engine goes first.
    // The source must then find its engine null, as it would otherwise call into a destroyed
    // object.
    engine->release();
    // TearDown() would release the engine a second time if the pointer stayed.
    engine = nullptr;
    EXPECT_EQ(source->engine(), nullptr);
    EXPECT_FALSE(source->play());
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(source->durationInSeconds(), -1.0f);
    // The setters return nothing, so all that is asked of them is to do without the engine.
    source->setGain(0.5f);
    source->setSoundId(0);
    source->release();
}

TEST_F(SoundEngineTest, WithoutADeviceNothingPlaysAndNothingBreaks)
{
    // The device is switched off before the second engine is constructed, because the constructor
    // is where it would be opened. The fixture's engine is already running and goes on working.
    CDOpenALDevice::setEffectsDeviceAvailable(false);
    CDSoundEngine* dead = new CDSoundEngine();
    EXPECT_FALSE(dead->functioning());
    EXPECT_EQ(dead->sourceTotal(), 0);
    EXPECT_EQ(dead->openALContext(), nullptr);
    // The file itself is good, so the refusal comes from the engine that has no device.
    EXPECT_FALSE(dead->loadBuffer(0, writeWave("x.wav", 1, 16, 44100, 100)));
    EXPECT_EQ(dead->playSound(0, 0, 1, 0, 1, false), kCDMuteId);
    EXPECT_EQ(dead->soundSourceForSound(0, 0), nullptr);
    EXPECT_FALSE(dead->unloadBuffer(0));
    dead->stopAllSounds();
    dead->pauseAllSounds();
    dead->resumeAllSounds();
    dead->stopSound(1);
    dead->defineSourceGroups(std::vector<int>{4, 4});
    EXPECT_EQ(dead->playSound(0, 1, 1, 0, 1, false), kCDMuteId);
    // There is no OpenAL listener to hold the gain here, so the engine has to remember it itself,
    // through a mute and unmute as well.
    dead->setMasterGain(0.4f);
    EXPECT_FLOAT_EQ(dead->masterGain(), 0.4f);
    dead->setMute(true);
    dead->setMute(false);
    EXPECT_FLOAT_EQ(dead->masterGain(), 0.4f);
    dead->release();
    EXPECT_EQ(alcGetCurrentContext(), engine->openALContext()) << "the working engine's context is untouched";
}

TEST_F(SoundEngineTest, BufferManagerReusesFreedIdsLatestFirst)
{
    CDBufferManager* manager = new CDBufferManager(engine);
    std::string files[6];
    for (int i = 0; i < 6; ++i) {
        // Every file has a different length, so the size of a buffer tells which file was loaded
        // into it.
        files[i] = writeWave("m" + std::to_string(i) + ".wav", 1, 16, 44100, 100 + i);
    }
    // Without permission to load, asking for an unknown path only looks it up and takes no id.
    EXPECT_EQ(manager->bufferForFile(files[0], false), -1) << "not loaded, not asked to";
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(manager->bufferForFile(files[i], true), i);
    }
    EXPECT_EQ(manager->bufferForFile(files[2], true), 2) << "a loaded path keeps its id";
    EXPECT_EQ(manager->bufferForFile(files[2], false), 2);
    // Id 1 is freed before id 2, and the ids are handed out again in the opposite order: 2 to
    // files[4], then 1 to files[5].
    manager->releaseBufferForFile(files[1]);
    manager->releaseBufferForFile(files[2]);
    EXPECT_FALSE(engine->validateBufferId(1));
    EXPECT_FALSE(engine->validateBufferId(2));
    // Releasing a path that was never loaded must free nothing, or an id still in use could be
    // handed out twice.
    manager->releaseBufferForFile(dir / "never-loaded.wav");
    EXPECT_EQ(manager->bufferForFile(files[4], true), 2) << "the later-freed id first";
    EXPECT_EQ(manager->bufferForFile(files[5], true), 1);
    // Both freed ids are in use again by now, so this attempt takes the new id 4. The load fails
    // and 4 is the next id to be given out, so failures leave no gaps.
    EXPECT_EQ(manager->bufferForFile(dir / "missing.wav", true), -1);
    EXPECT_EQ(manager->bufferForFile(files[1], true), 4) << "the failed load gave its id back";
    EXPECT_EQ(engine->bufferSizeInBytes(4), 202) << "101 frames of 2 bytes";
    manager->release();
}

namespace {

// Counts what reaches it; its destructor reaches back into a group.
class TracingTarget : public CDAudioInterruptTarget
{
public:
    // The log is borrowed and must outlive the target, because the destructor writes to it too.
    explicit TracingTarget(std::vector<std::string>* log, const std::string& name) : _log(log), _name(name) {}
    ~TracingTarget() override
    {
        // The entry is written before the group is touched, so the log shows the order in which
        // the destructors began.
        _log->push_back(_name + " gone");
        if (group && other) {
            group->removeAudioInterruptTarget(other);
        }
    }
    bool mute() const override { return mute_; }
    void setMute(bool value) override
    {
        // The value and the log entry are in place before onMute runs, so a handler that changes
        // the group finds this target already updated.
        mute_ = value;
        _log->push_back(_name + (value ? " muted" : " unmuted"));
        if (onMute) {
            onMute();
        }
    }
    bool enabled() const override { return enabled_; }
    // Changes of enabled are not logged, so the lists expected below contain only mutes and
    // destructions.
    void setEnabled(bool value) override { enabled_ = value; }

    // These pointers hold no reference. If both are set, the group and the other target must still
    // exist when this target is destroyed.
    CDAudioInterruptTargetGroup* group = nullptr;
    CDAudioInterruptTarget* other = nullptr;
    std::function<void()> onMute;

private:
    std::vector<std::string>* _log;
    std::string _name;
    bool mute_ = false;
    bool enabled_ = true;
};

} // namespace

TEST(AudioInterruptTargetGroup, MembersFollowTheGroupAndTakeItsValuesWhenAdded)
{
    std::vector<std::string> log;
    auto* group = new CDAudioInterruptTargetGroup();
    auto* a = new TracingTarget(&log, "a");
    group->addAudioInterruptTarget(a);
    group->setMute(true);
    // The repeated value must not reach the members again, and so the log shows "a muted" only
    // once.
    group->setMute(true);
    EXPECT_TRUE(a->mute());
    auto* b = new TracingTarget(&log, "b");
    group->setEnabled(false);
    group->addAudioInterruptTarget(b);
    EXPECT_TRUE(b->mute()) << "added to a muted group";
    EXPECT_FALSE(b->enabled());
    group->addAudioInterruptTarget(nullptr);
    EXPECT_EQ(group->children().size(), 2u);
    // The test still has its own reference to a, so a lives on after its removal and can be
    // checked below.
    group->removeAudioInterruptTarget(a);
    EXPECT_EQ(group->children().size(), 1u);
    group->setMute(false);
    EXPECT_TRUE(a->mute()) << "a removed member no longer follows";
    EXPECT_FALSE(b->mute());
    a->release();
    b->release();
    group->release();
    // Adding a to the unmuted group already wrote "a unmuted", because a new member is given the
    // group's value at once. At the end a goes with the test's release, while b, still a member,
    // goes only with the group.
    EXPECT_EQ(log, (std::vector<std::string>{"a unmuted", "a muted", "b muted", "b unmuted", "a gone", "b gone"}));
}

TEST(AudioInterruptTargetGroup, MembersMayChangeTheGroupFromTheirHandlersAndDestructors)
{
    std::vector<std::string> log;
    auto* group = new CDAudioInterruptTargetGroup();
    auto* a = new TracingTarget(&log, "a");
    auto* b = new TracingTarget(&log, "b");
    auto* c = new TracingTarget(&log, "c");
    group->addAudioInterruptTarget(a);
    group->addAudioInterruptTarget(b);
    group->addAudioInterruptTarget(c);
    // While the group walks its members, a drops b (whose last reference is the group's).
    b->release();
    // The group's reference is the last one to b, so b may be named here only until this removal
    // has taken effect.
    a->onMute = [&] { group->removeAudioInterruptTarget(b); };
    // This drops the entries that were written when the three members were added.
    log.clear();
    group->setMute(true);
    EXPECT_EQ(log, (std::vector<std::string>{"a muted", "c muted", "b gone"}))
        << "b, removed during the walk, is skipped, and released once the walk is over";
    // The handler still names b, which no longer exists, so it must not run again.
    a->onMute = nullptr;

    // When the group goes, a's destructor removes c from the dying group.
    a->group = group;
    // Neither pointer adds a reference. c stays valid because the group still holds it when a's
    // destructor asks for its removal.
    a->other = c;
    a->release();
    c->release();
    log.clear();
    // Releasing a re-enters the group in the middle of its own destruction. The list of members
    // must survive that call, and c must be released exactly once, which is why "c gone" appears a
    // single time.
    group->release();
    EXPECT_EQ(log, (std::vector<std::string>{"a gone", "c gone"}));
}

TEST(AudioNotificationCenter, ObserversMayRemoveThemselvesAndOthersWhilePosted)
{
    CDNotificationCenter* center = CDNotificationCenter::getInstance();
    std::vector<std::string> calls;
    // It is declared ahead of the first handler, which captures it by reference and reads it only
    // when called. By the time of the first post it holds the real token.
    int second = 0;
    // The handler also captures the variable being initialized here. That works because it runs
    // only on a post, after addObserver() has returned and the token is stored.
    int first = center->addObserver("test.note", [&](const std::string& name) {
        calls.push_back("first " + name);
        center->removeObserver(first);
        center->removeObserver(second);
    });
    second = center->addObserver("test.note", [&](const std::string&) { calls.push_back("second"); });
    int other = center->addObserver("test.other", [&](const std::string&) { calls.push_back("other"); });
    // The first handler removes both observers in the middle of the delivery, so the second must
    // be skipped although it was registered when the post began. The post after this one then
    // finds nobody.
    center->postNotification("test.note");
    center->postNotification("test.note");
    EXPECT_EQ(calls, (std::vector<std::string>{"first test.note"}));
    EXPECT_EQ(center->observerCount("test.note"), 0u);
    center->postNotification("test.other");
    EXPECT_EQ(calls.back(), "other");
    // This handler writes to a local variable, so it may not stay in the shared center. The
    // unknown token that follows has to be ignored.
    center->removeObserver(other);
    center->removeObserver(12345678);
    EXPECT_EQ(center->observerCount("test.other"), 0u);
}
