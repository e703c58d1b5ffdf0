// The runner: the game's start-up on Linux. It brings the engine up on the device view as the
// game's application does (the delegate registers the game's script interface, runs the
// bundle's publicscript/gameconfig.lua and then its global "launch"), plays a fixed number
// of frames and writes the last one to <out>/frame.png.
//
//   lyra [--frames N] [--out DIR] [--bundle DIR] [--writable DIR] [--window] [--input FILE] [--stats]
//
// --input plays a script of device input (typed text, keys, touches, accelerometer samples,
// one event per line at a frame; see platform/linux/InputScript.h) into the device view.
// --stats shows the director's statistics overlay, as the "lyra.display_fps" key would.
//
// Headless unless --window is given and a display is there; headless frames run on the
// frame clock's fixed step, so two runs draw the same pictures. Start-up goes on after a
// script failure, but the exit status tells it: 3 when publicscript/gameconfig.lua is
// missing or a Lua error was raised while it or "launch" ran (the message and the Lua
// traceback go to standard error). Until the scripts can build scenes, a bundle that leaves
// the director without one gets the engine's smoke-test scene: a colour layer walking round
// the colour wheel, a gradient band, a sliding square and a row of sprites cut from a sprite
// sheet the runner writes itself (half self-rendering, half in a batch node), with the
// built-in fire burning on the band.
#include "2d/LayerColor.h"
#include "2d/LayerGradient.h"
#include "2d/Node.h"
#include "2d/ParticleExamples.h"
#include "2d/Scene.h"
#include "2d/Sprite.h"
#include "2d/SpriteBatchNode.h"
#include "2d/SpriteFrameCache.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Types.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/Image.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/FrameCapture.h"
#include "platform/linux/GLViewImpl.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include "AppController.h"
#include "AppDelegate.h"
#include "platform/linux/InputScript.h"


#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
    bool stats = false;
};

void printUsage()
{
    std::fprintf(stderr,
                 "usage: lyra [--frames N] [--out DIR] [--bundle DIR] [--writable DIR] [--window] [--input FILE]"
                 " [--stats]\n");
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
        } else if (arg == "--stats") {
            options->stats = true;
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


// Whether a Lua error was reported while the start-up scripts ran.
bool g_watching = false;
bool g_startupError = false;

int reportLuaError(lua_State* L)
{
    const char* text = lua_tostring(L, 1);
    std::fprintf(stderr, "lyra: Lua error: %s\n", text ? text : "(no message)");
    if (g_watching) {
        g_startupError = true;
    }
    return 0;
}

// Before the scripts run: a message handler that prints the traceback when the bundle has
// none, and a wrapper round the bundle's "launch" (taken when the global is first set) that
// prints the traceback of an error and passes the error on unchanged.
constexpr const char* kStartupWatch = R"(
local report = ...
if type(__G__TRACKBACK__) ~= "function" then
    __G__TRACKBACK__ = function(message)
        report(debug.traceback(tostring(message), 2))
        return message
    end
end
if getmetatable(_G) == nil then
    setmetatable(_G, { __newindex = function(t, key, value)
        if key == "launch" and type(value) == "function" then
            local launch = value
            value = function(...)
                local args, n = { ... }, select("#", ...)
                local ok, err = xpcall(function() return launch(unpack(args, 1, n)) end, function(message)
                    report(debug.traceback(tostring(message), 2))
                    return message
                end)
                if not ok then
                    error(err, 0)
                end
            end
        end
        rawset(t, key, value)
    end })
end
)";

void installStartupWatch()
{
    lua_State* L = LuaEngine::getInstance()->getStack()->getState();
    if (luaL_loadstring(L, kStartupWatch) != 0) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcfunction(L, reportLuaError);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        lua_pop(L, 1);
    }
}

// After start-up: the configuration script must have loaded and "launch" must exist.
bool startupScriptsLoaded()
{
    lua_State* L = LuaEngine::getInstance()->getStack()->getState();
    const int top = lua_gettop(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_getfield(L, -1, "publicscript/gameconfig.lua");
    const int loadedType = lua_type(L, -1);
    lua_getglobal(L, "launch");
    const bool hasLaunch = lua_isfunction(L, -1);
    lua_settop(L, top);
    // A failed require leaves nothing or its sentinel (a light userdata) behind.
    const bool loaded = loadedType != LUA_TNIL && loadedType != LUA_TLIGHTUSERDATA;
    if (!loaded) {
        std::fprintf(stderr, "lyra: publicscript/gameconfig.lua did not load\n");
    }
    if (!hasLaunch) {
        std::fprintf(stderr, "lyra: the bundle defines no global function \"launch\"\n");
    }
    return loaded && hasLaunch;
}

// A sprite sheet of our own in the writable directory: a 64 × 32 picture of two 32 × 32 cells
// (a yellow ring and a green diamond on transparency) and its property list (format 3, one
// alias). Returns the sheet's path, or an empty string when it cannot be written.
std::string writeSpriteSheet()
{
    const std::string dir = FileUtils::getInstance()->getWritablePath() + "runner-sheet/";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    constexpr int kCell = 32;
    std::vector<unsigned char> rgba(static_cast<size_t>(kCell * 2 * kCell * 4), 0);
    for (int y = 0; y < kCell; ++y) {
        for (int x = 0; x < kCell * 2; ++x) {
            const float cx = (x % kCell) - (kCell - 1) / 2.0f;
            const float cy = y - (kCell - 1) / 2.0f;
            const bool ring = x < kCell && std::hypot(cx, cy) < 15.0f && std::hypot(cx, cy) > 9.0f;
            const bool diamond = x >= kCell && std::fabs(cx) + std::fabs(cy) < 15.0f;
            unsigned char* p = rgba.data() + (static_cast<size_t>(y) * kCell * 2 + x) * 4;
            if (ring) {
                p[0] = 250, p[1] = 210, p[2] = 40, p[3] = 255;
            } else if (diamond) {
                p[0] = 40, p[1] = 200, p[2] = 90, p[3] = 255;
            }
        }
    }
    auto* image = new Image();
    const bool saved = image->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), kCell * 2, kCell, 8) &&
                       image->saveToFile(dir + "sheet.png", false);
    image->release();
    if (!saved) {
        return std::string();
    }
    std::ofstream plist(dir + "sheet.plist", std::ios::trunc);
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
             "<key>frames</key><dict>\n"
             "<key>ring.png</key><dict><key>spriteSize</key><string>{32,32}</string>"
             "<key>spriteOffset</key><string>{0,0}</string><key>spriteSourceSize</key><string>{32,32}</string>"
             "<key>textureRect</key><string>{{0,0},{32,32}}</string><key>textureRotated</key><false/>"
             "<key>aliases</key><array><string>ring</string></array></dict>\n"
             "<key>diamond.png</key><dict><key>spriteSize</key><string>{32,32}</string>"
             "<key>spriteOffset</key><string>{0,0}</string><key>spriteSourceSize</key><string>{32,32}</string>"
             "<key>textureRect</key><string>{{32,0},{32,32}}</string><key>textureRotated</key><false/>"
             "<key>aliases</key><array/></dict>\n"
             "</dict>\n<key>metadata</key><dict><key>format</key><integer>3</integer>"
             "<key>textureFileName</key><string>sheet.png</string></dict>\n</dict>\n</plist>\n";
    return plist ? dir + "sheet.plist" : std::string();
}

// A row of sprites from the sheet above the band: self-rendering ones on the left, a batch
// node's on the right, every other one flipped and turned.
void addSheetSprites(Scene* scene)
{
    const std::string sheet = writeSpriteSheet();
    if (sheet.empty()) {
        log("the runner's sprite sheet could not be written");
        return;
    }
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    frames->addSpriteFramesWithFile(sheet);
    SpriteFrame* ring = frames->getSpriteFrameByName("ring");
    SpriteFrame* diamond = frames->getSpriteFrameByName("diamond.png");
    if (!ring || !diamond) {
        log("the runner's sprite sheet could not be read");
        return;
    }
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(ring->getTexture());
    if (!batch) {
        return;
    }
    scene->addChild(batch);
    constexpr int kSprites = 16;
    for (int i = 0; i < kSprites; ++i) {
        Sprite* sprite = Sprite::createWithSpriteFrame(i % 2 == 0 ? ring : diamond);
        if (!sprite) {
            continue;
        }
        sprite->setPosition(Vec2(60.0f + i * 56.0f, kBandHeight + 40.0f));
        sprite->setScale(1.5f);
        if (i % 4 == 1) {
            sprite->setFlippedX(true);
            sprite->setRotation(30.0f);
        }
        if (i < kSprites / 2) {
            scene->addChild(sprite);
        } else {
            batch->addChild(sprite);
        }
    }
}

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
    auto* app = new AppDelegate();

    const bool configPresent = FileUtils::getInstance()->isFileExist("publicscript/gameconfig.lua");
    if (!configPresent) {
        std::fprintf(stderr, "lyra: publicscript/gameconfig.lua is missing from the bundle\n");
    }
    installStartupWatch();
    g_watching = true;
    if (!AppController::didFinishLaunching()) {
        std::fprintf(stderr, "lyra: no OpenGL ES 2.0 surface could be made\n");
        delete app;
        return 1;
    }
    g_watching = false;
    const bool startupFailed = !configPresent || g_startupError || !startupScriptsLoaded();
    GLView* glview = director->getOpenGLView();
    if (options.stats) {
        director->setDisplayStats(true);
    }

    if (!director->getRunningScene()) {
        Scene* scene = Scene::create();
        scene->addChild(Backdrop::create());
        // A band along the bottom fading from dark blue into the backdrop.
        LayerGradient* band = LayerGradient::create(Color4B(10, 20, 80, 255), Color4B(10, 20, 80, 0));
        band->setContentSize(Size(kDesignWidth, kBandHeight));
        scene->addChild(band);
        scene->addChild(Slider::create());
        addSheetSprites(scene);
        if (ParticleFire* fire = ParticleFire::create()) {
            scene->addChild(fire);
        }
        director->runWithScene(scene);
    }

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

    // The host goes first (its tick and listeners leave the director), then the director.
    delete app;
    view->setInputPump(nullptr);
    director->end();
    director->mainLoop();
    PoolManager::getInstance()->getCurrentPool()->clear();
    if (startupFailed) {
        return 3;
    }
    return saved ? 0 : 1;
}
