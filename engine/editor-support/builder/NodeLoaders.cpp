/*
 * Creates the nodes of a builder file and applies the file's typed properties to them. A concrete
 * loader pairs a createNode with handlers, sorted by property type, that compare the property name
 * and call the matching setter on the node. A name that a handler does not know goes to the base
 * loader by a qualified call, which is not virtual, so the search climbs the class chain. Handlers
 * cast the node without a check, so a loader may only be given nodes of the type its createNode
 * makes. Properties of buttons that differ by control state carry the state as a suffix of their
 * name, which stateOf reads.
 */
#include "editor-support/builder/NodeLoaders.h"

#include <cstring>
#include <string>

#include "2d/text/Label.h"
#include "2d/Layer.h"
#include "2d/LayerColor.h"
#include "2d/LayerGradient.h"
#include "2d/menus/Menu.h"
#include "2d/menus/MenuItemImage.h"
#include "2d/particles/ParticleSystemQuad.h"
#include "2d/sprites/Sprite.h"
#include "editor-support/builder/LYBFile.h"
#include "extensions/ControlButton.h"
#include "extensions/Scale9Sprite.h"
#include "extensions/ScrollView.h"

namespace lyra::lybuilder {

namespace {

// The control state a "|1", "|2" or "|3" suffix of name selects; 0 for another name.
int stateOf(const char* propertyName, const char* name)
{
    // For the name "title", "title|2" has '|' at index 5, '2' at index 6 and its end at index 7,
    // so it gives HIGH_LIGHTED. "titleTTF|2" passes the prefix test but has 'T' at index 5 and
    // gives 0, which keeps apart names that begin alike.
    const size_t length = std::strlen(name);
    // The order of these tests keeps the reads inside the string: a matching prefix means that
    // index length exists, a '|' there means that the next index does, and a character other than
    // the terminator there means that the one after it does.
    if (std::strncmp(propertyName, name, length) != 0 || propertyName[length] != '|' ||
        propertyName[length + 1] == '\0' || propertyName[length + 2] != '\0') {
        return 0;
    }
    // Callers use the result as a condition, so a state can only be selected if its enumerator is
    // not 0.
    switch (propertyName[length + 1]) {
    case '1':
        return static_cast<int>(extension::Control::State::NORMAL);
    case '2':
        return static_cast<int>(extension::Control::State::HIGH_LIGHTED);
    case '3':
        return static_cast<int>(extension::Control::State::DISABLED);
    // A single character outside the three, as in "title|4", counts as another name, so the caller
    // passes the property on to its base loader.
    default:
        return 0;
    }
}

// A label dimension from a file's float: negative and not-a-number sizes are 0, and nothing
// beyond what the unsigned type holds is converted.
unsigned int dimensionOf(float value)
{
    // Written as a negated comparison because not-a-number fails every ordering test: with value
    // <= 0.0f it would get through to the cast below.
    if (!(value > 0.0f)) {
        return 0;
    }
    // The literal has no exact float and rounds to 4294967296. The largest float below that is
    // 4294967040, which still fits 32 bits; casting a float the type cannot hold is undefined
    // behaviour, hence the cap before the cast.
    if (value >= 4294967295.0f) {
        return 4294967295u;
    }
    // The cast drops the fraction: 120.9 becomes 120 and 0.5 becomes 0.
    return static_cast<unsigned int>(value);
}

} // namespace

// LayerLoader

Node* LayerLoader::createNode(Node*, LYBReader*)
{
    // A layer needs neither the parent nor the reader, so both parameters stay unnamed. Its
    // settings arrive afterwards, one handler call for each property.
    return Layer::create();
}

// The names are tested in turn and the first match ends the chain. The empty branch counts as a
// match too, so the mouse and keyboard names are not handed on to NodeLoader.
void LayerLoader::onHandlePropTypeCheck(Node* node, Node* parent, const char* propertyName, bool check,
                                        LYBReader* lybReader)
{
    auto* layer = static_cast<Layer*>(node);
    if (isProperty(propertyName, PropertyName::IS_TOUCH_ENABLED)) {
        layer->setTouchEnabled(check);
    } else if (isProperty(propertyName, PropertyName::IS_ACCELEROMETER_ENABLED)) {
        layer->setAccelerometerEnabled(check);
    } else if (isProperty(propertyName, PropertyName::IS_MOUSE_ENABLED) ||
               isProperty(propertyName, PropertyName::IS_KEYBOARD_ENABLED)) {
        // Accepted: this platform has neither.
    } else {
        NodeLoader::onHandlePropTypeCheck(node, parent, propertyName, check, lybReader);
    }
}

// LayerColorLoader

Node* LayerColorLoader::createNode(Node*, LYBReader*)
{
    // Made without a colour or a size; the handlers below fill in colour, opacity and blending as
    // the file names them.
    return LayerColor::create();
}

// The colour goes through Node's own setColor, so no cast is needed. Other names go one step up,
// to LayerLoader, and not straight to NodeLoader, so that a handler added to LayerLoader would be
// reached.
void LayerColorLoader::onHandlePropTypeColor3(Node* node, Node* parent, const char* propertyName,
                                              const Color3B& color, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::COLOR)) {
        node->setColor(color);
    } else {
        LayerLoader::onHandlePropTypeColor3(node, parent, propertyName, color, lybReader);
    }
}

// The byte is used as it comes, from 0 to 255, with no scaling.
void LayerColorLoader::onHandlePropTypeByte(Node* node, Node* parent, const char* propertyName, unsigned char byte,
                                            LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::OPACITY)) {
        node->setOpacity(byte);
    } else {
        LayerLoader::onHandlePropTypeByte(node, parent, propertyName, byte, lybReader);
    }
}

// Unlike colour and opacity, the blend function is set on the concrete type, which is why this
// branch casts.
void LayerColorLoader::onHandlePropTypeBlendFunc(Node* node, Node* parent, const char* propertyName,
                                                 const BlendFunc& blendFunc, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::BLEND_FUNC)) {
        static_cast<LayerColor*>(node)->setBlendFunc(blendFunc);
    } else {
        LayerLoader::onHandlePropTypeBlendFunc(node, parent, propertyName, blendFunc, lybReader);
    }
}

// LayerGradientLoader

Node* LayerGradientLoader::createNode(Node*, LYBReader*)
{
    return LayerGradient::create();
}

// A gradient has one colour for each end, so two names match here. The single COLOR name that
// LayerColorLoader takes is not among them: it goes to LayerLoader, past LayerColorLoader.
void LayerGradientLoader::onHandlePropTypeColor3(Node* node, Node* parent, const char* propertyName,
                                                 const Color3B& color, LYBReader* lybReader)
{
    auto* gradient = static_cast<LayerGradient*>(node);
    if (isProperty(propertyName, PropertyName::START_COLOR)) {
        gradient->setStartColor(color);
    } else if (isProperty(propertyName, PropertyName::END_COLOR)) {
        gradient->setEndColor(color);
    } else {
        LayerLoader::onHandlePropTypeColor3(node, parent, propertyName, color, lybReader);
    }
}

// Opacity is split like the colour. Each end has its own property, so a file may set one and leave
// the other as the node was created.
void LayerGradientLoader::onHandlePropTypeByte(Node* node, Node* parent, const char* propertyName,
                                               unsigned char byte, LYBReader* lybReader)
{
    auto* gradient = static_cast<LayerGradient*>(node);
    if (isProperty(propertyName, PropertyName::START_OPACITY)) {
        gradient->setStartOpacity(byte);
    } else if (isProperty(propertyName, PropertyName::END_OPACITY)) {
        gradient->setEndOpacity(byte);
    } else {
        LayerLoader::onHandlePropTypeByte(node, parent, propertyName, byte, lybReader);
    }
}

// The point is the direction of the gradient, not a position. It is handed over as given, without
// being normalised here.
void LayerGradientLoader::onHandlePropTypePoint(Node* node, Node* parent, const char* propertyName,
                                                const Vec2& point, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::VECTOR)) {
        static_cast<LayerGradient*>(node)->setVector(point);
    } else {
        LayerLoader::onHandlePropTypePoint(node, parent, propertyName, point, lybReader);
    }
}

// Repeats the test of LayerColorLoader because unmatched names go from here to LayerLoader and
// would not pass through that class.
void LayerGradientLoader::onHandlePropTypeBlendFunc(Node* node, Node* parent, const char* propertyName,
                                                    const BlendFunc& blendFunc, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::BLEND_FUNC)) {
        static_cast<LayerGradient*>(node)->setBlendFunc(blendFunc);
    } else {
        LayerLoader::onHandlePropTypeBlendFunc(node, parent, propertyName, blendFunc, lybReader);
    }
}

// MenuLoader

Node* MenuLoader::createNode(Node*, LYBReader*)
{
    // The size is reset at creation, before a property can be applied, so a content size given by
    // the file still replaces it.
    Menu* menu = Menu::create();
    // Children placed in percent of their container get 0 unless the file sizes the menu.
    menu->setContentSize(Size::ZERO);
    return menu;
}

// SpriteLoader

Node* SpriteLoader::createNode(Node*, LYBReader*)
{
    // The sprite is made without a frame and gets one only when the handler below receives one
    // that is not null.
    return Sprite::create();
}

// A null frame under the matching name ends here: the sprite keeps what it shows and the base
// handler is not called. Joining the two tests with && would send that case to NodeLoader as if
// the name were unknown.
void SpriteLoader::onHandlePropTypeSpriteFrame(Node* node, Node* parent, const char* propertyName,
                                               SpriteFrame* spriteFrame, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::DISPLAY_FRAME)) {
        if (spriteFrame != nullptr) {
            static_cast<Sprite*>(node)->setSpriteFrame(spriteFrame);
        }
    } else {
        NodeLoader::onHandlePropTypeSpriteFrame(node, parent, propertyName, spriteFrame, lybReader);
    }
}

// flip must point to two values, horizontal first and vertical second: {true, false} mirrors the
// sprite left to right only. Both are set on each call, so a false also undoes an earlier flip.
void SpriteLoader::onHandlePropTypeFlip(Node* node, Node* parent, const char* propertyName, const bool* flip,
                                        LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::FLIP)) {
        static_cast<Sprite*>(node)->setFlippedX(flip[0]);
        static_cast<Sprite*>(node)->setFlippedY(flip[1]);
    } else {
        NodeLoader::onHandlePropTypeFlip(node, parent, propertyName, flip, lybReader);
    }
}

// The base is NodeLoader itself, so an unmatched name goes there directly, with no loader in
// between as there is for the coloured layers.
void SpriteLoader::onHandlePropTypeColor3(Node* node, Node* parent, const char* propertyName, const Color3B& color,
                                          LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::COLOR)) {
        node->setColor(color);
    } else {
        NodeLoader::onHandlePropTypeColor3(node, parent, propertyName, color, lybReader);
    }
}

void SpriteLoader::onHandlePropTypeByte(Node* node, Node* parent, const char* propertyName, unsigned char byte,
                                        LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::OPACITY)) {
        node->setOpacity(byte);
    } else {
        NodeLoader::onHandlePropTypeByte(node, parent, propertyName, byte, lybReader);
    }
}

// Node is not asked to blend: the setter is called on Sprite, so a loader deriving from this one
// has to create a Sprite or a subclass of it.
void SpriteLoader::onHandlePropTypeBlendFunc(Node* node, Node* parent, const char* propertyName,
                                             const BlendFunc& blendFunc, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::BLEND_FUNC)) {
        static_cast<Sprite*>(node)->setBlendFunc(blendFunc);
    } else {
        NodeLoader::onHandlePropTypeBlendFunc(node, parent, propertyName, blendFunc, lybReader);
    }
}

// LabelBMFontLoader

Node* LabelBMFontLoader::createNode(Node*, LYBReader*)
{
    // A plain Label. The font file and the text come as separate properties, so for a while the
    // label may have one without the other.
    return Label::create();
}

void LabelBMFontLoader::onHandlePropTypeColor3(Node* node, Node* parent, const char* propertyName,
                                               const Color3B& color, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::COLOR)) {
        node->setColor(color);
    } else {
        NodeLoader::onHandlePropTypeColor3(node, parent, propertyName, color, lybReader);
    }
}

void LabelBMFontLoader::onHandlePropTypeByte(Node* node, Node* parent, const char* propertyName,
                                             unsigned char byte, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::OPACITY)) {
        node->setOpacity(byte);
    } else {
        NodeLoader::onHandlePropTypeByte(node, parent, propertyName, byte, lybReader);
    }
}

// The cast goes to Label, the type made by createNode; bitmap-font labels have no node class of
// their own here.
void LabelBMFontLoader::onHandlePropTypeBlendFunc(Node* node, Node* parent, const char* propertyName,
                                                  const BlendFunc& blendFunc, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::BLEND_FUNC)) {
        static_cast<Label*>(node)->setBlendFunc(blendFunc);
    } else {
        NodeLoader::onHandlePropTypeBlendFunc(node, parent, propertyName, blendFunc, lybReader);
    }
}

// This call is what makes the general label a bitmap-font one; LabelTTFLoader sets a system font
// on the same class instead. The second argument is fixed at zero because the property carries
// nothing but a path.
void LabelBMFontLoader::onHandlePropTypeFntFile(Node* node, Node* parent, const char* propertyName,
                                                const char* fntFile, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::FNT_FILE)) {
        static_cast<Label*>(node)->setBMFontFilePath(fntFile, Vec2::ZERO);
    } else {
        NodeLoader::onHandlePropTypeFntFile(node, parent, propertyName, fntFile, lybReader);
    }
}

// The text reaches the label as it stands in the property; nothing is translated or formatted on
// the way.
void LabelBMFontLoader::onHandlePropTypeText(Node* node, Node* parent, const char* propertyName, const char* text,
                                             LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::STRING)) {
        static_cast<Label*>(node)->setString(text);
    } else {
        NodeLoader::onHandlePropTypeText(node, parent, propertyName, text, lybReader);
    }
}

// This loader has no labeled integer of its own, so each one goes up as a float scale under its
// unchanged name. The value is converted first: 18 arrives in NodeLoader as 18.0f. A float holds
// integers exactly up to 16777216 in magnitude.
void LabelBMFontLoader::onHandlePropTypeIntegerLabeled(Node* node, Node* parent, const char* propertyName,
                                                       int integerLabeled, LYBReader* lybReader)
{
    NodeLoader::onHandlePropTypeFloatScale(node, parent, propertyName, static_cast<float>(integerLabeled), lybReader);
}

// LabelTTFLoader

Node* LabelTTFLoader::createNode(Node*, LYBReader*)
{
    // The same class as in LabelBMFontLoader; the handlers for font name and font size below turn
    // it into a system-font label.
    return Label::create();
}

void LabelTTFLoader::onHandlePropTypeColor3(Node* node, Node* parent, const char* propertyName,
                                            const Color3B& color, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::COLOR)) {
        node->setColor(color);
    } else {
        NodeLoader::onHandlePropTypeColor3(node, parent, propertyName, color, lybReader);
    }
}

void LabelTTFLoader::onHandlePropTypeByte(Node* node, Node* parent, const char* propertyName, unsigned char byte,
                                          LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::OPACITY)) {
        node->setOpacity(byte);
    } else {
        NodeLoader::onHandlePropTypeByte(node, parent, propertyName, byte, lybReader);
    }
}

// Handled separately from LabelBMFontLoader, although both cast to Label: the two loaders do not
// call each other, so a change to one has to be repeated in the other if both kinds of label
// should follow it.
void LabelTTFLoader::onHandlePropTypeBlendFunc(Node* node, Node* parent, const char* propertyName,
                                               const BlendFunc& blendFunc, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::BLEND_FUNC)) {
        static_cast<Label*>(node)->setBlendFunc(blendFunc);
    } else {
        NodeLoader::onHandlePropTypeBlendFunc(node, parent, propertyName, blendFunc, lybReader);
    }
}

// Sets the name of the font only. The size is a property of another type, handled in
// onHandlePropTypeFloatScale, so the two can arrive in either order.
void LabelTTFLoader::onHandlePropTypeFontTTF(Node* node, Node* parent, const char* propertyName,
                                             const char* fontTTF, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::FONT_NAME)) {
        static_cast<Label*>(node)->setSystemFontName(fontTTF);
    } else {
        NodeLoader::onHandlePropTypeFontTTF(node, parent, propertyName, fontTTF, lybReader);
    }
}

void LabelTTFLoader::onHandlePropTypeText(Node* node, Node* parent, const char* propertyName, const char* text,
                                          LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::STRING)) {
        static_cast<Label*>(node)->setString(text);
    } else {
        NodeLoader::onHandlePropTypeText(node, parent, propertyName, text, lybReader);
    }
}

// The value becomes the font size as given. Despite the name of the property type, this handler
// multiplies nothing.
void LabelTTFLoader::onHandlePropTypeFloatScale(Node* node, Node* parent, const char* propertyName,
                                                float floatScale, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::FONT_SIZE)) {
        static_cast<Label*>(node)->setSystemFontSize(floatScale);
    } else {
        NodeLoader::onHandlePropTypeFloatScale(node, parent, propertyName, floatScale, lybReader);
    }
}

// Each alignment arrives alone, but setAlignment takes both, so the other half is read back from
// the label. With horizontal 1 and then vertical 2 the calls are (1, current vertical) and (1, 2);
// in the reverse order the label ends with the same pair. Passing a constant for the other half
// would undo the property that came first.
void LabelTTFLoader::onHandlePropTypeIntegerLabeled(Node* node, Node* parent, const char* propertyName,
                                                    int integerLabeled, LYBReader* lybReader)
{
    auto* label = static_cast<Label*>(node);
    if (isProperty(propertyName, PropertyName::HORIZONTAL_ALIGNMENT)) {
        label->setAlignment(static_cast<TextHAlignment>(integerLabeled), label->getVerticalAlignment());
    } else if (isProperty(propertyName, PropertyName::VERTICAL_ALIGNMENT)) {
        label->setAlignment(label->getHorizontalAlignment(), static_cast<TextVAlignment>(integerLabeled));
    } else {
        // The qualified call goes past this class's own float-scale handler, so a labeled integer
        // under the FONT_SIZE name does not set the font size here.
        NodeLoader::onHandlePropTypeFloatScale(node, parent, propertyName, static_cast<float>(integerLabeled),
                                               lybReader);
    }
}

// Both sides go through dimensionOf, since a file may hold sizes that an unsigned integer cannot:
// 200.5 by -1 becomes 200 by 0.
void LabelTTFLoader::onHandlePropTypeSize(Node* node, Node* parent, const char* propertyName, const Size& size,
                                          LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::DIMENSIONS)) {
        static_cast<Label*>(node)->setDimensions(dimensionOf(size.width), dimensionOf(size.height));
    } else {
        NodeLoader::onHandlePropTypeSize(node, parent, propertyName, size, lybReader);
    }
}

// Scale9SpriteLoader

Node* Scale9SpriteLoader::createNode(Node*, LYBReader*)
{
    // The anchor is moved to the origin before properties are applied, so an anchor point from the
    // file can still replace it.
    extension::Scale9Sprite* sprite = extension::Scale9Sprite::create();
    sprite->setAnchorPoint(Vec2::ZERO);
    return sprite;
}

void Scale9SpriteLoader::onHandlePropTypeSpriteFrame(Node* node, Node* parent, const char* propertyName,
                                                     SpriteFrame* spriteFrame, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::SPRITE_FRAME)) {
        static_cast<extension::Scale9Sprite*>(node)->setSpriteFrame(spriteFrame);
    } else {
        NodeLoader::onHandlePropTypeSpriteFrame(node, parent, propertyName, spriteFrame, lybReader);
    }
}

// Colour and opacity use Node's setters and need no cast, while the size and inset handlers below
// call setters of Scale9Sprite.
void Scale9SpriteLoader::onHandlePropTypeColor3(Node* node, Node* parent, const char* propertyName,
                                                const Color3B& color, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::COLOR)) {
        node->setColor(color);
    } else {
        NodeLoader::onHandlePropTypeColor3(node, parent, propertyName, color, lybReader);
    }
}

void Scale9SpriteLoader::onHandlePropTypeByte(Node* node, Node* parent, const char* propertyName,
                                              unsigned char byte, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::OPACITY)) {
        node->setOpacity(byte);
    } else {
        NodeLoader::onHandlePropTypeByte(node, parent, propertyName, byte, lybReader);
    }
}

// A blend function under the matching name is dropped: neither the sprite nor the base loader
// hears of it. Only other names go up, which is why the test is negated and has no else branch.
void Scale9SpriteLoader::onHandlePropTypeBlendFunc(Node* node, Node* parent, const char* propertyName,
                                                   const BlendFunc& blendFunc, LYBReader* lybReader)
{
    if (!isProperty(propertyName, PropertyName::BLEND_FUNC)) {
        NodeLoader::onHandlePropTypeBlendFunc(node, parent, propertyName, blendFunc, lybReader);
    }
}

// Two size names are told apart. With a content size of 100 by 40 and a preferred size of 200 by
// 60, only 200 by 60 reaches the sprite, whichever of the two comes first. Without the empty
// branch the content size would go on to NodeLoader.
void Scale9SpriteLoader::onHandlePropTypeSize(Node* node, Node* parent, const char* propertyName, const Size& size,
                                              LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::CONTENT_SIZE)) {
        // Accepted: the preferred size sizes a nine-slice sprite.
    } else if (isProperty(propertyName, PropertyName::PREFERED_SIZE)) {
        static_cast<extension::Scale9Sprite*>(node)->setPreferredSize(size);
    } else {
        NodeLoader::onHandlePropTypeSize(node, parent, propertyName, size, lybReader);
    }
}

// Each edge is a property of its own, so a file may give some insets and not others, in any order.
// The values are passed on without scaling or clamping.
void Scale9SpriteLoader::onHandlePropTypeFloat(Node* node, Node* parent, const char* propertyName, float value,
                                               LYBReader* lybReader)
{
    auto* sprite = static_cast<extension::Scale9Sprite*>(node);
    if (isProperty(propertyName, PropertyName::INSET_LEFT)) {
        sprite->setInsetLeft(value);
    } else if (isProperty(propertyName, PropertyName::INSET_TOP)) {
        sprite->setInsetTop(value);
    } else if (isProperty(propertyName, PropertyName::INSET_RIGHT)) {
        sprite->setInsetRight(value);
    } else if (isProperty(propertyName, PropertyName::INSET_BOTTOM)) {
        sprite->setInsetBottom(value);
    } else {
        NodeLoader::onHandlePropTypeFloat(node, parent, propertyName, value, lybReader);
    }
}

// ScrollViewLoader

Node* ScrollViewLoader::createNode(Node*, LYBReader*)
{
    // Made without a size or a container; the handlers for sizes and for file nodes supply both.
    return extension::ScrollView::create();
}

// For a scroll view the file's content size is the size of the visible window, so it goes to
// setViewSize and not to the general size handling in NodeLoader.
void ScrollViewLoader::onHandlePropTypeSize(Node* node, Node* parent, const char* propertyName, const Size& size,
                                            LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::CONTENT_SIZE)) {
        static_cast<extension::ScrollView*>(node)->setViewSize(size);
    } else {
        NodeLoader::onHandlePropTypeSize(node, parent, propertyName, size, lybReader);
    }
}

// The node handed in becomes what the view scrolls. Other names of this property type go to
// NodeLoader.
void ScrollViewLoader::onHandlePropTypeLYBFile(Node* node, Node* parent, const char* propertyName, Node* fileNode,
                                               LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::CONTAINER)) {
        auto* view = static_cast<extension::ScrollView*>(node);
        view->setContainer(fileNode);
        // Called after setContainer so that the insets are worked out for the container just
        // installed and not for the one before it.
        view->updateInset();
    } else {
        NodeLoader::onHandlePropTypeLYBFile(node, parent, propertyName, fileNode, lybReader);
    }
}

// Clipping and bouncing are independent switches; each call changes the one that the name selects
// and leaves the other alone.
void ScrollViewLoader::onHandlePropTypeCheck(Node* node, Node* parent, const char* propertyName, bool check,
                                             LYBReader* lybReader)
{
    auto* view = static_cast<extension::ScrollView*>(node);
    if (isProperty(propertyName, PropertyName::CLIPS_TO_BOUNDS)) {
        view->setClippingToBounds(check);
    } else if (isProperty(propertyName, PropertyName::BOUNCES)) {
        view->setBounceable(check);
    } else {
        NodeLoader::onHandlePropTypeCheck(node, parent, propertyName, check, lybReader);
    }
}

// A single float scales the view by the same factor on both axes, through Node's setScale.
void ScrollViewLoader::onHandlePropTypeFloat(Node* node, Node* parent, const char* propertyName, float value,
                                             LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::SCALE)) {
        node->setScale(value);
    } else {
        NodeLoader::onHandlePropTypeFloat(node, parent, propertyName, value, lybReader);
    }
}

// The integer is cast to Direction as it stands, so the numbers in the files have to agree with
// the values of the enum. Renumbering the enum would change what existing files mean.
void ScrollViewLoader::onHandlePropTypeIntegerLabeled(Node* node, Node* parent, const char* propertyName,
                                                      int integerLabeled, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::DIRECTION)) {
        static_cast<extension::ScrollView*>(node)->setDirection(
            static_cast<extension::ScrollView::Direction>(integerLabeled));
    } else {
        // An unmatched integer changes type on its way up, as in the label loaders, whereas
        // ParticleSystemQuadLoader passes it on as a labeled integer.
        NodeLoader::onHandlePropTypeFloatScale(node, parent, propertyName, static_cast<float>(integerLabeled),
                                               lybReader);
    }
}

// LYBFileLoader

Node* LYBFileLoader::createNode(Node*, LYBReader*)
{
    // Made empty; the node it stands for is attached later by onHandlePropTypeLYBFile.
    return LYBFile::create();
}

// ScrollViewLoader takes the same property type under the name CONTAINER. The names differ, so
// each loader picks up only its own use of a file node.
void LYBFileLoader::onHandlePropTypeLYBFile(Node* node, Node* parent, const char* propertyName, Node* fileNode,
                                            LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::LYB_FILE)) {
        static_cast<LYBFile*>(node)->setLYBFileNode(fileNode);
    } else {
        NodeLoader::onHandlePropTypeLYBFile(node, parent, propertyName, fileNode, lybReader);
    }
}

// MenuItemLoader

void MenuItemLoader::onHandlePropTypeBlock(Node* node, Node* parent, const char* propertyName,
                                           BlockData* blockData, LYBReader* lybReader)
{
    // Shared by loaders of concrete menu items such as MenuItemImageLoader, so the node is cast no
    // further than MenuItem.
    if (isProperty(propertyName, PropertyName::BLOCK)) {
        // A null block under the matching name leaves the callback of the item as it was and is
        // not passed to NodeLoader.
        if (blockData != nullptr) {
            // Handler and target are copied into locals so that the lambda captures these two and
            // not blockData, which the callback then no longer needs once this method has
            // returned.
            const SEL_MenuHandler handler = blockData->mSELMenuHandler;
            Ref* target = blockData->_target;
            // The lambda adapts a pointer to a member function to the callback type: it binds the
            // object to call on and passes the sender through as the only argument.
            static_cast<MenuItem*>(node)->setCallback([handler, target](Ref* sender) { (target->*handler)(sender); });
        }
    } else {
        NodeLoader::onHandlePropTypeBlock(node, parent, propertyName, blockData, lybReader);
    }
}

// Menu items use IS_ENABLED, whereas ControlLoader tests ENABLED. The two are separate property
// names and are not interchangeable.
void MenuItemLoader::onHandlePropTypeCheck(Node* node, Node* parent, const char* propertyName, bool check,
                                           LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::IS_ENABLED)) {
        static_cast<MenuItem*>(node)->setEnabled(check);
    } else {
        NodeLoader::onHandlePropTypeCheck(node, parent, propertyName, check, lybReader);
    }
}

// MenuItemImageLoader

Node* MenuItemImageLoader::createNode(Node*, LYBReader*)
{
    // Made without images; the sprite-frame handler below fills in up to three, one for each look
    // of the item.
    return MenuItemImage::create();
}

// The name chooses which look is set. In each of the three branches a null frame leaves that look
// as it was and ends the handling: if the disabled frame is null, setDisabledSpriteFrame is not
// called and the other two looks are not affected.
void MenuItemImageLoader::onHandlePropTypeSpriteFrame(Node* node, Node* parent, const char* propertyName,
                                                      SpriteFrame* spriteFrame, LYBReader* lybReader)
{
    auto* item = static_cast<MenuItemImage*>(node);
    if (isProperty(propertyName, PropertyName::NORMAL_SPRITE_FRAME)) {
        if (spriteFrame != nullptr) {
            item->setNormalSpriteFrame(spriteFrame);
        }
    } else if (isProperty(propertyName, PropertyName::SELECTED_SPRITE_FRAME)) {
        if (spriteFrame != nullptr) {
            item->setSelectedSpriteFrame(spriteFrame);
        }
    } else if (isProperty(propertyName, PropertyName::DISABLED_SPRITE_FRAME)) {
        if (spriteFrame != nullptr) {
            item->setDisabledSpriteFrame(spriteFrame);
        }
    } else {
        // Goes to MenuItemLoader, the next class up, so that a sprite-frame handler added there
        // would also serve image items.
        MenuItemLoader::onHandlePropTypeSpriteFrame(node, parent, propertyName, spriteFrame, lybReader);
    }
}

// ControlLoader

void ControlLoader::onHandlePropTypeBlockControl(Node* node, Node* parent, const char* propertyName,
                                                 BlockControlData* blockControlData, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::LY_CONTROL)) {
        // Target, action and events are passed in one call because the action is registered for
        // particular control events. A menu item, by contrast, gets a single callback with no
        // choice of event.
        static_cast<extension::Control*>(node)->addTargetWithActionForControlEvents(
            blockControlData->_target, blockControlData->mSELControlHandler, blockControlData->mControlEvents);
    } else {
        NodeLoader::onHandlePropTypeBlockControl(node, parent, propertyName, blockControlData, lybReader);
    }
}

// Holds the switches that controls have in common. A derived loader tests its own names first and
// calls this method for the rest, as ControlButtonLoader does.
void ControlLoader::onHandlePropTypeCheck(Node* node, Node* parent, const char* propertyName, bool check,
                                          LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::ENABLED)) {
        static_cast<extension::Control*>(node)->setEnabled(check);
    } else if (isProperty(propertyName, PropertyName::SELECTED)) {
        static_cast<extension::Control*>(node)->setSelected(check);
    } else {
        NodeLoader::onHandlePropTypeCheck(node, parent, propertyName, check, lybReader);
    }
}

// ControlButtonLoader

Node* ControlButtonLoader::createNode(Node*, LYBReader*)
{
    // Made without a title or a background; the handlers below set these for one control state at
    // a time.
    return extension::ControlButton::create();
}

// An ENABLED property of a button fails the test here, matches in ControlLoader and ends there; a
// name unknown to both goes on to NodeLoader.
void ControlButtonLoader::onHandlePropTypeCheck(Node* node, Node* parent, const char* propertyName, bool check,
                                                LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::ZOOM_ON_TOUCH_DOWN)) {
        static_cast<extension::ControlButton*>(node)->setZoomOnTouchDown(check);
    } else {
        ControlLoader::onHandlePropTypeCheck(node, parent, propertyName, check, lybReader);
    }
}

// stateOf answers two questions at once, whether the name matches and for which state. "title|3"
// gives DISABLED, so the string becomes the title of the disabled state. A bare "title" gives 0,
// takes the else branch and goes to ControlLoader.
void ControlButtonLoader::onHandlePropTypeString(Node* node, Node* parent, const char* propertyName,
                                                 const char* string, LYBReader* lybReader)
{
    if (const int state = stateOf(propertyName, "title")) {
        static_cast<extension::ControlButton*>(node)->setTitleForState(string,
                                                                       static_cast<extension::Control::State>(state));
    } else {
        ControlLoader::onHandlePropTypeString(node, parent, propertyName, string, lybReader);
    }
}

// The names "titleTTF" and "titleTTFSize" begin alike, but stateOf wants the '|' directly after
// the name, so "titleTTFSize|1" would not be taken for a font name.
void ControlButtonLoader::onHandlePropTypeFontTTF(Node* node, Node* parent, const char* propertyName,
                                                  const char* fontTTF, LYBReader* lybReader)
{
    if (const int state = stateOf(propertyName, "titleTTF")) {
        static_cast<extension::ControlButton*>(node)->setTitleTTFForState(
            fontTTF, static_cast<extension::Control::State>(state));
    } else {
        ControlLoader::onHandlePropTypeFontTTF(node, parent, propertyName, fontTTF, lybReader);
    }
}

// Sets the size for one state only. A button with its own size in each state needs three
// properties, "titleTTFSize|1" to "titleTTFSize|3". The value is not scaled here.
void ControlButtonLoader::onHandlePropTypeFloatScale(Node* node, Node* parent, const char* propertyName,
                                                     float floatScale, LYBReader* lybReader)
{
    if (const int state = stateOf(propertyName, "titleTTFSize")) {
        static_cast<extension::ControlButton*>(node)->setTitleTTFSizeForState(
            floatScale, static_cast<extension::Control::State>(state));
    } else {
        ControlLoader::onHandlePropTypeFloatScale(node, parent, propertyName, floatScale, lybReader);
    }
}

// The anchor of the label does not depend on the control state, so its name has no suffix and is
// compared with isProperty instead of stateOf.
void ControlButtonLoader::onHandlePropTypePoint(Node* node, Node* parent, const char* propertyName,
                                                const Vec2& point, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::LABEL_ANCHOR_POINT)) {
        static_cast<extension::ControlButton*>(node)->setLabelAnchorPoint(point);
    } else {
        ControlLoader::onHandlePropTypePoint(node, parent, propertyName, point, lybReader);
    }
}

// Only the preferred size is taken here. Scale9SpriteLoader also swallows the content size, but
// for a button that name goes on to ControlLoader.
void ControlButtonLoader::onHandlePropTypeSize(Node* node, Node* parent, const char* propertyName,
                                               const Size& size, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::PREFERED_SIZE)) {
        static_cast<extension::ControlButton*>(node)->setPreferredSize(size);
    } else {
        ControlLoader::onHandlePropTypeSize(node, parent, propertyName, size, lybReader);
    }
}

// "backgroundSpriteFrame|2" with a frame replaces the highlighted background. The same name with a
// null frame changes nothing, yet still counts as handled and does not reach ControlLoader.
void ControlButtonLoader::onHandlePropTypeSpriteFrame(Node* node, Node* parent, const char* propertyName,
                                                      SpriteFrame* spriteFrame, LYBReader* lybReader)
{
    if (const int state = stateOf(propertyName, "backgroundSpriteFrame")) {
        if (spriteFrame != nullptr) {
            static_cast<extension::ControlButton*>(node)->setBackgroundSpriteFrameForState(
                spriteFrame, static_cast<extension::Control::State>(state));
        }
    } else {
        ControlLoader::onHandlePropTypeSpriteFrame(node, parent, propertyName, spriteFrame, lybReader);
    }
}

// Colours the title in one state. The plain COLOR name has no suffix, so stateOf gives 0 for it
// and it goes to ControlLoader.
void ControlButtonLoader::onHandlePropTypeColor3(Node* node, Node* parent, const char* propertyName,
                                                 const Color3B& color, LYBReader* lybReader)
{
    if (const int state = stateOf(propertyName, "titleColor")) {
        static_cast<extension::ControlButton*>(node)->setTitleColorForState(
            color, static_cast<extension::Control::State>(state));
    } else {
        ControlLoader::onHandlePropTypeColor3(node, parent, propertyName, color, lybReader);
    }
}

// ParticleSystemQuadLoader

Node* ParticleSystemQuadLoader::createNode(Node*, LYBReader*)
{
    // Made without a texture or a particle count. The handlers below cast the node to
    // ParticleSystem, the base that declares the setters they use.
    return ParticleSystemQuad::create();
}

// The number is cast to Mode directly, so files and enum have to share one numbering. Unmatched
// names keep their type here and go to the labeled-integer handler of NodeLoader, not to the one
// for float scales.
void ParticleSystemQuadLoader::onHandlePropTypeIntegerLabeled(Node* node, Node* parent, const char* propertyName,
                                                              int integerLabeled, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::EMITTER_MODE)) {
        static_cast<ParticleSystem*>(node)->setEmitterMode(static_cast<ParticleSystem::Mode>(integerLabeled));
    } else {
        NodeLoader::onHandlePropTypeIntegerLabeled(node, parent, propertyName, integerLabeled, lybReader);
    }
}

// The spread of the start position and the gravity are both points, so only the name tells them
// apart.
void ParticleSystemQuadLoader::onHandlePropTypePoint(Node* node, Node* parent, const char* propertyName,
                                                     const Vec2& point, LYBReader* lybReader)
{
    auto* particles = static_cast<ParticleSystem*>(node);
    if (isProperty(propertyName, PropertyName::POS_VAR)) {
        particles->setPosVar(point);
    } else if (isProperty(propertyName, PropertyName::GRAVITY)) {
        particles->setGravity(point);
    } else {
        NodeLoader::onHandlePropTypePoint(node, parent, propertyName, point, lybReader);
    }
}

// Takes the emitter settings that are a single number. Those that come with a variance have a
// property type of their own, handled in onHandlePropTypeFloatVar.
void ParticleSystemQuadLoader::onHandlePropTypeFloat(Node* node, Node* parent, const char* propertyName,
                                                     float value, LYBReader* lybReader)
{
    auto* particles = static_cast<ParticleSystem*>(node);
    if (isProperty(propertyName, PropertyName::EMISSION_RATE)) {
        particles->setEmissionRate(value);
    } else if (isProperty(propertyName, PropertyName::DURATION)) {
        particles->setDuration(value);
    } else {
        NodeLoader::onHandlePropTypeFloat(node, parent, propertyName, value, lybReader);
    }
}

// The particle count is a plain integer, a different property type from the labeled integer that
// carries the emitter mode.
void ParticleSystemQuadLoader::onHandlePropTypeInteger(Node* node, Node* parent, const char* propertyName,
                                                       int integer, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::TOTAL_PARTICLES)) {
        static_cast<ParticleSystem*>(node)->setTotalParticles(integer);
    } else {
        NodeLoader::onHandlePropTypeInteger(node, parent, propertyName, integer, lybReader);
    }
}

// floatVar must point to two floats, the base value first and its variance second. Each setting
// needs two setter calls, so the names are looked up in a table instead of a chain of tests. For
// "life" with {2.0, 0.5} the matching entry calls setLife(2.0) and then setLifeVar(0.5).
void ParticleSystemQuadLoader::onHandlePropTypeFloatVar(Node* node, Node* parent, const char* propertyName,
                                                        const float* floatVar, LYBReader* lybReader)
{
    using Setter = void (*)(ParticleSystem*, float, float);
    // set is a plain function pointer. The lambdas in the table convert to it only because they
    // capture nothing, so the particle system and both numbers have to come in as arguments.
    struct Entry
    {
        const char* name;
        Setter set;
    };
    // Static, so the table is not rebuilt on each call. A new setting takes one more entry, whose
    // name must match the property name exactly, including case.
    static const Entry kEntries[] = {
        {"life", [](ParticleSystem* p, float v, float var) { p->setLife(v), p->setLifeVar(var); }},
        {"startSize", [](ParticleSystem* p, float v, float var) { p->setStartSize(v), p->setStartSizeVar(var); }},
        {"endSize", [](ParticleSystem* p, float v, float var) { p->setEndSize(v), p->setEndSizeVar(var); }},
        {"startSpin", [](ParticleSystem* p, float v, float var) { p->setStartSpin(v), p->setStartSpinVar(var); }},
        {"endSpin", [](ParticleSystem* p, float v, float var) { p->setEndSpin(v), p->setEndSpinVar(var); }},
        {"angle", [](ParticleSystem* p, float v, float var) { p->setAngle(v), p->setAngleVar(var); }},
        {"speed", [](ParticleSystem* p, float v, float var) { p->setSpeed(v), p->setSpeedVar(var); }},
        {"tangentialAccel",
         [](ParticleSystem* p, float v, float var) { p->setTangentialAccel(v), p->setTangentialAccelVar(var); }},
        {"radialAccel", [](ParticleSystem* p, float v, float var) { p->setRadialAccel(v), p->setRadialAccelVar(var); }},
        {"startRadius", [](ParticleSystem* p, float v, float var) { p->setStartRadius(v), p->setStartRadiusVar(var); }},
        {"endRadius", [](ParticleSystem* p, float v, float var) { p->setEndRadius(v), p->setEndRadiusVar(var); }},
        {"rotatePerSecond",
         [](ParticleSystem* p, float v, float var) { p->setRotatePerSecond(v), p->setRotatePerSecondVar(var); }},
    };
    for (const Entry& entry : kEntries) {
        // The whole string is compared, so the order of the entries does not matter, even for
        // names that begin alike such as "startSize" and "startSpin".
        if (std::strcmp(propertyName, entry.name) == 0) {
            entry.set(static_cast<ParticleSystem*>(node), floatVar[0], floatVar[1]);
            // Leaving at once means that the call after the loop is reached only when no entry
            // matched, so a property is not handled twice.
            return;
        }
    }
    NodeLoader::onHandlePropTypeFloatVar(node, parent, propertyName, floatVar, lybReader);
}

// colorVar must point to two colours, the base at index 0 and its variance at index 1.
// LayerGradientLoader uses the same two names, but for a Color3B in another handler, so the two
// uses do not meet.
void ParticleSystemQuadLoader::onHandlePropTypeColor4FVar(Node* node, Node* parent, const char* propertyName,
                                                          const Color4F* colorVar, LYBReader* lybReader)
{
    auto* particles = static_cast<ParticleSystem*>(node);
    if (isProperty(propertyName, PropertyName::START_COLOR)) {
        particles->setStartColor(colorVar[0]);
        particles->setStartColorVar(colorVar[1]);
    } else if (isProperty(propertyName, PropertyName::END_COLOR)) {
        particles->setEndColor(colorVar[0]);
        particles->setEndColorVar(colorVar[1]);
    } else {
        NodeLoader::onHandlePropTypeColor4FVar(node, parent, propertyName, colorVar, lybReader);
    }
}

// The texture handler below also changes blending, by calling setBlendAdditive. Keep in mind the
// order in which the two properties may arrive when changing either handler.
void ParticleSystemQuadLoader::onHandlePropTypeBlendFunc(Node* node, Node* parent, const char* propertyName,
                                                         const BlendFunc& blendFunc, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::BLEND_FUNC)) {
        static_cast<ParticleSystem*>(node)->setBlendFunc(blendFunc);
    } else {
        NodeLoader::onHandlePropTypeBlendFunc(node, parent, propertyName, blendFunc, lybReader);
    }
}

// A null texture under the matching name is still passed to setTexture; only the blending step is
// left out for it.
void ParticleSystemQuadLoader::onHandlePropTypeTexture(Node* node, Node* parent, const char* propertyName,
                                                       Texture2D* texture, LYBReader* lybReader)
{
    if (isProperty(propertyName, PropertyName::TEXTURE)) {
        auto* particles = static_cast<ParticleSystem*>(node);
        particles->setTexture(texture);
        // Additive blending is switched on after the texture is set, so that setBlendAdditive
        // works on a system that already has the new texture.
        if (texture != nullptr) {
            particles->setBlendAdditive(true);
        }
    } else {
        NodeLoader::onHandlePropTypeTexture(node, parent, propertyName, texture, lybReader);
    }
}

} // namespace lyra::lybuilder
