// The process-wide registry of loaded armature data: skeletons, animations and texture
// descriptions by name, with a record of what each armature file brought in so that the whole
// file can be unloaded again. Main thread only.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "base/Map.h"
#include "base/Ref.h"
#include "base/Scheduler.h"
#include "editor-support/armature/ArmatureDatas.h"

namespace lystudio {

// What one armature file brought in. Names may repeat and may name entries since replaced.
struct RelativeData
{
    std::vector<std::string> plistFiles;
    std::vector<std::string> armatures;
    std::vector<std::string> animations;
    std::vector<std::string> textures;
};

// Forwards sprite sheets to the engine's sprite-frame cache.
class SpriteFrameCacheHelper
{
public:
    static SpriteFrameCacheHelper* getInstance();
    static void purge();

    void addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath);

private:
    static SpriteFrameCacheHelper* _spriteFrameCacheHelper;
};

class ArmatureDataManager : public Ref
{
public:
    static ArmatureDataManager* getInstance();
    static void destroyInstance();

    ArmatureDataManager() = default;
    ~ArmatureDataManager() override;

    virtual bool init();

    void addArmatureData(const std::string& id, ArmatureData* armatureData, const std::string& configFilePath = "");
    ArmatureData* getArmatureData(const std::string& id);
    void removeArmatureData(const std::string& id);

    void addAnimationData(const std::string& id, AnimationData* animationData,
                          const std::string& configFilePath = "");
    AnimationData* getAnimationData(const std::string& id);
    void removeAnimationData(const std::string& id);

    void addTextureData(const std::string& id, TextureData* textureData, const std::string& configFilePath = "");
    TextureData* getTextureData(const std::string& id);
    void removeTextureData(const std::string& id);

    // Loads the file and the sprite sheets it names, announcing each with "addResourceAsset":
    // the event's user data is the sheet's path in a buffer of at least 1024 bytes from
    // new char[]. Ownership passes with the event: a listener that hears it frees the buffer
    // with delete[] (and, when other listeners may follow, sets the event's user data to null
    // first so that none of them reads freed memory); a buffer nobody heard is freed after
    // the dispatch.
    void addArmatureFileInfo(const std::string& configFilePath);
    // Loads the file and the caller's sprite sheet (kept when the file is unloaded).
    void addArmatureFileInfo(const std::string& imagePath, const std::string& plistPath,
                             const std::string& configFilePath);
    void addArmatureFileInfoAsync(const std::string& configFilePath, Ref* target, lyra::SEL_SCHEDULE selector);
    void addArmatureFileInfoAsync(const std::string& imagePath, const std::string& plistPath,
                                  const std::string& configFilePath, Ref* target, lyra::SEL_SCHEDULE selector);

    virtual void removeArmatureFileInfo(const std::string& configFilePath);

    void addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath,
                                const std::string& configFilePath = "");

    bool isAutoLoadSpriteFile() const { return _autoLoadSpriteFile; }

    const lyra::Map<std::string, ArmatureData*>& getArmatureDatas() const { return _armatureDatas; }
    const lyra::Map<std::string, AnimationData*>& getAnimationDatas() const { return _animationDatas; }
    const lyra::Map<std::string, TextureData*>& getTextureDatas() const { return _textureDatas; }

    void addRelativeData(const std::string& configFilePath);
    RelativeData* getRelativeData(const std::string& configFilePath);

private:
    void announceResourceAsset(const std::string& plistPath);

    static ArmatureDataManager* _sharedArmatureDataManager;

    lyra::Map<std::string, ArmatureData*> _armatureDatas;
    lyra::Map<std::string, AnimationData*> _animationDatas;
    lyra::Map<std::string, TextureData*> _textureDatas;
    bool _autoLoadSpriteFile = false;
    std::unordered_map<std::string, RelativeData> _relativeDatas;
};

} // namespace lystudio
