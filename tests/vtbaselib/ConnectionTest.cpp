// The TCP connection: its address rules, the send buffer and its step-wise sending to a
// slow reader, reading and the end of stream.
#include <gtest/gtest.h>

#include "BaseLib/ByteBuffer.h"
#include "BaseLib/VTXConnect.h"
#include "BaseLib/VTXSockImp.h"
#include "NetTestSupport.h"

#include <cerrno>
#include <cstring>
#include <string>

using namespace VTBaseLib;
using namespace vtbaselib::test;

namespace {

// The table shows that only the characters count, not the structure: an empty string and "1.2.3"
// pass, while a letter, a colon or a leading space fails. A true result therefore does not prove
// that the text is a complete address.
TEST(VTXConnect, IsIpAddress)
{
    struct Case
    {
        const char* text;
        bool expected;
    };
    const Case cases[] = {{"10.0.0.1", true},  {"127.0.0.1", true}, {"", true},         {"1.2.3", true},
                          {"game.test", false}, {"10.0.0.1a", false}, {"::1", false}, {" 1.2.3.4", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, IsIpAddress(c.text)) << '"' << c.text << '"';
    }
    // Null is refused although the empty string is accepted.
    EXPECT_FALSE(IsIpAddress(nullptr));
}

TEST(VTXConnect, AddressRules)
{
    LogRecorder::instance().clear();
    // 70000 is above 65535, the highest port, so the constructor takes neither part: the host
    // stays null and the port 0, and Connect gives up with 0 and a log line.
    VTXTcpConnect outOfRange("game.test", 70000);
    EXPECT_EQ(nullptr, outOfRange.GetHost());
    EXPECT_EQ(0, outOfRange.GetPort());
    EXPECT_EQ(0, outOfRange.Connect());
    EXPECT_TRUE(LogRecorder::instance().contains("server name((null)) or port(0) error"));

    VTXTcpConnect connect("Game.Test", 9000);
    EXPECT_STREQ("Game.Test", connect.GetHost());
    // Host and port are taken together or not at all. A null host leaves port 9000 in place, and
    // 65536, the first number past the port range, leaves the old host in place.
    connect.SetConnectAddr(nullptr, 80);
    EXPECT_EQ(9000, connect.GetPort());
    connect.SetConnectAddr("other.test", 65536);
    EXPECT_STREQ("Game.Test", connect.GetHost());
    connect.SetConnectAddr("game.test", 9001);
    EXPECT_STREQ("Game.Test", connect.GetHost()) << "a host differing only in case is kept";
    EXPECT_EQ(9001, connect.GetPort());
    connect.SetConnectAddr("other.test", 9002);
    EXPECT_STREQ("other.test", connect.GetHost());
    EXPECT_EQ(9002, connect.GetPort());
}

TEST(VTXConnect, SendBufferTakesAtMostItsSize)
{
    VTXTcpConnect connect("127.0.0.1", 1);
    EXPECT_TRUE(connect.IsSendIdle());
    ByteBuffer tooLong;
    // One byte more than fits. The refusal must leave nothing queued, so the connection still
    // counts as idle with a total of 0.
    const std::string bytes(VTXConnect::kSendBufferSize + 1, 'x');
    tooLong._Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(-1, connect.Packet2SendBuf(&tooLong)) << "cutting the message would corrupt the stream";
    EXPECT_TRUE(connect.IsSendIdle());
    EXPECT_EQ(0, connect.GetSendTotal());

    // Exactly the buffer size is the upper bound and is still accepted. Before the first send,
    // total and remaining are equal.
    ByteBuffer largest;
    largest._Write(reinterpret_cast<const uint8_t*>(bytes.data()), VTXConnect::kSendBufferSize);
    EXPECT_EQ(0, connect.Packet2SendBuf(&largest));
    EXPECT_EQ(VTXConnect::kSendBufferSize, connect.GetSendTotal());
    EXPECT_EQ(VTXConnect::kSendBufferSize, connect.GetSendRemaining());
    EXPECT_FALSE(connect.IsSendIdle());
}

// The three negative results let a caller tell "try again later" (-2) from a failure (-1) and the
// end of the stream (-3). The sending tests below meet -2 on a full socket and -1 on a closed one.
TEST(VTXConnect, HandleErrorCodes)
{
    VTXTcpConnect connect("127.0.0.1", 1);
    EXPECT_EQ(-2, connect.HandleError(NET_ERROR_WOULD_BLOCK));
    EXPECT_EQ(-1, connect.HandleError(NET_ERROR_FAILED));
    EXPECT_EQ(-3, connect.HandleError(NET_ERROR_EOF));
}

// A connected plain connection and the server side of it.
struct ConnectedPair
{
    // A server receive buffer of 0 keeps the system default. Another size is set on the listening
    // socket before the client connects, because an accepted socket inherits it from there.
    explicit ConnectedPair(int serverReceiveBuffer = 0)
    {
        if (serverReceiveBuffer > 0) {
            setsockopt(listener.fd(), SOL_SOCKET, SO_RCVBUF, &serverReceiveBuffer, sizeof serverReceiveBuffer);
        }
        connect.CreateSocket();
        // The wait ends on any state other than idle and connecting, failure included, so the
        // tests check the state or the peer themselves.
        pumpUntil([&] { connect.Connect(); }, [&] { return connect.GetNonBlockConnectState() != CONNECT_CONNECTING &&
                                                           connect.GetNonBlockConnectState() != CONNECT_IDLE; });
        peer = listener.accept();
    }
    ~ConnectedPair()
    {
        if (peer >= 0) {
            close(peer);
        }
    }
    // Must stay declared above the connection, whose initializer asks the listener for its port.
    Listener listener;
    VTXTcpConnect connect{"127.0.0.1", listener.port()};
    // -1 means that there is nothing to close. A test that closes the peer itself has to put -1
    // back.
    int peer = -1;
};

TEST(VTXConnect, LargestMessageGoesOutInStepsToASlowReader)
{
    LogRecorder& log = LogRecorder::instance();
    ConnectedPair pair(4096);
    ASSERT_EQ(CONNECT_CONNECTED, pair.connect.GetNonBlockConnectState());
    ASSERT_GE(pair.peer, 0);
    // Small buffers on both sides keep the kernel from swallowing the whole message, which would
    // leave no "would block" to observe.
    int small = 4096;
    setsockopt(pair.connect.GetSockImp()->GetSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    std::string message(VTXConnect::kSendBufferSize, '\0');
    // A repeating alphabet instead of one letter makes swapped or repeated pieces show up in the
    // final comparison.
    for (size_t i = 0; i < message.size(); ++i) {
        message[i] = static_cast<char>('a' + i % 26);
    }
    ByteBuffer buffer;
    buffer._Write(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    ASSERT_EQ(0, pair.connect.Packet2SendBuf(&buffer));
    log.clear();

    // Nothing is read yet: the socket fills up, then a step meets "would block".
    int steps = 0;
    int result = 0;
    // Only calls that sent something count as steps. The cap of 1000 ends the loop if the socket
    // never fills up.
    while ((result = pair.connect.SendData()) > 0 && ++steps < 1000) {
    }
    EXPECT_EQ(-2, result);
    EXPECT_GT(steps, 0);
    EXPECT_TRUE(log.contains("Sending..."));
    EXPECT_TRUE(log.contains("got EAGAIN form [127.0.0.1:"));
    // Remaining shrinks with each step, while the total keeps the length of the whole message
    // until the last byte has gone.
    const unsigned short remaining = pair.connect.GetSendRemaining();
    EXPECT_GT(remaining, 0);
    EXPECT_EQ(VTXConnect::kSendBufferSize, pair.connect.GetSendTotal()) << "EAGAIN changes nothing";
    EXPECT_FALSE(pair.connect.IsSendIdle());

    // The reader drains while the connection keeps stepping.
    std::string received;
    // Each pass reads first, which frees room in the socket, and then lets the connection send one
    // more step.
    while (received.size() < message.size()) {
        std::string chunk = readExactly(pair.peer, message.size() - received.size(), 50);
        received += chunk;
        if (!pair.connect.IsSendIdle()) {
            pair.connect.SendData();
        }
        // Nothing arrived and nothing is left to send, so bytes are missing. Leaving here lets the
        // comparison below fail instead of looping forever.
        if (chunk.empty() && pair.connect.IsSendIdle()) {
            break;
        }
    }
    EXPECT_EQ(message, received);
    EXPECT_TRUE(pair.connect.IsSendIdle());
    EXPECT_EQ(1, log.count("Send Complete"));
    EXPECT_EQ(0, pair.connect.GetSendTotal());
}

TEST(VTXConnect, ReadsAndTheEndOfStream)
{
    LogRecorder::instance().clear();
    ConnectedPair pair;
    ASSERT_GE(pair.peer, 0);
    ASSERT_TRUE(writeAll(pair.peer, "abc"));
    // The socket does not block, so the test waits until data can be read before it calls
    // RecvData.
    pumpUntil([] {}, [&] { return pair.connect.GetSockImp()->Select(SELECT_READ) == 1; });
    char* out = nullptr;
    EXPECT_EQ(3, pair.connect.RecvData(&out));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(0, std::memcmp(out, "abc", 3));

    close(pair.peer);
    // Keeps the destructor of the pair from closing the same descriptor a second time.
    pair.peer = -1;
    // The end of the stream also makes a socket readable, so the same wait works for it.
    pumpUntil([] {}, [&] { return pair.connect.GetSockImp()->Select(SELECT_READ) == 1; });
    // A pointer that is not null beforehand proves that RecvData itself resets it at the end of
    // the stream.
    out = reinterpret_cast<char*>(1);
    EXPECT_EQ(0, pair.connect.RecvData(&out));
    EXPECT_EQ(nullptr, out);
    EXPECT_TRUE(LogRecorder::instance().contains("half close."));
}

TEST(VTXConnect, SendingOnAClosedConnectionFailsAndEmptiesTheBuffer)
{
    ConnectedPair pair;
    ASSERT_GE(pair.peer, 0);
    // Shutting down the connection's own sending side makes the next send fail at once with EPIPE,
    // without depending on when a close by the peer is noticed. Queuing still works, so the error
    // first appears in SendData.
    shutdown(pair.connect.GetSockImp()->GetSocket(), SHUT_WR);
    ByteBuffer buffer;
    buffer._Write(reinterpret_cast<const uint8_t*>("data"), 4);
    ASSERT_EQ(0, pair.connect.Packet2SendBuf(&buffer));
    EXPECT_EQ(-1, pair.connect.SendData());
    EXPECT_TRUE(pair.connect.IsSendIdle());
    EXPECT_EQ(0, pair.connect.GetSendTotal());
    EXPECT_EQ(EPIPE, pair.connect.GetSockImp()->GetLastError());
}

} // namespace
