// The node loaders: a document using all fourteen loader classes draws like the same tree
// built by direct calls, and the loaders' own rules (anchors, sizes, blending, button
// states, callbacks to the owner, the library's registrations).
#include "builder/BuilderTestSupport.h"

#include "base/RefGuard.h"
#include "2d/text/Label.h"
#include "2d/Layer.h"
#include "2d/LayerColor.h"
#include "2d/LayerGradient.h"
#include "2d/menus/Menu.h"
#include "2d/menus/MenuItemImage.h"
#include "2d/particles/ParticleSystemQuad.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "editor-support/builder/NodeLoaders.h"
#include "extensions/ControlButton.h"
#include "extensions/Scale9Sprite.h"
#include "extensions/ScrollView.h"

using namespace lyra;
using namespace lyra::lybuilder;
using lyra::test::BuilderTest;
using lyra::test::makeDocument;

namespace {

class NodeLoadersTest : public BuilderTest
{
};

// Loads the sheet into the shared cache at each call before looking up the name, so a caller does
// not depend on a document or an earlier test having loaded it.
SpriteFrame* frame(const char* name)
{
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile("lyb_sheet.plist");
    return SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
}

// An owner that answers the menu and control callbacks the documents name.
class Owner : public Node, public LYBSelectorResolver
{
public:
    static Owner* create()
    {
        auto* owner = new Owner();
        owner->init();
        owner->autorelease();
        return owner;
    }
    // Gives null for any other name, which leaves a callback unbound. The cast turns a member of
    // Owner into a handler of the base class type, so it may only be called on an object that
    // really is an Owner.
    SEL_MenuHandler resolveMenuItemSelector(Ref*, const char* name) override
    {
        return std::string(name) == "onTap" ? static_cast<SEL_MenuHandler>(&Owner::onTap) : nullptr;
    }
    // Menu and control names are resolved apart: "onTap" asked for here gives null, as "onPress"
    // does above.
    extension::ControlHandler resolveControlSelector(Ref*, const char* name) override
    {
        return std::string(name) == "onPress" ? static_cast<extension::ControlHandler>(&Owner::onPress) : nullptr;
    }
    void onTap(Ref* sender) { taps.push_back(sender); }
    void onPress(Ref* sender, extension::Control::EventType events)
    {
        presses.push_back(sender);
        // Kept as a number so that it can be compared with the event mask written in the document.
        pressEvents.push_back(static_cast<int>(events));
    }
    // The sizes of these vectors count the calls. The senders are borrowed pointers, to be
    // compared only while their tree is alive.
    std::vector<Ref*> taps;
    std::vector<Ref*> presses;
    std::vector<int> pressEvents;
};

// The test finds three children by index, counted from 0: the scroll view at 7, the menu at 9 and
// the button at 10. A new entry therefore belongs at the end. The number after | in a property
// name is a control state, 1 being the normal one. An emission rate of 0 keeps randomly placed
// particles out of the picture.
const char* kAllLoaders = R"({"root": {"class": "LYLayer", "props": [[1, "contentSize", [160, 120, 0]],
  [9, "isTouchEnabled", false], [9, "isKeyboardEnabled", true]],
  "children": [
    {"class": "LYNode", "props": [[0, "position", [5, 5, 0]], [6, "tag", 100]]},
    {"class": "LYLayerColor", "props": [[1, "contentSize", [40, 30, 0]], [13, "color", [200, 0, 0]],
      [12, "opacity", 255]]},
    {"class": "LYLayerGradient", "props": [[0, "position", [40, 0, 0]], [1, "contentSize", [40, 30, 0]],
      [13, "startColor", [0, 0, 255]], [13, "endColor", [0, 255, 0]], [12, "startOpacity", 255],
      [12, "endOpacity", 255], [2, "vector", [0, -1]]]},
    {"class": "LYSprite", "props": [[0, "position", [100, 15, 0]],
      [10, "displayFrame", ["lyb_sheet.plist", "green.png"]], [15, "flip", [true, false]],
      [13, "color", [255, 255, 0]], [12, "opacity", 255]]},
    {"class": "LYLabelBMFont", "props": [[0, "position", [20, 50, 0]], [17, "fntFile", "lyb_font.fnt"],
      [18, "string", "AB1"], [13, "color", [255, 128, 0]]]},
    {"class": "LYLabelTTF", "props": [[0, "position", [100, 50, 0]], [19, "fontName", "DejaVu Sans"],
      [26, "fontSize", [14, 0]], [18, "string", "Hi"], [20, "horizontalAlignment", 1],
      [1, "dimensions", [40, 20, 0]]]},
    {"class": "LYScale9Sprite", "props": [[0, "position", [125, 0, 0]],
      [10, "spriteFrame", ["lyb_sheet.plist", "button.png"]], [1, "preferedSize", [30, 20, 0]],
      [7, "insetLeft", 4], [7, "insetRight", 4], [7, "insetTop", 4], [7, "insetBottom", 4]]},
    {"class": "LYScrollView", "props": [[0, "position", [0, 70, 0]], [1, "contentSize", [40, 30, 0]],
      [23, "container", "lyb_box"], [9, "clipsToBounds", true], [9, "bounces", false], [20, "direction", 1]]},
    {"class": "LYBFile", "props": [[23, "lybFile", "lyb_box"], [0, "position", [60, 80, 0]], [6, "tag", 7]]},
    {"class": "LYMenu", "props": [[0, "position", [0, 0, 0]], [1, "contentSize", [160, 120, 0]]], "children": [
      {"class": "LYMenuItemImage", "props": [[0, "position", [100, 95, 0]],
        [10, "normalSpriteFrame", ["lyb_sheet.plist", "yellow.png"]],
        [10, "selectedSpriteFrame", ["lyb_sheet.plist", "red.png"]], [21, "block", ["onTap", 2]],
        [9, "isEnabled", true]]}]},
    {"class": "LYControlButton", "props": [[0, "position", [140, 100, 0]],
      [10, "backgroundSpriteFrame|1", ["lyb_sheet.plist", "white.png"]], [1, "preferedSize", [12, 12, 0]],
      [24, "title|1", ""], [25, "lyControl", ["onPress", 2, 32]], [9, "zoomOnTouchDown", false]]},
    {"class": "LYParticleSystemQuad", "props": [[0, "position", [80, 60, 0]], [20, "emitterMode", 0],
      [6, "totalParticles", 4], [7, "emissionRate", 0], [7, "duration", -1], [8, "life", [1, 0]],
      [14, "startColor", [1, 1, 1, 1, 0, 0, 0, 0]], [2, "gravity", [0, -10]]]}
  ]}})";

// The same tree by direct calls.
Node* directTree()
{
    // Follows the children and properties of kAllLoaders in the same order, so a change to what
    // one of them draws has to be made in both. The callbacks and the keyboard setting have no
    // counterpart here, as they do not alter the picture.
    Layer* root = Layer::create();
    root->setContentSize(Size(160, 120));
    root->setTouchEnabled(false);

    Node* plain = Node::create();
    plain->setPosition(Vec2(5, 5));
    plain->setTag(100);
    root->addChild(plain);

    LayerColor* colour = LayerColor::create();
    colour->setContentSize(Size(40, 30));
    colour->setColor(Color3B(200, 0, 0));
    colour->setOpacity(255);
    root->addChild(colour);

    LayerGradient* gradient = LayerGradient::create();
    gradient->setPosition(Vec2(40, 0));
    gradient->setContentSize(Size(40, 30));
    gradient->setStartColor(Color3B(0, 0, 255));
    gradient->setEndColor(Color3B(0, 255, 0));
    gradient->setStartOpacity(255);
    gradient->setEndOpacity(255);
    gradient->setVector(Vec2(0, -1));
    root->addChild(gradient);

    Sprite* sprite = Sprite::create();
    sprite->setPosition(Vec2(100, 15));
    sprite->setSpriteFrame(frame("green.png"));
    sprite->setFlippedX(true);
    sprite->setFlippedY(false);
    sprite->setColor(Color3B(255, 255, 0));
    sprite->setOpacity(255);
    root->addChild(sprite);

    Label* bitmap = Label::create();
    bitmap->setPosition(Vec2(20, 50));
    bitmap->setBMFontFilePath("lyb_font.fnt", Vec2::ZERO);
    bitmap->setString("AB1");
    bitmap->setColor(Color3B(255, 128, 0));
    root->addChild(bitmap);

    Label* text = Label::create();
    text->setPosition(Vec2(100, 50));
    text->setSystemFontName("DejaVu Sans");
    text->setSystemFontSize(14);
    text->setString("Hi");
    // Alignment 1 in the document is the horizontal centre. The setter takes both directions, so
    // the label's own vertical alignment is passed back unchanged.
    text->setAlignment(TextHAlignment::CENTER, text->getVerticalAlignment());
    text->setDimensions(40, 20);
    root->addChild(text);

    auto* nine = extension::Scale9Sprite::create();
    // The loader sets a zero anchor when the document names none, so the direct tree has to set it
    // by hand; with another anchor the same position would put the image elsewhere.
    nine->setAnchorPoint(Vec2::ZERO);
    nine->setPosition(Vec2(125, 0));
    nine->setSpriteFrame(frame("button.png"));
    nine->setPreferredSize(Size(30, 20));
    nine->setInsetLeft(4);
    nine->setInsetRight(4);
    nine->setInsetTop(4);
    nine->setInsetBottom(4);
    root->addChild(nine);

    // Builds the content of lyb_box anew at each call. It is needed twice, as the scroll view's
    // container and as the embedded document, and a node can have only one parent.
    auto box = []() {
        Node* boxRoot = Node::create();
        boxRoot->setContentSize(Size(20, 20));
        Sprite* inner = Sprite::create();
        inner->setSpriteFrame(frame("blue.png"));
        inner->setPosition(Vec2(10, 10));
        boxRoot->addChild(inner);
        return boxRoot;
    };
    auto* scroll = extension::ScrollView::create();
    scroll->setPosition(Vec2(0, 70));
    // For a scroll view the document's contentSize is the size of the visible window, 40 by 30
    // here. The scrolled content is the container, which is 20 by 20.
    scroll->setViewSize(Size(40, 30));
    scroll->setContainer(box());
    scroll->updateInset();
    scroll->setClippingToBounds(true);
    scroll->setBounceable(false);
    scroll->setDirection(extension::ScrollView::Direction::VERTICAL);
    root->addChild(scroll);

    Node* embedded = box();
    embedded->setPosition(Vec2(60, 80));
    embedded->setTag(7);
    root->addChild(embedded);

    Menu* menu = Menu::create();
    // Repeats the loader's starting point, a menu of no size, before the document's own 160 by 120
    // is applied in its turn.
    menu->setContentSize(Size(0, 0));
    menu->setPosition(Vec2(0, 0));
    menu->setContentSize(Size(160, 120));
    MenuItemImage* item = MenuItemImage::create();
    item->setPosition(Vec2(100, 95));
    item->setNormalSpriteFrame(frame("yellow.png"));
    item->setSelectedSpriteFrame(frame("red.png"));
    item->setEnabled(true);
    menu->addChild(item);
    root->addChild(menu);

    auto* button = extension::ControlButton::create();
    button->setPosition(Vec2(140, 100));
    // The document writes this state as the suffix |1, and its title further down uses the same
    // one.
    button->setBackgroundSpriteFrameForState(frame("white.png"), extension::Control::State::NORMAL);
    button->setPreferredSize(Size(12, 12));
    button->setTitleForState("", extension::Control::State::NORMAL);
    button->setZoomOnTouchDown(false);
    root->addChild(button);

    ParticleSystemQuad* particles = ParticleSystemQuad::create();
    particles->setPosition(Vec2(80, 60));
    particles->setEmitterMode(ParticleSystem::Mode::GRAVITY);
    particles->setTotalParticles(4);
    particles->setEmissionRate(0);
    particles->setDuration(-1);
    // The document's pair [1, 0] is a life and its variance, which are two calls here. The eight
    // numbers of startColor split in the same way, four for the colour and four for its variance.
    particles->setLife(1);
    particles->setLifeVar(0);
    particles->setStartColor(Color4F(1, 1, 1, 1));
    particles->setStartColorVar(Color4F(0, 0, 0, 0));
    particles->setGravity(Vec2(0, -10));
    root->addChild(particles);
    return root;
}

} // namespace

TEST_F(NodeLoadersTest, AFileOfAllFourteenLoadersDrawsLikeDirectCalls)
{
    // Written before the main document is read, because two of its entries load this file by name:
    // the scroll view's container and the sub-file.
    makeDocument("lyb_box", R"({"root": {"class": "LYNode", "props": [[1, "contentSize", [20, 20, 0]]],
        "children": [{"class": "LYSprite", "props": [[0, "position", [10, 10, 0]],
          [10, "displayFrame", ["lyb_sheet.plist", "blue.png"]]]}]}})");
    const std::string path = makeDocument("all_loaders", kAllLoaders);
    auto* owner = Owner::create();
    // Controls and items keep their targets unretained, as the owner of a scene would be.
    RefGuard keepOwner(owner);
    // The owner has to be given to the read itself, since callbacks with target 2 are resolved
    // through it; the direct tree needs none because only its picture is used.
    Node* root = read(path, owner);
    ASSERT_NE(root, nullptr);
    scene->addChild(root);
    const auto fromFile = drawFrame();
    // Out of the scene, the root would go with the next frame's pool.
    RefGuard keep(root);
    // Each tree has to be alone in the scene when it is drawn, or the second frame would show
    // both. The guard above keeps this one for the callback checks at the end.
    root->removeFromParent();
    Node* direct = directTree();
    scene->addChild(direct);
    const auto fromCalls = drawFrame();

    // Two empty frames would match each other as well, so a few fixed pixels first show that the
    // nodes were drawn. The tint (255, 255, 0) takes all blue out of the sprite, and the embedded
    // sprite is centred on (60 + 10, 80 + 10) = (70, 90).
    EXPECT_EQ(at(fromFile, 10, 10), (lyra::test::Pixel{200, 0, 0, 255})) << "the colour layer drew";
    EXPECT_EQ(at(fromFile, 100, 15), (lyra::test::Pixel{30, 200, 0, 255})) << "the tinted sprite drew";
    EXPECT_EQ(at(fromFile, 70, 90), (lyra::test::Pixel{40, 60, 230, 255})) << "the embedded document drew";
    EXPECT_EQ(at(fromFile, 100, 95), (lyra::test::Pixel{240, 220, 20, 255})) << "the menu item drew";
    size_t differing = 0;
    for (size_t i = 0; i < fromFile.size(); ++i) {
        // A comparison counts as 0 or 1, so the sum is the number of unequal elements. The range
        // comes from the first frame alone, so both frames must have the same size.
        differing += fromFile[i] != fromCalls[i];
    }
    EXPECT_EQ(differing, 0u);

    // The callbacks reached the owner.
    auto* item = dynamic_cast<MenuItem*>(root->getChildren().at(9)->getChildren().at(0));
    ASSERT_NE(item, nullptr);
    item->activate();
    ASSERT_EQ(owner->taps.size(), 1u);
    EXPECT_EQ(owner->taps[0], item);
    auto* button = dynamic_cast<extension::ControlButton*>(root->getChildren().at(10));
    ASSERT_NE(button, nullptr);
    // The document binds "onPress" to the event mask 32. The first call therefore reaches the
    // owner and the second, with 1, does not, which leaves one press that carries 32.
    button->sendActionsForControlEvents(32);
    button->sendActionsForControlEvents(1);
    ASSERT_EQ(owner->presses.size(), 1u);
    EXPECT_EQ(owner->pressEvents[0], 32);
    auto* scroll = dynamic_cast<extension::ScrollView*>(root->getChildren().at(7));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->getViewSize(), Size(40, 30));
    EXPECT_FALSE(scroll->isBounceable());
    EXPECT_EQ(scroll->getDirection(), extension::ScrollView::Direction::VERTICAL);
}

TEST_F(NodeLoadersTest, LoaderRules)
{
    // Unknown property names, such as "color" on the gradient and "mystery" on the label, are
    // logged and passed over, and the missing frame "nothing.png" does not stop the read either,
    // so a root still comes back.
    const std::string path = makeDocument("rules", R"({"root": {"class": "LYNode",
      "props": [[1, "contentSize", [100, 100, 0]]], "children": [
        {"class": "LYLayerGradient", "props": [[13, "color", [1, 2, 3]], [6, "tag", 1]]},
        {"class": "LYScale9Sprite", "props": [[6, "tag", 2]]},
        {"class": "LYScale9Sprite", "props": [[2, "anchorPoint", [0.5, 1]], [6, "tag", 3]]},
        {"class": "LYMenu", "props": [[6, "tag", 4]], "children": [
          {"class": "LYMenuItemImage", "props": [[0, "position", [50, 50, 4]], [21, "block", ["onTap", 2]],
           [10, "normalSpriteFrame", ["lyb_sheet.plist", "nothing.png"]]]}]},
        {"class": "LYParticleSystemQuad", "props": [[11, "texture", "lyb_sheet.png"], [6, "tag", 5]]},
        {"class": "LYParticleSystemQuad", "props": [[11, "texture", "lyb_sheet.png"], [16, "blendFunc", [1, 771]],
          [6, "tag", 6]]},
        {"class": "LYControlButton", "props": [[24, "title|2", "down"], [24, "title|9", "x"],
          [19, "titleTTF|3", "DejaVu Sans"], [26, "titleTTFSize|3", [20, 0]], [6, "tag", 8]]},
        {"class": "LYLabelTTF", "props": [[20, "mystery", 3], [6, "tag", 9]]}
      ]}})");
    Node* root = read(path);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(logged("Unexpected property: 'color'!")) << "the gradient has start and end colours only";
    // Zero is what the loader sets where the document has no anchor. An anchor in the document
    // wins, as the node with tag 3 shows.
    EXPECT_EQ(root->getChildByTag(2)->getAnchorPoint(), Vec2::ZERO);
    EXPECT_EQ(root->getChildByTag(3)->getAnchorPoint(), Vec2(0.5f, 1));
    Node* menu = root->getChildByTag(4);
    EXPECT_EQ(menu->getContentSize(), Size::ZERO);
    auto* item = dynamic_cast<MenuItemImage*>(menu->getChildren().at(0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getPosition(), Vec2::ZERO) << "percent of a menu of no size";
    item->activate();  // no owner was given: no callback, nothing happens
    // A texture without a blendFunc leaves the particles with additive blending. A blendFunc that
    // comes after the texture, as on tag 6, replaces it. The static_cast checks nothing, so these
    // tags have to stay on particle systems.
    EXPECT_TRUE(static_cast<ParticleSystem*>(root->getChildByTag(5))->isBlendAdditive());
    const BlendFunc replaced = static_cast<ParticleSystem*>(root->getChildByTag(6))->getBlendFunc();
    EXPECT_EQ(replaced.src, 1u);
    EXPECT_EQ(replaced.dst, 771u);
    auto* button = static_cast<extension::ControlButton*>(root->getChildByTag(8));
    // The suffix picks the state: |2 is the high-lighted one and |3 the disabled one. A title set
    // for one state must not show up in the normal one.
    EXPECT_EQ(button->getTitleForState(extension::Control::State::HIGH_LIGHTED), "down");
    EXPECT_NE(button->getTitleForState(extension::Control::State::NORMAL), "down");
    EXPECT_EQ(button->getTitleTTFSizeForState(extension::Control::State::DISABLED), 20.0f);
    EXPECT_TRUE(logged("Unexpected property: 'mystery'!"));

    // The library keeps the first loader of a name.
    NodeLoaderLibrary* library = NodeLoaderLibrary::getInstance();
    NodeLoader* sprites = library->getNodeLoader("LYSprite");
    ASSERT_NE(sprites, nullptr);
    // A second registration under a taken name changes nothing. To replace a default loader,
    // register the replacement before registerDefaultNodeLoaders() is called on that library.
    library->registerNodeLoader("LYSprite", LayerLoader::loader());
    EXPECT_EQ(library->getNodeLoader("LYSprite"), sprites);
    EXPECT_EQ(library->getNodeLoader("LYNothing"), nullptr);
    // The library emptied here is a separate one, so the shared library keeps the loaders that
    // other reads depend on.
    auto* own = NodeLoaderLibrary::library();
    own->registerDefaultNodeLoaders();
    own->purge(true);
    EXPECT_EQ(own->getNodeLoader("LYNode"), nullptr);
}
