// CSpriteBaseFun on a headless view, driven from Lua as the scripts drive it: frame
// animations from a sheet, node captures handed to a Lua function as a sprite after the
// frame that drew them (read back with glReadPixels), several in one frame, a function that
// tears the scene down, captures into picture files, and the two-byte character test.
#include "ServicesGLSupport.h"

#include "util/SpriteBaseFun.h"

#include "2d/sprites/Animation.h"
#include "2d/sprites/AnimationFrame.h"
#include "2d/drawing/RenderTexture.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "platform/FileUtils.h"
#include "renderer/Renderer.h"
#include "renderer/CustomCommand.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "2d/LayerColor.h"
#include "platform/GLTestSupport.h"

#include <string>
#include <vector>

using namespace game::test;

namespace {

class SpriteFunctionsTest : public ServicesGLTest
{
protected:
    void SetUp() override
    {
        ServicesGLTest::SetUp();
        makeNode();
    }
    // A node of two colours, red on the left (50 wide) and blue on the right (51 wide), 64
    // high, kept by a global until the test lets it go.
    static void makeNode()
    {
        runLua("node = ly.Node:create()\n"
               "node:retain()\n"
               "node:addChild(ly.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, 50, 64))\n"
               "local right = ly.LayerColor:create({r = 0, g = 0, b = 255, a = 255}, 51, 64)\n"
               "right:setPosition(50, 0)\n"
               "node:addChild(right)\n");
    }
    void TearDown() override
    {
        runLua("if node then node:release() node = nil end captured = nil");
        ServicesGLTest::TearDown();
    }
    static CSpriteBaseFun* shared() { return CSpriteBaseFun::sharedInstance(); }
};

TEST_F(SpriteFunctionsTest, ACaptureReachesTheLuaFunctionAfterItsFrameAndShowsTheNode)
{
    const size_t before = shared()->pendingCaptures();
    runLua("local index = CallFunManager:setFunction(function(sprite)\n"
           "  captured = sprite\n"
           "  captured:retain()\n"
           "  local size = sprite:getContentSize()\n"
           "  record(tolua.type(sprite) .. ' ' .. size.width .. 'x' .. size.height)\n"
           "end)\n"
           "CSpriteBaseFun:CutNodeSprite(node, index, 101, 64)");
    EXPECT_EQ(before + 1, shared()->pendingCaptures());
    EXPECT_EQ("", recorded()) << "nothing before the frame is drawn";
    director->mainLoop();
    EXPECT_EQ("", recorded()) << "the frame drew it; the function runs at the next one";
    director->mainLoop();
    EXPECT_EQ("ly.Sprite 104x64", recorded());
    EXPECT_EQ(before, shared()->pendingCaptures());

    // Shown at the bottom left of the view: the node's colours, upright, and the padding clear.
    runLua("captured:setAnchorPoint({x = 0, y = 0})\n"
           "captured:setPosition(0, 0)\n"
           "ly.Director:getInstance():getRunningScene():addChild(captured)\n"
           "captured:release()");
    director->mainLoop();
    const std::vector<uint8_t> pixels = eaglView->readPixels();
    ASSERT_EQ(static_cast<size_t>(kViewWidth * kViewHeight * 4), pixels.size());
    const auto at = [&](int x, int yFromBottom) {
        return lyra::test::pixelAt(pixels, kViewWidth, x, kViewHeight - 1 - yFromBottom);
    };
    EXPECT_EQ((lyra::test::Pixel{255, 0, 0, 255}), at(5, 5));
    EXPECT_EQ((lyra::test::Pixel{255, 0, 0, 255}), at(45, 60));
    EXPECT_EQ((lyra::test::Pixel{0, 0, 255, 255}), at(55, 5));
    EXPECT_EQ((lyra::test::Pixel{0, 0, 255, 255}), at(100, 60));
    EXPECT_EQ((lyra::test::Pixel{0, 0, 0, 255}), at(102, 30)) << "the padding to 104 is transparent";
    EXPECT_EQ((lyra::test::Pixel{0, 0, 0, 255}), at(30, 70)) << "nothing above the capture";
}

TEST_F(SpriteFunctionsTest, SeveralCapturesInOneFrameAreEachServed)
{
    const size_t before = shared()->pendingCaptures();
    runLua("for i = 1, 3 do\n"
           "  local index = CallFunManager:setFunction(function(sprite)\n"
           "    local size = sprite:getContentSize()\n"
           "    record(i .. ':' .. size.width .. 'x' .. size.height)\n"
           "  end)\n"
           "  CSpriteBaseFun:CutNodeSprite(node, index, 4 * i, 4 * i + 1)\n"
           "end\n"
           "CSpriteBaseFun:CutNodeSprite(node, 987654, 8, 8)\n"
           "CSpriteBaseFun:CutNodeSprite(nil, 1, 8, 8)\n"
           "CSpriteBaseFun:CutNodeSprite(node, 1, 0, 8)");
    CSpriteBaseFun::CutNodeSprite(nullptr, 1, 8, 8);
    CSpriteBaseFun::CutNodeSprite(nullptr, 1, -8, 8);
    EXPECT_EQ(before + 4, shared()->pendingCaptures()) << "nil nodes and empty sizes are refused";
    director->mainLoop();
    director->mainLoop();
    EXPECT_EQ("1:4x8,2:8x12,3:12x16", recorded()) << "an index with no function: captured, nobody told";
    EXPECT_EQ(before, shared()->pendingCaptures());
}

TEST_F(SpriteFunctionsTest, AFunctionThatTearsTheSceneDownEndsNothingElse)
{
    runLua("local scene = ly.Director:getInstance():getRunningScene()\n"
           "scene:addChild(node)\n"
           "node:release()\n"
           "local index = CallFunManager:setFunction(function(sprite)\n"
           "  if node then node:removeFromParent() node = nil end\n"
           "  scene:removeAllChildren()\n"
           "  scene:addChild(sprite)\n"
           "  record('done')\n"
           "end)\n"
           "CSpriteBaseFun:CutNodeSprite(node, index, 16, 16)\n"
           "CSpriteBaseFun:CutNodeSprite(node, index, 16, 16)");
    director->mainLoop();
    director->mainLoop();
    director->mainLoop();
    EXPECT_EQ("done,done", recorded());
    EXPECT_EQ(1, static_cast<int>(scene->getChildrenCount())) << "the second call's sprite";
}

// Every capture is answered once: with the picture when the script lets its node go before
// the frame (the capture holds the node) or when a frame is skipped first, with nil when the
// director ends before the frame is drawn or before the function's turn comes. The function
// re-enters as it is answered: it takes the node out of the scene and lets go of the last
// reference the script had.
TEST_F(SpriteFunctionsTest, EveryCaptureIsAnsweredOnceWhateverGoesFirst)
{
    struct Case
    {
        const char* name;
        // Frames played before the director ends; -1: it does not, the node goes instead;
        // -2: it does not, the next frame is skipped instead.
        int framesBeforeEnd;
        const char* answer;
    };
    const Case cases[] = {
        {"node gone", -1, "node gone:ly.Sprite 8x8"},
        {"frame skipped", -2, "frame skipped:ly.Sprite 8x8"},
        {"ended before the frame", 0, "ended before the frame:nil"},
        {"ended before the function", 1, "ended before the function:nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!director) {
            ASSERT_NE(nullptr, startHeadlessScene(kViewWidth, kViewHeight, 2));
        }
        if (evalLua("tostring(node)") == "nil") {
            makeNode();
        }
        const size_t before = shared()->pendingCaptures();
        runLua(std::string("calls = {}\n"
                           "ly.Director:getInstance():getRunningScene():addChild(node)\n"
                           "local index = CallFunManager:setFunction(function(sprite)\n"
                           "  local size = sprite and sprite:getContentSize()\n"
                           "  record('") + c.name + ":' .. (sprite and tolua.type(sprite) .. ' ' .. size.width .. 'x' .. size.height or 'nil'))\n"
                           "  if node then node:removeFromParent() node:release() node = nil end\n"
                           "end)\n"
                           "CSpriteBaseFun:CutNodeSprite(node, index, 8, 8)");
        EXPECT_EQ(before + 1, shared()->pendingCaptures());
        if (c.framesBeforeEnd < 0) {
            if (c.framesBeforeEnd == -1) {
                runLua("node:removeFromParent() node:release() node = nil");
            } else {
                director->setNextDeltaTimeZero(true);
            }
            for (int i = 0; i < 3; ++i) {
                director->mainLoop();
            }
        } else {
            for (int i = 0; i < c.framesBeforeEnd; ++i) {
                director->mainLoop();
            }
            EXPECT_EQ("", recorded());
            director->end();
            director->mainLoop();
            director = nullptr;
            ASSERT_EQ(nullptr, lyra::Director::peekInstance());
        }
        EXPECT_EQ(c.answer, recorded());
        EXPECT_EQ("nil", evalLua("tostring(node)"));
        EXPECT_EQ(before, shared()->pendingCaptures());
    }
}

// Asked for by native code while the frame is being drawn (a script's own request errors out
// there), a capture cannot be drawn: its function hears nil on the next frame, once.
TEST_F(SpriteFunctionsTest, ACaptureAskedForWhileAFrameIsDrawnIsAnsweredWithNil)
{
    const size_t before = shared()->pendingCaptures();
    runLua("index = CallFunManager:setFunction(function(sprite) record('inside:' .. tostring(sprite)) end)");
    const int index = std::stoi(evalLua("index"));
    lyra::LayerColor* layer = lyra::LayerColor::create(lyra::Color4B(255, 0, 0, 255), 8, 8);
    layer->retain();
    lyra::CustomCommand asking;
    asking.init(0.0f);
    asking.func = [layer, index] { CSpriteBaseFun::CutNodeSprite(layer, index, 8, 8); };
    director->getRenderer()->addCommand(&asking);
    director->mainLoop();
    EXPECT_EQ("", recorded());
    EXPECT_EQ(before + 1, shared()->pendingCaptures());
    director->mainLoop();
    director->mainLoop();
    EXPECT_EQ("inside:nil", recorded());
    EXPECT_EQ(before, shared()->pendingCaptures());
    layer->release();
}

TEST_F(SpriteFunctionsTest, ReturnCutSpriteReadsATextureItDoesNotOwnWithoutReleasingIt)
{
    runLua("texture = ly.RenderTexture:create(8, 8)\n"
           "texture:retain()\n"
           "texture:beginWithClear(0, 1, 0, 1)\n"
           "texture:endToLua()\n");
    director->mainLoop();
    runLua("local index = CallFunManager:setFunction(function(sprite) record(tolua.type(sprite)) end)\n"
           "CSpriteBaseFun:new():returnCutSprite(texture, CallFunManager:getFunction(index))\n"
           "CSpriteBaseFun:new():returnCutSprite(nil, 1)\n"
           "record(select('#', CSpriteBaseFun.new()))\n"
           "collectgarbage('collect')\n"
           "record(texture:getReferenceCount())\n"
           "texture:release()\n"
           "texture = nil");
    EXPECT_EQ("ly.Sprite,0,1", recorded());
}

TEST_F(SpriteFunctionsTest, NodeCapturesAreWrittenOnOpaqueWhite)
{
    runLua("local small = ly.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, 10, 10)\n"
           "CSpriteBaseFun:CutImageToFileByNode('node.png', small, 20, 20)\n"
           "CSpriteBaseFun:CutImageToFileByNode('nil.png', nil, 20, 20)\n"
           "CSpriteBaseFun:CutScreenToFile('screen.png')");
    for (int i = 0; i < 3; ++i) {
        director->mainLoop();
    }
    const std::string writable = lyra::FileUtils::getInstance()->getWritablePath();
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(lyra::test::readPNG(writable + "node.png", &width, &height, &rgba));
    EXPECT_EQ(20, width);
    EXPECT_EQ(20, height);
    EXPECT_EQ((lyra::test::Pixel{255, 0, 0, 255}), lyra::test::pixelAt(rgba, width, 2, 17)) << "bottom left";
    EXPECT_EQ((lyra::test::Pixel{255, 255, 255, 255}), lyra::test::pixelAt(rgba, width, 15, 2));
    EXPECT_FALSE(lyra::test::fileExists(writable + "nil.png"));
    CSpriteBaseFun::CutImageToFileByNode("null.png", nullptr, 4, 4);
    CSpriteBaseFun::CutImageToFileByNode(nullptr, scene, 4, 4);
    CSpriteBaseFun::CutScreenToFile(nullptr);
    director->mainLoop();
    EXPECT_FALSE(lyra::test::fileExists(writable + "null.png"));
    ASSERT_TRUE(lyra::test::readPNG(writable + "screen.png", &width, &height, &rgba));
    EXPECT_EQ(kViewWidth, width);
    EXPECT_EQ(kViewHeight, height);
}

TEST_F(SpriteFunctionsTest, AnimationsTakeFramesOneToCountLessOne)
{
    writePicture("run.png", 40, 8);
    writeSheet("run.plist", {"run1.png", "run2.png", "run3.png", "run4.png", "run5.png"}, "run.png");
    lyra::Animation* animation = CSpriteBaseFun::LoadAnimation("run.plist", "run.png", "run%d.png", 5, 0.25f);
    ASSERT_NE(nullptr, animation);
    auto* cache = lyra::SpriteFrameCache::getInstance();
    ASSERT_EQ(4, static_cast<int>(animation->getFrames().size()));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cache->getSpriteFrameByName("run" + std::to_string(i + 1) + ".png"),
                  animation->getFrames().at(i)->getSpriteFrame());
    }
    EXPECT_FLOAT_EQ(0.25f, animation->getDelayPerUnit());
    EXPECT_EQ(1u, animation->getLoops());

    struct Case
    {
        const char* format;
        int count;
        int frames;
    };
    const Case cases[] = {
        {"run%d.png", 1, 0},
        {"run%d.png", 0, 0},
        {"run%d.png", -3, 0},
        {"run%d.png", 9, 5},                                  // 6 to 8 are not in the sheet
        {"walk%d.png", 4, 0},                                 // none are
        {"%0120d", 3, 0},                                     // names past 99 characters
    };
    for (const Case& c : cases) {
        lyra::Animation* a = CSpriteBaseFun::LoadAnimation("run.plist", "run.png", c.format, c.count, 0.1f);
        ASSERT_NE(nullptr, a) << c.format << " " << c.count;
        EXPECT_EQ(c.frames, static_cast<int>(a->getFrames().size())) << c.format << " " << c.count;
    }
    EXPECT_EQ(nullptr, CSpriteBaseFun::LoadAnimation(nullptr, "run.png", "run%d.png", 3, 0.1f));

    CSpriteBaseFun::ReleaseAniRes("run.plist");
    EXPECT_EQ(nullptr, cache->getSpriteFrameByName("run1.png"));
    CSpriteBaseFun::ReleaseAniRes(nullptr);
    EXPECT_EQ(CSpriteBaseFun::kPlatformCode, CSpriteBaseFun::GetPlatform());
}

TEST_F(SpriteFunctionsTest, FrameNamePatternsTakeOneNumberAndTheCountIsBounded)
{
    writePicture("run.png", 40, 8);
    writeSheet("run.plist", {"run1.png", "run2.png", "run%1.png", "run 2.png", "run004.png"}, "run.png");
    struct Case
    {
        const char* pattern;
        // The frames found for count 5, or -1 when the pattern is refused (nil to the script).
        int frames;
    };
    const Case cases[] = {
        {"run%d.png", 2},
        {"run%%%d.png", 1},     // a literal percent sign
        {"run% d.png", 1},      // flags and width
        {"run%-2d.png", 0},
        {"run%03d.png", 1},
        {"run%+d.png", 0},
        {"%s%s%s%s", -1},
        {"%99999999s", -1},
        {"%99999999d", -1},     // a width no frame name can hold
        {"run%d%d.png", -1},    // two numbers
        {"run.png", -1},        // none
        {"50%_%d.png", -1},     // a stray percent sign before the number
        {"run%d.png%", -1},
        {"run%ld.png", -1},
        {"run%n.png", -1},
        {"run%x.png", -1},
        {"run%*d.png", -1},
        {"run%1$d.png", -1},
        {"run%#d.png", -1},
    };
    // A refused pattern is a refused call: told at the script's line and counted.
    std::vector<std::pair<std::string, std::string>> told;
    lyra::LuaStack::setEngineMessageObserver(
        [&told](const std::string& message, const std::string& where) { told.emplace_back(message, where); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        told.clear();
        runLua(std::string("pattern = [==[") + c.pattern + "]==]\n" +
               "local a = CSpriteBaseFun:LoadAnimation('run.plist', 'run.png', pattern, 5, 0.1)\n"
               "found = a and #a:getFrames() or -1");
        EXPECT_EQ(std::to_string(c.frames), evalLua("tostring(found)"));
        if (c.frames < 0) {
            ASSERT_EQ(1u, told.size());
            EXPECT_NE(std::string::npos, told[0].first.find("LoadAnimation: refused the frame-name pattern"));
            EXPECT_NE(std::string::npos, told[0].second.find(":2")) << told[0].second;
        } else {
            EXPECT_TRUE(told.empty()) << told[0].first;
        }
    }
    lyra::LuaStack::setEngineMessageObserver(nullptr);
    // The count is bounded: the largest one makes no more lookups than the limit.
    runLua("local a = CSpriteBaseFun:LoadAnimation('run.plist', 'run.png', 'run%d.png', 2147483647, 0.1)\n"
           "found = a and #a:getFrames() or -1");
    EXPECT_EQ("2", evalLua("tostring(found)"));
    EXPECT_GT(CSpriteBaseFun::kMaxAnimationFrames, 1000);
}

TEST(ChineseCharacterTest, TheTwoByteTestStaysInsideTheText)
{
    struct Case
    {
        const char* text;
        int position;
        bool expected;
    };
    const Case cases[] = {
        {"\xB0\xA1", 0, true},
        {"\x80\xA1", 0, false},  // first byte 128
        {"\xFF\xA1", 0, false},
        {"\xB0\x41", 0, false},  // second byte below 128
        {"\xB0\xFF", 0, false},
        {"\x81\x80", 0, true},
        {"\xFE\xFE", 0, true},
        {"a\xB0\xA1", 0, false},
        {"a\xB0\xA1", 1, true},
        {"a\xB0\xA1", 2, false}, // the last byte: its next is the terminator
        {"a\xB0\xA1", 3, false}, // the terminator
        {"a\xB0\xA1", 4, false}, // past the end
        {"a\xB0\xA1", 1000, false},
        {"\xB0\xA1", -1, false},
        {"", 0, false},
        {nullptr, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, CSpriteBaseFun::IsChinese(c.text, c.position))
            << (c.text ? c.text : "(null)") << " at " << c.position;
    }
    EXPECT_EQ("\xB5\xC7\xC2\xBC", CSpriteBaseFun::Lua_u2a("登录"));
    EXPECT_EQ("登录", CSpriteBaseFun::Lua_a2u("\xB5\xC7\xC2\xBC"));
    // A character of GBK that GB2312 lacks.
    EXPECT_EQ("\xE9\x46", CSpriteBaseFun::Lua_u2g("镕"));
    EXPECT_EQ("镕", CSpriteBaseFun::Lua_g2u("\xE9\x46"));
    EXPECT_EQ("", CSpriteBaseFun::Lua_u2a("镕"));
    EXPECT_EQ("", CSpriteBaseFun::Lua_a2u("\xB0"));
    EXPECT_EQ("", CSpriteBaseFun::Lua_g2u("\xFF\x30"));
}

} // namespace
