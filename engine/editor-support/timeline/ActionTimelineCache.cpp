/*
 * Builds timelines out of JSON text and remembers them by file name. A request goes from the name
 * to the file's text, to a parsed document, then to one Timeline for each usable entry of
 * "timelines", whose frames are made by the loader that _funcs holds for its "frameType". init
 * must fill that table before a load, or no timeline finds a loader. While a document is read,
 * _notes points at the caller's notes, so deeper steps can record what they drop.
 */
#include "editor-support/timeline/ActionTimelineCache.h"

#include "2d/sprites/SpriteFrameCache.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/timeline/NodeReader.h"
#include "platform/FileUtils.h"

namespace lystudio::timeline {

using namespace lyra;

namespace {

ActionTimelineCache* s_sharedActionCache = nullptr;

const char* const FrameType_VisibleFrame = "VisibleFrame";
const char* const FrameType_PositionFrame = "PositionFrame";
const char* const FrameType_ScaleFrame = "ScaleFrame";
const char* const FrameType_RotationFrame = "RotationFrame";
const char* const FrameType_SkewFrame = "SkewFrame";
const char* const FrameType_RotationSkewFrame = "RotationSkewFrame";
const char* const FrameType_AnchorFrame = "AnchorFrame";
const char* const FrameType_InnerActionFrame = "InnerActionFrame";
const char* const FrameType_ColorFrame = "ColorFrame";
const char* const FrameType_TextureFrame = "TextureFrame";
const char* const FrameType_EventFrame = "EventFrame";
const char* const FrameType_ZOrderFrame = "ZOrderFrame";

// A channel of a colour key frame: its low eight bits, as a byte takes them.
uint8_t cacheColorByte(const rapidjson::Value& json, const char* key)
{
    // The mask wraps an out-of-range number rather than clamping it: 300 gives 44, and -1 gives
    // 255.
    return static_cast<uint8_t>(DictionaryHelper::getInstance()->getIntValue_json(json, key) & 0xff);
}

} // namespace

ActionTimelineCache* ActionTimelineCache::getInstance()
{
    if (s_sharedActionCache == nullptr) {
        s_sharedActionCache = new ActionTimelineCache();
        s_sharedActionCache->init();
    }
    return s_sharedActionCache;
}

void ActionTimelineCache::destroyInstance()
{
    // The shared pointer is cleared before the delete, so code that calls getInstance while
    // actions are being released gets a fresh cache instead of the one being destroyed.
    ActionTimelineCache* cache = s_sharedActionCache;
    s_sharedActionCache = nullptr;
    delete cache;
}

ActionTimelineCache::ActionTimelineCache() = default;

ActionTimelineCache::~ActionTimelineCache()
{
    purge();
}

void ActionTimelineCache::init()
{
    // Pairs the name a file uses for a frame kind, matched exactly, with the member that reads it.
    // A new kind needs an entry here, or loadTimeline drops its timelines without a note.
    const std::pair<const char*, Frame* (ActionTimelineCache::*)(const rapidjson::Value&)> loaders[] = {
        {FrameType_VisibleFrame, &ActionTimelineCache::loadVisibleFrame},
        {FrameType_PositionFrame, &ActionTimelineCache::loadPositionFrame},
        {FrameType_ScaleFrame, &ActionTimelineCache::loadScaleFrame},
        {FrameType_RotationFrame, &ActionTimelineCache::loadRotationFrame},
        {FrameType_SkewFrame, &ActionTimelineCache::loadSkewFrame},
        {FrameType_RotationSkewFrame, &ActionTimelineCache::loadRotationSkewFrame},
        {FrameType_AnchorFrame, &ActionTimelineCache::loadAnchorPointFrame},
        {FrameType_InnerActionFrame, &ActionTimelineCache::loadInnerActionFrame},
        {FrameType_ColorFrame, &ActionTimelineCache::loadColorFrame},
        {FrameType_TextureFrame, &ActionTimelineCache::loadTextureFrame},
        {FrameType_EventFrame, &ActionTimelineCache::loadEventFrame},
        {FrameType_ZOrderFrame, &ActionTimelineCache::loadZOrderFrame},
    };
    for (const auto& loader : loaders) {
        // The lambda copies the member pointer, because the table is gone once init returns. It
        // also holds this, so the loaders stay tied to this object and must not be copied into
        // another cache.
        auto member = loader.second;
        _funcs.emplace(loader.first,
                       [this, member](const rapidjson::Value& json) { return (this->*member)(json); });
    }
}

void ActionTimelineCache::purge()
{
    // Taken out first: releasing an action runs destructors that may come back here.
    Map<std::string, ActionTimeline*> actions = std::move(_animationActions);
    // A map that was moved from is not bound to be empty, so it is cleared explicitly before the
    // actions are released.
    _animationActions.clear();
    actions.clear();
}

void ActionTimelineCache::removeAction(const std::string& fileName)
{
    if (_animationActions.find(fileName) == _animationActions.end()) {
        return;
    }
    ActionTimeline* action = _animationActions.at(fileName);
    // The extra reference carries the action through the erase. If the map held the last other
    // one, the destructor runs at the release below, when the erase is finished and the map may be
    // re-entered.
    action->retain();
    _animationActions.erase(fileName);
    action->release();
}

ActionTimeline* ActionTimelineCache::createAction(const std::string& fileName)
{
    // A null here is taken as not cached. Failures are not remembered, so a file that could not be
    // read is tried again on the next call.
    ActionTimeline* action = _animationActions.at(fileName);
    if (action == nullptr) {
        action = loadAnimationActionWithFile(fileName);
    }
    return action ? action->clone() : nullptr;
}

// Reads the text before the cache is consulted, which happens in the content overload;
// createAction looks in the cache first and so spares the file access.
ActionTimeline* ActionTimelineCache::loadAnimationActionWithFile(const std::string& fileName)
{
    if (FileUtils::getInstance()->noteIfMissing(fileName)) {
        return nullptr;
    }
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(fileName);
    const std::string content = FileUtils::getInstance()->getStringFromFile(fullPath);
    return loadAnimationActionWithContent(fileName, content);
}

ActionTimeline* ActionTimelineCache::loadAnimationActionWithContent(const std::string& fileName,
                                                                    const std::string& content)
{
    // Collects the notes locally and reports them together once there is an action. A null action
    // gets no such line, as the overload has already reported the failed parse.
    FileNotes notes;
    ActionTimeline* action = loadAnimationActionWithContent(fileName, content, notes);
    if (action != nullptr) {
        notes.sayReadInPart(fileName);
    }
    return action;
}

ActionTimeline* ActionTimelineCache::loadAnimationActionWithContent(const std::string& fileName,
                                                                    const std::string& content, FileNotes& notes)
{
    // The name alone decides: when it is cached, the given text is ignored even if it differs. To
    // take up new text, call removeAction first.
    if (ActionTimeline* cached = _animationActions.at(fileName)) {
        return cached;
    }
    rapidjson::Document doc;
    std::string wrong;
    if (!parseJson(doc, content.c_str(), content.size(), &wrong) || !doc.IsObject()) {
        FileUtils::noteFileNotRead(fileName, wrong.empty() ? "its JSON is not an object" : wrong);
        return nullptr;
    }
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    const rapidjson::Value& json = helper->getSubDictionary_json(doc, "action");

    ActionTimeline* action = ActionTimeline::create();
    action->setDuration(helper->getIntValue_json(json, "duration"));
    action->setTimeSpeed(helper->getFloatValue_json(json, "speed", 1.0f));

    // The previous pointer is put back at the end, because notes belongs to the caller and may be
    // gone after the return. A new early return before the restore would leave _notes dangling.
    FileNotes* outer = _notes;
    _notes = &notes;
    if (const char* kind = FileNotes::wrongKind(json, "timelines", false)) {
        notes.note(std::string("the action's \"timelines\" is ") + kind + ", not an array: left out");
    }
    const int timelineLength = helper->getArrayCount_json(json, "timelines");
    for (int i = 0; i < timelineLength; i++) {
        const rapidjson::Value& dic = helper->getSubDictionary_json(json, "timelines", i);
        if (Timeline* timeline = loadTimeline(dic)) {
            action->addTimeline(timeline);
        }
    }
    _notes = outer;
    // Cached even when parts were left out, so a later load of this name returns the same partial
    // action and adds no notes.
    _animationActions.insert(fileName, action);
    return action;
}

// Makes one timeline whose frames are of a single kind: the loader is looked up once and used for
// the whole "frames" array. Called outside a file read it works the same, but what it drops goes
// unrecorded.
Timeline* ActionTimelineCache::loadTimeline(const rapidjson::Value& json)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    const char* frameType = helper->getStringValue_json(json, "frameType");
    if (frameType == nullptr) {
        return nullptr;
    }
    // An unknown kind yields null, which the caller skips. The second test guards against an empty
    // std::function, which would throw when called.
    auto loader = _funcs.find(frameType);
    if (loader == _funcs.end() || !loader->second) {
        return nullptr;
    }
    Timeline* timeline = Timeline::create();
    timeline->setActionTag(helper->getIntValue_json(json, "actionTag"));

    const std::string where = std::string("a ") + frameType + " timeline's ";
    if (const char* kind = FileNotes::wrongKind(json, "frames", false)) {
        note(where + "\"frames\" is " + kind + ", not an array: left out");
    }
    const int length = helper->getArrayCount_json(json, "frames");
    for (int i = 0; i < length; i++) {
        const rapidjson::Value& dic = helper->getSubDictionary_json(json, "frames", i);
        const int frameIndex = helper->getIntValue_json(dic, "frameIndex");
        // Checked while the index is still signed, since -1 cast to unsigned would become
        // 4294967295. Both ends are allowed: 16777216 passes, while 16777217 is noted and skipped,
        // and the remaining frames are still read.
        if (frameIndex < 0 || frameIndex > kMaxFrameIndex) {
            note(where + "frame of frameIndex " + std::to_string(frameIndex) + ", outside 0 to " +
                 std::to_string(kMaxFrameIndex) + ", is left out");
            continue;
        }
        Frame* frame = loader->second(dic);
        if (frame == nullptr) {
            continue;
        }
        // The index and tween flag are common to the kinds, so they are set here and the loaders
        // read just their own values.
        frame->setFrameIndex(static_cast<unsigned int>(frameIndex));
        frame->setTween(helper->getBooleanValue_json(dic, "tween"));
        timeline->addFrame(frame);
    }
    return timeline;
}

void ActionTimelineCache::note(const std::string& what)
{
    if (_notes != nullptr) {
        _notes->note(what);
    }
}

Frame* ActionTimelineCache::loadVisibleFrame(const rapidjson::Value& json)
{
    VisibleFrame* frame = VisibleFrame::create();
    frame->setVisible(DictionaryHelper::getInstance()->getBooleanValue_json(json, "value"));
    return frame;
}

Frame* ActionTimelineCache::loadPositionFrame(const rapidjson::Value& json)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    PositionFrame* frame = PositionFrame::create();
    frame->setX(helper->getFloatValue_json(json, "x"));
    frame->setY(helper->getFloatValue_json(json, "y"));
    return frame;
}

Frame* ActionTimelineCache::loadScaleFrame(const rapidjson::Value& json)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    ScaleFrame* frame = ScaleFrame::create();
    frame->setScaleX(helper->getFloatValue_json(json, "x"));
    frame->setScaleY(helper->getFloatValue_json(json, "y"));
    return frame;
}

Frame* ActionTimelineCache::loadSkewFrame(const rapidjson::Value& json)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    SkewFrame* frame = SkewFrame::create();
    frame->setSkewX(helper->getFloatValue_json(json, "x"));
    frame->setSkewY(helper->getFloatValue_json(json, "y"));
    return frame;
}

// Uses the same keys as loadSkewFrame; the frame class decides that the values go to the node's
// rotation skew instead.
Frame* ActionTimelineCache::loadRotationSkewFrame(const rapidjson::Value& json)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    RotationSkewFrame* frame = RotationSkewFrame::create();
    frame->setSkewX(helper->getFloatValue_json(json, "x"));
    frame->setSkewY(helper->getFloatValue_json(json, "y"));
    return frame;
}

Frame* ActionTimelineCache::loadRotationFrame(const rapidjson::Value& json)
{
    RotationFrame* frame = RotationFrame::create();
    frame->setRotation(DictionaryHelper::getInstance()->getFloatValue_json(json, "rotation"));
    return frame;
}

Frame* ActionTimelineCache::loadAnchorPointFrame(const rapidjson::Value& json)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    AnchorPointFrame* frame = AnchorPointFrame::create();
    frame->setAnchorPoint(Vec2(helper->getFloatValue_json(json, "x"), helper->getFloatValue_json(json, "y")));
    return frame;
}

Frame* ActionTimelineCache::loadInnerActionFrame(const rapidjson::Value& json)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    InnerActionFrame* frame = InnerActionFrame::create();
    frame->setInnerActionType(helper->getIntValue_json(json, "innerActionType"));
    frame->setStartFrameIndex(helper->getIntValue_json(json, "startFrame"));
    return frame;
}

Frame* ActionTimelineCache::loadColorFrame(const rapidjson::Value& json)
{
    ColorFrame* frame = ColorFrame::create();
    frame->setAlpha(cacheColorByte(json, "alpha"));
    frame->setColor(
        Color3B(cacheColorByte(json, "red"), cacheColorByte(json, "green"), cacheColorByte(json, "blue")));
    return frame;
}

Frame* ActionTimelineCache::loadTextureFrame(const rapidjson::Value& json)
{
    TextureFrame* frame = TextureFrame::create();
    const char* texture = DictionaryHelper::getInstance()->getStringValue_json(json, "value");
    if (texture != nullptr) {
        std::string path = texture;
        // A known sprite frame name is kept as it is; otherwise the reader's JSON path is put in
        // front, so with ui/ the value hero.png becomes ui/hero.png. The choice is made at load
        // time, so sprite frames registered later do not bring the bare name back.
        if (SpriteFrameCache::getInstance()->getSpriteFrameByName(path) == nullptr) {
            path = NodeReader::getInstance()->getJsonPath() + texture;
        }
        frame->setTextureName(path);
    }
    return frame;
}

Frame* ActionTimelineCache::loadEventFrame(const rapidjson::Value& json)
{
    EventFrame* frame = EventFrame::create();
    const char* evnt = DictionaryHelper::getInstance()->getStringValue_json(json, "value");
    // A std::string must not be built from null, so without a string value the event keeps its
    // default.
    if (evnt != nullptr) {
        frame->setEvent(evnt);
    }
    return frame;
}

Frame* ActionTimelineCache::loadZOrderFrame(const rapidjson::Value& json)
{
    ZOrderFrame* frame = ZOrderFrame::create();
    frame->setZOrder(DictionaryHelper::getInstance()->getIntValue_json(json, "value"));
    return frame;
}

} // namespace lystudio::timeline
