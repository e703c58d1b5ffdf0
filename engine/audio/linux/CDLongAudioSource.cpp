/*
 * Puts mute, enable, loop and pause rules over a music player that is replaced when a different
 * file is loaded. Volume, mute and loop count are kept here as well as in the player, so load can
 * apply them to a new one. The paused and stopped flags record what the caller asked for, while
 * isPlaying asks the player itself. Player events come back through the callbacks at the end.
 */
#include "audio/linux/CDLongAudioSource.h"

#include "audio/linux/CDAudioManager.h"
#include "audio/linux/CDUtilities.h"
#include "base/Log.h"
#include "platform/FileUtils.h"

namespace LyraAudio {

CDLongAudioSource::CDLongAudioSource() = default;

CDLongAudioSource::~CDLongAudioSource() = default;

void CDLongAudioSource::load(const std::string& filePath)
{
    // The same path with no player, after a failed load, also lands here and is not opened again.
    if (state_ == kLAS_Loaded && filePath == audioSourceFilePath_) {
        if (audioSourcePlayer_) {
            audioSourcePlayer_->stop();
            audioSourcePlayer_->setCurrentTime(0.0);
        }
        paused_ = false;
        stopped_ = false;
    } else {
        // The old player goes first, so two files never play on one source.
        audioSourcePlayer_.reset();
        audioSourceFilePath_ = filePath;
        std::string path = CDUtilities::fullPathFromRelativePath(filePath);
        std::string error;
        audioSourcePlayer_ = CDMusicPlayer::createWithContentsOfFile(path, &error);
        if (audioSourcePlayer_) {
            audioSourcePlayer_->prepareToPlay();
            audioSourcePlayer_->setDelegate(this);
            // Called before the volume and loop count are applied below, so values the delegate
            // sets directly on the player are overwritten.
            if (delegate_) {
                delegate_->cdAudioSourceFileDidChange(this);
            }
        } else if (!lyra::FileUtils::getInstance()->noteIfMissing(path)) {
            // A missing file was named by the audio engine; this is one that does not decode.
            lyra::log("music: cannot load %s (%s)", path.c_str(), error.c_str());
        }
    }
    if (audioSourcePlayer_) {
        // A muted source stays silent with its new file.
        audioSourcePlayer_->setVolume(mute_ ? 0.0f : _volume);
        audioSourcePlayer_->setNumberOfLoops(numberOfLoops_);
    }
    state_ = kLAS_Loaded;
}

void CDLongAudioSource::play()
{
    if (!enabled_) {
        return;
    }
    systemPaused = false;
    paused_ = false;
    stopped_ = false;
    if (audioSourcePlayer_) {
        audioSourcePlayer_->play();
    }
}

void CDLongAudioSource::stop()
{
    paused_ = false;
    stopped_ = true;
    if (audioSourcePlayer_) {
        audioSourcePlayer_->stop();
    }
}

void CDLongAudioSource::pause()
{
    paused_ = true;
    if (audioSourcePlayer_) {
        audioSourcePlayer_->pause();
    }
}

void CDLongAudioSource::rewind()
{
    paused_ = false;
    if (audioSourcePlayer_) {
        audioSourcePlayer_->setCurrentTime(0.0);
        audioSourcePlayer_->play();
    }
    stopped_ = false;
}

void CDLongAudioSource::resume()
{
    // A stopped source ignores resume; play, rewind or a load of the same file clears the flag.
    if (stopped_) {
        return;
    }
    paused_ = false;
    if (audioSourcePlayer_) {
        audioSourcePlayer_->play();
    }
}

bool CDLongAudioSource::isPlaying()
{
    return state_ == kLAS_Loaded && audioSourcePlayer_ && audioSourcePlayer_->isPlaying();
}

void CDLongAudioSource::setVolume(float newVolume)
{
    // Remembered even while muted: 0.5 set under mute leaves the player silent, and setMute(false)
    // then sends it 0.5.
    _volume = newVolume;
    if (state_ == kLAS_Loaded && !mute_ && audioSourcePlayer_) {
        audioSourcePlayer_->setVolume(newVolume);
    }
}

void CDLongAudioSource::setMute(bool muteValue)
{
    if (muteValue == mute_) {
        return;
    }
    if (audioSourcePlayer_) {
        audioSourcePlayer_->setVolume(muteValue ? 0.0f : _volume);
    }
    mute_ = muteValue;
}

void CDLongAudioSource::setEnabled(bool enabledValue)
{
    if (enabledValue == enabled_) {
        return;
    }
    enabled_ = enabledValue;
    if (!enabled_ && audioSourcePlayer_) {
        audioSourcePlayer_->stop();
        // Stopping keeps the position, so the move to 0 is what makes a later play begin afresh.
        // Enabling again starts nothing by itself.
        audioSourcePlayer_->setCurrentTime(0.0);
    }
}

void CDLongAudioSource::setNumberOfLoops(int loops)
{
    if (audioSourcePlayer_) {
        audioSourcePlayer_->setNumberOfLoops(loops);
    }
    numberOfLoops_ = loops;
}

void CDLongAudioSource::audioPlayerDidFinishPlaying(CDMusicPlayer* player, bool successfully)
{
    if (delegate_) {
        delegate_->cdAudioSourceDidFinishPlaying(this);
    }
}

void CDLongAudioSource::audioPlayerBeginInterruption(CDMusicPlayer* player) {}

void CDLongAudioSource::audioPlayerEndInterruption(CDMusicPlayer* player)
{
    CDAudioManager* manager = CDAudioManager::peekManager();
    bool willPlay = manager && manager->willPlayBackgroundMusic();
    // Background music comes back only if a manager exists and agrees; other sources skip that
    // question.
    if (backgroundMusic_ && !willPlay) {
        return;
    }
    if (audioSourcePlayer_) {
        audioSourcePlayer_->play();
    }
}

} // namespace LyraAudio
