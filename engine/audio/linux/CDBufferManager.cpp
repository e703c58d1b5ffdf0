/*
 * Maps file paths to the sound engine's buffer numbers, loading each path once and sharing its
 * number on later requests. There is no use count: one release unloads the buffer for everyone.
 */
#include "audio/linux/CDBufferManager.h"

#include "audio/linux/CDSoundEngine.h"

namespace LyraAudio {

namespace {
constexpr size_t kInitialCapacity = 64;
}

CDBufferManager::CDBufferManager(CDSoundEngine* theSoundEngine) : soundEngine(theSoundEngine)
{
    loadedBuffers.reserve(kInitialCapacity);
}

int CDBufferManager::getNextAvailableBuffer()
{
    // Freed numbers are reused last in, first out: after freeing 3 and then 5, the next calls give
    // 5, 3 and then a new number.
    if (!freedBuffers.empty()) {
        int soundId = freedBuffers.back();
        freedBuffers.pop_back();
        return soundId;
    }
    return nextBufferId++;
}

void CDBufferManager::freeBufferId(int soundId) { freedBuffers.push_back(soundId); }

int CDBufferManager::bufferForFile(const std::string& filePath, bool create)
{
    auto found = loadedBuffers.find(filePath);
    if (found != loadedBuffers.end()) {
        return found->second;
    }
    if (!create || !soundEngine) {
        return -1;
    }
    int soundId = getNextAvailableBuffer();
    if (soundEngine->loadBuffer(soundId, filePath)) {
        loadedBuffers[filePath] = soundId;
        return soundId;
    }
    // The failed path is not recorded, so a later request tries to load it again.
    freeBufferId(soundId);
    return -1;
}

void CDBufferManager::releaseBufferForFile(const std::string& filePath)
{
    auto found = loadedBuffers.find(filePath);
    if (found == loadedBuffers.end()) {
        return;
    }
    int soundId = found->second;
    loadedBuffers.erase(found);
    if (soundEngine) {
        soundEngine->unloadBuffer(soundId);
    }
    freeBufferId(soundId);
}

} // namespace LyraAudio
