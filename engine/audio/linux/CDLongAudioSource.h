// A long sound (music) played from its file through a music player, with the audio layer's
// mute, enable and loop rules on top. The audio manager owns two: channel 0 is the
// background music. A source is unloaded until its first load and loaded ever after, even
// when the file could not be opened (it then plays nothing).
#pragma once

#include "audio/linux/CDAudioInterruptTarget.h"
#include "audio/linux/CDMusicPlayer.h"

#include <memory>
#include <string>

namespace LyraAudio {

class CDLongAudioSource;

// Both operations are optional: the defaults do nothing.
class CDLongAudioSourceDelegate
{
public:
    virtual ~CDLongAudioSourceDelegate() = default;
    virtual void cdAudioSourceDidFinishPlaying(CDLongAudioSource* audioSource) {}
    virtual void cdAudioSourceFileDidChange(CDLongAudioSource* audioSource) {}
};

enum CDLongAudioSourceState
{
    kLAS_Init = 0,
    kLAS_Loaded = 1,
};

class CDLongAudioSource : public CDAudioInterruptTarget, public CDMusicPlayerDelegate
{
public:
    CDLongAudioSource();
    ~CDLongAudioSource() override;

    // Loading the file already loaded moves it back to the start without playing.
    void load(const std::string& filePath);
    void play();
    void stop();
    void pause();
    void rewind();
    void resume();
    bool isPlaying();

    float volume() const { return _volume; }
    void setVolume(float newVolume);
    bool mute() const override { return mute_; }
    void setMute(bool muteValue) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabledValue) override;
    int numberOfLoops() const { return numberOfLoops_; }
    void setNumberOfLoops(int loops);

    CDMusicPlayer* audioSourcePlayer() const { return audioSourcePlayer_.get(); }
    const std::string& audioSourceFilePath() const { return audioSourceFilePath_; }
    CDLongAudioSourceDelegate* delegate() const { return delegate_; }
    void setDelegate(CDLongAudioSourceDelegate* delegate) { delegate_ = delegate; }
    bool backgroundMusic() const { return backgroundMusic_; }
    void setBackgroundMusic(bool backgroundMusic) { backgroundMusic_ = backgroundMusic; }
    bool paused() const { return paused_; }
    bool stopped() const { return stopped_; }
    int state() const { return state_; }

    // The resign handling of the audio manager marks and unmarks sources.
    bool systemPaused = false;
    double systemPauseLocation = 0.0;

    // CDMusicPlayerDelegate
    void audioPlayerDidFinishPlaying(CDMusicPlayer* player, bool successfully) override;
    void audioPlayerBeginInterruption(CDMusicPlayer* player) override;
    void audioPlayerEndInterruption(CDMusicPlayer* player) override;

private:
    std::unique_ptr<CDMusicPlayer> audioSourcePlayer_;
    std::string audioSourceFilePath_;
    int numberOfLoops_ = 0;
    float _volume = 1.0f;
    CDLongAudioSourceDelegate* delegate_ = nullptr;
    bool mute_ = false;
    bool enabled_ = true;
    bool backgroundMusic_ = false;
    bool paused_ = false;
    bool stopped_ = false;
    int state_ = kLAS_Init;
};

} // namespace LyraAudio
