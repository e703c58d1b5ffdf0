// One playback channel of the sound engine, locked for a caller that steers its sound
// itself (pitch, gain, pan, looping, play and stop). Made only by
// CDSoundEngine::soundSourceForSound; destroying it unlocks the channel. When the engine
// goes first, the source stays safe to use and does nothing.
#pragma once

#include "audio/linux/CDAudioInterruptTarget.h"
#include "base/Ref.h"

#include <AL/al.h>

namespace LyraAudio {

class CDSoundEngine;

class CDSoundSource : public CDAudioInterruptTarget
{
public:
    ~CDSoundSource() override;

    void setPitch(float pitch);
    float pitch();
    void setGain(float gain);
    float gain();
    void setPan(float pan);
    float pan();
    void setLooping(bool looping);
    bool looping();

    // True when the source started; on failure with no current OpenAL context
    // "kCDN_BadAlContext" is posted.
    bool play();
    bool stop();
    bool pause();
    bool rewind();
    bool isPlaying();

    void setSoundId(int soundId);
    int soundId() const { return _soundId; }
    float durationInSeconds();

    bool mute() const override { return mute_; }
    void setMute(bool muteValue) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabledValue) override;

    ALenum lastError() const { return lastError_; }
    ALuint sourceId() const { return _sourceId; }
    int sourceIndex() const { return _sourceIndex; }
    CDSoundEngine* engine() const { return _engine; }

private:
    friend class CDSoundEngine;
    CDSoundSource(ALuint sourceId, int sourceIndex, CDSoundEngine* engine);
    bool live() const { return _engine != nullptr; }
    ALenum readError();

    ALenum lastError_ = AL_NO_ERROR;
    ALuint _sourceId;
    int _sourceIndex;
    CDSoundEngine* _engine;
    int _soundId = -1;
    float _preMuteGain = 1.0f;
    bool enabled_ = true;
    bool mute_ = false;
};

} // namespace LyraAudio
