// Platform-text labels: the system font, the text box and alignment handed to the device,
// the text and shadow sprites, the two-colour gradient program, effects on platform text,
// Texture2D::initWithString, and children released while the label is being updated.
#include <gtest/gtest.h>

#include "LabelTestSupport.h"

#include "2d/sprites/Sprite.h"
#include "platform/Device.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Texture2D.h"

#include <GLES2/gl2.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace lyra::test {
namespace {

// A pixel counts as ink when one colour channel exceeds 128, whatever its alpha. Pure red or blue
// counts as well as white, while faint antialiased edges and a channel of exactly 128 do not.
bool inked(const Pixel& p)
{
    return p[0] > 128 || p[1] > 128 || p[2] > 128;
}

// Checks one label from creation to layout: first the values as passed in, then the size and
// sprite produced by the content update, then the font definition handed to the device. The single
// Size(100, 40) has to arrive in several places: width, height, maximum line width and the
// definition's dimensions.
TEST_F(LabelTest, SystemFontLabelTakesFontBoxAlignmentAndText)
{
    Label* label = Label::createWithSystemFont("Hello", "sans-serif", 20, Size(100, 40), TextHAlignment::RIGHT,
                                               TextVAlignment::BOTTOM);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::STRING_TEXTURE);
    EXPECT_EQ(label->getSystemFontName(), "sans-serif");
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 20.0f);
    EXPECT_EQ(label->getWidth(), 100u);
    EXPECT_EQ(label->getHeight(), 40u);
    EXPECT_EQ(label->getMaxLineWidth(), 100u);
    EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::RIGHT);
    EXPECT_EQ(label->getTextAlignment(), TextHAlignment::RIGHT);
    EXPECT_EQ(label->getVerticalAlignment(), TextVAlignment::BOTTOM);
    EXPECT_EQ(label->getString(), "Hello");
    EXPECT_EQ(label->getStringLength(), 5);
    EXPECT_EQ(label->getAnchorPoint(), Vec2::ANCHOR_MIDDLE);

    // The device draws into the fixed box: the texture and the label are the box.
    const Size size = label->getContentSize();
    EXPECT_FLOAT_EQ(size.width, 100.0f);
    EXPECT_FLOAT_EQ(size.height, 40.0f);
    // The text sprite is looked at only after getContentSize, which brings a changed label up to
    // date. The tests below keep the same order: change, ask for the size, then read the sprite or
    // the definition.
    ASSERT_NE(label->getTextSprite(), nullptr);
    EXPECT_EQ(label->getTextSprite()->getParent(), label);
    EXPECT_EQ(label->getTextSprite()->getAnchorPoint(), Vec2::ANCHOR_BOTTOM_LEFT);

    const FontDefinition& def = label->getFontDefinition();
    EXPECT_EQ(def._fontName, "sans-serif");
    EXPECT_EQ(def._fontSize, 20);
    EXPECT_EQ(def._alignment, TextHAlignment::RIGHT);
    EXPECT_EQ(def._vertAlignment, TextVAlignment::BOTTOM);
    EXPECT_FLOAT_EQ(def._dimensions.width, 100.0f);
    EXPECT_FLOAT_EQ(def._dimensions.height, 40.0f);
    EXPECT_FALSE(def._stroke._strokeEnabled);
    EXPECT_FALSE(def._shadow._shadowEnabled);

    // The description prints the tag, so one is set that cannot be mistaken for the untagged value
    // of -1.
    label->setTag(7);
    EXPECT_EQ(label->getDescription(), "<Label | Tag = 7, Label = 'Hello'>");
}

TEST_F(LabelTest, FreeLabelIsAsLargeAsTheMeasuredText)
{
    Label* label = Label::createWithSystemFont("登录 Login", "sans-serif", 24);
    ASSERT_NE(label, nullptr);
    // The measurement uses the same text, font and size as the label, with Size::ZERO standing for
    // no box. The check for a positive width keeps the comparisons from passing with both sides at
    // zero.
    const Size measured = Device::_calculateStringSize("登录 Login", "sans-serif", 24, Size::ZERO);
    ASSERT_GT(measured.width, 0.0f);
    EXPECT_FLOAT_EQ(label->getContentSize().width, measured.width);
    EXPECT_FLOAT_EQ(label->getContentSize().height, measured.height);
    EXPECT_EQ(label->getStringNumLines(), 1);

    // The line count is read straight after setString, without asking for the size first, so it
    // has to follow the new text by itself. A blank line between two texts counts, which makes
    // "a\n\nb" three lines, while the break that ends "a\nb\n" opens no third one.
    label->setString("a\nb\n");
    EXPECT_EQ(label->getStringNumLines(), 2) << "a trailing line break adds no line";
    label->setString("a\n\nb");
    EXPECT_EQ(label->getStringNumLines(), 3);
}

// A render shows itself through the text sprite: the same pointer means the old image was kept.
// After a real change the child count is what matters, since an old sprite left behind next to the
// new one would give 2.
TEST_F(LabelTest, SameTextKeepsTheTextSpriteAndANewTextRendersAgain)
{
    Label* label = Label::createWithSystemFont("same", "sans-serif", 16);
    label->getContentSize();
    Sprite* first = label->getTextSprite();
    ASSERT_NE(first, nullptr);

    label->setString("same");
    label->getContentSize();
    EXPECT_EQ(label->getTextSprite(), first) << "an unchanged text must not re-render";

    label->setString("other text");
    label->getContentSize();
    EXPECT_NE(label->getTextSprite(), nullptr);
    EXPECT_EQ(label->getChildrenCount(), 1) << "the old text sprite is removed";
}

// A label changing its text or font size several times within one frame keeps one text image
// at a time: each replaced image goes with the update rather than lingering until the end of
// the frame.
TEST_F(LabelTest, ReplacedTextImagesGoAtOnceNotAtTheEndOfTheFrame)
{
    Label* label = Label::createWithSystemFont("first text", "sans-serif", 18);
    label->setPosition(Vec2(60, 40));
    scene->addChild(label);
    drawFrame();

    const std::function<void()> changes[] = {
        [label] { label->setString("second text"); },
        [label] { label->setSystemFontSize(24); },
        [label] { label->setString("third text"); },
        [label] { label->setSystemFontName("serif"); },
    };
    // No frame is drawn inside this loop, so the autorelease pool is not drained between the
    // changes. An old image that disappears here was therefore let go by the content update itself
    // and not by the end of a frame.
    for (const auto& change : changes) {
        ASSERT_NE(label->getTextSprite(), nullptr);
        // The GL name is copied as a plain number, because the sprite and the texture that carried
        // it are expected to be gone after the change.
        const GLuint old = label->getTextSprite()->getTexture()->getName();
        ASSERT_TRUE(glIsTexture(old));
        change();
        label->getContentSize();
        ASSERT_NE(label->getTextSprite(), nullptr);
        // GL may hand out a deleted texture name again. Different names together with a dead old
        // one fit an update that creates the new image while the old one still exists and drops
        // the old one afterwards.
        EXPECT_NE(label->getTextSprite()->getTexture()->getName(), old);
        EXPECT_FALSE(glIsTexture(old)) << "the replaced text image is still alive";
        EXPECT_EQ(label->getChildrenCount(), 1);
    }
    drawFrame();
    EXPECT_EQ(label->getString(), "third text");
}

TEST_F(LabelTest, EmptyLabelHasNoSizeAndDrawsNothing)
{
    Label* label = Label::create();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getSystemFontName(), "Helvetica");
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 12.0f);
    EXPECT_EQ(label->getTextColor(), Color4B::WHITE);
    EXPECT_EQ(label->getStringNumLines(), -1) << "no layout yet";
    EXPECT_EQ(label->getContentSize(), Size::ZERO);
    EXPECT_EQ(label->getTextSprite(), nullptr);
    // The middle of the 240 × 120 view: whatever the label might draw would land inside the pixels
    // that are counted.
    label->setPosition(Vec2(120, 60));
    scene->addChild(label);
    drawFrame();
    EXPECT_EQ(countPixels(0, 0, kWidth, kHeight, inked), 0);
}

// Covers two calls that platform text turns down: adding children, in all four argument forms and
// through both static types, and setting a line height. Each refusal is recorded as an engine
// assertion through the fake script engine, so the test can read the message and go on.
TEST_F(LabelTest, AddChildIsRefusedAndSpacingIsForAtlasLabelsOnly)
{
    Label* label = Label::createWithSystemFont("x", "sans-serif", 16);
    Node* child = Node::create();
    // Every form, called on the label or through a node (as a script's call reaches it).
    Node* asNode = label;
    const std::vector<std::function<void()>> adds = {
        [&] { label->addChild(child); },           [&] { label->addChild(child, 3); },
        [&] { label->addChild(child, 3, 9); },     [&] { label->addChild(child, 3, "name"); },
        [&] { asNode->addChild(child); },          [&] { asNode->addChild(child, 3); },
        [&] { asNode->addChild(child, 3, 9); },    [&] { asNode->addChild(child, 3, "name"); },
    };
    // Exactly one new assertion is required per call. A form that stayed silent would add none,
    // and one that reported and then passed the call on to another refusing form would add two.
    // The same child serves all eight calls, which works because none of them may attach it.
    for (size_t i = 0; i < adds.size(); ++i) {
        SCOPED_TRACE(i);
        const size_t before = asserts().size();
        adds[i]();
        ASSERT_EQ(asserts().size(), before + 1);
        EXPECT_EQ(asserts().back(), "addChild: is not supported on Label.");
        EXPECT_EQ(child->getParent(), nullptr);
        EXPECT_EQ(label->getChildrenCount(), 0);
    }

    label->setLineHeight(30);
    EXPECT_TRUE(asserted("Not supported system font!"));
    // The size is asked for so that the text sprite exists by the time the line height is read.
    label->getContentSize();
    EXPECT_FLOAT_EQ(label->getLineHeight(), 0.0f) << "platform text has no line height while its sprite exists";
}

// The two ways of choosing a font fail differently. The create functions return null, while a
// setter on a living label returns false and leaves a usable platform-text label behind, reset to
// Helvetica, size 12 and white text.
TEST_F(LabelTest, MissingFontsGiveNullAndAFailedSetupFallsBackToHelvetica)
{
    EXPECT_EQ(Label::createWithTTF("x", "/no/such/font.ttf", 20), nullptr);
    EXPECT_EQ(Label::createWithTTF(TTFConfig("/no/such/font.ttf", 20), "x"), nullptr);
    EXPECT_EQ(Label::createWithBMFont("/no/such/font.fnt", "x"), nullptr);

    Label* label = Label::createWithSystemFont("text", "sans-serif", 30);
    // A colour other than white is set first, since otherwise the reset to white could not be told
    // from no reset at all.
    label->setTextColor(Color4B(10, 20, 30, 255));
    EXPECT_FALSE(label->setTTFConfig(TTFConfig("/no/such/font.ttf", 20)));
    EXPECT_EQ(label->getSystemFontName(), "Helvetica");
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 12.0f);
    EXPECT_EQ(label->getTextColor(), Color4B::WHITE);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::STRING_TEXTURE);
    EXPECT_EQ(label->getFontAtlas(), nullptr);

    // After the first fallback the name and size already are Helvetica and 12, so this new colour
    // is what makes the second reset visible.
    label->setTextColor(Color4B(10, 20, 30, 255));
    EXPECT_FALSE(label->setBMFontFilePath("/no/such/font.fnt"));
    EXPECT_EQ(label->getSystemFontName(), "Helvetica");
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 12.0f);
    EXPECT_EQ(label->getTextColor(), Color4B::WHITE);
}

TEST_F(LabelTest, ShadowOffsetIsKeptInPixels)
{
    // The offset is given in points and kept multiplied by the content scale: with a factor of 2,
    // (2, -2) becomes (4, -4). TearDown puts the factor back to 1, so the test does not have to.
    director->setContentScaleFactor(2.0f);
    Label* label = Label::createWithSystemFont("s", "sans-serif", 16);
    label->enableShadow(Color4B(0, 0, 0, 128), Size(2, -2), 5);
    EXPECT_TRUE(label->isShadowEnabled());
    EXPECT_FLOAT_EQ(label->getShadowOffset().width, 4.0f);
    EXPECT_FLOAT_EQ(label->getShadowOffset().height, -4.0f);
}

TEST_F(LabelTest, TwoColourTextRunsFromTopColourToBottomColour)
{
    Label* label = Label::createWithSystemFont("█████", "sans-serif", 40);
    ASSERT_NE(label, nullptr);
    // With two different colours the sprite must get a program state of its own. The shared state
    // for the plain texture program, compared below, would draw the text without a gradient.
    label->setTextColor2(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255));
    EXPECT_EQ(label->getTextColor(), Color4B(255, 0, 0, 255));
    EXPECT_EQ(label->getTextColor2(), Color4B(0, 0, 255, 255));
    label->setPosition(Vec2(120, 60));
    scene->addChild(label);
    drawFrame();

    // The colour check before drawing rendered the text again with the new fill colour.
    EXPECT_EQ(label->getFontDefinition()._fontFillColor, Color3B(255, 0, 0));
    EXPECT_EQ(label->getFontDefinition()._fontFillColor2, Color3B(0, 0, 255));
    Sprite* text = label->getTextSprite();
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->getGLProgramState(),
              GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));

    // The full blocks fill most of the text box: near its top the ink is mostly red, near its
    // bottom mostly blue, and nothing outside the glyphs is tinted.
    const Rect box = label->getBoundingBox();
    const int x0 = static_cast<int>(box.getMinX());
    const int x1 = static_cast<int>(box.getMaxX());
    int topRed = 0, topBlue = 0, bottomRed = 0, bottomBlue = 0;
    // The sampled rows lie 30% of the box height inside its top and bottom edges, away from the
    // middle where both colours mix. For a box 40 high reaching from y = 40 to 80 they are 80 - 12
    // = 68 and 40 + 12 = 52.
    const int yTop = static_cast<int>(box.getMaxY()) - static_cast<int>(box.size.height * 0.3f);
    const int yBottom = static_cast<int>(box.getMinY()) + static_cast<int>(box.size.height * 0.3f);
    for (int x = x0; x < x1; ++x) {
        const Pixel top = at(x, yTop);
        const Pixel bottom = at(x, yBottom);
        // Each comparison adds 0 or 1. The margin of 40 leaves out balanced purples and the black
        // background, so a column counts only where one colour clearly leads.
        topRed += top[0] > top[2] + 40;
        topBlue += top[2] > top[0] + 40;
        bottomRed += bottom[0] > bottom[2] + 40;
        bottomBlue += bottom[2] > bottom[0] + 40;
    }
    EXPECT_GT(topRed, 20);
    EXPECT_EQ(topBlue, 0);
    EXPECT_GT(bottomBlue, 20);
    EXPECT_EQ(bottomRed, 0);
    // countPixels excludes its upper bounds, so this covers the rows below the box and leaves a
    // small gap for an edge that falls between two pixels. The check after it does the same above
    // the box.
    EXPECT_EQ(countPixels(0, 0, kWidth, static_cast<int>(box.getMinY()) - 1, inked), 0)
        << "the gradient must not tint transparent pixels";
    EXPECT_EQ(countPixels(0, static_cast<int>(box.getMaxY()) + 1, kWidth, kHeight, inked), 0);

    // setTextColor sets both ends of the gradient to one colour. With nothing left to blend, the
    // text sprite must return to the shared program state, which the next frame brings about.
    label->setTextColor(Color4B(0, 255, 0, 255));
    EXPECT_EQ(label->getTextColor2(), Color4B(0, 255, 0, 255));
    drawFrame();
    EXPECT_EQ(label->getTextSprite()->getGLProgramState(),
              GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    const Pixel middle = at(static_cast<int>(box.getMidX()), static_cast<int>(box.getMidY()));
    EXPECT_EQ(middle[0], 0);
    EXPECT_EQ(middle[2], 0);
}

// Every new text makes a new sprite, and a two-colour sprite has its own program state and
// program. The test counts references to show that these go with their sprite instead of piling up
// as the text changes.
TEST_F(LabelTest, TextChangesLeaveOneGradientProgramAlive)
{
    Label* label = Label::createWithSystemFont("0", "sans-serif", 20);
    // The scene holds the label from here on, which keeps it alive when the frame below drains the
    // autorelease pool.
    scene->addChild(label);
    label->setTextColor2(Color4B(255, 255, 0, 255), Color4B(0, 255, 255, 255));
    label->getContentSize();
    GLProgramState* firstState = label->getTextSprite()->getGLProgramState();
    ASSERT_NE(firstState, nullptr);
    GLProgram* firstProgram = firstState->getGLProgram();
    // These references keep both objects readable after the label has dropped them. Without them
    // the counts below would be read from freed memory.
    firstState->retain();
    firstProgram->retain();

    // Ten different texts, "1" to "10", each followed by a size query that forces the update, so
    // each round replaces the sprite and with it the gradient state.
    for (int i = 1; i <= 10; ++i) {
        label->setString(std::to_string(i));
        label->getContentSize();
    }
    // The frame ends with the autorelease pool drained.
    director->mainLoop();
    // Only our own references keep the first state and program alive: the label let go.
    EXPECT_EQ(firstState->getReferenceCount(), 1u);
    // The state goes first, because it holds a reference to its program. Only once the state is
    // destroyed can the program's count fall to the single reference taken by this test.
    firstState->release();
    EXPECT_EQ(firstProgram->getReferenceCount(), 1u);
    firstProgram->release();

    GLProgramState* current = label->getTextSprite()->getGLProgramState();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->getReferenceCount(), 1u) << "held by the text sprite alone";
    EXPECT_EQ(current->getGLProgram()->getReferenceCount(), 1u) << "held by its state alone";
}

TEST_F(LabelTest, OutlineOnPlatformTextStrokesAndDisableEffectOnlyRemovesTheStroke)
{
    Label* label = Label::createWithSystemFont("Ab", "sans-serif", 24);
    label->enableOutline(Color4B(255, 0, 0, 255), 0);
    EXPECT_EQ(label->getEffectColor(), Color4B(255, 0, 0, 255));
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::NORMAL) << "size 0 only stores the colour";
    label->getContentSize();
    EXPECT_FALSE(label->getFontDefinition()._stroke._strokeEnabled);

    // From size 1 on the outline is a real effect. For platform text it becomes the stroke of the
    // font definition, whose colour has three channels, so the alpha of the outline colour has no
    // place there.
    label->enableOutline(Color4B(0, 0, 255, 255), 2);
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::OUTLINE);
    EXPECT_EQ(label->getOutlineSize(), 2);
    label->getContentSize();
    const FontDefinition& def = label->getFontDefinition();
    EXPECT_TRUE(def._stroke._strokeEnabled);
    EXPECT_FLOAT_EQ(def._stroke._strokeSize, 2.0f);
    EXPECT_EQ(def._stroke._strokeColor, Color3B(0, 0, 255));

    // Dropping the effect must leave the font alone: name and size stay at sans-serif and 24,
    // unlike a failed font setup, which resets them. The size query in between is what carries the
    // change into the definition.
    label->disableEffect();
    label->getContentSize();
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::NORMAL);
    EXPECT_FALSE(label->getFontDefinition()._stroke._strokeEnabled);
    EXPECT_EQ(label->getSystemFontName(), "sans-serif");
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 24.0f);
    EXPECT_EQ(label->getFontDefinition()._fontSize, 24);

    label->enableGlow(Color4B(0, 255, 0, 255));
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::NORMAL) << "glow is for TrueType labels only";
}

TEST_F(LabelTest, FontDefinitionIsTakenWholeAndItsShadowBecomesTheLabelShadow)
{
    FontDefinition def;
    def._fontName = "sans-serif";
    def._fontSize = 18;
    def._alignment = TextHAlignment::LEFT;
    def._fontFillColor = Color3B(255, 255, 255);
    def._shadow._shadowEnabled = true;
    def._shadow._shadowOffset = Size(3, -3);
    def._shadow._shadowOpacity = 0.5f;
    def._shadow._shadowBlur = 2.0f;

    Label* label = Label::create();
    label->setFontDefinition(def);
    // The shadow changes owner: the flag in the stored definition is cleared while the label's own
    // shadow is switched on with the offset (3, -3). Left on in both places, the shadow would be
    // asked for twice, once in the text image and once as a sprite.
    EXPECT_FALSE(label->getFontDefinition()._shadow._shadowEnabled);
    EXPECT_TRUE(label->isShadowEnabled());
    EXPECT_FLOAT_EQ(label->getShadowOffset().width, 3.0f);
    label->setString("Def");
    // Compatible mode: the content update keeps the definition as given.
    label->setSystemFontSize(40);
    label->getContentSize();
    // The 40 requested above does not get into the definition, which stays at 18. A text colour,
    // by contrast, is written into it, as the next test shows.
    EXPECT_EQ(label->getFontDefinition()._fontSize, 18);
    EXPECT_EQ(label->getFontDefinition()._alignment, TextHAlignment::LEFT);
}

TEST_F(LabelTest, FontDefinitionColoursDoNotRenderTheTextEveryFrame)
{
    FontDefinition def;
    def._fontName = "sans-serif";
    def._fontSize = 20;
    def._fontFillColor = Color3B(255, 0, 0);
    // Both fill colours are the same red, which makes this plain text and not a gradient. The
    // label takes its text colour from the definition, adding full alpha.
    def._fontFillColor2 = Color3B(255, 0, 0);
    Label* label = Label::create();
    label->setFontDefinition(def);
    EXPECT_EQ(label->getTextColor(), Color4B(255, 0, 0, 255));
    label->setString("red");
    label->setPosition(Vec2(kWidth / 2, kHeight / 2));
    scene->addChild(label);
    drawFrame();
    Sprite* text = label->getTextSprite();
    ASSERT_NE(text, nullptr);
    // Two further frames without any change. Were the label's colour and the definition's to
    // disagree permanently, the colour check before drawing would render the text again in each of
    // them and the sprite would be a different one.
    drawFrame();
    drawFrame();
    EXPECT_EQ(label->getTextSprite(), text) << "unchanged colours must not render again";

    // A new text colour shows, with one rendering.
    label->setTextColor(Color4B(0, 0, 255, 255));
    drawFrame();
    Sprite* blue = label->getTextSprite();
    EXPECT_NE(blue, text);
    EXPECT_EQ(label->getFontDefinition()._fontFillColor, Color3B(0, 0, 255));
    EXPECT_EQ(label->getFontDefinition()._fontSize, 20);
    drawFrame();
    EXPECT_EQ(label->getTextSprite(), blue);
    // Clearly blue pixels only. The low threshold of 5 allows for thin antialiased strokes, whose
    // edge pixels are too dark to pass.
    EXPECT_GT(countPixels(0, 0, kWidth, kHeight, [](const Pixel& p) { return p[2] > 150 && p[0] < 60; }), 5);
}

TEST_F(LabelTest, PlatformTextAndItsShadowAreDrawnWhereTheLabelIs)
{
    Label* label = Label::createWithSystemFont("██", "sans-serif", 30);
    label->enableShadow(Color4B(255, 0, 0, 255), Size(6, -6));
    label->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    label->setPosition(Vec2(40, 40));
    scene->addChild(label);
    drawFrame();
    ASSERT_NE(label->getShadowSprite(), nullptr);
    // The shadow is a sprite of its own, placed at the offset within the label: 6 to the right and
    // 6 down, since y grows upwards.
    EXPECT_EQ(label->getShadowSprite()->getPosition(), Vec2(6, -6));

    const Size size = label->getContentSize();
    // White text inside the label's box, red shadow showing below and right of it only.
    const Pixel centre = at(40 + static_cast<int>(size.width / 2), 40 + static_cast<int>(size.height / 2));
    EXPECT_GT(centre[0], 200);
    EXPECT_GT(centre[1], 200);
    // The counted area runs from the right edge of the box to the edge of the view and starts at y
    // = 30, ten below the box, so the strip of shadow sticking out at the lower right falls into
    // it.
    const int redOutside = countPixels(40 + static_cast<int>(size.width), 30, kWidth, 40 + static_cast<int>(size.height),
                                       [](const Pixel& p) { return p[0] > 150 && p[1] < 60; });
    EXPECT_GT(redOutside, 10);
    // The label starts at x = 40; stopping at 35 leaves five columns for glyph edges that reach a
    // little past the box.
    EXPECT_EQ(countPixels(0, 0, 35, kHeight, inked), 0) << "nothing left of the label";

    label->disableEffect();
    // The shadow sprite is gone as soon as disableEffect returns, before the next frame.
    EXPECT_EQ(label->getShadowSprite(), nullptr);
    drawFrame();
    EXPECT_EQ(countPixels(0, 0, kWidth, kHeight, [](const Pixel& p) { return p[0] > 150 && p[1] < 60; }), 0);
}

TEST_F(LabelTest, OpacityAndColourReachTheTextSprite)
{
    Label* label = Label::createWithSystemFont("c", "sans-serif", 20);
    // The sprite must exist before colour and opacity are set, so that the values have to be
    // passed down to a living child. Neither change renders the text again, which is why one
    // sprite pointer serves until the text changes.
    label->getContentSize();
    label->setColor(Color3B(200, 100, 50));
    label->setOpacity(128);
    Sprite* text = label->getTextSprite();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getDisplayedColor(), Color3B(200, 100, 50));
    EXPECT_EQ(text->getDisplayedOpacity(), 128);
    // The argument is the opacity coming from the parent. It is multiplied with the label's own:
    // 128 × 128 / 255 is a little over 64 and is cut to 64, for the label and its sprite alike.
    label->updateDisplayedOpacity(128);
    EXPECT_EQ(label->getDisplayedOpacity(), 64);
    EXPECT_EQ(text->getDisplayedOpacity(), 64);

    const BlendFunc additive = BlendFunc::ADDITIVE;
    label->setBlendFunc(additive);
    EXPECT_EQ(text->getBlendFunc(), additive);
    // The new text replaces the sprite, so the pointer taken above must not be used any more and
    // the sprite is fetched again from the label.
    label->setString("d");
    label->getContentSize();
    EXPECT_EQ(label->getTextSprite()->getBlendFunc(), additive) << "a set blend function reaches new sprites";
}

TEST_F(LabelTest, ReleasedTextSpriteMayCallBackIntoTheLabel)
{
    Label* label = Label::createWithSystemFont("first", "sans-serif", 20);
    scene->addChild(label);
    label->getContentSize();
    // After the frame only the label holds its text sprite.
    director->mainLoop();
    int calls = 0;
    Size seen;
    // The probe starts with one reference and the sprite takes another. Once the first is
    // released, the sprite is the only owner, so the callback runs at the moment the sprite is
    // destroyed, in the middle of the label's update.
    auto* probe = new ReentrantRef([&] {
        ++calls;
        seen = label->getContentSize();
        label->getString();
        label->getLetter(0);
    });
    label->getTextSprite()->setUserObject(probe);
    probe->release();

    label->setString("second, longer");
    const Size size = label->getContentSize();
    // The callback asks for the size and a letter, both of which could start an update. One call
    // and one child show that it found the new content in place and did not start another round.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, size) << "the callback saw the finished update";
    EXPECT_EQ(label->getChildrenCount(), 1) << "exactly one text sprite";
}

// ---- Texture2D::initWithString ------------------------------------------------------------------

TEST_F(LabelTest, TextTexturesAreRenderedAtTheContentScale)
{
    // One texture object goes through all the attempts, so the failed ones must leave it fit for a
    // later success. It is not autoreleased and needs the release at the end.
    auto* texture = new Texture2D();
    EXPECT_FALSE(texture->initWithString("", "sans-serif", 20, Size::ZERO, TextHAlignment::CENTER,
                                         TextVAlignment::TOP));
    EXPECT_EQ(texture->getName(), 0u);

    FontDefinition bad;
    bad._fontName = "sans-serif";
    bad._fontSize = 20;
    // A value outside the supported alignments is turned down with an assertion and a false result
    // before the object becomes a text texture.
    bad._vertAlignment = static_cast<TextVAlignment>(7);
    EXPECT_FALSE(texture->initWithString("x", bad));
    EXPECT_TRUE(asserted("Not supported alignment format!"));

    ASSERT_TRUE(texture->initWithString("box", "sans-serif", 20, Size(50, 30), TextHAlignment::CENTER,
                                        TextVAlignment::CENTER));
    EXPECT_EQ(texture->getPixelsWide(), 50);
    EXPECT_EQ(texture->getPixelsHigh(), 30);
    EXPECT_TRUE(texture->hasPremultipliedAlpha());
    EXPECT_EQ(texture->getPixelFormat(), Texture2D::PixelFormat::RGBA8888);

    // The box is in points and the image in pixels: at a scale of 2, 50 × 30 points give 100 × 60
    // pixels, while the content size still reads 50 points.
    director->setContentScaleFactor(2.0f);
    ASSERT_TRUE(texture->initWithString("box", "sans-serif", 20, Size(50, 30), TextHAlignment::CENTER,
                                        TextVAlignment::CENTER));
    EXPECT_EQ(texture->getPixelsWide(), 100);
    EXPECT_EQ(texture->getPixelsHigh(), 60);
    EXPECT_FLOAT_EQ(texture->getContentSize().width, 50.0f);
    texture->release();
}

TEST_F(LabelTest, TextTexturesFollowTheDefaultAlphaFormat)
{
    // The default format is static and outlives this test, so it is saved here and put back at the
    // end. The checks in between are EXPECTs, which do not return early and so cannot skip the
    // restoring line.
    const auto before = Texture2D::getDefaultAlphaPixelFormat();
    Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);
    auto* texture = new Texture2D();
    EXPECT_TRUE(texture->initWithString("4444", "sans-serif", 16, Size::ZERO, TextHAlignment::LEFT,
                                        TextVAlignment::TOP));
    EXPECT_EQ(texture->getPixelFormat(), Texture2D::PixelFormat::RGBA4444);
    texture->release();
    Texture2D::setDefaultAlphaPixelFormat(before);
}

} // namespace
} // namespace lyra::test
