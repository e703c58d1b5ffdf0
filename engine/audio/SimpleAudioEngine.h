// The engine's one audio interface: background music (one long track at a time) and sound
// effects (short sounds played from memory, many at once).
//
// A thin layer: names are resolved with FileUtils::fullPathForFilename and every call goes
// to the device side, which splits music (audio manager) from effects (sound engine).
// Effect ids are the playback channel now playing the sound and are reused when a later
// effect lands on that channel; 0xFEEDBAB (nothing loaded, or refused) and 0xFEEDFAC (no
// channel) mean nothing plays. Volumes are clamped to 0..1, and a value that is not a number
// becomes 1. One instance, made on first use; end() tears down everything and the next
// getInstance() builds it again. Main thread.
#pragma once

namespace LyraAudio {

class SimpleAudioEngine
{
public:
    static SimpleAudioEngine* getInstance();
    // Deletes the instance, then ends the device side.
    static void end();

    virtual ~SimpleAudioEngine();

    virtual void preloadBackgroundMusic(const char* filePath);
    virtual void playBackgroundMusic(const char* filePath, bool loop = false);
    // releaseData is ignored: the music's file stays loaded either way.
    virtual void stopBackgroundMusic(bool releaseData = false);
    virtual void pauseBackgroundMusic();
    virtual void resumeBackgroundMusic();
    virtual void rewindBackgroundMusic();
    virtual bool willPlayBackgroundMusic();
    virtual bool isBackgroundMusicPlaying();
    virtual float getBackgroundMusicVolume();
    virtual void setBackgroundMusicVolume(float volume);
    virtual float getEffectsVolume();
    virtual void setEffectsVolume(float volume);
    virtual unsigned int playEffect(const char* filePath, bool loop = false, float pitch = 1.0f, float pan = 0.0f,
                                    float gain = 1.0f);
    virtual void pauseEffect(unsigned int soundId);
    virtual void pauseAllEffects();
    virtual void resumeEffect(unsigned int soundId);
    virtual void resumeAllEffects();
    virtual void stopEffect(unsigned int soundId);
    virtual void stopAllEffects();
    virtual void preloadEffect(const char* filePath);
    virtual void unloadEffect(const char* filePath);

protected:
    SimpleAudioEngine();
};

} // namespace LyraAudio
