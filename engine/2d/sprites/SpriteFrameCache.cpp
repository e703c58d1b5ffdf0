/*
 * Reads sprite sheets into a table of frames by name, with a second table of aliases and a set of
 * the sheet names already read. The file forms find the list and its picture, then pass the parsed
 * dictionary to addSpriteFramesWithDictionary, which builds the frames. A sheet in the set is
 * skipped when asked for again, so several removals take names out of the set to let the sheets be
 * read anew. Lookups try the frame table first and the aliases second.
 */
#include "2d/sprites/SpriteFrameCache.h"

#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/ScriptPlace.h"
#include "base/ValueMapReads.h"
#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace lyra {

namespace {

constexpr int kTableReserve = 20;
// The dictionary reader's last branch takes whatever is neither 0, 1 nor 2, so raising this limit
// without adding a branch would read the new layout as format 3.
constexpr int kMaxSheetFormat = 3;

// Reads that a malformed sheet cannot turn into assertions: a missing or mistyped key reads
// as zero, empty or false.
using valuemap::find;
using valuemap::mapOf;
using valuemap::vectorOf;

float frameFloatOf(const ValueMap& map, const char* key)
{
    const Value* value = find(map, key);
    return value ? value->asFloat() : 0.0f;
}

int frameIntOf(const ValueMap& map, const char* key)
{
    const Value* value = find(map, key);
    return value ? value->asInt() : 0;
}

bool boolOf(const ValueMap& map, const char* key)
{
    const Value* value = find(map, key);
    return value ? value->asBool() : false;
}

// A map or a vector reads as empty here instead of reaching asString; the string parsers then get
// an empty string for it.
std::string frameStringOf(const ValueMap& map, const char* key)
{
    const Value* value = find(map, key);
    return (value && value->getType() != Value::Type::MAP && value->getType() != Value::Type::VECTOR)
               ? value->asString()
               : std::string();
}

// Null when there is no director; callers then treat the picture as not loaded.
TextureCache* frameTextureCache()
{
    Director* director = Director::getInstance();
    return director ? director->getTextureCache() : nullptr;
}

} // namespace

SpriteFrameCache* SpriteFrameCache::s_sharedSpriteFrameCache = nullptr;
uint64_t SpriteFrameCache::s_generation = 0;

// Created on first use, and again on the first use after destroyInstance.
SpriteFrameCache* SpriteFrameCache::getInstance()
{
    if (!s_sharedSpriteFrameCache) {
        s_sharedSpriteFrameCache = new SpriteFrameCache();
        s_sharedSpriteFrameCache->init();
    }
    return s_sharedSpriteFrameCache;
}

void SpriteFrameCache::destroyInstance()
{
    changed();
    // Forgotten first: frames released by the destructor may reach for the cache.
    SpriteFrameCache* cache = s_sharedSpriteFrameCache;
    s_sharedSpriteFrameCache = nullptr;
    LY_SAFE_RELEASE(cache);
}

SpriteFrameCache::~SpriteFrameCache()
{
    removeSpriteFrames();
}

bool SpriteFrameCache::init()
{
    _spriteFrames.reserve(kTableReserve);
    _spriteFramesAliases.reserve(kTableReserve);
    _spriteFramesAliases.max_load_factor(1.0f);
    _loadedFileNames.clear();
    return true;
}

// Adds the frames of one parsed sheet. The sheet name serves the messages about what could not be
// read; recording the sheet as read is left to the callers. Entries are judged one by one, so a
// bad frame does not keep the others out.
void SpriteFrameCache::addSpriteFramesWithDictionary(const ValueMap& dictionary, Texture2D* texture,
                                                     const std::string& sheetName)
{
    changed();
    const ValueMap* frames = mapOf(dictionary, "frames");
    if (!frames) {
        return;
    }
    // A sheet without metadata is read as format 0, the layout with separate numeric keys.
    int format = 0;
    if (const ValueMap* metadata = mapOf(dictionary, "metadata")) {
        format = frameIntOf(*metadata, "format");
    }
    if (format < 0 || format > kMaxSheetFormat) {
        // No frame can be read in a layout that is not known; none is stored. A broken file,
        // not a broken engine: said in a line, as the other readers say theirs.
        FileUtils::noteFileNotRead(sheetName, "its metadata format " + std::to_string(format) +
                                                  " is not one the reader reads (0 to " +
                                                  std::to_string(kMaxSheetFormat) + ")");
        return;
    }
    // A region past the picture's edge would draw what lies beyond it (or, far out, overflow
    // the coordinates): such a frame is left out.
    const double pictureWidth = texture ? texture->getPixelsWide() : 0;
    const double pictureHeight = texture ? texture->getPixelsHigh() : 0;
    std::vector<std::string> outside;
    // The size is that of the upright sprite, so a frame stored turned covers its height across
    // and its width down. In a 128 x 64 picture, a 30 x 50 frame at x = 90 fits upright (90 + 30 =
    // 120) but not turned (90 + 50 = 140). Coordinates that are not numbers fail the comparisons
    // too. Without a texture there is no size to check against, and the frame passes.
    auto inPicture = [&](const Rect& rect, bool rotated) {
        const double w = rotated ? rect.size.height : rect.size.width;
        const double h = rotated ? rect.size.width : rect.size.height;
        return !texture || (rect.origin.x >= 0 && rect.origin.y >= 0 && w >= 0 && h >= 0 &&
                            rect.origin.x + w <= pictureWidth && rect.origin.y + h <= pictureHeight);
    };

    for (const auto& entry : *frames) {
        const std::string& name = entry.first;
        // A name already in the table keeps its frame, so sprites and later lookups go on sharing
        // it. To replace a frame, remove it before reading the sheet; its aliases are not read
        // again here either.
        if (_spriteFrames.at(name) != nullptr) {
            continue;
        }
        if (entry.second.getType() != Value::Type::MAP) {
            continue;
        }
        const ValueMap& frameDict = entry.second.asValueMap();
        SpriteFrame* frame = nullptr;
        if (format == 0) {
            const float x = frameFloatOf(frameDict, "x");
            const float y = frameFloatOf(frameDict, "y");
            const float w = frameFloatOf(frameDict, "width");
            const float h = frameFloatOf(frameDict, "height");
            const float ox = frameFloatOf(frameDict, "offsetX");
            const float oy = frameFloatOf(frameDict, "offsetY");
            // The sign of the untrimmed size is dropped: -64 is stored as 64.
            const int ow = std::abs(frameIntOf(frameDict, "originalWidth"));
            const int oh = std::abs(frameIntOf(frameDict, "originalHeight"));
            if (!inPicture(Rect(x, y, w, h), false)) {
                outside.push_back(name);
                continue;
            }
            frame = SpriteFrame::createWithTexture(texture, Rect(x, y, w, h), false, Vec2(ox, oy),
                                                   Size(static_cast<float>(ow), static_cast<float>(oh)));
        } else if (format == 1 || format == 2) {
            const Rect rect = RectFromString(frameStringOf(frameDict, "frame"));
            // Format 1 ignores a "rotated" key even when the sheet has one; format 2 is the first
            // to honour it.
            const bool rotated = format == 2 && boolOf(frameDict, "rotated");
            const Vec2 offset = PointFromString(frameStringOf(frameDict, "offset"));
            const Size sourceSize = SizeFromString(frameStringOf(frameDict, "sourceSize"));
            if (!inPicture(rect, rotated)) {
                outside.push_back(name);
                continue;
            }
            frame = SpriteFrame::createWithTexture(texture, rect, rotated, offset, sourceSize);
        } else {
            const Size spriteSize = SizeFromString(frameStringOf(frameDict, "spriteSize"));
            const Vec2 spriteOffset = PointFromString(frameStringOf(frameDict, "spriteOffset"));
            const Size spriteSourceSize = SizeFromString(frameStringOf(frameDict, "spriteSourceSize"));
            const Rect textureRect = RectFromString(frameStringOf(frameDict, "textureRect"));
            const bool textureRotated = boolOf(frameDict, "textureRotated");
            // The position comes from "textureRect" but the size from "spriteSize"; the size
            // inside "textureRect" is not used. The frame created below is put together the same
            // way, so the check and the frame must change together.
            if (!inPicture(Rect(textureRect.origin, spriteSize), textureRotated)) {
                outside.push_back(name);
                continue;
            }
            // A missing alias list reads as an empty one.
            if (const ValueVector* aliases = vectorOf(frameDict, "aliases")) {
                for (const Value& alias : *aliases) {
                    const std::string aliasName =
                        (alias.getType() == Value::Type::MAP || alias.getType() == Value::Type::VECTOR)
                            ? std::string()
                            : alias.asString();
                    if (!aliasName.empty()) {
                        // The alias leads to the frame's name, not to the frame, and a later alias
                        // of the same spelling takes over the entry. Since this comes after the
                        // picture check, a frame left out for its region adds no aliases.
                        _spriteFramesAliases[aliasName] = Value(name);
                    }
                }
            }
            frame = SpriteFrame::createWithTexture(
                texture, Rect(textureRect.origin.x, textureRect.origin.y, spriteSize.width, spriteSize.height),
                textureRotated, spriteOffset, spriteSourceSize);
        }
        // The factory's frame is autoreleased; the table's reference is what keeps it beyond that.
        _spriteFrames.insert(name, frame);
    }
    if (!outside.empty()) {
        // Sorting makes the quoted name independent of the map's order. With "b" and "a" outside a
        // 512 x 256 picture, the note says that 2 frames lie outside it, names "a" as the first by
        // name, and adds that they are left out. A frame can be listed here only when a texture
        // was given, so the sizes shown are real ones.
        std::sort(outside.begin(), outside.end());
        FileUtils::noteFileReadInPart(
            sheetName, std::to_string(outside.size()) + (outside.size() == 1 ? " frame lies" : " frames lie") +
                           " outside its " + std::to_string(static_cast<long long>(pictureWidth)) + " x " +
                           std::to_string(static_cast<long long>(pictureHeight)) + " picture (\"" + outside.front() +
                           (outside.size() == 1 ? "\")" : "\", the first by name)") + " and " +
                           (outside.size() == 1 ? "is" : "are") + " left out");
    }
}

// Reads the list for a texture the caller already has. The set keeps the name as it was passed,
// not the full path, so the same file under another spelling counts as another sheet, and removal
// has to use the same spelling.
void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, Texture2D* texture)
{
    if (_loadedFileNames.count(plist)) {
        return;
    }
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(plist);
    const ValueMap dictionary = FileUtils::getInstance()->getValueMapFromFile(fullPath);
    addSpriteFramesWithDictionary(dictionary, texture, plist);
    _loadedFileNames.insert(plist);
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName)
{
    LYASSERT(!textureFileName.empty(), "texture name should not be null");
    TextureCache* cache = frameTextureCache();
    // The empty name is tested again for builds where the assertion does nothing. If the picture
    // does not load, the list is neither read nor recorded, so a later call tries again.
    Texture2D* texture = (cache && !textureFileName.empty()) ? cache->addImage(textureFileName) : nullptr;
    if (texture) {
        addSpriteFramesWithFile(plist, texture);
    }
}

// Finds the picture itself: first the name in the sheet's metadata, taken relative to the list,
// then the list's own name with another extension.
void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist)
{
    LYASSERT(!plist.empty(), "plist filename should not be nullptr");
    if (plist.empty() || _loadedFileNames.count(plist)) {
        return;
    }
    FileUtils* files = FileUtils::getInstance();
    // A missing list is named once and read no further: the picture named after it is not
    // looked for (a second line for one missing file).
    if (files->noteIfMissing(plist)) {
        return;
    }
    const std::string fullPath = files->fullPathForFilename(plist);
    const ValueMap dictionary = files->getValueMapFromFile(fullPath);

    std::string texturePath;
    if (const ValueMap* metadata = mapOf(dictionary, "metadata")) {
        const std::string textureFileName = frameStringOf(*metadata, "textureFileName");
        if (!textureFileName.empty()) {
            texturePath = files->fullPathFromRelativeFile(textureFileName, plist);
        }
    }
    if (texturePath.empty()) {
        const size_t dot = plist.find_last_of('.');
        // A name without an extension names no picture: nothing to load.
        if (dot == std::string::npos) {
            return;
        }
        // Only the part after the last dot is replaced: "ui/menu.v2.plist" gives "ui/menu.v2.png".
        texturePath = plist.substr(0, dot) + ".png";
    }
    TextureCache* cache = frameTextureCache();
    Texture2D* texture = cache ? cache->addImage(texturePath) : nullptr;
    // The sheet is recorded only once its picture has loaded; after a failure the next call starts
    // over.
    if (texture) {
        addSpriteFramesWithDictionary(dictionary, texture, plist);
        _loadedFileNames.insert(plist);
    }
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& frameName)
{
    changed();
    _spriteFrames.insert(frameName, frame);
}

// The sheet names go with the frames; if they stayed, a later request for one of those sheets
// would be skipped and its frames would stay missing.
void SpriteFrameCache::removeSpriteFrames()
{
    changed();
    _spriteFrames.clear();
    _spriteFramesAliases.clear();
    _loadedFileNames.clear();
}

void SpriteFrameCache::removeUnusedSpriteFrames()
{
    changed();
    std::vector<std::string> unused;
    for (const auto& entry : _spriteFrames) {
        // A count of 1 means that the table holds the sole reference. A frame still waiting in an
        // autorelease pool counts higher and survives this pass.
        if (entry.second->getReferenceCount() == 1) {
            unused.push_back(entry.first);
        }
    }
    // Names are gathered first and erased afterwards, because erasing while walking the table
    // could invalidate the iterator. The two removals by dictionary and by texture follow the same
    // pattern.
    for (const std::string& name : unused) {
        _spriteFrames.erase(name);
    }
    if (!unused.empty()) {
        // Frames do not record their sheet, so every sheet becomes readable again. Reading one
        // anew restores what was dropped and leaves frames still in the table as they are.
        _loadedFileNames.clear();
    }
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name)
{
    changed();
    if (name.empty()) {
        return;
    }
    auto alias = _spriteFramesAliases.find(name);
    // An alias stands for its target here: if "ok" is an alias of "button.png", removing "ok"
    // takes out the frame "button.png". A name without a usable alias entry is taken as a frame's
    // own name.
    const std::string key = (alias != _spriteFramesAliases.end() && alias->second.getType() == Value::Type::STRING)
                                ? alias->second.asString()
                                : std::string();
    if (!key.empty()) {
        _spriteFrames.erase(key);
        _spriteFramesAliases.erase(key);
    } else {
        _spriteFrames.erase(name);
    }
    _loadedFileNames.clear();
}

// Frames are matched by name alone, so one that another sheet or addSpriteFrame stored under the
// same name goes too. The set of read sheets is not touched; removeSpriteFramesFromFile does that
// for its own list.
void SpriteFrameCache::removeSpriteFramesFromDictionary(const ValueMap& dictionary)
{
    changed();
    const ValueMap* frames = mapOf(dictionary, "frames");
    if (!frames) {
        return;
    }
    std::vector<std::string> names;
    for (const auto& entry : *frames) {
        if (_spriteFrames.at(entry.first)) {
            names.push_back(entry.first);
        }
    }
    for (const std::string& name : names) {
        _spriteFrames.erase(name);
    }
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(plist);
    const ValueMap dictionary = FileUtils::getInstance()->getValueMapFromFile(fullPath);
    // The list is read again to learn which names to remove. If nothing comes back, the frames
    // stay and the sheet remains marked as read, so the two still agree.
    if (dictionary.empty()) {
        return;
    }
    removeSpriteFramesFromDictionary(dictionary);
    _loadedFileNames.erase(plist);
}

void SpriteFrameCache::removeSpriteFramesFromTexture(Texture2D* texture)
{
    changed();
    std::vector<std::string> names;
    for (const auto& entry : _spriteFrames) {
        // A frame made from a file name holds no texture, so getTexture asks the texture cache for
        // it during this pass.
        if (entry.second->getTexture() == texture) {
            names.push_back(entry.first);
        }
    }
    for (const std::string& name : names) {
        _spriteFrames.erase(name);
    }
}

// The lookup that reports failures. A missing name is logged the first time and then remembered,
// so code asking on every frame does not flood the log; a frame added later under that name is
// still found and returned.
SpriteFrame* SpriteFrameCache::lookUpSpriteFrame(const std::string& name)
{
    SpriteFrame* frame = getSpriteFrameByName(name);
    // The order of the tests matters: a name is noted only when no frame was found.
    if (frame != nullptr || !_notedMissing.insert(name).second) {
        return frame;
    }
    // The sheets it could have come from, a few of them: the name's own sheet is usually the
    // one not read, or the one that has the name spelt otherwise.
    constexpr size_t kSheetsNamed = 4;
    std::string sheets;
    size_t named = 0;
    for (const std::string& sheet : _loadedFileNames) {
        // With six sheets read, four are named and the line ends in "and 2 more"; with exactly
        // four, the loop ends before this test and no tail is added.
        if (named == kSheetsNamed) {
            sheets += " and " + std::to_string(_loadedFileNames.size() - named) + " more";
            break;
        }
        sheets += (named == 0 ? "" : ", ") + sheet;
        ++named;
    }
    const std::string where = scriptCallPlace();
    // The joined string is a temporary that lives until the whole call ends, so its c_str stays
    // valid while the line is written.
    log("sprite frame not found: %s (%s%s%s)", name.c_str(),
        sheets.empty() ? "no sprite sheet read" : ("not in the sheets read: " + sheets).c_str(),
        where.empty() ? "" : "; asked at ", where.c_str());
    return nullptr;
}

// Quiet lookup, null when nothing matches. The pointer is the table's own and is not retained for
// the caller, so code that keeps the frame past a removal needs its own reference.
SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name)
{
    if (SpriteFrame* frame = _spriteFrames.at(name)) {
        return frame;
    }
    auto alias = _spriteFramesAliases.find(name);
    if (alias != _spriteFramesAliases.end() && alias->second.getType() == Value::Type::STRING) {
        const std::string key = alias->second.asString();
        if (!key.empty()) {
            // An alias is followed one step, to a frame and not to another alias. If its frame has
            // been removed, the result is null until a frame is stored under that name again.
            return _spriteFrames.at(key);
        }
    }
    return nullptr;
}

} // namespace lyra
