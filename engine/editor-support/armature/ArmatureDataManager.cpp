/*
 * Keeps loaded armature, animation and texture data in three maps by name, and beside them a
 * record per config file of the names and sprite sheets it brought in. Loading opens that record,
 * sets the sprite-sheet mode and passes the file to DataReaderHelper; the add methods store the
 * data and note its name in the record. Unloading walks the record to undo the load. The manager
 * and its sprite-frame helper are created on first use and dropped together by destroyInstance().
 */
#include "editor-support/armature/ArmatureDataManager.h"

#include <algorithm>
#include <cstring>

#include "2d/sprites/SpriteFrameCache.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "editor-support/armature/DataReaderHelper.h"

namespace lystudio {

namespace {

// The size every receiver of "addResourceAsset" expects at least.
constexpr std::size_t kResourceAssetBufferSize = 1024;

} // namespace

SpriteFrameCacheHelper* SpriteFrameCacheHelper::_spriteFrameCacheHelper = nullptr;

SpriteFrameCacheHelper* SpriteFrameCacheHelper::getInstance()
{
    if (_spriteFrameCacheHelper == nullptr) {
        _spriteFrameCacheHelper = new SpriteFrameCacheHelper();
    }
    return _spriteFrameCacheHelper;
}

void SpriteFrameCacheHelper::purge()
{
    delete _spriteFrameCacheHelper;
    _spriteFrameCacheHelper = nullptr;
}

void SpriteFrameCacheHelper::addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath)
{
    lyra::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plistPath, imagePath);
}

ArmatureDataManager* ArmatureDataManager::_sharedArmatureDataManager = nullptr;

// A failed init() leaves the shared pointer null, so the caller gets null and the next call tries
// again. The reference from new belongs to destroyInstance().
ArmatureDataManager* ArmatureDataManager::getInstance()
{
    if (_sharedArmatureDataManager == nullptr) {
        _sharedArmatureDataManager = new ArmatureDataManager();
        if (!_sharedArmatureDataManager->init()) {
            delete _sharedArmatureDataManager;
            _sharedArmatureDataManager = nullptr;
        }
    }
    return _sharedArmatureDataManager;
}

// A getInstance() call made by a destructor during the release builds a fresh manager instead of
// reaching the half-destroyed one. Without a manager, only the two helpers are purged.
void ArmatureDataManager::destroyInstance()
{
    SpriteFrameCacheHelper::purge();
    DataReaderHelper::purge();
    // Forgotten before the release: destructors of released data may ask for the manager.
    ArmatureDataManager* manager = _sharedArmatureDataManager;
    _sharedArmatureDataManager = nullptr;
    if (manager != nullptr) {
        manager->release();
    }
}

ArmatureDataManager::~ArmatureDataManager() = default;

bool ArmatureDataManager::init()
{
    _armatureDatas.clear();
    _animationDatas.clear();
    _textureDatas.clear();
    return true;
}

RelativeData* ArmatureDataManager::getRelativeData(const std::string& configFilePath)
{
    // Never null: an unknown path gets an empty record on the spot. The pointer survives later
    // insertions, as unordered_map does not move its elements, but it ends when
    // removeArmatureFileInfo() erases the path. The vectors inside may still reallocate.
    return &_relativeDatas[configFilePath];
}

void ArmatureDataManager::addRelativeData(const std::string& configFilePath)
{
    // An existing record is left alone, so loading a file again keeps the names already noted for
    // it.
    _relativeDatas.try_emplace(configFilePath);
}

void ArmatureDataManager::addArmatureData(const std::string& id, ArmatureData* armatureData,
                                          const std::string& configFilePath)
{
    // Adding the same id twice notes it twice, so the lists in a record can be longer than the set
    // of entries they stand for.
    getRelativeData(configFilePath)->armatures.push_back(id);
    _armatureDatas.insert(id, armatureData);
}

ArmatureData* ArmatureDataManager::getArmatureData(const std::string& id) { return _armatureDatas.at(id); }

// Only the map entry goes. The name stays in its file's record, and removeArmatureFileInfo() will
// ask for its removal once more.
void ArmatureDataManager::removeArmatureData(const std::string& id) { _armatureDatas.erase(id); }

void ArmatureDataManager::addAnimationData(const std::string& id, AnimationData* animationData,
                                           const std::string& configFilePath)
{
    getRelativeData(configFilePath)->animations.push_back(id);
    _animationDatas.insert(id, animationData);
}

AnimationData* ArmatureDataManager::getAnimationData(const std::string& id) { return _animationDatas.at(id); }

void ArmatureDataManager::removeAnimationData(const std::string& id) { _animationDatas.erase(id); }

void ArmatureDataManager::addTextureData(const std::string& id, TextureData* textureData,
                                         const std::string& configFilePath)
{
    getRelativeData(configFilePath)->textures.push_back(id);
    _textureDatas.insert(id, textureData);
}

TextureData* ArmatureDataManager::getTextureData(const std::string& id) { return _textureDatas.at(id); }

void ArmatureDataManager::removeTextureData(const std::string& id) { _textureDatas.erase(id); }

void ArmatureDataManager::announceResourceAsset(const std::string& plistPath)
{
    // Receivers free the buffer with delete[] and expect at least 1024 bytes; a longer path
    // gets a longer buffer rather than running past the end of one.
    const std::size_t size = std::max(kResourceAssetBufferSize, plistPath.size() + 1);
    // A 30-character path gets 1024 bytes, a 2000-character one 2001. The parentheses zero the
    // buffer, so the bytes after the path are defined, and the copy below takes the terminator
    // along.
    char* buffer = new char[size]();
    std::memcpy(buffer, plistPath.c_str(), plistPath.size() + 1);
    lyra::EventCustom event("addResourceAsset");
    event.setUserData(buffer);
    // The buffer passes with the event: whoever hears it owns it, whether or not it also
    // clears the event's user data (the later listeners' guard against a freed buffer). The
    // user data tells nothing once a listener may have freed the buffer, so only an event
    // nobody heard leaves the buffer to us.
    const bool heard = lyra::Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
    if (!heard) {
        delete[] buffer;
    }
}

void ArmatureDataManager::addArmatureFileInfo(const std::string& configFilePath)
{
    addRelativeData(configFilePath);
    // Set before the reader runs, so that isAutoLoadSpriteFile() answers for this load. One flag
    // serves the whole manager: the latest of the four loading calls decides it.
    _autoLoadSpriteFile = true;
    DataReaderHelper::getInstance()->addDataFromFile(configFilePath);

    // Copied: a listener may load further files, which can grow the table under us.
    const std::vector<std::string> plistFiles = getRelativeData(configFilePath)->plistFiles;
    // Walks what the record holds after the load. Calling again for a file still loaded goes
    // through the recorded sheets again and announces them again.
    for (const std::string& plistPath : plistFiles) {
        lyra::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plistPath);
        announceResourceAsset(plistPath);
    }
}

void ArmatureDataManager::addArmatureFileInfo(const std::string& imagePath, const std::string& plistPath,
                                              const std::string& configFilePath)
{
    addRelativeData(configFilePath);
    _autoLoadSpriteFile = false;
    DataReaderHelper::getInstance()->addDataFromFile(configFilePath);
    addSpriteFrameFromFile(plistPath, imagePath, "");
}

void ArmatureDataManager::addArmatureFileInfoAsync(const std::string& configFilePath, Ref* target,
                                                   lyra::SEL_SCHEDULE selector)
{
    // Nothing is announced from here; "addResourceAsset" is sent only by the synchronous form that
    // takes just the config path.
    addRelativeData(configFilePath);
    _autoLoadSpriteFile = true;
    DataReaderHelper::getInstance()->addDataFromFileAsync("", "", configFilePath, target, selector);
}

void ArmatureDataManager::addArmatureFileInfoAsync(const std::string& imagePath, const std::string& plistPath,
                                                   const std::string& configFilePath, Ref* target,
                                                   lyra::SEL_SCHEDULE selector)
{
    addRelativeData(configFilePath);
    _autoLoadSpriteFile = false;
    DataReaderHelper::getInstance()->addDataFromFileAsync(imagePath, plistPath, configFilePath, target, selector);
    addSpriteFrameFromFile(plistPath, imagePath, "");
}

// Unloading an unknown path is harmless to the maps: getRelativeData() makes an empty record, the
// move takes it, the erase drops it and the loops find nothing to do.
void ArmatureDataManager::removeArmatureFileInfo(const std::string& configFilePath)
{
    // Taken out first: releasing data may run destructors that reach back into the manager.
    RelativeData data = std::move(*getRelativeData(configFilePath));
    _relativeDatas.erase(configFilePath);

    // Removal goes by name alone. If two files both registered "hero", the map holds one entry
    // under that name, and unloading either file takes it out.
    for (const std::string& name : data.armatures) {
        removeArmatureData(name);
    }
    for (const std::string& name : data.animations) {
        removeAnimationData(name);
    }
    for (const std::string& name : data.textures) {
        removeTextureData(name);
    }
    for (const std::string& plist : data.plistFiles) {
        lyra::SpriteFrameCache::getInstance()->removeSpriteFramesFromFile(plist);
    }
    DataReaderHelper::getInstance()->removeConfigFile(configFilePath);
}

void ArmatureDataManager::addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath,
                                                 const std::string& configFilePath)
{
    // Noted before the frames are loaded, so the sheet is already on record for
    // removeArmatureFileInfo(), which drops sheets by this plist path.
    getRelativeData(configFilePath)->plistFiles.push_back(plistPath);
    SpriteFrameCacheHelper::getInstance()->addSpriteFrameFromFile(plistPath, imagePath);
}

} // namespace lystudio
