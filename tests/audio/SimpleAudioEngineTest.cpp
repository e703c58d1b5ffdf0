// The simple audio engine's effects and volumes, through the facade down to the rendered
// loopback output. (Its music calls start streaming threads: see the audio_stream tests.)
#include "audio/AudioFixtures.h"

#include "audio/SimpleAudioEngine.h"
#include "audio/linux/CDAudioManager.h"
#include "audio/linux/CDBufferManager.h"
#include "audio/linux/CDSoundSource.h"
#include "audio/linux/SimpleAudioEngine.h"
#include "platform/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"

#include <cmath>

using namespace LyraAudio;

namespace {

// Drives the facade against a scratch bundle holding a single tone, hit.wav, then mixes the sound
// engine's output on demand and judges it by its peak, so nothing here waits for real time. The
// tests work at two ends of the same engine: the facade pointer made in SetUp, and the device side
// reached through sounds(). The audio session, the bundle directory and the engine itself are
// process-wide, so SetUp puts them in a known state and TearDown takes them down again before the
// next test.
class SimpleAudioEngineTest : public lyra::test::AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        CDAudioSession::getInstance()->reset();
        lyra::FileUtilsLinux::setBundleDirectory(dir.path());
        lyra::FileUtils::destroyInstance();
        lyra::test::WaveLayout layout;
        // A fatal failure here ends SetUp with engine still null; GoogleTest then skips the test
        // body but still runs TearDown, which does not use that pointer.
        ASSERT_TRUE(lyra::test::writeBytes(
            dir / "hit.wav", lyra::test::makeWave(layout, lyra::test::sineSamples(1, 16, 44100, 11025, 441.0, 0.8))));
        engine = LyraAudio::SimpleAudioEngine::getInstance();
    }
    void TearDown() override
    {
        drainPool();
        LyraAudio::SimpleAudioEngine::end();
        lyra::FileUtilsLinux::setBundleDirectory("");
        lyra::FileUtils::destroyInstance();
        CDAudioSession::getInstance()->reset();
        AudioTest::TearDown();
    }

    // Looks the engine up on each call instead of keeping a pointer, since some tests end the
    // engine halfway and a stored pointer would outlive it.
    CDSoundEngine* sounds() { return device::SimpleAudioEngine::sharedEngine()->soundEngine(); }

    LyraAudio::SimpleAudioEngine* engine = nullptr;
};

} // namespace

TEST_F(SimpleAudioEngineTest, VolumesAreClampedToZeroToOne)
{
    struct Case
    {
        float given, kept;
    };
    // NaN needs its own row: it compares false with both limits, so a clamp made of two plain
    // comparisons would let it through. The rule kept here is that it becomes 1, while the
    // infinities go to the nearer limit.
    const Case cases[] = {{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.3f, 0.3f}, {std::nanf(""), 1.0f}, {-INFINITY, 0.0f},
                          {INFINITY, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
    for (const Case& c : cases) {
        engine->setEffectsVolume(c.given);
        EXPECT_FLOAT_EQ(engine->getEffectsVolume(), c.kept) << c.given;
        EXPECT_FLOAT_EQ(sounds()->masterGain(), c.kept);
        engine->setBackgroundMusicVolume(c.given);
        EXPECT_FLOAT_EQ(engine->getBackgroundMusicVolume(), c.kept) << c.given;
    }
}

TEST_F(SimpleAudioEngineTest, EffectsPlayFromBundleNamesAndAreHeard)
{
    unsigned int id = engine->playEffect("hit.wav");
    ASSERT_EQ(id, sounds()->sourceIdForChannel(0));
    EXPECT_GT(lyra::test::peakOf(lyra::test::renderEngine(sounds(), 2048)), 0.3f);
    engine->pauseEffect(id);
    // This short render is thrown away because the first mix after a pause may still carry the
    // fade-out. Counted as frames at the file's rate, the renders up to the stopped check come to
    // 2048 + 512 + 2048 + 2048 + 512 + 2048 = 9216, short of the tone's 11025, so the silence
    // after stopping is not the effect running out.
    lyra::test::renderEngine(sounds(), 512);
    EXPECT_EQ(lyra::test::peakOf(lyra::test::renderEngine(sounds(), 2048)), 0.0f) << "paused";
    engine->resumeEffect(id);
    EXPECT_GT(lyra::test::peakOf(lyra::test::renderEngine(sounds(), 2048)), 0.3f) << "resumed";
    engine->stopEffect(id);
    lyra::test::renderEngine(sounds(), 512);
    EXPECT_EQ(lyra::test::peakOf(lyra::test::renderEngine(sounds(), 2048)), 0.0f) << "stopped";

    unsigned int a = engine->playEffect("hit.wav", true);
    unsigned int b = engine->playEffect((dir / "hit.wav").c_str(), false, 1.2f, 0.5f, 0.5f);
    EXPECT_NE(a, b);
    engine->pauseAllEffects();
    lyra::test::renderEngine(sounds(), 512);
    EXPECT_EQ(lyra::test::peakOf(lyra::test::renderEngine(sounds(), 2048)), 0.0f);
    engine->resumeAllEffects();
    EXPECT_GT(lyra::test::peakOf(lyra::test::renderEngine(sounds(), 2048)), 0.1f);
    engine->stopAllEffects();
    lyra::test::renderEngine(sounds(), 512);
    EXPECT_EQ(lyra::test::peakOf(lyra::test::renderEngine(sounds(), 2048)), 0.0f);
}

TEST_F(SimpleAudioEngineTest, MissingFilesGiveTheMuteIdAndNothingPlays)
{
    EXPECT_EQ(engine->playEffect("missing.wav"), 267312043u);
    EXPECT_EQ(engine->playEffect(nullptr), 267312043u);
    EXPECT_EQ(engine->playEffect(""), 267312043u);
    engine->preloadEffect("missing.wav");
    engine->unloadEffect("missing.wav");
    // Callers may pass on whatever playEffect gave them, so ids that stand for no sound must be
    // accepted and do nothing.
    engine->stopEffect(267312043u);
    engine->pauseEffect(267312043u);
    engine->resumeEffect(267313068u);
    EXPECT_EQ(lyra::test::peakOf(lyra::test::renderEngine(sounds(), 2048)), 0.0f);
    EXPECT_EQ(engine->playEffect("hit.wav"), sounds()->sourceIdForChannel(0)) << "the failed loads used no channel";
}

TEST_F(SimpleAudioEngineTest, ThirtyTwoEffectsGetThirtyTwoIdsAndTheNextReusesTheFirst)
{
    std::vector<unsigned int> ids;
    for (int i = 0; i < 32; ++i) {
        ids.push_back(engine->playEffect("hit.wav", true));
    }
    // std::unique finds only neighbouring duplicates, hence the sort; it works on a copy because
    // ids must keep the order of play for the checks below.
    std::vector<unsigned int> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 267312043u), 0);
    // With the channels full, the oldest sound gives way, and the two calls show that reuse moves
    // on from the first channel to the second. The id comes back too, so an old id now refers to
    // the new sound.
    EXPECT_EQ(engine->playEffect("hit.wav"), ids[0]);
    EXPECT_EQ(engine->playEffect("hit.wav"), ids[1]);
}

TEST_F(SimpleAudioEngineTest, PreloadAndUnloadManageTheSoundIds)
{
    device::SimpleAudioEngine* device = device::SimpleAudioEngine::sharedEngine();
    engine->preloadEffect("hit.wav");
    // Passing false makes this a lookup that does not load: after the unload below it answers -1
    // although the file is still on disk.
    int soundId = device->bufferManager()->bufferForFile(dir / "hit.wav", false);
    EXPECT_EQ(soundId, 0);
    EXPECT_TRUE(sounds()->validateBufferId(0));
    engine->unloadEffect("hit.wav");
    EXPECT_FALSE(sounds()->validateBufferId(0));
    EXPECT_EQ(device->bufferManager()->bufferForFile(dir / "hit.wav", false), -1);
    EXPECT_NE(engine->playEffect("hit.wav"), 267312043u) << "loaded again on demand";
}

TEST_F(SimpleAudioEngineTest, EndRebuildsEverythingOnTheNextCall)
{
    unsigned int before = engine->playEffect("hit.wav");
    EXPECT_NE(before, 267312043u);
    LyraAudio::SimpleAudioEngine::end();
    EXPECT_EQ(device::SimpleAudioEngine::peekEngine(), nullptr);
    EXPECT_EQ(CDAudioManager::peekManager(), nullptr);
    engine = LyraAudio::SimpleAudioEngine::getInstance();
    unsigned int after = engine->playEffect("hit.wav");
    EXPECT_NE(after, 267312043u);
    EXPECT_NE(after, 267313068u);
    EXPECT_GT(lyra::test::peakOf(lyra::test::renderEngine(sounds(), 2048)), 0.3f);
}

TEST_F(SimpleAudioEngineTest, WithoutAnEffectsDeviceEffectsAreMuteIds)
{
    LyraAudio::SimpleAudioEngine::end();
    CDOpenALDevice::setEffectsDeviceAvailable(false);
    engine = LyraAudio::SimpleAudioEngine::getInstance();
    EXPECT_EQ(engine->playEffect("hit.wav"), 267312043u);
    engine->preloadEffect("hit.wav");
    engine->setEffectsVolume(0.4f);
    EXPECT_FLOAT_EQ(engine->getEffectsVolume(), 0.4f);
    engine->stopAllEffects();
    engine->pauseAllEffects();
    engine->resumeAllEffects();
    EXPECT_TRUE(engine->willPlayBackgroundMusic()) << "music does not depend on the effects device";
}

TEST_F(SimpleAudioEngineTest, DeviceSideMuteEnableAndSoundSources)
{
    device::SimpleAudioEngine* device = device::SimpleAudioEngine::sharedEngine();
    EXPECT_EQ(device::SimpleAudioEngine::sharedEngine(), device);
    CDAudioManager* manager = device->audioManager();
    EXPECT_EQ(manager, CDAudioManager::peekManager());
    device->setMute(true);
    EXPECT_TRUE(device->mute());
    EXPECT_TRUE(manager->mute());
    EXPECT_TRUE(sounds()->mute());
    device->setMute(false);
    EXPECT_FALSE(manager->mute());
    device->setEnabled(false);
    EXPECT_FALSE(manager->enabled());
    EXPECT_EQ(engine->playEffect("hit.wav"), 267312043u) << "a disabled engine refuses";
    device->setEnabled(true);

    EXPECT_EQ(device->soundSourceForFile(dir / "missing.wav"), nullptr);
    CDSoundSource* source = device->soundSourceForFile(dir / "hit.wav");
    ASSERT_NE(source, nullptr);
    // The sound source reserves its channel. It took channel 0, so the effect started below must
    // come out on channel 1.
    EXPECT_TRUE(sounds()->isChannelLocked(source->sourceIndex()));
    EXPECT_TRUE(source->play());
    EXPECT_GT(lyra::test::peakOf(lyra::test::renderEngine(sounds(), 2048)), 0.3f);
    EXPECT_EQ(device->playEffect(dir / "hit.wav", false), sounds()->sourceIdForChannel(1))
        << "effects go round the locked channel";
}
