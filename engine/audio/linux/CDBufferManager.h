// Maps sound file paths to the sound engine's sound ids, loading files on first request.
// Ids of released files are reused, the most recently freed first, before new ones are made.
// Paths are compared exactly as given.
#pragma once

#include "base/Ref.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace LyraAudio {

class CDSoundEngine;

class CDBufferManager : public lyra::Ref
{
public:
    // The engine is not owned and must outlive the manager.
    explicit CDBufferManager(CDSoundEngine* theSoundEngine);

    // The file's sound id; when the file is not loaded and create is true it is loaded now.
    // -1 when it is not loaded, or loading failed (the id then goes back to the free list).
    int bufferForFile(const std::string& filePath, bool create);
    // Unloads the file's sound and frees its id; unknown paths are ignored.
    void releaseBufferForFile(const std::string& filePath);

private:
    int getNextAvailableBuffer();
    void freeBufferId(int soundId);

    std::unordered_map<std::string, int> loadedBuffers;
    std::vector<int> freedBuffers;
    CDSoundEngine* soundEngine;
    int nextBufferId = 0;
};

} // namespace LyraAudio
