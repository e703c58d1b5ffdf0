/*
 * Drives a native movie player on behalf of one VideoPlayer widget. Setting a source builds a new
 * player, places its view on the GL view and subscribes to its notifications; playback commands
 * then go straight to that player and do nothing while there is none. In the other direction,
 * player notifications are turned into widget events. The frame and the scaling choice are kept
 * here, so they outlive the player and can be applied to the next one.
 */
#include "ui/UIVideoViewWrapperIos.h"

#include "base/Director.h"
#include "platform/GLView.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/LYEAGLView.h"
#include "platform/linux/LYNotificationCenter.h"
#include "platform/linux/MPMoviePlayerController.h"
#include "ui/UIVideoPlayer.h"

#include <sys/stat.h>

namespace lyra::experimental::ui {

namespace {

constexpr Color4B kClearColor(0, 0, 0, 0);

// stat follows symbolic links, so a link to a regular file counts, while a directory or a missing
// path does not.
bool isFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

UIVideoViewWrapperIos::UIVideoViewWrapperIos(VideoPlayer* owner)
    : _videoPlayer(owner), _keepRatioEnabled(false), _left(0), _top(0), _width(0), _height(0), _moviePlayer(nullptr)
{
}

UIVideoViewWrapperIos::~UIVideoViewWrapperIos()
{
    dropMoviePlayer();
    _videoPlayer = nullptr;
}

// The order matters. The member is cleared and both observers are removed before stop(), so
// stopping a replaced or dying movie sends the widget no event. The view is detached while the
// player is still held, and release() comes last to balance the retain() in setURL().
void UIVideoViewWrapperIos::dropMoviePlayer()
{
    if (_moviePlayer == nullptr) {
        return;
    }
    MPMoviePlayerController* player = _moviePlayer;
    _moviePlayer = nullptr;
    LYNotificationCenter* center = LYNotificationCenter::defaultCenter();
    center->removeObserver(this, MPMoviePlayerPlaybackDidFinishNotification, player);
    center->removeObserver(this, MPMoviePlayerPlaybackStateDidChangeNotification, player);
    player->stop();
    player->getView()->removeFromSuperview();
    player->release();
}

// Source 1 equals VideoPlayer::Source::URL and is streamed; any other value is loaded as a file.
// The new player gets no frame here: that comes with the next setFrame() or play().
void UIVideoViewWrapperIos::setURL(int videoSource, const std::string& videoUrl)
{
    dropMoviePlayer();

    MPMoviePlayerController* player = nullptr;
    if (videoSource == 1) {
        player = MPMoviePlayerController::initWithContentURL(videoUrl);
        player->setMovieSourceType(MPMovieSourceType::Streaming);
    } else {
        player = MPMoviePlayerController::initWithContentURL("file://" + fullPathFromRelativePath(videoUrl));
        player->setMovieSourceType(MPMovieSourceType::File);
    }
    // This reference is held until dropMoviePlayer() gives it up.
    player->retain();
    _moviePlayer = player;

    player->setAllowsAirPlay(false);
    player->setControlStyle(MPMovieControlStyle::Embedded);
    player->getView()->setUserInteractionEnabled(true);
    player->getBackgroundView()->setBackgroundColor(kClearColor);
    player->getView()->setBackgroundColor(kClearColor);
    for (LYView* subview : player->getView()->getSubviews()) {
        subview->setBackgroundColor(kClearColor);
    }
    // Applies a choice that may have been made before any movie was loaded.
    player->setScalingMode(_keepRatioEnabled ? MPMovieScalingMode::AspectFit : MPMovieScalingMode::Fill);

    // Without a GL view the player is still kept and observed, but its view is attached to
    // nothing.
    GLView* glview = Director::getInstance()->getOpenGLView();
    if (auto* device = glview ? static_cast<LYEAGLView*>(glview->getEAGLView()) : nullptr) {
        device->addSubview(player->getView());
    }

    // The handlers capture this object, so they must be gone before it is; the destructor sees to
    // that through dropMoviePlayer().
    LYNotificationCenter* center = LYNotificationCenter::defaultCenter();
    center->addObserver(this, MPMoviePlayerPlaybackDidFinishNotification, player,
                        [this](const LYNotification& notification) { videoFinished(notification); });
    center->addObserver(this, MPMoviePlayerPlaybackStateDidChangeNotification, player,
                        [this](const LYNotification&) { playStateChange(); });
}

void UIVideoViewWrapperIos::setFrame(int left, int top, int width, int height)
{
    // Stored even with no movie loaded, because the widget sends its rectangle only when it moves
    // or resizes.
    _left = left;
    _top = top;
    _width = width;
    _height = height;
    if (_moviePlayer) {
        _moviePlayer->getView()->setFrame(Rect(static_cast<float>(_left), static_cast<float>(_top),
                                               static_cast<float>(_width), static_cast<float>(_height)));
    }
}

void UIVideoViewWrapperIos::play()
{
    if (_moviePlayer) {
        // A movie loaded into a widget that has not moved since gets its rectangle here.
        _moviePlayer->getView()->setFrame(Rect(static_cast<float>(_left), static_cast<float>(_top),
                                               static_cast<float>(_width), static_cast<float>(_height)));
        _moviePlayer->play();
    }
}

void UIVideoViewWrapperIos::pause()
{
    if (_moviePlayer) {
        _moviePlayer->pause();
    }
}

void UIVideoViewWrapperIos::resume()
{
    // A stopped movie is left alone; restarting it takes play().
    if (_moviePlayer && _moviePlayer->getPlaybackState() == MPMoviePlaybackState::Paused) {
        _moviePlayer->play();
    }
}

void UIVideoViewWrapperIos::stop()
{
    if (_moviePlayer) {
        _moviePlayer->stop();
    }
}

void UIVideoViewWrapperIos::seekTo(float sec)
{
    if (_moviePlayer) {
        _moviePlayer->setCurrentPlaybackTime(sec);
    }
}

void UIVideoViewWrapperIos::setFullScreenEnabled(bool enabled)
{
    if (_moviePlayer) {
        _moviePlayer->setFullscreen(enabled, true);
    }
}

bool UIVideoViewWrapperIos::isFullScreenEnabled() const
{
    return _moviePlayer ? _moviePlayer->isFullscreen() : false;
}

void UIVideoViewWrapperIos::setKeepRatioEnabled(bool enabled)
{
    _keepRatioEnabled = enabled;
    if (_moviePlayer) {
        _moviePlayer->setScalingMode(enabled ? MPMovieScalingMode::AspectFit : MPMovieScalingMode::Fill);
    }
}

void UIVideoViewWrapperIos::setVisible(bool visible)
{
    if (_moviePlayer) {
        _moviePlayer->getView()->setHidden(!visible);
    }
}

// An absolute path is returned as it is. Otherwise "video/intro.mp4" is split after the slash at
// index 5 into "video/" and "intro.mp4", then looked up under the bundle directory. If no regular
// file is there, or the path is empty or ends in a slash, the input comes back unchanged.
std::string UIVideoViewWrapperIos::fullPathFromRelativePath(const std::string& relPath)
{
    if (!relPath.empty() && relPath[0] == '/') {
        return relPath;
    }
    const size_t slash = relPath.rfind('/');
    const std::string file = slash == std::string::npos ? relPath : relPath.substr(slash + 1);
    const std::string directory = slash == std::string::npos ? std::string() : relPath.substr(0, slash + 1);
    if (file.empty()) {
        return relPath;
    }
    const std::string inBundle = FileUtilsLinux::getBundleDirectory() + directory + file;
    return isFile(inBundle) ? inBundle : relPath;
}

// A finish notification that arrives with the player already in the stopped state is not reported
// as a completion.
void UIVideoViewWrapperIos::videoFinished(const LYNotification&)
{
    if (_videoPlayer != nullptr && _moviePlayer != nullptr &&
        _moviePlayer->getPlaybackState() != MPMoviePlaybackState::Stopped) {
        // Last thing we do: the event may destroy our widget and us with it.
        _videoPlayer->onPlayEvent(static_cast<int>(VideoPlayer::EventType::COMPLETED));
    }
}

void UIVideoViewWrapperIos::playStateChange()
{
    if (_videoPlayer == nullptr || _moviePlayer == nullptr) {
        return;
    }
    VideoPlayer::EventType event;
    switch (_moviePlayer->getPlaybackState()) {
    case MPMoviePlaybackState::Playing:
        event = VideoPlayer::EventType::PLAYING;
        break;
    case MPMoviePlaybackState::Paused:
        event = VideoPlayer::EventType::PAUSED;
        break;
    case MPMoviePlaybackState::Stopped:
        event = VideoPlayer::EventType::STOPPED;
        break;
    // Other playback states send no event, so the widget's isPlaying() keeps its last answer.
    default:
        return;
    }
    // Last thing we do: the event may destroy our widget and us with it.
    _videoPlayer->onPlayEvent(static_cast<int>(event));
}

} // namespace lyra::experimental::ui
