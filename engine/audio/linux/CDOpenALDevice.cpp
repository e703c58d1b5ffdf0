/*
 * Opens and closes the audio layer's OpenAL devices and contexts, on either the system's default
 * device or a loopback device that mixes on request. open() chooses by the process-wide kind,
 * builds device and context as a pair and records loopback devices in a mutex-guarded set;
 * renderLoopback() asks that set before mixing and close() takes the device out again. Extension
 * functions are looked up once, a null pointer marking a missing extension. While a system device
 * is being opened, standard error is diverted to a temporary file, and what was written there
 * explains a failure in the log.
 */
#include "audio/linux/CDOpenALDevice.h"

#include "audio/linux/CDSoundEngine.h"
#include "base/Log.h"

#include <AL/alext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace LyraAudio {

namespace {

std::atomic<CDOpenALDevice::Kind> s_kind{CDOpenALDevice::Kind::SYSTEM};
std::atomic<bool> s_available{true};

// The devices open() made as loopback devices. Never destroyed: a music player's streaming
// thread asks about its device until the player stops it, and a player may be stopped or go
// while the process exits, after this file's statics would have been destroyed.
struct LoopbackDevices
{
    std::mutex mutex;
    std::set<ALCdevice*> devices;
};

// The first call allocates the set; C++ runs that initialisation once even when several threads
// arrive together, and later calls return the same object.
LoopbackDevices& loopbackDevices()
{
    static LoopbackDevices* shared = new LoopbackDevices();
    return *shared;
}

struct LoopbackFunctions
{
    LPALCLOOPBACKOPENDEVICESOFT open = nullptr;
    LPALCISRENDERFORMATSUPPORTEDSOFT formatSupported = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
};

const LoopbackFunctions& loopback()
{
    static const LoopbackFunctions functions = [] {
        LoopbackFunctions f;
        // Without the extension the three pointers stay null, and open() then refuses the loopback
        // kind.
        if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
            f.open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
                alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
            f.formatSupported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
                alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
            f.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
                alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        }
        return f;
    }();
    return functions;
}

using SetThreadContextFn = ALCboolean (*)(ALCcontext*);
using GetThreadContextFn = ALCcontext* (*)();

struct ThreadContextFunctions
{
    SetThreadContextFn set = nullptr;
    GetThreadContextFn get = nullptr;
};

const ThreadContextFunctions& threadContext()
{
    static const ThreadContextFunctions functions = [] {
        ThreadContextFunctions f;
        // Without the extension both pointers stay null: setThreadContext() answers false and
        // CDThreadContextScope changes nothing.
        if (alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context")) {
            f.set = reinterpret_cast<SetThreadContextFn>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
            f.get = reinterpret_cast<GetThreadContextFn>(alcGetProcAddress(nullptr, "alcGetThreadContext"));
        }
        return f;
    }();
    return functions;
}

// OpenAL Soft and the libraries it probes (ALSA's) print their complaints on standard error
// while a system device is opened: a screenful where there is no sound card, in the middle of
// the game's log. Unless the user asked for them (ALSOFT_LOGLEVEL), standard error goes to a
// file of its own for the length of the opening, and the last complaint says why none opened.
class LibraryComplaints
{
public:
    LibraryComplaints()
    {
        if (std::getenv("ALSOFT_LOGLEVEL") != nullptr) {
            return;
        }
        // Flushed before the swap, so text already buffered goes to the real standard error and
        // not into the temporary file.
        std::fflush(stderr);
        _file = std::tmpfile();
        if (_file == nullptr) {
            return;
        }
        _saved = dup(STDERR_FILENO);
        // When the diversion fails, _file goes back to null, which is the mark by which finish()
        // knows there is nothing to restore.
        if (_saved < 0 || dup2(fileno(_file), STDERR_FILENO) < 0) {
            if (_saved >= 0) {
                close(_saved);
                _saved = -1;
            }
            std::fclose(_file);
            _file = nullptr;
        }
    }

    LibraryComplaints(const LibraryComplaints&) = delete;
    LibraryComplaints& operator=(const LibraryComplaints&) = delete;

    ~LibraryComplaints() { finish(); }

    // Gives standard error back; the last line the libraries wrote, or empty.
    std::string finish()
    {
        // Null when nothing was diverted or when finish() has already run, so the destructor's
        // call after an explicit finish() does nothing.
        if (_file == nullptr) {
            return std::string();
        }
        // Flushed while the descriptor still leads to the temporary file, so that buffered
        // complaints are caught too.
        std::fflush(stderr);
        dup2(_saved, STDERR_FILENO);
        close(_saved);
        _saved = -1;
        std::string text;
        // The diverted descriptor shares this file's offset, which stands behind the last
        // complaint, so reading has to start with a rewind.
        std::rewind(_file);
        char chunk[512];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, _file)) > 0;) {
            text.append(chunk, n);
        }
        std::fclose(_file);
        _file = nullptr;
        // OpenAL Soft's own error ("AL lib: (EE) <where>: <why>") says it best; else the last line.
        std::string last;
        std::string error;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string line = text.substr(start, end - start);
            if (!line.empty()) {
                last = line;
            }
            const size_t marker = line.find("(EE) ");
            // Skips the five characters of the marker: "AL lib: (EE) open: no card" leaves "open:
            // no card". A later error replaces an earlier one.
            if (marker != std::string::npos) {
                error = line.substr(marker + 5);
            }
            start = end + 1;
        }
        return error.empty() ? last : error;
    }

private:
    std::FILE* _file = nullptr;
    int _saved = -1;
};

// Said once a run: both the sound engine and the music player try the device.
void sayOnceSoundIsOff(const std::string& why)
{
    static std::atomic<bool> said{false};
    // exchange() returns the old value, so of several threads arriving at once just one sees false
    // and logs.
    if (said.exchange(true)) {
        return;
    }
    std::string reason = why;
    if (reason.empty()) {
        const char* drivers = std::getenv("ALSOFT_DRIVERS");
        reason = drivers != nullptr ? std::string("OpenAL Soft's back-ends \"") + drivers + "\" opened none"
                                    : std::string("OpenAL Soft's back-ends opened none");
    }
    lyra::log("sound is off: no sound device could be opened (%s); sounds play nothing and playEffect answers the "
              "mute id %u",
              reason.c_str(), static_cast<unsigned>(kCDMuteId));
}

} // namespace

void CDOpenALDevice::setKind(Kind kind) { s_kind = kind; }
CDOpenALDevice::Kind CDOpenALDevice::getKind() { return s_kind; }
void CDOpenALDevice::setEffectsDeviceAvailable(bool available) { s_available = available; }
bool CDOpenALDevice::isEffectsDeviceAvailable() { return s_available; }

// Both results are cleared first and filled only at the very end, so a failure at any step leaves
// the caller with nulls; whatever was opened by then is closed on the way out. A rate of 4000
// fails the range test and becomes 44100, and so does NaN, for which both comparisons are false.
bool CDOpenALDevice::open(Purpose purpose, float mixerRate, ALCdevice** device, ALCcontext** context)
{
    *device = nullptr;
    *context = nullptr;
    if (purpose == Purpose::EFFECTS && !s_available) {
        return false;
    }
    // A rate that is not a usable number falls back to the usual one.
    ALCint rate = (mixerRate >= 8000.0f && mixerRate <= 192000.0f) ? static_cast<ALCint>(mixerRate) : 44100;
    ALCdevice* opened = nullptr;
    bool isLoop = false;
    if (s_kind == Kind::LOOPBACK) {
        const LoopbackFunctions& f = loopback();
        // All three functions are required here, so a device in the loopback set implies that the
        // render function exists; renderLoopback() relies on that and calls it untested.
        if (!f.open || !f.render || !f.formatSupported) {
            return false;
        }
        opened = f.open(nullptr);
        if (opened && !f.formatSupported(opened, rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
            alcCloseDevice(opened);
            return false;
        }
        isLoop = true;
    }
    ALCcontext* made = nullptr;
    if (isLoop) {
        if (!opened) {
            return false;
        }
        // A loopback context has to be told its format, as there is no hardware to take it from.
        // The list is made of name and value pairs ended by 0; stereo float is what gives
        // renderLoopback() its two floats per frame.
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY, rate, 0};
        made = alcCreateContext(opened, attributes);
        if (!made) {
            alcCloseDevice(opened);
            return false;
        }
    } else {
        LibraryComplaints complaints;
        opened = alcOpenDevice(nullptr);
        if (opened) {
            const ALCint attributes[] = {ALC_FREQUENCY, rate, 0};
            made = alcCreateContext(opened, attributes);
            if (!made) {
                alcCloseDevice(opened);
                opened = nullptr;
            }
        }
        // Standard error is given back before anything is logged. The diversion covers the
        // context's creation as well as the device's opening.
        const std::string why = complaints.finish();
        // Covers both failures: no device at all, or a device without a context, which has just
        // been closed again.
        if (!made) {
            sayOnceSoundIsOff(why);
            return false;
        }
    }
    // Recorded only once device and context both exist, so the failure paths above have no entry
    // to take back.
    if (isLoop) {
        LoopbackDevices& loopbacks = loopbackDevices();
        std::lock_guard<std::mutex> lock(loopbacks.mutex);
        loopbacks.devices.insert(opened);
    }
    *device = opened;
    *context = made;
    return true;
}

void CDOpenALDevice::close(ALCdevice* device, ALCcontext* context)
{
    // The context is released from the process and from the calling thread before it is destroyed,
    // and destroyed before its device is closed, because alcCloseDevice refuses a device that
    // still has contexts. Other threads are not looked at: one that made this context its own must
    // have let go of it beforehand.
    if (context) {
        if (alcGetCurrentContext() == context) {
            alcMakeContextCurrent(nullptr);
        }
        const ThreadContextFunctions& f = threadContext();
        if (f.get && f.set && f.get() == context) {
            f.set(nullptr);
        }
        alcDestroyContext(context);
    }
    if (device) {
        {
            LoopbackDevices& loopbacks = loopbackDevices();
            std::lock_guard<std::mutex> lock(loopbacks.mutex);
            // Erased before closing: a device opened later may get the same address, and a stale
            // entry would make isLoopback() take it for a loopback device.
            loopbacks.devices.erase(device);
        }
        alcCloseDevice(device);
    }
}

bool CDOpenALDevice::isLoopback(ALCdevice* device)
{
    LoopbackDevices& loopbacks = loopbackDevices();
    std::lock_guard<std::mutex> lock(loopbacks.mutex);
    return device && loopbacks.devices.count(device) != 0;
}

bool CDOpenALDevice::renderLoopback(ALCdevice* device, float* out, int frames)
{
    if (!out || frames <= 0 || !isLoopback(device)) {
        return false;
    }
    loopback().render(device, out, frames);
    return true;
}

bool CDOpenALDevice::setThreadContext(ALCcontext* context)
{
    const ThreadContextFunctions& f = threadContext();
    return f.set && f.set(context) == ALC_TRUE;
}

CDThreadContextScope::CDThreadContextScope(ALCcontext* context)
{
    const ThreadContextFunctions& f = threadContext();
    // Null means that the thread had no context of its own and used the process-wide one; setting
    // null again in the destructor brings that state back.
    _previous = f.get ? f.get() : nullptr;
    if (f.set) {
        f.set(context);
    }
}

// Has to run on the thread that ran the constructor, since the context it restores belongs to the
// thread; nested scopes must end in reverse order.
CDThreadContextScope::~CDThreadContextScope()
{
    const ThreadContextFunctions& f = threadContext();
    if (f.set) {
        f.set(_previous);
    }
}

} // namespace LyraAudio
