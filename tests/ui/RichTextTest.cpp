// Rich text laid out on one line and wrapped to a width: where its runs, images and nodes go,
// how a run too long for its line is split (at least one character per line, so that no
// width makes it loop), UTF-8 cut by characters without reading past the text, a rebuild
// whose nodes change the element list, and the runs and an inline image drawn into the
// headless view and read back at their laid-out places.
#include "ui/UITestSupport.h"

#include "2d/text/Label.h"
#include "2d/LayerColor.h"
#include "2d/sprites/Sprite.h"
#include "ui/UIRichText.h"

#include <functional>

namespace lyra::test {
namespace {

using ui::RichElementCustomNode;
using ui::RichElementImage;
using ui::RichElementText;
using ui::RichText;
using ui::rich_text_detail::utf8_substr;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A node of a given size, running a function when it leaves the stage.
class SizedNode : public Node
{
public:
    static SizedNode* create(float w, float h)
    {
        auto* node = new SizedNode();
        node->init();
        node->setContentSize(Size(w, h));
        node->autorelease();
        return node;
    }
    void onExit() override
    {
        Node::onExit();
        if (onLeave) {
            std::function<void()> run = onLeave;
            run();
        }
    }
    std::function<void()> onLeave;
};

class RichTextTest : public UITest
{
protected:
    RichText* make(bool wrapped, float width = 100, float height = 100)
    {
        RichText* text = RichText::create();
        if (wrapped) {
            text->ignoreContentAdaptWithSize(false);
            text->setContentSize(Size(width, height));
        }
        return text;
    }
    static RichElementCustomNode* node(float w, float h, int tag = 0)
    {
        return RichElementCustomNode::create(tag, Color3B::WHITE, 255, SizedNode::create(w, h));
    }
    // The laid-out renderers in the order they were placed (the container's children).
    static std::vector<Node*> placed(RichText* text)
    {
        std::vector<Node*> nodes;
        for (Node* child : text->getRendererContainer()->getChildren()) {
            nodes.push_back(child);
        }
        return nodes;
    }
    static float labelWidth(const std::string& s, float size)
    {
        return Label::createWithTTF(s, kFont, size)->getContentSize().width;
    }
};

TEST_F(RichTextTest, OneLineRunsSideBySide)
{
    RichText* text = make(false);
    text->pushBackElement(node(50, 20));
    text->pushBackElement(node(30, 24));
    text->pushBackElement(node(20, 18));
    text->formatText();

    EXPECT_EQ(text->getContentSize(), Size(100, 24));
    EXPECT_EQ(text->getRendererContainer()->getContentSize(), Size(100, 24));
    const std::vector<Node*> nodes = placed(text);
    ASSERT_EQ(nodes.size(), 3u);
    const float xs[] = {0, 50, 80};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(nodes[i]->getPosition(), Vec2(xs[i], 0)) << i;
        EXPECT_EQ(nodes[i]->getAnchorPoint(), Vec2::ZERO) << i;
    }
}

TEST_F(RichTextTest, NodesWrapWhenTheyOverflowTheLine)
{
    struct Case
    {
        std::vector<float> widths;
        // (x, line from the top) of each node.
        std::vector<std::pair<float, int>> places;
    };
    const Case cases[] = {
        // An image 60 wide after 50 moves to the next line, where 40 stays free.
        {{50, 60, 40}, {{0, 0}, {0, 1}, {60, 1}}},
        {{50, 60, 41}, {{0, 0}, {0, 1}, {0, 2}}},
        // Wider than the whole line: alone on a new line, even from an empty one.
        {{150, 10}, {{0, 1}, {0, 2}}},
        {{100, 0, 1}, {{0, 0}, {100, 0}, {0, 1}}},
    };
    for (const Case& c : cases) {
        RichText* text = make(true, 100, 100);
        for (float w : c.widths) {
            text->pushBackElement(node(w, 10));
        }
        text->formatText();
        const std::vector<Node*> nodes = placed(text);
        ASSERT_EQ(nodes.size(), c.places.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            // Lines of 10 from the top of a 100-high widget, no vertical space; an empty line
            // has no height.
            const int line = c.places[i].second;
            EXPECT_EQ(nodes[i]->getPositionX(), c.places[i].first) << i;
            if (c.widths[0] <= 100) {
                EXPECT_EQ(nodes[i]->getPositionY(), 100 - 10 * (line + 1)) << i;
            }
        }
    }
}

TEST_F(RichTextTest, VerticalSpaceGoesAboveEveryLine)
{
    RichText* text = make(true, 100, 100);
    text->setVerticalSpace(5);
    text->pushBackElement(node(60, 20));
    text->pushBackElement(node(60, 30));
    text->formatText();
    const std::vector<Node*> nodes = placed(text);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->getPosition(), Vec2(0, 75));
    EXPECT_EQ(nodes[1]->getPosition(), Vec2(0, 40));
    EXPECT_EQ(text->getContentSize(), Size(100, 100));
}

TEST_F(RichTextTest, ALongRunIsSplitByTheShareThatFits)
{
    const std::string run(30, 'a');
    const float w = labelWidth(run, 20);
    ASSERT_GT(w, 0);
    // Half the run's width: (1 - 0.5) × 30 = 15 characters stay on the first line.
    RichText* text = make(true, w / 2, 200);
    text->pushBackElement(RichElementText::create(1, Color3B(255, 0, 0), 200, run, kFont, 20));
    text->formatText();

    const std::vector<Node*> nodes = placed(text);
    ASSERT_GE(nodes.size(), 2u);
    auto* first = dynamic_cast<Label*>(nodes[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getString(), std::string(15, 'a'));
    EXPECT_EQ(first->getColor(), Color3B(255, 0, 0));
    EXPECT_EQ(first->getOpacity(), 200);
    std::string rest;
    for (size_t i = 1; i < nodes.size(); ++i) {
        auto* label = dynamic_cast<Label*>(nodes[i]);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getPositionX(), 0) << "each later fragment starts a line";
        EXPECT_LT(label->getPositionY(), first->getPositionY());
        rest += label->getString();
    }
    EXPECT_EQ(rest, std::string(15, 'a'));
}

TEST_F(RichTextTest, NoWidthStillEndsWithACharacterPerLine)
{
    const std::string cjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    struct Case
    {
        float width;
        std::string text;
        std::string font;
        size_t fragments;
    };
    const Case cases[] = {
        {0, "abc", kFont, 3},
        {1, "你好吗", cjk, 3},
        {0.5f, "a", kFont, 1},
        {0, "", kFont, 0},
    };
    for (const Case& c : cases) {
        RichText* text = make(true, c.width, 50);
        text->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, c.text, c.font, 16));
        text->formatText();
        const std::vector<Node*> nodes = placed(text);
        size_t shown = 0;
        float lastY = 1e9f;
        for (Node* n : nodes) {
            auto* label = dynamic_cast<Label*>(n);
            ASSERT_NE(label, nullptr);
            if (label->getString().empty()) {
                continue;
            }
            EXPECT_EQ(ui::rich_text_detail::utf8_length(label->getString()), 1u) << c.text;
            EXPECT_LT(label->getPositionY(), lastY);
            lastY = label->getPositionY();
            ++shown;
        }
        EXPECT_EQ(shown, c.fragments) << c.text;
    }

    // After a node wider than the line the space left is negative; a run still ends.
    RichText* text = make(true, 10, 50);
    text->pushBackElement(node(40, 10));
    text->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, "xyz", kFont, 16));
    text->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, "", kFont, 16));
    text->formatText();
    EXPECT_GE(placed(text).size(), 4u);
}

TEST_F(RichTextTest, Utf8SubstrCountsCharactersAndNeverReadsPast)
{
    struct Case
    {
        std::string text;
        unsigned long start;
        unsigned long length;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 1, 5, "bc"},
        {"abc", 0, 0, ""},
        {"abc", 3, 1, ""},
        {"abc", 7, 1, ""},
        {"你好吗", 1, 1, "好"},
        {"a你b", 1, 2, "你b"},
        {"a\xff" "b", 0, 3, ""},
        {"a\x80" "b", 0, 1, "a"},
        {"a\x80" "b", 0, 2, ""},
        {"ab\xff", 0, 2, "ab"},
        // A sequence cut off by the end of the text ends there.
        {std::string("\xe4\xbd", 2), 0, 1, std::string("\xe4\xbd", 2)},
        {std::string("a\xf0", 2), 1, 4, std::string("\xf0", 1)},
        {"\xf0\x9f\x98\x80x", 1, 1, "x"},
    };
    for (const Case& c : cases) {
        // An exact-size heap copy: reading past it is caught by the address sanitizer.
        std::unique_ptr<char[]> bytes(new char[c.text.size()]);
        std::copy(c.text.begin(), c.text.end(), bytes.get());
        const std::string text(bytes.get(), c.text.size());
        EXPECT_EQ(utf8_substr(text, c.start, c.length), c.expected) << c.text << " " << c.start;
    }
}

TEST_F(RichTextTest, InvalidUtf8IsLaidOutAndEnds)
{
    const std::string texts[] = {"\xff\xfe\xfd", std::string("\x80\x80\x80\x80 abc", 8), "ok\xc3", "\xe4\xbd\xa0\xff tail"};
    for (const std::string& s : texts) {
        for (float width : {0.0f, 3.0f, 20.0f, 1000.0f}) {
            RichText* text = make(true, width, 40);
            text->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, s, kFont, 14));
            scene->addChild(text);
            drawFrame();
            EXPECT_LE(placed(text).size(), s.size() + 1);
            text->removeFromParent();
        }
    }
}

TEST_F(RichTextTest, ElementChangesRebuildOnTheNextVisit)
{
    RichText* text = make(false);
    scene->addChild(text);
    // Ours across frames (each frame drains the pool).
    RichElementCustomNode* a = node(10, 10, 1);
    RichElementCustomNode* b = node(20, 10, 2);
    a->retain();
    b->retain();
    struct Drop
    {
        Ref* a;
        Ref* b;
        ~Drop()
        {
            a->release();
            b->release();
        }
    } drop{a, b};
    text->pushBackElement(a);
    drawFrame();
    EXPECT_EQ(text->getContentSize(), Size(10, 10));
    text->insertElement(b, 0);
    EXPECT_EQ(text->getContentSize(), Size(10, 10)) << "not before the visit";
    drawFrame();
    EXPECT_EQ(text->getContentSize(), Size(30, 10));
    text->removeElement(0);
    drawFrame();
    EXPECT_EQ(text->getContentSize(), Size(10, 10));
    text->removeElement(a);
    drawFrame();
    EXPECT_EQ(text->getContentSize(), Size(0, 0));

    // Indexes outside the list change nothing.
    text->pushBackElement(a);
    text->insertElement(b, 2);
    text->insertElement(b, -1);
    text->removeElement(1);
    text->removeElement(-1);
    drawFrame();
    EXPECT_EQ(text->getContentSize(), Size(10, 10));

    // Resizing alone does not rebuild; switching to wrapped lines does.
    text->setContentSize(Size(5, 50));
    drawFrame();
    EXPECT_EQ(placed(text).at(0)->getPosition(), Vec2(0, 0));
    text->ignoreContentAdaptWithSize(false);
    drawFrame();
    EXPECT_EQ(text->getContentSize(), Size(5, 50));
    EXPECT_EQ(placed(text).at(0)->getPosition(), Vec2(0, 40)) << "a new line below an empty first one";
}

TEST_F(RichTextTest, ARendererLeavingCanChangeTheElementsDuringARebuild)
{
    RichText* text = make(false);
    scene->addChild(text);
    auto* leaving = SizedNode::create(10, 10);
    RichElementCustomNode* first = RichElementCustomNode::create(0, Color3B::WHITE, 255, leaving);
    text->pushBackElement(first);
    text->pushBackElement(node(20, 10));
    drawFrame();
    EXPECT_EQ(text->getContentSize(), Size(30, 10));

    // The next rebuild takes the nodes out first; this one then removes its own element,
    // releasing it (and the node) while the rebuild runs.
    leaving->onLeave = [text, first, leaving] {
        leaving->onLeave = nullptr;
        text->removeElement(first);
    };
    text->pushBackElement(node(5, 10));
    drawFrame();
    drawFrame();
    EXPECT_EQ(text->getContentSize(), Size(25, 10));
}

TEST_F(RichTextTest, DisabledRichTextIsNeitherBuiltNorDrawn)
{
    RichText* text = make(false);
    text->setAnchorPoint(Vec2::ZERO);
    text->setPosition(Vec2(10, 10));
    auto* layer = LayerColor::create(Color4B(0, 0, 255, 255), 30, 30);
    // On one line the node takes the element's colour.
    text->pushBackElement(RichElementCustomNode::create(0, Color3B(0, 0, 255), 255, layer));
    text->setEnabled(false);
    scene->addChild(text);
    std::vector<uint8_t> pixels = drawFrame();
    EXPECT_EQ(text->getContentSize(), Size(0, 0));
    EXPECT_NE(at(pixels, 20, 20), (Pixel{0, 0, 255, 255}));
    text->setEnabled(true);
    pixels = drawFrame();
    EXPECT_EQ(at(pixels, 20, 20), (Pixel{0, 0, 255, 255}));
}

TEST_F(RichTextTest, RunsAndAnInlineImageReadBackAtTheirPlaces)
{
    // A white background, then: a red run, a green 16 × 16 image, a blue 12 × 12 node.
    auto* back = LayerColor::create(Color4B(255, 255, 255, 255), kViewW, kViewH);
    scene->addChild(back);
    Bytes rgba(16 * 16 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i + 1] = 255;
        rgba[i + 3] = 255;
    }
    const std::string image = writePNG("gem.png", 16, 16, rgba);
    auto* blue = LayerColor::create(Color4B(0, 0, 255, 255), 12, 12);

    RichText* text = make(false);
    text->setAnchorPoint(Vec2::ZERO);
    text->setPosition(Vec2(20, 30));
    text->pushBackElement(RichElementText::create(0, Color3B(255, 0, 0), 255, "HH", kFont, 24));
    text->pushBackElement(RichElementImage::create(1, Color3B::WHITE, 255, image));
    text->pushBackElement(RichElementCustomNode::create(2, Color3B(0, 0, 255), 255, blue));
    scene->addChild(text);
    const std::vector<uint8_t> pixels = drawFrame();

    const std::vector<Node*> nodes = placed(text);
    ASSERT_EQ(nodes.size(), 3u);
    const Size run = nodes[0]->getContentSize();
    ASSERT_GT(run.width, 10);
    EXPECT_EQ(nodes[1]->getPosition(), Vec2(run.width, 0));
    EXPECT_EQ(nodes[2]->getPosition(), Vec2(run.width + 16, 0));

    // The run's letters are red inside its box and nowhere left of it or above it.
    int red = 0;
    for (int y = 30; y < 30 + static_cast<int>(run.height); ++y) {
        for (int x = 20; x < 20 + static_cast<int>(run.width); ++x) {
            const Pixel p = at(pixels, x, y);
            red += (p[0] > 200 && p[1] < 80 && p[2] < 80) ? 1 : 0;
        }
    }
    EXPECT_GT(red, 20);
    for (int y = 0; y < kViewH; ++y) {
        for (int x : {5, 15, 19}) {
            const Pixel p = at(pixels, x, y);
            EXPECT_FALSE(p[0] > 200 && p[1] < 80 && p[2] < 80) << x << "," << y;
        }
    }
    const int imageX = 20 + static_cast<int>(run.width);
    EXPECT_EQ(at(pixels, imageX + 2, 32), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(pixels, imageX + 13, 43), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(pixels, imageX + 8, 48), (Pixel{255, 255, 255, 255})) << "above the image";
    EXPECT_EQ(at(pixels, imageX + 18, 33), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(pixels, imageX + 16 + 13, 33), (Pixel{255, 255, 255, 255})) << "right of the node";
}

TEST_F(RichTextTest, WrappedLinesDrawFromTheTopOfTheWidget)
{
    auto* back = LayerColor::create(Color4B(0, 0, 0, 255), kViewW, kViewH);
    scene->addChild(back);
    RichText* text = make(true, 40, 60);
    text->setAnchorPoint(Vec2::ZERO);
    text->setPosition(Vec2(100, 50));
    text->setVerticalSpace(4);
    text->pushBackElement(RichElementCustomNode::create(0, Color3B::WHITE, 255,
                                                        LayerColor::create(Color4B(255, 0, 0, 255), 30, 10)));
    text->pushBackElement(RichElementCustomNode::create(0, Color3B::WHITE, 255,
                                                        LayerColor::create(Color4B(0, 255, 0, 255), 30, 10)));
    scene->addChild(text);
    const std::vector<uint8_t> pixels = drawFrame();
    // First line: y from 110 - 14 = 96 to 106; second: 96 - 14 = 82 to 92.
    EXPECT_EQ(at(pixels, 105, 100), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(pixels, 105, 86), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(pixels, 135, 100), (Pixel{0, 0, 0, 255})) << "the line ends at the first node";
    EXPECT_EQ(at(pixels, 105, 94), (Pixel{0, 0, 0, 255})) << "the gap between the lines";
}

} // namespace
} // namespace lyra::test
