// The simple audio engine as the game host uses it: one shared instance, made on first
// use, whose music track can be paused and resumed; end shuts it down. Effects, music
// loading and the sound engine behind it belong to the audio module.
#pragma once

namespace LyraAudio {

class SimpleAudioEngine
{
public:
    static SimpleAudioEngine* getInstance();
    // Shuts the shared instance down; the next getInstance makes a new one.
    static void end();

    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    bool isBackgroundMusicPaused() const { return _musicPaused; }

private:
    SimpleAudioEngine() = default;
    ~SimpleAudioEngine() = default;

    bool _musicPaused = false;
};

} // namespace LyraAudio
