// The shared store of textures made from image files, one per picture under a string key,
// and the loader thread that decodes files asynchronously.
//
// The director creates the one cache of the run and destroys it at the end: it first calls
// waitForQuit, which stops the loader thread (finishing the requests still queued), then
// releases the cache. The cache holds one reference on each texture it stores.
//
// This is the part of the cache that the director drives (creation, the loader's shutdown,
// the memory-warning purge and the report); loading images into it comes with the image
// decoders.
#pragma once

#include "base/Ref.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace lyra {

class Texture2D;

class TextureCache : public Ref
{
public:
    // The director's cache; null when there is no director.
    static TextureCache* getInstance();

    TextureCache();
    ~TextureCache() override;

    // "<TextureCache | Number of textures = %d>".
    virtual std::string getDescription() const;

    // Releases every texture that only the cache holds.
    void removeUnusedTextures();
    // Empties the cache, releasing its reference to every texture.
    void removeAllTextures();
    // One line per texture (key, references, GL name, size, bits per pixel, kilobytes), then
    // the totals.
    std::string getCachedTextureInfo() const;

    // Asks the loader thread to quit once its queue is empty and waits for it. Safe when no
    // loader was ever started, and more than once.
    void waitForQuit();

    // The number of cached textures.
    size_t getTextureCount() const { return _textures.size(); }

protected:
    std::thread* _loadingThread = nullptr;
    std::mutex _sleepMutex;
    std::condition_variable _sleepCondition;
    std::atomic<bool> _needQuit{false};
    int _asyncRefCount = 0;
    std::unordered_map<std::string, Texture2D*> _textures;
};

} // namespace lyra
