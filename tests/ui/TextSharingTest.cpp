// Text widgets beside the plain labels they wrap: drawn into the headless view, read back and
// compared pixel for pixel, whatever order their font, size and text were given in; and what
// making them costs in glyph atlases and GL textures.
#include "ui/UITestSupport.h"

#include "2d/text/FontAtlas.h"
#include "2d/text/FontAtlasCache.h"
#include "2d/text/Label.h"
#include "ui/UIButton.h"
#include "ui/UIText.h"
#include "ui/UITextField.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Every GL texture name the engine makes and deletes in this executable.
int g_texturesMade = 0;
std::set<GLuint> g_liveTextures;

void* driverSymbol(const char* name)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "TextSharingTest: no driver %s\n", name);
        std::abort();
    }
    return symbol;
}

} // namespace

extern "C" void glGenTextures(GLsizei count, GLuint* names)
{
    using Real = void (*)(GLsizei, GLuint*);
    static const Real real = reinterpret_cast<Real>(driverSymbol("glGenTextures"));
    real(count, names);
    for (GLsizei i = 0; i < count; ++i) {
        ++g_texturesMade;
        g_liveTextures.insert(names[i]);
    }
}

extern "C" void glDeleteTextures(GLsizei count, const GLuint* names)
{
    using Real = void (*)(GLsizei, const GLuint*);
    static const Real real = reinterpret_cast<Real>(driverSymbol("glDeleteTextures"));
    for (GLsizei i = 0; i < count; ++i) {
        g_liveTextures.erase(names[i]);
    }
    real(count, names);
}

namespace lyra::test {
namespace {

using ui::Text;
using ui::TextField;

const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kSerifBold = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";

// The atlases the cache holds for one font file, at any size.
struct AtlasTable : FontAtlasCache
{
    static int countFor(const std::string& fontFile)
    {
        int count = 0;
        for (const auto& entry : _atlasMap) {
            if (entry.first.compare(0, fontFile.size(), fontFile) == 0) {
                ++count;
            }
        }
        return count;
    }
};

int liveTextures()
{
    return static_cast<int>(g_liveTextures.size());
}

class TextSharingTest : public UITest
{
protected:
    // The node drawn alone at (100, 80) on the cleared view, then taken away.
    std::vector<uint8_t> drawAlone(Node* node)
    {
        node->setPosition(Vec2(100, 80));
        scene->addChild(node);
        std::vector<uint8_t> pixels = drawFrame();
        node->removeFromParent();
        drawFrame();
        return pixels;
    }
};

TEST_F(TextSharingTest, WidgetsOfOneFontAndSizeShareOneAtlasAndKeepNoOtherTexture)
{
    constexpr int kSize = 23;
    constexpr int kWidgets = 6;
    // Whatever any label makes once (its letter sprite's blank texture) is made beforehand.
    Label* warmUp = Label::createWithTTF("x", kSerifBold, 12);
    ASSERT_NE(warmUp, nullptr);
    warmUp->getContentSize();
    const int atlasesBefore = AtlasTable::countFor(kSans);

    // As the scripts make them: one atlas for all, its first page the only texture made.
    const int madeBefore = g_texturesMade;
    const int liveBefore = liveTextures();
    std::vector<Text*> texts;
    for (int i = 0; i < kWidgets; ++i) {
        Text* text = Text::create("Item " + std::to_string(i), kSans, kSize);
        ASSERT_NE(text, nullptr);
        scene->addChild(text);
        texts.push_back(text);
    }
    EXPECT_EQ(g_texturesMade - madeBefore, 1);
    EXPECT_EQ(liveTextures() - liveBefore, 1);
    EXPECT_EQ(AtlasTable::countFor(kSans), atlasesBefore + 1);
    FontAtlas* atlas = texts[0]->getLabelRenderer()->getFontAtlas();
    ASSERT_NE(atlas, nullptr);
    for (Text* text : texts) {
        EXPECT_EQ(text->getLabelRenderer()->getFontAtlas(), atlas);
        EXPECT_EQ(text->getType(), Text::Type::TTF);
        EXPECT_EQ(text->getFontSize(), kSize);
    }

    // As the reader makes them, the text first: until the font file comes the text is
    // rendered by the device, but each such image goes as soon as it is replaced rather
    // than at the end of the frame.
    const int liveBeforeReader = liveTextures();
    for (int i = 0; i < kWidgets; ++i) {
        Text* text = Text::create();
        text->setString("Row " + std::to_string(i));
        text->setFontSize(kSize);
        text->setFontName(kSans);
        scene->addChild(text);
        EXPECT_EQ(text->getLabelRenderer()->getFontAtlas(), atlas);
    }
    EXPECT_EQ(liveTextures(), liveBeforeReader);

    drawFrame();
    EXPECT_EQ(AtlasTable::countFor(kSans), atlasesBefore + 1);
    EXPECT_EQ(atlas->getTextures().size(), 1u);
}

TEST_F(TextSharingTest, TextWidgetsDrawTheirLabelsPixels)
{
    struct Case
    {
        const char* text;
        const char* font;
        int size;
    };
    const Case cases[] = {
        {"Hello, World", kSans, 20},
        {"Item 300\nsecond line", kSans, 14},
        {"Ag", kSerifBold, 31},
    };
    using Maker = std::function<Node*(const Case&)>;
    struct Way
    {
        const char* name;
        Maker make;
    };
    const Way ways[] = {
        {"three-argument create", [](const Case& c) -> Node* { return Text::create(c.text, c.font, c.size); }},
        // The order the three-argument create used to take: the text laid out in the label's
        // first font, then the font file at the default size, then the size.
        {"text, font, size",
         [](const Case& c) -> Node* {
             Text* text = Text::create();
             text->setString(c.text);
             text->setFontName(c.font);
             text->setFontSize(c.size);
             return text;
         }},
        {"reader order",
         [](const Case& c) -> Node* {
             Text* text = Text::create();
             text->setString(c.text);
             text->setFontSize(c.size);
             text->setFontName(c.font);
             return text;
         }},
        {"font, size, text",
         [](const Case& c) -> Node* {
             Text* text = Text::create();
             text->setFontName(c.font);
             text->setFontSize(c.size);
             text->setString(c.text);
             return text;
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Label* label = Label::createWithTTF(c.text, c.font, static_cast<float>(c.size));
        ASSERT_NE(label, nullptr);
        const Size labelSize = label->getContentSize();
        const std::vector<uint8_t> expected = drawAlone(label);
        int lit = 0;
        for (size_t i = 0; i < expected.size(); i += 4) {
            lit += expected[i] != 0 ? 1 : 0;
        }
        EXPECT_GT(lit, 20);

        for (const Way& way : ways) {
            SCOPED_TRACE(way.name);
            Node* node = way.make(c);
            ASSERT_NE(node, nullptr);
            auto* text = static_cast<Text*>(node);
            EXPECT_EQ(text->getType(), Text::Type::TTF);
            EXPECT_EQ(text->getFontName(), c.font);
            EXPECT_EQ(text->getFontSize(), c.size);
            EXPECT_EQ(text->getString(), c.text);
            EXPECT_EQ(text->getLabelRenderer()->getTTFConfig().fontSize, c.size);
            EXPECT_EQ(text->getContentSize().width, labelSize.width);
            EXPECT_EQ(text->getContentSize().height, labelSize.height);
            EXPECT_TRUE(drawAlone(node) == expected);
        }
    }
}

// The text field made with a placeholder, a font file and a size: the same shape as the text
// widget. Its placeholder is laid out once, in the font at its size, on the shared atlas.
TEST_F(TextSharingTest, TextFieldsWithAFontFileMakeOnlyTheSharedAtlas)
{
    constexpr int kSize = 27;
    constexpr int kFields = 4;
    Label* warmUp = Label::createWithTTF("x", kSerifBold, 12);
    ASSERT_NE(warmUp, nullptr);
    warmUp->getContentSize();
    // What a bare field makes (its renderer's own placeholder), counted apart.
    int madeByBare = g_texturesMade;
    scene->addChild(TextField::create());
    madeByBare = g_texturesMade - madeByBare;

    const int atlasesBefore = AtlasTable::countFor(kSans);
    const int madeBefore = g_texturesMade;
    const int liveBefore = liveTextures();
    FontAtlas* atlas = nullptr;
    for (int i = 0; i < kFields; ++i) {
        TextField* field = TextField::create("name " + std::to_string(i), kSans, kSize);
        ASSERT_NE(field, nullptr);
        scene->addChild(field);
        Label* renderer = static_cast<Label*>(field->getVirtualRenderer());
        if (!atlas) {
            atlas = renderer->getFontAtlas();
        }
        ASSERT_NE(atlas, nullptr);
        EXPECT_EQ(renderer->getFontAtlas(), atlas);
        EXPECT_EQ(renderer->getTTFConfig().fontSize, kSize);
    }
    EXPECT_EQ(g_texturesMade - madeBefore, 1 + kFields * madeByBare);
    EXPECT_EQ(liveTextures() - liveBefore, 1);
    EXPECT_EQ(AtlasTable::countFor(kSans), atlasesBefore + 1);

    // Drawn, it shows what a field given the same placeholder, font and size one by one shows.
    TextField* made = TextField::create("Placeholder", kSans, kSize);
    const Size madeSize = made->getContentSize();
    const std::string madeFont = made->getFontName();
    const int madeFontSize = made->getFontSize();
    const std::vector<uint8_t> expected = drawAlone(made);
    TextField* stepwise = TextField::create();
    stepwise->setPlaceHolder("Placeholder");
    stepwise->setFontName(kSans);
    stepwise->setFontSize(kSize);
    EXPECT_EQ(stepwise->getContentSize().width, madeSize.width);
    EXPECT_EQ(stepwise->getContentSize().height, madeSize.height);
    EXPECT_EQ(stepwise->getFontName(), madeFont);
    EXPECT_EQ(stepwise->getFontSize(), madeFontSize);
    EXPECT_TRUE(drawAlone(stepwise) == expected);
    int lit = 0;
    for (size_t i = 0; i < expected.size(); i += 4) {
        lit += expected[i] != 0 ? 1 : 0;
    }
    EXPECT_GT(lit, 20);
}

// A clone takes its model's font at the model's size: it finds the model's atlas and makes
// no texture (an atlas at the default size fetched on the way would make one), and draws the
// model's pixels.
TEST_F(TextSharingTest, ClonesOfTextsAndTitlesShareTheirModelsAtlas)
{
    constexpr int kSize = 25;
    Label* warmUp = Label::createWithTTF("x", kSerifBold, 12);
    ASSERT_NE(warmUp, nullptr);
    warmUp->getContentSize();

    Text* text = Text::create("Cloned text", kSans, kSize);
    ui::Button* button = ui::Button::create();
    button->setTitleText("Cloned title");
    button->setTitleFontSize(kSize);
    button->setTitleFontName(kSans);
    // Both held through the frames the cases draw.
    text->retain();
    button->retain();
    const struct
    {
        const char* name;
        ui::Widget* model;
        std::function<Label*(ui::Widget*)> label;
    } cases[] = {
        {"text", text, [](ui::Widget* w) { return static_cast<Text*>(w)->getLabelRenderer(); }},
        {"button title", button, [](ui::Widget* w) { return static_cast<ui::Button*>(w)->getTitleRenderer(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FontAtlas* atlas = c.label(c.model)->getFontAtlas();
        ASSERT_NE(atlas, nullptr);
        const std::vector<uint8_t> expected = drawAlone(c.model);

        const int madeBefore = g_texturesMade;
        ui::Widget* clone = c.model->clone();
        ASSERT_NE(clone, nullptr);
        clone->getContentSize();
        EXPECT_EQ(c.label(clone)->getFontAtlas(), atlas);
        EXPECT_EQ(c.label(clone)->getTTFConfig().fontSize, kSize);
        EXPECT_EQ(g_texturesMade, madeBefore);
        EXPECT_TRUE(drawAlone(clone) == expected);
        c.model->release();
    }
}

} // namespace
} // namespace lyra::test
