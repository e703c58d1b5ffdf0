// The device side of the simple audio engine: music goes to the audio manager, effects to
// the sound engine (all in source group 0) with a buffer manager mapping file paths to
// sound ids. Paths arrive already resolved by the portable facade.
//
// One shared instance, made under a lock on first use together with the audio manager;
// end() tears everything down and the next sharedEngine() starts afresh. Main thread.
#pragma once

#include <AL/al.h>

#include <string>

namespace LyraAudio {

class CDAudioManager;
class CDBufferManager;
class CDSoundEngine;
class CDSoundSource;

namespace device {

class SimpleAudioEngine
{
public:
    static SimpleAudioEngine* sharedEngine();
    // The instance when one exists, without making one.
    static SimpleAudioEngine* peekEngine();
    static void end();

    ~SimpleAudioEngine();

    void preloadBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying();
    bool willPlayBackgroundMusic();

    float backgroundMusicVolume();
    void setBackgroundMusicVolume(float volume);
    float effectsVolume();
    void setEffectsVolume(float volume);

    // The OpenAL source now playing the effect, kCDMuteId when the file cannot be loaded or
    // the engine refuses, kCDNoSourceId when no channel could start it.
    ALuint playEffect(const std::string& filePath, bool loop);
    ALuint playEffect(const std::string& filePath, bool loop, float pitch, float pan, float gain);
    void stopEffect(ALuint soundId);
    void pauseEffect(ALuint soundId);
    void resumeEffect(ALuint soundId);
    void pauseAllEffects();
    void resumeAllEffects();
    void stopAllEffects();
    void preloadEffect(const std::string& filePath);
    void unloadEffect(const std::string& filePath);

    bool mute() const { return mute_; }
    void setMute(bool muteValue);
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabledValue);

    // A sound source in group 0 with the file's sound attached (autoreleased); null when the
    // file cannot be loaded or no channel is free.
    CDSoundSource* soundSourceForFile(const std::string& filePath);

    CDAudioManager* audioManager() const;
    CDSoundEngine* soundEngine() const;
    CDBufferManager* bufferManager() const;

private:
    SimpleAudioEngine();

    bool mute_ = false;
    bool enabled_ = true;
};

} // namespace device
} // namespace LyraAudio
