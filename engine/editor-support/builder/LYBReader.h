// Reads builder files (".lybi", a bit-packed document exported by a scene editor) into a tree
// of engine nodes and the timelines its LYBAnimationManager plays.
//
// Each node record names a class; the loader registered under that name in the
// NodeLoaderLibrary creates the node and applies its properties. The reader then wires the
// node to its owner (members, custom properties, the script-controlled outlet and callback
// lists, the node-loaded notification) and replaces sub-file placeholders by the roots of
// their embedded documents.
//
// Files are untrusted: a read past the data, a string-cache index beyond the cache, a
// property type above 27 or a nested class without loader makes the whole read null. Every
// read starts a fresh string cache, and a document read after another gets a fresh manager
// (the earlier one stays with the earlier root). The returned root is autoreleased and holds
// its manager as user object. Main thread only.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "2d/menus/MenuItem.h"
#include "actions/ActionInstants.h"
#include "base/Data.h"
#include "base/Map.h"
#include "base/Ref.h"
#include "base/Value.h"
#include "base/Vector.h"
#include "extensions/Control.h"
#include "extensions/Invocation.h"
#include "math/Geometry.h"

namespace lyra {
class Node;
class SpriteFrame;
}

namespace lyra::lybuilder {

class LYBAnimationManager;
class LYBKeyframe;
class LYBSequence;
class NodeLoader;
class NodeLoaderLibrary;

// Hooks an owner or the application may implement; the reader skips absent ones.
class LYBMemberVariableAssigner
{
public:
    virtual ~LYBMemberVariableAssigner() = default;
    // True when the target took the node.
    virtual bool assignMemberVariable(Ref* target, const char* memberVariableName, Node* node) = 0;
    virtual bool assignCustomProperty(Ref* /*target*/, const char* /*memberVariableName*/,
                                      const Value& /*value*/)
    {
        return false;
    }
};

class LYBSelectorResolver
{
public:
    virtual ~LYBSelectorResolver() = default;
    virtual SEL_MenuHandler resolveMenuItemSelector(Ref* target, const char* selectorName) = 0;
    virtual SEL_CallFuncN resolveCallFuncSelector(Ref* /*target*/, const char* /*selectorName*/)
    {
        return nullptr;
    }
    virtual extension::ControlHandler resolveControlSelector(Ref* target, const char* selectorName) = 0;
};

class NodeLoaderListener
{
public:
    virtual ~NodeLoaderListener() = default;
    virtual void nodeLoaded(Node* node, NodeLoader* nodeLoader) = 0;
};

class LYBReader : public Ref
{
public:
    enum class PropertyType
    {
        POSITION = 0,
        SIZE,
        POINT,
        POINT_LOCK,
        SCALE_LOCK,
        DEGREES,
        INTEGER,
        FLOAT,
        FLOAT_VAR,
        CHECK,
        SPRITEFRAME,
        TEXTURE,
        BYTE,
        COLOR3,
        COLOR4F_VAR,
        FLIP,
        BLEND_MODE,
        FNT_FILE,
        TEXT,
        FONT_TTF,
        INTEGER_LABELED,
        BLOCK,
        ANIMATION,
        LYB_FILE,
        STRING,
        BLOCK_CONTROL,
        FLOAT_SCALE,
        FLOAT_XY,
    };

    enum class FloatType
    {
        _0 = 0,
        _1,
        MINUS1,
        _05,
        INTEGER,
        FULL,
    };

    enum class PlatformType
    {
        ALL = 0,
        IOS,
        MAC,
    };

    enum class TargetType
    {
        NONE = 0,
        DOCUMENT_ROOT = 1,
        OWNER = 2,
    };

    enum class PositionType
    {
        RELATIVE_BOTTOM_LEFT,
        RELATIVE_TOP_LEFT,
        RELATIVE_TOP_RIGHT,
        RELATIVE_BOTTOM_RIGHT,
        PERCENT,
        MULTIPLY_RESOLUTION,
    };

    enum class SizeType
    {
        ABSOLUTE,
        PERCENT,
        RELATIVE_CONTAINER,
        HORIZONTAL_PERCENT,
        VERTICAL_PERCENT,
        MULTIPLY_RESOLUTION,
    };

    enum class ScaleType
    {
        ABSOLUTE,
        MULTIPLY_RESOLUTION,
    };

    // The file version this reader understands.
    static constexpr int kVersion = 5;

    LYBReader(NodeLoaderLibrary* library, LYBMemberVariableAssigner* assigner = nullptr,
              LYBSelectorResolver* resolver = nullptr, NodeLoaderListener* listener = nullptr);
    // The reader of an embedded sub-file.
    explicit LYBReader(LYBReader* parent);
    // Reads with the shared loader library.
    LYBReader();
    ~LYBReader() override;

    bool init();

    // Null for a null or empty name; ".lybi" is appended unless the name ends with it.
    Node* readNodeGraphFromFile(const char* fileName, Ref* owner = nullptr);
    Node* readNodeGraphFromFile(const char* fileName, Ref* owner, const Size& parentSize);
    Node* readNodeGraphFromData(std::shared_ptr<Data> data, Ref* owner, const Size& parentSize);
    // Header, string cache, sequences and node graph; null on any fault.
    Node* readFileWithCleanUp(bool cleanUp, std::shared_ptr<Map<Node*, LYBAnimationManager*>> am);
    void cleanUpNodeGraph(Node* node);

    // Primitive readers. A read past the data marks the read failed and gives 0 or "".
    int readInt(bool isSigned);
    float readFloat();
    unsigned char readByte();
    bool readBool();
    std::string readUTF8();
    std::string readCachedString();
    bool getBit();
    LYBKeyframe* readKeyframe(PropertyType type);
    bool readCallbackKeyframesForSeq(LYBSequence* seq);
    bool readSoundKeyframesForSeq(LYBSequence* seq);
    // True once a fault stopped the read.
    bool hasFailed() const { return _failed; }
    // Marks the read failed (a loader met bytes it cannot step over).
    void fail() { _failed = true; }
    // The frame a file names: the whole image root path + file when the sheet is empty, else
    // the frame of that name from the sheet (loaded once per reader). Null when not found.
    SpriteFrame* spriteFrameFor(const std::string& sheet, const std::string& file);

    const std::string& getLYBRootPath() const { return _lybRootPath; }
    void setLYBRootPath(const char* lybRootPath);
    LYBAnimationManager* getAnimationManager() const { return _animationManager; }
    void setAnimationManager(LYBAnimationManager* animationManager);
    std::shared_ptr<Map<Node*, LYBAnimationManager*>> getAnimationManagers() { return _animationManagers; }
    void setAnimationManagers(std::shared_ptr<Map<Node*, LYBAnimationManager*>> x) { _animationManagers = x; }
    Ref* getOwner() const { return _owner; }
    LYBSelectorResolver* getLYBSelectorResolver() const { return _selectorResolver; }
    LYBMemberVariableAssigner* getLYBMemberVariableAssigner() const { return _memberVariableAssigner; }
    std::set<std::string>& getAnimatedProperties() { return _animatedProps; }
    std::set<std::string>& getLoadedSpriteSheet() { return _loadedSpriteSheets; }
    bool isJSControlled() const { return _jsControlled; }
    NodeLoaderLibrary* getNodeLoaderLibrary() const { return _nodeLoaderLibrary; }

    void addOwnerOutletName(std::string name) { _ownerOutletNames.push_back(std::move(name)); }
    void addOwnerOutletNode(Node* node);
    ValueVector getOwnerOutletNames() const;
    Vector<Node*>& getOwnerOutletNodes() { return _ownerOutletNodes; }
    void addOwnerCallbackName(const std::string& name) { _ownerCallbackNames.push_back(name); }
    void addOwnerCallbackNode(Node* node);
    void addOwnerCallbackControlEvents(extension::Control::EventType type)
    {
        _ownerCallbackControlEvents.push_back(Value(static_cast<int>(type)));
    }
    ValueVector getOwnerCallbackNames() const;
    Vector<Node*>& getOwnerCallbackNodes() { return _ownerCallbackNodes; }
    ValueVector& getOwnerCallbackControlEvents() { return _ownerCallbackControlEvents; }
    void addDocumentCallbackName(const std::string& name);
    void addDocumentCallbackNode(Node* node);
    void addDocumentCallbackControlEvents(extension::Control::EventType eventType);
    Vector<Node*>& getNodesWithAnimationManagers() { return _nodesWithAnimationManagers; }
    Vector<LYBAnimationManager*>& getAnimationManagersForNodes() { return _animationManagersForNodes; }

    static float getResolutionScale();
    static void setResolutionScale(float scale);

    static bool endsWith(const char* text, const char* ending);
    static std::string lastPathComponent(const char* path);
    static std::string deletePathExtension(const char* path);

    // How deep node records and sub-files may nest before the read is refused, a deep file
    // would otherwise exhaust the stack. A sub-file already open in the chain of readers above
    // (a file embedding itself, directly or through others) is not read again either: its
    // placeholder stays.
    static constexpr int kMaxNodeDepth = 256;
    static constexpr int kMaxFileDepth = 16;

private:
    friend class NodeLoader;
    friend class LYBReaderTestAccess;

    bool readHeader();
    bool readStringCache();
    bool readSequences();
    Node* readNodeGraph(Node* parent);
    Node* readNodeGraph();
    bool has(size_t bytes) const;
    void startRead(std::shared_ptr<Data> data);

    std::shared_ptr<Data> _data;
    unsigned char* _bytes = nullptr;
    int _currentByte = -1;
    int _currentBit = -1;
    std::vector<std::string> _stringCache;
    std::set<std::string> _loadedSpriteSheets;
    Ref* _owner = nullptr;
    LYBAnimationManager* _animationManager = nullptr;
    std::shared_ptr<Map<Node*, LYBAnimationManager*>> _animationManagers;
    std::set<std::string> _animatedProps;
    NodeLoaderLibrary* _nodeLoaderLibrary = nullptr;
    NodeLoaderListener* _nodeLoaderListener = nullptr;
    LYBMemberVariableAssigner* _memberVariableAssigner = nullptr;
    LYBSelectorResolver* _selectorResolver = nullptr;
    std::vector<std::string> _ownerOutletNames;
    Vector<Node*> _ownerOutletNodes;
    Vector<Node*> _nodesWithAnimationManagers;
    Vector<LYBAnimationManager*> _animationManagersForNodes;
    std::vector<std::string> _ownerCallbackNames;
    Vector<Node*> _ownerCallbackNodes;
    ValueVector _ownerCallbackControlEvents;
    std::string _lybRootPath;
    bool _jsControlled = false;
    bool _failed = false;
    int _nodeDepth = 0;
    int _fileDepth = 0;
    // The full paths of the files this reader and the readers above it are reading.
    std::vector<std::string> _openFiles;
};

} // namespace lyra::lybuilder
