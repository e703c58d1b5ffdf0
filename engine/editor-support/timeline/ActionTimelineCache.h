// Reads the "action" section of editor timeline files into ActionTimelines, keeps one per file
// name and hands out clones to run (the cached action itself is never run).
//
// A file that cannot be parsed, or whose root is not an object, gives null and is not cached.
// Timelines of unknown frame kinds are left out. What a read leaves out of a file (timelines or
// frames that are not arrays, a frame index beyond kMaxFrameIndex) is said once in a line
// naming the file. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "base/Map.h"
#include "editor-support/FileNotes.h"
#include "editor-support/StudioJson.h"
#include "editor-support/timeline/ActionTimeline.h"

namespace lystudio::timeline {

class ActionTimelineCache
{
public:
    using FrameCreateFunc = std::function<Frame*(const rapidjson::Value&)>;

    // Frame indices beyond this are not kept: a timeline eases between key frames by the
    // fraction of the way it has come, a float, which counts frames exactly up to here.
    static constexpr int kMaxFrameIndex = 1 << 24;

    static ActionTimelineCache* getInstance();
    static void destroyInstance();

    ActionTimelineCache();
    ~ActionTimelineCache();

    // Registers the frame loaders (a name already registered keeps its loader).
    void init();
    // Forgets every cached action.
    void purge();
    void removeAction(const std::string& fileName);

    // A clone of the file's cached action (loading the file first), autoreleased; null when
    // the file cannot be read.
    ActionTimeline* createAction(const std::string& fileName);
    // The cached action of the file, loading it when it is not cached.
    ActionTimeline* loadAnimationActionWithFile(const std::string& fileName);
    // The cached action of the file name; otherwise the action read from the text, cached under
    // the name.
    ActionTimeline* loadAnimationActionWithContent(const std::string& fileName, const std::string& content);
    // The same, noting what it leaves out of the file in notes (the node reader says one line
    // for a file's tree and action) rather than saying it.
    ActionTimeline* loadAnimationActionWithContent(const std::string& fileName, const std::string& content,
                                                   FileNotes& notes);

    Timeline* loadTimeline(const rapidjson::Value& json);

    Frame* loadVisibleFrame(const rapidjson::Value& json);
    Frame* loadPositionFrame(const rapidjson::Value& json);
    Frame* loadScaleFrame(const rapidjson::Value& json);
    Frame* loadSkewFrame(const rapidjson::Value& json);
    Frame* loadRotationSkewFrame(const rapidjson::Value& json);
    Frame* loadRotationFrame(const rapidjson::Value& json);
    Frame* loadAnchorPointFrame(const rapidjson::Value& json);
    Frame* loadInnerActionFrame(const rapidjson::Value& json);
    Frame* loadColorFrame(const rapidjson::Value& json);
    Frame* loadTextureFrame(const rapidjson::Value& json);
    Frame* loadEventFrame(const rapidjson::Value& json);
    Frame* loadZOrderFrame(const rapidjson::Value& json);

private:
    // Notes a part of the file being read left out (nothing when no file is being read).
    void note(const std::string& what);

    std::unordered_map<std::string, FrameCreateFunc> _funcs;
    lyra::Map<std::string, ActionTimeline*> _animationActions;
    // The notes of the file being read, if any.
    FileNotes* _notes = nullptr;
};

} // namespace lystudio::timeline
