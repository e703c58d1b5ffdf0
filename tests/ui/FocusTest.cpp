// Focus navigation: moves along and across vertical and horizontal layouts, looping,
// climbing to the parent, entering nested layouts at the nearest or farthest child, the one
// focus event per change, and the d-pad controller that moves on key releases.
#include "ui/UITestSupport.h"

#include "base/EventDispatcher.h"
#include "base/EventFocus.h"
#include "base/EventKeyboard.h"
#include "base/EventListenerFocus.h"
#include "ui/UIHBox.h"
#include "ui/UIVBox.h"

namespace lyra::test {
namespace {

using ui::Layout;
using ui::Widget;
using Dir = Widget::FocusDirection;

Widget* item(const std::string& name, const Size& size = Size(50, 20))
{
    Widget* w = Widget::create();
    w->setName(name);
    w->setContentSize(size);
    return w;
}

class FocusTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        listener = EventListenerFocus::create();
        listener->onFocusChanged = [this](Widget* lost, Widget* got) {
            events.push_back((lost ? lost->getName() : "-") + ">" + (got ? got->getName() : "-"));
        };
        director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    }
    void TearDown() override
    {
        director->getEventDispatcher()->removeEventListener(listener);
        UITest::TearDown();
    }

    // Puts the tree on the scene and lays it out.
    void show(Node* root)
    {
        scene->addChild(root);
        drawFrame();
    }

    void key(EventKeyboard::KeyCode code, bool pressed)
    {
        EventKeyboard event(code, pressed);
        director->getEventDispatcher()->dispatchEvent(&event);
    }

    static std::string nameOf(Widget* w) { return w ? w->getName() : "null"; }

    EventListenerFocus* listener = nullptr;
    std::vector<std::string> events;
};

TEST_F(FocusTest, MovingPastTheEndClimbsOrWrapsWithOneEvent)
{
    for (bool loop : {false, true}) {
        scene->removeAllChildren();
        events.clear();
        ui::VBox* outer = ui::VBox::create(Size(200, 160));
        outer->setName("outer");
        ui::VBox* inner = ui::VBox::create(Size(100, 60));
        inner->setName("inner");
        inner->setLoopFocus(loop);
        Widget* b1 = item("b1");
        Widget* b2 = item("b2");
        Widget* b3 = item("b3");
        Widget* after = item("after");
        inner->addChild(b1);
        inner->addChild(b2);
        inner->addChild(b3);
        outer->addChild(inner);
        outer->addChild(after);
        show(outer);
        b3->setFocused(true);
        Widget* next = b3->findNextFocusedWidget(Dir::DOWN, b3);
        if (loop) {
            EXPECT_EQ(nameOf(next), "b1");
            EXPECT_EQ(events, (std::vector<std::string>{"b3>b1"}));
        } else {
            EXPECT_EQ(nameOf(next), "after");
            EXPECT_EQ(events, (std::vector<std::string>{"b3>after"}));
        }
        EXPECT_TRUE(next->isFocused());
        EXPECT_FALSE(b3->isFocused());
        EXPECT_EQ(b3->getCurrentFocusedWidget(), next);
    }
}

TEST_F(FocusTest, FocusDisabledChildrenAreSkippedSilently)
{
    ui::VBox* box = ui::VBox::create(Size(100, 100));
    Widget* b1 = item("b1");
    Widget* b2 = item("b2");
    b2->setFocusEnabled(false);
    Widget* b3 = item("b3");
    for (Widget* w : {b1, b2, b3}) {
        box->addChild(w);
    }
    show(box);
    b1->setFocused(true);
    EXPECT_EQ(nameOf(b1->findNextFocusedWidget(Dir::DOWN, b1)), "b3");
    EXPECT_EQ(nameOf(b3->findNextFocusedWidget(Dir::UP, b3)), "b1");
    EXPECT_EQ(events, (std::vector<std::string>{"b1>b3", "b3>b1"}));
}

// A long box whose children leave one by one between moves (each leaving a hole in the list
// until the next read) and of which some refuse the focus: every move along the box lands on
// the next or previous child that takes it, in the order of the children that remain, looping
// at the ends when the box loops.
TEST_F(FocusTest, MovesAlongABoxFollowTheRemainingChildrenInOrder)
{
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looping" : "not looping");
        scene->removeAllChildren();
        ui::VBox* box = ui::VBox::create(Size(100, 2000));
        box->setLoopFocus(loop);
        std::vector<Widget*> remaining;
        for (int i = 0; i < 60; ++i) {
            Widget* w = item("w" + std::to_string(i));
            w->setFocusEnabled(i % 4 != 1);
            box->addChild(w);
            remaining.push_back(w);
        }
        show(box);
        const auto takers = [&remaining] {
            std::vector<Widget*> enabled;
            for (Widget* w : remaining) {
                if (w->isFocusEnabled()) {
                    enabled.push_back(w);
                }
            }
            return enabled;
        };
        for (int round = 0; round < 12; ++round) {
            // Two more children leave before the next moves.
            for (int leaving = 0; leaving < 2; ++leaving) {
                const size_t at = static_cast<size_t>(round * 7 + leaving * 3) % remaining.size();
                box->removeChild(remaining[at], true);
                remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(at));
            }
            const std::vector<Widget*> enabled = takers();
            ASSERT_GE(enabled.size(), 3u);
            for (size_t i = 0; i < enabled.size(); ++i) {
                Widget* from = enabled[i];
                from->setFocused(true);
                Widget* down = from->findNextFocusedWidget(Dir::DOWN, from);
                if (i + 1 < enabled.size()) {
                    EXPECT_EQ(nameOf(down), nameOf(enabled[i + 1])) << "down from " << nameOf(from);
                } else if (loop) {
                    EXPECT_EQ(nameOf(down), nameOf(enabled.front())) << "down from the last";
                }
                from->setFocused(true);
                Widget* up = from->findNextFocusedWidget(Dir::UP, from);
                if (i > 0) {
                    EXPECT_EQ(nameOf(up), nameOf(enabled[i - 1])) << "up from " << nameOf(from);
                } else if (loop) {
                    EXPECT_EQ(nameOf(up), nameOf(enabled.back())) << "up from the first";
                }
                if (down && down != from) {
                    down->setFocused(false);
                }
                if (up && up != from) {
                    up->setFocused(false);
                }
            }
        }
    }
}

TEST_F(FocusTest, CrossMovesWithoutLoopingAncestorsStay)
{
    ui::VBox* box = ui::VBox::create(Size(100, 100));
    Widget* b1 = item("b1");
    Widget* b2 = item("b2");
    box->addChild(b1);
    box->addChild(b2);
    show(box);
    b2->setFocused(true);
    for (Dir d : {Dir::LEFT, Dir::RIGHT}) {
        EXPECT_EQ(nameOf(b2->findNextFocusedWidget(d, b2)), "b2");
    }
    // Moving up from the first with loop off also stays.
    b1->requestFocus();
    events.clear();
    EXPECT_EQ(nameOf(b1->findNextFocusedWidget(Dir::UP, b1)), "b1");
    EXPECT_TRUE(events.empty());
}

TEST_F(FocusTest, EnteringANestedLayoutPicksTheNearestOrFarthestChild)
{
    // outer (horizontal, looping): L | inner [c1 c2 c3] | R, each 50 wide.
    ui::HBox* outer = ui::HBox::create(Size(250, 100));
    outer->setName("outer");
    outer->setLoopFocus(true);
    Widget* left = item("L");
    ui::HBox* inner = ui::HBox::create(Size(150, 100));
    inner->setName("inner");
    Widget* c1 = item("c1");
    Widget* c2 = item("c2");
    Widget* c3 = item("c3");
    Widget* right = item("R");
    inner->addChild(c1);
    inner->addChild(c2);
    inner->addChild(c3);
    outer->addChild(left);
    outer->addChild(inner);
    outer->addChild(right);
    show(outer);

    struct Case
    {
        Widget* from;
        Dir direction;
        const char* expected;
    };
    const Case cases[] = {
        {left, Dir::RIGHT, "c1"},  // from its left: nearest
        {right, Dir::LEFT, "c3"},  // from its right: nearest
        {right, Dir::RIGHT, "L"},  // wrapping past the end lands on the first child, L
    };
    for (const Case& c : cases) {
        c.from->requestFocus();
        events.clear();
        Widget* got = c.from->findNextFocusedWidget(c.direction, c.from);
        EXPECT_EQ(nameOf(got), c.expected) << nameOf(c.from);
        EXPECT_EQ(events.size(), 1u) << nameOf(c.from);
    }

    // A move to the right that starts right of the first widget enters at the farthest.
    outer->removeChild(left);
    drawFrame();
    right->requestFocus();
    EXPECT_EQ(nameOf(right->findNextFocusedWidget(Dir::RIGHT, right)), "c1");
}

TEST_F(FocusTest, EqualDistancesGoToTheEarlierChild)
{
    // L sits level with the gap between c1 (above) and c2 (below).
    ui::HBox* outer = ui::HBox::create(Size(200, 100));
    Widget* left = item("L");
    auto* centre = ui::LinearLayoutParameter::create();
    centre->setGravity(ui::LinearLayoutParameter::LinearGravity::CENTER_VERTICAL);
    left->setLayoutParameter(centre);
    ui::VBox* inner = ui::VBox::create(Size(50, 100));
    Widget* skipped = item("skipped", Size(50, 0));
    skipped->setFocusEnabled(false);
    Widget* c1 = item("c1", Size(50, 50));
    Widget* c2 = item("c2", Size(50, 50));
    inner->addChild(skipped);
    inner->addChild(c1);
    inner->addChild(c2);
    outer->addChild(left);
    outer->addChild(inner);
    show(outer);
    left->requestFocus();
    EXPECT_EQ(nameOf(left->findNextFocusedWidget(Dir::RIGHT, left)), "c1");
}

TEST_F(FocusTest, RequestFocusRaisesOneEventOnlyOnChange)
{
    Widget* a = item("a");
    Widget* b = item("b");
    scene->addChild(a);
    scene->addChild(b);
    a->requestFocus();
    a->requestFocus();
    b->requestFocus();
    EXPECT_EQ(events, (std::vector<std::string>{"->a", "a>b"}));
    EXPECT_FALSE(a->isFocused());
    EXPECT_TRUE(b->isFocused());
    // Unfocusing does not clear the focused widget.
    b->setFocused(false);
    EXPECT_EQ(a->getCurrentFocusedWidget(), b);
}

TEST_F(FocusTest, KeyReleasesMoveTheFocusAndPressesDoNot)
{
    ui::VBox* box = ui::VBox::create(Size(100, 100));
    Widget* b1 = item("b1");
    Widget* b2 = item("b2");
    box->addChild(b1);
    box->addChild(b2);
    show(box);
    b1->setFocused(true);
    Widget::enableDpadNavigation(true);
    Widget::enableDpadNavigation(true);

    key(EventKeyboard::KeyCode::KEY_DPAD_DOWN, true);
    EXPECT_TRUE(b1->isFocused());
    key(EventKeyboard::KeyCode::KEY_BACK, false);
    EXPECT_TRUE(b1->isFocused());
    key(EventKeyboard::KeyCode::KEY_DPAD_DOWN, false);
    EXPECT_TRUE(b2->isFocused());
    key(EventKeyboard::KeyCode::KEY_DPAD_UP, false);
    EXPECT_TRUE(b1->isFocused());
    EXPECT_EQ(events, (std::vector<std::string>{"b1>b2", "b2>b1"}));

    Widget::enableDpadNavigation(false);
    key(EventKeyboard::KeyCode::KEY_DPAD_DOWN, false);
    EXPECT_TRUE(b1->isFocused());
}

TEST_F(FocusTest, BadLayoutTypesAndLayoutsWithoutWidgetsAreHarmless)
{
    // A relative layout does not navigate: the assertion is offered and the focus stays.
    ui::Layout* relative = ui::Layout::create();
    relative->setLayoutType(Layout::Type::RELATIVE);
    relative->setContentSize(Size(100, 100));
    Widget* w = item("w");
    relative->addChild(w);
    show(relative);
    w->setFocused(true);
    EXPECT_EQ(w->findNextFocusedWidget(Dir::DOWN, w), w);
    EXPECT_EQ(w->findNextFocusedWidget(Dir(9), w), w);
    ASSERT_GE(asserts().size(), 2u);
    EXPECT_EQ(asserts()[asserts().size() - 2], "Un Supported Layout type, please use VBox and HBox instead!!!");
    EXPECT_EQ(asserts().back(), "Un Supported Layout type, please use VBox and HBox instead!!!");

    ui::VBox* vertical = ui::VBox::create(Size(100, 100));
    Widget* v = item("v");
    vertical->addChild(v);
    scene->addChild(vertical);
    v->setFocused(true);
    EXPECT_EQ(v->findNextFocusedWidget(Dir(9), v), v);
    EXPECT_EQ(asserts().back(), "Invalid Focus Direction");

    // Entering a layout whose only child is an empty layout: nothing to focus, no division by
    // zero and no endless hand-over; the focus stays.
    scene->removeAllChildren();
    ui::HBox* outer = ui::HBox::create(Size(200, 100));
    Widget* from = item("from");
    ui::HBox* shell = ui::HBox::create(Size(50, 50));
    shell->addChild(ui::VBox::create(Size(10, 10)));
    outer->addChild(from);
    outer->addChild(shell);
    show(outer);
    from->requestFocus();
    Widget* got = from->findNextFocusedWidget(Dir::RIGHT, from);
    EXPECT_EQ(from->getCurrentFocusedWidget(), from);
    EXPECT_NE(got, nullptr);
}

} // namespace
} // namespace lyra::test
