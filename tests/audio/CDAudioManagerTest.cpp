// The audio manager without music files: modes and the session, interruptions and their
// recovery, mute and enable, application events, and the singleton's life.
#include "audio/AudioFixtures.h"

#include "audio/linux/CDAudioManager.h"
#include "audio/linux/CDNotificationCenter.h"

#include <AL/alc.h>

using namespace LyraAudio;

namespace {

// Each test gets a freshly reset session and may create its own manager. The manager is a
// singleton and its configured mode is static, so both would leak into the next test unless
// TearDown() put them back.
class AudioManagerTest : public lyra::test::AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        session = CDAudioSession::getInstance();
        session->reset();
        // The sleeper records the seconds and returns at once, so the retry cases below run
        // without waiting. It captures this fixture, so it may be called only while the fixture
        // lives.
        session->setSleeper([this](double seconds) { sleeps.push_back(seconds); });
    }
    void TearDown() override
    {
        // end() clears the session's delegate and deactivates the session, so it runs before the
        // session is reset. The default mode is configured again because it outlives the manager
        // that used it.
        CDAudioManager::end();
        CDAudioManager::configure(kAMM_FxPlusMusicIfNoOtherAudio);
        session->reset();
        AudioTest::TearDown();
    }

    CDAudioSession* session = nullptr;
    std::vector<double> sleeps;
};

} // namespace

TEST_F(AudioManagerTest, ModesChooseTheCategoryAndWhetherMusicPlays)
{
    // One row holds the mode to configure, whether another application plays while the manager is
    // being made, and the category and music permission that must follow.
    struct Case
    {
        int mode;
        bool otherAudio;
        const char* category;
        bool willPlay;
    };
    // kAMM_FxPlusMusic and kAMM_MediaPlayback still play music with other audio running, while the
    // pair for mode 2 flips from SoloAmbient with music to Ambient without. The values 9 and -1
    // follow that same pair, yet mode() still reports the number that was configured.
    const Case cases[] = {
        {kAMM_FxOnly, false, AVAudioSessionCategoryAmbient, false},
        {kAMM_FxPlusMusic, true, AVAudioSessionCategorySoloAmbient, true},
        {kAMM_FxPlusMusicIfNoOtherAudio, false, AVAudioSessionCategorySoloAmbient, true},
        {kAMM_FxPlusMusicIfNoOtherAudio, true, AVAudioSessionCategoryAmbient, false},
        {kAMM_MediaPlayback, true, AVAudioSessionCategoryPlayback, true},
        {kAMM_PlayAndRecord, false, AVAudioSessionCategoryPlayAndRecord, true},
        {9, true, AVAudioSessionCategoryAmbient, false}, // unknown modes act as 2
        {-1, false, AVAudioSessionCategorySoloAmbient, true},
    };
    for (const Case& c : cases) {
        // The flag and the mode must be in place before sharedManager(), because the decision is
        // made while the manager is created. The end() that closes the loop makes the next row
        // start with a new manager.
        session->setOtherAudioIsPlaying(c.otherAudio);
        CDAudioManager::configure(c.mode);
        CDAudioManager* manager = CDAudioManager::sharedManager();
        EXPECT_EQ(manager->mode(), c.mode);
        EXPECT_EQ(manager->audioSessionCategory(), c.category) << "mode " << c.mode;
        // The manager's record and the session's actual category are checked separately, since
        // they differ when the session refuses a category.
        EXPECT_EQ(session->category(), c.category) << "mode " << c.mode;
        EXPECT_EQ(manager->willPlayBackgroundMusic(), c.willPlay) << "mode " << c.mode;
        CDAudioManager::end();
    }
}

TEST_F(AudioManagerTest, TheDefaultModeDecidesOnceAtCreation)
{
    session->setOtherAudioIsPlaying(true);
    CDAudioManager* manager = CDAudioManager::sharedManager();
    EXPECT_EQ(manager->mode(), kAMM_FxPlusMusicIfNoOtherAudio);
    EXPECT_FALSE(manager->willPlayBackgroundMusic());
    // Only the live question isOtherAudioPlaying() follows this change. The permission for music
    // was settled when the manager was made and stays false.
    session->setOtherAudioIsPlaying(false);
    EXPECT_FALSE(manager->willPlayBackgroundMusic()) << "the other application stopping changes nothing";
    EXPECT_TRUE(manager->isOtherAudioPlaying() == false);
    EXPECT_TRUE(manager->soundEngine()->functioning()) << "effects still work";
}

TEST_F(AudioManagerTest, SharedManagerIsMadeOnceAndAnnounced)
{
    int announced = 0;
    CDAudioManager* seenInHandler = nullptr;
    CDNotificationCenter* center = CDNotificationCenter::getInstance();
    // The observer is added before the first sharedManager() call because the announcement goes
    // out during that call. The handler asks for the manager again, so the instance must already
    // be stored by then, or the nested call would start making another one.
    int token = center->addObserver(kCDN_AudioManagerInitialised, [&](const std::string&) {
        ++announced;
        seenInHandler = CDAudioManager::sharedManager(); // asking again from the handler is fine
    });
    EXPECT_EQ(CDAudioManager::sharedManagerState(), kAMStateUninitialised);
    EXPECT_EQ(CDAudioManager::peekManager(), nullptr);
    CDAudioManager* manager = CDAudioManager::sharedManager();
    EXPECT_EQ(CDAudioManager::sharedManager(), manager);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(seenInHandler, manager);
    EXPECT_EQ(CDAudioManager::sharedManagerState(), kAMStateInitialised);
    EXPECT_EQ(session->delegate(), manager);
    // The center is shared, so the count is compared with itself rather than with a fixed number:
    // end() must take away exactly one observer.
    size_t badContextObservers = center->observerCount(kCDN_BadAlContext);
    EXPECT_GE(badContextObservers, 1u);
    CDAudioManager::end();
    EXPECT_EQ(CDAudioManager::peekManager(), nullptr);
    EXPECT_EQ(center->observerCount(kCDN_BadAlContext), badContextObservers - 1);
    EXPECT_EQ(session->delegate(), nullptr);
    EXPECT_FALSE(session->isActive());
    CDAudioManager::sharedManager();
    EXPECT_EQ(announced, 2) << "a new manager after end";
    // The handler refers to local variables of this test, so it has to leave the shared center
    // before they go out of scope.
    center->removeObserver(token);
}

TEST_F(AudioManagerTest, ChannelsAndTheBackgroundMusicSource)
{
    CDAudioManager* manager = CDAudioManager::sharedManager();
    ASSERT_NE(manager->audioSourceForChannel(kASC_Left), nullptr);
    ASSERT_NE(manager->audioSourceForChannel(kASC_Right), nullptr);
    EXPECT_EQ(manager->backgroundMusic(), manager->audioSourceForChannel(kASC_Left));
    EXPECT_TRUE(manager->audioSourceForChannel(kASC_Left)->backgroundMusic());
    EXPECT_FALSE(manager->audioSourceForChannel(kASC_Right)->backgroundMusic());
    // Channel numbers other than left and right give null instead of an index beyond the sources,
    // and loading into channel 5 is refused in the same way.
    EXPECT_EQ(manager->audioSourceForChannel(2), nullptr);
    EXPECT_EQ(manager->audioSourceForChannel(-1), nullptr);
    EXPECT_EQ(manager->audioSourceLoad("x.ogg", 5), nullptr);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    // Nothing loaded yet: the music operations have nothing to act on and do no harm.
    manager->pauseBackgroundMusic();
    manager->resumeBackgroundMusic();
    manager->rewindBackgroundMusic();
    manager->stopBackgroundMusic();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, MuteAndEnableReachTheEngineAndBothSources)
{
    CDAudioManager* manager = CDAudioManager::sharedManager();
    CDLongAudioSource* left = manager->audioSourceForChannel(kASC_Left);
    CDLongAudioSource* right = manager->audioSourceForChannel(kASC_Right);
    // Both levels differ from full volume, so the checks after unmuting would notice a mute that
    // overwrote the volume or the master gain instead of setting it aside.
    left->setVolume(0.4f);
    manager->soundEngine()->setMasterGain(0.7f);
    manager->setMute(true);
    EXPECT_TRUE(manager->mute());
    EXPECT_TRUE(manager->soundEngine()->mute());
    EXPECT_TRUE(left->mute());
    EXPECT_TRUE(right->mute());
    manager->setMute(false);
    EXPECT_FALSE(left->mute());
    EXPECT_FLOAT_EQ(left->volume(), 0.4f);
    EXPECT_FLOAT_EQ(manager->soundEngine()->masterGain(), 0.7f);

    manager->setEnabled(false);
    EXPECT_FALSE(manager->soundEngine()->enabled());
    EXPECT_FALSE(left->enabled());
    EXPECT_FALSE(right->enabled());
    manager->setEnabled(true);
    EXPECT_TRUE(right->enabled());
}

TEST_F(AudioManagerTest, InterruptionsGiveUpAndRestoreTheContext)
{
    CDAudioManager* manager = CDAudioManager::sharedManager();
    // The pointer is kept so that later checks can tell that this very context becomes current
    // again, not merely some context.
    ALCcontext* context = manager->soundEngine()->openALContext();
    ASSERT_EQ(alcGetCurrentContext(), context);
    ASSERT_TRUE(manager->audioSessionSetActive(true));

    // The session passes this on to the manager, its delegate. The manager then counts as
    // interrupted, the session as inactive, and no OpenAL context is current.
    session->beginInterruption();
    EXPECT_TRUE(manager->interrupted());
    EXPECT_FALSE(manager->audioSessionActive());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    session->beginInterruption(); // a second begin changes nothing
    EXPECT_TRUE(manager->interrupted());

    // Here failing is how many of the next activations the session refuses, attempts and sleeps
    // are what ending the interruption then costs, and active tells whether the session is in use
    // afterwards.
    struct Case
    {
        int failing;
        int attempts;
        size_t sleeps;
        bool active;
    };
    // A sleep lies between two attempts, so there is one sleep fewer than attempts. With 3
    // refusals the fourth attempt succeeds after 3 sleeps, and 10 refusals are the most that can
    // still end well, at attempt 11.
    const Case cases[] = {
        {0, 1, 0, true},
        {3, 4, 3, true},
        {10, 11, 10, true},
        {25, 11, 10, false}, // gives up after 11 attempts, restores the context anyway
    };
    for (const Case& c : cases) {
        // The first row uses up the interruption begun above. Each endInterruption() leaves the
        // manager uninterrupted, so the later rows have to begin their own.
        if (!manager->interrupted()) {
            session->beginInterruption();
        }
        sleeps.clear();
        // The session's counter runs on from row to row, so only the difference belongs to this
        // row.
        int before = session->activationAttempts();
        session->failActivations(c.failing);
        session->endInterruption();
        EXPECT_FALSE(manager->interrupted());
        EXPECT_EQ(session->activationAttempts() - before, c.attempts) << c.failing << " failing";
        EXPECT_EQ(sleeps.size(), c.sleeps);
        for (double s : sleeps) {
            EXPECT_EQ(s, 0.5);
        }
        EXPECT_EQ(manager->audioSessionActive(), c.active);
        EXPECT_EQ(alcGetCurrentContext(), context);
        // The row with 25 refusals uses 11 of them and would leave 14 behind to spoil later
        // activations.
        session->failActivations(0);
    }
    int before = session->activationAttempts();
    session->endInterruption();
    EXPECT_EQ(session->activationAttempts(), before) << "no interruption, nothing to end";
}

TEST_F(AudioManagerTest, ABadContextDuringAnInterruptionBringsTheContextBack)
{
    CDAudioManager* manager = CDAudioManager::sharedManager();
    CDSoundEngine* engine = manager->soundEngine();
    lyra::test::WaveLayout layout;
    ASSERT_TRUE(lyra::test::writeBytes(dir / "t.wav",
                                       lyra::test::makeWave(layout, lyra::test::sineSamples(1, 16, 44100, 4410))));
    // The sound is loaded while the context is still current. An empty slot would answer
    // kCDMuteId, so the kCDNoSourceId expected below can come only from the lost context.
    ASSERT_TRUE(engine->loadBuffer(0, dir / "t.wav"));
    session->beginInterruption();
    ASSERT_EQ(alcGetCurrentContext(), nullptr);
    // The failed start posts kCDN_BadAlContext, and the manager, which observes it, ends the
    // interruption itself. The failed call is not tried again, so it still returns kCDNoSourceId
    // and only the next one plays.
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kCDNoSourceId);
    EXPECT_FALSE(manager->interrupted()) << "kCDN_BadAlContext made the manager resume";
    EXPECT_EQ(alcGetCurrentContext(), engine->openALContext());
    EXPECT_NE(engine->playSound(0, 0, 1, 0, 1, false), kCDNoSourceId);
}

TEST_F(AudioManagerTest, DeviceMutedFollowsTheRoute)
{
    // One manager is asked again after each route change, so its answer has to come from the
    // session's present route and not from a value saved at creation.
    CDAudioManager* manager = CDAudioManager::sharedManager();
    EXPECT_FALSE(manager->isDeviceMuted());
    session->setAudioRoute("");
    EXPECT_TRUE(manager->isDeviceMuted());
    session->setAudioRoute("Headphone");
    EXPECT_FALSE(manager->isDeviceMuted());
}

TEST_F(AudioManagerTest, RefusedCategoriesAreIgnored)
{
    // The refusal is switched on before the manager exists, so it already meets the category
    // chosen at creation. The manager remembers the Playback it wanted while the session keeps the
    // category it had.
    session->setRefusesCategory(true);
    CDAudioManager::configure(kAMM_MediaPlayback);
    CDAudioManager* manager = CDAudioManager::sharedManager();
    EXPECT_EQ(manager->audioSessionCategory(), AVAudioSessionCategoryPlayback);
    EXPECT_EQ(session->category(), AVAudioSessionCategorySoloAmbient);
    // An explicit request reports the refusal in its return value, whereas creation carried on.
    // The permission for music follows the mode, not the category the session accepted.
    EXPECT_FALSE(manager->audioSessionSetCategory(AVAudioSessionCategoryAmbient));
    EXPECT_TRUE(manager->willPlayBackgroundMusic());
}

TEST_F(AudioManagerTest, ApplicationEventsAreHeardOnlyOnceAsked)
{
    CDNotificationCenter* center = CDNotificationCenter::getInstance();
    CDAudioManager* manager = CDAudioManager::sharedManager();
    center->postNotification(kCDN_ApplicationWillResignActive);
    EXPECT_FALSE(manager->resigned()) << "not observing by default";

    manager->setResignBehavior(kAMRBStop, true);
    manager->setResignBehavior(kAMRBStopPlay, true); // subscribes once
    // The second call replaces the behavior but must not add another observer, or one event would
    // be handled twice.
    EXPECT_EQ(center->observerCount(kCDN_ApplicationWillResignActive), 1u);
    EXPECT_EQ(manager->resignBehavior(), kAMRBStopPlay);
    center->postNotification(kCDN_ApplicationWillResignActive);
    EXPECT_TRUE(manager->resigned());
    // Resigning moves the session to Ambient. Becoming active brings back SoloAmbient, which is
    // what the default mode chooses when no other audio is playing.
    EXPECT_EQ(session->category(), AVAudioSessionCategoryAmbient);
    center->postNotification(kCDN_ApplicationDidBecomeActive);
    EXPECT_FALSE(manager->resigned());
    EXPECT_EQ(session->category(), AVAudioSessionCategorySoloAmbient) << "the mode is applied again";
    // end() comes after the terminate event has been handled, so it has to work at that point too,
    // and it must leave no observer behind that points to the old manager.
    center->postNotification(kCDN_ApplicationWillTerminate);
    CDAudioManager::end();
    EXPECT_EQ(center->observerCount(kCDN_ApplicationWillResignActive), 0u);
    center->postNotification(kCDN_ApplicationWillResignActive); // nobody listens any more
}

namespace {
// It derives from lyra::Ref because the manager keeps it by reference count.
class CompletionListener : public lyra::Ref
{
public:
    void finished() { ++calls; }
    int calls = 0;
};
} // namespace

TEST_F(AudioManagerTest, CompletionListenerIsHeldAndCalledForTheMusic)
{
    CDAudioManager* manager = CDAudioManager::sharedManager();
    auto* listener = new CompletionListener();
    // The cast turns a member pointer of the derived class into the selector's type. Calling it is
    // valid only on a CompletionListener, so the object and the selector must be given together
    // and fit each other.
    manager->setBackgroundMusicCompletionListener(listener,
                                                  static_cast<CDCompletionSelector>(&CompletionListener::finished));
    listener->release(); // the manager keeps it
    manager->cdAudioSourceDidFinishPlaying(manager->backgroundMusic());
    // Reading the counter is valid only because the manager still holds a reference. Once the
    // listener is replaced by null below, the pointer must not be used again.
    EXPECT_EQ(listener->calls, 1);
    manager->setBackgroundMusicCompletionListener(nullptr, nullptr);
    manager->cdAudioSourceDidFinishPlaying(manager->backgroundMusic()); // nothing stored, nothing called
}
