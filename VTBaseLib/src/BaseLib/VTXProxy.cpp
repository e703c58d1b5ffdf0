/*
 * Puts a proxy interface in front of a TCP session and turns the session's events into proxy
 * events for its own listeners. The factory methods hand out only the direct connection.
 * BeginConnect creates or restarts the session, BeginSend queues a message on it, and Update has
 * to be called repeatedly because it is what runs the session. BeginDisconnect stops the session
 * but keeps it for a later BeginConnect. Proxy events live on the stack for the length of one
 * Dispatch, so a listener must copy what it wants to keep.
 */
#include "VTXProxy.h"

#include "ByteBuffer.h"
#include "Log.h"
#include "VTApi.h"
#include "VTXSession.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace VTBaseLib {

// Shared by the whole process: GetSocketProxy yields a proxy only while its proxyType is 0.
Proxy_Property VTXProxy::g_socketProperty;

Proxy_Property& Proxy_Property::operator=(const Proxy_Property& other)
{
    // Without this test a self-assignment would free the strings in Clear and then have nothing
    // left to copy.
    if (this == &other) {
        return *this;
    }
    Clear();
    proxyType = other.proxyType;
    proxyHost = VT_API_STRNEW(other.proxyHost);
    proxyPort = other.proxyPort;
    // Copied as a bare pointer, unlike the three strings: both objects then refer to the same next
    // entry, and Clear forgets it without deleting it.
    next = other.next;
    reserved = other.reserved;
    user = VT_API_STRNEW(other.user);
    password = VT_API_STRNEW(other.password);
    return *this;
}

void Proxy_Property::Clear()
{
    delete[] proxyHost;
    delete[] user;
    delete[] password;
    proxyType = 0;
    proxyHost = nullptr;
    proxyPort = 0;
    next = nullptr;
    reserved = 0;
    user = nullptr;
    password = nullptr;
}

VTXProxyEvent::~VTXProxyEvent()
{
    // An event owns its successor, so deleting the first one releases the chain behind it.
    delete m_next;
    delete[] m_errorMessage;
}

void VTXProxyEvent::SetErrorMessage(const char* text)
{
    // Copied before the old message is freed, so text may be the current message itself.
    char* copy = VT_API_STRNEW(text);
    delete[] m_errorMessage;
    m_errorMessage = copy;
}

VTXProxyEventReceiveData::VTXProxyEventReceiveData(const unsigned char* data, int size)
    : VTXProxyEvent(PROXY_EVENT_DATA_RECEIVED)
{
    if (data && size >= 1) {
        // One extra byte holds a terminating zero, so the payload can also be read as text; m_size
        // leaves it out. 5 bytes take 6, with m_size 5.
        m_data = new unsigned char[static_cast<size_t>(size) + 1];
        std::memcpy(m_data, data, static_cast<size_t>(size));
        m_data[size] = 0;
        m_size = size;
    }
}

VTXProxyEventReceiveData::~VTXProxyEventReceiveData()
{
    delete[] m_data;
}

VTXProxy* VTXProxy::GetProxy(const char* host, unsigned short port, Proxy_Property* property, bool secure)
{
    // A null property means a direct connection, like type 0. Other types give null, which the
    // caller has to check for; otherwise the new proxy is the caller's to delete.
    if (property && property->proxyType != 0) {
        return nullptr;
    }
    return new VTXProxyNone(host, port, property, secure);
}

VTXProxy* VTXProxy::GetSocketProxy(const char* host, unsigned short port, bool secure)
{
    return GetProxy(host, port, &g_socketProperty, secure);
}

VTXProxy::VTXProxy(const char* host, unsigned short port, const Proxy_Property* property, bool secure)
    : m_remoteHost(VT_API_STRNEW(host)), m_remotePort(port), m_secure(secure)
{
    if (property) {
        // The assignment duplicates the strings, so the caller's property may change or go away
        // afterwards.
        m_property = *property;
    }
}

VTXProxy::~VTXProxy()
{
    VT_LOG(5, "%d", static_cast<int>(reinterpret_cast<uintptr_t>(this)));
    delete[] m_remoteHost;
    m_remoteHost = nullptr;
    delete m_next;
    m_next = nullptr;
    m_property.Clear();
}

VTXProxyNone::VTXProxyNone(const char* host, unsigned short port, const Proxy_Property* property, bool secure)
    : VTXProxy(host, port, property, secure)
{
}

VTXProxyNone::~VTXProxyNone()
{
    // The member is cleared before the deletion, so if ending the session calls back into this
    // proxy, BeginSend, BeginDisconnect and Update find no session instead of a half-destroyed
    // one.
    VTXSession* session = m_session;
    m_session = nullptr;
    delete session;
}

bool VTXProxyNone::BeginConnect()
{
    return InitSession(m_remoteHost, m_remotePort);
}

bool VTXProxyNone::InitSession(const char* host, unsigned short port)
{
    _Session_Property property(host, port, m_secure ? 1 : 0, 0);
    if (m_session) {
        // An existing session is restarted rather than replaced: it gets the new address, and Stop
        // ends the previous connection before Start begins the next.
        m_session->SetProperty(property);
        m_session->Stop();
        m_session->Start();
        return true;
    }
    m_session = new VTXSessionTcp(property);
    if (m_session->GetState() == SESSION_ERROR) {
        return false;
    }
    // The listeners are added before Start, so that an event raised as early as that call already
    // reaches this proxy.
    m_session->AddListener(SESSION_EVENT_CONNECT_SUCCESS, Delegate::FromMember(this, &VTXProxyNone::OnTcpConnectSuccess));
    m_session->AddListener(SESSION_EVENT_DATA_RECV, Delegate::FromMember(this, &VTXProxyNone::OnTcpDataRecv));
    m_session->AddListener(SESSION_EVENT_IO_ERROR, Delegate::FromMember(this, &VTXProxyNone::OnTcpSocketIoError));
    m_session->AddListener(SESSION_EVENT_DISCONNECT, Delegate::FromMember(this, &VTXProxyNone::OnTcpDisconnect));
    m_session->AddListener(SESSION_EVENT_SEND_COMPLETE, Delegate::FromMember(this, &VTXProxyNone::OnTcpSendComplete));
    m_session->Start();
    return true;
}

int VTXProxyNone::BeginSend(const char* data, unsigned int length)
{
    if (!m_session) {
        VT_LOG(4, "Session is NULL.");
        return 0;
    }
    if (length > kMaxMessageLength) {
        VT_LOG(1, "message of %u bytes is longer than %u bytes; not sent", length, kMaxMessageLength);
        return -1;
    }
    // Sized to the message: the queue's bound counts the bytes of the messages it holds, and
    // thousands of short ones must not each hold a default reserve.
    auto* buffer = new ByteBuffer(length);
    buffer->_Write(reinterpret_cast<const uint8_t*>(data), length);
    // Past the queue's bound the session refuses it and ends the connection at its next step.
    return m_session->QueueSend(buffer) ? 0 : -1;
}

int VTXProxyNone::BeginDisconnect()
{
    if (m_session) {
        m_session->Stop();
    }
    return 0;
}

int VTXProxyNone::Update()
{
    if (m_session) {
        m_session->Run();
    }
    return 1;
}

void VTXProxyNone::OnTcpConnectSuccess(NetEventDispatcher&, VTXEvent&)
{
    VTXProxyEvent event(PROXY_EVENT_CONNECTED);
    Dispatch(event);
}

void VTXProxyNone::OnTcpSocketIoError(NetEventDispatcher&, VTXEvent& sessionEvent)
{
    VTXProxyEvent event(PROXY_EVENT_IO_ERROR);
    event.SetErrorMessage("VTXProxyNone::OnSocketIoError");
    // The cast is unchecked and relies on the session raising this event type with a
    // VTXSessionEvent.
    event.SetSocketErrorCode(static_cast<VTXSessionEvent&>(sessionEvent).GetCode());
    Dispatch(event);
}

void VTXProxyNone::OnTcpDisconnect(NetEventDispatcher&, VTXEvent&)
{
    VTXProxyEvent event(PROXY_EVENT_DISCONNECTED);
    event.SetErrorMessage("VTXProxyNone::OnDisconnect");
    Dispatch(event);
}

void VTXProxyNone::OnTcpSendComplete(NetEventDispatcher&, VTXEvent&)
{
    VTXProxyEvent event(PROXY_EVENT_SEND_COMPLETE);
    event.SetErrorMessage("VTXProxyNone::OnTcpSendComplete");
    Dispatch(event);
}

void VTXProxyNone::OnTcpDataRecv(NetEventDispatcher&, VTXEvent& sessionEvent)
{
    // Likewise unchecked: this handler may be registered only for SESSION_EVENT_DATA_RECV, whose
    // event carries the buffer.
    ByteBuffer& received = static_cast<VTXSessionEventDataRecv&>(sessionEvent).GetBuffer();
    ByteBuffer local;
    try {
        local.copyFrom(&received, 0, static_cast<int>(received.size()));
    } catch (const BufferException&) {
        return;
    }
    // The event makes its own copy of the bytes, so listeners get no pointer into the session's
    // buffer.
    VTXProxyEventReceiveData event(local.contents(), static_cast<int>(local.size()));
    Dispatch(event);
}

} // namespace VTBaseLib
