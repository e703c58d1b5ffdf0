// The widget base on its own: the look state machine, sizes and positions in points and in
// fractions of the parent, content that follows the renderer, layout parameters, cloning,
// tree searches, and releases that happen inside the widget's own callbacks.
#include "ui/UITestSupport.h"

#include "2d/Sprite.h"
#include "base/EventDispatcher.h"
#include "base/EventKeyboard.h"
#include "ui/UIHelper.h"
#include "ui/UILayout.h"

namespace lyra::test {
namespace {

using ui::Widget;

class WidgetTest : public UITest
{
};

TEST_F(WidgetTest, LookHooksFollowBrightAndHighlight)
{
    struct Case
    {
        const char* what;
        std::function<void(ProbeWidget*)> steps;
        std::vector<std::string> hooks;
        Widget::BrightStyle style;
    };
    const Case cases[] = {
        {"init alone", [](ProbeWidget*) {}, {"normal"}, Widget::BrightStyle::NORMAL},
        {"highlight on then off",
         [](ProbeWidget* w) {
             w->setHighlighted(true);
             w->setHighlighted(true);
             w->setHighlighted(false);
         },
         {"normal", "pressed", "normal"}, Widget::BrightStyle::NORMAL},
        {"dark widget highlighted gets the disabled look",
         [](ProbeWidget* w) {
             w->setBright(false);
             w->setHighlighted(true);
         },
         {"normal", "disabled", "disabled"}, Widget::BrightStyle::NORMAL},
        {"bright again returns to normal",
         [](ProbeWidget* w) {
             w->setBrightStyle(Widget::BrightStyle::HIGHLIGHT);
             w->setBright(true);
         },
         {"normal", "pressed", "normal"}, Widget::BrightStyle::NORMAL},
        {"style none calls nothing",
         [](ProbeWidget* w) {
             w->setBrightStyle(Widget::BrightStyle::NONE);
             w->setBrightStyle(Widget::BrightStyle::NONE);
         },
         {"normal"}, Widget::BrightStyle::NONE},
        {"disabling keeps the look", [](ProbeWidget* w) { w->setEnabled(false); }, {"normal"},
         Widget::BrightStyle::NORMAL},
    };
    for (const Case& c : cases) {
        ProbeWidget* w = ProbeWidget::create();
        c.steps(w);
        EXPECT_EQ(w->hooks, c.hooks) << c.what;
    }
}

TEST_F(WidgetTest, PercentSizeAndPositionFollowTheParent)
{
    ui::Layout* parent = ui::Layout::create();
    parent->setContentSize(Size(400, 200));
    Widget* child = Widget::create();
    child->ignoreContentAdaptWithSize(false);
    child->setSizeType(Widget::SizeType::PERCENT);
    child->setSizePercent(Vec2(0.5f, 0.25f));
    child->setPositionType(Widget::PositionType::PERCENT);
    child->setPositionPercent(Vec2(0.5f, 0.5f));
    parent->addChild(child);
    scene->addChild(parent);

    EXPECT_EQ(child->getContentSize(), Size(200, 50));
    EXPECT_EQ(child->getPosition(), Vec2(200, 100));

    // The parent grows: the child follows its fractions.
    parent->setContentSize(Size(100, 40));
    EXPECT_EQ(child->getContentSize(), Size(50, 10));
    EXPECT_EQ(child->getPosition(), Vec2(50, 20));

    // An absolute child in a running tree keeps its fractions up to date.
    Widget* fixed = Widget::create();
    fixed->ignoreContentAdaptWithSize(false);
    fixed->setContentSize(Size(25, 10));
    parent->addChild(fixed);
    fixed->setPosition(Vec2(50, 10));
    EXPECT_EQ(fixed->getPositionPercent(), Vec2(0.5f, 0.25f));
    EXPECT_EQ(fixed->getSizePercent(), Vec2(0.25f, 0.25f));
}

TEST_F(WidgetTest, ParentsWithoutSizeGiveZeroFractions)
{
    struct Case
    {
        Size parentSize;
    };
    for (const Size& parentSize : {Size(0, 100), Size(100, 0), Size(-5, -5)}) {
        ui::Layout* parent = ui::Layout::create();
        parent->setContentSize(parentSize);
        Widget* child = Widget::create();
        child->ignoreContentAdaptWithSize(false);
        child->setContentSize(Size(30, 30));
        child->setPosition(Vec2(10, 10));
        parent->addChild(child);
        scene->addChild(parent);
        child->setPosition(Vec2(20, 20));
        child->setContentSize(Size(40, 40));
        EXPECT_EQ(child->getPositionPercent(), Vec2::ZERO) << parentSize.width << "x" << parentSize.height;
        EXPECT_EQ(child->getSizePercent().x, parentSize.width > 0 ? 40 / parentSize.width : 0.0f);
        EXPECT_EQ(child->getSizePercent().y, parentSize.height > 0 ? 40 / parentSize.height : 0.0f);
        child->setSizeType(Widget::SizeType::PERCENT);
        child->updateSizeAndPosition();
        EXPECT_EQ(child->getPosition(), Vec2(20, 20));
        parent->removeFromParent();
    }
}

TEST_F(WidgetTest, IgnoredSizeFollowsTheRendererAndKeepsTheCustomSize)
{
    ProbeWidget* w = ProbeWidget::create();
    w->rendererSize = Size(40, 20);
    w->ignoreContentAdaptWithSize(false);
    w->ignoreContentAdaptWithSize(true);
    w->setContentSize(Size(100, 50));
    EXPECT_EQ(w->getContentSize(), Size(40, 20));
    EXPECT_EQ(w->getCustomSize(), Size(100, 50));
    w->ignoreContentAdaptWithSize(false);
    EXPECT_EQ(w->getContentSize(), Size(100, 50));

    // A plain widget's renderer is itself.
    Widget* plain = Widget::create();
    plain->setContentSize(Size(12, 7));
    EXPECT_EQ(plain->getContentSize(), Size(12, 7));
    EXPECT_EQ(plain->getVirtualRenderer(), plain);
    EXPECT_EQ(plain->getDescription(), "Widget");
}

TEST_F(WidgetTest, BoundariesComeFromPositionAnchorAndSize)
{
    Widget* w = Widget::create();
    w->setContentSize(Size(40, 20));
    w->setPosition(Vec2(100, 50));
    EXPECT_FLOAT_EQ(w->getLeftBoundary(), 80);
    EXPECT_FLOAT_EQ(w->getRightBoundary(), 120);
    EXPECT_FLOAT_EQ(w->getBottomBoundary(), 40);
    EXPECT_FLOAT_EQ(w->getTopBoundary(), 60);
    scene->addChild(w);
    EXPECT_EQ(w->getWorldPosition(), Vec2(100, 50));
}

TEST_F(WidgetTest, LayoutParametersKeepOnePerKind)
{
    Widget* w = Widget::create();
    EXPECT_EQ(w->getLayoutParameter(), nullptr);
    w->setLayoutParameter(nullptr);
    EXPECT_EQ(w->getLayoutParameter(), nullptr);

    auto* linear = ui::LinearLayoutParameter::create();
    auto* relative = ui::RelativeLayoutParameter::create();
    w->setLayoutParameter(linear);
    w->setLayoutParameter(relative);
    EXPECT_EQ(w->getLayoutParameter(), relative);
    w->setLayoutParameter(nullptr);
    EXPECT_EQ(w->getLayoutParameter(), relative);
    w->setLayoutParameter(linear);
    EXPECT_EQ(w->getLayoutParameter(), linear);

    // Replacing the parameter of a kind lets the old one go.
    linear->retain();
    const unsigned before = linear->getReferenceCount();
    w->setLayoutParameter(ui::LinearLayoutParameter::create());
    EXPECT_EQ(linear->getReferenceCount(), before - 1);
    linear->release();
}

TEST_F(WidgetTest, CloneCopiesPropertiesAndWidgetChildrenOnly)
{
    ProbeWidget* source = ProbeWidget::create();
    source->setName("source");
    source->setTag(12);
    source->setActionTag(34);
    source->setTouchEnabled(true);
    source->ignoreContentAdaptWithSize(false);
    source->setContentSize(Size(60, 30));
    source->setPosition(Vec2(70, 40));
    source->setRotation(15);
    source->setScaleX(2);
    source->setOpacity(100);
    source->setFocusEnabled(false);
    auto* linear = ui::LinearLayoutParameter::create();
    linear->setMargin(ui::Margin(1, 2, 3, 4));
    linear->setGravity(ui::LinearLayoutParameter::LinearGravity::RIGHT);
    source->setLayoutParameter(linear);
    TouchJournal journal;
    source->addTouchEventListener(journal.callback());

    ProbeWidget* childWidget = ProbeWidget::create();
    childWidget->setName("child");
    source->addChild(childWidget);
    source->addChild(Sprite::create());

    Widget* copy = source->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(dynamic_cast<ProbeWidget*>(copy), nullptr);
    EXPECT_EQ(copy->getName(), "source");
    EXPECT_EQ(copy->getTag(), 12);
    EXPECT_EQ(copy->getActionTag(), 34);
    EXPECT_TRUE(copy->isTouchEnabled());
    EXPECT_EQ(copy->getContentSize(), Size(60, 30));
    EXPECT_EQ(copy->getPosition(), Vec2(70, 40));
    EXPECT_FLOAT_EQ(copy->getRotation(), 15);
    EXPECT_FLOAT_EQ(copy->getScaleX(), 2);
    EXPECT_EQ(copy->getOpacity(), 100);
    EXPECT_FALSE(copy->isFocusEnabled());
    ASSERT_EQ(copy->getChildrenCount(), 1);
    EXPECT_EQ(copy->getChildren().at(0)->getName(), "child");
    auto* copiedParameter = dynamic_cast<ui::LinearLayoutParameter*>(copy->getLayoutParameter());
    ASSERT_NE(copiedParameter, nullptr);
    EXPECT_NE(copiedParameter, linear);
    EXPECT_TRUE(copiedParameter->getMargin().equals(ui::Margin(1, 2, 3, 4)));
    EXPECT_EQ(copiedParameter->getGravity(), ui::LinearLayoutParameter::LinearGravity::RIGHT);

    // The copy has its own listener: both answer a tap where each sits.
    source->setPosition(Vec2(40, 40));
    copy->setPosition(Vec2(150, 40));
    copy->setRotation(0);
    copy->setScaleX(1);
    scene->addChild(source);
    scene->addChild(copy);
    tap(40, 40);
    tap(150, 40);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"began", "ended", "began", "ended"}));
}

TEST_F(WidgetTest, HelperSearchesWidgetsDepthFirstAndNeverUnderPlainNodes)
{
    Widget* root = Widget::create();
    root->setName("root");
    Widget* a = Widget::create();
    a->setName("a");
    a->setTag(1);
    Widget* a1 = Widget::create();
    a1->setName("deep");
    a1->setTag(2);
    a1->setActionTag(9);
    Widget* b = Widget::create();
    b->setName("deep");
    b->setTag(2);
    Node* plain = Node::create();
    Widget* hidden = Widget::create();
    hidden->setName("hidden");
    hidden->setTag(5);
    hidden->setActionTag(5);
    root->addChild(a);
    a->addChild(a1);
    root->addChild(b);
    root->addChild(plain);
    plain->addChild(hidden);
    Widget* guarded = Widget::create();
    guarded->setName("protected");
    root->addProtectedChild(guarded);

    EXPECT_EQ(ui::Helper::seekWidgetByName(root, "root"), root);
    EXPECT_EQ(ui::Helper::seekWidgetByName(root, "deep"), a1);
    EXPECT_EQ(ui::Helper::seekWidgetByName(root, "hidden"), nullptr);
    EXPECT_EQ(ui::Helper::seekWidgetByName(root, "protected"), nullptr);
    EXPECT_EQ(ui::Helper::seekWidgetByName(nullptr, "root"), nullptr);
    EXPECT_EQ(ui::Helper::seekWidgetByTag(root, 2), a1);
    EXPECT_EQ(ui::Helper::seekWidgetByTag(root, 5), nullptr);
    EXPECT_EQ(ui::Helper::seekWidgetByTag(nullptr, 2), nullptr);
    EXPECT_EQ(ui::Helper::seekActionWidgetByActionTag(root, 9), a1);
    EXPECT_EQ(ui::Helper::seekActionWidgetByActionTag(root, 5), nullptr);
    EXPECT_EQ(ui::Helper::seekActionWidgetByActionTag(root, 0), root);
}

TEST_F(WidgetTest, FlipHooksAndTouchSwitchAreIdempotent)
{
    Widget* w = Widget::create();
    w->setContentSize(Size(40, 40));
    w->setPosition(Vec2(50, 50));
    scene->addChild(w);
    TouchJournal journal;
    w->addTouchEventListener(journal.callback());
    w->setTouchEnabled(true);
    w->setTouchEnabled(true);
    tap(50, 50);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"began", "ended"}));
    w->setTouchEnabled(false);
    w->setTouchEnabled(false);
    tap(50, 50);
    EXPECT_EQ(journal.events.size(), 2u);
    w->setFlippedX(true);
    w->setFlippedY(true);
    EXPECT_TRUE(w->isFlippedX());
    EXPECT_TRUE(w->isFlippedY());
}

TEST_F(WidgetTest, AWidgetReleasedInItsOwnCallbackLeavesNothingDangling)
{
    // The widget's last owner is the scene; its callback removes it, and its destructor
    // reaches back into the engine (another widget's removal and the focus query).
    Widget* neighbour = Widget::create();
    scene->addChild(neighbour);
    for (int phase : {0, 2}) {
        ProbeWidget* w = ProbeWidget::create();
        w->setContentSize(Size(40, 40));
        w->setPosition(Vec2(50, 50));
        w->setTouchEnabled(true);
        bool destroyed = false;
        w->onDestroy = [&destroyed, neighbour, w]() {
            destroyed = true;
            (void)w->getCurrentFocusedWidget();
            neighbour->removeAllChildren();
        };
        w->addTouchEventListener([w, phase](Ref*, Widget::TouchEventType type) {
            if (static_cast<int>(type) == phase) {
                w->addTouchEventListener(nullptr);
                w->removeFromParent();
            }
        });
        scene->addChild(w);
        tap(50, 50);
        drawFrame();
        EXPECT_TRUE(destroyed) << phase;
    }
}

TEST_F(WidgetTest, DestroyingTheFocusedWidgetEndsNavigation)
{
    // Owned here alone, so the release destroys it.
    auto* w = new Widget();
    ASSERT_TRUE(w->init());
    w->setFocused(true);
    Widget::enableDpadNavigation(true);
    EXPECT_EQ(w->getCurrentFocusedWidget(), w);
    w->release();
    Widget* other = Widget::create();
    EXPECT_EQ(other->getCurrentFocusedWidget(), nullptr);
    // Navigation is off: a key changes nothing and enabling twice or disabling twice is fine.
    EventKeyboard release(EventKeyboard::KeyCode::KEY_DPAD_DOWN, false);
    director->getEventDispatcher()->dispatchEvent(&release);
    Widget::enableDpadNavigation(false);
    Widget::enableDpadNavigation(false);
}

} // namespace
} // namespace lyra::test
