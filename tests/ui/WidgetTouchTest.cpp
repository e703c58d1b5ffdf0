// Touches injected through the headless GL view as a finger gives them: which widget claims
// a touch (clipping parents, disabled or hidden ancestors), what it reports as the finger
// moves out and back, and how the look follows.
#include "ui/UITestSupport.h"

#include <set>

#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "ui/UILayout.h"

namespace lyra::test {
namespace {

using ui::Layout;
using ui::Widget;

class WidgetTouchTest : public UITest
{
protected:
    // A 100 × 100 layout at the origin holding a 150 × 50 touchable widget whose right part
    // lies outside it (x 0..150, y 0..50 in the world).
    ProbeWidget* widgetInLayout(bool clipping, Layout** outLayout = nullptr)
    {
        Layout* layout = Layout::create();
        layout->setContentSize(Size(100, 100));
        layout->setClippingEnabled(clipping);
        ProbeWidget* w = ProbeWidget::create();
        w->ignoreContentAdaptWithSize(false);
        w->setContentSize(Size(150, 50));
        w->setPosition(Vec2(75, 25));
        w->setTouchEnabled(true);
        w->addTouchEventListener(journal.callback());
        layout->addChild(w);
        scene->addChild(layout);
        if (outLayout) {
            *outLayout = layout;
        }
        return w;
    }

    TouchJournal journal;
};

TEST_F(WidgetTouchTest, AClippingLayoutRefusesTouchesOutsideItself)
{
    struct Case
    {
        const char* what;
        bool clipping;
        float x;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"inside both, clipping", true, 50, {"began", "ended"}},
        {"inside the widget, outside the clipping layout", true, 120, {}},
        {"outside the widget", true, 170, {}},
        {"outside a layout that does not clip", false, 120, {"began", "ended"}},
    };
    for (const Case& c : cases) {
        scene->removeAllChildren();
        journal.events.clear();
        Widget* w = widgetInLayout(c.clipping);
        tap(c.x, 25);
        EXPECT_EQ(journal.events, c.events) << c.what;
        EXPECT_FALSE(w->isHighlighted()) << c.what;
    }
}

TEST_F(WidgetTouchTest, ReleasingAfterDraggingOutCancelsAndBackInEnds)
{
    ProbeWidget* w = widgetInLayout(false);
    w->hooks.clear();
    touch(0, 20, 20);
    EXPECT_TRUE(w->isHighlighted());
    touch(1, 20, 80);
    EXPECT_FALSE(w->isHighlighted());
    touch(2, 20, 80);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"began", "moved", "canceled"}));
    EXPECT_EQ(w->hooks, (std::vector<std::string>{"pressed", "normal"}));
    // World points as the touch reports them (the view's scale rounds a little).
    EXPECT_LT(w->getTouchBeganPosition().distance(Vec2(20, 20)), 0.5f);
    EXPECT_LT(w->getTouchEndPosition().distance(Vec2(20, 80)), 0.5f);

    journal.events.clear();
    w->hooks.clear();
    touch(0, 20, 20);
    touch(1, 20, 80);
    touch(1, 30, 30);
    EXPECT_TRUE(w->isHighlighted());
    EXPECT_LT(w->getTouchMovePosition().distance(Vec2(30, 30)), 0.5f);
    touch(2, 30, 30);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"began", "moved", "moved", "ended"}));
    EXPECT_EQ(w->hooks, (std::vector<std::string>{"pressed", "normal", "pressed", "normal"}));

    // A cancelled touch reports canceled without telling the parent.
    journal.events.clear();
    touch(0, 20, 20);
    touch(3, 20, 20);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"began", "canceled"}));
}

// A layer above claims every touch, swallows it, and passes the widget's ones on, as a modal
// layer does: the widget's own listener hears nothing. A second finger that taps elsewhere
// meanwhile does not make it let go of the first, which still ends as a tap.
TEST_F(WidgetTouchTest, AWidgetFollowsATouchAnotherListenerClaimsAndPassesOn)
{
    ProbeWidget* w = widgetInLayout(false);
    std::set<int> taken;
    auto* forwarder = EventListenerTouchOneByOne::create();
    forwarder->setSwallowTouches(true);
    forwarder->onTouchBegan = [w, &taken](Touch* touch, Event* event) {
        if (w->onTouchBegan(touch, event)) {
            taken.insert(touch->getID());
        }
        return true;
    };
    forwarder->onTouchMoved = [w, &taken](Touch* touch, Event* event) {
        if (taken.count(touch->getID()) != 0) {
            w->onTouchMoved(touch, event);
        }
    };
    forwarder->onTouchEnded = [w, &taken](Touch* touch, Event* event) {
        if (taken.erase(touch->getID()) != 0) {
            w->onTouchEnded(touch, event);
        }
    };
    director->getEventDispatcher()->addEventListenerWithFixedPriority(forwarder, -1);

    touch(0, 20, 20);
    intptr_t second[1] = {8};
    float xs[1] = {180};
    float ys[1] = {kViewH - 150.0f};
    glview->handleTouchesBegin(1, second, xs, ys);
    glview->handleTouchesEnd(1, second, xs, ys);
    EXPECT_TRUE(w->isHighlighted()) << "still pressed after the second finger's tap";
    touch(1, 22, 21);
    touch(2, 22, 21);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"began", "moved", "ended"}));
    EXPECT_FALSE(w->isHighlighted());
    director->getEventDispatcher()->removeEventListener(forwarder);
}

TEST_F(WidgetTouchTest, DisabledOrHiddenAncestorsBlockTheClaim)
{
    struct Case
    {
        const char* what;
        std::function<void(Layout* outer, Node* plain, Layout* inner, Widget* w)> change;
        bool claimed;
    };
    const Case cases[] = {
        {"all enabled and visible", [](Layout*, Node*, Layout*, Widget*) {}, true},
        {"the parent widget disabled", [](Layout*, Node*, Layout* inner, Widget*) { inner->setEnabled(false); },
         false},
        {"a widget above a plain node disabled", [](Layout* outer, Node*, Layout*, Widget*) { outer->setEnabled(false); },
         false},
        {"a plain ancestor hidden", [](Layout*, Node* plain, Layout*, Widget*) { plain->setVisible(false); }, false},
        {"the widget itself disabled", [](Layout*, Node*, Layout*, Widget* w) { w->setEnabled(false); }, false},
        {"disabled but still bright", [](Layout*, Node*, Layout*, Widget* w) { w->setBright(false); }, true},
    };
    for (const Case& c : cases) {
        scene->removeAllChildren();
        journal.events.clear();
        // outer layout > plain node > inner layout > widget
        Layout* outer = Layout::create();
        outer->setContentSize(Size(200, 160));
        Node* plain = Node::create();
        Layout* inner = Layout::create();
        inner->setContentSize(Size(100, 100));
        Widget* w = Widget::create();
        w->setContentSize(Size(40, 40));
        w->setPosition(Vec2(50, 50));
        w->setTouchEnabled(true);
        w->addTouchEventListener(journal.callback());
        inner->addChild(w);
        plain->addChild(inner);
        outer->addChild(plain);
        scene->addChild(outer);
        c.change(outer, plain, inner, w);
        tap(50, 50);
        EXPECT_EQ(!journal.events.empty(), c.claimed) << c.what;
    }
}

// A parent that watches the touches its children claim.
class InterceptingLayout : public Layout
{
public:
    static InterceptingLayout* create()
    {
        auto* layout = new InterceptingLayout();
        layout->init();
        layout->autorelease();
        return layout;
    }
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override
    {
        seen.push_back({static_cast<int>(event), sender});
        Layout::interceptTouchEvent(event, sender, touch);
    }
    std::vector<std::pair<int, Widget*>> seen;
};

TEST_F(WidgetTouchTest, ClaimedTouchesClimbToEveryParentWidget)
{
    InterceptingLayout* top = InterceptingLayout::create();
    top->setContentSize(Size(200, 160));
    InterceptingLayout* middle = InterceptingLayout::create();
    middle->setContentSize(Size(100, 100));
    Widget* w = Widget::create();
    w->setContentSize(Size(40, 40));
    w->setPosition(Vec2(50, 50));
    w->setTouchEnabled(true);
    middle->addChild(w);
    top->addChild(middle);
    scene->addChild(top);
    touch(0, 50, 50);
    touch(1, 52, 50);
    touch(2, 52, 50);
    const std::vector<std::pair<int, Widget*>> expected = {{0, w}, {1, w}, {2, w}};
    EXPECT_EQ(middle->seen, expected);
    EXPECT_EQ(top->seen, expected);
}

} // namespace
} // namespace lyra::test
