// A widget that shows a movie in a native view laid over the engine's GL view. The widget
// keeps the source (a bundle file or a URL) and forwards the playback commands to its native
// view (UIVideoViewWrapperIos), keeps that view's frame on the widget's rectangle as far as
// the widget is drawn, and reports what the movie does (playing, paused, stopped, completed)
// through one event callback.
//
// The native view is the widget's own, made with it and destroyed with it; a clone gets one
// of its own. The native view stays on top of all GL drawing. Main thread only.
#pragma once

#include "ui/UIWidget.h"

#include <functional>
#include <string>

namespace lyra::experimental::ui {

class UIVideoViewWrapperIos;

class VideoPlayer : public lyra::ui::Widget
{
public:
    enum class EventType
    {
        PLAYING = 0,
        PAUSED,
        STOPPED,
        COMPLETED
    };

    // The kinds of source the native view loads.
    enum class Source
    {
        FILENAME = 0,
        URL
    };

    using ccVideoPlayerCallback = std::function<void(Ref*, EventType)>;

    // Autoreleased; null on failure.
    static VideoPlayer* create();

    VideoPlayer();
    ~VideoPlayer() override;

    // A path in the bundle (or an absolute one); the native view loads it at once.
    virtual void setFileName(const std::string& videoPath);
    // The file name or the URL, whichever was set last.
    virtual const std::string& getFileName() const;
    virtual void setURL(const std::string& videoURL);
    virtual const std::string& getURL() const;

    // Ignored until a source is set.
    virtual void play();
    virtual void pause();
    // Restarts a paused movie only.
    virtual void resume();
    virtual void stop();
    virtual void seekTo(float sec);
    // Whether the movie plays, as its events last said.
    virtual bool isPlaying() const;

    virtual void setKeepAspectRatioEnabled(bool enable);
    virtual bool isKeepAspectRatioEnabled() const;
    // False while no movie is loaded.
    virtual void setFullScreenEnabled(bool enabled);
    virtual bool isFullScreenEnabled() const;

    // Replaces the event callback (an empty one removes it).
    virtual void addEventListener(const ccVideoPlayerCallback& callback);
    // Called by the native view: records whether the movie plays, then tells the callback.
    virtual void onPlayEvent(int event);

    void setVisible(bool visible) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    std::string getDescription() const override;

    // The native view (for the device side and tests).
    UIVideoViewWrapperIos* getVideoView() const { return _videoView; }

protected:
    lyra::ui::Widget* createCloneInstance() override;
    void copySpecialProperties(lyra::ui::Widget* model) override;

    bool _isPlaying;
    bool _keepAspectRatioEnabled;
    std::string _videoURL;
    Source _videoSource;
    ccVideoPlayerCallback _eventCallback;
    UIVideoViewWrapperIos* _videoView;
};

} // namespace lyra::experimental::ui
