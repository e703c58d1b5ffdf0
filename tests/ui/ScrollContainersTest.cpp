// The scrolling containers on the fixed frame step (1/60 s per frame): drags, flings and
// bounces of a scroll view traced frame by frame, the list view's items, margins and
// selection events from touches injected through the headless view, page turns, what the
// clip lets through read back as pixels, and callbacks that release what raised them.
#include "ui/UITestSupport.h"

#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "ui/UIButton.h"
#include "ui/UIListView.h"
#include "ui/UIPageView.h"
#include "ui/UIScrollView.h"

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lyra::test {
namespace {

using ui::Button;
using ui::Layout;
using ui::ListView;
using ui::PageView;
using ui::ScrollView;
using ui::Widget;

const Pixel kNothing = {0, 0, 0, 255};
const Pixel kRedBlock = {255, 0, 0, 255};
const Pixel kGreenBlock = {0, 255, 0, 255};
const Pixel kBlueBlock = {0, 0, 255, 255};

Layout* colourBlock(const Size& size, const Color3B& colour)
{
    Layout* layout = Layout::create();
    layout->setContentSize(size);
    layout->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
    layout->setBackGroundColor(colour);
    return layout;
}

class ScrollContainersTest : public UITest
{
protected:
    // A 100 × 100 scroll view at (50, 30) holding content of the given size.
    ScrollView* scrollView(ScrollView::Direction direction, const Size& inner)
    {
        ScrollView* view = ScrollView::create();
        view->setContentSize(Size(100, 100));
        view->setPosition(Vec2(50, 30));
        view->setDirection(direction);
        view->setInnerContainerSize(inner);
        view->addEventListener([this](Ref*, ScrollView::EventType type) {
            if (type != ScrollView::EventType::SCROLLING) {
                events.push_back(static_cast<int>(type));
            }
        });
        scene->addChild(view);
        return view;
    }

    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            director->mainLoop();
        }
    }

    std::vector<int> events;
};

TEST_F(ScrollContainersTest, AFlingIsCappedAndSlowsAtAThousandPointsPerSecondSquared)
{
    ScrollView* view = scrollView(ScrollView::Direction::VERTICAL, Size(100, 3000));
    Layout* inner = view->getInnerContainer();
    EXPECT_FLOAT_EQ(inner->getPosition().y, -2900.0f);
    // 60 points up in three frames: 1200 points per second, over the cap.
    touch(0, 100, 40);
    director->mainLoop();
    touch(1, 100, 60);
    director->mainLoop();
    touch(1, 100, 80);
    director->mainLoop();
    touch(1, 100, 100);
    touch(2, 100, 100);
    EXPECT_NEAR(inner->getPosition().y, -2840.0f, 0.2f);

    std::vector<float> trace{inner->getPosition().y};
    for (int i = 0; i < 90; ++i) {
        director->mainLoop();
        trace.push_back(inner->getPosition().y);
    }
    const float dt = 0.016667f;
    std::vector<float> steps;
    for (size_t i = 1; i < trace.size(); ++i) {
        steps.push_back(trace[i] - trace[i - 1]);
    }
    // First step: the capped speed less half a step of slowing.
    EXPECT_NEAR(steps[0], dt * (1000.0f - 1000.0f * dt / 2.0f), 0.05f);
    for (float step : steps) {
        EXPECT_LE(step, 1000.0f * dt + 0.01f);
        EXPECT_GE(step, 0.0f);
    }
    // Each step shorter than the one before by 1000 × dt² while it moves.
    for (size_t i = 1; i < 50; ++i) {
        EXPECT_NEAR(steps[i - 1] - steps[i], 1000.0f * dt * dt, 0.02f) << "step " << i;
    }
    // It stops after one second (speed 0), about 500 points on.
    EXPECT_FLOAT_EQ(steps.back(), 0.0f);
    EXPECT_NEAR(trace.back() - trace.front(), 500.0f, 10.0f);
}

TEST_F(ScrollContainersTest, AReleaseWithinTheFirstFrameStartsNoInertia)
{
    struct Case
    {
        const char* what;
        int framesHeld;
        bool moves;
    };
    const Case cases[] = {{"no frame down: a tap", 0, false}, {"one frame down: a fling", 1, true}};
    for (const Case& c : cases) {
        scene->removeAllChildren();
        ScrollView* view = scrollView(ScrollView::Direction::VERTICAL, Size(100, 1000));
        Layout* inner = view->getInnerContainer();
        touch(0, 100, 40);
        frames(c.framesHeld);
        touch(1, 100, 70);
        touch(2, 100, 70);
        const float released = inner->getPosition().y;
        frames(5);
        EXPECT_EQ(inner->getPosition().y != released, c.moves) << c.what;
    }
}

TEST_F(ScrollContainersTest, PulledContentBouncesBackInAFifthOfASecondWithItsSidesEvent)
{
    struct Case
    {
        const char* what;
        ScrollView::Direction direction;
        Size inner;
        Vec2 drag;
        ScrollView::EventType bounce;
    };
    const Case cases[] = {
        {"top pulled down", ScrollView::Direction::VERTICAL, Size(100, 300), Vec2(0, -50), ScrollView::EventType::BOUNCE_TOP},
        {"bottom pulled up", ScrollView::Direction::VERTICAL, Size(100, 100), Vec2(0, 50), ScrollView::EventType::BOUNCE_BOTTOM},
        {"left pulled right", ScrollView::Direction::HORIZONTAL, Size(300, 100), Vec2(50, 0), ScrollView::EventType::BOUNCE_LEFT},
        {"right pulled left", ScrollView::Direction::HORIZONTAL, Size(100, 100), Vec2(-50, 0), ScrollView::EventType::BOUNCE_RIGHT},
    };
    for (const Case& c : cases) {
        scene->removeAllChildren();
        ScrollView* view = scrollView(c.direction, c.inner);
        view->setBounceEnabled(true);
        view->setInertiaScrollEnabled(false);
        Layout* inner = view->getInnerContainer();
        const Vec2 rest = inner->getPosition();
        touch(0, 100, 80);
        touch(1, 100 + c.drag.x, 80 + c.drag.y);
        // Pulled as far as the bounce boundary, a third of the view in.
        EXPECT_NEAR((inner->getPosition() - rest).getLength(), 100.0f / 3.0f, 0.01f) << c.what;
        events.clear();
        touch(2, 100 + c.drag.x, 80 + c.drag.y);
        int framesTaken = 0;
        while ((inner->getPosition() - rest).getLength() > 0.001f && framesTaken < 60) {
            director->mainLoop();
            ++framesTaken;
        }
        // 0.2 s is twelve frames; the last one lands on the boundary.
        EXPECT_GE(framesTaken, 12) << c.what;
        EXPECT_LE(framesTaken, 13) << c.what;
        ASSERT_FALSE(events.empty()) << c.what;
        EXPECT_EQ(events.back(), static_cast<int>(c.bounce)) << c.what;
        frames(3);
        EXPECT_NEAR(inner->getPosition().x, rest.x, 0.001f) << c.what;
        EXPECT_NEAR(inner->getPosition().y, rest.y, 0.001f) << c.what;
    }
}

TEST_F(ScrollContainersTest, ScrollToAndJumpToLandWhereTheyShould)
{
    ScrollView* view = scrollView(ScrollView::Direction::BOTH, Size(300, 400));
    Layout* inner = view->getInnerContainer();
    EXPECT_EQ(inner->getPosition(), Vec2(0, -300));
    // Both ways towards a destination on the left and below: each component stops on the
    // destination's position, and so it does on the way back.
    view->scrollToBottomRight(0.3f, false);
    frames(40);
    EXPECT_NEAR(inner->getPosition().x, -200.0f, 0.001f);
    EXPECT_NEAR(inner->getPosition().y, 0.0f, 0.001f);
    view->scrollToTopLeft(0.3f, false);
    frames(40);
    EXPECT_NEAR(inner->getPosition().x, 0.0f, 0.001f);
    EXPECT_NEAR(inner->getPosition().y, -300.0f, 0.001f);
    // Attenuated: stops at the destination after the time given.
    view->scrollToPercentBothDirection(Vec2(50, 50), 0.5f, true);
    frames(40);
    EXPECT_NEAR(inner->getPosition().x, -100.0f, 1.0f);
    EXPECT_NEAR(inner->getPosition().y, -150.0f, 1.0f);
    // No time: there at once, no division by zero.
    view->scrollToBottom(0.0f, true);
    EXPECT_NEAR(inner->getPosition().y, 0.0f, 0.001f);
    view->jumpToTopRight();
    EXPECT_EQ(inner->getPosition(), Vec2(-200, -300));

    // The corner forms need both directions.
    view->setDirection(ScrollView::Direction::VERTICAL);
    view->jumpToBottomLeft();
    view->scrollToTopLeft(0.1f, false);
    frames(10);
    EXPECT_EQ(inner->getPosition(), Vec2(-200, -300));

    // A content smaller than the view is the view's size; jumping to the top puts it at 0.
    view->setInnerContainerSize(Size(10, 10));
    EXPECT_EQ(view->getInnerContainerSize(), Size(100, 100));
    view->jumpToTop();
    EXPECT_FLOAT_EQ(inner->getPosition().y, 0.0f);
}

TEST_F(ScrollContainersTest, ListItemsStackWithTheirMarginsAndTheInnerHeightSumsThem)
{
    ListView* list = ListView::create();
    list->setContentSize(Size(100, 100));
    list->setItemsMargin(10);
    scene->addChild(list);
    director->mainLoop();
    EXPECT_EQ(list->getInnerContainerSize(), Size(100, 100)) << "an empty list adds no margin";
    for (int i = 0; i < 5; ++i) {
        Layout* item = Layout::create();
        item->setContentSize(Size(100, 40));
        list->pushBackCustomItem(item);
    }
    director->mainLoop();
    EXPECT_FLOAT_EQ(list->getInnerContainerSize().height, 240.0f);
    for (ssize_t i = 0; i < 5; ++i) {
        Widget* item = list->getItem(i);
        EXPECT_FLOAT_EQ(item->getLayoutParameter()->getMargin().top, i == 0 ? 0.0f : 10.0f) << i;
        // Stacked from the top of the content down.
        EXPECT_FLOAT_EQ(item->getTopBoundary(), 240.0f - 50.0f * static_cast<float>(i)) << i;
    }
    list->removeItem(-1);
    list->removeItem(5);
    EXPECT_EQ(list->getItems().size(), 5);
    EXPECT_EQ(list->getItem(5), nullptr);
    EXPECT_EQ(list->getItem(-1), nullptr);
    list->setDirection(ScrollView::Direction::BOTH);
    EXPECT_EQ(list->getDirection(), ScrollView::Direction::VERTICAL);
    // A plain node goes into the content without becoming an item.
    list->addChild(Node::create());
    EXPECT_EQ(list->getItems().size(), 5);
    EXPECT_EQ(list->getChildrenCount(), 6);
    // Indexes outside 0 .. count are refused, as is an item twice.
    Layout* extra = Layout::create();
    list->insertCustomItem(extra, 7);
    list->insertCustomItem(extra, -1);
    list->insertCustomItem(nullptr, 0);
    list->pushBackCustomItem(nullptr);
    EXPECT_EQ(list->getItems().size(), 5);
    list->insertCustomItem(extra, 5);
    list->insertCustomItem(extra, 0);
    EXPECT_EQ(list->getIndex(extra), 5);
    Layout* elsewhere = Layout::create();
    scene->addChild(elsewhere);
    list->insertCustomItem(elsewhere, 0);
    list->pushBackCustomItem(elsewhere);
    EXPECT_EQ(list->getIndex(elsewhere), -1) << "a widget shown elsewhere is no item";
    EXPECT_EQ(elsewhere->getParent(), scene);
    list->setItemModel(colourBlock(Size(100, 20), Color3B::RED));
    list->insertDefaultItem(9);
    EXPECT_EQ(list->getItems().size(), 6);
    list->insertDefaultItem(0);
    list->pushBackDefaultItem();
    EXPECT_EQ(list->getItems().size(), 8);
    director->mainLoop();
    EXPECT_FLOAT_EQ(list->getInnerContainerSize().height, 5 * 40 + 0 + 2 * 20 + 7 * 10.0f);
}

class ListTouchTest : public ScrollContainersTest
{
protected:
    // A 100 × 100 list at (50, 30) of ten 100 × 40 buttons 10 apart (the top one in view at
    // world y 90..130, the second at 40..80, the third cut by the bottom edge).
    void SetUp() override
    {
        ScrollContainersTest::SetUp();
        list = ListView::create();
        list->setContentSize(Size(100, 100));
        list->setPosition(Vec2(50, 30));
        list->setItemsMargin(10);
        for (int i = 0; i < 10; ++i) {
            Button* button = Button::create();
            button->ignoreContentAdaptWithSize(false);
            button->setContentSize(Size(100, 40));
            button->addTouchEventListener(journal.callback());
            list->pushBackCustomItem(button);
        }
        list->addEventListener([this](Ref*, ListView::EventType type) {
            selections.push_back(static_cast<int>(type));
        });
        static_cast<ScrollView*>(list)->addEventListener([this](Ref*, ScrollView::EventType type) {
            if (type == ScrollView::EventType::SCROLLING) {
                ++scrolling;
            }
        });
        scene->addChild(list);
        director->mainLoop();
    }

    ListView* list = nullptr;
    TouchJournal journal;
    std::vector<int> selections;
    int scrolling = 0;
};

TEST_F(ListTouchTest, ATapSelectsTheItemAndASlideOffTurnsItIntoAScroll)
{
    tap(100, 60);
    EXPECT_EQ(selections, (std::vector<int>{0, 1}));
    EXPECT_EQ(list->getCurSelectedIndex(), 1);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"began", "ended"}));

    selections.clear();
    journal.events.clear();
    auto* first = static_cast<Button*>(list->getItem(0));
    const float y0 = list->getInnerContainer()->getPosition().y;
    touch(0, 100, 110);
    EXPECT_TRUE(first->isHighlighted());
    // Five points or less: the button keeps its press and nothing scrolls.
    touch(1, 100, 115);
    EXPECT_TRUE(first->isHighlighted());
    EXPECT_FLOAT_EQ(list->getInnerContainer()->getPosition().y, y0);
    touch(1, 100, 125);
    EXPECT_FALSE(first->isHighlighted());
    EXPECT_NEAR(list->getInnerContainer()->getPosition().y, y0 + 10.0f, 0.1f);
    director->mainLoop();
    touch(1, 100, 135);
    touch(2, 100, 135);
    EXPECT_EQ(selections, (std::vector<int>{0})) << "a press turned into a scroll raises no end";
    EXPECT_EQ(list->getCurSelectedIndex(), 0);
    EXPECT_EQ(journal.events.front(), "began");
    EXPECT_EQ(journal.events.back(), "canceled");
    EXPECT_GT(scrolling, 0);
    // A fling goes on after the release.
    const float released = list->getInnerContainer()->getPosition().y;
    frames(3);
    EXPECT_GT(list->getInnerContainer()->getPosition().y, released);
}

TEST_F(ListTouchTest, AnItemReleasedInItsOwnCallbacksLeavesNothingBehind)
{
    // The list lets go of the selected item as the selection starts, while the item's own
    // touch handling is still running; the item's touch callback then drops the list itself.
    bool destroyed = false;
    auto* probe = ProbeWidget::create();
    probe->ignoreContentAdaptWithSize(false);
    probe->setContentSize(Size(100, 40));
    probe->setTouchEnabled(true);
    probe->onDestroy = [&destroyed]() { destroyed = true; };
    list->insertCustomItem(probe, 0);
    director->mainLoop();
    // Inserted in front, it is laid out in front.
    EXPECT_FLOAT_EQ(probe->getWorldPosition().y, 110.0f);
    list->addEventListener([this](Ref*, ListView::EventType type) {
        selections.push_back(static_cast<int>(type));
        if (type == ListView::EventType::ON_SELECTED_ITEM_START) {
            list->removeItem(list->getCurSelectedIndex());
        }
    });
    probe->addTouchEventListener([this](Ref*, Widget::TouchEventType type) {
        if (type == Widget::TouchEventType::ENDED || type == Widget::TouchEventType::CANCELED) {
            list->removeFromParent();
        }
    });
    touch(0, 100, 110);
    EXPECT_EQ(list->getItems().size(), 10);
    EXPECT_EQ(list->getIndex(probe), -1);
    touch(1, 100, 112);
    touch(2, 100, 112);
    frames(2);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(selections.front(), 0);
}

TEST_F(ScrollContainersTest, APageTurnsPastHalfAWidthAndSettlesBackShortOfIt)
{
    struct Case
    {
        const char* what;
        float drag;
        ssize_t page;
    };
    const Case cases[] = {
        {"160 points to the left turns", -160, 2},
        {"140 points to the left settles back", -140, 1},
        {"160 points to the right turns back", 160, 0},
    };
    for (const Case& c : cases) {
        scene->removeAllChildren();
        PageView* pages = PageView::create();
        pages->setContentSize(Size(300, 100));
        for (int i = 0; i < 3; ++i) {
            pages->addPage(colourBlock(Size(10, 10), Color3B::RED));
        }
        int turning = 0;
        pages->addEventListener([&turning](Ref*, PageView::EventType) { ++turning; });
        scene->addChild(pages);
        director->mainLoop();
        pages->scrollToPage(1);
        frames(15);
        ASSERT_EQ(pages->getCurPageIndex(), 1);
        turning = 0;
        const float from = c.drag < 0 ? 190 : 10;
        touch(0, from, 50);
        touch(1, from + c.drag / 2, 50);
        touch(1, from + c.drag, 50);
        touch(2, from + c.drag, 50);
        EXPECT_EQ(pages->getCurPageIndex(), c.page) << c.what;
        frames(11);
        EXPECT_EQ(turning, 0) << c.what << ": still moving";
        frames(2);
        EXPECT_EQ(turning, 1) << c.what;
        for (ssize_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(pages->getPage(i)->getPosition().x, 300.0f * static_cast<float>(i - c.page), 0.01f) << c.what;
        }
    }
}

TEST_F(ScrollContainersTest, PagesKeepToTheirEndsAndToTheirIndexes)
{
    PageView* pages = PageView::create();
    pages->setContentSize(Size(200, 100));
    pages->addPage(colourBlock(Size(10, 10), Color3B::RED));
    pages->addPage(colourBlock(Size(10, 10), Color3B::GREEN));
    scene->addChild(pages);
    director->mainLoop();
    // The first page dragged right stops at 0; nothing turns.
    touch(0, 20, 50);
    touch(1, 120, 50);
    EXPECT_FLOAT_EQ(pages->getPage(0)->getPosition().x, 0.0f);
    touch(2, 120, 50);
    frames(15);
    EXPECT_EQ(pages->getCurPageIndex(), 0);

    Layout* third = colourBlock(Size(10, 10), Color3B::BLUE);
    pages->insertPage(third, 10);
    EXPECT_EQ(pages->getPages().size(), 3);
    EXPECT_EQ(pages->getPage(2), third);
    pages->insertPage(colourBlock(Size(10, 10), Color3B::BLUE), -1);
    EXPECT_EQ(pages->getPages().size(), 3);
    EXPECT_EQ(pages->getPage(3), nullptr);
    pages->scrollToPage(-1);
    pages->scrollToPage(3);
    pages->removePageAtIndex(3);
    EXPECT_EQ(pages->getPages().size(), 3);
    pages->setLayoutType(Layout::Type::VERTICAL);
    EXPECT_EQ(pages->getLayoutType(), Layout::Type::ABSOLUTE);

    // The last page goes between layout passes: a drag right then must not reach it.
    pages->scrollToPage(2);
    frames(15);
    pages->removePage(third);
    touch(0, 20, 50);
    touch(1, 60, 50);
    touch(2, 60, 50);
    frames(15);
    pages->removeAllPages();
    director->mainLoop();
    EXPECT_EQ(pages->getCurPageIndex(), 0);
    EXPECT_EQ(pages->getPages().size(), 0);
}

TEST_F(ScrollContainersTest, TheClipCutsContentAtTheViewsEdges)
{
    // A scroll view at (50, 30), 100 × 100, its content 300 high: a red block half above the
    // top edge, a green one below the bottom edge (scrolled out), a blue one inside.
    ScrollView* view = scrollView(ScrollView::Direction::VERTICAL, Size(100, 300));
    Layout* red = colourBlock(Size(60, 40), Color3B::RED);
    red->setPosition(Vec2(20, 280));   // content 280..320, view top at content 300
    Layout* green = colourBlock(Size(60, 40), Color3B::GREEN);
    green->setPosition(Vec2(20, 150)); // content 150..190, below the view (200..300)
    Layout* blue = colourBlock(Size(60, 20), Color3B::BLUE);
    blue->setPosition(Vec2(20, 230));
    view->addChild(red);
    view->addChild(green);
    view->addChild(blue);
    std::vector<uint8_t> pixels = drawFrame();
    // World: content y c is at c - 200 + 30.
    EXPECT_EQ(at(pixels, 100, 125), kRedBlock) << "the part inside";
    EXPECT_EQ(at(pixels, 100, 135), kNothing) << "the part above the edge is cut";
    EXPECT_EQ(at(pixels, 100, 75), kBlueBlock);
    EXPECT_EQ(at(pixels, 100, 0), kNothing) << "content scrolled out is not drawn";
    EXPECT_EQ(at(pixels, 100, 25), kNothing);

    // Scrolled down by 100: the green block comes in, the red one leaves.
    view->jumpToBottom();
    view->jumpToPercentVertical(50);
    pixels = drawFrame();
    EXPECT_EQ(at(pixels, 100, 90), kGreenBlock);
    EXPECT_EQ(at(pixels, 100, 129), kNothing);

    // A page view shows one page.
    scene->removeAllChildren();
    PageView* pages = PageView::create();
    pages->setContentSize(Size(100, 100));
    pages->setPosition(Vec2(50, 30));
    pages->addPage(colourBlock(Size(1, 1), Color3B::RED));
    pages->addPage(colourBlock(Size(1, 1), Color3B::GREEN));
    pages->addPage(colourBlock(Size(1, 1), Color3B::BLUE));
    scene->addChild(pages);
    pixels = drawFrame();
    EXPECT_EQ(at(pixels, 100, 80), kRedBlock);
    EXPECT_EQ(at(pixels, 170, 80), kNothing) << "the next page is outside";
    pages->scrollToPage(1);
    frames(15);
    pixels = drawFrame();
    EXPECT_EQ(at(pixels, 100, 80), kGreenBlock);
    EXPECT_EQ(at(pixels, 30, 80), kNothing) << "the page before is outside";
}

TEST_F(ScrollContainersTest, CallbacksThatDropTheirViewLeaveNothingDangling)
{
    // A scroll view removed by its own scrolling event, mid-drag.
    ScrollView* view = scrollView(ScrollView::Direction::VERTICAL, Size(100, 300));
    view->addEventListener([view](Ref*, ScrollView::EventType) { view->removeFromParent(); });
    touch(0, 100, 50);
    touch(1, 100, 70);
    touch(2, 100, 70);
    frames(3);
    EXPECT_EQ(scene->getChildrenCount(), 0);

    // A page view emptied by its turning event.
    PageView* pages = PageView::create();
    pages->setContentSize(Size(100, 100));
    pages->addPage(colourBlock(Size(1, 1), Color3B::RED));
    pages->addPage(colourBlock(Size(1, 1), Color3B::GREEN));
    pages->addEventListener([pages](Ref*, PageView::EventType) {
        pages->removeAllPages();
        pages->removeFromParent();
    });
    scene->addChild(pages);
    director->mainLoop();
    pages->scrollToPage(1);
    frames(15);
    EXPECT_EQ(scene->getChildrenCount(), 0);

    // A clone carries the items, the settings and the callbacks.
    ListView* list = ListView::create();
    list->setContentSize(Size(100, 100));
    list->setItemsMargin(4);
    list->pushBackCustomItem(colourBlock(Size(100, 30), Color3B::RED));
    list->pushBackCustomItem(colourBlock(Size(100, 30), Color3B::GREEN));
    auto* copy = dynamic_cast<ListView*>(list->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getItems().size(), 2);
    EXPECT_FLOAT_EQ(copy->getItemsMargin(), 4.0f);
    EXPECT_EQ(copy->getDescription(), "ListView");
}

TEST_F(ScrollContainersTest, ListenersInAScrollViewRankWhereAFullRankingPutsThem)
{
    // A scroll view answers its inner container's items as its own children; a ranking walk
    // meets them where the container draws them. The same listeners on a second
    // dispatcher that owns none of the nodes, which ranks everything at each event, say where
    // that is after each change; here only what changed is ranked again.
    auto* reference = new EventDispatcher();
    reference->setEnabled(true);
    EventDispatcher* ours = director->getEventDispatcher();
    std::vector<std::string> heard;
    auto listen = [&](Node* node, const std::string& tag) {
        for (EventDispatcher* d : {ours, reference}) {
            d->addEventListenerWithSceneGraphPriority(
                EventListenerCustom::create("rank", [&heard, tag](EventCustom*) { heard.push_back(tag); }), node);
        }
    };
    Node* layers[2] = {Node::create(), Node::create()};
    std::vector<Node*> nodes;
    ScrollView* view = scrollView(ScrollView::Direction::VERTICAL, Size(100, 300));
    view->retain();
    view->removeFromParent();
    for (Node* layer : layers) {
        scene->addChild(layer);
        for (int i = 0; i < 2; ++i) {
            nodes.push_back(Node::create());
            layer->addChild(nodes.back(), i);
            listen(nodes.back(), "n" + std::to_string(nodes.size() - 1));
        }
    }
    layers[0]->addChild(view, 1);
    view->release();
    listen(view, "view");
    std::vector<Node*> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(Node::create());
        view->addChild(items.back(), i % 2);
        listen(items.back(), "item" + std::to_string(i));
    }
    auto order = [&](EventDispatcher* d) {
        heard.clear();
        d->dispatchCustomEvent("rank");
        return heard;
    };
    auto fullOrder = [&]() {
        // A listener filed on the scene for the dispatch has no place there: everything is
        // ranked again.
        auto* passing = EventListenerCustom::create("rank", [](EventCustom*) {});
        reference->addEventListenerWithSceneGraphPriority(passing, scene);
        std::vector<std::string> full = order(reference);
        reference->removeEventListener(passing);
        return full;
    };
    auto moveTo = [](Node* node, Node* parent, int z) {
        node->retain();
        node->removeFromParentAndCleanup(false);
        parent->addChild(node, z);
        node->release();
    };
    director->mainLoop();
    ASSERT_EQ(order(ours), fullOrder());
    ASSERT_EQ(order(ours).size(), 8u);
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"the view drawn first in its layer", [&] { view->setLocalZOrder(-1); }},
        {"an item drawn last among the items", [&] { items[0]->setLocalZOrder(3); }},
        {"an item out to the other layer", [&] { moveTo(items[1], layers[1], 1); }},
        {"a node into the view", [&] { moveTo(nodes[3], view, -1); }},
        {"the view to the other layer, drawn last there", [&] { moveTo(view, layers[1], 5); }},
        {"an item and a node of its new layer at once",
         [&] {
             items[2]->setLocalZOrder(-2);
             nodes[2]->setLocalZOrder(4);
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.first);
        change.second();
        const std::vector<std::string> ranked = order(ours);
        EXPECT_EQ(ranked, fullOrder());
        EXPECT_EQ(ranked.size(), 8u);
    }
    for (Node* node : nodes) {
        reference->removeEventListenersForTarget(node);
    }
    for (Node* item : items) {
        reference->removeEventListenersForTarget(item);
    }
    reference->removeEventListenersForTarget(view);
    reference->release();
}

TEST_F(ScrollContainersTest, FactoryNamesClonesAndDegenerateViews)
{
    for (const char* name : {"ScrollView", "ListView", "PageView"}) {
        auto* widget = dynamic_cast<Widget*>(ObjectFactory::getInstance()->createObject(name));
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->getDescription(), name);
    }

    ScrollView* view = scrollView(ScrollView::Direction::HORIZONTAL, Size(300, 100));
    view->setBounceEnabled(true);
    view->addChild(colourBlock(Size(10, 10), Color3B::RED));
    auto* copy = dynamic_cast<ScrollView*>(view->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getInnerContainerSize(), Size(300, 100));
    EXPECT_EQ(copy->getDirection(), ScrollView::Direction::HORIZONTAL);
    EXPECT_TRUE(copy->isBounceEnabled());
    EXPECT_EQ(copy->getChildrenCount(), 1);

    PageView* pages = PageView::create();
    pages->addPage(colourBlock(Size(1, 1), Color3B::RED));
    pages->addPage(colourBlock(Size(1, 1), Color3B::GREEN));
    auto* pagesCopy = dynamic_cast<PageView*>(pages->clone());
    ASSERT_NE(pagesCopy, nullptr);
    EXPECT_EQ(pagesCopy->getPages().size(), 2);

    // A view of no size, and one that scrolls in no direction: touches, flings, bounces and
    // scrolls leave finite positions, and nothing keeps scrolling.
    scene->removeAllChildren();
    ScrollView* empty = scrollView(ScrollView::Direction::BOTH, Size(0, 0));
    empty->setContentSize(Size(0, 0));
    empty->setPosition(Vec2(0, 0));
    empty->setBounceEnabled(true);
    ScrollView* still = scrollView(ScrollView::Direction::NONE, Size(100, 300));
    int scrolling = 0;
    still->addEventListener([&scrolling](Ref*, ScrollView::EventType) { ++scrolling; });
    const Vec2 rest = still->getInnerContainer()->getPosition();
    touch(0, 100, 60);
    director->mainLoop();
    touch(1, 100, 90);
    touch(2, 100, 90);
    still->scrollToBottom(0.2f, false);
    still->scrollToTop(0.0f, true);
    empty->scrollToTopRight(0.2f, false);
    empty->jumpToPercentBothDirection(Vec2(50, 50));
    frames(30);
    scrolling = 0;
    frames(3);
    EXPECT_EQ(scrolling, 0);
    EXPECT_EQ(still->getInnerContainer()->getPosition(), rest);
    const Vec2 p = empty->getInnerContainer()->getPosition();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST_F(ScrollContainersTest, AButtonOnAPageKeepsItsPressForFivePointsSideways)
{
    PageView* pages = PageView::create();
    pages->setContentSize(Size(200, 160));
    Layout* page = Layout::create();
    Button* button = Button::create();
    button->ignoreContentAdaptWithSize(false);
    button->setContentSize(Size(200, 160));
    button->setPosition(Vec2(100, 80));
    page->addChild(button);
    pages->addPage(page);
    pages->addPage(Layout::create());
    scene->addChild(pages);
    director->mainLoop();
    touch(0, 100, 80);
    EXPECT_TRUE(button->isHighlighted());
    touch(1, 104, 140);
    EXPECT_TRUE(button->isHighlighted()) << "vertical movement does not count";
    EXPECT_FLOAT_EQ(page->getPosition().x, 0.0f);
    touch(1, 90, 140);
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_NEAR(page->getPosition().x, -14.0f, 0.1f);
    touch(2, 90, 140);
    frames(15);
    EXPECT_EQ(pages->getCurPageIndex(), 0);
    EXPECT_NEAR(page->getPosition().x, 0.0f, 0.01f);
}

} // namespace
} // namespace lyra::test
