/*
 * Holds the simulated session state and passes injected interruptions on to the registered music
 * players and one delegate. Setters decide whether category changes and activations succeed, so
 * callers' failure paths can be exercised. Players are stored as plain pointers and must be
 * removed before they are destroyed.
 */
#include "audio/linux/CDAudioSession.h"

#include "audio/linux/CDMusicPlayer.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace LyraAudio {

const char* const AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
const char* const AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
const char* const AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
const char* const AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

namespace {
constexpr const char* kDefaultRoute = "Speaker";
}

// The instance is never deleted, so it stays usable while other statics are being destroyed.
CDAudioSession* CDAudioSession::getInstance()
{
    static CDAudioSession* instance = new CDAudioSession();
    return instance;
}

CDAudioSession::CDAudioSession() { reset(); }

// The delegate and the registered players are kept.
void CDAudioSession::reset()
{
    _category = AVAudioSessionCategorySoloAmbient;
    _refusesCategory = false;
    _active = false;
    _failingActivations = 0;
    _activationAttempts = 0;
    _otherAudioIsPlaying = false;
    _audioRoute = kDefaultRoute;
    _sleeper = nullptr;
}

bool CDAudioSession::setCategory(const std::string& category)
{
    if (_refusesCategory) {
        return false;
    }
    _category = category;
    return true;
}

bool CDAudioSession::setActive(bool active)
{
    // After failActivations(2), two activations return false and the third succeeds, with all
    // three counted. Deactivations are neither counted nor refused.
    if (active) {
        ++_activationAttempts;
        if (_failingActivations > 0) {
            --_failingActivations;
            return false;
        }
    }
    _active = active;
    return true;
}

void CDAudioSession::sleep(double seconds)
{
    if (_sleeper) {
        _sleeper(seconds);
        return;
    }
    if (seconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

void CDAudioSession::addPlayer(CDMusicPlayer* player)
{
    // Null and duplicates are ignored, so a player hears each interruption once.
    if (player && std::find(_players.begin(), _players.end(), player) == _players.end()) {
        _players.push_back(player);
    }
}

void CDAudioSession::removePlayer(CDMusicPlayer* player)
{
    _players.erase(std::remove(_players.begin(), _players.end(), player), _players.end());
}

void CDAudioSession::beginInterruption()
{
    // A player's handler may destroy players: walk a copy and skip those gone meanwhile.
    std::vector<CDMusicPlayer*> players = _players;
    for (CDMusicPlayer* player : players) {
        if (std::find(_players.begin(), _players.end(), player) != _players.end()) {
            player->beginInterruption();
        }
    }
    if (_delegate) {
        _delegate->beginInterruption();
    }
}

// The reverse order of beginInterruption: the delegate restores the session and context before the
// players are told.
void CDAudioSession::endInterruption()
{
    if (_delegate) {
        _delegate->endInterruption();
    }
    // Copied after the delegate has run, so players it added or removed are taken into account.
    std::vector<CDMusicPlayer*> players = _players;
    for (CDMusicPlayer* player : players) {
        if (std::find(_players.begin(), _players.end(), player) != _players.end()) {
            player->endInterruption();
        }
    }
}

} // namespace LyraAudio
