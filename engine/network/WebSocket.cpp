#include "network/WebSocket.h"

#include "base/Log.h"
#include "base/Macros.h"
#include "base/Scheduler.h"

#include <libwebsockets.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace lyra::network {

namespace {

constexpr int kFrameSize = 2048;
// What the transport reads from the socket at once, and hands to the receive callback at
// once: large enough that a big message costs few passes, small enough to stay in the core's
// cache while the transport's parser fills it a byte at a time (16 KiB to 1 MiB were tried:
// 1 MiB was slower at every size, and none of the others measurably better than this).
constexpr size_t kReceiveBufferSize = 64 * 1024;
constexpr auto kLookupPoll = std::chrono::milliseconds(5);
// After close(): passes spent waiting for the peer to answer our close frame.
constexpr int kClosingPasses = 20;

void freeData(WebSocket::Data* data)
{
    if (data) {
        delete[] data->bytes;
        delete data;
    }
}

std::atomic<size_t> s_maxQueuedMessages{WebSocket::kMaxQueuedMessages};
std::atomic<size_t> s_liveSockets{0};

// The tests' hold on the service threads.
struct ServiceHold
{
    std::mutex mutex;
    std::condition_variable released;
    bool hold = false;
    size_t waiting = 0;
};
ServiceHold& serviceHold()
{
    static ServiceHold* shared = new ServiceHold();
    return *shared;
}
std::atomic<bool> s_serviceHeld{false};

void waitWhileHeld()
{
    if (!s_serviceHeld.load()) {
        return;
    }
    ServiceHold& h = serviceHold();
    std::unique_lock<std::mutex> lock(h.mutex);
    ++h.waiting;
    h.released.wait_for(lock, WebSocket::kServiceHoldLimit, [&] { return !h.hold; });
    --h.waiting;
}
std::atomic<size_t> s_maxQueuedBytes{WebSocket::kMaxQueuedBytes};
std::atomic<long long> s_handshakeTimeLimitMs{WebSocket::kHandshakeTimeLimit.count()};

size_t receivedBytes(const WsMessage* msg)
{
    return msg->what == WsMessage::kMessage && msg->obj ? static_cast<size_t>(static_cast<WebSocket::Data*>(msg->obj)->len)
                                                        : 0;
}

// Appends the message unless the queue already holds the most messages or payload bytes
// allowed; the caller holds the queue's lock, which also guards the two counts.
bool appendWithinLimits(std::list<WsMessage*>& queue, size_t& messages, size_t& bytes, WsMessage* msg, size_t size)
{
    if (messages >= s_maxQueuedMessages.load() || size > s_maxQueuedBytes.load() - bytes) {
        return false;
    }
    ++messages;
    bytes += size;
    queue.push_back(msg);
    return true;
}

void freeMessage(WsMessage* msg)
{
    if (!msg) {
        return;
    }
    if (msg->what == WsMessage::kSendText || msg->what == WsMessage::kSendBinary ||
        msg->what == WsMessage::kMessage) {
        freeData(static_cast<WebSocket::Data*>(msg->obj));
    }
    delete msg;
}

// One service pass that does not wait (while closing): the transport sleeps in its poll until
// it has work, and a peer whose window stays shut gives it none for up to half a minute, so it
// is woken first.
void serviceOnce(lws_context* context)
{
    lws_cancel_service(context);
    lws_service(context, 0);
}

void lwsLogToEngine(int level, const char* line)
{
    lyra::log("websocket: %s", line ? line : "");
}

// The first address of the name, as numeric text; false when it has none.
bool webSocketResolveWithSystem(const std::string& host, std::string* numeric)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        return false;
    }
    char text[INET6_ADDRSTRLEN] = {};
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            ok = inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text) != nullptr;
        } else if (a->ai_family == AF_INET6) {
            ok = inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text) != nullptr;
        }
    }
    freeaddrinfo(found);
    if (ok) {
        *numeric = text;
    }
    return ok;
}

bool webSocketIsNumericAddress(const std::string& host)
{
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

std::mutex s_webSocketResolverMutex;
WebSocket::Resolver s_webSocketResolver;

} // namespace

// One name lookup, shared by the service thread and the thread that performs it: the lookup
// may outlive the socket (the system's resolver cannot be interrupted), so it keeps nothing of
// the socket but this.
struct WebSocketLookup
{
    std::mutex mutex;
    bool done = false;
    bool found = false;
    std::string address;
};

// The buffer of the latest message delivered, kept to gather the next one in: the service
// thread takes it, the main thread gives it back after the delivery.
struct WebSocketReceivePool
{
    // A spare larger than this many times the message is not used for it (nor lost): a
    // socket that once took a big message does not hold it for a stream of small ones.
    static constexpr size_t kLargestWaste = 4;
    static constexpr size_t kAlwaysFits = 64 * 1024;

    // At least `size` bytes; `capacity` says how many.
    std::unique_ptr<char[]> take(size_t size, size_t& capacity)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (spare && spareCapacity >= size && spareCapacity <= std::max(size * kLargestWaste, kAlwaysFits)) {
                capacity = spareCapacity;
                spareCapacity = 0;
                return std::move(spare);
            }
        }
        capacity = size;
        return std::unique_ptr<char[]>(new char[size]);
    }
    // Keeps the buffer in place of the spare, which goes (outside the lock).
    void giveBack(char* bytes, size_t capacity)
    {
        std::unique_ptr<char[]> returned(bytes);
        if (capacity == 0) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        std::swap(spare, returned);
        spareCapacity = capacity;
    }

    std::mutex mutex;
    std::unique_ptr<char[]> spare;
    size_t spareCapacity = 0;
};

// The transport's timer that ends its wait at the handshake's deadline; the transport keeps
// it in its list by the address of `timer`, which must stay zeroed until first scheduled.
struct WebSocketTimer
{
    lws_sorted_usec_list_t timer{};
    WebSocket* socket = nullptr;
};

// ---------------------------------------------------------------------------------------------

WsThreadHelper::WsThreadHelper()
    : _UIWsMessageQueue(new std::list<WsMessage*>()), _subThreadWsMessageQueue(new std::list<WsMessage*>()),
      _updates([this](float dt) { update(dt); })
{
    _updates.setStillNeeded([this] { return _ws != nullptr; });
    _updates.start();
}

WsThreadHelper::~WsThreadHelper()
{
    *_alive = false;
    stopUpdates();
    joinSubThread();
    delete _subThreadInstance;
    _subThreadInstance = nullptr;
    // Taken out first, freed after.
    std::list<WsMessage*> ui;
    std::list<WsMessage*> sub;
    {
        std::lock_guard<std::mutex> lock(_UIWsMessageQueueMutex);
        ui.swap(*_UIWsMessageQueue);
    }
    {
        std::lock_guard<std::mutex> lock(_subThreadWsMessageQueueMutex);
        sub.swap(*_subThreadWsMessageQueue);
    }
    for (WsMessage* m : ui) {
        freeMessage(m);
    }
    for (WsMessage* m : sub) {
        freeMessage(m);
    }
    delete _UIWsMessageQueue;
    delete _subThreadWsMessageQueue;
}

void WsThreadHelper::stopUpdates()
{
    _updates.stop();
}

bool WsThreadHelper::createThread(const WebSocket& ws)
{
    _ws = const_cast<WebSocket*>(&ws);
    _subThreadInstance = new std::thread(&WsThreadHelper::wsThreadEntryFunc, this);
    return true;
}

bool WsThreadHelper::serviceThreadRunning() const
{
    return _subThreadInstance && _subThreadInstance->joinable();
}

void WsThreadHelper::joinSubThread()
{
    if (_subThreadInstance && _subThreadInstance->joinable() &&
        _subThreadInstance->get_id() != std::this_thread::get_id()) {
        _subThreadInstance->join();
    }
}

void WsThreadHelper::sendMessageToUIThread(WsMessage* msg)
{
    std::lock_guard<std::mutex> lock(_UIWsMessageQueueMutex);
    _UIWsMessageQueue->push_back(msg);
}

void WsThreadHelper::sendMessageToSubThread(WsMessage* msg)
{
    std::lock_guard<std::mutex> lock(_subThreadWsMessageQueueMutex);
    _subThreadWsMessageQueue->push_back(msg);
}

void WsThreadHelper::wsThreadEntryFunc()
{
    _ws->onSubThreadStarted();
    while (!_needQuit) {
        if (_ws->onSubThreadLoop()) {
            break;
        }
    }
    _ws->destroyContext();
    _ws->onSubThreadEnded();
    markServiceEnded();
}

void WsThreadHelper::markServiceEnded()
{
    std::function<void()> then;
    {
        std::lock_guard<std::mutex> lock(_endMutex);
        _serviceEnded = true;
        then.swap(_afterServiceEnded);
    }
    // The main thread may delete the socket, and this helper, as soon as this is posted: only
    // the return from the thread's function follows, which the join waits for.
    if (then) {
        Scheduler::performFunctionInMainThread(then);
    }
}

void WsThreadHelper::whenServiceEnded(std::function<void()> then)
{
    {
        std::lock_guard<std::mutex> lock(_endMutex);
        if (!_serviceEnded && serviceThreadRunning()) {
            _afterServiceEnded = std::move(then);
            return;
        }
    }
    Scheduler::performFunctionInMainThread(then);
}

bool WsThreadHelper::queueSendMessage(WsMessage* msg, size_t bytes)
{
    std::lock_guard<std::mutex> lock(_subThreadWsMessageQueueMutex);
    return appendWithinLimits(*_subThreadWsMessageQueue, _queuedSends, _queuedSendBytes, msg, bytes);
}

bool WsThreadHelper::queueReceivedMessage(WsMessage* msg, size_t bytes)
{
    std::lock_guard<std::mutex> lock(_UIWsMessageQueueMutex);
    return appendWithinLimits(*_UIWsMessageQueue, _queuedMessages, _queuedBytes, msg, bytes);
}

void WsThreadHelper::update(float)
{
    // Those that arrive while the frame delivers wait for the next one, so a peer that keeps
    // sending cannot hold the frame; the budget bounds what one frame hands the delegate of
    // those that were waiting, the queue's limits what may wait.
    size_t waiting = 0;
    {
        std::lock_guard<std::mutex> lock(_UIWsMessageQueueMutex);
        waiting = _UIWsMessageQueue->size();
    }
    size_t delivered = 0;
    size_t deliveredBytes = 0;
    // The delegate may delete the socket, and with it this helper, from within a call.
    const std::shared_ptr<bool> alive = _alive;
    for (; waiting > 0; --waiting) {
        WsMessage* msg = nullptr;
        {
            std::lock_guard<std::mutex> lock(_UIWsMessageQueueMutex);
            if (_UIWsMessageQueue->empty()) {
                return;
            }
            msg = _UIWsMessageQueue->front();
            const size_t bytes = receivedBytes(msg);
            // The first message may pass the budget on its own; nothing follows it then.
            if (delivered > 0 &&
                (delivered >= WebSocket::kFrameDeliveryMessages || deliveredBytes > WebSocket::kFrameDeliveryBytes ||
                 bytes > WebSocket::kFrameDeliveryBytes - deliveredBytes)) {
                return;
            }
            _UIWsMessageQueue->pop_front();
            if (msg->what == WsMessage::kMessage) {
                --_queuedMessages;
                _queuedBytes -= bytes;
            }
            ++delivered;
            deliveredBytes += bytes;
        }
        if (!_ws) {
            freeMessage(msg);
            continue;
        }
        _ws->onUIThreadReceiveMessage(msg);
        // A delegate that closed the socket (its updates stopped) hears nothing more, not
        // even what was already waiting for this frame.
        if (!*alive || !_updates.isStarted()) {
            return;
        }
    }
}

size_t WsThreadHelper::waitingCount()
{
    std::lock_guard<std::mutex> lock(_UIWsMessageQueueMutex);
    return _UIWsMessageQueue->size();
}

// ---------------------------------------------------------------------------------------------

int WebSocketCallbackWrapper::onSocketCallback(lws* wsi, int reason, void* user, void* in, size_t len)
{
    if (!wsi) {
        return 0;
    }
    lws_context* context = lws_get_context(wsi);
    auto* ws = context ? static_cast<WebSocket*>(lws_context_user(context)) : nullptr;
    if (!ws) {
        return 0;
    }
    // Non-zero only when the socket asks the transport to send its close frame.
    return ws->onSocketCallback(wsi, reason, user, in, len);
}

namespace {

// The entry every protocol of the table names, in the transport's own signature.
int transportCallback(lws* wsi, enum lws_callback_reasons reason, void* user, void* in, size_t len)
{
    return WebSocketCallbackWrapper::onSocketCallback(wsi, static_cast<int>(reason), user, in, len);
}

} // namespace

WebSocket::WebSocket() : _receivePool(std::make_shared<WebSocketReceivePool>())
{
    ++s_liveSockets;
}

size_t WebSocket::liveCount()
{
    return s_liveSockets.load();
}

WebSocket::~WebSocket()
{
    // By now a derived socket's own part is gone, and the service thread calls this socket's
    // virtual operations: the derived destructor must have closed it (which ends the thread).
    LYINVARIANT(!_wsHelper || !_derived || !_wsHelper->serviceThreadRunning(),
                "a socket derived from WebSocket is destroyed with its service thread running: "
                "close() it first in the derived destructor.");
    // Stops the deliveries and waits for the service thread, whatever the state.
    close();
    waitForServiceThread();
    if (_wsHelper) {
        WsThreadHelper* helper = _wsHelper;
        _wsHelper = nullptr;
        helper->_ws = nullptr;
        helper->release();
    }
    if (_wsProtocols) {
        for (lws_protocols* p = _wsProtocols; p->callback; ++p) {
            delete[] p->name;
        }
        delete[] _wsProtocols;
        _wsProtocols = nullptr;
    }
    --s_liveSockets;
}

bool WebSocket::init(const Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols)
{
    // A second service thread would serve this socket beside the first, which nothing would
    // then wait for before the socket goes.
    if (_wsHelper) {
        LYASSERT(false, "init is called once per socket.");
        return false;
    }
    std::string host = url;
    bool useSSL = false;
    if (host.compare(0, 5, "ws://") == 0) {
        host.erase(0, 5);
    }
    if (host.compare(0, 6, "wss://") == 0) {
        host.erase(0, 6);
        useSSL = true;
    }

    // Without a port a secure address goes to 443, a plain one to 80.
    int port = useSSL ? 443 : 80;
    const size_t colon = host.find(':');
    if (colon != std::string::npos) {
        port = 0;
        for (size_t i = colon + 1; i < host.size() && host[i] >= '0' && host[i] <= '9'; ++i) {
            port = port * 10 + (host[i] - '0');
            if (port > 65535) {
                port = 65536; // out of range: the connection fails through the delegate
                break;
            }
        }
    }
    const size_t slash = host.find('/');
    std::string path = "/";
    if (slash != std::string::npos) {
        path += host.substr(slash + 1);
    }
    if (colon != std::string::npos) {
        host.erase(colon);
    } else if (slash != std::string::npos) {
        host.erase(slash);
    }

    _delegate = const_cast<Delegate*>(&delegate);
    _host = host;
    _port = port;
    _path = path;
    _SSLConnection = useSSL ? 1 : 0;

    std::vector<std::string> names;
    if (protocols && !protocols->empty()) {
        names = *protocols;
    } else {
        names.push_back("default-protocol");
    }
    _wsProtocols = new lws_protocols[names.size() + 1];
    std::memset(static_cast<void*>(_wsProtocols), 0, sizeof(lws_protocols) * (names.size() + 1));
    for (size_t i = 0; i < names.size(); ++i) {
        char* name = new char[names[i].size() + 1];
        std::memcpy(name, names[i].c_str(), names[i].size() + 1);
        _wsProtocols[i].name = name;
        _wsProtocols[i].callback = transportCallback;
        _wsProtocols[i].rx_buffer_size = kReceiveBufferSize;
    }

    _derived = typeid(*this) != typeid(WebSocket);
    _handshakeDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_handshakeTimeLimitMs.load());
    _wsHelper = new WsThreadHelper();
    _wsHelper->createThread(*this);
    return true;
}

size_t WebSocket::getWaitingCount() const
{
    return _wsHelper ? _wsHelper->waitingCount() : 0;
}

std::string WebSocket::getRequestedProtocols() const
{
    std::string joined;
    if (_wsProtocols) {
        for (const lws_protocols* p = _wsProtocols; p->callback; ++p) {
            if (!joined.empty()) {
                joined += ", ";
            }
            joined += p->name;
        }
    }
    return joined;
}

bool WebSocket::refuseTooLong(size_t bytes)
{
    // Checked on the caller's length before anything is read or copied: the frames count a
    // message's bytes in an int, and one longer than the queue's bytes could never wait there.
    if (bytes <= kMaxSendLength && bytes <= s_maxQueuedBytes.load()) {
        return false;
    }
    lyra::log("websocket: a message of %zu bytes is too long to send (at most %zu)", bytes,
              std::min(kMaxSendLength, s_maxQueuedBytes.load()));
    endSending();
    return true;
}

void WebSocket::send(const std::string& message)
{
    if (_readyState.load() != State::OPEN || !_wsHelper) {
        return;
    }
    if (refuseTooLong(message.size())) {
        return;
    }
    auto* data = new Data();
    data->bytes = new char[message.size() + 1];
    std::memcpy(data->bytes, message.c_str(), message.size() + 1);
    data->len = static_cast<int>(message.size());
    auto* msg = new WsMessage();
    msg->what = WsMessage::kSendText;
    msg->obj = data;
    queueSend(msg);
}

void WebSocket::send(const unsigned char* binaryMsg, unsigned int len)
{
    LYASSERT(binaryMsg != nullptr && len > 0, "parameter invalid.");
    // An empty binary message is refused with the assertion, and nothing goes out; an empty
    // text goes out as an empty frame.
    if (!binaryMsg || len == 0) {
        return;
    }
    if (_readyState.load() != State::OPEN || !_wsHelper) {
        return;
    }
    if (refuseTooLong(len)) {
        return;
    }
    auto* data = new Data();
    data->bytes = new char[len > 0 ? len : 1];
    std::memcpy(data->bytes, binaryMsg, len);
    data->len = static_cast<int>(len);
    data->isBinary = true;
    auto* msg = new WsMessage();
    msg->what = WsMessage::kSendBinary;
    msg->obj = data;
    queueSend(msg);
}

void WebSocket::queueSend(WsMessage* msg)
{
    const size_t bytes = static_cast<size_t>(static_cast<Data*>(msg->obj)->len);
    if (_wsHelper->queueSendMessage(msg, bytes)) {
        wakeServiceThread();
        return;
    }
    // The peer is not taking what is sent: the connection ends here rather than the queue
    // growing without end, as for received messages; nothing after this message goes out.
    freeMessage(msg);
    lyra::log("websocket: more outgoing messages wait than the queue holds (%zu messages, %zu bytes)",
              s_maxQueuedMessages.load(), s_maxQueuedBytes.load());
    endSending();
}

void WebSocket::endSending()
{
    if (changeState(State::OPEN, State::CLOSING)) {
        _wsHelper->sendMessageToUIThread(new WsMessage{WsMessage::kError, nullptr});
        wakeServiceThread();
    }
}

void WebSocket::wakeServiceThread()
{
    std::lock_guard<std::mutex> lock(_wakeMutex);
    if (_wakeable) {
        lws_cancel_service(_wakeable);
    }
}

bool WebSocket::sendsWaiting()
{
    std::lock_guard<std::mutex> lock(_wsHelper->_subThreadWsMessageQueueMutex);
    return !_wsHelper->_subThreadWsMessageQueue->empty();
}

void WebSocket::close()
{
    if (endConnection() && _delegate) {
        _closeTold = true;
        _delegate->onClose(this);
    }
}

bool WebSocket::endConnection()
{
    if (_wsHelper) {
        _wsHelper->stopUpdates();
    }
    State state = _readyState.load();
    bool wasLive = false;
    while (state != State::CLOSING && state != State::CLOSED) {
        if (_readyState.compare_exchange_weak(state, State::CLOSED)) {
            wasLive = true;
            break;
        }
    }
    // Not waited for: the service thread sees the state at its next pass, which the wake
    // starts at once, and ends the connection there on its own (a close frame first when it
    // is open). A frame never waits for that thread, which may be inside the transport for a
    // while (making or letting go of its context, a peer slow to answer the close).
    if (_wsHelper) {
        wakeServiceThread();
    }
    // A connection that opened may have been closed by the transport already, its close event
    // waiting behind messages the stopped deliveries dropped: the delegate hears it here unless
    // it was delivered. One that failed before opening has told its error and has nothing more
    // to report.
    return _wsHelper && !_closeTold && (wasLive || _established.load());
}

void WebSocket::waitForServiceThread()
{
    if (_wsHelper) {
        wakeServiceThread();
        _wsHelper->joinSubThread();
    }
}

void WebSocket::closeAndDeleteLater(WebSocket* ws)
{
    if (!ws) {
        return;
    }
    const bool closeOwed = ws->endConnection();
    auto finish = [ws, closeOwed] {
        if (closeOwed && ws->_delegate && !ws->_closeTold) {
            ws->_closeTold = true;
            ws->_delegate->onClose(ws);
        }
        // The service thread is over: the destructor's wait is only for its return.
        delete ws;
    };
    if (ws->_wsHelper) {
        ws->_wsHelper->whenServiceEnded(std::move(finish));
    } else {
        Scheduler::performFunctionInMainThread(finish);
    }
}

bool WebSocket::changeState(State from, State to)
{
    State expected = from;
    return _readyState.compare_exchange_strong(expected, to);
}

void WebSocket::setResolverForTesting(Resolver resolver)
{
    std::lock_guard<std::mutex> lock(s_webSocketResolverMutex);
    s_webSocketResolver = std::move(resolver);
}

void WebSocket::onSubThreadStarted()
{
    static std::once_flag logSetup;
    std::call_once(logSetup, [] { lws_set_log_level(LLL_ERR, lwsLogToEngine); });

    lws_context_creation_info info;
    std::memset(&info, 0, sizeof(info));
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = _wsProtocols;
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    info.pt_serv_buf_size = kReceiveBufferSize;
    // The transport makes no TLS client context without its global set-up, and every set-up
    // renews the slot in which its contexts find their own client context again when they go:
    // a context made before the latest one (another socket's, still alive) then frees nothing,
    // and its client context and certificate store are lost. So the client context is ours,
    // made the way the transport makes its own, and freed with the transport's context.
    _tlsClientContext = SSL_CTX_new(TLS_client_method());
    if (_tlsClientContext) {
        SSL_CTX_set_options(_tlsClientContext, SSL_OP_NO_COMPRESSION);
        SSL_CTX_set_mode(_tlsClientContext, SSL_MODE_RELEASE_BUFFERS);
        SSL_CTX_set_default_verify_paths(_tlsClientContext);
        info.provided_client_ssl_ctx = _tlsClientContext;
    }
    _wsContext = _tlsClientContext ? lws_create_context(&info) : nullptr;
    if (_wsContext) {
        std::lock_guard<std::mutex> lock(_wakeMutex);
        _wakeable = _wsContext;
    }
    if (!_wsContext) {
        SSL_CTX_free(_tlsClientContext);
        _tlsClientContext = nullptr;
        // Reported like an unreachable server, so the owner is not left waiting forever.
        if (changeState(State::CONNECTING, State::CLOSING)) {
            _wsHelper->sendMessageToUIThread(new WsMessage{WsMessage::kError, nullptr});
            _wsHelper->sendMessageToUIThread(new WsMessage{WsMessage::kClose, nullptr});
            _closeQueued = true;
        }
        return;
    }

    if (_port <= 0 || _port > 65535 || webSocketIsNumericAddress(_host)) {
        connectTo(_host);
        return;
    }
    // The name is looked up on a thread of its own: close() must never wait for a lookup,
    // which can take as long as the system's resolver likes.
    auto lookup = std::make_shared<WebSocketLookup>();
    _lookup = lookup;
    Resolver resolver;
    {
        std::lock_guard<std::mutex> lock(s_webSocketResolverMutex);
        resolver = s_webSocketResolver;
    }
    if (!resolver) {
        resolver = webSocketResolveWithSystem;
    }
    std::thread([lookup, resolver, host = _host] {
        std::string address;
        const bool found = resolver(host, &address);
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->found = found;
        lookup->address = address;
        lookup->done = true;
    }).detach();
}

bool WebSocket::lookupFinished()
{
    if (!_lookup) {
        return true;
    }
    std::string address;
    {
        std::lock_guard<std::mutex> lock(_lookup->mutex);
        if (!_lookup->done) {
            return false;
        }
        if (_lookup->found) {
            address = _lookup->address;
        }
    }
    _lookup.reset();
    if (address.empty()) {
        if (changeState(State::CONNECTING, State::CLOSING)) {
            _wsHelper->sendMessageToUIThread(new WsMessage{WsMessage::kError, nullptr});
        }
        return true;
    }
    connectTo(address);
    return true;
}

void WebSocket::connectTo(const std::string& address)
{
    const std::string protocols = getRequestedProtocols();
    lws_client_connect_info connect;
    std::memset(&connect, 0, sizeof(connect));
    connect.context = _wsContext;
    connect.address = address.c_str();
    connect.port = _port;
    connect.ssl_connection = _SSLConnection ? LCCSCF_USE_SSL : 0;
    connect.path = _path.c_str();
    connect.host = _host.c_str();
    connect.origin = _host.c_str();
    connect.protocol = protocols.c_str();
    connect.ietf_version_or_minus_one = -1;
    connect.pwsi = &_wsInstance;
    lws* wsi = (_port > 0 && _port <= 65535) ? lws_client_connect_via_info(&connect) : nullptr;
    _connection = wsi;
    if (wsi && _readyState.load() == State::CONNECTING) {
        // The transport's wait ends at the deadline, so that the loop sees it.
        _handshakeTimer = std::make_unique<WebSocketTimer>();
        _handshakeTimer->socket = this;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(_handshakeDeadline -
                                                                                std::chrono::steady_clock::now());
        lws_sul_schedule(_wsContext, 0, &_handshakeTimer->timer, onHandshakeTimer,
                         std::max<lws_usec_t>(left.count(), 0));
    }
    if (!wsi) {
        _wsInstance = nullptr;
        // The transport may already have reported the failure through its callback.
        if (changeState(State::CONNECTING, State::CLOSING)) {
            _wsHelper->sendMessageToUIThread(new WsMessage{WsMessage::kError, nullptr});
        }
    }
}

void WebSocket::holdServiceThreadsForTesting(bool hold)
{
    ServiceHold& h = serviceHold();
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        h.hold = hold;
        s_serviceHeld = hold;
    }
    h.released.notify_all();
}

size_t WebSocket::heldServiceThreadsForTesting()
{
    ServiceHold& h = serviceHold();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.waiting;
}

int WebSocket::onSubThreadLoop()
{
    waitWhileHeld();
    const State state = _readyState.load();
    if (state == State::CLOSED && _wsContext && _wsInstance && _established && !_transportClosed) {
        // Closed by the owner while connected: say goodbye with a close frame and give the
        // peer a few passes to answer before the context goes.
        if (!_closeFrameRequested) {
            _closeFrameRequested = true;
            lws_callback_on_writable(_wsInstance);
        }
        for (int pass = 0; pass < kClosingPasses && !_transportClosed; ++pass) {
            serviceOnce(_wsContext);
            if (!_transportClosed) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    if (state == State::CLOSING || state == State::CLOSED) {
        // A lookup still running finishes on its own thread; nobody waits for it.
        _lookup.reset();
        destroyContext();
        return 1;
    }
    if (handshakeTimeIsUp()) {
        return 0;
    }
    if (!lookupFinished()) {
        std::this_thread::sleep_for(kLookupPoll);
        return 0;
    }
    if (!_wsContext) {
        std::this_thread::sleep_for(kLookupPoll);
        return 0;
    }
    if (state == State::OPEN && _wsInstance && _established && sendsWaiting()) {
        lws_callback_on_writable(_wsInstance);
    }
    // Waits until the socket has work, the handshake's timer rings or the main thread wakes
    // it (a send, a close), then reads and writes what it can. A transport that can no longer
    // wait (its poll failing) is not spun on.
    if (lws_service(_wsContext, 0) != 0) {
        std::this_thread::sleep_for(kLookupPoll);
    }
    return 0;
}

bool WebSocket::handshakeTimeIsUp()
{
    if (_readyState.load() != State::CONNECTING || std::chrono::steady_clock::now() < _handshakeDeadline) {
        return false;
    }
    if (changeState(State::CONNECTING, State::CLOSING)) {
        lyra::log("websocket: no answer to the handshake with %s:%d within %lld ms", _host.c_str(), _port,
                  static_cast<long long>(s_handshakeTimeLimitMs.load()));
        _wsHelper->sendMessageToUIThread(new WsMessage{WsMessage::kError, nullptr});
    }
    return true;
}

void WebSocket::onHandshakeTimer(lws_sorted_usec_list* timer)
{
    // The loop looks at the deadline as soon as the transport's wait is over.
    WebSocket* socket = reinterpret_cast<WebSocketTimer*>(timer)->socket;
    if (socket->_wsContext) {
        lws_cancel_service(socket->_wsContext);
    }
}

void WebSocket::onSubThreadEnded() {}

void WebSocket::destroyContext()
{
    if (_wsContext) {
        {
            std::lock_guard<std::mutex> lock(_wakeMutex);
            _wakeable = nullptr;
        }
        if (_handshakeTimer) {
            lws_sul_cancel(&_handshakeTimer->timer);
        }
        // Cleared first: the callbacks the transport makes while it lets the connection go
        // must not wake a context that is going.
        lws_context* context = _wsContext;
        _wsContext = nullptr;
        lws_context_destroy(context);
        _wsInstance = nullptr;
        _connection = nullptr;
    }
    _handshakeTimer.reset();
    // Only once the transport's context is gone: its connections use the client context.
    if (_tlsClientContext) {
        SSL_CTX_free(_tlsClientContext);
        _tlsClientContext = nullptr;
    }
    // A failed connection ends with a close once its context is gone.
    if (_readyState.load() == State::CLOSING && !_closeQueued) {
        _closeQueued = true;
        _wsHelper->sendMessageToUIThread(new WsMessage{WsMessage::kClose, nullptr});
    }
}

void WebSocket::transportEnded()
{
    _transportClosed = true;
    _wsHelper->_needQuit = true;
    // A connection that failed before opening stays CLOSING: its close follows once the
    // context is gone, as for every failure.
    if (changeState(State::OPEN, State::CLOSED) || (_established && changeState(State::CLOSING, State::CLOSED))) {
        if (!_closeQueued) {
            _wsHelper->sendMessageToUIThread(new WsMessage{WsMessage::kClose, nullptr});
            _closeQueued = true;
        }
    } else if (changeState(State::CONNECTING, State::CLOSING)) {
        // Gone before the handshake succeeded, unreported: a failure like any other, whose
        // close follows once the context is gone.
        _wsHelper->sendMessageToUIThread(new WsMessage{WsMessage::kError, nullptr});
    }
    // The loop ends at its next pass, which the transport must not wait for.
    if (_wsContext) {
        lws_cancel_service(_wsContext);
    }
}

int WebSocket::onSocketCallback(lws* wsi, int reason, void* user, void* in, size_t len)
{
    const bool connectionReason = reason == LWS_CALLBACK_CLIENT_ESTABLISHED ||
                                  reason == LWS_CALLBACK_CLIENT_WRITEABLE || reason == LWS_CALLBACK_CLIENT_RECEIVE ||
                                  reason == LWS_CALLBACK_CLIENT_CLOSED;
    if (_wsContext && wsi) {
        LYINVARIANT(lws_get_context(wsi) == _wsContext, "Invalid context.");
    }
    if (connectionReason && _wsInstance) {
        LYINVARIANT(wsi == _wsInstance, "Invaild websocket instance.");
    }

    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        if (changeState(State::CONNECTING, State::CLOSING) || changeState(State::OPEN, State::CLOSING)) {
            _wsHelper->sendMessageToUIThread(new WsMessage{WsMessage::kError, nullptr});
        }
        _transportClosed = true;
        // The loop ends the connection at its next pass, which the transport must not wait for.
        lws_cancel_service(lws_get_context(wsi));
        break;
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        if (changeState(State::CONNECTING, State::OPEN)) {
            _established = true;
            _connection = wsi;
            if (_handshakeTimer) {
                lws_sul_cancel(&_handshakeTimer->timer);
            }
            lws_callback_on_writable(wsi);
            _wsHelper->sendMessageToUIThread(new WsMessage{WsMessage::kOpen, nullptr});
        }
        break;
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        if (_readyState.load() == State::CLOSED) {
            if (_closeFrameRequested) {
                lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
                return -1;
            }
            break;
        }
        if (!writeQueuedMessages(wsi)) {
            return -1;
        }
        break;
    case LWS_CALLBACK_CLIENT_RECEIVE:
        // Every piece, empty ones too: an empty frame may be a whole message, or end one.
        receive(wsi, in, len);
        break;
    case LWS_CALLBACK_CLIENT_CLOSED:
    case LWS_CALLBACK_CLOSED:
        transportEnded();
        break;
    case LWS_CALLBACK_WSI_DESTROY:
        // Whatever ended the connection, the transport destroys its instance and says so here,
        // also where it told no close (a reset or an end of the peer's sending met while
        // reading, a failed write, one of its own time limits): the connection ends with it.
        if (wsi && (wsi == _connection || wsi == _wsInstance)) {
            _connection = nullptr;
            _wsInstance = nullptr;
            transportEnded();
        }
        break;
    default:
        break;
    }
    return 0;
}

bool WebSocket::writeQueuedMessages(lws* wsi)
{
    std::lock_guard<std::mutex> lock(_wsHelper->_subThreadWsMessageQueueMutex);
    std::list<WsMessage*>& queue = *_wsHelper->_subThreadWsMessageQueue;
    while (!queue.empty()) {
        WsMessage* msg = queue.front();
        auto* data = static_cast<Data*>(msg->obj);
        const int remaining = data->len - data->issued;
        const int n = remaining < kFrameSize ? remaining : kFrameSize;

        {
            std::vector<unsigned char> buf(LWS_PRE + static_cast<size_t>(n));
            std::memcpy(buf.data() + LWS_PRE, data->bytes + data->issued, static_cast<size_t>(n));
            int mode;
            if (data->issued == 0) {
                mode = msg->what == WsMessage::kSendText ? LWS_WRITE_TEXT : LWS_WRITE_BINARY;
                if (data->len > kFrameSize) {
                    mode |= LWS_WRITE_NO_FIN;
                }
            } else {
                mode = LWS_WRITE_CONTINUATION;
                if (remaining != n) {
                    mode |= LWS_WRITE_NO_FIN;
                }
            }
            const int written =
                lws_write(wsi, buf.data() + LWS_PRE, static_cast<size_t>(n), static_cast<enum lws_write_protocol>(mode));
            if (written < 0) {
                // The transport can no longer write to the peer: the connection ends (the
                // callback's answer asks the transport to let it go), rather than the message
                // waiting for a writable callback that never comes.
                return false;
            }
        }

        if (remaining != n) {
            data->issued += n;
            break; // the next fragment waits for the next writable callback
        }
        queue.pop_front();
        --_wsHelper->_queuedSends;
        _wsHelper->_queuedSendBytes -= static_cast<size_t>(data->len);
        freeMessage(msg);
        if (lws_send_pipe_choked(wsi)) {
            break;
        }
    }
    // Only while something waits: the loop waits in the transport's poll, which a socket
    // always ready for writing would never let sleep.
    if (!queue.empty()) {
        lws_callback_on_writable(wsi);
    }
    return true;
}

void WebSocket::receive(lws* wsi, const void* in, size_t len)
{
    if (_readyState.load() != State::OPEN) {
        return;
    }
    const size_t remaining = lws_remaining_packet_payload(wsi);
    if (len > kMaxMessageSize - _currentLength || remaining > kMaxMessageSize - _currentLength - len) {
        // Larger than any message we take: the connection ends with an error rather than
        // gathering it.
        dropCurrentMessage();
        lyra::log("websocket: a received message is larger than %zu bytes", kMaxMessageSize);
        // Closing: the service loop drops the transport (and with it the rest of the frame)
        // at its next pass, and the close follows the error.
        if (changeState(State::OPEN, State::CLOSING)) {
            _wsHelper->sendMessageToUIThread(new WsMessage{WsMessage::kError, nullptr});
        }
        lws_cancel_service(lws_get_context(wsi));
        return;
    }
    if (!_gathering) {
        // The first piece of a message: its frame announces its size, so a message in one
        // frame is gathered into the very bytes that are delivered (one more for the NUL).
        _gathering = true;
        _currentBinary = lws_frame_is_binary(wsi) != 0;
        _currentData = _receivePool->take(len + remaining + 1, _currentCapacity);
        _currentLength = 0;
    }
    if (len + 1 > _currentCapacity - _currentLength) {
        // A further fragment: grown geometrically, so a message in many costs its size once.
        const size_t capacity = std::min(std::max(_currentCapacity * 2, _currentLength + len + remaining + 1),
                                         kMaxMessageSize + 1);
        std::unique_ptr<char[]> grown(new char[capacity]);
        std::memcpy(grown.get(), _currentData.get(), _currentLength);
        _currentData = std::move(grown);
        _currentCapacity = capacity;
    }
    if (len > 0) {
        std::memcpy(_currentData.get() + _currentLength, in, len);
        _currentLength += len;
    }
    _pendingFrameDataLen = static_cast<int>(remaining);
    if (remaining > 0 || !lws_is_final_fragment(wsi)) {
        return;
    }
    auto* data = new Data();
    data->isBinary = _currentBinary;
    const size_t size = _currentLength;
    const size_t capacity = _currentCapacity;
    data->bytes = _currentData.release();
    if (!data->isBinary) {
        data->bytes[size] = '\0';
    }
    data->len = static_cast<int>(size);
    dropCurrentMessage();
    auto* msg = new WsMessage{WsMessage::kMessage, data, capacity};
    if (!_wsHelper->queueReceivedMessage(msg, size)) {
        // The main thread is not keeping up: the connection ends here rather than the queue
        // growing without end, as for a message past the size limit.
        freeMessage(msg);
        lyra::log("websocket: more received messages wait than the queue holds (%zu messages, %zu bytes)",
                  s_maxQueuedMessages.load(), s_maxQueuedBytes.load());
        if (changeState(State::OPEN, State::CLOSING)) {
            _wsHelper->sendMessageToUIThread(new WsMessage{WsMessage::kError, nullptr});
        }
        lws_cancel_service(lws_get_context(wsi));
    }
}

void WebSocket::dropCurrentMessage()
{
    _currentData.reset();
    _currentLength = 0;
    _currentCapacity = 0;
    _gathering = false;
}

void WebSocket::setHandshakeTimeLimitForTesting(std::chrono::milliseconds limit)
{
    s_handshakeTimeLimitMs = limit.count() > 0 ? limit.count() : kHandshakeTimeLimit.count();
}

void WebSocket::setQueueLimitsForTesting(size_t messages, size_t bytes)
{
    s_maxQueuedMessages = messages > 0 ? messages : kMaxQueuedMessages;
    s_maxQueuedBytes = bytes > 0 ? bytes : kMaxQueuedBytes;
}

void WebSocket::onUIThreadReceiveMessage(WsMessage* msg)
{
    switch (msg->what) {
    case WsMessage::kOpen:
        delete msg;
        if (_delegate) {
            _delegate->onOpen(this);
        }
        break;
    case WsMessage::kMessage: {
        auto* data = static_cast<Data*>(msg->obj);
        const size_t capacity = msg->capacity;
        delete msg;
        // Held here: the delegate may delete the socket.
        const std::shared_ptr<WebSocketReceivePool> pool = _receivePool;
        if (_delegate) {
            _delegate->onMessage(this, *data);
        }
        if (pool && data) {
            pool->giveBack(data->bytes, capacity);
            data->bytes = nullptr;
        }
        freeData(data);
        break;
    }
    case WsMessage::kError:
        delete msg;
        if (_delegate) {
            _delegate->onError(this, ErrorCode::CONNECTION_FAILURE);
        }
        break;
    case WsMessage::kClose:
        // Not waiting for the service thread, which may still be letting the transport go: the
        // delegate may delete the socket, whose destructor waits for it then.
        delete msg;
        if (_delegate && !_closeTold) {
            _closeTold = true;
            _delegate->onClose(this);
        }
        break;
    default:
        freeMessage(msg);
        break;
    }
}

} // namespace lyra::network
