// The portable GL view: design resolution policies, viewport and scissor conversion, and the
// process-wide table of live touches.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "base/Touch.h"
#include "platform/GLView.h"

namespace lyra::test {
namespace {

// The portable layer alone: the four device operations do nothing here.
class ProtocolView : public GLViewProtocol
{
public:
    // With these four filled in the class can be instantiated without a window or context, so any
    // result the tests see comes from the base class.
    void end() override {}
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}

    using GLViewProtocol::exchangeTouchInSlot;
};

// One table row: the frame and the requested design size go in, everything from scaleX down is
// expected back. Rows are aggregate initialised, so reordering members silently shifts their
// values.
struct PolicyCase
{
    const char* name;
    float frameW, frameH;
    float designW, designH;
    ResolutionPolicy policy;
    // Frame pixels per design unit. The two differ only when the policy stretches each axis on its
    // own.
    float scaleX, scaleY;
    // In frame pixels. The origin goes negative when the scaled design is larger than the frame.
    Rect viewport;
    // Differs from the requested size under the fixed policies, which keep one side and derive the
    // other from the frame.
    Size designAfter;
    Size visibleSize;
    // In design units: the part of the design cut off at the left and bottom, (640 - 540.8451) / 2
    // = 49.5775 for the no border row.
    Vec2 visibleOrigin;
};

// Wide enough for float arithmetic and for the table's literals, which are rounded to four
// decimals.
constexpr float kTolerance = 0.01f;

// Compares each component with a tolerance and without stopping at the first mismatch. The label
// tells which rectangle failed, since the reported location is inside this helper.
void expectRectNear(const Rect& actual, const Rect& expected, const char* what)
{
    EXPECT_NEAR(actual.origin.x, expected.origin.x, kTolerance) << what;
    EXPECT_NEAR(actual.origin.y, expected.origin.y, kTolerance) << what;
    EXPECT_NEAR(actual.size.width, expected.size.width, kTolerance) << what;
    EXPECT_NEAR(actual.size.height, expected.size.height, kTolerance) << what;
}

TEST(GLViewDesignResolution, PoliciesGiveScalesViewportAndVisibleArea)
{
    const float s1136 = 1136.0f / 960.0f;
    // The axis ratios for 1136 × 640 are 1.1833 and 1. Show all takes the smaller, so 960 pixels
    // are centred at (1136 - 960) / 2 = 88. No border takes the larger, so the height is 757.33
    // and the origin (640 - 757.33) / 2 = -58.67. Fixed width derives 640 / 1.1833 = 540.85 and
    // rounds it up to 541, which makes the viewport 640.18 high, slightly more than the frame.
    const PolicyCase cases[] = {
        {"1136 exact fit", 1136, 640, 960, 640, ResolutionPolicy::EXACT_FIT, s1136, 1, Rect(0, 0, 1136, 640),
         Size(960, 640), Size(960, 640), Vec2(0, 0)},
        {"1136 show all", 1136, 640, 960, 640, ResolutionPolicy::SHOW_ALL, 1, 1, Rect(88, 0, 960, 640),
         Size(960, 640), Size(960, 640), Vec2(0, 0)},
        {"1136 no border", 1136, 640, 960, 640, ResolutionPolicy::NO_BORDER, s1136, s1136,
         Rect(0, -58.6667f, 1136, 757.3333f), Size(960, 640), Size(960, 540.8451f), Vec2(0, 49.5775f)},
        {"1136 fixed height", 1136, 640, 960, 640, ResolutionPolicy::FIXED_HEIGHT, 1, 1,
         Rect(0, 0, 1136, 640), Size(1136, 640), Size(1136, 640), Vec2(0, 0)},
        {"1136 fixed width", 1136, 640, 960, 640, ResolutionPolicy::FIXED_WIDTH, s1136, s1136,
         Rect(0, (640 - 541 * s1136) / 2, 1136, 541 * s1136), Size(960, 541), Size(960, 541), Vec2(0, 0)},
        {"960 exact fit", 960, 640, 960, 640, ResolutionPolicy::EXACT_FIT, 1, 1, Rect(0, 0, 960, 640),
         Size(960, 640), Size(960, 640), Vec2(0, 0)},
        {"960 show all", 960, 640, 960, 640, ResolutionPolicy::SHOW_ALL, 1, 1, Rect(0, 0, 960, 640),
         Size(960, 640), Size(960, 640), Vec2(0, 0)},
        {"960 no border", 960, 640, 960, 640, ResolutionPolicy::NO_BORDER, 1, 1, Rect(0, 0, 960, 640),
         Size(960, 640), Size(960, 640), Vec2(0, 0)},
        {"960 fixed height", 960, 640, 960, 640, ResolutionPolicy::FIXED_HEIGHT, 1, 1, Rect(0, 0, 960, 640),
         Size(960, 640), Size(960, 640), Vec2(0, 0)},
        {"480 exact fit", 480, 320, 960, 640, ResolutionPolicy::EXACT_FIT, 0.5f, 0.5f, Rect(0, 0, 480, 320),
         Size(960, 640), Size(960, 640), Vec2(0, 0)},
        {"2048 fixed width", 2048, 1536, 960, 640, ResolutionPolicy::FIXED_WIDTH, 2048.0f / 960,
         2048.0f / 960, Rect(0, (1536 - 720 * (2048.0f / 960)) / 2, 2048, 720 * (2048.0f / 960)),
         Size(960, 720), Size(960, 720), Vec2(0, 0)},
        {"2048 show all", 2048, 1536, 960, 640, ResolutionPolicy::SHOW_ALL, 2048.0f / 960, 2048.0f / 960,
         Rect(0, (1536 - 640 * (2048.0f / 960)) / 2, 2048, 640 * (2048.0f / 960)), Size(960, 640),
         Size(960, 640), Vec2(0, 0)},
        {"2048 fixed height", 2048, 1536, 960, 640, ResolutionPolicy::FIXED_HEIGHT, 2.4f, 2.4f,
         Rect((2048 - 854 * 2.4f) / 2, 0, 854 * 2.4f, 1536), Size(854, 640), Size(854, 640), Vec2(0, 0)},
    };

    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh view per row keeps the scale or viewport of one policy from leaking into the
        // next.
        ProtocolView view;
        // The frame must come first: the design call derives scale and viewport from it, and
        // setting the frame later would overwrite the design size.
        view.setFrameSize(c.frameW, c.frameH);
        view.setDesignResolutionSize(c.designW, c.designH, c.policy);

        EXPECT_NEAR(view.getScaleX(), c.scaleX, 1e-4f);
        EXPECT_NEAR(view.getScaleY(), c.scaleY, 1e-4f);
        expectRectNear(view.getViewPortRect(), c.viewport, "viewport");
        // The expected design sizes are whole numbers even where a side is derived, so they need
        // no tolerance.
        EXPECT_EQ(view.getDesignResolutionSize(), c.designAfter);
        EXPECT_EQ(view.getResolutionPolicy(), c.policy);
        const Size visible = view.getVisibleSize();
        EXPECT_NEAR(visible.width, c.visibleSize.width, kTolerance);
        EXPECT_NEAR(visible.height, c.visibleSize.height, kTolerance);
        const Vec2 origin = view.getVisibleOrigin();
        EXPECT_NEAR(origin.x, c.visibleOrigin.x, kTolerance);
        EXPECT_NEAR(origin.y, c.visibleOrigin.y, kTolerance);
        // The combined rectangle has to agree with the separate size and origin getters.
        expectRectNear(view.getVisibleRect(), Rect(c.visibleOrigin, c.visibleSize), "visible rect");
    }
}

TEST(GLViewDesignResolution, ListenerHearsEveryRecomputationWithTheWidenedSize)
{
    std::vector<Size> heard;
    GLViewProtocol* heardView = nullptr;
    // The listener is static and serves every view, which is why it is passed the view that
    // recomputed.
    GLViewProtocol::setDesignResolutionListener([&](GLViewProtocol* v, const Size& size) {
        heardView = v;
        heard.push_back(size);
    });

    ProtocolView view;
    view.setFrameSize(1136, 640);
    EXPECT_TRUE(heard.empty()) << "setFrameSize recomputes nothing";
    view.setDesignResolutionSize(960, 640, ResolutionPolicy::FIXED_HEIGHT);
    ASSERT_EQ(heard.size(), 1u);
    // Fixed height gives scale 640 / 640 = 1 and width 1136 / 1, so the listener gets 1136 and not
    // the requested 960. It is told after the policy has adjusted the size.
    EXPECT_EQ(heard[0], Size(1136, 640));
    EXPECT_EQ(heardView, &view);

    // Without a frame nothing is computed and nobody is told.
    ProtocolView empty;
    // The requested size is still stored. Only the derived values are left alone: the scale stays
    // 1, where a zero frame would have produced 0.
    empty.setDesignResolutionSize(960, 640, ResolutionPolicy::SHOW_ALL);
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(empty.getDesignResolutionSize(), Size(960, 640));
    EXPECT_EQ(empty.getScaleX(), 1.0f);

    // The lambda refers to locals of this test, so it is removed before they go out of scope.
    GLViewProtocol::setDesignResolutionListener(nullptr);
}

TEST(GLViewDesignResolution, UnsetPolicyIsReportedAndStretches)
{
    ProtocolView view;
    EXPECT_EQ(view.getResolutionPolicy(), ResolutionPolicy::UNKNOWN);
    EXPECT_EQ(view.getScaleX(), 1.0f);
    EXPECT_EQ(view.getScaleY(), 1.0f);
    view.setFrameSize(1136, 640);

    // The message goes to standard output, so capturing has to start before the call that prints
    // it.
    testing::internal::CaptureStdout();
    view.setDesignResolutionSize(960, 640, ResolutionPolicy::UNKNOWN);
    // The whole output is compared, so one extra line would fail. The call carries on after the
    // message and computes the same values as exact fit: each axis gets its own ratio and the
    // viewport fills the frame.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lyra: Assert failed: should set resolutionPolicy\n");
    EXPECT_NEAR(view.getScaleX(), 1136.0f / 960, 1e-5f);
    EXPECT_EQ(view.getScaleY(), 1.0f);
    expectRectNear(view.getViewPortRect(), Rect(0, 0, 1136, 640), "viewport");
}

TEST(GLViewDesignResolution, ZeroDesignSizeChangesNothing)
{
    ProtocolView view;
    view.setFrameSize(1136, 640);
    view.setDesignResolutionSize(960, 640, ResolutionPolicy::SHOW_ALL);
    const Rect viewport = view.getViewPortRect();

    // Each call zeroes one side and names a policy other than the current one, so even a partly
    // applied update would show up below.
    view.setDesignResolutionSize(0, 480, ResolutionPolicy::EXACT_FIT);
    view.setDesignResolutionSize(320, 0, ResolutionPolicy::NO_BORDER);
    EXPECT_EQ(view.getDesignResolutionSize(), Size(960, 640));
    EXPECT_EQ(view.getResolutionPolicy(), ResolutionPolicy::SHOW_ALL);
    EXPECT_EQ(view.getViewPortRect(), viewport);
    // Still the show all scale, the smaller of 1136 / 960 and 640 / 640.
    EXPECT_EQ(view.getScaleX(), 1.0f);
}

TEST(GLViewDesignResolution, FrameSizeSetsBothSizesAndNameIsKept)
{
    ProtocolView view;
    view.setFrameSize(1136, 640);
    view.setDesignResolutionSize(960, 640, ResolutionPolicy::SHOW_ALL);
    // A second frame size discards the 960 × 640 design: until a new design resolution is set,
    // design and frame are the same size.
    view.setFrameSize(2048, 1536);
    EXPECT_EQ(view.getFrameSize(), Size(2048, 1536));
    EXPECT_EQ(view.getDesignResolutionSize(), Size(2048, 1536));
    // No recomputation: the old viewport stays until the next design resolution.
    EXPECT_EQ(view.getViewPortRect(), Rect(88, 0, 960, 640));

    view.setViewName("Lyra view");
    EXPECT_EQ(view.getViewName(), "Lyra view");
}

// Viewport and scissor boxes land in real GL state.
class GLViewBoxes : public HeadlessGLTest
{
};

// The numbers are chosen so that rounding and truncation give different integers, for example
// 11.83 becomes 11 and not 12.
TEST_F(GLViewBoxes, ViewportAndScissorAreScaledOffsetAndTruncated)
{
    ProtocolView view;
    view.setFrameSize(1136, 640);
    view.setDesignResolutionSize(960, 640, ResolutionPolicy::NO_BORDER);
    const float s = 1136.0f / 960;

    // Arguments are design points. The viewport origin of the no border policy, (0, -58.67), is
    // added after scaling, and width and height are only scaled.
    view.setViewPortInPoints(10, 20, 100, 50);
    // GL fills in x, y, width and height, in that order.
    GLint box[4] = {};
    glGetIntegerv(GL_VIEWPORT, box);
    EXPECT_EQ(box[0], 11);  // 11.83
    EXPECT_EQ(box[1], -34); // 23.67 - 58.67 lands just above -35 and truncates towards zero
    EXPECT_EQ(box[2], 118); // 118.33
    EXPECT_EQ(box[3], 59);  // 59.17

    view.setScissorInPoints(10, 100, 100, 50);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 11);  // 11.83
    EXPECT_EQ(box[1], 59);  // 118.33 - 58.67 = 59.67
    EXPECT_EQ(box[2], 118); // 118.33
    EXPECT_EQ(box[3], 59);  // 59.17

    // The rectangle is converted back from the integer box GL holds, so the lost fractions stay
    // lost: x returns as 11 / 1.1833 = 9.30 instead of 10, and y as (59 + 58.67) / 1.1833 = 99.44
    // instead of 100.
    const Rect back = view.getScissorRect();
    EXPECT_NEAR(back.origin.x, 11 / s, 1e-3f);
    EXPECT_NEAR(back.origin.y, (59 + 58.666667f) / s, 1e-3f);
    EXPECT_NEAR(back.size.width, 118 / s, 1e-3f);
    EXPECT_NEAR(back.size.height, 59 / s, 1e-3f);

    // The test is switched directly through GL, behind the view's back, so the view has to ask GL
    // and cannot rely on a flag of its own.
    glDisable(GL_SCISSOR_TEST);
    EXPECT_FALSE(view.isScissorEnabled());
    glEnable(GL_SCISSOR_TEST);
    EXPECT_TRUE(view.isScissorEnabled());
    glDisable(GL_SCISSOR_TEST);
}

// The touch table is process-wide: each test ends every finger it put down.
class GLViewTouches : public ::testing::Test
{
protected:
    // A copy of what one dispatch showed. The values are copied because the touch objects change
    // with later moves and may be released once the finger ends. The vectors run in parallel: one
    // index is one touch.
    struct Dispatch
    {
        EventTouch::EventCode code;
        // These are slot numbers, not the native finger ids passed to the handlers.
        std::vector<int> ids;
        std::vector<Vec2> points;
        std::vector<Vec2> previous;
        std::vector<Vec2> starts;
    };

    void SetUp() override
    {
        view.setFrameSize(1136, 640);
        // Gives scale 1 and a viewport at x 88, so in most tests a design x is the raw x minus 88
        // and y is unchanged.
        view.setDesignResolutionSize(960, 640, ResolutionPolicy::SHOW_ALL);
        // The dispatcher is static and captures this fixture, so TearDown has to remove it before
        // the fixture dies.
        GLViewProtocol::setTouchesDispatcher(
            [this](EventTouch::EventCode code, const std::vector<Touch*>& touches) {
                Dispatch d{code, {}, {}, {}, {}};
                for (Touch* t : touches) {
                    d.ids.push_back(t->getID());
                    d.points.push_back(t->getLocationInView());
                    d.previous.push_back(t->getPreviousLocationInView());
                    d.starts.push_back(t->getStartLocationInView());
                    // An extra reference lets a test inspect the touch after the table has let go
                    // of it. It stays off by default.
                    if (keepTouches) {
                        t->retain();
                        kept.push_back(t);
                    }
                }
                dispatches.push_back(d);
            });
    }

    void TearDown() override
    {
        // Every id ever used is cancelled, including those already ended or refused. That is
        // harmless because the handlers ignore ids they don't know.
        std::vector<intptr_t> ids(used.begin(), used.end());
        // One array serves as both x and y, since nobody looks at the positions of these cancels.
        std::vector<float> zeros(ids.size(), 0.0f);
        // Removed before the cancels below, so that cleanup is neither recorded nor adds
        // references to kept.
        GLViewProtocol::setTouchesDispatcher(nullptr);
        if (!ids.empty()) {
            view.handleTouchesCancel(static_cast<int>(ids.size()), ids.data(), zeros.data(), zeros.data());
        }
        for (Touch* t : kept) {
            t->release();
        }
        // A finger left behind would occupy a slot in the next test and shift the ids it expects.
        EXPECT_EQ(GLViewProtocol::getLiveTouchCount(), 0);
    }

    // The count is taken from ids alone, so xs and ys need at least as many entries, and surplus
    // coordinates are never read. The vectors are taken by value because the handlers want
    // pointers to non-const data.
    void call(void (GLViewProtocol::*handler)(int, intptr_t[], float[], float[]), std::vector<intptr_t> ids,
              std::vector<float> xs, std::vector<float> ys)
    {
        // Recorded before the call and whether or not the finger is accepted, so TearDown can't
        // miss one.
        used.insert(ids.begin(), ids.end());
        (view.*handler)(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
    }
    void begin(std::vector<intptr_t> ids, std::vector<float> xs, std::vector<float> ys)
    {
        call(&GLViewProtocol::handleTouchesBegin, std::move(ids), std::move(xs), std::move(ys));
    }
    void move(std::vector<intptr_t> ids, std::vector<float> xs, std::vector<float> ys)
    {
        call(&GLViewProtocol::handleTouchesMove, std::move(ids), std::move(xs), std::move(ys));
    }
    void end(std::vector<intptr_t> ids, std::vector<float> xs, std::vector<float> ys)
    {
        call(&GLViewProtocol::handleTouchesEnd, std::move(ids), std::move(xs), std::move(ys));
    }
    void cancel(std::vector<intptr_t> ids, std::vector<float> xs, std::vector<float> ys)
    {
        call(&GLViewProtocol::handleTouchesCancel, std::move(ids), std::move(xs), std::move(ys));
    }

    ProtocolView view;
    std::vector<Dispatch> dispatches;
    // A set, because tests repeat ids across calls and even within one call.
    std::set<intptr_t> used;
    bool keepTouches = false;
    // A touch appears once for each dispatch that kept it, and each entry owns one reference.
    std::vector<Touch*> kept;
};

TEST_F(GLViewTouches, BeginAssignsSlotsAndConvertsIntoDesignUnits)
{
    // Show all on 1136 × 640: viewport x 88, scale 1.
    begin({0x7f001000}, {98, 20}, {30, 0});
    ASSERT_EQ(dispatches.size(), 1u);
    EXPECT_EQ(dispatches[0].code, EventTouch::EventCode::BEGAN);
    ASSERT_EQ(dispatches[0].ids, std::vector<int>{0});
    EXPECT_EQ(dispatches[0].points[0], Vec2(10, 30));
    EXPECT_EQ(dispatches[0].starts[0], Vec2(10, 30));
    // A finger that has not moved yet has no history, so its previous location is still the
    // origin.
    EXPECT_EQ(dispatches[0].previous[0], Vec2(0, 0));

    begin({0x7f002000}, {188}, {40});
    ASSERT_EQ(dispatches.size(), 2u);
    EXPECT_EQ(dispatches[1].ids, std::vector<int>{1});
    EXPECT_EQ(dispatches[1].points[0], Vec2(100, 40));
    EXPECT_EQ(GLViewProtocol::getLiveTouchCount(), 2);
    EXPECT_EQ(GLViewProtocol::getTouchInSlot(1)->getID(), 1);
    // Slots run from 0 to 4. An index outside that range gives null instead of reading past the
    // table.
    EXPECT_EQ(GLViewProtocol::getTouchInSlot(5), nullptr);
    EXPECT_EQ(GLViewProtocol::getTouchInSlot(-1), nullptr);
}

TEST_F(GLViewTouches, ConversionFollowsScaleOfTheViewport)
{
    // No border on 1136 × 640: scale 1.1833, viewport y -58.67.
    view.setDesignResolutionSize(960, 640, ResolutionPolicy::NO_BORDER);
    const float s = 1136.0f / 960;
    // The raw x is 100 design units times the scale. A raw y of 0 lies 58.67 pixels above the
    // viewport's origin, which gives 49.58, the same as the visible origin for this policy.
    begin({7}, {118.33333f}, {0});
    ASSERT_EQ(dispatches.size(), 1u);
    EXPECT_NEAR(dispatches[0].points[0].x, 118.33333f / s, 1e-3f);
    EXPECT_NEAR(dispatches[0].points[0].y, 58.666667f / s, 1e-3f);
}

TEST_F(GLViewTouches, SixthFingerIsIgnoredUntilASlotFrees)
{
    begin({11, 12, 13, 14, 15, 16}, {100, 110, 120, 130, 140, 150}, {1, 2, 3, 4, 5, 6});
    // All fingers of one call share a single dispatch, and the refused one is simply left out of
    // it.
    ASSERT_EQ(dispatches.size(), 1u);
    EXPECT_EQ(dispatches[0].ids, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(GLViewProtocol::getLiveTouchCount(), 5);

    // The sixth finger has no touch: its moves and its end go nowhere.
    move({16}, {200}, {9});
    end({16}, {200}, {9});
    EXPECT_EQ(dispatches.size(), 1u);

    // Lifting the third finger and starting a new one in the same frame reuses slot 2.
    end({13}, {120}, {3});
    // Finger 17 inherits touch id 2 from finger 13, so ids are unique only among live touches. Its
    // x is 300 - 88 = 212.
    begin({17}, {300}, {7});
    ASSERT_EQ(dispatches.size(), 3u);
    EXPECT_EQ(dispatches[1].code, EventTouch::EventCode::ENDED);
    EXPECT_EQ(dispatches[1].ids, std::vector<int>{2});
    EXPECT_EQ(dispatches[2].ids, std::vector<int>{2});
    EXPECT_EQ(dispatches[2].points[0], Vec2(212, 7));

    // Still full: a finger that was refused earlier stays refused.
    begin({16}, {200}, {9});
    EXPECT_EQ(dispatches.size(), 3u);
}

TEST_F(GLViewTouches, RepeatedAndUnknownIdsAreIgnored)
{
    // The second entry finds the id already mapped by the first and takes no further slot.
    begin({21, 21}, {100, 101}, {5, 6});
    ASSERT_EQ(dispatches.size(), 1u);
    EXPECT_EQ(dispatches[0].ids, std::vector<int>{0});
    begin({21}, {150}, {8});
    EXPECT_EQ(dispatches.size(), 1u) << "a finger already down does not begin again";

    move({99}, {1}, {1});
    end({98}, {1}, {1});
    cancel({97}, {1}, {1});
    // A call that matches no live finger dispatches nothing at all, not an empty list.
    EXPECT_EQ(dispatches.size(), 1u);

    // Unknown ids beside a known one do not hide it.
    move({99, 21, 98}, {1, 120, 1}, {1, 9, 1});
    ASSERT_EQ(dispatches.size(), 2u);
    EXPECT_EQ(dispatches[1].code, EventTouch::EventCode::MOVED);
    EXPECT_EQ(dispatches[1].ids, std::vector<int>{0});

    // Empty or missing arrays are no touches at all.
    view.handleTouchesBegin(0, nullptr, nullptr, nullptr);
    // The count claims three touches, so the null check has to come before any element is read.
    view.handleTouchesEnd(3, nullptr, nullptr, nullptr);
    EXPECT_EQ(dispatches.size(), 2u);
}

TEST_F(GLViewTouches, MovesKeepHistoryAndEndsReleaseTheTouch)
{
    keepTouches = true;
    begin({31}, {98}, {10});
    move({31}, {108}, {15});
    move({31}, {118}, {25});
    ASSERT_EQ(dispatches.size(), 3u);
    // Raw 118 becomes 30. The previous location is the one from the move before, 108 - 88 = 20,
    // while the start stays at 98 - 88 = 10.
    EXPECT_EQ(dispatches[2].points[0], Vec2(30, 25));
    EXPECT_EQ(dispatches[2].previous[0], Vec2(20, 15));
    EXPECT_EQ(dispatches[2].starts[0], Vec2(10, 10));

    // The table updates one object for the life of a finger, so all three entries in kept are this
    // same touch.
    Touch* touch = kept.front();
    // One reference of the table plus one per dispatch that kept it.
    EXPECT_EQ(touch->getReferenceCount(), 4u);

    end({31}, {128}, {30});
    ASSERT_EQ(dispatches.size(), 4u);
    EXPECT_EQ(dispatches[3].code, EventTouch::EventCode::ENDED);
    // The end carries a position of its own, which is applied before the dispatch: 128 - 88 = 40.
    EXPECT_EQ(dispatches[3].points[0], Vec2(40, 30));
    EXPECT_EQ(touch->getReferenceCount(), 4u)
        << "the table dropped its reference, the ended dispatch kept one";
    EXPECT_EQ(GLViewProtocol::getLiveTouchCount(), 0);

    // Ended fingers are forgotten: the same native id begins afresh in slot 0.
    begin({31}, {88}, {0});
    ASSERT_EQ(dispatches.size(), 5u);
    EXPECT_EQ(dispatches[4].ids, std::vector<int>{0});
    EXPECT_EQ(dispatches[4].starts[0], Vec2(0, 0));
    // The old touch is still retained here, so its address can't be reused and a different pointer
    // really means a new object.
    EXPECT_NE(kept.back(), touch);
}

TEST_F(GLViewTouches, CancelReportsCancelledAndFreesTheSlots)
{
    begin({41, 42, 43}, {100, 110, 120}, {1, 2, 3});
    // Listed against slot order on purpose: the dispatch follows the order of the call, giving 2
    // and then 0.
    cancel({43, 41}, {120, 100}, {3, 1});
    ASSERT_EQ(dispatches.size(), 2u);
    EXPECT_EQ(dispatches[1].code, EventTouch::EventCode::CANCELLED);
    EXPECT_EQ(dispatches[1].ids, (std::vector<int>{2, 0}));
    EXPECT_EQ(GLViewProtocol::getLiveTouchCount(), 1);
    begin({44}, {100}, {1});
    // Slots 0 and 2 are free while finger 42 holds slot 1, and a new finger takes the lowest free
    // one.
    EXPECT_EQ(dispatches[2].ids, std::vector<int>{0});
}

TEST_F(GLViewTouches, EarlyStopReleasesTouchesAlreadyTakenOut)
{
    keepTouches = true;
    begin({51, 52}, {100, 110}, {1, 2});
    ASSERT_EQ(kept.size(), 2u);
    Touch* first = kept[0];
    // Slot 1 loses its touch while its id stays mapped.
    Touch* orphan = ProtocolView::exchangeTouchInSlot(1, nullptr);
    // The exchange hands back the previous pointer without releasing it, so the table's reference
    // now belongs to this test until the touch is put back.
    ASSERT_EQ(orphan, kept[1]);

    // One reference from the table and one from the begin dispatch.
    EXPECT_EQ(first->getReferenceCount(), 2u);
    // Finger 51 is processed first and leaves slot 0. Finger 52 then meets the empty slot, and the
    // call gives up with the first touch already removed.
    end({51, 52}, {100, 110}, {1, 2});
    EXPECT_EQ(dispatches.size(), 1u) << "the call stops without dispatching";
    EXPECT_EQ(first->getReferenceCount(), 1u) << "the table's reference to the removed touch is released";
    EXPECT_EQ(GLViewProtocol::getTouchInSlot(0), nullptr);

    // A move that meets the broken slot also stops at once, dispatching nothing.
    move({51, 52}, {5, 5}, {5, 5});
    EXPECT_EQ(dispatches.size(), 1u);
    cancel({52}, {5}, {5});
    EXPECT_EQ(dispatches.size(), 1u);

    // With its touch back the slot ends normally.
    EXPECT_EQ(ProtocolView::exchangeTouchInSlot(1, orphan), nullptr);
    // Id 52 was still mapped to slot 1 during all of this, so restoring the pointer is enough to
    // make it end.
    end({52}, {110}, {2});
    ASSERT_EQ(dispatches.size(), 2u);
    EXPECT_EQ(dispatches[1].ids, std::vector<int>{1});
    EXPECT_EQ(orphan->getReferenceCount(), 2u) << "kept by this test's two dispatches only";
    // One past the last slot is out of range: nothing is stored and null comes back.
    EXPECT_EQ(ProtocolView::exchangeTouchInSlot(kMaxLiveTouches, nullptr), nullptr);
}

// A listener that ends or cancels the finger it is told about, before the dispatch that told
// it is over: the touch stays valid for the rest of that dispatch.
TEST_F(GLViewTouches, AListenerEndingItsOwnTouchLeavesItValidForTheRestOfTheDispatch)
{
    struct Case
    {
        const char* what;
        // The dispatch in which the listener ends or cancels the finger.
        EventTouch::EventCode during;
        bool cancel;
    };
    const Case cases[] = {
        {"ended while it begins", EventTouch::EventCode::BEGAN, false},
        {"cancelled while it begins", EventTouch::EventCode::BEGAN, true},
        {"ended while it moves", EventTouch::EventCode::MOVED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> seen;
        GLViewProtocol::setTouchesDispatcher([&](EventTouch::EventCode code, const std::vector<Touch*>& touches) {
            // The nested end or cancel comes back through this same dispatcher. Returning here
            // keeps it from recursing, and also lets the begin pass untouched in the case that
            // waits for a move.
            if (code != c.during) {
                seen.push_back("other");
                return;
            }
            intptr_t id = 61;
            // Differs from every position used outside, so a later read shows whether the nested
            // call updated the same object.
            float x = 300;
            float y = 20;
            if (c.cancel) {
                view.handleTouchesCancel(1, &id, &x, &y);
            } else {
                view.handleTouchesEnd(1, &id, &x, &y);
            }
            // Later listeners of the same dispatch still read it.
            for (Touch* touch : touches) {
                seen.push_back(std::to_string(touch->getID()) + " at " +
                               std::to_string(static_cast<int>(touch->getLocationInView().x)));
            }
        });
        begin({61}, {100}, {10});
        // This case needs the finger down first. The other two do their work inside the begin
        // itself.
        if (c.during == EventTouch::EventCode::MOVED) {
            move({61}, {200}, {10});
        }
        // The last entry comes from the outer dispatch, which finishes after the nested one. It
        // reads slot 0 at 300 - 88 = 212, not the 12 or 112 it was dispatched with.
        EXPECT_EQ(seen.back(), "0 at 212");
        EXPECT_EQ(GLViewProtocol::getLiveTouchCount(), 0);
        // The finger is already gone, so TearDown has nothing left to cancel for this case.
        used.clear();
    }
}

} // namespace
} // namespace lyra::test
