/*
 * Passes the game's audio calls on to the device engine, turning file names into full paths and
 * bringing volumes into 0..1 on the way. Playing and preloading go through soundPath, which also
 * reports a missing file, while unloading only resolves the path. The one piece of state here is
 * the shared instance, made by getInstance and dropped by end.
 */
#include "audio/SimpleAudioEngine.h"

#include "audio/linux/SimpleAudioEngine.h"
#include "base/ScriptSupport.h"
#include "platform/FileUtils.h"

#include <string>

namespace LyraAudio {

namespace {

SimpleAudioEngine* s_engine = nullptr;

// Looked up anew for each call, so no pointer to the device engine is held here across end.
device::SimpleAudioEngine* deviceEngine() { return device::SimpleAudioEngine::sharedEngine(); }

// A null path is looked up as the empty string, so the file utilities are not handed a null
// pointer.
std::string fullPath(const char* filePath)
{
    return lyra::FileUtils::getInstance()->fullPathForFilename(filePath ? filePath : "");
}

// A sound to play or load: a missing file is named in the log once, as a missing picture is;
// the call then fails as it would anyway (nothing plays, the mute id).
std::string soundPath(const char* filePath)
{
    lyra::FileUtils::getInstance()->noteIfMissing(filePath ? filePath : "");
    return fullPath(filePath);
}

// Below 0 is 0, above 1 is 1, and anything that is not a number is 1.
float clampVolume(float volume)
{
    if (volume < 0.0f) {
        return 0.0f;
    }
    // Comparisons with NaN are false, so NaN slips past the test above and is caught here only
    // because the condition is negated; volume > 1.0f would let it through.
    if (!(volume <= 1.0f)) {
        return 1.0f;
    }
    return volume;
}

} // namespace

SimpleAudioEngine* SimpleAudioEngine::getInstance()
{
    if (!s_engine) {
        s_engine = new SimpleAudioEngine();
    }
    return s_engine;
}

// The shared pointer is cleared before anything is torn down, so a getInstance call made during
// the teardown gets a new engine and not the one being deleted. If no instance was ever made, the
// delete does nothing and the device engine is still ended.
void SimpleAudioEngine::end()
{
    SimpleAudioEngine* engine = s_engine;
    s_engine = nullptr;
    // A script may have kept the instance it ended, as it may the file utilities'.
    lyra::forgetScriptValueOf(engine, "ly.SimpleAudioEngine");
    delete engine;
    device::SimpleAudioEngine::end();
}

SimpleAudioEngine::SimpleAudioEngine() = default;
SimpleAudioEngine::~SimpleAudioEngine() = default;

void SimpleAudioEngine::preloadBackgroundMusic(const char* filePath)
{
    deviceEngine()->preloadBackgroundMusic(soundPath(filePath));
}

void SimpleAudioEngine::playBackgroundMusic(const char* filePath, bool loop)
{
    deviceEngine()->playBackgroundMusic(soundPath(filePath), loop);
}

// The flag is ignored: stopping is the same call to the device engine whichever value is passed.
void SimpleAudioEngine::stopBackgroundMusic(bool) { deviceEngine()->stopBackgroundMusic(); }
void SimpleAudioEngine::pauseBackgroundMusic() { deviceEngine()->pauseBackgroundMusic(); }
void SimpleAudioEngine::resumeBackgroundMusic() { deviceEngine()->resumeBackgroundMusic(); }
void SimpleAudioEngine::rewindBackgroundMusic() { deviceEngine()->rewindBackgroundMusic(); }
bool SimpleAudioEngine::willPlayBackgroundMusic() { return deviceEngine()->willPlayBackgroundMusic(); }
bool SimpleAudioEngine::isBackgroundMusicPlaying() { return deviceEngine()->isBackgroundMusicPlaying(); }
float SimpleAudioEngine::getBackgroundMusicVolume() { return deviceEngine()->backgroundMusicVolume(); }

void SimpleAudioEngine::setBackgroundMusicVolume(float volume)
{
    deviceEngine()->setBackgroundMusicVolume(clampVolume(volume));
}

float SimpleAudioEngine::getEffectsVolume() { return deviceEngine()->effectsVolume(); }
void SimpleAudioEngine::setEffectsVolume(float volume) { deviceEngine()->setEffectsVolume(clampVolume(volume)); }

// Pitch, pan and gain go through as given, without the clamping that the volume setters do. The
// returned id is the device engine's own, the one that the pause, resume and stop calls for a
// single effect pass back to it.
unsigned int SimpleAudioEngine::playEffect(const char* filePath, bool loop, float pitch, float pan, float gain)
{
    return deviceEngine()->playEffect(soundPath(filePath), loop, pitch, pan, gain);
}

void SimpleAudioEngine::pauseEffect(unsigned int soundId) { deviceEngine()->pauseEffect(soundId); }
void SimpleAudioEngine::pauseAllEffects() { deviceEngine()->pauseAllEffects(); }
void SimpleAudioEngine::resumeEffect(unsigned int soundId) { deviceEngine()->resumeEffect(soundId); }
void SimpleAudioEngine::resumeAllEffects() { deviceEngine()->resumeAllEffects(); }
void SimpleAudioEngine::stopEffect(unsigned int soundId) { deviceEngine()->stopEffect(soundId); }
void SimpleAudioEngine::stopAllEffects() { deviceEngine()->stopAllEffects(); }
void SimpleAudioEngine::preloadEffect(const char* filePath) { deviceEngine()->preloadEffect(soundPath(filePath)); }
// Resolves the name as preloadEffect does, so both reach the device engine with the same path, but
// a missing file is not logged when it is only being unloaded.
void SimpleAudioEngine::unloadEffect(const char* filePath) { deviceEngine()->unloadEffect(fullPath(filePath)); }

} // namespace LyraAudio
