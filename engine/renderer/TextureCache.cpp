#include "renderer/TextureCache.h"

#include "base/Director.h"
#include "renderer/Texture2D.h"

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
    for (auto& entry : _textures) {
        entry.second->release();
    }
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
    for (auto it = _textures.begin(); it != _textures.end();) {
        Texture2D* texture = it->second;
        if (texture->getReferenceCount() == 1) {
            it = _textures.erase(it);
            texture->release();
        } else {
            ++it;
        }
    }
}

void TextureCache::removeAllTextures()
{
    // Taken out first: a texture's release may reach the cache again.
    std::unordered_map<std::string, Texture2D*> textures;
    textures.swap(_textures);
    for (auto& entry : textures) {
        entry.second->release();
    }
}

std::string TextureCache::getCachedTextureInfo() const
{
    std::string info;
    char buf[4096];
    unsigned int count = 0;
    unsigned int totalBytes = 0;
    for (const auto& entry : _textures) {
        const Texture2D* texture = entry.second;
        const auto bpp =
            static_cast<unsigned int>(Texture2D::getBitsPerPixelForFormat(texture->getPixelFormat()));
        const auto wide = static_cast<unsigned int>(texture->getPixelsWide());
        const auto high = static_cast<unsigned int>(texture->getPixelsHigh());
        // Unsigned 32-bit on purpose: the report's figures wrap rather than overflow.
        const unsigned int bits = wide * high * bpp;
        totalBytes += bits / 8;
        ++count;
        std::snprintf(buf, sizeof(buf), "\"%s\" rc=%lu id=%lu %lu x %lu @ %ld bpp => %lu KB\n",
                      entry.first.c_str(), static_cast<unsigned long>(texture->getReferenceCount()),
                      static_cast<unsigned long>(texture->getName()), static_cast<unsigned long>(wide),
                      static_cast<unsigned long>(high), static_cast<long>(bpp),
                      static_cast<unsigned long>(bits / 8192));
        info += buf;
    }
    std::snprintf(buf, sizeof(buf), "TextureCache dumpDebugInfo: %ld textures, for %lu KB (%.2f MB)\n",
                  static_cast<long>(count), static_cast<unsigned long>(totalBytes / 1024),
                  static_cast<double>(static_cast<float>(totalBytes) / (1024.0f * 1024.0f)));
    info += buf;
    return info;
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
