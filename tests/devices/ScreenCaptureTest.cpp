// Screen capture at the end of the frame, and the search for named children.
#include <gtest/gtest.h>

#include "2d/LayerColor.h"
#include "2d/drawing/RenderTexture.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/AssertRecorder.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/LyraUtils.h"
#include "platform/FileFixtures.h"
#include "platform/GLTestSupport.h"
#include "platform/GLView.h"
#include "platform/Image.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

// One call of the writer that SetUp installs. The frame is copied out of the callback's reference,
// so a test can still read the pixels after frame() has returned.
struct Saved
{
    utils::CapturedFrame frame;
    std::string path;
};

struct Called
{
    std::string name;
    bool success;
    std::string path;
    // Needed because the tests compare whole vectors of answers with EXPECT_EQ, which checks
    // count, order and content in one go.
    bool operator==(const Called& o) const { return name == o.name && success == o.success && path == o.path; }
};

// Lets gtest print an answer readably when a comparison fails. It stands in the same namespace as
// Called so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Called& c)
{
    return os << c.name << ":" << c.success << ":" << c.path;
}

class ScreenCapture : public AssertRecorder
{
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override
    {
        AssertRecorder::SetUp();
        // Made before the view and the scene and deleted after the director's last frame, so a
        // pool is there for whatever the test creates in between.
        _pool = new AutoreleasePool("capture");
        // Each reading moves the clock on by 16667 µs, about a sixtieth of a second, so time
        // depends on how often it is read and not on the machine. The first reading gives 1016667
        // µs, that is 1 s and 16667 µs.
        Director::setTimeSource([this](struct timeval* tv) {
            _clockMicros += 16667;
            tv->tv_sec = static_cast<time_t>(_clockMicros / 1000000);
            tv->tv_usec = static_cast<suseconds_t>(_clockMicros % 1000000);
            return 0;
        });
        director = Director::getInstance();
        native = makeHeadlessView(kWidth, kHeight, LYEAGLView::kEAGLColorFormatRGBA8, 0);
        ASSERT_NE(native, nullptr);
        GLView* glview = GLView::createWithEAGLView(native);
        ASSERT_NE(glview, nullptr);
        director->setOpenGLView(glview);
        // The design size equals the view's size, so one point is one pixel and the tests can use
        // kWidth and kHeight as pixel coordinates.
        glview->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::EXACT_FIT);

        // Blue below, red above: the top row of the picture must be red.
        Scene* scene = Scene::create();
        scene->addChild(LayerColor::create(Color4B(0, 0, 255, 255)));
        // Half the height is 24 and y grows upwards, so this layer covers y 24 to 48. It is added
        // after the blue one and therefore drawn over it.
        LayerColor* top = LayerColor::create(Color4B(255, 0, 0, 255), kWidth, kHeight / 2);
        top->setPosition(0, kHeight / 2);
        scene->addChild(top);
        director->runWithScene(scene);
        // One pass runs before the writer is installed, so a test begins with the scene running
        // and with nothing in saved.
        frame();

        utils::setCaptureImageWriter([this](const utils::CapturedFrame& f, const std::string& path) {
            saved.push_back({f, path});
            return writerAnswer;
        });
    }

    void TearDown() override
    {
        // The writer holds a pointer to this fixture, so it must be gone before the fixture is.
        // Null brings the default writer back.
        utils::setCaptureImageWriter(nullptr);
        // end() is only a request; the following pass of the main loop carries it out. The native
        // view and the pool must stay until that pass is over.
        director->end();
        frame();
        native->release();
        delete _pool;
        Director::setTimeSource(nullptr);
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
        AssertRecorder::TearDown();
    }

    // Goes through the member, not through getInstance(). A test that ends the director must store
    // the new one in director before the next call, and TearDown relies on this too.
    void frame() { director->mainLoop(); }

    // The name is captured by value, since the callback runs in a later frame than the call that
    // made it.
    std::function<void(bool, const std::string&)> record(const std::string& name)
    {
        return [this, name](bool ok, const std::string& path) { called.push_back({name, ok, path}); };
    }

    DeviceDirs dirs;
    Director* director = nullptr;
    LYEAGLView* native = nullptr;
    std::vector<Saved> saved;
    std::vector<Called> called;
    // What the writer returns. It reaches the capture's callback as the success flag.
    bool writerAnswer = true;

private:
    AutoreleasePool* _pool = nullptr;
    long long _clockMicros = 1000000;
};

TEST_F(ScreenCapture, TheFinishedFrameIsSavedTopRowFirst)
{
    utils::captureScreen(record("shot"), "shot.png");
    EXPECT_TRUE(called.empty()) << "the capture waits for the end of the frame";
    frame();
    const std::string path = FileUtils::getInstance()->getWritablePath() + "shot.png";
    EXPECT_EQ(called, (std::vector<Called>{{"shot", true, path}}));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].path, path);
    const utils::CapturedFrame& f = saved[0].frame;
    ASSERT_EQ(f.width, kWidth);
    ASSERT_EQ(f.height, kHeight);
    // Row 0 is the top. With a height of 48, row 23 is the last red one and row 24 the first blue
    // one, so rows stored bottom first would fail at the first check.
    EXPECT_EQ(pixelAt(f.rgba, kWidth, 0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(f.rgba, kWidth, kWidth - 1, kHeight / 2 - 1), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(f.rgba, kWidth, 0, kHeight / 2), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(f.rgba, kWidth, kWidth - 1, kHeight - 1), (Pixel{0, 0, 255, 255}));
    // Exactly the frame that was presented.
    EXPECT_EQ(f.rgba, native->readPixels());

    // Nothing more happens in later frames.
    frame();
    EXPECT_EQ(called.size(), 1u);
    EXPECT_TRUE(asserts().empty());
}

TEST_F(ScreenCapture, EveryCallGetsItsOwnCallbackOnceInCallOrder)
{
    utils::captureScreen(record("first"), "one.png");
    utils::captureScreen(record("second"), "two.png");
    // Without a callback the picture is still written, which is why saved grows to three while
    // called has two entries.
    utils::captureScreen(nullptr, "three.png");
    frame();
    const std::string dir = FileUtils::getInstance()->getWritablePath();
    EXPECT_EQ(called, (std::vector<Called>{{"first", true, dir + "one.png"}, {"second", true, dir + "two.png"}}));
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[2].path, dir + "three.png");
    // Requests made before the same frame see the same pixels.
    EXPECT_EQ(saved[0].frame.rgba, saved[1].frame.rgba);

    // A callback that asks for another capture gets it in the next frame.
    called.clear();
    utils::captureScreen(
        [this](bool ok, const std::string& path) {
            // This runs while the requests are being answered. The inner request must wait for the
            // next frame, so called holds one entry after the first pass; the third pass checks
            // that it is not answered twice.
            called.push_back({"outer", ok, path});
            utils::captureScreen(record("inner"), "inner.png");
        },
        "outer.png");
    frame();
    EXPECT_EQ(called.size(), 1u);
    frame();
    frame();
    ASSERT_EQ(called.size(), 2u);
    EXPECT_EQ(called[1], (Called{"inner", true, dir + "inner.png"}));
}

// A capture asked for from inside a capture's callback in a director's last frame is still
// answered: the next director takes it up (here one without a view, so it fails).
TEST_F(ScreenCapture, ACaptureAskedInTheLastFrameIsAnsweredByTheNextDirector)
{
    const std::string dir = FileUtils::getInstance()->getWritablePath();
    utils::captureScreen(
        [this](bool ok, const std::string& path) {
            called.push_back({"outer", ok, path});
            utils::captureScreen(record("inner"), "inner.png");
            // Called from inside the frame, so that frame still finishes. The next one takes the
            // director away, with the inner request still open.
            director->end();
        },
        "outer.png");
    frame();
    ASSERT_EQ(called.size(), 1u);
    frame();
    ASSERT_EQ(Director::peekInstance(), nullptr);
    director = Director::getInstance();
    // Stops at the second answer and after three frames at the latest, so a lost request fails the
    // comparison below and does not loop for ever.
    for (int i = 0; i < 3 && called.size() < 2; ++i) {
        frame();
    }
    EXPECT_EQ(called, (std::vector<Called>{{"outer", true, dir + "outer.png"}, {"inner", false, ""}}));
}

TEST_F(ScreenCapture, PathsAndFailuresReachTheCallback)
{
    const std::string dir = FileUtils::getInstance()->getWritablePath();
    // An absolute path is used as it stands, while a relative one is put behind the writable path.
    // A relative path with a folder in it is captured too, but raises the assertion checked below.
    utils::captureScreen(record("absolute"), dirs.scratch().path() + "/abs.png");
    utils::captureScreen(record("nested"), "sub/dir.png");
    frame();
    EXPECT_EQ(called, (std::vector<Called>{{"absolute", true, dirs.scratch().path() + "/abs.png"},
                                          {"nested", true, dir + "sub/dir.png"}}));
    EXPECT_EQ(asserts(), std::vector<std::string>{"The existence of a relative path is not guaranteed!"});

    called.clear();
    writerAnswer = false;
    utils::captureScreen(record("refused"), "x.png");
    frame();
    // When the writer fails, the callback still gets the full path. An empty path means that there
    // was no frame to write.
    EXPECT_EQ(called, (std::vector<Called>{{"refused", false, dir + "x.png"}}));

    // The default writer reports a file it cannot write.
    called.clear();
    utils::setCaptureImageWriter(nullptr);
    const std::string unwritable = dirs.scratch().path() + "/no-such-dir/y.png";
    utils::captureScreen(record("unwritable"), unwritable);
    frame();
    EXPECT_EQ(called, (std::vector<Called>{{"unwritable", false, unwritable}}));

    // A frame without a size cannot be read: (false, "").
    called.clear();
    GLView* glview = director->getOpenGLView();
    // Remembered so that the size can be put back, as TearDown runs one more frame with this view.
    const Size size = glview->getFrameSize();
    glview->setFrameSize(0, 0);
    utils::captureScreen(record("empty"), "z.png");
    frame();
    glview->setFrameSize(size.width, size.height);
    EXPECT_EQ(called, (std::vector<Called>{{"empty", false, ""}}));
}

// A render texture whose saves can be counted: each one the renderer will never run must be
// let go, not kept for the life of the node.
class CountedSaves : public RenderTexture
{
public:
    static CountedSaves* create(int w, int h)
    {
        auto* texture = new CountedSaves();
        if (!texture->initWithWidthAndHeight(w, h, Texture2D::PixelFormat::RGBA8888)) {
            delete texture;
            return nullptr;
        }
        texture->autorelease();
        return texture;
    }
    // Counts the saves the texture still holds on to.
    size_t heldSaves() const { return _saveToFileCommands.size(); }
};

// A request ends one way or the other: run by a renderer, or answered as failed when no
// renderer will run it (no GL view, the director ended); the next one still runs.
TEST_F(ScreenCapture, RequestsNoRendererWillRunAreAnsweredAndLetGo)
{
    for (int i = 0; i < 5; ++i) {
        frame();
    }
    utils::captureScreen(record("across"), "across.png");
    auto* texture = CountedSaves::create(4, 4);
    ASSERT_NE(texture, nullptr);
    // The texture has to outlive the end of one director and the frames of the next; the release
    // at the end of the test matches this.
    texture->retain();
    EXPECT_TRUE(texture->saveToFile("across.png"));
    director->end();
    frame();
    EXPECT_EQ(called, (std::vector<Called>{{"across", false, ""}})) << "ended with its director";

    // A director without a view: nothing can be read.
    director = Director::getInstance();
    called.clear();
    utils::captureScreen(record("no view"), "none.png");
    // The result is stored and checked after the frames, so the test also covers that nothing goes
    // wrong while they run. Without a view the save is refused at once.
    const bool queuedWithoutView = texture->saveToFile("none.png");
    frame();
    frame();
    EXPECT_EQ(called, (std::vector<Called>{{"no view", false, ""}}));
    EXPECT_FALSE(queuedWithoutView);

    // With a view again: both kinds of request run, and none of the earlier ones stays held.
    GLView* glview = GLView::createWithEAGLView(native);
    ASSERT_NE(glview, nullptr);
    director->setOpenGLView(glview);
    glview->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::EXACT_FIT);
    director->runWithScene(Scene::create());
    frame();
    called.clear();
    utils::captureScreen(record("again"), "again.png");
    EXPECT_TRUE(texture->saveToFile("again.png"));
    frame();
    const std::string dir = FileUtils::getInstance()->getWritablePath();
    EXPECT_EQ(called, (std::vector<Called>{{"again", true, dir + "again.png"}}));
    EXPECT_TRUE(texture->saveToFile("later.png"));
    // "across.png" was queued before the director ended and "again.png" has been run. Had neither
    // been let go, the count would be 3 with "later.png".
    EXPECT_EQ(texture->heldSaves(), 1u) << "only the save just queued";
    frame();
    texture->release();
}

TEST(FindChildren, CollectsEveryMatchInOrder)
{
    AutoreleasePool pool("find");
    Node* root = Node::create();
    Node* a1 = Node::create();
    a1->setName("a");
    Node* b = Node::create();
    b->setName("b");
    Node* a2 = Node::create();
    a2->setName("a");
    Node* deep = Node::create();
    deep->setName("a");
    // The tree is root with a1, b and a2, and deep below b. It has an "a" on two levels, which
    // tells the three kinds of search apart.
    root->addChild(a1);
    root->addChild(b);
    root->addChild(a2);
    b->addChild(deep);

    // A plain name looks at direct children only, so deep is missing. A slash goes down one level,
    // and a leading double slash searches every level: a1, a2 and deep.
    EXPECT_EQ(utils::findChildren(*root, "a"), (std::vector<Node*>{a1, a2}));
    EXPECT_EQ(utils::findChildren(*root, "b/a"), (std::vector<Node*>{deep}));
    EXPECT_EQ(utils::findChildren(*root, "//a").size(), 3u);
    EXPECT_TRUE(utils::findChildren(*root, "nothing").empty());
}

TEST_F(ScreenCapture, TheDefaultWriterSavesAPictureThatDecodesToTheFrame)
{
    utils::setCaptureImageWriter(nullptr);
    const std::string dir = FileUtils::getInstance()->getWritablePath();
    utils::captureScreen(record("png"), "frame.png");
    utils::captureScreen(record("jpeg"), "frame.jpg");
    frame();
    EXPECT_EQ(called, (std::vector<Called>{{"png", true, dir + "frame.png"}, {"jpeg", true, dir + "frame.jpg"}}));
    const std::vector<uint8_t> presented = native->readPixels();

    struct Case
    {
        const char* name;
        int tolerance;  // JPEG is lossy
        int edgeMargin; // and smears colour across the red-blue edge, so it is compared away from it
    };
    for (const Case& c : {Case{"frame.png", 0, 0}, Case{"frame.jpg", 8, 16}}) {
        auto* image = new Image();
        ASSERT_TRUE(image->initWithImageFile(dir + c.name)) << c.name;
        ASSERT_EQ(image->getWidth(), kWidth);
        ASSERT_EQ(image->getHeight(), kHeight);
        // Saved as RGB: three bytes a pixel, rows top down as the frame.
        ASSERT_EQ(image->getDataLen(), static_cast<ssize_t>(kWidth) * kHeight * 3) << c.name;
        int worst = 0;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            // The edge lies at row 24. A margin of 16 skips rows 9 to 39 and compares 0 to 8 and
            // 40 to 47; a margin of 0 skips nothing.
            if (std::abs(i / kWidth - kHeight / 2) < c.edgeMargin) {
                continue;
            }
            for (int ch = 0; ch < 3; ++ch) {
                // The decoded picture has three bytes a pixel and the view's four, hence the two
                // strides. Alpha is not compared.
                worst = std::max(worst, std::abs(int(image->getData()[i * 3 + ch]) - int(presented[i * 4 + ch])));
            }
        }
        EXPECT_LE(worst, c.tolerance) << c.name;
        image->release();
    }
}

} // namespace
} // namespace lyra::test
