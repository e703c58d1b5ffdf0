// Draw nodes, immediate primitives, clipping nodes, render textures and motion streaks drawn
// by the director into a headless RGBA8 view with depth 24 / stencil 8 and read back with
// glReadPixels.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <jpeglib.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "2d/drawing/ClippingNode.h"
#include "2d/drawing/DrawNode.h"
#include "2d/drawing/DrawPrimitives.h"
#include "2d/LayerColor.h"
#include "2d/drawing/MotionStreak.h"
#include "2d/drawing/NodeGrid.h"
#include "2d/drawing/RenderTexture.h"
#include "2d/particles/ParticleSystemQuad.h"
#include "2d/sprites/SpriteBatchNode.h"
#include "2d/sprites/Sprite.h"
#include "LayerTestSupport.h"
#include "actions/ActionCatmullRom.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "platform/GLTestSupport.h"
#include "platform/linux/FileUtilsLinux.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

namespace lyra::test {
namespace {

constexpr int kW = 200;
constexpr int kH = 100;

// A node whose draw runs a function at render time, for the immediate primitives.
class ImmediateNode : public Node
{
public:
    static ImmediateNode* create(std::function<void()> body)
    {
        auto* node = new ImmediateNode();
        node->init();
        node->_body = std::move(body);
        node->_command.func = [node]() { node->_body(); };
        node->autorelease();
        return node;
    }
    void draw(Renderer* renderer, const Mat4&, uint32_t) override
    {
        _command.init(_globalZOrder);
        renderer->addCommand(&_command);
    }

private:
    std::function<void()> _body;
    CustomCommand _command;
};

// A texture of w × h RGBA pixels given bottom row first... as GL stores them: row 0 is the
// first uploaded row, which a sprite shows at its top.
Texture2D* makeTexture(int w, int h, const std::vector<uint8_t>& rgba)
{
    auto* texture = new Texture2D();
    texture->initWithData(rgba.data(), static_cast<ssize_t>(rgba.size()), Texture2D::PixelFormat::RGBA8888, w, h,
                          Size(static_cast<float>(w), static_cast<float>(h)));
    texture->setAliasTexParameters();
    texture->autorelease();
    return texture;
}

class DrawingNodesTest : public ClockedDirectorTest
{
protected:
    DrawingNodesTest() : ClockedDirectorTest("drawing nodes tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        glview = startHeadlessScene(kW, kH, 1);
        ASSERT_NE(glview, nullptr);
        director->setProjection(Director::Projection::_2D);
        scene->retain();
    }

    void TearDown() override
    {
        scene->release();
        ClockedDirectorTest::TearDown();
    }

    void drawFrame()
    {
        director->mainLoop();
        pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        ASSERT_EQ(pixels.size(), size_t(kW) * kH * 4);
    }

    // From the bottom left, as GL coordinates run.
    Pixel at(int x, int y) const { return pixelAt(pixels, kW, x, kH - 1 - y); }

    void expectPixel(int x, int y, Pixel want, const std::string& what) const
    {
        const Pixel got = at(x, y);
        for (int i = 0; i < 4; ++i) {
            EXPECT_LE(std::abs(int(got[i]) - int(want[i])), 1)
                << what << " at (" << x << "," << y << ") channel " << i << ": " << int(got[i]) << " vs "
                << int(want[i]);
        }
    }

    GLView* glview = nullptr;
    std::vector<uint8_t> pixels;
};

const Pixel kBlack{0, 0, 0, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kBlue{0, 0, 255, 255};

// ---- DrawNode ----

TEST_F(DrawingNodesTest, DrawNodeBufferGrowsAndCountsVertices)
{
    DrawNode* node = DrawNode::create();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getCapacity(), 512);
    EXPECT_EQ(node->getVertexCount(), 0);
    EXPECT_EQ(node->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);

    std::vector<int> capacities;
    for (int i = 0; i < 86; ++i) {
        node->drawSegment(Vec2(0, 0), Vec2(10, float(i)), 1, Color4F(1, 0, 0, 1));
        if (capacities.empty() || capacities.back() != node->getCapacity()) {
            capacities.push_back(node->getCapacity());
        }
    }
    EXPECT_EQ(node->getVertexCount(), 1548);
    EXPECT_EQ(capacities, (std::vector<int>{512, 1024, 2048}));

    const V2F_C4B_T2F* buffer = node->getBuffer();
    node->clear();
    EXPECT_EQ(node->getVertexCount(), 0);
    node->drawDot(Vec2(5, 5), 0, Color4F(0, 1, 0, 1));
    EXPECT_EQ(node->getBuffer(), buffer) << "clear keeps the buffer";
    EXPECT_EQ(node->getCapacity(), 2048);

    Vec2 square[4] = {Vec2(0, 0), Vec2(10, 0), Vec2(10, 10), Vec2(0, 10)};
    struct Case
    {
        const char* what;
        std::function<void(DrawNode*)> add;
        int added;
    } cases[] = {
        {"dot of radius 0", [](DrawNode* n) { n->drawDot(Vec2(1, 1), 0, Color4F(1, 1, 1, 1)); }, 6},
        {"segment from a point to itself",
         [](DrawNode* n) { n->drawSegment(Vec2(3, 3), Vec2(3, 3), 2, Color4F(1, 1, 1, 1)); }, 18},
        {"square without border",
         [&](DrawNode* n) { n->drawPolygon(square, 4, Color4F(1, 0, 0, 1), 0, Color4F(0, 0, 0, 0)); }, 30},
        {"square with border", [&](DrawNode* n) { n->drawPolygon(square, 4, Color4F(1, 0, 0, 1), 2, Color4F(0, 0, 1, 1)); },
         30},
        {"polygon of one vertex", [&](DrawNode* n) { n->drawPolygon(square, 1, Color4F(1, 0, 0, 1), 0, Color4F()); }, 0},
        {"negative polygon count", [&](DrawNode* n) { n->drawPolygon(square, -3, Color4F(1, 0, 0, 1), 0, Color4F()); },
         0},
        {"null polygon", [](DrawNode* n) { n->drawPolygon(nullptr, 4, Color4F(1, 0, 0, 1), 0, Color4F()); }, 0},
        {"triangle", [](DrawNode* n) { n->drawTriangle(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Color4F(1, 1, 1, 1)); }, 3},
        {"quadratic Bezier of 10 segments",
         [](DrawNode* n) { n->drawQuadraticBezier(Vec2(0, 0), Vec2(5, 10), Vec2(10, 0), 10, Color4F(1, 1, 1, 1)); }, 33},
        {"cubic Bezier of 10 segments",
         [](DrawNode* n) {
             n->drawCubicBezier(Vec2(0, 0), Vec2(3, 10), Vec2(7, 10), Vec2(10, 0), 10, Color4F(1, 1, 1, 1));
         },
         33},
    };
    for (const Case& c : cases) {
        DrawNode* fresh = DrawNode::create();
        c.add(fresh);
        EXPECT_EQ(fresh->getVertexCount(), c.added) << c.what;
    }

    // A border of alpha 0 is no border at all, whatever its width.
    DrawNode* none = DrawNode::create();
    DrawNode* clearBorder = DrawNode::create();
    none->drawPolygon(square, 4, Color4F(1, 0, 0, 1), 0, Color4F(0, 0, 0, 0));
    clearBorder->drawPolygon(square, 4, Color4F(1, 0, 0, 1), 5, Color4F(0, 0, 1, 0));
    ASSERT_EQ(none->getVertexCount(), clearBorder->getVertexCount());
    EXPECT_EQ(std::memcmp(none->getBuffer(), clearBorder->getBuffer(), sizeof(V2F_C4B_T2F) * 30), 0);
}

TEST_F(DrawingNodesTest, DrawNodeShapesAtChosenPixelsInOneDrawCall)
{
    DrawNode* node = DrawNode::create();
    // A dot of radius 20 at (30, 50): its square's corners lie outside the disc.
    node->drawDot(Vec2(30, 50), 20, Color4F(1, 0, 0, 1));
    // A horizontal segment from (80, 50) to (120, 50), radius 10: round caps past both ends.
    node->drawSegment(Vec2(80, 50), Vec2(120, 50), 10, Color4F(0, 1, 0, 1));
    // A square with a blue border of width 3 around a red fill.
    Vec2 square[4] = {Vec2(150, 20), Vec2(190, 20), Vec2(190, 60), Vec2(150, 60)};
    node->drawPolygon(square, 4, Color4F(1, 0, 0, 1), 3, Color4F(0, 0, 1, 1));
    // Half-transparent white triangle over the black clear colour: premultiplied blending.
    node->drawTriangle(Vec2(150, 70), Vec2(190, 70), Vec2(170, 99), Color4F(1, 1, 1, 0.5f));
    scene->addChild(node);
    drawFrame();

    expectPixel(30, 50, kRed, "dot centre");
    expectPixel(30 + 17, 50, kRed, "inside the disc");
    expectPixel(30 + 17, 50 + 17, kBlack, "square corner outside the disc");
    expectPixel(100, 50, kGreen, "segment body");
    expectPixel(126, 50, kGreen, "cap beyond the end along the axis");
    expectPixel(128, 58, kBlack, "beyond the end at the corner (rounded off)");
    expectPixel(74, 50, kGreen, "cap before the start");
    expectPixel(170, 40, kRed, "polygon fill");
    expectPixel(150, 40, kBlue, "polygon border on the edge");
    expectPixel(152, 40, kBlue, "polygon border inside the edge");
    expectPixel(146, 40, kBlack, "outside the border");
    expectPixel(170, 75, Pixel{128, 128, 128, 255}, "half white over black");

    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1) << "one draw call for all the shapes";
    EXPECT_EQ(director->getRenderer()->getDrawnVertices(), node->getVertexCount());
}

// ---- DrawPrimitives ----

TEST_F(DrawingNodesTest, ImmediatePrimitivesCountBatchesAndKeepTheirColour)
{
    struct Case
    {
        const char* what;
        std::function<void()> draw;
        int batches;
        int vertices;
    } cases[] = {
        {"rectangle", [] { DrawPrimitives::drawRect(Vec2(0, 0), Vec2(10, 5)); }, 4, 8},
        {"circle of 4 segments to the centre",
         [] { DrawPrimitives::drawCircle(Vec2(50, 50), 10, 0, 4, true); }, 1, 6},
        {"circle of 4 segments", [] { DrawPrimitives::drawCircle(Vec2(50, 50), 10, 0, 4, false); }, 1, 5},
        {"solid circle", [] { DrawPrimitives::drawSolidCircle(Vec2(50, 50), 10, 0, 8); }, 1, 9},
        {"cubic Bezier of one segment",
         [] { DrawPrimitives::drawCubicBezier(Vec2(0, 0), Vec2(1, 5), Vec2(2, 5), Vec2(3, 0), 1); }, 1, 2},
        {"Catmull-Rom of two points and 10 segments",
         [] {
             PointArray* points = PointArray::create(2);
             points->addControlPoint(Vec2(0, 0));
             points->addControlPoint(Vec2(10, 10));
             DrawPrimitives::drawCatmullRom(points, 10);
         },
         1, 11},
        {"Catmull-Rom of no points", [] { DrawPrimitives::drawCatmullRom(PointArray::create(0), 10); }, 0, 0},
        {"no points", [] { DrawPrimitives::drawPoints(nullptr, 3); }, 0, 0},
    };
    for (const Case& c : cases) {
        int batches = -1;
        int vertices = -1;
        ImmediateNode* node = ImmediateNode::create([&] {
            Renderer* renderer = Director::getInstance()->getRenderer();
            const int b0 = renderer->getDrawnBatches();
            const int v0 = renderer->getDrawnVertices();
            c.draw();
            batches = renderer->getDrawnBatches() - b0;
            vertices = renderer->getDrawnVertices() - v0;
        });
        scene->addChild(node);
        drawFrame();
        node->removeFromParent();
        EXPECT_EQ(batches, c.batches) << c.what;
        EXPECT_EQ(vertices, c.vertices) << c.what;
    }

    // drawSolidRect draws in its own colour and leaves the drawing colour to the next line.
    ImmediateNode* node = ImmediateNode::create([] {
        DrawPrimitives::setDrawColor4F(0, 0, 1, 1);
        DrawPrimitives::drawSolidRect(Vec2(10, 10), Vec2(60, 40), Color4F(1, 0, 0, 1));
        DrawPrimitives::drawLine(Vec2(100, 20.5f), Vec2(190, 20.5f));
        DrawPrimitives::setPointSize(5);
        DrawPrimitives::drawPoint(Vec2(150.5f, 70.5f));
    });
    scene->addChild(node);
    drawFrame();
    expectPixel(30, 30, kRed, "solid rect");
    expectPixel(70, 30, kBlack, "beside the solid rect");
    expectPixel(150, 20, kBlue, "line in the colour set before");
    expectPixel(152, 72, kBlue, "point of size 5");
    expectPixel(155, 75, kBlack, "outside the point");
    node->removeFromParent();

    // After free the program is looked up again.
    DrawPrimitives::free();
    node = ImmediateNode::create([] {
        DrawPrimitives::setDrawColor4B(0, 255, 0, 255);
        DrawPrimitives::drawSolidRect(Vec2(0, 0), Vec2(20, 20), Color4F(0, 1, 0, 1));
    });
    scene->addChild(node);
    drawFrame();
    expectPixel(10, 10, kGreen, "after free");
}

// ---- ClippingNode ----

// A 2 × 1 texture: left texel opaque, right texel alpha 64, both white.
Sprite* makeStencilSprite()
{
    Texture2D* texture = makeTexture(2, 1, {255, 255, 255, 255, 64, 64, 64, 64});
    Sprite* sprite = Sprite::createWithTexture(texture);
    // 80 × 40 points centred at (100, 50): x 60..100 opaque, 100..140 faint.
    sprite->setScale(40.0f, 40.0f);
    sprite->setPosition(Vec2(100, 50));
    return sprite;
}

TEST_F(DrawingNodesTest, ClippingNodeShowsChildrenOnlyInsideItsStencil)
{
    struct Case
    {
        const char* what;
        bool inverted;
        float threshold;
        Pixel opaqueHalf, faintHalf, outside;
    } cases[] = {
        {"normal", false, 1.0f, kGreen, kGreen, kBlack},
        {"inverted", true, 1.0f, kBlack, kBlack, kGreen},
        {"threshold 0.5", false, 0.5f, kGreen, kBlack, kBlack},
        {"inverted threshold 0.5", true, 0.5f, kBlack, kGreen, kGreen},
    };
    for (const Case& c : cases) {
        ClippingNode* clip = ClippingNode::create(makeStencilSprite());
        ASSERT_NE(clip, nullptr);
        EXPECT_FLOAT_EQ(clip->getAlphaThreshold(), 1.0f);
        EXPECT_FALSE(clip->isInverted());
        clip->setInverted(c.inverted);
        clip->setAlphaThreshold(c.threshold);
        clip->addChild(LayerColor::create(Color4B(0, 255, 0, 255), kW, kH));
        scene->addChild(clip);
        drawFrame();
        expectPixel(80, 50, c.opaqueHalf, std::string(c.what) + " opaque half");
        expectPixel(120, 50, c.faintHalf, std::string(c.what) + " faint half");
        expectPixel(20, 50, c.outside, std::string(c.what) + " outside");
        expectPixel(100, 95, c.outside, std::string(c.what) + " above");
        EXPECT_EQ(ClippingNode::getCurrentLayer(), -1);
        if (c.threshold < 1) {
            EXPECT_EQ(clip->getStencil()->getGLProgram(),
                      GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV))
                << "the stencil keeps the alpha-test program";
        }
        clip->removeFromParent();
    }
    EXPECT_GE(ClippingNode::getStencilBits(), 8);
}

TEST_F(DrawingNodesTest, EachClippingNodeUsesItsOwnThresholdInOneFrame)
{
    // Left clipping node at threshold 0.1 (both halves count), right one at 0.5 (opaque half
    // only); both visited in the same frame.
    ClippingNode* loose = ClippingNode::create(makeStencilSprite());
    loose->setAlphaThreshold(0.1f);
    loose->addChild(LayerColor::create(Color4B(0, 255, 0, 255), kW, kH));
    loose->setPosition(Vec2(-50, 25));
    ClippingNode* strict = ClippingNode::create(makeStencilSprite());
    strict->setAlphaThreshold(0.5f);
    strict->addChild(LayerColor::create(Color4B(0, 0, 255, 255), kW, kH));
    strict->setPosition(Vec2(50, -25));
    scene->addChild(loose);
    scene->addChild(strict);
    drawFrame();
    expectPixel(30, 75, kGreen, "loose clip, opaque half");
    expectPixel(70, 75, kGreen, "loose clip, faint half");
    expectPixel(130, 25, kBlue, "strict clip, opaque half");
    expectPixel(170, 25, kBlack, "strict clip, faint half");
}

TEST_F(DrawingNodesTest, NestedClippingNodesShowTheIntersectionAndRestoreTheStencilState)
{
    auto rect = [](float x0, float y0, float x1, float y1) {
        DrawNode* shape = DrawNode::create();
        Vec2 corners[4] = {Vec2(x0, y0), Vec2(x1, y0), Vec2(x1, y1), Vec2(x0, y1)};
        shape->drawPolygon(corners, 4, Color4F(1, 1, 1, 1), 0, Color4F());
        return shape;
    };
    ClippingNode* outer = ClippingNode::create(rect(20, 20, 120, 80));
    ClippingNode* inner = ClippingNode::create(rect(80, 0, 180, 100));
    inner->addChild(LayerColor::create(Color4B(255, 0, 0, 255), kW, kH));
    outer->addChild(inner);
    scene->addChild(outer);

    // A node that records the layer while the inner clipping node's children draw.
    GLint layerInside = -2;
    GLint funcInside = 0;
    inner->addChild(ImmediateNode::create([&] {
        layerInside = ClippingNode::getCurrentLayer();
        glGetIntegerv(GL_STENCIL_REF, &funcInside);
    }));
    drawFrame();
    expectPixel(100, 50, kRed, "intersection");
    expectPixel(50, 50, kBlack, "outer only");
    expectPixel(150, 50, kBlack, "inner only");
    expectPixel(100, 90, kBlack, "inner only, above the outer");
    EXPECT_EQ(layerInside, 1);
    EXPECT_EQ(funcInside, 3) << "the inner layer mask";
    EXPECT_EQ(ClippingNode::getCurrentLayer(), -1);

    GLint func = 0;
    GLint writeMask = 0;
    glGetIntegerv(GL_STENCIL_FUNC, &func);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &writeMask);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_EQ(func, GL_ALWAYS);
    EXPECT_EQ(static_cast<GLuint>(writeMask) & 0xff, 0xffu);

    // Without children and without a stencil the node still balances its layer.
    outer->removeFromParent();
    scene->addChild(ClippingNode::create());
    drawFrame();
    EXPECT_EQ(ClippingNode::getCurrentLayer(), -1);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
}

// A stencil whose destructor asks its clipping node about its stencil and clears it.
class ReenteringStencil : public Node
{
public:
    ~ReenteringStencil() override
    {
        destroyed = true;
        if (owner) {
            seen = owner->getStencil();
            owner->setStencil(nullptr);
        }
    }
    ClippingNode* owner = nullptr;
    static inline Node* seen = nullptr;
    static inline bool destroyed = false;
};

// A child that removes a sibling from its parent when cleaned up.
class SiblingRemover : public Node
{
public:
    void cleanup() override
    {
        Node::cleanup();
        Node* target = sibling;
        sibling = nullptr;
        if (target && target->getParent()) {
            target->removeFromParentAndCleanup(true);
        }
    }
    Node* sibling = nullptr;
};

TEST_F(DrawingNodesTest, ClippingNodeSurvivesReenteringReleases)
{
    ClippingNode* clip = ClippingNode::create();
    clip->retain();
    auto* stencil = new ReenteringStencil();
    stencil->init();
    clip->setStencil(stencil);
    clip->setStencil(stencil);
    stencil->release();
    EXPECT_EQ(stencil->getReferenceCount(), 1u) << "setting the same stencil twice keeps it alive";

    auto* remover = new SiblingRemover();
    remover->init();
    Node* sibling = Node::create();
    remover->sibling = sibling;
    clip->addChild(remover);
    clip->addChild(sibling);
    remover->release();
    scene->addChild(clip);
    drawFrame();

    // The remover's cleanup takes its sibling out while the clipping node cleans its children.
    clip->removeFromParentAndCleanup(true);
    EXPECT_EQ(clip->getChildrenCount(), 1);
    clip->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(clip->getChildrenCount(), 0);

    // The stencil's destructor runs inside setStencil and finds the clipping node without it.
    stencil->owner = clip;
    ReenteringStencil::seen = stencil;
    clip->setStencil(nullptr);
    EXPECT_TRUE(ReenteringStencil::destroyed);
    EXPECT_EQ(ReenteringStencil::seen, nullptr);
    clip->release();
}

// ---- RenderTexture ----

class RenderTextureTest : public DrawingNodesTest
{
protected:
    void SetUp() override
    {
        DrawingNodesTest::SetUp();
        dir = testWorkDir() + "/render_texture_files/";
        std::system(("rm -rf '" + dir + "'").c_str());
        FileUtilsLinux::setWritableDirectory(dir);
    }
    void TearDown() override
    {
        FileUtilsLinux::setWritableDirectory("");
        DrawingNodesTest::TearDown();
    }
    // The node visited into a new red 8 × 8 snapshot saved under the name at the next render;
    // then a frame too short to draw lets the frame's pool go, so each node is held by its
    // owners alone.
    void snapshot(Node* node, const std::string& name)
    {
        auto* rt = RenderTexture::create(8, 8, Texture2D::PixelFormat::RGBA8888);
        ASSERT_NE(rt, nullptr);
        rt->beginWithClear(1, 0, 0, 1);
        node->visit();
        rt->end();
        EXPECT_TRUE(rt->saveToFile(name, true));
        director->setNextDeltaTimeZero(true);
        director->mainLoop();
    }
    // A sprite of the texture over the whole 8 × 8 snapshot.
    static Sprite* cover(Texture2D* texture)
    {
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->setScale(8);
        sprite->setPosition(4, 4);
        return sprite;
    }
    std::string dir;
};

bool savedFileExists(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file) {
        std::fclose(file);
    }
    return file != nullptr;
}

// Decodes a JPEG; false when it is not one.
bool readJPEG(const std::string& path, int* width, int* height, int* components)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    unsigned char magic[2] = {0, 0};
    const bool isJpeg = std::fread(magic, 1, 2, file) == 2 && magic[0] == 0xFF && magic[1] == 0xD8;
    if (!isJpeg) {
        std::fclose(file);
        return false;
    }
    std::rewind(file);
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    *width = static_cast<int>(info.output_width);
    *height = static_cast<int>(info.output_height);
    *components = info.output_components;
    std::vector<unsigned char> row(static_cast<size_t>(info.output_width) * info.output_components);
    while (info.output_scanline < info.output_height) {
        unsigned char* rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

TEST_F(RenderTextureTest, CapturesALayerAndReadsItBackBothWays)
{
    RenderTexture* rt = RenderTexture::create(40, 20);
    ASSERT_NE(rt, nullptr);
    rt->retain();
    EXPECT_EQ(rt->getTexture()->getPixelsWide(), 40);
    EXPECT_EQ(rt->getSprite()->getParent(), rt);
    EXPECT_TRUE(rt->getSprite()->isFlippedY());
    EXPECT_EQ(rt->getSprite()->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);

    // Red in the bottom half of the texture only, over a clear to transparent black.
    LayerColor* red = LayerColor::create(Color4B(255, 0, 0, 255), 40, 10);
    red->retain();
    rt->beginWithClear(0, 0, 0, 0);
    red->visit();
    rt->end();
    EXPECT_EQ(rt->getClearFlags(), GLbitfield(GL_COLOR_BUFFER_BIT));
    drawFrame();

    Image* bottomUp = rt->newImage(false);
    Image* topDown = rt->newImage(true);
    ASSERT_NE(bottomUp, nullptr);
    ASSERT_NE(topDown, nullptr);
    ASSERT_EQ(bottomUp->getWidth(), 40);
    ASSERT_EQ(bottomUp->getHeight(), 20);
    auto pixel = [](Image* image, int x, int row) {
        const unsigned char* p = image->getData() + (static_cast<size_t>(row) * image->getWidth() + x) * 4;
        return Pixel{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(bottomUp, 5, 0), kRed) << "GL's first row is the bottom";
    EXPECT_EQ(pixel(bottomUp, 5, 19), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(pixel(topDown, 5, 0), (Pixel{0, 0, 0, 0})) << "flipped: the top first";
    EXPECT_EQ(pixel(topDown, 5, 19), kRed);
    bottomUp->release();
    topDown->release();

    // Saved only after the next render; decoded back to the same pixels.
    EXPECT_TRUE(rt->saveToFile("Shot.PNG", true));
    EXPECT_TRUE(rt->saveToFile("shot.jpg", true));
    EXPECT_TRUE(rt->saveToFile("shot.bmp", true));
    EXPECT_FALSE(savedFileExists(dir + "Shot.PNG"));
    drawFrame();
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(readPNG(dir + "Shot.PNG", &w, &h, &rgba));
    ASSERT_EQ(w, 40);
    ASSERT_EQ(h, 20);
    EXPECT_EQ(pixelAt(rgba, w, 5, 19), kRed);
    EXPECT_EQ(pixelAt(rgba, w, 5, 0), (Pixel{0, 0, 0, 0})) << "alpha kept in the 32-bit PNG";
    for (const char* name : {"shot.jpg", "shot.bmp"}) {
        int components = 0;
        EXPECT_TRUE(readJPEG(dir + name, &w, &h, &components)) << name;
        EXPECT_EQ(components, 3) << name;
    }

    // The sprite shows the texture upright in the scene, in front of a backdrop added before
    // it, also after a later sibling makes the scene sort its children again.
    rt->setPosition(Vec2(100, 50));
    scene->addChild(LayerColor::create(Color4B(0, 0, 0, 255), kW, kH));
    scene->addChild(rt);
    drawFrame();
    scene->addChild(Node::create());
    drawFrame();
    expectPixel(100, 45, kRed, "the red half, shown at the bottom");
    expectPixel(100, 55, kBlack, "the clear half");
    rt->removeFromParent();
    red->release();
    rt->release();
}

TEST_F(RenderTextureTest, TextureSizesFollowTheScaleAndThePowerOfTwoRule)
{
    struct Case
    {
        bool npot;
        int wide, high;
    } cases[] = {{true, 200, 100}, {false, 256, 128}};
    const float scale = director->getContentScaleFactor();
    director->setContentScaleFactor(2.0f);
    for (const Case& c : cases) {
        Configuration::getInstance()->setCapabilityOverride(Configuration::Capability::NPOT, c.npot);
        RenderTexture* rt = RenderTexture::create(100, 50);
        ASSERT_NE(rt, nullptr);
        EXPECT_EQ(rt->getTexture()->getPixelsWide(), c.wide) << c.npot;
        EXPECT_EQ(rt->getTexture()->getPixelsHigh(), c.high) << c.npot;
        const Rect viewport = rt->getBeginViewport();
        EXPECT_EQ(viewport.origin, Vec2(0, 0));
        EXPECT_EQ(viewport.size.width, 200) << "the viewport covers the content, not the padding";
        EXPECT_EQ(viewport.size.height, 100);
    }
    Configuration::getInstance()->clearCapabilityOverrides();
    director->setContentScaleFactor(scale);
}

TEST_F(RenderTextureTest, RefusalsAndSizes)
{
    RenderTexture* rt = RenderTexture::create(100, 50);
    ASSERT_NE(rt, nullptr);
    const Rect viewport = rt->getBeginViewport();
    EXPECT_EQ(viewport.size.width, 100);
    EXPECT_EQ(viewport.size.height, 50);
    EXPECT_FALSE(rt->saveToFile("x.tiff", Image::Format::TIFF, true)) << "only JPG and PNG";
    RenderTexture* rgb = RenderTexture::create(8, 8, Texture2D::PixelFormat::RGB565);
    ASSERT_NE(rgb, nullptr);
    EXPECT_FALSE(rgb->saveToFile("x.png", true)) << "only RGBA8888 is read back";

    auto* empty = new RenderTexture();
    EXPECT_EQ(empty->newImage(true), nullptr);
    EXPECT_FALSE(empty->saveToFile("none.png", true));
    empty->release();
    drawFrame();
    EXPECT_FALSE(savedFileExists(dir + "none.png"));
    EXPECT_FALSE(savedFileExists(dir + "x.png"));

    RenderTexture* withDepth = RenderTexture::create(16, 16, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
    ASSERT_NE(withDepth, nullptr);
    EXPECT_NE(withDepth->getDepthRenderbuffer(), 0u);
    GLint old = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &old);
    glBindFramebuffer(GL_FRAMEBUFFER, withDepth->getFramebuffer());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, old);

    // clear outside any begin/end is a balanced group of its own; auto-draw then clears to the
    // stored colour every frame.
    withDepth->clear(0, 0, 1, 1);
    withDepth->setAutoDraw(true);
    withDepth->setClearFlags(GL_COLOR_BUFFER_BIT);
    withDepth->setClearColor(Color4F(0, 1, 0, 1));
    withDepth->retain();
    scene->addChild(withDepth);
    drawFrame();
    Image* image = withDepth->newImage(true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ((Pixel{image->getData()[0], image->getData()[1], image->getData()[2], image->getData()[3]}), kGreen);
    image->release();
    withDepth->removeFromParent();
    withDepth->release();
}

TEST_F(RenderTextureTest, ClippingInsideRenderTexturesWithAndWithoutStencil)
{
    struct Case
    {
        const char* what;
        GLuint depthStencil;
        Pixel outside;
    } cases[] = {
        // Without stencil bits the children show unclipped, and neither the layer clear nor
        // the stencil reaches the colour buffer.
        {"no stencil", 0, kGreen},
        {"depth 24 stencil 8", GL_DEPTH24_STENCIL8_OES, Pixel{0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        RenderTexture* rt = RenderTexture::create(64, 64, Texture2D::PixelFormat::RGBA8888, c.depthStencil);
        ASSERT_NE(rt, nullptr);
        rt->retain();
        DrawNode* stencil = DrawNode::create();
        Vec2 corners[4] = {Vec2(20, 20), Vec2(40, 20), Vec2(40, 40), Vec2(20, 40)};
        stencil->drawPolygon(corners, 4, Color4F(1, 1, 1, 1), 0, Color4F());
        ClippingNode* clip = ClippingNode::create(stencil);
        clip->addChild(LayerColor::create(Color4B(0, 255, 0, 255), 64, 32));
        clip->retain();
        rt->beginWithClear(0, 0, 0, 0);
        clip->visit();
        rt->end();
        drawFrame();
        Image* image = rt->newImage(false);
        ASSERT_NE(image, nullptr);
        auto pixel = [image](int x, int y) {
            const unsigned char* p = image->getData() + (static_cast<size_t>(y) * image->getWidth() + x) * 4;
            return Pixel{p[0], p[1], p[2], p[3]};
        };
        EXPECT_EQ(pixel(30, 25), kGreen) << c.what << ": inside the stencil";
        EXPECT_EQ(pixel(10, 10), c.outside) << c.what << ": outside the stencil";
        EXPECT_EQ(pixel(30, 50), (Pixel{0, 0, 0, 0})) << c.what << ": above the layer, nothing painted";
        image->release();
        clip->release();
        rt->release();
    }
}

TEST_F(RenderTextureTest, ReleasedBetweenTheVisitAndTheRender)
{
    auto* rt = new RenderTexture();
    ASSERT_TRUE(rt->initWithWidthAndHeight(8, 8, Texture2D::PixelFormat::RGBA8888));
    rt->beginWithClear(1, 0, 0, 1);
    rt->end();
    EXPECT_TRUE(rt->saveToFile("late.png", true));
    // The last reference of the caller goes before the frame renders the queued commands,
    // and a frame too short to draw drains the autorelease pool without rendering first.
    rt->autorelease();
    director->setNextDeltaTimeZero(true);
    director->mainLoop();
    drawFrame();
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(readPNG(dir + "late.png", &w, &h, &rgba));
    EXPECT_EQ(pixelAt(rgba, w, 0, 0), kRed);

    // Released from inside its own group, while the renderer runs it: its end command and
    // the save after it still find it.
    auto* own = new RenderTexture();
    ASSERT_TRUE(own->initWithWidthAndHeight(8, 8, Texture2D::PixelFormat::RGBA8888));
    ImmediateNode* releaser = ImmediateNode::create([own] { own->release(); });
    releaser->retain();
    own->beginWithClear(0, 1, 0, 1);
    releaser->visit();
    own->end();
    EXPECT_TRUE(own->saveToFile("own.png", true));
    drawFrame();
    ASSERT_TRUE(readPNG(dir + "own.png", &w, &h, &rgba));
    EXPECT_EQ(pixelAt(rgba, w, 0, 0), kGreen);
    releaser->release();
}

// A snapshot visits outside the frame; its commands draw at the next render. Nodes let go in
// between, or by code that an earlier command runs during that render, must not be read
// after they are freed.
TEST_F(RenderTextureTest, NodesLetGoBetweenASnapshotAndTheRender)
{
    Texture2D* blue = makeTexture(1, 1, {0, 0, 255, 255});
    blue->retain();
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgba;

    // The visited node itself, let go at once: it is kept until its picture is drawn.
    {
        LayerColor* layer = LayerColor::create(Color4B(0, 255, 0, 255), 8, 8);
        ASSERT_NE(layer, nullptr);
        layer->retain();
        snapshot(layer, "visited.png");
        layer->release();
        drawFrame();
        ASSERT_TRUE(readPNG(dir + "visited.png", &w, &h, &rgba));
        EXPECT_EQ(pixelAt(rgba, w, 4, 4), kGreen) << "the let-go layer drawn into the snapshot";
    }

    // Children freed before the render (a quad and a custom command among the queued ones):
    // their pictures are gone with them, the rest still draws.
    {
        Node* parent = Node::create();
        parent->retain();
        Sprite* gone = cover(blue);
        parent->addChild(gone);
        parent->addChild(LayerColor::create(Color4B(0, 255, 0, 255), 4, 8), 1);
        LayerColor* goneLayer = LayerColor::create(Color4B(0, 0, 255, 255), 3, 8);
        goneLayer->setPosition(5, 0);
        parent->addChild(goneLayer, 2);
        snapshot(parent, "children.png");
        parent->removeChild(gone);
        parent->removeChild(goneLayer);
        drawFrame();
        ASSERT_TRUE(readPNG(dir + "children.png", &w, &h, &rgba));
        EXPECT_EQ(pixelAt(rgba, w, 1, 4), kGreen) << "the child still there";
        EXPECT_EQ(pixelAt(rgba, w, 6, 4), kBlue) << "the removed sprite and layer drawn as visited";
        parent->release();
    }

    // A sprite freed during the render by a command queued before its own.
    {
        Node* parent = Node::create();
        parent->retain();
        Sprite* victim = cover(blue);
        parent->addChild(ImmediateNode::create([parent, victim] { parent->removeChild(victim); }), 0);
        parent->addChild(victim, 1);
        snapshot(parent, "during.png");
        drawFrame();
        EXPECT_EQ(parent->getChildrenCount(), 1);
        ASSERT_TRUE(readPNG(dir + "during.png", &w, &h, &rgba));
        EXPECT_EQ(pixelAt(rgba, w, 4, 4), kBlue) << "the sprite removed before its turn is kept and drawn";
        parent->release();
    }
    blue->release();
}

// A group (a node grid's here) removed between a snapshot and the render while a child of it
// lives on: the grid is kept until its picture is drawn, and nothing of it lands under the
// next group made before the render.
TEST_F(RenderTextureTest, AGroupLetGoBeforeTheRenderLeavesNothingToTheNextGroup)
{
    Sprite* survivor = cover(makeTexture(1, 1, {0, 0, 255, 255}));
    survivor->retain();

    Node* parent = Node::create();
    parent->retain();
    NodeGrid* group = NodeGrid::create();
    ASSERT_NE(group, nullptr);
    group->addChild(survivor);
    parent->addChild(group);
    snapshot(parent, "group_gone.png");
    parent->removeChild(group);
    // Made now, this render texture's group takes the lowest free queue, the one let go; it
    // draws that queue from its begin, so a leftover would land on the screen.
    snapshot(Node::create(), "next_group.png");
    drawFrame();
    EXPECT_EQ(at(4, 4), at(150, 50)) << "the screen shows nothing of it either";

    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(readPNG(dir + "group_gone.png", &w, &h, &rgba));
    EXPECT_EQ(pixelAt(rgba, w, 4, 4), kBlue) << "the removed group drawn as visited";
    ASSERT_TRUE(readPNG(dir + "next_group.png", &w, &h, &rgba));
    EXPECT_EQ(pixelAt(rgba, w, 4, 4), kRed) << "nothing left over from the group let go";
    survivor->release();
    parent->release();

    // A group queued again before the render keeps its queue: every begin/end pair of a
    // render texture in one frame draws.
    auto* rt = RenderTexture::create(8, 8, Texture2D::PixelFormat::RGBA8888);
    ASSERT_NE(rt, nullptr);
    LayerColor* left = LayerColor::create(Color4B(0, 255, 0, 255), 4, 8);
    LayerColor* right = LayerColor::create(Color4B(0, 0, 255, 255), 4, 8);
    right->setPosition(4, 0);
    rt->beginWithClear(1, 0, 0, 1);
    left->visit();
    rt->end();
    rt->begin();
    right->visit();
    rt->end();
    EXPECT_TRUE(rt->saveToFile("pairs.png", true));
    drawFrame();
    ASSERT_TRUE(readPNG(dir + "pairs.png", &w, &h, &rgba));
    EXPECT_EQ(pixelAt(rgba, w, 1, 4), kGreen) << "the first pair";
    EXPECT_EQ(pixelAt(rgba, w, 6, 4), kBlue) << "the second pair";
}

// A group visited again before the render that is handed another queue leaves its first one
// behind: what the earlier visit queued there draws under no later group that takes it.
TEST_F(RenderTextureTest, AQueueAGroupLeavesBehindIsEmptied)
{
    Sprite* moved = cover(makeTexture(1, 1, {0, 0, 255, 255}));
    moved->retain();
    // Made in this order, the groups hold ascending queues.
    NodeGrid* lower = NodeGrid::create();
    lower->retain();
    NodeGrid* group = NodeGrid::create();
    NodeGrid* later = NodeGrid::create();
    scene->addChild(group);
    scene->addChild(later);
    group->addChild(moved);

    auto* rt = RenderTexture::create(8, 8, Texture2D::PixelFormat::RGBA8888);
    ASSERT_NE(rt, nullptr);
    rt->beginWithClear(1, 0, 0, 1);
    group->visit();
    rt->end();
    EXPECT_TRUE(rt->saveToFile("left_behind.png", true));
    group->removeChild(moved);
    // Freed by a frame too short to draw: the frame's visit then gives the group this lower
    // queue, and the later group the one left behind.
    lower->release();
    director->setNextDeltaTimeZero(true);
    director->mainLoop();
    drawFrame();
    EXPECT_EQ(at(4, 4), at(150, 50)) << "the sprite taken out before the frame is not on the screen";
    moved->release();
}

// Whatever a snapshot's commands point into (the nodes visited, their program states, quad
// arrays and atlases) is still there when the next render reads it, whatever is let go in
// between; each case is also a picture of what was visited.
TEST_F(RenderTextureTest, WhatASnapshotQueuedOutlivesWhatIsLetGoBeforeTheRender)
{
    Texture2D* blue = makeTexture(1, 1, {0, 0, 255, 255});
    blue->retain();
    GLProgram* program =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    ASSERT_NE(program, nullptr);
    struct Case
    {
        const char* what;
        std::function<Node*()> make;
        std::function<void(Node* parent, Node* child)> letGo;
        Pixel want;
    };
    auto remove = [](Node* parent, Node* child) { parent->removeChild(child); };
    const std::vector<Case> cases{
        {"a sprite removed", [&] { return cover(blue); }, remove, kBlue},
        {"a sprite whose own program state is replaced",
         [&] {
             Sprite* sprite = cover(blue);
             sprite->setGLProgramState(GLProgramState::create(program));
             return sprite;
         },
         [&](Node*, Node* child) { child->setGLProgramState(GLProgramState::create(program)); }, kBlue},
        {"a draw node removed",
         [] {
             DrawNode* node = DrawNode::create();
             node->drawDot(Vec2(4, 4), 8, Color4F(0, 1, 0, 1));
             return node;
         },
         remove, kGreen},
        {"a layer in a removed clipping node",
         [] {
             auto* clip = ClippingNode::create(LayerColor::create(Color4B(255, 255, 255, 255), 8, 8));
             clip->addChild(LayerColor::create(Color4B(0, 255, 0, 255), 8, 8));
             return clip;
         },
         remove, kGreen},
        {"a sprite batch whose atlas is replaced",
         [&] {
             SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(blue, 1);
             Sprite* sprite = Sprite::createWithTexture(blue);
             sprite->setScale(8);
             sprite->setPosition(4, 4);
             batch->addChild(sprite);
             return batch;
         },
         [&](Node*, Node* child) {
             static_cast<SpriteBatchNode*>(child)->setTextureAtlas(TextureAtlas::createWithTexture(blue, 1));
         },
         kBlue},
        // Grown, its quads are moved and cleared: the queued command reads the new ones.
        {"a particle system grown",
         [&] {
             ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(1);
             system->setTexture(blue);
             system->setLife(100);
             system->setStartSize(16);
             system->setEndSize(ParticleSystem::SIZE_UNCHANGED);
             system->setPosition(4, 4);
             system->addParticle();
             system->update(0.01f);
             return system;
         },
         [](Node*, Node* child) { static_cast<ParticleSystemQuad*>(child)->setTotalParticles(4096); }, kRed},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Node* parent = Node::create();
        parent->retain();
        Node* child = c.make();
        ASSERT_NE(child, nullptr);
        parent->addChild(child);
        const std::string name = "kept" + std::to_string(index++) + ".png";
        snapshot(parent, name);
        c.letGo(parent, child);
        drawFrame();
        int w = 0;
        int h = 0;
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(readPNG(dir + name, &w, &h, &rgba));
        EXPECT_EQ(pixelAt(rgba, w, 4, 4), c.want);
        parent->release();
    }
    blue->release();
}

// ---- MotionStreak ----

TEST_F(DrawingNodesTest, MotionStreakPointsAndVertices)
{
    Texture2D* white = makeTexture(1, 1, {255, 255, 255, 255});
    MotionStreak* streak = MotionStreak::create(0.5f, -1, 10, Color3B(255, 255, 255), white);
    ASSERT_NE(streak, nullptr);
    EXPECT_EQ(streak->getMaxPoints(), 32u);
    EXPECT_FLOAT_EQ(streak->getMinSegSquared(), 4.0f);
    EXPECT_EQ(streak->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    EXPECT_TRUE(streak->isFastMode());

    streak->update(1.0f);
    EXPECT_EQ(streak->getPointCount(), 0u) << "no point before the head is placed";

    // Straight along x: every pair at ±5 across the direction of travel, none swapped.
    for (int i = 0; i < 5; ++i) {
        streak->setPosition(Vec2(10.0f * i, 20));
        streak->update(0.01f);
    }
    ASSERT_EQ(streak->getPointCount(), 5u);
    EXPECT_EQ(streak->getPosition(), Vec2(40, 20));
    EXPECT_EQ(streak->Node::getPosition(), Vec2::ZERO) << "the node itself stays put";
    for (unsigned int i = 0; i < 5; ++i) {
        const Vec2 a = streak->getVertices()[2 * i];
        const Vec2 b = streak->getVertices()[2 * i + 1];
        EXPECT_NEAR(a.x, 10.0f * i, 1e-4);
        EXPECT_NEAR(b.x, 10.0f * i, 1e-4);
        EXPECT_NEAR(std::fabs(a.y - b.y), 10.0f, 1e-4) << i;
        EXPECT_NEAR(a.y, 15.0f, 1e-4) << "the same side for every pair: " << i;
    }
    // Moves shorter than the minimum segment add nothing.
    streak->setPosition(Vec2(41, 20));
    streak->update(0.01f);
    EXPECT_EQ(streak->getPointCount(), 5u);

    // Tinting a half-faded streak keeps each point's alpha.
    streak->update(0.2f);
    const uint8_t alpha = streak->getColorPointer()[3];
    streak->tintWithColor(Color3B(10, 20, 30));
    EXPECT_EQ(streak->getColorPointer()[0], 10);
    EXPECT_EQ(streak->getColorPointer()[3], alpha);
    EXPECT_LT(alpha, 255);

    streak->reset();
    EXPECT_EQ(streak->getPointCount(), 0u);

    // Joint offsets: a sharp turn, a bend and a nearly straight point.
    Vec2 points[3] = {Vec2(0, 0), Vec2(10, 0), Vec2(0, 1)};
    Vec2 vertices[6];
    lyVertexLineToPolygon(points, 2, vertices, 0, 3);
    EXPECT_NEAR((vertices[2] - points[1]).length(), 1.0f, 1e-4);
    float t = -1;
    EXPECT_TRUE(lyVertexLineIntersect(0, 0, 2, 0, 1, -1, 1, 1, &t));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FALSE(lyVertexLineIntersect(0, 0, 0, 0, 1, -1, 1, 1, &t));
    EXPECT_FALSE(lyVertexLineIntersect(0, 0, 2, 0, 0, 1, 2, 1, &t));
}

TEST_F(DrawingNodesTest, MotionStreakFadesBehindAMovedHead)
{
    Texture2D* white = makeTexture(1, 1, {255, 255, 255, 255});
    MotionStreak* streak = MotionStreak::create(0.3f, 1, 20, Color3B(255, 0, 0), white);
    scene->addChild(streak);
    // Moved from x 20 to x 180 at y 50 over the frames; the tail fades out.
    for (int i = 0; i <= 16; ++i) {
        streak->setPosition(Vec2(20.0f + 10.0f * i, 50));
        drawFrame();
    }
    ASSERT_GT(streak->getPointCount(), 2u);
    const Pixel head = at(170, 50);
    const Pixel tail = at(40, 50);
    EXPECT_GT(head[0], 200) << "bright red near the head";
    EXPECT_LT(tail[0], head[0]) << "fainter towards the tail";
    EXPECT_GT(head[0] - tail[0], 60);
    expectPixel(100, 80, kBlack, "outside the ribbon");

    // Without a texture nothing is drawn, and nothing breaks.
    MotionStreak* bare = MotionStreak::create(1.0f, 1, 20, Color3B(0, 255, 0), static_cast<Texture2D*>(nullptr));
    streak->removeFromParent();
    scene->addChild(bare);
    for (int i = 0; i < 4; ++i) {
        bare->setPosition(Vec2(20.0f + 30.0f * i, 50));
        drawFrame();
    }
    expectPixel(60, 50, kBlack, "streak without texture");
}

} // namespace
} // namespace lyra::test
