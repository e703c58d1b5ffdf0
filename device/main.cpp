// The runner: brings the engine up on the device view, plays a small scene for a fixed
// number of frames and writes the last frame to <out>/frame.png.
//
//   lyra [--frames N] [--out DIR] [--bundle DIR] [--writable DIR] [--window] [--input FILE]
//
// --input plays a script of device input (typed text, keys, touches, accelerometer samples,
// one event per line at a frame; see platform/linux/InputScript.h) into the device view.
//
// Headless unless --window is given and a display is there; headless frames run on the
// frame clock's fixed step, so two runs draw the same pictures. The scene is the engine's
// own smoke test: a colour layer whose colour the scheduler walks round the colour wheel, a
// gradient layer along the bottom and a square layer that the scheduler slides across.
#include "2d/LayerColor.h"
#include "2d/LayerGradient.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Types.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/FrameCapture.h"
#include "platform/linux/GLViewImpl.h"
#include "platform/linux/InputScript.h"


#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace lyra;

constexpr float kDesignWidth = 960.0f;
constexpr float kDesignHeight = 640.0f;
constexpr long kDefaultFrames = 120;
constexpr const char* kDefaultOut = "out/";
// Seconds for the backdrop to go once round the colour wheel and for the square to cross.
constexpr float kColourPeriod = 4.0f;
constexpr float kCrossingTime = 2.0f;
constexpr float kSquareSize = 120.0f;
constexpr float kBandHeight = 160.0f;

struct Options
{
    long frames = kDefaultFrames;
    std::string out = kDefaultOut;
    bool window = false;
    std::string input;
};

void printUsage()
{
    std::fprintf(stderr,
                 "usage: lyra [--frames N] [--out DIR] [--bundle DIR] [--writable DIR] [--window] [--input FILE]\n");
}

// Takes the runner's own options; --bundle and --writable go to the device file utilities.
bool parseOptions(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name, std::string* out) {
            const std::string prefix = std::string(name) + "=";
            if (arg == name) {
                if (i + 1 >= argc) {
                    std::fprintf(stderr, "lyra: %s needs a value\n", name);
                    return false;
                }
                *out = argv[++i];
                return true;
            }
            if (arg.compare(0, prefix.size(), prefix) == 0) {
                *out = arg.substr(prefix.size());
                return true;
            }
            return false;
        };
        std::string text;
        if (arg == "--window") {
            options->window = true;
        } else if (arg == "--help" || arg == "-h") {
            printUsage();
            std::exit(0);
        } else if (arg == "--frames" || arg.rfind("--frames=", 0) == 0) {
            if (!value("--frames", &text)) {
                return false;
            }
            char* end = nullptr;
            const long frames = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || frames < 1) {
                std::fprintf(stderr, "lyra: --frames wants a whole number of at least 1, not '%s'\n",
                             text.c_str());
                return false;
            }
            options->frames = frames;
        } else if (arg == "--out" || arg.rfind("--out=", 0) == 0) {
            if (!value("--out", &text) || text.empty()) {
                return false;
            }
            options->out = text;
        } else if (arg == "--input" || arg.rfind("--input=", 0) == 0) {
            if (!value("--input", &text) || text.empty()) {
                return false;
            }
            options->input = text;
        } else if (arg == "--bundle" || arg == "--writable") {
            ++i; // the value is taken by the file utilities below
        } else if (arg.rfind("--bundle=", 0) == 0 || arg.rfind("--writable=", 0) == 0) {
            // taken by the file utilities below
        } else {
            std::fprintf(stderr, "lyra: unknown option '%s'\n", arg.c_str());
            return false;
        }
    }
    return FileUtilsLinux::applyCommandLine(argc, argv);
}

// A colour on the wheel: hue in turns (0 to 1), full saturation and value.
Color3B wheelColour(float hue)
{
    const float h = (hue - std::floor(hue)) * 6.0f;
    const float f = h - std::floor(h);
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(v * 255.0f)); };
    switch (static_cast<int>(h)) {
    case 0:
        return Color3B(255, byte(f), 0);
    case 1:
        return Color3B(byte(1 - f), 255, 0);
    case 2:
        return Color3B(0, 255, byte(f));
    case 3:
        return Color3B(0, byte(1 - f), 255);
    case 4:
        return Color3B(byte(f), 0, 255);
    default:
        return Color3B(255, 0, byte(1 - f));
    }
}

// The backdrop: a colour layer filling the window; its colour goes round the wheel once every
// kColourPeriod seconds.
class Backdrop : public LayerColor
{
public:
    static Backdrop* create()
    {
        auto* node = new Backdrop();
        if (!node->initWithColor(Color4B(255, 0, 0, 255))) {
            delete node;
            return nullptr;
        }
        node->scheduleUpdate();
        node->autorelease();
        return node;
    }

    void update(float dt) override
    {
        _elapsed += dt;
        setColor(wheelColour(_elapsed / kColourPeriod));
    }

private:
    float _elapsed = 0.0f;
};

// A white square layer sliding from left to right and starting again.
class Slider : public LayerColor
{
public:
    static Slider* create()
    {
        auto* node = new Slider();
        if (!node->initWithColor(Color4B(255, 255, 255, 255), kSquareSize, kSquareSize)) {
            delete node;
            return nullptr;
        }
        node->setPosition(0.0f, (kDesignHeight - kSquareSize) / 2);
        node->scheduleUpdate();
        node->autorelease();
        return node;
    }

    void update(float dt) override
    {
        _elapsed += dt;
        const float travel = kDesignWidth - kSquareSize;
        const float phase = std::fmod(_elapsed, kCrossingTime) / kCrossingTime;
        setPositionX(phase * travel);
    }

private:
    float _elapsed = 0.0f;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        printUsage();
        return 2;
    }

    const char* display = std::getenv("DISPLAY");
    const bool windowed = options.window && display && display[0];
    DeviceGLContext::setSurfaceMode(windowed ? DeviceGLContext::SurfaceMode::Auto
                                             : DeviceGLContext::SurfaceMode::Headless);

    std::error_code ec;
    std::filesystem::create_directories(options.out, ec);
    const std::string framePath = (std::filesystem::path(options.out) / "frame.png").string();

    Director* director = Director::getInstance();
    GLView* glview = GLView::createWithRect("Lyra", Rect(0, 0, kDesignWidth, kDesignHeight), 1.0f);
    if (!glview) {
        std::fprintf(stderr, "lyra: no OpenGL ES 2.0 surface could be made\n");
        return 1;
    }
    director->setOpenGLView(glview);
    glview->setDesignResolutionSize(kDesignWidth, kDesignHeight, ResolutionPolicy::EXACT_FIT);
    director->setProjection(Director::Projection::_2D);

    Scene* scene = Scene::create();
    scene->addChild(Backdrop::create());
    // A band along the bottom fading from dark blue into the backdrop.
    LayerGradient* band = LayerGradient::create(Color4B(10, 20, 80, 255), Color4B(10, 20, 80, 0));
    band->setContentSize(Size(kDesignWidth, kBandHeight));
    scene->addChild(band);
    scene->addChild(Slider::create());
    director->runWithScene(scene);

    auto* view = static_cast<LYEAGLView*>(glview->getEAGLView());
    InputScript input;
    if (!options.input.empty()) {
        std::string error;
        if (!input.load(options.input, &error)) {
            std::fprintf(stderr, "lyra: --input %s\n", error.c_str());
            return 2;
        }
        view->setInputPump([&input, view](unsigned long poll) { input.deliver(view, poll); });
    }
    const long before = options.frames - 1;
    long ran = LYDirectorCaller::runFrames(before);
    const unsigned long presented = view->getPresentedFrameCount();
    view->captureNextFrame(framePath);
    ran += LYDirectorCaller::runFrames(1);

    bool saved = view->getPresentedFrameCount() > presented && view->lastCaptureSucceeded();
    if (!saved && view->getPresentedFrameCount() == presented) {
        // The last frame drew nothing new (a run of one frame only skips its first step):
        // keep what the surface holds.
        view->captureNextFrame("");
        const std::vector<uint8_t> pixels = view->readPixels();
        saved =
            !pixels.empty() && FrameCapture::writePNG(framePath, view->getWidth(), view->getHeight(), pixels);
    }

    log("ran %ld frames (%u drawn), last frame %s %s", ran, director->getTotalFrames(),
        saved ? "written to" : "NOT written to", framePath.c_str());

    view->setInputPump(nullptr);
    director->end();
    director->mainLoop();
    PoolManager::getInstance()->getCurrentPool()->clear();
    return saved ? 0 : 1;
}
