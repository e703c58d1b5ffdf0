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

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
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
class LYBFile;
class LYBKeyframe;
class LYBSequence;
class NodeLoader;
class NodeLoaderLibrary;

// The documents of one read (the outer one and those it embeds), each root with its manager,
// in the order they were filed: an embedded document when its read ends, the outer one last.
// The managers are held; the roots are not (each holds its manager as user object).
class LYBDocumentManagers
{
public:
    // Nothing for a null root or manager; a root filed again keeps its place.
    void insert(Node* root, LYBAnimationManager* manager);
    const std::vector<Node*>& roots() const { return _roots; }
    const Vector<LYBAnimationManager*>& managers() const { return _managers; }

private:
    std::vector<Node*> _roots;
    Vector<LYBAnimationManager*> _managers;
};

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
    Node* readFileWithCleanUp(bool cleanUp, std::shared_ptr<LYBDocumentManagers> am);
    void cleanUpNodeGraph(Node* node);

    // Primitive readers. A read past the data marks the read failed and gives 0 or "".
    [[gnu::always_inline]] int readInt(bool isSigned)
    {
        // Most integers of a document (counts, indices, types, small numbers) are codes that
        // start and end within one byte; the others take a call. (A position before the data
        // is a huge size_t.)
        if (static_cast<size_t>(_currentByte) < _inlineSize) {
            const int code = kShortCodes[static_cast<size_t>(_bytes[_currentByte])];
            if (code != 0) {
                ++_currentByte;
                if (isSigned) {
                    return (code % 2 != 0) ? code / 2 : -(code / 2);
                }
                return code - 1;
            }
        }
        return readLongInt(isSigned);
    }
    float readFloat();
    unsigned char readByte()
    {
        if (static_cast<size_t>(_currentByte) >= _size) {
            markFailed();
            return 0;
        }
        return _bytes[_currentByte++];
    }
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
    void fail() { markFailed(); }
    // The frame a file names: the whole image root path + file when the sheet is empty, else
    // the frame of that name from the sheet (loaded once per reader). Null when not found.
    SpriteFrame* spriteFrameFor(const std::string& sheet, const std::string& file);
    // The same for the sheet and file at these string-cache indices. A document names the same
    // few frames thousands of times: each file name's frame is found once and given again
    // while the frame cache stays unchanged (a frame added, replaced or removed meanwhile, by a
    // hook or a sub-file, is looked up afresh).
    SpriteFrame* spriteFrameAt(int sheetIndex, int fileIndex);

    const std::string& getLYBRootPath() const { return _lybRootPath; }
    void setLYBRootPath(const char* lybRootPath);
    LYBAnimationManager* getAnimationManager() const { return _animationManager; }
    void setAnimationManager(LYBAnimationManager* animationManager);
    std::shared_ptr<LYBDocumentManagers> getAnimationManagers() { return _animationManagers; }
    void setAnimationManagers(std::shared_ptr<LYBDocumentManagers> x) { _animationManagers = x; }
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

    // Appends what a reader keeps: its owner, managers, library and owner lists.
    static void appendHeldObjects(const Ref* holder, std::vector<const Ref*>& held);
    // Whether keeping object closes no ring (told otherwise).
    bool mayHold(const Ref* object) const;

    bool readHeader();
    bool readStringCache();
    bool readSequences();
    Node* readNodeGraph(Node* parent);
    Node* readNodeGraph();
    // Clears the user objects of the node and all below it, keeping each for the caller to
    // release.
    static void takeUserObjects(Node* node, std::vector<Ref*>& taken);
    [[gnu::noinline]] static void takeUserObject(Node* node, std::vector<Ref*>& taken);
    // The parts of a node record most nodes do without, kept out of the record's loop: the
    // node's timelines, the embedded root that replaces a sub-file placeholder (null when the
    // sub-file could not be read), the member it is assigned to and its custom properties.
    [[gnu::noinline]] void readSequencesOf(Node* node, int numSequences);
    [[gnu::noinline]] Node* replacePlaceholder(LYBFile* placeholder);
    [[gnu::noinline]] void assignMember(int assignmentType, const std::string& name, Node* node);
    struct NodeClass;
    [[gnu::noinline]] void assignCustomProperties(Node* node, const NodeClass& nodeClass, NodeLoader* loader);
    // Adds the sheet's frames to the frame cache the first time this reader (or the reader it
    // was made from) meets the path.
    void loadSheetOnce(const std::string& path);
    bool has(size_t bytes) const
    {
        return _bytes != nullptr && _currentByte >= 0 && static_cast<size_t>(_currentByte) + bytes <= _size;
    }
    // Any code: within four bytes directly, else a word at a time.
    int readLongInt(bool isSigned);
    // The four little-endian bytes of a float.
    float readFullFloat();
    // For each byte, the value of a code that starts at its bit 0 and ends inside it (at most
    // three leading zeros), else 0.
    static const std::array<uint8_t, 256> kShortCodes;
    // Each byte with its bits in reverse order.
    static const std::array<uint8_t, 256> kReversedBytes;
    void startRead(std::shared_ptr<Data> data);

    // What a node class is to the reader: a sub-file placeholder or not, and where its nodes
    // hold the hook interfaces (offsets from the whole object, kNoHook for none).
    struct NodeClass
    {
        static constexpr std::ptrdiff_t kNoHook = PTRDIFF_MIN;
        const std::type_info* type = nullptr;
        bool placeholder = false;
        std::ptrdiff_t listener = kNoHook;
        std::ptrdiff_t assigner = kNoHook;
    };
    NodeClass classOf(Node* node);
    // The string-cache index an unsigned integer names; -1, and the read failed, when it names
    // none.
    [[gnu::always_inline]] int readCachedIndex()
    {
        const int index = readInt(false);
        if (_failed || index < 0 || static_cast<size_t>(index) >= _stringCount) {
            markFailed();
            return -1;
        }
        return index;
    }
    const std::string& cachedString(int index) const;
    // The library's loader for the class name at that cache index, looked up once per name
    // while the library stays unchanged.
    NodeLoader* loaderFor(int classIndex);
    static NodeLoaderListener* listenerOf(Node* node, const NodeClass& nodeClass);
    static LYBMemberVariableAssigner* assignerOf(Node* node, const NodeClass& nodeClass);

    std::shared_ptr<Data> _data;
    unsigned char* _bytes = nullptr;
    // The data's size, 0 without bytes.
    size_t _size = 0;
    int _currentByte = -1;
    int _currentBit = -1;
    // How far the inline decoders may read: the data's size while the read is whole and at a
    // byte's start, else 0 (a code after a fault or mid-byte takes the long way).
    size_t _inlineSize = 0;
    void refreshInlineSize() { _inlineSize = (_currentBit == 0 && !_failed) ? _size : 0; }
    void markFailed()
    {
        _failed = true;
        _inlineSize = 0;
    }
    // How many strings the cache of the document being read holds.
    size_t _stringCount = 0;
    // The document's strings, and the property name (a NodeLoader PropertyName) each is.
    struct StringCache
    {
        std::vector<std::string> texts;
        std::vector<uint8_t> names;
    };
    std::unique_ptr<StringCache> _stringCache = std::make_unique<StringCache>();
    // While property blocks are being read (they hand the cached names to the handlers), the
    // strings of a read a hook starts meanwhile replace the cache, and the earlier ones wait
    // here until the last block is done.
    int _stringsInUse = 0;
    std::vector<std::unique_ptr<StringCache>> _retiredStrings;
    // Marks the cache's strings in use for its lifetime.
    class StringsInUse
    {
    public:
        explicit StringsInUse(LYBReader* reader) : _reader(reader) { ++_reader->_stringsInUse; }
        ~StringsInUse()
        {
            if (--_reader->_stringsInUse == 0 && !_reader->_retiredStrings.empty()) {
                _reader->_retiredStrings.clear();
            }
        }
        StringsInUse(const StringsInUse&) = delete;
        StringsInUse& operator=(const StringsInUse&) = delete;

    private:
        LYBReader* _reader;
    };
    std::vector<NodeLoader*> _loadersByName;
    // By string-cache index: a sheet's path under the root path ("" until needed), and the
    // frame a file name found with the frame cache's generation then.
    struct FoundFrame
    {
        SpriteFrame* frame = nullptr;
        uint64_t generation = 0;
        bool found = false;
    };
    std::vector<std::string> _sheetPaths;
    std::vector<FoundFrame> _framesByName;
    uint64_t _loadersGeneration = 0;
    std::set<std::string> _loadedSpriteSheets;
    Ref* _owner = nullptr;
    LYBAnimationManager* _animationManager = nullptr;
    std::shared_ptr<LYBDocumentManagers> _animationManagers;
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
    // The node classes met so far: a document holds thousands of nodes of a handful of
    // classes, and the casts to the hooks cross the class hierarchy comparing type names.
    std::vector<NodeClass> _nodeClasses;
};

} // namespace lyra::lybuilder
