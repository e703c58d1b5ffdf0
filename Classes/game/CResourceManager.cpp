/*
 * Keeps records of loaded textures and sprite sheets by name and releases those left idle for
 * their keep time in seconds. The timer drives tick, which loads queued assets one at a time and
 * about once a second sweeps the records. Records come from addAsset, the loader's event or a
 * finished preload, and are raw pointers owned by either the map or the queue. Releasing happens
 * while the map is being walked, so finished records are only marked there, and removeMarked
 * erases them once the outermost walk ends.
 */
#include "game/CResourceManager.h"

#include "2d/sprites/SpriteFrameCache.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/Scheduler.h"
#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <ctime>
#include <vector>

namespace resource_manager_detail {

CResourceManager::Clock& clockSlot()
{
    static CResourceManager::Clock clock;
    return clock;
}

// Seconds from a clock that changes to the wall time do not move. A failed read gives 0, which
// sweep takes for a clock that went back when a record's last use is later.
int monotonicSeconds()
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
        return 0;
    }
    return static_cast<int>(ts.tv_sec);
}

// The texture a sheet draws from: its metadata's "textureFileName" beside the sheet, else
// the sheet's own path with ".png" in place of its extension.
std::string sheetTexturePath(const std::string& fullPath)
{
    lyra::FileUtils* files = lyra::FileUtils::getInstance();
    const lyra::ValueMap dict = files->getValueMapFromFile(fullPath);
    auto metadata = dict.find("metadata");
    if (metadata != dict.end() && metadata->second.getType() == lyra::Value::Type::MAP) {
        const lyra::ValueMap& meta = metadata->second.asValueMap();
        auto name = meta.find("textureFileName");
        if (name != meta.end()) {
            return files->fullPathFromRelativeFile(name->second.asString(), fullPath);
        }
    }
    // For example, "ui/a.plist" gives "ui/a.png".
    const size_t dot = fullPath.find_last_of('.');
    return (dot == std::string::npos ? fullPath : fullPath.substr(0, dot)) + ".png";
}

// The cache's texture of the key when the cache holds the only reference to it.
lyra::Texture2D* unusedTexture(const std::string& key)
{
    lyra::TextureCache* cache = lyra::TextureCache::getInstance();
    if (!cache) {
        return nullptr;
    }
    lyra::Texture2D* texture = cache->getTextureForKey(key);
    return texture && texture->getReferenceCount() == 1 ? texture : nullptr;
}

} // namespace resource_manager_detail

// An empty clock brings back the monotonic one. The slot is shared by all managers.
void CResourceManager::setClock(Clock clock)
{
    resource_manager_detail::clockSlot() = std::move(clock);
}

int CResourceManager::now()
{
    const Clock& clock = resource_manager_detail::clockSlot();
    return clock ? clock() : resource_manager_detail::monotonicSeconds();
}

CResourceManager::CResourceManager() : m_tick(0.0f, [this](float dt) { tick(dt); })
{
    m_tick.start();
    m_listener = std::make_unique<lyra::MainThreadCustomListener>("addResourceAsset", [this](lyra::EventCustom* event) {
        // The loader allocates the name for each sheet and leaves it to the listener.
        char* name = static_cast<char*>(event->getUserData());
        // The pointer is cleared from the event so that nobody reads it there after the delete
        // below. The name stays valid through addAsset, which copies it into the record.
        event->setUserData(nullptr);
        addAsset(name, kTypeArmatureSheet, kArmatureKeepSeconds);
        delete[] name;
    });
}

CResourceManager::~CResourceManager()
{
    // Nothing reaches this object once its records start going.
    m_tick.stop();
    m_listener.reset();
    std::map<std::string, assetInfo*> assets;
    // Swapping leaves the members empty before any record is deleted, so they never hold dangling
    // pointers.
    assets.swap(m_assets);
    std::deque<assetInfo*> queued;
    queued.swap(m_preload);
    for (auto& entry : assets) {
        delete entry.second;
    }
    for (assetInfo* info : queued) {
        delete info;
    }
}

void CResourceManager::update(float) {}

bool CResourceManager::getInvalid()
{
    return m_active;
}

// Going by the code, true lets the timer run and false pauses it. While it is paused, neither
// queued loads nor sweeps advance, but purgeCommonAssets still works when called.
void CResourceManager::setInvalid(bool active)
{
    if (active == m_active) {
        return;
    }
    m_active = active;
    m_tick.setPaused(!active);
}

void CResourceManager::addAsset(const char* name, int type, int keep)
{
    if (!name) {
        return;
    }
    auto it = m_assets.find(name);
    if (it != m_assets.end()) {
        // A known name only has its last use refreshed; it keeps the type and keep time of its
        // first registration.
        it->second->lastUse = now();
        return;
    }
    auto* info = new assetInfo();
    info->name = name;
    info->type = type;
    info->keep = keep;
    info->lastUse = now();
    m_assets.emplace(info->name, info);
}

// Forgets the record without touching the texture or frames. During a walk it only marks the
// record, since erasing it could invalidate the iterator the walk stands on.
void CResourceManager::removeAsset(const char* name)
{
    if (!name) {
        return;
    }
    auto it = m_assets.find(name);
    if (it == m_assets.end()) {
        return;
    }
    if (m_iterating) {
        it->second->marked = true;
        return;
    }
    assetInfo* info = it->second;
    m_assets.erase(it);
    delete info;
}

void CResourceManager::purgeCommonAssets(int keep, int count)
{
    if (m_assets.empty()) {
        return;
    }
    // The earlier flag is restored afterwards, so a walk started inside another one leaves the
    // erasing to the outer walk.
    const bool wasIterating = m_iterating;
    m_iterating = true;
    const int time = now();
    int releases = 0;
    // Records announced during the walk land in the map, whose iterators stay valid.
    for (auto it = m_assets.begin(); it != m_assets.end(); ++it) {
        assetInfo* info = it->second;
        if (info->keep == keep && !info->marked) {
            releaseAsset(info, time);
            // Counts attempts, not successes: a record whose texture is still in use also uses up
            // one of the count.
            ++releases;
        }
        if (count <= 0 || releases >= count) {
            break;
        }
    }
    m_iterating = wasIterating;
    if (!m_iterating) {
        removeMarked();
    }
}

// Only queues the request. Duplicates are accepted here and merged in storeLoaded after loading.
void CResourceManager::addAssetToPreload(const char* name, int type, int keep, int pixelFormat)
{
    if (!name) {
        return;
    }
    auto* info = new assetInfo();
    info->name = name;
    info->type = type;
    info->keep = keep;
    info->pixelFormat = pixelFormat;
    m_preload.push_back(info);
}

void CResourceManager::tick(float dt)
{
    // Ticks load until a second has added up, and the next one sweeps instead of loading. From 0
    // with a dt of 0.25, four ticks can load and the fifth sweeps. One asset per tick spreads the
    // loading cost.
    if (m_elapsed < 1.0f) {
        m_elapsed += dt;
        if (!m_preload.empty()) {
            assetInfo* info = m_preload.front();
            m_preload.pop_front();
            loadQueued(info);
        }
        return;
    }
    m_elapsed = 0.0f;
    if (!m_assets.empty()) {
        sweep();
    }
}

const assetInfo* CResourceManager::getAsset(const std::string& name) const
{
    auto it = m_assets.find(name);
    return it == m_assets.end() ? nullptr : it->second;
}

void CResourceManager::sweep()
{
    const bool wasIterating = m_iterating;
    m_iterating = true;
    const int time = now();
    for (auto it = m_assets.begin(); it != m_assets.end(); ++it) {
        assetInfo* info = it->second;
        // A keep of 0 or less never expires by age; such records leave through purgeCommonAssets
        // or removeAsset.
        if (info->keep <= 0 || info->marked) {
            continue;
        }
        // A last use ahead of the clock (a clock that went back) is not an age.
        const long long idle = static_cast<long long>(time) - info->lastUse;
        if (idle >= 0 && idle >= info->keep) {
            releaseAsset(info, time);
        }
    }
    m_iterating = wasIterating;
    if (!m_iterating) {
        removeMarked();
    }
}

// Marks the record only when its texture was really removed from the cache; otherwise the record
// stays for a later attempt.
void CResourceManager::releaseAsset(assetInfo* info, int time)
{
    lyra::TextureCache* textures = lyra::TextureCache::getInstance();
    if (info->type == kTypeTexture) {
        // A texture in use keeps its old last use, so the next sweep tries it again.
        if (lyra::Texture2D* texture = resource_manager_detail::unusedTexture(info->name)) {
            textures->removeTexture(texture);
            info->marked = true;
        }
        return;
    }
    if (info->type != kTypeSheet && info->type != kTypeArmatureSheet) {
        return;
    }
    lyra::SpriteFrameCache* frames = lyra::SpriteFrameCache::getInstance();
    // The frames go before the reference count is read, since any reference they hold would make
    // the texture look in use.
    frames->removeSpriteFramesFromFile(info->name);
    const std::string fullPath = lyra::FileUtils::getInstance()->fullPathForFilename(info->name);
    const std::string texturePath = resource_manager_detail::sheetTexturePath(fullPath);
    if (lyra::Texture2D* texture = resource_manager_detail::unusedTexture(texturePath)) {
        textures->removeTexture(texture);
        info->marked = true;
        return;
    }
    // Still in use: try again after another keep time.
    info->lastUse = time;
    // An armature sheet whose texture stays gets back the frames taken out above, tied to the
    // texture path already worked out.
    if (info->type == kTypeArmatureSheet) {
        frames->addSpriteFramesWithFile(info->name, texturePath);
    } else {
        frames->removeSpriteFramesFromFile(info->name);
    }
}

// Records leave the map before they are deleted, so the map never points at freed memory.
void CResourceManager::removeMarked()
{
    std::vector<assetInfo*> gone;
    for (auto it = m_assets.begin(); it != m_assets.end();) {
        if (it->second->marked) {
            gone.push_back(it->second);
            it = m_assets.erase(it);
        } else {
            ++it;
        }
    }
    for (assetInfo* info : gone) {
        delete info;
    }
}

// Takes ownership of the record: each path either deletes it or passes it to storeLoaded. Types
// other than texture and plain sheet are dropped without loading.
void CResourceManager::loadQueued(assetInfo* info)
{
    if (info->type != kTypeTexture && info->type != kTypeSheet) {
        delete info;
        return;
    }
    using Format = lyra::Texture2D::PixelFormat;
    // The default formats are global to Texture2D, so the choice has to be set before the load and
    // undone after it. The reset goes to fixed values, not to whatever was in force before.
    if (info->pixelFormat == kFormatAlpha4444) {
        lyra::Texture2D::setDefaultAlphaPixelFormat(Format::RGBA4444);
    } else if (info->pixelFormat == kFormatOpaque888) {
        lyra::Texture2D::setDefaultPixelFormat(Format::RGB888);
    }
    if (info->type == kTypeSheet) {
        lyra::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(info->name);
    } else if (lyra::TextureCache* textures = lyra::TextureCache::getInstance()) {
        textures->addImage(info->name);
    }
    lyra::Texture2D::setDefaultAlphaPixelFormat(Format::RGBA8888);
    lyra::Texture2D::setDefaultPixelFormat(Format::RGB565);
    // With a keep of 0 the asset is loaded but gets no record here. A negative keep is recorded,
    // though sweep passes it over.
    if (info->keep != 0) {
        storeLoaded(info);
    } else {
        delete info;
    }
}

void CResourceManager::storeLoaded(assetInfo* info)
{
    auto it = m_assets.find(info->name);
    // An existing record wins and the new one is deleted; without this check emplace would refuse
    // the duplicate name and the new record would leak.
    if (it != m_assets.end()) {
        it->second->lastUse = now();
        delete info;
        return;
    }
    info->lastUse = now();
    info->marked = false;
    m_assets.emplace(info->name, info);
}
