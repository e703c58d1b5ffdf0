// The older label nodes that wrap one Label: LabelBMFont over a bitmap font made by the test,
// LabelTTF over the platform text. What reaches the inner label, when the wrapper takes its
// size, flipping, the failures, pixels read back, and destructors that re-enter while a
// wrapper and its label go.
#include <gtest/gtest.h>

#include "LabelTestSupport.h"
#include "2d/BMFontFixtures.h"

#include "2d/text/FontFNT.h"
#include "2d/text/LabelBMFont.h"
#include "2d/text/LabelTTF.h"
#include "2d/sprites/Sprite.h"

#include <unistd.h>

#include <functional>
#include <string>

namespace lyra::test {
namespace {

// Runs a function from its destructor, to re-enter the engine while dying.
class DyingNode : public Node
{
public:
    // The caller receives the node with one reference and no autorelease. The tests add it to a
    // parent and then release it, so that it dies exactly when the parent lets go. A null callback
    // is allowed and simply not run.
    static DyingNode* make(std::function<void()> onDestroy)
    {
        auto* node = new DyingNode();
        node->init();
        node->_onDestroy = std::move(onDestroy);
        return node;
    }
    // The callback runs before the base destructor, so the Node part of the object is still whole
    // while the engine is entered again.
    ~DyingNode() override
    {
        if (_onDestroy) {
            _onDestroy();
        }
    }
    // Also a child that leaves its parent when the opacity rule is passed down to it.
    std::function<void()> onOpacityModifyRGB;
    void setOpacityModifyRGB(bool value) override
    {
        // The base class is served first and the flag stored next. The callback comes last because
        // it may take the node out of its parent, and nothing of the node is touched after it.
        Node::setOpacityModifyRGB(value);
        flag = value;
        if (onOpacityModifyRGB) {
            onOpacityModifyRGB();
        }
    }
    // The last value passed down by the parent, kept so a test can see that the rule reached a
    // child that is not a label.
    bool flag = false;

private:
    std::function<void()> _onDestroy;
};

// Returns the wrapped label, which is the wrapper's first child. The result is null when there are
// no children or the first one is not a Label. Children added by a test come later in the list and
// do not disturb this.
Label* innerOf(Node* wrapper)
{
    return wrapper->getChildren().empty() ? nullptr : dynamic_cast<Label*>(wrapper->getChildren().at(0));
}

class LegacyLabelTest : public LabelTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, as it starts the view and the scene and checks the system
        // fonts. The bitmap font is then written to disk anew for each test.
        LabelTest::SetUp();
        char cwd[4096];
        const std::string work = testWorkDir();
        // Makes the directory absolute: a relative work directory gets the current directory put
        // in front. With "work" under "/build" the fonts land in "/build/work/legacy-fonts".
        fonts = (work[0] == '/' ? work : std::string(getcwd(cwd, sizeof(cwd))) + "/" + work) + "/legacy-fonts";
        // The result is not looked at, because the directory may already be there from an earlier
        // test. If it could not be made at all, the writes below fail and stop the set-up.
        mkdir(fonts.c_str(), 0755);
        font = sampleFixtureFont();
        ASSERT_TRUE(writeFileBytes(fonts + "/page.png", bmfontPagePNG(font)));
        const std::string text = bmfontText(font);
        fnt = fonts + "/sample.fnt";
        ASSERT_TRUE(writeFileBytes(fnt, Bytes(text.begin(), text.end())));
    }

    void TearDown() override
    {
        // Every test writes its font to the same path, so what was parsed from it is dropped here
        // and the next test reads its own file.
        FontFNT::purgeCachedData();
        LabelTest::TearDown();
    }

    // Counts white ink only: all three channels must exceed 128, so coloured pixels are left out.
    // The upper bounds are exclusive, which is why callers add 1 to include the last column and
    // row.
    int ink(int x0, int y0, int x1, int y1) const
    {
        return countPixels(x0, y0, x1, y1, [](const Pixel& p) { return p[0] > 128 && p[1] > 128 && p[2] > 128; });
    }

    FixtureFont font;
    std::string fonts;
    std::string fnt;
};

// ---- LabelBMFont ----

TEST_F(LegacyLabelTest, BMFontWrapperOwnsItsLabelAndTakesItsSizeAfterEachChange)
{
    LabelBMFont* label = LabelBMFont::create("AVa", fnt, 0, TextHAlignment::LEFT, Vec2::ZERO);
    ASSERT_NE(label, nullptr);
    Label* inner = innerOf(label);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(label->getChildrenCount(), 1);
    // The label hangs by its bottom left corner while the wrapper is anchored in its middle. With
    // the label at the wrapper's origin the two boxes coincide, and the wrapper can take over the
    // label's size unchanged.
    EXPECT_EQ(inner->getAnchorPoint(), Vec2::ANCHOR_BOTTOM_LEFT);
    EXPECT_EQ(label->getAnchorPoint(), Vec2::ANCHOR_MIDDLE);
    EXPECT_TRUE(label->isCascadeOpacityEnabled());
    EXPECT_EQ(label->getFntFile(), fnt);
    EXPECT_EQ(inner->getBMFontFilePath(), fnt);
    EXPECT_EQ(label->getString(), "AVa");
    EXPECT_EQ(inner->getString(), "AVa");
    EXPECT_GT(label->getContentSize().width, 0.0f);
    // The qualified call reads the size stored in the wrapper's node and goes past an override
    // that might refresh it first. This shows what the wrapper has really taken over.
    EXPECT_EQ(label->Node::getContentSize(), inner->getContentSize());
    EXPECT_EQ(label->getDescription(), "<LabelBMFont | Tag = -1, Label = 'AVa'>");

    // Letters by index, through getLetter and getChildByTag alike.
    Sprite* third = label->getLetter(2);
    ASSERT_NE(third, nullptr);
    // The wrapper makes no letters of its own: it hands out the label's sprites. Tags serve as
    // letter indexes here, so with three letters 2 is the last valid one, and 3 or 7 gives null.
    EXPECT_EQ(third, inner->getLetter(2));
    EXPECT_EQ(label->getChildByTag(2), third);
    EXPECT_EQ(label->getLetter(3), nullptr);
    EXPECT_EQ(label->getChildByTag(7), nullptr);

    // Each change is forwarded and its size taken at once.
    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::function<bool()> reached;
    };
    // Widths become whole numbers on the way in: 24.9 is cut to 24 and a negative one turns into
    // 0, which means no limit. The last entry has nothing to read back, so it reports success and
    // only the size comparison speaks for it.
    const Case cases[] = {
        {"string", [&] { label->setString("A A A A"); }, [&] { return inner->getString() == "A A A A"; }},
        {"width", [&] { label->setWidth(24.9f); }, [&] { return inner->getMaxLineWidth() == 24u; }},
        {"negative width", [&] { label->setWidth(-5.0f); }, [&] { return inner->getMaxLineWidth() == 0u; }},
        {"alignment", [&] { label->setAlignment(TextHAlignment::RIGHT); },
         [&] { return inner->getTextAlignment() == TextHAlignment::RIGHT; }},
        {"width again", [&] { label->setWidth(24.0f); }, [&] { return inner->getMaxLineWidth() == 24u; }},
        {"break without space", [&] { label->setLineBreakWithoutSpace(true); }, [] { return true; }},
    };
    // No frame runs between the change and the comparison, so the wrapper must take the new size
    // inside the setter. LabelTTF, tested below, waits for its next visit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_TRUE(c.reached());
        EXPECT_EQ(label->Node::getContentSize(), inner->getContentSize());
    }
    // Wrapped at 24 points, the four words stand on more than one line.
    EXPECT_GT(inner->getStringNumLines(), 1);

    // Colour, blending and the opacity rule go to the label; the rule reaches every child.
    label->setColor(Color3B(10, 20, 30));
    EXPECT_EQ(inner->getColor(), Color3B(10, 20, 30));
    // The tint is stored on the inner label alone and the wrapper's node stays white.
    EXPECT_EQ(label->Node::getColor(), Color3B::WHITE);
    const BlendFunc additive{770, 1};
    label->setBlendFunc(additive);
    EXPECT_EQ(inner->getBlendFunc(), additive);
    EXPECT_EQ(label->getBlendFunc(), additive);
    // A second child that is not a label, added to show that the opacity rule goes to all
    // children, in both directions. After its release the wrapper is its only owner.
    DyingNode* extra = DyingNode::make(nullptr);
    label->addChild(extra);
    extra->release();
    label->setOpacityModifyRGB(true);
    EXPECT_TRUE(label->isOpacityModifyRGB());
    EXPECT_TRUE(inner->isOpacityModifyRGB());
    EXPECT_TRUE(extra->flag);
    label->setOpacityModifyRGB(false);
    EXPECT_FALSE(inner->isOpacityModifyRGB());
    EXPECT_FALSE(extra->flag);
    // A node anchored in its middle would report a box starting half its size left of and below
    // its position. The wrapper passes on the box of its label instead.
    EXPECT_EQ(label->getBoundingBox(), inner->getBoundingBox());
}

TEST_F(LegacyLabelTest, BMFontFailuresGiveNullAndTheFileIsReloadedOnlyWhenItChanges)
{
    EXPECT_EQ(LabelBMFont::create("A", fonts + "/missing.fnt"), nullptr);
    const std::string junk = fonts + "/junk.fnt";
    // This file exists but does not hold a readable font, so a failure to parse is covered as well
    // as a failure to open.
    ASSERT_TRUE(writeFileBytes(junk, Bytes{'B', 'M', 'F', 9, 0, 0}));
    EXPECT_EQ(LabelBMFont::create("A", junk), nullptr);
    // Created with new so that the wrapper can be examined after its initialisation failed: it
    // remembers no font file, and releasing it in that state has to work.
    LabelBMFont* bare = new LabelBMFont();
    EXPECT_FALSE(bare->initWithString("A", fonts + "/missing.fnt"));
    EXPECT_EQ(bare->getFntFile(), "");
    bare->release();

    // An empty wrapper takes texts and draws without a font.
    LabelBMFont* empty = LabelBMFont::create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getString(), "");
    scene->addChild(empty);
    empty->setString("A");
    director->mainLoop();

    LabelBMFont* label = LabelBMFont::create("AV", fnt);
    ASSERT_NE(label, nullptr);
    Label* inner = innerOf(label);
    // The same name again changes nothing; another name is loaded.
    const std::string copy = fonts + "/copy.fnt";
    const std::string text = bmfontText(font);
    // The copy has the same contents under another name, so the stored path is what tells the two
    // fonts apart. The text must survive the switch.
    ASSERT_TRUE(writeFileBytes(copy, Bytes(text.begin(), text.end())));
    label->setFntFile(fnt, Vec2(3, 3));
    EXPECT_EQ(inner->getBMFontFilePath(), fnt);
    label->setFntFile(copy);
    EXPECT_EQ(label->getFntFile(), copy);
    EXPECT_EQ(inner->getBMFontFilePath(), copy);
    EXPECT_EQ(label->getString(), "AV");
}

TEST_F(LegacyLabelTest, BMFontWrapperDrawsItsGlyphCellsReadBack)
{
    LabelBMFont* label = LabelBMFont::create("A", fnt);
    ASSERT_NE(label, nullptr);
    label->setPosition(60, 60);
    scene->addChild(label);
    drawFrame();
    // The wrapper's anchor is its middle: its label starts half its size left of and below it.
    const Size size = label->getContentSize();
    // For a label of 10 × 14 placed at (60, 60) this gives left = 55 and bottom = 53. The cast
    // cuts off a half pixel, which the extra column and row in the count below make up for.
    const int left = static_cast<int>(60 - size.width / 2);
    const int bottom = static_cast<int>(60 - size.height / 2);
    const Bytes colour = fixtureGlyphColour(0);
    // The comparison is exact, alpha included. It holds only while the glyph is drawn unscaled and
    // pixel on pixel, since filtering would mix the cell's colour with its surroundings.
    const Pixel glyph{colour[0], colour[1], colour[2], 255};
    const int inside = countPixels(left, bottom, left + static_cast<int>(size.width) + 1,
                                   bottom + static_cast<int>(size.height) + 1, [&](const Pixel& p) { return p == glyph; });
    // A's cell is 10 × 14.
    EXPECT_EQ(inside, 10 * 14);
    // The same number over the whole view: all 140 pixels lie inside the wrapper's box and none
    // are drawn elsewhere.
    EXPECT_EQ(countPixels(0, 0, kWidth, kHeight, [&](const Pixel& p) { return p == glyph; }), 10 * 14);
}

// ---- LabelTTF ----

TEST_F(LegacyLabelTest, TTFWrapperGivesItsLabelTheFontBoxAndAlignments)
{
    LabelTTF* label = LabelTTF::create("Hello", "sans-serif", 20);
    ASSERT_NE(label, nullptr);
    Label* inner = innerOf(label);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->getAnchorPoint(), Vec2::ANCHOR_BOTTOM_LEFT);
    EXPECT_EQ(label->getAnchorPoint(), Vec2::ANCHOR_MIDDLE);
    EXPECT_TRUE(label->isCascadeOpacityEnabled());
    EXPECT_TRUE(label->isCascadeColorEnabled());
    EXPECT_EQ(inner->getString(), "Hello");
    EXPECT_EQ(label->getFontName(), "sans-serif");
    EXPECT_FLOAT_EQ(label->getFontSize(), 20.0f);
    // create centres by default; initWithString aligns left.
    EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::CENTER);
    EXPECT_EQ(label->getVerticalAlignment(), TextVAlignment::TOP);
    // This wrapper is not autoreleased, so it is released by hand once its alignment has been
    // read.
    LabelTTF* left = new LabelTTF();
    EXPECT_TRUE(left->initWithString("Hello", "sans-serif", 20));
    EXPECT_EQ(left->getHorizontalAlignment(), TextHAlignment::LEFT);
    left->release();

    LabelTTF* boxed = LabelTTF::create("Hi", "sans-serif", 16, Size(120.7f, 40), TextHAlignment::RIGHT,
                                       TextVAlignment::BOTTOM);
    // The fractional width is cut, 120.7 to 120, and with a fixed box the content size is the box
    // and not the extent of the text.
    EXPECT_EQ(boxed->getDimensions(), Size(120, 40));
    EXPECT_EQ(boxed->getHorizontalAlignment(), TextHAlignment::RIGHT);
    EXPECT_EQ(boxed->getVerticalAlignment(), TextVAlignment::BOTTOM);
    EXPECT_EQ(boxed->getContentSize(), Size(120, 40));
    EXPECT_EQ(label->getDescription(), "<LabelTTF | FontName = sans-serif, FontSize = 20.000000, Label = 'Hello'>");

    // Every setter reaches the label; the wrapper's own size follows at its next visit.
    scene->addChild(label);
    // One frame lets the wrapper take its first size, so that the table below starts from a
    // settled state.
    director->mainLoop();
    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::function<bool()> reached;
    };
    const Case cases[] = {
        {"string", [&] { label->setString("Hello, world"); }, [&] { return inner->getString() == "Hello, world"; }},
        {"font size", [&] { label->setFontSize(30); }, [&] { return inner->getSystemFontSize() == 30.0f; }},
        {"font name", [&] { label->setFontName("monospace"); }, [&] { return inner->getSystemFontName() == "monospace"; }},
        {"dimensions", [&] { label->setDimensions(Size(200, 60)); }, [&] { return inner->getDimensions() == Size(200, 60); }},
        {"horizontal", [&] { label->setHorizontalAlignment(TextHAlignment::RIGHT); },
         [&] { return inner->getHorizontalAlignment() == TextHAlignment::RIGHT; }},
        {"vertical", [&] { label->setVerticalAlignment(TextVAlignment::CENTER); },
         [&] { return inner->getVerticalAlignment() == TextVAlignment::CENTER; }},
        {"negative box", [&] { label->setDimensions(Size(-4, 30)); }, [&] { return inner->getDimensions() == Size(0, 30); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read through Node, because the wrapper's own getContentSize would fetch the label's size
        // and hide the delay this loop checks.
        const Size before = label->Node::getContentSize();
        c.change();
        EXPECT_TRUE(c.reached());
        const Size now = inner->getContentSize();
        // Some changes, such as an alignment, may leave the size as it was, and then there is no
        // delay to see. Where the size did change, the wrapper must still hold the old one until
        // the frame visits it.
        if (now != before) {
            EXPECT_EQ(label->Node::getContentSize(), before);
        }
        director->mainLoop();
        EXPECT_EQ(label->Node::getContentSize(), now);
    }
    // Asked for, the size is taken at once.
    label->setString("x");
    EXPECT_EQ(label->getContentSize(), inner->getContentSize());
    EXPECT_EQ(label->getBoundingBox(), inner->getBoundingBox());
}

TEST_F(LegacyLabelTest, TTFWrapperEffectsColoursAndDefinitionReachTheLabel)
{
    LabelTTF* label = LabelTTF::create("Shadow", "sans-serif", 24);
    Label* inner = innerOf(label);
    ASSERT_NE(inner, nullptr);
    scene->addChild(label);

    label->enableShadow(Size(2, -2), 0.5f, 3.7f, true);
    EXPECT_TRUE(inner->isShadowEnabled());
    EXPECT_EQ(inner->getShadowOffset(), Size(2, -2));
    // The shadow sprite comes into being with the update during a frame, so one is run before the
    // sprite is read.
    director->mainLoop();
    ASSERT_NE(inner->getShadowSprite(), nullptr);
    EXPECT_EQ(inner->getShadowSprite()->getColor(), Color3B::BLACK);
    // Half opacity is 0.5 × 255 = 127.5, cut to 127.
    EXPECT_EQ(inner->getShadowSprite()->getOpacity(), 127);
    label->disableShadow(true);
    EXPECT_FALSE(inner->isShadowEnabled());
    // An opacity past 1 is full alpha, not a wrapped byte.
    label->enableShadow(Size(1, -1), 2.0f, 0.0f);
    director->mainLoop();
    ASSERT_NE(inner->getShadowSprite(), nullptr);
    // 2.0 × 255 is 510, which as a single byte would come out as 254. The value of 255 shows that
    // the opacity is limited before it is converted.
    EXPECT_EQ(inner->getShadowSprite()->getOpacity(), 255);
    label->disableShadow();

    label->enableStroke(Color3B(255, 0, 0), 2.6f, true);
    EXPECT_EQ(inner->getLabelEffectType(), LabelEffect::OUTLINE);
    // The outline size is a whole number, so a stroke of 2.6 becomes 2. The three-channel stroke
    // colour gets full alpha.
    EXPECT_EQ(inner->getOutlineSize(), 2);
    EXPECT_EQ(inner->getEffectColor(), Color4B(255, 0, 0, 255));
    label->disableStroke(true);
    EXPECT_EQ(inner->getLabelEffectType(), LabelEffect::NORMAL);

    label->setFontFillColor(Color3B(10, 200, 30), true);
    EXPECT_EQ(inner->getTextColor(), Color4B(10, 200, 30, 255));

    BlendFunc additive{770, 1};
    label->setBlendFunc(additive);
    EXPECT_EQ(inner->getBlendFunc(), additive);
    EXPECT_EQ(label->getBlendFunc(), additive);

    FontDefinition definition;
    definition._fontName = "serif";
    definition._fontSize = 18;
    definition._alignment = TextHAlignment::RIGHT;
    definition._fontFillColor = Color3B(1, 2, 3);
    LabelTTF* defined = LabelTTF::createWithFontDefinition("Defined", definition);
    ASSERT_NE(defined, nullptr);
    EXPECT_EQ(defined->getString(), "Defined");
    EXPECT_EQ(defined->getTextDefinition()._fontName, "serif");
    EXPECT_EQ(defined->getTextDefinition()._fontSize, 18);
    EXPECT_EQ(defined->getTextDefinition()._fontFillColor, Color3B(1, 2, 3));
    // The same definition is used again with another size, this time on a living wrapper. It must
    // reach the existing inner label and not only a newly created one.
    definition._fontSize = 26;
    label->setTextDefinition(definition);
    EXPECT_EQ(label->getTextDefinition()._fontSize, 26);
    EXPECT_EQ(innerOf(label)->getFontDefinition()._fontSize, 26);
    director->mainLoop();
    EXPECT_EQ(label->Node::getContentSize(), inner->getContentSize());
}

TEST_F(LegacyLabelTest, TTFFlippingMirrorsOnlyTheLabelReadBack)
{
    // The letter H looks the same mirrored either way, so a flipped text keeps about the same
    // amount of ink and the counts can be compared.
    LabelTTF* label = LabelTTF::create("HHHH", "sans-serif", 30);
    ASSERT_NE(label, nullptr);
    Label* inner = innerOf(label);
    label->setPosition(kWidth / 2, kHeight / 2);
    scene->addChild(label);
    drawFrame();
    const Size size = label->getContentSize();
    const int left = static_cast<int>(kWidth / 2 - size.width / 2);
    const int right = static_cast<int>(kWidth / 2 + size.width / 2);
    const int bottom = static_cast<int>(kHeight / 2 - size.height / 2);
    const int top = static_cast<int>(kHeight / 2 + size.height / 2);
    const int inkInBox = ink(left, bottom, right + 1, top + 1);
    EXPECT_GT(inkInBox, 50);
    // Before flipping, all ink lies in the box. That makes the count a fair reference for the
    // mirrored text.
    EXPECT_EQ(ink(0, 0, kWidth, kHeight), inkInBox);

    // Mirrored about its origin (the box's left edge), the text lies left of the box.
    label->setFlippedX(true);
    // The flip is a negative scale on the inner label. The wrapper's own scale stays at 1, so its
    // other children are not mirrored with the text.
    EXPECT_FLOAT_EQ(label->getScaleX(), 1.0f);
    EXPECT_FLOAT_EQ(inner->getScaleX(), -1.0f);
    drawFrame();
    EXPECT_EQ(ink(left, bottom, right + 1, top + 1), 0);
    // The mirrored box reaches one text width to the left of the old left edge. A quarter of the
    // ink is allowed as difference, because glyph edges fall on other pixel fractions: 400 would
    // accept 300 to 500.
    EXPECT_NEAR(ink(left - static_cast<int>(size.width) - 1, bottom, left + 1, top + 1), inkInBox, inkInBox / 4);
    label->setFlippedX(false);
    EXPECT_FLOAT_EQ(inner->getScaleX(), 1.0f);

    // Mirrored upwards, the text lies below the box.
    label->setFlippedY(true);
    EXPECT_FLOAT_EQ(label->getScaleY(), 1.0f);
    EXPECT_FLOAT_EQ(inner->getScaleY(), -1.0f);
    drawFrame();
    // The count starts one row higher than the box, as the edge row may hold ink of the text now
    // hanging below it.
    EXPECT_EQ(ink(left, bottom + 1, right + 1, top + 1), 0);
    EXPECT_NEAR(ink(left, bottom - static_cast<int>(size.height) - 1, right + 1, bottom + 1), inkInBox, inkInBox / 4);
    label->setFlippedY(false);
    EXPECT_FLOAT_EQ(inner->getScaleY(), 1.0f);
}

TEST_F(LegacyLabelTest, DestructorsThatReEnterWhileAWrapperGoesAreSafe)
{
    // Not autoreleased: the scene holds the only references.
    auto* going = new LabelTTF();
    going->initWithString("going", "sans-serif", 16);
    auto* other = new LabelTTF();
    other->initWithString("other", "sans-serif", 16);
    auto* bmfont = new LabelBMFont();
    // This wrapper is set up without a font, which is enough for passing down the opacity rule.
    ASSERT_TRUE(bmfont->init());
    scene->addChild(going);
    scene->addChild(other);
    scene->addChild(bmfont);
    going->release();
    other->release();
    bmfont->release();

    // A child of one wrapper that, dying with it, rewrites the other wrappers and takes one
    // of them out of the scene.
    bool ran = false;
    // Runs from inside the removal of its parent wrapper. It changes the other wrappers and also
    // the scene's list of children, while the scene is still busy taking one out.
    DyingNode* child = DyingNode::make([&] {
        ran = true;
        other->setString("rewritten");
        other->setFlippedX(true);
        bmfont->setOpacityModifyRGB(true);
        other->removeFromParent();
    });
    // After the release below, the wrapper is the child's only owner, so the child dies together
    // with it.
    going->addChild(child);
    child->release();

    // And a child of the bitmap-font wrapper that leaves while the opacity rule goes round.
    DyingNode* leaver = DyingNode::make(nullptr);
    leaver->onOpacityModifyRGB = [&] {
        leaver->onOpacityModifyRGB = nullptr;
        leaver->removeFromParent();
    };
    bmfont->addChild(leaver);
    leaver->release();

    // The callback takes this wrapper out of the scene, its only owner so far. The extra reference
    // keeps it alive for the checks that follow.
    other->retain();
    // Drops the last reference to the wrapper, which destroys its child and thereby runs the
    // callback before this call returns.
    going->removeFromParent();
    EXPECT_TRUE(ran);
    EXPECT_EQ(other->getParent(), nullptr);
    EXPECT_EQ(other->getString(), "rewritten");
    // Only the inner label is left: the extra child went while the rule was being passed round,
    // and the loop over the children had to cope with that.
    EXPECT_EQ(bmfont->getChildrenCount(), 1);
    EXPECT_TRUE(bmfont->isOpacityModifyRGB());
    // Back in the scene, which takes over ownership, so the test can give up its own reference and
    // draw the rewritten, flipped label once.
    scene->addChild(other);
    other->release();
    director->mainLoop();
    other->removeFromParent();
    bmfont->removeFromParent();
    // A last frame after both wrappers are gone, to show that nothing in the scene still refers to
    // them.
    director->mainLoop();
}

} // namespace
} // namespace lyra::test
