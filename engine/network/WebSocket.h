// A client WebSocket connection for the main thread.
//
// Each socket owns a service thread that drives the libwebsockets transport and a helper that
// carries messages between that thread and the main thread through two locked queues. The
// owner calls init, send, close and getReadyState on the main thread and hears from the
// socket on the main thread through its Delegate, in the order received: each frame delivers
// the first message waiting, then more while the frame's delivery budget lasts
// (kFrameDeliveryBytes of payload and kFrameDeliveryMessages messages), so that no frame
// hands the delegate an unbounded amount; the rest waits for the next frames. Outgoing messages longer than 2048
// bytes leave as a text or binary frame of 2048 bytes and continuation frames; each message
// received becomes one delivery, whether the peer sent it in one frame or in fragments, and
// whether or not it is empty.
//
// The service thread waits in the transport's poll for the socket, the handshake's timer or
// the main thread (which wakes it when it sends or closes), and reads what the socket holds
// in large pieces: a message is bounded by how fast the peer sends it and by the frame that
// delivers it, not by a service interval.
//
// Received messages wait for the main thread in a bounded queue: kMaxQueuedMessages messages
// or kMaxQueuedBytes bytes of payload. A peer that sends faster than the frames take its
// messages (or a main thread stalled long enough) reaches a limit, and the connection ends
// there: the message that would pass it is dropped, the delegate hears onError with
// CONNECTION_FAILURE after the messages already queued, then onClose. Outgoing messages wait
// for the transport within the same limits: an owner that sends faster than the peer takes
// (a peer that never reads) ends the connection the same way, and neither the message that
// would pass a limit nor any later one goes out.
//
// A received message is gathered into memory sized at its first frame for the whole frame,
// and that memory comes back from the main thread once the message has been delivered, to
// take the next message of a like size: a big message costs no fresh pages (each of which the
// system must clear on first touch) when others came before it. A socket keeps at most one
// such buffer while it is not in use, the one of the latest message delivered.
#pragma once

#include "base/Ref.h"
#include "base/Scheduler.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct lws;
struct lws_context;
struct lws_sorted_usec_list;
struct lws_protocols;
struct ssl_ctx_st;

namespace lyra::network {

class WebSocket;
struct WebSocketLookup;
struct WebSocketReceivePool;
struct WebSocketTimer;

// One message between the threads. `obj` is a WebSocket::Data* for kinds 0, 1 and 3.
struct WsMessage
{
    enum : unsigned int
    {
        kSendText = 0,
        kSendBinary = 1,
        kOpen = 2,
        kMessage = 3,
        kError = 4,
        kClose = 5,
    };
    unsigned int what = 0;
    void* obj = nullptr;
    // For kMessage: the bytes allocated behind the Data's, so they can be used again.
    size_t capacity = 0;
};

class WsThreadHelper : public Ref
{
public:
    // Registers `update` as a per-frame update on the director's scheduler (priority 0); when
    // that director ends, on the next one.
    WsThreadHelper();
    // Removes the update, joins the service thread and drops every queued message.
    ~WsThreadHelper() override;

    // Records the socket and starts its service thread; true.
    bool createThread(const WebSocket& ws);
    void sendMessageToUIThread(WsMessage* msg);
    void sendMessageToSubThread(WsMessage* msg);
    // Main thread: queues an outgoing message unless it would pass the queue's limits; false
    // (the message not taken) when it would.
    bool queueSendMessage(WsMessage* msg, size_t bytes);
    // Service thread: queues a received message unless it would pass the queue's limits;
    // false (the message not taken) when it would.
    bool queueReceivedMessage(WsMessage* msg, size_t bytes);
    // Main thread, once per frame: delivers, in order, the first message waiting when it began
    // and then more of those while the frame's delivery budget lasts, stopping when the socket
    // goes or is closed.
    virtual void update(float dt);
    // Main thread: the received messages and events waiting for the frames.
    size_t waitingCount();

private:
    friend class WebSocket;
    void wsThreadEntryFunc();
    // Main thread: true until the service thread has been joined.
    bool serviceThreadRunning() const;
    // Waits for the service thread to end, unless called on it.
    void joinSubThread();
    void stopUpdates();
    // Service thread, as its very last action: marks it ended and posts what waited for that.
    void markServiceEnded();
    // Main thread: `then` runs on the main thread (in a frame, or once a director runs) after
    // the service thread has ended; posted at once when it has.
    void whenServiceEnded(std::function<void()> then);

    std::list<WsMessage*>* _UIWsMessageQueue;
    std::list<WsMessage*>* _subThreadWsMessageQueue;
    std::mutex _UIWsMessageQueueMutex;
    std::mutex _subThreadWsMessageQueueMutex;
    std::thread* _subThreadInstance = nullptr;
    WebSocket* _ws = nullptr;
    std::atomic<bool> _needQuit{false};
    // Under _endMutex: whether the service thread is over, and what waits for that.
    std::mutex _endMutex;
    bool _serviceEnded = false;
    std::function<void()> _afterServiceEnded;
    // Under _UIWsMessageQueueMutex: the received messages queued and their payload bytes.
    size_t _queuedMessages = 0;
    size_t _queuedBytes = 0;
    // Under _subThreadWsMessageQueueMutex: the outgoing messages queued and their payload bytes.
    size_t _queuedSends = 0;
    size_t _queuedSendBytes = 0;
    // False once this helper is destroyed: a delivery that deleted it ends the frame's loop.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    // The socket may stay open while directors end and start: its deliveries go on with the
    // next one, until the helper is gone, stops them itself, or has lost its socket.
    MainThreadUpdate _updates;
};

class WebSocket
{
public:
    // The largest message received: a larger one ends the connection (onError with
    // CONNECTION_FAILURE, then onClose) before it is gathered.
    static constexpr size_t kMaxMessageSize = 16u * 1024u * 1024u;
    // The messages that may wait in each direction (received for the main thread, sent for
    // the transport), and their payload bytes (room for several messages of the largest size):
    // past either the connection ends with an error.
    static constexpr size_t kMaxQueuedMessages = 65536;
    static constexpr size_t kMaxQueuedBytes = 64u * 1024u * 1024u;
    // What one frame delivers of one socket: always the first message waiting (of any size up
    // to kMaxMessageSize), then each next one only while the messages delivered in the frame
    // stay within kFrameDeliveryMessages and their payload, that message's included, within
    // kFrameDeliveryBytes. The rest waits, in order, for the next frames. At 60 frames a second
    // that is up to 60 MiB/s or 61,440 messages a second per socket, far above what a game's
    // server sends steadily, while a burst (four 16 MiB binary messages, which a script gets as
    // tables of numbers) is spread over frames instead of holding one for seconds. Opening,
    // error and close count as messages without payload.
    static constexpr size_t kFrameDeliveryBytes = 1024u * 1024u;
    static constexpr size_t kFrameDeliveryMessages = 1024;
    // The longest message sent, its length held in Data's int: a longer one (2 GiB or more),
    // like one longer than the send queue's bytes, ends the connection as a full queue does,
    // before a byte of it is copied.
    static constexpr size_t kMaxSendLength = 0x7FFFFFFF;
    // Tests lower the queue's limits (for sockets opened afterwards too); zeros restore them.
    static void setQueueLimitsForTesting(size_t messages, size_t bytes);
    // The longest the opening may take, from init to the server's answer (name lookup, TCP
    // connection, TLS and the upgrade): past it the connection ends with onError
    // (CONNECTION_FAILURE) and then onClose, as when the server refuses it.
    static constexpr std::chrono::milliseconds kHandshakeTimeLimit{20000};
    // Tests shorten it for the sockets init starts afterwards; zero restores it.
    static void setHandshakeTimeLimitForTesting(std::chrono::milliseconds limit);

    struct Data
    {
        char* bytes = nullptr;
        int len = 0;
        int issued = 0;
        bool isBinary = false;
    };

    enum class ErrorCode
    {
        TIME_OUT,
        CONNECTION_FAILURE,
        UNKNOWN,
    };

    enum class State
    {
        CONNECTING = 0,
        OPEN = 1,
        CLOSING = 2,
        CLOSED = 3,
    };

    class Delegate
    {
    public:
        virtual ~Delegate() {}
        virtual void onOpen(WebSocket* ws) = 0;
        virtual void onMessage(WebSocket* ws, const Data& data) = 0;
        virtual void onClose(WebSocket* ws) = 0;
        virtual void onError(WebSocket* ws, const ErrorCode& error) = 0;
    };

    WebSocket();
    // close(), waits for the service thread to end, then releases the helper and frees the
    // protocol table. The service thread calls the virtual operations below on the socket, so
    // a derived class calls close() and waitForServiceThread() first in its own destructor:
    // the thread is then over before any part of the socket goes. An owner that must not wait
    // (a frame) hands the socket to closeAndDeleteLater instead of deleting it.
    virtual ~WebSocket();

    // Parses the address, builds the protocol table and starts the service thread. True:
    // every failure of the connection arrives later through the delegate. A second call on
    // the same socket is refused (the assertion "init is called once per socket.", false).
    bool init(const Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols = nullptr);

    // Queued only while OPEN; dropped without notice otherwise. A message too long to send
    // (kMaxSendLength) ends the connection with onError and then onClose.
    void send(const std::string& message);
    // Null data or zero length raise the assertion "parameter invalid."; null sends nothing.
    void send(const unsigned char* binaryMsg, unsigned int len);
    // Stops deliveries and tells the service thread to end the connection (with a close frame
    // when it is open), without waiting for that thread: it goes on alone, the transport's
    // context going within a pass of its own. When neither CLOSING nor CLOSED, sets CLOSED
    // first and calls onClose as its very last action (the delegate may delete the socket); so
    // it does for a connection that opened and was ended by the transport, unless the delegate
    // has heard onClose already: a connection that opened tells onClose exactly once, whichever
    // end closed and whenever close() is called, a close event still waiting behind
    // undelivered messages included. One that failed before opening, its error told, tells no
    // close from here.
    void close();
    // Main thread: waits for the service thread to end (at once after close(), which makes it
    // end; otherwise only when the connection ends). For destructors; frames never call it.
    void waitForServiceThread();
    // Main thread: close() without waiting and without calling the delegate from here, for an
    // owner letting go of the socket (a collected script value). The delegate hears onClose,
    // when close() would have told it, on the main thread in a later frame (not inside the
    // caller), and the socket is deleted right after that, once its service thread has ended:
    // no frame waits for that thread. Posted while no director runs, both wait for the next
    // director. The socket is no longer the caller's.
    static void closeAndDeleteLater(WebSocket* ws);
    // The WebSocket objects in existence, for tests counting what a game holds.
    static size_t liveCount();
    // Tests hold every service thread at the start of its next pass (each waits at most
    // kServiceHoldLimit), to see what the main thread does while a socket's thread cannot
    // answer; false lets them go. The number waiting there now:
    static void holdServiceThreadsForTesting(bool hold);
    static size_t heldServiceThreadsForTesting();
    static constexpr std::chrono::milliseconds kServiceHoldLimit{10000};
    State getReadyState() const { return _readyState.load(); }
    // The received messages and events waiting for the frames to deliver them.
    size_t getWaitingCount() const;

    // Looks a host name up (false when it has no address; the address as numeric text
    // otherwise). Names are looked up on a thread of their own, which close() and the
    // destructor never wait for. Tests replace the system's lookup; null restores it.
    using Resolver = std::function<bool(const std::string& host, std::string* address)>;
    static void setResolverForTesting(Resolver resolver);

    // The address as parsed by init.
    const std::string& getHost() const { return _host; }
    int getPort() const { return _port; }
    const std::string& getPath() const { return _path; }
    int getSSLConnection() const { return _SSLConnection; }
    // The protocol names the handshake requests, joined with ", ".
    std::string getRequestedProtocols() const;

    // The transport's callback, on the service thread.
    int onSocketCallback(lws* wsi, int reason, void* user, void* in, size_t len);

protected:
    virtual void onSubThreadStarted();
    // One service pass; non-zero when the loop should end.
    virtual int onSubThreadLoop();
    virtual void onSubThreadEnded();
    virtual void onUIThreadReceiveMessage(WsMessage* msg);

private:
    friend class WsThreadHelper;
    // False when the transport failed to write: the connection is to end.
    bool writeQueuedMessages(lws* wsi);
    // Main thread: queues an outgoing message, or ends the connection with an error when the
    // queue has no room for it.
    void queueSend(WsMessage* msg);
    // Main thread: true (the connection ended with an error) for a message longer than
    // kMaxSendLength or than the send queue's bytes.
    bool refuseTooLong(size_t bytes);
    // Main thread: an outgoing message was refused; the connection ends with an error, once.
    void endSending();
    // Main thread: makes the service thread leave the transport's wait, now or as soon as it
    // enters it; nothing while it has no transport context.
    void wakeServiceThread();
    // Service thread: true while outgoing messages wait for the transport.
    bool sendsWaiting();
    // Service thread: ends the opening with an error once the handshake's time is up.
    bool handshakeTimeIsUp();
    // The handshake timer's callback, on the service thread inside the transport's wait.
    static void onHandshakeTimer(lws_sorted_usec_list* timer);
    // Service thread: starts the transport's connection to a numeric address (the host name
    // still goes in the handshake).
    void connectTo(const std::string& address);
    // Service thread: true when no lookup is pending, after connecting to its answer or
    // reporting that it found nothing.
    bool lookupFinished();
    // Gathers the pieces of one received message, frame after frame up to the final one, and
    // hands it on whole; one that would pass kMaxMessageSize is dropped, and the connection
    // closes with an error.
    void receive(lws* wsi, const void* in, size_t len);
    void dropCurrentMessage();
    void destroyContext();
    // Moves the state from one of the given states to `to`; false when it was in neither.
    bool changeState(State from, State to);
    // Main thread: close() up to telling the delegate; true when onClose is owed to it.
    bool endConnection();
    // Service thread: the transport has let go of the connection, however it ended (a close,
    // a reset, an end of the peer's sending, an error reading or writing, one of its own time
    // limits): the connection ends here, with onClose once it had opened, with onError and
    // onClose when it had not.
    void transportEnded();

    std::atomic<State> _readyState{State::CONNECTING};
    std::string _host;
    int _port = 80;
    std::string _path;
    int _pendingFrameDataLen = 0;
    // Service thread only: the message being gathered (its bytes, made once at its first piece
    // for the size its first frame announces, and grown only for further fragments).
    std::unique_ptr<char[]> _currentData;
    // Buffers of delivered messages, taken again for the next (shared: a delivery may end the
    // socket and still hand its buffer back).
    std::shared_ptr<WebSocketReceivePool> _receivePool;
    size_t _currentLength = 0;
    size_t _currentCapacity = 0;
    bool _currentBinary = false;
    bool _gathering = false;
    // Set by init: the handshake must be over by then.
    std::chrono::steady_clock::time_point _handshakeDeadline;
    // Service thread only: wakes the transport's wait at the deadline.
    std::unique_ptr<WebSocketTimer> _handshakeTimer;
    // The transport context the main thread may wake, under its lock: set once the context is
    // made, cleared before it goes.
    std::mutex _wakeMutex;
    lws_context* _wakeable = nullptr;
    WsThreadHelper* _wsHelper = nullptr;
    lws* _wsInstance = nullptr;
    lws_context* _wsContext = nullptr;
    // Service thread only: the context's TLS client settings, ours to free after the context.
    ssl_ctx_st* _tlsClientContext = nullptr;
    Delegate* _delegate = nullptr;
    int _SSLConnection = 0;
    lws_protocols* _wsProtocols = nullptr;
    // Service thread only: the name lookup in progress.
    std::shared_ptr<WebSocketLookup> _lookup;

    // Whether the socket is of a class derived from this one (main thread, set by init).
    bool _derived = false;
    // Main thread: the delegate has heard onClose (it hears it once).
    bool _closeTold = false;

    // Set by the service thread once the handshake succeeded; read by close() on the main
    // thread, which no longer waits for that thread.
    std::atomic<bool> _established{false};
    // Service thread only: what the transport has already been told.
    bool _closeQueued = false;
    // Service thread only: the connection's transport instance from the moment it is made
    // until the transport destroys it (which it reports whatever the reason).
    lws* _connection = nullptr;
    bool _closeFrameRequested = false;
    bool _transportClosed = false;
};

class WebSocketCallbackWrapper
{
public:
    // Finds the socket through the context's user pointer and hands it the call; 0 unless the
    // socket asks the transport to send its close frame.
    static int onSocketCallback(lws* wsi, int reason, void* user, void* in, size_t len);
};

} // namespace lyra::network
