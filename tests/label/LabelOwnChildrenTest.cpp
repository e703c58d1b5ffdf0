// A label's own children (the platform-text sprite and its shadow, the batches of later atlas
// pages) taken away by the public removal calls, page batches after a font switch and after
// an atlas purge the label did not hear (it was off the stage), and the older wrappers whose
// inner label is removed. Run under the sanitizer build: the faults these guard against are
// reads of freed children.
#include <gtest/gtest.h>

#include "2d/BMFontFixtures.h"
#include "LabelTestSupport.h"

#include "2d/text/FontAtlas.h"
#include "2d/text/FontFNT.h"
#include "2d/text/LabelBMFont.h"
#include "2d/text/LabelTTF.h"
#include "2d/sprites/Sprite.h"
#include "base/RefGuard.h"
#include "base/StringUtils.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

bool ownChildInked(const Pixel& p)
{
    return p[0] > 100 || p[1] > 100 || p[2] > 100;
}

// Enough large Chinese glyphs at 64 points to fill more than one 512 × 512 page.
std::string pagesOfChinese(size_t from = 0, size_t count = 96)
{
    const std::u16string chars =
        u"天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳云腾致雨露结为霜金生丽水玉出昆冈"
        u"剑号巨阙珠称夜光果珍李柰菜重芥姜海咸河淡鳞潜羽翔龙师火帝鸟官人皇始制文字乃服衣裳推位让国";
    std::string utf8;
    StringUtils::UTF16ToUTF8(chars.substr(from, count), utf8);
    return utf8;
}

// One way of taking a label's children away, as scripts reach them.
struct Removal
{
    const char* what;
    std::function<void(Node*)> remove;
};

const std::vector<Removal>& removals()
{
    static const std::vector<Removal> all = {
        {"removeAllChildren", [](Node* parent) { parent->removeAllChildren(); }},
        {"removeAllChildrenWithCleanup(false)",
         [](Node* parent) { parent->removeAllChildrenWithCleanup(false); }},
        {"removeChild of each",
         [](Node* parent) {
             const Vector<Node*> children = parent->getChildren();
             for (Node* child : children) {
                 parent->removeChild(child, true);
             }
         }},
        {"removeFromParent of each",
         [](Node* parent) {
             const Vector<Node*> children = parent->getChildren();
             for (Node* child : children) {
                 child->removeFromParent();
             }
         }},
    };
    return all;
}

class LabelOwnChildrenTest : public LabelTest
{
protected:
    void TearDown() override
    {
        FontFNT::purgeCachedData();
        LabelTest::TearDown();
    }

    // Every page of the label's atlas is drawn by the batch of that page, each batch holds
    // the quads of its own page's letters, and no batch is left over from another font.
    static void expectPagesBound(Label* label)
    {
        FontAtlas* atlas = label->getFontAtlas();
        ASSERT_NE(atlas, nullptr);
        EXPECT_EQ(label->getTexture(), atlas->getTexture(0)) << "page 0 is the label itself";
        std::vector<SpriteBatchNode*> pages(atlas->getTextures().size(), nullptr);
        pages[0] = label;
        for (Node* child : label->getChildren()) {
            auto* batch = dynamic_cast<SpriteBatchNode*>(child);
            if (!batch) {
                continue;
            }
            bool found = false;
            for (const auto& page : atlas->getTextures()) {
                if (page.second == batch->getTexture()) {
                    found = true;
                    EXPECT_EQ(pages[static_cast<size_t>(page.first)], nullptr)
                        << "two batches for page " << page.first;
                    pages[static_cast<size_t>(page.first)] = batch;
                }
            }
            EXPECT_TRUE(found) << "a batch draws from a texture that is no page of the atlas";
        }
        std::vector<ssize_t> expected(pages.size(), 0);
        const auto& info = label->getLettersInfo();
        for (int i = 0; i < label->getLettersShown(); ++i) {
            const FontLetterDefinition& def = info[static_cast<size_t>(i)].def;
            if (!def.validDefinition) {
                continue;
            }
            FontLetterDefinition current;
            ASSERT_TRUE(atlas->getLetterDefinitionForChar(def.letterCharUTF16, current)) << "letter " << i;
            EXPECT_EQ(def.textureID, current.textureID) << "letter " << i;
            EXPECT_EQ(def.U, current.U) << "letter " << i;
            EXPECT_EQ(def.V, current.V) << "letter " << i;
            ++expected[static_cast<size_t>(def.textureID)];
        }
        for (size_t page = 0; page < pages.size(); ++page) {
            if (expected[page] == 0) {
                continue;
            }
            ASSERT_NE(pages[page], nullptr) << "no batch for page " << page;
            EXPECT_EQ(pages[page]->getTextureAtlas()->getTotalQuads(), expected[page]) << "page " << page;
        }
    }

    int inkedPixels() const { return countPixels(0, 0, kWidth, kHeight, ownChildInked); }
};

TEST_F(LabelOwnChildrenTest, PlatformTextSurvivesItsSpritesBeingRemoved)
{
    for (const Removal& removal : removals()) {
        SCOPED_TRACE(removal.what);
        Label* label = Label::createWithSystemFont("███", "sans-serif", 30);
        label->enableShadow(Color4B(255, 0, 0, 255), Size(3, -3));
        label->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
        label->setPosition(Vec2(20, 30));
        scene->addChild(label);
        // After the frame only the label's children list holds the text and shadow sprites.
        drawFrame();
        ASSERT_NE(label->getTextSprite(), nullptr);
        ASSERT_NE(label->getShadowSprite(), nullptr);

        removal.remove(label);
        EXPECT_EQ(label->getTextSprite(), nullptr);
        EXPECT_EQ(label->getShadowSprite(), nullptr);
        // The same text still shows: the label renders it again.
        drawFrame();
        ASSERT_NE(label->getTextSprite(), nullptr);
        EXPECT_EQ(label->getTextSprite()->getParent(), label);
        EXPECT_GT(inkedPixels(), 100);

        removal.remove(label);
        label->setString("██");
        const Size size = label->getContentSize();
        EXPECT_GT(size.width, 0.0f);
        ASSERT_NE(label->getTextSprite(), nullptr);
        EXPECT_EQ(label->getTextSprite()->getParent(), label);
        drawFrame();
        EXPECT_GT(inkedPixels(), 100);
        ASSERT_NE(label->getShadowSprite(), nullptr);
        EXPECT_EQ(label->getShadowSprite()->getParent(), label);
        EXPECT_EQ(label->getChildrenCount(), 2) << "one text sprite and one shadow";
        label->removeFromParent();
        drawFrame();
    }
}

TEST_F(LabelOwnChildrenTest, TrueTypeLabelSurvivesItsPageBatchesBeingRemoved)
{
    for (const Removal& removal : removals()) {
        SCOPED_TRACE(removal.what);
        Label* label = Label::createWithTTF(pagesOfChinese(), wqyPath(), 64);
        ASSERT_NE(label, nullptr);
        scene->addChild(label);
        drawFrame();
        ASSERT_GT(label->getFontAtlas()->getTextures().size(), 1u) << "the text must span pages";
        ASSERT_GT(label->getChildrenCount(), 0);
        // A letter sprite on a later page too.
        ASSERT_NE(label->getLetter(label->getStringLength() - 1), nullptr);

        removal.remove(label);
        EXPECT_EQ(label->getChildrenCount(), 0);
        drawFrame();
        expectPagesBound(label);

        removal.remove(label);
        label->setString(pagesOfChinese(10, 80));
        label->getContentSize();
        expectPagesBound(label);
        EXPECT_NE(label->getLetter(label->getStringLength() - 1), nullptr);
        drawFrame();
        label->removeFromParent();
        drawFrame();
    }
}

// Letter sprites asked for in any order, some taken away in each way scripts have, one
// retagged: each request answers the child the label holds with that tag (the same sprite
// again, a new one after its sprite left), and the batch lists its sprites in quad order.
TEST_F(LabelOwnChildrenTest, LetterSpritesFoundByIndexAfterRemovalsAndRetags)
{
    struct Case
    {
        const char* what;
        std::vector<int> asked;                       // letters asked for, in order
        std::function<void(Label*, Sprite*)> takeOut; // applied to the sprite of asked[1]
        int retagTo;                                  // asked[0]'s sprite given this tag (-1: none)
    };
    const Case cases[] = {
        {"removeChild", {6, 2, 9, 0}, [](Label* l, Sprite* s) { l->removeChild(s, true); }, -1},
        {"removeFromParent", {1, 3, 5, 7}, [](Label*, Sprite* s) { s->removeFromParent(); }, -1},
        {"removeChildByTag", {9, 8, 7, 6}, [](Label* l, Sprite* s) { l->removeChildByTag(s->getTag()); }, -1},
        {"text shortened and given back", {0, 8, 4},
         [](Label* l, Sprite*) { l->setString("abcde"); l->getContentSize(); l->setString("abcdefghij"); }, -1},
        {"removeAllChildren", {2, 5}, [](Label* l, Sprite*) { l->removeAllChildren(); }, -1},
        {"a retagged letter", {4, 3, 8}, [](Label* l, Sprite* s) { l->removeChild(s, true); }, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Label* label = Label::createWithTTF("abcdefghij", dejaVuPath(), 20);
        ASSERT_NE(label, nullptr);
        scene->addChild(label);
        std::vector<Sprite*> made;
        for (int index : c.asked) {
            Sprite* sprite = label->getLetter(index);
            ASSERT_NE(sprite, nullptr) << "letter " << index;
            EXPECT_EQ(sprite->getTag(), index);
            EXPECT_EQ(label->getLetter(index), sprite) << "the same sprite again, letter " << index;
            made.push_back(sprite);
        }
        // The batch's list follows the quads whatever order the letters were asked in.
        const auto& listed = label->getDescendants();
        ASSERT_EQ(listed.size(), c.asked.size());
        for (size_t i = 1; i < listed.size(); ++i) {
            EXPECT_LT(listed[i - 1]->getAtlasIndex(), listed[i]->getAtlasIndex()) << "entry " << i;
        }
        for (Sprite* sprite : listed) {
            EXPECT_EQ(sprite->getAtlasIndex(), label->getLettersInfo()[static_cast<size_t>(sprite->getTag())].atlasIndex);
        }

        Sprite* retagged = nullptr;
        if (c.retagTo >= 0) {
            retagged = made[0];
            retagged->setTag(c.retagTo);
        }
        const int gone = c.asked[1];
        RefGuard keep(made[1]);
        c.takeOut(label, made[1]);
        ASSERT_EQ(made[1]->getParent(), nullptr);

        // Every request answers what a search of the label's children by tag finds, or a new
        // sprite where none has the tag.
        for (int index = 0; index < 10; ++index) {
            Node* holder = label->getChildByTag(index);
            Sprite* sprite = label->getLetter(index);
            ASSERT_NE(sprite, nullptr) << "letter " << index;
            if (holder) {
                EXPECT_EQ(sprite, holder) << "letter " << index;
            } else {
                EXPECT_EQ(sprite->getTag(), index);
                EXPECT_EQ(sprite->getParent(), label);
            }
            EXPECT_NE(sprite, made[1]) << "the sprite taken out answered again, letter " << index;
            EXPECT_EQ(label->getLetter(index), sprite) << "letter " << index;
        }
        if (retagged) {
            EXPECT_EQ(label->getLetter(c.retagTo), retagged);
            EXPECT_NE(label->getLetter(c.asked[0]), retagged);
        }
        EXPECT_NE(label->getLetter(gone), made[1]);
        label->removeFromParent();
    }
}

TEST_F(LabelOwnChildrenTest, AChildDyingDuringTheRemovalMayCallBackIntoTheLabel)
{
    struct Case
    {
        const char* what;
        std::function<Label*()> make;
        std::string newText;
    };
    const Case cases[] = {
        {"platform text", [] { return Label::createWithSystemFont("first", "sans-serif", 20); },
         "from the child"},
        {"TrueType pages", [] { return Label::createWithTTF(pagesOfChinese(), wqyPath(), 64); },
         pagesOfChinese(5, 70)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Label* label = c.make();
        ASSERT_NE(label, nullptr);
        scene->addChild(label);
        drawFrame();
        ASSERT_GT(label->getChildrenCount(), 0);
        int calls = 0;
        auto* probe = new ReentrantRef([&] {
            ++calls;
            label->getContentSize();
            label->setString(c.newText);
            label->getContentSize();
            label->getLetter(0);
        });
        label->getChildren().at(0)->setUserObject(probe);
        probe->release();

        label->removeAllChildren();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(label->getString(), c.newText);
        label->getContentSize();
        drawFrame();
        EXPECT_GT(inkedPixels(), 20);
        if (label->getFontAtlas()) {
            expectPagesBound(label);
        } else {
            ASSERT_NE(label->getTextSprite(), nullptr);
            EXPECT_EQ(label->getTextSprite()->getParent(), label);
        }
        label->removeFromParent();
        drawFrame();
    }
}

TEST_F(LabelOwnChildrenTest, SwitchingFontsRebindsEveryPageBatch)
{
    Label* label = Label::createWithTTF(pagesOfChinese(), wqyPath(), 64);
    ASSERT_NE(label, nullptr);
    scene->addChild(label);
    drawFrame();
    const size_t firstPages = label->getFontAtlas()->getTextures().size();
    ASSERT_GT(firstPages, 1u);

    // Another font with as many pages: every later page must come from the new atlas.
    ASSERT_TRUE(label->setTTFConfig(TTFConfig(wqyPath().c_str(), 60)));
    label->getContentSize();
    ASSERT_GT(label->getFontAtlas()->getTextures().size(), 1u);
    expectPagesBound(label);
    drawFrame();

    // A font of one page leaves no batch of the old pages behind.
    ASSERT_TRUE(label->setTTFConfig(TTFConfig(wqyPath().c_str(), 12)));
    label->getContentSize();
    ASSERT_EQ(label->getFontAtlas()->getTextures().size(), 1u);
    expectPagesBound(label);
    EXPECT_EQ(label->getChildrenCount(), 0);

    // And back to many pages.
    ASSERT_TRUE(label->setTTFConfig(TTFConfig(wqyPath().c_str(), 64)));
    label->getContentSize();
    expectPagesBound(label);
    drawFrame();
}

TEST_F(LabelOwnChildrenTest, ALabelOffTheStageDrawsFromTheAtlasAfterAPurge)
{
    Label* onStage = Label::createWithTTF(pagesOfChinese(), wqyPath(), 64);
    Label* offStage = Label::createWithTTF(pagesOfChinese(), wqyPath(), 64);
    ASSERT_NE(onStage, nullptr);
    ASSERT_NE(offStage, nullptr);
    ASSERT_EQ(onStage->getFontAtlas(), offStage->getFontAtlas());
    scene->addChild(onStage);
    offStage->retain();
    offStage->getContentSize();
    drawFrame();
    FontAtlas* atlas = offStage->getFontAtlas();
    ASSERT_GT(atlas->getTextures().size(), 1u);
    ASSERT_FALSE(offStage->isRunning());

    // The label off the stage does not hear the purge; the one on it lays out at once and
    // fills fresh pages.
    FontAtlasCache::purgeCachedData();
    expectPagesBound(onStage);

    // New text on the label that missed the purge.
    offStage->setString(pagesOfChinese(3, 90));
    offStage->getContentSize();
    expectPagesBound(offStage);

    // The same text again after a second purge, drawn once the label is on the stage.
    FontAtlasCache::purgeCachedData();
    onStage->removeFromParent();
    scene->addChild(offStage);
    offStage->release();
    drawFrame();
    expectPagesBound(offStage);
    EXPECT_GT(inkedPixels(), 100);
}

// ---- the older wrappers ----

class WrapperInnerLabelTest : public LabelOwnChildrenTest
{
protected:
    void SetUp() override
    {
        LabelOwnChildrenTest::SetUp();
        const std::string dir = testWorkDir() + "/own-children-fonts";
        mkdir(testWorkDir().c_str(), 0755);
        mkdir(dir.c_str(), 0755);
        const FixtureFont font = sampleFixtureFont();
        fnt = dir + "/sample.fnt";
        const std::string text = bmfontText(font);
        ASSERT_TRUE(writeFileBytes(fnt, Bytes(text.begin(), text.end())));
        ASSERT_TRUE(writeFileBytes(dir + "/" + font.page, bmfontPagePNG(font)));
    }

    std::string fnt;
};

TEST_F(WrapperInnerLabelTest, WrappersKeepWorkingWhenTheirLabelIsRemoved)
{
    const std::vector<Removal> ways = {
        removals()[0],
        removals()[2],
        {"removeFromParent of the label",
         [](Node* wrapper) { wrapper->getChildren().at(0)->removeFromParent(); }},
    };
    for (const Removal& removal : ways) {
        SCOPED_TRACE(removal.what);
        LabelTTF* ttf = LabelTTF::create("platform", "sans-serif", 18);
        LabelBMFont* bmfont = LabelBMFont::create("AVa", fnt);
        ASSERT_NE(bmfont, nullptr);
        scene->addChild(ttf);
        scene->addChild(bmfont);
        drawFrame();

        removal.remove(ttf);
        removal.remove(bmfont);
        EXPECT_EQ(ttf->getChildrenCount(), 0);
        EXPECT_EQ(bmfont->getChildrenCount(), 0);
        // After a frame nothing but the wrappers could still hold the labels.
        drawFrame();

        ttf->setString("still here");
        ttf->setFontSize(20);
        ttf->setDimensions(Size(100, 30));
        ttf->enableStroke(Color3B::RED, 1);
        ttf->setFlippedX(true);
        EXPECT_EQ(ttf->getString(), "still here");
        EXPECT_GT(ttf->getContentSize().width, 0.0f);
        ttf->getBoundingBox();
        EXPECT_NE(ttf->getDescription().find("still here"), std::string::npos);

        bmfont->setString("aV");
        bmfont->setWidth(50);
        bmfont->setAlignment(TextHAlignment::RIGHT);
        bmfont->setColor(Color3B::GREEN);
        bmfont->setOpacityModifyRGB(true);
        EXPECT_EQ(bmfont->getString(), "aV");
        EXPECT_GT(bmfont->getContentSize().width, 0.0f);
        EXPECT_NE(bmfont->getLetter(1), nullptr);
        EXPECT_NE(bmfont->getChildByTag(0), nullptr);
        bmfont->getBoundingBox();
        EXPECT_TRUE(bmfont->isOpacityModifyRGB());
        drawFrame();
        ttf->removeFromParent();
        bmfont->removeFromParent();
        drawFrame();
    }
}

} // namespace
} // namespace lyra::test
