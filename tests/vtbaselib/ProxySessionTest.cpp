// Sessions and the direct proxy against a server on 127.0.0.1: connecting, messages sent in
// order with one send-complete each, bursts, peer close, refusal, failed sends, stopping
// and restarting, and listeners that reach back into the proxy from inside an event.
#include <gtest/gtest.h>

#include "BaseLib/VTXConnect.h"
#include "BaseLib/VTXProxy.h"
#include "BaseLib/VTXSession.h"
#include "BaseLib/VTXSockImp.h"
#include "NetTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace VTBaseLib;
using namespace vtbaselib::test;

namespace {

// One event copied out of the library's object, so tests can inspect it after the dispatch has
// returned. The data and terminated fields are filled only for received data.
struct RecordedEvent
{
    int type;
    int code;
    std::string message;
    std::string data;
    bool terminated = false;
};

// Registers on all proxy events and records them; hooks may act from inside an event.
class ProxyRecorder
{
public:
    // The delegates hold a plain pointer to this recorder, so the proxy must not dispatch events
    // once the recorder is gone.
    explicit ProxyRecorder(VTXProxy* proxy) : proxy(proxy)
    {
        for (int type : {0, 1, 2, 3, 4, 5}) {
            proxy->AddListener(type, Delegate::FromMember(this, &ProxyRecorder::onEvent));
        }
    }
    void onEvent(NetEventDispatcher&, VTXEvent& event)
    {
        auto& proxyEvent = static_cast<VTXProxyEvent&>(event);
        RecordedEvent record{event.GetEventType(), proxyEvent.GetSocketErrorCode(), proxyEvent.ErrorMessage(), "", false};
        if (event.GetEventType() == PROXY_EVENT_DATA_RECEIVED) {
            auto& data = static_cast<VTXProxyEventReceiveData&>(event);
            if (data.GetData()) {
                record.data.assign(reinterpret_cast<const char*>(data.GetData()), static_cast<size_t>(data.GetSize()));
                // Reads the byte just past the reported size. This relies on the library keeping a
                // terminator there that GetSize does not count.
                record.terminated = data.GetData()[data.GetSize()] == 0;
            }
        }
        // Stored before the hook runs, so counts taken inside a hook include the current event.
        // The hook gets the local record rather than the vector's element, because a nested event
        // may grow the vector and move its elements.
        events.push_back(record);
        if (hook) {
            hook(record);
        }
    }
    int count(int type) const
    {
        int n = 0;
        for (const auto& e : events) {
            n += e.type == type ? 1 : 0;
        }
        return n;
    }
    // Joins the data of all receive events in arrival order, so a test can compare the stream
    // however it was split into events.
    std::string received() const
    {
        std::string all;
        for (const auto& e : events) {
            if (e.type == PROXY_EVENT_DATA_RECEIVED) {
                all += e.data;
            }
        }
        return all;
    }
    bool updateUntil(const std::function<bool()>& done, int timeoutMs = 5000)
    {
        return pumpUntil([this] { proxy->Update(); }, done, timeoutMs);
    }

    VTXProxy* proxy;
    std::vector<RecordedEvent> events;
    std::function<void(const RecordedEvent&)> hook;
};

// n bytes counting 0, 1, ... up to period - 1 and again, so bytes out of order show; made a
// block at a time (the sanitizers make a byte loop over megabytes dear).
std::string patterned(size_t n, int period)
{
    std::string block(static_cast<size_t>(period), '\0');
    for (int i = 0; i < period; ++i) {
        block[static_cast<size_t>(i)] = static_cast<char>(i);
    }
    std::string out;
    // Whole blocks may overshoot n by up to period - 1 bytes before the resize cuts them off. With
    // n = 10 and period = 4 the loop builds 12 bytes and 10 remain.
    out.reserve(n + block.size());
    while (out.size() < n) {
        out += block;
    }
    out.resize(n);
    return out;
}

class ProxySessionTest : public ::testing::Test
{
protected:
    // The recorder is shared by the whole process, so lines from earlier tests would otherwise
    // satisfy a contains check here. The first call also installs it.
    void SetUp() override { LogRecorder::instance().clear(); }

    VTXProxyNone* makeProxy(unsigned short port, const char* host = "127.0.0.1")
    {
        // The cast is unchecked and relies on GetSocketProxy returning the direct kind. The proxy
        // is replaced first because the new recorder registers its listeners on it.
        proxy.reset(static_cast<VTXProxyNone*>(VTXProxy::GetSocketProxy(host, port, false)));
        recorder.reset(new ProxyRecorder(proxy.get()));
        return proxy.get();
    }
    // Connects and accepts the server side.
    int connectAndAccept()
    {
        // EXPECT is used because the ASSERT macros need a function returning void. Callers
        // therefore check the returned descriptor themselves.
        EXPECT_TRUE(proxy->BeginConnect());
        // The kernel completes the handshake into the listener's backlog, so the client can become
        // connected before accept is called and one thread can drive both ends.
        EXPECT_TRUE(recorder->updateUntil([&] { return recorder->count(PROXY_EVENT_CONNECTED) > 0; }));
        return listener.accept();
    }
    VTXSession* session() { return proxy->GetSession(); }

    // Members are destroyed in reverse order, so the proxy goes before the server it talks to.
    Listener listener;
    std::unique_ptr<VTXProxyNone> proxy;
    std::unique_ptr<ProxyRecorder> recorder;
};

// Proxy type 2 yields no object, while a default property and a null property both yield the
// direct proxy.
TEST_F(ProxySessionTest, OnlyTheDirectKindExists)
{
    Proxy_Property chained;
    chained.proxyType = 2;
    EXPECT_EQ(nullptr, VTXProxy::GetProxy("127.0.0.1", 80, &chained, false));
    Proxy_Property direct;
    std::unique_ptr<VTXProxy> a(VTXProxy::GetProxy("127.0.0.1", 80, &direct, true));
    std::unique_ptr<VTXProxy> b(VTXProxy::GetProxy("127.0.0.1", 80, nullptr, false));
    ASSERT_NE(nullptr, dynamic_cast<VTXProxyNone*>(a.get()));
    ASSERT_NE(nullptr, dynamic_cast<VTXProxyNone*>(b.get()));
    EXPECT_TRUE(a->IsSecure());
    EXPECT_STREQ("127.0.0.1", a->GetRemoteHost());

    // The return value is 0 even though nothing was queued, so the log line is what shows that the
    // message was dropped.
    EXPECT_EQ(0, b->BeginSend("x", 1)) << "before any connect the message is dropped";
    EXPECT_TRUE(LogRecorder::instance().contains("Session is NULL."));
    EXPECT_EQ(0, b->BeginDisconnect());
    EXPECT_EQ(1, b->Update());
}

// A missing host, a zero port or an unknown type puts the session in the error state during
// construction, before any socket work is asked for.
TEST_F(ProxySessionTest, SessionsWithoutAnAddressOrWithAnUnknownTypeNeverRun)
{
    VTXSessionTcp noHost(_Session_Property("", 80, 0));
    EXPECT_EQ(SESSION_ERROR, noHost.GetState());
    EXPECT_FALSE(noHost.Run());
    VTXSessionTcp noPort(_Session_Property("127.0.0.1", 0, 0));
    EXPECT_EQ(SESSION_ERROR, noPort.GetState());
    VTXSessionTcp unknownType(_Session_Property("127.0.0.1", 80, 5));
    EXPECT_EQ(SESSION_ERROR, unknownType.GetState());
    EXPECT_TRUE(LogRecorder::instance().contains("no this socket type"));

    // This local hides the fixture's proxy, which stays null in this test.
    std::unique_ptr<VTXProxy> proxy(VTXProxy::GetSocketProxy("", 80, false));
    EXPECT_FALSE(proxy->BeginConnect());
    EXPECT_EQ(1, proxy->Update());
}

TEST_F(ProxySessionTest, MessagesQueuedWhileConnectingGoOutInOrderOnePerWritableStep)
{
    makeProxy(listener.port());
    ASSERT_TRUE(proxy->BeginConnect());
    const std::vector<std::string> messages = {"one|", "two|", "three|"};
    for (const std::string& m : messages) {
        EXPECT_EQ(0, proxy->BeginSend(m.data(), static_cast<unsigned int>(m.size())));
    }
    // The pump stops right after the step that reports the connection, before any message has
    // moved. The first Update in the loop below therefore has "one|" to send.
    ASSERT_TRUE(recorder->updateUntil([&] { return recorder->count(PROXY_EVENT_CONNECTED) == 1; }));
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);
    // Each step of the active connection moves one message, reported once it is completely
    // out; on the loopback what a step sends is at the peer when the step returns.
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(messages[i]);
        proxy->Update();
        EXPECT_EQ(static_cast<int>(i + 1), recorder->count(PROXY_EVENT_SEND_COMPLETE));
        EXPECT_EQ(messages[i], readExactly(peer, messages[i].size()));
        // After the four bytes of "one|" are read nothing may be left, which shows that "two|" did
        // not travel in the same step.
        EXPECT_EQ(0, pendingBytes(peer)) << "one message per step";
    }
    EXPECT_EQ(0, recorder->events[0].type);
    EXPECT_EQ("VTXProxyNone::OnTcpSendComplete", recorder->events[1].message);
    EXPECT_EQ(SESSION_ACTIVE, session()->GetState());
    close(peer);
}

// Messages larger than the socket takes at once: a message taken in part keeps its remainder
// for the following steps, no later message moves before it has gone out completely, at most
// one message completes per step, and the peer reads every byte in the order queued.
TEST_F(ProxySessionTest, MessagesTheSocketTakesOnlyInPartGoOutWholeAndInOrder)
{
    // Small buffers at both ends, the peer's set before the connection so that it never
    // offers a larger window.
    const int small = 4096;
    // Accepted sockets inherit the listener's receive buffer size, so it has to be set before the
    // client connects.
    setsockopt(listener.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    makeProxy(listener.port());
    const int peer = connectAndAccept();
    ASSERT_GE(peer, 0);
    const int client = session()->GetConnection()->GetSockImp()->GetSocket();
    setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string expected;
    const int count = 6;
    for (int i = 0; i < count; ++i) {
        // Each message has its own letter and length, so mixed or missing pieces show. With the
        // closing bar they run from 20001 to 24986 bytes, 134961 in all, far more than the small
        // buffers take at once.
        std::string message(20000 + i * 997, static_cast<char>('a' + i));
        message += '|';
        expected += message;
        ASSERT_EQ(0, proxy->BeginSend(message.data(), static_cast<unsigned int>(message.size())));
    }
    // The peer does not read yet: the first message fills the sockets and waits there in part.
    for (int i = 0; i < 3; ++i) {
        proxy->Update();
    }
    // No completion may be reported while part of the first message is still held back. Reporting
    // it when send first accepts some bytes would fail here.
    EXPECT_EQ(0, recorder->count(PROXY_EVENT_SEND_COMPLETE));
    EXPECT_FALSE(session()->GetConnection()->IsSendIdle()) << "the first message was to be taken in part";
    int before = 0;
    int mostInAStep = 0;
    std::string got;
    ASSERT_TRUE(pumpUntil(
        [&] {
            char chunk[65536];
            // MSG_DONTWAIT ends the loop as soon as the socket is empty. A blocking read would
            // stop the same thread from calling Update, and the sender would never refill the
            // socket.
            for (ssize_t n; (n = recv(peer, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;) {
                got.append(chunk, static_cast<size_t>(n));
            }
            // Runs after the peer was drained, so the step finds room that reading has opened.
            proxy->Update();
            const int now = recorder->count(PROXY_EVENT_SEND_COMPLETE);
            // Compares the completion count across a single Update. Two messages finishing in the
            // same step would raise this to 2.
            mostInAStep = std::max(mostInAStep, now - before);
            // Carried into the next step, and also read by the stop condition, which wants all six
            // completions as well as all the bytes.
            before = now;
        },
        [&] { return got.size() >= expected.size() && before == count; }))
        << "stalled after " << got.size() << " bytes";
    EXPECT_EQ(1, mostInAStep) << "one message completes per step at most";
    // Compared as a bool so that a mismatch does not print both long strings.
    EXPECT_TRUE(expected == got) << "every byte, in the order queued";
    EXPECT_EQ(SESSION_ACTIVE, session()->GetState());
    close(peer);
}

TEST_F(ProxySessionTest, BurstArrivesAsOneDataEventWithATerminatingZero)
{
    makeProxy(listener.port());
    const int peer = connectAndAccept();
    ASSERT_GE(peer, 0);
    std::string burst(80000, '\0');
    for (size_t i = 0; i < burst.size(); ++i) {
        // Since 7 and 251 have no common factor, the values repeat only after 251 bytes: 0, 7, 14
        // and so on, with index 36 giving 252 % 251 = 1. A shifted or swapped piece therefore
        // shows.
        burst[i] = static_cast<char>(i * 7 % 251);
    }
    // Nobody reads yet, so the blocking writes return only because the two kernel buffers can hold
    // the burst.
    ASSERT_TRUE(writeAll(peer, burst));
    const int client = session()->GetConnection()->GetSockImp()->GetSocket();
    // The empty step waits without calling Update. Otherwise an early Update could read the first
    // part and turn the burst into several events.
    ASSERT_TRUE(pumpUntil([] {}, [&] { return pendingBytes(client) == 80000; }));
    proxy->Update();
    ASSERT_EQ(1, recorder->count(PROXY_EVENT_DATA_RECEIVED));
    const RecordedEvent& data = recorder->events.back();
    EXPECT_EQ(80000u, data.data.size());
    EXPECT_EQ(burst, data.data);
    EXPECT_TRUE(data.terminated);
    close(peer);
}

// More than one read's worth waiting: each step reads once, at most the receive buffer, so the
// bytes come over steps, in order; a peer that closes after them ends with exactly one
// disconnect, in the step after its last bytes.
TEST_F(ProxySessionTest, BurstsLargerThanTheReceiveBufferArriveOneReadPerStep)
{
    const size_t read = VTXConnect::kRecvBufferSize;
    for (const bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "peer closes after the burst" : "peer stays");
        recorder.reset();
        makeProxy(listener.port());
        const int peer = connectAndAccept();
        ASSERT_GE(peer, 0);
        const int client = session()->GetConnection()->GetSockImp()->GetSocket();
        const int room = 1 << 20;
        // Asks for a larger receive buffer, because the whole burst has to wait unread at the
        // client before the first step.
        setsockopt(client, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        // Two full reads and a shorter third one, so both the full-buffer and the partly filled
        // case are covered.
        const std::string burst = patterned(2 * read + 95200, 241);
        ASSERT_TRUE(writeAll(peer, burst));
        if (closes) {
            close(peer);
        }
        // Everything, the end of the stream included, waits at the client before the steps.
        ASSERT_TRUE(pumpUntil([] {}, [&] {
            // The count of pending bytes does not reveal that the peer has closed. POLLRDHUP does,
            // even while unread data remains, so the close is known to have arrived before the
            // first step.
            pollfd entry{client, POLLIN | POLLRDHUP, 0};
            return pendingBytes(client) == static_cast<int>(burst.size()) &&
                   (!closes || (poll(&entry, 1, 0) == 1 && (entry.revents & POLLRDHUP) != 0));
        }));
        // These are running totals rather than sizes of single reads: one buffer, two buffers,
        // then the remaining 95200 bytes as well.
        for (const size_t received : {read, 2 * read, burst.size()}) {
            proxy->Update();
            EXPECT_EQ(received, recorder->received().size());
            EXPECT_EQ(PROXY_EVENT_DATA_RECEIVED, recorder->events.back().type);
        }
        EXPECT_EQ(3, recorder->count(PROXY_EVENT_DATA_RECEIVED));
        EXPECT_TRUE(burst == recorder->received()) << "in order";
        EXPECT_EQ(0, recorder->count(PROXY_EVENT_DISCONNECTED));
        // The fourth step finds no data. It meets the end of the stream if the peer closed, and
        // otherwise must leave the session active.
        proxy->Update();
        if (!closes) {
            EXPECT_EQ(SESSION_ACTIVE, session()->GetState());
            EXPECT_EQ(0, recorder->count(PROXY_EVENT_DISCONNECTED));
            close(peer);
            continue;
        }
        // The error state lasts until a later Update brings the session back to idle. The extra
        // steps below also show that the disconnect is not reported again.
        EXPECT_EQ(PROXY_EVENT_DISCONNECTED, recorder->events.back().type);
        EXPECT_EQ(SESSION_ERROR, session()->GetState());
        for (int i = 0; i < 3; ++i) {
            proxy->Update();
        }
        EXPECT_EQ(SESSION_IDLE, session()->GetState());
        EXPECT_EQ(1, recorder->count(PROXY_EVENT_DISCONNECTED));
        EXPECT_EQ(0, recorder->count(PROXY_EVENT_IO_ERROR));
        EXPECT_EQ(3, recorder->count(PROXY_EVENT_DATA_RECEIVED));
    }
}

TEST_F(ProxySessionTest, PeerCloseGivesExactlyOneDisconnect)
{
    makeProxy(listener.port());
    const int peer = connectAndAccept();
    ASSERT_GE(peer, 0);
    // Queued without an Update, so the message is still waiting when the peer closes. The test
    // does not depend on whether it gets out, only on the queue being empty afterwards.
    proxy->BeginSend("pending", 7);
    close(peer);
    ASSERT_TRUE(recorder->updateUntil([&] { return recorder->count(PROXY_EVENT_DISCONNECTED) > 0; }));
    EXPECT_EQ("VTXProxyNone::OnDisconnect", recorder->events.back().message);
    // The disconnect event and the cleanup are separate steps. The session is still in the error
    // state after the event, and the next Update makes it idle with an empty queue.
    EXPECT_EQ(SESSION_ERROR, session()->GetState());
    proxy->Update();
    EXPECT_EQ(SESSION_IDLE, session()->GetState());
    EXPECT_TRUE(session()->GetSendQueue().Empty());
    for (int i = 0; i < 5; ++i) {
        proxy->Update();
    }
    EXPECT_EQ(1, recorder->count(PROXY_EVENT_DISCONNECTED));
    EXPECT_EQ(0, recorder->count(PROXY_EVENT_IO_ERROR));
    // The descriptor is reset to -1 as well, so an idle session does not refer to a closed number
    // that the system may hand out again.
    EXPECT_EQ(-1, session()->GetConnection()->GetSockImp()->GetSocket());
}

TEST_F(ProxySessionTest, RefusedConnectionGivesAnInputOutputError)
{
    unsigned short closedPort = 0;
    {
        // Binding and then closing a listener yields a port number on which nothing listens, so
        // connecting to it is refused.
        Listener gone;
        closedPort = gone.port();
    }
    makeProxy(closedPort);
    ASSERT_TRUE(proxy->BeginConnect());
    ASSERT_TRUE(recorder->updateUntil([&] { return recorder->count(PROXY_EVENT_IO_ERROR) > 0; }));
    EXPECT_EQ(ECONNREFUSED, recorder->events.back().code);
    EXPECT_EQ("VTXProxyNone::OnSocketIoError", recorder->events.back().message);
    EXPECT_TRUE(LogRecorder::instance().contains("Connect error."));
    proxy->Update();
    EXPECT_EQ(SESSION_IDLE, session()->GetState());
    for (int i = 0; i < 5; ++i) {
        proxy->Update();
    }
    // Counts events of every type, so this also shows that a refusal brings no disconnect event
    // beside the error.
    EXPECT_EQ(1u, recorder->events.size()) << "a session never reconnects by itself";
}

TEST_F(ProxySessionTest, FailedSendIsReported)
{
    makeProxy(listener.port());
    const int peer = connectAndAccept();
    ASSERT_GE(peer, 0);
    // Shutting down the client's own write side makes its next send fail with EPIPE at once,
    // without depending on when a close by the peer would be noticed.
    shutdown(session()->GetConnection()->GetSockImp()->GetSocket(), SHUT_WR);
    proxy->BeginSend("lost", 4);
    ASSERT_TRUE(recorder->updateUntil([&] { return recorder->count(PROXY_EVENT_IO_ERROR) > 0; }));
    EXPECT_EQ(EPIPE, recorder->events.back().code);
    EXPECT_EQ(0, recorder->count(PROXY_EVENT_SEND_COMPLETE));
    proxy->Update();
    EXPECT_EQ(SESSION_IDLE, session()->GetState());
    close(peer);
}

TEST_F(ProxySessionTest, TooLongAndEmptyMessages)
{
    makeProxy(listener.port());
    const int peer = connectAndAccept();
    ASSERT_GE(peer, 0);
    // One byte over the limit is refused as a whole with -1. The message of exactly the limit
    // further down is accepted, which fixes the boundary.
    const std::string tooLong(VTXProxy::kMaxMessageLength + 1, 'x');
    EXPECT_EQ(-1, proxy->BeginSend(tooLong.data(), static_cast<unsigned int>(tooLong.size())));
    EXPECT_TRUE(session()->GetSendQueue().Empty()) << "nothing of a refused message is queued";
    // A message of length zero still takes a place in the queue and gets its own completion, so
    // callers can count one completion for each accepted message.
    EXPECT_EQ(0, proxy->BeginSend("", 0));
    ASSERT_TRUE(recorder->updateUntil([&] { return recorder->count(PROXY_EVENT_SEND_COMPLETE) == 1; }));
    EXPECT_EQ(SESSION_ACTIVE, session()->GetState()) << "an empty message is complete at once";
    const std::string largest(VTXProxy::kMaxMessageLength, 'y');
    EXPECT_EQ(0, proxy->BeginSend(largest.data(), static_cast<unsigned int>(largest.size())));
    std::string got;
    // The peer is read on another thread because this one is busy calling Update. If nobody read,
    // a message larger than the socket buffers could never be sent completely.
    std::thread reader([&] { got = readExactly(peer, largest.size()); });
    ASSERT_TRUE(recorder->updateUntil([&] { return recorder->count(PROXY_EVENT_SEND_COMPLETE) == 2; }));
    reader.join();
    EXPECT_EQ(largest, got);
    close(peer);
}

TEST_F(ProxySessionTest, StopWhileConnectingThenStartAgain)
{
    makeProxy(listener.port());
    ASSERT_TRUE(proxy->BeginConnect());
    // One step is enough to create the socket and begin connecting, but not to report the
    // connection. That gives the test a session stopped halfway.
    proxy->Update();
    ASSERT_EQ(SESSION_INIT, session()->GetState());
    const int firstDescriptor = session()->GetConnection()->GetSockImp()->GetSocket();
    EXPECT_GE(firstDescriptor, 0);
    proxy->BeginSend("dropped", 7);
    // Stopping takes effect inside the call: the state, the descriptor and the queue are checked
    // with no Update in between.
    EXPECT_EQ(0, proxy->BeginDisconnect());
    EXPECT_EQ(SESSION_IDLE, session()->GetState());
    EXPECT_EQ(-1, session()->GetConnection()->GetSockImp()->GetSocket());
    EXPECT_TRUE(session()->GetSendQueue().Empty());
    for (int i = 0; i < 3; ++i) {
        proxy->Update();
    }
    EXPECT_TRUE(recorder->events.empty());
    // The kernel may have completed the abandoned handshake already. That connection is taken out
    // here, as the later accept would otherwise return it instead of the new one; -1 after 200 ms
    // means there was none.
    int stale = listener.accept(200);
    if (stale >= 0) {
        close(stale);
    }

    // Connecting again reuses the session with a new descriptor.
    EXPECT_TRUE(proxy->BeginConnect());
    ASSERT_TRUE(recorder->updateUntil([&] { return recorder->count(PROXY_EVENT_CONNECTED) == 1; }));
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);
    proxy->BeginSend("fresh", 5);
    ASSERT_TRUE(recorder->updateUntil([&] { return recorder->count(PROXY_EVENT_SEND_COMPLETE) == 1; }));
    EXPECT_EQ("fresh", readExactly(peer, 5));
    close(peer);
}

TEST_F(ProxySessionTest, SecondConnectDropsQueuedMessagesAndReconnects)
{
    makeProxy(listener.port());
    const int first = connectAndAccept();
    ASSERT_GE(first, 0);
    // No Update follows, so the message is still queued when the second BeginConnect discards it.
    proxy->BeginSend("old", 3);
    EXPECT_TRUE(proxy->BeginConnect());
    EXPECT_TRUE(session()->GetSendQueue().Empty());
    // The recorder keeps the first connection's event, so the new connection makes the count 2.
    ASSERT_TRUE(recorder->updateUntil([&] { return recorder->count(PROXY_EVENT_CONNECTED) == 2; }));
    const int second = listener.accept();
    ASSERT_GE(second, 0);
    // Reading ends early at the end of the stream, and an empty result shows that no byte of "old"
    // reached the first connection.
    EXPECT_EQ("", readExactly(first, 3, 100)) << "the first connection was closed without sending";
    close(first);
    close(second);
}

TEST_F(ProxySessionTest, ListenersMayDisconnectOrSendFromInsideAnEvent)
{
    makeProxy(listener.port());
    const int peer = connectAndAccept();
    ASSERT_GE(peer, 0);
    int completes = 0;
    recorder->hook = [&](const RecordedEvent& e) {
        // The counter advances only on completions because the type is tested first. Completions 1
        // and 2 each queue another message and the third does not, giving three messages and 18
        // bytes in all.
        if (e.type == PROXY_EVENT_SEND_COMPLETE && ++completes < 3) {
            proxy->BeginSend("again|", 6);
        }
        if (e.type == PROXY_EVENT_DATA_RECEIVED) {
            // Disconnects while the proxy is still dispatching the receive event, so the code that
            // raised the event must cope with the session having been stopped when the listener
            // returns.
            proxy->BeginDisconnect();
        }
    };
    proxy->BeginSend("first|", 6);
    ASSERT_TRUE(recorder->updateUntil([&] { return recorder->count(PROXY_EVENT_SEND_COMPLETE) == 3; }));
    EXPECT_EQ("first|again|again|", readExactly(peer, 18));

    ASSERT_TRUE(writeAll(peer, "bye"));
    ASSERT_TRUE(recorder->updateUntil([&] { return recorder->count(PROXY_EVENT_DATA_RECEIVED) == 1; }));
    EXPECT_EQ(SESSION_IDLE, session()->GetState());
    for (int i = 0; i < 3; ++i) {
        proxy->Update();
    }
    EXPECT_EQ(0, recorder->count(PROXY_EVENT_IO_ERROR));
    // A stop asked for by the local side raises no disconnect event; the data event is the last
    // one recorded.
    EXPECT_EQ(0, recorder->count(PROXY_EVENT_DISCONNECTED));
    close(peer);
}

TEST_F(ProxySessionTest, ConnectsByNameThroughTheResolver)
{
    makeProxy(listener.port(), "localhost");
    ASSERT_TRUE(proxy->BeginConnect());
    ASSERT_TRUE(recorder->updateUntil(
        [&] { return recorder->count(PROXY_EVENT_CONNECTED) + recorder->count(PROXY_EVENT_IO_ERROR) > 0; }, 15000));
    EXPECT_EQ(1, recorder->count(PROXY_EVENT_CONNECTED)) << "localhost resolves through the hosts file";
}

} // namespace
