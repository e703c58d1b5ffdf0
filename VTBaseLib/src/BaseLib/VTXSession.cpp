/*
 * Moves a connection through its states one Run at a time and turns the outcomes into events.
 * Start takes an idle session to SESSION_INIT, handleStatusInit repeats its connect step until the
 * session is active or failed, and handleStatusActive then reads first and sends second. Outgoing
 * buffers go from QueueSend through m_sendQueue and TakeSend into the connection's send buffer. A
 * failure sets SESSION_ERROR before its event goes out, so a listener that stops or restarts the
 * session inside the event has the last word on the state.
 */
#include "VTXSession.h"

#include "Log.h"
#include "VTApi.h"
#include "VTXConnect.h"
#include "VTXSockImp.h"

#include <cerrno>
#include <vector>

namespace VTBaseLib {

// Each property holds its own copy of the host text, so the caller's string need not outlive the
// call.
_Session_Property::_Session_Property(const char* h, unsigned short p, int type, int r)
    : host(VT_API_STRNEW(h)), port(p), socketType(type), reserved(r)
{
}

_Session_Property::_Session_Property(const _Session_Property& other)
    : host(VT_API_STRNEW(other.host)), port(other.port), socketType(other.socketType), reserved(other.reserved)
{
}

_Session_Property& _Session_Property::operator=(const _Session_Property& other)
{
    if (this != &other) {
        char* copy = VT_API_STRNEW(other.host);
        delete[] host;
        host = copy;
        port = other.port;
        socketType = other.socketType;
    }
    return *this;
}

_Session_Property::~_Session_Property()
{
    delete[] host;
}

VTXSession::VTXSession(const _Session_Property& property) : m_property(property) {}

VTXSession::~VTXSession()
{
    ClearSendQueue();
    ClearRecvQueue();
    delete m_connect;
    m_connect = nullptr;
}

int VTXSession::GetState()
{
    MutexLock lock(m_mutex);
    return m_state;
}

void VTXSession::SetState(int state)
{
    MutexLock lock(m_mutex);
    m_state = state;
}

// The state is read once at the top and picks the step; a change made during the step takes effect
// at the next Run. A session whose InitConnection failed stays in SESSION_ERROR with m_initialised
// 0, so it returns false here instead of running the error step.
bool VTXSession::Run()
{
    const int state = GetState();
    if (m_initialised == 0 && state != SESSION_ACTIVE) {
        return false;
    }
    if (state == SESSION_INIT || state == SESSION_ACTIVE) {
        bool refused = false;
        {
            MutexLock lock(m_sendQueue.GetMutex());
            refused = m_sendRefused;
        }
        if (refused) {
            // The queue passed its bound: the connection ends before anything more goes out,
            // so the peer never sees a message after one that was refused.
            SetState(SESSION_ERROR);
            VTXSessionEventIoError event(ENOBUFS);
            Dispatch(event);
            return true;
        }
    }
    switch (state) {
    case SESSION_IDLE:
        handleStatusIdle();
        break;
    case SESSION_INIT:
        handleStatusInit();
        break;
    case SESSION_ACTIVE:
        handleStatusActive();
        break;
    case SESSION_ERROR:
        handleStatusError();
        break;
    default:
        break;
    }
    return true;
}

// Closes the socket but keeps m_connect, so a later Start can connect again with the same object.
// The state changes last, once the old buffers and the socket are gone.
void VTXSession::handleStatusError()
{
    ClearSendQueue();
    ClearRecvQueue();
    if (m_connect) {
        m_connect->CloseSocket();
    }
    SetState(SESSION_IDLE);
}

namespace {
int drain(ThreadSafeSwapQueue<ByteBuffer*>& queue)
{
    // Take every buffer out before deleting any.
    std::vector<ByteBuffer*> taken;
    ByteBuffer* buffer = nullptr;
    while (queue.Dequeue(buffer) == 0) {
        taken.push_back(buffer);
    }
    for (ByteBuffer* b : taken) {
        delete b;
    }
    return static_cast<int>(taken.size());
}
} // namespace

bool VTXSession::QueueSend(ByteBuffer* buffer)
{
    const size_t bytes = buffer ? buffer->size() : 0;
    size_t queuedMessages = 0;
    size_t queuedBytes = 0;
    bool firstRefusal = false;
    {
        MutexLock lock(m_sendQueue.GetMutex());
        // Check, append and counts share one lock, so two callers cannot both take the last place.
        // The byte test subtracts because m_queuedBytes never exceeds the limit, so nothing can
        // wrap: with 4,194,000 of 4,194,304 bytes waiting, 304 more fit and 305 are refused.
        if (!m_sendRefused && m_queuedMessages < kMaxQueuedMessages && bytes <= kMaxQueuedBytes - m_queuedBytes) {
            m_sendQueue.GetWriteSide()->push_back(buffer);
            ++m_queuedMessages;
            m_queuedBytes += bytes;
            return true;
        }
        firstRefusal = !m_sendRefused;
        m_sendRefused = true;
        queuedMessages = m_queuedMessages;
        queuedBytes = m_queuedBytes;
    }
    // The buffer is freed and the log written outside the lock. Only the first refusal logs, so a
    // caller that goes on sending does not flood it.
    delete buffer;
    if (firstRefusal) {
        VT_LOG(1, "send queue full (%zu messages, %zu bytes waiting): the message is refused and the connection ends",
               queuedMessages, queuedBytes);
    }
    return false;
}

bool VTXSession::TakeSend(ByteBuffer*& buffer)
{
    if (m_sendQueue.Dequeue(buffer) != 0) {
        return false;
    }
    // A message appended to the queue directly was never counted.
    const size_t bytes = buffer ? buffer->size() : 0;
    MutexLock lock(m_sendQueue.GetMutex());
    // Both counts stop at 0 instead of wrapping; a wrapped message count would make QueueSend
    // refuse everything. With 50 bytes counted, taking an uncounted message of 80 leaves 0.
    m_queuedMessages -= m_queuedMessages > 0 ? 1 : 0;
    m_queuedBytes -= bytes < m_queuedBytes ? bytes : m_queuedBytes;
    return true;
}

int VTXSession::ClearSendQueue()
{
    // Take every buffer out before deleting any.
    std::vector<ByteBuffer*> taken;
    ByteBuffer* buffer = nullptr;
    while (TakeSend(buffer)) {
        taken.push_back(buffer);
    }
    {
        // The refusal is lifted only after the queue has been emptied, so a session that has
        // refused takes nothing new while its old messages are being removed.
        MutexLock lock(m_sendQueue.GetMutex());
        m_sendRefused = false;
    }
    for (ByteBuffer* b : taken) {
        delete b;
    }
    return static_cast<int>(taken.size());
}

int VTXSession::ClearRecvQueue()
{
    return drain(m_recvQueue);
}

VTXSessionTcp::VTXSessionTcp(const _Session_Property& property) : VTXSession(property)
{
    if (InitConnection()) {
        SetState(SESSION_IDLE);
        m_initialised = 1;
    } else {
        SetState(SESSION_ERROR);
    }
}

VTXSessionTcp::~VTXSessionTcp() = default;

// Returns 1 with a new m_connect, or 0 for an empty host, port 0 or another socket type. TCP and
// TLS share one connection class; handleStatusInit passes the type on once a socket exists.
int VTXSessionTcp::InitConnection()
{
    if (!m_property.host || !m_property.host[0] || m_property.port == 0) {
        return 0;
    }
    delete m_connect;
    m_connect = nullptr;
    if (m_property.socketType == SOCKET_TYPE_TCP || m_property.socketType == SOCKET_TYPE_TLS) {
        m_connect = new VTXTcpConnect(m_property.host, m_property.port);
        return 1;
    }
    VT_LOG(1, "no this socket type\n");
    return 0;
}

void VTXSessionTcp::Start()
{
    MutexLock lock(m_mutex);
    // Test and change are made under one lock, so a second Start finds SESSION_INIT and does
    // nothing. The connect state goes back to CONNECT_IDLE because the socket object begins no new
    // attempt from a connected or failed state.
    if (m_state != SESSION_IDLE) {
        return;
    }
    m_state = SESSION_INIT;
    if (m_connect && m_connect->GetSockImp()) {
        m_connect->GetSockImp()->SetConnectState(CONNECT_IDLE);
    }
}

void VTXSessionTcp::Stop()
{
    ClearSendQueue();
    ClearRecvQueue();
    if (m_connect) {
        m_connect->CloseSocket();
    }
    SetState(SESSION_IDLE);
}

void VTXSessionTcp::RaiseIoError(int code)
{
    VTXSessionEventIoError event(code);
    Dispatch(event);
}

// Runs repeatedly while the connect is pending: the first step creates the socket, and later steps
// find its descriptor and go on with the same attempt.
void VTXSessionTcp::handleStatusInit()
{
    if (!m_connect) {
        return;
    }
    VTXSockImp* sock = m_connect->GetSockImp();
    if (sock->GetSocket() < 0) {
        if (!m_connect->CreateSocket()) {
            SetState(SESSION_ERROR);
            RaiseIoError(sock->GetLastError());
            return;
        }
        m_connect->SetSocketType(m_property.socketType);
    }
    if (m_property.host && m_property.port != 0) {
        m_connect->SetConnectAddr(m_property.host, m_property.port);
    }
    if (m_connect->Connect()) {
        VT_LOG(5, "Connect success...");
        SetState(SESSION_ACTIVE);
        VTXSessionEventConnectSuccess event;
        Dispatch(event);
        return;
    }
    if (m_connect->GetNonBlockConnectState() == CONNECT_ERROR) {
        VT_LOG(1, "Connect error.\n");
        SetState(SESSION_ERROR);
        RaiseIoError(sock->GetLastError());
        return;
    }
    VT_LOG(5, "Connecting...");
}

void VTXSessionTcp::handleStatusActive()
{
    if (!m_connect) {
        return;
    }
    VTXSockImp* sock = m_connect->GetSockImp();
    // A result of -1 leads to a read too, so that a poll failure surfaces as a failed receive.
    // Bytes the connection already holds do not make the descriptor readable, hence PendingData.
    if (sock->Select(SELECT_READ) != 0 || m_connect->PendingData() > 0) {
        RecvPacket();
    }
    // A listener may have stopped the session, or the read may have failed: a failure is
    // reported once, so the send half waits for the next connection.
    if (GetState() != SESSION_ACTIVE) {
        return;
    }
    if (sock->Select(SELECT_WRITE) != 0) {
        SendPacket();
    }
}

int VTXSessionTcp::RecvPacket()
{
    char* data = nullptr;
    const int got = m_connect->RecvData(&data);
    // Saved at once, since later calls may overwrite errno and the EAGAIN test below depends on
    // it.
    const int lastErrno = errno;
    if (got > 0) {
        VTXSessionEventDataRecv event;
        event.GetBuffer()._Write(reinterpret_cast<const uint8_t*>(data), static_cast<unsigned long>(got));
        Dispatch(event);
        return 1;
    }
    if (got == 0) {
        // Everything the peer sent before closing was read by earlier steps: the disconnect
        // comes after its data.
        m_connect->HandleError(NET_ERROR_EOF);
        SetState(SESSION_ERROR);
        VTXSessionEventDisconnect event;
        Dispatch(event);
        return 0;
    }
    if (lastErrno == EAGAIN || lastErrno == EWOULDBLOCK) {
        // The descriptor is non-blocking: nothing complete has arrived yet (for TLS, only some of
        // a record). Not a failure; the next step reads again.
        return 1;
    }
    m_connect->HandleError(NET_ERROR_FAILED);
    SetState(SESSION_ERROR);
    RaiseIoError(lastErrno != 0 ? lastErrno : m_connect->GetSockImp()->GetLastError());
    return 0;
}

int VTXSessionTcp::SendPacket()
{
    if (m_connect->IsSendIdle()) {
        ByteBuffer* buffer = nullptr;
        if (m_sendQueue.Empty() || !TakeSend(buffer)) {
            return 1;
        }
        if (!buffer || buffer->size() == 0) {
            // An empty message has nothing to send: it is complete at once, and it was this
            // step's message.
            delete buffer;
            VTXSessionEventSendComplete event;
            Dispatch(event);
            return 1;
        }
        const int copied = m_connect->Packet2SendBuf(buffer);
        delete buffer;
        if (copied != 0) {
            return 1;
        }
    }
    const int sent = m_connect->SendData();
    if (sent == -2) {
        // The socket takes nothing more now; what is left of the message stays in the send
        // buffer and goes first at the next step.
        return 1;
    }
    if (sent < 1) {
        const int code = m_connect->GetSockImp()->GetLastError();
        SetState(SESSION_ERROR);
        RaiseIoError(code);
        return 0;
    }
    // For a message of 1,000 bytes of which the socket takes 600, the first step raises nothing;
    // the next skips the queue, sends the other 400 and raises the event.
    if (m_connect->IsSendIdle()) {
        VTXSessionEventSendComplete event;
        Dispatch(event);
    }
    return 1;
}

} // namespace VTBaseLib
