/*
 * Steers one OpenAL source on behalf of a caller, through a back pointer to the sound engine that
 * owns the channel. Methods that touch OpenAL first check live(), so once the engine pointer is
 * null they do nothing and the getters return fixed defaults. OpenAL results pass through
 * readError(), which keeps the latest code for lastError(). While muted, the wanted gain lives in
 * _preMuteGain and the channel itself stays at 0.
 */
#include "audio/linux/CDSoundSource.h"

#include "audio/linux/CDNotificationCenter.h"
#include "audio/linux/CDSoundEngine.h"

#include <AL/alc.h>

namespace LyraAudio {

CDSoundSource::CDSoundSource(ALuint sourceId, int sourceIndex, CDSoundEngine* engine)
    : _sourceId(sourceId), _sourceIndex(sourceIndex), _engine(engine)
{
}

// Clearing _engine first makes live() false for the rest of the teardown. The engine then unlocks
// the channel for reuse and drops its pointer to this object, which would otherwise dangle.
CDSoundSource::~CDSoundSource()
{
    if (_engine) {
        CDSoundEngine* engine = _engine;
        _engine = nullptr;
        engine->_lockSource(_sourceIndex, false);
        engine->_forgetSoundSource(this);
    }
}

ALenum CDSoundSource::readError()
{
    // alGetError resets OpenAL's error flag as it reads it, so the code has to be stored here to
    // be available later.
    lastError_ = alGetError();
    return lastError_;
}

void CDSoundSource::setPitch(float pitchValue)
{
    if (!live()) {
        return;
    }
    alSourcef(_sourceId, AL_PITCH, pitchValue);
    readError();
}

float CDSoundSource::pitch()
{
    ALfloat value = 1.0f;
    if (live()) {
        alGetSourcef(_sourceId, AL_PITCH, &value);
        readError();
    }
    return value;
}

void CDSoundSource::setGain(float gainValue)
{
    // A muted channel must stay silent, so the value is only remembered, and setMute(false)
    // applies it.
    if (mute_) {
        _preMuteGain = gainValue;
        return;
    }
    if (!live()) {
        return;
    }
    alSourcef(_sourceId, AL_GAIN, gainValue);
    readError();
}

float CDSoundSource::gain()
{
    if (mute_) {
        return _preMuteGain;
    }
    ALfloat value = 0.0f;
    if (live()) {
        alGetSourcef(_sourceId, AL_GAIN, &value);
        readError();
    }
    return value;
}

void CDSoundSource::setPan(float panValue)
{
    if (!live()) {
        return;
    }
    // Pan is the x coordinate of the source's position, with y and z held at 0.
    alSource3f(_sourceId, AL_POSITION, panValue, 0.0f, 0.0f);
    readError();
}

float CDSoundSource::pan()
{
    ALfloat x = 0.0f, y = 0.0f, z = 0.0f;
    if (live()) {
        alGetSource3f(_sourceId, AL_POSITION, &x, &y, &z);
        readError();
    }
    return x;
}

void CDSoundSource::setLooping(bool loopingValue)
{
    if (!live()) {
        return;
    }
    alSourcei(_sourceId, AL_LOOPING, loopingValue ? AL_TRUE : AL_FALSE);
    readError();
}

bool CDSoundSource::looping()
{
    ALint value = AL_FALSE;
    if (live()) {
        alGetSourcei(_sourceId, AL_LOOPING, &value);
        readError();
    }
    return value == AL_TRUE;
}

bool CDSoundSource::play()
{
    if (!enabled_ || !live()) {
        return false;
    }
    // Discards any error left by earlier calls, so the check below judges this play alone. stop,
    // pause and rewind do the same.
    alGetError();
    alSourcePlay(_sourceId);
    if (readError() == AL_NO_ERROR) {
        return true;
    }
    if (alcGetCurrentContext() == nullptr) {
        CDNotificationCenter::getInstance()->postNotification(kCDN_BadAlContext);
    }
    return false;
}

bool CDSoundSource::stop()
{
    if (!live()) {
        return false;
    }
    alGetError();
    alSourceStop(_sourceId);
    return readError() == AL_NO_ERROR;
}

bool CDSoundSource::pause()
{
    if (!live()) {
        return false;
    }
    alGetError();
    alSourcePause(_sourceId);
    return readError() == AL_NO_ERROR;
}

bool CDSoundSource::rewind()
{
    if (!live()) {
        return false;
    }
    alGetError();
    alSourceRewind(_sourceId);
    return readError() == AL_NO_ERROR;
}

bool CDSoundSource::isPlaying()
{
    if (!live()) {
        return false;
    }
    // Starting from AL_STOPPED makes a failed query read as not playing; a paused source also
    // gives false.
    ALint state = AL_STOPPED;
    alGetSourcei(_sourceId, AL_SOURCE_STATE, &state);
    readError();
    return state == AL_PLAYING;
}

void CDSoundSource::setSoundId(int soundId)
{
    if (live()) {
        _engine->_soundSourceAttachToBuffer(this, soundId);
    }
}

float CDSoundSource::durationInSeconds()
{
    return live() ? _engine->bufferDurationInSeconds(_soundId) : -1.0f;
}

void CDSoundSource::setMute(bool muteValue)
{
    if (muteValue) {
        // Only the first mute saves the gain; a repeated one would otherwise save the value again.
        if (!mute_) {
            _preMuteGain = gain();
        }
        if (live()) {
            alSourcef(_sourceId, AL_GAIN, 0.0f);
            readError();
        }
        mute_ = true;
    } else if (mute_) {
        // Must be cleared before setGain, which would only store the value while mute_ is set.
        mute_ = false;
        setGain(_preMuteGain);
    }
}

// Disabling stops the sound and makes play() refuse; enabling again does not restart it.
void CDSoundSource::setEnabled(bool enabledValue)
{
    enabled_ = enabledValue;
    if (!enabledValue) {
        stop();
    }
}

} // namespace LyraAudio
