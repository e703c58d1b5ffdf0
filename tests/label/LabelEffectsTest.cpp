// Effects of atlas labels: the program chosen for each effect, outline and glow switching the
// TrueType atlas, disableEffect, the shadow pass, colour and opacity reaching the quads, and
// a mixed Chinese and Latin label with an outline and a shadow drawn headless and read back.
#include <gtest/gtest.h>

#include "LabelTestSupport.h"

#include "2d/text/FontAtlas.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/TextureAtlas.h"

namespace lyra::test {
namespace {

// Puts TrueType labels through outline, glow, shadow, colour and visibility changes and checks the
// outcome at three depths: the label's settings and program, the colours in its quads, and the
// pixels of a drawn frame. The helper here fetches the program state registered under a name, and
// comparing its pointer with the label's shows which shader is in use. Tests that look at pixels
// add the label to the scene and draw a frame before counting. They use the common fixture
// directly, with no setup of their own.
GLProgramState* shared(const char* name)
{
    return GLProgramState::getOrCreateWithGLProgramName(name);
}

// One label goes through all the effects in turn, so each step starts from what the previous one
// left. The order matters: the distance field that glow turns on decides the programs expected
// after it.
TEST_F(LabelTest, EachEffectDrawsWithItsProgram)
{
    Label* label = Label::createWithTTF("Ab", dejaVuPath(), 24);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::NORMAL);
    EXPECT_EQ(label->getGLProgramState(), shared(GLProgram::SHADER_NAME_LABEL_NORMAL)) << "TrueType uses the A8 program";

    label->enableOutline(Color4B(255, 0, 0, 255), 2);
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::OUTLINE);
    // The outline is part of the font configuration, not just a drawing setting, which is why
    // turning it on or off also changes the atlas.
    EXPECT_EQ(label->getTTFConfig().outlineSize, 2);
    EXPECT_EQ(label->getGLProgramState(), shared(GLProgram::SHADER_NAME_LABEL_OUTLINE));
    FontAtlas* outlined = label->getFontAtlas();
    label->getContentSize();

    label->disableEffect();
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::NORMAL);
    EXPECT_EQ(label->getTTFConfig().outlineSize, 0);
    EXPECT_NE(label->getFontAtlas(), outlined) << "back on the plain atlas";
    EXPECT_EQ(label->getGLProgramState(), shared(GLProgram::SHADER_NAME_LABEL_NORMAL));

    label->enableGlow(Color4B(0, 255, 0, 255));
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::GLOW);
    EXPECT_TRUE(label->getTTFConfig().distanceFieldEnabled);
    EXPECT_EQ(label->getGLProgramState(), shared(GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW));
    EXPECT_EQ(label->getEffectColor(), Color4B(0, 255, 0, 255));

    label->disableEffect();
    // Removing glow does not undo the distance field. The label goes to the plain distance-field
    // program, not back to the one it started with.
    EXPECT_EQ(label->getGLProgramState(), shared(GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL));

    // A shadow keeps the program.
    label->enableShadow();
    EXPECT_EQ(label->getGLProgramState(), shared(GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL));
    EXPECT_TRUE(label->isShadowEnabled());
    // disableEffect clears the shadow as well, though the effect type was already normal.
    label->disableEffect();
    EXPECT_FALSE(label->isShadowEnabled());
}

TEST_F(LabelTest, OutlinedTrueTypeConfigurationDropsTheDistanceField)
{
    // The last two arguments ask for a distance field and an outline of 1 at once. The two exclude
    // each other, and the outline wins.
    TTFConfig config(dejaVuPath().c_str(), 24, GlyphCollection::DYNAMIC, nullptr, true, 1);
    Label* label = Label::createWithTTF(config, "o");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->getTTFConfig().distanceFieldEnabled);
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::OUTLINE);
    EXPECT_EQ(label->getGLProgramState(), shared(GLProgram::SHADER_NAME_LABEL_OUTLINE));
    // Asking again for the outline it has changes nothing but the colour.
    FontAtlas* atlas = label->getFontAtlas();
    label->enableOutline(Color4B(1, 2, 3, 255), 1);
    EXPECT_EQ(label->getFontAtlas(), atlas);
    EXPECT_EQ(label->getEffectColor(), Color4B(1, 2, 3, 255));
}

TEST_F(LabelTest, ColourAndOpacityReachEveryQuad)
{
    Label* label = Label::createWithTTF("abc", dejaVuPath(), 20);
    ASSERT_NE(label, nullptr);
    label->getContentSize();
    label->setColor(Color3B(200, 100, 50));
    label->setOpacity(128);
    // The pointer is kept across the colour changes below. The text stays the same, so the quads
    // are updated in place and the same array shows the new colours.
    const V3F_C4B_T2F_Quad* quads = label->getTextureAtlas()->getQuads();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(quads[i].tl.colors, Color4B(200, 100, 50, 128)) << i;
        EXPECT_EQ(quads[i].br.colors, Color4B(200, 100, 50, 128)) << i;
    }
    label->setOpacityModifyRGB(true);
    EXPECT_TRUE(label->isOpacityModifyRGB());
    // Passes a parent opacity of 255, so the label keeps its own 128 and the colours are written
    // again. They are now multiplied by the opacity: 200 * 128 / 255 = 100, 100 gives 50 and 50
    // gives 25, rounded down.
    label->updateDisplayedOpacity(255);
    EXPECT_EQ(quads[0].bl.colors, Color4B(100, 50, 25, 128));

    label->setTextColor(Color4B(10, 20, 30, 40));
    EXPECT_EQ(label->getTextColor(), Color4B(10, 20, 30, 40));
    EXPECT_EQ(label->getTextColor2(), Color4B(10, 20, 30, 40));
}

TEST_F(LabelTest, TrueTypeTextColourPaintsTheGlyphs)
{
    // Full blocks fill their cells, so the middle of the label is ink whatever the font's details.
    // The limits of 10 and 240 leave room for smoothing at the edges.
    Label* label = Label::createWithTTF("██", dejaVuPath(), 40);
    ASSERT_NE(label, nullptr);
    label->setTextColor(Color4B(0, 255, 0, 255));
    label->setPosition(Vec2(kWidth / 2, kHeight / 2));
    scene->addChild(label);
    drawFrame();
    const Pixel centre = at(kWidth / 2, kHeight / 2);
    EXPECT_LT(centre[0], 10);
    EXPECT_GT(centre[1], 240);
    EXPECT_LT(centre[2], 10);
}

// The acceptance picture: white "登录Login" with a 2-pixel red outline and a blue shadow
// 6 points right and 6 down, on black.
TEST_F(LabelTest, MixedChineseAndLatinWithOutlineAndShadowInksTheExpectedRegions)
{
    Label* label = Label::createWithTTF("登录Login", wqyPath(), 32);
    ASSERT_NE(label, nullptr);
    label->enableOutline(Color4B(255, 0, 0, 255), 2);
    // Heights grow upwards, so a negative height moves the shadow down. Regions below the text
    // therefore have smaller y values in the counts that follow.
    label->enableShadow(Color4B(0, 0, 255, 255), Size(6, -6));
    label->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    label->setPosition(Vec2(20, 40));
    scene->addChild(label);
    drawFrame();

    const Size size = label->getContentSize();
    ASSERT_GT(size.width, 100.0f);
    const int x0 = 20;
    const int y0 = 40;
    const int x1 = x0 + static_cast<int>(size.width);
    const int y1 = y0 + static_cast<int>(size.height);
    // The thresholds leave gaps between the colours, so smoothed edge pixels count as none of
    // them: (255, 120, 120), between fill and outline, is neither white nor red. The last test is
    // looser and catches ink of any colour.
    auto white = [](const Pixel& p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    auto red = [](const Pixel& p) { return p[0] > 150 && p[1] < 80 && p[2] < 80; };
    auto blue = [](const Pixel& p) { return p[2] > 150 && p[0] < 80 && p[1] < 80; };
    auto inked = [](const Pixel& p) { return p[0] > 40 || p[1] > 40 || p[2] > 40; };

    // Where the Chinese ends and the Latin starts.
    const auto& info = label->getLettersInfo();
    ASSERT_GE(label->getLettersShown(), 7);
    // Letters 0 and 1 are the Chinese ones, so letter 2 is the L. Its left edge, moved by the
    // label's position, divides the picture.
    const int split = x0 + static_cast<int>(info[2].position.x);

    // Fill and outline in both halves.
    EXPECT_GT(countPixels(x0, y0, split, y1, white), 30) << "Chinese fill";
    EXPECT_GT(countPixels(split, y0, x1, y1, white), 30) << "Latin fill";
    EXPECT_GT(countPixels(x0, y0, split, y1, red), 30) << "Chinese outline";
    EXPECT_GT(countPixels(split, y0, x1, y1, red), 30) << "Latin outline";
    // The shadow shows below and right of the text.
    EXPECT_GT(countPixels(x0, y0 - 6, x1 + 6, y1 - 6, blue), 30) << "shadow";
    EXPECT_EQ(countPixels(x0, y1, x1, y1 + 2, blue), 0) << "no shadow above the text";
    // Nothing outside the label's box and its shadow.
    EXPECT_EQ(countPixels(0, 0, x0 - 1, kHeight, inked), 0);
    // The shadow reaches 6 past the box on the right and below, and 2 more are allowed for
    // smoothing: below, the empty region ends at 40 − 8 = 32. Left and above there is no shadow,
    // so one pixel is enough.
    EXPECT_EQ(countPixels(x1 + 8, 0, kWidth, kHeight, inked), 0);
    EXPECT_EQ(countPixels(0, y1 + 1, kWidth, kHeight, inked), 0);
    EXPECT_EQ(countPixels(0, 0, kWidth, y0 - 8, inked), 0);

    // The shadow pass leaves the label's own colour as it was.
    EXPECT_EQ(label->getColor(), Color3B::WHITE);
    EXPECT_EQ(label->getTextureAtlas()->getQuads()[0].tl.colors, Color4B(255, 255, 255, 255));
}

TEST_F(LabelTest, InvisibleOrOffScreenLabelsQueueNothing)
{
    Label* label = Label::createWithTTF("gone", dejaVuPath(), 30);
    ASSERT_NE(label, nullptr);
    label->setPosition(Vec2(-500, -500));
    scene->addChild(label);
    drawFrame();
    EXPECT_EQ(countPixels(0, 0, kWidth, kHeight, [](const Pixel& p) { return p[0] > 40; }), 0);
    label->setPosition(Vec2(kWidth / 2, kHeight / 2));
    label->setVisible(false);
    drawFrame();
    EXPECT_EQ(countPixels(0, 0, kWidth, kHeight, [](const Pixel& p) { return p[0] > 40; }), 0);
    // The last step shows the two zero counts mean something: the same label, in view and visible,
    // does produce pixels that this count finds.
    label->setVisible(true);
    drawFrame();
    EXPECT_GT(countPixels(0, 0, kWidth, kHeight, [](const Pixel& p) { return p[0] > 40; }), 20);
}

} // namespace
} // namespace lyra::test
