/*
 * Plays sound effects through a fixed pool of OpenAL sources, the channels, from a table of
 * buffers indexed by sound id. playSound() looks up a loaded buffer, has a source group pick a
 * channel in rotation and starts it; soundSourceForSound() locks a channel instead and hands it
 * out as an object. The buffer table is guarded by a recursive mutex, because
 * loadBuffersAsynchronously() fills it from a thread of its own and reports back on the main
 * thread. When no device could be opened, functioning_ stays false and the playing and loading
 * calls refuse their work.
 */
#include "audio/linux/CDSoundEngine.h"

#include "audio/linux/CDAudioLoaders.h"
#include "audio/linux/CDNotificationCenter.h"
#include "audio/linux/CDOpenALDevice.h"
#include "audio/linux/CDSoundSource.h"
#include "audio/linux/CDUtilities.h"
#include "base/Director.h"
#include "base/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace LyraAudio {

namespace {

float s_mixerRate = kCDDefaultMixerRate;
bool s_mixerRateSet = false;

// More slots than any game loads; ids beyond it are refused instead of growing the table
// (and the OpenAL buffers behind it) without bound.
constexpr int kCDBufferTotalLimit = 1 << 16;

using MixerOutputRateFn = void (*)(ALdouble);

// Looked up once: only one platform's OpenAL offers it; elsewhere the rate goes into the
// context's attributes instead.
MixerOutputRateFn mixerOutputRateFunction()
{
    static MixerOutputRateFn function =
        reinterpret_cast<MixerOutputRateFn>(alcGetProcAddress(nullptr, "alcMacOSXMixerOutputRate"));
    return function;
}

} // namespace

void CDSoundEngine::setMixerSampleRate(float sampleRate)
{
    // An engine reads the rate while it is being constructed; a later change does not reach a
    // device that is already open.
    s_mixerRateSet = true;
    s_mixerRate = sampleRate;
}

float CDSoundEngine::mixerSampleRate() { return s_mixerRateSet ? s_mixerRate : kCDDefaultMixerRate; }

CDSoundEngine::CDSoundEngine()
{
    asynchLoadProgress_ = 0.0f;
    bufferTotal = kCDBufferStartTotal;
    _buffers.resize(static_cast<size_t>(bufferTotal));
    if (_initOpenAL()) {
        // Begins with one group that spans all channels, so group 0 can be played on before
        // defineSourceGroups() is called.
        int all = sourceTotal_;
        _setUpSourceGroups(&all, 1);
        functioning_ = true;
        // Gives masterGain() and setMute() the listener's real gain to start from.
        alGetListenerf(AL_GAIN, &_preMuteGain);
        mute_ = false;
        enabled_ = true;
        _testGetGain();
    } else {
        functioning_ = false;
    }
}

CDSoundEngine::~CDSoundEngine()
{
    // Live sound sources must not reach back into a dead engine: take the list out first,
    // then cut each one loose.
    std::vector<CDSoundSource*> sources;
    sources.swap(_soundSources);
    for (CDSoundSource* source : sources) {
        source->_engine = nullptr;
    }
    std::vector<std::thread> loaders;
    {
        std::lock_guard<std::mutex> lock(_asynchMutex);
        loaders.swap(_loaders);
    }
    // Joined outside the lock and before the context goes: a loader works on this engine's
    // buffers, and destroying a std::thread that is still joinable ends the process.
    for (std::thread& loader : loaders) {
        if (loader.joinable()) {
            loader.join();
        }
    }
    if (context) {
        // OpenAL calls act on whatever context is current, which may be another one by now, so
        // this engine's own is put in place for the clean-up.
        CDThreadContextScope scope(context);
        if (functioning_) {
            stopAllSounds();
        }
        _freeSourceGroups();
        // Sources go before buffers, because OpenAL refuses to delete a buffer that is still
        // attached to a source.
        for (CDSourceInfo& source : _sources) {
            if (source.usable) {
                alSourceStop(source.sourceId);
                alSourcei(source.sourceId, AL_BUFFER, 0);
                alDeleteSources(1, &source.sourceId);
                source = CDSourceInfo();
            }
        }
        for (CDBufferInfo& buffer : _buffers) {
            if (buffer.bufferId != 0) {
                alDeleteBuffers(1, &buffer.bufferId);
                buffer.bufferId = 0;
            }
        }
        alGetError();
    }
    // close() accepts nulls, so an engine whose device never opened passes through here as well.
    CDOpenALDevice::close(_device, context);
    context = nullptr;
    _device = nullptr;
}

bool CDSoundEngine::_initOpenAL()
{
    float rate = mixerSampleRate();
    if (MixerOutputRateFn setRate = mixerOutputRateFunction()) {
        setRate(rate);
    }
    if (!CDOpenALDevice::open(CDOpenALDevice::Purpose::EFFECTS, rate, &_device, &context)) {
        return false;
    }
    // Needed before any buffer or source is generated, since those calls work on the current
    // context.
    alcMakeContextCurrent(context);
    for (CDBufferInfo& buffer : _buffers) {
        // The error flag is cleared before each request so that the check after it speaks of this
        // buffer alone; one failure spoils one slot, not the engine.
        alGetError();
        alGenBuffers(1, &buffer.bufferId);
        buffer.bufferState = alGetError() == AL_NO_ERROR ? CD_BS_EMPTY : CD_BS_FAILED;
    }
    _generateSources();
    alGetError();
    return true;
}

// Finds out how many channels the device grants by asking for them one at a time until it refuses
// or kCDSourceLimit is reached. If the 25th request fails, sourceTotal_ is 24 and the entries from
// index 24 on are reset.
void CDSoundEngine::_generateSources()
{
    sourceTotal_ = 0;
    for (int i = 0; i < kCDSourceLimit; ++i) {
        alGetError();
        ALuint sourceId = 0;
        alGenSources(1, &sourceId);
        if (alGetError() != AL_NO_ERROR) {
            break;
        }
        alSourcei(sourceId, AL_BUFFER, 0);
        _sources[i].usable = true;
        _sources[i].sourceId = sourceId;
        _sources[i].attachedBufferId = 0;
        ++sourceTotal_;
    }
    for (int i = sourceTotal_; i < kCDSourceLimit; ++i) {
        _sources[i] = CDSourceInfo();
    }
}

void CDSoundEngine::_testGetGain()
{
    getGainWorks_ = false;
    if (sourceTotal_ == 0) {
        return;
    }
    // Writes 0 and then 0.7 and reads the gain back; the 0 comes first so that a 0.7 left from
    // before cannot pass for a working setter. The channel is put back to full gain afterwards.
    ALuint sourceId = _sources[0].sourceId;
    const float testValue = 0.7f;
    alSourcef(sourceId, AL_GAIN, 0.0f);
    alSourcef(sourceId, AL_GAIN, testValue);
    ALfloat gainVal = 0.0f;
    alGetSourcef(sourceId, AL_GAIN, &gainVal);
    getGainWorks_ = gainVal == testValue;
    alSourcef(sourceId, AL_GAIN, 1.0f);
    alGetError();
}

void CDSoundEngine::_freeSourceGroups()
{
    _sourceGroups.clear();
    _sourceGroupTotal = 0;
}

void CDSoundEngine::_setUpSourceGroups(const int* definitions, int total)
{
    if (total < 0 || (total > 0 && !definitions)) {
        return;
    }
    stopAllSounds();
    _freeSourceGroups();
    // With 10 channels and the definitions 4 and 8, group 0 gets channels 0 to 3 and group 1 the
    // remaining six, 4 to 9; a third group would be empty.
    _sourceGroups.resize(static_cast<size_t>(total));
    int next = 0;
    for (int i = 0; i < total; ++i) {
        // Groups index the channels in order; a definition asking for more than is left gets
        // what is left, so no group ever names a channel that does not exist.
        int size = std::max(0, definitions[i]);
        size = std::min(size, sourceTotal_ - next);
        CDSourceGroup& group = _sourceGroups[static_cast<size_t>(i)];
        group.startIndex = 0;
        group.currentIndex = 0;
        group.totalSources = size;
        group.silenced = false;
        group.nonInterruptible = false;
        group.sourceStatuses.resize(static_cast<size_t>(size));
        for (int j = 0; j < size; ++j) {
            // Each entry holds the channel number shifted left by one, with bit 0 as the lock
            // flag: channel 5 is 10 when free and 11 when locked. Readers must shift right to get
            // the channel.
            group.sourceStatuses[static_cast<size_t>(j)] = (next + j) << 1;
        }
        next += size;
    }
    _sourceGroupTotal = total;
}

void CDSoundEngine::defineSourceGroups(const std::vector<int>& sourceGroupDefinitions)
{
    defineSourceGroups(sourceGroupDefinitions.data(), static_cast<int>(sourceGroupDefinitions.size()));
}

void CDSoundEngine::defineSourceGroups(const int* sourceGroupDefinitions, int total)
{
    _setUpSourceGroups(sourceGroupDefinitions, total);
}

void CDSoundEngine::setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible)
{
    if (sourceGroupId < 0 || sourceGroupId >= _sourceGroupTotal) {
        return;
    }
    _sourceGroups[static_cast<size_t>(sourceGroupId)].nonInterruptible = isNonInterruptible;
}

void CDSoundEngine::setSourceGroupEnabled(int sourceGroupId, bool enabled)
{
    if (sourceGroupId < 0 || sourceGroupId >= _sourceGroupTotal) {
        return;
    }
    _sourceGroups[static_cast<size_t>(sourceGroupId)].silenced = enabled;
    if (enabled) {
        stopSourceGroup(sourceGroupId);
    }
}

bool CDSoundEngine::sourceGroupEnabled(int sourceGroupId)
{
    if (sourceGroupId < 0 || sourceGroupId >= _sourceGroupTotal) {
        return false;
    }
    return _sourceGroups[static_cast<size_t>(sourceGroupId)].silenced;
}

// Goes round the group once, beginning behind the channel given out last. In a group of three with
// startIndex 2 the order is 2, 0, 1. Locked channels are passed over, and in a non-interruptible
// group playing ones too; otherwise a channel may be returned while it still plays. The answer is
// -1 for an unknown or empty group or when no channel qualifies.
int CDSoundEngine::_getSourceIndexForSourceGroup(int sourceGroupId)
{
    if (sourceGroupId < 0 || sourceGroupId >= _sourceGroupTotal) {
        return -1;
    }
    CDSourceGroup& group = _sourceGroups[static_cast<size_t>(sourceGroupId)];
    int total = group.totalSources;
    if (total <= 0) {
        return -1;
    }
    int position = group.startIndex % total;
    for (int tried = 0; tried < total; ++tried) {
        int status = group.sourceStatuses[static_cast<size_t>(position)];
        if ((status & 1) == 0) {
            int index = status >> 1;
            bool take = true;
            if (group.nonInterruptible) {
                // Starts as stopped, so a query that fails counts the channel as free.
                ALint state = AL_STOPPED;
                alGetSourcei(_sources[index].sourceId, AL_SOURCE_STATE, &state);
                take = state != AL_PLAYING;
            }
            if (take) {
                group.currentIndex = position;
                // The next search starts one further, which spreads the sounds over the group
                // instead of cutting off the newest one.
                group.startIndex = position + 1 >= total ? 0 : position + 1;
                return index;
            }
        }
        position = position + 1 >= total ? 0 : position + 1;
    }
    return -1;
}

// Lets stopSound(), pauseSound() and resumeSound() ignore ids that are not channels of this
// engine.
int CDSoundEngine::_sourceIndexForSourceId(ALuint sourceId) const
{
    for (int i = 0; i < sourceTotal_; ++i) {
        if (_sources[i].usable && _sources[i].sourceId == sourceId) {
            return i;
        }
    }
    return -1;
}

ALuint CDSoundEngine::sourceIdForChannel(int channelIndex) const
{
    if (channelIndex < 0 || channelIndex >= sourceTotal_ || !_sources[channelIndex].usable) {
        return 0;
    }
    return _sources[channelIndex].sourceId;
}

// The first entry found decides, as a channel is in one group at most; a channel that is in no
// group counts as unlocked.
bool CDSoundEngine::isChannelLocked(int channelIndex) const
{
    for (const CDSourceGroup& group : _sourceGroups) {
        for (int status : group.sourceStatuses) {
            if ((status >> 1) == channelIndex) {
                return (status & 1) != 0;
            }
        }
    }
    return false;
}

void CDSoundEngine::_postBadContextIfNeeded()
{
    // Posts on the calling thread, so the observers have run before playSound() returns.
    if (alcGetCurrentContext() == nullptr) {
        CDNotificationCenter::getInstance()->postNotification(kCDN_BadAlContext);
    }
}

// The result tells the refusals apart: kCDMuteId when the engine is disabled or not functioning,
// the sound is not loaded or the group is silenced, and kCDNoSourceId when no channel was to be
// had or OpenAL would not start it.
ALuint CDSoundEngine::playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop)
{
    if (!enabled_ || !functioning_) {
        return kCDMuteId;
    }
    ALuint bufferId = 0;
    {
        // Read under the lock because a loading thread may enlarge _buffers, which moves its
        // entries.
        std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
        if (soundId < 0 || soundId >= bufferTotal ||
            _buffers[static_cast<size_t>(soundId)].bufferState != CD_BS_LOADED) {
            return kCDMuteId;
        }
        bufferId = _buffers[static_cast<size_t>(soundId)].bufferId;
    }
    if (sourceGroupId >= 0 && sourceGroupId < _sourceGroupTotal &&
        _sourceGroups[static_cast<size_t>(sourceGroupId)].silenced) {
        return kCDMuteId;
    }
    int sourceIndex = _getSourceIndexForSourceGroup(sourceGroupId);
    if (sourceIndex < 0) {
        return kCDNoSourceId;
    }
    ALuint sourceId = _sources[sourceIndex].sourceId;
    alGetError();
    ALint state = AL_STOPPED;
    alGetSourcei(sourceId, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) {
        alSourceStop(sourceId);
    }
    alSourcei(sourceId, AL_BUFFER, static_cast<ALint>(bufferId));
    alSourcef(sourceId, AL_PITCH, pitch);
    alSourcei(sourceId, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(sourceId, AL_GAIN, gain);
    // Pan is the x coordinate of the source. OpenAL places only mono buffers in space, so a stereo
    // sound is not moved by it.
    alSource3f(sourceId, AL_POSITION, pan, 0.0f, 0.0f);
    // Drops errors left by the settings above, so that lastErrorCode_ reports alSourcePlay alone.
    alGetError();
    alSourcePlay(sourceId);
    lastErrorCode_ = alGetError();
    if (lastErrorCode_ == AL_NO_ERROR) {
        std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
        // Remembered so that _unloadBufferLocked() can find the channels it has to detach from
        // this buffer.
        _sources[sourceIndex].attachedBufferId = bufferId;
        return sourceId;
    }
    _postBadContextIfNeeded();
    return kCDNoSourceId;
}

void CDSoundEngine::stopSound(ALuint sourceId)
{
    if (!functioning_ || _sourceIndexForSourceId(sourceId) < 0) {
        return;
    }
    alSourceStop(sourceId);
}

void CDSoundEngine::pauseSound(ALuint sourceId)
{
    if (!functioning_ || _sourceIndexForSourceId(sourceId) < 0) {
        return;
    }
    alSourcePause(sourceId);
}

void CDSoundEngine::resumeSound(ALuint sourceId)
{
    if (!functioning_ || _sourceIndexForSourceId(sourceId) < 0) {
        return;
    }
    ALint state = AL_STOPPED;
    alGetSourcei(sourceId, AL_SOURCE_STATE, &state);
    // Only a paused channel is started: alSourcePlay would send a playing one back to its
    // beginning and set a stopped one going again.
    if (state == AL_PAUSED) {
        alSourcePlay(sourceId);
    }
}

// Does not ask for functioning_, which the constructor sets only after it has come through here by
// way of _setUpSourceGroups().
void CDSoundEngine::stopAllSounds()
{
    for (int i = 0; i < sourceTotal_; ++i) {
        if (_sources[i].usable) {
            alSourceStop(_sources[i].sourceId);
        }
    }
}

void CDSoundEngine::pauseAllSounds()
{
    for (int i = 0; i < sourceTotal_; ++i) {
        pauseSound(_sources[i].sourceId);
    }
}

// Resumes every paused channel, including those that pauseSound() had paused one by one earlier.
void CDSoundEngine::resumeAllSounds()
{
    for (int i = 0; i < sourceTotal_; ++i) {
        resumeSound(_sources[i].sourceId);
    }
}

void CDSoundEngine::stopSourceGroup(int sourceGroupId)
{
    if (!functioning_ || sourceGroupId < 0 || sourceGroupId >= _sourceGroupTotal) {
        return;
    }
    // The shift drops the lock bit, so channels held by sound source objects are stopped along
    // with the rest.
    for (int status : _sourceGroups[static_cast<size_t>(sourceGroupId)].sourceStatuses) {
        alSourceStop(_sources[status >> 1].sourceId);
    }
}

// Finding and decoding the file happen before the buffer lock is taken, so a long decode does not
// hold up playSound() on another thread. A failed decode also marks a slot that held a sound as
// failed, and that sound can no longer be played.
bool CDSoundEngine::loadBuffer(int soundId, const std::string& filePath)
{
    std::string path = CDUtilities::fullPathFromRelativePath(filePath);
    CDAudioData data;
    if (!CDGetOpenALAudioData(path, &data)) {
        // Decoding failed: the slot is marked failed when it exists.
        return loadBufferFromData(soundId, nullptr, 0, 0, 0);
    }
    return loadBufferFromData(soundId, data.bytes.data(), data.format, static_cast<ALsizei>(data.bytes.size()),
                              data.frequency);
}

bool CDSoundEngine::_resizeBuffers(int increment)
{
    // Written as a subtraction so that the sum cannot overflow. With 65000 slots an increment of
    // 600 is refused, as 65000 is above 65536 - 600 = 64936.
    if (increment <= 0 || bufferTotal > kCDBufferTotalLimit - increment) {
        return false;
    }
    int newTotal = bufferTotal + increment;
    _buffers.resize(static_cast<size_t>(newTotal));
    for (int i = bufferTotal; i < newTotal; ++i) {
        CDBufferInfo& buffer = _buffers[static_cast<size_t>(i)];
        alGetError();
        alGenBuffers(1, &buffer.bufferId);
        // A slot without a buffer does not fail the growth; a later load goes through
        // _unloadBufferLocked(), which asks for a new name.
        buffer.bufferState = alGetError() == AL_NO_ERROR ? CD_BS_EMPTY : CD_BS_FAILED;
    }
    bufferTotal = newTotal;
    return true;
}

bool CDSoundEngine::loadBufferFromData(int soundId, const void* soundData, ALenum format, ALsizei size,
                                       ALsizei freq)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (!functioning_ || soundId < 0) {
        return false;
    }
    if (soundId >= bufferTotal) {
        // Rounds the missing slots up to whole increments. Were the increment 8 and the table 10
        // long, id 20 would miss 11 slots and the table would grow by 16 to 26.
        int missing = soundId - bufferTotal + 1;
        int increment = ((missing + kCDBufferIncrement - 1) / kCDBufferIncrement) * kCDBufferIncrement;
        if (!_resizeBuffers(increment)) {
            return false;
        }
    }
    // The reference is taken after the table has grown, since resizing would leave it dangling.
    CDBufferInfo& slot = _buffers[static_cast<size_t>(soundId)];
    if (!soundData) {
        slot.bufferState = CD_BS_FAILED;
        return false;
    }
    // A loaded or failed slot is emptied first: OpenAL does not refill a buffer that a source is
    // using, and a failed slot may have no buffer name at all.
    if (slot.bufferState != CD_BS_EMPTY && !_unloadBufferLocked(soundId)) {
        return false;
    }
    alGetError();
    alBufferData(slot.bufferId, format, soundData, size, freq);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        lastErrorCode_ = error;
        slot.bufferState = CD_BS_FAILED;
        return false;
    }
    slot.format = format;
    slot.sizeInBytes = size;
    slot.frequencyInHertz = freq;
    slot.bufferState = CD_BS_LOADED;
    return true;
}

bool CDSoundEngine::unloadBuffer(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return _unloadBufferLocked(soundId);
}

// The caller holds _mutexBufferLoad. Detaches the buffer from the channels, deletes it and
// generates a fresh name, so that on success the slot is empty and ready for the next load.
bool CDSoundEngine::_unloadBufferLocked(int soundId)
{
    if (!functioning_ || soundId < 0 || soundId >= bufferTotal) {
        return false;
    }
    CDBufferInfo& slot = _buffers[static_cast<size_t>(soundId)];
    ALuint bufferId = slot.bufferId;
    if (bufferId != 0) {
        // OpenAL will not delete a buffer attached to a source, so channels that use it are
        // stopped and detached, which cuts off sounds still playing from it.
        for (int i = 0; i < sourceTotal_; ++i) {
            if (_sources[i].usable && _sources[i].attachedBufferId == bufferId) {
                alSourceStop(_sources[i].sourceId);
                alGetError();
                alSourcei(_sources[i].sourceId, AL_BUFFER, 0);
                if (alGetError() == AL_NO_ERROR) {
                    _sources[i].attachedBufferId = 0;
                }
            }
        }
    }
    // Clears what the detaching left behind, so that deleteError belongs to the deletion.
    alGetError();
    if (bufferId != 0) {
        alDeleteBuffers(1, &bufferId);
    }
    ALenum deleteError = alGetError();
    if (deleteError == AL_NO_ERROR) {
        slot.bufferId = 0;
    }
    ALuint fresh = 0;
    alGenBuffers(1, &fresh);
    ALenum genError = alGetError();
    slot.format = 0;
    slot.sizeInBytes = 0;
    slot.frequencyInHertz = 0;
    // If the deletion failed, the slot keeps its old name and the fresh one is given back. If only
    // the generation failed, the slot is left with name 0, and the next load skips the deletion
    // and tries for a name again.
    if (deleteError != AL_NO_ERROR || genError != AL_NO_ERROR) {
        if (genError == AL_NO_ERROR) {
            // Keep the old name when it could not be deleted; the new one is not needed.
            if (slot.bufferId == 0) {
                slot.bufferId = fresh;
            } else {
                alDeleteBuffers(1, &fresh);
            }
        }
        lastErrorCode_ = deleteError != AL_NO_ERROR ? deleteError : genError;
        slot.bufferState = CD_BS_FAILED;
        return false;
    }
    slot.bufferId = fresh;
    slot.bufferState = CD_BS_EMPTY;
    return true;
}

bool CDSoundEngine::validateBufferId(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return soundId >= 0 && soundId < bufferTotal &&
           _buffers[static_cast<size_t>(soundId)].bufferState == CD_BS_LOADED;
}

float CDSoundEngine::bufferDurationInSeconds(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    // validateBufferId() takes the same mutex again, which works only because it is recursive.
    if (!validateBufferId(soundId)) {
        return -1.0f;
    }
    const CDBufferInfo& slot = _buffers[static_cast<size_t>(soundId)];
    // The factor is frames per byte: a 16-bit stereo frame has 4 bytes, hence 0.25. For 88200
    // bytes of 16-bit mono at 44100 Hz the result is 88200 / 44100 * 0.5 = 1 second. A sound that
    // is not loaded gives -1, an unknown format 0.
    float factor = 0.0f;
    switch (slot.format) {
    case kCDFormatMono8: factor = 1.0f; break;
    case kCDFormatMono16: factor = 0.5f; break;
    case kCDFormatStereo8: factor = 0.5f; break;
    case kCDFormatStereo16: factor = 0.25f; break;
    default: factor = 0.0f; break;
    }
    if (slot.frequencyInHertz <= 0) {
        return 0.0f;
    }
    return static_cast<float>(slot.sizeInBytes) / static_cast<float>(slot.frequencyInHertz) * factor;
}

ALsizei CDSoundEngine::bufferSizeInBytes(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return validateBufferId(soundId) ? _buffers[static_cast<size_t>(soundId)].sizeInBytes : -1;
}

ALsizei CDSoundEngine::bufferFrequencyInHertz(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return validateBufferId(soundId) ? _buffers[static_cast<size_t>(soundId)].frequencyInHertz : -1;
}

// Starts one thread per call, kept in _loaders until the destructor joins it. Batches that overlap
// write to the same progress value. Null requests are skipped, and an empty list still ends in the
// completion notification.
void CDSoundEngine::loadBuffersAsynchronously(const std::vector<CDBufferLoadRequest*>& loadRequests)
{
    std::lock_guard<std::mutex> lock(_asynchMutex);
    asynchLoadProgress_ = 0.0f;
    // The worker only sees plain copies; the retained objects are let go on the main thread.
    std::vector<std::pair<int, std::string>> jobs;
    std::vector<CDBufferLoadRequest*> retained;
    for (CDBufferLoadRequest* request : loadRequests) {
        if (request) {
            request->retain();
            retained.push_back(request);
            jobs.emplace_back(request->soundId, request->filePath);
        }
    }
    // The engine holds a reference to itself for the loader's sake, given back in the main-thread
    // function below, so it cannot be destroyed while files are still loading.
    retain();
    _loaders.emplace_back([this, jobs, retained] {
        asynchLoadProgress_ = 0.0f;
        float increment = jobs.empty() ? 1.0f : 1.0f / static_cast<float>(jobs.size());
        for (const auto& job : jobs) {
            // The result is not looked at: a file that fails counts as progress too, and its slot
            // shows the failure.
            loadBuffer(job.first, job.second);
            asynchLoadProgress_ = asynchLoadProgress_ + increment;
        }
        // Set outright because the rounded steps need not add up to 1 exactly; four jobs step by
        // 0.25, but three by a third.
        asynchLoadProgress_ = 1.0f;
        // Through the director that runs when loading ends, not the one that ran at its start.
        lyra::Scheduler::performFunctionInMainThread([this, retained] {
            // Observers are called while the engine and the requests are still held. The engine's
            // own release() comes last because it may destroy the object.
            CDNotificationCenter::getInstance()->postNotification(kCDN_AsynchLoadComplete);
            for (CDBufferLoadRequest* request : retained) {
                request->release();
            }
            release();
        });
    });
}

float CDSoundEngine::asynchLoadProgress() const { return asynchLoadProgress_; }
void CDSoundEngine::setAsynchLoadProgress(float progress) { asynchLoadProgress_ = progress; }

CDSoundSource* CDSoundEngine::soundSourceForSound(int soundId, int sourceGroupId)
{
    if (!functioning_) {
        return nullptr;
    }
    int sourceIndex = _getSourceIndexForSourceGroup(sourceGroupId);
    if (sourceIndex < 0) {
        return nullptr;
    }
    CDSoundSource* result = new CDSoundSource(_sources[sourceIndex].sourceId, sourceIndex, this);
    // A plain pointer that retains nothing; the destructor uses this list to cut the objects
    // loose, so one that goes earlier has to be taken out by _forgetSoundSource().
    _soundSources.push_back(result);
    // From here on the group's rotation passes over the channel, so playSound() cannot take it
    // from the object.
    _lockSource(sourceIndex, true);
    if (!_soundSourceAttachToBuffer(result, soundId)) {
        result->release();
        return nullptr;
    }
    // The channel may still carry the pitch, pan, gain and looping of an earlier sound, so all
    // four are set to neutral.
    result->setPitch(1.0f);
    result->setPan(0.0f);
    result->setGain(1.0f);
    result->setLooping(false);
    // The caller gets no reference of its own and must retain the object to keep it.
    result->autorelease();
    return result;
}

bool CDSoundEngine::_soundSourceAttachToBuffer(CDSoundSource* soundSource, int soundId)
{
    if (!functioning_ || !validateBufferId(soundId)) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    ALuint bufferId = _buffers[static_cast<size_t>(soundId)].bufferId;
    ALuint sourceId = soundSource->_sourceId;
    // Stopped first because OpenAL rejects a change of buffer on a playing or paused source.
    alSourceStop(sourceId);
    alGetError();
    alSourcei(sourceId, AL_BUFFER, static_cast<ALint>(bufferId));
    ALenum error = alGetError();
    soundSource->lastError_ = error;
    if (error != AL_NO_ERROR) {
        return false;
    }
    // Recorded as in playSound(), so that unloading the sound detaches this channel too.
    _sources[soundSource->_sourceIndex].attachedBufferId = bufferId;
    soundSource->_soundId = soundId;
    return true;
}

void CDSoundEngine::_lockSource(int sourceIndex, bool lock)
{
    for (CDSourceGroup& group : _sourceGroups) {
        for (int& status : group.sourceStatuses) {
            if ((status >> 1) == sourceIndex) {
                // Changes bit 0 alone and leaves the channel number above it intact: 10 becomes 11
                // and back again.
                status = lock ? (status | 1) : (status & ~1);
            }
        }
    }
}

void CDSoundEngine::_forgetSoundSource(CDSoundSource* soundSource)
{
    // remove() shifts the other pointers forward and erase() cuts off the rest; a pointer that is
    // not in the list changes nothing.
    _soundSources.erase(std::remove(_soundSources.begin(), _soundSources.end(), soundSource), _soundSources.end());
}

float CDSoundEngine::masterGain()
{
    // While muted the listener's gain is 0, so the remembered value is the one to report.
    if (mute_ || !functioning_) {
        return _preMuteGain;
    }
    ALfloat gain = _preMuteGain;
    alGetListenerf(AL_GAIN, &gain);
    return gain;
}

void CDSoundEngine::setMasterGain(float newGainValue)
{
    // A gain set while muted is only remembered, so it cannot break the silence; setMute(false)
    // applies it.
    if (mute_ || !functioning_) {
        _preMuteGain = newGainValue;
        return;
    }
    alListenerf(AL_GAIN, newGainValue);
}

void CDSoundEngine::setMute(bool newMuteValue)
{
    if (newMuteValue == mute_) {
        return;
    }
    // The order matters both ways. masterGain() is read before mute_ is set, as it would otherwise
    // return the old remembered value; mute_ is cleared before setMasterGain(), which would
    // otherwise only store. Muting at 0.8, setting 0.5 and unmuting thus ends at 0.5.
    if (newMuteValue) {
        _preMuteGain = masterGain();
        if (functioning_) {
            alListenerf(AL_GAIN, 0.0f);
        }
        mute_ = true;
    } else {
        mute_ = false;
        setMasterGain(_preMuteGain);
    }
}

void CDSoundEngine::setEnabled(bool enabledValue)
{
    if (enabledValue == enabled_) {
        return;
    }
    enabled_ = enabledValue;
    // Disabling stops what is playing, and playSound() answers kCDMuteId from then on; enabling
    // again does not bring the stopped sounds back.
    if (!enabled_) {
        stopAllSounds();
    }
}

} // namespace LyraAudio
