// The socket layer and the name resolver, on 127.0.0.1 and with names resolved by the test
// (no DNS): the non-blocking connect and its limits, the cache of host entries and the
// lookup throttle, polling, and the datagram operations.
#include <gtest/gtest.h>

#include "BaseLib/SockUtility.h"
#include "BaseLib/VTXSockImp.h"
#include "NetTestSupport.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace VTBaseLib;
using namespace vtbaselib::test;

namespace {

// Raised by the resolver on the lookup thread and read by the test's thread, hence atomic.
std::atomic<int> g_lookups{0};
// While this is true the resolver does not return, so a test can keep a lookup running for as long
// as it needs.
std::atomic<bool> g_holdLookups{false};

// "*.test" names resolve to 127.0.0.1; anything else fails.
bool testResolver(const char* name, in_addr* out)
{
    // Counted before the hold below, so a test that sees the count rise knows the lookup is inside
    // the resolver, even while it is held there.
    ++g_lookups;
    while (g_holdLookups.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string text = name;
    // The length must exceed 5, so ".test" alone fails and "a.test" passes.
    if (text.size() > 5 && text.compare(text.size() - 5, 5, ".test") == 0) {
        out->s_addr = htonl(INADDR_LOOPBACK);
        return true;
    }
    return false;
}

class SocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test's clock starts well after the last lookup of the test before it, which
        // ran in the same process when the whole executable runs at once.
        static uint64_t start = 1000000;
        // The step is larger than the 2,000 ms lookup throttle plus what any test here adds to the
        // clock (about 30,000 ms at most), so the first lookup of a test is not refused because of
        // the test before. The first test starts at 1,100,000.
        start += 100000;
        clock.set(start);
        SockUtility::ClearHostTable();
        LogRecorder::instance().clear();
        g_lookups = 0;
        g_holdLookups = false;
        SockUtility::SetResolver(&testResolver);
    }
    void TearDown() override
    {
        // Must come before the wait: a resolver still held would keep the lookup state from
        // returning to 0, and the wait would run to its 3,000 ms limit.
        g_holdLookups = false;
        waitForLookup();
        SockUtility::SetResolver(nullptr);
    }
    static void waitForLookup()
    {
        // There is nothing to drive here, as the lookup runs on its own thread; the pump only
        // polls until the state is back to 0.
        pumpUntil([] {}, [] { return SockUtility::GetLookupState() == 0; }, 3000);
    }
    // Steps a connect until it ends (connected or error).
    static int connectByName(VTXSockImp& sock, const char* name, unsigned short port, FakeClock* clock = nullptr)
    {
        // The name is passed as a writable char pointer, so the literal is copied first.
        std::string copy = name;
        // ConnectByName is a step, not a blocking call: early rounds wait for the name, later ones
        // issue and watch the connect. CONNECT_ERROR also ends the loop, so a failure shows at
        // once instead of using up the pump's time.
        pumpUntil([&] { sock.ConnectByName(&copy[0], port); },
                  [&] { return sock.GetConnectState() == CONNECT_CONNECTED || sock.GetConnectState() == CONNECT_ERROR; });
        return sock.GetConnectState();
    }
    FakeClock clock;
};

TEST_F(SocketTest, SelectWithoutDescriptorOrWithABadFlagFails)
{
    VTXSockIPhoneImp sock;
    EXPECT_EQ(-1, sock.Select(SELECT_READ));
    ASSERT_EQ(1, sock.CreateSocket(SOCK_KIND_STREAM));
    // The descriptor is open now, so the -1 comes from the unknown flag 7 and not from a missing
    // socket.
    EXPECT_EQ(-1, sock.Select(7));
    EXPECT_EQ(0, sock.CreateSocket(5));
    EXPECT_EQ(0, sock.Connect());
    EXPECT_EQ(1, sock.CloseSocket());
    EXPECT_EQ(-1, sock.GetSocket());
    EXPECT_EQ(-1, sock.Select(SELECT_WRITE));
}

TEST_F(SocketTest, DottedAddressConnectsWithoutTheResolver)
{
    Listener listener;
    VTXSockIPhoneImp sock;
    ASSERT_EQ(1, sock.CreateSocket(SOCK_KIND_STREAM));
    char address[] = "127.0.0.1";
    EXPECT_EQ(0, sock.ConnectTo(address, listener.port())) << "the first step only issues the connect";
    EXPECT_EQ(CONNECT_CONNECTING, sock.GetConnectState());
    // Repeating the same call checks on the pending connect until it leaves CONNECT_CONNECTING.
    pumpUntil([&] { sock.ConnectTo(address, listener.port()); }, [&] { return sock.GetConnectState() != CONNECT_CONNECTING; });
    EXPECT_EQ(CONNECT_CONNECTED, sock.GetConnectState());
    EXPECT_EQ(0, g_lookups.load());
    EXPECT_TRUE(LogRecorder::instance().contains("connect Success"));
    // Steps after the end do nothing.
    EXPECT_EQ(0, sock.ConnectTo(address, listener.port()));
    EXPECT_EQ(CONNECT_CONNECTED, sock.GetConnectState());

    int peer = listener.accept();
    ASSERT_GE(peer, 0);
    char hello[] = "hello";
    EXPECT_EQ(5, sock.Send(hello, 5));
    EXPECT_EQ("hello", readExactly(peer, 5));
    ASSERT_TRUE(writeAll(peer, "world"));
    // The socket does not block, so the test waits until it is readable before calling Recv.
    pumpUntil([] {}, [&] { return sock.Select(SELECT_READ) == 1; });
    // Zero-filled, so the 5 received bytes are already terminated for the string comparison.
    char buffer[16] = {};
    EXPECT_EQ(5, sock.Recv(buffer, sizeof buffer, 0));
    EXPECT_STREQ("world", buffer);
    close(peer);
    // The peer's close also makes the socket readable; Recv then returns 0, the end of the stream,
    // and that length is logged.
    pumpUntil([] {}, [&] { return sock.Select(SELECT_READ) == 1; });
    EXPECT_EQ(0, sock.Recv(buffer, sizeof buffer, 0));
    EXPECT_TRUE(LogRecorder::instance().contains("[Len: 0]"));
}

TEST_F(SocketTest, RefusedConnectionEndsInError)
{
    unsigned short closedPort = 0;
    {
        Listener listener;
        // The listener is destroyed at the end of this block, which leaves a port number nobody
        // listens on, so the connect is refused.
        closedPort = listener.port();
    }
    VTXSockIPhoneImp sock;
    ASSERT_EQ(1, sock.CreateSocket(SOCK_KIND_STREAM));
    char address[] = "127.0.0.1";
    pumpUntil([&] { sock.ConnectTo(address, closedPort); }, [&] { return sock.GetConnectState() == CONNECT_ERROR; });
    EXPECT_EQ(CONNECT_ERROR, sock.GetConnectState());
    EXPECT_EQ(-1, sock.GetSocket()) << "a failed connect closes the descriptor";
    // The error code must outlive the close of the descriptor, because callers read it after the
    // attempt has ended.
    EXPECT_EQ(ECONNREFUSED, sock.GetLastError());
}

TEST_F(SocketTest, SilentPeerEndsTheAttemptAfterItsLimit)
{
    // A listener that never accepts, its queue already full: new handshakes get no answer.
    Listener listener(0);
    // The fillers stay alive until the test ends, because closing them could free places in the
    // listener's queue.
    std::vector<std::unique_ptr<VTXSockIPhoneImp>> fillers;
    char address[] = "127.0.0.1";
    for (int i = 0; i < 4; ++i) {
        fillers.emplace_back(new VTXSockIPhoneImp());
        fillers.back()->CreateSocket(SOCK_KIND_STREAM);
        fillers.back()->ConnectTo(address, listener.port());
    }
    // Real time for the kernel to work through the handshakes; the second step below then lets
    // each filler notice its result.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (auto& filler : fillers) {
        filler->ConnectTo(address, listener.port());
    }
    VTXSockIPhoneImp sock;
    ASSERT_EQ(1, sock.CreateSocket(SOCK_KIND_STREAM));
    sock.ConnectTo(address, listener.port());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sock.ConnectTo(address, listener.port());
    // Whether a full queue stays silent depends on the kernel. If this connect has already ended,
    // there is no stalled attempt to measure.
    if (sock.GetConnectState() != CONNECT_CONNECTING) {
        GTEST_SKIP() << "the kernel answered the handshake of a full queue";
    }
    // The limit is exclusive: with 30,000 ms elapsed the attempt goes on, with 30,001 it ends in
    // an error and the descriptor is closed.
    clock.advance(30000);
    sock.ConnectTo(address, listener.port());
    EXPECT_EQ(CONNECT_CONNECTING, sock.GetConnectState()) << "30,000 ms are not yet the limit";
    clock.advance(1);
    sock.ConnectTo(address, listener.port());
    EXPECT_EQ(CONNECT_ERROR, sock.GetConnectState());
    EXPECT_EQ(-1, sock.GetSocket());
}

TEST_F(SocketTest, ResolvedNamesAreCachedAndASecondConnectionStartsNoLookup)
{
    Listener listener;
    {
        VTXSockIPhoneImp first;
        ASSERT_EQ(1, first.CreateSocket(SOCK_KIND_STREAM));
        EXPECT_EQ(CONNECT_CONNECTED, connectByName(first, "game.test", listener.port()));
        EXPECT_EQ(1, g_lookups.load());
        EXPECT_TRUE(LogRecorder::instance().contains("start get server:game.test."));
        EXPECT_TRUE(LogRecorder::instance().contains("GetHostByName Success."));
        EXPECT_TRUE(LogRecorder::instance().contains("start connect to game.test[127.0.0.1]:"));

        VTXSockIPhoneImp second;
        ASSERT_EQ(1, second.CreateSocket(SOCK_KIND_STREAM));
        std::string name = "game.test";
        // One step is enough to reach CONNECT_CONNECTING, since a cached name needs no round of
        // waiting for the lookup thread.
        second.ConnectByName(&name[0], listener.port());
        EXPECT_EQ(CONNECT_CONNECTING, second.GetConnectState()) << "the cached entry is used at once";
        EXPECT_EQ(CONNECT_CONNECTED, connectByName(second, "game.test", listener.port()));
        EXPECT_EQ(1, g_lookups.load());

        // The entry follows the C library's hostent layout: a list of raw 4-byte addresses in
        // network byte order, ended by a null pointer.
        hostent* entry = SockUtility::GetHostByName("game.test");
        ASSERT_NE(nullptr, entry);
        EXPECT_STREQ("game.test", entry->h_name);
        EXPECT_EQ(4, entry->h_length);
        ASSERT_NE(nullptr, entry->h_addr_list[0]);
        EXPECT_EQ(nullptr, entry->h_addr_list[1]);
        in_addr address{};
        std::memcpy(&address, entry->h_addr_list[0], 4);
        EXPECT_EQ(htonl(INADDR_LOOPBACK), address.s_addr);
        // The clock has not moved since the first lookup, so this miss falls under the throttle
        // and starts no new one.
        EXPECT_EQ(nullptr, SockUtility::GetHostByName("GAME.TEST")) << "names compare case-sensitively";
    }
    EXPECT_EQ(0, SockUtility::GetHostTableLen()) << "the table goes with the last socket object";
}

TEST_F(SocketTest, LookupsAreThrottledAndOneRunsAtATime)
{
    // The first request for a name returns null even if it can be resolved: it only starts the
    // lookup, and a later call finds the entry in the table.
    EXPECT_EQ(nullptr, SockUtility::GetHostByName("a.test"));
    waitForLookup();
    EXPECT_EQ(1, g_lookups.load());
    clock.advance(1999);
    EXPECT_EQ(nullptr, SockUtility::GetHostByName("b.test")) << "less than 2,000 ms after the last start";
    // Gives a lookup started by mistake real time to reach the resolver, so that the unchanged
    // count means something.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(1, g_lookups.load());
    // Now exactly 2,000 ms have passed since the first lookup started, and that is enough: 1,999
    // was refused.
    clock.advance(1);
    g_holdLookups = true;
    EXPECT_EQ(nullptr, SockUtility::GetHostByName("b.test"));
    // Waits until the second lookup is inside the held resolver, so the next request surely meets
    // a running one.
    pumpUntil([] {}, [] { return g_lookups.load() == 2; });
    // Takes the clock well past the throttle, so only the lookup still running can be the reason
    // "c.test" is refused.
    clock.advance(5000);
    EXPECT_EQ(nullptr, SockUtility::GetHostByName("c.test"));
    EXPECT_TRUE(LogRecorder::instance().contains("The gethostbyname thread is running."));
    g_holdLookups = false;
    waitForLookup();
    // Still 2: the refused "c.test" was dropped, not queued for later.
    EXPECT_EQ(2, g_lookups.load());
    EXPECT_NE(nullptr, SockUtility::GetHostByName("a.test"));
    EXPECT_NE(nullptr, SockUtility::GetHostByName("b.test"));
    EXPECT_EQ(2, SockUtility::GetHostTableLen());
    // No socket object exists in this test whose end would take the table with it, so it is
    // cleared by hand.
    SockUtility::ClearHostTable();
}

TEST_F(SocketTest, NamesAreCheckedBeforeAnyLookup)
{
    const std::string tooLong(1025, 'a');
    EXPECT_EQ(nullptr, SockUtility::GetHostByName(tooLong.c_str()));
    EXPECT_EQ(nullptr, SockUtility::GetHostByName(nullptr));
    EXPECT_EQ(2, LogRecorder::instance().count("server name invalid:"));
    EXPECT_EQ(0, g_lookups.load());
    // 1,019 characters plus the 5 of ".test" make 1,024, the longest name accepted; the 1,025
    // above is one too many.
    const std::string longest = std::string(1019, 'a') + ".test";
    EXPECT_EQ(nullptr, SockUtility::GetHostByName(longest.c_str()));
    waitForLookup();
    EXPECT_EQ(1, g_lookups.load());
    EXPECT_NE(nullptr, SockUtility::GetHostByName(longest.c_str()));
    SockUtility::ClearHostTable();
}

TEST_F(SocketTest, UnresolvableNameTimesOutAfterTenSeconds)
{
    VTXSockIPhoneImp sock;
    ASSERT_EQ(1, sock.CreateSocket(SOCK_KIND_STREAM));
    std::string name = "nowhere.invalid";
    sock.ConnectByName(&name[0], 80);
    // The count rises on entry to the resolver; the short sleep after it gives the lookup thread
    // time to record the failure.
    pumpUntil([] {}, [] { return g_lookups.load() == 1; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Unlike the connect limit, this one is inclusive: 9,999 ms still wait and 10,000 end the
    // attempt. Until then the state stays CONNECT_IDLE, because no connect has been issued without
    // an address.
    clock.advance(9999);
    sock.ConnectByName(&name[0], 80);
    EXPECT_EQ(CONNECT_IDLE, sock.GetConnectState());
    EXPECT_TRUE(LogRecorder::instance().contains("Waiting..."));
    EXPECT_EQ(1, SockUtility::GetLookupState()) << "a failed lookup leaves the state to the waiting connection";
    clock.advance(1);
    sock.ConnectByName(&name[0], 80);
    EXPECT_EQ(CONNECT_ERROR, sock.GetConnectState());
    EXPECT_TRUE(LogRecorder::instance().contains("Time out."));
    EXPECT_EQ(-1, sock.GetSocket());
    EXPECT_EQ(0, SockUtility::GetLookupState());
    // The next lookup may start at once.
    EXPECT_EQ(nullptr, SockUtility::GetHostByName("later.test"));
    pumpUntil([] {}, [] { return g_lookups.load() == 2; });
    EXPECT_EQ(2, g_lookups.load());
}

TEST_F(SocketTest, FullTableDropsNewNames)
{
    // One name more than the table holds. With 10 places, "n0" to "n9" fill it and the result for
    // "n10" is dropped; no older entry is pushed out.
    for (int i = 0; i < SockUtility::kHostTableSize + 1; ++i) {
        const std::string name = "n" + std::to_string(i) + ".test";
        EXPECT_EQ(nullptr, SockUtility::GetHostByName(name.c_str()));
        waitForLookup();
        // Exactly the throttle interval, so the next round's lookup may start.
        clock.advance(2000);
    }
    EXPECT_EQ(SockUtility::kHostTableSize, SockUtility::GetHostTableLen());
    EXPECT_NE(nullptr, SockUtility::GetHostByName("n9.test"));
    EXPECT_EQ(nullptr, SockUtility::GetHostByName("n10.test"));
    SockUtility::ClearHostTable();
}

TEST_F(SocketTest, DatagramsRoundTrip)
{
    VTXSockIPhoneImp receiver;
    VTXSockIPhoneImp sender;
    ASSERT_EQ(1, receiver.CreateSocket(SOCK_KIND_DATAGRAM));
    ASSERT_EQ(1, sender.CreateSocket(SOCK_KIND_DATAGRAM));
    char local[] = "127.0.0.1";
    // Find a free port by binding a throwaway listener first.
    unsigned short port = 0;
    {
        Listener probe;
        // The number is only borrowed: the probe is gone before the receiver binds to it.
        port = probe.port();
    }
    // Bind returns the bound port on success, not 1 as CreateSocket does.
    ASSERT_EQ(port, receiver.Bind(local, port));
    EXPECT_EQ(4, sender.SendTo("ping", 4, "127.0.0.1", port));
    // The address must be in dotted form; other text fails without being sent to the resolver.
    EXPECT_EQ(-1, sender.SendTo("ping", 4, "not an address", port));
    pumpUntil([] {}, [&] { return receiver.Select(SELECT_READ) == 1; });
    char buffer[16] = {};
    char* from = nullptr;
    int fromPort = 0;
    EXPECT_EQ(4, receiver.RecvFrom(buffer, sizeof buffer, &from, &fromPort));
    // RecvFrom hands back the sender's address in an array that the caller owns and must release
    // with delete[].
    std::unique_ptr<char[]> owned(from);
    EXPECT_STREQ("ping", buffer);
    EXPECT_STREQ("127.0.0.1", from);
    // The sender was not bound, so the system picked its port at the first send; only its being
    // positive can be checked.
    EXPECT_GT(fromPort, 0);
    EXPECT_EQ(1, receiver.Listen(5));
    EXPECT_EQ(nullptr, receiver.Accept(nullptr, nullptr));
}

} // namespace

namespace {

// Whether a child process started now (a shell, through the C library) finds the descriptor
// open.
bool childInheritsDescriptor(int fd)
{
    // std::system runs a shell by fork and exec, and descriptors marked close-on-exec are gone
    // after the exec. /proc/self/fd then lists what the child really holds, and the exit status 0
    // means the entry exists.
    const std::string command = "test -e /proc/self/fd/" + std::to_string(fd);
    return std::system(command.c_str()) == 0;
}

} // namespace

// A child process of the game must not keep the connection to the server open.
TEST_F(SocketTest, ChildProcessesDoNotInheritTheSockets)
{
    Listener listener;
    for (int kind : {SOCK_KIND_STREAM, SOCK_KIND_DATAGRAM}) {
        SCOPED_TRACE(kind);
        VTXSockIPhoneImp sock;
        ASSERT_EQ(1, sock.CreateSocket(kind));
        const int fd = sock.GetSocket();
        ASSERT_GE(fd, 0);
        // Control check: standard input is inherited, so the probe must find it. Without this, a
        // probe that fails for every descriptor would pass the expectation below.
        ASSERT_TRUE(childInheritsDescriptor(0)) << "the probe sees inherited descriptors";
        EXPECT_FALSE(childInheritsDescriptor(fd));
        if (kind == SOCK_KIND_STREAM) {
            char address[] = "127.0.0.1";
            // CONNECT_IDLE is excluded too, because the state before the first step would
            // otherwise end the loop at once.
            pumpUntil([&] { sock.ConnectTo(address, listener.port()); },
                      [&] { return sock.GetConnectState() != CONNECT_CONNECTING && sock.GetConnectState() != CONNECT_IDLE; });
            EXPECT_EQ(CONNECT_CONNECTED, sock.GetConnectState());
            // The descriptor is read again, so the check covers the one the object holds once
            // connected.
            EXPECT_FALSE(childInheritsDescriptor(sock.GetSocket()));
            const int peer = listener.accept();
            if (peer >= 0) {
                close(peer);
            }
        }
    }
}
