// A process that exits with its audio still running: music streaming on a loopback device and
// an audio manager made on a worker thread, neither ended. Each case runs in a child process
// (a death test) that calls exit; it must leave cleanly, with every audio thread stopped
// before the statics those threads use are destroyed.
#include "audio/AudioFixtures.h"

#include "audio/SimpleAudioEngine.h"
#include "audio/linux/CDAudioManager.h"
#include "audio/linux/CDMusicPlayer.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace LyraAudio;

namespace {

// The music players' streaming threads running now (they name themselves "lyra-music").
// OpenAL's own threads live as long as its contexts, which a process that never ends its
// audio keeps.
long streamingThreads()
{
    long count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "lyra-music") {
                ++count;
            }
        }
        closedir(tasks);
    }
    return count;
}

// Made before every other static of the program, so destroyed after all of them: once armed,
// it waits a moment at the very end of the exit, when the exit handlers have run and the
// engine's statics are gone. A streaming thread still running then would touch what their
// destructors freed (AddressSanitizer reports it); whatever it does, it is counted, and the
// exit fails.
class ExitWatch
{
public:
    void arm() { _armed = true; }
    ~ExitWatch()
    {
        if (!_armed) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (const long left = streamingThreads()) {
            std::fprintf(stderr, "%ld streaming threads still run at the end of the exit\n", left);
            std::fflush(stderr);
            _exit(3);
        }
    }

private:
    bool _armed = false;
};

ExitWatch s_exitWatch __attribute__((init_priority(101)));

class AudioExitTest : public lyra::test::AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        // The child starts afresh from main rather than as a copy of this process, whose
        // earlier cases may have left threads behind.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        CDAudioSession::getInstance()->reset();
    }
    void TearDown() override
    {
        LyraAudio::SimpleAudioEngine::end();
        CDAudioManager::end();
        CDAudioManager::configure(kAMM_FxPlusMusicIfNoOtherAudio);
        CDAudioSession::getInstance()->reset();
        AudioTest::TearDown();
    }

    static bool waitUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The child's own scratch files go before it exits: no destructor of the case runs there.
    void removeScratch(const std::string& file)
    {
        std::remove(file.c_str());
        rmdir(dir.path().c_str());
    }
};

} // namespace

TEST_F(AudioExitTest, TheProcessExitsWhileMusicStreams)
{
    EXPECT_EXIT(
        {
            const std::string song = dir / "exit.wav";
            if (!lyra::test::writeWithSndfile(song, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 88200, 0.6)) {
                _exit(4);
            }
            // Through the engine's facade, never ended: as a game or a fuzz target that
            // just returns from main.
            LyraAudio::SimpleAudioEngine::getInstance()->playBackgroundMusic(song.c_str(), true);
            CDAudioManager* manager = CDAudioManager::peekManager();
            CDMusicPlayer* player = manager ? manager->backgroundMusic()->audioSourcePlayer() : nullptr;
            if (!player || !waitUntil([player] { return player->takeRenderedPeak() > 0.3f; })) {
                _exit(5);
            }
            removeScratch(song);
            s_exitWatch.arm();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(AudioExitTest, TheProcessExitsAfterMakingTheManagerOnAWorkerThread)
{
    EXPECT_EXIT(
        {
            CDAudioManager::initAsynchronously(kAMM_FxPlusMusic);
            if (!waitUntil([] { return CDAudioManager::sharedManagerState() == kAMStateInitialised; })) {
                _exit(5);
            }
            removeScratch(std::string());
            s_exitWatch.arm();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
