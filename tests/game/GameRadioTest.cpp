// Radio buttons, their groups and the UI service, on a headless director with touches sent
// through the event dispatcher: selection rules and event order, the parent-moved tolerance,
// layout and per-state fallbacks, groups that go away under their radios, handlers that drop
// the control mid-event, and the same from Lua through the game module.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "2d/LayerTestSupport.h"
#include "GameTestSupport.h"

#include "2d/text/LabelTTF.h"
#include "2d/Layer.h"
#include "2d/sprites/SpriteFrame.h"
#include "GUI/CUISystem.h"
#include "auto/lua_qorlin_auto.hpp"
#include "auto/lua_qorlin_manual.h"
#include "base/EventDispatcher.h"
#include "base/EventTouch.h"
#include "base/Touch.h"
#include "extensions/Scale9Sprite.h"
#include "guiEX/CRadioGrounp.h"
#include "guiEX/LYControlRadio.h"
#include "renderer/Texture2D.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"
#include "util/CallFunManager.h"

namespace game_radio_test {

using lyra::Vec2;
using lyra::extension::CRadioGrounp;
using lyra::extension::LYControlRadio;
using lyra::extension::Scale9Sprite;
using RadioState = lyra::extension::Control::State;

constexpr int kViewWidth = 240;
constexpr int kViewHeight = 160;

// Records "name:event" for every event a control sends; an optional hook runs on each.
class EventLog : public lyra::Ref
{
public:
    void watch(lyra::extension::Control* control, const std::string& name)
    {
        _names[control] = name;
        control->addTargetWithActionForControlEvents(this, ly_control_selector(EventLog::onEvent),
                                                     lyra::extension::Control::EventType(0x1ff));
    }
    void onEvent(lyra::Ref* sender, lyra::extension::Control::EventType event)
    {
        events.push_back(_names[sender] + ":" + std::to_string(static_cast<int>(event)));
        if (hook) {
            hook(sender, static_cast<int>(event));
        }
    }
    std::string take()
    {
        std::string text;
        for (const std::string& e : events) {
            text += (text.empty() ? "" : " ") + e;
        }
        events.clear();
        return text;
    }
    std::vector<std::string> events;
    std::function<void(lyra::Ref*, int)> hook;

private:
    std::map<lyra::Ref*, std::string> _names;
};

// A radio whose destructor reaches back into the engine and its group, as script-bound
// nodes do.
class ReenteringRadio : public LYControlRadio
{
public:
    explicit ReenteringRadio(int* destroyed) : _destroyed(destroyed) {}
    ~ReenteringRadio() override
    {
        if (CRadioGrounp* group = getGroup()) {
            group->getChildrenCount();
        }
        lyra::Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
        ++*_destroyed;
    }

private:
    int* _destroyed;
};

class GameRadioTest : public lyra::test::ClockedDirectorTest
{
protected:
    GameRadioTest() : ClockedDirectorTest("game radio tests") {}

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
        log = new EventLog();
    }
    void TearDown() override
    {
        log->release();
        ClockedDirectorTest::TearDown();
    }

    // The scripts' globals `img` (a 20 × 20 image) and `stage` (the running scene).
    void exposeImageAndStage()
    {
        lua_State* L = game::test::luaState();
        object_to_luaval(L, "ly.Scale9Sprite", image(20, 20));
        lua_setglobal(L, "img");
        object_to_luaval(L, "ly.Scene", scene);
        lua_setglobal(L, "stage");
    }

    // A solid image of the given size as a nine-slice sprite.
    Scale9Sprite* image(int width, int height)
    {
        std::vector<unsigned char> rgba(static_cast<size_t>(width * height * 4), 255);
        auto* texture = new lyra::Texture2D();
        texture->initWithData(rgba.data(), static_cast<ssize_t>(rgba.size()), lyra::Texture2D::PixelFormat::RGBA8888,
                              width, height, lyra::Size(width, height));
        texture->autorelease();
        return Scale9Sprite::createWithSpriteFrame(
            lyra::SpriteFrame::createWithTexture(texture, lyra::Rect(0, 0, width, height)));
    }

    // A radio of 20 × 20 placed with its centre at the point, child of the parent.
    LYControlRadio* radioAt(lyra::Node* parent, float x, float y)
    {
        LYControlRadio* radio = LYControlRadio::create(image(20, 20));
        radio->setPosition(Vec2(x, y));
        parent->addChild(radio);
        return radio;
    }

    void touch(lyra::EventTouch::EventCode code, float x, float y)
    {
        _touch.setTouchInfo(0, x, kViewHeight - y);
        lyra::EventTouch event;
        event.setEventCode(code);
        event.setTouches({&_touch});
        director->getEventDispatcher()->dispatchEvent(&event);
    }
    void tap(float x, float y)
    {
        touch(lyra::EventTouch::EventCode::BEGAN, x, y);
        touch(lyra::EventTouch::EventCode::ENDED, x, y);
    }

    lyra::GLView* glview = nullptr;
    EventLog* log = nullptr;

private:
    lyra::Touch _touch;
};

TEST_F(GameRadioTest, SingleSelectionKeepsOneRadioAndOrdersItsEvents)
{
    CRadioGrounp* group = CRadioGrounp::create("tabs");
    LYControlRadio* radios[3];
    for (int i = 0; i < 3; ++i) {
        radios[i] = radioAt(scene, 40.0f + 40 * i, 50);
        radios[i]->setSingleSelect(true);
        radios[i]->setGroup(group);
        log->watch(radios[i], "r" + std::to_string(i));
    }
    EXPECT_EQ(group->getChildrenCount(), 3);
    EXPECT_EQ(radios[1]->getGrounpId(), "tabs");

    tap(40, 50);
    EXPECT_TRUE(radios[0]->isSelected());
    EXPECT_EQ(log->take(), "r0:1 r0:256 r0:32");
    EXPECT_TRUE(radios[0]->getRadioSprite()->isVisible()) << "the image shows while selected";

    // Tapping the selected radio keeps it: touch up inside without a value change.
    tap(40, 50);
    EXPECT_TRUE(radios[0]->isSelected());
    EXPECT_EQ(log->take(), "r0:1 r0:32");

    // Another radio: the old one sends its value change first, inside the new one's.
    tap(120, 50);
    EXPECT_FALSE(radios[0]->isSelected());
    EXPECT_TRUE(radios[2]->isSelected());
    EXPECT_EQ(log->take(), "r2:1 r0:256 r2:256 r2:32");
    EXPECT_EQ(radios[0]->getRadioSprite(), nullptr) << "the normal state has no radio image of its own";

    // Can give up: a tap deselects.
    radios[2]->setCanGiveup(true);
    tap(120, 50);
    EXPECT_FALSE(radios[2]->isSelected());
    EXPECT_EQ(log->take(), "r2:1 r2:256 r2:32");

    // Without single selection the radio toggles like a check box and leaves the others.
    radios[0]->setSelected(true);
    log->take();
    radios[1]->setSingleSelect(false);
    tap(80, 50);
    tap(80, 50);
    EXPECT_TRUE(radios[0]->isSelected());
    EXPECT_EQ(log->take(), "r1:1 r1:256 r1:32 r1:1 r1:256 r1:32");
    radios[0]->setSelected(true);
    EXPECT_EQ(log->take(), "") << "the current value sends nothing";

    // selectAll leaves single-select radios alone and acts once per flag change.
    group->selectAll(true);
    EXPECT_TRUE(radios[1]->isSelected());
    EXPECT_FALSE(radios[2]->isSelected());
    EXPECT_EQ(log->take(), "r1:256");
    group->selectAll(true);
    EXPECT_EQ(log->take(), "");
    static_cast<lyra::Ref*>(group)->release();
}

TEST_F(GameRadioTest, AMovedParentStillTapsUpToTwentyPoints)
{
    struct Case
    {
        float move;
        bool selected;
        const char* events;
    };
    const Case cases[] = {{20.0f, true, "r:1 r:256 r:32"}, {-20.0f, true, "r:1 r:256 r:32"},
                          {20.5f, false, "r:1 r:64"}, {-20.5f, false, "r:1 r:64"}};
    for (const Case& c : cases) {
        auto* panel = lyra::Layer::create();
        scene->addChild(panel);
        LYControlRadio* radio = radioAt(panel, 60, 60);
        radio->setIgnorebyMoved(true);
        log->watch(radio, "r");
        touch(lyra::EventTouch::EventCode::BEGAN, 60, 60);
        panel->setPosition(Vec2(0, c.move));
        touch(lyra::EventTouch::EventCode::ENDED, 60, 60 + c.move);
        EXPECT_EQ(radio->isSelected(), c.selected) << c.move;
        EXPECT_EQ(log->take(), c.events) << c.move;
        panel->removeFromParent();
    }
}

TEST_F(GameRadioTest, ARadioThatDidNotHearItsTouchEndLetsGoOfIt)
{
    // A finger goes down on the radio, the radio stops hearing it (its own pause, its panel's
    // listeners paused as behind a modal dialog, or taken off the stage and put back), the
    // finger lifts unheard and the radio can hear again. After a tap elsewhere it is no
    // longer highlighted, nothing was sent after the touch down, and a tap on it works.
    struct Way
    {
        const char* name;
        std::function<void(lyra::Node* panel, LYControlRadio* radio)> stop;
        std::function<void(lyra::Node* panel, LYControlRadio* radio)> resume;
    };
    lyra::EventDispatcher* dispatcher = director->getEventDispatcher();
    const Way ways[] = {
        {"its own pause", [](lyra::Node*, LYControlRadio* r) { r->pause(); },
         [](lyra::Node*, LYControlRadio* r) { r->resume(); }},
        {"its panel's listeners paused",
         [dispatcher](lyra::Node* p, LYControlRadio*) { dispatcher->pauseEventListenersForTarget(p, true); },
         [dispatcher](lyra::Node* p, LYControlRadio*) { dispatcher->resumeEventListenersForTarget(p, true); }},
        {"taken off the stage and put back",
         [](lyra::Node* p, LYControlRadio* r) {
             r->retain();
             p->removeChild(r, false);
         },
         [](lyra::Node* p, LYControlRadio* r) {
             p->addChild(r);
             r->release();
         }},
    };
    for (const Way& way : ways) {
        for (bool selected : {false, true}) {
            const std::string what = std::string(way.name) + (selected ? ", selected" : ", not selected");
            auto* panel = lyra::Layer::create();
            scene->addChild(panel);
            LYControlRadio* radio = radioAt(panel, 60, 60);
            radio->setSelected(selected);
            log->watch(radio, "r");
            touch(lyra::EventTouch::EventCode::BEGAN, 60, 60);
            EXPECT_EQ(static_cast<int>(radio->getState()), static_cast<int>(RadioState::HIGH_LIGHTED)) << what;
            way.stop(panel, radio);
            touch(lyra::EventTouch::EventCode::ENDED, 60, 60);
            way.resume(panel, radio);
            tap(200, 140);
            const RadioState before = selected ? RadioState::SELECTED : RadioState::NORMAL;
            EXPECT_EQ(static_cast<int>(radio->getState()), static_cast<int>(before)) << what << ": the highlight went";
            EXPECT_EQ(radio->isSelected(), selected) << what;
            EXPECT_EQ(log->take(), "r:1") << what << ": only the touch down was sent";
            tap(60, 60);
            EXPECT_EQ(radio->isSelected(), !selected) << what << ": a tap on it toggles it";
            EXPECT_EQ(log->take(), "r:1 r:256 r:32") << what;
            panel->removeFromParent();
        }
    }
}

TEST_F(GameRadioTest, LayoutPlacesTheLabelAndFallsBackToTheNormalState)
{
    auto* label = lyra::LabelTTF::create("title", "", 12);
    const lyra::Size labelSize = label->getContentSize();
    ASSERT_GT(labelSize.width, 0);
    LYControlRadio* radio = LYControlRadio::create(image(20, 20), label, 2);
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->getTag(), 0x12345);
    const lyra::Size size = radio->getContentSize();
    EXPECT_FLOAT_EQ(size.width, 20 + labelSize.width) << "image then label";
    EXPECT_FLOAT_EQ(size.height, std::max(20.0f, labelSize.height));
    EXPECT_EQ(label->getPosition(), Vec2(size.width, size.height * 0.5f)) << "at the right edge, half height";
    radio->setLabelPosition(1);
    radio->needsLayout();
    EXPECT_EQ(radio->getContentSize(), lyra::Size(20, 20)) << "no label rectangle away from position 2";
    EXPECT_EQ(label->getPosition(), Vec2(10, 10)) << "centred";
    // A label that is no text label is kept for no state: the layout drops it.
    auto* plain = lyra::Node::create();
    LYControlRadio* bare = LYControlRadio::create(image(20, 20), plain, 2);
    EXPECT_EQ(bare->getTitleLabel(), nullptr);

    // With a background the image rectangle is the background's.
    LYControlRadio* framed = LYControlRadio::create(image(8, 8), image(30, 24));
    EXPECT_EQ(framed->getContentSize(), lyra::Size(30, 24));
    EXPECT_EQ(framed->getBackgroundSprite()->getPosition(), Vec2(15, 12));
    framed->setPreferredSize(lyra::Size(0, 0));
    EXPECT_TRUE(framed->doesAdjustBackgroundImage());
    EXPECT_EQ(framed->getContentSize(), lyra::Size(30, 24)) << "0 × 0 resizes nothing";
    framed->setPreferredSize(lyra::Size(40, 30));
    EXPECT_EQ(framed->getContentSize(), lyra::Size(40, 30));
    EXPECT_EQ(framed->getRadioSpriteForState(RadioState::SELECTED)->getContentSize(), lyra::Size(8, 8))
        << "radio images follow only with scale-9 on";

    // Titles and colours fall back to the normal state, then to empty and white.
    EXPECT_EQ(bare->getTitleForState(RadioState::SELECTED), "");
    EXPECT_EQ(bare->getTitleColorForState(RadioState::SELECTED), lyra::Color3B::WHITE);
    EXPECT_EQ(radio->getTitleForState(RadioState::SELECTED), "title");
    radio->setTitleForState("plain", RadioState::NORMAL);
    radio->setTitleForState("chosen", RadioState::SELECTED);
    radio->setTitleColorForState(lyra::Color3B(1, 2, 3), RadioState::NORMAL);
    EXPECT_EQ(radio->getTitleColorForState(RadioState::SELECTED), lyra::Color3B(1, 2, 3));
    radio->setSelected(true);
    EXPECT_EQ(radio->getCurrentTitle(), "chosen");
    radio->setTitleForState("", RadioState::SELECTED);
    EXPECT_EQ(radio->getTitleForState(RadioState::SELECTED), "plain");
    EXPECT_EQ(radio->getCurrentTitle(), "plain") << "the current state relays out";
    EXPECT_EQ(radio->getTitleLabelForState(RadioState::DISABLED), label);
    EXPECT_EQ(radio->getRadioSpriteForState(RadioState::NORMAL), nullptr) << "no fallback for the image";

    // A label protocol label takes the title and colour.
    auto* text = lyra::LabelTTF::create("abc", "", 12);
    LYControlRadio* titled = LYControlRadio::create(image(10, 10), text, 0);
    EXPECT_EQ(titled->getTitleForState(RadioState::NORMAL), "abc");
    titled->setTitleForState("xyz", RadioState::NORMAL);
    EXPECT_EQ(text->getString(), "xyz");

    // Opacity reaches the children and the current images.
    radio->setOpacity(44);
    EXPECT_EQ(radio->getOpacity(), 44);
    EXPECT_EQ(label->getOpacity(), 44);
}

TEST_F(GameRadioTest, NullImagesAndGroupsLeaveTheControlSafe)
{
    LYControlRadio* blank = LYControlRadio::create(nullptr);
    ASSERT_NE(blank, nullptr) << "the reported null image leaves a usable control";
    scene->addChild(blank);
    blank->setPosition(Vec2(100, 100));
    blank->setContentSize(lyra::Size(20, 20));
    blank->setSelected(true);
    EXPECT_EQ(blank->getRadioSprite(), nullptr);
    blank->setGroup(nullptr);
    EXPECT_EQ(blank->getGroup(), nullptr);
    CRadioGrounp bare;
    bare.addChild(blank);
    bare.removeChild(nullptr);
    EXPECT_EQ(bare.getChildrenCount(), 0) << "a group without init has no list";
    bare.selectAll(true);
    bare.release();
}

TEST_F(GameRadioTest, AGroupThatGoesAwayClearsItsRadiosFirst)
{
    int destroyed = 0;
    CRadioGrounp* group = CRadioGrounp::create("g");
    // Two radios held only by the group, one also on stage.
    for (int i = 0; i < 2; ++i) {
        auto* radio = new ReenteringRadio(&destroyed);
        radio->initWithRadioAndBackGroundSprite(image(10, 10), nullptr, nullptr, 2);
        radio->setGroup(group);
        radio->release();
    }
    auto* staged = new ReenteringRadio(&destroyed);
    staged->initWithRadioAndBackGroundSprite(image(10, 10), nullptr, nullptr, 2);
    staged->autorelease();
    staged->setGroup(group);
    staged->setSingleSelect(true);
    scene->addChild(staged);
    EXPECT_EQ(group->getChildrenCount(), 3);
    EXPECT_EQ(destroyed, 0);

    // Emptying keeps the group; the radios held only by it go at once.
    group->release();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(group->getChildrenCount(), 0);
    group->addChild(staged);
    // The group itself goes: the staged radio no longer points to it.
    static_cast<lyra::Ref*>(group)->release();
    EXPECT_EQ(staged->getGroup(), nullptr);
    EXPECT_EQ(staged->getUserData(), nullptr);
    staged->setSelected(true);
    staged->removeFromParent();
    director->mainLoop();
    EXPECT_EQ(destroyed, 3);
}

TEST_F(GameRadioTest, ARadioThatLeavesItsGroupNoLongerPointsToIt)
{
    // Groups made from scripts, left in each of the ways a radio can leave one; the group then
    // goes with the frame's autorelease pool while the radios stay on stage.
    exposeImageAndStage();
    lua_State* L = game::test::luaState();
    game::test::runLua(R"(
        ways = { 'removeChild', 'release', 'init' }
        radios = {}
        for i, way in ipairs(ways) do
            local g = CRadioGrounp:new()
            g:init('g' .. i)
            local r = LYControlRadio:create(img)
            r:setPosition({ x = 40 * i, y = 40 })
            stage:addChild(r)
            r:setSingleSelect(true)
            r:setGroup(g)
            if way == 'removeChild' then g:removeChild(r)
            elseif way == 'release' then g:release()
            else g:init('again') end
            record(way .. ' ' .. g:getChildrenCount())
            radios[i] = r
        end
    )");
    EXPECT_EQ(game::test::evalLua("recorded()"), "removeChild 0;release 0;init 0");
    for (int i = 1; i <= 3; ++i) {
        lua_getglobal(L, "radios");
        lua_rawgeti(L, -1, i);
        lyra::Ref* object = nullptr;
        luaval_to_object<lyra::Ref>(L, lua_gettop(L), "ly.LYControlRadio", &object);
        lua_pop(L, 2);
        auto* radio = dynamic_cast<LYControlRadio*>(object);
        ASSERT_NE(radio, nullptr) << i;
        EXPECT_EQ(radio->getGroup(), nullptr) << i;
        EXPECT_EQ(radio->getUserData(), nullptr) << i;
    }
    director->mainLoop();
    // The groups are gone: selecting deselects nothing, and the radios die without them.
    game::test::runLua(R"(
        for i, r in ipairs(radios) do
            r:setSelected(true)
            record(ways[i] .. ' ' .. tostring(r:isSelected()))
            r:removeFromParent()
        end
        radios = nil
    )");
    EXPECT_EQ(game::test::evalLua("recorded()"), "removeChild true;release true;init true");
    director->mainLoop();
}

TEST_F(GameRadioTest, AHandlerMayDropTheControlOrItsGroupMidEvent)
{
    CRadioGrounp* group = CRadioGrounp::create("g");
    LYControlRadio* a = radioAt(scene, 40, 40);
    LYControlRadio* b = radioAt(scene, 80, 40);
    for (LYControlRadio* r : {a, b}) {
        r->setSingleSelect(true);
        r->setGroup(group);
    }
    a->setSelected(true);
    log->watch(a, "a");
    log->watch(b, "b");
    // When a loses its selection, the handler empties the group and removes both radios.
    log->hook = [&](lyra::Ref* sender, int event) {
        if (sender == a && event == 256) {
            group->release();
            a->removeFromParent();
            b->removeFromParent();
        }
    };
    tap(80, 40);
    EXPECT_EQ(log->take(), "b:1 a:256 b:256 b:32");
    log->hook = nullptr;
    director->mainLoop();
    static_cast<lyra::Ref*>(group)->release();
}

TEST_F(GameRadioTest, AGroupAScriptCreatedStaysUntilTheScriptGivesItBackWithTheCountedRelease)
{
    // What the script reference says of a created group: it stays across frames on the
    // reference create hands over; its own release only empties it; ly.Ref.release lets it go.
    exposeImageAndStage();
    lua_State* L = game::test::luaState();
    game::test::runLua(R"(
        held = CRadioGrounp:create('kept')
        radio = LYControlRadio:create(img)
        stage:addChild(radio)
        radio:setGroup(held)
        record(held:getReferenceCount())
    )");
    director->mainLoop();
    game::test::runLua(R"(
        record(held:getChildrenCount() .. ' ' .. held:getReferenceCount())
        held:release()
        record(held:getChildrenCount() .. ' ' .. held:getReferenceCount())
        radio:setGroup(held)
        ly.Ref.release(held)
        held = nil
    )");
    EXPECT_EQ(game::test::evalLua("recorded()"), "1;1 1;0 1");
    // The group is gone: its radio was told so (and LeakSanitizer finds no group at exit).
    lua_getglobal(L, "radio");
    lyra::Ref* object = nullptr;
    luaval_to_object<lyra::Ref>(L, lua_gettop(L), "ly.LYControlRadio", &object);
    lua_pop(L, 1);
    auto* radio = dynamic_cast<LYControlRadio*>(object);
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->getGroup(), nullptr);
    game::test::runLua("radio:removeFromParent() radio = nil");
    director->mainLoop();
}

TEST_F(GameRadioTest, AGroupAndARadioAreRefusedHoldingEachOther)
{
    // A radio keeping as user object the group that lists it, or a group listing a radio that
    // keeps it: neither would ever be freed.
    lua_State* L = game::test::luaState();
    object_to_luaval(L, "ly.Scale9Sprite", image(20, 20));
    lua_setglobal(L, "img");
    game::test::runLua(R"(
        local group = CRadioGrounp:create('ring')
        local listed, keeper = LYControlRadio:create(img), LYControlRadio:create(img)
        group:addChild(listed)
        listed:setUserObject(group)
        record(group:getReferenceCount())
        keeper:setUserObject(group)
        group:addChild(keeper)
        record(group:getChildrenCount())
        keeper:setUserObject(nil)
        ly.Ref.release(group)
    )");
    EXPECT_EQ(game::test::evalLua("recorded()"), "1;1");
    director->mainLoop();
}

TEST_F(GameRadioTest, TheUISystemKeepsGroupsByNameAndPlaysTheClickFirst)
{
    CRadioGrounp* first = CUISystem::getRadioGroup("tabs");
    EXPECT_EQ(CUISystem::getRadioGroup("tabs"), first);
    EXPECT_NE(CUISystem::getRadioGroup("other"), first);
    LYControlRadio* radio = radioAt(scene, 30, 30);
    radio->setGroup(first);
    CUISystem::releaseRadioGroup("tabs");
    EXPECT_EQ(first->getChildrenCount(), 0);
    EXPECT_EQ(CUISystem::getRadioGroup("tabs"), first) << "still registered, now empty";
    CUISystem::releaseRadioGroup("none");

    lua_State* L = game::test::luaState();
    game::test::runLua("function click(sender) record('click ' .. tolua.type(sender)) end\n"
                       "function onRadio(event) record('radio ' .. event) end");
    // Park the click function and the node's handler as the scripts do.
    lua_getglobal(L, "click");
    const int clickHandler = toluafix_ref_function(L, lua_gettop(L), 0);
    lua_pop(L, 1);
    lua_getglobal(L, "onRadio");
    const int radioHandler = toluafix_ref_function(L, lua_gettop(L), 0);
    lua_pop(L, 1);
    const int index = CallFunManager::setFunction(clickHandler);
    CUISystem::registControlSoundEffect(index);
    EXPECT_EQ(CUISystem::getInstance()->getControlSoundEffect(), clickHandler);

    auto* plain = lyra::Layer::create();
    CUISystem::getInstance()->onHandleControlEvent(plain, lyra::extension::Control::EventType::TOUCH_UP_INSIDE);
    EXPECT_EQ(game::test::evalLua("recorded()"), "") << "no own handler, no sound either";
    radio->setScriptHandler(radioHandler);
    CUISystem::getInstance()->onHandleControlEvent(radio, lyra::extension::Control::EventType::TOUCH_UP_INSIDE);
    EXPECT_EQ(game::test::evalLua("recorded()"), "click ly.LYControlRadio;radio 32");
    CUISystem::getInstance()->onHandleControlEvent(nullptr, lyra::extension::Control::EventType::TOUCH_DOWN);

    CUISystem::registControlSoundEffect(987654);
    EXPECT_EQ(CUISystem::getInstance()->getControlSoundEffect(), 0) << "nothing under the index";
    CUISystem::registControlEventHandler(nullptr, 5);
}

TEST_F(GameRadioTest, ScriptsDriveRadiosGroupsAndTheUISystem)
{
    lua_State* L = game::test::luaState();
    for (const char* name : {"img1", "img2", "img3"}) {
        object_to_luaval(L, "ly.Scale9Sprite", image(20, 20));
        lua_setglobal(L, name);
    }
    auto* label = lyra::LabelTTF::create("go", "", 12);
    object_to_luaval(L, "ly.LabelTTF", label);
    lua_setglobal(L, "label");
    object_to_luaval(L, "ly.Scene", scene);
    lua_setglobal(L, "stage");
    game::test::runLua(R"(
        local r = LYControlRadio:create(img1)
        record(tolua.type(r))
        r:setOpacity(300) -- refused, never cut to its low 8 bits
        record(r:getOpacity())
        record(LYControlRadio:create(img1, img2, label, 2, 5))
        record(tolua.type(LYControlRadio:create(img2, label, 0)))
        record(LYControlRadio:create(img1, label))
        local g = CUISystem:getRadioGroup('lua')
        record(CUISystem:getRadioGroup('lua') == g)
        r:setGroup(g)
        record(r:getGrounpId())
        g:addChild(r)
        record(g:getChildrenCount())
        probe = g:getChildren()
        r:setGroup(nil)
        g:addChild(nil)
        g:release()
        record(g:getChildrenCount())
        record(g:getGroupId())
        local fresh = CRadioGrounp:new()
        record(fresh:getChildrenCount())
        fresh:init('fresh')
        record(fresh:getGroupId())
        local n = LYControlRadio:new()
        record(n:initWithRadioAndBackGroundSprite(img3, nil, nil, 2))
        n:setTitleColorForState({r = 1, g = 2, b = 3}, 1)
        local c = n:getTitleColorForState(8)
        record(c.r .. ',' .. c.g .. ',' .. c.b)
        n:setPreferredSize({width = 0, height = 0})
        record(n:doesAdjustBackgroundImage())
        CUISystem:registControlEventHandler(n, 77)
        CUISystem:registControlEventHandler(nil, 78)
        radioForHandler = n
    )");
    EXPECT_EQ(game::test::evalLua("recorded()"),
              "ly.LYControlRadio;255;nil;ly.LYControlRadio;nil;true;lua;1;0;lua;0;fresh;true;1,2,3;true");
    // The member list travels as an opaque value of the unregistered type "ly.__Array".
    EXPECT_EQ(game::test::evalLua("type(probe)"), "userdata");
    lyra::Ref* radio = nullptr;
    lua_getglobal(L, "radioForHandler");
    luaval_to_object<lyra::Ref>(L, lua_gettop(L), "ly.LYControlRadio", &radio);
    lua_pop(L, 1);
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(lyra::ScriptHandlerMgr::getInstance()->getObjectHandler(
                  radio, static_cast<lyra::ScriptHandlerMgr::HandlerType>(12)),
              77);
    lyra::ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(radio);
}

} // namespace game_radio_test
