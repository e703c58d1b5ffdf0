// The game-server connection end to end: the local game server plays a scenario on
// 127.0.0.1 and the connection, driven by the game loop's body, delivers frames to
// PressNetWorkMsg and connection events to DequeueEvent.
#include <gtest/gtest.h>

#include "NetTestSupport.h"

#include "BaseLib/VTXSession.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <cstdlib>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace game::test;

namespace {

// The heap the process holds: the sanitizer's allocator counts its own, glibc's otherwise.
long heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
#endif
}

// The send queue's bytes, with room for what each waiting message costs beyond its bytes
// (its buffer object and the queue's entry).
constexpr size_t kQueueBound =
    VTBaseLib::VTXSession::kMaxQueuedBytes + VTBaseLib::VTXSession::kMaxQueuedMessages * 256;

class GameServerTest : public NetTest
{
protected:
    void connectTo(GameServer& server)
    {
        ASSERT_NE(0, server.port());
        runLua("record(tostring(sNetWork:connect('127.0.0.1', " + std::to_string(server.port()) + ")))");
    }
};

TEST_F(GameServerTest, ConnectedEventComesInTheTickOfTheConnectBeforeAnyFrame)
{
    GameServer server(serverDir(), "accept\nframe 1 2 0 text:hi\nwait-close\n");
    connectTo(server);
    // Each tick records its end, so the recording shows in which tick each call came.
    ASSERT_TRUE(tickUntil([&] {
        runLua("record('|')");
        return recordedHas("6869");
    }));
    std::string calls = recorded();
    const size_t connected = calls.find("ev1000");
    const size_t frame = calls.find("1/2/7:6869");
    ASSERT_NE(std::string::npos, connected) << calls;
    EXPECT_LT(connected, frame) << calls;
    // Nothing else of the connection came before it.
    EXPECT_EQ(std::string::npos, calls.substr(0, connected).find_first_not_of("true,|")) << calls;
    runLua("sNetWork:disconnect()");
    EXPECT_EQ(0, server.finish()) << server.errors();
}

TEST_F(GameServerTest, FramesOfOneWriteComeInOneTickInOrder)
{
    GameServer server(serverDir(), "accept\n"
                                   "write 00050102000a0b000601030000000c\n"
                                   "burst 50 7 8 -\n"
                                   "wait-close\n");
    connectTo(server);
    // Each tick records its end: the two frames of the first write come in the same tick.
    ASSERT_TRUE(tickUntil([&] {
        runLua("record('|')");
        return recordedHas("7/8/9:00000031");
    }));
    std::string calls = recorded();
    EXPECT_NE(std::string::npos, calls.find(",1/2/7:0a0b,1/3/8:00000c,")) << calls;
    std::string ticksRemoved;
    for (char c : calls) {
        if (c != '|') {
            ticksRemoved += c;
        }
    }
    std::string compact;
    for (size_t i = 0; i < ticksRemoved.size(); ++i) {
        if (!(ticksRemoved[i] == ',' && (compact.empty() || compact.back() == ','))) {
            compact += ticksRemoved[i];
        }
    }
    if (!compact.empty() && compact.back() == ',') {
        compact.pop_back();
    }
    std::string expected = "true,ev1000,1/2/7:0a0b,1/3/8:00000c";
    for (int i = 0; i < 50; ++i) {
        char item[32];
        std::snprintf(item, sizeof item, ",7/8/9:%08x", i);
        expected += item;
    }
    EXPECT_EQ(expected, compact);
    runLua("sNetWork:disconnect()");
    EXPECT_EQ(0, server.finish()) << server.errors();
}

TEST_F(GameServerTest, SplitFrameIsDeliveredOnceWholeInTheTickOfItsLastPart)
{
    // The server waits for the client's word before the second part, so the first part is
    // surely read alone.
    GameServer server(serverDir(), "accept\n"
                                   "write 0007010200\n"
                                   "expect 0003090900\n"
                                   "write 41424344\n"
                                   "write 00020102\n"
                                   "expect 0003090900\n"
                                   "write 0003010300\n"
                                   "wait-close\n");
    connectTo(server);
    ASSERT_TRUE(tickUntil([&] { return net->GetBufferedSize() == 5; })) << recorded();
    EXPECT_EQ("true,ev1000", recorded());
    runLua("local m = CMsg:CreateMsgByType(9, 9) sNetWork:SendMsg(m, 0) m:Release()");
    ASSERT_TRUE(tickUntil([&] { return net->GetBufferedSize() == 4; })) << recorded();
    EXPECT_EQ("true,ev1000,1/2/9:41424344", recorded());
    for (int i = 0; i < 5; ++i) {
        tick();
    }
    EXPECT_EQ("true,ev1000,1/2/9:41424344", recorded()) << "a complete 4-byte frame waits";
    runLua("local m = CMsg:CreateMsgByType(9, 9) sNetWork:SendMsg(m, 0) m:Release()");
    ASSERT_TRUE(tickUntil([&] { return recordedHas("1/3/5"); }));
    EXPECT_EQ("true,ev1000,1/2/9:41424344,1/2/4:,1/3/5:", recorded());
    runLua("sNetWork:disconnect()");
    EXPECT_EQ(0, server.finish()) << server.errors();
}

TEST_F(GameServerTest, CompressedFramesAreInflatedForTheScripts)
{
    GameServer server(serverDir(), "accept\n"
                                   "zframe text:zlib-body\n"
                                   "zframe text:gzip-body-登录 gzip\n"
                                   "frame 1 2 1 text:flagged\n"
                                   "wait-close\n");
    runLua("function PressNetWorkMsg()\n"
           "  local m = sNetWork:GetMsgInterface()\n"
           "  local zipped = m:GetMode() == 0x78 and m:GetAction() == 0x9C\n"
           "  sNetWork:DecodeMsg()\n"
           "  -- the first inflated byte stands where the flag was\n"
           "  m:Jump(-1, false)\n"
           "  m:Jump(-1, false)\n"
           "  local text = m:ReadStr(m:GetSize() - 5)\n"
           "  record(tostring(zipped) .. ':' .. tostring(m:needunzip()) .. ':' .. text)\n"
           "end");
    connectTo(server);
    ASSERT_TRUE(tickUntil([&] { return recordedHas("flagged"); }));
    EXPECT_EQ("true,ev1000,true:true:lib-body,true:true:zip-body-登录,false:true:flagged", recorded());
    runLua("sNetWork:disconnect()");
    EXPECT_EQ(0, server.finish()) << server.errors();
}

TEST_F(GameServerTest, ServerCloseAndResetBecomeHostEvents)
{
    struct Case
    {
        const char* ending;
        const char* event;
    };
    const Case cases[] = {{"close", "ev1005"}, {"reset", "ev1004"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        runLua("calls = {}");
        GameServer server(serverDir(), std::string("accept\nframe 4 4 0 text:last\npause 200\n") + c.ending + "\n");
        connectTo(server);
        ASSERT_TRUE(tickUntil([&] { return recordedHas(c.event); })) << recorded();
        EXPECT_EQ(std::string("true,ev1000,4/4/9:6c617374,") + c.event, recorded());
        for (int i = 0; i < 5; ++i) {
            tick();
        }
        EXPECT_EQ(std::string("true,ev1000,4/4/9:6c617374,") + c.event, recorded()) << "one event, no reconnect";
        EXPECT_EQ(0, server.finish()) << server.errors();
    }
}

// The server completes a frame and then resets while the client has a message queued: the
// one session step reads the frame and then fails to send. The frame still reaches the
// scripts, in that tick and before the 1004 of the failure.
TEST_F(GameServerTest, FrameReadBeforeAFailedSendIsDeliveredBeforeTheError)
{
    GameServer server(serverDir(), "accept\nexpect 0003090900\nframe 4 4 0 text:last\nreset\n");
    connectTo(server);
    ASSERT_TRUE(tickUntil([&] { return recordedHas("ev1000"); })) << recorded();
    runLua("local m = CMsg:CreateMsgByType(9, 9) sNetWork:SendMsg(m, 0) m:Release()");
    tick();
    // No tick runs while the server answers and resets: both wait for the next step.
    ASSERT_EQ(0, server.finish()) << server.errors();
    runLua("local m = CMsg:CreateMsgByType(8, 8) sNetWork:SendMsg(m, 0) m:Release()");
    tick();
    EXPECT_EQ("true,ev1000,4/4/9:6c617374,ev1004", recorded());
    for (int i = 0; i < 3; ++i) {
        tick();
    }
    EXPECT_EQ("true,ev1000,4/4/9:6c617374,ev1004", recorded()) << "one event, nothing more";
}

TEST_F(GameServerTest, ScriptMessagesArriveInOrder)
{
    GameServer server(serverDir(), "accept\n"
                                   "expect 000a0102000100000001abcd\n"
                                   "expect 000a01020001000000027879\n"
                                   "expect 0003030400\n"
                                   "reply 1 5 6\n"
                                   "wait-close\n");
    runLua("function DequeueEvent(t)\n"
           "  record('ev' .. t)\n"
           "  if t ~= 1000 then return end\n"
           "  for i = 1, 2 do\n"
           "    local m = CMsg:CreateMsgByType(1, 2)\n"
           "    m:WriteInt(1, 1) m:WriteInt(i, 4)\n"
           "    if i == 1 then m:WriteInt(0xabcd, 2) else m:WriteStr('xyx', 3) m:Jump(-1, true) end\n"
           "    sNetWork:SendMsg(m, 100 + i)\n"
           "    m:Release()\n"
           "  end\n"
           "  local m = CMsg:CreateMsgByType(3, 4)\n"
           "  sNetWork:SendMsg(m, 0)\n"
           "  local r = CMsg:CreateMsgByType(7, 7) r:WriteStr('ping', 4) sNetWork:SendMsg(r, 0) r:Release()\n"
           "  m:Release()\n"
           "end");
    connectTo(server);
    ASSERT_TRUE(tickUntil([&] { return recordedHas("5/6"); })) << recorded() << server.errors();
    EXPECT_EQ("true,ev1000,5/6/9:70696e67", recorded());
    EXPECT_EQ(102, net->GetCurrentReqOpcode()) << "code 0 keeps the last one";
    runLua("sNetWork:disconnect()");
    EXPECT_EQ(0, server.finish()) << server.errors();
}

TEST_F(GameServerTest, MessageTooLongForTheLengthFieldIsNotSent)
{
    // 70,000 bytes would go out as 70,000 mod 65,536 and break the server's framing.
    GameServer server(serverDir(), "accept\nexpect 0003090900\nwait-close\n");
    runLua("function DequeueEvent(t)\n"
           "  record('ev' .. t)\n"
           "  local big = CMsg:CreateMsgByType(8, 8) big:Jump(70000, true)\n"
           "  sNetWork:SendMsg(big, 0) big:Release()\n"
           "  local m = CMsg:CreateMsgByType(9, 9) sNetWork:SendMsg(m, 0) m:Release()\n"
           "end");
    connectTo(server);
    ASSERT_TRUE(tickUntil([&] { return recordedHas("ev1000"); }));
    for (int i = 0; i < 10; ++i) {
        tick();
    }
    runLua("sNetWork:disconnect()");
    EXPECT_EQ(0, server.finish()) << server.errors();
    EXPECT_EQ("true,ev1000", recorded());
}

// Messages that are no longer what their script wrote, or whose length field does not count
// their bytes, are refused in a line and nothing of them reaches the server: it reads only the
// small message sent after them. The first is the text that does not fit in the buffer, with
// the fields written after it, which alone would make a short well-formed message.
TEST_F(GameServerTest, MessagesWithARefusedWriteOrAWrongLengthFieldAreNotSent)
{
    struct Case
    {
        const char* build; // on the message m
        const char* line;  // the line that tells why it is not sent
    };
    const Case cases[] = {
        {"m:WriteStr(string.rep('a', 600000), 600000) m:WriteInt(7, 4) m:WriteInt(0x7e7e7e7e, 4)",
         "lyra: SendMsg: a message with a write refused"},
        {"m:WriteInt(1, 9) m:WriteInt(7, 4)", "lyra: SendMsg: a message with a write refused"},
        {"m:WriteStr('ab', -1) m:WriteInt(7, 4)", "lyra: SendMsg: a message with a write refused"},
        {"m:Jump(600000, true) m:Jump(-511990, true)", "lyra: SendMsg: a message with a write refused"},
        {"m:WriteInt(7, 4) m:WritePackSize(100)", "lyra: SendMsg: a message of 9 bytes whose length field"},
        {"m:Jump(-4, true)", "lyra: SendMsg: a message of 1 bytes whose length field"},
        {"m:WriteInt(7, 4) m:Jump(-4) m:WriteInt(8, 4)", "lyra: SendMsg: a message of 13 bytes whose length field"},
    };
    GameServer server(serverDir(), "accept\nexpect 0003090900\nwait-close\n");
    std::string builds = "{";
    for (const Case& c : cases) {
        builds += std::string("function(m) ") + c.build + " end,";
    }
    builds += "}";
    runLua("function DequeueEvent(t)\n"
           "  record('ev' .. t)\n"
           "  for _, build in ipairs(" + builds + ") do\n"
           "    local m = CMsg:CreateMsgByType(8, 8) build(m)\n"
           "    record(tostring(sNetWork:SendMsg(m, 0))) m:Release()\n"
           "  end\n"
           "  local m = CMsg:CreateMsgByType(9, 9) sNetWork:SendMsg(m, 0) m:Release()\n"
           "end");
    testing::internal::CaptureStdout();
    connectTo(server);
    const bool connected = tickUntil([&] { return recordedHas("ev1000"); });
    for (int i = 0; connected && i < 10; ++i) {
        tick();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(connected) << server.errors();
    runLua("sNetWork:disconnect()");
    EXPECT_EQ(0, server.finish()) << server.errors();
    EXPECT_EQ("true,ev1000,false,false,false,false,false,false,false", recorded());
    for (const Case& c : cases) {
        EXPECT_NE(std::string::npos, out.find(c.line)) << c.build << ": " << out;
    }
    EXPECT_NE(std::string::npos, out.find("lyra: CMsg:WriteStr: 600000 bytes do not fit in the message")) << out;
}

TEST_F(GameServerTest, EveryMessageAFrameCarriesGoesOutWholeAndALongerOneIsRefusedInALine)
{
    // Message sizes, length field included: the largest frames (length fields 65,533 to
    // 65,535), then one byte past the longest frame, then a small one. The server answers each
    // message it reads with a message of the same size (its body the client's after the
    // header); the script records the sizes of the answers.
    struct Case
    {
        int size;
        bool sent;
    };
    const Case cases[] = {{65535, true}, {65536, true}, {65537, true}, {65538, false}, {70000, false}, {5, true}};
    GameServer server(serverDir(), "accept\nreply 4 1 1\nwait-close\n");
    std::string sizes = "{";
    std::string expected = "true,ev1000";
    for (const Case& c : cases) {
        sizes += std::to_string(c.size) + ",";
        if (c.sent) {
            expected += "," + std::to_string(c.size);
        }
    }
    sizes += "}";
    runLua("function PressNetWorkMsg() record(tostring(sNetWork:GetMsgInterface():GetSize())) end\n"
           "function DequeueEvent(t)\n"
           "  record('ev' .. t)\n"
           "  for _, size in ipairs(" + sizes + ") do\n"
           "    local m = CMsg:CreateMsgByType(1, 1) m:Jump(size - 5, true)\n"
           "    sNetWork:SendMsg(m, 0) m:Release()\n"
           "  end\n"
           "end");
    testing::internal::CaptureStdout();
    connectTo(server);
    const bool answered = tickUntil([&] { return recordedHas(",5"); });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answered) << recorded() << server.errors();
    EXPECT_EQ(expected, recorded());
    for (const Case& c : cases) {
        const std::string line = "lyra: SendMsg: a message of " + std::to_string(c.size) +
                                 " bytes is longer than the longest frame (65537 bytes); nothing of it is sent\n";
        EXPECT_EQ(!c.sent, out.find(line) != std::string::npos) << c.size << ": " << out;
    }
    runLua("sNetWork:disconnect()");
    EXPECT_EQ(0, server.finish()) << server.errors();
}

// A server side in the test itself: the listener, the accepted socket and the client's own
// descriptor (found by its address), so a case can see what waits at the client before a tick.
class RawServer
{
public:
    // A receive buffer size other than 0 is set on the listener, so the accepted socket has it.
    explicit RawServer(int receiveBuffer = 0)
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        if (m_listener >= 0 && receiveBuffer > 0) {
            setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listener, 1) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~RawServer()
    {
        closePeer();
        if (m_listener >= 0) {
            close(m_listener);
        }
    }
    unsigned short port() const { return m_port; }
    int peer() const { return m_peer; }
    int client() const { return m_client; }
    // Accepts the connection and finds the client's descriptor in this process.
    bool accept()
    {
        m_peer = ::accept(m_listener, nullptr, nullptr);
        sockaddr_in far{};
        socklen_t length = sizeof far;
        if (m_peer < 0 || getpeername(m_peer, reinterpret_cast<sockaddr*>(&far), &length) != 0) {
            return false;
        }
        for (int fd = 0; fd < 4096 && m_client < 0; ++fd) {
            sockaddr_in near{};
            socklen_t nearLength = sizeof near;
            if (fd != m_peer && getsockname(fd, reinterpret_cast<sockaddr*>(&near), &nearLength) == 0 &&
                near.sin_family == AF_INET && near.sin_port == far.sin_port && near.sin_addr.s_addr == far.sin_addr.s_addr) {
                m_client = fd;
            }
        }
        return m_client >= 0;
    }
    void closePeer()
    {
        if (m_peer >= 0) {
            close(m_peer);
            m_peer = -1;
        }
    }
    // The bytes waiting at the client, and whether the peer's end of stream is there too.
    int clientPending() const
    {
        int n = 0;
        return ioctl(m_client, FIONREAD, &n) == 0 ? n : -1;
    }
    int peerPending() const
    {
        int n = 0;
        return ioctl(m_peer, FIONREAD, &n) == 0 ? n : -1;
    }
    bool clientSawEnd() const
    {
        pollfd entry{m_client, POLLRDHUP, 0};
        return poll(&entry, 1, 0) == 1 && (entry.revents & POLLRDHUP) != 0;
    }
    // What the peer can read within the time limit, up to n bytes.
    std::string read(size_t n, int timeoutMs = 5000)
    {
        std::string bytes;
        while (bytes.size() < n) {
            pollfd entry{m_peer, POLLIN, 0};
            if (poll(&entry, 1, timeoutMs) <= 0) {
                break;
            }
            char chunk[65536];
            const ssize_t got = recv(m_peer, chunk, std::min(sizeof chunk, n - bytes.size()), 0);
            if (got <= 0) {
                break;
            }
            bytes.append(chunk, static_cast<size_t>(got));
        }
        return bytes;
    }

private:
    int m_listener = -1;
    int m_peer = -1;
    int m_client = -1;
    unsigned short m_port = 0;
};

// A server that takes the connection and never reads, with a small receive buffer: while a
// script keeps sending, the messages wait in the client's send queue until its bound, where
// the connection ends with the input/output error the scripts know, once. The server then
// reads what reached it: the messages in the order sent, each once, none past the bound.
TEST_F(GameServerTest, SendQueueEndsTheConnectionAtItsBound)
{
    struct Case
    {
        const char* name;
        int padding;
        int perTick;
    };
    const Case cases[] = {
        {"the message bound", 0, 500},
        {"the byte bound", 60000, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runLua("calls = {}");
        RawServer raw(4096);
        runLua("record(tostring(sNetWork:connect('127.0.0.1', " + std::to_string(raw.port()) + ")))");
        ASSERT_TRUE(tickUntil([&] { return recordedHas("ev1000"); })) << recorded();
        ASSERT_TRUE(raw.accept());
        const int server = raw.peer();
        // Message i: mode 6, action 6, i as 4 bytes, then the padding (zero bytes).
        runLua("sent = 0\n"
               "padded = CMsg:CreateMsgByType(6, 6) padded:WriteInt(0, 4) padded:Jump(" + std::to_string(c.padding) +
               ", true)\n"
               "function flood(n)\n"
               "  for _ = 1, n do\n"
               "    padded:Jump(-(4 + " + std::to_string(c.padding) + "), false) padded:WriteInt(sent, 4)\n"
               "    padded:Jump(" + std::to_string(c.padding) + ", true)\n"
               "    sNetWork:SendMsg(padded, 0) sent = sent + 1\n"
               "  end\n"
               "end");
        const long heapBefore = heapInUse();
        for (int round = 0; round < 100 && !recordedHas("ev1004"); ++round) {
            runLua("flood(" + std::to_string(c.perTick) + ")");
            tick();
        }
        EXPECT_EQ("true,ev1000,ev1004", recorded());
        runLua("flood(10)");
        for (int i = 0; i < 3; ++i) {
            tick();
        }
        EXPECT_EQ("true,ev1000,ev1004", recorded()) << "one event, nothing more";
        // A script that goes on sending into the ended connection fills the queue to its bound
        // and no further: what the process holds grows by the bound's bytes at most, whatever
        // the size of the messages.
        runLua("flood(" + std::to_string(c.perTick * 20) + ")");
        for (int i = 0; i < 3; ++i) {
            tick();
        }
        EXPECT_EQ("true,ev1000,ev1004", recorded()) << "still one event";
        EXPECT_LT(heapInUse() - heapBefore, static_cast<long>(kQueueBound)) << "bytes held past the bound";
        const long sent = std::atol(evalLua("tostring(sent)").c_str());
        runLua("padded:Release()");

        // The client has closed: what reached the server ends there.
        timeval wait{10, 0};
        setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string received;
        char chunk[65536];
        for (ssize_t got; (got = recv(server, chunk, sizeof chunk, 0)) > 0;) {
            received.append(chunk, static_cast<size_t>(got));
        }
        raw.closePeer();
        const size_t frameSize = 9 + static_cast<size_t>(c.padding);
        const size_t whole = received.size() / frameSize;
        // A message the socket had taken only in part when the connection ended stays cut: with
        // long messages and small socket buffers none may have reached the server whole.
        EXPECT_GT(received.size(), 0u);
        EXPECT_LT(static_cast<long>(whole), sent);
        for (size_t i = 0; i < whole; ++i) {
            const auto* frame = reinterpret_cast<const unsigned char*>(received.data() + i * frameSize);
            const size_t number = (size_t{frame[5]} << 24) | (size_t{frame[6]} << 16) | (size_t{frame[7]} << 8) | frame[8];
            ASSERT_EQ(i, number) << "frame " << i;
            ASSERT_EQ(frameSize - 2, (size_t{frame[0]} << 8 | frame[1])) << "frame " << i;
        }
    }
}

// Script messages go out one per tick, in the order sent, each whole: on the loopback what a
// tick sends is at the server when the tick returns.
TEST_F(GameServerTest, ScriptMessagesGoOutOnePerTick)
{
    RawServer server;
    runLua("record(tostring(sNetWork:connect('127.0.0.1', " + std::to_string(server.port()) + ")))");
    ASSERT_TRUE(tickUntil([&] { return recordedHas("ev1000"); })) << recorded();
    ASSERT_TRUE(server.accept());
    const int count = 4;
    runLua("for i = 1, " + std::to_string(count) + " do\n"
           "  local m = CMsg:CreateMsgByType(5, 6) m:WriteInt(i, 4) sNetWork:SendMsg(m, 0) m:Release()\n"
           "end");
    for (int i = 1; i <= count; ++i) {
        SCOPED_TRACE(i);
        tick();
        const unsigned char frame[] = {0, 7, 5, 6, 0, 0, 0, 0, static_cast<unsigned char>(i)};
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame), sizeof frame), server.read(sizeof frame, 2000));
        EXPECT_EQ(0, server.peerPending()) << "one message per tick";
    }
    runLua("sNetWork:disconnect()");
}

// Frames of more than one read waiting at once reach the scripts over ticks, one read of at
// most 102,400 bytes a tick, in order and each whole; a server that closes after them ends
// with the one 1005, in the tick after its last frame.
TEST_F(GameServerTest, FramesComeOneReadPerTick)
{
    for (const bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "server closes after the frames" : "server stays");
        runLua("calls = {}");
        RawServer server;
        runLua("record(tostring(sNetWork:connect('127.0.0.1', " + std::to_string(server.port()) + ")))");
        ASSERT_TRUE(tickUntil([&] { return recordedHas("ev1000"); })) << recorded();
        ASSERT_TRUE(server.accept());
        const int room = 1 << 20;
        setsockopt(server.client(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        // 50 frames of 6,000 bytes: mode 3, action 4, flag 0, the frame's number, then filler.
        const int frames = 50;
        const int frameSize = 6000;
        std::string burst;
        for (int i = 0; i < frames; ++i) {
            std::string frame(frameSize, static_cast<char>('a' + i % 26));
            frame[0] = static_cast<char>((frameSize - 2) >> 8);
            frame[1] = static_cast<char>((frameSize - 2) & 0xff);
            frame[2] = 3;
            frame[3] = 4;
            frame[4] = 0;
            frame[5] = static_cast<char>(i);
            burst += frame;
        }
        ASSERT_EQ(static_cast<ssize_t>(burst.size()), send(server.peer(), burst.data(), burst.size(), MSG_NOSIGNAL));
        if (closes) {
            server.closePeer();
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(server.clientPending() == static_cast<int>(burst.size()) && (!closes || server.clientSawEnd()))) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the bytes never all reached the client";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        runLua("PressNetWorkMsg = function() local m = sNetWork:GetMsgInterface() record(m:GetSize() .. '#' .. m:ReadInt(1)) end");
        // Each tick ends with a '|'. The reads end at 102,400, 204,800 and 300,000 bytes: the
        // frames they complete are 0 to 16, 17 to 33 and 34 to 49.
        std::string expected = "true,ev1000";
        int frame = 0;
        for (const int completed : {17, 34, 50}) {
            for (; frame < completed; ++frame) {
                expected += "," + std::to_string(frameSize) + "#" + std::to_string(frame);
            }
            expected += ",|";
        }
        expected += closes ? ",ev1005,|" : ",|";
        for (int i = 0; i < 4; ++i) {
            tick();
            runLua("record('|')");
        }
        EXPECT_EQ(expected, recorded());
        runLua("sNetWork:disconnect()");
    }
}

TEST_F(GameServerTest, DisconnectAndReconnectRaiseNoEventForTheOldConnection)
{
    GameServer first(serverDir(), "accept\nframe 1 1 0 -\nwait-close\n");
    connectTo(first);
    ASSERT_TRUE(tickUntil([&] { return recordedHas("1/1/5"); }));
    runLua("record(tostring(sNetWork:disconnect()))");
    for (int i = 0; i < 5; ++i) {
        tick();
    }
    EXPECT_EQ("true,ev1000,1/1/5:,true", recorded()) << "disconnecting raises no event";
    EXPECT_EQ(0, first.finish()) << first.errors();

    // Reconnecting with no host goes to the last address; a connect while connected drops
    // the old connection without a 1005.
    runLua("calls = {}");
    GameServer second(serverDir(), "accept\nframe 2 2 0 -\nwait-close\n");
    connectTo(second);
    ASSERT_TRUE(tickUntil([&] { return recordedHas("2/2/5"); }));
    GameServer third(serverDir(), "accept\nframe 3 3 0 -\nwait-close\naccept\nframe 4 4 0 -\nwait-close\n");
    connectTo(third);
    ASSERT_TRUE(tickUntil([&] { return recordedHas("3/3/5"); }));
    EXPECT_EQ(0, second.finish()) << second.errors();
    runLua("record(tostring(sNetWork:connect()))");
    ASSERT_TRUE(tickUntil([&] { return recordedHas("4/4/5"); }));
    for (int i = 0; i < 5; ++i) {
        tick();
    }
    EXPECT_EQ("true,ev1000,2/2/5:,true,ev1000,3/3/5:,true,ev1000,4/4/5:", recorded());
    runLua("sNetWork:disconnect()");
    EXPECT_EQ(0, third.finish()) << third.errors();
}

TEST_F(GameServerTest, RefusedConnectionGivesIoError)
{
    int port = 0;
    {
        GameServer probe(serverDir(), "");
        port = probe.port();
        EXPECT_EQ(0, probe.finish());
    }
    runLua("record(tostring(sNetWork:connect('127.0.0.1', " + std::to_string(port) + ")))");
    ASSERT_TRUE(tickUntil([&] { return recordedHas("ev1004"); })) << recorded();
    EXPECT_EQ("true,ev1004", recorded());
}

} // namespace

namespace {

std::string sourceDir()
{
    // LYRA_GAME_SERVER is <source>/tools/gameserver/gameserver.py.
    std::string path = LYRA_GAME_SERVER;
    for (int level = 0; level < 3; ++level) {
        path = path.substr(0, path.rfind('/'));
    }
    return path;
}

std::string runDemo(const lyra::test::ScratchDir& scratch, const std::string& environment, int frames)
{
    const std::string outFile = scratch / "demo-stdout.txt";
    const std::string command = "env -u DISPLAY -u LYRA_GAME_SERVER_PORT " + environment + " '" + LYRA_RUNNER +
                                "' --bundle '" + sourceDir() + "/samples/demo' --writable '" + (scratch / "writable") +
                                "' --out '" + (scratch / "out") + "' --frames " + std::to_string(frames) + " > '" + outFile +
                                "' 2>&1 < /dev/null";
    const int status = std::system(command.c_str());
    const std::string out = lyra::test::readFile(outFile);
    EXPECT_EQ(0, status) << out;
    return out;
}

// The sample game's scripts against the demo scenario that scripts/run plays (without its
// pause, so that the run's frames surely cover the whole talk), and without a server.
TEST(DemoGameServer, DemoTalksToTheLocalServerOrPlaysOffline)
{
    lyra::test::ScratchDir scratch;
    std::string scenario;
    {
        const std::string text = lyra::test::readFile(sourceDir() + "/tools/gameserver/demo.scenario");
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string line = text.substr(at, end - at);
            if (line.rfind("pause", 0) != 0) {
                scenario += line;
            }
            at = end;
        }
    }
    ASSERT_NE(std::string::npos, scenario.find("zframe"));
    GameServer server(scratch / "", scenario);
    const std::string out = runDemo(scratch, "LYRA_GAME_SERVER_PORT=" + std::to_string(server.port()), 600);
    const char* expected[] = {
        "demo: connecting to the game server at 127.0.0.1:",
        "demo: host event 1000",
        "demo: the game server's welcome (message 1/1): welcome=欢迎来到本地游戏服务器",
        "demo: the game server's answer to our login (message 2/2): uid=10001 name=玩家一号",
        "demo: the game server's answer to our chat line (message 3/2): text=大家好",
        "demo: news (compressed, 43 bytes inflated): 今日新闻：服务器维护完成",
        "demo: host event 1005",
        "demo: the server closed the connection after 4 messages",
    };
    size_t from = 0;
    for (const char* line : expected) {
        const size_t at = out.find(line, from);
        EXPECT_NE(std::string::npos, at) << line << "\nin:\n" << out;
        if (at != std::string::npos) {
            from = at;
        }
    }
    EXPECT_EQ(0, server.finish()) << server.errors();

    const std::string offline = runDemo(scratch, "", 3);
    EXPECT_NE(std::string::npos, offline.find("demo: no local game server")) << offline;
}

// The runner named the server, so it is the demo's own: not reaching it fails the run.
TEST(DemoGameServer, NotReachingTheNamedServerFailsTheRun)
{
    lyra::test::ScratchDir scratch;
    int port = 0;
    {
        // A port that was free a moment ago and that nobody listens on once the server is gone.
        GameServer gone(scratch / "", "accept\nclose\n");
        port = gone.port();
    }
    const std::string outFile = scratch / "demo-stdout.txt";
    const std::string command = "env -u DISPLAY -u LYRA_ACCOUNT_SERVER_PORT -u LYRA_UPDATE_SERVER_PORT LYRA_GAME_SERVER_PORT=" +
                                std::to_string(port) + " '" + LYRA_RUNNER + "' --bundle '" + sourceDir() +
                                "/samples/demo' --writable '" + (scratch / "writable") + "' --out '" + (scratch / "out") +
                                "' --frames 60 > '" + outFile + "' 2>&1 < /dev/null";
    const int raw = std::system(command.c_str());
    const std::string out = lyra::test::readFile(outFile);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 4) << out;
    EXPECT_NE(std::string::npos, out.find("demo: connection error (1004)")) << out;
    EXPECT_NE(std::string::npos,
              out.find("lyra: Lua error: the demo's connection to the local game server failed (host event 1004)"))
        << out;
}

} // namespace
