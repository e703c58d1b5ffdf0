// Music through the streaming player: these tests start the players' streaming threads and
// the asynchronous loaders, so they live in their own executable (run it under a thread
// sanitizer on its own). Players use loopback devices that their streaming threads mix in
// real time, so the tests use short files and wait with deadlines.
#include "audio/AudioFixtures.h"

#include "audio/SimpleAudioEngine.h"
#include "audio/linux/CDAudioManager.h"
#include "audio/linux/CDBufferManager.h"
#include "audio/linux/CDMusicPlayer.h"
#include "audio/linux/CDNotificationCenter.h"
#include "audio/linux/CDPropertyModifier.h"
#include "audio/linux/SimpleAudioEngine.h"
#include "base/Director.h"
#include "base/Scheduler.h"
#include "platform/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"

#include <chrono>
#include <functional>
#include <thread>

using namespace LyraAudio;

namespace {

// Plays short generated files through the streaming player, both directly and by way of the
// manager and the facade, and checks position, state and rendered peak while streaming threads mix
// in real time. What those threads post reaches delegates and listeners when the test updates the
// director's scheduler, so a test has to pump, by itself or through waitFor, before it can see an
// end event. The scheduler pointer belongs to the current director and is fetched again whenever a
// test replaces that director. Manager, mode and audio session are process-wide, so TearDown ends
// or resets them after each test.
class MusicStreamTest : public lyra::test::AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        CDAudioSession::getInstance()->reset();
        // The session's waits become no-ops, so code that sleeps through it costs the tests no
        // time.
        CDAudioSession::getInstance()->setSleeper([](double) {});
        scheduler = lyra::Director::getInstance()->getScheduler();
    }
    void TearDown() override
    {
        // Playback is ended before the last pump, so that events still queued from this test are
        // dealt with here and not in the next one. The mode is put back because several tests
        // configure another.
        LyraAudio::SimpleAudioEngine::end();
        CDAudioManager::end();
        CDAudioManager::configure(kAMM_FxPlusMusicIfNoOtherAudio);
        CDAudioSession::getInstance()->reset();
        pump();
        AudioTest::TearDown();
    }

    // Delivers what the streaming threads posted to the main thread.
    void pump() { scheduler->update(0.0f); }

    // Pumps until the condition holds or the deadline passes.
    bool waitFor(const std::function<bool()>& condition, double seconds = 3.0)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            // Pumping comes before the check because many conditions count delivered events;
            // without it they could not become true.
            pump();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // An event may be posted during the last sleep. One more pump and check after the deadline
        // keeps a slow machine from failing a condition that has in fact been met.
        pump();
        return condition();
    }

    // Purges the director the way Director::end does and lets a new one run the main thread.
    void replaceDirector()
    {
        lyra::Director* director = lyra::Director::getInstance();
        director->end();
        // end() alone does not remove the director; the purge is carried out by the next
        // mainLoop(). The scheduler must be fetched again afterwards, because the old pointer
        // belonged to the purged director.
        director->mainLoop();
        scheduler = lyra::Director::getInstance()->getScheduler();
    }

    // The first mix after a change of gain or state may still fade out from the sound before
    // it, and under load the streaming thread may mix late: true once three windows of 0.05 s
    // in a row were silent (within three seconds).
    bool settlesToSilence(CDMusicPlayer* player)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        int silent = 0;
        while (silent < 3 && std::chrono::steady_clock::now() < deadline) {
            sleepFor(0.05);
            // A window with sound in it starts the count over: silent, silent, loud, silent gives
            // 1, 2, 0, 1, so a late fade cannot be mistaken for lasting silence.
            silent = player->takeRenderedPeak() == 0.0f ? silent + 1 : 0;
        }
        return silent >= 3;
    }

    // Sleeps without pumping, so events posted meanwhile stay queued until the test delivers them.
    // Some tests depend on that gap.
    void sleepFor(double seconds)
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }

    std::string writeTone(const std::string& name, double seconds, int channels = 2, double amplitude = 0.6)
    {
        std::string path = dir / name;
        int rate = 44100;
        // The length is passed in frames: 0.5 s at 44100 gives 22050. The data is 16-bit WAV
        // whatever extension the name has. EXPECT is used because GoogleTest's fatal ASSERT needs
        // a function that returns void.
        EXPECT_TRUE(lyra::test::writeWithSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate,
                                                 static_cast<int>(seconds * rate), amplitude));
        return path;
    }

    lyra::Scheduler* scheduler = nullptr;
};

// Counts the calls instead of just noting that one came, so that a repeated end event would show
// as well as a lost one. The plain fields need no lock, as the delegate is called on the main
// thread while the test pumps.
class FinishRecorder : public CDMusicPlayerDelegate
{
public:
    void audioPlayerDidFinishPlaying(CDMusicPlayer*, bool successfully) override
    {
        ++finished;
        ok = successfully;
    }
    int finished = 0;
    bool ok = false;
};

} // namespace

TEST_F(MusicStreamTest, PlayerPlaysPausesSeeksAndKeepsItsPlace)
{
    auto player = CDMusicPlayer::createWithContentsOfFile(writeTone("song.wav", 1.0), nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_NEAR(player->duration(), 1.0, 1e-6);
    EXPECT_TRUE(player->prepareToPlay());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0.0);
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > 0.1; }));
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    // Read after the pause, so it is the place that must hold during the sleep and from which the
    // second play() has to carry on.
    double pausedAt = player->currentTime();
    sleepFor(0.1);
    EXPECT_NEAR(player->currentTime(), pausedAt, 1e-9) << "paused, the place holds";
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > pausedAt + 0.05; }));
    EXPECT_LT(player->currentTime(), 0.9) << "continued, not restarted from a later point";
    player->stop();
    // stop() keeps the place too: it must lie beyond the pause, where a rewind would have given 0.
    double stoppedAt = player->currentTime();
    EXPECT_GT(stoppedAt, pausedAt);
    player->setCurrentTime(0.25);
    EXPECT_NEAR(player->currentTime(), 0.25, 1e-3);
    // Seeking is clamped to the file: -3 lands at 0, and 99 at the duration of 1 s.
    player->setCurrentTime(-3.0);
    EXPECT_EQ(player->currentTime(), 0.0);
    player->setCurrentTime(99.0);
    EXPECT_NEAR(player->currentTime(), 1.0, 1e-3);
}

TEST_F(MusicStreamTest, PlayerTellsItsDelegateOnTheMainThreadWhenItEnds)
{
    auto player = CDMusicPlayer::createWithContentsOfFile(writeTone("short.wav", 0.15), nullptr);
    ASSERT_NE(player, nullptr);
    FinishRecorder recorder;
    player->setDelegate(&recorder);
    auto start = std::chrono::steady_clock::now();
    // The loop count is the number of repeats after the first pass, so 1 means 2 x 0.15 = 0.3 s of
    // sound. The 0.2 s bound further down lies between one pass and two, which tells them apart
    // with room for timing.
    player->setNumberOfLoops(1); // two passes
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One pass lasts 0.15 s; the loopback device is mixed in real time.
    EXPECT_GE(elapsed, 0.2) << "both passes were played";
    EXPECT_TRUE(recorder.ok);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0.0) << "back at the start";
    // Played again, it ends again.
    ASSERT_TRUE(player->play());
    // The recorder is not reset between the runs, so the second ending has to bring the count to
    // exactly 2.
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 2; }));
}

// A file short enough to be read to its end while the player is prepared (three buffers of
// 4,096 frames) loops forever all the same, whenever the loop count is set.
TEST_F(MusicStreamTest, ForeverLoopingNeverEnds)
{
    struct Case
    {
        const char* name;
        bool preparedFirst; // prepared (read to its end) before the loop count is set
    };
    // The tone of 0.1 s is 4410 frames, well inside the 12288 that preparing can read, so in the
    // second case the end of the file has been met before looping is asked for.
    for (const Case& c : {Case{"loops set before playing", false}, Case{"loops set after preparing", true}}) {
        SCOPED_TRACE(c.name);
        auto player = CDMusicPlayer::createWithContentsOfFile(writeTone("loop.wav", 0.1), nullptr);
        ASSERT_NE(player, nullptr);
        FinishRecorder recorder;
        player->setDelegate(&recorder);
        if (c.preparedFirst) {
            EXPECT_TRUE(player->prepareToPlay());
        }
        player->setNumberOfLoops(-1);
        ASSERT_TRUE(player->play());
        // Long enough for about four passes. The pump that follows matters: without it a wrongly
        // sent end event would still be queued and the zero count would prove nothing.
        sleepFor(0.4);
        pump();
        EXPECT_TRUE(player->isPlaying());
        EXPECT_EQ(recorder.finished, 0);
        EXPECT_LT(player->currentTime(), 0.1 + 1e-6) << "the place wraps with each pass";
    }

    // The background music loads (and prepares) the file before it sets the loop count.
    CDAudioManager::configure(kAMM_FxPlusMusic);
    CDAudioManager* manager = CDAudioManager::sharedManager();
    manager->playBackgroundMusic(writeTone("short-music.wav", 0.2), true);
    // Three times the length of the file, so music that had stopped after one pass would be found
    // out.
    sleepFor(0.6);
    pump();
    EXPECT_TRUE(manager->isBackgroundMusicPlaying()) << "a 0.2 s file still plays after 0.6 s";
}

// The player outlives directors: its end events reach the main thread through the director
// that runs when the music ends.
TEST_F(MusicStreamTest, EndEventsArriveAfterTheDirectorIsPurged)
{
    auto player = CDMusicPlayer::createWithContentsOfFile(writeTone("purge.wav", 0.1), nullptr);
    ASSERT_NE(player, nullptr);
    FinishRecorder recorder;
    player->setDelegate(&recorder);

    // Made under one director, played under the next.
    replaceDirector();
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }));

    // Playing while the director is purged and a new one comes.
    ASSERT_TRUE(player->play());
    // The player started under the old director, so its end event has to find the new one; waitFor
    // then pumps the scheduler that replaceDirector has just stored.
    replaceDirector();
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 2; }));

    // Ending while no director runs: the event waits for the next one.
    ASSERT_TRUE(player->play());
    lyra::Director::getInstance()->end();
    lyra::Director::getInstance()->mainLoop();
    ASSERT_EQ(lyra::Director::peekInstance(), nullptr);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // waitFor cannot be used here: it would update the scheduler of the director that has just
    // been purged. The loop watches the player alone and leaves the end event waiting.
    while (player->isPlaying() && std::chrono::steady_clock::now() < deadline) {
        sleepFor(0.005);
    }
    ASSERT_FALSE(player->isPlaying());
    scheduler = lyra::Director::getInstance()->getScheduler();
    // A new director now exists, and a single update of its scheduler must deliver the event that
    // was posted while there was none.
    pump();
    EXPECT_EQ(recorder.finished, 3);
}

TEST_F(MusicStreamTest, RenderedMusicIsHeardWhilePlayingAndSilentAfter)
{
    auto player = CDMusicPlayer::createWithContentsOfFile(writeTone("song.wav", 2.0), nullptr);
    ASSERT_NE(player, nullptr);
    sleepFor(0.05);
    EXPECT_EQ(player->takeRenderedPeak(), 0.0f) << "silent before playing";
    player->play();
    EXPECT_TRUE(waitFor([&] { return player->takeRenderedPeak() > 0.3f; }));
    player->setVolume(0.0f);
    // Settling comes first because a fade from the earlier volume may still be in the mix; the
    // reading after it then covers a stretch that must be silent throughout.
    ASSERT_TRUE(settlesToSilence(player.get()));
    sleepFor(0.1);
    EXPECT_EQ(player->takeRenderedPeak(), 0.0f) << "volume 0";
    player->setVolume(1.0f);
    player->setVolume(std::nanf("")); // refused
    EXPECT_EQ(player->volume(), 1.0f);
    // Sound returns without another play(), so volume 0 had silenced the music but not stopped it.
    EXPECT_TRUE(waitFor([&] { return player->takeRenderedPeak() > 0.3f; }));
    player->pause();
    ASSERT_TRUE(settlesToSilence(player.get()));
    sleepFor(0.1);
    EXPECT_EQ(player->takeRenderedPeak(), 0.0f) << "silent after pausing";
}

TEST_F(MusicStreamTest, FilesThatCannotPlayMakeNoPlayer)
{
    ASSERT_TRUE(lyra::test::writeBytes(dir / "garbage.ogg", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_TRUE(lyra::test::writeWithSndfile(dir / "six.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 44100, 100));
    ASSERT_TRUE(lyra::test::writeBytes(dir / "empty.wav", lyra::test::makeWave(lyra::test::WaveLayout(), {})));
    // One path for each way to fail: no file, bytes that are no audio, six channels, a header
    // without samples, and a directory. The error string is made anew in each round, so a message
    // cannot carry over from the path before.
    for (const std::string& path : {dir / "missing.ogg", dir / "garbage.ogg", dir / "six.wav", dir / "empty.wav",
                                    dir.path()}) {
        std::string error;
        EXPECT_EQ(CDMusicPlayer::createWithContentsOfFile(path, &error), nullptr) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
}

TEST_F(MusicStreamTest, APlayerGoneBeforeItsEndEventArrivesIsNotCalled)
{
    FinishRecorder recorder;
    auto player = CDMusicPlayer::createWithContentsOfFile(writeTone("short.wav", 0.05), nullptr);
    ASSERT_NE(player, nullptr);
    player->setDelegate(&recorder);
    player->play();
    // Wait without delivering the end event, then destroy the player first.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // isPlaying turns false on the streaming side before the main thread hears of it. Leaving out
    // the pump holds the test in that gap, with the end event not yet delivered.
    while (player->isPlaying() && std::chrono::steady_clock::now() < deadline) {
        sleepFor(0.005);
    }
    ASSERT_FALSE(player->isPlaying());
    // The player is destroyed first and the queue pumped afterwards, so a delivery that still
    // reached for the player would touch freed memory. The recorder is declared before the player
    // and is still alive to be checked.
    player.reset();
    pump();
    EXPECT_EQ(recorder.finished, 0);
}

TEST_F(MusicStreamTest, BackgroundMusicStateMachine)
{
    CDAudioManager::configure(kAMM_FxPlusMusic);
    CDAudioManager* manager = CDAudioManager::sharedManager();
    CDLongAudioSource* music = manager->backgroundMusic();
    // This call is used for the path; the WAV data it writes under the .ogg name is replaced by
    // real Vorbis data in the next statement.
    std::string song = writeTone("song.ogg", 2.0);
    // An OGG through libsndfile, as the game ships its music.
    ASSERT_TRUE(lyra::test::writeWithSndfile(song, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 88200, 0.6));

    manager->playBackgroundMusic(song, true);
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
    EXPECT_EQ(music->numberOfLoops(), -1);
    EXPECT_EQ(music->audioSourcePlayer()->numberOfLoops(), -1);
    ASSERT_TRUE(waitFor([&] { return music->audioSourcePlayer()->currentTime() > 0.2; }));
    // Kept to compare addresses later: the same pointer after the second play request shows that
    // the file was not opened again.
    CDMusicPlayer* firstPlayer = music->audioSourcePlayer();

    manager->playBackgroundMusic(song, false);
    EXPECT_EQ(music->audioSourcePlayer(), firstPlayer) << "the same file is not opened again";
    // The position had passed 0.2 s before this call, so a value under 0.15 can only come from
    // going back to the start.
    EXPECT_LT(firstPlayer->currentTime(), 0.15) << "restarted from the beginning";
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
    EXPECT_EQ(music->numberOfLoops(), 0);

    manager->stopBackgroundMusic();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    manager->resumeBackgroundMusic();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying()) << "resume after stop does nothing";

    // Rewinding starts the music even from the stopped state, unlike resuming, which needs an
    // earlier pause.
    manager->rewindBackgroundMusic();
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
    ASSERT_TRUE(waitFor([&] { return firstPlayer->currentTime() > 0.2; }));
    manager->pauseBackgroundMusic();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_TRUE(music->paused());
    double pausedAt = firstPlayer->currentTime();
    manager->resumeBackgroundMusic();
    EXPECT_TRUE(manager->isBackgroundMusicPlaying()) << "resume after pause continues";
    EXPECT_GE(firstPlayer->currentTime(), pausedAt);
    // The upper bound allows for the little that plays between resuming and reading the position,
    // and the lower one rules out a restart.
    EXPECT_LT(firstPlayer->currentTime(), pausedAt + 0.1);

    // Muting silences the player and unmuting restores the volume set before.
    music->setVolume(0.35f);
    manager->setMute(true);
    EXPECT_EQ(firstPlayer->volume(), 0.0f);
    manager->setMute(false);
    EXPECT_FLOAT_EQ(firstPlayer->volume(), 0.35f);

    // While muted, play requests load but do not start.
    manager->stopBackgroundMusic();
    // The mute is set before the request, so this covers starting under mute, not silencing music
    // that already plays.
    manager->setMute(true);
    manager->playBackgroundMusic(song, true);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    manager->setMute(false);

    // Another file replaces the player; a muted source stays silent with the new file.
    std::string other = writeTone("other.wav", 0.5);
    manager->setMute(true);
    manager->preloadBackgroundMusic(other);
    EXPECT_NE(music->audioSourcePlayer(), nullptr);
    EXPECT_EQ(music->audioSourceFilePath(), other);
    EXPECT_EQ(music->audioSourcePlayer()->volume(), 0.0f);
    manager->setMute(false);
    // The 0.35 was set while another file was loaded. It comes back on the new player because the
    // volume is kept by the source and outlasts the player it was first applied to.
    EXPECT_FLOAT_EQ(music->audioSourcePlayer()->volume(), 0.35f);

    // A file that cannot be opened leaves the source loaded and silent.
    manager->playBackgroundMusic(dir / "missing.ogg", false);
    EXPECT_EQ(music->audioSourcePlayer(), nullptr);
    EXPECT_EQ(music->state(), kLAS_Loaded);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    // With no player loaded, both calls must simply return.
    manager->resumeBackgroundMusic();
    manager->rewindBackgroundMusic();
}

TEST_F(MusicStreamTest, OtherAudioPlayingKeepsMusicSilentButEffectsPlay)
{
    // Set before the first getInstance, so that the engine comes up with other audio already
    // playing.
    CDAudioSession::getInstance()->setOtherAudioIsPlaying(true);
    auto* engine = LyraAudio::SimpleAudioEngine::getInstance();
    EXPECT_FALSE(engine->willPlayBackgroundMusic());
    std::string song = writeTone("song.wav", 1.0);
    engine->playBackgroundMusic(song.c_str(), true);
    CDAudioManager* manager = CDAudioManager::peekManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(manager->backgroundMusic()->audioSourcePlayer(), nullptr) << "the file is loaded";
    EXPECT_FALSE(engine->isBackgroundMusicPlaying()) << "but nothing is heard";
    sleepFor(0.1);
    EXPECT_EQ(manager->backgroundMusic()->audioSourcePlayer()->takeRenderedPeak(), 0.0f);
    engine->pauseBackgroundMusic();
    // Pausing and resuming must not become a way round the rule: the file is loaded, but there was
    // no playback to take up again.
    engine->resumeBackgroundMusic();
    EXPECT_FALSE(engine->isBackgroundMusicPlaying());

    std::string effect = writeTone("effect.wav", 0.5, 1);
    unsigned int id = engine->playEffect(effect.c_str());
    EXPECT_NE(id, kCDMuteId);
    EXPECT_NE(id, kCDNoSourceId);
    CDSoundEngine* sounds = manager->soundEngine();
    EXPECT_GT(lyra::test::peakOf(lyra::test::renderEngine(sounds, 2048)), 0.2f) << "effects are heard";
}

TEST_F(MusicStreamTest, FacadeMusicCallsReachTheManager)
{
    lyra::FileUtilsLinux::setBundleDirectory(dir.path());
    lyra::FileUtils::destroyInstance();
    writeTone("theme.wav", 1.0);
    auto* engine = LyraAudio::SimpleAudioEngine::getInstance();
    engine->preloadBackgroundMusic("theme.wav");
    CDAudioManager* manager = CDAudioManager::peekManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->backgroundMusic()->audioSourceFilePath(), dir / "theme.wav") << "resolved in the bundle";
    engine->playBackgroundMusic("theme.wav");
    EXPECT_TRUE(engine->isBackgroundMusicPlaying());
    EXPECT_EQ(manager->backgroundMusic()->numberOfLoops(), 0) << "the facade's default is to play once";
    engine->setBackgroundMusicVolume(-0.2f);
    EXPECT_EQ(engine->getBackgroundMusicVolume(), 0.0f);
    engine->setBackgroundMusicVolume(std::nanf(""));
    // The facade turns NaN into full volume and a negative value into 0, and it reports the value
    // it kept, not the one it was given.
    EXPECT_EQ(engine->getBackgroundMusicVolume(), 1.0f);
    engine->setBackgroundMusicVolume(0.6f);
    EXPECT_FLOAT_EQ(manager->backgroundMusic()->audioSourcePlayer()->volume(), 0.6f);

    // Both flags of stopBackgroundMusic stop the same way and keep the file loaded.
    for (bool releaseData : {true, false}) {
        // The music is started again in each round, since the stop of the round before must not be
        // undone by a resume.
        engine->playBackgroundMusic("theme.wav", true);
        EXPECT_TRUE(engine->isBackgroundMusicPlaying());
        engine->stopBackgroundMusic(releaseData);
        EXPECT_FALSE(engine->isBackgroundMusicPlaying());
        EXPECT_NE(manager->backgroundMusic()->audioSourcePlayer(), nullptr);
        engine->resumeBackgroundMusic();
        EXPECT_FALSE(engine->isBackgroundMusicPlaying());
    }
    engine->rewindBackgroundMusic();
    EXPECT_TRUE(engine->isBackgroundMusicPlaying());
    engine->pauseBackgroundMusic();
    EXPECT_FALSE(engine->isBackgroundMusicPlaying());
    engine->resumeBackgroundMusic();
    EXPECT_TRUE(engine->isBackgroundMusicPlaying());
    // The engine is ended before the bundle directory it resolved names in is cleared. The
    // clearing is done here because the fixture's TearDown does not touch that directory.
    LyraAudio::SimpleAudioEngine::end();
    lyra::FileUtilsLinux::setBundleDirectory("");
    lyra::FileUtils::destroyInstance();
}

namespace {
// Derives from Ref because the manager takes its listener as a target object with a member
// function pointer. It counts calls, so a second, unwanted one can be told from the first.
class MusicListener : public lyra::Ref
{
public:
    void musicEnded() { ++ended; }
    int ended = 0;
};
} // namespace

TEST_F(MusicStreamTest, TheMusicsEndCallsTheCompletionListener)
{
    CDAudioManager::configure(kAMM_FxPlusMusic);
    CDAudioManager* manager = CDAudioManager::sharedManager();
    auto* listener = new MusicListener();
    manager->setBackgroundMusicCompletionListener(listener,
                                                  static_cast<CDCompletionSelector>(&MusicListener::musicEnded));
    manager->playBackgroundMusic(writeTone("short.wav", 0.1), false);
    ASSERT_TRUE(waitFor([&] { return listener->ended == 1; }));
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    // The other channel's end is not the music's end.
    CDLongAudioSource* right = manager->audioSourceLoad(writeTone("right.wav", 0.05), kASC_Right);
    right->play();
    ASSERT_TRUE(waitFor([&] { return !right->isPlaying(); }));
    // The channel has stopped, but its end event may be posted a moment later. The extra wait and
    // the pump give a wrong call to the listener time to show up.
    sleepFor(0.05);
    pump();
    EXPECT_EQ(listener->ended, 1);
    listener->release();
}

TEST_F(MusicStreamTest, InterruptionsPauseTheMusicAndItsEndResumesIt)
{
    CDAudioManager::configure(kAMM_FxPlusMusic);
    CDAudioManager* manager = CDAudioManager::sharedManager();
    manager->playBackgroundMusic(writeTone("song.wav", 2.0), true);
    CDLongAudioSource* right = manager->audioSourceLoad(writeTone("right.wav", 2.0), kASC_Right);
    right->play();
    CDAudioSession* session = CDAudioSession::getInstance();
    session->beginInterruption();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_FALSE(right->isPlaying());
    session->endInterruption();
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
    EXPECT_TRUE(right->isPlaying());

    // When music may not play, only the other channel comes back.
    CDAudioManager::end();
    // The manager has been ended first, so the one made below starts with other audio playing and
    // under the mode that gives way to it.
    session->setOtherAudioIsPlaying(true);
    CDAudioManager::configure(kAMM_FxPlusMusicIfNoOtherAudio);
    manager = CDAudioManager::sharedManager();
    ASSERT_FALSE(manager->willPlayBackgroundMusic());
    CDLongAudioSource* music = manager->audioSourceLoad(writeTone("song2.wav", 2.0), kASC_Left);
    music->play(); // played directly, past the manager's rule
    right = manager->audioSourceLoad(writeTone("right2.wav", 2.0), kASC_Right);
    right->play();
    session->beginInterruption();
    session->endInterruption();
    // Both sources were playing when the interruption began. Its end applies the manager's rule
    // again, so the music stays silent even though it had been started directly.
    EXPECT_FALSE(music->isPlaying());
    EXPECT_TRUE(right->isPlaying());
}

TEST_F(MusicStreamTest, ResignBehaviourStopsAndResumesWhereItWas)
{
    CDAudioManager::configure(kAMM_FxPlusMusic);
    CDAudioManager* manager = CDAudioManager::sharedManager();
    manager->setResignBehavior(kAMRBStopPlay, true);
    manager->playBackgroundMusic(writeTone("song.wav", 2.0), true);
    CDLongAudioSource* music = manager->backgroundMusic();
    CDLongAudioSource* right = manager->audioSourceForChannel(kASC_Right);
    ASSERT_TRUE(waitFor([&] { return music->audioSourcePlayer()->currentTime() > 0.2; }));
    CDNotificationCenter* center = CDNotificationCenter::getInstance();
    center->postNotification(kCDN_ApplicationWillResignActive);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_TRUE(music->systemPaused);
    // The mark is set on sources that were playing at the time, so becoming active does not start
    // a channel that had been idle.
    EXPECT_FALSE(right->systemPaused);
    EXPECT_GT(music->systemPauseLocation, 0.2);
    // Copied before the application becomes active again, so the check below compares with the
    // place where the music was cut off. Its 0.05 s tolerance covers what plays before the
    // position is read.
    double location = music->systemPauseLocation;
    center->postNotification(kCDN_ApplicationDidBecomeActive);
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
    EXPECT_FALSE(music->systemPaused);
    EXPECT_NEAR(music->audioSourcePlayer()->currentTime(), location, 0.05);

    manager->setResignBehavior(kAMRBStop, true);
    center->postNotification(kCDN_ApplicationWillResignActive);
    center->postNotification(kCDN_ApplicationDidBecomeActive);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying()) << "behaviour 2 leaves it stopped";
    // The behaviour before left the music stopped, so it is started again; otherwise the
    // termination check would pass without testing anything.
    manager->playBackgroundMusic(music->audioSourceFilePath(), true);
    center->postNotification(kCDN_ApplicationWillTerminate);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
}

TEST_F(MusicStreamTest, LongAudioSourceFaderFadesTheMusic)
{
    CDAudioManager::configure(kAMM_FxPlusMusic);
    CDAudioManager* manager = CDAudioManager::sharedManager();
    manager->playBackgroundMusic(writeTone("song.wav", 2.0), true);
    auto* fader = new CDLongAudioSourceFader();
    fader->init(manager->backgroundMusic(), kIT_Linear, 1.0f, 0.0f);
    fader->setStopTargetWhenComplete(true);
    // Halfway through a linear fade from 1 to 0 the volume is 1 + (0 - 1) x 0.5 = 0.5. The test
    // passes the progress itself, so no time has to go by.
    fader->modify(0.5f);
    EXPECT_FLOAT_EQ(manager->backgroundMusic()->audioSourcePlayer()->volume(), 0.5f);
    fader->modify(1.0f);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying()) << "paused when complete";
    EXPECT_TRUE(manager->backgroundMusic()->paused());
    fader->release();
}

TEST_F(MusicStreamTest, AsynchronousLoadingFillsTheSlotsAndAnnouncesTheEnd)
{
    CDSoundEngine* engine = new CDSoundEngine();
    ASSERT_TRUE(engine->functioning());
    std::vector<CDBufferLoadRequest*> requests;
    for (int i = 0; i < 3; ++i) {
        requests.push_back(new CDBufferLoadRequest(writeTone("a" + std::to_string(i) + ".wav", 0.1, 1), i));
    }
    // The last request fails on purpose: it must leave slot 3 empty without holding up the batch
    // or its announcement.
    requests.push_back(new CDBufferLoadRequest(dir / "missing.wav", 3));
    int announced = 0;
    // The observer captures a local variable by reference, so it has to be removed through this
    // token before the test returns.
    int token = CDNotificationCenter::getInstance()->addObserver(kCDN_AsynchLoadComplete,
                                                                 [&](const std::string&) { ++announced; });
    engine->loadBuffersAsynchronously(requests);
    for (CDBufferLoadRequest* request : requests) {
        request->release(); // the loader keeps them until it is done
    }
    ASSERT_TRUE(waitFor([&] { return announced == 1; }));
    // Progress counts requests dealt with, not sounds loaded: it reaches 1 although one of the
    // four files is missing.
    EXPECT_EQ(engine->asynchLoadProgress(), 1.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(engine->validateBufferId(i));
    }
    EXPECT_FALSE(engine->validateBufferId(3));
    EXPECT_NE(engine->playSound(1, 0, 1, 0, 1, false), kCDMuteId);
    CDNotificationCenter::getInstance()->removeObserver(token);
    engine->release();
}

TEST_F(MusicStreamTest, TheManagerCanBeMadeOnAWorkerThread)
{
    CDAudioManager::initAsynchronously(kAMM_FxOnly);
    // This second request comes too late to count, whether the worker is still busy or already
    // done. The mode read below must be that of the first.
    CDAudioManager::initAsynchronously(kAMM_FxPlusMusic); // only while uninitialised
    ASSERT_TRUE(waitFor([] { return CDAudioManager::sharedManagerState() == kAMStateInitialised; }));
    CDAudioManager* manager = CDAudioManager::sharedManager();
    EXPECT_EQ(manager->mode(), kAMM_FxOnly);
    EXPECT_FALSE(manager->willPlayBackgroundMusic());
    CDAudioManager::end();
    EXPECT_EQ(CDAudioManager::sharedManagerState(), kAMStateUninitialised);
}

TEST_F(MusicStreamTest, MusicPlaysWhenTheEffectsDeviceCannotBeOpened)
{
    // Set before the engine is first made, so that it comes up without an effects device.
    CDOpenALDevice::setEffectsDeviceAvailable(false);
    auto* engine = LyraAudio::SimpleAudioEngine::getInstance();
    std::string song = writeTone("song.wav", 1.0);
    std::string effect = writeTone("effect.wav", 0.2, 1);
    EXPECT_EQ(engine->playEffect(effect.c_str()), kCDMuteId);
    engine->playBackgroundMusic(song.c_str(), true);
    EXPECT_TRUE(engine->isBackgroundMusicPlaying());
    CDMusicPlayer* player = CDAudioManager::peekManager()->backgroundMusic()->audioSourcePlayer();
    ASSERT_NE(player, nullptr);
    // The peak is read after some real time has passed, because the music's own device is mixed by
    // its streaming thread and not on request.
    sleepFor(0.15);
    EXPECT_GT(player->takeRenderedPeak(), 0.3f) << "the music is heard";
}
