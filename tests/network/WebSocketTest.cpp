// The WebSocket client against the local WebSocket server, which records every frame it
// receives (opcode, FIN bit, length) and answers text commands.
#include "NetTestSupport.h"

#include "network/WebSocket.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lyra::network {
namespace {

using test::pumpFor;
using test::pumpUntil;
using test::servers;

struct Frame
{
    int op;
    int fin;
    int len;
    bool operator==(const Frame& o) const { return op == o.op && fin == o.fin && len == o.len; }
};

std::ostream& operator<<(std::ostream& out, const Frame& f)
{
    return out << "{op " << f.op << ", fin " << f.fin << ", len " << f.len << "}";
}

// The frames of the server's record, and whether a given event appears in it. The record is
// JSON written by the server; the fields are read with plain searches.
struct ServerLog
{
    std::string json;
    static ServerLog take() { return {test::fetch(servers().httpUrl("/wslog?clear=1"))}; }
    std::vector<Frame> frames() const
    {
        std::vector<Frame> out;
        for (size_t at = json.find("\"event\": \"frame\""); at != std::string::npos;
             at = json.find("\"event\": \"frame\"", at + 1)) {
            Frame f{};
            std::sscanf(json.c_str() + json.find("\"op\": ", at), "\"op\": %d", &f.op);
            std::sscanf(json.c_str() + json.find("\"fin\": ", at), "\"fin\": %d", &f.fin);
            std::sscanf(json.c_str() + json.find("\"len\": ", at), "\"len\": %d", &f.len);
            out.push_back(f);
        }
        return out;
    }
    bool has(const std::string& text) const { return json.find(text) != std::string::npos; }
};

// The TLS client contexts alive in the process, counted through a libcrypto ex-data slot whose
// callbacks run for every context made and freed, whichever library makes it: the transport
// keeps its contexts to itself, so this is the only way to see one it never freed.
std::atomic<int> s_liveTlsContexts{0};

void countTlsContextMade(void*, void*, CRYPTO_EX_DATA*, int, long, void*)
{
    ++s_liveTlsContexts;
}

void countTlsContextFreed(void*, void*, CRYPTO_EX_DATA*, int, long, void*)
{
    --s_liveTlsContexts;
}

void watchTlsContexts()
{
    static const int index = CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL_CTX, 0, nullptr, countTlsContextMade,
                                                     nullptr, countTlsContextFreed);
    ASSERT_GE(index, 0);
}

class SocketRecorder : public WebSocket::Delegate
{
public:
    void onOpen(WebSocket* ws) override
    {
        events.push_back("open");
        actOnce(ws);
    }
    void onMessage(WebSocket* ws, const WebSocket::Data& data) override
    {
        messages.emplace_back(data.bytes, static_cast<size_t>(data.len));
        addresses.push_back(data.bytes);
        binary.push_back(data.isBinary);
        // A text payload carries one NUL after its last byte.
        terminated.push_back(!data.isBinary && data.bytes[data.len] == '\0');
        events.push_back("message");
        eventUpdate.push_back(updates);
        actOnce(ws);
    }
    void onClose(WebSocket* ws) override
    {
        events.push_back("close");
        if (deleteOnClose) {
            delete ws;
        }
    }
    void onError(WebSocket* ws, const WebSocket::ErrorCode& code) override
    {
        events.push_back("error " + std::to_string(static_cast<int>(code)));
        actOnce(ws);
    }

    bool saw(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    std::vector<std::string> events;
    std::vector<std::string> messages;
    // Where each message's bytes were (compared only, never read after the call).
    std::vector<const void*> addresses;
    std::vector<bool> binary;
    std::vector<bool> terminated;
    std::vector<int> eventUpdate;
    int updates = 0;
    bool deleteOnClose = false;
    // Run once, from inside the first call whose event reads actOn.
    std::string actOn;
    std::function<void(WebSocket*)> act;

private:
    void actOnce(WebSocket* ws)
    {
        if (act && events.back() == actOn) {
            // Ours for the call: it may end the socket, and with it anything the socket holds.
            const std::function<void(WebSocket*)> action = std::move(act);
            act = nullptr;
            action(ws);
        }
    }
};

// Names ending in ".test" are this machine; every other name has no address. The sockets the
// tests make look names up here rather than through the machine's resolver: what its name
// servers answer, and how long they take, is no business of these tests, and a lookup still
// inside the system's resolver when the run ends leaves the resolver's buffers behind.
bool localNamesOnly(const std::string& host, std::string* address)
{
    if (host.size() > 5 && host.compare(host.size() - 5, 5, ".test") == 0) {
        *address = "127.0.0.1";
        return true;
    }
    return false;
}

struct LookupsFor
{
    explicit LookupsFor(WebSocket::Resolver resolver) { WebSocket::setResolverForTesting(std::move(resolver)); }
    ~LookupsFor() { WebSocket::setResolverForTesting(nullptr); }
    LookupsFor(const LookupsFor&) = delete;
    LookupsFor& operator=(const LookupsFor&) = delete;
};

class WebSocketTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { servers(); }
    void SetUp() override
    {
        ASSERT_GT(servers().ws, 0) << "the local servers did not start";
        ServerLog::take();
    }

    // Pumps the scheduler, counting updates so tests can see which frame delivered what.
    bool pump(SocketRecorder& r, const std::function<bool()>& done, double seconds = 5.0)
    {
        return pumpUntil(
            [&] {
                ++r.updates;
                return done();
            },
            seconds);
    }

    std::unique_ptr<WebSocket> open(SocketRecorder& r, const std::vector<std::string>* protocols = nullptr)
    {
        auto ws = std::make_unique<WebSocket>();
        EXPECT_TRUE(ws->init(r, servers().wsUrl("/chat?room=1"), protocols));
        EXPECT_TRUE(pump(r, [&] { return r.saw("open"); }));
        EXPECT_EQ(ws->getReadyState(), WebSocket::State::OPEN);
        return ws;
    }
};

TEST(WebSocketAddressTest, AddressesAreParsed)
{
    struct Case
    {
        std::string url;
        std::string host;
        int port;
        std::string path;
        int ssl;
    };
    const std::vector<Case> cases = {
        {"ws://example:8080/chat?room=1", "example", 8080, "/chat?room=1", 0},
        {"ws://example", "example", 80, "/", 0},
        // A secure address without a port goes to the TLS port.
        {"wss://example/x", "example", 443, "/x", 1},
        {"wss://example:9443", "example", 9443, "/", 1},
        {"example:81x/y", "example", 81, "/y", 0},
    };
    const LookupsFor lookups(localNamesOnly);
    SocketRecorder r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        WebSocket ws;
        ws.init(r, c.url, nullptr);
        EXPECT_EQ(ws.getHost(), c.host);
        EXPECT_EQ(ws.getPort(), c.port);
        EXPECT_EQ(ws.getPath(), c.path);
        EXPECT_EQ(ws.getSSLConnection(), c.ssl);
    }
}

TEST_F(WebSocketTest, HandshakeRequestsTheProtocolsAndPath)
{
    struct Case
    {
        std::vector<std::string> protocols;
        bool useList;
        std::string requested;
    };
    const std::vector<Case> cases = {
        {{}, false, "default-protocol"},
        {{}, true, "default-protocol"},
        {{"a", "b"}, true, "a, b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        SocketRecorder r;
        auto ws = open(r, c.useList ? &c.protocols : nullptr);
        EXPECT_EQ(ws->getRequestedProtocols(), c.requested);
        ws->close();
        const ServerLog log = ServerLog::take();
        EXPECT_TRUE(log.has("\"protocol\": \"" + c.requested + "\"")) << log.json;
        EXPECT_TRUE(log.has("\"path\": \"/chat?room=1\"")) << log.json;
    }
}

TEST_F(WebSocketTest, LongMessagesLeaveInFragmentsOfAtMost2048Bytes)
{
    struct Case
    {
        int length;
        bool binary;
        std::vector<Frame> frames;
    };
    const std::vector<Case> cases = {
        {5000, false, {{1, 0, 2048}, {0, 0, 2048}, {0, 1, 904}}},
        {2048, false, {{1, 1, 2048}}},
        {2049, true, {{2, 0, 2048}, {0, 1, 1}}},
        {4096, true, {{2, 0, 2048}, {0, 1, 2048}}},
        {3, false, {{1, 1, 3}}},
    };
    SocketRecorder r;
    auto ws = open(r);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string payload(static_cast<size_t>(c.length), 'x');
        for (size_t i = 0; i < payload.size(); ++i) {
            payload[i] = static_cast<char>('a' + i % 26);
        }
        const size_t before = r.messages.size();
        if (c.binary) {
            ws->send(reinterpret_cast<const unsigned char*>(payload.data()), static_cast<unsigned>(payload.size()));
        } else {
            ws->send(payload);
        }
        // The server echoes the reassembled message as one frame.
        ASSERT_TRUE(pump(r, [&] { return r.messages.size() > before; }));
        EXPECT_EQ(r.messages.back(), payload);
        EXPECT_EQ(r.binary.back(), c.binary);
        EXPECT_EQ(ServerLog::take().frames(), c.frames);
    }
}

TEST_F(WebSocketTest, MessagesGoOutInSendOrderWithoutInterleaving)
{
    SocketRecorder r;
    auto ws = open(r);
    ws->send(std::string(3000, 'a'));
    ws->send("short");
    ws->send(std::string(2100, 'b'));
    ASSERT_TRUE(pump(r, [&] { return r.messages.size() == 3; }));
    EXPECT_EQ(r.messages[0], std::string(3000, 'a'));
    EXPECT_EQ(r.messages[1], "short");
    EXPECT_EQ(r.messages[2], std::string(2100, 'b'));
    EXPECT_EQ(ServerLog::take().frames(),
              (std::vector<Frame>{{1, 0, 2048}, {0, 1, 952}, {1, 1, 5}, {1, 0, 2048}, {0, 1, 52}}));
}

TEST_F(WebSocketTest, ReceivedFramesReachTheDelegateInOrder)
{
    SocketRecorder r;
    auto ws = open(r);

    ws->send("two");
    ASSERT_TRUE(pump(r, [&] { return r.messages.size() == 1; }));
    EXPECT_EQ(r.messages[0], "hi");
    EXPECT_FALSE(r.binary[0]);
    EXPECT_TRUE(r.terminated[0]);

    ws->send("binary:300");
    ASSERT_TRUE(pump(r, [&] { return r.messages.size() == 2; }));
    EXPECT_TRUE(r.binary[1]);
    ASSERT_EQ(r.messages[1].size(), 300u);
    EXPECT_EQ(static_cast<unsigned char>(r.messages[1][299]), 299 % 256);

    // A frame larger than the transport's receive buffer arrives in pieces and is gathered.
    ws->send("big:70000");
    ASSERT_TRUE(pump(r, [&] { return r.messages.size() == 3; }));
    EXPECT_EQ(r.messages[2], std::string(70000, 'x'));

    // A message is gathered in the memory of the one delivered before it when that fits it,
    // so a stream of big messages costs no fresh pages.
    for (size_t i = 0; i < 2; ++i) {
        ws->send("big:140000");
        ASSERT_TRUE(pump(r, [&] { return r.messages.size() == 4 + i; }));
        EXPECT_EQ(r.messages.back(), std::string(140000, 'x'));
    }
    EXPECT_EQ(r.addresses[3], r.addresses[4]);

    // Three frames in one write arrive in order; small ones do not take a big one's memory.
    ws->send("three");
    ASSERT_TRUE(pump(r, [&] { return r.messages.size() == 8; }));
    EXPECT_EQ(std::vector<std::string>(r.messages.begin() + 5, r.messages.end()),
              (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_NE(r.addresses[4], r.addresses[5]);
}

// Every message reaches the delegate, once and in order: empty ones (text and binary), and
// messages the peer sent in fragments, empty fragments among them, each as one message. An
// empty text sent goes out as an empty frame and comes back.
TEST_F(WebSocketTest, EveryMessageArrivesInOrderEmptyAndFragmentedOnesIncluded)
{
    SocketRecorder r;
    auto ws = open(r);
    ws->send("empties");
    ws->send("fragments");
    ws->send("");
    ws->send("last");
    ASSERT_TRUE(pump(r, [&] { return r.saw("message") && r.messages.back() == "last"; }));
    EXPECT_EQ(r.messages, (std::vector<std::string>{"", "one", "", "two", "", "end", "fragment", std::string("\0\1", 2),
                                                    "", "", "last"}));
    EXPECT_EQ(r.binary,
              (std::vector<bool>{false, false, false, false, true, false, false, true, false, false, false}));
    for (size_t i = 0; i < r.messages.size(); ++i) {
        EXPECT_EQ(r.terminated[i], !r.binary[i]) << i;
    }
    ws->close();
    const std::vector<Frame> frames = ServerLog::take().frames();
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames[2], (Frame{1, 1, 0}));
}

// A server that takes the connection and the request and never answers: the opening ends at
// the handshake's time limit with onError and then onClose, as a refused one does.
TEST_F(WebSocketTest, AHandshakeNeverAnsweredEndsAtItsTimeLimit)
{
    WebSocket::setHandshakeTimeLimitForTesting(std::chrono::milliseconds(300));
    SocketRecorder r;
    auto ws = std::make_unique<WebSocket>();
    ws->init(r, servers().httpUrl("/silent").replace(0, 4, "ws"));
    const bool ended = pump(r, [&] { return r.saw("close"); });
    WebSocket::setHandshakeTimeLimitForTesting(std::chrono::milliseconds(0));
    ASSERT_TRUE(ended) << "no end after the limit";
    EXPECT_EQ(r.events, (std::vector<std::string>{"error 1", "close"}));
    EXPECT_NE(ws->getReadyState(), WebSocket::State::OPEN);
    ws->close();
    EXPECT_EQ(r.events.size(), 2u);
}

// A peer sending many messages at once: each frame delivers the messages waiting, in order,
// within its budget, so the frames keep up with the peer; when they do not (here the main thread runs no frame
// at all), the queue stops at its limit and the connection ends with an error after the
// messages it holds.
TEST_F(WebSocketTest, ReceivedMessagesAreDeliveredWholeEachFrameAndQueuedWithinLimits)
{
    constexpr int kFlood = 600;
    std::vector<std::string> numbers;
    for (int i = 0; i < kFlood; ++i) {
        numbers.push_back(std::to_string(i));
    }
    {
        SocketRecorder r;
        auto ws = open(r);
        ws->send("flood:" + std::to_string(kFlood));
        ASSERT_TRUE(pump(r, [&] { return r.messages.size() == static_cast<size_t>(kFlood); }, 30.0));
        EXPECT_EQ(numbers, r.messages);
        const std::set<int> frames(r.eventUpdate.begin(), r.eventUpdate.end());
        EXPECT_LT(frames.size(), r.messages.size());
        EXPECT_EQ(ws->getReadyState(), WebSocket::State::OPEN);
    }
    struct Case
    {
        const char* name;
        size_t messages, bytes;
        size_t delivered;
    };
    // The flood's payloads: "0" to "9" one byte each, then two, then three bytes.
    const Case cases[] = {
        {"the message limit", 100, WebSocket::kMaxQueuedBytes, 100},
        {"the byte limit", WebSocket::kMaxQueuedMessages, 10 + 2 * 90 + 3 * 20, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocket::setQueueLimitsForTesting(c.messages, c.bytes);
        SocketRecorder r;
        auto ws = open(r);
        ws->send("flood:" + std::to_string(kFlood));
        for (int waited = 0; waited < 10000 && ws->getReadyState() == WebSocket::State::OPEN; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_NE(ws->getReadyState(), WebSocket::State::OPEN);
        ASSERT_TRUE(pump(r, [&] { return r.saw("close"); }, 10.0));
        WebSocket::setQueueLimitsForTesting(0, 0);
        EXPECT_EQ(std::vector<std::string>(numbers.begin(), numbers.begin() + static_cast<long>(c.delivered)),
                  r.messages);
        std::vector<std::string> events{"open"};
        events.insert(events.end(), c.delivered, "message");
        events.insert(events.end(), {"error 1", "close"});
        EXPECT_EQ(events, r.events);
        EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
    }
    WebSocket::setQueueLimitsForTesting(0, 0);
}

// Messages all waiting when the frames begin: a frame delivers the first of them whatever its
// size, then more only while its budget lasts (the next message's payload included), and the
// rest waits for the next frames, in order and whole.
TEST_F(WebSocketTest, AFrameDeliversOneMessageThenMoreWhileItsBudgetLasts)
{
    const size_t budget = WebSocket::kFrameDeliveryBytes;
    struct Case
    {
        const char* name;
        std::string command;
        size_t size;                 // of each message; 0 for the flood's numbers
        std::vector<size_t> perFrame; // messages each frame delivers
    };
    const size_t flood = WebSocket::kFrameDeliveryMessages + 476;
    const Case cases[] = {
        {"each more than half the budget", "bigs:4:" + std::to_string(budget / 2 + 1), budget / 2 + 1, {1, 1, 1, 1}},
        {"three within the budget", "bigs:4:" + std::to_string(budget / 3), budget / 3, {3, 1}},
        {"each larger than the budget", "bigs:2:" + std::to_string(2 * budget), 2 * budget, {1, 1}},
        {"more messages than a frame delivers", "flood:" + std::to_string(flood), 0,
         {WebSocket::kFrameDeliveryMessages, 476}},
    };
    // One socket for them all, each case starting once the one before has been delivered.
    SocketRecorder r;
    auto ws = open(r);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t count = 0;
        for (size_t n : c.perFrame) {
            count += n;
        }
        r.messages.clear();
        r.eventUpdate.clear();
        ws->send(c.command);
        // No frame runs until every message waits.
        for (int waited = 0; waited < 10000 && ws->getWaitingCount() < count; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(count, ws->getWaitingCount());
        const int first = r.updates + 1;
        ASSERT_TRUE(pump(r, [&] { return r.messages.size() == count; }, 10.0));
        std::vector<size_t> perFrame;
        for (const int update : r.eventUpdate) {
            const size_t frame = static_cast<size_t>(update - first);
            perFrame.resize(std::max(perFrame.size(), frame + 1));
            ++perFrame[frame];
        }
        EXPECT_EQ(c.perFrame, perFrame);
        for (size_t i = 0; i < r.messages.size(); ++i) {
            const std::string expected =
                c.size > 0 ? std::string(c.size, static_cast<char>('a' + i % 26)) : std::to_string(i);
            ASSERT_TRUE(expected == r.messages[i]) << "message " << i;
        }
        EXPECT_EQ(ws->getReadyState(), WebSocket::State::OPEN);
    }
    ws->close();
}

// A server breaking the framing rules: the connection ends with a close and no error, after
// the messages that came before. A frame the server masks is the one breach the transport lets
// through: it arrives as a message (its bytes as the transport unmasks them) and the socket
// stays open, here until the first socket's own breach.
TEST_F(WebSocketTest, FramesBreakingTheRulesCloseTheConnectionWithoutAnError)
{
    // Side by side, each on a socket of its own.
    const std::vector<std::string> kinds = {"rsv", "opcode", "long-control", "interleaved"};
    std::vector<std::unique_ptr<SocketRecorder>> recorders;
    std::vector<std::unique_ptr<WebSocket>> sockets;
    for (size_t i = 0; i < kinds.size(); ++i) {
        recorders.push_back(std::make_unique<SocketRecorder>());
        sockets.push_back(std::make_unique<WebSocket>());
        ASSERT_TRUE(sockets.back()->init(*recorders.back(), servers().wsUrl("/")));
    }
    const auto all = [&](const std::function<bool(const SocketRecorder&)>& done) {
        return std::all_of(recorders.begin(), recorders.end(), [&](const auto& r) { return done(*r); });
    };
    ASSERT_TRUE(pumpUntil([&] { return all([](const SocketRecorder& r) { return r.saw("open"); }); }));
    SocketRecorder& first = *recorders[0];
    sockets[0]->send("badframe:masked");
    ASSERT_TRUE(pumpUntil([&] { return first.messages.size() == 2; }));
    EXPECT_EQ(first.messages[0], "before");
    EXPECT_EQ(first.messages[1].size(), 1u);
    EXPECT_EQ(first.events, (std::vector<std::string>{"open", "message", "message"}));
    EXPECT_EQ(sockets[0]->getReadyState(), WebSocket::State::OPEN);
    first.events = {"open"};
    first.messages.clear();
    for (size_t i = 0; i < kinds.size(); ++i) {
        sockets[i]->send("badframe:" + kinds[i]);
    }
    ASSERT_TRUE(pumpUntil([&] { return all([](const SocketRecorder& r) { return r.saw("close"); }); }));
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i]);
        EXPECT_EQ(recorders[i]->events, (std::vector<std::string>{"open", "message", "close"}));
        EXPECT_EQ(recorders[i]->messages, std::vector<std::string>{"before"});
        EXPECT_EQ(sockets[i]->getReadyState(), WebSocket::State::CLOSED);
    }
}

// A director ended and another started while the socket is open: the next director delivers
// its messages, and so does the one after it.
TEST_F(WebSocketTest, MessagesReachTheDirectorRunningAfterARestart)
{
    SocketRecorder r;
    auto ws = open(r);
    for (size_t restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        ws->send("two");
        Director::getInstance()->end();
        Director::getInstance()->mainLoop();
        ASSERT_EQ(Director::peekInstance(), nullptr);
        // The pump runs the next director's scheduler.
        ASSERT_TRUE(pump(r, [&] { return r.messages.size() == restart; }));
        EXPECT_EQ(r.messages.back(), "hi");
    }
    ws->close();
    EXPECT_EQ(r.events, (std::vector<std::string>{"open", "message", "message", "close"}));
}

// A delegate call that closes or deletes its socket ends the deliveries there, the messages
// already waiting for that frame included; one that ends the director leaves the socket's
// deliveries to the next director, in order and each once. The server's texts wait behind the
// open; the refused port fails at once. The sockets live side by side.
TEST_F(WebSocketTest, NothingIsDeliveredAfterTheDelegateClosesOrDeletesItsSocket)
{
    enum class Act
    {
        Close,
        Delete,
        EndDirector,
    };
    const std::string flood = servers().wsUrl("/chat?flood=20");
    const std::string refused = "ws://127.0.0.1:1/";
    std::vector<std::string> openAndAll{"open"};
    openAndAll.insert(openAndAll.end(), 20, "message");
    struct Case
    {
        const char* name;
        const std::string& url;
        const char* actOn;
        Act act;
        std::vector<std::string> events;
    };
    // An owner's close() on an open socket is heard, once, from inside it; on a failed one it
    // has nothing left to report. Deleting closes.
    const Case cases[] = {
        {"close in onOpen", flood, "open", Act::Close, {"open", "close"}},
        {"close in onMessage", flood, "message", Act::Close, {"open", "message", "close"}},
        {"close in onError", refused, "error 1", Act::Close, {"error 1"}},
        {"delete in onMessage", flood, "message", Act::Delete, {"open", "message", "close"}},
        {"delete in onError", refused, "error 1", Act::Delete, {"error 1"}},
        {"end the director in onMessage", flood, "message", Act::EndDirector, openAndAll},
        {"end the director in onError", refused, "error 1", Act::EndDirector, {"error 1", "close"}},
    };
    const size_t count = std::size(cases);
    std::vector<SocketRecorder> recorders(count);
    // Gone before their recorders, whatever ends the test.
    std::vector<std::unique_ptr<WebSocket>> sockets(count);
    size_t acted = 0;
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        recorders[i].actOn = c.actOn;
        recorders[i].act = [&, i](WebSocket* ws) {
            ++acted;
            if (c.act == Act::Close) {
                ws->close();
            } else if (c.act == Act::Delete) {
                sockets[i].release();
                delete ws;
            } else {
                Director::getInstance()->end();
            }
        };
        sockets[i] = std::make_unique<WebSocket>();
        sockets[i]->init(recorders[i], c.url, nullptr);
    }
    SocketRecorder& first = recorders.front();
    ASSERT_TRUE(pump(first, [&] { return acted == count; }));
    Director::getInstance()->mainLoop();
    ASSERT_EQ(Director::peekInstance(), nullptr);
    // The pump runs the next director's scheduler.
    EXPECT_TRUE(pump(first, [&] {
        for (size_t i = 0; i < count; ++i) {
            if (recorders[i].events.size() < cases[i].events.size()) {
                return false;
            }
        }
        return true;
    }));
    pump(first, [] { return false; }, 0.1);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(recorders[i].events, cases[i].events) << cases[i].name;
        sockets[i].reset();
    }
}

namespace {

// A WebSocket server of the test's own on 127.0.0.1 with a small receive buffer: it answers
// one handshake and then reads nothing until asked to read everything, up to the client's end.
class SilentServer
{
public:
    SilentServer()
    {
        _listener = socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        setsockopt(_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(_listener, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(_listener, 1) == 0 &&
            getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~SilentServer()
    {
        close(_listener);
        if (_conn >= 0) {
            close(_conn);
        }
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // Takes the connection and answers its handshake; false when none came in time.
    bool answerHandshake()
    {
        pollfd waiting{_listener, POLLIN, 0};
        if (poll(&waiting, 1, 10000) != 1 || (_conn = accept(_listener, nullptr, nullptr)) < 0) {
            return false;
        }
        timeval wait{10, 0};
        setsockopt(_conn, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string request;
        char chunk[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(_conn, chunk, sizeof chunk, 0);
            if (got <= 0) {
                return false;
            }
            request.append(chunk, static_cast<size_t>(got));
        }
        const std::string field = "Sec-WebSocket-Key: ";
        const size_t at = request.find(field);
        if (at == std::string::npos) {
            return false;
        }
        const std::string key = request.substr(at + field.size(), request.find("\r\n", at) - at - field.size()) +
                                "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_Digest(key.data(), key.size(), digest, &size, EVP_sha1(), nullptr);
        unsigned char accept[64] = {};
        EVP_EncodeBlock(accept, digest, static_cast<int>(size));
        const std::string reply = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                              "Connection: Upgrade\r\nSec-WebSocket-Accept: ") +
                                  reinterpret_cast<const char*>(accept) +
                                  "\r\nSec-WebSocket-Protocol: default-protocol\r\n\r\n";
        return ::send(_conn, reply.data(), reply.size(), 0) == static_cast<ssize_t>(reply.size());
    }

    // The payloads of the whole text messages received, in order, up to the client's end or
    // to the first frame that is not a whole text frame.
    std::vector<std::string> readMessages()
    {
        std::string bytes;
        char chunk[65536];
        for (ssize_t got; (got = recv(_conn, chunk, sizeof chunk, 0)) > 0;) {
            bytes.append(chunk, static_cast<size_t>(got));
        }
        std::vector<std::string> messages;
        size_t at = 0;
        while (bytes.size() - at >= 4) {
            const auto* frame = reinterpret_cast<const unsigned char*>(bytes.data() + at);
            size_t length = frame[1] & 0x7f;
            size_t header = 2;
            if (length == 126) {
                length = size_t{frame[2]} << 8 | frame[3];
                header = 4;
            }
            // Client frames are masked.
            if (frame[0] != 0x81 || length > 65535 || bytes.size() - at < header + 4 + length) {
                break;
            }
            std::string payload = bytes.substr(at + header + 4, length);
            for (size_t i = 0; i < payload.size(); ++i) {
                payload[i] = static_cast<char>(payload[i] ^ frame[header + i % 4]);
            }
            messages.push_back(payload);
            at += header + 4 + length;
        }
        return messages;
    }

    int port = 0;

private:
    int _listener = -1;
    int _conn = -1;
};

} // namespace

// A peer that never reads while the owner keeps sending: the outgoing messages wait in a
// queue with the same limits as the received ones, and the connection ends at a limit with
// onError and then onClose; the message past it and every later one are dropped. What reached
// the peer is the messages in the order sent, each once.
TEST_F(WebSocketTest, OutgoingMessagesPastTheQueueLimitsEndTheConnection)
{
    struct Case
    {
        const char* name;
        size_t messages, bytes;
    };
    const Case cases[] = {
        {"the message limit", 700, WebSocket::kMaxQueuedBytes},
        {"the byte limit", WebSocket::kMaxQueuedMessages, 700 * 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocket::setQueueLimitsForTesting(c.messages, c.bytes);
        SilentServer server;
        ASSERT_NE(server.port, 0);
        SocketRecorder r;
        auto ws = std::make_unique<WebSocket>();
        ws->init(r, "ws://127.0.0.1:" + std::to_string(server.port) + "/");
        ASSERT_TRUE(server.answerHandshake());
        ASSERT_TRUE(pump(r, [&] { return r.saw("open"); }));
        int sent = 0;
        for (int round = 0; round < 100 && ws->getReadyState() == WebSocket::State::OPEN; ++round) {
            for (int i = 0; i < 500; ++i, ++sent) {
                const std::string number = std::to_string(sent);
                ws->send(number + std::string(2000 - number.size(), '.'));
            }
            // A pass or two of the service thread: it writes until the peer's window is full.
            pump(r, [] { return false; }, 0.1);
        }
        EXPECT_TRUE(pump(r, [&] { return r.saw("close"); }));
        WebSocket::setQueueLimitsForTesting(0, 0);
        EXPECT_EQ(r.events, (std::vector<std::string>{"open", "error 1", "close"}));
        ws.reset();
        const std::vector<std::string> received = server.readMessages();
        EXPECT_LT(received.size(), static_cast<size_t>(sent));
        for (size_t i = 0; i < received.size(); ++i) {
            ASSERT_EQ(std::to_string(i), received[i].substr(0, received[i].find('.'))) << "message " << i;
        }
    }
    WebSocket::setQueueLimitsForTesting(0, 0);
}

// A frame announcing more than the limit ends the connection at its first piece instead of
// being gathered (messages of any size below it are gathered as before).
TEST_F(WebSocketTest, MessagesPastTheSizeLimitEndTheConnection)
{
    SocketRecorder r;
    auto ws = open(r);
    ws->send("big:" + std::to_string(WebSocket::kMaxMessageSize + 1));
    ASSERT_TRUE(pump(r, [&] { return r.saw("close"); }, 30.0));
    EXPECT_EQ(r.events, (std::vector<std::string>{"open", "error 1", "close"}));
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
}

namespace {

std::atomic<bool> g_lookupReleased{false};
std::atomic<int> g_lookupsStarted{0};
std::atomic<int> g_lookupsFinished{0};

// "*.test" names are 127.0.0.1, after the test lets the lookup go (or half a minute).
bool heldLookup(const std::string& host, std::string* address)
{
    ++g_lookupsStarted;
    for (int waited = 0; waited < 30000 && !g_lookupReleased; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool found = localNamesOnly(host, address);
    ++g_lookupsFinished;
    return found;
}

} // namespace

// A name lookup may take as long as the system's resolver likes: close() and the destructor
// do not wait for it, and its late answer reaches nothing. An answered lookup connects to the
// address found, with the name in the handshake.
TEST_F(WebSocketTest, CloseNeverWaitsForANameLookup)
{
    g_lookupReleased = false;
    g_lookupsStarted = 0;
    g_lookupsFinished = 0;
    const LookupsFor lookups(heldLookup);
    {
        SocketRecorder r;
        auto ws = std::make_unique<WebSocket>();
        ws->init(r, "ws://held-name.test:" + std::to_string(servers().ws) + "/");
        ASSERT_TRUE(pumpUntil([] { return g_lookupsStarted == 1; }));
        ws->close();
        EXPECT_EQ(g_lookupsFinished, 0) << "close() returned while the lookup still ran";
        EXPECT_EQ(r.events, (std::vector<std::string>{"close"}));
        ws.reset();
        g_lookupReleased = true;
        EXPECT_TRUE(pumpUntil([] { return g_lookupsFinished == 1; }));
        pump(r, [] { return false; }, 0.1);
        EXPECT_EQ(r.events, (std::vector<std::string>{"close"}));
    }
    {
        SocketRecorder r;
        WebSocket ws;
        ws.init(r, "ws://chat-name.test:" + std::to_string(servers().ws) + "/named");
        ASSERT_TRUE(pump(r, [&] { return r.saw("open"); }));
        ws.send("two");
        ASSERT_TRUE(pump(r, [&] { return r.messages.size() == 1; }));
        ws.close();
        const ServerLog log = ServerLog::take();
        EXPECT_TRUE(log.has("\"host\": \"chat-name.test")) << log.json;
    }
    {
        SocketRecorder r;
        WebSocket ws;
        ws.init(r, "ws://nowhere.invalid/");
        ASSERT_TRUE(pump(r, [&] { return r.saw("close"); }));
        EXPECT_EQ(r.events, (std::vector<std::string>{"error 1", "close"}));
    }
}

TEST_F(WebSocketTest, CloseCallsOnCloseOnceFromInsideAndSendsACloseFrame)
{
    SocketRecorder r;
    auto ws = open(r);
    ws->close();
    EXPECT_EQ(r.events, (std::vector<std::string>{"open", "close"}));
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
    ws->close();
    ws->send("dropped");
    pump(r, [] { return false; }, 0.2);
    EXPECT_EQ(r.events, (std::vector<std::string>{"open", "close"}));
    ws.reset();
    EXPECT_EQ(r.events, (std::vector<std::string>{"open", "close"}));
    const ServerLog log = ServerLog::take();
    EXPECT_TRUE(log.has("close-from-client")) << log.json;
    EXPECT_FALSE(log.has("\"len\": 7")) << log.json;
}

TEST_F(WebSocketTest, ServerCloseIsAnsweredAndReportedOnce)
{
    SocketRecorder r;
    auto ws = open(r);
    ws->send("close");
    ASSERT_TRUE(pump(r, [&] { return r.saw("close"); }));
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
    ws->close();
    ws.reset();
    EXPECT_EQ(r.events, (std::vector<std::string>{"open", "close"}));
    EXPECT_TRUE(pumpUntil([] { return ServerLog{test::fetch(servers().httpUrl("/wslog"))}.has("close-reply"); }));
}

TEST_F(WebSocketTest, ServerHangingUpMidFrameClosesWithoutAMessage)
{
    SocketRecorder r;
    auto ws = open(r);
    ws->send("midframe");
    ASSERT_TRUE(pump(r, [&] { return r.saw("close"); }));
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
}

TEST_F(WebSocketTest, FailedConnectionsReportErrorThenClose)
{
    int port;
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        socklen_t len = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        close(fd);
    }
    const LookupsFor lookups(localNamesOnly);
    const std::vector<std::string> urls = {
        "ws://127.0.0.1:" + std::to_string(port) + "/",
        "ws://no-such-host.invalid/",
        // The HTTP server answers the upgrade with 404: the handshake is refused.
        servers().httpUrl("/missing").replace(0, 4, "ws"),
        "ws://127.0.0.1:99999/",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        SocketRecorder r;
        WebSocket ws;
        ws.init(r, url, nullptr);
        ws.send("dropped before open");
        ASSERT_TRUE(pump(r, [&] { return r.saw("close"); }, 10.0));
        EXPECT_EQ(r.events, (std::vector<std::string>{"error 1", "close"}));
        EXPECT_NE(ws.getReadyState(), WebSocket::State::OPEN);
        // After the failure close() has nothing left to report.
        ws.close();
        EXPECT_EQ(r.events.size(), 2u);
    }
}

TEST_F(WebSocketTest, BinarySendRejectsNullAndEmptyPayloads)
{
    SocketRecorder r;
    auto ws = open(r);
    testing::internal::CaptureStdout();
    ws->send(nullptr, 5);
    const unsigned char byte = 7;
    ws->send(&byte, 0);
    const std::string logged = testing::internal::GetCapturedStdout();
    const std::string line = "Assert failed: parameter invalid.\n";
    const size_t first = logged.find(line);
    ASSERT_NE(first, std::string::npos) << logged;
    EXPECT_NE(logged.find(line, first + 1), std::string::npos) << logged;
    ws->send("after");
    ASSERT_TRUE(pump(r, [&] { return r.messages.size() == 1; }));
    EXPECT_EQ(r.messages[0], "after");
    // Neither bad call put a frame on the wire.
    EXPECT_EQ(ServerLog::take().frames(), (std::vector<Frame>{{1, 1, 5}}));
}

// A message whose length the frame's int cannot hold (2 GiB or more), or that is longer than
// the send queue could ever hold, is refused before a byte of it is read or copied: the
// connection ends as at a queue limit, and nothing of it reaches the peer. The lengths are
// given through the binary entry beside a buffer of a few bytes, so nothing large is made.
TEST_F(WebSocketTest, MessagesTooLongToSendEndTheConnectionUnread)
{
    struct Case
    {
        const char* name;
        unsigned int length;
    };
    const Case cases[] = {
        {"2 GiB", 0x80000000u},
        {"the largest length", 0xFFFFFFFFu},
        {"longer than the queue's bytes", static_cast<unsigned int>(WebSocket::kMaxQueuedBytes + 1)},
    };
    const unsigned char few[4] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketRecorder r;
        auto ws = open(r);
        ws->send("before");
        ASSERT_TRUE(pump(r, [&] { return r.messages.size() == 1; }));
        ServerLog::take();
        ws->send(few, c.length);
        ws->send("after");
        ASSERT_TRUE(pump(r, [&] { return r.saw("close"); }));
        EXPECT_EQ(r.events, (std::vector<std::string>{"open", "message", "error 1", "close"}));
        EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
        EXPECT_EQ(ServerLog::take().frames(), std::vector<Frame>{});
    }
}

TEST_F(WebSocketTest, DelegateMayDeleteTheSocketFromOnClose)
{
    // Server-side close: the delegate deletes the socket during delivery.
    {
        SocketRecorder r;
        r.deleteOnClose = true;
        auto* ws = new WebSocket();
        ws->init(r, servers().wsUrl(), nullptr);
        ASSERT_TRUE(pump(r, [&] { return r.saw("open"); }));
        ws->send("close");
        ASSERT_TRUE(pump(r, [&] { return r.saw("close"); }));
        pump(r, [] { return false; }, 0.1);
        EXPECT_EQ(r.events, (std::vector<std::string>{"open", "close"}));
    }
    // Owner-side close: close() calls onClose as its last action, which deletes the socket.
    {
        SocketRecorder r;
        r.deleteOnClose = true;
        auto* ws = new WebSocket();
        ws->init(r, servers().wsUrl(), nullptr);
        ASSERT_TRUE(pump(r, [&] { return r.saw("open"); }));
        ws->send("three");
        ws->close();
        pump(r, [] { return false; }, 0.2);
        EXPECT_EQ(r.events.back(), "close");
    }
    // A failed connection: error, then close deletes it.
    {
        SocketRecorder r;
        r.deleteOnClose = true;
        auto* ws = new WebSocket();
        ws->init(r, "ws://127.0.0.1:1/", nullptr);
        ASSERT_TRUE(pump(r, [&] { return r.saw("close"); }));
        EXPECT_EQ(r.events, (std::vector<std::string>{"error 1", "close"}));
    }
}

// A child process of the game must not keep its connections open.
TEST_F(WebSocketTest, ChildProcessesDoNotInheritTheConnection)
{
    const auto before = test::openSockets();
    SocketRecorder r;
    auto ws = open(r);
    int added = 0;
    for (const auto& [fd, inherited] : test::openSockets()) {
        if (std::find(before.begin(), before.end(), std::make_pair(fd, inherited)) == before.end()) {
            ++added;
            EXPECT_FALSE(inherited) << "descriptor " << fd;
        }
    }
    EXPECT_GT(added, 0);
}

TEST_F(WebSocketTest, DestroyingAConnectingOrOpenSocketStopsItsThread)
{
    SocketRecorder r;
    for (int i = 0; i < 5; ++i) {
        auto ws = std::make_unique<WebSocket>();
        ws->init(r, servers().wsUrl(), nullptr);
        if (i % 2) {
            pump(r, [&] { return r.saw("open"); });
        }
        ws.reset();
    }
    pump(r, [] { return false; }, 0.2);
    // Nothing is delivered once the socket is gone.
    const auto closes = std::count(r.events.begin(), r.events.end(), "close");
    EXPECT_EQ(closes, 5);
}

// A socket that is its own delegate, as the script host's is: its destructor closes it first
// (the close reports to this object, which must still be whole) and waits for its service
// thread, since it overrides a service operation, which that thread calls on the derived object. The record it writes
// belongs to the test, since the socket is gone when it is read.
class SelfListeningSocket : public WebSocket, public WebSocket::Delegate
{
public:
    struct Record
    {
        std::vector<std::string> events;
        // Whether the service thread had ended when the derived part began to go.
        std::vector<bool> endedBeforeDestruction;
    };

    explicit SelfListeningSocket(Record& record) : _record(record) {}
    ~SelfListeningSocket() override
    {
        close();
        waitForServiceThread();
        _record.endedBeforeDestruction.push_back(_serviceEnded.load());
    }

    void onOpen(WebSocket*) override { _record.events.push_back("open"); }
    void onMessage(WebSocket*, const Data&) override { _record.events.push_back("message"); }
    void onClose(WebSocket*) override { _record.events.push_back("close"); }
    void onError(WebSocket*, const ErrorCode&) override { _record.events.push_back("error"); }

protected:
    void onSubThreadEnded() override
    {
        WebSocket::onSubThreadEnded();
        _serviceEnded = true;
    }

private:
    Record& _record;
    std::atomic<bool> _serviceEnded{false};
};

// A derived socket deleted while its service thread may still run (connecting, open with the
// server sending, failed, closed by the server, ended by a message too long to send) is deleted
// only once that thread is over: the thread calls the socket's virtual operations, so it must end
// before the derived part goes. The frames do not run between the state change and the deletion,
// so nothing joins the thread first. A connection that opened tells its close once, from close()
// when the transport's close event was never delivered; one refused before opening tells none.
TEST_F(WebSocketTest, DeletingADerivedSocketWaitsForItsServiceThreadFirst)
{
    enum class Road
    {
        Connecting,
        ServerSending,
        Refused,
        ServerClosed,
        MessageTooLong,
    };
    struct Case
    {
        const char* name;
        Road road;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"deleted while connecting", Road::Connecting, {"close"}},
        {"deleted while the server sends", Road::ServerSending, {"open", "close"}},
        {"deleted once refused", Road::Refused, {}},
        {"deleted once the server closed", Road::ServerClosed, {"open", "close"}},
        {"deleted once a message was too long to send", Road::MessageTooLong, {"open", "close"}},
    };
    // Waits for a state without running frames, so that no delivery joins the thread.
    const auto reaches = [](WebSocket* ws, WebSocket::State state) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ws->getReadyState() != state && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ws->getReadyState() == state;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelfListeningSocket::Record record;
        auto* ws = new SelfListeningSocket(record);
        const auto opened = [&] {
            EXPECT_TRUE(pumpUntil([&] { return !record.events.empty(); }));
            EXPECT_EQ(record.events.front(), "open");
            // The frames delivered the server's first messages meanwhile.
            record.events.resize(1);
        };
        switch (c.road) {
        case Road::Connecting:
            ws->init(*ws, servers().wsUrl(), nullptr);
            break;
        case Road::ServerSending:
            ws->init(*ws, servers().wsUrl("/chat?flood=200"), nullptr);
            opened();
            break;
        case Road::Refused:
            ws->init(*ws, "ws://127.0.0.1:1/", nullptr);
            EXPECT_TRUE(reaches(ws, WebSocket::State::CLOSING));
            break;
        case Road::ServerClosed:
            ws->init(*ws, servers().wsUrl(), nullptr);
            opened();
            ws->send("close");
            EXPECT_TRUE(reaches(ws, WebSocket::State::CLOSED));
            break;
        case Road::MessageTooLong:
            ws->init(*ws, servers().wsUrl(), nullptr);
            opened();
            // Longer than the send queue holds: the connection ends at once.
            WebSocket::setQueueLimitsForTesting(0, 4);
            ws->send("too long");
            WebSocket::setQueueLimitsForTesting(0, 0);
            {
                // The service thread may have finished the close already.
                const WebSocket::State state = ws->getReadyState();
                EXPECT_TRUE(state == WebSocket::State::CLOSING || state == WebSocket::State::CLOSED)
                    << static_cast<int>(state);
            }
            break;
        }
        delete ws;
        EXPECT_EQ(record.endedBeforeDestruction, std::vector<bool>{true});
        EXPECT_EQ(record.events, c.events);
    }
    // Nothing reaches a deleted socket.
    pumpFor(0.1);
}

// A second init would start a second service thread on the same socket, which the socket's
// end would not wait for: it is refused, and the first connection goes on.
TEST_F(WebSocketTest, InitIsRefusedOnceTheSocketHasStarted)
{
    SocketRecorder r;
    auto ws = std::make_unique<WebSocket>();
    ASSERT_TRUE(ws->init(r, servers().wsUrl(), nullptr));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ws->init(r, "ws://127.0.0.1:1/other", nullptr));
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("Assert failed: init is called once per socket.\n"), std::string::npos) << logged;
    EXPECT_EQ(ws->getPath(), "/");
    ASSERT_TRUE(pump(r, [&] { return r.saw("open"); }));
    ws.reset();
    EXPECT_EQ(r.events, (std::vector<std::string>{"open", "close"}));
}

// The transport sets its TLS library up again for every context it makes, and a context
// made before the latest set-up could no longer find its own client context to free: sockets
// whose lifetimes overlapped (a script dropping several at once) left theirs behind.
TEST_F(WebSocketTest, SocketsLivingSideBySideFreeTheirTlsContexts)
{
    watchTlsContexts();
    struct Case
    {
        const char* name;
        int sockets;
        bool waitForOpen;
        bool firstMadeGoesFirst;
    };
    const Case cases[] = {
        {"open, first made goes first", 2, true, true},
        {"open, last made goes first", 2, true, false},
        {"dropped while connecting", 3, false, true},
    };
    for (const Case& c : cases) {
        const int before = s_liveTlsContexts.load();
        {
            std::vector<SocketRecorder> recorders(static_cast<size_t>(c.sockets));
            std::vector<std::unique_ptr<WebSocket>> sockets;
            for (SocketRecorder& r : recorders) {
                sockets.push_back(c.waitForOpen ? open(r) : std::make_unique<WebSocket>());
                if (!c.waitForOpen) {
                    sockets.back()->init(r, servers().wsUrl(), nullptr);
                }
            }
            if (c.waitForOpen) {
                EXPECT_GE(s_liveTlsContexts.load(), before + c.sockets) << c.name;
            }
            if (!c.firstMadeGoesFirst) {
                std::reverse(sockets.begin(), sockets.end());
            }
            for (auto& ws : sockets) {
                ws.reset();
            }
        }
        EXPECT_EQ(s_liveTlsContexts.load(), before) << c.name;
    }
}

} // namespace
} // namespace lyra::network
