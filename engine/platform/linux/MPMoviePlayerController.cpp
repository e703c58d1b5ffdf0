/*
 * Simulates a movie's clock and state changes without decoding anything. Calls such as play and
 * stop change the state at once but only queue their notifications; a per-frame update shared by
 * the live players advances the time and posts what is queued. Players enter a static list on
 * construction and leave it on destruction, and the update is stopped when the list runs empty.
 */
#include "platform/linux/MPMoviePlayerController.h"

#include "base/Log.h"
#include "base/RefGuard.h"
#include "base/Scheduler.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>

namespace lyra {

const char* const MPMoviePlayerPlaybackDidFinishNotification = "MPMoviePlayerPlaybackDidFinishNotification";
const char* const MPMoviePlayerPlaybackStateDidChangeNotification = "MPMoviePlayerPlaybackStateDidChangeNotification";
const Color4B MPMoviePlayerController::kPictureColor = Color4B(66, 109, 189, 255);

namespace {

constexpr const char* kFileScheme = "file://";

std::vector<MPMoviePlayerController*>& players()
{
    static std::vector<MPMoviePlayerController*> list;
    return list;
}

// One per-frame update drives every player. It follows the running director: a player kept
// past its director (the game restarts one) plays on the next one's frames.
MainThreadUpdate*& ticker()
{
    static MainThreadUpdate* update = nullptr;
    return update;
}

void stopTicker()
{
    if (MainThreadUpdate* update = ticker()) {
        update->stop();
    }
}

// Only the first call's tickAll is kept, which works because the callback captures nothing and
// reads the shared list.
void startTicker(const std::function<void(float)>& tickAll)
{
    MainThreadUpdate*& update = ticker();
    if (!update) {
        // Kept for the process: the next player made starts it again.
        update = new MainThreadUpdate(tickAll);
    }
    update->start();
}

const char* stateName(MPMoviePlaybackState state)
{
    // Indexed by the enum's value, so the names must stay in its order and a new state needs one
    // here.
    static const char* const names[] = {"stopped", "playing", "paused", "interrupted", "seeking forward",
                                        "seeking backward"};
    return names[static_cast<int>(state)];
}

// The movie's own view: the picture stands in as a flat rectangle, over the whole surface
// while the player is full screen.
class MovieView : public LYView
{
public:
    static MovieView* create()
    {
        auto* view = new MovieView();
        view->autorelease();
        return view;
    }
    bool fullscreen = false;

protected:
    void drawContents(const Rect& pixels, const Size& surface) const override
    {
        LYView::drawContents(pixels, surface);
        fillRect(fullscreen ? Rect(0, 0, surface.width, surface.height) : pixels,
                 MPMoviePlayerController::kPictureColor);
    }
};

} // namespace

MPMoviePlayerController* MPMoviePlayerController::initWithContentURL(const std::string& url)
{
    auto* player = new MPMoviePlayerController();
    player->_url = url;
    if (url.compare(0, std::char_traits<char>::length(kFileScheme), kFileScheme) == 0) {
        player->_path = url.substr(std::char_traits<char>::length(kFileScheme));
        player->_sourceType = MPMovieSourceType::File;
    }
    log("[movie] load %s", url.c_str());
    player->autorelease();
    return player;
}

std::vector<MPMoviePlayerController*> MPMoviePlayerController::livePlayers()
{
    return players();
}

MPMoviePlayerController::MPMoviePlayerController()
{
    _view = MovieView::create();
    // Both views come autoreleased, so the player takes its own reference to each and the
    // destructor gives them back.
    _view->retain();
    _backgroundView = LYView::create();
    _backgroundView->setBackgroundColor(Color4B(0, 0, 0, 255));
    _view->addSubview(_backgroundView);
    _backgroundView->retain();
    players().push_back(this);
    startTicker([](float dt) {
        // Players made or destroyed by an observer are looked up again before their turn.
        const std::vector<MPMoviePlayerController*> list = players();
        for (MPMoviePlayerController* player : list) {
            const auto& live = players();
            // The pointer is only compared until it is found, as its player may have died during
            // this pass. Players added meanwhile wait for the next frame.
            if (std::find(live.begin(), live.end(), player) != live.end()) {
                player->tick(dt);
            }
        }
    });
}

MPMoviePlayerController::~MPMoviePlayerController()
{
    players().erase(std::remove(players().begin(), players().end(), this), players().end());
    _pending.clear();
    if (players().empty()) {
        stopTicker();
    }
    _backgroundView->release();
    _view->release();
}

bool MPMoviePlayerController::isPlayable() const
{
    if (_path.empty()) {
        return !_url.empty() && _sourceType != MPMovieSourceType::File;
    }
    struct stat info;
    return stat(_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void MPMoviePlayerController::changeState(MPMoviePlaybackState state)
{
    // Entering the state already held queues nothing, so calling play while playing does not
    // notify again.
    if (_state == state) {
        return;
    }
    _state = state;
    log("[movie] %s", stateName(state));
    _pending.push_back(LYNotification{MPMoviePlayerPlaybackStateDidChangeNotification, this, 0});
}

void MPMoviePlayerController::play()
{
    if (!isPlayable()) {
        log("[movie] cannot play %s", _url.c_str());
        // Queued ahead of the finish, so the state change is posted first. A second failed play
        // queues just another finish.
        changeState(MPMoviePlaybackState::Interrupted);
        _pending.push_back(LYNotification{MPMoviePlayerPlaybackDidFinishNotification, this,
                                          static_cast<int>(MPMovieFinishReason::PlaybackError)});
        return;
    }
    // Playing at the end restarts, 10 of 10 going back to 0; otherwise the next tick would end the
    // movie at once.
    if (_duration > 0.0 && _time >= _duration) {
        _time = 0.0;
    }
    changeState(MPMoviePlaybackState::Playing);
}

void MPMoviePlayerController::pause()
{
    if (_state == MPMoviePlaybackState::Playing || _state == MPMoviePlaybackState::SeekingForward ||
        _state == MPMoviePlaybackState::SeekingBackward) {
        changeState(MPMoviePlaybackState::Paused);
    }
}

// Queues no finish notification, just the state change if there is one.
void MPMoviePlayerController::stop()
{
    _time = 0.0;
    changeState(MPMoviePlaybackState::Stopped);
}

void MPMoviePlayerController::setCurrentPlaybackTime(double seconds)
{
    // std::clamp needs a lower bound no greater than the upper; setDuration keeps the duration
    // from going negative.
    _time = std::clamp(seconds, 0.0, _duration);
    log("[movie] seek %.3f", _time);
}

void MPMoviePlayerController::setDuration(double seconds)
{
    _duration = std::max(seconds, 0.0);
    // Keeps the time within the movie: at 8 seconds, a new length of 5 leaves 5, and a playing
    // movie ends on the next tick.
    _time = std::min(_time, _duration);
}

void MPMoviePlayerController::setFullscreen(bool fullscreen, bool)
{
    _fullscreen = fullscreen;
    // The cast holds because the constructor makes _view a MovieView and nothing here replaces it.
    static_cast<MovieView*>(_view)->fullscreen = fullscreen;
    log("[movie] fullscreen %s", fullscreen ? "on" : "off");
}

void MPMoviePlayerController::postNotification(const std::string& name, MPMovieFinishReason reason)
{
    _pending.push_back(LYNotification{name, this, static_cast<int>(reason)});
}

void MPMoviePlayerController::setPlaybackState(MPMoviePlaybackState state)
{
    // Unlike changeState, this notifies even when the state stays the same, and logs nothing.
    _state = state;
    _pending.push_back(LYNotification{MPMoviePlayerPlaybackStateDidChangeNotification, this, 0});
}

void MPMoviePlayerController::tick(float dt)
{
    if (_state == MPMoviePlaybackState::Playing) {
        _time += dt;
        // From 9.99 a step of 0.02 passes 10, so the time is set to 10 and the player pauses. Both
        // notifications go out below in this same tick, state change first.
        if (_time >= _duration) {
            _time = _duration;
            log("[movie] ended");
            changeState(MPMoviePlaybackState::Paused);
            _pending.push_back(LYNotification{MPMoviePlayerPlaybackDidFinishNotification, this,
                                              static_cast<int>(MPMovieFinishReason::PlaybackEnded)});
        }
    }
    if (_pending.empty()) {
        return;
    }
    // An observer may drop the last reference to us (a new movie replacing this one): we stay
    // alive until the queue taken out here is posted, and what it queues waits for the next
    // frame.
    RefGuard keep(this);
    std::vector<LYNotification> pending;
    pending.swap(_pending);
    for (const LYNotification& notification : pending) {
        LYNotificationCenter::defaultCenter()->postNotification(notification);
    }
}

} // namespace lyra
