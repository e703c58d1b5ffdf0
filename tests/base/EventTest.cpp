// Event objects, the touch record and the listener kinds: construction defaults, listener
// ids, availability, the slot each event reaches and cloning.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EventTestSupport.h"
#include "base/EventAcceleration.h"
#include "base/EventCustom.h"
#include "base/EventFocus.h"
#include "base/EventKeyboard.h"
#include "base/EventListenerAcceleration.h"
#include "base/EventListenerController.h"
#include "base/EventListenerCustom.h"
#include "base/EventListenerFocus.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerMouse.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/EventMouse.h"
#include "base/EventTouch.h"
#include "base/Touch.h"

namespace lyra::test {
namespace {

// Makes a distinct non-null pointer out of a number. No widget exists behind it, so it may only be
// stored and compared, never dereferenced.
ui::Widget* fakeWidget(uintptr_t value)
{
    return reinterpret_cast<ui::Widget*>(value);
}

// The numeric type of each event is written out, so reordering the enumeration fails here. The
// events are read through the base class, which is how the dispatcher receives them, and each must
// start unstopped and with a null target.
TEST(EventObjects, StartUnstoppedWithoutTargetAndWithTheirType)
{
    Acceleration acc;
    EventTouch touch;
    EventKeyboard keyboard(EventKeyboard::KeyCode::KEY_BACK, true);
    EventAcceleration acceleration(acc);
    EventMouse mouse(EventMouse::MouseEventType::MOUSE_DOWN);
    EventFocus focus(nullptr, nullptr);
    EventCustom custom("name");

    const std::vector<std::pair<Event*, int>> table = {
        {&touch, 0}, {&keyboard, 1}, {&acceleration, 2}, {&mouse, 3}, {&focus, 4}, {&custom, 6},
    };
    for (const auto& [event, type] : table) {
        SCOPED_TRACE(type);
        EXPECT_EQ(static_cast<int>(event->getType()), type);
        EXPECT_FALSE(event->isStopped());
        EXPECT_EQ(event->getCurrentTarget(), nullptr);
        event->stopPropagation();
        EXPECT_TRUE(event->isStopped());
    }
}

TEST(EventObjects, CarryTheirFields)
{
    EventCustom custom("game_over");
    EXPECT_EQ(custom.getUserData(), nullptr);
    EXPECT_EQ(custom.getEventName(), "game_over");
    int data = 0;
    custom.setUserData(&data);
    EXPECT_EQ(custom.getUserData(), &data);

    // Each mouse event type starts from the same defaults. The button is -1 when none has been
    // set, which keeps it apart from button 0.
    for (int type : {0, 1, 2, 3, 4, 5}) {
        EventMouse mouse(static_cast<EventMouse::MouseEventType>(type));
        EXPECT_EQ(static_cast<int>(mouse.getMouseEventType()), type);
        EXPECT_EQ(mouse.getMouseButton(), -1);
        EXPECT_EQ(mouse.getCursorX(), 0.0f);
        EXPECT_EQ(mouse.getCursorY(), 0.0f);
        EXPECT_EQ(mouse.getScrollX(), 0.0f);
        EXPECT_EQ(mouse.getScrollY(), 0.0f);
    }
    EventMouse mouse(EventMouse::MouseEventType::MOUSE_SCROLL);
    mouse.setScrollData(1.5f, -2.0f);
    mouse.setCursorPosition(3.0f, 4.0f);
    mouse.setMouseButton(2);
    EXPECT_EQ(mouse.getScrollX(), 1.5f);
    EXPECT_EQ(mouse.getScrollY(), -2.0f);
    EXPECT_EQ(mouse.getCursorX(), 3.0f);
    EXPECT_EQ(mouse.getCursorY(), 4.0f);
    EXPECT_EQ(mouse.getMouseButton(), 2);

    // Key codes are plain numbers: one the engine does not name passes through unchanged.
    EventKeyboard released(static_cast<EventKeyboard::KeyCode>(1234), false);
    EXPECT_EQ(static_cast<int>(released.getKeyCode()), 1234);
    EXPECT_FALSE(released.isPressed());

    // The widget losing focus comes first and the one gaining it second. Two different values are
    // used, so swapped arguments would be noticed.
    EventFocus focus(fakeWidget(0x10), fakeWidget(0x20));
    EXPECT_EQ(focus.getWidgetLoseFocus(), fakeWidget(0x10));
    EXPECT_EQ(focus.getWidgetGetFocus(), fakeWidget(0x20));

    EventTouch touch;
    // A new touch event is empty but already has room for at least five touches, so filling it up
    // to that number needs no reallocation.
    EXPECT_GE(touch.getTouches().capacity(), 5u);
    EXPECT_TRUE(touch.getTouches().empty());
    touch.setEventCode(EventTouch::EventCode::CANCELLED);
    EXPECT_EQ(touch.getEventCode(), EventTouch::EventCode::CANCELLED);
}

// The event holds its own Acceleration, so a caller may reuse or drop the sample after
// construction. Changing x from 0.25 to 7.0 and the timestamp from 12.0 to 13.0 afterwards leaves
// the event's values as they were.
TEST(EventObjects, AccelerationEventKeepsItsOwnCopy)
{
    Acceleration sample;
    sample.x = 0.25;
    sample.y = -1.0;
    sample.z = 9.5;
    sample.timestamp = 12.0;
    EventAcceleration event(sample);
    sample.x = 7.0;
    sample.timestamp = 13.0;

    EXPECT_NE(event.getAcceleration(), &sample);
    EXPECT_EQ(event.getAcceleration()->x, 0.25);
    EXPECT_EQ(event.getAcceleration()->y, -1.0);
    EXPECT_EQ(event.getAcceleration()->z, 9.5);
    EXPECT_EQ(event.getAcceleration()->timestamp, 12.0);

    // Declared without an initializer, so the zeros must come from the type itself and not from
    // the caller.
    Acceleration fresh;
    EXPECT_EQ(fresh.x, 0.0);
    EXPECT_EQ(fresh.y, 0.0);
    EXPECT_EQ(fresh.z, 0.0);
    EXPECT_EQ(fresh.timestamp, 0.0);
}

// The first update fixes the start point, and each later one moves the current point into the
// previous one before storing the new position.
TEST(TouchRecord, SetTouchInfoTracksStartPreviousAndCurrent)
{
    Touch touch;
    EXPECT_EQ(touch.getID(), 0);
    EXPECT_EQ(touch.getLocationInView(), Vec2(0, 0));

    touch.setTouchInfo(3, 10, 20);
    EXPECT_EQ(touch.getID(), 3);
    EXPECT_EQ(touch.getStartLocationInView(), Vec2(10, 20));
    EXPECT_EQ(touch.getLocationInView(), Vec2(10, 20));
    // The first update does not touch the previous point.
    EXPECT_EQ(touch.getPreviousLocationInView(), Vec2(0, 0));

    touch.setTouchInfo(3, 15, 25);
    EXPECT_EQ(touch.getStartLocationInView(), Vec2(10, 20));
    EXPECT_EQ(touch.getPreviousLocationInView(), Vec2(10, 20));
    EXPECT_EQ(touch.getLocationInView(), Vec2(15, 25));

    // A new id does not begin a new touch: with 4 in place of 3 the start stays at (10, 20), and
    // the previous point becomes (15, 25) as in any other update. A fresh start point needs a
    // fresh Touch.
    touch.setTouchInfo(4, -1, 0.5f);
    EXPECT_EQ(touch.getID(), 4);
    EXPECT_EQ(touch.getStartLocationInView(), Vec2(10, 20));
    EXPECT_EQ(touch.getPreviousLocationInView(), Vec2(15, 25));
    EXPECT_EQ(touch.getLocationInView(), Vec2(-1, 0.5f));
}

// These strings are the keys under which listeners are filed. Some are also spelled out as custom
// event names further down, so changing one means changing it there too.
TEST(EventListeners, IdsAreFixedPerKind)
{
    EXPECT_EQ(EventListenerTouchOneByOne::LISTENER_ID, "__ly_touch_one_by_one");
    EXPECT_EQ(EventListenerTouchAllAtOnce::LISTENER_ID, "__ly_touch_all_at_once");
    EXPECT_EQ(EventListenerKeyboard::LISTENER_ID, "__ly_keyboard");
    EXPECT_EQ(EventListenerMouse::LISTENER_ID, "__ly_mouse");
    EXPECT_EQ(EventListenerAcceleration::LISTENER_ID, "__ly_acceleration");
    EXPECT_EQ(EventListenerFocus::LISTENER_ID, "__ly_focus_event");
    EXPECT_EQ(EventListenerController::LISTENER_ID, "__ly_controller");
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own along with the
// dispatcher and the recorded messages.
class ListenerAvailability : public EventDispatcherFixture
{
};

// Runs one table through two checks: what checkAvailable() answers and reports, and whether the
// dispatcher then takes the listener, which is read from its reference count.
TEST_F(ListenerAvailability, FollowsEachKindsRuleAndMessage)
{
    struct Case
    {
        const char* name;
        std::function<EventListener*()> make;
        bool available;
        // The messages expected from the assert hook, in order. An empty list does not imply an
        // available listener: the custom one without a callback is refused with no message.
        std::vector<std::string> offered;
    };
    // One callback fits the moved, ended and cancelled slots because they share a signature. The
    // case that uses it captures it by reference, so it must live as long as the table.
    auto touchMoved = [](Touch*, Event*) {};
    const std::vector<Case> cases = {
        {"one-by-one without began",
         [&] {
             auto* l = EventListenerTouchOneByOne::create();
             // All the other slots are filled, which shows that they do not make up for a missing
             // began callback: without it no touch could be claimed.
             l->onTouchMoved = touchMoved;
             l->onTouchEnded = touchMoved;
             l->onTouchCancelled = touchMoved;
             return l;
         },
         false,
         {"Invalid EventListenerTouchOneByOne!"}},
        {"one-by-one with began only",
         [] {
             auto* l = EventListenerTouchOneByOne::create();
             l->onTouchBegan = [](Touch*, Event*) { return true; };
             return l;
         },
         true,
         {}},
        {"all-at-once empty",
         [] { return EventListenerTouchAllAtOnce::create(); },
         false,
         {"Invalid EventListenerTouchAllAtOnce!"}},
        {"all-at-once with cancelled only",
         [] {
             auto* l = EventListenerTouchAllAtOnce::create();
             // Unlike the one-by-one kind, this one has no required slot; any single callback is
             // enough, even the cancelled one.
             l->onTouchesCancelled = [](const std::vector<Touch*>&, Event*) {};
             return l;
         },
         true,
         {}},
        {"keyboard empty",
         [] { return EventListenerKeyboard::create(); },
         false,
         {"Invalid EventListenerKeyboard!"}},
        {"keyboard released only",
         [] {
             auto* l = EventListenerKeyboard::create();
             l->onKeyReleased = [](EventKeyboard::KeyCode, Event*) {};
             return l;
         },
         true,
         {}},
        {"mouse empty", [] { return EventListenerMouse::create(); }, true, {}},
        {"acceleration empty", [] { return EventListenerAcceleration::create(nullptr); }, true,
         {"EventListenerAcceleration: refused a listener without a callback"}},
        {"acceleration set",
         [] { return EventListenerAcceleration::create([](Acceleration*, Event*) {}); },
         true,
         {}},
        {"focus empty", [] { return EventListenerFocus::create(); }, false, {"Invalid EventListenerFocus!"}},
        {"focus set",
         [] {
             auto* l = EventListenerFocus::create();
             l->onFocusChanged = [](ui::Widget*, ui::Widget*) {};
             return l;
         },
         true,
         {}},
        {"custom empty", [] { return EventListenerCustom::create("x", nullptr); }, false, {}},
        {"custom set", [] { return EventListenerCustom::create("x", [](EventCustom*) {}); }, true, {}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearAsserts();
        // Made after the messages are cleared but before stdout is captured, so anything reported
        // during creation would count in asserts() and be absent from the captured text.
        EventListener* listener = c.make();
        ASSERT_NE(listener, nullptr);
        // Only one capture of stdout can be active at a time, so it must be closed by
        // GetCapturedStdout() before the next case starts. It spans just the availability check.
        testing::internal::CaptureStdout();
        EXPECT_EQ(listener->checkAvailable(), c.available);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(asserts(), c.offered);
        // Empty messages are offered to the script engine but never logged.
        if (c.offered.empty() || c.offered[0].empty()) {
            EXPECT_EQ(out, "");
        } else {
            // The whole output is compared, prefix and line break included, so a second line
            // logged by the same check would fail here.
            EXPECT_EQ(out, "lyra: Assert failed: " + c.offered[0] + "\n");
        }

        // The dispatcher refuses exactly the unavailable ones, and keeps no reference on them.
        const unsigned int before = listener->getReferenceCount();
        clearAsserts();
        dispatcher()->addEventListenerWithFixedPriority(listener, 3);
        EXPECT_EQ(listener->getReferenceCount(), c.available ? before + 1 : before);
        // This also runs for listeners that were refused and so never registered; removing those
        // must leave the count alone. For the others it gives back the one reference the
        // dispatcher took.
        dispatcher()->removeEventListener(listener);
        EXPECT_EQ(listener->getReferenceCount(), before);
    }
}

class ListenerSlots : public EventDispatcherFixture
{
};

// The pressed flag of the event picks the slot, and an empty slot is skipped without a call. The
// first half has a single listener with only the released slot set, so the press must leave no
// trace.
TEST_F(ListenerSlots, KeyboardEventReachesTheMatchingSlotOnly)
{
    auto* releasedOnly = EventListenerKeyboard::create();
    std::vector<std::pair<int, bool>> heard;
    releasedOnly->onKeyReleased = [&](EventKeyboard::KeyCode code, Event* event) {
        heard.emplace_back(static_cast<int>(code), static_cast<EventKeyboard*>(event)->isPressed());
    };
    dispatcher()->addEventListenerWithFixedPriority(releasedOnly, 1);

    EventKeyboard pressed(EventKeyboard::KeyCode::KEY_MENU, true);
    EventKeyboard released(EventKeyboard::KeyCode::KEY_MENU, false);
    dispatcher()->dispatchEvent(&pressed);
    EXPECT_TRUE(heard.empty());
    dispatcher()->dispatchEvent(&released);
    ASSERT_EQ(heard.size(), 1u);
    // The pair holds the numeric key code, 15 for KEY_MENU, and the pressed state read from the
    // event itself.
    EXPECT_EQ(heard[0], std::make_pair(15, false));

    auto* both = EventListenerKeyboard::create();
    both->onKeyPressed = [&](EventKeyboard::KeyCode code, Event*) {
        heard.emplace_back(static_cast<int>(code), true);
    };
    // This copy must be made before the next line empties the source slot; in the other order both
    // listeners would end up without a released callback.
    both->onKeyReleased = releasedOnly->onKeyReleased;
    releasedOnly->onKeyReleased = nullptr; // emptied after registration: simply not called
    dispatcher()->addEventListenerWithFixedPriority(both, 2);
    heard.clear();
    dispatcher()->dispatchEvent(&pressed);
    dispatcher()->dispatchEvent(&released);
    // Both listeners are registered, yet each event is recorded once. If the emptied slot were
    // still called, {15, false} would appear twice.
    EXPECT_EQ(heard, (std::vector<std::pair<int, bool>>{{15, true}, {15, false}}));
}

// Six event types go to a listener with all four slots filled and give four calls, so two of the
// types have no slot and pass silently. Scroll data is set on each event, but only the scroll
// callback reads it.
TEST_F(ListenerSlots, MouseEventTypeSelectsTheSlot)
{
    auto* listener = EventListenerMouse::create();
    std::vector<std::string> heard;
    listener->onMouseDown = [&](Event*) { heard.push_back("down"); };
    listener->onMouseUp = [&](Event*) { heard.push_back("up"); };
    listener->onMouseMove = [&](Event*) { heard.push_back("move"); };
    listener->onMouseScroll = [&](Event* e) {
        heard.push_back("scroll " +
                        std::to_string(static_cast<int>(static_cast<EventMouse*>(e)->getScrollY())));
    };
    dispatcher()->addEventListenerWithFixedPriority(listener, 1);

    for (int type : {0, 1, 2, 3, 4, 5}) {
        EventMouse event(static_cast<EventMouse::MouseEventType>(type));
        event.setScrollData(0, 7);
        dispatcher()->dispatchEvent(&event);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"down", "up", "move", "scroll 7"}));
}

TEST_F(ListenerSlots, AccelerationAndFocusListenersGetTheEventsData)
{
    Acceleration* received = nullptr;
    double receivedX = 0;
    auto* accListener = EventListenerAcceleration::create([&](Acceleration* acc, Event* event) {
        // The pointer belongs to the event and not to the listener. Comparing it after the
        // dispatch is sound only because accEvent is still alive at that point.
        received = acc;
        receivedX = acc->x;
        EXPECT_EQ(acc, static_cast<EventAcceleration*>(event)->getAcceleration());
    });
    dispatcher()->addEventListenerWithFixedPriority(accListener, 1);
    Acceleration sample;
    sample.x = 0.5;
    EventAcceleration accEvent(sample);
    dispatcher()->dispatchEvent(&accEvent);
    // The listener gets the address of the event's own copy, not that of `sample`, so no further
    // copy is made on the way to the callback.
    EXPECT_EQ(received, accEvent.getAcceleration());
    EXPECT_EQ(receivedX, 0.5);

    std::vector<std::pair<ui::Widget*, ui::Widget*>> changes;
    auto* focusListener = EventListenerFocus::create();
    focusListener->onFocusChanged = [&](ui::Widget* lose, ui::Widget* get) {
        changes.emplace_back(lose, get);
    };
    dispatcher()->addEventListenerWithFixedPriority(focusListener, 1);
    // A null widget is a legal value on the gaining side and must reach the callback as null,
    // without the change being dropped.
    EventFocus focusEvent(fakeWidget(0x100), nullptr);
    dispatcher()->dispatchEvent(&focusEvent);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].first, fakeWidget(0x100));
    EXPECT_EQ(changes[0].second, nullptr);
}

TEST_F(ListenerSlots, ListenersIgnoreEventsOfAnotherTypeFiledUnderTheirId)
{
    // A custom event named like a built-in id reaches the built-in listeners' arrays; they
    // must not read it as their own kind of event.
    int keyCalls = 0;
    auto* keyboard = EventListenerKeyboard::create();
    keyboard->onKeyPressed = [&](EventKeyboard::KeyCode, Event*) { ++keyCalls; };
    // Both slots count, so a custom event misread as a keyboard event would be noticed whether its
    // flag came out as pressed or released.
    keyboard->onKeyReleased = keyboard->onKeyPressed;
    dispatcher()->addEventListenerWithFixedPriority(keyboard, 1);
    auto* touch = EventListenerTouchOneByOne::create();
    // Shares the keyboard's counter, so the single check for zero at the end covers both listener
    // kinds.
    touch->onTouchBegan = [&](Touch*, Event*) {
        ++keyCalls;
        return true;
    };
    dispatcher()->addEventListenerWithFixedPriority(touch, 1);

    dispatcher()->dispatchCustomEvent("__ly_keyboard");
    dispatcher()->dispatchCustomEvent("__ly_touch_one_by_one");
    EXPECT_EQ(keyCalls, 0);
}

// Each kind is cloned while its original is registered, then takes its place. The callbacks are
// copied with their captures, so a clone writes to the same `heard` list.
TEST_F(ListenerSlots, ClonesCopyTheSlotsAndStartUnregistered)
{
    std::vector<std::string> heard;
    auto* keyboard = EventListenerKeyboard::create();
    keyboard->onKeyPressed = [&](EventKeyboard::KeyCode, Event*) { heard.push_back("pressed"); };
    keyboard->onKeyReleased = [&](EventKeyboard::KeyCode, Event*) { heard.push_back("released"); };
    auto* mouse = EventListenerMouse::create();
    mouse->onMouseUp = [&](Event*) { heard.push_back("up"); };
    auto* focus = EventListenerFocus::create();
    focus->onFocusChanged = [&](ui::Widget*, ui::Widget*) { heard.push_back("focus"); };
    auto* acc = EventListenerAcceleration::create([&](Acceleration*, Event*) { heard.push_back("acc"); });
    auto* custom = EventListenerCustom::create("ping", [&](EventCustom*) { heard.push_back("ping"); });

    // The originals are registered; their clones must be registrable all the same.
    for (EventListener* original : std::vector<EventListener*>{keyboard, mouse, focus, acc, custom}) {
        dispatcher()->addEventListenerWithFixedPriority(original, 1);
        EventListener* copy = original->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, original);
        EXPECT_EQ(copy->getReferenceCount(), 1u); // autoreleased, nothing else holds it
        EXPECT_TRUE(copy->isEnabled());
        // The original leaves before the copy joins, so every entry recorded later must come from
        // a clone. With both registered, each callback would be heard twice.
        dispatcher()->removeEventListener(original);
        dispatcher()->addEventListenerWithFixedPriority(copy, 1);
    }
    EXPECT_TRUE(asserts().empty());

    EventKeyboard pressed(EventKeyboard::KeyCode::KEY_BACK, true);
    EventKeyboard released(EventKeyboard::KeyCode::KEY_BACK, false);
    EventMouse up(EventMouse::MouseEventType::MOUSE_UP);
    EventFocus focusEvent(nullptr, nullptr);
    // The braces matter: with parentheses around Acceleration() the line would declare a function
    // instead of an event.
    EventAcceleration accEvent{Acceleration()};
    for (Event* event : std::vector<Event*>{&pressed, &released, &up, &focusEvent, &accEvent}) {
        dispatcher()->dispatchEvent(event);
    }
    dispatcher()->dispatchCustomEvent("ping");
    // One entry per dispatch, in the order sent. The keyboard clone gives two because both of its
    // slots were copied.
    EXPECT_EQ(heard, (std::vector<std::string>{"pressed", "released", "up", "focus", "acc", "ping"}));
}

// Disabling leaves the listener registered, so enabling it is enough to hear events again. The
// event sent in between is lost and not queued: the log ends with one "a", not two.
TEST_F(ListenerSlots, DisabledListenerIsSkippedUntilEnabled)
{
    auto* listener = addLogging("tick", "a", 1);
    listener->setEnabled(false);
    dispatcher()->dispatchCustomEvent("tick");
    EXPECT_TRUE(takeCalls().empty());
    listener->setEnabled(true);
    dispatcher()->dispatchCustomEvent("tick");
    EXPECT_EQ(takeCalls(), Calls{"a"});
}

} // namespace
} // namespace lyra::test
