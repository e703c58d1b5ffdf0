// The loaders of the builder's node classes. Each creates its class's node and handles the
// property names its class understands; every other name goes to its base loader.
#pragma once

#include "editor-support/builder/NodeLoader.h"

namespace lyra::lybuilder {

// Expands to the static factory that a concrete loader offers. new T() starts with a reference
// count of one and autorelease() hands that reference to the pool, so a caller that needs the
// loader after the pool drains must retain it. T needs a default constructor. The macro sets no
// access level of its own, so it must stand under public: to be callable from outside the class.
#define LYB_LOADER_FACTORY(T)                                                                                     \
    static T* loader()                                                                                            \
    {                                                                                                             \
        auto* made = new T();                                                                                     \
        made->autorelease();                                                                                      \
        return made;                                                                                              \
    }

// Both a usable loader and the base of the colour, gradient and menu loaders. It adds only check
// properties to NodeLoader; a colour sent to a plain LayerLoader, for example, runs NodeLoader's
// colour handler directly.
class LayerLoader : public NodeLoader
{
public:
    LYB_LOADER_FACTORY(LayerLoader)

protected:
    Node* createNode(Node* parent, LYBReader* lybReader) override;
    // The derived layer loaders inherit this override unchanged, so it also runs on the nodes
    // their createNode makes. Whatever it requires of node must hold for those types too, and the
    // Node* parameter lets the compiler check none of it.
    void onHandlePropTypeCheck(Node* node, Node* parent, const char* propertyName, bool check,
                               LYBReader* lybReader) override;
};

// Extends LayerLoader with colour, byte and blend properties. A check property skips this class
// and enters at LayerLoader, while a colour name not handled here passes through LayerLoader,
// which has no colour override, to NodeLoader.
class LayerColorLoader : public LayerLoader
{
public:
    // Hides the loader() inherited from LayerLoader. Without this line LayerColorLoader::loader()
    // would still compile, but would return a plain LayerLoader that creates the wrong node and
    // lacks the handlers below.
    LYB_LOADER_FACTORY(LayerColorLoader)

protected:
    Node* createNode(Node* parent, LYBReader* lybReader) override;
    void onHandlePropTypeColor3(Node* node, Node* parent, const char* propertyName, const Color3B& color,
                                LYBReader* lybReader) override;
    void onHandlePropTypeByte(Node* node, Node* parent, const char* propertyName, unsigned char byte,
                              LYBReader* lybReader) override;
    void onHandlePropTypeBlendFunc(Node* node, Node* parent, const char* propertyName, const BlendFunc& blendFunc,
                                   LYBReader* lybReader) override;
};

// A sibling of LayerColorLoader, not a subclass, so a change to colour, byte or blend handling
// there does not reach this class and has to be repeated here if both should agree.
class LayerGradientLoader : public LayerLoader
{
public:
    LYB_LOADER_FACTORY(LayerGradientLoader)

protected:
    Node* createNode(Node* parent, LYBReader* lybReader) override;
    void onHandlePropTypeColor3(Node* node, Node* parent, const char* propertyName, const Color3B& color,
                                LYBReader* lybReader) override;
    void onHandlePropTypeByte(Node* node, Node* parent, const char* propertyName, unsigned char byte,
                              LYBReader* lybReader) override;
    // The one property type that this loader overrides and LayerColorLoader does not; in
    // LayerColorLoader a point goes straight to NodeLoader.
    void onHandlePropTypePoint(Node* node, Node* parent, const char* propertyName, const Vec2& point,
                               LYBReader* lybReader) override;
    void onHandlePropTypeBlendFunc(Node* node, Node* parent, const char* propertyName, const BlendFunc& blendFunc,
                                   LYBReader* lybReader) override;
};

// Changes only which node is created. Its property handling is entirely inherited, so the created
// node must be one that LayerLoader's check handler can work on.
class MenuLoader : public LayerLoader
{
public:
    LYB_LOADER_FACTORY(MenuLoader)

protected:
    Node* createNode(Node* parent, LYBReader* lybReader) override;
};

// Derives from NodeLoader directly, so nothing from the layer loaders applies: a check property on
// a sprite is handled by NodeLoader alone.
class SpriteLoader : public NodeLoader
{
public:
    LYB_LOADER_FACTORY(SpriteLoader)

protected:
    Node* createNode(Node* parent, LYBReader* lybReader) override;
    // The frame arrives as an object, not as a name to look up. It is a pointer, where colours and
    // blend functions come as references, so its type permits null.
    void onHandlePropTypeSpriteFrame(Node* node, Node* parent, const char* propertyName, SpriteFrame* spriteFrame,
                                     LYBReader* lybReader) override;
    // The flags come as a bare pointer with no length in the signature. This handler and the code
    // that fills the array must agree on the number and order of elements, because a mismatch
    // would compile without warning.
    void onHandlePropTypeFlip(Node* node, Node* parent, const char* propertyName, const bool* flip,
                              LYBReader* lybReader) override;
    void onHandlePropTypeColor3(Node* node, Node* parent, const char* propertyName, const Color3B& color,
                                LYBReader* lybReader) override;
    void onHandlePropTypeByte(Node* node, Node* parent, const char* propertyName, unsigned char byte,
                              LYBReader* lybReader) override;
    void onHandlePropTypeBlendFunc(Node* node, Node* parent, const char* propertyName, const BlendFunc& blendFunc,
                                   LYBReader* lybReader) override;
};

// Shares no intermediate base with LabelTTFLoader, although both override the colour, byte, blend,
// text and labelled integer handlers. A rule meant for both kinds of label must be written in
// both.
class LabelBMFontLoader : public NodeLoader
{
public:
    LYB_LOADER_FACTORY(LabelBMFontLoader)

protected:
    Node* createNode(Node* parent, LYBReader* lybReader) override;
    void onHandlePropTypeColor3(Node* node, Node* parent, const char* propertyName, const Color3B& color,
                                LYBReader* lybReader) override;
    void onHandlePropTypeByte(Node* node, Node* parent, const char* propertyName, unsigned char byte,
                              LYBReader* lybReader) override;
    void onHandlePropTypeBlendFunc(Node* node, Node* parent, const char* propertyName, const BlendFunc& blendFunc,
                                   LYBReader* lybReader) override;
    // Receives the font file as a string, whereas LabelTTFLoader takes its font through
    // onHandlePropTypeFontTTF. The two property types are not interchangeable: a TTF font property
    // sent to this loader lands in NodeLoader.
    void onHandlePropTypeFntFile(Node* node, Node* parent, const char* propertyName, const char* fntFile,
                                 LYBReader* lybReader) override;
    void onHandlePropTypeText(Node* node, Node* parent, const char* propertyName, const char* text,
                              LYBReader* lybReader) override;
    // The value is a plain int, so the signature does not limit it to the constants a setter may
    // expect; any conversion to an enum has to happen in the handler.
    void onHandlePropTypeIntegerLabeled(Node* node, Node* parent, const char* propertyName, int integerLabeled,
                                        LYBReader* lybReader) override;
};

class LabelTTFLoader : public NodeLoader
{
public:
    LYB_LOADER_FACTORY(LabelTTFLoader)

protected:
    Node* createNode(Node* parent, LYBReader* lybReader) override;
    void onHandlePropTypeColor3(Node* node, Node* parent, const char* propertyName, const Color3B& color,
                                LYBReader* lybReader) override;
    void onHandlePropTypeByte(Node* node, Node* parent, const char* propertyName, unsigned char byte,
                              LYBReader* lybReader) override;
    void onHandlePropTypeBlendFunc(Node* node, Node* parent, const char* propertyName, const BlendFunc& blendFunc,
                                   LYBReader* lybReader) override;
    void onHandlePropTypeFontTTF(Node* node, Node* parent, const char* propertyName, const char* fontTTF,
                                 LYBReader* lybReader) override;
    void onHandlePropTypeText(Node* node, Node* parent, const char* propertyName, const char* text,
                              LYBReader* lybReader) override;
    // Separate from onHandlePropTypeFloat, which this class does not override. A property stored
    // as a plain float therefore reaches NodeLoader and never this handler, even if its name
    // matches.
    void onHandlePropTypeFloatScale(Node* node, Node* parent, const char* propertyName, float floatScale,
                                    LYBReader* lybReader) override;
    void onHandlePropTypeIntegerLabeled(Node* node, Node* parent, const char* propertyName, int integerLabeled,
                                        LYBReader* lybReader) override;
    void onHandlePropTypeSize(Node* node, Node* parent, const char* propertyName, const Size& size,
                              LYBReader* lybReader) override;
};

// Takes sprite frames as SpriteLoader does but is not derived from it. It has no flip override, so
// flip properties fall to NodeLoader, and it adds size and float properties instead.
class Scale9SpriteLoader : public NodeLoader
{
public:
    LYB_LOADER_FACTORY(Scale9SpriteLoader)

protected:
    Node* createNode(Node* parent, LYBReader* lybReader) override;
    void onHandlePropTypeSpriteFrame(Node* node, Node* parent, const char* propertyName, SpriteFrame* spriteFrame,
                                     LYBReader* lybReader) override;
    void onHandlePropTypeColor3(Node* node, Node* parent, const char* propertyName, const Color3B& color,
                                LYBReader* lybReader) override;
    void onHandlePropTypeByte(Node* node, Node* parent, const char* propertyName, unsigned char byte,
                              LYBReader* lybReader) override;
    void onHandlePropTypeBlendFunc(Node* node, Node* parent, const char* propertyName, const BlendFunc& blendFunc,
                                   LYBReader* lybReader) override;
    void onHandlePropTypeSize(Node* node, Node* parent, const char* propertyName, const Size& size,
                              LYBReader* lybReader) override;
    void onHandlePropTypeFloat(Node* node, Node* parent, const char* propertyName, float value,
                               LYBReader* lybReader) override;
};

// Derives from NodeLoader rather than LayerLoader, so check names understood by LayerLoader are
// not picked up here; those a scroll view needs must be handled by its own check override.
class ScrollViewLoader : public NodeLoader
{
public:
    LYB_LOADER_FACTORY(ScrollViewLoader)

protected:
    Node* createNode(Node* parent, LYBReader* lybReader) override;
    void onHandlePropTypeSize(Node* node, Node* parent, const char* propertyName, const Size& size,
                              LYBReader* lybReader) override;
    // The argument is a Node, not a file name, so the handler has an object to work with rather
    // than a path to open.
    void onHandlePropTypeLYBFile(Node* node, Node* parent, const char* propertyName, Node* fileNode,
                                 LYBReader* lybReader) override;
    void onHandlePropTypeCheck(Node* node, Node* parent, const char* propertyName, bool check,
                               LYBReader* lybReader) override;
    void onHandlePropTypeFloat(Node* node, Node* parent, const char* propertyName, float value,
                               LYBReader* lybReader) override;
    void onHandlePropTypeIntegerLabeled(Node* node, Node* parent, const char* propertyName, int integerLabeled,
                                        LYBReader* lybReader) override;
};

// Overrides a single property handler, the same one ScrollViewLoader overrides, but the two are
// independent and may treat fileNode differently.
class LYBFileLoader : public NodeLoader
{
public:
    LYB_LOADER_FACTORY(LYBFileLoader)

protected:
    Node* createNode(Node* parent, LYBReader* lybReader) override;
    void onHandlePropTypeLYBFile(Node* node, Node* parent, const char* propertyName, Node* fileNode,
                                 LYBReader* lybReader) override;
};

// Serves only as a base.
class MenuItemLoader : public NodeLoader
{
protected:
    // Written once here for every menu item loader that derives from this class. Without a factory
    // or a createNode override of its own, the class leaves both to the subclass.
    void onHandlePropTypeBlock(Node* node, Node* parent, const char* propertyName, BlockData* blockData,
                               LYBReader* lybReader) override;
    void onHandlePropTypeCheck(Node* node, Node* parent, const char* propertyName, bool check,
                               LYBReader* lybReader) override;
};

// Adds sprite frames to the block and check handling of MenuItemLoader. A block property enters
// directly at the base, while an unhandled sprite frame name ends in NodeLoader because
// MenuItemLoader has no override for it.
class MenuItemImageLoader : public MenuItemLoader
{
public:
    LYB_LOADER_FACTORY(MenuItemImageLoader)

protected:
    Node* createNode(Node* parent, LYBReader* lybReader) override;
    void onHandlePropTypeSpriteFrame(Node* node, Node* parent, const char* propertyName, SpriteFrame* spriteFrame,
                                     LYBReader* lybReader) override;
};

// Serves only as a base.
class ControlLoader : public NodeLoader
{
protected:
    // Takes BlockControlData through its own property type, distinct from the BlockData that
    // MenuItemLoader receives. A plain block property on a control therefore bypasses this handler
    // and goes to NodeLoader.
    void onHandlePropTypeBlockControl(Node* node, Node* parent, const char* propertyName,
                                      BlockControlData* blockControlData, LYBReader* lybReader) override;
    void onHandlePropTypeCheck(Node* node, Node* parent, const char* propertyName, bool check,
                               LYBReader* lybReader) override;
};

// The node made here must suit ControlLoader's handlers as well as its own, since block control
// properties are left wholly to that base.
class ControlButtonLoader : public ControlLoader
{
public:
    LYB_LOADER_FACTORY(ControlButtonLoader)

protected:
    Node* createNode(Node* parent, LYBReader* lybReader) override;
    // Overrides a handler that ControlLoader also overrides, so an unknown check name travels from
    // here to ControlLoader and then to NodeLoader. Calling NodeLoader directly from here would
    // silently drop the names ControlLoader understands.
    void onHandlePropTypeCheck(Node* node, Node* parent, const char* propertyName, bool check,
                               LYBReader* lybReader) override;
    void onHandlePropTypeString(Node* node, Node* parent, const char* propertyName, const char* string,
                                LYBReader* lybReader) override;
    void onHandlePropTypeFontTTF(Node* node, Node* parent, const char* propertyName, const char* fontTTF,
                                 LYBReader* lybReader) override;
    void onHandlePropTypeFloatScale(Node* node, Node* parent, const char* propertyName, float floatScale,
                                    LYBReader* lybReader) override;
    void onHandlePropTypePoint(Node* node, Node* parent, const char* propertyName, const Vec2& point,
                               LYBReader* lybReader) override;
    void onHandlePropTypeSize(Node* node, Node* parent, const char* propertyName, const Size& size,
                              LYBReader* lybReader) override;
    void onHandlePropTypeSpriteFrame(Node* node, Node* parent, const char* propertyName, SpriteFrame* spriteFrame,
                                     LYBReader* lybReader) override;
    void onHandlePropTypeColor3(Node* node, Node* parent, const char* propertyName, const Color3B& color,
                                LYBReader* lybReader) override;
};

// Splits its settings by value type, so the type under which a property is stored, not its name
// alone, decides which override sees it. An integer and a labelled integer both carry an int yet
// arrive at different handlers.
class ParticleSystemQuadLoader : public NodeLoader
{
public:
    LYB_LOADER_FACTORY(ParticleSystemQuadLoader)

protected:
    Node* createNode(Node* parent, LYBReader* lybReader) override;
    void onHandlePropTypeIntegerLabeled(Node* node, Node* parent, const char* propertyName, int integerLabeled,
                                        LYBReader* lybReader) override;
    void onHandlePropTypePoint(Node* node, Node* parent, const char* propertyName, const Vec2& point,
                               LYBReader* lybReader) override;
    void onHandlePropTypeFloat(Node* node, Node* parent, const char* propertyName, float value,
                               LYBReader* lybReader) override;
    void onHandlePropTypeInteger(Node* node, Node* parent, const char* propertyName, int integer,
                                 LYBReader* lybReader) override;
    // As with the flip flags of SpriteLoader, the array length is not passed; reading past what
    // the caller supplied would be undefined behaviour.
    void onHandlePropTypeFloatVar(Node* node, Node* parent, const char* propertyName, const float* floatVar,
                                  LYBReader* lybReader) override;
    // Points to Color4F values with float channels, unlike the byte channels of the Color3B that
    // the other loaders take, so values must not be copied between the two without scaling: 255 in
    // a byte channel corresponds to 1.0 here.
    void onHandlePropTypeColor4FVar(Node* node, Node* parent, const char* propertyName, const Color4F* colorVar,
                                    LYBReader* lybReader) override;
    void onHandlePropTypeBlendFunc(Node* node, Node* parent, const char* propertyName, const BlendFunc& blendFunc,
                                   LYBReader* lybReader) override;
    // Takes a Texture2D, not the SpriteFrame used by the sprite loaders, so a sprite frame
    // property on a particle system is not seen here and goes to NodeLoader.
    void onHandlePropTypeTexture(Node* node, Node* parent, const char* propertyName, Texture2D* texture,
                                 LYBReader* lybReader) override;
};

#undef LYB_LOADER_FACTORY

} // namespace lyra::lybuilder
