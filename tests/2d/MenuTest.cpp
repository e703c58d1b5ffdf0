// Menus through the director's real event dispatcher on a headless 960 × 640 view: touch
// tracking (overlaps, sliding off and back, items disabled while pressed, the callback before
// the script's tap event), the layouts and their mismatched counts, the sprite, image and
// toggle items, and a tap injected through the view on an item drawn on screen.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "2d/menus/Menu.h"
#include "2d/menus/MenuItem.h"
#include "2d/menus/MenuItemImage.h"
#include "2d/menus/MenuItemSprite.h"
#include "2d/menus/MenuItemToggle.h"
#include "2d/Scene.h"
#include "2d/sprites/Sprite.h"
#include "LayerTestSupport.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/EventTouch.h"
#include "base/FakeScriptEngine.h"
#include "base/ScriptSupport.h"
#include "base/Touch.h"
#include "common/ImageFixtures.h"
#include "platform/GLTestSupport.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"

namespace lyra::test {
namespace {

// World points equal view points in these tests, so half of each value, 480 and 320, is the centre
// where a new menu places itself.
constexpr int kMenuWidth = 960;
constexpr int kMenuHeight = 640;

using MenuCalls = std::vector<std::string>;

// Notes each menu-clicked event as "script:<tag>" in the test's call list, so that its place
// after the native callback shows.
class MenuScriptEngine : public FakeScriptEngine
{
public:
    MenuScriptEngine(FakeScriptLog* log, MenuCalls* calls) : FakeScriptEngine(log), _calls(calls) {}

    // Click events stop here and return 0. Every other event goes to the base engine, which fills
    // the FakeScriptLog the tests read their asserts from. An item whose tag was not set shows up
    // as "script:-1".
    int sendEvent(ScriptEvent* event) override
    {
        if (event->type == MENU_CLICKED_EVENT) {
            auto* record = static_cast<BasicScriptRecord*>(event->data);
            _calls->push_back("script:" + std::to_string(static_cast<Node*>(record->nativeObject)->getTag()));
            return 0;
        }
        return FakeScriptEngine::sendEvent(event);
    }

private:
    MenuCalls* _calls;
};

// A sprite item that notes its selected/unselected/activate calls as "<name>:<call>".
class ProbeItem : public MenuItemSprite
{
public:
    // The image is an empty node with just a size, because the item takes its content size, and so
    // its touch area, from the normal image. The callback copies the name but keeps the raw
    // pointer to the call list, so the list has to outlive the item.
    static ProbeItem* create(MenuCalls* calls, const std::string& name, float width, float height)
    {
        auto* item = new ProbeItem(calls);
        Node* image = Node::create();
        image->setContentSize(Size(width, height));
        item->initWithNormalSprite(image, nullptr, nullptr,
                                   [calls, name](Ref*) { calls->push_back(name + ":callback"); });
        item->setName(name);
        item->autorelease();
        return item;
    }

    // Run by the destructor: the engine is reached while the item goes away.
    std::function<void()> onDestroy;

    // A derived destructor runs before its base's, so the hook still finds the MenuItemSprite part
    // whole.
    ~ProbeItem() override
    {
        if (onDestroy) {
            onDestroy();
        }
    }

    // The note is written before the base call, so whatever the base triggers is listed after it.
    void selected() override
    {
        note("selected");
        MenuItemSprite::selected();
    }
    void unselected() override
    {
        note("unselected");
        MenuItemSprite::unselected();
    }
    // Noted even when the item is disabled. Only a following "callback" entry proves that the base
    // class really ran the callback.
    void activate() override
    {
        note("activate");
        MenuItemSprite::activate();
    }

private:
    explicit ProbeItem(MenuCalls* calls) : _calls(calls) {}
    void note(const std::string& what) { _calls->push_back(getName() + ":" + what); }

    MenuCalls* _calls;
};

// Probe items and the script engine append to one shared list, so a single comparison checks both
// which calls happened and their order across native code and script.
class MenuTest : public ClockedDirectorTest
{
protected:
    MenuTest() : ClockedDirectorTest("menu tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        // The engine holds raw pointers to two fixture members, so it must be taken out again in
        // TearDown before the fixture goes away.
        ScriptEngineManager::getInstance()->setScriptEngine(new MenuScriptEngine(&scriptLog, &calls));
        glview = startHeadlessScene(kMenuWidth, kMenuHeight, 2);
        ASSERT_NE(glview, nullptr);
        // All touches in these tests travel through this dispatcher, and a disabled one delivers
        // nothing.
        director->getEventDispatcher()->setEnabled(true);

        char cwd[4096];
        const std::string work = testWorkDir();
        // Image paths must be absolute: a work directory starting with a slash is used as it
        // stands, any other is put after the current directory. For example "out" under /home
        // gives /home/out/menus. If the directory is left from an earlier test, mkdir fails and
        // the result is ignored.
        dir = (work[0] == '/' ? work : std::string(getcwd(cwd, sizeof(cwd))) + "/" + work) + "/menus";
        mkdir(dir.c_str(), 0755);
    }

    // The base tears down first, while the script engine is still installed, and only then is the
    // engine detached. The surface mode is process-wide, so it goes back to Auto for the tests
    // that follow.
    void TearDown() override
    {
        ClockedDirectorTest::TearDown();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    // One touch event at a world point (origin bottom left, the view's points).
    void touch(EventTouch::EventCode code, float x, float y)
    {
        // Touch positions count y from the top, so world y is flipped: a touch at world (200, 200)
        // is stored as (200, 440). The finger id is always 0 here; tests that need a second finger
        // bring their own Touch.
        _touch.setTouchInfo(0, x, kMenuHeight - y);
        EventTouch event;
        event.setEventCode(code);
        // The same Touch object goes into every event, so a began, moved, ended sequence is seen
        // as one finger. Dispatch finishes before the function returns, which lets the event live
        // on the stack.
        event.setTouches({&_touch});
        director->getEventDispatcher()->dispatchEvent(&event);
    }
    void began(float x, float y) { touch(EventTouch::EventCode::BEGAN, x, y); }
    void moved(float x, float y) { touch(EventTouch::EventCode::MOVED, x, y); }
    void ended(float x, float y) { touch(EventTouch::EventCode::ENDED, x, y); }

    // Swapping empties the list, so each expectation sees only the calls made since the previous
    // one.
    MenuCalls takeCalls()
    {
        MenuCalls taken;
        taken.swap(calls);
        return taken;
    }

    // Unlike takeCalls this returns a copy and clears nothing. A test that expects a fresh report
    // has to clear scriptLog.offeredAsserts first.
    std::vector<std::string> asserts() const { return scriptLog.offeredAsserts; }

    // A menu in the running scene with items placed in world space (menu origin = centre).
    Menu* menuWith(const std::vector<MenuItem*>& items)
    {
        Vector<MenuItem*> list;
        for (MenuItem* item : items) {
            list.pushBack(item);
        }
        Menu* menu = Menu::createWithArray(list);
        // A new menu sits at the centre of the window. Moving it to the origin makes an item's
        // position in the menu the same as its world position, so the tests can touch the numbers
        // they placed items at.
        menu->setPosition(Vec2::ZERO);
        scene->addChild(menu);
        return menu;
    }

    // The position is the item's centre. With the default size an item at (200, 200) covers x 150
    // to 250 and y 180 to 220, which decides the hits and misses below.
    ProbeItem* item(const std::string& name, float x, float y, float w = 100, float h = 40)
    {
        ProbeItem* probe = ProbeItem::create(&calls, name, w, h);
        probe->setPosition(Vec2(x, y));
        return probe;
    }

    // The pixels are four bytes each, so rgba needs width × height × 4 of them. A failed write is
    // recorded but does not stop the test, and the path is returned either way.
    std::string writePNG(const std::string& name, int width, int height, Bytes rgba)
    {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(writeFileBytes(path, makeRGBAPNG(width, height, rgba)));
        return path;
    }

    // Filled by the probe items and the script engine through raw pointers, emptied by takeCalls.
    MenuCalls calls;
    FakeScriptLog scriptLog;
    GLView* glview = nullptr;
    std::string dir;

private:
    Touch _touch;
};

TEST_F(MenuTest, SetsItselfUpOverTheWindowAndTakesOnlyItems)
{
    Menu* menu = Menu::create();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_TRUE(menu->isIgnoreAnchorPointForPosition());
    EXPECT_TRUE(menu->getContentSize().equals(Size(kMenuWidth, kMenuHeight)));
    EXPECT_TRUE(menu->getPosition().equals(Vec2(kMenuWidth / 2, kMenuHeight / 2)));
    EXPECT_EQ(menu->getState(), Menu::State::WAITING);
    EXPECT_EQ(menu->getDescription(), "<Menu | Tag = -1>");
    EXPECT_TRUE(menu->isCascadeColorEnabled());
    // The setter has no effect on a menu, so the getter still answers false.
    menu->setOpacityModifyRGB(true);
    EXPECT_FALSE(menu->isOpacityModifyRGB());

    MenuItem* a = MenuItem::create();
    MenuItem* b = MenuItem::create();
    // The argument list ends at nullptr. Items get rising z-orders, 0 and 1, in the order given,
    // and this is what later puts the last item on top.
    Menu* listed = Menu::create(a, b, nullptr);
    ASSERT_EQ(listed->getChildrenCount(), 2);
    EXPECT_EQ(a->getLocalZOrder(), 0);
    EXPECT_EQ(b->getLocalZOrder(), 1);
    EXPECT_EQ(a->getDescription(), "<MenuItem | tag = -1>");
    EXPECT_TRUE(a->getAnchorPoint().equals(Vec2(0.5f, 0.5f)));
    EXPECT_TRUE(a->isEnabled());

    // A plain node is reported for each form, and refused: it joins nothing.
    for (int form = 0; form < 4; ++form) {
        Node* node = Node::create();
        // Each overload is tried by itself, since one that skipped the type check would let a
        // plain node in unnoticed.
        switch (form) {
        case 0: menu->addChild(node); break;
        case 1: menu->addChild(node, 3); break;
        case 2: menu->addChild(node, 3, 7); break;
        default: menu->addChild(node, 3, "plain"); break;
        }
        EXPECT_EQ(node->getParent(), nullptr) << form;
        EXPECT_EQ(asserts(), std::vector<std::string>{"Menu only supports MenuItem objects as children"}) << form;
        // Reports pile up in the log, so it is emptied before the removal; otherwise the
        // single-entry comparison after it would find two.
        scriptLog.offeredAsserts.clear();
        menu->removeChild(node, true);
        EXPECT_EQ(asserts(), std::vector<std::string>{"Menu only supports MenuItem objects as children"}) << form;
        scriptLog.offeredAsserts.clear();
    }
    menu->addChild(MenuItem::create(), 1, "item");
    EXPECT_TRUE(asserts().empty());
}

TEST_F(MenuTest, ItemRectangleIsInTheParentsSpace)
{
    // The position is the centre, so the rectangle starts half a size away: 100 - 20 = 80 and 50 -
    // 10 = 40. The item has no parent here and none is needed.
    ProbeItem* probe = item("a", 100, 50, 40, 20);
    const Rect r = probe->rect();
    EXPECT_TRUE(r.equals(Rect(80, 40, 40, 20)));
}

TEST_F(MenuTest, TheLaterOfTwoOverlappingItemsTakesTheTouch)
{
    // The back item covers x 150 to 250 and the front one 190 to 290. A touch at 230 lies in both,
    // one at 160 only in the back item.
    menuWith({item("back", 200, 200), item("front", 240, 200)});
    began(230, 200);
    ended(230, 200);
    EXPECT_EQ(takeCalls(), (MenuCalls{"front:selected", "front:unselected", "front:activate", "front:callback", "script:-1"}));
    // Outside the overlap the back item answers.
    began(160, 200);
    ended(160, 200);
    EXPECT_EQ(takeCalls(), (MenuCalls{"back:selected", "back:unselected", "back:activate", "back:callback", "script:-1"}));
}

TEST_F(MenuTest, SlidingOffActivatesNothingAndSlidingBackActivates)
{
    Menu* menu = menuWith({item("a", 200, 200)});
    began(200, 200);
    moved(500, 500);
    ended(500, 500);
    // Leaving the item releases it at once, and lifting the finger elsewhere adds neither a second
    // release nor an activation.
    EXPECT_EQ(takeCalls(), (MenuCalls{"a:selected", "a:unselected"}));
    EXPECT_EQ(menu->getState(), Menu::State::WAITING);

    began(200, 200);
    moved(500, 500);
    // The point (210, 205) is inside the item again, so the same touch selects it a second time
    // and the lift counts as a tap.
    moved(210, 205);
    ended(210, 205);
    EXPECT_EQ(takeCalls(), (MenuCalls{"a:selected", "a:unselected", "a:selected", "a:unselected", "a:activate",
                                  "a:callback", "script:-1"}));
}

TEST_F(MenuTest, AnItemDisabledWhilePressedIsReleasedButRunsNothing)
{
    ProbeItem* a = item("a", 200, 200);
    a->setTag(5);
    menuWith({a});
    began(200, 200);
    a->setEnabled(false);
    ended(200, 200);
    // The menu still releases the item and calls activate, but the disabled item goes no further:
    // neither the callback nor the script event follows.
    EXPECT_EQ(takeCalls(), (MenuCalls{"a:selected", "a:unselected", "a:activate"}));
    // Disabled items are not hit at all.
    began(200, 200);
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(MenuTest, TheCallbackRunsBeforeTheScriptTapEvent)
{
    ProbeItem* a = item("a", 200, 200);
    a->setTag(42);
    menuWith({a});
    began(200, 200);
    ended(200, 200);
    // The tag shows that the script event carries the tapped item, and its place at the end shows
    // that the script sees the state the native callback left behind.
    EXPECT_EQ(takeCalls(), (MenuCalls{"a:selected", "a:unselected", "a:activate", "a:callback", "script:42"}));
}

TEST_F(MenuTest, UnclaimedTouchesAndInvalidStates)
{
    Menu* menu = menuWith({item("a", 200, 200)});
    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::function<void()> undo;
    };
    Node* holder = Node::create();
    const std::vector<Case> cases = {
        {"menu invisible", [&] { menu->setVisible(false); }, [&] { menu->setVisible(true); }},
        {"menu disabled", [&] { menu->setEnabled(false); }, [&] { menu->setEnabled(true); }},
        {"scene invisible", [&] { scene->setVisible(false); }, [&] { scene->setVisible(true); }},
        {"item invisible", [&] { menu->getChildByName("a")->setVisible(false); },
         [&] { menu->getChildByName("a")->setVisible(true); }},
        {"no item there", [] {}, [] {}},
    };
    (void)holder;
    // Each state is undone before the next is tried, so a refusal can only come from the case at
    // hand. No ended event is needed, because the menu never claimed the touch.
    for (const Case& c : cases) {
        c.change();
        // This case changes no state; it touches (700, 600), where the menu has no item, and so
        // shows a miss on an otherwise working menu.
        if (std::string(c.what) == "no item there") {
            began(700, 600);
        } else {
            began(200, 200);
        }
        EXPECT_EQ(menu->getState(), Menu::State::WAITING) << c.what;
        EXPECT_TRUE(takeCalls().empty()) << c.what;
        c.undo();
    }

    // Called directly while waiting: reported, nothing happens.
    Touch stray;
    // These calls bypass the dispatcher, which would not deliver them for a touch the menu had not
    // claimed. The null event is never needed, as the state is checked and reported first.
    menu->onTouchMoved(&stray, nullptr);
    menu->onTouchEnded(&stray, nullptr);
    menu->onTouchCancelled(&stray, nullptr);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"[Menu lyTouchMoved] -- invalid state",
                                                   "[Menu lyTouchEnded] -- invalid state",
                                                   "[Menu lyTouchCancelled] -- invalid state"}));
    EXPECT_TRUE(takeCalls().empty());

    // A second finger while tracking is not claimed.
    began(200, 200);
    // Refusing leaves the first finger's tracking as it was. The cancel that follows releases the
    // item without activating it.
    EXPECT_FALSE(menu->onTouchBegan(&stray, nullptr));
    touch(EventTouch::EventCode::CANCELLED, 200, 200);
    EXPECT_EQ(takeCalls(), (MenuCalls{"a:selected", "a:unselected"}));
    EXPECT_EQ(menu->getState(), Menu::State::WAITING);
}

TEST_F(MenuTest, ATouchPassedOnByAnotherListenerIsLetGoOfOnlyWhenNoListenerHoldsIt)
{
    Menu* menu = menuWith({item("a", 200, 200), item("b", 500, 200)});
    // A node drawn above the menu takes the touches that begin left of x = 350 and passes them
    // on; the others reach the menu's own listener.
    Node* passer = Node::create();
    // Z-order 1 draws the passer above the menu, so its listener is asked first. Because it
    // swallows what it claims, a touch it takes does not also reach the menu's own listener.
    scene->addChild(passer, 1);
    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [menu](Touch* touch, Event* event) {
        // The position test has to come first: for x of 350 or more the menu must not be called
        // here, or it would start tracking a touch through the wrong listener.
        return touch->getLocation().x < 350 && menu->onTouchBegan(touch, event);
    };
    listener->onTouchEnded = [menu](Touch* touch, Event* event) { menu->onTouchEnded(touch, event); };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, passer);
    // The second finger needs its own Touch object and id, so that it is not mistaken for the
    // first one while both are down.
    Touch second;
    auto secondTouch = [&](EventTouch::EventCode code, float x, float y) {
        second.setTouchInfo(1, x, kMenuHeight - y);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({&second});
        director->getEventDispatcher()->dispatchEvent(&event);
    };

    // While the passer holds the first finger, a second one on b is refused by the menu.
    began(200, 200);
    secondTouch(EventTouch::EventCode::BEGAN, 500, 200);
    secondTouch(EventTouch::EventCode::ENDED, 500, 200);
    ended(200, 200);
    EXPECT_EQ(takeCalls(), (MenuCalls{"a:selected", "a:unselected", "a:activate", "a:callback", "script:-1"}));

    // Once the passer's touch ended unheard (it was paused), the menu lets go of it.
    began(200, 200);
    // A paused node's listeners hear nothing, so the passer never forwards the end and the menu is
    // left tracking a finger that is gone. The next touch must still work: item a is released
    // without being activated and b gets a full tap.
    passer->pause();
    ended(200, 200);
    passer->resume();
    secondTouch(EventTouch::EventCode::BEGAN, 500, 200);
    secondTouch(EventTouch::EventCode::ENDED, 500, 200);
    EXPECT_EQ(takeCalls(), (MenuCalls{"a:selected", "a:unselected", "b:selected", "b:unselected", "b:activate",
                                      "b:callback", "script:-1"}));
    EXPECT_EQ(menu->getState(), Menu::State::WAITING);
}

TEST_F(MenuTest, LeavingTheSceneOrLosingTheItemWhileTracking)
{
    ProbeItem* a = item("a", 200, 200);
    Menu* menu = menuWith({a});
    began(200, 200);
    // An extra reference keeps the menu alive while it has no parent, until the scene holds it
    // again.
    menu->retain();
    menu->removeFromParent();
    EXPECT_EQ(menu->getState(), Menu::State::WAITING);
    EXPECT_EQ(menu->getSelectedItem(), nullptr);
    EXPECT_EQ(takeCalls(), (MenuCalls{"a:selected", "a:unselected"}));
    scene->addChild(menu);
    menu->release();

    began(200, 200);
    // Removing the pressed item makes the menu forget it, so the item gets no unselected call and
    // the lift activates nothing. The menu still has to end up waiting, or it would refuse later
    // touches.
    menu->removeChild(a, true);
    EXPECT_EQ(menu->getSelectedItem(), nullptr);
    ended(200, 200);
    EXPECT_EQ(takeCalls(), (MenuCalls{"a:selected"}));
    EXPECT_EQ(menu->getState(), Menu::State::WAITING);
}

TEST_F(MenuTest, ACallbackMayRemoveTheMenuWhoseItemsReenterWhenDestroyed)
{
    ProbeItem* a = item("a", 200, 200);
    ProbeItem* b = item("b", 600, 200);
    Menu* menu = menuWith({a, b});
    int destroyed = 0;
    for (ProbeItem* probe : {a, b}) {
        // The lambda holds the item by raw pointer, since a retained reference would keep the item
        // from ever being destroyed. Inside the destructor the pointer serves only as a key for
        // looking up listeners and timers.
        probe->onDestroy = [probe, &destroyed] {
            ++destroyed;
            Director::getInstance()->getEventDispatcher()->removeEventListenersForTarget(probe);
            Director::getInstance()->getScheduler()->unscheduleAllForTarget(probe);
        };
    }
    // This replaces the noting callback and removes the menu while it is still in the middle of
    // handling the lift.
    a->setCallback([menu](Ref*) { menu->removeFromParentAndCleanup(true); });
    began(200, 200);
    ended(200, 200);
    EXPECT_EQ(scene->getChildrenCount(), 0);
    // The autorelease pool may still hold the items after the removal. Clearing it drops those
    // references, so the destructors run inside the test, while the counter they write to still
    // exists.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(destroyed, 2);
}

// Sizes and positions run in parallel, one entry for each item. Positions are relative to the
// menu's own position, the window centre by default.
struct AlignCase
{
    const char* what;
    std::vector<Size> sizes;
    std::function<void(Menu*)> align;
    std::vector<Vec2> positions;
};

// The lines are centred on zero, with 5 points between items unless a padding is given. Three
// items of height 20 take 3 × 20 + 2 × 5 = 70, so the first centre is at 35 - 10 = 25 and the next
// ones 25 lower each. Widths 30 and 50 with padding 10 take 90, giving centres at -45 + 15 = -30
// and -5 + 25 = 20.
TEST_F(MenuTest, AlignmentPositions)
{
    // For columns 2,1 the two items divide the width of 960 in thirds: 320 - 480 = -160, then 160.
    // The rows take 85 in height, whose half fits the expected values as the whole number 42: 42 -
    // 20 = 22 and 42 - 45 - 20 = -23. For rows 2,1 the first column starts at 85 - 320 = -235 and
    // steps down 50; the single item is at 40 - 320 = -280, 35 to the right of the first column.
    const std::vector<AlignCase> cases = {
        {"vertically", {{10, 20}, {10, 20}, {10, 20}}, [](Menu* m) { m->alignItemsVertically(); },
         {{0, 25}, {0, 0}, {0, -25}}},
        {"horizontally padding 10", {{30, 10}, {50, 10}},
         [](Menu* m) { m->alignItemsHorizontallyWithPadding(10); }, {{-30, 0}, {20, 0}}},
        {"horizontally", {{30, 10}, {50, 10}}, [](Menu* m) { m->alignItemsHorizontally(); },
         {{-27.5f, 0}, {17.5f, 0}}},
        {"vertically padding 0", {{10, 20}, {10, 40}}, [](Menu* m) { m->alignItemsVerticallyWithPadding(0); },
         {{0, 20}, {0, -10}}},
        {"columns 2,1", {{40, 40}, {40, 40}, {40, 40}},
         [](Menu* m) { m->alignItemsInColumnsWithArray({Value(2), Value(1)}); }, {{-160, 22}, {160, 22}, {0, -23}}},
        {"rows 2,1", {{30, 40}, {30, 40}, {30, 40}},
         [](Menu* m) { m->alignItemsInRowsWithArray({Value(2), Value(1)}); },
         {{-20, -235}, {-20, -285}, {15, -280}}},
    };
    for (const AlignCase& c : cases) {
        Vector<MenuItem*> items;
        for (const Size& size : c.sizes) {
            MenuItem* it = MenuItem::create();
            it->setContentSize(size);
            items.pushBack(it);
        }
        Menu* menu = Menu::createWithArray(items);
        c.align(menu);
        for (size_t i = 0; i < c.positions.size(); ++i) {
            const Vec2& at = items.at(static_cast<ssize_t>(i))->getPosition();
            // Positions are floats, so they are compared with a small tolerance.
            EXPECT_NEAR(at.x, c.positions[i].x, 1e-4) << c.what << " item " << i;
            EXPECT_NEAR(at.y, c.positions[i].y, 1e-4) << c.what << " item " << i;
        }
    }
}

TEST_F(MenuTest, VerticalAndHorizontalLayoutsCountTheScale)
{
    Vector<MenuItem*> items;
    for (int i = 0; i < 2; ++i) {
        MenuItem* it = MenuItem::create();
        it->setContentSize(Size(10, 20));
        // Scaled by 2, each item is 40 high, so the two centres lie 20 from the middle. Using the
        // bare height of 20 would give 10 and -10.
        it->setScale(2);
        items.pushBack(it);
    }
    Menu* menu = Menu::createWithArray(items);
    menu->alignItemsVerticallyWithPadding(0);
    EXPECT_TRUE(items.at(0)->getPosition().equals(Vec2(0, 20)));
    EXPECT_TRUE(items.at(1)->getPosition().equals(Vec2(0, -20)));
}

TEST_F(MenuTest, GridLayoutsWithMismatchedCountsReportAndStayWhole)
{
    struct Case
    {
        const char* what;
        // Items in each row when columns is set, items in each column otherwise. For the three
        // items made below, counts must be positive and add up to three: {1} is too few, {2, 2}
        // has room for four, and text reads as no usable number.
        ValueVector counts;
        bool columns;
    };
    const std::vector<Case> cases = {
        {"columns: too few rows", {Value(1)}, true},
        {"columns: a zero row", {Value(0), Value(2)}, true},
        {"columns: rows left over", {Value(2), Value(2)}, true},
        {"columns: empty list", {}, true},
        {"rows: too few columns", {Value(2)}, false},
        {"rows: a zero column", {Value(1), Value(0)}, false},
        {"rows: columns left over", {Value(2), Value(2)}, false},
        {"rows: text counts", {Value("x"), Value("y")}, false},
    };
    for (const Case& c : cases) {
        Vector<MenuItem*> items;
        for (int i = 0; i < 3; ++i) {
            MenuItem* it = MenuItem::create();
            it->setContentSize(Size(30, 40));
            items.pushBack(it);
        }
        Menu* menu = Menu::createWithArray(items);
        scriptLog.offeredAsserts.clear();
        if (c.columns) {
            menu->alignItemsInColumnsWithArray(c.counts);
        } else {
            menu->alignItemsInRowsWithArray(c.counts);
        }
        // Said once, with the counts, and nothing moved.
        ASSERT_EQ(asserts().size(), 1u) << c.what;
        EXPECT_NE(asserts()[0].find("refused"), std::string::npos) << c.what << ": " << asserts()[0];
        for (MenuItem* item : items) {
            // The items start at zero, so a layout that placed the first row before noticing the
            // mismatch would fail here.
            EXPECT_EQ(item->getPosition(), Vec2::ZERO) << c.what;
        }
    }
}

TEST_F(MenuTest, SpriteItemShowsTheImageForItsState)
{
    Node* normal = Node::create();
    normal->setContentSize(Size(50, 30));
    Node* selected = Node::create();
    Node* disabled = Node::create();
    MenuItemSprite* sprite = MenuItemSprite::create(normal, selected, disabled);
    EXPECT_TRUE(sprite->getContentSize().equals(Size(50, 30)));
    // The tags 1, 2 and 3 mark the normal, selected and disabled image among the item's children.
    EXPECT_EQ(sprite->getChildByTag(1), normal);
    EXPECT_EQ(sprite->getChildByTag(2), selected);
    EXPECT_EQ(sprite->getChildByTag(3), disabled);
    EXPECT_TRUE(normal->getAnchorPoint().equals(Vec2::ZERO));

    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool normal, selected, disabled;
    };
    // The steps build on one another, each starting from the state the previous one left, so their
    // order matters. In every state exactly one image is visible.
    const std::vector<Step> steps = {
        {"initially", [] {}, true, false, false},
        {"selected", [&] { sprite->selected(); }, false, true, false},
        {"unselected", [&] { sprite->unselected(); }, true, false, false},
        {"disabled", [&] { sprite->setEnabled(false); }, false, false, true},
        {"enabled", [&] { sprite->setEnabled(true); }, true, false, false},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(normal->isVisible(), step.normal) << step.what;
        EXPECT_EQ(selected->isVisible(), step.selected) << step.what;
        EXPECT_EQ(disabled->isVisible(), step.disabled) << step.what;
    }

    // Setting an image that is already in place changes nothing and keeps it alive.
    sprite->setSelectedImage(selected);
    sprite->setDisabledImage(disabled);
    EXPECT_EQ(sprite->getSelectedImage(), selected);
    EXPECT_EQ(selected->getParent(), sprite);
    EXPECT_EQ(disabled->getParent(), sprite);
    EXPECT_EQ(sprite->getChildrenCount(), 3);

    // A replacement removes the previous image.
    Node* other = Node::create();
    // The replacement makes the item give up its reference, so the test holds one of its own to be
    // able to ask the old image for its parent.
    selected->retain();
    sprite->setSelectedImage(other);
    EXPECT_EQ(selected->getParent(), nullptr);
    EXPECT_EQ(sprite->getChildByTag(2), other);
    selected->release();

    // Without a normal image the item has no size, and so no area to touch.
    sprite->setNormalImage(nullptr);
    EXPECT_EQ(sprite->getNormalImage(), nullptr);
    EXPECT_TRUE(sprite->getContentSize().equals(Size::ZERO));
}

TEST_F(MenuTest, ImageItemLoadsItsFilesAndLeavesMissingOnesEmpty)
{
    const Bytes red = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                       255, 0, 0, 255, 255, 0, 0, 255};
    const std::string normal = writePNG("normal.png", 3, 2, red);
    const std::string pressed = writePNG("pressed.png", 3, 2, red);

    // A file that cannot be loaded leaves its image null, but the item is still created and works
    // with the others. The size comes from the normal image, 3 by 2.
    MenuItemImage* both = MenuItemImage::create(normal, pressed, dir + "/missing.png");
    ASSERT_NE(both, nullptr);
    EXPECT_NE(both->getNormalImage(), nullptr);
    EXPECT_NE(both->getSelectedImage(), nullptr);
    EXPECT_EQ(both->getDisabledImage(), nullptr);
    EXPECT_TRUE(both->getContentSize().equals(Size(3, 2)));

    MenuItemImage* missing = MenuItemImage::create(dir + "/missing.png", "");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getNormalImage(), nullptr);
    EXPECT_TRUE(missing->getContentSize().equals(Size::ZERO));

    MenuItemImage* empty = MenuItemImage::create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getChildrenCount(), 0);
}

TEST_F(MenuTest, ToggleCyclesThroughItsSubItemsBeforeTheCallback)
{
    MenuItem* a = MenuItem::create();
    a->setContentSize(Size(20, 10));
    MenuItem* b = MenuItem::create();
    b->setContentSize(Size(40, 30));
    MenuItemToggle* toggle = MenuItemToggle::create();
    // The largest unsigned value stands for no selection. Adding one wraps it to 0, which is why
    // the first activation below shows the first sub item.
    EXPECT_EQ(toggle->getSelectedIndex(), 0xFFFFFFFFu);
    toggle->addSubItem(a);
    toggle->addSubItem(b);
    EXPECT_EQ(toggle->getSelectedIndex(), 0xFFFFFFFFu);
    // Sub items are kept in the toggle's list and become children only while they are the selected
    // one.
    EXPECT_EQ(toggle->getChildrenCount(), 0);
    EXPECT_EQ(toggle->getSelectedItem(), nullptr);
    toggle->selected();
    toggle->unselected();

    std::vector<MenuItem*> seen;
    // The callback asks the toggle for its current item, so the order a, b, a proves that the
    // switch is done before the callback runs.
    toggle->setCallback([&](Ref* sender) { seen.push_back(static_cast<MenuItemToggle*>(sender)->getSelectedItem()); });
    toggle->activate();
    EXPECT_EQ(toggle->getSelectedIndex(), 0u);
    toggle->activate();
    EXPECT_EQ(toggle->getSelectedIndex(), 1u);
    toggle->activate();
    EXPECT_EQ(seen, (std::vector<MenuItem*>{a, b, a}));
    EXPECT_EQ(toggle->getChildByTag(static_cast<int>(0xC0C05001u)), a);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_TRUE(toggle->getContentSize().equals(Size(20, 10)));
    // The toggle takes the size of the item it shows, 20 by 10, and centres that item at (10, 5).
    EXPECT_TRUE(a->getPosition().equals(Vec2(10, 5)));

    toggle->selected();
    EXPECT_TRUE(a->isSelected());
    toggle->unselected();
    EXPECT_FALSE(a->isSelected());
    // Enabling reaches the sub items that are not shown too, so b is already in the right state
    // when its turn comes.
    toggle->setEnabled(false);
    EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(b->isEnabled());
    toggle->activate();
    EXPECT_EQ(toggle->getSelectedIndex(), 0u);
    EXPECT_EQ(seen.size(), 3u);

    scriptLog.offeredAsserts.clear();
    // With two sub items the valid indices are 0 and 1. Index 2 is reported and the current
    // selection stays.
    toggle->setSelectedIndex(2);
    EXPECT_EQ(toggle->getSelectedIndex(), 0u);
    EXPECT_EQ(asserts(), std::vector<std::string>{"MenuItemToggle: index out of range"});
}

TEST_F(MenuTest, ToggleWithoutSubItemsDoesNothing)
{
    MenuItemToggle* toggle = MenuItemToggle::create();
    int called = 0;
    toggle->setCallback([&](Ref*) { ++called; });
    // There is nothing to cycle through, so the index stays unset, but the callback runs all the
    // same, which accounts for the count of 1 at the end.
    toggle->activate();
    toggle->selected();
    toggle->unselected();
    toggle->setSelectedIndex(0);
    EXPECT_EQ(toggle->getSelectedItem(), nullptr);
    EXPECT_EQ(toggle->getSelectedIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(called, 1);
}

TEST_F(MenuTest, ToggleCleansUpSubItemsThatReenterWhenDestroyed)
{
    int destroyed = 0;
    {
        MenuItemToggle* toggle = MenuItemToggle::create();
        toggle->retain();
        for (const char* name : {"x", "y"}) {
            ProbeItem* sub = ProbeItem::create(&calls, name, 10, 10);
            sub->onDestroy = [sub, toggle, &destroyed] {
                ++destroyed;
                // The toggle is gone from the item's view by now; the engine is reached.
                Director::getInstance()->getScheduler()->unscheduleAllForTarget(sub);
                (void)toggle;
            };
            // A scheduled update gives the scheduler an entry for the item, so the destructor hook
            // has something real to remove.
            sub->scheduleUpdate();
            toggle->addSubItem(sub);
        }
        // Now y is a child of the toggle while x is held by its list alone, so the release below
        // covers both ways of holding a sub item.
        toggle->setSelectedIndex(1);
        // Clearing the pool drops the creation references. From here the toggle lives only by the
        // retain above and the sub items only by the toggle, so the count must still be 0.
        PoolManager::getInstance()->getCurrentPool()->clear();
        EXPECT_EQ(destroyed, 0);
        toggle->release();
    }
    EXPECT_EQ(destroyed, 2);
}

TEST_F(MenuTest, ATapThroughTheViewPressesAnItemDrawnOnScreen)
{
    Bytes red;
    for (int i = 0; i < 40 * 20; ++i) {
        red.insert(red.end(), {255, 0, 0, 255});
    }
    const std::string file = writePNG("button.png", 40, 20, red);
    int taps = 0;
    MenuItemImage* button = MenuItemImage::create(file, file, [&](Ref*) { ++taps; });
    ASSERT_NE(button, nullptr);
    button->setTag(9);
    // This menu keeps its default place at (480, 320), unlike those from menuWith, so the button's
    // centre is at world (580, 380).
    button->setPosition(Vec2(100, 60)); // relative to the menu's centre
    Menu* menu = Menu::create(button, nullptr);
    scene->addChild(menu);

    // One frame has to be drawn before the pixels can be read back.
    director->mainLoop();
    const std::vector<uint8_t> pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
    ASSERT_EQ(pixels.size(), size_t(kMenuWidth) * kMenuHeight * 4);
    // The button covers world x 560..600, y 370..390; rows read back top down.
    const Pixel inside = pixelAt(pixels, kMenuWidth, 580, kMenuHeight - 1 - 380);
    const Pixel outside = pixelAt(pixels, kMenuWidth, 620, kMenuHeight - 1 - 380);
    EXPECT_EQ(inside[0], 255);
    EXPECT_EQ(inside[1], 0);
    EXPECT_EQ(outside[0], 0);

    // The device's coordinates: origin top left.
    intptr_t ids[1] = {3};
    float xs[1] = {580};
    float ys[1] = {static_cast<float>(kMenuHeight - 380)};
    glview->handleTouchesBegin(1, ids, xs, ys);
    glview->handleTouchesEnd(1, ids, xs, ys);
    EXPECT_EQ(taps, 1);
    // The button is a plain MenuItemImage and not a probe, so only the script event leaves an
    // entry.
    EXPECT_EQ(takeCalls(), MenuCalls{"script:9"});

    // Beside the button nothing is pressed.
    xs[0] = 620;
    glview->handleTouchesBegin(1, ids, xs, ys);
    glview->handleTouchesEnd(1, ids, xs, ys);
    EXPECT_EQ(taps, 1);
}

} // namespace
} // namespace lyra::test
