// A file player for long sounds (music), standing in for the phone's own player.
//
// The file is decoded by libsndfile while it plays: a streaming thread keeps a few OpenAL
// buffers queued on one source of the player's own device, so music never shares the
// effects' device or context. Play, pause, stop (which keeps the position), the position in
// seconds, volume and a loop count (-1 forever, n: n more passes) behave like the phone's
// player. The end of playback and interruptions reach the delegate on the main thread: the
// end through the scheduler of whichever director runs then
// (Scheduler::performFunctionInMainThread), interruptions from the audio session. With a
// loopback device the streaming thread also drives the mixer in real time, keeping the
// loudest sample heard so far for checks.
//
// All operations are called on the main thread; the player's lock guards what the
// streaming thread shares. A process may exit with players still alive (an audio engine
// never ended): before its statics, OpenAL's among them, are destroyed, an exit handler stops
// and joins every streaming thread, and no player is made from then on.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace LyraAudio {

class CDMusicPlayer;

class CDMusicPlayerDelegate
{
public:
    virtual ~CDMusicPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(CDMusicPlayer* player, bool successfully) {}
    virtual void audioPlayerBeginInterruption(CDMusicPlayer* player) {}
    virtual void audioPlayerEndInterruption(CDMusicPlayer* player) {}
};

class CDMusicPlayer
{
public:
    // Null (with a reason in error) when the file cannot be opened or decoded, has more than
    // two channels, or no device can be opened.
    static std::unique_ptr<CDMusicPlayer> createWithContentsOfFile(const std::string& path, std::string* error);
    ~CDMusicPlayer();
    CDMusicPlayer(const CDMusicPlayer&) = delete;
    CDMusicPlayer& operator=(const CDMusicPlayer&) = delete;

    // Queues the first buffers so that play starts at once. True on success.
    bool prepareToPlay();
    bool play();
    void pause();
    // Stops playing and keeps the position.
    void stop();
    bool isPlaying() const;

    double currentTime() const;
    // Clamped to 0..duration.
    void setCurrentTime(double seconds);
    double duration() const;

    float volume() const;
    void setVolume(float volume);
    int numberOfLoops() const;
    void setNumberOfLoops(int loops);

    void setDelegate(CDMusicPlayerDelegate* delegate) { _delegate = delegate; }
    CDMusicPlayerDelegate* delegate() const { return _delegate; }
    const std::string& path() const { return _path; }

    // From the audio session: an interruption pauses the player; its end only tells the
    // delegate, which decides whether to play again.
    void beginInterruption();
    void endInterruption();

    ALCdevice* openALDevice() const { return _device; }
    // The loudest absolute sample a loopback device has rendered since the last call
    // (0 for other devices), then starts over.
    float takeRenderedPeak();

private:
    CDMusicPlayer() = default;
    bool openFile(const std::string& path, std::string* error);
    // False once the process is exiting.
    bool startStreaming();
    // Ends the streaming thread and waits for it; the player stays usable from the calling
    // thread, silent.
    void stopStreaming();
    static void stopEveryStreamAtExit();
    void streamLoop();
    // With _mutex held and the player's context current on the calling thread.
    void unqueueProcessedLocked();
    void queueBuffersLocked();
    size_t fillBufferLocked(ALuint buffer, long long* startFrame);
    void resetQueueLocked();
    void finishLocked();

    std::string _path;
    SNDFILE* _file = nullptr;
    int _channels = 0;
    int _sampleRate = 0;
    long long _totalFrames = 0;
    ALenum _format = 0;

    ALCdevice* _device = nullptr;
    ALCcontext* _context = nullptr;
    ALuint _source = 0;
    std::vector<ALuint> _buffers;
    std::vector<ALuint> _freeBuffers;
    struct Queued
    {
        ALuint buffer;
        long long startFrame;
        long long frames;
    };
    std::deque<Queued> _queue;
    long long _decodeFrame = 0; // next frame the decoder reads
    bool _endOfData = false;    // decoder exhausted for the current pass and no loops left

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    bool _quit = false;
    bool _playing = false;
    int _numberOfLoops = 0;
    int _loopsLeft = 0;
    float _volume = 1.0f;
    std::vector<short> _decodeScratch;

    CDMusicPlayerDelegate* _delegate = nullptr;
    // Shared with events posted to the main thread; false once the player is gone.
    std::shared_ptr<bool> _alive;

    bool _loopback = false;
    std::atomic<float> _renderedPeak{0.0f};
    std::thread _thread;
};

} // namespace LyraAudio
