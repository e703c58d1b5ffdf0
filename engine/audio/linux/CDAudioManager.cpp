/*
 * Keeps one process-wide manager, made on demand or on a worker thread, and turns the audio mode
 * into a session category and a permission to play music. Music calls go to channel 0, while mute
 * and enable changes fan out to the sound engine and both channels. Resigning and interruption are
 * tracked by separate flags, and each return path acts only when its flag was set. The statics
 * share one lock; construction happens inside it, whereas joining the worker, posting the
 * notification and deleting the manager happen outside it.
 */
#include "audio/linux/CDAudioManager.h"

#include "audio/linux/CDNotificationCenter.h"
#include "audio/linux/CDSoundEngine.h"
#include "base/Macros.h"
#include "base/Ref.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace LyraAudio {

namespace {

// Recursive because initAsynchronously calls configure while already holding it.
std::recursive_mutex s_audioManagerClassLock;
CDAudioManager* s_sharedManager = nullptr;
int s_configuredMode = kAMM_FxPlusMusicIfNoOtherAudio;
bool s_configured = false;
int s_state = kAMStateUninitialised;
std::thread s_asynchInitialiser;
bool s_joinAtExitRegistered = false;

// Activation attempts after an interruption beyond the first, and the pause before each.
constexpr int kActivationRetries = 10;
// In seconds. With 10 retries, a resume whose activations all fail makes 11 attempts and pauses
// for 5 seconds in total.
constexpr double kActivationRetryDelay = 0.5;
constexpr int kAudioSourceChannelTotal = 2;

// Empties the shared thread object under the lock but joins outside it: the worker needs the same
// lock in sharedManager, so joining while holding it would deadlock. A second call finds nothing
// to join.
void joinAsynchInitialiser()
{
    std::thread worker;
    {
        std::lock_guard<std::recursive_mutex> lock(s_audioManagerClassLock);
        worker.swap(s_asynchInitialiser);
    }
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) {
        worker.join();
    } else if (worker.joinable()) {
        // Reached when the worker itself gets here, for example through an observer that calls
        // end(). A thread cannot join itself, and destroying a joinable thread object ends the
        // process, so it is detached.
        worker.detach();
    }
}

} // namespace

CDAudioManager* CDAudioManager::sharedManager()
{
    bool made = false;
    CDAudioManager* manager;
    {
        std::lock_guard<std::recursive_mutex> lock(s_audioManagerClassLock);
        if (!s_sharedManager) {
            int mode = s_configured ? s_configuredMode : kAMM_FxPlusMusicIfNoOtherAudio;
            // The constructor runs under the lock, so two threads asking at once get the same
            // instance; the later one waits until it is complete.
            s_sharedManager = new CDAudioManager(mode);
            s_state = kAMStateInitialised;
            made = true;
        }
        manager = s_sharedManager;
    }
    // Posted outside the lock: an observer may well ask for the manager.
    if (made) {
        CDNotificationCenter::getInstance()->postNotification(kCDN_AudioManagerInitialised);
    }
    return manager;
}

CDAudioManager* CDAudioManager::peekManager()
{
    std::lock_guard<std::recursive_mutex> lock(s_audioManagerClassLock);
    return s_sharedManager;
}

// Only stores the mode for the next instance to be made; an existing manager keeps its mode until
// setMode. The stored mode survives end().
void CDAudioManager::configure(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(s_audioManagerClassLock);
    s_configuredMode = mode;
    s_configured = true;
}

int CDAudioManager::sharedManagerState()
{
    std::lock_guard<std::recursive_mutex> lock(s_audioManagerClassLock);
    return s_state;
}

void CDAudioManager::initAsynchronously(int mode)
{
    // Held until the thread object is assigned, so the worker waits in sharedManager until this
    // call has finished its bookkeeping. The state set below makes a second call return early.
    std::lock_guard<std::recursive_mutex> lock(s_audioManagerClassLock);
    if (s_state != kAMStateUninitialised) {
        return;
    }
    s_state = kAMStateInitialising;
    configure(mode);
    // Assigning to a std::thread that is still joinable ends the process.
    if (s_asynchInitialiser.joinable()) {
        s_asynchInitialiser.detach();
    }
    if (!s_joinAtExitRegistered) {
        // A process may exit without end(): the worker is joined before the statics are
        // destroyed, the thread object among them (destroying it unjoined ends the process),
        // and the device it may still be opening.
        s_joinAtExitRegistered = std::atexit(joinAsynchInitialiser) == 0;
    }
    s_asynchInitialiser = std::thread([] { CDAudioManager::sharedManager(); });
}

void CDAudioManager::end()
{
    // Comes first so that a manager the worker is still making is finished, and then found and
    // deleted below.
    joinAsynchInitialiser();
    CDAudioManager* manager;
    {
        std::lock_guard<std::recursive_mutex> lock(s_audioManagerClassLock);
        manager = s_sharedManager;
        s_sharedManager = nullptr;
        s_state = kAMStateUninitialised;
    }
    delete manager;
}

CDAudioManager::CDAudioManager(int mode)
{
    // Holds during normal creation because sharedManager assigns the pointer only after this
    // constructor returns.
    LYINVARIANT(s_sharedManager == nullptr, "Attempted to allocate a second instance of a singleton.");
    CDAudioSession::getInstance()->setDelegate(this);
    soundEngine_ = nullptr;
    _mute = false;
    enabled_ = true;
    _resigned = false;
    _interrupted = false;
    _audioSessionActive = false;
    _isObservingAppEvents = false;
    _resignBehavior = kAMRBDoNothing;
    setMode(mode);
    soundEngine_ = new CDSoundEngine();
    for (int i = 0; i < kAudioSourceChannelTotal; ++i) {
        CDLongAudioSource* source = new CDLongAudioSource();
        source->setBackgroundMusic(i == kASC_Left);
        audioSourceChannels.push_back(source);
    }
    backgroundMusic_ = audioSourceChannels[kASC_Left];
    // Only channel 0 reports to the manager, so the completion listener hears about background
    // music and not about the second channel.
    backgroundMusic_->setDelegate(this);
    _observerTokens.push_back(CDNotificationCenter::getInstance()->addObserver(
        kCDN_BadAlContext, [this](const std::string&) { badAlContextHandler(); }));
}

CDAudioManager::~CDAudioManager()
{
    if (backgroundMusic_) {
        backgroundMusic_->stop();
    }
    CDSoundEngine* engine = soundEngine_;
    // Cleared before the release so that code run by the engine's teardown gets null from
    // soundEngine().
    soundEngine_ = nullptr;
    if (engine) {
        engine->release();
    }
    // The observers capture this, so they must be gone before the object is.
    removeObservers();
    audioSessionSetActive(false);
    if (CDAudioSession::getInstance()->delegate() == this) {
        CDAudioSession::getInstance()->setDelegate(nullptr);
    }
    // Taken out before they are released: their players' teardown must not find them here.
    std::vector<CDLongAudioSource*> sources;
    sources.swap(audioSourceChannels);
    backgroundMusic_ = nullptr;
    for (CDLongAudioSource* source : sources) {
        source->setDelegate(nullptr);
        source->release();
    }
    lyra::Ref* listener = backgroundMusicCompletionListener;
    backgroundMusicCompletionListener = nullptr;
    if (listener) {
        listener->release();
    }
}

void CDAudioManager::removeObservers()
{
    std::vector<int> tokens;
    tokens.swap(_observerTokens);
    for (int token : tokens) {
        CDNotificationCenter::getInstance()->removeObserver(token);
    }
    _isObservingAppEvents = false;
}

// Also called again when the application becomes active, so the choice for mode 2 follows the
// other audio playing at that moment. It changes the permission to play but does not stop music
// that is already playing.
void CDAudioManager::setMode(int mode)
{
    _mode = mode;
    switch (mode) {
    case kAMM_FxOnly:
        _audioSessionCategory = AVAudioSessionCategoryAmbient;
        willPlayBackgroundMusic_ = false;
        break;
    case kAMM_FxPlusMusic:
        _audioSessionCategory = AVAudioSessionCategorySoloAmbient;
        willPlayBackgroundMusic_ = true;
        break;
    case kAMM_MediaPlayback:
        _audioSessionCategory = AVAudioSessionCategoryPlayback;
        willPlayBackgroundMusic_ = true;
        break;
    case kAMM_PlayAndRecord:
        _audioSessionCategory = AVAudioSessionCategoryPlayAndRecord;
        willPlayBackgroundMusic_ = true;
        break;
    // Unknown mode values are handled like this one.
    case kAMM_FxPlusMusicIfNoOtherAudio:
    default:
        if (isOtherAudioPlaying()) {
            _audioSessionCategory = AVAudioSessionCategoryAmbient;
            willPlayBackgroundMusic_ = false;
        } else {
            _audioSessionCategory = AVAudioSessionCategorySoloAmbient;
            willPlayBackgroundMusic_ = true;
        }
        break;
    }
    audioSessionSetCategory(_audioSessionCategory);
}

bool CDAudioManager::audioSessionSetCategory(const std::string& category)
{
    return CDAudioSession::getInstance()->setCategory(category);
}

bool CDAudioManager::audioSessionSetActive(bool active)
{
    // The flag follows only accepted changes; a refused activation leaves it at its former value.
    if (CDAudioSession::getInstance()->setActive(active)) {
        _audioSessionActive = active;
        return true;
    }
    return false;
}

bool CDAudioManager::isOtherAudioPlaying() { return CDAudioSession::getInstance()->otherAudioIsPlaying(); }

bool CDAudioManager::isDeviceMuted() { return CDAudioSession::getInstance()->audioRoute().empty(); }

CDLongAudioSource* CDAudioManager::audioSourceForChannel(int channel)
{
    if (channel < 0 || channel >= static_cast<int>(audioSourceChannels.size())) {
        return nullptr;
    }
    return audioSourceChannels[static_cast<size_t>(channel)];
}

// With a channel outside the range nothing is loaded and null is returned.
CDLongAudioSource* CDAudioManager::audioSourceLoad(const std::string& filePath, int channel)
{
    CDLongAudioSource* source = audioSourceForChannel(channel);
    if (source) {
        source->load(filePath);
    }
    return source;
}

void CDAudioManager::preloadBackgroundMusic(const std::string& filePath) { backgroundMusic_->load(filePath); }

// The track is loaded and its loop count set even when the mode or mute keeps it from starting.
void CDAudioManager::playBackgroundMusic(const std::string& filePath, bool loop)
{
    backgroundMusic_->load(filePath);
    backgroundMusic_->setNumberOfLoops(loop ? -1 : 0);
    if (willPlayBackgroundMusic_ && !_mute) {
        backgroundMusic_->play();
    }
}

void CDAudioManager::stopBackgroundMusic() { backgroundMusic_->stop(); }

void CDAudioManager::pauseBackgroundMusic() { backgroundMusic_->pause(); }

void CDAudioManager::resumeBackgroundMusic()
{
    if (willPlayBackgroundMusic_ && !_mute && backgroundMusic_->paused()) {
        backgroundMusic_->resume();
    }
}

void CDAudioManager::rewindBackgroundMusic() { backgroundMusic_->rewind(); }

bool CDAudioManager::isBackgroundMusicPlaying() { return backgroundMusic_->isPlaying(); }

void CDAudioManager::setBackgroundMusicCompletionListener(lyra::Ref* listener, CDCompletionSelector selector)
{
    // The new listener is retained before the old one is released. If both are the same object
    // with a count of 1, the count goes to 2 and back to 1 instead of reaching zero.
    if (listener) {
        listener->retain();
    }
    lyra::Ref* previous = backgroundMusicCompletionListener;
    backgroundMusicCompletionListener = listener;
    backgroundMusicCompletionSelector = selector;
    if (previous) {
        previous->release();
    }
}

void CDAudioManager::cdAudioSourceDidFinishPlaying(CDLongAudioSource* audioSource)
{
    if (backgroundMusicCompletionSelector && backgroundMusicCompletionListener) {
        // Kept alive through the call even if the listener replaces itself.
        lyra::Ref* listener = backgroundMusicCompletionListener;
        // Copied along with the listener, since the call may replace both members.
        CDCompletionSelector selector = backgroundMusicCompletionSelector;
        listener->retain();
        (listener->*selector)();
        listener->release();
    }
}

void CDAudioManager::setMute(bool muteValue)
{
    // Repeated values stop here, so the engine and the sources are told only about real changes.
    if (muteValue == _mute) {
        return;
    }
    _mute = muteValue;
    if (soundEngine_) {
        soundEngine_->setMute(muteValue);
    }
    for (CDLongAudioSource* source : audioSourceChannels) {
        source->setMute(muteValue);
    }
}

void CDAudioManager::setEnabled(bool enabledValue)
{
    if (enabledValue == enabled_) {
        return;
    }
    enabled_ = enabledValue;
    if (soundEngine_) {
        soundEngine_->setEnabled(enabledValue);
    }
    for (CDLongAudioSource* source : audioSourceChannels) {
        source->setEnabled(enabledValue);
    }
}

void CDAudioManager::setResignBehavior(int resignBehavior, bool autoHandle)
{
    // The flag keeps a second call from registering the observers twice. A later call with
    // autoHandle false changes the behaviour but leaves them registered. Without them, the
    // application has to call the three handlers itself.
    if (autoHandle && !_isObservingAppEvents) {
        CDNotificationCenter* center = CDNotificationCenter::getInstance();
        _observerTokens.push_back(center->addObserver(
            kCDN_ApplicationWillResignActive, [this](const std::string&) { applicationWillResignActive(); }));
        _observerTokens.push_back(center->addObserver(
            kCDN_ApplicationDidBecomeActive, [this](const std::string&) { applicationDidBecomeActive(); }));
        _observerTokens.push_back(center->addObserver(
            kCDN_ApplicationWillTerminate, [this](const std::string&) { applicationWillTerminate(); }));
        _isObservingAppEvents = true;
    }
    _resignBehavior = resignBehavior;
}

void CDAudioManager::applicationWillResignActive()
{
    _resigned = true;
    // Goes straight to the session and leaves _audioSessionCategory and _mode alone;
    // applicationDidBecomeActive restores the category through setMode.
    audioSessionSetCategory(AVAudioSessionCategoryAmbient);
    switch (_resignBehavior) {
    case kAMRBStopPlay:
        for (CDLongAudioSource* source : audioSourceChannels) {
            // The playing state and position are read before stop(). A source that was silent has
            // its mark cleared, so an old mark cannot start it on return.
            if (source->isPlaying()) {
                source->systemPaused = true;
                source->systemPauseLocation =
                    source->audioSourcePlayer() ? source->audioSourcePlayer()->currentTime() : 0.0;
            } else {
                source->systemPaused = false;
            }
            source->stop();
        }
        break;
    case kAMRBStop:
        for (CDLongAudioSource* source : audioSourceChannels) {
            source->stop();
        }
        break;
    default:
        break;
    }
}

void CDAudioManager::applicationDidBecomeActive()
{
    if (!_resigned) {
        return;
    }
    _resigned = false;
    // Must precede the check below, as it recomputes willPlayBackgroundMusic_. In mode 2, if
    // another application began playing meanwhile, the permission becomes false and the marked
    // sources stay stopped.
    setMode(_mode);
    if (_resignBehavior == kAMRBStopPlay && willPlayBackgroundMusic_) {
        for (CDLongAudioSource* source : audioSourceChannels) {
            if (source->systemPaused) {
                // Continue where the source was when the application resigned.
                if (source->audioSourcePlayer()) {
                    // A source stopped at 12.5 seconds is moved back to 12.5 before play().
                    source->audioSourcePlayer()->setCurrentTime(source->systemPauseLocation);
                }
                source->play();
                source->systemPaused = false;
            }
        }
    }
}

void CDAudioManager::applicationWillTerminate() { stopBackgroundMusic(); }

// Gives up the session and the OpenAL context once per interruption; a repeated begin is ignored
// until audioSessionResumed clears the flag.
void CDAudioManager::audioSessionInterrupted()
{
    if (_interrupted) {
        return;
    }
    _interrupted = true;
    audioSessionSetActive(false);
    if (alcGetCurrentContext() != nullptr) {
        // Reads away a pending error while there is still a context to read it from.
        alGetError();
        alcMakeContextCurrent(nullptr);
    }
}

void CDAudioManager::audioSessionResumed()
{
    if (!_interrupted) {
        return;
    }
    // Cleared before the retries, so a nested call during the pauses returns at once.
    _interrupted = false;
    CDAudioSession* session = CDAudioSession::getInstance();
    bool activated = audioSessionSetActive(true);
    for (int attempt = 0; !activated && attempt < kActivationRetries; ++attempt) {
        session->sleep(kActivationRetryDelay);
        activated = audioSessionSetActive(true);
    }
    // Runs even if every activation failed. A context that is already current is left in place,
    // and without an engine or an open context there is nothing to restore.
    if (alcGetCurrentContext() == nullptr && soundEngine_ && soundEngine_->openALContext()) {
        alcMakeContextCurrent(soundEngine_->openALContext());
        alGetError();
    }
}

// Answers the bad context notification by resuming, but only if an interruption took the context
// away and no end has arrived. In other cases it does nothing.
void CDAudioManager::badAlContextHandler()
{
    if (_interrupted && alcGetCurrentContext() == nullptr) {
        audioSessionResumed();
    }
}

void CDAudioManager::beginInterruption() { audioSessionInterrupted(); }

void CDAudioManager::endInterruption() { audioSessionResumed(); }

} // namespace LyraAudio
