// The process-wide registry of sprite frames by name, and the reader of sprite sheets:
// property lists (formats 0 to 3) that list the frames of one texture, with aliases in
// format 3. The first sheet that defines a name wins. A sheet whose texture does not load
// adds nothing and is not remembered, so a later load tries again. The director removes the
// frames nothing else holds on a memory warning and destroys the cache when it ends.
// Main thread only.
#pragma once

#include "2d/sprites/SpriteFrame.h"
#include "base/Map.h"
#include "base/Ref.h"
#include "base/Value.h"

#include <cstdint>
#include <set>
#include <string>

namespace lyra {

class Texture2D;

class SpriteFrameCache : public Ref
{
public:
    static SpriteFrameCache* getInstance();
    static void destroyInstance();

    ~SpriteFrameCache() override;
    bool init();

    // Loads a sheet with the texture it names ("textureFileName", relative to the sheet) or,
    // without one, the sheet's name with ".png" in place of its extension.
    void addSpriteFramesWithFile(const std::string& plist);
    void addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName);
    void addSpriteFramesWithFile(const std::string& plist, Texture2D* texture);
    // Stores the frame under the name, replacing what was there ("Object is nullptr!").
    void addSpriteFrame(SpriteFrame* frame, const std::string& frameName);

    void removeSpriteFrames();
    // Removes the frames only the cache holds; when any went, every sheet may load again.
    void removeUnusedSpriteFrames();
    void removeSpriteFrameByName(const std::string& name);
    void removeSpriteFramesFromFile(const std::string& plist);
    void removeSpriteFramesFromTexture(Texture2D* texture);

    // The frame under the name, else under the frame name the alias names; null when none.
    SpriteFrame* getSpriteFrameByName(const std::string& name);
    // The same, for a frame asked for by its name (a sprite made or set from a frame's name, the
    // scripts asking the cache): a name the cache does not hold is said, once per name while
    // the cache lasts, as "sprite frame not found: <name>", with the sheets read so far and the
    // script's line when a script asked; the answer stays null. Internal probes (a name that
    // may be a frame or a file) use getSpriteFrameByName, which says nothing.
    SpriteFrame* lookUpSpriteFrame(const std::string& name);

    // Whether a sheet of this name is loaded (as the caller gave the name).
    bool isSpriteFramesWithFileLoaded(const std::string& plist) const
    {
        return _loadedFileNames.count(plist) != 0;
    }

    // Changes whenever a frame or an alias is added, replaced or removed, in any cache: while
    // it stays the same, a name finds the frame it found before, and that frame is still held.
    static uint64_t getGeneration() { return s_generation; }

protected:
    SpriteFrameCache() = default;

    // Adds the sheet's frames; a frame whose region lies outside the picture is left out, and
    // a sheet of a layout the reader does not know adds none, each said in a line naming the
    // sheet as the caller gave it.
    void addSpriteFramesWithDictionary(const ValueMap& dictionary, Texture2D* texture,
                                       const std::string& sheetName = "a sprite-sheet dictionary");
    void removeSpriteFramesFromDictionary(const ValueMap& dictionary);

    Map<std::string, SpriteFrame*> _spriteFrames;
    ValueMap _spriteFramesAliases;
    std::set<std::string> _loadedFileNames;
    // The names lookUpSpriteFrame has said it did not find.
    std::set<std::string> _notedMissing;

    static void changed() { ++s_generation; }

private:
    static SpriteFrameCache* s_sharedSpriteFrameCache;
    static uint64_t s_generation;
};

} // namespace lyra
