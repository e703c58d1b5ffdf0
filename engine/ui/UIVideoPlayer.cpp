#include "ui/UIVideoPlayer.h"

#include "base/Director.h"
#include "base/RefGuard.h"
#include "platform/GLView.h"
#include "ui/UIVideoViewWrapperIos.h"

#include <climits>
#include <cmath>

namespace lyra::experimental::ui {

namespace {

// Truncation toward zero; what no int can hold (a zero scale, a degenerate transform)
// becomes the nearest int, or 0 for NaN, instead of undefined behaviour.
int truncateToInt(float value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<float>(INT_MAX)) {
        return INT_MAX;
    }
    if (value <= static_cast<float>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

} // namespace

VideoPlayer* VideoPlayer::create()
{
    auto* widget = new VideoPlayer();
    if (!widget->init()) {
        delete widget;
        return nullptr;
    }
    widget->autorelease();
    return widget;
}

VideoPlayer::VideoPlayer()
    : _isPlaying(false), _keepAspectRatioEnabled(false), _videoSource(Source::FILENAME),
      _videoView(new UIVideoViewWrapperIos(this))
{
}

VideoPlayer::~VideoPlayer()
{
    // The native view goes first: it stops observing the movie, so nothing queued for it
    // reaches this widget any more.
    UIVideoViewWrapperIos* view = _videoView;
    _videoView = nullptr;
    delete view;
    _eventCallback = nullptr;
}

std::string VideoPlayer::getDescription() const
{
    return "VideoPlayer";
}

void VideoPlayer::setFileName(const std::string& videoPath)
{
    _videoURL = videoPath;
    _videoSource = Source::FILENAME;
    _videoView->setURL(static_cast<int>(Source::FILENAME), _videoURL);
    // A movie loaded into a hidden widget stays hidden with it.
    if (!isVisible()) {
        _videoView->setVisible(false);
    }
}

const std::string& VideoPlayer::getFileName() const
{
    return _videoURL;
}

void VideoPlayer::setURL(const std::string& videoURL)
{
    _videoURL = videoURL;
    _videoSource = Source::URL;
    _videoView->setURL(static_cast<int>(Source::URL), _videoURL);
    if (!isVisible()) {
        _videoView->setVisible(false);
    }
}

const std::string& VideoPlayer::getURL() const
{
    return _videoURL;
}

void VideoPlayer::play()
{
    if (!_videoURL.empty()) {
        _videoView->play();
    }
}

void VideoPlayer::pause()
{
    if (!_videoURL.empty()) {
        _videoView->pause();
    }
}

void VideoPlayer::resume()
{
    if (!_videoURL.empty()) {
        _videoView->resume();
    }
}

void VideoPlayer::stop()
{
    if (!_videoURL.empty()) {
        _videoView->stop();
    }
}

void VideoPlayer::seekTo(float sec)
{
    if (!_videoURL.empty()) {
        _videoView->seekTo(sec);
    }
}

bool VideoPlayer::isPlaying() const
{
    return _isPlaying;
}

void VideoPlayer::setKeepAspectRatioEnabled(bool enable)
{
    if (_keepAspectRatioEnabled != enable) {
        _keepAspectRatioEnabled = enable;
        _videoView->setKeepRatioEnabled(enable);
    }
}

bool VideoPlayer::isKeepAspectRatioEnabled() const
{
    return _keepAspectRatioEnabled;
}

void VideoPlayer::setFullScreenEnabled(bool enabled)
{
    _videoView->setFullScreenEnabled(enabled);
}

bool VideoPlayer::isFullScreenEnabled() const
{
    return _videoView->isFullScreenEnabled();
}

void VideoPlayer::addEventListener(const ccVideoPlayerCallback& callback)
{
    _eventCallback = callback;
}

void VideoPlayer::onPlayEvent(int event)
{
    _isPlaying = event == static_cast<int>(EventType::PLAYING);
    if (!_eventCallback) {
        return;
    }
    // The listener may drop the last reference to us or replace itself: both we and the
    // function we call stay alive until it returns.
    RefGuard keep(this);
    const ccVideoPlayerCallback callback = _eventCallback;
    callback(this, static_cast<EventType>(event));
}

void VideoPlayer::setVisible(bool visible)
{
    Widget::setVisible(visible);
    if (!_videoURL.empty()) {
        _videoView->setVisible(visible);
    }
}

void VideoPlayer::draw(Renderer*, const Mat4&, uint32_t flags)
{
    // A resize moves the corners as a move does.
    if (!(flags & (VISIT_TRANSFORM_CHANGED | VISIT_CONTENT_SIZE_CHANGED))) {
        return;
    }
    Director* director = Director::getInstance();
    GLView* glview = director->getOpenGLView();
    if (glview == nullptr) {
        return;
    }
    const Size frameSize = glview->getFrameSize();
    const Size winSize = director->getWinSize();
    const float scaleX = glview->getScaleX();
    const float scaleY = glview->getScaleY();
    const float factor = director->getContentScaleFactor();
    const Vec2 leftBottom = convertToWorldSpace(Vec2::ZERO);
    const Vec2 rightTop = convertToWorldSpace(Vec2(_contentSize.width, _contentSize.height));

    const float left = (frameSize.width / 2 + (leftBottom.x - winSize.width / 2) * scaleX) / factor;
    const float top = (frameSize.height / 2 - (rightTop.y - winSize.height / 2) * scaleY) / factor;
    const float width = (rightTop.x - leftBottom.x) * scaleX / factor;
    const float height = (rightTop.y - leftBottom.y) * scaleY / factor;
    _videoView->setFrame(truncateToInt(left), truncateToInt(top), truncateToInt(width), truncateToInt(height));
}

lyra::ui::Widget* VideoPlayer::createCloneInstance()
{
    return VideoPlayer::create();
}

void VideoPlayer::copySpecialProperties(lyra::ui::Widget* widget)
{
    // The clone takes the model's settings and listener and loads the same source into its
    // own native view (a view shared with the model would be destroyed twice); its movie has
    // not started, so it is not playing.
    auto* model = dynamic_cast<VideoPlayer*>(widget);
    if (model == nullptr) {
        return;
    }
    setKeepAspectRatioEnabled(model->_keepAspectRatioEnabled);
    _eventCallback = model->_eventCallback;
    if (!model->_videoURL.empty()) {
        if (model->_videoSource == Source::URL) {
            setURL(model->_videoURL);
        } else {
            setFileName(model->_videoURL);
        }
    }
}

} // namespace lyra::experimental::ui
