// The native side of the video widget: owns the device's movie player for the current
// source, lays its view over the device view, keeps the view's frame (device view points,
// origin top left) and visibility, and turns the player's notifications into the widget's
// events (playing 0, paused 1, stopped 2, completed 3).
//
// Made and destroyed by its widget, which it does not retain: the widget outlives it. It
// observes only the notifications of its current player and stops observing when the
// player is replaced or it dies, so a notification still queued by a dropped player reaches
// nobody. Main thread only.
#pragma once

#include <string>

namespace lyra {
class MPMoviePlayerController;
struct LYNotification;
} // namespace lyra

namespace lyra::experimental::ui {

class VideoPlayer;

class UIVideoViewWrapperIos
{
public:
    // No movie player yet; keep ratio off.
    explicit UIVideoViewWrapperIos(VideoPlayer* owner);
    ~UIVideoViewWrapperIos();
    UIVideoViewWrapperIos(const UIVideoViewWrapperIos&) = delete;
    UIVideoViewWrapperIos& operator=(const UIVideoViewWrapperIos&) = delete;

    // Replaces the movie: source 1 streams the URL, anything else loads the file (resolved
    // through fullPathFromRelativePath).
    void setURL(int videoSource, const std::string& videoUrl);
    void setFrame(int left, int top, int width, int height);
    void play();
    void pause();
    void resume();
    void stop();
    void seekTo(float sec);
    void setFullScreenEnabled(bool enabled);
    bool isFullScreenEnabled() const;
    void setKeepRatioEnabled(bool enabled);
    void setVisible(bool visible);

    // An absolute path as it is; a relative one is looked up in the bundle (its file name in
    // its directory) and kept as it is when the bundle has no such file.
    static std::string fullPathFromRelativePath(const std::string& relPath);

    // Notification handlers.
    void videoFinished(const LYNotification& notification);
    void playStateChange();

    MPMoviePlayerController* moviePlayer() const { return _moviePlayer; }
    bool keepRatioEnabled() const { return _keepRatioEnabled; }
    int left() const { return _left; }
    int top() const { return _top; }
    int width() const { return _width; }
    int height() const { return _height; }

private:
    void dropMoviePlayer();

    VideoPlayer* _videoPlayer;
    bool _keepRatioEnabled;
    int _left;
    int _top;
    int _width;
    int _height;
    MPMoviePlayerController* _moviePlayer;
};

} // namespace lyra::experimental::ui
