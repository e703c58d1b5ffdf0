// The base of every node loader: creates the node of a builder record and reads and applies
// its property block. Each property type has a parse operation (bytes to value) and a handler
// (value to node); derived loaders override handlers for the names their class understands
// and hand every other name down here, where it ends in a message or a custom property.
// One loader serves every record of its class; its custom properties belong to the record
// being read. Also here: the positioning rules shared with the animation manager.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "2d/menus/MenuItem.h"
#include "base/Ref.h"
#include "base/Types.h"
#include "base/Value.h"
#include "editor-support/builder/LYBReader.h"
#include "extensions/Invocation.h"
#include "math/Geometry.h"

namespace lyra {
// Declares the parse and handle steps that turn a typed property value into a change on a node,
// together with the name table those handlers match against. One list of names generates the ids,
// a single block of texts and an index from text offset to id, all at compile time. A handler
// passes its `propertyName` to `isProperty`, which usually settles the question by address and
// falls back to characters for text outside the block. The parse operations return values or small
// owning objects, while the handlers take references and raw pointers to them. The only state a
// loader declares here is its map of custom properties.
class Animation;
class Node;
class SpriteFrame;
class Texture2D;
}

namespace lyra::lybuilder {

// What a block property resolves to: a selector and the object it is to be called on. `_target` is
// a plain pointer, so holding this struct does not keep the target alive.
struct BlockData
{
    // Null until a selector is found, so code using this struct has to allow for either field
    // being unset.
    SEL_MenuHandler mSELMenuHandler = nullptr;
    Ref* _target = nullptr;
};

// The control counterpart of `BlockData`: besides selector and target it carries the events that
// trigger the call. As there, the target is not retained.
struct BlockControlData
{
    extension::ControlHandler mSELControlHandler = nullptr;
    Ref* _target = nullptr;
    // Has a real event as its default, not an empty mask, so this field alone cannot tell whether
    // a value was ever filled in.
    extension::Control::EventType mControlEvents = extension::Control::EventType::TOUCH_DOWN;
};

// The property names the loaders handle. A document's names are matched against them once,
// when its string cache is read; the handlers are then given these very texts and compare
// ids, not characters (any other text is matched by its characters).
#define LYRA_BUILDER_PROPERTY_NAMES(X) \
    X(POSITION, "position") \
    X(ANCHOR_POINT, "anchorPoint") \
    X(CONTENT_SIZE, "contentSize") \
    X(SKEW, "skew") \
    X(SCALE, "scale") \
    X(ROTATION, "rotation") \
    X(ROTATION_X, "rotationX") \
    X(ROTATION_Y, "rotationY") \
    X(TAG, "tag") \
    X(VISIBLE, "visible") \
    X(IGNORE_ANCHOR_POINT_FOR_POSITION, "ignoreAnchorPointForPosition") \
    X(IS_TOUCH_ENABLED, "isTouchEnabled") \
    X(IS_ACCELEROMETER_ENABLED, "isAccelerometerEnabled") \
    X(IS_MOUSE_ENABLED, "isMouseEnabled") \
    X(IS_KEYBOARD_ENABLED, "isKeyboardEnabled") \
    X(COLOR, "color") \
    X(OPACITY, "opacity") \
    X(BLEND_FUNC, "blendFunc") \
    X(START_COLOR, "startColor") \
    X(END_COLOR, "endColor") \
    X(START_OPACITY, "startOpacity") \
    X(END_OPACITY, "endOpacity") \
    X(VECTOR, "vector") \
    X(DISPLAY_FRAME, "displayFrame") \
    X(FLIP, "flip") \
    X(FNT_FILE, "fntFile") \
    X(STRING, "string") \
    X(FONT_NAME, "fontName") \
    X(FONT_SIZE, "fontSize") \
    X(HORIZONTAL_ALIGNMENT, "horizontalAlignment") \
    X(VERTICAL_ALIGNMENT, "verticalAlignment") \
    X(DIMENSIONS, "dimensions") \
    X(SPRITE_FRAME, "spriteFrame") \
    X(PREFERED_SIZE, "preferedSize") \
    X(INSET_LEFT, "insetLeft") \
    X(INSET_TOP, "insetTop") \
    X(INSET_RIGHT, "insetRight") \
    X(INSET_BOTTOM, "insetBottom") \
    X(CLIPS_TO_BOUNDS, "clipsToBounds") \
    X(BOUNCES, "bounces") \
    X(CONTAINER, "container") \
    X(DIRECTION, "direction") \
    X(LYB_FILE, "lybFile") \
    X(BLOCK, "block") \
    X(IS_ENABLED, "isEnabled") \
    X(NORMAL_SPRITE_FRAME, "normalSpriteFrame") \
    X(SELECTED_SPRITE_FRAME, "selectedSpriteFrame") \
    X(DISABLED_SPRITE_FRAME, "disabledSpriteFrame") \
    X(ENABLED, "enabled") \
    X(SELECTED, "selected") \
    X(LY_CONTROL, "lyControl") \
    X(ZOOM_ON_TOUCH_DOWN, "zoomOnTouchDown") \
    X(LABEL_ANCHOR_POINT, "labelAnchorPoint") \
    X(EMITTER_MODE, "emitterMode") \
    X(POS_VAR, "posVar") \
    X(GRAVITY, "gravity") \
    X(EMISSION_RATE, "emissionRate") \
    X(DURATION, "duration") \
    X(TOTAL_PARTICLES, "totalParticles") \
    X(TEXTURE, "texture")

// Ids follow the order of the list, starting at 1 for POSITION. The texts and offsets below are
// generated from the same list, so a name added or moved there stays consistent in all of them.
// The ids are stored in single bytes, and 0xFF is taken by `kNoName`, so the highest usable id is
// 254.
enum class PropertyName : uint8_t
{
    // Id 0, for text that is not in the list. It has no text of its own, which is why the loops
    // and lookups below treat it apart.
    OTHER,
#define LYRA_BUILDER_PROPERTY_NAME_ID(id, text) id,
    LYRA_BUILDER_PROPERTY_NAMES(LYRA_BUILDER_PROPERTY_NAME_ID)
#undef LYRA_BUILDER_PROPERTY_NAME_ID
};

namespace property_names {

// Every interned text, one after the other, each ending in its 0.
#define LYRA_BUILDER_PROPERTY_NAME_TEXT(id, text) text "\0"
// Adjacent literals join into one array, so "position" occupies offsets 0 to 8 with its 0,
// "anchorPoint" starts at 9 and "contentSize" at 21. A pointer to any start is an ordinary C
// string. `inline` matters: it gives the whole program one array, and without it each source file
// would have its own copy and comparing addresses between files would fail. Each text may be
// listed only once, since a second copy would have a different address and id.
inline constexpr char kNameTexts[] = LYRA_BUILDER_PROPERTY_NAMES(LYRA_BUILDER_PROPERTY_NAME_TEXT);
#undef LYRA_BUILDER_PROPERTY_NAME_TEXT
// Each entry adds one to the leading 1, which stands for OTHER, so the count can also serve as the
// size of an array indexed by id.
#define LYRA_BUILDER_PROPERTY_NAME_COUNT(id, text) +1
inline constexpr size_t kNameCount = 1 LYRA_BUILDER_PROPERTY_NAMES(LYRA_BUILDER_PROPERTY_NAME_COUNT);
#undef LYRA_BUILDER_PROPERTY_NAME_COUNT
// Marks offsets where no name begins. Zero could not do this, as it is the id of OTHER.
inline constexpr uint8_t kNoName = 0xFF;

// Where each name's text starts, and which name starts at each place of the texts.
struct InternedNames
{
    // Indexed by id. Entry 0 stays 0, which is also the offset of "position", so it must not be
    // used for OTHER. The 16-bit type limits the joined texts to 65536 bytes.
    std::array<uint16_t, kNameCount> offsets{};
    // One byte for each character of the joined texts, trading a little memory for a lookup
    // without a search.
    std::array<uint8_t, sizeof(kNameTexts)> nameAt{};
};

// Walks the joined texts once, recording each start in both directions. It relies on the texts
// being in id order, so the counter and the position advance together.
constexpr InternedNames internedNames()
{
    InternedNames interned;
    // The array starts out as zeros, and a zero would read as a name. Without this fill, a pointer
    // into the middle of a text would be taken for another interned name and never be compared by
    // its characters.
    for (uint8_t& name : interned.nameAt) {
        name = kNoName;
    }
    size_t at = 0;
    // Starts at 1 because OTHER contributes no text.
    for (size_t name = 1; name < kNameCount; ++name) {
        interned.offsets[name] = static_cast<uint16_t>(at);
        interned.nameAt[at] = static_cast<uint8_t>(name);
        while (kNameTexts[at] != '\0') {
            ++at;
        }
        // Steps over the terminating 0 to the next start. After the last name this lands on the
        // extra 0 the compiler appends to the literal, which keeps `kNoName`.
        ++at;
    }
    return interned;
}
// Evaluated at compile time, so it is ready before any static initializer could ask for a name.
inline constexpr InternedNames kInterned = internedNames();

} // namespace property_names

// The interned text of a name (null for OTHER).
inline const char* propertyText(PropertyName name)
{
    using namespace property_names;
    // OTHER needs its own answer here: its unused offset of 0 would otherwise yield "position".
    return name == PropertyName::OTHER ? nullptr : kNameTexts + kInterned.offsets[static_cast<size_t>(name)];
}
// The name a text is: by its address for an interned text, else by its characters.
PropertyName propertyNameOf(const char* text);
// Tests in order of cost. An interned text is decided by its address alone, for a match and for a
// mismatch; only other text reaches the character lookup. For example, the interned "skew" asked
// against SCALE has offset 33, where `nameAt` holds 4, so the answer is false without reading a
// character.
inline bool isProperty(const char* text, PropertyName name)
{
    using namespace property_names;
    if (text == propertyText(name)) {
        return true;
    }
    // Subtracts as integers because subtracting pointers into unrelated objects is undefined. An
    // address below the array wraps to a huge unsigned value, so the single comparison with the
    // size covers both ends.
    const uintptr_t at = reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(kNameTexts);
    if (at < sizeof(kNameTexts) && kInterned.nameAt[at] != kNoName) {
        // Another interned name.
        return false;
    }
    // Reached by text stored elsewhere, such as a literal in a caller, and by a pointer into the
    // middle of an interned text. Offset 15, the "Point" of "anchorPoint", is one such place.
    return propertyNameOf(text) == name;
}

using FloatPair = std::array<float, 2>;
using BoolPair = std::array<bool, 2>;
using Color4FPair = std::array<Color4F, 2>;

// Reference counted through `Ref`.
class NodeLoader : public Ref
{
public:
    NodeLoader() = default;
    ~NodeLoader() override = default;

    static NodeLoader* loader();

    // Creates the node and forgets the previous record's custom properties.
    virtual Node* loadNode(Node* parent, LYBReader* lybReader);
    // Takes the node separately from `loadNode`, so creating a node and applying its properties
    // are two calls, with the node coming first.
    virtual void parseProperties(Node* node, Node* parent, LYBReader* lybReader);
    // Returns the loader's own map by reference, not a copy. Its contents last only until this
    // loader's next `loadNode`, so take what is needed before then.
    virtual ValueMap& getCustomProperties() { return _customProperties; }

protected:
    // The place for a derived loader to supply its own node class; outside callers go through
    // `loadNode`.
    virtual Node* createNode(Node* parent, LYBReader* lybReader);

    // Some parse operations receive the property name and can therefore act on which property is
    // being read; those without it have only the nodes and the reader to go by.
    virtual Vec2 parsePropTypePosition(Node* node, Node* parent, LYBReader* lybReader, const char* propertyName);
    virtual Vec2 parsePropTypePoint(Node* node, Node* parent, LYBReader* lybReader);
    virtual Vec2 parsePropTypePointLock(Node* node, Node* parent, LYBReader* lybReader);
    virtual Size parsePropTypeSize(Node* node, Node* parent, LYBReader* lybReader);
    // Two-part values come back as a `std::array` by value, so there is nothing for the caller to
    // free. The matching handler takes a bare `const float*`, which stands for two elements.
    virtual FloatPair parsePropTypeScaleLock(Node* node, Node* parent, LYBReader* lybReader, const char* propertyName);
    virtual float parsePropTypeFloat(Node* node, Node* parent, LYBReader* lybReader);
    virtual float parsePropTypeDegrees(Node* node, Node* parent, LYBReader* lybReader, const char* propertyName);
    virtual float parsePropTypeFloatScale(Node* node, Node* parent, LYBReader* lybReader);
    virtual int parsePropTypeInteger(Node* node, Node* parent, LYBReader* lybReader);
    virtual int parsePropTypeIntegerLabeled(Node* node, Node* parent, LYBReader* lybReader);
    virtual FloatPair parsePropTypeFloatVar(Node* node, Node* parent, LYBReader* lybReader);
    virtual bool parsePropTypeCheck(Node* node, Node* parent, LYBReader* lybReader, const char* propertyName);
    virtual SpriteFrame* parsePropTypeSpriteFrame(Node* node, Node* parent, LYBReader* lybReader,
                                                  const char* propertyName);
    virtual Animation* parsePropTypeAnimation(Node* node, Node* parent, LYBReader* lybReader);
    virtual Texture2D* parsePropTypeTexture(Node* node, Node* parent, LYBReader* lybReader);
    virtual unsigned char parsePropTypeByte(Node* node, Node* parent, LYBReader* lybReader, const char* propertyName);
    virtual Color3B parsePropTypeColor3(Node* node, Node* parent, LYBReader* lybReader, const char* propertyName);
    virtual Color4FPair parsePropTypeColor4FVar(Node* node, Node* parent, LYBReader* lybReader);
    virtual BoolPair parsePropTypeFlip(Node* node, Node* parent, LYBReader* lybReader);
    virtual BlendFunc parsePropTypeBlendFunc(Node* node, Node* parent, LYBReader* lybReader);
    virtual std::string parsePropTypeFntFile(Node* node, Node* parent, LYBReader* lybReader);
    virtual std::string parsePropTypeString(Node* node, Node* parent, LYBReader* lybReader);
    virtual std::string parsePropTypeText(Node* node, Node* parent, LYBReader* lybReader);
    virtual std::string parsePropTypeFontTTF(Node* node, Node* parent, LYBReader* lybReader);
    // The caller owns the returned struct, while the handler is given only a raw pointer. A
    // handler that needs the selector or target later should copy them out, not keep the pointer.
    virtual std::unique_ptr<BlockData> parsePropTypeBlock(Node* node, Node* parent, LYBReader* lybReader);
    virtual std::unique_ptr<BlockControlData> parsePropTypeBlockControl(Node* node, Node* parent,
                                                                        LYBReader* lybReader);
    virtual Node* parsePropTypeLYBFile(Node* node, Node* parent, LYBReader* lybReader);
    virtual FloatPair parsePropTypeFloatXY(Node* node, Node* parent, LYBReader* lybReader);

    // Handlers are split by value type, so an override sees only properties stored with that type.
    // To support a name, a derived loader overrides the handler of the type it is stored as, tests
    // with `isProperty`, and calls the base handler for the rest.
    virtual void onHandlePropTypePosition(Node* node, Node* parent, const char* propertyName, const Vec2& position,
                                          LYBReader* lybReader);
    virtual void onHandlePropTypePoint(Node* node, Node* parent, const char* propertyName, const Vec2& point,
                                       LYBReader* lybReader);
    virtual void onHandlePropTypePointLock(Node* node, Node* parent, const char* propertyName,
                                           const Vec2& pointLock, LYBReader* lybReader);
    virtual void onHandlePropTypeSize(Node* node, Node* parent, const char* propertyName, const Size& size,
                                      LYBReader* lybReader);
    // The pointer carries no length; the parse operation of this type produces exactly two floats,
    // so only indexes 0 and 1 are valid.
    virtual void onHandlePropTypeScaleLock(Node* node, Node* parent, const char* propertyName, const float* scaleLock,
                                           LYBReader* lybReader);
    virtual void onHandlePropTypeFloat(Node* node, Node* parent, const char* propertyName, float value,
                                       LYBReader* lybReader);
    virtual void onHandlePropTypeDegrees(Node* node, Node* parent, const char* propertyName, float degrees,
                                         LYBReader* lybReader);
    virtual void onHandlePropTypeFloatScale(Node* node, Node* parent, const char* propertyName, float floatScale,
                                            LYBReader* lybReader);
    virtual void onHandlePropTypeInteger(Node* node, Node* parent, const char* propertyName, int integer,
                                         LYBReader* lybReader);
    virtual void onHandlePropTypeIntegerLabeled(Node* node, Node* parent, const char* propertyName,
                                                int integerLabeled, LYBReader* lybReader);
    virtual void onHandlePropTypeFloatVar(Node* node, Node* parent, const char* propertyName, const float* floatVar,
                                          LYBReader* lybReader);
    virtual void onHandlePropTypeFloatXY(Node* node, Node* parent, const char* propertyName, const float* floatXY,
                                         LYBReader* lybReader);
    virtual void onHandlePropTypeCheck(Node* node, Node* parent, const char* propertyName, bool check,
                                       LYBReader* lybReader);
    virtual void onHandlePropTypeSpriteFrame(Node* node, Node* parent, const char* propertyName,
                                             SpriteFrame* spriteFrame, LYBReader* lybReader);
    virtual void onHandlePropTypeAnimation(Node* node, Node* parent, const char* propertyName, Animation* animation,
                                           LYBReader* lybReader);
    virtual void onHandlePropTypeTexture(Node* node, Node* parent, const char* propertyName, Texture2D* texture,
                                         LYBReader* lybReader);
    virtual void onHandlePropTypeByte(Node* node, Node* parent, const char* propertyName, unsigned char byte,
                                      LYBReader* lybReader);
    virtual void onHandlePropTypeColor3(Node* node, Node* parent, const char* propertyName, const Color3B& color,
                                        LYBReader* lybReader);
    // Two colors, again passed without a length.
    virtual void onHandlePropTypeColor4FVar(Node* node, Node* parent, const char* propertyName,
                                            const Color4F* colorVar, LYBReader* lybReader);
    virtual void onHandlePropTypeFlip(Node* node, Node* parent, const char* propertyName, const bool* flip,
                                      LYBReader* lybReader);
    virtual void onHandlePropTypeBlendFunc(Node* node, Node* parent, const char* propertyName,
                                           const BlendFunc& blendFunc, LYBReader* lybReader);
    // The text handlers take a `const char*` although the parse operations return `std::string`.
    // The pointer conveys no ownership, so a handler that keeps the text must copy it.
    virtual void onHandlePropTypeFntFile(Node* node, Node* parent, const char* propertyName,
                                         const char* fntFile, LYBReader* lybReader);
    virtual void onHandlePropTypeString(Node* node, Node* parent, const char* propertyName, const char* string,
                                        LYBReader* lybReader);
    virtual void onHandlePropTypeText(Node* node, Node* parent, const char* propertyName, const char* text,
                                      LYBReader* lybReader);
    virtual void onHandlePropTypeFontTTF(Node* node, Node* parent, const char* propertyName, const char* fontTTF,
                                         LYBReader* lybReader);
    virtual void onHandlePropTypeBlock(Node* node, Node* parent, const char* propertyName, BlockData* blockData,
                                       LYBReader* lybReader);
    virtual void onHandlePropTypeBlockControl(Node* node, Node* parent, const char* propertyName,
                                              BlockControlData* blockControlData, LYBReader* lybReader);
    virtual void onHandlePropTypeLYBFile(Node* node, Node* parent, const char* propertyName, Node* fileNode,
                                         LYBReader* lybReader);

    // "Unexpected property: '%s'!\n".
    static void unexpectedProperty(const char* propertyName);

private:
    // Belongs to the loader and not to the node, so it describes one record at a time.
    ValueMap _customProperties;
};

// The absolute position of a point of the given type in a container of that size.
Vec2 getAbsolutePosition(const Vec2& pt, LYBReader::PositionType type, const Size& containerSize);
// The same; the name is not used.
Vec2 getAbsolutePosition(const Vec2& pt, LYBReader::PositionType type, const Size& containerSize,
                         const std::string& propName);
// The absolute size of a size of the given type in a container of that size.
Size getAbsoluteSize(const Size& size, LYBReader::SizeType type, const Size& containerSize);
// Unlike the two conversions above, this acts on the node itself and returns nothing, and it needs
// no container size.
void setRelativeScale(Node* node, float scaleX, float scaleY, LYBReader::ScaleType type);
// The same; the name is not used.
void setRelativeScale(Node* node, float scaleX, float scaleY, LYBReader::ScaleType type,
                      const std::string& propName);

} // namespace lyra::lybuilder
