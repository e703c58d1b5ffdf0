// The library's portable helpers, its clock, the byte buffer, the event core with its
// first-listener rule, the log and its levels, the interval timer and the TLS settings.
#include <gtest/gtest.h>

#include "BaseLib/ByteBuffer.h"
#include "BaseLib/Configuration.h"
#include "BaseLib/Log.h"
#include "BaseLib/NetEventDispatcher.h"
#include "BaseLib/VTApi.h"
#include "BaseLib/VTXTimer.h"
#include "NetTestSupport.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace VTBaseLib;
using vtbaselib::test::FakeClock;
using vtbaselib::test::LogRecorder;

namespace {

// Bases 2 to 36 are the usable ones, as 36 is all that ten digits and 26 letters can express. The
// cases with base 0, 1 and 37 expect an empty string, not an untouched buffer.
TEST(VTApi, ItoaWritesEveryBase)
{
    struct Case
    {
        int value;
        int base;
        const char* expected;
    };
    // Negative numbers are written as a sign and a magnitude in every base: -255 is 15 * 16 + 15
    // with a minus, so "-FF". INT_MIN is the hard case, because its magnitude 2147483648 does not
    // fit an int and cannot be had by plain negation.
    const Case cases[] = {
        {0, 10, "0"},        {-255, 16, "-FF"},   {255, 2, "11111111"}, {12345, 10, "12345"},
        {35, 36, "Z"},       {-1, 10, "-1"},      {INT_MAX, 16, "7FFFFFFF"},
        {INT_MIN, 10, "-2147483648"},             {INT_MIN, 16, "-80000000"},
        {7, 1, ""},          {7, 37, ""},         {7, 0, ""},
    };
    for (const Case& c : cases) {
        // The longest result, INT_MIN in base 2, needs a sign, 32 digits and the terminator, 34
        // characters in all.
        char out[40];
        // The filling makes a missing terminator visible, since the comparison would then run on
        // into the x characters.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(out, VT_API_ITOA(c.value, out, c.base));
        EXPECT_STREQ(c.expected, out) << c.value << " in base " << c.base;
    }
}

TEST(VTApi, StringHelpersHandleNull)
{
    LogRecorder::instance().clear();
    EXPECT_EQ(0, VT_API_STRLEN(nullptr));
    EXPECT_EQ(3, VT_API_STRLEN("abc"));
    EXPECT_EQ(0, VT_API_STRCMP(nullptr, nullptr));
    // One null gives 1 whichever side it is on, so that result only says "different" and is no
    // order to sort by.
    EXPECT_EQ(1, VT_API_STRCMP("a", nullptr));
    EXPECT_EQ(1, VT_API_STRCMP(nullptr, "a"));
    // Four calls so far were given a null, but only two of them may log. The count has to be taken
    // here, before the next null is passed in.
    EXPECT_EQ(2, LogRecorder::instance().count("string pointer param is null"));
    EXPECT_EQ(0, VT_API_STRCMP("abc", "abc"));
    EXPECT_LT(VT_API_STRCMP("abc", "abd"), 0);
    EXPECT_EQ(0, VT_API_STRCASECMP("Host.Example", "host.example"));
    EXPECT_NE(0, VT_API_STRCASECMP("a", nullptr));

    EXPECT_EQ(nullptr, VT_API_STRNEW(nullptr));
    // The copy belongs to the caller and is an array, hence the array form of unique_ptr, which
    // frees it with delete[].
    std::unique_ptr<char[]> copy(VT_API_STRNEW("text"));
    EXPECT_STREQ("text", copy.get());

    char bytes[4] = {1, 2, 3, 4};
    // Only the low byte of the value is used, so 0x1AB fills with 0xAB. The length 3 leaves the
    // fourth byte at 4. The casts below are needed because a plain char may be signed and would
    // then compare as a negative number.
    VT_API_MEMSET(bytes, 0x1AB, 3);
    EXPECT_EQ(0xAB, static_cast<unsigned char>(bytes[0]));
    EXPECT_EQ(0xAB, static_cast<unsigned char>(bytes[2]));
    EXPECT_EQ(4, bytes[3]);
    char target[4] = {};
    // Four bytes take the terminator of "xyz" along.
    EXPECT_EQ(target, VT_API_MEMCPY(target, "xyz", 4));
    EXPECT_STREQ("xyz", target);
}

// Clock readings run from 0 to just below kClockCycleMs and then start again. When the later
// reading is the smaller one, the elapsed time spans the restart: 1000 ms up to it and 500 ms
// after it make 1500.
TEST(VTApi, ClockStaysInsideItsCycleAndElapsedCrossesTheRestart)
{
    const uint64_t now = VT_API_GET_TIME();
    EXPECT_LT(now, kClockCycleMs);
    // A reading just before the restart and one just after: a short wait, not a huge one.
    EXPECT_EQ(1500u, VT_API_ELAPSED(kClockCycleMs - 1000, 500));
    EXPECT_EQ(250u, VT_API_ELAPSED(1000, 1250));
    EXPECT_EQ(0u, VT_API_ELAPSED(42, 42));

    // Starting 10 ms before the restart, a step of 20 ms uses up those 10 and lands on 10.
    FakeClock clock(kClockCycleMs - 10);
    EXPECT_EQ(kClockCycleMs - 10, VT_API_GET_TIME());
    clock.advance(20);
    // The clock itself starts again at 0 every cycle.
    EXPECT_EQ(10u, VT_API_GET_TIME());
}

TEST(ByteBuffer, WritesGrowAndOverwrite)
{
    ByteBuffer buffer;
    EXPECT_EQ(0u, buffer.size());
    // A null source or a length of 0 must change neither the size nor the write position.
    buffer._Write(nullptr, 5);
    buffer._Write(reinterpret_cast<const uint8_t*>("abc"), 0);
    EXPECT_EQ(0u, buffer.size());
    EXPECT_EQ(0u, buffer.wpos());

    buffer._Write(reinterpret_cast<const uint8_t*>("abcdef"), 6);
    EXPECT_EQ(6u, buffer.size());
    // Moving the write position back to 2 puts "XY" over "cd". The size is the highest point
    // written, not the write position.
    buffer.wpos(2);
    buffer._Write(reinterpret_cast<const uint8_t*>("XY"), 2);
    EXPECT_EQ(6u, buffer.size()) << "a write below the size overwrites without growing";
    EXPECT_EQ(0, std::memcmp(buffer.contents(), "abXYef", 6));

    // The position may lie beyond the size. One byte at 10 makes the size 11, and the bytes 6 to 9
    // that nobody wrote read as 0.
    buffer.wpos(10);
    buffer._Write(reinterpret_cast<const uint8_t*>("Z"), 1);
    ASSERT_EQ(11u, buffer.size());
    EXPECT_EQ(0, buffer.contents()[7]) << "the gap is zero-filled";
    EXPECT_EQ('Z', buffer.contents()[10]);
}

TEST(ByteBuffer, ReadsPastTheEndThrowAndMoveNothing)
{
    ByteBuffer buffer;
    buffer._Write(reinterpret_cast<const uint8_t*>("hello"), 5);
    uint8_t out[8] = {};
    buffer._Read(out, 3);
    EXPECT_EQ(0, std::memcmp(out, "hel", 3));
    EXPECT_EQ(3u, buffer.rpos());
    // Two bytes are left and three are asked for. The read position stays at 3 after the
    // exception, so the shorter read that follows still gets the rest.
    EXPECT_THROW(buffer._Read(out, 3), BufferException);
    EXPECT_EQ(3u, buffer.rpos());
    buffer._Read(out, 2);
    EXPECT_EQ(5u, buffer.rpos());
    EXPECT_NO_THROW(buffer._Read(out, 0)) << "0 bytes at the end";
    // From position 5 the sum with this length wraps round to 4, which is below the size of 5. A
    // check on the sum alone would let the read through.
    EXPECT_THROW(buffer._Read(out, ~0UL), BufferException) << "a length that wraps the position";
}

TEST(ByteBuffer, CopyFromReadsFromAPositionOrTheReadPosition)
{
    ByteBuffer source;
    source._Write(reinterpret_cast<const uint8_t*>("0123456789"), 10);
    uint8_t skip[4];
    // Puts the read position at 4, so that copies starting there begin with "4" and differ from
    // copies starting at 0.
    source._Read(skip, 4);

    struct Case
    {
        int pos;
        int n;
        const char* expected;
    };
    // A position of -1, or one at or past the end such as 10 and 99, falls back to the read
    // position 4. Position 7 with 3 bytes ends exactly at the end and is still valid.
    const Case cases[] = {{0, 3, "012"}, {7, 3, "789"}, {-1, 3, "456"}, {10, 2, "45"}, {99, 6, "456789"}};
    for (const Case& c : cases) {
        ByteBuffer target;
        target.copyFrom(&source, c.pos, c.n);
        ASSERT_EQ(std::strlen(c.expected), target.size()) << "pos " << c.pos;
        EXPECT_EQ(0, std::memcmp(target.contents(), c.expected, target.size())) << "pos " << c.pos;
        EXPECT_EQ(4u, source.rpos()) << "the source is left untouched";
    }
    ByteBuffer target;
    // Position 8 is valid, but only 2 of the 5 bytes exist. The copy throws before anything
    // reaches the target.
    EXPECT_THROW(target.copyFrom(&source, 8, 5), BufferException);
    EXPECT_EQ(0u, target.size());
}

struct Recorded
{
    std::vector<std::string> calls;
};

// Notes each call as name and event type, such as "first:7", in a record it does not own. Several
// listeners can share one record, which then shows who was called and in what order.
class FoundationListener
{
public:
    FoundationListener(Recorded* r, std::string name) : record(r), name(std::move(name)) {}
    void onEvent(NetEventDispatcher&, VTXEvent& event)
    {
        record->calls.push_back(name + ":" + std::to_string(event.GetEventType()));
    }
    Recorded* record;
    std::string name;
};

// A call target whose destruction reaches back into its dispatcher.
class ReenteringWraper : public FuncWraper
{
public:
    ReenteringWraper(NetEventDispatcher* d, int* destroyed) : dispatcher(d), destroyed(destroyed) {}
    ~ReenteringWraper() override
    {
        // Counts destructions, so the test can tell a delegate that was never destroyed (too few)
        // from one destroyed twice (too many).
        ++*destroyed;
        // Type 1 is one of the types registered in the teardown test, so this dispatch can look
        // for the very listeners that are being destroyed.
        VTXEvent event(1);
        dispatcher->Dispatch(event);
        // Adding a listener from here tries to change the dispatcher's set of listeners while the
        // dispatcher may be busy emptying it.
        dispatcher->AddListener(99, new Delegate(new GlobalFuncWraper<void (*)(NetEventDispatcher&, VTXEvent&)>(
                                        [](NetEventDispatcher&, VTXEvent&) {})));
    }
    void handle(NetEventDispatcher&, VTXEvent&) override {}
    NetEventDispatcher* dispatcher;
    int* destroyed;
};

TEST(NetEventDispatcher, FirstListenerWinsAndUnknownTypesAreNotDispatched)
{
    Recorded record;
    // The listeners are declared before the dispatcher and so outlive it, as its delegates point
    // to them.
    FoundationListener first(&record, "first");
    FoundationListener second(&record, "second");
    NetEventDispatcher dispatcher;
    EXPECT_TRUE(dispatcher.AddListener(7, Delegate::FromMember(&first, &FoundationListener::onEvent)));
    // The type is already taken, so the first listener stays and the second is never called. A
    // null delegate is refused as well, which leaves type 8 without a listener and makes its
    // dispatch return false.
    EXPECT_FALSE(dispatcher.AddListener(7, Delegate::FromMember(&second, &FoundationListener::onEvent)));
    EXPECT_FALSE(dispatcher.AddListener(8, nullptr));
    VTXEvent event(7);
    EXPECT_TRUE(dispatcher.Dispatch(event));
    VTXEvent other(8);
    EXPECT_FALSE(dispatcher.Dispatch(other));
    EXPECT_EQ(std::vector<std::string>{"first:7"}, record.calls);
    EXPECT_EQ("NetEventDispatcher", dispatcher.GetDispatcherName());

    // Clone hands over a new event that the caller has to delete.
    std::unique_ptr<VTXEvent> clone(event.Clone());
    EXPECT_EQ(7, clone->GetEventType());
}

TEST(NetEventDispatcher, DestroyingListenersThatReachBackIsSafe)
{
    int destroyed = 0;
    {
        // Created with new so that the destruction happens at a chosen point, with both delegates
        // still registered.
        auto* dispatcher = new NetEventDispatcher();
        dispatcher->AddListener(1, new Delegate(new ReenteringWraper(dispatcher, &destroyed)));
        dispatcher->AddListener(2, new Delegate(new ReenteringWraper(dispatcher, &destroyed)));
        delete dispatcher;
    }
    EXPECT_EQ(2, destroyed);
    // A refused second delegate is destroyed at once, re-entering a live dispatcher.
    NetEventDispatcher dispatcher;
    dispatcher.AddListener(5, Delegate::FromFunction([](NetEventDispatcher&, VTXEvent&) {}));
    // The count goes from 2 to 3 during this call: the dispatcher owns a delegate as soon as it is
    // passed in, even when it answers false. The caller must not delete it again.
    EXPECT_FALSE(dispatcher.AddListener(5, new Delegate(new ReenteringWraper(&dispatcher, &destroyed))));
    EXPECT_EQ(3, destroyed);
}

TEST(Log, LevelsFilterAndOutOfRangeLevelsAreIgnored)
{
    LogRecorder& recorder = LogRecorder::instance();
    recorder.clear();
    // A message passes when its level is not above the set one: with 3, level 1 is written and
    // level 4 dropped.
    Log::SetLogLevel(3);
    VT_LOG(1, "failure %d", 1);
    VT_LOG(4, "notice %d", 4);
    // 6 and -1 lie outside the accepted levels, so 3 stays in force.
    Log::SetLogLevel(6);
    Log::SetLogLevel(-1);
    EXPECT_EQ(3, Log::GetLogLevel());
    // 0 is a valid level and silences even level 1.
    Log::SetLogLevel(0);
    VT_LOG(1, "silenced");
    // The level is shared by the whole process, so 5 stays set for the tests that run after this
    // one.
    Log::SetLogLevel(5);
    VT_LOG(5, "progress");
    EXPECT_EQ((std::vector<std::string>{"failure 1", "progress"}), recorder.lines());

    recorder.clear();
    // Of the 3000 characters 1023 remain, which together with the terminator fill 1024 bytes.
    const std::string longText(3000, 'a');
    VT_LOG(1, "%s", longText.c_str());
    ASSERT_EQ(1u, recorder.lines().size());
    EXPECT_EQ(1023u, recorder.lines()[0].size()) << "a line is cut to its buffer";
}

TEST(Log, SenderNamesFunctionAndLine)
{
    LogRecorder& recorder = LogRecorder::instance();
    recorder.clear();
    // This form builds the sender from function and line and leaves the file name out. The shorter
    // form below uses the given sender as it is.
    Log::trace("file.cpp", "Connect", 42, 1, "text %s", "here");
    Log::trace("explicit sender", 1, "plain");
    const std::vector<std::string> senders = recorder.senders();
    ASSERT_EQ(2u, senders.size());
    EXPECT_EQ("Connect[LINE:42]", senders[0]);
    EXPECT_EQ("explicit sender", senders[1]);
    EXPECT_EQ((std::vector<std::string>{"text here", "plain"}), recorder.lines());
}

TEST(Log, WithoutAListenerTheUsageBannerIsPrinted)
{
    // The banner appears only when nobody listens, so the test means nothing once the recorder is
    // installed.
    if (LogRecorder::installed()) {
        GTEST_SKIP() << "a listener is installed in this process";
    }
    testing::internal::CaptureStdout();
    Log::DispatchLog("sender", 1, "text");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("You must handle log in your code.")) << out;
    EXPECT_NE(std::string::npos, out.find("SetLogLevel")) << out;
    EXPECT_NE(std::string::npos, out.find("AddLogListener")) << out;
}

TEST(VTXTimer, FiresOnlyWhileRunningOnceTheIntervalPassed)
{
    // With a fake clock the intervals pass without real waiting.
    FakeClock clock;
    int fired = 0;
    struct Counter
    {
        int* fired;
        void onTimer(NetEventDispatcher&, VTXEvent&) { ++*fired; }
    } counter{&fired};
    VTXTimer counted(30000);
    counted.AddListener(VTXTimer::kTimerEvent, Delegate::FromMember(&counter, &Counter::onTimer));
    // 200000 ms go by in total, far more than the interval, but Update does nothing before Start.
    for (int i = 0; i < 5; ++i) {
        clock.advance(40000);
        counted.Update();
    }
    EXPECT_EQ(0, fired) << "a timer never started does not fire";

    // The interval counts from Start, not from construction. Otherwise the time already passed
    // would make the first Update fire.
    counted.Start();
    clock.advance(29999);
    counted.Update();
    EXPECT_EQ(0, fired);
    // 29999 + 1 reaches 30000 exactly, and reaching the interval is enough to fire.
    clock.advance(1);
    counted.Update();
    EXPECT_EQ(1, fired);
    // No time has passed since the timer fired, so a second Update must stay quiet: firing begins
    // a new interval.
    counted.Update();
    EXPECT_EQ(1, fired);
    // Two full intervals after Stop bring no further event.
    counted.Stop();
    clock.advance(60000);
    counted.Update();
    EXPECT_EQ(1, fired);
    EXPECT_FALSE(counted.IsRunning());
}

TEST(Configuration, CAPathAndForceTrust)
{
    LogRecorder& recorder = LogRecorder::instance();
    recorder.clear();
    // A component of its own keeps these settings out of the shared Configuration instance.
    ConfigurationComponent config;
    // An unset path comes back as an empty string, not null, together with a hint of two log
    // lines.
    EXPECT_STREQ("", config.GetCAFileFullPath());
    EXPECT_TRUE(recorder.contains("so you need call sConfiguration.SetCAFileFullPath"));
    EXPECT_EQ(2u, recorder.lines().size());
    char path[] = "/tmp/ca.pem";
    config.SetCAFileFullPath(path);
    // Changing the caller's array after the call shows that the component keeps its own copy of
    // the path.
    path[0] = 'X';
    EXPECT_STREQ("/tmp/ca.pem", config.GetCAFileFullPath());
    // Null clears the path, and the getter returns an empty string again.
    config.SetCAFileFullPath(nullptr);
    EXPECT_STREQ("", config.GetCAFileFullPath());
    EXPECT_EQ(0, config.GetForceTrust());
    config.SetForceTrust(1);
    EXPECT_EQ(1, config.GetForceTrust());
    EXPECT_EQ(&Configuration::Instance(), &Configuration::Instance());
}

} // namespace
