// The video widget over the device's stand-in movie player: commands before a source, the
// events its notifications turn into, where the bundle finds a file, a clone with its own
// native view, players dropped with notifications still queued or from their own listener,
// and the movie's rectangle read back from the presented frame where the widget is, gone
// while the widget is hidden.
#include "ui/UITestSupport.h"

#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/LYEAGLView.h"
#include "platform/linux/LYNotificationCenter.h"
#include "platform/linux/MPMoviePlayerController.h"
#include "ui/UIVideoPlayer.h"
#include "ui/UIVideoViewWrapperIos.h"

#include <fstream>

namespace lyra::test {
namespace {

using experimental::ui::UIVideoViewWrapperIos;
using experimental::ui::VideoPlayer;

const Pixel kMovie = {MPMoviePlayerController::kPictureColor.r, MPMoviePlayerController::kPictureColor.g,
                      MPMoviePlayerController::kPictureColor.b, 255};

// Notifications reach the widget only when the director runs a frame, so the tests give a command,
// call frames() or drawFrame(), and then compare what the listener of player() gathered.
class VideoPlayerTest : public UITest
{
protected:
    // The check for live movies comes after the base teardown, because widgets still on the scene
    // hold their movies until then. A test that retains a movie itself must release it before it
    // ends.
    void TearDown() override
    {
        // The bundle directory is static and would otherwise carry over into the next test.
        FileUtilsLinux::setBundleDirectory("");
        UITest::TearDown();
        EXPECT_TRUE(MPMoviePlayerController::livePlayers().empty()) << "every movie dies with its widget";
    }

    // A player on the scene whose events land in `events`.
    VideoPlayer* player()
    {
        VideoPlayer* video = VideoPlayer::create();
        video->addEventListener([this](Ref* sender, VideoPlayer::EventType type) {
            // The two lists grow together here, but tests that clear events leave senders alone,
            // so senders covers the whole test.
            senders.push_back(sender);
            events.push_back(static_cast<int>(type));
        });
        scene->addChild(video);
        return video;
    }
    // Null until the widget has a source, and a different object after each new one, so ask again
    // after setURL or setFileName rather than keep the pointer.
    static MPMoviePlayerController* movie(VideoPlayer* video)
    {
        return video->getVideoView()->moviePlayer();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            director->mainLoop();
        }
    }

    // Event types as numbers: 0 follows play or resume, 1 a pause, 2 a stop and 3 a finish that
    // arrives while the movie is not stopped.
    std::vector<int> events;
    std::vector<Ref*> senders;
};

TEST_F(VideoPlayerTest, CommandsBeforeASourceAreIgnored)
{
    VideoPlayer* video = player();
    video->play();
    video->pause();
    video->resume();
    video->stop();
    video->seekTo(3);
    video->setFullScreenEnabled(true);
    video->setVisible(false);
    video->setVisible(true);
    // Events come on later frames, so an empty list proves something only after a few frames have
    // run.
    frames(3);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(movie(video), nullptr);
    // Full screen asked for without a movie is dropped, unlike the aspect ratio setting, which the
    // widget remembers for its next movie.
    EXPECT_FALSE(video->isFullScreenEnabled());
    EXPECT_FALSE(video->isPlaying());
    EXPECT_TRUE(MPMoviePlayerController::livePlayers().empty());
}

TEST_F(VideoPlayerTest, CommandsBecomeEvents)
{
    // The steps run on one widget, so each starts from the state the one before it left. The
    // second resume, for example, raises nothing because the first already has the movie playing;
    // moving a row changes what its neighbours should expect.
    struct Step
    {
        std::function<void(VideoPlayer*)> command;
        // What the listener hears in the single frame after the command; an empty list means it
        // must hear nothing.
        std::vector<int> events;
        bool playing;
    };
    const Step steps[] = {
        {[](VideoPlayer* v) { v->play(); }, {0}, true},
        {[](VideoPlayer* v) { v->pause(); }, {1}, false},
        {[](VideoPlayer* v) { v->resume(); }, {0}, true},
        {[](VideoPlayer* v) { v->resume(); }, {}, true},
        {[](VideoPlayer* v) { v->stop(); }, {2}, false},
        // resume restarts only a paused movie.
        {[](VideoPlayer* v) { v->resume(); }, {}, false},
        // A finish after stop raises nothing.
        {[](VideoPlayer* v) { movie(v)->postNotification(MPMoviePlayerPlaybackDidFinishNotification); }, {}, false},
        {[](VideoPlayer* v) { v->play(); }, {0}, true},
        // A finish while not stopped completes.
        {[](VideoPlayer* v) { movie(v)->postNotification(MPMoviePlayerPlaybackDidFinishNotification); }, {3}, false},
        // Interrupted and seeking states raise nothing.
        {[](VideoPlayer* v) { movie(v)->setPlaybackState(MPMoviePlaybackState::Interrupted); }, {}, false},
        {[](VideoPlayer* v) { movie(v)->setPlaybackState(MPMoviePlaybackState::SeekingForward); }, {}, false},
        {[](VideoPlayer* v) { movie(v)->setPlaybackState(MPMoviePlaybackState::Paused); }, {1}, false},
    };
    VideoPlayer* video = player();
    video->setURL("http://127.0.0.1/intro.mp4");
    EXPECT_EQ(video->getURL(), "http://127.0.0.1/intro.mp4");
    EXPECT_EQ(video->getFileName(), "http://127.0.0.1/intro.mp4");
    ASSERT_NE(movie(video), nullptr);
    EXPECT_EQ(movie(video)->getMovieSourceType(), MPMovieSourceType::Streaming);
    EXPECT_FALSE(movie(video)->getAllowsAirPlay());
    EXPECT_EQ(movie(video)->getControlStyle(), MPMovieControlStyle::Embedded);
    int index = 0;
    for (const Step& step : steps) {
        // Without this the comparison would also see the events of earlier steps.
        events.clear();
        step.command(video);
        EXPECT_TRUE(events.empty()) << "notifications come on a later frame";
        frames(1);
        EXPECT_EQ(events, step.events) << "step " << index;
        EXPECT_EQ(video->isPlaying(), step.playing) << "step " << index;
        ++index;
    }
    for (Ref* sender : senders) {
        EXPECT_EQ(sender, video);
    }
    // onPlayEvent passes any number on.
    events.clear();
    // Called directly, the event reaches the listener at once, with no frame in between.
    video->onPlayEvent(7);
    EXPECT_EQ(events, std::vector<int>{7});
    // The movie was last left paused and gets no command here: isPlaying follows the events given
    // to the widget, not the state of the movie.
    video->onPlayEvent(0);
    EXPECT_TRUE(video->isPlaying());
}

// Reaching the end raises two events, a pause and then the finish, which is why 1 comes before 3
// in both lists.
TEST_F(VideoPlayerTest, AMovieEndsOnTheFrameClock)
{
    VideoPlayer* video = player();
    video->setURL("rtsp://example/clip");
    movie(video)->setDuration(0.1);
    video->play();
    frames(4);
    EXPECT_EQ(events, std::vector<int>{0});
    frames(6);
    EXPECT_EQ(events, (std::vector<int>{0, 1, 3}));
    // The position stops exactly at the duration instead of running past it with the last frame's
    // step.
    EXPECT_DOUBLE_EQ(movie(video)->getCurrentPlaybackTime(), 0.1);

    // Seeking near the end of a longer movie.
    events.clear();
    movie(video)->setDuration(10);
    video->seekTo(9.95f);
    // The widget takes a float. Near 10 a float can be off by about 4.8e-7, so the position is
    // compared within 1e-6 rather than exactly.
    EXPECT_NEAR(movie(video)->getCurrentPlaybackTime(), 9.95, 1e-6);
    // The movie that ended was left paused, so resume is enough to start it again, with 0.05
    // seconds left to play.
    video->resume();
    frames(8);
    EXPECT_EQ(events, (std::vector<int>{0, 1, 3}));
}

// A movie kept past its director (the game restarts one) plays on the next director's frames
// and ends there.
TEST_F(VideoPlayerTest, AMovieKeptPastItsDirectorPlaysOnTheNextOne)
{
    MPMoviePlayerController* kept = MPMoviePlayerController::initWithContentURL("rtsp://example/clip");
    // No widget owns this movie, so the test holds its own reference while the director goes away;
    // the release at the end balances it.
    kept->retain();
    kept->setDuration(0.1);
    kept->play();
    director->end();
    // end() only asks for the shutdown; this pass of the loop carries it out, and peekInstance
    // then finds no director.
    director->mainLoop();
    ASSERT_EQ(Director::peekInstance(), nullptr);
    // The fixture's pointer must move to the new director, since the old one is gone.
    director = Director::getInstance();
    // Four updates of 0.05 seconds make 0.2, twice the movie's length, so it has to end within
    // them.
    for (int i = 0; i < 4; ++i) {
        director->getScheduler()->update(0.05f);
    }
    EXPECT_DOUBLE_EQ(kept->getCurrentPlaybackTime(), 0.1);
    EXPECT_EQ(kept->getPlaybackState(), MPMoviePlaybackState::Paused);
    kept->release();
}

TEST_F(VideoPlayerTest, FilesComeFromTheBundle)
{
    const std::string bundle = dir + "/bundle";
    mkdir(bundle.c_str(), 0755);
    mkdir((bundle + "/movies").c_str(), 0755);
    std::ofstream(bundle + "/movies/intro.mp4") << "not decoded";
    std::ofstream(bundle + "/top.mp4") << "not decoded";
    FileUtilsLinux::setBundleDirectory(bundle);
    // Read back rather than reusing the path given, because the cases append names straight to it
    // and need its closing slash.
    const std::string root = FileUtilsLinux::getBundleDirectory();

    struct Case
    {
        std::string name;
        std::string path;
    };
    // A name is joined to the bundle only when a file is found there. A bare intro.mp4 is not
    // looked for in subdirectories, a directory does not count as a file, and whatever is not
    // found comes back unchanged.
    const Case cases[] = {
        {"movies/intro.mp4", root + "movies/intro.mp4"},
        {"top.mp4", root + "top.mp4"},
        {"movies/missing.mp4", "movies/missing.mp4"},
        {"intro.mp4", "intro.mp4"},
        {"/abs/movies/intro.mp4", "/abs/movies/intro.mp4"},
        {"movies/", "movies/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UIVideoViewWrapperIos::fullPathFromRelativePath(c.name), c.path) << c.name;
    }

    VideoPlayer* video = player();
    video->setFileName("movies/intro.mp4");
    EXPECT_EQ(movie(video)->getContentURL(), "file://" + root + "movies/intro.mp4");
    EXPECT_EQ(movie(video)->getMovieSourceType(), MPMovieSourceType::File);
    video->play();
    frames(1);
    EXPECT_EQ(events, std::vector<int>{0});

    // A missing file is used as it is and reports a finish while not stopped.
    events.clear();
    video->setFileName("movies/missing.mp4");
    EXPECT_EQ(movie(video)->getContentURL(), "file://movies/missing.mp4");
    video->play();
    frames(2);
    // No play event comes first: the missing file goes straight to its finish.
    EXPECT_EQ(events, std::vector<int>{3});
    EXPECT_EQ(MPMoviePlayerController::livePlayers().size(), 1u) << "the first movie went with its replacement";
}

TEST_F(VideoPlayerTest, SettingsReachTheMovie)
{
    VideoPlayer* video = player();
    // Set while there is no movie, so the widget itself has to keep the value and hand it to the
    // movie made by setURL.
    video->setKeepAspectRatioEnabled(true);
    EXPECT_TRUE(video->isKeepAspectRatioEnabled());
    video->setURL("http://127.0.0.1/a.mp4");
    EXPECT_EQ(movie(video)->getScalingMode(), MPMovieScalingMode::AspectFit) << "remembered before the source";
    video->setKeepAspectRatioEnabled(false);
    EXPECT_EQ(movie(video)->getScalingMode(), MPMovieScalingMode::Fill);
    video->setFullScreenEnabled(true);
    EXPECT_TRUE(video->isFullScreenEnabled());
    video->setFullScreenEnabled(false);
    EXPECT_FALSE(video->isFullScreenEnabled());

    LYView* view = movie(video)->getView();
    // Both backgrounds are fully transparent, so neither paints over the scene around the picture.
    EXPECT_EQ(view->getBackgroundColor().a, 0);
    EXPECT_EQ(movie(video)->getBackgroundView()->getBackgroundColor().a, 0);
    EXPECT_NE(view->getDeviceView(), nullptr) << "laid over the device view";
    video->setVisible(false);
    EXPECT_TRUE(view->isHidden());
    video->setVisible(true);
    EXPECT_FALSE(view->isHidden());

    // A movie loaded into a hidden widget stays hidden.
    video->setVisible(false);
    video->setURL("http://127.0.0.1/b.mp4");
    EXPECT_TRUE(movie(video)->getView()->isHidden());
    EXPECT_EQ(view->getDeviceView(), nullptr) << "the old movie left the device view";
}

TEST_F(VideoPlayerTest, TheFrameFollowsTheWidgetOnDrawnFramesOnly)
{
    // Hides the fixture's member of the same name: this is the native view, needed below for its
    // subviews.
    auto* glview = static_cast<LYEAGLView*>(this->glview->getEAGLView());
    VideoPlayer* video = player();
    // With the anchor at zero the position is the widget's bottom left corner, which keeps the
    // rectangles below simple.
    video->setAnchorPoint(Vec2::ZERO);
    video->setContentSize(Size(60, 40));
    video->setPosition(Vec2(40, 30));
    video->setURL("http://127.0.0.1/a.mp4");
    video->play();
    std::vector<uint8_t> pixels = drawFrame();
    UIVideoViewWrapperIos* view = video->getVideoView();
    // Native views count from the top left. The widget's top edge is at 30 + 40 = 70 from the
    // bottom, so the view's top is 160 - 70 = 90.
    EXPECT_EQ((std::vector<int>{view->left(), view->top(), view->width(), view->height()}),
              (std::vector<int>{40, kViewH - 70, 60, 40}));
    EXPECT_EQ(movie(video)->getView()->getFrame(), Rect(40, kViewH - 70, 60, 40));
    // The widget covers x 40 to 99 and y 30 to 69. Two pixels are taken just inside opposite
    // corners, then one just outside each side.
    EXPECT_EQ(at(pixels, 41, 31), kMovie);
    EXPECT_EQ(at(pixels, 99, 69), kMovie);
    EXPECT_NE(at(pixels, 39, 50), kMovie);
    EXPECT_NE(at(pixels, 100, 50), kMovie);
    EXPECT_NE(at(pixels, 70, 70), kMovie);
    EXPECT_NE(at(pixels, 70, 29), kMovie);

    // Moved: the next drawn frame moves the movie.
    video->setPosition(Vec2(100, 80));
    pixels = drawFrame();
    EXPECT_EQ(movie(video)->getView()->getFrame(), Rect(100, kViewH - 120, 60, 40));
    EXPECT_EQ(at(pixels, 130, 100), kMovie);
    EXPECT_NE(at(pixels, 50, 50), kMovie);

    // Hidden: the rectangle vanishes and the widget, not drawn, keeps its last frame.
    video->setVisible(false);
    // Moved while hidden, so that a frame that still followed the widget would show up in the
    // check below.
    video->setPosition(Vec2(0, 0));
    pixels = drawFrame();
    EXPECT_NE(at(pixels, 130, 100), kMovie);
    EXPECT_NE(at(pixels, 10, 10), kMovie);
    EXPECT_EQ(movie(video)->getView()->getFrame(), Rect(100, kViewH - 120, 60, 40));
    video->setVisible(true);
    pixels = drawFrame();
    // Drawn again, the movie catches up with the move made while hidden: at the origin its 60 by
    // 40 rectangle covers this pixel.
    EXPECT_EQ(at(pixels, 10, 10), kMovie);

    // Full screen covers the view.
    video->setFullScreenEnabled(true);
    pixels = drawFrame();
    // Far outside the 60 by 40 widget at the origin, so only full screen can put the picture here.
    EXPECT_EQ(at(pixels, 190, 150), kMovie);
    // Full screen enlarges the same movie view and adds no second one.
    EXPECT_EQ(glview->getSubviews().size(), 1u);
}

TEST_F(VideoPlayerTest, ACloneOwnsItsView)
{
    VideoPlayer* video = player();
    video->setKeepAspectRatioEnabled(true);
    video->setURL("http://127.0.0.1/a.mp4");
    auto* copy = dynamic_cast<VideoPlayer*>(video->clone());
    ASSERT_NE(copy, nullptr);
    scene->addChild(copy);
    EXPECT_NE(copy->getVideoView(), video->getVideoView());
    ASSERT_NE(movie(copy), nullptr);
    EXPECT_NE(movie(copy), movie(video));
    EXPECT_EQ(copy->getURL(), "http://127.0.0.1/a.mp4");
    EXPECT_TRUE(copy->isKeepAspectRatioEnabled());
    EXPECT_EQ(movie(copy)->getScalingMode(), MPMovieScalingMode::AspectFit);
    EXPECT_EQ(MPMoviePlayerController::livePlayers().size(), 2u);

    copy->play();
    frames(1);
    EXPECT_EQ(events, std::vector<int>{0});
    EXPECT_EQ(senders, std::vector<Ref*>{copy}) << "the copied listener hears the clone";
    EXPECT_FALSE(video->isPlaying());
    // The clone must go on working once its model has left the scene, so the pause below is heard
    // from the clone alone.
    video->removeFromParent();
    copy->pause();
    frames(1);
    EXPECT_EQ(events, (std::vector<int>{0, 1}));
}

TEST_F(VideoPlayerTest, APlayerDroppedWithNotificationsQueuedHearsNothing)
{
    // Destroyed before the frame that would deliver its notifications.
    {
        // Made with new instead of create, so the test holds the only reference and the release
        // below destroys the widget at once, before any frame runs.
        auto* video = new VideoPlayer();
        ASSERT_TRUE(video->init());
        bool heard = false;
        video->addEventListener([&heard](Ref*, VideoPlayer::EventType) { heard = true; });
        video->setURL("http://127.0.0.1/a.mp4");
        video->play();
        movie(video)->postNotification(MPMoviePlayerPlaybackDidFinishNotification);
        // One is the state change from play, the other the finish posted by hand.
        EXPECT_EQ(movie(video)->pendingNotificationCount(), 2u);
        video->release();
        frames(2);
        EXPECT_FALSE(heard);
    }
    // A source replaced with the old movie's notifications queued.
    VideoPlayer* video = player();
    video->setURL("http://127.0.0.1/a.mp4");
    video->play();
    video->setURL("http://127.0.0.1/b.mp4");
    frames(2);
    EXPECT_TRUE(events.empty());
    // One observer is left, that of the second movie: the replaced movie and the widget destroyed
    // above have both taken theirs away.
    EXPECT_EQ(LYNotificationCenter::defaultCenter()->observerCount(MPMoviePlayerPlaybackStateDidChangeNotification,
                                                                    nullptr),
              1u);
}

TEST_F(VideoPlayerTest, AListenerMayDropItsPlayerOrReplaceItsMovie)
{
    // The listener takes the player off the scene: its last reference goes inside the event.
    auto* video = new VideoPlayer();
    ASSERT_TRUE(video->init());
    scene->addChild(video);
    // From here the scene holds the only reference, so removeFromParent in the listener destroys
    // the player while its event is still being delivered.
    video->release();
    int calls = 0;
    video->setURL("http://127.0.0.1/a.mp4");
    video->addEventListener([&calls](Ref* sender, VideoPlayer::EventType) {
        // Counted before the removal, which may destroy the player and this listener with it.
        ++calls;
        static_cast<Node*>(sender)->removeFromParent();
    });
    video->play();
    // Two notifications queued: the second must find nobody once the first dropped the player.
    movie(video)->postNotification(MPMoviePlayerPlaybackDidFinishNotification);
    frames(3);
    EXPECT_EQ(calls, 1);

    // The listener loads another movie (dropping the one whose notification it is hearing)
    // and replaces itself.
    VideoPlayer* other = player();
    other->setURL("http://127.0.0.1/c.mp4");
    int replaced = 0;
    other->addEventListener([other, &replaced](Ref*, VideoPlayer::EventType) {
        ++replaced;
        other->setURL("http://127.0.0.1/d.mp4");
        // Replaces the listener that is running, so it stays the last statement and nothing
        // captured is used after it. The new one adds 100, which tells its calls from those of the
        // first.
        other->addEventListener([&replaced](Ref*, VideoPlayer::EventType) { replaced += 100; });
    });
    other->play();
    // This finish belongs to the movie the listener replaces on the play event. It must be lost
    // with that movie, so the count stays at 1 instead of reaching 101 already.
    movie(other)->postNotification(MPMoviePlayerPlaybackDidFinishNotification);
    frames(2);
    EXPECT_EQ(replaced, 1);
    other->play();
    frames(1);
    // Playing the new movie calls only the new listener, once: 1 + 100 = 101.
    EXPECT_EQ(replaced, 101);
}

} // namespace
} // namespace lyra::test
