#include "renderer/TextureCache.h"

#include "base/Director.h"

#include <cstdio>

namespace lyra {

TextureCache* TextureCache::getInstance()
{
    Director* director = Director::getInstance();
    return director ? director->getTextureCache() : nullptr;
}

TextureCache::TextureCache() = default;

TextureCache::~TextureCache()
{
    // The loader must be gone before its queues and the map go; a cache released without
    // waitForQuit stops it here.
    waitForQuit();
}

std::string TextureCache::getDescription() const
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "<TextureCache | Number of textures = %d>",
                  static_cast<int>(_textures.size()));
    return buf;
}

void TextureCache::removeUnusedTextures()
{
    // Textures are made by the texture classes; until they exist the map stays empty and
    // there is nothing only the cache holds.
}

std::string TextureCache::getCachedTextureInfo() const
{
    // One line per cached texture (none can be cached yet), then the totals.
    const unsigned long count = static_cast<unsigned long>(_textures.size());
    const unsigned int totalBytes = 0;
    char buf[4096];
    std::snprintf(buf, sizeof(buf), "TextureCache dumpDebugInfo: %ld textures, for %lu KB (%.2f MB)\n",
                  static_cast<long>(count), static_cast<unsigned long>(totalBytes / 1024),
                  static_cast<double>(static_cast<float>(totalBytes) / (1024.0f * 1024.0f)));
    return buf;
}

void TextureCache::waitForQuit()
{
    {
        std::lock_guard<std::mutex> lock(_sleepMutex);
        _needQuit = true;
    }
    _sleepCondition.notify_one();
    if (_loadingThread) {
        if (_loadingThread->joinable()) {
            _loadingThread->join();
        }
        delete _loadingThread;
        _loadingThread = nullptr;
    }
}

} // namespace lyra
