// The debug console over real sockets on 127.0.0.1: its commands, replies, uploads, log
// forwarding and life cycle. Its tests start threads and stay in the Console* suites.
#include <gtest/gtest.h>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Configuration.h"
#include "base/Console.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Touch.h"
#include "platform/FileFixtures.h"
#include "platform/GLTestSupport.h"
#include "platform/GLView.h"
#include "renderer/TextureCache.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

using namespace std::chrono_literals;

// The length is given because the prompt ends with a zero byte: built from the bare literal, the
// string would stop after "> " and countPrompts() would match less than the console sends.
const std::string kPrompt("> \0", 3);
const std::string kUnknown("Unknown command. Type 'help' for options\n\0", 42);

// Gives a connected blocking socket that the caller must close, or -1 when the connection is
// refused. Port and address are turned to network byte order, as the socket calls expect.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The descriptor is closed here on failure, as the caller gets just -1 and could not close it
    // itself.
    if (::connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A terminal connected to the console; the test's main thread runs frames while it waits,
// so that functions the console posts to the main thread run.
class Client
{
public:
    // The connection is tried while the object is built and a failure is kept as -1, so a test
    // asks connected() first. The pump may be null for tests that need no frames while they wait.
    Client(int port, std::function<void()> pump) : _fd(connectTo(port)), _pump(std::move(pump)) {}
    ~Client() { close(); }
    bool connected() const { return _fd >= 0; }
    int fd() const { return _fd; }
    // Setting the descriptor to -1 makes a second call harmless: a test may close early and the
    // destructor still runs. Otherwise it could close a number the process has since given to
    // another socket.
    void close()
    {
        if (_fd >= 0) {
            ::close(_fd);
            _fd = -1;
        }
    }

    // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion instead of a
    // SIGPIPE that would end the test process. The assertion returns from send() alone, so the
    // calling test goes on.
    void send(const std::string& bytes) { ASSERT_EQ(::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }

    // Reads until the bytes received end with `suffix` (or 5 s pass); returns all of them.
    std::string readUntilEnd(const std::string& suffix) { return readWhile([&] { return !endsWith(suffix); }); }
    // Reads until `count` bytes came (or 5 s pass).
    std::string readCount(size_t count) { return readWhile([&] { return _buffer.size() < count; }); }
    // Reads for a while and returns what came (for checking that nothing more comes).
    std::string readFor(std::chrono::milliseconds span)
    {
        // The end is fixed once, before the loop, and the condition compares against it. The 5 s
        // limit of readWhile() still holds, so a longer span is cut to that.
        const auto end = std::chrono::steady_clock::now() + span;
        return readWhile([&] { return std::chrono::steady_clock::now() < end; });
    }
    // True when the console closed the connection within 5 s.
    bool closedByPeer()
    {
        // Bytes that still arrive are read and thrown away, since the end of the stream shows up
        // only after them.
        readWhile([&] { return !_closed; });
        return _closed;
    }
    // What one command answers: its output and the prompt.
    std::string command(const std::string& line, size_t prompts = 1)
    {
        // The line goes out as it is, so the caller supplies the newline. Pass 2 prompts when the
        // console prompts at once and again after a report from the main thread, or when one line
        // is read as two commands; with 1 the rest would turn up in the next read.
        send(line);
        return readWhile([&] { return countPrompts() < prompts; });
    }

private:
    bool endsWith(const std::string& s) const
    {
        // The size is compared first because the subtraction is unsigned: with 1 byte received and
        // a 3-byte suffix it would wrap to a huge position.
        return _buffer.size() >= s.size() && _buffer.compare(_buffer.size() - s.size(), s.size(), s) == 0;
    }
    size_t countPrompts() const
    {
        size_t n = 0;
        // Going on one byte after a hit cannot count a prompt twice, as the prompt holds a single
        // '>' and so cannot overlap itself.
        for (size_t at = _buffer.find(kPrompt); at != std::string::npos; at = _buffer.find(kPrompt, at + 1)) {
            ++n;
        }
        return n;
    }
    // The loop under all the reading methods: it runs a frame, takes what has arrived, and asks
    // the condition again. A timeout is no failure here; the bytes so far are returned and the
    // caller's comparison fails on them.
    std::string readWhile(const std::function<bool()>& more)
    {
        // Each read starts empty, so a result holds just what came during this call. Bytes that
        // arrived behind an earlier awaited ending went out with that earlier result and are not
        // seen again.
        _buffer.clear();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (more() && !_closed && std::chrono::steady_clock::now() < deadline) {
            if (_pump) {
                // Frames must run between reads, because some replies are made by functions posted
                // to the main thread, which is this one. Without the pump such a reply would not
                // come before the deadline.
                _pump();
            }
            char chunk[4096];
            // MSG_DONTWAIT is needed although the socket is blocking: a recv that waited would
            // stop the frames, and with them the reply it waits for.
            const ssize_t n = ::recv(_fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                _buffer.append(chunk, static_cast<size_t>(n));
            } else if (n == 0) {
                // Zero bytes from recv mean that the console ended the connection, and the loop
                // stops without waiting for the deadline.
                _closed = true;
            } else {
                // Mostly there is just nothing to read yet. The short sleep keeps the loop from
                // spinning, and other errors are waited out to the deadline in the same way.
                std::this_thread::sleep_for(2ms);
            }
        }
        return _buffer;
    }

    int _fd;
    std::function<void()> _pump;
    std::string _buffer;
    // Once set it stays set, so later reads return at once with an empty result.
    bool _closed = false;
};

// One touch as the dispatcher saw it: phase 'b' for began, 'm' for moved, 'e' for whatever else
// ends it, with the position in view coordinates.
struct TouchRecord
{
    char phase;
    float x;
    float y;
    // Floats are compared exactly, so expected positions must be values a float holds exactly,
    // such as 3.5 or 20000000.
    bool operator==(const TouchRecord& o) const { return phase == o.phase && x == o.x && y == o.y; }
};

// GoogleTest finds this operator through the type's namespace and prints readable touches such as
// b(100,200) when a comparison fails.
std::ostream& operator<<(std::ostream& os, const TouchRecord& t)
{
    return os << t.phase << "(" << t.x << "," << t.y << ")";
}

// Gives each test a running director with a 320 x 240 headless view, an empty scene and a console
// listening on a free port. The test body plays the main thread: posted functions run when it
// calls frame() or waits through a Client.
class ConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _pool = new AutoreleasePool("console");
        // The clock moves 16667 microseconds at each read, so frame times do not depend on the
        // machine. The first read gives 1016667, that is 1 s and 16667 microseconds. The lambda
        // holds this fixture, so TearDown() has to take it out again.
        Director::setTimeSource([this](struct timeval* tv) {
            _clockMicros += 16667;
            tv->tv_sec = static_cast<time_t>(_clockMicros / 1000000);
            tv->tv_usec = static_cast<suseconds_t>(_clockMicros % 1000000);
            return 0;
        });
        director = Director::getInstance();
        native = makeHeadlessView(320, 240, LYEAGLView::kEAGLColorFormatRGBA8, 0);
        // A fatal failure here skips the test body but TearDown() still runs, which is why that
        // checks its pointers before using them.
        ASSERT_NE(native, nullptr);
        GLView* glview = GLView::createWithEAGLView(native);
        ASSERT_NE(glview, nullptr);
        director->setOpenGLView(glview);
        scene = Scene::create();
        director->runWithScene(scene);
        frame();

        console = director->getConsole();
        ASSERT_NE(console, nullptr);
        // Port 0 lets the system choose a free port, so test processes running side by side do not
        // collide. The real number is read back afterwards.
        ASSERT_TRUE(console->listenOnTCP(0));
        port = console->getListenPort();
        ASSERT_GT(port, 0);
    }

    void TearDown() override
    {
        // Tests install dispatchers that refer to their own local vectors, which are gone by now.
        // It must be cleared before the last frame below could deliver a touch.
        GLViewProtocol::setTouchesDispatcher(nullptr);
        if (director) {
            director->end();
            // One more main loop runs after end(), while the view, the pool and the time source
            // are still there for it.
            frame();
        }
        if (native) {
            native->release();
        }
        delete _pool;
        // The source refers to this fixture's counter and would dangle once the fixture is
        // destroyed. It goes last, since the frame above may still read the time.
        Director::setTimeSource(nullptr);
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    void frame()
    {
        // The instance is asked for afresh instead of using the member, so that a frame does
        // nothing when there is no director any more.
        if (Director* d = Director::peekInstance()) {
            d->mainLoop();
        }
    }

    // The greeting is read here, so the first command() of a test starts with its own reply. The
    // client's pump refers to the fixture, so a client must not outlive the test.
    std::unique_ptr<Client> connect()
    {
        auto client = std::make_unique<Client>(port, [this] { frame(); });
        EXPECT_TRUE(client->connected());
        EXPECT_EQ(client->readUntilEnd(kPrompt), kPrompt) << "a new client is greeted with the prompt";
        return client;
    }

    DeviceDirs dirs;
    Director* director = nullptr;
    LYEAGLView* native = nullptr;
    Scene* scene = nullptr;
    Console* console = nullptr;
    int port = 0;

private:
    AutoreleasePool* _pool = nullptr;
    // Starts at one second and is advanced by the time source before it is read.
    long long _clockMicros = 1000000;
};

TEST_F(ConsoleTest, HelpListsTheCommandsInNameOrderWithTheirTabs)
{
    struct Entry
    {
        const char* name;
        const char* help;
    };
    const Entry entries[] = {
        {"config", "Print the Configuration object"},
        {"debugmsg", "Whether or not to forward the debug messages on the console. Args: [on | off]"},
        {"director", "director commands, type -h or [director help] to list supported directives"},
        {"exit", "Close connection to the console"},
        {"fileutils", "Flush or print the FileUtils info. Args: [flush | ] "},
        {"fps", "Turn on / off the FPS. Args: [on | off] "},
        {"help", "Print this message"},
        {"projection", "Change or print the current projection. Args: [2d | 3d]"},
        {"resolution", "Change or print the window resolution. Args: [width height resolution_policy | ]"},
        {"scenegraph", "Print the scene graph"},
        {"texture", "Flush or print the TextureCache info. Args: [flush | ] "},
        {"touch", "simulate touch event via console, type -h or [touch help] to list supported directives"},
        {"upload", "upload file. Args: [filename base64_encoded_data]"},
        {"version", "print version string "},
    };
    // The heading carries a zero byte of its own after the newline, counted in the 22.
    std::string expected("\nAvailable commands:\n\0", 22);
    for (const Entry& e : entries) {
        const size_t len = std::string(e.name).size();
        // Names are padded to a common column with tabs of 8: "config" has 6 letters and gets 3 -
        // 0 = 3 tabs, "debugmsg" has 8 and gets 3 - 1 = 2. A name of 32 letters or more would wrap
        // the unsigned count.
        expected += "\t" + std::string(e.name) + std::string(3 - len / 8, '\t') + e.help + "\n";
    }
    expected += kPrompt;

    auto client = connect();
    EXPECT_EQ(client->command("help\n"), expected);
    // These two literals check the tab formula itself, which would otherwise be compared with
    // nothing but its own result.
    EXPECT_NE(expected.find("\tconfig\t\t\tPrint"), std::string::npos);
    EXPECT_NE(expected.find("\tdebugmsg\t\tWhether"), std::string::npos);

    // A command added later joins the list in its place and answers through its callback.
    console->addCommand({"aaa", "first", [](int fd, const std::string& args) { mydprintf(fd, "[%s]", args.c_str()); }});
    // One space ends the command name and the rest is handed over untouched, inner tab and
    // trailing spaces included; just the line ending is cut off.
    EXPECT_EQ(client->command("aaa  x\ty  \r\n"), "[ x\ty  ]" + kPrompt);
    EXPECT_EQ(client->command("help\n").find("\nAvailable commands:\n", 0), 0u);
}

TEST_F(ConsoleTest, RepliesToVersionUnknownAndEmptyLines)
{
    auto client = connect();
    struct Case
    {
        std::string line;
        std::string reply;
    };
    // A bare newline counts as an unknown command while "\r\n" gets the prompt alone. The reply
    // for "director -h" is left empty because that long text is checked by size and beginning in
    // the loop.
    const Case cases[] = {
        {"version\n", "lyra 3.2\n" + kPrompt},
        {"  version\n", kUnknown + kPrompt}, // a leading space makes an empty first word
        {"version extra words\n", "lyra 3.2\n" + kPrompt},
        {"bogus\n", kUnknown + kPrompt},
        {"\n", kUnknown + kPrompt},
        {"\r\n", kPrompt},
        {"debugmsg\n", "Debug message is: off\n" + kPrompt},
        {"director -h\n", std::string(), },
        {"touch help\n", "available touch directives:\n\ttap x y: simulate touch tap at (x,y)\n\tswipe x1 y1 x2 y2: "
                         "simulate touch swipe from (x1,y1) to (x2,y2).\n" + kPrompt},
        {"fileutils nonsense\n", "Unsupported argument: 'nonsense'. Supported arguments: 'flush' or nothing" + kPrompt},
        {"texture x\n", "Unsupported argument: 'x'. Supported arguments: 'flush' or nothing" + kPrompt},
        {"projection 4d\n", "Unsupported argument: '4d'. Supported arguments: '2d' or '3d'\n" + kPrompt},
        {"resolution 1 2\n", "Unsupported argument: '1 2'. Supported arguments: 'width height resolution_policy' or "
                             "nothing\n" + kPrompt},
        {"touch\n", kPrompt},
        {"touch poke 1 2\n", kPrompt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string reply = client->command(c.line);
        if (c.line == "director -h\n") {
            ASSERT_EQ(reply.size(), 329u + kPrompt.size());
            EXPECT_EQ(reply.rfind("available director directives:\n\tpause, pause all", 0), 0u);
            // The reply is 329 + 3 = 332 bytes, so a first zero at index 331 is the last byte, the
            // one that ends the prompt.
            EXPECT_EQ(reply.find('\0'), 331u) << "the help text has no zero byte of its own";
        } else {
            EXPECT_EQ(reply, c.reply);
        }
    }
    EXPECT_EQ(std::string("touch: invalid arguments.\n").size(), 26u);
}

TEST_F(ConsoleTest, FpsAndProjectionSwitchOnTheMainThread)
{
    auto client = connect();
    // Sets a known state first, so that the check after "fps on" cannot pass by accident.
    director->setDisplayStats(false);
    EXPECT_EQ(client->command("fps on\n"), kPrompt);
    // The prompt may arrive before the posted switch has run, so a few frames are given before the
    // director is asked directly.
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    EXPECT_TRUE(director->isDisplayStats());
    EXPECT_EQ(client->command("fps\n"), "FPS is: on\n" + kPrompt);
    // Two spaces give the argument " on", which is neither: the state is answered.
    EXPECT_EQ(client->command("fps  on\n"), "FPS is: on\n" + kPrompt);
    EXPECT_EQ(client->command("fps off\n"), kPrompt);
    EXPECT_EQ(client->command("fps\n"), "FPS is: off\n" + kPrompt);

    EXPECT_EQ(client->command("projection 2d\n"), kPrompt);
    EXPECT_EQ(client->command("projection\n"), "Current projection: 2d\n" + kPrompt);
    EXPECT_EQ(director->getProjection(), Director::Projection::_2D);
    EXPECT_EQ(client->command("projection 3d\n"), kPrompt);
    EXPECT_EQ(client->command("projection\n"), "Current projection: 3d\n" + kPrompt);
}

TEST_F(ConsoleTest, TouchTapAndSwipeReachTheGLView)
{
    std::vector<TouchRecord> touches;
    GLViewProtocol::setTouchesDispatcher([&](EventTouch::EventCode code, const std::vector<Touch*>& set) {
        const char phase = code == EventTouch::EventCode::BEGAN ? 'b'
                                                                 : (code == EventTouch::EventCode::MOVED ? 'm' : 'e');
        for (Touch* t : set) {
            touches.push_back({phase, t->getLocationInView().x, t->getLocationInView().y});
        }
    });
    auto client = connect();
    EXPECT_EQ(client->command("touch tap 100 200\n"), kPrompt);
    // The prompt does not wait for the touches; this frame lets those posted to the main thread
    // arrive.
    frame();
    EXPECT_EQ(touches, (std::vector<TouchRecord>{{'b', 100, 200}, {'e', 100, 200}}));

    struct Bad
    {
        const char* line;
    };
    // In order: y missing, letters after a number, a double space that makes an empty argument, a
    // coordinate missing, a word for a number, and one argument too many.
    for (const char* line : {"touch tap 100\n", "touch tap 1 2x\n", "touch tap  1 2\n", "touch swipe 0 0 10\n",
                             "touch swipe 0 0 10 y\n", "touch tap 1 2 3\n"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(client->command(line), "touch: invalid arguments.\n" + kPrompt);
    }

    touches.clear();
    EXPECT_EQ(client->command("touch swipe 0 0 10 5\n"), kPrompt);
    frame();
    // The swipe is wider than steep, so x moves by 1 and y by 5/10 = 0.5 at a time: nine moves
    // between the beginning at (0,0) and the end at (10,5).
    std::vector<TouchRecord> expected{{'b', 0, 0}};
    for (int i = 1; i <= 9; ++i) {
        expected.push_back({'m', static_cast<float>(i), i * 0.5f});
    }
    expected.push_back({'e', 10, 5});
    EXPECT_EQ(touches, expected);

    // Steeper than wide: one step of y at a time, x on the line.
    touches.clear();
    EXPECT_EQ(client->command("touch swipe 4 8 0 0\n"), kPrompt);
    frame();
    // The height of 8 sets the steps: seven moves with y from 7 down to 1, plus beginning and end,
    // make 9. Each step takes 4/8 = 0.5 off x, so the first move is at 3.5.
    ASSERT_EQ(touches.size(), 9u);
    EXPECT_EQ(touches[1], (TouchRecord{'m', 3.5f, 7}));
    EXPECT_EQ(touches[7], (TouchRecord{'m', 0.5f, 1}));
    EXPECT_EQ(touches[8], (TouchRecord{'e', 0, 0}));
}

TEST_F(ConsoleTest, SwipesRefuseNonFiniteCoordinatesAndPostABoundedNumberOfMoves)
{
    std::vector<TouchRecord> touches;
    GLViewProtocol::setTouchesDispatcher([&](EventTouch::EventCode code, const std::vector<Touch*>& set) {
        const char phase = code == EventTouch::EventCode::BEGAN ? 'b'
                                                                 : (code == EventTouch::EventCode::MOVED ? 'm' : 'e');
        for (Touch* t : set) {
            touches.push_back({phase, t->getLocationInView().x, t->getLocationInView().y});
        }
    });
    auto client = connect();
    // 1e39 is an ordinary number in text but lies beyond the largest float, about 3.4e38, so it is
    // refused like the written infinities.
    for (const char* line : {"touch swipe 0 0 inf 0\n", "touch swipe nan 0 1 1\n", "touch swipe 0 -inf 0 0\n",
                             "touch swipe 0 0 1e39 0\n", "touch tap inf 1\n", "touch tap 1 nan\n"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(client->command(line), "touch: invalid arguments.\n" + kPrompt);
    }
    // A frame runs before the check, so touches posted by a refused line would be seen.
    frame();
    EXPECT_TRUE(touches.empty());

    struct Long
    {
        const char* line;
        TouchRecord end;
    };
    // Beyond the last whole float step (2^24) and far beyond the screen: the swipe still ends.
    for (const Long& c : {Long{"touch swipe 0 0 20000000 0\n", {'e', 20000000, 0}},
                          Long{"touch swipe 5 3e9 5 0\n", {'e', 5, 0}}}) {
        SCOPED_TRACE(c.line);
        touches.clear();
        EXPECT_EQ(client->command(c.line), kPrompt);
        frame();
        // Both swipes are far longer than the limit, so they give exactly the largest number of
        // moves, plus one beginning and one end.
        ASSERT_EQ(touches.size(), static_cast<size_t>(Console::kMaxSwipeMoves) + 2);
        EXPECT_EQ(touches.front().phase, 'b');
        // The end must be the exact point asked for, not where the capped steps happened to
        // arrive.
        EXPECT_EQ(touches.back(), c.end);
        for (size_t i = 1; i + 1 < touches.size(); ++i) {
            ASSERT_EQ(touches[i].phase, 'm') << i;
        }
    }
    EXPECT_EQ(client->command("version\n"), "lyra 3.2\n" + kPrompt) << "the console still answers";
}

// A client whose socket takes little and which never reads: the reports it asks for, and the
// text a script sends it, must not stop the frames; past the backlog limit it is dropped.
TEST_F(ConsoleTest, AClientThatDoesNotReadNeverHoldsUpTheMainThread)
{
    Node* parent = Node::create();
    scene->addChild(parent);
    // Many nodes make one scene report much larger than the small socket buffers can take.
    for (int i = 0; i < 3000; ++i) {
        parent->addChild(Node::create());
    }
    std::atomic<int> serverSide{-1};
    // The callback learns the console's own descriptor for this client, which sendToClient()
    // needs. It is atomic because the callback runs on another thread: the wait below runs no
    // frames and still sees the value.
    console->addCommand({"whoami", "", [&serverSide](int fd, const std::string&) { serverSide = fd; }});

    const int stuck = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    // The receive buffer is made small before connecting, as the window offered to the other side
    // is settled with the connection.
    ASSERT_EQ(::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stuck, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(stuck, "whoami\n", 7, MSG_NOSIGNAL), 7);
    // Waits up to 200 x 5 ms = 1 s for the command to be handled.
    for (int i = 0; i < 200 && serverSide < 0; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(serverSide.load(), 0);

    // Each report is about 150 KB; the old code waited up to a second for each of its
    // 3,000 lines once the socket was full, which is close to an hour per report.
    std::string lines;
    for (int i = 0; i < 40; ++i) {
        lines += "scenegraph\n";
    }
    ASSERT_EQ(::send(stuck, lines.data(), lines.size(), MSG_NOSIGNAL), static_cast<ssize_t>(lines.size()));
    const auto start = std::chrono::steady_clock::now();
    // Up to 200 chunks of 64 KiB, about 13 MB, are offered on top of the reports, to push the
    // backlog over its limit.
    const std::string chunk(64 * 1024, 'x');
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
        frame();
        // What a script's console:send hands over: queued, never written by this thread.
        if (!console->sendToClient(serverSide, chunk)) {
            ++refused;
        }
        std::this_thread::sleep_for(2ms);
    }
    // The bound is generous for slow machines: the sleeps alone add up to 0.4 s, while a main
    // thread waiting on the full socket would go far past it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "the frames went on";
    EXPECT_GT(refused, 0) << "the client was dropped once its backlog passed the limit";

    // Dropped: what the socket took, then the end of the connection.
    size_t received = 0;
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // What was already sent has to be read out before recv can report the end of the connection,
    // so the loop drains and counts it.
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        char buf[65536];
        const ssize_t n = ::recv(stuck, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            received += static_cast<size_t>(n);
        } else if (n == 0) {
            closed = true;
        } else {
            std::this_thread::sleep_for(2ms);
        }
    }
    EXPECT_TRUE(closed) << received << " bytes came before the end";
    ::close(stuck);
    // Asked before the next client connects, because the system may give that client the same
    // descriptor number and the call would then find somebody.
    EXPECT_FALSE(console->sendToClient(serverSide, "gone")) << "nobody to send to";

    auto other = connect();
    EXPECT_EQ(other->command("version\n"), "lyra 3.2\n" + kPrompt) << "the console still serves others";
}

TEST_F(ConsoleTest, UploadsLandInTheWritablePath)
{
    auto client = connect();
    // QUJD is base64 for "ABC". The file is read right after the prompt, so the upload has to be
    // in place by the time the prompt is sent.
    EXPECT_EQ(client->command("upload a.txt QUJD\n"), kPrompt);
    EXPECT_EQ(readFile(dirs.writable + "/a.txt"), "ABC");
    // The padded group RA== stands for the single byte "D", giving four bytes in the file.
    EXPECT_EQ(client->command("upload d.bin QUJDRA==\n"), kPrompt);
    EXPECT_EQ(readFile(dirs.writable + "/d.bin"), "ABCD");
    // A group cut short is dropped; an upload replaces the old content.
    EXPECT_EQ(client->command("upload a.txt WFlaRA=\n"), kPrompt);
    // WFla decodes to "XYZ"; the three characters RA= are no whole group and add nothing.
    EXPECT_EQ(readFile(dirs.writable + "/a.txt"), "XYZ");

    // A forbidden byte ends the upload at once; the rest of the line is the next command.
    EXPECT_EQ(client->command("upload b/c QUJD\n", 2),
              std::string("upload: invalid file name!\n\0", 28) + kPrompt + kUnknown + kPrompt);
    // The slash must neither create a file nor a directory.
    EXPECT_FALSE(fileExists(dirs.writable + "/b"));
    EXPECT_EQ(client->command("uploadx\n", 2),
              std::string("upload: invalid args! Type 'help' for options\n\0", 47) + kPrompt + kUnknown + kPrompt);

    // A file that cannot be created: its data are read as commands.
    makeDirs(dirs.writable + "/dir");
    // The name belongs to a directory, so no file can be opened under it, and "QUJD" is then
    // answered as an unknown command.
    EXPECT_EQ(client->command("upload dir QUJD\n", 2),
              std::string("can't create file!\n\0", 20) + kPrompt + kUnknown + kPrompt);
}

TEST_F(ConsoleTest, AnUploadCutShortLeavesTheOldFileWhole)
{
    auto client = connect();
    EXPECT_EQ(client->command("upload a.txt WFla\n"), kPrompt);
    // The connection ends in the middle of the data.
    client->send("upload a.txt QUJDRA");
    ::shutdown(client->fd(), SHUT_WR);
    // Shutting down just the sending side leaves the client able to read, so it can wait here for
    // the console to close before the files are looked at.
    EXPECT_TRUE(client->closedByPeer());
    EXPECT_EQ(readFile(dirs.writable + "/a.txt"), "XYZ");
    std::vector<std::string> beside;
    if (DIR* dir = ::opendir(dirs.writable.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Looks for leftovers whose names begin with the target's, such as a temporary file of
            // the unfinished upload.
            if (name.rfind("a.txt", 0) == 0 && name != "a.txt") {
                beside.push_back(name);
            }
        }
        ::closedir(dir);
    }
    // The message is evaluated on failure alone, when the list has an element, so front() is not
    // called on an empty one.
    EXPECT_TRUE(beside.empty()) << "nothing left beside it: " << beside.front();
}

TEST_F(ConsoleTest, LinesLongerThanTheBufferGoOnAsTheNextCommand)
{
    auto client = connect();
    const std::string line = "version" + std::string(504, ' ') + "tail\n";
    // 511 bytes make the first command (version and spaces), the rest the next one.
    EXPECT_EQ(client->command(line, 2), "lyra 3.2\n" + kPrompt + kUnknown + kPrompt);
    // 2001 bytes are cut into three pieces of 511 and one of 468, hence four unknown commands and
    // four prompts.
    EXPECT_EQ(client->command(std::string(2000, 'a') + "\n", 4), kUnknown + kPrompt + kUnknown + kPrompt + kUnknown +
                                                                       kPrompt + kUnknown + kPrompt);
    EXPECT_EQ(client->command("version\n"), "lyra 3.2\n" + kPrompt);
}

TEST_F(ConsoleTest, ReportsComeFromTheMainThreadAfterThePrompt)
{
    Node* child = Node::create();
    child->setTag(7);
    Node* grandchild = Node::create();
    child->addChild(grandchild);
    scene->addChild(child);
    frame();

    auto client = connect();
    // The first prompt answers the command at once and the second follows the report, so two are
    // awaited. The dashes give a node's depth, and the scene itself is counted among the 3 nodes.
    const std::string graph = client->command("scenegraph\n", 2);
    EXPECT_EQ(graph, kPrompt + "\n " + scene->getDescription() + "\n- " + child->getDescription() + "\n-- " +
                         grandchild->getDescription() + "\nTotal Nodes: 3\n" + kPrompt);

    EXPECT_EQ(client->command("config\n", 2), kPrompt + Configuration::getInstance()->getInfo() + kPrompt);
    EXPECT_EQ(client->command("texture\n", 2),
              kPrompt + director->getTextureCache()->getCachedTextureInfo() + kPrompt);

    const std::string files = client->command("fileutils\n", 2);
    EXPECT_EQ(files.rfind(kPrompt + "\nSearch Paths:\n", 0), 0u);
    EXPECT_NE(files.find("\nResolution Order:\n"), std::string::npos);
    EXPECT_NE(files.find("\nWriteble Path:\n" + FileUtils::getInstance()->getWritablePath() + "\n"), std::string::npos);
    EXPECT_NE(files.find("\nFull Path Cache:\n"), std::string::npos);

    const std::string window = client->command("resolution\n");
    EXPECT_EQ(window, "Window Size:\n\t320 x 240 (points)\n\t320 x 240 (pixels)\n\t320 x 240 (design resolution)\n"
                      "Resolution Policy: 5\nVisible Rect:\n\torigin: 0 x 0\n\tsize: 320 x 240\n" + kPrompt);
    // The third number is the policy; 2 is SHOW_ALL, as the check after the frame shows.
    EXPECT_EQ(client->command("resolution 160 120 2\n"), kPrompt);
    frame();
    EXPECT_EQ(director->getOpenGLView()->getDesignResolutionSize(), Size(160, 120));
    EXPECT_EQ(director->getOpenGLView()->getResolutionPolicy(), ResolutionPolicy::SHOW_ALL);

    // This comes last because the reports above depend on posted functions, which a paused
    // director does not run.
    EXPECT_EQ(client->command("director pause\n"), kPrompt);
    frame();
    EXPECT_TRUE(director->isPaused());
    // Paused, the director runs no posted functions; the state is still answered.
    EXPECT_EQ(client->command("fps\n"), std::string("FPS is: ") + (director->isDisplayStats() ? "on" : "off") + "\n" +
                                            kPrompt);
    director->resume();
}

TEST_F(ConsoleTest, TheWindowReportSaturatesSizesPastAnInt)
{
    // A script may set a design size far past what an int holds; the report must still be a
    // report, not a conversion the language leaves undefined.
    director->getOpenGLView()->setDesignResolutionSize(3e9f, -5e9f, ResolutionPolicy::EXACT_FIT);
    auto client = connect();
    const std::string window = client->command("resolution\n");
    // 3e9 is above the largest int and -5e9 below the smallest, so both are printed as the nearest
    // limit.
    EXPECT_NE(window.find("\t2147483647 x -2147483648 (design resolution)\n"), std::string::npos) << window;
    EXPECT_NE(window.find("Resolution Policy: 0\n"), std::string::npos) << window;
}

TEST_F(ConsoleTest, DebugMessagesReachEveryClientWithoutThePrefix)
{
    auto first = connect();
    auto second = connect();
    // Logged while forwarding is off: had it been sent, it would stand before the prompt in the
    // next reply and break the exact comparison.
    lyra::log("before forwarding");
    EXPECT_EQ(first->command("debugmsg on\n"), kPrompt);
    EXPECT_EQ(first->command("debugmsg\n"), "Debug message is: on\n" + kPrompt);
    lyra::log("hello %d", 5);
    EXPECT_EQ(first->readUntilEnd("hello 5\n"), "hello 5\n");
    // The second client did not ask for messages; the switch holds for the whole console, not for
    // one connection.
    EXPECT_EQ(second->readUntilEnd("hello 5\n"), "hello 5\n");

    EXPECT_EQ(first->command("debugmsg off\n"), kPrompt);
    lyra::log("after forwarding");
    // Silence can be shown just by waiting a while. The earlier message was already read, so
    // nothing at all may come.
    EXPECT_EQ(second->readFor(100ms), "");
}

TEST_F(ConsoleTest, ClientsThatLeaveAreDroppedAndOthersStayServed)
{
    auto leaving = connect();
    auto staying = connect();
    leaving->send("exit\n");
    EXPECT_TRUE(leaving->closedByPeer());

    // A client that goes away in the middle of a command, and one that asked for a report
    // and left before it was made.
    auto midway = connect();
    midway->send("vers");
    midway->close();
    auto reporter = connect();
    reporter->send("scenegraph\n");
    // The prompt shows that the console has taken the command before the client leaves.
    reporter->readUntilEnd(kPrompt);
    reporter->close();
    // Gives a report still waiting for the main thread the frames to run and meet the missing
    // client.
    for (int i = 0; i < 5; ++i) {
        frame();
    }
    EXPECT_EQ(staying->command("version\n"), "lyra 3.2\n" + kPrompt);
}

TEST_F(ConsoleTest, StopsAndListensAgain)
{
    auto client = connect();
    EXPECT_FALSE(console->listenOnTCP(0)) << "already running";
    console->stop();
    EXPECT_FALSE(console->isRunning());
    EXPECT_TRUE(client->closedByPeer());
    EXPECT_EQ(console->getListenPort(), 0);
    // The fixture's port member still holds the old number although the console now reports 0. No
    // pump is needed, as a refused connection is known at once.
    Client refused(port, nullptr);
    EXPECT_FALSE(refused.connected());

    // The same port must be usable again straight after a stop, even with a connection on it just
    // closed.
    ASSERT_TRUE(console->listenOnTCP(port));
    EXPECT_EQ(console->getListenPort(), port);
    auto again = connect();
    EXPECT_EQ(again->command("version\n"), "lyra 3.2\n" + kPrompt);
}

TEST_F(ConsoleTest, AHalfSentLineDoesNotHoldUpStop)
{
    auto client = connect();
    client->send("vers");
    // The console thread is now reading the rest of that line.
    std::this_thread::sleep_for(50ms);
    // Timed from the call to stop(), so the pause before it does not count against the 2 s.
    const auto start = std::chrono::steady_clock::now();
    console->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(console->isRunning());
    EXPECT_TRUE(client->closedByPeer());
}

// Runs without the fixture, so there is no director or view: the console has to listen, refuse and
// stop on its own.
TEST(ConsoleListen, FailuresAnswerFalse)
{
    DeviceDirs dirs;
    Console* console = new Console();
    EXPECT_EQ(console->getBindAddress(), "127.0.0.1");

    console->setBindAddress("not-an-address");
    EXPECT_FALSE(console->listenOnTCP(0));

    // A port somebody already listens on cannot be bound.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the system picks one and getsockname() reads it back for the
    // attempt below.
    ASSERT_EQ(::bind(taken, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(taken, reinterpret_cast<struct sockaddr*>(&addr), &len);
    console->setBindAddress("127.0.0.1");
    EXPECT_FALSE(console->listenOnTCP(ntohs(addr.sin_port)));
    EXPECT_FALSE(console->listenOnFileDescriptor(-1));
    // A descriptor the read set cannot hold is refused.
    const int high = ::fcntl(taken, F_DUPFD, 1500);
    // The copy gets a number of 1500 or more, past the 1024 descriptors a select() set holds on
    // Linux. Where the process may not open numbers that high, fcntl fails and the check is
    // skipped.
    if (high >= 0) {
        EXPECT_FALSE(console->listenOnFileDescriptor(high));
        ::close(high);
    }
    // After all these refusals the console must be left stopped, ready for the listen that
    // succeeds next.
    EXPECT_FALSE(console->isRunning());

    // A console released with a client connected ends its thread and closes everything.
    ASSERT_TRUE(console->listenOnTCP(0));
    // No director exists to run frames, so the pump is null; the greeting has to come without the
    // main thread's help.
    Client client(console->getListenPort(), nullptr);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.readUntilEnd(kPrompt), kPrompt);
    console->release();
    EXPECT_TRUE(client.closedByPeer());
    ::close(taken);
}

} // namespace
} // namespace lyra::test
