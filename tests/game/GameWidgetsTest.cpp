// The game widgets that behave, on a headless director: the blade's trail points, drain and
// ribbon (drawn and read back), the shake action's offsets and return, the modal dialog
// layer's swallowing and forwarding to its menu, the band watcher's calls into Lua, and the
// layer menu item; each with the removals and releases a script may make in the middle.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "2d/LayerTestSupport.h"
#include "GameTestSupport.h"

#include "2d/LayerColor.h"
#include "2d/menus/Menu.h"
#include "2d/menus/MenuItem.h"
#include "action/LYShake.h"
#include "auto/lua_qorlin_auto.hpp"
#include "auto/lua_qorlin_manual.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/EventTouch.h"
#include "base/Touch.h"
#include "GUI/CModalDialogLayer.h"
#include "GUI/CheckMoveLayer.h"
#include "guiEX/LYBlade.h"
#include "guiEX/LYMenuItemLayer.h"
#include "renderer/Texture2D.h"
#include "base/ScriptSupport.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

namespace game_widgets_test {

using lyra::Vec2;

constexpr int kViewWidth = 240;
constexpr int kViewHeight = 160;

// A blade whose destructor reaches back into the engine, as script-bound nodes do.
class ReenteringBlade : public LYBlade
{
public:
    ReenteringBlade(lyra::Texture2D* texture, int* destroyed) : LYBlade(texture, 4, 8), _destroyed(destroyed) {}
    ~ReenteringBlade() override
    {
        lyra::Director* director = lyra::Director::getInstance();
        if (lyra::Scene* scene = director->getRunningScene()) {
            scene->getChildrenCount();
        }
        director->getScheduler()->unscheduleAllForTarget(this);
        ++*_destroyed;
    }

private:
    int* _destroyed;
};

class GameWidgetsTest : public lyra::test::ClockedDirectorTest
{
protected:
    GameWidgetsTest() : ClockedDirectorTest("game widget tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        lyra::LuaEngine::getInstance();
        register_all_qorlin(game::test::luaState());
        luaopen_lua_qorlin_manual(game::test::luaState());
        game::test::runLua("calls = {}\n"
                           "function record(text) calls[#calls + 1] = tostring(text) end\n"
                           "function recorded() local t = table.concat(calls, ';') calls = {} return t end");
        glview = startHeadlessScene(kViewWidth, kViewHeight, 2);
        ASSERT_NE(glview, nullptr);
        director->getEventDispatcher()->setEnabled(true);
    }

    static std::string recorded() { return game::test::evalLua("recorded()"); }

    // A white texture, opaque in its middle rows and clear at its long edges.
    lyra::Texture2D* whiteTexture()
    {
        std::vector<unsigned char> rgba(16 * 8 * 4, 255);
        auto* texture = new lyra::Texture2D();
        EXPECT_TRUE(texture->initWithData(rgba.data(), static_cast<ssize_t>(rgba.size()),
                                          lyra::Texture2D::PixelFormat::RGBA8888, 16, 8, lyra::Size(16, 8)));
        texture->autorelease();
        return texture;
    }

    // One touch event at a world point (origin bottom left).
    void touch(lyra::EventTouch::EventCode code, float x, float y)
    {
        _touch.setTouchInfo(0, x, kViewHeight - y);
        lyra::EventTouch event;
        event.setEventCode(code);
        event.setTouches({&_touch});
        director->getEventDispatcher()->dispatchEvent(&event);
    }
    // The same for one of two fingers, each a touch of its own (ids 0 and 1).
    void touchWith(int finger, lyra::EventTouch::EventCode code, float x, float y)
    {
        lyra::Touch& touch = _fingers[finger];
        touch.setTouchInfo(finger, x, kViewHeight - y);
        lyra::EventTouch event;
        event.setEventCode(code);
        event.setTouches({&touch});
        director->getEventDispatcher()->dispatchEvent(&event);
    }
    void tap(float x, float y)
    {
        touch(lyra::EventTouch::EventCode::BEGAN, x, y);
        touch(lyra::EventTouch::EventCode::ENDED, x, y);
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            director->mainLoop();
        }
    }

    lyra::test::Pixel pixel(int x, int y) const
    {
        const std::vector<uint8_t> pixels = static_cast<lyra::LYEAGLView*>(glview->getEAGLView())->readPixels();
        return lyra::test::pixelAt(pixels, kViewWidth, x, kViewHeight - 1 - y);
    }

    lyra::GLView* glview = nullptr;

private:
    lyra::Touch _touch;
    lyra::Touch _fingers[2];
};

// --- Blade -------------------------------------------------------------------------------

TEST_F(GameWidgetsTest, BladeFillsFastMovesWithPointsAtMostTenPixelsApart)
{
    struct Case
    {
        const char* what;
        Vec2 to;
        std::vector<Vec2> added; // newest first
    };
    const Case cases[] = {
        {"9.9 pixels: the point alone", Vec2(109.9f, 50), {Vec2(109.9f, 50)}},
        {"exactly 10 pixels: two points", Vec2(110, 50), {Vec2(110, 50), Vec2(105, 50)}},
        {"35 pixels: four, the last the target", Vec2(100, 85),
         {Vec2(100, 85), Vec2(100, 76.25f), Vec2(100, 67.5f), Vec2(100, 58.75f)}},
    };
    for (const Case& c : cases) {
        LYBlade* blade = LYBlade::create(whiteTexture(), 5, 20);
        ASSERT_NE(blade, nullptr);
        Vec2 start(100, 50);
        blade->push(start);
        ASSERT_EQ(blade->getPoints().size(), 1u) << "the first push only stores the point";
        Vec2 to = c.to;
        blade->push(to);
        const std::vector<Vec2>& points = blade->getPoints();
        ASSERT_EQ(points.size(), c.added.size() + 1) << c.what;
        for (size_t i = 0; i < c.added.size(); ++i) {
            EXPECT_NEAR(points[i].x, c.added[i].x, 1e-4) << c.what << " point " << i;
            EXPECT_NEAR(points[i].y, c.added[i].y, 1e-4) << c.what << " point " << i;
        }
        EXPECT_EQ(points.back(), start) << c.what;
    }
}

TEST_F(GameWidgetsTest, BladeKeepsItsLimitAndBuildsTheTaperingStrip)
{
    // A limit below 3 is raised to 3, the arrays hold 2 × 3 − 2 entries.
    LYBlade* small = LYBlade::create(whiteTexture(), 0.2f, 1);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->getPointLimit(), 3);
    EXPECT_EQ(small->getVertices().size(), 4u);
    EXPECT_EQ(small->getTexCoords().size(), 4u);
    EXPECT_FLOAT_EQ(small->getStroke(), 1.0f) << "the stroke is at least 1";
    EXPECT_EQ(small->getColorLocation(), -1) << "the position-texture-colour program has no u_color";

    // Two points: the head and the older point, with the tail's texture coordinate.
    Vec2 a(10, 10), b(10, 15), c(10, 19), d(10, 24);
    small->push(a);
    small->push(b);
    EXPECT_EQ(small->getVertices()[0], b);
    EXPECT_EQ(small->getVertices()[1], a);
    EXPECT_EQ(small->getTexCoords()[1], Vec2(0.75f, 0.5f));
    // The limit drops points from the tail on every push.
    small->push(c);
    small->push(d);
    ASSERT_EQ(small->getPoints().size(), 3u);
    EXPECT_EQ(small->getPoints().back(), b);

    // Three points straight up from (0,0): head (0,20), side pair around (0,10) one stroke
    // minus a third wide, tail (0,0).
    LYBlade* blade = LYBlade::create(whiteTexture(), 6, 10);
    for (Vec2 p : {Vec2(0, 0), Vec2(0, 9), Vec2(0, 18)}) {
        blade->push(p);
    }
    ASSERT_EQ(blade->getPoints().size(), 3u);
    const std::vector<Vec2>& v = blade->getVertices();
    const std::vector<Vec2>& t = blade->getTexCoords();
    EXPECT_EQ(v[0], Vec2(0, 18));
    // From the head toward (0, 9): angle −π/2, length 9, half width 6 − 6/3 = 4; (9, ±4)
    // turned by the angle lands at (±4, 9).
    EXPECT_NEAR(v[1].x, 4, 1e-5);
    EXPECT_NEAR(v[1].y, 9, 1e-5);
    EXPECT_NEAR(v[2].x, -4, 1e-5);
    EXPECT_NEAR(v[2].y, 9, 1e-5);
    EXPECT_EQ(v[3], Vec2(0, 0));
    EXPECT_EQ(t[0], Vec2(0, 0.5f));
    EXPECT_EQ(t[1], Vec2(0.25f, 1.0f));
    EXPECT_EQ(t[2], Vec2(0.25f, 0.0f));
    EXPECT_EQ(t[3], Vec2(0.75f, 0.5f));
}

TEST_F(GameWidgetsTest, BladeRefusesMissingTexturesAndSurvivesFarAndBrokenPoints)
{
    EXPECT_EQ(LYBlade::create(static_cast<lyra::Texture2D*>(nullptr), 5, 10), nullptr);
    EXPECT_EQ(LYBlade::create("no/such/blade.png", 5, 10), nullptr);
    EXPECT_EQ(LYBlade::create("", 5, 10), nullptr);
    // A limit whose arrays would not fit is refused before anything is allocated.
    EXPECT_EQ(LYBlade::create(whiteTexture(), 5, 2147483647), nullptr);
    EXPECT_EQ(LYBlade::create(whiteTexture(), 5, LYBlade::kMaxPointLimit + 1), nullptr);
    LYBlade* largest = LYBlade::create(whiteTexture(), 5, LYBlade::kMaxPointLimit);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->getVertices().size(), size_t(2 * LYBlade::kMaxPointLimit - 2));

    LYBlade* blade = LYBlade::create(whiteTexture(), 5, 6);
    Vec2 start(0, 0);
    blade->push(start);
    // A jump across a billion pixels keeps only the newest points, 10 apart at most.
    Vec2 far(1e9f, 0);
    blade->push(far);
    const std::vector<Vec2>& points = blade->getPoints();
    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(points[0], far);
    for (size_t i = 1; i < points.size(); ++i) {
        EXPECT_LE(points[i - 1].x - points[i].x, 128.0f) << "fill points stay close (float steps at 1e9)";
    }
    // Points that are not numbers or infinite are ignored.
    Vec2 broken(std::numeric_limits<float>::quiet_NaN(), 0);
    Vec2 infinite(std::numeric_limits<float>::infinity(), 0);
    blade->push(broken);
    blade->push(infinite);
    EXPECT_EQ(blade->getPoints()[0], far);
    EXPECT_EQ(blade->getPoints().size(), 6u);
}

TEST_F(GameWidgetsTest, BladeCountsInPixelsOnADoubleScaleDevice)
{
    director->setContentScaleFactor(2.0f);
    LYBlade* blade = LYBlade::create(whiteTexture(), 3, 10);
    EXPECT_FLOAT_EQ(blade->getStroke(), 6.0f);
    Vec2 a(10, 10), b(10, 14);
    blade->push(a);
    blade->push(b);
    director->setContentScaleFactor(1.0f);
    // 4 points apart become 8 pixels: one point, no fill.
    ASSERT_EQ(blade->getPoints().size(), 2u);
    EXPECT_EQ(blade->getPoints()[0], Vec2(20, 28));
    EXPECT_EQ(blade->getPoints()[1], Vec2(20, 20));

    // Without a texture the blade draws nothing and does not fail.
    scene->addChild(blade);
    blade->setTexture(nullptr);
    EXPECT_EQ(blade->getTexture(), nullptr);
    frames(2);
}

TEST_F(GameWidgetsTest, BladeDrainsByItsIntervalAndCleansItselfUp)
{
    LYBlade* blade = LYBlade::create(whiteTexture(), 5, 40);
    Vec2 p(0, 0);
    blade->push(p);
    Vec2 q(0, 99);
    blade->push(q);
    ASSERT_EQ(blade->getPoints().size(), 11u);
    blade->setDrainInterval(0.125f);
    blade->popLastOne(0.5f);
    EXPECT_EQ(blade->getPoints().size(), 7u) << "0.5 s at 0.125 s pops 4";
    blade->popLastOne(0.25f);
    EXPECT_EQ(blade->getPoints().size(), 6u) << "not more than twice the interval pops 1";
    blade->popLastOne(1e30f);
    EXPECT_TRUE(blade->getPoints().empty()) << "a huge step empties it";

    // autoCleanup keeps a set interval, or sets one frame at 60 Hz.
    blade->autoCleanup();
    EXPECT_FLOAT_EQ(blade->getDrainInterval(), 0.125f);
    LYBlade* plain = LYBlade::create(whiteTexture(), 5, 40);
    plain->autoCleanup();
    EXPECT_FLOAT_EQ(plain->getDrainInterval(), 0.016666668f);
    plain->setDrainInterval(0);
    EXPECT_FLOAT_EQ(plain->getDrainInterval(), 0.0f);

    // On the stage, the scheduled drain removes the emptied blade inside its own step; the
    // destructor that re-enters the engine runs there too.
    int destroyed = 0;
    auto* owned = new ReenteringBlade(whiteTexture(), &destroyed);
    scene->addChild(owned);
    owned->release();
    for (Vec2 point : {Vec2(10, 10), Vec2(14, 10), Vec2(18, 10)}) {
        owned->push(point);
    }
    owned->autoCleanup();
    frames(12);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(scene->getChildrenCount(), 0);
}

TEST_F(GameWidgetsTest, BladeRibbonIsDrawnAlongTheDrag)
{
    LYBlade* blade = LYBlade::create(whiteTexture(), 8, 40);
    blade->setColor(lyra::Color3B(255, 0, 0));
    scene->addChild(blade);
    // A drag from left to right at y 80, then a drawn frame.
    for (int x = 20; x <= 220; x += 25) {
        Vec2 point(static_cast<float>(x), 80);
        blade->push(point);
    }
    frames(1);
    int red = 0;
    for (int x = 40; x <= 200; x += 20) {
        const lyra::test::Pixel p = pixel(x, 80);
        red += (p[0] > 200 && p[1] < 40 && p[2] < 40) ? 1 : 0;
    }
    EXPECT_GE(red, 8) << "the ribbon covers the drag";
    for (int x = 40; x <= 200; x += 40) {
        const lyra::test::Pixel above = pixel(x, 100);
        EXPECT_LT(above[0], 40) << "nothing 20 pixels off the drag at x " << x;
    }
    // Cleared, the blade draws nothing.
    blade->clear();
    frames(1);
    EXPECT_LT(pixel(120, 80)[0], 40);
}

// --- Shake -------------------------------------------------------------------------------

TEST_F(GameWidgetsTest, ShakeStaysWithinItsStrengthAndPutsTheNodeBack)
{
    struct Case
    {
        float strengthX, strengthY;
    };
    for (const Case c : {Case{5, 5}, Case{5, 0}, Case{0, 0}, Case{0.5f, 3}}) {
        lyra::Node* node = lyra::Node::create();
        node->setPosition(40, 30);
        scene->addChild(node);
        LYShake* shake = LYShake::createWithStrength(1.0f, c.strengthX, c.strengthY);
        ASSERT_NE(shake, nullptr);
        node->runAction(shake);
        for (int i = 0; i < 30; ++i) {
            frames(1);
            const Vec2 at = node->getPosition();
            EXPECT_LE(std::fabs(at.x - 40), c.strengthX) << c.strengthX;
            EXPECT_LE(std::fabs(at.y - 30), c.strengthY) << c.strengthY;
        }
        // Something else moves it meanwhile; the end puts it back exactly.
        node->setPosition(0, 0);
        frames(40);
        EXPECT_EQ(node->getNumberOfRunningActions(), 0);
        EXPECT_EQ(node->getPosition(), Vec2(40, 30));
        node->removeFromParent();
    }

    LYShake* same = LYShake::create(0.5f, 4);
    EXPECT_FLOAT_EQ(same->getDuration(), 0.5f);
    EXPECT_FLOAT_EQ(same->getStrengthX(), 4);
    EXPECT_FLOAT_EQ(same->getStrengthY(), 4);
    LYShake* back = same->reverse();
    LYShake* copy = same->clone();
    for (LYShake* s : {back, copy}) {
        EXPECT_NE(s, same);
        EXPECT_FLOAT_EQ(s->getDuration(), 0.5f);
        EXPECT_FLOAT_EQ(s->getStrengthX(), 4);
        EXPECT_FLOAT_EQ(s->getStrengthY(), 4);
    }

    // Stopped early, and a node removed (and released) in the middle of its shake.
    lyra::Node* early = lyra::Node::create();
    early->setPosition(7, 9);
    scene->addChild(early);
    lyra::Action* running = early->runAction(LYShake::create(5, 6));
    frames(3);
    EXPECT_NE(early->getPosition(), Vec2(7, 9));
    // Stopped by its owner (as a sequence stops its current action) before the end.
    running->stop();
    EXPECT_EQ(early->getPosition(), Vec2(7, 9));
    early->stopAction(running);
    lyra::Node* removed = lyra::Node::create();
    scene->addChild(removed);
    removed->runAction(LYShake::create(5, 6));
    frames(3);
    removed->removeFromParentAndCleanup(true);
    frames(3);
}

TEST_F(GameWidgetsTest, AShakeStoppedAnyWayPutsTheNodeBack)
{
    lua_State* L = game::test::luaState();
    struct Case
    {
        const char* way;
        std::function<void(lyra::Node*, lyra::Action*)> stop;
    };
    const std::vector<Case> cases = {
        {"stopAction from a script",
         [L](lyra::Node* node, lyra::Action* shake) {
             object_to_luaval(L, "ly.Node", node);
             lua_setglobal(L, "shaken");
             object_to_luaval(L, "LYShake", static_cast<LYShake*>(shake));
             lua_setglobal(L, "shake");
             game::test::runLua("shaken:stopAction(shake) shaken, shake = nil, nil");
         }},
        {"stopAction", [](lyra::Node* node, lyra::Action* shake) { node->stopAction(shake); }},
        {"stopActionByTag", [](lyra::Node* node, lyra::Action*) { node->stopActionByTag(7); }},
        {"stopAllActions", [](lyra::Node* node, lyra::Action*) { node->stopAllActions(); }},
        {"removal with cleanup", [](lyra::Node* node, lyra::Action*) { node->removeFromParentAndCleanup(true); }},
        {"held elsewhere, then stopAction",
         [](lyra::Node* node, lyra::Action* shake) {
             shake->retain();
             node->stopAction(shake);
             EXPECT_EQ(shake->getTarget(), nullptr);
             shake->release();
         }},
        {"its own end", [this](lyra::Node*, lyra::Action*) { frames(80); }},
        {"stop, then stopAction", [](lyra::Node* node, lyra::Action* shake) {
             shake->stop();
             node->setPosition(1, 2);
             node->stopAction(shake);
         }},
    };
    for (const Case& c : cases) {
        lyra::Node* node = lyra::Node::create();
        node->retain();
        node->setPosition(40, 30);
        scene->addChild(node);
        LYShake* shake = LYShake::create(1.0f, 6);
        shake->setTag(7);
        node->runAction(shake);
        frames(3);
        ASSERT_NE(node->getPosition(), Vec2(40, 30)) << c.way;
        c.stop(node, shake);
        const Vec2 expected = std::string(c.way) == "stop, then stopAction" ? Vec2(1, 2) : Vec2(40, 30);
        EXPECT_EQ(node->getPosition(), expected) << c.way;
        EXPECT_EQ(node->getNumberOfRunningActions(), 0) << c.way;
        frames(2);
        EXPECT_EQ(node->getPosition(), expected) << c.way;
        node->removeFromParent();
        node->release();
    }
}

TEST_F(GameWidgetsTest, ShakenLayerIsDrawnBackInPlaceAfterItsAction)
{
    lyra::LayerColor* square = lyra::LayerColor::create(lyra::Color4B(0, 255, 0, 255), 40, 40);
    square->setPosition(100, 60);
    scene->addChild(square);
    square->runAction(LYShake::create(0.2f, 12));
    frames(3);
    frames(20);
    EXPECT_EQ(square->getNumberOfRunningActions(), 0);
    // Exactly its old square: inside green, the rows and columns just outside clear.
    for (auto [x, y] : {std::pair{100, 60}, std::pair{139, 99}, std::pair{120, 80}}) {
        EXPECT_EQ(pixel(x, y)[1], 255) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{99, 80}, std::pair{140, 80}, std::pair{120, 59}, std::pair{120, 100}}) {
        EXPECT_EQ(pixel(x, y)[1], 0) << x << "," << y;
    }
}

// --- Modal dialog layer --------------------------------------------------------------------

// Records what a node beneath the dialog hears.
struct Beneath
{
    std::vector<std::string> heard;
    lyra::EventListenerTouchOneByOne* listen(lyra::Node* node)
    {
        auto* listener = lyra::EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [this](lyra::Touch*, lyra::Event*) {
            heard.push_back("began");
            return true;
        };
        listener->onTouchEnded = [this](lyra::Touch*, lyra::Event*) { heard.push_back("ended"); };
        node->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
        return listener;
    }
};

TEST_F(GameWidgetsTest, ModalLayerSwallowsEveryTouchAndLetsItsMenuWork)
{
    // The menu either as the dialog's child (above it) or beneath the dialog (reached only
    // through the layer).
    for (const bool menuInside : {true, false}) {
        const std::string where = menuInside ? "menu inside" : "menu beneath";
        lyra::Node* below = lyra::Node::create();
        scene->addChild(below);
        Beneath beneath;
        beneath.listen(below);

        std::vector<std::string> activated;
        lyra::MenuItem* item = lyra::MenuItem::create([&activated](lyra::Ref*) { activated.push_back("ok"); });
        item->setContentSize(lyra::Size(60, 30));
        item->setPosition(120, 80);
        lyra::Menu* menu = lyra::Menu::createWithItem(item);
        menu->setPosition(Vec2::ZERO);
        if (!menuInside) {
            scene->addChild(menu);
        }
        CModalDialogLayer* dialog = CModalDialogLayer::create();
        EXPECT_EQ(dialog->getTouchPriority(), -1000);
        scene->addChild(dialog);

        // Without a menu, every touch is claimed and swallowed.
        tap(120, 80);
        tap(10, 10);
        EXPECT_TRUE(beneath.heard.empty()) << where;
        EXPECT_TRUE(activated.empty()) << where;

        if (menuInside) {
            dialog->addChild(menu, 1);
        }
        dialog->SetMenu(menu);
        tap(120, 80);
        EXPECT_EQ(activated, std::vector<std::string>{"ok"}) << where;
        tap(10, 10);
        EXPECT_EQ(activated.size(), 1u) << where << ": a touch outside the items activates nothing";
        EXPECT_TRUE(beneath.heard.empty()) << where;

        // A cancel while the menu tracks reaches it as a cancel.
        touch(lyra::EventTouch::EventCode::BEGAN, 120, 80);
        EXPECT_TRUE(item->isSelected()) << where;
        touch(lyra::EventTouch::EventCode::CANCELLED, 120, 80);
        EXPECT_FALSE(item->isSelected()) << where;
        EXPECT_EQ(activated.size(), 1u) << where;
        EXPECT_EQ(menu->getState(), lyra::Menu::State::WAITING) << where;

        // After onExit nothing arrives: the touches reach the node beneath.
        dialog->removeFromParent();
        tap(10, 10);
        EXPECT_EQ(beneath.heard, (std::vector<std::string>{"began", "ended"})) << where;
        if (!menuInside) {
            menu->removeFromParent();
        }
        below->removeFromParent();
    }
}

TEST_F(GameWidgetsTest, ModalLayerNeverReachesAMenuThatDied)
{
    // The menu beneath the dialog, released by the scene in the middle of a touch.
    lyra::MenuItem* item = lyra::MenuItem::create();
    item->setContentSize(lyra::Size(60, 30));
    item->setPosition(120, 80);
    lyra::Menu* menu = lyra::Menu::createWithItem(item);
    menu->setPosition(Vec2::ZERO);
    scene->addChild(menu);
    CModalDialogLayer* dialog = CModalDialogLayer::node();
    scene->addChild(dialog);
    dialog->SetMenu(menu);
    frames(1); // the pool lets go of the autoreleased menu: the scene holds it alone
    touch(lyra::EventTouch::EventCode::BEGAN, 120, 80);
    EXPECT_TRUE(dialog->isMenuTracking());
    menu->removeFromParent();
    touch(lyra::EventTouch::EventCode::MOVED, 125, 80);
    touch(lyra::EventTouch::EventCode::ENDED, 125, 80);
    EXPECT_FALSE(dialog->isMenuTracking());
    tap(120, 80);
    EXPECT_FALSE(dialog->isMenuTracking()) << "a menu off the stage gets no touches";

    // A tap handler that closes the dialog and lets go of the menu while the layer forwards.
    lyra::MenuItem* close = lyra::MenuItem::create();
    close->setContentSize(lyra::Size(60, 30));
    close->setPosition(60, 40);
    lyra::Menu* closing = lyra::Menu::createWithItem(close);
    closing->setPosition(Vec2::ZERO);
    scene->addChild(closing, -1);
    dialog->SetMenu(closing);
    close->setCallback([dialog, closing](lyra::Ref*) {
        dialog->SetMenu(nullptr);
        closing->removeFromParent();
        dialog->removeFromParent();
    });
    frames(1);
    tap(60, 40);
    EXPECT_EQ(scene->getChildrenCount(), 0);
    frames(2);
}

// Two items side by side on the dialog's menu, two fingers, pauses, the layer's exit and a menu
// dropped: the menu follows the one touch it took, and lets go of one whose end went unheard.
TEST_F(GameWidgetsTest, ModalLayerPassesItsMenuOnlyTheTouchItTook)
{
    using Code = lyra::EventTouch::EventCode;
    // Where the menu stands: beneath the dialog or inside it under the layer (reached only
    // through the layer), or inside it above the layer (its own listener hears first).
    enum class Place { Beneath, Under, Above };
    enum class Do { Touch, PauseLayer, ResumeLayer, PauseMenu, ResumeMenu, LayerLeaves, MenuDropped };
    struct Step
    {
        Do what;
        int finger = 0;
        Code code = Code::BEGAN;
        // Over item A, item B, or '-' over none.
        char at = '-';
        // The item selected after the step ('-' none); 0 leaves it unchecked.
        char selected = 0;
    };
    auto touchStep = [](Code code) {
        return [code](int finger, char at, char selected) { return Step{Do::Touch, finger, code, at, selected}; };
    };
    const auto down = touchStep(Code::BEGAN);
    const auto move = touchStep(Code::MOVED);
    const auto up = touchStep(Code::ENDED);
    const auto cancel = touchStep(Code::CANCELLED);
    auto act = [](Do what, char selected = 0) { return Step{what, 0, Code::BEGAN, '-', selected}; };
    struct Case
    {
        const char* name;
        std::vector<Place> places;
        std::vector<Step> steps;
        const char* activated;
    };
    const std::vector<Place> forwarded = {Place::Beneath, Place::Under};
    const std::vector<Place> anywhere = {Place::Beneath, Place::Under, Place::Above};
    const std::vector<Case> cases = {
        {"one down on A, two on B, one ends first", anywhere,
         {down(0, 'A', 'A'), down(1, 'B', 'A'), up(0, 'A', '-'), up(1, 'B', '-')}, "A"},
        {"two ends first", anywhere, {down(0, 'A', 'A'), down(1, 'B', 'A'), up(1, 'B', 'A'), up(0, 'A', '-')}, "A"},
        {"the other finger's moves leave the selection", anywhere,
         {down(0, 'A', 'A'), down(1, '-', 'A'), move(1, 'B', 'A'), move(1, 'A', 'A'), move(0, '-', '-'),
          move(0, 'A', 'A'), up(1, 'B', 'A'), up(0, 'A', '-')},
         "A"},
        {"one down on no item, then two on B: one's moves and end are left out", anywhere,
         {down(0, '-', '-'), down(1, 'B', 'B'), move(0, 'A', 'B'), up(0, 'A', 'B'), up(1, 'B', '-')}, "B"},
        {"cancels", anywhere,
         {down(0, 'A', 'A'), down(1, 'B', 'A'), cancel(1, 'B', 'A'), cancel(0, 'A', '-'), down(1, 'B', 'B'),
          up(1, 'B', '-')},
         "B"},
        {"the layer paused while the finger lifts, then a tap on B", forwarded,
         {down(0, 'A', 'A'), act(Do::PauseLayer), up(0, 'A', 'A'), act(Do::ResumeLayer), down(1, 'B', 'B'),
          up(1, 'B', '-')},
         "B"},
        {"the layer paused while the finger lifts, then the same finger taps B", forwarded,
         {down(0, 'A', 'A'), act(Do::PauseLayer), up(0, 'A', 'A'), act(Do::ResumeLayer), down(0, 'B', 'B'),
          up(0, 'B', '-')},
         "B"},
        {"the layer paused while the finger lifts and another stays down", forwarded,
         {down(0, 'A', 'A'), down(1, '-', 'A'), act(Do::PauseLayer), up(0, 'A', 'A'), act(Do::ResumeLayer),
          move(1, 'B', '-'), up(1, 'B', '-'), down(0, 'B', 'B'), up(0, 'B', '-')},
         "B"},
        {"the menu's own listener paused while the layer passes it a touch", {Place::Above},
         {act(Do::PauseMenu), down(0, 'A', 'A'), act(Do::ResumeMenu), down(1, 'B', 'A'), up(0, 'A', '-'),
          up(1, 'B', '-')},
         "A"},
        {"the layer leaves mid-touch", {Place::Beneath},
         {down(0, 'A', 'A'), act(Do::LayerLeaves, '-'), up(0, 'A', '-')}, ""},
        {"the menu is dropped mid-touch", forwarded,
         {down(0, 'A', 'A'), act(Do::MenuDropped, '-'), up(0, 'A', '-')}, ""},
    };

    const auto spot = [](char at) { return at == 'A' ? Vec2(60, 80) : at == 'B' ? Vec2(180, 80) : Vec2(120, 140); };
    for (const Case& c : cases) {
        for (const Place place : c.places) {
            const std::string where = std::string(c.name) + (place == Place::Beneath ? " (beneath)"
                                                             : place == Place::Under ? " (under)"
                                                                                     : " (above)");
            lyra::Node* below = lyra::Node::create();
            scene->addChild(below);
            Beneath beneath;
            beneath.listen(below);
            std::string activated;
            auto item = [&activated](char name, const Vec2& at) {
                lyra::MenuItem* made = lyra::MenuItem::create([&activated, name](lyra::Ref*) { activated += name; });
                made->setContentSize(lyra::Size(60, 30));
                made->setPosition(at);
                return made;
            };
            lyra::MenuItem* a = item('A', spot('A'));
            lyra::MenuItem* b = item('B', spot('B'));
            lyra::Menu* menu = lyra::Menu::create(a, b, nullptr);
            menu->setPosition(Vec2::ZERO);
            if (place == Place::Beneath) {
                scene->addChild(menu);
            }
            CModalDialogLayer* dialog = CModalDialogLayer::create();
            scene->addChild(dialog);
            if (place != Place::Beneath) {
                dialog->addChild(menu, place == Place::Above ? 1 : -1);
            }
            dialog->SetMenu(menu);

            for (size_t i = 0; i < c.steps.size(); ++i) {
                const Step& step = c.steps[i];
                switch (step.what) {
                case Do::Touch: touchWith(step.finger, step.code, spot(step.at).x, spot(step.at).y); break;
                case Do::PauseLayer: dialog->pause(); break;
                case Do::ResumeLayer: dialog->resume(); break;
                case Do::PauseMenu: menu->pause(); break;
                case Do::ResumeMenu: menu->resume(); break;
                case Do::LayerLeaves: dialog->removeFromParent(); break;
                case Do::MenuDropped: dialog->SetMenu(nullptr); break;
                }
                if (step.selected != 0) {
                    const char selected =
                        a->isSelected() ? (b->isSelected() ? '*' : 'A') : (b->isSelected() ? 'B' : '-');
                    EXPECT_EQ(selected, step.selected) << where << ", after step " << i;
                }
            }
            EXPECT_EQ(activated, c.activated) << where;
            EXPECT_EQ(menu->getState(), lyra::Menu::State::WAITING) << where;
            EXPECT_TRUE(beneath.heard.empty()) << where;

            dialog->removeFromParent();
            menu->removeFromParent();
            below->removeFromParent();
        }
    }
}

// --- Band watcher --------------------------------------------------------------------------

TEST_F(GameWidgetsTest, WatcherCallsTheScriptWhenItsBandChanges)
{
    game::test::runLua("watch = CallFunManager:setFunction(function(x, y) record(x .. ',' .. y) end)");
    const int index = std::stoi(game::test::evalLua("watch"));
    CheckMoveLayer* watcher = CheckMoveLayer::create();
    ASSERT_NE(watcher, nullptr);
    watcher->retain(); // kept off the stage across frames
    watcher->setPosition(50, 30);
    // Not on the stage: nothing.
    watcher->RegistXRect({100, 200}, index);
    frames(3);
    EXPECT_EQ(recorded(), "");
    // Entering the stage sets the band silently.
    scene->addChild(watcher);
    watcher->release();
    frames(3);
    EXPECT_EQ(watcher->getCurrentBand(), 0);
    EXPECT_EQ(recorded(), "");
    struct Step
    {
        float x;
        const char* calls;
    };
    for (const Step step : {Step{150, "150,30"}, Step{180, ""}, Step{250, "250,30"}, Step{99.9f, "99,30"},
                            Step{100, "100,30"}, Step{2e7f, "20000000,30"}}) {
        watcher->setPositionX(step.x);
        frames(2);
        EXPECT_EQ(recorded(), step.calls) << step.x;
    }
    EXPECT_EQ(watcher->getCurrentBand(), -1) << "beyond 16777215";
    EXPECT_EQ(watcher->checkindex(Vec2(-2e7f, 0)), -1);

    // On y, inside a moved parent: world positions count.
    lyra::Node* parent = lyra::Node::create();
    parent->setPosition(0, 100);
    scene->addChild(parent);
    // Moved without clean-up: clean-up would end the check for good.
    watcher->retain();
    watcher->removeFromParentAndCleanup(false);
    parent->addChild(watcher);
    watcher->release();
    watcher->setPosition(5, -90);
    watcher->RegistYRect({20, 40}, index);
    EXPECT_EQ(watcher->getCurrentBand(), 0) << "registration on the stage records the band";
    frames(2);
    EXPECT_EQ(recorded(), "");
    parent->setPositionY(130);
    frames(2);
    EXPECT_EQ(recorded(), "5,40");

    // No handler registered under the index: the band change is not even recorded.
    watcher->RegistXRect({1000}, 9999);
    EXPECT_EQ(watcher->getHandler(), 0);
    watcher->setPositionX(2000);
    frames(2);
    EXPECT_EQ(recorded(), "");
    EXPECT_EQ(watcher->getCurrentBand(), 0);
}

TEST_F(GameWidgetsTest, WatcherListsSkipWhatIsNotANumber)
{
    // The element is reported, skipped, and the call goes on with the numbers that remain
    // (the runner's test covers the same list under the game host's calls into Lua).
    game::test::runLua("listed = CheckMoveLayer:create() listed:retain()\n"
                       "listed:RegistXRect({100, 'x', 150.7, {}, '200'}, 0)\n"
                       "other = CheckMoveLayer:create() other:retain() other:RegistYRect(5, 0)\n"
                       "record('went on')");
    EXPECT_EQ(recorded(), "went on");
    lua_State* L = game::test::luaState();
    lua_getglobal(L, "listed");
    auto* listed = static_cast<CheckMoveLayer*>(tolua_tousertype(L, -1, nullptr));
    lua_getglobal(L, "other");
    auto* other = static_cast<CheckMoveLayer*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 2);
    ASSERT_NE(listed, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(listed->getBoundaries(), (std::vector<int>{-16777215, 100, 150, 200, 16777215}));
    EXPECT_TRUE(other->isXAxis()) << "a value that is not a table: nothing is called";
    EXPECT_TRUE(other->getBoundaries().empty());
    game::test::runLua("listed:release() other:release()");
}

TEST_F(GameWidgetsTest, WatcherWhoseHandlerRemovesItIsNotUsedAfterwards)
{
    game::test::runLua("gone = CallFunManager:setFunction(function(x, y) record('gone ' .. x) "
                       "watched:removeFromParent() watched = nil end)");
    EXPECT_NE(game::test::evalLua("gone"), "0");
    game::test::runLua("watched = CheckMoveLayer:create() ly.Director:getInstance():getRunningScene():addChild(watched) "
                       "watched:RegistXRect({10}, gone)");
    ASSERT_EQ(scene->getChildrenCount(), 1);
    auto* watcher = dynamic_cast<CheckMoveLayer*>(scene->getChildren().at(0));
    ASSERT_NE(watcher, nullptr);
    EXPECT_GT(watcher->getHandler(), 0);
    frames(1); // the pool lets go: the scene holds the watcher alone
    watcher->setPositionX(20);
    frames(3);
    EXPECT_EQ(recorded(), "gone 20");
    EXPECT_EQ(scene->getChildrenCount(), 0);
    frames(3);
}

// --- Lifecycle calls from a script ------------------------------------------------------------

// Both layers hand scripts their onEnter and onExit. A call that disagrees with the node tree
// (the layer outside the running scene, running already, inside a running tree) is refused at
// the script's line and does nothing; one made where the engine's own walk would make it (from
// a sibling's handler while the holder enters or exits) is carried out, once. The frame check
// of the test build fails the case if a layer runs outside the scene or stops inside it.
TEST_F(GameWidgetsTest, ScriptLifecycleCallsAreTakenOnlyWhereTheNodeTreeAgrees)
{
    std::vector<std::string> told;
    lyra::LuaStack::setEngineMessageObserver([&told](const std::string& message, const std::string& where) {
        told.push_back(where + " " + message);
    });
    // The host tells the node events and the refusals as the runner's does. Both are taken
    // away on every way out, a failed assertion included: the observer refers to this frame.
    lyra::ScriptEngineManager::getInstance()->setScriptEngine(lyra::LuaEngine::getInstance());
    struct HostGone
    {
        ~HostGone()
        {
            lyra::LuaStack::setEngineMessageObserver(nullptr);
            lyra::ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        }
    } hostGone;
    for (const char* cls : {"CModalDialogLayer", "CheckMoveLayer"}) {
        SCOPED_TRACE(cls);
        told.clear();
        game::test::runLua(std::string("layer = ") + cls + ":create() layer:retain()\n"
                           "layer:registerScriptHandler(function(event)\n"
                           "  if event.name == 'enter' or event.name == 'exit' or event.name == 'cleanup' then record(event.name) end\n"
                           "end)\n"
                           "holder = ly.Node:create() holder:retain()\n"
                           "sibling = ly.Node:create() holder:addChild(sibling) holder:addChild(layer)\n"
                           "function step(name) layer[name](layer) record(name .. ' ' .. tostring(layer:isRunning())) end");
        // Out of the tree, in a tree that does not run, then running in the scene.
        game::test::runLua("step('onEnter') step('onExit')");
        game::test::runLua("layer:removeFromParent(false) step('onEnter') holder:addChild(layer)");
        game::test::runLua("step('onEnter')");
        frames(2);
        EXPECT_EQ(recorded(), "onEnter false;onExit false;onEnter false;onEnter false");
        EXPECT_EQ(told.size(), 4u);
        game::test::runLua("ly.Director:getInstance():getRunningScene():addChild(holder)");
        frames(1);
        EXPECT_EQ(recorded(), "enter");
        told.clear();
        game::test::runLua("step('onEnter') step('onExit')");
        frames(2);
        EXPECT_EQ(recorded(), "onEnter true;onExit true");
        ASSERT_EQ(told.size(), 2u);
        EXPECT_NE(told[0].find(std::string(cls) + ":onEnter is refused: the node runs already"), std::string::npos)
            << told[0];
        EXPECT_NE(told[1].find(std::string(cls) + ":onExit is refused: the node is in a running tree"), std::string::npos)
            << told[1];
        EXPECT_EQ(told[0].rfind("[string", 0), 0u) << "told at the script's line: " << told[0];
        // Agreeing: the sibling, walked first, exits the layer as the holder leaves, and enters
        // it as the holder comes back; the walk then passes over it.
        told.clear();
        game::test::runLua("sibling:registerScriptHandler(function(event)\n"
                           "  if event.name == 'exit' then step('onExit') elseif event.name == 'enter' then step('onEnter') end\n"
                           "end)\n"
                           "holder:removeFromParent(false)");
        EXPECT_EQ(recorded(), "exit;onExit false");
        game::test::runLua("ly.Director:getInstance():getRunningScene():addChild(holder)");
        frames(2);
        EXPECT_EQ(recorded(), "enter;onEnter true");
        EXPECT_TRUE(told.empty()) << told[0];
        game::test::runLua("sibling:unregisterScriptHandler() holder:removeFromParent() layer:release() holder:release()\n"
                           "layer, holder, sibling = nil, nil, nil");
        EXPECT_EQ(recorded(), "exit;cleanup");
        frames(1);
    }
}

// --- Layer menu item -----------------------------------------------------------------------

TEST_F(GameWidgetsTest, LayerItemTakesItsLayersSizeAndBehavesAsAnItem)
{
    EXPECT_EQ(lyra::LYMenuItemLayer::create(nullptr), nullptr);
    lyra::LayerColor* look = lyra::LayerColor::create(lyra::Color4B(0, 0, 255, 255), 200, 80);
    lyra::LYMenuItemLayer* item = lyra::LYMenuItemLayer::create(look);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getContentSize(), lyra::Size(200, 80));
    EXPECT_EQ(item->getTargetLayer(), look);
    EXPECT_EQ(look->getParent(), item);
    EXPECT_EQ(look->getAnchorPoint(), Vec2::ZERO);

    int taps = 0;
    item->setCallback([&taps](lyra::Ref*) { ++taps; });
    item->setPosition(120, 80); // the box runs from (20, 40) to (220, 120)
    lyra::Menu* menu = lyra::Menu::createWithItem(item);
    menu->setPosition(Vec2::ZERO);
    scene->addChild(menu);
    struct Tap
    {
        float x, y;
        int taps;
    };
    for (const Tap t : {Tap{21, 41, 1}, Tap{219, 119, 2}, Tap{19, 80, 2}, Tap{120, 121, 2}, Tap{120, 80, 3}}) {
        tap(t.x, t.y);
        EXPECT_EQ(taps, t.taps) << t.x << "," << t.y;
    }

    // Disabled: selected and unselected do nothing.
    item->setEnabled(false);
    item->selected();
    EXPECT_FALSE(item->isSelected());
    item->setEnabled(true);
    item->selected();
    EXPECT_TRUE(item->isSelected());
    item->setEnabled(false);
    item->unselected();
    EXPECT_TRUE(item->isSelected());
    item->setEnabled(true);
    item->unselected();

    // Opacity and colour are only stored.
    EXPECT_EQ(item->getOpacity(), 0);
    item->setOpacity(200);
    item->setColor(lyra::Color3B(1, 2, 3));
    EXPECT_EQ(item->getOpacity(), 200);
    EXPECT_EQ(item->getColor(), lyra::Color3B(1, 2, 3));
    EXPECT_EQ(look->getColor(), lyra::Color3B(0, 0, 255));
    EXPECT_EQ(look->getOpacity(), 255);
    EXPECT_FALSE(item->isOpacityModifyRGB());

    // The same layer again changes nothing; a null layer is refused.
    item->setTargetLayer(look);
    item->setTargetLayer(nullptr);
    EXPECT_EQ(item->getChildrenCount(), 1);
    EXPECT_EQ(item->getTargetLayer(), look);

    // Replaced while pressed: the old layer goes, the press ends on the new box.
    touch(lyra::EventTouch::EventCode::BEGAN, 120, 80);
    lyra::LayerColor* wider = lyra::LayerColor::create(lyra::Color4B(255, 0, 0, 255), 220, 60);
    item->setTargetLayer(wider);
    EXPECT_EQ(look->getParent(), nullptr);
    EXPECT_EQ(item->getChildrenCount(), 1);
    EXPECT_EQ(item->getContentSize(), lyra::Size(220, 60));
    touch(lyra::EventTouch::EventCode::ENDED, 120, 80);
    EXPECT_EQ(taps, 4);

    // A wrapped layer the script removes stays answerable.
    frames(1);
    wider->removeFromParent();
    EXPECT_EQ(item->getTargetLayer(), wider);
    EXPECT_EQ(item->getTargetLayer()->getContentSize(), lyra::Size(220, 60));
}

} // namespace game_widgets_test
