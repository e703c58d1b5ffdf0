/*
 * Keeps one reference to a texture per string key, which is either a resolved file path or a key
 * the caller chose. A synchronous load decodes and creates the texture in the calling thread. An
 * asynchronous one passes through a request queue to a single loader thread that only decodes,
 * then through a result queue to a scheduled callback that creates and stores the texture and
 * calls the requester. The map and both queues have their own mutexes, and references are dropped
 * outside the map's lock because a texture's destructor may re-enter the cache. waitForQuit ends
 * the loader, and a later request starts a new one.
 */
#include "renderer/TextureCache.h"

#include "base/Director.h"
#include "base/Macros.h"
#include "base/Scheduler.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/Texture2D.h"

#include <cstdio>
#include <memory>
#include <utility>

namespace lyra {

namespace {

// An assertion failed in a call from a script is raised as a Lua error through these frames:
// what is made here is held by an owner that lets it go however the scope is left.
struct ReleaseRef
{
    // Gives up one reference instead of deleting, so an object someone else has retained outlives
    // the scope.
    void operator()(Ref* ref) const { ref->release(); }
};
template <typename T>
using Owned = std::unique_ptr<T, ReleaseRef>;

} // namespace

// The cache belongs to the director, so there is none to return when there is no director.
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
    // Drained: a texture's destructor may store another texture while the cache empties.
    while (getTextureCount() > 0) {
        removeAllTextures();
    }
}

std::string TextureCache::getDescription() const
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "<TextureCache | Number of textures = %d>",
                  static_cast<int>(getTextureCount()));
    return buf;
}

// Takes the map's mutex, which is not recursive: calling this with _texturesMutex already held
// would deadlock.
size_t TextureCache::getTextureCount() const
{
    std::lock_guard<std::mutex> lock(_texturesMutex);
    return _textures.size();
}

// The lock covers the lookup alone and the pointer comes back without a retain, so a caller that
// keeps the texture must retain it. The loader thread calls this too, but only compares the result
// with null.
Texture2D* TextureCache::findTexture(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(_texturesMutex);
    auto found = _textures.find(key);
    return found == _textures.end() ? nullptr : found->second;
}

// Takes over the caller's reference to `texture`. For a new key that reference becomes the map's
// own; for a taken key the stored texture wins and `texture` is released, so callers must go on
// with the returned pointer, not the one they passed.
Texture2D* TextureCache::storeTexture(const std::string& key, Texture2D* texture)
{
    Texture2D* held;
    {
        // Lookup and insertion are one step under the lock; emplace leaves an existing entry as it
        // was.
        std::lock_guard<std::mutex> lock(_texturesMutex);
        auto entry = _textures.emplace(key, texture);
        held = entry.first->second;
        if (!entry.second) {
            // Ours across the release below, whose destructor may come back to the cache.
            held->retain();
        }
    }
    if (held == texture) {
        return texture;
    }
    // The key is taken already: the reference handed over has nowhere to live, and the
    // caller is answered with the stored texture, kept until the frame ends.
    texture->release();
    held->autorelease();
    return held;
}

// Null when the path does not resolve, the file does not decode or the texture cannot be made;
// nothing is stored then, so a later call tries again.
Texture2D* TextureCache::addImage(const std::string& path)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    if (fullPath.empty()) {
        return nullptr;
    }
    // Checked before decoding, so a repeated load costs only the path lookup. No lock is held
    // during the decode that follows; storeTexture settles the case of the key being taken by
    // then.
    if (Texture2D* cached = findTexture(fullPath)) {
        return cached;
    }
    Owned<Image> image(new Image());
    if (!image->initWithImageFile(fullPath)) {
        return nullptr;
    }
    Owned<Texture2D> texture(new Texture2D());
    if (!texture->initWithImage(image.get())) {
        return nullptr;
    }
    // This is unique_ptr's release: it hands the reference over without dropping it, and
    // storeTexture owns it from here.
    return storeTexture(fullPath, texture.release());
}

// Stores under `key` exactly as given, without resolving it as a path. The reference to `image`
// stays with the caller.
Texture2D* TextureCache::addImage(Image* image, const std::string& key)
{
    if (image == nullptr) {
        LYASSERT(false, "TextureCache: image MUST not be nil");
        return nullptr;
    }
    if (Texture2D* cached = findTexture(key)) {
        return cached;
    }
    Owned<Texture2D> texture(new Texture2D());
    // A texture that stays empty would be served as a valid one for the rest of the run.
    if (!texture->initWithImage(image)) {
        return nullptr;
    }
    Texture2D* stored = storeTexture(key, texture.release());
    // This extra reference keeps the result alive until the autorelease pool drains, even if the
    // cache drops its own before that.
    stored->retain();
    stored->autorelease();
    return stored;
}

// A cached texture is delivered at once, before this returns; otherwise the callback runs later
// from addImageAsyncCallBack. Callers must be ready for both orders.
void TextureCache::addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    if (Texture2D* cached = findTexture(fullPath)) {
        if (callback) {
            callback(cached);
        }
        return;
    }

    if (_asyncStructQueue == nullptr) {
        // The queues must exist and the quit flag must be clear before the thread starts: the
        // loader uses the queues without a null check, and a flag left set by waitForQuit would
        // end it as soon as it found no request.
        _asyncStructQueue = new std::deque<AsyncStruct*>();
        _imageInfoQueue = new std::deque<_ImageInfo*>();
        _needQuit = false;
        _loadingThread = new std::thread(&TextureCache::loadImage, this);
    }

    // The first outstanding request schedules the delivery; addImageAsyncCallBack unschedules it
    // when the count is back at 0. Counting before the push means no result can exist for an
    // uncounted request.
    if (_asyncRefCount == 0) {
        Director::getInstance()->getScheduler()->schedule(LY_SCHEDULE_SELECTOR(TextureCache::addImageAsyncCallBack),
                                                          this, 0, false);
    }
    ++_asyncRefCount;

    auto* request = new AsyncStruct(fullPath, callback);
    {
        std::lock_guard<std::mutex> lock(_asyncStructQueueMutex);
        _asyncStructQueue->push_back(request);
    }
    // Notified under the lock the loader checks and waits with, so no wake-up is lost.
    std::lock_guard<std::mutex> sleep(_sleepMutex);
    _sleepCondition.notify_one();
}

// Runs on the loader thread, hence the thread-safe init. The caller owns the one reference
// returned; null means the decode failed.
Image* TextureCache::decodeImageFile(const std::string& fullPath)
{
    auto* image = new Image();
    if (!image->initWithImageFileThreadSafe(fullPath)) {
        image->release();
        return nullptr;
    }
    return image;
}

// Body of the loader thread: takes requests in order and posts one result for each. It makes no
// texture, leaving that to addImageAsyncCallBack.
void TextureCache::loadImage()
{
    for (;;) {
        AsyncStruct* request = nullptr;
        {
            // Here the queue's mutex is taken inside the sleep mutex. Other methods take the two
            // one after the other, never nested, so the order cannot cross; keep it that way.
            std::unique_lock<std::mutex> sleep(_sleepMutex);
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(_asyncStructQueueMutex);
                    if (!_asyncStructQueue->empty()) {
                        request = _asyncStructQueue->front();
                        _asyncStructQueue->pop_front();
                        break;
                    }
                }
                // Tested only once the queue is empty, so requests made before the quit are still
                // decoded: with three waiting, the loader posts three results and then returns.
                if (_needQuit) {
                    return;
                }
                // Gives up the sleep mutex while waiting. The loop then checks the queue and the
                // flag again, so a spurious wake-up does no harm.
                _sleepCondition.wait(sleep);
            }
        }

        // A second request for a file already cached, or whose result still waits, is not decoded
        // again. If a.png is requested twice and the first result is still queued, the second gets
        // a null image; results are delivered in order, so the first has stored its texture by the
        // time the second looks it up.
        bool decode = findTexture(request->filename) == nullptr;
        if (decode) {
            std::lock_guard<std::mutex> lock(_imageInfoMutex);
            for (const _ImageInfo* waiting : *_imageInfoQueue) {
                if (waiting->asyncStruct->filename == request->filename) {
                    decode = false;
                    break;
                }
            }
        }
        // No lock is held during the decode, so the main thread can go on using the cache and both
        // queues.
        Image* image = decode ? decodeImageFile(request->filename) : nullptr;

        // Posted even with a null image: the delivery must see every request to count it off and
        // call its callback.
        auto* result = new _ImageInfo{request, image};
        std::lock_guard<std::mutex> lock(_imageInfoMutex);
        _imageInfoQueue->push_back(result);
    }
}

// Delivers at most one result per call, which spreads texture creation over several calls. The
// requester gets null when there is neither a usable image nor a cached texture for the file.
void TextureCache::addImageAsyncCallBack(float /*dt*/)
{
    _ImageInfo* result = nullptr;
    {
        std::lock_guard<std::mutex> lock(_imageInfoMutex);
        if (_imageInfoQueue == nullptr || _imageInfoQueue->empty()) {
            return;
        }
        result = _imageInfoQueue->front();
        _imageInfoQueue->pop_front();
    }
    AsyncStruct* request = result->asyncStruct;
    Image* image = result->image;

    Texture2D* texture = nullptr;
    if (image) {
        Owned<Texture2D> made(new Texture2D());
        if (made->initWithImage(image)) {
            bool stored = false;
            {
                std::lock_guard<std::mutex> lock(_texturesMutex);
                stored = _textures.emplace(request->filename, made.get()).second;
            }
            if (stored) {
                // The map needs a reference of its own, since the one from `new` goes to the
                // autorelease pool below.
                made->retain();
            }
            // When a synchronous load got there first, the map keeps its texture and this
            // one lives only as long as the requester keeps it.
            texture = made.release();
            texture->autorelease();
        } else {
            made.reset();
            // The image could not be turned into a texture, but a synchronous load may have stored
            // one for this file meanwhile.
            texture = findTexture(request->filename);
        }
    } else {
        texture = findTexture(request->filename);
    }

    // Everything of the request is settled before the requester is called: its callback may
    // stop the loader (which resets the count) or release this cache.
    std::function<void(Texture2D*)> callback = std::move(request->callback);
    if (image) {
        image->release();
    }
    delete request;
    delete result;

    // Must come before the callback: a request made inside it then finds the count at 0 and
    // schedules the delivery again.
    --_asyncRefCount;
    if (_asyncRefCount == 0) {
        Director::getInstance()->getScheduler()->unschedule(LY_SCHEDULE_SELECTOR(TextureCache::addImageAsyncCallBack),
                                                            this);
    }

    if (callback) {
        // Both live until the call returns, whatever the callback releases.
        retain();
        if (texture) {
            texture->retain();
        }
        callback(texture);
        if (texture) {
            texture->release();
        }
        release();
    }
}

void TextureCache::unbindImageAsync(const std::string& filename)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(filename);
    std::lock_guard<std::mutex> lock(_imageInfoMutex);
    if (_imageInfoQueue == nullptr || _imageInfoQueue->empty()) {
        return;
    }
    for (_ImageInfo* waiting : *_imageInfoQueue) {
        if (waiting->asyncStruct->filename == fullPath) {
            // Only the callback goes. The result stays queued, so its texture is still stored and
            // the request still counted off.
            waiting->asyncStruct->callback = nullptr;
            break;
        }
    }
}

void TextureCache::unbindAllImageAsync()
{
    std::lock_guard<std::mutex> lock(_imageInfoMutex);
    if (_imageInfoQueue == nullptr) {
        return;
    }
    for (_ImageInfo* waiting : *_imageInfoQueue) {
        waiting->asyncStruct->callback = nullptr;
    }
}

// A cached texture is initialised again in place, so whoever holds the pointer sees the new
// content without asking the cache again. A file not cached yet is simply loaded.
bool TextureCache::reloadTexture(const std::string& fileName)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(fileName);
    if (fullPath.empty()) {
        return false;
    }
    Texture2D* texture = findTexture(fullPath);
    if (!texture) {
        return addImage(fullPath) != nullptr;
    }
    Owned<Image> image(new Image());
    // The decode comes first, so a file that fails to decode leaves the existing texture
    // untouched.
    return image->initWithImageFile(fullPath) && texture->initWithImage(image.get());
}

// Tries the key as given, then as a file name. Textures added from an Image sit under their
// literal key and loaded files under their full path, so a literal match wins.
Texture2D* TextureCache::getTextureForKey(const std::string& key) const
{
    if (Texture2D* texture = findTexture(key)) {
        return texture;
    }
    return findTexture(FileUtils::getInstance()->fullPathForFilename(key));
}

void TextureCache::removeAllTextures()
{
    // Taken out first: a texture's destructor may come back to the cache.
    std::unordered_map<std::string, Texture2D*> taken;
    {
        std::lock_guard<std::mutex> lock(_texturesMutex);
        taken.swap(_textures);
    }
    // The map is already empty here, so a destructor that stores a texture adds it to the fresh
    // map and not to the one being walked.
    for (auto& entry : taken) {
        entry.second->release();
    }
}

void TextureCache::removeUnusedTextures()
{
    std::vector<Texture2D*> unused;
    {
        std::lock_guard<std::mutex> lock(_texturesMutex);
        for (auto it = _textures.begin(); it != _textures.end();) {
            // A count of 1 means that only the map holds the texture. One still waiting in the
            // autorelease pool counts higher and stays until a later call.
            if (it->second->getReferenceCount() == 1) {
                unused.push_back(it->second);
                it = _textures.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Texture2D* texture : unused) {
        texture->release();
    }
}

// Searches by value, since the map is keyed by name, so the cost grows with the number of
// textures. Only the cache's reference goes; other holders keep the texture alive.
void TextureCache::removeTexture(Texture2D* texture)
{
    if (texture == nullptr) {
        return;
    }
    Texture2D* removed = nullptr;
    {
        std::lock_guard<std::mutex> lock(_texturesMutex);
        for (auto it = _textures.begin(); it != _textures.end(); ++it) {
            if (it->second == texture) {
                removed = it->second;
                _textures.erase(it);
                break;
            }
        }
    }
    if (removed) {
        removed->release();
    }
}

// Resolves the key in the same order as getTextureForKey, so both reach the same entry. An unknown
// key changes nothing.
void TextureCache::removeTextureForKey(const std::string& key)
{
    std::string found = key;
    if (!findTexture(found)) {
        found = FileUtils::getInstance()->fullPathForFilename(key);
    }
    Texture2D* removed = nullptr;
    {
        std::lock_guard<std::mutex> lock(_texturesMutex);
        auto it = _textures.find(found);
        if (it != _textures.end()) {
            removed = it->second;
            _textures.erase(it);
        }
    }
    if (removed) {
        removed->release();
    }
}

std::string TextureCache::getCachedTextureInfo() const
{
    std::string info;
    // snprintf cuts a line that does not fit, so a very long key can lose the end of its line but
    // never overruns the buffer.
    char buf[4096];
    unsigned int count = 0;
    unsigned int totalBytes = 0;
    // Held for the whole walk, so nothing called on a texture here may come back to the cache.
    std::lock_guard<std::mutex> lock(_texturesMutex);
    for (const auto& entry : _textures) {
        const Texture2D* texture = entry.second;
        const auto bpp = static_cast<unsigned int>(texture->getBitsPerPixelForFormat());
        const auto wide = static_cast<unsigned int>(texture->getPixelsWide());
        const auto high = static_cast<unsigned int>(texture->getPixelsHigh());
        // Unsigned 32-bit on purpose: the report's figures wrap rather than overflow.
        const unsigned int bits = wide * high * bpp;
        totalBytes += bits / 8;
        ++count;
        // Dividing bits by 8192 gives KB in one step (8 bits, then 1024 bytes): 1024 x 1024 at 32
        // bpp is 33,554,432 bits, or 4096 KB.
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

// The total in megabytes, summed in 64 bits, so it can differ from the report above: 16384 x 16384
// at 32 bpp is 2^33 bits, which counts as 1024 MB here but wraps to 0 there.
double TextureCache::getTextureMemory() const
{
    uint64_t totalBytes = 0;
    std::lock_guard<std::mutex> lock(_texturesMutex);
    for (const auto& entry : _textures) {
        const Texture2D* texture = entry.second;
        const auto bpp = static_cast<uint64_t>(texture->getBitsPerPixelForFormat());
        const auto wide = static_cast<uint64_t>(texture->getPixelsWide());
        const auto high = static_cast<uint64_t>(texture->getPixelsHigh());
        totalBytes += bpp * wide * high / 8;
    }
    return static_cast<double>(totalBytes) * (1.0 / 1024) * (1.0 / 1024);
}

// Blocks until the loader has worked through its queue and ended, so it must not be called on the
// loader thread. Calling it again, or with no loader running, does no harm.
void TextureCache::waitForQuit()
{
    {
        std::lock_guard<std::mutex> lock(_sleepMutex);
        // Set under the sleep mutex, so the loader cannot miss it between testing the flag and
        // starting to wait.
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

    // The loader is gone: its queues go too, so that a later request starts a new one.
    // Results it left are dropped without callbacks; take them out before releasing.
    std::deque<AsyncStruct*>* requests = nullptr;
    std::deque<_ImageInfo*>* results = nullptr;
    {
        std::lock_guard<std::mutex> lock(_asyncStructQueueMutex);
        // Leaves the member null, which is what addImageAsync tests to decide whether to start a
        // loader.
        std::swap(requests, _asyncStructQueue);
    }
    {
        std::lock_guard<std::mutex> lock(_imageInfoMutex);
        std::swap(results, _imageInfoQueue);
    }
    if (requests) {
        for (AsyncStruct* request : *requests) {
            delete request;
        }
        delete requests;
    }
    if (results) {
        for (_ImageInfo* result : *results) {
            // The image is null when the decode failed or was skipped.
            if (result->image) {
                result->image->release();
            }
            delete result->asyncStruct;
            delete result;
        }
        delete results;
    }
    // Results dropped above will never be counted off, so the count is reset and the delivery
    // unscheduled here; otherwise the next request would find a count above 0 and not schedule it.
    if (_asyncRefCount > 0) {
        _asyncRefCount = 0;
        if (Director* director = Director::peekInstance()) {
            if (Scheduler* scheduler = director->getScheduler()) {
                scheduler->unschedule(LY_SCHEDULE_SELECTOR(TextureCache::addImageAsyncCallBack), this);
            }
        }
    }
}

} // namespace lyra
