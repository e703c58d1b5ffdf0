#include "editor-support/builder/LYBReader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "2d/Node.h"
#include "2d/sprites/SpriteFrame.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "base/Director.h"
#include "base/LyArray.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/RefHolding.h"
#include "editor-support/builder/LYBAnimationManager.h"
#include "editor-support/builder/LYBFile.h"
#include "editor-support/builder/LYBKeyframe.h"
#include "editor-support/builder/LYBSequence.h"
#include "editor-support/builder/NodeLoader.h"
#include "editor-support/builder/NodeLoaderLibrary.h"
#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace lyra::lybuilder {

namespace {

float g_resolutionScale = 1.0f;

// The four magic bytes i, b, y, l read as one little-endian word.
constexpr uint32_t kMagic = 0x6C796269;

// The stream's bits from bit number pos on, bit 0 of the result being the next bit of the
// stream (bit 0 of a byte comes first); at least 57 of them, those past the data being 0.
inline uint64_t streamBits(const unsigned char* bytes, size_t size, size_t pos)
{
    const size_t at = pos / 8;
    uint64_t word = 0;
    if (at + 8 <= size) {
        std::memcpy(&word, bytes + at, sizeof(word));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);
#endif
    } else {
        for (size_t i = 0; at + i < size; ++i) {
            word |= uint64_t(bytes[at + i]) << (8 * i);
        }
    }
    return word >> (pos % 8);
}

// For each byte, the code value of a code that starts at its bit 0 and ends inside it (at most
// three leading zeros), else 0. Counts, indices, types and small numbers are such codes.
constexpr std::array<uint8_t, 256> shortCodes()
{
    std::array<uint8_t, 256> codes{};
    for (int byte = 1; byte < 256; ++byte) {
        int zeros = 0;
        while ((byte & (1 << zeros)) == 0) {
            ++zeros;
        }
        if (2 * zeros + 1 > 8) {
            continue;
        }
        int value = 1;
        for (int i = 0; i < zeros; ++i) {
            value = value << 1 | ((byte >> (zeros + 1 + i)) & 1);
        }
        codes[static_cast<size_t>(byte)] = static_cast<uint8_t>(value);
    }
    return codes;
}

constexpr std::array<uint8_t, 256> reversedBytes()
{
    std::array<uint8_t, 256> reversed{};
    for (int byte = 0; byte < 256; ++byte) {
        int bits = 0;
        for (int i = 0; i < 8; ++i) {
            bits |= ((byte >> i) & 1) << (7 - i);
        }
        reversed[static_cast<size_t>(byte)] = static_cast<uint8_t>(bits);
    }
    return reversed;
}

} // namespace

const std::array<uint8_t, 256> LYBReader::kShortCodes = shortCodes();
const std::array<uint8_t, 256> LYBReader::kReversedBytes = reversedBytes();

namespace {

inline uint32_t reversed(uint32_t x)
{
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(x);
}

} // namespace

LYBReader::LYBReader(NodeLoaderLibrary* library, LYBMemberVariableAssigner* assigner,
                     LYBSelectorResolver* resolver, NodeLoaderListener* listener)
    : _nodeLoaderLibrary(library),
      _nodeLoaderListener(listener),
      _memberVariableAssigner(assigner),
      _selectorResolver(resolver)
{
    if (_nodeLoaderLibrary != nullptr) {
        _nodeLoaderLibrary->retain();
    }
    init();
}

LYBReader::LYBReader(LYBReader* parent)
{
    if (parent != nullptr) {
        _loadedSpriteSheets = parent->_loadedSpriteSheets;
        _nodeLoaderLibrary = parent->_nodeLoaderLibrary;
        _memberVariableAssigner = parent->_memberVariableAssigner;
        _selectorResolver = parent->_selectorResolver;
        _nodeLoaderListener = parent->_nodeLoaderListener;
        _lybRootPath = parent->_lybRootPath;
        _fileDepth = parent->_fileDepth + 1;
        _openFiles = parent->_openFiles;
    }
    if (_nodeLoaderLibrary == nullptr) {
        _nodeLoaderLibrary = NodeLoaderLibrary::getInstance();
    }
    _nodeLoaderLibrary->retain();
    init();
}

LYBReader::LYBReader() : _nodeLoaderLibrary(NodeLoaderLibrary::getInstance())
{
    // Without a library of its own a reader reads with the shared one.
    _nodeLoaderLibrary->retain();
    init();
}

LYBReader::~LYBReader()
{
    LY_SAFE_RELEASE_NULL(_owner);
    LY_SAFE_RELEASE_NULL(_nodeLoaderLibrary);
    setAnimationManager(nullptr);
}

void LYBReader::appendHeldObjects(const Ref* holder, std::vector<const Ref*>& held)
{
    const auto* reader = dynamic_cast<const LYBReader*>(holder);
    if (reader == nullptr) {
        return;
    }
    held.push_back(reader->_owner);
    held.push_back(reader->_animationManager);
    held.push_back(reader->_nodeLoaderLibrary);
    if (reader->_animationManagers) {
        for (LYBAnimationManager* manager : reader->_animationManagers->managers()) {
            held.push_back(manager);
        }
    }
    for (const auto* nodes :
         {&reader->_ownerOutletNodes, &reader->_ownerCallbackNodes, &reader->_nodesWithAnimationManagers}) {
        held.insert(held.end(), nodes->begin(), nodes->end());
    }
    held.insert(held.end(), reader->_animationManagersForNodes.begin(), reader->_animationManagersForNodes.end());
}

void LYBDocumentManagers::insert(Node* root, LYBAnimationManager* manager)
{
    if (root == nullptr || manager == nullptr) {
        return;
    }
    auto filed = std::find(_roots.begin(), _roots.end(), root);
    if (filed != _roots.end()) {
        _managers.replace(filed - _roots.begin(), manager);
        return;
    }
    _roots.push_back(root);
    _managers.pushBack(manager);
}

bool LYBReader::mayHold(const Ref* object) const
{
    return !refusesRing(this, object, "A builder reader cannot hold itself or an object that holds it");
}

bool LYBReader::init()
{
    // Once, with the first reader: before it nothing can hold one.
    static const bool heldObjectsKnown = (addHeldObjectsReader(appendHeldObjects), true);
    (void)heldObjectsKnown;
    auto* manager = new LYBAnimationManager();
    setAnimationManager(manager);
    manager->release();
    manager->setRootContainerSize(Director::getInstance()->getWinSize());
    return true;
}

void LYBReader::setAnimationManager(LYBAnimationManager* animationManager)
{
    if (!mayHold(animationManager)) {
        return;
    }
    if (animationManager != nullptr) {
        animationManager->retain();
    }
    LYBAnimationManager* old = _animationManager;
    _animationManager = animationManager;
    if (old != nullptr) {
        if (old->getReferenceCount() == 1) {
            // The reader was the last holder: the document root that held the manager is
            // gone or took another user object, so its pointer must not be followed.
            old->forgetNodes();
        }
        old->release();
    }
}

void LYBReader::setLYBRootPath(const char* lybRootPath)
{
    if (lybRootPath == nullptr) {
        LYASSERT(false, "LYBReader::setLYBRootPath: refused a null path; the root path is kept");
        return;
    }
    _lybRootPath = lybRootPath;
    _sheetPaths.clear();
}

float LYBReader::getResolutionScale()
{
    return g_resolutionScale;
}

void LYBReader::setResolutionScale(float scale)
{
    g_resolutionScale = scale;
}

bool LYBReader::endsWith(const char* text, const char* ending)
{
    if (text == nullptr || ending == nullptr) {
        return false;
    }
    const size_t textLength = std::strlen(text);
    const size_t endingLength = std::strlen(ending);
    return textLength >= endingLength && std::strcmp(text + textLength - endingLength, ending) == 0;
}

std::string LYBReader::lastPathComponent(const char* path)
{
    const std::string text = path != nullptr ? path : "";
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string LYBReader::deletePathExtension(const char* path)
{
    const std::string text = path != nullptr ? path : "";
    const size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}

// Reading

Node* LYBReader::readNodeGraphFromFile(const char* fileName, Ref* owner)
{
    return readNodeGraphFromFile(fileName, owner, Director::getInstance()->getWinSize());
}

Node* LYBReader::readNodeGraphFromFile(const char* fileName, Ref* owner, const Size& parentSize)
{
    if (fileName == nullptr || fileName[0] == '\0') {
        return nullptr;
    }
    std::string name = fileName;
    if (!endsWith(fileName, ".lybi")) {
        name += ".lybi";
    }
    FileUtils* files = FileUtils::getInstance();
    // A missing file is named once, as every missing file is, and read as no data: the
    // owner is still checked and kept as for any read.
    files->noteIfMissing(name);
    const std::string path = files->fullPathForFilename(name);
    auto data = std::make_shared<Data>(files->getDataFromFile(path, false, kFileSizeHint));
    _openFiles.assign(1, path);
    Node* root = readNodeGraphFromData(data, owner, parentSize);
    _openFiles.clear();
    return root;
}

void LYBReader::startRead(std::shared_ptr<Data> data)
{
    _data = std::move(data);
    _bytes = _data ? _data->getBytes() : nullptr;
    _size = _bytes != nullptr ? static_cast<size_t>(_data->getSize()) : 0;
    _currentByte = 0;
    _currentBit = 0;
    _failed = false;
    refreshInlineSize();
    _stringCount = 0;
    // Indices of one document never address another's strings.
    if (_stringsInUse > 0) {
        _retiredStrings.push_back(std::move(_stringCache));
    }
    _stringCache = std::make_unique<StringCache>();
    _loadersByName.clear();
    _sheetPaths.clear();
    _framesByName.clear();
}

Node* LYBReader::readNodeGraphFromData(std::shared_ptr<Data> data, Ref* owner, const Size& parentSize)
{
    // The reader keeps its owner until the next read.
    if (!mayHold(owner)) {
        return nullptr;
    }
    if (_animationManager->getRootNode() != nullptr) {
        // A document read after another gets a manager of its own; the earlier one stays the
        // user object of the earlier root.
        auto* fresh = new LYBAnimationManager();
        setAnimationManager(fresh);
        fresh->release();
    }
    startRead(std::move(data));
    if (owner != nullptr) {
        owner->retain();
    }
    LY_SAFE_RELEASE(_owner);
    _owner = owner;

    _animationManager->setRootContainerSize(parentSize);
    _animationManager->setOwner(_owner);

    auto managers = std::make_shared<LYBDocumentManagers>();
    Node* root = readFileWithCleanUp(true, managers);
    if (root == nullptr) {
        // Nodes made before the fault are gone with the autorelease pool; nothing may point
        // at them.
        _animationManager->forgetNodes();
        return nullptr;
    }

    if (_animationManager->getAutoPlaySequenceId() != -1) {
        _animationManager->runAnimationsForSequenceIdTweenDuration(_animationManager->getAutoPlaySequenceId(), 0);
    }

    // In filing order: the lists go to scripts, and a user object replaced may run a
    // script's code (held meanwhile, roots and managers alike).
    Vector<Node*> roots;
    for (Node* filed : managers->roots()) {
        roots.pushBack(filed);
    }
    const Vector<LYBAnimationManager*> rootManagers = managers->managers();
    for (ssize_t i = 0; i < roots.size(); ++i) {
        LYBAnimationManager* manager = rootManagers.at(i);
        roots.at(i)->setUserObject(manager);
        if (_jsControlled) {
            _nodesWithAnimationManagers.pushBack(roots.at(i));
            _animationManagersForNodes.pushBack(manager);
        }
    }
    return root;
}

Node* LYBReader::readFileWithCleanUp(bool cleanUp, std::shared_ptr<LYBDocumentManagers> am)
{
    if (!readHeader() || !readStringCache() || !readSequences()) {
        return nullptr;
    }
    setAnimationManagers(am);
    Node* root = readNodeGraph(nullptr);
    if (root == nullptr || _failed) {
        return nullptr;
    }
    _animationManagers->insert(root, _animationManager);
    if (cleanUp) {
        cleanUpNodeGraph(root);
    }
    return root;
}

void LYBReader::cleanUpNodeGraph(Node* node)
{
    // The user objects taken go once the walk is done: one going may run code that changes
    // the children being walked.
    std::vector<Ref*> taken;
    takeUserObjects(node, taken);
    for (Ref* object : taken) {
        object->release();
    }
}

void LYBReader::takeUserObjects(Node* node, std::vector<Ref*>& taken)
{
    // Most nodes never had one; clearing an empty user object changes nothing.
    if (node->getUserObject() != nullptr) {
        takeUserObject(node, taken);
    }
    for (Node* child : node->getChildren()) {
        takeUserObjects(child, taken);
    }
}

void LYBReader::takeUserObject(Node* node, std::vector<Ref*>& taken)
{
    Ref* object = node->getUserObject();
    object->retain();
    taken.push_back(object);
    node->setUserObject(nullptr);
}

bool LYBReader::readHeader()
{
    if (!has(4)) {
        return false;
    }
    const uint32_t magic = uint32_t(_bytes[_currentByte]) | uint32_t(_bytes[_currentByte + 1]) << 8 |
            uint32_t(_bytes[_currentByte + 2]) << 16 | uint32_t(_bytes[_currentByte + 3]) << 24;
    _currentByte += 4;
    if (magic != kMagic) {
        return false;
    }
    const int version = readInt(false);
    if (_failed) {
        return false;
    }
    if (version != kVersion) {
        log("WARNING! Incompatible lybi file version (file: %d reader: %d)", version, kVersion);
        return false;
    }
    _jsControlled = readBool();
    _animationManager->setJSControlled(_jsControlled);
    return !_failed;
}

bool LYBReader::readStringCache()
{
    const int count = readInt(false);
    for (int i = 0; i < count && !_failed; ++i) {
        _stringCache->texts.push_back(readUTF8());
        _stringCache->names.push_back(static_cast<uint8_t>(propertyNameOf(_stringCache->texts.back().c_str())));
    }
    _stringCount = _stringCache->texts.size();
    return !_failed;
}

bool LYBReader::readSequences()
{
    auto& sequences = _animationManager->getSequences();
    const int count = readInt(false);
    for (int i = 0; i < count && !_failed; ++i) {
        auto* sequence = new LYBSequence();
        sequence->autorelease();
        sequence->setDuration(readFloat());
        sequence->setName(readCachedString().c_str());
        sequence->setSequenceId(readInt(false));
        sequence->setChainedSequenceId(readInt(true));
        if (!readCallbackKeyframesForSeq(sequence) || !readSoundKeyframesForSeq(sequence)) {
            return false;
        }
        sequences.pushBack(sequence);
    }
    _animationManager->setAutoPlaySequenceId(readInt(true));
    return !_failed;
}

bool LYBReader::readCallbackKeyframesForSeq(LYBSequence* seq)
{
    if (seq == nullptr || _bytes == nullptr) {
        return false;
    }
    const int count = readInt(false);
    if (count <= 0 || _failed) {
        return !_failed;
    }
    auto* channel = new LYBSequenceProperty();
    channel->autorelease();
    for (int i = 0; i < count && !_failed; ++i) {
        const float time = readFloat();
        const std::string callbackName = readCachedString();
        const int callbackType = readInt(false);
        ValueVector value;
        value.push_back(Value(callbackName));
        value.push_back(Value(callbackType));
        auto* keyframe = new LYBKeyframe();
        keyframe->autorelease();
        keyframe->setTime(time);
        keyframe->setValue(Value(std::move(value)));
        if (_jsControlled) {
            _animationManager->getKeyframeCallbacks().push_back(
                Value(std::to_string(callbackType) + ":" + callbackName));
        }
        channel->getKeyframes().pushBack(keyframe);
    }
    if (_failed) {
        return false;
    }
    seq->setCallbackChannel(channel);
    return true;
}

bool LYBReader::readSoundKeyframesForSeq(LYBSequence* seq)
{
    if (seq == nullptr || _bytes == nullptr) {
        return false;
    }
    const int count = readInt(false);
    if (count <= 0 || _failed) {
        return !_failed;
    }
    auto* channel = new LYBSequenceProperty();
    channel->autorelease();
    for (int i = 0; i < count && !_failed; ++i) {
        const float time = readFloat();
        const std::string soundFile = readCachedString();
        const float pitch = readFloat();
        const float pan = readFloat();
        const float gain = readFloat();
        ValueVector value;
        value.push_back(Value(soundFile));
        value.push_back(Value(pitch));
        value.push_back(Value(pan));
        value.push_back(Value(gain));
        auto* keyframe = new LYBKeyframe();
        keyframe->autorelease();
        keyframe->setTime(time);
        keyframe->setValue(Value(std::move(value)));
        channel->getKeyframes().pushBack(keyframe);
    }
    if (_failed) {
        return false;
    }
    seq->setSoundChannel(channel);
    return true;
}

// Primitives

bool LYBReader::getBit()
{
    if (!has(1)) {
        markFailed();
        return false;
    }
    const bool bit = (_bytes[_currentByte] & (1 << _currentBit)) != 0;
    ++_currentBit;
    if (_currentBit >= 8) {
        _currentBit = 0;
        ++_currentByte;
    }
    refreshInlineSize();
    return bit;
}

int LYBReader::readLongInt(bool isSigned)
{
    if (static_cast<size_t>(_currentByte) < _inlineSize && _inlineSize - static_cast<size_t>(_currentByte) >= 4) {
        // Four to fifteen leading zeros: string indices, coordinates, tags and numbers up to
        // some thirty thousand lie within four bytes.
        const unsigned char* bytes = _bytes + _currentByte;
        const unsigned word = bytes[0] | unsigned(bytes[1]) << 8 | unsigned(bytes[2]) << 16 | unsigned(bytes[3]) << 24;
        const auto zeros = static_cast<unsigned>(__builtin_ctz(word | 0x10000u));
        if (zeros <= 15) {
            // The bits after the leading 1, the first of them the most significant.
            const unsigned bits = (word >> (zeros + 1)) & ((1u << zeros) - 1);
            const unsigned reversedBits = unsigned(kReversedBytes[bits & 0xFFu]) << 8 | kReversedBytes[bits >> 8];
            const auto code = static_cast<int>(1u << zeros | reversedBits >> (16 - zeros));
            // 2 * zeros + 1 bits, to the end of their last byte.
            _currentByte += static_cast<int>(zeros / 4 + 1);
            if (isSigned) {
                return (code % 2 != 0) ? code / 2 : -(code / 2);
            }
            return code - 1;
        }
    }
    if (!has(1)) {
        markFailed();
        return 0;
    }
    if (_failed) {
        // After a fault a code ends at its first bit, as it always has: whatever follows is
        // out of step anyway.
        getBit();
        return 0;
    }
    const size_t size = _size;
    const size_t end = size * 8;
    size_t pos = static_cast<size_t>(_currentByte) * 8 + static_cast<size_t>(_currentBit);
    auto decoded = [isSigned](uint64_t current) -> int64_t {
        if (isSigned) {
            const int64_t half = static_cast<int64_t>(current / 2);
            return (current % 2 != 0) ? half : -half;
        }
        return static_cast<int64_t>(current) - 1;
    };

    // A code of up to 57 bits within the next eight bytes, as all but the longest are: one
    // word holds it whole, and its value fits an int.
    if (static_cast<size_t>(_currentByte) + 8 <= size) {
        const uint64_t word = streamBits(_bytes, size, pos);
        const auto zeros = static_cast<unsigned>(__builtin_ctzll(word | (uint64_t(1) << 63)));
        if (zeros <= 28) {
            uint64_t current = uint64_t(1) << zeros;
            if (zeros > 0) {
                const auto low = static_cast<uint32_t>((word >> (zeros + 1)) & ((uint64_t(1) << zeros) - 1));
                current |= reversed(low) >> (32 - zeros);
            }
            pos += 2 * zeros + 1;
            _currentByte = static_cast<int>((pos + 7) / 8);
            _currentBit = 0;
            refreshInlineSize();
            return static_cast<int>(decoded(current));
        }
    }

    auto stopAt = [this](size_t bit) {
        _currentByte = static_cast<int>(bit / 8);
        _currentBit = static_cast<int>(bit % 8);
        markFailed();
        return 0;
    };

    // The 0 bits up to the first 1, a word at a time; a run of zeros may be longer than a word
    // in a malformed file, and it is stepped over to its end like any other.
    size_t zeros = 0;
    for (;;) {
        if (pos >= end) {
            return stopAt(end);
        }
        const uint64_t word = streamBits(_bytes, size, pos);
        if (word != 0) {
            const auto first = static_cast<size_t>(__builtin_ctzll(word));
            zeros += first;
            pos += first + 1;
            break;
        }
        const size_t taken = std::min<size_t>(64 - pos % 8, end - pos);
        zeros += taken;
        pos += taken;
    }
    // A value of more than 32 significant bits is no count, index or number of this format.
    if (zeros > 32) {
        return stopAt(pos);
    }
    if (end - pos < zeros) {
        return stopAt(end);
    }
    uint64_t current = uint64_t(1) << zeros;
    if (zeros > 0) {
        // The first bit read is the most significant.
        const auto low = static_cast<uint32_t>(streamBits(_bytes, size, pos) & ((uint64_t(1) << zeros) - 1));
        current |= reversed(low) >> (32 - zeros);
        pos += zeros;
    }

    const int64_t num = decoded(current);
    if (num > INT32_MAX || num < INT32_MIN) {
        return stopAt(pos);
    }
    pos = (pos + 7) / 8 * 8;
    _currentByte = static_cast<int>(pos / 8);
    _currentBit = 0;
    refreshInlineSize();
    return static_cast<int>(num);
}

float LYBReader::readFloat()
{
    const unsigned type = readByte();
    if (_failed) {
        return 0.0f;
    }
    // The four constants by their type, without a jump through a table: the types of a
    // document's floats follow no pattern a jump's prediction would learn.
    static constexpr float kConstants[] = {0.0f, 1.0f, -1.0f, 0.5f};
    static_assert(static_cast<unsigned>(FloatType::_0) == 0 && static_cast<unsigned>(FloatType::_1) == 1 &&
                      static_cast<unsigned>(FloatType::MINUS1) == 2 && static_cast<unsigned>(FloatType::_05) == 3,
                  "the constants' order");
    if (type < 4) {
        return kConstants[type];
    }
    if (type == static_cast<unsigned>(FloatType::INTEGER)) {
        return static_cast<float>(readInt(true));
    }
    return readFullFloat();
}

bool LYBReader::readBool()
{
    return readByte() != 0;
}

float LYBReader::readFullFloat()
{
    if (!has(4)) {
        markFailed();
        return 0.0f;
    }
    const uint32_t bits = uint32_t(_bytes[_currentByte]) | uint32_t(_bytes[_currentByte + 1]) << 8 |
                          uint32_t(_bytes[_currentByte + 2]) << 16 | uint32_t(_bytes[_currentByte + 3]) << 24;
    _currentByte += 4;
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

std::string LYBReader::readUTF8()
{
    if (!has(2)) {
        markFailed();
        return std::string();
    }
    const size_t length = size_t(_bytes[_currentByte]) << 8 | size_t(_bytes[_currentByte + 1]);
    _currentByte += 2;
    if (!has(length)) {
        markFailed();
        return std::string();
    }
    std::string text(reinterpret_cast<const char*>(_bytes + _currentByte), length);
    _currentByte += static_cast<int>(length);
    return text;
}

std::string LYBReader::readCachedString()
{
    return cachedString(readCachedIndex());
}

const std::string& LYBReader::cachedString(int index) const
{
    static const std::string none;
    return index < 0 ? none : _stringCache->texts[static_cast<size_t>(index)];
}

NodeLoader* LYBReader::loaderFor(int classIndex)
{
    const uint64_t generation = _nodeLoaderLibrary->getGeneration();
    if (generation != _loadersGeneration || _loadersByName.size() != _stringCache->texts.size()) {
        _loadersByName.assign(_stringCache->texts.size(), nullptr);
        _loadersGeneration = generation;
    }
    NodeLoader*& loader = _loadersByName[static_cast<size_t>(classIndex)];
    if (loader == nullptr) {
        loader = _nodeLoaderLibrary->getNodeLoader(cachedString(classIndex).c_str());
    }
    return loader;
}

SpriteFrame* LYBReader::spriteFrameFor(const std::string& sheet, const std::string& file)
{
    if (sheet.empty()) {
        Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(_lybRootPath + file);
        if (texture == nullptr) {
            return nullptr;
        }
        const Size size = texture->getContentSize();
        return SpriteFrame::createWithTexture(texture, Rect(0, 0, size.width, size.height));
    }
    loadSheetOnce(_lybRootPath + sheet);
    return SpriteFrameCache::getInstance()->getSpriteFrameByName(file);
}

void LYBReader::loadSheetOnce(const std::string& path)
{
    if (_loadedSpriteSheets.insert(path).second) {
        SpriteFrameCache::getInstance()->addSpriteFramesWithFile(path);
    }
}

SpriteFrame* LYBReader::spriteFrameAt(int sheetIndex, int fileIndex)
{
    const std::string& sheet = cachedString(sheetIndex);
    if (sheetIndex < 0 || fileIndex < 0 || sheet.empty()) {
        // A whole image is a new frame each time.
        return spriteFrameFor(sheet, cachedString(fileIndex));
    }
    const size_t count = _stringCache->texts.size();
    if (_sheetPaths.size() != count || _framesByName.size() != count) {
        _sheetPaths.assign(count, std::string());
        _framesByName.assign(count, FoundFrame());
    }
    // A sheet's path is kept once its sheet is loaded: the reader's loaded sheets only grow.
    std::string& path = _sheetPaths[static_cast<size_t>(sheetIndex)];
    if (path.empty()) {
        path = _lybRootPath + sheet;
        loadSheetOnce(path);
    }
    FoundFrame& found = _framesByName[static_cast<size_t>(fileIndex)];
    const uint64_t generation = SpriteFrameCache::getGeneration();
    if (!found.found || found.generation != generation) {
        found.frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(cachedString(fileIndex));
        found.generation = generation;
        found.found = true;
    }
    return found.frame;
}

LYBKeyframe* LYBReader::readKeyframe(PropertyType type)
{
    auto* keyframe = new LYBKeyframe();
    keyframe->autorelease();
    keyframe->setTime(readFloat());
    const int easingType = readInt(false);
    keyframe->setEasingType(static_cast<LYBKeyframe::EasingType>(easingType));
    float easingOpt = 0.0f;
    if (easingType >= static_cast<int>(LYBKeyframe::EasingType::CUBIC_IN) &&
        easingType <= static_cast<int>(LYBKeyframe::EasingType::ELASTIC_INOUT)) {
        easingOpt = readFloat();
    }
    keyframe->setEasingOpt(easingOpt);

    switch (type) {
    case PropertyType::CHECK:
        keyframe->setValue(Value(readBool()));
        break;
    case PropertyType::BYTE:
        keyframe->setValue(Value(readByte()));
        break;
    case PropertyType::COLOR3: {
        ValueMap colour;
        colour["r"] = Value(readByte());
        colour["g"] = Value(readByte());
        colour["b"] = Value(readByte());
        keyframe->setValue(Value(std::move(colour)));
        break;
    }
    case PropertyType::DEGREES:
        keyframe->setValue(Value(readFloat()));
        break;
    case PropertyType::SCALE_LOCK:
    case PropertyType::POSITION:
    case PropertyType::FLOAT_XY: {
        const float x = readFloat();
        const float y = readFloat();
        ValueVector pair;
        pair.push_back(Value(x));
        pair.push_back(Value(y));
        keyframe->setValue(Value(std::move(pair)));
        break;
    }
    case PropertyType::SPRITEFRAME: {
        const std::string sheet = readCachedString();
        const std::string file = readCachedString();
        if (!_failed) {
            keyframe->setObject(spriteFrameFor(sheet, file));
        }
        break;
    }
    default:
        break;
    }
    return _failed ? nullptr : keyframe;
}

// Node records

LYBReader::NodeClass LYBReader::classOf(Node* node)
{
    const std::type_info* type = &typeid(*node);
    for (const NodeClass& known : _nodeClasses) {
        if (known.type == type) {
            return known;
        }
    }
    // The offsets of a class's base parts are the same in all its objects.
    const auto* whole = static_cast<const char*>(dynamic_cast<const void*>(node));
    NodeClass made;
    made.type = type;
    made.placeholder = dynamic_cast<LYBFile*>(node) != nullptr;
    if (auto* listener = dynamic_cast<NodeLoaderListener*>(node)) {
        made.listener = reinterpret_cast<const char*>(listener) - whole;
    }
    if (auto* assigner = dynamic_cast<LYBMemberVariableAssigner*>(node)) {
        made.assigner = reinterpret_cast<const char*>(assigner) - whole;
    }
    if (_nodeClasses.size() < 64) {
        _nodeClasses.push_back(made);
    }
    return made;
}

NodeLoaderListener* LYBReader::listenerOf(Node* node, const NodeClass& nodeClass)
{
    if (nodeClass.listener == NodeClass::kNoHook) {
        return nullptr;
    }
    auto* whole = static_cast<char*>(dynamic_cast<void*>(node));
    return reinterpret_cast<NodeLoaderListener*>(whole + nodeClass.listener);
}

LYBMemberVariableAssigner* LYBReader::assignerOf(Node* node, const NodeClass& nodeClass)
{
    if (nodeClass.assigner == NodeClass::kNoHook) {
        return nullptr;
    }
    auto* whole = static_cast<char*>(dynamic_cast<void*>(node));
    return reinterpret_cast<LYBMemberVariableAssigner*>(whole + nodeClass.assigner);
}

Node* LYBReader::readNodeGraph()
{
    return readNodeGraph(nullptr);
}

Node* LYBReader::replacePlaceholder(LYBFile* lybFileNode)
{
    Node* embeddedNode = lybFileNode->getLYBFileNode();
    if (embeddedNode == nullptr) {
        return nullptr;
    }
    embeddedNode->setPosition(lybFileNode->getPosition());
    embeddedNode->setRotation(lybFileNode->getRotation());
    embeddedNode->setScaleX(lybFileNode->getScaleX());
    embeddedNode->setScaleY(lybFileNode->getScaleY());
    embeddedNode->setTag(lybFileNode->getTag());
    embeddedNode->setVisible(true);
    _animationManager->moveAnimationsFromNode(lybFileNode, embeddedNode);
    // The embedded root must outlive its placeholder, which held it until now.
    embeddedNode->retain();
    embeddedNode->autorelease();
    lybFileNode->setLYBFileNode(nullptr);
    return embeddedNode;
}

void LYBReader::assignMember(int assignmentType, const std::string& name, Node* node)
{
    if (!_jsControlled) {
        Ref* target = nullptr;
        if (assignmentType == static_cast<int>(TargetType::DOCUMENT_ROOT)) {
            target = _animationManager->getRootNode();
        } else if (assignmentType == static_cast<int>(TargetType::OWNER)) {
            target = _owner;
        }
        if (target != nullptr) {
            bool assigned = false;
            if (auto* targetAssigner = dynamic_cast<LYBMemberVariableAssigner*>(target)) {
                assigned = targetAssigner->assignMemberVariable(target, name.c_str(), node);
            }
            if (!assigned && _memberVariableAssigner != nullptr) {
                _memberVariableAssigner->assignMemberVariable(target, name.c_str(), node);
            }
        }
    } else if (assignmentType == static_cast<int>(TargetType::DOCUMENT_ROOT)) {
        _animationManager->addDocumentOutletName(name);
        _animationManager->addDocumentOutletNode(node);
    } else {
        _ownerOutletNames.push_back(name);
        _ownerOutletNodes.pushBack(node);
    }
}

void LYBReader::assignCustomProperties(Node* node, const NodeClass& nodeClass, NodeLoader* loader)
{
    // Copied: an assigner may read another record of the same class.
    const ValueMap customProperties = loader->getCustomProperties();
    if (auto* targetAssigner = assignerOf(node, nodeClass)) {
        for (const auto& entry : customProperties) {
            const bool assigned = targetAssigner->assignCustomProperty(node, entry.first.c_str(), entry.second);
            if (!assigned && _memberVariableAssigner != nullptr) {
                _memberVariableAssigner->assignCustomProperty(node, entry.first.c_str(), entry.second);
            }
        }
    }
}

void LYBReader::readSequencesOf(Node* node, int numSequences)
{
    LYBAnimationManager::SequenceTable seqs;
    for (int i = 0; i < numSequences && !_failed; ++i) {
        const int seqId = readInt(false);
        Map<std::string, LYBSequenceProperty*> seqNodeProps;
        const int numProps = readInt(false);
        for (int j = 0; j < numProps && !_failed; ++j) {
            auto* seqProp = new LYBSequenceProperty();
            seqProp->autorelease();
            seqProp->setName(readCachedString().c_str());
            seqProp->setType(readInt(false));
            _animatedProps.insert(seqProp->getName());
            const int numKeyframes = readInt(false);
            for (int k = 0; k < numKeyframes && !_failed; ++k) {
                LYBKeyframe* keyframe = readKeyframe(static_cast<PropertyType>(seqProp->getType()));
                if (keyframe != nullptr) {
                    seqProp->getKeyframes().pushBack(keyframe);
                }
            }
            if (!_failed) {
                seqNodeProps.insert(seqProp->getName(), seqProp);
            }
        }
        seqs[seqId] = seqNodeProps;
    }
    if (!_failed && !seqs.empty()) {
        _animationManager->addNode(node, seqs);
    }
}

Node* LYBReader::readNodeGraph(Node* parent)
{
    if (_nodeDepth >= kMaxNodeDepth) {
        markFailed();
        return nullptr;
    }
    struct Depth
    {
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
        int& depth;
    } depth(_nodeDepth);

    const int classIndex = readCachedIndex();
    std::string jsControlledName;
    if (_jsControlled) {
        jsControlledName = readCachedString();
    }
    const int memberVarAssignmentType = readInt(false);
    std::string memberVarAssignmentName;
    if (memberVarAssignmentType != static_cast<int>(TargetType::NONE)) {
        memberVarAssignmentName = readCachedString();
    }
    if (_failed) {
        return nullptr;
    }

    NodeLoader* loader = loaderFor(classIndex);
    if (loader == nullptr) {
        log("no corresponding node loader for %s", cachedString(classIndex).c_str());
        // The record's bytes can't be stepped over: the rest of the file is out of step.
        markFailed();
        return nullptr;
    }
    // The library may drop the loader while a sub-file or a hook runs.
    RefGuard keepLoader(loader);

    Node* node = loader->loadNode(parent, this);
    if (node == nullptr) {
        markFailed();
        return nullptr;
    }
    if (_animationManager->getRootNode() == nullptr) {
        _animationManager->setRootNode(node);
    }
    if (_jsControlled && node == _animationManager->getRootNode()) {
        _animationManager->setDocumentControllerName(jsControlledName);
    }

    // Animated properties.
    if (!_animatedProps.empty()) {
        _animatedProps.clear();
    }
    // Most nodes are not animated.
    const int numSequences = readInt(false);
    if (numSequences > 0) {
        readSequencesOf(node, numSequences);
    }
    if (_failed) {
        return nullptr;
    }

    loader->parseProperties(node, parent, this);
    if (_failed) {
        return nullptr;
    }

    bool replacedPlaceholder = false;
    NodeClass nodeClass = classOf(node);
    if (nodeClass.placeholder) {
        // A sub-file that could not be read leaves its placeholder standing.
        if (Node* embeddedNode = replacePlaceholder(static_cast<LYBFile*>(node))) {
            node = embeddedNode;
            nodeClass = classOf(node);
            replacedPlaceholder = true;
        }
    }

    if (memberVarAssignmentType != static_cast<int>(TargetType::NONE)) {
        assignMember(memberVarAssignmentType, memberVarAssignmentName, node);
    }

    if (!_jsControlled && !loader->getCustomProperties().empty()) {
        assignCustomProperties(node, nodeClass, loader);
    }

    if (!_animatedProps.empty()) {
        _animatedProps.clear();
    }

    const int numChildren = readInt(false);
    for (int i = 0; i < numChildren && !_failed; ++i) {
        Node* child = readNodeGraph(node);
        if (child == nullptr || _failed) {
            markFailed();
            return nullptr;
        }
        node->addChild(child);
    }
    if (_failed) {
        return nullptr;
    }

    if (!replacedPlaceholder) {
        if (auto* listener = listenerOf(node, nodeClass)) {
            listener->nodeLoaded(node, loader);
        } else if (_nodeLoaderListener != nullptr) {
            _nodeLoaderListener->nodeLoaded(node, loader);
        }
    }
    return node;
}

// Lists

void LYBReader::addOwnerOutletNode(Node* node)
{
    if (node != nullptr && mayHold(node)) {
        _ownerOutletNodes.pushBack(node);
    }
}

void LYBReader::addOwnerCallbackNode(Node* node)
{
    if (node != nullptr && mayHold(node)) {
        _ownerCallbackNodes.pushBack(node);
    }
}

ValueVector LYBReader::getOwnerOutletNames() const
{
    ValueVector names;
    for (const std::string& name : _ownerOutletNames) {
        names.push_back(Value(name));
    }
    return names;
}

ValueVector LYBReader::getOwnerCallbackNames() const
{
    ValueVector names;
    for (const std::string& name : _ownerCallbackNames) {
        names.push_back(Value(name));
    }
    return names;
}

void LYBReader::addDocumentCallbackName(const std::string& name)
{
    _animationManager->addDocumentCallbackName(name);
}

void LYBReader::addDocumentCallbackNode(Node* node)
{
    _animationManager->addDocumentCallbackNode(node);
}

void LYBReader::addDocumentCallbackControlEvents(extension::Control::EventType eventType)
{
    _animationManager->addDocumentCallbackControlEvents(eventType);
}

} // namespace lyra::lybuilder
