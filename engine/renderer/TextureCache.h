// The shared store of textures made from image files, one per picture under a string key,
// and the loader thread that decodes files asynchronously.
//
// The director creates the one cache of the run and destroys it at the end: it first calls
// waitForQuit, which stops the loader thread (finishing the requests still queued), then
// releases the cache. The cache holds one reference on each texture it stores.
//
// Loading: addImage decodes and uploads on the calling (main) thread. addImageAsync hands
// the file to the loader thread, which only decodes; a per-frame callback on the main
// thread makes at most one texture a frame from the decoded images and calls each
// requester back there (with null when the file did not decode). A texture that cannot be
// made from its image is never cached.
//
// Threads: every public operation runs on the main thread. The loader touches the request
// queue and the result queue under their own mutexes (never both at once) and reads the
// texture map under the map's lock, which the main thread takes for every access too.
#pragma once

#include "base/Ref.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace lyra {

class Image;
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

    // The texture of the file (keyed by its full path), decoding and uploading it when it is
    // not cached yet. The cache holds the only reference on a new texture. Null when the
    // name is empty, the file does not decode, or no texture can be made of it.
    Texture2D* addImage(const std::string& path);
    // The texture under the key, or a new one made from the image and cached under the key
    // exactly as passed (retained and autoreleased). Null for a null image ("TextureCache:
    // image MUST not be nil") or one no texture can be made of; nothing is cached then.
    Texture2D* addImage(Image* image, const std::string& key);
    // Decodes the file on the loader thread; the callback (may be empty) gets the texture on
    // the main thread on a later frame, or at once when the file is cached already.
    virtual void addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback);
    // Forgets the callback of the first decoded, not yet handed over result for the file.
    // Requests not decoded yet keep theirs.
    virtual void unbindImageAsync(const std::string& filename);
    // Forgets the callbacks of every decoded, not yet handed over result.
    virtual void unbindAllImageAsync();

    // Decodes the file again into the cached texture object (or loads it when it is not
    // cached). False for an empty name or when decoding or uploading fails.
    bool reloadTexture(const std::string& fileName);

    // The texture under the key as passed, else under its full path; null when neither.
    Texture2D* getTextureForKey(const std::string& key) const;

    // Releases every cached texture.
    void removeAllTextures();
    // Releases every texture that only the cache holds.
    void removeUnusedTextures();
    // Removes the first entry holding this texture; null or an uncached texture is ignored.
    void removeTexture(Texture2D* texture);
    // Removes the entry found as getTextureForKey finds it.
    void removeTextureForKey(const std::string& key);

    // One line per texture (key, references, GL name, size, bits per pixel, kilobytes), then
    // the totals.
    std::string getCachedTextureInfo() const;
    // Memory of the cached textures in MiB (each texture's bits per pixel × width × height
    // / 8 bytes, summed without wrapping).
    double getTextureMemory() const;

    // Asks the loader thread to quit once its queue is empty and waits for it; results
    // decoded but not handed over by then are dropped (their callbacks are not called).
    // Safe when no loader was ever started, and more than once.
    void waitForQuit();

    // The per-frame callback that turns one decoded image into a texture.
    void addImageAsyncCallBack(float dt);

    // The number of cached textures.
    size_t getTextureCount() const;

    // One asynchronous request.
    struct AsyncStruct
    {
        AsyncStruct(const std::string& fn, const std::function<void(Texture2D*)>& f) : filename(fn), callback(f) {}

        std::string filename;
        std::function<void(Texture2D*)> callback;
    };

protected:
    // One decoded result: the request, and the image (null when no new texture is to be
    // made: the file was cached, already waiting, or did not decode).
    struct _ImageInfo
    {
        AsyncStruct* asyncStruct;
        Image* image;
    };

    // Decoding hook of the loader thread; tests override it to watch or slow decoding.
    virtual Image* decodeImageFile(const std::string& fullPath);

    // Stores a texture under the key (taking over one reference), under the map's lock; a
    // key already taken keeps its texture and the given one is released. Answers the texture
    // the key holds afterwards: the given one, or the one that was there first.
    Texture2D* storeTexture(const std::string& key, Texture2D* texture);

private:
    void loadImage();
    Texture2D* findTexture(const std::string& key) const;

protected:
    std::thread* _loadingThread = nullptr;
    std::deque<AsyncStruct*>* _asyncStructQueue = nullptr;
    std::deque<_ImageInfo*>* _imageInfoQueue = nullptr;
    std::mutex _asyncStructQueueMutex;
    std::mutex _imageInfoMutex;
    std::mutex _sleepMutex;
    std::condition_variable _sleepCondition;
    std::atomic<bool> _needQuit{false};
    int _asyncRefCount = 0;
    std::unordered_map<std::string, Texture2D*> _textures;
    // Guards _textures: the loader reads it while the main thread may change it.
    mutable std::mutex _texturesMutex;
};

} // namespace lyra
