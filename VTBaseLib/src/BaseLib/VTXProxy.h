// The front of the network library: the one object a client creates, connects, feeds with
// messages, drives once per tick (Update) and listens to. Only the direct kind exists
// (VTXProxyNone); it owns one session and turns its events into proxy events, dispatched
// synchronously inside Update on the thread that calls it. A listener may send, disconnect
// or connect again from inside an event, but must not delete the proxy there.
#pragma once

#include "NetEventDispatcher.h"
#include "VTXConnect.h"

namespace VTBaseLib {

class VTXSession;

struct Proxy_Property
{
    Proxy_Property() = default;
    Proxy_Property(const Proxy_Property& other) { *this = other; }
    Proxy_Property& operator=(const Proxy_Property& other);
    ~Proxy_Property() { Clear(); }
    // Frees the texts and zeroes every field.
    void Clear();

    int proxyType = 0;
    char* proxyHost = nullptr;
    unsigned short proxyPort = 0;
    Proxy_Property* next = nullptr;
    int reserved = 0;
    char* user = nullptr;
    char* password = nullptr;
};

typedef int ProxyEventType;
enum
{
    PROXY_EVENT_CONNECTED = 0,
    PROXY_EVENT_IO_ERROR = 1,
    PROXY_EVENT_DISCONNECTED = 2,
    PROXY_EVENT_VERIFICATION_FAILED = 3,
    PROXY_EVENT_SEND_COMPLETE = 4,
    PROXY_EVENT_DATA_RECEIVED = 5
};

class VTXProxyEvent : public VTXEvent
{
public:
    explicit VTXProxyEvent(ProxyEventType type) : VTXEvent(type) {}
    ~VTXProxyEvent() override;
    VTXProxyEvent(const VTXProxyEvent&) = delete;
    VTXProxyEvent& operator=(const VTXProxyEvent&) = delete;

    const char* ErrorMessage() const { return m_errorMessage ? m_errorMessage : ""; }
    void SetErrorMessage(const char* text);
    int GetSocketErrorCode() const { return m_socketErrorCode; }
    void SetSocketErrorCode(int code) { m_socketErrorCode = code; }

private:
    int m_socketErrorCode = 0;
    char* m_errorMessage = nullptr;
    VTXProxyEvent* m_next = nullptr;
    Proxy_Property* m_property = nullptr;
};

// Received bytes: a private copy of size + 1 bytes, the last one 0 (null for no bytes).
class VTXProxyEventReceiveData : public VTXProxyEvent
{
public:
    VTXProxyEventReceiveData(const unsigned char* data, int size);
    ~VTXProxyEventReceiveData() override;

    const unsigned char* GetData() const { return m_data; }
    int GetSize() const { return m_size; }

private:
    unsigned char* m_data = nullptr;
    int m_size = 0;
};

class VTXProxy : public NetEventDispatcher
{
public:
    // The largest message a proxy takes: the longest frame, which the connection's send
    // buffer holds whole.
    static constexpr unsigned int kMaxMessageLength = VTXConnect::kMaxFrameLength;

    // A new direct proxy owned by the caller, or null for a property of another kind.
    static VTXProxy* GetProxy(const char* host, unsigned short port, Proxy_Property* property, bool secure);
    static VTXProxy* GetSocketProxy(const char* host, unsigned short port, bool secure);

    ~VTXProxy() override;

    virtual bool BeginConnect() { return false; }
    // 0 when queued; a message longer than kMaxMessageLength, or one the session's send queue
    // has no room for (the connection then ends with an input/output error), is refused (-1,
    // nothing queued).
    virtual int BeginSend(const char* data, unsigned int length) = 0;
    virtual int BeginDisconnect() = 0;
    virtual int Update() { return 0; }
    // Handlers of chained proxy kinds; the direct kind does not use them.
    virtual void OnConnectSuccess(NetEventDispatcher& sender, VTXEvent& event) {}
    virtual void OnConnectFailed(NetEventDispatcher& sender, VTXEvent& event) {}
    virtual void OnDisconnect(NetEventDispatcher& sender, VTXEvent& event) {}
    virtual void OnProxyVerificationFailed(NetEventDispatcher& sender, VTXEvent& event) {}
    virtual void OnDataRecvSuccess(NetEventDispatcher& sender, VTXEvent& event) {}
    virtual void OnDataSendSuccess(NetEventDispatcher& sender, VTXEvent& event) {}

    const char* GetRemoteHost() const { return m_remoteHost; }
    unsigned short GetRemotePort() const { return m_remotePort; }
    bool IsSecure() const { return m_secure; }

    static Proxy_Property g_socketProperty;

protected:
    VTXProxy(const char* host, unsigned short port, const Proxy_Property* property, bool secure);

    char* m_remoteHost = nullptr;
    unsigned short m_remotePort = 0;
    Proxy_Property m_property;
    VTXProxy* m_next = nullptr;
    bool m_secure = false;
};

class VTXProxyNone : public VTXProxy
{
public:
    VTXProxyNone(const char* host, unsigned short port, const Proxy_Property* property, bool secure);
    ~VTXProxyNone() override;

    bool BeginConnect() override;
    int BeginSend(const char* data, unsigned int length) override;
    int BeginDisconnect() override;
    int Update() override;

    VTXSession* GetSession() { return m_session; }

private:
    bool InitSession(const char* host, unsigned short port);

    void OnTcpConnectSuccess(NetEventDispatcher& sender, VTXEvent& event);
    void OnTcpSocketIoError(NetEventDispatcher& sender, VTXEvent& event);
    void OnTcpDisconnect(NetEventDispatcher& sender, VTXEvent& event);
    void OnTcpSendComplete(NetEventDispatcher& sender, VTXEvent& event);
    void OnTcpDataRecv(NetEventDispatcher& sender, VTXEvent& event);

    VTXSession* m_session = nullptr;
};

} // namespace VTBaseLib
