/*
 * Keeps an index from frame name to the full path of a sheet, filled by reading the sheets'
 * dictionaries without touching the frame cache. GetSprite consults the index only after the cache
 * misses, then loads the sheet and asks the cache again. A sheet therefore has to go through Init
 * or preLoad before one of its frames can be loaded on demand.
 */
#include "game/CSpriteManager.h"

#include "2d/sprites/SpriteFrameCache.h"
#include "base/LyArray.h"
#include "base/LyString.h"
#include "platform/FileUtils.h"

CSpriteManager* CSpriteManager::getInstance()
{
    if (!getSingletonPtr()) {
        setSingletonPtr(new CSpriteManager());
    }
    return getSingletonPtr();
}

void CSpriteManager::Init(const char* sheet)
{
    if (!sheet) {
        return;
    }
    lyra::FileUtils* files = lyra::FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(sheet);
    const lyra::ValueMap dict = files->getValueMapFromFile(fullPath);
    auto frames = dict.find("frames");
    if (frames == dict.end() || frames->second.getType() != lyra::Value::Type::MAP) {
        return;
    }
    for (const auto& frame : frames->second.asValueMap()) {
        // Only the key, the frame name, is used. Every frame of the sheet gets the same resolved
        // path, which GetSprite later hands to the cache as it is.
        m_sheets.emplace(frame.first, fullPath);
    }
}

void CSpriteManager::preLoad(lyra::__Array* sheets)
{
    if (!sheets) {
        return;
    }
    const ssize_t count = sheets->count();
    for (ssize_t i = 0; i < count; ++i) {
        auto* name = dynamic_cast<lyra::__String*>(sheets->getObjectAtIndex(i));
        if (!name) {
            return;
        }
        Init(name->getCString());
    }
}

lyra::SpriteFrame* CSpriteManager::GetSprite(const char* frameName)
{
    if (!frameName) {
        return nullptr;
    }
    lyra::SpriteFrameCache* cache = lyra::SpriteFrameCache::getInstance();
    if (lyra::SpriteFrame* frame = cache->getSpriteFrameByName(frameName)) {
        return frame;
    }
    auto it = m_sheets.find(frameName);
    if (it == m_sheets.end()) {
        return nullptr;
    }
    // A copy: loading may reach code that records more sheets.
    const std::string sheet = it->second;
    cache->addSpriteFramesWithFile(sheet);
    // Still null when loading the sheet did not bring in the frame.
    return cache->getSpriteFrameByName(frameName);
}

std::string CSpriteManager::sheetOf(const std::string& frameName) const
{
    auto it = m_sheets.find(frameName);
    return it == m_sheets.end() ? std::string() : it->second;
}
