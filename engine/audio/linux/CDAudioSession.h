// The audio session of the device, as a small layer of our own.
//
// On the phone the session decides how this application's sound mixes with other
// applications', reports whether other audio plays and which route sound takes, and
// interrupts the application (a call, an alarm). Here those facts are settings that the
// application (or a test) changes: whether other audio plays, the route, whether category
// changes and activations are accepted; interruptions are injected with beginInterruption
// and endInterruption, which reach the delegate (the audio manager) and every music player.
// The pause between activation attempts goes through a settable sleeper so that tests need
// not wait. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace LyraAudio {

class CDMusicPlayer;

extern const char* const AVAudioSessionCategoryAmbient;
extern const char* const AVAudioSessionCategorySoloAmbient;
extern const char* const AVAudioSessionCategoryPlayback;
extern const char* const AVAudioSessionCategoryPlayAndRecord;

class CDAudioSessionDelegate
{
public:
    virtual ~CDAudioSessionDelegate() = default;
    virtual void beginInterruption() = 0;
    virtual void endInterruption() = 0;
};

class CDAudioSession
{
public:
    static CDAudioSession* getInstance();

    // True when accepted (every category is, unless refused by setRefusesCategory).
    bool setCategory(const std::string& category);
    const std::string& category() const { return _category; }
    void setRefusesCategory(bool refuses) { _refusesCategory = refuses; }

    // True when accepted; the next failActivations(n) activations (not deactivations) fail.
    bool setActive(bool active);
    bool isActive() const { return _active; }
    void failActivations(int count) { _failingActivations = count; }
    int activationAttempts() const { return _activationAttempts; }

    bool otherAudioIsPlaying() const { return _otherAudioIsPlaying; }
    void setOtherAudioIsPlaying(bool playing) { _otherAudioIsPlaying = playing; }
    // "Speaker" by default; an empty route means the device is muted.
    const std::string& audioRoute() const { return _audioRoute; }
    void setAudioRoute(const std::string& route) { _audioRoute = route; }

    void setDelegate(CDAudioSessionDelegate* delegate) { _delegate = delegate; }
    CDAudioSessionDelegate* delegate() const { return _delegate; }

    // Injected interruptions: players hear them first, then the delegate.
    void beginInterruption();
    void endInterruption();

    // Waits on the calling thread (the retry loop after an interruption uses it).
    void sleep(double seconds);
    void setSleeper(std::function<void(double)> sleeper) { _sleeper = std::move(sleeper); }

    void addPlayer(CDMusicPlayer* player);
    void removePlayer(CDMusicPlayer* player);

    // Back to the start values (tests).
    void reset();

private:
    CDAudioSession();

    std::string _category;
    bool _refusesCategory = false;
    bool _active = false;
    int _failingActivations = 0;
    int _activationAttempts = 0;
    bool _otherAudioIsPlaying = false;
    std::string _audioRoute;
    CDAudioSessionDelegate* _delegate = nullptr;
    std::function<void(double)> _sleeper;
    std::vector<CDMusicPlayer*> _players;
};

} // namespace LyraAudio
