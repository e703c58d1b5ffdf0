/*
 * Offers one shared front for music and effects, forwarding nearly all work to three objects held
 * in file-level pointers. Music calls go to the audio manager; an effect's path is first turned
 * into a sound id by the buffer manager, then played by the sound engine. The pointers are set
 * when sharedEngine() builds the instance and cleared by end(), and the forwarding methods use
 * them unchecked, so calls belong between those two.
 */
#include "audio/linux/SimpleAudioEngine.h"

#include "audio/linux/CDAudioManager.h"
#include "audio/linux/CDBufferManager.h"
#include "audio/linux/CDSoundEngine.h"
#include "audio/linux/CDSoundSource.h"
#include "base/Macros.h"

#include <mutex>

namespace LyraAudio {
namespace device {

namespace {

// Guards creating, peeking at and detaching the instance. It is not recursive, so nothing run by
// the constructor may call sharedEngine() or peekEngine().
std::mutex s_classLock;
SimpleAudioEngine* s_sharedEngine = nullptr;
// Set when the instance is made, cleared when it goes.
CDAudioManager* am = nullptr;
CDSoundEngine* soundEngine_ = nullptr;
// Created by the constructor and released in end(), unlike the sound engine, which is borrowed
// from the manager.
CDBufferManager* bufferManager_ = nullptr;

// The one source group used here: playEffect and soundSourceForFile both draw their channels from
// it.
constexpr int kEffectsGroup = 0;

} // namespace

SimpleAudioEngine* SimpleAudioEngine::sharedEngine()
{
    std::lock_guard<std::mutex> lock(s_classLock);
    if (!s_sharedEngine) {
        s_sharedEngine = new SimpleAudioEngine();
    }
    return s_sharedEngine;
}

// Returns null instead of creating an instance, for callers that must not start the audio layer
// just by asking.
SimpleAudioEngine* SimpleAudioEngine::peekEngine()
{
    std::lock_guard<std::mutex> lock(s_classLock);
    return s_sharedEngine;
}

SimpleAudioEngine::SimpleAudioEngine()
{
    // Holds during sharedEngine() because the pointer is assigned only after this constructor
    // returns.
    LYINVARIANT(s_sharedEngine == nullptr, "Attempted to allocate a second instance of a singleton.");
    am = CDAudioManager::sharedManager();
    soundEngine_ = am->soundEngine();
    bufferManager_ = new CDBufferManager(soundEngine_);
}

// Frees nothing itself; end() takes down the manager and the buffer manager before deleting the
// instance.
SimpleAudioEngine::~SimpleAudioEngine() = default;

void SimpleAudioEngine::end()
{
    SimpleAudioEngine* engine;
    CDBufferManager* buffers;
    {
        // The pointers are detached under the lock but torn down after it is released, so code
        // that runs during teardown can call peekEngine() without deadlock and gets null. A second
        // end() finds nulls here and skips the release, and a later sharedEngine() builds a fresh
        // instance.
        std::lock_guard<std::mutex> lock(s_classLock);
        engine = s_sharedEngine;
        s_sharedEngine = nullptr;
        buffers = bufferManager_;
        bufferManager_ = nullptr;
        am = nullptr;
        soundEngine_ = nullptr;
    }
    CDAudioManager::end();
    if (buffers) {
        buffers->release();
    }
    delete engine;
}

CDAudioManager* SimpleAudioEngine::audioManager() const { return am; }
CDSoundEngine* SimpleAudioEngine::soundEngine() const { return soundEngine_; }
CDBufferManager* SimpleAudioEngine::bufferManager() const { return bufferManager_; }

void SimpleAudioEngine::preloadBackgroundMusic(const std::string& filePath) { am->preloadBackgroundMusic(filePath); }

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath) { playBackgroundMusic(filePath, true); }

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath, bool loop)
{
    am->playBackgroundMusic(filePath, loop);
}

void SimpleAudioEngine::stopBackgroundMusic() { am->stopBackgroundMusic(); }
void SimpleAudioEngine::pauseBackgroundMusic() { am->pauseBackgroundMusic(); }
void SimpleAudioEngine::resumeBackgroundMusic() { am->resumeBackgroundMusic(); }
void SimpleAudioEngine::rewindBackgroundMusic() { am->rewindBackgroundMusic(); }
bool SimpleAudioEngine::isBackgroundMusicPlaying() { return am->isBackgroundMusicPlaying(); }
bool SimpleAudioEngine::willPlayBackgroundMusic() { return am->willPlayBackgroundMusic(); }

float SimpleAudioEngine::backgroundMusicVolume() { return am->backgroundMusic()->volume(); }
void SimpleAudioEngine::setBackgroundMusicVolume(float volume) { am->backgroundMusic()->setVolume(volume); }
// The effects volume is the sound engine's master gain, separate from the gain given to playEffect
// for a single sound.
float SimpleAudioEngine::effectsVolume() { return soundEngine_->masterGain(); }
void SimpleAudioEngine::setEffectsVolume(float volume) { soundEngine_->setMasterGain(volume); }

ALuint SimpleAudioEngine::playEffect(const std::string& filePath, bool loop)
{
    return playEffect(filePath, loop, 1.0f, 0.0f, 1.0f);
}

ALuint SimpleAudioEngine::playEffect(const std::string& filePath, bool loop, float pitch, float pan, float gain)
{
    int soundId = bufferManager_->bufferForFile(filePath, true);
    // Without a buffer the result is the same id the engine uses for a refused play, so callers
    // test one value for both cases.
    if (soundId == -1) {
        return kCDMuteId;
    }
    return soundEngine_->playSound(soundId, kEffectsGroup, pitch, pan, gain, loop);
}

// Despite its name, soundId here and in the two calls below is the OpenAL source name returned by
// playEffect, not the buffer manager's sound id.
void SimpleAudioEngine::stopEffect(ALuint soundId) { soundEngine_->stopSound(soundId); }
void SimpleAudioEngine::pauseEffect(ALuint soundId) { soundEngine_->pauseSound(soundId); }
void SimpleAudioEngine::resumeEffect(ALuint soundId) { soundEngine_->resumeSound(soundId); }
void SimpleAudioEngine::pauseAllEffects() { soundEngine_->pauseAllSounds(); }
void SimpleAudioEngine::resumeAllEffects() { soundEngine_->resumeAllSounds(); }
void SimpleAudioEngine::stopAllEffects() { soundEngine_->stopAllSounds(); }

// Makes the same lookup as playEffect but drops the id, so a failed load goes unreported here.
void SimpleAudioEngine::preloadEffect(const std::string& filePath) { bufferManager_->bufferForFile(filePath, true); }

void SimpleAudioEngine::unloadEffect(const std::string& filePath) { bufferManager_->releaseBufferForFile(filePath); }

void SimpleAudioEngine::setMute(bool muteValue)
{
    // A repeated value ends here and does not reach the manager; setEnabled works the same way.
    if (muteValue == mute_) {
        return;
    }
    mute_ = muteValue;
    am->setMute(muteValue);
}

void SimpleAudioEngine::setEnabled(bool enabledValue)
{
    if (enabledValue == enabled_) {
        return;
    }
    enabled_ = enabledValue;
    am->setEnabled(enabledValue);
}

// Null means either that the file gave no buffer or that the engine could not supply a source. The
// result is autoreleased, so a caller keeping it must retain it, and its channel stays locked
// until it is destroyed.
CDSoundSource* SimpleAudioEngine::soundSourceForFile(const std::string& filePath)
{
    int soundId = bufferManager_->bufferForFile(filePath, true);
    if (soundId == -1) {
        return nullptr;
    }
    return soundEngine_->soundSourceForSound(soundId, kEffectsGroup);
}

} // namespace device
} // namespace LyraAudio
