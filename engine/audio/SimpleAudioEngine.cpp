#include "audio/SimpleAudioEngine.h"

namespace LyraAudio {

namespace {
SimpleAudioEngine* g_engine = nullptr;
}

SimpleAudioEngine* SimpleAudioEngine::getInstance()
{
    if (!g_engine) {
        g_engine = new SimpleAudioEngine();
    }
    return g_engine;
}

void SimpleAudioEngine::end()
{
    SimpleAudioEngine* engine = g_engine;
    g_engine = nullptr;
    delete engine;
}

void SimpleAudioEngine::pauseBackgroundMusic()
{
    _musicPaused = true;
}

void SimpleAudioEngine::resumeBackgroundMusic()
{
    _musicPaused = false;
}

} // namespace LyraAudio
