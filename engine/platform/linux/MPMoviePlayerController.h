// Our stand-in for the device's movie player. Nothing is decoded: what the engine observes of
// a movie is its playback state, its notifications and its view's frame and visibility, and
// that is what this player keeps. Its view, once added to the device view, shows as a flat
// rectangle of kPictureColor at its frame (the whole surface while full screen) over every
// frame until it is hidden or removed.
//
// Time advances on the frame clock: while playing, each frame of the director's scheduler
// moves the playback time on by the frame's step; at the duration (kDefaultDuration unless
// set) the player pauses at the end and posts its finish notification. A file movie whose
// file does not exist cannot play: play() interrupts it and posts a finish with the error
// reason, the state never being stopped.
//
// Notifications (state changes and finishes) are queued by the call that causes them and
// posted to the default LYNotificationCenter on the next frame, on the main thread, with the
// player as object. A player that dies with notifications queued drops them.
//
// Every call is logged ("[movie] ..."). Reference counted; main thread only.
#pragma once

#include "base/Ref.h"
#include "base/Types.h"
#include "platform/linux/LYNotificationCenter.h"
#include "platform/linux/LYView.h"

#include <string>
#include <vector>

namespace lyra {

enum class MPMoviePlaybackState
{
    Stopped = 0,
    Playing,
    Paused,
    Interrupted,
    SeekingForward,
    SeekingBackward
};

enum class MPMovieSourceType
{
    Unknown = 0,
    File,
    Streaming
};

enum class MPMovieScalingMode
{
    None = 0,
    AspectFit,
    AspectFill,
    Fill
};

enum class MPMovieControlStyle
{
    None = 0,
    Embedded,
    Fullscreen
};

enum class MPMovieFinishReason
{
    PlaybackEnded = 0,
    PlaybackError,
    UserExited
};

extern const char* const MPMoviePlayerPlaybackDidFinishNotification;
extern const char* const MPMoviePlayerPlaybackStateDidChangeNotification;

class MPMoviePlayerController : public Ref
{
public:
    static constexpr double kDefaultDuration = 10.0;
    // What the movie's view shows in place of pictures.
    static const Color4B kPictureColor;

    // Autoreleased. A "file://" URL names a file by its absolute path; anything else is
    // streamed (and playable, there being nothing to fetch).
    static MPMoviePlayerController* initWithContentURL(const std::string& url);
    // The players alive now, oldest first (for tests and logs).
    static std::vector<MPMoviePlayerController*> livePlayers();

    ~MPMoviePlayerController() override;

    const std::string& getContentURL() const { return _url; }
    MPMovieSourceType getMovieSourceType() const { return _sourceType; }
    void setMovieSourceType(MPMovieSourceType type) { _sourceType = type; }
    // Whether the movie can play: a streamed URL, or a file that exists.
    bool isPlayable() const;

    void play();
    void pause();
    // Back to the start.
    void stop();
    MPMoviePlaybackState getPlaybackState() const { return _state; }
    double getCurrentPlaybackTime() const { return _time; }
    // Clamped to [0, duration].
    void setCurrentPlaybackTime(double seconds);
    double getDuration() const { return _duration; }
    // Tests and fixtures set the length the movie would have; negative is taken as 0.
    void setDuration(double seconds);

    bool isFullscreen() const { return _fullscreen; }
    void setFullscreen(bool fullscreen, bool animated);
    MPMovieScalingMode getScalingMode() const { return _scalingMode; }
    void setScalingMode(MPMovieScalingMode mode) { _scalingMode = mode; }
    MPMovieControlStyle getControlStyle() const { return _controlStyle; }
    void setControlStyle(MPMovieControlStyle style) { _controlStyle = style; }
    bool getAllowsAirPlay() const { return _allowsAirPlay; }
    void setAllowsAirPlay(bool allows) { _allowsAirPlay = allows; }

    // The movie's view (its subviews hold the background view) and the background view.
    LYView* getView() const { return _view; }
    LYView* getBackgroundView() const { return _backgroundView; }

    // Queues a notification of that name as if the player had raised it (tests drive the
    // player's observers with it); the reason goes with finish notifications.
    void postNotification(const std::string& name, MPMovieFinishReason reason = MPMovieFinishReason::PlaybackEnded);
    // Moves to any state (interrupted and seeking included) and queues its notification.
    void setPlaybackState(MPMoviePlaybackState state);
    size_t pendingNotificationCount() const { return _pending.size(); }

private:
    MPMoviePlayerController();
    void changeState(MPMoviePlaybackState state);
    void tick(float dt);

    std::string _url;
    std::string _path;
    MPMovieSourceType _sourceType = MPMovieSourceType::Unknown;
    MPMoviePlaybackState _state = MPMoviePlaybackState::Stopped;
    double _time = 0.0;
    double _duration = kDefaultDuration;
    bool _fullscreen = false;
    MPMovieScalingMode _scalingMode = MPMovieScalingMode::AspectFit;
    MPMovieControlStyle _controlStyle = MPMovieControlStyle::Embedded;
    bool _allowsAirPlay = true;
    LYView* _view = nullptr;
    LYView* _backgroundView = nullptr;
    std::vector<LYNotification> _pending;
};

} // namespace lyra
