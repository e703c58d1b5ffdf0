// Keeps the texture memory of a long-running game in check. The scripts (and the armature
// loader, through the custom event "addResourceAsset") announce the textures and sprite
// sheets they use; once a second the manager frees the assets not announced for longer
// than their keep time, provided nothing else still holds their texture. Queued assets are
// loaded ahead of need, one per frame, never on a sweeping frame.
//
// Made by Global's constructor (Global holds one reference) and released by its
// destructor; the manager owns its records and its queue. Its tick and its listener follow
// the running director, as Global's do. Main thread only.
//
// The sweep reads a monotonic clock in whole seconds, so a wall clock set back frees
// nothing early; tests replace the clock through setClock.
#pragma once

#include "base/EventDispatcher.h"
#include "base/Ref.h"
#include "base/Scheduler.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

// One asset record.
struct assetInfo
{
    std::string name;
    // Clock seconds of the last announcement or refresh.
    int lastUse = 0;
    // 0 texture, 1 sprite sheet, 2 sprite sheet of the armature loader; others are kept
    // but never released or loaded.
    int type = 0;
    // Seconds without announcement after which the sweep tries to free it; 0: never.
    int keep = 0;
    // Freed; the record goes when the walk that freed it ends.
    bool marked = false;
    // Preloading only: 8 loads with RGBA4444 as the default for images with alpha, 3 with
    // RGB888 for images without.
    int pixelFormat = 0;
};

class CResourceManager : public lyra::Ref
{
public:
    static constexpr int kTypeTexture = 0;
    static constexpr int kTypeSheet = 1;
    static constexpr int kTypeArmatureSheet = 2;
    // What the armature loader's sheets get.
    static constexpr int kArmatureKeepSeconds = 300;
    static constexpr int kFormatAlpha4444 = 8;
    static constexpr int kFormatOpaque888 = 3;

    using Clock = std::function<int()>;
    // Replaces the seconds clock (empty: the monotonic clock).
    static void setClock(Clock clock);
    static int now();

    CResourceManager();
    ~CResourceManager() override;

    virtual void update(float dt);
    virtual bool getInvalid();
    // False pauses the per-frame tick, true resumes it.
    virtual void setInvalid(bool active);

    // Announces an asset: a new record, or a refreshed last use for a known name (its type
    // and keep stay as first given). A null name is ignored.
    void addAsset(const char* name, int type, int keep);
    // Forgets a record without freeing anything (marks it while a walk runs).
    void removeAsset(const char* name);
    // Frees the assets recorded with this keep value, stopping after count attempts (after
    // the first record when count is 0 or less).
    void purgeCommonAssets(int keep, int count);
    // Queues an asset for loading; a null name is ignored.
    void addAssetToPreload(const char* name, int type, int keep, int pixelFormat);

    void tick(float dt);

    // The record of a name, or null; for tools and tests.
    const assetInfo* getAsset(const std::string& name) const;
    size_t getAssetCount() const { return m_assets.size(); }
    size_t getPreloadCount() const { return m_preload.size(); }

private:
    void sweep();
    void releaseAsset(assetInfo* info, int now);
    // Takes every marked record out of the map, then deletes them.
    void removeMarked();
    void loadQueued(assetInfo* info);
    // Files the record as addAsset would; takes ownership (deletes it when the name is known).
    void storeLoaded(assetInfo* info);

    bool m_active = true;
    std::map<std::string, assetInfo*> m_assets;
    std::deque<assetInfo*> m_preload;
    bool m_iterating = false;
    float m_elapsed = 0.0f;
    std::unique_ptr<lyra::MainThreadCustomListener> m_listener;
    lyra::MainThreadUpdate m_tick;
};
