// The owner of everything audible on the device side: it picks, from an audio mode, how
// this application shares sound with others (the session category) and whether background
// music may play at all; it plays music through a long audio source (channel 0 of two),
// owns the sound engine for effects, and gives up and restores the effects' OpenAL context
// around audio session interruptions.
//
// One shared instance, made on first use by the simple audio engine and destroyed by end().
// Main thread, except initAsynchronously, which makes the instance on a worker thread.
#pragma once

#include "audio/linux/CDAudioSession.h"
#include "audio/linux/CDLongAudioSource.h"

#include <string>
#include <vector>

namespace lyra {
class Ref;
}

namespace LyraAudio {

class CDSoundEngine;

enum tAudioManagerMode
{
    kAMM_FxOnly = 0,                    // effects only, other applications keep playing
    kAMM_FxPlusMusic = 1,               // effects and music, this application alone
    kAMM_FxPlusMusicIfNoOtherAudio = 2, // music only when no other audio plays (default)
    kAMM_MediaPlayback = 3,
    kAMM_PlayAndRecord = 4,
};

enum tAudioManagerState
{
    kAMStateUninitialised = 0,
    kAMStateInitialising = 1,
    kAMStateInitialised = 2,
};

enum tAudioManagerResignBehavior
{
    kAMRBDoNothing = 0,
    kAMRBStopPlay = 1, // stop on resigning, resume what played on becoming active
    kAMRBStop = 2,     // stop on resigning and leave stopped
};

enum tAudioSourceChannel
{
    kASC_Left = 0,
    kASC_Right = 1,
};

// The operation the background music's completion listener performs.
using CDCompletionSelector = void (lyra::Ref::*)();

class CDAudioManager : public CDLongAudioSourceDelegate, public CDAudioSessionDelegate
{
public:
    // Makes the instance on first call with the configured mode (2 when none was configured),
    // then posts "kCDN_AudioManagerInitialised".
    static CDAudioManager* sharedManager();
    // The instance when one exists, without making one.
    static CDAudioManager* peekManager();
    static void configure(int mode);
    static int sharedManagerState();
    // Only while uninitialised: configures the mode and makes the instance on a worker thread.
    static void initAsynchronously(int mode);
    // Destroys the instance; the next sharedManager starts afresh.
    static void end();

    ~CDAudioManager() override;

    void setMode(int mode);
    int mode() const { return _mode; }
    const std::string& audioSessionCategory() const { return _audioSessionCategory; }
    bool audioSessionSetCategory(const std::string& category);
    bool audioSessionSetActive(bool active);
    bool isOtherAudioPlaying();
    bool isDeviceMuted();

    // Null for an index outside the two channels.
    CDLongAudioSource* audioSourceForChannel(int channel);
    CDLongAudioSource* audioSourceLoad(const std::string& filePath, int channel);

    void preloadBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying();
    // The listener is retained until replaced or the manager goes; null clears it.
    void setBackgroundMusicCompletionListener(lyra::Ref* listener, CDCompletionSelector selector);

    bool mute() const { return _mute; }
    void setMute(bool muteValue);
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabledValue);

    CDSoundEngine* soundEngine() const { return soundEngine_; }
    bool willPlayBackgroundMusic() const { return willPlayBackgroundMusic_; }
    CDLongAudioSource* backgroundMusic() const { return backgroundMusic_; }
    bool interrupted() const { return _interrupted; }
    bool audioSessionActive() const { return _audioSessionActive; }
    bool resigned() const { return _resigned; }

    void setResignBehavior(int resignBehavior, bool autoHandle);
    int resignBehavior() const { return _resignBehavior; }
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationWillTerminate();

    void audioSessionInterrupted();
    void audioSessionResumed();

    // CDAudioSessionDelegate
    void beginInterruption() override;
    void endInterruption() override;
    // CDLongAudioSourceDelegate
    void cdAudioSourceDidFinishPlaying(CDLongAudioSource* audioSource) override;

private:
    explicit CDAudioManager(int mode);
    void badAlContextHandler();
    void removeObservers();

    CDSoundEngine* soundEngine_ = nullptr;
    CDLongAudioSource* backgroundMusic_ = nullptr;
    std::vector<CDLongAudioSource*> audioSourceChannels;
    std::string _audioSessionCategory;
    int _mode = kAMM_FxPlusMusicIfNoOtherAudio;
    CDCompletionSelector backgroundMusicCompletionSelector = nullptr;
    lyra::Ref* backgroundMusicCompletionListener = nullptr;
    bool willPlayBackgroundMusic_ = false;
    bool _mute = false;
    bool _resigned = false;
    bool _interrupted = false;
    bool _audioSessionActive = false;
    bool enabled_ = true;
    bool _isObservingAppEvents = false;
    int _resignBehavior = kAMRBDoNothing;
    std::vector<int> _observerTokens;
};

} // namespace LyraAudio
