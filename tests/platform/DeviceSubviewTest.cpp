// Native views laid over the device view: drawn over the finished frame at their frames
// (subviews from their superview's corner, hidden ones with everything under them left out)
// with the frame's GL state put back; a device view or superview that dies lets its views
// go; and the notification centre that the movie player posts through, whose observers may
// come and go while it posts.
#include "platform/GLTestSupport.h"

#include "base/AutoreleasePool.h"

#include "platform/linux/LYES2Renderer.h"
#include "platform/linux/LYNotificationCenter.h"
#include "platform/linux/LYView.h"

#include <GLES2/gl2.h>

#include <string>
#include <vector>

namespace lyra::test {
namespace {

using DeviceSubviews = HeadlessGLTest;

const Pixel kRed = {255, 0, 0, 255};
const Pixel kGreen = {0, 255, 0, 255};
const Pixel kBlack = {0, 0, 0, 255};

// Clears the frame to black with the scissor box and clear colour a frame might leave.
void blackFrame()
{
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 2, 3, 4);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
}

TEST_F(DeviceSubviews, ViewsAreDrawnOverTheFrameAtTheirFrames)
{
    LYView* outer = LYView::create(Rect(10, 5, 20, 10));
    outer->setBackgroundColor(Color4B(255, 0, 0, 255));
    LYView* inner = LYView::create(Rect(2, 3, 4, 4));
    inner->setBackgroundColor(Color4B(0, 255, 0, 255));
    LYView* clear = LYView::create(Rect(0, 0, 64, 48));
    outer->addSubview(inner);
    view()->addSubview(outer);
    view()->addSubview(clear);
    ASSERT_EQ(view()->getSubviews().size(), 2u);

    blackFrame();
    view()->swapBuffers();
    EXPECT_EQ(readPixel(10, 5), kRed);
    EXPECT_EQ(readPixel(29, 14), kRed);
    EXPECT_EQ(readPixel(12, 8), kGreen);
    EXPECT_EQ(readPixel(15, 11), kGreen);
    EXPECT_EQ(readPixel(16, 8), kRed);
    EXPECT_EQ(readPixel(9, 5), kBlack);
    EXPECT_EQ(readPixel(30, 5), kBlack);
    EXPECT_EQ(readPixel(10, 15), kBlack);
    EXPECT_EQ(readPixel(40, 30), kBlack) << "a clear view draws nothing";

    // What the frame had set is back.
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ((std::vector<GLint>{box[0], box[1], box[2], box[3]}), (std::vector<GLint>{1, 2, 3, 4}));
    GLfloat colour[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    EXPECT_FLOAT_EQ(colour[2], 0.75f);

    // Hidden: the view and its subviews are left out.
    outer->setHidden(true);
    blackFrame();
    view()->swapBuffers();
    EXPECT_EQ(readPixel(12, 8), kBlack);
    EXPECT_EQ(readPixel(20, 10), kBlack);
    outer->setHidden(false);
    inner->removeFromSuperview();
    outer->setFrame(Rect(0, 0, 4, 4));
    blackFrame();
    view()->swapBuffers();
    EXPECT_EQ(readPixel(3, 3), kRed);
    EXPECT_EQ(readPixel(12, 8), kBlack);

    outer->removeFromSuperview();
    clear->removeFromSuperview();
    EXPECT_TRUE(view()->getSubviews().empty());
    blackFrame();
    view()->swapBuffers();
    EXPECT_EQ(readPixel(3, 3), kBlack);
}

TEST_F(DeviceSubviews, TreesRefuseCyclesAndLetGoWhenTheyDie)
{
    LYView* a = LYView::create();
    LYView* b = LYView::create();
    a->retain();
    b->retain();
    a->addSubview(b);
    b->addSubview(a);
    a->addSubview(a);
    EXPECT_EQ(a->getSubviews().size(), 1u);
    EXPECT_TRUE(b->getSubviews().empty());
    EXPECT_EQ(b->getSuperview(), a);

    // Moving a view takes it from its superview.
    view()->addSubview(b);
    EXPECT_TRUE(a->getSubviews().empty());
    EXPECT_EQ(b->getSuperview(), nullptr);
    EXPECT_EQ(b->getDeviceView(), view());
    a->addSubview(b);
    EXPECT_EQ(b->getDeviceView(), nullptr);
    EXPECT_TRUE(view()->getSubviews().empty());

    // A superview that dies leaves its subview without a superview.
    a->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(b->getSuperview(), nullptr);
    b->removeFromSuperview();

    // So does a device view.
    LYEAGLView* device = makeHeadlessView(16, 16, LYEAGLView::kEAGLColorFormatRGBA8, 0);
    ASSERT_NE(device, nullptr);
    device->addSubview(b);
    device->release();
    EXPECT_EQ(b->getDeviceView(), nullptr);
    b->removeFromSuperview();
    b->release();
    ASSERT_TRUE(view()->makeContextCurrent());
}

TEST_F(DeviceSubviews, ObserversMayComeAndGoWhileANotificationIsPosted)
{
    LYNotificationCenter center;
    int sender = 0;
    int other = 0;
    std::vector<std::string> heard;
    const int first = 1;
    const int second = 2;
    const int third = 3;
    center.addObserver(&first, "ping", &sender, [&](const LYNotification& n) {
        heard.push_back("first " + std::to_string(n.reason));
        // Removes the next observer and adds one: neither is called by this post.
        center.removeObserver(&second);
        center.addObserver(&third, "ping", nullptr, [&](const LYNotification&) { heard.push_back("third"); });
    });
    center.addObserver(&second, "ping", &sender, [&](const LYNotification&) { heard.push_back("second"); });
    center.postNotification(LYNotification{"ping", &sender, 7});
    EXPECT_EQ(heard, (std::vector<std::string>{"first 7"}));

    heard.clear();
    center.postNotification(LYNotification{"ping", &other, 0});
    EXPECT_EQ(heard, (std::vector<std::string>{"third"})) << "only the observer of any object";
    center.postNotification(LYNotification{"pong", &sender, 0});
    EXPECT_EQ(heard.size(), 1u);

    EXPECT_EQ(center.observerCount("ping", &sender), 2u);
    center.removeObserver(&first, "pong");
    EXPECT_EQ(center.observerCount("ping", &sender), 2u);
    center.removeObserver(&first);
    center.removeObserver(&third, "ping", nullptr);
    EXPECT_EQ(center.observerCount("ping", &sender), 0u);

    // An observer removing itself from inside its own call.
    int calls = 0;
    center.addObserver(&first, "ping", nullptr, [&](const LYNotification&) {
        ++calls;
        center.removeObserver(&first);
    });
    center.postNotification(LYNotification{"ping", nullptr, 0});
    center.postNotification(LYNotification{"ping", nullptr, 0});
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace lyra::test
