// The scene component that plays a node's sound: background music started while the scene
// is read, or an effect preloaded for the scripts. Everything goes through the one shared
// simple audio engine.
#pragma once

#include <string>

#include "base/Component.h"
#include "base/ObjectFactory.h"

namespace lystudio {

class ComAudio : public lyra::Component
{
public:
    static ComAudio* create();
    static lyra::Ref* createInstance();

    ComAudio();
    ~ComAudio() override;

    bool init() override;
    void onEnter() override;
    // Stops the music (releasing its data) and every effect.
    void onExit() override;
    bool isEnabled() const override;
    void setEnabled(bool b) override;
    bool serialize(void* r) override;

    void end();
    void preloadBackgroundMusic(const char* pszFilePath);
    void playBackgroundMusic(const char* pszFilePath, bool bLoop);
    void playBackgroundMusic(const char* pszFilePath);
    void playBackgroundMusic();
    void stopBackgroundMusic(bool bReleaseData);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool willPlayBackgroundMusic();
    bool isBackgroundMusicPlaying();
    float getBackgroundMusicVolume();
    void setBackgroundMusicVolume(float volume);
    float getEffectsVolume();
    void setEffectsVolume(float volume);
    unsigned int playEffect(const char* pszFilePath, bool bLoop);
    unsigned int playEffect(const char* pszFilePath);
    unsigned int playEffect();
    void pauseEffect(unsigned int nSoundId);
    void pauseAllEffects();
    void resumeEffect(unsigned int nSoundId);
    void resumeAllEffects();
    void stopEffect(unsigned int nSoundId);
    void stopAllEffects();
    void preloadEffect(const char* pszFilePath);
    void unloadEffect(const char* pszFilePath);
    void setFile(const char* pszFilePath);
    const char* getFile();
    void setLoop(bool bLoop);
    bool isLoop();

    static lyra::ObjectFactory::TInfo Type;

private:
    std::string _filePath;
    bool _loop;
};

} // namespace lystudio
