// Builds the node tree of an editor timeline file: plain nodes, sprites, particle systems,
// nested timeline files ("SubGraph") and UI widgets, each carrying an ActionTimelineData with
// its action tag, after loading the sprite sheets the file names. Loading a file also caches
// its action in the ActionTimelineCache under the same name.
//
// A file that cannot be parsed gives null. Unknown classes, particles without a usable plist,
// and nested files already being read further up the chain (a file that includes itself) are
// left out with their children; trees nested deeper than kMaxNodeDepth are cut there. What a
// read leaves out of a file (with its action's) is said once in a line naming the file.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "editor-support/FileNotes.h"
#include "editor-support/StudioJson.h"

namespace lyra {
class Node;
}

namespace lystudio::timeline {

class NodeReader
{
public:
    using NodeCreateFunc = std::function<lyra::Node*(const rapidjson::Value&)>;

    static constexpr int kMaxNodeDepth = 128;

    static NodeReader* getInstance();
    static void destroyInstance();

    NodeReader();
    ~NodeReader();

    // Registers the node loaders.
    void init();
    void purge() {}

    // Sets the JSON path (and the GUI reader's file path) from the file name when recording,
    // clears both otherwise, then loads the file.
    lyra::Node* createNode(const std::string& filename);
    lyra::Node* loadNodeWithFile(const std::string& fileName);
    // The root of the text's node tree, autoreleased; null for text that does not parse.
    lyra::Node* loadNodeWithContent(const std::string& content);

    void setJsonPath(std::string jsonPath) { _jsonPath = std::move(jsonPath); }
    std::string getJsonPath() const { return _jsonPath; }

    void setRecordJsonPath(bool record) { _recordJsonPath = record; }
    bool isRecordJsonPath() const { return _recordJsonPath; }

    // The node of one node object, holding one extra reference; null when left out.
    lyra::Node* loadNode(const rapidjson::Value& json);

    lyra::Node* loadSimpleNode(const rapidjson::Value& json);
    lyra::Node* loadSubGraph(const rapidjson::Value& json);
    lyra::Node* loadSprite(const rapidjson::Value& json);
    lyra::Node* loadParticle(const rapidjson::Value& json);
    lyra::Node* loadWidget(const rapidjson::Value& json);

protected:
    void initNode(lyra::Node* node, const rapidjson::Value& json);
    // Notes a part of the file being read left out (nothing when no file is being read).
    void note(const std::string& what);

    std::unordered_map<std::string, NodeCreateFunc> _funcs;
    bool _recordJsonPath = true;
    std::string _jsonPath;
    // Full paths of the files being read, outermost first.
    std::vector<std::string> _openFiles;
    int _depth = 0;
    FileNotes* _notes = nullptr;
};

} // namespace lystudio::timeline
