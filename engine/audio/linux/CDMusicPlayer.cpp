/*
 * Streams a sound file through one OpenAL source. The factory opens the file, the device, the
 * source and its buffers, then starts a thread that runs streamLoop. Decoded chunks travel in
 * buffers from the free list to the source and back once played, while _queue mirrors the source's
 * own queue in the same order. Control calls and the thread share this state under _mutex. When
 * the data ends, the thread rewinds the player and posts the delegate call to the main thread. A
 * process-wide set of live players lets the exit handler join their threads.
 */
#include "audio/linux/CDMusicPlayer.h"

#include "audio/linux/CDAudioSession.h"
#include "audio/linux/CDOpenALDevice.h"
#include "audio/linux/CDSoundEngine.h"
#include "base/Scheduler.h"

#include <sndfile.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

namespace LyraAudio {

namespace {
// Four buffers of 4096 frames hold 16384 frames, about 0.37 s at 44100 Hz, so the 10 ms wait of
// the streaming loop leaves ample time to refill them.
constexpr int kStreamBuffers = 4;
constexpr sf_count_t kFramesPerBuffer = 4096;
constexpr auto kStreamPeriod = std::chrono::milliseconds(10);
constexpr int kMaxRenderFrames = 8192;

// The players whose streaming threads run. Never destroyed: the exit handler and players that
// go during the exit (held by statics of their own) use it after other statics are gone.
struct LiveStreams
{
    // Taken before a player's _mutex, since stopStreaming runs with it held. Code on a streaming
    // thread must not take it, or the join would wait forever.
    std::mutex mutex;
    std::set<CDMusicPlayer*> players;
    bool exitHandlerRegistered = false;
    bool exiting = false;
};

LiveStreams& liveStreams()
{
    static LiveStreams* shared = new LiveStreams();
    return *shared;
}
} // namespace

std::unique_ptr<CDMusicPlayer> CDMusicPlayer::createWithContentsOfFile(const std::string& path, std::string* error)
{
    // Each early return below destroys the half-built player, so the destructor must cope with a
    // missing file, context, source, buffers or thread.
    std::unique_ptr<CDMusicPlayer> player(new CDMusicPlayer());
    if (!player->openFile(path, error)) {
        return nullptr;
    }
    if (!CDOpenALDevice::open(CDOpenALDevice::Purpose::MUSIC, CDSoundEngine::mixerSampleRate(), &player->_device,
                              &player->_context)) {
        if (error) {
            *error = "no audio device";
        }
        return nullptr;
    }
    {
        CDThreadContextScope scope(player->_context);
        // Clears an older error, so that the check below speaks only for alGenSources.
        alGetError();
        alGenSources(1, &player->_source);
        if (alGetError() != AL_NO_ERROR) {
            player->_source = 0;
            if (error) {
                *error = "no OpenAL source";
            }
            return nullptr;
        }
        player->_buffers.resize(kStreamBuffers);
        alGenBuffers(kStreamBuffers, player->_buffers.data());
        if (alGetError() != AL_NO_ERROR) {
            player->_buffers.clear();
            if (error) {
                *error = "no OpenAL buffers";
            }
            return nullptr;
        }
        player->_freeBuffers = player->_buffers;
        // Music is not placed in space.
        alSourcei(player->_source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(player->_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(player->_source, AL_GAIN, player->_volume);
    }
    // The streaming thread reads both of these, so they are set before it starts.
    player->_loopback = CDOpenALDevice::isLoopback(player->_device);
    player->_alive = std::make_shared<bool>(true);
    if (!player->startStreaming()) {
        if (error) {
            *error = "the process is exiting";
        }
        return nullptr;
    }
    CDAudioSession::getInstance()->addPlayer(player.get());
    return player;
}

bool CDMusicPlayer::startStreaming()
{
    LiveStreams& streams = liveStreams();
    std::lock_guard<std::mutex> lock(streams.mutex);
    // Checked under the same lock as the insertion: a player is either in the set when the exit
    // handler walks it, or refused here.
    if (streams.exiting) {
        return false;
    }
    if (!streams.exitHandlerRegistered) {
        // Registered with the first player, after the statics that exist by then were made:
        // exit calls it before it destroys them.
        streams.exitHandlerRegistered = std::atexit(&CDMusicPlayer::stopEveryStreamAtExit) == 0;
    }
    _thread = std::thread(&CDMusicPlayer::streamLoop, this);
    streams.players.insert(this);
    return true;
}

void CDMusicPlayer::stopStreaming()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Set under the lock so that the loop cannot test the flag, miss the notification and then
        // go to sleep.
        _quit = true;
    }
    _wake.notify_all();
    // After a first join the thread is no longer joinable, so the destructor may call this again
    // once the exit handler has run. A thread cannot join itself, hence the id check.
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) {
        _thread.join();
    }
}

void CDMusicPlayer::stopEveryStreamAtExit()
{
    LiveStreams& streams = liveStreams();
    // Held while joining: a player going on another thread meanwhile waits rather than
    // joining the same thread at once.
    std::lock_guard<std::mutex> lock(streams.mutex);
    streams.exiting = true;
    for (CDMusicPlayer* player : streams.players) {
        player->stopStreaming();
    }
    streams.players.clear();
}

bool CDMusicPlayer::openFile(const std::string& path, std::string* error)
{
    _path = path;
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    _file = sf_open(path.c_str(), SFM_READ, &info);
    if (!_file) {
        // With no file handle, libsndfile reports why the last open failed.
        if (error) {
            *error = sf_strerror(nullptr);
        }
        return false;
    }
    if (info.channels != 1 && info.channels != 2) {
        if (error) {
            *error = "only mono and stereo files play";
        }
        return false;
    }
    // Looping and setCurrentTime need a seekable file, and the sample rate is a divisor in
    // currentTime and duration.
    if (info.samplerate <= 0 || info.frames <= 0 || !info.seekable) {
        if (error) {
            *error = "no sound data";
        }
        return false;
    }
    _channels = info.channels;
    _sampleRate = info.samplerate;
    _totalFrames = info.frames;
    _format = _channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    // Room for one chunk: 4096 frames of stereo take 8192 shorts.
    _decodeScratch.resize(static_cast<size_t>(kFramesPerBuffer * _channels));
    return true;
}

CDMusicPlayer::~CDMusicPlayer()
{
    CDAudioSession::getInstance()->removePlayer(this);
    // A finish event may still be waiting on the main thread; it tests this flag before it touches
    // the player.
    if (_alive) {
        *_alive = false;
    }
    {
        LiveStreams& streams = liveStreams();
        std::lock_guard<std::mutex> lock(streams.mutex);
        streams.players.erase(this);
        // Before the device and context go: the thread mixes on them.
        stopStreaming();
    }
    if (_context) {
        CDThreadContextScope scope(_context);
        if (_source) {
            // OpenAL refuses to delete buffers that are still attached to a source, so the source
            // is stopped and emptied first.
            alSourceStop(_source);
            alSourcei(_source, AL_BUFFER, 0);
            alDeleteSources(1, &_source);
        }
        if (!_buffers.empty()) {
            alDeleteBuffers(static_cast<ALsizei>(_buffers.size()), _buffers.data());
        }
        alGetError();
    }
    CDOpenALDevice::close(_device, _context);
    if (_file) {
        sf_close(_file);
    }
}

size_t CDMusicPlayer::fillBufferLocked(ALuint buffer, long long* startFrame)
{
    // Allows one rewind per call. Without it, a file that yields nothing even from its start would
    // spin here forever when the loop count is -1.
    bool rewound = false;
    for (;;) {
        sf_count_t got = sf_readf_short(_file, _decodeScratch.data(), kFramesPerBuffer);
        // A chunk never crosses the loop seam: 10000 frames come as 4096, 4096 and 1808. So a
        // buffer's start frame plus an offset inside it is a true file position, which currentTime
        // relies on.
        if (got > 0) {
            *startFrame = _decodeFrame;
            _decodeFrame += got;
            alBufferData(buffer, _format, _decodeScratch.data(),
                         static_cast<ALsizei>(got * _channels * static_cast<sf_count_t>(sizeof(short))), _sampleRate);
            return static_cast<size_t>(got);
        }
        // The end of one pass: go round again while loops are left.
        if (_loopsLeft == 0 || rewound || sf_seek(_file, 0, SEEK_SET) < 0) {
            return 0;
        }
        rewound = true;
        // -1 is left alone and so never runs out; a count of 2 allows two rewinds, three passes in
        // all.
        if (_loopsLeft > 0) {
            --_loopsLeft;
        }
        _decodeFrame = 0;
    }
}

void CDMusicPlayer::queueBuffersLocked()
{
    while (!_freeBuffers.empty() && !_endOfData) {
        ALuint buffer = _freeBuffers.back();
        long long start = 0;
        size_t frames = fillBufferLocked(buffer, &start);
        // The buffer has not been popped yet, so at the end of the data it simply stays on the
        // free list.
        if (frames == 0) {
            _endOfData = true;
            break;
        }
        alSourceQueueBuffers(_source, 1, &buffer);
        _freeBuffers.pop_back();
        _queue.push_back(Queued{buffer, start, static_cast<long long>(frames)});
    }
}

void CDMusicPlayer::unqueueProcessedLocked()
{
    ALint processed = 0;
    alGetSourcei(_source, AL_BUFFERS_PROCESSED, &processed);
    // OpenAL gives buffers back in the order they were queued, so dropping the front entry keeps
    // _queue in step with the source.
    while (processed-- > 0 && !_queue.empty()) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(_source, 1, &buffer);
        _queue.pop_front();
        _freeBuffers.push_back(buffer);
    }
}

void CDMusicPlayer::resetQueueLocked()
{
    // Stopping marks all queued buffers as processed, which lets the next call detach them
    // together. The decoder's position is not touched; callers set it themselves.
    alSourceStop(_source);
    alSourcei(_source, AL_BUFFER, 0);
    _queue.clear();
    _freeBuffers = _buffers;
}

void CDMusicPlayer::finishLocked()
{
    // Leaves the player at the start with its full loop count, so that a later play runs the whole
    // sound again.
    _playing = false;
    resetQueueLocked();
    sf_seek(_file, 0, SEEK_SET);
    _decodeFrame = 0;
    _endOfData = false;
    _loopsLeft = _numberOfLoops;
    // The flag is captured by shared pointer so that it outlives the player. The delegate is not
    // called from here because _mutex is held, and a delegate that called play would block on it.
    std::shared_ptr<bool> alive = _alive;
    CDMusicPlayer* self = this;
    // Through the main thread's director as it is now: the player may outlive the one that
    // ran when it was made.
    lyra::Scheduler::performFunctionInMainThread([alive, self] {
        if (*alive && self->_delegate) {
            self->_delegate->audioPlayerDidFinishPlaying(self, true);
        }
    });
}

void CDMusicPlayer::streamLoop()
{
    pthread_setname_np(pthread_self(), "lyra-music");
    CDOpenALDevice::setThreadContext(_context);
    std::vector<float> mix;
    auto lastRender = std::chrono::steady_clock::now();
    // Held for the whole loop except during the wait at its end, which is when control calls from
    // other threads get in.
    std::unique_lock<std::mutex> lock(_mutex);
    while (!_quit) {
        if (_playing) {
            // Played buffers are removed before the restart below, because alSourcePlay on a
            // stopped source begins at the head of its queue and would repeat them.
            unqueueProcessedLocked();
            queueBuffersLocked();
            ALint state = AL_STOPPED;
            alGetSourcei(_source, AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING) {
                if (!_queue.empty()) {
                    // First start or the stream ran dry for a moment.
                    alSourcePlay(_source);
                } else if (_endOfData) {
                    finishLocked();
                }
            }
        }
        if (_loopback) {
            // Nobody else mixes a loopback device: play the sound card, in real time.
            auto now = std::chrono::steady_clock::now();
            double seconds = std::chrono::duration<double>(now - lastRender).count();
            // At a mixer rate of 48000, 10 ms gives 480 frames. After a stall of one second only
            // 8192 are rendered and the rest of the time is dropped. When the result is 0,
            // lastRender stays put so that the time adds up.
            int frames = std::min(kMaxRenderFrames, static_cast<int>(seconds * CDSoundEngine::mixerSampleRate()));
            if (frames > 0) {
                lastRender = now;
                mix.resize(static_cast<size_t>(frames) * 2);
                CDOpenALDevice::renderLoopback(_device, mix.data(), frames);
                float peak = _renderedPeak;
                for (float sample : mix) {
                    peak = std::max(peak, std::fabs(sample));
                }
                _renderedPeak = peak;
            }
        }
        _wake.wait_for(lock, kStreamPeriod);
    }
    CDOpenALDevice::setThreadContext(nullptr);
}

bool CDMusicPlayer::prepareToPlay()
{
    std::lock_guard<std::mutex> lock(_mutex);
    CDThreadContextScope scope(_context);
    queueBuffersLocked();
    return !_queue.empty();
}

bool CDMusicPlayer::play()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // alSourcePlay on a source that is already playing would start it over from its first
        // queued buffer, so a repeated play changes nothing.
        if (_playing) {
            return true;
        }
        CDThreadContextScope scope(_context);
        queueBuffersLocked();
        // Nothing could be decoded, for instance at the end of the file with no loops left.
        if (_queue.empty()) {
            return false;
        }
        _playing = true;
        alSourcePlay(_source);
    }
    _wake.notify_all();
    return true;
}

void CDMusicPlayer::pause()
{
    std::lock_guard<std::mutex> lock(_mutex);
    CDThreadContextScope scope(_context);
    // Cleared under the same lock as the pause itself; otherwise the streaming loop would find a
    // source that is not playing and start it again.
    _playing = false;
    alSourcePause(_source);
}

void CDMusicPlayer::stop() { pause(); }

bool CDMusicPlayer::isPlaying() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _playing;
}

double CDMusicPlayer::currentTime() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_queue.empty()) {
        return static_cast<double>(_decodeFrame) / _sampleRate;
    }
    CDThreadContextScope scope(_context);
    ALint offset = 0;
    alGetSourcei(_source, AL_SAMPLE_OFFSET, &offset);
    // The offset counts from the head of the queue, including played buffers not yet removed. With
    // 1808 frames from 8192 queued before 4096 frames from 0, an offset of 2000 lies 192 frames
    // into the second buffer, so the position is frame 192 of the next pass.
    long long remaining = offset;
    for (const Queued& queued : _queue) {
        if (remaining < queued.frames) {
            return static_cast<double>(queued.startFrame + remaining) / _sampleRate;
        }
        remaining -= queued.frames;
    }
    const Queued& last = _queue.back();
    return static_cast<double>(last.startFrame + last.frames) / _sampleRate;
}

void CDMusicPlayer::setCurrentTime(double seconds)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        CDThreadContextScope scope(_context);
        // Written as a negation so that NaN also becomes 0.
        if (!(seconds > 0.0)) {
            seconds = 0.0;
        }
        long long frame = std::min(_totalFrames, static_cast<long long>(seconds * _sampleRate));
        // Audio already queued belongs to the old position and is dropped before the decoder
        // moves.
        resetQueueLocked();
        sf_seek(_file, frame, SEEK_SET);
        _decodeFrame = frame;
        _endOfData = false;
        if (_playing) {
            queueBuffersLocked();
            // A seek to the very end with no loops left queues nothing; the woken thread then
            // finishes the playback.
            if (!_queue.empty()) {
                alSourcePlay(_source);
            }
        }
    }
    _wake.notify_all();
}

double CDMusicPlayer::duration() const { return static_cast<double>(_totalFrames) / _sampleRate; }

float CDMusicPlayer::volume() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _volume;
}

void CDMusicPlayer::setVolume(float volume)
{
    // The negated test turns away NaN as well as negative volumes.
    if (!(volume >= 0.0f)) {
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    CDThreadContextScope scope(_context);
    _volume = volume;
    alSourcef(_source, AL_GAIN, volume);
}

int CDMusicPlayer::numberOfLoops() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _numberOfLoops;
}

void CDMusicPlayer::setNumberOfLoops(int loops)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _numberOfLoops = loops < -1 ? -1 : loops;
        // The count starts over even in the middle of playback: passes already played are not
        // subtracted.
        _loopsLeft = _numberOfLoops;
        // A short file may have been read to its end already (prepared while the count was
        // still 0): with loops to go, the decoder goes round again.
        _endOfData = false;
    }
    _wake.notify_all();
}

void CDMusicPlayer::beginInterruption()
{
    // No lock is held across these calls: isPlaying and pause each take _mutex themselves, and the
    // delegate may call back into the player.
    if (isPlaying()) {
        pause();
    }
    if (_delegate) {
        _delegate->audioPlayerBeginInterruption(this);
    }
}

void CDMusicPlayer::endInterruption()
{
    if (_delegate) {
        _delegate->audioPlayerEndInterruption(this);
    }
}

// Reads and clears in one atomic step, so no lock is needed.
float CDMusicPlayer::takeRenderedPeak() { return _renderedPeak.exchange(0.0f); }

} // namespace LyraAudio
