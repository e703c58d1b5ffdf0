// Text input dispatch: delegates, the keyboard's owner, text and keyboard notifications.
#include <gtest/gtest.h>

#include "base/IMEDispatcher.h"

#include <memory>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

using Calls = std::vector<std::string>;

// A delegate that records every call in a log shared by the test's delegates.
class RecordingDelegate : public IMEDelegate
{
public:
    RecordingDelegate(std::string name, Calls* log, bool canAttach = true, bool canDetach = true)
        : name(std::move(name)), attachable(canAttach), detachable(canDetach), _log(log)
    {
    }

    std::string name;
    bool attachable;
    bool detachable;
    // Run inside the next keyboard notification this delegate gets.
    std::function<void()> duringNotification;

protected:
    bool canAttachWithIME() override { return attachable; }
    bool canDetachWithIME() override { return detachable; }
    void didAttachWithIME() override { _log->push_back(name + ":didAttach"); }
    void didDetachWithIME() override { _log->push_back(name + ":didDetach"); }
    void insertText(const char* text, size_t len) override
    {
        _log->push_back(name + ":insert:" + std::string(text, len));
    }
    void deleteBackward() override { _log->push_back(name + ":delete"); }
    void keyboardWillShow(IMEKeyboardNotificationInfo& info) override { note("willShow", info); }
    void keyboardDidShow(IMEKeyboardNotificationInfo& info) override { note("didShow", info); }
    void keyboardWillHide(IMEKeyboardNotificationInfo& info) override { note("willHide", info); }
    void keyboardDidHide(IMEKeyboardNotificationInfo& info) override { note("didHide", info); }

private:
    void note(const char* what, IMEKeyboardNotificationInfo&)
    {
        _log->push_back(name + ":" + what);
        if (duringNotification) {
            auto run = std::move(duringNotification);
            duringNotification = nullptr;
            run();
        }
    }
    Calls* _log;
};

// The base behaviour: it never takes the keyboard.
class PlainDelegate : public IMEDelegate
{
public:
    using IMEDelegate::getContentText;
};

class IMEDispatcherTest : public ::testing::Test
{
protected:
    IMEDispatcher* dispatcher = IMEDispatcher::sharedDispatcher();
    Calls log;
};

TEST_F(IMEDispatcherTest, AttachAndDetachFollowTheDelegatesAnswers)
{
    PlainDelegate plain;
    EXPECT_FALSE(plain.attachWithIME());
    EXPECT_EQ(dispatcher->getDelegateWithIME(), nullptr);
    EXPECT_EQ(plain.getContentText(), "");

    RecordingDelegate d("D", &log, true, false);
    RecordingDelegate e("E", &log);
    EXPECT_TRUE(d.attachWithIME());
    EXPECT_EQ(dispatcher->getDelegateWithIME(), &d);
    EXPECT_EQ(log, Calls{"D:didAttach"});

    // D will not let go: E cannot take the keyboard, and D cannot detach.
    log.clear();
    EXPECT_FALSE(e.attachWithIME());
    EXPECT_FALSE(d.detachWithIME());
    EXPECT_EQ(dispatcher->getDelegateWithIME(), &d);
    EXPECT_TRUE(log.empty());

    // Once it does, E takes over: D's detach, then E's attach.
    d.detachable = true;
    EXPECT_TRUE(e.attachWithIME());
    EXPECT_EQ(log, (Calls{"D:didDetach", "E:didAttach"}));

    // Attaching the owner again runs both notifications again.
    log.clear();
    EXPECT_TRUE(e.attachWithIME());
    EXPECT_EQ(log, (Calls{"E:didDetach", "E:didAttach"}));

    // A delegate that may not attach keeps the owner; a non-owner cannot detach.
    log.clear();
    d.attachable = false;
    EXPECT_FALSE(d.attachWithIME());
    EXPECT_FALSE(d.detachWithIME());
    EXPECT_EQ(dispatcher->getDelegateWithIME(), &e);
    EXPECT_TRUE(e.detachWithIME());
    EXPECT_EQ(log, Calls{"E:didDetach"});
    EXPECT_EQ(dispatcher->getDelegateWithIME(), nullptr);

    // Null and unregistered delegates are refused.
    EXPECT_FALSE(dispatcher->attachDelegateWithIME(nullptr));
    EXPECT_FALSE(dispatcher->detachDelegateWithIME(nullptr));
    dispatcher->removeDelegate(&e);
    EXPECT_FALSE(e.attachWithIME());
    dispatcher->addDelegate(&e);
}

TEST_F(IMEDispatcherTest, TextGoesToTheOwnerOnly)
{
    RecordingDelegate a("A", &log);
    RecordingDelegate b("B", &log);
    dispatcher->dispatchInsertText("x", 1);
    dispatcher->dispatchDeleteBackward();
    EXPECT_TRUE(log.empty()) << "no owner, no text";

    ASSERT_TRUE(b.attachWithIME());
    log.clear();
    dispatcher->dispatchInsertText("登录", 6);
    dispatcher->dispatchInsertText("ignored", 0);
    dispatcher->dispatchInsertText(nullptr, 3);
    dispatcher->dispatchInsertText("ab", 1);
    dispatcher->dispatchDeleteBackward();
    EXPECT_EQ(log, (Calls{"B:insert:登录", "B:insert:a", "B:delete"}));

    // Removing the owner leaves no owner and calls no didDetach.
    log.clear();
    dispatcher->removeDelegate(&b);
    EXPECT_EQ(dispatcher->getDelegateWithIME(), nullptr);
    dispatcher->dispatchInsertText("y", 1);
    EXPECT_TRUE(log.empty());
    dispatcher->addDelegate(&b);

    // A destroyed owner leaves the dispatcher the same way.
    {
        RecordingDelegate c("C", &log);
        ASSERT_TRUE(c.attachWithIME());
    }
    EXPECT_EQ(dispatcher->getDelegateWithIME(), nullptr);
    EXPECT_FALSE(dispatcher->hasDelegate(nullptr));
}

TEST_F(IMEDispatcherTest, NotificationsReachEveryDelegateNewestFirst)
{
    RecordingDelegate first("1", &log);
    RecordingDelegate second("2", &log);
    RecordingDelegate third("3", &log);
    dispatcher->addDelegate(&second); // already there: still one entry
    dispatcher->addDelegate(nullptr);

    IMEKeyboardNotificationInfo info;
    dispatcher->dispatchKeyboardWillShow(info);
    dispatcher->dispatchKeyboardDidShow(info);
    dispatcher->dispatchKeyboardWillHide(info);
    dispatcher->dispatchKeyboardDidHide(info);
    EXPECT_EQ(log, (Calls{"3:willShow", "2:willShow", "1:willShow", "3:didShow", "2:didShow", "1:didShow",
                          "3:willHide", "2:willHide", "1:willHide", "3:didHide", "2:didHide", "1:didHide"}));
}

TEST_F(IMEDispatcherTest, DelegatesThatLeaveDuringANotificationAreNotCalledAfterwards)
{
    auto older = std::make_unique<RecordingDelegate>("old", &log);
    auto middle = std::make_unique<RecordingDelegate>("mid", &log);
    auto newest = std::make_unique<RecordingDelegate>("new", &log);

    // The newest destroys itself and the oldest inside its call; the middle one also adds a
    // delegate, which this walk does not reach.
    RecordingDelegate* newestRaw = newest.get();
    std::unique_ptr<RecordingDelegate> added;
    newestRaw->duringNotification = [&] {
        newest.reset();
        older.reset();
    };
    middle->duringNotification = [&] { added = std::make_unique<RecordingDelegate>("added", &log); };
    ASSERT_TRUE(middle->attachWithIME());
    log.clear();

    IMEKeyboardNotificationInfo info;
    dispatcher->dispatchKeyboardWillShow(info);
    EXPECT_EQ(log, (Calls{"new:willShow", "mid:willShow"}));

    log.clear();
    dispatcher->dispatchKeyboardDidHide(info);
    EXPECT_EQ(log, (Calls{"added:didHide", "mid:didHide"}));
}

} // namespace
} // namespace lyra::test
