// Reads a scene file exported by the scene editor (JSON, or the editor's binary container)
// into a tree of plain nodes carrying components, and hands the file's triggers to the
// trigger manager.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "editor-support/FileNotes.h"
#include "editor-support/StudioJson.h"

namespace lyra {
class Component;
class Node;
class Ref;
} // namespace lyra

namespace lystudio {

class CocoLoader;
struct stExpCocoNode;

class SceneReader
{
public:
    enum class AttachComponentType
    {
        // Every object is a new empty node; a render component is attached like the others.
        EMPTY_NODE = 0,
        // An object (other than the root) with a render component uses the component's node
        // as its own node, and the component is dropped. Any value but this one reads as
        // EMPTY_NODE.
        RENDER_NODE = 1,
    };

    static SceneReader* getInstance();
    // Also ends the audio engine and destroys the trigger manager and the JSON helper.
    static void destroyInstance();
    static const char* sceneReaderVersion();

    // Game objects nested deeper than this are left out, with their children, and said in the
    // file's line: the reader and the node tree it builds are walked recursively.
    static constexpr int kMaxObjectDepth = 128;

    SceneReader();
    virtual ~SceneReader();

    // The root node (autoreleased), or null.
    lyra::Node*
    createNodeWithSceneFile(const std::string& fileName,
                            AttachComponentType attachComponent = AttachComponentType::EMPTY_NODE);
    // Called once for every component entry read, with the component (or null) and the
    // serialize record (null for JSON files), valid during the call only.
    void setTarget(const std::function<void(lyra::Ref* obj, void* doc)>& selector);
    // Searches the last scene read, root first; null once that scene has been let go (the
    // reader's own reference does not count), or when the last read failed.
    lyra::Node* getNodeByTag(int nTag);
    AttachComponentType getAttachComponentType() const { return _attachComponentType; }

    // The component registered for an editor class name, or null (the reader says an unknown
    // class in the line naming its file).
    lyra::Component* createComponent(const std::string& classname);
    // The engine class of an editor class name, or "" for one the reader does not know.
    std::string getComponentClassName(const std::string& name);

private:
    lyra::Node* createObject(const rapidjson::Value& dict, lyra::Node* parent,
                             AttachComponentType attachComponent, int depth);
    lyra::Node* createObject(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, lyra::Node* parent,
                             AttachComponentType attachComponent, int depth);
    // Whether an object at this depth may be read; notes the limit when it may not.
    bool withinDepth(int depth);
    // The object's components, each added unless the object holds one of its name already.
    void addComponents(lyra::Node* node, const std::vector<lyra::Component*>& components, const std::string& object);
    // Notes a component class the reader does not know.
    void noteUnknownComponent(const std::string& object, const char* classname);
    lyra::Node* readSceneFile(const std::string& fileName, AttachComponentType attachComponent);
    lyra::Node* loadBinary(const std::string& fileName, AttachComponentType attachComponent);
    // Whether the member key of an object may be read as an array: absent, or an array; notes
    // one of another kind, which is left out.
    bool arrayMember(const rapidjson::Value& dict, const char* key, const std::string& object);
    void setPropertyFromJsonDict(const rapidjson::Value& root, lyra::Node* node);
    void setPropertyFromJsonDict(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, lyra::Node* node);
    lyra::Node* nodeByTag(lyra::Node* parent, int tag);
    // The reader holds a reference to the last root so that it never answers through a freed
    // node; it drops it at the next read, at destruction, or once no one else holds the root.
    void keepRoot(lyra::Node* root);
    void forgetRoot();
    lyra::Node* liveRoot();

    static SceneReader* s_sharedReader;

    std::function<void(lyra::Ref* obj, void* doc)> _fnSelector;
    lyra::Node* _node;
    AttachComponentType _attachComponentType;
    // What the read of the current file leaves out (a read the selector starts has its own).
    FileNotes* _notes = nullptr;
};

} // namespace lystudio
