// The layout managers: vertical and horizontal boxes with gravity and margins, relative
// placement against the parent and against named siblings in several passes, the
// parameters' cloning and the boxes' factories.
#include "ui/UITestSupport.h"

#include "ui/UIHBox.h"
#include "ui/UILayoutManager.h"
#include "ui/UIRelativeBox.h"
#include "ui/UIVBox.h"

namespace lyra::test {
namespace {

using ui::Layout;
using ui::LinearLayoutParameter;
using ui::Margin;
using ui::RelativeLayoutParameter;
using ui::Widget;
using Gravity = LinearLayoutParameter::LinearGravity;
using Align = RelativeLayoutParameter::RelativeAlign;

// The expected positions in these tests are those of the anchor point, so the anchor decides how
// much of the size is added: half of it by default, nothing for (0, 0).
Widget* box(const Size& size, const Vec2& anchor = Vec2(0.5f, 0.5f))
{
    Widget* w = Widget::create();
    w->setContentSize(size);
    w->setAnchorPoint(anchor);
    return w;
}

// Margins are given as left, top, right, bottom.
LinearLayoutParameter* linear(Gravity gravity, const Margin& margin)
{
    auto* p = LinearLayoutParameter::create();
    p->setGravity(gravity);
    p->setMargin(margin);
    return p;
}

// The name is what siblings refer to, and the second string names the sibling to align with. It
// stays empty when aligning against the parent.
RelativeLayoutParameter* relative(Align align, const std::string& name, const std::string& to,
                                  const Margin& margin = Margin())
{
    auto* p = RelativeLayoutParameter::create();
    p->setAlign(align);
    p->setRelativeName(name);
    p->setRelativeToWidgetName(to);
    p->setMargin(margin);
    return p;
}

class LayoutManagerTest : public UITest
{
protected:
    // Lays out once, as a frame would.
    void layOut(Layout* layout)
    {
        // A layout already attached must not be added to the scene a second time, so a test may
        // call this more than once.
        if (!layout->getParent()) {
            scene->addChild(layout);
        }
        drawFrame();
    }
};

// Children are stacked downwards from the top edge, and the bottom margin of one adds to the top
// margin of the next.
TEST_F(LayoutManagerTest, VerticalBoxStacksChildrenWithTheirMargins)
{
    ui::VBox* vbox = ui::VBox::create(Size(100, 300));
    Widget* first = box(Size(100, 50));
    // The top edge is at 300 - 10 = 290 and the bottom at 240, so the centre is at 265. The bottom
    // margin of 5 then moves the start for the next child to 235.
    first->setLayoutParameter(linear(Gravity::NONE, Margin(0, 10, 0, 5)));
    Widget* second = box(Size(100, 50));
    // From 235, the top margin of 20 gives a top edge at 215; less half of 50, that is 190.
    second->setLayoutParameter(linear(Gravity::NONE, Margin(0, 20, 0, 0)));
    vbox->addChild(first);
    vbox->addChild(second);
    layOut(vbox);
    EXPECT_EQ(first->getPosition(), Vec2(50, 265));
    EXPECT_EQ(second->getPosition(), Vec2(50, 190));
}

TEST_F(LayoutManagerTest, GravityPlacesChildrenOnTheCrossAxis)
{
    struct Case
    {
        const char* what;
        Layout::Type type;
        // One case casts 42, which matches no gravity. The child must then land at the top left
        // like one with NONE.
        Gravity gravity;
        // Not every margin counts. RIGHT gives 200 - 40 + 20 = 180 whatever the right margin of 9.
        // BOTTOM gives half the height, 10, despite a bottom margin of 10, while a top margin of 7
        // lowers it to 10 - 7 = 3.
        Margin margin;
        Vec2 anchor;
        // Where the anchor lands. For "vertical none" that is 3 + 20 = 23 across and 100 - 4 - 10
        // = 86 up; for "vertical centre", with its anchor at the top left, (200 - 40) / 2 = 80 and
        // the full height of 100.
        Vec2 expected;
    };
    // Layout 200 × 100, child 40 × 20.
    const Case cases[] = {
        {"vertical none", Layout::Type::VERTICAL, Gravity::NONE, Margin(3, 4, 5, 6), Vec2(0.5f, 0.5f), Vec2(23, 86)},
        {"vertical left", Layout::Type::VERTICAL, Gravity::LEFT, Margin(), Vec2(0, 0), Vec2(0, 80)},
        {"vertical right ignores the right margin", Layout::Type::VERTICAL, Gravity::RIGHT, Margin(0, 0, 9, 0),
         Vec2(0.5f, 0.5f), Vec2(180, 90)},
        {"vertical centre", Layout::Type::VERTICAL, Gravity::CENTER_HORIZONTAL, Margin(), Vec2(0, 1), Vec2(80, 100)},
        {"vertical with an unknown gravity", Layout::Type::VERTICAL, Gravity(42), Margin(), Vec2(0.5f, 0.5f),
         Vec2(20, 90)},
        {"horizontal none", Layout::Type::HORIZONTAL, Gravity::NONE, Margin(3, 4, 5, 6), Vec2(0.5f, 0.5f),
         Vec2(23, 86)},
        {"horizontal bottom keeps its bottom margin out", Layout::Type::HORIZONTAL, Gravity::BOTTOM,
         Margin(0, 0, 0, 10), Vec2(0.5f, 0.5f), Vec2(20, 10)},
        {"horizontal bottom is moved down by its top margin", Layout::Type::HORIZONTAL, Gravity::BOTTOM,
         Margin(0, 7, 0, 0), Vec2(0.5f, 0.5f), Vec2(20, 3)},
        {"horizontal centre", Layout::Type::HORIZONTAL, Gravity::CENTER_VERTICAL, Margin(), Vec2(0, 0), Vec2(0, 40)},
    };
    for (const Case& c : cases) {
        scene->removeAllChildren();
        Layout* layout = Layout::create();
        layout->setContentSize(Size(200, 100));
        layout->setLayoutType(c.type);
        Widget* child = box(Size(40, 20), c.anchor);
        // Set before the child is added, so the layout finds a linear parameter in place and has
        // no need to supply one.
        child->setLayoutParameter(linear(c.gravity, c.margin));
        layout->addChild(child);
        layOut(layout);
        EXPECT_EQ(child->getPosition(), c.expected) << c.what;
    }
}

TEST_F(LayoutManagerTest, HorizontalBoxAddsRightAndLeftMarginsBetweenNeighbours)
{
    ui::HBox* hbox = ui::HBox::create(Size(300, 100));
    Widget* a = box(Size(40, 20), Vec2(0, 0));
    a->setLayoutParameter(linear(Gravity::NONE, Margin(5, 0, 7, 0)));
    Widget* b = box(Size(30, 20), Vec2(0, 0));
    b->setLayoutParameter(linear(Gravity::NONE, Margin(11, 0, 0, 0)));
    // A plain node and a widget without a linear parameter keep their places.
    Node* plain = Node::create();
    // Not a widget, so it can carry no layout parameter. It is added between the two neighbours to
    // show that it takes no room in the row either.
    plain->setPosition(Vec2(1, 2));
    hbox->addChild(a);
    hbox->addChild(plain);
    hbox->addChild(b);
    Widget* loose = box(Size(10, 10));
    hbox->addChild(loose);
    // Given after addChild(), since the box supplies a linear parameter to a widget that arrives
    // without one. This base parameter then becomes the current one, and the box passes the widget
    // over.
    loose->setLayoutParameter(ui::LayoutParameter::create());
    loose->setPosition(Vec2(3, 4));
    layOut(hbox);
    EXPECT_EQ(a->getPosition(), Vec2(5, 80));
    // The left margin, the width of a, its right margin and then b's left margin: 63. Margins
    // between neighbours add up; the larger one does not swallow the other.
    EXPECT_EQ(b->getPosition(), Vec2(5 + 40 + 7 + 11, 80));
    EXPECT_EQ(plain->getPosition(), Vec2(1, 2));
    EXPECT_EQ(loose->getPosition(), Vec2(3, 4));
}

TEST_F(LayoutManagerTest, RelativeAlignsAgainstTheParent)
{
    struct Case
    {
        Align align;
        // Left is 1 + 10 = 11, right 200 - 3 - 10 = 187, top 100 - 2 - 5 = 93 and bottom 4 + 5 =
        // 9. On a centred axis the margins are left out, giving plain 100 or 50. The cast 77
        // matches no alignment, so the child stays at the origin with neither margin nor half size
        // added.
        Vec2 expected; // child 20 × 10, anchor (0.5, 0.5), layout 200 × 100, margin (1, 2, 3, 4)
    };
    const Case cases[] = {
        {Align::NONE, Vec2(11, 93)},
        {Align::PARENT_TOP_LEFT, Vec2(11, 93)},
        {Align::PARENT_TOP_CENTER_HORIZONTAL, Vec2(100, 93)},
        {Align::PARENT_TOP_RIGHT, Vec2(187, 93)},
        {Align::PARENT_LEFT_CENTER_VERTICAL, Vec2(11, 50)},
        {Align::CENTER_IN_PARENT, Vec2(100, 50)},
        {Align::PARENT_RIGHT_CENTER_VERTICAL, Vec2(187, 50)},
        {Align::PARENT_LEFT_BOTTOM, Vec2(11, 9)},
        {Align::PARENT_BOTTOM_CENTER_HORIZONTAL, Vec2(100, 9)},
        {Align::PARENT_RIGHT_BOTTOM, Vec2(187, 9)},
        {Align(77), Vec2(0, 0)},
    };
    for (const Case& c : cases) {
        scene->removeAllChildren();
        ui::RelativeBox* layout = ui::RelativeBox::create(Size(200, 100));
        Widget* child = box(Size(20, 10));
        child->setLayoutParameter(relative(c.align, "", "", Margin(1, 2, 3, 4)));
        layout->addChild(child);
        layOut(layout);
        // A scoped enum has no stream output, hence the cast to show which case failed.
        EXPECT_EQ(child->getPosition(), c.expected) << static_cast<int>(c.align);
    }
}

TEST_F(LayoutManagerTest, RelativeAlignsAgainstASibling)
{
    // The sibling S: 40 × 20 at (100, 50) with anchor (0.5, 0.5), so left 80, right 120,
    // bottom 40, top 60. The child: 10 × 10, anchor (0, 0), margin (1, 2, 3, 4).
    struct Case
    {
        Align align;
        // Above: 60 + 4 = 64; below: 40 - 10 - 2 = 28; left of: 80 - 10 - 3 = 67; right of: 120 +
        // 1 = 121. Aligned edges use the margin on that side, so the right edges give 120 - 10 - 3
        // = 107 and the top edges 60 - 10 - 2 = 48. Centred axes ignore margins: 100 - 5 = 95 and
        // 50 - 5 = 45.
        Vec2 expected;
    };
    const Case cases[] = {
        {Align::LOCATION_ABOVE_LEFTALIGN, Vec2(81, 64)},
        {Align::LOCATION_ABOVE_CENTER, Vec2(95, 64)},
        {Align::LOCATION_ABOVE_RIGHTALIGN, Vec2(107, 64)},
        {Align::LOCATION_LEFT_OF_TOPALIGN, Vec2(67, 48)},
        {Align::LOCATION_LEFT_OF_CENTER, Vec2(67, 45)},
        {Align::LOCATION_LEFT_OF_BOTTOMALIGN, Vec2(67, 44)},
        {Align::LOCATION_RIGHT_OF_TOPALIGN, Vec2(121, 48)},
        {Align::LOCATION_RIGHT_OF_CENTER, Vec2(121, 45)},
        {Align::LOCATION_RIGHT_OF_BOTTOMALIGN, Vec2(121, 44)},
        {Align::LOCATION_BELOW_LEFTALIGN, Vec2(81, 28)},
        {Align::LOCATION_BELOW_CENTER, Vec2(95, 28)},
        {Align::LOCATION_BELOW_RIGHTALIGN, Vec2(107, 28)},
    };
    for (const Case& c : cases) {
        scene->removeAllChildren();
        ui::RelativeBox* layout = ui::RelativeBox::create(Size(200, 100));
        // The child comes first: it waits a pass for its sibling.
        Widget* child = box(Size(10, 10), Vec2(0, 0));
        child->setLayoutParameter(relative(c.align, "child", "sibling", Margin(1, 2, 3, 4)));
        Widget* sibling = box(Size(40, 20));
        // Its name must match the string given to the child above, and being aligned to the parent
        // it can be placed in the first pass.
        sibling->setLayoutParameter(relative(Align::CENTER_IN_PARENT, "sibling", ""));
        layout->addChild(child);
        layout->addChild(sibling);
        layOut(layout);
        // Checked first because every expected child position is derived from it.
        EXPECT_EQ(sibling->getPosition(), Vec2(100, 50));
        EXPECT_EQ(child->getPosition(), c.expected) << static_cast<int>(c.align);
    }
}

// A child can be placed only once the sibling it names has been, so the manager walks the children
// repeatedly. The limit on the number of walks is what ends the loop when two children wait for
// each other.
TEST_F(LayoutManagerTest, RelativePassesAreBoundedByTheWidgetCount)
{
    ui::RelativeBox* layout = ui::RelativeBox::create(Size(200, 100));
    // Two children naming each other never resolve; one naming nobody sits at the origin
    // plus its margins; a chain of three resolves whatever the order.
    Widget* a = box(Size(10, 10));
    a->setLayoutParameter(relative(Align::LOCATION_BELOW_CENTER, "a", "b"));
    // Distinct starting positions away from the origin show that an unresolved child is left where
    // it was, not moved to (0, 0).
    a->setPosition(Vec2(-1, -1));
    Widget* b = box(Size(10, 10));
    b->setLayoutParameter(relative(Align::LOCATION_BELOW_CENTER, "b", "a"));
    b->setPosition(Vec2(-2, -2));
    Widget* orphan = box(Size(10, 10));
    // With no sibling found, the left margin of 6 moves it right and the top margin of 7 moves it
    // down, to (6, -7).
    orphan->setLayoutParameter(relative(Align::LOCATION_BELOW_LEFTALIGN, "o", "missing", Margin(6, 7, 0, 0)));
    Widget* c3 = box(Size(10, 10), Vec2(0, 0));
    // The chain is added in reverse, its worst order: c1 is placed in the first pass, c2 in the
    // second and c3 in the third.
    c3->setLayoutParameter(relative(Align::LOCATION_RIGHT_OF_BOTTOMALIGN, "c3", "c2"));
    Widget* c2 = box(Size(10, 10), Vec2(0, 0));
    c2->setLayoutParameter(relative(Align::LOCATION_RIGHT_OF_BOTTOMALIGN, "c2", "c1"));
    Widget* c1 = box(Size(10, 10), Vec2(0, 0));
    c1->setLayoutParameter(relative(Align::PARENT_LEFT_BOTTOM, "c1", ""));
    for (Widget* w : {a, b, orphan, c3, c2, c1}) {
        layout->addChild(w);
    }
    // A manager of the test's own is run directly on the layout, without a scene or a frame, so
    // that its pass count can be read afterwards.
    auto* manager = ui::RelativeLayoutManager::create();
    manager->doLayout(layout);
    // Six children allow six passes. The chain is done after three, but a and b stay open, so the
    // manager goes on to the limit.
    EXPECT_EQ(manager->getLastPassCount(), 6);
    EXPECT_EQ(a->getPosition(), Vec2(-1, -1));
    EXPECT_EQ(b->getPosition(), Vec2(-2, -2));
    EXPECT_EQ(orphan->getPosition(), Vec2(6, -7));
    EXPECT_EQ(c1->getPosition(), Vec2(0, 0));
    EXPECT_EQ(c2->getPosition(), Vec2(10, 0));
    // Each link starts at the right edge of the one before, 0, 10, 20, and shares its bottom edge.
    EXPECT_EQ(c3->getPosition(), Vec2(20, 0));
}

TEST_F(LayoutManagerTest, SwitchingTypeSuppliesMissingParametersAndKeepsOthers)
{
    ui::VBox* layout = ui::VBox::create(Size(200, 100));
    Widget* w = box(Size(10, 10));
    layout->addChild(w);
    // The widget had no parameter of its own; the vertical box supplied this one when the widget
    // was added.
    auto* givenLinear = dynamic_cast<LinearLayoutParameter*>(w->getLayoutParameter());
    ASSERT_NE(givenLinear, nullptr);
    // Keeps the object alive for the count below even if the widget were to let go of it.
    givenLinear->retain();
    const unsigned held = givenLinear->getReferenceCount();
    layout->setLayoutType(Layout::Type::RELATIVE);
    // The missing relative parameter was supplied by the switch and is now the one that the widget
    // reports as current.
    EXPECT_NE(dynamic_cast<RelativeLayoutParameter*>(w->getLayoutParameter()), nullptr);
    // The linear parameter stays in the widget's map.
    EXPECT_EQ(givenLinear->getReferenceCount(), held);
    givenLinear->release();
    layout->setLayoutType(Layout::Type::VERTICAL);
    // The current parameter follows the layout's type back again.
    EXPECT_NE(dynamic_cast<LinearLayoutParameter*>(w->getLayoutParameter()), nullptr);
    // Absolute supplies nothing and lays out nothing.
    layout->setLayoutType(Layout::Type::ABSOLUTE);
    Widget* later = box(Size(10, 10));
    layout->addChild(later);
    // Unlike the vertical box above, an absolute layout leaves an added widget without any
    // parameter.
    EXPECT_EQ(later->getLayoutParameter(), nullptr);
}

TEST_F(LayoutManagerTest, ParametersCloneTheirOwnFieldsButNotThePlacedFlag)
{
    auto* model = relative(Align::LOCATION_BELOW_CENTER, "me", "you", Margin(1, 2, 3, 4));
    // clone() returns the base type; the cast also proves that the copy has the model's own class.
    auto* copy = dynamic_cast<RelativeLayoutParameter*>(model->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, model);
    EXPECT_EQ(copy->getAlign(), Align::LOCATION_BELOW_CENTER);
    EXPECT_EQ(copy->getRelativeName(), "me");
    EXPECT_EQ(copy->getRelativeToWidgetName(), "you");
    EXPECT_TRUE(copy->getMargin().equals(Margin(1, 2, 3, 4)));
    EXPECT_EQ(copy->getLayoutType(), ui::LayoutParameter::Type::RELATIVE);

    // A linear parameter copying a relative model takes only its margin.
    auto* lin = LinearLayoutParameter::create();
    // Set to a value before copying, so that the check below can tell whether the copy touched it.
    lin->setGravity(Gravity::TOP);
    // Parameters of different kinds share just the base part, so the margin is taken over and the
    // alignment and names are passed by.
    lin->copyProperties(model);
    EXPECT_EQ(lin->getGravity(), Gravity::TOP);
    EXPECT_TRUE(lin->getMargin().equals(Margin(1, 2, 3, 4)));
    EXPECT_EQ(ui::LayoutParameter::create()->clone()->getLayoutType(), ui::LayoutParameter::Type::NONE);
}

TEST_F(LayoutManagerTest, BoxFactoriesSetTypeSizeAndAnchor)
{
    // Each row pairs a freshly made box with the type its factory must have set.
    struct Case
    {
        Layout* layout;
        Layout::Type type;
    };
    const Case cases[] = {
        {ui::VBox::create(Size(200, 100)), Layout::Type::VERTICAL},
        {ui::HBox::create(Size(200, 100)), Layout::Type::HORIZONTAL},
        {ui::RelativeBox::create(Size(200, 100)), Layout::Type::RELATIVE},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.layout, nullptr);
        EXPECT_EQ(c.layout->getLayoutType(), c.type);
        EXPECT_EQ(c.layout->getContentSize(), Size(200, 100));
        // A zero anchor makes a box's position its lower left corner, unlike the children made by
        // box() with their centred anchor.
        EXPECT_EQ(c.layout->getAnchorPoint(), Vec2::ZERO);
        // The boxes report the name of their base class, so this text does not tell them apart.
        EXPECT_EQ(c.layout->getDescription(), "Layout");
    }
    EXPECT_EQ(ui::VBox::create()->getContentSize(), Size::ZERO);
    // A plain layout starts out arranging nothing; children keep the positions they are given.
    EXPECT_EQ(ui::Layout::create()->getLayoutType(), Layout::Type::ABSOLUTE);
}

} // namespace
} // namespace lyra::test
