// The sound engine: short sounds (effects) played from memory through OpenAL.
//
// It owns one OpenAL device and context, a table of OpenAL buffers addressed by sound id
// (64 slots, growing by 16) and up to 32 playback channels (OpenAL sources) divided into
// source groups. Channels of an interruptible group are handed out in strict rotation, so
// a new sound cuts the one whose turn it is. Results that mean nothing plays: kCDMuteId
// (refused) and kCDNoSourceId (no channel). Created and owned by the audio manager; a
// `CDSoundSource` may lock one channel for a caller that steers a sound itself.
//
// Without a device or context the engine is not functioning: plays return the mute id and
// everything else that needs OpenAL does nothing. Main thread, except buffer loading, which
// the load lock serialises.
#pragma once

#include "audio/linux/CDAudioInterruptTarget.h"
#include "base/Ref.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace LyraAudio {

class CDSoundSource;

constexpr ALuint kCDMuteId = 0xFEEDBAB;     // 267312043
constexpr ALuint kCDNoSourceId = 0xFEEDFAC; // 267313068
constexpr int kCDSourceLimit = 32;
constexpr int kCDBufferStartTotal = 64;
constexpr int kCDBufferIncrement = 16;
constexpr float kCDDefaultMixerRate = 44100.0f;

enum CDBufferState
{
    CD_BS_EMPTY = 0,
    CD_BS_LOADED = 1,
    CD_BS_FAILED = 2,
};

struct CDBufferInfo
{
    ALuint bufferId = 0;
    int bufferState = CD_BS_EMPTY;
    void* bufferData = nullptr; // never set: OpenAL keeps its own copy
    ALenum format = 0;
    ALsizei sizeInBytes = 0;
    ALsizei frequencyInHertz = 0;
};

struct CDSourceInfo
{
    bool usable = false;
    ALuint sourceId = 0;
    ALuint attachedBufferId = 0;
};

struct CDSourceGroup
{
    int startIndex = 0;
    int currentIndex = 0;
    int totalSources = 0;
    bool silenced = false;
    bool nonInterruptible = false;
    // Channel index << 1, with the lowest bit set while a CDSoundSource locks the channel.
    std::vector<int> sourceStatuses;
};

// A request for asynchronous loading.
class CDBufferLoadRequest : public lyra::Ref
{
public:
    CDBufferLoadRequest(const std::string& filePath, int soundId) : filePath(filePath), soundId(soundId) {}
    const std::string filePath;
    const int soundId;
};

class CDSoundEngine : public CDAudioInterruptTarget
{
public:
    // The mixer rate of engines made afterwards (44,100 Hz until set).
    static void setMixerSampleRate(float sampleRate);
    static float mixerSampleRate();

    CDSoundEngine();
    ~CDSoundEngine() override;

    // Decodes the file (CDUtilities::fullPathFromRelativePath, then the loaders) into the slot.
    bool loadBuffer(int soundId, const std::string& filePath);
    bool loadBufferFromData(int soundId, const void* soundData, ALenum format, ALsizei size, ALsizei freq);
    // Loads every request on a worker thread; progress goes from 0 to 1 and
    // "kCDN_AsynchLoadComplete" is posted on the main thread at the end.
    void loadBuffersAsynchronously(const std::vector<CDBufferLoadRequest*>& loadRequests);
    bool unloadBuffer(int soundId);
    bool validateBufferId(int soundId);
    float bufferDurationInSeconds(int soundId);
    ALsizei bufferSizeInBytes(int soundId);
    ALsizei bufferFrequencyInHertz(int soundId);

    // The OpenAL source name of the channel now playing, kCDMuteId or kCDNoSourceId.
    ALuint playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop);
    void stopSound(ALuint sourceId);
    void pauseSound(ALuint sourceId);
    void resumeSound(ALuint sourceId);
    void stopAllSounds();
    void pauseAllSounds();
    void resumeAllSounds();
    void stopSourceGroup(int sourceGroupId);

    // Replaces the groups: group i takes the next sizes[i] channels in order. Sizes beyond
    // the channels left are cut to what is left; negative sizes count as 0.
    void defineSourceGroups(const std::vector<int>& sourceGroupDefinitions);
    void defineSourceGroups(const int* sourceGroupDefinitions, int total);
    void setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible);
    // Stores the argument as the group's silenced flag: true silences the group (its
    // channels stop and playSound refuses it), false lets it play again.
    void setSourceGroupEnabled(int sourceGroupId, bool enabled);
    // The group's silenced flag; false for an invalid id.
    bool sourceGroupEnabled(int sourceGroupId);

    // A source bound to a free channel of the group, locked until it is destroyed, with the
    // sound attached; autoreleased. Null when not functioning, no channel or attaching failed.
    CDSoundSource* soundSourceForSound(int soundId, int sourceGroupId);

    float masterGain();
    void setMasterGain(float newGainValue);
    bool mute() const override { return mute_; }
    void setMute(bool newMuteValue) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabledValue) override;

    int sourceGroupTotal() const { return _sourceGroupTotal; }
    int sourceTotal() const { return sourceTotal_; }
    bool functioning() const { return functioning_; }
    ALenum lastErrorCode() const { return lastErrorCode_; }
    float asynchLoadProgress() const;
    void setAsynchLoadProgress(float progress);
    bool getGainWorks() const { return getGainWorks_; }
    ALCcontext* openALContext() const { return context; }
    // The device the context belongs to (for rendering a loopback device).
    ALCdevice* openALDevice() const { return _device; }

    // The OpenAL source name of a channel, 0 for an index outside the usable channels.
    ALuint sourceIdForChannel(int channelIndex) const;
    // Whether the channel is locked by a CDSoundSource.
    bool isChannelLocked(int channelIndex) const;

private:
    friend class CDSoundSource;

    bool _initOpenAL();
    void _generateSources();
    void _testGetGain();
    void _setUpSourceGroups(const int* definitions, int total);
    void _freeSourceGroups();
    bool _resizeBuffers(int increment);
    int _getSourceIndexForSourceGroup(int sourceGroupId);
    int _sourceIndexForSourceId(ALuint sourceId) const;
    bool _soundSourceAttachToBuffer(CDSoundSource* soundSource, int soundId);
    void _lockSource(int sourceIndex, bool lock);
    void _forgetSoundSource(CDSoundSource* soundSource);
    bool _unloadBufferLocked(int soundId);
    void _postBadContextIfNeeded();

    std::vector<CDBufferInfo> _buffers;
    CDSourceInfo _sources[kCDSourceLimit];
    std::vector<CDSourceGroup> _sourceGroups;
    ALCcontext* context = nullptr;
    ALCdevice* _device = nullptr;
    int _sourceGroupTotal = 0;
    float _preMuteGain = 1.0f;
    std::recursive_mutex _mutexBufferLoad;
    bool mute_ = false;
    bool enabled_ = true;
    std::atomic<ALenum> lastErrorCode_{AL_NO_ERROR};
    bool functioning_ = false;
    std::atomic<float> asynchLoadProgress_{0.0f};
    bool getGainWorks_ = false;
    int sourceTotal_ = 0;
    int bufferTotal = 0;

    // Sources still alive, told when the engine goes so they never reach a dead engine.
    std::vector<CDSoundSource*> _soundSources;
    std::mutex _asynchMutex;
    std::vector<std::thread> _loaders;
};

} // namespace LyraAudio
