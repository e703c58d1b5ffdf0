// The runner: the game's start-up on Linux. It brings the engine up on the device view as the
// game's application does (the delegate registers the game's script interface, runs the
// bundle's publicscript/gameconfig.lua and then its global "launch"), plays a fixed number
// of frames and writes the last one to <out>/frame.png.
//
//   lyra [--frames N] [--out DIR] [--bundle DIR] [--writable DIR] [--window] [--input FILE] [--stats]
//        [--sound] [--every N] [--check-nodes] [--help]
//
// --check-nodes keeps a record of every node and checks it at the end of every frame, as the
// engine's own tests do: every node under the running scene (and under the scenes a running
// transition holds) runs, no other node does, and a node's enter and exit alternate. A broken
// rule is an engine invariant broken (said at once, counted, status 4), so a game's own CI can
// run its bundle with it; the last lines say how many frame ends were checked. It costs a
// walk of the scene graph per frame.
//
// --every N also writes every N-th presented frame as <out>/frame_NNNNNN.png (the number
// counts presented frames from 1), so a run's course can be looked at afterwards. The scripts
// may keep pictures of their own: Runner.capture("tour/01-title.png") writes the next
// presented frame under the --out directory. Every picture asked of one frame is written (the
// runner's own last frame, the periodic one and each the scripts asked for). A name outside
// --out or one of the runner's own pictures is refused at the call, told at the script's line;
// the runner names each picture that was not written at the end, and counts it.
//
// The last line of the run says how many frames were played and how many of them the
// director drew, and why it skipped the others.
// --input plays a script of device input (typed text, keys, touches, accelerometer samples,
// one event per line at a frame; see platform/linux/InputScript.h) into the device view.
// --stats shows the director's statistics overlay, as the "lyra.display_fps" key would.
// Window keys and the input script's key lines reach the scripts' keyboard listeners
// (platform/linux/WindowKeys.h has the codes).
//
// Headless unless --window is given and a display is there; headless frames run on the
// frame clock's fixed step, so two runs draw the same pictures, and the first frame after
// start-up gets a whole step, so even a one-frame run draws the scene. A headless run plays
// its sounds into OpenAL Soft's null back-end unless --sound asks for the system's sound
// device (or ALSOFT_DRIVERS names the back-ends to try); a window always gets the sound device.
//
// An engine line (lyra: …, standard output) that comes again right after itself is said once,
// then "lyra: last line repeated N more times" before the next different line or at the end;
// whatever comes between, an engine line is printed at most three times in the run, and the
// times it came after that are said before the last line ("lyra: printed 3 times, then N more
// times: …"). The game's own log lines (sBaseFun:LYLuaLog) are printed every time.
// Every Lua error of the run (start-up, handlers, scheduled functions, listeners, host
// events, server messages) goes to standard error with its traceback, once per message and
// place; at the end the runner says how often each came. An engine assertion or "Invalid
// Native Object" logged while a script call runs is said with the script's place (the first
// Lua frame) and counts as such an error.
//
// SIGTERM, SIGHUP and SIGINT (a service manager, a closed terminal, Ctrl-C) ask the frames to
// stop: the run ends in order as after its last frame (the scenes exit, the game's saved values
// and the changes kept for a busy lock are written), and the runner then ends by that signal,
// unless it lost data (status 5). A second such signal, of whichever kind, ends it at once. A
// signal ignored when the runner starts (nohup) stays ignored. SIGXFSZ is ignored: a write past
// the file size limit fails (EFBIG) with a line, as on a full disk, and the run goes on. SIGPIPE
// ends nothing: a write to standard output or error whose reader is gone (lyra ... | head) fails,
// the run goes on without that stream, says so once on the other, and ends in order.
//
// Exit status: 0 when all went well (a run the scripts ended, which has no last frame to
// write, included), 1 when no GL surface could be made or the last frame could not be written, 2 for bad
// options, an unreadable input script or a bundle directory that is missing or holds no
// publicscript/gameconfig.lua (checked before the engine starts), 3 when a start-up script
// failed (publicscript/gameconfig.lua or "launch" raised, or "launch" is missing), 4 when a
// Lua error was raised after start-up, such an engine message logged at any time, a broken
// engine invariant (counted whether or not a script call was under way), or a picture the
// scripts asked for was not written (with --check-nodes, a node the frame-end check finds in
// the wrong state is such an invariant), 5 when the run lost data: the orderly end could not write
// what the game saved (the user defaults set since their last write, changes kept while another
// process held a file's lock); its last lines name each file with how many changes, and 5 wins
// over 1, 3 and 4. At the end the scenes exit and are cleaned up while the scripts can still
// hear it.
#include "base/AutoreleasePool.h"
#include "platform/KeptFileChanges.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/ScriptSupport.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/WritableName.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/FrameCapture.h"
#include "platform/linux/FrameClock.h"
#include "platform/linux/GLViewImpl.h"
#include "platform/linux/InputScript.h"
#include "game/Interface/DeviceViewDrawing.h"
#include "game/Interface/DeviceViewTree.h"
#include "services/DeviceStandIns.h"
#include "platform/linux/LYDirectorCaller.h"
#include "platform/linux/LYEAGLView.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include "2d/NodeLifeCheck.h"

#include "AppController.h"
#include "AppDelegate.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace lyra;

constexpr long kDefaultFrames = 120;
constexpr const char* kDefaultOut = "out/";
constexpr const char* kConfigScript = "publicscript/gameconfig.lua";

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitNoPicture = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStartupFailed = 3;
constexpr int kExitScriptErrors = 4;
constexpr int kExitLostData = 5;

struct Options
{
    long frames = kDefaultFrames;
    std::string out = kDefaultOut;
    bool window = false;
    std::string input;
    bool stats = false;
    bool sound = false;
    long every = 0;
    bool checkNodes = false;
};

constexpr const char* kUsage = "usage: lyra [--frames N] [--out DIR] [--bundle DIR] [--writable DIR] [--window] "
                                "[--input FILE] [--stats] [--sound] [--every N] [--check-nodes] [--help]\n";

void printUsage()
{
    std::fputs(kUsage, stderr);
}

// --help: every option and every line of an input script, on standard output.
void printHelp()
{
    std::printf("%s\n", kUsage);
    std::printf(
        "Plays a bundle headless (or in a window) for a number of frames and writes the last one.\n\n"
        "options:\n"
        "  --frames N      frames to play (default %ld); a headless frame is a fixed step of the frame\n"
        "                  clock, not wall time: the run plays as fast as it can\n"
        "  --out DIR       where frame.png and the scripts' pictures go (default %s)\n"
        "  --bundle DIR    the bundle to play (default samples/demo); it holds publicscript/gameconfig.lua\n"
        "  --writable DIR  the bundle's writable directory (default a directory of its own under\n"
        "                  $XDG_DATA_HOME/lyra/)\n"
        "  --window        a window when a display is there (real time), else headless\n"
        "  --input FILE    plays a script of device input, lines below\n"
        "  --stats         shows the director's statistics overlay\n"
        "  --sound         plays sound on the system's device (headless runs use the null device)\n"
        "  --every N       also writes every N-th frame as <out>/frame_NNNNNN.png\n"
        "  --check-nodes   check every node's running state at the end of every frame; a node in the\n"
        "                  wrong state is a broken engine invariant, which counts as a script error\n"
        "  --help, -h      this text\n\n"
        "input script: one event per line, \"<frame> <event> <arguments>\", frames from 1; blank lines\n"
        "and lines starting with # are skipped:\n"
        "  5 text hello           typed text (the rest of the line, UTF-8)\n"
        "  6 mark ab              composition text; unmark commits it\n"
        "  7 unmark \n"
        "  8 backspace \n"
        "  9 key escape press     a window key by name (a-z, 0-9, space, left, right, up, down, escape,\n"
        "                         enter, tab, backspace, f1-f25, kp_0-kp_9, ...) or code: press, release\n"
        "                         or repeat (key 4 press is the digit key 4)\n"
        " 10 char 97              a typed character by code point\n"
        " 11 accel 0.5 0.25 -1    an accelerometer sample: x y z in g, an optional time in s\n"
        " 12 touch began 1 100 200  a finger: began, moved, ended or cancelled, its id, x y in points\n"
        " 13 alert 0              presses that button of the newest alert view\n"
        " 14 native tap TITLE     the device's own views: tap TITLE, type PLACEHOLDER TEXT, row N,\n"
        "                         delete N, disclosure N\n\n"
        "exit status: 0 all went well (a run the scripts ended included: it has no last frame to write);\n"
        "1 no GL surface, or the last frame not written; 2 bad options,\n"
        "input script or bundle; 3 a start-up script failed; 4 script errors (Lua errors, engine\n"
        "messages of script calls, broken invariants, pictures not written); 5 the run lost data (the\n"
        "end could not write what the game saved; the last lines name each file).\n"
        "SIGTERM, SIGHUP, SIGINT: the run ends in order, then by that signal; a second one, whichever, ends it\n"
        "at once. A closed standard output or error (lyra ... | head) is said on the other; the run goes on.\n",
        kDefaultFrames, kDefaultOut);
}

// The signal that asked the frames to stop (0: none yet).
volatile std::sig_atomic_t s_endSignal = 0;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
// Which of them the runner took (those ignored at its start stay ignored).
volatile std::sig_atomic_t s_endSignalTaken[3] = {0, 0, 0};

// The first asks the frames to stop, and gives every one of them back its default: a second,
// whichever, ends the runner at once. The handler runs with all three blocked, so one that
// comes meanwhile waits, then ends it.
void askTheFramesToEnd(int signal)
{
    if (s_endSignal == 0) {
        s_endSignal = signal;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (s_endSignalTaken[i]) {
            struct sigaction initial = {};
            initial.sa_handler = SIG_DFL;
            sigemptyset(&initial.sa_mask);
            ::sigaction(kEndSignals[i], &initial, nullptr);
        }
    }
}

// A write to a pipe whose reader is gone (lyra ... | head) fails with EPIPE rather than ending
// the runner: the run goes on, and ends in order. A handler rather than SIG_IGN, so that what
// the scripts start (os.execute, io.popen) gets the default back at its exec.
void writeToAClosedPipeFails(int) {}

// SIGTERM, SIGHUP and SIGINT end the run in order, the first of them; SIGPIPE does not end it.
// Signals ignored at start stay so.
void endInOrderOnSignals()
{
    for (size_t i = 0; i < 3; ++i) {
        struct sigaction now = {};
        if (::sigaction(kEndSignals[i], nullptr, &now) == 0 && now.sa_handler == SIG_IGN) {
            continue;
        }
        s_endSignalTaken[i] = 1;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (!s_endSignalTaken[i]) {
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = askTheFramesToEnd;
        sigemptyset(&action.sa_mask);
        for (const int other : kEndSignals) {
            sigaddset(&action.sa_mask, other);
        }
        action.sa_flags = SA_RESTART;
        ::sigaction(kEndSignals[i], &action, nullptr);
    }
    struct sigaction pipe = {};
    if (::sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler != SIG_IGN) {
        struct sigaction action = {};
        action.sa_handler = writeToAClosedPipeFails;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGPIPE, &action, nullptr);
    }
    // A write past the file size limit fails as a full disk does, and is said; the run goes on.
    std::signal(SIGXFSZ, SIG_IGN);
}

// Standard output or error that can no longer be written (its reader gone: a pipe into head or
// a log reader that restarted; a full disk): the run goes on without it, and says so once on
// the other stream, if that one still works. Looked at after every frame and at the end.
void sayLostOutputs()
{
    static bool outSaid = false;
    static bool errSaid = false;
    auto why = [](int fd) {
        struct pollfd probe = {fd, POLLOUT, 0};
        return ::poll(&probe, 1, 0) == 1 && (probe.revents & POLLERR) != 0 ? "its reader has closed it"
                                                                           : "a write failed";
    };
    std::fflush(stdout);
    std::fflush(stderr);
    if (!outSaid && std::ferror(stdout)) {
        outSaid = true;
        std::fprintf(stderr, "lyra: standard output cannot be written (%s): its lines are dropped, the run goes on\n",
                     why(STDOUT_FILENO));
        std::fflush(stderr);
    }
    if (!errSaid && std::ferror(stderr)) {
        errSaid = true;
        std::fprintf(stdout, "lyra: standard error cannot be written (%s): its lines are dropped, the run goes on\n",
                     why(STDERR_FILENO));
        std::fflush(stdout);
    }
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "a signal";
    }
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
        } else if (arg == "--sound") {
            options->sound = true;
        } else if (arg == "--check-nodes") {
            options->checkNodes = true;
        } else if (arg == "--help" || arg == "-h") {
            printHelp();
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
        } else if (arg == "--every" || arg.rfind("--every=", 0) == 0) {
            if (!value("--every", &text)) {
                return false;
            }
            char* end = nullptr;
            const long every = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || every < 1 || every > 1000000) {
                std::fprintf(stderr, "lyra: --every wants a whole number of at least 1, not '%s'\n", text.c_str());
                return false;
            }
            options->every = every;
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

// The Lua errors of the run, each distinct message and place once, in the order first seen.
class ScriptErrorTally
{
public:
    void add(const std::string& message, const std::string& where, const std::string& traceback)
    {
        ++_luaErrors;
        const std::string key = message + '\n' + where;
        auto found = _index.find(key);
        if (found != _index.end()) {
            ++_entries[found->second].count;
            return;
        }
        // Said at once and in full, so that it comes before whatever the error causes.
        std::fprintf(stderr, "lyra: Lua error: %s\n", traceback.c_str());
        std::fflush(stderr);
        _index.emplace(key, _entries.size());
        _entries.push_back({message, where, 1});
    }

    // A message the engine logged about a script's call (an assertion, a conversion that
    // failed): it counts as a Lua error, and is said once with the script's place.
    void addEngineMessage(const std::string& message, const std::string& where)
    {
        const std::string key = message + '\n' + where;
        auto found = _index.find(key);
        if (found != _index.end()) {
            ++_entries[found->second].count;
            return;
        }
        std::fprintf(stderr, "lyra: engine message during a script call at %s: %s\n",
                     where.empty() ? "(no line)" : where.c_str(), message.c_str());
        std::fflush(stderr);
        _index.emplace(key, _entries.size());
        _entries.push_back({message, where, 1});
    }

    // A broken invariant of the engine (base/Macros.h, LYINVARIANT): a defect, not the scripts'
    // mistake, yet counted as their errors are, whether or not a script call was under way, so
    // that a game's own CI sees it. Said once per message, with the script's place when a
    // script call was under way.
    void addInvariant(const std::string& message, const std::string& where)
    {
        const std::string text = "engine invariant broken: " + message;
        const std::string key = text + '\n' + where;
        auto found = _index.find(key);
        if (found != _index.end()) {
            ++_entries[found->second].count;
            return;
        }
        std::fprintf(stderr, "lyra: %s%s\n", text.c_str(), where.empty() ? "" : (" (during a script call at " + where + ")").c_str());
        std::fflush(stderr);
        _index.emplace(key, _entries.size());
        _entries.push_back({text, where, 1});
    }

    // The Lua errors raised, without the engine messages.
    size_t luaErrors() const { return _luaErrors; }

    // Lua errors and engine messages.
    size_t total() const
    {
        size_t sum = 0;
        for (const Entry& entry : _entries) {
            sum += entry.count;
        }
        return sum;
    }

    // The count of every error, for the end of the run.
    void summarise() const
    {
        if (_entries.empty()) {
            return;
        }
        // Engine messages of the scripts' calls are among them: "script errors".
        std::fprintf(stderr, "lyra: %zu script error(s) in this run, %zu distinct:\n", total(), _entries.size());
        for (const Entry& entry : _entries) {
            // Lua's own messages start with the place already.
            const bool placed = entry.where.empty() || entry.message.compare(0, entry.where.size(), entry.where) == 0;
            std::fprintf(stderr, "lyra:   %zu x %s%s\n", entry.count, entry.message.c_str(),
                         placed ? "" : (" (at " + entry.where + ")").c_str());
        }
    }

private:
    struct Entry
    {
        std::string message;
        std::string where;
        size_t count = 0;
    };
    std::vector<Entry> _entries;
    std::map<std::string, size_t> _index;
    size_t _luaErrors = 0;
};

// The run's tally while it lasts, for the invariant handler (a plain function).
ScriptErrorTally* s_runErrors = nullptr;
// The tally is the main thread's: an invariant another thread finds (a network client's) is
// counted apart, and said at the end.
const std::thread::id s_runnerThread = std::this_thread::get_id();
std::atomic<size_t> s_offThreadInvariants{0};

void countBrokenInvariant(const char* message)
{
    if (std::this_thread::get_id() != s_runnerThread) {
        s_offThreadInvariants.fetch_add(1);
        return;
    }
    if (s_runErrors == nullptr) {
        return;
    }
    // Not LuaEngine::getInstance: that would make a new engine once the application closed its own.
    ScriptEngineManager* manager = ScriptEngineManager::getInstanceIfExists();
    auto* engine = manager ? dynamic_cast<LuaEngine*>(manager->getScriptEngine()) : nullptr;
    LuaStack* stack = engine ? engine->getStack() : nullptr;
    s_runErrors->addInvariant(message, stack ? LuaStack::scriptPlace(stack->getState()) : std::string());
}

// What the frames of the run came to. A frame the director skips draws nothing: its time step
// was zero (the director's clock starts afresh after a resume, a change of frame rate, a
// restarted animation or a screen capture), or the animation was stopped.
struct FrameTally
{
    long played = 0;
    long drawn = 0;
    long zeroStep = 0;
    long stopped = 0;

    static std::string count(long n, const char* one, const char* many)
    {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    }

    std::string frames() const { return count(played, "frame", "frames"); }

    std::string drawing() const
    {
        if (drawn == played) {
            return played == 1 ? "drawn" : "all drawn";
        }
        std::string text = std::to_string(drawn) + " drawn";
        if (zeroStep > 0) {
            text += ", " + count(zeroStep, "frame", "frames") +
                    " skipped by the director for a zero time step (its clock starts afresh after a resume, a "
                    "restarted animation, a new frame rate or a screen capture)";
        }
        if (stopped > 0) {
            text += ", " + count(stopped, "frame", "frames") + " not drawn while the animation was stopped";
        }
        return text;
    }
};

// Refuses a bundle the game could not start from, naming the directory; before anything of
// the engine exists.
bool checkBundle()
{
    const std::string bundle = FileUtilsLinux::getBundleDirectory();
    std::error_code ec;
    if (!std::filesystem::is_directory(bundle, ec)) {
        std::fprintf(stderr, "lyra: the bundle directory %s does not exist\n", bundle.c_str());
        return false;
    }
    const std::filesystem::path config = std::filesystem::path(bundle) / kConfigScript;
    if (!std::filesystem::is_regular_file(config, ec)) {
        std::fprintf(stderr, "lyra: the bundle directory %s holds no %s\n", bundle.c_str(), kConfigScript);
        return false;
    }
    return true;
}

// After start-up: the configuration script must have loaded and "launch" must exist.
bool startupScriptsLoaded()
{
    lua_State* L = LuaEngine::getInstance()->getStack()->getState();
    const int top = lua_gettop(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_getfield(L, -1, kConfigScript);
    const int loadedType = lua_type(L, -1);
    lua_getglobal(L, "launch");
    const bool hasLaunch = lua_isfunction(L, -1);
    lua_settop(L, top);
    // A failed require leaves nothing or its sentinel (a light userdata) behind.
    const bool loaded = loadedType != LUA_TNIL && loadedType != LUA_TLIGHTUSERDATA;
    if (!loaded) {
        // The script's own error is reported above; "launch" missing is what follows from it.
        std::fprintf(stderr, "lyra: %s did not load (its error is above)%s\n", kConfigScript,
                     hasLaunch ? "" : ", so it defined no global function \"launch\" to call");
    } else if (!hasLaunch) {
        std::fprintf(stderr, "lyra: the bundle defines no global function \"launch\"\n");
    }
    return loaded && hasLaunch;
}

// Where Runner.capture writes: the run's --out directory.
std::string& captureDirectory()
{
    static std::string directory;
    return directory;
}

// The run's --every (0: none), whose pictures Runner.capture must not replace.
long& captureEvery()
{
    static long every = 0;
    return every;
}

// Every picture of the run that was not written, in the order they failed: those refused when
// asked (with why) and those that could not be written later. Named at the end, and counted.
std::vector<std::string>& picturesNotWritten()
{
    static std::vector<std::string> pictures;
    return pictures;
}

// Why the runner keeps a name for itself: its own last frame and the --every pictures, which a
// script's picture would replace (or be replaced by) without a word. Empty for any other name.
std::string runnersOwnPicture(const std::filesystem::path& name)
{
    const std::string normal = name.lexically_normal().string();
    if (normal == "frame.png") {
        return "frame.png is the runner's own picture of the last frame";
    }
    const std::string prefix = "frame_";
    const std::string suffix = ".png";
    if (captureEvery() > 0 && normal.size() > prefix.size() + suffix.size() && normal.rfind(prefix, 0) == 0 &&
        normal.compare(normal.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        std::all_of(normal.begin() + static_cast<long>(prefix.size()),
                    normal.end() - static_cast<long>(suffix.size()), [](char c) { return c >= '0' && c <= '9'; })) {
        return normal + " is a name of the pictures --every writes";
    }
    return std::string();
}

// Runner.capture(name): the next presented frame, device views included, is kept as
// <out>/<name> (a tour keeps one picture per scene). The name stays under the output directory
// and leaves the runner's own pictures alone. Returns true, or nil and why; a refusal is also
// told as an engine message at the script's line (a script that ignores the answer still
// learns of it, and it counts against the run) and the picture is named at the end.
int luaCapture(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(name: string) \u2192 true, or nil and why";
    std::string error;
    std::string asked;
    std::filesystem::path path;
    if (lua_type(L, 1) != LUA_TSTRING) {
        error = "Runner.capture takes a file name";
        asked = std::string("(a ") + luaL_typename(L, 1) + ")";
    } else {
        size_t length = 0;
        const char* text = lua_tolstring(L, 1, &length);
        asked.assign(text, length);
        const std::filesystem::path name(asked);
        if (!refusedInsideName(asked).empty()) {
            error = "Runner.capture writes only under the output directory, not '" + name.string() + "'";
        } else if (const std::string own = runnersOwnPicture(name); !own.empty()) {
            error = "Runner.capture: " + own;
        } else {
            path = std::filesystem::path(captureDirectory()) / name;
        }
    }
    LYEAGLView* view = nullptr;
    if (error.empty()) {
        Director* director = Director::peekInstance();
        GLView* glview = director ? director->getOpenGLView() : nullptr;
        view = glview ? static_cast<LYEAGLView*>(glview->getEAGLView()) : nullptr;
        if (!view) {
            error = "Runner.capture: there is no view to capture";
        }
    }
    if (error.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
            error = "Runner.capture: cannot make " + path.parent_path().string() + ": " + ec.message();
        }
    }
    if (!error.empty()) {
        picturesNotWritten().push_back(asked + " (refused: " + error + ")");
        LuaStack::reportEngineMessage(L, error);
        lua_pushnil(L);
        lua_pushlstring(L, error.data(), error.size());
        return 2;
    }
    view->captureNextFrame(path.string());
    lua_pushboolean(L, 1);
    return 1;
}

// The runner's own table for the bundle's scripts (the script reference reads its functions
// from here).
void registerRunnerTable(lua_State* L)
{
    lua_newtable(L);
    lua_setglobal(L, "Runner");
    lua_getglobal(L, "Runner");
    lua_pushstring(L, "capture");
    lua_pushcfunction(L, luaCapture);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

} // namespace

int main(int argc, char** argv)
{
    endInOrderOnSignals();
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        printUsage();
        return kExitUsage;
    }
    InputScript input;
    if (!options.input.empty()) {
        std::string error;
        if (!input.load(options.input, &error)) {
            std::fprintf(stderr, "lyra: --input %s\n", error.c_str());
            return kExitUsage;
        }
    }
    if (!checkBundle()) {
        return kExitUsage;
    }
    // Before the first node, which the record would not know.
    if (options.checkNodes) {
        node_life::enable();
    }
    // A refused call made every frame would say its line every frame, among the game's own
    // output: each run of one line is said once, then how many times it came again, and no
    // line is printed more than three times in the run (base/Log.h).
    setLogRepeatsFolded(true);
    // Said since, without --writable, every bundle has a directory of its own.
    log("writable directory %s", FileUtilsLinux::getWritableDirectory().c_str());

    const char* display = std::getenv("DISPLAY");
    const bool windowed = options.window && display && display[0];
    DeviceGLContext::setSurfaceMode(windowed ? DeviceGLContext::SurfaceMode::Auto
                                             : DeviceGLContext::SurfaceMode::Headless);
    // Nobody listens to a headless run, and probing the system's devices costs a sound
    // server's client library and a screenful of its errors when no server answers. Before
    // anything opens a device; a setting already in the environment is the user's choice.
    if (!windowed && !options.sound) {
        setenv("ALSOFT_DRIVERS", "null", 0);
    }

    std::error_code ec;
    std::filesystem::create_directories(options.out, ec);
    const std::string framePath = (std::filesystem::path(options.out) / "frame.png").string();

    // The engine's own scripts come after the bundle's files, so a bundle may still ship its
    // own compatibility scripts.
    FileUtils::getInstance()->addSearchPath(LYRA_ENGINE_SCRIPTS);
    // The Lua state comes up first: the engine's optional compatibility scripts, which a
    // bundle need not carry, are no errors of the bundle's.
    LuaEngine::getInstance();
    captureDirectory() = options.out;
    captureEvery() = options.every;
    registerRunnerTable(LuaEngine::getInstance()->getStack()->getState());
    ScriptErrorTally errors;
    LuaStack::setErrorObserver(
        [&errors](const std::string& message, const std::string& where, const std::string& traceback) {
            errors.add(message, where, traceback);
        });
    LuaStack::setEngineMessageObserver(
        [&errors](const std::string& message, const std::string& where) { errors.addEngineMessage(message, where); });
    s_runErrors = &errors;
    setInvariantHandler(countBrokenInvariant);

    // What the end of the run could not write: said as the run's last lines.
    std::vector<UnwrittenChanges> lost;
    Director::setUnwrittenAtTheEnd([&lost](std::vector<UnwrittenChanges> unwritten) {
        lost.insert(lost.end(), unwritten.begin(), unwritten.end());
    });

    Director* director = Director::getInstance();
    auto* app = new AppDelegate();
    bool launched = false;
    // The device view the run draws into and captures, held from before the scripts run: a
    // script may end the director (endToLua, the documented way to quit) in any frame, or the
    // GL view, which let go of this native view.
    LYEAGLView* view = nullptr;
    {
        // The configuration script and launch run here; the director they may ask to end is
        // used below, and ends at the first frame's pass instead.
        Director::HostHold hold("the game's start-up");
        launched = AppController::didFinishLaunching([&view](LYEAGLView* made) {
            view = made;
            view->retain();
        });
    }
    if (!launched) {
        if (view) {
            view->release();
        }
        std::fprintf(stderr, "lyra: no OpenGL ES 2.0 surface could be made\n");
        Director::setUnwrittenAtTheEnd(nullptr);
        delete app;
        LuaStack::setErrorObserver(nullptr);
        LuaStack::setEngineMessageObserver(nullptr);
        setInvariantHandler(nullptr);
        s_runErrors = nullptr;
        return kExitNoPicture;
    }
    // Only a script that raised failed the start-up; an engine message of start-up still
    // counts as an error of the run below.
    const bool scriptsLoaded = startupScriptsLoaded();
    const bool startupFailed = errors.luaErrors() > 0 || !scriptsLoaded;
    const size_t startupErrors = errors.luaErrors();
    if (options.stats) {
        director->setDisplayStats(true);
    }
    // The director's purge ends the GL view and deletes the director: the run asks for the
    // director afresh after running frames.
    if (!options.input.empty()) {
        view->setInputPump([&input, view](unsigned long poll) { input.deliver(view, poll); });
        // "alert N" lines press the newest alert view of the device's stand-in.
        InputScript::alertPresser() = [](int button) { device_services::PressAlert(button); };
        // "native" lines act on the native views (dialogs and account screens).
        InputScript::nativeHand() = [](const std::string& verb, const std::string& argument) {
            bool done = false;
            if (verb == "tap") {
                done = device_view_tree::tapButton(argument);
            } else if (verb == "type") {
                const size_t space = argument.find(' ');
                const std::string placeholder = argument.substr(0, space);
                std::shared_ptr<DeviceView> field = device_view_tree::find("textfield", placeholder);
                done = device_view_tree::typeText(placeholder,
                                                  space == std::string::npos ? "" : argument.substr(space + 1));
                // What goes into a secure field stays out of the log.
                if (field && field->secure) {
                    lyra::log("[input] native type %s: %s", placeholder.c_str(), done ? "done" : "nothing there");
                    return;
                }
            } else if (verb == "row" || verb == "delete") {
                const int row = std::atoi(argument.c_str());
                done = verb == "row" ? device_view_tree::selectRow(row) : device_view_tree::deleteRow(row);
            } else if (verb == "disclosure") {
                done = device_view_tree::tapDisclosure();
            }
            lyra::log("[input] native %s %s: %s", verb.c_str(), argument.c_str(), done ? "done" : "nothing there");
        };
    }
    // The device's own views (dialogs, the loading indicator, web views) stand over every frame
    // and take the touches and typing that land on them.
    device_view_drawing::install();
    if (options.every > 0) {
        view->setFrameCapture(options.out, static_cast<unsigned int>(options.every));
    }
    // The animation started before the scripts ran and its first frame would be a zero step,
    // which draws nothing: start it again now, and give that first frame a whole step.
    director->startAnimation();
    director->setNextDeltaTimeZero(false);
    FrameClock::restartPacing();

    // The frames are played one at a time, so that the summary can say what each came to.
    FrameTally tally;
    std::vector<std::string>& unwritten = picturesNotWritten();
    bool endedByScripts = false;
    auto play = [&](long count) {
        for (long i = 0; i < count && !endedByScripts && s_endSignal == 0; ++i) {
            const unsigned int drawnBefore = director->getTotalFrames();
            const unsigned long presentedBefore = view->getPresentedFrameCount();
            if (LYDirectorCaller::runFrames(1) == 0) {
                return; // the window was closed
            }
            ++tally.played;
            if (Director::peekInstance() != director) {
                endedByScripts = true;
                return;
            }
            if (director->getTotalFrames() != drawnBefore) {
                ++tally.drawn;
            } else if (auto* driven = dynamic_cast<DisplayLinkDirector*>(director); driven && driven->isInvalid()) {
                ++tally.stopped;
            } else {
                ++tally.zeroStep;
            }
            if (view->getPresentedFrameCount() != presentedBefore) {
                for (const std::string& path : view->lastFailedCaptures()) {
                    if (path != framePath) {
                        unwritten.push_back(path);
                    }
                }
            }
            sayLostOutputs();
        }
    };
    play(options.frames - 1);
    bool saved = false;
    const bool endedBySignal = s_endSignal != 0;
    if (!endedByScripts && !endedBySignal) {
        const unsigned long presented = view->getPresentedFrameCount();
        // The runner's own picture joins whatever the scripts asked of the last frame.
        view->captureNextFrame(framePath);
        play(1);
        if (!endedByScripts && view->getPresentedFrameCount() > presented) {
            const std::vector<std::string>& failed = view->lastFailedCaptures();
            saved = std::find(failed.begin(), failed.end(), framePath) == failed.end();
        } else if (!endedByScripts) {
            // The last frame drew nothing new (the director skipped it): every picture
            // waiting for it keeps what the surface holds.
            const std::vector<std::string> pending = view->takePendingCaptures();
            const std::vector<uint8_t> pixels = view->readPixels();
            for (const std::string& path : pending) {
                const bool written =
                    !pixels.empty() && FrameCapture::writePNG(path, view->getWidth(), view->getHeight(), pixels);
                if (path == framePath) {
                    saved = written;
                } else if (!written) {
                    log("cannot save the frame to %s", path.c_str());
                    unwritten.push_back(path);
                }
            }
        }
    }
    // Asked for, but no frame came after: the scripts ended the director, or the window closed.
    for (const std::string& path : view->takePendingCaptures()) {
        if (path != framePath) {
            unwritten.push_back(path);
        }
    }

    const std::string frameLine = std::string("last frame ") + (saved ? "written to " : "NOT written to ") + framePath;
    // The counts of the lines held back come before the run's last line.
    flushLogRepeats();
    if (endedByScripts) {
        // Not a failure: the scripts quit before the frames asked for were played, so there is
        // no last frame of the runner's to write, and their errors decide the status.
        log("played %s, then the scripts ended the director; no last frame to write (%s is written only when "
            "the frames asked for are all played)",
            tally.frames().c_str(), framePath.c_str());
    } else if (endedBySignal) {
        log("played %s, then %s asked the run to end; it ends in order (another one ends it at once)",
            tally.frames().c_str(), signalName(s_endSignal));
    } else {
        log("played %s, %s; %s", tally.frames().c_str(), tally.drawing().c_str(), frameLine.c_str());
    }
    director = nullptr;
    director = nullptr;

    // The scenes leave for good first, while the game host and the scripts are there to hear
    // it ("exit", then "cleanup": where a script lets go of what it kept for the game's life).
    // Then the host goes (its tick and listeners leave the director), then the director,
    // unless the scripts ended it already.
    if (Director* running = Director::peekInstance()) {
        running->endScenes();
    }
    delete app;
    device_view_drawing::uninstall();
    view->setInputPump(nullptr);
    view->release();
    if (Director* running = Director::peekInstance()) {
        running->end();
        running->mainLoop();
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    LuaStack::setErrorObserver(nullptr);
    LuaStack::setEngineMessageObserver(nullptr);
    setInvariantHandler(nullptr);
    s_runErrors = nullptr;

    flushLogRepeats();
    if (options.checkNodes) {
        std::fprintf(stderr, "lyra: node check: %lu frame end(s) checked, %lu engine invariant(s) broken in the run\n",
                     node_life::checkedFrames(), brokenInvariantCount());
    }
    errors.summarise();
    const size_t offThread = s_offThreadInvariants.load();
    if (offThread > 0) {
        std::fprintf(stderr, "lyra: %zu engine invariant(s) broken on other threads (their lines are above)\n",
                     offThread);
    }
    if (!unwritten.empty()) {
        std::fprintf(stderr, "lyra: %zu picture(s) the scripts asked for could not be written:\n", unwritten.size());
        for (const std::string& path : unwritten) {
            std::fprintf(stderr, "lyra:   %s\n", path.c_str());
        }
    }
    Director::setUnwrittenAtTheEnd(nullptr);
    sayLostOutputs();
    // The last lines: what the game saved that is lost.
    if (!lost.empty()) {
        std::fprintf(stderr, "lyra: the run lost data: %zu file(s) could not be written at its end:\n", lost.size());
        for (const UnwrittenChanges& left : lost) {
            std::fprintf(stderr, "lyra:   %s: %zu change(s) not written (%s)%s\n", left.target.c_str(), left.changes,
                         left.reason.c_str(), namedChanges(left).c_str());
        }
        return kExitLostData;
    }
    if (const int signal = s_endSignal) {
        // Ended in order (a signal that came during the end let it finish); the one who sent it
        // sees it end the runner, as it asked.
        std::fflush(nullptr);
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    if (startupFailed) {
        return kExitStartupFailed;
    }
    // A picture not written counts as a script's mistake, as an engine message does.
    if (errors.total() > startupErrors || !unwritten.empty() || offThread > 0) {
        return kExitScriptErrors;
    }
    return saved || endedByScripts || endedBySignal ? kExitOk : kExitNoPicture;
}
