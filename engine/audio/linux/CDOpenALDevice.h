// Where the audio layer's OpenAL devices come from on Linux.
//
// The phone opened its one output device. Here the system's default device is used (a
// sound card, or OpenAL Soft's "null" backend when ALSOFT_DRIVERS=null), unless a loopback
// device is chosen: it has no output and mixes only when asked, so tests can read back the
// exact samples that would have been heard. Both the sound engine and the music player open
// their devices here. Process-wide settings; set them before the engines are made.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

namespace LyraAudio {

class CDOpenALDevice
{
public:
    enum class Kind
    {
        SYSTEM,   // alcOpenDevice(default)
        LOOPBACK, // ALC_SOFT_loopback, stereo 32-bit float at the mixer rate
    };

    static void setKind(Kind kind);
    static Kind getKind();
    // When false, the sound engine's device cannot be opened, as on a phone whose OpenAL
    // set-up failed. The music player, which stands in for the phone's own file player, is
    // not affected.
    static void setEffectsDeviceAvailable(bool available);
    static bool isEffectsDeviceAvailable();

    enum class Purpose
    {
        EFFECTS,
        MUSIC,
    };
    // Opens a device and creates a context on it mixing at the given rate. Returns false and
    // leaves both null when either step fails; the context is not made current.
    static bool open(Purpose purpose, float mixerRate, ALCdevice** device, ALCcontext** context);
    // Destroys the context (first making no context current when it is current) and closes
    // the device. Either may be null.
    static void close(ALCdevice* device, ALCcontext* context);

    // Whether the device was opened as a loopback device by open().
    static bool isLoopback(ALCdevice* device);
    // Mixes frames of interleaved stereo float samples from a loopback device into out,
    // which holds 2 × frames floats. The device's context need not be current. False for a
    // device that is not a loopback device.
    static bool renderLoopback(ALCdevice* device, float* out, int frames);

    // Makes context the calling thread's own current context (ALC_EXT_thread_local_context);
    // null returns the thread to the process-wide current context. False when unsupported.
    static bool setThreadContext(ALCcontext* context);
};

// Makes a context current for the calling thread for one scope, then restores the thread's
// previous one. Used where one thread talks to a device other than the process-wide one.
class CDThreadContextScope
{
public:
    explicit CDThreadContextScope(ALCcontext* context);
    ~CDThreadContextScope();
    CDThreadContextScope(const CDThreadContextScope&) = delete;
    CDThreadContextScope& operator=(const CDThreadContextScope&) = delete;

private:
    ALCcontext* _previous;
};

} // namespace LyraAudio
