// The widget base on its own: the look state machine, sizes and positions in points and in
// fractions of the parent, content that follows the renderer, layout parameters, cloning,
// tree searches, and releases that happen inside the widget's own callbacks.
#include "ui/UITestSupport.h"

#include <cstdio>

#include "2d/sprites/Sprite.h"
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
    // The hooks are recorded from creation on, so the lists begin with the "normal" that init
    // itself brings about. What follows it is the work of the steps.
    const Case cases[] = {
        {"init alone", [](ProbeWidget*) {}, {"normal"}, Widget::BrightStyle::NORMAL},
        {"highlight on then off",
         [](ProbeWidget* w) {
             // The repeated call must not raise a second "pressed", so these three calls add two
             // hooks to the one from init.
             w->setHighlighted(true);
             w->setHighlighted(true);
             w->setHighlighted(false);
         },
         {"normal", "pressed", "normal"}, Widget::BrightStyle::NORMAL},
        {"dark widget highlighted gets the disabled look",
         [](ProbeWidget* w) {
             // Brightness wins over highlight. The first call gives "disabled", and the highlight
             // then asks for the same look again instead of "pressed".
             w->setBright(false);
             w->setHighlighted(true);
         },
         {"normal", "disabled", "disabled"}, Widget::BrightStyle::NORMAL},
        {"bright again returns to normal",
         [](ProbeWidget* w) {
             // Making the widget bright also ends the highlight: the hook after "pressed" is
             // "normal", with no call to setHighlighted(false).
             w->setBrightStyle(Widget::BrightStyle::HIGHLIGHT);
             w->setBright(true);
         },
         {"normal", "pressed", "normal"}, Widget::BrightStyle::NORMAL},
        {"style none calls nothing",
         [](ProbeWidget* w) {
             // NONE is stored as a style of its own but has no look, so neither the change to it
             // nor its repetition raises a hook.
             w->setBrightStyle(Widget::BrightStyle::NONE);
             w->setBrightStyle(Widget::BrightStyle::NONE);
         },
         {"normal"}, Widget::BrightStyle::NONE},
        {"disabling keeps the look", [](ProbeWidget* w) { w->setEnabled(false); }, {"normal"},
         Widget::BrightStyle::NORMAL},
    };
    for (const Case& c : cases) {
        // A new widget for each case, because the list of hooks grows over the life of a widget.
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
    // While the flag is on, the size follows the renderer and the fractions set below would not
    // show in the content size.
    child->ignoreContentAdaptWithSize(false);
    child->setSizeType(Widget::SizeType::PERCENT);
    child->setSizePercent(Vec2(0.5f, 0.25f));
    child->setPositionType(Widget::PositionType::PERCENT);
    child->setPositionPercent(Vec2(0.5f, 0.5f));
    // The fractions were set while the child had no parent to measure against. They turn into
    // points once it hangs in the tree.
    parent->addChild(child);
    scene->addChild(parent);

    // 0.5 × 400 = 200 and 0.25 × 200 = 50 for the size; the position takes half of either side,
    // 200 and 100.
    EXPECT_EQ(child->getContentSize(), Size(200, 50));
    EXPECT_EQ(child->getPosition(), Vec2(200, 100));

    // The parent grows: the child follows its fractions.
    parent->setContentSize(Size(100, 40));
    // No call is made on the child itself: 0.5 × 100 = 50 and 0.25 × 40 = 10 follow from the
    // parent's change alone.
    EXPECT_EQ(child->getContentSize(), Size(50, 10));
    EXPECT_EQ(child->getPosition(), Vec2(50, 20));

    // An absolute child in a running tree keeps its fractions up to date.
    Widget* fixed = Widget::create();
    fixed->ignoreContentAdaptWithSize(false);
    fixed->setContentSize(Size(25, 10));
    parent->addChild(fixed);
    fixed->setPosition(Vec2(50, 10));
    // Here the points lead and the fractions are derived: 50 / 100 and 10 / 40 for the position,
    // 25 / 100 and 10 / 40 for the size. Halves and quarters are exact in binary, which is why
    // plain equality works.
    EXPECT_EQ(fixed->getPositionPercent(), Vec2(0.5f, 0.25f));
    EXPECT_EQ(fixed->getSizePercent(), Vec2(0.25f, 0.25f));
}

TEST_F(WidgetTest, ParentsWithoutSizeGiveZeroFractions)
{
    struct Case
    {
        Size parentSize;
    };
    // Either side being zero, and both being negative, are the parents against which a fraction
    // cannot be formed.
    for (const Size& parentSize : {Size(0, 100), Size(100, 0), Size(-5, -5)}) {
        ui::Layout* parent = ui::Layout::create();
        parent->setContentSize(parentSize);
        Widget* child = Widget::create();
        child->ignoreContentAdaptWithSize(false);
        child->setContentSize(Size(30, 30));
        child->setPosition(Vec2(10, 10));
        parent->addChild(child);
        scene->addChild(parent);
        // Position and size are set once more now that the child is in a running tree, so that the
        // fractions are worked out against this parent.
        child->setPosition(Vec2(20, 20));
        child->setContentSize(Size(40, 40));
        // The position fraction is zero on both axes as soon as one side of the parent is not
        // positive. The size fraction below is judged by axis: for a parent of 0 × 100 it is 0
        // across and 40 / 100 = 0.4 up.
        EXPECT_EQ(child->getPositionPercent(), Vec2::ZERO) << parentSize.width << "x" << parentSize.height;
        EXPECT_EQ(child->getSizePercent().x, parentSize.width > 0 ? 40 / parentSize.width : 0.0f);
        EXPECT_EQ(child->getSizePercent().y, parentSize.height > 0 ? 40 / parentSize.height : 0.0f);
        child->setSizeType(Widget::SizeType::PERCENT);
        // The size now goes by fraction while the position is still given in points. Laying out
        // again under such a parent must leave those points as they are.
        child->updateSizeAndPosition();
        EXPECT_EQ(child->getPosition(), Vec2(20, 20));
        // The parent leaves the scene before the next size is tried, so that the trees do not pile
        // up.
        parent->removeFromParent();
    }
}

// A layout that counts its size notices; it may stand in for a renderer of a size of its own.
class SizeCountingLayout : public ui::Layout
{
public:
    static SizeCountingLayout* create(const char* name)
    {
        auto* layout = new SizeCountingLayout();
        if (!layout->init()) {
            // Nobody else holds the layout yet and it is not in the release pool, so a failed init
            // is answered with a plain delete. On success autorelease gives up the reference that
            // came with new; whoever wants to keep the layout has to retain it or add it to a
            // parent.
            delete layout;
            return nullptr;
        }
        layout->setName(name);
        layout->autorelease();
        return layout;
    }
    int sizeNotices = 0;
    // A negative width stands for "not set", so a test can still ask for a renderer size of zero.
    Size rendererSize = Size(-1, -1);

    Size getVirtualRendererSize() const override
    {
        // Until a size is set the answer is that of an ordinary layout, so the tree behaves like
        // one made of plain layouts.
        return rendererSize.width < 0 ? ui::Layout::getVirtualRendererSize() : rendererSize;
    }

protected:
    void onSizeChanged() override
    {
        // The count is raised before the base class does its own work for the resize. That call
        // has to stay, or the tree under test would no longer react as a Layout does.
        ++sizeNotices;
        ui::Layout::onSizeChanged();
    }
};

std::string layoutOf(Widget* w)
{
    char text[256];
    // Nine significant digits tell any two different float values apart, so comparing these
    // strings is as strict as comparing the numbers: 0.8f appears as 0.800000012. The order is
    // size, position, custom size, size fraction, position fraction, and the expected lines below
    // rely on it. A longer text would be cut to fit the buffer, with its end mark kept.
    snprintf(text, sizeof(text), "%s size %.9g,%.9g at %.9g,%.9g custom %.9g,%.9g fraction %.9g,%.9g at %.9g,%.9g",
             w->getName().c_str(), w->getContentSize().width, w->getContentSize().height, w->getPosition().x,
             w->getPosition().y, w->getCustomSize().width, w->getCustomSize().height, w->getSizePercent().x,
             w->getSizePercent().y, w->getPositionPercent().x, w->getPositionPercent().y);
    return text;
}

TEST_F(WidgetTest, EachLevelHearsOfAResizeOnceAndLaysOutAsBefore)
{
    // Four levels: fractions of the parent and points, for sizes and for positions; the layouts
    // expected are those the tree had when every level heard of a resize twice.
    struct Tree
    {
        // Kept in the order of creation, parents before their children. The expected layouts list
        // their lines in this same order, so moving an add call means moving a line in each case.
        std::vector<SizeCountingLayout*> all;
        SizeCountingLayout* root = nullptr;

        // Both vectors have two meanings: a fraction of the parent when their flag is set, and
        // points when it is not.
        SizeCountingLayout* add(SizeCountingLayout* parent, const char* name, bool percentSize, Vec2 size,
                                bool percentPosition, Vec2 position)
        {
            SizeCountingLayout* w = SizeCountingLayout::create(name);
            // Needed before any size is given, since otherwise the renderer's size would win over
            // both the fraction and the points.
            w->ignoreContentAdaptWithSize(false);
            if (percentSize) {
                w->setSizeType(Widget::SizeType::PERCENT);
                w->setSizePercent(size);
            } else {
                w->setContentSize(Size(size.x, size.y));
            }
            if (percentPosition) {
                w->setPositionType(Widget::PositionType::PERCENT);
                w->setPositionPercent(position);
            } else {
                w->setPosition(position);
            }
            // Only the root comes without a parent; the test puts it into the scene later.
            if (parent != nullptr) {
                parent->addChild(w);
            }
            all.push_back(w);
            return w;
        }

        Tree()
        {
            // From here the sizes go down by products: a is 0.5 × 400 by 0.8 × 300 = 200 × 240, a1
            // is half of that, 100 × 120, and a1x is 0.3 × 100 by 0.7 × 120 = 30 × 84. Under b,
            // which has a fixed 120 × 60, a resize of the root changes no size.
            root = add(nullptr, "root", false, Vec2(400, 300), false, Vec2(0, 0));
            SizeCountingLayout* a = add(root, "a", true, Vec2(0.5f, 0.8f), true, Vec2(0.25f, 0.1f));
            SizeCountingLayout* b = add(root, "b", false, Vec2(120, 60), true, Vec2(0.5f, 0.5f));
            SizeCountingLayout* a1 = add(a, "a1", true, Vec2(0.5f, 0.5f), true, Vec2(0.1f, 0.2f));
            add(a, "a2", false, Vec2(30, 20), false, Vec2(10, 10));
            SizeCountingLayout* b1 = add(b, "b1", true, Vec2(0.25f, 0.5f), false, Vec2(5, 5));
            add(a1, "a1x", true, Vec2(0.3f, 0.7f), true, Vec2(0.5f, 0.5f));
            add(a1, "a1y", true, Vec2(1.0f, 1.0f), true, Vec2(0.0f, 0.0f));
            add(b1, "b1x", true, Vec2(0.5f, 0.5f), true, Vec2(0.5f, 0.5f));
        }
        SizeCountingLayout* named(const std::string& name) const
        {
            for (SizeCountingLayout* w : all) {
                if (w->getName() == name) {
                    return w;
                }
            }
            // A wrong name in the table ends here and is caught by the assertion in the loop,
            // before the change is applied.
            return nullptr;
        }
        bool within(Widget* w, Widget* top) const
        {
            // The walk starts at the widget itself, so the target counts as lying within its own
            // subtree and is expected to hear of the resize too.
            for (Node* n = w; n != nullptr; n = n->getParent()) {
                if (n == top) {
                    return true;
                }
            }
            return false;
        }
    };
    struct Case
    {
        const char* what;
        const char* target;
        std::function<void(SizeCountingLayout*)> change;
        std::vector<std::string> layout;
    };
    // Worked for the first case: with the root at 300 × 500, a becomes 150 × 400 at 0.25 × 300 =
    // 75 and 0.1 × 500 = 50. The child a2 keeps its 30 × 20 points, so its fractions change to 30
    // / 150 = 0.2 and 20 / 400 = 0.05. The root has points as well; its fractions 1.5 and 3.125
    // are measured against a scene of 200 × 160.
    const Case cases[] = {
        {"the root resized", "root", [](SizeCountingLayout* w) { w->setContentSize(Size(300, 500)); },
         {"root size 300,500 at 0,0 custom 300,500 fraction 1.5,3.125 at 0,0",
          "a size 150,400 at 75,50 custom 150,400 fraction 0.5,0.800000012 at 0.25,0.100000001",
          "b size 120,60 at 150,250 custom 120,60 fraction 0.400000006,0.119999997 at 0.5,0.5",
          "a1 size 75,200 at 15,80 custom 75,200 fraction 0.5,0.5 at 0.100000001,0.200000003",
          "a2 size 30,20 at 10,10 custom 30,20 fraction 0.200000003,0.0500000007 at 0.0666666701,0.0250000004",
          "b1 size 30,30 at 5,5 custom 30,30 fraction 0.25,0.5 at 0.0416666679,0.0833333358",
          "a1x size 22.5,140 at 37.5,100 custom 22.5,140 fraction 0.300000012,0.699999988 at 0.5,0.5",
          "a1y size 75,200 at 0,0 custom 75,200 fraction 1,1 at 0,0",
          "b1x size 15,15 at 15,15 custom 15,15 fraction 0.5,0.5 at 0.5,0.5"}},
        {"the root laid out again", "root", [](SizeCountingLayout* w) { w->updateSizeAndPosition(); },
         {"root size 400,300 at 0,0 custom 400,300 fraction 2,1.875 at 0,0",
          "a size 200,240 at 100,30 custom 200,240 fraction 0.5,0.800000012 at 0.25,0.100000001",
          "b size 120,60 at 200,150 custom 120,60 fraction 0.300000012,0.200000003 at 0.5,0.5",
          "a1 size 100,120 at 20,48 custom 100,120 fraction 0.5,0.5 at 0.100000001,0.200000003",
          "a2 size 30,20 at 10,10 custom 30,20 fraction 0.150000006,0.0833333358 at 0.0500000007,0.0416666679",
          "b1 size 30,30 at 5,5 custom 30,30 fraction 0.25,0.5 at 0.0416666679,0.0833333358",
          "a1x size 30.0000019,84 at 50,60 custom 30.0000019,84 fraction 0.300000012,0.699999988 at 0.5,0.5",
          "a1y size 100,120 at 0,0 custom 100,120 fraction 1,1 at 0,0",
          "b1x size 15,15 at 15,15 custom 15,15 fraction 0.5,0.5 at 0.5,0.5"}},
        {"a middle level sized by fraction", "a", [](SizeCountingLayout* w) { w->setSizePercent(Vec2(0.7f, 0.4f)); },
         {"root size 400,300 at 0,0 custom 400,300 fraction 2,1.875 at 0,0",
          "a size 280,120 at 100,30 custom 280,120 fraction 0.699999988,0.400000006 at 0.25,0.100000001",
          "b size 120,60 at 200,150 custom 120,60 fraction 0.300000012,0.200000003 at 0.5,0.5",
          "a1 size 140,60 at 28,24 custom 140,60 fraction 0.5,0.5 at 0.100000001,0.200000003",
          "a2 size 30,20 at 10,10 custom 30,20 fraction 0.107142858,0.166666672 at 0.0357142873,0.0833333358",
          "b1 size 30,30 at 5,5 custom 30,30 fraction 0.25,0.5 at 0.0416666679,0.0833333358",
          "a1x size 42,42 at 70,30 custom 42,42 fraction 0.300000012,0.699999988 at 0.5,0.5",
          "a1y size 140,60 at 0,0 custom 140,60 fraction 1,1 at 0,0",
          "b1x size 15,15 at 15,15 custom 15,15 fraction 0.5,0.5 at 0.5,0.5"}},
        {"a middle level takes its renderer's size", "a1",
         [](SizeCountingLayout* w) {
             // The renderer's size must be in place before the flag goes on, because that is when
             // it is read. Although a1 was sized by fraction, it becomes 90 × 70 and its fraction
             // is derived backwards, 90 / 200 = 0.45. Its own children go on from the new size:
             // a1x is 0.3 × 90 by 0.7 × 70 = 27 × 49.
             w->rendererSize = Size(90, 70);
             w->ignoreContentAdaptWithSize(true);
         },
         {"root size 400,300 at 0,0 custom 400,300 fraction 2,1.875 at 0,0",
          "a size 200,240 at 100,30 custom 200,240 fraction 0.5,0.800000012 at 0.25,0.100000001",
          "b size 120,60 at 200,150 custom 120,60 fraction 0.300000012,0.200000003 at 0.5,0.5",
          "a1 size 90,70 at 20,48 custom 90,70 fraction 0.449999988,0.291666657 at 0.100000001,0.200000003",
          "a2 size 30,20 at 10,10 custom 30,20 fraction 0.150000006,0.0833333358 at 0.0500000007,0.0416666679",
          "b1 size 30,30 at 5,5 custom 30,30 fraction 0.25,0.5 at 0.0416666679,0.0833333358",
          "a1x size 27.0000019,49 at 45,35 custom 27.0000019,49 fraction 0.300000012,0.699999988 at 0.5,0.5",
          "a1y size 90,70 at 0,0 custom 90,70 fraction 1,1 at 0,0",
          "b1x size 15,15 at 15,15 custom 15,15 fraction 0.5,0.5 at 0.5,0.5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The changes are lasting, so each case starts from a tree of its own.
        Tree tree;
        scene->addChild(tree.root);
        SizeCountingLayout* target = tree.named(c.target);
        ASSERT_NE(target, nullptr);
        // Building the tree and adding it to the scene has already raised notices. The counters
        // are cleared at this point so that they show the change alone.
        for (SizeCountingLayout* w : tree.all) {
            w->sizeNotices = 0;
        }
        c.change(target);
        std::vector<std::string> layout;
        for (SizeCountingLayout* w : tree.all) {
            // Inside the target's subtree the count must be exactly one, even for a child of fixed
            // size and even when laying out again changes no number; outside it must be zero. With
            // a as the target, the widgets a, a1, a2, a1x and a1y hear once, while the root and
            // the branch of b hear nothing.
            EXPECT_EQ(w->sizeNotices, tree.within(w, target) ? 1 : 0) << w->getName();
            layout.push_back(layoutOf(w));
        }
        EXPECT_EQ(layout, c.layout);
        tree.root->removeFromParent();
    }
}

TEST_F(WidgetTest, IgnoredSizeFollowsTheRendererAndKeepsTheCustomSize)
{
    ProbeWidget* w = ProbeWidget::create();
    w->rendererSize = Size(40, 20);
    // Writing the field does not notify the widget. Turning the flag off and on again makes it
    // read the new renderer size.
    w->ignoreContentAdaptWithSize(false);
    w->ignoreContentAdaptWithSize(true);
    // With the flag on, the size passed in is merely noted as the custom size, and the content
    // size stays at the renderer's 40 × 20. Turning the flag off brings the noted size into force.
    w->setContentSize(Size(100, 50));
    EXPECT_EQ(w->getContentSize(), Size(40, 20));
    EXPECT_EQ(w->getCustomSize(), Size(100, 50));
    w->ignoreContentAdaptWithSize(false);
    EXPECT_EQ(w->getContentSize(), Size(100, 50));

    // A plain widget's renderer is itself.
    Widget* plain = Widget::create();
    // The flag needs no change here: a widget that is its own renderer takes whatever size it is
    // given.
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
    // The anchor is in the middle, so half the size lies on each side of the position: 100 - 20 =
    // 80 to 120 across, and 50 - 10 = 40 to 60 up.
    EXPECT_FLOAT_EQ(w->getLeftBoundary(), 80);
    EXPECT_FLOAT_EQ(w->getRightBoundary(), 120);
    EXPECT_FLOAT_EQ(w->getBottomBoundary(), 40);
    EXPECT_FLOAT_EQ(w->getTopBoundary(), 60);
    scene->addChild(w);
    // The scene adds no offset, so the position in the world equals the one in the parent.
    EXPECT_EQ(w->getWorldPosition(), Vec2(100, 50));
}

TEST_F(WidgetTest, LayoutParametersKeepOnePerKind)
{
    Widget* w = Widget::create();
    EXPECT_EQ(w->getLayoutParameter(), nullptr);
    // Null is ignored, both on a fresh widget and later when parameters are present. It cannot be
    // used to take a parameter away.
    w->setLayoutParameter(nullptr);
    EXPECT_EQ(w->getLayoutParameter(), nullptr);

    auto* linear = ui::LinearLayoutParameter::create();
    auto* relative = ui::RelativeLayoutParameter::create();
    w->setLayoutParameter(linear);
    w->setLayoutParameter(relative);
    // The getter answers with the kind that was set last. Setting one kind does not drop the
    // other.
    EXPECT_EQ(w->getLayoutParameter(), relative);
    w->setLayoutParameter(nullptr);
    EXPECT_EQ(w->getLayoutParameter(), relative);
    w->setLayoutParameter(linear);
    EXPECT_EQ(w->getLayoutParameter(), linear);

    // Replacing the parameter of a kind lets the old one go.
    linear->retain();
    // The test holds a reference of its own, taken just above, so the object is sure to exist when
    // its count is read after the exchange. The count must fall by exactly the one that the widget
    // held.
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
    // The margin and the gravity are set to values that can be recognised, so that the copy's
    // parameter can be told from a newly made one.
    source->setLayoutParameter(linear);
    TouchJournal journal;
    source->addTouchEventListener(journal.callback());

    ProbeWidget* childWidget = ProbeWidget::create();
    childWidget->setName("child");
    source->addChild(childWidget);
    // The sprite is there to be left out. The source has two children, and the copy is expected to
    // have just the widget.
    source->addChild(Sprite::create());

    Widget* copy = source->clone();
    ASSERT_NE(copy, nullptr);
    // The static type is Widget, so the cast checks that the copy was made as the source's own
    // class.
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
    // The parameter is copied and not shared, so a later change to the margin of one widget does
    // not move the other.
    EXPECT_NE(copiedParameter, linear);
    EXPECT_TRUE(copiedParameter->getMargin().equals(ui::Margin(1, 2, 3, 4)));
    EXPECT_EQ(copiedParameter->getGravity(), ui::LinearLayoutParameter::LinearGravity::RIGHT);

    // The copy has its own listener: both answer a tap where each sits.
    source->setPosition(Vec2(40, 40));
    copy->setPosition(Vec2(150, 40));
    // Upright and at scale 1 the copy covers x 120 to 180. The source keeps its turn and its
    // double width and ends near x = 102, so the two do not overlap and a tap reaches one of them.
    copy->setRotation(0);
    copy->setScaleX(1);
    scene->addChild(source);
    scene->addChild(copy);
    tap(40, 40);
    tap(150, 40);
    // Both widgets write to the same journal. The second pair of entries can come only from the
    // copy, which was never given a listener here.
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
    // Same name and tag as a1 on purpose. This widget is nearer to the root but in a later branch,
    // so a search by levels would find it first, while a search that finishes one branch before
    // the next finds a1.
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
    // A plain node stands between this widget and the root. The searches go down through widgets
    // only, so the name and both tags of the hidden one stay unfound.
    plain->addChild(hidden);
    Widget* guarded = Widget::create();
    guarded->setName("protected");
    // Protected children are kept apart from the ordinary ones, and the search by name passes them
    // by.
    root->addProtectedChild(guarded);

    // The search begins with the root itself, which can be the answer. A null root simply gives
    // null.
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
    // Zero is the action tag of a widget that was never given one. The root is such a widget and
    // is looked at first, so it is the answer.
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
    // A second registration for touches would show as doubled entries in the journal; one tap has
    // to give one "began" and one "ended".
    w->setTouchEnabled(true);
    tap(50, 50);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"began", "ended"}));
    w->setTouchEnabled(false);
    w->setTouchEnabled(false);
    tap(50, 50);
    // The journal still holds the two entries of the first tap, so the second tap did not get
    // through.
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
    // The two values are the touch types for the beginning and the end of a touch, so the widget
    // disappears once in the middle of a tap and once at its end.
    for (int phase : {0, 2}) {
        ProbeWidget* w = ProbeWidget::create();
        w->setContentSize(Size(40, 40));
        w->setPosition(Vec2(50, 50));
        w->setTouchEnabled(true);
        bool destroyed = false;
        // The flag is captured by reference and lives for one pass of the loop, so the widget has
        // to be destroyed before that pass is over. The widget itself is captured as a plain
        // pointer; retaining it here would keep it from being destroyed at all.
        w->onDestroy = [&destroyed, neighbour, w]() {
            destroyed = true;
            (void)w->getCurrentFocusedWidget();
            neighbour->removeAllChildren();
        };
        w->addTouchEventListener([w, phase](Ref*, Widget::TouchEventType type) {
            if (static_cast<int>(type) == phase) {
                // The listener is replaced while it is running, and the next line still reads the
                // captured pointer. The dispatching code therefore has to keep the called function
                // alive until it returns, and the widget as well, since the scene lets go of it
                // there.
                w->addTouchEventListener(nullptr);
                w->removeFromParent();
            }
        });
        scene->addChild(w);
        // In the pass for phase 0 the widget is already out of the scene when the end of the tap
        // arrives, so that part of the touch must find nothing stale.
        tap(50, 50);
        // A frame goes by before the check, so that references held until the end of the touch or
        // the frame are given up.
        drawFrame();
        EXPECT_TRUE(destroyed) << phase;
    }
}

TEST_F(WidgetTest, DestroyingTheFocusedWidgetEndsNavigation)
{
    // Owned here alone, so the release destroys it.
    auto* w = new Widget();
    // Made with new and not through create, so init has to be called by hand and no release pool
    // holds a second reference.
    ASSERT_TRUE(w->init());
    w->setFocused(true);
    Widget::enableDpadNavigation(true);
    EXPECT_EQ(w->getCurrentFocusedWidget(), w);
    // This drops the single reference. The destructor must clear the shared focus pointer, or the
    // query below would return a destroyed widget.
    w->release();
    Widget* other = Widget::create();
    // The query is made through another widget, as the focused widget is common to them and not a
    // field of one.
    EXPECT_EQ(other->getCurrentFocusedWidget(), nullptr);
    // Navigation is off: a key changes nothing and enabling twice or disabling twice is fine.
    EventKeyboard release(EventKeyboard::KeyCode::KEY_DPAD_DOWN, false);
    // The event lives on the stack, so it must be handled within this call.
    director->getEventDispatcher()->dispatchEvent(&release);
    // Navigation should already have ended with the focused widget, so even the first of these two
    // calls may find nothing to switch off.
    Widget::enableDpadNavigation(false);
    Widget::enableDpadNavigation(false);
}

} // namespace
} // namespace lyra::test
