// LabelAtlas on the headless director: the quads each byte of the text gets (cells from the
// start character, wrapping as unsigned bytes), their colours, growing and shrinking texts,
// the character-map property list and its bad forms, pixels read back, and destructors that
// re-enter the engine while a label goes.
#include <gtest/gtest.h>

#include "SpriteTestSupport.h"

#include "2d/drawing/RenderTexture.h"
#include "2d/text/LabelAtlas.h"
#include "platform/Image.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

#include <functional>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

// The test grid: a 32 x 16 picture of 8 x 8 cells, four to a row, each cell one opaque colour.
constexpr int kCell = 8;
constexpr int kGridWidth = 32;
constexpr int kGridHeight = 16;
const Pixel kCellColours[8] = {
    {255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},   {255, 255, 0, 255},
    {255, 0, 255, 255}, {0, 255, 255, 255}, {255, 255, 255, 255}, {128, 64, 32, 255},
};
const Pixel kBackground = {0, 0, 0, 255};

// Runs a function from its destructor, to re-enter the engine while dying.
class DyingNode : public Node
{
public:
    static DyingNode* make(std::function<void()> onDestroy)
    {
        auto* node = new DyingNode();
        node->init();
        node->_onDestroy = std::move(onDestroy);
        return node;
    }
    ~DyingNode() override
    {
        if (_onDestroy) {
            _onDestroy();
        }
    }

private:
    std::function<void()> _onDestroy;
};

class LabelAtlasTest : public SpriteDirectorTest
{
protected:
    Pixel viewPixel(int x, int y)
    {
        const std::vector<uint8_t> pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        return pixelAt(pixels, kWidth, x, kHeight - 1 - y);
    }

    std::string writeGrid(const std::string& name)
    {
        std::vector<unsigned char> rgba;
        for (int y = 0; y < kGridHeight; ++y) {
            for (int x = 0; x < kGridWidth; ++x) {
                const Pixel& c = kCellColours[(y / kCell) * 4 + x / kCell];
                rgba.insert(rgba.end(), c.begin(), c.end());
            }
        }
        return writePNG(name, kGridWidth, kGridHeight, rgba);
    }

    // The texture coordinates a quad must have for a cell, in a grid of four cells a row.
    static void expectCell(const V3F_C4B_T2F_Quad& quad, unsigned cell, float cellPixels = kCell)
    {
        const float left = cellPixels * static_cast<float>(cell % 4) / kGridWidth;
        const float right = left + cellPixels / kGridWidth;
        const float top = cellPixels * static_cast<float>(cell / 4) / kGridHeight;
        const float bottom = top + cellPixels / kGridHeight;
        EXPECT_FLOAT_EQ(quad.tl.texCoords.u, left);
        EXPECT_FLOAT_EQ(quad.tl.texCoords.v, top);
        EXPECT_FLOAT_EQ(quad.tr.texCoords.u, right);
        EXPECT_FLOAT_EQ(quad.tr.texCoords.v, top);
        EXPECT_FLOAT_EQ(quad.bl.texCoords.u, left);
        EXPECT_FLOAT_EQ(quad.bl.texCoords.v, bottom);
        EXPECT_FLOAT_EQ(quad.br.texCoords.u, right);
        EXPECT_FLOAT_EQ(quad.br.texCoords.v, bottom);
    }
};

TEST_F(LabelAtlasTest, EachByteGetsTheCellCountedFromTheStartCharacter)
{
    const std::string grid = writeGrid("cells.png");
    struct Case
    {
        int start;
        std::string text;
        std::vector<unsigned> cells;
    };
    const Case cases[] = {
        {'0', "10", {1, 0}},
        {'0', "7342", {7, 3, 4, 2}},
        // Below the start character the difference wraps as an unsigned byte.
        {'0', "/", {255}},
        {'A', "AB@", {0, 1, 255}},
        // Bytes of UTF-8 text are cells like any other.
        {'0', "\xe4\xb8", {0xe4 - '0', 0xb8 - '0'}},
        {0, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LabelAtlas* label = LabelAtlas::create(c.text, grid, kCell, kCell, c.start);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getString(), c.text);
        EXPECT_EQ(label->getItemsPerRow(), 4);
        EXPECT_EQ(label->getItemsPerColumn(), 2);
        const auto n = static_cast<ssize_t>(c.text.size());
        EXPECT_EQ(label->getQuadsToDraw(), n);
        EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), n);
        EXPECT_EQ(label->getContentSize(), Size(static_cast<float>(n * kCell), kCell));
        const V3F_C4B_T2F_Quad* quads = label->getTextureAtlas()->getQuads();
        for (size_t i = 0; i < c.cells.size(); ++i) {
            SCOPED_TRACE(i);
            expectCell(quads[i], c.cells[i]);
            const float x = static_cast<float>(i * kCell);
            EXPECT_EQ(quads[i].bl.vertices, Vec3(x, 0, 0));
            EXPECT_EQ(quads[i].br.vertices, Vec3(x + kCell, 0, 0));
            EXPECT_EQ(quads[i].tl.vertices, Vec3(x, kCell, 0));
            EXPECT_EQ(quads[i].tr.vertices, Vec3(x + kCell, kCell, 0));
        }
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_F(LabelAtlasTest, QuadColoursFollowTheDisplayedColourAndOpacity)
{
    LabelAtlas* label = LabelAtlas::create("0123", writeGrid("colours.png"), kCell, kCell, '0');
    ASSERT_NE(label, nullptr);
    auto expectColours = [&](const Color4B& expected) {
        const V3F_C4B_T2F_Quad* quads = label->getTextureAtlas()->getQuads();
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(quads[i].tl.colors, expected);
            EXPECT_EQ(quads[i].tr.colors, expected);
            EXPECT_EQ(quads[i].bl.colors, expected);
            EXPECT_EQ(quads[i].br.colors, expected);
        }
    };
    expectColours(Color4B(255, 255, 255, 255));

    // A premultiplied picture: opacity scales the colour too.
    ASSERT_TRUE(label->isOpacityModifyRGB());
    label->setColor(Color3B(200, 100, 50));
    expectColours(Color4B(200, 100, 50, 255));
    label->setOpacity(128);
    expectColours(Color4B(100, 50, 25, 128));
    label->setOpacityModifyRGB(false);
    expectColours(Color4B(200, 100, 50, 128));

    // A new text takes the colour in force.
    label->setString("45");
    const V3F_C4B_T2F_Quad* quads = label->getTextureAtlas()->getQuads();
    EXPECT_EQ(quads[0].tl.colors, Color4B(200, 100, 50, 128));
    EXPECT_EQ(quads[1].br.colors, Color4B(200, 100, 50, 128));

    // A parent that cascades its opacity reaches the quads.
    Node* parent = Node::create();
    parent->setCascadeOpacityEnabled(true);
    parent->addChild(label);
    parent->setOpacity(51);
    EXPECT_EQ(quads[0].tl.colors.a, 25);
}

TEST_F(LabelAtlasTest, DrawsOneCellPerCharacterAndGrowsOrShrinksWithTheText)
{
    LabelAtlas* label = LabelAtlas::create("31", writeGrid("drawn.png"), kCell, kCell, '0');
    ASSERT_NE(label, nullptr);
    scene->addChild(label);
    EXPECT_EQ(label->getTextureAtlas()->getCapacity(), 2);

    struct Case
    {
        std::string text;
        ssize_t capacity;
    };
    const Case cases[] = {
        {"3120", 4},
        // Longer than the atlas: it grows to the text.
        {"7654321", 7},
        // Shorter: only its own quads are drawn, the atlas keeps its size.
        {"5", 7},
        {"", 7},
        {"76", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        label->setString(c.text);
        EXPECT_EQ(label->getTextureAtlas()->getCapacity(), c.capacity);
        director->mainLoop();
        for (size_t i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            const int x = static_cast<int>(i) * kCell + kCell / 2;
            const Pixel expected = i < c.text.size() ? kCellColours[c.text[i] - '0'] : kBackground;
            EXPECT_EQ(viewPixel(x, kCell / 2), expected);
        }
        // Nothing above the one line of cells.
        EXPECT_EQ(viewPixel(kCell / 2, kCell + 2), kBackground);
    }
    // Through the label interface menus and buttons use.
    LabelProtocol* protocol = label;
    protocol->setString("2");
    EXPECT_EQ(protocol->getString(), "2");
    director->mainLoop();
    EXPECT_EQ(viewPixel(kCell / 2, kCell / 2), kCellColours[2]);
    EXPECT_EQ(viewPixel(kCell + kCell / 2, kCell / 2), kBackground);
    EXPECT_TRUE(asserts().empty());
}

// A snapshot queues the label's quads for the next render; a text that outgrows the atlas
// before that render moves them into a larger array. The snapshot still draws the label as
// it was visited, and the label draws its new text from then on.
TEST_F(LabelAtlasTest, ATextThatGrowsTheAtlasBetweenASnapshotAndTheRenderKeepsTheSnapshot)
{
    const std::string grid = writeGrid("snapshot.png");
    struct Case
    {
        std::string visited;
        std::string after;
    };
    const Case cases[] = {
        {"31", "7654321"},
        // From no quads at all to some.
        {"5", "012345670123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        LabelAtlas* label = LabelAtlas::create(c.visited, grid, kCell, kCell, '0');
        ASSERT_NE(label, nullptr);
        label->retain();
        RenderTexture* rt = RenderTexture::create(kWidth, kCell, Texture2D::PixelFormat::RGBA8888);
        ASSERT_NE(rt, nullptr);
        rt->retain();
        rt->beginWithClear(0, 0, 0, 1);
        label->visit();
        rt->end();
        label->setString(c.after);
        EXPECT_GT(label->getTextureAtlas()->getCapacity(), static_cast<ssize_t>(c.visited.size()));
        director->mainLoop();

        Image* image = rt->newImage(false);
        ASSERT_NE(image, nullptr);
        for (size_t i = 0; i < c.visited.size() + 1; ++i) {
            SCOPED_TRACE(i);
            const unsigned char* p = image->getData() + (kCell / 2 * kWidth + i * kCell + kCell / 2) * 4;
            const Pixel expected = i < c.visited.size() ? kCellColours[c.visited[i] - '0'] : kBackground;
            EXPECT_EQ((Pixel{p[0], p[1], p[2], p[3]}), expected);
        }
        image->release();

        scene->addChild(label);
        director->mainLoop();
        for (size_t i = 0; i < c.after.size() && i < kWidth / kCell; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(viewPixel(static_cast<int>(i) * kCell + kCell / 2, kCell / 2), kCellColours[c.after[i] - '0']);
        }
        label->removeFromParent();
        label->release();
        rt->release();
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_F(LabelAtlasTest, PropertyListFormReadsTheMapBesideIt)
{
    writeGrid("map.png");
    struct Case
    {
        const char* name;
        std::string body;
        float scale;
        bool loads;
        std::vector<std::string> asserts;
        Size contentSize;
    };
    const std::string good = "<key>version</key><integer>1</integer>"
                             "<key>textureFilename</key><string>map.png</string>"
                             "<key>itemWidth</key><integer>8</integer>"
                             "<key>itemHeight</key><integer>8</integer>";
    const Case cases[] = {
        {"good.plist", good + "<key>firstChar</key><integer>48</integer>", 1.0f, true, {}, Size(16, 8)},
        // Numbers written as strings read the same.
        {"strings.plist",
         "<key>version</key><string>1</string><key>textureFilename</key><string>map.png</string>"
         "<key>itemWidth</key><string>8</string><key>itemHeight</key><string>8</string>"
         "<key>firstChar</key><string>48</string>",
         1.0f, true, {}, Size(16, 8)},
        // Item sizes are pixels in the file, points in the label.
        {"scaled.plist",
         "<key>version</key><integer>1</integer><key>textureFilename</key><string>map.png</string>"
         "<key>itemWidth</key><integer>16</integer><key>itemHeight</key><integer>16</integer>"
         "<key>firstChar</key><integer>48</integer>",
         2.0f, true, {}, Size(16, 8)},
        // Another version is reported, and loading goes on.
        {"v2.plist",
         "<key>version</key><integer>2</integer><key>textureFilename</key><string>map.png</string>"
         "<key>itemWidth</key><integer>8</integer><key>itemHeight</key><integer>8</integer>"
         "<key>firstChar</key><integer>48</integer>",
         1.0f, true, {"Unsupported version. Upgrade lyra version"}, Size(16, 8)},
        {"no-image.plist",
         "<key>version</key><integer>1</integer><key>textureFilename</key><string>nowhere.png</string>"
         "<key>itemWidth</key><integer>8</integer><key>itemHeight</key><integer>8</integer>",
         1.0f, false, {}, Size::ZERO},
        {"no-name.plist",
         "<key>version</key><integer>1</integer><key>itemWidth</key><integer>8</integer>"
         "<key>itemHeight</key><integer>8</integer>",
         1.0f, false, {}, Size::ZERO},
        // Sizes that have no cells: the label loads and lays out, but has nothing to show.
        {"negative.plist",
         "<key>version</key><integer>1</integer><key>textureFilename</key><string>map.png</string>"
         "<key>itemWidth</key><integer>-8</integer><key>itemHeight</key><dict/>",
         1.0f, true, {}, Size::ZERO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        director->setContentScaleFactor(c.scale);
        const size_t before = asserts().size();
        LabelAtlas* label = LabelAtlas::create("10", writePlist(c.name, c.body));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(std::vector<std::string>(asserts().begin() + static_cast<long>(before), asserts().end()), c.asserts);
        EXPECT_EQ(label->getTextureAtlas() != nullptr, c.loads);
        EXPECT_EQ(label->getContentSize(), c.contentSize);
        if (c.loads && c.contentSize.width > 0) {
            EXPECT_EQ(label->getString(), "10");
            const V3F_C4B_T2F_Quad* quads = label->getTextureAtlas()->getQuads();
            // Cells are cut in pixels: the item's points times the content scale factor.
            const float cellPixels = kCell * c.scale;
            expectCell(quads[0], 1, cellPixels);
            expectCell(quads[1], 0, cellPixels);
        }
        // Whatever it loaded, the label takes texts and draws without failing.
        scene->addChild(label);
        label->setString("0123");
        director->mainLoop();
        label->removeFromParent();
    }
    director->setContentScaleFactor(1.0f);

    // A file that is no property list, and one that does not exist (only named in the log, as
    // every missing file is).
    const std::string junk = dir + "/junk.plist";
    ASSERT_TRUE(writeFileBytes(junk, Bytes{0x00, 0xff, 'b', 'p', 'l', 'i', 's', 't'}));
    for (const std::string& path : {junk, dir + "/missing.plist"}) {
        SCOPED_TRACE(path);
        const size_t before = asserts().size();
        LabelAtlas* label = LabelAtlas::create("12", path);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getTextureAtlas(), nullptr);
        if (path != junk) {
            EXPECT_EQ(asserts().size(), before);
        } else {
            ASSERT_GT(asserts().size(), before);
            EXPECT_EQ(asserts().back(), "Unsupported version. Upgrade lyra version");
        }
        label->setString("345");
        EXPECT_EQ(label->getString(), "345");
    }
}

TEST_F(LabelAtlasTest, FailuresGiveNullOrAnEmptyLabel)
{
    EXPECT_EQ(LabelAtlas::create("12", dir + "/no-such-map.png", kCell, kCell, '0'), nullptr);
    LabelAtlas* empty = new LabelAtlas();
    EXPECT_FALSE(empty->initWithString("12", static_cast<Texture2D*>(nullptr), kCell, kCell, '0'));
    EXPECT_EQ(empty->getString(), "");
    empty->release();

    // An uninitialised label takes texts, colours and a frame without a texture.
    LabelAtlas* bare = LabelAtlas::create();
    ASSERT_NE(bare, nullptr);
    bare->setString("99");
    bare->setColor(Color3B(1, 2, 3));
    bare->updateAtlasValues();
    EXPECT_EQ(bare->getString(), "99");
    scene->addChild(bare);
    director->mainLoop();

    // Cells of zero width leave the quads alone rather than dividing by zero.
    Texture2D* texture = director->getTextureCache()->addImage(writeGrid("zero.png"));
    ASSERT_NE(texture, nullptr);
    LabelAtlas* zero = new LabelAtlas();
    ASSERT_TRUE(zero->initWithString("12", texture, 0, kCell, '0'));
    EXPECT_EQ(zero->getItemsPerRow(), 0);
    EXPECT_EQ(zero->getTextureAtlas()->getTotalQuads(), 0);
    zero->release();

    // More characters than 16-bit indices reach from one base vertex: every one gets its quad.
    LabelAtlas* longLabel = LabelAtlas::create(std::string(20000, '1'), writeGrid("long.png"), kCell, kCell, '0');
    ASSERT_NE(longLabel, nullptr);
    EXPECT_EQ(longLabel->getTextureAtlas()->getTotalQuads(), 20000);
    expectCell(longLabel->getTextureAtlas()->getQuads()[19999], 1);

    // More characters than an atlas holds: creation fails, and a label that cannot grow
    // reports it and fills only the quads it has.
    const std::string huge(static_cast<size_t>(TextureAtlas::kMaxCapacity) + 1, '1');
    EXPECT_EQ(LabelAtlas::create(huge, writeGrid("huge.png"), kCell, kCell, '0'), nullptr);
    auto* label = new LabelAtlas();
    ASSERT_TRUE(label->initWithString("12", texture, kCell, kCell, '0'));
    scene->addChild(label);
    label->release();
    const size_t before = asserts().size();
    label->setString(huge);
    ASSERT_GT(asserts().size(), before);
    EXPECT_EQ(asserts().back(), "updateAtlasValues: Invalid String length");
    EXPECT_EQ(label->getTextureAtlas()->getCapacity(), 2);
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 2);
    expectCell(label->getTextureAtlas()->getQuads()[1], 1);
    label->setColor(Color3B(9, 9, 9));
    director->mainLoop();
    EXPECT_EQ(label->getTextureAtlas()->getQuads()[1].br.colors, Color4B(9, 9, 9, 255));
}

TEST_F(LabelAtlasTest, DescriptionNamesTheTagAndText)
{
    LabelAtlas* label = LabelAtlas::create("42", writeGrid("describe.png"), kCell, kCell, '0');
    ASSERT_NE(label, nullptr);
    label->setTag(7);
    EXPECT_EQ(label->getDescription(), "<LabelAtlas | Tag = 7, Label = '42'>");
}

TEST_F(LabelAtlasTest, DestructorsThatReEnterWhileALabelGoesAreSafe)
{
    const std::string grid = writeGrid("dying.png");
    // Not autoreleased: the scene holds the only reference, so removing a label destroys it.
    auto* first = new LabelAtlas();
    ASSERT_TRUE(first->initWithString("12", grid, kCell, kCell, '0'));
    auto* second = new LabelAtlas();
    ASSERT_TRUE(second->initWithString("34", grid, kCell, kCell, '0'));
    second->setPosition(0, 2 * kCell);
    scene->addChild(first);
    scene->addChild(second);
    first->release();
    second->release();

    // The first label's child, dying with it, rewrites its sibling, takes it out of the scene,
    // and has the director rebuild its overlay labels.
    bool ran = false;
    DyingNode* child = DyingNode::make([&] {
        ran = true;
        second->setString("5671");
        second->removeFromParent();
        director->setContentScaleFactor(2.0f);
        director->setContentScaleFactor(1.0f);
    });
    first->addChild(child);
    child->release();
    second->retain();
    first->removeFromParent();
    EXPECT_TRUE(ran);
    EXPECT_EQ(second->getParent(), nullptr);
    EXPECT_EQ(second->getString(), "5671");
    scene->addChild(second);
    second->release();
    director->mainLoop();
    EXPECT_EQ(viewPixel(kCell / 2, 2 * kCell + kCell / 2), kCellColours[5]);
    EXPECT_EQ(viewPixel(3 * kCell + kCell / 2, 2 * kCell + kCell / 2), kCellColours[1]);
}

} // namespace
} // namespace lyra::test
