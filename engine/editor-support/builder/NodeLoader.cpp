/*
 * Turns a property block of a builder document into calls on a live node. parseProperties reads an
 * entry's type, name and platform, then pairs a parsePropType method, which consumes the value,
 * with an onHandlePropType method, which applies it, stores it by name or logs it as unexpected.
 * Values that are not applied are parsed too, because the next entry starts where the last value
 * ended. Failure is a state of the reader, tested after the reads instead of being returned. For
 * animated properties, several parse methods also give the animation manager a starting value.
 */
#include "editor-support/builder/NodeLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "2d/sprites/AnimationCache.h"
#include "2d/Node.h"
#include "2d/sprites/SpriteFrame.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/LyArray.h"
#include "base/LyString.h"
#include "base/Macros.h"
#include "editor-support/builder/LYBAnimationManager.h"
#include "editor-support/builder/LYBFile.h"
#include "platform/FileUtils.h"
#include "renderer/TextureCache.h"

namespace lyra::lybuilder {

namespace {

using PropertyType = LYBReader::PropertyType;

// The lookup builds a std::string from the name and then searches the set, so isAnimated asks here
// only when the set is not empty. The attribute keeps this longer path out of the parse methods
// that test for animation.
[[gnu::noinline]] bool listedAsAnimated(const std::set<std::string>& animated, const char* name)
{
    return animated.count(name) != 0;
}

// Most nodes have no animated property.
inline bool isAnimated(LYBReader* reader, const char* name)
{
    const std::set<std::string>& animated = reader->getAnimatedProperties();
    return !animated.empty() && listedAsAnimated(animated, name);
}

// Tells whether the node's user object is an array of strings that holds the name. parseProperties
// fills such an array on a document's root and consults it when extra properties are passed to an
// embedded root. A node with no user object, or with one of another type, lists nothing.
bool listed(Node* node, const std::string& name)
{
    auto* names = dynamic_cast<__Array*>(node->getUserObject());
    if (names == nullptr) {
        return false;
    }
    for (ssize_t i = 0; i < names->count(); ++i) {
        auto* text = dynamic_cast<__String*>(names->getObjectAtIndex(i));
        if (text != nullptr && text->getCString() == name) {
            return true;
        }
    }
    return false;
}

} // namespace

// Maps a text to its enum value by two routes. A pointer into kNameTexts is resolved by its offset
// alone, with no characters compared; other texts are looked up by content. Null and unknown texts
// both give OTHER.
PropertyName propertyNameOf(const char* text)
{
    using namespace property_names;
    if (text == nullptr) {
        return PropertyName::OTHER;
    }
    // The subtraction is done on integers because subtracting unrelated pointers is undefined. A
    // text that lies below the table wraps round to a huge unsigned number, so the one test
    // against sizeof covers both ends: 16 bytes below gives 2^64 - 16 with 64-bit pointers, which
    // is out of range.
    const uintptr_t at = reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(kNameTexts);
    // The range test must come first, as it guards the index into nameAt. An offset marked kNoName
    // falls through to the lookup by content, so pointing into the table is not enough by itself.
    if (at < sizeof(kNameTexts) && kInterned.nameAt[at] != kNoName) {
        return static_cast<PropertyName>(kInterned.nameAt[at]);
    }
    // Built once, by the first call that gets this far; the language makes the initialisation of a
    // local static thread-safe. The keys are views into kNameTexts, not copies, so the table must
    // outlive the map. The loop starts at 1, so index 0 gets no entry.
    static const std::unordered_map<std::string_view, PropertyName> byText = [] {
        std::unordered_map<std::string_view, PropertyName> made;
        for (size_t name = 1; name < kNameCount; ++name) {
            made.emplace(kNameTexts + kInterned.offsets[name], static_cast<PropertyName>(name));
        }
        return made;
    }();
    const auto found = byText.find(text);
    return found == byText.end() ? PropertyName::OTHER : found->second;
}

// The name has no influence: callers that pass one get the same result as from the overload below.
Vec2 getAbsolutePosition(const Vec2& pt, LYBReader::PositionType type, const Size& containerSize,
                         const std::string& /*propName*/)
{
    return getAbsolutePosition(pt, type, containerSize);
}

// Turns a stored position into one measured from the container's bottom left corner. The corner
// types mirror the axes that start at the far side: in a container of 480 by 320, (10, 20) from
// the top right becomes (470, 300). RELATIVE_BOTTOM_LEFT and MULTIPLY_RESOLUTION do not use the
// container at all.
Vec2 getAbsolutePosition(const Vec2& pt, LYBReader::PositionType type, const Size& containerSize)
{
    const float s = LYBReader::getResolutionScale();
    switch (type) {
    case LYBReader::PositionType::RELATIVE_BOTTOM_LEFT:
        return pt;
    case LYBReader::PositionType::RELATIVE_TOP_LEFT:
        return Vec2(pt.x, containerSize.height - pt.y);
    case LYBReader::PositionType::RELATIVE_TOP_RIGHT:
        return Vec2(containerSize.width - pt.x, containerSize.height - pt.y);
    case LYBReader::PositionType::RELATIVE_BOTTOM_RIGHT:
        return Vec2(containerSize.width - pt.x, pt.y);
    case LYBReader::PositionType::PERCENT:
        // Percentages are cut to whole units toward zero, not rounded: 50 percent of a width of
        // 375 is 187.5 and gives 187, and -50 percent gives -187.
        return Vec2(std::trunc(containerSize.width * pt.x / 100.0f), std::trunc(containerSize.height * pt.y / 100.0f));
    case LYBReader::PositionType::MULTIPLY_RESOLUTION:
        return Vec2(pt.x * s, pt.y * s);
    }
    // The type is cast from a number in the document, so a value that matches no case can arrive.
    // It gives the origin.
    return Vec2::ZERO;
}

// Resolves a stored size against the container. For RELATIVE_CONTAINER the stored numbers are what
// to leave free: (80, 20) in a container of 480 by 320 gives 400 by 300. The horizontal and
// vertical percent types treat one axis as a percentage and pass the other through as stored.
Size getAbsoluteSize(const Size& size, LYBReader::SizeType type, const Size& containerSize)
{
    const float s = LYBReader::getResolutionScale();
    switch (type) {
    case LYBReader::SizeType::ABSOLUTE:
        return size;
    case LYBReader::SizeType::PERCENT:
        return Size(std::trunc(containerSize.width * size.width / 100.0f),
                    std::trunc(containerSize.height * size.height / 100.0f));
    case LYBReader::SizeType::RELATIVE_CONTAINER:
        return Size(containerSize.width - size.width, containerSize.height - size.height);
    case LYBReader::SizeType::HORIZONTAL_PERCENT:
        return Size(std::trunc(containerSize.width * size.width / 100.0f), size.height);
    case LYBReader::SizeType::VERTICAL_PERCENT:
        return Size(size.width, std::trunc(containerSize.height * size.height / 100.0f));
    case LYBReader::SizeType::MULTIPLY_RESOLUTION:
        return Size(size.width * s, size.height * s);
    }
    // A type that matches no case is logged and the stored numbers are kept, whereas an unknown
    // position type silently gives zero.
    log("Unknown LYB type.");
    return size;
}

void setRelativeScale(Node* node, float scaleX, float scaleY, LYBReader::ScaleType type,
                      const std::string& /*propName*/)
{
    setRelativeScale(node, scaleX, scaleY, type);
}

// Scales both axes for MULTIPLY_RESOLUTION and takes them as given for other types. The factors
// are by-value parameters, so the multiplication is not seen by the caller; parsePropTypeScaleLock
// relies on that.
void setRelativeScale(Node* node, float scaleX, float scaleY, LYBReader::ScaleType type)
{
    // The return stops a null node from being dereferenced where the assertion does not end the
    // program.
    if (node == nullptr) {
        LYASSERT(false, "pNode should not be null");
        return;
    }
    if (type == LYBReader::ScaleType::MULTIPLY_RESOLUTION) {
        const float s = LYBReader::getResolutionScale();
        scaleX *= s;
        scaleY *= s;
    }
    node->setScaleX(scaleX);
    node->setScaleY(scaleY);
}

// The loader comes back autoreleased, so a caller that wants to keep it beyond the current pool
// must retain it.
NodeLoader* NodeLoader::loader()
{
    auto* loader = new NodeLoader();
    loader->autorelease();
    return loader;
}

// Only creates the node; its properties are read by a separate call to parseProperties. Custom
// properties gathered for an earlier node are dropped here, because a loader can be used for
// several nodes and old values would otherwise appear to belong to the new one. They have to be
// collected before the next loadNode.
Node* NodeLoader::loadNode(Node* parent, LYBReader* lybReader)
{
    Node* node = createNode(parent, lybReader);
    if (!_customProperties.empty()) {
        _customProperties.clear();
    }
    return node;
}

Node* NodeLoader::createNode(Node* /*parent*/, LYBReader* /*lybReader*/)
{
    return Node::create();
}

void NodeLoader::unexpectedProperty(const char* propertyName)
{
    log("Unexpected property: '%s'!\n", propertyName);
}

// Reads two counts and then that many entries, the regular ones first. With counts of 5 and 2,
// entries 0 to 4 are regular and entries 5 and 6 are extra. When the reader fails the method
// stops, and whatever was applied up to then stays on the node.
void NodeLoader::parseProperties(Node* node, Node* parent, LYBReader* lybReader)
{
    const int numRegularProps = lybReader->readInt(false);
    const int numExtraProps = lybReader->readInt(false);
    // A negative count marks the whole document as failed, so that callers testing the reader stop
    // too; merely returning would leave the reader in the middle of the block.
    if (lybReader->hasFailed() || numRegularProps < 0 || numExtraProps < 0) {
        lybReader->fail();
        return;
    }
    // The sum is taken in 64 bits, since counts such as 2147483647 and 1 would overflow an int.
    const int64_t propertyCount = int64_t(numRegularProps) + numExtraProps;
    // The placeholder of an embedded document, while its extra properties go to the
    // embedded root.
    LYBFile* placeholder = nullptr;
    // The names are the document's strings, kept whatever a handler does with the reader.
    const LYBReader::StringsInUse stringsInUse(lybReader);

    // Testing for failure in the condition also keeps a huge count in a damaged document from
    // mattering: the loop ends at the first failed read, not after the announced number of
    // entries.
    for (int64_t i = 0; i < propertyCount && !lybReader->hasFailed(); ++i) {
        // The strings the index was checked against: a read a handler started replaces them,
        // and the block then goes on in that read's bytes.
        const LYBReader::StringCache* strings = lybReader->_stringCache.get();
        const bool isExtraProp = i >= numRegularProps;
        // These reads follow the layout of an entry: type, name index, platform, then the value.
        // They cannot be reordered, and the index is used only after the failure test below has
        // passed.
        const int type = lybReader->readInt(false);
        const int nameIndex = lybReader->readCachedIndex();
        const int platform = lybReader->readByte();
        if (lybReader->hasFailed()) {
            return;
        }
        const std::string& propertyName = strings->texts[static_cast<size_t>(nameIndex)];
        // An entry for another platform is not skipped, as its length is known only by parsing it.
        // The flag merely withholds the handler call further down.
        bool setProp = platform == static_cast<int>(LYBReader::PlatformType::ALL) ||
                       platform == static_cast<int>(LYBReader::PlatformType::IOS);

        if (isExtraProp) {
            // The first extra property decides where the rest go. If the node is a placeholder
            // that holds an embedded document, node is switched to the embedded root and stays
            // switched for the remaining entries. The placeholder variable records the switch,
            // since node itself no longer points at the placeholder.
            if (placeholder == nullptr) {
                placeholder = dynamic_cast<LYBFile*>(node);
                if (placeholder != nullptr && placeholder->getLYBFileNode() == nullptr) {
                    // A placeholder without a document takes its extra properties itself.
                    placeholder = nullptr;
                } else if (placeholder != nullptr) {
                    node = placeholder->getLYBFileNode();
                }
            }
            if (placeholder != nullptr) {
                // An extra property reaches the embedded root only if its name is in that root's
                // list, which the branch below fills when a document's root is read.
                setProp = setProp && listed(node, propertyName);
            } else if (dynamic_cast<LYBFile*>(node) == nullptr &&
                       node == lybReader->getAnimationManager()->getRootNode()) {
                auto* names = dynamic_cast<__Array*>(node->getUserObject());
                // The list is created with the first extra property. A root whose user object is
                // not an array gets the new list in its place.
                if (names == nullptr) {
                    names = __Array::create();
                    node->setUserObject(names);
                }
                // Names are added whatever the platform, and a repeated name is added again;
                // neither matters to listed, which stops at the first match.
                names->addObject(__String::create(propertyName));
            }
        }

        // A name the loaders handle goes to them as its interned text.
        const auto interned = static_cast<PropertyName>(strings->names[static_cast<size_t>(nameIndex)]);
        // An interned text can be recognised by propertyNameOf from its address, without comparing
        // characters. Other names are passed as the document's own text, which stays valid for the
        // handler because of stringsInUse.
        const char* name = interned != PropertyName::OTHER ? propertyText(interned) : propertyName.c_str();
        // The cases share one pattern: the parse method moves the reader past the value, then the
        // handler runs if the platform matched and the reader has not failed. The second failure
        // test is needed because the parse methods return a value even after a failed read, and
        // that value must not reach a node.
        switch (static_cast<PropertyType>(type)) {
        case PropertyType::POSITION: {
            const Vec2 position = parsePropTypePosition(node, parent, lybReader, name);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypePosition(node, parent, name, position, lybReader);
            }
            break;
        }
        case PropertyType::POINT: {
            const Vec2 point = parsePropTypePoint(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypePoint(node, parent, name, point, lybReader);
            }
            break;
        }
        case PropertyType::POINT_LOCK: {
            const Vec2 pointLock = parsePropTypePointLock(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypePointLock(node, parent, name, pointLock, lybReader);
            }
            break;
        }
        case PropertyType::SIZE: {
            const Size size = parsePropTypeSize(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeSize(node, parent, name, size, lybReader);
            }
            break;
        }
        case PropertyType::SCALE_LOCK: {
            // The handler gets a pointer into this local pair, as it does for the other paired
            // values. It is valid only during the call, so a handler that wants to keep the
            // numbers has to copy them.
            const FloatPair scaleLock = parsePropTypeScaleLock(node, parent, lybReader, name);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeScaleLock(node, parent, name, scaleLock.data(), lybReader);
            }
            break;
        }
        case PropertyType::FLOAT: {
            const float value = parsePropTypeFloat(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeFloat(node, parent, name, value, lybReader);
            }
            break;
        }
        case PropertyType::FLOAT_XY: {
            const FloatPair xy = parsePropTypeFloatXY(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeFloatXY(node, parent, name, xy.data(), lybReader);
            }
            break;
        }
        case PropertyType::DEGREES: {
            const float degrees = parsePropTypeDegrees(node, parent, lybReader, name);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeDegrees(node, parent, name, degrees, lybReader);
            }
            break;
        }
        case PropertyType::FLOAT_SCALE: {
            const float floatScale = parsePropTypeFloatScale(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeFloatScale(node, parent, name, floatScale, lybReader);
            }
            break;
        }
        case PropertyType::INTEGER: {
            const int integer = parsePropTypeInteger(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeInteger(node, parent, name, integer, lybReader);
            }
            break;
        }
        case PropertyType::INTEGER_LABELED: {
            const int integer = parsePropTypeIntegerLabeled(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeIntegerLabeled(node, parent, name, integer, lybReader);
            }
            break;
        }
        case PropertyType::FLOAT_VAR: {
            const FloatPair floatVar = parsePropTypeFloatVar(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeFloatVar(node, parent, name, floatVar.data(), lybReader);
            }
            break;
        }
        case PropertyType::CHECK: {
            const bool check = parsePropTypeCheck(node, parent, lybReader, name);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeCheck(node, parent, name, check, lybReader);
            }
            break;
        }
        case PropertyType::SPRITEFRAME: {
            // The frame can be null without a failure, when the entry names no file, and the
            // handler is still called with it.
            SpriteFrame* frame = parsePropTypeSpriteFrame(node, parent, lybReader, name);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeSpriteFrame(node, parent, name, frame, lybReader);
            }
            break;
        }
        case PropertyType::ANIMATION: {
            Animation* animation = parsePropTypeAnimation(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeAnimation(node, parent, name, animation, lybReader);
            }
            break;
        }
        case PropertyType::TEXTURE: {
            Texture2D* texture = parsePropTypeTexture(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeTexture(node, parent, name, texture, lybReader);
            }
            break;
        }
        case PropertyType::BYTE: {
            const unsigned char byte = parsePropTypeByte(node, parent, lybReader, name);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeByte(node, parent, name, byte, lybReader);
            }
            break;
        }
        case PropertyType::COLOR3: {
            const Color3B colour = parsePropTypeColor3(node, parent, lybReader, name);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeColor3(node, parent, name, colour, lybReader);
            }
            break;
        }
        case PropertyType::COLOR4F_VAR: {
            const Color4FPair colourVar = parsePropTypeColor4FVar(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeColor4FVar(node, parent, name, colourVar.data(), lybReader);
            }
            break;
        }
        case PropertyType::FLIP: {
            const BoolPair flip = parsePropTypeFlip(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeFlip(node, parent, name, flip.data(), lybReader);
            }
            break;
        }
        case PropertyType::BLEND_MODE: {
            const BlendFunc blendFunc = parsePropTypeBlendFunc(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeBlendFunc(node, parent, name, blendFunc, lybReader);
            }
            break;
        }
        case PropertyType::FNT_FILE: {
            // The root path is put in front here, so the handler receives a path instead of the
            // bare stored name. The TTF case below passes its string as stored.
            const std::string fntFile = lybReader->getLYBRootPath() + parsePropTypeFntFile(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeFntFile(node, parent, name, fntFile.c_str(), lybReader);
            }
            break;
        }
        case PropertyType::FONT_TTF: {
            const std::string fontTTF = parsePropTypeFontTTF(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeFontTTF(node, parent, name, fontTTF.c_str(), lybReader);
            }
            break;
        }
        case PropertyType::STRING: {
            const std::string string = parsePropTypeString(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeString(node, parent, name, string.c_str(), lybReader);
            }
            break;
        }
        case PropertyType::TEXT: {
            const std::string text = parsePropTypeText(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeText(node, parent, name, text.c_str(), lybReader);
            }
            break;
        }
        case PropertyType::BLOCK: {
            // The block is owned by this case and destroyed at its end, so a handler must copy
            // what it needs. It can be null, for instance when there is no target or no matching
            // selector, and the handler is called all the same.
            std::unique_ptr<BlockData> blockData = parsePropTypeBlock(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeBlock(node, parent, name, blockData.get(), lybReader);
            }
            break;
        }
        case PropertyType::BLOCK_CONTROL: {
            std::unique_ptr<BlockControlData> blockControlData = parsePropTypeBlockControl(node, parent, lybReader);
            // In contrast to the plain block above, a null result is not passed on, so control
            // handlers can rely on having data.
            if (setProp && blockControlData != nullptr && !lybReader->hasFailed()) {
                onHandlePropTypeBlockControl(node, parent, name, blockControlData.get(), lybReader);
            }
            break;
        }
        case PropertyType::LYB_FILE: {
            // A missing file, a file that is already open and too deep a nesting give null without
            // failing the reader. The outer document therefore goes on, and the handler has to
            // cope with a null node.
            Node* lybFileNode = parsePropTypeLYBFile(node, parent, lybReader);
            if (setProp && !lybReader->hasFailed()) {
                onHandlePropTypeLYBFile(node, parent, name, lybFileNode, lybReader);
            }
            break;
        }
        default:
            log("Unexpected property type: '%d'!\n", type);
            // No value bytes can be stepped over: the rest of the block is out of step.
            lybReader->fail();
            return;
        }
    }
}

// Parse operations

Vec2 NodeLoader::parsePropTypePosition(Node* node, Node* parent, LYBReader* lybReader, const char* propertyName)
{
    const float x = lybReader->readFloat();
    const float y = lybReader->readFloat();
    const int type = lybReader->readInt(false);
    // Nothing may be set or recorded from a failed read, so this test stands before the node and
    // the animation manager are touched.
    if (lybReader->hasFailed()) {
        return Vec2::ZERO;
    }
    // The parent's size is the reference for percentages and for offsets from the far corners.
    const Size containerSize = lybReader->getAnimationManager()->getContainerSize(parent);
    const Vec2 pt =
        getAbsolutePosition(Vec2(x, y), static_cast<LYBReader::PositionType>(type), containerSize);
    // The position is set during parsing as well as in the handler, so it takes effect even when
    // the platform test withholds the handler.
    node->setPosition(pt);
    if (isAnimated(lybReader, propertyName)) {
        // The base value holds the stored numbers and their type, not the resolved point: 50, 50
        // as PERCENT is recorded as exactly that. The order x, y, type is the same as for a scale
        // lock.
        ValueVector baseValue;
        baseValue.push_back(Value(x));
        baseValue.push_back(Value(y));
        baseValue.push_back(Value(type));
        lybReader->getAnimationManager()->setBaseValue(Value(std::move(baseValue)), node, propertyName);
    }
    return pt;
}

Vec2 NodeLoader::parsePropTypePoint(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    // The two reads are separate statements because C++ leaves the evaluation order of call
    // arguments open. Reading inside the Vec2 call could swap x and y.
    const float x = lybReader->readFloat();
    const float y = lybReader->readFloat();
    return Vec2(x, y);
}

Vec2 NodeLoader::parsePropTypePointLock(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    const float x = lybReader->readFloat();
    const float y = lybReader->readFloat();
    return Vec2(x, y);
}

// Only computes the absolute size; the node is left to the handler, and no base value is recorded.
// After a failed read the result is meaningless, and parseProperties drops it.
Size NodeLoader::parsePropTypeSize(Node* /*node*/, Node* parent, LYBReader* lybReader)
{
    const float width = lybReader->readFloat();
    const float height = lybReader->readFloat();
    const int type = lybReader->readInt(false);
    const Size containerSize = lybReader->getAnimationManager()->getContainerSize(parent);
    return getAbsoluteSize(Size(width, height), static_cast<LYBReader::SizeType>(type), containerSize);
}

// Applies the scale to the node, records the stored factors if the property is animated, and
// returns the effective ones. With a resolution scale of 2, a stored 0.5 of type
// MULTIPLY_RESOLUTION puts 1.0 on the node, records 0.5 and returns 1.0.
FloatPair NodeLoader::parsePropTypeScaleLock(Node* node, Node* /*parent*/, LYBReader* lybReader,
                                             const char* propertyName)
{
    float x = lybReader->readFloat();
    float y = lybReader->readFloat();
    const int type = lybReader->readInt(false);
    if (lybReader->hasFailed()) {
        return {0.0f, 0.0f};
    }
    setRelativeScale(node, x, y, static_cast<LYBReader::ScaleType>(type));
    if (isAnimated(lybReader, propertyName)) {
        ValueVector baseValue;
        baseValue.push_back(Value(x));
        baseValue.push_back(Value(y));
        baseValue.push_back(Value(type));
        lybReader->getAnimationManager()->setBaseValue(Value(std::move(baseValue)), node, propertyName);
    }
    // This has to come after the base value is recorded. Otherwise the recorded factors would
    // already be scaled while their type still says that they need scaling.
    if (type == static_cast<int>(LYBReader::ScaleType::MULTIPLY_RESOLUTION)) {
        x *= LYBReader::getResolutionScale();
        y *= LYBReader::getResolutionScale();
    }
    return {x, y};
}

float NodeLoader::parsePropTypeFloat(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    return lybReader->readFloat();
}

float NodeLoader::parsePropTypeDegrees(Node* node, Node* /*parent*/, LYBReader* lybReader, const char* propertyName)
{
    const float degrees = lybReader->readFloat();
    // The test keeps the result of a failed read from becoming a base value. The stored angle
    // needs no conversion, so the recorded and the returned number are the same.
    if (!lybReader->hasFailed() && isAnimated(lybReader, propertyName)) {
        lybReader->getAnimationManager()->setBaseValue(Value(degrees), node, propertyName);
    }
    return degrees;
}

// A number followed by its scale type: 12 with MULTIPLY_RESOLUTION and a resolution scale of 2
// gives 24, and other types leave it at 12. The type is part of the value and must be read even
// where it changes nothing.
float NodeLoader::parsePropTypeFloatScale(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    float value = lybReader->readFloat();
    const int type = lybReader->readInt(false);
    if (type == static_cast<int>(LYBReader::ScaleType::MULTIPLY_RESOLUTION)) {
        value *= LYBReader::getResolutionScale();
    }
    return value;
}

int NodeLoader::parsePropTypeInteger(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    return lybReader->readInt(true);
}

int NodeLoader::parsePropTypeIntegerLabeled(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    return lybReader->readInt(true);
}

FloatPair NodeLoader::parsePropTypeFloatVar(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    // The value comes first and its variance second; handlers receive them at index 0 and 1.
    const float value = lybReader->readFloat();
    const float variance = lybReader->readFloat();
    return {value, variance};
}

bool NodeLoader::parsePropTypeCheck(Node* node, Node* /*parent*/, LYBReader* lybReader, const char* propertyName)
{
    const bool check = lybReader->readBool();
    if (!lybReader->hasFailed() && isAnimated(lybReader, propertyName)) {
        lybReader->getAnimationManager()->setBaseValue(Value(check), node, propertyName);
    }
    return check;
}

// Looks up a frame by two indices into the document's strings, the sheet first and the file
// second. The frame is handed to the animation manager as an object, not wrapped in a Value as the
// numbers and flags are.
SpriteFrame* NodeLoader::parsePropTypeSpriteFrame(Node* node, Node* /*parent*/, LYBReader* lybReader,
                                                  const char* propertyName)
{
    const int sheetIndex = lybReader->readCachedIndex();
    const int fileIndex = lybReader->readCachedIndex();
    // The failure test must stand first, so that cachedString is asked only with an index from a
    // successful read. An empty file name means that no frame was chosen; nothing is then recorded
    // for the animation either.
    if (lybReader->hasFailed() || lybReader->cachedString(fileIndex).empty()) {
        return nullptr;
    }
    SpriteFrame* frame = lybReader->spriteFrameAt(sheetIndex, fileIndex);
    if (isAnimated(lybReader, propertyName)) {
        lybReader->getAnimationManager()->setObject(frame, node, propertyName);
    }
    return frame;
}

Animation* NodeLoader::parsePropTypeAnimation(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    // Both strings are consumed before anything is tested, the file first and then the animation's
    // name, so an entry without an animation still leaves the reader at the next entry.
    std::string animationFile = lybReader->getLYBRootPath() + lybReader->readCachedString();
    std::string animation = lybReader->readCachedString();
    if (lybReader->hasFailed()) {
        return nullptr;
    }
    // The root path and any folders go: the cache finds the file by its search paths.
    animation = LYBReader::lastPathComponent(animation.c_str());
    animationFile = LYBReader::lastPathComponent(animationFile.c_str());
    if (animation.empty()) {
        return nullptr;
    }
    AnimationCache* cache = AnimationCache::getInstance();
    // The file is added before the lookup, so that the animations it defines can be found by name.
    cache->addAnimationsWithFile(animationFile);
    return cache->getAnimation(animation);
}

Texture2D* NodeLoader::parsePropTypeTexture(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    const std::string spriteFile = lybReader->getLYBRootPath() + lybReader->readCachedString();
    if (lybReader->hasFailed() || spriteFile.empty()) {
        return nullptr;
    }
    return Director::getInstance()->getTextureCache()->addImage(spriteFile);
}

unsigned char NodeLoader::parsePropTypeByte(Node* node, Node* /*parent*/, LYBReader* lybReader,
                                            const char* propertyName)
{
    const unsigned char byte = lybReader->readByte();
    if (!lybReader->hasFailed() && isAnimated(lybReader, propertyName)) {
        lybReader->getAnimationManager()->setBaseValue(Value(byte), node, propertyName);
    }
    return byte;
}

Color3B NodeLoader::parsePropTypeColor3(Node* node, Node* /*parent*/, LYBReader* lybReader, const char* propertyName)
{
    const unsigned char r = lybReader->readByte();
    const unsigned char g = lybReader->readByte();
    const unsigned char b = lybReader->readByte();
    if (!lybReader->hasFailed() && isAnimated(lybReader, propertyName)) {
        // A colour is recorded as a map with the keys r, g and b, where positions and scales are
        // recorded as arrays. Code that takes this base value back must use the same three keys.
        ValueMap colour;
        colour["r"] = Value(r);
        colour["g"] = Value(g);
        colour["b"] = Value(b);
        lybReader->getAnimationManager()->setBaseValue(Value(std::move(colour)), node, propertyName);
    }
    return Color3B(r, g, b);
}

Color4FPair NodeLoader::parsePropTypeColor4FVar(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    // The loop fixes the order of the eight reads: 0 to 3 make the first colour and 4 to 7 the
    // second.
    float v[8];
    for (float& f : v) {
        f = lybReader->readFloat();
    }
    return {Color4F(v[0], v[1], v[2], v[3]), Color4F(v[4], v[5], v[6], v[7])};
}

BoolPair NodeLoader::parsePropTypeFlip(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    const bool flipX = lybReader->readBool();
    const bool flipY = lybReader->readBool();
    return {flipX, flipY};
}

BlendFunc NodeLoader::parsePropTypeBlendFunc(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    const int source = lybReader->readInt(false);
    const int destination = lybReader->readInt(false);
    BlendFunc blendFunc;
    // Both factors are taken over as stored, with no translation, the source before the
    // destination.
    blendFunc.src = static_cast<uint32_t>(source);
    blendFunc.dst = static_cast<uint32_t>(destination);
    return blendFunc;
}

std::string NodeLoader::parsePropTypeFntFile(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    return lybReader->readCachedString();
}

std::string NodeLoader::parsePropTypeString(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    return lybReader->readCachedString();
}

std::string NodeLoader::parsePropTypeText(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    return lybReader->readCachedString();
}

std::string NodeLoader::parsePropTypeFontTTF(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    return lybReader->readCachedString();
}

// Resolves a stored selector name and target type to a menu handler. Null is returned when there
// is no target, no name or no matching handler, and also under JS control, where the callback is
// only noted on the reader. None of these cases fails the reader.
std::unique_ptr<BlockData> NodeLoader::parsePropTypeBlock(Node* node, Node* /*parent*/, LYBReader* lybReader)
{
    const std::string selectorName = lybReader->readCachedString();
    const int selectorTarget = lybReader->readInt(false);
    if (lybReader->hasFailed() || selectorTarget == static_cast<int>(LYBReader::TargetType::NONE)) {
        return nullptr;
    }
    // Under JS control nothing is bound here. The node, the name and the event are added to the
    // reader's records together, and they must stay together so that the entries keep matching.
    // The entry carries no event of its own, so TOUCH_DOWN is filled in.
    if (lybReader->isJSControlled()) {
        if (selectorTarget == static_cast<int>(LYBReader::TargetType::DOCUMENT_ROOT)) {
            lybReader->addDocumentCallbackNode(node);
            lybReader->addDocumentCallbackName(selectorName);
            lybReader->addDocumentCallbackControlEvents(extension::Control::EventType::TOUCH_DOWN);
        } else if (selectorTarget == static_cast<int>(LYBReader::TargetType::OWNER)) {
            lybReader->addOwnerCallbackNode(node);
            lybReader->addOwnerCallbackName(selectorName);
            lybReader->addOwnerCallbackControlEvents(extension::Control::EventType::TOUCH_DOWN);
        }
        return nullptr;
    }
    Ref* target = nullptr;
    if (selectorTarget == static_cast<int>(LYBReader::TargetType::DOCUMENT_ROOT)) {
        target = lybReader->getAnimationManager()->getRootNode();
    } else if (selectorTarget == static_cast<int>(LYBReader::TargetType::OWNER)) {
        target = lybReader->getOwner();
    }
    // The target is null when the reader has no owner or when the stored type is neither of the
    // two above. An empty name cannot be resolved, so no resolver is asked.
    if (target == nullptr || selectorName.empty()) {
        return nullptr;
    }
    SEL_MenuHandler handler = nullptr;
    // The target has the first say about its own selectors. The reader's general resolver is asked
    // only if the target is not a resolver or does not know the name, so a target can take
    // precedence over it.
    if (auto* resolver = dynamic_cast<LYBSelectorResolver*>(target)) {
        handler = resolver->resolveMenuItemSelector(target, selectorName.c_str());
    }
    if (handler == nullptr && lybReader->getLYBSelectorResolver() != nullptr) {
        handler = lybReader->getLYBSelectorResolver()->resolveMenuItemSelector(target, selectorName.c_str());
    }
    if (handler == nullptr) {
        return nullptr;
    }
    auto blockData = std::make_unique<BlockData>();
    blockData->mSELMenuHandler = handler;
    blockData->_target = target;
    return blockData;
}

// Works like the menu version, but the entry has a third number, the control events, which goes
// into the result or into the records for JS.
std::unique_ptr<BlockControlData> NodeLoader::parsePropTypeBlockControl(Node* node, Node* /*parent*/,
                                                                        LYBReader* lybReader)
{
    const std::string selectorName = lybReader->readCachedString();
    const int selectorTarget = lybReader->readInt(false);
    // The events are read before the early returns below. Returning without them would leave the
    // reader inside this entry and put the rest of the block out of step.
    const int controlEvents = lybReader->readInt(false);
    if (lybReader->hasFailed() || selectorTarget == static_cast<int>(LYBReader::TargetType::NONE)) {
        return nullptr;
    }
    const auto events = static_cast<extension::Control::EventType>(controlEvents);
    if (lybReader->isJSControlled()) {
        if (selectorTarget == static_cast<int>(LYBReader::TargetType::DOCUMENT_ROOT)) {
            lybReader->addDocumentCallbackNode(node);
            lybReader->addDocumentCallbackName(selectorName);
            lybReader->addDocumentCallbackControlEvents(events);
        } else {
            lybReader->addOwnerCallbackNode(node);
            lybReader->addOwnerCallbackName(selectorName);
            lybReader->addOwnerCallbackControlEvents(events);
        }
        return nullptr;
    }
    Ref* target = nullptr;
    if (selectorTarget == static_cast<int>(LYBReader::TargetType::DOCUMENT_ROOT)) {
        target = lybReader->getAnimationManager()->getRootNode();
    } else if (selectorTarget == static_cast<int>(LYBReader::TargetType::OWNER)) {
        target = lybReader->getOwner();
    }
    if (target == nullptr || selectorName.empty()) {
        return nullptr;
    }
    extension::ControlHandler handler = nullptr;
    // The same order as for menu selectors: the target first, then the reader's resolver as the
    // fallback.
    if (auto* resolver = dynamic_cast<LYBSelectorResolver*>(target)) {
        handler = resolver->resolveControlSelector(target, selectorName.c_str());
    }
    if (handler == nullptr && lybReader->getLYBSelectorResolver() != nullptr) {
        handler = lybReader->getLYBSelectorResolver()->resolveControlSelector(target, selectorName.c_str());
    }
    if (handler == nullptr) {
        return nullptr;
    }
    auto blockControlData = std::make_unique<BlockControlData>();
    blockControlData->mSELControlHandler = handler;
    blockControlData->_target = target;
    blockControlData->mControlEvents = events;
    return blockControlData;
}

// Loads an embedded document with a reader of its own and returns its root. The name is resolved
// and checked first; then the new reader gets its container size and owner, reads the file and
// starts its automatic sequence. Last, callbacks and outlets meant for an owner may be passed up
// to the outer reader. Null means that nothing was embedded.
Node* NodeLoader::parsePropTypeLYBFile(Node* /*node*/, Node* parent, LYBReader* lybReader)
{
    const std::string fileName = lybReader->getLYBRootPath() + lybReader->readCachedString();
    if (lybReader->hasFailed()) {
        return nullptr;
    }
    // The test is made for the depth that the embedded file would have, before any file is looked
    // up. With a limit of 8, a document at depth 6 could still embed one, while a document at
    // depth 7 could not.
    if (lybReader->_fileDepth + 1 >= LYBReader::kMaxFileDepth) {
        // Files embedding each other: the placeholder stays.
        return nullptr;
    }
    // The stored extension is replaced, whatever it is: a name such as menus/hud.lyb becomes
    // menus/hud.lybi.
    const std::string lybFileName = LYBReader::deletePathExtension(fileName.c_str()) + ".lybi";
    FileUtils* files = FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(lybFileName);
    // The list holds resolved paths, as pushed for the new reader below, so the comparison has to
    // use the resolved path and not the stored name.
    const auto& open = lybReader->_openFiles;
    if (std::find(open.begin(), open.end(), path) != open.end()) {
        // The file is being read above: it would embed itself for ever.
        return nullptr;
    }
    // A missing embedded file is named once, as every missing file is; the placeholder stays.
    if (files->noteIfMissing(lybFileName)) {
        return nullptr;
    }
    auto data = std::make_shared<Data>(files->getDataFromFile(path, false, kFileSizeHint));

    auto* reader = new LYBReader(lybReader);
    // The reader is left to the autorelease pool, so the early return below needs no clean-up.
    reader->autorelease();
    // The path must be listed before reading starts, because an entry inside this file that embeds
    // the file again is caught by comparing with this list.
    reader->_openFiles.push_back(path);
    // At the document root the placeholder has no parent: the whole document's container
    // serves.
    reader->getAnimationManager()->setRootContainerSize(
        parent != nullptr ? parent->getContentSize() : lybReader->getAnimationManager()->getRootContainerSize());
    reader->startRead(data);
    // The outer owner is retained before the new reader's previous owner is released. If both are
    // the same object, the opposite order could destroy it while it is still needed. The retain
    // also gives the new reader a reference of its own.
    if (lybReader->_owner != nullptr) {
        lybReader->_owner->retain();
    }
    LY_SAFE_RELEASE(reader->_owner);
    // The owner has to be in place before the file is read below, since blocks aimed at the owner
    // are resolved during that read.
    reader->_owner = lybReader->_owner;
    reader->getAnimationManager()->setOwner(reader->_owner);

    Node* lybFileNode = reader->readFileWithCleanUp(false, lybReader->getAnimationManagers());
    if (lybFileNode == nullptr) {
        return nullptr;
    }
    LYBAnimationManager* manager = reader->getAnimationManager();
    // An id of -1 means that no sequence starts by itself. Starting one has to wait until the
    // embedded tree has been read, as the sequence acts on its nodes.
    if (manager->getAutoPlaySequenceId() != -1) {
        manager->runAnimationsForSequenceIdTweenDuration(manager->getAutoPlaySequenceId(), 0);
    }

    // Owner entries travel upward only if both documents are under JS control and there is no
    // owner. They are then appended to those of the outer document, and with several levels of
    // embedding they climb one level per call.
    if (lybReader->isJSControlled() && reader->isJSControlled() && reader->_owner == nullptr) {
        auto carry = [](std::vector<std::string>& names, Vector<Node*>& nodes, std::vector<std::string>& intoNames,
                        Vector<Node*>& intoNodes) {
            if (names.empty() || nodes.empty()) {
                return;
            }
            LYASSERT(names.size() == static_cast<size_t>(nodes.size()), "a builder file's owner names and nodes differ in number; only the pairs are kept");
            // A name and a node belong together by index, so the copy stops at the shorter list: 3
            // names and 2 nodes carry over 2 pairs. Appending an unmatched name would shift the
            // pairs that are added to the outer lists later.
            const size_t count = std::min(names.size(), static_cast<size_t>(nodes.size()));
            for (size_t i = 0; i < count; ++i) {
                intoNames.push_back(names[i]);
                intoNodes.pushBack(nodes.at(static_cast<ssize_t>(i)));
            }
        };
        carry(reader->_ownerCallbackNames, reader->_ownerCallbackNodes, lybReader->_ownerCallbackNames,
              lybReader->_ownerCallbackNodes);
        carry(reader->_ownerOutletNames, reader->_ownerOutletNodes, lybReader->_ownerOutletNames,
              lybReader->_ownerOutletNodes);
    }
    return lybFileNode;
}

FloatPair NodeLoader::parsePropTypeFloatXY(Node* /*node*/, Node* /*parent*/, LYBReader* lybReader)
{
    const float x = lybReader->readFloat();
    const float y = lybReader->readFloat();
    return {x, y};
}

// Base handlers

void NodeLoader::onHandlePropTypePosition(Node* node, Node* /*parent*/, const char* propertyName,
                                          const Vec2& position, LYBReader* /*lybReader*/)
{
    // The base handlers know the properties of a plain node. For a name they do not know, most of
    // them log it, while the float, integer, check and string handlers keep the value in
    // _customProperties.
    if (isProperty(propertyName, PropertyName::POSITION)) {
        node->setPosition(position);
    } else {
        unexpectedProperty(propertyName);
    }
}

void NodeLoader::onHandlePropTypePoint(Node* node, Node* /*parent*/, const char* propertyName, const Vec2& point,
                                       LYBReader* /*lybReader*/)
{
    if (isProperty(propertyName, PropertyName::ANCHOR_POINT)) {
        node->setAnchorPoint(point);
    } else {
        unexpectedProperty(propertyName);
    }
}

void NodeLoader::onHandlePropTypePointLock(Node*, Node*, const char* propertyName, const Vec2&, LYBReader*)
{
    unexpectedProperty(propertyName);
}

void NodeLoader::onHandlePropTypeSize(Node* node, Node* /*parent*/, const char* propertyName, const Size& size,
                                      LYBReader* /*lybReader*/)
{
    if (isProperty(propertyName, PropertyName::CONTENT_SIZE)) {
        node->setContentSize(size);
    } else {
        unexpectedProperty(propertyName);
    }
}

void NodeLoader::onHandlePropTypeFloatXY(Node* node, Node* /*parent*/, const char* propertyName,
                                         const float* floatXY, LYBReader* /*lybReader*/)
{
    if (isProperty(propertyName, PropertyName::SKEW)) {
        // Index 0 is the x value and index 1 the y value, in the order parsePropTypeFloatXY read
        // them.
        node->setSkewX(floatXY[0]);
        node->setSkewY(floatXY[1]);
    } else {
        unexpectedProperty(propertyName);
    }
}

void NodeLoader::onHandlePropTypeScaleLock(Node* node, Node* /*parent*/, const char* propertyName,
                                           const float* scaleLock, LYBReader* /*lybReader*/)
{
    if (isProperty(propertyName, PropertyName::SCALE)) {
        // The factors arrive with the resolution scale already applied by parsePropTypeScaleLock,
        // so scaling them here would apply it twice.
        node->setScaleX(scaleLock[0]);
        node->setScaleY(scaleLock[1]);
    } else {
        unexpectedProperty(propertyName);
    }
}

void NodeLoader::onHandlePropTypeFloat(Node* /*node*/, Node* /*parent*/, const char* propertyName, float value,
                                       LYBReader* /*lybReader*/)
{
    // No float property is known at this level, so the value is kept under its name whatever that
    // is. If a name occurs twice in a block, the later value replaces the earlier one.
    _customProperties[propertyName] = Value(value);
}

void NodeLoader::onHandlePropTypeDegrees(Node* node, Node* /*parent*/, const char* propertyName, float degrees,
                                         LYBReader* /*lybReader*/)
{
    if (isProperty(propertyName, PropertyName::ROTATION)) {
        // One angle turns the node as a whole, while the two names below set the rotation of a
        // single axis and leave the other axis alone.
        node->setRotation(degrees);
    } else if (isProperty(propertyName, PropertyName::ROTATION_X)) {
        node->setRotationSkewX(degrees);
    } else if (isProperty(propertyName, PropertyName::ROTATION_Y)) {
        node->setRotationSkewY(degrees);
    } else {
        unexpectedProperty(propertyName);
    }
}

// Rejecting a value costs no more than a log line: its bytes were consumed by the parse method, so
// the next entry is still read correctly.
void NodeLoader::onHandlePropTypeFloatScale(Node*, Node*, const char* propertyName, float, LYBReader*)
{
    unexpectedProperty(propertyName);
}

void NodeLoader::onHandlePropTypeInteger(Node* node, Node* /*parent*/, const char* propertyName, int integer,
                                         LYBReader* /*lybReader*/)
{
    // The tag is the only integer that goes to the node itself; other integers are kept as custom
    // properties.
    if (isProperty(propertyName, PropertyName::TAG)) {
        node->setTag(integer);
    } else {
        _customProperties[propertyName] = Value(integer);
    }
}

void NodeLoader::onHandlePropTypeIntegerLabeled(Node*, Node*, const char* propertyName, int, LYBReader*)
{
    unexpectedProperty(propertyName);
}

void NodeLoader::onHandlePropTypeFloatVar(Node*, Node*, const char* propertyName, const float*, LYBReader*)
{
    unexpectedProperty(propertyName);
}

void NodeLoader::onHandlePropTypeCheck(Node* node, Node* /*parent*/, const char* propertyName, bool check,
                                       LYBReader* /*lybReader*/)
{
    if (isProperty(propertyName, PropertyName::VISIBLE)) {
        node->setVisible(check);
    } else if (isProperty(propertyName, PropertyName::IGNORE_ANCHOR_POINT_FOR_POSITION)) {
        node->ignoreAnchorPointForPosition(check);
    } else {
        // Flags other than the two above are kept by name, so they can be looked up after parsing.
        _customProperties[propertyName] = Value(check);
    }
}

// The frame is not used here, but for an animated property parsePropTypeSpriteFrame has already
// given it to the animation manager. The byte and colour handlers below are in the same position
// with their base values.
void NodeLoader::onHandlePropTypeSpriteFrame(Node*, Node*, const char* propertyName, SpriteFrame*, LYBReader*)
{
    unexpectedProperty(propertyName);
}

void NodeLoader::onHandlePropTypeAnimation(Node*, Node*, const char* propertyName, Animation*, LYBReader*)
{
    unexpectedProperty(propertyName);
}

void NodeLoader::onHandlePropTypeTexture(Node*, Node*, const char* propertyName, Texture2D*, LYBReader*)
{
    unexpectedProperty(propertyName);
}

void NodeLoader::onHandlePropTypeByte(Node*, Node*, const char* propertyName, unsigned char, LYBReader*)
{
    unexpectedProperty(propertyName);
}

void NodeLoader::onHandlePropTypeColor3(Node*, Node*, const char* propertyName, const Color3B&, LYBReader*)
{
    unexpectedProperty(propertyName);
}

void NodeLoader::onHandlePropTypeColor4FVar(Node*, Node*, const char* propertyName, const Color4F*, LYBReader*)
{
    unexpectedProperty(propertyName);
}

void NodeLoader::onHandlePropTypeFlip(Node*, Node*, const char* propertyName, const bool*, LYBReader*)
{
    unexpectedProperty(propertyName);
}

void NodeLoader::onHandlePropTypeBlendFunc(Node*, Node*, const char* propertyName, const BlendFunc&, LYBReader*)
{
    unexpectedProperty(propertyName);
}

void NodeLoader::onHandlePropTypeFntFile(Node*, Node*, const char* propertyName, const char*, LYBReader*)
{
    unexpectedProperty(propertyName);
}

// The text pointer refers to a local string in parseProperties and is valid only during the call.
void NodeLoader::onHandlePropTypeString(Node* /*node*/, Node* /*parent*/, const char* propertyName,
                                        const char* string, LYBReader* /*lybReader*/)
{
    _customProperties[propertyName] = Value(string);
}

void NodeLoader::onHandlePropTypeText(Node*, Node*, const char* propertyName, const char*, LYBReader*)
{
    unexpectedProperty(propertyName);
}

void NodeLoader::onHandlePropTypeFontTTF(Node*, Node*, const char* propertyName, const char*, LYBReader*)
{
    unexpectedProperty(propertyName);
}

// The block can be null here; the base version never looks at it, but a handler that uses it has
// to test it first.
void NodeLoader::onHandlePropTypeBlock(Node*, Node*, const char* propertyName, BlockData*, LYBReader*)
{
    unexpectedProperty(propertyName);
}

// parseProperties calls this only with data present, so a null test is not needed for calls that
// come from there.
void NodeLoader::onHandlePropTypeBlockControl(Node*, Node*, const char* propertyName, BlockControlData*,
                                              LYBReader*)
{
    unexpectedProperty(propertyName);
}

// The embedded root is not attached to anything here. It can also be null, when no document was
// embedded.
void NodeLoader::onHandlePropTypeLYBFile(Node*, Node*, const char* propertyName, Node*, LYBReader*)
{
    unexpectedProperty(propertyName);
}

} // namespace lyra::lybuilder
